#pragma once

// What the two list editors (SelectFromListDlg, EditHistListDlg) do to their list, without a
// window: entries with the caller's objects, one current entry and a selection; adding,
// changing, removing, reordering, resetting; and the results the dialogs hand back.
//
// Texts are compared as the list asks: lists of paths exactly (file names differ in case),
// the others ignoring case.

#include "common/StringUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One entry: its text and the caller's object, if any. The object is shared with the
// caller's list; it is freed with the last entry that holds it, so an entry removed in the
// dialog frees its object when the caller takes the new list, and nothing when the dialog is
// cancelled.
struct TListEntry {
    QString Text;
    std::shared_ptr<void> Object;

    friend bool operator==(const TListEntry& A, const TListEntry& B)
    {
        return A.Text == B.Text && A.Object == B.Object;
    }
};
using TListEntries = QList<TListEntry>;

TListEntries EntriesOfTexts(const QStringList& Texts);
QStringList TextsOfEntries(const TListEntries& Entries);

class TListEditModel {
public:
    explicit TListEditModel(Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);

    Qt::CaseSensitivity Sensitivity() const { return FSensitivity; }

    // Replaces the entries; nothing is current or selected.
    void SetEntries(const TListEntries& Entries);
    void SetTexts(const QStringList& Texts) { SetEntries(EntriesOfTexts(Texts)); }
    const TListEntries& Entries() const { return FEntries; }
    QStringList Texts() const { return TextsOfEntries(FEntries); }
    int Count() const { return int(FEntries.size()); }
    QString Text(int Index) const;

    // The current entry, -1 for none. Setting an index outside the list sets none.
    int Current() const { return FCurrent; }
    void SetCurrent(int Index);
    // The selected entries in ascending order.
    const QList<int>& Selected() const { return FSelected; }
    // Indices outside the list are dropped, the rest sorted, each once.
    void SetSelected(const QList<int>& Indices);
    // Current and selected: that one entry (none for -1).
    void SelectOnly(int Index);

    // The first entry equal to AText as the list compares, -1 when there is none.
    int IndexOf(const QString& AText) const;

    // Appends AText; it becomes current and the only one selected.
    void Add(const QString& AText);
    // Changes the text of entry Index (its object stays); False for an index outside the list.
    bool Replace(int Index, const QString& AText);
    // Removes entry Index: the entry now at its place becomes current, or the new last entry
    // when it was the last, none when the list is empty. False for an index outside the list.
    bool Remove(int Index);
    // Removes every selected entry, from the last to the first, and answers them in list
    // order. The entry at the old current place becomes current and selected, or the new last
    // entry when that place is past the end.
    TListEntries RemoveSelected();
    // Empties the list.
    void Clear();
    // Empties the list and fills it from Default as delimited text (comma, double quote,
    // blanks outside quotes also separate).
    void Reset(const QString& Default);

    // The current entry changes place with its upper (lower) neighbour and stays current;
    // False, and nothing changes, for the first (last) entry or without a current entry.
    bool MoveCurrentUp();
    bool MoveCurrentDown();
    // Moves the selected entries one place up as a block: entries already packed at the top
    // stay there, the others change place with the entry above them. The moved entries stay
    // selected and the topmost becomes current. False when nothing moved.
    bool MoveSelectedUp();
    // The mirror image: packed at the bottom stay, the others move one place down; the
    // lowest on screen becomes current.
    bool MoveSelectedDown();

    // Every entry changed by ApplyTextChange, except in a list that compares exactly (paths),
    // whose case is never changed.
    void Convert(TTextChange Change);

    // The dialog's answer: empty without a current entry; with Multi the selected entries in
    // list order joined by "|", else the current entry.
    QString ResultText(bool Multi) const;

private:
    void Swap(int A, int B);

    TListEntries FEntries;
    int FCurrent = -1;
    QList<int> FSelected;
    Qt::CaseSensitivity FSensitivity;
};

// The separator of the answer of a list with several selected entries.
inline constexpr QChar MultiSelectSeparator = QLatin1Char('|');

// An entry typed into a list with several selectable entries must not hold the separator of
// the answer, or the caller would read it as two entries.
bool MultiEntryAllowed(const QString& AText);

// The index the history editor hands back. With AEdit: the current index. Otherwise, when an
// entry's text was remembered at the start, where that text is now (-1 when it was removed);
// without one, OldIndex unchanged.
int HistResultIndex(const TListEditModel& Model, bool AEdit,
    const std::optional<QString>& Remembered, int OldIndex);

// Whether the history editor may change entry Index to AText: the text is nowhere else in the
// list (as the list compares); a change of letter case only is allowed.
bool HistEditAllowed(const TListEditModel& Model, int Index, const QString& AText);
