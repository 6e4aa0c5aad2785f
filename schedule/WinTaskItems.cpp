// Actions, triggers and settings of a task definition, and the trigger descriptions.

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "platform/Translation.h"
#include "schedule/WinTask.h"

#include <QDateTime>
#include <QLocale>

namespace {

// Binds TrD to the "schedule" name so the code below passes just the English text. The static
// tables hold untranslated strings, and the translation happens at each lookup, not when a table
// is built.
QString TrT(const char* Text)
{
    return TrD(QStringLiteral("schedule"), Text);
}

// Default covers both a missing child and one with blank text. Otherwise the match is exact and
// case-sensitive after trimming: "true" and "1" give true, while anything else, "TRUE" or "yes"
// included, gives false whatever Default says.
bool ReadBool(const QDomElement& Parent, const QString& Name, bool Default)
{
    const QDomElement Child = Parent.firstChildElement(Name);
    if (Child.isNull())
        return Default;
    const QString Text = Child.text().trimmed();
    if (Text.isEmpty())
        return Default;
    return Text == QLatin1String("true") || Text == QLatin1String("1");
}

// Writes the word form, one of the two spellings ReadBool takes as true.
QString BoolText(bool Value)
{
    return Value ? QStringLiteral("true") : QStringLiteral("false");
}

// The position in the table is the bit number in the day mask, so the order must stay: Sunday is
// 1, Monday 2, Saturday 64. The strings are also the XML tag names, so they must not be
// translated.
const char* const DayNames[] = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Same scheme as the days: January is bit 0 and December bit 11, and the strings serve as tag
// names.
const char* const MonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};

// The mere presence of a child sets its bit; its text is not looked at. With DayNames, children
// Monday and Friday give 2 + 32 = 34. A null Parent has no children and so gives 0.
int ReadNameMask(const QDomElement& Parent, const char* const Names[], int Count)
{
    int Mask = 0;
    for (int i = 0; i < Count; ++i)
        if (!Parent.firstChildElement(QLatin1String(Names[i])).isNull())
            Mask |= 1 << i;
    return Mask;
}

// Brings the children in line with Mask by touching just the differences: a wanted name that is
// missing is appended, an unwanted one is removed, and a name already there keeps its element.
// Parent is passed by value, but a QDomElement is a handle to the shared node, so the caller's
// document changes.
void WriteNameMask(QDomElement Parent, const char* const Names[], int Count, int Mask)
{
    for (int i = 0; i < Count; ++i) {
        QDomElement Child = Parent.firstChildElement(QLatin1String(Names[i]));
        if ((Mask & (1 << i)) && Child.isNull())
            Parent.appendChild(Parent.ownerDocument().createElement(QLatin1String(Names[i])));
        else if (!(Mask & (1 << i)) && !Child.isNull())
            Parent.removeChild(Child);
    }
}

// <Day>1</Day> … <Day>Last</Day> (Item "Day"), or <Week>1</Week> … <Week>Last</Week>;
// Last is bit LastBit.
quint32 ReadItemMask(const QDomElement& Parent, const QString& Item, int LastBit)
{
    // Number N goes to bit N - 1 and "Last" to bit LastBit. For days, LastBit is 31, so the
    // entries 1, 15 and Last give 0x1 + 0x4000 + 0x80000000 = 0x80004001. For weeks, LastBit is 4,
    // so 2 and Last give 2 + 16 = 18. Repeated entries set the same bit again.
    quint32 Mask = 0;
    for (QDomElement E = Parent.firstChildElement(Item); !E.isNull();
         E = E.nextSiblingElement(Item)) {
        const QString Text = E.text().trimmed();
        if (Text.compare(QLatin1String("Last"), Qt::CaseInsensitive) == 0) {
            Mask |= 1u << LastBit;
            continue;
        }
        bool Ok;
        const int N = Text.toInt(&Ok);
        // The upper limit doubles as a guard for the shift and for the Last bit: N equal to
        // LastBit lands on the bit just below it. Text that is not a number, or a number out of
        // range, is skipped without an error.
        if (Ok && N >= 1 && N <= LastBit)
            Mask |= 1u << (N - 1);
    }
    return Mask;
}

void WriteItemMask(QDomElement Parent, const QString& Item, int Count, int LastBit, quint32 Mask)
{
    // The old entries go first, so the list is rebuilt from Mask alone, in ascending order with
    // Last at the end. A caller that wants to keep an existing entry has to have its bit in Mask.
    while (!Parent.firstChildElement(Item).isNull())
        Parent.removeChild(Parent.firstChildElement(Item));
    QDomDocument Doc = Parent.ownerDocument();
    auto Add = [&](const QString& Text) {
        QDomElement E = Doc.createElement(Item);
        E.appendChild(Doc.createTextNode(Text));
        Parent.appendChild(E);
    };
    // Count is the highest plain number and LastBit the place of "Last"; both callers' pairs, 31
    // with 31 and 4 with 4, keep the Last bit outside this loop.
    for (int i = 0; i < Count; ++i)
        if (Mask & (1u << i))
            Add(QString::number(i + 1));
    if (Mask & (1u << LastBit))
        Add(QStringLiteral("Last"));
}

