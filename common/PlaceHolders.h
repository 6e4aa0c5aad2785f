#pragma once

// The placeholder tables that the placeholder picker offers page by page, and the date values
// they stand for. Placeholder words are written in lower case; finding and replacing them
// ignores case. The expansion routines are in SvUtils; the tables of the job-file texts that
// only the main program expands are in BuConsts.

#include <QDate>
#include <QLatin1String>
#include <QString>

#include <array>

// Date, week and name placeholders, expanded first by ExpandDatePlaceholders.
inline constexpr std::array<QLatin1String, 14> DatePlaceholders = {QLatin1String("%date%"),
    QLatin1String("%yaw%"), QLatin1String("%dow%"), QLatin1String("%ldow%"), QLatin1String("%dnw%"),
    QLatin1String("%day%"), QLatin1String("%week%"), QLatin1String("%dom%"), QLatin1String("%wom%"),
    QLatin1String("%month%"), QLatin1String("%lmonth%"), QLatin1String("%year%"),
    QLatin1String("%user%"), QLatin1String("%computer%")};

// Time, cycle-counter and name placeholders. The "?" of the cycle forms stands for the cycle
// length the user types (%d#7%); the forms as listed, %volume% and %mode% expand to nothing.
inline constexpr std::array<QLatin1String, 11> TimePlaceholders = {QLatin1String("%time%"),
    QLatin1String("%hour%"), QLatin1String("%minute%"), QLatin1String("%d#?%"),
    QLatin1String("%w#?%"), QLatin1String("%m#?%"), QLatin1String("%v#?%"),
    QLatin1String("%username%"), QLatin1String("%computername%"), QLatin1String("%volume%"),
    QLatin1String("%mode%")};

inline constexpr std::array<QLatin1String, 11> FolderPlaceholders = {QLatin1String("%sorvpath%"),
    QLatin1String("%apppath%"), QLatin1String("%profile%"), QLatin1String("%desktop%"),
    QLatin1String("%favorites%"), QLatin1String("%progfiles%"), QLatin1String("%progpath%"),
    QLatin1String("%username%"), QLatin1String("%computername%"), QLatin1String("%user%"),
    QLatin1String("%computer%")};

inline constexpr std::array<QLatin1String, 10> SystemFolderPlaceholders = {
    QLatin1String("%appdata%"), QLatin1String("%localappdata%"), QLatin1String("%allusersprofile%"),
    QLatin1String("%public%"), QLatin1String("%programfiles%"),
    QLatin1String("%commonprogramfiles%"), QLatin1String("%programfiles(x86)%"),
    QLatin1String("%commonprogramfiles(x86)%"), QLatin1String("%programdata%"),
    QLatin1String("%userprofile%")};

// Expanded only by the main program, in the mail texts of job files.
inline constexpr std::array<QLatin1String, 8> MailPlaceholders = {QLatin1String("%taskname%"),
    QLatin1String("%username%"), QLatin1String("%computername%"), QLatin1String("%start%"),
    QLatin1String("%end%"), QLatin1String("%duration%"), QLatin1String("%status%"),
    QLatin1String("%computer%")};

// %device% (expanded by the device backup) and the date placeholders from %date% to %year%.
inline constexpr std::array<QLatin1String, 13> DevicePlaceholders = {QLatin1String("%device%"),
    QLatin1String("%date%"), QLatin1String("%yaw%"), QLatin1String("%dow%"),
    QLatin1String("%ldow%"), QLatin1String("%dnw%"), QLatin1String("%day%"),
    QLatin1String("%week%"), QLatin1String("%dom%"), QLatin1String("%wom%"),
    QLatin1String("%month%"), QLatin1String("%lmonth%"), QLatin1String("%year%")};

// "yyyy-ww": the ISO week-year and the ISO week. The last days of December that belong to
// week 1 give the next year, so that a weekly folder never lands on a name eleven months old.
QString YearAndWeekText(const QDate& Date);

// "yyyy-mm".
QString YearAndMonthText(const QDate& Date);

// The week of the month counted in ISO weeks (1 to 5): a week belongs to the month that holds
// its Thursday, so the first days of a month may still count as the last week of the month
// before.
int WeekOfMonth(const QDate& Date);

// The text of Date's placeholder Index of DatePlaceholders from %date% to %year% (0 to 11),
// day and month names from the default locale without periods; empty for other indexes.
QString DatePlaceholderValue(int Index, const QDate& Date);

// Text made fit to be one path element: "/" and NUL replaced by "_", so that a user, computer,
// label or environment value can never add elements to a path.
QString PathElementText(const QString& Text);
