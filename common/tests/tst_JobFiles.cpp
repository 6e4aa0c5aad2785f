/*
 * Checks how backup and restore jobs are written to and read from UTF-16 ini files. The tests fill
 * a job structure, often from sampleJob(), write it into a temporary folder and inspect the result
 * with TUnicodeIniFile, with ReadBackupJob or with iconv and Python's configparser, which share no
 * code with the writer and so would reveal an error that the project's own reader repeats. Other
 * tests make the write fail and compare the old file byte for byte. The folder in m_dir is renewed
 * before each test, so no files pass from one to the next. The last test hands a job to a separate
 * process.
 */
#include "common/Crypt.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/JobFiles.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace sorvane::test;

namespace {

// A file that cannot be opened gives an empty array, just like an empty file. Tests that compare
// old and new content therefore rely on the file having been written first.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString golden(const QString& name)
{
    return QString::fromUtf8(readAll(QStringLiteral(SORVANE_TEST_DATA "/JobFiles/") + name));
}

// Text as the suite writes it: byte-order mark, UTF-16LE, CR LF.
void writeUtf16(const QString& path, QString text)
{
    // Everything is brought to LF first. Replacing LF directly would turn a CR LF already in the
    // text into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes("\xFF\xFE", 2);
    // utf16() delivers the code units in the byte order of the host, which matches the mark FF FE
    // on a little-endian machine. Each unit takes two bytes, so "[Mail]" with its 6 units gives 12
    // bytes.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QFile f(path);
    // A failing check here records the failure but leaves only this helper; the calling test goes
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QString normalised(QString text)
{
    // Line ends and blank space at either end of the text do not count in comparisons; blank lines
    // in between do.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.trimmed();
}

// The file through iconv, as UTF-8 text.
QString throughIconv(const QString& path)
{
    // With plain "UTF-16" as the source, iconv takes the byte order from the mark at the start and
    // drops the mark, so it does not turn up in the text that is compared.
    const ToolResult r = runTool(QStringLiteral("iconv"),
        {QStringLiteral("-f"), QStringLiteral("UTF-16"), QStringLiteral("-t"),
            QStringLiteral("UTF-8"), path});
    if (!r.ok())
        qWarning() << "iconv:" << r.describe();
    return QString::fromUtf8(r.out);
}

// The file as Python's configparser reads it (strict: no duplicate sections or keys), as
// JSON: [[section, [[key, value], ...]], ...] in file order.
QJsonArray throughConfigparser(const QString& path)
{
    // Interpolation is off because values such as "/media/backup/%date%" contain percent signs
    // that configparser would otherwise try to expand. optionxform = str keeps the case of the
    // keys, which are lowered by default. A duplicate section or key raises an exception, so the
    // script ends without output.
    const ToolResult r = runPython(
        QStringLiteral(
            "import configparser, json, sys\n"
            "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
            "p.optionxform = str\n"
            "p.read(sys.argv[1], encoding='utf-16')\n"
            "print(json.dumps([[s, [[k, v] for k, v in p.items(s)]] for s in p.sections()]))\n"),
        {path});
    if (!r.ok())
        qWarning() << "configparser:" << r.describe();
    // Output that is no JSON gives an empty array. A failed script thus shows up as a mismatch
    // with the golden text as well as in the warning.
    return QJsonDocument::fromJson(r.out).array();
}

// The same lines parsed from a golden text.
QJsonArray parsedText(const QString& text)
{
    // Builds the same nesting as the Python script. A section is complete only when the next
    // header or the end of the text is reached, so it is appended at the following header, and the
    // last one after the loop.
    QJsonArray sections;
    QJsonArray keys;
    QString section;
    for (const QString& line : normalised(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            if (!section.isEmpty())
                sections.append(QJsonArray {section, keys});
            // Drops both brackets: "[Global]" has 8 characters, and the 6 from index 1 are
            // "Global".
            section = line.mid(1, line.size() - 2);
            keys = QJsonArray();
        } else if (line.contains(QLatin1Char('='))) {
            // The first equals sign separates key and value; further ones belong to the value.
            // Blanks around it are kept here but stripped by configparser, so golden files have to
            // do without them.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            keys.append(QJsonArray {line.left(eq), line.mid(eq + 1)});
        }
    }
    if (!section.isEmpty())
        sections.append(QJsonArray {section, keys});
    return sections;
}

// The mail section as the mail settings write and read it: erased, then written.
TJobMailSection testMail(QString smtp, QString recipients)
{
    TJobMailSection mail;
    // The strings are captured by value because the function object is called after testMail() has
    // returned. Erasing first removes keys of an earlier mail section that are not written again.
    mail.Write = [smtp, recipients](TMemIniFile& ini, const QString& section) {
        ini.EraseSection(section);
        ini.WriteString(section, QStringLiteral("SMTP"), smtp);
        ini.WriteString(section, QStringLiteral("Recipients"), recipients);
    };
    // Reports only whether the section is usable, with both server and recipients present, and
    // stores nothing. The reading tests can therefore pass empty strings to testMail().
    mail.Read = [](const TMemIniFile& ini, const QString& section) {
        return !ini.ReadString(section, QStringLiteral("SMTP"), {}).isEmpty()
            && !ini.ReadString(section, QStringLiteral("Recipients"), {}).isEmpty();
    };
    return mail;
}

TBackupJob sampleJob()
{
    // BuDir, LogMode and LogDir are left at their defaults; unattendedOverrides() sets them
    // itself. LogIndex 1 appears in the file as LogFile=2. MailDir ends in a slash, which must not
    // be doubled when a subfolder is appended.
    TBackupJob job;
    job.Destination = QStringLiteral("/media/backup/%date%");
    job.DriveId = QStringLiteral("Drv?");
    job.MailMode = 1;
    job.LogIndex = 1;
    job.MailDir = QStringLiteral("/home/u/.thunderbird/q8w7e6r5.default-release/");
    job.ExcludedFiles = QStringLiteral("parent.lock,global-messages-db.sqlite,lock,.parentlock");
    job.ExcludedTypes = QStringLiteral("SQLITE-SHM,SQLITE-WAL");
    return job;
}

quint32 modeOf(const QString& path)
{
    struct stat st { };
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. If stat
    // fails the result is 0, which no test expects, so a missing file cannot pass as a private
    // one.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class TestJobFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void jobNames_data();
    void jobNames();
    void goldenFiles_data();
    void goldenFiles();
    void maskList_data();
    void maskList();
    void calendarOff();
    void unattendedOverrides();
    void readRules_data();
    void readRules();
    void readMissing();
    void passwordRoundTrip_data();
    void passwordRoundTrip();
    void privateMode();
    void failedSaveKeepsOldJob();
    void unreadableJobNotOverwritten();
    void unstorableValueKeepsOldJob();
    void restoreJobErasesGlobal();
    void standInReadsJob();

private:
    // Usable only once init() has run, as m_dir is null before that.
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Owns the folder of the current test. Replacing the pointer deletes the previous folder with
    // its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestJobFiles::initTestCase()
{
    // Set once for all tests, before the first job is written.
    ProgramInfo.Version = QStringLiteral("4.6.0.0");
    // Both tools are needed by the golden comparisons. A failure in initTestCase() keeps Qt Test
    // from running the remaining tests, so a missing tool is reported once rather than as many odd
    // mismatches.
    QVERIFY(hasTool(QStringLiteral("iconv")));
    QVERIFY(hasTool(QStringLiteral("python3")));
}

void TestJobFiles::init()
{
    // Qt Test calls init() before each data row too, so rows that use the same file name do not
    // meet each other's files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestJobFiles::jobNames_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("restore");
    QTest::newRow("plain") << "default-release"
                           << "/jobs/nk-default-release.buj"
                           << "/jobs/nk-default-release.rsj";
    QTest::newRow("colon") << "work:2024"
                           << "/jobs/nk-work_2024.buj"
                           << "/jobs/nk-work_2024.rsj";
    // Nine characters are replaced, each by one underscore, so the ten letters stay apart.
    QTest::newRow("every bad character") << "a\"b*c/d:e<f>g?h\\i|j"
                                         << "/jobs/nk-a_b_c_d_e_f_g_h_i_j.buj"
                                         << "/jobs/nk-a_b_c_d_e_f_g_h_i_j.rsj";
    // The literal is split after \x7f because a hex escape takes in all hex digits that follow,
    // and the "d" is one. Tab, line feed, 0x7F and 0x01 each become an underscore.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x7f"
                                                          "d\x01")
                                        << "/jobs/nk-a_b_c_d_.buj"
                                        << "/jobs/nk-a_b_c_d_.rsj";
    // Dots are kept and only slashes replaced. That is enough to keep the job in its folder, since
    // ".." without a slash beside it is just part of a file name.
    QTest::newRow("leaves the folder") << "../../etc/cron.d/x"
                                       << "/jobs/nk-.._.._etc_cron.d_x.buj"
                                       << "/jobs/nk-.._.._etc_cron.d_x.rsj";
    QTest::newRow("blank and umlaut")
        << QStringLiteral("Müller privat") << QStringLiteral("/jobs/nk-Müller privat.buj")
        << QStringLiteral("/jobs/nk-Müller privat.rsj");
}

void TestJobFiles::jobNames()
{
    QFETCH(QString, profile);
    QFETCH(QString, backup);
    QFETCH(QString, restore);
    const QString name = BackupJobName(QStringLiteral("/jobs/"), profile);
    // The restore name is derived from the finished backup name, not from the profile, so both
    // carry the same replacements and differ only in their ending.
    QCOMPARE(name, backup);
    QCOMPARE(RestoreJobName(name), restore);
}

void TestJobFiles::goldenFiles_data()
{
    QTest::addColumn<QString>("before");  // empty: a new file
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("noCompression");
    QTest::newRow("new job") << QString() << "new.buj.txt" << QString() << false;
    // The earlier file is overwritten in place: keys the writer does not know must survive, while
    // the mail section is erased and rebuilt by testMail().
    QTest::newRow("foreign keys kept, mail replaced whole") << "foreign.before.txt"
                                                            << "foreign.buj.txt"
                                                            << "Sorvex's own note" << false;
}

void TestJobFiles::goldenFiles()
{
    QFETCH(QString, before);
    QFETCH(QString, expected);
    QFETCH(QString, note);
    QFETCH(bool, noCompression);
    const QString file = path(QStringLiteral("nk-default-release.buj"));
    // For a new job nothing is put there beforehand, so the writer has to cope with a file that
    // does not exist yet.
    if (!before.isEmpty())
        writeUtf16(file, golden(before));
    TBackupJob job = sampleJob();
    job.TaskNote = note;
    job.NoCompression = noCompression;
    QString error, reason;
    QVERIFY2(WriteBackupJob(file, job, false,
                 testMail(QStringLiteral("smtp.example.org"), QStringLiteral("anna@example.org")),
                 error, reason),
        qPrintable(reason));
    // The job is passed by reference and an empty note is filled in there too, so that the
    // caller's copy agrees with the file.
    if (note.isEmpty())
        QCOMPARE(job.TaskNote, QStringLiteral("#Thunderbird mail backup#"));

    const QByteArray bytes = readAll(file);
    // The mark is checked on the raw bytes because the two readers below consume it.
    QVERIFY(bytes.startsWith(QByteArray("\xFF\xFE", 2)));
    // The text comparison covers the layout and order of the lines; the one after it shows that a
    // strict ini parser finds the same sections, keys and values.
    QCOMPARE(normalised(throughIconv(file)), normalised(golden(expected)));
    QCOMPARE(throughConfigparser(file), parsedText(golden(expected)));
}

void TestJobFiles::maskList_data()
{
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("last");
    // Six masks are present without any exclusion. Each item of the list adds one, so "Junk,Trash"
    // gives 8. An empty list adds nothing, but the empty item after the comma in "Junk," counts
    // and is stored as an empty mask.
    QTest::newRow("none") << QString() << 6 << "datareporting";
    QTest::newRow("two folders") << "Junk,Trash" << 8 << "Trash";
    QTest::newRow("one with an empty item") << "Junk," << 8 << "";
}

void TestJobFiles::maskList()
{
    QFETCH(QString, exclude);
    QFETCH(int, count);
    QFETCH(QString, last);
    const QString file = path(QStringLiteral("masks.buj"));
    // An earlier job with more masks: the stale keys go.
    writeUtf16(file, QStringLiteral("[DirFilter]\nMask000=a\nMask009=z\nmask010=y\nCount=11\n"));
    // The old file also holds "mask010" in lower case, so stale keys have to be found regardless
    // of case.
    TBackupJob job = sampleJob();
    job.ExcludedDirs = exclude;
    QString error, reason;
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    QCOMPARE(ini->ReadInteger(QStringLiteral("DirFilter"), QStringLiteral("Count"), -1), count);
    // One key for each mask plus Count: 7 keys for 6 masks. A stale mask left behind would make it
    // more.
    QCOMPARE(ini->ReadSection(QStringLiteral("DirFilter")).size(), count + 1);
    // Numbering starts at 0 and is padded to three digits, so 6 masks end at Mask005 and 8 at
    // Mask007.
    const QString lastKey = QStringLiteral("Mask%1").arg(count - 1, 3, 10, QLatin1Char('0'));
    QVERIFY(ini->ValueExists(QStringLiteral("DirFilter"), lastKey));
    // The last mask may be empty. The default "?" tells an empty value from a missing key.
    QCOMPARE(ini->ReadString(QStringLiteral("DirFilter"), lastKey, QStringLiteral("?")), last);
    // The same masks are stored a second time, as a single value in the section of the folder
    // itself.
    QCOMPARE(ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("DirFilter"), {}),
        JobDirMasks(exclude));
    QVERIFY(!ini->SectionExists(QStringLiteral("Mail")));  // no mail writer: left alone
}

void TestJobFiles::calendarOff()
{
    const QString file = path(QStringLiteral("cal.buj"));
    TBackupJob job = sampleJob();
    job.Calendar = false;
    QString error, reason;
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    // Switching the calendar off disables its entry but does not remove it: Dir001 keeps its
    // source, and DirCount stays at 2.
    QCOMPARE(ini->ReadString(QStringLiteral("Dir001"), QStringLiteral("Enabled"), {}),
        QStringLiteral("0"));
    QCOMPARE(ini->ReadString(QStringLiteral("Dir001"), QStringLiteral("Source"), {}),
        QStringLiteral("/home/u/.thunderbird/q8w7e6r5.default-release/calendar-data"));
    QCOMPARE(ini->ReadInteger(QStringLiteral("Global"), QStringLiteral("DirCount"), 0), 2);
}

void TestJobFiles::unattendedOverrides()
{
    const QString file = path(QStringLiteral("force.buj"));
    TBackupJob job = sampleJob();
    // These three values take effect in the second call, where the third argument is true. In the
    // first call Destination and LogIndex decide, so LogIndex 1 gives LogFile=2 in spite of
    // LogMode 0.
    job.BuDir = QStringLiteral("/mnt/usb/%date%");
    job.LogMode = 0;
    job.LogDir = QStringLiteral("/var/log/sv/");
    QString error, reason;
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    auto ini = TUnicodeIniFile::CreateForRead(file);
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), {}),
        job.Destination);
    QCOMPARE(ini->ReadInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), -1), 2);
    QVERIFY(WriteBackupJob(file, job, true, {}, error, reason));
    ini = TUnicodeIniFile::CreateForRead(file);
    QCOMPARE(
        ini->ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), {}), job.BuDir);
    // LogMode goes into the file unchanged, whereas LogIndex is raised by one. The 0 here could
    // not come from a LogIndex of 0, which would be written as 1.
    QCOMPARE(ini->ReadInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), -1), 0);
    QCOMPARE(ini->ReadString(QStringLiteral("Global"), QStringLiteral("LogName"), {}),
        QStringLiteral("/var/log/sv/%taskname%.log"));
}