// The four calendar kinds share one trigger tag and differ by this child element. Other kinds get
// an empty name, which callers must test for or rule out by type, since QDom takes an empty tag
// name as a match for any element.
QString ScheduleElementName(TWinTaskTriggerType Type)
{
    switch (Type) {
    case ttDaily:
        return QStringLiteral("ScheduleByDay");
    case ttWeekly:
        return QStringLiteral("ScheduleByWeek");
    case ttMonthly:
        return QStringLiteral("ScheduleByMonth");
    case ttMonthlyDow:
        return QStringLiteral("ScheduleByMonthDayOfWeek");
    default:
        return QString();
    }
}

// Not reversible by itself: four types map to CalendarTrigger, so reading a trigger back also
// needs the schedule child, which TriggerTypeOfElement looks at.
QString TriggerElementName(TWinTaskTriggerType Type)
{
    switch (Type) {
    case ttEvent:
        return QStringLiteral("EventTrigger");
    case ttTime:
        return QStringLiteral("TimeTrigger");
    case ttDaily:
    case ttWeekly:
    case ttMonthly:
    case ttMonthlyDow:
        return QStringLiteral("CalendarTrigger");
    case ttIdle:
        return QStringLiteral("IdleTrigger");
    case ttRegistration:
        return QStringLiteral("RegistrationTrigger");
    case ttBoot:
        return QStringLiteral("BootTrigger");
    case ttLogon:
        return QStringLiteral("LogonTrigger");
    case ttSessionStateChange:
        return QStringLiteral("SessionStateChangeTrigger");
    default:
        return QStringLiteral("CustomTrigger");
    }
}

// Indexed by TWinTaskActionType, both when an element is made and when its kind is read back, so
// the order must follow that enumeration.
const char* const ActionElementNames[] = {"Exec", "ComHandler", "SendEmail", "ShowMessage"};

}  // namespace

TWinTaskTriggerType TriggerTypeOfElement(const QDomElement& Trigger)
{
    const QString Tag = Trigger.tagName();
    // A calendar trigger is told apart by its schedule child. The types are tried in a fixed
    // order, so if several such children exist the first type in this list wins; with none of them
    // the trigger counts as ttCustom.
    if (Tag == QLatin1String("CalendarTrigger")) {
        for (TWinTaskTriggerType Type : {ttDaily, ttWeekly, ttMonthly, ttMonthlyDow})
            if (!Trigger.firstChildElement(ScheduleElementName(Type)).isNull())
                return Type;
        return ttCustom;
    }
    // The calendar types are left out here because their shared tag was dealt with above. An
    // unknown tag ends as ttCustom, so the element can still be wrapped and listed.
    for (TWinTaskTriggerType Type :
        {ttEvent, ttTime, ttIdle, ttRegistration, ttBoot, ttLogon, ttSessionStateChange})
        if (Tag == TriggerElementName(Type))
            return Type;
    return ttCustom;
}

// ---- Actions ----

TWinTaskAction::TWinTaskAction(const QDomElement& Element)
{
    SetTaskAction(Element);
}

void TWinTaskAction::SetTaskAction(const QDomElement& Value)
{
    pAction = Value;
    // taExec is also the outcome for a tag that is not in the table. That is why ExecElement
    // checks the tag name as well as FActionType before it hands out the element.
    FActionType = taExec;
    for (int i = 0; i < 4; ++i)
        if (Value.tagName() == QLatin1String(ActionElementNames[i]))
            FActionType = TWinTaskActionType(i);
}

QString TWinTaskAction::ActionTypeAsString() const
{
    // Indexed by TWinTaskActionType, like ActionElementNames.
    static const char* const Texts[] = {
        "Start a program", "File handler", "Send an email", "Display a message"};
    return TrT(Texts[FActionType]);
}

QString TWinTaskAction::Id() const
{
    return pAction.attribute(QStringLiteral("id"));
}
void TWinTaskAction::SetId(const QString& Value)
{
    pAction.setAttribute(QStringLiteral("id"), Value);
}

// The gate for the exec properties: the getters and setters below fetch their element here, so a
// wrong kind raises before anything is read or written.
QDomElement TWinTaskAction::ExecElement() const
{
    if (FActionType != taExec || pAction.tagName() != QLatin1String("Exec"))
        throw ETaskError(TrT("The action does not start a program."), int(0x80004002u));
    return pAction;
}

QString TWinTaskAction::GetPath() const
{
    // Quotes are taken off on reading only; SetPath stores the text as given. A command stored as
    // "/opt/my app/run" with its double quotes thus reads back without them, while the XML keeps
    // them.
    return DequotePath(TaskChildText(ExecElement(), QStringLiteral("Command")));
}
void TWinTaskAction::SetPath(const QString& Value)
{
    SetTaskChildText(ExecElement(), QStringLiteral("Command"), Value);
}
QString TWinTaskAction::GetArguments() const
{
    return TaskChildText(ExecElement(), QStringLiteral("Arguments"));
}
void TWinTaskAction::SetArguments(const QString& Value)
{
    SetTaskChildText(ExecElement(), QStringLiteral("Arguments"), Value);
}
QString TWinTaskAction::GetWorkingDirectory() const
{
    return TaskChildText(ExecElement(), QStringLiteral("WorkingDirectory"));
}
void TWinTaskAction::SetWorkingDirectory(const QString& Value)
{
    SetTaskChildText(ExecElement(), QStringLiteral("WorkingDirectory"), Value);
}

