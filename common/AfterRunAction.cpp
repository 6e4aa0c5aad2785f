/*
 * Turns the down or suspend mode of a finished run into a request to the power layer and reports a
 * refusal in an error box. LastErrorText links the steps: a request clears it and passes it to the
 * power layer to fill, and AfterRunErrorText then hands it out, so it must be read before the next
 * request.
 */
#include "common/AfterRunAction.h"

#include "common/ExtSysUtils.h"
#include "common/MessageService.h"
#include "platform/PowerActions.h"
#include "platform/Translation.h"

namespace {

QString LastErrorText;

bool Confirmed(const QString& Message)
{
    if (Message.isEmpty())
        return true;
    return MessageService().ShowMessage(mtConfirmation, Tr("Confirm"), Message, {mbYes, mbNo}, mbNo)
        == mrYes;
}

bool Request(platform::PowerAction Action)
{
    LastErrorText.clear();
    return platform::powerActions().request(Action, LastErrorText);
}

void ErrorBox(const QString& Text)
{
    MessageService().ShowMessage(
        mtError, Tr("Error"), QStringLiteral("  *** ") + Text, {mbClose}, mbClose);
}

}  // namespace

bool ExitWindowsConfirmed(const QString& Message, unsigned Flags, unsigned Reason)
{
    Q_UNUSED(Reason);
    // Cleared ahead of the question, so that a No returns False with an empty text and not with
    // the words of an earlier refusal.
    LastErrorText.clear();
    if (!Confirmed(Message))
        return false;
    // The restart bit is tested first and wins over the power-off bits. ewxLogOff is 0 and cannot
    // be tested: ewxLogOff | ewxForceIfHung is 0x10, matches neither test and falls through to the
    // log-off.
    if (Flags & ewxReboot)
        return Request(platform::PowerAction::Reboot);
    if (Flags & (ewxPowerOff | ewxShutdown))
        return Request(platform::PowerAction::PowerOff);
    return Request(platform::PowerAction::LogOff);
}

bool ShutdownConfirmed(const QString& Message, bool Reboot, unsigned Reason)
{
    Q_UNUSED(Reason);
    LastErrorText.clear();
    if (!Confirmed(Message))
        return false;
    return Request(Reboot ? platform::PowerAction::Reboot : platform::PowerAction::PowerOff);
}

bool SuspendComputer(bool Hibernate, bool Force, bool DisableWakeEvents)
{
    Q_UNUSED(Force);
    Q_UNUSED(DisableWakeEvents);
    return Request(Hibernate ? platform::PowerAction::Hibernate : platform::PowerAction::Suspend);
}

bool ClearShutdownBlockReason(QWidget* Window)
{
    Q_UNUSED(Window);
    return platform::powerActions().releaseShutdownBlock();
}

QString AfterRunErrorText()
{
    return LastErrorText;
}

bool RunAfterRunAction(TDownMode DownMode, TSuspendMode SuspendMode, QWidget* Window)
{
    if (IsVistaUp)
        ClearShutdownBlockReason(Window);
    if (DownMode != dmNone) {
        // The empty message skips the question, so False here means a refusal and not a No.
        const bool Done = DownMode == dmLogOff
            ? ExitWindowsConfirmed(QString(), ewxLogOff | ewxForceIfHung, ShutdownReasonPlanned)
            : ShutdownConfirmed(QString(), DownMode == dmRestart, ShutdownReasonPlanned);
        if (!Done)
            ErrorBox(TryFormat(
                Tr("Error on shutting down or logging off!\r\n%s"), {AfterRunErrorText()}));
        return Done;
    }
    if (SuspendMode != smNone) {
        const bool Done = SuspendComputer(SuspendMode == smHibernate, false, false);
        if (!Done)
            ErrorBox(TryFormat(Tr("Error on suspending system!\r\n%s"), {AfterRunErrorText()}));
        return Done;
    }
    return true;
}
