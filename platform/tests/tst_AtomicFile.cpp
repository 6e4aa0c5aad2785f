/*
 * Tests platform::AtomicFile and the write functions of its namespace on real files, checking
 * after a save, a refusal or a kill what the target and its folder hold. Four tests have two
 * halves: the parent prepares a folder and starts this program again for the same row with
 * SubjectVariable set, the child finds that variable and does the writing, and the parent then
 * checks what is left. The child may run with preloaded kernel refusals, as another user, without
 * /proc, or until it is killed. The overrides of the stat calls pass each call on and feed one
 * process-wide counter, which a LookCounter switches on for its lifetime. Rows that need a mount
 * this machine cannot give are skipped, not failed.
 */
#include "platform/AtomicFile.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/FuseMirror.h"
#include "tests/support/KernelRefusals.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::AtomicFile;
using sorvane::test::ChildResult;
using sorvane::test::SelfRun;

namespace {

// A plain write, not an atomic one, used to lay out what a test starts from. Truncate drops old
// content but leaves the mode of an existing file. The data is on its way to the kernel once the
// function returns, because the QFile is closed as it goes out of scope.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened yields "<missing>", so a comparison tells it from a file that is
// there but empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes straight to the descriptor with no buffer between, so a full disk shows up here as the
// errno and not at some later flush. 0 means that one call took the whole array.
int WriteAll(AtomicFile& file, const QByteArray& data)
{
    return ::write(file.fd(), data.constData(), size_t(data.size())) == data.size() ? 0 : errno;
}

// On failure the mode is 0, so a missing file fails S_ISREG, S_ISLNK and a comparison with a
// non-zero mode without a check of its own. With follow false the link itself is described. Both
// calls go through the overrides below and count as looks while a LookCounter lives.
struct stat StatOf(const QString& path, bool follow = true)
{
    struct stat st { };
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        st.st_mode = 0;
    return st;
}

// Everything in the folder, hidden entries too.
QStringList Entries(const QString& folder)
{
    // QDir::System brings in FIFOs, sockets, devices and links that lead nowhere, which AllEntries
    // alone leaves out. Sorting by name lets the result be compared with a literal list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The folder a re-run of the test works in; empty in the test's own run.
constexpr char SubjectVariable[] = "SORVANE_ATOMIC_SUBJECT";

// Non-empty means that this process is the child of a re-run. The tests that use it ask right
// after fetching their row, before they set anything up, so that the child never repeats the
// parent's preparations or starts a child of its own.
QString SubjectFolder()
{
    return qEnvironmentVariable(SubjectVariable);
}

// Runs the current test row again as How says, in Folder.
ChildResult RunSubject(const char* function, const QString& folder, SelfRun how)
{
    // The settings come by value, so the variable is added to this copy and to whatever
    // environment the caller has already put in.
    how.environment << QString::fromLatin1(SubjectVariable) + QLatin1Char('=') + folder;
    // Qt Test takes "function:tag" as an argument and runs just that row, for example
    // "unnamedRefused:no space". The child therefore fetches the same values as its parent.
    return sorvane::test::runSelf(
        QString::fromLatin1(function) + ':' + QString::fromUtf8(QTest::currentDataTag()), how);
}

// Whether an unnamed file made in Folder can be linked by its descriptor alone: errno of the
// try, 0 when it could (the link is taken back).
int LinkByDescriptor(const QString& folder)
{
    // Gives the same answer a commit would meet in this folder, so a test can prove that the
    // refusal it relies on is really in force.
    const QByteArray name = QFile::encodeName(folder);
    // O_TMPFILE is given the folder, not a file name: it makes a file that has no name and that
    // vanishes with its last descriptor unless it is linked in.
    const int fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray probe = name + "/.probe";
    // With AT_EMPTY_PATH and an empty path, linkat links the descriptor itself. A kernel that
    // wants a capability the user lacks answers ENOENT. The errno is saved at once, since unlink
    // and close below may change it.
    const int error = ::linkat(fd, "", AT_FDCWD, probe.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (error == 0)
        ::unlink(probe.constData());
    ::close(fd);
    return error;
}

// The folder a row works in: "disk" (a temporary folder) or "fuse" (a bindfs mirror of one,
// which makes no unnamed files); error() says why there is none.
class RowFolder {
public:
    // Any name but "fuse" means the plain temporary folder. A failed mount is not reported by an
    // exception, so callers must look at error() before they use path().
    explicit RowFolder(const QString& fileSystem)
    {
        if (fileSystem == "fuse") {
            m_fuse = std::make_unique<sorvane::test::FuseMirror>();
            if (!m_fuse->isMounted())
                m_error = m_fuse->reason();
        }
    }
    // m_dir is made for a fuse row too, but the mirror's path goes first.
    QString path() const { return m_fuse ? m_fuse->path() : m_dir.path(); }
    const QString& error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<sorvane::test::FuseMirror> m_fuse;
    QString m_error;
};

// A settings file of one save of a run: a header with its number, then enough of one letter
// that a save takes a while; whole() tells a complete one.
constexpr qsizetype GenerationSize = 256 * 1024;

// The text is exactly GenerationSize bytes long, whatever the number. For 27 the header
// "generation 27\n" takes 14 bytes, and 262144 - 14 = 262130 letters 'b' follow, as 27 % 26 is 1.
// The number must not be negative, or the letter leaves the alphabet.
QByteArray Generation(int number)
{
    QByteArray data = "generation " + QByteArray::number(number) + "\n";
    data.append(GenerationSize - data.size(), char('a' + number % 26));
    return data;
}

// Reads the number from the header, builds the text that number stands for and compares the whole.
// A cut file, an empty one, or one mixed from two saves differs somewhere, and the "<missing>" of
// ReadFile fails at the prefix.
bool WholeGeneration(const QByteArray& data)
{
    const qsizetype end = data.indexOf('\n');
    bool ok = false;
    // 11 is the length of "generation ", so mid() leaves the digits alone.
    const int number = data.left(end).mid(11).toInt(&ok);
    return data.startsWith("generation ") && ok && data == Generation(number);
}

// Counts the looks (the stat calls, which the calls below pass on) at names that begin with
// a watched prefix, in this process; a look at a name that does not exist searches the whole
// folder.
std::atomic<int> g_looks {0};
// Guards g_watchedPrefix, which is a plain array: the prefix is written before this turns true,
// and the acquiring load in NoteLook makes it visible to any thread that sees true.
std::atomic<bool> g_watching {false};
// Holds 511 characters and the end mark; qstrncpy cuts a longer prefix, which would then match
// more names.
char g_watchedPrefix[512];

// Called by the overrides before they pass a call on, so a look counts whether or not the name
// exists.
void NoteLook(const char* path)
{
    // A null path is passed over here and left to the real call to judge.
    if (path == nullptr || !g_watching.load(std::memory_order_acquire))
        return;
    // Compares just the last part of the path: with the prefix ".target.", "/tmp/a/.target.x1"
    // counts and "/tmp/a/target" does not. A path without a slash is a name already.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // Relaxed order is enough for a plain total; nothing else is read on the strength of it.
    if (std::strncmp(name, g_watchedPrefix, std::strlen(g_watchedPrefix)) == 0)
        g_looks.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT looks behind this program in the search order and so finds the C library's function.
// Calling it by its plain name would come back to the override and never end. Function must be the
// exact pointer type of the call, as nothing checks the cast.
template<typename Function> Function RealCall(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One at a time: prefix, count and switch are shared by the whole process, and a second object
// would reset the first. Looks from any thread of this process count; those of a child process do
// not.
class LookCounter {
public:
    explicit LookCounter(const QByteArray& prefix)
    {
        // Prefix and count must be set before the switch, or a look on another thread could be
        // measured against the old prefix or lost in the reset.
        qstrncpy(g_watchedPrefix, prefix.constData(), sizeof g_watchedPrefix);
        g_looks = 0;
        g_watching = true;
    }
    ~LookCounter() { g_watching = false; }
    int looks() const { return g_looks; }
};

// Sets the umask for the lifetime of the object.
class ScopedUmask {
public:
    // The umask belongs to the process, not to a thread, so files made by other threads are
    // affected meanwhile. The destructor puts the old one back even when a failed check leaves the
    // test early.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) { }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

}  // namespace

extern "C" {

// Being defined in the program itself, this comes before the C library's stat in the dynamic
// search order, so shared libraries that look the name up reach it too. The real function is
// looked up on the first call and kept.
int stat(const char* path, struct stat* buffer) noexcept
{
    static const auto real = RealCall<int (*)(const char*, struct stat*)>("stat");
    NoteLook(path);
    return real(path, buffer);
}

int lstat(const char* path, struct stat* buffer) noexcept
{
    static const auto real = RealCall<int (*)(const char*, struct stat*)>("lstat");
    NoteLook(path);
    return real(path, buffer);
}

// The path may be relative to the folder descriptor. That needs no resolving here, because
// NoteLook goes by the last part of the path.
int fstatat(int folder, const char* path, struct stat* buffer, int flags) noexcept
{
    static const auto real = RealCall<int (*)(int, const char*, struct stat*, int)>("fstatat");
    NoteLook(path);
    return real(folder, path, buffer, flags);
}

// A look made with statx passes through none of the three overrides above, so without this one it
// would go uncounted.
int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* buffer) noexcept
{
    static const auto real =
        RealCall<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    NoteLook(path);
    return real(folder, path, flags, mask, buffer);
}

}  // extern "C"

// Qt Test runs the private slots, filling a test's table from the slot of the same name with _data
// and calling the test once per row. Tests share no folder, so none depends on another having run.
// The names passed to RunSubject and the one killedSaves gives its child must match the slots
// here, or the child finds no row to run.
class TestAtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modeRules_data();
    void modeRules();
    void ownerOfExistingTargetKept();
    void timesAreSetBeforeTheRename();
    void nothingLeftBehind_data();
    void nothingLeftBehind();
    void refusalToReplace_data();
    void refusalToReplace();
    void links_data();
    void links();
    void folderTargetRefused();
    void seenTarget_data();
    void seenTarget();
    void writeFileAtomicallyKeepsItsRules();
    void symLinkReplaced();
    void unnamedTemporary_data();
    void unnamedTemporary();
    void unnamedRefused_data();
    void unnamedRefused();
    void unnamedOfUnprivilegedUser_data();
    void unnamedOfUnprivilegedUser();
    void nonRegularTargets_data();
    void nonRegularTargets();
    void longTargetName_data();
    void longTargetName();
    void leftovers_data();
    void leftovers();
    void looksForLeftovers_data();
    void looksForLeftovers();
    void killedSaves_data();
    void killedSaves();
};

// The columns are plain int, so -1 can stand for "absent" and the enum values travel through casts
// that modeRules undoes.
void TestAtomicFile::modeRules_data()
{
    QTest::addColumn<int>("existingMode");  // -1: no target yet
    QTest::addColumn<int>("rule");
    QTest::addColumn<int>("givenMode");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("callerDefault");  // setDefaultMode's; -1: none
    QTest::addColumn<int>("expected");
    const int keep = int(AtomicFile::Mode::KeepOrDefault);
    const int keepPrivate = int(AtomicFile::Mode::KeepOrPrivate);
    const int given = int(AtomicFile::Mode::Given);
    // A new file under the default rule gets 0666 without the umask's bits: 022 leaves 0644, 077
    // leaves 0600 and 002 leaves 0664.
    QTest::newRow("new, default, umask 022") << -1 << keep << 0 << 022 << -1 << 0644;
    QTest::newRow("new, default, umask 077") << -1 << keep << 0 << 077 << -1 << 0600;
    QTest::newRow("new, default, umask 002") << -1 << keep << 0 << 002 << -1 << 0664;
    QTest::newRow("new, private") << -1 << keepPrivate << 0 << 022 << -1 << 0600;
    // With a umask of 0 nothing is masked, so 0600 can come from the private rule alone.
    QTest::newRow("new, private, umask 0") << -1 << keepPrivate << 0 << 0 << -1 << 0600;
    QTest::newRow("existing 0640 keeps it") << 0640 << keep << 0 << 022 << -1 << 0640;
    // A target without write permission can still be replaced: a rename needs the right to write
    // to the folder, not to the file.
    QTest::newRow("existing read-only keeps it") << 0444 << keep << 0 << 022 << -1 << 0444;
    QTest::newRow("existing 0644, private asked") << 0644 << keepPrivate << 0 << 022 << -1 << 0644;
    QTest::newRow("existing 0600, default asked") << 0600 << keep << 0 << 002 << -1 << 0600;
    // The given mode beats both the 0600 of the file that is there and the umask.
    QTest::newRow("given over an existing file") << 0600 << given << 0755 << 022 << -1 << 0755;
    QTest::newRow("given, new file, umask ignored") << -1 << given << 0640 << 077 << -1 << 0640;
    // A caller that read the umask once gives the mode of its new files itself.
    QTest::newRow("new, caller's default") << -1 << keep << 0 << 077 << 0664 << 0664;
    // The caller's default matters just where the default rule meets no target. Here the old
    // file's 0600 wins over 0644, and in the next row the private rule does.
    QTest::newRow("existing 0600, caller's default unused")
        << 0600 << keep << 0 << 022 << 0644 << 0600;
    QTest::newRow("new, private, caller's default unused")
        << -1 << keepPrivate << 0 << 0 << 0644 << 0600;
}

void TestAtomicFile::modeRules()
{
    QFETCH(int, existingMode);
    QFETCH(int, rule);
    QFETCH(int, givenMode);
    QFETCH(int, umask);
    QFETCH(int, callerDefault);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    if (existingMode >= 0) {
        QVERIFY(WriteFile(target, "old"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(existingMode)), 0);
    }
    // Set after the old file is laid out and before create, so that both create and commit run
    // under the row's umask.
    const ScopedUmask mask {mode_t(umask)};
    AtomicFile file;
    if (callerDefault >= 0)
        file.setDefaultMode(quint32(callerDefault));
    QCOMPARE(file.create(target), 0);
    // Private while it is written, whatever it becomes.
    QCOMPARE(int(StatOf(file.path()).st_mode & 07777), 0600);
    QCOMPARE(WriteAll(file, "new"), 0);
    AtomicFile::Commit commit;
    commit.mode = AtomicFile::Mode(rule);
    commit.givenMode = quint32(givenMode);
    QCOMPARE(file.commit(commit), 0);
    // appliedMode must agree with the disk; the mode found there is compared two lines on.
    QCOMPARE(int(file.appliedMode()), expected);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    // Compared as octal text, so a failure reads "644" and not 420.
    QCOMPARE(QString::number(StatOf(target).st_mode & 07777, 8), QString::number(expected, 8));
    // No hidden temporary name may remain beside the target.
    QCOMPARE(Entries(dir.path()), QStringList {"target"});
}

void TestAtomicFile::ownerOfExistingTargetKept()
{
    if (::geteuid() != 0)
        QSKIP("only root can hand a file to another owner");
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    QVERIFY(WriteFile(target, "old"));
    // Any id other than root's would do. The test runs as root, so a new file starts with uid 0,
    // and finding 65534 after the commit proves that the owner was carried over.
    QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    AtomicFile file;
    QCOMPARE(file.create(target), 0);
    QCOMPARE(WriteAll(file, "new"), 0);
    QCOMPARE(file.commit({}), 0);
    QCOMPARE(int(StatOf(target).st_uid), 65534);
    QCOMPARE(int(StatOf(target).st_gid), 65534);
}

void TestAtomicFile::timesAreSetBeforeTheRename()
{
    // The rename is made to fail (a folder took the target's name meanwhile): the file that
    // would have taken the name already has its final times.
    QTemporaryDir dir;
    // The target does not exist yet, so create succeeds; the folder that takes its name is made
    // after that.
    const QString target = dir.filePath("target");
    AtomicFile file;
    QCOMPARE(file.create(target), 0);
    QCOMPARE(WriteAll(file, "data"), 0);
    // The folder has to come after create, which refuses a folder itself. A file cannot be renamed
    // over a folder, so the commit fails at its last step.
    QVERIFY(QDir().mkpath(target + "/inside"));
    AtomicFile::Commit commit;
    commit.writeTime = std::timespec {1500000000, 250000000};
    commit.accessTime = std::timespec {1400000000, 0};
    QVERIFY(file.commit(commit) != 0);
    QCOMPARE(file.failedStep(), AtomicFile::Step::Rename);
    // A failed commit leaves the temporary file and its path() in place, so its times can be read
    // until discard() removes it.
    const struct stat st = StatOf(file.path());
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1500000000));
    // A quarter of a second: shows that the part below a second is carried along and not rounded
    // away.
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(250000000));
    QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1400000000));
    file.discard();
    QCOMPARE(Entries(dir.path()), QStringList {"target"});

    // And after a commit that succeeds, the target has them.
    const QString other = dir.filePath("other");
    AtomicFile second;
    QCOMPARE(second.create(other), 0);
    // The same options serve again. Nothing was written to this file, so an empty one is committed
    // too.
    QCOMPARE(second.commit(commit), 0);
    QCOMPARE(qint64(StatOf(other).st_mtim.tv_sec), qint64(1500000000));
}

