#include "apps/unstow/RestoreMain.h"

#include "common/AesLib.h"
#include "common/FileUtils.h"
#include "engine/ArchiveWriting.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/SingleEntryZipFile.h"
#include "engine/SuiteGzipFile.h"
#include "engine/XlFileUtils.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace sorvane::test;

namespace {

const QByteArray Sample = QByteArray("restore me\n").repeated(50);
constexpr qint64 SampleTime = 1700000000;

enum TWriter { wGzip, wZip, wEnc };

// A backup made by the suite's own writer; Password empty: not encrypted.
bool WriteBackup(TWriter Writer, const QString& Path, const QString& StoredName,
    const QByteArray& Password)
{
    QBuffer source;
    source.setData(Sample);
    source.open(QIODevice::ReadOnly);
    QFile dest(Path);
    if (!dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    const TSourceInfo info {StoredName, Sample.size(), SampleTime, 0x20};
    std::unique_ptr<TEncryption> crypt;
    if (!Password.isEmpty())
        crypt = std::make_unique<TEncryption>(Password, 1, 0x10000);
    switch (Writer) {
    case wGzip:
        return WriteSuiteGzipFile(source, dest, info, crypt.get()) == 0;
    case wZip:
        return WriteSingleEntryZipFile(source, dest, info, crypt.get()) == 0;
    case wEnc:
        return crypt && WriteEncryptedCopyFile(source, dest, info, *crypt) == 0;
    }
    return false;
}

}  // namespace

class TestRestoreMain : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& Name) const { return m_dir.filePath(Name); }

