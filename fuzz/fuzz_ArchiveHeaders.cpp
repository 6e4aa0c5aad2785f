// fuzz-sources: engine/ExtFileToolsHeaders.cpp engine/ExtFileToolsCopyThreads.cpp engine/ExtFileToolsZipReader.cpp engine/ArchiveFormats.cpp engine/FileErrors.cpp engine/FileConsts.cpp common/AesLib.cpp common/DeviceIo.cpp platform/FileIo.cpp platform/SystemError.cpp common/ExtSysUtils.cpp common/NumberUtils.cpp common/MathUtils.cpp common/StringUtils.cpp common/PathUtils.cpp common/WorkerControl.cpp common/WaitLoop.cpp platform/AtomicFile.cpp common/SvException.cpp
// fuzz-packages: zlib libcrypto
//
// Backup files come from anywhere: every header reader must end on any bytes, stay within
// them, and leave nothing that could become a path outside the restore folder.

#include "common/FileUtils.h"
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
        QString name;
        quint32 time = 0;
        qint64 csize = 0;
        qint64 usize = 0;
        int keyMode = 0;
        const int status = ReadGzHeader(in, name, time, csize, usize, keyMode);
        Check(status == 0 || status == 4 || status == 8);
        Check(in.pos() <= in.size());
        if (status == 0) {
            Check(csize >= 0 && usize >= 0);
            Check(keyMode >= -1 && keyMode <= 0xFFFF);
            CheckCleanPath(name);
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
    return 0;
}
