#include "common/FileUtils.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using sorvane::test::ScopedTimeZone;

// Standard output of an outside tool, trimmed; fails the test when it does not run.
QString Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TFileTime UnixToFileTime(qint64 seconds, qint64 nsecs = 0)
{
    return static_cast<TFileTime>(seconds + FileTimeUnixEpochSeconds) * FileTimeTicksPerSecond
        + static_cast<TFileTime>(nsecs / 100);
}

qint64 StatSeconds(const QString& path)
{
    return Run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%Y"), path})
        .toLongLong();
}

QString StatMode(const QString& path)
{
    return Run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
}

// Limits the size of files this process writes, so that a write fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

const char* const ChildPathVar = "FILEUTILS_TEST_PATH";

// Python's answer for a script, run with TZ set to zone.
QString Python(const QByteArray& zone, const QString& script)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<python failed: %1>")
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

quint32 DosValue(int year, int month, int day, int hour, int minute, int second)
{
    return quint32(
        (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2);
}

QString StatField(const QString& format, const QString& path, bool follow = false)
{
    QStringList args {QStringLiteral("-c"), format, path};
    if (follow)
        args.prepend(QStringLiteral("-L"));
    return Run(QStringLiteral("stat"), args);
}

QString Listing(const QString& program, QStringList args, const QString& path)
{
    args << path;
    QStringList lines = Run(program, args).split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('#')); });
    return lines.join(QLatin1Char('\n')).trimmed();
}

const char* const ChildTreeVar = "FILEUTILS_TEST_TREE";

}  // namespace

class TestFileUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void streamOpenErrors_data();
    void streamOpenErrors();
    void streamAccessDenied();
    void streamAccessDeniedChild();
    void streamReadWrite();
    void streamAsDevice();
    void streamWriteErrors_data();
    void streamWriteErrors();
    void streamLocks_data();
    void streamLocks();

    void fileTimes_data();
    void fileTimes();
    void dateTimes_data();
    void dateTimes();
    void outOfRangeTimes();
    void setFileWriteTimeCheck_data();
    void setFileWriteTimeCheck();

    void attributes_data();
    void attributes();
    void writeAttributes();
    void newFileAttributes_data();
    void newFileAttributes();
    void linkTargets();

    void isDirEmpty_data();
    void isDirEmpty();
    void isDirEmptyUnreadable();
    void isDirEmptyUnreadableChild();

    void copyKeepsTimeAndMode();
    void copyReplacesReadOnlyTarget();
    void copyThroughLink();
    void copyShortReads();
    void copySameFile_data();
    void copySameFile();
    void copyFailures_data();
    void copyFailures();
    void copyFullDisk_data();
    void copyFullDisk();
    void copyUnreadableSource();
    void copyUnreadableSourceChild();

    void localTimes_data();
    void localTimes();
    void localRoundTrip_data();
    void localRoundTrip();
    void plainConversions_data();
    void plainConversions();
    void dosTimeOnFile();
    void zoneFollowsTzSetMeanwhile();
    void setFileTimestamps_data();
    void setFileTimestamps();
    void searches_data();
    void searches();
    void searchWithoutFileWords_data();
    void searchWithoutFileWords();
    void attributeChanges();
    void copyBuffered_data();
    void copyBuffered();
    void copyBufferedSameFile_data();
    void copyBufferedSameFile();
    void copyBufferedFullDisk();
    void copyStreams();
    void copyDacl_data();
    void copyDacl();
    void deleteDirectory_data();
    void deleteDirectory();
    void deleteReadOnly();
    void deleteReadOnlyChild();
    void deleteStopsAtMounts();

private:
    QString m_dir;
    std::unique_ptr<QTemporaryDir> m_temp;
};

void TestFileUtils::init()
{
    // Below the test root, which the unprivileged child can reach.
    m_temp = std::make_unique<QTemporaryDir>(
        sorvane::test::testRoots().root() + QStringLiteral("/fileutils-XXXXXX"));
    QVERIFY(m_temp->isValid());
    m_dir = m_temp->path();
    sorvane::test::openForOthers(m_dir);
}

void TestFileUtils::cleanup()
{
    // Give back write rights that a test took away, so that the folder can be removed.
    QProcess::execute(
        QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir});
    m_temp.reset();
}

// ---------------------------------------------------------------------------------------
// Stream

void TestFileUtils::streamOpenErrors_data()
{
    QTest::addColumn<QString>("name");  // below the test folder
    QTest::addColumn<quint32>("mode");
    QTest::addColumn<QString>("message");  // %1 = the expanded name
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "missing.txt" << fmOpenRead
                                  << "Cannot open file \"%1\". No such file or directory" << ENOENT;
    QTest::newRow("missing file for writing")
        << "missing.txt" << (fmOpenWrite | fmShareDenyNone)
        << "Cannot open file \"%1\". No such file or directory" << ENOENT;
    QTest::newRow("create in missing folder")
        << "nofolder/new.txt" << fmCreate << "Cannot create file \"%1\". No such file or directory"
        << ENOENT;
    QTest::newRow("open a folder")
        << "folder" << fmOpenRead << "Cannot open file \"%1\". Is a directory" << EISDIR;
    QTest::newRow("create over a folder")
        << "folder" << fmCreate << "Cannot create file \"%1\". Is a directory" << EISDIR;
    QTest::newRow("file as folder")
        << "file.txt/x" << fmOpenRead << "Cannot open file \"%1\". Not a directory" << ENOTDIR;
}

void TestFileUtils::streamOpenErrors()
{
    QFETCH(QString, name);
    QFETCH(quint32, mode);
    QFETCH(QString, message);
    QFETCH(int, code);
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("folder")));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/file.txt"), "x"));
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir));
    // A relative name is shown expanded.
    const QString expanded = QDir(m_dir).canonicalPath() + QLatin1Char('/') + name;
    try {
        TExtFileStream stream(name, mode);
        QDir::setCurrent(old);
        QFAIL("no exception");
    } catch (const EExtFileStreamError& error) {
        QDir::setCurrent(old);
        QCOMPARE(error.Message(), message.arg(expanded));
        QCOMPARE(error.ErrorCode, code);
        QCOMPARE(QString::fromUtf8(error.what()), error.Message());
    }
}

void TestFileUtils::streamAccessDenied()
{
    const QString path = m_dir + QStringLiteral("/secret.txt");
    QVERIFY(WriteFile(path, "secret"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    qputenv(ChildPathVar, QFile::encodeName(path));
    const auto child =
        sorvane::test::runSelfUnprivileged(QStringLiteral("streamAccessDeniedChild"));
    QVERIFY2(child.exitCode == 0, qPrintable(child.output));
    QVERIFY2(
        child.output.contains(QLatin1String("PASS   : TestFileUtils::streamAccessDeniedChild")),
        qPrintable(child.output));
}

void TestFileUtils::streamAccessDeniedChild()
{
    if (!sorvane::test::isUnprivilegedRun())
        return;  // runs only inside streamAccessDenied
    const QString path = QFile::decodeName(qgetenv(ChildPathVar));
    for (const quint32 mode : {fmOpenRead, fmOpenReadWrite, fmCreate}) {
        try {
            TExtFileStream stream(path, mode);
            QFAIL("no exception");
        } catch (const EExtFileStreamError& error) {
            QCOMPARE(error.ErrorCode, EACCES);
            const QString verb =
                mode == fmCreate ? QStringLiteral("create") : QStringLiteral("open");
            QCOMPARE(error.Message(),
                QStringLiteral("Cannot %1 file \"%2\". Permission denied").arg(verb, path));
        }
    }
}

void TestFileUtils::streamReadWrite()
{
    const QString path = m_dir + QStringLiteral("/data.bin");
    QByteArray data(100000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    {
        TExtFileStream out(path, fmCreate);
        QCOMPARE(out.FileName(), path);
        qint64 written = -1;
        QCOMPARE(out.Write(data.constData(), data.size(), written), 0);
        QCOMPARE(written, qint64(data.size()));
        QCOMPARE(out.pos(), qint64(data.size()));
        QCOMPARE(out.size(), qint64(data.size()));
        QCOMPARE(out.SetSize(1000), 0);
        QCOMPARE(out.size(), qint64(1000));
    }
    QCOMPARE(StatMode(path), QStringLiteral("644"));  // 0666 less the usual umask 022
    TExtFileStream in(path, fmOpenRead);
    QByteArray back(5000, '\0');
    qint64 got = -1;
    // Asking for more than there is gives what there is, and no error.
    QCOMPARE(in.Read(back.data(), back.size(), got), 0);
    QCOMPARE(got, qint64(1000));
    QCOMPARE(back.left(1000), data.left(1000));
    QCOMPARE(in.Read(back.data(), back.size(), got), 0);
    QCOMPARE(got, qint64(0));
    QVERIFY(in.atEnd());
    // Writing to a stream opened for reading fails with a code, not an exception.
    qint64 written = -1;
    QCOMPARE(in.Write("x", 1, written), EBADF);
    QCOMPARE(written, qint64(0));
    QString final;
    QVERIFY(FinalPathFromHandle(in.Handle(), final));
    QCOMPARE(final, QFileInfo(path).canonicalFilePath());
}

void TestFileUtils::streamAsDevice()
{
    const QString path = m_dir + QStringLiteral("/device.bin");
    {
        TExtFileStream out(path, fmCreate, 0600);
        QVERIFY(out.isOpen());
        QCOMPARE(out.write("hello world"), qint64(11));
        QVERIFY(out.seek(6));
        QCOMPARE(out.write("there"), qint64(5));
    }
    QCOMPARE(StatMode(path), QStringLiteral("600"));
    TExtFileStream in(path, fmOpenRead | fmShareDenyWrite);
    QVERIFY(in.openMode() & QIODevice::ReadOnly);
    QVERIFY(!(in.openMode() & QIODevice::WriteOnly));
    QCOMPARE(in.size(), qint64(11));
    QCOMPARE(in.read(5), QByteArray("hello"));
    QByteArray rest(6, '\0');
    qint64 got = 0;
    // The stream's own calls and the device calls share one position.
    QCOMPARE(in.Read(rest.data(), rest.size(), got), 0);
    QCOMPARE(rest, QByteArray(" there"));
    QCOMPARE(in.pos(), qint64(11));
    QVERIFY(in.seek(0));
    QCOMPARE(in.readAll(), QByteArray("hello there"));
}

void TestFileUtils::streamWriteErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("full device") << "/dev/full" << ENOSPC;
}

void TestFileUtils::streamWriteErrors()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    TExtFileStream out(path, fmOpenWrite | fmShareDenyNone);
    const QByteArray data(4096, 'x');
    qint64 written = -1;
    QCOMPARE(out.Write(data.constData(), data.size(), written), code);
    QCOMPARE(out.write(data), qint64(-1));
    QCOMPARE(out.LastError(), code);
    QVERIFY(!out.errorString().isEmpty());
}

void TestFileUtils::streamLocks_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    QTest::addColumn<int>("code");  // of the second open
    const quint32 read = fmOpenRead;
    QTest::newRow("exclusive refuses a second exclusive")
        << (read | fmShareExclusive) << (read | fmShareExclusive) << EBUSY;
    QTest::newRow("compat is exclusive") << read << (read | fmShareDenyWrite) << EBUSY;
    QTest::newRow("deny write readers share")
        << (read | fmShareDenyWrite) << (read | fmShareDenyWrite) << 0;
    QTest::newRow("deny write refuses a writer")
        << (read | fmShareDenyWrite) << (fmOpenReadWrite | fmShareDenyWrite) << EBUSY;
    QTest::newRow("deny none takes no lock")
        << (read | fmShareDenyNone) << (read | fmShareExclusive) << 0;
    QTest::newRow("deny none ignores locks")
        << (read | fmShareExclusive) << (read | fmShareDenyNone) << 0;
    QTest::newRow("create is exclusive") << fmCreate << (read | fmShareDenyWrite) << EBUSY;
}

