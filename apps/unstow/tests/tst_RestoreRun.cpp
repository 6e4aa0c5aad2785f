/*
 * Runs RestoreFolderRun and RestoreSchedRun on real files in a temporary directory and checks
 * their result counts, log lines and restored trees. A test first builds a source tree with
 * WriteFile and WriteGz, then fills an options record and starts the run, mostly with hooks that
 * note down what they are told. Password prompts are answered from a list prepared beforehand, so
 * nothing waits for a user. Files get fixed modification times, because some checks depend on
 * which time a restored file carries or which version is newer.
 */
#include "apps/unstow/RestoreRun.h"
#include "common/AesLib.h"
#include "common/MessageService.h"
#include "engine/ArchiveWriting.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/SuiteGzipFile.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <utime.h>

// The folder runs driven by their records alone: the program's run as an unattended caller
// would start it. The test has no GUI application, so no widget can be made.

namespace {

// 26 bytes repeated 300 times, 7800 bytes in all.
const QByteArray Sample = QByteArray("restored without a window\n").repeated(300);
// Seconds since the epoch. It is WriteFile's default file time and the time WriteGz hands over as
// the packed file's own.
constexpr qint64 StoredTime = 1700000000;

// Sets access and modification time alike, in whole seconds, so later comparisons with
// toSecsSinceEpoch() are exact.
bool SetTime(const QString& Path, qint64 Seconds)
{
    const utimbuf times {time_t(Seconds), time_t(Seconds)};
    return utime(QFile::encodeName(Path).constData(), &times) == 0;
}

bool WriteFile(const QString& Path, const QByteArray& Data, qint64 Time = StoredTime)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    // The comma operator closes the file before its time is set: data still buffered by QFile
    // would otherwise be written at a later close and move the modification time to now. A failed
    // open or a short write ends the chain early and returns false.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size()
        && (f.close(), SetTime(Path, Time));
}

// A suite gzip backup of Data at Path (".gze" when keyed with Key).
bool WriteGz(const QString& Path, const QByteArray& Data, const QByteArray& Key = {})
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QBuffer source;
    source.setData(Data);
    source.open(QIODevice::ReadOnly);
    QFile dest(Path);
    if (!dest.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // completeBaseName() drops the last suffix alone, so "packed.txt.gz" stores the name
    // "packed.txt" and "secret.txt.gze" stores "secret.txt".
    const TSourceInfo info {QFileInfo(Path).completeBaseName(), Data.size(), StoredTime, 0x20};
    std::unique_ptr<TEncryption> crypt;
    // Without a key crypt stays null, and the writer gets a null pointer for a plain gzip file.
    if (!Key.isEmpty())
        crypt = std::make_unique<TEncryption>(Key, 1, 0x10000);
    const bool ok = WriteSuiteGzipFile(source, dest, info, crypt.get()) == 0;
    // Closed before SetTime for the same reason as in WriteFile.
    dest.close();
    // The backup file itself is a minute newer than the time stored for its content: 1700000060
    // against 1700000000. folderRun can thus tell whether a restored file took the stored time or
    // the time of the .gz file.
    return ok && SetTime(Path, StoredTime + 60);
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so it cannot pass for
// an empty file and shows up plainly in a failed comparison.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Paths are relative to Folder and include hidden files. Folders are not listed, so an empty one
// has to be checked for separately.
QStringList FilesOf(const QString& Folder)
{
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(Folder).relativeFilePath(it.next()));
    // QDirIterator promises no order; sorting lets callers compare against a fixed list.
    files.sort();
    return files;
}

// What a run told its hooks.
struct TRecord {
    QStringList Prompts;
    QStringList Shown;
    // The latest total given to ShowCount, not a number of calls; folderRunStops also reads it to
    // decide when to stop.
    int LastCount = 0;
    QList<std::optional<QString>> Answers;  // in turn; none: Cancel
};

// The lambdas hold a reference to Record, so it must outlive the returned hooks. Stopped is left
// unset here; a test that needs it adds its own.
TRestoreRunHooks RecordingHooks(TRecord& Record)
{
    TRestoreRunHooks hooks;
    hooks.AskPassword = [&Record](const QString& Prompt, QString& Password, bool) {
        Record.Prompts.append(Prompt);
        // An answer is used up by the prompt that takes it. Once the list is empty a further
        // prompt is cancelled, so an unexpected question ends in a failed check and not in an
        // endless loop.
        const std::optional<QString> answer =
            Record.Answers.isEmpty() ? std::nullopt : Record.Answers.takeFirst();
        if (!answer)
            return int(mrCancel);
        // Password is written only when there is an answer; on Cancel it stays as the caller
        // passed it.
        Password = *answer;
        return int(mrOk);
    };
    hooks.ShowFile = [&Record](const QString& Name) { Record.Shown.append(Name); };
    hooks.ShowCount = [&Record](int Restored, int) { Record.LastCount = Restored; };
    return hooks;
}

}  // namespace

