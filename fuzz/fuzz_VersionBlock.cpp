// fuzz-sources: platform/VersionBlock.cpp
// fuzz-packages:
//
// The version block is read from any file the user names as a program: a file that is no
// executable of ours, or a damaged one, must give no block (and a cleared one), never a read
// outside the file.

#include "platform/VersionBlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where the system offers it: the writes of every input stay off the disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/sorvane-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/sorvane-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("program"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    platform::VersionBlock block;
    block.company = QStringLiteral("left over");
    const bool ok = platform::readVersionBlock(path, block);
    const QString texts[] = {block.company, block.description, block.version, block.internalName,
        block.copyright, block.comments};
    for (const QString& text : texts) {
        if (!ok && !text.isEmpty())
            std::abort();  // a failed read leaves no part of a block
        if (text.size() > qsizetype(size))
            std::abort();
    }
    return 0;
}
