/*
 * Copies access rights from one path to another in order: permission bits, access ACL, then the
 * default ACL when both are folders. The first errno that counts ends the copy, and steps already
 * done are not undone. A lack of ACL support counts only where rights would be lost.
 */
#include "platform/Acl.h"

#include "platform/FileIo.h"
#include "platform/FileNames.h"

#include <QFile>

#include <acl/libacl.h>
#include <cerrno>
#include <sys/acl.h>

namespace platform {

namespace {

// An acl_t (or a text of libacl) freed with acl_free.
class AclHandle {
public:
    explicit AclHandle(void* handle) : m_handle(handle) { }
    ~AclHandle()
    {
        if (m_handle)
            acl_free(m_handle);
    }
    // A copy would free the same handle twice.
    AclHandle(const AclHandle&) = delete;
    AclHandle& operator=(const AclHandle&) = delete;
    acl_t acl() const { return static_cast<acl_t>(m_handle); }
    bool isNull() const { return m_handle == nullptr; }

private:
    void* m_handle;
};

bool IsUnsupported(int code)
{
    return code == ENOTSUP || code == EOPNOTSUPP;
}

// An ACL that the permission bits express completely.
bool IsMinimal(acl_t acl)
{
    return acl_equiv_mode(acl, nullptr) == 0;
}

int CopyDefaultAcl(const QByteArray& source, const QByteArray& dest)
{
    AclHandle acl(acl_get_file(source.constData(), ACL_TYPE_DEFAULT));
    if (acl.isNull())
        return IsUnsupported(errno) ? 0 : errno;
    // A folder without a default ACL yields an empty list, not null, so the destination's own is
    // removed to match.
    if (acl_entries(acl.acl()) == 0) {
        if (acl_delete_def_file(dest.constData()) < 0 && !IsUnsupported(errno))
            return errno;
        return 0;
    }
    // Default entries have no counterpart in the permission bits, so here missing support is a
    // failure.
    if (acl_set_file(dest.constData(), ACL_TYPE_DEFAULT, acl.acl()) < 0)
        return IsUnsupported(errno) ? ENOTSUP : errno;
    return 0;
}

}  // namespace

int copyAccessControl(const QString& source, const QString& dest)
{
    FileStatus from;
    FileStatus to;
    int code = statFile(source, true, from);
    if (code == 0)
        code = statFile(dest, true, to);
    if (code != 0)
        return code;
    const QByteArray sourceName = nameBytes(source);
    const QByteArray destName = nameBytes(dest);

    // Destination 02755 and source 0640 give 02640. Set before the ACL, the bits stand even where
    // ACLs are unsupported.
    code = setPermissions(dest, (to.permissions() & 07000) | (from.permissions() & 0777));
    if (code != 0)
        return code;
    AclHandle acl(acl_get_file(sourceName.constData(), ACL_TYPE_ACCESS));
    if (acl.isNull()) {
        // No ACLs on the source's file system: the permission bits were all there was.
        if (!IsUnsupported(errno))
            return errno;
    } else if (acl_set_file(destName.constData(), ACL_TYPE_ACCESS, acl.acl()) < 0) {
        if (!IsUnsupported(errno))
            return errno;
        // Named users, named groups or a mask would be lost; a minimal ACL is already covered by
        // the bits set above.
        if (!IsMinimal(acl.acl()))
            return ENOTSUP;
    }
    if (from.isDirectory() && to.isDirectory())
        return CopyDefaultAcl(sourceName, destName);
    return 0;
}

}  // namespace platform