void TestJobFiles::readRules_data()
{
    QTest::addColumn<QString>("global");  // lines of section Global
    QTest::addColumn<QString>("mail");  // lines of section Mail
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("logIndex");
    QTest::addColumn<int>("mailMode");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<bool>("fixPassword");
    QTest::addColumn<int>("syncMode");
    QTest::addColumn<bool>("recycler");
    QTest::addColumn<bool>("noCompression");
    QTest::addColumn<int>("backupCount");
    // Both keys are needed before SendMail counts, as the reader passed to ReadBackupJob() demands
    // a server and recipients.
    const QString mailOk = QStringLiteral("SMTP=s\nRecipients=r\n");
    // With empty sections each value takes its default; the backup count is 1, not 0.
    QTest::newRow("defaults") << ""
                              << ""
                              << "" << 0 << 0 << false << false << 0 << false << false << 1;
    // The file may hold # in place of double quotes; reading turns them into quotes.
    QTest::newRow("default note") << "Note=#Thunderbird mail backup#"
                                  << ""
                                  << "\"Thunderbird mail backup\"" << 0 << 0 << false << false << 0
                                  << false << false << 1;
    // LogFile counts from 1 and LogIndex from 0, so 1 and 2 map to 0 and 1. Values outside that
    // range, such as 0 and 3, fall back to index 0.
    QTest::newRow("log 0 shows short")
        << "LogFile=0"
        << ""
        << "" << 0 << 0 << false << false << 0 << false << false << 1;
    QTest::newRow("log 3 shows short")
        << "LogFile=3"
        << ""
        << "" << 0 << 0 << false << false << 0 << false << false << 1;
    QTest::newRow("log 2 long") << "LogFile=2"
                                << ""
                                << "" << 1 << 0 << false << false << 0 << false << false << 1;
    QTest::newRow("mail without recipients")
        << "SendMail=1"
        << "SMTP=s\n"
        << "" << 0 << 0 << false << false << 0 << false << false << 1;
    QTest::newRow("mail on error")
        << "SendMail=2" << mailOk << "" << 0 << 2 << false << false << 0 << false << false << 1;
    // An unknown mode switches mail off even though the mail section is complete.
    QTest::newRow("mail mode out of range")
        << "SendMail=9" << mailOk << "" << 0 << 0 << false << false << 0 << false << false << 1;
    QTest::newRow("fixed password without encryption")
        << "FixPassword=1"
        << ""
        << "" << 0 << 0 << false << false << 0 << false << false << 1;
    // A fixed password counts only together with encryption. Encrypt=2 shows that the value need
    // not be 1 to switch it on.
    QTest::newRow("fixed password with encryption")
        << "Encrypt=2\nFixPassword=1"
        << ""
        << "" << 0 << 0 << true << true << 0 << false << false << 1;
    QTest::newRow("recycler without sync")
        << "UseRecycler=1"
        << ""
        << "" << 0 << 0 << false << false << 0 << false << false << 1;
    // The recycler depends on synchronisation in the same way. SyncMode=5 is out of range and
    // reads as 1, not as 0.
    QTest::newRow("recycler with sync")
        << "SyncMode=5\nUseRecycler=1"
        << ""
        << "" << 0 << 0 << false << false << 1 << true << false << 1;
    QTest::newRow("no compression, counter")
        << "Compress=0\nBackupCount=12"
        << ""
        << "" << 0 << 0 << false << false << 0 << false << true << 12;
}

