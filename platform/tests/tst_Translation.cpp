/*
 * Checks the lookup of translated texts in gettext catalogues: the order of domains and folders,
 * the switch of language at run time, and the rejection of damaged files. Tests set the catalogue
 * folders and the language, then ask through Tr, which searches the listed domains in order, or
 * TrD, which asks one domain; a text without translation comes back unchanged. Domains, folders
 * and language are shared by the whole process. The first test leaves sorvtest ahead of sorvunits,
 * and later tests rely on that order.
 */
#include "platform/Translation.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The test catalogues (tests/data/po/<domain>/<language>.po) are compiled by the build into
// SORVANE_TEST_LOCALE_DIR: domains sorvtest and sorvunits in de and fr, sorvextra in de only.

namespace {

// Root of the compiled catalogues, laid out as <language>/LC_MESSAGES/<domain>.mo; the scratch
// folders below copy that layout.
const QString testLocale = QStringLiteral(SORVANE_TEST_LOCALE_DIR);

// Gives an empty folder under the test root. Emptying it matters because damagedCatalogue() asks
// for the same name in each row, and a file from an earlier row must not serve.
QString scratch(const QString& name)
{
    const QString path = sorvane::test::testRoots().root() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// 0 for a word beyond the end, so that a cut catalogue is read safely too.
quint32 word(const QByteArray& mo, int at)
{
    // An offset above 0x7FFFFFFF turns negative when stored as int, which the first test catches.
    // Widening before the addition keeps at + 4 from overflowing. In a file of 100 bytes the last
    // readable word starts at 96.
    if (at < 0 || qsizetype(at) + 4 > mo.size())
        return 0;
    return qFromLittleEndian<quint32>(mo.constData() + at);
}

// There is no bounds check here: the four bytes from the offset on must lie inside the array.
void setWord(QByteArray& mo, int at, quint32 value)
{
    qToLittleEndian(value, mo.data() + at);
}

}  // namespace

class TestTranslation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: the domain list only grows, so its order is proved from the start.
    void domainOrder()
    {
        QCOMPARE(platform::textDomains(), QStringList {QStringLiteral("default")});
        platform::addTextDomain(QStringLiteral("sorvunits"));
        // The name takes the place of the initial "default" and stays at the front, although
        // sorvunits was added earlier.
        platform::setDefaultTextDomain(QStringLiteral("sorvtest"));
        QCOMPARE(platform::textDomains(), (QStringList {"sorvtest", "sorvunits"}));
        // None of these calls may change the list: the names are already present, empty, or
        // contain path parts such as a slash or two dots.
        platform::addTextDomain(QStringLiteral("sorvunits"));
        platform::addTextDomain(QStringLiteral("sorvtest"));
        platform::addTextDomain(QString());
        platform::addTextDomain(QStringLiteral("../sorvtest"));
        platform::addTextDomain(QStringLiteral("a/b"));
        platform::addTextDomain(QStringLiteral(".."));
        platform::setDefaultTextDomain(QStringLiteral("../x"));
        QCOMPARE(platform::textDomains(), (QStringList {"sorvtest", "sorvunits"}));

        platform::setCatalogueFolders({testLocale});
        QCOMPARE(platform::catalogueFolders(), QStringList {testLocale});
        // Both domains translate "Shared text", each in its own words, so the answer shows which
        // one was asked first.
        platform::useLanguage(QStringLiteral("de"));
        // The default domain comes first ...
        QCOMPARE(Tr("Shared text"), QStringLiteral("Gemeinsamer Text aus dem Programm"));
        // ... and a domain made default later moves to the front.
        platform::setDefaultTextDomain(QStringLiteral("sorvunits"));
        // The former default is kept and moves to second place.
        QCOMPARE(platform::textDomains(), (QStringList {"sorvunits", "sorvtest"}));
        QCOMPARE(Tr("Shared text"), QStringLiteral("Gemeinsamer Text aus Units"));
        // Puts the order back that the later tests expect, among them translateIn(), which
        // compares the whole list.
        platform::setDefaultTextDomain(QStringLiteral("sorvtest"));
        QCOMPARE(platform::textDomains(), (QStringList {"sorvtest", "sorvunits"}));
        QCOMPARE(Tr("Shared text"), QStringLiteral("Gemeinsamer Text aus dem Programm"));
    }

