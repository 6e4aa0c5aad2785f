// fuzz-sources: common/SvUtils.cpp common/PlaceHolders.cpp common/BuConsts.cpp common/ExtSysUtils.cpp
// fuzz-sources: common/FileUtils.cpp common/IniFileUtils.cpp common/InitProg.cpp common/LangUtils.cpp
// fuzz-sources: common/MessageService.cpp common/NumberUtils.cpp common/PathUtils.cpp
// fuzz-sources: common/StringUtils.cpp common/WinApiUtils.cpp common/WinDevUtils.cpp common/WinShell.cpp
// fuzz-sources: platform/Acl.cpp platform/AtomicFile.cpp platform/BlockDevices.cpp platform/FileIo.cpp
// fuzz-sources: platform/FileOps.cpp platform/HostInfo.cpp platform/MoFile.cpp platform/Mounts.cpp
// fuzz-sources: platform/Process.cpp platform/Processes.cpp platform/Registry.cpp
// fuzz-sources: platform/SystemError.cpp platform/Translation.cpp platform/UsbDrive.cpp
// fuzz-sources: platform/UserFolders.cpp platform/VersionBlock.cpp common/SvException.cpp
// fuzz-packages: libacl libudev Qt6Gui Qt6Widgets libcrypto
//
// Paths, file names and log names with placeholders come from job and task files that anyone
// may have edited. Input: a counter byte, then the text. Every expansion must end; the date
// expansion depends only on the text, the counter and the time it is given; a text without '%'
// stays as it is; date, folder and log values are short, so those expansions stay within a
// bound (a path may take any environment value through %evar(NAME)%, so it has none); the cut
// of an unresolved path is a prefix of it without '%' that is never the bare root; a path
// element never holds '/' or NUL and keeps its length.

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
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    static const QDateTime now(QDate(2024, 12, 30), QTime(23, 59, 58), QTimeZone::utc());

    const QString date = ExpandDatePlaceholders(text, counter, now);
    Check(date == ExpandDatePlaceholders(text, counter, now));
    const QString path = ExpandPathPlaceholders(text, QStringLiteral("LABEL"), counter, now);
    const QString folders = ExpandFolderPlaceholders(text);
    const QString log = ExpandLogPlaceholders(text, QStringLiteral("/backup/dest"), now);
    if (!text.contains(QLatin1Char('%'))) {
        Check(date == text && path == text && folders == text && log == text);
    }
    // A placeholder of three characters or more stands for a few dozen at most: date names,
    // numbers, the folders of the test's environment, the destination and its mount point.
    for (const QString* out : {&date, &folders, &log})
        Check(out->size() <= 64 * (text.size() + 1));

    // A text without '%' (the root among them) is kept whole; a cut is never the bare root.
    const QString cut = CutUnresolvedPath(text);
    Check(text.startsWith(cut));
    if (!text.contains(QLatin1Char('%'))) {
        Check(cut == text);
    } else {
        Check(!cut.contains(QLatin1Char('%')));
        bool onlySeparators = !cut.isEmpty();
        for (const QChar c : cut)
            onlySeparators = onlySeparators && (c == QLatin1Char('/') || c == QLatin1Char('\\'));
        Check(!onlySeparators);
    }

    const QString element = PathElementText(text);
    Check(!element.contains(QLatin1Char('/')) && !element.contains(QChar(0))
        && element.size() == text.size());
    (void)EnvVarPlaceholderValue(text);
    return 0;
}
