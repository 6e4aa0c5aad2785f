#pragma once

// Types and program-wide globals that the suite's programs share: the suite settings record,
// the after-run modes, and the locale's formats for date and time pickers.

#include "common/DateTimeTypes.h"

#include <QDateTime>
#include <QLocale>
#include <QMargins>
#include <QString>

#include <array>
#include <initializer_list>

// A set of enumeration values, one bit per value in declaration order (bit 0 for the
// first), the layout the suite's stored sets have.
template<typename E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> Items)
    {
        for (E Item : Items)
            Include(Item);
    }
    static constexpr TEnumSet FromBits(quint32 Bits)
    {
        TEnumSet Set;
        Set.FBits = Bits;
        return Set;
    }
    constexpr quint32 Bits() const { return FBits; }
    constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(E Item) { FBits |= Bit(Item); }
    constexpr void Exclude(E Item) { FBits &= ~Bit(Item); }
    friend constexpr bool operator==(TEnumSet A, TEnumSet B) { return A.FBits == B.FBits; }

private:
    static constexpr quint32 Bit(E Item) { return quint32(1) << static_cast<unsigned>(Item); }
    quint32 FBits = 0;
};

// What to do with the computer after an unattended run. A down mode other than dmNone wins
// over a suspend mode.
enum TDownMode { dmNone, dmPowerOff, dmShutdown, dmLogOff, dmRestart, dmIdleOff, dmHybrid };
enum TSuspendMode { smNone, smStandby, smHibernate };

// Where the settings location came from.
enum TIniLoc { ilNormal, ilRegistry, ilCommand };

enum TWindowAction { waDefPos, waChangeSize, waToolTips };
using TWindowActions = TEnumSet<TWindowAction>;

struct TDateSelection {
    qint32 Mode = 0;
    qint32 Count = 0;
    qint32 Auto = 0;
    TDateTime Date = 0;
};

// Proxy settings; the password is wiped from memory when the record goes.
struct TProxyParams {
    bool UseProxy = false;
    QString Server;
    QString Username;
    QString Password;
    qint32 Port = 0;

    TProxyParams() = default;
    TProxyParams(const TProxyParams&) = default;
    TProxyParams& operator=(const TProxyParams& Other);
    ~TProxyParams();
};

// Overwrites the characters of Text with zeros and empties it. A text shared with other
// QString copies is left to those copies.
void WipeString(QString& Text);

// The text viewer's print settings, kept here so that the settings record can hold them.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;
enum TPrinterOrientation { poPortrait, poLandscape };

struct TPrinterSettings {
    QString PrtName;
    QMargins Margins;  // left, top, right, bottom, in tenths of a millimetre
    qint32 Feed = 0;
    QString FontName;
    qint32 FontSize = 0;  // points
    TFontStyles FontStyle;
    TPrinterOrientation Orientation = poPortrait;
};

struct TSvCopySettings {
    QString NoCompress;
    qint32 CompMode = 0;
    qint32 BufferSize = 0;
    qint32 FTPBufferSize = 0;
};

struct TSvSecCopySettings {
    QString BakPrefix;
    QString SyncPrefix;
    QString BakSuffix;
    QString SyncSuffix;
};

struct TSvViewSettings {
    TWindowActions WindowActions;
    bool SizeProgress = false;
    bool InstantShowTask = false;
    bool StatusOnTop = false;
    bool PlaySound = false;
    bool ShowNotifications = false;
    bool ShowToolTips = false;
    bool DarkMode = false;
    qint32 AutoWaitTime = 0;
    qint32 ComBgCol = 0;
    qint32 ComFgCol = 0;
    QString CustomCols;
};

struct TSvStartSettings {
    bool NoSplashScreen = false;
    bool FailNotification = false;
    bool ScanOnStart = false;
    bool UpdateChg = false;
    bool CheckUpdates = false;
    TProxyParams ProxySettings;
    qint32 StartupDelay = 0;
};

struct TSvShutdownSettings {
    TDownMode DownMode = dmNone;
    bool LockComputer = false;
    qint32 ShutdownDelay = 0;
};

struct TSvLogSettings {
    qint32 LogMode = 0;
    qint32 LogSize = 0;
    bool DecimalSizes = false;
    QString MailLogPrefix;
    TDateSelection LogDelSettings;
};

