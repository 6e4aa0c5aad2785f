#include "apps/nestkeep/MailMove.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/SvUtils.h"
#include "common/WinShell.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"
#include "platform/TreeCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The folder as the system resolves it; the cleaned absolute path when it does not exist.
QString Resolved(const QString& Path)
{
    const QFileInfo Info(Path);
    const QString Canonical = Info.canonicalFilePath();
    return Canonical.isEmpty() ? QDir::cleanPath(Info.absoluteFilePath()) : Canonical;
}

// True when Inner lies below Outer (both resolved).
bool Below(const QString& Inner, const QString& Outer)
{
    return Outer == QStringLiteral("/") ? Inner != Outer
                                        : Inner.startsWith(Outer + QLatin1Char('/'));
}

QString Join(const QString& Folder, const QString& Name)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder + Name : Folder + QLatin1Char('/') + Name;
}

// Puts back what a failed move took: renamed entries go back, copies go.
void RollBack(const QString& Source, const QString& Target, const QStringList& Done, bool Copied)
{
    for (const QString& Name : Done) {
        if (Copied)
            platform::removeTree(Join(Target, Name));
        else
            platform::renameNoReplace(Join(Target, Name), Join(Source, Name));
    }
}

}  // namespace

// ---- Moving ----

TMoveCheck CheckMoveSource(const QString& MailDir, const QString& TbApp)
{
    const QString Profile = Resolved(MailDir);
    const QString Client = Resolved(TbApp);
    QString Acted;
    if (Profile == Client || Below(Client, Profile)
        || platform::checkRemovable(Profile, Acted) == EPERM)
        return mvProtectedSource;
    return mvOk;
}

TMoveCheck CheckMoveTarget(const QString& MailDir, const QString& Target, const QString& TbApp)
{
    if (!QFileInfo(Target).isDir())
        return mvMissing;
    const QString Profile = Resolved(MailDir);
    const QString To = Resolved(Target);
    const QString Client = Resolved(TbApp);
    if (To == Profile)
        return mvSame;
    if (Below(To, Profile))
        return mvInsideProfile;
    if (To == Client || Below(Client, To))
        return mvClientFolder;
    if (Below(Profile, To))
        return mvContainsProfile;
    bool Empty = false;
    if (platform::isFolderEmpty(To, Empty) != 0 || !Empty)
        return mvNotEmpty;
    return mvOk;
}

QString MoveCheckText(TMoveCheck Check, const QString& Target)
{
    switch (Check) {
    case mvOk:
        return {};
    case mvNotEmpty:
        return TryFormat(
            Tr("The directory \"%s\" is not empty!\r\nMove the mail data into it anyway?"),
            {Target});
    case mvSame:
        return Tr("The source directory is the same as the destination directory")
            + QStringLiteral(":\r\n") + Target;
    case mvInsideProfile:
        return TryFormat(
            Tr("The mail data cannot be moved into a directory of its own profile:\r\n\"%s\""),
            {Target});
    case mvClientFolder:
        return TryFormat(Tr("The mail data cannot be moved into the Thunderbird directory itself "
                            "or a directory above it:\r\n\"%s\""),
            {Target});
    case mvContainsProfile:
        return TryFormat(
            Tr("The mail data cannot be moved into a directory that holds the profile:\r\n\"%s\""),
            {Target});
    case mvMissing:
        return TryFormat(Tr("Could not create directory:\r\n\"%s\""), {Target});
    case mvProtectedSource:
        return TryFormat(
            Tr("The mail data of this profile cannot be moved: its directory \"%s\" is the home "
               "directory, the Thunderbird directory or a directory above them."),
            {Target});
    }
    return {};
}

QString ProposedMailFolder(const QString& Documents, const QString& MailDir)
{
    const QString Mail = Join(Documents, QStringLiteral("Mail"));
    return Resolved(Mail) == Resolved(MailDir) ? Documents : Mail;
}

