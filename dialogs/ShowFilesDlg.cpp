/*
 * Shows the entries of one folder in a modal dialog and lets the user step into subfolders and
 * back. The visited path is a stack of normalized folder names. Entering a folder or going up
 * changes that stack first, and the label, list and up button are then refilled from its top.
 * Activated files go to a replaceable opener, after a question if they could run as programs.
 * Preparation must succeed before the modal loop starts, because it fills the stack.
 */
#include "dialogs/ShowFilesDlg.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/WinUtils.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString Domain = QStringLiteral("dialogs");
constexpr int DesignedWidth = 475;
constexpr int DesignedHeight = 280;

QString Normalized(const QString& Folder)
{
    // Enter compares paths as strings, so each folder needs one spelling: "/a/b/" and "/a/./b"
    // both become "/a/b", while "/" stays. Links are not resolved, so a linked folder keeps the
    // path it was entered by.
    QString path = QDir::cleanPath(Folder);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

std::function<bool(const QUrl&)>& Opener()
{
    // An empty function means that no opener was set, and lvFilesDblClick then falls back to the
    // desktop.
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

}  // namespace

// ---- TFolderWalk ----

void TFolderWalk::Start(const QString& Root)
{
    FFolders = {Normalized(Root)};
}

bool TFolderWalk::Enter(const QString& Folder)
{
    if (FFolders.isEmpty())
        return false;
    const QString folder = Normalized(Folder);
    // Only a direct child is pushed, so each entry is the parent of the next and Up can simply
    // drop the last one.
    if (folder == FFolders.last() || ParentDir(folder) != FFolders.last())
        return false;
    FFolders << folder;
    return true;
}

bool TFolderWalk::Up()
{
    // The starting folder is never removed, so Current is not empty once Start has run.
    if (!CanGoUp())
        return false;
    FFolders.removeLast();
    return true;
}

QString TFolderWalk::Current() const
{
    return FFolders.isEmpty() ? QString() : FFolders.last();
}

QString TFolderWalk::RootName() const
{
    return FFolders.isEmpty() ? QString() : AppendPathDelim(FFolders.first());
}

// ---- Rules ----

int ShowFilesColumnW(int ClientWidth)
{
    // At 475 this gives (475 - 272.33) * 75 / 475 = 32, at 300 it gives 4. Below about 272 the
    // value turns negative, hence the lower bound of 1.
    const double w = (ClientWidth - (272.0 + 1.0 / 3.0)) * 75.0 / 475.0;
    return std::max(1, int(std::lround(w)));
}

bool NeedsOpenConfirmation(const QString& Path)
{
    const QFileInfo info(Path);
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return true;
    // A link may carry a harmless-looking name, so the suffix of its target counts too.
    if (info.isSymLink()
        && QFileInfo(info.symLinkTarget())
                .suffix()
                .compare(QLatin1String("desktop"), Qt::CaseInsensitive)
            == 0)
        return true;
    // Folders usually have the executable bit as well, so isFile must hold too.
    return info.isFile() && info.isExecutable();
}

void SetFileOpener(std::function<bool(const QUrl&)> Opener_)
{
    Opener() = std::move(Opener_);
}

// ---- TShowFilesDialog ----

TShowFilesDialog::TShowFilesDialog(QWidget* Parent)
    : QDialog(Parent), FTop(new QLabel(this)), FList(new TShellListView(this)),
      FUp(new QPushButton(this)), FOk(new QPushButton(TrD(Domain, "Close"), this))
{
    setWindowTitle(TrD(Domain, "Dialog"));
    setSizeGripEnabled(true);
    NameControls({{FTop, "pnTop"}, {FList, "lvFiles"}, {FUp, "btnDirUp"}, {FOk, "OKBtn"}});
    FTop->setTextFormat(Qt::PlainText);
    FTop->setFixedHeight(26);
    FTop->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FList->SetShowFolders(true);
    FList->SetRenameAllowed(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    FUp->setToolTip(TrD(Domain, "One directory up"));
    // Buttons in a QDialog are auto-default, so a focused up button would otherwise take Return
    // from the close button.
    FUp->setAutoDefault(false);
    FUp->setEnabled(false);
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUp, &QPushButton::clicked, this, &TShowFilesDialog::btnDirUpClick);
    connect(FList, &TShellListView::EntryActivated, this, &TShowFilesDialog::lvFilesDblClick);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FUp);
    bottom->addStretch();
    bottom->addWidget(FOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTop);
    layout->addWidget(FList, 1);
    layout->addLayout(bottom);
    FList->SetColWidths({32, 12, 13, 18});
    resize(DesignedWidth, DesignedHeight);
}

bool TShowFilesDialog::Prepare(const QString& ATitle, const QString& Dir)
{
    setWindowTitle(ATitle.isEmpty() ? TrD(Domain, "Show files") : ATitle);
    // Checked before the walk starts, so a failed call leaves the folders walked so far untouched.
    if (Dir.isEmpty() || !QFileInfo(Dir).isDir()) {
        ErrorDialog(TryFormat(TrD(Domain, "Directory not found:\r\n%s!"), {Dir}));
        return false;
    }
    FWalk.Start(Dir);
    ShowFolder();
    PlaceForm(this, std::nullopt);
    return true;
}

void TShowFilesDialog::Show(const QString& ATitle, const QString& Dir)
{
    if (Prepare(ATitle, Dir))
        exec();
}

void TShowFilesDialog::ShowFolder()
{
    // Every control is set from the walk alone, so this must run after each change to it.
    const QString folder = FWalk.Current();
    FTop->setText(folder);
    FList->setToolTip(TrD(Domain, "Directory:") + QLatin1Char(' ') + folder);
    FList->SetRoot(folder);
    FUp->setEnabled(FWalk.CanGoUp());
}

void TShowFilesDialog::EnterFolder(const QString& Folder)
{
    if (FWalk.Enter(Folder))
        ShowFolder();
}

void TShowFilesDialog::btnDirUpClick()
{
    // At the start Up changes nothing and the same folder is merely shown again.
    FWalk.Up();
    ShowFolder();
}

void TShowFilesDialog::lvFilesDblClick(const QString& Path, bool Folder)
{
    if (Folder) {
        EnterFolder(Path);
        return;
    }
    if (NeedsOpenConfirmation(Path)
        && !ConfirmDialog(
            TryFormat(TrD(Domain, "\"%s\" is a program or a launcher.\r\nStart it?"), {Path})))
        return;
    const QUrl url = QUrl::fromLocalFile(Path);
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void TShowFilesDialog::keyPressEvent(QKeyEvent* Event)
{
    if (!HandleHintKey(Event))
        QDialog::keyPressEvent(Event);
}

void TShowFilesDialog::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    // Only the first column follows the dialog's width; the others keep their units.
    FList->SetColWidths({ShowFilesColumnW(width()), 12, 13, 18});
}

void ShowDirectoryFiles(const QString& ATitle, const QString& Dir)
{
    // The parent may be destroyed during the modal loop and take the dialog with it. The pointer
    // is then null and the delete does nothing.
    QPointer<TShowFilesDialog> dialog = new TShowFilesDialog(QApplication::activeWindow());
    dialog->Show(ATitle, Dir);
    delete dialog.data();
}
