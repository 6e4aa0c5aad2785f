/*
 * Keeps scheduled tasks as XML files named by uuid in a tree of folders, and each task's run
 * state, session variables and run lock as flat files in a second folder. Register, Update and
 * Remove take the store lock, change the files and have the optional units object follow; a failed
 * Register or Update is rolled back. Names are found through an index that List rebuilds from the
 * files, so a lookup by name needs a List of that folder first. Run state has its own lock and its
 * own key=value text form. Methods that return an int give 0 or an errno value.
 */
#include "schedule/TaskStore.h"

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "schedule/TaskUnits.h"
#include "schedule/WinTask.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace {

// Twenty seconds: how long a caller waits for the store lock or the state lock before it gets
// EBUSY back.
constexpr int StoreLockTimeoutMs = 20000;

// Key form for comparing names without regard to case: "Backup" and "BACKUP" fold to one key.
// FIndex is keyed this way on both levels, so look up with folded names only.
QString FoldedName(const QString& Name)
{
    return Name.toCaseFolded();
}

// A task or folder name that can stand as one part of a path.
bool IsStorableName(const QString& Name)
{
    // Refusing a leading dot also keeps user folders apart from the store's own dot files, such as
    // ".lock" in the root.
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..")
        || Name.startsWith(u'.'))
        return false;
    // Both separators are refused: the backslash splits folder paths here, the slash splits them
    // on disk.
    for (QChar C : Name)
        if (C == u'/' || C == u'\\' || C.unicode() < 32)
            return false;
    return true;
}

// Times are stored in UTC to the whole second, so a change of time zone between writing and
// reading does no harm. An invalid time becomes empty text, which TimeFrom turns back into an
// invalid time.
QString TimeText(const QDateTime& Time)
{
    return Time.isValid() ? Time.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime TimeFrom(const QString& Text)
{
    QDateTime Time = QDateTime::fromString(Text, Qt::ISODate);
    return Time.isValid() ? Time.toLocalTime() : QDateTime();
}

// Returns 0 or an errno value. ENOENT is given only when the path is really absent; other failures
// to open come back as EACCES. Data is left alone when the file can't be opened.
int ReadFile(const QString& Path, QByteArray& Data)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return File.error() == QFileDevice::OpenError && !QFileInfo::exists(Path) ? ENOENT : EACCES;
    Data = File.readAll();
    return 0;
}

// Task names are no paths: the file is named by the uuid.
bool IsValidTaskName(const QString& Name)
{
    if (Name.trimmed().isEmpty())
        return false;
    // A slash may stay, since the name never reaches the disk as a path. A backslash may not: List
    // takes what follows the last one in the URI as the name.
    for (QChar C : Name)
        if (C == u'\\' || C.unicode() < 32)
            return false;
    return true;
}

}  // namespace

// One "Key=Value" line for each field. The keys must match those in RunStateFromText, which skips
// a key it doesn't know and so would lose a field renamed on one side only.
QByteArray RunStateToText(const TTaskRunState& S)
{
    QByteArray Text;
    auto Put = [&](const char* Key, const QString& Value) {
        Text += Key;
        Text += '=';
        Text += Value.toUtf8();
        Text += '\n';
    };
    Put("LastRunTime", TimeText(S.LastRunTime));
    Put("LastResult", QString::number(S.LastResult));
    Put("MissedRuns", QString::number(S.MissedRuns));
    Put("Pid", QString::number(S.Pid));
    Put("StartTime", TimeText(S.StartTime));
    Put("StartTicks", QString::number(S.StartTicks));
    Put("LastFiring", TimeText(S.LastFiring));
    Put("Since", TimeText(S.Since));
    return Text;
}

