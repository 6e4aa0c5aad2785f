#pragma once

// The suite's message boxes: information, warning, error and yes/no questions, optionally
// closing themselves after a delay, and the hint popup that dialogs open on F11.
//
// Every box goes through the message service (common/MessageService.h). With a display the
// program installs the window service here at start (InstallMsgWindows); without one, in the
// program's own unattended mode and in tests that answer for the user, another service takes
// the call: a box then shows nothing and returns that service's answer at once (the
// standard-error service answers with the box's default button, or its Escape result when it
// has no default).
//
// The way the suite's windows are built, and the model for every other dialog module:
// - the decisions (which icon, which buttons, which is default, what Escape answers, how long
//   a box stays, how large it is) are plain functions, tested without a window;
// - the dialog class builds its widgets from those answers (Prepare), runs (exec) and is read
//   back; a plain routine makes it with the active window as parent, runs it once and frees it;
// - texts go through TrD("dialogs", ...).

#include "common/MessageService.h"
#include "common/WinUtils.h"

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;

enum TMsgDialogType {
    mdtInformation,
    mdtWarning,
    mdtError,
    mdtConfirm,
    mdtConfirmError,
    mdtConfirmRetry,
    mdtConfirmCancel,
    mdtConfirmYesNo,
    mdtCustom
};

// Which monitor a box without a position is centred on: the desktop and the primary monitor
// mean the primary screen, the two forms mean the window the box belongs to.
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

enum class TMsgIcon { None, Warning, Error, Information, Question };
enum class TMsgGlyph { None, Close, Cancel, Yes, No, Retry, Ok };

struct TMsgButtonLayout {
    QString Caption;  // translated, with its "&" mnemonic
    TMsgGlyph Glyph = TMsgGlyph::None;
    bool Default = false;
    TModalResult Result = mrNone;
    TMsgDlgBtn Kind = mbCancel;  // the button as the message service knows it
};

struct TMsgBoxLayout {
    TMsgIcon Icon = TMsgIcon::None;
    QString Caption;  // the window title, translated
    // The shown buttons from left to right. The last one is the cancel button: Escape and
    // the window's close box give its result.
    QList<TMsgButtonLayout> Buttons;
    // The box closes by itself after a time, and any key closes a box without answer buttons.
    bool RunTimer = false;

    TModalResult EscapeResult() const
    {
        return Buttons.isEmpty() ? mrCancel : Buttons.last().Result;
    }
    // True when the box asks a question (some button other than the cancel button).
    bool HasAnswerButtons() const { return Buttons.size() > 1; }
    // The result of the default button; the Escape result when no button is default.
    TModalResult DefaultResult() const;
};

// What a box of DlgType shows. DefaultButton picks the default among the answer buttons; a
// value that none of them has leaves the box without a default button. Delay > 0 (seconds)
// makes a box that closes by itself; the hint popup (mdtCustom) always does. A box is titled
// by its icon ("Information", "Warning", "Error", "Confirm"), a timed one included: an error
// that closes by itself is still an error.
TMsgBoxLayout MsgBoxLayout(TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, int Delay);

// What the message service's call of DlgType with Buttons shows: the buttons in the order of
// TMsgDlgBtn, the cancel button last (Cancel, else No, else Close, else OK, else the last one);
// mbHelp has no window here and is left out. An empty Caption is the icon's title.
TMsgBoxLayout MsgBoxLayoutForButtons(
    TMsgDlgType DlgType, const QString& Caption, TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton);

// The milliseconds before a timed box closes: Delay units, or for the hint popup (Delay 0)
// 120 per character plus 2000, in thousandths of a unit. A unit is 1000 ms.
int AutoCloseMs(int Delay, int TextLength, int UnitMs = 1000);

// The length of the time unit the boxes use (1000 ms); tests shorten it.
void SetMsgDialogTimeUnit(int Milliseconds);
int MsgDialogTimeUnit();

