/*
 * Drives the Unstow window on real files: a test makes a backup with the suite's writers or
 * outside tools, sets controls by object name, clicks Restore and checks the target tree, the
 * message boxes and the log. That click returns when the run has ended, so answers for password
 * and details dialogs are armed before it. init gives each data row its own source and target
 * folder below one temporary folder. Some tests skip the window and call a rule, the command-line
 * parser or a worker thread directly.
 */
#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/SourceTree.h"
#include "common/AesLib.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ListUtils.h"
#include "common/SvUtils.h"
#include "common/TextFilter.h"
#include "common/WinUtils.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/StatWind.h"
#include "engine/ArchiveWriting.h"
#include "engine/EncryptedCopyFile.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "engine/SingleEntryZipFile.h"
#include "engine/SuiteGzipFile.h"
#include "engine/XlFileUtils.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/Iconv.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace sorvane::test;

namespace {

// A gzip member made by hand whose header stores Stored as the name; gzip -t checks it.
// Empty when it was made and gzip takes it, else what went wrong.
QString WriteGzipNamed(const QString& Path, const QByteArray& Stored, const QByteArray& Data)
{
    // Name and data travel as hex, so bytes that are no text survive the command line. The window
    // size -15 asks zlib for a bare deflate stream, because the script writes the gzip head and
    // the tail with checksum and length itself.
    const ToolResult made = runPython(
        QStringLiteral("import sys, zlib, struct\n"
                       "name, data = bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])\n"
                       "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                       "body = c.compress(data) + c.flush()\n"
                       "head = b'\\x1f\\x8b\\x08\\x08' + struct.pack('<I', 0) + b'\\x00\\x03' + "
                       "name + b'\\x00'\n"
                       "tail = struct.pack('<II', zlib.crc32(data), len(data))\n"
                       "open(sys.argv[1], 'wb').write(head + body + tail)\n"),
        {Path, QString::fromLatin1(Stored.toHex()), QString::fromLatin1(Data.toHex())});
    if (!made.ok())
        return made.describe();
    // An outside opinion on the handmade bytes: a mistake in the script shows up here and not
    // later as a failed restore.
    const ToolResult check = runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), Path});
    return check.ok() ? QString() : check.describe();
}

}  // namespace

// ---- The window ----

