/*
 * Drives the folder browser and the rules beneath it with Qt Test: table-driven slots check plain
 * functions first, deletion then runs on real trees, and at the end shown dialogs and lists are
 * steered by keys and clicks. A slot ending in _data fills the rows for the slot of the same name,
 * which runs once per row. Folders on disk come from a counter, so slots and rows do not meet in
 * the same place. A modal box blocks its caller, so its answer is registered before the call that
 * opens it. The browser opened through ShowShellDirDialog is one shared form, which the slots
 * using it free at their end.
 */
#include "common/IniFileUtils.h"
#include "common/WinShell.h"
#include "dialogs/InputString.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "platform/Mounts.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using sorvane::test::Control;

// Qt Test keeps table cells as QVariant and QFETCH reads them back by type, so the types used as
// columns are made known to the meta-type system. The macro belongs outside a namespace, hence its
// place above the unnamed one.
Q_DECLARE_METATYPE(TShellRoot)
Q_DECLARE_METATYPE(TRootButton)
Q_DECLARE_METATYPE(TShellDirKey)

namespace {

// Raised before use, so the first folder of a process gets number 1.
int gFolderCount = 0;

// A fresh folder below the test root.
QString FreshFolder(const QString& Name)
{
    // With the name "df", the first call gives root/t1-df. The number keeps calls with the same
    // name apart: deleteRefusal asks for "links" in each of its rows, and QFile::link would fail
    // on the link left by the row before.
    const QString path =
        sorvane::test::testRoots().root() + QStringLiteral("/t%1-").arg(++gFolderCount) + Name;
    QDir().mkpath(path);
    return path;
}

// Returns false if the file cannot be opened or takes fewer bytes than given. An existing file is
// truncated first. The file is closed when the function returns, so the data can be read from disk
// by the next statement.
bool WriteFile(const QString& Path, const QByteArray& Data)
{
    // Makes the parent folders too, so a test can lay out a whole tree by writing its files, such
    // as "/x/y/f.txt" below a base folder.
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}

// Table cells hold a list of paths as one string with '|' between them; this turns "/a|/b" into
// two entries.
QStringList Paths(const QString& Text)
{
    // Splitting an empty string gives a list with one empty entry, which would not equal an empty
    // list, so that case is taken out first.
    return Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('|'));
}

// Builds sort keys without touching the disk. Size and Modified are plain numbers here; the
// comparisons depend on their order alone.
TShellItemKeys Item(bool Folder, const QString& Name, qint64 Size = 0,
    const QString& Type = QString(), qint64 Modified = 0)
{
    TShellItemKeys keys;
    keys.Folder = Folder;
    keys.Name = Name;
    keys.Size = Size;
    keys.Type = Type;
    keys.Modified = Modified;
    return keys;
}

