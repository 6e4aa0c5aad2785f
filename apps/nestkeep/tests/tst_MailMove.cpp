#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/tests/NestkeepFixture.h"
#include "common/MessageService.h"
#include "platform/FileOps.h"
#include "platform/TreeCopy.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// Builds a mail profile as the client leaves it: nested folders, an empty one, links (one
// dangling, as the client's lock link), a named pipe, modes, an extended attribute, a name
// that is not UTF-8, and write times of every entry set to known values. BigKiB adds a file.
const char* const MakeProfile = R"PY(
import os, sys
root, big = sys.argv[1], int(sys.argv[2])
def w(rel, data, mode=0o644):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, 'wb') as f: f.write(data)
    os.chmod(p, mode)
os.makedirs(root, exist_ok=True)
w('prefs.js', b'user_pref("mail.server.server1.hostname", "imap.example.org");\n')
w('ImapMail/imap.example.org/INBOX', b'From - Mon Jan  1 00:00:00 2024\r\n' * 300)
w('Mail/Local Folders/Trash', b'', 0o600)
w('calendar-data/local.sqlite', bytes(range(256)) * 64)
w('extensions/run.sh', b'#!/bin/sh\n', 0o755)
os.makedirs(os.path.join(root, 'empty'))
os.symlink('127.0.0.1:+4242', os.path.join(root, 'lock'))
os.symlink('prefs.js', os.path.join(root, 'prefs-link.js'))
os.mkfifo(os.path.join(root, 'pipe'))
os.makedirs(os.path.join(root.encode(), b'odd'))
with open(os.path.join(root.encode(), b'odd', b'\xff-latin.bin'), 'wb') as f: f.write(b'x')
os.setxattr(os.path.join(root, 'prefs.js'), 'user.note', b'kept')
if big: w('big.bin', os.urandom(big * 1024))
t = 1500000000
for d, dirs, files in os.walk(root.encode(), topdown=False):
    for n in files + dirs:
        t += 7
        os.utime(os.path.join(d, n), ns=(t * 10**9 + 123456789, t * 10**9 + 123456789), follow_symlinks=False)
)PY";

// What an outside reader sees below Root: kind, mode, write time, size, data hash, link
// contents and user attributes of every entry, by path.
const char* const ListTree = R"PY(
import os, sys, stat, json, hashlib
root = sys.argv[1].encode()
out = {}
for d, dirs, files in os.walk(root):
    for n in dirs + files:
        p = os.path.join(d, n)
        st = os.lstat(p)
        e = {'kind': stat.S_IFMT(st.st_mode), 'mode': stat.S_IMODE(st.st_mode), 'mtime': st.st_mtime_ns}
        if stat.S_ISLNK(st.st_mode):
            e['link'] = os.readlink(p).decode('latin-1')
        else:
            e['xattr'] = sorted((a, os.getxattr(p, a).hex()) for a in os.listxattr(p) if a.startswith('user.'))
        if stat.S_ISREG(st.st_mode):
            e['size'] = st.st_size
            e['sha'] = hashlib.sha256(open(p, 'rb').read()).hexdigest()
        out[os.path.relpath(p, root).decode('latin-1')] = e
print(json.dumps(out, sort_keys=True))
)PY";

QByteArray listTree(const QString& root)
{
    const ToolResult r = runPython(QString::fromLatin1(ListTree), {root});
    if (!r.ok())
        qWarning() << "listing:" << r.describe();
    return r.out;
}

bool makeProfile(const QString& root, int bigKiB = 0)
{
    const ToolResult r =
        runPython(QString::fromLatin1(MakeProfile), {root, QString::number(bigKiB)});
    if (!r.ok())
        qWarning() << "fixture:" << r.describe();
    return r.ok();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

quint64 inodeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

class TestMailMove : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void checkTarget_data();
    void checkTarget();
    void proposedFolder();
    void moveWithinFileSystem();
    void moveAcrossFileSystems();
    void failedCopyLeavesSourceWhole();
    void conflictStopsBeforeAnything();
    void argumentLines();
    void moveMailData_data();
    void moveMailData();
    void protectedSource_data();
    void protectedSource();
    void listCannotFollow_data();
    void listCannotFollow();
    void movedFolderIsPrivate_data();
    void movedFolderIsPrivate();
    void interruptedMove_data();
    void interruptedMove();
    void interruptedMoveChild();
    void runningMoveNotTakenForCut();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // The client's folder tb/ with profiles.ini naming the profile tb/p.default (copied from
    // the fixture), loaded into List; the context of a move of it to Target, questions
    // answered Yes.
    bool setUpMove(
        TProfileList& list, TMoveContext& context, const QString& target, QStringList& shown);
    // The fixture profile, with a big file (BigKiB) or without, copied to Path by cp -a.
    bool copyProfile(const QString& path, bool big);

    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_fixtures;
    QByteArray m_listing;  // of the profile without the big file
};