// One temporary directory serves the whole test object and is removed with it. The tests keep
// apart through the source and target folders that init() makes inside it.
class TestRestoreRun : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_src;
    QString m_dst;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees the files of the one before.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Source and target are siblings under m_dir, so neither lies inside the other, a layout
        // folderRunRefusesTargetInside sets up on purpose.
        m_src = m_dir.filePath(QStringLiteral("src%1").arg(QRandomGenerator::global()->generate()));
        m_dst = m_dir.filePath(QStringLiteral("dst%1").arg(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(m_src));
        QVERIFY(QDir().mkpath(m_dst));
    }

    void noWidgetCanBeMade()
    {
        // The class is looked up by name through the meta-object, which needs no GUI header.
        // QApplication derives from QGuiApplication, so this rules out both.
        QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    }

    // A backup tree with a plain file, a gzip file and an encrypted one in subfolders,
    // restored whole; a wrong password is asked again with the "is invalid" prompt and the
    // right one kept for the rest of the run.
    void folderRun_data()
    {
        QTest::addColumn<QStringList>("answers");
        // The number of prompts expected for the two encrypted files together. With "nope", "pw"
        // the first file asks twice and the second not at all, which makes 2.
        QTest::addColumn<int>("prompts");
        QTest::newRow("right password") << QStringList {"pw"} << 1;
        QTest::newRow("wrong, then right") << QStringList {"nope", "pw"} << 2;
    }
    void folderRun()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, prompts);
        QVERIFY(WriteFile(m_src + QStringLiteral("/plain.txt"), Sample));
        QVERIFY(WriteGz(m_src + QStringLiteral("/a/packed.txt.gz"), Sample));
        QVERIFY(WriteGz(m_src + QStringLiteral("/a/b/secret.txt.gze"), Sample, "pw"));
        QVERIFY(WriteGz(m_src + QStringLiteral("/a/b/secret2.txt.gze"), Sample, "pw"));
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/empty")));

        TRecord record;
        for (const QString& answer : answers)
            record.Answers.append(answer);
        // The restorer gets this pointer by reference, as a unique_ptr cannot be copied. Declared
        // first, it is destroyed after the restorer.
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        std::unique_ptr<TZipRead> zip;
        TFolderRunOptions options;
        options.Folder = m_src;
        options.Target = m_dst;
        options.Overwrite.Mode = omAlways;
        options.Rules.GzUnpack = true;
        QStringList log, errors;
        const TRestoreRunResult result =
            RestoreFolderRun(options, files, zip, RecordingHooks(record), log, errors);

        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        // Four files; the folder "empty" does not count as found.
        QCOMPARE(result.Found, 4);
        QCOMPARE(result.Restored, 4);
        QCOMPARE(result.Errors, 0);
        QCOMPARE(record.LastCount, 4);
        QCOMPARE(record.Prompts.size(), prompts);
        // The size check above leaves the test on a mismatch, and both rows expect at least one
        // prompt, so first() has an element here.
        QVERIFY(record.Prompts.first().contains(QStringLiteral("requires a password")));
        if (prompts > 1)
            QVERIFY(record.Prompts.last().contains(QStringLiteral("is invalid")));
        QCOMPARE(FilesOf(m_dst),
            (QStringList {"a/b/secret.txt", "a/b/secret2.txt", "a/packed.txt", "plain.txt"}));
        for (const QString& file : FilesOf(m_dst))
            QCOMPARE(ReadAll(m_dst + QLatin1Char('/') + file), Sample);
        // Equal to the time stored in the gzip file, not to the .gz file's own, which is 60
        // seconds later.
        QCOMPARE(
            QFileInfo(m_dst + QStringLiteral("/a/packed.txt")).lastModified().toSecsSinceEpoch(),
            StoredTime);
        // Folders the run made and left empty are gone.
        QVERIFY(!QFileInfo::exists(m_dst + QStringLiteral("/empty")));
        QCOMPARE(log.filter(QStringLiteral("Restore: ")).size(), 4);
        QVERIFY(!record.Shown.isEmpty());
    }

    // Cancel in the password dialog leaves the rest of that folder out and counts nothing
    // as failed; the other folders go on. What it left out, its subfolders too, is counted
    // and listed as not restored.
    void folderRunCancel()
    {
        QVERIFY(WriteGz(m_src + QStringLiteral("/a/secret.txt.gze"), Sample, "pw"));
        QVERIFY(WriteFile(m_src + QStringLiteral("/a/plain.txt"), Sample));
        QVERIFY(WriteFile(m_src + QStringLiteral("/a/deeper/more.txt"), Sample));
        QVERIFY(WriteFile(m_src + QStringLiteral("/b/other.txt"), Sample));
        TRecord record;  // no answers: Cancel
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        std::unique_ptr<TZipRead> zip;
        TFolderRunOptions options;
        options.Folder = m_src;
        options.Target = m_dst;
        options.Rules.GzUnpack = true;
        QStringList log, errors;
        const TRestoreRunResult result =
            RestoreFolderRun(options, files, zip, RecordingHooks(record), log, errors);
        QCOMPARE(record.Prompts.size(), 1);
        QCOMPARE(result.Errors, 0);
        QVERIFY(FilesOf(m_dst).contains(QStringLiteral("b/other.txt")));
        QVERIFY(!FilesOf(m_dst).contains(QStringLiteral("a/secret.txt")));
        QVERIFY(!FilesOf(m_dst).contains(QStringLiteral("a/deeper/more.txt")));
        // The folder's files come in the file system's order: the plain one may come first.
        const int left = FilesOf(m_dst).contains(QStringLiteral("a/plain.txt")) ? 2 : 3;
        // Four files are found either way. If plain.txt comes before the cancelled prompt, it and
        // b/other.txt are restored and 2 are left; if it comes after, only b/other.txt is restored
        // and 3 are left.
        QCOMPARE(result.Found, 4);
        QCOMPARE(result.Restored, 4 - left);
        QCOMPARE(result.NotRestored, left);
        // The list named errors also carries these lines, although result.Errors stays 0, so its
        // length is no measure of failures.
        QVERIFY(errors.contains(
            QStringLiteral("Not restored: ") + m_src + QStringLiteral("/a/secret.txt.gze")));
        QVERIFY(errors.contains(
            QStringLiteral("Not restored: ") + m_src + QStringLiteral("/a/deeper/more.txt")));
        QCOMPARE(log.filter(QStringLiteral("   => Not restored: ")).size(), left);
    }

    // A stop between files (the window's Stop) ends the run after the file in hand.
    void folderRunStops()
    {
        for (const char* name : {"/a.txt", "/b.txt", "/c.txt", "/sub/d.txt"})
            QVERIFY(WriteFile(m_src + QLatin1String(name), Sample));
        TRecord record;
        TRestoreRunHooks hooks = RecordingHooks(record);
        // Reads the record that the ShowCount hook updates. It answers false until the first file
        // is reported, then true, so the run has to report a file before it asks again for exactly
        // one to be restored.
        hooks.Stopped = [&record] { return record.LastCount >= 1; };
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        std::unique_ptr<TZipRead> zip;
        TFolderRunOptions options;
        options.Folder = m_src;
        options.Target = m_dst;
        QStringList log, errors;
        const TRestoreRunResult result = RestoreFolderRun(options, files, zip, hooks, log, errors);
        QCOMPARE(result.Restored, 1);
        // Only the number is checked, since which file comes first depends on the file system.
        QCOMPARE(FilesOf(m_dst).size(), 1);
    }

    // A target inside the source is refused before anything is written.
    void folderRunRefusesTargetInside()
    {
        QVERIFY(WriteFile(m_src + QStringLiteral("/x.txt"), Sample));
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        std::unique_ptr<TZipRead> zip;
        TFolderRunOptions options;
        options.Folder = m_src;
        options.Target = m_src + QStringLiteral("/restore");
        QStringList log, errors;
        const TRestoreRunResult result = RestoreFolderRun(options, files, zip, {}, log, errors);
        QVERIFY(result.Refused);
        QCOMPARE(FilesOf(m_src), QStringList {QStringLiteral("x.txt")});
        // FilesOf lists no folders, so a target folder created and left empty would slip past the
        // check above.
        QVERIFY(!QFileInfo::exists(options.Target));
    }

    // An archive that cannot be read ends its run as a failed file whose line says what
    // failed, where, and why.
    void zipRunSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("why");
        QTest::newRow("no zip archive")
            << QByteArray("plain text, no archive\n") << "Error reading from"
            << "No end record of a zip archive";
        QTest::newRow("missing") << QByteArray() << "Error opening"
                                 << "System error: No such file or directory";
    }
    void zipRunSaysWhy()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, what);
        QFETCH(QString, why);
        const QString archive = m_src + QStringLiteral("/backup.zip");
        // The "missing" row has empty content and writes nothing, so the archive path names no
        // file.
        if (!content.isEmpty())
            QVERIFY(WriteFile(archive, content));
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        std::unique_ptr<TZipRead> zip;
        TFolderRunOptions options;
        options.Folder = archive;
        // With this set, Folder holds the path of the archive itself.
        options.InZip = true;
        options.Target = m_dst;
        QStringList log, errors;
        const TRestoreRunResult result = RestoreFolderRun(options, files, zip, {}, log, errors);
        QCOMPARE(result.Errors, 1);
        const QStringList failures = log.filter(QStringLiteral("  *** "));
        QCOMPARE(failures.size(), 1);
        // The three-argument arg() fills all places in one pass, so a percent sign in the path is
        // not taken for a place marker. The check uses startsWith, which leaves room for text
        // after the reason.
        const QString expected = QStringLiteral("  *** %1 \"%2\": %3").arg(what, archive, why);
        QVERIFY2(failures.first().startsWith(expected), qPrintable(failures.first()));
        const QString details = errors.join(QLatin1Char('\n'));
        QVERIFY2(details.contains(why), qPrintable(details));
    }

    // A scheduled backup's sets: the newest version up to the day, each path once; an
    // existing newer file is kept under "Only older".
    void schedRun()
    {
        const QByteArray older("older\n"), newer("newer\n"), later("after the day\n");
        // Noon local time on the chosen day, so the BD2 version dated exactly then falls within
        // that day.
        const qint64 day = QDateTime(QDate(2024, 3, 10), QTime(12, 0)).toSecsSinceEpoch();
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD1/docs/a.txt"), older, day - 86400));
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD2/docs/a.txt"), newer, day));
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD3/docs/a.txt"), later, day + 2 * 86400));
        QVERIFY(WriteFile(m_src + QStringLiteral("/BD1/b.txt"), older, day - 86400));
        // Dated on the chosen day, so its folder name, which does not match "BD*", is what keeps
        // it out.
        QVERIFY(WriteFile(m_src + QStringLiteral("/other/c.txt"), older, day));
        // Two days newer than the BD1 copy of b.txt, which "Only older" must therefore not put in
        // its place.
        QVERIFY(WriteFile(m_dst + QStringLiteral("/b.txt"), "kept\n", day + 86400));

        TSchedRunOptions options;
        options.Source = m_src;
        options.Target = m_dst;
        options.SetMask = QStringLiteral("BD*");
        options.Date = QDate(2024, 3, 10);
        options.Overwrite.Mode = omOnlyOlder;
        TRecord record;
        const TRestoreRunHooks hooks = RecordingHooks(record);
        TSchedSelection found(DayEndBound(options.Date), nullptr, false, false);
        QVERIFY(ScanSchedule(options, found, hooks));
        // docs/a.txt, from BD2, and b.txt, from BD1. BD3 lies two days past the bound.
        QCOMPARE(found.Count(), 2);
        std::unique_ptr<TPasswordCandidates> password;
        TFileRestorer files(password);
        QStringList log, errors;
        const TRestoreRunResult result =
            RestoreSchedRun(options, found.Candidates(), files, hooks, log, errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(result.Restored, 1);
        QCOMPARE(result.Kept, 1);
        // The content has to be compared, since "older" and "newer" are equally long and the size
        // below cannot tell the versions apart.
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/docs/a.txt")), newer);
        QCOMPARE(ReadAll(m_dst + QStringLiteral("/b.txt")), QByteArray("kept\n"));
        // 6 bytes, for docs/a.txt alone; the kept b.txt adds nothing.
        QCOMPARE(result.RestoredSize, qint64(newer.size()));
    }
};

int main(int argc, char** argv)
{
    sorvane::test::testRoots();
    // A core application, on purpose without GUI support: Qt aborts when a widget is constructed
    // without a QApplication, so a run that tried to open a dialog could not pass unnoticed.
    QCoreApplication app(argc, argv);
    TestRestoreRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RestoreRun.moc"
