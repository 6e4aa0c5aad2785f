/*
 * Drives the backup window inside this process and the backup program as a separate process, both
 * against folder trees that play portable devices. Window tests build TOpenForm or a bare
 * TMainForm, reach the controls by object name and check log, models and task files. Unattended
 * tests write a task with WriteTask, start the program through RunUnattended and judge the
 * returned TRun by exit code, log and backed-up files. Both kinds share the settings folder below
 * XDG_CONFIG_HOME, so window tests first call ForgetSettings, and RunUnattended deletes the run
 * log it has read.
 */
#include "apps/gadgetsave/DeviceMain.h"
#include "apps/gadgetsave/tests/DeviceTestSupport.h"
#include "common/HListBox.h"
#include "common/IniFileUtils.h"
#include "common/NumberUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "common/WaitLoop.h"
#include "common/WinShell.h"
#include "dialogs/NumberEd.h"
#include "engine/ExtFileToolsCopyThreads.h"
#include "tests/support/Controls.h"
#include "tests/support/DeviceNodes.h"
#include "tests/support/FakeTool.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/FuseMirror.h"
#include "tests/support/KernelRefusals.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// Malformed text gives an invalid QDate and no error, so the callers pass literals in the form
// "2026-05-10".
QDate Day(const char* Iso)
{
    return QDate::fromString(QLatin1String(Iso), Qt::ISODate);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here. A slot whose name ends in
// _data fills the table for the slot of the same name without that ending, which then runs once
// per row. There is no shared set-up slot: a test makes its own folders, devices and settings, so
// none may count on what an earlier one left.
class tst_DeviceMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logShownInBatches();

    // ---- The window
    void fileSort_data();
    void fileSort();
    void deviceViews();
    void reloadSelectsDeviceAgain();
    void failedLoadNeverBecomesCurrent();
    void deepSelectionSurvivesLoad();
    void notReadyAnswersItself();
    void saveQuestionCancelKeepsWindow();
    void compressionControls();
    void dayTimeKeptByOtherModes();
    void resetKeepsDestinationAndArchiveBit();
    void destinationHistorySavedOnce();
    void refusedSettingKeepsIni();
    void desktopShortcut();
    void saveAsOpensInTaskFolder();
    void runDisablesDeviceControls();
    void windowFitsSmallScreen();

    // ---- The backup run
    void noSelection();
    void forcedRunInTheWindow();
    void forcedRunOnDamagedSettings();

    // ---- The unattended run, as a separate process
    void unattendedRoundTrip_data();
    void unattendedRoundTrip();
    void unattendedFailures_data();
    void unattendedFailures();
    void unattendedReportsWhatHappened_data();
    void unattendedReportsWhatHappened();
    void unattendedChangeWithinTwoSeconds();
    void unattendedFullDestinationSaidOnce();
    void unattendedReadOnlyDestination();
    void unattendedBuildsNoWidget();
    void forceRunsUnattendedWhenNobodyIsThere_data();
    void forceRunsUnattendedWhenNobodyIsThere();
    void unattendedLogOfNoRegularFile_data();
    void unattendedLogOfNoRegularFile();
    void taskWithoutFolder();
    void destinationWithoutModes_data();
    void destinationWithoutModes();
};

// ---- The window ----

namespace {

// Walks the whole tree and compares the device path kept in the role after UserRole. The
// comparison is exact, with case and backslashes, as in "Internal\\DCIM". The result is null when
// no item has the path, so callers that use it directly rely on the folder being listed.
QTreeWidgetItem* Node(TMainForm& Form, const QString& Path)
{
    for (QTreeWidgetItemIterator it(&Control<QTreeWidget>(Form, "tvObjects")); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toString() == Path)
            return *it;
    return nullptr;
}

// Replaces the selection rather than adding to it. A path without an item is passed over silently,
// so a misspelled one shows up only later, as a selection that is too small.
void SelectOnly(TMainForm& Form, const QStringList& Paths)
{
    Control<QTreeWidget>(Form, "tvObjects").clearSelection();
    for (const QString& path : Paths)
        if (QTreeWidgetItem* node = Node(Form, path))
            node->setSelected(true);
}

// The paths are sorted because selectedItems() promises no order. Expected lists must therefore be
// written in sorted order too, for example "Card" before "Internal".
QStringList SelectedPaths(TMainForm& Form)
{
    QStringList paths;
    for (QTreeWidgetItem* item : Control<QTreeWidget>(Form, "tvObjects").selectedItems())
        paths.append(item->data(0, Qt::UserRole + 1).toString());
    paths.sort();
    return paths;
}

// The lines are joined with a line feed, the same separator that toPlainText() of the memo uses,
// so the two texts can be compared directly. It also lets a test count a phrase over the whole
// log.
QString Log(TMainForm& Form)
{
    return Form.LogLines().join(QLatin1Char('\n'));
}

// Forgets what an earlier window saved, so that each test starts from the defaults.
bool ForgetSettings()
{
    // Only ini files directly in this folder go; run logs stay. When the folder does not exist
    // yet, the list is empty and nothing happens.
    const QDir settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6"));
    for (const QString& ini : settings.entryList({QStringLiteral("*.ini")}, QDir::Files))
        QFile::remove(settings.filePath(ini));
    // The constant result lets the call stand in a member initialiser, as TOpenForm does with its
    // first member.
    return true;
}

// The window with the devices of Roots listed and the first one opened.
struct TOpenForm {
    // Needs at least one root, because it goes on to click row 0. The list is filled before the
    // click, and the click is what reads the device's content into the tree, so a test finds the
    // storages there as soon as the object exists.
    explicit TOpenForm(const QStringList& Roots)
        : fresh(ForgetSettings()), devices(Roots), form(QStringList())
    {
        form.ReloadDeviceList();
        form.lbDevicesClick(0);
    }
    // The order of these three members matters, since C++ initialises them as declared: the old
    // settings go first, then the folder devices are set up, and only then is the window built.
    // With the form first, it would still read the settings of the test before. Destruction runs
    // the other way, so the window goes before its devices.
    bool fresh;
    ScopedFolderDevices devices;
    TMainForm form;
};

}  // namespace

void tst_DeviceMain::logShownInBatches()
{
    // The test follows one log through two places: LogLines(), which changes at once, and the memo
    // meProgress, which lags behind until it is shown, flushed or reached by the timer.
    ForgetSettings();
    TMainForm form {QStringList()};
    form.ClearLog();
    // A window nobody sees (an unattended run) fills its memo only when it is shown.
    form.AddLog(0, QStringLiteral("one"));
    // Turning the event loop for a quarter of a second gives a timer the chance to fire, so the
    // empty memo below shows that nothing is brought over while the window is hidden.
    QTest::qWait(250);
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(), QString());
    // Showing the window is enough to bring the waiting line over; the comparison follows without
    // a flush or a wait.
    form.show();
    Control<QTimer>(form, "tmStart").stop();  // no start-up run: it would reload the device list
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(), QStringLiteral("one"));
    // A line the memo shows already is rewritten there; lines after it follow in one batch,
    // and a text of two lines is two lines of the log.
    form.ReplaceLastLog(2, QStringLiteral("two"));
    form.AddLog(4, QStringLiteral("three\nfour"));
    // No event loop has run since the two calls, so the memo must still hold the old text although
    // the log has three lines by now.
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(), QStringLiteral("one"));
    form.FlushLog();
    // The first argument is the indentation in blanks: 2 gives "  two" and 4 gives "    three".
    // Just the first line of a text is indented, so "three\nfour" ends in a bare "four".
    QCOMPARE(form.LogLines(), (QStringList {"  two", "    three", "four"}));
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(),
        QStringLiteral("  two\n    three\nfour"));
    // The timer brings a rewritten line to the memo by itself.
    form.ReplaceLastLog(0, QStringLiteral("five"));
    // The retrying comparison turns the event loop until the text matches or its time is up, which
    // is what lets the timer work. The line replaced is "four", the last line of the log, not the
    // whole two-line text that was added with it.
    QTRY_COMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(),
        QStringLiteral("  two\n    three\nfive"));
    // A line still waiting is replaced before the memo ever shows it.
    form.AddLog(0, QStringLiteral("six"));
    form.ReplaceLastLog(0, QStringLiteral("seven"));
    form.FlushLog();
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(),
        QStringLiteral("  two\n    three\nfive\nseven"));
    // Clearing empties the log and the memo together and needs no flush.
    form.ClearLog();
    QVERIFY(form.LogLines().isEmpty()
        && Control<QPlainTextEdit>(form, "meProgress").toPlainText().isEmpty());
}

// A row holds the header clicks in turn (column 0 is the name, 1 the date, 2 the size), the sort
// state they must lead to, and the names in the order the model must then show.
void tst_DeviceMain::fileSort_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("order");

    // Without a click the sort is by name, upwards and ignoring case: "B" stands between "a" and
    // "c", where a comparison of character codes would put it first.
    QTest::newRow("start: names A to Z")
        << QList<int> {} << 0 << false << QStringList {"a", "B", "c"};
    // A first click on the size sorts downwards: 1572864 bytes (B), 1023 (c), 0 (a). A second
    // click on the same column turns the order round.
    QTest::newRow("size once: largest first")
        << QList<int> {2} << 2 << true << QStringList {"B", "c", "a"};
    QTest::newRow("size twice: smallest first")
        << QList<int> {2, 2} << 2 << false << QStringList {"a", "c", "B"};
    // Changing to the name column starts upwards again, whatever the direction of the column
    // before. The date starts downwards like the size: c is 400 days after BaseTime, a one day, B
    // none.
    QTest::newRow("size, then name: A to Z")
        << QList<int> {2, 0} << 0 << false << QStringList {"a", "B", "c"};
    QTest::newRow("date once: newest first")
        << QList<int> {1} << 1 << true << QStringList {"c", "a", "B"};
    // One click is enough to reverse the names, since the name is already the sort column at the
    // start.
    QTest::newRow("name again: Z to A")
        << QList<int> {0} << 0 << true << QStringList {"c", "B", "a"};
}

void tst_DeviceMain::fileSort()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QStringList, order);
    TFileSort sort;
    // The clicks are folded one after another through FileSortAfterClick, beginning with a default
    // TFileSort. An empty list thus checks the start state itself.
    for (const int c : clicks)
        sort = FileSortAfterClick(sort, c);
    QCOMPARE(sort.Column, column);
    QCOMPARE(sort.Descending, descending);
    // Sizes whose texts sort otherwise ("1023 B" after "1.50 MiB" as text), times a year apart.
    QList<TFileRow> rows {{0, "c", BaseTime + 400 * 86400, 1023, -1},
        {1, "a", BaseTime + 86400, 0, -1}, {2, "B", BaseTime, 1572864, -1}};
    TDeviceFileModel model;
    // The sort is set while the model is still empty, so SetRows has to apply the order already
    // chosen. The rows are handed over as c, a, B, an order that no row of the table expects.
    model.SortRows(sort);
    model.SetRows(rows);
    QStringList shown;
    // Row(i) is asked by shown position, not by the number the row was given when it was made.
    for (int i = 0; i < model.rowCount(); ++i)
        shown.append(model.Row(i).Name);
    QCOMPARE(shown, order);
}