void TestMailMove::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    QVERIFY(makeProfile(m_fixtures.path() + QStringLiteral("/small")));
    QVERIFY(makeProfile(m_fixtures.path() + QStringLiteral("/big"), 1024));
    m_listing = listTree(m_fixtures.path() + QStringLiteral("/small"));
    QVERIFY(m_listing.contains("latin.bin"));
}

void TestMailMove::cleanupTestCase()
{
    platform::removeTree(m_fixtures.path());
}

bool TestMailMove::copyProfile(const QString& target, bool big)
{
    QDir().mkpath(QFileInfo(target).path());
    const QString source =
        m_fixtures.path() + (big ? QStringLiteral("/big") : QStringLiteral("/small"));
    const ToolResult r = runTool(QStringLiteral("cp"), {QStringLiteral("-a"), source, target});
    if (!r.ok())
        qWarning() << "cp:" << r.describe();
    return r.ok();
}

void TestMailMove::cleanup()
{
    // QTemporaryDir cannot remove a name that is not UTF-8.
    platform::removeTree(m_dir->path());
}

void TestMailMove::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestMailMove::checkTarget_data()
{
    QTest::addColumn<QString>("target");  // below the temporary folder
    QTest::addColumn<int>("expected");
    QTest::newRow("new empty folder") << "Mail" << int(mvOk);
    QTest::newRow("inside the client's folder") << "tb/moved" << int(mvOk);
    QTest::newRow("not empty") << "full" << int(mvNotEmpty);
    QTest::newRow("the profile") << "tb/p.default" << int(mvSame);
    QTest::newRow("the profile by another name") << "alias" << int(mvSame);
    QTest::newRow("the profile with a trailing slash") << "tb/p.default/" << int(mvSame);
    QTest::newRow("inside the profile") << "tb/p.default/sub" << int(mvInsideProfile);
    QTest::newRow("the client's folder") << "tb" << int(mvClientFolder);
    QTest::newRow("above the client's folder") << "" << int(mvClientFolder);
    QTest::newRow("the root") << "/" << int(mvClientFolder);
    QTest::newRow("above an absolute profile") << "data" << int(mvContainsProfile);
    QTest::newRow("missing") << "gone" << int(mvMissing);
}

void TestMailMove::checkTarget()
{
    QFETCH(QString, target);
    QFETCH(int, expected);
    for (const char* folder : {"Mail", "tb/moved", "full/x", "tb/p.default/sub", "data/work"})
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    QVERIFY(QFile::link(path(QStringLiteral("tb/p.default")), path(QStringLiteral("alias"))));
    const QString full = target.startsWith(QLatin1Char('/')) ? target : path(target);
    const QString profile = expected == mvContainsProfile ? path(QStringLiteral("data/work"))
                                                          : path(QStringLiteral("tb/p.default"));
    QCOMPARE(int(CheckMoveTarget(profile, full, path(QStringLiteral("tb/")))), expected);
    if (expected != mvOk)
        QVERIFY(!MoveCheckText(TMoveCheck(expected), full).isEmpty());
}

void TestMailMove::proposedFolder()
{
    QCOMPARE(ProposedMailFolder(
                 QStringLiteral("/home/u/Documents/"), QStringLiteral("/home/u/.thunderbird/x")),
        QStringLiteral("/home/u/Documents/Mail"));
    QCOMPARE(ProposedMailFolder(
                 QStringLiteral("/home/u/Documents/"), QStringLiteral("/home/u/Documents/Mail/")),
        QStringLiteral("/home/u/Documents/"));
}

