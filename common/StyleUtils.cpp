/*
 * Switches the application between the style it started with and a dark one, and turns colour
 * numbers into colours of the active palette. ApplyProgramDarkMode names the two styles, decides
 * by option and settings, and goes through SelectDarkStyle to ApplyStyle. One static TStyleState
 * holds the names and the palette of the start; it is filled once a QApplication exists, so styles
 * must not be chosen earlier. The Styled functions look at that state first and hand the caller's
 * colour back while the light style is on.
 */
#include "common/StyleUtils.h"

#include "common/IniFileUtils.h"
#include "platform/DesktopTheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>

// This name tells the dark style from the light one; ApplyStyle does not ask QStyleFactory for it
// but draws DarkBaseStyle with DarkPalette.
const QString DefaultDarkStyleName = QStringLiteral("Windows10 Dark");

namespace {

// The desktop answers at once or not at all; a start must not hang on it.
constexpr int ColorSchemeTimeoutMs = 1500;

// The dark style is drawn by this one with DarkPalette.
const QString DarkBaseStyle = QStringLiteral("Fusion");

// Until Initialised is set, Active and Light are both empty and so equal, which makes
// UnderLightStyle true: without a QApplication callers get their own colours back.
struct TStyleState {
    bool Initialised = false;
    QString Active;
    QString Light;
    QString Dark;
    QPalette StartPalette;
};

// Filled on first use once the application object exists: the style active at start is
// known only then.
TStyleState& State()
{
    static TStyleState state;
    if (!state.Initialised && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        state.Initialised = true;
        state.Active = QApplication::style()->name();
        state.Light = state.Active;
        state.Dark = state.Active;
        state.StartPalette = QApplication::palette();
    }
    return state;
}

bool UnderLightStyle()
{
    const TStyleState& state = State();
    return state.Active.compare(state.Light, Qt::CaseInsensitive) == 0;
}

bool ApplyStyle(const QString& Name, bool Dark)
{
    TStyleState& state = State();
    if (!state.Initialised)
        return false;
    QStyle* style = QStyleFactory::create(Dark ? DarkBaseStyle : Name);
    if (!style)
        return false;
    QApplication::setStyle(style);
    // A palette set on the application outlives a change of style, so the way back to light must
    // restore StartPalette or the dark colours would stay.
    QApplication::setPalette(Dark ? DarkPalette() : state.StartPalette);
    state.Active = Name;
    return true;
}

// The palette entry that stands for a system colour.
QColor PaletteColorFor(const QPalette& Palette, int Index)
{
    switch (Index) {
    // COLOR_WINDOW is the ground of edit fields and lists, hence Base; QPalette::Window, despite
    // its name, is the general background.
    case COLOR_WINDOW:
        return Palette.color(QPalette::Base);
    case COLOR_WINDOWTEXT:
        return Palette.color(QPalette::Text);
    case COLOR_MENUTEXT:
    case COLOR_INACTIVECAPTIONTEXT:
        return Palette.color(QPalette::WindowText);
    case COLOR_ACTIVECAPTION:
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT:
    case COLOR_GRADIENTACTIVECAPTION:
        return Palette.color(QPalette::Highlight);
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT:
        return Palette.color(QPalette::HighlightedText);
    case COLOR_BTNFACE:
        return Palette.color(QPalette::Button);
    case COLOR_BTNTEXT:
        return Palette.color(QPalette::ButtonText);
    case COLOR_BTNSHADOW:
    case COLOR_APPWORKSPACE:
        return Palette.color(QPalette::Dark);
    case COLOR_BTNHIGHLIGHT:
        return Palette.color(QPalette::Light);
    case COLOR_3DLIGHT:
        return Palette.color(QPalette::Midlight);
    case COLOR_3DDKSHADOW:
    case COLOR_WINDOWFRAME:
        return Palette.color(QPalette::Shadow);
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER:
        return Palette.color(QPalette::Mid);
    case COLOR_GRAYTEXT:
        return Palette.color(QPalette::Disabled, QPalette::Text);
    case COLOR_INFOTEXT:
        return Palette.color(QPalette::ToolTipText);
    case COLOR_INFOBK:
        return Palette.color(QPalette::ToolTipBase);
    case COLOR_HOTLIGHT:
        return Palette.color(QPalette::Link);
    default: // scroll bar, desktop, menus, inactive captions
        return Palette.color(QPalette::Window);
    }
}

QPalette ActivePalette()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette()
                                                                     : QPalette();
}

} // namespace

QString ActiveStyleName()
{
    return State().Active;
}

QString LightStyleName()
{
    return State().Light;
}

QString DarkStyleName()
{
    return State().Dark;
}

void InitStyleNames(const QString& DarkName)
{
    TStyleState& state = State();
    // Whatever is active now becomes the light style, so this must run before a dark one is
    // chosen. It also needs the QApplication: the first State() call after that exists would
    // overwrite Dark.
    state.Light = state.Active;
    state.Dark = DarkName;
}

void SelectDarkStyle(bool Dark)
{
    const TStyleState& state = State();
    const QString name = Dark ? state.Dark : state.Light;
    // Without InitStyleNames both names are equal and nothing changes; the test also saves
    // building the active style again.
    if (name.compare(state.Active, Qt::CaseInsensitive) != 0)
        ApplyStyle(name, Dark);
}