void TestFileUtils::streamLocks()
{
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QFETCH(int, code);
    const QString path = m_dir + QStringLiteral("/locked.txt");
    QVERIFY(WriteFile(path, "x"));
    TExtFileStream holder(path, first);
    try {
        TExtFileStream other(path, second);
        QCOMPARE(0, code);
    } catch (const EExtFileStreamError& error) {
        QCOMPARE(error.ErrorCode, code);
    }
}

// ---------------------------------------------------------------------------------------
// Times

void TestFileUtils::fileTimes_data()
{
    QTest::addColumn<qint64>("seconds");  // since 1970
    QTest::addColumn<qint64>("nsecs");
    QTest::addColumn<TFileTime>("fileTime");
    QTest::addColumn<bool>("onDisk");  // within what the file system can store
    QTest::newRow("unix epoch") << qint64(0) << qint64(0) << TFileTime(116444736000000000ULL)
                                << true;
    QTest::newRow("one second") << qint64(1) << qint64(0) << TFileTime(116444736010000000ULL)
                                << true;
    QTest::newRow("2023 with nanoseconds")
        << qint64(1700000000) << qint64(123456789) << TFileTime(133444736001234567ULL) << true;
    QTest::newRow("after 2038") << qint64(2147483648LL) << qint64(0)
                                << TFileTime(137919572480000000ULL) << true;
    QTest::newRow("before 1970") << qint64(-86400) << qint64(500000000)
                                 << TFileTime(116443872005000000ULL) << true;
    QTest::newRow("1601") << qint64(-FileTimeUnixEpochSeconds) << qint64(0) << TFileTime(0)
                          << false;
    QTest::newRow("9999-12-31 23:59:59")
        << qint64(253402300799LL) << qint64(0) << TFileTime(2650467743990000000ULL) << false;
}

void TestFileUtils::fileTimes()
{
    QFETCH(qint64, seconds);
    QFETCH(qint64, nsecs);
    QFETCH(TFileTime, fileTime);
    QFETCH(bool, onDisk);
    QCOMPARE(UnixToFileTime(seconds, nsecs), fileTime);
    std::timespec ts {};
    ts.tv_sec = seconds;
    ts.tv_nsec = nsecs;
    TFileTime converted = 1;
    QVERIFY(TimespecToFileTime(ts, converted));
    QCOMPARE(converted, fileTime);
    const std::timespec back = FileTimeToTimespec(fileTime);
    QCOMPARE(qint64(back.tv_sec), seconds);
    QCOMPARE(qint64(back.tv_nsec), nsecs / 100 * 100);

    // The calendar fields against date(1).
    const QString expected = Run(QStringLiteral("date"),
        {QStringLiteral("-u"), QStringLiteral("-d"), QStringLiteral("@%1").arg(seconds),
            QStringLiteral("+%Y-%m-%d %H:%M:%S")});
    TDateTime dateTime = 0;
    QVERIFY(FileTimeToDateTimeSafe(fileTime, dateTime));
    QCOMPARE(
        DateTimeToQDateTime(dateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
    QCOMPARE(
        FileTimeToQDateTime(fileTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
    QCOMPARE(QDateTimeToFileTime(FileTimeToQDateTime(fileTime)), fileTime / 10000 * 10000);
    // Milliseconds survive the TDateTime round trip.
    QCOMPARE(DateTimeToFileTimeRaw(dateTime), fileTime / 10000 * 10000);

    if (!onDisk)
        return;
    const QString path = m_dir + QStringLiteral("/timed.txt");
    QVERIFY(WriteFile(path, "x"));
    QCOMPARE(SetFileWriteTime(path, fileTime, false), 0);
    QCOMPARE(StatSeconds(path), seconds);
    QCOMPARE(GetFileWriteTime(path), fileTime);
    const QString exact =
        Run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%.9Y"), path});
    const qint64 totalNs = seconds * 1000000000LL + nsecs / 100 * 100;
    const QString sign = totalNs < 0 ? QStringLiteral("-") : QString();
    QCOMPARE(exact,
        sign
            + QStringLiteral("%1.%2")
                  .arg(qAbs(totalNs) / 1000000000LL)
                  .arg(qAbs(totalNs) % 1000000000LL, 9, 10, QLatin1Char('0')));
}

void TestFileUtils::dateTimes_data()
{
    QTest::addColumn<TDateTime>("dateTime");
    QTest::addColumn<QString>("text");  // UTC, as date(1) reads it
    QTest::newRow("zero day") << 0.0 << "1899-12-30 00:00:00";
    QTest::newRow("1900-01-01") << 2.0 << "1900-01-01 00:00:00";
    QTest::newRow("2000-01-01 noon") << 36526.5 << "2000-01-01 12:00:00";
    QTest::newRow("before the zero day") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("1601") << -109205.0 << "1601-01-01 00:00:00";
    QTest::newRow("last day") << 2958465.75 << "9999-12-31 18:00:00";
}

void TestFileUtils::dateTimes()
{
    QFETCH(TDateTime, dateTime);
    QFETCH(QString, text);
    const qint64 seconds = Run(QStringLiteral("date"),
        {QStringLiteral("-u"), QStringLiteral("-d"), text + QStringLiteral(" UTC"),
            QStringLiteral("+%s")})
                               .toLongLong();
    const TFileTime fileTime = UnixToFileTime(seconds);
    QCOMPARE(DateTimeToFileTimeRaw(dateTime), fileTime);
    TDateTime back = 12345;
    QVERIFY(FileTimeToDateTimeSafe(fileTime, back));
    QCOMPARE(back, dateTime);
    QCOMPARE(DateTimeToQDateTime(dateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), text);
    QCOMPARE(QDateTimeToDateTime(DateTimeToQDateTime(dateTime)), dateTime);
}

void TestFileUtils::outOfRangeTimes()
{
    TDateTime dateTime = 0;
    const TDateTime nowBefore = QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
    QVERIFY(!FileTimeToDateTimeSafe(0x8000000000000000ULL, dateTime));
    QVERIFY(dateTime >= nowBefore && dateTime - nowBefore < 1.0 / 24);
    // 10000-01-01 lies beyond what TDateTime holds.
    QVERIFY(!FileTimeToDateTimeSafe(2650467744000000000ULL, dateTime));
    QCOMPARE(DateTimeToFileTimeRaw(-109206.0), TFileTime(0));
    QCOMPARE(DateTimeToFileTimeRaw(2958466.0), TFileTime(0));
    QCOMPARE(DateTimeToFileTimeRaw(std::nan("")), TFileTime(0));
    // A fraction that rounds up to midnight moves to the next day.
    QCOMPARE(DateTimeToFileTimeRaw(0.9999999999),
        UnixToFileTime(-FileTimeUnixEpochSeconds) + 109206 * FileTimeTicksPerDay);
    std::timespec early {};
    early.tv_sec = -FileTimeUnixEpochSeconds - 1;
    TFileTime fileTime = 5;
    QVERIFY(!TimespecToFileTime(early, fileTime));
    QCOMPARE(fileTime, TFileTime(0));
    QCOMPARE(QDateTimeToFileTime(QDateTime()), TFileTime(0));
}

void TestFileUtils::setFileWriteTimeCheck_data()
{
    QTest::addColumn<qint64>("aheadSeconds");  // from now; -1 stands for an invalid file time
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("becomesNow");
    QTest::newRow("two days ahead, checked") << qint64(2 * 86400) << true << true;
    QTest::newRow("two days ahead, unchecked") << qint64(2 * 86400) << false << false;
    QTest::newRow("twelve hours ahead, checked") << qint64(12 * 3600) << true << false;
    QTest::newRow("a year ago, checked") << qint64(-365 * 86400) << true << false;
    QTest::newRow("invalid, checked") << qint64(-1) << true << true;
}

void TestFileUtils::setFileWriteTimeCheck()
{
    QFETCH(qint64, aheadSeconds);
    QFETCH(bool, check);
    QFETCH(bool, becomesNow);
    const QString path = m_dir + QStringLiteral("/checked.txt");
    QVERIFY(WriteFile(path, "x"));
    QVERIFY(SetFileWriteTime(path, UnixToFileTime(1000000000), false) == 0);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const TFileTime time =
        aheadSeconds == -1 ? TFileTime(0xFFFFFFFFFFFFFFFFULL) : UnixToFileTime(now + aheadSeconds);
    QCOMPARE(SetFileWriteTime(path, time, check), 0);
    const qint64 onDisk = StatSeconds(path);
    if (becomesNow) {
        // UTC now, not the local clock written as UTC.
        QVERIFY2(qAbs(onDisk - now) <= 5, qPrintable(QString::number(onDisk - now)));
    } else {
        QCOMPARE(onDisk, now + aheadSeconds);
    }
    QCOMPARE(SetFileWriteTime(m_dir + QStringLiteral("/missing"), time, check), ENOENT);
}

// ---------------------------------------------------------------------------------------
// Attributes

void TestFileUtils::attributes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<qint64>("size");
    QTest::newRow("plain file") << "plain.txt" << true << 0 << FILE_ATTRIBUTE_NORMAL << qint64(5);
    QTest::newRow("read-only file")
        << "readonly.txt" << true << 0 << FILE_ATTRIBUTE_READONLY << qint64(5);
    QTest::newRow("dotfile is hidden")
        << ".hidden" << true << 0 << FILE_ATTRIBUTE_HIDDEN << qint64(5);
    QTest::newRow("folder") << "folder" << true << 0 << FILE_ATTRIBUTE_DIRECTORY << qint64(0);
    QTest::newRow("folder with trailing delimiter")
        << "folder/" << true << 0 << FILE_ATTRIBUTE_DIRECTORY << qint64(0);
    QTest::newRow("link itself") << "link" << false << 0 << FILE_ATTRIBUTE_REPARSE_POINT
                                 << qint64(12);
    QTest::newRow("link followed") << "link" << true << 0 << FILE_ATTRIBUTE_READONLY << qint64(5);
    QTest::newRow("relative link in a folder followed")
        << "folder/up" << true << 0 << FILE_ATTRIBUTE_NORMAL << qint64(5);
    QTest::newRow("dangling link followed") << "dangling" << true << ENOENT << 0u << qint64(0);
    QTest::newRow("dangling link itself")
        << "dangling" << false << 0 << FILE_ATTRIBUTE_REPARSE_POINT << qint64(7);
    QTest::newRow("missing") << "missing" << true << ENOENT << 0u << qint64(0);
    QTest::newRow("below a file") << "plain.txt/x" << true << ENOTDIR << 0u << qint64(0);
}

void TestFileUtils::attributes()
{
    QFETCH(QString, name);
    QFETCH(bool, follow);
    QFETCH(int, code);
    QFETCH(quint32, attributes);
    QFETCH(qint64, size);
    QVERIFY(WriteFile(m_dir + QStringLiteral("/plain.txt"), "plain"));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/readonly.txt"), "fixed"));
    QFile::setPermissions(
        m_dir + QStringLiteral("/readonly.txt"), QFile::ReadOwner | QFile::ReadOther);
    QVERIFY(WriteFile(m_dir + QStringLiteral("/.hidden"), "ghost"));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(QStringLiteral("readonly.txt"), m_dir + QStringLiteral("/link")));
    QVERIFY(QFile::link(QStringLiteral("../plain.txt"), m_dir + QStringLiteral("/folder/up")));
    QVERIFY(QFile::link(QStringLiteral("nothing"), m_dir + QStringLiteral("/dangling")));

    const QString path = m_dir + QLatin1Char('/') + name;
    TFileAttributeData data;
    QCOMPARE(ReadFileAttributes(path, data, follow), code);
    if (code != 0)
        return;
    QCOMPARE(data.Attributes, attributes);
    QCOMPARE(data.FileSize, size);
    const QString modified = Run(QStringLiteral("stat"),
        {follow ? QStringLiteral("-Lc") : QStringLiteral("-c"), QStringLiteral("%Y"), path});
    QCOMPARE(qint64(FileTimeToTimespec(data.LastWriteTime).tv_sec), modified.toLongLong());
    const qint64 born = Run(QStringLiteral("stat"),
        {follow ? QStringLiteral("-Lc") : QStringLiteral("-c"), QStringLiteral("%W"), path})
                            .toLongLong();
    // stat prints 0 where the file system keeps no birth time; so do we.
    QCOMPARE(
        born == 0 ? TFileTime(0) : UnixToFileTime(FileTimeToTimespec(data.CreationTime).tv_sec),
        born == 0 ? TFileTime(0) : UnixToFileTime(born));
    QVERIFY(data.LastAccessTime != 0);
}

void TestFileUtils::writeAttributes()
{
    const QString path = m_dir + QStringLiteral("/attrs.txt");
    QVERIFY(WriteFile(path, "a"));
    QCOMPARE(WriteFileAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), 0);
    QCOMPARE(StatMode(path), QStringLiteral("444"));
    TFileAttributeData data;
    QCOMPARE(ReadFileAttributes(path, data, true), 0);
    const QString stored = Run(QStringLiteral("getfattr"),
        {QStringLiteral("--only-values"), QStringLiteral("-n"), QStringLiteral("user.DOSATTRIB"),
            path});
    if (stored.startsWith(QLatin1Char('<'))) {
        // Without user xattrs only what the mode says survives.
        QCOMPARE(data.Attributes, FILE_ATTRIBUTE_READONLY);
    } else {
        QCOMPARE(stored, QStringLiteral("0x21"));
        QCOMPARE(data.Attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    }
    // Clearing read-only gives the owner write rights back; what the mode says wins over
    // a stale stored word.
    QCOMPARE(WriteFileAttributes(path, FILE_ATTRIBUTE_SYSTEM), 0);
    QCOMPARE(StatMode(path), QStringLiteral("644"));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("a-w"), path});
    QCOMPARE(ReadFileAttributes(path, data, true), 0);
    QVERIFY(data.Attributes & FILE_ATTRIBUTE_READONLY);
    QCOMPARE(WriteFileAttributes(m_dir + QStringLiteral("/missing"), 0), ENOENT);
}

