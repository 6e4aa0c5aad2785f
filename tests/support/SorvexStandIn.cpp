// The stand-in for the main backup program; see SorvexStandIn.h for what it records and how
// tests steer it.

#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "common/SvUtils.h"
#include "platform/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The main program's option words, so that "/word" options are told from absolute paths.
const QStringList OptionWords = {
    QStringLiteral("backupdir"),
    QStringLiteral("dark"),
    QStringLiteral("delay"),
    QStringLiteral("edit"),
    QStringLiteral("elevate"),
    QStringLiteral("end"),
    QStringLiteral("erractions"),
    QStringLiteral("exclude"),
    QStringLiteral("force"),
    QStringLiteral("hide"),
    QStringLiteral("ini"),
    QStringLiteral("interactive"),
    QStringLiteral("lang"),
    QStringLiteral("logdir"),
    QStringLiteral("logmode"),
    QStringLiteral("mode"),
    QStringLiteral("noaction"),
    QStringLiteral("nosound"),
    QStringLiteral("parallel"),
    QStringLiteral("prompt"),
    QStringLiteral("restore"),
    QStringLiteral("startapp"),
    QStringLiteral("suspend"),
    QStringLiteral("term"),
    QStringLiteral("wait"),
    QStringLiteral("xinst"),
};

const QString StandInSection = QStringLiteral("StandIn");

QString UserName()
{
    // Looks up the effective user. getpwuid_r() returns 0 with a null result when the user has no
    // entry, hence both checks; the name is empty then.
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
}

// A control from the job's [StandIn] section, else from the environment.
QString Control(const TMemIniFile* Job, const QString& Key, const char* Variable)
{
    // A key in the job wins even when its value is empty, so one job can switch off a control that
    // the environment sets.
    if (Job != nullptr && Job->ValueExists(StandInSection, Key))
        return Job->ReadString(StandInSection, Key, QString());
    return qEnvironmentVariable(Variable);
}

