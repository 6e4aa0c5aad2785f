/*
 * Checks removal of folder trees, the paths removal must refuse, and file names that are no UTF-8,
 * all on real entries. init() gives every run a fresh folder with an "outside" neighbour that
 * links point to, and cleanup() clears it through the removal code under test. Removal tests
 * compare the returned code with the counts and failures in TreeRemoval, then look at the disk.
 * Name tests follow raw bytes into text and back, with Python as a second opinion. Tests that need
 * a mount skip where none can be made, and one test runs this program again as an unprivileged
 * user.
 */
#include "platform/FileIo.h"
#include "platform/FileNames.h"
#include "platform/FileOps.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Environment variable that hands the tree's path from reportsWhatStays to the child run.
const char ChildTreeVar[] = "SORVANE_TEST_TREE";

// Replaces existing content. True only when the file opened and write took the full length.
bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Puts usable and escaped names into one sorted list, so a comparison does not depend on the order
// in which the folder is read and no odd name slips by.
QStringList entries(const QString& folder)
{
    QStringList names;
    QStringList unusable;
    platform::listFolder(folder, names, unusable);
    names += unusable;
    names.sort();
    return names;
}

// Looks at the entry itself, not at a link's target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: 040750 becomes 0750. The zeroed struct makes a
// failed lstat give 0.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// tree/a/b/file, tree/a/ro (0444), tree/empty/, tree/.hidden, tree/a/out -> Outside,
// tree/a/b/up -> ../..; tree/a/b is 0555.
void buildTree(const QString& tree, const QString& outside)
{
    QDir().mkpath(tree + QStringLiteral("/a/b"));
    QDir().mkpath(tree + QStringLiteral("/empty"));
    writeFile(tree + QStringLiteral("/a/b/file"));
    // A read-only file can still be unlinked, since that is decided by the folder's mode. The 0555
    // on a/b is the one that stands in the way of an ordinary user.
    writeFile(tree + QStringLiteral("/a/ro"));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/a/ro")).constData(), 0444);
    writeFile(tree + QStringLiteral("/.hidden"));
    QFile::link(outside, tree + QStringLiteral("/a/out"));
    // Relative to tree/a/b this leads back to tree, so a walk that followed links would go round
    // in circles. It must be made before the chmod below, after which an ordinary user can add
    // nothing to a/b.
    QFile::link(QStringLiteral("../.."), tree + QStringLiteral("/a/b/up"));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/a/b")).constData(), 0555);
}

}  // namespace

class TestFileOps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void removeTree_data();
    void removeTree();
    void refusals_data();
    void refusals();
    void stopsAtMounts();
    void homeUnderAnotherName();
    void reportsWhatStays();
    void reportsWhatStaysChild();
    void escapedNames_data();
    void escapedNames();
    void utf8AgreesWithPython();
    void listFolderSetsApartUnusableNames_data();
    void listFolderSetsApartUnusableNames();
    void readFolderEntriesWithoutFileStatus_data();
    void readFolderEntriesWithoutFileStatus();
    void strayNamesCarried_data();
    void strayNamesCarried();

private:
    // Replaced by init() for each run and kept until the next one, so cleanup() and the helpers
    // can use its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_outside;
};

// QtTest calls this before every test function and again for every data row. The two entries made
// in "outside" are what removeTree() expects to find untouched.
void TestFileOps::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(m_outside + QStringLiteral("/deeper")));
    QVERIFY(writeFile(m_outside + QStringLiteral("/keep")));
}

// Names that are no text cannot be removed through Qt: the test folder goes through platform.
void TestFileOps::cleanup()
{
    platform::removeTree(m_dir->path());
}

