#pragma once

// The editor of Runwarden's option line: the backup groups to run and what follows the
// backups, for a desktop shortcut or a scheduled task. The rules (reading a line back,
// building it, checking the dialog before OK) are plain functions over TShortcutOptions; the
// dialog only shows them. The controls are private; tests reach them by their object names
// (the action radios are rbNone, rbPrompt, … rbRestart).

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QButtonGroup;

// Items of "Action after backups".
enum TShortcutAction { saNone, saPrompt, saStandby, saHibernate, saLogoff, saShutdown, saRestart };

struct TShortcutOptions {
    QStringList Groups;  // the list, in its order
    QList<bool> Selected;  // one per group
    int Action = saNone;
    bool Term = false;
    bool WriteLog = false;
    bool ShowLock = false;  // the lock-screen box is offered
    bool LockScreen = false;
    int ActErr = 0;  // error mask of the subsequent action, carried through
    QString IniPath;  // settings folder, carried through
    QStringList Other;  // options the dialog does not edit, as they stood in the line
};

// The group names of a comma text (a name with blanks arrives in double quotes).
QStringList ShortcutGroupList(const QString& ConfigList);
// Takes the next token off Rest and applies it.
void ParseShortcutOption(QString& Rest, TShortcutOptions& Options);
// Applies a whole line.
void SetShortcutOptions(const QString& Line, TShortcutOptions& Options);
// The selected groups, each quoted when it holds a blank or a quote, and followed by a blank.
QString ShortcutGroupPart(const TShortcutOptions& Options);
// The options after the groups: "-force", then ini, logmode, lockscreen, the action, term
// (with any action after "Prompt"), erractions, and the options the dialog does not edit.
QString ShortcutOptionPart(const TShortcutOptions& Options);
QString ShortcutCommandLine(const TShortcutOptions& Options);
// The terminate box is offered for the actions after "Prompt".
bool ShortcutTermEnabled(int Action);

// The first failure of the OK check, else none.
enum class TShortcutCheck { Ok, NoGroup, NoName, InvalidName };
TShortcutCheck CheckShortcutDialog(
    const TShortcutOptions& Options, bool NameVisible, const QString& Name);
QString ShortcutCheckMessage(TShortcutCheck Check, const QString& Name);

class TShortcutDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShortcutDialog(QWidget* Parent = nullptr);

    // Fills the dialog; CmdLine is the line to start from.
    void Prepare(const QString& ATitle, const QString& ACaption, bool AShowLock,
        const QString& ConfigList, const QString& AName, const QString& CmdLine,
        const QString& APrompt);
    // The dialog's state as options.
    TShortcutOptions Options() const;
    QString Name() const;

    // True when closed with OK; then AName and CmdLine hold the new values.
    bool Execute(const QString& ATitle, const QString& ACaption, bool AShowLock,
        const QString& ConfigList, QString& AName, QString& CmdLine, const QString& APrompt);

public Q_SLOTS:
    void accept() override;

private:
    void rgActionClick();
    void Show(const TShortcutOptions& Options);

    QListWidget* lbConfigs = nullptr;
    QButtonGroup* rgAction = nullptr;
    QCheckBox* cbTerm = nullptr;
    QLineEdit* edName = nullptr;
    QLabel* laName = nullptr;
    QCheckBox* cbWritelog = nullptr;
    QCheckBox* cbLockScreen = nullptr;
    QLabel* lbIniPath = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    int FActErr = 0;
    QString FIniPath;
    QStringList FOther;
};
