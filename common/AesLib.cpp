/*
 * Encrypts and decrypts streams with AES in counter mode and authenticates the ciphertext with
 * HMAC-SHA1. A stream is a salt and two verifier bytes, then the ciphertext, then the first
 * TrailerSize bytes of the code. The header step turns password and salt into keys held in a
 * TCryptContext, the block calls advance its counter and HMAC together, and the trailer step ends
 * the code and spends the keys. Calls must therefore run header, blocks, trailer, with one stream
 * at a time per object; the stream functions at the end do this.
 */
#include "common/AesLib.h"

#include "common/DeviceIo.h"

#include <QFileDevice>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <utility>

namespace {

// Part of the stream format: another count derives other keys, so streams already written would no
// longer open.
constexpr int Iterations = 1000;
constexpr int VerifierSize = 2;
// The maximum lengths size the stack buffers for the largest mode; a longer key or salt would
// overrun them.
constexpr int MaxKeyLength = 32;
constexpr int MaxSaltLength = 16;
constexpr int MacSize = 20;
// Counter blocks encrypted per call: large enough to keep AES busy, small enough to stay in
// the first-level caches together with the data they are XORed with.
constexpr std::size_t BatchBytes = 32 * 1024;
constexpr std::size_t BlockSize = 16;

class OpenSslRandom final : public TRandomGenerator {
public:
    bool Fill(unsigned char* Buffer, std::size_t Count) override
    {
        while (Count > 0) {
            // RAND_bytes takes an int length, so a larger request goes out in parts of at most 1
            // MiB.
            const int part = int(std::min<std::size_t>(Count, 1 << 20));
            if (RAND_bytes(Buffer, part) != 1)
                return false;
            Buffer += part;
            Count -= std::size_t(part);
        }
        return true;
    }
};

OpenSslRandom defaultRandom;
// Null is never stored here, so RandomGenerator can dereference it without a check.
std::atomic<TRandomGenerator*> currentRandom {&defaultRandom};

bool WriteFully(QIODevice& Dest, const char* Buffer, qint64 Count)
{
    while (Count > 0) {
        const qint64 n = Dest.write(Buffer, Count);
        // A write of 0 bytes counts as failure too; otherwise a device that accepts nothing would
        // keep this loop running forever.
        if (n <= 0)
            return false;
        Buffer += n;
        Count -= n;
    }
    return true;
}

// A file's write errors show only when its buffer goes out; they must not pass as success.
bool FlushDevice(QIODevice& Dest)
{
    if (auto* file = qobject_cast<QFileDevice*>(&Dest))
        return file->flush();
    return true;
}

// Works in 32-byte steps, then byte by byte: a Count of 70 takes two wide steps (64 bytes) and 6
// single ones. The memcpy calls allow any alignment of Data and Key.
void XorInto(unsigned char* Data, const unsigned char* Key, std::size_t Count)
{
    std::size_t i = 0;
    for (; i + 32 <= Count; i += 32) {
        quint64 d[4], k[4];
        std::memcpy(d, Data + i, 32);
        std::memcpy(k, Key + i, 32);
        d[0] ^= k[0];
        d[1] ^= k[1];
        d[2] ^= k[2];
        d[3] ^= k[3];
        std::memcpy(Data + i, d, 32);
    }
    for (; i < Count; ++i)
        Data[i] ^= Key[i];
}

// ECB serves only to encrypt counter blocks. The counter mode is built by hand in Crypt because
// its counter is little-endian, while OpenSSL's own CTR mode counts big-endian.
const EVP_CIPHER* EcbCipher(int Mode)
{
    switch (Mode) {
    case 1:
        return EVP_aes_128_ecb();
    case 2:
        return EVP_aes_192_ecb();
    default:
        return EVP_aes_256_ecb();
    }
}

bool InitHmacSha1(EVP_MAC_CTX* Ctx, const unsigned char* Key, std::size_t Length)
{
    // A writable array, as the parameter constructor takes a non-const char pointer; the length 0
    // below makes it measure the string itself.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    // An empty key still needs a valid pointer.
    static const unsigned char none = 0;
    return EVP_MAC_init(Ctx, Length ? Key : &none, Length, params) == 1;
}

}  // namespace

