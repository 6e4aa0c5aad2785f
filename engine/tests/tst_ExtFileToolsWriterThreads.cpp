// The writer threads of ExtFileTools: TGZipThread and TWinCopyThread over files and over the
// streams of a folder device, checked with gzip, unzip, zipinfo and 7z and with the suite's
// own restore threads.

#include "common/FileUtils.h"
#include "common/PortableDeviceUtils.h"
#include "engine/ExtFileTools.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace sorvane::test;

namespace {

// The device faults at byte 5000 and 8192 and the BlockSize=4096 line in MakeWriter assume this
// value, so they have to change together with it.
constexpr int Block = 4096;
constexpr qint64 SourceTime = 1614834367;  // 2021-03-04 05:06:07 UTC
// The umlaut makes the encoding of the password matter: the bytes PasswordBytes gives the writer
// have to agree with what 7z derives from its command line.
const QString Password = QStringLiteral("pässwort");

// Makes reproducible data that is partly compressible. Of every 97 bytes the first 60 are letters
// in runs by i / 7 (indexes 0 to 6 give 'a', 7 to 13 give 'b') and the other 37 are pseudo-random.
// The seed is fixed, so a failing row fails again with the same bytes. Length 0 gives an empty
// array.
QByteArray Sample(qsizetype length)
{
    QByteArray data(length, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < length; ++i) {
        // Steps for each byte, also where a letter is stored; the unsigned arithmetic wraps modulo
        // 2^32 by definition.
        x = x * 1664525u + 1013904223u;
        data[i] = (i % 97) < 60 ? char('a' + (i / 7) % 26) : char(x >> 24);
    }
    return data;
}

// Creates the parent folders too, so a test that writes an older backup first needs no mkpath for
// the backup folder.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Opened with ReadWrite because setFileTime works on an open file and this mode keeps the
// contents; WriteOnly alone would truncate them.
void SetTime(const QString& path, qint64 seconds)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QFileDevice::FileModificationTime);
}

