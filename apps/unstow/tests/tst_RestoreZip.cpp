/*
 * Checks how zip archives are listed, how files in them are selected and how they are restored,
 * from the engine calls up to the main window. A typical path builds an archive with an outside
 * writer, reads it into a TFileTransferList through List, may change the selection through a
 * TZipTree on that list, and runs Restore, whose scripted hooks stand in for the user. The outcome
 * is compared with the source tree, the log and the error list. The window tests drive TMainForm
 * instead, and a callback that answers a modal dialog has to be registered before the action that
 * opens it. The tests share one temporary directory and keep to their own subfolders of it; two
 * slots do their work in a second process that a sibling slot starts.
 */
#include "apps/unstow/DetailInfoDlg.h"
#include "apps/unstow/RestoreMain.h"
#include "apps/unstow/RestoreZip.h"
#include "common/AesLib.h"
#include "common/FileUtils.h"
#include "common/MessageService.h"
#include "dialogs/PwdDlg.h"
#include "engine/ArchiveWriting.h"
#include "engine/ExtFileToolsZipReader.h"
#include "engine/SingleEntryZipFile.h"
#include "tests/support/Controls.h"
#include "tests/support/EncryptedNamesZip.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace sorvane::test;

namespace {

constexpr qint64 BaseTime = 1700000000;  // even: DOS times keep two-second steps

// True means that the file was opened and took the whole of Data. The QFile is closed when the
// function returns, so a SetTime that follows is not undone by a late write of buffered data.
bool WriteFile(const QString& Path, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// A file that cannot be opened reads as "<missing>", not as empty, so a comparison with expected
// content fails with a telling value and an absent file cannot pass for an empty one.
QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sets access and modification time alike, in whole seconds, which is also the precision
// TimeDifferences compares with.
bool SetTime(const QString& Path, qint64 Seconds)
{
    const utimbuf times {time_t(Seconds), time_t(Seconds)};
    return utime(QFile::encodeName(Path).constData(), &times) == 0;
}

// A small backup tree: sub-folders, an empty folder, an empty file, non-ASCII names, a folder
// whose name looks like a count and two folders of which one's name begins with the other's.
void MakeTree(const QString& Root, bool Large = false)
{
    struct F {
        const char* path;
        QByteArray data;
    };
    // Other tests count on this set: eight files, of which top.txt alone lies in the root and
    // three lie under docs, two of them directly. Adding or moving a file changes the expected "8
    // files selected", "5 files selected", "0 of 8 files restored" and the restored counts in
    // roundTrip.
    const QList<F> files {
        {"top.txt", "top level\n"},
        {"docs/report.doc", QByteArray("report ").repeated(300)},
        {"docs/empty.txt", ""},
        {"docs/deep/er/x.bin", QByteArray(1000, 'x')},
        {"Photos (2019)/a (1).jpg", "jpeg bytes"},
        {"sub/s.txt", "in sub"},
        {"subway/w.txt", "in subway"},
        {"caf\xc3\xa9/na\xc3\xafve \xe2\x82\xac.txt", "non-ASCII"},
    };
    qint64 time = BaseTime;
    for (const F& f : files) {
        const QString path = Root + QLatin1Char('/') + QString::fromUtf8(f.path);
        // A failing QVERIFY leaves this helper but not the test that called it. That is why
        // ZippedTree looks at QTest::currentTestFailed() afterwards.
        QVERIFY(WriteFile(path, f.data));
        QVERIFY(SetTime(path, time));
        // A day and two seconds further for each file, so no two share a time and a time given to
        // the wrong file shows. The step is even like BaseTime: the eighth file gets 1700000000 +
        // 7 * 86402 = 1700604814, which a DOS time can hold exactly.
        time += 86400 + 2;
    }
    if (Large) {
        // More than a segment of "zip -s 1m", data that does not compress.
        QByteArray noise(2600000, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run, so the split points of the archive do
        // not vary.
        QRandomGenerator gen(7);
        // Fills the buffer in four-byte words. The size has to be a multiple of four, as 2600000
        // is, or the last write would go past the end.
        for (qsizetype i = 0; i < noise.size(); i += 4)
            *reinterpret_cast<quint32*>(noise.data() + i) = gen.generate();
        QVERIFY(WriteFile(Root + QStringLiteral("/docs/big.bin"), noise));
        QVERIFY(SetTime(Root + QStringLiteral("/docs/big.bin"), BaseTime + 4));
    }
    // Nothing but the folders themselves represents this branch, so it reaches the target only
    // when folder entries are restored as well; "diff -r" reports it if it is absent.
    QVERIFY(QDir().mkpath(Root + QStringLiteral("/empty/inner")));
}

// Differences of modification time between the files of two trees, as lines.
QStringList TimeDifferences(const QString& A, const QString& B)
{
    QStringList out;
    // Walks A only, hidden files included, so a file that exists in B alone is not noticed here.
    // roundTrip runs "diff -r" first, which finds files that are on one side only.
    QDirIterator it(A, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(A).relativeFilePath(path);
        const qint64 a = QFileInfo(path).lastModified().toSecsSinceEpoch();
        const qint64 b = QFileInfo(B + QLatin1Char('/') + rel).lastModified().toSecsSinceEpoch();
        if (a != b)
            out.append(QStringLiteral("%1: %2 != %3").arg(rel).arg(a).arg(b));
    }
    return out;
}

// The listing's entries as "type:name" lines (types by their list letter).
QStringList Layout(const TFileTransferList& List)
{
    // Indexed directly with FType, so the order has to follow the values of the entry types. A
    // type inserted in the middle needs its name at the same place here, or every later entry is
    // printed under a wrong letter.
    static const char* names[] = {"root", "zip", "dir", "file", "zipfile", "up", "empty", "target",
        "link", "subroot", "error", "none"};
    QStringList out;
    for (int i = 0; i < List.Count(); ++i) {
        const TFileTransferInfo& info = List.GetFileTransferInfo(i);
        QString line = QString::fromLatin1(names[info.FType]) + QLatin1Char(':') + List.Strings(i);
        // File entries also show where they go below the target: b.txt of folder d becomes
        // "file:b.txt>d/b.txt". The other types print just their name.
        if (IsFileEntry(info.FType))
            line += QLatin1Char('>') + info.FDest;
        out.append(line);
    }
    return out;
}

// A list as a single-archive listing gives it: Folders are (path, files) in order.
void BuildList(TFileTransferList& List, const QList<QPair<QString, QStringList>>& Folders)
{
    // Builds the order a listing has: the root, the archive, then each folder entry followed
    // directly by its files. For {"", {"r1"}}, {"A", {"a1", "a2"}} that is arch.zip, "./", "./",
    // r1, "./A", a1, a2. The tree is built from this sequence.
    List.Clear();
    List.AddItem(QStringLiteral("arch.zip"), ftRoot, QStringLiteral("/backup"), QString(), 0, 0);
    List.AddItem(QStringLiteral("./"), ftZipName, QStringLiteral("/backup/arch.zip"), QString(), 0,
        0, 0, 0, 0, false, false, false, false);
    // Runs on across folders, so that each file gets its own time and size. The third file added
    // has index 2, time 45002 and the value 12; sorting by either column therefore gives the order
    // in which the files were added, which sortAndRows relies on.
    int index = 0;
    for (const auto& folder : Folders) {
        // A folder without files is entered as ftEmpty, as the listing itself does for folders
        // that hold nothing.
        List.AddAndSelectItem(QStringLiteral("./") + folder.first,
            folder.second.isEmpty() ? ftEmpty : ftDir, folder.first, folder.first, 0, 0);
        for (const QString& file : folder.second) {
            const QString path =
                folder.first.isEmpty() ? file : folder.first + QLatin1Char('/') + file;
            List.AddItem(file, ftZipFile, path, path, 45000.0 + index, 0, index, 10 + index, 5,
                true, false, false, true);
            ++index;
        }
    }
}

// The empty path means the root node. For other paths the result can be negative when there is no
// such node, which treeCaptions checks before it uses the number.
int NodeOf(const TZipTree& Tree, const QString& Path)
{
    return Path.isEmpty() ? Tree.RootNode() : Tree.NodeOfPath(Path);
}

// Finds a file by its full path in the archive, not by its shown name, since files of one name may
// lie in several folders. The result is an index into the list, or -1 when no file entry has that
// path.
int FileEntry(const TFileTransferList& List, const QString& Path)
{
    for (int i = 0; i < List.Count(); ++i)
        if (IsFileEntry(List.GetFileType(i)) && List.GetFileTransferInfo(i).FSource == Path)
            return i;
    return -1;
}

// What one Restore call left behind. Prompts holds one text per password question, a cancelled one
// included, so its size tells how often the user would have been asked.
struct TRun {
    TZipRestoreResult Result;
    QStringList Log;
    QStringList Errors;
    QStringList Prompts;
};

// The restore of List under Target without a window; Passwords answer the dialogs in turn.
TRun Restore(const TFileTransferList& List, const QString& Target, QStringList Passwords = {})
{
    TRun run;
    // RestoreZipEntries opens the reader into this pointer and is expected to have emptied it
    // again when it returns, even when the run ends early. The check after the call depends on
    // that.
    std::unique_ptr<TZipRead> zip;
    std::unique_ptr<TPasswordCandidates> password;
    TZipRestoreHooks hooks;
    // Answers 0 for each existing file, with which the file is replaced; the last run of
    // killedZipRestoresLeaveNoTrace needs this to put the new versions over whatever is in the
    // target.
    hooks.CheckOverwrite = [](const QString&, qint64) { return 0; };
    // Captures run and Passwords by reference, which holds because the hooks are used during the
    // call below and not after it. The prompt is noted before the answer is chosen; with no
    // password left the answer is Cancel, so an unexpected further question ends the run instead
    // of looping.
    hooks.AskPassword = [&](const QString& Prompt, QString& Typed) {
        run.Prompts.append(Prompt);
        if (Passwords.isEmpty())
            return int(mrCancel);
        Typed = Passwords.takeFirst();
        return int(mrOk);
    };
    run.Result = RestoreZipEntries(List, Target, zip, password, 0, hooks, run.Log, run.Errors);
    // The note goes in as the last line, so a reader left open fails the tests that look for this
    // text and also those that compare Log.last() with the count.
    if (zip)
        run.Log.append(QStringLiteral("archive left open"));
    return run;
}

// Lists Archive as one archive (or per directory with its name as pattern).
void List(TFileTransferList& List, const QString& Archive, bool DirMode, QStringList Passwords = {},
    QStringList* Errors = nullptr)
{
    std::unique_ptr<TPasswordCandidates> password;
    TZipListHooks hooks;
    // With no passwords given, a question during the listing counts as cancelled. Archives that
    // encrypt the data but not the names are listed this way without any answer, and their
    // password is asked for by the restore.
    hooks.AskPassword = [&](const QString&, QString& Typed) {
        if (Passwords.isEmpty())
            return false;
        Typed = Passwords.takeFirst();
        return true;
    };
    TZipListing listing(List, password, 0, hooks);
    const QFileInfo info(Archive);
    if (DirMode) {
        listing.ListZipArchives(info.absolutePath(), info.fileName());
        MarkLatestVersions(List);
    } else {
        listing.ReadZipArchive(info.absolutePath(), info.fileName());
    }
    if (Errors)
        *Errors = listing.Errors;
}

// An empty string means success; otherwise the text describes the failed run. Callers check
// isEmpty() and print the text.
QString Python(const QString& Script, const QStringList& Args)
{
    const ToolResult r = runPython(Script, Args);
    return r.ok() ? QString() : r.describe();
}

// MakeTree in Base/src as Base/b.zip, made by "zip -r" or, with a Password, by 7z with
// AES-256; empty when it could not be made.
QString ZippedTree(const QString& Base, const QString& Password = {})
{
    const QString src = Base + QStringLiteral("/src");
    MakeTree(src);
    if (QTest::currentTestFailed())
        return {};
    const QString archive = Base + QStringLiteral("/b.zip");
    // Both tools run inside src and pack ".", so entry names are relative to the tree. The archive
    // lies beside src and not in it, or it could be packed into itself.
    const ToolResult r = Password.isEmpty()
        ? runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {}, src)
        : runTool(QStringLiteral("7z"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                QStringLiteral("-p") + Password, archive, QStringLiteral(".")},
            {}, src);
    // The tool's output goes to the test log here, because the caller sees no more than an empty
    // path and fails on that.
    if (!r.ok())
        qWarning("%s", qPrintable(r.describe()));
    return r.ok() ? archive : QString();
}

}  // namespace

// The slots share nothing but the temporary directory. Each works in a subfolder named after
// itself or its data row, so they can be run singly and in any order.
class TestRestoreZip : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& Name) const { return m_dir.filePath(Name); }

