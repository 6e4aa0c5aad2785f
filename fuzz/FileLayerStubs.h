#pragma once
// For fuzz targets that link the archive engine without the file layer (whose stream class
// needs moc): the file-level routines the engine calls only after a file was opened by name.
// Fuzz targets feed devices in memory and never reach them.

#include "common/ExtFileUtils.h"
#include "common/FileUtils.h"

#include <cerrno>

// Texts stay untranslated: the translation layer needs generated build files.
namespace platform {
QString translate(const char* msgId)
{
    return QString::fromUtf8(msgId);
}
}  // namespace platform

EExtFileStreamError::EExtFileStreamError(const QString& Msg, int FError)
    : ESvException(Msg, FError), ErrorCode(FError)
{
}
int ReadFileAttributes(const QString&, TFileAttributeData&, bool)
{
    return ENOENT;
}
int SetFileDosTime(const QString&, quint32, bool)
{
    return ENOTSUP;
}

int CopyAlternateStreams(const QString&, const QString&)
{
    return ENOTSUP;
}
int CopyFileDacl(const QString&, const QString&)
{
    return ENOTSUP;
}
int FileGetAttr(const QString&, bool)
{
    return -1;
}
int FileSetAttr(const QString&, quint32, bool)
{
    return ENOTSUP;
}
bool GetFileDataByName(const QString&, TFileData&)
{
    return false;
}
int SetFileTimestamps(const QString&, const TFileTimestamps&, bool, bool, bool)
{
    return ENOTSUP;
}
qint64 DosTimeToUnixTime(quint32)
{
    return 0;
}
void TimestampsToSet(const TFileTimestamps&, bool, std::timespec& AccessTime, std::timespec& WriteTime)
{
    AccessTime = WriteTime = std::timespec {};
}
bool IsValidDosDateTime(quint32)
{
    return false;
}
TFileTime UnixTimeToFileTime(qint64 Seconds)
{
    return TFileTime((Seconds + FileTimeUnixEpochSeconds) * FileTimeTicksPerSecond);
}
