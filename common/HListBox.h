#pragma once

// A bounded most-recently-used list that shows itself in a menu (and a mirror menu) and in a
// string list, and a combo box that keeps such a list and loads and saves it by itself.

#include <QComboBox>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAction;
class QActionGroup;
class TMemIniFile;

class THistoryList : public QObject {
    Q_OBJECT
public:
    explicit THistoryList(QObject* Parent = nullptr);
    // Removes its menu items and the entries it appended to StrList.
    ~THistoryList() override;

    const QStringList& Strings() const { return FStrings; }
    int Count() const { return int(FStrings.size()); }
    QVariant Object(int Index) const { return FObjects.value(Index); }
    int IndexOf(const QString& S) const;
    // How entries compare: ignoring case by default; histories of paths compare exactly.
    Qt::CaseSensitivity CaseSensitivity() const { return FCaseSensitivity; }
    void SetCaseSensitivity(Qt::CaseSensitivity Sensitivity) { FCaseSensitivity = Sensitivity; }

    void AddString(const QString& S);
    void AddStringObject(const QString& S, const QVariant& AObject);
    void RemString(const QString& S);
    void ClearAll();
    bool SelectMenuItem(const QString& S);

    // Entry i goes to key "History" + i; a single blank is stored as "?". An entry holding a
    // line break cannot be stored in an INI line and is left out.
    void SaveToIni(TMemIniFile& IniFile, const QString& IniSection, bool Erase) const;
    // The same on the named file, saved at once; throws EWriteError when that fails.
    void SaveToIni(const QString& IniName, const QString& IniSection, bool Erase) const;
    // Reads History0 .. History(MaxLen-1); "?" is a single blank, empty values are skipped.
    // Menus and StrList are not refreshed.
    void LoadFromIni(const TMemIniFile& IniFile, const QString& IniSection);
    void LoadFromIni(const QString& IniName, const QString& IniSection);
    void AssignList(const QStringList& AList);

    int MaxLen() const { return FMaxLen; }
    // 1 to 100; other values are ignored. Entries beyond the new maximum are dropped.
    void SetMaxLen(int Value);
    QMenu* Menu() const { return FMenu; }
    void SetMenu(QMenu* Value);
    QMenu* Menu2() const { return FMenu2; }
    void SetMenu2(QMenu* Value);
    // The list must outlive this object, or be unset first: the entries appended to it are
    // taken out again on destruction.
    QStringList* StrList() const { return FList; }
    void SetStrList(QStringList* Value);
    bool ShowHotKeys() const { return FShowHotKeys; }
    void SetShowHotKeys(bool Value);
    bool RadioMenu() const { return FRadioMenu; }
    void SetRadioMenu(bool Value);

    int SeparatorCount() const { return FSeparatorCount; }
    int ListSizeBefore() const { return FListSizeBefore; }
    int MenuSizeBefore() const { return FMenuSizeBefore; }
    QString CheckedItem() const { return FCheckedItem; }

    // Fired when an entry's menu item is clicked: with the entry, or, when that is not set,
    // with its index.
    std::function<void(QMenu* Menu, const QString& Text)> OnAutoItemClick;
    std::function<void(QMenu* Menu, int Index)> OnAutoItemClickIndex;

    // The click handler of every appended item; the item carries its entry's index.
    void AutoItemClick(QAction* Sender);

    // The caption of entry Index as the menu shows it.
    static QString MenuCaption(int Index, const QString& Entry, bool ShowHotKeys);

private:
    void BuildMenu();
    void RemoveMenuItems();
    void UpdateStrList();
    void RemoveStrListEntries();
    void DeleteAt(int Index);

    QStringList FStrings;
    QList<QVariant> FObjects;
    Qt::CaseSensitivity FCaseSensitivity = Qt::CaseInsensitive;
    QPointer<QMenu> FMenu;
    QPointer<QMenu> FMenu2;
    QStringList* FList = nullptr;
    QList<QPointer<QAction>> FActions;  // the items this list appended
    QActionGroup* FGroup = nullptr;
    int FSeparatorCount = 0;
    int FListSizeBefore = 0;
    int FMenuSizeBefore = 0;
    bool FShowHotKeys = true;
    bool FRadioMenu = false;
    QString FCheckedItem;
    int FMaxLen = 15;
};

class THistoryCombo : public QComboBox {
    Q_OBJECT
public:
    explicit THistoryCombo(QWidget* Parent = nullptr);
    // Saves the history to IniFileName/IniSection when both are set; a failure goes to the
    // INI write-error reporter.
    ~THistoryCombo() override;

    THistoryList* HistoryList() const { return FHistoryList; }
    int MaxItems() const { return FHistoryList->MaxLen(); }
    void SetMaxItems(int Value) { FHistoryList->SetMaxLen(Value); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool AutoUpdate() const { return FAutoUpdate; }
    void SetAutoUpdate(bool Value) { FAutoUpdate = Value; }
    bool EraseSection() const { return FEraseSection; }
    void SetEraseSection(bool Value) { FEraseSection = Value; }
    QString IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString& Value) { FIniFileName = Value; }
    QString IniSection() const { return FIniSection; }
    void SetIniSection(const QString& Value) { FIniSection = Value; }

    // Call once the file and section are set: loads the history from there.
    void Loaded();

    void AddItem(const QString& S);
    void AddItemObject(const QString& S, const QVariant& AObject);
    void DeleteItem(const QString& S);
    // Index of the first entry that begins with AText, ignoring case; -1 when none does.
    int FindItem(const QString& AText) const;
    // The items become the entries; the box drops down only with entries and not ReadOnly.
    void UpdateList();
    void LoadFromIni(const TMemIniFile& IniFile, const QString& IniSection);
    void LoadFromIni(const QString& IniName, const QString& IniSection);
    void SaveToIni(TMemIniFile& IniFile, const QString& IniSection, bool Erase) const;
    void AssignList(const QStringList& AList);

    void showPopup() override;

protected:
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    THistoryList* FHistoryList;
    QString FSaveText;
    bool FReadOnly = false;
    bool FModified = false;
    bool FAutoUpdate = true;
    bool FEraseSection = false;
    QString FIniFileName;
    QString FIniSection;
};