// Fields without a line keep the defaults of TTaskRunState, so text that lacks a newer key still
// reads. Order doesn't matter, and when a key is repeated the last line counts.
TTaskRunState RunStateFromText(const QByteArray& Text)
{
    TTaskRunState S;
    for (const QByteArray& Line : Text.split('\n')) {
        const qsizetype Eq = Line.indexOf('=');
        // Skips lines with no key, among them the empty piece that split leaves after the final
        // newline.
        if (Eq <= 0)
            continue;
        const QByteArray Key = Line.left(Eq).trimmed();
        const QString Value = QString::fromUtf8(Line.mid(Eq + 1)).trimmed();
        if (Key == "LastRunTime")
            S.LastRunTime = TimeFrom(Value);
        else if (Key == "LastResult")
            S.LastResult = int(Value.toLongLong());
        else if (Key == "MissedRuns")
            S.MissedRuns = Value.toInt();
        else if (Key == "Pid")
            S.Pid = Value.toLongLong();
        else if (Key == "StartTime")
            S.StartTime = TimeFrom(Value);
        else if (Key == "StartTicks")
            S.StartTicks = Value.toLongLong();
        else if (Key == "LastFiring")
            S.LastFiring = TimeFrom(Value);
        else if (Key == "Since")
            S.Since = TimeFrom(Value);
    }
    return S;
}