bool MoveFolderContents(const QString& Source, const QString& Target, TMoveResult& Result,
    const QStringList* Only, const TMoveHooks* Hooks)
{
    Result = TMoveResult();
    const TMoveHooks NoHooks;
    const TMoveHooks& H = Hooks ? *Hooks : NoHooks;
    auto Reach = [&H](TMoveStep Step) {
        if (H.Reached)
            H.Reached(Step);
    };
    auto Begin = [&] {
        if (!H.Begin || H.Begin(Result))
            return true;
        if (Result.Error == 0)
            Result.Error = ECANCELED;
        return false;
    };
    // Nothing of the source may go before the client looks at the target.
    auto Switch = [&] {
        if (!H.Switch || H.Switch(Result))
            return true;
        if (Result.Error == 0)
            Result.Error = EIO;
        return false;
    };
    QStringList Names;
    QStringList Unusable;
    int Error = Only ? 0 : platform::listFolder(Source, Names, Unusable);
    if (Only)
        Names = *Only;
    if (Error == 0 && !Unusable.isEmpty()) {
        Error = EILSEQ;  // moved entry by entry, a name must have a text form
        Result.Path = Unusable.first();
    }
    if (Error != 0) {
        Result.Error = Error;
        if (Result.Path.isEmpty())
            Result.Path = Source;
        return false;
    }
    // Nothing is overwritten: a name taken in the target stops the move before it starts.
    for (const QString& Name : Names) {
        platform::FileStatus Status;
        if (platform::statFile(Join(Target, Name), false, Status) != ENOENT) {
            Result.Error = EEXIST;
            Result.Path = Join(Target, Name);
            return false;
        }
    }

    bool Same = false;
    if ((Error = platform::sameFileSystem(Source, Target, Same)) != 0) {
        Result.Error = Error;
        Result.Path = Target;
        return false;
    }
    QStringList Done;
    platform::FileStatus SourceStatus;
    bool TargetEmpty = false;
    if (Same && !Only && platform::statFile(Source, false, SourceStatus) == 0
        && SourceStatus.isDirectory() && platform::isFolderEmpty(Target, TargetEmpty) == 0
        && TargetEmpty) {
        // Into an empty folder the whole profile moves in one rename: all or nothing, also
        // when the program is stopped halfway. The old folder is made again, empty, only
        // once the client looks at the new one: found empty, it would be taken as a new
        // profile.
        Result.WholeFolder = true;
        if (!Begin())
            return false;
        Reach(msBegun);
        Error = platform::renameFile(Source, Target);
        if (Error == 0) {
            Reach(msAllThere);
            if (!Switch()) {
                const TMoveResult Plan = Result;
                MoveFolderContentsBack(Source, Target, Plan);
                return false;
            }
            Reach(msSwitched);
            platform::makeFolder(Source, SourceStatus.permissions());
            platform::setPermissions(Source, SourceStatus.permissions());
            Reach(msFinished);
            return true;
        }
        Result.WholeFolder = false;
    }
    if (Same) {
        Result.Moved = Names;
        if (!Begin())
            return false;
        Reach(msBegun);
        for (const QString& Name : Names) {
            Error = platform::renameNoReplace(Join(Source, Name), Join(Target, Name));
            if (Error != 0)
                break;
            Done.append(Name);
            if (Done.size() == 1)
                Reach(msFirstEntry);
        }
        if (Error == 0) {
            Reach(msAllThere);
            if (Switch()) {
                Reach(msSwitched);
                Reach(msFinished);
                return true;
            }
            Error = Result.Error;
        }
        RollBack(Source, Target, Done, false);
        Done.clear();
        if (Error != EXDEV) {  // EXDEV: the same file system under another mount
            Result.Error = Error;
            if (Result.Path.isEmpty())
                Result.Path = Source;
            return false;
        }
        Result.Error = 0;
    }

    Result.Copied = true;
    Result.Moved = Names;
    if (!Begin())
        return false;
    Reach(msBegun);
    platform::TreeCopyStats Stats;
    for (const QString& Name : Names) {
        QString Failed;
        Error = platform::copyTree(Join(Source, Name), Join(Target, Name), Stats, Failed);
        Done.append(Name);  // a partial copy goes too
        if (Error != 0) {
            RollBack(Source, Target, Done, true);
            Result.Error = Error;
            Result.Path = Failed;
            return false;
        }
        if (Done.size() == 1)
            Reach(msFirstEntry);
    }
    // Durable and equal before a single original goes.
    Error = platform::syncFileSystem(Target);
    for (const QString& Name : Names) {
        if (Error != 0)
            break;
        Error = platform::compareTrees(Join(Source, Name), Join(Target, Name), Result.Path);
    }
    if (Error == 0) {
        Reach(msAllThere);
        if (!Switch())
            Error = Result.Error;
    }
    if (Error != 0) {
        RollBack(Source, Target, Done, true);
        Result.Error = Error;
        if (Result.Path.isEmpty())
            Result.Path = Target;
        return false;
    }
    Reach(msSwitched);
    for (const QString& Name : Names) {
        platform::TreeRemoval Removal;
        platform::removeTree(Join(Source, Name), platform::TreeRemovalOptions(), Removal);
        Result.Leftovers += Removal.errors;
        if (Name == Names.first())
            Reach(msFirstRemoved);
    }
    Reach(msFinished);
    return true;
}

