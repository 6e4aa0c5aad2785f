// fuzz-sources: engine/ArchiveFormats.cpp common/AesLib.cpp common/DeviceIo.cpp platform/FileIo.cpp platform/SystemError.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp common/MathUtils.cpp common/StringUtils.cpp engine/FileErrors.cpp engine/FileConsts.cpp engine/ExtFileToolsHeaders.cpp engine/ExtFileToolsCopyThreads.cpp engine/ExtFileToolsZipReader.cpp common/PathUtils.cpp common/WorkerControl.cpp common/WaitLoop.cpp platform/AtomicFile.cpp common/SvException.cpp
// fuzz-packages: zlib libcrypto
//
// A zip archive comes from anywhere: reading its directory and its entries must end on any
// bytes with a result or an EZipError, stay within the bytes, and give only names that cannot
// leave the restore folder.

#include "engine/ExtFileTools.h"
#include "fuzz/FileLayerStubs.h"

#include <QBuffer>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ReadArchive(QByteArray bytes, size_t size)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    // A password makes the reader decrypt name fields too (each a key derivation, so only
    // for every other input).
    const QByteArray password = size % 2 ? QByteArray("pw") : QByteArray();
    TZipRead zip(in, password, 1, 0x4000);
    try {
        zip.ReadDirectory();
    } catch (const EZipError& e) {
        Check((e.ZipError & 0xF000) == ceActZip);
    }
    int tried = 0;
    for (const auto& entry : zip.Directory()) {
        Check(entry->CSize >= 0 && entry->USize >= 0 && entry->Offset >= 0);
        Check(!entry->Name.startsWith(QLatin1Char('/')));
        for (const QString& part : entry->Name.split(QLatin1Char('/')))
            Check(part != QLatin1String(".."));
        if (tried++ < 4 && !entry->IsDir) {
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            try {
                zip.ExtractToStream(entry->Name, out);
                Check(out.size() == entry->USize);
            } catch (const EZipError& e) {
                Check((e.ZipError & 0xF000) == ceActZip);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadArchive(bytes, size);
    // The same bytes as the directory of an archive whose end record points at them, so that
    // the walk through central headers and extra fields is reached without a valid end.
    if (size > 0) {
        QByteArray end("PK\x05\x06\0\0\0\0", 8);
        const quint16 count = quint16(1 + data[size - 1] % 4);
        end += QByteArray(reinterpret_cast<const char*>(&count), 2);
        end += QByteArray(reinterpret_cast<const char*>(&count), 2);
        const quint32 length = quint32(size);
        const quint32 offset = 0;
        end += QByteArray(reinterpret_cast<const char*>(&length), 4);
        end += QByteArray(reinterpret_cast<const char*>(&offset), 4);
        end += QByteArray(2, '\0');
        ReadArchive(bytes + end, size);
    }
    return 0;
}