void TestMailMove::moveWithinFileSystem()
{
    const QString profile = path(QStringLiteral("tb/p.default"));
    const QString target = path(QStringLiteral("Mail"));
    QVERIFY(copyProfile(profile, false));
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(::chmod(QFile::encodeName(profile).constData(), 0710), 0);
    const QByteArray before = m_listing;
    const quint64 inode = inodeOf(profile + QStringLiteral("/prefs.js"));
    const quint64 folder = inodeOf(profile);
    TMoveResult result;
    QVERIFY2(MoveFolderContents(profile, target, result),
        qPrintable(MoveErrorText(profile, target, result)));
    QVERIFY(!result.Copied);
    QCOMPARE(listTree(target), before);
    QCOMPARE(inodeOf(target + QStringLiteral("/prefs.js")), inode);
    // Into the empty folder the profile went in one rename; its old place is made again,
    // empty and with its mode.
    QCOMPARE(inodeOf(target), folder);
    QVERIFY(entries(profile).isEmpty());
    struct stat st { };
    QCOMPARE(::lstat(QFile::encodeName(profile).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0710));
}

void TestMailMove::moveAcrossFileSystems()
{
    TinyTmpfs disk(8192);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    const QString profile = path(QStringLiteral("tb/p.default"));
    const QString target = disk.path() + QStringLiteral("/Mail");
    QVERIFY(copyProfile(profile, false));
    QVERIFY(QDir().mkpath(target));
    const QByteArray before = m_listing;
    TMoveResult result;
    QVERIFY2(MoveFolderContents(profile, target, result),
        qPrintable(MoveErrorText(profile, target, result)));
    QVERIFY(result.Copied);
    QCOMPARE(result.Leftovers, 0);
    QCOMPARE(listTree(target), before);
    QVERIFY(entries(profile).isEmpty());
    QVERIFY(QFileInfo(profile).isDir());
}

void TestMailMove::failedCopyLeavesSourceWhole()
{
    TinyTmpfs disk(256);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    const QString profile = path(QStringLiteral("tb/p.default"));
    const QString target = disk.path() + QStringLiteral("/Mail");
    QVERIFY(copyProfile(profile, true));
    QVERIFY(QDir().mkpath(target));
    QFile other(target + QStringLiteral("/readme.txt"));  // the user's, stays
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    const QByteArray before = listTree(profile);
    TMoveResult result;
    QVERIFY(!MoveFolderContents(profile, target, result));
    QVERIFY(result.Copied);
    QCOMPARE(result.Error, ENOSPC);
    QCOMPARE(listTree(profile), before);
    QCOMPARE(entries(target), QStringList {QStringLiteral("readme.txt")});
    QVERIFY(MoveErrorText(profile, target, result)
                .startsWith(QStringLiteral("Error moving mail data from")));
}

void TestMailMove::conflictStopsBeforeAnything()
{
    const QString profile = path(QStringLiteral("tb/p.default"));
    const QString target = path(QStringLiteral("Mail"));
    QVERIFY(copyProfile(profile, false));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/calendar-data")));
    const QByteArray before = m_listing;
    TMoveResult result;
    QVERIFY(!MoveFolderContents(profile, target, result));
    QCOMPARE(result.Error, EEXIST);
    QCOMPARE(result.Path, target + QStringLiteral("/calendar-data"));
    QCOMPARE(listTree(profile), before);
    QCOMPARE(entries(target), QStringList {QStringLiteral("calendar-data")});
    // Without a conflict the contents join what the folder holds.
    QVERIFY(QDir(target).rmdir(QStringLiteral("calendar-data")));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/Notes")));
    QVERIFY(MoveFolderContents(profile, target, result));
    QVERIFY(entries(target).contains(QStringLiteral("Notes")));
    QVERIFY(entries(target).contains(QStringLiteral("prefs.js")));
}

void TestMailMove::argumentLines()
{
    QCOMPARE(ProfileTaskArguments(
                 QStringLiteral("default-release"), QStringLiteral(" -prompt:delay -hide -force")),
        QStringLiteral("default-release -prompt:delay -hide -force"));
    QCOMPARE(ProfileTaskArguments(QStringLiteral("Work mail"), QStringLiteral(" -force")),
        QStringLiteral("\"Work mail\" -force"));
    QCOMPARE(ShortcutProposal(QStringLiteral("/jobs/nk-Work mail.buj")),
        QStringLiteral("Backup nk-Work mail"));
    QCOMPARE(ShortcutDescription(QStringLiteral("Default user")),
        QStringLiteral("Thunderbird mail backup: Default user"));
}

