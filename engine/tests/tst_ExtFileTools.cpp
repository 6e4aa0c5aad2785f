/*
 * Runs the copy, restore and backup threads, the gzip and zip header readers and the zip reader on
 * data made by hand, by outside tools and by the suite's own writers. A typical restore test makes
 * a backup, damages it where its row says so, restores over an existing target and compares
 * status, content, time and leftover temporary files. The writer tests go the other way, from a
 * file or a simulated device to a backup that other tools and the suite's readers must open. TZ is
 * set to UTC once at the start, while init renews the writer tests' folder for each row.
 */
#include "common/FileUtils.h"
#include "common/PortableDeviceUtils.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/ExtFileToolsWriterThreads.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/SingleEntryZipFile.h"
#include "engine/SuiteGzipFile.h"
#include "tests/support/EncryptedNamesZip.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/FuseMirror.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// The fields of zip and gzip headers are little-endian. qToLittleEndian swaps where the machine
// needs it, so the bytes come out the same on either kind of host.
QByteArray Le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le64(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A gzip header: flags, OS byte, then the extra field and what follows as given.
QByteArray GzHead(quint8 flags, quint8 os, const QByteArray& rest)
{
    // The time is fixed at 1000, the value hostileGzipHeaders expects back. With flag 4 set, the
    // rest must begin with the length of the extra field, as nothing is added for it here.
    return QByteArray("\x1f\x8b\x08", 3) + char(flags) + Le32(1000) + char(0) + char(os) + rest;
}

QByteArray Subfield(const QByteArray& id, const QByteArray& data)
{
    // The length counts the data without the 4 bytes of id and length. Whoever writes the total of
    // an extra field adds them: two 8-byte sizes make 20.
    return id + Le16(quint16(data.size())) + data;
}

// A zip local header with the given sizes, name and extra field.
QByteArray ZipLocal(
    quint32 csize, quint32 usize, const QByteArray& name, const QByteArray& extra, quint16 flag = 0)
{
    // Method 8, the DOS date 1980-01-01 and CRC 0 are fixed. Without name and extra field the
    // header has 30 bytes, and tests cut it at or around that length.
    return Le32(0x04034B50) + Le16(20) + Le16(flag) + Le16(8) + Le32(0x00210000) + Le32(quint32(0))
        + Le32(csize) + Le32(usize) + Le16(quint16(name.size())) + Le16(quint16(extra.size()))
        + name + extra;
}

// Gives 22 bytes, of which the last two are the length of an empty comment; tests chop these off
// to put their own comment there. The entry count stands twice, for this disk and for the whole
// archive.
QByteArray ZipEnd(quint16 entries, quint32 cdSize, quint32 cdOffset, quint16 disk = 0)
{
    return Le32(0x06054B50) + Le16(disk) + Le16(quint16(0)) + Le16(entries) + Le16(entries)
        + Le32(cdSize) + Le32(cdOffset) + Le16(quint16(0));
}

// A missing file reads as a text no test expects, so that it never passes for an empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    // Creates the folders above the file first, so that callers can name one in a folder not made
    // yet. An empty array succeeds too: write returns 0, which equals its size.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Pseudo-random text that compresses somewhat, like real files.
QByteArray Payload(qint64 size, quint32 seed = 1)
{
    // The same size and seed give the same bytes, so a test can build the expected content a
    // second time instead of keeping it.
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits from 16 up are used, as the low bits of such a generator repeat in short cycles.
        // The text has 14 characters, so % 15 also picks its closing zero and the data contain NUL
        // bytes.
        data[i] = "abcdefgh \n0123"[(x >> 16) % 15];
    }
    return data;
}

const QString Password = QStringLiteral("correct horse");

// One of the suite's backup files of Data: gz, gze, enc, zip (deflated), zipstored, zipaes.
bool MakeBackup(const QString& kind, const QByteArray& data, const QString& path, qint64 unixTime,
    const QString& password = Password)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QFile out(path);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    TSourceInfo info;
    info.FileName = QStringLiteral("file.txt");
    info.Size = data.size();
    info.UnixTime = unixTime;
    info.Attributes = 0x20;
    // The backups are made with key mode 1. The restoring side may hold another mode, as
    // restoresOwnBackups does with 3, since the file itself says which one it was written with.
    TEncryption crypt(PasswordBytes(password), 1, 0x10000);
    // Stays -1 for a kind that is none of the six below, so that the function reports failure.
    CopyErrorCode rc = -1;
    if (kind == "gz")
        rc = WriteSuiteGzipFile(source, out, info, nullptr);
    else if (kind == "gze")
        rc = WriteSuiteGzipFile(source, out, info, &crypt);
    else if (kind == "enc")
        rc = WriteEncryptedCopyFile(source, out, info, crypt);
    else if (kind == "zip")
        rc = WriteSingleEntryZipFile(source, out, info, nullptr, true);
    else if (kind == "zipstored")
        rc = WriteSingleEntryZipFile(source, out, info, nullptr, false);
    else if (kind == "zipaes")
        rc = WriteSingleEntryZipFile(source, out, info, &crypt, true);
    // Closed before the time is set, since data written out later would move the file's time
    // again.
    out.close();
    // The backup writers give a zip file the source's time; the restore takes it from there.
    if (rc == 0 && kind.startsWith("zip")) {
        QFile zip(path);
        zip.open(QIODevice::ReadWrite);
        zip.setFileTime(
            QDateTime::fromSecsSinceEpoch(unixTime, Qt::UTC), QFileDevice::FileModificationTime);
    }
    return rc == 0;
}

std::unique_ptr<TCopyThread> RestoreThread(
    const QString& kind, const QString& source, const QString& dest, TEncryption* crypt)
{
    // The thread follows from the kind's beginning: "gz" covers gz, gze and gzip, "zip" covers
    // zip, zipstored and zipaes. A kind that fits none of the tests is restored by a plain copy.
    std::unique_ptr<TCopyThread> thread;
    if (kind.startsWith("gz") || kind == "python" || kind == "gzip")
        thread = std::make_unique<TGUnZipThread>(source, dest, crypt, true, 0x10000);
    else if (kind == "enc")
        thread = std::make_unique<TDecryptThread>(source, dest, crypt, true, 0x10000);
    else if (kind.startsWith("zip"))
        thread = std::make_unique<TUnZipThread>(source, dest, crypt, true, 0x10000);
    else
        thread = std::make_unique<TCopyThread>(source, dest, true, 0x10000);
    // The tests restore over files that exist, which a thread refuses without this
    // (fullDiskKeepsTarget checks that with 0x1101).
    thread->SetOverwrite(true);
    return thread;
}

// Runs the thread as the window does: its event loop keeps going while it polls.
void RunToEnd(TCopyThread& thread)
{
    thread.Start();
    // Done() also delivers progress that is still pending, as progressNeverHoldsTheWorker shows.
    // The wait() after the loop joins the thread, so that its result and its files are final for
    // the caller.
    while (!thread.Done()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    thread.wait();
}

QStringList TempFilesIn(const QString& folder)
{
    // On Linux a name with a leading dot is a hidden file, so the filter needs QDir::Hidden beside
    // the pattern; without it the list would be empty whatever was left behind. Files that a test
    // makes itself must not start with a dot.
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

qint64 WriteTime(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// The writers' tests: blocks of 4 KiB, a source time and a password beyond ASCII.
constexpr int WriterBlock = 4096;
// The second is odd on purpose of the checks: a DOS time counts in steps of two and would give
// 05:06:06, so an exact match shows that a time did not pass through one.
constexpr qint64 SourceTime = 1614834367;  // 2021-03-04 05:06:07 UTC
const QString NonAsciiPassword = QStringLiteral("pässwort");

// In steps of 97 bytes, 60 slowly changing letters alternate with 37 bytes of noise, so that a
// compressor meets stretches that shrink and others that do not. The generator moves on at each
// byte, also where its value goes unused.
QByteArray Sample(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = (i % 97) < 60 ? char('a' + (i / 7) % 26) : char(x >> 24);
    }
    return data;
}

void SetTime(const QString& path, qint64 seconds)
{
    // Qt sets the time through the open file, which is why a file that is not written to is opened
    // here.
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QFileDevice::FileModificationTime);
}

// Waits without handling events, unlike RunToEnd, which is enough for writers that have no
// progress handler. A failing QVERIFY leaves just this helper: the test is marked as failed, but
// its caller runs on.
void RunAndWait(TCopyThread& thread)
{
    thread.Start();
    thread.wait();
    QVERIFY(thread.Done());
}

// The options of a branch.
TCopyOptions BranchOptions(const QString& branch)
{
    // Encryption is no option bit but comes with the TEncryption pointer. So "enc" gets the same
    // set as "plain", "gze" the same as "gz", and "zipaes" the same as "zip".
    TCopyOptions o {coOverwrite, coTimeStamp};
    if (branch.startsWith(QLatin1String("gz")))
        o.Include(coCompress);
    if (branch == QLatin1String("zip") || branch == QLatin1String("zipaes"))
        o.Include(coCompress).Include(coZipCompress);
    // coZipCompress chooses the zip container and coCompress the deflating, so a stored zip has
    // the first without the second.
    if (branch == QLatin1String("zipstored"))
        o.Include(coZipCompress);
    return o;
}

bool Encrypted(const QString& branch)
{
    return branch == QLatin1String("enc") || branch == QLatin1String("gze")
        || branch == QLatin1String("zipaes");
}

// Restores Backup with the suite's own reader into Dest.
CopyErrorCode RestoreBackup(const QString& branch, const QString& backup, const QString& dest)
{
    // Mode 1 also serves for the backups of mode 2 that deviceFaults writes: the reader takes the
    // mode from the file, and just the password has to agree.
    TEncryption crypt(PasswordBytes(NonAsciiPassword), 1, 0x10000);
    const auto thread = RestoreThread(branch, backup, dest, Encrypted(branch) ? &crypt : nullptr);
    thread->Start();
    thread->wait();
    return thread->ErrorCode();
}

QString Suffix(const QString& branch)
{
    if (branch.startsWith(QLatin1String("gz")))
        return branch == QLatin1String("gze") ? QStringLiteral(".gze") : QStringLiteral(".gz");
    if (branch.startsWith(QLatin1String("zip")))
        return QStringLiteral(".zip");
    if (branch == QLatin1String("enc"))
        return QStringLiteral(".enc");
    return {};
}

// A writer whose re-read finds the file changed, or cannot open it at all.
class TamperedWriter : public TWinCopyThread {
public:
    using TWinCopyThread::TWinCopyThread;
    bool Corrupt = false;
    int OpenError = 0;

protected:
    int OpenForVerify(const QString& Path, platform::FileDescriptor& Fd) override
    {
        // The error is not reset, so the writer's further attempts to open the file fail in the
        // same way until it gives up.
        if (OpenError)
            return OpenError;
        if (Corrupt) {
            QFile file(Path);
            if (file.open(QIODevice::ReadWrite)) {
                // Flip a byte of the data (past the headers, before the zip directory).
                const qint64 at = std::min<qint64>(file.size() / 2, 60);
                // A plain copy of 12288 bytes is hit at offset 60, a file under 120 bytes in its
                // middle. Reading the byte moves the position on, hence the second seek before it
                // is written back.
                file.seek(at);
                char c = 0;
                file.getChar(&c);
                file.seek(at);
                file.putChar(char(c ^ 0x55));
            }
        }
        // The QFile above is closed at the end of its block, so the changed byte is in the file
        // before the base class opens it.
        return TWinCopyThread::OpenForVerify(Path, Fd);
    }
};

}  // namespace

// A slot ending in _data fills the table for the slot of the same name. Qt Test runs initTestCase
// once before the others and init before each row, so what the writer tests keep in members does
// not pass from one row to the next, while m_dir stays for the whole run.
class TestExtFileTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void gunzipTakesTheHeaderReadAlready_data();
    void gunzipTakesTheHeaderReadAlready();
    void gzipHeadersOfOtherWriters_data();
    void gzipHeadersOfOtherWriters();
    void hostileGzipHeaders_data();
    void hostileGzipHeaders();
    void hostileZipHeaders_data();
    void hostileZipHeaders();
    void zipEntryCounts_data();
    void zipEntryCounts();
    void zipsOfOtherWriters_data();
    void zipsOfOtherWriters();
    void zipSplitBySegments();
    void zipWithManyEntries_data();
    void zipWithManyEntries();
    void segmentNames_data();
    void segmentNames();
    void extensions_data();
    void extensions();
    void openFailureRaises();
    void restoresOwnBackups_data();
    void restoresOwnBackups();
    void restoresOtherGzipWriters_data();
    void restoresOtherGzipWriters();
    void restoresGzipMembers_data();
    void restoresGzipMembers();
    void hostileBackupsKeepTarget_data();
    void hostileBackupsKeepTarget();
    void inflateAgainstPython_data();
    void inflateAgainstPython();
    void inflateStartsAfresh();
    void loopFailures_data();
    void loopFailures();
    void compareStreams_data();
    void compareStreams();
    void fullDiskKeepsTarget();
    void pauseResumeCancel_data();
    void pauseResumeCancel();
    void streamThreadPausesPerBlock();
    void streamThreadShortSource_data();
    void streamThreadShortSource();
    void progressNeverHoldsTheWorker_data();
    void progressNeverHoldsTheWorker();

    void zipRestores_data();
    void zipRestores();
    void hostileZipEntries_data();
    void hostileZipEntries();
    void zipCompares_data();
    void zipCompares();
    void overlappingZipEntries_data();
    void overlappingZipEntries();
    void longZipEntryName_data();
    void longZipEntryName();
    void zipPauseAndCancel_data();
    void zipPauseAndCancel();
    void zipDirectoryNames_data();
    void zipDirectoryNames();
    void copyToZip_data();
    void copyToZip();

    // The writer threads, over files and over the streams of a folder device.
    void init();
    void optionBits_data();
    void optionBits();
    void optionsOfTheConstructors_data();
    void optionsOfTheConstructors();
    void statusFlag_data();
    void statusFlag();
    void writesEveryBranch_data();
    void writesEveryBranch();
    void deviceFaults_data();
    void deviceFaults();
    void verificationFindsAChangedFile_data();
    void verificationFindsAChangedFile();
    void verificationCannotReopen();
    void overwriteOfAReadOnlyTarget();
    void noOverwriteKeepsTheTarget();
    void cancelLeavesNothing();
    void fullDisk_data();
    void fullDisk();
    void gzipThreadAlone();
    void sourcesThatAreNoPlainFile_data();
    void sourcesThatAreNoPlainFile();
    void readAheadGivesWhatAnOpenGives();
    void targetFileSystems_data();
    void targetFileSystems();

private:
    // Writes data through a writer from a file (stream false) or a folder device's stream.
    std::unique_ptr<TWinCopyThread> MakeWriter(const QByteArray& data, bool stream,
        const QString& dest, TCopyOptions options, TEncryption* crypt,
        const QByteArray& faults = {});

    // Shared by the tests for the whole run, so a test that writes here needs names of its own or
    // has to clear what an earlier row left.
    QTemporaryDir m_dir;
    // A fresh folder for each writer test, and the device manager of its device.
    std::unique_ptr<QTemporaryDir> m_writerDir;
    // MakeWriter stores the manager here so that it lasts while the returned writer reads the
    // device's stream. Being declared after m_writerDir, it is also destroyed before the folder
    // with the device's files.
    std::unique_ptr<TPortableDeviceManager> m_manager;
};

void TestExtFileTools::gunzipTakesTheHeaderReadAlready_data()
{
    // The header a caller read from the file it opened is not read a second time: its time
    // (changed here to tell them apart) is the one the restored file gets.
    QTest::addColumn<bool>("handed");
    QTest::newRow("header handed on") << true;
    QTest::newRow("none handed: read from the file") << false;
}

// Opens the source outside the thread and hands it over, once with a header already read and once
// without. The restored file's time then tells which header the thread went by.
void TestExtFileTools::gunzipTakesTheHeaderReadAlready()
{
    QFETCH(bool, handed);
    const QString folder = m_dir.filePath(QStringLiteral("handed"));
    // Both rows use this folder, so the first row's files go first; gzip would not write over an
    // existing data.txt.gz.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString plain = folder + QStringLiteral("/data.txt");
    const QByteArray data = QByteArray("a line of text\n").repeated(100);
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        // Closed and opened again, so that the data are written out before the time is set and
        // cannot move it afterwards.
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.setFileTime(
            QDateTime::fromSecsSinceEpoch(1600000000), QFileDevice::FileModificationTime));
    }
    // gzip puts data.txt.gz in the place of data.txt and, with -N, keeps the file's name and time
    // in the header.
    QVERIFY(runTool(QStringLiteral("gzip"), {QStringLiteral("-N"), plain}).ok());
    TOpenedSource opened;
    QCOMPARE(OpenRestoreSource(plain + QStringLiteral(".gz"), 0x20000, opened), 0);
    if (handed) {
        TGzHeader header = ReadGzHeader(*opened.Stream);
        QCOMPARE(header.Status, 0);
        QCOMPARE(header.Time, quint32(1600000000));
        header.Time = 1700000000;
        // Taken after the header was read, when the stream stands on the first byte of the
        // compressed body. The thread gets this position because it does not go through the header
        // again.
        opened.GzBodyStart = opened.Stream->pos();
        opened.GzHeader = header;
    }
    const QString dest = folder + QStringLiteral("/out.txt");
    TGUnZipThread thread(plain + QStringLiteral(".gz"), dest, nullptr, true, 0x10000);
    thread.SetOverwrite(true);
    // The open stream moves into the thread, so opened is not used after this line.
    thread.SetOpenedSource(std::move(opened));
    RunToEnd(thread);
    QCOMPARE(thread.ErrorCode(), 0);
    QFile out(dest);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), data);
    QCOMPARE(WriteTime(dest), handed ? qint64(1700000000) : qint64(1600000000));
}

void TestExtFileTools::initTestCase()
{
    // When initTestCase fails, Qt Test does not run the other slots. The four tools below are
    // therefore required, unlike python3 and zip, whose absence several tests turn into a skip.
    QVERIFY(m_dir.isValid());
    // The writer tests check every format with these.
    for (const char* tool : {"gzip", "unzip", "zipinfo", "7z"})
        QVERIFY2(hasTool(QString::fromLatin1(tool)), tool);
    // DOS times are local times. In UTC the expected seconds hold on a machine in whatever zone.
    qputenv("TZ", "UTC");
}

void TestExtFileTools::gzipHeadersOfOtherWriters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("gzip -N") << "gzip" << QString::fromUtf8("d\u00e9j\u00e0 vu.txt");
    QTest::newRow("python, no name") << "python"
                                     << "";
    QTest::newRow("python, latin-1 name, OS 255")
        << "python-name" << QString::fromUtf8("na\u00efve.txt");
}

