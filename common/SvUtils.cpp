#include "common/SvUtils.h"

#include "common/BuConsts.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/WinDevUtils.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString SuiteKey = QStringLiteral("Software\\Sorvane6");
const QString SettingsSubDir = QStringLiteral("Sorvex6/");
const QString V5SubDir = QStringLiteral("Sorvex5/");
const int MigrationBufferSize = 0x40000;

QString FileNamePart(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The path as the file system resolves it: an existing file, or one not yet made in an
// existing folder, under its canonical name; else the cleaned absolute text.
QString ResolvedPath(const QString& Path)
{
    const QFileInfo file(Path);
    if (file.exists())
        return file.canonicalFilePath();
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir())
        return folder.canonicalFilePath() + QLatin1Char('/') + file.fileName();
    return QDir::cleanPath(file.absoluteFilePath());
}

// Paths compare exactly, yet two spellings of one file ("./", "..", a linked folder) count
// as the same file.
bool IsSameFile(const QString& A, const QString& B)
{
    return ResolvedPath(A) == ResolvedPath(B);
}

void CopyIgnoringErrors(const QString& Source, const QString& Dest)
{
    try {
        CopyFileKeepTimes(Source, Dest, -1, MigrationBufferSize);
    } catch (const ECopyError&) {
        // The copy leaves Dest as it was; the program starts with its defaults.
    }
}

} // namespace

QString ReadSettingsFolder(const QString& Default)
{
    const std::optional<QString> folder = platform::readRegistryString(
        platform::RegistryHive::CurrentUser, SuiteKey, QStringLiteral("IniPath"));
    return folder && !folder->isEmpty() ? *folder : Default;
}

void GetUserFolders(QString& SettingsDefault, QString& Documents, QString& ProgramFiles)
{
    SettingsDefault = GetAppDataSubFolder(SettingsSubDir, false);
    Documents = AppendPathDelim(GetDocumentsFolder());
    ProgramFiles = AppendPathDelim(GetProgramFilesFolder());
}

bool InitSettingsFolder(TSettingsRule Rule)
{
    QString settingsDefault, documents, programFiles;
    GetUserFolders(settingsDefault, documents, programFiles);
    QString folder;
    if (Rule == TSettingsRule::Portable && (settingsDefault.isEmpty() || IsUsbDrive(ProgramDir)))
        folder = ProgramDir;
    else
        folder = ExpandBelowAppData(ReadSettingsFolder(settingsDefault));
    folder = AppendPathDelim(folder);
    bool created = ForceSettingsDirectories(folder);
    if (!created) {
        folder = AppendPathDelim(settingsDefault);
        created = ForceSettingsDirectories(folder);
    }
    SettingsFolder = folder;
    return created;
}

QString DefaultProgramIniFile()
{
    return AppendPathDelim(SettingsFolder) + ProgramName + QStringLiteral(".ini");
}

bool MigrateFromSettingsFolder(const QString& FileName)
{
    const QString defaultFile = GetAppDataSubFolder(SettingsSubDir, false) + FileNamePart(FileName);
    if (IsSameFile(FileName, defaultFile))
        return true;
    if (QFileInfo::exists(FileName) || !QFileInfo::exists(defaultFile))
        return false;
    CopyIgnoringErrors(defaultFile, FileName);
    return true;
}

void MigrateFromV5(const QString& Folder, const QString& FileName)
{
    const QString oldFile = AppendPathDelim(Folder) + V5SubDir + FileNamePart(FileName);
    if (!QFileInfo::exists(FileName) && QFileInfo::exists(oldFile))
        CopyIgnoringErrors(oldFile, FileName);
}

QString FormatSettingByteSize(qint64 Size)
{
    return FormatByteSize(Size, SettingDecimalByteUnits, false);
}

void GetUserDataFolders(QString& SettingsFolder, QString& DocumentsFolder)
{
    QString programFiles;
    GetUserFolders(SettingsFolder, DocumentsFolder, programFiles);
}

int PasswordKeyMode(const QByteArray& Password)
{
    if (Password.isEmpty())
        return 0;
    return Password.size() > 15 ? 3 : 1;
}
