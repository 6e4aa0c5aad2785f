/*
 * Checks the history list helpers at three levels: on plain string lists, on ini data in memory
 * and on disk, and on combo boxes. QtTest calls each _data method first and then runs the method
 * of the same name once per row, which fetches its inputs and expected result by column name. The
 * tests that write to disk share one temporary directory, so each uses its own file name there.
 * Where several rows reuse a file, the test erases the section or removes the file before
 * checking.
 */
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

// The class is declared in a .cpp file, so moc's output for it has to be included at the end of
// this file; without that the meta-object code would be missing at link time.
class TestListUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadHistoryIni_data();
    void loadHistoryIni();
    void saveHistoryIni_data();
    void saveHistoryIni();
    void swapRoundTrip_data();
    void swapRoundTrip();
    void addHistoryItem_data();
    void addHistoryItem();
    void historyFileKeepsEncoding_data();
    void historyFileKeepsEncoding();
    void comboHistory();
    void comboHistoriesInOneFile();

    void comboText();

private:
    // Lives as long as the test object and is deleted with it, so a file written by one row is
    // still there for the next.
    QTemporaryDir m_dir;
};

void TestListUtils::loadHistoryIni_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<QStringList>("expected");
    // Must equal the list that loadHistoryIni() starts with: the row for a missing section expects
    // that list back untouched.
    const QStringList before {"old"};
    // A missing number does not end the reading: History1 is absent, yet c from History2 is still
    // loaded and moves up behind a.
    QTest::newRow("gap skipped") << QByteArray("[H]\nHistory0=a\nHistory2=c\n") << "" << 3 << false
                                 << QStringList {"a", "c"};
    QTest::newRow("empty value skipped")
        << QByteArray("[H]\nHistory0=\nHistory1=b\n") << "" << 3 << false << QStringList {"b"};
    // With a count of 2 the reading stops before History2, although the key exists.
    QTest::newRow("count limits") << QByteArray("[H]\nHistory0=a\nHistory1=b\nHistory2=c\n") << ""
                                  << 2 << false << QStringList {"a", "b"};
    // The prefix takes the place of "History" in the key names, so Dir0 is read and History0
    // ignored. The empty prefix in the other rows stands for "History".
    QTest::newRow("own prefix") << QByteArray("[H]\nDir0=a\nHistory0=x\n") << "Dir" << 5 << false
                                << QStringList {"a"};
    QTest::newRow("keys ignore case")
        << QByteArray("[h]\nhistory0=a\n") << "" << 5 << false << QStringList {"a"};
    // This row and the next mark a difference callers rely on: no section at all keeps the list,
    // while a section without entries empties it.
    QTest::newRow("missing section keeps list")
        << QByteArray("[X]\nHistory0=a\n") << "" << 5 << false << before;
    QTest::newRow("empty section clears list")
        << QByteArray("[H]\n") << "" << 5 << false << QStringList {};
    QTest::newRow("hash becomes quote with swap")
        << QByteArray("[H]\nHistory0=say #hi#\n") << "" << 5 << true << QStringList {"say \"hi\""};
    QTest::newRow("hash kept without swap")
        << QByteArray("[H]\nHistory0=say #hi#\n") << "" << 5 << false << QStringList {"say #hi#"};
}

void TestListUtils::loadHistoryIni()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, prefix);
    QFETCH(int, count);
    QFETCH(bool, swap);
    QFETCH(QStringList, expected);
    TMemIniFile ini;
    ini.LoadFromBytes(file);
    // The starting entry shows whether the list was replaced, emptied or left alone.
    QStringList list {"old"};
    LoadHistoryIni(ini, "H", prefix, list, count, swap);
    QCOMPARE(list, expected);
}

void TestListUtils::saveHistoryIni_data()
{
    QTest::addColumn<bool>("erase");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");  // the section's lines afterwards
    // Erasing takes the whole section, not just the numbered keys: Other=o is gone as well as
    // History1=b.
    QTest::newRow("erase drops stale keys")
        << true << QStringList {"x"} << 50 << QStringList {"History0=x"};
    // History0 is overwritten in its place and the rest survives, so a later load would give x
    // followed by the stale b.
    QTest::newRow("without erase stale keys stay")
        << false << QStringList {"x"} << 50 << QStringList {"History0=x", "History1=b", "Other=o"};
    QTest::newRow("count limits") << true << QStringList {"x", "y", "z"} << 2
                                  << QStringList {"History0=x", "History1=y"};
    // A line break inside a value would split it over two lines of the file. The entry is skipped
    // without using up a number, so z is stored as History1 and no gap appears.
    QTest::newRow("entry with line break left out")
        << true << QStringList {"x", "a\nb", "z"} << 50 << QStringList {"History0=x", "History1=z"};
}