// Walks once through what opening a device shows: list entry, title, log, storages, tree and file
// list. The expected values come from the files that MakePhone lays down.
void tst_DeviceMain::deviceViews()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    QCOMPARE(Control<QListWidget>(form, "lbDevices").count(), 1);
    QCOMPARE(Control<QListWidget>(form, "lbDevices").item(0)->text(), PhoneName);
    QCOMPARE(Control<QGroupBox>(form, "gbDevice").title(), PhoneName);
    QVERIFY(Log(form).contains(QStringLiteral("    1 portable device found")));
    QVERIFY(Log(form).contains(QStringLiteral("  Selected: ") + PhoneName));
    // The four are DCIM, DCIM\Camera, Music and Card\Empty. The storages Internal and Card are not
    // counted as directories.
    QVERIFY2(Log(form).contains(QStringLiteral("    4 directories found")), qPrintable(Log(form)));
    // The progress line of the listing is rewritten in place, in the memo too.
    QCOMPARE(Log(form).count(QStringLiteral("objects found")), 1);
    // This window is never shown, so its memo stays empty until the flush is called by hand.
    form.FlushLog();
    QCOMPARE(Control<QPlainTextEdit>(form, "meProgress").toPlainText(), Log(form));
    // Every storage is selected.
    QCOMPARE(SelectedPaths(form), (QStringList {"Card", "Internal"}));
    // Children sorted by caption; expanding twice and collapsing keep a selection below.
    QTreeWidgetItem* dcim = Node(form, QStringLiteral("Internal\\DCIM"));
    QVERIFY(dcim);
    SelectOnly(form, {QStringLiteral("Internal\\DCIM\\Camera")});
    // Each round opens and closes DCIM, the parent of the selected Camera. A collapse that moved
    // the selection up to the parent, or a second expansion that built the children anew, would
    // lose it.
    for (int i = 0; i < 2; ++i) {
        dcim->setExpanded(true);
        dcim->setExpanded(false);
    }
    dcim->setExpanded(true);
    QCOMPARE(SelectedPaths(form), QStringList {QStringLiteral("Internal\\DCIM\\Camera")});
    QTreeWidgetItem* internal = Node(form, QStringLiteral("Internal"));
    // The storage holds just its two direct folders; Camera belongs below DCIM. Files such as
    // top.txt are not items of the tree.
    QCOMPARE(internal->childCount(), 2);
    QCOMPARE(internal->child(0)->text(0), QStringLiteral("DCIM"));
    QCOMPARE(internal->child(1)->text(0), QStringLiteral("Music"));
    // The files of a folder.
    form.ShowFiles(
        Node(form, QStringLiteral("Internal\\DCIM\\Camera"))->data(0, Qt::UserRole).toInt());
    // ShowFiles takes the object's index, which the tree item keeps in UserRole beside the path in
    // the next role. Camera holds n1.txt and p1.jpg, in that order by name, so row 1 is p1.jpg
    // with the time BaseTime.
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").rowCount(), 2);
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").Row(0).Name, QStringLiteral("n1.txt"));
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").Row(1).Time, BaseTime);
    // By size the larger file leads: n1.txt is 15 bytes repeated 2000 times, 30000 in all, against
    // 5000 for p1.jpg. Row 1 then shows 5000 / 1024 = 4.88 KiB.
    form.lvFilesColumnClick(2);
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").Row(0).Name, QStringLiteral("n1.txt"));
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel")
                 .data(Control<TDeviceFileModel>(form, "FileModel").index(1, 2))
                 .toString(),
        QStringLiteral("4.88 KiB"));
}

void tst_DeviceMain::reloadSelectsDeviceAgain()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    FolderDevice other(dir.path() + QStringLiteral("/cam"), "[Device]\nFriendlyName=Aaa Camera\n");
    other.addFile(QStringLiteral("SD/x.jpg"), "x", BaseTime);
    TOpenForm f({dir.path() + QStringLiteral("/phone"), dir.path() + QStringLiteral("/cam")});
    TMainForm& form = f.form;
    // The camera is the second device of the list, so its row changes from 1 to 0 once the phone
    // is gone. A reload that kept the row number instead of the name could not find it again.
    form.lbDevicesClick(1);
    QCOMPARE(Control<QGroupBox>(form, "gbDevice").title(), QStringLiteral("Aaa Camera"));
    form.ShowFiles(Node(form, QStringLiteral("SD"))->data(0, Qt::UserRole).toInt());
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").rowCount(), 1);
    // The phone goes away: the camera is listed first and selected again by its name.
    QVERIFY(QDir(dir.path() + QStringLiteral("/phone")).removeRecursively());
    // The result is the number of devices found. The reload empties the file list and selects the
    // camera, while its title stays in place.
    QCOMPARE(form.ReloadDeviceList(), 1);
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").rowCount(), 0);
    QCOMPARE(Control<QGroupBox>(form, "gbDevice").title(), QStringLiteral("Aaa Camera"));
    // OpenDevice reads the content of the device that the reload selected. The single top-level
    // item afterwards is the storage SD, so nothing of the phone is left in the tree.
    QVERIFY(form.OpenDevice());
    QVERIFY(Node(form, QStringLiteral("SD")));
    QCOMPARE(Control<QTreeWidget>(form, "tvObjects").topLevelItemCount(), 1);
}

void tst_DeviceMain::failedLoadNeverBecomesCurrent()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    RecordingMessageService messages;
    // The load below asks about the missing device, and this answer ends the question. The
    // recorder has to be in place before the load is called.
    messages.answer = mrNo;
    const QString good = dir.path() + QStringLiteral("/good.gvj");
    SelectOnly(form, {QStringLiteral("Internal\\Music")});
    Control<THistoryCombo>(form, "edDestDir").setEditText(QStringLiteral("/bak/good"));
    // Saving makes good.gvj the current task. It is the state that both failed loads further down
    // must leave untouched.
    QVERIFY(form.SaveTaskFile(good));
    // A task whose device is not there.
    const QString other = dir.path() + QStringLiteral("/other.gvj");
    TGadgetTask task;
    task.DeviceName = QStringLiteral("Gone Phone");
    task.Options.Destination = QStringLiteral("/bak/other");
    task.Dirs = {QStringLiteral("Internal\\DCIM"), QStringLiteral("Card")};
    WriteTaskFile(other, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    // The bytes are kept to show later that a save did not reach this file.
    const QByteArray otherBytes = ReadAll(other);
    QVERIFY(!form.LoadTaskFile(other));
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(QStringLiteral("\"Gone Phone\" is not ready")));
    // The name and the destination are checked together: a load that took over one of them before
    // it found the device missing would leave the window with a mixture of two tasks.
    QCOMPARE(form.TaskName, good);
    QCOMPARE(Control<THistoryCombo>(form, "edDestDir").currentText(), QStringLiteral("/bak/good"));
    // Saving now can only write the task that is loaded.
    form.bbSaveClick();
    // Had TaskName moved on to other.gvj before the load failed, this save would have written the
    // folders and destination of good.gvj over it.
    QCOMPARE(ReadAll(other), otherBytes);
    // A missing file changes nothing either.
    QVERIFY(!form.LoadTaskFile(dir.path() + QStringLiteral("/missing.gvj")));
    QCOMPARE(form.TaskName, good);
}

void tst_DeviceMain::deepSelectionSurvivesLoad()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    const QString file = dir.path() + QStringLiteral("/deep.gvj");
    TGadgetTask task;
    task.DeviceName = PhoneName.toLower();  // names compare ignoring case
    task.Options.Destination = QStringLiteral("/bak/deep");
    task.Options.Compress = true;
    // Three cases in one list: a folder two levels down, a folder spelled in another case than on
    // the device, and a folder the device does not have.
    task.Dirs = {QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("internal\\music"),
        QStringLiteral("Internal\\Nowhere")};
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    QVERIFY(form.LoadTaskFile(file));
    QCOMPARE(form.TaskName, file);
    // A task whose folder is missing still counts as saved and unchanged after loading; the
    // missing folder is only logged.
    QCOMPARE(form.EditStatus, esSaved);
    // The selection comes back in the device's own spelling, "Internal\\Music" for the task's
    // "internal\\music", and without the folder that does not exist.
    QCOMPARE(SelectedPaths(form),
        (QStringList {
            QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("Internal\\Music")}));
    // The parent has to be open, or the selected Camera folder would be out of the user's sight.
    QVERIFY(Node(form, QStringLiteral("Internal\\DCIM"))->isExpanded());
    QVERIFY(Log(form).contains(QStringLiteral("Internal\\Nowhere")));
    QCOMPARE(Control<THistoryCombo>(form, "edDestDir").currentText(), QStringLiteral("/bak/deep"));
    QVERIFY(Control<QCheckBox>(form, "cbComp").isChecked());
    // Saved again, the same folders come back.
    form.bbSaveClick();
    TGadgetTask again;
    QString error;
    QVERIFY(ReadTaskFile(file, TGadgetOptions(), again, error));
    // Sorting keeps the comparison independent of the order in which the folders are written to
    // the file.
    QStringList dirs = again.Dirs;
    dirs.sort();
    QCOMPARE(dirs,
        (QStringList {
            QStringLiteral("Internal\\DCIM\\Camera"), QStringLiteral("Internal\\Music")}));
    // The save also replaces the lower-case device name of the loaded task by the name the device
    // gives itself, just as Internal\Nowhere has dropped out of the folders.
    QCOMPARE(again.DeviceName, PhoneName);
}

