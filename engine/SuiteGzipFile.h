#pragma once

// The suite's gzip file: a gzip member whose extra field holds the compressed and the
// uncompressed size (64 bits each) and, for an encrypted body (.gze), the key mode. The body
// is raw deflate data, or one password-encrypted stream of them in a .gze file.

#include "engine/ArchiveWriting.h"
#include "engine/FileErrors.h"

#include <QByteArray>

// The header with zero sizes: FLG 0x04 (+0x08 with a name, +0x20 when KeyMode >= 0), the
// time, OS 0 and a Latin-1 name when every character is at most U+00FF, else OS 11 and UTF-8.
QByteArray GzHeaderBytes(const QString& Name, qint64 UnixTime, int KeyMode);

// Writes Source to Dest (which must be seekable: the sizes are patched at offset 16) as a .gz
// file, or as a .gze file when Crypt is given. Level: zlib's compression level. Returns 0 or
// a status with the gzip action (ceActGzip): ceDiskFull, ceWriteFailed for other write errors,
// ceReadFailed when the source cannot be read or its length differs from Info.Size,
// ceEncryptFailed, ceUserBreak on cancel.
CopyErrorCode WriteSuiteGzipFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption* Crypt, int Level = Z_DEFAULT_COMPRESSION, const TWriteHooks& Hooks = {});
