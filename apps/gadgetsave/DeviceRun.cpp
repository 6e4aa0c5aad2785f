// Gadgetsave's backup of a task's folders from a device that has been read, and the reading
// of a device, without any window.

#include "apps/gadgetsave/DeviceRun.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "common/WaitLoop.h"
#include "engine/ExtFileToolsHeaders.h"
#include "engine/ExtFileToolsWriterThreads.h"
#include "engine/FileErrors.h"
#include "engine/XlFileUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "platform/Translation.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// A writer that can also do its whole job on the calling thread.
class TDeviceWriter : public TWinCopyThread {
public:
    using TWinCopyThread::TWinCopyThread;
    void RunHere() { run(); }
};

// Why nothing can be written into Folder: 0 when a new entry can be made there.
int FolderWriteProblem(const QString& Folder)
{
    QString probe;
    const int e = platform::createTempFolder(Folder, QStringLiteral(".gadgetsave-"), probe);
    if (e == 0)
        platform::removeFolder(probe);
    return e;
}

// The suite's gzip header (fixed part, sizes, source name) fits well within this.
constexpr qint64 GzHeadSize = 4096;

// The gzip header of the file Path, from one read of its head: a run that finds every
// backup up to date still learns whose each one is, and reads no more than that. A header
// longer than the head (a foreign file's long comment) is read from the file itself.
TGzHeader BackupGzHeader(const QString& Path)
{
    TGzHeader header;
    header.Status = ceHeaderUnreadable;
    platform::FileDescriptor fd;
    platform::FileStatus status;
    if (platform::openRegularFile(Path, fd, status) != 0)
        return header;
    QByteArray head(qsizetype(std::min(status.size, GzHeadSize)), Qt::Uninitialized);
    qint64 done = 0;
    if (platform::readFully(fd.get(), head.data(), head.size(), done) != 0)
        return header;
    head.truncate(qsizetype(done));
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    header = ReadGzHeader(buffer);
    if (header.Status != 0 && done == GzHeadSize) {
        QFile file;
        if (file.open(fd.get(), QIODevice::ReadOnly) && file.seek(0))
            header = ReadGzHeader(file);
    }
    return header;
}

// Whose backup the existing file Path is: the source that the suite's gzip header or
// single-entry zip names, else, for a file stored as it is, the file's own name. Only a name
// that ends as a compressed backup's does can be either, so no other file is opened.
QString BackupOwner(const QString& Path)
{
    const QString name = QFileInfo(Path).fileName();
    if (name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive)) {
        // The sizes subfield marks the suite's own header: a gzip file made elsewhere and
        // stored as it is may name a source too, but it is no backup of that source.
        const TGzHeader header = BackupGzHeader(Path);
        if (header.Status == 0 && header.SizesStored && !header.Name.isEmpty())
            return header.Name;
    } else if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        try {
            TGzFileInfo info;
            if (GetZipFileInfo(Path, info) == 0 && !info.Filename.isEmpty())
                return QFileInfo(info.Filename).fileName();
        } catch (const std::exception&) {
        }
    }
    return name;
}

bool HasBackup(const QString& Path)
{
    platform::FileStatus status;
    return platform::statFile(Path, true, status) == 0 && status.isRegular();
}

// One run of RunGadgetTask.
class TGadgetRun {
public:
    TGadgetRun(const TGadgetTask& Task, TPortableDevice& Device, const TGadgetRunHooks& Hooks)
        : FTask(Task), FDevice(Device), FContent(*Device.Content()), FHooks(Hooks)
    {
        ApplyFilterOptions(FFilter, Task.Options);
        for (int i = 0; i < FContent.ErrorObjects().Count(); ++i)
            FUnlisted.insert(
                FContent.ErrorObjects().ObjectId(i), FContent.ErrorObjects().GetErrorCode(i));
    }

