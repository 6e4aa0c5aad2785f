#include "common/WinApiUtils.h"

#include "common/InitProg.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"
#include "platform/VersionBlock.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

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
    const qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? info.Version : info.Version.left(dot);
}

QString VersionText(const QString& Version, int Parts)
{
    QString shortVersion = Version;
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
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)*"));
    return number.match(Text).captured();
}

} // namespace

void InitProgramInfo(const QString& DefTitle, const QString& DefVersion,
    const QString& DefCopyright, QString& DateText, QString& TitleVersion, int Parts)
{
    if (ReadVersionInfo(ProgramFile, ProgramInfo)) {
        if (ProgramInfo.InternalName.isEmpty())
            ProgramInfo.InternalName = DefTitle;
    } else {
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
    FindStream.StreamSize = status.isDirectory() ? 0 : status.size;
    return 0;
}

int FindNextStreamEx(TWin32FindStream& FindStream)
{
    while (FindStream.FIndex < FindStream.FNames.size()) {
        const QString name = FindStream.FNames.at(FindStream.FIndex++);
        QByteArray value;
        const int code = platform::readAttribute(FindStream.FPath, name, true, value);
        if (code == ENODATA)
            continue;  // removed meanwhile
        if (code != 0)
            return code;
        FindStream.StreamName =
            QLatin1Char(':') + name.mid(int(sizeof "user.") - 1) + QStringLiteral(":$DATA");
        FindStream.StreamSize = value.size();
        return 0;
    }
    FindStream.StreamName.clear();
    FindStream.StreamSize = 0;
    return StreamEnumerationEnd;
}