// Lets gzip and Python write the same data and compares what GetGzFileInfo makes of their headers.
// The time is set to 1600000000 in both cases, and the compressed size is worked out from the
// length of the file.
void TestExtFileTools::gzipHeadersOfOtherWriters()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    if (!hasTool("gzip") || !hasTool("python3"))
        QSKIP("gzip and python3 are needed to write the samples");
    const QByteArray data = QByteArray("sample text ").repeated(5000);
    const QString folder = m_dir.filePath(kind);
    QVERIFY(QDir().mkpath(folder));
    QString gzPath;
    if (kind == "gzip") {
        const QString source = folder + "/" + name;
        QVERIFY(WriteFile(source, data));
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadWrite));
        QVERIFY(sourceFile.setFileTime(
            QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC), QFileDevice::FileModificationTime));
        sourceFile.close();
        const ToolResult r = runTool("gzip", {"-N", source});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        gzPath = source + ".gz";
    } else {
        gzPath = folder + "/sample.gz";
        // GzipFile with a filename writes that name into the header, whereas gzip.compress writes
        // none. The empty name in the table chooses the second form.
        const ToolResult r = runPython(
            "import gzip,sys\n"
            "d=sys.stdin.buffer.read()\n"
            "if sys.argv[2]:\n"
            "  with open(sys.argv[1],'wb') as raw:\n"
            "    with gzip.GzipFile(filename=sys.argv[2],mode='wb',fileobj=raw,mtime=1600000000) "
            "as f: f.write(d)\n"
            "else:\n"
            "  open(sys.argv[1],'wb').write(gzip.compress(d,mtime=1600000000))\n",
            {gzPath, name}, data);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    }
    const QByteArray file = ReadFile(gzPath);
    TGzFileInfo info;
    QVERIFY(GetGzFileInfo(gzPath, info));
    QCOMPARE(info.Filename, name);
    QCOMPARE(info.UnixTime, 1600000000u);
    QCOMPARE(info.USize, qint64(data.size()));
    QCOMPARE(info.Count, 1);
    QVERIFY(!info.Encrypted);
    // -1 means not encrypted. 0 would not do, as it is a mode of its own: an encrypted file
    // without the QZ subfield gives 0 in the header test below.
    QCOMPARE(info.EncMode, -1);
    // gzip keeps the name's bytes as the file system has them, UTF-8 here, while Python writes
    // Latin-1: "naïve.txt" takes 9 bytes there and would take 10 in UTF-8. The 1 is for the
    // closing zero.
    const qsizetype nameBytes =
        name.isEmpty() ? 0 : (kind == "gzip" ? name.toUtf8().size() : name.toLatin1().size()) + 1;
    // Taking off the 10 bytes of fixed header, the name and the 8 bytes of trailer leaves the
    // deflate stream.
    QCOMPARE(info.CSize, qint64(file.size() - 10 - nameBytes - 8));
}

void TestExtFileTools::hostileGzipHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("csize");
    QTest::addColumn<qint64>("usize");
    QTest::addColumn<int>("keyMode");
    // The CRC and the contents are made up, since reading a header unpacks nothing. Rows without a
    // sizes subfield expect the length of the body, 20, and the size from the trailer, 77.
    const QByteArray body =
        QByteArray(20, 'b') + Le32(0x11111111) + Le32(77);  // 20 body bytes, trailer
    // The subfield holds the compressed size and then the uncompressed one. As 5 and 9 differ from
    // 20 and 77, the result shows which source the reader used. With id and length it takes 20
    // bytes.
    const QByteArray sizes = Subfield(QByteArray("\x01\x00", 2), Le64(5) + Le64(9));
    const QByteArray qz = Subfield("QZ", Le16(2));
    // 0x0C announces an extra field and a name. The byte 0xE9 followed by a dot is no valid UTF-8,
    // so the name is read as Latin-1.
    QTest::newRow("suite header") << GzHead(0x0C, 0, Le16(20) + sizes + "a\xe9.txt" + '\0') + body
                                  << 0 << QString::fromUtf8("a\u00e9.txt") << qint64(5) << qint64(9)
                                  << -1;
    // 0x20 in the flags marks encryption, and the QZ subfield gives the mode, here 2. The extra
    // field is 20 bytes for the sizes and 6 for QZ, together 26.
    QTest::newRow("encrypted with QZ")
        << GzHead(0x2C, 11, Le16(26) + sizes + qz + "x" + '\0') + body << 0 << "x" << qint64(5)
        << qint64(9) << 2;
    QTest::newRow("encrypted without QZ")
        << GzHead(0x24, 0, Le16(20) + sizes) + body << 0 << "" << qint64(5) << qint64(9) << 0;
    // AB takes 4 + 3 = 7 bytes and is passed over. No sizes are given, so they come from the body
    // and the trailer.
    QTest::newRow("only an unknown subfield")
        << GzHead(0x04, 3, Le16(7) + Subfield("AB", "xyz")) + body << 0 << "" << qint64(20)
        << qint64(77) << -1;
    // 0x1E sets four flags, whose parts follow in the order extra field, name, comment, header
    // CRC. The 28 bytes are 8 for AB and 20 for the sizes. The two CRC bytes are arbitrary, and
    // the row still expects success.
    QTest::newRow("FHCRC, FCOMMENT, unknown first")
        << GzHead(0x1E, 3,
               Le16(28) + Subfield("AB", "xyzw") + sizes + "n" + '\0' + "a comment" + '\0'
                   + "\x12\x34")
            + body
        << 0 << "n" << qint64(5) << qint64(9) << -1;
    // Two bytes behind the 20 of the sizes are too few for another id and length; the header
    // counts as valid all the same.
    QTest::newRow("two bytes left over") << GzHead(0x04, 0, Le16(22) + sizes + "zz") + body << 0
                                         << "" << qint64(5) << qint64(9) << -1;
    QTest::newRow("invalid utf-8 name falls back")
        << GzHead(0x08, 3, QByteArray("\xff\xfe") + '\0') + body << 0
        << QString::fromLatin1("\xff\xfe") << qint64(20) << qint64(77) << -1;
    // Status 8 is for bytes that make no valid header, status 4 for data that end before the
    // header does.
    QTest::newRow("not gzip") << QByteArray("PK\x03\x04") + QByteArray(40, 0) << 8 << ""
                              << qint64(0) << qint64(0) << -1;
    QTest::newRow("nine bytes") << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", 9) << 4 << ""
                                << qint64(0) << qint64(0) << -1;
    QTest::newRow("empty") << QByteArray() << 4 << "" << qint64(0) << qint64(0) << -1;
    // The extra field has 8 bytes, of which 4 are left for the data, while the subfield claims
    // 200. The body behind it must not be taken for the rest.
    QTest::newRow("subfield runs past XLEN")
        << GzHead(0x04, 0, Le16(8) + "AB" + Le16(200) + "wxyz") + body << 8 << "" << qint64(0)
        << qint64(0) << -1;
    // 14 bytes are 4 of id and length and 10 of data, where the length says 16 and two sizes need
    // 16.
    QTest::newRow("sizes subfield claims 16 of 10")
        << GzHead(0x04, 0, Le16(14) + QByteArray("\x01\x00\x10\x00", 4) + QByteArray(10, 1)) + body
        << 8 << "" << qint64(0) << qint64(0) << -1;
    // A known subfield too short for its values is malformed, like one that runs past XLEN.
    QTest::newRow("short sizes subfield")
        << GzHead(0x04, 0, Le16(6) + Subfield(QByteArray("\x01\x00", 2), "ab")) + body << 8 << ""
        << qint64(0) << qint64(0) << -1;
    QTest::newRow("short QZ subfield") << GzHead(0x24, 0, Le16(5) + Subfield("QZ", "\x02")) + body
                                       << 8 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("XLEN beyond the file")
        << GzHead(0x04, 0, Le16(60000) + sizes) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("name without end")
        << GzHead(0x08, 0, QByteArray(5000, 'n')) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("comment without end")
        << GzHead(0x10, 0, QByteArray(100, 'c')) << 4 << "" << qint64(0) << qint64(0) << -1;
    QTest::newRow("header CRC cut")
        << GzHead(0x02, 0, "\x01") << 4 << "" << qint64(0) << qint64(0) << -1;
    // Three bytes follow the 10 of the header, fewer than the 8 of the trailer, so the file cannot
    // be complete.
    QTest::newRow("no room for a trailer")
        << GzHead(0x00, 0, "abc") << 4 << "" << qint64(0) << qint64(0) << -1;
    // Eight bytes of 0xFF are -1 as a signed number. A negative size is refused here, before
    // somebody counts with it.
    QTest::newRow("negative sizes")
        << GzHead(
               0x04, 0, Le16(20) + Subfield(QByteArray("\x01\x00", 2), Le64(quint64(-1)) + Le64(1)))
            + body
        << 8 << "" << qint64(0) << qint64(0) << -1;
    // This name does end, but beyond the limit of 64 KiB, which makes the header illegal (8). The
    // 5000 bytes without a closing zero above just run out of data (4).
    QTest::newRow("name over 64 KiB") << GzHead(0x08, 0, QByteArray(70000, 'n') + '\0') + body << 8
                                      << "" << qint64(0) << qint64(0) << -1;
}

void TestExtFileTools::hostileGzipHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(qint64, csize);
    QFETCH(qint64, usize);
    QFETCH(int, keyMode);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const TGzHeader header = ReadGzHeader(in);
    QCOMPARE(header.Status, status);
    // The fields of a refused header are not compared.
    if (status != 0)
        return;
    QCOMPARE(header.Name, name);
    QCOMPARE(header.Time, 1000u);
    QCOMPARE(header.CSize, csize);
    QCOMPARE(header.USize, usize);
    QCOMPARE(header.KeyMode, keyMode);
    // The reader must stop on the first byte of the body: 28 are the 20 body bytes and the 8 of
    // the trailer, which the accepted rows have in common.
    QCOMPARE(in.pos(), qint64(bytes.size() - 28));
}

void TestExtFileTools::hostileZipHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("csize");
    QTest::addColumn<qint64>("usize");
    QTest::addColumn<int>("keyMode");
    // The AES field: version 2, the letters AE, strength 3 and the true method 8, together 7
    // bytes, or 11 with id and length. The strength is what the rows expect as KeyMode.
    const QByteArray aes = Subfield(QByteArray("\x01\x99", 2), Le16(2) + "AE" + char(3) + Le16(8));
    const QByteArray data("DATA");
    QTest::newRow("plain") << ZipLocal(4, 4, "a/b/c.txt", {}) + data << true << "a/b/c.txt"
                           << qint64(4) << qint64(4) << 0;
    QTest::newRow("backslashes become slashes") << ZipLocal(4, 4, "a\\b.txt", {}) + data << true
                                                << "a/b.txt" << qint64(4) << qint64(4) << 0;
    QTest::newRow("OEM byte 0x81 is u umlaut")
        << ZipLocal(4, 4, "\x81.txt", {}) + data << true << QString::fromUtf8("\u00fc.txt")
        << qint64(4) << qint64(4) << 0;
    QTest::newRow("utf-8 flag") << ZipLocal(4, 4, "\xe2\x82\xac", {}, 0x800) + data << true
                                << QString::fromUtf8("\u20ac") << qint64(4) << qint64(4) << 0;
    // Names without the UTF-8 flag: the Unicode path field when it belongs to the stored bytes,
    // else the bytes as UTF-8 when they are that, else code page 437.
    const QByteArray stored = "Gr\x81\xe1"
                              "e.txt";  // "Grüße.txt" in code page 437
    const QByteArray unicode = QString::fromUtf8("Grüße – ü.txt").toUtf8();
    // The field holds a version byte, the CRC of the stored name and the name as UTF-8. The CRC
    // ties it to the stored bytes: a tool that renames the entry without knowing the field leaves
    // a CRC that no longer fits.
    const auto pathField = [](quint32 crc, const QByteArray& name) {
        return Subfield(QByteArray("\x75\x70", 2), char(1) + Le32(crc) + name);
    };
    const quint32 storedCrc = UpdateCrc32(0, stored.constData(), stored.size());
    QTest::newRow("utf-8 bytes without the flag")
        << ZipLocal(4, 4, unicode, {}) + data << true << QString::fromUtf8("Grüße – ü.txt")
        << qint64(4) << qint64(4) << 0;
    // 0xEA would start a UTF-8 sequence of three bytes, but 0xE1 in third place cannot continue
    // it. The bytes are no UTF-8 and are read as code page 437, including 0x14 as the pilcrow
    // sign.
    QTest::newRow("code page 437 beyond Latin-1")
        << ZipLocal(4, 4, "\xea\xab\xe1\x14.txt", {}) + data << true
        << QString::fromUtf8("Ω½ß¶.txt") << qint64(4) << qint64(4) << 0;
    QTest::newRow("code page 437") << ZipLocal(4, 4, stored, {}) + data << true
                                   << QString::fromUtf8("Grüße.txt") << qint64(4) << qint64(4) << 0;
    QTest::newRow("Unicode path field")
        << ZipLocal(4, 4, stored, pathField(storedCrc, unicode)) + data << true
        << QString::fromUtf8("Grüße – ü.txt") << qint64(4) << qint64(4) << 0;
    // One bit changed in the CRC stands for a field left over from another name, so the stored
    // bytes count.
    QTest::newRow("Unicode path field of another name")
        << ZipLocal(4, 4, stored, pathField(storedCrc ^ 1, unicode)) + data << true
        << QString::fromUtf8("Grüße.txt") << qint64(4) << qint64(4) << 0;
    // The CRC fits here, yet the name stays a.txt: with the UTF-8 flag set the stored name has the
    // last word.
    QTest::newRow("Unicode path field beside the UTF-8 flag")
        << ZipLocal(4, 4, "a.txt", pathField(UpdateCrc32(0, "a.txt", 5), "b.txt"), 0x800) + data
        << true << "a.txt" << qint64(4) << qint64(4) << 0;
    QTest::newRow("Unicode path field cut short")
        << ZipLocal(4, 4, stored, Subfield(QByteArray("\x75\x70", 2), "\x01")) + data << true
        << QString::fromUtf8("Grüße.txt") << qint64(4) << qint64(4) << 0;
    // 0xFFFFFFFF in both fields sends the reader to the zip64 subfield, which has the uncompressed
    // size first. In the table the compressed size comes first, so the two values change places.
    QTest::newRow("zip64 both sizes")
        << ZipLocal(0xFFFFFFFF, 0xFFFFFFFF, "z",
               Subfield(QByteArray("\x01\x00", 2), Le64(0x123456789) + Le64(0x100000000)))
            + data
        << true << "z" << qint64(0x100000000) << qint64(0x123456789) << 0;
    // The subfield holds values just for the fields with the marker. The compressed size stays 7,
    // and the single 8-byte value is the uncompressed size, not the first of two.
    QTest::newRow("zip64 only usize")
        << ZipLocal(7, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), Le64(0x123456789)))
            + data
        << true << "z" << qint64(7) << qint64(0x123456789) << 0;
    QTest::newRow("AES field") << ZipLocal(4, 4, "e", aes) + data << true << "e" << qint64(4)
                               << qint64(4) << 3;
    QTest::newRow("three bytes of padding")
        << ZipLocal(4, 4, "p", aes + "\0\0\0") + data << true << "p" << qint64(4) << qint64(4) << 3;
    // The header reader passes the name on untouched; CleanStoredName takes the dots away, as the
    // end of the test checks.
    QTest::newRow("dot dot name is read as stored")
        << ZipLocal(4, 4, "../../evil", {}) + data << true << "../../evil" << qint64(4) << qint64(4)
        << 0;
    // PK 01 02 begins a central header, not a local one.
    QTest::newRow("wrong signature") << QByteArray("PK\x01\x02") + ZipLocal(4, 4, "a", {}).mid(4)
                                     << false << "" << qint64(0) << qint64(0) << 0;
    // One byte short of the fixed 30.
    QTest::newRow("29 bytes") << ZipLocal(4, 4, "", {}).left(29) << false << "" << qint64(0)
                              << qint64(0) << 0;
    // 33 bytes are the header and three of the six bytes of the name.
    QTest::newRow("name past the end")
        << ZipLocal(4, 4, "abcdef", {}).left(33) << false << "" << qint64(0) << qint64(0) << 0;
    // The AES field would end at 30 + 1 + 11 = 42, but the data stop at 36.
    QTest::newRow("extra past the end")
        << ZipLocal(4, 4, "a", aes).left(36) << false << "" << qint64(0) << qint64(0) << 0;
    // The subfield claims 0x40, or 64, bytes where 6 are left in the extra field.
    QTest::newRow("subfield runs past the extra field")
        << ZipLocal(4, 4, "a", QByteArray("\x01\x99\x40\x00", 4) + "AEAEAE") + data << false << ""
        << qint64(0) << qint64(0) << 0;
    // Four bytes where both sizes together need 16.
    QTest::newRow("zip64 field too short")
        << ZipLocal(0xFFFFFFFF, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), "1234")) + data
        << false << "" << qint64(0) << qint64(0) << 0;
    // -2 as eight bytes is a size above the largest signed 64-bit number and must not come out as
    // negative.
    QTest::newRow("zip64 size beyond int64")
        << ZipLocal(4, 0xFFFFFFFF, "z", Subfield(QByteArray("\x01\x00", 2), Le64(quint64(-2))))
            + data
        << false << "" << qint64(0) << qint64(0) << 0;
    QTest::newRow("AES field too short")
        << ZipLocal(4, 4, "z", Subfield(QByteArray("\x01\x99", 2), "AE")) + data << false << ""
        << qint64(0) << qint64(0) << 0;
}

void TestExtFileTools::hostileZipHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(qint64, csize);
    QFETCH(qint64, usize);
    QFETCH(int, keyMode);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    TZipFileInfo info;
    QCOMPARE(ReadZipLocalHeader(in, info), ok);
    if (!ok)
        return;
    QCOMPARE(info.Filename, name);
    QCOMPARE(info.CSize, csize);
    QCOMPARE(info.USize, usize);
    QCOMPARE(info.KeyMode, keyMode);
    // Reading DATA right away shows that both name and extra field were stepped over by their true
    // lengths.
    QCOMPARE(in.read(4), QByteArray("DATA"));
    // Applied to the name of each accepted row: a cleaned name has no ".." and no leading slash,
    // however it was stored.
    QCOMPARE(CleanStoredName(info.Filename).contains(".."), false);
    QCOMPARE(CleanStoredName(info.Filename).startsWith('/'), false);
}

void TestExtFileTools::zipEntryCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("count");
    // The end record starts at offset 100, behind this filler. A directory of 10 bytes at 90 ends
    // exactly there, which is what a valid archive must satisfy.
    const QByteArray front(100, 'x');
    // 44 is the length of the record behind its own first 12 bytes, 56 in all. The record lies at
    // 100, the offset the locator below gives, and holds the count 70000.
    const QByteArray zip64Record = Le32(0x06064B50) + Le64(44) + Le16(45) + Le16(45)
        + Le32(quint32(0)) + Le32(quint32(0)) + Le64(70000) + Le64(70000) + Le64(10) + Le64(90);
    const QByteArray locator = Le32(0x07064B50) + Le32(quint32(0)) + Le64(100) + Le32(1);
    QTest::newRow("plain end record") << front + ZipEnd(3, 10, 90) << qint64(3);
    QTest::newRow("zip64 records")
        << front + zip64Record + locator + ZipEnd(0xFFFF, 10, 90) << qint64(70000);
    // 0xFFFF says that the true count is in the zip64 record. Without a locator it cannot be
    // found, and 65535 must not be given as the count.
    QTest::newRow("zip64 marker without locator") << front + ZipEnd(0xFFFF, 10, 90) << qint64(-1);
    // An offset of 2 to the power of 62 is a valid positive number, so it has to be compared with
    // the size of the archive before it is used.
    QTest::newRow("locator points past the end") << front + zip64Record + Le32(0x07064B50)
            + Le32(quint32(0)) + Le64(quint64(1) << 62) + Le32(1)
            + ZipEnd(1, 0xFFFFFFFF, 90) << qint64(-1);
    // Offset 3 is inside the file but among the filler bytes, where the signature of the zip64
    // record is not found. The marker stands in the directory's offset this time, while the count
    // itself looks ordinary.
    QTest::newRow("locator points at garbage") << front + zip64Record + Le32(0x07064B50)
            + Le32(quint32(0)) + Le64(3) + Le32(1)
            + ZipEnd(1, 10, 0xFFFFFFFF) << qint64(-1);
    QTest::newRow("zip64 count beyond int64") << front + Le32(0x06064B50) + Le64(44) + Le16(45)
            + Le16(45) + Le32(quint32(0)) + Le32(quint32(0)) + Le64(1) + Le64(quint64(-1))
            + Le64(10) + Le64(90) + locator
            + ZipEnd(0xFFFF, 10, 90) << qint64(-1);
    // The comment's length replaces the two zero bytes that end the plain record, and its text
    // follows.
    QTest::newRow("archive comment")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(2) + "hi" << qint64(3);
    // With 65535 bytes of comment the record starts 65557 bytes before the end, the farthest back
    // that the search has to look.
    QTest::newRow("comment of the longest length")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(0xFFFF) + QByteArray(0xFFFF, 'c')
        << qint64(3);
    // The record says 3 bytes of comment and 2 are there. A record whose comment does not end
    // exactly with the file is not taken.
    QTest::newRow("comment length past the end")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(3) + "hi" << qint64(-1);
    QTest::newRow("comment length short of the end")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(1) + "hi" << qint64(-1);
    QTest::newRow("record beyond the longest comment")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(quint16(0)) + QByteArray(0x10000, 'c')
        << qint64(-1);
    // A comment that ends in a record of its own, whose directory would lie behind it.
    QTest::newRow("comment holding a record that disagrees")
        << front + ZipEnd(3, 10, 90).chopped(2) + Le16(22) + ZipEnd(5, 10, 200) << qint64(-1);
    // From 95 the 10 bytes would reach 105, past the start of the end record at 100.
    QTest::newRow("directory running into its end record")
        << front + ZipEnd(3, 10, 95) << qint64(-1);
    // The first byte of the record is cut off, which leaves 21 bytes, too few for an end record.
    QTest::newRow("21 bytes") << ZipEnd(3, 10, 90).mid(1) << qint64(-1);
    QTest::newRow("end record only, zip64 marker") << ZipEnd(0xFFFF, 0, 0) << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestExtFileTools::zipEntryCounts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, count);
    QBuffer in;
    in.setData(bytes);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(GetZipEntryCount(in), count);
    // After a success the device is back at its start, so that the caller can go on to read the
    // first local header.
    if (count >= 0)
        QCOMPARE(in.pos(), qint64(0));
}

