/*
 * Answers questions about program versions, the user and host, processes, shared libraries and
 * named streams by asking the platform layer and reshaping its replies. The version functions
 * build on each other: ReadVersionInfo feeds ReadFileVersion and InitProgramInfo, and
 * ProgVersionText prefers the shared ProgramInfo, reading the file when no version is stored
 * there. InitProgramInfo fills ProgramInfo, which later ProgVersionText calls then use. A stream
 * enumeration keeps its whole state in the caller's TWin32FindStream, which FindFirstStreamEx sets
 * up and FindNextStreamEx advances.
 */
#include "common/WinApiUtils.h"

#include "common/InitProg.h"
#include "platform/FileIo.h"
#include "platform/HostInfo.h"
#include "platform/Processes.h"
#include "platform/Translation.h"
#include "platform/VersionBlock.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cfenv>

bool ReadVersionInfo(const QString& FileName, TFileVersionInfo& Info)
{
    Info = TFileVersionInfo();
    platform::VersionBlock block;
    if (!platform::readVersionBlock(FileName, block))
        return false;
    Info.Company = block.company;
    Info.Description = block.description;
    Info.Version = block.version;
    Info.InternalName = block.internalName;
    Info.Copyright = block.copyright;
    Info.Comments = block.comments;
    return true;
}

QString ReadFileVersion(const QString& FileName, const QString& Default)
{
    TFileVersionInfo info;
    if (!ReadVersionInfo(FileName, info) || info.Version.isEmpty())
        return Default;
    // Only a version read from the file loses its last part; Default is returned whole, and so is
    // a version without a dot, such as "7".
    const qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? info.Version : info.Version.left(dot);
}

QString VersionText(const QString& Version, int Parts)
{
    QString shortVersion = Version;
    // "6.3.12" has two dots: Parts 2 cuts it to "6.3", Parts 3 leaves it alone. Parts of 0 or less
    // needs its own case, because an end index of -1 means the last section and would give the
    // whole text.
    if (Version.count(QLatin1Char('.')) >= Parts)
        shortVersion = Parts > 0 ? Version.section(QLatin1Char('.'), 0, Parts - 1) : QString();
    return Tr("Version") + QLatin1Char(' ') + shortVersion;
}

QString ProgVersionText(int Parts, const QString& Default)
{
    QString version = ProgramInfo.Version;
    if (version.isEmpty())
        version = ReadFileVersion(ProgramFile, Default);
    return VersionText(version, Parts);
}

namespace {

// A default version is sometimes given as a caption fragment (" - Vers. 5.10"); only its
// number belongs in the version field, or the title would read "Version  - Vers. 5.10".
QString VersionNumberIn(const QString& Text)
{
    // A match has to begin with a digit, so the dot after "Vers" is passed over and " - Vers.
    // 5.10" gives "5.10". A text without digits gives an empty version.
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)*"));
    return number.match(Text).captured();
}

}  // namespace

void InitProgramInfo(const QString& DefTitle, const QString& DefVersion,
    const QString& DefCopyright, QString& DateText, QString& TitleVersion, int Parts)
{
    if (ReadVersionInfo(ProgramFile, ProgramInfo)) {
        if (ProgramInfo.InternalName.isEmpty())
            ProgramInfo.InternalName = DefTitle;
    } else {
        // The failed read has already cleared ProgramInfo, so Company and Description stay empty
        // here.
        ProgramInfo.InternalName = DefTitle;
        ProgramInfo.Version = VersionNumberIn(DefVersion);
        ProgramInfo.Copyright = DefCopyright;
    }
    ProgramInfo.Comments = ProgVersionText(Parts, QStringLiteral("0.0.0.0"));
    TitleVersion =
        ProgramInfo.InternalName + QStringLiteral(" (") + ProgramInfo.Comments + QLatin1Char(')');
    const QFileInfo file(ProgramFile);
    DateText = file.exists() ? QLocale().toString(file.lastModified().date(), QLocale::ShortFormat)
                             : QString();
}

QString GetLoginName()
{
    return platform::loginName();
}

bool GetUserNameExText(int Format, QString& Name)
{
    // Clearing first makes an unsupported Format fall through to False by the emptiness test.
    Name.clear();
    if (Format == NameSamCompatible)
        Name = platform::loginName();
    else if (Format == NameDisplay)
        Name = platform::realUserName();
    return !Name.isEmpty();
}

