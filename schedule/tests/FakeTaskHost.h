#pragma once

// Stands in for systemctl, loginctl and crontab in tests: records each call and answers as told.

#include "schedule/TaskUnits.h"

#include <QList>
#include <QStringList>

class TFakeTaskHost : public ITaskCommandHost {
public:
    struct Call {
        QString Program;
        QStringList Arguments;
        QByteArray Input;
    };
    TFakeTaskHost() { SetTaskCommandHost(this); }
    ~TFakeTaskHost() override { SetTaskCommandHost(nullptr); }
    TFakeTaskHost(const TFakeTaskHost&) = delete;
    TFakeTaskHost& operator=(const TFakeTaskHost&) = delete;

    int Run(const QString& Program, const QStringList& Arguments, const QByteArray& Input,
        QByteArray& Output, int& ExitCode) override
    {
        Calls.append({Program, Arguments, Input});
        Output.clear();
        ExitCode = 0;
        LastError.clear();
        if (Program == QLatin1String("systemctl")) {
            ExitCode = SystemdAnswers ? 0 : 1;
            // "--user <verb> ...": a verb the manager refuses
            if (Arguments.size() > 1 && FailingSystemctl.contains(Arguments.at(1))) {
                ExitCode = 1;
                LastError = SystemctlError;
            }
        } else if (Program == QLatin1String("loginctl")) {
            if (Arguments.contains(QStringLiteral("show-user")))
                Output = Lingering ? "Linger=yes\n" : "Linger=no\n";
            else if (Arguments.contains(QStringLiteral("enable-linger")))
                ExitCode = LingerAllowed ? (Lingering = true, 0) : 1;
        } else if (Program == QLatin1String("crontab")) {
            if (Arguments == QStringList {QStringLiteral("-l")}) {
                Output = Crontab;
                ExitCode = Crontab.isEmpty() ? 1 : 0;
            } else if (CrontabWriteFails) {
                ExitCode = 1;
            } else {
                Crontab = Input;
            }
        }
        return 0;
    }
    bool HasProgram(const QString& Program) override
    {
        return Program == QLatin1String("systemctl") ? HasSystemctl
            : Program == QLatin1String("crontab")    ? HasCrontab
                                                     : false;
    }
    bool CronDaemonRuns() override { return CronRuns; }
    QByteArray ErrorOutput() const override { return LastError; }
    QStringList SystemctlCalls() const
    {
        QStringList Lines;
        for (const Call& C : Calls)
            if (C.Program == QLatin1String("systemctl"))
                Lines.append(C.Arguments.join(u' '));
        return Lines;
    }

    bool HasSystemctl = false;
    bool SystemdAnswers = false;
    bool HasCrontab = false;
    bool CronRuns = false;  // a cron daemon runs
    bool CrontabWriteFails = false;  // "crontab -" refuses the new table
    bool Lingering = false;  // logind keeps the user's manager after logout
    bool LingerAllowed = true;  // logind grants enable-linger
    QStringList FailingSystemctl;  // verbs of systemctl --user that fail
    QByteArray SystemctlError;  // what a failing one says on standard error
    QByteArray Crontab;
    QList<Call> Calls;
    QByteArray LastError;
};