void TestExtFileTools::zipsOfOtherWriters_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("name");
    // The common beginning of the scripts. Result 1 is for an archive of another tool and 2 for
    // one that gives no entry, which openFailureRaises also expects for a file that does not
    // exist.
    const QString open =
        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    QTest::newRow("python, one entry: no suite flag")
        << open + "z.writestr('one.txt','x'*100)\nz.close()" << 1 << qint64(1) << "one.txt";
    QTest::newRow("python, utf-8 name")
        << open + "z.writestr('\\u65e5\\u672c.txt','x')\nz.writestr('b','y')\nz.close()" << 1
        << qint64(2) << QString::fromUtf8("\u65e5\u672c.txt");
    // Overriding Python's internal method stores the name in code page 437 and leaves the UTF-8
    // flag out, as a zip tool with OEM names would.
    QTest::newRow("python, cp437 name") << open
            + "class I(zipfile.ZipInfo):\n"
              "  def _encodeFilenameFlags(self): return self.filename.encode('cp437'), "
              "self.flag_bits\n"
              "i=I('\\u00e9t\\u00e9.txt')\n"
              "z.writestr(i,'x')\nz.close()"
                                        << 1 << qint64(1) << QString::fromUtf8("\u00e9t\u00e9.txt");
    // force_zip64 makes Python write the zip64 field although 1000 bytes would fit the ordinary
    // one.
    QTest::newRow("python, forced zip64")
        << open + "with z.open('big.bin','w',force_zip64=True) as f: f.write(b'x'*1000)\nz.close()"
        << 1 << qint64(1) << "big.bin";
    QTest::newRow("python, archive comment")
        << open + "z.writestr('a','x')\nz.comment=b'note'\nz.close()" << 1 << qint64(1) << "a";
    QTest::newRow("python, empty archive") << open + "z.close()" << 2 << qint64(0) << "";
    // The name comes back cleaned here, unlike the one ReadZipLocalHeader gives.
    QTest::newRow("python, leading slash and dot dot")
        << open + "z.writestr('/../../etc/x','x')\nz.close()" << 1 << qint64(1) << "etc/x";
}

void TestExtFileTools::zipsOfOtherWriters()
{
    QFETCH(QString, script);
    QFETCH(int, result);
    QFETCH(qint64, count);
    QFETCH(QString, name);
    if (!hasTool("python3"))
        QSKIP("python3 is needed to write the samples");
    // The row's tag becomes part of the file name, so that the rows do not write over one
    // another's archive.
    const QString path =
        m_dir.filePath(QString("py-%1.zip").arg(QTest::currentDataTag()).remove(' ').remove(','));
    const ToolResult r = runPython(script, {path});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(path, info), result);
    QCOMPARE(info.Count, count);
    // An empty archive has no entry to take a name from, but its count of 0 is still checked
    // above.
    if (result != 2)
        QCOMPARE(info.Filename, name);
    QCOMPARE(GetZipLastDisk(path), 0);
}

void TestExtFileTools::zipSplitBySegments()
{
    if (!hasTool("zip"))
        QSKIP("zip is needed to write a split archive");
    const QString folder = m_dir.filePath("split");
    QVERIFY(QDir().mkpath(folder + "/in"));
    // The top byte of the generator gives noise that does not compress. 300000 bytes of it
    // therefore cannot fit in one part of 100k, whatever zip does with them.
    QByteArray noise(300000, Qt::Uninitialized);
    quint32 x = 5;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    QVERIFY(WriteFile(folder + "/in/first.bin", noise));
    QVERIFY(WriteFile(folder + "/in/second.bin", noise.left(1000)));
    // Run inside the folder "in", with the archive one level up, so that the entry names are
    // relative and the archive is not packed into itself.
    const ToolResult r =
        runTool("zip", {"-q", "-s", "100k", "-r", "../Backup.zip", "."}, {}, folder + "/in");
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    const QString archive = folder + "/Backup.zip";
    QVERIFY(QFile::exists(folder + "/Backup.z01"));
    // Disks are counted from 0, so 2 means at least three files: .z01, .z02 and the .zip, which
    // holds the last part.
    const int lastDisk = GetZipLastDisk(archive);
    QVERIFY2(lastDisk >= 2, qPrintable(QString::number(lastDisk)));
    QVERIFY(QFile::exists(GetZipSegmentName(archive, lastDisk - 1)));
    // The last part is the .zip itself. A segment name for that number must therefore not exist,
    // which fixes where a loop over the segments has to stop.
    QVERIFY(!QFile::exists(GetZipSegmentName(archive, lastDisk)));
    // The first part of a split archive begins with this signature and not with a local header.
    QCOMPARE(ReadFile(GetZipSegmentName(archive, 0)).left(4), Le32(0x08074B50));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(archive, info), 1);
    QCOMPARE(info.Count, 2);
    // zip takes the files in the order the folder lists them, so either may come first.
    QVERIFY(info.Filename == "first.bin" || info.Filename == "second.bin");
    // Starts with a value the call would not give, so that the 0 checked below must come from the
    // call.
    int keyMode = 5;
    QVERIFY(!ZipHasEncryptedNames(archive, keyMode));
    QCOMPARE(keyMode, 0);
}

void TestExtFileTools::zipWithManyEntries_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("zip") << "zip";
    QTest::newRow("python") << "python";
}

void TestExtFileTools::zipWithManyEntries()
{
    QFETCH(QString, tool);
    if (!hasTool("python3") || !hasTool(tool == "zip" ? "zip" : "python3"))
        QSKIP("zip and python3 are needed to write the samples");
    // More than the 65535 that fit the 16-bit count of the end record, so the tools have to write
    // zip64 records.
    const int entries = 65600;
    const QString folder = m_dir.filePath("many-" + tool);
    QVERIFY(QDir().mkpath(folder + "/in"));
    const QString archive = folder + "/many.zip";
    ToolResult r;
    if (tool == "zip") {
        // Only the entries read back below hold data: an empty file takes no block, and
        // freeing 65,600 blocks (discarded one by one on some disks) took over a minute.
        r = runPython("import os,sys\nn=int(sys.argv[2])\nfor i in range(n): "
                      "open(os.path.join(sys.argv[1],'f%05d'%i),'wb')"
                      ".write(b'%d'%i if i in (0,12345,n-1) else b'')",
            {folder + "/in", QString::number(entries)});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        r = runTool("zip", {"-q", "-r", "../many.zip", "."}, {}, folder + "/in");
    } else {
        r = runPython("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                      "for i in range(int(sys.argv[2])): z.writestr('f%05d'%i,b'%d'%i)\nz.close()",
            {archive, QString::number(entries)});
    }
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    const QByteArray tail = ReadFile(archive).right(22);
    // Without a comment the end record is the last 22 bytes, and the total count lies at offset
    // 10. The marker there shows that the tool did write zip64; otherwise the checks below would
    // prove nothing about it.
    QCOMPARE(qFromLittleEndian<quint16>(tail.constData() + 10), quint16(0xFFFF));
    TGzFileInfo info;
    QCOMPARE(GetZipFileInfo(archive, info), 1);
    QCOMPARE(info.Count, qint64(entries));
    QCOMPARE(GetZipLastDisk(archive), 0);
    // The directory is read through the zip64 end record, and entries past 65535 restore.
    TZipRead zip(archive);
    zip.ReadDirectory();
    QCOMPARE(zip.Count(), entries);
    // The first entry, one in the middle, and the last, number 65599, which a 16-bit index would
    // miss.
    for (const int i : {0, 12345, entries - 1}) {
        const QString name = QString::asprintf("f%05d", i);
        QBuffer data;
        data.open(QIODevice::ReadWrite);
        QVERIFY(zip.ExtractToStream(name, data));
        QCOMPARE(data.data(), QByteArray::number(i));
    }
    QBuffer none;
    none.open(QIODevice::ReadWrite);
    // A name that is not in the directory gives false and no exception.
    QVERIFY(!zip.ExtractToStream("f99999", none));
}

void TestExtFileTools::segmentNames_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("segment");
    QTest::newRow("first") << "/b/x.zip" << 0 << "/b/x.z01";
    QTest::newRow("second") << "/b/x.zip" << 1 << "/b/x.z02";
    // The number is filled up to two digits but not cut to them: index 99 is part 100.
    QTest::newRow("hundredth") << "/b/x.zip" << 99 << "/b/x.z100";
    // The letter follows the case of the archive's extension, as Linux file names tell upper from
    // lower case.
    QTest::newRow("upper case") << "/b/X.ZIP" << 0 << "/b/X.Z01";
    // The dot in the folder's name must not be taken for the start of an extension; the file has
    // none, so one is added.
    QTest::newRow("dots in folder") << "/b.c/x" << 2 << "/b.c/x.z03";
    QTest::newRow("two extensions") << "/b/x.tar.zip" << 0 << "/b/x.tar.z01";
}

void TestExtFileTools::segmentNames()
{
    QFETCH(QString, archive);
    QFETCH(int, n);
    QFETCH(QString, segment);
    QCOMPARE(GetZipSegmentName(archive, n), segment);
}

void TestExtFileTools::extensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("gz") << "/a/b.txt.gz"
                        << "gz";
    QTest::newRow("GZ") << "/a/b.txt.GZ"
                        << "gz";
    QTest::newRow("gze") << "/a/b.txt.Gze"
                         << "gze";
    QTest::newRow("enc") << "b.ENC"
                         << "enc";
    QTest::newRow("zip") << "b.zip"
                         << "zip";
    QTest::newRow("tgz is none") << "b.tgz"
                                 << "";
    // Just the file name counts, not an extension further up in the path.
    QTest::newRow("folder extension is none") << "/a.zip/b"
                                              << "";
    // A name that consists of nothing but the extension is a hidden file called .gz, not a
    // compressed one.
    QTest::newRow("bare extension is none") << "/a/.gz"
                                            << "";
}

void TestExtFileTools::extensions()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // The four questions are put to each name, so a kind that is recognised must also be denied by
    // the other three.
    QCOMPARE(IsGzFile(name), kind == "gz");
    QCOMPARE(IsGzeFile(name), kind == "gze");
    QCOMPARE(IsEncFile(name), kind == "enc");
    QCOMPARE(IsZipFile(name), kind == "zip");
}

void TestExtFileTools::openFailureRaises()
{
    TGzFileInfo info;
    const QString missing = m_dir.filePath("missing.gz");
    // A file that cannot be opened gives the result 2 here, whereas GetGzFileInfo and
    // GetZipLastDisk throw. Callers have to be ready for both ways.
    QCOMPARE(GetZipFileInfo(missing, info), 2);
    bool raised = false;
    // Caught by hand because the errno in the exception is checked too; the macro used further
    // down looks at the type alone.
    try {
        GetGzFileInfo(missing, info);
    } catch (const EExtFileStreamError& error) {
        raised = error.ErrorCode == ENOENT;
    }
    QVERIFY(raised);
    QVERIFY_THROWS_EXCEPTION(EExtFileStreamError, GetZipLastDisk(missing));
}

void TestExtFileTools::restoresOwnBackups_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    const QStringList kinds = {"gz", "gze", "enc", "zip", "zipstored", "zipaes"};
    // 0x10000 is the buffer size of the threads, so that row ends exactly with a block, while 3
    // MiB + 7 gives 48 full blocks and 7 bytes.
    for (const QString& kind : kinds)
        for (qint64 size : {qint64(0), qint64(1), qint64(0x10000), qint64(3 * 1024 * 1024 + 7)})
            QTest::addRow("%s, %lld bytes", qPrintable(kind), size) << kind << size;
}

// Makes a backup with the suite's writers and restores it over an older file with the matching
// thread. Content, time and progress have to be right, and no temporary file may remain.
void TestExtFileTools::restoresOwnBackups()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QByteArray data = Payload(size, quint32(size));
    const QString backup = dir.filePath("backup." + kind);
    const qint64 time = 1500000000;
    QVERIFY(MakeBackup(kind, data, backup, time));
    const QString target = dir.filePath("restored.txt");
    QVERIFY(WriteFile(target, "the old file"));
    // Mode 3, although the backup was made with mode 1: the reader has to go by the mode it finds
    // in the file.
    TEncryption crypt(PasswordBytes(Password), 3, 0x10000);
    auto thread = RestoreThread(kind, backup, target, &crypt);
    // The first event announces the total (as -size); all run on the window's thread.
    qint64 first = 1;
    int calls = 0;
    bool onMainThread = true;
    thread->SetOnProgress([&](TFileAction, qint64 count, bool) {
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        if (calls++ == 0)
            first = count;
    });
    RunToEnd(*thread);
    QCOMPARE(thread->ErrorCode(), 0);
    QVERIFY(onMainThread);
    QVERIFY(first <= 0);
    QVERIFY(ReadFile(target) == data);
    QCOMPARE(WriteTime(target), time);
    QCOMPARE(TempFilesIn(dir.path()), QStringList());
}

void TestExtFileTools::restoresOtherGzipWriters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    for (const char* kind : {"gzip", "python"})
        for (qint64 size : {qint64(0), qint64(100), qint64(2 * 1024 * 1024 + 3)})
            QTest::addRow("%s, %lld bytes", kind, size) << QString::fromLatin1(kind) << size;
}

void TestExtFileTools::restoresOtherGzipWriters()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QByteArray data = Payload(size, 7);
    const QString plain = dir.filePath("plain.txt");
    const QString backup = dir.filePath("plain.txt.gz");
    QVERIFY(WriteFile(plain, data));
    const qint64 time = 1234567890;
    if (kind == "gzip") {
        QVERIFY(hasTool("gzip"));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime::fromSecsSinceEpoch(time, Qt::UTC), QFileDevice::FileModificationTime));
        file.close();
        // -k keeps plain.txt, and -N puts its name and time into the header, from where the
        // restore takes the time.
        const ToolResult r = runTool("gzip", {"-N", "-k", plain});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    } else {
        const ToolResult r = runPython(
            "import gzip,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "with open(sys.argv[2],'wb') as f:\n"
            "  with gzip.GzipFile(filename='plain.txt',mode='wb',fileobj=f,mtime=int(sys.argv[3])) "
            "as g: g.write(d)\n",
            {plain, backup, QString::number(time)});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    }
    const QString target = dir.filePath("restored.txt");
    auto thread = RestoreThread(kind, backup, target, nullptr);
    RunToEnd(*thread);
    QCOMPARE(thread->ErrorCode(), 0);
    QVERIFY(ReadFile(target) == data);
    QCOMPARE(WriteTime(target), time);
}

void TestExtFileTools::restoresGzipMembers_data()
{
    // Members made by gzip, one after the other (as "cat a.gz b.gz" joins them); "ours": the
    // suite's own .gz first. Fault: what is done to the joined file.
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::newRow("two members") << QStringList {"gzip", "gzip"} << "" << 0;
    QTest::newRow("three members, the middle one empty")
        << QStringList {"gzip", "gzip-empty", "gzip"} << "" << 0;
    QTest::newRow("the suite's file, then gzip's") << QStringList {"ours", "gzip"} << "" << 0;
    QTest::newRow("second member's CRC changed")
        << QStringList {"gzip", "gzip"} << "flip-last-crc" << 0x3109;
    QTest::newRow("first member's size changed")
        << QStringList {"gzip", "gzip"} << "flip-first-size" << 0x3109;
    QTest::newRow("bytes after the last member")
        << QStringList {"gzip", "gzip"} << "garbage" << 0x3104;
    QTest::newRow("second member cut short")
        << QStringList {"gzip", "gzip"} << "truncate" << 0x3104;
}

// Joins gzip files to one and restores it, then lets gzip -dc read the same file. Where the suite
// succeeds the outputs must be equal, and where it fails gzip must object too.
void TestExtFileTools::restoresGzipMembers()
{
    QFETCH(QStringList, members);
    QFETCH(QString, fault);
    QFETCH(int, code);
    if (!hasTool("gzip"))
        QSKIP("gzip is needed to write the members");
    QTemporaryDir dir;
    QByteArray joined;
    QList<qint64> memberSizes;
    for (int i = 0; i < members.size(); ++i) {
        // Length and seed change with the index, so members in a wrong order, left out or read
        // twice would show in the content.
        const QByteArray data = members[i] == "gzip-empty" ? QByteArray() : Payload(70000 + i, i);
        const QString part = dir.filePath(QString("part%1").arg(i));
        if (members[i] == "ours") {
            QVERIFY(MakeBackup("gz", data, part + ".gz", 1600000000));
        } else {
            QVERIFY(WriteFile(part, data));
            // -n leaves name and time out of the header. gzip replaces the part by part.gz, which
            // is read back below.
            const ToolResult r = runTool("gzip", {"-n", part});
            QVERIFY2(r.ok(), qPrintable(r.describe()));
        }
        const QByteArray member = ReadFile(part + ".gz");
        memberSizes << member.size();
        joined += member;
    }
    // The last 8 bytes of a member are its CRC and its size. -8 therefore hits the last member's
    // CRC, and -4, counted from the end of the first member, that member's size.
    if (fault == "flip-last-crc")
        joined[joined.size() - 8] = char(joined.at(joined.size() - 8) ^ 1);
    if (fault == "flip-first-size")
        joined[memberSizes.first() - 4] = char(joined.at(memberSizes.first() - 4) ^ 1);
    if (fault == "garbage")
        joined += "not a member";
    // 20 bytes are the trailer of 8 and 12 more, so the cut goes into the compressed data
    // themselves.
    if (fault == "truncate")
        joined.chop(20);
    const QString backup = dir.filePath("joined.txt.gz");
    QVERIFY(WriteFile(backup, joined));
    const QString target = dir.filePath("restored.txt");
    QVERIFY(WriteFile(target, "old"));
    auto thread = RestoreThread("gz", backup, target, nullptr);
    RunToEnd(*thread);
    // Compared as hexadecimal text, so that a failure prints the code in the form the table uses.
    QCOMPARE(QString::number(thread->ErrorCode(), 16), QString::number(code, 16));
    const ToolResult reference = runTool("gzip", {"-dc", backup});
    if (code != 0) {
        QCOMPARE(ReadFile(target), QByteArray("old"));
        QCOMPARE(TempFilesIn(dir.path()), QStringList());
        // gzip refuses the same file, or warns (exit 2) about what follows the last member.
        QVERIFY(reference.exitCode != 0);
        return;
    }
    QVERIFY2(reference.ok(), qPrintable(reference.describe()));
    QVERIFY(ReadFile(target) == reference.out);
    // The total covers the members together, not just the last one.
    QCOMPARE(thread->UTotalBytes(), qint64(reference.out.size()));
}

