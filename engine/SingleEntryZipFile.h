#pragma once

// The suite's single-entry zip: one local header (flag 0x80 marks the suite's own file), the
// data, one central header and the end record; zip64 sizes for sources above 0xFF000000 bytes
// and zip64 end records when the central directory ends at 4 GiB or later; AES entries carry
// the 0x9901 extra field and one password-encrypted stream as data.

#include "engine/ArchiveWriting.h"
#include "engine/FileErrors.h"

#include <QByteArray>

// The name as stored and whether it is UTF-8: code page 437 exactly when every character
// makes the trip there and back through the name reader's table, else UTF-8.
QByteArray ZipNameBytes(const QString& Name, bool& Utf8);

// Writes Source to Dest (which must be seekable: the CRC and sizes are patched) as a
// single-entry zip, deflated when Compress is set and the source is not empty, encrypted
// when Crypt is given (an encrypted non-empty source is always deflated). The time is stored
// as local DOS time, dates before 1980 as 1980-01-01 00:00. Returns 0 or a status with the
// zip action (ceActZip): cmWrite (no severity) when a header cannot be written, ceDiskFull,
// ceWriteFailed for other data write errors, ceReadFailed for read errors or a length other
// than Info.Size, ceEncryptFailed, ceUserBreak on cancel.
CopyErrorCode WriteSingleEntryZipFile(QIODevice& Source, QIODevice& Dest, const TSourceInfo& Info,
    TEncryption* Crypt, bool Compress = true, const TWriteHooks& Hooks = {});
