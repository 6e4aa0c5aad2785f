#pragma once

// The light and the dark visual style, the desktop's dark preference, and colours as the
// suite stores them.

#include <QColor>
#include <QPalette>
#include <QString>

// A colour as the suite stores it: 0x00BBGGRR (red in the low byte). A value of 0x1000000 or
// above (negative as a signed number, 0xFF0000nn) names a system colour by its index nn.
using TColor = qint32;

constexpr TColor clSystemColor = TColor(0xFF000000u);

// System colour indices (the low byte of a system colour).
enum TSysColorIndex {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

// Elements whose colours a style decides.
enum TStyleColor {
    scBorder,
    scButtonNormal,
    scComboBox,
    scEdit,
    scGenericBackground,
    scGrid,
    scListBox,
    scPanel,
    scTreeView,
    scWindow,
};

enum TStyleFont {
    sfButtonTextNormal,
    sfComboBoxItemNormal,
    sfEditBoxTextNormal,
    sfListItemTextNormal,
    sfPanelTextNormal,
    sfTextLabelNormal,
    sfWindowTextNormal,
};

// The name main forms give their dark style.
extern const QString DefaultDarkStyleName;

// The style names. Until the application object exists and InitStyleNames runs, all three
// are the name of the style active at start.
QString ActiveStyleName();
QString LightStyleName();
QString DarkStyleName();

// The light style becomes the active one, the dark style DarkName (Fusion with a dark
// palette).
void InitStyleNames(const QString& DarkName);

// Switches to the dark or the light style when that is not the active one already (names
// compared ignoring case). A style that cannot be made leaves the active one.
void SelectDarkStyle(bool Dark);

// The desktop's colour scheme prefers dark (org.gnome.desktop.interface color-scheme);
// False when it cannot be read.
bool WindowsAppsDark();

// SelectDarkStyle(WindowsAppsDark()).
void FollowWindowsTheme();

// The palette of the dark style.
QPalette DarkPalette();

// Under the light style Default; otherwise the active style's colour for Element.
TColor StyledColor(TStyleColor Element, TColor Default);
TColor StyledFontColor(TStyleFont Element, TColor Default);
// Under the light style Color unchanged; otherwise a system colour becomes the active
// style's colour for it (other colours stay).
TColor StyledSysColor(TColor Color);

TColor ColorFromQColor(const QColor& Color);
// The colour of an 0x00BBGGRR value; a system colour gives the palette's colour for it.
QColor QColorFromColor(TColor Color);

bool IsSystemColor(TColor Color);

// 0 when A and B are equal; 255 when exactly one of them is a system colour; otherwise the
// root of the mean of the squared differences of red, green and blue, rounded (0 to 255).
int ColorDistance(TColor A, TColor B);

// The dark-mode rule of a program's start: its own option "dark", else the language file's
// DarkMode (section Config) to follow the desktop, else the start-up style stays.
enum class TDarkModeChoice { Dark, FollowSystem, Unchanged };
TDarkModeChoice DarkModeChoice(bool DarkOption, bool ConfigDarkMode);

// Names the styles (DefaultDarkStyleName) and applies the rule, reading DarkMode from
// ConfigFile (the language file; missing or empty: off).
void ApplyProgramDarkMode(bool DarkOption, const QString& ConfigFile);
