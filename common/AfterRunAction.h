#pragma once

// What happens to the computer after an unattended run: log off, shut down or restart, or
// suspend, asked of the power layer (platform/PowerActions.h).

#include "common/BuConsts.h"

#include <QString>

class QWidget;

// Log-off and shutdown flags as the suite passes them.
constexpr unsigned ewxLogOff = 0x00;
constexpr unsigned ewxShutdown = 0x01;
constexpr unsigned ewxReboot = 0x02;
constexpr unsigned ewxForce = 0x04;
constexpr unsigned ewxPowerOff = 0x08;
constexpr unsigned ewxForceIfHung = 0x10;
// The reason "planned" that the suite gives; the system keeps no reasons, it is accepted and
// ignored.
constexpr unsigned ShutdownReasonPlanned = 0x80000000u;

// When Message is not empty, a Yes/No confirmation asks first (default No, so that a run
// with nobody present does not answer for the user); No gives False. Flags choose the
// action: ewxReboot restarts, ewxPowerOff or ewxShutdown power off, otherwise the session is
// logged off. False when the system refuses.
bool ExitWindowsConfirmed(const QString& Message, unsigned Flags, unsigned Reason);

// The same confirmation, then powers off the computer, or restarts it with Reboot.
bool ShutdownConfirmed(const QString& Message, bool Reboot, unsigned Reason);

// Standby, or hibernation with Hibernate. Force and DisableWakeEvents have no counterpart:
// a suspend is never forced past the system's checks, and wake-up events stay as set up.
bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvents);

// Lets the session end although Window asked to delay it.
bool ClearShutdownBlockReason(QWidget* Window);

// The system's words for the last refusal of the routines above (empty after a success).
QString AfterRunErrorText();

// The after-run action of a run, in the suite's order: clear the shutdown block of Window;
// then the down mode (dmLogOff logs off, every other mode other than dmNone powers off,
// dmRestart restarts), else the suspend mode. A refusal shows an error box and does not
// stop the caller's orderly end. True when nothing was refused.
bool RunAfterRunAction(TDownMode DownMode, TSuspendMode SuspendMode, QWidget* Window = nullptr);
