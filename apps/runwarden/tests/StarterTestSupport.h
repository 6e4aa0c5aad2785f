#pragma once

// What Runwarden's test modules share: small file helpers, the controls of a window found by
// their object names, and display variables set for a while.

#include "tests/support/Controls.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace sorvane::test {

inline QString WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        File.write(Bytes);
    return Path;
}

inline QByteArray ReadFile(const QString& Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// WAYLAND_DISPLAY and DISPLAY as given (empty: unset), and no XDG_SESSION_TYPE, while it lives;
// what was there before comes back.
class ScopedDisplayVariables {
public:
    ScopedDisplayVariables(const QByteArray& Wayland, const QByteArray& Display)
        : m_wayland(qgetenv("WAYLAND_DISPLAY")), m_display(qgetenv("DISPLAY")),
          m_session(qgetenv("XDG_SESSION_TYPE"))
    {
        qunsetenv("XDG_SESSION_TYPE");
        Set("WAYLAND_DISPLAY", Wayland);
        Set("DISPLAY", Display);
    }
    ~ScopedDisplayVariables()
    {
        Set("WAYLAND_DISPLAY", m_wayland);
        Set("DISPLAY", m_display);
        if (!m_session.isEmpty())
            qputenv("XDG_SESSION_TYPE", m_session);
    }
    ScopedDisplayVariables(const ScopedDisplayVariables&) = delete;
    ScopedDisplayVariables& operator=(const ScopedDisplayVariables&) = delete;

private:
    static void Set(const char* Name, const QByteArray& Value)
    {
        Value.isEmpty() ? qunsetenv(Name) : qputenv(Name, Value);
    }
    QByteArray m_wayland, m_display, m_session;
};

}  // namespace sorvane::test