namespace {

// 15 bytes repeated 4000 times give 60000 bytes that compress very well; tests that need
// compressed data of some size make random numbers instead.
const QByteArray FormSample = QByteArray("restored bytes\n").repeated(4000);
// The two times lie a day apart, so a restored file's time tells whether it came from inside the
// backup or from the backup file itself.
constexpr qint64 StoredTime = 1700000000;  // the time inside the backup
constexpr qint64 BackupFileTime = StoredTime + 86400;  // the backup file's own time
// Stands in the target before a run. It matches no backup's content, so comparing with it shows
// whether a target file was left alone.
const QByteArray OldTarget("the user's own file\n");

// What MakeBackup can produce. kZip and kZipEncrypted go through the same writer; whether the
// result is encrypted depends on the key given, not on the kind.
enum TKind { kGzipTool, kGze, kEnc, kZip, kZipEncrypted, kPlain };

// Sets access and modification time in whole seconds and works on folders too. It follows links,
// and a missing path gives false.
bool SetTime(const QString& Path, qint64 Seconds)
{
    const utimbuf times {time_t(Seconds), time_t(Seconds)};
    return utime(QFile::encodeName(Path).constData(), &times) == 0;
}

qint64 TimeOf(const QString& Path)
{
    return QFileInfo(Path).lastModified().toSecsSinceEpoch();
}

// A file that cannot be opened reads as "<missing>", so a missing file and an empty one never
// compare equal in a check.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces an existing file. Writing moves the file's time and that of its folder when the file is
// new, so callers that care about times set them afterwards.
bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// A backup of Data named Name in Folder, made by the suite's writers (or gzip -N); Key: the
// password bytes it is keyed with. Returns the backup's path.
QString MakeBackup(TKind Kind, const QString& Folder, const QByteArray& Data,
    const QByteArray& Key = {}, int Level = -1)
{
    const QString name = QStringLiteral("data.txt");
    // Both kinds start from a plain file on disk: one is the backup already, the other is handed
    // to gzip.
    if (Kind == kGzipTool || Kind == kPlain) {
        const QString plain = Folder + QLatin1Char('/') + name;
        // The time has to be right before gzip runs, because gzip -N copies the file's
        // modification time into the header.
        if (!WriteFile(plain, Data) || !SetTime(plain, StoredTime))
            return {};
        if (Kind == kPlain)
            return SetTime(plain, BackupFileTime) ? plain : QString();
        const ToolResult gz = runTool(QStringLiteral("gzip"), {QStringLiteral("-N"), plain});
        // gzip replaces data.txt with data.txt.gz, which then gets the later time of the backup
        // file, so that the two times differ.
        return gz.ok() && SetTime(plain + QStringLiteral(".gz"), BackupFileTime)
            ? plain + QStringLiteral(".gz")
            : QString();
    }
    const QString ext = Kind == kGze ? QStringLiteral(".gze")
        : Kind == kEnc               ? QStringLiteral(".enc")
                                     : QStringLiteral(".zip");
    const QString path = Folder + QLatin1Char('/') + name + ext;
    QBuffer source;
    source.setData(Data);
    source.open(QIODevice::ReadOnly);
    QFile dest(path);
    if (!dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return {};
    const TSourceInfo info {name, Data.size(), StoredTime, 0x20};
    std::unique_ptr<TEncryption> crypt;
    // Without a key crypt stays null and the gzip and zip writers make an unencrypted backup. kEnc
    // dereferences it, so that kind needs a key.
    if (!Key.isEmpty())
        crypt = std::make_unique<TEncryption>(Key, 1, 0x10000);
    // Stays at -1 for a kind the switch does not handle, which gives the empty path callers check
    // for.
    int result = -1;
    switch (Kind) {
    case kGze:
        result = WriteSuiteGzipFile(source, dest, info, crypt.get(), Level);
        break;
    case kEnc:
        result = WriteEncryptedCopyFile(source, dest, info, *crypt);
        break;
    case kZip:
    case kZipEncrypted:
        result = WriteSingleEntryZipFile(source, dest, info, crypt.get());
        break;
    default:
        break;
    }
    // Closed before the time is set; data flushed on a later close would move the time to now.
    dest.close();
    return result == 0 && SetTime(path, BackupFileTime) ? path : QString();
}

// The answer that presses "Skip".
const QString SkipAnswer = QStringLiteral("<skip>");

// Answers the next password dialogs in turn: a password, SkipAnswer, or an empty optional for
// Cancel.
// Returns what each dialog showed as its prompt.
void AnswerNext(QList<std::optional<QString>> Answers, std::shared_ptr<QStringList> Prompts,
    const std::function<void()>& BeforeOk)
{
    // The end of the chain: after the last answer nothing stays armed, and one dialog more would
    // be left without an answer.
    if (Answers.isEmpty())
        return;
    // The handler owns a copy of the list and is mutable, so takeFirst below shortens that copy
    // and the rest can be passed on.
    whenModalOpens<TPasswordDialog>([Answers, Prompts, BeforeOk](TPasswordDialog* dialog) mutable {
        const std::optional<QString> answer = Answers.takeFirst();
        Prompts->append(Control<QLabel>(*dialog, "lblPrompt").text());
        // The next answer is armed before this dialog is answered: the click below may lead
        // straight to the next dialog, which would otherwise find nobody waiting.
        AnswerNext(Answers, Prompts, BeforeOk);
        // An empty optional means Cancel. An empty string is different: it is typed into the box
        // and confirmed with OK.
        if (!answer) {
            Control<QPushButton>(*dialog, "CancelBtn").click();
            return;
        }
        if (*answer == SkipAnswer) {
            Control<QPushButton>(*dialog, "btnSkip").click();
            return;
        }
        Control<QLineEdit>(*dialog, "edtPwd").setText(*answer);
        // Runs with the password typed and the dialog still open. Tests press Pause or Stop here,
        // at a moment when the run has started and no worker has the file yet.
        if (BeforeOk)
            BeforeOk();
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
}

std::shared_ptr<QStringList> AnswerPasswords(
    const QList<std::optional<QString>>& Answers, const std::function<void()>& BeforeOk = {})
{
    // Shared, because the dialogs add their prompts after this function has returned. Its size
    // later tells how many dialogs were answered.
    auto prompts = std::make_shared<QStringList>();
    AnswerNext(Answers, prompts, BeforeOk);
    return prompts;
}

// Answers the next Left password dialogs by what they ask for: an .enc file with an empty
// password, the first other file with Skip, the rest with "pw".
void AnswerByKind(int Left, std::shared_ptr<QStringList> Prompts, std::shared_ptr<bool> Skipped)
{
    // Left counts the dialogs still to answer. The order in which files are met depends on the
    // file system, so the answer is chosen by what the prompt names.
    if (Left <= 0)
        return;
    whenModalOpens<TPasswordDialog>([Left, Prompts, Skipped](TPasswordDialog* dialog) {
        const QString prompt = Control<QLabel>(*dialog, "lblPrompt").text();
        Prompts->append(prompt);
        // As in AnswerNext, the next handler has to stand before a button here lets the run go on.
        AnswerByKind(Left - 1, Prompts, Skipped);
        if (prompt.contains(QStringLiteral(".enc"))) {
            Control<QLineEdit>(*dialog, "edtPwd").clear();
            Control<QPushButton>(*dialog, "OKBtn").click();
        } else if (!*Skipped) {
            *Skipped = true;
            Control<QPushButton>(*dialog, "btnSkip").click();
        } else {
            Control<QLineEdit>(*dialog, "edtPwd").setText(QStringLiteral("pw"));
            Control<QPushButton>(*dialog, "OKBtn").click();
        }
    });
}

}  // namespace

// The tests share the temporary folder and the program's settings file, which windows made earlier
// may have written. A test that depends on a setting therefore sets it on its own window or
// removes the file first.
class TestRestoreMain : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with it, including the round-trip tree that
    // several data rows reuse.
    QTemporaryDir m_dir;

    QString path(const QString& Name) const { return m_dir.filePath(Name); }
    // Source and target of the running test, set by init and empty before it.
    QString m_src;
    QString m_dst;

    // Makes a shown window with known settings: target m_dst, both kinds of archive unpacked,
    // existing files overwritten. A test that wants something else changes it after this call.
    // Gives null when the window does not appear, which callers check.
    std::unique_ptr<TMainForm> MakeForm(const QStringList& Args)
    {
        auto form = std::make_unique<TMainForm>(Args);
        // Takes the place of opening a document with another program; the path is recorded and
        // success reported, so tests can look at the extracted file.
        form->OpenDocument = [this](const QString& Path) {
            m_opened.append(Path);
            return true;
        };
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return nullptr;
        // Set after the window has read its stored settings, which may come from an earlier test,
        // so that these values win.
        Control<QComboBox>(*form, "cbTarget").setEditText(m_dst);
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(true);
        Control<QCheckBox>(*form, "ZipUnpackCB").setChecked(true);
        Control<QRadioButton>(*form, "rbOverwriteAll").setChecked(true);
        return form;
    }

    // Files in the target besides the expected ones (a temporary file left behind).
    QStringList TargetEntries() const
    {
        // Hidden and system entries are listed too, since a temporary file left beside the target
        // could be either.
        return QDir(m_dst).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The documents the Open button asked for, in order; init empties it, so an index into it
    // belongs to the running test.
    QStringList m_opened;

private Q_SLOTS:
    void existingTargetKeepsModeAndOwner_data()
    {
        QTest::addColumn<bool>("protect");
        QTest::newRow("box on") << true;
        QTest::newRow("box off") << false;
    }
    // Replaces an existing file whose mode and owner differ from what a new file would get. Both
    // rows expect the same, since the target is writable and the "write-protected" box has nothing
    // to decide.
    void existingTargetKeepsModeAndOwner()
    {
        QFETCH(bool, protect);
        const QString backup = MakeBackup(kGzipTool, m_src, FormSample);
        QVERIFY(!backup.isEmpty());
        const QString dest = m_dst + QStringLiteral("/data.txt");
        QVERIFY(WriteFile(dest, OldTarget));
        const QByteArray name = QFile::encodeName(dest);
        QCOMPARE(::chmod(name.constData(), 0640), 0);
        // Giving a file to another owner takes root, so ownership is set and checked when the
        // tests run as root, and the mode in both cases.
        const bool root = ::geteuid() == 0;
        if (root)
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup, m_src + QStringLiteral("/none.txt")});
        QVERIFY(form);
        Control<QTreeView>(*form, "lvShellFiles").selectAll();
        Control<QCheckBox>(*form, "cbProtected").setChecked(protect);
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(dest), FormSample);
        struct stat st { };
        QCOMPARE(::stat(name.constData(), &st), 0);
        // The mask keeps the special bits besides the nine permission bits, and the octal text
        // makes a failure readable, such as "644" against "640".
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("640"));
        if (root) {
            QCOMPARE(int(st.st_uid), 65534);
            QCOMPARE(int(st.st_gid), 65534);
        }
        // A restore that writes a new file and renames it must not leave that file behind.
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("data.txt")});
    }

    // ---- The window, driven as a user does ----

    void initTestCase()
    {
        // Runs once before the first test. A failure in here, such as no temporary folder, stops
        // the whole class instead of failing test after test.
        const char* argv[] = {"unstow"};
        SetProgramIdentity(QStringLiteral("Unstow"), 1, argv);
        QVERIFY(m_dir.isValid());
    }

    // Runs before each data row. The row's name goes into the folder names, so rows do not see one
    // another's files; such names hold blanks and commas, so paths with them are in use
    // throughout.
    void init()
    {
        m_src = m_dir.filePath(
            QStringLiteral("src-") + QTest::currentDataTag() + QTest::currentTestFunction());
        m_dst = m_dir.filePath(
            QStringLiteral("dst-") + QTest::currentDataTag() + QTest::currentTestFunction());
        QVERIFY(QDir().mkpath(m_src));
        QVERIFY(QDir().mkpath(m_dst));
        m_opened.clear();
    }

    void restoresEveryKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("key");  // the bytes the backup was keyed with
        QTest::addColumn<QString>("typed");  // what the user types
        QTest::addColumn<QString>("restored");
        QTest::addColumn<qint64>("time");
        // One typed password, two possible keys: "Grüße" is 5 bytes in CP1252 and 7 in UTF-8. The
        // next rows key a backup each way and expect the same typed text to open both.
        const QByteArray cp1252 = *platform::iconvConvert("UTF-8", "CP1252", QByteArray("Grüße"));
        QTest::newRow("gz from gzip -N")
            << int(kGzipTool) << QByteArray() << QString() << "data.txt" << StoredTime;
        QTest::newRow("gze") << int(kGze) << QByteArray("secret") << "secret"
                             << "data.txt" << StoredTime;
        QTest::newRow("gze keyed on Windows") << int(kGze) << cp1252 << "Grüße"
                                              << "data.txt" << StoredTime;
        QTest::newRow("gze keyed as UTF-8") << int(kGze) << QByteArray("Grüße") << "Grüße"
                                            << "data.txt" << StoredTime;
        QTest::newRow("enc") << int(kEnc) << QByteArray("secret") << "secret"
                             << "data.txt" << StoredTime;
        // An empty password for an .enc file means copying it as it is: the name keeps its ending
        // and the file the backup file's own time.
        QTest::newRow("enc, empty password copies it") << int(kEnc) << QByteArray("secret") << ""
                                                       << "data.txt.enc" << BackupFileTime;
        // A single-entry zip gives its file its own time, as the backup made it.
        QTest::newRow("single-entry zip")
            << int(kZip) << QByteArray() << QString() << "data.txt" << BackupFileTime;
        QTest::newRow("encrypted zip") << int(kZipEncrypted) << QByteArray("secret") << "secret"
                                       << "data.txt" << BackupFileTime;
        QTest::newRow("plain copy")
            << int(kPlain) << QByteArray() << QString() << "data.txt" << BackupFileTime;
    }
    // One backup file, one click on Restore, then a look at the content, time, name, message and
    // log. Each kind in the table goes through the same steps.
    void restoresEveryKind()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, key);
        QFETCH(QString, typed);
        QFETCH(QString, restored);
        QFETCH(qint64, time);
        const QString backup = MakeBackup(TKind(kind), m_src, FormSample, key);
        QVERIFY(!backup.isEmpty());
        // Kept for the row that copies the .enc file unopened, where the target must equal the
        // backup byte for byte.
        const QByteArray backupBytes = ReadAll(backup);
        RecordingMessageService messages;
        // Started as the desktop starts it for a double-clicked file; a zip file as the first
        // argument opens the zip page, so that one is picked in the folder.
        const bool zip = kind == kZip || kind == kZipEncrypted;
        std::unique_ptr<TMainForm> form =
            MakeForm(zip ? QStringList {QStringLiteral("-path:") + m_src} : QStringList {backup});
        QVERIFY(form);
        if (zip)
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
        QCOMPARE(Control<QRadioButton>(*form, "rbFiles").isChecked(), true);
        QCOMPARE(form->SelectedShellFiles().size(), 1);
        // An unkeyed backup opens no password dialog. Armed all the same, the answer would stay
        // behind and take a dialog of a later test.
        const auto prompts = AnswerPasswords(key.isEmpty() ? QList<std::optional<QString>> {}
                                                           : QList<std::optional<QString>> {typed});
        Control<QPushButton>(*form, "btRestore").click();
        // One prompt also for the two "Grüße" rows: whichever of the encodings fits is found
        // without asking the user again.
        QCOMPARE(prompts->size(), key.isEmpty() ? 0 : 1);
        const QString out = m_dst + QLatin1Char('/') + restored;
        QCOMPARE(ReadAll(out), restored.endsWith(QLatin1String(".enc")) ? backupBytes : FormSample);
        QCOMPARE(TimeOf(out), time);
        // Compares the whole folder listing, which shows both a wrong name and a temporary file
        // left beside the right one.
        QCOMPARE(TargetEntries(), QStringList {restored});
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text, QStringLiteral("1 of 1 files restored"));
        // The log: UTF-8, one header, the file and the summary.
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QCOMPARE(log.count(QStringLiteral("  ==> Start: ")), 1);
        QVERIFY2(
            log.contains(QStringLiteral("Restore: ") + backup + QStringLiteral(" to ") + m_dst),
            qPrintable(log));
        QVERIFY(log.endsWith(QStringLiteral("1 of 1 files restored (No errors)\n")));
        // With the run over the window is back in its resting state: nothing to pause, and the
        // button says Restore again instead of its running text.
        QVERIFY(!Control<QPushButton>(*form, "btPause").isEnabled());
        QCOMPARE(Control<QPushButton>(*form, "btRestore").text(), QStringLiteral("Restore"));
    }

    // Compares with an outside program: gzip itself reports the stored name, and the detection has
    // to find the same one.
    void gzipNameAgainstTool()
    {
        // The name and time the restore used are those gzip itself lists.
        const QString backup = MakeBackup(kGzipTool, m_src, FormSample);
        const ToolResult list = runTool(QStringLiteral("gzip"), {QStringLiteral("-lvN"), backup});
        QVERIFY2(list.ok(), qPrintable(list.describe()));
        QVERIFY(list.out.contains("data.txt"));
        const TRestoreSource kind = DetectRestoreSource(backup, true, false);
        QCOMPARE(kind.Kind, rkGzip);
        QCOMPARE(kind.DestName, QStringLiteral("data.txt"));
    }

    // A backup is opened once: the kind is read from what was opened and the worker restores
    // from it, also when the name is gone by then. Small files are read whole at once, larger
    // ones stay open.
    void workerRestoresFromTheOpenedFile_data()
    {
        // The kinds are crossed with two sizes below, ten rows in all. The expected time differs
        // by kind: gz, gze and enc carry the original's time inside, the zip and the plain copy
        // use the backup file's.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("numbers");  // the data: that many random numbers
        QTest::addColumn<bool>("wholeInMemory");
        QTest::addColumn<qint64>("time");
        const struct {
            const char* name;
            TKind kind;
            qint64 time;
        } kinds[] = {{"gz from gzip -N", kGzipTool, StoredTime}, {"gze", kGze, StoredTime},
            {"enc", kEnc, StoredTime}, {"single-entry zip", kZip, BackupFileTime},
            {"plain copy", kPlain, BackupFileTime}};
        // The small data is at most 11000 bytes, 1000 numbers of up to ten digits and a blank. The
        // large one is about 2 MB, and random digits keep it large after compression.
        for (const auto& k : kinds) {
            QTest::addRow("%s, small", k.name) << int(k.kind) << 1000 << true << k.time;
            QTest::addRow("%s, large", k.name) << int(k.kind) << 200000 << false << k.time;
        }
    }
    void workerRestoresFromTheOpenedFile()
    {
        QFETCH(int, kind);
        QFETCH(int, numbers);
        QFETCH(bool, wholeInMemory);
        QFETCH(qint64, time);
        QByteArray data;
        // The fixed seed makes the same data on each run, so a failure can be repeated.
        QRandomGenerator random(11);
        for (int i = 0; i < numbers; ++i)
            data += QByteArray::number(random.generate()) + ' ';
        const QByteArray key = kind == kGze || kind == kEnc ? QByteArray("secret") : QByteArray();
        const QString backup = MakeBackup(TKind(kind), m_src, data, key);
        QVERIFY(!backup.isEmpty());
        TOpenedSource opened;
        // Takes the file over in one go: from here on kind and content come from the opened
        // stream, and the path is passed on as a name.
        QCOMPARE(OpenRestoreSource(backup, 0x20000, opened), 0);
        // A QBuffer means that the content was read into memory; a large file stays an open file
        // instead.
        QCOMPARE(qobject_cast<QBuffer*>(opened.Stream.get()) != nullptr, wholeInMemory);
        QCOMPARE(opened.Data.FileSize, QFileInfo(backup).size());
        const TRestoreSource source = DetectRestoreSource(*opened.Stream, backup, true, true);
        QCOMPARE(source.DestName, QStringLiteral("data.txt"));
        // The name goes before the worker exists, so a worker that opened the path again would
        // fail. A file held open stays readable on Linux after its name is removed.
        QVERIFY(QFile::remove(backup));
        const QString dest = m_dst + QStringLiteral("/data.txt");
        std::unique_ptr<TEncryption> crypt;
        if (!key.isEmpty())
            crypt = std::make_unique<TEncryption>(key, 1, 0x10000);
        // The worker class follows the detected kind. Encrypted copies and plain files share
        // TDecryptThread, which gets a null crypt for the plain one.
        std::unique_ptr<TCopyThread> worker;
        if (source.Kind == rkGzip)
            worker = std::make_unique<TGUnZipThread>(backup, dest, crypt.get());
        else if (source.Kind == rkZip)
            worker = std::make_unique<TUnZipThread>(backup, dest, crypt.get());
        else
            worker = std::make_unique<TDecryptThread>(backup, dest, crypt.get());
        worker->SetOverwrite(true);
        // Handed over before Start, which runs the thread at once. The move leaves opened without
        // its stream, so it is not used again below.
        worker->SetOpenedSource(std::move(opened));
        worker->Start();
        // The result, the file and its time are read after the thread has ended; the limit turns a
        // hanging worker into a failed test.
        QVERIFY(worker->wait(60000));
        QCOMPARE(worker->ErrorCode(), 0);
        QCOMPARE(ReadAll(dest), data);
        QCOMPARE(TimeOf(dest), time);
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("data.txt")});
    }

    // A wrong password and Cancel, a damaged backup: the file at the target stays as it was
    // and nothing is left beside it.
    void failureKeepsTarget_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        QTest::addColumn<int>("damageAt");  // offset from the end of a byte to flip; 0: none
        QTest::addColumn<int>("cutBy");  // bytes cut from the end
        QTest::addColumn<bool>("errorBox");
        QTest::addColumn<QString>("reason");  // why the file is listed as not restored
        using Answers = QList<std::optional<QString>>;
        // The four rows that end without a restored file but without an error too have a reason;
        // the damaged ones leave it empty and expect the error box instead.
        const QString cancelled = QStringLiteral("left out: the password dialog was cancelled");
        QTest::newRow("gze: wrong password, then Cancel")
            << int(kGze) << Answers {QStringLiteral("wrong"), std::nullopt} << 0 << 0 << false
            << cancelled;
        // The second wrong password holds letters outside ASCII, so trying it in more than one
        // encoding must not turn into more than one question.
        QTest::newRow("enc: wrong password twice, then Cancel")
            << int(kEnc) << Answers {QStringLiteral("wrong"), QStringLiteral("Grüße"), std::nullopt}
            << 0 << 0 << false << cancelled;
        QTest::newRow("zip: wrong password, then Cancel")
            << int(kZipEncrypted) << Answers {QStringLiteral("wrong"), std::nullopt} << 0 << 0
            << false << cancelled;
        QTest::newRow("gze: empty password skips")
            << int(kGze) << Answers {QString()} << 0 << 0 << false
            << QStringLiteral("skipped: no password given");
        // Cutting 100 bytes off the end takes the checksum and part of the data with it.
        QTest::newRow("gz: truncated")
            << int(kGzipTool) << Answers {} << 0 << 100 << true << QString();
        // The byte 3000 from the end lies inside the compressed data: 20000 numbers of about 10
        // bits each cannot shrink below some 25 KB.
        QTest::newRow("gz: damaged data")
            << int(kGzipTool) << Answers {} << 3000 << 0 << true << QString();
        // The password's verifier matches: damaged, told once, never asked again.
        QTest::newRow("gze: damaged data")
            << int(kGze) << Answers {QStringLiteral("secret")} << 3000 << 0 << true << QString();
        QTest::newRow("enc: damaged code")
            << int(kEnc) << Answers {QStringLiteral("secret")} << 3 << 0 << true << QString();
        QTest::newRow("zip: damaged data")
            << int(kZip) << Answers {} << 3000 << 0 << true << QString();
    }
    void failureKeepsTarget()
    {
        QFETCH(int, kind);
        QFETCH(QList<std::optional<QString>>, answers);
        QFETCH(int, damageAt);
        QFETCH(int, cutBy);
        QFETCH(bool, errorBox);
        QFETCH(QString, reason);
        QByteArray data;
        // Repeatable numbers below 1000. They compress less well than FormSample, which gives the
        // damage offsets of the table room.
        QRandomGenerator random(7);
        for (int i = 0; i < 20000; ++i)
            data += QByteArray::number(random.generate() % 1000) + ' ';
        const bool keyed = kind == kGze || kind == kEnc || kind == kZipEncrypted;
        const QString backup =
            MakeBackup(TKind(kind), m_src, data, keyed ? QByteArray("secret") : QByteArray());
        QVERIFY(!backup.isEmpty());
        QByteArray bytes = ReadAll(backup);
        // Exclusive-or with a value other than zero is sure to change the byte, whatever it was.
        if (damageAt > 0)
            bytes[bytes.size() - damageAt] = char(bytes[bytes.size() - damageAt] ^ 0x55);
        // With cutBy 0 this changes nothing, so the damaged and the cut rows can share the same
        // steps.
        bytes.chop(cutBy);
        QVERIFY(WriteFile(backup, bytes));
        const QString target = m_dst + QStringLiteral("/data.txt");
        QVERIFY(WriteFile(target, OldTarget));
        // A time far from now: if the target were rewritten with the same bytes, the time would
        // still give it away.
        QVERIFY(SetTime(target, 1000000000));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({QStringLiteral("-path:") + m_src});
        QVERIFY(form);
        Control<QTreeView>(*form, "lvShellFiles").selectAll();
        const auto prompts = AnswerPasswords(answers);
        // Only a box that comes is waited for: a waiting answer would take the next test's.
        const auto details = reason.isEmpty() ? std::make_shared<QStringList>() : CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // Each prepared answer was used, so the dialog came as often as expected: after a wrong
        // password again, after Cancel or Skip no more.
        QCOMPARE(prompts->size(), answers.size());
        // Starts at the second prompt. The first is the plain question; the ones after it must say
        // that the password before was wrong.
        for (int i = 1; i < prompts->size(); ++i)
            QVERIFY2(
                prompts->at(i).contains(QStringLiteral("is invalid")), qPrintable(prompts->at(i)));
        // A file left out is named, with why, and counted; never "No errors" alone.
        if (!reason.isEmpty()) {
            QCOMPARE(
                details->value(0), QStringLiteral("0 of 1 files restored\n1 file not restored"));
            // Behind the summary the details hold two lines for the file: its path, and the reason
            // set in by three blanks.
            QCOMPARE(details->mid(1),
                (QStringList {
                    QStringLiteral("Not restored: ") + backup, QStringLiteral("   ") + reason}));
            // The log tells the same as the dialog, in one line of its own and in the closing
            // count.
            const QString log = QString::fromUtf8(ReadAll(form->LogName));
            QVERIFY2(
                log.endsWith(QStringLiteral("0 of 1 files restored (No errors, 1 not restored)\n")),
                qPrintable(log));
            QVERIFY2(log.contains(QStringLiteral("   => Not restored: ") + backup
                         + QStringLiteral(" (") + reason + QLatin1Char(')')),
                qPrintable(log));
        } else {
            QVERIFY(details->isEmpty());
        }
        QCOMPARE(ReadAll(target), OldTarget);
        QCOMPARE(TimeOf(target), qint64(1000000000));
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("data.txt")});
        // Only error boxes are counted; the run's ordinary messages may be there besides them.
        QStringList errors;
        for (const auto& m : messages.messages)
            if (m.type == mtError)
                errors.append(m.text);
        QCOMPARE(errors.size(), errorBox ? 1 : 0);
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        // This mark begins an error line in the log. A file left out by the user's own choice must
        // not carry it.
        QCOMPARE(log.contains(QStringLiteral("  *** ")), errorBox);
        if (errorBox) {
            // The box names the file and says what failed as a user reads it; the failure
            // is counted, and no second box follows.
            QCOMPARE(messages.messages.size(), 1);
            QVERIFY2(errors[0].startsWith(
                         QStringLiteral("Error restoring file: ") + backup + QLatin1Char('\n')),
                qPrintable(errors[0]));
            // Internal call chains and hexadecimal codes have no place in the box; these two
            // markers are how such text would begin.
            QVERIFY2(!errors[0].contains(QStringLiteral("(-> ")), qPrintable(errors[0]));
            QVERIFY2(!errors[0].contains(QStringLiteral("(0x")), qPrintable(errors[0]));
            QVERIFY2(
                log.endsWith(QStringLiteral("0 of 1 files restored (1 error)\n")), qPrintable(log));
        }
    }

    // With several files a failure is counted and listed, and the run goes on.
    void errorsOfSeveralFilesAreListed()
    {
        const QString good = MakeBackup(kPlain, m_src, FormSample);
        const QString bad = m_src + QStringLiteral("/bad.txt.gz");
        // The length is given because the four bytes end in a zero, at which a constructor from
        // plain text would stop. What follows is no deflate data, so the header is accepted and
        // the content fails.
        QVERIFY(WriteFile(bad, QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(40, 'x')));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({good, bad});
        QVERIFY(form);
        QCOMPARE(form->SelectedShellFiles().size(), 2);
        auto shown = std::make_shared<QStringList>();
        // Armed before the click: with more than one file the failure comes up in this dialog at
        // the end and not as a box in between.
        whenModalOpens<TDetailInfoDialog>([shown](TDetailInfoDialog* dialog) {
            shown->append(Control<QLabel>(*dialog, "laInfo").text());
            for (int i = 0; i < Control<QListWidget>(*dialog, "lbDetails").count(); ++i)
                shown->append(Control<QListWidget>(*dialog, "lbDetails").item(i)->text());
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        Control<QPushButton>(*form, "btRestore").click();
        // The good file is restored although the bad one fails in the same run.
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/data.txt")), FormSample);
        // The details dialog takes the place of the summary box, so the user gets one window and
        // not two.
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(shown->size(), 3);
        QCOMPARE(shown->at(0), QStringLiteral("1 file copied - 1 error"));
        // The rest of the list is a pair for the failed file: its path, then the cause set in by
        // blanks.
        QCOMPARE(shown->at(1), QStringLiteral("Error restoring file: ") + bad);
        QVERIFY(shown->at(2).startsWith(QStringLiteral("   ")));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QVERIFY(log.endsWith(QStringLiteral("1 of 2 files restored (1 error)\n")));
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("data.txt")});
    }

    // Stop in the middle of a file: the worker is cancelled, the end steps run once, when
    // the run has ended, and the target stays as it was.
    void stopInTheMiddle()
    {
        // Large enough that the worker is still busy when the first (coalesced) progress
        // arrives, also on a fast idle machine.
        QByteArray data(256 * 1024 * 1024, '\0');
        QRandomGenerator random(3);
        // Random content, so nothing along the way can shrink or skip it; the count is in 32-bit
        // numbers, hence the division by 4.
        random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        // Stored blocks: quick to make, and as many blocks to restore as the data has.
        const QString backup = MakeBackup(kGze, m_src, data, "secret", 0);
        QVERIFY(!backup.isEmpty());
        const QString target = m_dst + QStringLiteral("/data.txt");
        QVERIFY(WriteFile(target, OldTarget));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        TMainForm* f = form.get();
        // Paused before the worker starts; resumed; paused again at the first progress, then
        // stopped: the worker is in the middle of the file. The resume is timed from the pause,
        // not from the start: a slow machine may take longer than that to ask for the password.
        AnswerPasswords({QStringLiteral("secret")}, [f] {
            // The password dialog is still open, so the run is paused before a worker begins. The
            // worker must then hold off until the resume.
            Control<QPushButton>(*f, "btPause").click();
            QTimer::singleShot(200, f, [f] {
                // The button's text shows that the pause was taken; without that check a lost
                // click would turn the next one into a pause.
                QCOMPARE(Control<QPushButton>(*f, "btPause").text(), QStringLiteral("Continue"));
                Control<QPushButton>(*f, "btPause").click();
            });
        });
        bool stopped = false;
        int restoreClicksWhileRunning = 0;
        // The first progress above zero proves that the worker is inside the file. The flag keeps
        // later progress from pressing the buttons again.
        connect(&Control<QProgressBar>(*f, "ProgressBar"), &QProgressBar::valueChanged, this,
            [&](int value) {
                if (value <= 0 || stopped)
                    return;
                stopped = true;
                Control<QPushButton>(*f, "btPause").click();
                // The wait leaves the worker time to come to rest in the paused state, so Stop is
                // tried on a paused worker and not on a running one.
                QTimer::singleShot(50, f, [&, f] {
                    Control<QPushButton>(*f, "btRestore").click();  // Stop
                    // A further click while the run unwinds starts nothing.
                    QVERIFY(f->Restoring == false);
                    ++restoreClicksWhileRunning;
                });
            });
        // Everything above happens inside this click: its event loop runs the timers and the
        // progress handler, and it returns when the run has unwound.
        Control<QPushButton>(*form, "btRestore").click();
        QVERIFY(stopped);
        // The Stop step has run, and exactly once. Without this check a run that ended before the
        // timer would pass unnoticed.
        QCOMPARE(restoreClicksWhileRunning, 1);
        QCOMPARE(ReadAll(target), OldTarget);
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("data.txt")});
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        // One header and one summary line: stopping must not run the closing steps a second time.
        QCOMPARE(log.count(QStringLiteral("  ==> Start: ")), 1);
        QCOMPARE(log.count(QStringLiteral("files restored")), 1);
        QCOMPARE(Control<QPushButton>(*form, "btRestore").text(), QStringLiteral("Restore"));
        QVERIFY(Control<QPushButton>(*form, "btOpen").isEnabled());
    }

    void onlyOlderKeepsNewerTarget_data()
    {
        // With a tolerance of 2 seconds a target 2 seconds older still counts as equally old and
        // is kept; at 3 seconds it is older and is replaced.
        QTest::addColumn<qint64>("targetTime");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("target newer") << StoredTime + 10 << false;
        QTest::newRow("target within tolerance") << StoredTime - 2 << false;
        QTest::newRow("target older") << StoredTime - 3 << true;
    }
    void onlyOlderKeepsNewerTarget()
    {
        QFETCH(qint64, targetTime);
        QFETCH(bool, replaced);
        // The rule compares with the backup file's own time, as the restore of a folder does.
        const QString backup = MakeBackup(kZip, m_src, FormSample);
        // MakeBackup gives the backup file BackupFileTime; here it gets StoredTime, which the
        // times of the table are counted from.
        QVERIFY(SetTime(backup, StoredTime));
        const QString target = m_dst + QStringLiteral("/data.txt");
        QVERIFY(WriteFile(target, OldTarget));
        QVERIFY(SetTime(target, targetTime));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({QStringLiteral("-path:") + m_src});
        QVERIFY(form);
        // The folder was opened by path, so its file has to be picked before there is anything to
        // restore.
        Control<QTreeView>(*form, "lvShellFiles").selectAll();
        Control<QRadioButton>(*form, "rbOverwriteOlder").setChecked(true);
        Control<QPushButton>(*form, "btRestore").click();
        // A kept file must also be told as kept in the log, which the last check asks for.
        QCOMPARE(ReadAll(target), replaced ? FormSample : OldTarget);
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QCOMPARE(
            log.contains(QStringLiteral("   => An existing file was not overwritten")), !replaced);
    }

    void logWriteFailureIsAnErrorBox()
    {
        const QString backup = MakeBackup(kPlain, m_src, FormSample);
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        // The log file makes way for a folder of the same name, so that opening the log for
        // writing fails however the rights are set, also for root.
        QFile::remove(form->LogName);
        QVERIFY(QDir().mkpath(form->LogName));  // a folder where the log goes
        Control<QPushButton>(*form, "btRestore").click();
        // Takes the folder away before the checks, which may end the test early; left in place it
        // would break the log of later tests.
        QVERIFY(QDir().rmdir(form->LogName));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/data.txt")), FormSample);
        // The failing log does not stop the restore: the file is in place, and the log error comes
        // as the second box.
        QCOMPARE(messages.messages.size(), 2);
        QCOMPARE(messages.messages[1].type, mtError);
        QVERIFY(messages.messages[1].text.contains(QStringLiteral("Error writing to")));
    }

    void openExtractsPrivately()
    {
        const QString backup = MakeBackup(kGzipTool, m_src, FormSample);
        // The backup is made executable so that the check further down means something: the
        // extracted copy must not take that bit over.
        QVERIFY(QFile::setPermissions(backup, QFile::permissions(backup) | QFile::ExeOwner));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        // A second window shows that each has a temporary folder of its own and that closing one
        // does not take the other's away.
        std::unique_ptr<TMainForm> second = MakeForm({});
        QVERIFY(form && second);
        QVERIFY(!form->SvTempDir.isEmpty());
        QVERIFY(form->SvTempDir != second->SvTempDir);
        struct stat st { };
        QCOMPARE(stat(QFile::encodeName(form->SvTempDir).constData(), &st), 0);
        // Owner only: nobody else on the machine may read what is extracted in here.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        Control<QTreeView>(*form, "lvShellFiles")
            .setCurrentIndex(Control<TShellFileModel>(*form, "ShellFiles").index(0, 0));
        Control<QPushButton>(*form, "btOpen").click();
        QCOMPARE(m_opened.size(), 1);
        // The document is opened under its stored name, data.txt, and not as data.txt.gz.
        QCOMPARE(m_opened[0], form->SvTempDir + QStringLiteral("/data.txt"));
        QCOMPARE(ReadAll(m_opened[0]), FormSample);
        QVERIFY(!(QFileInfo(m_opened[0]).permissions() & (QFile::ExeOwner | QFile::ExeUser)));
        const QString tempDir = form->SvTempDir;
        form->close();
        // Closing removes the window's folder together with the file opened from it.
        QVERIFY(!QFileInfo::exists(tempDir));
        QVERIFY(QFileInfo(second->SvTempDir).isDir());
        QVERIFY(messages.messages.isEmpty());
    }

    void commandLineInWindow()
    {
        // The folder holds data.txt, b.txt and c.txt. Another c.txt lies one folder up and is
        // named by its full path below.
        const QString a = MakeBackup(kPlain, m_src, FormSample);
        QVERIFY(WriteFile(m_src + QStringLiteral("/b.txt"), "b"));
        QVERIFY(WriteFile(m_src + QStringLiteral("/c.txt"), "c"));
        QVERIFY(WriteFile(m_dir.filePath(QStringLiteral("c.txt")), "elsewhere"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm(
            {QStringLiteral("-path:") + m_src, QStringLiteral("data.txt"), QStringLiteral("b.txt"),
                m_dir.filePath(QStringLiteral("c.txt")), QStringLiteral("--help")});
        QVERIFY(form);
        // c.txt is not selected, although the shown folder has a file of that name: the argument
        // meant the other one, and matching by name alone would restore the wrong file.
        QStringList selected = form->SelectedShellFiles();
        selected.sort();
        QCOMPARE(selected, (QStringList {QStringLiteral("b.txt"), QStringLiteral("data.txt")}));
        // Both leftovers, the unknown option and the file outside the folder, are told in one box.
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages[0].text.contains(QStringLiteral("--help")));
        QVERIFY(messages.messages[0].text.contains(m_dir.filePath(QStringLiteral("c.txt"))));
        QVERIFY(form->windowTitle().startsWith(QStringLiteral("Restore files from backup")));
    }

    void settingsSurviveTheWindow()
    {
        RecordingMessageService messages;
        {
            std::unique_ptr<TMainForm> form = MakeForm({});
            QVERIFY(form);
            Control<QComboBox>(*form, "cbTarget").setEditText(m_dst);
            Control<QCheckBox>(*form, "GzUnPackCB").setChecked(false);
            Control<QCheckBox>(*form, "cbResArchive").setChecked(true);
            Control<QRadioButton>(*form, "rbDirs").setChecked(true);
            // Closing is what writes the settings; the next window reads them in its constructor.
            form->close();
        }
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        // Read from Config where MakeForm has touched the control: it ticks the gz box of the new
        // window again, while Config still holds the loaded value. The archive box and the mode
        // are not set by MakeForm and can be read directly.
        QCOMPARE(form->Config.Target, m_dst);
        QCOMPARE(form->Config.Mode, 1);
        QVERIFY(Control<QRadioButton>(*form, "rbDirs").isChecked());
        QVERIFY(Control<QCheckBox>(*form, "cbResArchive").isChecked());
        QCOMPARE(form->Config.Unpack & UnpackGz, 0);
        // The splitter position is stored as a share of the panel, marked by the per mille sign at
        // the end.
        QVERIFY(form->Config.Split.endsWith(QChar(0x2030)));
        QCOMPARE(form->Config.BakDate, DayNumber(QDate::currentDate()));
        form->close();
    }

    // ---- Whole directory, zip folders and scheduled backups in the window ----

private:
    // A tree to restore: sub-folders, an empty folder, an empty file, non-ASCII names, all
    // with times of their own. Returns the folder's path.
    QString MakeTree(const QString& Name)
    {
        const QString root = m_dir.filePath(Name);
        const QStringList files {"a.txt", QString::fromUtf8("Grüße ü.txt"), "empty.txt",
            "sub/b.txt", "sub/deeper/c.txt", QString::fromUtf8("sub/é/d.txt")};
        // Each entry gets a time 1000 seconds later than the one before it, so a mixed-up time
        // cannot match by chance.
        qint64 t = 1600000000;
        for (const QString& f : files) {
            const QString path = root + QLatin1Char('/') + f;
            // The content is the file's own path repeated, which tells files apart in a
            // comparison. empty.txt stays empty for the case without data.
            if (!QDir().mkpath(QFileInfo(path).absolutePath())
                || !WriteFile(path,
                    f == QLatin1String("empty.txt") ? QByteArray()
                                                    : (f + QLatin1Char('\n')).toUtf8().repeated(40))
                || !SetTime(path, t += 1000))
                return {};
        }
        if (!QDir().mkpath(root + QStringLiteral("/emptydir")))
            return {};
        // Folder times are set after the files are in place, because making an entry moves the
        // time of the folder it is made in.
        for (const char* folder : {"sub/deeper", "sub/é", "sub", "emptydir"})
            if (!SetTime(root + QLatin1Char('/') + QString::fromUtf8(folder), t += 1000))
                return {};
        return root;
    }

    // The files and folders below Root as "path" (folders with a trailing "/"), sorted.
    static QStringList TreeOf(const QString& Root)
    {
        QStringList entries;
        // With the system flag links without a target are listed too. Linked folders are listed
        // but not entered, as QDirIterator follows them only on request.
        QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Cuts off the root and the slash behind it, so trees in different places can be
            // compared as lists.
            entries.append(path.mid(Root.size() + 1)
                + (QFileInfo(path).isDir() ? QStringLiteral("/") : QString()));
        }
        // The file system gives its entries in no fixed order. Sorting also puts a folder before
        // what lies in it, which the helpers that walk such a list rely on.
        entries.sort();
        return entries;
    }

    // The files a preview lists, as paths relative to the target.
    static QStringList PreviewedFiles(const TPreviewList& Lines)
    {
        QStringList files;
        QString folder;
        for (const TPreviewLine& line : Lines) {
            if (line.Text.startsWith(QLatin1Char('*'))) {
                // Removes the leading "*./": "*./sub/x" gives "sub/x", and "*./" gives an empty
                // string, the top folder.
                folder = line.Text.mid(3);
                continue;
            }
            // A file line is a mark, the name, and the date and size behind bars: " a.txt|…|…"
            // gives "a.txt".
            const QString name = line.Text.mid(1).section(QLatin1Char('|'), 0, 0);
            files.append(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
        }
        files.sort();
        return files;
    }

    static QStringList FilesOf(const QString& Root)
    {
        QStringList files;
        for (const QString& entry : TreeOf(Root))
            if (!entry.endsWith(QLatin1Char('/')))
                files.append(entry);
        return files;
    }

    std::shared_ptr<QStringList> CollectDetails()
    {
        // Element 0 becomes the summary, the list's lines follow, so details->mid(1) is the list
        // alone. It answers one dialog and has to be called before the click that leads to it, and
        // only where a dialog is sure to come.
        auto shown = std::make_shared<QStringList>();
        whenModalOpens<TDetailInfoDialog>([shown](TDetailInfoDialog* dialog) {
            shown->append(Control<QLabel>(*dialog, "laInfo").text());
            for (int i = 0; i < Control<QListWidget>(*dialog, "lbDetails").count(); ++i)
                shown->append(Control<QListWidget>(*dialog, "lbDetails").item(i)->text());
            Control<QPushButton>(*dialog, "OKBtn").click();
        });
        return shown;
    }

    // A window on a folder or archive in the mode whose radio button is named by Mode. Gives null
    // when the window could not be shown.
    std::unique_ptr<TMainForm> MakeFolderForm(const QString& Folder, const char* Mode)
    {
        std::unique_ptr<TMainForm> form = MakeForm({});
        if (!form)
            return nullptr;
        Control<QRadioButton>(*form, Mode).setChecked(true);
        Control<QComboBox>(*form, "edFolder").setEditText(Folder);
        // Takes the place of the preview dialog: what it would have shown is kept in the members
        // below, and the preview buttons return at once.
        form->PreviewShown = [this](const QString&, const QString& Hint, int Options,
                                 const TPreviewList& Lines) {
            m_previewHint = Hint;
            m_previewOptions = Options;
            m_preview = PreviewedFiles(Lines);
        };
        return form;
    }

    // The schedule mode over the sets "BD*" of m_src, restoring what was backed up today.
    std::unique_ptr<TMainForm> MakeScheduleForm()
    {
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbSched");
        // m_src holds the sets as subfolders; the name mask and the day decide which files of them
        // are taken.
        if (!form)
            return nullptr;
        Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
        return form;
    }

    // What the last preview told. Compared with FilesOf(m_dst) after a restore, they check that
    // the preview promised what was then written.
    QString m_previewHint;
    int m_previewOptions = 0;
    QStringList m_preview;

private Q_SLOTS:

    // The whole tree comes back as it was, files and folders with their times; the preview
    // listed exactly the files written.
    void wholeFolderRoundTrip()
    {
        const QString original = MakeTree(QStringLiteral("orig-round"));
        QVERIFY(!original.isEmpty());
        // The backup: the tree with sub/b.txt compressed by gzip, as a backup has it.
        const QString backup = m_src + QStringLiteral("/tree");
        // The option -a keeps times, which the comparison at the end depends on.
        QVERIFY(runTool(QStringLiteral("cp"), {QStringLiteral("-a"), original, backup}).ok());
        QVERIFY(runTool(
            QStringLiteral("gzip"), {QStringLiteral("-N"), backup + QStringLiteral("/sub/b.txt")})
                    .ok());
        // gzip has replaced a file inside "sub" and so moved that folder's time. It is put back,
        // because the restored folder is expected to carry the original's time.
        QVERIFY(SetTime(backup + QStringLiteral("/sub"),
            QFileInfo(original + QStringLiteral("/sub")).lastModified().toSecsSinceEpoch()));
        RecordingMessageService messages;
        // Answers the questions a folder restore may ask, such as the one about a target that is
        // not empty.
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(backup, "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QCheckBox>(*form, "cbEmptyDirs").setChecked(true);
        form->SetBakMode(0);
        Control<QPushButton>(*form, "bbPreviewDir").click();
        QCOMPARE(m_previewOptions, 0);
        // Four files lie in subfolders and two at the top; the blank behind "files" keeps the
        // check off the size that follows.
        QCOMPARE(m_previewHint.left(8), QStringLiteral("6 files "));
        Control<QPushButton>(*form, "btRestore").click();
        // diff reads the contents with eyes of its own. TreeOf adds what diff cannot tell apart,
        // and the loop below compares the times, folders included.
        const ToolResult diff =
            runTool(QStringLiteral("diff"), {QStringLiteral("-r"), original, m_dst});
        QVERIFY2(diff.ok(), qPrintable(diff.describe()));
        QCOMPARE(TreeOf(m_dst), TreeOf(original));
        for (const QString& entry : TreeOf(original))
            QVERIFY2(TimeOf(m_dst + QLatin1Char('/') + entry)
                    == TimeOf(original + QLatin1Char('/') + entry),
                qPrintable(entry));
        QCOMPARE(m_preview, FilesOf(m_dst));
        QCOMPARE(messages.messages.last().text, QStringLiteral("6 of 6 files restored"));
        QVERIFY(QString::fromUtf8(ReadAll(form->LogName))
                    .endsWith(QStringLiteral("6 of 6 files restored (No errors)\n")));
    }

    // Empty folders off: the folders this run made and left empty go; a user's empty folder
    // and the target stay.
    void emptyFoldersOfTheRunOnly()
    {
        const QString backup = MakeTree(QStringLiteral("orig-empty"));
        QVERIFY(!backup.isEmpty());
        // Two empty folders of the user, one at the top and one inside a folder the run will use
        // as well.
        QVERIFY(QDir().mkpath(m_dst + QStringLiteral("/mine")));
        QVERIFY(QDir().mkpath(m_dst + QStringLiteral("/sub/old-empty")));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(backup, "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QCheckBox>(*form, "cbEmptyDirs").setChecked(false);
        // Only c.txt passes: every other folder the run makes ends up empty.
        form->FileFilter.SetFilter(QStringLiteral("c.txt"));
        form->FileFilter.SetMode(fmInclude);
        Control<QPushButton>(*form, "bbPreviewDir").click();
        // The preview follows the box: with empty folders off it opens on the choice that hides
        // them.
        QCOMPARE(m_previewOptions, int(poNotEmpty));
        Control<QPushButton>(*form, "btRestore").click();
        // "emptydir" and "sub/é" were made by the run and stayed empty, so they are gone.
        // "sub/old-empty" was there before and stays although it is empty too.
        QCOMPARE(TreeOf(m_dst),
            (QStringList {"mine/", "sub/", "sub/deeper/", "sub/deeper/c.txt", "sub/old-empty/"}));
        QCOMPARE(m_preview, FilesOf(m_dst));
        // The confirmation for a target with entries came first.
        QCOMPARE(messages.messages.first().text,
            QStringLiteral("Destination directory not empty - start restore anyway?"));
    }

    // A target that cannot be made (a file holds the name of a parent) is refused with the
    // system's reason, not called missing; nothing is restored.
    void targetThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("selected files") << QStringLiteral("rbFiles");
        QTest::newRow("whole directory") << QStringLiteral("rbDirs");
    }
    void targetThatCannotBeMade()
    {
        QFETCH(QString, mode);
        QVERIFY(WriteFile(m_src + QStringLiteral("/one.txt"), "one"));
        // The target below is a path through this file. No folder can be made there, for root
        // neither, so the failure does not depend on rights.
        QVERIFY(WriteFile(m_dst + QStringLiteral("/plain"), "a file"));
        const QString target = m_dst + QStringLiteral("/plain/restored");
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, qPrintable(mode));
        QVERIFY(form);
        // MakeFolderForm sets the mode with setChecked; the click adds what the window does when a
        // user presses the button.
        Control<QRadioButton>(*form, qPrintable(mode)).click();
        form->ShowFolder(m_src, false, false);
        // Picks the listed files, so that the selected-files row has something to restore and does
        // not end for want of a selection.
        Control<QPushButton>(*form, "btAllFiles").click();
        Control<QComboBox>(*form, "cbTarget").setEditText(target);
        Control<QPushButton>(*form, "btRestore").click();
        QVERIFY(!messages.messages.isEmpty());
        // Earlier boxes may ask a question; the last one tells the outcome, and it has to carry
        // the system's own words.
        const QString text = messages.messages.last().text;
        QVERIFY2(
            text.startsWith(
                QStringLiteral("The folder \"%1\" cannot be created: Not a directory").arg(target)),
            qPrintable(text));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/plain")), QByteArray("a file"));
    }

    // "Include" with dates set by touch: the newest version before the end of the chosen day,
    // under the name without suffix; a file with only a later version is not restored.
    void securityCopiesByDate()
    {
        const QList<QPair<QString, QString>> files {{"a.txt", "2024-03-09 10:00"},
            {"a.bak-1.txt", "2024-03-10 18:00"}, {"a.txt.bak-2", "2024-03-08 08:00"},
            {"b.txt", "2024-03-11 09:00"}, {"c.bak-4", "2024-03-01 12:00"}};
        for (const auto& f : files) {
            // The content is the file's own name, so the restored a.txt tells which of its three
            // versions it came from.
            QVERIFY(WriteFile(m_src + QLatin1Char('/') + f.first, f.first.toUtf8()));
            QVERIFY(runTool(QStringLiteral("touch"),
                {QStringLiteral("-d"), f.second, m_src + QLatin1Char('/') + f.first})
                        .ok());
        }
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        form->SetBakMode(2);
        // In the pattern "#" stands for a number and may sit before the ending or behind it:
        // a.bak-1.txt and a.txt.bak-2 both belong to a.txt, and c.bak-4 to c.
        Control<QLineEdit>(*form, "edtBakSuffix").setText(QStringLiteral("bak-#"));
        Control<QDateEdit>(*form, "dtpBakDate").setDate(QDate(2024, 3, 10));
        Control<QPushButton>(*form, "bbPreviewDir").click();
        // The sign is "less than or equal": the hint names the last day that still counts, in the
        // user's own date format.
        QVERIFY2(
            m_previewHint.endsWith(QStringLiteral(" (") + QChar(0x2264) + QLatin1Char(' ')
                + QLocale().toString(QDate(2024, 3, 10), QLocale::ShortFormat) + QLatin1Char(')')),
            qPrintable(m_previewHint));
        Control<QPushButton>(*form, "btRestore").click();
        // For a.txt the version of 10 March, 18:00, wins over those of the 8th and the 9th. b.txt
        // exists only from the 11th and is left out.
        QCOMPARE(FilesOf(m_dst), (QStringList {"a.txt", "c"}));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/a.txt")), QByteArray("a.bak-1.txt"));
        QCOMPARE(QFileInfo(m_dst + QStringLiteral("/a.txt")).lastModified(),
            QFileInfo(m_src + QStringLiteral("/a.bak-1.txt")).lastModified());
        QCOMPARE(m_preview, FilesOf(m_dst));
        // "Exclude" leaves the copies out and counts them as found.
        QVERIFY(QDir(m_dst).removeRecursively() && QDir().mkpath(m_dst));
        form->SetBakMode(1);
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(FilesOf(m_dst), (QStringList {"a.txt", "b.txt"}));
        // Five files were found and three of them are security copies, hence two of five.
        QCOMPARE(messages.messages.last().text, QStringLiteral("2 of 5 files restored"));
    }

    // A folder of a zip archive made by zip -r: its own entries only ("sub", never "subway"),
    // with the folders' times; the preview lists exactly those files.
    void zipFolderOnlyItsOwn()
    {
        const QString tree = m_dir.filePath(QStringLiteral("ziptree"));
        // "subway" begins like "sub": picking entries by comparing the beginning of their paths
        // without the slash would take it along.
        for (const char* f : {"sub/a.txt", "sub/deep/b.txt", "subway/c.txt", "top.txt"}) {
            const QString path = tree + QLatin1Char('/') + QLatin1String(f);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(WriteFile(path, f));
            QVERIFY(SetTime(path, 1600000000));
        }
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/empty")));
        // Set after the files and the empty folder exist, inner folder first, as making them moved
        // these times.
        QVERIFY(SetTime(tree + QStringLiteral("/sub/empty"), 1600002000));
        QVERIFY(SetTime(tree + QStringLiteral("/sub"), 1600004000));
        const QString archive = m_src + QStringLiteral("/backup.zip");
        // zip runs inside the tree, so the stored paths begin at its top and do not carry the
        // folder's own name.
        const ToolResult zip = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {}, tree);
        QVERIFY2(zip.ok(), qPrintable(zip.describe()));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form =
            MakeFolderForm(archive + QStringLiteral("/sub"), "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "cbEmptyDirs").setChecked(true);
        Control<QPushButton>(*form, "bbPreviewDir").click();
        Control<QPushButton>(*form, "btRestore").click();
        // The folder itself comes along: the files arrive below "sub" and not directly in the
        // target.
        QCOMPARE(TreeOf(m_dst),
            (QStringList {"sub/", "sub/a.txt", "sub/deep/", "sub/deep/b.txt", "sub/empty/"}));
        QCOMPARE(m_preview, FilesOf(m_dst));
        QCOMPARE(TimeOf(m_dst + QStringLiteral("/sub/a.txt")), qint64(1600000000));
        QCOMPARE(TimeOf(m_dst + QStringLiteral("/sub/empty")), qint64(1600002000));
        QCOMPARE(TimeOf(m_dst + QStringLiteral("/sub")), qint64(1600004000));
        QCOMPARE(messages.messages.last().text, QStringLiteral("2 of 2 files restored"));
    }

    // A hostile archive: an entry through a link out of the target is refused, counted and
    // listed; "../" is cleaned into the target; the others restore.
    void zipFolderRefusesEntriesLeavingTarget()
    {
        const QString archive = m_src + QStringLiteral("/hostile.zip");
        // zipfile stores the names as given. The file system of the test is not asked for them, so
        // "../" can get into the archive at all.
        const ToolResult py =
            runPython(QStringLiteral("import zipfile,sys\n"
                                     "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                     "  z.writestr('good.txt','good')\n"
                                     "  z.writestr('link/x.txt','out')\n"
                                     "  z.writestr('../../evil.txt','evil')\n"),
                {archive});
        QVERIFY2(py.ok(), qPrintable(py.describe()));
        const QString outside =
            m_dir.filePath(QStringLiteral("outside-") + QTest::currentTestFunction());
        QVERIFY(QDir().mkpath(outside));
        // The target already holds a link of the name that one entry uses as its folder; writing
        // through it would end up in outside.
        QVERIFY(QFile::link(outside, m_dst + QStringLiteral("/link")));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(archive, "rbDirs");
        QVERIFY(form);
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/good.txt")), QByteArray("good"));
        // The leading "../../" is dropped and the file lands in the target itself; the folder
        // above stays without it, as checked two lines on.
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/evil.txt")), QByteArray("evil"));
        QVERIFY(QDir(outside).isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("evil.txt"))));
        // Two entries written and one refused. The refused one is named by the archive, a colon
        // and the path inside it.
        QCOMPARE(details->value(0), QStringLiteral("2 files copied - 1 error"));
        QCOMPARE(details->value(1),
            QStringLiteral("Error restoring file: ") + archive + QStringLiteral(":link/x.txt"));
    }

    // A damaged archive ends the run as a failed file does: counted, listed, window idle.
    void zipFolderDamagedArchiveEndsTheRun()
    {
        const QString archive = m_src + QStringLiteral("/broken.zip");
        // Begins like a zip file and holds nothing a zip needs, so opening it as an archive fails
        // after its name and first bytes have promised one.
        QVERIFY(WriteFile(archive, QByteArray("PK\x03\x04 not really an archive")));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(archive, "rbDirs");
        QVERIFY(form);
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // The archive counts as the one thing that failed, since no entry could be read from it.
        QCOMPARE(details->value(0), QStringLiteral("0 files copied - 1 error"));
        QCOMPARE(details->value(1), QStringLiteral("Error restoring file: ") + archive);
        // The run has to come to its normal end: flag cleared, button text back, and the switch to
        // the other page enabled again.
        QVERIFY(!form->Restoring);
        QCOMPARE(Control<QPushButton>(*form, "btRestore").text(), QStringLiteral("Restore"));
        QVERIFY(Control<QPushButton>(*form, "bbZipMode").isEnabled());
        // The preview of it says so and leaves no status window behind.
        messages.messages.clear();
        Control<QPushButton>(*form, "bbPreviewDir").click();
        QCOMPARE(messages.messages.size(), 1);
        // The preview reports the damage in a box of its own, and the status window it opened for
        // the reading is closed again.
        QCOMPARE(messages.messages[0].type, mtError);
        QVERIFY(!StatusWindow().isVisible());
    }

    // The sets of a scheduled backup: the newest version of each file before the end of the
    // day, from any set matching the mask; an unreadable header fails that file only; the
    // preview lists what the restore writes.
    void scheduledBackup()
    {
        // For docs/a.txt and the day 10 March the version of BD2, from the 9th, is the newest that
        // counts: BD1's is a day older and BD3's is from the 11th. The set XY does not match the
        // mask.
        const QList<QPair<QString, QString>> files {{"BD1/docs/a.txt", "2024-03-08 10:00"},
            {"BD2/docs/a.txt", "2024-03-09 10:00"}, {"BD3/docs/a.txt", "2024-03-11 10:00"},
            {"XY/docs/z.txt", "2024-03-01 10:00"}, {"BD1/top.txt", "2024-03-01 10:00"},
            {"BD2/report.doc", "2024-03-01 10:00"}};
        for (const auto& f : files) {
            const QString path = m_src + QLatin1Char('/') + f.first;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            // The content names the set and path it came from, which tells the three versions of
            // a.txt apart after the restore.
            QVERIFY(WriteFile(path, f.first.toUtf8()));
            QVERIFY(runTool(QStringLiteral("touch"), {QStringLiteral("-d"), f.second, path}).ok());
        }
        QVERIFY(runTool(QStringLiteral("gzip"),
            {QStringLiteral("-N"), m_src + QStringLiteral("/BD2/report.doc")})
                    .ok());
        // No gzip data at all under a .gz name. Its time lies before the chosen day, so it is
        // found and then fails on its header.
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD1/bad.txt.gz"), "not gzip"));
        QVERIFY(runTool(QStringLiteral("touch"),
            {QStringLiteral("-d"), QStringLiteral("2024-03-02 10:00"),
                m_src + QStringLiteral("/BD1/bad.txt.gz")})
                    .ok());
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbSched");
        QVERIFY(form);
        Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate(2024, 3, 10));
        Control<QPushButton>(*form, "bbPreviewSched").click();
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // The parts of the result come from different sets and lie side by side, without the set's
        // folder name.
        QCOMPARE(FilesOf(m_dst), (QStringList {"docs/a.txt", "report.doc", "top.txt"}));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/docs/a.txt")), QByteArray("BD2/docs/a.txt"));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/report.doc")), QByteArray("BD2/report.doc"));
        // The unreadable file is previewed under its own name, since no stored one can be read;
        // its failure shows in the restore's count, three of four.
        QCOMPARE(m_preview, (QStringList {"bad.txt.gz", "docs/a.txt", "report.doc", "top.txt"}));
        QVERIFY2(details->value(0).startsWith(QStringLiteral("3 of 4 files restored - 1 error (")),
            qPrintable(details->value(0)));
        QCOMPARE(details->value(1),
            QStringLiteral("Error reading gz-header: ") + m_src
                + QStringLiteral("/BD1/bad.txt.gz"));
    }

    void scheduledBackupDrivesAndDates()
    {
        // Two sets with one subfolder for each drive; w.txt is in a set that has just one of them.
        for (const char* f : {"BD1/DrvE/x.txt", "BD1/DrvF/y.txt", "BD2/DrvE/w.txt"}) {
            const QString path = m_src + QLatin1Char('/') + QLatin1String(f);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(WriteFile(path, f));
            QVERIFY(runTool(QStringLiteral("touch"),
                {QStringLiteral("-d"), QStringLiteral("2024-03-05 10:00"), path})
                        .ok());
        }
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbSched");
        QVERIFY(form);
        Control<QLineEdit>(*form, "edDriveId").setText(QStringLiteral("DrvE"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate(2024, 3, 10));
        Control<QPushButton>(*form, "btRestore").click();
        // The drive's folder works like the top of the backup: x.txt and w.txt arrive without
        // "DrvE", and y.txt of the other drive is left out.
        QCOMPARE(FilesOf(m_dst), (QStringList {"w.txt", "x.txt"}));
        // A day before every backup finds nothing.
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate(2024, 3, 1));
        // Forgets the first run's messages, so that the index below means the box of this one.
        messages.messages.clear();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text, QStringLiteral("No matching files for Restore found!"));
        // A zip archive as source is refused.
        messages.messages.clear();
        // No archive of that name exists here: the path is enough for the refusal, nothing has to
        // be opened.
        Control<QComboBox>(*form, "edFolder").setEditText(m_src + QStringLiteral("/a.zip/x"));
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(messages.messages.value(0).text,
            QStringLiteral("Zip archives are not supported to restore files from schedule!"));
    }

    // ---- The directory page ----

    void dirPageView_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("inZip");
        QTest::addColumn<bool>("zipPage");
        QTest::addColumn<QString>(
            "shown");  // U unpack, C creation time, F file buttons, S subfolders
        // Reading the rows side by side shows the rules: inside a zip the unpack and time options
        // go, and the file buttons appear in the selected-files mode alone.
        QTest::newRow("whole directory") << 1 << false << false << "UCS";
        QTest::newRow("whole directory in a zip") << 1 << true << false << "";
        QTest::newRow("selected files") << 0 << false << false << "UCFS";
        QTest::newRow("selected files in a zip") << 0 << true << false << "F";
        QTest::newRow("schedule") << 2 << false << false << "UCS";
        QTest::newRow("zip page") << 1 << false << true << "US";
    }
    void dirPageView()
    {
        QFETCH(int, mode);
        QFETCH(bool, inZip);
        QFETCH(bool, zipPage);
        QFETCH(QString, shown);
        // A plain rule without a window. The letters are added in the fixed order U, C, F, S, so
        // an expected text has to keep that order.
        const TDirPageView view = DirPageView(mode, inZip, zipPage);
        QString got;
        if (view.Unpack)
            got += QLatin1Char('U');
        if (view.CreationTime)
            got += QLatin1Char('C');
        if (view.FileButtons)
            got += QLatin1Char('F');
        if (view.SubDirs)
            got += QLatin1Char('S');
        QCOMPARE(got, shown);
    }

    void treeShowsZip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("zipUnpack");
        QTest::addColumn<bool>("shows");
        QTest::newRow("whole directory") << 1 << true << true;
        // With zip files unpacked an archive is a file in the list and no folder in the tree; it
        // must not appear as both.
        QTest::newRow("selected files, zip files unpacked") << 0 << true << false;
        QTest::newRow("selected files, zip as folders") << 0 << false << true;
        QTest::newRow("schedule") << 2 << false << false;
    }
    void treeShowsZip()
    {
        QFETCH(int, mode);
        QFETCH(bool, zipUnpack);
        QFETCH(bool, shows);
        // The rule alone; selectedFilesOfAZipFolder shows the same choice in the window.
        QCOMPARE(TreeShowsZip(mode, zipUnpack), shows);
    }

    void filterSummary_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << int(fmOff) << "All files";
        QTest::newRow("include") << int(fmInclude) << "only *.doc";
        QTest::newRow("exclude") << int(fmExclude) << "all except *.doc";
    }
    void filterSummary()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        TTextFilter filter(true, true);
        // The same mask stands in all three rows. In the "off" row the text must ignore it.
        filter.SetFilter(QStringLiteral("*.doc"));
        filter.SetMode(TFilterMode(mode));
        QCOMPARE(FilterSummaryText(filter), text);
    }