void TestListUtils::saveHistoryIni()
{
    QFETCH(bool, erase);
    QFETCH(QStringList, list);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    TMemIniFile ini;
    ini.LoadFromBytes("[H]\nHistory0=a\nHistory1=b\nOther=o\n");
    SaveHistoryIni(ini, "H", "", erase, list, count);
    // The lines are compared in order, so the position of the keys is checked along with their
    // values.
    QCOMPARE(ini.ReadSectionValues("H"), expected);
}

void TestListUtils::swapRoundTrip_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("quote") << "say \"hi\""
                           << "say #hi#"
                           << "say \"hi\"";
    // The swap cannot tell a stored '#' from a quote: '#' comes back as a quote.
    QTest::newRow("own hash") << "a#b"
                              << "a#b"
                              << "a\"b";
}

void TestListUtils::swapRoundTrip()
{
    QFETCH(QString, entry);
    QFETCH(QString, stored);
    QFETCH(QString, readBack);
    const QString file = m_dir.filePath("swap.ini");
    // Both rows write to the same file; erasing the section first keeps the earlier row's entry
    // out of the result.
    SaveHistoryFile(file, "S", "", true, {entry}, true);
    // Reading the key directly goes round the swap and shows the text as it stands in the file.
    QCOMPARE(TMemIniFile(file).ReadString("S", "History0", {}), stored);
    QStringList list;
    LoadHistoryFile(file, "S", "", list, true);
    QCOMPARE(list, QStringList {readBack});
}

void TestListUtils::addHistoryItem_data()
{
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QStringList>("expected");
    // Holds e0 to e49, exactly the limit of 50, so one more entry has to push one out.
    QStringList full;
    for (int i = 0; i < 50; ++i)
        full.append(QStringLiteral("e%1").arg(i));
    // New entries go to the front and the last one drops off: new, e0 to e48, without e49.
    QTest::newRow("full list drops oldest")
        << full << "new" << 50 << false << (QStringList {"new"} + full.mid(0, 49));
    // The expected rest is the full list without e10. E10 matches it when case is ignored, so the
    // old form is removed, the new one goes to the front and the length stays 50.
    QStringList moved = full;
    moved.removeAt(10);
    QTest::newRow("present in other case moves up in new form")
        << full << "E10" << 50 << false << (QStringList {"E10"} + moved);
    QTest::newRow("too long list is cut to the limit") << QStringList {
        "a", "b", "c", "d", "e"} << "x" << 3 << false << QStringList {"x", "a", "b"};
    // The entry is moved before the list is cut: d, a, b, c, e becomes d, a, b. Cutting first
    // would lose d's old place but give the same front.
    QTest::newRow("present entry in too long list") << QStringList {"a", "b", "c", "d", "e"} << "d"
                                                    << 3 << false << QStringList {"d", "a", "b"};
    QTest::newRow("empty text changes nothing")
        << QStringList {"a"} << "" << 3 << false << QStringList {"a"};
    QTest::newRow("paths compare exactly")
        << QStringList {"/data/A"} << "/data/a" << 3 << true << QStringList {"/data/a", "/data/A"};
    // A limit of 0 works like 1, so the text just added is not cut away again.
    QTest::newRow("limit below one keeps the new text")
        << QStringList {"a"} << "b" << 0 << false << QStringList {"b"};
}

void TestListUtils::addHistoryItem()
{
    QFETCH(QStringList, list);
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(bool, exact);
    QFETCH(QStringList, expected);
    AddHistoryItem(list, text, limit, exact ? Qt::CaseSensitive : Qt::CaseInsensitive);
    QCOMPARE(list, expected);
}

void TestListUtils::historyFileKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("bomAfter");
    // Empty bytes mean that no file is created before saving.
    QTest::newRow("new file is UTF-16LE") << QByteArray() << QByteArray("\xFF\xFE");
    QTest::newRow("UTF-8 BOM file stays")
        << QByteArray("\xEF\xBB\xBF[A]\n") << QByteArray("\xEF\xBB\xBF");
    // The length is given because the text contains zero bytes; without it the array would end
    // right after the byte order mark.
    QTest::newRow("UTF-16BE file stays")
        << QByteArray("\xFE\xFF\0[\0A\0]", 8) << QByteArray("\xFE\xFF");
}

void TestListUtils::historyFileKeepsEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bomAfter);
    const QString file = m_dir.filePath("hist.ini");
    // The rows share this name and the first needs the file to be absent, so removing it keeps
    // them independent of their order.
    QFile::remove(file);
    if (!before.isEmpty()) {
        // The block closes the file, which flushes the bytes to disk before SaveHistoryFile opens
        // it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // The first entry lies outside Latin-1; the second needs a surrogate pair in UTF-16 and four
    // bytes in UTF-8.
    const QStringList entries {QString::fromUtf8("Ωmega"), QString::fromUtf8("𝄞")};
    SaveHistoryFile(file, "Recent", "", true, entries);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(bomAfter));
    QStringList back;
    LoadHistoryFile(file, "recent", "", back);
    QCOMPARE(back, entries);
}

