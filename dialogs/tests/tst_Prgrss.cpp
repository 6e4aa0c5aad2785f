/*
 * Tests the progress bars in two layers. The free functions that turn a position or a running
 * offset into a span of pixel columns are checked with plain numbers; real widgets are then driven
 * through status, style and painting. Spans are half-open, with Left inside and Right one past the
 * end, so an empty bar has Left equal to Right. The painting test joins the layers by grabbing the
 * widget and finding the coloured columns again.
 */
#include "dialogs/Prgrss.h"
#include "tests/support/TestEnv.h"

#include <QImage>
#include <QtTest>

// Test tables keep their cells as QVariant, so the type must be registered before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(TBarSpan)

namespace {

// The first and one-past-last column of row Y whose colour is Colour; (0, 0) when none is.
TBarSpan ColouredColumns(const QImage& Image, int Y, const QColor& Colour)
{
    // -1 means that no column has matched yet; 0 would not do, as it is a valid first column.
    TBarSpan span {-1, -1};
    for (int x = 0; x < Image.width(); ++x) {
        if (Image.pixelColor(x, Y) != Colour)
            continue;
        if (span.Left < 0)
            span.Left = x;
        // Moves on with each match, so the span reaches from the first to the last matching
        // column, whatever lies between.
        span.Right = x + 1;
    }
    return span.Left < 0 ? TBarSpan {} : span;
}

}  // namespace

