#pragma once

// The dialog in which the user edits a file-name filter: off, include or exclude; masks or a
// regular expression; several expressions joined by OR or AND; the expression text with its
// history. The caller owns the filter; it changes only when the dialog closes with OK on a
// text the filter accepts, and then mode, flag and text change together.
//
// Conventions of the filter text: expressions are separated by "|"; a leading "+" means all
// of them must match; "*" (masks) and "." (regular expressions) match everything.
//
// The controls are private; tests reach them by their object names.

#include "common/TextFilter.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// ---- The text rules ----

bool FilterTextIsAnd(const QString& Text);
// Text with a leading "+" when And, without one otherwise.
QString FilterTextWithAnd(const QString& Text, bool And);
// The expressions one per entry, without the leading "+"; an empty text gives one empty entry.
QStringList SplitFilterText(const QString& Text);
// The entries joined by "|", "+" in front when And; no entries give an empty text.
QString JoinFilterText(const QStringList& Lines, bool And);
// The match-all text of the other kind when switching: "*" becomes "." with Regular, "." "*"
// without (ignoring case); any other text stays.
QString SwitchMatchAllText(const QString& Text, bool Regular);
// The text a filter stores for Text: the match-all text ("." or "*") when Text is empty.
QString NormalizedFilterText(const QString& Text, bool Regular);

// What the dialog's controls hold when it closes with OK.
struct TFilterChoice {
    TFilterMode Mode = fmOff;
    bool Regular = false;  // the box is checked and shown
    QString Text;
};

// The close check on a copy of Filter. Valid: Filter takes the choice, NewText is the
// filter's text as stored (to put into the history) and the result is true. Invalid: Filter
// stays exactly as it was and Error holds the message. With mode off the text stays as it
// was; an empty text stores the match-all text of masks.
bool ApplyFilterChoice(
    TTextFilter& Filter, const TFilterChoice& Choice, QString& NewText, QString& Error);

class TFilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFilterDialog(QWidget* Parent = nullptr);
    // Saves the history when LoadFromIni named a file and section.
    ~TFilterDialog() override;

    // Where the history lives; loads it when both are given.
    void LoadFromIni(const QString& IniName, const QString& IniSection);
    // Shows the dialog on AFilter; true when it closed with OK (AFilter is then updated).
    bool Execute(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        bool ShowRegular, bool ShowListBtn, TTextFilter& AFilter);
    // Sets up the controls for AFilter without running the dialog.
    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        bool ShowRegular, bool ShowListBtn, TTextFilter& AFilter);

    void accept() override;

    int EvalIndex() const;

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void NoMaskBtnClick();
    void RegExpCBClick();
    void rgEvalClick();
    void cbFilterPicked(int Index);
    void btnEditMaskClick();
    void SetEvalIndex(int Index);

    TTextFilter* FFilter = nullptr;
    QString FIniName;
    QString FSection;
    QPushButton* FOk;
    QPushButton* FCancel;
    QGroupBox* FGroup;
    QRadioButton* FInc;
    QRadioButton* FExc;
    QRadioButton* FNo;
    QComboBox* FCombo;
    QLabel* FMaskLabel;
    QPushButton* FEditMask;
    QCheckBox* FRegExp;
    QGroupBox* FEval;
    QRadioButton* FOr;
    QRadioButton* FAnd;
};

// Where ExecuteFilterDialog keeps the expression history.
void SetFilterDialogIni(const QString& IniName, const QString& Section);
// A dialog with the history of SetFilterDialogIni, run once and freed (saving the history).
bool ExecuteFilterDialog(const std::optional<QPoint>& APos, const QString& Titel,
    const QString& Desc, TTextFilter& AFilter, bool ShowListBtn, bool ShowRegular);
bool ExecuteFilterDialog(const QString& Titel, const QString& Desc, TTextFilter& AFilter,
    bool ShowListBtn, bool ShowRegular);
