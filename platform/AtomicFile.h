#pragma once

// Replacing a file so that whoever looks finds the old file or the whole new one, never a
// half-written one: the data go to a private temporary file beside the target, which takes
// the target's name only when it is complete. Every writer that replaces or restores a file
// goes through here (settings, copies, restores, desktop entries); write no second one.
//
// The rules, the same for every caller:
// - The temporary file is new, hidden (".<name>.XXXXXX"), mode 0600, in the target's folder,
//   so that the rename stays on one file system. Unless committed it is removed (failure,
//   cancel, an exception on the way): the target stays as it was and nothing is left.
//   A caller that works on the file only through fd() may ask for an unnamed one instead
//   (O_TMPFILE): no name to make, none to remove, nothing left even after a crash; it gets
//   its name by a link at the commit. Where the file system cannot make one (FUSE, older
//   kernels) the file is a hidden named one as above; a refusal of the folder itself
//   (access, space, a read-only mount) is create's error, as it is for a named one.
// - Mode of the committed file: an existing target (as create found it) keeps its own mode
//   (and, where permitted, its owner); a new file gets the default mode, 0666 less the umask,
//   or 0600 when the caller asks for a private file. A copy that carries its source's mode
//   gives it instead. A file that holds a secret (a password, even one only hidden) is 0600
//   and the writer's own whatever the old file was, and its folder, when it is the writer's,
//   loses every access of group and others.
// - Times are set before the rename: a file with the final name always has its final times.
// - Durable commits sync the data before the rename and the folder after it.
// - A commit that must not replace links the file in: a target that exists by then is left
//   alone and the commit fails with EEXIST. An unnamed file that replaces is linked under
//   the target's name when there is none yet, else under a hidden name and renamed over it.
// - An existing target that is not a regular file (links followed) is never replaced: a
//   folder is refused with EISDIR, a device, a FIFO or a socket with errNotRegularDevice,
//   errNotRegularFifo or errNotRegularSocket (platform/SystemError.h), which say so.
// - A killed writer's hidden file is removed by the next write of the same target, when it
//   is a regular file of the writer's own that no writer holds: a writer keeps its temporary
//   file locked (flock) from the moment it has a hidden name until it has its final one.
//   Unnamed files leave nothing but, when killed between the link and the rename, a hidden
//   name that the next write removes the same way. A write looks for leftovers under the
//   target's first hidden name, the one a lone writer takes, and under the further ones only
//   when that one is taken; so the leftover of a writer that ran beside another of the same
//   target (and was killed after the other ended) waits for a write that finds the first
//   name taken. A target's name of up to 255 bytes works either way.
// Routines return 0 or the errno of the step that failed; none throws.

#include "platform/FileIo.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <optional>

namespace platform {

class AtomicFile {
public:
    // What a symbolic link in the target's place means.
    enum class Links {
        Replace,  // the link itself is replaced by the file
        Follow,  // the file the link ends in is replaced; the link stays
    };
    enum class Mode {
        KeepOrDefault,  // an existing target's own mode; a new file 0666 less the umask
        KeepOrPrivate,  // an existing target's own mode; a new file 0600
        Given,  // givenMode whatever the target had (a copy that carries its source's mode)
        Secret,  // 0600 and the writer's own whatever the target had; its folder kept private
    };
    // What the temporary file is while it is written.
    enum class Temporary {
        Named,  // a hidden name beside the target, which path() gives
        Unnamed,  // no name where the file system allows; path() is then empty
    };
    struct Commit {
        Mode mode = Mode::KeepOrDefault;
        quint32 givenMode = 0;
        std::optional<std::timespec> writeTime;  // left as written when empty
        std::optional<std::timespec> accessTime;
        bool durable = false;
        bool replace = true;  // false: EEXIST when the target exists at the rename
    };

    // The target as the caller found it a moment before (links followed, as create looks):
    // create takes it instead of looking the target up once more. A caller that checks the
    // target before it writes (an overwrite rule) hands on what it saw.
    struct Seen {
        bool exists = false;
        FileStatus status;  // when it exists
    };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for Target. A folder at Target is refused (EISDIR). Seen:
    // what the caller found of Target just now; none: create looks.
    int create(const QString& target, Links links = Links::Replace,
        Temporary temporary = Temporary::Named, const Seen* seen = nullptr);
    bool isOpen() const { return m_fd >= 0; }
    // The temporary file's descriptor, open for writing until the commit.
    int fd() const { return m_fd; }
    // The temporary file's name; empty for an unnamed one.
    const QString& path() const { return m_path; }
    bool isUnnamed() const { return m_fd >= 0 && m_path.isEmpty(); }
    // The file that the commit replaces (a followed link's final file).
    const QString& target() const { return m_target; }