void TestJobFiles::readRules()
{
    QFETCH(QString, global);
    QFETCH(QString, mail);
    const QString file = path(QStringLiteral("read.buj"));
    // The rows for Global have no line end after their last key, so one is added before the next
    // header.
    writeUtf16(file, QStringLiteral("[Global]\n") + global + QStringLiteral("\n[Mail]\n") + mail);
    TBackupJob job;
    // Values that differ from the expected ones: a reader that skipped missing or invalid keys
    // would leave "before" and true standing.
    job.TaskNote = QStringLiteral("before");
    job.FixPassword = true;
    QVERIFY(ReadBackupJob(file, job, testMail({}, {})));
    QTEST(job.TaskNote, "note");
    QTEST(job.LogIndex, "logIndex");
    QTEST(job.MailMode, "mailMode");
    QTEST(job.Encrypt, "encrypt");
    QTEST(job.FixPassword, "fixPassword");
    QTEST(job.SyncMode, "syncMode");
    QTEST(job.UseRecycler, "recycler");
    QTEST(job.NoCompression, "noCompression");
    QTEST(job.BackupCount, "backupCount");
    // No row names a drive, so this is the default.
    QCOMPARE(job.DriveId, QStringLiteral("Drv?"));

    // Written back: the note with its double quotes, the log mode within range.
    QString error, reason;
    job.MailDir = QStringLiteral("/p");
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    // Reading has already brought the index into range, so a file with LogFile=3 now holds 1.
    QCOMPARE(ini->ReadInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), -1),
        job.LogIndex + 1);
    // WriteBackupJob() has filled in an empty note by now, so rows without a note are compared
    // with the default text.
    if (!job.TaskNote.isEmpty())
        QCOMPARE(
            ini->ReadString(QStringLiteral("Global"), QStringLiteral("Note"), {}), job.TaskNote);
}