// Returns false when a length does not fit OpenSSL's int parameters; the size checks come first,
// so the casts behind them never truncate. Empty input is passed as a pointer to a dummy byte with
// length 0.
bool Pbkdf2Sha1(
    QByteArrayView Password, QByteArrayView Salt, int Iterations, unsigned char* Out, int Length)
{
    static const char none = 0;
    const char* pwd = Password.isEmpty() ? &none : Password.data();
    const auto* salt = reinterpret_cast<const unsigned char*>(Salt.isEmpty() ? &none : Salt.data());
    return Password.size() <= std::numeric_limits<int>::max()
        && Salt.size() <= std::numeric_limits<int>::max()
        && PKCS5_PBKDF2_HMAC(pwd, int(Password.size()), salt, int(Salt.size()), Iterations,
               EVP_sha1(), Length, Out)
        == 1;
}

// One-shot code over Data, 20 bytes long. An empty array means failure, since a successful result
// is never empty.
QByteArray HmacSha1(QByteArrayView Key, QByteArrayView Data)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    QByteArray code(MacSize, Qt::Uninitialized);
    std::size_t length = 0;
    const bool ok = ctx
        && InitHmacSha1(
            ctx, reinterpret_cast<const unsigned char*>(Key.data()), std::size_t(Key.size()))
        && EVP_MAC_update(
               ctx, reinterpret_cast<const unsigned char*>(Data.data()), std::size_t(Data.size()))
            == 1
        && EVP_MAC_final(ctx, reinterpret_cast<unsigned char*>(code.data()), &length, MacSize) == 1
        && length == MacSize;
    // Both free functions accept null, so this clean-up also fits the paths where fetching or
    // creating failed.
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return ok ? code : QByteArray();
}

TRandomGenerator& RandomGenerator()
{
    return *currentRandom.load();
}

// Does not take ownership. Null selects the built-in generator, and null is returned when that one
// was active, so passing the result back restores the former state. A TEncryption keeps the
// generator it found at construction: a later swap does not reach it, and the generator must
// outlive it.
TRandomGenerator* SetRandomGenerator(TRandomGenerator* Generator)
{
    TRandomGenerator* previous = currentRandom.exchange(Generator ? Generator : &defaultRandom);
    return previous == &defaultRandom ? nullptr : previous;
}

QByteArray PasswordBytes(const QString& Password)
{
    // The key depends on these UTF-8 bytes, and so do the length limits in TCrypt: a non-ASCII
    // character counts as two or more.
    return Password.toUtf8();
}

// --- SecureBuffer ---

SecureBuffer::SecureBuffer(std::size_t Size)
    : m_data(Size ? new unsigned char[Size]() : nullptr), m_size(Size)
{
}

SecureBuffer::~SecureBuffer()
{
    wipe();
}

// The source's size drops to 0 along with its pointer, so a moved-from buffer is consistently
// empty.
SecureBuffer::SecureBuffer(SecureBuffer&& Other) noexcept
    : m_data(std::move(Other.m_data)), m_size(std::exchange(Other.m_size, 0))
{
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& Other) noexcept
{
    if (this != &Other) {
        // The old contents must be cleared before the pointer is replaced, because that assignment
        // frees the memory.
        wipe();
        m_data = std::move(Other.m_data);
        m_size = std::exchange(Other.m_size, 0);
    }
    return *this;
}

void SecureBuffer::wipe()
{
    // Clears the bytes but keeps the allocation and size, so the buffer can be used again.
    // OPENSSL_cleanse is used because a plain memset before a free may be optimised away.
    if (m_data)
        OPENSSL_cleanse(m_data.get(), m_size);
}

// --- the cipher state ---

struct TCryptContext {
    // Failures are not reported here; they leave null pointers that valid() detects before keys
    // are derived.
    TCryptContext()
    {
        cipher = EVP_CIPHER_CTX_new();
        mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        // The upper halves of the counter blocks stay zero for good.
        std::memset(counters, 0, sizeof counters);
    }
    ~TCryptContext()
    {
        EVP_CIPHER_CTX_free(cipher);  // wipes the key schedule
        EVP_MAC_CTX_free(hmac);  // wipes the HMAC state
        EVP_MAC_free(mac);
        OPENSSL_cleanse(keystream, sizeof keystream);
    }
    // The struct owns raw OpenSSL handles, so a copy would free them twice.
    TCryptContext(const TCryptContext&) = delete;
    TCryptContext& operator=(const TCryptContext&) = delete;

    bool valid() const { return cipher && hmac; }