private Q_SLOTS:
    void overwriteRule_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dstIgnore");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<qint64>("newer");  // backup time minus destination time
        QTest::addColumn<bool>("allowed");
        QTest::newRow("older: 2 s newer") << int(omOnlyOlder) << false << true << 2LL << false;
        QTest::newRow("older: 3 s newer") << int(omOnlyOlder) << false << true << 3LL << true;
        QTest::newRow("older: equal") << int(omOnlyOlder) << false << true << 0LL << false;
        QTest::newRow("older: 3 s older") << int(omOnlyOlder) << false << true << -3LL << false;
        QTest::newRow("older: 3600 newer, no dst") << int(omOnlyOlder) << false << true << 3600LL << true;
        QTest::newRow("older: 3600 newer, dst") << int(omOnlyOlder) << true << true << 3600LL << false;
        QTest::newRow("older: 3598 newer, dst") << int(omOnlyOlder) << true << true << 3598LL << false;
        QTest::newRow("older: 3597 newer, dst") << int(omOnlyOlder) << true << true << 3597LL << true;
        QTest::newRow("older: 3602 newer, dst") << int(omOnlyOlder) << true << true << 3602LL << false;
        QTest::newRow("older: 3603 newer, dst") << int(omOnlyOlder) << true << true << 3603LL << true;
        QTest::newRow("older: 3600 older, dst") << int(omOnlyOlder) << true << true << -3600LL << false;
        QTest::newRow("older: 3600 older") << int(omOnlyOlder) << false << true << -3600LL << false;
        QTest::newRow("older: 3 s newer, dst") << int(omOnlyOlder) << true << true << 3LL << true;
        QTest::newRow("older: far apart") << int(omOnlyOlder) << false << true << -(1LL << 32) << false;
        QTest::newRow("older: missing") << int(omOnlyOlder) << false << false << -100LL << true;
        QTest::newRow("never: exists") << int(omNever) << false << true << 100000LL << false;
        QTest::newRow("never: missing") << int(omNever) << false << false << 0LL << true;
        QTest::newRow("always: exists, older") << int(omAlways) << false << true << -5000LL << true;
    }
    void overwriteRule()
    {
        QFETCH(int, mode);
        QFETCH(bool, dstIgnore);
        QFETCH(bool, exists);
        QFETCH(qint64, newer);
        QFETCH(bool, allowed);
        const TOverwriteRule rule {TOverwriteMode(mode), 2, dstIgnore};
        const qint64 dest = 1600000000;
        QCOMPARE(OverwriteAllowed(rule, exists, dest, dest + newer), allowed);
    }

    void checkOverwriteOnFile_data()
    {
        QTest::addColumn<qint64>("newer");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("readOnlyAfter");
        QTest::newRow("refused keeps read-only") << 2LL << true << false << true;
        QTest::newRow("allowed clears read-only") << 3LL << true << true << false;
        QTest::newRow("allowed, box unchecked") << 3LL << false << true << true;
    }
    void checkOverwriteOnFile()
    {
        QFETCH(qint64, newer);
        QFETCH(bool, clear);
        QFETCH(bool, allowed);
        QFETCH(bool, readOnlyAfter);
        const QString dest = path("existing.txt");
        QFile::remove(dest);
        QFile file(dest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const qint64 destTime = 1600000000;
        const utimbuf times {destTime, destTime};
        QCOMPARE(::utime(QFile::encodeName(dest).constData(), &times), 0);
        QCOMPARE(XlChangeFileAttr(dest, FILE_ATTRIBUTE_READONLY, false), 0);
        const TOverwriteRule rule {omOnlyOlder, 2, false};
        QCOMPARE(CheckOverwrite(rule, clear, dest, destTime + newer), allowed);
        QCOMPARE(bool(XlFileGetAttr(dest) & FILE_ATTRIBUTE_READONLY), readOnlyAfter);
        QVERIFY(CheckOverwrite(rule, false, path("missing.txt"), 0));
        QVERIFY(!CheckOverwrite({omNever, 2, false}, false, dest, destTime + 100000));
        QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner);
    }

    void restoredFileName_data()
    {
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
        QTest::newRow("only last extension") << "x.gz.gz" << true << false << "x.gz";
        QTest::newRow("hidden name has no extension") << ".gz" << true << false << ".gz";
        QTest::newRow("folder kept") << "/b/c/a.txt.gz" << true << false << "/b/c/a.txt";
    }
    void restoredFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, gz);
        QFETCH(bool, zip);
        QFETCH(QString, expected);
        QCOMPARE(RestoredFileName(name, gz, zip), expected);
    }

    void headerFileName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.pdf" << "x.gz" << "report.pdf";
        QTest::newRow("path: last element") << "a/b/report.pdf" << "x.gz" << "report.pdf";
        QTest::newRow("backslashes") << "C:\\a\\report.pdf" << "x.gz" << "report.pdf";
        QTest::newRow("climbing") << "../../etc/passwd" << "x.gz" << "passwd";
        QTest::newRow("empty") << "" << "/b/data.txt.gz" << "data.txt";
        QTest::newRow("dot") << "." << "data.gze" << "data";
        QTest::newRow("dot dot") << ".." << "data.zip" << "data";
        QTest::newRow("only separators") << "//" << "data.zip" << "data";
        QTest::newRow("NUL replaced by the cleaning") << QString("a") + QChar(0) + "b" << "data.gz" << "a_b";
        QTest::newRow("only a NUL") << QString(QChar(0)) << "data.gz" << "_";
        QTest::newRow("nothing left of the backup") << "" << ".gz" << ".gz";
    }
    void headerFileName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, backup);
        QFETCH(QString, expected);
        QCOMPARE(HeaderFileName(stored, backup), expected);
    }

    void kindOfOutsideGzip_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("gzUnpack");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dest");
        QTest::newRow("gzip -N keeps the name") << "-N" << true << int(rkGzip) << "original.txt";
        QTest::newRow("gzip -n: backup name") << "-n" << true << int(rkGzip) << "backup";
        QTest::newRow("unpacking off") << "-N" << false << int(rkPlain) << "backup.gz";
    }
    void kindOfOutsideGzip()
    {
        QFETCH(QString, option);
        QFETCH(bool, gzUnpack);
        QFETCH(int, kind);
        QFETCH(QString, dest);
        if (!hasTool("gzip"))
            QFAIL("gzip is needed (setup.sh installs it)");
        QDir(path("gz")).removeRecursively();
        QVERIFY(QDir().mkpath(path("gz")));
        const QString original = path("gz/original.txt");
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Sample);
        file.close();
        const ToolResult r = runTool("gzip", {option, original});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        const QString backup = path("gz/backup.gz");
        QVERIFY(QFile::rename(original + ".gz", backup));
        const TRestoreSource source = DetectRestoreSource(backup, gzUnpack, true);
        QCOMPARE(int(source.Kind), kind);
        QCOMPARE(source.DestName, dest);
        QVERIFY(!source.Encrypted);
        QVERIFY(!source.EncCopy);
    }

    void kindOfSuiteFiles_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("encCopy");
        QTest::newRow("gz") << int(wGzip) << "b1.gz" << QByteArray() << int(rkGzip) << "notes.txt" << false << false;
        QTest::newRow("gze") << int(wGzip) << "b2.gze" << QByteArray("pw") << int(rkGzip) << "notes.txt" << true << false;
        QTest::newRow("zip") << int(wZip) << "b3.zip" << QByteArray() << int(rkZip) << "notes.txt" << false << false;
        QTest::newRow("encrypted zip") << int(wZip) << "b4.zip" << QByteArray("pw") << int(rkZip) << "notes.txt" << true << false;
        QTest::newRow("enc") << int(wEnc) << "notes.txt.enc" << QByteArray("pw") << int(rkPlain) << "notes.txt" << true << true;
        QTest::newRow("gz under another extension") << int(wGzip) << "b5.bin" << QByteArray() << int(rkPlain) << "b5.bin" << false << false;
    }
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

    void kindOfOtherFiles()
    {
        // Not a gzip file despite its name: copied under its own name.
        QFile fake(path("fake.gz"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not compressed at all");
        fake.close();
        TRestoreSource source = DetectRestoreSource(path("fake.gz"), true, true);
        QCOMPARE(int(source.Kind), int(rkPlain));
        QCOMPARE(source.DestName, QStringLiteral("fake.gz"));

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
        const ToolResult r = runTool("zip", {"-j", "-q", path("other.zip"), path("member.txt")});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        source = DetectRestoreSource(path("other.zip"), true, true);
        QCOMPARE(int(source.Kind), int(rkPlain));
        QCOMPARE(source.DestName, QStringLiteral("other.zip"));
    }

    void gzipNameIsCleaned()
    {
        // A hand-made gzip member whose stored name tries to climb out of the restore folder.
        const ToolResult r = runPython(
            "import sys, zlib, struct\n"
            "data = b'x' * 100\n"
            "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
            "body = c.compress(data) + c.flush()\n"
            "head = b'\\x1f\\x8b\\x08\\x08' + struct.pack('<I', 0) + b'\\x00\\x03' + b'../../x/evil.txt\\x00'\n"
            "tail = struct.pack('<II', zlib.crc32(data), len(data))\n"
            "open(sys.argv[1], 'wb').write(head + body + tail)\n",
            {path("climb.gz")});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        const ToolResult check = runTool("gzip", {"-t", path("climb.gz")});
        QVERIFY2(check.ok(), qPrintable(check.describe()));
        const TRestoreSource source = DetectRestoreSource(path("climb.gz"), true, true);
        QCOMPARE(int(source.Kind), int(rkGzip));
        QCOMPARE(source.DestName, QStringLiteral("evil.txt"));
    }

    void passwordKeyMode_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("mode");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("1") << "a" << 1;
        QTest::newRow("15") << QString(15, 'p') << 1;
        QTest::newRow("16") << QString(16, 'p') << 3;
        QTest::newRow("15 non-ASCII") << QString(15, QChar(0xFC)) << 1;
        QTest::newRow("15 outside the BMP") << QString::fromUcs4(std::u32string(15, U'\U0001F600').c_str(), 15) << 1;
    }
    void passwordKeyMode()
    {
        QFETCH(QString, password);
        QFETCH(int, mode);
        QCOMPARE(PasswordKeyMode(password), mode);
        const TPasswordCandidates candidates(password);
        QCOMPARE(candidates.KeyMode(), mode);
    }

    void passwordCandidates_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArrayList>("bytes");
        QTest::newRow("ASCII: one form") << "secret" << QByteArrayList {"secret"};
        QTest::newRow("Grüße: UTF-8, then Windows-1252")
            << QString::fromUtf8("Grüße")
            << QByteArrayList {QByteArray::fromHex("4772c3bcc39f65"), QByteArray::fromHex("4772fcdf65")};
        QTest::newRow("euro sign") << QString::fromUtf8("a€")
            << QByteArrayList {QByteArray::fromHex("61e282ac"), QByteArray::fromHex("6180")};
        QTest::newRow("not in Windows-1252: UTF-8 only") << QString::fromUtf8("пароль")
            << QByteArrayList {QString::fromUtf8("пароль").toUtf8()};
    }
    void passwordCandidates()
    {
        QFETCH(QString, password);
        QFETCH(QByteArrayList, bytes);
        const TPasswordCandidates candidates(password);
        QCOMPARE(candidates.Count(), bytes.size());
        for (int i = 0; i < bytes.size(); ++i)
            QCOMPARE(candidates.Bytes(i), bytes[i]);
    }

    void windows1252AgreesWithIconv()
    {
        const QString password = QString::fromUtf8("Grüße");
        const ToolResult r = runTool("iconv", {"-f", "UTF-8", "-t", "WINDOWS-1252"}, password.toUtf8());
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        QCOMPARE(TPasswordCandidates(password).Bytes(1), r.out);
    }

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

    void passwordAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("encCopy");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("action");
        QTest::newRow("cancel") << int(rkGzip) << false << false << "pw" << int(paCancel);
        QTest::newRow("enc, empty: copy as it is") << int(rkPlain) << true << true << "" << int(paCopyAsIs);
        QTest::newRow("gze, empty: skip") << int(rkGzip) << false << true << "" << int(paSkip);
        QTest::newRow("encrypted zip, empty: skip") << int(rkZip) << false << true << "" << int(paSkip);
        QTest::newRow("enc, password") << int(rkPlain) << true << true << "pw" << int(paDecrypt);
        QTest::newRow("gze, password") << int(rkGzip) << false << true << "pw" << int(paDecrypt);
    }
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

    void passwordAfterAttempt_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("candidate");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("action");
        QTest::newRow("success") << true << 0 << 0 << 2 << int(paDone);
        QTest::newRow("other error") << true << 0x5104 << 0 << 2 << int(paDone);
        QTest::newRow("wrong, UTF-8 of two: Windows-1252 next") << true << 0x510B << 0 << 2 << int(paTryNext);
        QTest::newRow("wrong, last form: ask again") << true << 0x510B << 1 << 2 << int(paAskAgain);
        QTest::newRow("wrong, ASCII: ask again") << true << 0x410B << 0 << 1 << int(paAskAgain);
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

    void fileCopyInfo()
    {
        const TFileCopyInfo flags("a.gze", 2.5, true, false, true);
        QVERIFY(flags.Compressed && !flags.ZipCompressed && flags.Encrypted);
        QCOMPARE(flags.FSize, qint64(0));
        const TFileCopyInfo sized("a.txt", 2.5, 1234);
        QVERIFY(!sized.Compressed && !sized.ZipCompressed && !sized.Encrypted);
        QCOMPARE(sized.FSize, qint64(1234));
        QCOMPARE(sized.FTimeStamp, 2.5);
    }
};

SORVANE_TEST_MAIN(TestRestoreMain)
#include "tst_RestoreMain.moc"
