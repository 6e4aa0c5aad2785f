/*
 * Holds the backup groups with their job lists and moves them, with the other starter settings,
 * between memory and the settings file. StarterIniName decides which file that is,
 * ReadStarterSettings fills the group list from it, and SaveStarterSettings writes everything back
 * through WriteStarterSettings. Each group has its own numbered section, and its position in the
 * list is the number, so deleting or moving a group renumbers the sections at the next save.
 * Values read from the file are brought into their allowed ranges on the way in, so the command
 * builders can use them as they are.
 */
#include "apps/runwarden/StarterRules.h"
#include "common/Crypt.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Translation.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString SectConfig = QStringLiteral("Config");
const QString SectGlobal = QStringLiteral("Global");

QString TwoDigits(int N)
{
    // The width is a minimum: 7 becomes "07", while 123 stays "123".
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---- TTaskProperties

TTaskProperties::TTaskProperties(const QString& ADesc) : Desc(ADesc)
{
    Reset();
}

TTaskProperties::~TTaskProperties()
{
    // The password is overwritten before its memory is given back.
    WipeString(Pwd);
}

void TTaskProperties::Reset()
{
    // Desc and Index are left alone, so a group keeps its name and place when its settings go back
    // to the defaults.
    User.clear();
    WipeString(Pwd);
    AltLogDir.clear();
    PwdPrompt = true;
    PwdUnreadable = false;
    NoSplash = false;
    PlaySound = false;
    ParProc = false;
    RunAs = false;
    Delay = 5;
    StartDelay = 0;
    Status = swAutoClose;
    Tasks.clear();
}

int TTaskProperties::AddTask(const QString& AFilename, bool AEnabled)
{
    // The check mark travels inside the entry, after a bar: "/jobs/a|1" is checked, "/jobs/a|0" is
    // not. IsChecked, SetChecked and TaskFile rely on this form.
    Tasks.append(AFilename + (AEnabled ? QStringLiteral("|1") : QStringLiteral("|0")));
    return int(Tasks.size()) - 1;
}

bool TTaskProperties::IsChecked(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tasks.size())
        return false;
    const QString& Entry = Tasks.at(AIndex);
    // The last bar counts, because a path may contain bars itself: "/jobs/a|b|0" is the unchecked
    // job "/jobs/a|b". An entry without a number after the bar reads as unchecked.
    return Entry.mid(Entry.lastIndexOf(QLatin1Char('|')) + 1).toInt() != 0;
}

void TTaskProperties::SetChecked(int AIndex, bool AEnabled)
{
    if (AIndex >= 0 && AIndex < Tasks.size()) {
        // The bare path has to be taken out first; appending to the old entry would make its
        // former mark part of the path.
        const QString Path = TaskFile(AIndex);
        Tasks[AIndex] = Path + (AEnabled ? QStringLiteral("|1") : QStringLiteral("|0"));
    }
}

void TTaskProperties::RemoveTask(int AIndex)
{
    if (AIndex >= 0 && AIndex < Tasks.size())
        Tasks.removeAt(AIndex);
}

QString TTaskProperties::TaskFile(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Tasks.size())
        return QString();
    const QString& Entry = Tasks.at(AIndex);
    const qsizetype Bar = Entry.lastIndexOf(QLatin1Char('|'));
    // An entry without a bar is returned whole, as a path.
    return Bar < 0 ? Entry : Entry.left(Bar);
}

int TTaskProperties::CheckedCount() const
{
    int N = 0;
    for (int I = 0; I < Tasks.size(); ++I)
        N += IsChecked(I) ? 1 : 0;
    return N;
}

int FindGroup(const TGroupList& Groups, const QString& Name)
{
    // Case is ignored, and of two groups with the same name the first one is found.
    for (size_t I = 0; I < Groups.size(); ++I)
        if (Groups[I]->Desc.compare(Name, Qt::CaseInsensitive) == 0)
            return int(I);
    return -1;
}

