/*
 * Reads a command line into a TShortcutOptions, lets the user edit it in a dialog and builds a new
 * line from the result. SetShortcutOptions takes the line token by token; Show copies the fields
 * to the controls, Options reads them back, and ShortcutCommandLine writes the groups, then the
 * options. The line is rebuilt, not patched, so whatever must survive an edit has to travel in the
 * struct, and what has no control passes through FActErr, FIniPath and FOther. Groups and ShowLock
 * must be set before parsing, since both decide what the parser accepts.
 */
#include "schedule/ShortcutDlg.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Process.h"
#include "platform/Translation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// The next token as it stands in the line, quotes kept: blanks outside double quotes end it,
// as platform::splitCommandLine reads the line, so that the dialog sees what the program gets.
QString CutRawToken(QString& Rest)
{
    // The blank that ends a token stays in Rest for the next call to skip: "My Docs" -force gives
    // the token "My Docs" with its quotes and leaves a blank and -force. An unclosed quote runs to
    // the end of the line; a line of blanks gives an empty token and empties Rest.
    qsizetype Start = 0;
    while (Start < Rest.size() && Rest[Start].isSpace())
        ++Start;
    qsizetype End = Start;
    bool InQuotes = false;
    for (; End < Rest.size(); ++End) {
        const QChar C = Rest[End];
        // a doubled quote inside quotes toggles twice and stays inside, as in the splitter
        if (C == u'"')
            InQuotes = !InQuotes;
        else if (!InQuotes && C.isSpace())
            break;
    }
    const QString Token = Rest.mid(Start, End - Start);
    Rest.remove(0, End);
    return Token;
}

// Whether Option ("word" or "word:value") names Keyword by a non-empty prefix; Value gets
// the value.
bool IsOption(const QString& Option, const char* Keyword, QString& Value)
{
    // The first colon splits, so a value may hold colons itself: ini:C:\Data gives the word ini
    // and the value C:\Data. Value is overwritten even when the answer is false, so it means
    // something only after a match.
    const qsizetype Colon = Option.indexOf(u':');
    const QString Word = Colon < 0 ? Option : Option.left(Colon);
    Value = Colon < 0 ? QString() : Option.mid(Colon + 1);
    return !Word.isEmpty() && IsAbbrevOf(Word, QLatin1String(Keyword));
}

// "-" always starts an option; "/" only before a word of letters (up to the first colon), so
// that a path is never taken for one.
bool IsOptionToken(const QString& Token)
{
    if (Token.startsWith(u'-'))
        return true;
    if (!Token.startsWith(u'/'))
        return false;
    // In /ini:x the colon is at 4 and mid(1, 3) gives ini; without a colon the length -1 takes the
    // rest. /home/me fails at its second slash and is then looked up as a group name.
    const qsizetype Colon = Token.indexOf(u':');
    const QString Word = Token.mid(1, Colon < 0 ? -1 : Colon - 1);
    if (Word.isEmpty())
        return false;
    for (QChar C : Word)
        if (!C.isLetter())
            return false;
    return true;
}

