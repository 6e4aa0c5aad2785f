// Gadgetsave's device list, folder tree and file list.

#include "apps/gadgetsave/DeviceMain.h"
#include "apps/gadgetsave/DeviceRun.h"
#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "common/SvException.h"
#include "common/WinUtils.h"
#include "platform/Translation.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The object's index in the device content. Tree nodes and file rows both hand it out under this
// role, and SelectNodeByIndex searches the tree by it.
constexpr int IndexRole = Qt::UserRole;
// The folder's path on the device. BackupSelected reads the same value as Qt::UserRole + 1, so the
// two have to change together.
constexpr int PathRole = Qt::UserRole + 1;

// A folder node's caption: the display name, or the part of the id after its last backslash.
QString NodeCaption(const TPortableDeviceObject& Object)
{
    const QString name = Object.DisplayName();
    if (!name.isEmpty())
        return name;
    const QString& id = Object.ObjectID();
    // Without a backslash lastIndexOf gives -1, so mid starts at 0 and the whole id is the
    // caption.
    return id.mid(id.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool IsFolderType(TObjectType Type)
{
    return Type == otRoot || Type == otFolder;
}

}  // namespace

// ---- The file list's model ----

TDeviceFileModel::TDeviceFileModel(QObject* Parent) : QAbstractTableModel(Parent) { }

void TDeviceFileModel::SetRows(QList<TFileRow> Rows)
{
    beginResetModel();
    FRows = std::move(Rows);
    // Sorted between begin and end of the reset, so an attached view does not see the rows in
    // their raw order.
    SortStored();
    endResetModel();
}

void TDeviceFileModel::Clear()
{
    SetRows({});
}

void TDeviceFileModel::SortRows(TFileSort Sort)
{
    // Set before sorting, because SortStored and the header's arrow both read FSort.
    FSort = Sort;
    beginResetModel();
    SortStored();
    endResetModel();
    // The reset covers the rows; this has the header redraw sections 0 to 2, so the arrow leaves
    // the old column and appears on the new one.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 2);
}

void TDeviceFileModel::SortStored()
{
    // Stable, so rows equal in the sorted column keep their earlier order: sorting by name and
    // then by size leaves files of one size ordered by name.
    std::stable_sort(FRows.begin(), FRows.end(),
        [this](const TFileRow& A, const TFileRow& B) { return FileRowLess(A, B, FSort); });
}

int TDeviceFileModel::rowCount(const QModelIndex& Parent) const
{
    // A table has no child rows, so a valid parent, which would be a cell, has to answer 0. The
    // same goes for columnCount.
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TDeviceFileModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : 3;
}

QVariant TDeviceFileModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FRows.size())
        return {};
    const TFileRow& row = FRows.at(Index.row());
    if (Role == Qt::DisplayRole) {
        switch (Index.column()) {
        case 0:
            return row.Name;
        case 1:
            return QLocale().toString(
                QDateTime::fromSecsSinceEpoch(row.Time).toLocalTime(), QLocale::ShortFormat);
        case 2:
            return FormatByteSize(row.Size, false, false);
        default:
            return {};
        }
    }
    // Image serves as a yes or no here: -1 from ContentTypeImage gives no icon, and any other
    // number gives the same standard file icon.
    if (Role == Qt::DecorationRole && Index.column() == 0 && row.Image >= 0)
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (Role == Qt::TextAlignmentRole && Index.column() == 2)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Answered for whichever column was asked, so a caller need not go to column 0 first to find
    // the row's object.
    if (Role == IndexRole)
        return row.Index;
    return {};
}

QVariant TDeviceFileModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal)
        return {};
    if (Role == Qt::DisplayRole) {
        switch (Section) {
        case 0:
            return Tr("Filename");
        case 1:
            return Tr("Date");
        case 2:
            return Tr("Size");
        default:
            return {};
        }
    }
    if (Role == Qt::DecorationRole && Section == FSort.Column)
        return QApplication::style()->standardIcon(
            FSort.Descending ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp);
    return {};
}

// ---- The device list ----

TPortableDevice* TMainForm::OpenDevice() const
{
    return DevManager ? DevManager->SelectedDevice() : nullptr;
}

QString TMainForm::SelectedDeviceName() const
{
    // The group box title is the store of the name. ShowDeviceData puts the list's name there,
    // which is what a task saves and later looks its device up by.
    return Device ? gbDevice->title() : QString();
}