void TestExtFileTools::hostileBackupsKeepTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    // The code is the thread's flag and a number: 0x3000 for gz and zip restores, 0x6000 for enc.
    // In these rows 0x104 stands for data that cannot be read to the end, 0x109 for a check that
    // fails and 0x10B for a password that is wrong or not given.
    QTest::addColumn<int>("code");
    QTest::newRow("gz body truncated") << "gz"
                                       << "truncate-body" << 0x3104;
    // Whether the decoder or the CRC finds it depends on the byte: here the CRC does.
    QTest::newRow("gz body byte flipped") << "gz"
                                          << "flip-body" << 0x3109;
    QTest::newRow("gz trailer CRC changed") << "gz"
                                            << "flip-crc" << 0x3109;
    QTest::newRow("gz trailer size changed") << "gz"
                                             << "flip-size" << 0x3109;
    QTest::newRow("gz header cut") << "gz"
                                   << "header-only" << 0x3004;
    // The password's verifier matched: damaged data, never taken for a wrong password.
    QTest::newRow("gze body byte flipped") << "gze"
                                           << "flip-body" << 0x3109;
    QTest::newRow("gze wrong password") << "gze"
                                        << "password" << 0x310B;
    QTest::newRow("gze without password") << "gze"
                                          << "no-crypt" << 0x310B;
    // The same cut that gives 0x104 for a plain gz shows here as a failed check, 0x109.
    QTest::newRow("gze truncated") << "gze"
                                   << "truncate-body" << 0x3109;
    QTest::newRow("enc wrong password") << "enc"
                                        << "password" << 0x610B;
    QTest::newRow("enc truncated") << "enc"
                                   << "truncate-end" << 0x6109;
    QTest::newRow("enc byte flipped") << "enc"
                                      << "flip-end" << 0x6109;
    // Six bytes are the mark, the flag byte and half of the time, so the prefix itself cannot be
    // read and the number is 4 instead of 0x104.
    QTest::newRow("enc header only") << "enc"
                                     << "enc-prefix-only" << 0x6004;
    QTest::newRow("zip stated size lies") << "zip"
                                          << "zip-usize" << 0x3104;
    // For a zip entry a CRC that does not fit gives 0x104, where gzip's trailer gives 0x109.
    QTest::newRow("zip stored CRC lies") << "zipstored"
                                         << "zip-crc" << 0x3104;
    QTest::newRow("zip data truncated") << "zip"
                                        << "truncate-end" << 0x3104;
    QTest::newRow("zip AES wrong password") << "zipaes"
                                            << "password" << 0x310B;
    QTest::newRow("zip AES byte flipped") << "zipaes"
                                          << "flip-zip-data" << 0x3109;
    QTest::newRow("zip no local header") << "zip"
                                         << "zip-signature" << 0x3008;
    QTest::newRow("missing source") << "gz"
                                    << "missing" << 0x310E;
}

// Makes a good backup, changes the bytes as the row says and restores over a file the user is
// meant to have already. Whatever the fault, that file must keep its content, and no temporary
// file may remain beside it.
void TestExtFileTools::hostileBackupsKeepTarget()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QByteArray data = Payload(200000, 3);
    const QString backup = dir.filePath("backup." + kind);
    // For the password row the backup is made with another password, and the restore below uses
    // the usual one.
    QVERIFY(MakeBackup(kind, data, backup, 1500000000,
        fault == "password" ? QStringLiteral("another password") : Password));
    QByteArray bytes = ReadFile(backup);
    // Where the faults hit: in a gz the last 8 bytes are CRC and size, so truncate-body leaves
    // them in place and takes out the data before them. In a zip's local header the CRC is at 14
    // and the uncompressed size at 22. The third byte from the end of an enc file belongs to its
    // authentication code of 10 bytes.
    const qsizetype middle = bytes.size() / 2;
    if (fault == "truncate-body")
        bytes.remove(middle, bytes.size() - middle - 8);
    else if (fault == "flip-body" || fault == "flip-zip-data")
        bytes[middle] = char(bytes[middle] ^ 0x40);
    else if (fault == "flip-crc")
        bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 1);
    else if (fault == "flip-size")
        bytes[bytes.size() - 4] = char(bytes[bytes.size() - 4] ^ 1);
    else if (fault == "header-only")
        bytes.truncate(30);
    else if (fault == "truncate-end")
        bytes.chop(100);
    else if (fault == "flip-end")
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 1);
    else if (fault == "enc-prefix-only")
        bytes.truncate(6);
    else if (fault == "zip-usize")
        qToLittleEndian<quint32>(quint32(data.size() + 1), bytes.data() + 22);
    else if (fault == "zip-crc")
        bytes[14] = char(bytes[14] ^ 1);
    else if (fault == "zip-signature")
        bytes[0] = 'Q';
    QVERIFY(WriteFile(backup, bytes));
    const QString target = dir.filePath("target.txt");
    const QByteArray old = "the file the user already had";
    QVERIFY(WriteFile(target, old));
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    auto thread = RestoreThread(kind, fault == "missing" ? dir.filePath("none.gz") : backup, target,
        fault == "no-crypt" ? nullptr : &crypt);
    RunToEnd(*thread);
    QCOMPARE(thread->ErrorCode(), code);
    QCOMPARE(ReadFile(target), old);
    QCOMPARE(TempFilesIn(dir.path()), QStringList());
}

void TestExtFileTools::inflateAgainstPython_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("code");
    QTest::newRow("empty") << qint64(0) << 0 << 0;
    QTest::newRow("small") << qint64(1000) << 0 << 0;
    QTest::newRow("many blocks") << qint64(5000000) << 0 << 0;
    QTest::newRow("stream cut short") << qint64(100000) << 10 << 0x104;
    QTest::newRow("empty stream cut") << qint64(0) << 1 << 0x104;
}

// Decodes a raw deflate stream from Python's zlib with the loop the restores use. The stream is
// followed by eight other bytes, as a trailer would follow it, and the loop must not read into
// them for good.
void TestExtFileTools::inflateAgainstPython()
{
    QFETCH(qint64, size);
    QFETCH(int, cut);
    QFETCH(int, code);
    const QByteArray data = Payload(size, 11);
    // Window bits of -15 make zlib write the bare deflate stream without its header and checksum,
    // the form that gzip and zip contain.
    const ToolResult r = runPython("import sys,zlib\n"
                                   "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
                                   "d=sys.stdin.buffer.read()\n"
                                   "sys.stdout.buffer.write(c.compress(d)+c.flush())\n",
        {}, data);
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QByteArray raw = r.out;
    // The cut comes before the eight bytes are added, so these stand where the stream should go
    // on. Even nothing compresses to two bytes, and one of them gone leaves a stream without an
    // end.
    raw.chop(cut);
    raw.append("TRAILER!");
    QBuffer source(&raw);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    // Not started: the loop is called directly on the test's own thread, so the file names may be
    // empty.
    TCopyThread thread(QString(), QString(), true, 0x4000);
    QCOMPARE(thread.InflateData(source, &dest, false, raw.size() - 8), code);
    if (code == 0) {
        QVERIFY(dest.data() == data);
        QCOMPARE(thread.CTotalBytes(), raw.size() - 8);
        QCOMPARE(source.pos(), raw.size() - 8);  // left at what follows the stream
        QCOMPARE(thread.Crc(),
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
    }
}

void TestExtFileTools::inflateStartsAfresh()
{
    // One thread decodes stream after stream with the same decoder state: a damaged stream
    // leaves nothing behind, and a stream that refers back before its own start fails
    // instead of finding the bytes of the one before.
    const QByteArray before = Payload(3000, 5);
    // With a dictionary the compressor may refer to bytes that come before the data and are not
    // part of the stream.
    auto compress = [](const QByteArray& Data, const QByteArray& Dictionary) {
        const ToolResult r = runPython("import sys,zlib\n"
                                       "d=sys.stdin.buffer.read()\n"
                                       "n=int(sys.argv[1])\n"
                                       "c=zlib.compressobj(6,zlib.DEFLATED,-15,zdict=d[:n]) if n "
                                       "else zlib.compressobj(6,zlib.DEFLATED,-15)\n"
                                       "sys.stdout.buffer.write(c.compress(d[n:])+c.flush())\n",
            {QString::number(Dictionary.size())}, Dictionary + Data);
        return r.ok() ? r.out : QByteArray();
    };
    const QByteArray good = compress(before, {});
    // Compressed with itself as the dictionary, the text is mostly references to bytes before its
    // own start, which a decoder beginning empty cannot know.
    const QByteArray backwards = compress(before, before);
    QVERIFY(!good.isEmpty() && !backwards.isEmpty());
    struct Step {
        QByteArray raw;
        int code;
    };
    // The order counts. Right after the good stream the old window would hold exactly the bytes
    // the third stream refers to, so a decoder that kept it would give the right text and no
    // error. The last step shows that the failure left nothing behind either.
    const Step steps[] = {
        {QByteArray("\xff\xfe\xfd damaged"), 0x104},
        {good, 0},
        {backwards, 0x104},
        {good, 0},
    };
    for (const Step& step : steps) {
        QByteArray raw = step.raw + QByteArray("TRAILER!");
        QBuffer source(&raw);
        source.open(QIODevice::ReadOnly);
        QBuffer dest;
        dest.open(QIODevice::WriteOnly);
        TCopyThread thread(QString(), QString(), true, 0x4000);
        QCOMPARE(thread.InflateData(source, &dest, false, raw.size() - 8), step.code);
        if (step.code == 0)
            QVERIFY(dest.data() == before);
        else
            QVERIFY(dest.data() != before);
    }
}

void TestExtFileTools::loopFailures_data()
{
    // -1 sets no limit. The codes have no thread flag because the loops are called directly: 0x104
    // is a failed read, 0x105 a failed write, where a plain copy run as a thread would add 0x1000.
    QTest::addColumn<QString>("loop");
    QTest::addColumn<qint64>("readLimit");
    QTest::addColumn<qint64>("writeLimit");
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<int>("code");
    // Reads of 777 bytes at most are no error and no end: the loop has to go on until it has what
    // was asked for.
    QTest::newRow("copy, short reads") << "copy" << qint64(-1) << qint64(-1) << qint64(777) << 0;
    QTest::newRow("copy, read fails")
        << "copy" << qint64(70000) << qint64(-1) << qint64(-1) << 0x104;
    // With blocks of 65536 bytes the limit of 70000 is reached in the second one, after a first
    // write that succeeded.
    QTest::newRow("copy, write fails")
        << "copy" << qint64(-1) << qint64(70000) << qint64(-1) << 0x105;
    QTest::newRow("copy, source shorter")
        << "copy-long" << qint64(-1) << qint64(-1) << qint64(-1) << 0x104;
    QTest::newRow("inflate, short reads")
        << "inflate" << qint64(-1) << qint64(-1) << qint64(333) << 0;
    QTest::newRow("inflate, read fails")
        << "inflate" << qint64(5000) << qint64(-1) << qint64(-1) << 0x104;
    QTest::newRow("inflate, write fails")
        << "inflate" << qint64(-1) << qint64(70000) << qint64(-1) << 0x105;
    // The two bytes are a complete deflate stream of no data, but the eight bytes of trailer that
    // must follow are not there.
    QTest::newRow("gunzip, no trailer room")
        << "gunzip-tiny" << qint64(-1) << qint64(-1) << qint64(-1) << 0x104;
}

void TestExtFileTools::loopFailures()
{
    QFETCH(QString, loop);
    QFETCH(qint64, readLimit);
    QFETCH(qint64, writeLimit);
    QFETCH(qint64, chunk);
    QFETCH(int, code);
    const QByteArray data = Payload(300000, 5);
    QByteArray input = data;
    if (loop == "inflate") {
        const ToolResult r =
            runPython("import sys,zlib\n"
                      "c=zlib.compressobj(1,zlib.DEFLATED,-15)\n"
                      "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read())+c.flush())\n",
                {}, data);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        input = r.out;
    } else if (loop == "gunzip-tiny") {
        input = QByteArray("\x03\x00", 2);
    }
    FaultyDevice source(input);
    source.setReadLimit(readLimit);
    source.setMaxChunk(chunk);
    source.open(QIODevice::ReadOnly);
    FaultyDevice dest;
    dest.setWriteLimit(writeLimit);
    dest.open(QIODevice::WriteOnly);
    TCopyThread thread(QString(), QString(), true, 0x10000);
    int status = -1;
    if (loop == "copy")
        status = thread.CopyData(source, &dest, false, input.size());
    else if (loop == "copy-long")
        status = thread.CopyData(source, &dest, false, input.size() + 1);
    else if (loop == "inflate")
        status = thread.InflateData(source, &dest, false, input.size());
    else
        status = thread.GUnzipRest(source, &dest, false);
    QCOMPARE(status, code);
    if (code == 0)
        QVERIFY(dest.data() == data);
}

void TestExtFileTools::compareStreams_data()
{
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<qint64>("readLimit");
    QTest::addColumn<int>("code");
    const QByteArray same = Payload(200000, 9);
    QByteArray changed = same;
    // The letters of Payload do not include this character, so the byte is sure to differ.
    changed[150000] = '#';
    QTest::newRow("same") << same << qint64(-1) << 0;
    QTest::newRow("one byte differs") << changed << qint64(-1) << 0x11E;
    // A different length has a code of its own, 0x115, apart from the 0x11E for differing content.
    QTest::newRow("size differs") << same.left(199999) << qint64(-1) << 0x115;
    // A read error on the second stream gives 0x304 and not the 0x104 of the first, so a report
    // can say which side failed.
    QTest::newRow("second read fails") << same << qint64(100000) << 0x304;
}

void TestExtFileTools::compareStreams()
{
    QFETCH(QByteArray, other);
    QFETCH(qint64, readLimit);
    QFETCH(int, code);
    FaultyDevice reference(Payload(200000, 9));
    reference.open(QIODevice::ReadOnly);
    FaultyDevice second(other);
    second.setReadLimit(readLimit);
    second.open(QIODevice::ReadOnly);
    // With blocks of 0x8000 the changed byte at 150000 lies in the fifth, so the comparison has to
    // go on after equal blocks.
    TCopyThread thread(QString(), QString(), true, 0x8000);
    QCOMPARE(thread.CompareStreams(reference, second, false), code);
}

void TestExtFileTools::fullDiskKeepsTarget()
{
    TinyTmpfs tmpfs(256);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.reason()));
    QTemporaryDir dir;
    const QString source = dir.filePath("big.bin");
    // 1 MiB is more than the small file system can take, so the copy runs out of space after it
    // has begun.
    QVERIFY(WriteFile(source, Payload(1024 * 1024, 2)));
    const QString target = tmpfs.path() + "/target.bin";
    QVERIFY(WriteFile(target, "old"));
    TCopyThread thread(source, target, true, 0x10000);
    thread.SetOverwrite(true);
    RunToEnd(thread);
    QCOMPARE(thread.ErrorCode(), 0x1107);
    QCOMPARE(CopyErrorNumber(thread.ErrorCode()), cmDiskSpace);
    // The target must not be touched before the new file is whole, so running out of space leaves
    // the old content.
    QCOMPARE(ReadFile(target), QByteArray("old"));
    QCOMPARE(TempFilesIn(tmpfs.path()), QStringList());

    // Without Overwrite an existing target is refused before anything is written.
    TCopyThread refused(source, target, true, 0x10000);
    RunToEnd(refused);
    QCOMPARE(refused.ErrorCode(), 0x1101);
    QCOMPARE(ReadFile(target), QByteArray("old"));
}

void TestExtFileTools::pauseResumeCancel_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel");
    // A plain copy runs inside the kernel faster than the window looks: it is paused before
    // its first block (streamThreadPausesPerBlock pauses one in the middle).
    QTest::newRow("copy, resumed") << "plain" << false;
    QTest::newRow("copy, cancelled while paused") << "plain" << true;
    QTest::newRow("gunzip, cancelled while paused") << "gz" << true;
    QTest::newRow("gze, resumed") << "gze" << false;
    QTest::newRow("gze, cancelled while paused") << "gze" << true;
}

// Pauses a restore, sees that nothing moves, and then either lets it go on or cancels it. The
// target has to end up as the complete new file or as the untouched old one.
void TestExtFileTools::pauseResumeCancel()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    // 24 MiB keep a worker that unpacks busy long enough to be caught before it has finished.
    const QByteArray data = Payload(24 * 1024 * 1024, 4);
    const QString source = dir.filePath("source." + kind);
    if (kind == "plain")
        QVERIFY(WriteFile(source, data));
    else
        QVERIFY(MakeBackup(kind, data, source, 1500000000));
    const QString target = dir.filePath("target.bin");
    QVERIFY(WriteFile(target, "old"));
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    auto thread = RestoreThread(kind, source, target, &crypt);
    std::atomic<qint64> last {0};
    thread->SetOnProgress([&](TFileAction, qint64 count, bool) {
        // The first report announces the total as a negative number, which is not progress and
        // must not end the wait below.
        if (count >= 0)
            last = count;
    });
    if (kind == "plain") {
        thread->SetPaused(true);
        thread->Start();
    } else {
        thread->Start();
        // Waiting with this macro handles events, without which no progress would arrive and the
        // value would stay 0.
        QTRY_VERIFY_WITH_TIMEOUT(last > 0, 20000);
        thread->SetPaused(true);
    }
    QTest::qWait(100);  // the block under way ends
    // Read after the short wait, because a block begun before the pause may still report. From
    // here on the number must not change.
    const qint64 stopped = last;
    QTest::qWait(200);
    QCOMPARE(qint64(last), stopped);
    QVERIFY(!thread->Done());
    if (cancel) {
        thread->CancelThread();
        QTest::qWait(100);
        QVERIFY(!thread->Done());  // acts only once the pause ends
    }
    thread->SetPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(thread->Done(), 60000);
    thread->wait();
    if (cancel) {
        QCOMPARE(CopyErrorNumber(thread->ErrorCode()), cmUserBreak);
        // The code of a cancelled run carries the thread's flag like other errors do.
        QCOMPARE(thread->ErrorCode(), thread->ErrorType() | cmUserBreak);
        QCOMPARE(ReadFile(target), QByteArray("old"));
    } else {
        QCOMPARE(thread->ErrorCode(), 0);
        QVERIFY(ReadFile(target) == data);
    }
    QCOMPARE(TempFilesIn(dir.path()), QStringList());
}