void tst_DeviceMain::notReadyAnswersItself()
{
    QTemporaryDir dir;
    // The device is listed with its right name but refuses to be ready, unlike a device that is
    // absent altogether.
    MakePhone(dir.path() + QStringLiteral("/phone"), "[Faults]\nNotReady=1\n");
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    TMainForm& form = f.form;
    RecordingMessageService messages;
    const QString file = dir.path() + QStringLiteral("/t.gvj");
    TGadgetTask task;
    task.DeviceName = PhoneName;
    WriteTaskFile(file, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    // With this flag set, the load may not stop at a question: the same text that otherwise goes
    // into a message must go into the log, and the call must come back with a failure.
    form.ForceTask = true;
    QVERIFY(!form.LoadTaskFile(file));
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(Log(form).contains(QStringLiteral("\"%1\" is not ready").arg(PhoneName)));
    // A load that fails leaves no task behind, just as in a window where none was loaded before.
    QVERIFY(form.TaskName.isEmpty());
}

void tst_DeviceMain::saveQuestionCancelKeepsWindow()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    form.show();
    // The name and state are set by hand, as if a task had been loaded. Changes only count once a
    // task is there; with esNew the click below would not lead to esChanged.
    form.TaskName = QStringLiteral("/nowhere/t.gvj");
    form.EditStatus = esSaved;
    // click() emits the clicked signal as a user's click does. setChecked() would change the box
    // without it.
    Control<QCheckBox>(form, "cbComp").click();
    QCOMPARE(form.EditStatus, esChanged);
    QVERIFY(Control<QPushButton>(form, "bbSave").isEnabled());
    messages.answer = mrCancel;
    // Cancel refuses the close event, so close() returns false and the window stays open.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(
        QStringLiteral("Save changed task to \"/nowhere/t.gvj\"?")));
    // The changes may also be dropped: Yes, No and Cancel.
    const TMsgDlgButtons buttons = messages.messages[0].buttons;
    QVERIFY(buttons.Contains(mbYes) && buttons.Contains(mbNo) && buttons.Contains(mbCancel));
    messages.answer = mrNo;
    // With No the window closes and the changes are dropped; nothing is written to the task's
    // path.
    QVERIFY(form.close());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/nowhere/t.gvj")));
}

void tst_DeviceMain::compressionControls()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    form.show();
    // setChecked() emits no clicked signal, so the handler is called by hand after it, here and
    // further down.
    Control<QCheckBox>(form, "cbComp").setChecked(true);
    form.cbCompClick();
    QVERIFY(Control<QCheckBox>(form, "cbZipComp").isVisible()
        && Control<QLineEdit>(form, "NoCompList").isVisible());
    // The zip box is ticked and then hidden by switching compression off. Hiding it must also
    // clear it, or the choice would come back unseen when compression is switched on again.
    Control<QCheckBox>(form, "cbZipComp").setChecked(true);
    Control<QCheckBox>(form, "cbComp").setChecked(false);
    form.cbCompClick();
    QVERIFY(!Control<QCheckBox>(form, "cbZipComp").isVisible());
    QVERIFY(!Control<QCheckBox>(form, "cbZipComp").isChecked());
    Control<QCheckBox>(form, "cbComp").setChecked(true);
    form.cbCompClick();
    QVERIFY(Control<QCheckBox>(form, "cbZipComp").isVisible());
    QVERIFY(!Control<QCheckBox>(form, "cbZipComp").isChecked());
    // No change is counted without a loaded task.
    QCOMPARE(form.EditStatus, esNew);
    QVERIFY(!Control<QPushButton>(form, "bbSave").isEnabled());
    // The time slot's controls by mode.
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmPeriod);
    QVERIFY(Control<QDateTimeEdit>(form, "FromDate").isVisible()
        && Control<QDateTimeEdit>(form, "ToDate").isVisible()
        && Control<QLabel>(form, "lbFrom").isVisible());
    Control<QDateTimeEdit>(form, "FromDate").setDate(Day("2026-05-10"));
    Control<QDateTimeEdit>(form, "ToDate").setDate(Day("2026-05-01"));
    // The two dates are kept in order by moving the other one. Setting the end to 1 May while the
    // start is 10 May pulls the start back to 1 May.
    QCOMPARE(Control<QDateTimeEdit>(form, "FromDate").date(), Day("2026-05-01"));
    Control<QDateTimeEdit>(form, "FromDate").setDate(Day("2026-06-01"));
    // In the other direction the end is pushed one day past the new start: a start of 1 June turns
    // the end from 1 May into 2 June.
    QCOMPARE(Control<QDateTimeEdit>(form, "ToDate").date(), Day("2026-06-02"));
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmTodayFrom);
    QVERIFY(Control<QDateTimeEdit>(form, "FromDate").isVisible()
        && !Control<QDateTimeEdit>(form, "ToDate").isVisible());
    // The from-date picker serves two purposes. For tmTodayFrom it shows a time of day instead of
    // a date, so its display format has to change with the mode.
    QCOMPARE(Control<QDateTimeEdit>(form, "FromDate").displayFormat(), QStringLiteral("HH:mm"));
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmOlder);
    QVERIFY(Control<TRangeEdit>(form, "reDays").isVisible()
        && !Control<QDateTimeEdit>(form, "FromDate").isVisible());
    // The row of the combo box is the mode itself, so the entries must stand in the order of the
    // tm constants.
    QCOMPARE(form.OptionsFromControls().TimeSlot.Mode, int(tmOlder));
    form.close();
}

// The time of "Today from" is kept while another mode shows the from-date in the same picker.
void tst_DeviceMain::dayTimeKeptByOtherModes()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    form.show();
    Control<QTimer>(form, "tmStart").stop();
    // Before anything is touched, the time of day is 6:00.
    QCOMPARE(form.OptionsFromControls().TimeSlot.DayTime, QTime(6, 0));
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmTodayFrom);
    Control<QDateTimeEdit>(form, "FromDate").setTime(QTime(7, 45));
    // Changing the mode turns the picker from a time into a date, so the 7:45 just entered has to
    // be put aside at this moment.
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmSince);
    Control<QDateTimeEdit>(form, "FromDate").setDate(Day("2026-02-03"));
    const TTimePeriod period = form.OptionsFromControls().TimeSlot;
    // The options must take the time from where it was put aside, not from the picker, which now
    // holds the date of "since".
    QCOMPARE(period.DayTime, QTime(7, 45));
    QCOMPARE(period.Dat1, Day("2026-02-03"));
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmTodayFrom);
    // Back in the first mode the picker shows 7:45 again, and the date entered in between is still
    // part of the options. Neither value may overwrite the other.
    QCOMPARE(Control<QDateTimeEdit>(form, "FromDate").time(), QTime(7, 45));
    QCOMPARE(form.OptionsFromControls().TimeSlot.Dat1, Day("2026-02-03"));
    form.close();
}

// The destination history is saved with the other settings when the window closes, and the
// file is written that once (each save puts a new file in its place).
void tst_DeviceMain::destinationHistorySavedOnce()
{
    ForgetSettings();
    QString iniName;
    // Declared outside the block so that the values taken while the window lives can be compared
    // once it is destroyed.
    struct stat saved { };
    {
        TMainForm form {QStringList()};
        iniName = form.IniName;
        RecordingMessageService messages;
        messages.answer = mrNo;
        Control<THistoryCombo>(form, "edDestDir").setEditText(QStringLiteral("/bak/one"));
        QVERIFY(form.close());
        // The file is looked at after close() but before the destructor of the window has run.
        QCOMPARE(::stat(QFile::encodeName(iniName).constData(), &saved), 0);
    }
    struct stat after { };
    QCOMPARE(::stat(QFile::encodeName(iniName).constData(), &after), 0);
    // A save puts a new file in place of the old one, and that gives it another inode number. The
    // same number after the window is destroyed shows that the destructor did not save a second
    // time.
    QCOMPARE(after.st_ino, saved.st_ino);
    TMainForm again {QStringList()};
    // A new window finds the destination in its history, so the single save did contain it.
    QVERIFY(Control<THistoryCombo>(again, "edDestDir").findText(QStringLiteral("/bak/one")) >= 0);
}

// A value that cannot be stored leaves the settings file as the last close wrote it, not with
// the values written before the refused one.
void tst_DeviceMain::refusedSettingKeepsIni()
{
    ForgetSettings();
    RecordingMessageService messages;
    QString iniName;
    {
        TMainForm form {QStringList()};
        iniName = form.IniName;
        Control<THistoryCombo>(form, "edDestDir").setEditText(QStringLiteral("/bak/one"));
        QVERIFY(form.close());
    }
    const QByteArray saved = ReadAll(iniName);
    // More than two bytes, because a file holding nothing but a UTF-16 byte-order mark would be
    // exactly two long and would make the comparison at the end say little.
    QVERIFY(saved.size() > 2);
    QVERIFY(messages.messages.isEmpty());
    TMainForm form {QStringList()};
    Control<THistoryCombo>(form, "edDestDir").setEditText(QStringLiteral("/bak/two"));
    // The overwrite mode and the destination are changed to values that can be stored. They would
    // show up in the file if the save wrote part of the settings before it met the refused one.
    Control<QButtonGroup>(form, "rgOverwriteButtons").button(orNone)->setChecked(true);
    // The line break is the value that cannot be stored: an entry of an ini file is one line.
    form.AktNoComp = {QStringLiteral("a\nb")};
    // The window still closes. The refusal is told in one message and does not hold the user back.
    QVERIFY(form.close());
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(ReadAll(iniName), saved);
}

void tst_DeviceMain::resetKeepsDestinationAndArchiveBit()
{
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    // Yes is the answer to whatever the reset asks before it changes the controls.
    messages.answer = mrYes;
    Control<THistoryCombo>(form, "edDestDir").setEditText(QStringLiteral("/bak/x"));
    Control<QCheckBox>(form, "cbArchive").setChecked(true);
    Control<QCheckBox>(form, "cbComp").setChecked(true);
    Control<QButtonGroup>(form, "rgOverwriteButtons").button(orNone)->setChecked(true);
    Control<QComboBox>(form, "cbTimeSlot").setCurrentIndex(tmOlder);
    form.AktNoComp = {QStringLiteral("abc")};
    form.bbResetClick();
    const TGadgetOptions o = form.OptionsFromControls();
    // The destination, the archive box and the list of types not to compress stay as they were set
    // above. Compression, overwrite mode and time slot go back to their defaults: off, orWhenOlder
    // and tmAll.
    QCOMPARE(o.Destination, QStringLiteral("/bak/x"));
    QVERIFY(o.ArchBit);
    QVERIFY(!o.Compress);
    QCOMPARE(o.Overwrite, int(orWhenOlder));
    QCOMPARE(o.TimeSlot.Mode, int(tmAll));
    QCOMPARE(o.NoComp, QStringList {QStringLiteral("abc")});
}