void TestFileOps::removeTree_data()
{
    QTest::addColumn<QString>("subject");  // relative to the test folder
    QTest::addColumn<bool>("removeRoot");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::addColumn<bool>("stays");  // the subject exists afterwards
    // The tree holds 5 entries that are no folders (3 files, 2 links) and 3 folders below it.
    QTest::newRow("tree") << "tree" << true << 0 << 5 << 4 << false;
    // The folders below the root are a, a/b and empty, so 3 are counted here and 4 when the root
    // goes too. Links count as files.
    QTest::newRow("tree, root kept") << "tree" << false << 0 << 5 << 3 << true;
    QTest::newRow("tree with trailing slashes") << "tree//" << true << 0 << 5 << 4 << false;
    // Resolves to tree itself, so the counts match the plain row although the path runs through a
    // folder that is removed on the way.
    QTest::newRow("tree through dot") << "tree/a/.." << true << 0 << 5 << 4 << false;
    QTest::newRow("file") << "tree/a/b/file" << true << 0 << 1 << 0 << false;
    // Keeping the root of something that is no folder leaves nothing to do: code 0, both counts 0,
    // and the file stays.
    QTest::newRow("file, root kept") << "tree/a/b/file" << false << 0 << 0 << 0 << true;
    QTest::newRow("link to a folder") << "tree/a/out" << true << 0 << 1 << 0 << false;
    // For the kernel a trailing slash means the folder behind the link. Here the link itself has
    // to go and its target has to stay.
    QTest::newRow("link to a folder, slash") << "tree/a/out/" << true << 0 << 1 << 0 << false;
    QTest::newRow("link, root kept") << "tree/a/out" << false << 0 << 0 << 0 << true;
    QTest::newRow("missing") << "missing" << true << ENOENT << 0 << 0 << false;
    QTest::newRow("below a missing folder") << "missing/x" << true << ENOENT << 0 << 0 << false;
}

void TestFileOps::removeTree()
{
    QFETCH(QString, subject);
    QFETCH(bool, removeRoot);
    QFETCH(int, code);
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(bool, stays);
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    buildTree(tree, m_outside);
    ::chmod(QFile::encodeName(tree).constData(), 0750);

    platform::TreeRemovalOptions options;
    options.removeRoot = removeRoot;
    platform::TreeRemoval result;
    const QString path = m_dir->path() + QLatin1Char('/') + subject;
    QCOMPARE(platform::removeTree(path, options, result), code);
    // A missing subject is told by the return code alone; it does not count as an error inside the
    // tree.
    QCOMPARE(result.errors, 0);
    QVERIFY(result.failures.isEmpty());
    QCOMPARE(result.files, files);
    QCOMPARE(result.folders, folders);
    // exists() follows links and is false for a broken one, so isSymLink() is asked as well.
    QFileInfo after(path);
    QCOMPARE(after.exists() || after.isSymLink(), stays);
    if (subject == QLatin1String("tree") && stays) {
        QCOMPARE(entries(tree), QStringList());
        // 0750 was set just before the call, so a removal that changes the root's mode on the way
        // must put it back.
        QCOMPARE(modeOf(tree), mode_t(0750));
    }
    // Nothing outside the subject is touched, whatever the links inside it.
    QCOMPARE(entries(m_outside), QStringList({QStringLiteral("deeper"), QStringLiteral("keep")}));
    QVERIFY(QFileInfo::exists(m_dir->path()));
}

void TestFileOps::refusals_data()
{
    QTest::addColumn<QString>("subject");  // "~" stands for the home folder
    QTest::addColumn<int>("code");
    QTest::newRow("root") << "/" << EPERM;
    // Has to be resolved before it is judged: as text it is not "/".
    QTest::newRow("root, dotted") << "/tmp/.." << EPERM;
    QTest::newRow("home") << "~" << EPERM;
    QTest::newRow("home, slash") << "~/" << EPERM;
    QTest::newRow("above home") << "~/.." << EPERM;
    // The trailing dot leads through the link to home. The bare link would name just the link,
    // which may be removed like other links.
    QTest::newRow("home through a link") << "homelink/." << EPERM;
    QTest::newRow("empty") << "" << EINVAL;
    // Protection covers home and what lies above it, not the entries inside it.
    QTest::newRow("below home") << "~/sub" << 0;
}

