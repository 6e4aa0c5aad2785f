/*
 * Edits a text filter through a dialog, on top of a few plain functions that know the text rules:
 * the leading "+", the "|" between expressions and the match-all texts. Prepare copies the filter
 * into the controls, the click handlers keep controls and expression text in step, and accept
 * gathers the controls into a choice. ApplyFilterChoice tries that choice on a copy and assigns it
 * to the caller's filter only if it was accepted. The dialog holds a pointer to the caller's
 * filter from Prepare until Execute returns. The history is loaded before the dialog runs and
 * saved by the destructor.
 */
#include "dialogs/FilterDlg.h"

#include "common/ExtSysUtils.h"
#include "common/ListUtils.h"
#include "common/MessageService.h"
#include "common/WinUtils.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString Domain = QStringLiteral("dialogs");
const QChar AndMark = QLatin1Char('+');
const QChar Separator = QLatin1Char('|');
// Limits the rows visible in the open drop-down, not the number of entries kept.
constexpr int HistoryLines = 15;

// A static inside a function is built at the first call, so it can be used whatever the order in
// which other static objects are initialised.
QString& IniNameState()
{
    static QString name;
    return name;
}

QString& IniSectionState()
{
    static QString section;
    return section;
}

}  // namespace

// ---- The text rules ----

bool FilterTextIsAnd(const QString& Text)
{
    return Text.startsWith(AndMark);
}

// Repeating the call changes nothing when And is set: "+a" stays "+a". Without And a single mark
// is removed, so "++a" becomes "+a".
QString FilterTextWithAnd(const QString& Text, bool And)
{
    if (And)
        return FilterTextIsAnd(Text) ? Text : AndMark + Text;
    return FilterTextIsAnd(Text) ? Text.mid(1) : Text;
}

// The mark is removed before splitting, otherwise it would stick to the first expression: "+a|b"
// gives "a" and "b".
QStringList SplitFilterText(const QString& Text)
{
    return FilterTextWithAnd(Text, false).split(Separator);
}

QString JoinFilterText(const QStringList& Lines, bool And)
{
    // Without this test an empty list with And would give a lone "+". The entries "a" and "b" with
    // And give "+a|b".
    if (Lines.isEmpty())
        return QString();
    const QString text = Lines.join(Separator);
    return And ? AndMark + text : text;
}

