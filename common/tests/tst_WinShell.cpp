#include "common/WinShell.h"

#include "platform/SpecialFolders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

QString desktopFolder()
{
    return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
}

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

// The arguments of the entry's Exec as the desktop's own reader sees them: GLib's key-file
// parser unescapes the value, "%%" becomes '%' (no field codes are written), and GLib's
// shell-rule splitter makes the argument list, as a launcher does.
QStringList execAsLauncherSees(const QString& file)
{
    static const char* const script = R"(
import json, sys
import gi
gi.require_version("GLib", "2.0")
from gi.repository import GLib
keys = GLib.KeyFile()
keys.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
exec_value = keys.get_string("Desktop Entry", "Exec")
ok, argv = GLib.shell_parse_argv(exec_value.replace("%%", "%"))
print(json.dumps(argv))
)";
    // The system interpreter, which has the GLib bindings (python3-gi).
    const ToolResult result = runTool(QStringLiteral("/usr/bin/python3"),
                                      {QStringLiteral("-c"), QString::fromUtf8(script), file});
    if (result.exitCode != 0)
        return {QStringLiteral("<GLib reader failed (needs python3-gi): %1>")
                    .arg(QString::fromUtf8(result.output))};
    QStringList arguments;
    for (const auto& value : QJsonDocument::fromJson(result.output).array())
        arguments << value.toString();
    return arguments;
}

}  // namespace

class TestWinShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void getSpecialFolder_data()
    {
        QTest::addColumn<int>("csidl");
        QTest::addColumn<QString>("expected");  // below the test home; "" for none
        QTest::newRow("APPDATA") << CSIDL_APPDATA << "/.config";
        QTest::newRow("LOCAL_APPDATA") << CSIDL_LOCAL_APPDATA << "/.local/share";
        QTest::newRow("PERSONAL") << CSIDL_PERSONAL << "/Documents";
        QTest::newRow("DESKTOP") << CSIDL_DESKTOP << "/Desktop";
        QTest::newRow("DESKTOPDIRECTORY") << CSIDL_DESKTOPDIRECTORY << "/Desktop";
        QTest::newRow("MYPICTURES") << CSIDL_MYPICTURES << "/Pictures";
        QTest::newRow("MYMUSIC") << CSIDL_MYMUSIC << "/Music";
        QTest::newRow("MYVIDEO") << CSIDL_MYVIDEO << "/Videos";
        QTest::newRow("TEMPLATES") << CSIDL_TEMPLATES << "/Templates";
        QTest::newRow("PROFILE") << CSIDL_PROFILE << "";
        QTest::newRow("FAVORITES has no counterpart") << CSIDL_FAVORITES << "<none>";
        QTest::newRow("PROGRAM_FILES_COMMON has no counterpart")
            << CSIDL_PROGRAM_FILES_COMMON << "<none>";
        QTest::newRow("unknown number") << 999 << "<none>";
        QTest::newRow("negative number") << -1 << "<none>";
    }

    void getSpecialFolder()
    {
        QFETCH(int, csidl);
        QFETCH(QString, expected);
        errno = EACCES;
        const QString folder = GetSpecialFolder(csidl);
        QCOMPARE(errno, 0);
        if (expected == QLatin1String("<none>"))
            QCOMPARE(folder, QString());
        else
            QCOMPARE(folder, sorvane::test::testRoots().home() + expected);
    }

    void programFiles()
    {
        const QString folder = GetSpecialFolder(CSIDL_PROGRAM_FILES);
        QCOMPARE(folder, platform::installPrefix());
        QVERIFY(folder.startsWith(QLatin1Char('/')));
        QVERIFY(folder != QLatin1String("/"));
        QVERIFY(!folder.endsWith(QLatin1Char('/')));
    }

    void desktopEntryFileName_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("file");
        QTest::newRow("lnk") << "/d/Task.lnk" << "/d/Task.desktop";
        QTest::newRow("LNK in capitals") << "/d/Task.LNK" << "/d/Task.desktop";
        QTest::newRow("desktop stays") << "/d/Task.desktop" << "/d/Task.desktop";
        QTest::newRow("other extension kept") << "/d/Task v1.2" << "/d/Task v1.2.desktop";
        QTest::newRow("only the last lnk") << "/d/a.lnk.lnk" << "/d/a.lnk.desktop";
        QTest::newRow("characters of no file name") << "/d/a:b?*|<>\".lnk" << "/d/a_b______.desktop";
        QTest::newRow("backslash is no folder") << "/d/a\\b.lnk" << "/d/a_b.desktop";
        QTest::newRow("line break") << "/d/a\nb.lnk" << "/d/a_b.desktop";
        QTest::newRow("no folder") << "Task.lnk" << "Task.desktop";
    }

    void desktopEntryFileName()
    {
        QFETCH(QString, link);
        QFETCH(QString, file);
        QCOMPARE(DesktopEntryFileName(link), file);
    }

    void shortcutRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("workDir");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedArguments");    // after cleaning
        QTest::addColumn<QString>("expectedDescription");  // after cleaning
        QTest::addColumn<QStringList>("argv");             // as a launcher runs it

        QTest::newRow("plain") << "Nestkeep.lnk" << "/usr/bin/nestkeep" << "-task:Daily -auto"
                               << "" << "" << "-task:Daily -auto" << ""
                               << QStringList{"/usr/bin/nestkeep", "-task:Daily", "-auto"};
        QTest::newRow("blanks") << "My Task.lnk" << "/opt/my prog/nestkeep"
                                << "-task:\"My Task\"  -auto" << "/srv/my dir" << "Runs my task"
                                << "-task:\"My Task\"  -auto" << "Runs my task"
                                << QStringList{"/opt/my prog/nestkeep", "-task:My Task", "-auto"};
        QTest::newRow("quotes") << "Quotes.lnk" << "/usr/bin/nestkeep"
                                << "\"a \"\"quoted\"\" word\" it's" << "" << "Say \"hi\""
                                << "\"a \"\"quoted\"\" word\" it's" << "Say \"hi\""
                                << QStringList{"/usr/bin/nestkeep", "a \"quoted\" word", "it's"};
        QTest::newRow("percent") << "Percent.lnk" << "/usr/bin/nestkeep"
                                 << "-log:\"%date% %time%.log\" 100% %f %%" << "/tmp/%x"
                                 << "100% done"
                                 << "-log:\"%date% %time%.log\" 100% %f %%" << "100% done"
                                 << QStringList{"/usr/bin/nestkeep", "-log:%date% %time%.log",
                                                "100%", "%f", "%%"};
        QTest::newRow("backslash") << "Back.lnk" << "/opt/a\\b/prog"
                                   << "C:\\Temp\\a \\\\server\\share\\ x\\" << "/tmp/a\\b"
                                   << "back\\slash"
                                   << "C:\\Temp\\a \\\\server\\share\\ x\\" << "back\\slash"
                                   << QStringList{"/opt/a\\b/prog", "C:\\Temp\\a",
                                                  "\\\\server\\share\\", "x\\"};
        QTest::newRow("non-ASCII") << "Sicherung – Größe ÄÖÜ.lnk" << "/opt/prögram/nestkeep"
                                   << "-task:\"Überträger 日本\"" << "/srv/Müller"
                                   << "Kopie für Müller – 日本語"
                                   << "-task:\"Überträger 日本\"" << "Kopie für Müller – 日本語"
                                   << QStringList{"/opt/prögram/nestkeep", "-task:Überträger 日本"};
        QTest::newRow("shell characters stay literal")
            << "Shell.lnk" << "/usr/bin/nestkeep" << "$HOME `id` ; rm -rf / & x|y > z ~ * ? # ( )"
            << "" << "" << "$HOME `id` ; rm -rf / & x|y > z ~ * ? # ( )" << ""
            << QStringList{"/usr/bin/nestkeep", "$HOME", "`id`", ";", "rm", "-rf", "/", "&",
                           "x|y", ">", "z", "~", "*", "?", "#", "(", ")"};
        QTest::newRow("empty argument") << "Empty.lnk" << "/usr/bin/nestkeep" << "\"\" x" << ""
                                        << " leading blank" << "\"\" x" << " leading blank"
                                        << QStringList{"/usr/bin/nestkeep", "", "x"};
        QTest::newRow("no arguments") << "Bare.lnk" << "/usr/bin/nestkeep" << "" << "" << ""
                                      << "" << "" << QStringList{"/usr/bin/nestkeep"};
        QTest::newRow("line breaks cannot add keys")
            << "Evil\nExec=/bin/sh.lnk" << "/usr/bin/nestkeep" << "x\nExec=/bin/sh\r\nType=Link"
            << "/tmp\nExec=/bin/sh" << "a\r\nExec=bad\x0b\x7f"
            << "x Exec=/bin/sh  Type=Link" << "a  Exec=bad  "
            << QStringList{"/usr/bin/nestkeep", "x", "Exec=/bin/sh", "Type=Link"};
    }

    void shortcutRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        QFETCH(QString, arguments);
        QFETCH(QString, workDir);
        QFETCH(QString, description);
        QFETCH(QString, expectedArguments);
        QFETCH(QString, expectedDescription);
        QFETCH(QStringList, argv);

        const QString link = desktopFolder() + QLatin1Char('/') + name;
        QCOMPARE(CreateShortcut(link, target, arguments, false, description, workDir), 0);
        const QString file = DesktopEntryFileName(link);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(QFileInfo(file).isExecutable());

        const ToolResult validation =
            runTool(QStringLiteral("desktop-file-validate"), {file});
        if (validation.exitCode == -1)
            QFAIL("desktop-file-validate cannot run: install the package desktop-file-utils");
        QVERIFY2(validation.exitCode == 0 && !validation.output.contains("error"),
                 validation.output.constData());

        QFile entry(file);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QByteArray& line) { return line.startsWith("Exec"); }),
                 1);
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QByteArray& line) { return line.startsWith("Type"); }),
                 1);
        QCOMPARE(execAsLauncherSees(file), argv);

        QString readTarget = QStringLiteral("stale"), readArguments = readTarget,
                readDescription = readTarget, readWorkDir = readTarget;
        QVERIFY(ReadShortcut(link, readTarget, readArguments, readDescription, readWorkDir));
        QCOMPARE(readTarget, target);
        QCOMPARE(readArguments, expectedArguments);
        QCOMPARE(readDescription, expectedDescription);
        QCOMPARE(readWorkDir, QString(workDir).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    void shortcutIcon_data()
    {
        QTest::addColumn<QString>("iconFile");
        QTest::addColumn<int>("iconIndex");
        QTest::addColumn<QString>("icon");  // "" for no Icon key
        QTest::newRow("program, first icon") << "/usr/bin/nestkeep" << 0 << "nestkeep";
        QTest::newRow("program, third icon") << "/usr/bin/nestkeep" << 2 << "nestkeep-2";
        QTest::newRow("image file as it is") << "/usr/share/icons/x.png" << 3 << "/usr/share/icons/x.png";
        QTest::newRow("no icon file") << "" << 0 << "";
    }

    void shortcutIcon()
    {
        QFETCH(QString, iconFile);
        QFETCH(int, iconIndex);
        QFETCH(QString, icon);
        const QString link = desktopFolder() + QStringLiteral("/Icon.lnk");
        QCOMPARE(CreateShortcutEx(link, QStringLiteral("/usr/bin/nestkeep"), iconFile, iconIndex,
                                  QString(), QString(), QString(), true),
                 0);
        QFile entry(DesktopEntryFileName(link));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        if (icon.isEmpty())
            QVERIFY(!text.contains("\nIcon="));
        else
            QVERIFY2(text.contains("\nIcon=" + icon.toUtf8() + '\n'), text.constData());
        const ToolResult validation = runTool(QStringLiteral("desktop-file-validate"), {entry.fileName()});
        QVERIFY2(validation.exitCode == 0 && !validation.output.contains("error"),
                 validation.output.constData());
    }

    void shortcutRefused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty target") << "/Refused1.lnk" << "";
        QTest::newRow("blank target") << "/Refused2.lnk" << "  ";
        QTest::newRow("empty name") << "/.lnk" << "/usr/bin/nestkeep";
        QTest::newRow("name of blanks") << "/  .lnk" << "/usr/bin/nestkeep";
    }

    void shortcutRefused()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        const QString path = desktopFolder() + link;
        QCOMPARE(CreateShortcut(path, target, QString(), false, QString(), QString()), -EINVAL);
        QVERIFY(!QFile::exists(DesktopEntryFileName(path)));
    }

    void shortcutReplacedWhole()
    {
        const QString link = desktopFolder() + QStringLiteral("/Replace.lnk");
        QCOMPARE(CreateShortcut(link, QStringLiteral("/usr/bin/a"), QStringLiteral("-one"), false,
                                QStringLiteral("first"), QString()),
                 0);
        QCOMPARE(CreateShortcut(link, QStringLiteral("/usr/bin/b"), QStringLiteral("-two"), false,
                                QString(), QString()),
                 0);
        QString target, arguments, description, workDir;
        QVERIFY(ReadShortcut(link, target, arguments, description, workDir));
        QCOMPARE(target, QStringLiteral("/usr/bin/b"));
        QCOMPARE(arguments, QStringLiteral("-two"));
        QCOMPARE(description, QString());
        const QStringList leftovers = QDir(desktopFolder()).entryList({QStringLiteral(".shortcut-*")},
                                                                      QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList());
    }

    void readShortcutOfOtherEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("field codes dropped")
            << QByteArray("[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/viewer %U --x=%%1\n")
            << true << "/usr/bin/viewer" << "--x=%1";
        QTest::newRow("Exec changed by hand: stored text ignored")
            << QByteArray("[Desktop Entry]\nExec=/usr/bin/a \"b c\" d\nX-Sorvane-Arguments=old\n")
            << true << "/usr/bin/a" << "\"b c\" d";
        QTest::newRow("other group ignored")
            << QByteArray("[Desktop Action x]\nExec=/bin/other\n[Desktop Entry]\nExec = /bin/true\n")
            << true << "/bin/true" << "";
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nName=x\n") << false << "" << "";
        QTest::newRow("Exec outside the group")
            << QByteArray("Exec=/bin/true\n[Desktop Entry]\nName=x\n") << false << "" << "";
        QTest::newRow("empty file") << QByteArray() << false << "" << "";
    }

    void readShortcutOfOtherEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, target);
        QFETCH(QString, arguments);
        const QString file = desktopFolder() + QStringLiteral("/other.desktop");
        QFile entry(file);
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(text);
        entry.close();
        QString readTarget = QStringLiteral("stale"), readArguments = readTarget,
                readDescription = readTarget, readWorkDir = readTarget;
        QCOMPARE(ReadShortcut(file, readTarget, readArguments, readDescription, readWorkDir), ok);
        QCOMPARE(readTarget, target);
        QCOMPARE(readArguments, arguments);
    }

    void readShortcutOfMissingFile()
    {
        QString target = QStringLiteral("stale"), arguments = target, description = target,
                workDir = target;
        QVERIFY(!ReadShortcut(desktopFolder() + QStringLiteral("/Missing.lnk"), target, arguments,
                              description, workDir));
        QVERIFY(target.isEmpty() && arguments.isEmpty() && description.isEmpty()
                && workDir.isEmpty());
    }

    void programFilesPath_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("prefix");  // else ""
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1 common") << 1 << false;
        QTest::newRow("2 x86") << 2 << true;
        QTest::newRow("3 common x86") << 3 << false;
        QTest::newRow("4 W6432") << 4 << true;
        QTest::newRow("5 common W6432") << 5 << false;
        QTest::newRow("6 other") << 6 << true;
        QTest::newRow("higher bits ignored") << 0x101 << false;
    }

    void programFilesPath()
    {
        QFETCH(int, kind);
        QFETCH(bool, prefix);
        QCOMPARE(GetProgramFilesPath(kind), prefix ? platform::installPrefix() : QString());
    }
};

SORVANE_TEST_MAIN(TestWinShell)
#include "tst_WinShell.moc"
