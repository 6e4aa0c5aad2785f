#pragma once

// Passwords stored in INI and job files as one line of printable text. The value is cut to a
// maximum length, given a length prefix and random padding so that the text does not show
// its length, encrypted as a password stream (mode by key length, here always AES-128) and
// written as Ascii85 or hex. The key is built into the programs: this hides a password from
// a casual look, it does not protect it from anyone who can read the file.
//
// Values and texts are 8-bit strings; callers convert their text to bytes (UTF-8) and back,
// or store passwords through StoredPasswordText and PasswordFromStoredText, which do it.
// Anything damaged, truncated or foreign reads back as the empty value.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The largest length the two-byte prefix can hold.
constexpr int MaxSettingLength = 8191;

// An empty Value gives an empty text. Value is cut to MaxLen bytes (MaxLen is kept within 1
// to 8191) and padded to MaxLen - 1. Returns the empty text when no random bytes can be had.
QByteArray EncryptSetting(const QByteArray& Key, const QByteArray& Value, int MaxLen, bool Hex);
QByteArray DecryptSetting(const QByteArray& Key, const QByteArray& Text, bool Hex);

// The block, stream and text steps. PaddedValue begins with the L bytes of the value.
QByteArray EncryptToText(const QByteArray& Key, const QByteArray& PaddedValue, int L, bool Hex);
QByteArray DecryptFromText(const QByteArray& Key, const QByteArray& Text, bool Hex);

// Count = 1 to 4 bytes at the top of Group. A full group of 0 is "z"; otherwise the first
// Count + 1 of its five digits. The bytes below Count must be 0xFF, so that a reader that
// fills the missing digits with '!' gets the same Count bytes back.
QByteArray Ascii85EncodeGroup(quint32 Group, int Count);
// Up to five characters '!'..'u', filled with '!' to five. Nothing for any other character
// or a value above 2^32 - 1.
std::optional<quint32> Ascii85DecodeGroup(QByteArrayView Chars);
QByteArray Ascii85Encode(QByteArrayView Data);
// Nothing for a character or group that Ascii85DecodeGroup refuses, a 'z' inside a group
// or a single last character.
std::optional<QByteArray> Ascii85Decode(QByteArrayView Text);

QByteArray HexEncode(QByteArrayView Data);
// Two digits per byte (either case); an odd last digit is a byte of its own. Nothing when
// a character is no hexadecimal digit.
std::optional<QByteArray> HexDecode(QByteArrayView Text);

// The key from its stored form: pairs of hex digits give bytes, each XORed with
// StoredKeyMask; character k comes from bytes 2k and 2k+1 (UnmixNibbles); character 0 is
// the key's length.
constexpr unsigned char StoredKeyMask = 0xA7;
unsigned char UnmixNibbles(unsigned char B0, unsigned char B1, int K);
QByteArray BuildStoredKey(QByteArrayView KeyText);

// The key text that every program of the suite passes, and the key it gives.
extern const char SettingsKeyText[];
QByteArray SettingsKey();

// ---- Passwords and keys in settings, job and mail sections

// Stored values are padded to at least this many bytes, so that short ones do not show
// their length.
constexpr int StoredPasswordLength = 64;

// The text that stores Password (its UTF-8 bytes under SettingsKey); empty for an empty
// Password. Never cut: a password the user typed must come back whole, however many bytes
// its characters take (entries limit the length in characters).
QString StoredPasswordText(const QString& Password);
// Password back from its stored text; empty for an empty, damaged or foreign text.
QString PasswordFromStoredText(const QString& Text);
