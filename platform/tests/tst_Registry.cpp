/*
 * Checks a registry kept as text: one registry.ini per hive, with key paths as section headers and
 * name=value lines below them. The read table works on the user hive and the write table on the
 * machine hive, where the bytes of the file are compared afterwards. Environment variables choose
 * the hive folders and are shared by the whole process, so the folder test puts them back before
 * it compares. The denied write runs in a second, unprivileged process.
 */
#include "platform/Registry.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using platform::RegistryHive;

namespace {

QString hiveFile(RegistryHive hive)
{
    return platform::registryFolder(hive) + QStringLiteral("/registry.ini");
}

void writeFile(const QString& path, const QByteArray& data)
{
    // The hive's folder may not exist yet, for instance after write() has removed it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// A missing file and an empty one both give an empty array, so write() checks for a missing file
// by its existence instead.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void removeHives()
{
    QFile::remove(hiveFile(RegistryHive::CurrentUser));
    QFile::remove(hiveFile(RegistryHive::LocalMachine));
}

// A value the tests can put in a table: nothing, or a text.
using Expected = std::optional<QString>;

}  // namespace

// The macro must stand outside any namespace, so it follows the closed one although Expected is
// declared inside. It lets the test table carry the optional as a column.
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(RegistryHive)

class TestRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so each starts without a
    // store file in either hive.
    void init() { removeHives(); }

