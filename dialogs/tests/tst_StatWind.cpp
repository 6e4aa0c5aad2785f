/*
 * Checks how long paths are shortened to a given width and how the shared status window reacts to
 * being shown, updated and cancelled. Tests get the window from StatusWindow(), call ShowStatus,
 * which returns at once, and then read child controls by object name. The window keeps state
 * between calls, such as Stopped, its place and its bar style, so cleanup frees it after each
 * test.
 */
#include "dialogs/StatWind.h"
#include "tests/support/Controls.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using sorvane::test::Control;

namespace {

// One unit per character: widths in the table read as lengths.
int Length(const QString& Text)
{
    return int(Text.size());
}

}  // namespace

class TestStatWind : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The next StatusWindow() call then starts from a new window. A reference taken in one test
    // must not be kept for another.
    void cleanup() { FreeStatusWindow(); }

    void minimizeName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "/home/anna/file.txt" << 19 << "/home/anna/file.txt";
        // Folders go from the left, one at a time, until the text fits. The full path has 24
        // characters; replacing "/home" with "/..." saves one and gives exactly 23, so a text as
        // wide as the limit counts as fitting.
        QTest::newRow("first folder goes")
            << "/home/anna/docs/file.txt" << 23 << "/.../anna/docs/file.txt";
        QTest::newRow("two folders go") << "/home/anna/docs/file.txt" << 18 << "/.../docs/file.txt";
        QTest::newRow("all folders go") << "/home/anna/docs/file.txt" << 13 << "/.../file.txt";
        // "/.../file.txt" needs 13, so at 12 the leading slash goes, and at 8 the dots go too.
        // Only below the length of the name is the name itself cut, to "file..." at 7.
        QTest::newRow("then the root") << "/home/anna/docs/file.txt" << 12 << ".../file.txt";
        QTest::newRow("then the dots") << "/home/anna/docs/file.txt" << 8 << "file.txt";
        QTest::newRow("name too long: its end goes")
            << "/home/anna/docs/file.txt" << 7 << "file...";
        QTest::newRow("relative path") << "anna/docs/file.txt" << 15 << ".../file.txt";
        QTest::newRow("plain text") << "Copying the files" << 10 << "Copying...";
        QTest::newRow("stored backslashes") << "\\srv\\data\\file.txt" << 14 << "/.../file.txt";
        // The dots are the shortest result, even where their 3 units exceed the width of 0, so
        // callers can get a text wider than they asked for.
        QTest::newRow("nothing fits") << "/a/b" << 0 << "...";
    }
    void minimizeName()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(MinimizeName(text, width, Length), expected);
    }

    void cancelSetsStoppedAndShowStatusClearsIt()
    {
        TStatusWindow& window = StatusWindow();
        window.ShowStatus(
            DefaultDialogPosition(), QStringLiteral("Copy"), QStringLiteral("Working"), true, 20);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isModal());
        QVERIFY(Control<QPushButton>(window, "CancelButton").isVisible());
        QVERIFY(!window.Stopped);
        QTest::mouseClick(&Control<QPushButton>(window, "CancelButton"), Qt::LeftButton);
        QVERIFY(window.Stopped);
        QVERIFY(window.isVisible());  // Cancel only asks; the caller ends the work
        // Stopped stays set until the next ShowStatus, so a caller has to read it before starting
        // another stage with the same window.
        window.ShowStatus(DefaultDialogPosition(), QString(), QStringLiteral("Again"), true, 20);
        QVERIFY(!window.Stopped);
    }

    void escapeIsCancelOnlyWhenOffered()
    {
        TStatusWindow& window = StatusWindow();
        window.ShowStatus(
            DefaultDialogPosition(), QStringLiteral("Copy"), QStringLiteral("Working"), false, 0);
        QVERIFY(!Control<QPushButton>(window, "CancelButton").isVisible());
        const int heightWithout = window.height();
        // Without a Cancel button Escape does nothing at all: it neither sets Stopped nor closes
        // the window, as it would in a plain QDialog.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.Stopped);
        QVERIFY(window.isVisible());
        // Hidden first, so that the next call opens the window anew with room for the button
        // instead of updating a visible one.
        window.hide();
        window.ShowStatus(
            DefaultDialogPosition(), QStringLiteral("Copy"), QStringLiteral("Working"), true, 0);
        QVERIFY(window.height() > heightWithout);
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.Stopped);
        QVERIFY(window.isVisible());
    }

    void visibleWindowKeepsBarAndPlaceButClearsLine2()
    {
        TStatusWindow& window = StatusWindow();
        window.ShowStatus(
            QPoint(100, 120), QStringLiteral("Copy"), QStringLiteral("One"), true, 15);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").Style(), npsContinuous);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").Interval(), 15);
        window.SetInfo(QStringLiteral("/home/file"));
        const QPoint place = window.pos();
        // An interval of -1 would give a new window the normal style, and the point differs from
        // the first one. Both are ignored because the window is already visible; only the texts
        // change.
        window.ShowStatus(QPoint(400, 300), QString(), QStringLiteral("Two"), true, -1);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").Style(), npsContinuous);
        QCOMPARE(window.pos(), place);
        QCOMPARE(window.windowTitle(), QStringLiteral("Copy"));  // an empty title keeps it
        QCOMPARE(Control<QLabel>(window, "StatusLabel").text(), QStringLiteral("Two"));
        QVERIFY(Control<QLabel>(window, "ProgLabel").text().isEmpty());
    }

    void barStyleByInterval_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("barShown");
        // The style travels as int, so its enum needs no metatype declaration. For an interval of
        // 0 the bar is hidden but still has to report the normal style.
        QTest::addColumn<int>("style");
        QTest::newRow("running block") << 10 << true << int(npsContinuous);
        QTest::newRow("position bar") << -1 << true << int(npsNormal);
        QTest::newRow("no bar") << 0 << false << int(npsNormal);
    }
    void barStyleByInterval()
    {
        QFETCH(int, interval);
        QFETCH(bool, barShown);
        QFETCH(int, style);
        TStatusWindow& window = StatusWindow();
        window.ShowStatus(
            DefaultDialogPosition(), QStringLiteral("T"), QStringLiteral("S"), false, interval);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").isVisible(), barShown);
        QCOMPARE(int(Control<TNewProgressBar>(window, "Bar").Style()), style);
    }

    void progressIsHeldInRangeAndLinesAreShortened()
    {
        TStatusWindow& window = StatusWindow();
        window.ShowStatus(
            DefaultDialogPosition(), QStringLiteral("T"), QStringLiteral("S"), false, -1);
        // The maximum of 2^40 does not fit in 32 bits, so the bar has to keep 64-bit values. The
        // cast comes before the shift because shifting a plain int by 40 is undefined.
        Control<TNewProgressBar>(window, "Bar").SetMax(qint64(1) << 40);
        window.SetProgress(qint64(3) << 40);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").Position(), qint64(1) << 40);
        window.SetProgress(-5);
        QCOMPARE(Control<TNewProgressBar>(window, "Bar").Position(), qint64(0));

        const QString longPath =
            QStringLiteral("/very/long/folder/name/").repeated(12) + QStringLiteral("file.dat");
        window.SetStatus(longPath);
        const QString shown = Control<QLabel>(window, "StatusLabel").text();
        QVERIFY(shown.endsWith(QStringLiteral("/file.dat")));
        QVERIFY(shown.startsWith(QStringLiteral("/.../")));
        // Measured with the label's own font, since the limit is in pixels and not in characters.
        // The width of the bar is the room a line may take.
        QVERIFY(QFontMetrics(Control<QLabel>(window, "StatusLabel").font()).horizontalAdvance(shown)
            <= Control<TNewProgressBar>(window, "Bar").width());
    }

private:
    // Declared outside the slots section, so QTest does not run it as a test.
    static std::optional<QPoint> DefaultDialogPosition() { return std::nullopt; }
};

SORVANE_TEST_MAIN(TestStatWind)
#include "tst_StatWind.moc"
