#pragma once

// Who runs the program, on which computer, and the monotonic clock.

#include <QString>

#include <cstdint>

namespace platform {

// The login name of the effective user (from the password database, so it also answers
// under su or sudo, where USER may still name the caller); empty when the user has no entry.
QString loginName();

// The real name of the effective user: the first comma-separated field of the GECOS entry;
// empty when the entry holds none.
QString realUserName();

// The host name up to its first dot; empty when it cannot be read.
QString shortHostName();

// Milliseconds on CLOCK_MONOTONIC: steady across changes of the wall clock, counted from an
// unspecified start (boot on Linux).
std::uint64_t monotonicMilliseconds();

} // namespace platform
