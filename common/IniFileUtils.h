#pragma once

// INI files held in memory, and the suite's UTF-16 INI file on top of them.
//
// The reader's rules (they are what stored files rely on):
// - section and key names compare ignoring case; the order of sections and keys is kept;
// - of duplicate keys in a section the first one wins; a section that appears twice is merged
//   into the first one;
// - lines whose first visible character is ';' are comments; lines before the first section,
//   empty lines and lines without '=' are ignored; comments are not written back;
// - names and values are trimmed of blanks and control characters; quotes are kept as text;
// - lines end in CR LF, LF or CR on reading; CR LF is written;
// - the encoding comes from the byte-order mark (UTF-16LE, UTF-16BE, UTF-8); without one the
//   bytes are UTF-8 when they are valid UTF-8, else Windows-1252.
//
// What cannot be stored so that it reads back is refused with EIniFileError instead of
// corrupting the file: a value or name holding a line break, a key that is empty, holds '=',
// starts with ';' or '[', and a name with leading or trailing blanks. A section name may hold
// ']': the header runs to the last ']' of its line.

#include "common/SvException.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

enum class TIniEncoding { Utf16LE, Utf16BE, Utf8Bom, Utf8, Windows1252 };

// An error of an INI file: a refused name or value, or a failed save (EWriteError). Code is
// the errno of a failed system call, else 0.
class EIniFileError : public ESvException {
public:
    explicit EIniFileError(const QString& Message, int Code = 0);
    int Code() const { return SysCode(); }
};

class EWriteError : public EIniFileError {
public:
    using EIniFileError::EIniFileError;
};

// The encoding of Bytes by the reader's rule, and the text decoded with it.
TIniEncoding DetectIniEncoding(const QByteArray& Bytes);
QString DecodeIniBytes(const QByteArray& Bytes, TIniEncoding Encoding);
// Text in Encoding, with its byte-order mark. Text that Windows-1252 cannot hold, or whose
// Windows-1252 bytes would read back as UTF-8, is written as UTF-16LE instead, so that nothing
// turns into '?' or changes; UsedEncoding tells which was written.
QByteArray EncodeIniText(
    const QString& Text, TIniEncoding Encoding, TIniEncoding* UsedEncoding = nullptr);

// Converts Text as a decimal, "$"-hex or "0x"-hex number (after an optional sign, blanks at
// both ends ignored). Hex digits give the bit pattern of the type: $FFFFFFFF is -1 as a 32-bit
// number and $FFFFFFFFFFFFFFFF as a 64-bit one. A decimal out of range, more hex digits than
// the type holds, or any other text gives false and leaves Value alone.
bool TryIniTextToInt64(const QString& Text, qint64& Value);
bool TryIniTextToInt(const QString& Text, int& Value);

// A hash of Name that ignores case as QString::compare with Qt::CaseInsensitive does.
size_t HashIniName(const QString& Name, size_t Seed = 0) noexcept;

// Settings, job and task files are small; a larger file is refused unread, as is anything
// that is no regular file (a FIFO or a device in a file's place).
constexpr qint64 MaxIniFileSize = 16 * 1024 * 1024;

// Why FileName cannot serve as a settings file, for the user; empty when it can. Refused: a
// missing file, anything that TMemIniFile would not read (a folder, no regular file, too
// large, unreadable), UTF-16 that is damaged (an odd number of bytes, a surrogate without its
// partner), a file that is no settings file (NUL characters, or text before the first
// section other than blank and comment lines) and one whose last line, without its line
// end, is neither a key nor a section header (cut while written). An empty file is a
// settings file.
QString IniFileProblem(const QString& FileName);

// A file that could not be read, or was read but is damaged (IniFileProblem), is never
// written over by TMemIniFile. What KeepDamagedSettings (common/DamagedSettings.h) decided
// for it lifts or hardens that for the rest of the process:
// - set aside: a copy of it is kept, so new content may take its place;
// - refused: nothing is written there, whatever the object read (Reason says why);
// - forgotten: it is judged by what was read again.
void SetAsideIniFile(const QString& FileName);
void RefuseIniFileWrites(const QString& FileName, const QString& Reason);
void ForgetIniFileDamage(const QString& FileName);

class TMemIniFile {
public:
    // An empty object not bound to a file (UpdateFile then fails).
    TMemIniFile();
    // Loads FileName. A missing or unreadable file gives an empty object; an unreadable one
    // (also one that is no regular file or is larger than MaxIniFileSize) is then never
    // overwritten (UpdateFile fails, also after Clear), and LoadError says why. A damaged
    // file is read as far as it goes and not overwritten either (Damage says why), unless it
    // was set aside (SetAsideIniFile).
    explicit TMemIniFile(const QString& FileName);
    virtual ~TMemIniFile();
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    QString FileName() const { return FFileName; }
    // Encoding of the loaded file; UTF-16LE for a new or empty one. UpdateFile writes with it.
    TIniEncoding Encoding() const { return FEncoding; }
    void SetEncoding(TIniEncoding Encoding) { FEncoding = Encoding; }
    // True when the content changed since it was loaded or last written.
    bool Modified() const { return FModified; }
    // Why the existing file could not be read, for the user; empty when it was read or is
    // missing.
    QString LoadError() const { return FLoadError; }
    // Why the loaded file is damaged (IniFileProblem), for the user; empty when it is sound.
    QString Damage() const { return FDamage; }