QString GroupNameProblem(const QString& Name)
{
    // An empty result means that the name is acceptable; otherwise the result is the message for
    // the user. The trimming serves this test only, the name itself is not changed.
    if (Name.trimmed().isEmpty())
        return Tr("Please specify a name for the group!");
    if (Name.contains(QLatin1Char('"')) || Name.contains(QLatin1Char(','))
        || Name.startsWith(QLatin1Char('-')) || Name.startsWith(QLatin1Char('/')))
        return Tr("A group name must not contain '\"' or ',' nor start with '-' or '/'!");
    return QString();
}

bool IsTaskFileMissing(const QString& Path)
{
    // A folder of that name counts as missing too, and a link is judged by its target.
    return !QFileInfo(Path).isFile();
}

QString ResolveTaskLogName(const QString& Job, const QString& GroupLogDir)
{
    if (Job.isEmpty() || IsTaskFileMissing(Job))
        return QString();
    const QString Name =
        ExpandedTaskLogName(Job).value_or(MainProgramName + QStringLiteral(".log"));
    // A name that is already absolute or begins with the %dest% placeholder must not be put below
    // a log folder, so it is returned unchanged.
    if (Name.startsWith(QLatin1Char('/'))
        || Name.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive))
        return Name;
    // The group's folder is used only while it exists as a folder; otherwise the general log
    // folder takes its place.
    const QString Folder =
        !GroupLogDir.isEmpty() && QFileInfo(GroupLogDir).isDir() ? GroupLogDir : GetLogFolder();
    return QDir(Folder).filePath(Name);
}

// ---- The settings file

QString GroupSection(int Index)
{
    return QStringLiteral("Task") + TwoDigits(Index);
}

void ReadStarterSettings(const TMemIniFile& Ini, TStarterSettings& Settings, bool GroupNamed)
{
    // A position needs both values; with one of them missing, Pos stays as the caller set it.
    if (Ini.ValueExists(SectConfig, QStringLiteral("Top"))
        && Ini.ValueExists(SectConfig, QStringLiteral("Left")))
        Settings.Pos = QPoint(Ini.ReadInteger(SectConfig, QStringLiteral("Left"), 0),
            Ini.ReadInteger(SectConfig, QStringLiteral("Top"), 0));
    ReadStarterMailData(Ini, Settings.Mail);
    // With a group named by the caller, LastTask keeps the value it already has, and the default
    // for LastDir below is derived from that value.
    if (!GroupNamed)
        Settings.LastTask = Ini.ReadString(SectConfig, QStringLiteral("LastTask"), QString());
    Settings.LastDir =
        Ini.ReadString(SectConfig, QStringLiteral("LastDir"), QFileInfo(Settings.LastTask).path());
    // For a name without a folder, path() gives ".", which says nothing about where the user last
    // was.
    if (Settings.LastDir == QLatin1String("."))
        Settings.LastDir.clear();
    const int Count = qBound(0, Ini.ReadInteger(SectConfig, QStringLiteral("TaskCount"), 0), 100);
    Settings.Groups.clear();
    for (int I = 0; I < Count; ++I) {
        const QString S = GroupSection(I);
        auto Group =
            std::make_unique<TTaskProperties>(Ini.ReadString(S, QStringLiteral("Description"), S));
        Group->AltLogDir = Ini.ReadString(S, QStringLiteral("LogDirectory"), QString());
        Group->User = Ini.ReadString(S, QStringLiteral("Username"), QString());
        const QString Stored = Ini.ReadString(S, QStringLiteral("Password"), QString());
        Group->Pwd = PasswordFromStoredText(Stored);
        // A password is stored but decoding it gave nothing. RunGroup needs the difference from
        // "none stored" to report the right error when nobody can be asked.
        Group->PwdUnreadable = !Stored.isEmpty() && Group->Pwd.isEmpty();
        Group->PwdPrompt = Ini.ReadBool(S, QStringLiteral("PasswordPrompt"), true);
        Group->NoSplash = Ini.ReadBool(S, QStringLiteral("NoSplash"), false);
        Group->PlaySound = Ini.ReadBool(S, QStringLiteral("PlaySound"), true);
        Group->ParProc = Ini.ReadBool(S, QStringLiteral("Parallel"), false);
        Group->RunAs = Ini.ReadBool(S, QStringLiteral("RunAs"), false);
        Group->StartDelay = qBound(0, Ini.ReadInteger(S, QStringLiteral("StartDelay"), 0), 3600);
        Group->Delay = qBound(1, Ini.ReadInteger(S, QStringLiteral("WaitTime"), 5), 99);
        Group->Status = Ini.ReadInteger(S, QStringLiteral("StatusWindow"), swAutoClose);
        // The test relies on swNone and swShowOnError being the lowest and highest state.
        if (Group->Status < swNone || Group->Status > swShowOnError)
            Group->Status = swAutoClose;
        const int Files = qBound(0, Ini.ReadInteger(S, QStringLiteral("Count"), 0), 1000);
        for (int J = 0; J < Files; ++J) {
            // An empty entry is skipped without ending the loop, so later jobs survive a gap and
            // move up in the list.
            QString Value = Ini.ReadString(S, QStringLiteral("TaskFile") + TwoDigits(J), QString());
            if (Value.isEmpty())
                continue;
            // In the file a leading "#" marks an unchecked job: "#/jobs/a" is read as "/jobs/a"
            // without its check mark. WriteStarterSettings adds the same mark.
            const bool Checked = !Value.startsWith(QLatin1Char('#'));
            if (!Checked)
                Value.remove(0, 1);
            // A job on a disk that is not there now stays in the group.
            if (!Value.isEmpty())
                Group->AddTask(Value, Checked);
        }
        // Taken before the push, the size is the position that the group is about to get.
        Group->Index = int(Settings.Groups.size());
        Settings.Groups.push_back(std::move(Group));
    }
}

