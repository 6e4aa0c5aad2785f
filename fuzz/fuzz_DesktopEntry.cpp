// fuzz-sources: common/WinShell.cpp common/ExtSysUtils.cpp common/FileUtils.cpp common/PathUtils.cpp common/SvException.cpp
// fuzz-sources: platform/Acl.cpp platform/FileIo.cpp platform/FileOps.cpp platform/MoFile.cpp
// fuzz-sources: platform/Mounts.cpp platform/Process.cpp platform/SystemError.cpp
// fuzz-sources: platform/Translation.cpp platform/UserFolders.cpp platform/AtomicFile.cpp
// fuzz-sources: common/MessageService.cpp
// fuzz-packages: libacl
//
// A desktop entry is a file anyone may have written. Reading one must give a target and
// arguments or nothing; and what was read, written back as a shortcut, must read back the same
// (with control characters as blanks, as the writer stores them).

#include "common/WinShell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// What the writer makes of a text: no character that could break a line of the entry.
QString WithoutControls(QString text)
{
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where the system offers it: the writes of every input stay off the disk.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/sorvane-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/sorvane-fuzz-XXXXXX"));
    static const QString link = dir.filePath(QStringLiteral("entry"));
    static const QString again = dir.filePath(QStringLiteral("again"));
    {
        QFile file(DesktopEntryFileName(link));
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QString target, arguments, description, workDir;
    if (!ReadShortcut(link, target, arguments, description, workDir)) {
        Check(
            target.isEmpty() && arguments.isEmpty() && description.isEmpty() && workDir.isEmpty());
        return 0;
    }
    Check(!target.isEmpty());
    if (CreateShortcutEx(again, target, QString(), 0, arguments, workDir, description, false).Error
        != 0)
        return 0;
    QString target2, arguments2, description2, workDir2;
    Check(ReadShortcut(again, target2, arguments2, description2, workDir2));
    Check(target2 == WithoutControls(target));
    Check(arguments2 == WithoutControls(arguments));
    Check(workDir2 == WithoutControls(workDir));
    Check(description2 == WithoutControls(description));
    return 0;
}