// A file that cannot be opened gives a marker text instead of an empty array. Otherwise the rows
// with size 0 would take a missing file for a correctly written empty one.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files (the temporary files of a commit) left in a folder.
QStringList Leftovers(const QString& folder)
{
    // Without QDir::Hidden the dot files would be left out of the list, and QDir::Files keeps the
    // entries "." and ".." from matching the pattern. A folder that does not exist gives an empty
    // list.
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

// QVERIFY in a helper returns only from the helper, so after a failure here the calling test still
// runs on to its own checks.
void Run(TCopyThread& thread)
{
    thread.Start();
    thread.wait();
    QVERIFY(thread.Done());
}

// The options of a branch.
TCopyOptions BranchOptions(const QString& branch)
{
    // Both options apply to every branch: tests put an older backup in place that must be
    // replaced, and compare the time of the result with the source. Branches "plain" and "enc" add
    // nothing; encryption is not an option but comes from the TEncryption pointer given to the
    // writer.
    TCopyOptions o {coOverwrite, coTimeStamp};
    // The prefix matches "gz" and "gze". The zip branches are compared as whole names because
    // "zipstored" must not get coCompress.
    if (branch.startsWith(QLatin1String("gz")))
        o.Include(coCompress);
    if (branch == QLatin1String("zip") || branch == QLatin1String("zipaes"))
        o.Include(coCompress).Include(coZipCompress);
    // coZipCompress without coCompress asks for a zip container whose entry is stored, not
    // deflated.
    if (branch == QLatin1String("zipstored"))
        o.Include(coZipCompress);
    return o;
}

// Tells whether a branch needs a TEncryption. Writer and reader side both ask here, so a new
// encrypted branch has to be added to this list, or it would be written and restored without a
// key.
bool Encrypted(const QString& branch)
{
    return branch == QLatin1String("enc") || branch == QLatin1String("gze")
        || branch == QLatin1String("zipaes");
}

// Restores Backup with the suite's own reader into Dest.
CopyErrorCode Restore(const QString& branch, const QString& backup, const QString& dest)
{
    // A fresh object from the password alone, so a restore cannot profit from state left in the
    // writer's object. The second argument need not match the writer's: deviceFaults encrypts with
    // 2 and still expects this reader, with 1, to succeed.
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    TEncryption* c = Encrypted(branch) ? &crypt : nullptr;
    // Declared after crypt and so destroyed before it; the thread holds a pointer to crypt while
    // it runs.
    std::unique_ptr<TCopyThread> thread;
    if (branch.startsWith(QLatin1String("gz")))
        thread = std::make_unique<TGUnZipThread>(backup, dest, c);
    else if (branch == QLatin1String("enc"))
        thread = std::make_unique<TDecryptThread>(backup, dest, c);
    else if (branch.startsWith(QLatin1String("zip")))
        thread = std::make_unique<TUnZipThread>(backup, dest, c);
    else
        thread = std::make_unique<TCopyThread>(backup, dest);
    thread->SetOverwrite(true);
    thread->Start();
    thread->wait();
    return thread->ErrorCode();
}

// Gives the ending a branch's backup gets after "file.txt". "gze" shares the prefix "gz" and is
// told apart inside that case; "plain" falls through to an empty string, so its backup keeps the
// source's name.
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
    // Changes one byte of the file before the real re-open, so that verification reads something
    // else than was written.
    bool Corrupt = false;
    // An errno value to return in place of opening; 0 means no simulated failure. It takes
    // precedence over Corrupt.
    int OpenError = 0;

protected:
    // The hook through which the tests interfere between writing and verifying. It has an effect
    // only on writers that verify, so a test that sets either field must also switch verification
    // on.
    int OpenForVerify(const QString& Path, platform::FileDescriptor& Fd) override
    {
        if (OpenError)
            return OpenError;
        if (Corrupt) {
            // The file object lives only in this block: its destructor flushes and closes it, so
            // the flipped byte is in the file before the base class opens it again.
            QFile file(Path);
            if (file.open(QIODevice::ReadWrite)) {
                // Flip a byte of the data (past the headers, before the zip directory).
                const qint64 at = std::min<qint64>(file.size() / 2, 60);
                // The offset is 60 for files of 120 bytes or more and the middle for shorter ones.
                // getChar moves on by one, hence the second seek before the byte is written back.
                // XOR with 0x55 changes any value, so the byte is certain to differ.
                file.seek(at);
                char c = 0;
                file.getChar(&c);
                file.seek(at);
                file.putChar(char(c ^ 0x55));
            }
        }
        return TWinCopyThread::OpenForVerify(Path, Fd);
    }
};

}  // namespace

// Qt Test calls each slot once for every row of its _data partner and runs init before each of
// these calls, so rows share no files. Most tests build a writer with MakeWriter, run it to the
// end, and then check three things: the error code, the target file, and that no temporary file
// stayed behind.
class TestExtFileToolsWriterThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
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

private:
    // Writes data through a writer from a file (stream false) or a folder device's stream.
    std::unique_ptr<TWinCopyThread> MakeWriter(const QString& branch, const QByteArray& data,
        bool stream, const QString& dest, TCopyOptions options, TEncryption* crypt,
        const QByteArray& faults = {});

    // Root of all files of the current row: the source, the device folder, the backup and the
    // restored file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept as a member because a stream writer reads from the device after MakeWriter has
    // returned. It is declared after m_dir and so destroyed first, before the folder under the
    // device is removed.
    std::unique_ptr<TPortableDeviceManager> m_manager;
};

// A failure here stops the whole run, with the name of the tool that was not found, instead of
// letting single rows fail later for a less obvious reason.
void TestExtFileToolsWriterThreads::initTestCase()
{
    for (const char* tool : {"gzip", "unzip", "zipinfo", "7z"})
        QVERIFY2(hasTool(QString::fromLatin1(tool)), tool);
}

void TestExtFileToolsWriterThreads::init()
{
    // The manager of the previous row goes first, as its device lies in the folder that the next
    // line replaces.
    m_manager.reset();
    m_dir = std::make_unique<QTemporaryDir>();
}

