#pragma once

#include <QtGlobal>

// An Int64 with only bit N set; N above 63 counts as 63 (the sign bit), below 0 as 0.
qint64 BitMask64(int N);