void WriteStarterSettings(TMemIniFile& Ini, const TStarterSettings& Settings)
{
    Ini.EraseSection(SectGlobal);
    if (Settings.Pos) {
        Ini.WriteInteger(SectConfig, QStringLiteral("Top"), Settings.Pos->y());
        Ini.WriteInteger(SectConfig, QStringLiteral("Left"), Settings.Pos->x());
    }
    Ini.WriteInteger(SectConfig, QStringLiteral("Height"), Settings.Height);
    Ini.WriteInteger(SectConfig, QStringLiteral("Width"), Settings.Width);
    WriteStarterMailData(Ini, Settings.Mail);
    Ini.WriteString(SectConfig, QStringLiteral("LastTask"), Settings.LastTask);
    Ini.WriteString(SectConfig, QStringLiteral("LastDir"), Settings.LastDir);
    const int Count = int(Settings.Groups.size());
    Ini.WriteInteger(SectConfig, QStringLiteral("TaskCount"), Count);
    for (int I = 0; I < Count; ++I) {
        const TTaskProperties& G = *Settings.Groups[I];
        const QString S = GroupSection(I);
        // The section is emptied first because the list may have become shorter: going from five
        // jobs to three would otherwise leave TaskFile03 and TaskFile04 behind.
        Ini.EraseSection(S);
        Ini.WriteString(S, QStringLiteral("Description"), G.Desc.isEmpty() ? S : G.Desc);
        Ini.WriteString(S, QStringLiteral("LogDirectory"), G.AltLogDir);
        Ini.WriteString(S, QStringLiteral("Username"), G.User);
        Ini.WriteSecret(S, QStringLiteral("Password"), StoredPasswordText(G.Pwd));
        Ini.WriteBool(S, QStringLiteral("PasswordPrompt"), G.PwdPrompt);
        Ini.WriteBool(S, QStringLiteral("NoSplash"), G.NoSplash);
        Ini.WriteBool(S, QStringLiteral("PlaySound"), G.PlaySound);
        Ini.WriteBool(S, QStringLiteral("Parallel"), G.ParProc);
        Ini.WriteBool(S, QStringLiteral("RunAs"), G.RunAs);
        Ini.WriteInteger(S, QStringLiteral("StartDelay"), G.StartDelay);
        Ini.WriteInteger(S, QStringLiteral("WaitTime"), G.Delay);
        Ini.WriteInteger(S, QStringLiteral("StatusWindow"), G.Status);
        Ini.WriteInteger(S, QStringLiteral("Count"), G.TaskCount());
        for (int J = 0; J < G.TaskCount(); ++J)
            Ini.WriteString(S, QStringLiteral("TaskFile") + TwoDigits(J),
                (G.IsChecked(J) ? QString() : QStringLiteral("#")) + G.TaskFile(J));
    }
    // A deleted group must not leave its stored password behind.
    const QStringList Sections = Ini.ReadSections();
    for (const QString& S : Sections) {
        if (!S.startsWith(QLatin1String("Task"), Qt::CaseInsensitive) || S.size() < 6)
            continue;
        bool Ok = false;
        const int N = S.mid(4).toInt(&Ok);
        // Only names that GroupSection itself would produce are removed. With two groups left,
        // "Task02" goes, while "Task002" and "Taskbar" stay, as they are not sections of a group.
        if (Ok && N >= Count && S.compare(GroupSection(N), Qt::CaseInsensitive) == 0)
            Ini.EraseSection(S);
    }
}