void tst_DeviceMain::desktopShortcut()
{
    QTemporaryDir dir;
    ForgetSettings();
    TMainForm form {QStringList()};
    RecordingMessageService messages;
    messages.answer = mrYes;
    // A task name with a blank and a percent sign, which the entry must quote and double.
    form.TaskName = dir.path() + QStringLiteral("/my 100% phone.gvj");
    const FakeTool gio(QStringLiteral("gio"), "exit 0");
    form.bbShortcutClick();
    // The entry is named after the task file without folder and extension: "my 100% phone.gvj"
    // gives "Sv-Gadge-my 100% phone.desktop".
    const QString entry = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY)
        + QStringLiteral("/Sv-Gadge-my 100% phone.desktop");
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QVERIFY(QFileInfo(entry).isExecutable());
    QCOMPARE(
        gio.calls(), QStringList {TrustDesktopEntryCommand(entry).mid(1).join(QLatin1Char(' '))});
    // One question for a new entry, with the task's short name and not its full path.
    QCOMPARE(messages.messages.size(), 1);
    QVERIFY(messages.messages[0].text.contains(
        QStringLiteral("Create desktop shortcut for \"my 100% phone\"?")));
    // The real validator judges the entry. Its output must be empty too, because it may print
    // warnings and still succeed.
    const ToolResult check = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(check.ok() && check.out.isEmpty(), qPrintable(check.describe()));
    QString target, arguments, description, workDir;
    QVERIFY(ReadShortcut(entry, target, arguments, description, workDir));
    // Read back, the argument has its single percent sign and its quotes again, followed by the
    // short switch that makes the program run the task. The raw text checked further down has the
    // percent sign doubled.
    QCOMPARE(arguments, QLatin1Char('"') + form.TaskName + QStringLiteral("\" -f"));
    QCOMPARE(description, QStringLiteral("Device backup: my 100% phone"));
    QCOMPARE(workDir, form.TaskFolder);
    const QString text = QString::fromUtf8(ReadAll(entry));
    QVERIFY(text.contains(QStringLiteral("100%% phone.gvj")));
    // A second time it asks to replace.
    form.bbShortcutClick();
    QVERIFY(messages.messages[1].text.contains(
        QStringLiteral("Replace existing desktop shortcut \"Sv-Gadge-my 100% phone\"?")));
}

// The first task saved makes the task folder, so that the dialog opens there.
void tst_DeviceMain::saveAsOpensInTaskFolder()
{
    QTemporaryDir dir;
    ForgetSettings();
    TMainForm form {QStringList()};
    // The folder does not exist yet, nor does its parent, so both levels have to be made.
    form.TaskFolder = dir.path() + QStringLiteral("/Documents/Sorvex/");
    QString shown;
    // bbSaveAsClick does not come back while its dialog is open, so the dialog is looked for from
    // a timer that runs inside the dialog's own event loop.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                shown = dialog->directory().absolutePath();
                // Rejecting the dialog is what lets bbSaveAsClick return; without it the test
                // would wait for a user.
                dialog->reject();
            }
    });
    poll.start();
    form.bbSaveAsClick();
    poll.stop();
    // The folder is there although the dialog was cancelled, so it is made before the dialog opens
    // and not when a file is written.
    QVERIFY(QFileInfo(form.TaskFolder).isDir());
    // cleanPath takes the closing slash off TaskFolder, since absolutePath() gives the directory
    // without one.
    QCOMPARE(shown, QDir::cleanPath(form.TaskFolder));
}

void tst_DeviceMain::runDisablesDeviceControls()
{
    QTemporaryDir dir;
    // A file of several blocks, read slowly, so that a writer thread runs for a while.
    const FolderDevice phone = MakePhone(
        dir.path() + QStringLiteral("/phone"), "BlockSize=65536\n[Faults]\nReadDelayMs=100\n");
    // 300000 bytes in blocks of 65536 make five blocks: four full ones, 262144 bytes, and a last
    // one of 37856.
    QVERIFY(phone.addFile(
        QStringLiteral("Internal/Music/long.flac"), QByteArray(300000, 'f'), BaseTime));
    TOpenForm f({phone.root()});
    TMainForm& form = f.form;
    SelectOnly(form, {QStringLiteral("Internal\\Music")});
    Control<THistoryCombo>(form, "edDestDir").setEditText(dir.path() + QStringLiteral("/bak"));
    // Stays false when the timer does not fire during the run, so the check after the run also
    // proves that the middle of it was really reached.
    bool checked = false;
    QTimer::singleShot(150, &form, [&] {
        checked = form.Running() && !Control<QPushButton>(form, "bbRefresh").isEnabled()
            && !Control<QListWidget>(form, "lbDevices").isEnabled()
            && !Control<QPushButton>(form, "bbStart").isEnabled();
        // A refresh or a device click in the middle changes nothing.
        form.bbRefreshClick();
        // These calls go straight to the handlers, past the disabled controls. The handlers
        // themselves must therefore refuse while a run is going on.
        form.lbDevicesClick(0);
        form.bbStartClick();
    });
    // The click returns only when the run is over, but events are handled meanwhile; that is how
    // the timer above gets its turn.
    form.bbStartClick();
    QVERIFY(checked);
    QVERIFY(!form.Running() && Control<QPushButton>(form, "bbRefresh").isEnabled());
    // The two files are s.mp3 from MakePhone and the long one added here.
    QVERIFY2(Log(form).contains(QStringLiteral("2 files copied")), qPrintable(Log(form)));
    // A run names its destination once. A second mention would mean that the start click in the
    // middle had begun another run.
    QCOMPARE(Log(form).count(QStringLiteral("Destination directory")), 1);
    QCOMPARE(ReadAll(dir.path() + QStringLiteral("/bak/Internal/Music/long.flac")),
        QByteArray(300000, 'f'));
}

// The window opens inside the screen (the offscreen platform's is 800 pixels wide), and at
// the size it gets on a screen of 800 x 600 the file list shows whole names and dates.
void tst_DeviceMain::windowFitsSmallScreen()
{
    // On a small screen the size is the screen less 16 in width and 48 in height: 800 - 16 = 784
    // and 600 - 48 = 552.
    QCOMPARE(GadgetWindowSize(QSize(800, 600), QSize(700, 500)), QSize(784, 552));
    // On a large screen it stops at 1000 x 720, far below the 1904 x 1032 that the margins would
    // allow.
    QCOMPARE(GadgetWindowSize(QSize(1920, 1080), QSize(700, 500)), QSize(1000, 720));
    // The least size of the window comes before the margins: 790 x 580 is larger than 784 x 552
    // and is therefore taken as it is.
    QCOMPARE(GadgetWindowSize(QSize(800, 600), QSize(790, 580)), QSize(790, 580));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    // A name as long as cameras commonly give is what the first column must show whole.
    const QString photo = QStringLiteral("IMG_20231224_183011.jpg");
    QVERIFY(phone.addFile(QStringLiteral("Internal/DCIM/Camera/") + photo, "x", BaseTime));
    TOpenForm f({phone.root()});
    TMainForm& form = f.form;
    form.show();
    Control<QTimer>(form, "tmStart").stop();
    const QRect area = form.screen()->availableGeometry();
    // The test needs a screen narrower than 1016 pixels. On a wider one the window would get its
    // full 1000 and the checks below would say nothing about fitting.
    QVERIFY2(
        area.width() < 1000 + 16, qPrintable(QStringLiteral("a screen %1 wide").arg(area.width())));
    QVERIFY2(area.contains(form.frameGeometry()) && form.width() <= area.width() - 16
            && form.height() <= area.height() - 48,
        qPrintable(QStringLiteral("%1,%2 %3 x %4, least %5 x %6")
                       .arg(form.x())
                       .arg(form.y())
                       .arg(form.width())
                       .arg(form.height())
                       .arg(form.minimumSizeHint().width())
                       .arg(form.minimumSizeHint().height())));
    // The real least size of the form goes in here. If its controls ever need more than 784 x 552,
    // this comparison is the one that fails, with the size in its message.
    const QSize small = GadgetWindowSize(QSize(800, 600), form.minimumSizeHint());
    QVERIFY2(small == QSize(784, 552),
        qPrintable(QStringLiteral("%1 x %2").arg(small.width()).arg(small.height())));
    form.resize(small);
    form.ShowFiles(
        form.Device->Content()->GetObjectIndexByPath(QStringLiteral("Internal\\DCIM\\Camera")));
    // The new size and the new rows reach the header's column widths through events, so these must
    // be handled before anything is measured.
    QApplication::processEvents();
    // The photo added above makes three, with n1.txt and p1.jpg.
    QCOMPARE(Control<TDeviceFileModel>(form, "FileModel").rowCount(), 3);
    const QHeaderView* header = Control<QTreeView>(form, "lvFiles").header();
    const QFontMetrics metrics(Control<QTreeView>(form, "lvFiles").font());
    for (int row = 0; row < Control<TDeviceFileModel>(form, "FileModel").rowCount(); ++row) {
        const QString name = Control<TDeviceFileModel>(form, "FileModel")
                                 .data(Control<TDeviceFileModel>(form, "FileModel").index(row, 0))
                                 .toString();
        const QString date = Control<TDeviceFileModel>(form, "FileModel")
                                 .data(Control<TDeviceFileModel>(form, "FileModel").index(row, 1))
                                 .toString();
        // The name column must leave more than 16 pixels beyond the bare text. The date column
        // only has to be wider than its text.
        QVERIFY2(header->sectionSize(0) > metrics.horizontalAdvance(name) + 16, qPrintable(name));
        QVERIFY2(header->sectionSize(1) > metrics.horizontalAdvance(date), qPrintable(date));
    }
    // 900 GiB serves as a long size text. The shift has to be done in 64 bits, since 900 << 30
    // does not fit into an int.
    QVERIFY(header->sectionSize(2)
        > metrics.horizontalAdvance(FormatByteSize(qint64(900) << 30, false, false)));
    // The whole width of the list is in sight: no column cut at its right edge.
    QVERIFY(header->sectionPosition(2) + header->sectionSize(2)
        <= Control<QTreeView>(form, "lvFiles").viewport()->width());
    // A deep folder's name is whole in the tree, scrolled to rather than cut.
    QVERIFY(form.SelectNodeByIndex(
        form.Device->Content()->GetObjectIndexByPath(QStringLiteral("Internal\\DCIM\\Camera"))));
    // Selecting the node may scroll and lay out the tree anew, so the item's rectangle is only
    // read after the pending events.
    QApplication::processEvents();
    QTreeWidgetItem* camera = Node(form, QStringLiteral("Internal\\DCIM\\Camera"));
    QVERIFY(camera);
    QVERIFY2(Control<QTreeWidget>(form, "tvObjects").visualItemRect(camera).width()
            > metrics.horizontalAdvance(camera->text(0)),
        qPrintable(QString::number(
            Control<QTreeWidget>(form, "tvObjects").visualItemRect(camera).width())));
}

void tst_DeviceMain::noSelection()
{
    QTemporaryDir dir;
    MakePhone(dir.path() + QStringLiteral("/phone"));
    TOpenForm f({dir.path() + QStringLiteral("/phone")});
    Control<QTreeWidget>(f.form, "tvObjects").clearSelection();
    f.form.bbStartClick();
    // The whole log is compared, not searched. Opening the device had filled it with lines, so the
    // start must have cleared it first, and no run may have added anything after the one message.
    QCOMPARE(f.form.LogLines(), QStringList {QStringLiteral("No directory selected")});
}

// ---- The unattended run ----