    // Replaces the content by the INI text in Bytes (encoding detected) or Text.
    void LoadFromBytes(const QByteArray& Bytes);
    void SetText(const QString& Text);
    // The content as file lines (CR LF between them, a blank line between sections) and as
    // the bytes UpdateFile writes.
    QString Text() const;
    QByteArray ToBytes() const;

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // "0" is false, any other number true; other text gives Default.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;

    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Writes a stored secret (a password as StoredPasswordText gives it): from then on the
    // file holds a secret, and every save makes it private (0600, the writer's own, in a
    // folder closed to others) whatever its mode was.
    void WriteSecret(const QString& Section, const QString& Ident, const QString& StoredText);
    bool HoldsSecret() const { return FHoldsSecret; }

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    QStringList ReadSections() const;
    // Names of the keys of Section, in file order (first of duplicates only).
    QStringList ReadSection(const QString& Section) const;
    // "name=value" for each key of Section.
    QStringList ReadSectionValues(const QString& Section) const;

    void EraseSection(const QString& Section);
    void DeleteKey(const QString& Section, const QString& Ident);
    void Clear();

    // Writes the whole file atomically (see platform/AtomicFile.h): new files get mode 0600,
    // and so does every file that holds a secret (WriteSecret).
    // Throws EWriteError ("Error writing to "name"" and the system's reason); on failure the
    // file on disk is untouched.
    virtual void UpdateFile();

    // Checks used by the writers; each throws EIniFileError for a name or value that would not
    // read back.
    static void CheckSectionName(const QString& Section);
    static void CheckKeyName(const QString& Ident);
    static void CheckValue(const QString& Ident, const QString& Value);

protected:
    // A name that hashes and compares ignoring case, without making a folded copy.
    struct CaseName {
        QString Text;
        friend bool operator==(const CaseName& A, const CaseName& B) noexcept
        {
            // Case-insensitive comparison folds code point by code point, so names of
            // different lengths never compare equal.
            return A.Text.size() == B.Text.size()
                && (A.Text == B.Text || A.Text.compare(B.Text, Qt::CaseInsensitive) == 0);
        }
        friend size_t qHash(const CaseName& Key, size_t Seed = 0) noexcept
        {
            return HashIniName(Key.Text, Seed);
        }
    };
    struct Entry {
        QString Name;
        QString Value;
    };
    // A hash costs about 2 KB however few keys it holds: small sections, the usual kind, are
    // searched from the start instead, so that memory stays in proportion to the text.
    static constexpr qsizetype IndexedSectionSize = 32;
    struct Section {
        QString Name;
        QList<Entry> Entries;  // file order; later duplicates stay, hidden
        QHash<CaseName, qsizetype> Index;  // name -> first entry; only in large sections
        void Reindex();
        // The first entry named Name, or -1.
        qsizetype Find(const QString& Name) const;
        void Append(const QString& Name, const QString& Value);
    };

    static CaseName Fold(const QString& Text);
    const Section* FindSection(const QString& Name) const;
    Section* FindSection(const QString& Name);
    Section& AddSection(const QString& Name);
    const Entry* FindEntry(const QString& SectionName, const QString& Ident) const;
    void ReindexSections();

    QString FFileName;
    TIniEncoding FEncoding = TIniEncoding::Utf16LE;
    bool FModified = false;
    bool FLoadFailed = false;  // the file exists but could not be read
    bool FHoldsSecret = false;
    QString FLoadError;
    QString FDamage;
    QList<Section> FSections;
    QHash<CaseName, qsizetype> FSectionIndex;
};

// Receives the message of a save that failed where nobody can be told by an exception (the
// destructor of TUnicodeIniFile, a history combo box being destroyed). The default handler
// writes a warning to the log.
using TIniWriteErrorReporter = std::function<void(const QString& Message)>;
void SetIniWriteErrorReporter(TIniWriteErrorReporter Reporter);
void ReportIniWriteError(const QString& Message);

// The suite's INI file: UTF-16LE with byte-order mark and the marker section [Unicode].
class TUnicodeIniFile : public TMemIniFile {
public:
    // Reads FileName; the file is never written back. A missing file gives an empty object.
    static std::unique_ptr<TUnicodeIniFile> CreateForRead(const QString& FileName);
    // Reads FileName for a read-modify-write: with ClearEntries the content is dropped; the file
    // is written as UTF-16LE with byte-order mark, with Encoding=UTF-16LE in [Unicode] when that
    // key is missing.
    static std::unique_ptr<TUnicodeIniFile> CreateForWrite(
        const QString& FileName, bool ClearEntries = false);

    // Saves unless read-only or already saved unchanged. Never throws: a failure goes to the
    // write-error reporter. Call UpdateFile first to learn of a failure. Nothing is saved
    // when the object goes because of an exception: what was written into it up to then may
    // be half of what belongs together, and the exception already tells the caller.
    ~TUnicodeIniFile() override;

    bool ReadOnly() const { return FReadOnly; }
    // Does nothing for an object opened for reading.
    void UpdateFile() override;

    void WriteProgramInfo(const QString& Ident, const QString& Value);
    // Decimal, "$"-hex or "0x"-hex; Default when empty, not a number or out of range.
    qint64 ReadInt64(const QString& Section, const QString& Ident, qint64 Default) const;
    void WriteInt64(const QString& Section, const QString& Ident, qint64 Value);
    // Removes every key of Section; its header stays.
    void EraseSectionValues(const QString& Section);

private:
    TUnicodeIniFile(const QString& FileName, bool ReadOnly);
    bool FReadOnly;
    bool FSaved = false;
    // The exceptions under way when the object was made: more at its end means unwinding.
    int FUncaught;
};

// One Boolean from an INI file ("0" false, other numbers true, other text Default).
bool ReadIniBool(
    const QString& FileName, const QString& Section, const QString& Ident, bool Default);

// One integer from an INI file, read through an in-memory copy that is let go at once.
int ReadIniInteger(
    const QString& FileName, const QString& Section, const QString& Ident, int Default);