void TestAtomicFile::nothingLeftBehind_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("never committed (cancel)") << "cancel";
    QTest::newRow("discarded") << "discard";
    QTest::newRow("rename fails") << "rename";
    QTest::newRow("disk full while writing") << "full";
}

void TestAtomicFile::nothingLeftBehind()
{
    QFETCH(QString, failure);
    QTemporaryDir dir;
    std::unique_ptr<sorvane::test::TinyTmpfs> tmpfs;
    QString folder = dir.path();
    // The full disk has to be a small file system of its own; filling the temporary folder's would
    // hit the whole machine.
    if (failure == "full") {
        tmpfs = std::make_unique<sorvane::test::TinyTmpfs>(64);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(tmpfs->reason()));
        folder = tmpfs->path();
    }
    const QString target = folder + "/target";
    QVERIFY(WriteFile(target, "old"));
    if (tmpfs)
        tmpfs->fill();
    // Taken after fill(), so that whatever filling the disk leaves in the folder belongs to the
    // expected state. The old target has to be written before that, while there is room.
    const QStringList before = Entries(folder);
    {
        // The block ends the file's life before the checks that follow: in the "cancel", "full"
        // and "rename" rows its destructor is what has to clean up.
        AtomicFile file;
        QCOMPARE(file.create(target), 0);
        if (failure == "full") {
            const QByteArray block(256 * 1024, 'x');
            QCOMPARE(WriteAll(file, block), ENOSPC);
        } else {
            QCOMPARE(WriteAll(file, "new data"), 0);
        }
        if (failure == "discard") {
            file.discard();
            // Checked while the object still lives, so the clean-up is the work of discard() and
            // not of the destructor.
            QCOMPARE(Entries(folder), before);
        }
        if (failure == "rename") {
            // Puts a folder that is not empty in the place of the old file, which makes the
            // commit's rename fail.
            QCOMPARE(::unlink(QFile::encodeName(target).constData()), 0);
            QVERIFY(QDir().mkpath(target + "/x"));
            QVERIFY(file.commit({}) != 0);
        }
    }
    if (failure == "rename") {
        // The folder made above is also called "target", so the list of names matches although the
        // old file is gone. For the same reason its content is not compared in this row.
        QCOMPARE(Entries(folder), before);
        return;
    }
    QCOMPARE(Entries(folder), before);
    QCOMPARE(ReadFile(target), QByteArray("old"));
}

