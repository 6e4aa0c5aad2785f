#pragma once

// Moving a profile's mail folder and pointing the mail client at the new place, without a
// window; and the rules of the task and the desktop shortcut that run a profile's backup
// unattended. The main window asks its questions for the move through hooks
// (NestkeepMain.h).
//
// A move never leaves the profile half in two places: on one file system the profile folder
// is renamed onto an empty target in one step, or, into a folder that holds other things,
// each entry is renamed (and renamed back when one fails); across file systems the profile is copied with
// everything the file system keeps, made durable and compared with the original; the client
// is pointed at the target, and only then is the original deleted; a failed copy is removed
// again and the original stays whole. Nothing in the target is overwritten. A move cut short
// (a kill, the power) is finished or undone at the next start from its record.

#include "apps/nestkeep/MailProfiles.h"
#include "platform/FileIo.h"

#include <QString>

#include <functional>

// ---- Moving the mail folder ----

// "mv", not "mc": the mail-settings checks of schedule/BuMailDlg.h own that prefix.
enum TMoveCheck {
    mvOk,
    mvNotEmpty,  // allowed once the user confirms; nothing in it is overwritten
    mvSame,  // the profile folder itself, under any name
    mvInsideProfile,  // would move the profile into itself
    mvClientFolder,  // the client's folder itself, or a folder that holds it
    mvContainsProfile,  // a folder above the profile
    mvMissing,  // the target does not exist (it is created before the check)
    mvProtectedSource,  // the profile folder is "/", the home, the client's folder or above them
};

// Whether the profile folder MailDir may be moved away at all: mvProtectedSource when it is
// "/", the home folder, the client's folder TbApp or a folder that holds one of them (links
// resolved), else mvOk. Moving such a folder would take the home or every profile along.
TMoveCheck CheckMoveSource(const QString& MailDir, const QString& TbApp);

// Target (an existing folder) checked against the profile folder MailDir and the client's
// folder TbApp, all compared as the system resolves them.
TMoveCheck CheckMoveTarget(const QString& MailDir, const QString& Target, const QString& TbApp);
// The message for a refused target (or source); for mvNotEmpty the question.
QString MoveCheckText(TMoveCheck Check, const QString& Target);

// The folder proposed first: the documents folder + "Mail", or the documents folder itself
// when that is the profile folder.
QString ProposedMailFolder(const QString& Documents, const QString& MailDir);

struct TMoveResult {
    int Error = 0;  // errno of the failure
    QString Path;  // the entry that failed or differed
    bool Copied = false;  // moved by copying (another file system)
    int Leftovers = 0;  // copied and verified, but the original could not all be deleted
    QStringList Moved;  // the names moved, when moved entry by entry
    bool WholeFolder = false;  // Source itself was renamed to Target (Target was empty)
};

// The steps of a move, in their order; not every way of moving passes each of them.
enum TMoveStep {
    msBegun,  // the plan is known (and recorded), nothing moved yet
    msFirstEntry,  // one entry is in the target
    msAllThere,  // everything is in the target (copies durable and compared)
    msSwitched,  // the caller pointed the client at the target
    msFirstRemoved,  // one original of a copy was deleted
    msFinished,  // the source is empty (made again, empty, after a whole-folder rename)
};

// What a move tells its caller on the way.
struct TMoveHooks {
    // Before the first entry moves, with Plan's names and way (Copied, WholeFolder) filled
    // in: false stops the move with nothing moved.
    std::function<bool(TMoveResult& Plan)> Begin;
    // Everything is in the target and nothing of the source is gone yet: the caller points
    // the client at the target now, so that it never finds a stripped profile. False: the
    // move is undone (Result.Error EIO unless the hook set a code of its own).
    std::function<bool(TMoveResult& Done)> Switch;
    // Each step as it is reached; tests stop the program there.
    std::function<void(TMoveStep Step)> Reached;
};

// Moves the contents of the folder Source into the folder Target, so that they end up
// directly in Target; Source stays, empty. An entry of Source whose name exists in Target
// stops the move before anything moved (EEXIST). True on success (Leftovers may be above 0:
// the copy is complete, some originals remain). With Only, just those names move, entry by
// entry (the way a move is undone).
bool MoveFolderContents(const QString& Source, const QString& Target, TMoveResult& Result,
    const QStringList* Only = nullptr, const TMoveHooks* Hooks = nullptr);
