/*
 * Answers both property-set calls without touching a set: reading empties the result, writing
 * nothing succeeds, and otherwise a failed status lookup is reported ahead of ENOTSUP.
 */
#include "engine/FilePropUtils.h"

#include "platform/FileIo.h"

#include <cerrno>

namespace {

int NotSupported(const QString& FileName)
{
    platform::FileStatus status;
    const int code = platform::statFile(FileName, true, status);
    return code != 0 ? code : ENOTSUP;
}

} // namespace

int ReadFileSummary(const QString& FileName, TFileSummary& Summary)
{
    Summary.clear();
    return NotSupported(FileName);
}

int WriteFileSummary(const QString& FileName, const TFileSummary& Summary)
{
    if (Summary.isEmpty())
        return 0;
    return NotSupported(FileName);
}
