#pragma once

// The rules of a restore that need no window: whether an existing file may be overwritten,
// the name a restored file gets, what kind of backup a file is, and the decisions of the
// password loop. The main window wires them to its controls and workers.

#include "common/DateTimeTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One restore candidate found while scanning a backup folder.
class TFileCopyInfo {
public:
    TFileCopyInfo(const QString& ASource, TDateTime ATmSt, bool AComp, bool AZip, bool AEnc);
    TFileCopyInfo(const QString& ASource, TDateTime ATmSt, qint64 ASize);

    QString Source;  // file name or path of the backup file
    bool Compressed = false;
    bool ZipCompressed = false;
    bool Encrypted = false;
    TDateTime FTimeStamp = 0;  // local last-write time of the backup file
    qint64 FSize = 0;
};

// Results of restoring one file besides 0 (restored) and a positive file error code.
constexpr int RestoreCancelled = -2;  // the password dialog was cancelled
constexpr int RestoreLeftAlone = -3;  // refused by the overwrite rule, missing, or skipped

// The low byte of a file error code that means a wrong password.
constexpr int WrongPasswordCode = 11;

// ---- Overwriting ----

enum TOverwriteMode { omAlways, omNever, omOnlyOlder };

struct TOverwriteRule {
    TOverwriteMode Mode = omNever;
    int DeltaTime = 2;       // tolerance in seconds
    bool DstIgnore = false;  // a difference of one hour (winter/summer time) counts as none
};

// The decision on known facts. Times in seconds since 1970 (UTC). Under "Only older" the
// backup must be newer than the destination by more than the tolerance, and with DstIgnore
// it must also not be newer by one hour within the tolerance.
bool OverwriteAllowed(
    const TOverwriteRule& Rule, bool DestExists, qint64 DestTime, qint64 SourceTime);
// The decision on the file DestName. When allowed and ClearReadOnly is set, an existing
// destination loses its read-only attribute (left alone when it cannot be read).
bool CheckOverwrite(const TOverwriteRule& Rule, bool ClearReadOnly, const QString& DestName,
    qint64 SourceTime);

// ---- Names and kinds ----

// The destination name of a backup file: without its last extension for ".gz"/".gze" when
// GzUnpack, ".zip" when ZipUnpack, and always for ".enc" (extensions compare ignoring case).
QString RestoredFileName(const QString& Name, bool GzUnpack, bool ZipUnpack);

// A name read from a header as one file name: its last element after the stored-name
// cleaning. Nothing usable (empty, ".", "..", holding NUL) gives the backup's file name
// without its extension, or the backup's file name when that leaves nothing.
QString HeaderFileName(const QString& StoredName, const QString& BackupName);

enum TRestoreKind { rkPlain, rkGzip, rkZip };

struct TRestoreSource {
    TRestoreKind Kind = rkPlain;
    QString DestName;       // file name of the destination, without folder
    bool Encrypted = false;
    bool EncCopy = false;   // an ".enc" file: an empty password copies it as it is
};

// What RestoreOneFile does with SourceName: a ".gz"/".gze" file whose gzip header reads
// (when GzUnpack), a suite single-entry ".zip" (when ZipUnpack), otherwise a plain copy,
// decrypted when the name ends in ".enc". A header that cannot be read gives a plain copy
// under the file's own name.
TRestoreSource DetectRestoreSource(const QString& SourceName, bool GzUnpack, bool ZipUnpack);

// ---- Passwords ----

// The AES key mode of a password typed at restore time: 0 empty, 1 up to 15 characters,
// 3 for longer ones.
int PasswordKeyMode(const QString& Password);

// The byte forms a typed password is tried in: UTF-8, then, for a password with non-ASCII
// characters that Windows-1252 can hold, its Windows-1252 bytes (older backups were keyed
// with those). The bytes are zeroed when the object goes.
class TPasswordCandidates {
public:
    explicit TPasswordCandidates(const QString& Password);
    ~TPasswordCandidates();
    TPasswordCandidates(const TPasswordCandidates&) = delete;
    TPasswordCandidates& operator=(const TPasswordCandidates&) = delete;

    int Count() const { return int(FBytes.size()); }
    const QByteArray& Bytes(int Index) const { return FBytes[Index]; }
    int KeyMode() const { return FKeyMode; }

private:
    QList<QByteArray> FBytes;
    int FKeyMode = 0;
};

enum TPasswordAction {
    paNoDecryption,   // not encrypted: copy or unpack without a password
    paUseStored,      // decrypt with the password of the run
    paAsk,            // ask with the password dialog
    paDecrypt,        // decrypt with the password just typed
    paCopyAsIs,       // an ".enc" file copied unchanged, ".enc" appended to the destination
    paSkip,           // leave the file alone (RestoreLeftAlone)
    paCancel,         // end with RestoreCancelled
    paTryNext,        // try the next byte form of the same password
    paAskAgain,       // forget the password and ask with the "is invalid" prompt
    paDone            // the attempt's result stands
};

// Before an attempt.
TPasswordAction PasswordStart(bool Encrypted, bool HaveStoredPassword);
// After the dialog: OK or Cancel, and what was typed.
TPasswordAction PasswordAnswer(const TRestoreSource& Source, bool Ok, const QString& Password);
// After a worker's Result for byte form Candidate (from 0) of CandidateCount.
TPasswordAction PasswordAfterAttempt(
    bool Encrypted, int Result, int Candidate, int CandidateCount);