namespace {

// The outcome of one run of the program. An exitCode of -1 means that it crashed or did not end in
// time; output and log are then empty. After a normal end the log is also empty when no regular
// log file was found.
struct TRun {
    int exitCode = -1;
    QString output;
    QString log;  // the run log, without its byte-order mark
    bool bom = false;
};

// Runs the program as a timer would: its own process, no display, no platform chosen.
// Platform: what QT_QPA_PLATFORM says; empty: nothing.
// Env: further variables, "NAME=value".
TRun RunUnattended(const QStringList& Args, const QStringList& Devices,
    const QString& Platform = {}, const QStringList& Env = {})
{
    QProcess process;
    // The environment is that of the test itself, so the program shares its XDG_CONFIG_HOME and
    // home folder. The variables that name a display or a platform are taken out, or the run would
    // find the display of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!Platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
    // after the display is removed, so that a test may name one
    for (const QString& variable : Env)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    // The roots are joined with colons, so a root must not contain one itself.
    env.insert(QStringLiteral("GADGETSAVE_DEVICES"), Devices.join(QLatin1Char(':')));
    process.setProcessEnvironment(env);
    // Both output streams are read as one, so a test need not know on which of them a message
    // appears.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(SORVANE_GADGETSAVE), Args);
    TRun run;
    // The limit is five minutes. A crash or a run past the limit leaves exitCode at -1, which no
    // test expects, and the log is neither read nor removed.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    // The name of the log comes from the first argument, so the task has to stand first. Both
    // "kamera" and "/some/folder/kamera.gvj" lead to gv-kamera.log.
    const QString task = QFileInfo(Args.value(0)).fileName();
    const QString logName =
        QStringLiteral("gv-") + QFileInfo(task).completeBaseName() + QStringLiteral(".log");
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6/");
    // Only a regular file: a FIFO in the log's place would hold the test.
    const QByteArray bytes =
        QFileInfo(settings + logName).isFile() ? ReadAll(settings + logName) : QByteArray();
    // Whether the mark was there is kept apart from the text, so that a test can check for it and
    // still compare how the log starts.
    run.bom = bytes.startsWith("\xEF\xBB\xBF");
    run.log = QString::fromUtf8(run.bom ? bytes.mid(3) : bytes);
    // The next run of the same task must not be judged by this log. When the log's name is a link,
    // this removes the link and leaves its target alone.
    QFile::remove(settings + logName);
    return run;
}

QString Describe(const TRun& Run)
{
    // The output and the log go in through one call, which fills both places at once. Filled one
    // after the other, a "%3" inside the output would be taken for the place of the log.
    return QStringLiteral("exit %1\n%2\n%3").arg(Run.exitCode).arg(Run.output, Run.log);
}

// A device of Count files in nested folders with non-ASCII names and known times.
FolderDevice MakeBigDevice(const QString& Root, int Count)
{
    FolderDevice d(Root, "[Device]\nFriendlyName=Kamera \xC3\xB8\n");
    // The number of a file decides everything about it. File 1 lies in "Jahr 2021/Monat é1" as
    // "Bild ä0001.txt", holds "11" and is dated BaseTime + 37. Every third file is a jpg, and the
    // years and months together give 20 folders.
    for (int i = 0; i < Count; ++i) {
        const QString folder = QStringLiteral("Speicher/Fotos \u00fc/Jahr %1/Monat \u00e9%2")
                                   .arg(2020 + i % 4)
                                   .arg(i % 5);
        const QString name = QStringLiteral("Bild \u00e4%1.%2")
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(i % 3 == 0 ? QStringLiteral("jpg") : QStringLiteral("txt"));
        // The contents grow from one to fifty repetitions of the number, so neighbouring files
        // differ in length as well as in text.
        QByteArray data = QByteArray::number(i).repeated(1 + i % 50);
        if (i % 97 == 0)
            data.clear();  // empty files too
        // Steps of 37 seconds give odd and even times in turn, so half of the files have a time
        // that a zip archive cannot hold exactly.
        d.addFile(folder + QLatin1Char('/') + name, data, BaseTime + i * 37);
    }
    return d;
}

QString WriteTask(const QString& Path, const QString& Device, const QString& Destination,
    const QStringList& Dirs, bool Compress, bool AsZip)
{
    // Options that are not named here keep the defaults of TGadgetOptions. Dirs are device paths
    // with backslashes, and an empty Device writes a task that names none. The path is returned so
    // that the call can stand where the task's name is needed.
    TGadgetTask task;
    task.DeviceName = Device;
    task.Options.Destination = Destination;
    task.Options.Compress = Compress;
    task.Options.CompressAsZip = AsZip;
    task.Dirs = Dirs;
    WriteTaskFile(Path, task, QStringLiteral("Gadgetsave"), QStringLiteral("1.2"));
    return Path;
}

// The backup of one file restored by the restore program's workers into Restored.
int Restore(const QString& Backup, const QString& Restored)
{
    // The worker is chosen by the suffix of the backup alone, so a plain copy whose own name ends
    // in ".gz" or ".zip" must not be passed here. A file without these suffixes goes through
    // TDecryptThread, which serves for plain copies too.
    std::unique_ptr<TCopyThread> thread;
    if (Backup.endsWith(QLatin1String(".gz")))
        thread = std::make_unique<TGUnZipThread>(Backup, Restored, nullptr);
    else if (Backup.endsWith(QLatin1String(".zip")))
        thread = std::make_unique<TUnZipThread>(Backup, Restored, nullptr);
    else
        thread = std::make_unique<TDecryptThread>(Backup, Restored, nullptr);
    thread->SetOverwrite(true);
    thread->Start();
    WaitForThread(*thread);
    thread->wait();
    // Done() is called after the thread has ended, and the error code is read last. The callers
    // take 0 as success.
    thread->Done();
    return thread->ErrorCode();
}

}  // namespace

// "-force" without "-close" runs the task in the window: through the same run, with the
// folders the task names, so that one that is gone counts there too.
void tst_DeviceMain::forcedRunInTheWindow()
{
    QTemporaryDir dir;
    // The settings are forgotten and the device is set up before the window is built, in the same
    // order as in TOpenForm, which cannot be used here because the window needs arguments.
    ForgetSettings();
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const ScopedFolderDevices devices({phone.root()});
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal\\Music"), QStringLiteral("Internal\\Gone")}, false, false);
    TMainForm form {QStringList {task, QStringLiteral("-force")}};
    // The task is run by a direct call, without showing the window or waiting for its start timer.
    // The missing folder alone makes the result gxCopyErrors, although Music is backed up in full.
    QCOMPARE(form.RunTask(), int(gxCopyErrors));
    QCOMPARE(
        Log(form).count(QStringLiteral("*** Directory not found on the device: Internal\\Gone")),
        1);
    QVERIFY2(Log(form).contains(QStringLiteral("    + Copied: s.mp3")), qPrintable(Log(form)));
    // The folder that exists is copied whole, with the storage's name as the first level below the
    // destination.
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/Music/s.mp3")), QByteArray(300, 'm'));
    QCOMPARE(form.TaskName, task);
}

// Settings that cannot be read are said when the window is made, no task runs on defaults
// in their place, and closing writes new settings beside the kept copy.
void tst_DeviceMain::forcedRunOnDamagedSettings()
{
    QTemporaryDir dir;
    ForgetSettings();
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const ScopedFolderDevices devices({phone.root()});
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal\\Music")}, false, false);
    QString ini;
    {
        // This window is only made to learn where the settings file lies. It is gone again before
        // the damaged file is written.
        TMainForm probe {QStringList()};
        ini = probe.IniName;
    }
    const QString copy = ini + QStringLiteral(".damaged");
    // Later tests start on no settings, whatever this one leaves.
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(ini);
        QFile::remove(copy);
    });
    // A copy left there earlier could otherwise be taken for the one this test expects.
    QFile::remove(copy);
    // UTF-16 cut in a character.
    const QByteArray damaged("\xff\xfe[\0C\0o\0n\0f\0i\0g\0]\0\r", 19);
    // The length of 19 is given above because the text contains zero bytes. It is the two-byte
    // mark, the eight characters of "[Config]" in two bytes each, and the first half of a carriage
    // return.
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    // The recorder stands before the window because the window speaks up in its constructor. Made
    // later, it would miss the message.
    RecordingMessageService messages;
    messages.answer = mrNo;
    {
        TMainForm form {QStringList {task, QStringLiteral("-force")}};
        QCOMPARE(form.IniName, ini);
        QStringList said;
        for (const auto& message : messages.messages)
            said << message.text;
        // The file is named in one message and so is the copy kept of it, so the user learns where
        // the old settings went.
        QCOMPARE(said.filter(QStringLiteral("The settings file \"%1\" could not be read").arg(ini))
                     .size(),
            1);
        QCOMPARE(said.filter(copy).size(), 1);
        // The refusal has its own exit code, and the absent backup folder shows that the run
        // stopped before it made anything.
        QCOMPARE(form.RunTask(), int(gxSettingsDamaged));
        QVERIFY2(Log(form).contains(QStringLiteral("could not be read")), qPrintable(Log(form)));
        QVERIFY(!QFileInfo::exists(bak));
        QVERIFY(form.close());
    }
    // The copy is byte for byte the damaged file. The settings file itself has been written anew
    // by the close and can be read without a complaint.
    QCOMPARE(ReadAll(copy), damaged);
    QVERIFY(ReadAll(ini) != damaged);
    QCOMPARE(IniFileProblem(ini), QString());
}

void tst_DeviceMain::unattendedRoundTrip_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    // Zip is a kind of compression, so there is no row with asZip and without compress.
    QTest::newRow("plain copies") << false << false;
    QTest::newRow("gzip") << true << false;
    QTest::newRow("zip") << true << true;
}