private Q_SLOTS:
    // Runs before the other tests, and a failure here keeps them from running, so a missing tool
    // is named once and not in the form of many failed archives. The time zone is set in the
    // environment, which the tools started later inherit.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // DOS times are local: one zone without summer time for the writers and us.
        qputenv("TZ", "UTC");
        for (const char* tool : {"zip", "unzip", "7z", "python3", "diff"})
            QVERIFY2(hasTool(QString::fromLatin1(tool)), tool);
    }

    void listingLayout_data();
    void listingLayout();
    void markLatestVersions_data();
    void markLatestVersions();
    void treeCaptions();
    void marks_data();
    void marks();
    void manyFolders();
    void sortAndRows();
    void roundTrip_data();
    void roundTrip();
    void hostileEntries();
    void folderMatchIsExact();
    void damagedArchiveEndsRun();
    void wrongPasswordAskedAgain();
    void windowListsAndRestores();
    void windowIgnoresReloadDuringRun();
    void halfReadArchiveAddsNothing_data();
    void halfReadArchiveAddsNothing();
    void refusedArchiveSaysWhy_data();
    void refusedArchiveSaysWhy();
    void encryptedNamesAskedAgain_data();
    void encryptedNamesAskedAgain();
    void openEntry();
    void openEncryptedEntry();

    void zipLogSaysWhy_data();
    void zipLogSaysWhy();
    void zipLogPermissionDenied();
    void zipLogPermissionDeniedUnprivileged();
    void zipBombRefusedWhole();
    void killedZipRestoresLeaveNoTrace();
    // A slot and not a helper, because killedZipRestoresLeaveNoTrace starts this same program with
    // the slot's name as argument and Qt Test then runs just this function. In a normal run it
    // skips itself.
    void zipRestoreChild();
    void zipPageShowsWholeRootAndFreshCount();
    void stopNamesWhatIsLeft();
};

// ---- Listing ----

void TestRestoreZip::listingLayout_data()
{
    QTest::addColumn<QString>("script");  // python writing sys.argv[1]
    QTest::addColumn<bool>("dirMode");
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<int>("files");

    // A row's script is this code, a "#" and the entry names parted by commas. listingLayout
    // splits it at "#" and hands the names over as the second argument, so the code must not
    // contain a "#" and the names neither "#" nor a comma.
    const QString write = QStringLiteral(
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "for n in sys.argv[2].split(','):\n"
        "  z.writestr(n, b'' if n.startswith('e') or n.endswith('/') else b'data')\n");
    QTest::newRow("folders in directory order")
        << write + QStringLiteral("#a.txt,d/b.txt,d/c.txt,d/e/f.txt") << false
        << QStringList {"root:a.zip", "zip:./", "dir:./", "file:a.txt>a.txt", "dir:./d",
               "file:b.txt>d/b.txt", "file:c.txt>d/c.txt", "dir:./d/e", "file:f.txt>d/e/f.txt"}
        << 4;
    // The folder entry comes where the folder is first met: x/1 opens ./x, and x/3 joins it
    // although y/2 stands between them in the archive.
    QTest::newRow("a folder's files apart in the directory stay under one folder")
        << write + QStringLiteral("#x/1,y/2,x/3") << false
        << QStringList {"root:a.zip", "zip:./", "dir:./x", "file:1>x/1", "file:3>x/3", "dir:./y",
               "file:2>y/2"}
        << 3;
    // Folder t holds no file itself but t/u does, so t gets no entry of its own; t/u implies it.
    // Neither only nor only/inner has a file anywhere below, and they follow after the folders
    // with files, marked empty.
    QTest::newRow("empty files are files, folders without files empty")
        << write + QStringLiteral("#d/,d/e0,only/,only/inner/,t/,t/u/,t/u/f") << false
        << QStringList {"root:a.zip", "zip:./", "dir:./d", "file:e0>d/e0", "dir:./t/u",
               "file:f>t/u/f", "empty:./only", "empty:./only/inner"}
        << 2;
    QTest::newRow("names beyond latin-1")
        << write + QString::fromUtf8("#ü/ß.txt,日本/名前.txt,ü/é日.txt") << false
        << QStringList {"root:a.zip", "zip:./", QString::fromUtf8("dir:./ü"),
               QString::fromUtf8("file:ß.txt>ü/ß.txt"), QString::fromUtf8("file:é日.txt>ü/é日.txt"),
               QString::fromUtf8("dir:./日本"), QString::fromUtf8("file:名前.txt>日本/名前.txt")}
        << 3;
    // Thousands of files of three folders taking turns in the directory.
    QStringList names;
    // Entry i lies in folder f(i % 3), so the archive goes f0/0, f1/1, f2/2, f0/3 and so on. The
    // listing has to gather 3000 files under each folder in rising order: f1 holds 1, 4, 7 up to
    // 8998, and entry 4 prints as "file:4>f1/4".
    QStringList layout {"root:a.zip", "zip:./"};
    for (int f = 0; f < 3; ++f) {
        layout << QStringLiteral("dir:./f%1").arg(f);
        for (int i = f; i < 9000; i += 3)
            layout << QStringLiteral("file:%1>f%2/%1").arg(i).arg(f);
    }
    for (int i = 0; i < 9000; ++i)
        names << QStringLiteral("f%1/%2").arg(i % 3).arg(i);
    QTest::newRow("folders taking turns over thousands of entries")
        << write + QLatin1Char('#') + names.join(QLatin1Char(',')) << false << layout << 9000;
}

void TestRestoreZip::listingLayout()
{
    QFETCH(QString, script);
    QFETCH(bool, dirMode);
    QFETCH(QStringList, layout);
    QFETCH(int, files);
    // The row's tag names the folder, so each row has its own while the archive is called a.zip in
    // all of them. That is why the expected layouts begin with "root:a.zip".
    const QString folder = path(QStringLiteral("layout/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString archive = folder + QStringLiteral("/a.zip");
    const QStringList parts = script.split(QLatin1Char('#'));
    const QString error = Python(parts[0], {archive, parts[1]});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    TFileTransferList list;
    List(list, archive, dirMode);
    QCOMPARE(Layout(list), layout);
    int count = 0;
    for (int i = 0; i < list.Count(); ++i)
        count += IsFileEntry(list.GetFileType(i));
    QCOMPARE(count, files);
}

void TestRestoreZip::markLatestVersions_data()
{
    QTest::addColumn<QStringList>("entries");  // "dir" or "name@time"
    QTest::addColumn<QString>("selected");  // the selected files' times in list order

    // Of a@1, a@3 and a@2 the one with time 3 stays selected, and b has no rival. The result is in
    // list order, and b stands before a@3, hence "5 3".
    QTest::newRow("newest of each name")
        << QStringList {"dir", "a@1", "b@5", "a@3", "a@2"} << "5 3";
    // One "4" and not two: a tie must not leave both versions selected, or the file would be
    // restored twice.
    QTest::newRow("equal times: the first") << QStringList {"dir", "a@4", "a@4"} << "4";
    // The name a is judged anew after the second folder entry, so a@2 wins in the first folder and
    // a@1 in the second.
    QTest::newRow("per folder") << QStringList {"dir", "a@1", "a@2", "dir", "a@1"} << "2 1";
    QTest::newRow("names compare exactly") << QStringList {"dir", "A@1", "a@2"} << "1 2";
}

void TestRestoreZip::markLatestVersions()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, selected);
    TFileTransferList list;
    for (const QString& e : entries) {
        if (e == QLatin1String("dir")) {
            // Both folder entries of a row carry the same name and path. The files are thus parted
            // by the position of the folder entry in the list, not by its text.
            list.AddAndSelectItem(QStringLiteral("./"), ftDir, QString(), QString(), 0, 0);
            continue;
        }
        const QStringList p = e.split(QLatin1Char('@'));
        list.AddItem(
            p[0], ftZipFile, p[0], p[0], p[1].toDouble(), 0, 0, 0, 0, false, false, false, false);
    }
    MarkLatestVersions(list);
    QStringList times;
    // Reads the selection back through the time stamps. They are whole numbers and print without a
    // fraction, so 5.0 becomes "5" as the rows expect.
    for (int i = 0; i < list.Count(); ++i)
        if (IsFileEntry(list.GetFileType(i)) && list.GetSelected(i))
            times.append(QString::number(list.GetFileTransferInfo(i).FTimeStamp));
    QCOMPARE(times.join(QLatin1Char(' ')), selected);
}

// ---- The tree ----

void TestRestoreZip::treeCaptions()
{
    TFileTransferList list;
    // Five folders with the root, one of them without files. Two names end in a number in
    // parentheses, the form in which a caption shows its counts, so a name mistaken for a caption
    // would show.
    BuildList(list,
        {{"", {"r1"}}, {"A", {"a1", "a2"}}, {"A/B", {"b1", "b2", "b3"}}, {"Photos (2019)", {"p"}},
            {"Photos (2019)/x (1)", {}}});
    TZipTree tree;
    tree.Build(list, true);
    QVERIFY(tree.ShowCounts());
    // A caption gives the folder's own files, then those in all folders below: the root has r1
    // itself and 2 + 3 + 1 = 6 below. A folder without subfolders shows a single number, as B (3),
    // while one with subfolders keeps the plus even when nothing lies below, as Photos (2019)
    // (1+0).
    QCOMPARE(tree.Caption(tree.RootNode()), QStringLiteral("arch.zip (1+6)"));
    QCOMPARE(tree.Caption(NodeOf(tree, "A")), QStringLiteral("A (2+3)"));
    QCOMPARE(tree.Caption(NodeOf(tree, "A/B")), QStringLiteral("B (3)"));
    // A name with parentheses is kept as it is, and its empty subfolder has its own node.
    const int photos = NodeOf(tree, "Photos (2019)");
    QVERIFY(photos >= 0);
    QCOMPARE(tree.Node(photos).Name, QStringLiteral("Photos (2019)"));
    QCOMPARE(tree.Caption(photos), QStringLiteral("Photos (2019) (1+0)"));
    QCOMPARE(tree.Caption(NodeOf(tree, "Photos (2019)/x (1)")), QStringLiteral("x (1) (0)"));
    QCOMPARE(tree.NodeCount(), 5);

    TZipTreeModel model(tree);
    model.Reset();
    // The model has one top row, the archive's root, and the folders hang below it. Its children
    // are A and "Photos (2019)", so the index in row 1 is the latter; A/B is found under A and not
    // here.
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    QCOMPARE(model.rowCount(root), 2);
    const QModelIndex p = model.index(1, 0, root);
    QCOMPARE(p.data(TZipTreeModel::NameRole).toString(), QStringLiteral("Photos (2019)"));
    QCOMPARE(p.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.parent(p), root);
}

