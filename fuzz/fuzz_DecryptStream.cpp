// fuzz-sources: common/AesLib.cpp common/DeviceIo.cpp
// fuzz-packages: libcrypto
//
// Encrypted files and archive entries come from anywhere. Two ways in:
// - arbitrary bytes read as a stream with an arbitrary stated length: the call must end with a
//   result and never write more than the stated length allows;
// - a stream made here from the input, then cut or changed at a chosen place: a stream whose
//   bytes up to the stated length are the intact ones must decrypt and give the input back;
//   any other must fail.

#include "common/AesLib.h"

#include <QBuffer>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <vector>

// The key derivation (PBKDF2, 1000 rounds) is libcrypto's work, not the stream reader's, and
// would hold the target to some 160 inputs a second. This definition stands in for libcrypto's
// in the target: the one password is derived once per key length (that is, per key mode), and
// the salt is then mixed into every byte, so that another salt still gives other keys and
// another verifier, as the real derivation does.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
    int saltlen, int iter, const EVP_MD* digest, int keylen, unsigned char* out)
{
    using Derive = int (*)(
        const char*, int, const unsigned char*, int, int, const EVP_MD*, int, unsigned char*);
    static const auto real = reinterpret_cast<Derive>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    static std::array<std::vector<unsigned char>, 256> derived;  // by key length
    if (!real || passlen < 0 || saltlen < 0 || keylen <= 0 || keylen > 255)
        return 0;
    std::vector<unsigned char>& key = derived[std::size_t(keylen)];
    if (key.empty()) {
        static const unsigned char noSalt[1] = {};
        key.resize(std::size_t(keylen));
        if (real(pass, passlen, noSalt, 0, iter, digest, keylen, key.data()) != 1) {
            key.clear();
            return 0;
        }
    }
    // Each salt byte reaches every output byte, through a running sum of the salt.
    unsigned acc = 0;
    for (int i = 0; i < saltlen; ++i)
        acc = acc * 131 + salt[i];
    for (int i = 0; i < keylen; ++i) {
        acc = acc * 131 + (saltlen > 0 ? salt[i % saltlen] : 0) + unsigned(i);
        out[i] = key[std::size_t(i)] ^ (unsigned char)(acc ^ (acc >> 8) ^ (acc >> 16));
    }
    return 1;
}

namespace {

class FixedRandom final : public TRandomGenerator {
public:
    bool Fill(unsigned char* Buffer, std::size_t Count) override
    {
        std::memset(Buffer, 0x5C, Count);
        return true;
    }
};

TOpResult Decrypt(
    const QByteArray& stream, int mode, int bufSize, qint64 length, bool toDest, QByteArray& plain)
{
    QByteArray source = stream;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QBuffer out(&plain);
    out.open(QIODevice::WriteOnly);
    TEncryption dec(QByteArray("fuzz"), mode, bufSize);
    return dec.DecryptStreamEx(in, toDest ? &out : nullptr, length, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int mode = data[0] % 3 + 1;
    const int bufSize = (data[1] & 0x3F) + 1;
    const bool toDest = data[0] & 0x10;
    const QByteArray rest(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));

    if (data[0] & 0x80) {
        // Arbitrary bytes, stated length around the real one.
        const qint64 length = qint64(rest.size()) + qint8(data[2]);
        QByteArray plain;
        const TOpResult r = Decrypt(rest, mode, bufSize, length, toDest, plain);
        if (r == orUserBreak || plain.size() > std::max<qint64>(0, length - 20))
            std::abort();
        return 0;
    }

    // A real stream of the input, damaged at a chosen place.
    FixedRandom random;
    TRandomGenerator* previous = SetRandomGenerator(&random);
    QByteArray plain = rest;
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray stream;
    QBuffer out(&stream);
    out.open(QIODevice::WriteOnly);
    TEncryption enc(QByteArray("fuzz"), mode, bufSize);
    const TOpResult made = enc.EncryptStreamEx(in, out, false);
    SetRandomGenerator(previous);
    if (made != orOk || stream.size() != enc.GetHeaderSize() + rest.size() + 10)
        std::abort();

    const qsizetype at = qsizetype((data[2] << 8 | data[3]) % (stream.size() + 1));
    const QByteArray intact = stream;
    const int change = data[1] >> 6;
    switch (change) {
    case 1:
        stream.truncate(at);
        break;
    case 2:
        if (at < stream.size())
            stream[at] = char(stream[at] ^ 0x01);
        break;
    case 3:
        stream.insert(at, 'x');
        break;
    }
    // The reader stops at the stated length: what lies after it is no damage, and an inserted
    // byte equal to the ones it pushes along (an 'x' before "xx") changes nothing at all.
    const qint64 stated = enc.GetHeaderSize() + rest.size() + 10;
    const bool damaged = stream.left(stated) != intact;
    QByteArray back;
    const TOpResult r = Decrypt(stream, mode, bufSize, stated, toDest, back);
    if (damaged ? r != orError : (r != orOk || (toDest && back != rest)))
        std::abort();
    return 0;
}