    void translate_data()
    {
        // The code passed to useLanguage(), followed by the one currentLanguage() must report
        // afterwards.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QByteArray>("msgId");
        QTest::addColumn<QString>("expected");

        QTest::newRow("de") << "de"
                            << "de" << QByteArray("Restore files from backup")
                            << "Dateien aus Sicherung wiederherstellen";
        QTest::newRow("fr") << "fr"
                            << "fr" << QByteArray("Restore files from backup")
                            << "Restaurer des fichiers depuis la sauvegarde";
        QTest::newRow("upper case code") << "DE"
                                         << "de" << QByteArray("Restore files from backup")
                                         << "Dateien aus Sicherung wiederherstellen";
        // A well-formed code is kept as the current language even without catalogues; only the
        // texts fall back to the msgid.
        QTest::newRow("no catalogue")
            << "es"
            << "es" << QByteArray("Restore files from backup") << "Restore files from backup";
        QTest::newRow("empty code")
            << ""
            << "" << QByteArray("Restore files from backup") << "Restore files from backup";
        // This row and the four after it are not two ASCII letters, so the current language
        // becomes empty instead of the given code.
        QTest::newRow("three letters")
            << "deu"
            << "" << QByteArray("Restore files from backup") << "Restore files from backup";
        QTest::newRow("locale name")
            << "de_DE"
            << "" << QByteArray("Restore files from backup") << "Restore files from backup";
        QTest::newRow("dot dot") << ".."
                                 << "" << QByteArray("Restore files from backup")
                                 << "Restore files from backup";
        QTest::newRow("digit") << "d1"
                               << "" << QByteArray("Restore files from backup")
                               << "Restore files from backup";
        QTest::newRow("non-ASCII letter") << "d\u00E9"
                                          << "" << QByteArray("Shared text") << "Shared text";
        QTest::newRow("format text")
            << "fr"
            << "fr" << QByteArray("File not found: \"%s\"") << "Fichier introuvable : \"%s\"";
        QTest::newRow("only in second domain")
            << "de"
            << "de" << QByteArray("Only in units") << "Nur in Units";
        QTest::newRow("only in second domain, fr")
            << "fr"
            << "fr" << QByteArray("Only in units") << "Seulement dans les unit\u00E9s";
        // An empty translation in sorvtest does not end the search; sorvunits is asked next.
        QTest::newRow("empty first, second has it")
            << "de"
            << "de" << QByteArray("Untranslated here") << "In Units \u00FCbersetzt";
        QTest::newRow("in neither")
            << "fr"
            << "fr" << QByteArray("Untranslated here") << "Untranslated here";
        QTest::newRow("UTF-8 msgid")
            << "de"
            << "de" << QByteArray("Gr\u00FC\u00DFe") << "Gr\u00FC\u00DFe \u00FCbersetzt";
        // By default msgfmt leaves fuzzy entries out of the compiled file, so the msgid comes
        // back.
        QTest::newRow("fuzzy not used") << "de"
                                        << "de" << QByteArray("Only a guess") << "Only a guess";
        // Gettext stores such an entry under its context, a separator byte and the msgid, so the
        // plain msgid does not match it.
        QTest::newRow("context entry not used") << "de"
                                                << "de" << QByteArray("Open") << "Open";
        // A plural entry holds singular and plural as one string with a NUL between them, and its
        // translations likewise. Looking up the singular gives the first form only.
        QTest::newRow("plural: first form") << "de"
                                            << "de" << QByteArray("%d file") << "%d Datei";
        // Gettext keeps the catalogue's header under the empty msgid, so without special care an
        // empty text would return that header.
        QTest::newRow("header not a text") << "de"
                                           << "de" << QByteArray("") << "";
        // A German translation exists in sorvextra, but that domain is not in the search list;
        // translateIn() reaches it by name.
        QTest::newRow("domain not searched") << "de"
                                             << "de" << QByteArray("Extra text") << "Extra text";
    }

