/*
 * Asks Qt's accessibility layer afresh at each call; nothing is cached.
 */
#include "common/SystemInfo.h"

#include <QAccessible>

bool IsScreenReaderActive()
{
    return QAccessible::isActive();
}
