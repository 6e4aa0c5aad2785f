#pragma once

// The desktop-shortcut dialog: the name, description and option line of a desktop shortcut
// that runs backups unattended. It reads an existing option line into its controls and
// composes a new one on OK; the caller writes the desktop entry. The controls are private;
// tests reach them by their object names.
//
// The rules (reading and composing the option line, the task display, the automatic-task
// list and its choices, the name check) are plain functions over TDesktopIconOptions.
// Options the dialog does not know are kept in order and quoted again where the line's
// tokenizer removed quotes, so that a value with blanks stays one argument.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// After-backup actions in the order of the radio buttons.
enum TDesktopAction {
    daNone,
    daStandby,
    daHibernate,
    daLogoff,
    daRestart,
    daShutdown,
    daLockDown,
    daHybrid
};
constexpr int DesktopActionCount = 8;

struct TDesktopIconOptions {
    int Status = 1;  // rgStatus index: quiet, delay, wait, error, silent
    bool Hide = true;  // no splash screen
    bool Parallel = false;
    bool ActionChangeable = true;
    TDesktopAction Action = daNone;
    int ActErr = 0;
    QString FOpt;  // the options the dialog does not know, each " /..." (quoted where needed)
};

// The status word of an rgStatus index and back (-1 for an unknown word).
QString StatusWord(int Index);
int StatusIndex(const QString& Word);
// The option word and value of an action ("end", "logoff"), empty for daNone.
QPair<QString, QString> ActionOption(TDesktopAction Action);

// Applies the option line to Options (which holds the defaults): end, suspend, prompt and
// hide are read, and so are the options the dialog writes itself (parallel, noaction,
// erractions), so that editing a line never doubles them; any other option goes to FOpt,
// items that are no options are ignored.
void ReadDesktopIconOptions(const QString& Line, TDesktopIconOptions& Options);
// " /prompt:w [/parallel] [/hide] [/noaction] [/end:x|/suspend:x] [/erractions:n]" + FOpt.
QString DesktopIconOptionLine(const TDesktopIconOptions& Options);

// The tasks of a task text: cut at blanks, double quotes group a name with blanks.
QStringList SplitTaskText(const QString& Tasks);
// The text edTasks shows: the task itself, or "%u selected tasks".
QString TaskDisplayText(const QString& Tasks);

// The items of the automatic-task list: header, "0: All "By request"", the given items,
// "None".
QStringList AutoTaskItems(const QString& AutoTasks);
struct TAutoTaskChoice {
    int AutoTaskNr = -1;
    QString TaskText;  // edTasks
    QString Description;  // edDescription
    bool ActionVisible = true;  // cbAction
};
// What choosing item Index of Items does; Tasks and Description are the caller's.
TAutoTaskChoice ChooseAutoTask(
    const QStringList& Items, int Index, const QString& Tasks, const QString& Description);

// Why Name cannot name a desktop entry (empty when it can): no "/", no leading ".", not empty.
QString CheckShortcutName(const QString& Name);

class TDesktopIconDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDesktopIconDialog(QWidget* Parent = nullptr);

    // RunAs < 0 hides "Run as administrator"; otherwise it is shown unticked and its state
    // returned. False and nothing changed unless OK.
    bool Execute(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
        QString& Shortcut, QString& Description, QString& Options, int& RunAs, int& AutoTask);

    // The steps of Execute.
    void Prepare(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
        const QString& Shortcut, const QString& Description, const QString& Options, int RunAs);
    TDesktopIconOptions Current() const;

    // The handlers.
    void rbActionClick(int Index);
    void bbErrorActionClick();
    void cbAutoTaskCloseUp(int Index);
    void cbParallelClick();

    // Edits the error mask of the action named by the caption: the error-action dialog;
    // tests put their own answer here.
    std::function<bool(const std::optional<QPoint>& APos, const QString& Action, int& Mask)>
        EditErrorActions;

    QString FTask, FDesc, FOpt, FAct;
    int AutoTaskNr = -1;
    int ActErr = 0;

public Q_SLOTS:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    QLineEdit* edShortcut;
    QLineEdit* edDescription;
    QLineEdit* edTasks;
    QToolButton* btAutoTask;
    QComboBox* cbAutoTask;
    QGroupBox* rgStatus;
    QButtonGroup* rgStatusButtons;
    QCheckBox* cbSplash;
    QCheckBox* cbParallel;
    QCheckBox* cbRunAs;
    QGroupBox* gbAction;
    QButtonGroup* gbActionButtons;
    QCheckBox* cbAction;
    QPushButton* bbErrorAction;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QStringList FAutoItems;
};

// The four forms. Without automatic tasks there is no list; "Run as administrator" has no
// sound counterpart on Linux, so the Boolean forms leave their flag as it is and hide the box.
bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
    QString& Shortcut, QString& Description, QString& Options, int& RunAs, int& AutoTask);
bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, QString& Shortcut,
    QString& Description, QString& Options);
bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, const QString& AutoTasks,
    QString& Shortcut, QString& Description, QString& Options, bool& RunAs, int& AutoTask);
bool ShowDesktopIconDialog(const QString& Caption, const QString& Tasks, QString& Shortcut,
    QString& Description, QString& Options, bool& RunAs);