// The result is a TamperedWriter in both cases, which is what makes the static_cast in the
// verification tests valid; with its fields untouched it behaves as the plain writer. Returns null
// if the device does not deliver the file, so callers check the pointer. The caller keeps
// ownership of crypt and must let it outlive the writer. Faults apply to streams only and are
// ignored for a file.
std::unique_ptr<TWinCopyThread> TestExtFileToolsWriterThreads::MakeWriter(const QString& branch,
    const QByteArray& data, bool stream, const QString& dest, TCopyOptions options,
    TEncryption* crypt, const QByteArray& faults)
{
    // The branch is already expressed by the options, the crypt pointer and the suffix of dest.
    Q_UNUSED(branch);
    if (!stream) {
        const QString source = m_dir->path() + QStringLiteral("/src/file.txt");
        WriteFile(source, data);
        SetTime(source, SourceTime);
        return std::make_unique<TamperedWriter>(source, dest, crypt, options, true, Block);
    }
    // The faults are pasted as lines below the [Faults] heading, so each has the form Key=Value;
    // an empty text leaves the section empty and the device faultless.
    FolderDevice device(m_dir->path() + QStringLiteral("/device"),
        "[Device]\nFriendlyName=Phone\nBlockSize=4096\n[Faults]\n" + faults + "\n");
    device.addFile(QStringLiteral("Internal/DCIM/file.txt"), data, SourceTime);
    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    // The backend gets this one root only, which is why index 0 below is the phone just built.
    backends.push_back(platform::createFolderDeviceBackend({device.root()}));
    m_manager = std::make_unique<TPortableDeviceManager>(std::move(backends));
    TPortableDeviceContent* content = m_manager->GetDevice(0)->Content();
    content->Refresh();
    TFileData fileData;
    // The file was added with forward slashes, but the content looks up its objects by paths with
    // backslashes.
    const TPortableDeviceObject* object =
        content->GetObjectByPath(QStringLiteral("Internal\\DCIM\\file.txt"));
    if (!object || object->GetFileData(fileData, true) != 0)
        return nullptr;
    return std::make_unique<TamperedWriter>(fileData, dest, crypt, options);
}

void TestExtFileToolsWriterThreads::optionBits_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("bit");
    // Serves only as row labels, indexed by the option's value, so the order has to follow the
    // enumeration and there must be an entry for each value up to coResetArchive.
    const char* names[] = {"coCompress", "coZipCompress", "coVerify", "coOverwrite", "coStorage",
        "coAltStreams", "coPermissions", "coAttributes", "coTimeStamp", "coCreationTime",
        "coCheckTime", "coNoCache", "coResetArchive"};
    for (int i = 0; i <= int(coResetArchive); ++i)
        QTest::newRow(names[i]) << i << (1 << i);
}

// Checks that each option owns exactly the bit of its position and that conversion from and to
// bits is lossless for known options.
void TestExtFileToolsWriterThreads::optionBits()
{
    QFETCH(int, option);
    QFETCH(int, bit);
    const TCopyOptions one {TCopyOption(option)};
    QCOMPARE(int(one.Bits()), bit);
    QVERIFY(one.Contains(TCopyOption(option)));
    QCOMPARE(TCopyOptions::FromBits(quint16(bit)), one);
    // Bits above the known options are dropped on the way in: 0xFFFF comes back as 0x1FFF.
    TCopyOptions all = TCopyOptions::FromBits(0xFFFF);
    QCOMPARE(int(all.Bits()), 0x1FFF);  // 13 bits
    // Exclude changes the set itself and returns it, so the next check sees the reduced set: for
    // bit 4 that is 0x1FFB.
    QVERIFY(!all.Exclude(TCopyOption(option)).Contains(TCopyOption(option)));
    QCOMPARE(int(all.Bits()), 0x1FFF & ~bit);
}

// The rows with byStream false are options the stream constructor ignores. That is why tests that
// verify a stream writer call SetVerify afterwards instead of relying on coVerify.
void TestExtFileToolsWriterThreads::optionsOfTheConstructors_data()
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
    QTest::newRow("coAttributes") << int(coAttributes) << false << true;
    QTest::newRow("coTimeStamp") << int(coTimeStamp) << true << false;
    QTest::newRow("coCreationTime") << int(coCreationTime) << true << false;
    QTest::newRow("coCheckTime") << int(coCheckTime) << true << false;
    QTest::newRow("coNoCache") << int(coNoCache) << true << false;
    QTest::newRow("coResetArchive") << int(coResetArchive) << false << false;
}

