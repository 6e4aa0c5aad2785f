/*
 * Runs the platform file calls on real entries in temporary folders: DOS attributes, empty-folder
 * checks, birth time, size-limited reads and write times. The calls return 0 or an errno value and
 * hand their results back through references, so many tests preload a wrong value and then check
 * both. For attributes and birth time an outside program, python3 or stat(1), works on the same
 * entry, so the layer is not compared with itself alone. Each run makes its own folder and shares
 * nothing with the next.
 */
#include "platform/FileIo.h"
#include "tests/support/FuseMirror.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// QtTest calls a function ending in _data first, then runs its namesake once per row. Column names
// in the table and in QFETCH must match.
class TestFileIo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dosAttributes_data();
    void dosAttributes();
    void folderEmpty_data();
    void folderEmpty();
    void birthTime();
    void readRegularFile_data();
    void readRegularFile();
    void writeTimeSet_data();
    void writeTimeSet();
};

void TestFileIo::dosAttributes_data()
{
    // Values as other programs store them, written by python's os.setxattr.
    QTest::addColumn<QByteArray>("pythonValue");  // a bytes literal; empty = no value
    // Tells an absent or unreadable value from attributes that are really 0; neither case is an
    // error, the call still returns 0.
    QTest::addColumn<bool>("present");
    QTest::addColumn<quint32>("attributes");
    QTest::newRow("our text") << QByteArray("b'0x21'") << true << 0x21u;
    // The doubled backslashes leave the escapes for Python to turn into bytes. The number ends at
    // the first zero byte, so this row expects 0x20 whatever follows.
    QTest::newRow("text with a binary tail")
        << QByteArray("b'0x20\\x00\\x00\\x00\\x04\\x00\\x04\\x00\\x00\\x00\\x20\\x00\\x00\\x00'")
        << true << 0x20u;
    QTest::newRow("upper case prefix") << QByteArray("b'0X6'") << true << 0x6u;
    QTest::newRow("no hex") << QByteArray("b'hidden'") << false << 0u;
    // The literal b'' is three characters long, so the attribute is set with a length of zero. The
    // next row has no literal at all, and the attribute is not created.
    QTest::newRow("empty value") << QByteArray("b''") << false << 0u;
    QTest::newRow("no value") << QByteArray() << false << 0u;
}

void TestFileIo::dosAttributes()
{
    QFETCH(QByteArray, pythonValue);
    QFETCH(bool, present);
    QFETCH(quint32, attributes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/file");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (!pythonValue.isEmpty()) {
        const QString script =
            QStringLiteral("import os, sys; os.setxattr(sys.argv[1], 'user.DOSATTRIB', %1)")
                .arg(QString::fromLatin1(pythonValue));
        QCOMPARE(
            QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-c"), script, path}), 0);
    }
    // Both start values are wrong for the rows without a usable value: the call has to write 0 and
    // false itself.
    quint32 read = 99;
    bool found = true;
    QCOMPARE(platform::readDosAttributes(path, true, read, found), 0);
    QCOMPARE(found, present);
    QCOMPARE(read, attributes);
    // The same through a descriptor.
    platform::FileDescriptor fd;
    QCOMPARE(platform::openFile(path, platform::FileAccess::Read, false, 0, fd), 0);
    read = 99;
    // Starting from the opposite makes a call that leaves found alone fail on every row.
    found = !present;
    QCOMPARE(platform::readDosAttributes(fd.get(), read, found), 0);
    QCOMPARE(found, present);
    QCOMPARE(read, attributes);

    // Replaces whatever the row stored. Python must then read exactly 0x27, with nothing left over
    // from a longer value such as the one with the binary tail.
    QCOMPARE(platform::writeDosAttributes(path, 0x27), 0);
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import os, sys; print(os.getxattr(sys.argv[1], 'user.DOSATTRIB').decode())"),
            path});
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("0x27"));
    // A missing file is an error, unlike a file without the attribute, which gives 0 and found =
    // false.
    QCOMPARE(
        platform::readDosAttributes(dir.path() + QStringLiteral("/missing"), true, read, found),
        ENOENT);
}

void TestFileIo::folderEmpty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty folder") << "empty" << 0 << true;
    QTest::newRow("folder with a dotfile") << "full" << 0 << false;
    QTest::newRow("missing") << "missing" << ENOENT << false;
    // The dotfile that fills "full" doubles as the subject that is no folder.
    QTest::newRow("a file") << "full/.x" << ENOTDIR << false;
}

void TestFileIo::folderEmpty()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, empty);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("empty")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("full")));
    QFile file(dir.path() + QStringLiteral("/full/.x"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Starts as the wrong answer. In the failing rows it starts true and must come back false, so
    // an error cannot be taken for an empty folder.
    bool result = !empty;
    QCOMPARE(platform::isFolderEmpty(dir.path() + QLatin1Char('/') + name, result), code);
    QCOMPARE(result, empty);
}

void TestFileIo::birthTime()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    platform::FileStatus status;
    QCOMPARE(platform::statFile(dir.path(), true, status), 0);
    QVERIFY(status.isDirectory());
    QProcess stat;
    // %W is the birth time in whole seconds and %i the inode number; the space between them is
    // what the split below relies on.
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%W %i"), dir.path()});
    QVERIFY(stat.waitForFinished());
    const QList<QByteArray> fields = stat.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(fields.size(), 2);
    // stat(1) prints 0 where the file system keeps no birth time.
    QCOMPARE(status.hasBirthTime ? qint64(status.birthTime.tv_sec) : 0, fields[0].toLongLong());
    QCOMPARE(status.inode, fields[1].toULongLong());
}

