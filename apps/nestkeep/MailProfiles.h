#pragma once

// The mail client's profiles as the client keeps them: where its folder is, the profile list
// in profiles.ini (and installs.ini for the installation's default), which profile is the
// default, whether the client is running, the rewrite of profiles.ini after a profile's folder
// moved, and the record file bu-profiles.ini in a backup destination.
//
// profiles.ini belongs to the mail client: it is read and rewritten as the client writes it
// (its encoding, line ends, sections, key order and unknown keys kept), never through the
// suite's UTF-16 INI class, and rewritten whole through a temporary file, only while the
// client is closed. Names and paths in it come from outside: a relative Path that leads out
// of the client's folder is refused, so that backup, move and restore never act on another
// folder.

#include "common/IniFileUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One profile of the mail client.
class TMailProfile {
public:
    TMailProfile(const QString& AProfileName, bool ADefault, bool ARelative,
        const QString& AFullPath, const QString& APath)
        : ProfileName(AProfileName), Path(APath), FullPath(AFullPath), Default(ADefault),
          Relative(ARelative)
    {
    }

    QString ProfileName;  // the display name: "Default user" or the name
    QString Path;  // as written in profiles.ini
    QString FullPath;  // the absolute folder, without a trailing "/"
    bool Default;
    bool Relative;
    QString Section;  // the section it was read from ("Profile1")
};

// The profiles by name (look-ups ignore case), each owning its TMailProfile.
class TProfileList {
public:
    TProfileList() = default;
    TProfileList(const TProfileList&) = delete;
    TProfileList& operator=(const TProfileList&) = delete;

    // The name of the default profile; kept by Clear, so that after the first load the
    // default keeps its display name.
    QString DefProfile;

    int Count() const { return int(FItems.size()); }
    // The name as read from profiles.ini, and its profile.
    const QString& Strings(int Index) const { return FItems[Index].Name; }
    TMailProfile& Objects(int Index) const { return *FItems[Index].Profile; }
    // Position of Name ignoring case, -1 when not listed.
    int IndexOf(const QString& Name) const;
    void Clear();

    int AddProfile(const QString& Name, const QString& Path, const QString& FullPath, bool Relative,
        bool Default);
    bool NotInList(const QString& Name) const { return IndexOf(Name) < 0; }
    bool IsInList(const QString& Name) const { return IndexOf(Name) >= 0; }
    // The display name of a listed profile, else Name itself.
    QString GetProfileName(const QString& Name) const;
    // Path, with "<Thunderbird>/" before a relative one; empty for a name not listed.
    QString GetPathName(const QString& Name) const;
    QString GetFullPath(const QString& Name) const;
    void SetDefault(const QString& Name);
    // The profile to use when none is chosen; made the default.
    QString DefaultProfile();
    // The first profile whose Path names APath (compared exactly, with a trailing "/" on
    // both) becomes the default; nothing when none does.
    void SetDefaultFromPath(const QString& APath);
    // "Default user" for the default profile, else Name.
    QString ProfileDisplayName(const QString& Name) const;

private:
    struct Item {
        QString Name;
        std::unique_ptr<TMailProfile> Profile;
    };
    std::vector<Item> FItems;
};

// ---- The client's folder ----

// The folders where the client may keep profiles.ini, in the order they are tried: the
// native one, the Flatpak one, the Snap one; each with a trailing "/", below the home folder.
QStringList MailClientFolders();
// The first of MailClientFolders that holds profiles.ini; the first of them when none does.
QString FindMailClientFolder();

// True when some character whose code has bits 6 and 7 set is directly followed by one whose
// code has bit 7 but not bit 6: the mark of UTF-8 read as 8-bit text.
bool HasUtf8Sequence(const QString& Text);

// ---- profiles.ini as the client writes it ----

// A text INI file edited in place: lines not changed keep their bytes, their line ends and
// their order; a changed key keeps its line and its spelling; a new key goes after the last
// key of its section. Names compare ignoring case.
class TClientIniFile {
public:
    // Reads FileName; false with the reason when it cannot be read (missing, too large, no
    // regular file).
    bool Load(const QString& FileName, QString& Reason);
    void LoadFromBytes(const QByteArray& Bytes);

    TIniEncoding Encoding() const { return FEncoding; }
    QStringList Sections() const;
    bool SectionExists(const QString& Section) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    bool ValueExists(const QString& Section, const QString& Key) const;
    // Sets Key; a value with a line break is refused (false).
    bool WriteString(const QString& Section, const QString& Key, const QString& Value);

    // The text in the file's encoding; false when a changed value cannot be written in it.
    bool ToBytes(QByteArray& Bytes) const;
    // Replaces FileName whole through a temporary file (a link in its place is followed); 0 or
    // the errno (EILSEQ when the text does not fit the encoding).
    int Save(const QString& FileName) const;

private:
    struct Line {
        QString Text;
        QString End;  // "\r\n", "\n", "\r" or "" (the last line without one)
    };
    // Index of the section's header line, -1 when missing.
    int FindSection(const QString& Section) const;
    // Index of the key's line in the section starting at Header, -1 when missing.
    int FindKey(int Header, const QString& Key) const;
    int SectionEnd(int Header) const;