namespace {

// A source that takes a moment per read and counts what it handed out, so that a worker can
// be caught in the middle and what it read be seen from its own side.
class SlowSource : public QIODevice {
public:
    explicit SlowSource(QByteArray Data) : FData(std::move(Data))
    {
        // Unbuffered, because QIODevice would otherwise read ahead in portions of its own and
        // Taken() would count more than the worker had asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 Taken() const { return FTaken; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* Out, qint64 Max) override
    {
        QThread::msleep(2);
        // The smaller of what is asked for and what is left, so at the end this gives 0 and copies
        // nothing.
        const qint64 n = std::min<qint64>(Max, FData.size() - FTaken);
        std::memcpy(Out, FData.constData() + FTaken, size_t(n));
        FTaken += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    // Written by the worker's thread and read by the test's, hence atomic.
    std::atomic<qint64> FTaken {0};
};

}  // namespace

void TestExtFileTools::streamThreadPausesPerBlock()
{
    constexpr qint64 Block = 0x10000;
    const QByteArray data = Payload(64 * Block, 5);
    // 64 blocks at 2 ms or more each take well over a tenth of a second, which leaves room for a
    // pause after the fourth.
    SlowSource source(data);
    QBuffer dest;
    QVERIFY(dest.open(QIODevice::WriteOnly));
    // The buffer is as large as Block, so what the source has handed out grows by whole blocks and
    // can be compared with stopped + Block below.
    TCopyStreamThread thread(source, dest, data.size(), true, false, int(Block));
    std::atomic<qint64> last {0};
    thread.SetOnProgress([&](TFileAction, qint64 count, bool) { last = count; });
    thread.Start();
    // Goes by the source and not by the progress, which would arrive later than the reads it tells
    // of.
    QTRY_VERIFY_WITH_TIMEOUT(source.Taken() >= 4 * Block, 10000);
    thread.SetPaused(true);
    QTest::qWait(50);  // the block under way ends
    const qint64 stopped = source.Taken();
    QTest::qWait(200);
    QCOMPARE(source.Taken(), stopped);  // the worker reads no further block
    QVERIFY(stopped < data.size());
    thread.CancelThread();
    QTest::qWait(50);
    QVERIFY(!thread.Done());  // acts only once the pause ends
    thread.SetPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(thread.Done(), 10000);
    thread.wait();
    QCOMPARE(thread.Failure().Code, ceActCopy | cmUserBreak);
    QCOMPARE(source.Taken(), stopped + Block);  // the one block after the pause
    QCOMPARE(qint64(last), stopped + Block);  // and its progress, delivered by Done()
}

void TestExtFileTools::streamThreadShortSource_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("written");
    // Just full blocks reach the destination. Of 4500 bytes the first 4096 are written, and the
    // 404 after them are read but not passed on.
    QTest::newRow("empty source") << 0 << 5000 << 0;
    QTest::newRow("ends in the first block") << 1000 << 5000 << 0;
    QTest::newRow("ends in the second block") << 4500 << 5000 << 4096;
    QTest::newRow("ends at a block's end") << 4096 << 5000 << 4096;
}

// A source that ends early is reported as such, not as a system error that did not happen.
void TestExtFileTools::streamThreadShortSource()
{
    QFETCH(int, available);
    QFETCH(int, length);
    QFETCH(int, written);
    QByteArray data = Payload(available, 9);
    QBuffer source(&data);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QBuffer dest;
    QVERIFY(dest.open(QIODevice::WriteOnly));
    // The length given is larger than what the source holds; that difference is what the thread
    // has to notice.
    TCopyStreamThread thread(source, dest, length, true, false, 4096);
    thread.Start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.Done(), 10000);
    thread.wait();
    QCOMPARE(thread.Failure().Code, ceActCopy | cmRead);
    QCOMPARE(thread.Failure().Cause,
        QStringLiteral("Unexpected end of data after %1 of %2 bytes").arg(available).arg(length));
    QCOMPARE(dest.data(), data.left(written));
}

void TestExtFileTools::progressNeverHoldsTheWorker_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"plain", "gz", "gze", "zip"})
        QTest::newRow(kind) << QString(kind);
}

// Starts the worker and blocks this thread until it has ended, then asks for the result.
void TestExtFileTools::progressNeverHoldsTheWorker()
{
    // The window's thread handles no events until the worker has ended: a worker whose
    // progress waited for the window would never end.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray data = Payload(4 * 1024 * 1024, 6);
    const QString source = dir.filePath("source." + kind);
    if (kind == "plain")
        QVERIFY(WriteFile(source, data));
    else
        QVERIFY(MakeBackup(kind, data, source, 1500000000));
    const QString target = dir.filePath("target.bin");
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    auto thread = RestoreThread(kind, source, target, &crypt);
    int calls = 0;
    qint64 last = 0;
    thread->SetOnProgress([&](TFileAction, qint64 count, bool) {
        QVERIFY(QThread::currentThread() == qApp->thread());
        ++calls;
        last = count;
    });
    thread->Start();
    // The limit turns a worker that hangs into a failed test instead of a run that does not end.
    QVERIFY(thread->wait(60000));
    // No event has been handled so far, so the handler cannot have been called, though the worker
    // has finished.
    QCOMPARE(calls, 0);
    // This call hands over the reports that are still waiting, which is why the count is above
    // zero two lines further down.
    QVERIFY(thread->Done());
    QCOMPARE(thread->ErrorCode(), 0);
    QVERIFY(calls > 0);
    QVERIFY(last > 0);
    QVERIFY(ReadFile(target) == data);
}

// --- zip reader ---

namespace {

// DOS time of the samples: 2021-03-04 05:06:08 (the tests run in UTC).
constexpr qint64 SampleTime = 1614834368;

// Uses the top byte of the generator's value, which gives data that hardly compress. The same seed
// gives the same bytes again, which zipCompares relies on for its reference.
QByteArray Noise(int size, quint32 seed)
{
    QByteArray noise(size, Qt::Uninitialized);
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return noise;
}

// The sample files as relative names and contents.
QList<QPair<QString, QByteArray>> SampleFiles(const QString& kind)
{
    // Text that shrinks, nothing at all, three bytes and noise. For a split archive the noise has
    // to be larger than a part of 100k. zipRestores takes the first file to be a.txt, so that one
    // must stay in front.
    QList<QPair<QString, QByteArray>> files;
    files << qMakePair(QString("a.txt"), QByteArray("alpha alpha alpha alpha\n").repeated(50));
    files << qMakePair(QString("empty"), QByteArray());
    files << qMakePair(QString("tiny"), QByteArray("xyz"));
    files << qMakePair(QString("sub/noise.bin"), Noise(kind == "split" ? 300000 : 70000, 9));
    if (kind == "utf8")
        files << qMakePair(QString::fromUtf8("sub/Ünïcode 😀.txt"), QByteArray("u"));
    if (kind == "cp437") {
        // The characters of both names exist in code page 437, but the Greek omega of the second
        // is not in Latin-1, so a reader that goes through Latin-1 would lose it.
        files << qMakePair(QString::fromUtf8("Café ÄÖ.txt"), QByteArray("c"));
        files << qMakePair(QString::fromUtf8("Ωmega ½ Grüße.txt"), QByteArray("o"));
    }
    if (kind == "unicode")
        files << qMakePair(QString::fromUtf8("sub/Grüße – ünïcödé.txt"), QByteArray("g"));
    return files;
}

bool WriteSamples(const QString& folder, const QList<QPair<QString, QByteArray>>& files)
{
    for (const auto& file : files) {
        const QString path = folder + '/' + file.first;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !WriteFile(path, file.second))
            return false;
        // Opened a second time because WriteFile has closed it; the time is set after the last
        // write, which would otherwise move it.
        QFile written(path);
        if (!written.open(QIODevice::ReadWrite)
            || !written.setFileTime(QDateTime::fromSecsSinceEpoch(SampleTime, Qt::UTC),
                QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

QByteArray RawDeflate(const QByteArray& data)
{
    // qCompress puts a length of 4 bytes before a zlib stream, which itself has 2 bytes of header
    // and 4 of checksum around the deflate data. Cutting 6 in front and 4 behind leaves what a zip
    // entry stores.
    return qCompress(data, 9).mid(4 + 2).chopped(4);
}

// One entry as the test builds it by hand, with what its central header says.
struct RawEntry {
    QByteArray name;
    QByteArray data;  // as stored
    quint16 flag = 0;
    quint16 method = 0;
    quint32 crc = 0;
    // Goes into the central header as it is, so a test can make it lie; the local header gets the
    // true size of the data instead.
    quint32 csize = 0;
    quint32 usize = 0;
    quint32 offset = 0;  // Zip32Max: take it from the zip64 field
    QByteArray centralExtra;
    QByteArray localExtra;
    QByteArray descriptor;  // after the data
    // The number must be that of an entry further up in the list, since its offset is looked up
    // while the archive is being built.
    int shares = -1;  // the entry whose local header and data this one names instead of its own
};

// Writes the local headers and gathers the central ones on the way, then puts directory and end
// record behind them. The fields are written as given, without a check, so that archives no proper
// tool would make can be built.
QByteArray RawZip(const QList<RawEntry>& entries, const QByteArray& comment = {})
{
    QByteArray out;
    QByteArray central;
    QList<quint32> offsets;
    for (const RawEntry& e : entries) {
        quint32 at = quint32(out.size());
        if (e.shares >= 0) {
            // Nothing is written for a shared entry: it adds a central header that points at the
            // other entry's local one.
            at = offsets.at(e.shares);
        } else {
            // Sizes after the data are 0 in the local header.
            const bool later = e.flag & 8;
            out += Le32(0x04034B50) + Le16(20) + Le16(e.flag) + Le16(e.method) + Le32(0x52842183)
                + Le32(later ? 0 : e.crc) + Le32(later ? 0 : quint32(e.data.size()))
                + Le32(later ? 0 : e.usize) + Le16(quint16(e.name.size()))
                + Le16(quint16(e.localExtra.size())) + e.name + e.localExtra + e.data
                + e.descriptor;
        }
        offsets.append(at);
        central += Le32(0x02014B50) + Le16(20) + Le16(20) + Le16(e.flag) + Le16(e.method)
            + Le32(0x52842183) + Le32(e.crc) + Le32(e.csize) + Le32(e.usize)
            + Le16(quint16(e.name.size())) + Le16(quint16(e.centralExtra.size())) + Le16(quint16(0))
            + Le16(quint16(0)) + Le16(quint16(0)) + Le32(quint32(0))
            + Le32(e.offset == Zip32Max ? Zip32Max : at) + e.name + e.centralExtra;
    }
    // Taken before the directory is added, as the end record needs the offset at which it starts.
    const quint32 cdOffset = quint32(out.size());
    out += central;
    QByteArray end = ZipEnd(quint16(entries.size()), quint32(central.size()), cdOffset);
    if (!comment.isEmpty()) {
        // Takes off the zero length that ZipEnd wrote and puts the comment's own length and text
        // in its place.
        end.chop(2);
        end += Le16(quint16(comment.size())) + comment;
    }
    return out + end;
}

RawEntry StoredEntry(const QByteArray& name, const QByteArray& data)
{
    // CRC and sizes fit the data here. Tests that need a wrong value change it afterwards, one
    // field at a time.
    RawEntry e;
    e.name = name;
    e.data = data;
    e.crc = UpdateCrc32(0, data.constData(), data.size());
    e.csize = e.usize = quint32(data.size());
    return e;
}

RawEntry DeflatedEntry(const QByteArray& name, const QByteArray& data)
{
    // Begins as a stored entry because the CRC and the uncompressed size are those of the plain
    // data in both forms; method, data and compressed size are then replaced.
    RawEntry e = StoredEntry(name, data);
    e.method = 8;
    e.data = RawDeflate(data);
    e.csize = quint32(e.data.size());
    return e;
}

// Archive of single-entry zips from our writer, AES-encrypted, each name kept only in the
// encrypted name field (tests/support/EncryptedNamesZip.h).
QByteArray EncryptedNamesZip(const QList<QPair<QString, QByteArray>>& files,
    const QByteArray& password, int keyMode, bool badFirst)
{
    return sorvane::test::EncryptedNamesZip(files, password, keyMode, badFirst,
        [](const QString& name, const QByteArray& data, TEncryption& crypt) {
            QBuffer source;
            source.setData(data);
            source.open(QIODevice::ReadOnly);
            QBuffer single;
            single.open(QIODevice::ReadWrite);
            TSourceInfo info;
            info.FileName = name;
            info.Size = data.size();
            // An odd second, 05:06:09. The DOS time in the archive holds 05:06:08, and that is
            // SampleTime again.
            info.UnixTime = SampleTime + 1;
            // An empty array tells the caller that the writing failed, since a zip file is not
            // empty.
            return WriteSingleEntryZipFile(source, single, info, &crypt) == 0 ? single.data()
                                                                              : QByteArray();
        });
}

// Every file below Folder, as relative names.
QStringList FilesBelow(const QString& folder)
{
    QStringList names;
    // Hidden files are included so that a leftover temporary file shows up in the comparison.
    // Without the option to follow links the walk stays out of linked folders.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // A folder lists its files in no fixed order, so the names are sorted before they are
    // compared.
    names.sort();
    return names;
}

qint64 WriteTimeOf(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

}  // namespace

void TestExtFileTools::zipRestores_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("kind");
    QTest::newRow("zip") << "zip"
                         << "plain";
    QTest::newRow("zip -s split") << "zip"
                                  << "split";
    QTest::newRow("zip -z, an archive comment") << "zip"
                                                << "comment";
    QTest::newRow("zip -z, a comment of the longest length") << "zip"
                                                             << "long comment";
    QTest::newRow("zip -s split, upper-case names") << "zip"
                                                    << "split-upper";
    QTest::newRow("zip, UTF-8 names without the flag") << "zip"
                                                       << "unicode";
    QTest::newRow("bsdtar, with the folder itself as an entry") << "bsdtar"
                                                                << "unicode";
    QTest::newRow("python zip64") << "python"
                                  << "zip64";
    QTest::newRow("python UTF-8 names") << "python"
                                        << "utf8";
    QTest::newRow("python code page 437 names") << "python"
                                                << "cp437";
    QTest::newRow("7z AES-128 deflated") << "7z"
                                         << "AES128";
    QTest::newRow("7z AES-256 deflated") << "7z"
                                         << "AES256";
    QTest::newRow("7z AES-128 stored") << "7z"
                                       << "AES128 -mx0";
    QTest::newRow("7z AES-256 stored") << "7z"
                                       << "AES256 -mx0";
    // For "ours" the kind is the key mode as a number: 1 for AES-128, 3 for AES-256.
    QTest::newRow("ours, encrypted names, AES-128") << "ours"
                                                    << "1";
    QTest::newRow("ours, encrypted names, AES-256") << "ours"
                                                    << "3";
}

// Lets a tool pack the sample files, restores them entry by entry and compares names, contents and
// times. After that the same archive is scanned without being kept, opened with a wrong password
// where it has one, and unpacked with unzip where that tool can read it.
void TestExtFileTools::zipRestores()
{
    QFETCH(QString, maker);
    QFETCH(QString, kind);
    if (maker != "ours" && !hasTool(maker == "python" ? "python3" : maker))
        QSKIP("the outside tool that writes this sample is not installed");
    const QString folder = m_dir.filePath("restore-" + QString(QTest::currentDataTag()));
    const QString in = folder + "/in";
    const QString out = folder + "/out";
    QString archive = folder + "/backup.zip";
    const auto files = SampleFiles(kind.startsWith("split") ? "split" : kind);
    QVERIFY(QDir().mkpath(out));
    QVERIFY(WriteSamples(in, files));
    const QByteArray password = "secret words";
    // Stays empty for archives without encryption.
    QByteArray usePassword;
    qint64 expectedTime = SampleTime;
    ToolResult r;
    if (maker == "zip") {
        QStringList args {"-q", "-r"};
        if (kind.startsWith("split"))
            args << "-s"
                 << "100k";
        QByteArray comment;
        if (kind == "comment") {
            args << "-z";
            // A code-hosting site's archive names its commit; the comment holds bytes of an
            // end record too, which must not be taken for the archive's own.
            comment = "commit 0123456789abcdef\nPK\x05\x06 not a record\n";
        } else if (kind == "long comment") {
            args << "-z";
            comment = QByteArray(0xFFFF, 'c');
        }
        // zip reads the comment for -z from its standard input, and the folder is the one whose
        // files are packed.
        r = runTool("zip",
            args << "../backup.zip"
                 << ".",
            comment, in);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        if (kind == "split-upper") {
            // Renames the .zip and its numbered parts alike. The reader then has to find .Z01
            // beside BACKUP.ZIP, as the file system tells upper from lower case.
            for (const QString& name : QDir(folder).entryList({"backup.z*"}, QDir::Files))
                QVERIFY(QFile::rename(folder + '/' + name, folder + '/' + name.toUpper()));
            archive = folder + "/BACKUP.ZIP";
        }
    } else if (maker == "python") {
        QString script = "import zipfile,sys,os\n";
        // Lowers Python's limit, so that files of more than 5 bytes get zip64 fields although the
        // sample is small. The signature looked for below shows that it took effect.
        if (kind == "zip64")
            script += "zipfile.ZIP64_LIMIT = 5\n";
        if (kind == "cp437")
            script += "zipfile.ZipInfo._encodeFilenameFlags = "
                      "lambda self: (self.filename.encode('cp437'), self.flag_bits)\n";
        script += "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                  "for root, dirs, names in os.walk(sys.argv[2]):\n"
                  "  for n in names:\n"
                  "    p = os.path.join(root, n)\n"
                  "    z.write(p, os.path.relpath(p, sys.argv[2]))\n"
                  "z.close()\n";
        r = runPython(script, {archive, in});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        if (kind == "zip64") {
            const QByteArray bytes = ReadFile(archive);
            QVERIFY(bytes.contains(Le32(0x06064B50)));
        }
    } else if (maker == "bsdtar") {
        r = runTool("bsdtar", {"-c", "--format", "zip", "-f", archive, "."}, {}, in);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
    } else if (maker == "7z") {
        // The first word is the AES method, and what follows it goes to 7z as a switch; -mx0
        // stores without compressing.
        const QStringList parts = kind.split(' ');
        QStringList args {"a", "-tzip", "-mem=" + parts.first(), "-p" + QString(password), "-bd"};
        args << parts.mid(1) << archive << ".";
        r = runTool("7z", args, {}, in);
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        usePassword = password;
    } else {
        const QByteArray bytes = EncryptedNamesZip(files, password, kind.toInt(), false);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(WriteFile(archive, bytes));
        usePassword = password;
        expectedTime = SampleTime;  // the odd second rounds down
    }

    // The mode is given for the suite's own archives, where the names are encrypted as well. For
    // 7z it is 0, so the strength has to come from the archive.
    TZipRead zip(archive, usePassword, maker == "ours" ? kind.toInt() : 0);
    QStringList reported;
    zip.ReadDirectory([&](qint64, const QString& name) { reported << name; });
    if (kind.startsWith("split"))
        QVERIFY(zip.NumberOfSegments() >= 2);
    int restored = 0;
    for (int i = 0; i < zip.Count(); ++i) {
        const TPkHeader entry = zip.Entry(i);
        // The handler given to ReadDirectory must have heard of the entry already.
        QVERIFY(reported.contains(entry.Name));
        try {
            zip.ExtractToFolder(i, out, false);
        } catch (const EZipError& e) {
            QFAIL(qPrintable(
                QString("%1: %2 (0x%3)").arg(entry.Name, e.Text()).arg(e.Failure.Code, 0, 16)));
        }
        // Folders are extracted too but not counted, as some tools write entries for them and
        // others do not.
        if (!entry.IsDir)
            ++restored;
    }
    QCOMPARE(restored, files.size());
    for (const auto& file : files) {
        const QString path = out + '/' + file.first;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(ReadFile(path), file.second);
        QCOMPARE(WriteTimeOf(path), expectedTime);
    }
    // Comparing the complete list also finds files that should not be there, which the loop above
    // would miss.
    QStringList expected;
    for (const auto& file : files)
        expected << file.first;
    expected.sort();
    QCOMPARE(FilesBelow(out), expected);
    // Read entry by entry without being kept, the directory comes in the same order with the
    // same names and values, and none of it stays in the reader.
    const auto describe = [](int Index, const TPkHeader& Entry) {
        return QString("%1 %2 %3 %4 %5 %6 %7 %8 %9")
            .arg(Index)
            .arg(Entry.Name, QString::fromLatin1(Entry.FName.toHex()))
            .arg(Entry.IsDir)
            .arg(Entry.Offset)
            .arg(Entry.CSize)
            .arg(Entry.USize)
            .arg(Entry.CRC)
            .arg(QString("%1/%2/%3/%4/%5/%6")
                     .arg(Entry.GpFlag)
                     .arg(Entry.CompMethod)
                     .arg(Entry.EncMode)
                     .arg(Entry.EncMeth)
                     .arg(Entry.Segment)
                     .arg(Entry.TimeStamp));
    };
    QStringList kept;
    for (int i = 0; i < zip.Count(); ++i)
        kept << describe(i, zip.Entry(i));
    // A second reader, since the first one already holds the directory.
    TZipRead scanned(archive, usePassword, maker == "ours" ? kind.toInt() : 0);
    QStringList visited;
    QStringList scanReported;
    scanned.ScanDirectory(
        [&](int Index, const TPkHeader& Entry) { visited << describe(Index, Entry); },
        [&](qint64, const QString& name) { scanReported << name; });
    QCOMPARE(visited, kept);
    QCOMPARE(scanReported, reported);
    QCOMPARE(scanned.Count(), 0);
    if (maker == "ours") {
        // Names that do not decrypt fail the scan before any entry is visited.
        TZipRead wrong(archive, "wrong words", kind.toInt());
        int seen = 0;
        int number = 0;
        try {
            wrong.ScanDirectory([&](int, const TPkHeader&) { ++seen; });
        } catch (const EZipError& e) {
            number = CopyErrorNumber(e.Failure.Code);
        }
        QCOMPARE(number, int(cmDecrypt));
        QCOMPARE(seen, 0);
    }
    if (maker == "7z") {
        // With a wrong password the first file is refused by its name and the cause.
        TZipRead wrong(archive, "wrong words", 0);
        wrong.ReadDirectory();
        int index = 0;
        // 7z writes entries for folders as well. They have no data to decrypt, so the first file
        // is looked for.
        while (wrong.Entry(index).IsDir)
            ++index;
        const QString name = wrong.Filename(index);
        int thrown = 0;
        try {
            wrong.ExtractToFolder(index, folder + "/wrong", false);
        } catch (const EZipError& e) {
            thrown = e.Failure.Code;
            QCOMPARE(e.Failure.File, name);
            QVERIFY2(e.Message().contains('"' + name + '"'), qPrintable(e.Message()));
            // The check value has one chance in 65536 of passing a wrong password.
            QVERIFY2(
                e.Text().contains("Wrong password") || e.Text().contains("authentication code"),
                qPrintable(e.Text()));
        }
        QCOMPARE(QString::number(thrown, 16), QString::number(0x410B, 16));
        QCOMPARE(FilesBelow(folder + "/wrong"), QStringList());
    }
    // The outside tools read what they wrote the same way.
    // (unzip would write the code page 437 name in bytes that are no UTF-8.)
    if (maker != "ours" && hasTool("unzip") && maker != "7z" && !kind.startsWith("split")
        && kind != "cp437") {
        // unzip reads neither AES entries nor split archives, so those are left out of this
        // comparison.
        const QString check = folder + "/check";
        r = runTool("unzip", {"-q", "-o", archive, "-d", check});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QCOMPARE(ReadFile(check + "/a.txt"), files.first().second);
    }
}

void TestExtFileTools::hostileZipEntries_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("linkOut");  // target/link points outside the target
    QTest::addColumn<QString>("restoredAs");  // where the entry lands; empty: nowhere
    QTest::addColumn<int>("code");  // ZipError of ExtractToFolder (0: restored)
    QTest::addColumn<int>("directoryCode");  // ZipError of ReadDirectory
    QTest::addColumn<QString>("cause");  // part of the reason given for a refused entry

    // The files that lie in the target beforehand have another content, so it can be told whether
    // an entry replaced one.
    const QByteArray fresh = "new content";
    QTest::newRow("../../x") << RawZip({StoredEntry("../../x", fresh)}) << QByteArray() << false
                             << "x" << 0 << 0 << QString("");
    QTest::newRow("/abs/x") << RawZip({StoredEntry("/abs/x", fresh)}) << QByteArray() << false
                            << "abs/x" << 0 << 0 << QString("");
    QTest::newRow("C:\\x") << RawZip({StoredEntry("C:\\x", fresh)}) << QByteArray() << false << "x"
                           << 0 << 0 << QString("");
    QTest::newRow("\\\\server\\share\\..\\x")
        << RawZip({StoredEntry("\\\\server\\share\\..\\x", fresh)}) << QByteArray() << false << "x"
        << 0 << 0 << QString("");
    // Cleaning takes both parts away and no name is left. The entry is refused with 0x4121 instead
    // of being written to the folder itself.
    QTest::newRow("only dots") << RawZip({StoredEntry("../..", fresh)}) << QByteArray() << false
                               << "" << 0x4121 << 0 << QString("No name is left");
    // The name is harmless, but "link" in the target points outside. The path on disk has to be
    // looked at, not just the name.
    QTest::newRow("through a link out") << RawZip({StoredEntry("link/x", fresh)}) << QByteArray()
                                        << true << "" << 0x4121 << 0 << QString("symbolic link");

    RawEntry lying = StoredEntry("x", fresh);
    lying.csize = lying.usize = Zip32Max;
    // A zip64 field of 16 bytes with both sizes at 2 to the power of 40, which the marker in the
    // two ordinary fields sends the reader to.
    lying.centralExtra = Le16(1) + Le16(16) + Le64(Q_UINT64_C(1) << 40) + Le64(Q_UINT64_C(1) << 40);
    // Data said to run over the central directory: refused with the archive.
    QTest::newRow("zip64 sizes lie")
        << RawZip({lying}) << QByteArray() << false << "x" << 0 << 0x4109 << QString("");
    RawEntry far = StoredEntry("x", fresh);
    // The offset is not looked at while the directory is read, so the archive opens and the entry
    // fails when its local header is fetched.
    far.offset = Zip32Max;
    far.centralExtra = Le16(1) + Le16(8) + Le64(Q_UINT64_C(1) << 50);
    QTest::newRow("zip64 offset lies") << RawZip({far}) << QByteArray() << false << "x" << 0x4104
                                       << 0 << QString("local header cannot be read");
    RawEntry negative = StoredEntry("x", fresh);
    negative.usize = Zip32Max;
    // All bits set is -1 as a signed number, which is refused with the directory before it can be
    // used as a length.
    negative.centralExtra = Le16(1) + Le16(8) + Le64(~Q_UINT64_C(0));
    QTest::newRow("zip64 size negative")
        << RawZip({negative}) << QByteArray() << false << "x" << 0 << 0x4104 << QString("");
    RawEntry cut = DeflatedEntry("x", fresh.repeated(100));
    cut.data = cut.data.left(cut.data.size() / 2);
    // The size is lowered along with the data, so the directory agrees with the archive and the
    // fault shows when the stream is unpacked.
    cut.csize = quint32(cut.data.size());
    QTest::newRow("deflate stream cut short")
        << RawZip({cut}) << QByteArray() << false << "x" << 0x4104 << 0
        << QString("Unexpected end of compressed data");
    RawEntry flipped = DeflatedEntry("x", fresh.repeated(100));
    flipped.data[flipped.data.size() / 2] = char(flipped.data.at(flipped.data.size() / 2) ^ 0x10);
    QTest::newRow("flipped byte") << RawZip({flipped}) << QByteArray() << false << "x" << 0x4104
                                  << 0 << QString("Damaged");
    RawEntry badCrc = StoredEntry("x", fresh);
    // The data are stored and complete, and just the CRC is off by a bit, so the comparison at the
    // end is what has to catch it.
    badCrc.crc ^= 1;
    QTest::newRow("wrong CRC") << RawZip({badCrc}) << QByteArray() << false << "x" << 0x4104 << 0
                               << QString("the CRC does not match");
    RawEntry longer = StoredEntry("x", fresh);
    longer.usize = longer.csize = quint32(fresh.size() + 100000);
    QTest::newRow("data end before the stated length")
        << RawZip({longer}) << QByteArray() << false << "x" << 0 << 0x4109 << QString("");
    RawEntry traditional = DeflatedEntry("x", fresh);
    // Bit 0 says encrypted, but there is no AES field. That is the old zip encryption, which the
    // reader turns down with 0x4122 whatever the password.
    traditional.flag = 1;
    QTest::newRow("traditional encryption") << RawZip({traditional}) << QByteArray("pw") << false
                                            << "x" << 0x4122 << 0 << QString("other than AES");

    const QList<QPair<QString, QByteArray>> aes {qMakePair(QString("x"), fresh.repeated(50))};
    // The real names are encrypted. With a wrong password reading the directory fails; with none
    // at all the entry appears as "entry0" and fails when it is extracted.
    const QByteArray sealed = EncryptedNamesZip(aes, "right", 1, false);
    QTest::newRow("wrong password (names)")
        << sealed << QByteArray("wrong") << false << "" << 0 << 0x410B << QString("");
    QTest::newRow("no password") << sealed << QByteArray() << false << "entry0" << 0x410B << 0
                                 << QString("no password was given");
    {
        // Our writer's AES entry (not the names) with the wrong password.
        TEncryption crypt(QByteArray("right"), 1, 0x1000);
        QBuffer source;
        source.setData(fresh.repeated(50));
        source.open(QIODevice::ReadOnly);
        QBuffer single;
        single.open(QIODevice::ReadWrite);
        TSourceInfo info;
        info.FileName = "x";
        info.Size = source.size();
        info.UnixTime = SampleTime;
        QCOMPARE(WriteSingleEntryZipFile(source, single, info, &crypt), 0);
        QTest::newRow("wrong password") << single.data() << QByteArray("wrong") << false << "x"
                                        << 0x410B << 0 << QString("Wrong password");
        QByteArray corrupt = single.data();
        // The password check still passes after this change, so the result is damaged data,
        // 0x4109, and not a wrong password, 0x410B.
        corrupt[60] = char(corrupt.at(60) ^ 1);
        QTest::newRow("flipped byte in AES data")
            << corrupt << QByteArray("right") << false << "x" << 0x4109 << 0
            << QString("Damaged encrypted data");
    }
    QTest::newRow("archive comment") << RawZip({StoredEntry("x", fresh)}, "note") << QByteArray()
                                     << false << "x" << 0 << 0 << QString("");
    // One name that cannot be read refuses the archive, even though others could be.
    QTest::newRow("bad names before good ones")
        << EncryptedNamesZip(
               {qMakePair(QString("x"), fresh), qMakePair(QString("y"), fresh)}, "right", 1, true)
        << QByteArray("right") << false << "" << 0 << 0x410B << QString("");
    RawEntry method = StoredEntry("x", fresh);
    // An unknown method is found while the directory is read, whereas the unsupported encryption
    // above shows with the entry.
    method.method = 12;
    QTest::newRow("unknown method")
        << RawZip({method}) << QByteArray() << false << "" << 0 << 0x4122 << QString("");
}

void TestExtFileTools::hostileZipEntries()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, password);
    QFETCH(bool, linkOut);
    QFETCH(QString, restoredAs);
    QFETCH(int, code);
    QFETCH(int, directoryCode);
    QFETCH(QString, cause);
    // The tags contain slashes and dots, so their hash serves as the folder's name.
    const QString folder =
        m_dir.filePath("hostile-" + QString::number(qHash(QTest::currentDataTag())));
    const QString target = folder + "/target";
    const QString outside = folder + "/outside";
    QVERIFY(QDir().mkpath(target + "/abs"));
    QVERIFY(QDir().mkpath(outside));
    const QByteArray old = "old content, kept";
    const QStringList existing {"x", "abs/x", "entry0"};
    // A file stands at each place where an entry could land, so that an entry written by mistake
    // changes something the test looks at.
    for (const QString& name : existing)
        QVERIFY(WriteFile(target + '/' + name, old));
    if (linkOut)
        QVERIFY(QFile::link(outside, target + "/link"));
    // The temporary folder's removal would follow the link.
    const auto unlink = qScopeGuard([&] { QFile::remove(target + "/link"); });
    const QString archiveName = m_dir.filePath(QString::number(qHash(archive)) + ".zip");
    QVERIFY(WriteFile(archiveName, archive));

