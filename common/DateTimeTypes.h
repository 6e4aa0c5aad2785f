#pragma once

// The time values that the suite's files and formats store.

#include <QtGlobal>

// 100-nanosecond intervals since 1601-01-01 00:00 UTC (a FILETIME).
using TFileTime = quint64;

// Days since 1899-12-30 00:00 with the time of day as fraction. Before that day the whole
// part is negative and the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00.
using TDateTime = double;
