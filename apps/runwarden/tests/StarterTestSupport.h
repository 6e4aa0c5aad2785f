#pragma once

// What Runwarden's test modules share: small file helpers, the controls of a window found by
// their object names, and display variables set for a while.

#include <QByteArray>
#include <QFile>
#include <QWidget>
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

// The control named Name of Window itself, not of a dialog the window owns; a missing one
// ends the test run, since every use after it would fail anyway.
template <class T>
T& Control(const QWidget& Window, const char* Name)
{
    for (T* Found : Window.findChildren<T*>(QLatin1String(Name)))
        if (Found->window() == &Window)
            return *Found;
    qFatal("%s has no control named %s", Window.metaObject()->className(), Name);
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
