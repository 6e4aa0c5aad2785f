/*
 * Lets the user name an account and start either a file manager or another application under it,
 * and hands account, password and command line back to the caller. LoadFromIni fills the controls
 * and remembers where to save, Execute runs the dialog, and the destructor writes position, texts
 * and history back. The two Start buttons differ only in the Mode they set; accept() uses it to
 * choose which command line to check, and Execute to choose which one to return. The free
 * functions hold the rules on their own, without needing a dialog object.
 */
#include "apps/runwarden/AppDlg.h"

#include "apps/runwarden/StarterRun.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/ListUtils.h"
#include "common/WinUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Process.h"
#include "platform/Translation.h"

#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <unistd.h>
#include <utility>

namespace {

// Limits both the entries loaded from the INI file and the rows the drop-down shows without
// scrolling.
constexpr int AppHistoryCount = 15;

}  // namespace

// Blank text has no first part, so value(0) gives an empty string, which IsRunnableProgram
// rejects.
QString AppProgramPart(const QString& AppText)
{
    // Split as the start splits it, so that the program checked is the program started.
    return platform::splitCommandLine(AppText).value(0);
}

// A bare name such as "gimp" is looked up in PATH. Anything with a slash must be an absolute path
// to a file: "bin/tool" fails as relative, and "/usr/bin" fails as a directory, although access()
// with X_OK can succeed on directories.
bool IsRunnableProgram(const QString& Program)
{
    if (Program.isEmpty())
        return false;
    if (!Program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(Program).isEmpty();
    const QFileInfo Info(Program);
    return Info.isAbsolute() && Info.isFile()
        && ::access(QFile::encodeName(Program).constData(), X_OK) == 0;
}

// An empty result means there is no problem, and accept() relies on that. Only the command line
// belonging to Mode is checked, so a bad file manager does not block starting an application.
QString AppDialogProblem(TAppMode Mode, const QString& FileMgr, const QString& AppText)
{
    if (Mode == amFileMgr)
        return IsRunnableProgram(AppProgramPart(FileMgr)) ? QString()
                                                          : Tr("Please specify a file manager!");
    return IsRunnableProgram(AppProgramPart(AppText)) ? QString()
                                                      : Tr("Please specify an application!");
}

// The password at hand belongs to GroupUser. If the dialog opened for "ann" and "bob" was typed,
// it has to be asked for again even though it is not empty.
bool AppNeedsPassword(const QString& Pwd, const QString& GroupUser, const QString& Account)
{
    return Pwd.isEmpty() || GroupUser.compare(Account, Qt::CaseInsensitive) != 0;
}

QString DisplayNoteText()
{
    switch (CurrentDisplayAccess()) {
    case TDisplayAccess::X11:
        return Tr("The account is given access to this X display (xhost) once its password is "
                  "accepted, until the program started ends or Runwarden closes.");
    case TDisplayAccess::Wayland:
        return Tr(
            "On Wayland, programs of another user account cannot open windows on this desktop.");
    // Leaves the switch for the final return, which also gives the function a result on every
    // path.
    case TDisplayAccess::None:
        break;
    }
    return Tr("There is no display for the windows of the program.");
}

void SaveHistoryToIni(
    TMemIniFile& Ini, const QString& Section, const QString& Prefix, const QStringList& List)
{
    // Only the numbered keys: "Application" starts with "App" too.
    for (const QString& Key : Ini.ReadSection(Section)) {
        bool Numbered = false;
        if (Key.startsWith(Prefix, Qt::CaseInsensitive))
            Key.mid(Prefix.size()).toInt(&Numbered);
        // With the prefix "App", "App3" leaves "3" and is deleted, while "Application" leaves
        // "lication", is no number and stays. Deleting first keeps old entries from surviving when
        // the new list is shorter.
        if (Numbered)
            Ini.DeleteKey(Section, Key);
    }
    SaveHistoryIni(Ini, Section, Prefix, false, List, HistoryDefaultCount);
}

// Has the parameters with which Execute calls PasswordPrompt: a title and the string for the
// password.
bool AskUserPassword(const QString& Title, QString& Pwd)
{
    return NewPassword(QCursor::pos(), Title, Pwd, false, false, 8);
}

TAppDialog::TAppDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(Tr("Start an application under different user account"));
    auto* Grid = new QGridLayout(this);
    edAccount = new QLineEdit(this);
    edAccount->setToolTip(Tr("User account"));
    edAccount->setPlaceholderText(Tr("User account"));
    Grid->addWidget(new QLabel(Tr("User account:"), this), 0, 0);
    Grid->addWidget(edAccount, 0, 1, 1, 3);
    edFileMgr = new QLineEdit(this);
    edFileMgr->setToolTip(Tr("User selected file manager"));
    bbSelFileMgr = new QPushButton(QStringLiteral("..."), this);
    bbSelFileMgr->setToolTip(Tr("Select file manager"));
    bbStartFileMgr = new QPushButton(Tr("Start"), this);
    bbStartFileMgr->setToolTip(Tr("Run file manager"));
    Grid->addWidget(new QLabel(Tr("File manager:"), this), 1, 0);
    Grid->addWidget(edFileMgr, 1, 1);
    Grid->addWidget(bbSelFileMgr, 1, 2);
    Grid->addWidget(bbStartFileMgr, 1, 3);
    cbApp = new QComboBox(this);
    cbApp->setEditable(true);
    cbApp->setMaxVisibleItems(AppHistoryCount);
    cbApp->setToolTip(Tr("Other application"));
    bbSelApp = new QPushButton(QStringLiteral("..."), this);
    bbSelApp->setToolTip(Tr("Select application"));
    bbStartApp = new QPushButton(Tr("Start"), this);
    bbStartApp->setToolTip(Tr("Run selected application"));
    Grid->addWidget(new QLabel(Tr("Other application:"), this), 2, 0);
    Grid->addWidget(cbApp, 2, 1);
    Grid->addWidget(bbSelApp, 2, 2);
    Grid->addWidget(bbStartApp, 2, 3);
    laDisplay = new QLabel(this);
    laDisplay->setWordWrap(true);
    Grid->addWidget(laDisplay, 3, 0, 1, 4);
    CloseBtn = new QPushButton(Tr("Close"), this);
    Grid->addWidget(CloseBtn, 4, 3);
    Grid->setColumnStretch(1, 1);
    // The notice label is still empty at this point, so this height does not allow for its text;
    // Execute enlarges the window later.
    resize(560, sizeHint().height());

    // The controls are private: tests find them by these names.
    NameControls(
        {{edAccount, "edAccount"}, {edFileMgr, "edFileMgr"}, {bbSelFileMgr, "bbSelFileMgr"},
            {bbStartFileMgr, "bbStartFileMgr"}, {cbApp, "cbApp"}, {bbSelApp, "bbSelApp"},
            {bbStartApp, "bbStartApp"}, {CloseBtn, "CloseBtn"}, {laDisplay, "laDisplay"}});

    connect(bbStartFileMgr, &QPushButton::clicked, this, [this] {
        // Mode must be set before accept(), which reads it to decide what to check.
        Mode = amFileMgr;
        accept();
    });
    connect(bbStartApp, &QPushButton::clicked, this, [this] {
        Mode = amApp;
        accept();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(bbSelApp, &QPushButton::clicked, this, &TAppDialog::bbSelAppClick);
    connect(bbSelFileMgr, &QPushButton::clicked, this, &TAppDialog::bbSelFileMgrClick);
}

// Saves after Cancel as well as after Start. The child controls can still be read here, because Qt
// deletes them only in the base class destructor. Without a call of LoadFromIni there is no file
// name and nothing is written.
TAppDialog::~TAppDialog()
{
    if (FIniName.isEmpty())
        return;
    try {
        auto Ini = TUnicodeIniFile::CreateForWrite(FIniName);
        Ini->WriteInteger(FSection, QStringLiteral("Top"), y());
        Ini->WriteInteger(FSection, QStringLiteral("Left"), x());
        Ini->WriteInteger(FSection, QStringLiteral("Height"), height());
        Ini->WriteInteger(FSection, QStringLiteral("Width"), width());
        Ini->WriteString(FSection, QStringLiteral("FileManager"), edFileMgr->text());
        Ini->WriteString(FSection, QStringLiteral("Application"), cbApp->currentText());
        SaveHistoryToIni(*Ini, FSection, QStringLiteral("App"), History());
        Ini->UpdateFile();
    } catch (const EIniFileError& E) {
        ReportIniWriteError(E.Message());
    }
}

void TAppDialog::LoadFromIni(const QString& AIniName, const QString& ASection)
{
    FIniName = AIniName;
    FSection = ASection;
    auto Ini = TUnicodeIniFile::CreateForRead(AIniName);
    QStringList List;
    LoadHistoryIni(*Ini, ASection, QStringLiteral("App"), List, AppHistoryCount);
    cbApp->clear();
    cbApp->addItems(List);
    // The current geometry serves as the default, so a missing key leaves that coordinate or size
    // unchanged.
    move(Ini->ReadInteger(ASection, QStringLiteral("Left"), x()),
        Ini->ReadInteger(ASection, QStringLiteral("Top"), y()));
    resize(Ini->ReadInteger(ASection, QStringLiteral("Width"), width()),
        Ini->ReadInteger(ASection, QStringLiteral("Height"), height()));
    edFileMgr->setText(Ini->ReadString(ASection, QStringLiteral("FileManager"), QString()));
    // Must come after addItems: filling an empty combo box selects its first entry and would
    // replace this text.
    cbApp->setCurrentText(Ini->ReadString(ASection, QStringLiteral("Application"), QString()));
}

QStringList TAppDialog::History() const
{
    QStringList List;
    for (int I = 0; I < cbApp->count(); ++I)
        List << cbApp->itemText(I);
    return List;
}

void TAppDialog::AddToHistory(const QString& App)
{
    // Case matters because "/opt/Tool" and "/opt/tool" can be different files.
    AddComboHistory(cbApp, App, Qt::CaseSensitive);
    cbApp->setCurrentText(App);
}

// User, Pwd and App are changed only on the way to true. Both Cancel and a refused password prompt
// return before the first assignment, so the caller keeps its old values.
bool TAppDialog::Execute(QString& User, QString& Pwd, QString& App)
{
    edAccount->setText(User);
    laDisplay->setText(DisplayNoteText());
    // The notice wraps: the designed or stored height was measured without its text (and
    // before the style gave the fonts their final size).
    ensurePolished();
    if (QLayout* Lay = layout(); Lay && Lay->hasHeightForWidth()) {
        // The new label text has to reach the layout before it is measured. If 260 is needed at
        // the current width and the window is 220 high, it grows to 260; a height of 300 is kept.
        Lay->activate();
        const int Need = Lay->totalHeightForWidth(width());
        if (height() < Need)
            resize(width(), Need);
    }
    const QString OldUser = User;
    if (exec() != QDialog::Accepted)
        return false;
    const QString Account = edAccount->text().trimmed();
    if (AppNeedsPassword(Pwd, OldUser, Account)) {
        QString NewPwd;
        // A prompt that was not set counts as a cancelled one.
        if (!PasswordPrompt || !PasswordPrompt(Tr("Password for user: ") + Account, NewPwd))
            return false;
        WipeString(Pwd);
        Pwd = NewPwd;
        WipeString(NewPwd);
    }
    User = Account;
    App = Mode == amApp ? cbApp->currentText().trimmed() : edFileMgr->text().trimmed();
    // Reached only after the password step, so a start given up there adds nothing to the history.
    if (Mode == amApp)
        AddToHistory(App);
    return true;
}

// Returning without QDialog::accept() keeps the dialog open after the error, so the user can
// correct the text and exec() in Execute goes on.
void TAppDialog::accept()
{
    const QString Problem = AppDialogProblem(Mode, edFileMgr->text(), cbApp->currentText());
    if (!Problem.isEmpty()) {
        ErrorDialog(Problem);
        return;
    }
    QDialog::accept();
}

void TAppDialog::bbSelAppClick()
{
    const QString Current = AppProgramPart(cbApp->currentText());
    // The file dialog opens in the folder of the present program: "/usr/bin/gimp" gives
    // "/usr/bin".
    const QString Start = Current.isEmpty() ? GetProgramFilesFolder() : QFileInfo(Current).path();
    const QString File = QFileDialog::getOpenFileName(
        this, Tr("Select application"), Start, Tr("all files") + QStringLiteral(" (*)"));
    // Cancelling gives an empty name and changes nothing. A chosen path is quoted because the text
    // is split as a command line later, where a space would otherwise cut it. It enters the
    // history at once, even if the dialog is cancelled afterwards.
    if (!File.isEmpty())
        AddToHistory(QuotePath(File));
}

void TAppDialog::bbSelFileMgrClick()
{
    const QString Current = AppProgramPart(edFileMgr->text());
    const QString Start =
        Current.isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(Current).path();
    const QString File = QFileDialog::getOpenFileName(
        this, Tr("Select file manager"), Start, Tr("all files") + QStringLiteral(" (*)"));
    // Only the edit field changes, as the file manager has no history.
    if (!File.isEmpty())
        edFileMgr->setText(QuotePath(File));
}

void TAppDialog::keyPressEvent(QKeyEvent* Event)
{
    // Keys not handled as hint keys must reach QDialog, which closes on Escape and presses the
    // default button on Enter.
    if (HandleHintKey(Event))
        return;
    QDialog::keyPressEvent(Event);
}
