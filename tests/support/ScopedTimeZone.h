#pragma once

// TZ set for the life of the object; the C library reads the zone rules again on each side.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace sorvane::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

}  // namespace sorvane::test
