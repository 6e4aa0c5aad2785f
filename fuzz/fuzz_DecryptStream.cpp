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

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
