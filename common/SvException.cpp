/*
 * Passes the message to runtime_error as UTF-8 beside the QString.
 */
#include "common/SvException.h"

ESvException::ESvException(const QString& Message, int SysCode)
    : std::runtime_error(Message.toStdString()), FMessage(Message), FSysCode(SysCode)
{
}