bool SameText(const QString& A, const char* B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList ShortcutGroupList(const QString& ConfigList)
{
    QStringList Groups;
    QString Rest = ConfigList;
    while (!Rest.trimmed().isEmpty()) {
        const QString Item = CutQuotedToken(Rest, u',', u'"');
        // Empty items, as between two commas, are dropped.
        if (!Item.isEmpty())
            Groups.append(Item);
    }
    return Groups;
}

// The token leaves Rest before anything is tested, so an empty or unknown one still moves the
// caller's loop on. A later action replaces an earlier one: -prompt -end:restart ends as
// saRestart.
void ParseShortcutOption(QString& Rest, TShortcutOptions& O)
{
    const QString Raw = CutRawToken(Rest);
    // Raw keeps its quotes for O.Other, while Token is the unquoted text used for comparing.
    // value(0) gives an empty string when the split yields nothing.
    const QString Token = platform::splitCommandLine(Raw).value(0);
    if (Token.isEmpty())
        return;
    if (IsOptionToken(Token)) {
        const QString Option = Token.mid(1);
        QString Value;
        // The order of these tests settles abbreviations that fit two keywords: -e is read as end,
        // not erractions, and -lo as lockscreen, not logmode. Moving a branch changes how existing
        // lines are read.
        if (IsOption(Option, "prompt", Value)) {
            O.Action = saPrompt;
        } else if (IsOption(Option, "suspend", Value)) {
            if (SameText(Value, "standby"))
                O.Action = saStandby;
            else if (SameText(Value, "hibernate"))
                O.Action = saHibernate;
        } else if (IsOption(Option, "end", Value)) {
            if (SameText(Value, "logoff")) {
                O.Action = saLogoff;
            } else if (SameText(Value, "restart")) {
                O.Action = saRestart;
            } else if (SameText(Value, "poweroff") || SameText(Value, "shutdown")) {
                O.Action = saShutdown;
            } else if (SameText(Value, "lockdown")) {
                // the unattended run shuts down after locking the screen: keep both
                O.Action = saShutdown;
                if (O.ShowLock)
                    O.LockScreen = true;
            }
        } else if (IsOption(Option, "erractions", Value)) {
            bool Ok;
            const int N = Value.toInt(&Ok);
            // A value that is no number counts as 0, which ShortcutOptionPart leaves out of the
            // line.
            O.ActErr = Ok ? N : 0;
        } else if (IsOption(Option, "term", Value)) {
            O.Term = true;
        } else if (IsOption(Option, "lockscreen", Value)) {
            if (O.ShowLock)
                O.LockScreen = true;
        } else if (IsOption(Option, "ini", Value)) {
            O.IniPath = Value;
        } else if (IsOption(Option, "logmode", Value)) {
            bool Ok;
            const int N = Value.toInt(&Ok);
            // A bare logmode has an empty value, so toInt fails and the log is switched on;
            // logmode:0 switches it off.
            O.WriteLog = !Ok || N != 0;
        } else if (!IsOption(Option, "force", Value)) {
            // an option of the program that this dialog does not edit goes back as it came
            O.Other.append(Raw);
        }
        return;
    }
    // The rebuilt line takes the spelling from Groups, not from the token. A name that is not in
    // the list is dropped, and of two equal names the first is marked.
    for (int i = 0; i < O.Groups.size(); ++i)
        if (O.Groups[i].compare(Token, Qt::CaseInsensitive) == 0) {
            // Selected may start empty and is padded at the first hit, so it can be shorter than
            // Groups; code that walks both must check both sizes.
            while (O.Selected.size() < O.Groups.size())
                O.Selected.append(false);
            O.Selected[i] = true;
            break;
        }
}

void SetShortcutOptions(const QString& Line, TShortcutOptions& O)
{
    // O is not reset first: a field whose option is missing from the line keeps the value it came
    // with.
    QString Rest = Line;
    while (!Rest.trimmed().isEmpty())
        ParseShortcutOption(Rest, O);
}

QString ShortcutGroupPart(const TShortcutOptions& O)
{
    // The blank after each name lets the option part follow directly: Docs and My Pics give Docs
    // "My Pics" and a closing blank.
    QString Part;
    for (int i = 0; i < O.Groups.size(); ++i)
        if (i < O.Selected.size() && O.Selected[i])
            Part += QuoteIfContains(O.Groups[i], QStringLiteral(" \t\"\r\n")) + u' ';
    return Part;
}

bool ShortcutTermEnabled(int Action)
{
    // Relies on the order of TShortcutAction: saNone (0) and saPrompt (1) fail, 2 to 6 pass. The
    // -1 of a button group with nothing checked fails too.
    return Action > saPrompt;
}

QString ShortcutOptionPart(const TShortcutOptions& O)
{
    // Written unconditionally, which is why the parser swallows force: kept in Other, it would be
    // added once more with every edit.
    QString Line = QStringLiteral("-force");
    if (!O.IniPath.isEmpty())
        Line += OptionWithValue(QStringLiteral("ini"), O.IniPath);
    if (O.WriteLog)
        Line += OptionWithNumber(QStringLiteral("logmode"), 1);
    if (O.ShowLock && O.LockScreen)
        Line += OptionSwitch(QStringLiteral("lockscreen"));
    switch (O.Action) {
    case saPrompt:
        Line += OptionSwitch(QStringLiteral("prompt"));
        break;
    case saStandby:
        Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("standby"));
        break;
    case saHibernate:
        Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("hibernate"));
        break;
    case saLogoff:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("logoff"));
        break;
    case saShutdown:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("shutdown"));
        break;
    case saRestart:
        Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("restart"));
        break;
    // saNone writes no option; a fresh TShortcutOptions starts with saNone, so the line reads back
    // the same.
    default:
        break;
    }
    // the unattended run honours term with every action, so a tick is never dropped
    if (O.Term && ShortcutTermEnabled(O.Action))
        Line += OptionSwitch(QStringLiteral("term"));
    if (O.ActErr > 0)
        Line += OptionWithNumber(QStringLiteral("erractions"), O.ActErr);
    // These tokens still carry their original quotes and must not be quoted again.
    for (const QString& Other : O.Other)
        Line += u' ' + Other;
    return Line;
}