struct TSvOtherSettings {
    QString DefaultTask;
    QString DefDriveId;
    qint32 MinPwdLength = 0;
    qint32 MaxWaitTime = 0;
    bool ContextMenu = false;
    bool UseWizard = false;
    bool VssLog = false;
    bool SMTPLog = false;
};

struct TSvDirectories {
    QString TaskDir;
    QString LogDir;
    QString TempDir;
    TIniLoc IniLoc = ilNormal;
    bool UseTaskDir = false;
    bool UseLogDir = false;
    bool UseTempDir = false;
};

// The structure of Sorvex's settings; these programs fill only PrinterSettings.
struct TSvSettings {
    TSvCopySettings CopySettings;
    TSvSecCopySettings SecCopySettings;
    TSvViewSettings ViewSettings;
    TSvStartSettings StartSettings;
    TSvShutdownSettings ShutdownSettings;
    TPrinterSettings PrinterSettings;
    TSvLogSettings LogSettings;
    TSvOtherSettings OtherSettings;
    TSvDirectories Directories;
};

// Program-wide globals, set by the main form and then only read.
extern TSvSettings SuiteSettings;
// The suite settings folder the main form chose, with a trailing '/'.
extern QString SettingsFolder;
extern QString SuiteIniFile;
extern QString LogFolderSetting;
extern QString DefaultLogName;
extern QString LoginUserName;

// The system-version flags; every supported system has what they ask for.
extern const bool IsWin2000Up;
extern const bool IsVistaUp;
extern const bool IsWin7Up;
extern const bool IsWin8Up;
extern const bool IsWin10Up;
// A 64-bit system and process: the width of this build's pointers.
extern const bool IsWindows64Flag;
extern const bool IsProcess64Flag;
// Whether a screen reader runs; set at start-up.
extern bool ScreenReaderActive;

// Formats for the date and time pickers (Qt's date-time syntax) and for display
// (FormatDateTime's syntax below); set by InitLocaleFormats.
extern QString PickerTimeFormat;  // "HH:mm", or "hh:mm AP" for a 12-hour clock
extern QString ShortTimeFormat;  // "hh:nn", or "hh:nn am/pm"
extern QString LongTimeFormat;  // "hh:nn:ss", or "hh:nn:ss am/pm"
extern QString PickerDateFormat;  // "MM/dd/yyyy", "dd.MM.yyyy" or "yyyy-MM-dd"
extern QString DateFormatText;  // the same as PickerDateFormat

// Sets the five formats from the clock (12 hours when the locale's short time format shows
// AM/PM) and the date order (where d, M and y stand in its short date format) of Locale;
// without an argument, of the default locale.
void InitLocaleFormats();
void InitLocaleFormats(const QLocale& Locale);

// Formats Value with the suite's date-time format syntax, letters ignoring case:
//   d dd (day), ddd dddd (day name), ddddd (DateFormatText), dddddd (the locale's long date)
//   m mm (month; minutes right after an h or hh), mmm mmmm (month name)
//   yy (two digits), yyyy (four); h hh (hour); n nn (minutes); s ss; z zzz (milliseconds)
//   t (ShortTimeFormat), tt (LongTimeFormat), c (DateFormatText and LongTimeFormat)
//   am/pm, a/p (in the case written), ampm (the locale's texts): a 12-hour clock for the
//   hour before them
//   'text' and "text" stand as written; every other character too.
// Names and AM/PM texts come from the default locale.
QString FormatDateTime(const QString& Format, const QDateTime& Value);

// Placeholders of the texts written into job files that only the main program expands (the
// command lines it runs before and after a backup).
inline constexpr std::array<QLatin1String, 10> ExecPlaceholders = {QLatin1String("%taskname%"),
    QLatin1String("%dest%"), QLatin1String("%zipname%"), QLatin1String("%sysdir%"),
    QLatin1String("%taskdir%"), QLatin1String("%progpath%"), QLatin1String("%username%"),
    QLatin1String("%password%"), QLatin1String("%logfile%"), QLatin1String("%status%")};

// Placeholders of log-file names, expanded by ExpandLogPlaceholders.
inline constexpr std::array<QLatin1String, 10> LogNamePlaceholders = {QLatin1String("%date%"),
    QLatin1String("%time%"), QLatin1String("%yaw%"), QLatin1String("%yam%"),
    QLatin1String("%year%"), QLatin1String("%username%"), QLatin1String("%computername%"),
    QLatin1String("%dest%"), QLatin1String("%drive%"), QLatin1String("%volume%")};
