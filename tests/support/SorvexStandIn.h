#pragma once

// The stand-in for the main backup program in tests: an executable named "sorvex" (built into
// <build>/tests/support-bin/) that records each call as one JSON line and ends as the test
// asks. It never shows a window.
//
// Each call appends to the record file one object with:
//   arguments   the arguments exactly as received (without the program path)
//   options     [{name, value}] for each option ("-word[:value]", or "/word[:value]" where the
//               word abbreviates one of the main program's option words); value is null
//               without a colon
//   positional  the other arguments; the first one is the job file
//   user, uid, home, cwd, pid
//   scheduledTask  the variable SORVANE_SCHEDULED_TASK, set by the runner of scheduled tasks
//   job         the job file as given ("" without one), jobExists
//   jobContent  the job file's text (decoded from UTF-16 or UTF-8)
//   jobKeys     {section: {key: value}} as the job's INI reader gives them
//
// Controls, each taken from the job's section [StandIn] (key in brackets), else from the
// environment variable:
//   record file        [Record]      SORVEX_STANDIN_RECORD   (no record without one)
//   exit code          [ExitCode]    SORVEX_STANDIN_EXIT
//   sleep before end   [SleepMs]     SORVEX_STANDIN_SLEEP_MS
//   bytes to stdout    [FloodBytes]  SORVEX_STANDIN_FLOOD
//   signal to end by   [Signal]      SORVEX_STANDIN_SIGNAL   (sent to itself after the sleep)
//   files to restore   [RestoreFiles] SORVEX_STANDIN_RESTORE_FILES
// Without an exit code: 1 when the job file is missing, 2 when the job's [Global] Destination
// is empty, an absent volume or cannot be made (it is created), 3 when [Dir000] Source is no
// folder, 4 when a restore stopped half-way, else 0.
//
// With "files to restore" a restore job (section [Restore]) is carried out as plain copies,
// as the main program does it for a backup of plain copies: with ClearDest=1 everything in
// DestDir goes first, then the files below Source are copied into DestDir in the order of
// their paths, at most that many (a negative number: all). A number below the count of files
// is a restore that fails half-way: the target is left cleared and partly restored. Without
// it the stand-in touches no restore target.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace sorvane::test {

inline constexpr char StandInRecordVar[] = "SORVEX_STANDIN_RECORD";
inline constexpr char StandInExitVar[] = "SORVEX_STANDIN_EXIT";
inline constexpr char StandInSleepVar[] = "SORVEX_STANDIN_SLEEP_MS";
inline constexpr char StandInFloodVar[] = "SORVEX_STANDIN_FLOOD";
inline constexpr char StandInSignalVar[] = "SORVEX_STANDIN_SIGNAL";
inline constexpr char StandInRestoreFilesVar[] = "SORVEX_STANDIN_RESTORE_FILES";

// The stand-in's executable.
inline QString standInProgram()
{
    return QStringLiteral(SORVANE_SORVEX_STANDIN);
}

// The folder that holds only the stand-in, for PATH or the machine store in tests.
inline QString standInFolder()
{
    const QString program = standInProgram();
    return program.left(program.lastIndexOf(QLatin1Char('/')));
}

// The calls recorded in File, oldest first; lines that are no JSON object are skipped.
inline QList<QJsonObject> readStandInRecords(const QString& file)
{
    QList<QJsonObject> records;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return records;
    const QList<QByteArray> lines = input.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            records.append(document.object());
    }
    return records;
}

// The "arguments" of a record as a list.
inline QStringList recordedArguments(const QJsonObject& record)
{
    QStringList arguments;
    const QJsonArray array = record.value(QStringLiteral("arguments")).toArray();
    for (const QJsonValue& value : array)
        arguments.append(value.toString());
    return arguments;
}

}  // namespace sorvane::test
