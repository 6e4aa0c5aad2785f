#include "common/MathUtils.h"

qint64 BitMask64(int N)
{
    const int bit = N < 0 ? 0 : N > 63 ? 63 : N;
    // Shifted unsigned: shifting a signed 1 into the sign bit is undefined before C++20.
    return qint64(quint64(1) << bit);
}
