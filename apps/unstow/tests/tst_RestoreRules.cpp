/*
 * Runs the restore program's rule functions without its window and compares their answers with
 * tables of expected ones, from overwrite checks and restored names to settings, file associations
 * and the choice between backup versions. Most tests are pairs: Qt Test runs the test slot once
 * for each row its _data slot added, and QFETCH reads the row's columns by name, so both slots
 * must agree on names and types. Files live in one temporary directory shared by the whole run,
 * which is why tests use names of their own or clear a path before reusing it. Backups come from
 * the suite's own writers through WriteBackup or from outside tools such as gzip, zip and Python,
 * so that detection is not checked against the suite's output alone.
 */
#include "apps/unstow/RestoreRules.h"
#include "common/AesLib.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/SvUtils.h"
#include "common/TextFilter.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/SingleEntryZipFile.h"
#include "engine/SuiteGzipFile.h"
#include "engine/XlFileUtils.h"
#include "platform/Iconv.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

// Unstow's rules without its window: what is restored where and how, its command line, its
// settings and its file associations.

using namespace sorvane::test;

namespace {

// 11 bytes times 50, so 550 bytes. The same array supplies both the data and the size put into
// TSourceInfo, which keeps the two in step when the text is changed.
const QByteArray Sample = QByteArray("restore me\n").repeated(50);
// A fixed stamp for the backups WriteBackup makes, so that no row depends on the clock of the
// machine.
constexpr qint64 SampleTime = 1700000000;

// Travels through the data table as a plain int; kindOfSuiteFiles casts it back before calling
// WriteBackup.
enum TWriter { wGzip, wZip, wEnc };

// A backup made by the suite's own writer; Password empty: not encrypted.
bool WriteBackup(
    TWriter Writer, const QString& Path, const QString& StoredName, const QByteArray& Password)
{
    // QBuffer ignores setData once it is open, so the sample has to be set first; the other way
    // round the writer would read an empty source.
    QBuffer source;
    source.setData(Sample);
    source.open(QIODevice::ReadOnly);
    QFile dest(Path);
    // Truncate matters when a path is used again: ReadWrite alone would leave the tail of a longer
    // old file behind the new data.
    if (!dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // The declared size has to be that of the buffer's data, as it is handed to the writers apart
    // from the data itself.
    const TSourceInfo info {StoredName, Sample.size(), SampleTime, 0x20};
    std::unique_ptr<TEncryption> crypt;
    // With an empty password crypt stays null, and the gzip and zip writers are handed that null
    // pointer as their sign for no encryption.
    if (!Password.isEmpty())
        crypt = std::make_unique<TEncryption>(Password, 1, 0x10000);
    switch (Writer) {
    case wGzip:
        return WriteSuiteGzipFile(source, dest, info, crypt.get()) == 0;
    case wZip:
        return WriteSingleEntryZipFile(source, dest, info, crypt.get()) == 0;
    // This writer takes the encryption by reference, so the pointer is tested before it is
    // dereferenced. An encrypted copy without a password is therefore reported as a failure and
    // nothing is written to the file just created.
    case wEnc:
        return crypt && WriteEncryptedCopyFile(source, dest, info, *crypt) == 0;
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return false;
}

// True only if the file opened and the write took the full length; a short write counts as
// failure. The QFile closes on return, so callers can list or inspect the path straight away.
bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

}  // namespace

// Qt Test finds the tests through the private slots and runs them in the order of declaration;
// slots ending in _data only fill the table for the slot of the same name. QCOMPARE, QVERIFY and
// QFAIL return from the slot when they fail, so the statements after them can rely on what was
// checked, but cleanup at a slot's end is skipped.
class TestRestoreRules : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes its contents when destroyed, so files that
    // tests leave behind need no removal of their own.
    QTemporaryDir m_dir;

    // Only joins the name to the directory and creates nothing. For a name with a folder in it,
    // such as "gz/original.txt", the test has to make the folder first.
    QString path(const QString& Name) const { return m_dir.filePath(Name); }

private Q_SLOTS:
    // Qt Test calls this slot before all others because of its name, and runs none of them if it
    // fails. A temporary directory that could not be made thus ends the run here instead of in
    // many confusing failures.
    void initTestCase()
    {
        // The array has no terminating null pointer, so the count 1 passed below has to grow with
        // it.
        const char* argv[] = {"unstow"};
        SetProgramIdentity(QStringLiteral("Unstow"), 1, argv);
        QVERIFY(m_dir.isValid());
    }

    // The rows probe both sides of each limit with a tolerance of 2 seconds. In omOnlyOlder mode
    // the backup must be more than 2 seconds newer: 2 is refused, 3 is allowed. With dstIgnore a
    // lead of about one hour is also taken as equal time, within the same tolerance: 3598 to 3602
    // is refused, 3597 and 3603 are allowed.
    void overwriteRule_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dstIgnore");
        QTest::addColumn<bool>("exists");
        // qint64 is long long in Qt, hence the LL suffix in the rows: Qt Test demands that a value
        // has exactly the type of its column.
        QTest::addColumn<qint64>("newer");  // backup time minus destination time
        QTest::addColumn<bool>("allowed");
        QTest::newRow("older: 2 s newer") << int(omOnlyOlder) << false << true << 2LL << false;
        QTest::newRow("older: 3 s newer") << int(omOnlyOlder) << false << true << 3LL << true;
        QTest::newRow("older: equal") << int(omOnlyOlder) << false << true << 0LL << false;
        QTest::newRow("older: 3 s older") << int(omOnlyOlder) << false << true << -3LL << false;
        QTest::newRow("older: 3600 newer, no dst")
            << int(omOnlyOlder) << false << true << 3600LL << true;
        QTest::newRow("older: 3600 newer, dst")
            << int(omOnlyOlder) << true << true << 3600LL << false;
        // 3600 - 3598 = 2 is still within the tolerance, so the hour counts as a clock change. The
        // next row is one second further away and the lead counts as real again.
        QTest::newRow("older: 3598 newer, dst")
            << int(omOnlyOlder) << true << true << 3598LL << false;
        QTest::newRow("older: 3597 newer, dst")
            << int(omOnlyOlder) << true << true << 3597LL << true;
        QTest::newRow("older: 3602 newer, dst")
            << int(omOnlyOlder) << true << true << 3602LL << false;
        QTest::newRow("older: 3603 newer, dst")
            << int(omOnlyOlder) << true << true << 3603LL << true;
        // An hour older is refused with and without dstIgnore, as the next row shows; the option
        // only takes permission away and does not make an older backup acceptable.
        QTest::newRow("older: 3600 older, dst")
            << int(omOnlyOlder) << true << true << -3600LL << false;
        QTest::newRow("older: 3600 older") << int(omOnlyOlder) << false << true << -3600LL << false;
        // The option concerns leads near one hour only, so the ordinary limit of 3 seconds still
        // holds.
        QTest::newRow("older: 3 s newer, dst") << int(omOnlyOlder) << true << true << 3LL << true;
        // The difference is 2 to the power of 32, which would become 0 if cut to 32 bits. The
        // backup time itself is 1600000000 - 4294967296 = -2694967296, so negative times have to
        // be handled too.
        QTest::newRow("older: far apart")
            << int(omOnlyOlder) << false << true << -(1LL << 32) << false;
        // With no target there is nothing to protect, so the restore is allowed although the time
        // given for the backup is older.
        QTest::newRow("older: missing") << int(omOnlyOlder) << false << false << -100LL << true;
        QTest::newRow("never: exists") << int(omNever) << false << true << 100000LL << false;
        QTest::newRow("never: missing") << int(omNever) << false << false << 0LL << true;
        QTest::newRow("always: exists, older") << int(omAlways) << false << true << -5000LL << true;
    }
    // Pure arithmetic on the values of the row, no file involved. With newer = 3 the call compares
    // the destination time 1600000000 with the backup time 1600000003.
    void overwriteRule()
    {
        QFETCH(int, mode);
        QFETCH(bool, dstIgnore);
        QFETCH(bool, exists);
        QFETCH(qint64, newer);
        QFETCH(bool, allowed);
        // The second member is the tolerance in seconds, on which the limits 2, 3, 3597 and 3603
        // in the table rest; changing it means changing those rows.
        const TOverwriteRule rule {TOverwriteMode(mode), 2, dstIgnore};
        const qint64 dest = 1600000000;
        QCOMPARE(OverwriteAllowed(rule, exists, dest, dest + newer), allowed);
    }

    // The rule is decided before the attribute is touched. A refused restore must leave the
    // read-only attribute alone even if clearing was asked for, and an allowed one clears it only
    // when asked to.
    void checkOverwriteOnFile_data()
    {
        QTest::addColumn<qint64>("newer");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("readOnlyAfter");
        QTest::newRow("refused keeps read-only") << 2LL << true << false << true;
        QTest::newRow("allowed clears read-only") << 3LL << true << true << false;
        // The answer is true although the file stays read-only: CheckOverwrite speaks for the
        // overwrite rule alone. OverwriteCheck, tested further down, has a code of its own for a
        // protected target.
        QTest::newRow("allowed, box unchecked") << 3LL << false << true << true;
    }
    // Works on a real file, as CheckOverwrite is given only the path and must find the target's
    // time and attribute on disk.
    void checkOverwriteOnFile()
    {
        QFETCH(qint64, newer);
        QFETCH(bool, clear);
        QFETCH(bool, allowed);
        QFETCH(bool, readOnlyAfter);
        const QString dest = path("existing.txt");
        // The row before may have left the file read-only, and opening that for writing could
        // fail. Removing it gives each row a fresh file with ordinary permissions.
        QFile::remove(dest);
        QFile file(dest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const qint64 destTime = 1600000000;
        // Access and modification time both get the fixed value; the limits of 2 and 3 seconds
        // could not be tested against the moment of creation.
        const utimbuf times {destTime, destTime};
        QCOMPARE(::utime(QFile::encodeName(dest).constData(), &times), 0);
        // Set last, because the file has to be writable while it is opened above. Changing
        // permissions does not alter the modification time set just before.
        QCOMPARE(XlChangeFileAttr(dest, FILE_ATTRIBUTE_READONLY, false), 0);
        const TOverwriteRule rule {omOnlyOlder, 2, false};
        QCOMPARE(CheckOverwrite(rule, clear, dest, destTime + newer), allowed);
        QCOMPARE(bool(XlFileGetAttr(dest) & FILE_ATTRIBUTE_READONLY), readOnlyAfter);
        // A missing target is allowed even with the backup time 0, which is far older than any
        // tolerance would accept.
        QVERIFY(CheckOverwrite(rule, false, path("missing.txt"), 0));
        // omNever refuses an existing file however much newer the backup is, here by 100000
        // seconds.
        QVERIFY(!CheckOverwrite({omNever, 2, false}, false, dest, destTime + 100000));
        // Two of the three rows end with a read-only file, so the owner gets write permission
        // back.
        QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner);
    }

