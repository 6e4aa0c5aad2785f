/*
 * Checks how colours are measured and converted, how dark mode is chosen, and how the application
 * switches between its light and dark styles. The style and palette found at start-up are the
 * reference for the light state, so they are recorded before a test switches anything. Both belong
 * to the whole application, which is why the switching tests first bring it into a known state.
 * The desktop's answer comes from a fake gsettings, and the program's own setting from a small
 * language file written for the row.
 */
#include "common/StyleUtils.h"
#include "tests/support/FakeGsettings.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QtTest>

using sorvane::test::FakeGsettings;

namespace {

constexpr TColor Red = 0x0000FF;
constexpr TColor Green = 0x00FF00;
constexpr TColor Blue = 0xFF0000;
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;

// A language file with DarkMode as given; "" writes none.
QString ConfigFile(const QString& DarkMode)
{
    // An empty path stands for having no language file, which is a different case from a file that
    // says 0.
    if (DarkMode.isEmpty())
        return QString();
    // The rows share one path, and the file is emptied on opening, so the DarkMode line of an
    // earlier row cannot be read in place of the new one.
    const QString path = sorvane::test::testRoots().root() + QStringLiteral("/Sorvex.cfg");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(
            "[Language]\r\nLangID=en\r\n[Config]\r\nDarkMode=" + DarkMode.toLatin1() + "\r\n");
    return path;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a slot from the one
// with the same name plus _data. A column is fetched by the name and type declared there, so both
// sides must change together.
class TestStyleUtils : public QObject {
    Q_OBJECT

private:
    QString FStartStyle;
    QPalette FStartPalette;

private Q_SLOTS:
    void initTestCase()
    {
        // Runs before the other slots, while no dark style has been selected. Taken later, the
        // dark look could be stored as the light one.
        FStartStyle = QApplication::style()->name();
        FStartPalette = QApplication::palette();
        QCOMPARE(ActiveStyleName(), FStartStyle);
    }

    void colorDistance_data()
    {
        QTest::addColumn<TColor>("a");
        QTest::addColumn<TColor>("b");
        QTest::addColumn<int>("distance");
        // The expected numbers fit the root mean square of the three channel differences: red and
        // blue differ by 255 in two channels, and sqrt(2 * 255 * 255 / 3) = 208.2 gives 208.
        // Swapping the colours must not change it.
        QTest::newRow("red and blue") << Red << Blue << 208;
        QTest::newRow("blue and red") << Blue << Red << 208;
        QTest::newRow("the same colour") << TColor(0x336699) << TColor(0x336699) << 0;
        QTest::newRow("black and white") << Black << White << 255;
        QTest::newRow("green only") << Green << Black << 147;
        QTest::newRow("one step of grey") << TColor(0x808080) << TColor(0x7F7F7F) << 1;
        // A system colour is an index and not a mix of red, green and blue, so its distance to a
        // plain colour is fixed at the maximum, 255.
        QTest::newRow("a colour and a system colour") << Red << clBtnFace << 255;
        QTest::newRow("a system colour and a colour") << clWindow << White << 255;
        QTest::newRow("black and a system colour") << Black << clBtnFace << 255;
        QTest::newRow("the same system colour") << clBtnFace << clBtnFace << 0;
        // Two system colours are compared by their bytes: 15 for the button face and 5 for the
        // window give sqrt(10 * 10 / 3) = 5.77, which is rounded to 6 and not cut to 5.
        QTest::newRow("two system colours by their bytes") << clBtnFace << clWindow << 6;
        // The border lies between 0xFFFFFF, still a plain colour, and 0x1000000, the first system
        // value.
        QTest::newRow("the lowest system value") << TColor(0x1000000) << Black << 255;
        QTest::newRow("the highest colour") << White << TColor(0x1000000) << 255;
    }

    void colorDistance()
    {
        QFETCH(TColor, a);
        QFETCH(TColor, b);
        QFETCH(int, distance);
        QCOMPARE(ColorDistance(a, b), distance);
    }

    // Red sits in the low byte of the stored form.
    void colorConversion()
    {
        QCOMPARE(ColorFromQColor(QColor(255, 0, 0)), Red);
        // Three different bytes expose a swapped order: red 0x12 goes lowest, green 0x34 in the
        // middle and blue 0x56 highest, which makes 0x563412.
        QCOMPARE(ColorFromQColor(QColor(0x12, 0x34, 0x56)), TColor(0x563412));
        QCOMPARE(QColorFromColor(TColor(0x563412)), QColor(0x12, 0x34, 0x56));
        QVERIFY(IsSystemColor(clBtnFace));
        QVERIFY(!IsSystemColor(White));
    }

    void darkModeChoice_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("config");
        QTest::addColumn<int>("choice");
        QTest::newRow("option") << true << false << int(TDarkModeChoice::Dark);
        // The option forces dark whatever the desktop says, while the file's setting merely
        // follows the desktop.
        QTest::newRow("option wins over the file") << true << true << int(TDarkModeChoice::Dark);
        QTest::newRow("file") << false << true << int(TDarkModeChoice::FollowSystem);
        QTest::newRow("neither") << false << false << int(TDarkModeChoice::Unchanged);
    }

    void darkModeChoice()
    {
        QFETCH(bool, option);
        QFETCH(bool, config);
        QFETCH(int, choice);
        QCOMPARE(int(DarkModeChoice(option, config)), choice);
    }

    void programDarkMode_data()
    {
        QTest::addColumn<bool>("option");
        QTest::addColumn<QString>("darkMode");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::newRow("option, light desktop") << true << "0" << FakeGsettings::light() << true;
        QTest::newRow("option, no language file") << true << "" << QByteArray() << true;
        QTest::newRow("file follows a dark desktop")
            << false << "1" << FakeGsettings::dark() << true;
        QTest::newRow("file follows a light desktop")
            << false << "1" << FakeGsettings::light() << false;
        // Without an answer from the desktop, whether gsettings is absent or fails, the result is
        // light.
        QTest::newRow("file follows, no gsettings") << false << "1" << QByteArray() << false;
        QTest::newRow("file follows, gsettings fails")
            << false << "1" << QByteArray("exit 1") << false;
        QTest::newRow("file says no, dark desktop")
            << false << "0" << FakeGsettings::dark() << false;
        QTest::newRow("no language file, dark desktop")
            << false << "" << FakeGsettings::dark() << false;
    }

    void programDarkMode()
    {
        QFETCH(bool, option);
        QFETCH(QString, darkMode);
        QFETCH(QByteArray, desktop);
        QFETCH(bool, dark);
        // The rows run in one process, so a row that ended dark must be undone before the next one
        // starts.
        SelectDarkStyle(false);
        QCOMPARE(ActiveStyleName(), FStartStyle);

        const FakeGsettings fake(desktop);
        ApplyProgramDarkMode(option, ConfigFile(darkMode));
        // Both names must be known even when the row ends light, so that a later switch to dark
        // has its target.
        QCOMPARE(LightStyleName(), FStartStyle);
        QCOMPARE(DarkStyleName(), DefaultDarkStyleName);
        QCOMPARE(ActiveStyleName(), dark ? DefaultDarkStyleName : FStartStyle);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
            (dark ? DarkPalette() : FStartPalette).color(QPalette::Window));
        QCOMPARE(QApplication::style()->name().toLower(),
            dark ? QStringLiteral("fusion") : FStartStyle.toLower());
    }