    void folders()
    {
        QCOMPARE(platform::registryFolder(RegistryHive::CurrentUser),
            sorvane::test::testRoots().userRegistry());
        QCOMPARE(platform::registryFolder(RegistryHive::LocalMachine),
            sorvane::test::testRoots().machineRegistry());

        // One variable is removed and the other set to empty, as both must lead to the default
        // folder. They are restored before the comparisons because a failing QCOMPARE returns at
        // once and would leave later tests on the real folders.
        const QByteArray user = qgetenv("SORVANE_REGISTRY_USER");
        const QByteArray machine = qgetenv("SORVANE_REGISTRY_MACHINE");
        qunsetenv("SORVANE_REGISTRY_USER");
        qputenv("SORVANE_REGISTRY_MACHINE", "");
        const QString userDefault = platform::registryFolder(RegistryHive::CurrentUser);
        const QString machineDefault = platform::registryFolder(RegistryHive::LocalMachine);
        qputenv("SORVANE_REGISTRY_USER", user);
        qputenv("SORVANE_REGISTRY_MACHINE", machine);
        QCOMPARE(
            userDefault, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvane6"));
        QCOMPARE(machineDefault, QStringLiteral("/etc/Sorvane6"));
    }

    void read_data()
    {
        // The marker is needed because an empty array already stands for a file with no content.
        QTest::addColumn<QByteArray>("userFile");  // "<none>": no file at all
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Expected>("expected");

        const QByteArray plain = "[Software\\Sorvane6]\nIniPath=/home/u/settings\n";
        const QString key = QStringLiteral("Software\\Sorvane6");
        const QString iniPath = QStringLiteral("IniPath");
        const Expected settings = QStringLiteral("/home/u/settings");

        QTest::newRow("missing file") << QByteArray("<none>") << key << iniPath << Expected();
        QTest::newRow("empty file") << QByteArray() << key << iniPath << Expected();
        QTest::newRow("found") << plain << key << iniPath << settings;
        QTest::newRow("missing key")
            << plain << QStringLiteral("Software\\Other") << iniPath << Expected();
        QTest::newRow("missing value") << plain << key << QStringLiteral("Program") << Expected();
        // A key owns only the values under its exact path; [Software\Sorvane6] gives nothing to
        // Software.
        QTest::newRow("parent key has no values")
            << plain << QStringLiteral("Software") << iniPath << Expected();
        QTest::newRow("key case") << plain << QStringLiteral("SOFTWARE\\sorvane6") << iniPath
                                  << settings;
        QTest::newRow("name case") << plain << key << QStringLiteral("inipath") << settings;
        QTest::newRow("header case")
            << QByteArray("[software\\SORVANE6]\nINIPATH=x\n") << key << iniPath << Expected("x");
        QTest::newRow("stray backslashes")
            << plain << QStringLiteral("\\Software\\\\Sorvane6\\") << iniPath << settings;
        QTest::newRow("slash is no separator")
            << plain << QStringLiteral("Software/Sorvane6") << iniPath << Expected();
        // Blanks around the name go, but everything after the first equals sign stays, including
        // blanks, the second equals sign and the backslash with its n, which is not an escape.
        QTest::newRow("value taken literally")
            << QByteArray("[Software\\Sorvane6]\n  IniPath = a=b \\n \n") << key << iniPath
            << Expected(QStringLiteral(" a=b \\n "));
        // Expected(QString()) holds an empty text, which differs from Expected(), the answer for
        // no value.
        QTest::newRow("empty value is a value") << QByteArray("[Software\\Sorvane6]\nIniPath=\n")
                                                << key << iniPath << Expected(QString());
        QTest::newRow("value of another key")
            << QByteArray("[Software\\Other]\nIniPath=x\n[Software\\Sorvane6]\nProgram=y\n") << key
            << iniPath << Expected();
        // A line above the first header belongs to no key, so it must not be credited to the
        // section that follows.
        QTest::newRow("value before any section")
            << QByteArray("IniPath=x\n[Software\\Sorvane6]\n") << key << iniPath << Expected();
        QTest::newRow("comments and junk skipped")
            << QByteArray("; c\n# d\n[Software\\Sorvane6]\n;IniPath=no\njunk line\nIniPath=yes\n")
            << key << iniPath << Expected("yes");
        // Headers that differ only in case name the same key, and the first match in file order
        // wins: 1, not 2 or 3.
        QTest::newRow("first of duplicates wins") << QByteArray(
            "[Software\\Sorvane6]\nIniPath=1\nIniPath=2\n[software\\sorvane6]\n"
            "IniPath=3\n") << key << iniPath << Expected("1");
        // The search goes on past a matching section that lacks the name. It skips the value under
        // [X] and finds 3 in the second matching section.
        QTest::newRow("duplicate section searched") << QByteArray(
            "[Software\\Sorvane6]\nA=1\n[X]\nIniPath=no\n[software\\sorvane6]\n"
            "IniPath=3\n") << key << iniPath << Expected("3");
        // Were the byte order mark kept, the first line would not begin with a bracket and its
        // header would be missed.
        QTest::newRow("CRLF and BOM")
            << QByteArray("\xEF\xBB\xBF[Software\\Sorvane6]\r\nIniPath=/x\r\n") << key << iniPath
            << Expected("/x");
        QTest::newRow("CR ending the last line")
            << QByteArray("[Software\\Sorvane6]\nIniPath=/x\r") << key << iniPath << Expected("/x");
        QTest::newRow("several CRs ending a line")
            << QByteArray("[Software\\Sorvane6]\nIniPath=/x\r\r\n") << key << iniPath
            << Expected("/x");
        QTest::newRow("UTF-8 value")
            << QByteArray("[Software\\Sorvane6]\nIniPath=/home/J\xC3\xBCrgen\n") << key << iniPath
            << Expected(QStringLiteral("/home/J\u00FCrgen"));
    }

    void read()
    {
        QFETCH(QByteArray, userFile);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(Expected, expected);
        if (userFile != "<none>")
            writeFile(hiveFile(RegistryHive::CurrentUser), userFile);
        QCOMPARE(platform::readRegistryString(RegistryHive::CurrentUser, key, name), expected);
        // The other hive is a different file.
        QCOMPARE(platform::readRegistryString(RegistryHive::LocalMachine, key, name), Expected());
    }

    void unreadableFileGivesNothing()
    {
        // A folder in place of the file cannot be read; a write must not replace it.
        QDir().mkpath(hiveFile(RegistryHive::CurrentUser));
        QCOMPARE(platform::readRegistryString(
                     RegistryHive::CurrentUser, "Software\\Sorvane6", "IniPath"),
            Expected());
        QVERIFY(!platform::writeRegistryString(
            RegistryHive::CurrentUser, "Software\\Sorvane6", "IniPath", "x"));
        QVERIFY(QFileInfo(hiveFile(RegistryHive::CurrentUser)).isDir());
        // init() removes files only, so this test takes its folder away itself.
        QDir(hiveFile(RegistryHive::CurrentUser)).removeRecursively();
    }

    void write_data()
    {
        // Each row gives the file before, the call and the exact bytes after; a refused write must
        // leave the file as it was, or still absent.
        QTest::addColumn<QByteArray>("before");  // "<none>": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("after");

        const QString key = QStringLiteral("Software\\Sorvane6");
        QTest::newRow("new file") << QByteArray("<none>") << key << QStringLiteral("IniPath")
                                  << QStringLiteral("/s") << true
                                  << QByteArray("[Software\\Sorvane6]\nIniPath=/s\n");
        QTest::newRow("key path normalised")
            << QByteArray("<none>") << QStringLiteral("\\Software\\\\Sorvane6\\")
            << QStringLiteral("Program") << QStringLiteral("/usr/bin/sorvex") << true
            << QByteArray("[Software\\Sorvane6]\nProgram=/usr/bin/sorvex\n");
        // The header keeps the spelling found in the file, while the name takes the caller's:
        // inipath=old becomes IniPath=new.
        QTest::newRow("replace in place, case ignored, rest kept")
            << QByteArray("; mine\n[SOFTWARE\\SORVANE6]\nProgram=p\ninipath=old\n# end\n") << key
            << QStringLiteral("IniPath") << QStringLiteral("new") << true
            << QByteArray("; mine\n[SOFTWARE\\SORVANE6]\nProgram=p\nIniPath=new\n# end\n");
        // The new line goes right after Program=p, ahead of the blank line, so the gap between the
        // sections survives.
        QTest::newRow("added after the key's last value")
            << QByteArray("[Software\\Sorvane6]\nProgram=p\n\n[Other]\nA=1\n") << key
            << QStringLiteral("IniPath") << QStringLiteral("v") << true
            << QByteArray("[Software\\Sorvane6]\nProgram=p\nIniPath=v\n\n[Other]\nA=1\n");
        // The old text lacks a final line break. It gets one, then a blank line, so the new header
        // cannot run into A=1.
        QTest::newRow("new key appended")
            << QByteArray("[Other]\nA=1") << key << QStringLiteral("IniPath") << QStringLiteral("v")
            << true << QByteArray("[Other]\nA=1\n\n[Software\\Sorvane6]\nIniPath=v\n");
        // Lines that are kept are written back with a plain line feed, so all carriage returns at
        // the end of Program=p disappear.
        QTest::newRow("other value with several CRs reads the same")
            << QByteArray("[Software\\Sorvane6]\nProgram=p\r\r\n") << key
            << QStringLiteral("IniPath") << QStringLiteral("v") << true
            << QByteArray("[Software\\Sorvane6]\nProgram=p\nIniPath=v\n");
        QTest::newRow("blanks and equals kept")
            << QByteArray("<none>") << key << QStringLiteral("IniPath") << QStringLiteral(" a=b ")
            << true << QByteArray("[Software\\Sorvane6]\nIniPath= a=b \n");
        // A value takes one line. Written as it is, this one would read back as a, followed by a
        // junk line b.
        QTest::newRow("line break refused")
            << QByteArray("[Software\\Sorvane6]\nIniPath=old\n") << key << QStringLiteral("IniPath")
            << QStringLiteral("a\nb") << false << QByteArray("[Software\\Sorvane6]\nIniPath=old\n");
        // The line a=b=v would read back as name a with value b=v, since the first equals sign
        // separates.
        QTest::newRow("equals in name refused")
            << QByteArray("<none>") << key << QStringLiteral("a=b") << QStringLiteral("v") << false
            << QByteArray("<none>");
        // The line ;x=v would be skipped as a comment and the value could never be read.
        QTest::newRow("comment name refused")
            << QByteArray("<none>") << key << QStringLiteral(";x") << QStringLiteral("v") << false
            << QByteArray("<none>");
        QTest::newRow("bracket in key refused")
            << QByteArray("<none>") << QStringLiteral("Soft]ware") << QStringLiteral("A")
            << QStringLiteral("v") << false << QByteArray("<none>");
        // A lone backslash normalises to an empty path, which names no section to write to.
        QTest::newRow("empty key refused")
            << QByteArray("<none>") << QStringLiteral("\\") << QStringLiteral("A")
            << QStringLiteral("v") << false << QByteArray("<none>");
    }

    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, ok);
        QFETCH(QByteArray, after);
        const QString path = hiveFile(RegistryHive::LocalMachine);
        // The whole folder goes, not just the file, so rows without a file also prove that the
        // writer creates the folder.
        QDir(platform::registryFolder(RegistryHive::LocalMachine)).removeRecursively();
        if (before != "<none>")
            writeFile(path, before);