    TGadgetRunResult Run();

private:
    void Log(int Indent, const QString& Text)
    {
        FResult.Log.append(LogLine(Indent, Text));
        if (FHooks.LogLine)
            FHooks.LogLine(Indent, Text);
    }
    void Fail(int Indent, const QString& Text)
    {
        Log(Indent, QStringLiteral("*** ") + Text);
        ++FResult.Errors;
    }
    bool Stopped()
    {
        if (!FStopped && FHooks.Stop && FHooks.Stop())
            FStopped = true;
        return FStopped;
    }
    void KeepAlive()
    {
        // Not once per small file: asking the window for its events cost more than the file.
        if (FHooks.KeepAlive && (!FEventsClock.isValid() || FEventsClock.hasExpired(20))) {
            FHooks.KeepAlive();
            FEventsClock.start();
        }
    }
    // The name under which a backup is kept in its folder: ignoring case where the file system
    // does (the ones that store coarse times).
    QString NameKey(const QString& Name) const
    {
        return FTolerance > 0 ? Name.toCaseFolded() : Name;
    }

    // False when the destination cannot be written: the run stops trying it.
    bool BackupFolder(const TPortableDeviceObject& Folder, const QString& Target);
    // Whether the existing backup Path is the one of the device file File (named Name here).
    bool OwnsBackup(
        const TPortableDeviceObject& File, const QString& Name, const QString& Path) const
    {
        const QString owner = NameKey(BackupOwner(Path));
        return owner == NameKey(Name) || owner == NameKey(File.DisplayName());
    }
    // False as BackupFolder.
    bool CopyFile(const TPortableDeviceObject& File, const QString& Name, const QString& Target,
        bool Compress, bool Exists);

    const TGadgetTask& FTask;
    TPortableDevice& FDevice;
    const TPortableDeviceContent& FContent;
    const TGadgetRunHooks& FHooks;
    TTextFilter FFilter {true, true};
    QHash<QString, int> FUnlisted;  // object id -> the error of listing its children
    TGadgetRunResult FResult;
    qint64 FTolerance = 0;
    int FFileCount = 0;
    quint32 FNewFileMode = 0644;  // the mode of new backups, from the umask once per run
    bool FMetadataNoted = false;  // a mode or time the destination refused was logged
    QElapsedTimer FEventsClock;
    bool FStopped = false;
};

TGadgetRunResult TGadgetRun::Run()
{
    if (FTask.Dirs.isEmpty()) {
        // A task that backs up nothing is no backup that succeeded.
        Log(0, Tr("No directory selected"));
        FResult.ExitCode = gxTaskNotFound;
        return FResult;
    }
    FNewFileMode = platform::defaultFileMode();
    // Files the device layer cannot see are not backed up: the log says so once.
    if (const QString limit = FDevice.Connection().listingLimit(); !limit.isEmpty())
        Log(2, QStringLiteral("* ") + limit);
    const QString destination = FTask.Options.Destination.trimmed();
    for (const QString& dir : FTask.Dirs) {
        if (Stopped())
            break;
        const TPortableDeviceObject* folder = FContent.GetObjectByPath(dir);
        if (!folder || (folder->ObjectType() != otFolder && folder->ObjectType() != otRoot)) {
            // A renamed folder, a card taken out: the others are still backed up.
            Fail(2, Tr("Directory not found on the device: ") + dir);
            continue;
        }
        FFileCount = 0;
        const QString target = DeviceFolderDestination(
            ExpandDevicePlaceholders(destination, FDevice.DeviceName(), QDate::currentDate()),
            folder->Path());
        Log(2, Tr("Destination directory") + QStringLiteral(": ") + target);
        if (!HasFullPath(target)) {
            // A relative destination would land wherever the program was started.
            Fail(2, Tr("The destination is no absolute path"));
            continue;
        }
        if (const int e = XlMakeDirectories(target)) {
            Fail(2, Tr("The folder \"%1\" cannot be created: %2").arg(target, SystemErrorText(e)));
            continue;
        }
        // Where the destination keeps times in two-second steps, a copy is that much "older".
        const std::optional<platform::MountInfo> mount = platform::mountOf(target);
        FTolerance = OverwriteToleranceOf(mount ? mount->fsType : QString());
        BackupFolder(*folder, target);
        Log(2, CopiedCountText(FFileCount));
        FResult.Copied += FFileCount;
    }
    if (FResult.Errors > 0)
        FResult.ExitCode = gxCopyErrors;
    return FResult;
}

