#pragma once

// The one-line text dialog with a history drop-down and a character-table button. The
// controls are private; tests reach them by their object names.

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

// Whether the character table may put Code into a one-line text: never a control character
// (C0, DEL, C1), nor 0. A line break would end the line in the INI files these texts go to.
bool CharInsertable(int Code);

class TInputTextDialog : public QDialog {
    Q_OBJECT
public:
    // Drop-down lines of the history, and the most entries it keeps.
    static constexpr int HistoryLines = 15;

    explicit TInputTextDialog(QWidget* Parent = nullptr);
    // Saves the history to the INI section given to LoadFromIni, when both names are set.
    ~TInputTextDialog() override;

    // Fills the history from the section when file and section are given, and keeps them
    // for saving.
    void LoadFromIni(const QString& AIniName, const QString& AIniSection);
    // The history entries, newest first, in the given order (sorted when asked).
    void SetHistory(const QStringList& HList, bool Sorted);
    QStringList History() const;

    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        bool ShowTable, const QString& AFontName, const QString& AText);
    QString Text() const;
    // Puts the text at the top of the history (no duplicate); called on OK.
    void AddTextToHistory();
    // Appends the character Code unless it is not insertable (beep); the caret goes to the end.
    void InsertChar(int Code);

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void UpdateDropDown();

    QLabel* FDescriptor;
    QComboBox* FCombo;
    QPushButton* FOk;
    QPushButton* FCancel;
    QPushButton* FCharTab;
    QString FIniName;
    QString FIniSection;
    int FDefWidth;
};

// With HList: the history is shown from HList (sorted when Sorted) and, on OK, HList
// receives the updated history with AText on top. True and AText changed on OK.
bool ShowInputText(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    bool ShowTable, const QString& AFontName, QStringList* HList, bool Sorted, QString& AText);
bool ShowInputText(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    bool ShowTable, QString& AText);