void tst_DeviceMain::unattendedRoundTrip()
{
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QTemporaryDir dir;
    // Enough files to meet each combination of folder, type and length, with eleven empty ones
    // among them.
    const int count = 1000;
    const FolderDevice device = MakeBigDevice(dir.path() + QStringLiteral("/device"), count);
    const QString bak = dir.path() + QStringLiteral("/backup \u00df");
    // A relative task name lies in the task folder (documents/Sorvex).
    const QString taskFolder = QDir::homePath() + QStringLiteral("/Documents/Sorvex");
    QVERIFY(QDir().mkpath(taskFolder));
    // "%device%" in the destination is replaced by the name of the device, so the backup lies
    // below "Kamera ø". The device and the destination both have letters outside ASCII.
    WriteTask(taskFolder + QStringLiteral("/kamera.gvj"), QStringLiteral("Kamera \u00f8"),
        bak + QStringLiteral("/%device%"), {QStringLiteral("Speicher")}, compress, asZip);
    // The task is given by its bare name, without folder and extension. The program has to look in
    // the task folder and add ".gvj" itself.
    const TRun first = RunUnattended(
        {QStringLiteral("kamera"), QStringLiteral("-force"), QStringLiteral("-close")},
        {device.root()});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    QVERIFY(first.bom);
    QVERIFY(first.log.startsWith(QStringLiteral("Gadgetsave")));
    QVERIFY2(
        first.log.contains(QStringLiteral("  %1 files copied").arg(count)), qPrintable(first.log));
    QVERIFY(first.log.contains(QStringLiteral("==> Start: ")));
    const QStringList lines = first.log.trimmed().split(QLatin1Char('\n'));
    // The log must end with the line that reports the end of the backup and the time it took, as
    // in "(00:00:07)". Nothing may be logged after it.
    QVERIFY(
        QRegularExpression(QStringLiteral("^==> Backup finished: .* \\(\\d\\d:\\d\\d:\\d\\d\\)$"))
            .match(lines.last())
            .hasMatch());

    // Every file restored is the device's, bytes and time.
    const QString root = bak + QStringLiteral("/Kamera \u00f8/Speicher");
    const QString restored = dir.path() + QStringLiteral("/restored");
    int compared = 0;
    QDirIterator it(
        device.root() + QStringLiteral("/Speicher"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The part below the storage, with its slash in front: "/Fotos ü/Jahr 2021/..." for
        // example. It is put behind the backup folder and the restore folder alike.
        const QString relative =
            source.mid(device.root().size() + QStringLiteral("/Speicher").size());
        QString backup = root + relative;
        // With gzip a jpg is stored as a plain copy under its own name. With zip it gets an
        // archive like the other files.
        const bool jpg = relative.endsWith(QLatin1String(".jpg"));
        if (asZip)
            backup += QStringLiteral(".zip");
        else if (compress && !jpg)
            backup += QStringLiteral(".gz");
        QVERIFY2(QFileInfo::exists(backup), qPrintable(backup));
        const QString target = restored + relative;
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QCOMPARE(Restore(backup, target), 0);
        QCOMPARE(ReadAll(target), ReadAll(source));
        // Zip keeps DOS times: two-second steps.
        QVERIFY2(qAbs(MTime(target) - MTime(source)) <= (asZip ? 2 : 0), qPrintable(relative));
        ++compared;
    }
    // Guards against a loop that met too few files, or none, and so had nothing to fail on.
    QCOMPARE(compared, count);

    // A second run copies nothing new.
    const TRun second = RunUnattended(
        {QStringLiteral("kamera"), QStringLiteral("-f"), QStringLiteral("-c")}, {device.root()});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    // A line that begins with four blanks and a plus sign reports a file copied or updated, so
    // none may appear. Instead each of the thousand files is logged once as skipped.
    QVERIFY(!second.log.contains(QStringLiteral("    + ")));
    QCOMPARE(second.log.count(QStringLiteral("    - Skipped: ")), count);

    // A file changed on the device is copied again.
    const QString changed =
        QStringLiteral("Speicher/Fotos \u00fc/Jahr 2021/Monat \u00e91/Bild \u00e40001.txt");
    // This is file 1 of MakeBigDevice. Its old time was BaseTime + 37 seconds, and ten days later
    // makes it clearly newer than its backup.
    QVERIFY(device.addFile(changed, "new content", BaseTime + 10 * 86400));
    // The full path leads to the same task as the bare name, and the switches may be shortened to
    // any of the lengths used here: "-f", "-fo" and "-force", "-c", "-cl" and "-close".
    const TRun third = RunUnattended(
        {taskFolder + QStringLiteral("/kamera.gvj"), QStringLiteral("-fo"), QStringLiteral("-cl")},
        {device.root()});
    QVERIFY2(third.exitCode == 0, qPrintable(Describe(third)));
    QVERIFY2(third.log.contains(QStringLiteral("  1 file copied")), qPrintable(third.log));
    // The log says "Updated" and not "Copied", because a backup of the file was already there.
    QVERIFY(third.log.contains(QStringLiteral("    + Updated: Bild \u00e40001.txt")));
    const QString backup = root + changed.mid(QStringLiteral("Speicher").size())
        + (asZip           ? QStringLiteral(".zip")
                : compress ? QStringLiteral(".gz")
                           : QString());
    // Restoring the backup again proves that the old archive was replaced by the new content, not
    // just that a line was logged.
    QCOMPARE(Restore(backup, restored + QStringLiteral("/again")), 0);
    QCOMPARE(ReadAll(restored + QStringLiteral("/again")), QByteArray("new content"));
}

void tst_DeviceMain::unattendedFailures_data()
{
    // The text goes into the [Faults] section of the device after a first good run. The other
    // columns say which device the task names, whether its file exists, and what exit code and log
    // text must follow.
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<bool>("taskExists");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");

    QTest::newRow("task file missing")
        << QByteArray() << PhoneName << false << int(gxTaskNotFound) << "not found";
    QTest::newRow("device not ready")
        << QByteArray("NotReady=1") << PhoneName << true << int(gxTaskNotLoaded) << "is not ready";
    QTest::newRow("device not connected") << QByteArray() << "Other Phone" << true
                                          << int(gxTaskNotLoaded) << "\"Other Phone\" is not ready";
    // The three rows with a fault in the file's data expect "Not updated" rather than "Not
    // copied", because the good run has left a backup that the failed one was to replace.
    QTest::newRow("read error") << QByteArray("ReadError=Internal/Music/s.mp3@100") << PhoneName
                                << true << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    QTest::newRow("short read") << QByteArray("ShortRead=Internal/Music/s.mp3@100") << PhoneName
                                << true << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    QTest::newRow("no data stream") << QByteArray("FileDataError=Internal/Music/s.mp3") << PhoneName
                                    << true << int(gxCopyErrors) << "    *** Not updated: s.mp3 - ";
    // A folder that cannot be listed is reported in general terms, without the name of a file, but
    // it ends with the same exit code as a failed copy.
    QTest::newRow("folder cannot be listed")
        << QByteArray("EnumerationError=Internal/Music") << PhoneName << true << int(gxCopyErrors)
        << "Errors occurred when reading the directory structure";
}

void tst_DeviceMain::unattendedFailures()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, deviceName);
    QFETCH(bool, taskExists);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = dir.path() + QStringLiteral("/phone.gvj");
    WriteTask(task, PhoneName, bak, {QStringLiteral("Internal")}, false, false);
    // The good run makes the backup that the later checks must find unharmed, and shows that the
    // task itself works.
    const TRun good =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(good.exitCode == 0, qPrintable(Describe(good)));
    const QString copy = bak + QStringLiteral("/Internal/Music/s.mp3");
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));

    // A newer version that the faulty device cannot deliver.
    QVERIFY(phone.addFile(
        QStringLiteral("Internal/Music/s.mp3"), QByteArray(600, 'n'), BaseTime + 86400));
    // The device file is replaced as a whole, so the name has to be written again or the task
    // would no longer find its phone. With empty faults the section stays empty.
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n[Faults]\n" + faults + "\n"));
    if (taskExists)
        WriteTask(task, deviceName, bak, {QStringLiteral("Internal")}, false, false);
    else
        QVERIFY(QFile::remove(task));
    const TRun run =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(logged), qPrintable(run.log));
    QVERIFY(run.bom);
    // Whatever went wrong, the old backup keeps its 300 bytes and its old time. The new version of
    // 600 bytes may not replace it even in part.
    QCOMPARE(ReadAll(copy), QByteArray(300, 'm'));
    QCOMPARE(MTime(copy), BaseTime + 180);
    // Hidden names are listed too, so a half-written file under a temporary name would be found
    // here.
    QCOMPARE(QDir(bak + QStringLiteral("/Internal/Music"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("s.mp3")});
}

void tst_DeviceMain::unattendedReportsWhatHappened_data()
{
    QTest::addColumn<QByteArray>("ini");  // added to device.ini
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<int>(
        "damage");  // of the task file: 0 none, 1 cut inside [Config], 2 no device
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("asZip");
    QTest::addColumn<bool>("blocked");  // a file stands where the destination's folder goes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("logged");  // once
    QTest::addColumn<QString>("notLogged");
    QTest::addColumn<QStringList>("present");  // below the destination
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("gzipOf");  // "backup=device file": the backup holds that file

    // Folders inside a task are written with backslashes, as on the device, while the lists of
    // expected files use slashes, as below the destination.
    const QStringList internal {QStringLiteral("Internal")};
    const QStringList music {QStringLiteral("Internal\\Music")};
    const QStringList dcim {QStringLiteral("Internal\\DCIM")};
    // Both kinds of damage count as a task that was not found, and the log has to name the damage.
    // The text that must be absent is the misleading one that the missing part would cause later
    // in the run.
    QTest::newRow("task file cut inside [Config]")
        << QByteArray() << internal << 1 << false << false << false << int(gxTaskNotFound)
        << "Damaged task file"
        << "No directory selected" << QStringList() << internal << QString();
    QTest::newRow("task file without a device")
        << QByteArray() << internal << 2 << false << false << false << int(gxTaskNotFound)
        << "Damaged task file"
        << "is not ready" << QStringList() << internal << QString();
    // One missing folder does not stop the others: Music is still backed up, and the exit code
    // tells of the missing one.
    QTest::newRow("a selected folder is gone")
        << QByteArray()
        << QStringList {QStringLiteral("Internal\\Gone"), QStringLiteral("Internal\\Music")} << 0
        << false << false << false << int(gxCopyErrors)
        << "*** Directory not found on the device: Internal\\Gone" << QString()
        << QStringList {QStringLiteral("Internal/Music/s.mp3")} << QStringList() << QString();
    // The [Names] entry gives the object "note" the name s.mp3, which the folder already has. One
    // file of that name is written, and the clash is reported.
    QTest::newRow("a name used twice")
        << QByteArray("[Names]\nInternal/Music/note=s.mp3\n") << music << 0 << false << false
        << false << int(gxCopyErrors) << "*** Name used twice in \"Internal\\Music\": s.mp3"
        << QString() << QStringList {QStringLiteral("Internal/Music/s.mp3")} << QStringList()
        << QString();
    // Compressed, "note" becomes "note.gz", which is also the name of another file on the device.
    // The backup of "note" must stay, so the last column checks what the archive contains and not
    // just that it exists.
    QTest::newRow("x and x.gz, compressed")
        << QByteArray() << music << 0 << true << false << false << int(gxCopyErrors)
        << "*** \"note.gz\" in \"Internal\\Music\" would replace the backup of \"note\""
        << QString() << QStringList {QStringLiteral("Internal/Music/note.gz")} << QStringList()
        << "Internal/Music/note.gz=Internal/Music/note";
    // The same two files do not clash without compression, since both keep their own names. The
    // run then ends without an error.
    QTest::newRow("x and x.gz, plain copies") << QByteArray() << music << 0 << false << false
                                              << false << int(gxDone) << QString() << QString()
                                              << QStringList {QStringLiteral("Internal/Music/note"),
                                                     QStringLiteral("Internal/Music/note.gz")}
                                              << QStringList() << QString();
    // The device has "photos" and "Photos". The task means the one it spells exactly, and the
    // other must not be created in the backup.
    QTest::newRow("the folder as written before its case twin")
        << QByteArray() << QStringList {QStringLiteral("Internal\\photos")} << 0 << false << false
        << false << int(gxDone) << QString() << QString()
        << QStringList {QStringLiteral("Internal/photos/a.jpg")}
        << QStringList {QStringLiteral("Internal/Photos")} << QString();
    // The reason in the log has to be the one the device gave. A compressor that only saw its
    // input end early could name a reason of its own. No archive may be left.
    QTest::newRow("gzip: the device's cause of a read error")
        << QByteArray("[Faults]\nReadError=Internal/DCIM/top.txt@5\n") << dcim << 0 << true << false
        << false << int(gxCopyErrors) << "    *** Not copied: top.txt - Input/output error"
        << "Copied: top.txt" << QStringList()
        << QStringList {QStringLiteral("Internal/DCIM/top.txt.gz")} << QString();
    QTest::newRow("zip: the device's cause of a read error")
        << QByteArray("[Faults]\nReadError=Internal/DCIM/top.txt@5\n") << dcim << 0 << true << true
        << false << int(gxCopyErrors) << "    *** Not copied: top.txt - Input/output error"
        << "Copied: top.txt" << QStringList()
        << QStringList {QStringLiteral("Internal/DCIM/top.txt.zip")} << QString();
    // The destination lies below a plain file, so the system answers "Not a directory". A "No such
    // file" would come from trying to write after the folder had already failed.
    QTest::newRow("a destination that cannot be created")
        << QByteArray() << internal << 0 << false << false << true << int(gxCopyErrors)
        << "cannot be created: Not a directory"
        << "No such file" << QStringList() << QStringList() << QString();
}

