/*
 * Checks tree copying, tree comparison and file system identity on a real folder tree that shell
 * commands make in a temporary folder. QtTest calls init and cleanup around each test row, so a
 * row may change its tree without touching the next one. The copy test judges the result by a text
 * listing from outside tools as well as by compareTrees, so an attribute both platform functions
 * overlook can still show up. The comparison test starts from a good copy, applies one shell
 * command to it and expects the changed entry to be named.
 */
#include "platform/FileOps.h"
#include "platform/TreeCopy.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

using namespace sorvane::test;

namespace {

// A tree with what a copy must keep: nested folders with their own modes and times, an empty
// folder, links (one dangling) with their own times, a named pipe, a name that is not UTF-8,
// a user attribute and an access control list.
const char* const MakeTree = R"SH(
set -e
mkdir -p t/a/b t/empty
printf hello > t/a/file.txt
head -c 300000 /dev/urandom > t/a/b/data.bin
chmod 0600 t/a/file.txt
ln -s a/file.txt t/link
ln -s nowhere t/dangling
mkfifo t/pipe
printf x > "t/$(printf '\377')-name"
setfattr -n user.note -v kept t/a/file.txt
setfacl -m u:nobody:r t/a/b/data.bin
touch -h -d '2020-01-02 03:04:05.123456789' t/link t/dangling
touch -d '2019-05-06 07:08:09.5' t/a/file.txt t/a/b/data.bin t/pipe
chmod 0750 t/a/b
touch -d '2018-01-01 00:00:00.25' t/a/b t/a t/empty
)SH";

// The tree as find, getfattr and getfacl see it.
QByteArray describe(const QString& folder)
{
    // Folder lines leave out the size, because it depends on the file system and could differ
    // between a disk and a tmpfs. Sorting removes the order in which entries happen to be read.
    // The access control list shows up as the system.posix_acl_access attribute that getfattr
    // dumps.
    const ToolResult r = runTool(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("cd \"$1\" && find . -type d -printf '%p %y %m %T@\\n' | sort"
                           " && find . ! -type d -printf '%p %y %m %T@ %s %l\\n' | sort"
                           " && find . -type f -exec sha256sum {} + | sort"
                           " && getfattr -R -h -d -m - . 2>/dev/null | grep -v '^$' | sort"),
            QStringLiteral("sh"), folder});
    // A failing tool only leaves a warning in the log; the caller still gets whatever text came
    // out.
    if (!r.ok())
        qWarning() << r.describe();
    return r.out;
}

}  // namespace

class TestTreeCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void copyKeepsEverything();
    void refusals_data();
    void refusals();
    void comparison_data();
    void comparison();
    void sameFileSystem();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTreeCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The script runs inside the temporary folder, so its relative "t" is path("t"). Its folder
    // times are set last, because making an entry changes the write time of the folder that holds
    // it.
    const ToolResult r = runTool(QStringLiteral("sh"),
        {QStringLiteral("-c"), QString::fromLatin1(MakeTree)}, {}, m_dir->path());
    QVERIFY2(r.ok(), qPrintable(r.describe()));
}

void TestTreeCopy::cleanup()
{
    platform::removeTree(m_dir->path());  // QTemporaryDir cannot remove a name that is not UTF-8
}

void TestTreeCopy::copyKeepsEverything()
{
    const QByteArray before = describe(path(QStringLiteral("t")));
    // describe hides getfattr's errors, so without these two checks a listing that lacks the
    // attributes on both sides would still compare equal.
    QVERIFY(before.contains("user.note"));
    QVERIFY(before.contains("system.posix_acl_access"));
    // Also onto another file system.
    TinyTmpfs disk(4096);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    for (const QString& folder :
        {path(QStringLiteral("copy")), disk.path() + QStringLiteral("/copy")}) {
        // Only the parent folder is made: copyTree wants it to exist, wants the target itself to
        // be absent and wants it to keep the source's last name, as the refusals rows show.
        QVERIFY(QDir().mkpath(folder));
        platform::TreeCopyStats stats;
        QString failed;
        QCOMPARE(platform::copyTree(
                     path(QStringLiteral("t")), folder + QStringLiteral("/t"), stats, failed),
            0);
        // The folders are t, t/a, t/a/b and t/empty. The six files include the two links and the
        // pipe next to three regular files, and the bytes come from the regular files alone: 5 +
        // 300000 + 1 = 300006.
        QCOMPARE(stats.folders, 4);
        QCOMPARE(stats.files, 6);
        QCOMPARE(stats.bytes, 300006);
        QCOMPARE(describe(folder + QStringLiteral("/t")), before);
        QString difference;
        QCOMPARE(platform::compareTrees(
                     path(QStringLiteral("t")), folder + QStringLiteral("/t"), difference),
            0);
        QCOMPARE(platform::syncFileSystem(folder), 0);
    }
}

