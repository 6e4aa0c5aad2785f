#pragma once

// The tolerance of file-time comparisons, in seconds: what the settings may hold and what the
// time-compare dialog offers.

#include <QtGlobal>

constexpr int MinTimeTolerance = 1;
constexpr int MaxTimeTolerance = 7200;

// A tolerance read from the settings, limited to 0 .. 7200 seconds.
int ClampTimeTolerance(qint64 Seconds);