std::optional<long long> NumberControl(
    const TMemIniFile* Job, const QString& Key, const char* Variable)
{
    // Unset, empty and malformed text such as 5s all give nullopt, while 0 is a real value:
    // ExitCode=0 forces that code, unlike a missing ExitCode.
    bool ok = false;
    const long long value = Control(Job, Key, Variable).trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

QJsonObject JobKeys(const TMemIniFile& Job)
{
    QJsonObject sections;
    for (const QString& section : Job.ReadSections()) {
        QJsonObject keys;
        for (const QString& key : Job.ReadSection(section))
            keys.insert(key, Job.ReadString(section, key, QString()));
        sections.insert(section, keys);
    }
    return sections;
}

// The exit code a real run would give for the job, as far as a stand-in can tell.
int NaturalExitCode(const TMemIniFile* Job)
{
    // The first check that fails decides: 1 for no job loaded, 2 for a destination that is empty,
    // unavailable or cannot be created, 3 for a source that is named but is no folder. A job
    // without [Global] gives 0. mkpath() really creates the destination.
    if (Job == nullptr)
        return 1;
    const QString global = QStringLiteral("Global");
    if (!Job->SectionExists(global))
        return 0;
    QString destination = Job->ReadString(global, QStringLiteral("Destination"), QString());
    if (destination.isEmpty() || !IsVolumePathAvailable(destination))
        return 2;
    destination = ResolveVolumePath(destination, false);
    if (!QDir().mkpath(destination))
        return 2;
    const QString source =
        Job->ReadString(QStringLiteral("Dir000"), QStringLiteral("Source"), QString());
    if (!source.isEmpty() && !QFileInfo(source).isDir())
        return 3;
    return 0;
}

// Carries out a restore job as plain copies, at most Limit files (all when negative). False
// when files were left out or one could not be copied.
bool Restore(const TMemIniFile& Job, long long Limit)
{
    const QString section = QStringLiteral("Restore");
    const QString source = Job.ReadString(section, QStringLiteral("Source"), QString());
    const QString target = Job.ReadString(section, QStringLiteral("DestDir"), QString());
    if (source.isEmpty() || target.isEmpty() || !QFileInfo(source).isDir())
        return false;
    // Clearing comes before the limit is looked at, so a Limit of 0 still clears the target.
    if (Job.ReadInteger(section, QStringLiteral("ClearDest"), 0) != 0) {
        platform::TreeRemovalOptions options;
        options.removeRoot = false;
        platform::TreeRemoval removal;
        platform::removeTree(target, options, removal);
    }
    QStringList files;
    QDirIterator walk(
        source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(source).relativeFilePath(walk.next()));
    // Directory order is arbitrary; sorting makes a limit pick the same files each time. With a, b
    // and c and Limit 2, a and b are copied and c returns false; with Limit 3 the loop ends and
    // the result is true.
    files.sort();
    long long copied = 0;
    for (const QString& file : std::as_const(files)) {
        if (Limit >= 0 && copied >= Limit)
            return false;
        const QString to = target + QLatin1Char('/') + file;
        // QFile::copy() neither makes folders nor overwrites a file, so the path is made and an
        // old copy removed first.
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        if (!QFile::copy(source + QLatin1Char('/') + file, to))
            return false;
        ++copied;
    }
    return true;
}

void AppendRecord(const QString& File, const QJsonObject& Record)
{
    QFile output(File);
    // One unbuffered write in append mode: calls running side by side never mix their lines.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    // Compact JSON escapes the line breaks inside jobContent, so each record is exactly one line.
    output.write(QJsonDocument(Record).toJson(QJsonDocument::Compact) + '\n');
}

void Flood(long long Bytes)
{
    static const QByteArray chunk(64 * 1024, 'x');
    while (Bytes > 0) {
        // For 100000 bytes the parts are 65536 and 34464. When stdout is a full pipe, fwrite()
        // waits until the parent reads.
        const long long part = Bytes < chunk.size() ? Bytes : chunk.size();
        if (std::fwrite(chunk.constData(), 1, size_t(part), stdout) != size_t(part))
            break;
        Bytes -= part;
    }
    // Flushed here because a signal sent later in main() can end the process with the buffer
    // unwritten.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QJsonArray options;
    QStringList positional;
    for (const QString& argument : arguments) {
        const std::optional<QString> option = OptionText(argument, OptionWords);
        if (!option) {
            positional.append(argument);
            continue;
        }
        // Cut at the first colon only: ini:a:b becomes name ini and value a:b. Without a colon the
        // value is null; with nothing after the colon it is an empty string.
        const qsizetype colon = option->indexOf(QLatin1Char(':'));
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), colon < 0 ? *option : option->left(colon));
        entry.insert(
            QStringLiteral("value"), colon < 0 ? QJsonValue() : QJsonValue(option->mid(colon + 1)));
        options.append(entry);
    }

    // Only the first positional argument is taken as the job; later ones are just recorded. The
    // job stays null when the file is missing or cannot be opened, and the controls then come from
    // the environment alone.
    const QString jobFile = positional.isEmpty() ? QString() : positional.first();
    std::unique_ptr<TMemIniFile> job;
    QString jobContent;
    if (!jobFile.isEmpty() && QFileInfo(jobFile).isFile()) {
        QFile input(jobFile);
        if (input.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = input.readAll();
            jobContent = DecodeIniBytes(bytes, DetectIniEncoding(bytes));
            job = std::make_unique<TMemIniFile>();
            job->LoadFromBytes(bytes);
        }
    }

    QJsonObject record;
    record.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    record.insert(QStringLiteral("options"), options);
    record.insert(QStringLiteral("positional"), QJsonArray::fromStringList(positional));
    record.insert(QStringLiteral("user"), UserName());
    record.insert(QStringLiteral("uid"), qint64(geteuid()));
    record.insert(QStringLiteral("home"), qEnvironmentVariable("HOME"));
    record.insert(QStringLiteral("cwd"), QDir::currentPath());
    record.insert(QStringLiteral("scheduledTask"), qEnvironmentVariable("SORVANE_SCHEDULED_TASK"));
    record.insert(QStringLiteral("pid"), qint64(getpid()));
    record.insert(QStringLiteral("job"), jobFile);
    // True only when the job file was opened and loaded, not merely named.
    record.insert(QStringLiteral("jobExists"), job != nullptr);
    record.insert(QStringLiteral("jobContent"), jobContent);
    record.insert(QStringLiteral("jobKeys"), job ? JobKeys(*job) : QJsonObject());

    const QString recordFile =
        Control(job.get(), QStringLiteral("Record"), "SORVEX_STANDIN_RECORD");
    // Written before the steps below, which may block, sleep or end the process, so the record
    // does not depend on how the run ends.
    if (!recordFile.isEmpty())
        AppendRecord(recordFile, record);

    bool restored = true;
    // Files are copied only with both this control and a [Restore] section. Without them restored
    // stays true.
    if (const auto limit = NumberControl(
            job.get(), QStringLiteral("RestoreFiles"), "SORVEX_STANDIN_RESTORE_FILES"))
        if (job && job->SectionExists(QStringLiteral("Restore")))
            restored = Restore(*job, *limit);

    if (const auto bytes =
            NumberControl(job.get(), QStringLiteral("FloodBytes"), "SORVEX_STANDIN_FLOOD"))
        Flood(*bytes);
    // Only positive values sleep, since a negative one cast to unsigned long would become an
    // enormous wait.
    if (const auto sleepMs =
            NumberControl(job.get(), QStringLiteral("SleepMs"), "SORVEX_STANDIN_SLEEP_MS"))
        if (*sleepMs > 0)
            QThread::msleep(static_cast<unsigned long>(*sleepMs));
    if (const auto signalNumber =
            NumberControl(job.get(), QStringLiteral("Signal"), "SORVEX_STANDIN_SIGNAL")) {
        // The default action, so that the parent sees the signal as the cause of the end.
        std::signal(int(*signalNumber), SIG_DFL);
        ::kill(getpid(), int(*signalNumber));
        // Reached when the signal did not end the process, as with SIGCHLD, which is ignored by
        // default; the run then goes on to its exit code.
        QThread::msleep(1000);
    }
    // A forced code hides a failed restore and skips NaturalExitCode(), so that call does not
    // create the destination folder either.
    if (const auto code =
            NumberControl(job.get(), QStringLiteral("ExitCode"), "SORVEX_STANDIN_EXIT"))
        return int(*code);
    // A restore that returned false gives 4: RestoreFiles=1 with two files in the source ends so.
    return restored ? NaturalExitCode(job.get()) : 4;
}
