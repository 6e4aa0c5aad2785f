#pragma once

// Records that describe a file to copy or restore: its name, size, attributes and times
// (TFileTimestamps, from FileUtils), and for a file on a portable device the stream it is
// read from.

#include "common/DateTimeTypes.h"
#include "common/FileUtils.h"

#include <QIODevice>
#include <QString>

#include <memory>

struct TFileStreamData {
    std::shared_ptr<QIODevice> FileStream;  // a device object's data, or none
    quint32 BufferSize = 0;

    // Lets the stream go (it closes when its last holder does) and sets the size to 0.
    void Reset();
};

struct TFileData {
    QString FileName;
    QString FullPath;
    TFileStreamData StreamData;
    qint64 FileSize = 0;
    quint32 FileAttr = 0x20;
    TFileTimestamps TimeStamps;

    // Names empty, size 0, attributes archive, times and stream reset.
    void Reset();
};

// Fills FileData from the entry Path (links are not followed): FileName is the last element
// of Path, size, attributes and times (valid) from the entry; FullPath stays empty. False
// when there is no such entry.
bool GetFileDataByName(const QString& Path, TFileData& FileData);