    void followWindowsTheme_data()
    {
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark desktop") << FakeGsettings::dark() << true;
        QTest::newRow("light desktop") << FakeGsettings::light() << false;
        // The fake sleeps instead of printing, and the missing answer must count as light.
        QTest::newRow("no answer") << QByteArray("exec sleep 30") << false;
    }

    // Following the desktop also goes back to the light style.
    void followWindowsTheme()
    {
        QFETCH(QByteArray, desktop);
        QFETCH(bool, dark);
        InitStyleNames(DefaultDarkStyleName);
        // Starts from the opposite state, so the checks below pass only if FollowWindowsTheme
        // really switches.
        SelectDarkStyle(!dark);
        const FakeGsettings fake(desktop);
        QCOMPARE(WindowsAppsDark(), dark);
        FollowWindowsTheme();
        QCOMPARE(ActiveStyleName(), dark ? DefaultDarkStyleName : FStartStyle);
        QCOMPARE(QApplication::palette().color(QPalette::Base),
            (dark ? DarkPalette() : FStartPalette).color(QPalette::Base));
    }

    void namedAgainWhileDark()
    {
        InitStyleNames(DefaultDarkStyleName);
        SelectDarkStyle(true);
        // Naming the styles again must not take the active dark style for the light one, or
        // SelectDarkStyle(false) would have no way back.
        InitStyleNames(DefaultDarkStyleName);
        QCOMPARE(LightStyleName(), FStartStyle);
        SelectDarkStyle(false);
        QCOMPARE(ActiveStyleName(), FStartStyle);
        QCOMPARE(
            QApplication::palette().color(QPalette::Window), FStartPalette.color(QPalette::Window));
    }