QString ShortcutCommandLine(const TShortcutOptions& O)
{
    return ShortcutGroupPart(O) + ShortcutOptionPart(O);
}

// A task or shortcut name: none of the characters Windows refuses, no control character
// (DEL and C1 too) and not "." or "..", which cannot name a file.
static bool IsShortcutNameValid(const QString& Name)
{
    if (!IsValidFileName(Name) || Name == QLatin1String(".") || Name == QLatin1String(".."))
        return false;
    return std::none_of(
        Name.begin(), Name.end(), [](QChar C) { return C.category() == QChar::Other_Control; });
}

TShortcutCheck CheckShortcutDialog(const TShortcutOptions& O, bool NameVisible, const QString& Name)
{
    // Also catches an empty Selected, the state when no group was ever marked.
    if (!O.Selected.contains(true))
        return TShortcutCheck::NoGroup;
    if (NameVisible && Name.isEmpty())
        return TShortcutCheck::NoName;
    if (NameVisible && !IsShortcutNameValid(Name))
        return TShortcutCheck::InvalidName;
    return TShortcutCheck::Ok;
}

QString ShortcutCheckMessage(TShortcutCheck Check, const QString& Name)
{
    switch (Check) {
    case TShortcutCheck::NoGroup:
        return TrS("Please select at least one backup group!");
    case TShortcutCheck::NoName:
        return TrS("Please specify a name for this task!");
    case TShortcutCheck::InvalidName:
        return TryFormat(TrS("\"%s\" contains invalid characters (%s)!"),
            {Name, QStringLiteral("* ? < > : \" / \\ |")});
    default:
        return QString();
    }
}

TShortcutDialog::TShortcutDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ShortcutDialog"));
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(new QLabel(TrS("Select backup groups"), this));
    lbConfigs = new QListWidget(this);
    lbConfigs->setObjectName(QStringLiteral("lbConfigs"));
    lbConfigs->setSelectionMode(QAbstractItemView::MultiSelection);
    Layout->addWidget(lbConfigs);
    auto* Box = new QGroupBox(TrS("Action after backups"), this);
    auto* Grid = new QGridLayout(Box);
    rgAction = new QButtonGroup(this);
    rgAction->setObjectName(QStringLiteral("rgAction"));
    // The order must follow TShortcutAction, since the index becomes the button id that Options
    // stores as Action. The untranslated texts also form the object names, so rewording one
    // renames its radio.
    const char* const Items[] = {
        "None", "Prompt", "Standby", "Hibernate", "Logoff", "Shutdown", "Restart"};
    for (int i = 0; i < 7; ++i) {
        auto* Radio = new QRadioButton(TrS(Items[i]), Box);
        Radio->setObjectName(QStringLiteral("rb") + QLatin1String(Items[i]));
        rgAction->addButton(Radio, i);
        // two columns, filled top to bottom
        Grid->addWidget(Radio, i % 4, i / 4);
    }
    Layout->addWidget(Box);
    cbTerm = new QCheckBox(TrS("Terminate all running programs before starting backups"), this);
    cbTerm->setObjectName(QStringLiteral("cbTerm"));
    Layout->addWidget(cbTerm);
    laName = new QLabel(this);
    laName->setObjectName(QStringLiteral("laName"));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    laName->setBuddy(edName);
    Layout->addWidget(laName);
    Layout->addWidget(edName);
    cbWritelog = new QCheckBox(TrS("Write log file"), this);
    cbWritelog->setObjectName(QStringLiteral("cbWritelog"));
    cbLockScreen = new QCheckBox(TrS("Lock screen during backup"), this);
    cbLockScreen->setObjectName(QStringLiteral("cbLockScreen"));
    Layout->addWidget(cbWritelog);
    Layout->addWidget(cbLockScreen);
    Layout->addWidget(new QLabel(TrS("Path for settings and log:"), this));
    lbIniPath = new QLabel(this);
    lbIniPath->setObjectName(QStringLiteral("lbIniPath"));
    Layout->addWidget(lbIniPath);
    auto* Buttons = new QDialogButtonBox(this);
    OKBtn = Buttons->addButton(TrS("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = Buttons->addButton(TrS("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn->setDefault(true);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TShortcutDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TShortcutDialog::reject);
    // idClicked comes from clicks, not from setChecked, so Show has to call rgActionClick itself.
    connect(rgAction, &QButtonGroup::idClicked, this, [this] { rgActionClick(); });
}