void TestFileOps::refusals()
{
    QFETCH(QString, subject);
    QFETCH(int, code);
    // The test environment's home is a temporary folder: a refusal that fails harms nothing.
    const QString home = QDir::homePath();
    // Ends the row before anything is removed if home is not inside the test environment.
    QVERIFY(home.startsWith(sorvane::test::testRoots().root()));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/sub")));
    QVERIFY(writeFile(home + QStringLiteral("/sub/file")));
    QVERIFY(QFile::link(home, m_dir->path() + QStringLiteral("/homelink")));
    // "~/.." becomes home plus "/..", "homelink/." goes below the test folder, and absolute paths
    // stay. The empty subject must stay empty too, or its row would test the test folder instead
    // of EINVAL.
    QString path = subject;
    if (path.startsWith(QLatin1Char('~')))
        path = home + path.mid(1);
    else if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        path = m_dir->path() + QLatin1Char('/') + path;

    platform::TreeRemovalOptions options;
    options.refuseProtected = true;
    platform::TreeRemoval result;
    QCOMPARE(platform::removeTree(path, options, result), code);
    QCOMPARE(result.errors, 0);
    // Gone in the one allowed row, still there after each refusal.
    QCOMPARE(QFileInfo::exists(home + QStringLiteral("/sub/file")), code != 0);
    QVERIFY(QFileInfo::exists(home));
    QString resolved;
    // The check alone must give the same verdict as the removal. In the allowed row the folder is
    // already gone by now, and the answer is still 0.
    QCOMPARE(platform::checkRemovable(path, resolved), code);
}

void TestFileOps::stopsAtMounts()
{
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    const QString mounted = tree + QStringLiteral("/sub/mounted");
    QVERIFY(QDir().mkpath(mounted));
    QVERIFY(writeFile(tree + QStringLiteral("/sub/file")));
    // Mounted over a folder inside the tree, so the walk meets another file system halfway down.
    sorvane::test::TinyTmpfs tmpfs(mounted, 64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1").arg(tmpfs.reason())));
    // Written after mounting, so it lies on the tmpfs and not in the folder hidden beneath it.
    QVERIFY(writeFile(mounted + QStringLiteral("/other-fs"), "keep"));

    platform::TreeRemoval result;
    QCOMPARE(platform::removeTree(tree, {}, result), EBUSY);
    // sub and tree must stay as well, since they still hold the mount, but they are not counted:
    // the one failure names the cause.
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.failures.size(), 1);
    QCOMPARE(result.failures.first().path, mounted);
    QCOMPARE(result.failures.first().error, EBUSY);
    QVERIFY(QFileInfo::exists(mounted + QStringLiteral("/other-fs")));
    // A mount in the way does not end the walk; the file beside it is still removed.
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/sub/file")));

    // Asked to refuse them, the mount root itself is refused whole.
    platform::TreeRemovalOptions options;
    options.refuseProtected = true;
    QCOMPARE(platform::removeTree(mounted, options, result), EBUSY);
    QVERIFY(QFileInfo::exists(mounted + QStringLiteral("/other-fs")));
}

// A bind mount of the folder above home shows home under a name that is no mount root: it
// is still home, found by identity.
void TestFileOps::homeUnderAnotherName()
{
    const QString home = QDir::homePath();
    QVERIFY(QDir().mkpath(home));
    const QString view = m_dir->path() + QStringLiteral("/view");
    QVERIFY(QDir().mkpath(view));
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    // Binds the parent of home, not home itself. Home then appears as an ordinary folder inside
    // the view, with the same identity under another path.
    mount.start(
        QStringLiteral("mount"), {QStringLiteral("--bind"), QFileInfo(home).absolutePath(), view});
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("cannot bind-mount here (needs root): ")
            + QString::fromLocal8Bit(mount.readAll()).trimmed()));
    // Set up once the mount stands, so each later way out, a failed check included, unmounts
    // before cleanup() reaches the folder. The -l detaches the view even while it is in use.
    const auto unmount = qScopeGuard([&view] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), view});
    });
    const QString other = view + QLatin1Char('/') + QFileInfo(home).fileName();
    QVERIFY(QFileInfo(other).isDir());
    // Makes sure the refusal below cannot come from the mount check, which answers EBUSY; EPERM
    // must come from recognising home.
    QVERIFY(!platform::isMountRoot(other));
    QString resolved;
    QCOMPARE(platform::checkRemovable(other, resolved), EPERM);
    platform::TreeRemovalOptions options;
    options.refuseProtected = true;
    platform::TreeRemoval result;
    QCOMPARE(platform::removeTree(other, options, result), EPERM);
    QVERIFY(QFileInfo::exists(home));
}

