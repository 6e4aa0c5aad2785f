#pragma once

// The placeholder picker: the placeholders of one kind of text on a page of choices, from
// which the user picks one instead of typing it. Some choices lead to another page. The
// picker's texts belong to the program's own text domain; it opens in the middle of the
// screen when no position is given, and has no F11 hint. The controls are private; tests
// reach them by their object names.

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QStackedWidget;
class TNumUpDown;
class TRangeEdit;

// The kind of text the placeholder goes into.
// Fixed to int: a type stored by another version may hold any number, which must stay a
// valid value of the enumeration.
enum TPhType : int { ptTime, ptPath, ptMail, ptPreEx, ptPostEx, ptBuLog, ptOtherLog, ptPortable };

// The pages, in the order of the page control.
enum TPhPage {
    tsDateTime,
    tsPath,
    tsMail,
    tsSystem,
    tsPostExec,
    tsPreExec,
    tsTime,
    tsBuLog,
    tsOtherLog,
    tsPortable
};
inline constexpr int PhPageCount = 10;

// One choice of a page: a placeholder, or a link to another page.
struct TPhItem {
    QString Caption;  // translated
    QString Placeholder;  // empty for a link
    std::optional<TPhPage> Link;
    bool LinkSelectsFirst = false;  // the linked page starts at its first choice
};

// The choices of Page, in order, from the placeholder tables.
QList<TPhItem> PhPageItems(TPhPage Page);
// The page's own name (translated).
QString PhPageCaption(TPhPage Page);
// The choice selected when the picker is made: the second on the two pages of outside
// programs (the first leads to the date page), else the first.
int PhFirstItem(TPhPage Page);
// The page the picker opens for a kind of text: the date page for ptTime and anything unknown.
TPhPage PhPageOfType(TPhType Type);

// The cycle lengths a cycle placeholder allows.
inline constexpr int PhCycleMinimum = 2;
inline constexpr int PhCycleDefault = 2;
// The longest cycle of choice Item of Page: days 366, weeks 53, months 12, versions 99; 0 for
// a choice without a cycle.
int PhCycleMaximum(TPhPage Page, int Item);
// The placeholder that OK gives for choice Item of Page: empty for a link or a choice that is
// not there; a cycle placeholder gets Cycle, brought into its range, for every "?" (50 months
// give %m#12%, a cycle of 0 gives 2).
QString PhResult(TPhPage Page, int Item, qint64 Cycle);

// The client height that shows a page: its group's height x 105 / 100, rounded, and the
// bottom panel.
int PickerClientHeight(int GroupHeight, int BottomHeight);

class TPlaceHolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPlaceHolderDialog(QWidget* Parent = nullptr);

    // The chosen placeholder, or the empty text when the dialog is cancelled. AAction names
    // the action on the mail page's caption.
    QString Execute(const std::optional<QPoint>& APos, TPhType pt, const QString& AAction);

    // Opens the page for pt and places the dialog without running it.
    void Prepare(const std::optional<QPoint>& APos, TPhType pt, const QString& AAction);
    // Shows Page and sizes the form for it.
    void ShowPage(TPhPage Page);
    TPhPage CurrentPage() const;
    // The selected choice of Page, -1 for none.
    int SelectedItem(TPhPage Page) const;
    // What OK gives now.
    QString Result() const;

private:
    void ItemClick(TPhPage Page, int Index);
    void SelectItem(TPhPage Page, int Index);
    void UpdateCycle();

    QStackedWidget* FPages;
    QGroupBox* FGroups[PhPageCount];
    QButtonGroup* FButtons[PhPageCount];
    QList<TPhItem> FItems[PhPageCount];
    TRangeEdit* FCycle;
    TNumUpDown* FCycleUpDown;
    QWidget* FBottom;
    QPushButton* FOk;
    QPushButton* FCancel;
    int FWidth = 248;
};

// Makes the picker, runs Execute and frees it: every call starts from the first choices.
QString InsertPlaceholder(const std::optional<QPoint>& APos, TPhType pt, const QString& AAction);