// Tests each option twice, once as the only one set and once as the only one missing. A getter
// tied to the wrong option then fails at least one of the two checks. No thread is started, so the
// paths need not exist.
void TestExtFileToolsWriterThreads::optionsOfTheConstructors()
{
    QFETCH(int, option);
    QFETCH(bool, byStream);
    QFETCH(bool, streamDefault);
    // Maps the option of the row to its getter. An option without a case would yield false and
    // fail the check that expects it set.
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
    const QString dest = m_dir->path() + QStringLiteral("/x");
    QVERIFY(flag(TWinCopyThread(QStringLiteral("/s"), dest, nullptr, with)));
    QVERIFY(!flag(TWinCopyThread(QStringLiteral("/s"), dest, nullptr, without)));
    TFileData data;
    data.FileName = QStringLiteral("s");
    // An applied option is simply on here; one that is not applied shows the default. coOverwrite
    // gives true || false, coVerify false || false, and coAttributes false || true.
    QCOMPARE(flag(TWinCopyThread(data, dest, nullptr, with)), byStream || streamDefault);
    // Only an ignored option with a default of true stays on when it is left out, which holds for
    // coAttributes alone.
    QCOMPARE(flag(TWinCopyThread(data, dest, nullptr, without)), !byStream && streamDefault);
}

// The container decides before the encryption: an encrypted zip or gzip keeps the flag of its
// format, and 0x5000 is left for encryption without a container.
void TestExtFileToolsWriterThreads::statusFlag_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<int>("flag");
    QTest::newRow("zip") << "zip" << false << 0x4000;
    QTest::newRow("zip stored") << "zipstored" << false << 0x4000;
    QTest::newRow("zip encrypted") << "zipaes" << true << 0x4000;
    QTest::newRow("gzip") << "gz" << false << 0x2000;
    QTest::newRow("gzip encrypted") << "gze" << true << 0x2000;
    QTest::newRow("encrypted") << "enc" << true << 0x5000;
    QTest::newRow("plain") << "plain" << false << 0x1000;
}

// ErrorType is known from the constructor's arguments, before the thread runs. The flags lie above
// the low 12 bits, so other tests can mask an error code with 0xFFF to get the bare number.
void TestExtFileToolsWriterThreads::statusFlag()
{
    QFETCH(QString, branch);
    QFETCH(bool, crypt);
    QFETCH(int, flag);
    TEncryption encryption(PasswordBytes(Password), 1, 0x10000);
    TWinCopyThread thread(QStringLiteral("/s"), QStringLiteral("/d"), crypt ? &encryption : nullptr,
        BranchOptions(branch));
    QCOMPARE(thread.ErrorType(), flag);
}

// Crosses 7 branches, 3 sizes, verification and source kind into 84 rows. The sizes are the edges
// of the block loop: nothing, exactly one block, and three blocks plus a single byte (12289).
void TestExtFileToolsWriterThreads::writesEveryBranch_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("stream");
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc", "gze", "zipaes"})
        for (const int size : {0, Block, 3 * Block + 1})
            for (const bool verify : {false, true})
                for (const bool stream : {false, true})
                    QTest::addRow("%s %d %s %s", branch, size, verify ? "verified" : "unverified",
                        stream ? "device" : "file")
                        << QString::fromLatin1(branch) << size << verify << stream;
}