namespace {

// Works on bytes and on decoded text alike: with bytes the parser heeds the declared encoding,
// with a QString the characters are decoded already. Document is set only on success, so a failed
// parse leaves the caller's document as it was.
template<typename Source>
bool ParseTaskSource(const Source& Data, QDomDocument& Document, QString& Error)
{
    QDomDocument Doc;
    QString Message;
    int Line = 0, Column = 0;
    if (!Doc.setContent(Data, false, &Message, &Line, &Column)) {
        Error = QStringLiteral("%1 (line %2, column %3)").arg(Message).arg(Line).arg(Column);
        return false;
    }
    // Namespace processing is off, so this compares the tag as written: a prefixed root such as
    // "x:Task" is refused.
    if (Doc.documentElement().tagName() != QLatin1String("Task")) {
        Error = QStringLiteral("The document is no task definition.");
        return false;
    }
    // the file keeps UTF-8, whatever the import declared
    QDomNode First = Doc.firstChild();
    // Qt keeps the XML declaration as a processing instruction at the front. The old one has to go
    // before the new one is inserted, or the document would carry two.
    if (First.isProcessingInstruction())
        Doc.removeChild(First);
    Doc.insertBefore(Doc.createProcessingInstruction(QStringLiteral("xml"),
                         QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
        Doc.firstChild());
    Document = Doc;
    return true;
}

}  // namespace

bool ParseTaskXml(const QByteArray& Data, QDomDocument& Document, QString& Error)
{
    return ParseTaskSource(Data, Document, Error);
}

bool ParseTaskXmlText(const QString& Text, QDomDocument& Document, QString& Error)
{
    return ParseTaskSource(Text, Document, Error);
}

// Qt writes these bytes as UTF-8, which fits the declaration that ParseTaskSource puts in; the
// indent is two spaces.
QByteArray TaskXmlBytes(const QDomDocument& Document)
{
    return Document.toByteArray(2);
}

// Polls for a lock on the file at Path. Without Wait a single try is made; with it, a negative
// TimeoutMs waits without end, and a timeout returns EBUSY. Lock receives the descriptor only on
// success, and the lock is held through it, so the caller must keep Lock alive for as long as it
// needs the protection.
int AcquireFileLock(const QString& Path, bool Exclusive, bool Wait, int TimeoutMs, TStoreLock& Lock)
{
    platform::FileDescriptor Fd;
    // The second open, with the flag set, is tried only when the file is missing. The mode 0600
    // leaves the lock file to its owner.
    int Rc = platform::openFile(Path, platform::FileAccess::ReadWrite, false, 0600, Fd);
    if (Rc == ENOENT)
        Rc = platform::openFile(Path, platform::FileAccess::ReadWrite, true, 0600, Fd);
    if (Rc != 0)
        return Rc;
    QElapsedTimer Clock;
    Clock.start();
    const platform::FileLock Kind =
        Exclusive ? platform::FileLock::Exclusive : platform::FileLock::Shared;
    // Only EBUSY is worth another try; any other error ends the loop at once. At 20 ms a pause,
    // the store's timeout allows about a thousand tries.
    while ((Rc = platform::lockFile(Fd.get(), Kind)) == EBUSY && Wait
        && (TimeoutMs < 0 || Clock.elapsed() < TimeoutMs))
        QThread::msleep(20);
    if (Rc != 0)
        return Rc;
    Lock.Fd = std::move(Fd);
    return 0;
}

bool IsFileLocked(const QString& Path)
{
    // AcquireFileLock would create a missing file, and a mere question must not leave one behind.
    if (!QFileInfo::exists(Path))
        return false;
    TStoreLock Probe;
    // Asks for an exclusive lock so that a shared holder counts as well. Errors other than EBUSY
    // answer false.
    return AcquireFileLock(Path, true, false, 0, Probe) == EBUSY;
}

// Accepts the form 8-4-4-4-12 in lower case hex, as QUuid::toString writes it without braces.
// Methods that build file names from a caller's uuid rely on this check: no slash or dot passes,
// so the text stays a single file name.
bool IsTaskUuid(const QString& Text)
{
    if (Text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const QChar C = Text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (C != u'-')
                return false;
        } else if (!((C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f'))) {
            return false;
        }
    }
    return true;
}

QStringList TaskDisplayVariables()
{
    return {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XAUTHORITY"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("XDG_CURRENT_DESKTOP")};
}

namespace {

// What the suite's programs read of their session, besides the display.
QStringList SessionFolderVariables()
{
    return {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
        QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_CACHE_HOME"),
        QStringLiteral("SORVANE_REGISTRY_USER"), QStringLiteral("SORVANE_REGISTRY_MACHINE"),
        QStringLiteral("GADGETSAVE_DEVICES"), QStringLiteral("LANG"), QStringLiteral("LANGUAGE"),
        QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"), QStringLiteral("LC_TIME"),
        QStringLiteral("TZ")};
}

}  // namespace

// The full set of names a session file may hold. ReadSession filters by it, so a variable added to
// what TaskSessionVariables writes must be known here too, or it is dropped on reading.
bool IsTaskSessionVariable(const QString& Name)
{
    return SessionFolderVariables().contains(Name) || TaskDisplayVariables().contains(Name)
        || Name == QLatin1String("XDG_RUNTIME_DIR");
}

// Builds the "NAME=value" lines for a task from the given session, leaving out names that aren't
// set there. A variable that is set but empty is kept, as "LANG=".
QStringList TaskSessionVariables(const QDomDocument& Definition, const QProcessEnvironment& Session)
{
    QStringList Names = SessionFolderVariables();
    // a task that runs whether the user is logged on or not shows no window: the display
    // of the registering session may be gone by then
    if (TWinTask(Definition).LogonType() != ltPassword)
        Names += TaskDisplayVariables() + QStringList {QStringLiteral("XDG_RUNTIME_DIR")};
    QStringList Kept;
    for (const QString& Name : Names) {
        if (!Session.contains(Name))
            continue;
        const QString Value = Session.value(Name);
        // The session file holds one variable a line, so a value with a line break would read back
        // as two entries; such a variable is left out whole.
        if (!Value.contains(u'\n') && !Value.contains(u'\r') && !Value.contains(QChar(0)))
            Kept.append(Name + u'=' + Value);
    }
    return Kept;
}

// Empty paths select the default folders. Units may be null: the store then keeps the files alone,
// and the steps that concern units are skipped or count as done.
TTaskStore::TTaskStore(
    const QString& Root, const QString& StateRoot, std::shared_ptr<TTaskUnits> Units)
    : FRoot(Root.isEmpty() ? DefaultRoot() : Root),
      FStateRoot(StateRoot.isEmpty() ? DefaultStateRoot() : StateRoot), FUnits(std::move(Units))
{
    // The units object must know the folders before the first Apply, and gets them as resolved
    // here, not the empty arguments.
    if (FUnits)
        FUnits->SetStoreFolders(FRoot, FStateRoot);
}

TTaskStore::~TTaskStore() = default;

QString TTaskStore::DefaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/sorvane/tasks");
}

QString TTaskStore::DefaultStateRoot()
{
    QString State = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory rules call for a relative path to be ignored, so it is treated like
    // an unset variable.
    if (State.isEmpty() || !QDir::isAbsolutePath(State))
        State = QDir::homePath() + QStringLiteral("/.local/state");
    return State + QStringLiteral("/sorvane/tasks");
}

// Maps a task folder path to a directory without touching the disk: "\" gives FRoot, "\Work\Daily"
// gives FRoot/Work/Daily. An empty result means the path was refused, because it lacks the leading
// backslash or has a part that can't be stored; callers turn that into ENOENT.
QString TTaskStore::FolderDir(const QString& FolderPath) const
{
    QString Path = FolderPath;
    if (!Path.startsWith(u'\\'))
        return QString();
    QString Dir = FRoot;
    for (const QString& Part : Path.mid(1).split(u'\\', Qt::SkipEmptyParts)) {
        if (!IsStorableName(Part))
            return QString();
        Dir += u'/' + Part;
    }
    return Dir;
}

int TTaskStore::EnsureFolders()
{
    for (const QString& Dir : {FRoot, FStateRoot}) {
        if (!QDir().mkpath(Dir))
            return EACCES;
        // Done on each call and not just after creation, so a folder that was already there with
        // wider rights is narrowed to its owner as well.
        QFile::setPermissions(
            Dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return 0;
}

// One lock covers the whole tree of tasks. Its file lies inside FRoot, so the folders have to
// exist before it can be opened.
int TTaskStore::LockStore(TStoreLock& Lock)
{
    const int Rc = EnsureFolders();
    if (Rc != 0)
        return Rc;
    return AcquireFileLock(FRoot + QStringLiteral("/.lock"), true, true, StoreLockTimeoutMs, Lock);
}

int TTaskStore::LockStoreFolder(const QString& FolderPath, QString& Dir, TStoreLock& Lock)
{
    // The path is checked before locking, so a malformed one fails at once instead of waiting for
    // another program.
    Dir = FolderDir(FolderPath);
    if (Dir.isEmpty())
        return ENOENT;
    return LockStore(Lock);
}

// Reads one folder, not its subfolders, and rebuilds that folder's part of FIndex on the way. It
// takes no lock itself; Register and Remove call it with the store lock held so that the index
// still fits the files when they act on it.
int TTaskStore::List(const QString& FolderPath, QList<TEntry>& Tasks, QStringList& SubFolders)
{
    Tasks.clear();
    SubFolders.clear();
    const QString Dir = FolderDir(FolderPath);
    if (Dir.isEmpty())
        return ENOENT;
    QHash<QString, QString>& Index = FIndex[FoldedName(FolderPath)];
    Index.clear();
    if (!QFileInfo::exists(Dir)) {
        // the root folder exists before the first task does
        return Dir == FRoot ? 0 : ENOENT;
    }
    // Sorted by file name so that the outcome is the same on each run when two files claim one
    // task name: the first uuid in order wins.
    const QFileInfoList Entries = QDir(Dir).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& Info : Entries) {
        if (Info.isDir()) {
            if (IsStorableName(Info.fileName()))
                SubFolders.append(Info.fileName());
            continue;
        }
        if (Info.suffix() != QLatin1String("xml") || !IsTaskUuid(Info.completeBaseName()))
            continue;
        QByteArray Data;
        QDomDocument Doc;
        QString Error;
        // A file that can't be read or parsed is passed over, so that one damaged task doesn't
        // hide the others in its folder.
        if (ReadFile(Info.filePath(), Data) != 0 || !ParseTaskXml(Data, Doc, Error))
            continue;
        TEntry Entry;
        Entry.Uuid = Info.completeBaseName();
        const QString Uri = Doc.documentElement()
                                .firstChildElement(QStringLiteral("RegistrationInfo"))
                                .firstChildElement(QStringLiteral("URI"))
                                .text();
        // The name is the last part of the URI: "\Work\Backup" has its last backslash at 5, so
        // mid(6) gives "Backup". Without a backslash, lastIndexOf is -1 and the whole text is the
        // name.
        Entry.Name = Uri.mid(Uri.lastIndexOf(u'\\') + 1);
        // Skipping repeated names here keeps the list and the index in step: each name listed
        // leads to exactly one uuid.
        if (Entry.Name.isEmpty() || Index.contains(FoldedName(Entry.Name)))
            continue;
        Entry.Definition = Doc;
        Index.insert(FoldedName(Entry.Name), Entry.Uuid);
        Tasks.append(Entry);
    }
    std::sort(Tasks.begin(), Tasks.end(), [](const TEntry& A, const TEntry& B) {
        return A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
    });
    std::sort(SubFolders.begin(), SubFolders.end(),
        [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return 0;
}

// Answers from the last List of the folder and what Register and Remove changed since. Empty means
// not indexed, which also covers a folder that was never listed.
QString TTaskStore::IndexedUuid(const QString& FolderPath, const QString& Name) const
{
    return FIndex.value(FoldedName(FolderPath)).value(FoldedName(Name));
}

// Creates a task, or replaces the one of the same name, ignoring case. A replaced task keeps its
// uuid, and with it its state file and its run lock. The steps run in order under the store lock:
// definition file, state for a new task, session file, units.
int TTaskStore::Register(
    const QString& FolderPath, const QString& Name, const QDomDocument& Definition, QString& Uuid)
{
    FError.clear();
    if (!IsValidTaskName(Name))
        return EINVAL;
    QString Dir;
    TStoreLock Lock;
    int Rc = LockStoreFolder(FolderPath, Dir, Lock);
    if (Rc != 0)
        return Rc;
    // Folders are not made on the way; apart from the root, which locking creates, they must come
    // from CreateFolder.
    if (!QFileInfo(Dir).isDir())
        return ENOENT;
    // under the lock, so that two programs registering one name make one task
    QList<TEntry> Tasks;
    QStringList Folders;
    if ((Rc = List(FolderPath, Tasks, Folders)) != 0)
        return Rc;
    Uuid = IndexedUuid(FolderPath, Name);
    const bool IsNew = Uuid.isEmpty();
    if (IsNew)
        Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // QDomDocument copies share one tree, so the URI would also appear in the caller's document
    // without this deep clone.
    QDomDocument Doc = Definition.cloneNode(true).toDocument();
    QDomElement Task = Doc.documentElement();
    // The root path already ends in a backslash: "\" gives "\Name", while "\Work" gives
    // "\Work\Name".
    const QString Prefix = FolderPath.endsWith(u'\\') ? FolderPath : FolderPath + u'\\';
    SetTaskChildText(TaskChild(Task, QStringLiteral("RegistrationInfo"), true),
        QStringLiteral("URI"), Prefix + Name);
    const QString File = Dir + u'/' + Uuid + QStringLiteral(".xml");
    // A registration is whole or not at all: what it wrote goes again when a step fails, and
    // a task it replaced comes back as it was.
    TTaskBackup Before;
    if (!IsNew)
        Before = BackUp(Uuid, File);
    Rc = platform::writeFileAtomically(File, TaskXmlBytes(Doc));
    if (Rc == 0 && IsNew) {
        // no firing before the registration counts as missed
        UpdateState(Uuid, [](TTaskRunState& S) { S.Since = QDateTime::currentDateTime(); });
    }
    // The variables come from the registering process, and a replaced task gets them afresh. They
    // are in place before the units are applied.
    if (Rc == 0)
        Rc = KeepSession(Uuid, Doc, QProcessEnvironment::systemEnvironment());
    if (Rc == 0)
        Rc = Materialise(Uuid, Doc);
    if (Rc != 0) {
        if (IsNew)
            Discard(Uuid, File);
        else
            Restore(Uuid, File, Before);
        return Rc;
    }
    // Entered last, so that a failed registration leaves no name pointing to a discarded uuid.
    FIndex[FoldedName(FolderPath)].insert(FoldedName(Name), Uuid);
    return 0;
}

// Replaces the definition of a task known by uuid. Unlike Register it writes the document as
// given, without setting the URI, so the URI in it decides the name that List will show. Session
// file and run state stay as they are.
int TTaskStore::Update(const QString& Uuid, const QDomDocument& Definition)
{
    TStoreLock Lock;
    int Rc = LockStore(Lock);
    if (Rc != 0)
        return Rc;
    FError.clear();
    const QString File = FindTaskFile(Uuid);
    if (File.isEmpty())
        return ENOENT;
    const TTaskBackup Before = BackUp(Uuid, File);
    Rc = platform::writeFileAtomically(File, TaskXmlBytes(Definition));
    if (Rc == 0)
        Rc = Materialise(Uuid, Definition);
    if (Rc != 0)
        Restore(Uuid, File, Before);
    return Rc;
}

// The two flags tell a missing file from an empty one; an empty session file is a normal case and
// has to come back as such.
TTaskStore::TTaskBackup TTaskStore::BackUp(const QString& Uuid, const QString& File) const
{
    TTaskBackup Backup;
    Backup.HasDefinition = ReadFile(File, Backup.Definition) == 0;
    Backup.HasSession = ReadFile(SessionFile(Uuid), Backup.Session) == 0;
    return Backup;
}

void TTaskStore::Discard(const QString& Uuid, const QString& File)
{
    // the machine forgets it first: no unit may call the runner for a task that is gone
    if (FUnits)
        FUnits->Remove(Uuid);
    platform::removeFile(File);
    platform::removeFile(StateFile(Uuid));
    platform::removeFile(SessionFile(Uuid));
}

void TTaskStore::Restore(const QString& Uuid, const QString& File, const TTaskBackup& Backup)
{
    if (!Backup.HasDefinition)
        return;
    platform::writeFileAtomically(File, Backup.Definition);
    if (Backup.HasSession)
        platform::writeFileAtomically(SessionFile(Uuid), Backup.Session);
    QDomDocument Old;
    QString Error;
    if (FUnits && ParseTaskXml(Backup.Definition, Old, Error)) {
        // the units of the old definition again; the failure said is the new one's
        const QString Said = FError;
        FUnits->Apply(Uuid, Old);
        FError = Said;
    }
}

// Brings the units in line with a definition. Without a units object this counts as success; on
// failure the reason goes to FError for the caller to show.
int TTaskStore::Materialise(const QString& Uuid, const QDomDocument& Definition)
{
    if (!FUnits)
        return 0;
    const int Rc = FUnits->Apply(Uuid, Definition);
    if (Rc != 0)
        FError = FUnits->ErrorText();
    return Rc;
}

// Writes the file even when no variable is kept, because its mere existence tells
// RenewOldRegistrations that the task is up to date.
int TTaskStore::KeepSession(
    const QString& Uuid, const QDomDocument& Definition, const QProcessEnvironment& Session)
{
    const QStringList Kept = TaskSessionVariables(Definition, Session);
    return platform::writeFileAtomically(
        SessionFile(Uuid), Kept.isEmpty() ? QByteArray() : (Kept.join(u'\n') + u'\n').toUtf8());
}

int TTaskStore::Remove(const QString& FolderPath, const QString& Name)
{
    TStoreLock Lock;
    int Rc = LockStore(Lock);
    if (Rc != 0)
        return Rc;
    // Listed anew under the lock, since another program may have added or removed tasks after this
    // store last read the folder.
    QList<TEntry> Tasks;
    QStringList Folders;
    if ((Rc = List(FolderPath, Tasks, Folders)) != 0)
        return Rc;
    const QString Uuid = IndexedUuid(FolderPath, Name);
    if (Uuid.isEmpty())
        return ENOENT;
    // the machine forgets the task first: a unit must never call a runner for a missing task
    if (FUnits && (Rc = FUnits->Remove(Uuid)) != 0)
        return Rc;
    // A failure up to here ends the call with the task still indexed, so Remove can be tried
    // again. Once the definition is gone the task is gone, and the results for the state and
    // session files no longer matter.
    if ((Rc = platform::removeFile(FolderDir(FolderPath) + u'/' + Uuid + QStringLiteral(".xml")))
        != 0)
        return Rc;
    platform::removeFile(StateFile(Uuid));
    platform::removeFile(SessionFile(Uuid));
    FIndex[FoldedName(FolderPath)].remove(FoldedName(Name));
    return 0;
}

int TTaskStore::CreateFolder(const QString& FolderPath, const QString& Name)
{
    if (!IsStorableName(Name))
        return EINVAL;
    QString Dir;
    TStoreLock Lock;
    const int Rc = LockStoreFolder(FolderPath, Dir, Lock);
    if (Rc != 0)
        return Rc;
    // On a case-sensitive file system "Work" and "work" could both exist, yet they would share one
    // key in FIndex, so the second is refused.
    for (const QString& Existing : QDir(Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (FoldedName(Existing) == FoldedName(Name))
            return EEXIST;
    return QDir(Dir).mkdir(Name) ? 0 : EACCES;
}

int TTaskStore::RemoveFolder(const QString& FolderPath, const QString& Name)
{
    // CreateFolder makes no folder with such a name, hence "not found" and not "invalid".
    if (!IsStorableName(Name))
        return ENOENT;
    QString Dir;
    TStoreLock Lock;
    const int Rc = LockStoreFolder(FolderPath, Dir, Lock);
    if (Rc != 0)
        return Rc;
    for (const QString& Existing : QDir(Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (FoldedName(Existing) == FoldedName(Name))
            return platform::removeFolder(Dir + u'/' + Existing);
    return ENOENT;
}

// Finds a task in whatever folder it lies; an empty result means a malformed uuid or no such file.
QString TTaskStore::FindTaskFile(const QString& Uuid) const
{
    if (!IsTaskUuid(Uuid))
        return QString();
    const QString Name = Uuid + QStringLiteral(".xml");
    // The iterator below yields the folders under FRoot but not FRoot itself, so this test is
    // needed and not just a shortcut.
    if (QFileInfo(FRoot + u'/' + Name).isFile())
        return FRoot + u'/' + Name;
    QDirIterator It(
        FRoot, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Candidate = It.next() + u'/' + Name;
        if (QFileInfo(Candidate).isFile())
            return Candidate;
    }
    return QString();
}

int TTaskStore::ReadTask(const QString& Uuid, QDomDocument& Definition) const
{
    QString Problem;
    return ReadTask(Uuid, Definition, Problem);
}

// Problem gets a sentence for the user on each failure and is empty on success. ENOENT means no
// file, EINVAL a file that doesn't parse as a task.
int TTaskStore::ReadTask(const QString& Uuid, QDomDocument& Definition, QString& Problem) const
{
    Problem.clear();
    const QString File = FindTaskFile(Uuid);
    if (File.isEmpty()) {
        Problem = QStringLiteral("no task file %1.xml in %2").arg(Uuid, FRoot);
        return ENOENT;
    }
    QByteArray Data;
    int Rc = ReadFile(File, Data);
    if (Rc != 0) {
        Problem = QStringLiteral("%1: %2").arg(File, platform::systemErrorText(Rc));
        return Rc;
    }
    QString Error;
    if (!ParseTaskXml(Data, Definition, Error)) {
        Problem = QStringLiteral("the task file %1 is damaged: %2").arg(File, Error);
        return EINVAL;
    }
    return 0;
}

QString TTaskStore::StateFile(const QString& Uuid) const
{
    return FStateRoot + u'/' + Uuid + QStringLiteral(".state");
}

QString TTaskStore::SessionFile(const QString& Uuid) const
{
    return FStateRoot + u'/' + Uuid + QStringLiteral(".env");
}

// Lines whose name isn't a known session variable are dropped, so an edited file can't bring other
// variables into a task. A missing file and an empty one both give an empty list.
QStringList TTaskStore::ReadSession(const QString& Uuid) const
{
    QByteArray Data;
    if (!IsTaskUuid(Uuid) || ReadFile(SessionFile(Uuid), Data) != 0)
        return {};
    QStringList Lines;
    for (const QString& Line : QString::fromUtf8(Data).split(u'\n', Qt::SkipEmptyParts))
        if (Line.indexOf(u'=') > 0 && IsTaskSessionVariable(Line.left(Line.indexOf(u'='))))
            Lines.append(Line);
    return Lines;
}

QString TTaskStore::LockFile(const QString& Uuid) const
{
    return FStateRoot + u'/' + Uuid + QStringLiteral(".lock");
}

// A task without a readable state file gets the default state, so a caller can't tell "never
// recorded" from "unreadable".
TTaskRunState TTaskStore::ReadState(const QString& Uuid) const
{
    QByteArray Data;
    if (!IsTaskUuid(Uuid) || ReadFile(StateFile(Uuid), Data) != 0)
        return TTaskRunState();
    return RunStateFromText(Data);
}

// Reads, changes and writes the state under one lock shared by all tasks, so that two programs
// don't overwrite each other's fields. Change runs with the lock held and should be brief.
// Register calls this while it holds the store lock, so code that needs both must take the store
// lock first; the other order could leave two programs waiting for each other until the timeout.
int TTaskStore::UpdateState(const QString& Uuid, const std::function<void(TTaskRunState&)>& Change)
{
    if (!IsTaskUuid(Uuid))
        return EINVAL;
    int Rc = EnsureFolders();
    if (Rc != 0)
        return Rc;
    TStoreLock Lock;
    if ((Rc = AcquireFileLock(
             FStateRoot + QStringLiteral("/.state.lock"), true, true, StoreLockTimeoutMs, Lock))
        != 0)
        return Rc;
    TTaskRunState State = ReadState(Uuid);
    Change(State);
    return platform::writeFileAtomically(StateFile(Uuid), RunStateToText(State));
}

// A run counts as going on while its lock file is locked; the file's existence alone says nothing,
// nor does the Pid in the state.
bool TTaskStore::IsRunning(const QString& Uuid) const
{
    return IsTaskUuid(Uuid) && IsFileLocked(LockFile(Uuid));
}

// Goes by file name alone and opens nothing, so damaged tasks are included; callers find that out
// through ReadTask.
QStringList TTaskStore::StoredTasks() const
{
    QStringList Uuids;
    QDirIterator It(FRoot, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Uuid = QFileInfo(It.next()).completeBaseName();
        if (IsTaskUuid(Uuid))
            Uuids.append(Uuid);
    }
    return Uuids;
}

// Applies the units of all stored tasks. One failure doesn't stop the rest, and the first error
// code is returned: results 0, 5, 0, 7 give 5. Tasks that can't be read are skipped and don't
// count as errors.
int TTaskStore::MaterialiseAll()
{
    if (!FUnits)
        return 0;
    int First = 0;
    for (const QString& Uuid : StoredTasks()) {
        QDomDocument Doc;
        if (ReadTask(Uuid, Doc) != 0)
            continue;
        const int Rc = FUnits->Apply(Uuid, Doc);
        if (First == 0)
            First = Rc;
    }
    return First;
}

// Applies the units again for tasks that have no session file yet and then gives them one, filled
// from Session. Like MaterialiseAll it goes on after a failure and returns the first error.
int TTaskStore::RenewOldRegistrations(const QProcessEnvironment& Session)
{
    if (!FUnits)
        return 0;
    // Every registration keeps a session file, an empty one too: a task without one was
    // registered before, and its lines call the runner without the store's folders.
    QStringList Old;
    for (const QString& Uuid : StoredTasks())
        if (!QFileInfo::exists(SessionFile(Uuid)))
            Old.append(Uuid);
    // most opens find nothing to do: they take no lock
    if (Old.isEmpty())
        return 0;
    TStoreLock Lock;
    int First = LockStore(Lock);
    if (First != 0)
        return First;
    for (const QString& Uuid : Old) {
        QDomDocument Doc;
        // another program may have renewed or removed it meanwhile
        if (QFileInfo::exists(SessionFile(Uuid)) || ReadTask(Uuid, Doc) != 0)
            continue;
        int Rc = FUnits->Apply(Uuid, Doc);
        // The session file marks the task as renewed, so it is written only after Apply succeeded.
        // Written earlier, it would keep a failed task from being tried again at the next call.
        if (Rc == 0)
            Rc = KeepSession(Uuid, Doc, Session);
        if (First == 0)
            First = Rc;
    }
    return First;
}