// The whole text has to be the match-all text: "*" is switched, but "*.txt" stays as it is.
QString SwitchMatchAllText(const QString& Text, bool Regular)
{
    if (Regular && Text.compare(QLatin1String("*"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(".");
    if (!Regular && Text.compare(QLatin1String("."), Qt::CaseInsensitive) == 0)
        return QStringLiteral("*");
    return Text;
}

QString NormalizedFilterText(const QString& Text, bool Regular)
{
    if (!Text.isEmpty())
        return Text;
    return Regular ? QStringLiteral(".") : QStringLiteral("*");
}

bool ApplyFilterChoice(
    TTextFilter& Filter, const TFilterChoice& Choice, QString& NewText, QString& Error)
{
    // All setters work on a copy, so an exception from SetFilter leaves the caller's filter
    // untouched.
    TTextFilter copy = Filter;
    const bool empty = Choice.Text.isEmpty();
    // An empty text always counts as a mask, even with the box checked, so it is stored as "*" and
    // not as ".".
    const bool regular = Choice.Regular && !empty;
    copy.SetRegular(regular);
    copy.SetMode(Choice.Mode);
    NewText.clear();
    Error.clear();
    // With the mode off the text is neither checked nor set, and NewText stays empty. The mode and
    // the regular flag are still taken over.
    if (Choice.Mode != fmOff) {
        try {
            copy.SetFilter(NormalizedFilterText(Choice.Text, regular));
        } catch (const EFilterError&) {
            // The examples in the message follow the check box, so they match what the user sees
            // in the dialog.
            const bool asRegular = Choice.Regular;
            Error = TryFormat(TrD(Domain, "Invalid filter mask!\r\nShould resemble %s or %s"),
                {asRegular ? QStringLiteral("\\D") : QStringLiteral("*"),
                    asRegular ? QStringLiteral("A+[bc].") : QStringLiteral("[ab]*")});
            return false;
        }
        NewText = copy.Filter();
    }
    Filter = copy;
    return true;
}

// ---- The dialog ----

TFilterDialog::TFilterDialog(QWidget* Parent)
    : QDialog(Parent), FOk(new QPushButton(TrD(Domain, "OK"), this)),
      FCancel(new QPushButton(TrD(Domain, "Cancel"), this)), FGroup(new QGroupBox(this)),
      FInc(new QRadioButton(TrD(Domain, "All matching"), FGroup)),
      FExc(new QRadioButton(TrD(Domain, "All not matching"), FGroup)),
      FNo(new QRadioButton(TrD(Domain, "All"), FGroup)), FCombo(new QComboBox(FGroup)),
      FMaskLabel(new QLabel(TrD(Domain, "Filter expressions:"), FGroup)),
      FEditMask(new QPushButton(TrD(Domain, "Edit expressions"), FGroup)),
      FRegExp(new QCheckBox(TrD(Domain, "Use regular expressions"), FGroup)),
      FEval(new QGroupBox(TrD(Domain, "Evaluate multiple expressions by"), FGroup)),
      FOr(new QRadioButton(TrD(Domain, "OR operation"), FEval)),
      FAnd(new QRadioButton(TrD(Domain, "AND operation"), FEval))
{
    setWindowTitle(TrD(Domain, "Text filter dialog"));
    NameControls({{FOk, "OKBtn"}, {FCancel, "CancelBtn"}, {FGroup, "gbFilter"},
        {FInc, "IncMaskBtn"}, {FExc, "ExcMaskBtn"}, {FNo, "NoMaskBtn"}, {FCombo, "cbFilter"},
        {FMaskLabel, "lbMask"}, {FEditMask, "btnEditMask"}, {FRegExp, "RegExpCB"},
        {FEval, "rgEval"}, {FOr, "rbOr"}, {FAnd, "rbAnd"}});
    // Radio buttons exclude each other among those with the same parent. The modes belong to
    // FGroup, OR and AND to FEval, so each set keeps its own checked button.
    FNo->setChecked(true);
    FOr->setChecked(true);
    FCombo->setEditable(true);
    // Return must not put an unchecked text into the list; accept adds it once the filter has
    // taken it.
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    FCombo->setMaxVisibleItems(HistoryLines);
    FCombo->setToolTip(TrD(Domain, "Filter expressions:"));
    SetComboSimple(FCombo, true);
    FMaskLabel->setBuddy(FCombo);
    FOk->setDefault(true);

    auto* evalLayout = new QHBoxLayout(FEval);
    evalLayout->addWidget(FOr);
    evalLayout->addWidget(FAnd);
    auto* modes = new QHBoxLayout;
    modes->addWidget(FInc);
    modes->addWidget(FExc);
    modes->addWidget(FNo);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(FMaskLabel);
    maskRow->addStretch();
    maskRow->addWidget(FEditMask);
    auto* groupLayout = new QVBoxLayout(FGroup);
    groupLayout->addLayout(modes);
    groupLayout->addLayout(maskRow);
    groupLayout->addWidget(FCombo);
    groupLayout->addWidget(FRegExp);
    groupLayout->addWidget(FEval);
    // The box only arranges the buttons. Their clicks are connected directly below, and connecting
    // its accepted signal too would call accept twice.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(FOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(FCancel, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FGroup);
    layout->addWidget(buttons);

    connect(FOk, &QPushButton::clicked, this, &TFilterDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is emitted for user actions, not for setChecked. Prepare can therefore set the
    // buttons without running the handlers, and showEvent has to call NoMaskBtnClick itself.
    for (QRadioButton* button : {FInc, FExc, FNo})
        connect(button, &QRadioButton::clicked, this, &TFilterDialog::NoMaskBtnClick);
    connect(FRegExp, &QCheckBox::clicked, this, &TFilterDialog::RegExpCBClick);
    connect(FOr, &QRadioButton::clicked, this, &TFilterDialog::rgEvalClick);
    connect(FAnd, &QRadioButton::clicked, this, &TFilterDialog::rgEvalClick);
    connect(FCombo, qOverload<int>(&QComboBox::activated), this, &TFilterDialog::cbFilterPicked);
    connect(FEditMask, &QPushButton::clicked, this, &TFilterDialog::btnEditMaskClick);
}

// Runs after Cancel as well as after OK, so the history is saved in both cases. The combo box
// still exists here, because child widgets are deleted later by the base class.
TFilterDialog::~TFilterDialog()
{
    if (FIniName.isEmpty() || FSection.isEmpty())
        return;
    try {
        SaveHistoryCombo(FIniName, FSection, FCombo, true);
    } catch (const std::exception&) {
        // A history that cannot be written is lost; the filter itself is the caller's.
    }
}

void TFilterDialog::LoadFromIni(const QString& IniName, const QString& IniSection)
{
    FIniName = IniName;
    FSection = IniSection;
    if (!FIniName.isEmpty() && !FSection.isEmpty())
        LoadHistoryCombo(FIniName, FSection, FCombo);
}

int TFilterDialog::EvalIndex() const
{
    return FAnd->isChecked() ? 1 : 0;
}

// Any index but 1 selects OR. As setChecked emits no clicked signal, rgEvalClick does not run and
// the expression text is left alone.
void TFilterDialog::SetEvalIndex(int Index)
{
    (Index == 1 ? FAnd : FOr)->setChecked(true);
}

void TFilterDialog::Prepare(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, bool ShowRegular, bool ShowListBtn, TTextFilter& AFilter)
{
    setWindowTitle(Titel);
    FGroup->setTitle(Desc);
    FRegExp->setVisible(ShowRegular);
    FEditMask->setVisible(ShowListBtn);
    const QString text = AFilter.Filter();
    SetEvalIndex(FilterTextIsAnd(text) ? 1 : 0);
    FFilter = &AFilter;
    AddComboHistory(FCombo, text);
    // MatchFixedString ignores case, so the entry found may be "ABC" for the text "abc". Setting
    // the edit text afterwards restores the exact spelling.
    FCombo->setCurrentIndex(FCombo->findText(text, Qt::MatchFixedString));
    FCombo->setEditText(text);
    FRegExp->setChecked(AFilter.Regular());
    // Exactly one of these three conditions is true, and checking that button unchecks the others.
    // A mode that is neither include nor exclude selects FNo.
    FInc->setChecked(AFilter.Mode() == fmInclude);
    FExc->setChecked(AFilter.Mode() == fmExclude);
    FNo->setChecked(AFilter.Mode() != fmInclude && AFilter.Mode() != fmExclude);
    adjustSize();
    PlaceFormOnScreen(this, APos);
}

bool TFilterDialog::Execute(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, bool ShowRegular, bool ShowListBtn, TTextFilter& AFilter)
{
    Prepare(APos, Titel, Desc, ShowRegular, ShowListBtn, AFilter);
    const bool ok = exec() == QDialog::Accepted;
    // The reference is valid only for this call. With the pointer cleared, a later accept just
    // closes the dialog.
    FFilter = nullptr;
    return ok;
}

void TFilterDialog::showEvent(QShowEvent* Event)
{
    SetComboSimple(FCombo, FCombo->count() == 0);
    FCombo->setEnabled(!FNo->isChecked());
    // Brings the enabled states in line with what Prepare set.
    NoMaskBtnClick();
    QDialog::showEvent(Event);
}

void TFilterDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

// Adapts the controls to the chosen mode. For "All" it shows "*" in the field, but the filter
// keeps its stored text, since accept does not set a text when the mode is off.
void TFilterDialog::NoMaskBtnClick()
{
    const bool all = FNo->isChecked();
    FRegExp->setEnabled(!all);
    // Must come before the lines below, which read the check box.
    if (all)
        FRegExp->setChecked(false);
    FEditMask->setEnabled(!FRegExp->isChecked());
    FEval->setVisible(FEditMask->isEnabled());
    FCombo->setEnabled(!all);
    if (all)
        FCombo->setEditText(QStringLiteral("*"));
    FMaskLabel->setEnabled(!all);
    // Focus moves only while the dialog is on screen.
    if (isVisible() && !all)
        FCombo->setFocus();
}

void TFilterDialog::RegExpCBClick()
{
    FEditMask->setEnabled(!FRegExp->isChecked());
    // AND and OR join mask lists only.
    FEval->setVisible(FEditMask->isEnabled());
    FCombo->setEditText(SwitchMatchAllText(FCombo->currentText(), FRegExp->isChecked()));
}

void TFilterDialog::rgEvalClick()
{
    // Choosing AND turns "a|b" into "+a|b", and choosing OR turns it back.
    FCombo->setEditText(FilterTextWithAnd(FCombo->currentText(), EvalIndex() == 1));
}

// A picked history entry brings its own mark, so the OR and AND buttons follow it. Typing a "+" by
// hand does not move them.
void TFilterDialog::cbFilterPicked(int Index)
{
    if (Index >= 0)
        SetEvalIndex(FilterTextIsAnd(FCombo->itemText(Index)) ? 1 : 0);
}

void TFilterDialog::btnEditMaskClick()
{
    // The list dialog shows the expressions without the mark; the join below puts it back
    // according to the buttons, not the old text. Cancelling leaves the field alone.
    QStringList lines = SplitFilterText(FCombo->currentText());
    QString answer = FCombo->currentText();
    const QPoint corner = mapToGlobal(QPoint(width(), 0));
    if (SelectFromList(corner, FMaskLabel->text(), windowTitle() + QLatin1Char(':'), QString(),
            TSelectOptions {soEdit, soOrder, soDelAll, soNoConfirm}, 0, tcNone,
            FCombo->currentText(), lines, answer))
        FCombo->setEditText(JoinFilterText(lines, EvalIndex() == 1));
}

void TFilterDialog::accept()
{
    if (!FFilter) {
        QDialog::accept();
        return;
    }
    TFilterChoice choice;
    choice.Mode = FInc->isChecked() ? fmInclude : FExc->isChecked() ? fmExclude : fmOff;
    // isHidden reports whether the box itself was hidden, whereas isVisible would also be false
    // while the dialog is not shown. A hidden box may still be checked from the filter, but then
    // it does not count.
    choice.Regular = !FRegExp->isHidden() && FRegExp->isChecked();
    choice.Text = FCombo->currentText();
    QString newText;
    QString error;
    // On a refused text the dialog stays open with the input intact, so the user can correct it.
    if (!ApplyFilterChoice(*FFilter, choice, newText, error)) {
        MessageService().ShowMessage(mtError, windowTitle(), error, TMsgDlgButtons {mbOK}, mbOK);
        FCombo->setFocus();
        return;
    }
    // With the mode off newText is empty and does not belong in the history.
    if (choice.Mode != fmOff)
        AddComboHistory(FCombo, newText);
    QDialog::accept();
}

// ---- The routines ----

void SetFilterDialogIni(const QString& IniName, const QString& Section)
{
    IniNameState() = IniName;
    IniSectionState() = Section;
}

bool ExecuteFilterDialog(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, TTextFilter& AFilter, bool ShowListBtn, bool ShowRegular)
{
    // The result is computed before the dialog is destroyed at the end of this scope, which is
    // when the history is written.
    TFilterDialog dialog(QApplication::activeWindow());
    dialog.LoadFromIni(IniNameState(), IniSectionState());
    return dialog.Execute(APos, Titel, Desc, ShowRegular, ShowListBtn, AFilter);
}

bool ExecuteFilterDialog(const QString& Titel, const QString& Desc, TTextFilter& AFilter,
    bool ShowListBtn, bool ShowRegular)
{
    return ExecuteFilterDialog(std::nullopt, Titel, Desc, AFilter, ShowListBtn, ShowRegular);
}
