/*
 * Keeps a list of entries together with a current index and a selection, and changes all three in
 * step. Editing methods end in SelectOnly or rebuild the selection themselves, so that the stored
 * indices keep pointing into the list. The selection is held ascending and without duplicates,
 * which the removing and moving loops depend on. The free functions at the end decide what a
 * dialog may accept and which index it hands back.
 */
#include "dialogs/ListEditModel.h"

#include <algorithm>

TListEntries EntriesOfTexts(const QStringList& Texts)
{
    TListEntries entries;
    entries.reserve(Texts.size());
    for (const QString& text : Texts)
        entries.append({text, nullptr});
    return entries;
}

QStringList TextsOfEntries(const TListEntries& Entries)
{
    QStringList texts;
    texts.reserve(Entries.size());
    for (const TListEntry& entry : Entries)
        texts.append(entry.Text);
    return texts;
}

TListEditModel::TListEditModel(Qt::CaseSensitivity Sensitivity) : FSensitivity(Sensitivity) { }

void TListEditModel::SetEntries(const TListEntries& Entries)
{
    FEntries = Entries;
    // The old indices refer to the replaced entries, so they must go with them.
    FCurrent = -1;
    FSelected.clear();
}

QString TListEditModel::Text(int Index) const
{
    return Index >= 0 && Index < Count() ? FEntries[Index].Text : QString();
}

void TListEditModel::SetCurrent(int Index)
{
    FCurrent = Index >= 0 && Index < Count() ? Index : -1;
}

void TListEditModel::SetSelected(const QList<int>& Indices)
{
    FSelected.clear();
    for (int index : Indices)
        if (index >= 0 && index < Count())
            FSelected.append(index);
    // RemoveSelected and the block moves walk this list in order and would take or move the wrong
    // entry if an index came twice or out of order.
    std::sort(FSelected.begin(), FSelected.end());
    FSelected.erase(std::unique(FSelected.begin(), FSelected.end()), FSelected.end());
}

void TListEditModel::SelectOnly(int Index)
{
    SetCurrent(Index);
    FSelected.clear();
    // Tests FCurrent rather than Index, as SetCurrent has already turned an index outside the list
    // into -1.
    if (FCurrent >= 0)
        FSelected.append(FCurrent);
}

int TListEditModel::IndexOf(const QString& AText) const
{
    for (int i = 0; i < Count(); ++i)
        if (FEntries[i].Text.compare(AText, FSensitivity) == 0)
            return i;
    return -1;
}

void TListEditModel::Add(const QString& AText)
{
    FEntries.append({AText, nullptr});
    SelectOnly(Count() - 1);
}

bool TListEditModel::Replace(int Index, const QString& AText)
{
    if (Index < 0 || Index >= Count())
        return false;
    FEntries[Index].Text = AText;
    return true;
}

bool TListEditModel::Remove(int Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    FEntries.removeAt(Index);
    // Removing index 2 of 3 entries leaves 2, so min(2, 1) picks the new last one. Removing the
    // only entry gives min(0, -1) = -1, which selects nothing.
    SelectOnly(std::min(Index, Count() - 1));
    return true;
}

TListEntries TListEditModel::RemoveSelected()
{
    TListEntries removed;
    int place = FCurrent;
    // Going from the highest index down keeps the lower ones valid while entries are taken out;
    // prepend then restores list order.
    for (auto it = FSelected.crbegin(); it != FSelected.crend(); ++it) {
        removed.prepend(FEntries.takeAt(*it));
    }
    if (removed.isEmpty())
        return removed;
    // The place is not shifted for entries removed above it. With 5 entries, current 3 and
    // selection 1, 3, 4, two entries remain and place becomes 1; an emptied list gives -1.
    if (place >= Count())
        place = Count() - 1;
    SelectOnly(place);
    return removed;
}

void TListEditModel::Clear()
{
    SetEntries({});
}

void TListEditModel::Reset(const QString& Default)
{
    SetTexts(SplitCommaText(Default));
}

void TListEditModel::Swap(int A, int B)
{
    // No range check here: callers make sure that both indices are in the list.
    FEntries.swapItemsAt(A, B);
}

bool TListEditModel::MoveCurrentUp()
{
    if (FCurrent <= 0)
        return false;
    Swap(FCurrent, FCurrent - 1);
    SelectOnly(FCurrent - 1);
    return true;
}

bool TListEditModel::MoveCurrentDown()
{
    if (FCurrent < 0 || FCurrent >= Count() - 1)
        return false;
    Swap(FCurrent, FCurrent + 1);
    SelectOnly(FCurrent + 1);
    return true;
}

bool TListEditModel::MoveSelectedUp()
{
    if (FSelected.isEmpty())
        return false;
    bool moved = false;
    // The topmost row not yet taken by a packed selected entry. Selection 0, 1, 3: entries 0 and 1
    // stay and push the boundary to 2, then 3 changes place with 2, giving 0, 1, 2. Selection 2, 3
    // becomes 1, 2. Ascending order lets the upper entry make room before the next one moves.
    int boundary = 0;
    QList<int> result;
    for (int index : FSelected) {
        if (index > boundary) {
            Swap(index, index - 1);
            --index;
            moved = true;
        }
        if (index == boundary)
            ++boundary;
        result.append(index);
    }
    FSelected = result;
    // Set even when nothing moved, so the current entry may change although the answer is False.
    FCurrent = result.first();
    return moved;
}

bool TListEditModel::MoveSelectedDown()
{
    if (FSelected.isEmpty())
        return false;
    bool moved = false;
    int boundary = Count() - 1;
    QList<int> result;
    // From the bottom up, so that the lower entry makes room first. With 5 entries and selection
    // 1, 3, 4, entries 4 and 3 stay, the boundary drops to 2, and 1 moves to 2.
    for (auto it = FSelected.crbegin(); it != FSelected.crend(); ++it) {
        int index = *it;
        if (index < boundary) {
            Swap(index, index + 1);
            ++index;
            moved = true;
        }
        if (index == boundary)
            --boundary;
        result.append(index);
    }
    // Must be read before sorting: result is still in descending order, so its first index is the
    // lowest on screen.
    FCurrent = result.first();
    std::sort(result.begin(), result.end());
    FSelected = result;
    return moved;
}

void TListEditModel::Convert(TTextChange Change)
{
    if (FSensitivity == Qt::CaseSensitive)
        return;
    for (TListEntry& entry : FEntries)
        entry.Text = ApplyTextChange(entry.Text, Change);
}

QString TListEditModel::ResultText(bool Multi) const
{
    // Holds for Multi as well: a selection without a current entry answers an empty text.
    if (FCurrent < 0)
        return QString();
    if (!Multi)
        return FEntries[FCurrent].Text;
    QStringList selected;
    for (int index : FSelected)
        selected.append(FEntries[index].Text);
    return selected.join(MultiSelectSeparator);
}

bool MultiEntryAllowed(const QString& AText)
{
    return !AText.contains(MultiSelectSeparator);
}

int HistResultIndex(
    const TListEditModel& Model, bool AEdit, const std::optional<QString>& Remembered, int OldIndex)
{
    if (AEdit)
        return Model.Current();
    if (Remembered)
        return Model.IndexOf(*Remembered);
    return OldIndex;
}

bool HistEditAllowed(const TListEditModel& Model, int Index, const QString& AText)
{
    // Entry Index is skipped so that it does not clash with its own old text. An Index of -1 skips
    // nothing and checks the whole list.
    for (int i = 0; i < Model.Count(); ++i)
        if (i != Index && Model.Text(i).compare(AText, Model.Sensitivity()) == 0)
            return false;
    return true;
}