void tst_DeviceMain::unattendedReportsWhatHappened()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, dirs);
    QFETCH(int, damage);
    QFETCH(bool, compress);
    QFETCH(bool, asZip);
    QFETCH(bool, blocked);
    QFETCH(int, exitCode);
    QFETCH(QString, logged);
    QFETCH(QString, notLogged);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QString, gzipOf);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    QVERIFY(phone.writeIni("[Device]\nFriendlyName=Phone \xC3\x84\n" + ini));
    // These files are on the device in every row, but a row only meets those below the folders its
    // task names.
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/note"), "the note to keep", BaseTime));
    QVERIFY(phone.addFile(
        QStringLiteral("Internal/Music/note.gz"), "not a gzip file", BaseTime + 3600));
    QVERIFY(phone.addFile(QStringLiteral("Internal/photos/a.jpg"), "a", BaseTime));
    QVERIFY(phone.addFile(QStringLiteral("Internal/Photos/b.jpg"), "b", BaseTime));
    QString bak = dir.path() + QStringLiteral("/bak");
    if (blocked) {
        QVERIFY(WriteFile(dir.path() + QStringLiteral("/blocker"), "a file"));
        // The parent of this folder is the file just written, so no folder can be made there.
        bak = dir.path() + QStringLiteral("/blocker/bak");
    }
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"),
        damage == 2 ? QString() : PhoneName, bak, dirs, compress, asZip);
    if (damage == 1) {
        // Cut where a broken copy or a full disk may leave it, inside [Config].
        const QByteArray bytes = ReadAll(task);
        // Task files are UTF-16 with a two-byte mark in front. The mark is skipped, and the rest
        // is half as many characters as bytes.
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        const qsizetype cut = text.indexOf(QStringLiteral("Overwrite="));
        QVERIFY(cut > 0);
        // The position is counted in characters, so the bytes to keep are the mark plus two for
        // each: a cut at character 40 leaves 82 bytes. The file stays valid UTF-16 and lacks only
        // its end.
        QVERIFY(WriteFile(task, bytes.left(2 + 2 * cut)));
    }
    const TRun run =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    // Empty texts mean that the row expects nothing here. The phrase must come exactly once, so a
    // problem that is repeated for each file would fail as well.
    if (!logged.isEmpty())
        QVERIFY2(run.log.count(logged) == 1, qPrintable(run.log));
    // When the task cannot be used, the log must also say which file was meant.
    if (exitCode == gxTaskNotFound)
        QVERIFY2(run.log.contains(task), qPrintable(run.log));
    if (!notLogged.isEmpty())
        QVERIFY2(!run.log.contains(notLogged), qPrintable(run.log));
    for (const QString& file : present)
        QVERIFY2(QFileInfo::exists(bak + QLatin1Char('/') + file),
            qPrintable(file + QLatin1Char('\n') + run.log));
    for (const QString& file : absent)
        QVERIFY2(!QFileInfo::exists(bak + QLatin1Char('/') + file),
            qPrintable(file + QLatin1Char('\n') + run.log));
    if (!gzipOf.isEmpty()) {
        // The pair is "backup=device file". The real gzip unpacks the backup, and the result must
        // be the device's file, here "note" and not "note.gz".
        const QStringList pair = gzipOf.split(QLatin1Char('='));
        const ToolResult out =
            runTool(QStringLiteral("gzip"), {"-dc", bak + QLatin1Char('/') + pair[0]});
        QVERIFY2(out.ok(), qPrintable(out.describe()));
        QCOMPARE(out.out, ReadAll(phone.root() + QLatin1Char('/') + pair[1]));
        // The next run says it again, and still replaces nothing.
        const TRun again =
            RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
        // A second run finds the archive already there. It must neither forget the clash nor take
        // the archive for an older backup of "note.gz".
        QCOMPARE(again.exitCode, exitCode);
        QCOMPARE(runTool(QStringLiteral("gzip"), {"-dc", bak + QLatin1Char('/') + pair[0]}).out,
            ReadAll(phone.root() + QLatin1Char('/') + pair[1]));
    }
}

// A file rewritten within two seconds of its last backup is backed up again where the
// destination keeps exact times.
void tst_DeviceMain::unattendedChangeWithinTwoSeconds()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal\\Music")}, false, false);
    const TRun first =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(first.exitCode == 0, qPrintable(Describe(first)));
    const QString copy = bak + QStringLiteral("/Internal/Music/s.mp3");
    QCOMPARE(MTime(copy), BaseTime + 180);
    // One second later than the backup: BaseTime + 181 against + 180. A comparison that allows two
    // seconds, as FAT times need, would skip the file.
    QVERIFY(phone.addFile(QStringLiteral("Internal/Music/s.mp3"), "rewritten", BaseTime + 181));
    const TRun second =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(second.exitCode == 0, qPrintable(Describe(second)));
    QVERIFY2(second.log.contains(QStringLiteral("    + Updated: s.mp3")), qPrintable(second.log));
    QCOMPARE(ReadAll(copy), QByteArray("rewritten"));
    // The new backup takes over the new time, so the next comparison starts from an exact value
    // again.
    QCOMPARE(MTime(copy), BaseTime + 181);
}

// A destination that takes nothing more is said once, with its folder, not once per file.
void tst_DeviceMain::unattendedFullDestinationSaidOnce()
{
    TinyTmpfs tmpfs(64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.reason()));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = tmpfs.path() + QStringLiteral("/bak");
    // The folders are made while there is still room, so that the run fails at writing a file and
    // not at making a folder.
    for (const char* folder : {"/Internal/DCIM/Camera", "/Internal/Music"})
        QVERIFY(QDir().mkpath(bak + QLatin1String(folder)));
    tmpfs.fill();
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal")}, false, false);
    const TRun run =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == gxCopyErrors, qPrintable(Describe(run)));
    // Four files are to be copied, and each could fail for the same reason. The first failure is
    // logged with its file, and then the folder is given up, so "Not copied" comes once and the
    // cause twice.
    QVERIFY2(run.log.count(QStringLiteral("No space left on device")) == 2, qPrintable(run.log));
    QVERIFY2(run.log.count(QStringLiteral("    *** Not copied: ")) == 1, qPrintable(run.log));
    QVERIFY2(run.log.contains(
                 QStringLiteral("*** Nothing more can be written into \"%1/Internal/DCIM/Camera\"")
                     .arg(bak)),
        qPrintable(run.log));
}

// A destination on a read-only file system: a folder that cannot be made, and one that exists
// but takes no file, each said once with its folder and the system's cause.
void tst_DeviceMain::unattendedReadOnlyDestination()
{
    TinyTmpfs tmpfs(64);
    if (!tmpfs.isMounted())
        QSKIP(qPrintable(tmpfs.reason()));
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString music = tmpfs.path() + QStringLiteral("/bak/Internal/Music");
    // Music has to exist before the file system turns read-only. Card is left out on purpose of
    // the same step, so the run meets both cases.
    QVERIFY(QDir().mkpath(music));
    // Remounting needs the right to mount; the exit status 0 confirms that the file system has
    // really become read-only.
    QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                 {QStringLiteral("-o"), QStringLiteral("remount,ro"), tmpfs.path()}),
        0);
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName,
        tmpfs.path() + QStringLiteral("/bak"),
        {QStringLiteral("Internal\\Music"), QStringLiteral("Card")}, false, false);
    const TRun run =
        RunUnattended({task, QStringLiteral("-f"), QStringLiteral("-c")}, {phone.root()});
    QVERIFY2(run.exitCode == gxCopyErrors, qPrintable(Describe(run)));
    // Three times in all: two of them are in the messages checked next, for Music as a folder that
    // takes no file and for Card as one that cannot be made.
    QVERIFY2(run.log.count(QStringLiteral("Read-only file system")) == 3, qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral(
                 "*** Nothing more can be written into \"%1\": Read-only file system")
                                  .arg(music)),
        qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral(
                 "*** The folder \"%1/bak/Card\" cannot be created: Read-only file system")
                                  .arg(tmpfs.path())),
        qPrintable(run.log));
}

// The unattended run makes no widget: with a platform that does not exist, an application
// of widgets could not even start.
void tst_DeviceMain::unattendedBuildsNoWidget()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal")}, true, false);
    const TRun run = RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")},
        {phone.root()}, QStringLiteral("sorvane-no-such-platform"));
    // The run ends well and the compressed file is there, so the whole backup was done and not
    // just the start.
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt.gz")));
}

void tst_DeviceMain::forceRunsUnattendedWhenNobodyIsThere_data()
{
    // The variables are added after RunUnattended has taken the display out, which is how the last
    // row can name a display again.
    QTest::addColumn<QStringList>("environment");
    const QString scheduled =
        QStringLiteral("SORVANE_SCHEDULED_TASK=0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4");
    QTest::newRow("no display") << QStringList();
    QTest::newRow("scheduled, no display") << QStringList {scheduled};
    // the session's display, which a timer's run must not need: there is no server behind it
    QTest::newRow("scheduled, a display named")
        << QStringList {scheduled, QStringLiteral("DISPLAY=:97")};
}

