#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

// Layout of registry.ini (UTF-8, one entry a line):
//
//   ; a comment (also '#')
//   [Software\Sorvane6]
//   IniPath=/home/user/.config/Sorvane6
//
// A section header names a key path as written on Windows; a value line is the value name,
// '=', and the value up to the end of the line, taken literally (no quoting, no escapes,
// blanks kept). Key paths and value names compare ignoring case; the first matching line
// of the file wins, also when a key appears in several sections. A value cannot hold a line
// break, so a write of one is refused. Blank lines, comments and lines that are neither are
// kept as they are when the file is rewritten.

namespace platform {

namespace {

const char* const fileName = "registry.ini";
// A store that holds a few values; anything larger is not ours.
constexpr qint64 maxFileSize = 4 * 1024 * 1024;

// Serialises writers of this process; other processes see only whole files (rename).
QMutex writeMutex;

QString hiveFile(RegistryHive hive)
{
    return registryFolder(hive) + QLatin1Char('/') + QLatin1String(fileName);
}

// "\\Software\\\\Sorvane6\\" and "software\\sorvane6" name the same key.
QString normalKey(const QString& keyPath)
{
    const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QStringList trimmed;
    for (const QString& part : parts) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            trimmed << t;
    }
    return trimmed.join(QLatin1Char('\\'));
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isComment(const QString& trimmedLine)
{
    return trimmedLine.startsWith(QLatin1Char(';')) || trimmedLine.startsWith(QLatin1Char('#'));
}

// The key path of a section header line, or nothing when the line is none.
std::optional<QString> sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return std::nullopt;
    return normalKey(t.mid(1, t.size() - 2));
}

// Splits a value line into name and value; nothing for blank, comment and malformed lines.
bool splitValue(const QString& line, QString& name, QString& value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    name = line.left(eq).trimmed();
    value = line.mid(eq + 1);
    return true;
}

// The file's lines; nothing when it exists but cannot be read, an empty list when missing.
std::optional<QStringList> readLines(const QString& path)
{
    QByteArray data;
    const int error = readRegularFile(path, maxFileSize, data);
    if (error == ENOENT)
        return QStringList();
    if (error != 0)
        return std::nullopt;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // A line ends in "\r\n" too, also the last one without its "\n", or in several "\r": a
    // rewrite ends every line with "\n", and a value must read the same before and after. No
    // value ends in "\r", since a write refuses one.
    for (QString& line : lines)
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
}

}  // namespace

QString registryFolder(RegistryHive hive)
{
    if (hive == RegistryHive::CurrentUser) {
        const QString moved = qEnvironmentVariable("SORVANE_REGISTRY_USER");
        if (!moved.isEmpty())
            return QDir::cleanPath(moved);
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QLatin1String("/Sorvane6");
    }
    const QString moved = qEnvironmentVariable("SORVANE_REGISTRY_MACHINE");
    if (!moved.isEmpty())
        return QDir::cleanPath(moved);
    return QStringLiteral("/etc/Sorvane6");
}

std::optional<QString> readRegistryString(
    RegistryHive hive, const QString& keyPath, const QString& valueName)
{
    const auto lines = readLines(hiveFile(hive));
    if (!lines)
        return std::nullopt;
    const QString key = normalKey(keyPath);
    const QString wanted = valueName.trimmed();
    bool inKey = false;
    for (const QString& line : *lines) {
        if (const auto section = sectionOf(line)) {
            inKey = sameText(*section, key);
            continue;
        }
        QString name, value;
        if (inKey && splitValue(line, name, value) && sameText(name, wanted))
            return value;
    }
    return std::nullopt;
}

bool writeRegistryString(
    RegistryHive hive, const QString& keyPath, const QString& valueName, const QString& value)
{
    const QString key = normalKey(keyPath);
    const QString name = valueName.trimmed();
    if (key.isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char(']')) || hasLineBreak(name)
        || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('['))
        || name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#'))
        || hasLineBreak(value))
        return false;

    QMutexLocker lock(&writeMutex);
    const QString path = hiveFile(hive);
    auto read = readLines(path);
    if (!read)
        return false;  // never replace a file we could not read
    QStringList lines = *read;

    const QString newLine = name + QLatin1Char('=') + value;
    bool inKey = false;
    qsizetype firstSection = -1;  // the line after the first header of the key
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
        if (const auto section = sectionOf(lines[i])) {
            inKey = sameText(*section, key);
            if (inKey && firstSection < 0)
                firstSection = i + 1;
            continue;
        }
        QString n, v;
        if (inKey && splitValue(lines[i], n, v) && sameText(n, name)) {
            lines[i] = newLine;
            replaced = true;
        }
    }
    if (!replaced) {
        if (firstSection >= 0) {
            // After the last value line of the key's first section.
            qsizetype at = firstSection;
            for (qsizetype i = firstSection; i < lines.size(); ++i) {
                if (sectionOf(lines[i]))
                    break;
                QString n, v;
                if (splitValue(lines[i], n, v))
                    at = i + 1;
            }
            lines.insert(at, newLine);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + key + QLatin1Char(']') << newLine;
        }
    }

    if (!QDir().mkpath(registryFolder(hive)))
        return false;
    const QByteArray data = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    return writeFileAtomically(path, data, AtomicFile::Mode::KeepOrDefault) == 0;
}

}  // namespace platform
