#include "engine/FileErrors.h"

#include "common/ExtSysUtils.h"
#include "engine/FileConsts.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

QString CopyErrorText(CopyErrorCode Code)
{
    const int number = CopyErrorNumber(Code);
    QString text;
    if (number == 0) {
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

QString FormatSystemError(int Value)
{
    return TryFormat(Tr("System error: %s"), {platform::systemErrorText(Value)})
        + TryFormat(QStringLiteral(" (0x%.8x)"), {quint32(Value)});
}

QString FormatLastSystemError()
{
    return FormatSystemError(platform::lastError());
}

bool CheckSysError(int Value, int& Kept)
{
    if (Value == 0)
        return false;
    Kept = Value;
    return true;
}