void TestJobFiles::readMissing()
{
    TBackupJob job;
    job.TaskNote = QStringLiteral("kept");
    job.LogIndex = 1;
    // A missing file is reported by the return value, and the job keeps what it held, so a caller
    // can go on with its own settings.
    QVERIFY(!ReadBackupJob(path(QStringLiteral("missing.buj")), job, {}));
    QCOMPARE(job.TaskNote, QStringLiteral("kept"));
    QCOMPARE(job.LogIndex, 1);
}

void TestJobFiles::passwordRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "correct horse";
    // U+00FC takes two bytes in UTF-8, so the 64 characters give 128 bytes. A limit counted in
    // bytes would cut this password short but not the 64 ASCII characters of the next row.
    QTest::newRow("64 characters, 128 bytes") << QString(64, QChar(0x00FC));
    QTest::newRow("64 ascii") << QString(64, QLatin1Char('x'));
}

void TestJobFiles::passwordRoundTrip()
{
    QFETCH(QString, password);
    const QString file = path(QStringLiteral("pwd.buj"));
    TBackupJob job = sampleJob();
    // Needed for the way back: without Encrypt the reader drops FixPassword, as the rows of
    // readRules() show.
    job.Encrypt = true;
    job.CryptMode = 1;
    job.FixPassword = true;
    job.CryptPwd = password;
    QString error, reason;
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    const QByteArray stored =
        ini->ReadString(QStringLiteral("Global"), QStringLiteral("Password"), {}).toLatin1();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(password.toUtf8()));
    // The suite's stored-password reader (also the main program's) gives the whole password.
    QCOMPARE(QString::fromUtf8(DecryptSetting(SettingsKey(), stored, false)), password);
    // Starts from a default job, so the password and the modes can only come from the file.
    TBackupJob back;
    QVERIFY(ReadBackupJob(file, back, {}));
    QCOMPARE(back.CryptPwd, password);
    QVERIFY(back.FixPassword);
    QCOMPARE(back.CryptMode, 1);
}