// Undoes the move Result describes, from Target back to Source; true when all went back.
bool MoveFolderContentsBack(
    const QString& Source, const QString& Target, const TMoveResult& Result);

// A move of a profile's mail data as recorded beside the client's profile list before it
// begins, so that a move cut short (a kill, a crash, the power) is finished or undone at the
// next start. profiles.ini decides which: naming the target, the move was verified and is
// finished; naming the source, it is undone.
struct TMoveRecord {
    QString Profile;
    QString Source;
    QString Target;
    QStringList Names;  // the entries that move (none for a whole-folder rename)
    bool Copied = false;  // copied across file systems
    bool WholeFolder = false;
};
QString MoveRecordName(const QString& TbApp);

// Held while a move or a restore is under way and while the next start looks at their
// records, so that a Nestkeep starting meanwhile (a scheduled backup) never takes the record
// of a move that still runs for one cut short: a lock on a file beside the records.
class TWorkLock {
public:
    explicit TWorkLock(const QString& TbApp);
    // False when another Nestkeep holds it (or the lock file cannot be made).
    bool Held() const { return FHeld; }

private:
    platform::FileDescriptor FFd;
    bool FHeld = false;
};
// "Another Nestkeep is moving or restoring ...": why a move or restore does not start.
QString WorkLockedText();

// 0 or the errno.
int WriteMoveRecord(const QString& TbApp, const TMoveRecord& Record);
// False when there is none (or it cannot be read).
bool ReadMoveRecord(const QString& TbApp, TMoveRecord& Record);
// Finishes or undoes the move a record left by a move cut short describes, and removes the
// record. The message for the user; empty when there was nothing to do.
QString RecoverInterruptedMove(const QString& TbApp);

// "Error moving mail data from \"%s\"\r\nto \"%s\"", a line break and the reason.
QString MoveErrorText(const QString& Source, const QString& Target, const TMoveResult& Result);

// A move of the mail data as the user asks for it: what is moved, and what the move asks of
// its surroundings (the window answers with boxes, tests record).
struct TMoveContext {
    QString TbApp;
    TProfileList* List = nullptr;
    QString MailProfile;
    QString MailDir;  // in: the profile folder; out: the new one after a move
    QString Documents;  // the documents folder, with a trailing "/"
    // A refusal or a failure.
    std::function<void(const QString& Text)> ShowMessage;
    // A question answered Yes (true) or No; DefaultYes: the answer when Return is pressed.
    std::function<bool(const QString& Text, bool DefaultYes)> Confirm;
    // A note that needs no answer (the move succeeded).
    std::function<void(const QString& Text)> Inform;
    // Asks the user to close the mail client: true for "Continue", false for Cancel.
    std::function<bool(const QString& Text)> AskCloseClient;
    // The folder browser: true with Dir chosen.
    std::function<bool(const QString& Title, const QString& HomeDir, QString& Dir)> BrowseFolder;
    // Told each step of the move as it is reached (tests stop the program there).
    std::function<void(TMoveStep Step)> Reached;
};

// The move the button "Move mail data" starts: asks, checks that the mail client is closed,
// lets the user choose the folder, moves, recreates the old folder empty and rewrites the
// client's profile list. The new folder is private (0700) from before the first entry moves
// in. The move is recorded first (WriteMoveRecord), and the client is pointed at the target
// once all is there and before anything of the source goes; when the profile list cannot
// follow, the data move back. True when the mail data moved (MailDir then holds the new
// folder and the caller marks its job changed). A hook that is not set answers No (Cancel):
// nothing moves.
bool MoveMailData(TMoveContext& Context);

// ---- Task and shortcut ----

// The profile name as the first argument of a task or shortcut: in double quotes when it
// holds a blank.
QString ProfileArgument(const QString& Profile);
// The arguments of a task or shortcut: ProfileArgument and the option line.
QString ProfileTaskArguments(const QString& Profile, const QString& Options);
// "Backup " + the job's file name without extension.
QString ShortcutProposal(const QString& JobName);
// "Thunderbird mail backup" + ": " + the profile's display name.
QString ShortcutDescription(const QString& DisplayName);
// The desktop entry of a shortcut named Name.
QString ShortcutFileName(const QString& Name);
