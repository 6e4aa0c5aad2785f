#pragma once

// What Nestkeep's tests share: the mail client's folder with two profiles in the test home,
// a job folder, a destination, a settings file, the main program's stand-in first on PATH,
// and readers of what a run left behind.

#include "apps/nestkeep/MailMove.h"
#include "apps/nestkeep/NestkeepRun.h"
#include "common/IniFileUtils.h"
#include "common/JobFiles.h"
#include "common/SvUtils.h"
#include "tests/support/SorvexStandIn.h"
#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace sorvane::test {

// Profiles as the mail client writes them: the install section first, Profile1 before
// Profile0, the legacy default on one and the install default on the other.
inline const char ProfilesIni[] = "[Install3B6073811A6ABF12]\n"
                                  "Default=q8w7e6r5.default-release\n"
                                  "Locked=1\n"
                                  "\n"
                                  "[Profile1]\n"
                                  "Name=default\n"
                                  "IsRelative=1\n"
                                  "Path=k3s9x2ab.default\n"
                                  "Default=1\n"
                                  "\n"
                                  "[Profile0]\n"
                                  "Name=default-release\n"
                                  "IsRelative=1\n"
                                  "Path=q8w7e6r5.default-release\n"
                                  "\n"
                                  "[General]\n"
                                  "StartWithLastProfile=1\n"
                                  "Version=2\n";

inline const char InstallsIni[] =
    "[3B6073811A6ABF12]\nDefault=q8w7e6r5.default-release\nLocked=1\n";

inline bool WriteFile(const QString& Name, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(Name).absolutePath());
    QFile file(Name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(Bytes) == Bytes.size();
}