TWinTaskAction* TWinTaskActions::New(TWinTaskActionType AActionType)
{
    // Asks Section to create the Actions element if needed. The new element is appended to the
    // document and its wrapper to FItems, so both lists grow at the end and their indexes stay in
    // step.
    QDomElement Actions = FTask->Section(QStringLiteral("Actions"), true);
    QDomElement Element =
        Actions.ownerDocument().createElement(QLatin1String(ActionElementNames[AActionType]));
    Actions.appendChild(Element);
    return Add(Element);
}

// Wraps an element without inserting it into the document; New does that before it calls here. The
// returned pointer is owned by FItems. It survives later additions, as the vector holds
// unique_ptrs, but dies with Remove, ClearAll or ClearWrappers.
TWinTaskAction* TWinTaskActions::Add(const QDomElement& AAction)
{
    FItems.push_back(std::make_unique<TWinTaskAction>(AAction));
    return FItems.back().get();
}

void TWinTaskActions::ClearAll()
{
    // Create is false, so clearing a definition without an Actions element does not add one. The
    // loop removes child elements until none is left, and the wrappers are dropped afterwards, as
    // they would otherwise refer to detached nodes.
    QDomElement Actions = FTask->Section(QStringLiteral("Actions"), false);
    while (!Actions.isNull() && !Actions.firstChildElement().isNull())
        Actions.removeChild(Actions.firstChildElement());
    FItems.clear();
}

void TWinTaskActions::Remove(int AIndex)
{
    // An index out of range is ignored without an error.
    if (AIndex < 0 || AIndex >= Count())
        return;
    // The handle is copied out and the node detached before the wrapper is erased. Erasing the
    // wrapper alone would leave the action in the XML. Wrappers behind AIndex move down by one.
    QDomElement Element = FItems[AIndex]->TaskAction();
    Element.parentNode().removeChild(Element);
    FItems.erase(FItems.begin() + AIndex);
}

TWinTaskAction* TWinTaskActions::Items(int Index) const
{
    // Gives nullptr for an index out of range, so -1 from a failed search can be passed in, but
    // the result must be checked.
    return Index >= 0 && Index < Count() ? FItems[Index].get() : nullptr;
}

// ---- Triggers ----

TWinTaskTrigger::TWinTaskTrigger(const QDomElement& Element)
{
    SetTaskTrigger(Element);
}

void TWinTaskTrigger::SetTaskTrigger(const QDomElement& Value)
{
    pTrigger = Value;
    // The type is worked out once, here, and cached. If the schedule child of the element is
    // changed from outside, this method has to be called again for the type to follow.
    FTriggerType = TriggerTypeOfElement(Value);
    // Just the zone flag of the start time is wanted; the parsed value is discarded. The flag
    // makes later writes of the boundaries keep the style found: a start with "Z" or an offset
    // gives FTimeZone true, one that ends after the seconds gives false.
    bool Zone = false;
    TDateTime Dummy;
    TryXmlTimeToDateTime(TaskChildText(Value, QStringLiteral("StartBoundary")), Dummy, Zone);
    FTimeZone = Zone;
}

void TWinTaskTrigger::SetToDefault(const QString& AUserId)
{
    // The start time is set for each type; the user is passed on regardless too, because
    // SetLogonUserId ignores it for anything but a logon trigger.
    SetStartTime(QDateTimeToDateTime(QDateTime::currentDateTime()));
    SetLogonUserId(AUserId);
}

// The type filter of the properties below. Getters of a property the type does not have return 0,
// false or an empty string, and setters do nothing, so callers can go through the properties
// without knowing the type.
bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> Types) const
{
    for (TWinTaskTriggerType Type : Types)
        if (FTriggerType == Type)
            return true;
    return false;
}

QDomElement TWinTaskTrigger::Schedule() const
{
    // For a type without a schedule the name is empty and QDom would return the first child,
    // whatever it is. Callers therefore check the type with Is first.
    return pTrigger.firstChildElement(ScheduleElementName(FTriggerType));
}

QDomElement TWinTaskTrigger::WritableSchedule()
{
    // Creates the schedule element when it is missing. The same precondition holds as for
    // Schedule: the type must be one of the four calendar kinds.
    return TaskChild(pTrigger, ScheduleElementName(FTriggerType), true);
}

QString TWinTaskTrigger::TriggerTypeAsString() const
{
    // Indexed by TWinTaskTriggerType. "Monthly" stands twice on purpose, once for ttMonthly and
    // once for ttMonthlyDow; dropping one would shift the texts after it.
    static const char* const Texts[] = {"On an event", "One time", "Daily", "Weekly", "Monthly",
        "Monthly", "On idle", "On task creation/modification", "At startup", "At log on",
        "On session state change", "Custom trigger"};
    return TrT(Texts[FTriggerType]);
}

QString TWinTaskTrigger::Id() const
{
    return pTrigger.attribute(QStringLiteral("id"));
}
void TWinTaskTrigger::SetId(const QString& Value)
{
    pTrigger.setAttribute(QStringLiteral("id"), Value);
}
bool TWinTaskTrigger::Enabled() const
{
    return ReadBool(pTrigger, QStringLiteral("Enabled"), true);
}
void TWinTaskTrigger::SetEnabled(bool Value)
{
    SetTaskChildText(pTrigger, QStringLiteral("Enabled"), BoolText(Value));
}

TDateTime TWinTaskTrigger::StartTime() const
{
    return XmlTimeToDateTime(TaskChildText(pTrigger, QStringLiteral("StartBoundary")));
}

