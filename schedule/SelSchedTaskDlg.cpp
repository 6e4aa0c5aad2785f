/*
 * Lists the scheduled tasks with an action that matches a filter and lets the user inspect,
 * switch, run, stop, delete or pick one. Free functions hold the rules; the dialog takes its rows
 * from SchedTaskRows, sorts them and draws them through ShowList, ShowDetails and UpdateControls.
 * The selection is kept as a Uuid and looked up again when needed, because a deletion rebuilds the
 * task objects. A timer refills the list when statuses differ from LastStatus, and FBusy holds it
 * off during an action. Execute sets the scheduler and the filter, without which the list stays
 * empty.
 */
#include "schedule/SelSchedTaskDlg.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/SvUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QCollator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// the whole text of a shortened detail field
constexpr char FullTextProperty[] = "sorvaneFullText";

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

int Sign(int N)
{
    return (N > 0) - (N < 0);
}

// Locale order with case ignored. Sign reduces the answer to -1, 0 or 1, which CompareTaskRows can
// negate.
int CompareText(const QString& A, const QString& B)
{
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    return Sign(Collator.compare(A, B));
}

// An invalid time counts as 0, so in ascending order tasks without a time come before the dated
// ones. The values are compared, not subtracted, because a difference in milliseconds may not fit
// an int.
int CompareTime(const QDateTime& A, const QDateTime& B)
{
    const qint64 X = A.isValid() ? A.toMSecsSinceEpoch() : 0;
    const qint64 Y = B.isValid() ? B.toMSecsSinceEpoch() : 0;
    return (X > Y) - (X < Y);
}

// Text broken at blanks into lines of at most Width characters (longer words stay whole).
QString WrapText(const QString& Text, int Width)
{
    QStringList Lines;
    QString Line;
    for (const QString& Word : Text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 counts the blank before the word. With Width 10, "one two three" breaks before
        // "three", since 7 + 1 + 5 is 13.
        if (!Line.isEmpty() && Line.size() + 1 + Word.size() > Width) {
            Lines.append(Line);
            Line.clear();
        }
        Line += (Line.isEmpty() ? QString() : QStringLiteral(" ")) + Word;
    }
    if (!Line.isEmpty())
        Lines.append(Line);
    return Lines.join(u'\n');
}

QDateTime LocalTime(TDateTime Value)
{
    // Zero and below stand for "no time" and become an invalid QDateTime, which CompareTime treats
    // as 0.
    return Value > 0 ? DateTimeToQDateTime(Value, Qt::LocalTime) : QDateTime();
}

// An ETaskError is asked for its own Message(); other exceptions offer only what(), which is read
// in the local 8-bit encoding.
QString ErrorText(const std::exception& E)
{
    if (const auto* Task = dynamic_cast<const ETaskError*>(&E))
        return Task->Message();
    return QString::fromLocal8Bit(E.what());
}

}  // namespace

// ---- Rules ----

QList<TTaskRow> SchedTaskRows(
    TWinTaskFolder& Folder, const QString& Filter, QList<TWinTaskStatus>& Statuses)
{
    QList<TTaskRow> Rows;
    Statuses.clear();
    for (int i = 0; i < Folder.TaskCount(); ++i) {
        TWinRegisteredTask* Task = Folder.GetTask(i);
        const TWinTaskStatus Status = Task->Status();
        // Recorded before the filter, one entry for each task in the folder, because
        // TaskStatusesChanged compares by folder index. Placed after the filter, the counts would
        // differ and the timer would refill the list at each tick.
        Statuses.append(Status);
        if (Task->IndexOfApp(Filter) < 0)
            continue;
        TTaskRow Row;
        // The index within the folder, not within Rows: filtering and sorting move the row but not
        // the task.
        Row.TaskIndex = i;
        Row.Uuid = Task->Uuid();
        Row.Name = Task->TaskName();
        Row.Status = Status;
        Row.StatusText = StatusToString(Status);
        Row.LastResult = Task->LastResult();
        Row.LastRun = LocalTime(Task->LastRunTime());
        Row.LastRunText = Task->LastRunTimeAsString();
        // The text decides: without one the time is cleared too, so the row sorts as not yet run
        // whatever LastRunTime gave.
        if (Row.LastRunText.isEmpty()) {
            Row.LastRun = QDateTime();
            Row.LastRunText = TrS("Not yet run");
        }
        Row.NextRun = LocalTime(Task->NextRunTime());
        Row.NextRunText = Task->NextRunTimeAsString();
        if (Row.NextRunText.isEmpty()) {
            Row.NextRun = QDateTime();
            const TWinTask* Definition = Task->Definition();
            // A task without a next time may still be waiting for an event. The first trigger
            // alone is looked at, and types other than event and logon leave the column empty.
            if (Definition->TriggerCount() > 0) {
                const TWinTaskTriggerType Type = Definition->GetTrigger(0)->TriggerType();
                if (Type == ttEvent)
                    Row.NextRunText = TrS("on wake up");
                else if (Type == ttLogon)
                    Row.NextRunText = TrS("on logon");
            }
        }
        Rows.append(Row);
    }
    return Rows;
}