    // Each row switches the language at run time, so the rows also prove the switch.
    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, current);
        QFETCH(QByteArray, msgId);
        QFETCH(QString, expected);
        // Set anew in each row because the folders are shared state that other tests change.
        platform::setCatalogueFolders({testLocale});
        platform::useLanguage(language);
        QCOMPARE(platform::currentLanguage(), current);
        QCOMPARE(Tr(msgId.constData()), expected);
    }

    void translateIn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("msgId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("second domain only")
            << "de"
            << "sorvunits" << QByteArray("Shared text") << "Gemeinsamer Text aus Units";
        // TrD does not fall back to another domain, although sorvunits has this text.
        QTest::newRow("not in that domain")
            << "de"
            << "sorvtest" << QByteArray("Only in units") << "Only in units";
        QTest::newRow("unsearched domain loaded by name")
            << "de"
            << "sorvextra" << QByteArray("Extra text") << "Zusatztext";
        QTest::newRow("unsearched domain without language")
            << "fr"
            << "sorvextra" << QByteArray("Extra text") << "Extra text";
        QTest::newRow("unknown domain") << "de"
                                        << "nothere" << QByteArray("Shared text") << "Shared text";
        QTest::newRow("path as domain")
            << "de"
            << "../de/LC_MESSAGES/sorvtest" << QByteArray("Shared text") << "Shared text";
    }

    void translateIn()
    {
        QFETCH(QString, language);
        QFETCH(QString, domain);
        QFETCH(QByteArray, msgId);
        QFETCH(QString, expected);
        platform::setCatalogueFolders({testLocale});
        platform::useLanguage(language);
        QCOMPARE(TrD(domain, msgId.constData()), expected);
        // Asking one domain by name does not add it to the search.
        QCOMPARE(platform::textDomains(), (QStringList {"sorvtest", "sorvunits"}));
        // TrD may just have loaded the domain that holds this text, yet Tr must still not find it.
        QCOMPARE(Tr("Extra text"), QStringLiteral("Extra text"));
    }

    void defaultFolders()
    {
        // An empty list selects the built-in folders instead of leaving none.
        platform::setCatalogueFolders({});
        QStringList folders = platform::catalogueFolders();
        QVERIFY(!folders.isEmpty());
        // The first folder is found relative to the program's own location.
        QCOMPARE(folders.first(),
            QDir::cleanPath(QCoreApplication::applicationDirPath()
                + QStringLiteral("/../share/sorvane/locale")));
        QVERIFY(folders.last().endsWith(QStringLiteral("/share/sorvane/locale")));
        // removeDuplicates() returns how many entries it dropped, so 0 means that no folder is
        // listed twice.
        QCOMPARE(folders.removeDuplicates(), 0);
    }

    // A later folder serves when the first has no catalogue for the language.
    void folderOrder()
    {
        const QString first = scratch(QStringLiteral("first"));
        // Puts the German file in the French place, so the language of the answer tells which
        // folder it came from.
        writeFile(first + QStringLiteral("/fr/LC_MESSAGES/sorvtest.mo"),
            readFile(testLocale + QStringLiteral("/de/LC_MESSAGES/sorvtest.mo")));
        platform::setCatalogueFolders({first, testLocale});
        platform::useLanguage(QStringLiteral("fr"));
        // sorvtest from the first folder (the German file put there), sorvunits from the second.
        QCOMPARE(Tr("Restore files from backup"),
            QStringLiteral("Dateien aus Sicherung wiederherstellen"));
        QCOMPARE(Tr("Only in units"), QStringLiteral("Seulement dans les unit\u00E9s"));
    }

    void bigEndianCatalogue()
    {
        const QString folder = scratch(QStringLiteral("big"));
        const QString mo = folder + QStringLiteral("/de/LC_MESSAGES/sorvtest.mo");
        QDir().mkpath(QFileInfo(mo).path());
        QProcess msgfmt;
        // The build's own catalogues are read as little-endian in this test, so the other byte
        // order is compiled here from the same source text.
        msgfmt.start(QStringLiteral(MSGFMT_EXECUTABLE),
            {QStringLiteral("--endianness=big"), QStringLiteral("-o"), mo,
                QStringLiteral(SORVANE_TEST_DATA "/po/sorvtest/de.po")});
        QVERIFY(msgfmt.waitForFinished());
        QCOMPARE(msgfmt.exitCode(), 0);
        // The magic number 0x950412de with its highest byte first. This proves that msgfmt obeyed
        // the option; otherwise the test could pass on a little-endian file.
        QCOMPARE(readFile(mo).left(4), QByteArray("\x95\x04\x12\xde"));
        platform::setCatalogueFolders({folder});
        platform::useLanguage(QStringLiteral("de"));
        QCOMPARE(Tr("Restore files from backup"),
            QStringLiteral("Dateien aus Sicherung wiederherstellen"));
        QCOMPARE(Tr("%d file"), QStringLiteral("%d Datei"));
    }

    void damagedCatalogue_data()
    {
        // Names the change that damagedCatalogue() makes to a good file; the second column tells
        // whether the result must still be accepted.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("used");
        QTest::newRow("intact (control)") << "intact" << true;
        QTest::newRow("minor revision 1") << "revision 0.1" << true;
        QTest::newRow("empty file") << "empty" << false;
        // The fixed header has seven words of four bytes, 28 in all, so 27 is one byte short.
        QTest::newRow("header cut") << "cut 27" << false;
        QTest::newRow("cut in the table") << "cut table" << false;
        QTest::newRow("last NUL cut") << "cut 1" << false;
        QTest::newRow("half of it") << "half" << false;
        QTest::newRow("bad magic") << "magic" << false;
        // The upper 16 bits of the revision word are the major number and the lower 16 the minor:
        // 0x20000 is 2.0, while the value 1 is 0.1 and is accepted.
        QTest::newRow("major revision 2") << "revision 2.0" << false;
        QTest::newRow("huge count") << "count" << false;
        QTest::newRow("table beyond the end") << "table offset" << false;
        QTest::newRow("string beyond the end") << "string offset" << false;
        QTest::newRow("string too long") << "string length" << false;
        QTest::newRow("offset and length wrap") << "wrap" << false;
        QTest::newRow("no terminating NUL") << "nul" << false;
    }

    // A damaged catalogue is ignored whole: no crash, no half-read texts.
    void damagedCatalogue()
    {
        QFETCH(QString, damage);
        QFETCH(bool, used);
        QByteArray mo = readFile(testLocale + QStringLiteral("/de/LC_MESSAGES/sorvtest.mo"));
        // Stops here if the catalogue could not be read, since the offsets below would then all be
        // 0.
        QVERIFY(mo.size() > 100);
        // The word at 12 is the offset of the table of msgids, whose entries are a length and an
        // offset of four bytes each. With a table at 28, the first entry fills 28 to 35, and "cut
        // table" ends the file at 40, halfway through the second. The first string's offset plus
        // its length is the place of its closing NUL, which "nul" overwrites.
        const int originals = int(word(mo, 12));
        const int firstLength = int(word(mo, originals));
        const int firstOffset = int(word(mo, originals + 4));
        if (damage == QLatin1String("revision 0.1"))
            setWord(mo, 4, 1);
        else if (damage == QLatin1String("empty"))
            mo.clear();
        else if (damage == QLatin1String("cut 27"))
            mo.truncate(27);
        else if (damage == QLatin1String("cut table"))
            mo.truncate(originals + 12);
        else if (damage == QLatin1String("cut 1"))
            mo.chop(1);
        else if (damage == QLatin1String("half"))
            mo.truncate(mo.size() / 2);
        else if (damage == QLatin1String("magic"))
            mo[0] = 'x';
        else if (damage == QLatin1String("revision 2.0"))
            setWord(mo, 4, 0x20000);
        else if (damage == QLatin1String("count"))
            setWord(mo, 8, 0xFFFFFFFF);
        else if (damage == QLatin1String("table offset"))
            setWord(mo, 12, 0xFFFFFFF0);
        else if (damage == QLatin1String("string offset"))
            setWord(mo, originals + 4, 0xFFFFFFFF);
        else if (damage == QLatin1String("string length"))
            setWord(mo, originals, 0xFFFFFFFF);
        else if (damage == QLatin1String("wrap")) {
            // In 32 bits the two values add up to 0, so a check that computes the string's end
            // without widening would find it inside the file.
            setWord(mo, originals, 0x80000000);
            setWord(mo, originals + 4, 0x80000000);
        } else if (damage == QLatin1String("nul"))
            mo[firstOffset + firstLength] = 'x';

        const QString folder = scratch(QStringLiteral("damaged"));
        writeFile(folder + QStringLiteral("/de/LC_MESSAGES/sorvtest.mo"), mo);
        platform::setCatalogueFolders({folder});
        platform::useLanguage(QStringLiteral("de"));
        QCOMPARE(Tr("Restore files from backup"),
            used ? QStringLiteral("Dateien aus Sicherung wiederherstellen")
                 : QStringLiteral("Restore files from backup"));
        // A second text is checked as well, because a rejected catalogue must not supply even the
        // entries that are undamaged.
        QCOMPARE(Tr("%d file"), used ? QStringLiteral("%d Datei") : QStringLiteral("%d file"));

        // With a sound catalogue in a later folder, that one serves.
        platform::setCatalogueFolders({folder, testLocale});
        // The language is not set again after the folders change, so setting the folders alone
        // must make the new catalogue serve.
        QCOMPARE(Tr("Restore files from backup"),
            QStringLiteral("Dateien aus Sicherung wiederherstellen"));
    }

    // Readers on other threads see one whole language or another while it switches.
    void switchWhileReading()
    {
        platform::setCatalogueFolders({testLocale});
        // The msgid counts as a right answer because some of the codes used below have no
        // catalogue.
        const QStringList allowed {QStringLiteral("Restore files from backup"),
            QStringLiteral("Dateien aus Sicherung wiederherstellen"),
            QStringLiteral("Restaurer des fichiers depuis la sauvegarde")};
        std::atomic<bool> stop {false};
        std::atomic<int> bad {0};
        std::atomic<long> reads {0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i)
            readers.emplace_back([&] {
                while (!stop) {
                    // The reader threads only count wrong answers; the comparison is left to the
                    // main thread once they have ended.
                    if (!allowed.contains(Tr("Restore files from backup")))
                        ++bad;
                    if (TrD(QStringLiteral("sorvunits"), "Only in units").isEmpty())
                        ++bad;
                    ++reads;
                }
            });
        // The empty code and "xx" bring the msgid back, so the 300 rounds, 60 passes through this
        // list, also switch between having catalogues and having none.
        const char* const languages[] = {"de", "fr", "", "de", "xx"};
        for (int round = 0; round < 300; ++round)
            platform::useLanguage(QString::fromLatin1(languages[round % 5]));
        stop = true;
        // Joining comes before the checks because a failing QCOMPARE returns at once, and
        // destroying a thread that is still joinable ends the program.
        for (auto& reader : readers)
            reader.join();
        QCOMPARE(bad.load(), 0);
        // Without at least one read, a count of 0 wrong answers would prove nothing.
        QVERIFY(reads.load() > 0);
    }
};

SORVANE_TEST_MAIN(TestTranslation)
#include "tst_Translation.moc"
