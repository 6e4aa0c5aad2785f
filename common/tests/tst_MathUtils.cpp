/*
 * Checks that BitMask64 returns a qint64 with only bit n set, and that n is limited to 0..63 at
 * both ends.
 */
#include "common/MathUtils.h"
#include "tests/support/TestEnv.h"

#include <climits>
#include <limits>

class TestMathUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bitMask64_data();
    void bitMask64();
};

void TestMathUtils::bitMask64_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<qint64>("mask");
    QTest::newRow("bit 0") << 0 << qint64(1);
    QTest::newRow("bit 1") << 1 << qint64(2);
    // Has to stay positive: a shift done in 32 bits would give a negative number once widened to
    // 64.
    QTest::newRow("bit 31") << 31 << qint64(0x80000000LL);
    QTest::newRow("bit 62") << 62 << qint64(0x4000000000000000LL);
    QTest::newRow("bit 63 is the sign bit") << 63 << std::numeric_limits<qint64>::min();
    QTest::newRow("64 counts as 63") << 64 << std::numeric_limits<qint64>::min();
    QTest::newRow("largest int") << INT_MAX << std::numeric_limits<qint64>::min();
    // Any negative n gives the mask for bit 0, not an empty mask.
    QTest::newRow("-1 counts as 0") << -1 << qint64(1);
    QTest::newRow("smallest int") << INT_MIN << qint64(1);
}

void TestMathUtils::bitMask64()
{
    QFETCH(int, n);
    QFETCH(qint64, mask);
    QCOMPARE(BitMask64(n), mask);
}

SORVANE_TEST_MAIN(TestMathUtils)
#include "tst_MathUtils.moc"