void TestRestoreZip::marks_data()
{
    QTest::addColumn<bool>("emptyDirs");
    QTest::addColumn<QStringList>("steps");  // "file PATH", "folder PATH", "all 0|1"
    // A mark is written as its number: 1 when all below is selected, 2 when a part is, 0 when
    // nothing is. The folders hold 1, 2, 3 and 2 files, eight altogether.
    QTest::addColumn<QString>("marks");  // root A A/B C after the steps
    QTest::addColumn<int>("selected");  // selected files afterwards

    QTest::newRow("one of three files") << true << QStringList {"file A/B/b1"} << "2 2 2 1" << 7;
    // With empty folders on, A/B can still be restored as a folder although its three files are
    // off, so it counts as partly selected. With them off, as in the next row, nothing of it would
    // be made and the mark falls to none.
    QTest::newRow("all three, empty folders on")
        << true << QStringList {"file A/B/b1", "file A/B/b2", "file A/B/b3"} << "2 2 2 1" << 5;
    QTest::newRow("all three, empty folders off")
        << false << QStringList {"file A/B/b1", "file A/B/b2", "file A/B/b3"} << "2 2 0 1" << 5;
    QTest::newRow("deselected again")
        << true << QStringList {"file A/B/b1", "file A/B/b1"} << "1 1 1 1" << 8;
    // Clearing A takes its own two files and the three of A/B: 8 - 5 = 3 remain, r1 and the two of
    // C. The root therefore becomes partly selected and C stays as it was.
    QTest::newRow("folder with subfolders clears all below")
        << true << QStringList {"folder A"} << "2 0 0 1" << 3;
    QTest::newRow("folder twice") << true << QStringList {"folder A", "folder A"} << "1 1 1 1" << 8;
    // Toggling a partly selected folder selects everything below it and does not clear it, so a
    // second toggle is needed to empty it.
    QTest::newRow("partly marked folder selects all")
        << true << QStringList {"file A/B/b1", "folder A"} << "1 1 1 1" << 8;
    // Selecting a folder out of nothing marks the folders above it as partly selected, since A/B
    // alone brings its three files while A's own stay off.
    QTest::newRow("none, then one leaf")
        << true << QStringList {"all 0", "folder A/B"} << "2 2 1 0" << 3;
    QTest::newRow("all again") << true << QStringList {"all 0", "all 1"} << "1 1 1 1" << 8;
    QTest::newRow("every folder off, empty folders off")
        << false << QStringList {"folder A", "folder C", "file r1"} << "0 0 0 0" << 0;
}

void TestRestoreZip::marks()
{
    QFETCH(bool, emptyDirs);
    QFETCH(QStringList, steps);
    QFETCH(QString, marks);
    QFETCH(int, selected);
    TFileTransferList list;
    BuildList(list,
        {{"", {"r1"}}, {"A", {"a1", "a2"}}, {"A/B", {"b1", "b2", "b3"}}, {"C", {"c1", "c2"}}});
    TZipTree tree;
    tree.Build(list, emptyDirs);
    for (const QString& step : steps) {
        // The first word names the action and all after the first space is its argument, so paths
        // may contain spaces.
        const QString what = step.section(QLatin1Char(' '), 0, 0);
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (what == QLatin1String("file")) {
            const int entry = FileEntry(list, arg);
            QVERIFY(entry >= 0);
            // The tree needs the folder's node along with the file's list entry. Dropping the last
            // part of "A/B/b1" gives "A/B"; for "r1" nothing is left, which NodeOf turns into the
            // root.
            tree.ToggleFileSelection(NodeOf(tree, arg.section(QLatin1Char('/'), 0, -2)), entry);
        } else if (what == QLatin1String("folder")) {
            QVERIFY(tree.ToggleFolderSelection(NodeOf(tree, arg)));
        } else {
            tree.SelectAll(arg == QLatin1String("1"));
        }
    }
    QStringList got;
    for (const char* p : {"", "A", "A/B", "C"})
        got.append(QString::number(tree.Node(NodeOf(tree, QString::fromLatin1(p))).Mark));
    QCOMPARE(got.join(QLatin1Char(' ')), marks);
    int count = 0;
    // Counts the selection in the list and not in the tree, because the restore reads the list.
    // Marks and list have to agree after each sequence of steps.
    for (int i = 0; i < list.Count(); ++i)
        count += IsFileEntry(list.GetFileType(i)) && list.GetSelected(i);
    QCOMPARE(count, selected);
    // A folder's own flag follows its mark: a folder marked "none" is not made.
    for (const char* p : {"A", "A/B", "C"}) {
        // Data is one more than the folder's index in the list, hence the subtraction. The root is
        // left out of this loop.
        const TZipNode& node = tree.Node(NodeOf(tree, QString::fromLatin1(p)));
        QCOMPARE(list.GetSelected(node.Data - 1), node.Mark != zmNone);
    }
}

void TestRestoreZip::manyFolders()
{
    // Above the limit the captions go without counts and only leaf folders toggle; names
    // with parentheses still make one node each.
    QList<QPair<QString, QStringList>> folders;
    // One parent, ZipCountsMaxFolders folders in it and one more inside "d (7)", which puts the
    // list just above the limit and gives both a folder with children and a leaf to toggle.
    folders.append({QStringLiteral("P (1)"), {QStringLiteral("f")}});
    for (int i = 0; i < ZipCountsMaxFolders; ++i)
        folders.append({QStringLiteral("P (1)/d (%1)").arg(i), {QStringLiteral("f")}});
    folders.append({QStringLiteral("P (1)/d (7)/x"), {QStringLiteral("g")}});
    TFileTransferList list;
    BuildList(list, folders);
    TZipTree tree;
    tree.Build(list, true);
    QVERIFY(!tree.ShowCounts());
    // The three beyond the limit are the root, "P (1)" and the x inside "d (7)". The root has a
    // node although no folder entry for it was put in the list.
    QCOMPARE(tree.NodeCount(), ZipCountsMaxFolders + 3);
    const int parent = NodeOf(tree, "P (1)");
    QCOMPARE(tree.Caption(parent), QStringLiteral("P (1)"));
    QCOMPARE(tree.Node(parent).Children.size(), size_t(ZipCountsMaxFolders));
    // A refused toggle returns false and changes nothing, neither the mark nor the selection in
    // the list. Both are checked, since a half-applied toggle would leave the tree and the list
    // apart.
    QVERIFY(!tree.ToggleFolderSelection(parent));
    QCOMPARE(tree.Node(parent).Mark, int(zmAll));
    QVERIFY(list.GetSelected(tree.Node(parent).Data - 1));
    QVERIFY(!tree.ToggleFolderSelection(NodeOf(tree, "P (1)/d (7)")));
    // A leaf can still be toggled, and its change goes up through all levels: x is off while the
    // file in "d (7)" is on, so "d (7)" and its parent both become partly selected.
    QVERIFY(tree.ToggleFolderSelection(NodeOf(tree, "P (1)/d (7)/x")));
    QCOMPARE(tree.Node(NodeOf(tree, "P (1)/d (7)")).Mark, int(zmSome));
    QCOMPARE(tree.Node(parent).Mark, int(zmSome));

    // The model refuses it the same way and says so.
    TZipTreeModel model(tree);
    model.Reset();
    int refused = -1;
    // The callback receives the node that was refused. It is set before setData, which calls it on
    // the way to returning false.
    model.OnRefused = [&](int N) { refused = N; };
    QVERIFY(!model.setData(model.IndexOfNode(parent), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(refused, parent);
}

void TestRestoreZip::sortAndRows()
{
    TFileTransferList list;
    // The files get times 45000, 45001 and 45002 in this order. The capital C tells apart an order
    // that ignores case from one by character code.
    BuildList(list, {{"A", {"b", "C", "a"}}});
    // Times: b oldest, a newest; sizes grow in the same order.
    TZipTree tree;
    tree.Build(list, true);
    TZipRows rows;
    TZipFileModel model(tree, rows);
    model.TargetText = [] { return QStringLiteral("/restore"); };
    model.ShowFolder(NodeOf(tree, "A"));
    // Reads the names through the model, row by row, so each check sees the order a view would
    // show. The model works on the same rows object that ColumnClick changes.
    const auto names = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.append(model.index(r, 0).data().toString());
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(names(), QStringLiteral("b C a"));
    // Names sort without regard to case: rising is a b C, falling C b a. By character code the
    // capital would come before both small letters.
    rows.ColumnClick(list, 0);  // the column shown sorted already: reversed
    QCOMPARE(names(), QStringLiteral("C b a"));
    rows.ColumnClick(list, 1);  // "Date": oldest first
    QCOMPARE(names(), QStringLiteral("b C a"));
    rows.ColumnClick(list, 1);  // again: newest first
    QCOMPARE(names(), QStringLiteral("a C b"));
    // Clicking another column starts again in rising order, whatever the direction of the one
    // before. The same holds for going back to the names below.
    rows.ColumnClick(list, 2);
    QCOMPARE(names(), QStringLiteral("b C a"));
    rows.ColumnClick(list, 0);
    QCOMPARE(names(), QStringLiteral("a b C"));

    const QModelIndex first = model.index(0, 0);
    // The tooltip joins the text from TargetText with the file's path in the archive, here
    // "/restore" and "A/a".
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), QStringLiteral("Restore to: /restore/A/a"));
    QCOMPARE(first.data(TZipFileModel::StateImageRole).toInt(), 5);  // compressed, selected
    // Unchecking a row goes through the model to the tree: one of A's three files is now off, so
    // the folder's mark turns to partly selected without a separate call.
    QVERIFY(model.setData(first, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(tree.Node(NodeOf(tree, "A")).Mark, int(zmSome));
    QCOMPARE(ZipSelectionText(0, 0), QStringLiteral("No files selected!"));
    // One file has its own singular wording and none has a text without a size. Just the start is
    // compared, since the rest depends on how sizes are formatted.
    QVERIFY(ZipSelectionText(1, 10).startsWith(QStringLiteral("1 file selected (")));
    QVERIFY(ZipSelectionText(3, 10).startsWith(QStringLiteral("3 files selected (")));
}

// ---- Restore ----

void TestRestoreZip::roundTrip_data()
{
    // The name picks the branch of roundTrip that builds the archive. A name without a branch of
    // its own falls through to the last one, the suite's writer.
    QTest::addColumn<QString>("writer");
    QTest::newRow("zip -r") << "zip";
    // Written to a pipe: every entry's sizes and CRC follow its data.
    QTest::newRow("zip -r to a pipe") << "pipe";
    QTest::newRow("zip -s 1m") << "split";
    QTest::newRow("python zip64") << "python";
    QTest::newRow("7z AES-256") << "7z";
    QTest::newRow("suite writer, per directory") << "suite";
}

void TestRestoreZip::roundTrip()
{
    QFETCH(QString, writer);
    const QString base = path(QStringLiteral("round/") + writer);
    const QString src = base + QStringLiteral("/src");
    const QString out = base + QStringLiteral("/out");
    const QString dst = base + QStringLiteral("/dst");
    // The big file is made for the split archive alone; without it the whole tree would fit into
    // one segment.
    MakeTree(src, writer == QLatin1String("split"));
    QVERIFY(QDir().mkpath(out));
    QString archive = out + QStringLiteral("/backup.zip");
    bool dirMode = false;
    QStringList passwords;
    ToolResult r;
    if (writer == QLatin1String("zip")) {
        r = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), archive, QStringLiteral(".")}, {}, src);
    } else if (writer == QLatin1String("pipe")) {
        // With "-" as archive name zip writes to standard output, where it cannot go back to fill
        // in sizes. The captured bytes are then stored as the archive.
        r = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-"), QStringLiteral(".")},
            {}, src);
        QFile piped(archive);
        QVERIFY(piped.open(QIODevice::WriteOnly));
        QCOMPARE(piped.write(r.out), r.out.size());
        piped.close();
        // Makes sure that the archive really has its sizes and CRC behind the data. If zip had
        // written them in front, the row would pass without testing that form.
        const ToolResult info = runTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), archive});
        QVERIFY2(QString::fromLatin1(info.out).contains(
                     QRegularExpression(QStringLiteral("extended local header: +yes"))),
            qPrintable(info.describe()));
    } else if (writer == QLatin1String("split")) {
        r = runTool(QStringLiteral("zip"),
            {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("1m"),
                archive, QStringLiteral(".")},
            {}, src);
        // The first segment must exist, or the archive was not split at all. The listing is given
        // backup.zip, the last segment, and has to find the others from there.
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/backup.z01")));
    } else if (writer == QLatin1String("python")) {
        r = zipTreeWithPython(src, archive);
    } else if (writer == QLatin1String("7z")) {
        r = runTool(QStringLiteral("7z"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                QStringLiteral("-pS3cret pass"), archive, QStringLiteral(".")},
            {}, src);
        // Handed to the restore but not to the listing: the names in this archive are readable,
        // only the contents are encrypted.
        passwords = {QStringLiteral("S3cret pass")};
    } else {
        // One suite single-entry archive per file, in a folder tree like the source.
        dirMode = true;
        archive = out + QStringLiteral("/*.zip");
        QDirIterator it(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString rel = QDir(src).relativeFilePath(file);
            // The folder path is kept and .zip is added to the full name, so docs/report.doc
            // becomes docs/report.doc.zip. The listing per directory rebuilds the tree from these
            // folders.
            const QString zip = out + QLatin1Char('/') + rel + QStringLiteral(".zip");
            QVERIFY(QDir().mkpath(QFileInfo(zip).absolutePath()));
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile dest(zip);
            QVERIFY(dest.open(QIODevice::ReadWrite | QIODevice::Truncate));
            const TSourceInfo info {QFileInfo(file).fileName(), in.size(),
                QFileInfo(file).lastModified().toSecsSinceEpoch(), 0x20};
            // 0 is success. The entry carries the file's last name alone; its folder comes from
            // where the archive lies, and the time from the source, so that the comparison of
            // times below can hold.
            QCOMPARE(WriteSingleEntryZipFile(in, dest, info, nullptr), 0);
        }
        // No file leads the loop to this folder, so it has to be made by hand for the restored
        // tree to contain it.
        QVERIFY(QDir().mkpath(out + QStringLiteral("/empty/inner")));
        // No tool was started in this branch. The result is filled in as a success so that the
        // common check below lets it pass.
        r.started = true;
        r.exitCode = 0;
    }
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    TFileTransferList list;
    QStringList errors;
    List(list, archive, dirMode, {}, &errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    TRun run = Restore(list, dst, passwords);
    QVERIFY2(run.Errors.isEmpty(), qPrintable(run.Errors.join('\n') + run.Log.join('\n')));
    QVERIFY(!run.Result.Ended);
    QVERIFY(!run.Log.contains(QStringLiteral("archive left open")));
    // "diff -r" compares contents and names in both directions but not times, which
    // TimeDifferences adds.
    const ToolResult diff = runTool(QStringLiteral("diff"), {QStringLiteral("-r"), src, dst});
    QVERIFY2(diff.ok(), qPrintable(diff.describe()));
    const QStringList times = TimeDifferences(src, dst);
    QVERIFY2(times.isEmpty(), qPrintable(times.join('\n')));
    // Files alone are counted, not the folders restored with them: eight, and the big one on top
    // for the split archive.
    QCOMPARE(run.Result.Restored, writer == QLatin1String("split") ? 9 : 8);
    // One question serves all eight encrypted entries, and archives without a password must not
    // ask at all.
    QCOMPARE(run.Prompts.size(), passwords.size());
}