// The measures the size rule takes, in logical pixels.
struct TMsgBoxMetrics {
    QSize Text;  // widest line x (line height x lines)
    int ButtonsWidth = 0;  // the shown buttons side by side
    int ButtonHeight = 0;  // 0 when no button is shown
    int InfoLeft = 0;  // where the text starts
    int InfoTop = 0;
    int IconHeight = 0;
    bool Custom = false;  // the hint popup: no icon
    int Margin = 10;
};
struct TMsgBoxGeometry {
    QSize Client;
    QSize Info;  // the text's area
};
// Text area W x H with W = max(text width, buttons) and H = max(text height, H0), where H0 is
// the icon's bottom (twice the top margin for the popup), so that text is never lower than
// the icon; client = (2 x top + left + W) x (H + 3 x margin + button height).
TMsgBoxGeometry MsgBoxGeometry(const TMsgBoxMetrics& Metrics);
// The widest text line a box may have on a work area ScreenWidth wide: the client as
// MsgBoxGeometry makes it, with the window's frame, stays within the screen. Longer lines are
// wrapped (WrapTextLines), so a long path or cause is never cut at the screen's edge.
int MsgTextMaxWidth(int ScreenWidth, const TMsgBoxMetrics& Metrics);

// The modal box. The routines below make one, run it and free it; tests may Prepare one and
// answer it themselves. Its controls are private; tests reach them by their object names:
// imgIcon, stInfo, the timer tmClose, and the buttons from the right btClose, btCenter, btLeft,
// btExtra3, ...
class TShowMsgDialog : public QDialog {
    Q_OBJECT
public:
    explicit TShowMsgDialog(QWidget* Parent = nullptr);

    // Shows AHint modally and returns the modal result; an empty AHint shows nothing and
    // returns mrNone.
    TModalResult Execute(const std::optional<QPoint>& APos, const QString& AHint, int Delay,
        TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);
    // The same with a finished layout; TimeoutMs is used when the layout runs the timer.
    TModalResult ExecuteLayout(const std::optional<QPoint>& APos, const QString& AHint,
        const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor);

    // Builds, sizes and places the box without running it.
    void Prepare(const std::optional<QPoint>& APos, const QString& AHint,
        const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor);

public Q_SLOTS:
    void reject() override;
    void done(int Result) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    bool HandleKey(QKeyEvent* Event);

    QLabel* FIcon;
    QLabel* FInfo;
    QList<QPushButton*> FButtons;
    QTimer* FTimer;
    TMsgBoxLayout FLayout;
};

// The window implementation of the message service. ShowBox keeps what the service's call
// cannot carry: position, delay and monitor.
class TMsgWindowService : public IMessageService {
public:
    TModalResult ShowMessage(TMsgDlgType DlgType, const QString& Caption, const QString& Text,
        TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton) override;
    TModalResult ShowBox(const std::optional<QPoint>& APos, const QString& Text,
        const TMsgBoxLayout& Layout, int TimeoutMs, TDefaultMonitor AMonitor);
};

// The program's window service.
TMsgWindowService& MsgWindowService();
// Installs the window service when someone is there to answer the boxes (IsUnattendedRun of
// Force is false); answers whether it did.
bool InstallMsgWindows(bool Force = false);

// ---- The routines ----

TModalResult ExecuteMsgDialog(const std::optional<QPoint>& APos, const QString& AText, int Delay,
    TMsgDialogType DlgType, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);
TModalResult MessageDialog(const QString& AText, TMsgDialogType DlgType);
TModalResult ErrorDialog(const QString& AText, int Delay = 0);
TModalResult ErrorDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TDefaultMonitor AMonitor = dmActiveForm);
TModalResult InfoDialog(const QString& AText, int Delay = 0);
TModalResult InfoDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TDefaultMonitor AMonitor = dmActiveForm);
bool ConfirmDialog(const QString& AText);
bool ConfirmDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TMsgDlgBtn DefaultButton = mbYes, TDefaultMonitor AMonitor = dmActiveForm);
bool ConfirmRetryDialog(const QString& AText);
TModalResult ConfirmYesNoDialogAt(const std::optional<QPoint>& APos, const QString& AText,
    TMsgDlgBtn DefaultButton = mbYes, TDefaultMonitor AMonitor = dmActiveForm);

// ---- The F11 hint of the dialogs ----

// What F11 shows for Control: its placeholder text when it has one, else its tool tip, else
// the text of the label that names it (its buddy), else the title of the group box it is in.
QString ControlHint(const QWidget* Control);
// For a dialog's keyPressEvent: on F11 shows the hint of the focused control as a popup (no
// popup for an empty hint) and answers true; other keys answer false.
bool HandleHintKey(const QKeyEvent* Event);
