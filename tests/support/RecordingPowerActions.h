/*
 * Gives the code under test a power layer whose answers the test picks beforehand. The constructor
 * registers the object and the destructor registers nullptr, so when two recorders overlap, the
 * end of one leaves none installed. Both overrides append to the same list, which therefore shows
 * whether the release came before the request. Refusals are matched by the words that name()
 * returns.
 */
#pragma once

// Stands in for the power layer in tests: records what was asked for, in order, and acts on
// nothing. Install with platform::setPowerActions(&recorder); the destructor uninstalls.

#include "platform/PowerActions.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace sorvane::test {

class RecordingPowerActions : public platform::PowerActions {
public:
    RecordingPowerActions() { platform::setPowerActions(this); }
    ~RecordingPowerActions() override { platform::setPowerActions(nullptr); }
    RecordingPowerActions(const RecordingPowerActions&) = delete;
    RecordingPowerActions& operator=(const RecordingPowerActions&) = delete;

    static QString name(platform::PowerAction action)
    {
        switch (action) {
        case platform::PowerAction::LogOff:
            return QStringLiteral("logoff");
        case platform::PowerAction::PowerOff:
            return QStringLiteral("poweroff");
        case platform::PowerAction::Reboot:
            return QStringLiteral("reboot");
        case platform::PowerAction::Suspend:
            return QStringLiteral("suspend");
        case platform::PowerAction::Hibernate:
            return QStringLiteral("hibernate");
        case platform::PowerAction::LockScreen:
            return QStringLiteral("lock");
        }
        return QString();
    }

    bool releaseShutdownBlock() override
    {
        calls << QStringLiteral("release");
        return true;
    }
    bool request(platform::PowerAction action, QString& errorText) override
    {
        // Recorded before the refusal check, so a refused action is in calls too: with "reboot" in
        // refused, a Reboot adds "reboot", sets errorText and returns false.
        const QString n = name(action);
        calls << n;
        if (refused.contains(n)) {
            errorText = refusal;
            return false;
        }
        return true;
    }

    QStringList calls;
    QSet<QString> refused;  // names of actions to refuse
    QString refusal = QStringLiteral("Access denied");
};

}  // namespace sorvane::test