QString GetFullUserName()
{
    QString name;
    if (GetUserNameExText(NameSamCompatible, name))
        return name;
    return GetLoginName();
}

QString GetComputerNameText()
{
    return platform::shortHostName();
}

QString GetWindowsFolder()
{
    return QString();
}

QString GetAllUsersFolder()
{
    return QString();
}

QString GetPublicFolder()
{
    return QString();
}

bool IsNT4OrLater()
{
    return true;
}

bool IsWin2000OrLater()
{
    return true;
}

bool IsVistaOrLater()
{
    return true;
}

bool IsWindows64()
{
    return sizeof(void*) == 8;
}

bool IsProcess64()
{
    return sizeof(void*) == 8;
}

QString GetProcessImageName(pid_t ProcessId)
{
    return platform::processImagePath(ProcessId);
}

bool IsProcessRunning(const QString& Name, bool FullPath)
{
    if (Name.isEmpty())
        return false;
    // The ids are a snapshot: a process may end before its name is read, and an empty candidate is
    // then skipped.
    const QList<pid_t> ids = platform::processIds();
    for (const pid_t id : ids) {
        const QString candidate =
            FullPath ? platform::processImagePath(id) : platform::processFileName(id);
        if (!candidate.isEmpty() && candidate.compare(Name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TLibraryUnload::operator()(QLibrary* Library) const
{
    if (Library)
        Library->unload();
    delete Library;
}

TLibraryHandle LoadLibraryQuiet(const QString& Name, unsigned ErrorMode)
{
    Q_UNUSED(ErrorMode);
    if (Name.isEmpty())
        return nullptr;
    TLibraryHandle library(new QLibrary(Name));
    // A symbol that cannot be resolved then fails the load here instead of surfacing at its first
    // use.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    std::fenv_t saved;
    const bool haveEnvironment = std::fegetenv(&saved) == 0;
    const bool loaded = library->load();
    // Restored before the result is looked at, so a failed load is covered too, and only when
    // saving worked, as saved would otherwise hold no valid state.
    if (haveEnvironment)
        std::fesetenv(&saved);
    if (!loaded)
        return nullptr;
    return library;
}

std::uint64_t GetTickCount64()
{
    return platform::monotonicMilliseconds();
}

std::uint32_t GetTickCount()
{
    // Keeps the low 32 bits: 4294967301 ms becomes 5. Unsigned differences of two ticks stay right
    // across one wrap.
    return std::uint32_t(platform::monotonicMilliseconds());
}

int FindFirstStreamEx(const QString& FileName, TWin32FindStream& FindStream)
{
    FindStream = TWin32FindStream();
    platform::FileStatus status;
    int code = platform::statFile(FileName, true, status);
    if (code == 0)
        code = platform::listUserAttributes(FileName, true, FindStream.FNames);
    if (code != 0)
        return code;
    FindStream.FNames.removeAll(QStringLiteral("user.DOSATTRIB"));
    FindStream.FPath = FileName;
    FindStream.StreamName = QStringLiteral("::$DATA");
    // A folder also yields this first entry, with size 0.
    FindStream.StreamSize = status.isDirectory() ? 0 : status.size;
    return 0;
}

int FindNextStreamEx(TWin32FindStream& FindStream)
{
    while (FindStream.FIndex < FindStream.FNames.size()) {
        // The index moves on before the read, so after an error the next call continues with the
        // following attribute instead of repeating the failed one.
        const QString name = FindStream.FNames.at(FindStream.FIndex++);
        QByteArray value;
        const int code = platform::readAttribute(FindStream.FPath, name, true, value);
        // ENODATA is also the value of StreamEnumerationEnd; passing it on would end the
        // enumeration before the remaining names.
        if (code == ENODATA)
            continue;  // removed meanwhile
        if (code != 0)
            return code;
        // sizeof counts the terminating zero, so 6 - 1 = 5 characters are dropped and "user.note"
        // becomes ":note:$DATA".
        FindStream.StreamName =
            QLatin1Char(':') + name.mid(int(sizeof "user.") - 1) + QStringLiteral(":$DATA");
        FindStream.StreamSize = value.size();
        return 0;
    }
    // FIndex stays at the end of the list, so further calls give the same answer.
    FindStream.StreamName.clear();
    FindStream.StreamSize = 0;
    return StreamEnumerationEnd;
}
