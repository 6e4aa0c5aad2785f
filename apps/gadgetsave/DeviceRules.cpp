// Gadgetsave's rules of a backup, its texts and the order of its file list.

#include "apps/gadgetsave/DeviceRules.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/Translation.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>

// ---- Time slot ----

TTimePeriod DefaultTimePeriod(const QDate& Today)
{
    TTimePeriod p;
    // A day that the target month lacks moves to that month's last one: 29 February 2024 gives 28
    // February 2023.
    p.Dat1 = Today.addMonths(-12);
    p.Dat2 = Today;
    return p;
}

bool InTimeSlot(const TTimePeriod& Period, const QDateTime& FileTime, const QDate& Today)
{
    // "All" (and a mode this program does not know) takes every file without the time's
    // conversion, which asks the system's zone files each time.
    if (Period.Mode <= tmAll || Period.Mode > tmOlder)
        return true;
    // The dates in the period are local days, so the file's time is converted before its day is
    // taken. Near midnight the UTC day could be the wrong one.
    const QDateTime local = FileTime.toLocalTime();
    const QDate day = local.date();
    switch (Period.Mode) {
    case tmSince:
        return day >= Period.Dat1;
    case tmBefore:
        // The limit day itself is out here but in for tmPeriod: with Dat2 on 10 May, a file of 10
        // May fails "before" and passes the period.
        return day < Period.Dat2;
    case tmPeriod:
        return day >= Period.Dat1 && day <= Period.Dat2;
    case tmTodayFrom:
        // The wall clock, so that the hour a clock change skips or repeats needs no rule.
        return day > Today || (day == Today && local.time() >= Period.DayTime);
    case tmNotOlder:
        // The exact opposite of tmOlder. With Days = 1 on 10 May this takes files from 9 May on,
        // and tmOlder takes those up to 8 May.
        return day >= Today.addDays(-Period.Days);
    case tmOlder:
        return day < Today.addDays(-Period.Days);
    default:
        return true;
    }
}

QStringList TimeModeCaptions()
{
    return {Tr("All"), Tr("All since"), Tr("All before"), Tr("Time period"), Tr("Today from"),
        Tr("Not older than"), Tr("Older than")};
}

void FromDateChanged(QDate& From, QDate& To)
{
    // The start was moved past the end, so the end follows to the day after it: From 10 May with
    // To 5 May makes To 11 May. Equal dates stay, as a period of one day.
    if (To < From)
        To = From.addDays(1);
}

void ToDateChanged(QDate& From, QDate& To)
{
    // Here the end was moved, so the start gives way and the period shrinks to that single day.
    if (To < From)
        From = To;
}

// ---- Copying ----

qint64 OverwriteToleranceOf(const QString& FsType)
{
    // File systems of the FAT family keep write times coarsely, so a copy can read back slightly
    // older than its source. Without a tolerance such files would count as newer on each run.
    static const QStringList coarse = {QStringLiteral("vfat"), QStringLiteral("msdos"),
        QStringLiteral("umsdos"), QStringLiteral("fat"), QStringLiteral("exfat"),
        QStringLiteral("fuse.exfat"), QStringLiteral("fuse.fusefat")};
    return coarse.contains(FsType, Qt::CaseInsensitive) ? OverwriteToleranceMs : 0;
}

bool OverwriteDue(int Rule, bool TargetExists, qint64 TargetMs, qint64 SourceMs, qint64 ToleranceMs)
{
    // A missing target is copied under any rule, orNone included, which protects just the files
    // that exist.
    if (!TargetExists || Rule == orAll)
        return true;
    if (Rule == orNone)
        return false;
    // Remaining rules copy a newer source. The difference must exceed the tolerance: with 2000 ms,
    // a source 1500 ms newer is skipped and one 2500 ms newer is copied. A newer target gives a
    // negative difference and is kept.
    return SourceMs - TargetMs > ToleranceMs;
}

// Stands in the list for files without an extension. NoCompText writes it out as it is, so a
// changed value would not be recognised in texts already stored.
const QString NoExtensionEntry = QStringLiteral("<ohne>");

const QStringList& DefaultNoCompTypes()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QStringList list = QStringLiteral(
        "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
        "odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx")
                                        .split(QLatin1Char(','));
    return list;
}

