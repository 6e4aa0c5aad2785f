/*
 * Keeps a most-recent-first list of texts, saves it in an INI section and shows it in menus, a
 * caller's string list and an editable combo box. THistoryList holds texts and attached values in
 * two parallel lists; what it shows elsewhere goes behind the entries already there, counted when
 * the menu or string list is attached. Adding or removing an entry first takes the menu items out,
 * while their indexes still match the texts, then edits the lists and builds the items anew.
 * THistoryCombo passes its edits to such a list and refills its drop-down from it through
 * UpdateList.
 */
#include "common/HListBox.h"

#include "common/IniFileUtils.h"
#include "common/ListUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMenu>

namespace {

const QString BlankEntry = QStringLiteral(" ");
// Stands for a lone space in the INI file: a reader that trims values would return an empty one,
// which LoadFromIni skips.
const QString StoredBlank = QStringLiteral("?");

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

}  // namespace

// --- THistoryList --------------------------------------------------------------------------

THistoryList::THistoryList(QObject* Parent) : QObject(Parent) { }

// The attached string list must still exist here, or have been detached with SetStrList(nullptr),
// because its added entries are erased.
THistoryList::~THistoryList()
{
    RemoveMenuItems();
    RemoveStrListEntries();
}

int THistoryList::IndexOf(const QString& S) const
{
    for (int i = 0; i < FStrings.size(); ++i)
        if (FStrings[i].compare(S, FCaseSensitivity) == 0)
            return i;
    return -1;
}

// Index must be valid. Both lists lose the same position, which keeps each value with its text.
void THistoryList::DeleteAt(int Index)
{
    FStrings.removeAt(Index);
    FObjects.removeAt(Index);
}

void THistoryList::AddString(const QString& S)
{
    AddStringObject(S, QVariant());
}

// An entry that is already there moves to the front and takes the new spelling and value. With
// FMaxLen 3, adding "d" to a, b, c gives d, a, b. An empty text changes nothing.
void THistoryList::AddStringObject(const QString& S, const QVariant& AObject)
{
    if (S.isEmpty())
        return;
    // Must come before the lists change: it finds the checked entry by its index in FStrings.
    RemoveMenuItems();
    const int at = IndexOf(S);
    if (at >= 0)
        DeleteAt(at);
    FStrings.prepend(S);
    FObjects.prepend(AObject);
    while (FStrings.size() > FMaxLen)
        DeleteAt(int(FStrings.size()) - 1);
    BuildMenu();
    UpdateStrList();
}

void THistoryList::RemString(const QString& S)
{
    RemoveMenuItems();
    const int at = IndexOf(S);
    if (at >= 0)
        DeleteAt(at);
    BuildMenu();
    UpdateStrList();
}

void THistoryList::ClearAll()
{
    RemoveMenuItems();
    RemoveStrListEntries();
    FStrings.clear();
    FObjects.clear();
}

bool THistoryList::SelectMenuItem(const QString& S)
{
    const int at = IndexOf(S);
    if (at < 0)
        return false;
    if (FMenu) {
        const QList<QAction*> actions = FMenu->actions();
        // With 3 items of the menu's own and a separator, entry 2 is at position 2 + 3 + 1 = 6.
        const int position = at + FMenuSizeBefore + FSeparatorCount;
        if (position < actions.size()) {
            actions[position]->setCheckable(true);
            actions[position]->setChecked(true);
        }
    }
    return true;
}

void THistoryList::SaveToIni(TMemIniFile& IniFile, const QString& IniSection, bool Erase) const
{
    if (Erase)
        IniFile.EraseSection(IniSection);
    int key = 0;
    for (const QString& entry : FStrings) {
        // An INI value takes one line, so such an entry is left out. The key number advances only
        // for written entries and leaves no gap.
        if (HasLineBreak(entry))
            continue;
        IniFile.WriteString(IniSection, QStringLiteral("History") + QString::number(key++),
            entry == BlankEntry ? StoredBlank : entry);
    }
}