void TestFileIo::readRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("file") << "file" << 0 << QByteArray("0123456789");
    QTest::newRow("empty file") << "empty" << 0 << QByteArray();
    // The limit passed below is 16 and is inclusive: 16 bytes are read, 17 give EFBIG and no data.
    QTest::newRow("at the limit") << "limit" << 0 << QByteArray(16, 'x');
    QTest::newRow("past the limit") << "large" << EFBIG << QByteArray();
    // A plain blocking open of a FIFO waits for a writer, and none comes here; a call that waited
    // would hang the test.
    QTest::newRow("FIFO without writer") << "fifo" << EINVAL << QByteArray();
    // This device delivers bytes without end, so it has to be turned down by its kind, not by its
    // size.
    QTest::newRow("/dev/zero") << "zero" << EINVAL << QByteArray();
    QTest::newRow("link to /dev/zero") << "zerolink" << EINVAL << QByteArray();
    QTest::newRow("folder") << "folder" << EISDIR << QByteArray();
    QTest::newRow("missing") << "missing" << ENOENT << QByteArray();
}

void TestFileIo::readRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.path() + QLatin1Char('/') + kind;
    // Takes path by reference, so it writes to the entry chosen for the row. An empty array still
    // creates the file, because opening does that.
    const auto write = [&path](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // "missing" matches no branch, so nothing is created for it.
    if (kind == QLatin1String("file"))
        QVERIFY(write("0123456789"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(write(""));
    else if (kind == QLatin1String("limit"))
        QVERIFY(write(QByteArray(16, 'x')));
    else if (kind == QLatin1String("large"))
        QVERIFY(write(QByteArray(17, 'x')));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        path = QStringLiteral("/dev/zero");
    else if (kind == QLatin1String("zerolink"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    // Old content must be gone afterwards, in the failing rows as well as for the empty file.
    QByteArray read = "old";
    QCOMPARE(platform::readRegularFile(path, 16, read), code);
    QCOMPARE(read, data);
    // Opening refuses the same entries, without waiting, and knows the size at once.
    platform::FileDescriptor fd;
    platform::FileStatus status;
    // No limit is passed here, so the 17-byte file opens with code 0 and reports its size; the
    // other rows keep their code.
    const int opened = platform::openRegularFile(path, fd, status);
    QCOMPARE(opened, code == EFBIG ? 0 : code);
    QCOMPARE(fd.isValid(), opened == 0);
    if (opened == 0)
        QCOMPARE(status.size, code == EFBIG ? qint64(17) : qint64(data.size()));
}

// A write time set alone lands, and the access time stays, on the kernel's own file systems
// and on a FUSE one (libfuse 2 dropped a write time sent without the access time).
void TestFileIo::writeTimeSet_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("byDescriptor");
    // Two file systems, two kinds and two ways to name the entry make eight rows, such as "fuse,
    // folder, by path".
    for (const char* fileSystem : {"disk", "fuse"})
        for (const bool folder : {false, true})
            for (const bool byDescriptor : {false, true})
                QTest::addRow("%s, %s, by %s", fileSystem, folder ? "folder" : "file",
                    byDescriptor ? "descriptor" : "path")
                    << QString::fromLatin1(fileSystem) << folder << byDescriptor;
}

void TestFileIo::writeTimeSet()
{
    QFETCH(QString, fileSystem);
    QFETCH(bool, folder);
    QFETCH(bool, byDescriptor);
    QTemporaryDir dir;
    // Declared outside the if so that the mount object lives until the end of the test, while path
    // still points into it.
    std::unique_ptr<sorvane::test::FuseMirror> fuse;
    QString base = dir.path();
    if (fileSystem == QLatin1String("fuse")) {
        fuse = std::make_unique<sorvane::test::FuseMirror>();
        if (!fuse->isMounted())
            QSKIP(qPrintable(fuse->reason()));
        base = fuse->path();
    }
    const QString path = base + QStringLiteral("/item");
    if (folder) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QByteArray name = QFile::encodeName(path);
    // Index 0 is the access time, index 1 the write time. Both are fixed to known values that
    // differ from the new write time, so a dropped or misplaced change shows.
    const struct timespec access[2] = {{1000000000, 0}, {1200000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, name.constData(), access, 0), 0);
    // The quarter second shows that the nanoseconds arrive too, not just whole seconds.
    const std::timespec time {1500000000, 250000000};
    if (byDescriptor) {
        // Read-only because a folder cannot be opened for writing, and setting times asks for
        // ownership, not for a writable descriptor.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The result is kept until the descriptor is closed: a failing QCOMPARE returns from the
        // function at once.
        const int rc = platform::setWriteTime(fd, time);
        ::close(fd);
        QCOMPARE(rc, 0);
    } else {
        QCOMPARE(platform::setWriteTime(path, time), 0);
    }
    platform::FileStatus status;
    QCOMPARE(platform::statFile(path, true, status), 0);
    QCOMPARE(qint64(status.writeTime.tv_sec), qint64(time.tv_sec));
    QCOMPARE(qint64(status.writeTime.tv_nsec), qint64(time.tv_nsec));
    QCOMPARE(qint64(status.accessTime.tv_sec), qint64(1000000000));
}

SORVANE_TEST_MAIN(TestFileIo)
#include "tst_FileIo.moc"
