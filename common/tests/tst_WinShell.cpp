/*
 * Checks the shell helpers against a home and root folder made for the test: folder lookup,
 * shortcuts stored as desktop entries, deleting, trashing, moving and copying. A typical test
 * calls one helper, compares its error code and then looks at the disk, since a right code with
 * the wrong files left behind is still a failure. Shortcut calls report a positive errno in Error,
 * while file operations return 0 or a negative errno. Written entries and trash records are also
 * read by outside tools (GLib, desktop-file-validate, Python), so a mistake shared by writer and
 * reader cannot hide. Tests that need a second file system mount a small tmpfs and are skipped
 * where that is not possible.
 */
#include "common/ExtSysUtils.h"
#include "common/MessageService.h"
#include "common/WinShell.h"
#include "platform/FileIo.h"
#include "platform/UserFolders.h"
#include "tests/support/FakeTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// The shortcut tests write where GetSpecialFolder points, which the getSpecialFolder rows pin to
// Desktop below the test home. The path has no trailing slash, so callers add one.
QString desktopFolder()
{
    return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
}

// An exitCode of -1 means the tool could not be started or crashed. Callers use it to tell a
// missing tool from one that ran and reported a problem.
struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Error text goes into the same output, because failed checks print that output as their
    // explanation.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.waitForFinished(30000);
    return {
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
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
    // The failure comes back as a one-element list, so the caller's comparison with argv fails and
    // shows the reason instead of an empty list.
    if (result.exitCode != 0)
        return {QStringLiteral("<GLib reader failed (needs python3-gi): %1>")
                    .arg(QString::fromUtf8(result.output))};
    QStringList arguments;
    for (const auto& value : QJsonDocument::fromJson(result.output).array())
        arguments << value.toString();
    return arguments;
}

// A fresh folder for one test row.
QString freshFolder(const QString& name)
{
    // One counter serves all names and keeps growing, so two rows asking for "move" get different
    // folders, such as move-4 and move-5, and cannot meet each other's files.
    static int counter = 0;
    const QString folder =
        sorvane::test::testRoots().root() + QStringLiteral("/ops/%1-%2").arg(name).arg(++counter);
    QDir().mkpath(folder);
    return folder;
}

// Makes missing parent folders first, so tests can name deep paths directly. A failed open or a
// short write gives false; empty data counts as success and leaves an empty file.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The marker text stands for a file that cannot be opened, so a missing file does not compare
// equal to an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry below Folder with its kind and contents, for comparing trees.
QStringList treeListing(const QString& folder)
{
    // Lines look like "/a.txt = 616c706861" for a file with its bytes in hex, "/sub/" for a folder
    // and "/link-to-a -> a.txt" for a link. Two trees with equal listings have the same names,
    // kinds, contents and link targets; times and permissions are not compared.
    QStringList listing;
    // Hidden brings in dot files, and System brings in dangling links, which QDir leaves out
    // otherwise. Without the FollowSymlinks flag a link to a folder is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = path.mid(folder.size());
        // Must come before isDir(), which follows links: a link to a folder would otherwise be
        // listed as a real folder, and a copy that replaced the link by its contents could go
        // unnoticed.
        if (info.isSymLink()) {
            QString target;
            platform::readSymLink(path, target);
            listing << relative + QStringLiteral(" -> ") + target;
        } else if (info.isDir())
            listing << relative + QLatin1Char('/');
        else
            listing << relative + QStringLiteral(" = ")
                    + QString::fromLatin1(readFile(path).toHex());
    }
    // The iterator gives entries in whatever order the file system has them, so only sorted
    // listings can be compared.
    listing.sort();
    return listing;
}

// A source tree with a subfolder, a file, an empty file and a relative link.
void makeSourceTree(const QString& root)
{
    writeFile(root + QStringLiteral("/a.txt"), "alpha");
    writeFile(root + QStringLiteral("/sub/b.bin"), QByteArray(3000, 'b'));
    writeFile(root + QStringLiteral("/sub/deeper/empty"), QByteArray());
    // The link stores the bare name "a.txt", so it resolves beside whichever tree holds it. An
    // operation that rewrote it to an absolute path would change the listing.
    QFile::link(QStringLiteral("a.txt"), root + QStringLiteral("/link-to-a"));
}

}  // namespace

