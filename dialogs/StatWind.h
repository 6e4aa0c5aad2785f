#pragma once

// The status window: a small modeless window with two text lines, a progress bar and an
// optional Cancel button, kept up to date by long operations that run on the main thread.
//
// One window serves the whole program (StatusWindow()). A caller shows it with ShowStatus,
// sets Status, Info and Progress while it works, lets pending events run between steps (so
// that the bar moves and Cancel can be pressed) and polls Stopped, then hides it. While such
// a loop runs, the caller keeps its own window disabled: the events it lets through could
// otherwise start a second run.
//
// The controls are private; tests reach them by their object names.

#include "dialogs/Prgrss.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// Text shortened like a path to fit MaxWidth as TextWidth measures it: folders are replaced
// by "..." from the left ("/.../c/name", then ".../name", then "name"); a name that still
// does not fit loses its end to "...". Text that fits comes back unchanged; both separators
// count, as stored texts may come from Windows.
QString MinimizeName(
    const QString& Text, int MaxWidth, const std::function<int(const QString&)>& TextWidth);

class TStatusWindow : public QDialog {
    Q_OBJECT
public:
    explicit TStatusWindow(QWidget* Parent = nullptr);

    // Shows the window with Stat in the first line (unshortened) and an empty second line.
    // Stopped is cleared. Only a window that is not yet visible is placed at APos and gets
    // its bar: AInterval >= 1 a running block moved every AInterval ms, < 0 a position bar
    // at 0, 0 no bar. Titel becomes the caption when it is not empty or the window is new.
    void ShowStatus(const std::optional<QPoint>& APos, const QString& Titel, const QString& Stat,
        bool AllowBreak, int AInterval);

    // The first and second line, shortened like paths to the width of the bar.
    void SetStatus(const QString& Value);
    void SetInfo(const QString& Value);
    // Held inside the bar's Min .. Max.
    void SetProgress(qint64 Value);

    // Set by Cancel (the button, Escape, or closing the window while Cancel is offered).
    bool Stopped = false;

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    QLabel* FStatusLabel;
    QLabel* FProgLabel;
    TNewProgressBar* FBar;
    QPushButton* FCancel;
};

// The program's status window, made on first use and kept until FreeStatusWindow.
TStatusWindow& StatusWindow();
void FreeStatusWindow();
