/*
 * Reads the mail client's profile list, resolves each listed profile to a folder, tells whether
 * the client is running and rewrites the list when a profile's folder has moved. ReadProfilesIni
 * parses profiles.ini into a TProfileList, setting unusable paths aside as refused, and
 * LoadProfileList then settles the default profile. The rewrite takes a list filled that way,
 * finds the profile's section again and changes single values through TClientIniFile, which keeps
 * the other lines as they were. The running checks go through one replaceable function shared by
 * the whole program. At the end, a separate record file notes which mail folder belongs to which
 * profile.
 */
#include "apps/nestkeep/MailProfiles.h"

#include "common/ExtSysUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Processes.h"
#include "platform/RecordLocks.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <unistd.h>

const QString ProfileInfoName = QStringLiteral("bu-profiles.ini");

namespace {

const QString ProfilesIni = QStringLiteral("profiles.ini");
const QString InstallsIni = QStringLiteral("installs.ini");

// profiles.ini of a few profiles is a few hundred bytes; anything near this is no profile list.
constexpr qint64 MaxClientIniSize = 1024 * 1024;

// Section names, keys and profile names all compare through here, so "Work" and "work" are one
// profile and the second of them is not listed.
bool SameName(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// ReadProfilesIni cuts exactly the seven characters of this prefix off to get the installation's
// id, so the two must change together.
bool IsInstallSection(const QString& Section)
{
    return Section.startsWith(QStringLiteral("install"), Qt::CaseInsensitive);
}

// Path as a folder for comparing: without trailing "/", "\" from Windows taken as "/".
QString FolderKey(QString Path)
{
    Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The size test keeps the root folder: "/" stays "/", while "/data/Mail//" becomes
    // "/data/Mail".
    while (Path.size() > 1 && Path.endsWith(QLatin1Char('/')))
        Path.chop(1);
    return Path;
}

QString ErrorWriting(const QString& FileName, const QString& Reason)
{
    return Tr("Error writing to \"%1\"").arg(FileName) + QStringLiteral(":\n") + Reason;
}

// Holds the replacement for the running checks; an empty function means that the real checks are
// used. As a static inside the function it is constructed on the first call, whoever makes it.
TClientRunningCheck& RunningCheck()
{
    static TClientRunningCheck Check;
    return Check;
}

}  // namespace

// ---- TProfileList ----

int TProfileList::IndexOf(const QString& Name) const
{
    for (int I = 0; I < Count(); ++I)
        if (SameName(FItems[size_t(I)].Name, Name))
            return I;
    return -1;
}

// Only the items go. DefProfile survives, so that after a new reading DefaultProfile can still
// prefer the profile that was the default before.
void TProfileList::Clear()
{
    FItems.clear();
}

QString TProfileList::ProfileDisplayName(const QString& Name) const
{
    return !DefProfile.isEmpty() && SameName(Name, DefProfile) ? Tr("Default user") : Name;
}

// Does not look for duplicates; the caller asks IsInList first. A DefProfile that is already set
// wins over a later profile marked Default. Returns the new item's index.
int TProfileList::AddProfile(
    const QString& Name, const QString& Path, const QString& FullPath, bool Relative, bool Default)
{
    FItems.push_back(Item {Name,
        std::make_unique<TMailProfile>(
            ProfileDisplayName(Name), Default, Relative, FullPath, Path)});
    if (DefProfile.isEmpty() && Default)
        DefProfile = Name;
    return Count() - 1;
}

QString TProfileList::GetProfileName(const QString& Name) const
{
    const int I = IndexOf(Name);
    return I >= 0 ? Objects(I).ProfileName : Name;
}

// The "<Thunderbird>/" in front of a relative path is a placeholder for display; code that opens
// the folder needs GetFullPath.
QString TProfileList::GetPathName(const QString& Name) const
{
    const int I = IndexOf(Name);
    if (I < 0)
        return {};
    const TMailProfile& P = Objects(I);
    return P.Relative ? QStringLiteral("<Thunderbird>/") + P.Path : P.Path;
}

QString TProfileList::GetFullPath(const QString& Name) const
{
    const int I = IndexOf(Name);
    return I >= 0 ? Objects(I).FullPath : QString();
}

void TProfileList::SetDefault(const QString& Name)
{
    const int I = IndexOf(Name);
    if (I >= 0) {
        // Every item is reset before one is marked, so that no two items can be the default at
        // once.
        for (Item& It : FItems) {
            It.Profile->ProfileName = It.Name;
            It.Profile->Default = false;
        }
        Objects(I).ProfileName = ProfileDisplayName(Strings(I));
        Objects(I).Default = true;
    }
    DefProfile = Name;
}

// Chooses the default and also stores it through SetDefault. With several profiles the order is:
// the remembered default, the name "default-release", the name "default", a path ending in
// ".default-release", the first item. So "work" and "default" with nothing remembered give
// "default". An empty list gives an empty string and leaves DefProfile alone.
QString TProfileList::DefaultProfile()
{
    QString Result;
    if (Count() == 1) {
        Result = Strings(0);
    } else if (Count() > 1) {
        // A default remembered from an earlier reading counts only while it is still listed;
        // otherwise no profile could be chosen at all.
        if (IsInList(DefProfile))
            Result = Strings(IndexOf(DefProfile));
        // The isEmpty test in the loop makes the first hit final; without it "default" would
        // replace a remembered profile or "default-release".
        for (const char* Named : {"default-release", "default"}) {
            if (Result.isEmpty() && IsInList(QString::fromLatin1(Named)))
                Result = Strings(IndexOf(QString::fromLatin1(Named)));
        }
        for (int I = 0; I < Count() && Result.isEmpty(); ++I)
            if (Objects(I).Path.endsWith(QStringLiteral(".default-release"), Qt::CaseInsensitive))
                Result = Strings(I);
        if (Result.isEmpty())
            Result = Strings(0);
    }
    if (!Result.isEmpty())
        SetDefault(Result);
    return Result;
}

// Compares with Path as the client wrote it, not with FullPath, because the installation's default
// is recorded in the same form. "Profiles\ab.default" and "Profiles/ab.default/" are equal here,
// but case counts. Without a match the default stays as it is.
void TProfileList::SetDefaultFromPath(const QString& APath)
{
    const QString Key = FolderKey(APath) + QLatin1Char('/');
    for (int I = 0; I < Count(); ++I) {
        if (FolderKey(Objects(I).Path) + QLatin1Char('/') == Key) {
            SetDefault(Strings(I));
            return;
        }
    }
}

// ---- The client's folder ----

QStringList MailClientFolders()
{
    // Each folder ends in "/", and the code here relies on that: file names are appended without a
    // separator.
    const QString Home = QDir::homePath() + QLatin1Char('/');
    return {Home + QStringLiteral(".thunderbird/"),
        Home + QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/"),
        Home + QStringLiteral("snap/thunderbird/common/.thunderbird/")};
}

// The first folder that holds a profiles.ini wins. With none found the first candidate is
// returned, so the result is never empty, but its profiles.ini may not exist.
QString FindMailClientFolder()
{
    const QStringList Folders = MailClientFolders();
    for (const QString& Folder : Folders)
        if (QFileInfo(Folder + ProfilesIni).isFile())
            return Folder;
    return Folders.first();
}

// Recognises UTF-8 that was decoded one byte per character, by a lead byte followed by a
// continuation byte. The pair 0xC3 0xBC matches, since masking with 0xC0 gives 0xC0 and 0x80; 0xFC
// followed by "r" (0x72) does not, as the second gives 0x40. Texts shorter than two characters
// give false.
bool HasUtf8Sequence(const QString& Text)
{
    for (qsizetype I = 0; I + 1 < Text.size(); ++I)
        if ((Text[I].unicode() & 0xC0) == 0xC0 && (Text[I + 1].unicode() & 0xC0) == 0x80)
            return true;
    return false;
}

// ---- TClientIniFile ----

bool TClientIniFile::Load(const QString& FileName, QString& Reason)
{
    QByteArray Bytes;
    // A file that cannot be read, or is refused for its size, leaves the lines loaded earlier
    // untouched; Reason is set only in that case.
    const int Rc = platform::readRegularFile(FileName, MaxClientIniSize, Bytes);
    if (Rc != 0) {
        Reason = platform::systemErrorText(Rc);
        return false;
    }
    LoadFromBytes(Bytes);
    return true;
}

// Splits the text into lines that each keep their own line end, so that ToBytes can join them to
// the same text again, even when the file mixes line ends. The first line end found is the one
// used for lines added later.
void TClientIniFile::LoadFromBytes(const QByteArray& Bytes)
{
    FEncoding = DetectIniEncoding(Bytes);
    const QString Text = DecodeIniBytes(Bytes, FEncoding);
    FLines.clear();
    FLineEnd = QStringLiteral("\n");
    bool EndSeen = false;
    qsizetype Start = 0;
    while (Start < Text.size()) {
        qsizetype At = Start;
        while (At < Text.size() && Text[At] != QLatin1Char('\n') && Text[At] != QLatin1Char('\r'))
            ++At;
        Line L {Text.mid(Start, At - Start), QString()};
        if (At < Text.size()) {
            // "\r\n" counts as one end, a lone "\r" or "\n" as an end of its own. "a\r\nb" gives
            // the line "a" with the end "\r\n" and the line "b" with an empty end.
            const qsizetype EndLen = Text[At] == QLatin1Char('\r') && At + 1 < Text.size()
                    && Text[At + 1] == QLatin1Char('\n')
                ? 2
                : 1;
            L.End = Text.mid(At, EndLen);
            At += EndLen;
            if (!EndSeen) {
                FLineEnd = L.End;
                EndSeen = true;
            }
        }
        FLines.append(L);
        Start = At;
    }
}

namespace {

// The section name of a header line, or nothing.
bool HeaderName(const QString& Text, QString& Name)
{
    const QString T = Text.trimmed();
    if (!T.startsWith(QLatin1Char('[')))
        return false;
    // The last "]" closes the name, so "[a]b]" names the section "a]b" and anything after that
    // bracket is ignored.
    const qsizetype Close = T.lastIndexOf(QLatin1Char(']'));
    if (Close < 1)
        return false;
    Name = T.mid(1, Close - 1).trimmed();
    return true;
}

// The key of a "key=value" line, or nothing (comments, blank lines).
bool KeyName(const QString& Text, QString& Key, qsizetype& Eq)
{
    const QString T = Text.trimmed();
    if (T.isEmpty() || T.startsWith(QLatin1Char(';')) || T.startsWith(QLatin1Char('#')))
        return false;
    // Eq is a position in the untrimmed line, whereas the comment test above works on the trimmed
    // copy; an indented ";" therefore still marks a comment.
    Eq = Text.indexOf(QLatin1Char('='));
    if (Eq < 0)
        return false;
    Key = Text.left(Eq).trimmed();
    return !Key.isEmpty();
}

}  // namespace

// Names come in file order. A section that appears twice is listed once, in its first spelling,
// which fits FindSection: it too finds only the first.
QStringList TClientIniFile::Sections() const
{
    QStringList Names;
    for (const Line& L : FLines) {
        QString Name;
        if (HeaderName(L.Text, Name)
            && std::none_of(
                Names.cbegin(), Names.cend(), [&](const QString& N) { return SameName(N, Name); }))
            Names.append(Name);
    }
    return Names;
}

int TClientIniFile::FindSection(const QString& Section) const
{
    for (int I = 0; I < FLines.size(); ++I) {
        QString Name;
        if (HeaderName(FLines[I].Text, Name) && SameName(Name, Section))
            return I;
    }
    return -1;
}

// The index after the section's last line, which is the next header or the end of the file. Blank
// lines and comments before the next header still count as part of this section.
int TClientIniFile::SectionEnd(int Header) const
{
    for (int I = Header + 1; I < FLines.size(); ++I) {
        QString Name;
        if (HeaderName(FLines[I].Text, Name))
            return I;
    }
    return int(FLines.size());
}

int TClientIniFile::FindKey(int Header, const QString& Key) const
{
    const int End = SectionEnd(Header);
    for (int I = Header + 1; I < End; ++I) {
        QString Name;
        qsizetype Eq = 0;
        if (KeyName(FLines[I].Text, Name, Eq) && SameName(Name, Key))
            return I;
    }
    return -1;
}

bool TClientIniFile::SectionExists(const QString& Section) const
{
    return FindSection(Section) >= 0;
}

bool TClientIniFile::ValueExists(const QString& Section, const QString& Key) const
{
    const int Header = FindSection(Section);
    return Header >= 0 && FindKey(Header, Key) >= 0;
}

QString TClientIniFile::ReadString(
    const QString& Section, const QString& Key, const QString& Default) const
{
    const int Header = FindSection(Section);
    const int At = Header >= 0 ? FindKey(Header, Key) : -1;
    if (At < 0)
        return Default;
    const QString& Text = FLines[At].Text;
    // Everything after the first "=" is the value, so "Path=a=b" reads as "a=b". A key that is
    // present without a value gives an empty string, not Default.
    return Text.mid(Text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

// Changes the lines in memory only; Save writes them. A line break in the value or section name is
// refused, because it would turn into additional lines, and so into other keys or sections, at the
// next reading.
bool TClientIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value)
{
    if (Value.contains(QLatin1Char('\n')) || Value.contains(QLatin1Char('\r'))
        || Section.contains(QLatin1Char('\n')) || Section.contains(QLatin1Char('\r')))
        return false;
    int Header = FindSection(Section);
    if (Header < 0) {
        if (!FLines.isEmpty()) {
            // A last line without a line end gets one first, or the new header would be glued to
            // it.
            if (FLines.last().End.isEmpty())
                FLines.last().End = FLineEnd;
            if (!FLines.last().Text.trimmed().isEmpty())
                FLines.append(Line {QString(), FLineEnd});
        }
        FLines.append(Line {QLatin1Char('[') + Section + QLatin1Char(']'), FLineEnd});
        FLines.append(Line {Key + QLatin1Char('=') + Value, FLineEnd});
        return true;
    }
    const int At = FindKey(Header, Key);
    if (At >= 0) {
        QString& Text = FLines[At].Text;
        // Replaces only what follows the "=", so the key keeps the client's spelling and spacing.
        Text = Text.left(Text.indexOf(QLatin1Char('=')) + 1) + Value;
        return true;
    }
    // After the section's last line that is not blank.
    int After = SectionEnd(Header) - 1;
    // Stepping back over blank lines keeps the gap before the next section. In a section without
    // any entries the loop stops at the header and the key goes right below it.
    while (After > Header && FLines[After].Text.trimmed().isEmpty())
        --After;
    Line New {Key + QLatin1Char('=') + Value, FLineEnd};
    // The new line becomes the last one here, and it takes over the missing line end: a file that
    // ended without a line break still does.
    if (FLines[After].End.isEmpty()) {
        FLines[After].End = FLineEnd;
        New.End.clear();
    }
    FLines.insert(After + 1, New);
    return true;
}

// False when the text had to be encoded differently from the file as it was loaded. Bytes is
// filled in that case too, so the result must be checked before they are used.
bool TClientIniFile::ToBytes(QByteArray& Bytes) const
{
    QString Text;
    for (const Line& L : FLines)
        Text += L.Text + L.End;
    TIniEncoding Used = FEncoding;
    Bytes = EncodeIniText(Text, FEncoding, &Used);
    return Used == FEncoding;
}

// Returns 0 or an errno. With EILSEQ nothing has been written.
int TClientIniFile::Save(const QString& FileName) const
{
    QByteArray Bytes;
    if (!ToBytes(Bytes))
        return EILSEQ;
    return platform::writeFileAtomically(
        FileName, Bytes, platform::AtomicFile::Mode::KeepOrDefault);
}

// ---- Reading ----

QString ProfileFullPath(const QString& TbApp, const QString& Path, bool Relative)
{
    // An absolute path must begin with "/"; otherwise the result is empty, which callers take as
    // refused.
    QString P = Path;
    if (!Relative)
        return P.startsWith(QLatin1Char('/')) ? QDir::cleanPath(P) : QString();
    P.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString Base = QDir::cleanPath(TbApp);
    // The ".." parts are resolved before the comparison, and Base is compared with a "/" behind
    // it. Below "/home/u/.thunderbird", "Profiles\a" gives "/home/u/.thunderbird/Profiles/a",
    // while "../x", "../.thunderbird2/x" and "." are all refused, the last because it is the
    // client's folder itself.
    const QString Full = QDir::cleanPath(Base + QLatin1Char('/') + P);
    if (P.trimmed().isEmpty() || !Full.startsWith(Base + QLatin1Char('/')))
        return {};
    return Full;
}

namespace {

// Why the section's Path names no folder Nestkeep may act on; empty when it does.
QString RefusalReason(const QString& TbApp, const QString& Path, bool Relative)
{
    // Follows the tests of ProfileFullPath and assumes that it has already returned an empty path;
    // it does not decide anything itself.
    if (Path.trimmed().isEmpty())
        return Tr("It names no folder.");
    if (!Relative)
        return TryFormat(Tr("Its folder \"%s\" is no full path."), {Path});
    return TryFormat(Tr("Its folder \"%s\" lies outside the Thunderbird directory \"%s\"."),
        {Path, QDir::cleanPath(TbApp)});
}

}  // namespace

bool ReadProfilesIni(const QString& TbApp, TProfileList& List, TProfilesIniInfo& Info)
{
    // Both results are emptied before the file is opened, so a failed reading does not leave the
    // profiles of an earlier one behind.
    Info = TProfilesIniInfo();
    Info.TbApp = TbApp;
    List.Clear();
    TClientIniFile Ini;
    QString Reason;
    if (!Ini.Load(TbApp + ProfilesIni, Reason))
        return false;
    const QStringList Sections = Ini.Sections();
    for (const QString& Section : Sections) {
        if (IsInstallSection(Section)) {
            // "[InstallAB12]" gives "AB12", which is the name of the matching section in
            // installs.ini. Only the first installation section is looked at.
            Info.InstallId = Section.mid(7);
            // The client takes its installation's default from here; installs.ini is only
            // its older copy and may be missing.
            Info.InstallDefault = Ini.ReadString(Section, QStringLiteral("Default"), {});
            break;
        }
    }
    if (!Info.InstallId.isEmpty() && Info.InstallDefault.isEmpty()) {
        TClientIniFile Installs;
        if (Installs.Load(TbApp + InstallsIni, Reason))
            Info.InstallDefault =
                Installs.ReadString(Info.InstallId, QStringLiteral("Default"), {});
    }

    // Every "Profile<n>" in the order of n, not only the first ten.
    static const QRegularExpression ProfileSection(
        QStringLiteral("^profile(\\d{1,9})$"), QRegularExpression::CaseInsensitiveOption);
    QList<QPair<int, QString>> Numbered;
    for (const QString& Section : Sections) {
        const QRegularExpressionMatch M = ProfileSection.match(Section);
        if (M.hasMatch())
            Numbered.append({M.captured(1).toInt(), Section});
    }
    // Sorted by number, Profile10 comes after Profile2. The stable sort keeps the file's order for
    // equal numbers such as "Profile1" and "Profile01". At most nine digits are matched, so toInt
    // cannot overflow.
    std::stable_sort(Numbered.begin(), Numbered.end(),
        [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& [N, Section] : Numbered) {
        const QString Name =
            Ini.ReadString(Section, QStringLiteral("Name"), QStringLiteral("default-release"));
        const QString Path = Ini.ReadString(Section, QStringLiteral("Path"), QString());
        // A missing or unreadable IsRelative counts as relative, and a missing or unreadable
        // Default as not the default.
        bool Relative = true;
        int Number = 0;
        if (TryIniTextToInt(Ini.ReadString(Section, QStringLiteral("IsRelative"), {}), Number))
            Relative = Number != 0;
        bool Default = false;
        if (TryIniTextToInt(Ini.ReadString(Section, QStringLiteral("Default"), {}), Number))
            Default = Number != 0;
        const QString Full = ProfileFullPath(TbApp, Path, Relative);
        if (Full.isEmpty()) {
            Info.Refused.append(
                TRefusedProfile {Section, Name, Path, RefusalReason(TbApp, Path, Relative)});
            continue;
        }
        // A folder that does not exist, or a name already listed, is passed over without an entry
        // in Refused; of two usable profiles with one name the lower number wins.
        if (!QFileInfo(Full).isDir() || List.IsInList(Name))
            continue;
        const int At = List.AddProfile(Name, Path, Full, Relative, Default);
        // Remembered so that the rewrite can go back to the same section.
        List.Objects(At).Section = Section;
    }
    // Comes after all profiles are added, since it searches the list; it overrides a default taken
    // from a profile's own Default key.
    if (!Info.InstallDefault.isEmpty())
        List.SetDefaultFromPath(Info.InstallDefault);
    return true;
}

// False also for a readable file without a usable profile. Info is filled then as well, and its
// Refused entries can tell the user why.
bool LoadProfileList(const QString& TbApp, TProfileList& List, TProfilesIniInfo& Info)
{
    if (!ReadProfilesIni(TbApp, List, Info) || List.Count() == 0)
        return false;
    List.DefaultProfile();
    return true;
}

// The pointer leads into Info.Refused and is valid only as long as that list is neither changed
// nor destroyed.
const TRefusedProfile* FindRefusedProfile(const TProfilesIniInfo& Info, const QString& Name)
{
    for (const TRefusedProfile& R : Info.Refused)
        if (SameName(R.Name, Name))
            return &R;
    return nullptr;
}

QStringList RefusedProfileLines(const TProfilesIniInfo& Info)
{
    QStringList Lines;
    for (const TRefusedProfile& R : Info.Refused)
        Lines.append(TryFormat(Tr("Profile \"%s\" refused: "), {R.Name}) + R.Reason);
    return Lines;
}

QString ProfileNotFoundText(const TProfilesIniInfo& Info, const QString& Name)
{
    if (const TRefusedProfile* R = FindRefusedProfile(Info, Name))
        return TryFormat(Tr("Profile \"%s\" refused: "), {R->Name}) + R->Reason;
    return TryFormat(Tr("Profile \"%s\" not found!"), {Name});
}

// ---- Running check ----

namespace {

// One of our own processes is named in the "lock" link ("address:+pid") of the profile.
bool LockLinkNamesOwnProcess(const QString& ProfileFolder)
{
    QString Target;
    if (platform::readSymLink(ProfileFolder + QStringLiteral("/lock"), Target) != 0)
        return false;
    // The pid follows the later of the two marks: "host:+4711" and "host:4711" both give 4711.
    // With neither mark the whole text is tried as a number.
    const qsizetype Mark =
        std::max(Target.lastIndexOf(QLatin1Char('+')), Target.lastIndexOf(QLatin1Char(':')));
    bool Ok = false;
    const qint64 Pid = Target.mid(Mark + 1).toLongLong(&Ok);
    // The range is tested before the cast, because a larger number would be cut down to the pid of
    // some unrelated process.
    return Ok && Pid > 0 && Pid <= std::numeric_limits<pid_t>::max()
        && platform::processIsOwn(pid_t(Pid));
}

}  // namespace

bool IsProfileLocked(const QString& ProfileFolder)
{
    bool Locked = false;
    pid_t Holder = 0;
    const int Rc =
        platform::testRecordLock(ProfileFolder + QStringLiteral("/.parentlock"), Locked, Holder);
    // When the lock could be tested, its answer is final, and a "lock" link left behind is not
    // consulted. The link counts only when the test itself failed.
    if (Rc == 0)
        return Locked;
    return LockLinkNamesOwnProcess(ProfileFolder);
}

bool IsMailClientProcessRunning()
{
    const pid_t Own = ::getpid();
    for (const pid_t Pid : platform::processIds()) {
        // Skips this program and the processes that processIsOwn does not accept, so a client run
        // by another user does not count.
        if (Pid == Own || !platform::processIsOwn(Pid))
            continue;
        const QString Name = platform::processFileName(Pid);
        if (Name == QStringLiteral("thunderbird") || Name == QStringLiteral("thunderbird-bin"))
            return true;
    }
    return false;
}

bool IsMailClientRunning(const QStringList& ProfileFolders)
{
    for (const QString& Folder : ProfileFolders)
        if (IsProfileLocked(Folder))
            return true;
    return IsMailClientProcessRunning();
}

// Narrower than IsMailClientRunning: if this folder's lock can be tested, a client running on
// another profile does not matter. Only when the test fails does any running client count as using
// the folder.
bool IsProfileInUse(const QString& ProfileFolder)
{
    bool Locked = false;
    pid_t Holder = 0;
    if (platform::testRecordLock(ProfileFolder + QStringLiteral("/.parentlock"), Locked, Holder)
        == 0)
        return Locked;
    return IsMailClientRunning({ProfileFolder});
}

// Replaces the check for the whole program; passing an empty function brings the real checks back.
void SetMailClientRunningCheck(TClientRunningCheck Check)
{
    RunningCheck() = std::move(Check);
}

bool MailClientRunning(const TProfileList& List)
{
    QStringList Folders;
    for (int I = 0; I < List.Count(); ++I)
        Folders.append(List.Objects(I).FullPath);
    return RunningCheck() ? RunningCheck()(Folders) : IsMailClientRunning(Folders);
}

// A replacement check receives the one folder as a list of one, so the same function serves this
// call and MailClientRunning.
bool MailClientUsing(const QString& Folder)
{
    return RunningCheck() ? RunningCheck()({Folder}) : IsProfileInUse(Folder);
}

// ---- Rewrite ----

namespace {

// The rewrite of WriteProfilesIni; without Save only whether it can be made.
QString RewriteProfilesIni(const QString& TbApp, TProfileList& List, const QString& Name,
    const QString& NewFolder, bool Save)
{
    const int Index = List.IndexOf(Name);
    if (Index < 0)
        return TryFormat(Tr("Profile \"%s\" not found!"), {Name});
    if (MailClientRunning(List))
        return Tr("Thunderbird is still running - ") + Tr("the profile list was not changed!");
    TMailProfile& Profile = List.Objects(Index);
    const QString FileName = TbApp + ProfilesIni;
    TClientIniFile Ini;
    QString Reason;
    if (!Ini.Load(FileName, Reason))
        return ErrorWriting(FileName, Reason);

    // The section the profile was read from, unless the file changed meanwhile.
    QString Section = Profile.Section;
    // The fallback name must be the same as in ReadProfilesIni; otherwise a section without a Name
    // would be listed but not found again here.
    auto NameOf = [&](const QString& S) {
        return Ini.ReadString(S, QStringLiteral("Name"), QStringLiteral("default-release"));
    };
    // The remembered section is used only if it still exists and still carries this name. If the
    // client has renumbered its sections meanwhile, the first profile section with the name is
    // taken instead.
    if (Section.isEmpty() || !Ini.SectionExists(Section) || !SameName(NameOf(Section), Name)) {
        Section.clear();
        for (const QString& S : Ini.Sections())
            if (S.startsWith(QStringLiteral("profile"), Qt::CaseInsensitive)
                && SameName(NameOf(S), Name)) {
                Section = S;
                break;
            }
    }
    if (Section.isEmpty())
        return TryFormat(Tr("Profile \"%s\" not found!"), {Name});

    const QString Folder = FolderKey(NewFolder);
    const QString Base = QDir::cleanPath(TbApp);
    // A folder below the client's folder is written relative to it:
    // "/home/u/.thunderbird/Profiles/x" becomes "Profiles/x" with IsRelative=1. "/data/Mail" stays
    // a full path with IsRelative=0.
    const bool Relative = Folder.startsWith(Base + QLatin1Char('/'));
    const QString NewPath = Relative ? Folder.mid(Base.size() + 1) : Folder;
    // Must be read before Path is overwritten below, since the installation defaults are
    // recognised by the old path.
    const QString OldPath =
        FolderKey(Ini.ReadString(Section, QStringLiteral("Path"), Profile.Path));

    // Only the place changes: which profile the client starts with (the section's Default and
    // the installation's) stays the client's choice.
    bool Ok = Ini.WriteString(Section, QStringLiteral("Name"), List.Strings(Index))
        && Ini.WriteString(Section, QStringLiteral("IsRelative"),
            Relative ? QStringLiteral("1") : QStringLiteral("0"))
        && Ini.WriteString(Section, QStringLiteral("Path"), NewPath);
    // The installation's own default names the folder too; left alone it would start the
    // client on a new, empty profile.
    for (const QString& S : Ini.Sections())
        if (Ok && IsInstallSection(S)
            && FolderKey(Ini.ReadString(S, QStringLiteral("Default"), {})) == OldPath)
            Ok = Ini.WriteString(S, QStringLiteral("Default"), NewPath);
    // WriteString fails only on a line break in a name or path, hence EINVAL. The changes so far
    // exist in memory only, so the file is untouched.
    if (!Ok)
        return ErrorWriting(FileName, platform::systemErrorText(EINVAL));

    const QString InstallsName = TbApp + InstallsIni;
    TClientIniFile Installs;
    bool InstallsChanged = false;
    // An installs.ini that is missing or cannot be loaded does not stop the rewrite; it is left as
    // it is.
    if (QFileInfo::exists(InstallsName) && Installs.Load(InstallsName, Reason)) {
        for (const QString& S : Installs.Sections())
            if (FolderKey(Installs.ReadString(S, QStringLiteral("Default"), {})) == OldPath) {
                // The result needs no test: NewPath has already passed the same line break check
                // for profiles.ini, and the section names come from single lines.
                Installs.WriteString(S, QStringLiteral("Default"), NewPath);
                InstallsChanged = true;
            }
    }

    // Both files are encoded before either is saved, so a path that one of them cannot hold
    // changes neither.
    QByteArray Bytes;
    if (!Ini.ToBytes(Bytes) || (InstallsChanged && !Installs.ToBytes(Bytes)))
        return ErrorWriting(FileName, platform::systemErrorText(EILSEQ));
    if (!Save)
        return {};
    int Rc = Ini.Save(FileName);
    if (Rc != 0)
        return ErrorWriting(FileName, platform::systemErrorText(Rc));
    // The list in memory follows only after profiles.ini is saved; a failure before this point
    // leaves the profile with its old folder.
    Profile.FullPath = Folder;
    Profile.Path = NewPath;
    Profile.Relative = Relative;
    if (InstallsChanged) {
        Rc = Installs.Save(InstallsName);
        if (Rc != 0)
            return ErrorWriting(InstallsName, platform::systemErrorText(Rc));
    }
    return {};
}

}  // namespace

QString WriteProfilesIni(
    const QString& TbApp, TProfileList& List, const QString& Name, const QString& NewFolder)
{
    return RewriteProfilesIni(TbApp, List, Name, NewFolder, true);
}

// Runs every test of WriteProfilesIni up to the saving, so a caller can learn of a refusal before
// it moves any data. The write itself can still fail later, for instance on a full disk.
QString CheckProfilesIniRewrite(
    const QString& TbApp, TProfileList& List, const QString& Name, const QString& NewFolder)
{
    return RewriteProfilesIni(TbApp, List, Name, NewFolder, false);
}

// ---- Record file ----

QString WriteProfileInfo(const QString& DestDir, const QString& Profile, const QString& MailDir)
{
    const QString FileName =
        (DestDir.endsWith(QLatin1Char('/')) ? DestDir : DestDir + QLatin1Char('/'))
        + ProfileInfoName;
    try {
        // Saved only when complete: a name the file cannot hold leaves it as it was.
        TMemIniFile Ini(FileName);
        // A file that exists but cannot be loaded is reported and not written, as saving would
        // replace the entries of other profiles with this one alone.
        if (!Ini.LoadError().isEmpty())
            return ErrorWriting(FileName, Ini.LoadError());
        // The encoding is set whatever the loaded file used, and the marker entry below is added
        // only when it is missing.
        Ini.SetEncoding(TIniEncoding::Utf16LE);
        if (!Ini.ValueExists(QStringLiteral("Unicode"), QStringLiteral("Encoding")))
            Ini.WriteString(
                QStringLiteral("Unicode"), QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
        Ini.WriteString(Profile, QStringLiteral("Path"), MailDir);
        Ini.UpdateFile();
    } catch (const EIniFileError& E) {
        return E.Message();
    }
    // Applied after every update, so that only the owner can read or write the file. An error here
    // is returned although the entry has already been saved.
    const int Rc = platform::setPermissions(FileName, 0600);
    return Rc == 0 ? QString() : ErrorWriting(FileName, platform::systemErrorText(Rc));
}

// Gives an empty string when the profile has no entry, which cannot be told apart from an entry
// with an empty path.
QString ReadProfileInfo(const QString& FileName, const QString& Profile)
{
    const auto Ini = TUnicodeIniFile::CreateForRead(FileName);
    return Ini->ReadString(Profile, QStringLiteral("Path"), QString());
}