void TestMailMove::moveMailData_data()
{
    QTest::addColumn<QString>("target");  // below the temporary folder
    QTest::addColumn<bool>("running");  // the mail client stays open
    QTest::addColumn<int>("answer");  // to the questions after the first
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("message");  // the last message shown
    QTest::newRow("new folder") << "Documents/Mail" << false << int(mrYes) << true
                                << "Mail data successfully moved to:\r\n\"%1/Documents/Mail\"";
    QTest::newRow("into the client's folder: relative")
        << "tb/moved" << false << int(mrYes) << true
        << "Mail data successfully moved to:\r\n\"<Thunderbird>/moved\"";
    QTest::newRow("the same folder by another name")
        << "alias" << false << int(mrYes) << false
        << "The source directory is the same as the destination directory:\r\n%1/alias";
    QTest::newRow("inside the profile") << "tb/p.default/sub" << false << int(mrYes) << false
                                        << "The mail data cannot be moved into a directory of its "
                                           "own profile:\r\n\"%1/tb/p.default/sub\"";
    QTest::newRow("not empty, declined")
        << "full" << false << int(mrNo) << false
        << "The directory \"%1/full\" is not empty!\r\nMove the mail data into it anyway?";
    QTest::newRow("client still running")
        << "Documents/Mail" << true << int(mrYes) << false
        << "Thunderbird is still running - cannot move mail data!";
    // The Latin-1 profile list cannot name this folder: nothing moves.
    QTest::newRow("profile list cannot follow")
        << QStringLiteral("Documents/\u6F22\u5B57") << false << int(mrYes) << false
        << "Error writing to \"%1/tb/profiles.ini\"*";
}

