// fuzz-sources: engine/ArchiveFormats.cpp common/AesLib.cpp common/DeviceIo.cpp platform/FileIo.cpp
// fuzz-sources: platform/SystemError.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp
// fuzz-sources: common/MathUtils.cpp common/StringUtils.cpp engine/FileErrors.cpp
// fuzz-sources: engine/FileConsts.cpp engine/ExtFileToolsHeaders.cpp
// fuzz-sources: engine/ExtFileToolsCopyThreads.cpp engine/ExtFileToolsZipReader.cpp
// fuzz-sources: engine/ExtFileToolsCopyThreadsGzip.cpp engine/ExtFileToolsCopyThreadsEnc.cpp
// fuzz-sources: engine/ExtFileToolsCopyThreadsUnzip.cpp
// fuzz-sources: common/PathUtils.cpp common/WorkerControl.cpp common/WaitLoop.cpp
// fuzz-sources: platform/AtomicFile.cpp common/FileUtils.cpp common/ExtFileUtils.cpp
// fuzz-sources: platform/FileOps.cpp platform/Mounts.cpp platform/Acl.cpp platform/Translation.cpp
// fuzz-sources: platform/MoFile.cpp platform/UserFolders.cpp
// fuzz-sources: common/SvException.cpp
// fuzz-packages: zlib libcrypto libacl
//
// A zip archive comes from anywhere: reading its directory and its entries must end on any
// bytes with a result or an EZipError, stay within the bytes, and give only names that cannot
// leave the restore folder.

#include "engine/ExtFileToolsZipReader.h"

#include <QBuffer>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The failed condition is printed: the stack of an inlined check shows no line.
void CheckAt(bool condition, const char* text, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "check failed at line %d: %s\n", line, text);
    std::abort();
}
#define Check(condition) CheckAt((condition), #condition, __LINE__)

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
        Check((e.Failure.Code & 0xF000) == ceActZip);
    }
    int tried = 0;
    for (int i = 0; i < zip.Count(); ++i) {
        const TPkHeader entry = zip.Entry(i);
        Check(entry.CSize >= 0 && entry.USize >= 0 && entry.Offset >= 0);
        Check(!entry.Name.startsWith(QLatin1Char('/')));
        for (const QString& part : entry.Name.split(QLatin1Char('/')))
            Check(part != QLatin1String(".."));
        if (tried++ < 4 && !entry.IsDir) {
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            try {
                // Names need not be unique ("./" and an empty name both read as ""): the
                // stream gets the first entry of the name, whose size is the one to match.
                int first = 0;
                while (zip.Filename(first) != entry.Name)
                    ++first;
                Check(zip.ExtractToStream(entry.Name, out));
                Check(out.size() == zip.Entry(first).USize);
            } catch (const EZipError& e) {
                Check((e.Failure.Code & 0xF000) == ceActZip);
            }
        }
    }
    // Read entry by entry, the directory gives the same entries, up to where it failed.
    QBuffer again(&bytes);
    again.open(QIODevice::ReadOnly);
    TZipRead scanned(again, password, 1, 0x4000);
    int visited = 0;
    try {
        scanned.ScanDirectory([&](int Index, const TPkHeader& Entry) {
            Check(Index == visited++);
            Check(Index < zip.Count());
            const TPkHeader kept = zip.Entry(Index);
            Check(Entry.Name == kept.Name && Entry.FName == kept.FName);
            Check(Entry.Offset == kept.Offset && Entry.CSize == kept.CSize
                && Entry.USize == kept.USize && Entry.IsDir == kept.IsDir);
        });
    } catch (const EZipError& e) {
        Check((e.Failure.Code & 0xF000) == ceActZip);
    }
    Check(scanned.Count() == 0);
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