private:
    // An archive made by zip -r holding sub/a.txt, sub/b.txt and top.txt.
    QString MakeZip(const QString& Name)
    {
        // The files to pack lie beside the source folder and not in it, so the archive is what a
        // test finds there.
        const QString tree = m_dir.filePath(Name + QStringLiteral("-content"));
        for (const char* f : {"sub/a.txt", "sub/b.txt", "top.txt"}) {
            const QString path = tree + QLatin1Char('/') + QLatin1String(f);
            // Each file holds its own path, so a restored file shows which entry it was made from.
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !WriteFile(path, f))
                return {};
        }
        const QString archive = m_src + QLatin1Char('/') + Name;
        // zip is started in the tree and given ".", which makes the stored paths relative to it.
        return runTool(QStringLiteral("zip"),
                   {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {},
                   tree)
                   .ok()
            ? archive
            : QString();
    }

    // The names the list holds, in the order of the model.
    static QStringList ListedFiles(TMainForm& Form)
    {
        QStringList names;
        for (const TShellFile& file : Control<TShellFileModel>(Form, "ShellFiles").Files())
            names.append(file.Name);
        return names;
    }

    // With SORVANE_SCREENSHOTS set to a folder, the window is saved there as Name.png.
    static void Screenshot(QWidget& Window, const QString& Name)
    {
        const QString folder = qEnvironmentVariable("SORVANE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        // Lets pending layout and paint events through first; grabbed at once, the picture could
        // show the page as it was before the last change.
        QCoreApplication::processEvents();
        Window.grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
    }

private Q_SLOTS:
    // The folder shown is the one asked for, or its nearest existing parent.
    void folderShownOrItsNearestParent()
    {
        // Two folders beside each other, one with a file whose ending can be unpacked and one
        // without.
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/with")));
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/without")));
        QVERIFY(WriteFile(m_src + QStringLiteral("/with/x.gze"), "x"));
        QVERIFY(WriteFile(m_src + QStringLiteral("/without/x.txt"), "x"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        form->ShowFolder(m_src + QStringLiteral("/with"), true, false);
        QCOMPARE(
            Control<QComboBox>(*form, "edFolder").currentText(), m_src + QStringLiteral("/with"));
        // Visited first, so that the next call starts from an existing folder and asks for
        // something two levels below it that does not exist.
        form->ShowFolder(m_src + QStringLiteral("/without"), true, false);
        // A folder that is gone shows its nearest existing parent.
        form->ShowFolder(m_src + QStringLiteral("/without/gone/deeper"), true, false);
        QCOMPARE(Control<QComboBox>(*form, "edFolder").currentText(),
            m_src + QStringLiteral("/without"));
        // The list follows the folder that is shown, not the one that was asked for.
        QCOMPARE(ListedFiles(*form), QStringList {"x.txt"});
    }

    // A folder inside a zip archive hides the unpack options, "Include subdirectories" and
    // the security copies; "files from schedule" there falls back to "whole directory".
    void zipFolderInTheTree()
    {
        const QString archive = MakeZip(QStringLiteral("page.zip"));
        QVERIFY(!archive.isEmpty());
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        // A click in place of setChecked, because the window's answer to the user's press is what
        // sets the page up.
        Control<QRadioButton>(*form, "rbDirs").click();
        Screenshot(*form, QStringLiteral("directory-page-whole-directory"));
        form->ShowFolder(archive + QStringLiteral("/sub"), true, false);
        QCOMPARE(
            Control<QComboBox>(*form, "edFolder").currentText(), archive + QStringLiteral("/sub"));
        // isVisibleTo asks about the control relative to the window, so the result does not depend
        // on whether the window is on the screen at that moment.
        QVERIFY(!Control<QWidget>(*form, "paUnpack").isVisibleTo(form.get()));
        QVERIFY(!Control<QCheckBox>(*form, "cbSubDirs").isVisibleTo(form.get()));
        QVERIFY(!Control<QGroupBox>(*form, "gbBakFiles").isVisibleTo(form.get()));
        QVERIFY(!Control<QCheckBox>(*form, "cbCreationTime").isVisibleTo(form.get()));
        // The mode cannot work inside an archive: the press is answered with a box, and the choice
        // springs back to "whole directory".
        Control<QRadioButton>(*form, "rbSched").click();
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text,
            QStringLiteral("Zip archives are not supported to restore files from schedule!"));
        QVERIFY(Control<QRadioButton>(*form, "rbDirs").isChecked());
        QCOMPARE(Control<QStackedWidget>(*form, "pcSource").currentWidget(),
            &Control<QWidget>(*form, "tsDir"));
        // Leaving the archive has to bring the hidden controls back, and the schedule mode can
        // then be chosen.
        form->ShowFolder(m_src, true, false);
        QVERIFY(Control<QWidget>(*form, "paUnpack").isVisibleTo(form.get()));
        QVERIFY(Control<QGroupBox>(*form, "gbBakFiles").isVisibleTo(form.get()));
        Control<QRadioButton>(*form, "rbSched").click();
        QCOMPARE(Control<QStackedWidget>(*form, "pcSource").currentWidget(),
            &Control<QWidget>(*form, "tsSched"));
        QVERIFY(!Control<QPushButton>(*form, "btOpen").isVisibleTo(form.get()));
        Screenshot(*form, QStringLiteral("directory-page-files-from-schedule"));
        // Entering the zip page without an archive asks for one in a file dialog.
        Control<QComboBox>(*form, "edZipArchive").setEditText(archive);
        // The archive's name is in its box already, so entering the page has no reason to ask for
        // one.
        form->SelectZipPage(true);
        Screenshot(*form, QStringLiteral("zip-page"));
        form->SelectZipPage(false);
    }

    // The controls below the pages follow the page and the mode, also after a visit to the
    // other page; each page holds the button that leads to the other.
    void visibilityByPage_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory, 2 schedule
        QTest::addColumn<bool>("zipPage");
        // C creation time, U unpack, F file buttons, Z "zip mode", D "directory mode"
        QTest::addColumn<QString>("shown");
        // The letters stand in the order of the control table below: C, U, F, Z, D.
        QTest::newRow("selected files") << 0 << false << "CUFZ";
        QTest::newRow("whole directory") << 1 << false << "CUZ";
        QTest::newRow("files from schedule") << 2 << false << "CUZ";
        QTest::newRow("zip page from selected files") << 0 << true << "D";
        QTest::newRow("zip page from whole directory") << 1 << true << "D";
    }
    void visibilityByPage()
    {
        QFETCH(int, mode);
        QFETCH(bool, zipPage);
        QFETCH(QString, shown);
        const QString archive = MakeZip(QStringLiteral("pages.zip"));
        QVERIFY(!archive.isEmpty());
        RecordingMessageService messages;
        // The radio button is found by name, so the number of the table has to be turned into one
        // of the three.
        const char* radio = mode == 0 ? "rbFiles" : mode == 1 ? "rbDirs" : "rbSched";
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, radio);
        QVERIFY(form);
        Control<QRadioButton>(*form, radio).click();
        Control<QComboBox>(*form, "edZipArchive").setEditText(archive);
        // Visits the other page first, so the page under test is entered from there and leftovers
        // of the other one would show.
        form->SelectZipPage(!zipPage);
        form->SelectZipPage(zipPage);
        QCOMPARE(Control<QStackedWidget>(*form, "pcMain").currentIndex(), zipPage ? 1 : 0);
        QString got;
        // The order of this table decides the order of the letters in got and so has to match the
        // expected texts.
        const std::pair<QChar, QWidget*> controls[] {
            {QLatin1Char('C'), &Control<QCheckBox>(*form, "cbCreationTime")},
            {QLatin1Char('U'), &Control<QWidget>(*form, "paUnpack")},
            {QLatin1Char('F'), &Control<QPushButton>(*form, "btAllFiles")},
            {QLatin1Char('Z'), &Control<QPushButton>(*form, "bbZipMode")},
            {QLatin1Char('D'), &Control<QPushButton>(*form, "bbDirMode")}};
        for (const auto& [letter, control] : controls)
            if (control->isVisibleTo(form.get()))
                got += letter;
        QCOMPARE(got, shown);
        // Each switch button is a child of the page it leaves, so it disappears with that page
        // without any code for it.
        QVERIFY(Control<QStackedWidget>(*form, "pcMain")
                    .widget(0)
                    ->isAncestorOf(&Control<QPushButton>(*form, "bbZipMode")));
        QVERIFY(Control<QStackedWidget>(*form, "pcMain")
                    .widget(1)
                    ->isAncestorOf(&Control<QPushButton>(*form, "bbDirMode")));
        QVERIFY(messages.messages.isEmpty());
    }

    // The zip page's list keeps the stored share of its panel, its columns as designed with
    // the name taking the rest, the selection buttons below the list; the share the user
    // leaves is stored.
    void zipColumnsAndSplit_data()
    {
        QTest::addColumn<QString>("split");
        QTest::addColumn<int>("width");  // per mille of the panel, or pixels
        QTest::addColumn<bool>("pixels");
        // The rows cover the forms the stored text can have: a share, a share above the limit of
        // 800, a width in pixels, and a text that is no number.
        QTest::newRow("half") << QString::fromUtf8("500‰") << 500 << false;
        QTest::newRow("too wide") << QString::fromUtf8("950‰") << 800 << false;
        QTest::newRow("pixels") << QStringLiteral("600") << 600 << true;
        QTest::newRow("unreadable keeps 800 pixels") << QStringLiteral("wide") << 800 << true;
    }
    void zipColumnsAndSplit()
    {
        QFETCH(QString, split);
        QFETCH(int, width);
        QFETCH(bool, pixels);
        const QString archive = MakeZip(QStringLiteral("split.zip"));
        QVERIFY(!archive.isEmpty());
        RecordingMessageService messages;
        {
            std::unique_ptr<TMainForm> form = MakeForm({});
            QVERIFY(form);
            form->resize(1100, 700);
            QCoreApplication::processEvents();
            // Set before the zip page is entered, which is when the stored share is turned into a
            // width.
            form->Config.Split = split;
            Control<QComboBox>(*form, "edZipArchive").setEditText(archive);
            form->SelectZipPage(true);
            QCoreApplication::processEvents();
            const int panel = Control<QSplitter>(*form, "VSplitter").width();
            // The row with 800 pixels needs a panel wider than that, or the limit of the panel
            // would be measured instead.
            QVERIFY(panel > 900);
            // Turns a width in pixels into a share of the panel, so that both kinds of rows can be
            // compared as per mille: 600 pixels of a panel of 1200 are 500.
            const int expected = pixels ? width * 1000 / panel : width;
            const int got = Control<QTreeView>(*form, "lvFiles").width() * 1000 / panel;
            // Ten per mille of room for rounding and for the splitter's handle.
            QVERIFY2(std::abs(got - expected) <= 10,
                qPrintable(QStringLiteral("%1 %2").arg(got).arg(expected)));
            QHeaderView* header = Control<QTreeView>(*form, "lvFiles").header();
            QVERIFY(header->sectionSize(1) >= ScaleForForm(120, form.get()));
            QVERIFY(header->sectionSize(2) >= ScaleForForm(70, form.get()));
            // The three columns fill the list but for a scaled strip of 25 pixels, so a change to
            // one column has to be taken from another.
            QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
                Control<QTreeView>(*form, "lvFiles").width() - ScaleForForm(25, form.get()));
            QWidget* page = Control<QStackedWidget>(*form, "pcMain").widget(1);
            // Gives a control's left edge in the page's coordinates. The buttons and the list have
            // different parents, so their own x values cannot be compared.
            const auto left = [page](QWidget* W) { return W->mapTo(page, QPoint(0, 0)).x(); };
            QVERIFY(std::abs(left(&Control<QPushButton>(*form, "btSelNone"))
                        - left(&Control<QTreeView>(*form, "lvFiles")))
                <= 1);
            // The order from left to right: none, all, reload, open, and the count at the end.
            QVERIFY(left(&Control<QPushButton>(*form, "btSelNone"))
                < left(&Control<QPushButton>(*form, "btSelAll")));
            QVERIFY(left(&Control<QPushButton>(*form, "btSelAll"))
                < left(&Control<QPushButton>(*form, "btReload")));
            QVERIFY(left(&Control<QPushButton>(*form, "btReload"))
                < left(&Control<QPushButton>(*form, "btZipOpen")));
            QVERIFY(left(&Control<QPushButton>(*form, "btZipOpen"))
                < left(&Control<QLabel>(*form, "lbCount")));
            // The user moves the splitter: the columns follow, the share is stored.
            Control<QSplitter>(*form, "VSplitter").setSizes({panel * 3 / 10, panel * 7 / 10});
            QCoreApplication::processEvents();
            QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2),
                Control<QTreeView>(*form, "lvFiles").width() - ScaleForForm(25, form.get()));
            QVERIFY(std::abs(left(&Control<QPushButton>(*form, "btSelNone"))
                        - left(&Control<QTreeView>(*form, "lvFiles")))
                <= 1);
            form->close();
        }
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        QVERIFY(form->Config.Split.endsWith(QChar(0x2030)));
        // The last character is the per mille sign; the number before it is compared with the same
        // tolerance as above.
        QVERIFY2(std::abs(form->Config.Split.chopped(1).toInt() - 700) <= 10,
            qPrintable(form->Config.Split));
        form->close();
    }

    // A folder of many files is a model with name, size and time; the columns fill the list;
    // a refill of the same folder keeps what was picked, another folder starts unpicked.
    void shellListOfManyFiles()
    {
        // Enough rows that a list built from one widget item per file would be felt, while making
        // the files stays quick.
        constexpr int Count = 3000;
        const QString many = m_src + QStringLiteral("/many");
        QVERIFY(QDir().mkpath(many));
        for (int i = 0; i < Count; ++i)
            QVERIFY(
                WriteFile(many + QStringLiteral("/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), "x"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbFiles");
        QVERIFY(form);
        Control<QRadioButton>(*form, "rbFiles").click();
        form->ShowFolder(many, false, false);
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").rowCount(), Count);
        // The zero-padded names sort like their numbers, so row 7 must hold the file numbered 7.
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").index(7, 0).data().toString(),
            QStringLiteral("f00007.txt"));
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").Files().at(7).Size, qint64(1));
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").columnCount(), 4);
        QHeaderView* header = Control<QTreeView>(*form, "lvShellFiles").header();
        // The four columns together take exactly the width that is visible, so no sideways
        // scrolling is needed.
        QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2)
                + header->sectionSize(3),
            Control<QTreeView>(*form, "lvShellFiles").viewport()->width());
        Control<QPushButton>(*form, "btAllFiles").click();
        QCOMPARE(form->SelectedShellFiles().size(), Count);
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        // F5 reads the folder again. The rows are replaced, yet the 3000 picked names have to come
        // back picked.
        QApplication::sendEvent(form.get(), &f5);
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").rowCount(), Count);
        QCOMPARE(form->SelectedShellFiles().size(), Count);
        // This folder holds a subfolder and no files: the list is empty, and nothing picked before
        // may be carried over by name.
        form->ShowFolder(m_src, false, false);
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles").rowCount(), 0);
        QVERIFY(form->SelectedShellFiles().isEmpty());
        QVERIFY(messages.messages.isEmpty());
    }

    // F11 shows the focused control's hint in the suite's hint popup, which has no button and
    // closes by itself.
    void hintKey()
    {
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        // Keyboard focus belongs to the active window; without this the button may not get it when
        // the tests run without a window manager.
        QApplication::setActiveWindow(form.get());
        Control<QPushButton>(*form, "btTarget").setFocus();
        // Focus arrives through events, so it is waited for. The hint is looked up for the focused
        // control and would be another one otherwise.
        QTRY_COMPARE(QApplication::focusWidget(),
            static_cast<QWidget*>(&Control<QPushButton>(*form, "btTarget")));
        QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &f11);
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages.first().type, mtCustom);
        QCOMPARE(messages.messages.first().text, QStringLiteral("Select where to restore files"));
        // No buttons is how the message service is told of a popup that goes away by itself.
        QVERIFY(messages.messages.first().buttons.IsEmpty());
    }

    // "zip files" on the selected-files sheet lists an archive as a file to unpack; off, the
    // tree shows it as a folder and its files can be picked and restored.
    void selectedFilesOfAZipFolder()
    {
        const QString archive = MakeZip(QStringLiteral("pick.zip"));
        QVERIFY(!archive.isEmpty());
        QVERIFY(WriteFile(m_src + QStringLiteral("/plain.txt"), "plain"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbFiles");
        QVERIFY(form);
        Control<QRadioButton>(*form, "rbFiles").click();
        QVERIFY(Control<QCheckBox>(*form, "ZipUnpackCB").isChecked());
        // With unpacking on the archive is a file in the list like any other.
        QCOMPARE(ListedFiles(*form), (QStringList {"pick.zip", "plain.txt"}));
        QVERIFY(Control<QPushButton>(*form, "btAllFiles").isVisibleTo(form.get()));
        Control<QCheckBox>(*form, "ZipUnpackCB").setChecked(false);
        // Unticking the box moves the archive from the list to the tree, where its inner folder
        // can be found.
        QCOMPARE(ListedFiles(*form), QStringList {"plain.txt"});
        QVERIFY(Control<TSourceTreeModel>(*form, "ShellTree")
                    .IndexOf(archive + QStringLiteral("/sub"))
                    .isValid());
        form->ShowFolder(archive + QStringLiteral("/sub"), true, false);
        // The list shows names without the path inside the archive; the restore below puts them
        // under "sub" again.
        QCOMPARE(ListedFiles(*form), (QStringList {"a.txt", "b.txt"}));
        Screenshot(*form, QStringLiteral("directory-page-selected-files"));
        Control<QPushButton>(*form, "btAllFiles").click();
        QCOMPARE(form->SelectedShellFiles().size(), 2);
        Control<QPushButton>(*form, "btRestore").click();
        // Files picked in an archive keep their folder inside it, so the target gets "sub"
        // although nobody picked a folder.
        QCOMPARE(FilesOf(m_dst), (QStringList {"sub/a.txt", "sub/b.txt"}));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/sub/a.txt")), QByteArray("sub/a.txt"));
        QCOMPARE(messages.messages.last().text, QStringLiteral("2 of 2 files restored"));
        // Open extracts the picked file privately.
        Control<QTreeView>(*form, "lvShellFiles")
            .setCurrentIndex(Control<TShellFileModel>(*form, "ShellFiles").index(1, 0));
        Control<QPushButton>(*form, "btOpen").click();
        QCOMPARE(m_opened, QStringList {form->SvTempDir + QStringLiteral("/b.txt")});
        // The content names the entry, so this shows that the picked row was extracted and not the
        // first one.
        QCOMPARE(ReadAll(m_opened[0]), QByteArray("sub/b.txt"));
    }

    // Open on an archive of the file list: its only entry is extracted privately under its
    // stored path and opened; an archive of several entries is counted instead.
    void openAnArchive()
    {
        // Makes an archive whose entries each hold their own name as content. The arguments after
        // the first are the entries.
        const auto zip = [this](const QString& Name, const QStringList& Entries) {
            return runPython(QStringLiteral("import sys,zipfile\n"
                                            "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                            "  for n in sys.argv[2:]: z.writestr(n, n)\n"),
                QStringList {m_src + QLatin1Char('/') + Name} + Entries);
        };
        const ToolResult one = zip(QStringLiteral("one.zip"), {QStringLiteral("docs/only.txt")});
        QVERIFY2(one.ok(), qPrintable(one.describe()));
        const ToolResult two =
            zip(QStringLiteral("two.zip"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        QVERIFY2(two.ok(), qPrintable(two.describe()));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbFiles");
        QVERIFY(form);
        Control<QRadioButton>(*form, "rbFiles").click();
        const auto open = [&form](const QString& Name) {
            // The row is looked up by name, since both archives are in the same list; Open works
            // on the current row.
            Control<QTreeView>(*form, "lvShellFiles")
                .setCurrentIndex(
                    Control<TShellFileModel>(*form, "ShellFiles")
                        .index(Control<TShellFileModel>(*form, "ShellFiles").RowOf(Name), 0));
            Control<QPushButton>(*form, "btOpen").click();
        };
        // Two entries leave no single file to open, so a box with the count comes and the document
        // hook is not called.
        open(QStringLiteral("two.zip"));
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text, m_src + QStringLiteral("/two.zip: 2 files"));
        open(QStringLiteral("one.zip"));
        // The path stored in the archive is made below the private folder, "docs" included.
        QCOMPARE(m_opened, QStringList {form->SvTempDir + QStringLiteral("/docs/only.txt")});
        QCOMPARE(ReadAll(m_opened[0]), QByteArray("docs/only.txt"));
        // Still the one box from the first archive: opening the second one said nothing.
        QCOMPARE(messages.messages.size(), 1);
    }

    // ---- One tree through every mode ----

private:
    // Shared by the tree's maker and by the step that adds security copies to it, which must agree
    // on the numbering.
    static constexpr int RoundTripFiles = 600;

    // The tree of the round trip, made once: folders of folders, two empty folders, an empty
    // file, non-ASCII names and a file larger than a segment of "zip -s 1m"; every entry with
    // a time of its own (even seconds, as zip archives keep them).
    QString RoundTripTree()
    {
        const QString root = m_dir.filePath(QStringLiteral("roundtrip-original"));
        // The tree is kept between data rows, as making it takes a while. The folder "void"
        // belongs to the last step that creates entries, so finding it means that the entries are
        // there.
        if (QFileInfo::exists(root + QStringLiteral("/void")))
            return root;
        QStringList folders;
        for (int i = 0; i < RoundTripFiles; ++i) {
            // The numbers spread the files: i = 13 gives "d3/e1" with f13.txt, i = 35 gives
            // "d5/é2" with "Grüße ü 35.txt". Both kinds of names so appear in both kinds of
            // folders.
            const QString folder = QStringLiteral("d%1/%2").arg(i % 10).arg(i % 7 == 0
                    ? QString::fromUtf8("é%1").arg(i % 3)
                    : QStringLiteral("e%1").arg(i % 4));
            const QString name = i % 5 == 0 ? QString::fromUtf8("Grüße ü %1.txt").arg(i)
                                            : QStringLiteral("f%1.txt").arg(i);
            const QString path = root + QLatin1Char('/') + folder + QLatin1Char('/') + name;
            // A folder is made when its first file comes; the list saves asking the file system
            // for the other files.
            if (!folders.contains(folder)) {
                folders.append(folder);
                if (!QDir().mkpath(root + QLatin1Char('/') + folder))
                    return {};
            }
            // Two seconds between one file and the next keep the times even, and one to nine
            // repeats of the name give contents of different lengths.
            if (!WriteFile(path, (name + QLatin1Char('\n')).toUtf8().repeated(1 + i % 9))
                || !SetTime(path, 1600000000 + 2 * i))
                return {};
        }
        // 1300000 bytes of noise cannot be compressed below the 1048576 bytes of a segment, so
        // this file has to run over a segment's end.
        QByteArray noise(1300000, Qt::Uninitialized);
        QRandomGenerator generator(11);
        // The size is a multiple of four, so the loop fills the buffer to its last byte and no
        // uninitialized rest reaches the file.
        for (qsizetype i = 0; i + 4 <= noise.size(); i += 4)
            *reinterpret_cast<quint32*>(noise.data() + i) = generator.generate();
        if (!WriteFile(root + QStringLiteral("/d0/noise.bin"), noise)
            || !WriteFile(root + QStringLiteral("/d1/empty.txt"), {})
            || !QDir().mkpath(root + QStringLiteral("/d2/leer"))
            || !QDir().mkpath(root + QStringLiteral("/void")))
            return {};
        qint64 t = 1610000000;
        // Gives the remaining entries, folders among them, times of their own, still in steps of
        // two seconds. The numbered files have theirs already.
        for (const QString& entry : TreeOf(root))
            if (entry.endsWith(QLatin1Char('/')) || entry.endsWith(QLatin1String(".bin"))
                || entry.endsWith(QLatin1String("empty.txt")))
                if (!SetTime(root + QLatin1Char('/') + entry, t += 2))
                    return {};
        // Deepest first, so that no folder's time moves after it was set.
        QStringList dirs;
        // TreeOf is sorted and puts a folder before its subfolders; adding at the front turns that
        // round, so the subfolders come first.
        for (const QString& entry : TreeOf(root))
            if (entry.endsWith(QLatin1Char('/')))
                dirs.prepend(entry);
        for (const QString& dir : dirs)
            if (!SetTime(root + QLatin1Char('/') + dir, t += 2))
                return {};
        return root;
    }

    // The folder times of From given to the same folders of To, deepest first.
    static bool CopyFolderTimes(const QString& From, const QString& To)
    {
        QStringList dirs;
        // The same turning round as in RoundTripTree: what lies deepest is set first.
        for (const QString& entry : TreeOf(From))
            if (entry.endsWith(QLatin1Char('/')))
                dirs.prepend(entry);
        // Folders missing in To make this fail, so a backup that lost a folder is noticed while it
        // is being made.
        for (const QString& dir : dirs)
            if (!SetTime(To + QLatin1Char('/') + dir, TimeOf(From + QLatin1Char('/') + dir)))
                return false;
        return true;
    }

    // Every file of Original as a backup file of the suite's writers (".gz" or ".zip" beside
    // it) in Backup, keeping the folders and the times.
    static bool SuiteBackupTree(const QString& Original, const QString& Backup, bool Zip)
    {
        // The sorted list names a folder before the files in it, so mkpath has run by the time a
        // file is written there.
        for (const QString& entry : TreeOf(Original)) {
            const QString from = Original + QLatin1Char('/') + entry;
            if (entry.endsWith(QLatin1Char('/'))) {
                if (!QDir().mkpath(Backup + QLatin1Char('/') + entry))
                    return false;
                continue;
            }
            QFile source(from);
            const QString to = Backup + QLatin1Char('/') + entry
                + (Zip ? QStringLiteral(".zip") : QStringLiteral(".gz"));
            QFile dest(to);
            if (!source.open(QIODevice::ReadOnly)
                || !dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
                return false;
            // The original's name goes into the backup without the added ending; a restore has to
            // come back to that name.
            const TSourceInfo info {QFileInfo(from).fileName(), source.size(), TimeOf(from), 0x20};
            const int result = Zip ? WriteSingleEntryZipFile(source, dest, info, nullptr)
                                   : WriteSuiteGzipFile(source, dest, info, nullptr);
            dest.close();
            // After the close, as a late flush would move the time again. The backup file gets the
            // original's time, so the modes that use the file's own time end up right too.
            if (result != 0 || !SetTime(to, TimeOf(from)))
                return false;
        }
        // The folders' times come last, because each file written moved the time of its folder.
        return CopyFolderTimes(Original, Backup);
    }

private Q_SLOTS:
    // One tree backed up by the suite's writers and by outside tools, restored by each mode
    // of the window and compared with diff -r and the times; where a mode has a preview, it
    // listed exactly the files the restore wrote.
    void fullRoundTrip_data()
    {
        // Each row pairs a way of backing up with a mode of restoring; the texts are the keys the
        // branches below look for.
        QTest::addColumn<QString>("backup");  // how the tree was backed up
        QTest::addColumn<QString>("mode");  // how it is restored
        QTest::addColumn<bool>("folderTimes");  // the backup keeps every folder's time
        QTest::newRow("plain copy, whole folder") << "cp"
                                                  << "folder" << true;
        QTest::newRow("gzip -N per file, whole folder") << "gzip"
                                                        << "folder" << true;
        QTest::newRow("suite gzip per file, whole folder") << "suite-gz"
                                                           << "folder" << true;
        QTest::newRow("suite zip per file, whole folder") << "suite-zip"
                                                          << "folder" << true;
        QTest::newRow("security copies, whole folder") << "bak"
                                                       << "folder" << true;
        // Picked files carry no folders with them, so there are no folder times to compare.
        QTest::newRow("gzip -N per file, selected files") << "gzip"
                                                          << "files" << false;
        QTest::newRow("two sets, scheduled backup") << "sched"
                                                    << "sched" << false;
        QTest::newRow("zip -r, zip folder") << "zip"
                                            << "zipfolder" << true;
        QTest::newRow("python zip64, zip folder") << "python"
                                                  << "zipfolder" << false;
        // The zip page restores the files' times; its folders are made as the files need them.
        QTest::newRow("zip -s 1m, zip page") << "split"
                                             << "zippage" << false;
        QTest::newRow("7z AES-256, zip page") << "7z"
                                              << "zippage" << false;
    }
    void fullRoundTrip()
    {
        QFETCH(QString, backup);
        QFETCH(QString, mode);
        QFETCH(bool, folderTimes);
        const QString original = RoundTripTree();
        QVERIFY(!original.isEmpty());
        const QString tree = m_src + QStringLiteral("/tree");
        // A folder in the first branches; the schedule and the archive branches point it at the
        // sets or at the archive.
        QString source = tree;  // what the window restores from
        // QVERIFY shows just its expression, so the tool's own output is put into the test log
        // before false is returned.
        const auto tool = [](const QString& Program, const QStringList& Args,
                              const QString& Dir = {}) {
            const ToolResult r = runTool(Program, Args, {}, Dir);
            if (!r.ok())
                qWarning("%s", qPrintable(r.describe()));
            return r.ok();
        };
        const QString archive = m_src + QStringLiteral("/backup.zip");
        if (backup == QLatin1String("cp") || backup == QLatin1String("gzip")
            || backup == QLatin1String("bak")) {
            QVERIFY(tool(QStringLiteral("cp"), {QStringLiteral("-a"), original, tree}));
            if (backup == QLatin1String("gzip"))
                QVERIFY(tool(
                    QStringLiteral("gzip"), {QStringLiteral("-N"), QStringLiteral("-r"), tree}));
            if (backup == QLatin1String("bak")) {
                // Older versions kept as security copies, and one made after the chosen day.
                for (int i = 0; i < RoundTripFiles; i += 40) {
                    const QString folder =
                        QStringLiteral("%1/d%2/e%3/").arg(tree).arg(i % 10).arg(i % 4);
                    if (i % 7 == 0 || i % 5 == 0)
                        continue;
                    const QString name = QStringLiteral("f%1").arg(i);
                    QVERIFY(WriteFile(folder + name + QStringLiteral(".bak-1.txt"), "older"));
                    QVERIFY(SetTime(folder + name + QStringLiteral(".bak-1.txt"), 1500000000));
                    QVERIFY(
                        WriteFile(folder + name + QStringLiteral(".txt.bak-2"), "after the day"));
                    QVERIFY(SetTime(folder + name + QStringLiteral(".txt.bak-2"),
                        QDateTime::currentSecsSinceEpoch() + 3 * 86400));
                }
            }
            // Compressing changed the folders' times; they have to be the original's before the
            // window reads them.
            QVERIFY(CopyFolderTimes(original, tree));
        } else if (backup.startsWith(QLatin1String("suite"))) {
            QVERIFY(SuiteBackupTree(original, tree, backup == QLatin1String("suite-zip")));
        } else if (backup == QLatin1String("sched")) {
            // An older set and a newer one, each of the whole tree compressed file by file.
            source = m_src + QStringLiteral("/sets");
            // Both sets hold the whole tree. The newer one must win for each file, so a single "an
            // older version" in the target would show up in the comparison.
            QVERIFY(QDir().mkpath(source));
            QVERIFY(tool(QStringLiteral("cp"),
                {QStringLiteral("-a"), original, source + QStringLiteral("/BD2")}));
            QVERIFY(tool(QStringLiteral("gzip"),
                {QStringLiteral("-N"), QStringLiteral("-r"), source + QStringLiteral("/BD2")}));
            QVERIFY(tool(QStringLiteral("cp"),
                {QStringLiteral("-a"), original, source + QStringLiteral("/BD1")}));
            // BD1 starts as a full copy and then has each content and time replaced, which gives
            // it the same names as BD2 with older files.
            for (const QString& file : FilesOf(source + QStringLiteral("/BD1"))) {
                const QString path = source + QStringLiteral("/BD1/") + file;
                QVERIFY(WriteFile(path, "an older version"));
                QVERIFY(SetTime(path, 1500000000));
            }
            QVERIFY(tool(QStringLiteral("gzip"),
                {QStringLiteral("-N"), QStringLiteral("-r"), source + QStringLiteral("/BD1")}));
        } else if (backup == QLatin1String("zip") || backup == QLatin1String("split")) {
            // Plain and split archive differ in the two added arguments alone; -s 1m cuts the
            // archive into segments of that size.
            QStringList args {QStringLiteral("-r"), QStringLiteral("-q")};
            if (backup == QLatin1String("split"))
                args << QStringLiteral("-s") << QStringLiteral("1m");
            // Started inside the original, so the archive's paths begin at the tree's top and the
            // target can be compared with it directly.
            QVERIFY(tool(QStringLiteral("zip"), args << archive << QStringLiteral("."), original));
            source = archive;
        } else if (backup == QLatin1String("python")) {
            const ToolResult r = zipTreeWithPython(original, archive);
            QVERIFY2(r.ok(), qPrintable(r.describe()));
            source = archive;
        } else {
            // The archive is encrypted, which makes the zip page ask for the password; it has a
            // blank in it on purpose of the same kind as the paths.
            QVERIFY(tool(QStringLiteral("7z"),
                {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                    QStringLiteral("-pS3cret pass"), archive, QStringLiteral(".")},
                original));
            source = archive;
        }

        RecordingMessageService messages;
        messages.answer = mrYes;
        // Moved to a subfolder by the selected-files mode, where the files land directly in the
        // target.
        QString compareWith = original;
        QStringList onlyInOriginal;  // what a mode does not restore: left out of the comparison
        std::unique_ptr<TMainForm> form;
        if (mode == QLatin1String("zippage")) {
            form = MakeForm({});
            QVERIFY(form);
            // Archive, mode and filter are set before the page is entered, which then lists the
            // archive with them.
            Control<QComboBox>(*form, "edZipArchive").setEditText(source);
            Control<QRadioButton>(*form, "rbZipFile").setChecked(true);
            // Without a filter each file of the tree is expected back, so the comparison with the
            // original can be a complete one.
            form->FileFilter.SetMode(fmOff);
            form->SelectZipPage(true);
            QCOMPARE(Control<QStackedWidget>(*form, "pcMain").currentIndex(), 1);
            // Armed only where a dialog comes: a waiting answer would take the next row's.
            const bool encrypted = backup == QLatin1String("7z");
            const auto prompts = AnswerPasswords(encrypted
                    ? QList<std::optional<QString>> {QStringLiteral("S3cret pass")}
                    : QList<std::optional<QString>> {});
            Control<QPushButton>(*form, "btRestore").click();
            // One password opens the whole archive; asking again for a later entry would fail
            // here.
            QCOMPARE(prompts->size(), encrypted ? 1 : 0);
            QVERIFY2(messages.messages.last().text.endsWith(QStringLiteral(" files copied")),
                qPrintable(messages.messages.last().text));
        } else if (mode == QLatin1String("files")) {
            // One folder of the tree, its files picked in the list.
            const QString folder = QStringLiteral("/d3/e1");
            compareWith = original + folder;
            form = MakeFolderForm(tree, "rbFiles");
            QVERIFY(form);
            form->FileFilter.SetMode(fmOff);
            Control<QRadioButton>(*form, "rbFiles").click();
            form->ShowFolder(tree + folder, false, false);
            Control<QPushButton>(*form, "btAllFiles").click();
            // The number of picked files is checked before the run, so a list that is too short is
            // told apart from a restore that loses files.
            QCOMPARE(form->SelectedShellFiles().size(), FilesOf(compareWith).size());
            Control<QPushButton>(*form, "btRestore").click();
        } else if (mode == QLatin1String("sched")) {
            // A schedule restores files and the folders they need; the two folders without files
            // are left out of the comparison by name.
            onlyInOriginal = {QStringLiteral("leer"), QStringLiteral("void")};
            form = MakeFolderForm(source, "rbSched");
            QVERIFY(form);
            form->FileFilter.SetMode(fmOff);
            Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
            // Leaves the drive box empty, as the sets hold the tree directly and not one folder
            // per drive.
            Control<QLineEdit>(*form, "edDriveId").clear();
            Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
            Control<QPushButton>(*form, "bbPreviewSched").click();
            Control<QPushButton>(*form, "btRestore").click();
            QCOMPARE(m_preview, FilesOf(m_dst));
        } else {
            form = MakeFolderForm(source, "rbDirs");
            QVERIFY(form);
            form->FileFilter.SetMode(fmOff);
            Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
            Control<QCheckBox>(*form, "cbEmptyDirs").setChecked(true);
            // Mode 2 is the one that works with the suffix and the day set below; in mode 0 the
            // files are taken under their own names.
            form->SetBakMode(backup == QLatin1String("bak") ? 2 : 0);
            Control<QLineEdit>(*form, "edtBakSuffix").setText(QStringLiteral("bak-#"));
            Control<QDateEdit>(*form, "dtpBakDate").setDate(QDate::currentDate());
            Control<QPushButton>(*form, "bbPreviewDir").click();
            Control<QPushButton>(*form, "btRestore").click();
            QCOMPARE(m_preview, FilesOf(m_dst));
        }
        QVERIFY(!form->Restoring);
        // The comparisons below could fail for many reasons; an error box from the run explains
        // them best and is looked at first.
        QVERIFY2(
            messages.messages.last().type != mtError, qPrintable(messages.messages.last().text));
        QStringList diffArgs {QStringLiteral("-r")};
        // Each name is given to diff with -x, which skips entries of that name at any depth.
        for (const QString& name : onlyInOriginal)
            diffArgs << QStringLiteral("-x") << name;
        const ToolResult diff = runTool(QStringLiteral("diff"), diffArgs << compareWith << m_dst);
        QVERIFY2(diff.ok(), qPrintable(diff.describe()));
        // Collects the differences in place of stopping at the first: a shift in all times and one
        // wrong file look alike otherwise. Ten of them are shown.
        QStringList times;
        for (const QString& entry : TreeOf(m_dst)) {
            // Files are compared in every row; folders just where the row says that the way of
            // backing up and restoring keeps their times.
            if (entry.endsWith(QLatin1Char('/')) && !folderTimes)
                continue;
            const qint64 want = TimeOf(compareWith + QLatin1Char('/') + entry);
            const qint64 got = TimeOf(m_dst + QLatin1Char('/') + entry);
            if (want != got)
                times.append(QStringLiteral("%1: %2 != %3").arg(entry).arg(got).arg(want));
        }
        QVERIFY2(times.isEmpty(), qPrintable(times.mid(0, 10).join(QLatin1Char('\n'))));
    }

    // A failed file names the cause the worker knows, in the box or the details and in the
    // log alike.
    void failureCauseIsTold_data()
    {
        QTest::addColumn<bool>("several");
        QTest::newRow("one file: a box") << false;
        QTest::newRow("two files: the details") << true;
    }
    void failureCauseIsTold()
    {
        QFETCH(bool, several);
        const QString good = MakeBackup(kPlain, m_src, FormSample);
        // Made outside m_src: gzip replaces the plain data.txt it compresses, and in the same
        // folder that would be the good backup itself.
        const QString cut = MakeBackup(kGzipTool, m_dir.filePath(QString()), FormSample);
        QVERIFY(!cut.isEmpty());
        const QString bad = m_src + QStringLiteral("/cut.txt.gz");
        QVERIFY(QFile::rename(cut, bad));
        {
            QFile f(bad);
            // Half the file leaves the header whole and breaks off inside the compressed data, so
            // the failure comes while unpacking.
            QVERIFY(f.resize(f.size() / 2));
        }
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form =
            MakeForm(several ? QStringList {good, bad} : QStringList {bad});
        QVERIFY(form);
        // With one file the cause comes in a message box and no details dialog opens, so none is
        // awaited.
        const auto details = several ? CollectDetails() : std::make_shared<QStringList>();
        Control<QPushButton>(*form, "btRestore").click();
        // The same words are looked for in the box, the details and the log; a general "could not
        // be restored" in one of them would fail.
        const QString cause = QStringLiteral("Unexpected end of compressed data");
        if (several) {
            QCOMPARE(details->value(1), QStringLiteral("Error restoring file: ") + bad);
            QVERIFY2(details->value(2).contains(cause), qPrintable(details->value(2)));
        } else {
            QStringList texts;
            // The cause may stand in any of the boxes, so their texts are joined before the
            // search.
            for (const auto& m : messages.messages)
                texts.append(m.text);
            QVERIFY2(texts.join(QLatin1Char('|')).contains(cause),
                qPrintable(texts.join(QLatin1Char('|'))));
        }
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QVERIFY2(log.contains(QStringLiteral("  *** ")) && log.contains(cause), qPrintable(log));
    }

    // Encrypted backups in the whole-directory mode: Cancel drops the rest of the folder it
    // was asked in and its subfolders, and the next folder goes on.
    void encryptedWholeDirectoryCancel()
    {
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/A/S")));
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/B")));
        // Three backups with one password in two folders side by side, one of which has a
        // subfolder.
        for (const char* folder : {"/A", "/A/S", "/B"})
            QVERIFY(!MakeBackup(kGze, m_src + QLatin1String(folder), FormSample, "pw").isEmpty());
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QCheckBox>(*form, "cbEmptyDirs").setChecked(false);
        form->SetBakMode(0);
        // Cancel for the first folder met, the password for the second. If A comes second its
        // subfolder is opened by the password typed just before, without a third question.
        const auto prompts = AnswerPasswords({std::nullopt, QStringLiteral("pw")});
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // Had Cancel ended the run there would be one prompt; had it dropped a single file there
        // could be three.
        QCOMPARE(prompts->size(), 2);
        // Folders come in the file system's order: the one asked first is dropped whole,
        // the other restored whole.
        const QStringList files = FilesOf(m_dst);
        QVERIFY2(files == QStringList {"B/data.txt"}
                || files == (QStringList {"A/S/data.txt", "A/data.txt"}),
            qPrintable(files.join(QLatin1Char(' '))));
        // The list is not empty by the check above, and what was restored must have been decrypted
        // with the password.
        QCOMPARE(ReadAll(m_dst + QLatin1Char('/') + files.last()), FormSample);
        QVERIFY(messages.messages.isEmpty());
        // What Cancel dropped is counted and named, the subfolder's file too.
        const QStringList dropped = files.size() == 1
            ? QStringList {m_src + QStringLiteral("/A/data.txt.gze"),
                m_src + QStringLiteral("/A/S/data.txt.gze")}
            : QStringList {m_src + QStringLiteral("/B/data.txt.gze")};
        // With A met first two files are dropped and B's is restored, "1 of 3"; with B first it is
        // "2 of 3" and one dropped. The wording changes between one file and several.
        QCOMPARE(details->value(0),
            QStringLiteral("%1 of 3 files restored\n%2 not restored")
                .arg(files.size())
                .arg(dropped.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("2 files")));
        for (const QString& file : dropped)
            QVERIFY2(details->contains(QStringLiteral("Not restored: ") + file),
                qPrintable(details->join('\n')));
        // The log counts the files left out apart from errors: leaving them out was the user's
        // choice.
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QVERIFY2(
            log.endsWith(QStringLiteral("%1 of 3 files restored (No errors, %2 not restored)\n")
                             .arg(files.size())
                             .arg(dropped.size())),
            qPrintable(log));
    }

    // Both folder modes: Skip leaves one file out, the password restores the next, and an
    // empty password copies an .enc file as it is.
    void encryptedFolderModes_data()
    {
        QTest::addColumn<bool>("sched");
        QTest::newRow("whole directory") << false;
        QTest::newRow("files from schedule") << true;
    }
    void encryptedFolderModes()
    {
        QFETCH(bool, sched);
        // The schedule looks for sets below the folder, so the same three files go into a set
        // there and directly into the source otherwise.
        const QString folder = sched ? m_src + QStringLiteral("/BD1") : m_src;
        for (const char* sub : {"/one", "/two", "/enc"})
            QVERIFY(QDir().mkpath(folder + QLatin1String(sub)));
        // Two equal .gze backups, so that one can be skipped and the other restored in the same
        // run.
        QVERIFY(!MakeBackup(kGze, folder + QStringLiteral("/one"), FormSample, "pw").isEmpty());
        QVERIFY(!MakeBackup(kGze, folder + QStringLiteral("/two"), FormSample, "pw").isEmpty());
        // Keyed otherwise: after "pw" is typed for a .gze, the .enc file is asked for again.
        const QString enc = MakeBackup(kEnc, folder + QStringLiteral("/enc"), FormSample, "other");
        QVERIFY(!enc.isEmpty());
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, sched ? "rbSched" : "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        form->SetBakMode(0);
        // Set in both modes; the mask and the day have a meaning for the schedule alone.
        Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
        const auto prompts = std::make_shared<QStringList>();
        // Three dialogs: one for each .gze and one for the .enc file, in whatever order the
        // folders are met.
        AnswerByKind(3, prompts, std::make_shared<bool>(false));
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(prompts->size(), 3);
        const QStringList files = FilesOf(m_dst);
        // Which .gze was met first decides which one was skipped, so both outcomes are right.
        QVERIFY2(files == (QStringList {"enc/data.txt.enc", "one/data.txt"})
                || files == (QStringList {"enc/data.txt.enc", "two/data.txt"}),
            qPrintable(files.join(QLatin1Char(' '))));
        // "enc" sorts before "one" and "two", so the last entry is the .gze that was given the
        // password.
        QCOMPARE(ReadAll(m_dst + QLatin1Char('/') + files.last()), FormSample);
        // An empty password means copying: the bytes equal those of the backup, still encrypted.
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/enc/data.txt.enc")), ReadAll(enc));
        // The file skipped is counted and named.
        const QString skipped = folder
            + (files.last().startsWith(QLatin1String("one")) ? QStringLiteral("/two")
                                                             : QStringLiteral("/one"))
            + QStringLiteral("/data.txt.gze");
        QVERIFY2(details->value(0).startsWith(QStringLiteral("2 of 3 files restored")),
            qPrintable(details->value(0)));
        QVERIFY2(details->value(0).contains(QStringLiteral("1 file not restored")),
            qPrintable(details->value(0)));
        // One pair of lines is the whole list: the skipped file and its reason, and nothing about
        // the copied .enc file.
        QCOMPARE(details->mid(1),
            (QStringList {QStringLiteral("Not restored: ") + skipped,
                QStringLiteral("   skipped: no password given")}));
    }

    // In the scheduled mode Cancel ends the whole run.
    void encryptedScheduleCancelEndsTheRun()
    {
        // Two encrypted files in different folders of one set: Cancel for the first must leave out
        // the second as well, without asking.
        for (const char* set : {"/BD1/one", "/BD1/two"}) {
            QVERIFY(QDir().mkpath(m_src + QLatin1String(set)));
            QVERIFY(!MakeBackup(kGze, m_src + QLatin1String(set), FormSample, "pw").isEmpty());
        }
        // Needs no password. Whether it is restored depends on its place in the order, so the
        // checks below do not mention it.
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD1/plain.txt"), "plain"));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeScheduleForm();
        QVERIFY(form);
        const auto prompts = AnswerPasswords({std::nullopt});
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // A second question would mean that the run went on to the next file after Cancel.
        QCOMPARE(prompts->size(), 1);
        QVERIFY2(!FilesOf(m_dst).contains(QStringLiteral("one/data.txt"))
                && !FilesOf(m_dst).contains(QStringLiteral("two/data.txt")),
            qPrintable(FilesOf(m_dst).join(QLatin1Char(' '))));
        // Both files Cancel left out are counted and named, not only the sizes told.
        QVERIFY2(details->value(0).contains(QStringLiteral("not restored")),
            qPrintable(details->join('\n')));
        // The file that was asked for and the one that was not reached are both named with their
        // full paths.
        for (const char* set : {"/BD1/one", "/BD1/two"})
            QVERIFY2(details->contains(QStringLiteral("Not restored: ") + m_src + QLatin1String(set)
                         + QStringLiteral("/data.txt.gze")),
                qPrintable(details->join('\n')));
    }

    // At 800 x 600 the window fits the screen and the folder tree shows names; at 1024 x 768
    // the lists are wider still.
    void windowFitsSmallScreens_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800 x 600") << QSize(800, 600);
        QTest::newRow("1024 x 768") << QSize(1024, 768);
    }
    void windowFitsSmallScreens()
    {
        QFETCH(QSize, size);
        RecordingMessageService messages;
        // Long paths in every history: a folder deep below a long TMPDIR widened the window
        // past the screen.
        const QString deep = m_dst + QLatin1Char('/') + QString(200, QLatin1Char('d'));
        {
            // Made for the path of the settings file alone. It and the settings object are gone
            // before the real window reads what was stored.
            const TMainForm probe(QStringList {});
            TMemIniFile ini(probe.IniName);
            // The three folder boxes each keep a history; a box that takes its width from the
            // longest entry would make the window as wide as the 200 letters.
            for (const char* section : {"Source", "ZipArchives", "Destination"})
                SaveHistoryIni(ini, QLatin1String(section), QStringLiteral("History"), true, {deep},
                    10, false);
            ini.UpdateFile();
        }
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        // The file label has to shorten a long path and must not ask the layout for its full
        // width.
        Control<TElidedLabel>(*form, "laFile").setText(deep);
        form->resize(size);
        // A window manager may take a moment to grant the size; a layout that needs more than this
        // would never reach it.
        QTRY_COMPARE(form->size(), size);
        // Checked against 800 x 600 in both rows: the smallest size must not depend on the size
        // the window happens to have.
        QVERIFY2(form->minimumSizeHint().width() <= 800 && form->minimumSizeHint().height() <= 600,
            qPrintable(QStringLiteral("%1 x %2")
                           .arg(form->minimumSizeHint().width())
                           .arg(form->minimumSizeHint().height())));
        // Widths are counted in letters of the current font, so the test means the same on screens
        // with other fonts and scales.
        const int x = Control<QTreeView>(*form, "fShellTreeView")
                          .fontMetrics()
                          .horizontalAdvance(QLatin1Char('x'));
        QVERIFY2(Control<QTreeView>(*form, "fShellTreeView").width() >= 15 * x,
            qPrintable(QString::number(Control<QTreeView>(*form, "fShellTreeView").width())));
        QVERIFY2(Control<QTreeView>(*form, "lvShellFiles").width() >= 30 * x,
            qPrintable(QString::number(Control<QTreeView>(*form, "lvShellFiles").width())));
    }

    // A first start (no size stored) opens the window to fit the screen instead of at its
    // minimum layout, where the folder tree got about 70 pixels and showed no names; the
    // minimum layout itself keeps the trees and lists readable and fits 800 x 600.
    void windowOpensReadable_data()
    {
        QTest::addColumn<bool>("zip");
        QTest::newRow("directory page") << false;
        QTest::newRow("zip page") << true;
    }
    void windowOpensReadable()
    {
        QFETCH(bool, zip);
        const QString archive = zip ? MakeBackup(kZip, m_src, FormSample) : QString();
        QVERIFY(!zip || !archive.isEmpty());
        RecordingMessageService messages;
        {
            const TMainForm probe(QStringList {});
            // Without the file the window finds no stored size and has to choose one, as on a
            // first start.
            QFile::remove(probe.IniName);  // sizes stored by earlier windows
        }
        // Made directly and not by MakeForm, so the window is seen as a user gets it. Naming an
        // archive opens the zip page.
        auto form = std::make_unique<TMainForm>(zip ? QStringList {archive} : QStringList {});
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const int x = form->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        const int row = form->fontMetrics().height();
        const QSize available = form->screen()->availableGeometry().size();
        // The sizes as one text for a failure message. A lambda, because they change with each
        // resize and must be read at the time of the check.
        const auto sizes = [&form] {
            return QStringLiteral("window %1 x %2, tree %3, zip tree %4, list %5 x %6")
                .arg(form->width())
                .arg(form->height())
                .arg(Control<QTreeView>(*form, "fShellTreeView").width())
                .arg(Control<QTreeView>(*form, "tvFiles").width())
                .arg(Control<QTreeView>(*form, "lvShellFiles").width())
                .arg(Control<QTreeView>(*form, "lvShellFiles").height());
        };
        // What the window chose for itself has to fit the part of the screen that panels leave
        // free.
        QVERIFY2(form->width() <= available.width() && form->height() <= available.height(),
            qPrintable(sizes()));
        // As opened, then as small as the window goes (its minimum layout).
        for (const QSize& size : {form->size(), QSize(1, 1)}) {
            // A window cannot be made smaller than its layout allows, so asking for 1 x 1 gives
            // the minimum layout.
            form->resize(size);
            QTest::qWait(20);
            if (size == QSize(1, 1))
                QVERIFY2(form->width() <= 800 && form->height() <= 600, qPrintable(sizes()));
            if (zip) {
                QVERIFY2(
                    Control<QTreeView>(*form, "tvFiles").width() >= 24 * x, qPrintable(sizes()));
                QVERIFY2(Control<QTreeView>(*form, "lvFiles").width() >= 40 * x
                        && Control<QTreeView>(*form, "lvFiles").height() >= 6 * row,
                    qPrintable(sizes()));
                // The rest of the loop looks at the directory page, which is not shown in this
                // row.
                continue;
            }
            // The file list belongs to the selected-files mode and has to be on the page before it
            // can be measured.
            Control<QRadioButton>(*form, "rbFiles").click();
            QVERIFY2(
                Control<QTreeView>(*form, "fShellTreeView").width() >= 24 * x, qPrintable(sizes()));
            QVERIFY2(Control<QTreeView>(*form, "lvShellFiles").width() >= 60 * x
                    && Control<QTreeView>(*form, "lvShellFiles").height() >= 6 * row,
                qPrintable(sizes()));
        }
    }

    void defaultWindowSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        // At 800 x 600 a margin of 16 and 48 pixels is left. At 1024 x 768 the same margin would
        // give 1008 x 720, so the limit of 1000 x 700 applies.
        QTest::newRow("800 x 600") << QSize(800, 600) << QSize(784, 552);
        QTest::newRow("1024 x 768") << QSize(1024, 768) << QSize(1000, 700);
        QTest::newRow("large") << QSize(2560, 1440) << QSize(1000, 700);
        // The margin would leave 624 x 432, less than the minimum of 764 x 517 passed in, so the
        // minimum is used although it does not fit this screen.
        QTest::newRow("below the minimum") << QSize(640, 480) << QSize(764, 517);
    }
    void defaultWindowSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QCOMPARE(DefaultWindowSize(available, QSize(764, 517)), size);
    }

    // The "selected files" list sorts by a clicked column and shows the type; what is picked
    // stays picked and is what is restored.
    void selectedFilesListSorts()
    {
        // Name, size and time each give another order: by name a, b, c; by size a, c, b; by time
        // c, b, a. No column can pass for another one.
        QVERIFY(WriteFile(m_src + QStringLiteral("/b.txt"), QByteArray(3000, 'b')));
        QVERIFY(WriteFile(m_src + QStringLiteral("/a.doc"), QByteArray(10, 'a')));
        QVERIFY(WriteFile(m_src + QStringLiteral("/c.txt"), QByteArray(500, 'c')));
        QVERIFY(SetTime(m_src + QStringLiteral("/b.txt"), 1500000000));
        QVERIFY(SetTime(m_src + QStringLiteral("/a.doc"), 1600000000));
        QVERIFY(SetTime(m_src + QStringLiteral("/c.txt"), 1400000000));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({m_src + QStringLiteral("/b.txt")});
        QVERIFY(form);
        QCOMPARE(Control<TShellFileModel>(*form, "ShellFiles")
                     .headerData(3, Qt::Horizontal, Qt::DisplayRole)
                     .toString(),
            QStringLiteral("Type"));
        QVERIFY(
            !Control<TShellFileModel>(*form, "ShellFiles").index(0, 3).data().toString().isEmpty());
        // Reads the names through the model, row by row, which is the order the list shows.
        const auto order = [&form] {
            QStringList names;
            for (int i = 0; i < Control<TShellFileModel>(*form, "ShellFiles").rowCount(); ++i)
                names.append(Control<TShellFileModel>(*form, "ShellFiles").NameAt(i));
            return names.join(QLatin1Char(' '));
        };
        QCOMPARE(order(), QStringLiteral("a.doc b.txt c.txt"));
        QHeaderView* header = Control<QTreeView>(*form, "lvShellFiles").header();
        // The point lies a few pixels inside the heading of column 1. A real mouse click tests
        // that headings react to it at all.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QCOMPARE(order(), QStringLiteral("a.doc c.txt b.txt"));
        // The second click on the same heading turns the order round.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QCOMPARE(order(), QStringLiteral("b.txt c.txt a.doc"));
        Control<QTreeView>(*form, "lvShellFiles").sortByColumn(2, Qt::AscendingOrder);
        QCOMPARE(order(), QStringLiteral("c.txt b.txt a.doc"));
        Control<QTreeView>(*form, "lvShellFiles").sortByColumn(3, Qt::AscendingOrder);
        // The type texts come from the system and are not known here, so neighbouring rows are
        // compared with each other, without regard to case.
        for (int i = 1; i < Control<TShellFileModel>(*form, "ShellFiles").rowCount(); ++i)
            QVERIFY(
                Control<TShellFileModel>(*form, "ShellFiles")
                    .index(i - 1, 3)
                    .data()
                    .toString()
                    .compare(
                        Control<TShellFileModel>(*form, "ShellFiles").index(i, 3).data().toString(),
                        Qt::CaseInsensitive)
                <= 0);
        // After four sorts the picked file is still b.txt, although its row has changed: the
        // selection follows the file and not the row number.
        QCOMPARE(form->SelectedShellFiles(), QStringList {QStringLiteral("b.txt")});
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(FilesOf(m_dst), QStringList {QStringLiteral("b.txt")});
    }

    // ---- What a new user met ----

    // A target inside the backup folder (itself, a folder below it, or reached through a
    // link) is refused before anything is written, in the whole-directory and the scheduled
    // mode alike.
    void targetInsideSourceRefused_data()
    {
        QTest::addColumn<bool>("sched");
        QTest::addColumn<QString>("target");  // relative to the source; "@" a link to it
        // The rows are the ways a target can lie inside the source: below it, the same folder, and
        // below it by way of a link that lies elsewhere.
        QTest::newRow("dir below") << false << "restore";
        QTest::newRow("dir itself") << false << ".";
        QTest::newRow("dir through a link") << false << "@/restore";
        QTest::newRow("sched below") << true << "BD1/out";
    }
    void targetInsideSourceRefused()
    {
        QFETCH(bool, sched);
        QFETCH(QString, target);
        for (const char* f : {"BD1/a.txt", "BD1/sub/b.txt"}) {
            const QString path = m_src + QLatin1Char('/') + QLatin1String(f);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(WriteFile(path, f));
        }
        // Taken before the window exists, so that anything the refused run leaves in the source,
        // an empty folder included, changes the list.
        const QStringList before = TreeOf(m_src);
        // Cleaning turns the row "." into the source's own path, which is then compared with the
        // source as the same folder.
        QString dest = QDir::cleanPath(m_src + QLatin1Char('/') + target);
        if (target.startsWith(QLatin1Char('@'))) {
            const QString link = m_dst + QStringLiteral("/link");
            QVERIFY(QFile::link(m_src, link));
            // "@/restore" becomes the link's path with "/restore" behind it. As text it does not
            // begin with the source, so the link has to be resolved to notice.
            dest = link + target.mid(1);
        }
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, sched ? "rbSched" : "rbDirs");
        QVERIFY(form);
        Control<QComboBox>(*form, "cbTarget").setEditText(dest);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
        Control<QPushButton>(*form, "btRestore").click();
        // No file and no target folder was made; the refusal has to come before the folder is
        // created.
        QCOMPARE(TreeOf(m_src), before);
        QVERIFY(!messages.messages.isEmpty());
        QCOMPARE(messages.messages.last().type, mtError);
        QVERIFY2(
            messages.messages.last().text.contains(QStringLiteral("lies inside the backup folder")),
            qPrintable(messages.messages.last().text));
    }

    // Selected files come from the folder the list shows, not from a folder typed into the
    // box since.
    void pickedFilesComeFromTheListedFolder()
    {
        // Two folders with a file of the same name and different contents, so the content tells
        // which one was read.
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/A")));
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/B")));
        QVERIFY(WriteFile(m_src + QStringLiteral("/A/x.txt"), "from A"));
        QVERIFY(WriteFile(m_src + QStringLiteral("/B/x.txt"), "from B"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({m_src + QStringLiteral("/A/x.txt")});
        QVERIFY(form);
        QCOMPARE(form->SelectedShellFiles(), QStringList {QStringLiteral("x.txt")});
        // Typed but not confirmed: the list still shows A, and what the user sees picked is what
        // has to be restored.
        Control<QComboBox>(*form, "edFolder").setEditText(m_src + QStringLiteral("/B"));
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/x.txt")), QByteArray("from A"));
    }

    // "-dir FOLDER" restores FOLDER, not its parent.
    void dirOptionRestoresTheFolderNamed()
    {
        const QString set = m_src + QStringLiteral("/set");
        QVERIFY(QDir().mkpath(set + QStringLiteral("/sub")));
        QVERIFY(WriteFile(set + QStringLiteral("/a.txt"), "a"));
        QVERIFY(WriteFile(set + QStringLiteral("/sub/b.txt"), "b"));
        QVERIFY(WriteFile(m_src + QStringLiteral("/other.txt"), "not this"));
        // The rule alone first: the option's value is the source itself, without the step to the
        // parent that a file's name would need.
        QCOMPARE(ParseUnstowCommandLine({QStringLiteral("-dir"), set}).Source, set);
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeForm({QStringLiteral("-dir"), set});
        QVERIFY(form);
        QCOMPARE(Control<QComboBox>(*form, "edFolder").currentText(), set);
        // With subfolders, so the result shows the whole named folder; other.txt beside it must
        // stay out.
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(FilesOf(m_dst), (QStringList {"a.txt", "sub/b.txt"}));
    }

    // The gz/gze box stays as set whatever the folder shown holds: a set of folders whose .gz
    // files lie in subfolders restores them unpacked.
    void gzBoxStaysAsSet()
    {
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/sub")));
        QVERIFY(WriteFile(m_src + QStringLiteral("/sub/x.txt"), "x"));
        QVERIFY(runTool(
            QStringLiteral("gzip"), {QStringLiteral("-N"), m_src + QStringLiteral("/sub/x.txt")})
                    .ok());
        QVERIFY(WriteFile(m_src + QStringLiteral("/top.txt"), "t"));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        // No .gz file lies directly in this folder. The tick set by MakeForm has to stay in spite
        // of that.
        form->ShowFolder(m_src, true, false);
        QVERIFY(Control<QCheckBox>(*form, "GzUnPackCB").isChecked());
        // The opposite case: switched off, and then a folder that does hold a .gz file is shown.
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(false);
        form->ShowFolder(m_src + QStringLiteral("/sub"), true, false);
        QVERIFY(!Control<QCheckBox>(*form, "GzUnPackCB").isChecked());
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(true);
        form->ShowFolder(m_src, true, false);
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(true);
        Control<QPushButton>(*form, "btRestore").click();
        // Both files arrive, and the packed one without its ending, which proves that the box
        // still worked for the subfolder.
        QCOMPARE(FilesOf(m_dst), (QStringList {"sub/x.txt", "top.txt"}));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/sub/x.txt")), QByteArray("x"));
    }

    // "Overwrite write-protected files" off keeps a write-protected file as it is, with its
    // mode, and lists it as not restored with the reason; on, the file is replaced.
    void writeProtectedTargetKept_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("box off") << false;
        QTest::newRow("box on") << true;
    }
    void writeProtectedTargetKept()
    {
        QFETCH(bool, overwrite);
        const QString backup = MakeBackup(kPlain, m_src, FormSample);
        const QString dest = m_dst + QStringLiteral("/data.txt");
        QVERIFY(WriteFile(dest, OldTarget));
        // Read permission for all and write permission for nobody. Replacing such a file needs
        // rights on the folder, not on the file, so the box decides and not the system.
        QVERIFY(
            QFile::setPermissions(dest, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup, m_src + QStringLiteral("/none.txt")});
        QVERIFY(form);
        Control<QTreeView>(*form, "lvShellFiles").selectAll();
        Control<QCheckBox>(*form, "cbProtected").setChecked(overwrite);
        // Kept files are listed in the details dialog; with the box on the run succeeds and no
        // such dialog comes.
        const auto details = overwrite ? std::make_shared<QStringList>() : CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        if (overwrite) {
            QCOMPARE(ReadAll(dest), FormSample);
            return;
        }
        QCOMPARE(ReadAll(dest), OldTarget);
        // The mask takes in owner, group and others and leaves out Qt's separate bits for the
        // current user, which depend on who runs the test.
        QCOMPARE(QFileInfo(dest).permissions() & 0x7077,
            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(details->value(0), QStringLiteral("0 files copied - 1 error"));
        QCOMPARE(details->value(1), QStringLiteral("Error restoring file: ") + backup);
        // The list gives the reason in words, so the user can tell this case from a disk or rights
        // problem.
        QVERIFY2(details->value(2).contains(QStringLiteral("write-protected")),
            qPrintable(details->value(2)));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QVERIFY2(
            log.endsWith(QStringLiteral("0 of 1 files restored (1 error)\n")), qPrintable(log));
    }

    // A source file gone since the list was read is an error with its name, not a file kept.
    void missingSourceIsAnError()
    {
        const QString a = m_src + QStringLiteral("/a.txt");
        const QString b = m_src + QStringLiteral("/b.txt");
        QVERIFY(WriteFile(a, "a"));
        QVERIFY(WriteFile(b, "b"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({a, b});
        QVERIFY(form);
        QCOMPARE(form->SelectedShellFiles().size(), 2);
        // Removed between listing and restoring: the window still has the name, and the run has to
        // notice.
        QVERIFY(QFile::remove(b));
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/a.txt")), QByteArray("a"));
        QCOMPARE(details->value(0), QStringLiteral("1 file copied - 1 error"));
        QCOMPARE(details->value(1), QStringLiteral("Error restoring file: ") + b);
        // The reason must name the missing file as such; "not overwritten" would tell the user
        // that a file was kept on purpose.
        QVERIFY2(details->value(2).contains(QStringLiteral("File not found")),
            qPrintable(details->value(2)));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        QVERIFY2(
            log.endsWith(QStringLiteral("1 of 2 files restored (1 error)\n")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("not overwritten")));
    }

    // Restored into the folder it reads, a run reads each file as the files before it left
    // it: the first file restores over the second, whose restore then gives what was written.
    void restoreIntoItsOwnFolderReadsWhatItWrote()
    {
        // c.gz holds "old" for a file d. a.gz holds, under the name c.gz, another gzip file with
        // "new" for d. Restoring a.gz first replaces c.gz, and c.gz then yields "new".
        const ToolResult r =
            runPython("import sys, zlib, struct\n"
                      "def gz(name, data):\n"
                      "    c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                      "    head = b'\\x1f\\x8b\\x08\\x08' + struct.pack('<I', 0) + b'\\x00\\x03' + "
                      "name + b'\\x00'\n"
                      "    tail = struct.pack('<II', zlib.crc32(data), len(data))\n"
                      "    return head + c.compress(data) + c.flush() + tail\n"
                      "open(sys.argv[1] + '/c.gz', 'wb').write(gz(b'd', b'old'))\n"
                      "open(sys.argv[1] + '/a.gz', 'wb').write(gz(b'c.gz', gz(b'd', b'new')))\n",
                {m_src});
        QVERIFY2(r.ok(), qPrintable(r.describe()));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form =
            MakeForm({m_src + QStringLiteral("/a.gz"), m_src + QStringLiteral("/c.gz")});
        QVERIFY(form);
        // The order is part of the test: with c.gz first, d would get "old".
        QCOMPARE(form->SelectedShellFiles(), QStringList({"a.gz", "c.gz"}));
        // Source and target are the same folder, which the selected-files mode allows.
        Control<QComboBox>(*form, "cbTarget").setEditText(m_src);
        Control<QPushButton>(*form, "btRestore").click();
        // "old" here would mean that c.gz was read, or held open, before a.gz had replaced it.
        QCOMPARE(ReadAll(m_src + QStringLiteral("/d")), QByteArray("new"));
        QCOMPARE(messages.messages.last().text, QStringLiteral("2 of 2 files restored"));
    }

    // A file the rule kept is told in the summary, not only in the log.
    void keptFileInTheSummary()
    {
        const QString backup = MakeBackup(kPlain, m_src, FormSample);
        QVERIFY(WriteFile(m_dst + QStringLiteral("/data.txt"), OldTarget));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        // Replaces the "overwrite all" that MakeForm sets for the other tests.
        Control<QRadioButton>(*form, "rbOverwriteNone").setChecked(true);
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/data.txt")), OldTarget);
        QVERIFY(!messages.messages.isEmpty());
        // The count says none restored, and the second line explains it, so nobody takes the run
        // for a failure.
        QCOMPARE(messages.messages.last().text,
            QStringLiteral("0 of 1 files restored\n1 existing file kept"));
    }

    // The editable folder boxes keep what is typed: no inline completion from the history.
    void typedFolderIsNotCompleted_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("Restore to") << "cbTarget";
        QTest::newRow("Restore from") << "edFolder";
        QTest::newRow("Zip archive") << "edZipArchive";
    }
    void typedFolderIsNotCompleted()
    {
        QFETCH(QString, box);
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        // The box is picked by name; Control needs its name as a literal type of call, so the
        // three cases are spelled out.
        QComboBox* combo = box == QLatin1String("cbTarget") ? &Control<QComboBox>(*form, "cbTarget")
            : box == QLatin1String("edFolder")              ? &Control<QComboBox>(*form, "edFolder")
                                               : &Control<QComboBox>(*form, "edZipArchive");
        const QString typed = m_dir.filePath(QStringLiteral("H"));
        // An entry one character longer than what will be typed: inline completion would add that
        // "0" and change the folder the user meant.
        combo->insertItem(0, typed + QStringLiteral("0"));
        if (box == QLatin1String("edZipArchive"))
            Control<QStackedWidget>(*form, "pcMain")
                .setCurrentIndex(1);  // the page shown, nothing opened
        // Typing goes to the line edit with the focus, and the old text is cleared first, as the
        // box starts with a stored folder.
        combo->setFocus();
        combo->clearEditText();
        QTest::keyClicks(combo->lineEdit(), typed);
        // Both texts are compared, since the box and its line edit could differ while a completion
        // is being offered.
        QCOMPARE(combo->currentText(), typed);
        QCOMPARE(combo->lineEdit()->text(), typed);
    }

    // A damaged encrypted backup is told as damaged once; the password is not asked again.
    void damagedEncryptedBackupAskedOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("gze") << int(kGze);
        QTest::newRow("enc") << int(kEnc);
        QTest::newRow("zip") << int(kZipEncrypted);
    }
    void damagedEncryptedBackupAskedOnce()
    {
        QFETCH(int, kind);
        const QString backup = MakeBackup(TKind(kind), m_src, FormSample, "right");
        QVERIFY(!backup.isEmpty());
        {
            QFile f(backup);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(f.size() / 2));
            char c = 0;
            QVERIFY(f.getChar(&c));
            // Reading the byte moved the position on by one, so it is set back before the changed
            // byte is written.
            QVERIFY(f.seek(f.size() / 2));
            QVERIFY(f.putChar(char(c ^ 0x55)));
        }
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        // A second answer, so that asking again fails here instead of waiting.
        const auto prompts = AnswerPasswords({QStringLiteral("right"), std::nullopt});
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // Noted down now, because the dialog opened below uses the second answer and adds its
        // prompt to the same list.
        const int asked = int(prompts->size());
        if (asked < 2) {
            // The answer left waiting goes to a dialog of its own, not to a later test's.
            QString typed;
            AskPassword(QStringLiteral("drain"), QString(), false, typed);
        }
        // A copy taken before the next lines may open a details dialog, whose text would be added
        // to the original.
        QStringList texts = *details;
        if (details->isEmpty())
            ShowDetailInfo(std::nullopt, QStringLiteral("drain"), QString(), {}, iiError);
        QCOMPARE(asked, 1);
        for (const auto& m : messages.messages)
            texts.append(m.text);
        // The damage may be told in a box or in the details, so both are searched; the log is
        // added to the failure text.
        QVERIFY2(texts.join(QLatin1Char('|')).contains(QStringLiteral("Damaged")),
            qPrintable(texts.join(QLatin1Char('|')) + QStringLiteral(" / ")
                + QString::fromUtf8(ReadAll(form->LogName))));
        QVERIFY(!QFileInfo::exists(m_dst + QStringLiteral("/data.txt")));
        // Neither the file nor a half-written temporary one is left.
        QCOMPARE(TargetEntries(), QStringList());
    }

    // A stored schedule mode with a source inside an archive starts on the whole-directory
    // sheet, and Restore restores that folder of the archive.
    void scheduleModeWithArchiveSourceStartsAsWholeDirectory()
    {
        // A small archive with one folder, which the stored source will point into.
        const QString tree = m_dir.filePath(QStringLiteral("schedzip"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
        QVERIFY(WriteFile(tree + QStringLiteral("/sub/a.txt"), "a"));
        const QString archive = m_src + QStringLiteral("/backup.zip");
        QVERIFY(runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {}, tree)
                    .ok());
        QString iniName;
        {
            // A window made to learn where the settings file is. It has to be gone before the file
            // is changed, or it could write its own settings over it.
            std::unique_ptr<TMainForm> form = MakeForm({});
            QVERIFY(form);
            iniName = form->IniName;
        }
        {
            TMemIniFile ini(iniName);
            TUnstowConfig config = ReadUnstowConfig(ini, m_dst, DayNumber(QDate::currentDate()));
            // Written to the file directly, as the window itself refuses this pair of mode and
            // source.
            config.Mode = 2;
            config.Source = archive + QStringLiteral("/sub");
            WriteUnstowConfig(ini, config);
            ini.UpdateFile();
        }
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeForm({});
        QVERIFY(form);
        // The start has to settle the conflict as a press on the schedule button would: whole
        // directory, without losing the source.
        QVERIFY(Control<QRadioButton>(*form, "rbDirs").isChecked());
        QCOMPARE(Control<QStackedWidget>(*form, "pcSource").currentWidget(),
            &Control<QWidget>(*form, "tsDir"));
        Control<QPushButton>(*form, "btRestore").click();
        QVERIFY(!messages.messages.isEmpty());
        QVERIFY2(
            messages.messages.last().type != mtError, qPrintable(messages.messages.last().text));
        // The folder's restore works from the stored source, with the folder's name in front of
        // the file.
        QCOMPARE(FilesOf(m_dst), QStringList {"sub/a.txt"});
    }

    // Without a display the program says so and ends with a non-zero code, whatever its
    // arguments; nothing is restored or written beside the backup.
    // A .gz file that begins as gzip and does not decode (empty, cut in its header) is an
    // error in every mode, with its cause, as gzip itself fails on it; nothing is written.
    void damagedGzipIsAnError_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory, 2 schedule
        QTest::addColumn<bool>("single");  // one file, named on the command line
        QTest::newRow("unstow broken.gz") << 0 << true;
        QTest::newRow("selected files") << 0 << false;
        QTest::newRow("whole directory") << 1 << false;
        QTest::newRow("files from schedule") << 2 << false;
    }
    void damagedGzipIsAnError()
    {
        QFETCH(int, mode);
        QFETCH(bool, single);
        // The schedule reads sets, so its damaged files go into one; the other modes take them
        // from the source itself.
        const QString folder = mode == 2 ? m_src + QStringLiteral("/BD1") : m_src;
        QVERIFY(QDir().mkpath(folder));
        // A sound backup is made first and cut afterwards, so the damaged files begin as a real
        // gzip file does.
        const QString whole = MakeBackup(kGzipTool, folder, FormSample);
        QVERIFY(!whole.isEmpty());
        const QByteArray bytes = ReadAll(whole);
        QVERIFY(QFile::remove(whole));
        // Cut in the header, cut to its first byte, and empty.
        const QList<std::pair<QString, QByteArray>> damaged {
            {QStringLiteral("cut.txt.gz"), bytes.left(12)},
            {QStringLiteral("one.txt.gz"), bytes.left(1)},
            {QStringLiteral("empty.txt.gz"), QByteArray()}};
        QStringList paths;
        // The fixed part of a gzip header is 10 bytes long, so 12 bytes end inside the stored name
        // and 1 byte ends inside the first two that identify the format.
        for (const auto& [name, data] : damaged) {
            const QString file = folder + QLatin1Char('/') + name;
            QVERIFY(WriteFile(file, data));
            QVERIFY(SetTime(file, BackupFileTime));
            // gzip has to refuse these files too; otherwise the test would ask more of the window
            // than the tool delivers.
            const ToolResult gzip = runTool(QStringLiteral("gzip"), {QStringLiteral("-t"), file});
            QVERIFY2(!gzip.ok(), qPrintable(name));
            paths.append(file);
        }
        // Leaves the third path, the empty file, which is then restored as a single file named on
        // the command line.
        if (single)
            paths = paths.mid(2);
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = mode == 0
            ? MakeForm(single ? paths : QStringList {QStringLiteral("-path:") + m_src})
            : MakeFolderForm(m_src, mode == 1 ? "rbDirs" : "rbSched");
        QVERIFY(form);
        if (mode == 0 && !single)
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
        Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
        Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
        // A single file's failure comes in a box; three failures come in the details dialog, and
        // just there one may be awaited.
        const auto details = single ? std::make_shared<QStringList>() : CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(FilesOf(m_dst), QStringList());
        if (single) {
            QCOMPARE(messages.messages.size(), 1);
            QCOMPARE(messages.messages[0].type, mtError);
            // The complete text of the box: the file, then the cause on a line of its own.
            QCOMPARE(messages.messages[0].text,
                QStringLiteral("Error restoring file: ") + paths[0]
                    + QStringLiteral("\nCould not read from file: The file is empty"));
        } else {
            QVERIFY2(details->value(0).contains(QStringLiteral("3 errors")),
                qPrintable(details->join('\n')));
            for (const QString& path : paths)
                QVERIFY2(details->contains(QStringLiteral("Error restoring file: ") + path),
                    qPrintable(details->join('\n')));
            // The file of 12 bytes and that of 1 byte share this cause; the empty one has its own.
            QVERIFY2(details->filter(QStringLiteral("The gzip header is cut short")).size() == 2,
                qPrintable(details->join('\n')));
            QVERIFY2(details->filter(QStringLiteral("The file is empty")).size() == 1,
                qPrintable(details->join('\n')));
        }
        if (mode != 2) {
            const QString log = QString::fromUtf8(ReadAll(form->LogName));
            QVERIFY2(log.endsWith(single ? QStringLiteral("0 of 1 files restored (1 error)\n")
                                         : QStringLiteral("0 of 3 files restored (3 errors)\n")),
                qPrintable(log));
        }
    }

    // A name whose bytes are no text is restored as those bytes, and the preview counts it
    // as a file to restore.
    void nameThatIsNoText_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory
        QTest::newRow("selected files") << 0;
        QTest::newRow("whole directory") << 1;
    }
    void nameThatIsNoText()
    {
        QFETCH(int, mode);
        // Holds the guard until the test ends. Without a name the guard would run at once and
        // remove the folders before they are used.
        const auto tidy = RemoveStrayTrees();
        QVERIFY(WriteFile(m_src + QStringLiteral("/good.txt"), "good"));
        // Qt cannot name this file: the byte 0xFF occurs in no UTF-8 text. Python works on the raw
        // bytes.
        const ToolResult py = runPython(
            QStringLiteral(
                "import sys,os\n"
                "open(os.fsencode(sys.argv[1]) + b'/bad\\xff.txt','wb').write(b'latin-1 name')\n"),
            {m_src});
        QVERIFY2(py.ok(), qPrintable(py.describe()));
        // What the user gets to see: the stray byte written as a backslash and its hexadecimal
        // value.
        const QString shown = m_src + QStringLiteral("/bad\\xFF.txt");
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = mode == 0 ? MakeForm({QStringLiteral("-path:") + m_src})
                                                    : MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        if (mode == 0) {
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
            QCOMPARE(form->SelectedShellFiles().size(), 2);
        } else {
            Control<QPushButton>(*form, "bbPreviewDir").click();
            // Both files are counted. A name that cannot be shown as it is must not be reported as
            // one that will be left out.
            QVERIFY2(m_previewHint.startsWith(QStringLiteral("2 files totaling")),
                qPrintable(m_previewHint));
            QVERIFY2(
                !m_previewHint.contains(QStringLiteral("not restored")), qPrintable(m_previewHint));
        }
        messages.messages.clear();
        // No details dialog is expected, so it is watched for during the call only and nothing
        // stays armed.
        const QStringList details =
            DetailsDuring([&] { Control<QPushButton>(*form, "btRestore").click(); });
        QVERIFY2(details.isEmpty(), qPrintable(details.join(QLatin1Char('\n'))));
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/good.txt")), QByteArray("good"));
        // Read back by its bytes: a file that was restored under the escaped name would not be
        // found by this script.
        const ToolResult read =
            runPython(QStringLiteral("import sys,os\n"
                                     "sys.stdout.buffer.write(open(os.fsencode(sys.argv[1]) + "
                                     "b'/bad\\xff.txt','rb').read())\n"),
                {m_dst});
        QVERIFY2(read.ok(), qPrintable(read.describe()));
        QCOMPARE(read.out, QByteArray("latin-1 name"));
        QCOMPARE(messages.messages.value(messages.messages.size() - 1).text,
            QStringLiteral("2 of 2 files restored"));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        // The log names the file in its escaped form and so stays readable as text.
        QVERIFY2(log.contains(QStringLiteral("Restore: ") + shown), qPrintable(log));
        QVERIFY2(
            log.endsWith(QStringLiteral("2 of 2 files restored (No errors)\n")), qPrintable(log));
    }

    // Links in a backup folder that lead to no file are each told with their own reason.
    void linksInABackupFolder_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory
        QTest::addColumn<QString>("target");  // of the link "link.txt"; "<self>": itself
        QTest::addColumn<QString>("reason");
        QTest::newRow("whole directory: a folder") << 1 << "sub"
                                                   << "a link to a folder";
        QTest::newRow("whole directory: dangling") << 1 << "gone.txt"
                                                   << "the link's target is missing";
        QTest::newRow("whole directory: itself") << 1 << "<self>"
                                                 << "a link loop";
        QTest::newRow("selected files: dangling") << 0 << "gone.txt"
                                                  << "the link's target is missing";
        QTest::newRow("selected files: itself") << 0 << "<self>"
                                                << "a link loop";
    }
    void linksInABackupFolder()
    {
        QFETCH(int, mode);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QVERIFY(WriteFile(m_src + QStringLiteral("/good.txt"), "good"));
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/sub")));
        const QString link = m_src + QStringLiteral("/link.txt");
        // The link's text is relative, so it is resolved in the folder the link lies in;
        // "link.txt" there is the link itself.
        QVERIFY(QFile::link(
            target == QLatin1String("<self>") ? QStringLiteral("link.txt") : target, link));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = mode == 0 ? MakeForm({QStringLiteral("-path:") + m_src})
                                                    : MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        // Subfolders off, so "sub" adds nothing to the result and the link is the one thing left
        // to tell about.
        Control<QCheckBox>(*form, "cbSubDirs").setChecked(false);
        if (mode == 0) {
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
            // A link that leads nowhere is still listed and can be picked; the reason comes when
            // it is restored.
            QCOMPARE(form->SelectedShellFiles().size(), 2);
        }
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/good.txt")), QByteArray("good"));
        // The link takes two lines, path and reason, and the good file none.
        QCOMPARE(details->mid(1),
            (QStringList {
                QStringLiteral("Not restored: ") + link, QStringLiteral("   ") + reason}));
        QVERIFY(!details->join('\n').contains(QStringLiteral("File not found")));
    }

    // A new user's first restore of a .gz file unpacks it; a saved choice stands.
    void gzBoxForANewUser_data()
    {
        QTest::addColumn<QString>("saved");  // the stored "Unpack", empty: none
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("checked");
        // Without a stored choice the file named on the command line decides; the last two rows
        // have a choice stored that goes against the file's kind.
        QTest::newRow("no choice saved, a .gz") << QString() << "a.txt.gz" << true;
        QTest::newRow("no choice saved, a .gze") << QString() << "a.txt.gze" << true;
        QTest::newRow("no choice saved, a plain file") << QString() << "a.txt" << false;
        QTest::newRow("saved off stands") << "0"
                                          << "a.txt.gz" << false;
        QTest::newRow("saved on stands") << "1"
                                         << "a.txt" << true;
    }
    void gzBoxForANewUser()
    {
        QFETCH(QString, saved);
        QFETCH(QString, file);
        QFETCH(bool, checked);
        const QString path = m_src + QLatin1Char('/') + file;
        QVERIFY(WriteFile(path, "x"));
        const QString ini = DefaultProgramIniFile();
        // Removes what earlier windows have stored, so "no choice saved" is true.
        QFile::remove(ini);
        if (!saved.isEmpty()) {
            TMemIniFile settings(ini);
            settings.WriteString(QStringLiteral("Config"), QStringLiteral("Unpack"), saved);
            settings.UpdateFile();
        }
        // Not made by MakeForm, which ticks this very box. The state after the constructor is what
        // a new user finds.
        TMainForm form({path});
        QCOMPARE(Control<QCheckBox>(form, "GzUnPackCB").isChecked(), checked);
        // The stored choice must not reach the windows of later tests.
        QFile::remove(ini);
    }

    // With gz/gze off, a run and its preview say that compressed files stay compressed.
    void compressedFilesRestoredAsTheyAre()
    {
        // Three files to be kept packed, against one plain file, so the count of the hint differs
        // from the number of files.
        for (const char* name : {"/a.txt", "/b.txt", "/c.txt"}) {
            QVERIFY(WriteFile(m_src + QLatin1String(name), FormSample));
            QVERIFY(
                runTool(QStringLiteral("gzip"), {QStringLiteral("-N"), m_src + QLatin1String(name)})
                    .ok());
        }
        QVERIFY(WriteFile(m_src + QStringLiteral("/plain.txt"), "plain"));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(false);
        Control<QPushButton>(*form, "bbPreviewDir").click();
        // The preview warns before the run, and the summary says the same afterwards.
        QVERIFY2(m_previewHint.contains(
                     QStringLiteral("3 compressed files will be restored as they are")),
            qPrintable(m_previewHint));
        messages.messages.clear();
        Control<QPushButton>(*form, "btRestore").click();
        // The endings stay, which shows that the files were copied and not unpacked under another
        // name.
        QCOMPARE(FilesOf(m_dst), (QStringList {"a.txt.gz", "b.txt.gz", "c.txt.gz", "plain.txt"}));
        QCOMPARE(messages.messages.value(0).text,
            QStringLiteral("4 of 4 files restored\n3 compressed files restored as they are"));
    }

    // The preview totals what the restore writes: the sizes inside the .gz files.
    void previewTotalsWhatIsWritten()
    {
        // 100000 equal bytes shrink to a small fraction, so the size of the .gz file and the size
        // inside it cannot be confused in the hint.
        const QByteArray data(100000, 'z');
        QVERIFY(WriteFile(m_src + QStringLiteral("/big.txt"), data));
        QVERIFY(runTool(
            QStringLiteral("gzip"), {QStringLiteral("-N"), m_src + QStringLiteral("/big.txt")})
                    .ok());
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeFolderForm(m_src, "rbDirs");
        QVERIFY(form);
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(true);
        Control<QPushButton>(*form, "bbPreviewDir").click();
        // Formatted by the same function as in the program, so the test holds for either setting
        // of the size units.
        QVERIFY2(m_previewHint.startsWith(
                     QStringLiteral("1 file totaling ") + FormatSettingByteSize(data.size())),
            qPrintable(m_previewHint));
    }

    // A gzip file whose stored name is longer than a file name may be is restored under the
    // backup's own name, and the result says so.
    void storedNameTooLong()
    {
        const QString backup = m_src + QStringLiteral("/long.txt.gz");
        // 300 letters and the ending make 304 bytes; a file name on Linux may have 255.
        const QString made = WriteGzipNamed(
            backup, QByteArray(300, 'n') + ".txt", QByteArray("long name\n").repeated(10));
        QVERIFY2(made.isEmpty(), qPrintable(made));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(
            ReadAll(m_dst + QStringLiteral("/long.txt")), QByteArray("long name\n").repeated(10));
        // The name comes from long.txt.gz less its ending, since the stored one cannot be used.
        QCOMPARE(TargetEntries(), QStringList {QStringLiteral("long.txt")});
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(details->value(0), QStringLiteral("1 of 1 files restored"));
        // The run counts as a success, yet the user has to learn why the file has another name
        // than the one inside the backup.
        QCOMPARE(details->value(1), QStringLiteral("Restored under another name: ") + backup);
        QVERIFY2(
            details->value(2).contains(QStringLiteral("too long")), qPrintable(details->value(2)));
    }

    // Open takes the file from the folder the list shows, not from what was typed since.
    void openTakesTheListedFolder()
    {
        const QString file = m_src + QStringLiteral("/shown.txt");
        QVERIFY(WriteFile(file, "shown"));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({file});
        QVERIFY(form);
        QCOMPARE(form->SelectedShellFiles(), QStringList {QStringLiteral("shown.txt")});
        // Open works on the current row, which is set by looking the name up in the model.
        Control<QTreeView>(*form, "lvShellFiles")
            .setCurrentIndex(Control<TShellFileModel>(*form, "ShellFiles")
                                 .index(Control<TShellFileModel>(*form, "ShellFiles")
                                            .RowOf(QStringLiteral("shown.txt")),
                                     0));
        // A folder that does not exist: if Open used this text it could not find the file, and a
        // box would tell.
        Control<QComboBox>(*form, "edFolder")
            .setEditText(m_dir.filePath(QStringLiteral("typed-elsewhere")));
        // Called directly, as the button's click would call it; changing the focus first might
        // make the window take over the typed folder.
        form->btOpenClick();
        QVERIFY2(messages.messages.isEmpty(), qPrintable(messages.messages.value(0).text));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(ReadAll(m_opened[0]), QByteArray("shown"));
    }

    // Open on a link that leads to no file says why instead of "File not found".
    void openALinkToNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("dangling") << "gone.txt"
                                  << "the link's target is missing";
        QTest::newRow("itself") << "link.txt"
                                << "a link loop";
    }
    void openALinkToNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        const QString link = m_src + QStringLiteral("/link.txt");
        // Qt stores the text as given, so in both rows the link is relative to its own folder.
        QVERIFY(QFile::link(target, link));
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({QStringLiteral("-path:") + m_src});
        QVERIFY(form);
        Control<QTreeView>(*form, "lvShellFiles")
            .setCurrentIndex(Control<TShellFileModel>(*form, "ShellFiles")
                                 .index(Control<TShellFileModel>(*form, "ShellFiles")
                                            .RowOf(QStringLiteral("link.txt")),
                                     0));
        form->btOpenClick();
        QCOMPARE(messages.messages.size(), 1);
        // The same words as in a restore, in one box: the link, then the reason.
        QCOMPARE(messages.messages[0].text,
            QStringLiteral("Not restored: ") + link + QLatin1Char('\n') + reason);
        QVERIFY(m_opened.isEmpty());
    }

    // A file named relative to the folder the program starts in is taken from there.
    void relativeFileOnTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("source");  // below the current folder
        QTest::addColumn<QStringList>("files");
        // Below the current folder: a name alone has the folder itself as its source, a name with
        // a path the subfolder.
        QTest::newRow("a name alone") << QStringList {"a.txt.gz"} << "" << QStringList {"a.txt.gz"};
        QTest::newRow("a name in a subfolder")
            << QStringList {"sub/b.txt.gz"} << "/sub" << QStringList {"b.txt.gz"};
        QTest::newRow("a relative path option")
            << QStringList {"-path:sub", "b.txt.gz"} << "/sub" << QStringList {"b.txt.gz"};
    }
    void relativeFileOnTheCommandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, source);
        QFETCH(QStringList, files);
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/sub")));
        const QString before = QDir::currentPath();
        // The parser has to ask for the current folder itself, so the folder is changed around
        // this one call.
        QVERIFY(QDir::setCurrent(m_src));
        const TUnstowCommandLine cl = ParseUnstowCommandLine(args);
        // Set back before the comparisons, which leave the function when they fail; later tests
        // would run in the wrong folder.
        QDir::setCurrent(before);
        QCOMPARE(cl.Source, m_src + source);
        QCOMPARE(cl.FileList, files);
    }

    // The password prompt opens over the window, also when the desktop holds another window
    // for the active one.
    void promptOpensOverItsWindow()
    {
        const QString backup = MakeBackup(kGze, m_src, FormSample, "secret");
        QVERIFY(!backup.isEmpty());
        RecordingMessageService messages;
        std::unique_ptr<TMainForm> form = MakeForm({backup});
        QVERIFY(form);
        const QRect screen = form->screen()->availableGeometry();
        // The window takes the upper left quarter of the screen and the other one is put at the
        // centre, so the two possible places for the prompt lie apart.
        form->resize(screen.width() / 2, screen.height() / 2);
        form->move(screen.topLeft());
        QWidget other;
        other.setGeometry(
            screen.center().x(), screen.center().y(), screen.width() / 3, screen.height() / 3);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // Makes the other window the active one; a prompt placed over the active window would land
        // there.
        QApplication::setActiveWindow(&other);
        auto at = std::make_shared<QRect>();
        // The place is read while the dialog is shown, and Cancel then ends the run, as the
        // restore itself is not the point here.
        whenModalOpens<TPasswordDialog>([at](TPasswordDialog* dialog) {
            *at = dialog->frameGeometry();
            Control<QPushButton>(*dialog, "CancelBtn").click();
        });
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QVERIFY(at->isValid());
        // The centre is compared, because a prompt larger than expected may reach over the
        // window's edge and still belong to it.
        QVERIFY2(form->frameGeometry().contains(at->center()),
            qPrintable(QStringLiteral("window %1,%2 %3x%4, prompt centre %5,%6")
                           .arg(form->frameGeometry().x())
                           .arg(form->frameGeometry().y())
                           .arg(form->frameGeometry().width())
                           .arg(form->frameGeometry().height())
                           .arg(at->center().x())
                           .arg(at->center().y())));
    }

    // Cancel in a folder of an archive ends the archive: each entry it leaves out is named.
    void zipFolderCancelNamesWhatItLeftOut()
    {
        for (const char* name : {"/in/a.txt", "/in/b.txt", "/in/c.txt"}) {
            QVERIFY(QDir().mkpath(m_src + QStringLiteral("/in")));
            QVERIFY(WriteFile(m_src + QLatin1String(name), name));
        }
        const QString archive = m_src + QStringLiteral("/set.zip");
        // Packed by 7z with AES and a password; the folder's name becomes part of the stored
        // paths, "in/a.txt" and so on.
        const ToolResult zip = runTool(QStringLiteral("7z"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-ppw"),
                QStringLiteral("-mem=AES256"), archive, m_src + QStringLiteral("/in")});
        QVERIFY2(zip.ok(), qPrintable(zip.describe()));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeFolderForm(archive, "rbDirs");
        QVERIFY(form);
        const auto prompts = AnswerPasswords({std::nullopt});
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        // Cancel holds for the whole archive. Three prompts would mean that it was taken for one
        // entry at a time.
        QCOMPARE(prompts->size(), 1);
        QCOMPARE(FilesOf(m_dst), QStringList());
        QCOMPARE(details->value(0), QStringLiteral("0 of 3 files restored\n3 files not restored"));
        // An entry is named by the archive, a colon and its path inside, as in the other lists
        // about archives.
        for (const char* entry : {"in/a.txt", "in/b.txt", "in/c.txt"})
            QVERIFY2(details->contains(QStringLiteral("Not restored: ") + archive + QLatin1Char(':')
                         + QLatin1String(entry)),
                qPrintable(details->join('\n')));
    }

    void noDisplayEndsWithCode()
    {
        const QString backup = MakeBackup(kGzipTool, m_src, FormSample);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With both display variables gone no window can be opened, and the third is removed as
        // well, since it could name a platform that needs no display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        // an option it does not know ("--help" prints the help and ends with 0)
        process.start(QStringLiteral(SORVANE_UNSTOW), {backup, QStringLiteral("--verbose")});
        // The limit catches a program that opens a window after all, or waits, in place of ending.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("No display")), qPrintable(err));
        // The unknown option is still reported, so a missing display does not hide the second
        // problem.
        QVERIFY2(err.contains(QStringLiteral("--verbose")), qPrintable(err));
        // Nothing was unpacked beside the backup.
        QCOMPARE(QDir(m_src).entryList(QDir::Files), QStringList {QStringLiteral("data.txt.gz")});
    }

    // ---- Names whose bytes are no text, a stop, the schedule's log ----

