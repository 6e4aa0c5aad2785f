/*
 * Builds the readable text of a failure from its code, its system error number and its cause in
 * words. FailureText prefers the system error over the cause and falls back on CopyErrorText when
 * neither explains anything.
 */
#include "engine/FileErrors.h"

#include "common/ExtSysUtils.h"
#include "engine/FileConsts.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QRegularExpression>

// Severity 1, number 5 and action 4 give "Error - Could not write to file (-> Zip)".
QString CopyErrorText(CopyErrorCode Code)
{
    const int number = CopyErrorNumber(Code);
    QString text;
    if (number == 0) {
        // Number 0 takes the system's text and gets no severity prefix, though an action is still
        // appended below.
        text = platform::systemErrorText(0);
    } else {
        text = CopyErrorSeverityPrefix(CopyErrorSeverity(Code));
        const QString message = CopyErrorMessage(number);
        if (message.isNull())
            text += TryFormat(Tr("Unknown error code ($%.8x)"), {quint32(Code)});
        else
            text += message;
    }
    const QString action = CopyErrorActionName(CopyErrorAction(Code));
    if (!action.isEmpty())
        text += QStringLiteral(" (-> ") + action + QLatin1Char(')');
    return text;
}

QString FailureText(const TFailure& Failure, TFailureForm Form, const QString& Heading)
{
    if (Form == TFailureForm::Cause) {
        const QString why = Failure.Errno != 0 ? FormatSystemError(Failure.Errno) : Failure.Cause;
        if (Heading.isEmpty())
            return why.isEmpty() ? CopyErrorText(Failure.Code) : why;
        return why.isEmpty() ? Heading : Heading + QStringLiteral(": ") + why;
    }
    // Bits 12 to 15 are cleared first, so nothing they encode reaches this form's text.
    const QString text = CopyErrorText(Failure.Code & ~0xF000);
    QString why;
    if (Failure.Errno != 0) {
        why = platform::systemErrorText(Failure.Errno);
    } else {
        // A device's own error text may carry the system error's prefix and number.
        why = Failure.Cause;
        // Matches the ending FormatSystemError adds, such as " (0x00000002)": exactly eight hex
        // digits, at the very end only.
        static const QRegularExpression SystemNumber(QStringLiteral("\\s*\\(0x[0-9A-Fa-f]{8}\\)$"));
        why.remove(SystemNumber);
        // Cuts the translated pattern before its placeholder, so the prefix is recognised in the
        // language FormatSystemError used.
        const QString systemPrefix = Tr("System error: %s").section(QLatin1Char('%'), 0, 0);
        if (!systemPrefix.isEmpty() && why.startsWith(systemPrefix))
            why.remove(0, systemPrefix.size());
    }
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

QString FormatSystemError(int Value)
{
    return TryFormat(Tr("System error: %s"), {platform::systemErrorText(Value)})
        + TryFormat(QStringLiteral(" (0x%.8x)"), {quint32(Value)});
}

QString FormatLastSystemError()
{
    // Call this directly after the failing call, since later system calls may replace the last
    // error.
    return FormatSystemError(platform::lastError());
}

bool CheckSysError(int Value, int& Kept)
{
    // Kept is untouched on success, so an earlier error survives later successful steps.
    if (Value == 0)
        return false;
    Kept = Value;
    return true;
}