bool TaskStatusesChanged(const TWinTaskFolder& Folder, const QList<TWinTaskStatus>& Statuses)
{
    // The count goes first: it reveals added or removed tasks and keeps the index into Statuses
    // valid in the loop.
    if (Folder.TaskCount() != Statuses.size())
        return true;
    for (int i = 0; i < Folder.TaskCount(); ++i)
        if (Folder.GetTask(i)->Status() != Statuses[i])
            return true;
    return false;
}

int NextSortTag(int Tag, int Column)
{
    // The low four bits of a tag hold the column and SortDescending is a flag beside them, so it
    // must lie outside those bits. A click on the current column flips the direction. Another
    // column starts descending, except the name, which starts ascending: from tcName a click on
    // tcStatus gives tcStatus with SortDescending, a second click plain tcStatus.
    if ((Tag & 15) == Column)
        return Tag ^ SortDescending;
    return Column == tcName ? Column : Column | SortDescending;
}

int CompareTaskRows(const TTaskRow& A, const TTaskRow& B, int Tag)
{
    int R;
    switch (Tag & 15) {
    case tcStatus:
        R = CompareText(A.StatusText, B.StatusText);
        break;
    case tcLastRun:
        R = CompareTime(A.LastRun, B.LastRun);
        break;
    case tcNextRun:
        R = CompareTime(A.NextRun, B.NextRun);
        break;
    default:
        R = CompareText(A.Name, B.Name);
        break;
    }
    // Negating leaves 0 as 0, so equal rows count as equal in both directions and the stable sort
    // keeps their order.
    return Tag & SortDescending ? -R : R;
}

void SortTaskRows(QList<TTaskRow>& Rows, int Tag)
{
    // Stable, so sorting by name and then by status leaves the names in order within each status.
    // That lasts until FillList builds the rows anew in folder order.
    std::stable_sort(Rows.begin(), Rows.end(),
        [Tag](const TTaskRow& A, const TTaskRow& B) { return CompareTaskRows(A, B, Tag) < 0; });
}

// A running task shows the switch on but locked, and its run button stops it. A disabled task can
// be switched on but not run. Statuses other than ready and disabled lock the switch.
TTaskControls TaskControlsFor(TWinTaskStatus Status)
{
    TTaskControls C;
    C.SwitchEnabled = Status == tsReady || Status == tsDisabled;
    C.SwitchOn = Status != tsDisabled;
    // a task that is gone (Unknown) cannot be run either
    C.RunEnabled = Status != tsDisabled && Status != tsUnknown;
    C.RunStops = Status == tsRunning;
    return C;
}

QString TaskResultHint(int Code)
{
    QString Text;
    // Success has no hint, and ShowList sets no tooltip for an empty text.
    if (Code == 0)
        return Text;
    // The order of the tests matters: a negative code that carries an errno gets the system's
    // text, and only the remaining negative ones are shown as hex. The cast to quint32 drops the
    // sign, so -1 reads 0xFFFFFFFF. Other positive codes go to TaskResultText.
    if (Code == SCHED_S_TASK_HAS_NOT_RUN)
        Text = TrS("The task has not yet run.");
    else if (Code == SCHED_S_TASK_TERMINATED)
        Text = TrS("The task was stopped.");
    else if (Code == TaskRefusedOnBattery)
        Text = TrS("The task did not start: the computer runs on battery power.");
    else if (Code == TaskRefusedNoNetwork)
        Text = TrS("The task did not start: no network connection is available.");
    else if (ErrnoFromHResult(Code) != 0)
        Text = SystemErrorText(ErrnoFromHResult(Code));
    else if (Code < 0)
        Text = TryFormat(TrS("Error code %s"),
            {QStringLiteral("0x") + QString::number(quint32(Code), 16).toUpper()});
    else
        Text = TaskResultText(Code);
    return WrapText(Text, 50);
}