void TestMailMove::moveMailData()
{
    QFETCH(QString, target);
    QFETCH(bool, running);
    QFETCH(int, answer);
    QFETCH(bool, moved);
    QFETCH(QString, message);
    message = message.arg(m_dir->path());
    const QString tb = path(QStringLiteral("tb/"));
    const QString profile = tb + QStringLiteral("p.default");
    QVERIFY(copyProfile(profile, false));
    QFile ini(tb + QStringLiteral("profiles.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n\n[General]\nVersion=2\n");
    if (target.contains(QChar(0x6F22)))
        ini.write("Owner=Andr\xe9\n");
    ini.close();
    QVERIFY(QDir().mkpath(path(QStringLiteral("full/x"))));
    QVERIFY(QFile::link(profile, path(QStringLiteral("alias"))));
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tb, list, info));
    SetMailClientRunningCheck([running](const QStringList&) { return running; });

    const bool existed = QFileInfo::exists(path(target));
    TMoveContext context;
    context.TbApp = tb;
    context.List = &list;
    context.MailProfile = QStringLiteral("default");
    context.MailDir = profile;
    context.Documents = path(QStringLiteral("Documents/"));
    // Messages, questions and notes in the order they come.
    QStringList shown;
    int reply = mrYes;
    context.ShowMessage = [&](const QString& text) { shown << text; };
    context.Confirm = [&](const QString& text, bool) {
        shown << text;
        return reply == mrYes;
    };
    context.Inform = [&](const QString& text) { shown << text; };
    int asked = 0;
    context.AskCloseClient = [&](const QString&) {
        ++asked;
        return true;
    };
    context.BrowseFolder = [&](const QString& title, const QString& home, QString& dir) {
        if (title != QStringLiteral("Select new mail folder") || home != tb)
            return false;
        dir = path(target);
        reply = answer;
        return true;
    };
    QCOMPARE(MoveMailData(context), moved);
    SetMailClientRunningCheck({});
    QCOMPARE(asked, running ? 1 : 0);
    QVERIFY(!shown.isEmpty());
    const QString last = shown.last();
    if (message.endsWith(QLatin1Char('*')))
        QVERIFY2(last.startsWith(message.chopped(1)), qPrintable(last));
    else
        QCOMPARE(last, message);
    const QByteArray profiles = [&] {
        QFile f(tb + QStringLiteral("profiles.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (moved) {
        QCOMPARE(context.MailDir, QDir::cleanPath(path(target)));
        QCOMPARE(listTree(path(target)), m_listing);
        QVERIFY(QFileInfo(profile).isDir());
        QVERIFY(entries(profile).isEmpty());
        QVERIFY(profiles.contains("\nPath="
            + (target.startsWith(QStringLiteral("tb/")) ? QByteArray("moved")
                                                        : QFile::encodeName(path(target)))
            + "\n"));
        QVERIFY(profiles.endsWith("[General]\nVersion=2\n"));
    } else {
        QCOMPARE(context.MailDir, profile);
        QCOMPARE(listTree(profile), m_listing);
        QVERIFY(profiles.contains("\nPath=p.default\n"));
        QCOMPARE(QFileInfo::exists(path(target)), existed);  // a folder made for the move goes
    }
}

bool TestMailMove::setUpMove(
    TProfileList& list, TMoveContext& context, const QString& target, QStringList& shown)
{
    const QString tb = path(QStringLiteral("tb/"));
    if (!copyProfile(tb + QStringLiteral("p.default"), false))
        return false;
    QFile ini(tb + QStringLiteral("profiles.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=p.default\r\n\r\n[General]"
              "\r\nVersion=2\r\n");
    ini.close();
    TProfilesIniInfo info;
    if (!LoadProfileList(tb, list, info))
        return false;
    context.TbApp = tb;
    context.List = &list;
    context.MailProfile = QStringLiteral("default");
    context.MailDir = tb + QStringLiteral("p.default");
    context.Documents = path(QStringLiteral("Documents/"));
    context.ShowMessage = [&shown](const QString& text) { shown << text; };
    context.Confirm = [](const QString&, bool) { return true; };
    context.Inform = [&shown](const QString& text) { shown << text; };
    context.AskCloseClient = [](const QString&) { return true; };
    context.BrowseFolder = [target](const QString&, const QString&, QString& dir) {
        dir = target;
        return true;
    };
    return true;
}

void TestMailMove::protectedSource_data()
{
    QTest::addColumn<QString>("profile");  // what profiles.ini names as the profile's folder
    QTest::newRow("the home") << "<home>";
    QTest::newRow("a link to the home") << "<link>";
    QTest::newRow("above the home") << "<above>";
    QTest::newRow("the client's folder") << "<tb>";
}

void TestMailMove::protectedSource()
{
    // An absolute Path naming the home would have moved the whole home away.
    QFETCH(QString, profile);
    const QString home = QDir::homePath();
    QVERIFY(home.startsWith(testRoots().root()));
    const QString tb = home + QStringLiteral("/.thunderbird/");
    QVERIFY(QDir().mkpath(tb));
    QVERIFY(QFile::link(home, path(QStringLiteral("homelink"))));
    profile.replace(QStringLiteral("<home>"), home)
        .replace(QStringLiteral("<link>"), path(QStringLiteral("homelink")))
        .replace(QStringLiteral("<above>"), QFileInfo(home).path())
        .replace(QStringLiteral("<tb>"), QDir::cleanPath(tb));
    QFile ini(tb + QStringLiteral("profiles.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Profile0]\nName=home\nIsRelative=0\nPath=" + QFile::encodeName(profile) + "\n");
    ini.close();
    const QStringList before = entries(home);
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tb, list, info));
    QCOMPARE(list.GetFullPath(QStringLiteral("home")), QDir::cleanPath(profile));
    SetMailClientRunningCheck([](const QStringList&) { return false; });
    TMoveContext context;
    context.TbApp = tb;
    context.List = &list;
    context.MailProfile = QStringLiteral("home");
    context.MailDir = list.GetFullPath(QStringLiteral("home"));
    context.Documents = path(QStringLiteral("Documents/"));
    QStringList shown;
    context.ShowMessage = [&](const QString& text) { shown << text; };
    context.Confirm = [](const QString&, bool) { return true; };
    bool browsed = false;
    context.BrowseFolder = [&](const QString&, const QString&, QString& dir) {
        browsed = true;
        dir = path(QStringLiteral("moved"));
        return true;
    };
    const bool moved = MoveMailData(context);
    SetMailClientRunningCheck({});
    QVERIFY(!moved);
    QVERIFY(!browsed);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(
        shown.first().startsWith(QStringLiteral("The mail data of this profile cannot be moved")),
        qPrintable(shown.first()));
    QCOMPARE(entries(home), before);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("moved"))));
    QDir(tb).removeRecursively();
}