    TZipRead zip(archiveName, password, 1);
    int thrown = 0;
    try {
        zip.ReadDirectory();
    } catch (const EZipError& e) {
        thrown = e.Failure.Code;
    }
    QCOMPARE(thrown, directoryCode);
    if (directoryCode == 0) {
        QCOMPARE(zip.Count(), 1);
        // Reset, so that the code compared below is the one of the extraction.
        thrown = 0;
        const QString entryName = zip.Entry(0).Name;
        try {
            zip.ExtractToFolder(0, target, false);
        } catch (const EZipError& e) {
            thrown = e.Failure.Code;
            // A refused entry is named, and so is the reason.
            QCOMPARE(e.Failure.File, entryName);
            QVERIFY2(e.Message().contains('"' + entryName + '"'), qPrintable(e.Message()));
            QVERIFY2(e.Text().contains(cause), qPrintable(e.Text()));
            // A text contains the empty string in any case, so an entry refused in a row without a
            // cause would pass the line above unnoticed.
            QVERIFY(!cause.isEmpty());
        }
        QCOMPARE(QString::number(thrown, 16), QString::number(code, 16));
    }
    // Nothing outside the target, nothing left over inside it, and the old files as they were
    // unless the entry replaced one.
    QCOMPARE(FilesBelow(outside), QStringList());
    // The absolute path from the second row, which must lead into the target and not to the root.
    QVERIFY(!QFile::exists("/abs/x"));
    QStringList expected = existing;
    if (code == 0 && directoryCode == 0 && !existing.contains(restoredAs))
        expected << restoredAs;
    expected.sort();
    QCOMPARE(FilesBelow(target), expected);
    // The one file that may have changed is the one the entry was restored as, and that just when
    // nothing was refused.
    for (const QString& name : existing)
        if (code != 0 || directoryCode != 0 || name != restoredAs)
            QCOMPARE(ReadFile(target + '/' + name), old);
    if (code == 0 && directoryCode == 0)
        QCOMPARE(ReadFile(target + '/' + restoredAs), QByteArray("new content"));
}

void TestExtFileTools::overlappingZipEntries_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("names");  // the files restored; empty: refused as a whole
    QTest::addColumn<QString>("reason");  // part of the reason for a refused archive

    // One deflate stream of 4 MiB of zeros, named by twenty entries: 80 MiB from 4 KiB.
    const QByteArray zeros(4 << 20, '\0');
    QList<RawEntry> shared {DeflatedEntry("bomb00", zeros)};
    for (int i = 1; i < 20; ++i) {
        // Copies the first entry with its data, but shares = 0 makes RawZip write a central header
        // alone.
        RawEntry again = shared.first();
        // The number is filled up to two digits, which gives bomb01 to bomb19.
        again.name = QByteArray("bomb") + QByteArray::number(i).rightJustified(2, '0');
        again.shares = 0;
        shared << again;
    }
    QTest::newRow("twenty entries, one stream")
        << RawZip(shared) << QStringList() << "Entries 1 and 2 share their data";
    // The first entry's data reach over the second one's local header.
    RawEntry first = StoredEntry("a", QByteArray("aaaa"));
    // Claims 44 bytes where 4 are stored, and the local header of "b" starts right behind those 4.
    first.csize += 40;
    first.usize = first.csize;
    QTest::newRow("data over the next header")
        << RawZip({first, StoredEntry("b", "bbbb")}) << QStringList() << "Entries 1 and 2";
    RawEntry last = StoredEntry("b", QByteArray("bbbb"));
    // Claims 14 bytes where 4 are left before the central directory begins.
    last.csize += 10;
    last.usize = last.csize;
    QTest::newRow("data into the central directory")
        << RawZip({StoredEntry("a", "aaaa"), last}) << QStringList()
        << "entry 2 run into the central directory";

    // Archives that keep every byte to one entry, however close: nothing refused.
    QTest::newRow("empty files and a folder") << RawZip({StoredEntry("e1", {}),
        StoredEntry("d/", {}), StoredEntry("e2", {}), StoredEntry("d/f", "f")})
                                              << QStringList {"d/f", "e1", "e2"} << QString();
    // Sizes after the data: with or without a signature, 8-byte sizes after a local zip64
    // field, or 4-byte ones after it as some writers have it.
    const auto described = [](RawEntry Entry, bool Signature, bool Zip64, bool Wide) {
        // Bit 3 says that the sizes follow the data. RawZip then writes zeros for CRC and sizes in
        // the local header, so the reader has to find out where the descriptor ends.
        Entry.flag |= 8;
        if (Zip64)
            Entry.localExtra = Le16(1) + Le16(16) + Le64(quint64(0)) + Le64(quint64(0));
        // Four bytes of CRC and two sizes, with or without a signature in front: 12, 16, 20 or 24
        // bytes. The next header follows at once, so counting too many would look like an overlap.
        Entry.descriptor = (Signature ? Le32(0x08074B50) : QByteArray()) + Le32(Entry.crc)
            + (Wide ? Le64(Entry.csize) + Le64(Entry.usize)
                    : Le32(Entry.csize) + Le32(Entry.usize));
        return Entry;
    };
    for (const bool signature : {true, false})
        for (const int zip64 : {0, 1, 2})
            QTest::newRow(qPrintable(QString("data descriptors%1%2")
                                         .arg(signature ? ", signed" : ", unsigned",
                                             zip64 == 0       ? ""
                                                 : zip64 == 1 ? ", zip64"
                                                              : ", zip64 field, 4-byte sizes")))
                << RawZip({described(DeflatedEntry("p", QByteArray("pp").repeated(500)), signature,
                               zip64 > 0, zip64 == 1),
                       described(StoredEntry("q", {}), signature, zip64 > 0, zip64 == 1),
                       described(StoredEntry("r", "rrr"), signature, zip64 > 0, zip64 == 1)})
                << QStringList {"p", "q", "r"} << QString();
}

// Gives the same archive to unzip and to the suite's reader. Rows without names must be refused by
// both with nothing restored, and the others must give equal files.
void TestExtFileTools::overlappingZipEntries()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, names);
    QFETCH(QString, reason);
    const QString folder =
        m_dir.filePath("overlap-" + QString::number(qHash(QTest::currentDataTag())));
    const QString target = folder + "/target";
    QVERIFY(QDir().mkpath(target));
    const QString archiveName = folder + "/a.zip";
    QVERIFY(WriteFile(archiveName, archive));

    // unzip judges the same archives the same way.
    const ToolResult r = runTool("unzip", {"-q", "-o", archiveName, "-d", folder + "/unzip"});
    // An empty list of names means that the archive is refused, so unzip's success has to match
    // it.
    QVERIFY2(r.ok() == !names.isEmpty(), qPrintable(r.describe()));
    if (QTest::currentDataTag() == QLatin1String("twenty entries, one stream"))
        QVERIFY2(r.err.contains("overlap") || r.out.contains("overlap"), qPrintable(r.describe()));

    TZipRead zip(archiveName);
    try {
        zip.ReadDirectory();
        // Reached when the directory was accepted, which is wrong for rows without names.
        QVERIFY2(!names.isEmpty(), "an archive of overlapping entries was read");
        for (int i = 0; i < zip.Count(); ++i)
            zip.ExtractToFolder(i, target, false);
    } catch (const EZipError& e) {
        QVERIFY2(names.isEmpty(), qPrintable(e.Text()));
        QCOMPARE(QString::number(e.Failure.Code, 16), QString("4109"));
        // The fault concerns the archive and not one entry, so the message has to name the
        // archive's file.
        QVERIFY2(e.Message().contains(archiveName), qPrintable(e.Message()));
        QVERIFY2(e.Text().contains(reason), qPrintable(e.Text()));
    }
    QCOMPARE(FilesBelow(target), names);
    for (const QString& name : names)
        QCOMPARE(ReadFile(target + '/' + name), ReadFile(folder + "/unzip/" + name));
}

void TestExtFileTools::longZipEntryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");  // an older file of that name is replaced
    // 251 + 4 = 255 bytes, the most that a file name can have on common Linux file systems. A
    // temporary file named after the target with something added could not be created beside it.
    const QString ascii = QString(251, QLatin1Char('n')) + ".txt";
    // Two bytes a character: the longest name a folder takes, counted in bytes.
    const QString wide = QString(125, QChar(0x00E9)) + ".txt" + "x";
    QTest::newRow("255 ASCII bytes") << ascii << false;
    QTest::newRow("255 ASCII bytes, replacing") << ascii << true;
    QTest::newRow("255 UTF-8 bytes") << wide << false;
    QTest::newRow("255 UTF-8 bytes in a folder, replacing") << "sub/" + wide << true;
}

