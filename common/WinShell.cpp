#include "common/WinShell.h"

#include "platform/SpecialFolders.h"

#include <cerrno>
#include <optional>

namespace {

std::optional<platform::SpecialFolder> folderOf(int csidl)
{
    using platform::SpecialFolder;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return SpecialFolder::Desktop;
    case CSIDL_PERSONAL:
        return SpecialFolder::Documents;
    case CSIDL_MYMUSIC:
        return SpecialFolder::Music;
    case CSIDL_MYVIDEO:
        return SpecialFolder::Videos;
    case CSIDL_TEMPLATES:
        return SpecialFolder::Templates;
    case CSIDL_APPDATA:
        return SpecialFolder::AppData;
    case CSIDL_LOCAL_APPDATA:
        return SpecialFolder::LocalAppData;
    case CSIDL_PROGRAM_FILES:
        return SpecialFolder::ProgramFiles;
    case CSIDL_MYPICTURES:
        return SpecialFolder::Pictures;
    case CSIDL_PROFILE:
        return SpecialFolder::Home;
    default:
        return std::nullopt;
    }
}

}  // namespace

QString GetSpecialFolder(int Csidl)
{
    const auto folder = folderOf(Csidl);
    const QString path = folder ? platform::specialFolderPath(*folder) : QString();
    // The look-up leaves no error of its own behind.
    errno = 0;
    return path;
}
