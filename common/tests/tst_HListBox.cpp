/*
 * Drives a most-recent-first history list, THistoryList, and the editable combo box THistoryCombo
 * that holds one, through Qt Test. The list is attached to real menus, string lists and ini
 * objects, and their whole contents are compared after a change, so a stale entry shows up as
 * clearly as a lost one. Slots that use QFETCH run once for each row of the function of the same
 * name ending in _data. The combo test sends focus events by hand and lets destruction do the
 * saving, so its inner scopes decide when the file is written.
 */
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "tests/support/TestEnv.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFocusEvent>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// Gives e0 to e(n-1), with e0 in the newest place. So entries(14) is entries(15) without its
// oldest item, which the "full drops last" row relies on.
QStringList entries(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("e%1").arg(i));
    return list;
}

// Flattens a menu to text, with "-" for a separator, so one comparison covers order, count and
// separators.
QStringList captions(const QMenu& menu)
{
    QStringList list;
    for (QAction* a : menu.actions())
        list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

// sendEvent delivers at once, so the widget's handler has run on return and no window needs the
// real focus.
void sendFocus(QWidget* w, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason)
{
    QFocusEvent event(type, reason);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class TestHListBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuCaption_data();
    void menuCaption();
    void addString_data();
    void addString();
    void setMaxLen_data();
    void setMaxLen();
    void menuWithMirrorAndSeparator();
    void autoItemClickUsesStoredIndex();
    void radioMenuKeepsCheckedEntry();
    void strListMirrorsEntries();
    void blankEntryRoundTrip();
    void comboLoadsSavesAndMarksModified();
    void comboFindItemAndReadOnly();

private:
    QTemporaryDir m_dir;
};

void TestHListBox::menuCaption_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("hotKeys");
    QTest::addColumn<QString>("caption");
    QTest::newRow("first") << 0 << "a" << true << "1 a";
    // The index counts from 0 but the caption from 1, in hex: 9 becomes 10, shown as a.
    QTest::newRow("10th is a") << 9 << "x" << true << "a x";
    QTest::newRow("15th is f") << 14 << "x" << true << "f x";
    QTest::newRow("16th is 10") << 15 << "x" << true << "10 x";
    // 99 + 1 = 100 = 6 * 16 + 4, hence 64.
    QTest::newRow("100th") << 99 << "x" << true << "64 x";
    QTest::newRow("ampersand kept as accelerator") << 0 << "&Save" << true << "1 &Save";
    // Without hot keys the ampersand is doubled, because Qt would otherwise take a single one as
    // an accelerator mark.
    QTest::newRow("ampersand doubled") << 0 << "A & B" << false << "1 A && B";
}

void TestHListBox::menuCaption()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(bool, hotKeys);
    QFETCH(QString, caption);
    QCOMPARE(THistoryList::MenuCaption(index, entry, hotKeys), caption);
}

void TestHListBox::addString_data()
{
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("new on top") << QStringList {"a", "b"} << "c" << false
                                << QStringList {"c", "a", "b"};
    // "B" matches "b" when case is ignored: the old form goes, the new one takes the top, and the
    // count stays 2.
    QTest::newRow("present moves up in new form")
        << QStringList {"a", "b"} << "B" << false << QStringList {"B", "a"};
    // The default limit is 15, so a sixteenth entry pushes out e14.
    QTest::newRow("full drops last")
        << entries(15) << "n" << false << (QStringList {"n"} + entries(14));
    QTest::newRow("paths exact") << QStringList {"/A"} << "/a" << true << QStringList {"/a", "/A"};
    QTest::newRow("empty changes nothing") << QStringList {"a"} << "" << false << QStringList {"a"};
}

void TestHListBox::addString()
{
    QFETCH(QStringList, start);
    QFETCH(QString, text);
    QFETCH(bool, exact);
    QFETCH(QStringList, expected);
    THistoryList list;
    // The case rule has to be set first, since AddString uses it to decide whether the text is
    // already present.
    list.SetCaseSensitivity(exact ? Qt::CaseSensitive : Qt::CaseInsensitive);
    list.AssignList(start);
    list.AddString(text);
    QCOMPARE(list.Strings(), expected);
}

void TestHListBox::setMaxLen_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QStringList>("expected");
    // 0 and 101 lie just outside the accepted range; the limit stays at 15 and no entry is lost.
    QTest::newRow("0 ignored") << 0 << 15 << entries(5);
    QTest::newRow("101 ignored") << 101 << 15 << entries(5);
    QTest::newRow("3 keeps the newest 3") << 3 << 3 << entries(3);
    QTest::newRow("100 accepted") << 100 << 100 << entries(5);
}

