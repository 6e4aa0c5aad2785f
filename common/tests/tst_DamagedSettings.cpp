/*
 * Checks that settings which cannot be read survive: a damaged file is copied aside before it can
 * be replaced, while a FIFO or a device is left alone. Both tests share the helpers: makeSettings
 * puts a file of a given kind on disk, and fingerprint sums up what is at a path so that before
 * and after can be compared. keepDamaged calls the library in this process, whereas
 * programsKeepDamagedSettings starts built programs and judges them by exit code, standard error
 * and the files left behind. The kind strings join the parts, so the data rows and the helpers
 * must spell them alike.
 */
#include "common/BuConsts.h"
#include "common/DamagedSettings.h"
#include "common/IniFileUtils.h"
#include "common/SvUtils.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The bytes FF FE are the little-endian byte order mark. The code units are copied in the host's
// own order, so mark and text agree on a little-endian host only.
QByteArray utf16(const QString& text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// What a settings file of each kind holds. The kinds with no content are made by makeSettings.
QByteArray settingsBytes(const QString& kind)
{
    if (kind == QLatin1String("random")) {
        // The fixed seed gives the same 4096 bytes on every run, so a failing row can be repeated.
        QRandomGenerator random(20261214);
        QByteArray bytes(4096, '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        return bytes;
    }
    const QString sound = QStringLiteral(
        "[Config]\r\nCount=1\r\nTaskCount=1\r\n[Sched01]\r\nName=Nightly\r\nNextCycle=3\r\n");
    // The mark and the text take an even number of bytes, so one more leaves half a code unit at
    // the end.
    if (kind == QLatin1String("odd utf-16"))
        return utf16(sound) + 'x';
    // Only the last line is at fault: it stops with neither an equals sign nor a line break.
    if (kind == QLatin1String("cut in a key"))
        return utf16(sound + QStringLiteral("LastFu"));
    if (kind == QLatin1String("no section"))
        return QByteArray("Count=1\r\nName=Nightly\r\n");
    // Over the cap begins as the same sound text; makeSettings then stretches it with zero bytes
    // to one byte past the limit.
    if (kind == QLatin1String("sound") || kind == QLatin1String("over the cap"))
        return utf16(sound);
    // An unlisted kind yields an empty file instead of an error, so a misspelt one shows up only
    // in the later checks.
    return QByteArray();
}

// Puts a settings file of Kind at Path. A device link points to a twin of /dev/zero made
// beside it, so that nothing a faulty program does can reach a device of the system.
bool makeSettings(const QString& kind, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == QLatin1String("device link")) {
        // The node's name starts with the settings file's name, so the removal by pattern in
        // programsKeepDamagedSettings finds it too. Making a character device needs privilege on
        // Linux; without it this returns false and errno tells the caller why.
        const QByteArray node = name + ".node";
        return ::mknod(node.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0
            && ::symlink(node.constData(), name.constData()) == 0;
    }
    if (kind == QLatin1String("missing"))
        return true;
    if (!writeAll(path, settingsBytes(kind)))
        return false;
    // Sparse: no disk used.
    return kind != QLatin1String("over the cap") || QFile::resize(path, MaxIniFileSize + 1);
}

// What is at Path as a text that tells kinds, devices and contents apart.
QByteArray fingerprint(const QString& path)
{
    struct stat st { };
    // lstat looks at the link itself. With stat, a link replaced by the very node it pointed to
    // would go unnoticed.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray("missing");
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        // readlink adds no terminating zero, so n is what bounds the target. A link to the node
        // reads "link to <path>.node = char 1,5", the part after the equals sign coming from the
        // nested call.
        const ssize_t n =
            ::readlink(QFile::encodeName(path).constData(), target.data(), target.size());
        return QByteArray("link to ") + target.left(n < 0 ? 0 : n) + " = "
            + fingerprint(QFile::decodeName(target.left(n < 0 ? 0 : n)));
    }
    // Told by its type alone: opening a FIFO to read it would block until a writer came. The
    // device below is likewise named by its numbers and not read.
    if (S_ISFIFO(st.st_mode))
        return QByteArray("fifo");
    if (S_ISCHR(st.st_mode))
        return QByteArray("char ") + QByteArray::number(major(st.st_rdev)) + ','
            + QByteArray::number(minor(st.st_rdev));
    // Size, the first 128 bytes as 256 hex digits, and a hash of the whole content, which covers
    // changes beyond those bytes.
    return QByteArray("file ") + QByteArray::number(qint64(st.st_size)) + ' '
        + readAll(path).toHex().left(256) + ' ' + QByteArray::number(qHash(readAll(path)));
}

// Gives the permission bits together with setuid, setgid and sticky, or -1 on failure, which
// equals no real mode. It follows links, unlike fingerprint.
int modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Meant for damaged kinds only. It would answer true for "sound" and "missing" as well, so
// keepDamaged returns for those before asking.
bool isKeptAsCopy(const QString& kind)
{
    return kind != QLatin1String("fifo") && kind != QLatin1String("device link");
}

}  // namespace

class TestDamagedSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void keepDamaged_data();
    void keepDamaged();
    void programsKeepDamagedSettings_data();
    void programsKeepDamagedSettings();

private:
    // Lives as long as the test object and is removed with it. Each keepDamaged row works in a
    // subfolder of its own; the program test takes only a socket path from it.
    QTemporaryDir m_dir;
};

void TestDamagedSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestDamagedSettings::keepDamaged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");  // part of what the user is told; "%1" is the file
    QTest::newRow("random bytes") << "random"
                                  << "\"%1\" is not a settings file";
    QTest::newRow("odd-length UTF-16") << "odd utf-16"
                                       << "its UTF-16 text is incomplete";
    QTest::newRow("last line cut inside a key") << "cut in a key"
                                                << "its last line is cut short";
    QTest::newRow("no section") << "no section"
                                << "\"%1\" is not a settings file";
    QTest::newRow("over the size cap") << "over the cap"
                                       << "is larger than 16 MiB";
    QTest::newRow("FIFO") << "fifo"
                          << "\"%1\" is not a regular file";
    QTest::newRow("link to a device node") << "device link"
                                           << "\"%1\" is not a regular file";
    // An empty "why" marks a row with nothing to report: no message and no copy may result.
    QTest::newRow("sound") << "sound"
                           << "";
    QTest::newRow("missing") << "missing"
                             << "";
}

// The damaged file is kept before anything is written: copied aside when it is a file, left
// alone when it is none; a save then writes new settings in its place, or nothing at all.
void TestDamagedSettings::keepDamaged()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    // The row's tag names its folder, "random bytes" giving keep-random-bytes, so the listing at
    // the end sees this row's files only.
    const QString folder = m_dir.filePath(
        QStringLiteral("keep-") + QString(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Program.ini");
    const QString copy = file + QStringLiteral(".damaged");
    QVERIFY2(makeSettings(kind, file), strerror(errno));
    const QByteArray before = fingerprint(file);

    // Unread or damaged, it is not written over, not even through a cleared writer.
    if (!why.isEmpty()) {
        // KeepDamagedSettings has not run yet, so the writer has to refuse by itself. The cleared
        // case matters because such a writer needs nothing from the old content and could replace
        // it without noticing the damage.
        for (const bool clear : {false, true}) {
            auto ini = TUnicodeIniFile::CreateForWrite(file, clear);
            ini->WriteString(
                QStringLiteral("Config"), QStringLiteral("Count"), QStringLiteral("0"));
            QVERIFY_THROWS_EXCEPTION(EWriteError, ini->UpdateFile());
        }
        QCOMPARE(fingerprint(file), before);
    }

    // The result is the text for the user, empty for a sound or missing file. The call must leave
    // the path itself alone, so a missing file is not created either.
    const QString said = KeepDamagedSettings(file);
    QCOMPARE(fingerprint(file), before);
    if (why.isEmpty()) {
        QCOMPARE(said, QString());
        QVERIFY(!QFileInfo::exists(copy));
        return;
    }
    QVERIFY2(
        said.startsWith(QStringLiteral("The settings file \"%1\" could not be read: ").arg(file)),
        qPrintable(said));
    QVERIFY2(said.contains(why.arg(file)), qPrintable(said));
    const bool copied = isKeptAsCopy(kind);
    if (copied) {
        QVERIFY2(said.contains(QStringLiteral("A copy of it is kept as \"%1\".").arg(copy)),
            qPrintable(said));
        QCOMPARE(fingerprint(copy), before);
        // makeSettings sets no mode on a regular file, so the original has whatever the umask
        // left. The copy must be open to its owner alone regardless.
        QCOMPARE(modeOf(copy), 0600);
    } else {
        QVERIFY2(said.contains(QStringLiteral("it is left as it is")), qPrintable(said));
        QCOMPARE(fingerprint(copy), QByteArray("missing"));
    }

    // A later save: new settings beside the kept copy, or nothing where nothing was copied.
    {
        // The same kind of cleared writer that threw above must now succeed if a copy was made,
        // and must still throw for a FIFO or a device link. The block ends the writer's life
        // before the file is read back.
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteString(QStringLiteral("Config"), QStringLiteral("Count"), QStringLiteral("0"));
        if (copied)
            ini->UpdateFile();
        else
            QVERIFY_THROWS_EXCEPTION(EWriteError, ini->UpdateFile());
    }
    if (copied) {
        QCOMPARE(TMemIniFile(file).ReadString(
                     QStringLiteral("Config"), QStringLiteral("Count"), QString()),
            QStringLiteral("0"));
        QCOMPARE(fingerprint(copy), before);
    } else {
        QCOMPARE(fingerprint(file), before);
    }
    // The whole folder is compared, hidden and special entries included, so a temporary file left
    // behind by a save would fail the row. QDir::System is what makes FIFOs and devices appear.
    QStringList expected {QStringLiteral("Program.ini")};
    if (copied)
        expected << QStringLiteral("Program.ini.damaged");
    if (kind == QLatin1String("device link"))
        expected << QStringLiteral("Program.ini.node");
    expected.sort();
    QCOMPARE(QDir(folder).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        expected);
    ForgetIniFileDamage(file);
}

void TestDamagedSettings::programsKeepDamagedSettings_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("kind");
    // Each unattended where it has such a run; Unstow has none and starts its window, which
    // finds no display.
    const QList<QPair<QString, QStringList>> programs {
        {QStringLiteral("Unstow"), {}},
        {QStringLiteral("Gadgetsave"),
            {QStringLiteral("phone"), QStringLiteral("-force"), QStringLiteral("-close")}},
        {QStringLiteral("Nestkeep"), {QStringLiteral("default"), QStringLiteral("-force")}},
        {QStringLiteral("Runwarden"), {QStringLiteral("-force"), QStringLiteral("Nightly")}},
        {QStringLiteral("Slotwright"), {QStringLiteral("Nightly")}},
    };
    // Five programs with five kinds each make 25 rows, tagged like "Unstow, fifo".
    for (const auto& [program, arguments] : programs)
        for (const char* kind : {"random", "odd utf-16", "fifo", "device link", "over the cap"})
            QTest::addRow("%s, %s", qPrintable(program), kind)
                << program << arguments << QString::fromLatin1(kind);
}

