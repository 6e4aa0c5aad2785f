#pragma once

// Readers of the headers and end records of the suite's backup files (.gz, .gze, .enc,
// single-entry zip, zip archives). Every read is bounded by the data at hand: a truncated or
// lying header gives the reader's failure result, never a read past what it declares.
//
// The stream readers raise nothing. The readers that take a file name open the file
// themselves, and a failure to open reaches the caller as EExtFileStreamError.

#include "common/FileUtils.h"
#include "engine/ArchiveFormats.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

struct TGzFileInfo {
    QString Filename; // cleaned: a relative path that cannot leave the restore folder
    quint32 UnixTime = 0;
    quint16 Attr = 0;
    qint64 Count = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    bool Encrypted = false;
    int EncMode = -1; // -1: a gzip file without encryption
};

struct TZipFileInfo {
    QString Filename; // as stored, "\" turned into "/"; clean it before it becomes a path
    quint16 Flag = 0;
    quint16 Method = 0;
    quint32 TimeStamp = 0; // DOS time (low half) and date (high half), local time
    quint32 Crc = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    int KeyMode = 0; // the AES strength; 0 without AES field
};

// The prefix of an .enc file.
struct TEncPrefix {
    char Mark[3] = {0, 0, 0};
    quint8 Flag = 0;
    quint32 Time = 0; // 0: none
    quint16 Attr = EncNoAttributes; // 0xFFFF: none
};

// Reads a gzip member header and leaves the stream at the first body byte. Result 0, 4 when
// the header cannot be read whole, 8 when it is no gzip header or its extra field does not
// hold together. KeyMode: the QZ value (0 when missing) for an encrypted body, else -1.
// Sizes missing from the header are derived from the file length and the trailer.
int ReadGzHeader(
    QIODevice& Stream, QString& Name, quint32& Time, qint64& CSize, qint64& USize, int& KeyMode);
// ReadGzHeader of the file, plus its attributes; False when the header reader fails.
bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info);

// Reads the .enc prefix and leaves the stream where the encrypted stream starts: after the
// 10- or 4-byte prefix, or where it was when there is no prefix (KeyMode 0). False when not
// even 4 bytes (or the 10 announced) can be read.
bool ReadEncHeader(QIODevice& Stream, int& KeyMode, TEncPrefix& Prefix);

// Reads one local header with its name and extra fields and leaves the stream at the
// entry's data. False for another signature, a truncated header, or extra fields that run
// past their declared length or lack the values their entry needs.
bool ReadZipLocalHeader(QIODevice& Stream, TZipFileInfo& Info);
// The archive's entry count from the end record (which must end the file: no comment) and,
// where it points there, the zip64 records; -1 when they are missing. Rewinds on success.
qint64 GetZipEntryCount(QIODevice& Stream);
// 0: the suite's single-entry zip (one entry, flag 0x80); 1: another zip archive (also a
// split one); 2: missing or unreadable.
int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info);
// The number of the last disk of a split archive; 0 for an archive in one file.
int GetZipLastDisk(const QString& FileName);
// Segment N (from 0) of a split archive: the extension becomes ".z01", ".z02"… (".Z01" after
// an upper-case extension); an existing file whose name differs only in case is preferred.
QString GetZipSegmentName(const QString& ArchiveName, int N);
// Whether the first entry carries the mark for encrypted entry names (flag 0x100); KeyMode:
// its AES strength, -1 when no local header can be read.
bool ZipHasEncryptedNames(const QString& ArchiveName, int& KeyMode);

bool IsGzFile(const QString& FileName);
bool IsGzeFile(const QString& FileName);
bool IsEncFile(const QString& FileName);
bool IsZipFile(const QString& FileName);

// An 8-bit zip name (code page 437) as Latin-1 bytes.
QByteArray OemToAnsiName(const QByteArray& Name);

quint32 UpdateCrc32(quint32 Crc, const void* Buffer, qint64 Length);
