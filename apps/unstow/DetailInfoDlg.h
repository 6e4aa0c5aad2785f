#pragma once

// A summary line with an icon and, on request, the list of detail lines below it; Unstow
// reports the errors of a restore run with it. The controls are private; tests reach them by
// their object names.

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

enum TInfoIcon { iiInfo, iiError };

class TDetailInfoDialog : public QDialog {
    Q_OBJECT
public:
    // What the details add to the height when shown (logical pixels).
    static constexpr int DetailsHeight = 94;

    explicit TDetailInfoDialog(QWidget* Parent = nullptr);

    void Execute(const std::optional<QPoint>& APos, const QString& Title, const QString& Info,
        TInfoIcon InfoIcon, const QStringList& Details);
    // Sets up and places the dialog, details hidden, without running it.
    void Prepare(const std::optional<QPoint>& APos, const QString& Title, const QString& Info,
        TInfoIcon InfoIcon, const QStringList& Details);

    bool ShowDetails() const { return FShowDetails; }
    int TopHeight() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void btDetailsClick();
    void ApplyHeight();

    bool FShowDetails = false;
    QWidget* FTop;
    QLabel* FIcon;
    QLabel* FInfo;
    QPushButton* FDetails;
    QPushButton* FOk;
    QListWidget* FList;
};

// The dialog's width for details whose widest line is Widest pixels wide: 420 at least, that
// line whole where the screen's Available width allows it.
int DetailDialogWidth(int Widest, int Available);

// Runs a details dialog once.
void ShowDetailInfo(const std::optional<QPoint>& APos, const QString& Title, const QString& Info,
    const QStringList& Details, TInfoIcon InfoIcon);