void TestRestoreZip::hostileEntries()
{
    // Names that would leave the target are cleaned or refused by the reader's rules; a
    // refused one is logged and counted, the others are restored, nothing lands outside.
    const QString base = path(QStringLiteral("hostile"));
    // The target lies two levels below the test's folder, so "../../escaped.txt" taken literally
    // would land in base, still inside the temporary directory, where the checks below can look
    // for it.
    const QString dst = base + QStringLiteral("/target/in");
    const QString outside = base + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(dst));
    QVERIFY(QDir().mkpath(outside));
    // The target already holds a link that leads out. An entry named link/through.txt has a
    // harmless name but would be written into the outside folder if the link were followed.
    QVERIFY(QFile::link(outside, dst + QStringLiteral("/link")));
    const QString archive = base + QStringLiteral("/evil.zip");
    const QString error = Python(
        QStringLiteral(
            "import zipfile,sys\n"
            "z=zipfile.ZipFile(sys.argv[1],'w')\n"
            "for n in ['good.txt','../../escaped.txt','/abs/rooted.txt','../..','link/through.txt',"
            "'d/../../up.txt','ok/fine.txt']:\n"
            "  i=zipfile.ZipInfo(n); z.writestr(i,b'data of '+n.encode())\n"),
        {archive});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    TFileTransferList list;
    List(list, archive, false);
    TRun run = Restore(list, dst);
    // "../.." leaves no name; the folder "link" and the file through it are refused.
    QCOMPARE(run.Result.Errors, 3);
    QVERIFY(!run.Result.Ended);
    // Of seven entries five are restored: good.txt, escaped.txt, abs/rooted.txt, d/up.txt and
    // ok/fine.txt. The ones cleaned lose their leading slash or their ".." parts.
    QCOMPARE(run.Result.Restored, 5);
    QCOMPARE(ReadAll(dst + QStringLiteral("/good.txt")), QByteArray("data of good.txt"));
    QCOMPARE(ReadAll(dst + QStringLiteral("/ok/fine.txt")), QByteArray("data of ok/fine.txt"));
    QCOMPARE(
        ReadAll(dst + QStringLiteral("/escaped.txt")), QByteArray("data of ../../escaped.txt"));
    QVERIFY(QFileInfo::exists(dst + QStringLiteral("/abs/rooted.txt")));
    // The ".." parts are dropped and not resolved: d/../../up.txt keeps its d and becomes
    // d/up.txt.
    QVERIFY(QFileInfo::exists(dst + QStringLiteral("/d/up.txt")));
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/escaped.txt")));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/target/escaped.txt")));
    // Each of the three failures adds two lines to the details, the entry concerned and its cause.
    QCOMPARE(run.Errors.size(), 6);
    QVERIFY(run.Log.join('\n').contains(QStringLiteral("symbolic link")));
    QVERIFY(run.Log.join('\n').contains(QStringLiteral("No name is left")));
}

void TestRestoreZip::folderMatchIsExact()
{
    // Clearing folder "sub" leaves "subway" alone, in the marks and in what is restored.
    const QString base = path(QStringLiteral("subway"));
    const QString archive = ZippedTree(base);
    QVERIFY(!archive.isEmpty());
    TFileTransferList list;
    List(list, archive, false);
    TZipTree tree;
    tree.Build(list, true);
    // The toggle also clears the selection in the list the tree was built on. Restore is given
    // that list and knows nothing of the tree, so a prefix match in either place would show.
    QVERIFY(tree.ToggleFolderSelection(tree.NodeOfPath(QStringLiteral("sub"))));
    QCOMPARE(tree.Node(tree.NodeOfPath(QStringLiteral("sub"))).Mark, int(zmNone));
    QCOMPARE(tree.Node(tree.NodeOfPath(QStringLiteral("subway"))).Mark, int(zmAll));
    const QString dst = base + QStringLiteral("/dst");
    TRun run = Restore(list, dst);
    QVERIFY(run.Errors.isEmpty());
    // Not even an empty folder may appear, as the folder's own entry was cleared together with its
    // file.
    QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/sub")));
    QCOMPARE(ReadAll(dst + QStringLiteral("/subway/w.txt")), QByteArray("in subway"));
}

void TestRestoreZip::damagedArchiveEndsRun()
{
    // An archive that cannot be read any more when the restore opens it ends the run: logged,
    // counted, listed, and the archive closed.
    const QString base = path(QStringLiteral("damaged"));
    const QString archive = ZippedTree(base);
    QVERIFY(!archive.isEmpty());
    TFileTransferList list;
    List(list, archive, false);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The end record of a zip without a comment is 22 bytes long, so cutting 30 removes it and the
    // tail of the central directory. The list was read before and still names all eight files.
    QVERIFY(file.resize(file.size() - 30));
    file.close();
    TRun run = Restore(list, base + QStringLiteral("/dst"));
    QVERIFY(run.Result.Ended);
    QCOMPARE(run.Result.Errors, 1);
    QCOMPARE(run.Result.Restored, 0);
    QVERIFY(!run.Log.contains(QStringLiteral("archive left open")));
    // The failure is the last line but one, because the count closes the log even when the run
    // ended early. The count speaks of the eight files selected, not of those tried.
    QVERIFY(run.Log.at(run.Log.size() - 2).startsWith(QStringLiteral("  *** ")));
    QCOMPARE(run.Log.last(), QStringLiteral("0 of 8 files restored (1 error)"));
    QVERIFY(run.Errors.first().contains(archive));
    // The same archive in a listing contributes nothing and says why.
    TFileTransferList again;
    QStringList errors;
    List(again, archive, false, {}, &errors);
    QCOMPARE(errors.size(), 1);
    // Just the root and the archive entry remain: these are put in before the directory is read,
    // and no file or folder follows them.
    QCOMPARE(Layout(again), (QStringList {"root:b.zip", "zip:./"}));
}