// A task that has not run gets no mark. Any other code except 0 counts as bad, including that of a
// task the user stopped.
TResultMark TaskResultMark(int Code)
{
    if (Code == SCHED_S_TASK_HAS_NOT_RUN)
        return TResultMark::None;
    return Code == 0 ? TResultMark::Good : TResultMark::Bad;
}

TModalResult SelectorResult(TModalResult Closed, int SelectedTaskIndex, bool Changed)
{
    // A deletion or a missing selection outranks the way the dialog was closed: deleting one task
    // and then pressing Close gives mrYes, not mrCancel.
    return SelectedTaskIndex < 0 || Changed ? mrYes : Closed;
}

int SelectorTriggerIndex(int TriggerCount, int SelectedLine)
{
    if (TriggerCount <= 0)
        return -1;
    return SelectedLine >= 0 && SelectedLine < TriggerCount ? SelectedLine : 0;
}

// ---- The switch ----

TToggleSwitch::TToggleSwitch(QWidget* Parent) : QAbstractButton(Parent)
{
    // A checkable button changes its state before it emits clicked, so tsStatusClick reads the
    // state the user wants.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TToggleSwitch::sizeHint() const
{
    const int H = fontMetrics().height() + 4;
    return QSize(2 * H, H);
}

void TToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter P(this);
    P.setRenderHint(QPainter::Antialiasing);
    const QRectF Track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal R = Track.height() / 2;
    P.setPen(palette().color(QPalette::Mid));
    P.setBrush(palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
    P.drawRoundedRect(Track, R, R);
    const QColor Thumb = !isEnabled() ? palette().color(QPalette::Mid)
        : isChecked()                 ? QColor(Qt::darkGreen)
                                      : QColor(Qt::red);
    const qreal D = Track.height() - 4;
    // The thumb keeps 2 pixels from the track's edge. In a widget of 40 by 20 the track runs from
    // 1 to 39 and D is 14, so X is 23 when on and 3 when off.
    const qreal X = isChecked() ? Track.right() - 2 - D : Track.left() + 2;
    P.setPen(Qt::NoPen);
    P.setBrush(Thumb);
    P.drawEllipse(QRectF(X, Track.top() + 2, D, D));
    if (hasFocus()) {
        P.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        P.setBrush(Qt::NoBrush);
        P.drawRoundedRect(Track, R, R);
    }
}

// ---- The dialog ----

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("SelectSchedTaskDialog"));
    setWindowTitle(TrS("Select Scheduled Task"));

    lvTasks = new QTreeWidget(this);
    lvTasks->setColumnCount(4);
    lvTasks->setHeaderLabels(
        {TrS("Name"), TrS("Status"), TrS("Last run time"), TrS("Next run time")});
    lvTasks->setRootIsDecorated(false);
    lvTasks->setUniformRowHeights(true);
    lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTasks->header()->setSectionsClickable(true);
    lvTasks->header()->setSortIndicatorShown(true);
    lvTasks->header()->setSortIndicator(tcName, Qt::AscendingOrder);
    lvTasks->header()->setStretchLastSection(false);
    // the name takes what the three other columns leave
    lvTasks->header()->setSectionResizeMode(tcName, QHeaderView::Stretch);
    lvTasks->header()->setMinimumSectionSize(40);

    gbDetails = new QGroupBox(this);
    auto* Form = new QFormLayout;
    auto AddDetail = [&](const char* Label) {
        auto* Edit = new QLineEdit(gbDetails);
        Edit->setReadOnly(true);
        // the layout gives the field its width only when the dialog shows, after its text
        Edit->installEventFilter(this);
        Form->addRow(TrS(Label), Edit);
        return Edit;
    };
    edUserAccount = AddDetail("User account:");
    edComment = AddDetail("Description:");
    edCreator = AddDetail("Creator:");
    edStatus = AddDetail("Created:");
    edApplication = AddDetail("Application:");
    edParameters = AddDetail("Command line parameters:");
    edWorkDir = AddDetail("Start in (optional):");
    lbTriggers = new QListWidget(gbDetails);
    lbTriggers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbTriggers->setMaximumHeight(fontMetrics().height() * 5);
    Form->addRow(TrS("Time schedule:"), lbTriggers);
    tsStatus = new TToggleSwitch(gbDetails);
    btbRun = new QToolButton(gbDetails);
    btbRun->setIconSize(QSize(20, 20));
    btnDelete = new QPushButton(TrS("Delete task"), gbDetails);
    auto* StateRow = new QHBoxLayout;
    StateRow->addWidget(tsStatus);
    StateRow->addSpacing(12);
    StateRow->addWidget(btbRun);
    StateRow->addStretch();
    StateRow->addWidget(btnDelete);
    Form->addRow(TrS("Enabled:"), StateRow);
    gbDetails->setLayout(Form);

    btbEdit = new QPushButton(TrS("Edit task"), this);
    btbCancel = new QPushButton(TrS("Close"), this);
    btbEdit->setDefault(true);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    Buttons->addWidget(btbEdit);
    Buttons->addWidget(btbCancel);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lvTasks, 1);
    Layout->addWidget(gbDetails);
    Layout->addLayout(Buttons);
    resize(640, 520);

    tmUpdate = new QTimer(this);
    // Set up here but started and stopped by Execute, so nothing polls while the dialog is closed.
    tmUpdate->setInterval(1000);
    NameControls({{lvTasks, "lvTasks"}, {gbDetails, "gbDetails"}, {edUserAccount, "edUserAccount"},
        {edComment, "edComment"}, {edCreator, "edCreator"}, {edStatus, "edStatus"},
        {edApplication, "edApplication"}, {edParameters, "edParameters"}, {edWorkDir, "edWorkDir"},
        {lbTriggers, "lbTriggers"}, {tsStatus, "tsStatus"}, {btbRun, "btbRun"},
        {btnDelete, "btnDelete"}, {btbEdit, "btbEdit"}, {btbCancel, "btbCancel"},
        {tmUpdate, "tmUpdate"}});

    connect(tmUpdate, &QTimer::timeout, this, [this] { tmUpdateTimer(); });
    // Bound to clicked and not to toggled: UpdateControls calls setChecked, which emits toggled
    // and would start a change of the task by itself.
    connect(tsStatus, &QAbstractButton::clicked, this, [this] { tsStatusClick(); });
    connect(btbRun, &QToolButton::clicked, this, [this] { btbRunClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    // Closing goes through the dialog's own done, which asks first when no task is selected.
    connect(btbEdit, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btbCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, [this] { done(QDialog::Accepted); });
    connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> Items = lvTasks->selectedItems();
        // An emptied selection is ignored, so the last chosen Uuid and its details stay.
        if (Items.isEmpty())
            return;
        FSelectedUuid = Items.first()->data(0, Qt::UserRole).toString();
        ShowDetails();
    });
    connect(lvTasks->header(), &QHeaderView::sectionClicked, this,
        [this](int Column) { lvTasksColumnClick(Column); });

    SetStaticTabStops(this, ScreenReaderActive);
}