    // XORs Count bytes with the keystream; a part-used batch carries over to the next call.
    bool Crypt(unsigned char* Data, std::size_t Count)
    {
        // Leftover keystream goes first. On a fresh stream 20 bytes find none, so two blocks (32
        // bytes) are made and 20 used; the next call starts with the remaining 12. Splitting the
        // data differently thus gives the same ciphertext.
        std::size_t take = std::min(Count, ksLength - ksPosition);
        XorInto(Data, keystream + ksPosition, take);
        ksPosition += take;
        std::size_t done = take;
        while (done < Count) {
            const std::size_t want = Count - done;
            const std::size_t blocks =
                std::min(BatchBytes / BlockSize, (want + BlockSize - 1) / BlockSize);
            // Incremented before use: the counter is reset to 0, so the first block of a stream is
            // number 1.
            for (std::size_t i = 0; i < blocks; ++i)
                qToLittleEndian<quint64>(++counter, counters + i * BlockSize);
            int out = 0;
            if (EVP_EncryptUpdate(cipher, keystream, &out, counters, int(blocks * BlockSize)) != 1
                || std::size_t(out) != blocks * BlockSize) {
                // The batch is discarded, so no later call can use keystream bytes that were not
                // properly produced.
                ksPosition = ksLength = 0;
                return false;
            }
            ksLength = blocks * BlockSize;
            take = std::min(want, ksLength);
            XorInto(Data + done, keystream, take);
            ksPosition = take;
            done += take;
        }
        return true;
    }

    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* hmac = nullptr;
    // True only between a successful key derivation and the final code; the block and trailer
    // methods refuse to work otherwise.
    bool keyed = false;
    quint64 counter = 0;
    // Bytes from ksPosition up to ksLength are still unused; equal values mean that the next byte
    // needs a new batch.
    std::size_t ksPosition = 0;
    std::size_t ksLength = 0;
    alignas(64) unsigned char counters[BatchBytes];
    alignas(64) unsigned char keystream[BatchBytes];
};

// --- TCrypt ---

TCrypt::TCrypt(QByteArrayView Password, int AMode, int ABufSize)
    : FCryptCtx(std::make_unique<TCryptContext>()), FPwd(MaxPasswordLength),
      FPwdLength(int(std::min<qsizetype>(Password.size(), MaxPasswordLength))),
      CBufSize(quint32(std::max(ABufSize, 1))), CBuffer(CBufSize)
{
    if (FPwdLength > 0)
        std::memcpy(FPwd.data(), Password.data(), std::size_t(FPwdLength));
    // Has to follow the setting of FPwdLength, which decides the mode when AMode is outside 1 to
    // 3.
    SetKeyMode(AMode);
}

TCrypt::~TCrypt() = default;

// Modes 1 to 3 are taken as given. Any other value picks by password bytes: up to 31 give mode 1,
// 32 to 47 mode 2, 48 or more mode 3. A 40-byte password with mode 0 thus gets AES-192.
void TCrypt::SetKeyMode(int AMode)
{
    if (AMode >= 1 && AMode <= 3)
        FMode = AMode;
    else if (FPwdLength < 32)
        FMode = 1;
    else if (FPwdLength >= 48)
        FMode = 3;
    else
        FMode = 2;
}

int TCrypt::GetHeaderSize() const
{
    return SaltLength(FMode) + VerifierSize;
}

// Splits one PBKDF2 result into cipher key, HMAC key and verifier. With AES-256, k is 32 and 66
// bytes are derived: 0 to 31, 32 to 63, and 64 to 65. Verifier must have room for two bytes and is
// written only on success.
bool TCrypt::DeriveKeys(const unsigned char* Salt, unsigned char* Verifier)
{
    TCryptContext& ctx = *FCryptCtx;
    // Cleared first, so that a failure anywhere below leaves the object refusing data instead of
    // continuing with the previous stream's keys.
    ctx.keyed = false;
    if (!ctx.valid())
        return false;
    const int k = KeyLength(FMode);
    unsigned char derived[2 * MaxKeyLength + VerifierSize];
    bool ok = Pbkdf2Sha1(QByteArrayView(FPwd.data(), FPwdLength),
        QByteArrayView(Salt, SaltLength(FMode)), Iterations, derived, 2 * k + VerifierSize);
    if (ok) {
        ok = EVP_EncryptInit_ex(ctx.cipher, EcbCipher(FMode), nullptr, derived, nullptr) == 1
            && EVP_CIPHER_CTX_set_padding(ctx.cipher, 0) == 1;
    }
    if (ok)
        ok = InitHmacSha1(ctx.hmac, derived + k, std::size_t(k));
    if (ok) {
        Verifier[0] = derived[2 * k];
        Verifier[1] = derived[2 * k + 1];
        // Restarting at 0 relies on a new key per stream, which the random salt provides; the same
        // key with the same counters would repeat the keystream.
        ctx.counter = 0;
        ctx.ksPosition = ctx.ksLength = 0;
        ctx.keyed = true;
    }
    OPENSSL_cleanse(derived, sizeof derived);
    return ok;
}