    // What the overwrite check found of the target goes on to the worker, which then does not
    // look again; a target whose read-only attribute the check cleared is looked at anew.
    void targetSeenHandedOn_data()
    {
        // The expected code is 0 for go ahead, or the reason why the target is not overwritten.
        // The column seen tells whether a finding is handed on, and exists what that finding says.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("protect");  // "Overwrite write-protected files"
        QTest::addColumn<QString>("target");  // none, file, readonly, folder
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("seen");
        QTest::addColumn<bool>("exists");
        // That nothing is there is a finding as well: the optional is filled, with exists false,
        // which is different from an empty optional.
        QTest::newRow("always, box on, none")
            << int(omAlways) << true << "none" << 0 << true << false;
        QTest::newRow("always, box off, none")
            << int(omAlways) << false << "none" << 0 << true << false;
        QTest::newRow("always, box on, file")
            << int(omAlways) << true << "file" << 0 << true << true;
        // Clearing the attribute changes the target, so a status taken before would be out of date
        // and is not handed on. The last column is not read in this row, because there is no
        // finding to compare it with.
        QTest::newRow("read-only cleared: looked at anew")
            << int(omAlways) << true << "readonly" << 0 << false << false;
        // With the box off the read-only file is left as it is; its status still holds, so it is
        // handed on together with the refusal.
        QTest::newRow("read-only kept")
            << int(omAlways) << false << "readonly" << int(RestoreWriteProtected) << true << true;
        // A refusal by the rule does not suppress the finding either.
        QTest::newRow("never, file")
            << int(omNever) << true << "file" << int(RestoreLeftAlone) << true << true;
        QTest::newRow("older, none") << int(omOnlyOlder) << true << "none" << 0 << true << false;
        // A folder does not count as a refusal here. The finding carries its directory status, so
        // whoever receives it can tell a folder from a file.
        QTest::newRow("folder in its place")
            << int(omAlways) << true << "folder" << 0 << true << true;
    }
    void targetSeenHandedOn()
    {
        QFETCH(int, mode);
        QFETCH(bool, protect);
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(bool, seen);
        QFETCH(bool, exists);
        const QString dest = path(QStringLiteral("seen-target"));
        // The same path is a folder in one row and a file in others, so both ways of removal are
        // tried; the one that does not fit finds nothing to do.
        QDir(dest).removeRecursively();
        QFile::remove(dest);
        if (target == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dest));
        } else if (target != QLatin1String("none")) {
            QVERIFY(WriteFile(dest, "old"));
            if (target == QLatin1String("readonly"))
                QCOMPARE(XlChangeFileAttr(dest, FILE_ATTRIBUTE_READONLY, false), 0);
        }
        // Starts empty, so a value after the call can only have come from OverwriteCheck.
        std::optional<platform::AtomicFile::Seen> found;
        // The backup time 2000000000 could matter to omOnlyOlder only, and the one row with that
        // mode has no target to compare it with.
        QCOMPARE(
            OverwriteCheck({TOverwriteMode(mode), 2, false}, protect, dest, 2000000000, &found),
            code);
        QCOMPARE(found.has_value(), seen);
        // Whether a finding is expected was settled by the comparison before; the test here keeps
        // the empty optional of the cleared read-only file from being dereferenced.
        if (found) {
            QCOMPARE(found->exists, exists);
            QCOMPARE(found->status.isDirectory(), target == QLatin1String("folder"));
        }
        // The results of these three calls are not checked, since in some rows there is no file or
        // no folder for them to act on.
        QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner);
        QDir(dest).removeRecursively();
        QFile::remove(dest);
    }

    // A file restored over an existing one keeps that file's mode and owner, whichever of the
    // overwrite checks looked the target up.
    void restoredFileName_data()
    {
        // The columns gz and zip switch the removal of the extension: .gz and .gze follow the
        // first, .zip the second, and .enc is removed regardless of both. Upper and lower case
        // make no difference.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gz");
        QTest::addColumn<bool>("zip");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gz on") << "a.txt.gz" << true << false << "a.txt";
        QTest::newRow("gze on") << "a.txt.GZE" << true << false << "a.txt";
        QTest::newRow("gz off") << "a.txt.gz" << false << true << "a.txt.gz";
        QTest::newRow("zip on") << "a.doc.Zip" << false << true << "a.doc";
        QTest::newRow("zip off") << "a.doc.zip" << true << false << "a.doc.zip";
        QTest::newRow("enc always") << "a.doc.enc" << false << false << "a.doc";
        QTest::newRow("plain") << "a.doc" << true << true << "a.doc";
        // One extension is taken off per call, so the result may still end in .gz.
        QTest::newRow("only last extension") << "x.gz.gz" << true << false << "x.gz";
        // Without this exception the restored name would be empty. A leading period starts the
        // name here, not an extension.
        QTest::newRow("hidden name has no extension") << ".gz" << true << false << ".gz";
        // Only the end of the last element is cut; a path keeps its folders.
        QTest::newRow("folder kept") << "/b/c/a.txt.gz" << true << false << "/b/c/a.txt";
    }
    // Works on the name alone: no file of these names is made, so neither contents nor existence
    // can play a part.
    void restoredFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, gz);
        QFETCH(bool, zip);
        QFETCH(QString, expected);
        QCOMPARE(RestoredFileName(name, gz, zip), expected);
    }

    // A stored name is reduced to its last element, with slash and backslash both as separators.
    // If that leaves nothing usable, the name of the backup without its folder and extension takes
    // its place.
    void headerFileName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.pdf"
                               << "x.gz"
                               << "report.pdf";
        QTest::newRow("path: last element") << "a/b/report.pdf"
                                            << "x.gz"
                                            << "report.pdf";
        QTest::newRow("backslashes") << "C:\\a\\report.pdf"
                                     << "x.gz"
                                     << "report.pdf";
        // The name comes out of the backup and could point anywhere. Keeping the last element only
        // makes "passwd" of "../../etc/passwd", which stays inside the restore folder.
        QTest::newRow("climbing") << "../../etc/passwd"
                                  << "x.gz"
                                  << "passwd";
        // The fallback drops both the folder and the extension: "/b/data.txt.gz" becomes
        // "data.txt".
        QTest::newRow("empty") << ""
                               << "/b/data.txt.gz"
                               << "data.txt";
        QTest::newRow("dot") << "."
                             << "data.gze"
                             << "data";
        // A single and a double period name folders, not files, so they count as empty and the
        // backup's name is used.
        QTest::newRow("dot dot") << ".."
                                 << "data.zip"
                                 << "data";
        QTest::newRow("only separators") << "//"
                                         << "data.zip"
                                         << "data";
        // Put together from pieces because a string literal converted to QString would end at the
        // NUL.
        QTest::newRow("NUL replaced by the cleaning") << QString("a") + QChar(0) + "b"
                                                      << "data.gz"
                                                      << "a_b";
        // Cleaning turns the NUL into an underscore, which is a usable name, so the fallback to
        // "data" does not apply.
        QTest::newRow("only a NUL") << QString(QChar(0)) << "data.gz"
                                    << "_";
        // Both sources are exhausted, and ".gz" is kept whole for the reason given in the table of
        // restoredFileName: the result must not be empty.
        QTest::newRow("nothing left of the backup") << ""
                                                    << ".gz"
                                                    << ".gz";
    }
    void headerFileName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, backup);
        QFETCH(QString, expected);
        QCOMPARE(HeaderFileName(stored, backup), expected);
    }

    // gzip -N stores the original file name in the header and -n leaves it out. As the backup is
    // renamed afterwards, the expected name shows which source was used: "original.txt" is from
    // the header, "backup" from the file name.
    void kindOfOutsideGzip_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("gzUnpack");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dest");
        QTest::newRow("gzip -N keeps the name") << "-N" << true << int(rkGzip) << "original.txt";
        QTest::newRow("gzip -n: backup name") << "-n" << true << int(rkGzip) << "backup";
        // Without unpacking the file is copied as it stands, so the name in the header is ignored
        // and the extension has to stay.
        QTest::newRow("unpacking off") << "-N" << false << int(rkPlain) << "backup.gz";
    }
    // Has the real gzip make the backup, so that detection is checked on a header the suite did
    // not write. A missing gzip fails the test instead of skipping it.
    void kindOfOutsideGzip()
    {
        QFETCH(QString, option);
        QFETCH(bool, gzUnpack);
        QFETCH(int, kind);
        QFETCH(QString, dest);
        if (!hasTool("gzip"))
            QFAIL("gzip is needed (setup.sh installs it)");
        // QFile::rename does not replace an existing file, so the backup.gz of the row before
        // would make the rename below fail.
        QDir(path("gz")).removeRecursively();
        QVERIFY(QDir().mkpath(path("gz")));
        const QString original = path("gz/original.txt");
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Sample);
        file.close();
        // gzip replaces original.txt by original.txt.gz in the same folder, the name the rename
        // below expects.
        const ToolResult r = runTool("gzip", {option, original});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        const QString backup = path("gz/backup.gz");
        QVERIFY(QFile::rename(original + ".gz", backup));
        // The second argument is the row's switch for unpacking gzip; the third, for zip, has no
        // bearing on a .gz name.
        const TRestoreSource source = DetectRestoreSource(backup, gzUnpack, true);
        QCOMPARE(int(source.Kind), kind);
        QCOMPARE(source.DestName, dest);
        QVERIFY(!source.Encrypted);
        QVERIFY(!source.EncCopy);
    }

    // Each row writes a file of its own name, with "notes.txt" as stored name. For the gzip and
    // zip rows the file name differs from it, so the expected name must have come from inside the
    // backup.
    void kindOfSuiteFiles_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("encCopy");
        QTest::newRow("gz") << int(wGzip) << "b1.gz" << QByteArray() << int(rkGzip) << "notes.txt"
                            << false << false;
        QTest::newRow("gze") << int(wGzip) << "b2.gze" << QByteArray("pw") << int(rkGzip)
                             << "notes.txt" << true << false;
        QTest::newRow("zip") << int(wZip) << "b3.zip" << QByteArray() << int(rkZip) << "notes.txt"
                             << false << false;
        QTest::newRow("encrypted zip") << int(wZip) << "b4.zip" << QByteArray("pw") << int(rkZip)
                                       << "notes.txt" << true << false;
        // An encrypted copy is not compressed, so its kind is rkPlain; EncCopy is what sets it
        // apart from an ordinary file. Encrypted .gze and .zip backups report Encrypted without
        // EncCopy.
        QTest::newRow("enc") << int(wEnc) << "notes.txt.enc" << QByteArray("pw") << int(rkPlain)
                             << "notes.txt" << true << true;
        // The contents are a valid gzip backup, yet the extension .bin keeps it from being
        // unpacked. The reverse, a .gz name without gzip contents, is in kindOfOtherFiles: name
        // and contents have to agree.
        QTest::newRow("gz under another extension")
            << int(wGzip) << "b5.bin" << QByteArray() << int(rkPlain) << "b5.bin" << false << false;
    }
    // Writes the backup with the suite's writer and reads it back through DetectRestoreSource,
    // with both kinds of unpacking switched on.
    void kindOfSuiteFiles()
    {
        QFETCH(int, writer);
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        QFETCH(int, kind);
        QFETCH(QString, dest);
        QFETCH(bool, encrypted);
        QFETCH(bool, encCopy);
        QVERIFY(WriteBackup(TWriter(writer), path(file), "notes.txt", password));
        const TRestoreSource source = DetectRestoreSource(path(file), true, true);
        QCOMPARE(int(source.Kind), kind);
        QCOMPARE(source.DestName, dest);
        QCOMPARE(source.Encrypted, encrypted);
        QCOMPARE(source.EncCopy, encCopy);
    }

    // Three names that promise a packed backup but do not lead to one. In each case detection
    // falls back to rkPlain and the file's full name, extension included, as nothing will be
    // unpacked.
    void kindOfOtherFiles()
    {
        // Not a gzip file despite its name: copied under its own name.
        QFile fake(path("fake.gz"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not compressed at all");
        // Closing writes out what QFile still buffers; detection opens the file anew by its path.
        fake.close();
        TRestoreSource source = DetectRestoreSource(path("fake.gz"), true, true);
        QCOMPARE(int(source.Kind), int(rkPlain));
        QCOMPARE(source.DestName, QStringLiteral("fake.gz"));

        // A missing file is no special case for the caller: the answer is the same as for a file
        // that cannot be unpacked.
        source = DetectRestoreSource(path("missing.gz"), true, true);
        QCOMPARE(int(source.Kind), int(rkPlain));
        QCOMPARE(source.DestName, QStringLiteral("missing.gz"));

        // An ordinary zip archive made by zip is no single-entry backup of the suite.
        if (!hasTool("zip"))
            QFAIL("zip is needed (setup.sh installs it)");
        QFile member(path("member.txt"));
        QVERIFY(member.open(QIODevice::WriteOnly));
        member.write(Sample);
        member.close();
        // -j stores the member without its folder and -q keeps zip quiet. The archive holds one
        // member, so the number of entries alone does not make a backup of the suite.
        const ToolResult r = runTool("zip", {"-j", "-q", path("other.zip"), path("member.txt")});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        source = DetectRestoreSource(path("other.zip"), true, true);
        QCOMPARE(int(source.Kind), int(rkPlain));
        QCOMPARE(source.DestName, QStringLiteral("other.zip"));
    }

    // The script builds the gzip member by hand: a header with a stored name, raw deflate data
    // (window bits -15, so without the zlib wrapper), then checksum and length. The header is
    // found valid and its name accepted, but only the last element counts: "../../x/evil.txt"
    // becomes "evil.txt".
    void gzipNameIsCleaned()
    {
        // A hand-made gzip member whose stored name tries to climb out of the restore folder.
        const ToolResult r = runPython("import sys, zlib, struct\n"
                                       "data = b'x' * 100\n"
                                       "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                                       "body = c.compress(data) + c.flush()\n"
                                       "head = b'\\x1f\\x8b\\x08\\x08' + struct.pack('<I', 0) + "
                                       "b'\\x00\\x03' + b'../../x/evil.txt\\x00'\n"
                                       "tail = struct.pack('<II', zlib.crc32(data), len(data))\n"
                                       "open(sys.argv[1], 'wb').write(head + body + tail)\n",
            {path("climb.gz")});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        // gzip itself confirms that the hand-made member is well formed. Otherwise an error in the
        // script could look like a refusal by DetectRestoreSource.
        const ToolResult check = runTool("gzip", {"-t", path("climb.gz")});
        QVERIFY2(check.ok(), qPrintable(check.describe()));
        const TRestoreSource source = DetectRestoreSource(path("climb.gz"), true, true);
        QCOMPARE(int(source.Kind), int(rkGzip));
        QCOMPARE(source.DestName, QStringLiteral("evil.txt"));
    }

    // The key mode follows from the length of the password: 0 for none, 1 up to 15 characters, 3
    // from 16 on. The rows on both sides of that step are the ones to keep when the rule changes.
    void passwordKeyMode_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("mode");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("1") << "a" << 1;
        QTest::newRow("15") << QString(15, 'p') << 1;
        QTest::newRow("16") << QString(16, 'p') << 3;
        // 15 characters of two bytes each make 30 bytes in UTF-8, and still the mode is 1:
        // characters are counted, not encoded bytes.
        QTest::newRow("15 non-ASCII") << QString(15, QChar(0xFC)) << 1;
        // Each of these takes two UTF-16 units, so QString::size() gives 30 for 15 characters. The
        // expected mode 1 shows that a surrogate pair counts once.
        QTest::newRow("15 outside the BMP")
            << QString::fromUcs4(std::u32string(15, U'\U0001F600').c_str(), 15) << 1;
    }
    // Asks in two ways, through the function and through TPasswordCandidates, because both must
    // give the same mode for one password.
    void passwordKeyMode()
    {
        QFETCH(QString, password);
        QFETCH(int, mode);
        QCOMPARE(PasswordKeyMode(password), mode);
        const TPasswordCandidates candidates(password);
        QCOMPARE(candidates.KeyMode(), mode);
    }

    // A password becomes one or two byte sequences, to be tried in this order: UTF-8 first, then
    // Windows-1252 if it can express the text and differs. For plain ASCII both are equal, so
    // there is one form.
    void passwordCandidates_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArrayList>("bytes");
        QTest::newRow("ASCII: one form") << "secret" << QByteArrayList {"secret"};
        // The forms differ in the two letters outside ASCII: c3bc and c39f in UTF-8 against fc and
        // df in Windows-1252.
        QTest::newRow("Grüße: UTF-8, then Windows-1252")
            << QString::fromUtf8("Grüße")
            << QByteArrayList {
                   QByteArray::fromHex("4772c3bcc39f65"), QByteArray::fromHex("4772fcdf65")};
        // The euro sign is 80 in Windows-1252 and does not exist in Latin-1, so a conversion that
        // merely cut each character to a byte would fail here.
        QTest::newRow("euro sign") << QString::fromUtf8(
            "a€") << QByteArrayList {QByteArray::fromHex("61e282ac"), QByteArray::fromHex("6180")};
        // Cyrillic letters have no place in Windows-1252. The second form is left out altogether
        // instead of being filled with substitutes, which would give a different password.
        QTest::newRow("not in Windows-1252: UTF-8 only")
            << QString::fromUtf8("пароль") << QByteArrayList {QString::fromUtf8("пароль").toUtf8()};
    }
    void passwordCandidates()
    {
        QFETCH(QString, password);
        QFETCH(QByteArrayList, bytes);
        const TPasswordCandidates candidates(password);
        // Compared before the loop: a wrong count ends the test here, so the index below stays in
        // range for both lists.
        QCOMPARE(candidates.Count(), bytes.size());
        for (int i = 0; i < bytes.size(); ++i)
            QCOMPARE(candidates.Bytes(i), bytes[i]);
    }

    // The expected bytes in the table above were typed in; here an independent converter supplies
    // them. Index 1 is the Windows-1252 form and exists because this word has two forms. The input
    // has no line end, so the output can be compared as it is.
    void windows1252AgreesWithIconv()
    {
        const QString password = QString::fromUtf8("Grüße");
        const ToolResult r =
            runTool("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1252"}, password.toUtf8());
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QCOMPARE(TPasswordCandidates(password).Bytes(1), r.out);
    }

    // The first step for a file, before anyone is asked. An unencrypted file needs no password
    // even if one is stored from an earlier file of the run, and a stored one is used without
    // asking.
    void passwordStart_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("action");
        QTest::newRow("plain") << false << true << int(paNoDecryption);
        QTest::newRow("encrypted, password of the run") << true << true << int(paUseStored);
        QTest::newRow("encrypted, none yet") << true << false << int(paAsk);
    }
    void passwordStart()
    {
        QFETCH(bool, encrypted);
        QFETCH(bool, stored);
        QFETCH(int, action);
        QCOMPARE(int(PasswordStart(encrypted, stored)), action);
    }

    // What follows from the answer to the password question. An empty password that was confirmed
    // is a choice of its own: an encrypted copy can still be copied as it is, while an encrypted
    // gzip or zip backup is skipped.
    void passwordAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("encCopy");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("action");
        // ok is false here, and the typed password no longer counts.
        QTest::newRow("cancel") << int(rkGzip) << false << false << "pw" << int(paCancel);
        QTest::newRow("enc, empty: copy as it is")
            << int(rkPlain) << true << true << "" << int(paCopyAsIs);
        QTest::newRow("gze, empty: skip") << int(rkGzip) << false << true << "" << int(paSkip);
        QTest::newRow("encrypted zip, empty: skip")
            << int(rkZip) << false << true << "" << int(paSkip);
        QTest::newRow("enc, password") << int(rkPlain) << true << true << "pw" << int(paDecrypt);
        QTest::newRow("gze, password") << int(rkGzip) << false << true << "pw" << int(paDecrypt);
    }
    // The source is put together by hand with just the fields the table varies, so no backup file
    // is needed. Encrypted is true throughout, as the question concerns encrypted files.
    void passwordAnswer()
    {
        QFETCH(int, kind);
        QFETCH(bool, encCopy);
        QFETCH(bool, ok);
        QFETCH(QString, password);
        QFETCH(int, action);
        TRestoreSource source;
        source.Kind = TRestoreKind(kind);
        source.Encrypted = true;
        source.EncCopy = encCopy;
        QCOMPARE(int(PasswordAnswer(source, ok, password)), action);
    }

    // candidate is the zero-based index of the form just tried and count the number of forms.
    // After a wrong password the next form is tried while candidate + 1 is less than count; after
    // that the user is asked again. Success, other errors and a cancelled run all end the
    // attempts.
    void passwordAfterAttempt_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("candidate");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("action");
        QTest::newRow("success") << true << 0 << 0 << 2 << int(paDone);
        QTest::newRow("other error") << true << 0x5104 << 0 << 2 << int(paDone);
        // Index 0 of 2: the Windows-1252 form is still left, so the user is not bothered yet.
        QTest::newRow("wrong, UTF-8 of two: Windows-1252 next")
            << true << 0x510B << 0 << 2 << int(paTryNext);
        // Index 1 of 2 was the last form, since 1 + 1 = 2.
        QTest::newRow("wrong, last form: ask again") << true << 0x510B << 1 << 2 << int(paAskAgain);
        // An ASCII password has a single form, so the very first failure already leads back to the
        // question.
        QTest::newRow("wrong, ASCII: ask again") << true << 0x410B << 0 << 1 << int(paAskAgain);
        // Ends in 0x0B like the two results for a wrong password, but without encryption no other
        // password could help, so the error is final.
        QTest::newRow("not encrypted: 11 stands") << false << 0x110B << 0 << 1 << int(paDone);
        QTest::newRow("cancelled") << true << -2 << 0 << 1 << int(paDone);
    }
    void passwordAfterAttempt()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, result);
        QFETCH(int, candidate);
        QFETCH(int, count);
        QFETCH(int, action);
        QCOMPARE(int(PasswordAfterAttempt(encrypted, result, candidate, count)), action);
    }

    // Two constructors that differ from the third argument on: three flags, or one size. The flags
    // come in the order compressed, zip compressed, encrypted, and the size then stays 0.
    void fileCopyInfo()
    {
        const TFileCopyInfo flags("a.gze", 2.5, true, false, true);
        QVERIFY(flags.Compressed && !flags.ZipCompressed && flags.Encrypted);
        QCOMPARE(flags.FSize, qint64(0));
        // The plain integer must select the constructor with the size. Were it taken for a flag,
        // Compressed would be true and FSize 0.
        const TFileCopyInfo sized("a.txt", 2.5, 1234);
        QVERIFY(!sized.Compressed && !sized.ZipCompressed && !sized.Encrypted);
        QCOMPARE(sized.FSize, qint64(1234));
        QCOMPARE(sized.FTimeStamp, 2.5);
    }

    // Decides whether a file is small enough to be restored in one go. A plain file is judged by
    // its own size, a gzip or zip backup also by the unpacked size it declares; -1 means that none
    // is known.
    void oneBlock_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("usize");
        QTest::addColumn<bool>("here");
        QTest::newRow("small plain") << 1024LL << int(rkPlain) << -1LL << true;
        QTest::newRow("empty plain") << 0LL << int(rkPlain) << -1LL << true;
        // 0x20001 is 131073, one byte more than 131072, the quarter block of the row's name.
        QTest::newRow("plain above a quarter block") << 0x20001LL << int(rkPlain) << -1LL << false;
        QTest::newRow("small gzip") << 600LL << int(rkGzip) << 1024LL << true;
        // The limit for the declared size is inclusive: 0x100000 bytes still pass, one more in the
        // next row does not, although both backups take only 0x2000 bytes on disk.
        QTest::newRow("gzip declaring 1 MiB") << 0x2000LL << int(rkGzip) << 0x100000LL << true;
        QTest::newRow("gzip declaring more") << 0x2000LL << int(rkGzip) << 0x100001LL << false;
        // A small packed size says nothing about the unpacked one, so a gzip backup that declares
        // no size is not taken for a small file.
        QTest::newRow("gzip declaring nothing") << 600LL << int(rkGzip) << -1LL << false;
        QTest::newRow("small zip") << 600LL << int(rkZip) << 1024LL << true;
    }
    // Only Kind and USize of the source are filled in; the size on disk is passed separately.
    void oneBlock()
    {
        QFETCH(qint64, size);
        QFETCH(int, kind);
        QFETCH(qint64, usize);
        QFETCH(bool, here);
        TRestoreSource source;
        source.Kind = TRestoreKind(kind);
        source.USize = usize;
        QCOMPARE(RestoresInOneBlock(size, source), here);
    }

    // ---- Command line ----

    void commandLine_data()
    {
        // The arguments stand without the program name. Mode -1 appears for an empty command line
        // only; as soon as there is an argument, even an unknown one, the mode is 0 unless another
        // is selected. Ignored lists files that cannot be taken along, Unknown the options nobody
        // understood, each as typed.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("zip");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("zipArchive");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("ignored");
        QTest::addColumn<QStringList>("unknown");
        const QStringList none;
        QTest::newRow("nothing") << none << -1 << false << false << QString() << QString() << none
                                 << none << none;
        QTest::newRow("dark alone selects files") << QStringList {"-dark"} << 0 << false << true
                                                  << QString() << QString() << none << none << none;
        // Options may be shortened, and a lone d goes to -dir, not to -dark; "da" is the shortest
        // form of the latter used here.
        QTest::newRow("d means dir") << QStringList {"-d"} << 1 << false << false << QString()
                                     << QString() << none << none << none;
        QTest::newRow("slash options") << QStringList {"/sched", "/da"} << 2 << false << true
                                       << QString() << QString() << none << none << none;
        // A slash starts an option as well as an absolute path, so "/sched" and "/data/b/x.gz"
        // have to be told apart. The folder becomes the source and the bare name goes into the
        // list.
        QTest::newRow("absolute path is a file")
            << QStringList {"/data/b/x.gz"} << 0 << false << false << "/data/b" << QString()
            << QStringList {"x.gz"} << none << none;
        QTest::newRow("three files of one folder")
            << QStringList {"/data/b/x.gz", "/data/b/y.enc", "/data/b/z.txt"} << 0 << false << false
            << "/data/b" << QString() << QStringList {"x.gz", "y.enc", "z.txt"} << none << none;
        // The first file fixes the folder. A later one from elsewhere cannot be shown in the same
        // list and is reported, and the files after it are still taken.
        QTest::newRow("file from another folder is reported")
            << QStringList {"/data/b/x.gz", "/elsewhere/x.gz.enc", "/data/b/y.gz"} << 0 << false
            << false << "/data/b" << QString() << QStringList {"x.gz", "y.gz"}
            << QStringList {"/elsewhere/x.gz.enc"} << none;
        // Relative names are joined to the folder from -path and then cleaned: "sub/../x.gz" is
        // /data/b/x.gz and accepted, whereas "sub/y.gz" lies one folder deeper and is reported.
        QTest::newRow("relative against path")
            << QStringList {"-path:/data/b", "sub/../x.gz", "sub/y.gz"} << 0 << false << false
            << "/data/b" << QString() << QStringList {"x.gz"} << QStringList {"sub/y.gz"} << none;
        // The extension is recognized in capitals too. The mode stays 1, but the archive goes to
        // ZipArchive and the source remains empty.
        QTest::newRow("zip first file wins over dir")
            << QStringList {"-dir", "/a/arch.ZIP"} << 1 << true << false << QString()
            << "/a/arch.ZIP" << none << none << none;
        // The file given is more specific than the switch: zip mode is dropped and the file is
        // selected like any other.
        QTest::newRow("non-zip file cancels zip switch")
            << QStringList {"-zip", "/a/x.gz"} << 0 << false << false << "/a" << QString()
            << QStringList {"x.gz"} << none << none;
        // In this mode the file only tells the folder; the list stays empty, and the file is not
        // reported as ignored either.
        QTest::newRow("dir mode does not preselect")
            << QStringList {"-dir", "/a/x.gz"} << 1 << false << false << "/a" << QString() << none
            << none << none;
        // A single minus sign is reported as well, and is not mistaken for a file name.
        QTest::newRow("unknown options reported")
            << QStringList {"--help", "-x", "-"} << 0 << false << false << QString() << QString()
            << none << none << QStringList {"--help", "-x", "-"};
        // Both are accepted without effect on the result: neither reported as unknown nor taken
        // for files, although "/portable" looks like a path.
        QTest::newRow("start options are no files")
            << QStringList {"-lang:de", "/portable"} << 0 << false << false << QString()
            << QString() << none << none << none;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QFETCH(bool, zip);
        QFETCH(bool, dark);
        QFETCH(QString, source);
        QFETCH(QString, zipArchive);
        QFETCH(QStringList, files);
        QFETCH(QStringList, ignored);
        QFETCH(QStringList, unknown);
        const TUnstowCommandLine cl = ParseUnstowCommandLine(args);
        QCOMPARE(cl.RMode, mode);
        QCOMPARE(cl.ZipMode, zip);
        QCOMPARE(cl.Dark, dark);
        QCOMPARE(cl.Source, source);
        QCOMPARE(cl.ZipArchive, zipArchive);
        QCOMPARE(cl.FileList, files);
        QCOMPARE(cl.Ignored, ignored);
        QCOMPARE(cl.Unknown, unknown);
    }

    // Uses the temporary directory because -path takes only folders that exist: for a missing one
    // the source stays empty, as the last check shows. Together with -zip the folder becomes a
    // mask for all its archives.
    void commandLinePathFolder()
    {
        const TUnstowCommandLine folder =
            ParseUnstowCommandLine({QStringLiteral("-path:") + m_dir.path()});
        QCOMPARE(folder.Source, m_dir.path());
        const TUnstowCommandLine zip = ParseUnstowCommandLine(
            {QStringLiteral("-zip"), QStringLiteral("-path:") + m_dir.path()});
        QVERIFY(zip.ZipMode);
        QCOMPARE(zip.ZipArchive, m_dir.path() + QStringLiteral("/*.zip"));
        QVERIFY(ParseUnstowCommandLine({QStringLiteral("-path:/no/such/folder")}).Source.isEmpty());
    }

    // ---- Settings ----

    void dayNumbers_data()
    {
        // Dates are stored as days since 1899-12-30, so 1970-01-01 is 25569. The settings tests
        // below use 45292 for 2024-01-01 from this table.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("days");
        QTest::newRow("2024-01-01") << QDate(2024, 1, 1) << 45292;
        QTest::newRow("1970-01-01") << QDate(1970, 1, 1) << 25569;
        QTest::newRow("day zero") << QDate(1899, 12, 30) << 0;
    }
    // Checks both directions, so each function must be the inverse of the other and not merely
    // consistent with itself.
    void dayNumbers()
    {
        QFETCH(QDate, date);
        QFETCH(int, days);
        QCOMPARE(DayNumber(date), days);
        QCOMPARE(DateOfDayNumber(days), date);
    }

    // Writes a filled configuration, looks at the stored file from outside and reads it back. A
    // new setting needs a line in the assignments and one in the comparisons; left out of either,
    // it goes untested.
    void configRoundTrip()
    {
        TUnstowConfig c;
        c.Top = -20;  // left of a second monitor
        c.Left = 15;
        c.Width = 900;
        c.Height = 700;
        c.PixelsPerInch = 144;
        // The per mille sign lies outside ASCII, so this value also shows whether the file's
        // encoding survives the round trip.
        c.Split = QStringLiteral("650") + QChar(0x2030);
        c.Source = QStringLiteral("/backup/Grüße");
        c.Target = QStringLiteral("/home/u/restored");
        // Differs from 1, the mode ReadUnstowConfig falls back to, so a value that was lost would
        // show. The same holds for Timespan, 7 against 2.
        c.Mode = 2;
        c.ReadProtected = false;
        c.ArchiveBit = true;
        c.Unpack = UnpackGz | UnpackCreationTime;
        c.SubDirs = false;
        c.EmptyDirs = true;
        c.Timespan = 7;
        c.IgnoreDst = true;
        c.BakCopies = 2;
        c.BakSuffix = QStringLiteral("old-#");
        c.BakDate = DayNumber(QDate(2024, 1, 1));
        c.RestoreDate = 25569;
        c.SubDirMask = QStringLiteral("2024*");
        c.DriveID = QStringLiteral("USB-1");
        c.FilterMode = 9;
        c.Filter = QStringLiteral("\\.txt$");
        c.ZipDir = true;
        c.LastZipArchive = QStringLiteral("/backup/a.zip");
        const QString file = path(QStringLiteral("Unstow.ini"));
        {
            // The block ends the writer's life before the file is opened for reading, and
            // UpdateFile is called explicitly to write the changes to disk.
            std::unique_ptr<TUnicodeIniFile> ini = TUnicodeIniFile::CreateForWrite(file);
            WriteUnstowConfig(*ini, c);
            ini->UpdateFile();
        }
        const TMemIniFile ini(file);
        // Looks at the stored text and number directly. Comparing only what was written with what
        // is read would miss a mistake made the same way on both sides.
        QCOMPARE(ini.ReadString("Config", "Split", {}), QStringLiteral("650‰"));
        QCOMPARE(ini.ReadInteger("Config", "BakDate", 0), 45292);
        // The stored file is UTF-16 as the suite's INI files are; python reads it back.
        const ToolResult py = runPython(
            QStringLiteral(
                "import sys; t=open(sys.argv[1],encoding='utf-16').read(); "
                "print('Split=650\u2030' in t, 'BakDate=45292' in t, 'RestoreDate=25569' in t)"),
            {file});
        QVERIFY2(py.ok(), qPrintable(py.describe()));
        QCOMPARE(py.out.trimmed(), QByteArray("True True True"));
        // The fallback folder and day number 1 differ from the stored target and dates, so a
        // fallback used by mistake would fail the comparisons.
        const TUnstowConfig r = ReadUnstowConfig(ini, QStringLiteral("/home/u/"), 1);
        QCOMPARE(r.Top, c.Top);
        QCOMPARE(r.Left, c.Left);
        QCOMPARE(r.Width, c.Width);
        QCOMPARE(r.Height, c.Height);
        QCOMPARE(r.PixelsPerInch, c.PixelsPerInch);
        QCOMPARE(r.Split, c.Split);
        QCOMPARE(r.Source, c.Source);
        QCOMPARE(r.Target, c.Target);
        QCOMPARE(r.Mode, c.Mode);
        QCOMPARE(r.ReadProtected, c.ReadProtected);
        QCOMPARE(r.ArchiveBit, c.ArchiveBit);
        QCOMPARE(r.Unpack, c.Unpack);
        QCOMPARE(r.SubDirs, c.SubDirs);
        QCOMPARE(r.EmptyDirs, c.EmptyDirs);
        QCOMPARE(r.Timespan, c.Timespan);
        QCOMPARE(r.IgnoreDst, c.IgnoreDst);
        QCOMPARE(r.BakCopies, c.BakCopies);
        QCOMPARE(r.BakSuffix, c.BakSuffix);
        QCOMPARE(r.BakDate, c.BakDate);
        QCOMPARE(r.RestoreDate, c.RestoreDate);
        QCOMPARE(r.SubDirMask, c.SubDirMask);
        QCOMPARE(r.DriveID, c.DriveID);
        QCOMPARE(r.FilterMode, c.FilterMode);
        QCOMPARE(r.Filter, c.Filter);
        QCOMPARE(r.ZipDir, c.ZipDir);
        QCOMPARE(r.LastZipArchive, c.LastZipArchive);
    }

    // Missing or unusable entries must still give a usable configuration. The tolerance is brought
    // into the range 0 to 7200: -5 becomes 0 and 99999 becomes 7200, whereas a missing entry gives
    // 2.
    void configDefaults_data()
    {
        QTest::addColumn<QString>("text");  // the section's lines
        QTest::addColumn<int>("timespan");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("target");
        QTest::newRow("empty") << QString() << 2 << 1 << "/home/u/";
        QTest::newRow("negative tolerance") << "Timespan=-5" << 0 << 1 << "/home/u/";
        QTest::newRow("huge tolerance") << "Timespan=99999" << 7200 << 1 << "/home/u/";
        // An unknown mode is not moved to the nearest valid one but replaced by the default 1.
        QTest::newRow("bad mode") << "Mode=7" << 2 << 1 << "/home/u/";
        QTest::newRow("stored") << "Mode=0\nTarget=/t\nTimespan=4" << 4 << 0 << "/t";
    }
    void configDefaults()
    {
        QFETCH(QString, text);
        QFETCH(int, timespan);
        QFETCH(int, mode);
        QFETCH(QString, target);
        // Kept in memory, so no file is read or written and the rows cannot influence each other.
        TMemIniFile ini;
        ini.SetText(QStringLiteral("[Config]\n") + text);
        const TUnstowConfig c = ReadUnstowConfig(ini, QStringLiteral("/home/u/"), 45292);
        QCOMPARE(c.Timespan, timespan);
        QCOMPARE(c.Mode, mode);
        QCOMPARE(c.Target, target);
        // No row stores a date, so both dates have to be the day number passed in.
        QCOMPARE(c.BakDate, 45292);
        QCOMPARE(c.RestoreDate, 45292);
        // Without a stored window position and size these members must test as unset.
        QVERIFY(!c.Top && !c.Width);
    }

    // The number stored in the settings combines the filter's mode with a flag for regular
    // expressions: 9 is include with the flag, 2 is exclude with masks. Masks that match
    // everything switch the filter off.
    void configFilter_data()
    {
        QTest::addColumn<int>("filterMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("regular");
        QTest::addColumn<QString>("stored");
        QTest::newRow("9: include, regular")
            << 9 << "\\.txt$" << int(fmInclude) << true << "\\.txt$";
        QTest::newRow("2: exclude masks") << 2 << "*.tmp" << int(fmExclude) << false << "*.tmp";
        QTest::newRow("match-all mask is off") << 1 << "*.*" << int(fmOff) << false << "*.*";
        // An empty mask is stored as "*.*", which matches everything and therefore counts as off,
        // too.
        QTest::newRow("empty mask is off") << 1 << "" << int(fmOff) << false << "*.*";
        // For a regular expression the empty text becomes ".", and unlike the mask case the mode
        // stays at include.
        QTest::newRow("empty regex is match-all") << 9 << "" << int(fmInclude) << true << ".";
        // The expression cannot be compiled, so text and kind of the previous filter remain, but
        // the mode from the settings is still applied.
        QTest::newRow("invalid regex keeps previous")
            << 9 << "(" << int(fmInclude) << false << "*.doc";
    }
    void configFilter()
    {
        QFETCH(int, filterMode);
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(bool, regular);
        QFETCH(QString, stored);
        TTextFilter filter(true, true);
        // Gives the filter a previous state, without which the row with the invalid expression
        // would have nothing to keep.
        filter.SetFilter(QStringLiteral("*.doc"));
        ApplyConfigFilter(filter, filterMode, text);
        QCOMPARE(int(filter.Mode()), mode);
        QCOMPARE(filter.Regular(), regular);
        QCOMPARE(filter.Filter(), stored);
        // Not a valid stored mode, so StoreConfigFilter must have set it for the comparison to
        // succeed.
        int storedMode = -1;
        QString storedText;
        StoreConfigFilter(filter, storedMode, storedText);
        // Rebuilds the stored number from the filter's state: the mode, with the flag added when
        // regular expressions are on. The state may differ from the number read, as with the masks
        // that switch the filter off.
        QCOMPARE(storedMode, mode | (regular ? FilterModeRegular : 0));
        QCOMPARE(storedText, stored);
    }

    // A split is stored as pixels or, with the sign, as a share of the panel. 500 per mille of
    // 1000 is 500; 950 would leave too little for the other side and gives 800. The rows that
    // cannot be read get 800 too.
    void split_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("width");
        QTest::newRow("500 per mille") << "500‰" << 1000 << 500;
        QTest::newRow("950 per mille is too wide") << "950‰" << 1000 << 800;
        QTest::newRow("pixels") << "700" << 1000 << 700;
        QTest::newRow("too narrow") << "100" << 1000 << 800;
        QTest::newRow("empty") << "" << 1000 << 800;
        // The panel is 1200 wide here and the result still 800, so the fallback is a fixed width
        // and not a share of the panel.
        QTest::newRow("unreadable") << "abc" << 1200 << 800;
        QTest::newRow("unreadable per mille") << "x‰" << 1000 << 800;
    }
    // Also sends the width through SplitText and back. 800 of 1200 is 666.7 per mille; stored as
    // 666 or 667 it returns as about 799 or 800, which is why one pixel of difference is accepted.
    void split()
    {
        QFETCH(QString, split);
        QFETCH(int, panel);
        QFETCH(int, width);
        QCOMPARE(SplitWidth(split, panel), width);
        // Stored in whole per mille: read back within a pixel.
        QVERIFY(qAbs(SplitWidth(SplitText(width, panel), panel) - width) <= 1);
    }

    // The form with "of" needs a total above zero in these rows: 0 and -1 both lead to the plain
    // count. One file takes the singular, and zero has a wording of its own.
    void countTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << "No files restored";
        QTest::newRow("one") << 1 << 0 << "1 file restored";
        QTest::newRow("many") << 5 << -1 << "5 files restored";
        QTest::newRow("of") << 2 << 3 << "2 of 3 files restored";
    }
    void countTexts()
    {
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(RestoreCountText(count, total), text);
    }

    // ---- File associations ----

    void mimeApps_data()
    {
        // The text of a mimeapps.list before and after. Only entries for this program may be added
        // or removed; lines of other types and programs have to come through unchanged.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("after");
        // The order of the three lines is part of the expected text: they are written in this
        // sequence directly below the section heading.
        const QString ours = "application/gzip=unstow.desktop;\n"
                             "application/x-sorvane-gze=unstow.desktop;\n"
                             "application/x-sorvane-enc=unstow.desktop;\n";
        QTest::newRow("new file") << QString() << true
                                  << QStringLiteral("[Default Applications]\n") + ours;
        // Setting takes over the gzip default of another program. The new lines come first, and
        // the unrelated text/plain entry follows them.
        QTest::newRow("replaces another default, keeps the rest")
            << "[Default Applications]\napplication/gzip=other.desktop;\ntext/plain=ed.desktop;\n"
            << true
            << QStringLiteral("[Default Applications]\n") + ours + "text/plain=ed.desktop;\n";
        // A line that names only this program disappears as a whole. In a list with several
        // programs just its own entry is cut out, so ark.desktop keeps its place.
        QTest::newRow("no removes ours only")
            << QStringLiteral("[Default Applications]\n") + ours
                + "text/plain=ed.desktop;\n"
                  "[Added Associations]\napplication/gzip=unstow.desktop;ark.desktop;\n"
            << false
            << "[Default Applications]\ntext/plain=ed.desktop;\n"
               "[Added Associations]\napplication/gzip=ark.desktop;\n";
        // Switching off must not touch a default that belongs to somebody else, so the text comes
        // back as it was.
        QTest::newRow("no keeps another program's default")
            << "[Default Applications]\napplication/gzip=other.desktop;\n"
            << false << "[Default Applications]\napplication/gzip=other.desktop;\n";
    }
    void mimeApps()
    {
        QFETCH(QString, before);
        QFETCH(bool, set);
        QFETCH(QString, after);
        QCOMPARE(UpdateMimeApps(before, set), after);
    }

    // Sets the associations for real, but in folders below the temporary directory, asks the
    // desktop's tools whether they see them, and takes them back. The data folder is not created
    // here, so SetFileAssociations has to make it.
    void associations()
    {
        TAssociationPaths paths;
        const QString data = path(QStringLiteral("data"));
        paths.DesktopEntry = data + QStringLiteral("/applications/unstow.desktop");
        paths.MimeRoot = data + QStringLiteral("/mime");
        paths.MimePackage = paths.MimeRoot + QStringLiteral("/packages/unstow.xml");
        paths.MimeApps = path(QStringLiteral("config/mimeapps.list"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("config"))));
        {
            // The block closes the file before SetFileAssociations changes it; data still held in
            // the buffer would otherwise be missing there. The entry for text/plain has to survive
            // both switching on and off.
            QFile other(paths.MimeApps);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("[Default Applications]\ntext/plain=ed.desktop;\n");
        }
        // The blank in the path is deliberate: in a desktop entry such a path has to be quoted in
        // the Exec line, as checked below.
        const QString program = QStringLiteral("/opt/my tools/unstow");
        QCOMPARE(SetFileAssociations(paths, program, true), 0);
        QVERIFY(hasTool(QStringLiteral("desktop-file-validate")));
        const ToolResult valid =
            runTool(QStringLiteral("desktop-file-validate"), {paths.DesktopEntry});
        // Output is treated as a failure even when the exit code is good, so that warnings from
        // the validator do not go unnoticed.
        QVERIFY2(valid.ok() && valid.out.isEmpty(), qPrintable(valid.describe()));
        QFile entry(paths.DesktopEntry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // The quotes enclose the program only; %F has to stand outside them, or it would not be
        // replaced by the files to open.
        QVERIFY2(text.contains("Exec=\"/opt/my tools/unstow\" %F\n"), text.constData());
        QVERIFY(text.contains("MimeType=application/gzip;application/x-sorvane-gze;"
                              "application/x-sorvane-enc;\n"));
        // The package compiles, and the desktop's own tool finds the defaults.
        QVERIFY(QFile::exists(paths.MimeRoot + QStringLiteral("/mime.cache")));
        // Compiling the MIME database writes a file for each type defined in the packages, so this
        // one shows that the package was read and understood.
        QVERIFY(QFile::exists(paths.MimeRoot + QStringLiteral("/application/x-sorvane-gze.xml")));
        QVERIFY2(hasTool(QStringLiteral("xdg-mime")), "xdg-utils is missing");
        // Points all the folders xdg-mime searches to the test's own, so that neither the
        // associations of the user nor those of the system can supply the answer.
        const QStringList env = {
            QStringLiteral("XDG_CONFIG_HOME=") + path(QStringLiteral("config")),
            QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_CONFIG_DIRS=/nonexistent"),
            QStringLiteral("XDG_DATA_DIRS=") + data, QStringLiteral("HOME=") + m_dir.path()};
        for (const QString& type : UnstowMimeTypes()) {
            // env sets the variables for this one command and leaves the environment of the test
            // process as it is.
            const ToolResult query = runTool(QStringLiteral("env"),
                env
                    + QStringList {QStringLiteral("xdg-mime"), QStringLiteral("query"),
                        QStringLiteral("default"), type});
            QVERIFY2(query.ok(), qPrintable(query.describe()));
            QCOMPARE(query.out.trimmed(), QByteArray("unstow.desktop"));
        }
        // Switching off removes the desktop entry and the package and leaves mimeapps.list byte
        // for byte as it was before, with the text/plain entry still in it.
        QCOMPARE(SetFileAssociations(paths, program, false), 0);
        QVERIFY(!QFile::exists(paths.DesktopEntry));
        QVERIFY(!QFile::exists(paths.MimePackage));
        QFile apps(paths.MimeApps);
        QVERIFY(apps.open(QIODevice::ReadOnly));
        QCOMPARE(apps.readAll(), QByteArray("[Default Applications]\ntext/plain=ed.desktop;\n"));
    }

    // ---- Whole folders, security copies, scheduled backups ----

    void bakSuffix_data()
    {
        // The base is the fixed beginning of the suffix, up to the first placeholder: "v%d-#"
        // gives "v". The mask puts "*." in front and a star in place of the #; a pattern without #
        // is returned as it is.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("mask");
        QTest::newRow("default") << "bak-#"
                                 << "bak-"
                                 << "*.bak-*";
        QTest::newRow("placeholder before #") << "v%d-#"
                                              << "v"
                                              << "*.v%d-*";
        QTest::newRow("no placeholder") << "old"
                                        << "old"
                                        << "old";
        // The pattern starts with a placeholder, so no fixed beginning remains and the base is
        // empty. Callers have to expect that.
        QTest::newRow("date placeholder only") << "%date%"
                                               << ""
                                               << "%date%";
    }
    void bakSuffix()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, base);
        QFETCH(QString, mask);
        QCOMPARE(SuffixBase(pattern), base);
        QCOMPARE(BakCopyMask(pattern), mask);
    }

    // Takes the period, the base of the suffix and the number out of a name, wherever they stand:
    // "a.bak-1.txt" and "a.txt.bak-2" with the pattern "bak-#" become "a.txt". A name without such
    // a part is returned unchanged.
    void stripBakSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("inside") << "a.bak-1.txt"
                                << "bak-#"
                                << "a.txt";
        QTest::newRow("at the end") << "a.txt.bak-2"
                                    << "bak-#"
                                    << "a.txt";
        QTest::newRow("ignoring case") << "A.BAK-3.txt"
                                       << "bak-#"
                                       << "A.txt";
        // One part is removed per call, so a copy of a copy leads to the first copy's name and not
        // to "a".
        QTest::newRow("first occurrence only") << "a.bak-1.bak-2"
                                               << "bak-#"
                                               << "a.bak-2";
        QTest::newRow("no copy") << "a.txt"
                                 << "bak-#"
                                 << "a.txt";
        // The period belongs to what is looked for; without it "bak-1" is just part of an ordinary
        // name.
        QTest::newRow("no period before") << "abak-1.txt"
                                          << "bak-#"
                                          << "abak-1.txt";
    }
    void stripBakSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(QString, stripped);
        QCOMPARE(StripBakSuffix(name, pattern), stripped);
    }

    // Splits a path into an archive and the folder inside it. An element counts as an archive when
    // it ends in .zip, in capitals or not; these paths are not created, so the names decide.
    // SplitZipPathFirst stops at the first such element, SplitZipPath at the last.
    void splitZipPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QString>("firstArchive");
        QTest::addColumn<QString>("firstInner");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("inner");
        QTest::newRow("archive") << "/b/a.zip" << true << "/b/a.zip"
                                 << "" << true << "/b/a.zip"
                                 << "";
        QTest::newRow("folder inside") << "/b/a.zip/sub/x" << true << "/b/a.zip"
                                       << "sub/x" << true << "/b/a.zip"
                                       << "sub/x";
        QTest::newRow("trailing separator") << "/b/a.zip/sub/" << true << "/b/a.zip"
                                            << "sub" << true << "/b/a.zip"
                                            << "sub";
        QTest::newRow("upper case") << "/b/A.ZIP/s" << true << "/b/A.ZIP"
                                    << "s" << true << "/b/A.ZIP"
                                    << "s";
        QTest::newRow("plain folder") << "/b/folder" << false << "/b/folder"
                                      << "" << false << "/b/folder"
                                      << "";
        // The extension has to end the element. Here it stands in the middle of a folder's name,
        // so the path stays whole.
        QTest::newRow(".zip inside a name") << "/b/x.zip.d/y" << false << "/b/x.zip.d/y"
                                            << "" << false << "/b/x.zip.d/y"
                                            << "";
        QTest::newRow("root") << "/" << false << "/"
                              << "" << false << "/"
                              << "";
        // The only row in which the two functions differ: "c.zip/d" inside "/b/a.zip", or "d"
        // inside "/b/a.zip/c.zip".
        QTest::newRow("archive in archive") << "/b/a.zip/c.zip/d" << true << "/b/a.zip"
                                            << "c.zip/d" << true << "/b/a.zip/c.zip"
                                            << "d";
        QTest::newRow("relative") << "a.zip/s" << true << "a.zip"
                                  << "s" << true << "a.zip"
                                  << "s";
    }
    void splitZipPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, first);
        QFETCH(QString, firstArchive);
        QFETCH(QString, firstInner);
        QFETCH(bool, split);
        QFETCH(QString, archive);
        QFETCH(QString, inner);
        // Both functions change their arguments, the path to the archive and the second string to
        // the rest, so each call gets a fresh copy.
        QString p = path;
        // Filled beforehand to show that the second argument is also overwritten, with an empty
        // string, when the path holds no archive.
        QString i = QStringLiteral("stale");
        QCOMPARE(SplitZipPathFirst(p, i), first);
        QCOMPARE(p, firstArchive);
        QCOMPARE(i, firstInner);
        p = path;
        i = QStringLiteral("stale");
        QCOMPARE(SplitZipPath(p, i), split);
        QCOMPARE(p, archive);
        QCOMPARE(i, inner);
        QCOMPARE(IsInZipPath(path), split);
    }

    // An entry belongs to a folder if its name starts with the folder and a slash. The slash keeps
    // "subway/x" out of "sub", and the folder's own entry is no member. Case matters here, unlike
    // for the .zip extension.
    void zipFolderMembers_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<bool>("member");
        QTest::newRow("in the folder") << "sub/x"
                                       << "sub" << true;
        QTest::newRow("deeper") << "sub/deep/x"
                                << "sub" << true;
        QTest::newRow("sibling with the same start") << "subway/x"
                                                     << "sub" << false;
        QTest::newRow("the folder itself") << "sub"
                                           << "sub" << false;
        QTest::newRow("other case") << "Sub/x"
                                    << "sub" << false;
        // An empty folder means the root of the archive; demanding a slash after it would exclude
        // each entry.
        QTest::newRow("everything in the root") << "x"
                                                << "" << true;
        QTest::newRow("nested inner") << "a/b/x"
                                      << "a/b" << true;
        QTest::newRow("nested sibling") << "a/bc/x"
                                        << "a/b" << false;
    }
    void zipFolderMembers()
    {
        QFETCH(QString, entry);
        QFETCH(QString, inner);
        QFETCH(bool, member);
        QCOMPARE(IsInZipFolder(entry, inner), member);
    }

    // Files offered as "name@time" (days since 1899-12-30), the rules, and what is chosen:
    // "restored<-backup" in order, and how many passed the filter.
    void folderSelection_data()
    {
        // bakMode says what happens to security copies: 0 treats them as ordinary files, 1 leaves
        // them out, 2 lets them compete with the current file for the newest version. found counts
        // what passed the filter and may exceed the number chosen.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("bakMode");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<int>("found");
        // With the suffix removed all three stand for a.txt, so in mode 2 they are versions of one
        // file.
        const QStringList three {"a.txt@99.5", "a.bak-1.txt@98.5", "a.txt.bak-2@97.5"};
        QTest::newRow("include: the current file is newest")
            << three << 2 << "" << QStringList {"a.txt<-a.txt"} << 3;
        QTest::newRow("include: a security copy is newest")
            << QStringList {"a.txt@98.5", "a.bak-1.txt@99.7", "a.txt.bak-2@97.5"} << 2 << ""
            << QStringList {"a.txt<-a.bak-1.txt"} << 3;
        // The bound is 100, so the version at 100.2 is out. Of the remaining two 99.1 is later
        // than 98.5, so the second copy is chosen; the ignored version is still counted.
        QTest::newRow("include: a version of the next day is ignored")
            << QStringList {"a.txt@100.2", "a.bak-1.txt@98.5", "a.txt.bak-2@99.1"} << 2 << ""
            << QStringList {"a.txt<-a.txt.bak-2"} << 3;
        // A later version replaces an earlier find only if it is strictly newer, so the result for
        // equal times depends on the order of the files.
        QTest::newRow("include: equal times keep the first found")
            << QStringList {"a.bak-1.txt@99.5", "a.txt@99.5"} << 2 << ""
            << QStringList {"a.txt<-a.bak-1.txt"} << 2;
        QTest::newRow("exclude: copies skipped but found")
            << three << 1 << "" << QStringList {"a.txt<-a.txt"} << 3;
        QTest::newRow("ignore: every file under its own name")
            << three << 0 << ""
            << QStringList {"a.txt<-a.txt", "a.bak-1.txt<-a.bak-1.txt", "a.txt.bak-2<-a.txt.bak-2"}
            << 3;
        // The filter sees the name without .gz or .enc: "report.doc.gz" matches "*.doc" as
        // "report.doc", while "notes.txt.gz" does not and is missing from the count as well.
        QTest::newRow("gz filtered by the restored name")
            << QStringList {"report.doc.gz@99", "notes.txt.gz@99", "x.doc.enc@99"} << 0 << "*.doc"
            << QStringList {"report.doc<-report.doc.gz", "x.doc<-x.doc.enc"} << 2;
        QTest::newRow("zip archive unpacked by name")
            << QStringList {"data.txt.zip@99"} << 0 << "" << QStringList {"data.txt<-data.txt.zip"}
            << 1;
    }
    // Offers the files one by one in the order of the row and reads the selection afterwards; the
    // order counts for equal times and for the list of results.
    void folderSelection()
    {
        QFETCH(QStringList, files);
        QFETCH(int, bakMode);
        QFETCH(QString, filter);
        QFETCH(QStringList, chosen);
        QFETCH(int, found);
        TTextFilter textFilter(true, true);
        if (!filter.isEmpty()) {
            // Only set when the row has a filter. In the other rows the filter stays as
            // constructed and has to let all files pass.
            textFilter.SetFilter(filter);
            textFilter.SetMode(fmInclude);
        }
        TFolderRules rules;
        rules.GzUnpack = rules.ZipUnpack = true;
        rules.BakMode = bakMode;
        rules.Bound = 100;
        // The rules hold a pointer, not a copy. The filter is declared before the selection and so
        // outlives it.
        rules.Filter = &textFilter;
        TFolderSelection selection(rules);
        int passed = 0;
        for (const QString& file : files) {
            const QStringList parts = file.split(QLatin1Char('@'));
            passed += selection.Add(parts[0], parts[1].toDouble(), 10) ? 1 : 0;
        }
        QStringList got;
        for (const TFolderFile& f : selection.Files())
            got.append(f.Dest + QStringLiteral("<-") + f.Info.Source);
        QCOMPARE(got, chosen);
        QCOMPARE(passed, found);
    }

    // Files offered as "set/sub/name@time"; what is chosen: "key<-set" in order.
    void schedSelection_data()
    {
        // The same choice of the newest version, but across backup sets. A file is identified by
        // its folder and name below the set, so "BD1/docs/a.txt" and "BD2/docs/a.txt" are versions
        // of "docs/a.txt".
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("chosen");
        // The newer version replaces the older one in its place, so docs/a.txt stays first in the
        // list although its source is now BD2.
        QTest::newRow("the later set wins")
            << QStringList {"BD1/docs/a.txt@98", "BD2/docs/a.txt@99", "BD2/b.txt@97"} << ""
            << QStringList {"docs/a.txt<-BD2", "b.txt<-BD2"};
        QTest::newRow("a version after the day is ignored") << QStringList {"BD1/docs/a.txt@98",
            "BD2/docs/a.txt@100.5"} << "" << QStringList {"docs/a.txt<-BD1"};
        QTest::newRow("equal times keep the first found")
            << QStringList {"BD1/a.txt@98", "BD2/a.txt@98"} << "" << QStringList {"a.txt<-BD1"};
        // The filter looks at "report.doc", but the key keeps the backup's full name with .gz.
        QTest::newRow("filtered by the restored name") << QStringList {"BD1/report.doc.gz@98",
            "BD1/report.txt@98"} << "*.doc" << QStringList {"report.doc.gz<-BD1"};
        // On a file system that distinguishes case these are two files, so both are kept and
        // neither replaces the other.
        QTest::newRow("names compare exactly") << QStringList {"BD1/A.txt@98", "BD2/a.txt@99"} << ""
                                               << QStringList {"A.txt<-BD1", "a.txt<-BD2"};
    }
    // The last argument but one of Add is the time in days, compared with the bound 100 given to
    // the constructor.
    void schedSelection()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, filter);
        QFETCH(QStringList, chosen);
        TTextFilter textFilter(true, true);
        if (!filter.isEmpty()) {
            textFilter.SetFilter(filter);
            textFilter.SetMode(fmInclude);
        }
        TSchedSelection selection(100, &textFilter, true, true);
        for (const QString& file : files) {
            const QStringList parts = file.split(QLatin1Char('@'));
            // The first element is the set and the last the file name; what remains is the folder.
            // "BD1/docs/a.txt" gives BD1, a.txt and "docs", "BD2/b.txt" gives an empty folder,
            // whose key must not start with a slash.
            QStringList path = parts[0].split(QLatin1Char('/'));
            const QString set = path.takeFirst();
            const QString name = path.takeLast();
            selection.Add(path.join(QLatin1Char('/')), name, set, parts[1].toDouble(), 1);
        }
        QStringList got;
        // Here Info.Source holds the set the version came from, not a file name as in the folder
        // selection.
        for (const TSchedCandidate& c : selection.Candidates())
            got.append(c.Key + QStringLiteral("<-") + c.Info.Source);
        QCOMPARE(got, chosen);
    }

    // The size restored from an .enc file, from its own key mode.
    void encRestoredSize_data()
    {
        // All three modes are written, although the rows of passwordKeyMode give only 0, 1 and 3
        // for passwords: the size is worked out from the mode found in the file, which may also be
        // 2.
        QTest::addColumn<int>("keyMode");
        QTest::newRow("AES-128") << 1;
        QTest::newRow("AES-192") << 2;
        QTest::newRow("AES-256") << 3;
    }
    // The encrypted file is not as long as its contents. EncRestoredSize gets the path and the
    // size on disk but not the key mode, so it must take that from the file to arrive at 550
    // again.
    void encRestoredSize()
    {
        QFETCH(int, keyMode);
        // The local name hides the method path(), so the directory is asked directly.
        const QString path = m_dir.filePath(QStringLiteral("size%1.enc").arg(keyMode));
        QBuffer source;
        source.setData(Sample);
        source.open(QIODevice::ReadOnly);
        QFile dest(path);
        QVERIFY(dest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        TEncryption crypt(QByteArray("secret"), keyMode, 0x10000);
        QCOMPARE(WriteEncryptedCopyFile(
                     source, dest, {QStringLiteral("x"), Sample.size(), 0, 0x20}, crypt),
            0);
        // The size is taken from the disk below; without closing, data still in QFile's buffer
        // would be missing from it.
        dest.close();
        QCOMPARE(EncRestoredSize(path, QFileInfo(path).size()), qint64(Sample.size()));
    }

    // Only folders a run made and left empty go: a user's empty folder and the target stay.
    void deleteEmptyDirs()
    {
        // The folder "mine" exists before the run begins and stands for the user's own empty
        // folder.
        const QString base = m_dir.filePath(QStringLiteral("empties"));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/mine")));
        QStringList created;
        QVERIFY(ForceDirectoriesNoted(base + QStringLiteral("/new/deeper/deepest"), created));
        QVERIFY(ForceDirectoriesNoted(base + QStringLiteral("/kept/x"), created));
        QVERIFY(ForceDirectoriesNoted(base + QStringLiteral("/mine/made"), created));
        // Only folders that had to be made are noted: three below "new", "kept" and "kept/x", and
        // "mine/made". The base and "mine" were there already.
        QCOMPARE(created.size(), 6);
        QVERIFY(WriteFile(base + QStringLiteral("/kept/file"), "x"));
        QVERIFY(QFile::link(base + QStringLiteral("/mine"), base + QStringLiteral("/link")));
        // The target and a link to a folder are added to the list on purpose: DeleteEmptyDirs has
        // to spare them even when they are named there.
        created.append(base);
        created.append(base + QStringLiteral("/link"));
        // Five of the six go: the three below "new", "kept/x" and "mine/made". "kept" stays
        // because of its file. Parents become empty only after their subfolders are gone, so the
        // deepest have to be removed first.
        QCOMPARE(DeleteEmptyDirs(base, created), 5);
        QStringList left;
        QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
            QDirIterator::Subdirectories);
        // The iterator does not follow links to folders, so "link" is listed once and not
        // searched. Names are cut to the part after the base and sorted, as the order of a
        // directory listing is not fixed.
        while (it.hasNext())
            left.append(it.next().mid(base.size() + 1));
        left.sort();
        QCOMPARE(left, (QStringList {"kept", "kept/file", "link", "mine"}));
        QVERIFY(QFileInfo(base).isDir());
    }

    // A backup folder's files (a link to a file and hidden ones among them) and its
    // subfolders; a link to a folder is neither; the files' False ends the listing.
    void scanBackupFolder()
    {
        // The folder the link leads to lies outside the scanned one, so it could not turn up as an
        // ordinary subfolder.
        const QString base = m_dir.filePath(QStringLiteral("scan"));
        const QString elsewhere = m_dir.filePath(QStringLiteral("scan-elsewhere"));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/sub/deeper")));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(WriteFile(base + QStringLiteral("/a.gz"), "a"));
        QVERIFY(WriteFile(base + QStringLiteral("/.hidden"), "h"));
        // Lies one level deeper and must not reach the callback: a scan covers one folder, and its
        // subfolders are returned for the caller to go on with.
        QVERIFY(WriteFile(base + QStringLiteral("/sub/inner.txt"), "i"));
        QVERIFY(QFile::link(base + QStringLiteral("/a.gz"), base + QStringLiteral("/file-link")));
        QVERIFY(QFile::link(elsewhere, base + QStringLiteral("/folder-link")));
        QStringList seen;
        // Files go to the callback one by one while the subfolders are collected in the returned
        // list. Returning true asks for the next file.
        const QList<TSearchRec> folders = ScanBackupFolder(base, [&](const TSearchRec& Rec) {
            seen.append(Rec.Name);
            return true;
        });
        seen.sort();
        QCOMPARE(seen, (QStringList {".hidden", "a.gz", "file-link"}));
        // Neither "folder-link" nor the nested "deeper" may be in the list, so just one folder
        // remains.
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders[0].Name, QStringLiteral("sub"));
        int taken = 0;
        // The first call raises taken to 1 and returns false, since 1 > 1 does not hold. A scan
        // that went on regardless would call it for all three files and leave taken at 3.
        ScanBackupFolder(base, [&](const TSearchRec&) { return ++taken > 1; });
        QCOMPARE(taken, 1);
    }
};

// A class with Q_OBJECT that is defined in a .cpp file needs the output of moc included in that
// file, after the class; without it the slots could not be found and the program would not link.
SORVANE_TEST_MAIN(TestRestoreRules)
#include "tst_RestoreRules.moc"