TSelectSchedTaskDialog::~TSelectSchedTaskDialog()
{
    tmUpdate->stop();
}

TWinTaskFolder* TSelectSchedTaskDialog::Folder() const
{
    return FWinTask ? FWinTask->TaskFolder() : nullptr;
}

// Answers null when nothing is chosen or the chosen task has left the folder, so callers must
// check it. Do not keep the pointer across a refill, a deletion or a question to the user.
TWinRegisteredTask* TSelectSchedTaskDialog::SelectedTask() const
{
    TWinTaskFolder* F = Folder();
    if (!F || FSelectedUuid.isEmpty())
        return nullptr;
    for (int i = 0; i < F->TaskCount(); ++i)
        if (F->GetTask(i)->Uuid() == FSelectedUuid)
            return F->GetTask(i);
    return nullptr;
}

int TSelectSchedTaskDialog::FillList(bool Refresh)
{
    TWinTaskFolder* F = Folder();
    // With Refresh the folder is read again and the selection dropped, so that ShowList picks the
    // first row. Without it the tasks at hand are listed again and the selection is kept.
    if (Refresh)
        FSelectedUuid.clear();
    FRows.clear();
    if (F) {
        if (Refresh)
            F->Refresh();
        // Also renews LastStatus, so the next timer tick compares with what is now shown.
        FRows = SchedTaskRows(*F, FFilter, LastStatus);
        SortTaskRows(FRows, FSortTag);
    }
    ShowList();
    return int(FRows.size());
}