private:
    // The names of StrayTree: stray Latin-1, lone continuation and overlong bytes, the UTF-8
    // form of a surrogate, valid UTF-8 beside them, and a name that reads like an escape.
    static QList<QByteArray> StrayNames()
    {
        // Each name fails in its own way when it is taken through text. The last one is plain
        // ASCII: its backslash and letters must not be taken for the escaped form of the first.
        return {QByteArray("bad\xff.txt"), QByteArray("\x80lone.txt"),
            QByteArray("over\xc0\xaf.txt"), QByteArray("sur\xed\xb3\xbf.txt"),
            QByteArray("caf\xc3\xa9.txt"), QByteArray("bad\\xFF.txt")};
    }

    // StrayNames in Folder, each holding its own name, and "gz\xE9.txt.gz" made by gzip -N;
    // with Sub also "dir\xFE/in\xFF.txt". Made by python and gzip: no text ever names them.
    static ToolResult StrayTree(const QString& Folder, bool Sub)
    {
        // The names go to the script as hex digits, since arguments pass through QString, which
        // cannot hold these bytes.
        QStringList names;
        for (const QByteArray& name : StrayNames())
            names.append(QString::fromLatin1(name.toHex()));
        return runPython(QString::fromUtf8(R"py(
import os, subprocess, sys
root = os.fsencode(sys.argv[1])
os.makedirs(root, exist_ok=True)
for name in sys.argv[3:]:
    name = bytes.fromhex(name)
    open(os.path.join(root, name), 'wb').write(b'content of ' + name)
packed = os.path.join(root, b'gz\xe9.txt')
open(packed, 'wb').write(b'packed ' * 100)
subprocess.run(['gzip', '-N', packed], check=True)
if sys.argv[2] == '1':
    os.mkdir(os.path.join(root, b'dir\xfe'))
    open(os.path.join(root, b'dir\xfe', b'in\xff.txt'), 'wb').write(b'inside')
)py"),
            QStringList {Folder, Sub ? QStringLiteral("1") : QStringLiteral("0")} + names);
    }

    // The tree below Root as readdir gives it, names and contents as bytes: "hex D" for a
    // folder, "hex hex" for a file, sorted.
    static QByteArray ByteTree(const QString& Root)
    {
        // Python's walk works on bytes from the root down, so names compare as they are on disk,
        // without any escaping or conversion in between.
        const ToolResult walk = runPython(QString::fromUtf8(R"py(
import os, sys
root = os.fsencode(sys.argv[1])
out = []
for folder, dirs, files in os.walk(root):
    rel = os.path.relpath(folder, root)
    for n in dirs:
        out.append(os.path.normpath(os.path.join(rel, n)).hex() + ' D')
    for n in files:
        data = open(os.path.join(folder, n), 'rb').read()
        out.append(os.path.normpath(os.path.join(rel, n)).hex() + ' ' + data.hex())
print('\n'.join(sorted(out)))
)py"),
            {Root});
        // The error text takes the place of the tree, so a failed walk shows up in the comparison
        // with its cause.
        return walk.ok() ? walk.out : QByteArray("<failed> ") + walk.err;
    }

    // Names that are no text cannot be removed through Qt: the trees of a test that made
    // them go through platform, so that the test folder can go.
    QScopeGuard<std::function<void()>> RemoveStrayTrees()
    {
        // The guard also runs when a check fails and leaves the test early. It reads the folders
        // at that moment, so they are those of the test that has just run.
        return QScopeGuard<std::function<void()>>([this] {
            for (const QString& folder : {m_src, m_dst, CopyFolder()})
                platform::removeTree(folder);
        });
    }

    // Runs Action and closes each details dialog it opens; returns what they listed. The poll
    // ends with the call, so that it never takes a later test's dialog.
    static QStringList DetailsDuring(const std::function<void()>& Action)
    {
        QStringList shown;
        QTimer poll;
        // Asks for the active modal window at each tick and leaves other dialogs alone, so a
        // message box or password dialog is not closed by mistake.
        QObject::connect(&poll, &QTimer::timeout, [&shown] {
            auto* dialog = qobject_cast<TDetailInfoDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            shown.append(Control<QLabel>(*dialog, "laInfo").text());
            for (int i = 0; i < Control<QListWidget>(*dialog, "lbDetails").count(); ++i)
                shown.append(Control<QListWidget>(*dialog, "lbDetails").item(i)->text());
            // Closing lets Action go on. Dialogs opened after this one are collected in the same
            // list.
            dialog->reject();
        });
        // Started before Action, whose own event loop delivers the ticks while a dialog is open.
        poll.start(5);
        Action();
        return shown;
    }

    QString CopyFolder() const
    {
        // Built from the running test and row, so ToolRestored and the clean-up name the same
        // folder without passing it on.
        return m_dir.filePath(
            QStringLiteral("cp-") + QTest::currentDataTag() + QTest::currentTestFunction());
    }

    // What the outside tools make of Source: a copy by cp -a, its .gz files unpacked by gzip
    // (GzipArgs: "-dN" takes the stored name, "-d" the file's own name less ".gz").
    QString ToolRestored(const QString& Source, const QString& GzipArgs)
    {
        const QString copy = CopyFolder();
        // cp works on bytes, so its copy has the stray names exactly as they are in the source.
        if (!runTool(QStringLiteral("cp"), {QStringLiteral("-a"), Source, copy}).ok())
            return {};
        // Walks the copy by bytes and unpacks each .gz file where it lies; check=True turns one
        // failing file into a failed script and an empty result.
        const ToolResult gunzip = runPython(QString::fromUtf8(R"py(
import os, subprocess, sys
for folder, dirs, files in os.walk(os.fsencode(sys.argv[1])):
    for n in files:
        if n.endswith(b'.gz'):
            subprocess.run(['gzip', sys.argv[2], os.path.join(folder, n)], check=True)
)py"),
            {copy, GzipArgs});
        return gunzip.ok() ? copy : QString();
    }

