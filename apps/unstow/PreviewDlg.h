#pragma once

// The preview of a restore: the folder and file lines a whole-directory or scheduled restore
// would write, shown in a list that can hide folders and search. The lines are built by the
// callers with TPreviewBuilder; which rows show and what a search finds are plain functions.

#include "common/DateTimeTypes.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// A line begins with its type: "*" a folder (Count: its files), "#" an excluded item, any
// other character a file ("name|date|size").
struct TPreviewLine {
    QString Text;
    int Count = 0;
};
using TPreviewList = std::vector<TPreviewLine>;

enum TPreviewOption {
    poExclude = 1,  // "#" lines are items the filter lets through
    poNotEmpty = 2,  // start with "Only not empty"
    poNoDirSel = 4,  // no folder choice: "Only not empty"
    poShowCrTm = 8,  // the date column holds creation times
};

// "No files", "1 file totaling %s", "%u files totaling %s".
QString PreviewHint(int Files, qint64 Size);
// " " + Name + "|" + Time in the "c" format + "|" + Size as a byte-size text.
QString PreviewFileLine(const QString& Name, TDateTime Time, qint64 Size);

// Collects lines: a folder line counts the files added after it.
class TPreviewBuilder {
public:
    // "*.\" + Sub, as the callers write it ("*./sub" here).
    void AddFolder(const QString& Sub);
    void AddFile(const QString& Name, TDateTime Time, qint64 FileSize);
    // What is there and will not be restored: a "#" line with its reason.
    void AddRefused(const QString& Name, const QString& Reason);
    TPreviewList Lines;
    int Files = 0;
    qint64 Size = 0;
    int Refused = 0;
    int AsIs = 0;  // compressed files that will be restored as they are

private:
    int FFolder = -1;
};

// The rows shown: DirMode 0 every line, 1 all but "#" lines, 2 also without folders that
// list no file.
std::vector<int> PreviewRows(const TPreviewList& Lines, int DirMode);
// Whether line Line is found by the search text Search. A text with "*" or "?" is a mask,
// matched (ignoring case) against a file's name and a folder's text; any other text is
// looked for anywhere in the line.
bool PreviewLineMatches(const QString& Line, const QString& Search);
// The first of Rows from From on whose line Search finds; -1 when none.
int FindPreviewRow(
    const TPreviewList& Lines, const std::vector<int>& Rows, const QString& Search, int From);

class TPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPreviewModel(QObject* Parent = nullptr);
    void SetLines(const TPreviewList* Lines, bool Exclude, bool ShowCrTm);
    void SetDirMode(int DirMode);
    const std::vector<int>& Rows() const { return FRows; }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    const TPreviewList* FLines = nullptr;
    std::vector<int> FRows;
    bool FExclude = false;
    bool FShowCrTm = false;
};

class TShowFilePreview : public QDialog {
    Q_OBJECT
public:
    explicit TShowFilePreview(QWidget* Parent = nullptr);

    // Shows Lines modally.
    void Execute(const QString& Title, const QString& Base, const QString& Hint, int Options,
        const TPreviewList& Lines);
    // Sets up the dialog without running it.
    void Prepare(const QString& Title, const QString& Base, const QString& Hint, int Options,
        const TPreviewList& Lines);

    void btSearchClick();
    void btSearchNextClick();

protected:
    // The list's columns follow the list's own size: the dialog's comes before its layout.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowRows();
    void AdjustColumns();
    const TPreviewList* FileList = nullptr;
    int FindIndex = 0;

    // ---- Controls, each with its name as object name (set in the constructor)
    QTableView* lvwFiles = nullptr;
    TPreviewModel* Model = nullptr;
    QLabel* lblBase = nullptr;
    QLabel* lblHinweis1 = nullptr;
    QWidget* rgDirs = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbSelected = nullptr;
    QRadioButton* rbNotEmpty = nullptr;
    QLineEdit* edSearch = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btSearchNext = nullptr;
    QPushButton* OKBtn = nullptr;
};

// Create, run, free.
void ShowFilePreview(const QString& Title, const QString& Base, const QString& Hint, int Options,
    const TPreviewList& Lines);
