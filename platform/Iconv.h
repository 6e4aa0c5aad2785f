#pragma once

// Character sets as the C library's converter (iconv) knows them.

#include <QByteArray>

#include <optional>

namespace platform {

// True when the converter can translate between Charset (an iconv name such as "CP1252")
// and UTF-8 in both directions.
bool iconvKnows(const QByteArray& charset);

// Bytes converted from one character set to another; nothing when either set is unknown or
// the input holds a sequence that the target cannot represent.
std::optional<QByteArray> iconvConvert(
    const QByteArray& from, const QByteArray& to, const QByteArray& bytes);

}  // namespace platform
