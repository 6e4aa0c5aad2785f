// fuzz-sources: engine/ExtFileToolsHeaders.cpp engine/ExtFileToolsCopyThreads.cpp
// fuzz-sources: engine/ExtFileToolsCopyThreadsGzip.cpp engine/ExtFileToolsCopyThreadsEnc.cpp
// fuzz-sources: engine/ExtFileToolsCopyThreadsUnzip.cpp
// fuzz-sources: engine/ExtFileToolsZipReader.cpp engine/ArchiveFormats.cpp engine/FileErrors.cpp
// fuzz-sources: engine/FileConsts.cpp common/AesLib.cpp common/DeviceIo.cpp platform/FileIo.cpp
// fuzz-sources: platform/SystemError.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp
// fuzz-sources: common/MathUtils.cpp common/StringUtils.cpp common/PathUtils.cpp
// fuzz-sources: common/WorkerControl.cpp common/WaitLoop.cpp platform/AtomicFile.cpp
// fuzz-sources: common/FileUtils.cpp common/ExtFileUtils.cpp platform/FileOps.cpp
// fuzz-sources: platform/Mounts.cpp platform/Acl.cpp platform/Translation.cpp platform/MoFile.cpp
// fuzz-sources: platform/UserFolders.cpp
// fuzz-sources: common/SvException.cpp
// fuzz-packages: zlib libcrypto libacl
//
// Backup files come from anywhere: every header reader must end on any bytes, stay within
// them, and leave nothing that could become a path outside the restore folder.

#include "common/FileUtils.h"
#include "engine/ExtFileToolsHeaders.h"

#include <QBuffer>
#include <QStringList>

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

void CheckCleanPath(const QString& name)
{
    const QString path = CleanStoredName(name);
    Check(!path.startsWith(QLatin1Char('/')));
    Check(!path.contains(QChar(0)));
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts)
        Check(part != QLatin1String(".."));
    Check(CleanStoredName(path) == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        const TGzHeader header = ReadGzHeader(in);
        Check(header.Status == 0 || header.Status == 4 || header.Status == 8);
        Check(in.pos() <= in.size());
        if (header.Status == 0) {
            Check(header.CSize >= 0 && header.USize >= 0);
            Check(header.KeyMode >= -1 && header.KeyMode <= 0xFFFF);
            CheckCleanPath(header.Name);
        } else {
            Check(header.Name.isEmpty() && !header.SizesStored);
        }
    }
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        TZipFileInfo info;
        if (ReadZipLocalHeader(in, info)) {
            Check(in.pos() <= in.size());
            Check(info.CSize >= 0 && info.USize >= 0);
            Check(info.KeyMode >= 0 && info.KeyMode <= 0xFF);
            CheckCleanPath(info.Filename);
        }
        DosDateTimeToUnixTime(info.TimeStamp);
    }
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        const qint64 count = GetZipEntryCount(in);
        Check(count >= -1);
    }
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        int keyMode = -1;
        TEncPrefix prefix;
        if (ReadEncHeader(in, keyMode, prefix)) {
            Check(keyMode >= 0 && keyMode <= 3);
            Check(in.pos() == 0 || in.pos() == 4 || in.pos() == 10);
        }
    }
    CheckCleanPath(QString::fromUtf8(bytes));
    CheckCleanPath(QString::fromLatin1(OemToAnsiName(bytes)));
    // The bytes as a stored name, and as an extra field beside a short one.
    for (const quint16 flag : {quint16(0), ZipFlagUtf8})
        CheckCleanPath(extfiletools::DecodeZipName(bytes, flag));
    const QByteArray stored = bytes.left(8);
    WalkExtraField(bytes, [&](quint16 Id, QByteArrayView Data) {
        Check(Data.size() <= bytes.size() - 4);
        if (Id == ZipUnicodePathExtraId)
            CheckCleanPath(
                extfiletools::DecodeZipName(stored, 0, extfiletools::ZipUnicodePath(Data, stored)));
        return true;
    });
    return 0;
}