void TestRestoreZip::wrongPasswordAskedAgain()
{
    const QString base = path(QStringLiteral("password"));
    const QString archive = ZippedTree(base, QStringLiteral("right"));
    QVERIFY(!archive.isEmpty());
    TFileTransferList list;
    List(list, archive, false);
    // The first password is refused and the second accepted within one run. The two prompts
    // differ, so the user can tell a first question from a repeated one.
    TRun run = Restore(
        list, base + QStringLiteral("/dst"), {QStringLiteral("wrong"), QStringLiteral("right")});
    QVERIFY2(run.Errors.isEmpty(), qPrintable(run.Errors.join('\n')));
    QCOMPARE(run.Prompts.size(), 2);
    QVERIFY(run.Prompts[0].contains(QStringLiteral("requires a password")));
    QVERIFY(run.Prompts[1].contains(QStringLiteral("is invalid")));
    // Cancel ends the run: nothing more is asked or restored.
    TRun cancelled = Restore(list, base + QStringLiteral("/dst2"));
    QVERIFY(cancelled.Result.Ended);
    QCOMPARE(cancelled.Prompts.size(), 1);
    QVERIFY(!cancelled.Log.contains(QStringLiteral("archive left open")));
}

// ---- The window ----

namespace {

// The window on Archive, restoring to Target. What it opens for viewing goes to no desktop
// program; it is listed in Opened when that is given.
std::unique_ptr<TMainForm> MakeZipForm(
    const QString& Archive, const QString& Target, QStringList* Opened = nullptr)
{
    // The archive is given as a program argument and is listed by the time this function returns.
    // Questions for a password or for another archive may come up in here, so their answers have
    // to be registered before the call.
    auto form = std::make_unique<TMainForm>(QStringList {Archive});
    // The pointer is captured as it is, so the list behind it has to outlive the window. Callers
    // declare it before the form, which is then destroyed first.
    form->OpenDocument = [Opened](const QString& Path) {
        if (Opened)
            Opened->append(Path);
        return true;
    };
    form->show();
    // Null when the window does not appear in time; callers check the pointer before they use it.
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    Control<QComboBox>(*form, "cbTarget").setEditText(Target);
    // Without this choice an existing file could bring up a question in the middle of a run that
    // no callback answers.
    Control<QRadioButton>(*form, "rbOverwriteAll").setChecked(true);
    return form;
}

}  // namespace

void TestRestoreZip::windowListsAndRestores()
{
    const QString base = path(QStringLiteral("window"));
    const QString archive = ZippedTree(base);
    QVERIFY(!archive.isEmpty());
    const QString dst = base + QStringLiteral("/dst");
    // Takes the place of message boxes, which would otherwise block the test, and records their
    // texts. It is declared before the window so that it is still there while the window is
    // closed.
    RecordingMessageService messages;
    std::unique_ptr<TMainForm> form = MakeZipForm(archive, dst);
    QVERIFY(form);
    QCOMPARE(Control<QStackedWidget>(*form, "pcMain").currentIndex(), 1);
    QTreeView* tree = &Control<QTreeView>(*form, "tvFiles");
    const QModelIndex root = tree->model()->index(0, 0);
    QVERIFY(root.data().toString().startsWith(QStringLiteral("b.zip (1+")));
    // Only the first three words are compared; a size follows them whose format is not the matter
    // here.
    QCOMPARE(Control<QLabel>(*form, "lbCount").text().section(QLatin1Char(' '), 0, 2),
        QStringLiteral("8 files selected"));
    // The root's own file is listed; folder "docs" toggled off through the model.
    QCOMPARE(Control<QTreeView>(*form, "lvFiles").model()->rowCount(), 1);
    const int docs = form->ZipTree.NodeOfPath(QStringLiteral("docs"));
    const QModelIndex docsIndex = Control<TZipTreeModel>(*form, "ZipTreeModel").IndexOfNode(docs);
    // Goes through the model as a click on the check box would. Three files lie under docs, one of
    // them deeper down, so 8 - 3 = 5 remain selected.
    QVERIFY(tree->model()->setData(docsIndex, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(Control<QLabel>(*form, "lbCount").text().section(QLatin1Char(' '), 0, 2),
        QStringLiteral("5 files selected"));
    tree->setCurrentIndex(docsIndex);
    // The list shows the files directly in the folder: report.doc and empty.txt, not x.bin two
    // levels below.
    QCOMPARE(Control<QTreeView>(*form, "lvFiles").model()->rowCount(), 2);

    Control<QPushButton>(*form, "btRestore").click();
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].text, QStringLiteral("5 files copied"));
    QVERIFY(!form->Restoring);
    QCOMPARE(Control<QPushButton>(*form, "btRestore").text(), QStringLiteral("Restore"));
    QVERIFY(!QFileInfo::exists(dst + QStringLiteral("/docs")));
    QCOMPARE(ReadAll(dst + QStringLiteral("/subway/w.txt")), QByteArray("in subway"));
    // The empty folder is restored as well, though the message counts files only.
    QVERIFY(QFileInfo(dst + QStringLiteral("/empty/inner")).isDir());

    // A damaged archive during the run ends it normally: an error listed, the window idle.
    QFile file(archive);
    // The window keeps the listing it read before, so the damage comes to light when the restore
    // opens the archive again.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() - 30));
    file.close();
    bool shown = false;
    // Has to be registered before the click: the restore runs inside click(), and the dialog with
    // the details would hold it there until someone closes it.
    whenModalOpens<TDetailInfoDialog>([&shown](TDetailInfoDialog* dialog) {
        shown = true;
        dialog->accept();
    });
    Control<QPushButton>(*form, "btRestore").click();
    QVERIFY(shown);
    // After a run that ended early the window must be usable again, with the button back to
    // "Restore" and reload enabled. Left in the running state it would refuse all further work.
    QVERIFY(!form->Restoring);
    QCOMPARE(Control<QPushButton>(*form, "btRestore").text(), QStringLiteral("Restore"));
    QVERIFY(form->ErrorList.join('\n').contains(archive));
    QVERIFY(Control<QPushButton>(*form, "btReload").isEnabled());
}

namespace {

// Answers the next password dialogs in turn (an empty text cancels) and notes their prompts.
void AnswerPasswords(QStringList Answers, std::shared_ptr<QStringList> Prompts)
{
    // Ends the chain: each callback takes one answer and hands the remaining ones to a new call.
    if (Answers.isEmpty())
        return;
    // The answers are captured by value, and mutable lets the callback take the first from its own
    // copy. Prompts is shared because the callback runs after this function has returned.
    whenModalOpens<TPasswordDialog>([Answers, Prompts](TPasswordDialog* dialog) mutable {
        const QString answer = Answers.takeFirst();
        Prompts->append(Control<QLabel>(*dialog, "lblPrompt").text());
        // The next callback is registered before a button is pressed. A click closes this dialog
        // and may bring up the following one at once; with {"wrong", "right"} the second question
        // comes as a consequence of the first answer.
        AnswerPasswords(Answers, Prompts);
        if (answer.isEmpty()) {
            Control<QPushButton>(*dialog, "CancelBtn").click();
            return;
        }
        Control<QLineEdit>(*dialog, "edtPwd").setText(answer);
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
}

}  // namespace

void TestRestoreZip::encryptedNamesAskedAgain_data()
{
    QTest::addColumn<QStringList>("answers");  // "" cancels
    QTest::addColumn<bool>("listed");
    QTest::newRow("right at once") << QStringList {"right"} << true;
    QTest::newRow("wrong, then right") << QStringList {"wrong", "right"} << true;
    // After the cancel the archive stays unlisted, and the test expects the window to ask for
    // another file.
    QTest::newRow("wrong, then cancelled") << QStringList {"wrong", ""} << false;
}

void TestRestoreZip::encryptedNamesAskedAgain()
{
    // Names kept only encrypted need the password before the directory can be read; a wrong
    // one is asked for again with the archive's name, the right one lists and restores.
    QFETCH(QStringList, answers);
    QFETCH(bool, listed);
    const QString base = path(QStringLiteral("encnames/") + QTest::currentDataTag());
    const QString archive = base + QStringLiteral("/secret.zip");
    const QList<QPair<QString, QByteArray>> files {
        {QStringLiteral("a.txt"), QByteArray("alpha\n").repeated(100)},
        {QString::fromUtf8("sub/gr\xc3\xbc\xc3\x9f e.txt"), QByteArray("beta")}};
    // Each file is first packed into a single-entry archive of its own by the suite's writer,
    // encrypted with the Crypt handed in. An empty result from the callback stands for a writer
    // that failed.
    const QByteArray bytes = EncryptedNamesZip(files, "right", 1, false,
        [](const QString& Name, const QByteArray& Data, TEncryption& Crypt) {
            QBuffer source;
            source.setData(Data);
            source.open(QIODevice::ReadOnly);
            QBuffer single;
            single.open(QIODevice::ReadWrite);
            const TSourceInfo info {Name, Data.size(), BaseTime, 0x20};
            return WriteSingleEntryZipFile(source, single, info, &Crypt) == 0 ? single.data()
                                                                              : QByteArray();
        });
    QVERIFY(!bytes.isEmpty());
    QVERIFY(WriteFile(archive, bytes));
    const QString dst = base + QStringLiteral("/dst");
    RecordingMessageService messages;
    auto prompts = std::make_shared<QStringList>();
    // Registered before the window is made, since the names are encrypted and the password is
    // needed for the listing itself.
    AnswerPasswords(answers, prompts);
    // An archive that cannot be listed is not shown: another one is asked for.
    auto asked = std::make_shared<bool>(false);
    // Set up only for the row that cancels. In the other rows a file dialog would be wrong, and
    // the check on asked below confirms that none was answered.
    if (!listed)
        whenModalOpens<QFileDialog>([asked](QFileDialog* dialog) {
            *asked = true;
            dialog->reject();
        });
    std::unique_ptr<TMainForm> form = MakeZipForm(archive, dst);
    QVERIFY(form);
    QCOMPARE(*asked, !listed);
    // All answers were used and no question was left over: a right password is asked for once, and
    // a wrong one leads to exactly one more.
    QCOMPARE(prompts->size(), answers.size());
    QVERIFY(prompts->at(0).contains(QStringLiteral("has encrypted filenames")));
    QVERIFY(prompts->at(0).contains(QStringLiteral("secret.zip")));
    if (answers.size() > 1) {
        QVERIFY(prompts->at(1).contains(QStringLiteral("is invalid! Please try again!")));
        QVERIFY(prompts->at(1).contains(QStringLiteral("secret.zip")));
    }
    QStringList names;
    for (int i = 0; i < form->ZipFileList.Count(); ++i)
        if (IsFileEntry(form->ZipFileList.GetFileType(i)))
            names.append(form->ZipFileList.GetFileTransferInfo(i).FSource);
    if (!listed) {
        // The archive that could not be read is said so and lists nothing.
        QVERIFY(names.isEmpty());
        // The failed listing is reported in one message. There is nothing to restore in this row,
        // so the test ends here.
        QCOMPARE(messages.messages.size(), 1);
        return;
    }
    QCOMPARE(names, (QStringList {files[0].first, files[1].first}));
    QVERIFY(messages.messages.isEmpty());
    Control<QPushButton>(*form, "btRestore").click();
    // The password typed for the listing serves the restore too, so the number of prompts has not
    // grown after the click.
    QCOMPARE(prompts->size(), answers.size());
    // value(0) yields an empty entry when no message came, so the comparison fails with a readable
    // text where an index would be out of range.
    QCOMPARE(messages.messages.value(0).text, QStringLiteral("2 files copied"));
    for (const auto& file : files)
        QCOMPARE(ReadAll(dst + QLatin1Char('/') + file.first), file.second);
}

void TestRestoreZip::windowIgnoresReloadDuringRun()
{
    // While a run waits for a password, reload, F5 and the archive combo change nothing.
    const QString base = path(QStringLiteral("reentry"));
    const QString archive = ZippedTree(base, QStringLiteral("pw"));
    QVERIFY(!archive.isEmpty());
    const QString dst = base + QStringLiteral("/dst");
    RecordingMessageService messages;
    std::unique_ptr<TMainForm> form = MakeZipForm(archive, dst);
    QVERIFY(form);
    const int entries = form->ZipFileList.Count();
    // Eight files plus the root, the archive and the folder entries. This makes sure that the
    // listing is filled, as an unchanged count of an empty list would prove nothing.
    QVERIFY(entries > 8);
    TMainForm* f = form.get();
    bool asked = false;
    int during = -1;
    // Opens from within btRestore.click(), in the middle of the run. The locals captured by
    // reference are still alive then, because click() returns only after the run has ended.
    whenModalOpens<TPasswordDialog>([&](TPasswordDialog* dialog) {
        asked = true;
        // Four ways to load a listing are tried one after the other: the reload button, F5, the
        // choice in the combo box and a direct OpenZip. The run is walking through ZipFileList, so
        // replacing that list now would pull the entries from under it.
        f->btReloadClick();
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(f, &f5);
        Q_EMIT Control<QComboBox>(*f, "edZipArchive").textActivated(archive);
        QVERIFY(!f->OpenZip(archive));
        // Counted inside the run; afterwards a reload that had taken place could no longer be told
        // apart.
        during = f->ZipFileList.Count();
        Control<QLineEdit>(*dialog, "edtPwd").setText(QStringLiteral("pw"));
        Control<QPushButton>(*dialog, "OKBtn").click();
    });
    Control<QPushButton>(*form, "btRestore").click();
    QVERIFY(asked);
    QCOMPARE(during, entries);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].text, QStringLiteral("8 files copied"));
    // The run that was interfered with must still give the complete tree, not just the right
    // number of files.
    const ToolResult diff =
        runTool(QStringLiteral("diff"), {QStringLiteral("-r"), base + QStringLiteral("/src"), dst});
    QVERIFY2(diff.ok(), qPrintable(diff.describe()));
}