bool TGadgetRun::BackupFolder(const TPortableDeviceObject& Folder, const QString& Target)
{
    if (Stopped())
        return true;
    if (const int e = XlMakeDirectories(Target)) {
        Fail(2, Tr("The folder \"%1\" cannot be created: %2").arg(Target, SystemErrorText(e)));
        return false;
    }
    const QDate today = QDate::currentDate();
    // Every backup name of the folder and the device name it is the backup of: one device
    // object never replaces another's backup, whatever the filter takes this time.
    QHash<QString, QString> owners;
    auto replaces = [&](const QString& DeviceName, const QString& Owner) {
        return Tr("\"%1\" in \"%2\" would replace the backup of \"%3\"")
            .arg(DeviceName, Folder.Path(), Owner);
    };
    auto claim = [&](const QString& DeviceName, const QString& TargetName) {
        const QString key = NameKey(TargetName);
        const auto owner = owners.constFind(key);
        if (owner == owners.constEnd()) {
            owners.insert(key, DeviceName);
            return QString();
        }
        if (*owner == DeviceName)
            return Tr("Name used twice in \"%1\": %2").arg(Folder.Path(), DeviceName);
        return replaces(DeviceName, *owner);
    };
    auto cleanName = [&](const TPortableDeviceObject& Object) {
        bool changed = false;
        const QString name = CleanDeviceElement(Object.DisplayName(), &changed);
        if (changed)
            Log(4, Tr("Name \"%1\" stored as \"%2\"").arg(Object.DisplayName(), name));
        return name;
    };
    for (const int child : Folder.Children()) {
        const TPortableDeviceObject* c = FContent.GetObject(child);
        if (!c || (c->ObjectType() != otFolder && c->ObjectType() != otRoot))
            continue;
        const QString name = cleanName(*c);
        if (const QString clash = claim(name, name); !clash.isEmpty()) {
            Fail(4, clash);
            continue;
        }
        if (!BackupFolder(*c, JoinPath(Target, name)))
            return false;
        if (Stopped())
            return true;
    }
    Log(2, Tr("Subdirectory") + QStringLiteral(": ") + Folder.Path());
    if (FHooks.FolderShown)
        FHooks.FolderShown(Tr("Subdirectory") + QStringLiteral(": ") + Folder.Path());
    if (const auto unlisted = FUnlisted.constFind(Folder.ObjectID());
        unlisted != FUnlisted.constEnd())
        Fail(4, Tr("Not every object of the folder could be read: ") + DeviceErrorText(*unlisted));
    struct TFileTarget {
        const TPortableDeviceObject* File;
        QString Name;
        TTargetName Target;
        QString Clash;
    };
    std::vector<TFileTarget> files;
    QHash<QString, size_t> claimedBy;  // backup name -> the file that claimed it
    for (const int child : Folder.Children()) {
        const TPortableDeviceObject* c = FContent.GetObject(child);
        if (!c || c->ObjectType() != otFile)
            continue;
        TFileTarget f {c, cleanName(*c), {}, {}};
        f.Target = TargetFileName(f.Name, FTask.Options.Compress,
            FTask.Options.Compress && FTask.Options.CompressAsZip, FTask.Options.NoComp);
        f.Clash = claim(f.Name, f.Target.Name);
        const QString key = NameKey(f.Target.Name);
        if (f.Clash.isEmpty()) {
            claimedBy.insert(key, files.size());
        } else if (const auto first = claimedBy.constFind(key); first != claimedBy.constEnd()
                   && files[*first].Name != f.Name && HasBackup(JoinPath(Target, f.Target.Name))
                   && OwnsBackup(*f.File, f.Name, JoinPath(Target, f.Target.Name))) {
            // The backup there is this file's from an earlier run: it keeps it, and the
            // file that came first in the listing is the one that would replace it.
            TFileTarget& other = files[*first];
            other.Clash = replaces(other.Name, f.Name);
            f.Clash.clear();
            owners.insert(key, f.Name);
            claimedBy.insert(key, files.size());
        }
        files.push_back(std::move(f));
    }
    for (const TFileTarget& f : files) {
        if (Stopped())
            return true;
        const qint64 time = f.File->LastWriteUnixTime();
        if (!FFilter.MatchesFilter(f.Name)
            || !InTimeSlot(
                FTask.Options.TimeSlot, QDateTime::fromSecsSinceEpoch(time, Qt::UTC), today))
            continue;
        if (!f.Clash.isEmpty()) {
            Fail(4, f.Clash);
            continue;
        }
        const QString path = JoinPath(Target, f.Target.Name);
        platform::FileStatus status;
        const bool exists = platform::statFile(path, true, status) == 0;
        const qint64 targetMs = exists
            ? qint64(status.writeTime.tv_sec) * 1000 + status.writeTime.tv_nsec / 1000000
            : 0;
        // An earlier run may have kept another device file's only backup under this name:
        // it is neither replaced nor taken for this file's backup.
        if (exists && status.isRegular() && !OwnsBackup(*f.File, f.Name, path)) {
            Fail(4, replaces(f.Name, BackupOwner(path)));
            continue;
        }
        if (!OverwriteDue(FTask.Options.Overwrite, exists, targetMs, time * 1000, FTolerance))
            Log(4, QStringLiteral("- ") + Tr("Skipped") + QStringLiteral(": ") + f.Name);
        else if (!CopyFile(*f.File, f.Name, path, f.Target.Compress, exists))
            return false;
    }
    return true;
}