void TestListUtils::comboHistory()
{
    const QString file = m_dir.filePath("combo.ini");
    QComboBox combo;
    combo.setEditable(true);
    // The number of visible items also serves as the history limit: after a, b, c and d the combo
    // holds d, c, b.
    combo.setMaxVisibleItems(3);
    AddComboHistory(&combo, "a");
    QVERIFY(IsComboSimple(&combo));
    for (const char* t : {"b", "c", "d"})
        AddComboHistory(&combo, t);
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.currentText(), QStringLiteral("d"));
    QVERIFY(!IsComboSimple(&combo));
    SaveHistoryCombo(file, "Combo", &combo, true);

    QComboBox other;
    // Has to be set before loading, since it limits the load to two of the three stored entries.
    other.setMaxVisibleItems(2);
    LoadHistoryCombo(file, "Combo", &other);
    QCOMPARE(other.count(), 2);
    QCOMPARE(other.itemText(0), QStringLiteral("d"));
    QCOMPARE(other.currentIndex(), 0);
    QVERIFY(!IsComboSimple(&other));

    QComboBox single;
    // The explicit count of 1 applies here instead of the combo's own visible item setting.
    LoadHistoryCombo(file, "Combo", &single, false, 1);
    QCOMPARE(single.count(), 1);
    QVERIFY(IsComboSimple(&single));
}

void TestListUtils::comboHistoriesInOneFile()
{
    // A window's settings and its lists read from one file and saved in one write.
    const QString file = m_dir.filePath("window.ini");
    QComboBox first;
    QComboBox second;
    for (QComboBox* combo : {&first, &second})
        combo->setEditable(true);
    for (const char* t : {"a", "b"})
        AddComboHistory(&first, t);
    AddComboHistory(&second, "x");
    {
        TMemIniFile ini(file);
        ini.WriteString("Config", "Key", "value");
        SaveHistoryCombo(ini, "First", &first, true);
        SaveHistoryCombo(ini, "Second", &second, true);
        // Has to follow both saves: they only change the ini object, and the second object below
        // reads from disk.
        ini.UpdateFile();
    }
    const TMemIniFile ini(file);
    QCOMPARE(ini.ReadString("Config", "Key", {}), QStringLiteral("value"));
    QComboBox firstBack;
    QComboBox secondBack;
    LoadHistoryCombo(ini, "First", &firstBack);
    LoadHistoryCombo(ini, "Second", &secondBack);
    QCOMPARE(firstBack.count(), 2);
    QCOMPARE(firstBack.itemText(0), QStringLiteral("b"));
    QCOMPARE(firstBack.itemText(1), QStringLiteral("a"));
    QVERIFY(!IsComboSimple(&firstBack));
    QCOMPARE(secondBack.count(), 1);
    QCOMPARE(secondBack.itemText(0), QStringLiteral("x"));
    QVERIFY(IsComboSimple(&secondBack));
}

void TestListUtils::comboText()
{
    QComboBox combo;
    combo.setEditable(true);
    combo.setMaxVisibleItems(3);
    AddComboText(&combo, QStringLiteral("/data/a"));
    AddComboText(&combo, QStringLiteral("/data/b"));
    // Changes the edit field only; UpdateComboHistory then takes that text into the list. As case
    // counts here, /data/A becomes a third entry beside /data/a.
    combo.setEditText(QStringLiteral("/data/A"));
    UpdateComboHistory(&combo, Qt::CaseSensitive);
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.itemText(0), QStringLiteral("/data/A"));
    // This path is already listed, so it moves to the front and the count stays at 3.
    combo.setEditText(QStringLiteral("/data/a"));
    UpdateComboHistory(&combo, Qt::CaseSensitive);
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.itemText(0), QStringLiteral("/data/a"));
    QCOMPARE(combo.itemText(1), QStringLiteral("/data/A"));
    QCOMPARE(combo.itemText(2), QStringLiteral("/data/b"));
    AddComboText(&combo, QString());  // nothing to add
    QCOMPARE(combo.count(), 3);
    // A fourth path pushes out the last one, /data/b.
    AddComboText(&combo, QStringLiteral("/data/c"));
    QCOMPARE(combo.count(), 3);
    QCOMPARE(combo.itemText(0), QStringLiteral("/data/c"));
    QCOMPARE(combo.currentText(), QStringLiteral("/data/c"));
}

SORVANE_TEST_MAIN(TestListUtils)
#include "tst_ListUtils.moc"