    void styledColors_data()
    {
        const QPalette palette = DarkPalette();
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("kind");  // 0 StyledColor, 1 StyledFontColor, 2 StyledSysColor
        QTest::addColumn<int>("element");
        QTest::addColumn<TColor>("given");
        QTest::addColumn<TColor>("expected");
        QTest::newRow("light: panel keeps the default") << false << 0 << int(scPanel) << Red << Red;
        QTest::newRow("light: font keeps the default")
            << false << 1 << int(sfTextLabelNormal) << Blue << Blue;
        QTest::newRow("light: system colour stays") << false << 2 << 0 << clBtnFace << clBtnFace;
        // The given red is the fallback. Getting it back under the dark style would mean that the
        // palette was not consulted.
        QTest::newRow("dark: panel")
            << true << 0 << int(scPanel) << Red << ColorFromQColor(palette.color(QPalette::Window));
        QTest::newRow("dark: combo box") << true << 0 << int(scComboBox) << Red
                                         << ColorFromQColor(palette.color(QPalette::Button));
        QTest::newRow("dark: edit")
            << true << 0 << int(scEdit) << Red << ColorFromQColor(palette.color(QPalette::Base));
        QTest::newRow("dark: label text") << true << 1 << int(sfTextLabelNormal) << Black
                                          << ColorFromQColor(palette.color(QPalette::WindowText));
        QTest::newRow("dark: button face")
            << true << 2 << 0 << clBtnFace << ColorFromQColor(palette.color(QPalette::Button));
        QTest::newRow("dark: window")
            << true << 2 << 0 << clWindow << ColorFromQColor(palette.color(QPalette::Base));
        // Translation is for system colours; a plain colour passes through even under the dark
        // style.
        QTest::newRow("dark: plain colour stays") << true << 2 << 0 << Green << Green;
    }

    void styledColors()
    {
        QFETCH(bool, dark);
        QFETCH(int, kind);
        QFETCH(int, element);
        QFETCH(TColor, given);
        QFETCH(TColor, expected);
        InitStyleNames(DefaultDarkStyleName);
        SelectDarkStyle(dark);
        TColor result = 0;
        if (kind == 0)
            result = StyledColor(TStyleColor(element), given);
        else if (kind == 1)
            result = StyledFontColor(TStyleFont(element), given);
        else
            result = StyledSysColor(given);
        QCOMPARE(result, expected);
        SelectDarkStyle(false);
    }

    // Texts stay readable under the dark style.
    void darkPaletteContrast()
    {
        const QPalette palette = DarkPalette();
        // For two greys the distance equals the difference of their levels, so on a window of
        // level 40 the text would have to be brighter than 190.
        QVERIFY(ColorDistance(ColorFromQColor(palette.color(QPalette::Window)),
                    ColorFromQColor(palette.color(QPalette::WindowText)))
            > 150);
        QVERIFY(ColorDistance(ColorFromQColor(palette.color(QPalette::Base)),
                    ColorFromQColor(palette.color(QPalette::Text)))
            > 150);
    }
};

SORVANE_TEST_MAIN(TestStyleUtils)
#include "tst_StyleUtils.moc"
