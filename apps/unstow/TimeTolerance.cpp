/*
 * Limits a tolerance in 64 bits before narrowing it to int.
 */
#include "apps/unstow/TimeTolerance.h"

#include <algorithm>

int ClampTimeTolerance(qint64 Seconds)
{
    return int(std::clamp<qint64>(Seconds, 0, MaxTimeTolerance));
}
