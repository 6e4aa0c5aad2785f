#include "schedule/ShortcutDlg.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShowMessageDlg.h"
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

namespace {

QString TrS(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// The next token: blanks skipped; a quoted one runs to its closing quote, without the quotes.
QString CutShortcutToken(QString& Rest)
{
    qsizetype I = 0;
    while (I < Rest.size() && Rest[I] == u' ')
        ++I;
    Rest.remove(0, I);
    if (Rest.isEmpty())
        return QString();
    QString Token;
    if (Rest[0] == u'"') {
        const qsizetype Close = Rest.indexOf(u'"', 1);
        if (Close < 0) {
            Token = Rest.mid(1);
            Rest.clear();
        } else {
            Token = Rest.mid(1, Close - 1);
            Rest.remove(0, Close + 1);
        }
        return Token;
    }
    const qsizetype Blank = Rest.indexOf(u' ');
    Token = Blank < 0 ? Rest : Rest.left(Blank);
    Rest.remove(0, Blank < 0 ? Rest.size() : Blank);
    return Token;
}

// Whether Option ("word" or "word:value") names Keyword by a prefix; Value gets the value.
bool IsOption(const QString& Option, const char* Keyword, QString& Value)
{
    const qsizetype Colon = Option.indexOf(u':');
    const QString Word = Colon < 0 ? Option : Option.left(Colon);
    Value = Colon < 0 ? QString() : Option.mid(Colon + 1);
    return IsAbbrevOf(Word, QLatin1String(Keyword));
}

bool SameText(const QString& A, const char* B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList ShortcutGroupList(const QString& ConfigList)
{
    QStringList Groups;
    QString Rest = ConfigList;
    while (!Rest.trimmed().isEmpty()) {
        const QString Item = CutQuotedToken(Rest, u',', u'"');
        if (!Item.isEmpty())
            Groups.append(Item);
    }
    return Groups;
}

void ParseShortcutOption(QString& Rest, TShortcutOptions& O)
{
    const QString Token = CutShortcutToken(Rest);
    if (Token.isEmpty())
        return;
    if (Token[0] == u'/' || Token[0] == u'-') {
        const QString Option = Token.mid(1);
        QString Value;
        if (IsOption(Option, "prompt", Value)) {
            O.Action = saPrompt;
        } else if (IsOption(Option, "suspend", Value)) {
            if (SameText(Value, "standby"))
                O.Action = saStandby;
            else if (SameText(Value, "hibernate"))
                O.Action = saHibernate;
        } else if (IsOption(Option, "end", Value)) {
            if (SameText(Value, "logoff"))
                O.Action = saLogoff;
            else if (SameText(Value, "restart"))
                O.Action = saRestart;
            else if (SameText(Value, "poweroff") || SameText(Value, "shutdown"))
                O.Action = saShutdown;
        } else if (IsOption(Option, "erractions", Value)) {
            bool Ok;
            const int N = Value.toInt(&Ok);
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
            O.WriteLog = !Ok || N != 0;
        }
        return;
    }
    for (int i = 0; i < O.Groups.size(); ++i)
        if (O.Groups[i].compare(Token, Qt::CaseInsensitive) == 0) {
            while (O.Selected.size() < O.Groups.size())
                O.Selected.append(false);
            O.Selected[i] = true;
            break;
        }
}

void SetShortcutOptions(const QString& Line, TShortcutOptions& O)
{
    QString Rest = Line;
    while (!Rest.trimmed().isEmpty())
        ParseShortcutOption(Rest, O);
}

QString ShortcutGroupPart(const TShortcutOptions& O)
{
    QString Part;
    for (int i = 0; i < O.Groups.size(); ++i)
        if (i < O.Selected.size() && O.Selected[i])
            Part += (O.Groups[i].contains(u' ') ? u'"' + O.Groups[i] + u'"' : O.Groups[i]) + u' ';
    return Part;
}

bool ShortcutTermEnabled(int Action)
{
    return Action > saPrompt;
}

QString ShortcutOptionPart(const TShortcutOptions& O)
{
    QString Line = QStringLiteral("-force");
    if (!O.IniPath.isEmpty())
        Line += OptionWithValue(QStringLiteral("ini"), O.IniPath);
    if (O.WriteLog)
        Line += OptionWithNumber(QStringLiteral("logmode"), 1);
    if (O.ShowLock && O.LockScreen)
        Line += OptionSwitch(QStringLiteral("lockscreen"));
    switch (O.Action) {
    case saPrompt: Line += OptionSwitch(QStringLiteral("prompt")); break;
    case saStandby: Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("standby")); break;
    case saHibernate: Line += OptionWithValue(QStringLiteral("suspend"), QStringLiteral("hibernate")); break;
    case saLogoff: Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("logoff")); break;
    case saShutdown: Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("shutdown")); break;
    case saRestart: Line += OptionWithValue(QStringLiteral("end"), QStringLiteral("restart")); break;
    default: break;
    }
    if (O.Action >= saLogoff && O.Term)
        Line += OptionSwitch(QStringLiteral("term"));
    if (O.ActErr > 0)
        Line += OptionWithNumber(QStringLiteral("erractions"), O.ActErr);
    return Line;
}

