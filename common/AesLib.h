#pragma once

// The suite's password-encrypted stream: salt | 2-byte verifier | AES-CTR ciphertext | 10-byte
// code. Keys come from PBKDF2-HMAC-SHA1 (1000 iterations) over the password and the salt; the
// counter is little-endian 64-bit in the first 8 bytes of the block and starts at 1; the code
// is the first 10 bytes of HMAC-SHA1 over the ciphertext. Nothing in the stream names the key
// mode: the reader must know it.

#include "common/CBFunctions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <cstddef>
#include <memory>

enum TOpResult : int { orOk, orError, orUserBreak };

// Where salts and padding come from. The default draws from OpenSSL's RAND_bytes; tests put a
// predictable generator in its place to check layouts byte by byte.
class TRandomGenerator {
public:
    virtual ~TRandomGenerator() = default;
    // Fills Count bytes; False when no random bytes can be had.
    virtual bool Fill(unsigned char* Buffer, std::size_t Count) = 0;
};

// The generator in use.
TRandomGenerator& RandomGenerator();
// Puts Generator in place of the current one (nullptr restores the default) and returns the
// one it replaced. Meant for tests; not to be called while streams are being written.
TRandomGenerator* SetRandomGenerator(TRandomGenerator* Generator);

// A password as the bytes the stream is keyed with: UTF-8.
QByteArray PasswordBytes(const QString& Password);

// The primitives as the stream uses them. PBKDF2 with HMAC-SHA1: Length bytes into Out.
bool Pbkdf2Sha1(
    QByteArrayView Password, QByteArrayView Salt, int Iterations, unsigned char* Out, int Length);
// HMAC-SHA1 of Data under Key (20 bytes), or empty when the library fails.
QByteArray HmacSha1(QByteArrayView Key, QByteArrayView Data);

// A heap byte buffer that is overwritten with zeros before it is released.
class SecureBuffer {
public:
    explicit SecureBuffer(std::size_t Size = 0);
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& Other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& Other) noexcept;

    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    void wipe();

private:
    std::unique_ptr<unsigned char[]> m_data;
    std::size_t m_size = 0;
};

struct TCryptContext;

class TCrypt {
public:
    static constexpr int MaxPasswordLength = 128;
    static constexpr int TrailerSize = 10;

    // Password: its first 128 bytes are kept. AMode: 1, 2 or 3, or anything else to choose
    // by the password's length. ABufSize: the stream loops' buffer (at least 1 byte).
    TCrypt(QByteArrayView Password, int AMode, int ABufSize);
    virtual ~TCrypt();
    TCrypt(const TCrypt&) = delete;
    TCrypt& operator=(const TCrypt&) = delete;

    // 1 = AES-128 (salt 8), 2 = AES-192 (salt 12), 3 = AES-256 (salt 16).
    int KeyMode() const { return FMode; }
    // 1 to 3 are kept; any other value chooses by the password's byte length L:
    // L < 32 gives 1, L >= 48 gives 3, otherwise 2. Takes effect at the next header.
    void SetKeyMode(int AMode);

    int GetHeaderSize() const;
    int GetTrailerSize() const { return TrailerSize; }

    static int SaltLength(int Mode) { return 4 * Mode + 4; }
    static int KeyLength(int Mode) { return 8 * Mode + 8; }

protected:
    // Derives the keys for Salt (of the current mode's length), restarts counter and HMAC and
    // gives the 2-byte verifier.
    bool DeriveKeys(const unsigned char* Salt, unsigned char* Verifier);

    int FMode = 1;
    bool FFixedKey = false;
    std::unique_ptr<TCryptContext> FCryptCtx;
    SecureBuffer FPwd;
    int FPwdLength = 0;
    quint32 CBufSize = 0;
    SecureBuffer CBuffer;
    Gate* FEvent = nullptr;
};

class TEncryption : public TCrypt {
public:
    // Salts come from the generator in use when the object is made.
    TEncryption(QByteArrayView Password, int AMode, int ABufSize);
    ~TEncryption() override;

    // The pause gate, waited on before every block; not owned. nullptr: never pause.
    void SetEvent(Gate* AEvent) { FEvent = AEvent; }
    void SetOnProgress(TFileProgressEvent AOnProgress) { FOnProgress = std::move(AOnProgress); }
    const TFileProgressEvent& OnProgress() const { return FOnProgress; }

    // A fresh salt, then the verifier. False when no salt can be drawn or a write fails.
    bool WriteHeader(QIODevice& sDest);
    // Encrypts in place, then adds the ciphertext to the code.
    bool EncryptBlock(char* Buffer, qint64 BLen);
    bool WriteTrailer(QIODevice& sDest);

    // Reads the salt, derives the keys and checks the verifier. False on a wrong password or
    // key mode, or when the source ends early.
    bool ReadHeader(QIODevice& sSource);
    // Adds the ciphertext to the code, then decrypts in place.
    bool DecryptBlock(char* Buffer, qint64 BLen);
    // Compares the code with the next 10 bytes of the source, in constant time.
    bool ReadTrailer(QIODevice& sSource);

    // The whole source, to its end, as one stream. No code is written on orError or
    // orUserBreak.
    TOpResult EncryptStreamEx(QIODevice& sSource, QIODevice& sDest, bool SpeedLimit,
        const TStatusEvent& CancelEncryption = {});
    bool EncryptStream(QIODevice& sSource, QIODevice& sDest, bool SpeedLimit);

    // SLength: the whole stream from the source's position, salt to code. sDest may be
    // nullptr to verify only. Plain bytes reach sDest before the code is checked: on orError
    // the caller must discard them. Nothing is written when the header does not match.
    TOpResult DecryptStreamEx(QIODevice& sSource, QIODevice* sDest, qint64 SLength, bool SpeedLimit,
        const TStatusEvent& CancelDecryption = {});
    bool DecryptStream(QIODevice& sSource, QIODevice* sDest, qint64 SLength, bool SpeedLimit);

    void DoProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount);

private:
    TRandomGenerator* FPrngCtx = nullptr;
    TFileProgressEvent FOnProgress;
};