bool MoveFolderContentsBack(const QString& Source, const QString& Target, const TMoveResult& Result)
{
    if (Result.WholeFolder) {
        // The profile folder itself went: it comes back in its own place, which was made
        // again empty, and the target is made again empty.
        platform::FileStatus Status;
        if (platform::statFile(Target, false, Status) != 0)
            return false;
        platform::FileStatus Old;
        if (platform::statFile(Source, false, Old) == 0 && !QDir().rmdir(Source))
            return false;
        if (platform::renameFile(Target, Source) != 0) {
            platform::makeFolder(Source, Status.permissions());
            return false;
        }
        platform::makeFolder(Target, 0700);
        return true;
    }
    TMoveResult Back;
    return MoveFolderContents(Target, Source, Back, &Result.Moved) && Back.Leftovers == 0;
}

// ---- The record of a move ----

namespace {

// The folder profiles.ini names for Profile, resolved; empty when it names none.
QString ProfileFolderInIni(const QString& TbApp, const QString& Profile)
{
    // Read here, not through the profile list: that leaves out a profile whose folder is
    // missing, as a cut rename leaves it.
    TClientIniFile Ini;
    QString Reason;
    if (!Ini.Load(Join(TbApp, QStringLiteral("profiles.ini")), Reason))
        return {};
    for (const QString& Section : Ini.Sections()) {
        const QString Name = Ini.ReadString(Section, QStringLiteral("Name"), QString());
        if (!Section.startsWith(QStringLiteral("Profile"), Qt::CaseInsensitive)
            || Name.compare(Profile, Qt::CaseInsensitive) != 0)
            continue;
        const bool Relative =
            Ini.ReadString(Section, QStringLiteral("IsRelative"), QStringLiteral("0"))
            == QStringLiteral("1");
        const QString Path = Ini.ReadString(Section, QStringLiteral("Path"), QString());
        const QString Full = ProfileFullPath(TbApp, Path, Relative);
        return Full.isEmpty() ? QString() : Resolved(Full);
    }
    return {};
}

// Whether Folder exists and holds no entry.
bool EmptyOrMissing(const QString& Folder)
{
    platform::FileStatus Status;
    if (platform::statFile(Folder, false, Status) != 0)
        return true;
    bool Empty = false;
    return Status.isDirectory() && platform::isFolderEmpty(Folder, Empty) == 0 && Empty;
}

bool Exists(const QString& Path)
{
    platform::FileStatus Status;
    return platform::statFile(Path, false, Status) != ENOENT;
}

// The move finished: what is left of the source goes; the source stays as an empty folder.
bool FinishMove(const TMoveRecord& R)
{
    bool Ok = true;
    if (R.Copied) {
        for (const QString& Name : R.Names) {
            // Only what the verified copy holds.
            if (!Exists(Join(R.Target, Name)))
                continue;
            platform::TreeRemoval Removal;
            platform::removeTree(Join(R.Source, Name), platform::TreeRemovalOptions(), Removal);
            Ok = Ok && Removal.errors == 0;
        }
    }
    if (!Exists(R.Source))
        Ok = platform::makeFolder(R.Source, 0700) == 0 && Ok;
    return Ok;
}

// What the mail client made in a stripped source after the cut (it opens the folder
// profiles.ini names, which still is the source) goes aside into a folder beside it, so that
// the user's own entries come back in their place and nothing of either is lost.
class TAside {
public:
    explicit TAside(const QString& Source) : FSource(Source) { }