// The full round trip: writes over an older backup, lets an outside tool judge the format where
// one can read it, and finally restores with the suite's own reader.
void TestExtFileToolsWriterThreads::writesEveryBranch()
{
    QFETCH(QString, branch);
    QFETCH(int, size);
    QFETCH(bool, verify);
    QFETCH(bool, stream);
    const QByteArray data = Sample(size);
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    QDir().mkpath(folder);
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    // An existing target makes every row go through the replacement of a file, not just its
    // creation.
    WriteFile(dest, "an older backup");
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    TCopyOptions options = BranchOptions(branch);
    if (verify)
        options.Include(coVerify);
    auto writer = MakeWriter(branch, data, stream, dest, options, Encrypted(branch) ? &crypt : nullptr);
    QVERIFY(writer);
    // The stream constructor does not take coVerify from the options, so it is set by hand;
    // without this the verified device rows would not verify at all.
    if (stream)
        writer->SetVerify(verify);
    Run(*writer);
    QCOMPARE(writer->ErrorCode(), 0);
    // Counts the bytes of the source, not of the output: a gzip of 12289 bytes still reports
    // 12289.
    QCOMPARE(writer->UTotalBytes(), qint64(size));
    QVERIFY(Leftovers(folder).isEmpty());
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
        // An empty file is stored even when compression is asked for, so the zip row with size 0
        // expects "none (stored)".
        const bool deflated = branch == QLatin1String("zip") && size > 0;
        // Compares with the literal layout of zipinfo -v, so the run of spaces is part of the
        // expected text and must not be tidied.
        QVERIFY2(info.out.contains(deflated ? "compression method:                             deflated"
                                            : "compression method:                             none (stored)"),
            info.out.constData());
        QCOMPARE(runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), dest}).out, data);
    } else if (branch == QLatin1String("zipaes")) {
        // The t command only tests the archive with the password; whether the contents are right
        // is left to the restore below.
        const ToolResult test = runTool(QStringLiteral("7z"),
            {QStringLiteral("t"), QStringLiteral("-p") + Password, dest});
        QVERIFY2(test.ok(), qPrintable(test.describe()));
    } else {
        // .gze and .enc: no outside tool reads them; gzip at least refuses the .gze.
        if (branch == QLatin1String("gze"))
            QVERIFY(!runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), dest}).ok());
    }
    // The suite's own readers.
    const QString restored = m_dir->path() + QStringLiteral("/restored.txt");
    // Runs for every branch and is the only check of the contents for "enc", "gze" and "zipaes".
    QCOMPARE(Restore(branch, dest, restored), 0);
    QCOMPARE(ReadFile(restored), data);
}

// The source has 20497 bytes. Offset 5000 lies inside the second block (4096 to 8191), while 8192
// is exactly the end of it, where a premature end looks most like a regular one. Both must count
// as read errors, since fewer bytes arrive than the file is said to have.
void TestExtFileToolsWriterThreads::deviceFaults_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("status");  // without the flag; 0: success
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc"}) {
        QTest::addRow("%s read error", branch) << QString::fromLatin1(branch)
                                               << QByteArray("ReadError=Internal/DCIM/file.txt@5000")
                                               << ceReadFailed;
        QTest::addRow("%s short stream", branch) << QString::fromLatin1(branch)
                                                 << QByteArray("ShortRead=Internal/DCIM/file.txt@5000")
                                                 << ceReadFailed;
        QTest::addRow("%s short stream at a block end", branch)
            << QString::fromLatin1(branch) << QByteArray("ShortRead=Internal/DCIM/file.txt@8192")
            << ceReadFailed;
        // Short blocks in the middle are no end: the writer reads on until the block is full.
        QTest::addRow("%s short blocks", branch) << QString::fromLatin1(branch)
                                                 << QByteArray("ReadChunk=1000") << 0;
    }
}

// A failed read must leave the previous backup as it was, contents and time; pieces of 1000 bytes,
// in contrast, must give a complete backup.
void TestExtFileToolsWriterThreads::deviceFaults()
{
    QFETCH(QString, branch);
    QFETCH(QByteArray, fault);
    QFETCH(int, status);
    const QByteArray data = Sample(5 * Block + 17);
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    WriteFile(dest, "the previous backup");
    // A time unlike SourceTime, so that a target touched or stamped by the failed writer would
    // show in the last check.
    SetTime(dest, 1000000000);
    TEncryption crypt(PasswordBytes(Password), 2, 0x10000);
    auto writer = MakeWriter(branch, data, true, dest, BranchOptions(branch),
        Encrypted(branch) ? &crypt : nullptr, fault);
    QVERIFY(writer);
    Run(*writer);
    QVERIFY(Leftovers(folder).isEmpty());
    if (status == 0) {
        QCOMPARE(writer->ErrorCode(), 0);
        const QString restored = m_dir->path() + QStringLiteral("/restored.txt");
        QCOMPARE(Restore(branch, dest, restored), 0);
        QCOMPARE(ReadFile(restored), data);
        return;
    }
    // The expected code is put together from the bare status of the row and the flag of the
    // writer's branch, for example ceReadFailed with 0x2000 for gzip.
    QCOMPARE(writer->ErrorCode(), status | writer->ErrorType());
    QCOMPARE(ReadFile(dest), QByteArray("the previous backup"));
    QCOMPARE(QFileInfo(dest).lastModified().toSecsSinceEpoch(), 1000000000);
}

