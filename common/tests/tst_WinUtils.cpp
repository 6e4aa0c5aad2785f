/*
 * Checks the helpers of WinUtils and the character set conversion of platform/Iconv with Qt Test.
 * Qt Test runs the private slots of the class as tests; where a slot with the suffix _data exists,
 * it runs first and fills a table, and the test then runs once for each row, reading the columns
 * with QFETCH. The geometry tests give work areas as plain rectangles where they can, and
 * otherwise use the primary screen. Text widths are measured with the system font at run time, so
 * no pixel widths are fixed in the rows. The code page tests compare three things with one
 * another: the code page list, the iconv program and the in-process converter.
 */
#include "common/WinUtils.h"
#include "platform/Iconv.h"
#include "tests/support/TestEnv.h"

#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

// QTest::addColumn and QFETCH accept a type only if the meta type system knows it. The "point"
// column of placeForm_data has this type, and the declaration has to stand at global scope ahead
// of its first use.
Q_DECLARE_METATYPE(std::optional<QPoint>)

namespace {

// The output of an outside program fed with Input; fails the test when it cannot run.
QByteArray runTool(
    const QString& program, const QStringList& arguments, const QByteArray& input, int& exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start gives exit code -1 and empty output, so a caller has to check
    // exitCode as well: empty output alone could also be a valid result.
    if (!process.waitForStarted(10000)) {
        exitCode = -1;
        return {};
    }
    process.write(input);
    // A program that reads standard input to its end, as iconv does here, finishes only once it
    // sees the end of input. Without closing the channel the wait below would run to its limit.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    // QProcess::exitCode() means something only after a normal exit. A crash is turned into -1, so
    // that a caller comparing with 0 notices it.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

}  // namespace

// Q_OBJECT in a .cpp file needs the moc output included at the end of that file, after the class.
// A new test is a new private slot. A QCOMPARE or QVERIFY that fails returns from the slot at
// once, so the later checks of that row do not run.
class TestWinUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scalingIsIdentity()
    {
        // Qt scales logical pixels for the monitor: a second scaling would double it.
        QCOMPARE(ScaleForMonitor(20, QGuiApplication::primaryScreen()), 20);
        QWidget form;
        QCOMPARE(ScaleForForm(30, &form), 30);
    }