    QList<Line> FLines;
    QString FLineEnd = QStringLiteral("\n");
    TIniEncoding FEncoding = TIniEncoding::Utf8;
};

// A section of profiles.ini that names no folder Nestkeep may act on, and why.
struct TRefusedProfile {
    QString Section;  // "Profile3"
    QString Name;
    QString Path;  // as written
    QString Reason;  // for the user
};

// What a reading of profiles.ini found besides the list.
struct TProfilesIniInfo {
    QString TbApp;  // the client's folder, with a trailing "/"
    QString InstallId;  // the installation's section name without "Install"
    // The installation's default: its section's Default in profiles.ini, else its Default
    // in installs.ini.
    QString InstallDefault;
    QList<TRefusedProfile> Refused;  // in the order of the sections
};

// Reads TbApp + "profiles.ini" into List (cleared first): every "Profile<n>" section in the
// order of n; a profile whose folder does not exist, or whose name is listed already, is left
// out; one whose Path leads out of TbApp or names no full folder is refused (Info.Refused).
// The default is the installation's, as the client takes it: the Default of the [Install...]
// section of profiles.ini, else that of installs.ini, else the profile marked Default=1.
// False when the file cannot be read.
bool ReadProfilesIni(const QString& TbApp, TProfileList& List, TProfilesIniInfo& Info);

// LoadProfileList: ReadProfilesIni, then DefaultProfile when the list is not empty. True when
// a profile was found.
bool LoadProfileList(const QString& TbApp, TProfileList& List, TProfilesIniInfo& Info);

// The profile folder for Path of a section: relative ones below TbApp ("\" taken as "/");
// empty when a relative Path leads out of TbApp or is empty.
QString ProfileFullPath(const QString& TbApp, const QString& Path, bool Relative);

// The refused section named Name (ignoring case), or null.
const TRefusedProfile* FindRefusedProfile(const TProfilesIniInfo& Info, const QString& Name);
// "Profile \"%s\" refused: " and the reason, one line per refused section.
QStringList RefusedProfileLines(const TProfilesIniInfo& Info);
// "Profile \"%s\" not found!" for Name, or, when profiles.ini names it but it was refused,
// why.
QString ProfileNotFoundText(const TProfilesIniInfo& Info, const QString& Name);

// ---- Is the client running? ----

// The client holds a record lock (fcntl) on the profile's ".parentlock" while it has the
// profile open: when that file is there the lock decides. Without it, the profile's "lock"
// link naming one of our own processes counts.
bool IsProfileLocked(const QString& ProfileFolder);
// A process of our own user whose executable is named "thunderbird" (or "thunderbird-bin");
// other accounts' clients have other profiles.
bool IsMailClientProcessRunning();
// Any of the folders locked, else a client process of our own.
bool IsMailClientRunning(const QStringList& ProfileFolders);
// Whether the client has this profile open: the lock on its ".parentlock" decides when the
// file is there; else IsMailClientRunning for it.
bool IsProfileInUse(const QString& ProfileFolder);
// The running check the program uses; tests put their own here. It is asked with every
// listed folder (MailClientRunning) or with one profile's (MailClientUsing). Null: the real
// checks.
using TClientRunningCheck = std::function<bool(const QStringList& ProfileFolders)>;
void SetMailClientRunningCheck(TClientRunningCheck Check);
// Whether the client runs at all (before its profile list is rewritten).
bool MailClientRunning(const TProfileList& List);
// Whether the client has the profile in Folder open (before that profile's data change).
bool MailClientUsing(const QString& Folder);

// ---- The rewrite after a move ----

// Points the profile Name at NewFolder: its own section gets Name, IsRelative and Path
// (relative to TbApp when NewFolder lies inside it); the Default of an [Install...] section
// of profiles.ini and of installs.ini that named the old Path names the new one. Both files
// are rewritten whole, only while the client is closed. The list entry follows. Returns the
// message for the user, empty on success.
QString WriteProfilesIni(
    const QString& TbApp, TProfileList& List, const QString& Name, const QString& NewFolder);
// WriteProfilesIni's message when the rewrite could not be made, without writing anything:
// asked before the mail data move, so that they never move to a place the client is not told.
QString CheckProfilesIniRewrite(
    const QString& TbApp, TProfileList& List, const QString& Name, const QString& NewFolder);

// ---- The record file in the backup destination ----

extern const QString ProfileInfoName;  // "bu-profiles.ini"
// Sets [Profile] Path = MailDir in DestDir's bu-profiles.ini (other profiles' records stay);
// mode 0600. The message for the user on failure, else empty.
QString WriteProfileInfo(const QString& DestDir, const QString& Profile, const QString& MailDir);
// The recorded Path of Profile; empty when the file cannot be read.
QString ReadProfileInfo(const QString& FileName, const QString& Profile);