// The slots share one home and one desktop folder for the whole run, so entries written by one
// test are still there for the next. A new shortcut test needs its own entry name, or has to
// replace or remove what it finds.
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
        // errno starts with a wrong value so that the check below proves the call sets it to 0,
        // also for unknown numbers. It has to be read straight after the call, before anything
        // else can change it.
        errno = EACCES;
        const QString folder = GetSpecialFolder(csidl);
        QCOMPARE(errno, 0);
        if (expected == QLatin1String("<none>"))
            QCOMPARE(folder, QString());
        else
            QCOMPARE(folder, sorvane::test::testRoots().home() + expected);
    }

    // Callers can append "/name" to this prefix: it is absolute, is not the root folder and does
    // not end in a slash.
    void programFiles()
    {
        const QString folder = GetSpecialFolder(CSIDL_PROGRAM_FILES);
        QCOMPARE(folder, platform::installPrefix());
        QVERIFY(folder.startsWith(QLatin1Char('/')));
        QVERIFY(folder != QLatin1String("/"));
        QVERIFY(!folder.endsWith(QLatin1Char('/')));
    }

    // One trailing ".lnk" in any letter case is replaced by ".desktop"; a name without it gets
    // ".desktop" added, unless it already ends so.
    void desktopEntryFileName_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("file");
        QTest::newRow("lnk") << "/d/Task.lnk"
                             << "/d/Task.desktop";
        QTest::newRow("LNK in capitals") << "/d/Task.LNK"
                                         << "/d/Task.desktop";
        QTest::newRow("desktop stays") << "/d/Task.desktop"
                                       << "/d/Task.desktop";
        // What follows the last dot counts as part of the name, so ".2" is kept and not cut off as
        // an extension.
        QTest::newRow("other extension kept") << "/d/Task v1.2"
                                              << "/d/Task v1.2.desktop";
        QTest::newRow("only the last lnk") << "/d/a.lnk.lnk"
                                           << "/d/a.lnk.desktop";
        // Each character that may not appear becomes one underscore: the colon gives a_b, and the
        // six characters after the b give six more.
        QTest::newRow("characters of no file name") << "/d/a:b?*|<>\".lnk"
                                                    << "/d/a_b______.desktop";
        // On Linux a backslash would be legal in a file name, but it is replaced, and it does not
        // split off a folder "a" either.
        QTest::newRow("backslash is no folder") << "/d/a\\b.lnk"
                                                << "/d/a_b.desktop";
        QTest::newRow("line break") << "/d/a\nb.lnk"
                                    << "/d/a_b.desktop";
        QTest::newRow("no folder") << "Task.lnk"
                                   << "Task.desktop";
    }

    void desktopEntryFileName()
    {
        QFETCH(QString, link);
        QFETCH(QString, file);
        QCOMPARE(DesktopEntryFileName(link), file);
    }

    // Each row states the arguments twice: as the one text that ReadShortcut gives back, and as
    // the separate list a launcher would pass on. The text keeps its quotes and repeated blanks;
    // the list has them resolved.
    void shortcutRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("workDir");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expectedArguments");  // after cleaning
        QTest::addColumn<QString>("expectedDescription");  // after cleaning
        QTest::addColumn<QStringList>("argv");  // as a launcher runs it

        QTest::newRow("plain") << "Nestkeep.lnk"
                               << "/usr/bin/nestkeep"
                               << "-task:Daily -auto"
                               << ""
                               << ""
                               << "-task:Daily -auto"
                               << "" << QStringList {"/usr/bin/nestkeep", "-task:Daily", "-auto"};
        // The quotes open in the middle of an argument, so the launcher gets "-task:My Task" as
        // one piece. The two blanks before -auto survive in the text but do not create an empty
        // argument.
        QTest::newRow("blanks") << "My Task.lnk"
                                << "/opt/my prog/nestkeep"
                                << "-task:\"My Task\"  -auto"
                                << "/srv/my dir"
                                << "Runs my task"
                                << "-task:\"My Task\"  -auto"
                                << "Runs my task"
                                << QStringList {"/opt/my prog/nestkeep", "-task:My Task", "-auto"};
        // Inside quotes a doubled quote stands for one literal quote. The apostrophe is plain text
        // here but opens a quotation under the launcher's shell rules, so the writer has to
        // protect it.
        QTest::newRow("quotes") << "Quotes.lnk"
                                << "/usr/bin/nestkeep"
                                << "\"a \"\"quoted\"\" word\" it's"
                                << ""
                                << "Say \"hi\""
                                << "\"a \"\"quoted\"\" word\" it's"
                                << "Say \"hi\""
                                << QStringList {"/usr/bin/nestkeep", "a \"quoted\" word", "it's"};
        // In Exec a literal percent is written as two, so the argument "%%" needs four. Otherwise
        // %f would be taken for a field code and "100%" would be malformed.
        QTest::newRow("percent") << "Percent.lnk"
                                 << "/usr/bin/nestkeep"
                                 << "-log:\"%date% %time%.log\" 100% %f %%"
                                 << "/tmp/%x"
                                 << "100% done"
                                 << "-log:\"%date% %time%.log\" 100% %f %%"
                                 << "100% done"
                                 << QStringList {"/usr/bin/nestkeep", "-log:%date% %time%.log",
                                        "100%", "%f", "%%"};
        // A backslash is an escape character twice over in Exec, once for the key file and once
        // for the shell-style splitting. Both rounds have to be covered, or "\\server" would lose
        // a backslash on the way.
        QTest::newRow("backslash")
            << "Back.lnk"
            << "/opt/a\\b/prog"
            << "C:\\Temp\\a \\\\server\\share\\ x\\"
            << "/tmp/a\\b"
            << "back\\slash"
            << "C:\\Temp\\a \\\\server\\share\\ x\\"
            << "back\\slash"
            << QStringList {"/opt/a\\b/prog", "C:\\Temp\\a", "\\\\server\\share\\", "x\\"};
        QTest::newRow("non-ASCII")
            << "Sicherung – Größe ÄÖÜ.lnk"
            << "/opt/prögram/nestkeep"
            << "-task:\"Überträger 日本\""
            << "/srv/Müller"
            << "Kopie für Müller – 日本語"
            << "-task:\"Überträger 日本\""
            << "Kopie für Müller – 日本語"
            << QStringList {"/opt/prögram/nestkeep", "-task:Überträger 日本"};
        // Nothing may be expanded or treated as an operator. An unquoted # would make GLib's
        // splitter ignore the rest of the line, so the parentheses after it show that it was
        // quoted.
        QTest::newRow("shell characters stay literal")
            << "Shell.lnk"
            << "/usr/bin/nestkeep"
            << "$HOME `id` ; rm -rf / & x|y > z ~ * ? # ( )"
            << ""
            << ""
            << "$HOME `id` ; rm -rf / & x|y > z ~ * ? # ( )"
            << ""
            << QStringList {"/usr/bin/nestkeep", "$HOME", "`id`", ";", "rm", "-rf", "/", "&", "x|y",
                   ">", "z", "~", "*", "?", "#", "(", ")"};
        // Dropping the empty argument would move x into its place. The description begins with a
        // blank, which key-file readers normally skip after the equals sign, so it has to be
        // stored in an escaped form.
        QTest::newRow("empty argument")
            << "Empty.lnk"
            << "/usr/bin/nestkeep"
            << "\"\" x"
            << ""
            << " leading blank"
            << "\"\" x"
            << " leading blank" << QStringList {"/usr/bin/nestkeep", "", "x"};
        QTest::newRow("no arguments") << "Bare.lnk"
                                      << "/usr/bin/nestkeep"
                                      << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "" << QStringList {"/usr/bin/nestkeep"};
        // Each control character becomes exactly one blank, so "\r\n" turns into two. Left in
        // place, a line break would end the value early and let the rest of the text start a key
        // of its own.
        QTest::newRow("line breaks cannot add keys")
            << "Evil\nExec=/bin/sh.lnk"
            << "/usr/bin/nestkeep"
            << "x\nExec=/bin/sh\r\nType=Link"
            << "/tmp\nExec=/bin/sh"
            << "a\r\nExec=bad\x0b\x7f"
            << "x Exec=/bin/sh  Type=Link"
            << "a  Exec=bad  "
            << QStringList {"/usr/bin/nestkeep", "x", "Exec=/bin/sh", "Type=Link"};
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
        QCOMPARE(CreateShortcut(link, target, arguments, false, description, workDir).Error, 0);
        // Callers name a shortcut with .lnk, but the file on disk has the converted name.
        // ReadShortcut further down gets the .lnk name again and has to find the same file.
        const QString file = DesktopEntryFileName(link);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(QFileInfo(file).isExecutable());

        const ToolResult validation = runTool(QStringLiteral("desktop-file-validate"), {file});
        // A separate message for -1, so a machine without the validator is not mistaken for a bad
        // entry.
        if (validation.exitCode == -1)
            QFAIL("desktop-file-validate cannot run: install the package desktop-file-utils");
        QVERIFY2(validation.exitCode == 0 && !validation.output.contains("error"),
            validation.output.constData());

        QFile entry(file);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        // Counts lines that start with the key name, so an injected "Exec=" line would raise the
        // count to 2 even if a parser kept only one of them.
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                     [](const QByteArray& line) { return line.startsWith("Exec"); }),
            1);
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                     [](const QByteArray& line) { return line.startsWith("Type"); }),
            1);
        QCOMPARE(execAsLauncherSees(file), argv);

        // All four outputs start with a wrong text, so a value that ReadShortcut leaves untouched
        // shows up, also where the right answer is an empty string.
        QString readTarget = QStringLiteral("stale"), readArguments = readTarget,
                readDescription = readTarget, readWorkDir = readTarget;
        QVERIFY(ReadShortcut(link, readTarget, readArguments, readDescription, readWorkDir));
        QCOMPARE(readTarget, target);
        QCOMPARE(readArguments, expectedArguments);
        QCOMPARE(readDescription, expectedDescription);
        // The line feed is the only control character in the workDir column, so replacing that one
        // is enough here: "/tmp\nExec=/bin/sh" is read back as "/tmp Exec=/bin/sh".
        QCOMPARE(readWorkDir, QString(workDir).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    // For a program the icon name is its file name, with the index added from the second icon on:
    // index 2 gives "nestkeep-2" and index 0 gives plain "nestkeep". An image file keeps its full
    // path and its index is ignored.
    void shortcutIcon_data()
    {
        QTest::addColumn<QString>("iconFile");
        QTest::addColumn<int>("iconIndex");
        QTest::addColumn<QString>("icon");  // "" for no Icon key
        QTest::newRow("program, first icon") << "/usr/bin/nestkeep" << 0 << "nestkeep";
        QTest::newRow("program, third icon") << "/usr/bin/nestkeep" << 2 << "nestkeep-2";
        QTest::newRow("image file as it is")
            << "/usr/share/icons/x.png" << 3 << "/usr/share/icons/x.png";
        QTest::newRow("no icon file") << "" << 0 << "";
    }

    void shortcutIcon()
    {
        QFETCH(QString, iconFile);
        QFETCH(int, iconIndex);
        QFETCH(QString, icon);
        // Each row writes the same entry, so an Icon key left over from the row before would make
        // the "no icon file" row fail.
        const QString link = desktopFolder() + QStringLiteral("/Icon.lnk");
        QCOMPARE(CreateShortcutEx(link, QStringLiteral("/usr/bin/nestkeep"), iconFile, iconIndex,
                     QString(), QString(), QString(), true)
                     .Error,
            0);
        QFile entry(DesktopEntryFileName(link));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The leading line break ties the match to the start of a line. In the other branch the
        // closing one keeps "nestkeep" from matching an entry that says "nestkeep-2".
        if (icon.isEmpty())
            QVERIFY(!text.contains("\nIcon="));
        else
            QVERIFY2(text.contains("\nIcon=" + icon.toUtf8() + '\n'), text.constData());
        const ToolResult validation =
            runTool(QStringLiteral("desktop-file-validate"), {entry.fileName()});
        QVERIFY2(validation.exitCode == 0 && !validation.output.contains("error"),
            validation.output.constData());
    }

    // The three failing rows each stop the flow at another point: at the question, at the
    // preparation and at the write. An empty target forces the last one, because it is refused
    // with EINVAL.
    void desktopShortcutFlow_data()
    {
        QTest::addColumn<bool>("existing");  // an entry of that name is on the desktop already
        QTest::addColumn<bool>("agree");  // the answer to Confirm
        QTest::addColumn<bool>("prepared");  // the answer of Prepare
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("written");
        QTest::newRow("new") << false << true << true << "/usr/bin/nestkeep" << true;
        QTest::newRow("replaced") << true << true << true << "/usr/bin/nestkeep" << true;
        QTest::newRow("declined") << true << false << true << "/usr/bin/nestkeep" << false;
        QTest::newRow("not prepared") << false << true << false << "/usr/bin/nestkeep" << false;
        QTest::newRow("write fails") << false << true << true << "" << false;
    }

    // The flow of every program's shortcut button: asks, prepares, writes, marks the entry
    // trusted for GNOME, and tells a failure in one way.
    void desktopShortcutFlow()
    {
        QFETCH(bool, existing);
        QFETCH(bool, agree);
        QFETCH(bool, prepared);
        QFETCH(QString, target);
        QFETCH(bool, written);
        // The path has to match what CreateDesktopShortcut builds from shortcut.Name, so both use
        // the row's tag: row "new" gives "Flow new.desktop". Any file of that name is removed
        // first, so that only the existing column decides whether one is there.
        const QString file = desktopFolder() + QStringLiteral("/Flow ") + QTest::currentDataTag()
            + QStringLiteral(".desktop");
        QFile::remove(file);
        QVERIFY(QDir().mkpath(desktopFolder()));
        if (existing) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[Desktop Entry]\n");
        }
        // Stands in for gio and records the arguments it was called with. It has to be alive while
        // CreateDesktopShortcut runs.
        const sorvane::test::FakeTool gio(QStringLiteral("gio"), "exit 0");
        TDesktopShortcutHooks hooks;
        QStringList asked;
        // Records the path together with the Exists flag. The check below expects exactly one
        // question in each row, so Confirm is asked for a new entry too, not just before replacing
        // one.
        hooks.Confirm = [&](const QString& File, bool Exists) {
            asked << File + (Exists ? QStringLiteral(" exists") : QString());
            return agree;
        };
        hooks.Prepare = [&] { return prepared; };
        QStringList errors;
        hooks.ShowError = [&](const QString& Text) { errors << Text; };
        TDesktopShortcut shortcut;
        shortcut.Name = QStringLiteral("Flow ") + QTest::currentDataTag();
        shortcut.Target = target;
        shortcut.Arguments = QStringLiteral("-force");
        QCOMPARE(CreateDesktopShortcut(shortcut, hooks), written);
        QCOMPARE(asked, QStringList {file + (existing ? QStringLiteral(" exists") : QString())});
        if (written) {
            QVERIFY(QFileInfo(file).isExecutable());
            // The recorded calls hold only arguments, so mid(1) drops the program name from the
            // expected command. An entry that was not written must cause no gio call at all.
            QCOMPARE(gio.calls(),
                QStringList {TrustDesktopEntryCommand(file).mid(1).join(QLatin1Char(' '))});
        } else {
            QVERIFY(gio.calls().isEmpty());
        }
        // The return value is false for a refusal as well as for an error, but only a failed write
        // shows a message. Saying no, or a preparation that fails, ends the flow without one.
        if (target.isEmpty())
            QCOMPARE(errors,
                QStringList {QStringLiteral("Error creating desktop shortcut!\r\n")
                    + SystemErrorText(EINVAL)});
        else
            QVERIFY(errors.isEmpty());
    }

    // Without gio (a desktop other than GNOME) the entry is still written; a failure goes to
    // the message service when the window gives no hook.
    void desktopShortcutWithoutGio()
    {
        const sorvane::test::FakeTool none(QStringLiteral("gio"), QByteArray());
        TDesktopShortcut shortcut;
        shortcut.Name = QStringLiteral("No gio");
        shortcut.Target = QStringLiteral("/usr/bin/runwarden");
        // With no hooks set, the missing Confirm and Prepare count as agreement and the entry is
        // written.
        QVERIFY(CreateDesktopShortcut(shortcut, {}));
        QVERIFY(QFileInfo(desktopFolder() + QStringLiteral("/No gio.desktop")).isExecutable());
        // Created after the successful call, so the single message expected below belongs to the
        // failing one.
        sorvane::test::RecordingMessageService messages;
        shortcut.Target.clear();
        QVERIFY(!CreateDesktopShortcut(shortcut, {}));
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages[0].text.startsWith(
            QStringLiteral("Error creating desktop shortcut!\r\n")));
    }

    // Each row has one fault only, in the target or in the name, so the other part cannot be the
    // cause of the EINVAL. Blanks alone count as empty in both places.
    void shortcutRefused_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty target") << "/Refused1.lnk"
                                      << "";
        QTest::newRow("blank target") << "/Refused2.lnk"
                                      << "  ";
        QTest::newRow("empty name") << "/.lnk"
                                    << "/usr/bin/nestkeep";
        QTest::newRow("name of blanks") << "/  .lnk"
                                        << "/usr/bin/nestkeep";
    }

    void shortcutRefused()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        const QString path = desktopFolder() + link;
        QCOMPARE(
            CreateShortcut(path, target, QString(), false, QString(), QString()).Error, EINVAL);
        QVERIFY(!QFile::exists(DesktopEntryFileName(path)));
    }

    // The second shortcut has no description, and the first one's must not shine through: the
    // entry is replaced as a whole and not merged key by key.
    void shortcutReplacedWhole()
    {
        const QString link = desktopFolder() + QStringLiteral("/Replace.lnk");
        QCOMPARE(CreateShortcut(link, QStringLiteral("/usr/bin/a"), QStringLiteral("-one"), false,
                     QStringLiteral("first"), QString())
                     .Error,
            0);
        QCOMPARE(CreateShortcut(link, QStringLiteral("/usr/bin/b"), QStringLiteral("-two"), false,
                     QString(), QString())
                     .Error,
            0);
        QString target, arguments, description, workDir;
        QVERIFY(ReadShortcut(link, target, arguments, description, workDir));
        QCOMPARE(target, QStringLiteral("/usr/bin/b"));
        QCOMPARE(arguments, QStringLiteral("-two"));
        QCOMPARE(description, QString());
        // Looks for any hidden file on the desktop, such as a temporary one left by the writer.
        // The desktop folder is shared, so a test that leaves a dot file there would make this
        // check fail.
        const QStringList leftovers =
            QDir(desktopFolder()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList());
    }

    void readShortcutOfOtherEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("arguments");
        // %U is a field code for the launcher to fill in and is dropped, while "%%1" is an escaped
        // percent and reads as "%1".
        QTest::newRow("field codes dropped") << QByteArray(
            "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/viewer %U --x=%%1\n")
                                             << true << "/usr/bin/viewer"
                                             << "--x=%1";
        // The stored argument text counts only while it agrees with Exec. Here Exec says something
        // else, so the arguments are rebuilt from it, with quotes around "b c" because of its
        // blank.
        QTest::newRow("Exec changed by hand: stored text ignored")
            << QByteArray("[Desktop Entry]\nExec=/usr/bin/a \"b c\" d\nX-Sorvane-Arguments=old\n")
            << true << "/usr/bin/a"
            << "\"b c\" d";
        // The first Exec in the file belongs to another group and must not win. Blanks around the
        // equals sign are allowed.
        QTest::newRow("other group ignored") << QByteArray(
            "[Desktop Action x]\nExec=/bin/other\n[Desktop Entry]\nExec = /bin/true\n")
                                             << true << "/bin/true"
                                             << "";
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nName=x\n") << false << ""
                                 << "";
        // A key above the first group header belongs to no group, so this entry counts as having
        // no Exec.
        QTest::newRow("Exec outside the group")
            << QByteArray("Exec=/bin/true\n[Desktop Entry]\nName=x\n") << false << ""
            << "";
        QTest::newRow("empty file") << QByteArray() << false << ""
                                    << "";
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
        // Closing writes out the buffered text; without it ReadShortcut could open a file that is
        // still empty.
        entry.close();
        QString readTarget = QStringLiteral("stale"), readArguments = readTarget,
                readDescription = readTarget, readWorkDir = readTarget;
        // In the failing rows target and arguments must come back empty and not as "stale", so a
        // caller that ignores the result does not go on with old values.
        QCOMPARE(ReadShortcut(file, readTarget, readArguments, readDescription, readWorkDir), ok);
        QCOMPARE(readTarget, target);
        QCOMPARE(readArguments, arguments);
    }

    // Whatever an entry holds, what was read, written back as a shortcut, reads back the same
    // (control characters as the blanks the writer stores).
    void readEntryWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("exec");
        // The percent stands directly before the closing quote. A reader that blindly drops the
        // percent and the next character would swallow the quote and join "d" to the argument.
        QTest::newRow("field code before a closing quote")
            << QByteArray("\"/usr/bin/a\" \"b c%\" d");
        // This character takes two UTF-16 units in a QString. Dropping only the first after the
        // percent would leave half a pair, which cannot be written as UTF-8 and would not read
        // back the same.
        QTest::newRow("field code on a character outside the BMP")
            << QByteArray("/usr/bin/a \"b %\xf0\x9f\x98\x80 c\"");
        // The explicit length of 53 is needed because the data holds NUL bytes; without it
        // QByteArray would stop at the first one. Bytes that are not valid UTF-8 only have to be
        // stable from the first reading on.
        QTest::newRow("NULs, bad UTF-8, controls and stray percents in quotes")
            << QByteArray("\"/\x8b/bf@\0\0\0\0\0orcer\" \"Pofil] 200\xf6\x01%\x03%"
                          "\xf0\xaf\x9e\x8b\x97\xc2\xd0\x97ome100%\"\n/",
                   53);
    }

    void readEntryWrittenBack()
    {
        QFETCH(QByteArray, exec);
        QVERIFY(QDir().mkpath(desktopFolder()));
        const QString file = desktopFolder() + QStringLiteral("/odd.desktop");
        QFile entry(file);
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write("[Desktop Entry]\nType=Application\nExec=" + exec + '\n');
        entry.close();
        QString target, arguments, description, workDir;
        QVERIFY(ReadShortcut(file, target, arguments, description, workDir));

        const QString again = desktopFolder() + QStringLiteral("/again.desktop");
        // CreateShortcutEx takes the working folder before the description, while CreateShortcut
        // and ReadShortcut have them the other way round. All of them are strings, so the compiler
        // does not notice a mix-up.
        QCOMPARE(
            CreateShortcutEx(again, target, QString(), 0, arguments, workDir, description, false)
                .Error,
            0);
        QString target2, arguments2, description2, workDir2;
        QVERIFY(ReadShortcut(again, target2, arguments2, description2, workDir2));
        // Applies the writer's rule to the expected text: one blank for each control character, so
        // the length stays the same. The category covers DEL and the range above it as well as the
        // codes below the blank.
        const auto blanked = [](QString text) {
            for (QChar& c : text) {
                if (c.category() == QChar::Other_Control)
                    c = QLatin1Char(' ');
            }
            return text;
        };
        QCOMPARE(target2, blanked(target));
        QCOMPARE(arguments2, blanked(arguments));
    }

    void readShortcutOfMissingFile()
    {
        QString target = QStringLiteral("stale"), arguments = target, description = target,
                workDir = target;
        QVERIFY(!ReadShortcut(desktopFolder() + QStringLiteral("/Missing.lnk"), target, arguments,
            description, workDir));
        QVERIFY(
            target.isEmpty() && arguments.isEmpty() && description.isEmpty() && workDir.isEmpty());
    }

    // The odd kinds, named "common" in the rows, have no folder here and give an empty string; the
    // even ones give the install prefix. 0x101 behaves like 1 because its higher bit is ignored.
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

    // EPERM protects the root folder, the home and the folder above it, which contains the home.
    // EBUSY is for the top of a mount. Other spellings of the same folder, such as "/tmp/..", must
    // be recognized too, so comparing the plain text of the path is not enough.
    void refusedDeletes_data()
    {
        QTest::addColumn<QString>("path");  // <home> and <root> are replaced
        QTest::addColumn<int>("error");
        QTest::newRow("empty") << "" << EINVAL;
        QTest::newRow("root") << "/" << EPERM;
        QTest::newRow("root twice") << "//" << EPERM;
        QTest::newRow("root through ..") << "/tmp/.." << EPERM;
        QTest::newRow("home") << "<home>" << EPERM;
        QTest::newRow("home with /") << "<home>/" << EPERM;
        QTest::newRow("home through ..") << "<home>/Desktop/.." << EPERM;
        QTest::newRow("folder above home") << "<home>/.." << EPERM;
        // The "/." at the end leads through the link to the home folder itself. Without it the
        // path would name the link, which may be deleted like any other.
        QTest::newRow("home through a link to it") << "<root>/home-link/." << EPERM;
        QTest::newRow("mount point") << "<mount>" << EBUSY;
        QTest::newRow("mount point with /") << "<mount>/" << EBUSY;
    }

    void refusedDeletes()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        const QString root = sorvane::test::testRoots().root();
        const QString home = sorvane::test::testRoots().home();
        QVERIFY(writeFile(home + QStringLiteral("/keep.txt"), "keep"));
        // The root folder is shared by the rows, so from the second row on the link already exists
        // and this call simply fails; the result is not needed.
        QFile::link(home, root + QStringLiteral("/home-link"));
        // Declared outside the if so that the mount lasts until the end of the function, where its
        // file is read once more.
        std::unique_ptr<sorvane::test::TinyTmpfs> mount;
        if (path.contains(QLatin1String("<mount>"))) {
            mount =
                std::make_unique<sorvane::test::TinyTmpfs>(freshFolder(QStringLiteral("mnt")), 64);
            if (!mount->isMounted())
                QSKIP(qPrintable(mount->reason()));
            QVERIFY(writeFile(mount->path() + QStringLiteral("/keep.txt"), "keep"));
            path.replace(QLatin1String("<mount>"), mount->path());
        }
        path.replace(QLatin1String("<home>"), home).replace(QLatin1String("<root>"), root);

        // Each way to delete or move an entry must refuse the same path with the same code,
        // whether the trash is asked for or not. Leaving the check out of a single one would be
        // enough to lose a home folder.
        for (const bool toTrash : {false, true}) {
            QCOMPARE(ShFileDelete(nullptr, path, QString(), true, toTrash), -error);
            QCOMPARE(FileOperationDeleteDir(nullptr, path, toTrash, true), -error);
            QCOMPARE(FileOperationItem(nullptr, path, QString(), FOF_NOCONFIRMATION, 3), -error);
            if (!path.isEmpty())
                QCOMPARE(ShFileMove(
                             nullptr, path, root + QStringLiteral("/moved-away"), true, QString()),
                    -error);
        }
        QCOMPARE(readFile(home + QStringLiteral("/keep.txt")), QByteArray("keep"));
        if (mount)
            QCOMPARE(readFile(mount->path() + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }

    // A link has to be removed as a link, both when it is named directly and when it is met inside
    // a tree.
    void deletesFollowNoLink_data()
    {
        QTest::addColumn<QString>("remove");  // relative to the row's folder
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("tree holding a link to an outside folder") << "tree" << QStringList {"tree"};
        QTest::newRow("the link itself")
            << "tree/outside-link" << QStringList {"tree/outside-link"};
        // The system normally resolves a link followed by a slash to the folder behind it. Here
        // the call must still remove the link and leave that folder alone.
        QTest::newRow("the link with a trailing /")
            << "tree/outside-link/" << QStringList {"tree/outside-link"};
        QTest::newRow("link to a file") << "tree/file-link" << QStringList {"tree/file-link"};
        QTest::newRow("dangling link") << "tree/dangling" << QStringList {"tree/dangling"};
    }

    void deletesFollowNoLink()
    {
        QFETCH(QString, remove);
        QFETCH(QStringList, gone);
        const QString folder = freshFolder(QStringLiteral("links"));
        const QString outside = folder + QStringLiteral("/outside");
        QVERIFY(writeFile(outside + QStringLiteral("/precious.txt"), "precious"));
        QVERIFY(writeFile(folder + QStringLiteral("/tree/sub/own.txt"), "own"));
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/tree/outside-link")));
        QVERIFY(QFile::link(
            outside + QStringLiteral("/precious.txt"), folder + QStringLiteral("/tree/file-link")));
        QVERIFY(QFile::link(
            folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/tree/dangling")));
        // A second link one level deeper makes sure that the rule also holds in the recursion and
        // not just for the top folder.
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/tree/sub/deep-link")));

        QCOMPARE(
            FileOperationDeleteDir(nullptr, folder + QLatin1Char('/') + remove, false, true), 0);
        // exists() follows links and is false for a dangling one that is still there, so
        // isSymLink() has to be asked as well.
        for (const QString& entry : gone)
            QVERIFY2(!QFileInfo(folder + QLatin1Char('/') + entry).exists()
                    && !QFileInfo(folder + QLatin1Char('/') + entry).isSymLink(),
                qPrintable(entry));
        QCOMPARE(treeListing(outside),
            QStringList {QStringLiteral("/precious.txt = ")
                + QString::fromLatin1(QByteArray("precious").toHex())});
    }

    // The refusal is not all or nothing: the mounted folder and its file stay and the result is
    // -EBUSY, yet own.txt beside it is already gone. A caller must not read the error as "nothing
    // was deleted".
    void deleteStopsAtMountsInside()
    {
        const QString folder = freshFolder(QStringLiteral("inner-mount"));
        QVERIFY(writeFile(folder + QStringLiteral("/tree/own.txt"), "own"));
        sorvane::test::TinyTmpfs mount(folder + QStringLiteral("/tree/mnt"), 64);
        if (!mount.isMounted())
            QSKIP(qPrintable(mount.reason()));
        QVERIFY(writeFile(mount.path() + QStringLiteral("/other.txt"), "other"));
        QCOMPARE(ShFileDelete(nullptr, folder + QStringLiteral("/tree"), QString(), true, false),
            -EBUSY);
        QCOMPARE(readFile(mount.path() + QStringLiteral("/other.txt")), QByteArray("other"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/tree/own.txt")));
    }

    // The names hold characters that must be escaped in the trash record: "100% #1.txt" has to
    // appear there as "100%25%20%231.txt".
    void toTrash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << "a.txt" << false;
        QTest::newRow("folder") << "dir" << true;
        QTest::newRow("blanks and non-ASCII") << "Größe 日本 x.txt" << false;
        QTest::newRow("percent and hash") << "100% #1.txt" << false;
    }

    void toTrash()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // Stops the test before it deletes anything if the data folder is not below the test root,
        // so it cannot fill the trash of the user running it.
        QVERIFY(dataHome.startsWith(sorvane::test::testRoots().root()));
        const QString base = freshFolder(QStringLiteral("trash"));
        const QString path = base + QLatin1Char('/') + name;
        if (folder)
            QVERIFY(writeFile(path + QStringLiteral("/inner.txt"), "inner"));
        else
            QVERIFY(writeFile(path, "content"));

        // The record keeps whole seconds only, so its time can lie slightly before a start taken
        // with milliseconds. Two seconds of slack cover that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QCOMPARE(ShFileDelete(nullptr, path, QString(), true, true), 0);
        QVERIFY(!QFileInfo::exists(path));

        // The entry names the original path, URL-escaped; read it as an outside reader does.
        QDir info(dataHome + QStringLiteral("/Trash/info"));
        const QStringList entries = info.entryList(
            {QFileInfo(path).fileName() + QStringLiteral("*.trashinfo")}, QDir::Files);
        QCOMPARE(entries.size(), 1);
        // The record in info and the trashed item in files share their name apart from
        // ".trashinfo". Cutting that ending off gives the name to look for in files.
        const QString trashName = entries.first().chopped(int(strlen(".trashinfo")));
        const QByteArray text = readFile(info.filePath(entries.first()));
        QVERIFY2(text.startsWith("[Trash Info]\n"), text.constData());
        QString encodedPath;
        QDateTime deleted;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith("Path="))
                encodedPath = QString::fromUtf8(line.mid(5));
            if (line.startsWith("DeletionDate="))
                deleted = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
        }
        // URL-escaped: nothing but unreserved characters, '/' and %XX.
        static const QRegularExpression escaped(
            QStringLiteral("^(?:[A-Za-z0-9._~/-]|%[0-9A-F]{2})+$"));
        QVERIFY2(escaped.match(encodedPath).hasMatch(), qPrintable(encodedPath));
        // Python's urllib does the decoding, so the escaping is not checked with the project's own
        // code. The script writes raw UTF-8 bytes, which keeps the output independent of the
        // locale.
        QProcess python;
        python.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import sys, urllib.parse; "
                    "sys.stdout.buffer.write(urllib.parse.unquote(sys.argv[1]).encode())"),
                encodedPath});
        QVERIFY(python.waitForFinished(120000));
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()), path);
        QVERIFY2(deleted.isValid() && deleted >= before && deleted <= QDateTime::currentDateTime(),
            text.constData());

        const QString trashed = dataHome + QStringLiteral("/Trash/files/") + trashName;
        if (folder)
            QCOMPARE(readFile(trashed + QStringLiteral("/inner.txt")), QByteArray("inner"));
        else
            QCOMPARE(readFile(trashed), QByteArray("content"));
    }

    // A file on another mount goes to a trash folder at the top of that mount, named with the
    // user's id, so it need not be copied to the home's file system. FOF_ALLOWUNDO is what turns
    // this delete into a move to the trash.
    void toTrashOnAnotherMount()
    {
        const QString base = freshFolder(QStringLiteral("trash-mount"));
        sorvane::test::TinyTmpfs other(base + QStringLiteral("/other"), 128);
        if (!other.isMounted())
            QSKIP(qPrintable(other.reason()));
        const QString path = other.path() + QStringLiteral("/sub/a b.txt");
        QVERIFY(writeFile(path, "content"));
        QCOMPARE(FileOperationItem(nullptr, path, QString(), FOF_ALLOWUNDO, 3), 0);
        const QString trash = other.path() + QStringLiteral("/.Trash-%1").arg(::getuid());
        QCOMPARE(readFile(trash + QStringLiteral("/files/a b.txt")), QByteArray("content"));
        // Named relative to the top of the mount.
        QVERIFY(readFile(trash + QStringLiteral("/info/a b.txt.trashinfo"))
                    .contains("\nPath=sub/a%20b.txt\n"));
        // A second file of the same name gets its own entry.
        QVERIFY(writeFile(path, "second"));
        QCOMPARE(ShFileDelete(nullptr, path, QString(), true, true), 0);
        // The taken name is not overwritten: the second file gets ".2" added, and the first keeps
        // its contents.
        QCOMPARE(readFile(trash + QStringLiteral("/files/a b.txt.2")), QByteArray("second"));
        QCOMPARE(readFile(trash + QStringLiteral("/files/a b.txt")), QByteArray("content"));
    }

    // Without silent an existing target cannot be confirmed here, as there is no window, and gives
    // -EEXIST. Silent replaces a file, but it neither merges into nor replaces a folder that has
    // something in it; that gives -ENOTEMPTY.
    void moveAndCopy_data()
    {
        QTest::addColumn<QString>(
            "operation");  // item-move, item-copy, sh-move, sh-move-into, sh-copy
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("result");
        QTest::newRow("move a file") << "item-move" << false << false << false << 0;
        QTest::newRow("move a folder") << "item-move" << false << false << true << 0;
        QTest::newRow("move onto a file, asking")
            << "item-move" << false << true << false << -EEXIST;
        QTest::newRow("move onto a file, silent") << "item-move" << true << true << false << 0;
        QTest::newRow("move a folder onto a full folder")
            << "item-move" << true << true << true << -ENOTEMPTY;
        QTest::newRow("copy a file") << "item-copy" << false << false << false << 0;
        QTest::newRow("copy a folder") << "item-copy" << false << false << true << 0;
        QTest::newRow("copy onto a file, asking")
            << "item-copy" << false << true << false << -EEXIST;
        QTest::newRow("shell move a file") << "sh-move" << false << false << false << 0;
        QTest::newRow("shell move a folder") << "sh-move" << true << false << true << 0;
        QTest::newRow("shell move into a folder") << "sh-move-into" << false << false << false << 0;
        QTest::newRow("shell copy a folder") << "sh-copy" << false << false << true << 0;
    }

    void moveAndCopy()
    {
        QFETCH(QString, operation);
        QFETCH(bool, silent);
        QFETCH(bool, targetExists);
        QFETCH(bool, folder);
        QFETCH(int, result);
        const QString base = freshFolder(QStringLiteral("move"));
        const QString source = base + QStringLiteral("/source");
        if (folder)
            makeSourceTree(source);
        else
            QVERIFY(writeFile(source, "source data"));
        // Has to be taken before the operation, since after a move there is no source left to
        // compare with.
        const QStringList sourceListing = folder ? treeListing(source) : QStringList();
        QString target = base + QStringLiteral("/target");
        if (targetExists) {
            if (folder)
                QVERIFY(writeFile(target + QStringLiteral("/old.txt"), "old"));
            else
                QVERIFY(writeFile(target, "old"));
        }
        const bool copy = operation.endsWith(QLatin1String("copy"));

        int code = 0;
        if (operation == QLatin1String("item-move"))
            code = FileOperationMove(nullptr, source, target, silent);
        else if (operation == QLatin1String("item-copy"))
            code = FileOperationItem(nullptr, source, target, silent ? 0x102694 : 0x2080, 2);
        else if (operation == QLatin1String("sh-move"))
            code = ShFileMove(
                nullptr, source, base + QStringLiteral("/new/folders/target"), silent, QString());
        else if (operation == QLatin1String("sh-move-into")) {
            // The target folder must exist beforehand, because that is what makes the call place
            // the source inside it. The plain "sh-move" row instead names a target whose parent
            // folders do not exist yet and have to be made.
            QDir().mkpath(target);
            code = ShFileOperationEx(nullptr, source, target, 0, FO_MOVE, QStringLiteral("Moving"));
        } else if (operation == QLatin1String("sh-copy"))
            code =
                ShFileOperationEx(nullptr, source, target, FOF_NOCONFIRMATION, FO_COPY, QString());
        QCOMPARE(code, result);

        // From here on target is the place where the item should have arrived: below new/folders
        // for the one, and target/source for the other.
        if (operation == QLatin1String("sh-move"))
            target = base + QStringLiteral("/new/folders/target");
        else if (operation == QLatin1String("sh-move-into"))
            target += QStringLiteral("/source");

        if (result != 0) {
            // Nothing changed.
            if (folder)
                QCOMPARE(treeListing(source), sourceListing);
            else
                QCOMPARE(readFile(source), QByteArray("source data"));
            // The failing rows all start with an existing target, so there is old content to find
            // here. A new failing row without one would need another check.
            QCOMPARE(
                readFile(folder ? target + QStringLiteral("/old.txt") : target), QByteArray("old"));
            return;
        }
        QCOMPARE(QFileInfo::exists(source), copy);
        if (folder)
            QCOMPARE(treeListing(target), sourceListing);
        else
            QCOMPARE(readFile(target), QByteArray("source data"));
        // Looks beside the target for entries named .copying-*, which must not stay behind once
        // the operation has succeeded.
        const QStringList leftovers =
            QDir(QFileInfo(target).path())
                .entryList({QStringLiteral(".copying-*")}, QDir::AllEntries | QDir::Hidden);
        QCOMPARE(leftovers, QStringList());
    }

    // A folder copied into its own subtree would meet its own copy while being read. Both calls
    // have to refuse with -EINVAL before they create anything, and the silent flag of the move
    // does not change that.
    void copyIntoItselfRefused()
    {
        const QString base = freshFolder(QStringLiteral("itself"));
        makeSourceTree(base + QStringLiteral("/tree"));
        QCOMPARE(
            ShFileOperationEx(nullptr, base + QStringLiteral("/tree"),
                base + QStringLiteral("/tree/sub/copy"), FOF_NOCONFIRMATION, FO_COPY, QString()),
            -EINVAL);
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/tree/sub/copy")));
        QCOMPARE(FileOperationMove(nullptr, base + QStringLiteral("/tree"),
                     base + QStringLiteral("/tree/sub/moved"), true),
            -EINVAL);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/tree/a.txt")));
    }

    // The 300 * 1024 = 307200 bytes do not fit on the small tmpfs, so the copying part of the move
    // runs out of space midway. The rows of 5000 and 3000 bytes fit.
    void moveAcrossFileSystems_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("sourceBytes");  // of the largest file
        QTest::addColumn<int>("result");
        QTest::newRow("file") << false << 5000 << 0;
        QTest::newRow("folder with a link") << true << 3000 << 0;
        QTest::newRow("file larger than the target") << false << 300 * 1024 << -ENOSPC;
        QTest::newRow("folder larger than the target") << true << 300 * 1024 << -ENOSPC;
    }

    void moveAcrossFileSystems()
    {
        QFETCH(bool, folder);
        QFETCH(int, sourceBytes);
        QFETCH(int, result);
        const QString base = freshFolder(QStringLiteral("xdev"));
        sorvane::test::TinyTmpfs other(base + QStringLiteral("/other"), 128);
        if (!other.isMounted())
            QSKIP(qPrintable(other.reason()));
        const QString source = base + QStringLiteral("/source");
        const QByteArray data(sourceBytes, 'x');
        if (folder) {
            makeSourceTree(source);
            QVERIFY(writeFile(source + QStringLiteral("/sub/big"), data));
        } else {
            QVERIFY(writeFile(source, data));
        }
        // A fixed time long past, so a target that merely got the current time is told apart from
        // one that kept the source's.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1500000000);
        {
            // The time is set after the data is written, since a later write would change it
            // again. The block closes the file before the move begins.
            QFile file(folder ? source + QStringLiteral("/sub/big") : source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QStringList sourceListing = folder ? treeListing(source) : QStringList();
        const QString target = other.path() + QStringLiteral("/moved");

        QCOMPARE(FileOperationMove(nullptr, source, target, true), result);
        if (result != 0) {
            // The source is whole and the target holds nothing that looks complete.
            if (folder)
                QCOMPARE(treeListing(source), sourceListing);
            else
                QCOMPARE(readFile(source), data);
            // The whole target file system must be empty, so a half-written copy has to be removed
            // under whatever name it was built, hidden ones included.
            QCOMPARE(treeListing(other.path()), QStringList());
            return;
        }
        QVERIFY(!QFileInfo::exists(source));
        const QString big = folder ? target + QStringLiteral("/sub/big") : target;
        QCOMPARE(readFile(big), data);
        // The new file is a copy, as a rename cannot cross file systems, so its time is right only
        // if the move carried it over explicitly.
        QCOMPARE(QFileInfo(big).lastModified(), stamp);
        if (folder) {
            QCOMPARE(treeListing(target), sourceListing);
            QVERIFY(QFileInfo(target + QStringLiteral("/link-to-a")).isSymLink());
        }
    }

    // FileOperationCopy and ShFileCopy must agree on each row: quiet replaces an existing file,
    // and without quiet the call fails with -EEXIST and the old contents stay.
    void copyTwins_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<int>("result");
        QTest::newRow("new target") << false << false << 0;
        QTest::newRow("quiet replaces") << true << true << 0;
        QTest::newRow("asking cannot replace") << false << true << -EEXIST;
    }
    void copyTwins()
    {
        QFETCH(bool, quiet);
        QFETCH(bool, targetExists);
        QFETCH(int, result);
        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/source.txt");
        QVERIFY(writeFile(source, "new"));
        // Each function gets a target of its own, target0.txt and target1.txt, so the file written
        // in the first pass cannot turn "new target" into an existing one for the second.
        for (int twin = 0; twin < 2; ++twin) {
            const QString target = dir.path() + QStringLiteral("/target%1.txt").arg(twin);
            if (targetExists)
                QVERIFY(writeFile(target, "old"));
            const int code = twin == 0 ? FileOperationCopy(nullptr, source, target, quiet)
                                       : ShFileCopy(nullptr, source, target, quiet, QString());
            QCOMPARE(code, result);
            QCOMPARE(readFile(target), QByteArray(result == 0 ? "new" : "old"));
            QCOMPARE(readFile(source), QByteArray("new"));  // a copy keeps its source
        }
    }
};

SORVANE_TEST_MAIN(TestWinShell)
#include "tst_WinShell.moc"