void TestExtFileToolsWriterThreads::verificationFindsAChangedFile_data()
{
    QTest::addColumn<QString>("branch");
    for (const char* branch : {"plain", "gz", "zip", "zipstored", "enc", "gze", "zipaes"})
        QTest::newRow(branch) << QString::fromLatin1(branch);
}

// The older backup surviving shows that verification takes place before the target is replaced:
// the changed file is discarded and never gets the final name.
void TestExtFileToolsWriterThreads::verificationFindsAChangedFile()
{
    QFETCH(QString, branch);
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt") + Suffix(branch);
    WriteFile(dest, "the previous backup");
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    auto writer = MakeWriter(branch, Sample(3 * Block), true, dest, BranchOptions(branch),
        Encrypted(branch) ? &crypt : nullptr);
    static_cast<TamperedWriter&>(*writer).Corrupt = true;
    writer->SetVerify(true);
    Run(*writer);
    // Removes the branch flag, so one set of expected numbers serves all branches.
    const int number = writer->ErrorCode() & 0xFFF;
    // A changed header is no header any more (zip: 8); else the check fails (268).
    QVERIFY2(number == ceVerifyFailed || number == ceHeaderIllegal || number == ceHeaderUnreadable,
        qPrintable(QString::number(writer->ErrorCode(), 16)));
    QCOMPARE(ReadFile(dest), QByteArray("the previous backup"));
    QVERIFY(Leftovers(folder).isEmpty());
}

// Lets every attempt to re-open fail with EACCES and checks that the writer gives up after its
// delay, reports the system's error, and creates no target.
void TestExtFileToolsWriterThreads::verificationCannotReopen()
{
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    QDir().mkpath(folder);
    auto writer = MakeWriter(QStringLiteral("plain"), Sample(100), true, dest,
        BranchOptions(QStringLiteral("plain")), nullptr);
    static_cast<TamperedWriter&>(*writer).OpenError = EACCES;
    writer->SetVerify(true);
    writer->SetVerifyDelay(1);  // 26 attempts, 40 ms apart
    Run(*writer);
    QCOMPARE(writer->ErrorCode(), ceVerifyOpenFailed | ceActCopy);
    // The 26 attempts have 25 pauses between them, and 25 * 40 ms make the 1000ms at the end of
    // the message.
    QVERIFY2(writer->SysErrorMsg().endsWith(QStringLiteral(" (1000ms)")), qPrintable(writer->SysErrorMsg()));
    QVERIFY(writer->SysErrorMsg().contains(QStringLiteral("Permission denied")));
    QVERIFY(!QFile::exists(dest));
    QVERIFY(Leftovers(folder).isEmpty());
}

void TestExtFileToolsWriterThreads::overwriteOfAReadOnlyTarget()
{
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    WriteFile(dest, "old");
    QCOMPARE(FileSetAttr(dest, FILE_ATTRIBUTE_READONLY), 0);
    // Makes sure the attribute really took away the write permission; otherwise the overwrite
    // below would prove nothing.
    QVERIFY(!(QFileInfo(dest).permissions() & QFileDevice::WriteOwner));
    auto writer = MakeWriter(QStringLiteral("plain"), "new data", true, dest,
        BranchOptions(QStringLiteral("plain")), nullptr);
    Run(*writer);
    QCOMPARE(writer->ErrorCode(), 0);
    QCOMPARE(ReadFile(dest), QByteArray("new data"));
    QVERIFY(QFileInfo(dest).permissions() & QFileDevice::WriteOwner);
    // A device file gets the attributes of a normal file.
    QCOMPARE(FileGetAttr(dest) & int(FILE_ATTRIBUTE_READONLY), 0);
}