// --- TEncryption ---

TEncryption::TEncryption(QByteArrayView Password, int AMode, int ABufSize)
    : TCrypt(Password, AMode, ABufSize), FPrngCtx(&RandomGenerator())
{
}

TEncryption::~TEncryption() = default;

bool TEncryption::WriteHeader(QIODevice& sDest)
{
    unsigned char header[MaxSaltLength + VerifierSize] = {};
    const int s = SaltLength(FMode);
    // The salt must be filled before it is used for derivation; the verifier then lands directly
    // behind it, ready to be written in one piece.
    if (!FPrngCtx->Fill(header, std::size_t(s)) || !DeriveKeys(header, header + s))
        return false;
    return WriteFully(sDest, reinterpret_cast<const char*>(header), s + VerifierSize);
}

// Encrypts in place and feeds the ciphertext to the HMAC. Blocks may have any length, including 0.
// After a failure the buffer may be partly encrypted.
bool TEncryption::EncryptBlock(char* Buffer, qint64 BLen)
{
    TCryptContext& ctx = *FCryptCtx;
    if (!ctx.keyed || BLen < 0)
        return false;
    auto* data = reinterpret_cast<unsigned char*>(Buffer);
    // Piece by piece, so that the HMAC reads the ciphertext while it is still in the cache.
    while (BLen > 0) {
        const std::size_t piece = std::min<std::size_t>(std::size_t(BLen), BatchBytes);
        if (!ctx.Crypt(data, piece) || EVP_MAC_update(ctx.hmac, data, piece) != 1)
            return false;
        data += piece;
        BLen -= qint64(piece);
    }
    return true;
}

// Ends the stream's code; the keys are spent either way.
static bool FinalCode(TCryptContext& ctx, unsigned char (&code)[MacSize])
{
    std::size_t length = 0;
    ctx.keyed = false;
    return EVP_MAC_final(ctx.hmac, code, &length, sizeof code) == 1 && length == MacSize;
}

bool TEncryption::WriteTrailer(QIODevice& sDest)
{
    TCryptContext& ctx = *FCryptCtx;
    if (!ctx.keyed)
        return false;
    unsigned char code[MacSize];
    if (!FinalCode(ctx, code))
        return false;
    return WriteFully(sDest, reinterpret_cast<const char*>(code), TrailerSize);
}

// Needs the same password and mode as the writer, since the mode sets the salt length and the
// header does not store it.
bool TEncryption::ReadHeader(QIODevice& sSource)
{
    unsigned char header[MaxSaltLength + VerifierSize] = {};
    const int size = GetHeaderSize();
    const int s = SaltLength(FMode);
    if (ReadFully(sSource, reinterpret_cast<char*>(header), size) != size)
        return false;
    unsigned char verifier[VerifierSize];
    if (!DeriveKeys(header, verifier))
        return false;
    // Two bytes reject most wrong passwords early, but about 1 in 65,536 still matches;
    // ReadTrailer is the full check. DeriveKeys has already marked the context as keyed, so this
    // must be undone.
    if (verifier[0] != header[s] || verifier[1] != header[s + 1]) {
        FCryptCtx->keyed = false;
        return false;
    }
    return true;
}

bool TEncryption::DecryptBlock(char* Buffer, qint64 BLen)
{
    TCryptContext& ctx = *FCryptCtx;
    if (!ctx.keyed || BLen < 0)
        return false;
    auto* data = reinterpret_cast<unsigned char*>(Buffer);
    while (BLen > 0) {
        const std::size_t piece = std::min<std::size_t>(std::size_t(BLen), BatchBytes);
        // The reverse order of EncryptBlock: the code covers the ciphertext, so it must be read
        // before Crypt overwrites it in place.
        if (EVP_MAC_update(ctx.hmac, data, piece) != 1 || !ctx.Crypt(data, piece))
            return false;
        data += piece;
        BLen -= qint64(piece);
    }
    return true;
}