void TestTreeCopy::refusals_data()
{
    QTest::addColumn<QString>("setup");  // run in the temporary folder
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("failed");  // the entry named
    QTest::newRow("existing target") << "mkdir -p c/t"
                                     << "t"
                                     << "c/t" << EEXIST << "c/t";
    // The source ends in "t" and the target in "u". The empty last column means that only the
    // error number is checked, not the path reported.
    QTest::newRow("another name") << "mkdir c"
                                  << "t"
                                  << "c/u" << EINVAL << "";
    // The failed path can lie on either side: here it is the source entry that cannot be copied,
    // while the row above for an existing target names the target.
    QTest::newRow("socket inside")
        << "mkdir c && python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('t/a/sock')\""
        << "t"
        << "c/t" << EOPNOTSUPP << "t/a/sock";
    QTest::newRow("missing target folder") << "true"
                                           << "t"
                                           << "none/t" << ENOENT << "none/t";
}

void TestTreeCopy::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, error);
    QFETCH(QString, failed);
    const ToolResult r =
        runTool(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, {}, m_dir->path());
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    platform::TreeCopyStats stats;
    QString failedPath;
    QCOMPARE(platform::copyTree(path(source), path(target), stats, failedPath), error);
    if (!failed.isEmpty())
        QCOMPARE(failedPath, path(failed));
}

void TestTreeCopy::comparison_data()
{
    QTest::addColumn<QString>("change");  // a shell command run in the copy
    QTest::addColumn<QString>("differs");  // the entry named; empty: equal
    QTest::newRow("equal") << "true"
                           << "";
    // The write time is taken back from the original after the byte is written, so the comparison
    // has to read the contents to notice the change.
    QTest::newRow("one byte")
        << "printf Y | dd of=a/b/data.bin bs=1 seek=100 conv=notrunc status=none && "
           "touch -r ../../t/a/b/data.bin a/b/data.bin"
        << "a/b/data.bin";
    QTest::newRow("mode") << "chmod 0644 a/file.txt"
                          << "a/file.txt";
    QTest::newRow("write time") << "touch a/file.txt"
                                << "a/file.txt";
    QTest::newRow("link contents") << "ln -sfn other link"
                                   << "link";
    QTest::newRow("missing entry") << "rm a/b/data.bin"
                                   << "a/b/data.bin";
    QTest::newRow("attribute") << "setfattr -n user.note -v changed a/file.txt"
                               << "a/file.txt";
    // Removing the list and setting mode 0644 leaves the same permission bits as before, so only
    // the attribute itself differs.
    QTest::newRow("access list") << "setfacl -b a/b/data.bin && chmod 0644 a/b/data.bin"
                                 << "a/b/data.bin";
    // The new regular file gets the pipe's name and write time, which leaves the kind of entry as
    // the thing to notice.
    QTest::newRow("kind") << "rm pipe && touch -d '2019-05-06 07:08:09.5' pipe"
                          << "pipe";
    // The comparison is one-sided: it asks whether everything in the source is in the copy, so an
    // addition to the copy counts as equal.
    QTest::newRow("extra entry is no difference") << "touch added.txt"
                                                  << "";
}

void TestTreeCopy::comparison()
{
    QFETCH(QString, change);
    QFETCH(QString, differs);
    QVERIFY(QDir().mkpath(path(QStringLiteral("copy"))));
    const QString copy = path(QStringLiteral("copy/t"));
    platform::TreeCopyStats stats;
    QString failed;
    QCOMPARE(platform::copyTree(path(QStringLiteral("t")), copy, stats, failed), 0);
    // The change, then the folders' write times as they were, so that only the change differs.
    const ToolResult r = runTool(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            change
                + QStringLiteral(" && find . -type d | while read -r d; do "
                                 "touch -r \"../../t/$d\" \"$d\"; done")},
        {}, copy);
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QString difference;
    const int error = platform::compareTrees(path(QStringLiteral("t")), copy, difference);
    if (differs.isEmpty()) {
        QCOMPARE(error, 0);
    } else {
        QCOMPARE(error, EIO);
        // The entry is reported by its path in the source tree, not in the copy. That also works
        // for the "missing entry" row, where the copy has no such path.
        QCOMPARE(difference, path(QStringLiteral("t/")) + differs);
    }
}

void TestTreeCopy::sameFileSystem()
{
    bool same = false;
    QCOMPARE(
        platform::sameFileSystem(path(QStringLiteral("t")), path(QStringLiteral("t/a")), same), 0);
    QVERIFY(same);
    TinyTmpfs disk(64);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    QCOMPARE(platform::sameFileSystem(path(QStringLiteral("t")), disk.path(), same), 0);
    // The variable still holds true from the first call, so this also proves that the call writes
    // false and does not merely leave the value alone.
    QVERIFY(!same);
    QCOMPARE(platform::sameFileSystem(path(QStringLiteral("none")), disk.path(), same), ENOENT);
}

SORVANE_TEST_MAIN(TestTreeCopy)
#include "tst_TreeCopy.moc"