void TestRestoreZip::halfReadArchiveAddsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dirMode");
    QTest::newRow("unsupported method at the third entry") << "bzip2" << false;
    QTest::newRow("damaged third central header") << "signature" << false;
    QTest::newRow("per directory, unsupported method") << "bzip2" << true;
    QTest::newRow("per directory, damaged header") << "signature" << true;
}

void TestRestoreZip::halfReadArchiveAddsNothing()
{
    // The listing takes in an archive's entries as it reads them: an archive that fails
    // after some were read leaves none of them behind; per directory the next archive is
    // still listed whole.
    QFETCH(QString, kind);
    QFETCH(bool, dirMode);
    const QString folder = path(QStringLiteral("half/") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString damaged = folder + QStringLiteral("/a.zip");
    const QString good = folder + QStringLiteral("/b.zip");
    // Writes two archives: the damaged one with three entries, and a good one with x.txt and
    // y.txt. For "signature" the loop finds the third "PK\x01\x02", the start of the third central
    // header, and changes its last byte to 9. Either way two entries can be read before the third
    // fails, which is the case under test.
    const ToolResult r =
        runPython(QStringLiteral("import zipfile,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                                 "z.writestr('one.txt', b'1'*50)\n"
                                 "z.writestr('two.txt', b'2'*50)\n"
                                 "z.writestr('three.txt', b'3'*50, compress_type=zipfile.ZIP_BZIP2 "
                                 "if sys.argv[2]=='bzip2' else zipfile.ZIP_DEFLATED)\n"
                                 "z.close()\n"
                                 "if sys.argv[2]=='signature':\n"
                                 "  d=bytearray(open(sys.argv[1],'rb').read())\n"
                                 "  i=-1\n"
                                 "  for _ in range(3): i=d.index(b'PK\\x01\\x02', i+1)\n"
                                 "  d[i+3]=9\n"
                                 "  open(sys.argv[1],'wb').write(d)\n"
                                 "z=zipfile.ZipFile(sys.argv[3],'w')\n"
                                 "z.writestr('x.txt', b'x')\n"
                                 "z.writestr('y.txt', b'y')\n"
                                 "z.close()\n"),
            {damaged, kind, good});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    TFileTransferList list;
    QStringList errors;
    // Per directory the pattern covers both archives, and exactly one error may come of it.
    List(list, dirMode ? folder + QStringLiteral("/*.zip") : damaged, dirMode, {}, &errors);
    QCOMPARE(errors.size(), 1);
    QStringList files;
    for (int i = 0; i < list.Count(); ++i) {
        // Folder and archive entries count as well here: no entry of any type may still name the
        // damaged archive as its source.
        if (dirMode)
            QVERIFY(list.Source(i) != damaged);
        if (IsFileEntry(list.GetFileType(i)))
            files << list.Dest(i);
    }
    // Per directory the good archive's files are there in full; alone, the damaged archive leaves
    // no file, not even one.txt and two.txt, which were read before the failure.
    QCOMPARE(files, dirMode ? QStringList({"x.txt", "y.txt"}) : QStringList());
    if (!dirMode)
        QCOMPARE(Layout(list), QStringList({"root:a.zip", "zip:./"}));
}

void TestRestoreZip::refusedArchiveSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cause");
    QTest::newRow("cut in its central directory") << "cut"
                                                  << "No end record";
    QTest::newRow("compressed with bzip2") << "bzip2"
                                           << "Compression method 12 is not supported";
}

void TestRestoreZip::refusedArchiveSaysWhy()
{
    // An archive refused as a whole says why and is not shown as an empty archive.
    QFETCH(QString, kind);
    QFETCH(QString, cause);
    const QString base = path(QStringLiteral("refused-") + kind);
    QVERIFY(QDir().mkpath(base));
    const QString archive = base + QStringLiteral("/b.zip");
    const ToolResult r =
        runPython(QStringLiteral("import zipfile,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_BZIP2 if "
                                 "sys.argv[2]=='bzip2' else zipfile.ZIP_DEFLATED)\n"
                                 "for n in ('a.txt','b.txt','c.txt'): z.writestr(n, n*100)\n"
                                 "z.close()\n"),
            {archive, kind});
    QVERIFY2(r.ok(), qPrintable(r.describe()));
    // Cuts the 22 bytes of the end record and 18 more from the central directory. The bzip2
    // archive stays whole, as it is refused for its method.
    if (kind == QLatin1String("cut")) {
        QFile f(archive);
        QVERIFY(f.resize(f.size() - 40));
    }
    RecordingMessageService messages;
    auto form = std::make_unique<TMainForm>(QStringList {});
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Control<QRadioButton>(*form, "rbZipFile").setChecked(true);
    // Drops what starting without an archive or switching to the zip page may have reported, so
    // that the single message counted below belongs to OpenZip.
    messages.messages.clear();
    QVERIFY(!form->OpenZip(archive));
    // The window empties its list altogether, while the listing alone keeps a root and an archive
    // entry. With those two left the archive would look like an empty one.
    QCOMPARE(form->ZipFileList.Count(), 0);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].type, mtError);
    QVERIFY2(messages.messages[0].text.contains(cause), qPrintable(messages.messages[0].text));
}

void TestRestoreZip::openEntry()
{
    // An entry opened for viewing lands in the private folder under its own last name,
    // without execute bits, and is handed to the desktop's opener.
    const QString base = path(QStringLiteral("open"));
    const QString archive = base + QStringLiteral("/b.zip");
    QVERIFY(QDir().mkpath(base));
    // The high 16 bits of external_attr hold the Unix mode, so the entry claims to be an
    // executable script, and its name climbs two folders up.
    const QString error =
        Python(QStringLiteral("import zipfile,sys\n"
                              "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                              "i=zipfile.ZipInfo('../../run.sh'); i.external_attr=0o100755<<16\n"
                              "z.writestr(i,b'#!/bin/sh\\necho hi\\n')\n"),
            {archive});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    RecordingMessageService messages;
    QStringList opened;
    std::unique_ptr<TMainForm> form = MakeZipForm(archive, base + QStringLiteral("/dst"), &opened);
    QVERIFY(form);
    // btZipOpenClick acts on the current row of the file list, so a row has to be chosen first.
    Control<QTreeView>(*form, "lvFiles")
        .setCurrentIndex(Control<QTreeView>(*form, "lvFiles").model()->index(0, 0));
    form->btZipOpenClick();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(QFileInfo(opened[0]).fileName(), QStringLiteral("run.sh"));
    // The folder parts of "../../run.sh" are gone: the file lies directly in the window's
    // temporary folder and not two levels above it.
    QCOMPARE(QFileInfo(opened[0]).absolutePath(), QFileInfo(form->SvTempDir).absoluteFilePath());
    // Masks out the four execute bits and expects none of them, whatever mode the archive asked
    // for.
    QCOMPARE(QFile::permissions(opened[0])
            & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther),
        QFile::Permissions());
    QVERIFY(messages.messages.isEmpty());
}

void TestRestoreZip::openEncryptedEntry()
{
    // Viewing an encrypted entry asks for the password: Cancel opens nothing, the right one
    // opens the entry as it was.
    const QString base = path(QStringLiteral("openpw"));
    const QString archive = ZippedTree(base, QStringLiteral("pw"));
    QVERIFY(!archive.isEmpty());
    RecordingMessageService messages;
    QStringList opened;
    std::unique_ptr<TMainForm> form = MakeZipForm(archive, base + QStringLiteral("/dst"), &opened);
    QVERIFY(form);
    auto prompts = std::make_shared<QStringList>();
    // The empty text cancels the first question and the second gets the password. The names are
    // readable in this archive, so no question comes up before the first click and registering the
    // answers after MakeZipForm is early enough.
    AnswerPasswords({QString(), QStringLiteral("pw")}, prompts);
    Control<QTreeView>(*form, "lvFiles")
        .setCurrentIndex(Control<QTreeView>(*form, "lvFiles").model()->index(0, 0));
    form->btZipOpenClick();
    QVERIFY(opened.isEmpty());
    // A cancelled question leaves no trace: the same entry can be opened again and asks anew.
    form->btZipOpenClick();
    QCOMPARE(prompts->size(), 2);
    QVERIFY(prompts->at(0).startsWith(QStringLiteral("To view encrypted file:")));
    QCOMPARE(opened.size(), 1);
    const QString name = QFileInfo(opened[0]).fileName();
    // The row shown lies in the root of the tree, so its name alone leads to the source file.
    QCOMPARE(ReadAll(opened[0]), ReadAll(base + QStringLiteral("/src/") + name));
    QVERIFY(messages.messages.isEmpty());
}

// ---- What the log says, zip bombs, kill -9, the page after another archive ----