private Q_SLOTS:
    // Names whose bytes are no text are restored byte for byte in every mode, .gz files
    // among them under the backup's name less ".gz": the target is what cp -a and gzip make
    // of the same folder; the preview and the log show such names escaped.
    void strayByteNamesRestored_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory, 2 schedule
        QTest::addColumn<QString>("gzipArgs");
        QTest::newRow("selected files") << 0 << "-dN";
        QTest::newRow("whole directory") << 1 << "-d";
        QTest::newRow("schedule") << 2 << "-d";
    }
    void strayByteNamesRestored()
    {
        QFETCH(int, mode);
        QFETCH(QString, gzipArgs);
        const auto tidy = RemoveStrayTrees();
        const QString source = mode == 2 ? m_src + QStringLiteral("/BD1") : m_src;
        // The selected-files mode lists one folder, so the subfolder is made for the two other
        // modes alone.
        const ToolResult made = StrayTree(source, mode != 0);
        QVERIFY2(made.ok(), qPrintable(made.describe()));
        // The model answer is made from the same source before the window touches anything.
        const QString expected = ToolRestored(source, gzipArgs);
        QVERIFY(!expected.isEmpty());
        QStringList shown;
        // Six stray names and the unpacked gzip file make 7; the file in the stray folder makes it
        // 8 in the folder modes. These are the names as the preview shows them.
        for (const QByteArray& name : StrayNames() + QList<QByteArray> {"gz\xe9.txt"})
            shown.append(platform::escapedName(name));
        if (mode != 0)
            shown.append(platform::escapedName("dir\xfe/in\xff.txt"));
        shown.sort();
        const int count = int(shown.size());

        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = mode == 0
            ? MakeForm({QStringLiteral("-path:") + m_src})
            : MakeFolderForm(m_src, mode == 1 ? "rbDirs" : "rbSched");
        QVERIFY(form);
        Control<QCheckBox>(*form, "GzUnPackCB").setChecked(true);
        if (mode == 0) {
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
            QCOMPARE(form->SelectedShellFiles().size(), count);
        } else {
            if (mode == 2) {
                Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
                Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
            }
            (mode == 1 ? &Control<QPushButton>(*form, "bbPreviewDir")
                       : &Control<QPushButton>(*form, "bbPreviewSched"))
                ->click();
            // The preview lists the names escaped and the gzip file without its ending, as it will
            // be written.
            QCOMPARE(m_preview, shown);
        }
        messages.messages.clear();
        // A dialog with details would mean that some file was not restored, or restored under
        // another name.
        const QStringList details =
            DetailsDuring([&] { Control<QPushButton>(*form, "btRestore").click(); });
        QVERIFY2(details.isEmpty(), qPrintable(details.join(QLatin1Char('\n'))));
        // Names and contents are compared as bytes with what cp and gzip made, so a name changed
        // on its way through the window is noticed.
        QCOMPARE(ByteTree(m_dst), ByteTree(expected));
        const QString summary = messages.messages.value(messages.messages.size() - 1).text;
        // Both places in the text are filled with the same number: found and restored have to
        // agree.
        QVERIFY2(summary.startsWith(QStringLiteral("%1 of %1 files restored").arg(count)),
            qPrintable(summary));
        const QByteArray log = ReadAll(form->LogName);
        // The log as a whole has to stay valid UTF-8, even though the names in it were not.
        QVERIFY2(platform::isUtf8Name(log), log.constData());
        QVERIFY2(log.contains("over\\xC0\\xAF.txt") && log.contains("sur\\xED\\xB3\\xBF.txt"),
            log.constData());
        QVERIFY2(log.endsWith(
                     QStringLiteral("%1 of %1 files restored (No errors)\n").arg(count).toUtf8()),
            log.constData());
    }

    // Stop names every file the run did not come to, in the details and in the log's count,
    // in every mode of the folder page. Stop is pressed as the first file asks its password.
    void stopNamesWhatIsLeft_data()
    {
        QTest::addColumn<int>("mode");  // 0 selected files, 1 whole directory, 2 schedule
        QTest::newRow("selected files") << 0;
        QTest::newRow("whole directory") << 1;
        QTest::newRow("schedule") << 2;
    }
    void stopNamesWhatIsLeft()
    {
        QFETCH(int, mode);
        const QString source = mode == 2 ? m_src + QStringLiteral("/BD1") : m_src;
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        // Sorted first in the file list: the password is asked before the others restore.
        const QString encrypted = MakeBackup(kGze, source, FormSample, "secret");
        QVERIFY(!encrypted.isEmpty());
        QStringList files {encrypted};
        for (const char* name : {"/x.txt", "/y.txt", "/sub/z.txt"}) {
            // The selected-files mode shows a single folder, so the file in the subfolder is not
            // part of its run.
            if (mode == 0 && QByteArrayView(name).startsWith("/sub"))
                continue;
            QVERIFY(WriteFile(source + QLatin1String(name), name));
            // The full paths that the run has to account for, the encrypted file first.
            files.append(source + QLatin1String(name));
        }
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = mode == 0
            ? MakeForm({QStringLiteral("-path:") + m_src})
            : MakeFolderForm(m_src, mode == 1 ? "rbDirs" : "rbSched");
        QVERIFY(form);
        if (mode == 0) {
            Control<QTreeView>(*form, "lvShellFiles").selectAll();
            // The test needs the encrypted file to be met first; if the sorting changed, Stop
            // would come too late and prove nothing.
            QCOMPARE(form->SelectedShellFiles().first(), QFileInfo(encrypted).fileName());
        } else if (mode == 2) {
            Control<QLineEdit>(*form, "edDirFilter").setText(QStringLiteral("BD*"));
            Control<QDateEdit>(*form, "dtpRest").setDate(QDate::currentDate());
        }
        TMainForm* f = form.get();
        // Pressed while the password dialog is open, the Restore button means Stop. The dialog is
        // then confirmed with the right password, so the stop has to hold in spite of a usable
        // answer.
        const auto prompts = AnswerPasswords(
            {QStringLiteral("secret")}, [f] { Control<QPushButton>(*f, "btRestore").click(); });
        const auto details = CollectDetails();
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(prompts->size(), 1);
        QVERIFY(!form->Restoring);
        const QString listed = details->join(QLatin1Char('\n'));
        const QStringList restored = FilesOf(m_dst);
        for (const QString& file : files) {
            const QString name = file.mid(source.size() + 1);
            // The encrypted file would arrive without ".gze"; the others keep their names.
            const QString written = name.endsWith(QLatin1String(".gze")) ? name.chopped(4) : name;
            // How far the run got is left open: each file has to be either in the target or in the
            // list, so none can disappear without a word.
            QVERIFY2(restored.contains(written) || listed.contains(file),
                qPrintable(file + QStringLiteral(" is neither restored nor named:\n") + listed));
        }
        QVERIFY2(listed.contains(QStringLiteral("   left out: the restore was stopped")),
            qPrintable(listed));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        // The total counts the files the run never came to as well.
        QVERIFY2(log.contains(QStringLiteral(" of %1 files restored (").arg(files.size())),
            qPrintable(log));
        // The last file is the least likely to have been reached, so it must be among those named
        // in the log.
        QVERIFY2(log.contains(QStringLiteral("Not restored: ") + files.last()), qPrintable(log));
    }

    // The schedule's log ends with the count, as the other modes' logs do.
    void scheduleLogEndsWithTheCount()
    {
        // One plain file in one set, which is enough for a run that ends without errors.
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/BD1")));
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD1/a.txt"), "a"));
        RecordingMessageService messages;
        messages.answer = mrYes;
        std::unique_ptr<TMainForm> form = MakeScheduleForm();
        QVERIFY(form);
        Control<QPushButton>(*form, "btRestore").click();
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/a.txt")), QByteArray("a"));
        const QString log = QString::fromUtf8(ReadAll(form->LogName));
        // The summary line has to be the last one of the log, the same as in the other modes, so
        // that it can be found there.
        QVERIFY2(
            log.endsWith(QStringLiteral("1 of 1 files restored (No errors)\n")), qPrintable(log));
    }
};

SORVANE_TEST_MAIN(TestRestoreMain)
#include "tst_RestoreMain.moc"