inline QByteArray ReadFile(const QString& Name)
{
    QFile file(Name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below Folder (hidden ones too) with its kind, mode and data, and the folder's
// own mode: equal snapshots are byte-identical trees.
inline QStringList Snapshot(const QString& Folder)
{
    QStringList entries;
    struct stat st { };
    if (::stat(QFile::encodeName(Folder).constData(), &st) == 0)
        entries << QStringLiteral(". %1").arg(st.st_mode & 07777, 0, 8);
    QDirIterator walk(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString entry =
            QDir(Folder).relativeFilePath(path) + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
        if (S_ISREG(st.st_mode))
            entry += QLatin1Char(' ') + QString::fromLatin1(ReadFile(path).toHex());
        entries << entry;
    }
    entries.sort();
    return entries;
}

// Names in the client's folder left by a restore: its new folder or the kept old one.
inline QStringList RestoreLeftovers(const QString& Tb)
{
    return QDir(Tb).entryList(
        {QStringLiteral("*.restoring-*"), QStringLiteral("*.before-restore*")},
        QDir::AllEntries | QDir::Hidden);
}

// Section of the job that the stand-in was given, as its INI reader saw it.
inline QJsonObject recordedSection(const QJsonObject& Record, const QString& Section)
{
    return Record.value(QStringLiteral("jobKeys")).toObject().value(Section).toObject();
}

// The record of a move to another file system cut while it copied "prefs.js" from Source
// to Target.
inline TMoveRecord CutCopyRecord(
    const QString& Profile, const QString& Source, const QString& Target)
{
    TMoveRecord record;
    record.Profile = Profile;
    record.Source = Source;
    record.Target = Target;
    record.Names = {QStringLiteral("prefs.js")};
    record.Copied = true;
    return record;
}

// The ways a sound job is damaged (WriteDamagedJob's Cut), as rows of a table.
inline void AddJobDamageRows()
{
    QTest::addColumn<QByteArray>("cut");  // what is done to a sound job's bytes
    QTest::newRow("cut in a character") << QByteArray("odd");
    QTest::newRow("cut in a line") << QByteArray("line");
    QTest::newRow("no Global") << QByteArray("global");
    QTest::newRow("over the size cap") << QByteArray("large");
}

// The client's folder, jobs, destination and settings of a test class (a second base beside
// QObject): SetUpClient in initTestCase, ResetClient in init, RestoreClientFiles in cleanup.
class NestkeepFixture {
protected:
    // Empty, or the step that failed.
    QString SetUpClient()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        m_tb = testRoots().home() + QStringLiteral("/.thunderbird/");
        if (!WriteFile(m_tb + QStringLiteral("profiles.ini"), ProfilesIni)
            || !WriteFile(m_tb + QStringLiteral("installs.ini"), InstallsIni))
            return QStringLiteral("the client's profile list");
        m_profile0 = m_tb + QStringLiteral("q8w7e6r5.default-release");
        if (!WriteFile(m_profile0 + QStringLiteral("/prefs.js"), "user_pref(\"a\", 1);\n")
            || !WriteFile(
                m_tb + QStringLiteral("k3s9x2ab.default/prefs.js"), "user_pref(\"b\", 2);\n"))
            return QStringLiteral("the profiles");
        m_jobs = m_dir.filePath(QStringLiteral("jobs"));
        if (!QDir().mkpath(m_jobs))
            return QStringLiteral("the job folder");
        m_dest = m_dir.filePath(QStringLiteral("dest"));
        m_ini = m_dir.filePath(QStringLiteral("nk.ini"));
        m_record = m_dir.filePath(QStringLiteral("record.jsonl"));
        qputenv("PATH", QFile::encodeName(standInFolder()) + ":/usr/bin:/bin");
        qputenv(StandInRecordVar, QFile::encodeName(m_record));
        SetMailClientRunningCheck([](const QStringList&) { return false; });
        return QString();
    }

    void ResetClient()
    {
        QFile::remove(m_record);
        QFile::remove(m_ini);
        QDir(m_jobs).removeRecursively();
        QDir().mkpath(m_jobs);
        QDir(m_dest).removeRecursively();
        qunsetenv(StandInExitVar);
        qunsetenv(StandInSleepVar);
        qunsetenv(StandInSignalVar);
        // What an earlier restore kept of the profile.
        for (const QString& left : RestoreLeftovers(m_tb))
            QDir(m_tb + left).removeRecursively();
        // A destination and nothing else, as after the first start.
        auto ini = TUnicodeIniFile::CreateForWrite(m_ini);
        ini->WriteString(QStringLiteral("Config"), QStringLiteral("BackupDirectory"), m_dest);
        ini->UpdateFile();
    }

    bool RestoreClientFiles()
    {
        qunsetenv(StandInRestoreFilesVar);
        return WriteFile(m_tb + QStringLiteral("profiles.ini"), ProfilesIni)
            && WriteFile(m_tb + QStringLiteral("installs.ini"), InstallsIni);
    }

    // A backup of "default-release" in the destination with the record that names it; its
    // folder, or empty when it could not be written.
    QString WriteProfileBackup() const
    {
        const QString backup = ProfileBackupPlace(m_dest, DrivePrefixText(), m_profile0);
        if (!WriteFile(backup + QStringLiteral("/prefs.js"), "x")
            || !WriteProfileInfo(m_dest, QStringLiteral("default-release"), m_profile0).isEmpty())
            return QString();
        return backup;
    }

    QString JobName(const QString& Profile) const
    {
        return m_jobs + QStringLiteral("/nk-") + Profile + QStringLiteral(".buj");
    }

    // A sound job of "default-release" written to Job and damaged as Cut says; its bytes, or
    // none when it could not be written.
    QByteArray WriteDamagedJob(const QString& Job, const QByteArray& Cut)
    {
        TBackupJob settings;
        settings.Destination = m_dest;
        settings.MailDir = m_profile0;
        QString error, reason;
        if (!WriteBackupJob(Job, settings, false, {}, error, reason))
            return QByteArray();
        QByteArray bytes = ReadFile(Job);
        if (Cut == "odd")
            bytes.chop(1);
        else if (Cut == "line")
            bytes = bytes.left(bytes.indexOf(QByteArray("D\0e\0s\0t\0", 8)) + 4);
        else if (Cut == "global")
            bytes.replace(
                QByteArray("[\0G\0l\0o\0b\0a\0l\0]\0", 16), QByteArray("[\0G\0o\0n\0e\0]\0", 12));
        else
            bytes.append(QByteArray(MaxIniFileSize + 2 - bytes.size(), ' '));
        return WriteFile(Job, bytes) ? bytes : QByteArray();
    }

    QList<QJsonObject> Records() const { return readStandInRecords(m_record); }

    QTemporaryDir m_dir;
    QString m_tb;
    QString m_jobs;
    QString m_dest;
    QString m_ini;
    QString m_record;
    QString m_profile0;  // folder of "default-release"
};

}  // namespace sorvane::test