void TestExtFileToolsWriterThreads::noOverwriteKeepsTheTarget()
{
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt");
    WriteFile(dest, "old");
    // Built without BranchOptions, because that would include coOverwrite.
    auto writer = MakeWriter(QStringLiteral("plain"), "new", true, dest, {coTimeStamp}, nullptr);
    Run(*writer);
    QCOMPARE(writer->ErrorCode(), ceCreateFailed | ceActCopy);
    QCOMPARE(ReadFile(dest), QByteArray("old"));
    QVERIFY(Leftovers(folder).isEmpty());
}

// Does not use Run, which would wait for the regular end. The delay on reads keeps the 40 blocks
// from being finished when the cancel comes after 50 ms; with less data or a shorter delay the
// writer could complete first and the test would fail.
void TestExtFileToolsWriterThreads::cancelLeavesNothing()
{
    const QString folder = m_dir->path() + QStringLiteral("/backup");
    const QString dest = folder + QStringLiteral("/file.txt.gz");
    WriteFile(dest, "previous");
    auto writer = MakeWriter(QStringLiteral("gz"), Sample(40 * Block), true, dest,
        BranchOptions(QStringLiteral("gz")), nullptr, "ReadDelayMs=20");
    writer->Start();
    QThread::msleep(50);
    writer->CancelThread();
    writer->wait();
    QCOMPARE(writer->ErrorCode(), ceUserBreak | ceActGzip);
    QCOMPARE(ReadFile(dest), QByteArray("previous"));
    QVERIFY(Leftovers(folder).isEmpty());
}

void TestExtFileToolsWriterThreads::fullDisk_data()
{
    QTest::addColumn<QString>("branch");
    for (const char* branch : {"plain", "gz", "zipstored", "enc"})
        QTest::newRow(branch) << QString::fromLatin1(branch);
}

// Only the target lies on the small disk; the device folder stays in m_dir, so the error can come
// from nothing but writing the backup.
void TestExtFileToolsWriterThreads::fullDisk()
{
    QFETCH(QString, branch);
    TinyTmpfs disk(64);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    const QString dest = disk.path() + QStringLiteral("/file.txt") + Suffix(branch);
    TEncryption crypt(PasswordBytes(Password), 1, 0x10000);
    // Random data do not shrink: 256 KiB cannot fit.
    QByteArray data(256 * 1024, Qt::Uninitialized);
    // Takes the top byte of every step, without the letter runs of Sample, because "gz" could
    // otherwise shrink the data.
    quint32 x = 7;
    for (qsizetype i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    auto writer = MakeWriter(branch, data, true, dest, BranchOptions(branch),
        Encrypted(branch) ? &crypt : nullptr);
    Run(*writer);
    QCOMPARE(writer->ErrorCode() & 0xFFF, ceDiskFull);
    QVERIFY(!QFile::exists(dest));
    QVERIFY(Leftovers(disk.path()).isEmpty());
}

// Uses TGZipThread directly, without the TWinCopyThread around it. The blank and the accent in the
// source's name check that Filename returns it unchanged and without its folder.
void TestExtFileToolsWriterThreads::gzipThreadAlone()
{
    const QByteArray data = Sample(2 * Block + 5);
    const QString source = m_dir->path() + QStringLiteral("/src/name é.txt");
    WriteFile(source, data);
    const QString dest = m_dir->path() + QStringLiteral("/out.gz");
    TGZipThread thread(source, dest, nullptr, true, Block);
    QCOMPARE(thread.Filename(), QStringLiteral("name é.txt"));
    QCOMPARE(thread.CompressionLevel(), Z_DEFAULT_COMPRESSION);
    thread.SetCompressionLevel(1);
    Run(thread);
    QCOMPARE(thread.ErrorCode(), 0);
    // Only the exit status counts here; the listed name is not compared.
    const ToolResult list = runTool(QStringLiteral("gzip"), {QStringLiteral("-lvN"), dest});
    QVERIFY(list.ok());
    QCOMPARE(runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), dest}).out, data);
    // The thread's checksum is the CRC-32 of the uncompressed data, computed here independently
    // with zlib in one call over all 8197 bytes.
    QCOMPARE(thread.Crc(), quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
}

// The .moc include after it is needed because the Q_OBJECT class is declared in a .cpp file and
// not in a header.
SORVANE_TEST_MAIN(TestExtFileToolsWriterThreads)
#include "tst_ExtFileToolsWriterThreads.moc"
