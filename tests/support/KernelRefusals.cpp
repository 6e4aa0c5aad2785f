// The preloaded refusals of KernelRefusals.h. No Qt: it is loaded into whatever program it
// is given to.

#include "tests/support/KernelRefusals.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// RTLD_NEXT searches only the libraries after this one, so a wrapper reaches the definition it
// hides. An ordinary lookup could return the wrapper itself and recurse without end.
template<typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool isUnnamedOpen(int flags)
{
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared: a test for any common
    // bit would also catch plain directory opens.
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// Callers pass the third argument only with these flags; fetching it in other cases would read an
// argument that was never given.
bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || isUnnamedOpen(flags);
}

// What an open with Flags meets: 0 to go on (Flags perhaps changed), else the errno.
int refusalOfOpen(int& flags)
{
    if (!isUnnamedOpen(flags))
        return 0;
    const char* refusal = std::getenv(sorvane::test::RefuseUnnamedVariable);
    if (refusal == nullptr || *refusal == '\0')
        return 0;
    if (std::strcmp(refusal, sorvane::test::RefuseUnknownFlag) == 0) {
        // The kernel sees what it knows of the flag: O_DIRECTORY, with O_RDWR.
        flags &= ~(O_TMPFILE & ~O_DIRECTORY);
        // The caller's flags are changed by reference, so the real call still runs, now as an
        // attempt to open the folder itself for writing, and the kernel supplies the error.
        return 0;
    }
    // A value of "95" gives errno 95. Text without a leading number makes atoi return 0, which
    // becomes EINVAL, so every other non-empty value still refuses.
    const int error = std::atoi(refusal);
    return error > 0 ? error : EINVAL;
}

bool hasDacReadSearch()
{
    // Version 3 spreads the capabilities over 32-bit words, hence the array. The header's pid
    // stays 0, which means the calling thread.
    __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capability 2, for instance, is bit 2 of word 0, mask 4.
    return (data[CAP_DAC_READ_SEARCH / 32].effective & (1U << (CAP_DAC_READ_SEARCH % 32))) != 0;
}

// The errno that Variable ("ERRNO:FOLDER") gives a call on the descriptor Fd: 0 when the
// variable is not set or the file lies elsewhere.
int refusalBelow(const char* variable, int fd)
{
    // For "38:/mnt/a" the folder starts after the first colon, and atoi below stops at that colon
    // and yields 38. Without a colon or a folder nothing is refused.
    const char* value = std::getenv(variable);
    const char* colon = value ? std::strchr(value, ':') : nullptr;
    if (colon == nullptr || colon[1] == '\0')
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const char* folder = colon + 1;
    const size_t length = std::strlen(folder);
    // The character after the prefix must end the path or a component: "/mnt/a" covers "/mnt/a/f"
    // but not "/mnt/ab". A folder written with a trailing slash would miss the files below it, and
    // since the kernel reports resolved paths, so must the variable.
    if (std::strncmp(path, folder, length) != 0 || (path[length] != '/' && path[length] != '\0'))
        return 0;
    const int error = std::atoi(value);
    return error > 0 ? error : EPERM;
}

}  // namespace

// Declares the mode variable in the function that uses it, so it must stand as a statement of its
// own there. Without a mode argument the variable stays 0 and is passed on harmlessly.
#define SORVANE_OPEN_MODE(flags, mode)                                                             \
    mode_t mode = 0;                                                                               \
    if (takesMode(flags)) {                                                                        \
        va_list arguments;                                                                         \
        va_start(arguments, flags);                                                                \
        mode = static_cast<mode_t>(va_arg(arguments, int));                                        \
        va_end(arguments);                                                                         \
    }

// The checked variants of the C library (__open_2 and kin) serve only opens without a mode,
// which no O_TMPFILE open is: they are left alone.
extern "C" {

int open(const char* path, int flags, ...)
{
    SORVANE_OPEN_MODE(flags, mode)
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    // This comes after the mode was fetched, because it may strip the very bits by which takesMode
    // knows that the argument exists.
    if (const int error = refusalOfOpen(flags)) {
        errno = error;
        return -1;
    }
    return real(path, flags, mode);
}

// Programs built for 64-bit file offsets may call this symbol instead of open, so it needs its own
// wrapper and its own lookup.
int open64(const char* path, int flags, ...)
{
    SORVANE_OPEN_MODE(flags, mode)
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    if (const int error = refusalOfOpen(flags)) {
        errno = error;
        return -1;
    }
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    SORVANE_OPEN_MODE(flags, mode)
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    if (const int error = refusalOfOpen(flags)) {
        errno = error;
        return -1;
    }
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    SORVANE_OPEN_MODE(flags, mode)
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    if (const int error = refusalOfOpen(flags)) {
        errno = error;
        return -1;
    }
    return real(folder, path, flags, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    // The variable counts as soon as it is set, even to an empty value. Links made through a /proc
    // path do not carry this flag and pass, as do processes holding the capability.
    if ((flags & AT_EMPTY_PATH) != 0
        && std::getenv(sorvane::test::RefuseLinkByDescriptorVariable) != nullptr
        && !hasDacReadSearch()) {
        errno = ENOENT;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    if (const int error = refusalBelow(sorvane::test::RefuseModesVariable, fd)) {
        errno = error;
        return -1;
    }
    return real(fd, mode);
}

// Shares its variable with fchmod, so one setting refuses both for files below the folder.
int fchown(int fd, uid_t owner, gid_t group)
{
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    if (const int error = refusalBelow(sorvane::test::RefuseModesVariable, fd)) {
        errno = error;
        return -1;
    }
    return real(fd, owner, group);
}

int futimens(int fd, const struct timespec times[2])
{
    static const auto real = next<int (*)(int, const struct timespec*)>("futimens");
    // Times have a variable of their own, so they can be refused while modes and owners still
    // work, or the other way round.
    if (const int error = refusalBelow(sorvane::test::RefuseTimesVariable, fd)) {
        errno = error;
        return -1;
    }
    return real(fd, times);
}

}  // extern "C"
