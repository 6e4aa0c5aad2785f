#include "apps/slotwright/SlotwrightMain.h"

#include "common/DamagedSettings.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/WinApiUtils.h"
#include "common/MessageService.h"
#include "common/ProgramStart.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/BuildInfo.h"
#include "platform/Translation.h"

#include <QFileInfo>

#include <cstdio>

const TOptionTable SlotwrightOptions = {
    {"ini", "FILE",
        "another settings file (.ini is added to a name without a dot; a relative name lies in "
        "the suite's default settings folder)"},
    {"delay", "N", "the seconds a message of the step stays (5)"},
    {"interactive", nullptr, "started by hand: a step already run today may be run again"},
    {"dark", nullptr, "the dark style"},
};

namespace {

bool IsOption(const QString& Arg)
{
    return Arg.startsWith(QLatin1Char('-')) || Arg.startsWith(QLatin1Char('/'));
}

// The option word of Arg (before ':', without its sign) and its value.
void SplitOption(const QString& Arg, QString& Name, QString& Value, bool& HasValue)
{
    const QString body = Arg.mid(1);
    const qsizetype colon = body.indexOf(QLatin1Char(':'));
    HasValue = colon >= 0;
    Name = HasValue ? body.left(colon) : body;
    Value = HasValue ? body.mid(colon + 1) : QString();
}

int LeadingNumber(const QString& Text, int Default)
{
    qsizetype n = 0;
    while (n < Text.size() && Text.at(n).isDigit())
        ++n;
    bool ok = false;
    const int value = Text.left(qMin<qsizetype>(n, 6)).toInt(&ok);
    return ok ? value : Default;
}

}  // namespace

TSlotwrightCommand ParseSlotwrightCommand(const QStringList& Args, const QString& AppPath)
{
    TSlotwrightCommand c;
    for (const QString& arg : Args) {
        if (!IsOption(arg)) {
            c.SchedName = arg;
            continue;
        }
        QString name, value;
        bool hasValue = false;
        SplitOption(arg, name, value, hasValue);
        // Any abbreviation of our words, tested in this order; every other option is the
        // main program's and passes through.
        const bool named = !name.isEmpty();
        if (named && hasValue && IsAbbrevOf(name, QStringLiteral("ini")) && !value.isEmpty()) {
            QString file = ExpandFolderPlaceholders(value);
            if (!QFileInfo(file).fileName().contains(QLatin1Char('.')))
                file += QStringLiteral(".ini");
            if (!file.startsWith(QLatin1Char('/'))) {
                QString folder = AppPath;
                if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
                    folder += QLatin1Char('/');
                file = folder + file;
            }
            c.IniName = file;
            c.UseAltIni = true;
        } else if (named && IsAbbrevOf(name, QStringLiteral("delay"))) {
            c.Wait = LeadingNumber(value, 5);
        } else if (named && !hasValue && IsAbbrevOf(name, QStringLiteral("interactive"))) {
            c.IntAct = true;
        } else if (named && !hasValue && IsAbbrevOf(name, QStringLiteral("dark"))) {
            c.UseDarkMode = true;
        } else {
            c.OtherOptions.append(arg);
        }
    }
    return c;
}

QStringList DefOptions(const TSlotwrightCommand& Command, const QString& IniName)
{
    QStringList options {QStringLiteral("-hide"), QStringLiteral("-logmode:1")};
    if (Command.UseAltIni)
        options.append(QStringLiteral("-ini:") + IniName);
    return options;
}

TSlotwrightStart ReadSlotwrightStart(const QStringList& Args)
{
    TSlotwrightStart start;
    InitProgramInfo(QStringLiteral("Slotwright"), QStringLiteral(" - Vers. 3.10"),
                    QStringLiteral(SORVANE_COPYRIGHT), start.ProgVersDate, start.ProgVersName, 2);
    GetUserDataFolders(start.AppPath, start.UserPath);
    start.JobDir = start.UserPath + QStringLiteral("Sorvex/");
    TStepEnvironment& env = start.Env;
    env.IsBatch = IsUnattendedRun();
    env.EventSource = EventSourceExists(QStringLiteral("Sorvane"));
    env.SvPath = FindMainProgram();
    if (!InitSettingsFolder(TSettingsRule::Registered))
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(Tr("The settings folder cannot be created: the settings "
                                       "will not be saved.")));
    env.IniName = DefaultProgramIniFile();
    MigrateFromSettingsFolder(env.IniName);
    start.Command = ParseSlotwrightCommand(Args, start.AppPath);
    if (start.Command.UseAltIni)
        env.IniName = start.Command.IniName;
    env.IntAct = start.Command.IntAct;
    env.Wait = start.Command.Wait;

    // Before anything can write over it.
    env.SettingsProblem = KeepDamagedSettings(env.IniName);
    auto ini = TUnicodeIniFile::CreateForRead(env.IniName);
    start.JobDir = ini->ReadString(QStringLiteral("Config"), QStringLiteral("JobDir"), start.JobDir);
    QStringList problems;
    start.Schedules = ReadSchedules(*ini, &problems);
    for (const QString& problem : problems)
        qWarning("%s: %s", qUtf8Printable(env.IniName), qUtf8Printable(problem));
    return start;
}

