#pragma once

// The file store behind the scheduled tasks.
//
// Definitions: one XML file per task in <root> ($XDG_DATA_HOME/sorvane/tasks, mode 0700), a
// task folder "\A\B" being the sub-folder A/B; each file is named <uuid>.xml, never after the
// task, whose name ("\A\B\Name") is kept in RegistrationInfo/URI. Names compare ignoring case
// through an index (case-folded name -> uuid) that each listing rebuilds.
// Run state: <state root>/<uuid>.state ($XDG_STATE_HOME/sorvane/tasks), written by the
// runner; the runner holds <state root>/<uuid>.lock with flock while a run goes on.
// Session: <state root>/<uuid>.env (0600), the variables of the registering session that the
// task's program reads, which the runner gives it (a scheduler gives its own environment).
// Every registration writes one, an empty one too; a task without it is an earlier version's.
//
// Every write replaces its file whole (platform::writeFileAtomically) under the store-wide
// lock <root>/.lock, so that several programs can register at once. Results are 0 or an errno.

#include "platform/FileIo.h"

#include <QDateTime>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TTaskUnits;
class QProcessEnvironment;

// The variables of Session that a task keeps for its runs, as NAME=value: the XDG folders,
// the settings roots, the device list and the language; the display variables only when the
// task may show windows (it runs as the logged-on user). Values with a line break are left out.
QStringList TaskSessionVariables(
    const QDomDocument& Definition, const QProcessEnvironment& Session);
// The display variables a task that runs whether the user is logged on or not does without.
QStringList TaskDisplayVariables();
// Whether Name is one of the variables a task may keep (no other is given to a run, whatever
// its file says).
bool IsTaskSessionVariable(const QString& Name);

// What the runner records of a task's runs.
struct TTaskRunState {
    QDateTime LastRunTime;  // start of the last run; invalid: never run
    int LastResult = 0x00041303;  // SCHED_S_TASK_HAS_NOT_RUN until the first run ends
    int MissedRuns = 0;
    qint64 Pid = 0;  // the running program, 0 when none
    QDateTime StartTime;  // start of the running program
    qint64 StartTicks = 0;  // the same as the kernel counts it (ticks since boot), 0: unknown
    QDateTime LastFiring;  // the latest scheduled time that was handled (run or missed)
    QDateTime Since;  // when the task was registered; no firing before it counts
};

QByteArray RunStateToText(const TTaskRunState& State);
TTaskRunState RunStateFromText(const QByteArray& Text);

// Parses a task definition (UTF-8 or UTF-16 with its declaration); false with Error when it is
// no <Task> document.
bool ParseTaskXml(const QByteArray& Data, QDomDocument& Document, QString& Error);
// The same for a text (its encoding declaration does not count).
bool ParseTaskXmlText(const QString& Text, QDomDocument& Document, QString& Error);
QByteArray TaskXmlBytes(const QDomDocument& Document);

// Held while it lives; the lock goes with the object (its descriptor closes).
class TStoreLock {
public:
    bool IsHeld() const { return Fd.isValid(); }
    platform::FileDescriptor Fd;
};

// Locks the file Path (made 0600 when missing), Exclusive or shared, waiting up to TimeoutMs
// (0: not at all) when Wait; EBUSY when it stays held elsewhere.
int AcquireFileLock(
    const QString& Path, bool Exclusive, bool Wait, int TimeoutMs, TStoreLock& Lock);
// True when someone holds a lock on Path (a run is going on).
bool IsFileLocked(const QString& Path);

class TTaskStore {
public:
    struct TEntry {
        QString Uuid;
        QString Name;
        QDomDocument Definition;
    };

    // Root and StateRoot empty: the user's folders. Units: the materialiser (none: the tasks
    // are only stored, as in tests of the store alone).
    TTaskStore(const QString& Root = QString(), const QString& StateRoot = QString(),
        std::shared_ptr<TTaskUnits> Units = nullptr);
    ~TTaskStore();

    static QString DefaultRoot();
    static QString DefaultStateRoot();
    QString Root() const { return FRoot; }
    QString StateRoot() const { return FStateRoot; }
    TTaskUnits* Units() const { return FUnits.get(); }

    // "\" -> Root, "\A\B" -> Root/A/B; empty when the path holds a part that cannot be a folder.
    QString FolderDir(const QString& FolderPath) const;

