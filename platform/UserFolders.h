#pragma once

// The user's standard folders on Linux (XDG). A folder with no Linux meaning is empty.

#include <QString>

namespace platform {

enum class SpecialFolder {
    AppData,  // $XDG_CONFIG_HOME (~/.config)
    LocalAppData,  // $XDG_DATA_HOME (~/.local/share)
    Documents,
    Desktop,
    Pictures,
    Music,
    Videos,
    Downloads,
    Home,
    Templates,  // XDG_TEMPLATES_DIR of user-dirs.dirs, else ~/Templates
    ProgramFiles,  // the installation prefix, see installPrefix()
    Temp,  // $TMPDIR or /tmp
};

// The folder's path without a trailing '/'; empty when it has none (never "/").
QString specialFolderPath(SpecialFolder folder);

// The running executable's file (from /proc/self/exe); usable before the application object
// exists. Empty when the system does not tell.
QString runningProgramFile();

// Where the suite is installed: the folder above the running executable's folder when that
// folder is named "bin" (so /usr for /usr/bin/unstow, and the build folder for build/bin/unstow),
// otherwise the prefix the build was configured with (CMAKE_INSTALL_PREFIX).
QString installPrefix();
// The rule of installPrefix() for a given program folder; for tests.
QString installPrefixFor(const QString& programFolder);

}  // namespace platform
