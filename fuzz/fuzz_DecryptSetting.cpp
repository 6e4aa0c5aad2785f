// fuzz-sources: common/Crypt.cpp common/AesLib.cpp common/DeviceIo.cpp
// fuzz-packages: libcrypto
//
// Stored settings values are read from files anyone may have edited: any text must give a
// value or the empty value, without reading past the text.

#include "common/AesLib.h"
#include "common/Crypt.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool hex = data[0] & 1;
    const bool withKey = data[0] & 2;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const QByteArray key = SettingsKey();

    const QByteArray value = DecryptSetting(withKey ? key : QByteArray(), text, hex);
    // "z" is the only way to grow: one character for four bytes.
    if (value.size() > 4 * text.size())
        std::abort();

    // Whatever decodes must encode back to a text that decodes the same.
    if (const auto bytes = hex ? HexDecode(text) : Ascii85Decode(text)) {
        const QByteArray again = hex ? HexEncode(*bytes) : Ascii85Encode(*bytes);
        const auto back = hex ? HexDecode(again) : Ascii85Decode(again);
        if (!back || *back != *bytes)
            std::abort();
    }
    if (text.size() <= 5)
        (void)Ascii85DecodeGroup(text);
    (void)BuildStoredKey(text);
    return 0;
}