void TWinTaskTrigger::SetStartTime(TDateTime Value)
{
    // A Value below 1 turns into an empty text, and an empty text removes the element, so this is
    // also how a start time is cleared. FTimeZone decides whether an offset is written; changing
    // the flag alone does not rewrite a stored time.
    SetTaskChildText(
        pTrigger, QStringLiteral("StartBoundary"), DateTimeToXmlTime(FTimeZone, Value));
}

TDateTime TWinTaskTrigger::EndTime() const
{
    return XmlTimeToDateTime(TaskChildText(pTrigger, QStringLiteral("EndBoundary")));
}

void TWinTaskTrigger::SetEndTime(TDateTime Value)
{
    // Uses the zone flag taken from the start boundary, so both boundaries are written in one
    // style.
    SetTaskChildText(pTrigger, QStringLiteral("EndBoundary"), DateTimeToXmlTime(FTimeZone, Value));
}

quint32 TWinTaskTrigger::ExecutionTimeLimit() const
{
    // Counted in seconds, unlike the limit of the same name in TWinTaskSettings, which is in whole
    // hours.
    return DurationToSeconds(TaskChildText(pTrigger, QStringLiteral("ExecutionTimeLimit")));
}

void TWinTaskTrigger::SetExecutionTimeLimit(quint32 Seconds)
{
    SetTaskChildText(pTrigger, QStringLiteral("ExecutionTimeLimit"), SecondsToDuration(Seconds));
}

quint32 TWinTaskTrigger::Interval() const
{
    // Reads through firstChildElement rather than TaskChild with Create, so asking for the
    // interval does not add an empty Repetition element to the document.
    return DurationToSeconds(TaskChildText(
        pTrigger.firstChildElement(QStringLiteral("Repetition")), QStringLiteral("Interval")));
}

void TWinTaskTrigger::SetInterval(quint32 Seconds)
{
    // The repetition setters create the Repetition element on demand, so interval, duration and
    // the stop flag can be set in any order.
    SetTaskChildText(TaskChild(pTrigger, QStringLiteral("Repetition"), true),
        QStringLiteral("Interval"), SecondsToDuration(Seconds));
}

quint32 TWinTaskTrigger::Duration() const
{
    return DurationToSeconds(TaskChildText(
        pTrigger.firstChildElement(QStringLiteral("Repetition")), QStringLiteral("Duration")));
}

void TWinTaskTrigger::SetDuration(quint32 Seconds)
{
    SetTaskChildText(TaskChild(pTrigger, QStringLiteral("Repetition"), true),
        QStringLiteral("Duration"), SecondsToDuration(Seconds));
}

bool TWinTaskTrigger::StopAtDurationEnd() const
{
    return ReadBool(pTrigger.firstChildElement(QStringLiteral("Repetition")),
        QStringLiteral("StopAtDurationEnd"), false);
}

void TWinTaskTrigger::SetStopAtDurationEnd(bool Value)
{
    SetTaskChildText(TaskChild(pTrigger, QStringLiteral("Repetition"), true),
        QStringLiteral("StopAtDurationEnd"), BoolText(Value));
}

quint16 TWinTaskTrigger::DaysInterval() const
{
    if (!Is({ttDaily}))
        return 0;
    // Missing or unreadable text gives 0, as toUInt returns 0 on failure. TriggerString treats 0
    // like 1, that is, as daily.
    return quint16(TaskChildText(Schedule(), QStringLiteral("DaysInterval")).toUInt());
}

void TWinTaskTrigger::SetDaysInterval(quint16 Value)
{
    // The cast limits the range to 1..32767: 40000 becomes negative as a qint16 and is ignored, as
    // is 0.
    if (Is({ttDaily}) && qint16(Value) > 0)
        SetTaskChildText(
            WritableSchedule(), QStringLiteral("DaysInterval"), QString::number(Value));
}

int TWinTaskTrigger::DaysOfWeek() const
{
    if (!Is({ttWeekly, ttMonthlyDow}))
        return 0;
    return ReadNameMask(Schedule().firstChildElement(QStringLiteral("DaysOfWeek")), DayNames, 7);
}

void TWinTaskTrigger::SetDaysOfWeek(int Value)
{
    // 127 is the seven day bits together. 0 is refused, so this setter cannot empty the day list;
    // an out-of-range mask leaves the stored days as they are.
    if (Is({ttWeekly, ttMonthlyDow}) && Value >= 1 && Value <= 127)
        WriteNameMask(
            TaskChild(WritableSchedule(), QStringLiteral("DaysOfWeek"), true), DayNames, 7, Value);
}

int TWinTaskTrigger::WeeksInterval() const
{
    if (!Is({ttWeekly}))
        return 0;
    return TaskChildText(Schedule(), QStringLiteral("WeeksInterval")).toInt();
}

void TWinTaskTrigger::SetWeeksInterval(int Value)
{
    if (Is({ttWeekly}) && Value > 0)
        SetTaskChildText(
            WritableSchedule(), QStringLiteral("WeeksInterval"), QString::number(Value));
}

int TWinTaskTrigger::WeeksOfMonth() const
{
    if (!Is({ttMonthlyDow}))
        return 0;
    // Bits 0 to 3 are weeks 1 to 4 and bit 4, value 16, is the last week. The same layout is used
    // by SetWeeksOfMonth and the last-week property.
    return int(ReadItemMask(
        Schedule().firstChildElement(QStringLiteral("Weeks")), QStringLiteral("Week"), 4));
}