namespace {

// An archive made by Python's zip writer holding Files (name, content).
QString PythonZip(
    const QString& Archive, const QList<QPair<QString, QByteArray>>& Files, bool Stored = false)
{
    QDir().mkpath(QFileInfo(Archive).absolutePath());
    QStringList args {Archive};
    for (const auto& [name, data] : Files) {
        // The number is the count of arguments so far, which grows by two per file, so the sources
        // are called w.zip.1, w.zip.3 and so on for an archive w.zip. They are distinct even when
        // entries share their last name, and they stay beside the archive.
        const QString source = Archive + QStringLiteral(".") + QString::number(args.size());
        if (!WriteFile(source, data))
            return QStringLiteral("cannot write ") + source;
        args << name << source;
    }
    // Arguments from the third on are pairs of entry name and source file: argv[1] is the archive,
    // argv[2] the first name, argv[3] its source. As with Python() the result is empty on success.
    return Python(QStringLiteral("import zipfile,sys\n"
                                 "with zipfile.ZipFile(sys.argv[1],'w',zipfile.%1) as z:\n"
                                 "  for i in range(2,len(sys.argv),2):\n"
                                 "    z.write(sys.argv[i+1],sys.argv[i])\n")
                      .arg(Stored ? QStringLiteral("ZIP_STORED") : QStringLiteral("ZIP_DEFLATED")),
        args);
}

// The same seed gives the same bytes. Size has to be a multiple of four, because whole words are
// written and a remainder would stay uninitialized.
QByteArray NoiseData(int Size, quint32 Seed)
{
    QByteArray data(Size, Qt::Uninitialized);
    QRandomGenerator random(Seed);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), Size / 4);
    return data;
}

// The failure lines of a log ("  *** ...").
QStringList FailureLines(const QStringList& Log)
{
    QStringList lines;
    for (const QString& line : Log)
        if (line.startsWith(QStringLiteral("  *** ")))
            lines << line;
    return lines;
}

// Names below Folder, hidden ones too, relative.
QStringList NamesBelow(const QString& Folder)
{
    // Hidden names are included because files in progress carry a leading dot, and folders are
    // listed too. A folder that does not exist gives an empty list, which lets zipBombRefusedWhole
    // check a target that may never have been made. Sorting makes the result comparable with a
    // sorted list.
    QStringList names;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(Folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// These carry the archive and the target from the parent to the child process. Whether the first
// one is set also tells a process which of the two it is.
constexpr char ChildArchiveVar[] = "SORVANE_TEST_ZIP_CHILD_ARCHIVE";
constexpr char ChildTargetVar[] = "SORVANE_TEST_ZIP_CHILD_TARGET";

}  // namespace

void TestRestoreZip::zipLogSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    // Per failed entry, what the log line holds after "  *** ": %T stands for the target.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("restored");
    QTest::newRow("disk full") << "full"
                               << QStringList {"Error writing \"%T/docs/a.txt\": System error: No "
                                               "space left on device",
                                      "Error writing \"%T/b.txt\": System error: No space left "
                                      "on device"}
                               << 0;
    // The folder entry and the file in it.
    QTest::newRow("a file in a folder's place")
        << "file"
        << QStringList {"Error creating directory \"%T/docs\": System error: Not a directory",
               "Error creating directory \"%T/docs\": System error: Not a directory"}
        << 1;
}

void TestRestoreZip::zipLogSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, restored);
    const QString base = path(QStringLiteral("why-") + fault);
    const QString archive = base + QStringLiteral("/w.zip");
    const QString made = PythonZip(archive,
        {{QStringLiteral("docs/a.txt"), NoiseData(200000, 1)},
            {QStringLiteral("b.txt"), NoiseData(200000, 2)}});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    std::unique_ptr<TinyTmpfs> disk;
    QString target = base + QStringLiteral("/dst");
    if (fault == QLatin1String("full")) {
        // Mounting a small file system may not be possible where the test runs, so the row is
        // skipped then with the reason. The object lives to the end of the test, because the
        // target has to stay mounted for the restore.
        disk = std::make_unique<TinyTmpfs>(target, 128);
        if (!disk->isMounted())
            QSKIP(qPrintable(QStringLiteral("a full disk needs a small tmpfs: ") + disk->reason()));
        disk->fill();
    } else {
        // A plain file takes the name that the archive needs for its folder, so creating docs
        // fails while b.txt beside it can still be written.
        QVERIFY(WriteFile(target + QStringLiteral("/docs"), "a file"));
    }
    TFileTransferList list;
    List(list, archive, false);
    TRun run = Restore(list, target);
    QStringList expected;
    for (const QString& line : lines)
        expected << QStringLiteral("  *** ") + QString(line).replace(QStringLiteral("%T"), target);
    const QStringList failures = FailureLines(run.Log);
    // Compared before the loop, which indexes both lists with the same number.
    QCOMPARE(failures.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(failures[i].startsWith(expected[i]), qPrintable(failures[i]));
    // Here the folder entry counts as an error of its own. With the file in the way that makes two
    // errors but one of two files restored: "1 of 2 files restored (2 errors)".
    QCOMPARE(run.Result.Errors, expected.size());
    // The details hold the cause too, and the log ends with the count.
    QVERIFY2(
        run.Errors.join('\n').contains(lines.first().section(QStringLiteral("System error: "), 1)),
        qPrintable(run.Errors.join('\n')));
    QCOMPARE(run.Log.last(),
        QStringLiteral("%1 of 2 files restored (%2)")
            .arg(restored)
            .arg(expected.size() == 1 ? QStringLiteral("1 error") : QStringLiteral("2 errors")));
}

void TestRestoreZip::zipLogPermissionDenied()
{
    // Root may write regardless of permissions, so the refusal cannot be seen as root. This half
    // prepares the folders and starts the other one under an unprivileged user.
    if (isUnprivilegedRun())
        QSKIP("runs as root, starting its unprivileged half");
    // Root's target folder, which the unprivileged half may read but not write.
    const QString base = path(QStringLiteral("denied"));
    const QString made = PythonZip(
        base + QStringLiteral("/p.zip"), {{QStringLiteral("b.txt"), QByteArray("content")}});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/dst")));
    // Each level down to the target is opened. QTemporaryDir makes its folder accessible to the
    // owner alone, and one closed level would hide everything below it from the other user.
    for (const QString& open :
        {m_dir.path(), base, base + QStringLiteral("/p.zip"), base + QStringLiteral("/dst")})
        openForOthers(open);
    const ChildResult result = runSelf(QStringLiteral("zipLogPermissionDeniedUnprivileged"),
        SelfRun {QStringLiteral("65534"), {QStringLiteral("SORVANE_TEST_DENIED=") + base}, {}, {}});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // The exit code is not enough, because a child whose test was skipped also ends with 0. The
    // PASS line proves that the other half really ran.
    QVERIFY2(result.output.contains(
                 QStringLiteral("PASS   : TestRestoreZip::zipLogPermissionDeniedUnprivileged()")),
        qPrintable(result.output));
    QCOMPARE(NamesBelow(base + QStringLiteral("/dst")), QStringList());
}

void TestRestoreZip::zipLogPermissionDeniedUnprivileged()
{
    if (!isUnprivilegedRun())
        QSKIP("runs inside zipLogPermissionDenied, as an unprivileged user");
    // The folder comes from the parent through the environment. This process has a temporary
    // directory of its own, which holds neither the archive nor the target.
    const QString base = qEnvironmentVariable("SORVANE_TEST_DENIED");
    const QString target = base + QStringLiteral("/dst");
    TFileTransferList list;
    List(list, base + QStringLiteral("/p.zip"), false);
    TRun run = Restore(list, target);
    const QStringList failures = FailureLines(run.Log);
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(QStringLiteral("  *** Error creating \"") + target
                 + QStringLiteral("/b.txt\": System error: Permission denied")),
        qPrintable(failures.first()));
    QVERIFY2(run.Errors.join('\n').contains(QStringLiteral("Permission denied")),
        qPrintable(run.Errors.join('\n')));
    QCOMPARE(run.Log.last(), QStringLiteral("0 of 1 files restored (1 error)"));
}

void TestRestoreZip::zipBombRefusedWhole()
{
    // Twenty entries name one deflate stream: the listing refuses the archive and says why,
    // and a restore of an earlier listing writes nothing.
    const QString base = path(QStringLiteral("bomb"));
    const QString archive = base + QStringLiteral("/bomb.zip");
    QVERIFY(QDir().mkpath(base));
    // Packs 4 MiB of zeros once and then writes 20 central headers, bomb00 to bomb19, that differ
    // in name alone and keep the one local offset. The end record gets the new count and directory
    // size. Unpacked that would be 20 * 4 = 80 MiB from a single stream.
    const QString made =
        Python(QStringLiteral("import zipfile,sys,struct\n"
                              "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                              "z.writestr('bomb00',bytes(4<<20)); z.close()\n"
                              "d=open(sys.argv[1],'rb').read()\n"
                              "e=d.rfind(b'PK\\x05\\x06'); cd=struct.unpack('<I',d[e+16:e+20])[0]\n"
                              "c=d[cd:e]; out=d[:cd]; cds=b''\n"
                              "for i in range(20):\n"
                              "  n=b'bomb%02d'%i; cds+=c[:28]+struct.pack('<H',len(n))+c[30:46]+n\n"
                              "open(sys.argv[1],'wb').write(out+cds+d[e:e+8]+struct.pack('<HHII',"
                              "20,20,len(cds),cd)+b'\\0\\0')\n"),
            {archive});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    // A check of the sample itself: unzip has to refuse it for overlapping entries too, or the
    // archive was not built as meant.
    const ToolResult unzip = runTool(QStringLiteral("unzip"),
        {QStringLiteral("-o"), archive, QStringLiteral("-d"), base + QStringLiteral("/unzip")});
    QVERIFY2(
        !unzip.ok() && (unzip.out + unzip.err).contains("overlap"), qPrintable(unzip.describe()));
    TFileTransferList list;
    QStringList errors;
    List(list, archive, false, {}, &errors);
    // One error stands for the whole archive; none of the twenty entries is listed or reported by
    // itself.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("zip bomb")), qPrintable(errors.first()));
    QCOMPARE(Layout(list), (QStringList {"root:bomb.zip", "zip:./"}));

    // Listed while it was a sound archive, made a bomb before the restore.
    const QString sound = base + QStringLiteral("/sound.zip");
    // Holds a bomb00 of the same 4 MiB, so the earlier listing fits the first entry of the archive
    // that replaces it. The refusal then has to come from the restore, which reads the directory
    // again and cannot rest on what the listing found.
    QVERIFY2(
        PythonZip(sound, {{QStringLiteral("bomb00"), QByteArray(4 << 20, '\0')}}).isEmpty(), "");
    TFileTransferList earlier;
    List(earlier, sound, false);
    QVERIFY(QFile::remove(sound));
    QVERIFY(QFile::copy(archive, sound));
    const QString dst = base + QStringLiteral("/dst");
    TRun run = Restore(earlier, dst);
    QVERIFY(run.Result.Ended);
    QCOMPARE(run.Result.Restored, 0);
    QVERIFY2(
        run.Log.join('\n').contains(QStringLiteral("zip bomb")), qPrintable(run.Log.join('\n')));
    QCOMPARE(NamesBelow(dst), QStringList());
}