    void fitToWorkArea_data()
    {
        // The values in each row must follow the order and the types of these columns. Height
        // stands before width, as in the parameters of FitToWorkArea.
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        QTest::addColumn<QPoint>("expected");

        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("inside: unchanged")
            << fullHd << 100 << 100 << 300 << 400 << QPoint(100, 100);
        // The window would end at 1900 + 400 = 2300, beyond 1920, so it moves to 1920 - 400 - 20 =
        // 1500. The margin on the right is 20.
        QTest::newRow("past the right edge")
            << fullHd << 1900 << 100 << 300 << 400 << QPoint(1500, 100);
        // 1520 + 400 = 1920 still counts as inside, and the window stays although it has no margin
        // there. The next row is one pixel further and jumps to 1500. Together they pin the
        // comparison, which is easy to get wrong by one because QRect::right() is x + width - 1.
        QTest::newRow("ends exactly at the right edge")
            << fullHd << 1520 << 100 << 300 << 400 << QPoint(1520, 100);
        QTest::newRow("one past the right edge")
            << fullHd << 1521 << 100 << 300 << 400 << QPoint(1500, 100);
        // Left and top also use a margin of 20, counted from the edge of the area: 0 + 20.
        QTest::newRow("left of the work area")
            << fullHd << -5 << 100 << 300 << 400 << QPoint(20, 100);
        // 1000 + 300 = 1300 is beyond 1080, so y becomes 1080 - 300 - 30 = 750.
        QTest::newRow("past the bottom: margin 30")
            << fullHd << 100 << 1000 << 300 << 400 << QPoint(100, 750);
        QTest::newRow("above the top") << fullHd << 100 << -1 << 300 << 400 << QPoint(100, 20);
        QTest::newRow("past right and bottom")
            << fullHd << 1800 << 900 << 300 << 400 << QPoint(1500, 750);
        // Height comes before width: a tall narrow window near the right edge stays; with the
        // two swapped it would move left by 500.
        QTest::newRow("height before width: tall narrow")
            << fullHd << 1800 << 100 << 600 << 100 << QPoint(1800, 100);
        // The counterpart with a wide window: 1500 + 600 is beyond 1920, so x becomes 1920 - 600 -
        // 20 = 1300, while 900 + 100 fits. With height and width swapped, x would stay and y would
        // move instead.
        QTest::newRow("height before width: wide flat")
            << fullHd << 1500 << 900 << 100 << 600 << QPoint(1300, 900);
        // Fitting to the right gives 300 - 400 - 20 = -120 and to the bottom 200 - 300 - 30 =
        // -130. Both lie outside the area, so the left and top rules have to be applied after the
        // right and bottom ones. That keeps the top left corner of the window visible.
        QTest::newRow("screen smaller than the window: left and top win")
            << QRect(0, 0, 300, 200) << 100 << 100 << 300 << 400 << QPoint(20, 20);
        QTest::newRow("smaller screen, window at its origin")
            << QRect(0, 0, 300, 200) << 0 << 0 << 300 << 400 << QPoint(20, 20);
        // The margin counts from the top of the work area, not from that of the screen: y 0 is
        // above 32 and becomes 32 + 20 = 52.
        QTest::newRow("work area below a top panel")
            << QRect(0, 32, 1920, 1048) << 10 << 0 << 300 << 400 << QPoint(10, 52);
        // Coordinates on a monitor to the left are negative and still valid. A test against 0
        // instead of the area's own left edge would wrongly move this window.
        QTest::newRow("monitor left of the primary")
            << QRect(-1920, 0, 1920, 1080) << -1000 << 200 << 300 << 400 << QPoint(-1000, 200);
        // The right edge of this area is x = 0: -100 + 400 = 300 is beyond it, which gives 0 - 400
        // - 20 = -420.
        QTest::newRow("left monitor, past its right edge")
            << QRect(-1920, 0, 1920, 1080) << -100 << 200 << 300 << 400 << QPoint(-420, 200);
        QTest::newRow("left monitor, past its left edge")
            << QRect(-1920, 0, 1920, 1080) << -2000 << 200 << 300 << 400 << QPoint(-1900, 200);
        QTest::newRow("monitor above the primary")
            << QRect(0, -1080, 1920, 1080) << 100 << -1100 << 300 << 400 << QPoint(100, -1060);
        // A null rectangle means there is nothing to fit to, so even a position far outside any
        // usual screen is kept.
        QTest::newRow("no work area: unchanged")
            << QRect() << 5000 << -5000 << 300 << 400 << QPoint(5000, -5000);
    }