bool CheckSchedule(const TSlotwrightCommand& Command, TSchedules& Schedules, const TStepEnvironment& Env,
                   int& ExitCode)
{
    auto event = [&Env](quint32 Id, const QStringList& Strings) {
        if (Env.EventSource && Env.WriteEvent)
            Env.WriteEvent(TEventType::Error, Id, Strings);
    };
    auto box = [](const QString& Text) {
        MessageService().ShowMessage(mtError, QString(), Text, TMsgDlgButtons {mbOK}, mbOK);
    };
    // An unattended run that ends before its step says why on standard error as well, which
    // a timer's service hands to the journal: the system log may not be there to take it.
    auto note = [&Env](const QString& Text) {
        if (Env.IsBatch)
            std::fprintf(stderr, "slotwright: %s\n", qUtf8Printable(Text));
    };
    // A step on what could be read of damaged settings would start its rotation anew.
    if (!Env.SettingsProblem.isEmpty() && !Command.SchedName.isEmpty()) {
        if (Env.IsBatch) {
            event(EvNoSchedule, {Command.SchedName, Env.IniName});
            note(Env.SettingsProblem);
        } else {
            box(Env.SettingsProblem);
        }
        ExitCode = ecNoSchedule;
        return true;
    }
    // Without the main program a step cannot run; the list can still be kept in the window.
    if (Env.SvPath.isEmpty()) {
        const QString text = Tr("\"%1\" not found on this system!").arg(MainProgramName);
        if (Env.IsBatch) {
            event(EvNoSorvex, {text});
            note(text);
        } else {
            box(text);
        }
        ExitCode = ecNoMainProgram;
        return !Command.SchedName.isEmpty() || (Env.IsBatch && !HasDisplay());
    }
    const bool iniExists = QFileInfo(Env.IniName).isFile();
    const QString noFile = Tr("File\n\"%1\"\nnot found!").arg(Env.IniName);
    if (!Env.IsBatch && !iniExists && !Command.SchedName.isEmpty())
        box(QStringLiteral("Sorvane\n") + noFile);
    ExitCode = ecNoSchedule;
    if (!iniExists || Command.SchedName.isEmpty()) {
        // With no schedule named the window is what is asked for: it opens wherever it can
        // be shown (a scheduled start with a display counts as unattended otherwise).
        const bool ends = Env.IsBatch && (!Command.SchedName.isEmpty() || !HasDisplay());
        if (ends) {
            event(EvNoSchedule, {Command.SchedName, Env.IniName});
            note(iniExists ? Tr("No schedule named on the command line!") : noFile);
            if (!Env.SettingsProblem.isEmpty())
                note(Env.SettingsProblem);
        }
        return ends;
    }
    const int index = FindScheduleItem(Schedules, Command.SchedName);
    if (index < 0) {
        const QString text = Tr("Schedule \"%1\" not found!").arg(Command.SchedName);
        if (Env.IsBatch) {
            event(EvNoSchedule, {Command.SchedName, Env.IniName});
            note(text);
        } else {
            box(text);
        }
        return Env.IsBatch;
    }
    const QStringList options =
        Command.OtherOptions.isEmpty() ? DefOptions(Command, Env.IniName) : Command.OtherOptions;
    switch (RunScheduleStep(Schedules[index], index, options, Env)) {
    case TStepResult::StartFailed:
    case TStepResult::Invalid:
        ExitCode = ecStartFailed;
        break;
    case TStepResult::StoreFailed:
        ExitCode = ecStoreFailed;
        break;
    default:
        ExitCode = ecStepDone;
    }
    return true;
}