void TestAtomicFile::refusalToReplace_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("result");
    QTest::newRow("target appeared meanwhile") << true << EEXIST;
    QTest::newRow("no target") << false << 0;
}

void TestAtomicFile::refusalToReplace()
{
    QFETCH(bool, targetExists);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    AtomicFile file;
    QCOMPARE(file.create(target), 0);
    QCOMPARE(WriteAll(file, "new"), 0);
    // The other file appears after create has found the name free, so the refusal has to come from
    // the commit itself and not from an earlier look.
    if (targetExists)
        QVERIFY(WriteFile(target, "theirs"));
    AtomicFile::Commit commit;
    commit.replace = false;
    QCOMPARE(file.commit(commit), result);
    // Runs after both outcomes. After a refusal it removes the temporary file; after a success it
    // must leave the committed target alone, which the next check shows.
    file.discard();
    QCOMPARE(ReadFile(target), QByteArray(targetExists ? "theirs" : "new"));
    QCOMPARE(Entries(dir.path()), QStringList {"target"});
}

void TestAtomicFile::links_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("linkStays");
    QTest::newRow("followed: the file behind it replaced")
        << int(AtomicFile::Links::Follow) << true;
    QTest::newRow("replaced: the link itself goes") << int(AtomicFile::Links::Replace) << false;
}

void TestAtomicFile::links()
{
    QFETCH(int, links);
    QFETCH(bool, linkStays);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("real")));
    const QString real = dir.filePath("real/file");
    QVERIFY(WriteFile(real, "old"));
    const QString link = dir.filePath("link");
    // The link's text is relative and is resolved from the folder the link lies in, not from the
    // working folder of the test.
    QVERIFY(QFile::link("real/file", link));
    AtomicFile file;
    QCOMPARE(file.create(link, AtomicFile::Links(links)), 0);
    QCOMPARE(WriteAll(file, "new"), 0);
    QCOMPARE(file.commit({}), 0);
    // StatOf must not follow here, or it would describe the file behind the link in both rows.
    QCOMPARE(S_ISLNK(StatOf(link, false).st_mode), linkStays);
    QCOMPARE(ReadFile(link), QByteArray("new"));
    // Following changes the file behind the link to "new". Replacing puts a regular file in the
    // link's place, and the file it led to keeps "old".
    QCOMPARE(ReadFile(real), QByteArray(linkStays ? "new" : "old"));
    QCOMPARE(Entries(dir.filePath("real")), QStringList {"file"});
}

// A folder is refused at create, before there is a descriptor to write to, so a caller learns of
// it without having written anything.
void TestAtomicFile::folderTargetRefused()
{
    QTemporaryDir dir;
    AtomicFile file;
    QCOMPARE(file.create(dir.path()), EISDIR);
    QVERIFY(!file.isOpen());
}

void TestAtomicFile::seenTarget_data()
{
    // What the caller saw is taken as it is: the file on disk is not looked at again.
    QTest::addColumn<int>("diskMode");  // -1: nothing there
    QTest::addColumn<bool>("seenExists");
    QTest::addColumn<int>("seenMode");  // type and permission bits
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("expected");
    QTest::newRow("seen missing: a new file") << -1 << false << 0 << 0 << 0600;
    // The file on disk has 0640, but the result must be the 0600 of a new private file: what the
    // caller saw decides, not the disk.
    QTest::newRow("seen missing, made since") << 0640 << false << 0 << 0 << 0600;
    QTest::newRow("seen 0640") << -1 << true << int(S_IFREG | 0640) << 0 << 0640;
    QTest::newRow("seen 0644, 0600 on disk") << 0600 << true << int(S_IFREG | 0644) << 0 << 0644;
    // In the rows where create fails, the expected mode is never compared; the 0 just fills the
    // column.
    QTest::newRow("seen a folder") << -1 << true << int(S_IFDIR | 0755) << EISDIR << 0;
    // The platform's own error value for a FIFO, handed back in the same int as an errno.
    QTest::newRow("seen a pipe: never replaced")
        << -1 << true << int(S_IFIFO | 0644) << platform::errNotRegularFifo << 0;
}