QStringList NormalizedNoCompList(const QStringList& Items)
{
    QStringList list;
    for (QString item : Items) {
        item = item.trimmed();
        // One leading dot is dropped, so " .JPG " becomes "JPG" and ".tar.gz" becomes "tar.gz".
        if (item.startsWith(QLatin1Char('.')))
            item.remove(0, 1);
        // An item that was blank or a lone dot means files without an extension.
        if (item.isEmpty())
            item = NoExtensionEntry;
        // Duplicates are found without regard to case, and the first spelling stays: "JPG,jpg"
        // keeps "JPG".
        if (!list.contains(item, Qt::CaseInsensitive))
            list.append(item);
    }
    std::sort(list.begin(), list.end(),
        [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return list;
}

QStringList ReadNoCompText(const QString& Text, const QStringList& Current)
{
    const QString text = Text.trimmed();
    // "#" is a list emptied on purpose, while blank text says nothing about the list and keeps the
    // current one. NoCompText writes the "#", so an empty list survives being saved and read.
    if (text == QLatin1String("#"))
        return {};
    if (text.isEmpty())
        return Current;
    return NormalizedNoCompList(SplitCommaText(text));
}

QString NoCompText(const QStringList& List)
{
    return List.isEmpty() ? QStringLiteral("#") : JoinCommaText(List);
}

bool IsNoCompExtension(const QString& Ext, const QStringList& List)
{
    for (const QString& item : List) {
        // The special entry matches an empty extension and nothing else; other entries are
        // compared without regard to case.
        if (item == NoExtensionEntry ? Ext.isEmpty() : item.compare(Ext, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TTargetName TargetFileName(
    const QString& Name, bool Compress, bool AsZip, const QStringList& NoComp)
{
    TTargetName t;
    // The list can veto compression for this file even though the task asks for it.
    t.Compress = Compress && !IsNoCompExtension(FileExtNoDot(Name), NoComp);
    t.Name = Name;
    // Tests the task's wish, not the file's result: in zip mode a listed type still gets the zip
    // name. With jpg listed, "a.jpg" becomes "a.jpg.zip" with Compress false, but stays "a.jpg" in
    // gz mode, where "a.txt" becomes "a.txt.gz".
    if (Compress && AsZip)
        t.Name += QStringLiteral(".zip");
    else if (t.Compress)
        t.Name += QStringLiteral(".gz");
    return t;
}

// ---- Destination ----

QString ExpandDevicePlaceholders(const QString& Text, const QString& DeviceName, const QDate& Today)
{
    QString text = Text;
    if (!text.contains(QLatin1Char('%')))
        return text;
    // The name is cleaned first, so a slash in it cannot add a folder level to the destination.
    ReplacePlaceholder(text, DevicePlaceholders[0], CleanDeviceElement(DeviceName));
    // Entry 0 is the device name, so the date values are numbered one lower: placeholder 1 takes
    // date value 0.
    for (size_t i = 1; i < DevicePlaceholders.size(); ++i)
        ReplacePlaceholder(
            text, DevicePlaceholders[i], PathElementText(DatePlaceholderValue(int(i) - 1, Today)));
    return text;
}

QString CleanDeviceElement(const QString& Name, bool* Changed)
{
    QString clean = Name;
    for (QChar& c : clean) {
        // Both kinds of separator and the control characters become underscores one for one, so
        // "AC/DC" turns into "AC_DC" and the length stays the same.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // An empty name or a dot would add no folder of its own, and two dots would climb out of the
    // destination.
    if (clean.isEmpty() || clean == QLatin1String("."))
        clean = QStringLiteral("_");
    else if (clean == QLatin1String(".."))
        clean = QStringLiteral("__");
    // Compared with the untouched name at the end, so both kinds of replacement count. Different
    // names can clean to the same one, such as "a/b" and "a_b".
    if (Changed)
        *Changed = clean != Name;
    return clean;
}

QString DeviceFolderDestination(const QString& Destination, const QString& DevicePath)
{
    QString dest = Destination;
    // Stops at one character, so the root "/" is not stripped to nothing.
    while (dest.size() > 1 && (dest.endsWith(QLatin1Char('/')) || dest.endsWith(QLatin1Char('\\'))))
        dest.chop(1);
    // The device path is split at backslashes alone; a slash inside an element is part of a name
    // and is cleaned. Doubled or leading backslashes add no empty folder.
    for (const QString& element : DevicePath.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        dest = JoinPath(dest, CleanDeviceElement(element));
    return dest;
}

QString BrowserStartFolder(const QString& Dest)
{
    QString path = Dest.trimmed();
    // Separators are unified before the path is tested and cut, and the loop below looks for the
    // forward slash alone.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!HasFullPath(path))
        return {};
    path = CutUnresolvedPath(path);
    // A cut can leave a slash at the end. The root keeps its own.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return {};
    return NearestExistingDir(path, QString());
}

QString InsertAtCaret(const QString& Text, int Caret, const QString& Placeholder)
{
    // Position 0 counts as no caret, as does one beyond the text, and the placeholder goes to the
    // end: it is not put in front of the text.
    if (Caret <= 0 || Caret > Text.size())
        return Text + Placeholder;
    return Text.left(Caret) + Placeholder + Text.mid(Caret);
}

// ---- Texts ----

QString DirKey(int Index)
{
    // Padded to at least two digits: 3 gives "Dir03", while 100 gives "Dir100".
    return QStringLiteral("Dir%1").arg(Index, 2, 10, QLatin1Char('0'));
}

QString LogLine(int Indent, const QString& Text)
{
    return QString(qMax(Indent, 0), QLatin1Char(' ')) + Text;
}

QString ElapsedText(qint64 Seconds)
{
    const qint64 s = qMax<qint64>(Seconds, 0);
    // 3725 seconds give 01:02:05. Hours do not wrap into days, so 360000 seconds give 100:00:00.
    // Negative input shows as zero.
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString CopiedCountText(int Count)
{
    return FormatCount(
        Tr("No files copied"), Tr("1 file copied"), Tr("%u files copied"), false, Count);
}

QString FilterSummary(const TTextFilter& Filter)
{
    if (Filter.Mode() == fmInclude)
        return TryFormat(Tr("only %s"), {Filter.Filter()});
    if (Filter.Mode() == fmExclude)
        return TryFormat(Tr("all except %s"), {Filter.Filter()});
    return Tr("All files");
}

QString PowerText(const QString& Source, int Level)
{
    // A level of 0 or less counts as not known and shows no percentage.
    const QString level = Level > 0 ? QString::number(Level) + QLatin1Char('%') : QString();
    // At most one part has text here, so joining them gives that part alone, without brackets.
    // With both it reads like "Battery (80%)".
    if (Source.isEmpty() || level.isEmpty())
        return Source + level;
    return Source + QStringLiteral(" (") + level + QLatin1Char(')');
}

QSize GadgetWindowSize(const QSize& Available, const QSize& Minimum)
{
    const QSize designed(1000, 720);
    const QSize frame(16, 48);  // borders and a title bar
    if (!Available.isValid() || Available.isEmpty())
        return designed.expandedTo(Minimum);
    // The minimum is applied last, so it wins even on a screen too small for it. With 1024 x 600
    // available, the frame leaves 1008 x 552 and the window becomes 1000 x 552, unless the minimum
    // is larger.
    return designed.boundedTo(Available - frame).expandedTo(Minimum);
}

QString LongestFileDateText()
{
    // Two-digit days, months and hours, a late month name and a long weekday, in the
    // afternoon: whatever the short format shows of them is at its widest.
    QString widest;
    for (const QDateTime& t : {QDateTime(QDate(2088, 12, 28), QTime(18, 58, 58)),
             QDateTime(QDate(2088, 9, 29), QTime(23, 58, 58)),
             QDateTime(QDate(2088, 11, 27), QTime(10, 58, 58))}) {
        // The same format that the file list's date column uses, so the two have to change
        // together. Length is counted in characters, not in pixels.
        const QString text = QLocale().toString(t, QLocale::ShortFormat);
        if (text.size() > widest.size())
            widest = text;
    }
    return widest;
}

QString GadgetCaption(const QString& Title, const QString& TaskShown)
{
    QString caption = Title + QStringLiteral(" - ") + Tr("Backup files from a portable device");
    if (!TaskShown.isEmpty())
        caption += QStringLiteral(" [") + TaskShown + QLatin1Char(']');
    return caption;
}

// ---- The file list ----

int ContentTypeImage(int ContentType)
{
    switch (ContentType) {
    case ctImage:
        return 8;
    case ctDocument:
        return 3;
    case ctContact:
        return 7;
    case ctAudio:
        return 9;
    case ctVideo:
        return 10;
    case ctTelevision:
        return 11;
    case ctPlayList:
        return 12;
    case ctMemo:
        return 5;
    case ctEmail:
        return 13;
    case ctProgram:
        return 14;
    case ctGenericFile:
        return 15;
    case ctCalendar:
        return 16;
    case ctGenericMessage:
        return 4;
    case ctTypeCertificate:
        return 6;
    case ctMediaCast:
        return 17;
    default:
        // Negative means no image, which the file list's model tests for.
        return -1;
    }
}

TFileSort FileSortAfterClick(TFileSort Sort, int Column)
{
    // A second click on the sorted column turns its direction round.
    if (Column == Sort.Column) {
        Sort.Descending = !Sort.Descending;
        return Sort;
    }
    // A new column starts with names from A, but with the newest date or the largest size on top.
    return {Column, Column != 0};
}

bool FileRowLess(const TFileRow& A, const TFileRow& B, TFileSort Sort)
{
    int c = 0;
    switch (Sort.Column) {
    case 1:
        // Compared and not subtracted, so no difference has to fit into the int.
        c = A.Time < B.Time ? -1 : A.Time > B.Time ? 1 : 0;
        break;
    case 2:
        c = A.Size < B.Size ? -1 : A.Size > B.Size ? 1 : 0;
        break;
    default:
        c = A.Name.compare(B.Name, Qt::CaseInsensitive);
        break;
    }
    // Equal rows give false in both directions, as std::stable_sort requires. Negating the
    // ascending result for a descending sort would make equal rows each less than the other.
    return Sort.Descending ? c > 0 : c < 0;
}
