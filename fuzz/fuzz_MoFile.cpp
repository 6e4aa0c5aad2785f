// fuzz-sources: platform/MoFile.cpp platform/FileIo.cpp
// fuzz-packages:
//
// Catalogues are files on disk that anyone may have replaced: any bytes must give a whole
// catalogue or none, and what is read must lie within the bytes.

#include "platform/MoFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // One byte longer than the input, so no catalogue read from it can hold the same id.
    const QByteArray sentinel = QByteArray(bytes.size() + 1, '\x01');
    QHash<QByteArray, QString> texts;
    texts.insert(sentinel, QStringLiteral("kept"));
    const bool ok = platform::parseMoFile(bytes, texts);
    if (!ok) {
        // A damaged catalogue is not used in part.
        if (texts.size() != 1 || texts.value(sentinel) != QLatin1String("kept"))
            std::abort();
        return 0;
    }
    // A whole catalogue takes the place of what was there.
    if (texts.contains(sentinel))
        std::abort();
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // Every id and translation came from the bytes: neither can be longer than they are.
        if (it.key().size() > bytes.size() || it.value().size() > bytes.size())
            std::abort();
        if (it.key().isEmpty() || it.value().isEmpty())
            std::abort();  // the header entry and empty translations are left out
    }
    // The same bytes read twice give the same catalogue.
    QHash<QByteArray, QString> again;
    if (!platform::parseMoFile(bytes, again) || again != texts)
        std::abort();
    return 0;
}