void THistoryList::SaveToIni(const QString& IniName, const QString& IniSection, bool Erase) const
{
    TMemIniFile ini(IniName);
    SaveToIni(ini, IniSection, Erase);
    ini.UpdateFile();
}

void THistoryList::LoadFromIni(const TMemIniFile& IniFile, const QString& IniSection)
{
    FStrings.clear();
    FObjects.clear();
    for (int i = 0; i < FMaxLen; ++i) {
        QString value = IniFile.ReadString(
            IniSection, QStringLiteral("History") + QString::number(i), QString());
        if (value == StoredBlank)
            value = BlankEntry;
        // A missing or empty key is passed over and does not end the loading; later keys are still
        // read.
        if (value.isEmpty())
            continue;
        FStrings.append(value);
        FObjects.append(QVariant());
    }
}

void THistoryList::LoadFromIni(const QString& IniName, const QString& IniSection)
{
    const TMemIniFile ini(IniName);
    LoadFromIni(ini, IniSection);
}

void THistoryList::AssignList(const QStringList& AList)
{
    FStrings = AList.mid(0, FMaxLen);
    // Parentheses make a list of that many empty values; braces would make a single element
    // holding the number.
    FObjects = QList<QVariant>(FStrings.size());
}

void THistoryList::SetMaxLen(int Value)
{
    // A value outside 1 to 100 is ignored and the old limit stays.
    if (Value < 1 || Value > 100)
        return;
    FMaxLen = Value;
    while (FStrings.size() > FMaxLen)
        DeleteAt(int(FStrings.size()) - 1);
}

void THistoryList::SetMenu(QMenu* Value)
{
    // Cleans the old menu while FMenu and FMenuSizeBefore still belong to it. The new menu's items
    // are counted before BuildMenu adds any.
    RemoveMenuItems();
    FMenu = Value;
    // Without a menu the counters start from nothing.
    FSeparatorCount = 0;
    FMenuSizeBefore = Value ? int(Value->actions().size()) : 0;
    BuildMenu();
}

void THistoryList::SetMenu2(QMenu* Value)
{
    // Empties the old mirror menu before the pointer changes. A mirror menu should hold no items
    // of its own, since each rebuild clears it.
    RemoveMenuItems();
    FMenu2 = Value;
    BuildMenu();
}

void THistoryList::SetStrList(QStringList* Value)
{
    RemoveStrListEntries();
    FList = Value;
    FListSizeBefore = Value ? int(Value->size()) : 0;
    UpdateStrList();
}

void THistoryList::SetShowHotKeys(bool Value)
{
    if (Value == FShowHotKeys)
        return;
    FShowHotKeys = Value;
    RemoveMenuItems();
    BuildMenu();
}

void THistoryList::SetRadioMenu(bool Value)
{
    if (Value == FRadioMenu)
        return;
    FRadioMenu = Value;
    RemoveMenuItems();
    BuildMenu();
}

// The number is hexadecimal and starts at 1: index 0 gives "1 ", index 9 "a ", index 15 "10 ".
// Without hot keys "&" is doubled so that Qt shows it; otherwise it marks the shortcut letter.
QString THistoryList::MenuCaption(int Index, const QString& Entry, bool ShowHotKeys)
{
    // One hex digit for the first 15 entries, then at least two.
    QString caption = QString::number(Index + 1, 16) + QLatin1Char(' ') + Entry;
    if (!ShowHotKeys)
        caption.replace(QLatin1String("&"), QLatin1String("&&"));
    return caption;
}