// Each program with settings it cannot read: the file stays as it was (and is kept as
// ".damaged" where it is a file), the program says so, ends non-zero, and writes nothing
// over it.
void TestDamagedSettings::programsKeepDamagedSettings()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, kind);
    QVERIFY(InitSettingsFolder(TSettingsRule::Registered));
    // cleanPath drops a trailing slash, so the path built below has single separators. That exact
    // string is later looked for in the program's message.
    const QString folder = QDir::cleanPath(SettingsFolder);
    const QString base = program + QStringLiteral(".ini");
    const QString file = folder + QLatin1Char('/') + base;
    const QString copy = file + QStringLiteral(".damaged");
    // The rows share one settings folder, and five of them share each program's file name. Without
    // this, the Unstow.ini.damaged left by the "random" row would spoil the listing of the "fifo"
    // row. Removing a link takes away the link and not its target.
    for (const QString& old : QDir(folder).entryList(
             {base + QLatin1Char('*'), QLatin1Char('.') + base + QLatin1Char('*')},
             QDir::AllEntries | QDir::Hidden | QDir::System))
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + old));
    QVERIFY2(makeSettings(kind, file), strerror(errno));
    const QByteArray before = fingerprint(file);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With both display variables gone and Qt told to draw offscreen, a program's window does not
    // appear on the desktop of whoever runs the test.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No main program, no system log: nothing outside the test's folders is reached.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(
        QStringLiteral("SORVANE_SYSLOG_SOCKET"), m_dir.filePath(QStringLiteral("no-syslog")));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Only standard error is read back, so a message printed to standard output does not count.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The binary has a lower-case name while the settings file keeps the capital: bin/gadgetsave
    // goes with Gadgetsave.ini. The wait below lasts up to five minutes and also fails if the
    // program could not be started.
    process.start(QStringLiteral(SORVANE_BUILD_DIR "/bin/") + program.toLower(), arguments);
    // A program that read the FIFO would wait for ever: the guard ends the test instead.
    QVERIFY2(process.waitForFinished(300000), "the program did not end");
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A crash does not pass for a refusal: the program must end by itself and with a non-zero
    // code.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0,
        qPrintable(errors));
    QVERIFY2(
        errors.contains(QStringLiteral("The settings file \"%1\" could not be read: ").arg(file)),
        qPrintable(errors));

    QCOMPARE(fingerprint(file), before);
    QStringList expected {base};
    if (isKeptAsCopy(kind)) {
        QVERIFY2(errors.contains(QStringLiteral("A copy of it is kept as \"%1\".").arg(copy)),
            qPrintable(errors));
        QCOMPARE(fingerprint(copy), before);
        QCOMPARE(modeOf(copy), 0600);
        expected << base + QStringLiteral(".damaged");
    } else {
        QVERIFY2(errors.contains(QStringLiteral("it is left as it is")), qPrintable(errors));
    }
    if (kind == QLatin1String("device link"))
        expected << base + QStringLiteral(".node");
    expected.sort();
    // Uses the same patterns as the removal at the start, so other files in the shared folder are
    // ignored while a hidden leftover of this settings file is caught.
    QCOMPARE(QDir(folder).entryList(
                 {base + QLatin1Char('*'), QLatin1Char('.') + base + QLatin1Char('*')},
                 QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name),
        expected);
}

SORVANE_TEST_MAIN(TestDamagedSettings)

#include "tst_DamagedSettings.moc"