QString ShortcutCommandLine(const TShortcutOptions& O)
{
    return ShortcutGroupPart(O) + ShortcutOptionPart(O);
}

TShortcutCheck CheckShortcutDialog(const TShortcutOptions& O, bool NameVisible, const QString& Name)
{
    if (!O.Selected.contains(true))
        return TShortcutCheck::NoGroup;
    if (NameVisible && Name.isEmpty())
        return TShortcutCheck::NoName;
    if (NameVisible && !IsValidFileName(Name))
        return TShortcutCheck::InvalidName;
    return TShortcutCheck::Ok;
}

QString ShortcutCheckMessage(TShortcutCheck Check, const QString& Name)
{
    switch (Check) {
    case TShortcutCheck::NoGroup: return TrS("Please select at least one backup group!");
    case TShortcutCheck::NoName: return TrS("Please specify a name for this task!");
    case TShortcutCheck::InvalidName:
        return TryFormat(TrS("\"%s\" contains invalid characters (%s)!"), {Name, QStringLiteral("* ? < > : \" / \\ |")});
    default: return QString();
    }
}

TShortcutDialog::TShortcutDialog(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("ShortcutDialog"));
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(new QLabel(TrS("Select backup groups"), this));
    lbConfigs = new QListWidget(this);
    lbConfigs->setSelectionMode(QAbstractItemView::MultiSelection);
    Layout->addWidget(lbConfigs);
    auto* Box = new QGroupBox(TrS("Action after backups"), this);
    auto* Grid = new QGridLayout(Box);
    rgAction = new QButtonGroup(this);
    const char* const Items[] = {"None", "Prompt", "Standby", "Hibernate", "Logoff", "Shutdown", "Restart"};
    for (int i = 0; i < 7; ++i) {
        auto* Radio = new QRadioButton(TrS(Items[i]), Box);
        rgAction->addButton(Radio, i);
        // two columns, filled top to bottom
        Grid->addWidget(Radio, i % 4, i / 4);
    }
    Layout->addWidget(Box);
    cbTerm = new QCheckBox(TrS("Terminate all running programs before starting backups"), this);
    Layout->addWidget(cbTerm);
    laName = new QLabel(this);
    edName = new QLineEdit(this);
    laName->setBuddy(edName);
    Layout->addWidget(laName);
    Layout->addWidget(edName);
    cbWritelog = new QCheckBox(TrS("Write log file"), this);
    cbLockScreen = new QCheckBox(TrS("Lock screen during backup"), this);
    Layout->addWidget(cbWritelog);
    Layout->addWidget(cbLockScreen);
    Layout->addWidget(new QLabel(TrS("Path for settings and log:"), this));
    lbIniPath = new QLabel(this);
    Layout->addWidget(lbIniPath);
    auto* Buttons = new QDialogButtonBox(this);
    OKBtn = Buttons->addButton(TrS("OK"), QDialogButtonBox::AcceptRole);
    CancelBtn = Buttons->addButton(TrS("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TShortcutDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TShortcutDialog::reject);
    connect(rgAction, &QButtonGroup::idClicked, this, [this] { rgActionClick(); });
}

void TShortcutDialog::rgActionClick()
{
    const bool Enabled = ShortcutTermEnabled(rgAction->checkedId());
    cbTerm->setEnabled(Enabled);
    if (!Enabled)
        cbTerm->setChecked(false);
}

void TShortcutDialog::Show(const TShortcutOptions& O)
{
    lbConfigs->clear();
    lbConfigs->addItems(O.Groups);
    for (int i = 0; i < O.Groups.size() && i < O.Selected.size(); ++i)
        lbConfigs->item(i)->setSelected(O.Selected[i]);
    rgAction->button(qBound(0, O.Action, 6))->setChecked(true);
    cbTerm->setChecked(O.Term);
    cbWritelog->setChecked(O.WriteLog);
    cbLockScreen->setVisible(O.ShowLock);
    cbLockScreen->setChecked(O.ShowLock && O.LockScreen);
    FActErr = O.ActErr;
    FIniPath = O.IniPath;
    rgActionClick();
}

TShortcutOptions TShortcutDialog::Options() const
{
    TShortcutOptions O;
    for (int i = 0; i < lbConfigs->count(); ++i) {
        O.Groups.append(lbConfigs->item(i)->text());
        O.Selected.append(lbConfigs->item(i)->isSelected());
    }
    O.Action = qMax(0, rgAction->checkedId());
    O.Term = cbTerm->isEnabled() && cbTerm->isChecked();
    O.WriteLog = cbWritelog->isChecked();
    O.ShowLock = !cbLockScreen->isHidden();
    O.LockScreen = cbLockScreen->isChecked();
    O.ActErr = FActErr;
    O.IniPath = FIniPath;
    return O;
}

QString TShortcutDialog::Name() const
{
    return edName->text();
}

void TShortcutDialog::Prepare(const QString& ATitle, const QString& ACaption, bool AShowLock, const QString& ConfigList,
                              const QString& AName, const QString& CmdLine, const QString& APrompt)
{
    setWindowTitle(ATitle);
    OKBtn->setText(APrompt.isEmpty() ? TrS("OK") : APrompt);
    laName->setText(ACaption);
    edName->setText(AName);
    TShortcutOptions O;
    O.Groups = ShortcutGroupList(ConfigList);
    O.ShowLock = AShowLock;
    SetShortcutOptions(CmdLine, O);
    Show(O);
    const QString Path = FIniPath.isEmpty() ? SettingsFolder : FIniPath;
    lbIniPath->setText(EllipsisText(Path, lbIniPath->fontMetrics(), qMax(lbConfigs->width(), 200)));
    lbIniPath->setToolTip(Path);
}

void TShortcutDialog::accept()
{
    const TShortcutCheck Check = CheckShortcutDialog(Options(), !edName->isHidden(), edName->text());
    if (Check != TShortcutCheck::Ok) {
        ErrorDialog(ShortcutCheckMessage(Check, edName->text()));
        if (Check == TShortcutCheck::NoGroup)
            lbConfigs->setFocus();
        else
            edName->setFocus();
        return;
    }
    QDialog::accept();
}

bool TShortcutDialog::Execute(const QString& ATitle, const QString& ACaption, bool AShowLock, const QString& ConfigList,
                              QString& AName, QString& CmdLine, const QString& APrompt)
{
    Prepare(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
    if (exec() != QDialog::Accepted)
        return false;
    AName = edName->text();
    CmdLine = ShortcutCommandLine(Options());
    return true;
}