void TWinTaskTrigger::SetWeeksOfMonth(int Value)
{
    if (!Is({ttMonthlyDow}) || Value < 1 || Value > 31)
        return;
    // the last-week flag is its own property; a write of the mask keeps it
    const int Last = WeeksOfMonth() & 16;
    // With Last stored and Value 2, the mask becomes 2 | 16 = 18, so week 2 and Last are written.
    // Passing 16 can switch Last on, but turning it off takes SetRunOnLastWeekOfMonth(false). The
    // old flag has to be read before this call, which deletes the stored weeks.
    WriteItemMask(TaskChild(WritableSchedule(), QStringLiteral("Weeks"), true),
        QStringLiteral("Week"), 4, 4, quint32((Value & 15) | ((Value & 16) ? 16 : Last)));
}

quint32 TWinTaskTrigger::DaysOfMonth() const
{
    if (!Is({ttMonthly}))
        return 0;
    // Bits 0 to 30 are days 1 to 31 and bit 31 is the last day of the month, which is why the mask
    // is unsigned.
    return ReadItemMask(
        Schedule().firstChildElement(QStringLiteral("DaysOfMonth")), QStringLiteral("Day"), 31);
}

void TWinTaskTrigger::SetDaysOfMonth(quint32 Value)
{
    // The whole mask is replaced, bit 31 included: unlike SetWeeksOfMonth, this does not carry
    // over a stored Last, so Value must contain it to keep it.
    if (Is({ttMonthly}) && Value != 0)
        WriteItemMask(TaskChild(WritableSchedule(), QStringLiteral("DaysOfMonth"), true),
            QStringLiteral("Day"), 31, 31, Value);
}

int TWinTaskTrigger::MonthsOfYear() const
{
    if (!Is({ttMonthly, ttMonthlyDow}))
        return 0;
    return ReadNameMask(Schedule().firstChildElement(QStringLiteral("Months")), MonthNames, 12);
}

void TWinTaskTrigger::SetMonthsOfYear(int Value)
{
    // 4095 is the twelve month bits together. As with the days of the week, 0 and larger values
    // are ignored.
    if (Is({ttMonthly, ttMonthlyDow}) && Value >= 1 && Value <= 4095)
        WriteNameMask(
            TaskChild(WritableSchedule(), QStringLiteral("Months"), true), MonthNames, 12, Value);
}

bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
    return Is({ttMonthly}) && (DaysOfMonth() & 0x80000000u);
}

void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool Value)
{
    if (!Is({ttMonthly}))
        return;
    // Keeps the numbered days and exchanges just bit 31. With days 1 and 15 stored, true turns
    // 0x4001 into 0x80004001 and false gives 0x4001 again. It writes the mask itself because
    // SetDaysOfMonth refuses 0, the result when Last was the sole entry.
    const quint32 Mask = (DaysOfMonth() & 0x7FFFFFFFu) | (Value ? 0x80000000u : 0);
    WriteItemMask(TaskChild(WritableSchedule(), QStringLiteral("DaysOfMonth"), true),
        QStringLiteral("Day"), 31, 31, Mask);
}

bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
    return Is({ttMonthlyDow}) && (WeeksOfMonth() & 16);
}

void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool Value)
{
    if (!Is({ttMonthlyDow}))
        return;
    // Keeps weeks 1 to 4 and sets or clears bit 4: stored 18 (week 2 and Last) with false becomes
    // 2. This is written directly, since SetWeeksOfMonth would put the old flag back.
    const quint32 Mask = quint32(WeeksOfMonth() & 15) | (Value ? 16u : 0u);
    WriteItemMask(TaskChild(WritableSchedule(), QStringLiteral("Weeks"), true),
        QStringLiteral("Week"), 4, 4, Mask);
}

quint32 TWinTaskTrigger::RandomDelay() const
{
    // These are the types with a clock time to scatter around; Delay below serves a separate set,
    // so no type has both.
    if (!Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow}))
        return 0;
    return DurationToSeconds(TaskChildText(pTrigger, QStringLiteral("RandomDelay")));
}

void TWinTaskTrigger::SetRandomDelay(quint32 Seconds)
{
    if (Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow}))
        SetTaskChildText(pTrigger, QStringLiteral("RandomDelay"), SecondsToDuration(Seconds));
}

quint32 TWinTaskTrigger::Delay() const
{
    // Applies to triggers that fire on an occurrence, not at a set time.
    if (!Is({ttEvent, ttBoot, ttLogon}))
        return 0;
    return DurationToSeconds(TaskChildText(pTrigger, QStringLiteral("Delay")));
}

void TWinTaskTrigger::SetDelay(quint32 Seconds)
{
    if (Is({ttEvent, ttBoot, ttLogon}))
        SetTaskChildText(pTrigger, QStringLiteral("Delay"), SecondsToDuration(Seconds));
}

QString TWinTaskTrigger::LogonUserId() const
{
    return Is({ttLogon}) ? TaskChildText(pTrigger, QStringLiteral("UserId")) : QString();
}

void TWinTaskTrigger::SetLogonUserId(const QString& Value)
{
    if (Is({ttLogon}))
        SetTaskChildText(pTrigger, QStringLiteral("UserId"), Value);
}

QString TWinTaskTrigger::Subscription() const
{
    return Is({ttEvent}) ? TaskChildText(pTrigger, QStringLiteral("Subscription")) : QString();
}