void TestJobFiles::privateMode()
{
    const QString fresh = path(QStringLiteral("fresh.buj"));
    const QString wide = path(QStringLiteral("wide.buj"));
    writeUtf16(wide, QStringLiteral("[Global]\nBackupCount=2\n"));
    // Set explicitly, because the umask may already have given the file narrower rights, and then
    // the test would prove nothing.
    QVERIFY(::chmod(QFile::encodeName(wide).constData(), 0644) == 0);
    TBackupJob job = sampleJob();
    QString error, reason;
    QVERIFY(WriteBackupJob(fresh, job, false, {}, error, reason));
    QVERIFY(WriteBackupJob(wide, job, false, {}, error, reason));
    QCOMPARE(modeOf(fresh), 0600u);
    // Overwriting must not carry over the rights of the old file. A job can contain a stored
    // password, so 0644 has to become 0600.
    QCOMPARE(modeOf(wide), 0600u);
    TRestoreJob restore;
    QVERIFY(WriteRestoreJob(path(QStringLiteral("fresh.rsj")), restore, error, reason));
    QCOMPARE(modeOf(path(QStringLiteral("fresh.rsj"))), 0600u);
}

void TestJobFiles::failedSaveKeepsOldJob()
{
    TinyTmpfs disk(64);
    QVERIFY2(disk.isMounted(), qPrintable(disk.reason()));
    const QString file = disk.path() + QStringLiteral("/nk-x.buj");
    // The old job has to be written and remembered before fill() takes the remaining space.
    writeUtf16(file, QStringLiteral("[Global]\nBackupCount=3\n"));
    const QByteArray old = readAll(file);
    disk.fill();
    TBackupJob job = sampleJob();
    QString error, reason;
    QVERIFY(!WriteBackupJob(file, job, false, {}, error, reason));
    // The message names the task file; the cause is returned separately in reason.
    QCOMPARE(error, QStringLiteral("Error saving task \"%1\"!").arg(file));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readAll(file), old);
    TRestoreJob restore;
    // The restore writer is aimed at the same file and must leave it alone as well.
    QVERIFY(!WriteRestoreJob(file, restore, error, reason));
    QCOMPARE(readAll(file), old);
    // Nothing half-written is left beside it.
    QCOMPARE(
        QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        2);
}