void TShortcutDialog::rgActionClick()
{
    const bool Enabled = ShortcutTermEnabled(rgAction->checkedId());
    cbTerm->setEnabled(Enabled);
    // The tick is cleared as well as greyed, so it does not come back when the user returns to an
    // action that allows it.
    if (!Enabled)
        cbTerm->setChecked(false);
}

void TShortcutDialog::Show(const TShortcutOptions& O)
{
    lbConfigs->clear();
    lbConfigs->addItems(O.Groups);
    for (int i = 0; i < O.Groups.size() && i < O.Selected.size(); ++i)
        lbConfigs->item(i)->setSelected(O.Selected[i]);
    // The bounds keep button() from returning null for an Action outside 0 to 6.
    rgAction->button(qBound(0, O.Action, 6))->setChecked(true);
    cbTerm->setChecked(O.Term);
    cbWritelog->setChecked(O.WriteLog);
    cbLockScreen->setVisible(O.ShowLock);
    cbLockScreen->setChecked(O.ShowLock && O.LockScreen);
    // These three have no control to hold them; Options puts them back unchanged.
    FActErr = O.ActErr;
    FIniPath = O.IniPath;
    FOther = O.Other;
    // Must come after the radio and cbTerm are set: it reads the checked action and may clear the
    // tick.
    rgActionClick();
}

TShortcutOptions TShortcutDialog::Options() const
{
    TShortcutOptions O;
    for (int i = 0; i < lbConfigs->count(); ++i) {
        O.Groups.append(lbConfigs->item(i)->text());
        O.Selected.append(lbConfigs->item(i)->isSelected());
    }
    // checkedId is -1 when no radio is checked, which becomes saNone.
    O.Action = qMax(0, rgAction->checkedId());
    O.Term = cbTerm->isEnabled() && cbTerm->isChecked();
    O.WriteLog = cbWritelog->isChecked();
    // isHidden tells whether the box itself was hidden; isVisible would be false for any box while
    // the dialog is not on screen.
    O.ShowLock = !cbLockScreen->isHidden();
    O.LockScreen = cbLockScreen->isChecked();
    O.ActErr = FActErr;
    O.IniPath = FIniPath;
    O.Other = FOther;
    return O;
}

QString TShortcutDialog::Name() const
{
    return edName->text();
}

void TShortcutDialog::Prepare(const QString& ATitle, const QString& ACaption, bool AShowLock,
    const QString& ConfigList, const QString& AName, const QString& CmdLine, const QString& APrompt)
{
    setWindowTitle(ATitle);
    OKBtn->setText(APrompt.isEmpty() ? TrS("OK") : APrompt);
    laName->setText(ACaption);
    edName->setText(AName);
    TShortcutOptions O;
    // Groups and ShowLock come before SetShortcutOptions: without the names no group could be
    // marked, and without ShowLock a lockscreen option would be ignored.
    O.Groups = ShortcutGroupList(ConfigList);
    O.ShowLock = AShowLock;
    SetShortcutOptions(CmdLine, O);
    Show(O);
    // The default folder is for display only. FIniPath stays empty, so no ini option is written
    // for it.
    const QString Path = FIniPath.isEmpty() ? SettingsFolder : FIniPath;
    // The list may not have its final width before the dialog is first laid out, hence the minimum
    // of 200 pixels; the tool tip holds the full path.
    lbIniPath->setText(EllipsisText(Path, lbIniPath->fontMetrics(), qMax(lbConfigs->width(), 200)));
    lbIniPath->setToolTip(Path);
}

void TShortcutDialog::accept()
{
    // The name counts only while its field is not hidden.
    const TShortcutCheck Check =
        CheckShortcutDialog(Options(), !edName->isHidden(), edName->text());
    if (Check != TShortcutCheck::Ok) {
        ErrorDialog(ShortcutCheckMessage(Check, edName->text()));
        if (Check == TShortcutCheck::NoGroup)
            lbConfigs->setFocus();
        else
            edName->setFocus();
        // Returning without QDialog::accept keeps the dialog open, with the focus on the control
        // to correct.
        return;
    }
    QDialog::accept();
}

bool TShortcutDialog::Execute(const QString& ATitle, const QString& ACaption, bool AShowLock,
    const QString& ConfigList, QString& AName, QString& CmdLine, const QString& APrompt)
{
    Prepare(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
    // Cancelling leaves AName and CmdLine untouched. Accepted means that the check in accept has
    // passed, so the new line names at least one group.
    if (exec() != QDialog::Accepted)
        return false;
    AName = edName->text();
    CmdLine = ShortcutCommandLine(Options());
    return true;
}
