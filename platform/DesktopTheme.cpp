/*
 * Runs gsettings for the desktop's colour scheme and turns the printed text into dark, light or
 * unknown.
 */
#include "platform/DesktopTheme.h"

#include "platform/Process.h"

namespace platform {

namespace {

// The answer is one short word; anything longer is not read further.
constexpr qsizetype maxAnswer = 4096;

}  // namespace

std::optional<bool> parseColorScheme(const QByteArray& output)
{
    QByteArray value = output.trimmed();
    // The value is printed in quotes: 'prefer-dark' has 13 characters, and mid(1, 11) leaves the
    // bare word. The size check keeps a lone quote from counting as a pair.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
    if (value == "prefer-dark")
        return true;
    if (value == "default" || value == "prefer-light")
        return false;
    return std::nullopt;
}

std::optional<bool> desktopPrefersDark(int timeoutMs)
{
    QByteArray output;
    // Output is parsed only after a result of 0; any other means unknown, not light.
    if (runForOutput(
            {QStringLiteral("gsettings"), QStringLiteral("get"),
                QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")},
            timeoutMs, maxAnswer, output)
        != 0)
        return std::nullopt;
    return parseColorScheme(output);
}

}  // namespace platform