void TestHListBox::setMaxLen()
{
    QFETCH(int, value);
    QFETCH(int, maxLen);
    QFETCH(QStringList, expected);
    THistoryList list;
    list.AssignList(entries(5));
    list.SetMaxLen(value);
    QCOMPARE(list.MaxLen(), maxLen);
    QCOMPARE(list.Strings(), expected);
}

void TestHListBox::menuWithMirrorAndSeparator()
{
    QMenu menu, mirror;
    menu.addAction(QStringLiteral("Open"));
    THistoryList list;
    list.AssignList({"b", "a"});
    list.SetMenu2(&mirror);
    list.SetMenu(&menu);
    // "Open" was there before the list was attached. That one earlier item is what calls for a
    // separator.
    QCOMPARE(list.MenuSizeBefore(), 1);
    QCOMPARE(list.SeparatorCount(), 1);
    QCOMPARE(captions(menu), QStringList({"Open", "-", "1 b", "2 a"}));
    // The mirror had no items of its own, yet it gets the separator too: it follows the main
    // menu's layout.
    QCOMPARE(captions(mirror), QStringList({"-", "1 b", "2 a"}));

    list.AddString("c");
    QCOMPARE(captions(menu), QStringList({"Open", "-", "1 c", "2 b", "3 a"}));
    QCOMPARE(captions(mirror), QStringList({"-", "1 c", "2 b", "3 a"}));

    // Removal ignores case, and the rest are renumbered: "a" moves from 3 to 2.
    list.RemString("B");
    QCOMPARE(captions(menu), QStringList({"Open", "-", "1 c", "2 a"}));

    // The separator goes with the last entry, so just the menu's own item remains.
    list.ClearAll();
    QCOMPARE(captions(menu), QStringList({"Open"}));
    QVERIFY(mirror.actions().isEmpty());

    // Moving to an empty menu: no separator.
    QMenu other;
    list.AssignList({"x"});
    list.SetMenu(&other);
    QCOMPARE(captions(other), QStringList({"1 x"}));
    QCOMPARE(captions(menu), QStringList({"Open"}));
    // A null menu detaches the list, which must take its entries along.
    list.SetMenu(nullptr);
    QVERIFY(other.actions().isEmpty());
}

void TestHListBox::autoItemClickUsesStoredIndex()
{
    QMenu menu;
    THistoryList list;
    // An entry whose caption starts like another number must not mislead the click.
    list.AssignList({"z", "ff entry", "&7"});
    // With hot keys off, the caption of "&7" differs from the stored text; the handler must still
    // receive the stored text.
    list.SetShowHotKeys(false);
    list.SetMenu(&menu);
    QString text;
    QMenu* from = nullptr;
    list.OnAutoItemClick = [&](QMenu* m, const QString& t) {
        from = m;
        text = t;
    };
    // The menu started empty, so there is no separator and action positions equal entry indexes.
    menu.actions().at(2)->trigger();
    QCOMPARE(text, QStringLiteral("&7"));
    QCOMPARE(from, &menu);
    QVERIFY(menu.actions().at(2)->isChecked());

    int index = -1;
    list.OnAutoItemClick = nullptr;
    list.OnAutoItemClickIndex = [&](QMenu*, int i) { index = i; };
    menu.actions().at(1)->trigger();
    QCOMPARE(index, 1);

    // An item that lost its entry (list shortened) fires nothing.
    index = -1;
    // One entry is left, but the menu is expected to keep its third action, whose stored index 2
    // now points past the end.
    list.SetMaxLen(1);
    menu.actions().at(2)->trigger();
    QCOMPARE(index, -1);
}

void TestHListBox::radioMenuKeepsCheckedEntry()
{
    QMenu menu;
    THistoryList list;
    list.AssignList({"a", "b", "c"});
    list.SetRadioMenu(true);
    list.SetMenu(&menu);
    // The match ignores case. The unknown "zz" below returns false and leaves the mark on "b".
    QVERIFY(list.SelectMenuItem("B"));
    QVERIFY(!list.SelectMenuItem("zz"));
    QVERIFY(menu.actions().at(1)->isChecked());
    list.AddString("d");  // rebuild: the checked entry stays checked at its new place
    QCOMPARE(captions(menu), QStringList({"1 d", "2 a", "3 b", "4 c"}));
    QVERIFY(menu.actions().at(2)->isChecked());
    QVERIFY(!menu.actions().at(1)->isChecked());
    QVERIFY(menu.actions().at(0)->isCheckable());
}

void TestHListBox::strListMirrorsEntries()
{
    // The lists outlive the history list, which takes its entries out of them at the end.
    QStringList target {"fixed"};
    QStringList other;
    THistoryList list;
    list.AssignList({"a"});
    list.SetStrList(&target);
    // One string was there before the entries, so they are placed behind "fixed" and can be
    // withdrawn without touching it.
    QCOMPARE(list.ListSizeBefore(), 1);
    QCOMPARE(target, QStringList({"fixed", "a"}));
    list.AddString("b");
    QCOMPARE(target, QStringList({"fixed", "b", "a"}));
    list.SetStrList(&other);
    QCOMPARE(target, QStringList({"fixed"}));
    QCOMPARE(other, QStringList({"b", "a"}));
}