// Root ignores permission bits: what cannot go is made by an unprivileged user's run.
void TestFileOps::reportsWhatStays()
{
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/locked")));
    QVERIFY(writeFile(tree + QStringLiteral("/locked/kept")));
    // A name that is no UTF-8 is reported with its byte escaped.
    const QByteArray odd = QFile::encodeName(tree + QStringLiteral("/locked/")) + "caf\xE9";
    {
        const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Not recursive: the other user gets tree, while locked and its two files keep their owner. So
    // the child can change tree but cannot empty locked.
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), tree}), 0);
    // QTemporaryDir makes its folder for the owner alone, and the child has to pass through it to
    // reach tree.
    sorvane::test::openForOthers(m_dir->path());
    // The child process runs its own init() and gets another folder, so it has to be told which
    // tree is meant.
    qputenv(ChildTreeVar, QFile::encodeName(tree));
    const auto child = sorvane::test::runSelfUnprivileged(QStringLiteral("reportsWhatStaysChild"));
    QVERIFY2(child.exitCode == 0, qPrintable(child.output));
    QVERIFY2(child.output.contains(QLatin1String("PASS   : TestFileOps::reportsWhatStaysChild")),
        qPrintable(child.output));
    QCOMPARE(entries(tree), QStringList {QStringLiteral("locked")});
    // The child set this mode before removing; it has to be lifted to delete entries and restored
    // because the root stays.
    QCOMPARE(modeOf(tree), mode_t(0555));  // its mode given back
    QVERIFY(QFileInfo::exists(tree + QStringLiteral("/locked/kept")));
    // QTemporaryDir cannot remove the odd name: it goes the way it came.
    platform::TreeRemoval result;
    QCOMPARE(platform::removeTree(tree, {}, result), 0);
    // The two files the child had to leave, kept and the odd name. This run owns them and can
    // remove both.
    QCOMPARE(result.files, 2);
}

void TestFileOps::reportsWhatStaysChild()
{
    if (!sorvane::test::isUnprivilegedRun())
        return;  // runs only inside reportsWhatStays
    const QString tree = QFile::decodeName(qgetenv(ChildTreeVar));
    // These entries belong to the unprivileged user, so their modes can be changed and they must
    // all go, unlike locked. The modes are set from the inside out: once ro has mode 0, this user
    // can no longer reach inner.
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/ro/inner")));
    QVERIFY(writeFile(tree + QStringLiteral("/ro/inner/file")));
    QVERIFY(writeFile(tree + QStringLiteral("/plain")));
    ::chmod(QFile::encodeName(tree + QStringLiteral("/ro/inner")).constData(), 0555);
    ::chmod(QFile::encodeName(tree + QStringLiteral("/ro")).constData(), 0);
    ::chmod(QFile::encodeName(tree).constData(), 0555);

    platform::TreeRemoval result;
    QCOMPARE(platform::removeTree(tree, {}, result), EACCES);
    // The two files are plain and ro/inner/file, the two folders ro/inner and ro. The two errors
    // are the entries of locked; locked and tree stay because of them and add no errors of their
    // own.
    QCOMPARE(result.files, 2);
    QCOMPARE(result.folders, 2);
    QCOMPARE(result.errors, 2);
    QStringList reported;
    for (const auto& failure : std::as_const(result.failures)) {
        QCOMPARE(failure.error, EACCES);
        reported << failure.path;
    }
    // Failures come in the order of the walk, which depends on how the folder is read.
    reported.sort();
    QCOMPARE(reported,
        QStringList(
            {tree + QStringLiteral("/locked/caf\\xE9"), tree + QStringLiteral("/locked/kept")}));
}