        QCOMPARE(platform::writeRegistryString(RegistryHive::LocalMachine, key, name, value), ok);
        if (after == "<none>")
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(readFile(path), after);
        // What was written must read back unchanged, including the blanks at both ends of " a=b ".
        if (ok)
            QCOMPARE(platform::readRegistryString(RegistryHive::LocalMachine, key, name),
                Expected(value));
        // Nothing but the store itself is left in the folder.
        const QStringList entries =
            QDir(platform::registryFolder(RegistryHive::LocalMachine))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The list is empty after a refused write that had no file to begin with.
        QVERIFY2(entries.isEmpty() || entries == QStringList {QStringLiteral("registry.ini")},
            qPrintable(entries.join(QLatin1Char(' '))));
    }

    // Without the right to write the folder, the write fails and the old file stays.
    void writeDeniedKeepsFile()
    {
        const QString folder = sorvane::test::testRoots().root() + QStringLiteral("/locked");
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/registry.ini"), "[K]\nA=old\n");
        // The child must be able to reach and read the file, or the read in deniedChild() would
        // fail before the write is tried.
        sorvane::test::openForOthers(folder);
        sorvane::test::openForOthers(folder + QStringLiteral("/registry.ini"));
        // Hands the folder to the child process, where deniedChild() makes it the machine hive.
        qputenv("REGISTRY_TEST_LOCKED", QFile::encodeName(folder));
        const auto child = sorvane::test::runSelfUnprivileged(QStringLiteral("deniedChild"));
        QVERIFY2(child.exitCode == 0, qPrintable(child.output));
        QCOMPARE(readFile(folder + QStringLiteral("/registry.ini")), QByteArray("[K]\nA=old\n"));
        // Hidden files count too, so a temporary file left by the failed write would make this
        // more than 1.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void deniedChild()
    {
        if (!sorvane::test::isUnprivilegedRun())
            return;  // runs only inside writeDeniedKeepsFile
        qputenv("SORVANE_REGISTRY_MACHINE", qgetenv("REGISTRY_TEST_LOCKED"));
        // Reading first proves that the child looks at the right file, so the refusal below is not
        // caused by a wrong path. The lower-case k and a must match [K] and A.
        QCOMPARE(
            platform::readRegistryString(RegistryHive::LocalMachine, "k", "a"), Expected("old"));
        QVERIFY(!platform::writeRegistryString(RegistryHive::LocalMachine, "K", "A", "new"));
    }
};

SORVANE_TEST_MAIN(TestRegistry)
#include "tst_Registry.moc"