void TestAtomicFile::seenTarget()
{
    QFETCH(int, diskMode);
    QFETCH(bool, seenExists);
    QFETCH(int, seenMode);
    QFETCH(int, created);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    if (diskMode >= 0) {
        QVERIFY(WriteFile(target, "old"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(diskMode)), 0);
    }
    AtomicFile::Seen seen;
    seen.exists = seenExists;
    // The mode holds the type bits as well as the permissions; the rows for a folder and a pipe
    // differ from a regular file in nothing else that create could go by.
    seen.status.mode = quint32(seenMode);
    // The test's own ids, so that keeping the owner seen asks for no privilege.
    seen.status.uid = ::geteuid();
    seen.status.gid = ::getegid();
    AtomicFile file;
    // seen is passed by address and is declared before the file, so it outlives the object that
    // was given it.
    QCOMPARE(file.create(target, AtomicFile::Links::Replace, AtomicFile::Temporary::Named, &seen),
        created);
    if (created != 0) {
        QVERIFY(!file.isOpen());
        return;
    }
    QCOMPARE(WriteAll(file, "new"), 0);
    AtomicFile::Commit commit;
    commit.mode = AtomicFile::Mode::KeepOrPrivate;
    QCOMPARE(file.commit(commit), 0);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    QCOMPARE(QString::number(StatOf(target).st_mode & 07777, 8), QString::number(expected, 8));
}

void TestAtomicFile::writeFileAtomicallyKeepsItsRules()
{
    // Settings files: a new one is private whatever the umask; an existing one keeps its
    // mode; a link to it stays a link.
    QTemporaryDir dir;
    // With nothing masked, a file made by the default rule would come out as 0666; the 0600 below
    // has to come from the function's own rule.
    ScopedUmask mask(0);
    const QString path = dir.filePath("settings.ini");
    QCOMPARE(platform::writeFileAtomically(path, "one"), 0);
    QCOMPARE(int(StatOf(path).st_mode & 07777), 0600);
    // A mode that a new file would not get, so the second write can have it just by keeping it.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QCOMPARE(platform::writeFileAtomically(path, "two"), 0);
    QCOMPARE(int(StatOf(path).st_mode & 07777), 0640);
    const QString link = dir.filePath("link.ini");
    QVERIFY(QFile::link(path, link));
    QCOMPARE(platform::writeFileAtomically(link, "three"), 0);
    QVERIFY(S_ISLNK(StatOf(link, false).st_mode));
    QCOMPARE(ReadFile(path), QByteArray("three"));
    QCOMPARE(Entries(dir.path()), (QStringList {"link.ini", "settings.ini"}));
}

void TestAtomicFile::symLinkReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("entry");
    QVERIFY(WriteFile(path, "a file"));
    QCOMPARE(platform::replaceWithSymLink(path, "somewhere/else"), 0);
    // symLinkTarget() returns an absolute path, so the relative text "somewhere/else" comes back
    // joined to the link's folder. The place it names need not exist.
    QCOMPARE(QFile::symLinkTarget(path), dir.filePath("somewhere/else"));
    // Now the entry is itself a link: the link is what gets replaced, and nothing is made at the
    // place it led to.
    QCOMPARE(platform::replaceWithSymLink(path, "/other"), 0);
    QCOMPARE(QFile::symLinkTarget(path), QString("/other"));
    QCOMPARE(Entries(dir.path()), QStringList {"entry"});
    QVERIFY(QDir().mkpath(dir.filePath("folder")));
    QCOMPARE(platform::replaceWithSymLink(dir.filePath("folder"), "x"), EISDIR);
}

void TestAtomicFile::unnamedTemporary_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<QString>("target");  // "none", "file" (0640) or "folder"
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("discard");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("unnamed");  // false: the file system made a named one instead
    // Six rows for each of three file systems, 18 in all. Fuse makes no unnamed files, so its rows
    // expect the same results by way of a named one.
    for (const QString fs : {"disk", "tmpfs", "fuse"}) {
        const bool unnamed = fs != "fuse";
        const QByteArray name = fs.toLatin1();
        QTest::newRow(name + ": new target") << fs << "none" << true << false << 0 << unnamed;
        QTest::newRow(name + ": replaces a file") << fs << "file" << true << false << 0 << unnamed;
        QTest::newRow(name + ": a file there, no replacing")
            << fs << "file" << false << false << EEXIST << unnamed;
        QTest::newRow(name + ": no target, no replacing")
            << fs << "none" << false << false << 0 << unnamed;
        QTest::newRow(name + ": a folder took the name")
            << fs << "folder" << true << false << EISDIR << unnamed;
        QTest::newRow(name + ": discarded") << fs << "file" << true << true << 0 << unnamed;
    }
}

// The mounts are declared outside the block that holds the AtomicFile, so its descriptor is closed
// before the file system under it is taken away.
void TestAtomicFile::unnamedTemporary()
{
    QFETCH(QString, fileSystem);
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(bool, discard);
    QFETCH(int, result);
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    std::unique_ptr<sorvane::test::TinyTmpfs> tmpfs;
    std::unique_ptr<sorvane::test::FuseMirror> fuse;
    QString folder = dir.path();
    if (fileSystem == "tmpfs") {
        tmpfs = std::make_unique<sorvane::test::TinyTmpfs>(1024);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(tmpfs->reason()));
        folder = tmpfs->path();
    } else if (fileSystem == "fuse") {
        fuse = std::make_unique<sorvane::test::FuseMirror>();
        if (!fuse->isMounted())
            QSKIP(qPrintable(fuse->reason()));
        folder = fuse->path();
    }
    const QString path = folder + "/target";
    if (target == "file") {
        QVERIFY(WriteFile(path, "old"));
        // 0640 differs from the 0604 set as the default below, so the final mode tells whether it
        // was kept from the old file or taken from the caller.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    }
    const QStringList before = Entries(folder);
    {
        AtomicFile file;
        file.setDefaultMode(0604);
        QCOMPARE(file.create(path, AtomicFile::Links::Replace, AtomicFile::Temporary::Unnamed), 0);
        QCOMPARE(file.isUnnamed(), unnamed);
        // A file without a name has no path to report. Callers have to write through the
        // descriptor.
        QCOMPARE(file.path().isEmpty(), unnamed);
        QCOMPARE(WriteAll(file, "new"), 0);
        // Nothing shows in the folder while the file is written.
        if (unnamed)
            QCOMPARE(Entries(folder), before);
        // Made after create, which would refuse a folder at once; this way the commit meets it.
        if (target == "folder")
            QVERIFY(QDir().mkpath(path + "/inside"));
        if (discard) {
            file.discard();
        } else {
            AtomicFile::Commit commit;
            commit.replace = replace;
            commit.writeTime = std::timespec {1500000000, 250000000};
            // An unnamed file gets its name by a link and not by a plain rename, yet a failure
            // there is reported as the same step, Rename.
            QCOMPARE(file.commit(commit), result);
            QCOMPARE(
                file.failedStep(), result == 0 ? AtomicFile::Step::None : AtomicFile::Step::Rename);
        }
    }
    if (discard || result != 0) {
        // The folder as it was; a file in the way keeps what it held.
        QStringList expected = before;
        // The folder was made by the test after the first listing, so it has to be added to what
        // is expected.
        if (target == "folder")
            expected = QStringList {"target"};
        QCOMPARE(Entries(folder), expected);
        if (target == "file")
            QCOMPARE(ReadFile(path), QByteArray("old"));
        return;
    }
    QCOMPARE(Entries(folder), QStringList {"target"});
    QCOMPARE(ReadFile(path), QByteArray("new"));
    const struct stat st = StatOf(path);
    // The old file's 0640 where there was one, otherwise the caller's 0604.
    QCOMPARE(
        QString::number(st.st_mode & 07777, 8), QString::number(target == "file" ? 0640 : 0604, 8));
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1500000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(250000000));
}

