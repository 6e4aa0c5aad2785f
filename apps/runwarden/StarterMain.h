#pragma once

// Runwarden's main window (StarterMainForm.cpp): it edits the groups of StarterRules.h and
// starts the runs of StarterRun.h, and it answers what an unattended run asks while someone
// is there. The controls are private; tests reach them by their object names.

#include "apps/runwarden/StarterRun.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QWidget;
class TAppDialog;
class TStarterMailDialog;

// The hooks of an unattended run asked for while someone is there: the choice and the
// password are asked in dialogs, and messages wait in boxes.
TUnattendedHooks AttendedRunHooks();

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Args: the command line without the program.
    explicit TMainForm(const QStringList& Args, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // Says so when the main program cannot be found; the window opens all the same.
    void WarnIfNoMainProgram();

    void FormShow();
    void ShowGroup(int I);
    void StoreGroup();
    void UpdateDelayControls();
    bool SaveSettings();

    // Handlers.
    void cbTasksCloseUp(int Index);
    void bbAddTaskClick();
    void bbRemTaskClick();
    void UpBtnClick();
    void DownBtnClick();
    void bbNewGroupClick();
    void bbEditGroupsClick();
    void btnUserPwdClick();
    void rbPwdFixedClick();
    void rbPwdPromptClick();
    void rgStatusClick();
    void cbParallelClick();
    void cbDelayClick();
    void cbMailClick();
    void MailBtnClick();
    void bbLogDirClick();
    void bbShowSvLogClick();
    void bbShowLogClick();
    void bbInfoClick();
    void bbStartClick();
    void bbStartAppClick();
    void bbNewWinTaskClick();
    void bbEditWinTaskClick();
    void bbDesktopClick();
    void bbHelpClick();
    void lbTasksDblClick();

    // Adds a job file to the visible group's list (checked), marked when it cannot be found now.
    void AddTaskFile(const QString& Path, bool Checked = true);
    // Adds a group named Name and shows it; empty or the reason it was refused.
    QString AddGroup(const QString& Name);
    // Renames and removes groups as the list editor left them (Names in their new order,
    // Kept: the old index of each, -1 for a new one).
    void ApplyGroupList(const QStringList& Names, const QList<int>& Kept);

    // The dialog of "Start application", made with the window.
    TAppDialog& AppDialog() { return *FAppDialog; }

    // What the command line and the settings gave.
    TStarterSetup Setup;
    TStarterSettings Settings;
    int TaskIndex = -1;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void BuildForm();
    QString OptionLine() const;
    QStringList GroupNames() const;
    TRunContext Context();
    // Programs started with "Start application": the display stays shared until they end.
    void PollStartedApps();

    QString UserPwd;
    QComboBox* cbTasks;
    QLineEdit* edAccount;
    QRadioButton *rbPwdPrompt, *rbPwdFixed;
    QPushButton* btnUserPwd;
    QListWidget* lbTasks;
    QPushButton *bbAddTask, *bbRemTask, *UpBtn, *DownBtn, *bbEdit;
    QGroupBox* rgStatus;
    QButtonGroup* rgStatusButtons;
    QWidget* paStat;
    QSpinBox* reWait;
    QWidget* paSettings;
    QCheckBox *cbSound, *cbSplash, *cbParallel, *cbDelay, *cbRunAs;
    QSpinBox* reDelay;
    QLineEdit* edLogDir;
    QPushButton* bbLogDir;
    QCheckBox* cbMail;
    QPushButton* MailBtn;
    QPushButton *bbStart, *bbNewGroup, *bbEditGroups, *bbShowSvLog, *bbShowLog, *bbStartApp,
        *bbNewWinTask, *bbEditWinTask, *bbDesktop, *bbInfo, *bbHelp, *bbQuit;
    QLabel* laVersion;
    QLabel* laDisplay;  // what the display allows for programs of other accounts

    std::unique_ptr<TStarterMailDialog> MailDialog;
    std::unique_ptr<TAppDialog> FAppDialog;
    TmMailer* Mailer = nullptr;
    std::vector<std::unique_ptr<TStartedProcess>> FStartedApps;
    QTimer* FAppTimer = nullptr;
    bool FRunning = false;
};