class TestPrgrss : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inset_data()
    {
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expected");
        QTest::newRow("border 1, height 11") << 1 << 11 << 2;
        QTest::newRow("border 0") << 0 << 11 << 1;
        // The inset is 1 + border while that is at most half the height: 1 + 4 = 5 is just half of
        // 10 and stays. 1 + 5 = 6 is past it and becomes 5 - 1 = 4; for height 2, 1 + 1 = 2
        // becomes 1 - 1 = 0.
        QTest::newRow("exactly half") << 4 << 10 << 5;
        QTest::newRow("past half: half minus one") << 5 << 10 << 4;
        QTest::newRow("tiny bar") << 1 << 2 << 0;
    }
    void inset()
    {
        QFETCH(int, border);
        QFETCH(int, height);
        QFETCH(int, expected);
        QCOMPARE(ProgressInset(1, border, height), expected);
    }

    void normalSpan_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("inset");
        QTest::addColumn<TBarSpan>("expected");

        // 50 x 147 / 100 = 73.5: the half goes up.
        QTest::newRow("half of 151 px, border 1")
            << qint64(50) << qint64(0) << qint64(100) << 151 << 2 << TBarSpan {2, 76};
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(100) << 151 << 2
                               << TBarSpan {2, 2};
        // The right end keeps the same inset as the left: 151 - 2 = 149.
        QTest::newRow("full") << qint64(100) << qint64(0) << qint64(100) << 151 << 2
                              << TBarSpan {2, 149};
        QTest::newRow("min = max: nothing, no division by zero")
            << qint64(5) << qint64(5) << qint64(5) << 151 << 2 << TBarSpan {2, 2};
        QTest::newRow("max below min: nothing")
            << qint64(5) << qint64(10) << qint64(0) << 151 << 2 << TBarSpan {2, 2};
        QTest::newRow("beyond max: held at full")
            << qint64(250) << qint64(0) << qint64(100) << 151 << 2 << TBarSpan {2, 149};
        QTest::newRow("below min: held at empty")
            << qint64(-7) << qint64(0) << qint64(100) << 151 << 2 << TBarSpan {2, 2};
        // The position counts from min: 50 of 100 steps over 104 - 2 x 2 = 100 px is 50, so the
        // bar ends at 2 + 50 = 52.
        QTest::newRow("offset range")
            << qint64(150) << qint64(100) << qint64(200) << 104 << 2 << TBarSpan {2, 52};
        // 6 TB of 12 TB on a wide bar: 64-bit counts times pixels pass 64 bits.
        QTest::newRow("terabytes") << qint64(6'000'000'000'000) << qint64(0)
                                   << qint64(12'000'000'000'000) << 4002 << 1 << TBarSpan {1, 2001};
        // Here max - min is 2^64 - 1, more than a signed 64-bit number holds. Position 0 lies 2^63
        // steps above min, so half of the 100 px is filled and the bar ends at 1 + 50 = 51.
        QTest::newRow("whole 64-bit range, half")
            << qint64(0) << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max()
            << 102 << 1 << TBarSpan {1, 51};
        // 4 - 2 x 2 leaves no pixel to fill, so even a half-way position gives an empty span.
        QTest::newRow("no room") << qint64(50) << qint64(0) << qint64(100) << 4 << 2
                                 << TBarSpan {2, 2};
    }
    void normalSpan()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(int, width);
        QFETCH(int, inset);
        QFETCH(TBarSpan, expected);
        const TBarSpan span = NormalBarSpan(position, min, max, width, inset);
        QCOMPARE(span.Left, expected.Left);
        QCOMPARE(span.Right, expected.Right);
    }

    void reverseBounces()
    {
        // 151 px, block 50: the offset wraps at 99 and the block then comes from the right.
        int offset = 98;
        bool forward = true;
        // On the way forward the block starts at inset + offset, 2 + 98 = 100, and ends 50 columns
        // later.
        QCOMPARE(ReverseBarSpan(offset, forward, 151, 50, 2), (TBarSpan {100, 150}));
        offset = 99;
        // The wrap point is 151 - 50 - 2 = 99. The call resets offset and turns forward round
        // before it takes the span, so this result already belongs to the way back and ends at 151
        // - 2 - 0 = 149.
        QCOMPARE(ReverseBarSpan(offset, forward, 151, 50, 2), (TBarSpan {99, 149}));
        QCOMPARE(offset, 0);
        QVERIFY(!forward);
        offset = 10;
        // forward is still false from the call before, so the offset now counts from the right:
        // the block ends at 149 - 10 = 139.
        QCOMPARE(ReverseBarSpan(offset, forward, 151, 50, 2), (TBarSpan {89, 139}));
    }

    void continuousRuns_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<TBarSpan>("expected");
        QTest::addColumn<int>("offsetAfter");
        // The offset is the head of the block, its right end. The tail follows 50 columns behind
        // but is held at the inset, so 5 - 50 becomes 2.
        QTest::newRow("start: only the head") << 5 << TBarSpan {2, 5} << 5;
        QTest::newRow("block inside") << 80 << TBarSpan {30, 80} << 80;
        QTest::newRow("head held at the right edge") << 170 << TBarSpan {120, 149} << 170;
        // 151 + 50 - 50 / 10 = 196 sends the offset back to 5, the value ResetOffset gives for
        // npsContinuous, and the span is taken from the new offset.
        QTest::newRow("wrap at W + bar - bar/10") << 196 << TBarSpan {2, 5} << 5;
    }
    void continuousRuns()
    {
        QFETCH(int, offset);
        QFETCH(TBarSpan, expected);
        QFETCH(int, offsetAfter);
        QCOMPARE(ContinuousBarSpan(offset, 151, 50, 2), expected);
        // The offset is passed by reference and the call may wrap it, so it is compared after the
        // span.
        QCOMPARE(offset, offsetAfter);
    }

    void resetOffsets()
    {
        QCOMPARE(ResetOffset(npsNormal, 50), 0);
        QCOMPARE(ResetOffset(npsReverse, 50), 0);
        QCOMPARE(ResetOffset(npsContinuous, 50), 5);
    }

    void nudgeStepsEveryIntervalPlusOne()
    {
        TCustomProgress progress;
        int ticks = 0;
        progress.OnIncrement = [&] { ++ticks; };
        progress.SetInterval(10);
        for (int i = 0; i < 30; ++i)
            progress.Nudge();
        QCOMPARE(ticks, 0);  // not in psNudge

        progress.SetProgressStatus(psNudge);
        QVERIFY(!progress.TimerActive());
        // Ten calls after the change bring no tick, so the 30 made before it are not counted in.
        for (int i = 0; i < 10; ++i)
            progress.Nudge();
        QCOMPARE(ticks, 0);
        progress.Nudge();
        QCOMPARE(ticks, 1);
        QCOMPARE(progress.Current(), 2);
        // With interval 10 a step takes 11 calls, so 22 more calls add two ticks to the first.
        for (int i = 0; i < 22; ++i)
            progress.Nudge();
        QCOMPARE(ticks, 3);
    }

    void statusDrivesTimer()
    {
        TCustomProgress progress;
        QVERIFY(!progress.TimerActive());
        progress.Start();
        QVERIFY(progress.TimerActive());
        progress.Pause(true);
        QVERIFY(!progress.TimerActive());
        // Pausing stops the timer but leaves the status at psOn, which is why Pause(false) can set
        // it going again.
        QCOMPARE(progress.ProgressStatus(), psOn);
        progress.Pause(false);
        QVERIFY(progress.TimerActive());
        progress.Stop();
        QVERIFY(!progress.TimerActive());
    }

    void styleChangeResets()
    {
        TNewProgressBar bar;
        bar.SetPosition(40);
        QVERIFY(!bar.TimerActive());
        bar.SetStyle(npsContinuous);
        QVERIFY(bar.TimerActive());
        QCOMPARE(bar.Current(), 5);
        bar.SetStyle(npsNormal);
        QVERIFY(!bar.TimerActive());
        QCOMPARE(bar.Position(), qint64(0));
    }

    void paintsTheFilledColumns_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<TBarSpan>("expected");
        QTest::newRow("half") << qint64(50) << qint64(0) << qint64(100) << TBarSpan {2, 76};
        // Nothing is painted here, so ColouredColumns returns its (0, 0) and not the (2, 2) that
        // NormalBarSpan gives for an empty bar.
        QTest::newRow("min = max") << qint64(3) << qint64(3) << qint64(3) << TBarSpan {};
        QTest::newRow("position past max")
            << qint64(500) << qint64(0) << qint64(100) << TBarSpan {2, 149};
    }
    void paintsTheFilledColumns()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(TBarSpan, expected);
        // The test sets no bar colour, so this has to equal the one the widget starts with.
        const QColor bar(0, 112, 160);
        TNewProgressBar progress;
        progress.resize(151, 11);
        // An opaque white background gives the unfilled pixels a known colour that differs from
        // the bar.
        progress.SetTransparent(false);
        progress.SetBackColor(Qt::white);
        progress.SetMin(min);
        progress.SetMax(max);
        progress.SetPosition(position);
        const QImage image = progress.grab().toImage();
        QCOMPARE(ColouredColumns(image, 5, bar), expected);
        if (!expected.IsEmpty()) {
            // Rows: the frame and the inset stay clear.
            QVERIFY(image.pixelColor(10, 1) != bar);
            // With height 11 and inset 2 the fill covers rows 2 to 8, as 11 - 2 = 9 is the first
            // row below it. Column 10 lies inside both non-empty spans of the table.
            QCOMPARE(image.pixelColor(10, 2), bar);
            QCOMPARE(image.pixelColor(10, 8), bar);
            QVERIFY(image.pixelColor(10, 9) != bar);
        }
    }
};

SORVANE_TEST_MAIN(TestPrgrss)
#include "tst_Prgrss.moc"
