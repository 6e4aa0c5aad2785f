/*
 * Fills and clears the records that describe a file, taking the attributes from the directory
 * entry itself.
 */
#include "common/ExtFileUtils.h"

void TFileStreamData::Reset()
{
    FileStream.reset();
    BufferSize = 0;
}

void TFileData::Reset()
{
    FileName.clear();
    FullPath.clear();
    StreamData.Reset();
    FileSize = 0;
    FileAttr = FILE_ATTRIBUTE_ARCHIVE;
    TimeStamps.Reset();
}

bool GetFileDataByName(const QString& Path, TFileData& FileData)
{
    FileData.Reset();
    QString name = Path;
    // "/a/b/" gives the name "b"; "/" is kept for the lookup but leaves FileName empty. FileName
    // is set even when the lookup fails, with the other fields at their reset values.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    FileData.FileName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    TFileAttributeData data;
    if (name.isEmpty() || ReadFileAttributes(name, data, false) != 0)
        return false;
    TimestampsFromFindData(data, FileData.TimeStamps);
    // A link holds no data of its own (its size is the length of the target's text).
    if (!(data.Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        FileData.FileSize = data.FileSize;
    FileData.FileAttr = data.Attributes;
    return true;
}
