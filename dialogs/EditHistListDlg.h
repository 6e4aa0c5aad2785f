#pragma once

// The history editor: the entries of a history list, each with the caller's object, to
// remove, change and reorder, keeping track of the entry that was current. The controls are
// private; tests reach them by their object names.

#include "dialogs/ListEditModel.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

class TEditHistListDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEditHistListDialog(QWidget* Parent = nullptr);

    // Shows the entries of HList; Remove is offered with ADelete, Edit with AEdit. AIndex
    // (when inside the list) is the entry selected at the start. On OK (True) HList receives
    // the entries in their new order, the removed ones dropped (their objects are freed with
    // the last reference), and AIndex: with AEdit the current index; otherwise where the
    // entry selected at the start is now, -1 when it was removed; unchanged when none was.
    // Anything but OK changes nothing. Texts are compared as Sensitivity says.
    bool Execute(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        TListEntries& HList, bool ADelete, bool AEdit, int& AIndex,
        Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);

    // Builds and places the dialog without running it; the text selected at the start is
    // remembered.
    void Prepare(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
        const TListEntries& HList, bool ADelete, bool AEdit, int AIndex,
        Qt::CaseSensitivity Sensitivity);

    const TListEditModel& Model() const { return FModel; }
    // The entries removed in this run.
    const TListEntries& DelList() const { return FDelList; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void btnDeleteClick();
    void btnEditClick();
    void UpBtnClick();
    void DownBtnClick();
    void ReadSelection();
    void ShowModel();

    TListEditModel FModel;
    TListEntries FDelList;
    std::optional<QString> FRemembered;
    bool FShowing = false;

    QLabel* FDesc;
    QListWidget* FList;
    QPushButton* FEditBtn;
    QPushButton* FDelete;
    QGroupBox* FMoveGroup;
    QPushButton* FUp;
    QPushButton* FDown;
    QPushButton* FOk;
    QPushButton* FCancel;
};

// Makes the dialog, runs Execute and frees it.
bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    TListEntries& HList, bool ADelete, bool AEdit, int& AIndex,
    Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// Entries can only be removed; no entry is selected at the start.
bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    TListEntries& HList, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// The same for a history of texts only.
bool ShowEditHistList(const std::optional<QPoint>& APos, const QString& Titel, const QString& Desc,
    QStringList& HList, Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