// A new file given its attributes before it takes its name reads back as a file given them
// by name does, and keeps a stored word only where mode and name do not say it already.
void TestFileUtils::newFileAttributes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<QString>("stored");  // getfattr's value; empty: none
    QTest::addColumn<QString>("finalMode");
    QTest::newRow("normal: nothing stored") << "plain.txt" << 0644 << FILE_ATTRIBUTE_NORMAL << ""
                                            << "644";
    QTest::newRow("archive is stored") << "plain.txt" << 0644 << FILE_ATTRIBUTE_ARCHIVE << "0x20"
                                       << "644";
    QTest::newRow("read-only: the mode says it")
        << "plain.txt" << 0644 << FILE_ATTRIBUTE_READONLY << ""
        << "444";
    QTest::newRow("read-only and archive")
        << "plain.txt" << 0640 << (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE) << "0x21"
        << "440";
    QTest::newRow("writable again") << "plain.txt" << 0444 << FILE_ATTRIBUTE_NORMAL << ""
                                    << "644";
    QTest::newRow("dotfile: the name says hidden")
        << ".dotfile" << 0644 << FILE_ATTRIBUTE_HIDDEN << ""
        << "644";
    QTest::newRow("hidden on a plain name is stored")
        << "plain.txt" << 0644 << FILE_ATTRIBUTE_HIDDEN << "0x2"
        << "644";
    QTest::newRow("system") << "plain.txt" << 0600 << FILE_ATTRIBUTE_SYSTEM << "0x4"
                            << "600";
}

void TestFileUtils::newFileAttributes()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(quint32, attributes);
    QFETCH(QString, stored);
    QFETCH(QString, finalMode);
    // The file as a restore writes it: hidden under a temporary name until it is complete.
    const QString temp = m_dir + QStringLiteral("/.temp.XXXXXX");
    const QString path = m_dir + QLatin1Char('/') + name;
    QVERIFY(WriteFile(temp, "a"));
    {
        platform::FileDescriptor fd;
        QCOMPARE(platform::openFile(temp, platform::FileAccess::Write, false, 0, fd), 0);
        QCOMPARE(platform::setPermissions(fd.get(), quint32(mode)), 0);
        QCOMPARE(WriteNewFileAttributes(fd.get(), quint32(mode), path, attributes), 0);
    }
    QVERIFY(QFile::rename(temp, path));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("twin")));
    const QString twin = m_dir + QStringLiteral("/twin/") + name;
    QVERIFY(WriteFile(twin, "a"));
    QCOMPARE(platform::setPermissions(twin, quint32(mode)), 0);
    QCOMPARE(WriteFileAttributes(twin, attributes), 0);

    TFileAttributeData data;
    TFileAttributeData twinData;
    QCOMPARE(ReadFileAttributes(path, data, true), 0);
    QCOMPARE(ReadFileAttributes(twin, twinData, true), 0);
    QCOMPARE(data.Attributes, twinData.Attributes);
    QCOMPARE(StatMode(path), finalMode);
    QCOMPARE(StatMode(twin), finalMode);
    const QString value = Run(QStringLiteral("getfattr"),
        {QStringLiteral("--only-values"), QStringLiteral("-n"), QStringLiteral("user.DOSATTRIB"),
            path});
    // A file system without user extended attributes keeps no word at all.
    const bool keepsWords =
        platform::writeAttribute(twin, QStringLiteral("user.probe"), QByteArray("1")) == 0;
    QCOMPARE(
        value.startsWith(QLatin1Char('<')) ? QString() : value, keepsWords ? stored : QString());
}

void TestFileUtils::linkTargets()
{
    const QString link = m_dir + QStringLiteral("/link");
    QVERIFY(QFile::link(QStringLiteral("sub/target.txt"), link));
    QString target;
    QVERIFY(ReadReparseTarget(link, target));
    QCOMPARE(target, QStringLiteral("sub/target.txt"));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/file"), "x"));
    QVERIFY(!ReadReparseTarget(m_dir + QStringLiteral("/file"), target));
    QVERIFY(!ReadReparseTarget(m_dir + QStringLiteral("/missing"), target));
    QCOMPARE(DevicePathToDrivePath(QStringLiteral("/mnt/x/y")), QStringLiteral("/mnt/x/y"));
}

// ---------------------------------------------------------------------------------------
// Folders

void TestFileUtils::isDirEmpty_data()
{
    QTest::addColumn<QString>("content");  // "" = nothing, "file", ".dot", "dir"; "missing"
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("a dotfile") << ".dot" << false;
    QTest::newRow("a folder") << "dir" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("a file, not a folder") << "notafolder" << false;
}

void TestFileUtils::isDirEmpty()
{
    QFETCH(QString, content);
    QFETCH(bool, empty);
    QString folder = m_dir + QStringLiteral("/folder");
    QVERIFY(QDir().mkdir(folder));
    if (content == QLatin1String("file") || content == QLatin1String(".dot"))
        QVERIFY(WriteFile(folder + QLatin1Char('/') + content, "x"));
    else if (content == QLatin1String("dir"))
        QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
    else if (content == QLatin1String("missing"))
        folder += QStringLiteral("/missing");
    else if (content == QLatin1String("notafolder")) {
        folder += QStringLiteral("/file");
        QVERIFY(WriteFile(folder, "x"));
    }
    QCOMPARE(IsDirEmpty(folder), empty);
}