void TSelectSchedTaskDialog::ShowList()
{
    // Keeps the selection handler quiet while the list is rebuilt; otherwise it could change
    // FSelectedUuid halfway and fill the details repeatedly. ShowDetails is called once at the end
    // instead.
    const QSignalBlocker Block(lvTasks);
    lvTasks->clear();
    QTreeWidgetItem* Selected = nullptr;
    const QIcon Good = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon Bad = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const TTaskRow& Row : FRows) {
        auto* Item = new QTreeWidgetItem(
            lvTasks, {Row.Name, Row.StatusText, Row.LastRunText, Row.NextRunText});
        // Ties the line to its task, since its position changes with each sort.
        Item->setData(0, Qt::UserRole, Row.Uuid);
        switch (TaskResultMark(Row.LastResult)) {
        case TResultMark::Good:
            Item->setIcon(0, Good);
            break;
        case TResultMark::Bad:
            Item->setIcon(0, Bad);
            break;
        case TResultMark::None:
            break;
        }
        const QString Hint = TaskResultHint(Row.LastResult);
        if (!Hint.isEmpty())
            Item->setToolTip(0, Hint);
        if (Row.Uuid == FSelectedUuid)
            Selected = Item;
    }
    // locale date texts may be wider than the usual column widths
    const int Widths[] = {0, 81, 121, 121};
    // The name column is skipped because it stretches; its 0 only keeps Widths indexed by column.
    // Last run time gets 121 for contents of 90 and 150 for contents of 150.
    for (int Column = tcStatus; Column <= tcNextRun; ++Column) {
        lvTasks->resizeColumnToContents(Column);
        lvTasks->setColumnWidth(Column, qMax(Widths[Column], lvTasks->columnWidth(Column)));
    }
    // The chosen task may be gone or may no longer match the filter; the first row then takes
    // over.
    if (!Selected && lvTasks->topLevelItemCount() > 0)
        Selected = lvTasks->topLevelItem(0);
    if (Selected) {
        Selected->setSelected(true);
        lvTasks->setCurrentItem(Selected);
        FSelectedUuid = Selected->data(0, Qt::UserRole).toString();
    } else {
        FSelectedUuid.clear();
    }
    ShowDetails();
}

void TSelectSchedTaskDialog::SetDetail(QLineEdit* Edit, const QString& Text)
{
    // Keeps the whole text, so a later resize shortens the original again and not an already
    // shortened form.
    Edit->setProperty(FullTextProperty, Text);
    const QFontMetrics Metrics = Edit->fontMetrics();
    // Leaves 12 pixels of the field unused and assumes at least 40, as the field may have no real
    // width before the layout has run: 200 gives 188, 30 gives 40.
    const int Width = qMax(40, Edit->width() - 12);
    const QString Shown = MinimizeName(
        Text, Width, [&Metrics](const QString& S) { return Metrics.horizontalAdvance(S); });
    Edit->setText(Shown);
    Edit->setCursorPosition(0);
    // The whole text appears as a tooltip only when the field shows less than that.
    Edit->setToolTip(Shown == Text ? QString() : Text);
}