void TestAtomicFile::unnamedRefused_data()
{
    // Holds either the number of an errno or the word for a kernel that does not know the flag; it
    // goes to the preloaded library as it stands.
    QTest::addColumn<QString>("refusal");  // what an open with O_TMPFILE meets
    QTest::addColumn<int>("probed");  // the errno of that open
    QTest::addColumn<int>("result");  // create's
    // The kernel or the file system cannot make the file: a named one instead.
    QTest::newRow("kernel without the flag")
        << QString(sorvane::test::RefuseUnknownFlag) << EISDIR << 0;
    QTest::newRow("file system without it, EOPNOTSUPP")
        << QString::number(EOPNOTSUPP) << EOPNOTSUPP << 0;
    QTest::newRow("file system without it, EINVAL") << QString::number(EINVAL) << EINVAL << 0;
    // The folder refuses a file of any kind: that is the error, not a reason to try another.
    QTest::newRow("access denied") << QString::number(EACCES) << EACCES << EACCES;
    QTest::newRow("no space") << QString::number(ENOSPC) << ENOSPC << ENOSPC;
    QTest::newRow("read-only file system") << QString::number(EROFS) << EROFS << EROFS;
}

void TestAtomicFile::unnamedRefused()
{
    QFETCH(QString, refusal);
    QFETCH(int, probed);
    QFETCH(int, result);
    // The values are given by position, so they follow the order of Commit's fields: a change of
    // that order changes their meaning here. The last one is replace.
    const AtomicFile::Commit timed {AtomicFile::Mode::KeepOrDefault, 0,
        std::timespec {1500000000, 250000000}, std::timespec {1400000000, 0}, false, true};
    if (const QString folder = SubjectFolder(); !folder.isEmpty()) {
        // The re-run with the refusal preloaded.
        const QByteArray name = QFile::encodeName(folder);
        // Makes the same kind of open the class would try. Without this proof a row would pass
        // even if the library had not been loaded and nothing was refused.
        const int fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        QVERIFY2(fd < 0 && errno == probed, "the refusal is not in force");
        AtomicFile file;
        file.setDefaultMode(0604);
        constexpr auto Links = AtomicFile::Links::Replace;
        constexpr auto Unnamed = AtomicFile::Temporary::Unnamed;
        // Refusals that mean "not supported" must not reach the caller: create returns 0 and falls
        // back to a named file. The others come back as they are.
        QCOMPARE(file.create(folder + "/new", Links, Unnamed), result);
        if (result != 0) {
            QCOMPARE(file.failedStep(), AtomicFile::Step::Create);
            QVERIFY(!file.isOpen());
            return;
        }
        QVERIFY(!file.isUnnamed());
        // The fallback's hidden name is a dot, the target's name and another dot, then more:
        // ".new." for the target "new".
        QVERIFY2(QFileInfo(file.path()).fileName().startsWith(".new."), qPrintable(file.path()));
        QCOMPARE(WriteAll(file, "new data"), 0);
        QCOMPARE(file.commit(timed), 0);
        // The same fallback over an existing file, which has to keep its 0640.
        AtomicFile replacing;
        QCOMPARE(replacing.create(folder + "/old", Links, Unnamed), 0);
        QCOMPARE(WriteAll(replacing, "replaced"), 0);
        QCOMPARE(replacing.commit({}), 0);
        // Never committed: its destructor has to remove the hidden file when the test returns. The
        // parent sees that neither "gone" nor a hidden name is left.
        AtomicFile discarded;
        QCOMPARE(discarded.create(folder + "/gone", Links, Unnamed), 0);
        QCOMPARE(WriteAll(discarded, "never seen"), 0);
        return;
    }

    QTemporaryDir dir;
    const QString old = dir.filePath("old");
    QVERIFY(WriteFile(old, "old"));
    QCOMPARE(::chmod(QFile::encodeName(old).constData(), 0640), 0);
    SelfRun how;
    // The library goes into the child alone, so the parent can go on making and reading files
    // without refusals.
    how.preload = QString::fromUtf8(sorvane::test::KernelRefusalsLibrary);
    how.environment << QString::fromLatin1(sorvane::test::RefuseUnnamedVariable) + '=' + refusal;
    const ChildResult run = RunSubject("unnamedRefused", dir.path(), how);
    // The child's checks reach the parent through the exit code; its output is shown so that the
    // check that failed can be read.
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    if (result != 0) {
        // After a real refusal the folder is as it was: no target and no attempt at a named file.
        QCOMPARE(Entries(dir.path()), QStringList {"old"});
        QCOMPARE(ReadFile(old), QByteArray("old"));
        return;
    }
    QCOMPARE(Entries(dir.path()), (QStringList {"new", "old"}));
    const QString created = dir.filePath("new");
    // Before a read moves the access time.
    const struct stat st = StatOf(created);
    QCOMPARE(ReadFile(created), QByteArray("new data"));
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(0604, 8));
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1500000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(250000000));
    QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1400000000));
    QCOMPARE(ReadFile(old), QByteArray("replaced"));
    QCOMPARE(QString::number(StatOf(old).st_mode & 07777, 8), QString::number(0640, 8));
}

void TestAtomicFile::unnamedOfUnprivilegedUser_data()
{
    // How the run's file gets its name: by its descriptor where the kernel lets its opener
    // (since 6.10), through /proc/self/fd where it asks for a capability the user lacks
    // (older kernels, put in force by the preloaded refusal), as a named file where /proc
    // is not there to link through.
    QTest::addColumn<QString>("view");
    // "new", "read-only" (a new file given 0444), "replace", "no replace", "discard" (the
    // last three over a file of the user's)
    QTest::addColumn<QString>("target");
    // Three ways to link by five kinds of target make 15 rows; the three added below cover folders
    // the user may not write to.
    for (const QString view : {"descriptor", "proc", "no proc"}) {
        for (const QString target : {"new", "read-only", "replace", "no replace", "discard"})
            QTest::newRow(qPrintable(view + ", " + target)) << view << target;
    }
    QTest::newRow("a folder not its own") << "proc"
                                          << "foreign folder";
    // The folder closed to the user between create and commit: the link's own error. (A
    // named file could not be removed from it either.)
    QTest::newRow("descriptor, folder closed") << "descriptor"
                                               << "closed folder";
    QTest::newRow("proc, folder closed") << "proc"
                                         << "closed folder";
}