    // Moves the entry Name of the source aside; 0 or the errno.
    int Take(const QString& Name)
    {
        if (FFolder.isEmpty()) {
            const int Error = MakeFolder();
            if (Error != 0)
                return Error;
        }
        return platform::renameNoReplace(Join(FSource, Name), Join(FFolder, Name));
    }
    // Moves the whole source aside; 0 or the errno.
    int TakeAll()
    {
        for (int N = 1; N < 100; ++N) {
            const QString Name = FolderName(N);
            const int Error = platform::renameNoReplace(FSource, Name);
            if (Error != EEXIST && Error != ENOTEMPTY) {
                if (Error == 0)
                    FFolder = Name;
                return Error;
            }
        }
        return EEXIST;
    }
    // Empty while nothing went aside.
    const QString& Folder() const { return FFolder; }

private:
    QString FolderName(int N) const
    {
        const QString Base = FSource + QStringLiteral(".made-during-move");
        return N == 1 ? Base : Base + QLatin1Char('-') + QString::number(N);
    }
    int MakeFolder()
    {
        for (int N = 1; N < 100; ++N) {
            const int Error = platform::makeFolder(FolderName(N), 0700);
            if (Error != EEXIST) {
                if (Error == 0)
                    FFolder = FolderName(N);
                return Error;
            }
        }
        return EEXIST;
    }

    QString FSource;
    QString FFolder;
};

// The move undone: the source holds everything again, the target only what it held before.
// Aside tells where what the client made meanwhile went.
bool UndoMove(const TMoveRecord& R, QString& Aside)
{
    TAside Made(R.Source);
    bool Ok = true;
    if (R.WholeFolder) {
        // The target was empty: holding anything, it holds the profile.
        if (!EmptyOrMissing(R.Target) && !EmptyOrMissing(R.Source))
            Ok = Made.TakeAll() == 0;
        if (Ok && Exists(R.Target) && EmptyOrMissing(R.Source)) {
            TMoveResult Whole;
            Whole.WholeFolder = true;
            Ok = MoveFolderContentsBack(R.Source, R.Target, Whole);
        }
        Aside = Made.Folder();
        return Ok && Exists(R.Source);
    }
    for (const QString& Name : R.Names) {
        const QString In = Join(R.Target, Name);
        const QString Back = Join(R.Source, Name);
        if (!Exists(In))
            continue;
        if (R.Copied) {
            // The original is whole (nothing of it goes before the switch); the copy may be
            // partial.
            if (Exists(Back))
                Ok = platform::removeTree(In) == 0 && Ok;
            else
                Ok = false;
            continue;
        }
        if (Exists(Back) && Made.Take(Name) != 0) {
            Ok = false;
            continue;
        }
        Ok = platform::renameNoReplace(In, Back) == 0 && Ok;
    }
    Aside = Made.Folder();
    return Ok;
}

}  // namespace

TWorkLock::TWorkLock(const QString& TbApp)
{
    const QString Name = Join(TbApp, QStringLiteral("nestkeep-work.lock"));
    FHeld = platform::openFile(Name, platform::FileAccess::ReadWrite, true, 0600, FFd) == 0
        && platform::lockFile(FFd.get(), platform::FileLock::Exclusive) == 0;
}

QString WorkLockedText()
{
    return Tr(
        "Another Nestkeep is moving or restoring mail data of Thunderbird just now. Try again when "
        "it has finished.");
}