void TestFileUtils::isDirEmptyUnreadable()
{
    const QString folder = m_dir + QStringLiteral("/closed");
    QVERIFY(QDir().mkdir(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(IsDirEmpty(folder));
    qputenv(ChildPathVar, QFile::encodeName(folder));
    const auto child =
        sorvane::test::runSelfUnprivileged(QStringLiteral("isDirEmptyUnreadableChild"));
    QVERIFY2(child.exitCode == 0, qPrintable(child.output));
    QVERIFY2(
        child.output.contains(QLatin1String("PASS   : TestFileUtils::isDirEmptyUnreadableChild")),
        qPrintable(child.output));
}

void TestFileUtils::isDirEmptyUnreadableChild()
{
    if (!sorvane::test::isUnprivilegedRun())
        return;  // runs only inside isDirEmptyUnreadable
    QVERIFY(!IsDirEmpty(QFile::decodeName(qgetenv(ChildPathVar))));
}

// ---------------------------------------------------------------------------------------
// Copy

void TestFileUtils::copyKeepsTimeAndMode()
{
    const QString source = m_dir + QStringLiteral("/source.bin");
    const QString dest = m_dir + QStringLiteral("/dest.bin");
    // Larger than the buffer and not a multiple of it.
    QByteArray data(3 * 1000 + 17, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    QVERIFY(WriteFile(source, data));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("750"), source});
    QCOMPARE(SetFileWriteTime(source, UnixToFileTime(1500000000, 987654300), false), 0);

    CopyFileKeepTimes(source, dest, -1, 1000);
    QCOMPARE(Run(QStringLiteral("cmp"), {source, dest}), QString());
    QCOMPARE(Run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%.9Y %a"), dest}),
        QStringLiteral("1500000000.987654300 750"));
    QCOMPARE(
        Entries(m_dir), (QStringList {QStringLiteral("dest.bin"), QStringLiteral("source.bin")}));

    // An empty source gives an empty copy.
    const QString empty = m_dir + QStringLiteral("/empty");
    QVERIFY(WriteFile(empty, QByteArray()));
    CopyFileKeepTimes(empty, dest);
    QCOMPARE(QFileInfo(dest).size(), qint64(0));
    // Explicit attributes win over the source's.
    CopyFileKeepTimes(source, dest, int(FILE_ATTRIBUTE_READONLY));
    QCOMPARE(StatMode(dest), QStringLiteral("550"));
}

void TestFileUtils::copyReplacesReadOnlyTarget()
{
    const QString source = m_dir + QStringLiteral("/source.txt");
    const QString dest = m_dir + QStringLiteral("/target.txt");
    QVERIFY(WriteFile(source, "new contents"));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("640"), source});
    QCOMPARE(SetFileWriteTime(source, UnixToFileTime(1234567890), false), 0);
    QVERIFY(WriteFile(dest, "old contents that are longer"));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("444"), dest});
    QVERIFY(WriteFileAttributes(dest, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM) == 0);

    CopyFileKeepTimes(source, dest, -1, 0x40000);
    QCOMPARE(ReadAll(dest), QByteArray("new contents"));
    QCOMPARE(StatSeconds(dest), qint64(1234567890));
    QCOMPARE(StatMode(dest), QStringLiteral("640"));
    TFileAttributeData data;
    QCOMPARE(ReadFileAttributes(dest, data, false), 0);
    QVERIFY(!(data.Attributes & FILE_ATTRIBUTE_READONLY));
    QVERIFY(!(data.Attributes & FILE_ATTRIBUTE_SYSTEM));
    QCOMPARE(
        Entries(m_dir), (QStringList {QStringLiteral("source.txt"), QStringLiteral("target.txt")}));
}

void TestFileUtils::copyThroughLink()
{
    const QString source = m_dir + QStringLiteral("/source.txt");
    QVERIFY(WriteFile(source, "fresh"));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("real")));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/real/settings.ini"), "stale"));
    const QString link = m_dir + QStringLiteral("/settings.ini");
    QVERIFY(QFile::link(QStringLiteral("real/settings.ini"), link));
    CopyFileKeepTimes(source, link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(m_dir + QStringLiteral("/real/settings.ini")), QByteArray("fresh"));
    QCOMPARE(
        Entries(m_dir + QStringLiteral("/real")), QStringList {QStringLiteral("settings.ini")});
}

void TestFileUtils::copyShortReads()
{
    // A pipe hands over what has been written so far: reads come back short long before
    // the end, and the copy must go on until a read returns nothing.
    const QString fifo = m_dir + QStringLiteral("/pipe");
    const QString dest = m_dir + QStringLiteral("/dest.txt");
    QCOMPARE(Run(QStringLiteral("mkfifo"), {fifo}), QString());
    QProcess writer;
    writer.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("exec > \"$1\"; printf first; sleep 0.3; "
                           "printf second; sleep 0.3; printf third"),
            QStringLiteral("sh"), fifo});
    QVERIFY(writer.waitForStarted());
    CopyFileKeepTimes(fifo, dest, -1, 0x40000);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(ReadAll(dest), QByteArray("firstsecondthird"));
}

void TestFileUtils::copySameFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("same text") << "text";
    QTest::newRow("dot slash") << "dotslash";
    QTest::newRow("doubled delimiter") << "doubled";
    QTest::newRow("hard link") << "hardlink";
    QTest::newRow("symlink to the source") << "symlink";
    QTest::newRow("source is a symlink to dest") << "reverse";
}

void TestFileUtils::copySameFile()
{
    QFETCH(QString, how);
    const QString file = m_dir + QStringLiteral("/data.txt");
    QVERIFY(WriteFile(file, "precious"));
    QCOMPARE(SetFileWriteTime(file, UnixToFileTime(1111111111), false), 0);
    QString source = file;
    QString dest = file;
    if (how == QLatin1String("dotslash")) {
        dest = m_dir + QStringLiteral("/./data.txt");
    } else if (how == QLatin1String("doubled")) {
        dest = m_dir + QStringLiteral("//data.txt");
    } else if (how == QLatin1String("hardlink")) {
        dest = m_dir + QStringLiteral("/hard.txt");
        QCOMPARE(Run(QStringLiteral("ln"), {file, dest}), QString());
    } else if (how == QLatin1String("symlink")) {
        dest = m_dir + QStringLiteral("/soft.txt");
        QVERIFY(QFile::link(QStringLiteral("data.txt"), dest));
    } else if (how == QLatin1String("reverse")) {
        source = m_dir + QStringLiteral("/soft.txt");
        QVERIFY(QFile::link(QStringLiteral("data.txt"), source));
    }
    const QStringList before = Entries(m_dir);
    const QStringList statArgs = {QStringLiteral("-c"), QStringLiteral("%i %h"), file};
    const QString identity = Run(QStringLiteral("stat"), statArgs);
    CopyFileKeepTimes(source, dest);
    // Not replaced: the same inode with the same number of links.
    QCOMPARE(Run(QStringLiteral("stat"), statArgs), identity);
    QCOMPARE(ReadAll(file), QByteArray("precious"));
    QCOMPARE(StatSeconds(file), qint64(1111111111));
    QCOMPARE(Entries(m_dir), before);
}

void TestFileUtils::copyFailures_data()
{
    QTest::addColumn<QString>("source");  // below the test folder; "" stays empty
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("message");  // %1 = the test folder
    QTest::addColumn<int>("code");
    QTest::newRow("missing source") << "missing.txt"
                                    << "dest.txt"
                                    << "File not found: \"%1/missing.txt\"" << ENOENT;
    QTest::newRow("source below a file") << "source.txt/x"
                                         << "dest.txt"
                                         << "File not found: \"%1/source.txt/x\"" << ENOENT;
    QTest::newRow("source is a folder") << "folder"
                                        << "dest.txt"
                                        << "Error opening \"%1/folder\"" << EISDIR;
    QTest::newRow("empty dest") << "source.txt"
                                << ""
                                << "Error creating \"\"" << EINVAL;
    QTest::newRow("dest is a folder") << "source.txt"
                                      << "folder"
                                      << "Error creating \"%1/folder\"" << EISDIR;
    QTest::newRow("dest folder missing") << "source.txt"
                                         << "nofolder/dest.txt"
                                         << "Error creating \"%1/nofolder/dest.txt\"" << ENOENT;
}

void TestFileUtils::copyFailures()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(QString, message);
    QFETCH(int, code);
    QVERIFY(WriteFile(m_dir + QStringLiteral("/source.txt"), "source"));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/dest.txt"), "dest"));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("folder")));
    const QStringList before = Entries(m_dir);
    const QString sourcePath = m_dir + QLatin1Char('/') + source;
    const QString destPath = dest.isEmpty() ? QString() : m_dir + QLatin1Char('/') + dest;
    try {
        CopyFileKeepTimes(sourcePath, destPath);
        QFAIL("no exception");
    } catch (const ECopyError& error) {
        QCOMPARE(
            error.Message(), message.contains(QLatin1String("%1")) ? message.arg(m_dir) : message);
        QCOMPARE(error.ErrorCode, code);
    }
    QCOMPARE(ReadAll(m_dir + QStringLiteral("/dest.txt")), QByteArray("dest"));
    QCOMPARE(Entries(m_dir), before);
}

void TestFileUtils::copyFullDisk_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::newRow("full tmpfs") << "tmpfs" << ENOSPC;
    QTest::newRow("file size limit") << "rlimit" << EFBIG;
}

void TestFileUtils::copyFullDisk()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    const QString source = m_dir + QStringLiteral("/big.bin");
    QVERIFY(WriteFile(source, QByteArray(256 * 1024, 'b')));
    QString folder = m_dir + QStringLiteral("/target");
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<sorvane::test::TinyTmpfs> tmpfs;
    if (fault == QLatin1String("tmpfs")) {
        tmpfs = std::make_unique<sorvane::test::TinyTmpfs>(folder, 64);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a 64 KiB tmpfs here (%1); the file size "
                                            "limit row covers the failing write")
                                 .arg(tmpfs->reason())));
    }
    const QString dest = folder + QStringLiteral("/dest.bin");
    QVERIFY(WriteFile(dest, "previous"));
    const QStringList before = Entries(folder);
    try {
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == QLatin1String("rlimit"))
            limit = std::make_unique<FileSizeLimit>(64 * 1024);
        CopyFileKeepTimes(source, dest, -1, 0x40000);
        QFAIL("no exception");
    } catch (const ECopyError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Error writing to \"%1\"").arg(dest));
        QCOMPARE(error.ErrorCode, code);
    }
    QCOMPARE(ReadAll(dest), QByteArray("previous"));
    QCOMPARE(Entries(folder), before);
}