void TSelectSchedTaskDialog::ShowDetails()
{
    TWinRegisteredTask* Task = SelectedTask();
    // done and SelectorResult rely on this index, where -1 means that no task is selected.
    SelectedTaskIndex = Task ? Task->TaskIndex() : -1;
    lbTriggers->clear();
    if (!Task) {
        gbDetails->setTitle(TrS("Properties of task: "));
        for (QLineEdit* Edit :
            {edUserAccount, edComment, edCreator, edStatus, edApplication, edParameters, edWorkDir})
            SetDetail(Edit, QString());
        UpdateControls();
        return;
    }
    TWinTask* Definition = Task->Definition();
    gbDetails->setTitle(TrS("Properties of task: ") + Task->TaskName());
    SetDetail(edUserAccount, Definition->UserId());
    SetDetail(edComment, Definition->Description());
    SetDetail(edStatus, Definition->DateAsString());
    SetDetail(edCreator, Definition->Author());
    QString Program, Arguments, WorkDir;
    try {
        // Shows the first action that matches the filter; further actions of the task are not
        // displayed.
        const int Action = Definition->IndexOfApp(FFilter);
        if (Action >= 0) {
            Program = Definition->GetAction(Action)->GetPath();
            Arguments = Definition->GetAction(Action)->GetArguments();
            WorkDir = Definition->GetAction(Action)->GetWorkingDirectory();
        }
    } catch (const std::exception&) {
        // listed tasks have an exec action; a definition changed meanwhile shows none
    }
    SetDetail(edApplication, Program);
    SetDetail(edParameters, Arguments);
    SetDetail(edWorkDir, WorkDir);
    for (int i = 0; i < Definition->TriggerCount(); ++i)
        lbTriggers->addItem(QString::number(i + 1) + QStringLiteral(": ")
            + Definition->GetTrigger(i)->TriggerString());
    UpdateControls();
}

void TSelectSchedTaskDialog::UpdateControls()
{
    TWinRegisteredTask* Task = SelectedTask();
    // Without a task the controls follow tsUnknown, so the switch and the run button are disabled.
    const TTaskControls C = TaskControlsFor(Task ? Task->Status() : tsUnknown);
    tsStatus->setEnabled(Task && C.SwitchEnabled);
    tsStatus->setChecked(C.SwitchOn);
    tsStatus->update();
    btbRun->setEnabled(Task && C.RunEnabled);
    btbRun->setIcon(
        style()->standardIcon(C.RunStops ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    btbRun->setToolTip(C.RunStops ? TrS("Stop task") : TrS("Run task"));
    btnDelete->setEnabled(Task != nullptr);
}

void TSelectSchedTaskDialog::tmUpdateTimer()
{
    TWinTaskFolder* F = Folder();
    // An open confirmation runs its own event loop, in which this timer still fires. FBusy keeps
    // it from rebuilding the list under the question.
    if (FBusy || !F)
        return;
    try {
        if (TaskStatusesChanged(*F, LastStatus)) {
            FillList(false);
            UpdateControls();
        }
    } catch (const std::exception& E) {
        // the poll never stops the dialog; the next change shows again
        tmUpdate->stop();
        ErrorDialog(ErrorText(E));
    }
}

void TSelectSchedTaskDialog::tsStatusClick()
{
    TWinRegisteredTask* Task = SelectedTask();
    if (!Task) {
        UpdateControls();
        return;
    }
    FBusy = true;
    try {
        Task->SetEnabled(tsStatus->isChecked());
    } catch (const std::exception& E) {
        ErrorDialog(ErrorText(E));
    }
    FBusy = false;
    // Runs after a failure too: the switch then returns to the status the task reports, instead of
    // staying where the user clicked it.
    FillList(false);
    UpdateControls();
}

void TSelectSchedTaskDialog::btbRunClick()
{
    if (!SelectedTask())
        return;
    // Stays set through question and action, so the timer does not refill the list in between. It
    // is reset after the catch and so on both paths.
    FBusy = true;
    try {
        const TWinTaskStatus Status = SelectedTask()->Status();
        // the confirmation waits for the user: the task is looked up again afterwards
        if (Status == tsReady) {
            if (ConfirmDialog(TrS("Run selected task?")) && SelectedTask())
                SelectedTask()->Run();
        } else if (Status == tsRunning) {
            if (ConfirmDialog(TrS("Stop selected task?")) && SelectedTask())
                SelectedTask()->Stop();
        }
    } catch (const std::exception& E) {
        ErrorDialog(ErrorText(E));
    }
    FBusy = false;
    FillList(false);
    UpdateControls();
    QApplication::processEvents();
}

void TSelectSchedTaskDialog::btnDeleteClick()
{
    TWinTaskFolder* F = Folder();
    if (!F || !SelectedTask())
        return;
    FBusy = true;
    const bool Sure = ConfirmDialog(TrS("Delete selected task?"));
    FBusy = false;
    // Looked up after the question, because the task may have vanished while the user was
    // deciding.
    TWinRegisteredTask* Task = SelectedTask();
    if (!Sure || !Task)
        return;
    const QString Name = Task->TaskName();
    // the deletion rebuilds every task object: Task is not used after it
    if (!F->DeleteTask(Name)) {
        ErrorDialog(F->ErrorMessage());
        return;
    }
    // Makes Execute answer mrYes however the dialog is closed later, which tells the caller that
    // the tasks are no longer the same.
    Changed = true;
    // With the last matching task deleted there is nothing left to choose, so the dialog closes by
    // itself.
    if (FillList(true) == 0)
        done(mrYes);
}

void TSelectSchedTaskDialog::lvTasksColumnClick(int Column)
{
    // Sorts the rows at hand without asking the folder again. The selected task stays selected, as
    // ShowList finds it by its Uuid.
    FSortTag = NextSortTag(FSortTag, Column);
    lvTasks->header()->setSortIndicator(
        Column, FSortTag & SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    SortTaskRows(FRows, FSortTag);
    ShowList();
}

void TSelectSchedTaskDialog::done(int Result)
{
    // Only an accepting close without a selected task is questioned, and answering yes keeps the
    // dialog open. Cancelling goes straight through.
    if (Result == QDialog::Accepted && SelectedTaskIndex < 0
        && ConfirmDialog(TrS("No task selected - rectify?")))
        return;
    QDialog::done(Result);
}

void TSelectSchedTaskDialog::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_F1) {
        ShowHelpTopic(QStringLiteral("sv-sched.html#tasks"));
        return;
    }
    // Keys that are not taken here go on to QDialog, which handles Escape and the default button.
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

bool TSelectSchedTaskDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    auto* Edit = qobject_cast<QLineEdit*>(Watched);
    // A field without the property has not been filled by SetDetail yet and is left alone. The
    // event is passed on afterwards, so the field still handles its own resize.
    if (Edit && Event->type() == QEvent::Resize && Edit->property(FullTextProperty).isValid())
        SetDetail(Edit, Edit->property(FullTextProperty).toString());
    return QDialog::eventFilter(Watched, Event);
}

void TSelectSchedTaskDialog::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    // the shortened texts follow the new width
    if (FWinTask)
        ShowDetails();
}