// "-force" without "-close", as a shortcut or a task may start it: with nobody there the task
// runs as it does with "-close", instead of a window that nobody sees.
void tst_DeviceMain::forceRunsUnattendedWhenNobodyIsThere()
{
    QFETCH(QStringList, environment);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString bak = dir.path() + QStringLiteral("/bak");
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal")}, true, false);
    // There is no "-close" here, so the decision to run without a window has to come from the
    // environment alone.
    const TRun run =
        RunUnattended({task, QStringLiteral("-force")}, {phone.root()}, QString(), environment);
    QVERIFY2(run.exitCode == 0, qPrintable(Describe(run)));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    QVERIFY(QFileInfo::exists(bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt.gz")));
}

// A run log linked to what is no regular file: a device takes the log as a shell's ">"
// would give it, a FIFO only when someone reads it; neither is replaced by a file.
void tst_DeviceMain::unattendedLogOfNoRegularFile_data()
{
    QTest::addColumn<QString>("node");  // "null" (a twin of /dev/null), "fifo", "read fifo"
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a device") << "null" << int(gxDone);
    QTest::newRow("a FIFO nobody reads") << "fifo" << int(gxLogNotWritten);
    QTest::newRow("a FIFO that is read") << "read fifo" << int(gxDone);
}

void tst_DeviceMain::unattendedLogOfNoRegularFile()
{
    QFETCH(QString, node);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName,
        dir.path() + QStringLiteral("/bak"), {QStringLiteral("Internal")}, true, false);
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvex6");
    // The link is made before the program has run, so the settings folder may not exist yet.
    QVERIFY(QDir().mkpath(settings));
    const QString log = settings + QStringLiteral("/gv-phone.log");
    const QString target = dir.path() + QStringLiteral("/node");
    // Numbers 1 and 3 are those of /dev/null on Linux. A node of its own is used, so that a
    // program that replaced it would not touch the system's.
    QCOMPARE(node == QLatin1String("null") ? sorvane::test::makeCharDevice(target, 1, 3)
                                           : sorvane::test::makeFifo(target),
        0);
    QVERIFY(QFile::link(target, log));
    // A failed check leaves the test at once, and the link must not stay behind for later tests.
    // After a normal run RunUnattended has removed it already, and this does nothing.
    const auto removeLink = qScopeGuard([&log] { QFile::remove(log); });
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            ::close(reader);
    });
    // The reading end has to be open before the program starts, or it would find a FIFO that
    // nobody reads. O_NONBLOCK keeps the open from waiting for a writer, and O_CLOEXEC keeps the
    // descriptor out of the program, which would otherwise hold a reading end itself.
    if (node == QLatin1String("read fifo"))
        QVERIFY((reader = ::open(
                     QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
            >= 0);
    struct stat before { };
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &before), 0);

    const TRun run =
        RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()});
    QVERIFY2(run.exitCode == exitCode, qPrintable(Describe(run)));
    struct stat after { };
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
    // Type, device number and inode together show that the node is still the same one. A log
    // written to a new file and moved into its place would change them.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    // The log cannot take this message, so it has to be on the program's output.
    if (node == QLatin1String("fifo"))
        QVERIFY2(run.output.contains(QStringLiteral("A FIFO that nobody reads")),
            qPrintable(run.output));
    if (reader >= 0) {
        // The program has ended by now, but a FIFO keeps what was written while a reader holds it
        // open. 65536 bytes is the usual capacity of a pipe on Linux, so one read can fetch the
        // log.
        QByteArray text(65536, '\0');
        const ssize_t n = ::read(reader, text.data(), size_t(text.size()));
        // A failed read gives -1, which is raised to 0 so that the message text is not cut with a
        // negative length.
        QVERIFY2(n > 0 && text.left(int(n)).contains("4 files copied"),
            text.left(int(qMax<ssize_t>(n, 0))).constData());
    }
}

// A task that names no folder would back up nothing: the window says so before it saves
// one, and its unattended run does not end as a success.
void tst_DeviceMain::taskWithoutFolder()
{
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    const QString task = dir.path() + QStringLiteral("/none.gvj");
    {
        TOpenForm f({phone.root()});
        Control<THistoryCombo>(f.form, "edDestDir")
            .setEditText(dir.path() + QStringLiteral("/bak"));
        Control<QTreeWidget>(f.form, "tvObjects").clearSelection();
        RecordingMessageService messages;
        QVERIFY(!f.form.SaveTaskFile(task));  // the default answer: not saved
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages[0].text.contains(QStringLiteral("No directory selected")),
            qPrintable(messages.messages[0].text));
        // The question comes before the file is written, so after the refusal there is no file at
        // all.
        QVERIFY(!QFileInfo::exists(task));
        // With Yes the same task is saved without a folder. This is the file that the unattended
        // run below has to refuse.
        messages.answer = mrYes;
        QVERIFY(f.form.SaveTaskFile(task));
        QVERIFY(QFileInfo::exists(task));
        // With a folder, nothing is asked.
        messages.messages.clear();
        SelectOnly(f.form, {QStringLiteral("Internal\\Music")});
        QVERIFY(f.form.SaveTaskFile(dir.path() + QStringLiteral("/music.gvj")));
        QVERIFY(messages.messages.isEmpty());
    }
    const TRun run =
        RunUnattended({task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()});
    // A task without a folder gets the same exit code as a damaged one. It is reported once, and
    // no backup folder is made.
    QVERIFY2(run.exitCode == gxTaskNotFound, qPrintable(Describe(run)));
    QVERIFY2(run.log.count(QStringLiteral("No directory selected")) == 1, qPrintable(run.log));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/bak")));
}

void tst_DeviceMain::destinationWithoutModes_data()
{
    QTest::addColumn<QString>("refused");  // RefuseModesVariable or RefuseTimesVariable
    // The error and the cause belong together: the number goes to the preloaded library, and the
    // text is what the log must show for it. In the first row nothing is preloaded, so only the
    // text counts.
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QString>("cause");

    // A real FAT stick through fusefat, without the preload. Plain copies only: fusefat 0.1a
    // puts a write over the start of a small file at its end instead, which the gzip writer's
    // sizes meet.
    QTest::newRow("fusefat stick") << QString() << ENOSYS << false << "Function not implemented";
    // The rows differ in what is refused and with which error. The program must treat each of them
    // as a limit of the destination and not as a failed copy.
    QTest::newRow("FAT through FUSE: no mode")
        << RefuseModesVariable << ENOSYS << false << "Function not implemented";
    QTest::newRow("FAT through FUSE: no mode, gzip")
        << RefuseModesVariable << ENOSYS << true << "Function not implemented";
    QTest::newRow("vfat without quiet: mode refused")
        << RefuseModesVariable << EPERM << false << "Operation not permitted";
    QTest::newRow("no mode, unsupported")
        << RefuseModesVariable << EOPNOTSUPP << true << "Operation not supported";
    QTest::newRow("no times") << RefuseTimesVariable << EPERM << false << "Operation not permitted";
}

// A destination that cannot hold a file's mode, owner or time still gets every file: that is
// said once, as cp -a warns, and the run succeeds. The refusal comes from the preloaded
// kernel refusals, for the backup folder only.
void tst_DeviceMain::destinationWithoutModes()
{
    QFETCH(QString, refused);
    QFETCH(int, error);
    QFETCH(bool, compress);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const FolderDevice phone = MakePhone(dir.path() + QStringLiteral("/phone"));
    // Declared outside the branch because the mount has to last until the end of the test. It
    // stays empty when the refusals are preloaded.
    std::optional<FuseMirror> stick;
    QString bak = dir.path() + QStringLiteral("/stick");
    QStringList env;
    if (refused.isEmpty()) {
        stick.emplace(FuseMirror::Kind::FatStick);
        // A system that cannot mount the stick skips this row with the reason and does not fail
        // it.
        if (!stick->isMounted())
            QSKIP(qPrintable(QStringLiteral("no FAT stick through FUSE: ") + stick->reason()));
        bak = stick->path() + QStringLiteral("/bak");
    } else {
        // The refusal is written as "variable=error:folder", so EPERM gives "1:" followed by the
        // backup folder. RunUnattended splits at the first equals sign, which leaves a later one
        // in the value whole.
        env = QStringList {QStringLiteral("LD_PRELOAD=") + QString::fromUtf8(KernelRefusalsLibrary),
            refused + QStringLiteral("=%1:%2").arg(error).arg(bak)};
    }
    QVERIFY(QDir().mkpath(bak));
    const QString task = WriteTask(dir.path() + QStringLiteral("/phone.gvj"), PhoneName, bak,
        {QStringLiteral("Internal")}, compress, false);
    const TRun run = RunUnattended(
        {task, QStringLiteral("-force"), QStringLiteral("-close")}, {phone.root()}, {}, env);
    QVERIFY2(run.exitCode == gxDone, qPrintable(Describe(run)));
    // Errors are marked with "*** ". The warning about the destination has to come without this
    // mark, and the exit code has to be that of a run without errors.
    QVERIFY2(!run.log.contains(QStringLiteral("*** ")), qPrintable(run.log));
    // Once for the whole run, although four files meet the refusal, and with the system's text in
    // the brackets.
    QVERIFY2(
        run.log.count(QStringLiteral("cannot hold the files' modes, owners or times (") + cause)
            == 1,
        qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("  4 files copied")), qPrintable(run.log));
    const QString note = bak + QStringLiteral("/Internal/DCIM/Camera/n1.txt")
        + (compress ? QStringLiteral(".gz") : QString());
    // The contents are compared after unpacking with the real gzip, so a refused mode or time must
    // not cost a byte of the file.
    if (compress) {
        const ToolResult out = runTool(QStringLiteral("gzip"), {"-dc", note});
        QVERIFY2(out.ok(), qPrintable(out.describe()));
        QCOMPARE(out.out, NoteText);
    } else
        QCOMPARE(ReadAll(note), NoteText);
    // An mp3 is a plain copy in each row, with or without compression.
    QCOMPARE(ReadAll(bak + QStringLiteral("/Internal/Music/s.mp3")), QByteArray(300, 'm'));
    // fusefat keeps times its own way; the preload refuses only what it is asked to.
    if (refused == QLatin1String(RefuseModesVariable))
        QCOMPARE(MTime(bak + QStringLiteral("/Internal/Music/s.mp3")), BaseTime + 180);
    // Nothing half-made beside the backups.
    QDirIterator it(bak, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // A name with a dot in front would be a temporary file left over when the last step on it was
    // refused. next() moves on to the file, and filePath() then names the same one for the
    // message.
    while (it.hasNext())
        QVERIFY2(!it.next().section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')),
            qPrintable(it.filePath()));
}

// The moc file comes last because the class with Q_OBJECT is defined in this source file and not
// in a header, and the generated code needs the full class before it.
SORVANE_TEST_MAIN(tst_DeviceMain)
#include "tst_DeviceMain.moc"