void TestFileUtils::copyUnreadableSource()
{
    const QString source = m_dir + QStringLiteral("/locked.txt");
    const QString folder = m_dir + QStringLiteral("/out");
    QVERIFY(WriteFile(source, "locked"));
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(WriteFile(folder + QStringLiteral("/dest.txt"), "dest"));
    // The child may write the folder and the target, so only the source can fail.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("777"), folder});
    QProcess::execute(
        QStringLiteral("chmod"), {QStringLiteral("666"), folder + QStringLiteral("/dest.txt")});
    qputenv(ChildPathVar, QFile::encodeName(m_dir));
    const auto child =
        sorvane::test::runSelfUnprivileged(QStringLiteral("copyUnreadableSourceChild"));
    QVERIFY2(child.exitCode == 0, qPrintable(child.output));
    QVERIFY2(
        child.output.contains(QLatin1String("PASS   : TestFileUtils::copyUnreadableSourceChild")),
        qPrintable(child.output));
    QCOMPARE(ReadAll(folder + QStringLiteral("/dest.txt")), QByteArray("dest"));
    QCOMPARE(Entries(folder), QStringList {QStringLiteral("dest.txt")});
}

void TestFileUtils::copyUnreadableSourceChild()
{
    if (!sorvane::test::isUnprivilegedRun())
        return;  // runs only inside copyUnreadableSource
    const QString dir = QFile::decodeName(qgetenv(ChildPathVar));
    try {
        CopyFileKeepTimes(
            dir + QStringLiteral("/locked.txt"), dir + QStringLiteral("/out/dest.txt"));
        QFAIL("no exception");
    } catch (const ECopyError& error) {
        QCOMPARE(error.Message(), QStringLiteral("Error opening \"%1/locked.txt\"").arg(dir));
        QCOMPARE(error.ErrorCode, EACCES);
    }
}

// ---------------------------------------------------------------------------------------
// Local, Unix and DOS times

void TestFileUtils::localTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<int>>("fields");
    // How Python reads them: time.mktime with isdst -1 (its own choice), 0 (standard time,
    // for the hour skipped in spring), or the earlier of 0 and 1 (for a repeated hour, where
    // mktime alone answers from state left by earlier calls).
    QTest::addColumn<QString>("reading");
    QTest::newRow("UTC first DOS day")
        << QByteArray("UTC") << QList<int> {1980, 1, 1, 0, 0, 0} << "-1";
    QTest::newRow("UTC last DOS second")
        << QByteArray("UTC") << QList<int> {2107, 12, 31, 23, 59, 58} << "-1";
    QTest::newRow("UTC leap day") << QByteArray("UTC") << QList<int> {2024, 2, 29, 12, 34, 56}
                                  << "-1";
    QTest::newRow("Berlin winter")
        << QByteArray("Europe/Berlin") << QList<int> {2021, 1, 15, 10, 0, 0} << "-1";
    QTest::newRow("Berlin summer")
        << QByteArray("Europe/Berlin") << QList<int> {2021, 7, 15, 10, 0, 0} << "-1";
    QTest::newRow("Berlin skipped hour")
        << QByteArray("Europe/Berlin") << QList<int> {2021, 3, 28, 2, 30, 0} << "0";
    QTest::newRow("Berlin repeated hour")
        << QByteArray("Europe/Berlin") << QList<int> {2021, 10, 31, 2, 30, 0} << "earlier";
    QTest::newRow("New York skipped hour")
        << QByteArray("America/New_York") << QList<int> {2022, 3, 13, 2, 30, 0} << "0";
    QTest::newRow("New York repeated hour")
        << QByteArray("America/New_York") << QList<int> {2022, 11, 6, 1, 30, 0} << "earlier";
    QTest::newRow("Sydney summer")
        << QByteArray("Australia/Sydney") << QList<int> {2022, 1, 10, 12, 0, 0} << "-1";
}

void TestFileUtils::localTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<int>, fields);
    QFETCH(QString, reading);
    const QString tuple = QStringLiteral("(%1,%2,%3,%4,%5,%6,0,0,%7)")
                              .arg(fields[0])
                              .arg(fields[1])
                              .arg(fields[2])
                              .arg(fields[3])
                              .arg(fields[4])
                              .arg(fields[5]);
    QString script =
        QStringLiteral("import time; print(int(time.mktime(%1)))").arg(tuple.arg(reading));
    if (reading == QLatin1String("earlier"))
        script = QStringLiteral("import time; print(int(min(time.mktime(%1), time.mktime(%2))))")
                     .arg(tuple.arg(0), tuple.arg(1));
    bool ok = false;
    const qint64 expected = Python(zone, script).toLongLong(&ok);
    QVERIFY(ok);
    ScopedTimeZone tz(zone);
    const quint32 dos = DosValue(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    QVERIFY(IsValidDosDateTime(dos));
    QCOMPARE(DosTimeToUnixTime(dos), expected);
    const TDateTime local = FileDateToDateTimeSafe(dos);
    QCOMPARE(FileTimeToUnixTime(LocalDateTimeToFileTime(local)), expected);
}

void TestFileUtils::localRoundTrip_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("unique");  // the local time names one moment only
    QTest::newRow("UTC epoch") << QByteArray("UTC") << qint64(0) << true;
    QTest::newRow("UTC last second of 9999") << QByteArray("UTC") << qint64(253402300799) << true;
    QTest::newRow("Berlin before 1970")
        << QByteArray("Europe/Berlin") << qint64(-86400 * 400) << true;
    QTest::newRow("Berlin at the spring change")
        << QByteArray("Europe/Berlin") << qint64(1616893200) << true;
    QTest::newRow("Berlin first of repeated hour")
        << QByteArray("Europe/Berlin") << qint64(1635638400) << false;
    QTest::newRow("Berlin second of repeated hour")
        << QByteArray("Europe/Berlin") << qint64(1635642000) << false;
    QTest::newRow("New York summer")
        << QByteArray("America/New_York") << qint64(1657900000) << true;
}

void TestFileUtils::localRoundTrip()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, seconds);
    QFETCH(bool, unique);
    const QString expected = Python(zone,
        QStringLiteral("import time; print(time.strftime('%Y-%m-%d %H:%M:%S', "
                       "time.localtime(%1)))")
            .arg(seconds));
    ScopedTimeZone tz(zone);
    const TFileTime fileTime = UnixTimeToFileTime(seconds) + 1230000;  // 123 ms
    TDateTime local = 0;
    QVERIFY(FileTimeToLocalDateTime(fileTime, local));
    const QDateTime fields = DateTimeToQDateTime(local, Qt::UTC);
    QCOMPARE(fields.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
    QCOMPARE(fields.time().msec(), 123);
    if (unique)
        QCOMPARE(LocalDateTimeToFileTime(local), fileTime);
}

void TestFileUtils::plainConversions_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("expected");
    const qint64 epoch = FileTimeUnixEpochSeconds;
    QTest::newRow("noon of 1970-01-01")
        << "DateTimeToUnixTime" << QVariant(25569.5) << QVariant(qint64(43200));
    QTest::newRow("day before 1970")
        << "DateTimeToUnixTime" << QVariant(25568.0) << QVariant(qint64(-86400));
    QTest::newRow("back to date-time")
        << "UnixTimeToDateTime" << QVariant(qint64(43200)) << QVariant(25569.5);
    QTest::newRow("half second rounds up")
        << "FileTimeToUnixTime" << QVariant(quint64((epoch + 10) * 10000000 + 5000000))
        << QVariant(qint64(11));
    QTest::newRow("just below half")
        << "FileTimeToUnixTime" << QVariant(quint64((epoch + 10) * 10000000 + 4999999))
        << QVariant(qint64(10));
    QTest::newRow("1601 itself") << "FileTimeToUnixTime" << QVariant(quint64(0))
                                 << QVariant(qint64(-epoch));
    QTest::newRow("epoch as file time")
        << "UnixTimeToFileTime" << QVariant(qint64(0)) << QVariant(quint64(epoch * 10000000));
    QTest::newRow("before 1601") << "UnixTimeToFileTime" << QVariant(qint64(-epoch - 1))
                                 << QVariant(quint64(0));
    QTest::newRow("DOS 2000-01-01")
        << "FileDateToDateTimeSafe" << QVariant(DosValue(2000, 1, 1, 0, 0, 0)) << QVariant(36526.0);
    QTest::newRow("DOS month 13") << "FileDateToDateTimeSafe"
                                  << QVariant(DosValue(2000, 13, 1, 0, 0, 0)) << QVariant(29221.0);
    QTest::newRow("DOS month 0") << "FileDateToDateTimeSafe"
                                 << QVariant(DosValue(2000, 0, 1, 0, 0, 0)) << QVariant(29221.0);
    QTest::newRow("DOS 2023-02-29")
        << "FileDateToDateTimeSafe" << QVariant(DosValue(2023, 2, 29, 0, 0, 0))
        << QVariant(29221.0);
    QTest::newRow("DOS hour 24") << "FileDateToDateTimeSafe"
                                 << QVariant(DosValue(2000, 1, 1, 24, 0, 0)) << QVariant(29221.0);
    QTest::newRow("DOS second 60") << "FileDateToDateTimeSafe"
                                   << QVariant(DosValue(2000, 1, 1, 0, 0, 60)) << QVariant(29221.0);
    QTest::newRow("DOS all ones") << "FileDateToDateTimeSafe" << QVariant(0xFFFFFFFFu)
                                  << QVariant(29221.0);
    QTest::newRow("DOS invalid to Unix")
        << "DosTimeToUnixTime" << QVariant(0xFFFFFFFFu) << QVariant(qint64(0));
    QTest::newRow("DOS zero to Unix") << "DosTimeToUnixTime" << QVariant(0u) << QVariant(qint64(0));
}

void TestFileUtils::plainConversions()
{
    QFETCH(QString, routine);
    QFETCH(QVariant, input);
    QFETCH(QVariant, expected);
    ScopedTimeZone tz("UTC");
    QVariant result;
    if (routine == QLatin1String("DateTimeToUnixTime"))
        result = DateTimeToUnixTime(input.toDouble());
    else if (routine == QLatin1String("UnixTimeToDateTime"))
        result = UnixTimeToDateTime(input.toLongLong());
    else if (routine == QLatin1String("FileTimeToUnixTime"))
        result = FileTimeToUnixTime(input.toULongLong());
    else if (routine == QLatin1String("UnixTimeToFileTime"))
        result = UnixTimeToFileTime(input.toLongLong());
    else if (routine == QLatin1String("FileDateToDateTimeSafe"))
        result = FileDateToDateTimeSafe(input.toUInt());
    else if (routine == QLatin1String("DosTimeToUnixTime"))
        result = DosTimeToUnixTime(input.toUInt());
    QCOMPARE(result, expected);
}