void TestMailMove::listCannotFollow_data()
{
    QTest::addColumn<QString>("target");  // "<tmpfs>": a folder on another file system
    QTest::addColumn<bool>("full");  // the target holds a file of the user's already
    QTest::newRow("one rename into an empty folder") << "Mail" << false;
    QTest::newRow("entries into a folder with files") << "Mail" << true;
    QTest::newRow("copied to another file system") << "<tmpfs>" << false;
}

void TestMailMove::listCannotFollow()
{
    // The client starts while the data move: its profile list cannot be rewritten then, and
    // the data go back where it looks for them.
    QFETCH(QString, target);
    QFETCH(bool, full);
    TinyTmpfs disk(8192);
    if (target == QLatin1String("<tmpfs>")) {
        QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
        target = disk.path() + QStringLiteral("/Mail");
    } else {
        target = path(target);
    }
    QVERIFY(QDir().mkpath(target));
    if (full) {
        QFile other(target + QStringLiteral("/readme.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0751), 0);
    TProfileList list;
    TMoveContext context;
    QStringList shown;
    QVERIFY(setUpMove(list, context, target, shown));
    const QString profile = context.MailDir;
    const QByteArray profiles = [&] {
        QFile f(context.TbApp + QStringLiteral("profiles.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    int asked = 0;
    // Closed at the start and when the rewrite is checked; running when it is made.
    SetMailClientRunningCheck([&asked](const QStringList&) { return ++asked > 2; });
    const bool moved = MoveMailData(context);
    SetMailClientRunningCheck({});
    QVERIFY(!moved);
    QCOMPARE(context.MailDir, profile);
    QCOMPARE(listTree(profile), m_listing);
    QCOMPARE(entries(target), full ? QStringList {QStringLiteral("readme.txt")} : QStringList());
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0751));
    QFile after(context.TbApp + QStringLiteral("profiles.ini"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), profiles);
    QVERIFY(!shown.isEmpty());
    QVERIFY2(shown.last().contains(QStringLiteral("The mail data were moved back to")),
        qPrintable(shown.last()));
    for (const QString& message : shown)
        QVERIFY2(!message.startsWith(QStringLiteral("Mail data successfully moved")),
            qPrintable(message));
}

void TestMailMove::movedFolderIsPrivate_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("full");
    QTest::newRow("one rename into an empty folder") << "Mail" << false;
    QTest::newRow("entries into a folder with files") << "Mail" << true;
    QTest::newRow("new folder") << "Documents/New" << false;
    QTest::newRow("copied into an empty folder on another file system") << "<tmpfs>" << false;
    QTest::newRow("copied into a full folder on another file system") << "<tmpfs>" << true;
}

void TestMailMove::movedFolderIsPrivate()
{
    QFETCH(QString, target);
    QFETCH(bool, full);
    TinyTmpfs disk(8192);
    if (target == QLatin1String("<tmpfs>")) {
        QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
        target = disk.path() + QStringLiteral("/Mail");
        QVERIFY(QDir().mkpath(target));
    } else {
        target = path(target);
        if (!target.endsWith(QStringLiteral("New")))
            QVERIFY(QDir().mkpath(target));
    }
    if (full) {
        QFile other(target + QStringLiteral("/readme.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    if (QFileInfo(target).isDir())
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0755), 0);
    TProfileList list;
    TMoveContext context;
    QStringList shown;
    QVERIFY(setUpMove(list, context, target, shown));
    QCOMPARE(::chmod(QFile::encodeName(context.MailDir).constData(), 0755), 0);
    SetMailClientRunningCheck([](const QStringList&) { return false; });
    const bool moved = MoveMailData(context);
    SetMailClientRunningCheck({});
    QVERIFY2(moved, qPrintable(shown.join(QLatin1Char('\n'))));
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QVERIFY(QFileInfo(target + QStringLiteral("/prefs.js")).isFile());
}

void TestMailMove::interruptedMove_data()
{
    QTest::addColumn<QString>("way");  // "whole": into an empty folder; "entries": into one
        // that holds a file; "copy": to another file system
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("finished");  // the next start finishes the move, else undoes it
    QTest::addColumn<bool>("client");  // the client starts before Nestkeep does
    const struct {
        const char* name;
        TMoveStep step;
        bool finished;
    } steps[] = {{"begun", msBegun, false}, {"first entry", msFirstEntry, false},
        {"all there", msAllThere, false}, {"switched", msSwitched, true},
        {"first removed", msFirstRemoved, true}, {"finished", msFinished, true}};
    for (const char* way : {"whole", "entries", "copy"}) {
        for (const auto& s : steps) {
            const QByteArray w(way);
            if (w == "whole" && (s.step == msFirstEntry || s.step == msFirstRemoved))
                continue;
            if (w == "entries" && s.step == msFirstRemoved)
                continue;
            QTest::addRow("%s, killed at %s", way, s.name)
                << QString::fromLatin1(way) << int(s.step) << s.finished << false;
            // A rename cut short leaves the source stripped, and the client, started before
            // Nestkeep, fills in what it misses.
            if (w != "copy" && !s.finished && s.step != msBegun)
                QTest::addRow("%s, killed at %s, client started", way, s.name)
                    << QString::fromLatin1(way) << int(s.step) << s.finished << true;
        }
    }
}

// The move of interruptedMove, killed at the step it names (SIGKILL: nothing is tidied up).
void TestMailMove::interruptedMoveChild()
{
    const QString tb = qEnvironmentVariable("NK_CUT_TB");
    if (tb.isEmpty())
        QSKIP("runs inside interruptedMove");
    const QString target = qEnvironmentVariable("NK_CUT_TARGET");
    const int step = qEnvironmentVariableIntValue("NK_CUT_STEP");
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tb, list, info));
    TMoveContext context;
    context.TbApp = tb;
    context.List = &list;
    context.MailProfile = QStringLiteral("default");
    context.MailDir = tb + QStringLiteral("p.default");
    context.Documents = tb;
    QStringList shown;
    context.ShowMessage = [&shown](const QString& text) { shown << text; };
    context.Confirm = [](const QString&, bool) { return true; };
    context.AskCloseClient = [](const QString&) { return true; };
    context.BrowseFolder = [target](const QString&, const QString&, QString& dir) {
        dir = target;
        return true;
    };
    context.Reached = [step](TMoveStep reached) {
        if (reached == step)
            ::kill(::getpid(), SIGKILL);
    };
    SetMailClientRunningCheck([](const QStringList&) { return false; });
    MoveMailData(context);
    QFAIL(
        qPrintable(QStringLiteral("the step was never reached: ") + shown.join(QLatin1Char('|'))));
}

void TestMailMove::interruptedMove()
{
    QFETCH(QString, way);
    QFETCH(int, step);
    QFETCH(bool, finished);
    QFETCH(bool, client);
    std::unique_ptr<TinyTmpfs> disk;
    QString target = path(QStringLiteral("Mail"));
    if (way == QStringLiteral("copy")) {
        disk = std::make_unique<TinyTmpfs>(8192);
        QVERIFY2(disk->isMounted(), qPrintable(disk->reason()));
        target = disk->path() + QStringLiteral("/Mail");
    }
    QVERIFY(QDir().mkpath(target));
    if (way == QStringLiteral("entries"))
        QVERIFY(QFile(target + QStringLiteral("/readme.txt")).open(QIODevice::WriteOnly));
    const QStringList before = entries(target);
    TProfileList list;
    TMoveContext context;
    QStringList shown;
    QVERIFY(setUpMove(list, context, target, shown));
    const QString tb = context.TbApp;
    const QString profile = context.MailDir;
    const QStringList original = entries(profile);

    const ChildResult child = runSelf(QStringLiteral("interruptedMoveChild"),
        SelfRun {{},
            {QStringLiteral("NK_CUT_TB=") + tb, QStringLiteral("NK_CUT_TARGET=") + target,
                QStringLiteral("NK_CUT_STEP=") + QString::number(step)},
            {}, {}});
    QVERIFY2(child.exitCode == -1, qPrintable(child.output));  // killed
    QVERIFY(QFileInfo::exists(MoveRecordName(tb)));
    // What the client finds when it starts before Nestkeep does.
    auto named = [&] {
        TProfileList now;
        TProfilesIniInfo info;
        LoadProfileList(tb, now, info);
        return now.GetFullPath(QStringLiteral("default"));
    };
    // Every entry of the profile, as it was (the folder may hold more).
    auto holdsProfile = [&](const QString& folder) {
        if (folder.isEmpty())
            return false;
        const QJsonObject want = QJsonDocument::fromJson(m_listing).object();
        const QJsonObject have = QJsonDocument::fromJson(listTree(folder)).object();
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (have.value(it.key()) != it.value())
                return false;
        }
        return !want.isEmpty();
    };
    // A copy is long: the client may start meanwhile, and finds the whole profile. A rename is
    // one step, so only the next start can mend one cut in that instant.
    if (way == QStringLiteral("copy"))
        QVERIFY2(holdsProfile(named()), qPrintable(named()));

    // The client makes what it misses of a profile (fresh settings, an empty address book),
    // and a file of its own.
    QStringList made;
    if (client) {
        QVERIFY(QDir().mkpath(profile));
        const QStringList there = entries(profile);
        for (const QString& name : original) {
            if (there.contains(name))
                continue;
            QFile file(profile + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("made by the client\n");
            made << name;
        }
        QVERIFY(!made.isEmpty());
        QFile own(profile + QStringLiteral("/session.json"));
        QVERIFY(own.open(QIODevice::WriteOnly));
    }

    // The next start.
    const QString message = RecoverInterruptedMove(tb);
    QVERIFY2(message.contains(finished ? QStringLiteral("The move was finished")
                                       : QStringLiteral("The move was undone")),
        qPrintable(message));
    QVERIFY(!QFileInfo::exists(MoveRecordName(tb)));
    const QString now = QDir::cleanPath(named());
    QCOMPARE(now, QDir::cleanPath(finished ? target : profile));
    QVERIFY(holdsProfile(now));
    if (finished) {
        QVERIFY(QFileInfo(profile).isDir());
        QVERIFY(entries(profile).isEmpty());
    } else if (!client) {
        QCOMPARE(listTree(profile), m_listing);
        QCOMPARE(entries(target), before);
    } else {
        // The user's own entries are back; what the client made is beside the profile.
        QCOMPARE(entries(target), before);
        const QString aside = profile + QStringLiteral(".made-during-move");
        QVERIFY2(message.contains(aside), qPrintable(message));
        for (const QString& name : made) {
            QFile file(aside + QLatin1Char('/') + name);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(file.readAll(), QByteArray("made by the client\n"));
        }
    }
    QCOMPARE(RecoverInterruptedMove(tb), QString());
}

// A Nestkeep that starts while another one moves (a scheduled backup) leaves the move alone.
void TestMailMove::runningMoveNotTakenForCut()
{
    const QString tb = path(QStringLiteral("tb/"));
    const QString profile = tb + QStringLiteral("p.default");
    QVERIFY(copyProfile(profile, false));
    const QString target = path(QStringLiteral("Mail"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/prefs.js")));  // being copied
    const TMoveRecord record = CutCopyRecord(QStringLiteral("default"), profile, target);
    QCOMPARE(WriteMoveRecord(tb, record), 0);
    {
        const TWorkLock moving(tb);
        QVERIFY(moving.Held());
        QCOMPARE(RecoverInterruptedMove(tb), QString());
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/prefs.js")));
        QVERIFY(QFileInfo::exists(MoveRecordName(tb)));
        // Nor does a second move start meanwhile.
        TProfileList list;
        TMoveContext context;
        QStringList shown;
        QVERIFY(QFile::remove(MoveRecordName(tb)));
        platform::removeTree(profile);
        QVERIFY(setUpMove(list, context, path(QStringLiteral("Other")), shown));
        SetMailClientRunningCheck([](const QStringList&) { return false; });
        QVERIFY(!MoveMailData(context));
        SetMailClientRunningCheck({});
        QCOMPARE(shown, QStringList {WorkLockedText()});
        QCOMPARE(listTree(profile), m_listing);
        QCOMPARE(WriteMoveRecord(tb, record), 0);
    }
    // Once it is no longer held, the record is one of a move cut short.
    QVERIFY(RecoverInterruptedMove(tb).contains(QStringLiteral("The move was undone")));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/prefs.js")));
}

SORVANE_TEST_MAIN(TestMailMove)
#include "tst_MailMove.moc"
