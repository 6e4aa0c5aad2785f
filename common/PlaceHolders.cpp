/*
 * Turns a date into the texts behind the date placeholders and makes free text fit for one path
 * element. DatePlaceholderValue picks the value by index, builds padded numbers with Digits and
 * passes names of the locale through WithoutPeriods.
 */
#include "common/PlaceHolders.h"

#include "common/StringUtils.h"

#include <QLocale>

namespace {

QString Digits(int Value, int Width)
{
    // Pads with zeros on the left, so that names sort by date as text: week 7 in width 2 gives
    // "07". A longer number is not cut.
    return QStringLiteral("%1").arg(Value, Width, 10, QLatin1Char('0'));
}

// Names of some locales end with a period ("lun."); a period inside a folder name would be
// taken for an extension.
QString WithoutPeriods(const QString& Name)
{
    return RemoveChars(Name, QStringLiteral("."));
}

}  // namespace

QString YearAndWeekText(const QDate& Date)
{
    int weekYear = 0;
    const int week = Date.weekNumber(&weekYear);
    return Digits(weekYear, 4) + QLatin1Char('-') + Digits(week, 2);
}

QString YearAndMonthText(const QDate& Date)
{
    return Digits(Date.year(), 4) + QLatin1Char('-') + Digits(Date.month(), 2);
}

int WeekOfMonth(const QDate& Date)
{
    // Moves to the Thursday of the same ISO week (Monday is 1). Friday 1 March 2024 goes back to
    // 29 February, and (29 - 1) / 7 + 1 gives 5.
    const QDate thursday = Date.addDays(4 - Date.dayOfWeek());
    return (thursday.day() - 1) / 7 + 1;
}

QString DatePlaceholderValue(int Index, const QDate& Date)
{
    const QLocale locale;
    // The case numbers are positions in DatePlaceholders: both must change together.
    switch (Index) {
    case 0:
        return Date.toString(QStringLiteral("yyyy-MM-dd"));
    case 1:
        return YearAndWeekText(Date);
    case 2:
        return WithoutPeriods(locale.dayName(Date.dayOfWeek(), QLocale::ShortFormat));
    case 3:
        return WithoutPeriods(locale.dayName(Date.dayOfWeek(), QLocale::LongFormat));
    case 4:
        return QString::number(Date.dayOfWeek());
    case 5:
        return Digits(Date.dayOfYear(), 3);
    case 6:
        return Digits(Date.weekNumber(), 2);
    case 7:
        return Digits(Date.day(), 2);
    case 8:
        return QString::number(WeekOfMonth(Date));
    case 9:
        return Digits(Date.month(), 2);
    case 10:
        return WithoutPeriods(locale.standaloneMonthName(Date.month(), QLocale::LongFormat));
    case 11:
        return Digits(Date.year(), 4);
    default:
        return QString();
    }
}

QString PathElementText(const QString& Text)
{
    QString result = Text;
    for (QChar& c : result)
        if (c == QLatin1Char('/') || c.unicode() == 0)
            c = QLatin1Char('_');
    return result;
}