    void fitToWorkArea()
    {
        QFETCH(QRect, workArea);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, height);
        QFETCH(int, width);
        QFETCH(QPoint, expected);
        // x and y are passed by reference and hold the result afterwards; the fetched local
        // variables are changed in place.
        FitToWorkArea(x, y, height, width, workArea);
        QCOMPARE(QPoint(x, y), expected);
    }

    void placeFormPoint_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("above");
        QTest::addColumn<QPoint>("expected");
        const QRect primary(0, 0, 1920, 1080);
        QTest::newRow("at the point") << primary << QPoint(300, 400) << false << QPoint(300, 400);
        // "Above" puts the bottom of the form at the point: the test uses a form 200 high, so y is
        // 400 - 200 = 200.
        QTest::newRow("above the point") << primary << QPoint(300, 400) << true << QPoint(300, 200);
        // 50 - 200 = -150 lies above the work area, so the fitting then moves it to the top margin
        // of 20.
        QTest::newRow("above, near the top edge")
            << primary << QPoint(300, 50) << true << QPoint(300, 20);
        // -1 is taken as a real coordinate and not as "no position". The form, 400 wide, would end
        // at 399, beyond the right edge at 0, and moves to 0 - 400 - 20 = -420.
        QTest::newRow("negative x on a left monitor is a position")
            << QRect(-1920, 0, 1920, 1080) << QPoint(-1, 200) << false << QPoint(-420, 200);
        QTest::newRow("negative y on an upper monitor is a position")
            << QRect(0, -1080, 1920, 1080) << QPoint(100, -500) << false << QPoint(100, -500);
    }

    void placeFormPoint()
    {
        QFETCH(QRect, workArea);
        QFETCH(QPoint, point);
        QFETCH(bool, above);
        QFETCH(QPoint, expected);
        QCOMPARE(PlaceFormPoint(point, QSize(400, 200), above, workArea), expected);
    }

    void placeForm_data()
    {
        // These rows serve both placeForm and placeFormOnScreen, so a row added or changed here
        // affects both tests. Rows that centre leave "expected" as an empty point, which is not
        // read.
        QTest::addColumn<std::optional<QPoint>>("point");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QPoint>("expected");  // when not centred
        QTest::newRow("empty optional centres") << std::optional<QPoint>() << true << QPoint();
        // An optional that holds DefaultDialogPos has to act like an empty one. The rows below
        // also require (-1, -1) to be an ordinary position, so DefaultDialogPos cannot have that
        // value.
        QTest::newRow("DefaultDialogPos centres")
            << std::optional<QPoint>(DefaultDialogPos) << true << QPoint();
        QTest::newRow("(-1, 200) is a position")
            << std::optional<QPoint>(QPoint(-1, 200)) << false << QPoint(20, 200);
        QTest::newRow("(-1, -1) is a position")
            << std::optional<QPoint>(QPoint(-1, -1)) << false << QPoint(20, 20);
        QTest::newRow("(300, 200)")
            << std::optional<QPoint>(QPoint(300, 200)) << false << QPoint(300, 200);
    }

    void placeForm()
    {
        QFETCH(std::optional<QPoint>, point);
        QFETCH(bool, centred);
        QFETCH(QPoint, expected);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The rows give absolute positions such as (20, 200), which hold only on a screen whose
        // work area begins at (0, 0) and has room for both windows. On another screen the test
        // stops here with a clear message instead of failing on coordinates.
        QVERIFY2(
            screen.topLeft() == QPoint(0, 0) && screen.width() >= 600 && screen.height() >= 450,
            "the offscreen screen is expected at (0, 0), at least 600 x 450");

        QWidget mainForm;
        mainForm.setGeometry(100, 100, 400, 300);
        mainForm.show();
        // The dialog is a child of mainForm and also lives on the stack. Declared after it, it is
        // destroyed first and leaves the parent's list of children; in the reverse order the
        // parent would try to delete a stack object.
        QDialog dialog(&mainForm);
        dialog.resize(100, 50);
        PlaceForm(&dialog, point);
        // The frame is read only after the form is shown and the dialog placed, and frames rather
        // than client areas are compared, so window borders count on both sides.
        const QRect mainFrame = mainForm.frameGeometry();
        if (centred)
            QCOMPARE(dialog.frameGeometry().center(), mainFrame.center());
        else
            QCOMPARE(dialog.frameGeometry().topLeft(), expected);
    }

    // Qt Test finds the data slot by name, so the shared rows need this forwarding slot.
    void placeFormOnScreen_data() { placeForm_data(); }
    void placeFormOnScreen()
    {
        QFETCH(std::optional<QPoint>, point);
        QFETCH(bool, centred);
        QFETCH(QPoint, expected);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

        QWidget mainForm;
        // The main form is small and sits in the top left corner, with its middle far from that of
        // the screen. If the dialog were centred over the form, the checks below would notice.
        mainForm.setGeometry(10, 10, 200, 150);
        mainForm.show();
        QDialog dialog(&mainForm);
        dialog.resize(100, 50);
        PlaceFormOnScreen(&dialog, point);
        if (centred) {
            // Not over the main form: in the middle of the screen.
            QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
            // One pixel of difference is allowed because QRect::center() works with whole numbers
            // and rounds for even sizes.
            QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
        } else {
            QCOMPARE(dialog.frameGeometry().topLeft(), expected);
        }
    }

    void popupPoints()
    {
        QWidget form;
        form.setGeometry(200, 150, 300, 200);
        auto* button = new QPushButton(QStringLiteral("x"), &form);
        button->setGeometry(10, 20, 80, 30);
        form.show();
        // Global positions are reliable only once the window system has shown the window;
        // mapToGlobal below depends on that.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint origin = form.mapToGlobal(QPoint(10, 20));
        QCOMPARE(TopLeftPoint(button), origin);
        // The lower and right points lie just past the button: 20 + 30 = 50 in the form, where
        // QRect::bottom() would give 49. A popup placed there touches the button without covering
        // its last row.
        QCOMPARE(BottomLeftPoint(button), origin + QPoint(0, 30));
        QCOMPARE(TopRightPoint(button), origin + QPoint(80, 0));
        QCOMPARE(BottomRightPoint(button), origin + QPoint(80, 30));
        // The offset is added to the bottom left point, so y is 30 - 4 = 26 below the top of the
        // button.
        QCOMPARE(BottomLeftPointXY(button, 3, -4), origin + QPoint(3, 26));
        QCOMPARE(BottomRightPointOffset(button, QPoint(1, 2)), origin + QPoint(81, 32));
        // A window gives its own frame.
        QCOMPARE(TopLeftPoint(&form), form.frameGeometry().topLeft());
    }

    void staticTabStops()
    {
        QWidget form;
        auto* label = new QLabel(QStringLiteral("text"), &form);
        auto* readOnly = new QLineEdit(&form);
        readOnly->setReadOnly(true);
        auto* editable = new QLineEdit(&form);
        // Passing true makes the label and the read-only field reachable with the Tab key, while
        // the editable field keeps the policy it already has.
        SetStaticTabStops(&form, true);
        QVERIFY(label->focusPolicy() & Qt::TabFocus);
        QVERIFY(readOnly->focusPolicy() & Qt::TabFocus);
        QCOMPARE(editable->focusPolicy(), Qt::StrongFocus);
        SetStaticTabStops(&form, false);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        // Only the Tab bit has to be gone; whether the read-only field still takes focus by mouse
        // is left open. The label, by contrast, must be back at NoFocus.
        QVERIFY(!(readOnly->focusPolicy() & Qt::TabFocus));
        QCOMPARE(editable->focusPolicy(), Qt::StrongFocus);
    }

    void clickSpeedButton()
    {
        QToolButton button;
        button.setCheckable(true);
        int clicks = 0;
        connect(&button, &QToolButton::clicked, [&clicks] { ++clicks; });
        ClickSpeedButton(&button);
        QVERIFY(button.isChecked());
        // An ordinary click on a checkable button toggles it, so a second one would release it.
        // ClickSpeedButton must leave it down and still emit clicked.
        ClickSpeedButton(&button);  // stays down, fires again
        QVERIFY(button.isChecked());
        QCOMPARE(clicks, 2);
    }

    void countLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        // The count is the number of LF characters plus one. Empty text is therefore one line, and
        // "abc\r\n" is two, the second of them empty.
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("one line") << "abc" << 1;
        QTest::newRow("ends with CR LF") << "abc\r\n" << 2;
        QTest::newRow("two CR LF") << "a\r\nb\r\nc" << 3;
        QTest::newRow("lone LF") << "a\nb" << 2;
        QTest::newRow("lone CR is no break") << "a\rb" << 1;
    }

    void countLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QCOMPARE(CountLines(text), lines);
    }

    void textWidthLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widest");
        QTest::newRow("one line") << "iii"
                                  << "iii";
        QTest::newRow("last line one wide character") << "iii\r\nW"
                                                      << "W";
        QTest::newRow("first line widest") << "WWWW\r\ni"
                                           << "WWWW";
        // The CR must not add to the width, and the empty last line counts only for the height:
        // the extent is as wide as "WW" and two lines high.
        QTest::newRow("trailing break") << "WW\r\n"
                                        << "WW";
        QTest::newRow("LF lines") << "i\nWWW\ni"
                                  << "WWW";
    }

    void textWidthLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, widest);
        const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QFontMetrics metrics(font);
        // In a fixed-pitch font "iii" would be wider than "W", and the row "last line one wide
        // character" would name the wrong line.
        QVERIFY2(metrics.horizontalAdvance(QStringLiteral("W"))
                > metrics.horizontalAdvance(QStringLiteral("i")),
            "the font must have proportional glyphs");
        QCOMPARE(TextWidthLines(text, metrics), metrics.horizontalAdvance(widest));
        QCOMPARE(FontTextWidthLines(text, font), metrics.horizontalAdvance(widest));
        const QSize extent = TextExtentLines(text, font);
        QCOMPARE(extent.width(), metrics.horizontalAdvance(widest));
        // The height comes from the same line count as CountLines, so the two functions must agree
        // on what a line break is.
        QCOMPARE(extent.height(), metrics.height() * CountLines(text));
    }

    void wrapTextLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");  // the width of that many "x"
        QTest::addColumn<QString>("wrapped");
        QTest::newRow("fits") << QStringLiteral("xx xx") << 10 << QStringLiteral("xx xx");
        // "xxxx xxxx" takes nine of the ten characters. The blank at the break is replaced by the
        // LF, not kept at the end of the line.
        QTest::newRow("at a blank")
            << QStringLiteral("xxxx xxxx xxxx") << 10 << QStringLiteral("xxxx xxxx\nxxxx");
        // A run without a blank is cut where the width ends: 25 characters give 10, 10 and 5.
        QTest::newRow("no blank") << QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxxx") << 10
                                  << QStringLiteral("xxxxxxxxxx\nxxxxxxxxxx\nxxxxx");
        // Each line is wrapped on its own, 12 characters giving 10 and 2. Breaks already in the
        // text keep their form, CR LF or LF, while inserted ones are a single LF.
        QTest::newRow("each line of several")
            << QStringLiteral("xxxxxxxxxxxx\r\nxx\nxxxxxxxxxxxx") << 10
            << QStringLiteral("xxxxxxxxxx\nxx\r\nxx\nxxxxxxxxxx\nxx");
        QTest::newRow("empty") << QString() << 10 << QString();
        // A width of 0 means no limit, so the text comes back unwrapped.
        QTest::newRow("no limit") << QStringLiteral("xxxxxxxxxxxx") << 0
                                  << QStringLiteral("xxxxxxxxxxxx");
    }

    void wrapTextLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, wrapped);
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        // A little slack: a run of glyphs may be narrower than its glyphs one by one.
        const int width =
            maxChars > 0 ? metrics.horizontalAdvance(QString(maxChars, QLatin1Char('x'))) + 1 : 0;
        QCOMPARE(WrapTextLines(text, metrics, width), wrapped);
    }

    void maxStringsWidth()
    {
        const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QFontMetrics metrics(font);
        QCOMPARE(MaxStringsWidth(
                     {QStringLiteral("iii"), QStringLiteral("WWWW"), QStringLiteral("W")}, font),
            metrics.horizontalAdvance(QStringLiteral("WWWW")));
        // An empty list has width 0.
        QCOMPARE(MaxStringsWidth({}, font), 0);
        QCOMPARE(FontTextWidth(QStringLiteral("a b"), font),
            metrics.horizontalAdvance(QStringLiteral("a b")));
    }

    void codePageList()
    {
        QList<CodePageItem> list;
        QVERIFY(GetCodePageList(list, QStringLiteral("(default)")));
        QVERIFY(list.size() > 10);
        // The extra entry comes first, with a blank put before its text, and carries code page 0.
        QCOMPARE(list.first().Text, QStringLiteral(" (default)"));
        QCOMPARE(list.first().CodePage, 0u);
        // Sorting is checked from index 1, as the extra entry stands outside the order. The bound
        // i + 1 < size keeps the look at the next entry inside the list.
        for (qsizetype i = 1; i + 1 < list.size(); ++i)
            QVERIFY2(list.at(i).Text.compare(list.at(i + 1).Text, Qt::CaseInsensitive) <= 0,
                qPrintable(list.at(i).Text));
        bool found = false;
        for (const CodePageItem& item : list) {
            if (item.CodePage == 1252) {
                QCOMPARE(item.Text, QStringLiteral("Western European (Windows) - (1252)"));
                found = true;
            }
            // Every entry offered is one the converter really knows.
            QVERIFY(item.CodePage == 0
                || platform::iconvKnows(CodePageCharsetName(item.CodePage).toLatin1()));
        }
        QVERIFY(found);

        QList<CodePageItem> noExtra;
        QVERIFY(GetCodePageList(noExtra, QString()));
        // Empty extra text adds no entry, so the list is exactly one shorter.
        QCOMPARE(noExtra.size(), list.size() - 1);
        // iconvKnows must also be able to say no; otherwise the check of each entry in the loop
        // above would prove nothing.
        QVERIFY(!platform::iconvKnows("NO-SUCH-CHARSET-42"));
        QCOMPARE(CodePageCharsetName(4242), QString());
    }

    void codePageRoundTrip_data()
    {
        QTest::addColumn<uint>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The bytes are written by hand instead of being produced by a converter, so both
        // converters are held to a fixed result. The euro sign is 80 here but a4 in the row for
        // 28605, which shows up a mix-up of the two sets.
        QTest::newRow("1252") << 1252u << QStringLiteral("€äß") << QByteArray::fromHex("80e4df");
        QTest::newRow("1250") << 1250u << QStringLiteral("łŚ") << QByteArray::fromHex("b38c");
        QTest::newRow("1251") << 1251u << QStringLiteral("Жж") << QByteArray::fromHex("c6e6");
        QTest::newRow("1253") << 1253u << QStringLiteral("Ω") << QByteArray::fromHex("d9");
        QTest::newRow("1255") << 1255u << QStringLiteral("א") << QByteArray::fromHex("e0");
        QTest::newRow("437") << 437u << QStringLiteral("Çé") << QByteArray::fromHex("8082");
        QTest::newRow("850") << 850u << QStringLiteral("ÿÖ") << QByteArray::fromHex("9899");
        QTest::newRow("866") << 866u << QStringLiteral("Аа") << QByteArray::fromHex("80a0");
        QTest::newRow("874") << 874u << QStringLiteral("ก") << QByteArray::fromHex("a1");
        QTest::newRow("932") << 932u << QStringLiteral("日本") << QByteArray::fromHex("93fa967b");
        QTest::newRow("936") << 936u << QStringLiteral("中文") << QByteArray::fromHex("d6d0cec4");
        QTest::newRow("949") << 949u << QStringLiteral("한") << QByteArray::fromHex("c7d1");
        QTest::newRow("950") << 950u << QStringLiteral("中") << QByteArray::fromHex("a4a4");
        QTest::newRow("20866") << 20866u << QStringLiteral("а") << QByteArray::fromHex("c1");
        QTest::newRow("28592") << 28592u << QStringLiteral("ł") << QByteArray::fromHex("b3");
        QTest::newRow("28605") << 28605u << QStringLiteral("€") << QByteArray::fromHex("a4");
        QTest::newRow("65001") << 65001u << QStringLiteral("ä") << QByteArray::fromHex("c3a4");
    }

    void codePageRoundTrip()
    {
        QFETCH(uint, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QList<CodePageItem> list;
        QVERIFY(GetCodePageList(list, QString()));
        QVERIFY2(std::any_of(list.cbegin(), list.cend(),
                     [codePage](const CodePageItem& item) { return item.CodePage == codePage; }),
            "the code page is offered");
        const QString charset = CodePageCharsetName(codePage);
        const QByteArray utf8 = text.toUtf8();

        int exitCode = 0;
        // The name from CodePageCharsetName is given to the separate iconv program, first from the
        // code page to UTF-8 and then back. Output is compared before the exit code, so a program
        // that could not start already fails at the comparison.
        QCOMPARE(runTool(QStringLiteral("iconv"),
                     {QStringLiteral("-f"), charset, QStringLiteral("-t"), QStringLiteral("UTF-8")},
                     bytes, exitCode),
            utf8);
        QCOMPARE(exitCode, 0);
        QCOMPARE(runTool(QStringLiteral("iconv"),
                     {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), charset},
                     utf8, exitCode),
            bytes);
        QCOMPARE(exitCode, 0);
        // The name by Windows number, where the converter knows one, means the same set.
        const QString byNumber = QStringLiteral("CP%1").arg(codePage);
        // Only numbers below 10000 are tried in the form CP1252; the rows for 20866, 28592, 28605
        // and 65001 skip this step.
        if (platform::iconvKnows(byNumber.toLatin1()) && codePage < 10000) {
            QCOMPARE(
                runTool(QStringLiteral("iconv"),
                    {QStringLiteral("-f"), byNumber, QStringLiteral("-t"), QStringLiteral("UTF-8")},
                    bytes, exitCode),
                utf8);
        }
        // The in-process converter has to give the same bytes as the program. The expected value
        // is wrapped in an optional because the function returns one, and an empty optional would
        // fail here.
        QCOMPARE(platform::iconvConvert(charset.toLatin1(), "UTF-8", bytes), std::optional(utf8));
        QCOMPARE(platform::iconvConvert("UTF-8", charset.toLatin1(), utf8), std::optional(bytes));
    }

    void iconvRefusesWhatCannotBeShown()
    {
        // A character missing from the target set makes the whole conversion fail with nullopt; no
        // substitute character is written. An unknown charset name gives the same result.
        QCOMPARE(
            platform::iconvConvert("UTF-8", "CP1252", QStringLiteral("Ж").toUtf8()), std::nullopt);
        QCOMPARE(platform::iconvConvert("UTF-8", "NO-SUCH-CHARSET-42", "a"), std::nullopt);
        // Longer than one conversion buffer.
        const QByteArray big(100000, 'x');
        // "x" is the same single byte in both sets, so the output must equal the input. A piece
        // lost or repeated between two buffers would change the length.
        QCOMPARE(platform::iconvConvert("CP1252", "UTF-8", big), std::optional(big));
    }

    void fitRectToMonitor_data()
    {
        // Offsets from the work area's corners, in the rectangle's own size 200 x 100.
        QTest::addColumn<QString>("where");
        // Both columns hold names that the test looks up in its maps, because the work area is
        // known only at run time.
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside stays") << "inside"
                                      << "inside";
        QTest::newRow("beyond the right edge") << "right"
                                               << "right margin";
        QTest::newRow("beyond the bottom edge") << "bottom"
                                                << "bottom margin";
        QTest::newRow("left of the area") << "left"
                                          << "left margin";
        // A rectangle that starts exactly on the left edge is moved too: here touching the edge
        // counts as being outside.
        QTest::newRow("exactly at the left edge") << "at left"
                                                  << "left margin";
        QTest::newRow("above the area") << "top"
                                        << "top margin";
    }
    void fitRectToMonitor()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        const QSize size(200, 100);
        const QPoint inside = area.topLeft() + QPoint(100, 100);
        // QMap::value() returns QPoint(0, 0) for a name it does not hold, so a name misspelt in a
        // row gives a wrong position rather than an error.
        const QMap<QString, QPoint> from {{QStringLiteral("inside"), inside},
            {QStringLiteral("right"), QPoint(area.x() + area.width() - 150, inside.y())},
            {QStringLiteral("bottom"), QPoint(inside.x(), area.y() + area.height() - 50)},
            {QStringLiteral("left"), QPoint(area.x() - 30, inside.y())},
            {QStringLiteral("at left"), QPoint(area.x(), inside.y())},
            {QStringLiteral("top"), QPoint(inside.x(), area.y() - 10)}};
        // The margin is 50 on all four sides, unlike the 20 and 30 of FitToWorkArea. In an area
        // 800 wide starting at 0, the "right" rectangle begins at 650, would end at 850, and moves
        // to 800 - 50 - 200 = 550. The size must stay the same.
        const QMap<QString, QPoint> to {{QStringLiteral("inside"), inside},
            {QStringLiteral("right margin"),
                QPoint(area.x() + area.width() - 50 - 200, inside.y())},
            {QStringLiteral("bottom margin"),
                QPoint(inside.x(), area.y() + area.height() - 50 - 100)},
            {QStringLiteral("left margin"), QPoint(area.x() + 50, inside.y())},
            {QStringLiteral("top margin"), QPoint(inside.x(), area.y() + 50)}};
        QCOMPARE(FitRectToMonitor(screen, QRect(from.value(where), size)),
            QRect(to.value(expected), size));
        // Without a screen the rectangle comes back unchanged.
        QCOMPARE(FitRectToMonitor(nullptr, QRect(1, 2, 3, 4)), QRect(1, 2, 3, 4));
    }

    void ellipsisText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fits");  // the width is that of this text
        QTest::addColumn<QString>("expected");
        QTest::newRow("five letters and dots") << "abcdefgh"
                                               << "abcde..."
                                               << "abcde...";
        QTest::newRow("whole text fits") << "abcdefgh"
                                         << "abcdefgh"
                                         << "abcdefgh";
        // At least three characters stay however narrow the width is, so the result may be wider
        // than asked for.
        QTest::newRow("nothing fits") << "abcdefgh"
                                      << "a"
                                      << "abc...";
        // Text of three characters is already at that minimum and gets no dots, even at width 0.
        QTest::newRow("three characters stay") << "abc"
                                               << ""
                                               << "abc";
        QTest::newRow("down to three characters") << "abcdefgh"
                                                  << "abc..."
                                                  << "abc...";
        // The text has ten QChars: three letters, two surrogate pairs and three letters. Cutting
        // after five keeps the first pair whole, while cutting after six would leave half of the
        // second.
        QTest::newRow("surrogate pair kept whole")
            << QString::fromUtf8("abc\xF0\x9F\x98\x80\xF0\x9F\x98\x80xyz")
            << QString::fromUtf8("abc\xF0\x9F\x98\x80...")
            << QString::fromUtf8("abc\xF0\x9F\x98\x80...");
    }
    void ellipsisText()
    {
        QFETCH(QString, text);
        QFETCH(QString, fits);
        QFETCH(QString, expected);
        // A proportional font, where three dots are narrower than three letters.
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        // Such a row makes sense only if the full text is wider than the width allowed; otherwise
        // nothing would be shortened. Rows that expect the minimum "abc..." are not checked for
        // this.
        if (expected.endsWith(QLatin1String("...")) && expected != QLatin1String("abc..."))
            QVERIFY(metrics.horizontalAdvance(text) > metrics.horizontalAdvance(fits));
        QCOMPARE(EllipsisText(text, metrics, metrics.horizontalAdvance(fits)), expected);
    }
};

SORVANE_TEST_MAIN(TestWinUtils)
#include "tst_WinUtils.moc"