    // The mode a new file gets under KeepOrDefault instead of 0666 less the umask read at the
    // commit, for a caller that writes many files and reads the umask once (defaultFileMode).
    void setDefaultMode(quint32 mode) { m_defaultMode = mode & 07777; }
    // Gives the temporary file its final mode now, for steps that change the mode further
    // before the commit (attributes, access lists); the commit then leaves the mode alone.
    int applyMode(Mode mode, quint32 givenMode = 0);
    // The permission bits applyMode gave the file.
    quint32 appliedMode() const { return m_appliedMode; }
    // For a copy whose mode, owner and times are kept where they can be, but are not worth the
    // copy: where the file system cannot hold them (ENOSYS, EOPNOTSUPP, or EPERM on the file
    // just made, as FUSE and vfat mounts answer) that step is left out instead of failing.
    void setMetadataBestEffort(bool on) { m_bestEffort = on; }
    // The errno of the first step left out so; 0 when none was.
    int refusedMetadata() const { return m_refused; }
    // Mode, times, sync, close, then the rename (or the link that does not replace).
    int commit(const Commit& options);
    // Removes the temporary file now; the destructor does it for a file not committed.
    void discard();

    // The step of the last create, applyMode or commit that failed, for callers that tell
    // them apart in their messages.
    enum class Step { None, Create, Mode, Times, Sync, Close, Rename };
    Step failedStep() const { return m_failed; }

private:
    int commitNamed(bool replace);
    int linkUnnamed(bool replace);
    int fail(Step step, int error)
    {
        m_failed = error != 0 ? step : Step::None;
        return error;
    }

    Step m_failed = Step::None;
    QString m_target;
    QByteArray m_targetName;  // m_target as the system takes it
    QString m_path;
    int m_fd = -1;
    // Whether Error of a mode, owner or time step is left out under best effort.
    bool leaveOut(int error);
    bool m_modeApplied = false;
    bool m_bestEffort = false;
    int m_refused = 0;
    quint32 m_appliedMode = 0;
    std::optional<quint32> m_defaultMode;
    // The target as create found it, when it was a regular file: its mode and owner.
    struct TargetStatus {
        quint32 mode = 0;
        quint32 uid = 0;
        quint32 gid = 0;
    };
    std::optional<TargetStatus> m_existing;
};

// The whole of Data as the content of Path through AtomicFile: links followed, durable unless
// the caller can do without (a log that the next run writes anew), a new file private unless
// newFile says otherwise.
int writeFileAtomically(const QString& path, const QByteArray& data,
    AtomicFile::Mode newFile = AtomicFile::Mode::KeepOrPrivate, bool durable = true);

// How a log is written.
enum class LogWrite {
    Replace,  // the run's log replaces the last run's, whole or not at all
    Append,  // added at the end in one write
};

// Writes Data as the log Path, by the one rule for every log of the suite (links followed):
// a regular file, or none, is replaced through AtomicFile (durable as asked) or appended to;
// a character device is written into, as a shell's ">" would (a log linked to /dev/null); a
// FIFO is written only when someone reads it (errFifoWithoutReader at once otherwise);
// anything else is refused as AtomicFile refuses it. newFile: the mode of a new file
// (KeepOrDefault: 0666 less the umask; the others 0600). A log that is not KeepOrDefault may
// hold private data: a link in its place is not followed but refused (ELOOP).
int writeLog(const QString& path, const QByteArray& data, LogWrite how,
    AtomicFile::Mode newFile = AtomicFile::Mode::KeepOrDefault, bool durable = false);
// Opens the log Path for appending by the same rule, for a writer that writes it in steps;
// a regular file is opened with O_APPEND, a new one made with newFile's mode.
int openLog(const QString& path, AtomicFile::Mode newFile, FileDescriptor& fd);

// Makes LinkPath a symbolic link to Contents, replacing whatever entry (no folder) had that
// name in one rename: made under a hidden unique name beside it first.
int replaceWithSymLink(const QString& linkPath, const QString& contents);

}  // namespace platform