bool TGadgetRun::CopyFile(const TPortableDeviceObject& File, const QString& Name,
    const QString& Target, bool Compress, bool Exists)
{
    KeepAlive();
    const QString word = Exists ? Tr("Updated") : Tr("Copied");
    // One line per file, once its outcome is known; a failed one was neither copied nor
    // updated, and its line must not say so.
    auto failed = [&](const QString& Cause) {
        Fail(4,
            (Exists ? Tr("Not updated") : Tr("Not copied")) + QStringLiteral(": ") + Name
                + QStringLiteral(" - ") + Cause);
    };
    TFileData data;
    if (const int error = File.GetFileData(data, true)) {
        failed(DeviceErrorText(error));
        return true;
    }
    TCopyOptions options {coOverwrite, coTimeStamp};
    if (FTask.Options.Compress && FTask.Options.CompressAsZip)
        options.Include(coZipCompress);
    if (Compress)
        options.Include(coCompress);
    // A file of one block is written here: a writer could neither pause nor stop within it,
    // and starting a thread would cost more than the file. Its buffer need not be larger
    // than the file.
    const bool here = data.FileSize <= qint64(qMax<quint32>(data.StreamData.BufferSize, 0x10000));
    if (here)
        data.StreamData.BufferSize =
            quint32((qMax<qint64>(data.FileSize, 1) + 0xFFF) & ~qint64(0xFFF));
    TDeviceWriter thread(data, Target, nullptr, options, true);
    // A device object has no attributes worth keeping: the archive bit means nothing here.
    thread.SetCopyAttr(false);
    thread.SetNewFileMode(FNewFileMode);
    if (here) {
        thread.RunHere();
    } else {
        thread.Start();
        TWaitOptions wait;
        wait.GiveUp = [this] { return Stopped(); };
        if (WaitForThread(thread, wait) == TWaitResult::GivenUp) {
            thread.CancelThread();
            WaitForThread(thread);
        }
        thread.wait();
    }
    thread.Done();
    data.StreamData.Reset();
    if (thread.ErrorCode() == 0) {
        ++FFileCount;
        Log(4, QStringLiteral("+ ") + word + QStringLiteral(": ") + Name);
        // As cp -a warns, once: every file to that destination meets it alike.
        if (const int refused = thread.MetadataRefused(); refused && !FMetadataNoted) {
            FMetadataNoted = true;
            Log(4,
                QStringLiteral("* ")
                    + Tr("The file system of \"%1\" cannot hold the files' modes, owners or times "
                         "(%2): "
                         "the files are kept without them")
                          .arg(QFileInfo(Target).path(), SystemErrorText(refused)));
        }
        return true;
    }
    const QString text = FailureText(thread.Failure(), TFailureForm::Cause);
    failed(text);
    // A full disk or a folder nobody may write into fails every file after this one alike:
    // said once, with the folder, and the destination is left.
    const QString folder = QFileInfo(Target).path();
    const CopyErrorCode status = thread.ErrorCode() & 0xFFF;
    int cause = status == ceDiskFull ? ENOSPC : 0;
    if (status == ceCreateFailed)
        cause = FolderWriteProblem(folder);
    if (cause == 0)
        return true;
    Log(2,
        QStringLiteral("*** ")
            + Tr("Nothing more can be written into \"%1\": %2")
                  .arg(folder, SystemErrorText(cause)));
    return false;
}

}  // namespace