void TestRestoreZip::killedZipRestoresLeaveNoTrace()
{
    if (qEnvironmentVariableIsSet(ChildArchiveVar))
        QSKIP("runs in the parent only");
    // A few large entries; two of them have an older version in the target already.
    const QString base = path(QStringLiteral("killed"));
    const QString archive = base + QStringLiteral("/big.zip");
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < 3; ++i)
        files.append({QStringLiteral("big%1.bin").arg(i), NoiseData(12 << 20, 10 + i)});
    files.append({QStringLiteral("sub/small.txt"), QByteArray("small")});
    const QString made = PythonZip(archive, files);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QString target = base + QStringLiteral("/dst");
    const QByteArray old = "old version";
    QVERIFY(WriteFile(target + QStringLiteral("/big0.bin"), old));
    QVERIFY(WriteFile(target + QStringLiteral("/big2.bin"), old));
    // What the target may hold at the end: the folder and the four files, sorted like the result
    // of NamesBelow.
    QStringList names {QStringLiteral("sub")};
    for (const auto& file : files)
        names << file.first;
    names.sort();
    const qint64 total = 3 * (12 << 20);

    // Killed when the restore has written a random share of the data (the same shares each
    // time the test runs); after every kill each file is its old or its new whole self.
    QRandomGenerator random(43);
    int killed = 0;
    for (int round = 0; round < 30; ++round) {
        // A number of bytes between 0 and 36 MiB after which the child is killed. With 20000000
        // that is inside the second file, since each of the big ones has 12582912 bytes. The few
        // bytes of small.txt are left out of the total.
        const qint64 at = qint64(random.bounded(double(total)));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildArchiveVar), archive);
        env.insert(QString::fromLatin1(ChildTargetVar), target);
        child.setProcessEnvironment(env);
        // Starts this same program again with a slot's name, so the child runs zipRestoreChild and
        // nothing else of this class but its set-up.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("zipRestoreChild")});
        QVERIFY(child.waitForStarted());
        QByteArray pending;
        bool sentKill = false;
        while (!sentKill && child.state() == QProcess::Running) {
            child.waitForReadyRead(-1);
            // Output may arrive cut in the middle of a line, so it is gathered here and taken off
            // in whole lines; a number cut short would be read too small.
            pending += child.readAllStandardOutput();
            for (qsizetype nl; !sentKill && (nl = pending.indexOf('\n')) >= 0;
                 pending.remove(0, nl + 1)) {
                const QByteArray line = pending.left(nl);
                // Qt Test writes its own lines to the same output, hence the check of the start.
                // The eight characters of "written " are skipped to reach the number.
                if (line.startsWith("written ") && line.mid(8).toLongLong() >= at) {
                    child.kill();
                    sentKill = true;
                }
            }
        }
        QVERIFY(child.waitForFinished(-1));
        // A process ended by kill() reports CrashExit. The child may also have finished before it
        // was reached, and then it must have succeeded.
        if (child.exitStatus() == QProcess::CrashExit)
            ++killed;
        else
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        const QStringList present = NamesBelow(target);
        for (const QString& name : present) {
            // A replacing file is linked in under a hidden name and renamed over the target;
            // a kill between the two leaves that whole new file, never a part of one.
            const auto copyOf = std::find_if(files.begin(), files.end(), [&](const auto& File) {
                return name.startsWith(QLatin1Char('.') + File.first + QLatin1Char('.'));
            });
            // Accepted only when the hidden file equals the whole new content. A partial one falls
            // through to the check of names below and fails the test there.
            if (copyOf != files.end()
                && ReadAll(target + QLatin1Char('/') + name) == copyOf->second) {
                qInfo("round %d: killed between link and rename, %s left whole", round,
                    qPrintable(name));
                // Removed so that it is not met again in later rounds, nor in the final
                // comparison, which allows no other names.
                QVERIFY(QFile::remove(target + QLatin1Char('/') + name));
                continue;
            }
            QVERIFY2(names.contains(name),
                qPrintable(QStringLiteral("round %1 left %2").arg(round).arg(name)));
            if (name == QLatin1String("sub"))
                continue;
            const QByteArray content = ReadAll(target + QLatin1Char('/') + name);
            const auto file = std::find_if(
                files.begin(), files.end(), [&](const auto& File) { return File.first == name; });
            // The target is not reset between rounds, so the old content can be found only until a
            // file has been replaced once; from then on the new version is written over itself.
            // The iterator is valid here, as the name is known and is not the folder.
            QVERIFY2(content == file->second || content == old,
                qPrintable(
                    QStringLiteral("round %1: %2 is neither old nor new").arg(round).arg(name)));
        }
    }
    // The kill may come too late in some rounds. With fewer than 20 of 30 hitting a running
    // restore the test would say little.
    QVERIFY2(killed >= 20, qPrintable(QString::number(killed)));
    // A last run to its end leaves every new file and nothing else.
    TFileTransferList list;
    List(list, archive, false);
    TRun run = Restore(list, target);
    QVERIFY2(run.Errors.isEmpty(), qPrintable(run.Errors.join('\n')));
    QCOMPARE(NamesBelow(target), names);
    for (const auto& [name, data] : files)
        QVERIFY(ReadAll(target + QLatin1Char('/') + name) == data);
}

void TestRestoreZip::zipRestoreChild()
{
    if (!qEnvironmentVariableIsSet(ChildArchiveVar))
        QSKIP("runs as the child of killedZipRestoresLeaveNoTrace");
    // The zip page's restore, telling how far it got: the parent kills it on the way.
    TFileTransferList list;
    List(list, qEnvironmentVariable(ChildArchiveVar), false);
    std::unique_ptr<TZipRead> zip;
    std::unique_ptr<TPasswordCandidates> password;
    qint64 finished = 0;
    qint64 current = 0;
    TZipRestoreHooks hooks;
    hooks.CheckOverwrite = [](const QString&, qint64) { return 0; };
    // The progress callback can be set only here: the reader is created inside RestoreZipEntries,
    // and zip is still null before the call.
    hooks.Opened = [&](TZipRead& Zip) {
        Zip.SetOnProgress([&](TFileAction, qint64 Count, bool) {
            // A negative count announces the next entry with its size. The size of the one before
            // is then added to finished, and later counts go on from there: after a first file of
            // 12582912 bytes, a count of 1000000 in the second prints "written 13582912".
            if (Count < 0) {
                finished += current;
                current = -Count;
                return;
            }
            std::printf("written %lld\n", static_cast<long long>(finished + Count));
            // Output to a pipe is held back in a buffer. Without the flush the parent would learn
            // of the progress long after it was made and kill the child too late.
            std::fflush(stdout);
        });
    };
    QStringList log;
    QStringList errors;
    const TZipRestoreResult result = RestoreZipEntries(
        list, qEnvironmentVariable(ChildTargetVar), zip, password, 0, hooks, log, errors);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    // The three big files and sub/small.txt. This point is reached only when the parent's kill did
    // not come in time.
    QCOMPARE(result.Restored, 4);
}

void TestRestoreZip::zipPageShowsWholeRootAndFreshCount()
{
    const QString base = path(QStringLiteral("page"));
    // The long file name makes the caption wide, so that it does not simply fit into the tree by
    // chance.
    const QString first = base + QStringLiteral("/7z-aes256-with-a-longer-name.zip");
    const QString second = base + QStringLiteral("/other.zip");
    QVERIFY2(PythonZip(
                 first, {{QStringLiteral("a/b/c/deep.txt"), "x"}, {QStringLiteral("top.txt"), "y"}})
                 .isEmpty(),
        "");
    QVERIFY2(PythonZip(second, {{QStringLiteral("one.txt"), "z"}}).isEmpty(), "");
    RecordingMessageService messages;
    std::unique_ptr<TMainForm> form = MakeZipForm(first, base + QStringLiteral("/dst"));
    QVERIFY(form);
    form->resize(800, 600);
    // Lets the new size take effect before widths are read.
    QCoreApplication::processEvents();
    // The root caption is shown whole, whatever the tree's width: it scrolls instead.
    QTreeView* tree = &Control<QTreeView>(*form, "tvFiles");
    const QModelIndex root = tree->model()->index(0, 0);
    const QString caption = root.data().toString();
    QVERIFY(caption.startsWith(QFileInfo(first).fileName() + QStringLiteral(" (")));
    const int needed = tree->fontMetrics().horizontalAdvance(caption);
    // The column has to hold the text and the indentation before it. A column fitted to the view's
    // width would cut the caption short.
    QVERIFY2(tree->header()->sectionSize(0) >= needed + tree->indentation(),
        qPrintable(QStringLiteral("%1 < %2").arg(tree->header()->sectionSize(0)).arg(needed)));
    QVERIFY2(tree->visualRect(root).width() >= needed,
        qPrintable(QStringLiteral("%1 < %2").arg(tree->visualRect(root).width()).arg(needed)));

    Control<QPushButton>(*form, "btRestore").click();
    QCOMPARE(Control<QLabel>(*form, "laCount").text(), QStringLiteral("2 files restored"));
    // Another archive: the count of the last run is gone with its listing.
    Control<QComboBox>(*form, "edZipArchive").setEditText(second);
    // The second archive comes in through the edited name and the reload button in the same
    // window, so a text left from the first run would still be there to see.
    Control<QPushButton>(*form, "btReload").click();
    QCOMPARE(tree->model()->index(0, 0).data().toString().section(QLatin1Char(' '), 0, 0),
        QStringLiteral("other.zip"));
    QCOMPARE(Control<QLabel>(*form, "laCount").text(), QString());
}

// Stop after the first file: the files the run did not come to are counted and named, in the
// details and in the log's count.
void TestRestoreZip::stopNamesWhatIsLeft()
{
    const QString archive = path(QStringLiteral("stop/three.zip"));
    QVERIFY2(PythonZip(archive,
                 {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"},
                     {QStringLiteral("c.txt"), "c"}})
                 .isEmpty(),
        "");
    TFileTransferList list;
    List(list, archive, false);
    std::unique_ptr<TZipRead> zip;
    std::unique_ptr<TPasswordCandidates> password;
    bool stopped = false;
    TZipRestoreHooks hooks;
    hooks.CheckOverwrite = [](const QString&, qint64) { return 0; };
    // The run asks Continue whether to go on and Stopped whether the user ended it. Both follow
    // one flag, which ShowCount sets when the first count is reported, so the stop comes after
    // a.txt and before b.txt.
    hooks.Continue = [&] { return !stopped; };
    hooks.Stopped = [&] { return stopped; };
    hooks.ShowCount = [&](int) { stopped = true; };
    QStringList log;
    QStringList errors;
    const TZipRestoreResult result = RestoreZipEntries(
        list, path(QStringLiteral("stop/dst")), zip, password, 0, hooks, log, errors);
    QCOMPARE(result.Restored, 1);
    // Files that were left out appear in list order with two lines each, the name and the reason.
    QCOMPARE(errors,
        (QStringList {QStringLiteral("Not restored: b.txt"),
            QStringLiteral("   left out: the restore was stopped"),
            QStringLiteral("Not restored: c.txt"),
            QStringLiteral("   left out: the restore was stopped")}));
    // Files left out are listed in the details but are not errors, so the count names them
    // separately and still says "No errors".
    QCOMPARE(log.last(), QStringLiteral("1 of 3 files restored (No errors, 2 not restored)"));
}

// The class is declared in a source file and not in a header, so the output of moc has to be
// included after it. Without that line the meta-object is not defined and the program does not
// link.
SORVANE_TEST_MAIN(TestRestoreZip)
#include "tst_RestoreZip.moc"