// Only appends, so RemoveMenuItems has to run first or the entries would appear twice. Without
// FMenu the mirror menu gets nothing either.
void THistoryList::BuildMenu()
{
    if (!FMenu)
        return;
    FSeparatorCount = 0;
    if (FMenuSizeBefore > 0) {
        QAction* separator = new QAction(this);
        separator->setSeparator(true);
        FMenu->addAction(separator);
        FActions.append(separator);
        FSeparatorCount = 1;
    }
    if (FRadioMenu && !FGroup) {
        FGroup = new QActionGroup(this);
        FGroup->setExclusive(true);
    }
    for (int i = 0; i < FStrings.size(); ++i) {
        QAction* item = new QAction(MenuCaption(i, FStrings[i], FShowHotKeys), this);
        // The index ties the item to its text for AutoItemClick and RemoveMenuItems; it holds only
        // until the list changes.
        item->setData(i);
        if (FRadioMenu) {
            item->setCheckable(true);
            item->setActionGroup(FGroup);
            // Restores the check mark that RemoveMenuItems remembered by text, as the entry may
            // have moved to another index.
            item->setChecked(!FCheckedItem.isEmpty()
                && FStrings[i].compare(FCheckedItem, FCaseSensitivity) == 0);
        }
        connect(item, &QAction::triggered, this, [this, item] { AutoItemClick(item); });
        FMenu->addAction(item);
        FActions.append(item);
    }
    if (FMenu2) {
        FMenu2->clear();
        const QList<QAction*> actions = FMenu->actions();
        // The mirror menu shares the same QAction objects, separator included, so check marks and
        // clicks act the same in both.
        for (int i = FMenuSizeBefore; i < actions.size(); ++i)
            FMenu2->addAction(actions[i]);
    }
}

// Takes out everything behind the menu's own items and remembers the checked entry in
// FCheckedItem. It works from the end, so of several checked items the topmost is kept. FActions
// holds guarded pointers: an action already deleted elsewhere reads as null, and deleting null
// does nothing.
void THistoryList::RemoveMenuItems()
{
    FCheckedItem.clear();
    if (FMenu) {
        QList<QAction*> actions = FMenu->actions();
        while (actions.size() > FMenuSizeBefore) {
            QAction* last = actions.takeLast();
            if (last->isChecked()) {
                // The item knows its entry; its position is the fallback for others' items.
                bool ok = false;
                int index = last->data().toInt(&ok);
                if (!ok)
                    index = int(actions.size()) - FMenuSizeBefore - FSeparatorCount;
                if (index >= 0 && index < FStrings.size())
                    FCheckedItem = FStrings[index];
            }
            FMenu->removeAction(last);
        }
    }
    // Ours are deleted (which takes them out of the mirror menu too); others are only removed.
    for (const QPointer<QAction>& action : std::as_const(FActions))
        delete action.data();
    FActions.clear();
    if (FMenu2)
        FMenu2->clear();
}

void THistoryList::RemoveStrListEntries()
{
    // Relies on the owner leaving the first FListSizeBefore entries in place; a list that has
    // become shorter is not touched.
    if (FList && FList->size() > FListSizeBefore)
        FList->erase(FList->begin() + FListSizeBefore, FList->end());
}

void THistoryList::UpdateStrList()
{
    if (!FList)
        return;
    RemoveStrListEntries();
    FList->append(FStrings);
}

void THistoryList::AutoItemClick(QAction* Sender)
{
    if (!Sender)
        return;
    Sender->setCheckable(true);
    // A click on a checkable item toggles it before this runs; setting it again keeps a second
    // click from clearing the mark.
    Sender->setChecked(true);
    bool ok = false;
    const int index = Sender->data().toInt(&ok);
    if (!ok || index < 0 || index >= FStrings.size())
        return;
    // The index callback is used only when no text callback is set.
    if (OnAutoItemClick)
        OnAutoItemClick(FMenu, FStrings[index]);
    else if (OnAutoItemClickIndex)
        OnAutoItemClickIndex(FMenu, index);
}

// --- THistoryCombo -------------------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget* Parent)
    : QComboBox(Parent), FHistoryList(new THistoryList(this))
{
    setEditable(true);
    // Typed text must enter through FHistoryList; an entry inserted by Qt itself would be lost at
    // the next UpdateList.
    setInsertPolicy(QComboBox::NoInsert);
}

