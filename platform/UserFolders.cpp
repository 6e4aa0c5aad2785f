/*
 * Answers where the user's folders and the installation lie, from Qt's standard locations, the
 * user-dirs file and the path of the running program. specialFolderPath() chooses the source for
 * each value; most answers pass through cleanFolder(), which gives an empty string in place of a
 * relative path or the root. Callers must therefore test for an empty result before they append a
 * name to it.
 */
#include "platform/UserFolders.h"

#include "platform/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {

// No trailing '/', and "/" itself is no answer: a caller would write into the root.
QString cleanFolder(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Cleaning comes first: it turns "/home/u/" into "/home/u", and "/a/.." into "/", which the
    // test below then rejects.
    QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/") || !clean.startsWith(QLatin1Char('/')))
        return {};
    return clean;
}

QString standard(QStandardPaths::StandardLocation location)
{
    return cleanFolder(QStandardPaths::writableLocation(location));
}

QString homeFolder()
{
    return standard(QStandardPaths::HomeLocation);
}

// XDG_TEMPLATES_DIR from user-dirs.dirs (Qt reads the others but not this one).
QString templatesFolder()
{
    const QString home = homeFolder();
    QFile file(standard(QStandardPaths::GenericConfigLocation) + QLatin1String("/user-dirs.dirs"));
    // The size limit keeps an oversized file out of memory; such a file is treated like a missing
    // one.
    if (file.open(QIODevice::ReadOnly) && file.size() < 65536) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The first matching line decides, even when its value yields no folder.
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("XDG_TEMPLATES_DIR="))
                continue;
            QString value = QString::fromUtf8(line.mid(int(qstrlen("XDG_TEMPLATES_DIR="))));
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"'))
                && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            // With home "/home/u", "$HOME/Forms" becomes "/home/u/Forms": five characters are
            // replaced and the slash stays. Without a home the value cannot be resolved.
            if (value.startsWith(QLatin1String("$HOME"))) {
                if (home.isEmpty())
                    return {};
                value = home + value.mid(5);
            }
            // A templates folder equal to home means "none" for xdg-user-dirs.
            const QString folder = cleanFolder(value);
            return folder == home ? QString() : folder;
        }
    }
    // Reached when the file cannot be used or has no such line; the folder is not checked for
    // existence.
    return home.isEmpty() ? QString() : home + QLatin1String("/Templates");
}

}  // namespace

QString runningProgramFile()
{
    // The kernel's link names the file being run, whatever the working directory or the name it
    // was started by.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString installPrefixFor(const QString& programFolder)
{
    const QString folder = QDir::cleanPath(programFolder);
    // "/opt/app/bin" gives "/opt/app", while "/bin", "/opt/app/tools" and an empty string fall
    // through to the configured prefix.
    if (!programFolder.isEmpty() && QFileInfo(folder).fileName() == QLatin1String("bin")) {
        const QString parent = QFileInfo(folder).path();
        // /bin itself lies in no prefix worth naming; the root is never the answer.
        if (parent != QLatin1String("/"))
            return parent;
    }
    return cleanFolder(QString::fromUtf8(SORVANE_INSTALL_PREFIX));
}

QString installPrefix()
{
    const QString program = runningProgramFile();
    return installPrefixFor(program.isEmpty() ? QString() : QFileInfo(program).path());
}

QString specialFolderPath(SpecialFolder folder)
{
    // There is no default branch, so a compiler can warn about a new value that is not handled; a
    // value outside the list gives an empty string.
    switch (folder) {
    case SpecialFolder::AppData:
        return standard(QStandardPaths::GenericConfigLocation);
    case SpecialFolder::LocalAppData:
        return standard(QStandardPaths::GenericDataLocation);
    case SpecialFolder::Documents:
        return standard(QStandardPaths::DocumentsLocation);
    case SpecialFolder::Desktop:
        return standard(QStandardPaths::DesktopLocation);
    case SpecialFolder::Pictures:
        return standard(QStandardPaths::PicturesLocation);
    case SpecialFolder::Music:
        return standard(QStandardPaths::MusicLocation);
    case SpecialFolder::Videos:
        return standard(QStandardPaths::MoviesLocation);
    case SpecialFolder::Downloads:
        return standard(QStandardPaths::DownloadLocation);
    case SpecialFolder::Home:
        return homeFolder();
    case SpecialFolder::Templates:
        return templatesFolder();
    case SpecialFolder::ProgramFiles:
        return installPrefix();
    case SpecialFolder::Temp:
        return cleanFolder(QDir::tempPath());
    }
    return {};
}

}  // namespace platform