TModalResult TSelectSchedTaskDialog::Execute(const QString& ATitle,
    TWinTaskScheduler* ATaskSchedule, const QString& AFilter, int& ATaskIndex, int& ATrgIndex)
{
    setWindowTitle(TrS("Select Scheduled Task") + QStringLiteral(" (") + ATitle + u')');
    FWinTask = ATaskSchedule;
    FFilter = AFilter;
    SelectedTaskIndex = -1;
    Changed = false;
    int Count = 0;
    try {
        // If this throws, Count stays 0, and after the message the call ends like one with an
        // empty list.
        Count = FillList(true);
    } catch (const std::exception& E) {
        ErrorDialog(ErrorText(E));
    }
    // Nothing to choose from: the dialog is not opened, and ATrgIndex keeps the caller's value.
    if (Count == 0) {
        ATaskIndex = -1;
        return mrNo;
    }
    PlaceFormOnScreen(this, std::nullopt);
    tmUpdate->start();
    const int Closed = exec();
    tmUpdate->stop();
    // Looked up once more, since refills and deletions may have moved or removed the task while
    // the dialog was open.
    TWinRegisteredTask* Task = SelectedTask();
    SelectedTaskIndex = Task ? Task->TaskIndex() : -1;
    ATaskIndex = SelectedTaskIndex;
    // mrYes comes from btnDeleteClick when the list has become empty; other codes, such as that of
    // Close, count as mrCancel.
    const TModalResult Result = Closed == QDialog::Accepted ? mrOk
        : Closed == mrYes                                   ? mrYes
                                                            : mrCancel;
    // ATrgIndex is set only for an accepted task. A trigger line chosen before cancelling has no
    // effect.
    if (Closed == QDialog::Accepted && Task)
        ATrgIndex =
            SelectorTriggerIndex(Task->Definition()->TriggerCount(), lbTriggers->currentRow());
    return SelectorResult(Result, SelectedTaskIndex, Changed);
}

TModalResult ShowSelectSchedTaskDialog(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
    const QString& AFilter, int& ATaskIndex, int& ATrgIndex, QWidget* Parent)
{
    TSelectSchedTaskDialog Dialog(Parent);
    return Dialog.Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
}