void TestExtFileTools::longZipEntryName()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    // Checks the row itself: just the file name counts, without "sub/".
    QCOMPARE(QFileInfo(name).fileName().toUtf8().size(), 255);
    const QString folder =
        m_dir.filePath("long-" + QString::number(qHash(QTest::currentDataTag())));
    const QString target = folder + "/target";
    QVERIFY(QDir().mkpath(target));
    const QString archive = folder + "/long.zip";
    const QByteArray data = Noise(300000, 7);
    const ToolResult made =
        runPython("import zipfile,sys\n"
                  "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                  "  z.writestr(sys.argv[2],open(sys.argv[3],'rb').read())\n",
            {archive, name, [&] {
                 // If the data cannot be written, the script gets an empty path and fails when it
                 // opens it, so that the check on its result reports the problem.
                 const QString source = folder + "/data";
                 return WriteFile(source, data) ? source : QString();
             }()});
    QVERIFY2(made.ok(), qPrintable(made.describe()));
    if (existing)
        QVERIFY(WriteFile(target + '/' + name, "old"));

    TZipRead zip(archive);
    zip.ReadDirectory();
    QCOMPARE(zip.Count(), 1);
    try {
        zip.ExtractToFolder(0, target, false);
    } catch (const EZipError& e) {
        QFAIL(qPrintable(e.Text()));
    }
    // As unzip restores it, and nothing else beside it.
    const ToolResult r = runTool("unzip", {"-q", "-o", archive, "-d", folder + "/unzip"});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    QCOMPARE(ReadFile(folder + "/unzip/" + name), data);
    QCOMPARE(ReadFile(target + '/' + name), data);
    // The list is compared as a whole, so a temporary file left beside the long name would show.
    QCOMPARE(FilesBelow(target), QStringList {name});
}

void TestExtFileTools::zipCompares_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("code");
    const QByteArray data = Noise(200000, 3);
    QByteArray changed = data;
    // Flipping a bit makes sure that the byte differs, which a fixed new value would not.
    changed[150000] = char(changed.at(150000) ^ 1);
    QTest::newRow("equal") << data << false << 0;
    QTest::newRow("equal, AES") << data << true << 0;
    QTest::newRow("one byte differs") << changed << false << 0x411E;
    QTest::newRow("one byte differs, AES") << changed << true << 0x411E;
    QTest::newRow("shorter") << data.left(1000) << false << 0x4115;
    // The dash stands for no reference file at all; the test then creates none.
    QTest::newRow("missing") << QByteArray("-") << false << 0x410E;
}

// Compares an entry with a file on disk without restoring it, from a plain archive and from an
// encrypted one. A difference is told by an exception whose code says whether content, length or
// access was the problem.
void TestExtFileTools::zipCompares()
{
    QFETCH(QByteArray, reference);
    QFETCH(bool, encrypted);
    QFETCH(int, code);
    const QByteArray data = Noise(200000, 3);
    const QString folder = m_dir.filePath("compare");
    QVERIFY(QDir().mkpath(folder));
    QString archive = folder + "/plain.zip";
    QByteArray password;
    if (encrypted) {
        password = "pw";
        archive = folder + "/aes.zip";
        TEncryption crypt(password, 3, 0x1000);
        QBuffer source;
        source.setData(data);
        source.open(QIODevice::ReadOnly);
        QFile out(archive);
        QVERIFY(out.open(QIODevice::ReadWrite | QIODevice::Truncate));
        TSourceInfo info;
        info.FileName = "data.bin";
        info.Size = data.size();
        QCOMPARE(WriteSingleEntryZipFile(source, out, info, &crypt), 0);
    } else {
        QVERIFY(WriteFile(archive, RawZip({DeflatedEntry("data.bin", data)})));
    }
    const QString ref = folder + "/ref.bin";
    // The rows share the folder, so the file of the row before has to go, or the one without a
    // reference would find it.
    QFile::remove(ref);
    if (reference != "-")
        QVERIFY(WriteFile(ref, reference));
    TZipRead zip(archive, password, 3);
    zip.ReadDirectory();
    int thrown = 0;
    try {
        zip.CompareToFile(0, ref);
    } catch (const EZipError& e) {
        thrown = e.Failure.Code;
    }
    QCOMPARE(QString::number(thrown, 16), QString::number(code, 16));
}

void TestExtFileTools::zipPauseAndCancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("pause, then resume") << "resume";
    QTest::newRow("cancel in the middle") << "cancel";
    QTest::newRow("given up by the time-out handler") << "give up";
}

// Acts on the running worker from inside the progress handler, as a window would, while
// ExtractToFolder is waiting for it.
void TestExtFileTools::zipPauseAndCancel()
{
    QFETCH(QString, how);
    const bool cancel = how != "resume";
    const QString folder = m_dir.filePath(how);
    QVERIFY(QDir().mkpath(folder + "/target"));
    // Made once for all rows: deflating it is most of the test's time.
    static const QByteArray data = Noise(32 << 20, 11);
    static const QByteArray archive = RawZip({DeflatedEntry("big.bin", data)});
    QVERIFY(WriteFile(folder + "/big.zip", archive));
    const QByteArray old = "old content";
    QVERIFY(WriteFile(folder + "/target/big.bin", old));
    TZipRead zip(folder + "/big.zip", {}, 0, 0x10000);
    zip.ReadDirectory();
    bool acted = false;
    bool resumed = false;
    int reportsWhilePaused = 0;
    // A worker given up on is unfinished: what it wrote so far must not become the target.
    zip.SetOnTimeout([&] { return acted && how == "give up"; });
    zip.SetOnProgress([&](TFileAction, qint64 count, bool) {
        // Counts reports between the pause and its end; the resumed row demands that there are
        // none.
        if (acted && !resumed)
            ++reportsWhilePaused;
        // Progress reaches the window after the worker has gone on: pause and cancel come
        // with the first word from the running worker, its announcement.
        Q_UNUSED(count);
        // The handler is called many times, but the pause or the cancel must happen once.
        if (acted)
            return;
        acted = true;
        if (how == "cancel") {
            zip.Cancel();
            return;
        }
        // Held until the time-out handler gives up, so that it cannot finish first.
        zip.CurrentThread()->SetPaused(true);
        if (how == "give up")
            return;
        // The timer fires while ExtractToFolder handles events as it waits. A sleep at this place
        // would block the very loop that is to end the pause.
        QTimer::singleShot(300, [&] {
            QVERIFY(zip.CurrentThread()->Paused());
            resumed = true;
            zip.CurrentThread()->SetPaused(false);
        });
    });
    QElapsedTimer clock;
    clock.start();
    int thrown = 0;
    try {
        zip.ExtractToFolder(0, folder + "/target", false);
    } catch (const EZipError& e) {
        thrown = e.Failure.Code;
    }
    QVERIFY(acted);
    QCOMPARE(FilesBelow(folder + "/target"), QStringList {"big.bin"});
    // Cancelling and giving up end alike: the code 0x4180 and the old file in its place.
    if (cancel) {
        QCOMPARE(QString::number(thrown, 16), QString::number(0x4180, 16));
        QCOMPARE(ReadFile(folder + "/target/big.bin"), old);
    } else {
        QCOMPARE(thrown, 0);
        QVERIFY(resumed);
        // Shows that the extraction did stand still for the length of the pause instead of running
        // on.
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(reportsWhilePaused, 0);
        QVERIFY(ReadFile(folder + "/target/big.bin") == data);
    }
}

void TestExtFileTools::zipDirectoryNames_data()
{
    // Central headers: names without the UTF-8 flag, and the folder itself as an entry.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDir");
    const QByteArray stored = "Gr\x81\xe1"
                              "e.txt";
    const QByteArray unicode = QString::fromUtf8("Grüße – ü.txt").toUtf8();
    RawEntry withField = StoredEntry(stored, "x");
    // 5 is the version byte and the 4 bytes of the CRC, which is taken over the stored name.
    withField.centralExtra = Le16(0x7075) + Le16(quint16(5 + unicode.size())) + char(1)
        + Le32(UpdateCrc32(0, stored.constData(), stored.size())) + unicode;
    QTest::newRow("Unicode path field")
        << RawZip({withField}) << QString::fromUtf8("Grüße – ü.txt") << false;
    // The name changes, but the field keeps the CRC of the old one, so the two no longer belong
    // together.
    RawEntry stale = withField;
    stale.name = "old.txt";
    QTest::newRow("Unicode path field of another name") << RawZip({stale}) << "old.txt" << false;
    QTest::newRow("UTF-8 bytes without the flag")
        << RawZip({StoredEntry(unicode, "x")}) << QString::fromUtf8("Grüße – ü.txt") << false;
    QTest::newRow("code page 437")
        << RawZip({StoredEntry("\xea\xe1.txt", "x")}) << QString::fromUtf8("Ωß.txt") << false;
    // Some tools store the packed folder itself. Cleaned, its name is empty, which for a folder is
    // no error, unlike for a file of nothing but dots.
    QTest::newRow("the folder itself") << RawZip({StoredEntry("./", {})}) << "" << true;
}

void TestExtFileTools::zipDirectoryNames()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, name);
    QFETCH(bool, isDir);
    QBuffer in(&archive);
    QVERIFY(in.open(QIODevice::ReadOnly));
    TZipRead zip(in);
    zip.ReadDirectory();
    QCOMPARE(zip.Count(), 1);
    QCOMPARE(zip.Filename(0), name);
    QCOMPARE(zip.Entry(0).IsDir, isDir);
    const QString target = m_dir.filePath("names-" + QString::number(qHash(archive)));
    QVERIFY(QDir().mkpath(target));
    // For the folder entry this must go through without an exception and without creating a file.
    zip.ExtractToFolder(0, target, false);
    QCOMPARE(FilesBelow(target), isDir ? QStringList() : QStringList {name});
}

void TestExtFileTools::copyToZip_data()
{
    // Copies part of one archive's stream into another's.
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("dest");  // buffer, full disk, read-only
    QTest::addColumn<int>("code");
    QTest::newRow("all of it") << qint64(0) << qint64(-1) << "buffer" << 0;
    QTest::newRow("a middle part") << qint64(100) << qint64(70000) << "buffer" << 0;
    QTest::newRow("nothing") << qint64(10) << qint64(0) << "buffer" << 0;
    // 1 MiB is more than the archive holds, so the source ends early, which counts as a read
    // error.
    QTest::newRow("past the end") << qint64(100) << qint64(1 << 20) << "buffer" << 0x4104;
    QTest::newRow("disk full") << qint64(0) << qint64(-1) << "full" << 0x4105;
    QTest::newRow("read-only destination") << qint64(0) << qint64(-1) << "read-only" << 0x4105;
}

void TestExtFileTools::copyToZip()
{
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    QFETCH(QString, dest);
    QFETCH(int, code);
    const QString archive = m_dir.filePath("copy-source.zip");
    const QByteArray bytes =
        RawZip({DeflatedEntry("a", Payload(300000)), StoredEntry("b", Noise(90000, 3))});
    QVERIFY(WriteFile(archive, bytes));
    // -1 in the table stands for the whole archive, whose size is known just now.
    if (length < 0)
        length = bytes.size();
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TZip source(file, {}, 0, 0x4000);
    // The copy starts at the file's current position, so the seek comes after the TZip object has
    // been made.
    QVERIFY(file.seek(from));
    QBuffer buffer;
    QFile full("/dev/full");
    QIODevice* out = &buffer;
    if (dest == "full") {
        // Unbuffered, so that the refusal by the full device comes with the write itself and not
        // when the file is closed.
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        out = &full;
    } else {
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        // The copy has to go behind what the destination already contains, which the comparison
        // below checks by this word.
        buffer.write("kept");
        if (dest == "read-only") {
            buffer.close();
            QVERIFY(buffer.open(QIODevice::ReadOnly));
        }
    }
    TZip target(*out, {}, 0, 0x4000);
    qint64 reported = 0;
    source.SetOnProgress([&](TFileAction, qint64 count, bool) { reported = count; });
    int thrown = 0;
    try {
        source.CopyToZip(target, length);
    } catch (const EZipError& e) {
        thrown = e.Failure.Code;
        QVERIFY(e.Text() != e.Message());  // the cause is told
    }
    QCOMPARE(QString::number(thrown, 16), QString::number(code, 16));
    // The flag tells a failed write from a failed read: it is set for the full and the read-only
    // destination but not for the source that ends early.
    QCOMPARE(source.ErrorFlag(), CopyErrorNumber(code) == cmWrite);
    if (code == 0) {
        QCOMPARE(buffer.data(), "kept" + bytes.mid(from, length));
        QCOMPARE(reported, length);
    }
}

// --- The writer threads ---

void TestExtFileTools::init()
{
    // The manager goes first, before the folder with its device's files is removed by the next
    // line.
    m_manager.reset();
    m_writerDir = std::make_unique<QTemporaryDir>();
}

std::unique_ptr<TWinCopyThread> TestExtFileTools::MakeWriter(const QByteArray& data, bool stream,
    const QString& dest, TCopyOptions options, TEncryption* crypt, const QByteArray& faults)
{
    if (!stream) {
        // The plain way: a file with SourceTime as its time, read by a writer that takes its block
        // size as an argument.
        const QString source = m_writerDir->path() + QStringLiteral("/src/file.txt");
        WriteFile(source, data);
        SetTime(source, SourceTime);
        return std::make_unique<TamperedWriter>(source, dest, crypt, options, true, WriterBlock);
    }
    // The settings of the simulated device as text. The rows' faults go into a section of their
    // own, and the block size is that of WriterBlock, so blocks fall alike for file and device.
    FolderDevice device(m_writerDir->path() + QStringLiteral("/device"),
        "[Device]\nFriendlyName=Phone\nBlockSize=4096\n[Faults]\n" + faults + "\n");
    device.addFile(QStringLiteral("Internal/DCIM/file.txt"), data, SourceTime);
    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    backends.push_back(platform::createFolderDeviceBackend({device.root()}));
    m_manager = std::make_unique<TPortableDeviceManager>(std::move(backends));
    TPortableDeviceContent* content = m_manager->GetDevice(0)->Content();
    content->Refresh();
    TFileData fileData;
    const TPortableDeviceObject* object =
        content->GetObjectByPath(QStringLiteral("Internal\\DCIM\\file.txt"));
    // Without the object or its data there is no writer; the tests check the pointer before they
    // run it.
    if (!object || object->GetFileData(fileData, true) != 0)
        return nullptr;
    // This constructor leaves out coVerify, as the table of optionsOfTheConstructors states, so
    // tests that want the check call SetVerify.
    return std::make_unique<TamperedWriter>(fileData, dest, crypt, options);
}

void TestExtFileTools::optionBits_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("bit");
    // The names stand in the order of the enumeration, since the loop uses the index for both.
    const char* names[] = {"coCompress", "coZipCompress", "coVerify", "coOverwrite", "coStorage",
        "coAltStreams", "coPermissions", "coAttributes", "coTimeStamp", "coCreationTime",
        "coCheckTime", "coNoCache", "coResetArchive"};
    for (int i = 0; i <= int(coResetArchive); ++i)
        QTest::newRow(names[i]) << i << (1 << i);
}

void TestExtFileTools::optionBits()
{
    QFETCH(int, option);
    QFETCH(int, bit);
    const TCopyOptions one {TCopyOption(option)};
    QCOMPARE(int(one.Bits()), bit);
    QVERIFY(one.Contains(TCopyOption(option)));
    QCOMPARE(TCopyOptions::FromBits(quint16(bit)), one);
    TCopyOptions all = TCopyOptions::FromBits(0xFFFF);
    // Bits beyond the 13 options are dropped, so a stored number with unknown bits cannot bring in
    // options that do not exist.
    QCOMPARE(int(all.Bits()), 0x1FFF);  // 13 bits
    // Exclude changes the set itself and gives it back, which is why the next line finds the bit
    // gone.
    QVERIFY(!all.Exclude(TCopyOption(option)).Contains(TCopyOption(option)));
    QCOMPARE(int(all.Bits()), 0x1FFF & ~bit);
}

void TestExtFileTools::optionsOfTheConstructors_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("byStream");  // the stream constructor applies it too
    QTest::addColumn<bool>("streamDefault");  // what a stream writer has when not applied
    QTest::newRow("coCompress") << int(coCompress) << true << false;
    QTest::newRow("coZipCompress") << int(coZipCompress) << true << false;
    QTest::newRow("coVerify") << int(coVerify) << false << false;
    QTest::newRow("coOverwrite") << int(coOverwrite) << true << false;
    QTest::newRow("coStorage") << int(coStorage) << false << false;
    QTest::newRow("coAltStreams") << int(coAltStreams) << false << false;
    QTest::newRow("coPermissions") << int(coPermissions) << false << false;
    // A stream writer has this one set even if the option is not given.
    QTest::newRow("coAttributes") << int(coAttributes) << false << true;
    QTest::newRow("coTimeStamp") << int(coTimeStamp) << true << false;
    QTest::newRow("coCreationTime") << int(coCreationTime) << true << false;
    QTest::newRow("coCheckTime") << int(coCheckTime) << true << false;
    QTest::newRow("coNoCache") << int(coNoCache) << true << false;
    QTest::newRow("coResetArchive") << int(coResetArchive) << false << false;
}

// Sets one option alone and then the twelve others without it. The flag must follow the first and
// ignore the second, so an option that is wired to the wrong flag fails in either case.
void TestExtFileTools::optionsOfTheConstructors()
{
    QFETCH(int, option);
    QFETCH(bool, byStream);
    QFETCH(bool, streamDefault);
    auto flag = [option](const TWinCopyThread& t) {
        switch (TCopyOption(option)) {
        case coCompress:
            return t.Compress();
        case coZipCompress:
            return t.ZipCompress();
        case coVerify:
            return t.Verify();
        case coOverwrite:
            return t.Overwrite();
        case coStorage:
            return t.CopyStorage();
        case coAltStreams:
            return t.CopyAltStreams();
        case coPermissions:
            return t.CopyPermissions();
        case coAttributes:
            return t.CopyAttr();
        case coTimeStamp:
            return t.CopyTimeStamp();
        case coCreationTime:
            return t.CopyCreationTime();
        case coCheckTime:
            return t.CheckTime();
        case coNoCache:
            return t.NoWriteCache();
        case coResetArchive:
            return t.ResetArchiveBit();
        }
        return false;
    };
    const TCopyOptions with {TCopyOption(option)};
    const TCopyOptions without = TCopyOptions::FromBits(0x1FFF).Exclude(TCopyOption(option));
    const QString dest = m_writerDir->path() + QStringLiteral("/x");
    QVERIFY(flag(TWinCopyThread(QStringLiteral("/s"), dest, nullptr, with)));
    QVERIFY(!flag(TWinCopyThread(QStringLiteral("/s"), dest, nullptr, without)));
    TFileData data;
    data.FileName = QStringLiteral("s");
    // The stream constructor gives what the table says: an option it applies follows the set, one
    // it does not apply stays at its default. For coAttributes that is true both times, for
    // coVerify false both times.
    QCOMPARE(flag(TWinCopyThread(data, dest, nullptr, with)), byStream || streamDefault);
    QCOMPARE(flag(TWinCopyThread(data, dest, nullptr, without)), !byStream && streamDefault);
}

void TestExtFileTools::statusFlag_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<int>("flag");
    QTest::newRow("zip") << "zip" << false << 0x4000;
    QTest::newRow("zip stored") << "zipstored" << false << 0x4000;
    // The container decides before the encryption: an encrypted zip keeps 0x4000 and an encrypted
    // gzip 0x2000, while 0x5000 is for encryption alone.
    QTest::newRow("zip encrypted") << "zipaes" << true << 0x4000;
    QTest::newRow("gzip") << "gz" << false << 0x2000;
    QTest::newRow("gzip encrypted") << "gze" << true << 0x2000;
    QTest::newRow("encrypted") << "enc" << true << 0x5000;
    QTest::newRow("plain") << "plain" << false << 0x1000;
}

void TestExtFileTools::statusFlag()
{
    QFETCH(QString, branch);
    QFETCH(bool, crypt);
    QFETCH(int, flag);
    TEncryption encryption(PasswordBytes(NonAsciiPassword), 1, 0x10000);
    // The thread is not started, so the paths need not exist; the flag is known as soon as the
    // object is made.
    TWinCopyThread thread(QStringLiteral("/s"), QStringLiteral("/d"), crypt ? &encryption : nullptr,
        BranchOptions(branch));
    QCOMPARE(thread.ErrorType(), flag);
}

