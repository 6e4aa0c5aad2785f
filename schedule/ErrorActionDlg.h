#pragma once

// "Subsequent action": the backup errors on which the action after the backups (standby,
// shutdown and so on) is not performed, as the mask that travels as the option erractions.
// The controls are private; tests reach them by their object names (cbErr1 … cbErr16 after
// the bit each box stands for).

#include <QDialog>
#include <QList>
#include <QPoint>

#include <optional>

class QCheckBox;
class QGroupBox;
class QPushButton;

// The errors of the mask, one bit each, in the order of the dialog's boxes.
enum TErrorActionBit {
    eaTaskNotFound = 1,
    eaDestination = 2,
    eaSourceNotFound = 4,
    eaInvalidTask = 8,
    eaOtherErrors = 16
};
constexpr int ErrorActionMask = 31;

// The caption of the group box for the subsequent action SubAction.
QString ErrorActionCaption(const QString& SubAction);

class TErrorActionDialog : public QDialog {
    Q_OBJECT
public:
    explicit TErrorActionDialog(QWidget* Parent = nullptr);

    // Places the dialog at APos (none: centred) and fills it.
    void Prepare(const std::optional<QPoint>& APos, const QString& SubAction, int CheckMask);
    // The mask of the checked boxes; other bits are clear.
    int CheckedMask() const;
    // True on OK; CheckMask changes only then.
    bool Execute(const std::optional<QPoint>& APos, const QString& SubAction, int& CheckMask);

private:
    QList<QCheckBox*> Boxes() const;

    QGroupBox* gbSettings = nullptr;
    QCheckBox* cbErr1 = nullptr;
    QCheckBox* cbErr2 = nullptr;
    QCheckBox* cbErr4 = nullptr;
    QCheckBox* cbErr8 = nullptr;
    QCheckBox* cbErr16 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// Creates the dialog, runs it and frees it; true on OK (CheckMask changes only then).
bool ShowErrorActionDialog(const std::optional<QPoint>& APos, const QString& SubAction,
    int& CheckMask, QWidget* Parent = nullptr);