bool WindowsAppsDark()
{
    return platform::desktopPrefersDark(ColorSchemeTimeoutMs).value_or(false);
}

void FollowWindowsTheme()
{
    // Asks once per call; a later change of the desktop's theme shows only at the next call.
    SelectDarkStyle(WindowsAppsDark());
}

QPalette DarkPalette()
{
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor text(240, 240, 240);
    const QColor disabled(127, 127, 127);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 80, 80));
    // The edge shades lie on both sides of the button's 53, with 80 and 66 above and 40, 30 and 20
    // below, so that raised and sunken frames keep a lit and a shaded side.
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 66));
    palette.setColor(QPalette::Mid, QColor(40, 40, 40));
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, QColor(20, 20, 20));
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // setColor without a group sets every group, so the disabled shades must come after the
    // general ones.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return palette;
}

TColor StyledColor(TStyleColor Element, TColor Default)
{
    if (UnderLightStyle())
        return Default;
    const QPalette palette = ActivePalette();
    switch (Element) {
    case scEdit:
    case scListBox:
    case scTreeView:
    case scGrid:
        return ColorFromQColor(palette.color(QPalette::Base));
    case scButtonNormal:
    case scComboBox:
        return ColorFromQColor(palette.color(QPalette::Button));
    case scBorder:
        return ColorFromQColor(palette.color(QPalette::Mid));
    case scPanel:
    case scGenericBackground:
    case scWindow:
        return ColorFromQColor(palette.color(QPalette::Window));
    }
    return Default;
}

TColor StyledFontColor(TStyleFont Element, TColor Default)
{
    if (UnderLightStyle())
        return Default;
    const QPalette palette = ActivePalette();
    switch (Element) {
    case sfButtonTextNormal:
    case sfComboBoxItemNormal:
        return ColorFromQColor(palette.color(QPalette::ButtonText));
    case sfEditBoxTextNormal:
    case sfListItemTextNormal:
        return ColorFromQColor(palette.color(QPalette::Text));
    case sfPanelTextNormal:
    case sfTextLabelNormal:
    case sfWindowTextNormal:
        return ColorFromQColor(palette.color(QPalette::WindowText));
    }
    return Default;
}

TColor StyledSysColor(TColor Color)
{
    // A plain colour passes unchanged even under the dark style; of a system colour the low byte
    // is the index, 5 for 0xFF000005.
    if (UnderLightStyle() || !IsSystemColor(Color))
        return Color;
    return ColorFromQColor(PaletteColorFor(ActivePalette(), Color & 0xFF));
}

TColor ColorFromQColor(const QColor& Color)
{
    // Red is the lowest byte and alpha is dropped: QColor(42, 130, 218) gives 0xDA822A. The result
    // stays below 0x1000000, so it is never taken for a system colour.
    return TColor(quint32(Color.red()) | quint32(Color.green()) << 8
        | quint32(Color.blue()) << 16);
}

QColor QColorFromColor(TColor Color)
{
    // Tested first, because a system colour's low byte is an index and would otherwise be read as
    // red.
    if (IsSystemColor(Color))
        return PaletteColorFor(ActivePalette(), Color & 0xFF);
    const quint32 value = quint32(Color);
    return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
}

bool IsSystemColor(TColor Color)
{
    // An RGB value fills 24 bits, so a higher bit marks a system colour. The unsigned comparison
    // keeps a value with its top bit set from counting as negative.
    return quint32(Color) >= 0x1000000u;
}

int ColorDistance(TColor A, TColor B)
{
    if (A == B)
        return 0;
    if (IsSystemColor(A) != IsSystemColor(B))
        return 255;
    const quint32 a = quint32(A);
    const quint32 b = quint32(B);
    double sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int difference = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        sum += double(difference) * difference;
    }
    // Root of the mean square over three channels, so 0 to 255: a difference of 30 in red alone
    // gives sqrt(900 / 3), rounded to 17.
    return int(std::lround(std::sqrt(sum / 3)));
}

TDarkModeChoice DarkModeChoice(bool DarkOption, bool ConfigDarkMode)
{
    // The option forces dark; the setting only lets the desktop decide.
    if (DarkOption)
        return TDarkModeChoice::Dark;
    if (ConfigDarkMode)
        return TDarkModeChoice::FollowSystem;
    return TDarkModeChoice::Unchanged;
}

void ApplyProgramDarkMode(bool DarkOption, const QString& ConfigFile)
{
    // Comes before the choice, since SelectDarkStyle needs the dark name.
    InitStyleNames(DefaultDarkStyleName);
    // Without a settings file the setting counts as off, and the option alone can turn dark on.
    const bool configDark = !ConfigFile.isEmpty()
        && ReadIniBool(ConfigFile, QStringLiteral("Config"), QStringLiteral("DarkMode"), false);
    switch (DarkModeChoice(DarkOption, configDark)) {
    case TDarkModeChoice::Dark:
        SelectDarkStyle(true);
        break;
    case TDarkModeChoice::FollowSystem:
        FollowWindowsTheme();
        break;
    case TDarkModeChoice::Unchanged:
        break;
    }
}
