#pragma once

// The user's standard folders on Linux (XDG). A folder with no Linux meaning is empty.

#include <QString>

namespace platform {

enum class SpecialFolder {
    AppData,       // $XDG_CONFIG_HOME
    LocalAppData,  // $XDG_DATA_HOME
    Documents,
    Desktop,
    Pictures,
    Music,
    Videos,
    Downloads,
    Home,
    Templates,
    ProgramFiles,  // the installation prefix
    Temp,          // $TMPDIR or /tmp
};

// The folder's path without a trailing '/'; empty when it has none.
QString specialFolderPath(SpecialFolder folder);

}  // namespace platform