void TestExtFileTools::writesEveryBranch_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("stream");
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc", "gze", "zipaes"})
        for (const int size : {0, WriterBlock, 3 * WriterBlock + 1})
            for (const bool verify : {false, true})
                for (const bool stream : {false, true})
                    QTest::addRow("%s %d %s %s", branch, size, verify ? "verified" : "unverified",
                        stream ? "device" : "file")
                        << QString::fromLatin1(branch) << size << verify << stream;
}

// Writes one backup per row over an older one and has it read by an outside tool, where one knows
// the format, and by the suite's own reader.
void TestExtFileTools::writesEveryBranch()
{
    QFETCH(QString, branch);
    QFETCH(int, size);
    QFETCH(bool, verify);
    QFETCH(bool, stream);
    const QByteArray data = Sample(size);
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    QDir().mkpath(folder);
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    // The older file makes each row replace a target and not just create one.
    WriteFile(dest, "an older backup");
    TEncryption crypt(PasswordBytes(NonAsciiPassword), 1, 0x10000);
    TCopyOptions options = BranchOptions(branch);
    if (verify)
        options.Include(coVerify);
    auto writer = MakeWriter(data, stream, dest, options, Encrypted(branch) ? &crypt : nullptr);
    QVERIFY(writer);
    // For a writer on a file the option has already done this; the stream constructor does not
    // take it.
    if (stream)
        writer->SetVerify(verify);
    RunAndWait(*writer);
    QCOMPARE(writer->ErrorCode(), 0);
    QCOMPARE(writer->UTotalBytes(), qint64(size));
    QVERIFY(TempFilesIn(folder).isEmpty());
    QCOMPARE(QFileInfo(dest).lastModified().toSecsSinceEpoch(), SourceTime);
    const QByteArray written = ReadFile(dest);

    // Outside tools.
    if (branch == QLatin1String("plain")) {
        QCOMPARE(written, data);
    } else if (branch == QLatin1String("gz")) {
        QVERIFY(runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), dest}).ok());
        const ToolResult out = runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), dest});
        QVERIFY(out.ok());
        QCOMPARE(out.out, data);
    } else if (branch == QLatin1String("zip") || branch == QLatin1String("zipstored")) {
        const ToolResult test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), dest});
        QVERIFY2(test.ok(), qPrintable(test.describe()));
        const ToolResult info = runTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), dest});
        QVERIFY(info.ok());
        // An empty file is stored even when compression is asked for, so zipinfo must show no
        // method for it.
        const bool deflated = branch == QLatin1String("zip") && size > 0;
        QVERIFY2(info.out.contains(deflated
                         ? "compression method:                             deflated"
                         : "compression method:                             none (stored)"),
            info.out.constData());
        QCOMPARE(runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), dest}).out, data);
    } else if (branch == QLatin1String("zipaes")) {
        // 7z wants the password joined to -p. It goes beyond ASCII, so the test also shows that
        // both sides turn it into the same bytes.
        const ToolResult test = runTool(QStringLiteral("7z"),
            {QStringLiteral("t"), QStringLiteral("-p") + NonAsciiPassword, dest});
        QVERIFY2(test.ok(), qPrintable(test.describe()));
    } else {
        // .gze and .enc: no outside tool reads them; gzip at least refuses the .gze.
        if (branch == QLatin1String("gze"))
            QVERIFY(!runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), dest}).ok());
    }
    // The suite's own readers.
    const QString restored = m_writerDir->path() + QStringLiteral("/restored.txt");
    QCOMPARE(RestoreBackup(branch, dest, restored), 0);
    QCOMPARE(ReadFile(restored), data);
}

void TestExtFileTools::deviceFaults_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");  // without the flag; 0: success
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc"}) {
        QTest::addRow("%s read error", branch)
            << QString::fromLatin1(branch) << QByteArray("ReadError=Internal/DCIM/file.txt@5000")
            << ceReadFailed;
        QTest::addRow("%s short stream", branch)
            << QString::fromLatin1(branch) << QByteArray("ShortRead=Internal/DCIM/file.txt@5000")
            << ceReadFailed;
        QTest::addRow("%s short stream at a block end", branch)
            << QString::fromLatin1(branch) << QByteArray("ShortRead=Internal/DCIM/file.txt@8192")
            << ceReadFailed;
        // Short blocks in the middle are no end: the writer reads on until the block is full.
        QTest::addRow("%s short blocks", branch)
            << QString::fromLatin1(branch) << QByteArray("ReadChunk=1000") << 0;
    }
}

// Reads from a device that fails as the row says. An error must leave the previous backup as it
// was, including its time, while short blocks must make no difference to the result.
void TestExtFileTools::deviceFaults()
{
    QFETCH(QString, branch);
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    const QByteArray data = Sample(5 * WriterBlock + 17);
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    WriteFile(dest, "the previous backup");
    // A time far from SourceTime, so that a backup replaced by mistake would show in its time as
    // well.
    SetTime(dest, 1000000000);
    TEncryption crypt(PasswordBytes(NonAsciiPassword), 2, 0x10000);
    auto writer = MakeWriter(
        data, true, dest, BranchOptions(branch), Encrypted(branch) ? &crypt : nullptr, fault);
    QVERIFY(writer);
    RunAndWait(*writer);
    QVERIFY(TempFilesIn(folder).isEmpty());
    if (status == 0) {
        QCOMPARE(writer->ErrorCode(), 0);
        const QString restored = m_writerDir->path() + QStringLiteral("/restored.txt");
        QCOMPARE(RestoreBackup(branch, dest, restored), 0);
        QCOMPARE(ReadFile(restored), data);
        return;
    }
    // The table has the number without the flag of the branch, which is added here.
    QCOMPARE(writer->ErrorCode(), status | writer->ErrorType());
    QCOMPARE(ReadFile(dest), QByteArray("the previous backup"));
    QCOMPARE(QFileInfo(dest).lastModified().toSecsSinceEpoch(), 1000000000);
}

void TestExtFileTools::verificationFindsAChangedFile_data()
{
    QTest::addColumn<QString>("branch");
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc", "gze", "zipaes"})
        QTest::newRow(branch) << QString::fromLatin1(branch);
}

void TestExtFileTools::verificationFindsAChangedFile()
{
    QFETCH(QString, branch);
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    WriteFile(dest, "the previous backup");
    TEncryption crypt(PasswordBytes(NonAsciiPassword), 1, 0x10000);
    auto writer = MakeWriter(Sample(3 * WriterBlock), true, dest, BranchOptions(branch),
        Encrypted(branch) ? &crypt : nullptr);
    // MakeWriter returns a TamperedWriter in both of its ways, so the cast is valid.
    static_cast<TamperedWriter&>(*writer).Corrupt = true;
    writer->SetVerify(true);
    RunAndWait(*writer);
    // Takes off the flag of the branch, so that one check fits the seven of them.
    const int number = writer->ErrorCode() & 0xFFF;
    // A changed header is no header any more (zip: 8); else the check fails (268).
    QVERIFY2(number == ceVerifyFailed || number == ceHeaderIllegal || number == ceHeaderUnreadable,
        qPrintable(QString::number(writer->ErrorCode(), 16)));
    QCOMPARE(ReadFile(dest), QByteArray("the previous backup"));
    QVERIFY(TempFilesIn(folder).isEmpty());
}

void TestExtFileTools::verificationCannotReopen()
{
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    QDir().mkpath(folder);
    auto writer =
        MakeWriter(Sample(100), true, dest, BranchOptions(QStringLiteral("plain")), nullptr);
    static_cast<TamperedWriter&>(*writer).OpenError = EACCES;
    writer->SetVerify(true);
    // The hook fails at each attempt, so the waiting is gone through to its end.
    writer->SetVerifyDelay(1);  // 26 attempts, 40 ms apart
    RunAndWait(*writer);
    QCOMPARE(writer->ErrorCode(), ceVerifyOpenFailed | ceActCopy);
    // 26 attempts have 25 pauses of 40 ms between them, which makes the 1000 ms in the text.
    QVERIFY2(writer->Failure().Cause.endsWith(QStringLiteral(" (1000ms)")),
        qPrintable(writer->Failure().Cause));
    QVERIFY(writer->Failure().Cause.contains(QStringLiteral("Permission denied")));
    QVERIFY(!QFile::exists(dest));
    QVERIFY(TempFilesIn(folder).isEmpty());
}

void TestExtFileTools::overwriteOfAReadOnlyTarget()
{
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    WriteFile(dest, "old");
    QCOMPARE(FileSetAttr(dest, FILE_ATTRIBUTE_READONLY), 0);
    // Makes sure that the attribute took effect on the file; otherwise the overwriting below would
    // prove nothing.
    QVERIFY(!(QFileInfo(dest).permissions() & QFileDevice::WriteOwner));
    auto writer =
        MakeWriter("new data", true, dest, BranchOptions(QStringLiteral("plain")), nullptr);
    RunAndWait(*writer);
    QCOMPARE(writer->ErrorCode(), 0);
    QCOMPARE(ReadFile(dest), QByteArray("new data"));
    QVERIFY(QFileInfo(dest).permissions() & QFileDevice::WriteOwner);
    // A device file gets the attributes of a normal file.
    QCOMPARE(FileGetAttr(dest) & int(FILE_ATTRIBUTE_READONLY), 0);
}

void TestExtFileTools::noOverwriteKeepsTheTarget()
{
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    WriteFile(dest, "old");
    // coOverwrite is left out, so the target that exists has to be refused.
    auto writer = MakeWriter("new", true, dest, {coTimeStamp}, nullptr);
    RunAndWait(*writer);
    QCOMPARE(writer->ErrorCode(), ceCreateFailed | ceActCopy);
    QCOMPARE(ReadFile(dest), QByteArray("old"));
    QVERIFY(TempFilesIn(folder).isEmpty());
}

void TestExtFileTools::cancelLeavesNothing()
{
    const QString folder = m_writerDir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt.gz");
    WriteFile(dest, "previous");
    // With a delay of 20 ms per read, 40 blocks take far longer than the 50 ms after which the
    // cancel comes, so it falls into the middle of the work.
    auto writer = MakeWriter(Sample(40 * WriterBlock), true, dest,
        BranchOptions(QStringLiteral("gz")), nullptr, "ReadDelayMs=20");
    writer->Start();
    QThread::msleep(50);
    writer->CancelThread();
    writer->wait();
    QCOMPARE(writer->ErrorCode(), ceUserBreak | ceActGzip);
    QCOMPARE(ReadFile(dest), QByteArray("previous"));
    QVERIFY(TempFilesIn(folder).isEmpty());
}

void TestExtFileTools::fullDisk_data()
{
    QTest::addColumn<QString>("branch");
    for (const char* branch : {"plain", "gz", "zipstored", "enc"})
        QTest::newRow(branch) << QString::fromLatin1(branch);
}

void TestExtFileTools::fullDisk()
{
    QFETCH(QString, branch);
    TinyTmpfs disk(64);
    // Here a mount that does not work is a failure, whereas fullDiskKeepsTarget skips.
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    const QString dest = disk.path() + QStringLiteral("/file.txt") + Suffix(branch);
    TEncryption crypt(PasswordBytes(NonAsciiPassword), 1, 0x10000);
    // Random data do not shrink: 256 KiB cannot fit.
    QByteArray data(256 * 1024, Qt::Uninitialized);
    quint32 x = 7;
    for (qsizetype i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    auto writer =
        MakeWriter(data, true, dest, BranchOptions(branch), Encrypted(branch) ? &crypt : nullptr);
    RunAndWait(*writer);
    // The number is the same for the branches; just the flag in front of it differs.
    QCOMPARE(writer->ErrorCode() & 0xFFF, ceDiskFull);
    QVERIFY(!QFile::exists(dest));
    QVERIFY(TempFilesIn(disk.path()).isEmpty());
}

void TestExtFileTools::gzipThreadAlone()
{
    const QByteArray data = Sample(2 * WriterBlock + 5);
    const QString source = m_writerDir->path() + QStringLiteral("/src/name é.txt");
    WriteFile(source, data);
    const QString dest = m_writerDir->path() + QStringLiteral("/out.gz");
    // The gzip thread used directly, without options: it takes the name for the header from the
    // source's path before it is started.
    TGZipThread thread(source, dest, nullptr, true, WriterBlock);
    QCOMPARE(thread.Filename(), QStringLiteral("name é.txt"));
    QCOMPARE(thread.CompressionLevel(), Z_DEFAULT_COMPRESSION);
    thread.SetCompressionLevel(1);
    RunAndWait(thread);
    QCOMPARE(thread.ErrorCode(), 0);
    const ToolResult list = runTool(QStringLiteral("gzip"), {QStringLiteral("-lvN"), dest});
    QVERIFY(list.ok());
    QCOMPARE(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), dest}).out, data);
    // The thread's CRC is that of the plain data, the same that zlib computes over them.
    QCOMPARE(thread.Crc(),
        quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
}

void TestExtFileTools::sourcesThatAreNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");  // of the backup entry a restore is given by name
    QTest::addColumn<int>("code");
    // A FIFO opened for reading would wait for a writer for ever: refused at once.
    QTest::newRow("a FIFO in a file's place") << "fifo" << (ceActCopy | ceOpenFailed);
    // A link to a file restores as that file: its data, its time, no link attribute.
    QTest::newRow("a link to a file") << "link" << 0;
    QTest::newRow("a file") << "file" << 0;
}

// Restores from a source that may be a FIFO or a link. The waiting has a limit of its own, because
// a thread stuck in opening the FIFO would otherwise hold up the whole run.
void TestExtFileTools::sourcesThatAreNoPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString real = dir.filePath("real.txt");
    QVERIFY(WriteFile(real, "the data"));
    {
        QFile file(real);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime::fromSecsSinceEpoch(SourceTime, Qt::UTC), QFileDevice::FileModificationTime));
    }
    QString source = real;
    if (kind == "fifo") {
        source = dir.filePath("fifo.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else if (kind == "link") {
        source = dir.filePath("link.txt");
        // The link holds a relative name, which is looked up from the folder the link is in.
        QVERIFY(QFile::link("real.txt", source));
    }
    const QString target = dir.filePath("target.txt");
    QVERIFY(WriteFile(target, "old"));
    TCopyThread thread(source, target, true, 0x10000);
    thread.SetOverwrite(true);
    thread.Start();
    const bool ended = QTest::qWaitFor([&] { return thread.Done(); }, 10000);
    if (!ended) {
        // A reader stuck in the open: a writer lets it go, so that the test can end.
        const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    thread.wait();
    // Checked after the thread has been joined, since a failing check leaves the function and
    // destroys the thread object.
    QVERIFY2(ended, "the restore waited for the source");
    QCOMPARE(int(thread.ErrorCode()), code);
    QCOMPARE(TempFilesIn(dir.path()), QStringList());
    if (code != 0) {
        QCOMPARE(ReadFile(target), QByteArray("old"));
        return;
    }
    QCOMPARE(ReadFile(target), QByteArray("the data"));
    QCOMPARE(WriteTime(target), SourceTime);
    QCOMPARE(FileGetAttr(target) & int(FILE_ATTRIBUTE_REPARSE_POINT), 0);
    QVERIFY(!QFileInfo(target).isSymLink());
}

void TestExtFileTools::readAheadGivesWhatAnOpenGives()
{
    // Read ahead on a thread of its own, every kind of entry gives what opening it then and
    // there gives, in the order asked; enough files that the reader waits and is woken many
    // times; and a read-ahead dropped halfway through ends.
    QTemporaryDir dir;
    QStringList paths;
    // More than three times what the reader keeps ahead, so it has to stop and be woken again on
    // the way.
    for (int i = 0; i < 3 * TSourceReadAhead::MaxFilesAhead + 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.gz").arg(i));
        // The sizes run from 1 to 500 bytes, under the limit of 0x1000 for files read as a whole;
        // large.gz with 100000 bytes lies above it.
        QVERIFY(WriteFile(path, Payload(1 + i * 37 % 500, quint32(i))));
        paths.append(path);
    }
    QVERIFY(WriteFile(dir.filePath("large.gz"), Payload(100000, 7)));
    QVERIFY(QFile::link("f1.gz", dir.filePath("link.gz")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.gz")).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(dir.filePath("folder.gz")));
    // Put in the middle of the list, so that good files come before and after the ones that fail.
    // The last of the names does not exist.
    for (const char* name : {"large.gz", "link.gz", "fifo.gz", "folder.gz", "missing.gz"})
        paths.insert(paths.size() / 2, dir.filePath(QString::fromLatin1(name)));
    constexpr qint64 WholeUpTo = 0x1000;
    {
        TSourceReadAhead ahead(paths, WholeUpTo);
        for (const QString& path : paths) {
            TOpenedSource expected;
            TOpenedSource got;
            // Opened on the spot for the comparison. The read-ahead must give the same error
            // number for the entries that cannot be opened, and go on with the next.
            const int want = OpenRestoreSource(path, WholeUpTo, expected);
            QCOMPARE(ahead.Next(got), want);
            if (want != 0)
                continue;
            // The same inode means the same file, which also shows that the order was kept.
            QCOMPARE(got.Status.inode, expected.Status.inode);
            QCOMPARE(got.Data.FileName, expected.Data.FileName);
            QCOMPARE(got.Data.FileSize, expected.Data.FileSize);
            QCOMPARE(got.Data.FileAttr, expected.Data.FileAttr);
            QVERIFY(got.Stream && expected.Stream);
            QCOMPARE(got.Stream->isSequential(), expected.Stream->isSequential());
            QVERIFY(got.Stream->readAll() == expected.Stream->readAll());
        }
        TOpenedSource past;
        // Asking beyond the last path gives an error and does not wait for a file that will not
        // come.
        QCOMPARE(ahead.Next(past), EINVAL);
    }
    // One entry is taken, and the object goes out of scope with the rest still to be read. Its
    // destructor has to wake and end the thread, or the test would hang here.
    TSourceReadAhead dropped(paths, WholeUpTo);
    TOpenedSource first;
    QCOMPARE(dropped.Next(first), 0);
}

void TestExtFileTools::targetFileSystems_data()
{
    QTest::addColumn<QString>("fileSystem");
    QTest::addColumn<bool>("existing");
    for (const char* fs : {"disk", "tmpfs", "fuse"}) {
        QTest::newRow(QByteArray(fs) + ", new file") << QString::fromLatin1(fs) << false;
        QTest::newRow(QByteArray(fs) + ", over a file") << QString::fromLatin1(fs) << true;
    }
}

void TestExtFileTools::targetFileSystems()
{
    // Where the temporary file can have no name and where it must (FUSE): the same result,
    // the header's time exact, nothing left beside it.
    QFETCH(QString, fileSystem);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    // Declared after dir and kept to the end of the function, so the mounts last while the target
    // is checked and go before the folder does.
    std::unique_ptr<TinyTmpfs> tmpfs;
    std::unique_ptr<FuseMirror> fuse;
    QString folder = dir.path();
    if (fileSystem == "tmpfs") {
        tmpfs = std::make_unique<TinyTmpfs>(4096);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(tmpfs->reason()));
        folder = tmpfs->path();
    } else if (fileSystem == "fuse") {
        fuse = std::make_unique<FuseMirror>();
        if (!fuse->isMounted())
            QSKIP(qPrintable(fuse->reason()));
        folder = fuse->path();
    }
    const QByteArray data = Payload(100000, 5);
    // The backup stays on the ordinary disk; just the target is on the file system under test.
    const QString backup = dir.filePath("backup.gz");
    QVERIFY(MakeBackup("gz", data, backup, SourceTime));
    const QString target = folder + "/restored.txt";
    // With an existing file the new one has to replace it, which is another step than giving a
    // name to a file where none was.
    if (existing)
        QVERIFY(WriteFile(target, "old"));
    auto thread = RestoreThread("gz", backup, target, nullptr);
    RunToEnd(*thread);
    QCOMPARE(thread->ErrorCode(), 0);
    QCOMPARE(ReadFile(target), data);
    // The odd second of SourceTime has to survive on each of the file systems.
    QCOMPARE(WriteTime(target), SourceTime);
    QCOMPARE(TempFilesIn(folder), QStringList());
}

SORVANE_TEST_MAIN(TestExtFileTools)
#include "tst_ExtFileTools.moc"