void TWinTaskTrigger::SetSubscription(const QString& Value)
{
    if (Is({ttEvent}))
        SetTaskChildText(pTrigger, QStringLiteral("Subscription"), Value);
}

QString TWinTaskTrigger::TriggerString() const
{
    // Builds the one-line description from the stored properties, so it reflects unsaved edits of
    // the definition. The numbered placeholders let a translation put time, date and lists in
    // another order.
    const TDateTime Start = StartTime();
    const QDateTime Fields = DateTimeToQDateTime(Start, Qt::UTC);
    const QString TimeText = Fields.time().toString(QStringLiteral("HH:mm"));
    const QString DateText = QLocale().toString(Fields.date(), QLocale::ShortFormat);
    // A start below 1 means no usable date. The suffix is then empty and the event, startup and
    // logon texts stand alone.
    const QString Starting =
        Start >= 1 ? TryFormat(TrT(", starting at %0:s on %1:s"), {TimeText, DateText}) : QString();
    // The cases are the Task Scheduler's own trigger type values, not positions in
    // TWinTaskTriggerType, so reordering that enumeration does not affect them as long as
    // TriggerTypeToApi is kept right.
    switch (TriggerTypeToApi(FTriggerType)) {
    case 0:
        return TrT("On an event") + Starting;
    case 1:
        return TryFormat(TrT("At %0:s on %1:s"), {TimeText, DateText});
    case 2: {
        const quint16 Days = DaysInterval();
        // Covers an interval of 1 as well as the 0 that DaysInterval gives for missing or
        // unreadable text.
        if (Days < 2)
            return TryFormat(TrT("At %s every day"), {TimeText});
        QString Text = TryFormat(TrT("At %0:s every %1:u days"), {TimeText, Days});
        // Tests the stored text, not the number of seconds: the repetition part is added as soon
        // as an interval is written down.
        if (!TaskChildText(pTrigger.firstChildElement(QStringLiteral("Repetition")),
                QStringLiteral("Interval"))
                 .isEmpty())
            Text += TryFormat(TrT(" - After triggered, repeat every %0:s for a duration of %1:s"),
                {IntervalToString(Interval()), IntervalToString(Duration())});
        return Text;
    }
    case 3:
        // WeeksInterval gives 0 when nothing is stored, which reads as weekly just like 1; from 2
        // upwards the number is named.
        if (WeeksInterval() < 2)
            return TryFormat(TrT("At %0:s every %1:s of every week, starting %2:s"),
                {TimeText, DaysOfWeekToString(DaysOfWeek()), DateText});
        return TryFormat(TrT("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
            {TimeText, DaysOfWeekToString(DaysOfWeek()), WeeksInterval(), DateText});
    case 4:
        if (FTriggerType == ttMonthlyDow)
            return TryFormat(TrT("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                {WeeksOfMonthToString(WeeksOfMonth()), DaysOfWeekToString(DaysOfWeek()),
                    MonthsToString(MonthsOfYear()), DateText});
        return TryFormat(TrT("At %0:s on %1:s of %2:s, starting %3:s"),
            {TimeText, DaysOfMonthToString(DaysOfMonth()), MonthsToString(MonthsOfYear()),
                DateText});
    case 5:
        return TryFormat(TrT("Runs on the %0:s %1:s, each %2:s starting %3:s"),
            {WeeksOfMonthToString(WeeksOfMonth()), DaysOfWeekToString(DaysOfWeek()),
                MonthsToString(MonthsOfYear()), DateText});
    case 6:
        return TrT("When computer is idle");
    case 7:
        return TrT("When task is created or modified");
    case 8:
        return TrT("At system startup") + Starting;
    case 9: {
        // An empty user id means the trigger is not bound to one user.
        const QString User = LogonUserId();
        return (User.isEmpty() ? TrT("At logon of any user")
                               : TryFormat(TrT("At logon of %s"), {User}))
            + Starting;
    }
    default:
        return TrT("Unknown");
    }
}

TWinTaskTrigger* TWinTaskTriggers::New(TWinTaskTriggerType ATriggerType)
{
    // The Triggers section is created on demand, and the element is put into the document first,
    // so that the wrapper refers to a node that is already part of the definition.
    QDomElement Triggers = FTask->Section(QStringLiteral("Triggers"), true);
    QDomDocument Doc = Triggers.ownerDocument();
    QDomElement Element = Doc.createElement(TriggerElementName(ATriggerType));
    Triggers.appendChild(Element);
    const QString Schedule = ScheduleElementName(ATriggerType);
    // The schedule child must exist before Add, because the wrapper derives its type from it.
    // Without it a new daily trigger would come out as ttCustom and ignore SetDaysInterval and the
    // other calendar setters.
    if (!Schedule.isEmpty())
        TaskChild(Element, Schedule, true);
    SetTaskChildText(Element, QStringLiteral("Enabled"), QStringLiteral("true"));
    return Add(Element);
}

// Wraps an element that is already in the document. Ownership and pointer lifetime are as for
// TWinTaskActions::Add.
TWinTaskTrigger* TWinTaskTriggers::Add(const QDomElement& ATrigger)
{
    FItems.push_back(std::make_unique<TWinTaskTrigger>(ATrigger));
    return FItems.back().get();
}

void TWinTaskTriggers::ClearAll()
{
    // Works as for the actions: the section is not created just to be emptied, and the wrappers go
    // after their nodes.
    QDomElement Triggers = FTask->Section(QStringLiteral("Triggers"), false);
    while (!Triggers.isNull() && !Triggers.firstChildElement().isNull())
        Triggers.removeChild(Triggers.firstChildElement());
    FItems.clear();
}

void TWinTaskTriggers::Remove(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    // The node is detached while the wrapper still holds its handle; the wrappers behind it then
    // move down by one.
    QDomElement Element = FItems[AIndex]->TaskTrigger();
    Element.parentNode().removeChild(Element);
    FItems.erase(FItems.begin() + AIndex);
}

TWinTaskTrigger* TWinTaskTriggers::Items(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[Index].get() : nullptr;
}

// ---- Settings ----

namespace {
const QString SettingsPath = QStringLiteral("Settings");
const QString IdlePath = QStringLiteral("Settings/IdleSettings");
// Positions are the values of MultipleInstancesToApi, not of the enumeration: both the getter and
// the setter go through that conversion.
const char* const PolicyNames[] = {"Parallel", "Queue", "IgnoreNew", "StopExisting"};

// Whole hours as hours: the day form would drop what is left over a whole day (30 hours
// would read back as 24).
QString HoursToDuration(int Hours)
{
    return QStringLiteral("PT%1H").arg(Hours);
}
}  // namespace

// Generates a getter and setter pair for a flag directly below Settings. The getter does not
// create the section and falls back to Default through ReadBool; the setter writes the value out
// even when it equals the default, so an explicit choice stays visible in the XML.
#define TASK_BOOL_SETTING(Getter, Setter, Element, Default)                                        \
    bool TWinTaskSettings::Getter() const                                                          \
    {                                                                                              \
        return ReadBool(FTask->Section(SettingsPath, false), QStringLiteral(Element), Default);    \
    }                                                                                              \
    void TWinTaskSettings::Setter(bool Value)                                                      \
    {                                                                                              \
        FTask->WriteText(SettingsPath, QStringLiteral(Element), BoolText(Value));                  \
    }

// The last argument is what an absent element means in the Task Scheduler schema. Changing one
// would alter how existing task files without that element are understood, such as the two battery
// flags, which count as on when missing.
TASK_BOOL_SETTING(AllowDemandStart, SetAllowDemandStart, "AllowStartOnDemand", true)
TASK_BOOL_SETTING(AllowHardTerminate, SetAllowHardTerminate, "AllowHardTerminate", true)
TASK_BOOL_SETTING(Hidden, SetHidden, "Hidden", false)
TASK_BOOL_SETTING(WakeToRun, SetWakeToRun, "WakeToRun", false)
TASK_BOOL_SETTING(RunIfMissed, SetRunIfMissed, "StartWhenAvailable", false)
TASK_BOOL_SETTING(RunOnlyIfIdle, SetRunOnlyIfIdle, "RunOnlyIfIdle", false)
TASK_BOOL_SETTING(RunOnlyIfNetwork, SetRunOnlyIfNetwork, "RunOnlyIfNetworkAvailable", false)
TASK_BOOL_SETTING(DisallowOnBatteries, SetDisallowOnBatteries, "DisallowStartIfOnBatteries", true)
TASK_BOOL_SETTING(StopOnBatteries, SetStopOnBatteries, "StopIfGoingOnBatteries", true)
TASK_BOOL_SETTING(Enabled, SetEnabled, "Enabled", true)

#undef TASK_BOOL_SETTING

TWinTaskCompatibility TWinTaskSettings::Compatibility() const
{
    // the schema keeps it as the task's version: 1.0 (AT) … 1.4
    QString Version = FTask->Section(QString(), false)
                          .attribute(QStringLiteral("version"), QStringLiteral("1.2"));
    // Takes the part after the dot: "1.2" gives 2. Without a dot indexOf returns -1, so mid starts
    // at 0 and the whole text is converted; text that is no number gives 0.
    const int Minor = Version.mid(Version.indexOf(u'.') + 1).toInt();
    return CompatibilityFromApi(Minor);
}

void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility Value)
{
    // An empty path addresses the Task element itself, whose version attribute holds the level;
    // the getter reads the same place.
    FTask->Section(QString(), true)
        .setAttribute(
            QStringLiteral("version"), QStringLiteral("1.%1").arg(CompatibilityToApi(Value)));
}