void TestFileUtils::zoneFollowsTzSetMeanwhile()
{
    // The zone is read again when TZ changed, even by a caller that did not call tzset.
    ScopedTimeZone tz("UTC");
    const TFileTime noon = UnixTimeToFileTime(43200);
    TDateTime local = 0;
    QVERIFY(FileTimeToLocalDateTime(noon, local));
    QCOMPARE(DateTimeToQDateTime(local, Qt::UTC).time().hour(), 12);
    qputenv("TZ", "Asia/Tokyo");
    QVERIFY(FileTimeToLocalDateTime(noon, local));
    QCOMPARE(DateTimeToQDateTime(local, Qt::UTC).time().hour(), 21);
    qunsetenv("TZ");
    qputenv("TZ", "UTC");
    QVERIFY(FileTimeToLocalDateTime(noon, local));
    QCOMPARE(DateTimeToQDateTime(local, Qt::UTC).time().hour(), 12);
}

void TestFileUtils::dosTimeOnFile()
{
    const QString path = m_dir + QStringLiteral("/dos.txt");
    QVERIFY(WriteFile(path, "x"));
    const quint32 dos = DosValue(2001, 2, 3, 4, 5, 6);
    {
        ScopedTimeZone tz("UTC");
        QCOMPARE(SetFileDosTime(path, dos), 0);
        QCOMPARE(StatSeconds(path), qint64(981173106));
    }
    {
        ScopedTimeZone tz("Europe/Berlin");
        QCOMPARE(SetFileDosTime(path, dos), 0);
        QCOMPARE(StatSeconds(path), qint64(981173106 - 3600));
        QCOMPARE(FileAgeDT(path), FileDateToDateTimeSafe(dos));
        TDateTime folderTime = 0;
        QVERIFY(GetFolderLocalTime(m_dir, folderTime));
        QCOMPARE(DirectoryAge(m_dir), folderTime);
        QVERIFY(!GetFolderLocalTime(path, folderTime));
        QCOMPARE(DirectoryAge(path), 0.0);
    }
    QCOMPARE(SetFileDosTime(path, 0xFFFFFFFFu), EINVAL);
    QCOMPARE(SetFileDosTime(m_dir + QStringLiteral("/missing"), dos), ENOENT);
    QCOMPARE(FileAgeDT(m_dir + QStringLiteral("/missing")), 0.0);
}

// ---------------------------------------------------------------------------------------
// Setting times

void TestFileUtils::setFileTimestamps_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("given");  // seconds from now, or absolute when above 1e8
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("setAll");
    QTest::addColumn<QString>("subject");  // file, link or dangling link
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QString>("changed");  // whose times change: file or link
    QTest::addColumn<bool>("expectNow");
    QTest::newRow("invalid record: now")
        << false << qint64(981173106) << false << true << "file" << true << "file" << true;
    QTest::newRow("two days ahead kept")
        << true << qint64(2 * 86400) << false << true << "file" << true << "file" << false;
    QTest::newRow("two days ahead checked")
        << true << qint64(2 * 86400) << true << true << "file" << true << "file" << true;
    QTest::newRow("past time checked")
        << true << qint64(981173106) << true << true << "file" << true << "file" << false;
    QTest::newRow("last write only")
        << true << qint64(981173106) << false << false << "file" << true << "file" << false;
    QTest::newRow("link itself") << true << qint64(981173106) << false << true << "link" << false
                                 << "link" << false;
    QTest::newRow("through the link")
        << true << qint64(981173106) << false << true << "link" << true << "file" << false;
    QTest::newRow("dangling link followed")
        << true << qint64(981173106) << false << true << "dangling" << true << "link" << false;
}

void TestFileUtils::setFileTimestamps()
{
    QFETCH(bool, valid);
    QFETCH(qint64, given);
    QFETCH(bool, check);
    QFETCH(bool, setAll);
    QFETCH(QString, subject);
    QFETCH(bool, follow);
    QFETCH(QString, changed);
    QFETCH(bool, expectNow);
    const QString file = m_dir + QStringLiteral("/file.txt");
    const QString link = m_dir + QStringLiteral("/link");
    QVERIFY(WriteFile(file, "data"));
    QVERIFY(QFile::link(
        subject == QLatin1String("dangling") ? m_dir + QStringLiteral("/gone") : file, link));
    const QString old = QStringLiteral("@1000000000");
    Run(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"), old, file});
    Run(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-d"), old, link});

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 seconds = given > 100000000 ? given : now + given;
    TFileTimestamps stamps;
    stamps.Valid = valid;
    stamps.CreationTime = UnixToFileTime(seconds);
    stamps.LastAccessTime = UnixToFileTime(seconds - 60);
    stamps.LastWriteTime = UnixToFileTime(seconds);
    const QString name = subject == QLatin1String("file") ? file : link;
    QCOMPARE(SetFileTimestamps(name, stamps, check, follow, setAll), 0);

    const QString target = changed == QLatin1String("file") ? file : link;
    const QString other = changed == QLatin1String("file") ? link : file;
    const qint64 write = StatField(QStringLiteral("%Y"), target).toLongLong();
    const qint64 access = StatField(QStringLiteral("%X"), target).toLongLong();
    if (expectNow) {
        QVERIFY2(qAbs(write - now) <= 5, qPrintable(QString::number(write - now)));
        if (setAll)
            QVERIFY(qAbs(access - now) <= 5);
    } else {
        QCOMPARE(write, seconds);
        QCOMPARE(access, setAll ? seconds - 60 : qint64(1000000000));
    }
    QCOMPARE(StatField(QStringLiteral("%Y"), other).toLongLong(), qint64(1000000000));
}

// ---------------------------------------------------------------------------------------
// Searches and attributes

void TestFileUtils::searches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<uint>("attr");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension") << "*.txt" << 0u << "a.txt,l.txt";
    QTest::newRow("hidden asked for")
        << "*.txt" << uint(FILE_ATTRIBUTE_HIDDEN) << ".hidden.txt,a.txt,l.txt";
    QTest::newRow("case counts") << "*.TXT" << 0u << "b.TXT";
    QTest::newRow("all plain") << "*" << 0u << "a.txt,abc,b.TXT,l.txt";
    QTest::newRow("folders asked for")
        << "*" << uint(FILE_ATTRIBUTE_DIRECTORY) << "a.txt,abc,b.TXT,l.txt,sub";
    QTest::newRow("any file") << "*" << uint(faAnyFile) << ".hidden.txt,a.txt,abc,b.TXT,l.txt,sub";
    QTest::newRow("question mark") << "a?c" << 0u << "abc";
    QTest::newRow("one character and extension") << "?.txt" << 0u << "a.txt,l.txt";
    QTest::newRow("star in the middle") << "a*c" << 0u << "abc";
    QTest::newRow("exact name") << "abc" << 0u << "abc";
    QTest::newRow("no match") << "zz*" << uint(faAnyFile) << "";
}

void TestFileUtils::searches()
{
    QFETCH(QString, pattern);
    QFETCH(uint, attr);
    QFETCH(QString, expected);
    for (const char* name : {"a.txt", "b.TXT", "abc", ".hidden.txt"})
        QVERIFY(WriteFile(m_dir + QLatin1Char('/') + QLatin1String(name), "12345"));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(m_dir + QStringLiteral("/a.txt"), m_dir + QStringLiteral("/l.txt")));
    // A name that is no UTF-8 is never found under another name, and the search keeps it apart.
    const int raw = ::open((QFile::encodeName(m_dir) + "/bad\xff.txt").constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(raw >= 0);
    ::close(raw);

    QStringList found;
    TSearchRec rec;
    int code = FindFirst(m_dir + QLatin1Char('/') + pattern, attr, rec);
    while (code == 0) {
        found << rec.Name;
        if (rec.Name == QLatin1String("a.txt")) {
            QCOMPARE(rec.Size, qint64(5));
            QCOMPARE(rec.TimeStamp, FileAgeDT(m_dir + QStringLiteral("/a.txt")));
            QCOMPARE(
                rec.FindData.LastWriteTime, GetFileWriteTime(m_dir + QStringLiteral("/a.txt")));
        }
        if (rec.Name == QLatin1String("l.txt"))
            QVERIFY(rec.Attr & FILE_ATTRIBUTE_REPARSE_POINT);
        code = FindNext(rec);
    }
    QCOMPARE(rec.Unusable, QStringList {QStringLiteral("bad\\xFF.txt")});
    FindClose(rec);
    QCOMPARE(code, ENOENT);
    found.sort();
    QCOMPARE(found.join(QLatin1Char(',')), expected);
    QCOMPARE(FindFirst(m_dir + QStringLiteral("/missing/*"), faAnyFile, rec), ENOENT);
}

void TestFileUtils::searchWithoutFileWords_data()
{
    QTest::addColumn<bool>("fileWords");
    QTest::newRow("every word read") << true;
    QTest::newRow("folders' words only") << false;
}

void TestFileUtils::searchWithoutFileWords()
{
    // A scan that needs only its folders' attribute words leaves the files' unread.
    QFETCH(bool, fileWords);
    const QString file = m_dir + QStringLiteral("/plain.txt");
    const QString folder = m_dir + QStringLiteral("/sub");
    QVERIFY(WriteFile(file, "12345"));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("sub")));
    for (const QString& path : {file, folder}) {
        QCOMPARE(platform::writeDosAttributes(path, FILE_ATTRIBUTE_SYSTEM), 0);
        quint32 stored = 0;
        bool present = false;
        platform::readDosAttributes(path, true, stored, present);
        QVERIFY2(present, "the test folder keeps no user extended attributes");
    }
    QHash<QString, quint32> attributes;
    TSearchRec rec;
    for (int code = FindFirst(m_dir + QStringLiteral("/*"), faAnyFile, rec, fileWords); code == 0;
         code = FindNext(rec))
        attributes.insert(rec.Name, rec.Attr);
    FindClose(rec);
    QCOMPARE(
        bool(attributes.value(QStringLiteral("plain.txt")) & FILE_ATTRIBUTE_SYSTEM), fileWords);
    QVERIFY(attributes.value(QStringLiteral("sub")) & FILE_ATTRIBUTE_SYSTEM);
    QVERIFY(attributes.value(QStringLiteral("sub")) & FILE_ATTRIBUTE_DIRECTORY);
    // A search that leaves out some kinds reads every word: hidden and system are among them.
    QCOMPARE(FindFirst(m_dir + QStringLiteral("/plain.txt"), 0, rec, false), ENOENT);
    FindClose(rec);
}

