#pragma once

// The desktop's light or dark preference. Qt 6.4 has no interface for it; the desktop's
// colour-scheme setting is read with gsettings, started directly (no shell).

#include <QByteArray>

#include <optional>

namespace platform {

// What gsettings printed for org.gnome.desktop.interface color-scheme: true for
// 'prefer-dark', false for 'default' or 'prefer-light', nothing for anything else.
std::optional<bool> parseColorScheme(const QByteArray& output);

// The desktop's colour scheme prefers dark; nothing when it cannot be read within
// TimeoutMs milliseconds (no gsettings, no such key, no answer in time).
std::optional<bool> desktopPrefersDark(int timeoutMs);

} // namespace platform