QString MoveRecordName(const QString& TbApp)
{
    return Join(TbApp, QStringLiteral("nestkeep-move.json"));
}

int WriteMoveRecord(const QString& TbApp, const TMoveRecord& R)
{
    QJsonObject Object;
    Object.insert(QStringLiteral("Profile"), R.Profile);
    Object.insert(QStringLiteral("Source"), R.Source);
    Object.insert(QStringLiteral("Target"), R.Target);
    Object.insert(QStringLiteral("Names"), QJsonArray::fromStringList(R.Names));
    Object.insert(QStringLiteral("Copied"), R.Copied);
    Object.insert(QStringLiteral("WholeFolder"), R.WholeFolder);
    return platform::writeFileAtomically(MoveRecordName(TbApp), QJsonDocument(Object).toJson(),
        platform::AtomicFile::Mode::KeepOrPrivate, true);
}

bool ReadMoveRecord(const QString& TbApp, TMoveRecord& R)
{
    R = TMoveRecord();
    QByteArray Data;
    if (platform::readRegularFile(MoveRecordName(TbApp), 1 << 24, Data) != 0)
        return false;
    const QJsonObject Object = QJsonDocument::fromJson(Data).object();
    R.Profile = Object.value(QStringLiteral("Profile")).toString();
    R.Source = Object.value(QStringLiteral("Source")).toString();
    R.Target = Object.value(QStringLiteral("Target")).toString();
    for (const QJsonValue& Name : Object.value(QStringLiteral("Names")).toArray()) {
        // A name that would lead out of the folders is no name the move wrote.
        const QString Text = Name.toString();
        if (Text.isEmpty() || Text.contains(QLatin1Char('/')) || Text == QStringLiteral(".")
            || Text == QStringLiteral(".."))
            return false;
        R.Names << Text;
    }
    R.Copied = Object.value(QStringLiteral("Copied")).toBool();
    R.WholeFolder = Object.value(QStringLiteral("WholeFolder")).toBool();
    return R.Source.startsWith(QLatin1Char('/')) && R.Target.startsWith(QLatin1Char('/'));
}

namespace {

// RecoverInterruptedMove for a caller that holds the work lock.
QString RecoverMove(const QString& TbApp)
{
    TMoveRecord R;
    if (!QFileInfo::exists(MoveRecordName(TbApp)))
        return {};
    if (!ReadMoveRecord(TbApp, R)) {
        // Nothing can be decided from it; it stays for the user to see.
        return TryFormat(
            Tr("A move of mail data was interrupted, but its record \"%s\" cannot be read."),
            {MoveRecordName(TbApp)});
    }
    const QString Named = ProfileFolderInIni(TbApp, R.Profile);
    const bool Finish = !Named.isEmpty() && Named == Resolved(R.Target);
    QString Aside;
    const bool Ok = Finish ? FinishMove(R) : UndoMove(R, Aside);
    const QString Intro = TryFormat(
        Tr("Moving the mail data of profile \"%s\" from \"%s\" to \"%s\" was interrupted."),
        {R.Profile, R.Source, R.Target});
    if (!Ok)
        return Intro + QStringLiteral("\r\n")
            + TryFormat(
                Tr("It could not be completed: Thunderbird looks for the mail data in \"%s\"; "
                   "what is missing there is in \"%s\"."),
                {Finish ? R.Target : R.Source, Finish ? R.Source : R.Target});
    platform::removeFile(MoveRecordName(TbApp));
    QString Text = Intro + QStringLiteral("\r\n")
        + (Finish ? TryFormat(Tr("The move was finished: the mail data are in \"%s\"."), {R.Target})
                  : TryFormat(Tr("The move was undone: the mail data are in \"%s\"."), {R.Source}));
    if (!Aside.isEmpty())
        Text += QStringLiteral("\r\n")
            + TryFormat(
                Tr("Thunderbird was started meanwhile and made files of its own in the profile "
                   "folder; they were put aside in \"%s\"."),
                {Aside});
    return Text;
}

}  // namespace