// One name as raw bytes, whether those bytes are strict UTF-8, and the text to show for it. The
// table serves both escapedNames and utf8AgreesWithPython.
struct NameCase {
    const char* row;
    QByteArray bytes;
    bool utf8;
    QString shown;
};

// Valid names are shown as they are; in the others each offending byte becomes a backslash, x and
// two hex digits. The bad rows break UTF-8 in different ways: C0 AF spells "/" in two bytes where
// one is enough, E2 82 lacks its third byte, and F4 90 80 80 would be 0x110000, one past the last
// code point.
static QList<NameCase> nameCases()
{
    return {
        {"ascii", "plain.txt", true, QStringLiteral("plain.txt")},
        {"utf-8", "caf\xC3\xA9", true, QStringLiteral("caf\u00E9")},
        {"four bytes", "\xF0\x9F\x98\x80", true, QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"latin-1 byte", "caf\xE9", false, QStringLiteral("caf\\xE9")},
        {"lone 0xFF", "\xFF", false, QStringLiteral("\\xFF")},
        {"overlong slash", "a\xC0\xAF", false, QStringLiteral("a\\xC0\\xAF")},
        {"surrogate", "\xED\xA0\x80", false, QStringLiteral("\\xED\\xA0\\x80")},
        {"cut short", "x\xE2\x82", false, QStringLiteral("x\\xE2\\x82")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, QStringLiteral("\\xF4\\x90\\x80\\x80")},
    };
}

void TestFileOps::escapedNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("shown");
    for (const NameCase& c : nameCases())
        QTest::newRow(c.row) << c.bytes << c.utf8 << c.shown;
}

void TestFileOps::escapedNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QFETCH(QString, shown);
    QCOMPARE(platform::isUtf8Name(bytes), utf8);
    QCOMPARE(platform::escapedName(bytes), shown);
}

// Python's strict decoder agrees on what is UTF-8, for every name of the table in one run.
void TestFileOps::utf8AgreesWithPython()
{
    QByteArray input;
    QByteArray expected;
    for (const NameCase& c : nameCases()) {
        // Hex keeps each name on one line whatever its bytes are. The answers come back as one
        // string, a digit per name in table order: 111000000 for this table.
        input += c.bytes.toHex() + '\n';
        expected += c.utf8 ? "1" : "0";
    }
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import sys\n"
                "def ok(b):\n"
                "    try:\n"
                "        b.decode('utf-8')\n"
                "        return '1'\n"
                "    except UnicodeDecodeError:\n"
                "        return '0'\n"
                "print(''.join(ok(bytes.fromhex(l.strip())) for l in sys.stdin if l.strip()))")});
    QVERIFY(python.waitForStarted());
    python.write(input);
    // Python reads until the end of its input. Without this it would keep waiting and never print
    // the answer.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.readAllStandardOutput().trimmed(), expected);
}

void TestFileOps::listFolderSetsApartUnusableNames_data()
{
    QTest::addColumn<bool>("foldersOnly");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("unusable");
    QTest::newRow("all") << false << QStringList {"f\u00e9.txt", "ok"}
                         << QStringList {"caf\\xE9.txt", "d\\xFF"};
    // The filter applies to both lists: of the four entries, ok and the one shown as d\xFF are
    // folders, and the two .txt files drop out.
    QTest::newRow("folders only") << true << QStringList {"ok"} << QStringList {"d\\xFF"};
}