void TestAtomicFile::unnamedOfUnprivilegedUser()
{
    QFETCH(QString, view);
    QFETCH(QString, target);
    const bool readOnly = target == "read-only";
    // Filled by position, as in unnamedRefused. A new file given 0444 cannot be opened again for
    // writing, yet the commit still has to name it and set its times.
    const AtomicFile::Commit timed {
        readOnly ? AtomicFile::Mode::Given : AtomicFile::Mode::KeepOrDefault, readOnly ? 0444U : 0U,
        std::timespec {1500000000, 250000000}, std::timespec {1400000000, 0}, true,
        target != "no replace"};
    // EACCES comes at two places: from create when the folder is not the user's, and from commit
    // when the folder is closed after create.
    const int result = target == "no replace"                     ? EEXIST
        : target == "foreign folder" || target == "closed folder" ? EACCES
                                                                  : 0;
    if (const QString folder = SubjectFolder(); !folder.isEmpty()) {
        // The re-run as the user.
        QVERIFY(sorvane::test::isUnprivilegedRun());
        QVERIFY(::geteuid() != 0);
        // ENOENT shows that the preloaded refusal works and the way through /proc is the one being
        // tested. In a foreign folder the probe could not even make its file, so it is left out
        // there.
        if (view == "proc" && target != "foreign folder")
            QCOMPARE(LinkByDescriptor(folder), ENOENT);
        if (view == "no proc")
            QVERIFY2(::access("/proc/self/fd", F_OK) != 0, "/proc is in sight");
        AtomicFile file;
        file.setDefaultMode(0604);
        const QString path = folder + "/target";
        QCOMPARE(file.create(path, AtomicFile::Links::Replace, AtomicFile::Temporary::Unnamed),
            target == "foreign folder" ? result : 0);
        if (target == "foreign folder") {
            QCOMPARE(file.failedStep(), AtomicFile::Step::Create);
            return;
        }
        // Without /proc a descriptor this user cannot link directly would have no way to a name,
        // so create has to choose a named file from the start.
        QCOMPARE(file.isUnnamed(), view != "no proc");
        QCOMPARE(WriteAll(file, "new data"), 0);
        if (target == "discard") {
            file.discard();
            return;
        }
        // Takes the right to make names away from the folder's owner while the file is open. Root
        // would not be stopped by this, so the row depends on running as an ordinary user.
        if (target == "closed folder")
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        QCOMPARE(file.commit(timed), result);
        QCOMPARE(
            file.failedStep(), result == 0 ? AtomicFile::Step::None : AtomicFile::Step::Rename);
        return;
    }

    constexpr uid_t User = 65534;
    // The process number and the row's tag keep runs and rows apart. Spaces become dashes and
    // commas go, so "proc, folder closed" ends as "proc-folder-closed".
    const QString folder = sorvane::test::testRoots().root() + "/unnamed-"
        + QString::number(::getpid()) + "-"
        + QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-').replace(',', "");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/target";
    // Runs on a skip or a failed check as well. The folder's name is held by reference, which
    // works because it is declared earlier and so lives longer.
    const auto removeFolder = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
    if (target == "replace" || target == "no replace" || target == "discard") {
        QVERIFY(WriteFile(path, "theirs"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        QCOMPARE(::chown(QFile::encodeName(path).constData(), User, User), 0);
    }
    // In the foreign row the folder stays with the account that runs the test, and the user has no
    // right to make files in it.
    if (target != "foreign folder")
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), User, User), 0);
    const QStringList before = Entries(folder);
    SelfRun how;
    how.account = QString::number(User);
    if (view == "proc") {
        how.preload = QString::fromUtf8(sorvane::test::KernelRefusalsLibrary);
        how.environment << QString::fromLatin1(sorvane::test::RefuseLinkByDescriptorVariable)
                + "=1";
    } else if (view == "no proc") {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the address sanitizer reads its options and the threads of its leak check "
              "from /proc, which this row hides");
#endif
        // A mount of its own over /proc, in a mount namespace of the run's own.
        const QStringList hide {"unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount -t tmpfs none /proc && exec \"$@\"", "sh"};
        // Tried first with "true" in the child's place, so a machine that allows no mount
        // namespace skips the row. The shell takes the last "sh" as its own name and the words
        // after it as "$@"; exec then replaces the shell, so the exit code is the command's.
        // Private propagation keeps the new mount out of the parent's view.
        const auto tried = sorvane::test::runTool(hide.first(), hide.mid(1) << "true");
        if (!tried.ok())
            QSKIP(qPrintable(
                "no mount namespace to hide /proc in (needs root): " + tried.describe()));
        how.wrapper = hide;
    }
    const ChildResult run = RunSubject("unnamedOfUnprivilegedUser", folder, how);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    if (result != 0 || target == "discard") {
        QCOMPARE(Entries(folder), before);
        // The folder starts empty in the foreign and closed rows; only the rows with a file of the
        // user's have old content to compare.
        if (!before.isEmpty())
            QCOMPARE(ReadFile(path), QByteArray("theirs"));
        return;
    }
    QCOMPARE(Entries(folder), QStringList {"target"});
    // Before a read moves the access time.
    const struct stat st = StatOf(path);
    QCOMPARE(ReadFile(path), QByteArray("new data"));
    // An existing file's mode, then the given one, then the caller's default: three different
    // values, so a mix-up of the rules shows.
    const int mode = target == "replace" ? 0640 : readOnly ? 0444 : 0604;
    QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(st.st_uid, User);
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1500000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(250000000));
    QCOMPARE(qint64(st.st_atim.tv_sec), qint64(1400000000));
}

void TestAtomicFile::nonRegularTargets_data()
{
    // Whatever writes, what is not a regular file at the name stays; a log goes into a
    // character device or a FIFO that is read, as a shell's ">" would put it.
    QTest::addColumn<QString>("kind");
    // "create", "settings", "log", "log append", "private log" (appended, never through a
    // link)
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("result");
    using namespace platform;
    // One kind of target with the result each group of writers must get; 0 means that the write
    // goes through.
    struct Row {
        const char* kind;
        int file;  // create and the settings' write
        int log;
        int privateLog;
    };
    const Row rows[] = {
        {"regular file", 0, 0, 0},
        {"link to a regular file", 0, 0, ELOOP},
        {"character device", errNotRegularDevice, 0, 0},
        {"link to a character device", errNotRegularDevice, 0, ELOOP},
        {"FIFO without reader", errNotRegularFifo, errFifoWithoutReader, errFifoWithoutReader},
        {"FIFO with reader", errNotRegularFifo, 0, 0},
        {"socket", errNotRegularSocket, errNotRegularSocket, errNotRegularSocket},
        {"folder", EISDIR, EISDIR, EISDIR},
    };
    for (const Row& row : rows) {
        // Five writers for each of eight kinds, 40 rows. "log" and "log append" share a result, as
        // do "create" and "settings".
        for (const QString writer : {"create", "settings", "log", "log append", "private log"}) {
            const int result = writer == "private log" ? row.privateLog
                : writer.startsWith("log")             ? row.log
                                                       : row.file;
            QTest::newRow(qPrintable(QString::fromLatin1(row.kind) + ", " + writer))
                << QString::fromLatin1(row.kind) << writer << result;
        }
    }
}