// Saves the history if a file and section are known. FHistoryList is a child object and is deleted
// only after this body. No exception may leave a destructor, as that would end the program, hence
// the final catch-all.
THistoryCombo::~THistoryCombo()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    try {
        FHistoryList->SaveToIni(FIniFileName, FIniSection, FEraseSection);
    } catch (const EIniFileError& e) {
        ReportIniWriteError(e.Message());
    } catch (const std::exception& e) {
        ReportIniWriteError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportIniWriteError(FIniFileName);
    }
}

void THistoryCombo::SetReadOnly(bool Value)
{
    if (Value == FReadOnly)
        return;
    FReadOnly = Value;
    UpdateList();
}

void THistoryCombo::Loaded()
{
    if (!FIniFileName.isEmpty() && !FIniSection.isEmpty()) {
        FHistoryList->LoadFromIni(FIniFileName, FIniSection);
        UpdateList();
    }
}

void THistoryCombo::AddItem(const QString& S)
{
    FHistoryList->AddString(S);
    UpdateList();
}

void THistoryCombo::AddItemObject(const QString& S, const QVariant& AObject)
{
    FHistoryList->AddStringObject(S, AObject);
    UpdateList();
}

void THistoryCombo::DeleteItem(const QString& S)
{
    FHistoryList->RemString(S);
    UpdateList();
}

// Finds the first entry that begins with AText, ignoring case whatever the list's own setting. An
// empty AText matches the first entry.
int THistoryCombo::FindItem(const QString& AText) const
{
    const QStringList& entries = FHistoryList->Strings();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].startsWith(AText, Qt::CaseInsensitive))
            return i;
    return -1;
}

void THistoryCombo::UpdateList()
{
    // Clearing and refilling replaces the edit text, so it is saved here and put back; the blocker
    // keeps listeners from seeing the steps between.
    const QString text = currentText();
    const QSignalBlocker blocker(this);
    clear();
    addItems(FHistoryList->Strings());
    setEditText(text);
    // With nothing to drop down, or when read-only, the combo is made simple, and showPopup then
    // does not open it.
    SetComboSimple(this, count() == 0 || FReadOnly);
}

void THistoryCombo::LoadFromIni(const TMemIniFile& IniFile, const QString& IniSection)
{
    FHistoryList->LoadFromIni(IniFile, IniSection);
    UpdateList();
}

void THistoryCombo::LoadFromIni(const QString& IniName, const QString& IniSection)
{
    // Remembered even when the file does not exist yet, so that the destructor can save the first
    // history there.
    FIniFileName = IniName;
    FIniSection = IniSection;
    if (QFileInfo::exists(IniName) && !IniSection.isEmpty()) {
        FHistoryList->LoadFromIni(IniName, IniSection);
        UpdateList();
    }
}

void THistoryCombo::SaveToIni(TMemIniFile& IniFile, const QString& IniSection, bool Erase) const
{
    FHistoryList->SaveToIni(IniFile, IniSection, Erase);
}

void THistoryCombo::AssignList(const QStringList& AList)
{
    FHistoryList->AssignList(AList);
    UpdateList();
}

void THistoryCombo::showPopup()
{
    if (FReadOnly || IsComboSimple(this))
        return;
    QComboBox::showPopup();
}

void THistoryCombo::focusInEvent(QFocusEvent* Event)
{
    QComboBox::focusInEvent(Event);
    // While FModified is set the earlier text stays the reference: enter with "a", leave with "b",
    // come back, and "a" is still what counts as unchanged.
    if (Event->reason() != Qt::PopupFocusReason && !FModified)
        FSaveText = currentText();
}

void THistoryCombo::focusOutEvent(QFocusEvent* Event)
{
    QComboBox::focusOutEvent(Event);
    // Opening the drop-down list is no leaving.
    if (Event->reason() == Qt::PopupFocusReason)
        return;
    // A difference in case alone is no modification.
    FModified = currentText().compare(FSaveText, Qt::CaseInsensitive) != 0;
    if (FAutoUpdate) {
        // Runs on unchanged text too, which moves it to the front; empty text is ignored by the
        // list.
        FHistoryList->AddString(currentText());
        UpdateList();
    }
}
