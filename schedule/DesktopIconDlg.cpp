/*
 * Turns the option line of a desktop shortcut into dialog controls and composes a new line from
 * them once the user confirms. Execute drives a run: Prepare parses the line with
 * ReadDesktopIconOptions and sets the controls, the handlers keep dependent controls and the
 * members AutoTaskNr, ActErr and FAct in step while the dialog is open, and Current gathers the
 * state for DesktopIconOptionLine. FTask and FDesc hold the caller's texts so that the choice of
 * an automatic task can be undone. Prepare has to run before the handlers, because they read
 * FAutoItems, FTask and FDesc. The ShowDesktopIconDialog forms all end in the one with an int
 * RunAs.
 */
#include "schedule/DesktopIconDlg.h"

#include "common/StringUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Process.h"
#include "platform/Translation.h"
#include "schedule/ErrorActionDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Mt(const char* Text)
{
    return TrD(QStringLiteral("sorvmail"), Text);
}

// The position of a word is both TDesktopIconOptions::Status and the id of the status radio
// button, so the order must match StatusItems in the constructor. StatusWord and StatusIndex write
// the count 5 out; a new word needs both changed.
const char* const StatusWords[] = {"quiet", "delay", "wait", "error", "silent"};

// The known option words, for the rule that tells an option from an absolute path.
const QStringList KnownWords {QStringLiteral("end"), QStringLiteral("suspend"),
    QStringLiteral("prompt"), QStringLiteral("hide")};

}  // namespace

// An index outside 0 to 4 gives an empty string instead of reading past the table.
QString StatusWord(int Index)
{
    return Index >= 0 && Index < 5 ? QString::fromLatin1(StatusWords[Index]) : QString();
}

