#pragma once

// Readers of the headers and end records of the suite's backup files (.gz, .gze, .enc,
// single-entry zip, zip archives). Every read is bounded by the data at hand: a truncated or
// lying header gives the reader's failure result, never a read past what it declares.
//
// The stream readers raise nothing. The readers that take a file name open the file
// themselves, and a failure to open reaches the caller as EExtFileStreamError.

#include "engine/ArchiveFormats.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <memory>

struct TGzFileInfo {
    QString Filename;  // cleaned: a relative path that cannot leave the restore folder
    quint32 UnixTime = 0;
    quint16 Attr = 0;
    qint64 Count = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    bool Encrypted = false;
    int EncMode = -1;  // -1: a gzip file without encryption
};

struct TZipFileInfo {
    QString Filename;  // as stored, "\" turned into "/"; clean it before it becomes a path
    quint16 Flag = 0;
    quint16 Method = 0;
    quint32 TimeStamp = 0;  // DOS time (low half) and date (high half), local time
    quint32 Crc = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    int KeyMode = 0;  // the AES strength; 0 without AES field
    int AesVersion = 0;  // with the AES field: 1 stores a CRC, 2 does not
    quint16 AesMethod = 0;  // with the AES field: the method inside the encryption
};

// A gzip member header as read.
struct TGzHeader {
    int Status = 0;  // 0, 4 when it cannot be read whole, 8 when it is no gzip header
    QString Name;
    quint32 Time = 0;  // seconds since 1970, UTC; 0: none
    qint64 CSize = 0;
    qint64 USize = 0;
    int KeyMode = -1;  // the QZ value (0 when missing) for an encrypted body, else -1
    bool SizesStored = false;  // CSize and USize from the header, not derived
};

// The prefix of an .enc file.
struct TEncPrefix {
    char Mark[3] = {0, 0, 0};
    quint8 Flag = 0;
    quint32 Time = 0;  // 0: none
    quint16 Attr = EncNoAttributes;  // 0xFFFF: none
};

// Reads a gzip member header and leaves the stream at the first body byte. Status 8 also when
// its extra field does not hold together. Sizes missing from the header are derived from the
// file length and the trailer at the file's end (right for a file of one member).
TGzHeader ReadGzHeader(QIODevice& Stream);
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
// The archive's entry count from the end record (found as ReadZipEnd finds it) and, where
// it points there, the zip64 records; -1 when they are missing. Rewinds on success.
qint64 GetZipEntryCount(QIODevice& Stream);
// 0: the suite's single-entry zip (one entry, flag 0x80); 1: another zip archive (also a
// split one); 2: missing or unreadable.
int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info);
// The same for the file FileName already open as Stream (FileName names the segments of a
// split archive); Attr is left 0: the caller has the file's attributes at hand.
int GetZipFileInfo(QIODevice& Stream, const QString& FileName, TGzFileInfo& Info);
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

// Byte readers shared by the module's sources.
namespace extfiletools {
// The end of a zip archive: the end record, followed by nothing but its comment, and the
// zip64 locator and record where the end record points to them.
struct TZipEnd {
    quint64 EndOffset = 0;  // where the end record starts
    quint32 ThisDisk = 0;  // the number of the last disk
    quint32 DirectoryDisk = 0;
    quint64 Entries = 0;
    quint64 DirectorySize = 0;
    quint64 DirectoryOffset = 0;
    quint32 TotalDisks = 0;  // from the zip64 locator; 0 without one
};
enum class TZipEndStatus { Ok, NoEndRecord, NoZip64Locator, NoZip64Record };
// The end record is searched for back from the end over at most the longest comment: the one
// nearest the end whose comment length reaches exactly to the end of the file. In an archive
// of one file the directory must lie before the record that points to it. Reads as far as it
// gets: with NoZip64Record the locator's TotalDisks is set.
TZipEndStatus ReadZipEnd(QIODevice& Stream, TZipEnd& End);
// The values of a zip64 extra field that stand for the header fields holding 0xFFFFFFFF
// (0xFFFF for Disk), in the field's order; Offset and Disk only for a central header. A
// marked uncompressed size must be there, the others may be missing (the 32-bit value
// stays). False when it is missing or a value is beyond 63 bits.
bool ReadZip64Field(QByteArrayView Data, qint64& USize, qint64& CSize, qint64* Offset = nullptr,
    quint32* Disk = nullptr);
// The AES extra field: version, strength, the method inside. False when it is too short.
bool ReadZipAesField(QByteArrayView Data, int& Version, int& Strength, quint16& Method);
// The name of a Unicode path field when it belongs to Stored (its CRC matches); else empty.
QString ZipUnicodePath(QByteArrayView Data, const QByteArray& Stored);
// Exactly Count bytes; False when the data end or the device fails first.
bool ReadExact(QIODevice& Stream, void* Buffer, qint64 Count);
// ReadExact from Offset.
bool ReadAt(QIODevice& Stream, qint64 Offset, void* Buffer, qint64 Count);
// False when Bytes are no valid UTF-8; Text holds the decoding either way.
bool DecodeUtf8(const QByteArray& Bytes, QString& Text);
// A stored zip name as text, "\" turned into "/": with the UTF-8 flag UTF-8; else UnicodePath
// (of ZipUnicodePath) when there is one; else the bytes as UTF-8 when they hold more than
// ASCII and are valid UTF-8, as writers on systems with UTF-8 names leave them; else code
// page 437.
QString DecodeZipName(const QByteArray& Bytes, quint16 Flag, const QString& UnicodePath = {});
// Reads through to a source and keeps the CRC-32 and the count of what passed: the writers
// of the formats take any device, and the verification needs what they read.
class TSourceReader : public QIODevice {
public:
    explicit TSourceReader(QIODevice& Source) : FSource(Source)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    explicit TSourceReader(std::shared_ptr<QIODevice> Source)
        : FOwned(std::move(Source)), FSource(*FOwned)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return FSource.size(); }
    quint32 Crc() const { return FCrc; }
    qint64 Count() const { return FCount; }
    // True after a read of the source failed; errorString() then holds the source's text.
    bool ReadFailed() const { return FReadFailed; }

protected:
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        const qint64 n = FSource.read(Data, MaxSize);
        if (n < 0) {
            FReadFailed = true;
            setErrorString(FSource.errorString());
            return -1;
        }
        FCrc = UpdateCrc32(FCrc, Data, n);
        FCount += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<QIODevice> FOwned;
    QIODevice& FSource;
    quint32 FCrc = 0;
    qint64 FCount = 0;
    bool FReadFailed = false;
};
}  // namespace extfiletools