void TestFileUtils::attributeChanges()
{
    const QString file = m_dir + QStringLiteral("/f.txt");
    const QString link = m_dir + QStringLiteral("/link");
    QVERIFY(WriteFile(file, "123"));
    QVERIFY(QFile::link(file, link));
    QCOMPARE(
        ChangeFileAttr(m_dir + QStringLiteral("/missing"), FILE_ATTRIBUTE_READONLY, false), ENOENT);
    QCOMPARE(ChangeFileAttr(file, FILE_ATTRIBUTE_READONLY, false), 0);
    QCOMPARE(StatMode(file), QStringLiteral("444"));
    QVERIFY(FileGetAttr(file) & FILE_ATTRIBUTE_READONLY);
    QCOMPARE(ChangeFileAttr(file, FILE_ATTRIBUTE_READONLY, false), 0);  // nothing to change
    QCOMPARE(ChangeFileAttr(file, FILE_ATTRIBUTE_READONLY, true), 0);
    QVERIFY(!(FileGetAttr(file) & FILE_ATTRIBUTE_READONLY));
    QCOMPARE(FileGetAttr(m_dir + QStringLiteral("/missing")), -1);
    QCOMPARE(FileSetAttr(link, FILE_ATTRIBUTE_READONLY, false), ENOTSUP);
    QVERIFY(IsReparsePoint(link));
    QVERIFY(!IsReparsePoint(file));
    QCOMPARE(GetFileSize64(link), qint64(3));
    QCOMPARE(GetFileSize64(m_dir + QStringLiteral("/missing")), qint64(0));
    QVERIFY(DirHasFilesWithExt(m_dir, QStringLiteral("TXT")));
    QVERIFY(DirHasFilesWithExt(m_dir, QStringLiteral(".txt")));
    QVERIFY(!DirHasFilesWithExt(m_dir, QStringLiteral("doc")));
    QVERIFY(!DirHasFilesWithExt(m_dir + QStringLiteral("/missing"), QStringLiteral("txt")));

    ScopedTimeZone tz("Europe/Berlin");
    TSearchRec rec;
    rec.TimeStamp = FileDateToDateTimeSafe(DosValue(2001, 7, 1, 12, 0, 0));
    rec.Attr = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM;
    QCOMPARE(SetFileTimeAndAttr(file, rec), 0);
    QCOMPARE(StatSeconds(file), qint64(993988800 - 7200));
    QCOMPARE(FileGetAttr(file) & 0x27, int(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM));
    QCOMPARE(SetFileTimeAndAttr(m_dir + QStringLiteral("/missing"), rec), ENOENT);
}

// ---------------------------------------------------------------------------------------
// Buffered copy

void TestFileUtils::copyBuffered_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<bool>("readOnlyTarget");
    QTest::newRow("empty") << 0 << 1 << false;
    QTest::newRow("one byte, one-byte buffer") << 1 << 1 << false;
    QTest::newRow("exactly one buffer") << 4096 << 4096 << false;
    QTest::newRow("many buffers and a rest") << 100001 << 4096 << false;
    QTest::newRow("default buffer") << 300000 << 0 << false;
    QTest::newRow("over a read-only target") << 5000 << 1024 << true;
}

void TestFileUtils::copyBuffered()
{
    QFETCH(int, size);
    QFETCH(int, buffer);
    QFETCH(bool, readOnlyTarget);
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    const QString source = m_dir + QStringLiteral("/source.bin");
    const QString dest = m_dir + QStringLiteral("/dest.bin");
    QVERIFY(WriteFile(source, data));
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    if (readOnlyTarget) {
        QVERIFY(WriteFile(dest, "old"));
        QFile::setPermissions(dest, QFile::ReadOwner);
    }
    QCOMPARE(CopyFileBuffered(source, dest, buffer), 0);
    QCOMPARE(ReadAll(dest), data);
    QCOMPARE(StatMode(dest), QStringLiteral("640"));
    QCOMPARE(
        Entries(m_dir), QStringList({QStringLiteral("dest.bin"), QStringLiteral("source.bin")}));

    QCOMPARE(CopyFileBuffered(m_dir + QStringLiteral("/missing"), dest, buffer), ENOENT);
    QCOMPARE(CopyFileBuffered(source, m_dir, buffer), EISDIR);
    QCOMPARE(CopyFileBuffered(m_dir, dest, buffer), EISDIR);
    QCOMPARE(ReadAll(dest), data);
}

void TestFileUtils::copyBufferedSameFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("same text") << "same";
    QTest::newRow("dot in the path") << "dot";
    QTest::newRow("hard link") << "hard";
    QTest::newRow("symbolic link") << "symbolic";
}

void TestFileUtils::copyBufferedSameFile()
{
    QFETCH(QString, kind);
    const QString source = m_dir + QStringLiteral("/source.txt");
    QVERIFY(WriteFile(source, "precious"));
    QString dest = source;
    if (kind == QLatin1String("dot"))
        dest = m_dir + QStringLiteral("/./source.txt");
    if (kind == QLatin1String("hard")) {
        dest = m_dir + QStringLiteral("/hard.txt");
        QCOMPARE(Run(QStringLiteral("ln"), {source, dest}), QString());
    }
    if (kind == QLatin1String("symbolic")) {
        dest = m_dir + QStringLiteral("/sym.txt");
        QVERIFY(QFile::link(source, dest));
    }
    QCOMPARE(CopyFileBuffered(source, dest), 0);
    QCOMPARE(CopyFileBuffered(dest, source), 0);
    QCOMPARE(ReadAll(source), QByteArray("precious"));
    QVERIFY(!Entries(m_dir).join(QString()).contains(QLatin1String(".source")));
}

void TestFileUtils::copyBufferedFullDisk()
{
    const QString source = m_dir + QStringLiteral("/big.bin");
    QVERIFY(WriteFile(source, QByteArray(256 * 1024, 'b')));
    const QString folder = m_dir + QStringLiteral("/target");
    QVERIFY(QDir().mkpath(folder));
    sorvane::test::TinyTmpfs tmpfs(folder, 64);
    if (!tmpfs.isMounted())
        QSKIP(
            qPrintable(QStringLiteral("cannot mount a 64 KiB tmpfs here: %1").arg(tmpfs.reason())));
    const QString dest = folder + QStringLiteral("/dest.bin");
    QVERIFY(WriteFile(dest, "previous"));
    QCOMPARE(CopyFileBuffered(source, dest, 4096), ENOSPC);
    QCOMPARE(ReadAll(dest), QByteArray("previous"));
    QCOMPARE(Entries(folder), QStringList {QStringLiteral("dest.bin")});
}

// ---------------------------------------------------------------------------------------
// Streams and access control

void TestFileUtils::copyStreams()
{
    const QString source = m_dir + QStringLiteral("/source");
    const QString dest = m_dir + QStringLiteral("/dest");
    QVERIFY(WriteFile(source, "data"));
    QVERIFY(WriteFile(dest, "data"));
    QCOMPARE(CopyAlternateStreams(source, dest), 0);  // none to copy
    const QStringList dump {QStringLiteral("-d"), QStringLiteral("-e"), QStringLiteral("hex"),
        QStringLiteral("--absolute-names"), QStringLiteral("-m"), QStringLiteral("^user\\.")};
    QCOMPARE(Listing(QStringLiteral("getfattr"), dump, dest), QString());

    const QString setfattr = QStringLiteral("setfattr");
    QCOMPARE(Run(setfattr,
                 {QStringLiteral("-n"), QStringLiteral("user.Zone.Identifier"),
                     QStringLiteral("-v"), QStringLiteral("[ZoneTransfer] ZoneId=3"), source}),
        QString());
    QCOMPARE(Run(setfattr,
                 {QStringLiteral("-n"), QStringLiteral("user.binary"), QStringLiteral("-v"),
                     QStringLiteral("0x00ff00"), source}),
        QString());
    QCOMPARE(
        Run(setfattr, {QStringLiteral("-n"), QStringLiteral("user.empty"), source}), QString());
    QCOMPARE(Run(setfattr,
                 {QStringLiteral("-n"), QStringLiteral("user.big"), QStringLiteral("-v"),
                     QStringLiteral("0x") + QString(QByteArray(3000, 'a').toHex()), source}),
        QString());
    QCOMPARE(WriteFileAttributes(source, FILE_ATTRIBUTE_SYSTEM), 0);
    QCOMPARE(WriteFileAttributes(dest, FILE_ATTRIBUTE_ARCHIVE), 0);

    QCOMPARE(CopyAlternateStreams(source, dest), 0);
    const QStringList streams {QStringLiteral("-d"), QStringLiteral("-e"), QStringLiteral("hex"),
        QStringLiteral("--absolute-names"), QStringLiteral("-m"), QStringLiteral("^user\\.[^D]")};
    const QString expected = Listing(QStringLiteral("getfattr"), streams, source);
    QVERIFY(expected.contains(QLatin1String("user.Zone.Identifier")));
    QVERIFY(expected.contains(QLatin1String("user.empty")));
    QCOMPARE(Listing(QStringLiteral("getfattr"), streams, dest), expected);
    // The attribute word is no stream: the target keeps its own.
    QVERIFY(FileGetAttr(dest) & FILE_ATTRIBUTE_ARCHIVE);
    QVERIFY(!(FileGetAttr(dest) & FILE_ATTRIBUTE_SYSTEM));
    QCOMPARE(CopyAlternateStreams(source, m_dir + QStringLiteral("/missing")), ENOENT);
}

void TestFileUtils::copyDacl_data()
{
    QTest::addColumn<bool>("folders");
    QTest::addColumn<QString>("sourceAcl");  // setfacl -m argument, or empty
    QTest::addColumn<QString>("sourceDefault");
    QTest::addColumn<QString>("destAcl");
    QTest::addColumn<QString>("destDefault");
    QTest::newRow("file with named entries") << false << "u:nobody:r--,g:daemon:rw-"
                                             << ""
                                             << ""
                                             << "";
    QTest::newRow("plain bits over named entries") << false << ""
                                                   << ""
                                                   << "u:nobody:rwx"
                                                   << "";
    QTest::newRow("folder with default entries") << true << "u:nobody:rwx"
                                                 << "u:nobody:r-x,g:daemon:r-x"
                                                 << ""
                                                 << "";
    QTest::newRow("no default over a default") << true << ""
                                               << ""
                                               << ""
                                               << "u:nobody:rwx";
}