QString RecoverInterruptedMove(const QString& TbApp)
{
    if (!QFileInfo::exists(MoveRecordName(TbApp)))
        return {};
    // Held by a move that still runs: nothing was cut short.
    const TWorkLock Lock(TbApp);
    return Lock.Held() ? RecoverMove(TbApp) : QString();
}

QString MoveErrorText(const QString& Source, const QString& Target, const TMoveResult& Result)
{
    QString Text =
        TryFormat(Tr("Error moving mail data from \"%s\"\r\nto \"%s\""), {Source, Target})
        + QStringLiteral("\r\n") + platform::systemErrorText(Result.Error);
    if (!Result.Path.isEmpty())
        Text += QStringLiteral(": ") + Result.Path;
    return Text;
}

bool MoveMailData(TMoveContext& C)
{
    if (!C.List)
        return false;
    // A hook that is not set: nobody answers (No), nothing is said.
    const auto Show = [&C](const QString& Text) {
        if (C.ShowMessage)
            C.ShowMessage(Text);
    };
    const auto Confirm = [&C](const QString& Text, bool DefaultYes) {
        return C.Confirm && C.Confirm(Text, DefaultYes);
    };
    if (CheckMoveSource(C.MailDir, C.TbApp) != mvOk) {
        Show(MoveCheckText(mvProtectedSource, C.MailDir));
        return false;
    }
    if (!Confirm(Tr("Move mail data of the selected profile to a different location?"), true))
        return false;
    if (MailClientRunning(*C.List)) {
        const QString Ask =
            Tr("Please close the running Thunderbird application\r\nand then click \"Continue\" ")
            + Tr("to move mail data!");
        if (!C.AskCloseClient || !C.AskCloseClient(Ask))
            return false;
        if (MailClientRunning(*C.List)) {
            Show(Tr("Thunderbird is still running - ") + Tr("cannot move mail data!"));
            return false;
        }
    }
    QString Proposed = ProposedMailFolder(C.Documents, C.MailDir);
    bool Created = false;
    if (!QFileInfo(Proposed).isDir()) {
        Created = QDir().mkpath(Proposed);
        if (!Created)
            Proposed = C.Documents;
    }
    QString Dir = Proposed;
    if (!C.BrowseFolder || !C.BrowseFolder(Tr("Select new mail folder"), C.TbApp, Dir)) {
        if (Created)
            QDir().rmdir(Proposed);  // only while still empty
        return false;
    }
    while (Dir.size() > 1 && Dir.endsWith(QLatin1Char('/')))
        Dir.chop(1);
    if (Created && Resolved(Dir) != Resolved(Proposed))
        QDir().rmdir(Proposed);
    const bool Existed = QFileInfo(Dir).isDir();
    if (!QDir().mkpath(Dir)) {
        Show(TryFormat(Tr("Could not create directory:\r\n\"%s\""), {Dir}));
        return false;
    }
    // A folder made only for this move goes again when the move does not happen.
    auto Forget = [&] {
        if (!Existed)
            QDir().rmdir(Dir);
        return false;
    };
    const TMoveCheck Check = CheckMoveTarget(C.MailDir, Dir, C.TbApp);
    if (Check == mvNotEmpty) {
        if (!Confirm(MoveCheckText(Check, Dir), false))
            return Forget();
    } else if (Check != mvOk) {
        Show(MoveCheckText(Check, Dir));
        return Forget();
    }
    // The client's profile list must be able to follow before anything moves.
    const QString Refused = CheckProfilesIniRewrite(C.TbApp, *C.List, C.MailProfile, Dir);
    if (!Refused.isEmpty()) {
        Show(Refused);
        return Forget();
    }
    // Private before the first entry arrives, as the client makes a profile folder: a
    // folder that held other things, or one made with the usual mode, would show the mail
    // to every account meanwhile.
    platform::FileStatus DirStatus;
    platform::statFile(Dir, true, DirStatus);
    auto Private = [&] { return platform::setPermissions(Dir, 0700); };
    int Rc = Private();
    if (Rc != 0) {
        Show(TryFormat(Tr("Error moving mail data from \"%s\"\r\nto \"%s\""), {C.MailDir, Dir})
            + QStringLiteral("\r\n") + platform::systemErrorText(Rc) + QStringLiteral(": ") + Dir);
        return Forget();
    }
    auto Unchanged = [&] {
        if (Existed && QFileInfo(Dir).isDir())
            platform::setPermissions(Dir, DirStatus.permissions());
        return Forget();
    };
    // Recorded before anything moves, so that a move cut short is finished or undone at the
    // next start; the client is pointed at the target once all is there and before anything
    // of the source goes.
    const TWorkLock Lock(C.TbApp);
    if (!Lock.Held()) {
        Show(WorkLockedText());
        return Unchanged();
    }
    TMoveRecord Record;
    Record.Profile = C.MailProfile;
    Record.Source = C.MailDir;
    Record.Target = Dir;
    bool Recorded = false;
    QString ListError;
    TMoveHooks Hooks;
    Hooks.Begin = [&](TMoveResult& Plan) {
        Record.Names = Plan.WholeFolder ? QStringList() : Plan.Moved;
        Record.Copied = Plan.Copied;
        Record.WholeFolder = Plan.WholeFolder;
        Plan.Error = WriteMoveRecord(C.TbApp, Record);
        if (Plan.Error != 0)
            Plan.Path = MoveRecordName(C.TbApp);
        Recorded = Recorded || Plan.Error == 0;
        return Plan.Error == 0;
    };
    Hooks.Switch = [&](TMoveResult&) {
        ListError = WriteProfilesIni(C.TbApp, *C.List, C.MailProfile, Dir);
        // profiles.ini is what the client reads: once it names the target, the move goes on
        // even when a second file (installs.ini) could not follow.
        return ListError.isEmpty() || ProfileFolderInIni(C.TbApp, C.MailProfile) == Resolved(Dir);
    };
    Hooks.Reached = C.Reached;
    TMoveResult Result;
    if (!MoveFolderContents(C.MailDir, Dir, Result, nullptr, &Hooks)) {
        // What a rollback could not put back is put back as the next start would.
        if (Recorded)
            RecoverMove(C.TbApp);
        if (!ListError.isEmpty())
            Show(ListError + QStringLiteral("\r\n")
                + TryFormat(Tr("The mail data were moved back to \"%s\"."), {C.MailDir}));
        else
            Show(MoveErrorText(C.MailDir, Dir, Result));
        return Unchanged();
    }
    platform::removeFile(MoveRecordName(C.TbApp));
    // The profile folder itself may have taken the target's place.
    Private();
    const QString OldDir = C.MailDir;
    if (!ListError.isEmpty())
        Show(ListError);
    C.MailDir = Dir;
    if (Result.Leftovers > 0)
        Show(TryFormat(
            Tr("The mail data were copied, but some files could not be deleted from \"%s\"."),
            {OldDir}));
    if (C.Inform)
        C.Inform(TryFormat(Tr("Mail data successfully moved to:\r\n\"%s\""),
            {C.List->GetPathName(C.MailProfile)}));
    return true;
}

// ---- Task and shortcut ----

QString ProfileArgument(const QString& Profile)
{
    return Profile.contains(QLatin1Char(' ')) ? QLatin1Char('"') + Profile + QLatin1Char('"')
                                              : Profile;
}

QString ProfileTaskArguments(const QString& Profile, const QString& Options)
{
    return ProfileArgument(Profile) + Options;
}

QString ShortcutProposal(const QString& JobName)
{
    return Tr("Backup ") + QFileInfo(JobName).completeBaseName();
}

QString ShortcutDescription(const QString& DisplayName)
{
    return Tr("Thunderbird mail backup") + QStringLiteral(": ") + DisplayName;
}

QString ShortcutFileName(const QString& Name)
{
    const QString Desktop = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
    return Desktop.isEmpty() ? QString()
                             : DesktopEntryFileName(Join(Desktop, Name + QStringLiteral(".lnk")));
}