void TestAtomicFile::nonRegularTargets()
{
    QFETCH(QString, kind);
    QFETCH(QString, writer);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString name = dir.filePath("target");
    const bool link = kind.startsWith("link");
    // name is what the writer is given and node is the object that must survive. They are the same
    // unless the row puts a link in between.
    const QString node = link ? dir.filePath("behind") : name;
    const bool regular = kind.endsWith("regular file");
    // Kept to the end of the test, so that the socket stays bound while the writer meets it.
    std::unique_ptr<sorvane::test::BoundSocket> socket;
    if (regular) {
        QVERIFY(WriteFile(node, "old"));
    } else if (kind.endsWith("character device")) {
        // A twin of /dev/null: the real node is never put at stake.
        QCOMPARE(sorvane::test::makeCharDevice(node, 1, 3), 0);
    } else if (kind.startsWith("FIFO")) {
        QCOMPARE(sorvane::test::makeFifo(node), 0);
    } else if (kind == "socket") {
        socket = std::make_unique<sorvane::test::BoundSocket>(node);
        QCOMPARE(socket->error(), 0);
    } else {
        QVERIFY(QDir().mkpath(node));
    }
    if (link)
        QCOMPARE(::symlink("behind", QFile::encodeName(name).constData()), 0);
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            ::close(reader);
    });
    if (kind == "FIFO with reader") {
        // O_NONBLOCK lets the reading end open with no writer there; a plain open would wait for
        // one. It also keeps the read further down from waiting.
        reader = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    }
    // Taken once the node, the link and the reader are in place, so that any difference afterwards
    // is the writer's doing.
    const struct stat before = StatOf(node, false);
    const QStringList entries = Entries(dir.path());

    int error = 0;
    if (writer == "create") {
        AtomicFile file;
        error = file.create(name);
        if (error == 0) {
            QCOMPARE(WriteAll(file, "new"), 0);
            error = file.commit({});
        }
    } else if (writer == "settings") {
        error = platform::writeFileAtomically(name, "new");
    } else if (writer == "private log") {
        error = platform::writeLog(
            name, "new", platform::LogWrite::Append, AtomicFile::Mode::KeepOrPrivate);
    } else {
        error = platform::writeLog(name, "new",
            writer == "log" ? platform::LogWrite::Replace : platform::LogWrite::Append);
    }
    QCOMPARE(error, result);

    QCOMPARE(Entries(dir.path()), entries);
    if (!regular) {
        const struct stat after = StatOf(node, false);
        // The same type, inode and device number show that this is still the same node and not a
        // new one of the same kind under its name.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        if (link)
            QVERIFY(S_ISLNK(StatOf(name, false).st_mode));
        if (reader >= 0) {
            char buffer[16];
            // When the write was refused the FIFO is empty and read gives no bytes, which compares
            // equal to "".
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            QCOMPARE(QByteArray(buffer, n > 0 ? int(n) : 0), QByteArray(result == 0 ? "new" : ""));
        }
        return;
    }
    // Among the regular files just one row has an error: the private log through a link, refused
    // with ELOOP. Link and file must both be untouched.
    if (result != 0) {
        QCOMPARE(ReadFile(node), QByteArray("old"));
        QVERIFY(S_ISLNK(StatOf(name, false).st_mode));
        return;
    }
    if (link && writer == "create") {
        // The link itself is what create replaces; the file it led to is left alone.
        QVERIFY(S_ISREG(StatOf(name, false).st_mode));
        QCOMPARE(ReadFile(name), QByteArray("new"));
        QCOMPARE(ReadFile(node), QByteArray("old"));
        return;
    }
    if (link)
        QVERIFY(S_ISLNK(StatOf(name, false).st_mode));
    // Appending leaves "old" in front of "new"; the other writers replace the content.
    QCOMPARE(ReadFile(node),
        QByteArray(writer == "log append" || writer == "private log" ? "oldnew" : "new"));
}

void TestAtomicFile::longTargetName_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<int>("temporary");
    QTest::addColumn<bool>("exists");
    const int named = int(AtomicFile::Temporary::Named);
    const int unnamed = int(AtomicFile::Temporary::Unnamed);
    QTest::newRow("unnamed, new") << "disk" << unnamed << false;
    QTest::newRow("unnamed, replacing") << "disk" << unnamed << true;
    QTest::newRow("named, new") << "disk" << named << false;
    QTest::newRow("named, replacing") << "disk" << named << true;
    QTest::newRow("no unnamed files (fuse), replacing") << "fuse" << unnamed << true;
}

void TestAtomicFile::longTargetName()
{
    QFETCH(QString, fileSystem);
    QFETCH(int, temporary);
    QFETCH(bool, exists);
    const RowFolder folder(fileSystem);
    if (!folder.error().isEmpty())
        QSKIP(qPrintable(folder.error()));
    // 255 bytes, the most a name may have, of two-byte characters and one more byte: a hidden
    // name must be cut, and not inside a character.
    const QString name = QString(127, QChar(0xFC)) + 'x';
    // 127 characters of two bytes and one of a single byte make 255. Adding the dots and ending of
    // a hidden name would pass the limit, so the name has to be shortened.
    QCOMPARE(QFile::encodeName(name).size(), 255);
    const QString target = folder.path() + '/' + name;
    if (exists)
        QVERIFY(WriteFile(target, "old"));
    AtomicFile file;
    QCOMPARE(file.create(target, AtomicFile::Links::Replace, AtomicFile::Temporary(temporary)), 0);
    // Empty for an unnamed file, which has no hidden name to check at this point.
    if (!file.path().isEmpty()) {
        const QByteArray hidden = QFile::encodeName(QFileInfo(file.path()).fileName());
        QVERIFY(hidden.size() <= 255);
        // A cut inside a two-byte character would leave its first byte alone at the cut, and the
        // name would no longer be valid UTF-8.
        QVERIFY(platform::isUtf8Name(hidden));
    }
    QCOMPARE(WriteAll(file, "new"), 0);
    QCOMPARE(file.commit({}), 0);
    QCOMPARE(Entries(folder.path()), QStringList {name});
    QCOMPARE(ReadFile(target), QByteArray("new"));
}

void TestAtomicFile::leftovers_data()
{
    // What a writer killed in the middle left, and what the next write of the same file does
    // with it.
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<int>("temporary");
    // "none", "other owner", "in use" (a writer at work), "look-alike" (a file of the user's
    // with such a name)
    QTest::addColumn<QString>("change");
    // Whether the next write must leave alone what it finds beside the target.
    QTest::addColumn<bool>("kept");
    const int named = int(AtomicFile::Temporary::Named);
    const int unnamed = int(AtomicFile::Temporary::Unnamed);
    QTest::newRow("unnamed: nothing left") << "disk" << unnamed << "none" << false;
    QTest::newRow("no unnamed files (fuse): removed") << "fuse" << unnamed << "none" << false;
    QTest::newRow("named: removed") << "disk" << named << "none" << false;
    QTest::newRow("another owner's: kept") << "disk" << named << "other owner" << true;
    QTest::newRow("a writer at work: kept") << "disk" << named << "in use" << true;
    // The first hidden name is the writer's; the killed one took the next.
    QTest::newRow("beside a writer at work: removed")
        << "disk" << named << "beside a writer" << false;
    QTest::newRow("a look-alike of the user's: kept") << "disk" << named << "look-alike" << true;
}

