/*
 * Reads the effective user, the host name and a steady clock through POSIX calls, afresh each
 * time; a failed name lookup gives an empty string.
 */
#include "platform/HostInfo.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The password-database entry of the effective user; False when there is none.
bool readOwnEntry(passwd& entry, std::vector<char>& buffer)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it states no limit; 4096 is then a first guess, which ERANGE doubles
    // up to 1 MiB.
    buffer.resize(size > 0 ? std::size_t(size) : 4096);
    passwd* found = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 with found null, so both are tested.
        return rc == 0 && found;
    }
}

} // namespace

QString loginName()
{
    passwd entry {};
    // The strings in entry point into buffer, so it must outlive their decoding.
    std::vector<char> buffer;
    if (!readOwnEntry(entry, buffer) || !entry.pw_name)
        return QString();
    return QFile::decodeName(entry.pw_name);
}

QString realUserName()
{
    passwd entry {};
    std::vector<char> buffer;
    if (!readOwnEntry(entry, buffer) || !entry.pw_gecos)
        return QString();
    // "Full Name,Room,Work phone,Home phone,Other"
    return QString::fromUtf8(entry.pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

QString shortHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The byte held back stays zero, so a truncated name is still terminated.
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromUtf8(name).section(QLatin1Char('.'), 0, 0);
}

std::uint64_t monotonicMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2345.
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

} // namespace platform
