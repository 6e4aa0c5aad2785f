#pragma once

// The file-list dialog: the entries of a folder, into whose subfolders the user can walk and
// back, but never above the starting folder. The controls are private; tests reach them by
// their object names.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class TShellListView;

// The folders walked from the starting folder. Up goes back the way the user came, so a link
// followed into another place cannot lead above the start.
class TFolderWalk {
public:
    // The starting folder, with or without a trailing "/".
    void Start(const QString& Root);
    // Into Folder, which must be an entry of the current folder; false otherwise.
    bool Enter(const QString& Folder);
    // Back to the folder before; false at the start.
    bool Up();
    QString Current() const;
    // The starting folder with a trailing "/".
    QString RootName() const;
    bool CanGoUp() const { return FFolders.size() > 1; }

private:
    QStringList FFolders;
};

// The first column's width in "X" units for a client of ClientWidth logical pixels: 32 at
// the designed width of 475, growing and shrinking with it (at least 1).
int ShowFilesColumnW(int ClientWidth);
// Opening the file Path needs a question first: a program (executable) or a desktop entry,
// which the desktop would run rather than show.
bool NeedsOpenConfirmation(const QString& Path);
// How a file is opened; tests put their own in. The default is QDesktopServices::openUrl.
void SetFileOpener(std::function<bool(const QUrl&)> Opener);

class TShowFilesDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShowFilesDialog(QWidget* Parent = nullptr);

    // Shows the dialog modally on Dir; a missing folder shows only the error box.
    void Show(const QString& ATitle, const QString& Dir);
    // Show's steps before the modal loop; false (after the error box) for a missing folder.
    bool Prepare(const QString& ATitle, const QString& Dir);

    // Into the subfolder Folder of the one shown.
    void EnterFolder(const QString& Folder);
    void btnDirUpClick();
    // What a double click or Return on an entry does.
    void lvFilesDblClick(const QString& Path, bool Folder);

    QString RootName() const { return FWalk.RootName(); }
    QString ShownFolder() const { return FWalk.Current(); }

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void ShowFolder();

    QLabel* FTop;
    TShellListView* FList;
    QPushButton* FUp;
    QPushButton* FOk;
    TFolderWalk FWalk;
};

void ShowDirectoryFiles(const QString& ATitle, const QString& Dir);