// A shown browser on Dir.
void ShowBrowser(TShellDirDialog& Dialog, const QString& Dir, const QString& Home = QString(),
    bool FileView = false)
{
    // Prepare comes before show, so that root and selection stand when the window appears. It may
    // run again on the same dialog once that was closed, as homeMissingIsRemovedFromHistory does.
    Dialog.Prepare(QStringLiteral("Pick"), false, FileView, true, Home, Dir);
    Dialog.show();
    // Clicks, keys and visibility checks need a window that is really on screen, so the helper
    // waits for it before a test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. In a row, the values after <<
// must match the columns in order and exact type, or the run is aborted.
class TestShellDirDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- History ----

    void history_data()
    {
        // "before" and "after" are lists in the notation of Paths, while "added" is a single path.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("after");
        QTest::newRow("first") << ""
                               << "/a"
                               << "/a";
        QTest::newRow("new goes on top") << "/a|/b"
                                         << "/c"
                                         << "/c|/a|/b";
        QTest::newRow("again moves up") << "/a|/b|/c"
                                        << "/c"
                                        << "/c|/a|/b";
        // "/b/" and "/b" count as the same folder. The old entry goes and the form given last
        // stays, so the list does not carry one folder twice.
        QTest::newRow("new spelling wins") << "/a|/b/|/c"
                                           << "/b"
                                           << "/b|/a|/c";
        QTest::newRow("case is another folder") << "/a|/b"
                                                << "/B"
                                                << "/B|/a|/b";
        // An empty path must not become an entry, because it would show up as a blank line at the
        // top of the history.
        QTest::newRow("empty changes nothing") << "/a|/b"
                                               << ""
                                               << "/a|/b";
    }
    // AddToHistory changes the list in place, so the same variable is input and result.
    void history()
    {
        QFETCH(QString, before);
        QFETCH(QString, added);
        QFETCH(QString, after);
        QStringList list = Paths(before);
        AddToHistory(list, added);
        QCOMPARE(list, Paths(after));
    }

    // The history holds at most 15 entries. New ones go to the front, so after /d0 to /d14 the
    // oldest, /d0, is last and is the one pushed out by /d15.
    void historyDropsTheOldest()
    {
        QStringList list;
        for (int i = 0; i < 15; ++i)
            AddToHistory(list, QStringLiteral("/d%1").arg(i));
        QCOMPARE(list.size(), 15);
        AddToHistory(list, QStringLiteral("/d15"));
        QCOMPARE(list.size(), 15);
        QCOMPARE(list.first(), QStringLiteral("/d15"));
        QVERIFY(!list.contains(QStringLiteral("/d0")));
        // /d3 is already in the full list, so adding it is a move: the size stays 15 and no other
        // entry falls out.
        AddToHistory(list, QStringLiteral("/d3"));
        QCOMPARE(list.size(), 15);
        QCOMPARE(list.first(), QStringLiteral("/d3"));
        RemoveFromHistory(list, QStringLiteral("/d3"));
        QCOMPARE(list.size(), 14);
    }

    // ---- The INI section ----

    void iniRead_data()
    {
        // The expected values include what iniRead presets before reading: the list holds "/keep",
        // Left is 7 and Top is 99. A column of 7 for "left" thus means the key was missing and the
        // old value stayed.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("history");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("fileview");
        QTest::addColumn<bool>("centred");
        QTest::newRow("all keys")
            << "[Directories]\nHistory0=/a\nHistory1=/b\nTop=120\nLeft=80\nHeight=500\n"
               "DirWidth=300\nFileWidth=400\nFileview=1\n"
            << "/a|/b" << 120 << 80 << true << false;
        // An empty History3 is a gap and not the end of the list, so History4 is still read. The
        // result closes the gap and has four entries.
        QTest::newRow("empty key skipped")
            << "[Directories]\nHistory0=/a\nHistory1=/b\nHistory2=/c\nHistory3=\nHistory4=/e\n"
               "Top=10\n"
            << "/a|/b|/c|/e" << 10 << 7 << false << false;
        // Top=0 is the mark for a centred window. Left is still read as 300, but it does not
        // prevent the centring.
        QTest::newRow("top 0 centres") << "[Directories]\nHistory0=/a\nTop=0\nLeft=300\n"
                                       << "/a" << 0 << 300 << false << true;
        // Without the section the list and Left keep what they had, but Top goes from the preset
        // 99 to 0, so the window is centred.
        QTest::newRow("no section") << "[Other]\nTop=5\n"
                                    << "/keep" << 0 << 7 << false << true;
        // The keys run from History0 to History14. The missing ones before 14 are skipped, and
        // History15 lies beyond the limit of 15 entries.
        QTest::newRow("only 15 keys read") << "[Directories]\nHistory14=/o\nHistory15=/p\nTop=1\n"
                                           << "/o" << 1 << 7 << false << false;
    }
    void iniRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, history);
        QFETCH(int, top);
        QFETCH(int, left);
        QFETCH(bool, fileview);
        QFETCH(bool, centred);
        TMemIniFile ini;
        ini.SetText(text);
        // "/keep" tells replacing from appending: once the section exists, the entry must be gone,
        // and it survives just in the row without a section.
        QStringList list {QStringLiteral("/keep")};
        TShellDirLayout layout;
        layout.Left = 7;
        layout.Top = 99;
        ReadShellDirSection(ini, QStringLiteral("Directories"), list, layout);
        QCOMPARE(list, Paths(history));
        QCOMPARE(layout.Top, top);
        QCOMPARE(layout.Left, left);
        QCOMPARE(layout.Fileview, fileview);
        QCOMPARE(CentresOnScreen(layout), centred);
    }

    // The section is erased before it is written. Otherwise History9 would outlive a shorter list
    // and come back as a history entry at the next read. Other sections must come through
    // untouched.
    void iniWriteErasesTheSection()
    {
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[Directories]\nHistory0=/old\nHistory9=/stale\nExtra=x\n"
                                   "[Other]\nKeep=1\n"));
        // The numbers differ from each other so that mixed-up fields show: 333 has to come back as
        // Height and 300 as FileWidth.
        TShellDirLayout layout {11, 22, 333, 200, 300, true};
        WriteShellDirSection(ini, QStringLiteral("Directories"),
            {QStringLiteral("/n1"), QStringLiteral("/n2")}, layout);
        // Compares the complete list of key names, so a leftover such as Extra or History9 fails
        // the test, and so does a change in the order of writing.
        QCOMPARE(ini.ReadSection(QStringLiteral("Directories")),
            (QStringList {"History0", "History1", "Top", "Left", "Height", "DirWidth", "FileWidth",
                "Fileview"}));
        QCOMPARE(ini.ReadString(QStringLiteral("Directories"), QStringLiteral("History1"), {}),
            QStringLiteral("/n2"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Directories"), QStringLiteral("Height"), 0), 333);
        QCOMPARE(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Keep"), {}),
            QStringLiteral("1"));
        // Reads the written section into fresh variables, which shows that writer and reader agree
        // on the key names.
        QStringList back;
        TShellDirLayout read;
        ReadShellDirSection(ini, QStringLiteral("Directories"), back, read);
        QCOMPARE(back, (QStringList {"/n1", "/n2"}));
        QCOMPARE(read.FileWidth, 300);
        QVERIFY(read.Fileview);
    }

    // On Wayland a client cannot place its own top-level windows, so stored positions are of no
    // use there. Both plugin names, "wayland" and "wayland-egl", have to be recognised.
    void windowPositions_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("restored");
        QTest::newRow("X11") << "xcb" << true;
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("Wayland") << "wayland" << false;
        QTest::newRow("Wayland EGL") << "wayland-egl" << false;
    }
    void windowPositions()
    {
        QFETCH(QString, platform);
        QFETCH(bool, restored);
        QCOMPARE(RestoresWindowPositions(platform), restored);
    }

    // ---- Roots and decisions ----

    void mounts()
    {
        // The text has the format of /proc/self/mountinfo: the fifth field is the mount point, and
        // the file system type follows the lone dash. The kernel writes a space in a path as the
        // octal escape \040, so "USB\040Stick" must come out as "USB Stick".
        const QByteArray text =
            "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "23 22 0:5 / /proc rw - proc proc rw\n"
            "24 22 0:6 / /run rw - tmpfs tmpfs rw\n"
            "25 22 8:17 / /media/u/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
            "26 22 0:40 / /mnt/share rw - cifs //srv/share rw\n"
            "27 22 0:41 / /mnt/nfs rw - nfs4 srv:/export rw\n"
            "28 22 0:42 / /home/u/remote rw - fuse.sshfs u@srv: rw\n"
            "29 24 0:43 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
            "30 24 8:33 / /run/media/u/CARD rw - exfat /dev/sdc1 rw\n"
            "31 22 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
            "32 22 8:2 / /boot rw - ext4 /dev/sda2 rw\n";
        const QList<platform::MountInfo> list = platform::parseMountInfo(text);
        // The computer's folders keep the order of the table. System mounts drop out: /proc, the
        // tmpfs on /run, the GVfs mount and the squashfs image. Network mounts stay in, so
        // /mnt/share appears here and among the network folders.
        QCOMPARE(ComputerFolders(list),
            (QStringList {"/", "/media/u/USB Stick", "/mnt/share", "/mnt/nfs", "/home/u/remote",
                "/run/media/u/CARD", "/boot"}));
        // The GVfs folder counts once, from the mount table or as the folder given.
        QCOMPARE(NetworkFolders(list, QString()),
            (QStringList {"/mnt/share", "/mnt/nfs", "/home/u/remote", "/run/user/1000/gvfs"}));
        // A path belongs to the network if the mount it lies in does; here /mnt/share/x/y is below
        // the cifs mount on /mnt/share.
        QVERIFY(IsOnNetwork(list, QStringLiteral("/mnt/share/x/y")));
        // /mnt/other shares its parent with two network mounts, but the mount it lies in is the
        // ext4 root.
        QVERIFY(!IsOnNetwork(list, QStringLiteral("/mnt/other")));
        QVERIFY(IsNetworkFsType(QStringLiteral("smb3")));
        QVERIFY(!IsNetworkFsType(QStringLiteral("ext4")));
    }

    // Rows for the choice of root, pressed button and selection from a requested folder, a default
    // and the fallbacks. "existing" and "network" list the paths for which the two callbacks
    // answer yes.
    void changeDir_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("defaultDir");
        QTest::addColumn<QString>("existing");  // folders that exist, '|'-separated
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("documents");
        QTest::addColumn<TShellRoot>("root");
        QTest::addColumn<TRootButton>("button");
        QTest::addColumn<QString>("selection");
        // An invented path is enough, because the decision asks its callbacks and does not look at
        // the disk.
        const QString docs = QStringLiteral("/home/u/Documents");
        // With neither a folder nor a default there is nothing to look up, so the browser opens on
        // the Desktop root. The documents folder is not used as a selection here.
        QTest::newRow("nothing: Desktop, no selection")
            << ""
            << ""
            << ""
            << "" << docs << TShellRoot::Desktop << TRootButton::Desktop << "";
        QTest::newRow("existing folder")
            << "/data"
            << ""
            << "/data"
            << "" << docs << TShellRoot::MyComputer << TRootButton::Computer << "/data";
        QTest::newRow("default when empty")
            << ""
            << "/data"
            << "/data"
            << "" << docs << TShellRoot::MyComputer << TRootButton::Computer << "/data";
        // The default counts when no folder is given. With both present and existing, "/x" wins
        // over "/data".
        QTest::newRow("given wins over default")
            << "/x"
            << "/data"
            << "/x|/data"
            << "" << docs << TShellRoot::MyComputer << TRootButton::Computer << "/x";
        // The documents folder is taken although "existing" does not list it, so this fallback
        // depends on the path being non-empty and not on the existence callback.
        QTest::newRow("missing: documents")
            << "/gone"
            << ""
            << ""
            << "" << docs << TShellRoot::MyComputer << TRootButton::Computer << docs;
        // Last resort: with no documents folder either, the current folder passed as the last
        // argument, "/cwd", becomes the selection.
        QTest::newRow("missing, no documents: current")
            << "/gone"
            << ""
            << ""
            << ""
            << "" << TShellRoot::MyComputer << TRootButton::Computer << "/cwd";
        QTest::newRow("network share") << "/mnt/share/a"
                                       << ""
                                       << "/mnt/share/a"
                                       << "/mnt/share/a" << docs << TShellRoot::Network
                                       << TRootButton::Network << "/mnt/share/a";
        // Existence is decisive before the network question. The path counts as a share, but
        // because it is missing the result is the computer with the documents folder, not the
        // Network root.
        QTest::newRow("missing network folder: documents")
            << "/mnt/share/gone"
            << ""
            << ""
            << "/mnt/share/gone" << docs << TShellRoot::MyComputer << TRootButton::Computer << docs;
    }
    void changeDir()
    {
        QFETCH(QString, dir);
        QFETCH(QString, defaultDir);
        QFETCH(QString, existing);
        QFETCH(QString, network);
        QFETCH(QString, documents);
        QFETCH(TShellRoot, root);
        QFETCH(TRootButton, button);
        QFETCH(QString, selection);
        // The two lists take the part of disk and mount table. The callbacks match whole strings,
        // so a row has to list exactly the path it asks about.
        const QStringList exists = Paths(existing);
        const QStringList shares = Paths(network);
        const TChangeDirDecision decision = DecideChangeDir(
            dir, defaultDir, [&](const QString& p) { return exists.contains(p); },
            [&](const QString& p) { return shares.contains(p); }, documents,
            QStringLiteral("/cwd"));
        QCOMPARE(decision.Root, root);
        QCOMPARE(decision.Button, button);
        QCOMPARE(decision.Selection, selection);
    }

    // The rows give the current root, the selected path and whether that path is the top node of
    // the tree. "rootChanges" tells whether the tree must be rebuilt on another root.
    void up_data()
    {
        QTest::addColumn<TShellRoot>("root");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("selectedIsRoot");
        QTest::addColumn<bool>("rootChanges");
        QTest::addColumn<QString>("selection");
        QTest::newRow("inside the computer")
            << TShellRoot::MyComputer << "/a/b" << false << false << "/a";
        // The trailing slash must not count as a level: "/a/b/" has the parent "/a", not "/a/b".
        QTest::newRow("trailing slash")
            << TShellRoot::MyComputer << "/a/b/" << false << false << "/a";
        // A top node has no parent inside its own tree. The tree therefore switches to the
        // computer, where "/home/u" can be shown and selected.
        QTest::newRow("the root node: computer, its parent")
            << TShellRoot::Desktop << "/home/u/Desktop" << true << true << "/home/u";
        // "/" has no parent, so the selection stays "/". The decision still names the computer as
        // the new root.
        QTest::newRow("the file system's root stays")
            << TShellRoot::MyComputer << "/" << true << true << "/";
        // Leaving the documents tree does not wait for the top node: from a folder inside it, Up
        // already changes to the computer and selects the parent, here the documents folder
        // itself.
        QTest::newRow("documents: out to the computer")
            << TShellRoot::Personal << "/home/u/Documents/x" << false << true
            << "/home/u/Documents";
        QTest::newRow("nothing selected") << TShellRoot::Desktop << "" << false << true << "";
        // Below a root given by path the tree stays as it is, as long as the selected folder is
        // not the top node.
        QTest::newRow("below a given root")
            << TShellRoot::Path << "/srv/a" << false << false << "/srv";
    }
    void up()
    {
        QFETCH(TShellRoot, root);
        QFETCH(QString, selected);
        QFETCH(bool, selectedIsRoot);
        QFETCH(bool, rootChanges);
        QFETCH(QString, selection);
        const TUpDecision decision = DecideUp(root, selected, selectedIsRoot);
        // An empty NewRoot means that the present root is kept. The check also protects the
        // dereference below: a mismatch ends the slot here, so with rootChanges set there is a
        // value to read.
        QCOMPARE(decision.NewRoot.has_value(), rootChanges);
        if (rootChanges)
            QCOMPARE(*decision.NewRoot, TShellRoot::MyComputer);
        QCOMPARE(decision.Selection, selection);
    }

    // "mountRoot" tells whether the default folder is the top of a mounted volume, which decides
    // between a tree of its own and a place under the computer. RootPath is filled when the new
    // root is Path and empty otherwise.
    void home_data()
    {
        QTest::addColumn<TShellRoot>("root");
        QTest::addColumn<QString>("defaultDir");
        QTest::addColumn<bool>("mountRoot");
        QTest::addColumn<TShellRoot>("newRoot");
        QTest::addColumn<QString>("rootPath");
        QTest::newRow("a volume becomes the root")
            << TShellRoot::Desktop << "/media/usb" << true << TShellRoot::Path << "/media/usb";
        QTest::newRow("a folder under the computer")
            << TShellRoot::Desktop << "/media/usb/Data" << false << TShellRoot::MyComputer << "";
        // "/" is a mount root as well, but the computer's tree already starts there, so it does
        // not become a path root.
        QTest::newRow("the file system's root")
            << TShellRoot::Desktop << "/" << true << TShellRoot::MyComputer << "";
        // From the network view the folder becomes a root of its own even though it is not the top
        // of a mount.
        QTest::newRow("while on the network")
            << TShellRoot::Network << "/mnt/share/a" << false << TShellRoot::Path << "/mnt/share/a";
    }
    void home()
    {
        QFETCH(TShellRoot, root);
        QFETCH(QString, defaultDir);
        QFETCH(bool, mountRoot);
        QFETCH(TShellRoot, newRoot);
        QFETCH(QString, rootPath);
        const THomeDecision decision = DecideHome(root, defaultDir, mountRoot);
        QCOMPARE(decision.Root, newRoot);
        QCOMPARE(decision.RootPath, rootPath);
        // Whatever root is chosen, the default folder itself ends up selected.
        QCOMPARE(decision.Selection, defaultDir);
    }

    // An empty result means that the name is refused and no folder is to be made.
    void newFolderPath_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("one") << "/a"
                             << "new"
                             << "/a/new";
        // A slash at the end of the current folder is not doubled, and the name may hold several
        // levels: "/a/" with "x/y" gives "/a/x/y".
        QTest::newRow("two levels") << "/a/"
                                    << "x/y"
                                    << "/a/x/y";
        QTest::newRow("root") << "/"
                              << "x"
                              << "/x";
        QTest::newRow("empty") << "/a"
                               << ""
                               << "";
        QTest::newRow("blank") << "/a"
                               << "  "
                               << "";
        // "../c" below "/a/b" resolves to "/a/c", which lies outside the current folder, so it is
        // refused.
        QTest::newRow("up and out") << "/a/b"
                                    << "../c"
                                    << "";
        // The name is judged after resolving, not by the mere presence of "..": this path leaves
        // "/a/b" and comes back into it, and so is accepted.
        QTest::newRow("up and back in") << "/a/b"
                                        << "../b/c"
                                        << "/a/b/c";
        // A dot resolves to the current folder itself, so there would be nothing to create.
        QTest::newRow("dot") << "/a"
                             << "."
                             << "";
        // A name that starts with a slash is still taken relative to the current folder and cannot
        // lead to the file system's root.
        QTest::newRow("leading slash stays inside") << "/a"
                                                    << "/x"
                                                    << "/a/x";
    }
    void newFolderPath()
    {
        QFETCH(QString, current);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(NewFolderPath(current, name), path);
    }

    // ---- Free space ----

    void volumeHintAgainstDf()
    {
        // Checks the free space text against the df tool as an independent source.
        sorvane::test::TinyTmpfs tmpfs(
            FreshFolder(QStringLiteral("df")) + QStringLiteral("/mnt"), 2048);
        // A tmpfs of our own holds still; without root the test root's file system is
        // asked, and a change between the two looks is retried.
        const QString folder =
            tmpfs.isMounted() ? tmpfs.path() : FreshFolder(QStringLiteral("df2"));
        // Some used space makes free and total differ, so that swapping the two numbers would be
        // noticed.
        if (tmpfs.isMounted())
            QVERIFY(WriteFile(folder + QStringLiteral("/some"), QByteArray(100000, 'x')));
        QString ours;
        QString theirs;
        // Ends at the first attempt where both texts agree, after five attempts at the latest. The
        // first test of the condition passes because ours is still empty.
        for (int attempt = 0; attempt < 5 && (ours.isEmpty() || ours != theirs); ++attempt) {
            // -B1 makes df print bytes. The columns are asked for as avail, then size, which is
            // the order of free and total that VolumeHintText takes.
            const sorvane::test::ToolResult df = sorvane::test::runTool(QStringLiteral("df"),
                {QStringLiteral("-B1"), QStringLiteral("--output=avail,size"), folder});
            QVERIFY2(df.ok(), qPrintable(df.describe()));
            const QStringList lines =
                QString::fromLocal8Bit(df.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // One heading line and one line for the folder's file system; anything else would make
            // the parsing below read the wrong text.
            QCOMPARE(lines.size(), 2);
            // df pads its columns with several spaces. simplified reduces them to one, so the
            // split gives exactly the two numbers.
            const QStringList numbers = lines.at(1).simplified().split(QLatin1Char(' '));
            QCOMPARE(numbers.size(), 2);
            // Both texts pass through the same formatting, so a difference comes from the numbers
            // and not from rounding or units.
            theirs = VolumeHintText(true, numbers.at(0).toLongLong(), numbers.at(1).toLongLong());
            ours = GetVolumeHint(folder);
        }
        QCOMPARE(ours, theirs);
        QVERIFY(ours.contains(QStringLiteral(" free of ")));
        QCOMPARE(GetVolumeHint(folder + QStringLiteral("/missing")), QString());
        // The first argument tells whether the numbers are valid; with false the text is empty
        // whatever they are.
        QCOMPARE(VolumeHintText(false, 1, 2), QString());
        // The units are steps of 1024: 1536 / 1024 is 1.50 and 2048 / 1024 is 2.00.
        QCOMPARE(VolumeHintText(true, 1536, 2048), QStringLiteral("1.50 KiB free of 2.00 KiB"));
    }

    // ---- The list's rules ----

    void compare_data()
    {
        // Column 0 is the name, 1 the size, 2 the type and 3 the time of change. Letter case does
        // not separate names at first: a.txt comes before B.doc.
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("order");
        // Folders F1 (small name), F2; files a.txt 300 B, B.doc 100 B, c.txt 200 B.
        QTest::newRow("name") << 0 << false << "F1|f2|a.txt|B.doc|c.txt";
        // Reversing turns the complete order round, including the rule that puts folders first, so
        // files lead and folders follow.
        QTest::newRow("name reversed: files first") << 0 << true << "c.txt|B.doc|a.txt|f2|F1";
        QTest::newRow("size") << 1 << false << "F1|f2|B.doc|c.txt|a.txt";
        // Both folders have size 0, so their names decide. That tie-break is reversed too, which
        // is why f2 comes before F1.
        QTest::newRow("size reversed") << 1 << true << "a.txt|c.txt|B.doc|f2|F1";
        QTest::newRow("type, name decides ties") << 2 << false << "F1|f2|B.doc|a.txt|c.txt";
        // The folders are ordered among themselves by their times, 1 for f2 and 5 for F1; the
        // files follow with 10, 20 and 30.
        QTest::newRow("modified") << 3 << false << "f2|F1|c.txt|a.txt|B.doc";
        QTest::newRow("modified reversed") << 3 << true << "B.doc|a.txt|c.txt|F1|f2";
    }
    void compare()
    {
        QFETCH(int, col);
        QFETCH(bool, reverse);
        QFETCH(QString, order);
        // The starting order equals none of the expected ones, so a comparison that does nothing
        // cannot pass a row.
        QList<TShellItemKeys> items {Item(false, "c.txt", 200, "txt File", 10),
            Item(true, "f2", 0, "Folder", 1), Item(false, "a.txt", 300, "txt File", 20),
            Item(false, "B.doc", 100, "doc File", 30), Item(true, "F1", 0, "Folder", 5)};
        // A stable sort leaves equal items in their starting order. c.txt stands before a.txt
        // there, so in the type row a missing tie-break by name would show as a wrong result.
        std::stable_sort(items.begin(), items.end(),
            [&](const auto& a, const auto& b) { return ShellItemLess(a, b, col, reverse); });
        QStringList names;
        for (const TShellItemKeys& item : items)
            names << item.Name;
        QCOMPARE(names.join(QLatin1Char('|')), order);
    }

    // The standard sort functions require that no item is less than itself. A reversed order built
    // by simply negating the result would break this for equal items, so both directions are
    // checked.
    void compareIsAStrictOrder()
    {
        const TShellItemKeys a = Item(false, "x", 5);
        QVERIFY(!ShellItemLess(a, a, 1, false));
        QVERIFY(!ShellItemLess(a, a, 1, true));
        // Names that differ in case alone must still have a fixed order, and swapping the
        // arguments must flip the sign. With a tie here the order on screen would depend on the
        // order in which entries were read.
        QCOMPARE(CompareColumn(Item(false, "a"), Item(false, "A"), 0),
            -CompareColumn(Item(false, "A"), Item(false, "a"), 0));
        QVERIFY(CompareColumn(Item(false, "a"), Item(false, "A"), 0) != 0);
    }

    // The starting state is the name column, not reversed. That is why the first click on column 0
    // already reverses, while the first click on column 1 sorts upwards.
    void headerClicks_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("reverse");
        QTest::newRow("none") << "" << 0 << false;
        QTest::newRow("name once") << "0" << 0 << true;
        QTest::newRow("name twice") << "0|0" << 0 << false;
        QTest::newRow("size") << "1" << 1 << false;
        QTest::newRow("size twice") << "1|1" << 1 << true;
        // Traced: the first click gives column 1 upwards, the second reverses it, and the click on
        // column 2 starts upwards again. The reversal does not carry over to another column.
        QTest::newRow("size twice, then type") << "1|1|2" << 2 << false;
    }
    void headerClicks()
    {
        QFETCH(QString, clicks);
        QFETCH(int, col);
        QFETCH(bool, reverse);
        TSortState state;
        // Each click works on the state left by the one before, as it does in the list.
        for (const QString& click : Paths(clicks))
            state = SortAfterHeaderClick(state, click.toInt());
        QCOMPARE(state.Col, col);
        QCOMPARE(state.Reverse, reverse);
    }

    // Widths are counted in X units, as columnWidthsInXUnits shows. The fallbacks for the four
    // columns are 32, 15, 15 and 18.
    void columns_data()
    {
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<bool>("fileSystem");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("nothing stored") << QList<int> {} << true << QList<int> {32, 15, 15, 18};
        QTest::newRow("stored wins")
            << QList<int> {40, 10, 12, 20} << true << QList<int> {40, 10, 12, 20};
        // The fallback works for each column by itself: the 0 becomes 32, the 10 stays, and the
        // two columns without a stored value take 15 and 18.
        QTest::newRow("zero takes the fallback")
            << QList<int> {0, 10} << true << QList<int> {32, 10, 15, 18};
        QTest::newRow("negative takes the fallback")
            << QList<int> {-3, 12, 15, 17} << true << QList<int> {32, 12, 15, 17};
        // Without a file-system folder there is just the name column, so one width comes back
        // instead of four.
        QTest::newRow("no file-system folder") << QList<int> {} << false << QList<int> {32};
    }
    void columns()
    {
        QFETCH(QList<int>, stored);
        QFETCH(bool, fileSystem);
        QFETCH(QList<int>, widths);
        QCOMPARE(ListColumnWidths(stored, fileSystem), widths);
    }

    void browserColumns()
    {
        // Size, type and time take 12, 15 and 17, and the name gets 52, which makes 96 of the 100
        // units.
        QCOMPARE(BrowserColumnWidths(100), (QList<int> {52, 12, 15, 17}));
        // At 40 units the last three columns need 44 and already exceed the width. The name column
        // still ends up at 32, the fallback, rather than at nothing or below.
        QCOMPARE(ListColumnWidths(BrowserColumnWidths(40), true), (QList<int> {32, 12, 15, 17}));
    }

    // ---- Keys ----

    void keys_data()
    {
        // Key and modifiers are stored as int, and keys turns the second back into
        // Qt::KeyboardModifiers before it asks for the command.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<TShellDirKey>("command");
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("F5") << int(Qt::Key_F5) << 0 << TShellDirKey::Refresh;
        // Modifiers have to match exactly: the function keys count without one, so Ctrl+F5 is not
        // a refresh.
        QTest::newRow("Ctrl+F5") << int(Qt::Key_F5) << ctrl << TShellDirKey::None;
        QTest::newRow("F11") << int(Qt::Key_F11) << 0 << TShellDirKey::Hint;
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << TShellDirKey::Computer;
        QTest::newRow("Ctrl+D") << int(Qt::Key_D) << ctrl << TShellDirKey::MyFiles;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << ctrl << TShellDirKey::Home;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << TShellDirKey::New;
        QTest::newRow("Ctrl+T") << int(Qt::Key_T) << ctrl << TShellDirKey::Desktop;
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << ctrl << TShellDirKey::Up;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << TShellDirKey::Network;
        QTest::newRow("C alone") << int(Qt::Key_C) << 0 << TShellDirKey::None;
        // The letters need Ctrl and nothing else; an added Shift makes it another key, which is
        // left to the focused control.
        QTest::newRow("Ctrl+Shift+C")
            << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier) << TShellDirKey::None;
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << TShellDirKey::None;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(TShellDirKey, command);
        QCOMPARE(ShellDirKeyCommand(key, Qt::KeyboardModifiers(modifiers)), command);
    }

    // ---- Deleting a tree ----

    void deleteRefusal_data()
    {
        // The result is an errno value, and 0 means that deleting may go ahead. "which" is a label
        // that deleteRefusal turns into a path, since the home folder is known at run time only.
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("result");
        QTest::newRow("empty") << "empty" << EINVAL;
        QTest::newRow("root") << "root" << EPERM;
        QTest::newRow("root with slashes") << "root//" << EPERM;
        QTest::newRow("home") << "home" << EPERM;
        QTest::newRow("home with a slash") << "home/" << EPERM;
        // Deleting a parent would take the home folder with it, so the folders above home are
        // refused like home itself.
        QTest::newRow("above home") << "above" << EPERM;
        // The path has to be normalised before it is compared, or "home/." would pass as a
        // different folder.
        QTest::newRow("home through a dot") << "home/." << EPERM;
        // Deleting a link removes the link and not its target, so the check must not follow it to
        // the home folder.
        QTest::newRow("a link to home: only the link") << "link" << 0;
        QTest::newRow("a folder below home") << "below" << 0;
    }
    void deleteRefusal()
    {
        QFETCH(QString, which);
        QFETCH(int, result);
        const QString home = QDir::homePath();
        // Makes sure that HOME points into the test root before anything is created there.
        QVERIFY(home.startsWith(sorvane::test::testRoots().root()));
        QDir().mkpath(home + QStringLiteral("/below"));
        const QString link = FreshFolder(QStringLiteral("links")) + QStringLiteral("/home-link");
        QVERIFY(QFile::link(home, link));
        // A label that is missing here looks up as an empty path and would give EINVAL, so a new
        // row needs an entry in this table too.
        const QHash<QString, QString> paths {{"empty", ""}, {"root", "/"}, {"root//", "//"},
            {"home", home}, {"home/", home + "/"}, {"above", QFileInfo(home).absolutePath()},
            {"home/.", home + "/."}, {"link", link}, {"below", home + "/below"}};
        QCOMPARE(DeleteTreeRefusal(paths.value(which)), result);
    }

    // Deletes a real tree that holds the awkward cases: a link leading out, a folder without
    // permissions and, where mounting is allowed, another file system. What lies outside the tree
    // must survive.
    void deleteDefinitely()
    {
        const QString base = FreshFolder(QStringLiteral("del"));
        const QString outside = base + QStringLiteral("/outside");
        const QString tree = base + QStringLiteral("/tree");
        QVERIFY(WriteFile(outside + QStringLiteral("/precious.txt"), "precious"));
        QVERIFY(WriteFile(tree + QStringLiteral("/a.txt"), "a"));
        QVERIFY(WriteFile(tree + QStringLiteral("/sub/b.txt"), "b"));
        QVERIFY(WriteFile(tree + QStringLiteral("/closed/c.txt"), "c"));
        // The link has to be removed as a link. Following it would delete precious.txt, which lies
        // outside the tree.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/to-outside")));
        // With no permissions left the folder can be neither listed nor changed by an ordinary
        // user, so the deletion has to open it first. This comes after c.txt was written, because
        // the file could not be created afterwards.
        QVERIFY(QFile::setPermissions(tree + QStringLiteral("/closed"), QFile::Permissions()));
        sorvane::test::TinyTmpfs mount(tree + QStringLiteral("/mnt"), 64);
        // Mounting needs rights that the run may lack. The expectations below therefore come in
        // two sets, one for each case.
        const bool mounted = mount.isMounted();
        if (mounted)
            QVERIFY(WriteFile(mount.path() + QStringLiteral("/other.txt"), "other"));
        else
            qWarning(
                "no mount inside the tree (%s): the rest is checked", qPrintable(mount.reason()));

        // The mount point itself is refused whole.
        int errors = 0;
        int files = 0;
        int dirs = 0;
        if (mounted) {
            // Called on the mount point itself, the deletion gives EBUSY, counts one error and
            // leaves the contents alone.
            QCOMPARE(DeleteDirTree(mount.path(), QString(), true, errors, files, dirs), EBUSY);
            QCOMPARE(errors, 1);
            QVERIFY(QFile::exists(mount.path() + QStringLiteral("/other.txt")));
        }

        // The counters are set anew by the call and not added to: errors is 1 from the call above
        // and must be 1 again afterwards, not 2.
        const int result = DeleteDirTree(tree, QString(), true, errors, files, dirs);
        QCOMPARE(QFile::exists(outside + QStringLiteral("/precious.txt")), true);
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/sub")));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/closed")));
        if (mounted) {
            // Not entered: its file stays, and so do the tree's root and the mount point.
            QCOMPARE(result, EBUSY);
            // The one error is the mount point. The tree's own folder cannot go while the mount
            // point is in it, so two folders are counted instead of four.
            QCOMPARE(errors, 1);
            QVERIFY(QFile::exists(mount.path() + QStringLiteral("/other.txt")));
            QVERIFY(QFileInfo(tree).isDir());
            QCOMPARE(files, 4);  // a, b, c and the link
            QCOMPARE(dirs, 2);  // sub and closed
        } else {
            QCOMPARE(result, 0);
            QCOMPARE(errors, 0);
            QCOMPARE(files, 4);
            QCOMPARE(dirs, 4);  // sub, closed, the unmounted mnt and the tree
            QVERIFY(!QFileInfo::exists(tree));
        }
    }

    // The second argument names a part below the first, and the flag after it tells whether the
    // starting folder itself goes when no such part is given.
    void deleteSubPath()
    {
        const QString base = FreshFolder(QStringLiteral("sub"));
        QVERIFY(WriteFile(base + QStringLiteral("/x/y/f.txt"), "f"));
        int errors = 0;
        int files = 0;
        int dirs = 0;
        // Without the root: only the contents go.
        QCOMPARE(
            DeleteDirTree(base + QStringLiteral("/x"), QString(), false, errors, files, dirs), 0);
        QVERIFY(QFileInfo(base + QStringLiteral("/x")).isDir());
        // One folder, y, is counted; x was the starting folder and stays.
        QCOMPARE(dirs, 1);
        // The first call removed y with its file, so both are made again for the second case.
        QVERIFY(WriteFile(base + QStringLiteral("/x/y/f.txt"), "f"));
        // A sub-path always goes itself.
        QCOMPARE(DeleteDirTree(base, QStringLiteral("x/y"), false, errors, files, dirs), 0);
        // One file and one folder, f.txt and y. The counts belong to this call alone, and the
        // parent x stays.
        QCOMPARE(files, 1);
        QCOMPARE(dirs, 1);
        QVERIFY(QFileInfo(base + QStringLiteral("/x")).isDir());
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/x/y")));
        // Missing: nothing to do.
        QCOMPARE(DeleteDirTree(base, QStringLiteral("none"), true, errors, files, dirs), 0);
        // A missing path is a success, and the counts of the call before must not remain.
        QCOMPARE(errors + files + dirs, 0);
    }

    // One file that cannot go: the rest goes, that folder and its parents stay.
    void deleteWithALockedFile()
    {
        const QString base = FreshFolder(QStringLiteral("locked"));
        const QString tree = base + QStringLiteral("/tree");
        QVERIFY(WriteFile(tree + QStringLiteral("/a.txt"), "a"));
        QVERIFY(WriteFile(tree + QStringLiteral("/deep/locked/keep.txt"), "keep"));
        QVERIFY(WriteFile(tree + QStringLiteral("/deep/other.txt"), "o"));
        // The child process runs as another user and must be able to pass through the parent
        // folders to reach the tree at all.
        sorvane::test::openForOthers(sorvane::test::testRoots().root());
        sorvane::test::openForOthers(base);
        // 65534 is the usual number of the unprivileged user nobody. Giving files away needs root,
        // so without it the test is skipped.
        const sorvane::test::ToolResult chown = sorvane::test::runTool(
            QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), tree});
        if (!chown.ok())
            QSKIP(qPrintable(QStringLiteral("handing the tree to another user needs root: ")
                + chown.describe()));
        // The folder stays root's: nobody may not remove what is in it.
        QVERIFY(sorvane::test::runTool(QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("0:0"), tree + QStringLiteral("/deep/locked")})
                    .ok());
        // Removing a file needs write permission on its folder, not on the file. Others may read
        // and enter this folder but not write to it, and since root owns it, the child cannot
        // change its mode either.
        QFile::setPermissions(tree + QStringLiteral("/deep/locked"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther);
        // The child is started with the name of a slot and nothing more, so the path travels in
        // the environment. encodeName here and decodeName in lockedChild keep its bytes the same.
        qputenv("SHELLDIR_TEST_TREE", QFile::encodeName(tree));
        const auto child = sorvane::test::runSelfUnprivileged(QStringLiteral("lockedChild"));
        // The checks made in the child reach this process through its exit code; its output is
        // shown if one of them failed.
        QVERIFY2(child.exitCode == 0, qPrintable(child.output));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/deep/other.txt")));
        QVERIFY(QFile::exists(tree + QStringLiteral("/deep/locked/keep.txt")));
    }
    // The child half of deleteWithALockedFile. As a private slot it is also called in a normal
    // run, where it has to end without doing anything.
    void lockedChild()
    {
        if (!sorvane::test::isUnprivilegedRun())
            return;  // runs only inside deleteWithALockedFile
        const QString tree = QFile::decodeName(qgetenv("SHELLDIR_TEST_TREE"));
        int errors = 0;
        int files = 0;
        int dirs = 0;
        QVERIFY(DeleteDirTree(tree, QString(), true, errors, files, dirs) != 0);
        QVERIFY(errors >= 1);
        // a.txt and other.txt go. keep.txt stays, so its folder is not empty, and neither are deep
        // and the tree above it: no folder is counted.
        QCOMPARE(files, 2);
        QCOMPARE(dirs, 0);
        QVERIFY(QFileInfo(tree + QStringLiteral("/deep")).isDir());
    }

    // ---- The browser ----

    void okOnlyForAnExistingFolder()
    {
        // Follows the folder field, the tree and the OK button together: the button depends on the
        // folder in the field, and the tree moves when that folder exists.
        const QString base = FreshFolder(QStringLiteral("ok"));
        QDir().mkpath(base + QStringLiteral("/inner"));
        TShellDirDialog dialog;
        ShowBrowser(dialog, base);
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(), base);
        QVERIFY(Control<QPushButton>(dialog, "btbOK").isEnabled());
        QCOMPARE(dialog.Root(), TShellRoot::MyComputer);
        QVERIFY(Control<QToolButton>(dialog, "spbComputer").isChecked());
        QVERIFY(!Control<QLabel>(dialog, "laVolHint").text().isEmpty());

        QLineEdit* edit = Control<QComboBox>(dialog, "cbxSelectedDir").lineEdit();
        edit->clear();
        QTest::keyClicks(edit, base + QStringLiteral("/missing"));
        QVERIFY(!Control<QPushButton>(dialog, "btbOK").isEnabled());
        QCOMPARE(edit->text(), base + QStringLiteral("/missing"));  // typing is left alone
        edit->clear();
        // The keys arrive one by one, so the field passes through paths such as base/inn that do
        // not exist. The last letter makes the path valid, enables OK and moves the tree's
        // selection.
        QTest::keyClicks(edit, base + QStringLiteral("/inner"));
        QVERIFY(Control<QPushButton>(dialog, "btbOK").isEnabled());
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(),
            base + QStringLiteral("/inner"));
        QTest::mouseClick(&Control<QPushButton>(dialog, "btbOK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The dialog returns the folder with a slash at the end, while the history keeps it
        // without one.
        QCOMPARE(dialog.SelectedDir(), base + QStringLiteral("/inner/"));
        QCOMPARE(dialog.History().value(0), base + QStringLiteral("/inner"));
    }

    // The word "documents" in the last column is replaced in execute by the real documents path,
    // which depends on the environment of the run.
    void execute_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<TShellRoot>("root");
        QTest::addColumn<QString>("selected");
        QTest::newRow("empty: desktop, nothing selected") << "" << TShellRoot::Desktop << "";
        QTest::newRow("missing: documents")
            << "/no/such/folder" << TShellRoot::MyComputer << "documents";
    }
    void execute()
    {
        QFETCH(QString, dir);
        QFETCH(TShellRoot, root);
        QFETCH(QString, selected);
        const QString documents = GetSpecialFolder(CSIDL_PERSONAL);
        // The test's own home may lack these folders, and the browser has to have something to
        // show for its Documents and Desktop roots.
        QDir().mkpath(documents);
        QDir().mkpath(GetSpecialFolder(CSIDL_DESKTOP));
        TShellDirDialog dialog;
        ShowBrowser(dialog, dir);
        QCOMPARE(dialog.Root(), root);
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(),
            selected == QLatin1String("documents") ? documents : selected);
        if (root == TShellRoot::Desktop) {
            QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").Roots(),
                QStringList {GetSpecialFolder(CSIDL_DESKTOP)});
            QVERIFY(Control<QToolButton>(dialog, "spbDesktop").isChecked());
        }
    }

    // One dialog goes through the whole sequence, so each step starts from the root and selection
    // left by the one before. Moving or removing a step changes what the later ones see.
    void keyCommands()
    {
        const QString base = FreshFolder(QStringLiteral("keys"));
        const QString home = base + QStringLiteral("/home");
        QDir().mkpath(base + QStringLiteral("/a/b"));
        QDir().mkpath(home);
        QDir().mkpath(GetSpecialFolder(CSIDL_PERSONAL));
        QDir().mkpath(GetSpecialFolder(CSIDL_DESKTOP));
        TShellDirDialog dialog;
        ShowBrowser(dialog, base + QStringLiteral("/a/b"), home);
        QTreeWidget* tree = &Control<TShellTree>(dialog, "ShellTreeView");
        // The form sees the keys first, also while the folder field has the focus.
        QWidget* field = Control<QComboBox>(dialog, "cbxSelectedDir").lineEdit();

        // Up from base/a/b stays within the computer's tree, so the selection moves and the root
        // does not.
        QTest::keyClick(tree, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(),
            base + QStringLiteral("/a"));
        QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(dialog.Root(), TShellRoot::Desktop);
        QVERIFY(Control<QToolButton>(dialog, "spbDesktop").isChecked());
        QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(dialog.Root(), TShellRoot::Personal);
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").Roots(),
            QStringList {GetSpecialFolder(CSIDL_PERSONAL)});
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(dialog.Root(), TShellRoot::Network);
        QVERIFY(Control<QToolButton>(dialog, "spbNetwork").isChecked());
        // In a text field Ctrl+C normally means copy. Sent to the field, it must still reach the
        // form and switch to the computer.
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(dialog.Root(), TShellRoot::MyComputer);
        QCOMPARE(
            Control<TShellTree>(dialog, "ShellTreeView").Roots().value(0), QStringLiteral("/"));
        // The home folder given to ShowBrowser is an ordinary folder and the root is the computer
        // at this point, so Home selects it within the tree.
        QTest::keyClick(tree, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(), home);
        QCOMPARE(Control<QComboBox>(dialog, "cbxSelectedDir").currentText(), home);

        // F5 shows a folder made meanwhile.
        QTreeWidgetItem* item = tree->currentItem();
        QVERIFY(item);
        item->setExpanded(true);
        // Expanding an empty folder shows no children. This makes the child after F5 the proof
        // that the folder was read again.
        QCOMPARE(item->childCount(), 0);
        QDir().mkpath(home + QStringLiteral("/fresh"));
        QTest::keyClick(tree, Qt::Key_F5);
        // The item fetched before F5 is used again, so the refresh has to keep the node and fill
        // it rather than build a new tree.
        QCOMPARE(item->childCount(), 1);
        QCOMPARE(item->child(0)->text(0), QStringLiteral("fresh"));

        // Ctrl+N asks for the name and selects the new folder.
        sorvane::test::whenModalOpens<TInputStringDialog>([](TInputStringDialog* input) {
            // The name holds two levels, and both folders have to be created. Return accepts the
            // input box and so lets the key press that opened it come to its end.
            Control<QLineEdit>(*input, "TextFeld").setText(QStringLiteral("made/deeper"));
            QTest::keyClick(&Control<QLineEdit>(*input, "TextFeld"), Qt::Key_Return);
        });
        // The key click returns after the input box has closed, so the new folder and the
        // selection can be checked straight away.
        QTest::keyClick(tree, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(QFileInfo(home + QStringLiteral("/made/deeper")).isDir());
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(),
            home + QStringLiteral("/made/deeper"));
        QCOMPARE(dialog.Root(), TShellRoot::MyComputer);

        // Up from the top of a root goes on under the computer.
        QTest::keyClick(tree, Qt::Key_D, Qt::ControlModifier);
        // The documents folder is the top node of its own tree here, so Up has to leave that tree.
        QVERIFY(Control<TShellTree>(dialog, "ShellTreeView")
                    .SetSelectedPath(GetSpecialFolder(CSIDL_PERSONAL)));
        QTest::keyClick(tree, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(dialog.Root(), TShellRoot::MyComputer);
        // The documents folder lies directly in the home folder, which is therefore the parent to
        // be selected.
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(), QDir::homePath());
    }

    // A home folder that vanished gives a message, drops out of the history and leaves the
    // selection where it was.
    void homeMissingIsRemovedFromHistory()
    {
        sorvane::test::RecordingMessageService messages;
        const QString base = FreshFolder(QStringLiteral("homegone"));
        const QString gone = base + QStringLiteral("/gone");
        QDir().mkpath(gone);
        TShellDirDialog dialog;
        ShowBrowser(dialog, base, gone);
        // Confirmed once, so it is in the history.
        Control<QComboBox>(dialog, "cbxSelectedDir").setEditText(gone);
        dialog.btbOKClick();
        QCOMPARE(dialog.History().value(0), gone);
        // OK closed the dialog, so it is prepared and shown again for the second part.
        ShowBrowser(dialog, base, gone);
        // Removed while the dialog is already open, so it is the click on Home that finds the
        // folder missing.
        QDir().rmdir(gone);
        dialog.spbHomeClick();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().text,
            QStringLiteral("Directory not found:\r\n") + gone + QLatin1Char('!'));
        QVERIFY(!dialog.History().contains(gone));
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(), base);
        dialog.reject();
    }

    // Takes the history through a full round: read from the INI, changed by OK, written, and read
    // again by a new form.
    void historyPersistedAfterClose()
    {
        const QString base = FreshFolder(QStringLiteral("persist"));
        const QString ini = base + QStringLiteral("/prog.ini");
        // The gap between History0 and History5 is deliberate: the reader skips it, and the writer
        // has to number the entries without one.
        QVERIFY(WriteFile(ini, "[Directories]\nHistory0=/old\nHistory5=/stale\n"));
        QDir().mkpath(base + QStringLiteral("/chosen"));
        // The INI has to be named before the dialog is first shown, because the form already holds
        // the history from it when it opens.
        SetShellDirIni(ini, QStringLiteral("Directories"));
        sorvane::test::whenModalOpens<TShellDirDialog>([](TShellDirDialog* dialog) {
            QCOMPARE(dialog->History(), (QStringList {"/old", "/stale"}));
            QVERIFY(Control<QPushButton>(*dialog, "btbOK").isEnabled());
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btbOK"), Qt::LeftButton);
        });
        QString dir = base + QStringLiteral("/chosen");
        // The last argument goes both ways: it gives the starting folder and receives the chosen
        // one. The call blocks until the callback above has clicked OK.
        QVERIFY(ShowShellDirDialog(QStringLiteral("Pick"), false, false, QString(), dir));
        QCOMPARE(dir, base + QStringLiteral("/chosen/"));
        // Closing does not destroy the form; it stays until FreeShellDirDialog, so a later call
        // would meet it again.
        QVERIFY(ShellDirDialogInstance());

        // Written whole, in the suite's INI format (UTF-16LE with its mark).
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xFF\xFE"));
        const auto read = TUnicodeIniFile::CreateForRead(ini);
        const QString section = QStringLiteral("Directories");
        // The chosen folder goes on top and the two old ones move down to 1 and 2. The key
        // History5 is gone because the section was written anew.
        QCOMPARE(read->ReadString(section, QStringLiteral("History0"), {}),
            base + QStringLiteral("/chosen"));
        QCOMPARE(read->ReadString(section, QStringLiteral("History1"), {}), QStringLiteral("/old"));
        QCOMPARE(
            read->ReadString(section, QStringLiteral("History2"), {}), QStringLiteral("/stale"));
        QVERIFY(!read->ValueExists(section, QStringLiteral("History5")));
        QVERIFY(read->ValueExists(section, QStringLiteral("Top")));
        QVERIFY(read->ReadInteger(section, QStringLiteral("Height"), 0) > 0);
        QVERIFY(read->ValueExists(section, QStringLiteral("Fileview")));

        // Cancel writes the section too; a new form reads it back.
        FreeShellDirDialog();
        QVERIFY(!ShellDirDialogInstance());
        SetShellDirIni(ini, QStringLiteral("Directories"));
        // base is captured by reference, which works because the callback runs while
        // ShowShellDirDialog below is still waiting.
        sorvane::test::whenModalOpens<TShellDirDialog>([&](TShellDirDialog* dialog) {
            QCOMPARE(dialog->History().value(0), base + QStringLiteral("/chosen"));
            QCOMPARE(Control<QComboBox>(*dialog, "cbxSelectedDir").count(), 3);
            dialog->reject();
        });
        QString other = base;
        QVERIFY(!ShowShellDirDialog(QStringLiteral("Pick"), false, false, QString(), other));
        // After Cancel the caller's path must be unchanged, without even the slash that OK adds.
        QCOMPARE(other, base);
        FreeShellDirDialog();
    }

    // OK would normally store history and layout. With an INI that does not exist, the file must
    // not be created.
    void noIniWritesNothing()
    {
        const QString base = FreshFolder(QStringLiteral("noini"));
        const QString ini = base + QStringLiteral("/missing.ini");
        SetShellDirIni(ini, QStringLiteral("Directories"));
        sorvane::test::whenModalOpens<TShellDirDialog>([](TShellDirDialog* dialog) {
            QTest::mouseClick(&Control<QPushButton>(*dialog, "btbOK"), Qt::LeftButton);
        });
        QString dir = base;
        QVERIFY(ShowShellDirDialog(QStringLiteral("Pick"), false, false, QString(), dir));
        QVERIFY(!QFile::exists(ini));
        FreeShellDirDialog();
    }

    // Checks the file list beside the tree: it shows the files of the selected folder, leaves
    // "folder" out and follows a new selection.
    void fileListFollowsTheTree()
    {
        const QString base = FreshFolder(QStringLiteral("files"));
        QVERIFY(WriteFile(base + QStringLiteral("/one.txt"), "1"));
        QVERIFY(WriteFile(base + QStringLiteral("/two.txt"), "22"));
        QDir().mkpath(base + QStringLiteral("/folder"));
        QVERIFY(WriteFile(base + QStringLiteral("/sub/three.txt"), "333"));
        TShellDirDialog dialog;
        // The check box is set before the dialog is prepared, so the panel is already open when
        // the window appears.
        Control<QCheckBox>(dialog, "cbxFiles").setChecked(true);
        ShowBrowser(dialog, base, QString(), true);
        QVERIFY(Control<QCheckBox>(dialog, "cbxFiles").isVisible());
        QVERIFY(Control<QWidget>(dialog, "PanelRight").isVisible());
        TShellListView* list = &Control<TShellListView>(dialog, "ShellListView");
        // Files only, in name order.
        QTRY_COMPARE(list->ShownNames(), (QStringList {"one.txt", "two.txt"}));
        QVERIFY(Control<TShellTree>(dialog, "ShellTreeView")
                    .SetSelectedPath(base + QStringLiteral("/sub")));
        // The listing arrives some time after the selection, so the check is repeated until it
        // fits or times out.
        QTRY_COMPARE(list->ShownNames(), QStringList {"three.txt"});
        // The width is kept for comparison because hiding the panel must also make the window
        // narrower.
        const int wide = dialog.width();
        Control<QCheckBox>(dialog, "cbxFiles").setChecked(false);
        QVERIFY(!Control<QWidget>(dialog, "PanelRight").isVisible());
        QVERIFY(dialog.width() < wide);
        dialog.reject();
    }

    // A folder made from raw bytes that are not UTF-8 is listed by its escaped name, cannot be
    // chosen, and no lossy spelling of it leads anywhere.
    void treeShowsUnusableNamesEscaped()
    {
        const QString base = FreshFolder(QStringLiteral("raw"));
        // The folders are made with mkdir on raw bytes: a QString holds Unicode text and cannot
        // carry the byte FF through Qt's own folder functions.
        const QByteArray raw = QFile::encodeName(base);
        QCOMPARE(::mkdir((raw + "/bad\xff").constData(), 0700), 0);
        QCOMPARE(::mkdir((raw + "/Good").constData(), 0700), 0);
        QCOMPARE(::mkdir((raw + "/.hidden\xfe").constData(), 0700), 0);
        TShellDirDialog dialog;
        ShowBrowser(dialog, base);
        TShellTree* tree = &Control<TShellTree>(dialog, "ShellTreeView");
        QVERIFY(tree->SetSelectedPath(base));
        QTreeWidgetItem* folder = tree->currentItem();
        QVERIFY(folder);
        folder->setExpanded(true);
        // Two of the three folders count; the one whose name starts with a dot is hidden and must
        // not appear.
        QTRY_COMPARE(folder->childCount(), 2);
        QCOMPARE(folder->child(0)->text(0), QStringLiteral("Good"));
        QVERIFY(folder->child(0)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(folder->child(1)->text(0), QStringLiteral("bad\\xFF"));
        // No flags at all means the entry can be neither selected nor opened; it is there to be
        // seen.
        QCOMPARE(folder->child(1)->flags(), Qt::NoItemFlags);
        QCOMPARE(TShellTree::ItemPath(folder->child(1)), QString());
        // U+FFFD is the sign a decoder puts in place of a broken byte. A path spelled with it
        // names no folder on disk and must not select the escaped entry.
        QVERIFY(!tree->SetSelectedPath(base + QStringLiteral("/bad\uFFFD")));
        dialog.reject();
    }

    // Sorts a real listing by clicks on the size heading and then changes the folder, which has to
    // bring back the name order.
    void sameHeaderTwiceReverses()
    {
        const QString base = FreshFolder(QStringLiteral("sort"));
        QVERIFY(WriteFile(base + QStringLiteral("/big.bin"), QByteArray(3000, 'x')));
        QVERIFY(WriteFile(base + QStringLiteral("/small.bin"), QByteArray(10, 'x')));
        QVERIFY(WriteFile(base + QStringLiteral("/mid.bin"), QByteArray(500, 'x')));
        QDir().mkpath(base + QStringLiteral("/Alpha"));
        QDir().mkpath(base + QStringLiteral("/zeta"));
        QVERIFY(WriteFile(base + QStringLiteral("/other/b"), "b"));
        // a is made larger than b, so the two orders differ: by name a comes first, by size b
        // does. The last check depends on that.
        QVERIFY(WriteFile(base + QStringLiteral("/other/a"), "aaaa"));
        QDir().mkpath(base + QStringLiteral("/other/z"));
        TShellListView list;
        list.SetShowFolders(true);
        list.resize(600, 300);
        list.show();
        list.SetRoot(base);
        QTRY_VERIFY(list.Loaded());
        QTRY_COMPARE(list.ShownNames(),
            (QStringList {"Alpha", "other", "zeta", "big.bin", "mid.bin", "small.bin"}));
        QHeaderView* header = list.header();
        // Column 1 is the size. The point is given in coordinates of the header's viewport, which
        // is the widget that receives the mouse.
        const QPoint sizeHeader(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QCOMPARE(list.Sort().Col, 1);
        QTRY_COMPARE(list.ShownNames(),
            (QStringList {"Alpha", "other", "zeta", "small.bin", "mid.bin", "big.bin"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
        QVERIFY(list.Sort().Reverse);
        // The second click on the same heading reverses everything: files by falling size first,
        // then the folders with their names backwards.
        QTRY_COMPARE(list.ShownNames(),
            (QStringList {"big.bin", "mid.bin", "small.bin", "zeta", "other", "Alpha"}));
        // Another folder: name order again, folders first.
        list.SetRoot(base + QStringLiteral("/other"));
        // The sort state is reset within SetRoot and can be read at once, while the new entries
        // arrive later and have to be waited for.
        QCOMPARE(list.Sort().Col, 0);
        QVERIFY(!list.Sort().Reverse);
        QTRY_COMPARE(list.ShownNames(), (QStringList {"z", "a", "b"}));
    }

    // Entries that come and go while the list is sorted by size land in their places: no
    // sort key of a gone entry is reused.
    void sortFollowsChanges()
    {
        const QString base = FreshFolder(QStringLiteral("grow"));
        QVERIFY(WriteFile(base + QStringLiteral("/a"), QByteArray(10, 'x')));
        QVERIFY(WriteFile(base + QStringLiteral("/b"), QByteArray(20, 'x')));
        QVERIFY(WriteFile(base + QStringLiteral("/c"), QByteArray(30, 'x')));
        TShellListView list;
        list.show();
        list.SetRoot(base);
        QTRY_VERIFY(list.Loaded());
        list.HeaderClicked(1);
        QTRY_COMPARE(list.ShownNames(), (QStringList {"a", "b", "c"}));
        // Nothing asks for a refresh here; the list has to notice the change on disk by itself.
        QVERIFY(QFile::remove(base + QStringLiteral("/b")));
        QTRY_COMPARE(list.ShownNames(), (QStringList {"a", "c"}));
        // With 5 and 35 bytes the new files belong at the two ends: d 5, a 10, c 30, e 35. If d
        // took over the 20 of the removed b, it would land between a and c.
        QVERIFY(WriteFile(base + QStringLiteral("/d"), QByteArray(5, 'x')));
        QVERIFY(WriteFile(base + QStringLiteral("/e"), QByteArray(35, 'x')));
        QTRY_COMPARE(list.ShownNames(), (QStringList {"d", "a", "c", "e"}));
    }

    // The list sorts on ranks of names and types; the order is the one ShellItemLess gives,
    // for every column, both ways, hidden entries and folders among them.
    void rankedOrderIsTheRulesOrder_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("reverse");
        // Four columns in two directions give eight rows, named after column and direction.
        for (int col = 0; col < 4; ++col)
            for (bool reverse : {false, true})
                QTest::addRow("column %d%s", col, reverse ? " reversed" : "") << col << reverse;
    }
    void rankedOrderIsTheRulesOrder()
    {
        QFETCH(int, col);
        QFETCH(bool, reverse);
        // The names are picked for hard comparisons: pairs that differ in case alone, umlauts, ß
        // beside ss, 10 beside 9, several dots and a leading dot. No two are equal, so the order
        // has no real ties.
        const QStringList names {"b.TXT", "B.txt", "a.txt", "A", "ä.doc", "Ä.doc", ".z", "Z.Doc",
            "z.doc", "ß", "ss", "10.txt", "9.txt", "x.tar.gz", "X.GZ", "folder", "Folder"};
        std::vector<TShellListEntry> entries;
        for (int i = 0; i < names.size(); ++i) {
            TShellListEntry entry;
            entry.Keys.Folder = names[i].compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0;
            entry.Keys.Name = names[i];
            // Just the values 0, 1 and 2 occur, so many entries share a size and the name has to
            // decide between them.
            entry.Keys.Size = (i * 7) % 3;
            // A dot at position 0 marks a hidden name and not a suffix, so ".z" gets the type
            // "File", while "x.tar.gz" takes what follows its last dot and gets "gz File".
            const qsizetype dot = names[i].lastIndexOf(QLatin1Char('.'));
            entry.Keys.Type = entry.Keys.Folder ? QStringLiteral("Folder")
                : dot > 0                       ? names[i].mid(dot + 1) + QStringLiteral(" File")
                                                : QStringLiteral("File");
            entry.Keys.Modified = (i * 5) % 4;
            entry.Hidden = names[i].startsWith(QLatin1Char('.'));
            entries.push_back(entry);
        }
        // A rank is a place among the entries, so this runs after the last one was added and
        // before rows are asked for.
        RankShellListEntries(entries);
        QStringList ranked;
        // The rows are indices into entries, which itself is not reordered.
        for (int row : ShellListRows(entries, true, true, TSortState {col, reverse}))
            ranked << entries[size_t(row)].Keys.Name;
        std::vector<TShellItemKeys> keys;
        for (const TShellListEntry& entry : entries)
            keys.push_back(entry.Keys);
        // The reference order comes straight from ShellItemLess on the plain keys, without ranks.
        // It can be compared entry by entry because no two keys tie.
        std::sort(keys.begin(), keys.end(),
            [col, reverse](const TShellItemKeys& A, const TShellItemKeys& B) {
                return ShellItemLess(A, B, col, reverse);
            });
        QStringList expected;
        for (const TShellItemKeys& k : keys)
            expected << k.Name;
        QCOMPARE(ranked, expected);
        // Without hidden entries and folders: the same order, less those.
        QStringList filtered;
        for (int row : ShellListRows(entries, false, false, TSortState {col, reverse}))
            filtered << entries[size_t(row)].Keys.Name;
        // Takes ".z", "folder" and "Folder" out of the reference, which leaves 14 of the 17 names
        // in their order.
        expected.removeIf([](const QString& N) {
            return N.startsWith(QLatin1Char('.'))
                || N.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0;
        });
        QCOMPARE(filtered, expected);
    }

    // The list shows a name that is not valid UTF-8 escaped, as the tree does: it cannot be
    // chosen or opened, and no lossy spelling of it reaches a caller. Hidden entries only
    // when asked.
    void fileListNamesAsTheyAre()
    {
        const QString base = FreshFolder(QStringLiteral("rawfiles"));
        const QByteArray raw = QFile::encodeName(base);
        for (const QByteArray& name : {QByteArray("Good.txt"), QByteArray("bad\xff.txt"),
                 QByteArray(".hidden.txt"), QByteArray(".bad\xfe")}) {
            // Opened through the system call, since a file name with the byte FF cannot be given
            // as a QString. The descriptor is closed at once; an empty file is enough.
            const int fd = ::open((raw + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        TShellListView list;
        list.SetShowFolders(true);
        list.show();
        list.SetRoot(base);
        QTRY_VERIFY(list.Loaded());
        QTRY_COMPARE(list.ShownNames(), (QStringList {"bad\\xFF.txt", "Good.txt"}));
        // Row 0 is the escaped name and row 1 Good.txt, as the comparison just before has
        // established.
        const QModelIndex bad = list.model()->index(0, 0);
        const QModelIndex good = list.model()->index(1, 0);
        QCOMPARE(list.model()->flags(bad), Qt::NoItemFlags);
        QVERIFY(list.model()->flags(good) & Qt::ItemIsSelectable);
        QCOMPARE(list.PathAt(bad), QString());
        QCOMPARE(list.PathAt(good), base + QStringLiteral("/Good.txt"));
        QSignalSpy opened(&list, &TShellListView::EntryActivated);
        // The signal is sent by hand because the escaped entry cannot be activated with the mouse.
        // The list has to hold it back, so its own signal must not follow.
        Q_EMIT list.activated(bad);
        QCOMPARE(opened.count(), 0);
        Q_EMIT list.activated(good);
        QCOMPARE(opened.count(), 1);
        list.SetShowHidden(true);
        // Checked without waiting: the hidden entries are already loaded, and the switch just lets
        // them through.
        QCOMPARE(list.ShownNames(),
            (QStringList {".bad\\xFE", ".hidden.txt", "bad\\xFF.txt", "Good.txt"}));
    }

    void columnWidthsInXUnits()
    {
        TShellListView list;
        // The three pixels left over do not make another unit, so the width still counts as 100.
        list.resize(100 * list.XWidth() + 3, 200);
        QCOMPARE(list.GetWidth(), 100);
        list.SetColWidths({});
        QCOMPARE(list.header()->sectionSize(0), 32 * list.XWidth());
        QCOMPARE(list.header()->sectionSize(3), 18 * list.XWidth());
        // The 0 for the second column takes its fallback of 15, while 50 and 10 are used as given.
        list.SetColWidths({50, 0, 10});
        QCOMPARE(list.header()->sectionSize(0), 50 * list.XWidth());
        QCOMPARE(list.header()->sectionSize(1), 15 * list.XWidth());
        QCOMPARE(list.header()->sectionSize(2), 10 * list.XWidth());
    }

    // The number is the one at the end of the button's name, so 0 stands for btAnswer0 and 1 for
    // btAnswer1.
    void deleteFromTheBrowser_data()
    {
        QTest::addColumn<int>("answer");  // the option box's button
        QTest::newRow("definitely") << 0;
        QTest::newRow("to the Trash") << 1;
    }
    void deleteFromTheBrowser()
    {
        QFETCH(int, answer);
        sorvane::test::RecordingMessageService messages;
        const QString base = FreshFolder(QStringLiteral("browse-del"));
        // The space, the percent sign and the hash are there because they must be escaped in the
        // Path of a Trash entry, and a percent sign must also survive the making of the message.
        const QString victim = base + QStringLiteral("/Victim 100% #1");
        const QString outside = base + QStringLiteral("/outside");
        QVERIFY(WriteFile(victim + QStringLiteral("/f.txt"), "f"));
        QVERIFY(WriteFile(victim + QStringLiteral("/inner/g.txt"), "g"));
        QVERIFY(WriteFile(outside + QStringLiteral("/keep.txt"), "keep"));
        // In both rows the link has to go without its target being touched.
        QVERIFY(QFile::link(outside, victim + QStringLiteral("/link")));
        TShellDirDialog dialog;
        ShowBrowser(dialog, victim);
        QStringList buttons;
        sorvane::test::whenModalOpens<TSelectDialog>([&](TSelectDialog* select) {
            for (QPushButton* button : select->findChildren<QPushButton*>())
                buttons << button->text();
            QTest::mouseClick(&sorvane::test::Control<QPushButton>(
                                  *select, qPrintable(QStringLiteral("btAnswer%1").arg(answer))),
                Qt::LeftButton);
        });
        // The Trash notes its time in whole seconds, so the limit lies two seconds back; otherwise
        // a deletion within the same second could seem to come before it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        dialog.itmDeleteClick();
        QCOMPARE(buttons.mid(0, 2), (QStringList {"Definitely", "To recycle bin"}));
        QVERIFY(!QFileInfo::exists(victim));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
        // The view went one folder up.
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(), base);
        QCOMPARE(messages.messages.size(), 1);
        if (answer == 0) {
            // The folders are the victim and inner; the files are f.txt, g.txt and the link, which
            // counts as a file.
            QCOMPARE(messages.messages.first().text,
                QStringLiteral("2 directories with 3 files deleted!"));
            return;
        }
        QCOMPARE(messages.messages.first().text, victim + QStringLiteral(" moved to Recycle Bin!"));
        // The Trash entry as GLib reads it.
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // Makes sure that the Trash looked at is the one inside the test root and not that of the
        // user running the test.
        QVERIFY(dataHome.startsWith(sorvane::test::testRoots().root()));
        // A trashed folder consists of two parts with the same name: the folder itself under files
        // and its description under info.
        const QString info = dataHome + QStringLiteral("/Trash/info/")
            + QFileInfo(victim).fileName() + QStringLiteral(".trashinfo");
        QVERIFY2(QFile::exists(info), qPrintable(info));
        QVERIFY(QFile::exists(dataHome + QStringLiteral("/Trash/files/")
            + QFileInfo(victim).fileName() + QStringLiteral("/inner/g.txt")));
        // GLib serves as an independent reader: the Path entry is stored percent-encoded and has
        // to give the original path when GLib decodes it.
        const sorvane::test::ToolResult glib = sorvane::test::runTool(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import sys, gi\n"
                    "gi.require_version('GLib', '2.0')\n"
                    "from gi.repository import GLib\n"
                    "k = GLib.KeyFile()\n"
                    "k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)\n"
                    "path = GLib.uri_unescape_string(k.get_string('Trash Info', 'Path'), None)\n"
                    "date = k.get_string('Trash Info', 'DeletionDate')\n"
                    "sys.stdout.buffer.write((path + '\\n' + date).encode())\n"),
                info});
        QVERIFY2(glib.ok(), qPrintable(glib.describe()));
        const QStringList lines = QString::fromUtf8(glib.out).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), victim);
        const QDateTime deleted = QDateTime::fromString(lines.value(1), Qt::ISODate);
        QVERIFY2(deleted.isValid() && deleted >= before, qPrintable(lines.value(1)));
    }

    // A folder the Trash cannot take stays where it is: no definite delete in its place.
    void trashNeverFallsBack()
    {
        sorvane::test::RecordingMessageService messages;
        const QString base = FreshFolder(QStringLiteral("trash-refused"));
        // A mount point cannot be renamed away while it is in use, so moving this folder to the
        // Trash has to fail.
        sorvane::test::TinyTmpfs mount(base + QStringLiteral("/mnt"), 64);
        if (!mount.isMounted())
            QSKIP(qPrintable(mount.reason()));
        QVERIFY(WriteFile(mount.path() + QStringLiteral("/data.txt"), "data"));
        TShellDirDialog dialog;
        ShowBrowser(dialog, mount.path());
        sorvane::test::whenModalOpens<TSelectDialog>([](TSelectDialog* select) {
            QTest::mouseClick(
                &sorvane::test::Control<QPushButton>(*select, "btAnswer1"), Qt::LeftButton);
        });
        dialog.itmDeleteClick();
        QVERIFY(QFile::exists(mount.path() + QStringLiteral("/data.txt")));
        QCOMPARE(messages.messages.size(), 1);
        // The failure is reported as an error, and the file checked above is still there: after a
        // failed move the user has to choose the definite deletion themselves.
        QCOMPARE(messages.messages.first().type, mtError);
        QCOMPARE(messages.messages.first().text,
            QStringLiteral("Error deleting directory:\r\n") + mount.path() + QLatin1Char('!'));
    }

    // Escape in the option box counts as neither answer: folder and selection stay, and no message
    // appears.
    void deleteCancelled()
    {
        sorvane::test::RecordingMessageService messages;
        const QString base = FreshFolder(QStringLiteral("cancel"));
        QVERIFY(WriteFile(base + QStringLiteral("/x/f"), "f"));
        TShellDirDialog dialog;
        ShowBrowser(dialog, base + QStringLiteral("/x"));
        sorvane::test::whenModalOpens<TSelectDialog>(
            [](TSelectDialog* select) { QTest::keyClick(select, Qt::Key_Escape); });
        dialog.itmDeleteClick();
        QVERIFY(QFile::exists(base + QStringLiteral("/x/f")));
        QCOMPARE(Control<TShellTree>(dialog, "ShellTreeView").SelectedPath(),
            base + QStringLiteral("/x"));
        QVERIFY(messages.messages.isEmpty());
    }
};

// A class with Q_OBJECT in a source file needs its moc output included in the same file, after the
// class is complete; that is the include below.
SORVANE_TEST_MAIN(TestShellDirDlg)
#include "tst_ShellDirDlg.moc"
