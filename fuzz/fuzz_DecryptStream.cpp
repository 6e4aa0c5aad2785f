// fuzz-sources: common/AesLib.cpp common/DeviceIo.cpp
// fuzz-packages: libcrypto
//
// Encrypted files and archive entries come from anywhere. Two ways in:
// - arbitrary bytes read as a stream with an arbitrary stated length: the call must end with a
//   result and never write more than the stated length allows;
// - a stream made here from the input, then cut or changed at a chosen place: only the intact
//   stream may decrypt, and it must give the input back.

#include "common/AesLib.h"

#include <QBuffer>

#include <openssl/evp.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Key derivation (1000 rounds of HMAC-SHA1, twice an input) is libcrypto's work, not the
// stream reader's, and would cap the target at a few hundred inputs a second. This definition
// takes the place of libcrypto's for the target: each password and key mode is derived once,
// and the salt is mixed into the result, so that another salt still gives other keys and
// another verifier, as the real derivation does.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
                                 int saltlen, int iter, const EVP_MD* digest, int keylen,
                                 unsigned char* out)
{
    using Derive = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                           unsigned char*);
    static const auto real = reinterpret_cast<Derive>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    static std::map<std::pair<std::string, int>, std::vector<unsigned char>> derived;
    if (!real || passlen < 0 || saltlen < 0 || keylen <= 0)
        return 0;
    std::vector<unsigned char>& key = derived[{std::string(pass, std::size_t(passlen)), keylen}];
    if (key.empty()) {
        static const unsigned char fixedSalt[16] = {};
        key.resize(std::size_t(keylen));
        if (real(pass, passlen, fixedSalt, int(sizeof fixedSalt), iter, digest, keylen, key.data()) != 1) {
            key.clear();
            return 0;
        }
    }
    for (int i = 0; i < keylen; ++i)
        out[i] = key[std::size_t(i)] ^ (saltlen > 0 ? salt[i % saltlen] : 0);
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

TOpResult Decrypt(const QByteArray& stream, int mode, int bufSize, qint64 length, bool toDest,
                  QByteArray& plain)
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
    // A change at the very end (cut nothing, change or insert after the code) is no damage:
    // the reader stops at the stated length.
    const int change = data[1] >> 6;
    const bool damaged = change != 0 && at < stream.size();
    switch (change) {
    case 1: stream.truncate(at); break;
    case 2:
        if (at < stream.size())
            stream[at] = char(stream[at] ^ 0x01);
        break;
    case 3: stream.insert(at, 'x'); break;
    }
    QByteArray back;
    const TOpResult r = Decrypt(stream, mode, bufSize, enc.GetHeaderSize() + rest.size() + 10, toDest, back);
    if (damaged ? r != orError : (r != orOk || (toDest && back != rest)))
        std::abort();
    return 0;
}
