#include "common/InitProg.h"

#include "common/PathUtils.h"
#include "common/WinShell.h"
#include "platform/UserFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString InitialProgramFile()
{
    return platform::runningProgramFile();
}

QString FolderOf(const QString& File)
{
    const qsizetype slash = File.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : File.left(slash + 1);
}

QString BaseNameOf(const QString& File)
{
    // Linux executables carry no extension; a name with one is cut at its last period.
    QString name = File.mid(File.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name;
}

}  // namespace

// Until main() names the program, these describe the executable itself (as in tests).
QString ProgramFile = InitialProgramFile();
QString ProgramDir = FolderOf(ProgramFile);
QString ProgramName = BaseNameOf(ProgramFile);
QStringList ProgramArgs;
TFileVersionInfo ProgramInfo;

void SetProgramIdentity(const QString& Name, int argc, const char* const* argv)
{
    ProgramName = Name;
    ProgramArgs.clear();
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        ProgramArgs.append(QString::fromLocal8Bit(argv[i]));
}

QString GetAppDataFolder()
{
    return GetSpecialFolder(CSIDL_APPDATA);
}

QString GetDocumentsFolder()
{
    return GetSpecialFolder(CSIDL_PERSONAL);
}

QString GetProgramFilesFolder()
{
    return GetSpecialFolder(CSIDL_PROGRAM_FILES);
}

QString GetAppDataSubFolder(const QString& SubDir, bool Create)
{
    const QString appData = GetAppDataFolder();
    if (appData.isEmpty())
        return ProgramDir;
    const QString folder = AppendPathDelim(appData) + SubDir;
    if (Create && !ForceSettingsDirectories(folder))
        return ProgramDir;
    return folder;
}

bool ForceSettingsDirectories(const QString& Folder)
{
    if (Folder.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(Folder));
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent))
        return false;
    const QFile::Permissions privateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Another process may have made it in the meantime; what counts is that it is there.
    return QDir().mkdir(path, privateDir) || QFileInfo(path).isDir();
}