bool TEncryption::ReadTrailer(QIODevice& sSource)
{
    TCryptContext& ctx = *FCryptCtx;
    if (!ctx.keyed)
        return false;
    unsigned char code[MacSize];
    if (!FinalCode(ctx, code))
        return false;
    unsigned char stored[TrailerSize];
    if (ReadFully(sSource, reinterpret_cast<char*>(stored), TrailerSize) != TrailerSize)
        return false;
    // Compares in constant time, so the duration does not show how many leading bytes matched.
    return CRYPTO_memcmp(code, stored, TrailerSize) == 0;
}

void TEncryption::DoProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount)
{
    if (FOnProgress)
        FOnProgress(AAction, ACount, ASpeedLimit);
}

// Returns orOk only once the trailer is written and flushed. Cancelling is checked after each
// chunk and leaves sDest with a header and data but no trailer; removing that partial output is
// left to the caller.
TOpResult TEncryption::EncryptStreamEx(
    QIODevice& sSource, QIODevice& sDest, bool SpeedLimit, const TStatusEvent& CancelEncryption)
{
    try {
        if (!WriteHeader(sDest))
            return orError;
        char* buffer = reinterpret_cast<char*>(CBuffer.data());
        qint64 total = 0;
        for (;;) {
            if (FEvent)
                FEvent->wait();
            // Reads into the same buffer that is then encrypted in place and written, so no
            // plaintext copy is made here.
            const qint64 n = ReadFully(sSource, buffer, CBufSize);
            if (n < 0)
                return orError;
            total += n;
            DoProgress(acEncrypt, SpeedLimit, total);
            if (!EncryptBlock(buffer, n) || !WriteFully(sDest, buffer, n))
                return orError;
            if (CancelEncryption && CancelEncryption())
                return orUserBreak;
            // A source whose length is a multiple of the buffer ends with a read of 0 bytes.
            if (n < qint64(CBufSize))
                break;
        }
        return WriteTrailer(sDest) && FlushDevice(sDest) ? orOk : orError;
    } catch (...) {
        // Exceptions, including those thrown by the progress or cancel handlers, end as orError
        // and do not reach the caller.
        return orError;
    }
}

bool TEncryption::EncryptStream(QIODevice& sSource, QIODevice& sDest, bool SpeedLimit)
{
    return EncryptStreamEx(sSource, sDest, SpeedLimit) == orOk;
}

// SLength is the whole encrypted length, header and trailer included. A null sDest checks the
// stream without storing anything. Plaintext is written chunk by chunk before the code is
// compared, so the output counts only when the result is orOk.
TOpResult TEncryption::DecryptStreamEx(QIODevice& sSource, QIODevice* sDest, qint64 SLength,
    bool SpeedLimit, const TStatusEvent& CancelDecryption)
{
    // Declared outside the try block so that the decrypted bytes are cleared on every way out,
    // early returns and exceptions included.
    struct WipeOnExit {
        SecureBuffer& buffer;
        ~WipeOnExit() { buffer.wipe(); }
    } wipePlain {CBuffer};
    try {
        if (SLength < qint64(GetHeaderSize()) + GetTrailerSize())
            return orError;
        if (!ReadHeader(sSource))
            return orError;
        char* buffer = reinterpret_cast<char*>(CBuffer.data());
        qint64 remaining = SLength - GetHeaderSize() - GetTrailerSize();
        qint64 total = 0;
        // An empty payload still passes once with a chunk of 0 bytes, so progress and cancelling
        // are handled before the trailer is checked.
        do {
            if (FEvent)
                FEvent->wait();
            const qint64 chunk = std::min<qint64>(CBufSize, remaining);
            const qint64 n = ReadFully(sSource, buffer, chunk);
            // A source that ends before the stated length would otherwise be waited on forever.
            if (n != chunk)
                return orError;
            total += n;
            DoProgress(acDecrypt, SpeedLimit, total);
            if (!DecryptBlock(buffer, n))
                return orError;
            if (n > 0 && sDest && !WriteFully(*sDest, buffer, n))
                return orError;
            remaining -= n;
            if (CancelDecryption && CancelDecryption())
                return orUserBreak;
        } while (remaining > 0);
        if (!ReadTrailer(sSource))
            return orError;
        return !sDest || FlushDevice(*sDest) ? orOk : orError;
    } catch (...) {
        return orError;
    }
}

bool TEncryption::DecryptStream(
    QIODevice& sSource, QIODevice* sDest, qint64 SLength, bool SpeedLimit)
{
    return DecryptStreamEx(sSource, sDest, SLength, SpeedLimit) == orOk;
}