void TMainForm::ClearDeviceViews()
{
    tvObjects->clear();
    FileModel->Clear();
    // The pointer is dropped before the manager closes the device, so nothing in the window still
    // refers to it afterwards.
    Device = nullptr;
    if (DevManager)
        DevManager->CloseDevice();
    gbDevice->setTitle(QString());
    for (QLabel* label : {laManu, laType, laDesc, laPower, laFirmware})
        label->clear();
}

int TMainForm::ReloadDeviceList(const QString& Header)
{
    // Taken first: ClearDeviceViews below resets both Device and the title this name is read from.
    const QString shown = SelectedDeviceName();
    imgWarning->hide();
    ClearLog();
    if (!Header.isEmpty())
        AddLog(0, Header);
    AddLog(2, Tr("Loading device list"));
    // The views point at objects of the device the manager is about to close.
    ClearDeviceViews();
    lbDevices->clear();
    try {
        // If the constructor throws, DevManager stays null, the count below is 0 and the next
        // reload tries to create it again. Later calls refresh the existing manager.
        if (!DevManager)
            DevManager = std::make_unique<TPortableDeviceManager>();
        else
            DevManager->Refresh();
    } catch (const ESvException& e) {
        AddLog(4, e.Message());
    }
    // Counted after a failure too, so the list shows whatever the manager still knows.
    const int count = DevManager ? DevManager->DeviceCount() : 0;
    for (int i = 0; i < count; ++i)
        lbDevices->addItem(DevManager->Devices().Data(i).FriendlyName);
    AddLog(4,
        FormatCount(Tr("No portable device found"), Tr("1 portable device found"),
            Tr("%u portable devices found"), false, count));
    if (!shown.isEmpty()) {
        // Reopens the device that was shown if it is still listed, ignoring case. With two entries
        // of the same name the first one is taken.
        for (int i = 0; i < count; ++i) {
            if (lbDevices->item(i)->text().compare(shown, Qt::CaseInsensitive) == 0) {
                lbDevices->setCurrentRow(i);
                // Moving the highlight is not enough: this call opens the device, reads its
                // content and fills the views.
                lbDevicesClick(i);
                break;
            }
        }
    }
    return count;
}

void TMainForm::bbRefreshClick()
{
    // A reload closes the open device, which a running backup is still reading from.
    if (FRunning)
        return;
    ReloadDeviceList();
}

void TMainForm::lbDevicesClick(int Index)
{
    if (FRunning || !DevManager || Index < 0)
        return;
    // Done before the new device is opened, so a failure leaves empty views and not the data of
    // the previous device.
    ClearDeviceViews();
    try {
        Device = DevManager->GetDevice(Index);
    } catch (const ESvException& e) {
        AddLog(2, e.Message());
        Device = nullptr;
    }
    if (!Device)
        return;
    ShowDeviceData();
    imgWarning->hide();
    AddLog(2, Tr("Selected: ") + gbDevice->title());
    ShowFolderTree(true);
    // Preselects the folders directly below the root, so a backup can start at once. The root
    // carries no path and BackupSelected would skip it. LoadTask does not come through here and
    // selects just the task's folders.
    if (QTreeWidgetItem* root = tvObjects->topLevelItem(0)) {
        for (int i = 0; i < root->childCount(); ++i)
            root->child(i)->setSelected(true);
    }
}

void TMainForm::ShowDeviceData()
{
    if (!Device)
        return;
    // The name as the list shows it: tasks find their device by it.
    const int listed = DevManager->Devices().IndexOf(Device->DeviceID());
    // A device that the list does not hold gives a negative index and falls back to its own name.
    gbDevice->setTitle(
        listed >= 0 ? DevManager->Devices().Data(listed).FriendlyName : Device->DeviceName());
    laManu->setText(Device->Manufacturer());
    laType->setText(Device->DeviceTypeAsString());
    laDesc->setText(Device->Description());
    laPower->setText(PowerText(Device->PowerSourceAsString(), Device->PowerLevel()));
    laFirmware->setText(Device->Firmware());
}

// ---- The folder tree ----