void TestAtomicFile::leftovers()
{
    QFETCH(QString, fileSystem);
    QFETCH(int, temporary);
    QFETCH(QString, change);
    QFETCH(bool, kept);
    if (const QString folder = SubjectFolder(); !folder.isEmpty()) {
        // The re-run: killed in the middle of a write.
        AtomicFile file;
        // Runs the row's own kind of temporary file, so what is left after the kill depends on the
        // file system.
        QCOMPARE(file.create(folder + "/target", AtomicFile::Links::Replace,
                     AtomicFile::Temporary(temporary)),
            0);
        // Followed by SIGKILL, which cannot be caught: no destructor runs, and whatever stays
        // behind is what a crash would leave.
        QCOMPARE(WriteAll(file, "partial"), 0);
        ::kill(::getpid(), SIGKILL);
        return;
    }
    const RowFolder folder(fileSystem);
    if (!folder.error().isEmpty())
        QSKIP(qPrintable(folder.error()));
    const QString target = folder.path() + "/target";
    QVERIFY(WriteFile(target, "old"));
    // Lives in the parent until the end of the test, so its file really is in use while the next
    // write looks for leftovers.
    std::unique_ptr<AtomicFile> writer;
    if (change == "in use" || change == "beside a writer") {
        writer = std::make_unique<AtomicFile>();
        QCOMPARE(
            writer->create(target, AtomicFile::Links::Replace, AtomicFile::Temporary::Named), 0);
        QCOMPARE(WriteAll(*writer, "held"), 0);
    } else if (change == "look-alike") {
        // Begins with ".target." like the hidden names but was not made by the class: the shared
        // beginning alone must not get a file removed.
        QVERIFY(WriteFile(folder.path() + "/.target.backup", "the user's"));
    }
    // These two rows already have their extra file from above. The result of the child is not
    // looked at, since it ends by a signal on purpose.
    if (change != "in use" && change != "look-alike")
        RunSubject("leftovers", folder.path(), {});
    QStringList left = Entries(folder.path());
    left.removeOne("target");
    QStringList held;
    // Sets the live writer's name aside, so that what remains in the list is the killed one's
    // alone.
    if (change == "beside a writer") {
        held << QFileInfo(writer->path()).fileName();
        QVERIFY(left.removeOne(held.first()));
    }
    // The kernel drops an unnamed file together with its process, so nothing can be left on disk.
    // Fuse falls back to a named file and leaves one.
    if (temporary == int(AtomicFile::Temporary::Unnamed) && fileSystem == "disk") {
        QCOMPARE(left, QStringList());
    } else {
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(".target."), qPrintable(left.first()));
    }
    const QByteArray leftover =
        left.isEmpty() ? QByteArray() : QFile::encodeName(folder.path() + '/' + left.first());
    // Done after the kill, because the child makes the file under the test's own account.
    if (change == "other owner")
        QCOMPARE(::chown(leftover.constData(), 65534, 65534), 0);
    // An hour back in time, so the file is not kept merely because it is new.
    if (change == "look-alike") {
        const struct timespec longAgo[2] = {
            {::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, leftover.constData(), longAgo, 0), 0);
    }

    QCOMPARE(platform::writeFileAtomically(target, "new"), 0);
    QCOMPARE(ReadFile(target), QByteArray("new"));
    QStringList expected = kept ? left : QStringList();
    expected << held << "target";
    // Put together in a different order than Entries() returns, so it is sorted before the
    // comparison.
    expected.sort();
    QCOMPARE(Entries(folder.path()), expected);
    // The writer that was at work can still finish after another write of the same target. Its
    // rename comes last, so its content stands and its hidden name is gone.
    if (writer) {
        QCOMPARE(writer->commit({}), 0);
        QCOMPARE(ReadFile(target), QByteArray("held"));
        QCOMPARE(Entries(folder.path()), QStringList {"target"});
    }
}

void TestAtomicFile::looksForLeftovers_data()
{
    // Where no leftover lies, a write looks at one of the target's hidden names at most: a
    // run of small files pays every look at a name that is not there.
    QTest::addColumn<int>("temporary");
    QTest::addColumn<bool>("exists");
    const int named = int(AtomicFile::Temporary::Named);
    const int unnamed = int(AtomicFile::Temporary::Unnamed);
    QTest::newRow("unnamed, new") << unnamed << false;
    QTest::newRow("unnamed, replacing") << unnamed << true;
    QTest::newRow("named, new") << named << false;
    QTest::newRow("named, replacing") << named << true;
}

void TestAtomicFile::looksForLeftovers()
{
    QFETCH(int, temporary);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString target = folder.path() + "/target";
    if (exists)
        QVERIFY(WriteFile(target, "old"));
    int looks = 0;
    {
        // Starts after the old file is laid out and covers create, write and commit. The target's
        // own name has no leading dot, so looks at it are not counted.
        const LookCounter counter(".target.");
        AtomicFile file;
        QCOMPARE(
            file.create(target, AtomicFile::Links::Replace, AtomicFile::Temporary(temporary)), 0);
        QCOMPARE(WriteAll(file, "new"), 0);
        QCOMPARE(file.commit({}), 0);
        // Read inside the block, before the file's destructor and the checks below can add looks
        // of their own.
        looks = counter.looks();
    }
    QVERIFY2(looks <= 1, qPrintable(QString::number(looks)));
    QCOMPARE(ReadFile(target), QByteArray("new"));
    QCOMPARE(Entries(folder.path()), QStringList {"target"});
}

void TestAtomicFile::killedSaves_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::newRow("unnamed temporary files") << "disk";
    QTest::newRow("named ones (fuse)") << "fuse";
}

void TestAtomicFile::killedSaves()
{
    QFETCH(QString, fileSystem);
    const QString file = QStringLiteral("Settings.ini");
    if (const QString folder = SubjectFolder(); !folder.isEmpty()) {
        // The re-run: saves until it is killed, and goes with the test in any case.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The bound just makes sure that the loop ends; the parent's kill is expected long before.
        for (int number = 1; number < 1000000; ++number) {
            QCOMPARE(platform::writeFileAtomically(folder + '/' + file, Generation(number)), 0);
            // Tells the parent that one save is complete, so the kill falls into a later one and
            // not into the start of the program.
            if (number == 1) {
                std::fputs("saving\n", stdout);
                // Output into a pipe is held in a buffer; without the flush the parent would wait
                // for a word that has not been sent.
                std::fflush(stdout);
            }
        }
        return;
    }
    const RowFolder folder(fileSystem);
    if (!folder.error().isEmpty())
        QSKIP(qPrintable(folder.error()));
    const QString target = folder.path() + '/' + file;
    // A whole generation is there from the start, so a kill before the replacement still has a
    // complete file to find.
    QVERIFY(WriteFile(target, Generation(0)));
    int leftovers = 0;
    // The pause before each kill is drawn anew, from 0 to 19999 microseconds, so the 40 rounds cut
    // the saves at different points.
    for (int round = 0; round < 40; ++round) {
        QProcess saver;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SubjectVariable), folder.path());
        saver.setProcessEnvironment(environment);
        // Started directly and not through RunSubject, because the parent has to act while the
        // child is still running.
        saver.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("killedSaves:") + QString::fromUtf8(QTest::currentDataTag())});
        QByteArray output;
        // Output comes in pieces and with the test framework's own lines in front, so it is
        // gathered until the word appears. The wait ends when the child exits or stays silent for
        // 60 seconds, and the check below then fails with the output.
        while (!output.contains("saving\n") && saver.waitForReadyRead(60000))
            output += saver.readAllStandardOutput();
        QVERIFY2(output.contains("saving\n"), output.constData());
        // Somewhere inside one of the saves that follow.
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        ::kill(pid_t(saver.processId()), SIGKILL);
        // The child has to be gone before the file is read, or a save could still be changing the
        // folder.
        QVERIFY(saver.waitForFinished(60000));
        // Any generation will do, as the kill may fall before or after a rename. What may not be
        // seen is part of one.
        QVERIFY2(WholeGeneration(ReadFile(target)), qPrintable(QString::number(round)));
        // Beside it at most what the kill cut off, under the file's own hidden name; the next
        // save removes it.
        QStringList others = Entries(folder.path());
        others.removeOne(file);
        // At most one in each round also shows that leftovers do not pile up: the first save of a
        // round has to clear away what the round before left.
        QVERIFY2(others.size() <= 1, qPrintable(others.join(", ")));
        for (const QString& other : others)
            QVERIFY2(other.startsWith('.' + file + '.'), qPrintable(other));
        leftovers += int(others.size());
    }
    // A last save without a kill removes what the final round may have left.
    QCOMPARE(platform::writeFileAtomically(target, Generation(1)), 0);
    QCOMPARE(Entries(folder.path()), QStringList {file});
    // For information alone: the number depends on where the kills happened to fall, so no check
    // rests on it.
    qInfo("%d of 40 kills left a hidden file that the next save removed", leftovers);
}

// The moc output is included below because a class with Q_OBJECT is declared in a source file;
// without it the class's meta-object, through which Qt Test finds the slots, would be undefined.
SORVANE_TEST_MAIN(TestAtomicFile)
#include "tst_AtomicFile.moc"
