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
// A backup file may be damaged or made to harm: the gunzip path (gzip and .gze), the single
// entry unzip and the raw inflate loop must end on any bytes with one of their statuses, and
// report success only for data whose trailer matches what they wrote.

#include "engine/ExtFileToolsCopyThreads.h"

#include <QBuffer>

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

bool IsOneOf(int value, std::initializer_list<int> allowed)
{
    for (int a : allowed)
        if (a == value)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static TEncryption crypt(QByteArrayView("password"), 1, 0x1000);
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TGUnZipThread thread(QString(), QString(), &crypt, true, 0x1000);
        const int status = thread.GUnzipDevice(in, out);
        Check(IsOneOf(status,
            {0, ceHeaderUnreadable, ceHeaderIllegal, ceReadFailed, ceCorrupt, ceDecryptFailed}));
        if (status == 0) {
            Check(out.size() == thread.UTotalBytes());
            Check(in.atEnd());
        }
    }
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TUnZipThread thread(QString(), QString(), &crypt, true, 0x1000);
        const int status = thread.UnzipDevice(in, out);
        // ceCorrupt: the password's verifier matched, the data's authentication did not.
        Check(IsOneOf(
            status, {0, ceHeaderIllegal, ceReadFailed, ceCorrupt, ceDecryptFailed, ceZipMethod}));
        if (status == 0)
            Check(out.size() == thread.UTotalBytes());
    }
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        TCopyThread thread(QString(), QString(), true, 0x1000);
        const int status = thread.InflateData(in, nullptr, false, -1);
        Check(status == 0 || status == ceReadFailed);
        Check(thread.CTotalBytes() <= qint64(size));
    }
    return 0;
}