// Case is ignored, so "WAIT" gives 2 just as "wait" does.
int StatusIndex(const QString& Word)
{
    for (int I = 0; I < 5; ++I)
        if (Word.compare(QLatin1String(StatusWords[I]), Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

// Reading and composing both take the value words from here, so a changed spelling applies to both
// directions at once.
QPair<QString, QString> ActionOption(TDesktopAction Action)
{
    switch (Action) {
    case daStandby:
        return {QStringLiteral("suspend"), QStringLiteral("standby")};
    case daHibernate:
        return {QStringLiteral("suspend"), QStringLiteral("hibernate")};
    case daLogoff:
        return {QStringLiteral("end"), QStringLiteral("logoff")};
    case daRestart:
        return {QStringLiteral("end"), QStringLiteral("restart")};
    case daShutdown:
        return {QStringLiteral("end"), QStringLiteral("shutdown")};
    case daLockDown:
        return {QStringLiteral("end"), QStringLiteral("lockdown")};
    case daHybrid:
        return {QStringLiteral("end"), QStringLiteral("hybrid")};
    case daNone:
        break;
    }
    return {};
}

// Works through the line item by item, and a later option overrides an earlier one: "/end:logoff
// /suspend:standby" leaves daStandby. An option that is missing from the line leaves its field as
// the caller set it.
void ReadDesktopIconOptions(const QString& Line, TDesktopIconOptions& Options)
{
    // Unknown options are appended below, so text left from an earlier call would be carried into
    // the new line.
    Options.FOpt.clear();
    for (const QString& Item : platform::splitCommandLine(Line)) {
        if (!Item.startsWith(QLatin1Char('/')) && !Item.startsWith(QLatin1Char('-')))
            continue;
        // Text starts as the item without its leading sign. Once CutOptionName has accepted a
        // name, the branches treat Text as the bare value, as in "logoff" for "/end:logoff".
        QString Text = Item.mid(1);
        // An absolute path is no option: after "/" the word before the first colon must be
        // letters only.
        const QString Word = Text.section(QLatin1Char(':'), 0, 0);
        // "/home/me/x" yields the word "home/me/x", whose slashes are no letters, so it is
        // skipped, while "/prompt:wait" yields "prompt" and passes. Items that begin with "-" only
        // need a word that is not empty.
        if (Word.isEmpty()
            || (Item.startsWith(QLatin1Char('/'))
                && std::any_of(Word.begin(), Word.end(), [](QChar C) { return !C.isLetter(); })))
            continue;
        if (CutOptionName(Text, QStringLiteral("end"))) {
            // A value that matches none of these actions leaves Action unchanged, and the item
            // does not reach FOpt either.
            for (TDesktopAction A : {daLogoff, daRestart, daShutdown, daLockDown, daHybrid})
                if (Text.compare(ActionOption(A).second, Qt::CaseInsensitive) == 0)
                    Options.Action = A;
        } else if (CutOptionName(Text, QStringLiteral("suspend"))) {
            for (TDesktopAction A : {daStandby, daHibernate})
                if (Text.compare(ActionOption(A).second, Qt::CaseInsensitive) == 0)
                    Options.Action = A;
        } else if (CutOptionName(Text, QStringLiteral("prompt"))) {
            const int Index = StatusIndex(Text);
            // StatusIndex gives -1 for an unknown word. Storing that would leave Prepare without a
            // radio button to check, as it uses Status as a button id.
            if (Index >= 0)
                Options.Status = Index;
        } else if (!Text.contains(QLatin1Char(':')) && IsAbbrevOf(Text, QStringLiteral("hide"))) {
            Options.Hide = true;
        } else if (CutOptionName(Text, QStringLiteral("erractions"))) {
            // The options the dialog writes itself are read back too; kept as unknown, they
            // would be written a second time beside the dialog's own.
            bool Ok = false;
            // Text that is no number, or a negative number, leaves ActErr as it was.
            const int Mask = Text.toInt(&Ok);
            if (Ok && Mask >= 0)
                Options.ActErr = Mask;
        } else if (Text.compare(QLatin1String("parallel"), Qt::CaseInsensitive) == 0) {
            Options.Parallel = true;
        } else if (Text.compare(QLatin1String("noaction"), Qt::CaseInsensitive) == 0) {
            Options.ActionChangeable = false;
        } else {
            // Quoted again where the tokenizer took the quotes away, so that the option stays
            // one argument.
            Options.FOpt += QLatin1Char(' ')
                + QuoteIfContains(QLatin1Char('/') + Text, QStringLiteral(" \t\""));
        }
    }
}

// Each part brings its own leading blank, so the parts and FOpt can be joined directly. Status 1,
// Hide, daLogoff and ActErr 3 with an empty FOpt give " /prompt:delay /hide /end:logoff
// /erractions:3".
QString DesktopIconOptionLine(const TDesktopIconOptions& Options)
{
    QString Line = QStringLiteral(" /prompt:") + StatusWord(Options.Status);
    if (Options.Parallel)
        Line += QStringLiteral(" /parallel");
    if (Options.Hide)
        Line += QStringLiteral(" /hide");
    // With parallel processing the dialog hides the box for a changeable action, so its state is
    // not written then.
    if (!Options.ActionChangeable && !Options.Parallel)
        Line += QStringLiteral(" /noaction");
    const auto [Word, Value] = ActionOption(Options.Action);
    // daNone has an empty word and adds no option.
    if (!Word.isEmpty())
        Line += QStringLiteral(" /") + Word + QLatin1Char(':') + Value;
    // Zero is the default of the mask and needs no option.
    if (Options.ActErr > 0)
        Line += QStringLiteral(" /erractions:") + QString::number(Options.ActErr);
    return Line + Options.FOpt;
}

QStringList SplitTaskText(const QString& Tasks)
{
    QStringList List;
    // An empty pair of quotes can yield an empty item, which would otherwise count as a task and
    // change the display text and the visible controls.
    for (const QString& T : platform::splitCommandLine(Tasks))
        if (!T.isEmpty())
            List << T;
    return List;
}

// Two names such as "docs photos" show as "2 selected tasks"; a single task or an empty text is
// returned exactly as given, quotes included.
QString TaskDisplayText(const QString& Tasks)
{
    const qsizetype Count = SplitTaskText(Tasks).size();
    return Count > 1 ? Mt("%1 selected tasks").arg(Count) : Tasks;
}

// ChooseAutoTask relies on this layout: the header comes first and "None" last, and both mean that
// no automatic task is chosen. Everything between them is a real choice, starting with number 0.
QStringList AutoTaskItems(const QString& AutoTasks)
{
    QStringList Items {Mt("Automatic backups") + QLatin1Char(':'),
        QStringLiteral("0: ") + Mt("All \"By request\"")};
    if (!AutoTasks.isEmpty())
        Items += SplitCommaText(AutoTasks);
    Items << Mt("None");
    return Items;
}

// Splits the chosen item at its first colon into number and name. "3: Weekly" gives AutoTaskNr 3
// and, untranslated, the text "Automatic backup 3: Weekly", which also becomes the description.
TAutoTaskChoice ChooseAutoTask(
    const QStringList& Items, int Index, const QString& Tasks, const QString& Description)
{
    TAutoTaskChoice C;
    // The header, "None" and an index of -1 restore the caller's texts; AutoTaskNr stays -1 and
    // the action box stays visible.
    if (Index <= 0 || Index >= Items.size() - 1) {
        C.TaskText = Tasks;
        C.Description = Description;
        return C;
    }
    const QString Item = Items[Index];
    const qsizetype Colon = Item.indexOf(QLatin1Char(':'));
    bool Ok = false;
    const int Nr = Item.left(Colon < 0 ? 0 : Colon).trimmed().toInt(&Ok);
    // Without a colon the number part is empty and toInt fails, so the item counts as number 1 and
    // its whole text is used as the name.
    C.AutoTaskNr = Ok ? Nr : 1;
    const QString Rest = Colon < 0 ? Item : Item.mid(Colon + 1);
    // The text for a numbered task already ends in a blank, hence the trimming. The text for
    // number 0 ends in the colon and keeps the blank that follows the colon in the item.
    if (C.AutoTaskNr != 0)
        C.TaskText = Mt("Automatic backup %1: ").arg(C.AutoTaskNr) + Rest.trimmed();
    else
        C.TaskText = Mt("Automatic backups") + QLatin1Char(':') + Rest;
    C.Description = C.TaskText;
    C.ActionVisible = false;
    return C;
}

// The name is tested without its outer blanks, in the same form in which Execute returns it. The
// result is the message to show, and an empty one means that the name is accepted.
QString CheckShortcutName(const QString& Name)
{
    const QString N = Name.trimmed();
    if (N.isEmpty())
        return Mt("Please enter a name for the desktop shortcut!");
    if (N.contains(QLatin1Char('/')) || N.startsWith(QLatin1Char('.')))
        return Mt("The name of a desktop shortcut may not contain \"/\" or begin with \".\"!");
    return {};
}

TDesktopIconDialog::TDesktopIconDialog(QWidget* Parent) : QDialog(Parent)
{
    // The default editor opens the real dialog with this one as its parent. It is a replaceable
    // member so that a test can answer without a modal window.
    EditErrorActions = [this](const std::optional<QPoint>& APos, const QString& Action, int& Mask) {
        return ShowErrorActionDialog(APos, Action, Mask, this);
    };
    auto* Main = new QVBoxLayout(this);
    auto* Form = new QFormLayout;
    edShortcut = new QLineEdit(this);
    Form->addRow(Mt("Name of desktop shortcut:"), edShortcut);
    edDescription = new QLineEdit(this);
    Form->addRow(Mt("Description:"), edDescription);
    auto* TaskRow = new QHBoxLayout;
    edTasks = new QLineEdit(this);
    edTasks->setReadOnly(true);
    btAutoTask = new QToolButton(this);
    btAutoTask->setText(QStringLiteral("..."));
    btAutoTask->setToolTip(Mt("Select automatic task"));
    cbAutoTask = new QComboBox(this);
    TaskRow->addWidget(edTasks, 1);
    TaskRow->addWidget(cbAutoTask);
    TaskRow->addWidget(btAutoTask);
    Form->addRow(Mt("Tasks to be executed:"), TaskRow);
    Main->addLayout(Form);

    auto* Middle = new QHBoxLayout;
    rgStatus = new QGroupBox(Mt("Status window"), this);
    auto* StatusLay = new QVBoxLayout(rgStatus);
    rgStatusButtons = new QButtonGroup(this);
    const QStringList StatusItems {Mt("Not visible"), Mt("Close automatically"),
        Mt("Always wait for prompt"), Mt("Wait for prompt only on errors"),
        Mt("Show only on errors")};
    for (int I = 0; I < StatusItems.size(); ++I) {
        auto* B = new QRadioButton(StatusItems[I], rgStatus);
        // The id is the index into StatusWords, so Current can store checkedId directly as Status.
        rgStatusButtons->addButton(B, I);
        StatusLay->addWidget(B);
    }
    Middle->addWidget(rgStatus);

    gbAction = new QGroupBox(Mt("Action after backup"), this);
    auto* ActionLay = new QGridLayout(gbAction);
    gbActionButtons = new QButtonGroup(this);
    const QStringList ActionItems {Mt("None"), Mt("Sleep"), Mt("Hibernate"), Mt("Logoff"),
        Mt("Restart"), Mt("Shutdown"), Mt("Lock and shutdown"), Mt("Hybrid shutdown")};
    for (int I = 0; I < ActionItems.size(); ++I) {
        auto* B = new QRadioButton(ActionItems[I], gbAction);
        // The id is the TDesktopAction value, so ActionItems must keep the order of that
        // enumeration.
        gbActionButtons->addButton(B, I);
        // Fills two columns of four rows from top to bottom: item 5, "Shutdown", lands in row 1 of
        // column 1. Row 4 stays free for the check box and the button below.
        ActionLay->addWidget(B, I % 4, I / 4);
    }
    cbAction = new QCheckBox(Mt("Action changeable by user"), gbAction);
    ActionLay->addWidget(cbAction, 4, 0);
    bbErrorAction = new QPushButton(Mt("Action handling on errors"), gbAction);
    ActionLay->addWidget(bbErrorAction, 4, 1);
    Middle->addWidget(gbAction);
    Main->addLayout(Middle);

    cbSplash = new QCheckBox(Mt("No splash screen"), this);
    cbParallel = new QCheckBox(Mt("Parallel processing of tasks"), this);
    cbRunAs = new QCheckBox(Mt("Run as administrator"), this);
    Main->addWidget(cbSplash);
    Main->addWidget(cbParallel);
    Main->addWidget(cbRunAs);

    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    OKBtn = new QPushButton(Mt("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(Mt("Cancel"), this);
    Buttons->addWidget(OKBtn);
    Buttons->addWidget(CancelBtn);
    Main->addLayout(Buttons);
    NameControls({{edShortcut, "edShortcut"}, {edDescription, "edDescription"},
        {edTasks, "edTasks"}, {btAutoTask, "btAutoTask"}, {cbAutoTask, "cbAutoTask"},
        {rgStatus, "rgStatus"}, {rgStatusButtons, "rgStatusButtons"}, {cbSplash, "cbSplash"},
        {cbParallel, "cbParallel"}, {cbRunAs, "cbRunAs"}, {gbAction, "gbAction"},
        {gbActionButtons, "gbActionButtons"}, {cbAction, "cbAction"},
        {bbErrorAction, "bbErrorAction"}, {OKBtn, "OKBtn"}, {CancelBtn, "CancelBtn"}});

    connect(OKBtn, &QPushButton::clicked, this, &TDesktopIconDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &TDesktopIconDialog::reject);
    connect(gbActionButtons, &QButtonGroup::idClicked, this, &TDesktopIconDialog::rbActionClick);
    connect(bbErrorAction, &QPushButton::clicked, this, &TDesktopIconDialog::bbErrorActionClick);
    connect(btAutoTask, &QToolButton::clicked, this, [this] {
        // The list opens with nothing selected. A change made by code does not emit activated, so
        // the handler runs only once the user picks an item.
        cbAutoTask->setCurrentIndex(-1);
        cbAutoTask->showPopup();
    });
    connect(cbAutoTask, qOverload<int>(&QComboBox::activated), this,
        &TDesktopIconDialog::cbAutoTaskCloseUp);
    // Unlike a click signal, toggled also reports changes made by setChecked, so Prepare hides
    // cbAction through the same handler when it ticks this box.
    connect(cbParallel, &QCheckBox::toggled, this, &TDesktopIconDialog::cbParallelClick);
}

// Resets the controls and members from the arguments and can be called without showing the dialog.
// Visibility depends on the number of tasks: the automatic list is offered for at most one task,
// parallel processing only for several.
void TDesktopIconDialog::Prepare(const QString& Caption, const QString& Tasks,
    const QString& AutoTasks, const QString& Shortcut, const QString& Description,
    const QString& Options, int RunAs)
{
    setWindowTitle(Caption);
    edShortcut->setText(Shortcut);
    edDescription->setText(Description);
    FTask = Tasks;
    FDesc = Description;
    const QStringList TaskList = SplitTaskText(Tasks);
    edTasks->setToolTip(TaskList.size() > 1 ? TaskList.join(QLatin1Char('\n')) : QString());
    edTasks->setText(TaskDisplayText(Tasks));
    btAutoTask->setVisible(TaskList.size() <= 1 && !AutoTasks.isEmpty());
    // The dialog may not be on screen yet, and isVisible would then be false for its children.
    // isVisibleTo tells whether the button would show together with the dialog.
    cbAutoTask->setVisible(btAutoTask->isVisibleTo(this));
    cbParallel->setVisible(TaskList.size() > 1);
    FAutoItems = AutoTaskItems(AutoTasks);
    cbAutoTask->clear();
    cbAutoTask->addItems(FAutoItems);
    cbAutoTask->setMaxVisibleItems(int(FAutoItems.size()));
    const QFontMetrics Fm(cbAutoTask->font());
    int Widest = 0;
    for (const QString& Item : FAutoItems)
        Widest = qMax(Widest, Fm.horizontalAdvance(Item));
    // The width follows the longest item plus 10 pixels but ends at 201, so that a long task name
    // cannot stretch the row.
    cbAutoTask->setFixedWidth(qMin(Widest + 10, 201));

    TDesktopIconOptions O;
    // These members outlive a run, so they are cleared before the line is read; otherwise a second
    // Prepare would start with the choice and mask of the first.
    AutoTaskNr = -1;
    ActErr = 0;
    FAct.clear();
    ReadDesktopIconOptions(Options, O);
    FOpt = O.FOpt;
    ActErr = O.ActErr;
    rgStatusButtons->button(O.Status)->setChecked(true);
    cbSplash->setChecked(O.Hide);
    cbAction->setChecked(O.ActionChangeable);
    // Has to come before cbParallel is set, because its handler may hide this box again.
    cbAction->show();
    // For a single task the parallel box is hidden, so the option is dropped instead of staying
    // set where the user cannot see it.
    cbParallel->setChecked(O.Parallel && TaskList.size() > 1);
    // A negative RunAs means that the caller does not offer the choice; Execute then leaves the
    // value untouched.
    cbRunAs->setVisible(RunAs >= 0);
    cbRunAs->setChecked(false);
    // Checking a button from code does not emit idClicked, so rbActionClick is called by hand
    // below to enable the error button and fill FAct.
    gbActionButtons->button(O.Action)->setChecked(true);
    bbErrorAction->setEnabled(false);
    if (O.Action != daNone)
        rbActionClick(O.Action);
}

// Collects what ReadDesktopIconOptions once filled in. ActErr and FOpt have no control of their
// own here and come from the members.
TDesktopIconOptions TDesktopIconDialog::Current() const
{
    TDesktopIconOptions O;
    // checkedId is -1 when no button is checked; the lower bound turns that into index 0.
    O.Status = qMax(0, rgStatusButtons->checkedId());
    O.Parallel = cbParallel->isChecked();
    O.Hide = cbSplash->isChecked();
    O.ActionChangeable = cbAction->isChecked();
    O.Action = TDesktopAction(qMax(0, gbActionButtons->checkedId()));
    O.ActErr = ActErr;
    O.FOpt = FOpt;
    return O;
}

// Index must be the id of an existing button, as its caption is read without a test. FAct keeps
// that caption for the tooltip and for the title of the error dialog.
void TDesktopIconDialog::rbActionClick(int Index)
{
    const bool Enabled = Index != daNone;
    bbErrorAction->setEnabled(Enabled);
    FAct = gbActionButtons->button(Index)->text();
    bbErrorAction->setToolTip(Enabled ? Mt("Disable %1 on errors").arg(FAct) : QString());
}

void TDesktopIconDialog::bbErrorActionClick()
{
    // The button is disabled for "None", but the handler is public and can be called directly, and
    // the editor function may be empty.
    if (gbActionButtons->checkedId() == daNone || !EditErrorActions)
        return;
    // The editor works on a copy, so ActErr changes only when it reports success.
    int Mask = ActErr;
    if (EditErrorActions(
            bbErrorAction->mapToGlobal(bbErrorAction->rect().bottomRight()), FAct, Mask))
        ActErr = Mask;
}

// Replaces the shown task and description with those of the choice. Going back to "None" restores
// the caller's description, so text typed in the meantime is lost.
void TDesktopIconDialog::cbAutoTaskCloseUp(int Index)
{
    const TAutoTaskChoice C = ChooseAutoTask(FAutoItems, Index, FTask, FDesc);
    AutoTaskNr = C.AutoTaskNr;
    // Without an automatic task TaskText is the raw task text, so the display form is built again
    // from FTask.
    edTasks->setText(C.AutoTaskNr < 0 ? TaskDisplayText(FTask) : C.TaskText);
    edDescription->setText(C.Description);
    cbAction->setVisible(C.ActionVisible);
}

// Keeps the controls in line with DesktopIconOptionLine, which leaves out "/noaction" when tasks
// run in parallel.
void TDesktopIconDialog::cbParallelClick()
{
    cbAction->setVisible(!cbParallel->isChecked());
}

// A rejected name shows the message and returns before the base call, so the dialog stays open
// with its entries and the focus moves to the name.
void TDesktopIconDialog::accept()
{
    const QString Problem = CheckShortcutName(edShortcut->text());
    if (!Problem.isEmpty()) {
        ErrorDialog(Problem);
        edShortcut->setFocus();
        return;
    }
    QDialog::accept();
}

// A key taken by HandleHintKey does not reach QDialog, which otherwise handles Enter and Escape.
void TDesktopIconDialog::keyPressEvent(QKeyEvent* Event)
{
    if (HandleHintKey(Event))
        return;
    QDialog::keyPressEvent(Event);
}

// The reference arguments are written only after OK. AutoTask receives -1 when no automatic task
// was chosen, and RunAs becomes 0 or 1 only if it came in as zero or more.
bool TDesktopIconDialog::Execute(const QString& Caption, const QString& Tasks,
    const QString& AutoTasks, QString& Shortcut, QString& Description, QString& Options, int& RunAs,
    int& AutoTask)
{
    Prepare(Caption, Tasks, AutoTasks, Shortcut, Description, Options, RunAs);
    if (exec() != QDialog::Accepted)
        return false;
    Shortcut = edShortcut->text().trimmed();
    Description = edDescription->text();
    AutoTask = AutoTaskNr;
    Options = DesktopIconOptionLine(Current());
    if (RunAs >= 0)
        RunAs = cbRunAs->isChecked() ? 1 : 0;
    return true;
}

bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
    QString& Shortcut, QString& Description, QString& Options, int& RunAs, int& AutoTask)
{
    TDesktopIconDialog Dialog(QApplication::activeWindow());
    return Dialog.Execute(
        Caption, Tasks, AutoTasks, Shortcut, Description, Options, RunAs, AutoTask);
}

// The empty AutoTasks hides the list and the negative RunAs hides the administrator box, so
// neither local can carry a result worth returning.
bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, QString& Shortcut,
    QString& Description, QString& Options)
{
    int RunAs = -1;
    int AutoTask = -1;
    return ShowDesktopIconDialog(
        Caption, Tasks, QString(), Shortcut, Description, Options, RunAs, AutoTask);
}

bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
    QString& Shortcut, QString& Description, QString& Options, bool& RunAs, int& AutoTask)
{
    Q_UNUSED(RunAs);  // no sound form on Linux: the box stays hidden, the flag as it is
    // A negative state both hides the box and keeps Execute from writing a result.
    int State = -1;
    return ShowDesktopIconDialog(
        Caption, Tasks, AutoTasks, Shortcut, Description, Options, State, AutoTask);
}

bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, QString& Shortcut,
    QString& Description, QString& Options, bool& RunAs)
{
    int AutoTask = -1;
    // RunAs is a bool here, which selects the Boolean form above and not the one with an int.
    return ShowDesktopIconDialog(
        Caption, Tasks, QString(), Shortcut, Description, Options, RunAs, AutoTask);
}