void TestHListBox::blankEntryRoundTrip()
{
    TMemIniFile ini;
    THistoryList list;
    list.AssignList({" ", "a", "x\ny", "b"});
    list.SaveToIni(ini, "H", true);
    // A blank entry is stored as "?", since values are trimmed on reading. "x\ny" cannot be stored
    // on one line and is skipped without leaving a gap, so "b" becomes History2.
    QCOMPARE(ini.ReadSectionValues("H"), QStringList({"History0=?", "History1=a", "History2=b"}));
    // An empty value must not come back as an entry.
    ini.WriteString("H", "History3", "");
    THistoryList back;
    back.LoadFromIni(ini, "h");
    QCOMPARE(back.Strings(), QStringList({" ", "a", "b"}));
}

void TestHListBox::comboLoadsSavesAndMarksModified()
{
    const QString file = m_dir.filePath(QStringLiteral("combo.ini"));
    {
        THistoryList seed;
        seed.AssignList({"one", "two"});
        seed.SaveToIni(file, "Server", true);
    }
    {
        THistoryCombo combo;
        combo.SetIniFileName(file);
        combo.SetIniSection("Server");
        // Loaded() reads the entries, so file name and section must be set before it.
        combo.Loaded();
        QCOMPARE(combo.count(), 2);
        QVERIFY(!IsComboSimple(&combo));

        // The text at focus-in is what the text at focus-out is compared with.
        combo.setEditText("ONE");
        sendFocus(&combo, QEvent::FocusIn);
        combo.setEditText("one");
        // Opening the list is no leaving.
        sendFocus(&combo, QEvent::FocusOut, Qt::PopupFocusReason);
        QCOMPARE(combo.HistoryList()->Strings(), QStringList({"one", "two"}));
        sendFocus(&combo, QEvent::FocusOut);
        QVERIFY(!combo.Modified());  // differs in case only

        sendFocus(&combo, QEvent::FocusIn);
        combo.setEditText(QString::fromUtf8("dreï"));
        sendFocus(&combo, QEvent::FocusOut);
        QVERIFY(combo.Modified());
        QCOMPARE(
            combo.HistoryList()->Strings(), QStringList({QString::fromUtf8("dreï"), "one", "two"}));
        QCOMPARE(combo.itemText(0), QString::fromUtf8("dreï"));
        QCOMPARE(combo.currentText(), QString::fromUtf8("dreï"));
    }  // saved on destruction
    QStringList saved;
    LoadHistoryFile(file, "Server", "", saved);
    QCOMPARE(saved, QStringList({QString::fromUtf8("dreï"), "one", "two"}));

    // A failed save on destruction is reported, not thrown.
    QStringList reported;
    // The reporter refers to a local variable, so it is taken out again below before that variable
    // ends.
    SetIniWriteErrorReporter([&](const QString& m) { reported.append(m); });
    {
        THistoryCombo combo;
        // The folder does not exist, so the save in the destructor has to fail; AddItem gives it
        // something to save.
        combo.LoadFromIni(m_dir.filePath(QStringLiteral("no/folder/x.ini")), "S");
        combo.AddItem("a");
    }
    SetIniWriteErrorReporter(nullptr);
    QCOMPARE(reported.size(), 1);
}

void TestHListBox::comboFindItemAndReadOnly()
{
    THistoryCombo combo;
    QVERIFY(combo.isEditable());
    combo.AddItem("Alpha");
    combo.AddItem("beta");
    // FindItem matches the start of an entry and ignores case. "beta" was added last and is
    // therefore at 0.
    QCOMPARE(combo.FindItem("BE"), 0);
    QCOMPARE(combo.FindItem("al"), 1);
    QCOMPARE(combo.FindItem("x"), -1);
    QVERIFY(!IsComboSimple(&combo));
    combo.SetReadOnly(true);
    QVERIFY(IsComboSimple(&combo));
    combo.showPopup();
    QVERIFY(!combo.view()->isVisible());
    combo.SetReadOnly(false);
    combo.DeleteItem("ALPHA");
    QCOMPARE(combo.count(), 1);
    // 0 is refused and the default of 15 stays.
    combo.SetMaxItems(0);
    QCOMPARE(combo.MaxItems(), 15);
}

// The test class is declared in a .cpp file, so the generated meta-object code must be included
// after it.
SORVANE_TEST_MAIN(TestHListBox)
#include "tst_HListBox.moc"