void TestFileUtils::copyDacl()
{
    QFETCH(bool, folders);
    QFETCH(QString, sourceAcl);
    QFETCH(QString, sourceDefault);
    QFETCH(QString, destAcl);
    QFETCH(QString, destDefault);
    const QString source = m_dir + QStringLiteral("/source");
    const QString dest = m_dir + QStringLiteral("/dest");
    if (folders) {
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QDir().mkpath(dest));
    } else {
        QVERIFY(WriteFile(source, "s"));
        QVERIFY(WriteFile(dest, "d"));
    }
    QCOMPARE(Run(QStringLiteral("chmod"), {QStringLiteral("0750"), source}), QString());
    QCOMPARE(Run(QStringLiteral("chmod"), {QStringLiteral("0606"), dest}), QString());
    const auto setAcl = [](const QString& spec, bool isDefault, const QString& path) {
        if (spec.isEmpty())
            return QString();
        QStringList args;
        if (isDefault)
            args << QStringLiteral("-d");
        args << QStringLiteral("-m") << spec << path;
        return Run(QStringLiteral("setfacl"), args);
    };
    QCOMPARE(setAcl(sourceAcl, false, source), QString());
    QCOMPARE(setAcl(sourceDefault, true, source), QString());
    QCOMPARE(setAcl(destAcl, false, dest), QString());
    QCOMPARE(setAcl(destDefault, true, dest), QString());

    QCOMPARE(CopyFileDacl(source, dest), 0);
    const QStringList access {QStringLiteral("--omit-header"), QStringLiteral("--absolute-names"),
        QStringLiteral("--access")};
    const QStringList defaults {QStringLiteral("--omit-header"), QStringLiteral("--absolute-names"),
        QStringLiteral("--default")};
    QCOMPARE(Listing(QStringLiteral("getfacl"), access, dest),
        Listing(QStringLiteral("getfacl"), access, source));
    QCOMPARE(Listing(QStringLiteral("getfacl"), defaults, dest),
        Listing(QStringLiteral("getfacl"), defaults, source));
    QCOMPARE(StatMode(dest), StatMode(source));
    QCOMPARE(CopyFileDacl(m_dir + QStringLiteral("/missing"), dest), ENOENT);
}

// ---------------------------------------------------------------------------------------
// Deleting folder trees

void TestFileUtils::deleteDirectory_data()
{
    QTest::addColumn<bool>("deleteRoot");
    QTest::addColumn<QString>("root");  // tree, link to a folder outside, or missing
    QTest::newRow("tree with its root") << true << "tree";
    QTest::newRow("tree, root kept") << false << "tree";
    QTest::newRow("root is a link, removed") << true << "link";
    QTest::newRow("root is a link, kept") << false << "link";
    QTest::newRow("missing root") << true << "missing";
}

void TestFileUtils::deleteDirectory()
{
    QFETCH(bool, deleteRoot);
    QFETCH(QString, root);
    const QString outside = m_dir + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/deeper")));
    QVERIFY(WriteFile(outside + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(WriteFile(outside + QStringLiteral("/deeper/keep2.txt"), "keep"));
    QVERIFY(WriteFile(m_dir + QStringLiteral("/lone.txt"), "keep"));
    Run(QStringLiteral("chmod"), {QStringLiteral("0555"), outside + QStringLiteral("/deeper")});

    const QString tree = m_dir + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b/c")));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/empty")));
    QVERIFY(WriteFile(tree + QStringLiteral("/a/b/c/file.txt"), "x"));
    QVERIFY(WriteFile(tree + QStringLiteral("/.hidden"), "x"));
    QVERIFY(WriteFile(tree + QStringLiteral("/a/readonly.txt"), "x"));
    QFile::setPermissions(tree + QStringLiteral("/a/readonly.txt"), QFile::ReadOwner);
    QVERIFY(QFile::link(outside, tree + QStringLiteral("/a/to-outside")));
    QVERIFY(QFile::link(outside + QStringLiteral("/"), tree + QStringLiteral("/to-outside-slash")));
    QVERIFY(
        QFile::link(m_dir + QStringLiteral("/lone.txt"), tree + QStringLiteral("/a/b/to-file")));
    QVERIFY(QFile::link(m_dir + QStringLiteral("/gone"), tree + QStringLiteral("/dangling")));
    QVERIFY(QFile::link(QStringLiteral("../.."), tree + QStringLiteral("/a/b/up")));
    Run(QStringLiteral("chmod"), {QStringLiteral("0555"), tree + QStringLiteral("/a/b")});

    QString subject = tree;
    if (root == QLatin1String("link")) {
        subject = m_dir + QStringLiteral("/rootlink");
        QVERIFY(QFile::link(outside, subject));
    } else if (root == QLatin1String("missing")) {
        subject = m_dir + QStringLiteral("/missing");
    }
    QVERIFY(DeleteDirectory(subject, deleteRoot));

    // Nothing outside the tree is touched, whatever the links inside it.
    QCOMPARE(Entries(outside), QStringList({QStringLiteral("deeper"), QStringLiteral("keep.txt")}));
    QCOMPARE(
        Entries(outside + QStringLiteral("/deeper")), QStringList {QStringLiteral("keep2.txt")});
    QCOMPARE(StatMode(outside + QStringLiteral("/deeper")), QStringLiteral("555"));
    QCOMPARE(ReadAll(m_dir + QStringLiteral("/lone.txt")), QByteArray("keep"));
    if (root == QLatin1String("tree")) {
        QCOMPARE(QFileInfo::exists(tree), !deleteRoot);
        if (!deleteRoot)
            QCOMPARE(Entries(tree), QStringList());
    } else {
        QVERIFY(QFileInfo::exists(tree));
        QCOMPARE(QFileInfo(subject).isSymLink(), root == QLatin1String("link") && !deleteRoot);
    }
}

// Root ignores permission bits: the read-only parts run as an unprivileged user.
void TestFileUtils::deleteReadOnly()
{
    const QString tree = m_dir + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/locked")));
    QVERIFY(WriteFile(tree + QStringLiteral("/locked/kept.txt"), "kept"));
    QCOMPARE(Run(QStringLiteral("chown"), {QStringLiteral("65534:65534"), tree}), QString());
    qputenv(ChildTreeVar, QFile::encodeName(tree));
    const auto child = sorvane::test::runSelfUnprivileged(QStringLiteral("deleteReadOnlyChild"));
    QVERIFY2(child.exitCode == 0, qPrintable(child.output));
    QVERIFY2(child.output.contains(QLatin1String("PASS   : TestFileUtils::deleteReadOnlyChild")),
        qPrintable(child.output));
    // The folder that held what could not go, and every folder above it, stay.
    QCOMPARE(Entries(tree), QStringList {QStringLiteral("locked")});
    QCOMPARE(ReadAll(tree + QStringLiteral("/locked/kept.txt")), QByteArray("kept"));
    QCOMPARE(StatMode(tree), QStringLiteral("555"));  // its mode given back
}

void TestFileUtils::deleteReadOnlyChild()
{
    if (!sorvane::test::isUnprivilegedRun())
        return;  // runs only inside deleteReadOnly
    const QString tree = QFile::decodeName(qgetenv(ChildTreeVar));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/ro/inner")));
    QVERIFY(WriteFile(tree + QStringLiteral("/ro/inner/file.txt"), "x"));
    QVERIFY(WriteFile(tree + QStringLiteral("/plain.txt"), "x"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/noaccess/deeper")));
    QVERIFY(WriteFile(tree + QStringLiteral("/noaccess/deeper/f"), "x"));
    QCOMPARE(Run(QStringLiteral("chmod"),
                 {QStringLiteral("0444"), tree + QStringLiteral("/ro/inner/file.txt")}),
        QString());
    QCOMPARE(
        Run(QStringLiteral("chmod"), {QStringLiteral("0555"), tree + QStringLiteral("/ro/inner")}),
        QString());
    QCOMPARE(Run(QStringLiteral("chmod"), {QStringLiteral("0555"), tree + QStringLiteral("/ro")}),
        QString());
    QCOMPARE(
        Run(QStringLiteral("chmod"), {QStringLiteral("0000"), tree + QStringLiteral("/noaccess")}),
        QString());
    QCOMPARE(Run(QStringLiteral("chmod"), {QStringLiteral("0555"), tree}), QString());

    QVERIFY(!DeleteDirectory(tree, true));
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/ro")));
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/plain.txt")));
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/noaccess")));
    // The same without the locked part succeeds: a read-only tree of one's own goes whole.
    const QString own = QDir::tempPath() + QStringLiteral("/sorvane-delete-test");
    QDir(own).removeRecursively();
    QVERIFY(QDir().mkpath(own + QStringLiteral("/x/y")));
    QVERIFY(WriteFile(own + QStringLiteral("/x/y/z"), "z"));
    QCOMPARE(Run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), own}),
        QString());
    QVERIFY(DeleteDirectory(own, false));  // the root stays, emptied, with its mode
    QCOMPARE(Entries(own), QStringList());
    QCOMPARE(StatMode(own), QStringLiteral("555"));
    QVERIFY(!WriteFile(own + QStringLiteral("/new"), ""));  // read-only again
    QVERIFY(DeleteDirectory(own, true));
    QVERIFY(!QFileInfo::exists(own));
}

void TestFileUtils::deleteStopsAtMounts()
{
    const QString tree = m_dir + QStringLiteral("/tree");
    const QString mounted = tree + QStringLiteral("/sub/mounted");
    QVERIFY(QDir().mkpath(mounted));
    QVERIFY(WriteFile(tree + QStringLiteral("/sub/file.txt"), "x"));
    sorvane::test::TinyTmpfs tmpfs(mounted, 64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1").arg(tmpfs.reason())));
    QVERIFY(WriteFile(mounted + QStringLiteral("/other-fs.txt"), "keep"));
    QVERIFY(!DeleteDirectory(tree, true));
    QCOMPARE(ReadAll(mounted + QStringLiteral("/other-fs.txt")), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(tree + QStringLiteral("/sub/file.txt")));
}

SORVANE_TEST_MAIN(TestFileUtils)
#include "tst_FileUtils.moc"