void SaveStarterSettings(const QString& IniName, const TStarterSettings& Settings)
{
    auto Ini = TUnicodeIniFile::CreateForWrite(IniName);
    Ini->WriteProgramInfo(QStringLiteral("Program"), StarterBaseName());
    Ini->WriteProgramInfo(QStringLiteral("Version"), ProgVersionText(4, QStringLiteral("0.0.0.0")));
    WriteStarterSettings(*Ini, Settings);
    Ini->UpdateFile();
}

QString StarterBaseName()
{
    return ProgramName.isEmpty() ? QStringLiteral("Runwarden") : ProgramName;
}

QString StarterIniName(const QString& IniOption, const QString& DefaultFolder,
    QString& SettingsFolder, QString& AIniPath)
{
    // Stays empty unless the option names an absolute path; BuildStartCommand then leaves out its
    // "ini" option.
    AIniPath.clear();
    const QString IniFile = StarterBaseName() + QStringLiteral(".ini");
    if (IniOption.isEmpty())
        return AppendPathDelim(SettingsFolder) + IniFile;
    QString Value = ExpandFolderPlaceholders(IniOption);
    if (Value.startsWith(QLatin1Char('/'))) {
        // A trailing slash or a last part without a suffix means a folder: "/data/conf" leads to
        // the default file name inside it, "/data/my.ini" is the file itself, and "/data/conf.d"
        // needs its slash to count as a folder. This must be decided before cleanPath, which
        // removes the trailing slash.
        const bool AsFolder =
            Value.endsWith(QLatin1Char('/')) || QFileInfo(Value).suffix().isEmpty();
        Value = QDir::cleanPath(Value);
        QString File = AsFolder ? AppendPathDelim(Value) + IniFile : Value;
        // The caller's settings folder moves along with the file, and the same folder is handed on
        // to the main program.
        SettingsFolder = AppendPathDelim(QFileInfo(File).path());
        AIniPath = SettingsFolder;
        return File;
    }
    // A relative name belongs to the default folder, and the settings folder stays as it was:
    // "office" becomes "office.ini" there.
    if (QFileInfo(Value).suffix().isEmpty())
        Value += QStringLiteral(".ini");
    return AppendPathDelim(DefaultFolder) + Value;
}
