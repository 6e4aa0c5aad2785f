#pragma once

// The shell's special folders by their CSIDL numbers, answered from the XDG folders.

#include <QString>

constexpr int CSIDL_DESKTOP = 0;
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_FAVORITES = 6;
constexpr int CSIDL_MYMUSIC = 13;
constexpr int CSIDL_MYVIDEO = 14;
constexpr int CSIDL_DESKTOPDIRECTORY = 16;
constexpr int CSIDL_TEMPLATES = 21;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_LOCAL_APPDATA = 28;
constexpr int CSIDL_PROGRAM_FILES = 38;
constexpr int CSIDL_MYPICTURES = 39;
constexpr int CSIDL_PROFILE = 40;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;

// The folder's path without a trailing '/'. Empty for a folder with no Linux counterpart
// (favourites, common program files, unknown numbers) and when the system reports none.
//   CSIDL_APPDATA        $XDG_CONFIG_HOME (~/.config)
//   CSIDL_LOCAL_APPDATA  $XDG_DATA_HOME (~/.local/share)
//   CSIDL_PERSONAL       the XDG documents folder
//   CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY  the XDG desktop folder
//   CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_TEMPLATES  the XDG folders
//   CSIDL_PROFILE        the home folder
//   CSIDL_PROGRAM_FILES  the installation prefix (platform::installPrefix)
QString GetSpecialFolder(int Csidl);
