#pragma once

// The encrypted copy (.enc): "QZE", a flag byte, the source's time and attributes, then one
// password-encrypted stream of the source's bytes as they are.

#include "engine/ArchiveWriting.h"
#include "engine/FileErrors.h"

#include <QByteArray>

// The 10-byte prefix: flag 0x43 + 8 * KeyMode, the time as 32-bit seconds (0 before 1970,
// the largest value after 2106), the attributes' low 16 bits.
QByteArray EncPrefixBytes(int KeyMode, qint64 UnixTime, quint32 Attributes);

// Writes Source to Dest as an encrypted copy with Crypt's key mode. Returns 0 or a status with
// the encrypt action (ceActEncrypt): ceEncryptFailed when the prefix, the stream or a block
// cannot be written or encrypted, ceDiskFull when the disk is full, ceReadFailed when the source
// cannot be read or its length differs from Info.Size, ceUserBreak when Hooks.Cancel asked to
// stop. The partly written destination
// is left to the caller.
CopyErrorCode WriteEncryptedCopyFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption& Crypt, const TWriteHooks& Hooks = {});