void TestJobFiles::unreadableJobNotOverwritten()
{
    // A folder where the job should be, and a job in a missing folder.
    const QString folder = path(QStringLiteral("nk-dir.buj"));
    // The inner folder keeps the outer one from being empty, so it could not simply be removed to
    // make room for the job.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
    TBackupJob job = sampleJob();
    QString error, reason;
    QVERIFY(!WriteBackupJob(folder, job, false, {}, error, reason));
    QVERIFY(QFileInfo(folder + QStringLiteral("/inner")).isDir());
    // Missing parent folders are not created for a job; the write fails.
    QVERIFY(!WriteBackupJob(
        path(QStringLiteral("no/such/folder/x.buj")), job, false, {}, error, reason));
    QVERIFY(error.startsWith(QStringLiteral("Error saving task")));
}

void TestJobFiles::unstorableValueKeepsOldJob()
{
    const QString existing = path(QStringLiteral("nk-old.buj"));
    writeUtf16(existing, QStringLiteral("[Global]\nBackupCount=3\n"));
    const QByteArray old = readAll(existing);
    TBackupJob job = sampleJob();
    // An ini value ends with its line, so the part after the line feed would be read back as a
    // line of its own. The writer refuses the whole job instead of storing half the value.
    job.Destination = QStringLiteral("/media/two\nlines");
    QString error, reason;
    QVERIFY(!WriteBackupJob(existing, job, false, {}, error, reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(readAll(existing), old);
    const QString fresh = path(QStringLiteral("nk-new.buj"));
    QVERIFY(!WriteBackupJob(fresh, job, false, {}, error, reason));
    // The refusal must come before the file is created, or an empty or partial job would remain.
    QVERIFY(!QFileInfo::exists(fresh));
    TRestoreJob restore;
    // A lone carriage return is refused in the same way as a line feed.
    restore.DestDir = QStringLiteral("a\rb");
    QVERIFY(!WriteRestoreJob(existing, restore, error, reason));
    QCOMPARE(readAll(existing), old);
}

void TestJobFiles::restoreJobErasesGlobal()
{
    const QString fresh = path(QStringLiteral("nk-p.rsj"));
    TRestoreJob restore;
    restore.Source = QStringLiteral("/media/backup/home/u/.thunderbird/q8w7e6r5.default-release");
    restore.DestDir = QStringLiteral("/home/u/Mail Restored");
    restore.ClearDest = true;
    restore.UnCompress = 3;
    restore.LogDir = QStringLiteral("/var/log/sv/");
    restore.DriveId = QStringLiteral("Drv?");
    QString error, reason;
    QVERIFY(WriteRestoreJob(fresh, restore, error, reason));
    QCOMPARE(normalised(throughIconv(fresh)), normalised(golden(QStringLiteral("new.rsj.txt"))));
    QCOMPARE(throughConfigparser(fresh), parsedText(golden(QStringLiteral("new.rsj.txt"))));

    // Over a backup job: Global goes, a DirPrefix of an earlier restore job goes, the rest stays.
    const QString over = path(QStringLiteral("over.rsj"));
    // The golden backup job supplies Global and the folder sections. The appended section has one
    // key that the restore writer must remove and one it does not know.
    writeUtf16(over,
        golden(QStringLiteral("new.buj.txt"))
            + QStringLiteral("\n[Restore]\nDirPrefix=old\nOwnKey=1\n"));
    QVERIFY(WriteRestoreJob(over, restore, error, reason));
    const auto ini = TUnicodeIniFile::CreateForRead(over);
    QVERIFY(!ini->SectionExists(QStringLiteral("Global")));
    QVERIFY(!ini->ValueExists(QStringLiteral("Restore"), QStringLiteral("DirPrefix")));
    QCOMPARE(ini->ReadString(QStringLiteral("Restore"), QStringLiteral("OwnKey"), {}),
        QStringLiteral("1"));
    QCOMPARE(ini->ReadString(QStringLiteral("Restore"), QStringLiteral("ClearDest"), {}),
        QStringLiteral("1"));
    // Only Global is erased as a whole, so the folder sections of the backup job survive.
    QVERIFY(ini->SectionExists(QStringLiteral("Dir000")));
}

void TestJobFiles::standInReadsJob()
{
    // The main program's stand-in reads the job as it is written.
    const QString file = path(QStringLiteral("nk-stand in.buj"));
    const QString record = path(QStringLiteral("record.jsonl"));
    const QString profile = path(QStringLiteral("profile"));
    QVERIFY(QDir().mkpath(profile));
    TBackupJob job = sampleJob();
    job.Destination = path(QStringLiteral("dest"));
    // Given without a slash at the end, as the source in the job is compared with it exactly.
    job.MailDir = profile;
    job.Encrypt = true;
    job.CryptMode = 1;
    job.FixPassword = true;
    job.CryptPwd = QStringLiteral("Geheimnis");
    QString error, reason;
    QVERIFY(WriteBackupJob(file, job, false, {}, error, reason));
    QProcess p;
    // The inherited environment is extended rather than replaced, so the child still finds what it
    // needs to start. The variable tells it where to leave its record.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(StandInRecordVar), record);
    p.setProcessEnvironment(env);
    p.start(standInProgram(), {file, QStringLiteral("-hide")});
    // False after 30 seconds, and also if the program could not be started.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QList<QJsonObject> records = readStandInRecords(record);
    // One start gives one record, so the checks below can take the first entry.
    QCOMPARE(records.size(), 1);
    const QJsonObject keys = records[0].value(QStringLiteral("jobKeys")).toObject();
    const QJsonObject global = keys.value(QStringLiteral("Global")).toObject();
    QCOMPARE(global.value(QStringLiteral("Destination")).toString(), job.Destination);
    const QByteArray stored = global.value(QStringLiteral("Password")).toString().toLatin1();
    // The encrypted text has passed through another process and its JSON record and must still
    // decrypt to the original password.
    QCOMPARE(QString::fromUtf8(DecryptSetting(SettingsKey(), stored, false)), job.CryptPwd);
    QCOMPARE(
        keys.value(QStringLiteral("Dir000")).toObject().value(QStringLiteral("Source")).toString(),
        profile);
}

SORVANE_TEST_MAIN(TestJobFiles)
#include "tst_JobFiles.moc"