// Names made from raw bytes: the ones that are no UTF-8 never come back as another name (the
// lossy decoding would give "d\uFFFD"), but escaped and apart.
void TestFileOps::listFolderSetsApartUnusableNames()
{
    QFETCH(bool, foldersOnly);
    QFETCH(QStringList, names);
    QFETCH(QStringList, unusable);
    const QByteArray root = QFile::encodeName(m_dir->path() + QStringLiteral("/raw"));
    // Plain system calls on bytes, because a name with a stray byte would not survive an ordinary
    // conversion from QString.
    QCOMPARE(::mkdir(root.constData(), 0700), 0);
    QCOMPARE(::mkdir((root + "/d\xff").constData(), 0700), 0);
    QCOMPARE(::mkdir((root + "/ok").constData(), 0700), 0);
    // The same letter twice: E9 alone is Latin-1 and no UTF-8, C3 A9 is its UTF-8 form. Only the
    // first may land among the unusable names.
    for (const char* name : {"/caf\xe9.txt", "/f\xc3\xa9.txt"}) {
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QStringList foundNames;
    QStringList foundUnusable;
    QCOMPARE(
        platform::listFolder(QFile::decodeName(root), foundNames, foundUnusable, foldersOnly), 0);
    foundNames.sort();
    foundUnusable.sort();
    QCOMPARE(foundNames, names);
    QCOMPARE(foundUnusable, unusable);
}

void TestFileOps::readFolderEntriesWithoutFileStatus_data()
{
    QTest::addColumn<bool>("fileStatus");
    QTest::newRow("every entry looked at") << true;
    QTest::newRow("plain files by name only") << false;
}

void TestFileOps::readFolderEntriesWithoutFileStatus()
{
    // Folders and links are looked at either way: only they may be folders.
    QFETCH(bool, fileStatus);
    const QString root = m_dir->path() + QStringLiteral("/entries");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/dir")));
    QFile plain(root + QStringLiteral("/plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("abc") == 3);
    plain.close();
    QVERIFY(QFile::link(root + QStringLiteral("/plain"), root + QStringLiteral("/tofile")));
    QVERIFY(QFile::link(root + QStringLiteral("/dir"), root + QStringLiteral("/todir")));
    // The target does not exist, so this entry must be listed as a link that is no folder instead
    // of failing the whole read.
    QVERIFY(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/broken")));
    std::vector<platform::FolderEntry> entries;
    QCOMPARE(platform::readFolderEntries(root, entries, nullptr, fileStatus), 0);
    QStringList got;
    // Turns each entry into one line so that a mismatch shows every field. The size is printed as
    // -1 where it says nothing fixed: for folders, for the broken link, and where no status was
    // taken.
    for (const platform::FolderEntry& entry : entries)
        got.append(QStringLiteral("%1 folder=%2 link=%3 status=%4 size=%5")
                       .arg(entry.name)
                       .arg(entry.folder)
                       .arg(entry.link)
                       .arg(entry.status)
                       .arg(entry.status && !entry.folder
                                   && !(entry.link && entry.name == QLatin1String("broken"))
                               ? entry.size
                               : -1));
    got.sort();
    // The plain file is the one entry that differs between the two rows. The link tofile has size
    // 3 in both, the size of its target and not the length of the link.
    const QString plainLine = fileStatus ? QStringLiteral("plain folder=0 link=0 status=1 size=3")
                                         : QStringLiteral("plain folder=0 link=0 status=0 size=-1");
    QCOMPARE(got,
        (QStringList {QStringLiteral("broken folder=0 link=1 status=1 size=-1"),
            QStringLiteral("dir folder=1 link=0 status=1 size=-1"), plainLine,
            QStringLiteral("todir folder=1 link=1 status=1 size=-1"),
            QStringLiteral("tofile folder=0 link=1 status=1 size=3")}));
}

void TestFileOps::strayNamesCarried_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Latin-1 byte") << QByteArray("bad\xff.txt");
    QTest::newRow("lone continuation byte") << QByteArray("\x80lone.txt");
    QTest::newRow("overlong sequence") << QByteArray("over\xc0\xaf.txt");
    // Read leniently, ED B3 BF would give U+DCFF. Strict UTF-8 has no surrogates, so the three
    // bytes must come back one by one.
    QTest::newRow("UTF-8 form of a surrogate") << QByteArray("sur\xed\xb3\xbf.txt");
    QTest::newRow("valid UTF-8") << QByteArray("caf\xc3\xa9.txt");
    // A backslash, an x and two letters in plain ASCII. It is valid UTF-8 and must not turn into
    // the byte 0xFF on the way back.
    QTest::newRow("looks like an escape") << QByteArray("bad\\xFF.txt");
    // U+10080 is a surrogate pair whose low half lies among the carried bytes.
    QTest::newRow("pair beside a stray byte") << QByteArray("\xf0\x90\x82\x80\xff");
}

// Any byte name is carried through a text and back, and every call of the layer reaches the
// very file: the names readdir lists afterwards are the bytes, not a lossy decoding of them.
void TestFileOps::strayNamesCarried()
{
    QFETCH(QByteArray, bytes);
    // The carried form is for passing names around and has to give back the exact bytes;
    // shownName() makes the form for people. For valid UTF-8 the carried form is the ordinary
    // text.
    const QString carried = platform::carriedName(bytes);
    QCOMPARE(platform::nameBytes(carried), bytes);
    QCOMPARE(platform::carriesStrayBytes(carried), !platform::isUtf8Name(bytes));
    QCOMPARE(platform::shownName(carried), platform::escapedName(bytes));
    if (platform::isUtf8Name(bytes))
        QCOMPARE(carried, QString::fromUtf8(bytes));

    const QString root = m_dir->path() + QStringLiteral("/carried");
    QCOMPARE(platform::makeFolder(root, 0700), 0);
    // The same odd name is used for the folder and for the file in it, so a path has to be
    // converted correctly in its middle as well as at its end.
    const QString folder = root + QLatin1Char('/') + carried;
    QCOMPARE(platform::makeFolder(folder, 0700), 0);
    const QString file = folder + QLatin1Char('/') + carried;
    platform::FileDescriptor fd;
    QCOMPARE(platform::openFile(file, platform::FileAccess::Write, true, 0600, fd), 0);
    qint64 done = 0;
    // The name's bytes are also the content, so the size and the data read back further down can
    // be checked against the same array.
    QCOMPARE(platform::writeFully(fd.get(), bytes.constData(), bytes.size(), done), 0);
    fd = platform::FileDescriptor();
    QCOMPARE(platform::renameFile(file, file + QStringLiteral(".2")), 0);
    platform::FileStatus status;
    QCOMPARE(platform::statFile(file + QStringLiteral(".2"), false, status), 0);
    QCOMPARE(status.size, bytes.size());

    // Readdir, through another implementation than ours.
    const sorvane::test::ToolResult listed = sorvane::test::runPython(
        QStringLiteral("import os, sys\n"
                       "root = os.fsencode(sys.argv[1])\n"
                       "for d in os.listdir(root):\n"
                       "    for f in os.listdir(os.path.join(root, d)):\n"
                       "        sys.stdout.write((d + b'/' + f).hex() + '\\n')\n"),
        {root});
    QVERIFY2(listed.ok(), qPrintable(listed.describe()));
    // One line is expected, such as 80 "lone.txt/" 80 "lone.txt.2" for the second row. Python is
    // given and lists bytes, and prints hex, so no decoding on its side can hide a changed name.
    QCOMPARE(QByteArray::fromHex(listed.out.trimmed()), bytes + '/' + bytes + ".2");

    QStringList names;
    QStringList unusable;
    QCOMPARE(
        platform::listFolder(folder, names, unusable, false, platform::StrayNames::Carried), 0);
    // With StrayNames::Carried the odd names come back among the usable ones in a form that can be
    // opened again, and nothing is set apart.
    QCOMPARE(names, QStringList {carried + QStringLiteral(".2")});
    QVERIFY(unusable.isEmpty());
    std::vector<platform::FolderEntry> entries;
    QCOMPARE(platform::readFolderEntries(root, entries), 0);
    QCOMPARE(entries.size(), size_t(1));
    // An entry holds both forms: carried to build paths from, name with the stray bytes escaped
    // for showing.
    QCOMPARE(entries[0].carried, carried);
    QCOMPARE(entries[0].name, platform::escapedName(bytes));
    QByteArray content;
    // Reading through the carried path closes the circle: the file found is the one written and
    // renamed above.
    QCOMPARE(platform::readRegularFile(file + QStringLiteral(".2"), 1024, content), 0);
    QCOMPARE(content, bytes);
}

SORVANE_TEST_MAIN(TestFileOps)
#include "tst_FileOps.moc"