void TMainForm::ShowFolderTree(bool Read)
{
    if (!Device)
        return;
    WaitCursor busy;
    tvObjects->clear();
    // The rows were built from the content that may now be read anew, so they go together with the
    // tree.
    FileModel->Clear();
    TPortableDeviceContent& content = *Device->Content();
    // Without Read the tree is rebuilt from the content already in memory, and the warning image
    // stays as it was.
    if (Read) {
        ReadDeviceContent(
            *Device, [this](int Indent, const QString& Text) { AddLog(Indent, Text); },
            [this](int Indent, const QString& Text) {
                // Progress overwrites the last log line, so a long read does not fill the log with
                // one line per step.
                ReplaceLastLog(Indent, Text);
                // Lets the window repaint during the read. User input is held back, since a click
                // on another device or on refresh would close the device being read.
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        if (content.ErrorObjects().Count() > 0)
            imgWarning->show();
    }
    const TPortableDeviceObject* device = content.DeviceObject();
    // With no device object there is nothing to hang the folders on, and the tree stays empty.
    if (!device)
        return;
    // The root belongs to the tree from the start. The nodes below are made without a parent and
    // get their owner when addChildren hands them over.
    auto* root = new QTreeWidgetItem(tvObjects, {NodeCaption(*device)});
    // The root gets an index but no path, which is why selecting it adds nothing to a backup.
    root->setData(0, IndexRole, device->Index());
    // The whole tree is known already: every node is made once, so expanding a folder never
    // loses what was selected below it.
    std::function<void(QTreeWidgetItem*, const TPortableDeviceObject&)> addChildren =
        [&](QTreeWidgetItem* Parent, const TPortableDeviceObject& Object) {
            QList<QTreeWidgetItem*> items;
            for (const int child : Object.Children()) {
                const TPortableDeviceObject* c = content.GetObject(child);
                // Files are left out here and listed by ShowFiles. An index that yields no object
                // is skipped.
                if (!c || !IsFolderType(c->ObjectType()))
                    continue;
                auto* item = new QTreeWidgetItem({NodeCaption(*c)});
                item->setData(0, IndexRole, c->Index());
                item->setData(0, PathRole, c->Path());
                // Depth first: a node has its whole subtree before it is attached itself. The
                // lambda is held in a named std::function so that it can call itself.
                addChildren(item, *c);
                items.append(item);
            }
            // Sorted while still a plain list, so the parent takes the finished order in one step.
            // Names differing just in case keep the device's order.
            std::stable_sort(
                items.begin(), items.end(), [](QTreeWidgetItem* A, QTreeWidgetItem* B) {
                    return A->text(0).compare(B->text(0), Qt::CaseInsensitive) < 0;
                });
            Parent->addChildren(items);
        };
    addChildren(root, *device);
    root->setExpanded(true);
}

bool TMainForm::SelectNodeByIndex(int Index)
{
    // Walks all nodes, collapsed ones included. An index without a node, such as that of a file,
    // ends in false, which LoadTask reports as a directory not found.
    for (QTreeWidgetItemIterator it(tvObjects); *it; ++it) {
        if ((*it)->data(0, IndexRole).toInt() == Index) {
            (*it)->setSelected(true);
            // Expands the folders above the node so that the selection can be seen.
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                p->setExpanded(true);
            return true;
        }
    }
    return false;
}

// ---- The file list ----

void TMainForm::ShowFiles(int Index)
{
    // Cleared before the checks, so an unknown folder or a closed device leaves an empty list and
    // not the files of the last folder.
    FileModel->Clear();
    if (!Device)
        return;
    const TPortableDeviceContent& content = *Device->Content();
    const TPortableDeviceObject* folder = content.GetObject(Index);
    if (!folder)
        return;
    WaitCursor busy;
    QList<TFileRow> rows;
    for (const int child : folder->Children()) {
        const TPortableDeviceObject* c = content.GetObject(child);
        // Takes the files directly in this folder; its subfolders are in the tree.
        if (!c || c->ObjectType() != otFile)
            continue;
        rows.append({c->Index(), c->DisplayName(), c->LastWriteUnixTime(), c->Size(),
            ContentTypeImage(c->ContentType())});
    }
    // SetRows applies the current sort, so the chosen column and direction carry over from folder
    // to folder.
    FileModel->SetRows(std::move(rows));
}

void TMainForm::lvFilesColumnClick(int Column)
{
    FileModel->SortRows(FileSortAfterClick(FileModel->Sort(), Column));
}