TMultipleInstances TWinTaskSettings::MultipleInstances() const
{
    const QString Text = FTask->ReadText(SettingsPath, QStringLiteral("MultipleInstancesPolicy"));
    // A missing policy and an unknown one differ: no text gives miIgnoreNew, while text that
    // matches none of the four names falls through to miParallel. The comparison is
    // case-sensitive.
    if (Text.isEmpty())
        return miIgnoreNew;
    for (int i = 0; i < 4; ++i)
        if (Text == QLatin1String(PolicyNames[i]))
            return MultipleInstancesFromApi(i);
    return miParallel;
}

void TWinTaskSettings::SetMultipleInstances(TMultipleInstances Value)
{
    FTask->WriteText(SettingsPath, QStringLiteral("MultipleInstancesPolicy"),
        QLatin1String(PolicyNames[MultipleInstancesToApi(Value)]));
}

TThreadPriority TWinTaskSettings::Priority() const
{
    const QString Text = FTask->ReadText(SettingsPath, QStringLiteral("Priority"));
    // 7 stands in when no priority is stored. Text that is not a number converts to 0 and goes to
    // PriorityFromApi as such.
    return PriorityFromApi(Text.isEmpty() ? 7 : Text.toInt());
}

void TWinTaskSettings::SetPriority(TThreadPriority Value)
{
    FTask->WriteText(
        SettingsPath, QStringLiteral("Priority"), QString::number(PriorityToApi(Value)));
}