    // The tasks (sorted by name, ignoring case) and sub-folders of FolderPath; rebuilds the
    // folder's name index. Files that do not parse are passed over.
    int List(const QString& FolderPath, QList<TEntry>& Tasks, QStringList& SubFolders);
    // The uuid of task Name in FolderPath from the last listing; empty when none.
    QString IndexedUuid(const QString& FolderPath, const QString& Name) const;

    // Writes Definition as task Name of FolderPath (replacing a task of that name) and
    // materialises it; Uuid gets the task's uuid.
    int Register(const QString& FolderPath, const QString& Name, const QDomDocument& Definition,
        QString& Uuid);
    // Replaces the stored definition of an existing task and materialises it again.
    // Both are whole or not at all: on a failure every file the call wrote is gone, and a
    // task it replaced is back as it was, units and all.
    int Update(const QString& Uuid, const QDomDocument& Definition);
    // What the last failed Register or Update could not do, in words for the user; empty
    // when its errno says it all.
    QString ErrorText() const { return FError; }
    int Remove(const QString& FolderPath, const QString& Name);
    int CreateFolder(const QString& FolderPath, const QString& Name);
    // Only an empty folder goes (ENOTEMPTY otherwise).
    int RemoveFolder(const QString& FolderPath, const QString& Name);

    // The file of task Uuid in any folder; empty when none.
    QString FindTaskFile(const QString& Uuid) const;
    int ReadTask(const QString& Uuid, QDomDocument& Definition) const;
    // The same; Problem names the file and says what is wrong with it when it fails.
    int ReadTask(const QString& Uuid, QDomDocument& Definition, QString& Problem) const;

    QString StateFile(const QString& Uuid) const;
    QString SessionFile(const QString& Uuid) const;
    // The variables kept for task Uuid (NAME=value, only those a task may keep); empty when
    // none were kept.
    QStringList ReadSession(const QString& Uuid) const;
    QString LockFile(const QString& Uuid) const;
    TTaskRunState ReadState(const QString& Uuid) const;
    // Reads, changes and writes the state under the state lock.
    int UpdateState(const QString& Uuid, const std::function<void(TTaskRunState&)>& Change);
    bool IsRunning(const QString& Uuid) const;

    // Rewrites the units of every stored task (after the runner moved, say).
    int MaterialiseAll();
    // Brings up to date what earlier versions registered: every stored task that kept no
    // session (it was registered before tasks kept one) gets Session's variables and its
    // current timer, crontab and autostart lines, which name the store's folders. Session must
    // be the user's own, never the environment a scheduler gives. The first failure; a task
    // whose lines could not be written keeps no session, so that the next call tries again.
    int RenewOldRegistrations(const QProcessEnvironment& Session);

private:
    int LockStore(TStoreLock& Lock);
    // Dir := FolderDir(FolderPath), then the store's lock: ENOENT for a path that can be no
    // folder, else LockStore's result.
    int LockStoreFolder(const QString& FolderPath, QString& Dir, TStoreLock& Lock);
    int EnsureFolders();
    int Materialise(const QString& Uuid, const QDomDocument& Definition);
    // Writes the variables of Session that task Uuid keeps (an empty file when none).
    int KeepSession(
        const QString& Uuid, const QDomDocument& Definition, const QProcessEnvironment& Session);
    // The uuids of every stored task file, in any folder.
    QStringList StoredTasks() const;
    // A task's files as they were before a registration replaced them.
    struct TTaskBackup {
        bool HasDefinition = false;
        QByteArray Definition;
        bool HasSession = false;
        QByteArray Session;
    };
    TTaskBackup BackUp(const QString& Uuid, const QString& File) const;
    // Takes a new task that could not be registered whole off the store and the machine.
    void Discard(const QString& Uuid, const QString& File);
    // Puts a replaced task back as Backup holds it.
    void Restore(const QString& Uuid, const QString& File, const TTaskBackup& Backup);

    QString FRoot;
    QString FStateRoot;
    std::shared_ptr<TTaskUnits> FUnits;
    QHash<QString, QHash<QString, QString>> FIndex;  // folder path (folded) -> name -> uuid
    QString FError;
};

// A uuid as the store names files: 36 lower-case characters; false for anything else.
bool IsTaskUuid(const QString& Text);