TGadgetRunResult RunGadgetTask(
    const TGadgetTask& Task, TPortableDevice& Device, const TGadgetRunHooks& Hooks)
{
    return TGadgetRun(Task, Device, Hooks).Run();
}

bool WriteRunLog(const QString& TaskName, const QStringList& Lines)
{
    const QString name = RunLogName(SettingsFolder, TaskName);
    const int error = platform::writeLog(name, RunLogBytes(Lines), platform::LogWrite::Replace,
        platform::AtomicFile::Mode::KeepOrDefault, true);
    if (error == 0)
        return true;
    std::fprintf(stderr, "%s\n",
        qUtf8Printable(Tr("Error writing to \"%1\"").arg(name) + QStringLiteral(": ")
            + SystemErrorText(error)));
    return false;
}

// ---- Reading a device ----

bool ReadDeviceContent(TPortableDevice& Device, const std::function<void(int, const QString&)>& Log,
    const std::function<void(int, const QString&)>& Rewrite)
{
    TPortableDeviceContent& content = *Device.Content();
    Log(2, Tr("Reading the directory structure"));
    const QString counting = Tr("%u objects found");
    Log(4, TryFormat(counting, {0}));
    const bool whole = content.Refresh([&](int Index, const QString&) {
        if ((Index + 1) % 10 == 0 && Rewrite)
            Rewrite(4, TryFormat(counting, {Index + 1}));
    });
    if (Rewrite)
        Rewrite(4, TryFormat(counting, {content.ObjectCount()}));
    else
        Log(4, TryFormat(counting, {content.ObjectCount()}));
    Log(4, TryFormat(Tr("%u directories found"), {content.FolderCount()}));
    const TErrorList& errors = content.ErrorObjects();
    if (errors.Count() > 0) {
        Log(0,
            QStringLiteral("* ") + Tr("Errors occurred when reading the directory structure")
                + QLatin1Char(':'));
        for (int i = 0; i < errors.Count(); ++i) {
            // The folder as the user finds it on the device; its id means nothing to anybody.
            const TPortableDeviceObject* object = content.GetObjectByID(errors.ObjectId(i));
            const QString where = !object          ? errors.ObjectId(i)
                : object->ObjectType() == otDevice ? Device.DeviceName()
                                                   : object->Path();
            Log(4,
                TryFormat(
                    Tr("Folder \"%s\": %s"), {where, DeviceErrorText(errors.GetErrorCode(i))}));
        }
    }
    for (const TNameChange& change : content.RenamedObjects())
        Log(4,
            TryFormat(Tr("Name \"%s\" of object \"%s\" used as \"%s\""),
                {change.DeviceName, change.ObjectId, change.SafeName}));
    return whole;
}
