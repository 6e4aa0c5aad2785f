// fuzz-sources: common/SvUtils.cpp common/PlaceHolders.cpp common/BuConsts.cpp common/ExtSysUtils.cpp
// fuzz-sources: common/FileUtils.cpp common/IniFileUtils.cpp common/InitProg.cpp common/LangUtils.cpp
// fuzz-sources: common/MessageService.cpp common/NumberUtils.cpp common/PathUtils.cpp
// fuzz-sources: common/StringUtils.cpp common/WinApiUtils.cpp common/WinDevUtils.cpp common/WinShell.cpp
// fuzz-sources: platform/Acl.cpp platform/AtomicFile.cpp platform/BlockDevices.cpp platform/FileIo.cpp
// fuzz-sources: platform/FileOps.cpp platform/HostInfo.cpp platform/MoFile.cpp platform/Mounts.cpp
// fuzz-sources: platform/Process.cpp platform/Processes.cpp platform/Registry.cpp
// fuzz-sources: platform/SystemError.cpp platform/Translation.cpp platform/UsbDrive.cpp
// fuzz-sources: platform/UserFolders.cpp platform/VersionBlock.cpp
// fuzz-packages: libacl libudev Qt6Gui libcrypto
//
// Paths, file names and log names with placeholders come from job and task files that anyone
// may have edited. Input: a counter byte, then the text. Every expansion must end, depend only
// on the text and the time it is given, leave a text without '%' as it is, and the cut of an
// unresolved path must stay a prefix of the path that is never the bare root.

#include "common/PlaceHolders.h"
#include "common/SvUtils.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 512)
        return 0;
    const int counter = int(data[0]) - 16;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const QDateTime now(QDate(2024, 12, 30), QTime(23, 59, 58), QTimeZone::utc());

    const QString date = ExpandDatePlaceholders(text, counter, now);
    Check(date == ExpandDatePlaceholders(text, counter, now));
    const QString path = ExpandPathPlaceholders(text, QStringLiteral("LABEL"), counter, now);
    const QString folders = ExpandFolderPlaceholders(text);
    const QString log = ExpandLogPlaceholders(text, QStringLiteral("/backup/dest"), now);
    if (!text.contains(QLatin1Char('%'))) {
        Check(date == text && path == text && folders == text && log == text);
    }
    // Values are short: a placeholder of three characters or more never grows past a few
    // dozen, so nothing may grow without bound.
    for (const QString* out : {&date, &path, &folders, &log})
        Check(out->size() <= 64 * (text.size() + 1));

    const QString cut = CutUnresolvedPath(text);
    Check(text.startsWith(cut) && cut != QLatin1String("/"));
    if (!text.contains(QLatin1Char('%')))
        Check(cut == text);
    else
        Check(!cut.contains(QLatin1Char('%')));

    const QString element = PathElementText(text);
    Check(!element.contains(QLatin1Char('/')) && !element.contains(QChar(0)) && element.size() == text.size());
    (void)EnvVarPlaceholderValue(text);
    return 0;
}
