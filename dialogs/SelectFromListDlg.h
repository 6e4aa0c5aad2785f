#pragma once

// The list dialog: a list to choose one or several entries from and, by option, to add,
// change, remove, reorder and reset entries. Entries are typed in the one-line text dialog
// (InputString); questions and errors are message boxes (ShowMessageDlg).
//
// An entry typed into a list that allows several selected entries must not hold "|", the
// separator of the answer: such an entry is refused with a message. Entries the caller gives
// are shown as they are; a selected one holding "|" reads back as two.
//
// The controls are private; tests reach them by their object names.

#include "common/BuConsts.h"
#include "common/MessageService.h"
#include "common/StringUtils.h"
#include "dialogs/ListEditModel.h"

#include <QDialog>
#include <QListWidget>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Shows the model's entries, its current entry and its selection in List (both list editors).
void ShowListModel(QListWidget& List, const TListEditModel& Model);

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

enum TSelectOption { soPrompt, soEdit, soOrder, soMulti, soDelAll, soNoConfirm };
using TSelectOptions = TEnumSet<TSelectOption>;

// True when AText may be an entry of the list.
using TCheckEntry = std::function<bool(const QString& AText)>;

// The measures of the right column that its layout rule takes (logical pixels).
struct TSelectListMetrics {
    int Dist = 5;  // d, the spacing
    int EditTop = 0;  // top of the edit group in the column
    int EditBottom = 0;  // bottom of the Change button inside the edit group
    int DefaultBottom = 0;  // bottom of the Default button inside the edit group
    int DelAllHeight = 0;
    int MoveHeight = 0;  // the move group
    int HintHeight = 0;  // the hint text as designed
    int PromptHeight = 0;
    int OkHeight = 0;
};
struct TSelectListLayout {
    int EditHeight = 0;  // of the edit group
    int DelAllTop = -1;  // inside the edit group; -1 when hidden
    int MoveTop = 0;  // of the move group in the column
    int HintTop = 0;
    int ClientHeight = 0;
};
// v = bottom of Default (when shown, else of Change) + d; Remove all goes to v and adds its
// height + 2d; the edit group is v high, the move group d below it, the hint 2d below that
// (at the move group's top when the group is hidden). Client height = edit top + v + 2d
// (+ 2d + move group) + hint (+ 2d + Prompt) + 2 x OK + 2d.
TSelectListLayout SelectListLayout(const TSelectListMetrics& Metrics, bool ShowDefault,
    bool ShowDelAll, bool ShowMove, bool ShowPrompt);

class TSelectFromListDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectFromListDialog(QWidget* Parent = nullptr);

    // Shows the dialog and answers mrOk (OK or a double click without editing), mrYes (the
    // Prompt button) or mrCancel. For any answer but mrCancel: with Convert the entries change
    // case (never in a list that compares exactly: paths); with soEdit SList receives the
    // entries; AText the answer (ResultText). The current entry at the start is the one equal
    // to AText (as Sensitivity compares). A typed entry is checked with CheckEntry.
    TModalResult Execute(const std::optional<QPoint>& APos, const QString& Titel,
        const QString& Desc, const QString& Hint, TSelectOptions Options, int ACols,
        TTextChange Convert, const QString& Default, QStringList& SList, QString& AText,
        bool ShowCancel, const TCheckEntry& CheckEntry = {},
        Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
    // Execute answered anything but mrCancel.
    bool Select(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& Hint, TSelectOptions Options, int ACols, TTextChange Convert,
        const QString& Default, QStringList& SList, QString& AText, bool ShowCancel,
        const TCheckEntry& CheckEntry = {}, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
    // The entries of ListText (split at ADel, quoted with AQuote) sorted, to look at and
    // choose from, with Cancel; on OK ListText receives them again, sorted and joined the same
    // way. The chosen entry is not handed back.
    bool Select(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& Hint, int ACols, TTextChange Convert, const QString& Default,
        QString& ListText, QChar ADel, QChar AQuote);
    // One column, no conversion, no default, Cancel shown; the Prompt button with Prompt.
    TModalResult Select(const std::optional<QPoint>& APos, const QString& Titel,
        const QString& Desc, const QString& Hint, bool Prompt, QStringList& SList, QString& AText);
    // The entries to look at: no options, no Cancel button.
    void ShowList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& Hint, int ACols, const QStringList& SList);

    // Builds, sizes and places the dialog without running it.
    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const QString& Hint, TSelectOptions Options, int ACols, const QString& Default,
        const QStringList& SList, const QString& AText, bool ShowCancel,
        const TCheckEntry& CheckEntry, Qt::CaseSensitivity Sensitivity);

    const TListEditModel& Model() const { return FModel; }

    // The layout rule's measures of this form.
    TSelectListMetrics Metrics() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void btnInsertClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnDelAllClick();
    void btnDefaultClick();
    void lbxStringListDblClick();
    void UpBtnClick();
    void DownBtnClick();

    // Whether a typed entry may go into the list; shows the error when not.
    bool AcceptEntry(const QString& AText);
    bool Confirm(const QPoint& APos, const QString& AText);
    QPoint PopupPoint(const QWidget* Button) const;
    void ReadSelection();
    void ShowModel();
    void LayoutColumn();
    void UpdateGrid();

    TListEditModel FModel;
    bool FEdit = false;
    bool FNoConfirm = false;
    bool FMulti = false;
    int FCols = 1;
    int dist = 5;
    int hh = 60;
    QString DefDelimitedText;
    TCheckEntry FCheckEntry;
    bool FShowing = false;  // the list is being filled from the model

    QLabel* FDesc;
    QListWidget* FList;
    QWidget* FColumn;
    QGroupBox* FEditGroup;
    QPushButton* FInsert;
    QPushButton* FDelete;
    QPushButton* FEditBtn;
    QPushButton* FDefault;
    QPushButton* FDelAll;
    QGroupBox* FMoveGroup;
    QPushButton* FUp;
    QPushButton* FDown;
    QLabel* FHint;
    QPushButton* FPrompt;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Makes the dialog, runs Select with Cancel shown and frees it.
bool SelectFromList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    const QString& Hint, TSelectOptions Options, int ACols, TTextChange Convert,
    const QString& Default, QStringList& SList, QString& AText,
    Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