int TWinTaskSettings::RestartCount() const
{
    // A missing RestartOnFailure section or Count reads as 0, because toInt gives 0 for an empty
    // text.
    return FTask
        ->ReadText(SettingsPath + QStringLiteral("/RestartOnFailure"), QStringLiteral("Count"))
        .toInt();
}

void TWinTaskSettings::SetRestartCount(int Value)
{
    FTask->WriteText(SettingsPath + QStringLiteral("/RestartOnFailure"), QStringLiteral("Count"),
        QString::number(Value));
}

int TWinTaskSettings::RestartInterval() const
{
    // Integer division drops the seconds left over: a stored 90 seconds reads as 1 minute, and
    // less than 60 seconds as 0.
    return int(DurationToSeconds(FTask->ReadText(
                   SettingsPath + QStringLiteral("/RestartOnFailure"), QStringLiteral("Interval")))
        / 60);
}

void TWinTaskSettings::SetRestartInterval(int Minutes)
{
    // Negative minutes are raised to 0 before the cast, which would otherwise turn them into a
    // huge unsigned number.
    FTask->WriteText(SettingsPath + QStringLiteral("/RestartOnFailure"), QStringLiteral("Interval"),
        SecondsToDuration(quint32(qMax(Minutes, 0)) * 60));
}

int TWinTaskSettings::ExecutionTimeLimit() const
{
    // Fetches the element rather than its text, so that an absent limit, which means 72 hours, is
    // told apart from one that is stored. Parts of an hour are dropped: 5400 seconds read as 1.
    const QDomElement Element =
        FTask->Section(SettingsPath, false).firstChildElement(QStringLiteral("ExecutionTimeLimit"));
    if (Element.isNull())
        return 72;
    return int(DurationToSeconds(Element.text()) / 3600);
}

void TWinTaskSettings::SetExecutionTimeLimit(int Hours)
{
    FTask->WriteText(SettingsPath, QStringLiteral("ExecutionTimeLimit"),
        Hours <= 0 ? QString() : HoursToDuration(Hours));
}

int TWinTaskSettings::DeleteExpiredTaskAfter() const
{
    const QString Text = FTask->ReadText(SettingsPath, QStringLiteral("DeleteExpiredTaskAfter"));
    // No text means expired tasks are kept, reported as -1. This must be tested before the
    // conversion, since 0 hours is a setting of its own.
    if (Text.isEmpty())
        return -1;
    return int(DurationToSeconds(Text) / 3600);
}

void TWinTaskSettings::SetDeleteExpiredTaskAfter(int Hours)
{
    QString Text;
    // Zero needs an explicit duration so that it does not read back as -1. Negative hours leave
    // Text empty, which the getter reports as -1; 48 is written as "PT48H".
    if (Hours == 0)
        Text = QStringLiteral("PT0S");
    else if (Hours > 0)
        Text = HoursToDuration(Hours);
    FTask->WriteText(SettingsPath, QStringLiteral("DeleteExpiredTaskAfter"), Text);
}

quint32 TWinTaskIdleSettings::IdleDuration() const
{
    const QString Text = FTask->ReadText(IdlePath, QStringLiteral("Duration"));
    // Missing or empty text counts as 600 seconds, ten minutes; a stored duration is used as it
    // is, without a lower limit.
    return Text.isEmpty() ? 600 : DurationToSeconds(Text);
}

void TWinTaskIdleSettings::SetIdleDuration(quint32 Seconds)
{
    FTask->WriteText(IdlePath, QStringLiteral("Duration"), SecondsToDuration(Seconds));
}

quint32 TWinTaskIdleSettings::WaitTimeout() const
{
    const QString Text = FTask->ReadText(IdlePath, QStringLiteral("WaitTimeout"));
    // Falls back to one hour in the same way, testing the text and not the converted number.
    return Text.isEmpty() ? 3600 : DurationToSeconds(Text);
}

void TWinTaskIdleSettings::SetWaitTimeout(quint32 Seconds)
{
    FTask->WriteText(IdlePath, QStringLiteral("WaitTimeout"), SecondsToDuration(Seconds));
}

bool TWinTaskIdleSettings::RestartOnIdle() const
{
    return ReadBool(FTask->Section(IdlePath, false), QStringLiteral("RestartOnIdle"), false);
}

void TWinTaskIdleSettings::SetRestartOnIdle(bool Value)
{
    FTask->WriteText(IdlePath, QStringLiteral("RestartOnIdle"), BoolText(Value));
}

bool TWinTaskIdleSettings::StopOnIdleEnd() const
{
    // True when missing, the opposite of RestartOnIdle, so switching it off has to be written out,
    // which SetStopOnIdleEnd does by storing "false" instead of removing the element.
    return ReadBool(FTask->Section(IdlePath, false), QStringLiteral("StopOnIdleEnd"), true);
}

void TWinTaskIdleSettings::SetStopOnIdleEnd(bool Value)
{
    FTask->WriteText(IdlePath, QStringLiteral("StopOnIdleEnd"), BoolText(Value));
}
