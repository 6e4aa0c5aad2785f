#pragma once

// Ending the session or the computer's run: log off, power off, restart, suspend, hibernate;
// and locking the screen before an unattended run.
// The real implementation asks systemd-logind; tests install a recorder instead, so that no
// test ever acts on the machine.

#include <QString>

namespace platform {

enum class PowerAction { LogOff, PowerOff, Reboot, Suspend, Hibernate, LockScreen };

class PowerActions {
public:
    virtual ~PowerActions() = default;
    // Lets the session end although we asked to delay it. We never hold such a block, so
    // the real implementation only answers true.
    virtual bool releaseShutdownBlock() = 0;
    // Asks for Action without any interactive authentication. False with ErrorText (the
    // refusal as the system words it) when it is refused or cannot be asked for.
    virtual bool request(PowerAction action, QString& errorText) = 0;
};

// Through logind's command-line clients, started without a shell:
//   systemctl --no-ask-password poweroff | reboot | suspend | hibernate
//   loginctl --no-ask-password terminate-session | lock-session <$XDG_SESSION_ID, else "auto">
// polkit decides: the active local session may, a run without a session or with other users
// logged in is refused. The client names can be replaced (tests use stand-ins).
class LogindPowerActions : public PowerActions {
public:
    explicit LogindPowerActions(const QString& systemctl = QStringLiteral("systemctl"),
        const QString& loginctl = QStringLiteral("loginctl"));
    bool releaseShutdownBlock() override;
    bool request(PowerAction action, QString& errorText) override;

private:
    QString m_systemctl;
    QString m_loginctl;
};

// The implementation in use: the logind one unless another was installed. Not owned;
// nullptr restores the logind one.
PowerActions& powerActions();
void setPowerActions(PowerActions* actions);

}  // namespace platform
