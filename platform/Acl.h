#pragma once

// Access control lists: POSIX ACLs together with the permission bits they extend.

#include <QString>

namespace platform {

// Gives Dest the permission bits (rwx of owner, group and others; Dest keeps its own setuid,
// setgid and sticky bits) and the access ACL of Source, and for two folders also Source's
// default ACL (none on Source removes Dest's). Owner and group are not copied. Links are
// followed. A file system without ACLs is no failure while Source's ACL says no more than
// its permission bits; otherwise its errno (ENOTSUP) is returned. Returns 0 or the errno.
int copyAccessControl(const QString& source, const QString& dest);

} // namespace platform
