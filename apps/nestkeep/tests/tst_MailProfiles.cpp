/*
 * Exercises finding, reading and rewriting a mail client's profile list, and the checks for a
 * running client, on real files below a test home folder. A test lays out INI files and profile
 * folders, loads them with LoadProfileList into a TProfileList and a TProfilesIniInfo, then
 * compares the list, the refused sections or the bytes on disk. Rewriting tests hand the loaded
 * list to WriteProfilesIni, which must update the file and the list together or leave both alone.
 * init() replaces the running check with one that answers no, and cleanup() takes that away again,
 * so a test about a running client has to restore the real check itself.
 */
#include "apps/nestkeep/MailProfiles.h"
#include "apps/nestkeep/tests/ClientFixture.h"
#include "common/IniFileUtils.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace sorvane::test;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison only
// proves something when non-empty bytes are expected.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders too, so callers can name a file in a tree that does not exist yet. A
// failed QVERIFY returns from this helper only: the failure is recorded, but the calling test goes
// on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Fixture text: "|" stands for a line end, so that rows can say which one.
QByteArray fixture(QString text, const QString& end = QStringLiteral("\n"), bool latin1 = false)
{
    // The text is a by-value copy, so the shared constants such as Modern stay untouched. With an
    // end of CR LF, "a|b" becomes a, CR, LF, b.
    text.replace(QLatin1Char('|'), end);
    // The choice matters for rows with umlauts: "ü" is the single byte FC in Latin-1 but the pair
    // C3 BC in UTF-8.
    return latin1 ? text.toLatin1() : text.toUtf8();
}

// The same text in UTF-16 little-endian with its byte-order mark, as some clients save it.
QByteArray fixture16(QString text, const QString& end = QStringLiteral("\r\n"))
{
    text.replace(QLatin1Char('|'), end);
    // Takes the string's code units as they lie in memory, two bytes each, which is little-endian
    // on a little-endian host. The explicit sizes keep a terminating null out of the file.
    return QByteArray("\xFF\xFE", 2)
        + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The mail client's profile list as it writes it on Linux: the install section first,
// Profile1 before Profile0, the legacy default on the older profile.
const QString Modern =
    QStringLiteral("[Install3B6073811A6ABF12]|Default=q8w7e6r5.default-release|Locked=1||"
                   "[Profile1]|Name=default|IsRelative=1|Path=k3s9x2ab.default|Default=1||"
                   "[Profile0]|Name=default-release|IsRelative=1|Path=q8w7e6r5.default-release||"
                   "[General]|StartWithLastProfile=1|Version=2|");
// The section name is the one from Modern without the "Install" prefix; both files name the same
// default folder.
const QString ModernInstalls =
    QStringLiteral("[3B6073811A6ABF12]|Default=q8w7e6r5.default-release|Locked=1|");

// The sections of INI files as Python's configparser reads them (strict), one array per file.
QJsonArray configparser(const QStringList& paths, const QString& encoding)
{
    // The encoding is argv[1] and the files start at argv[2]. Strict mode raises an error on a
    // repeated section or key, optionxform = str keeps the case of keys, and without interpolation
    // a "%" in a path stays literal. p.read skips a file it cannot open, which then shows up as an
    // empty list of sections.
    const ToolResult r = runPython(
        QStringLiteral(
            "import configparser, json, sys\n"
            "out = []\n"
            "for f in sys.argv[2:]:\n"
            "    p = configparser.ConfigParser(interpolation=None, strict=True)\n"
            "    p.optionxform = str\n"
            "    p.read(f, encoding=sys.argv[1])\n"
            "    out.append([[s, [[k, v] for k, v in p.items(s)]] for s in p.sections()])\n"
            "print(json.dumps(out))\n"),
        QStringList {encoding} + paths);
    // A failed run only warns here. Output that is not JSON turns into an empty array, so callers
    // must check the size before they compare entries.
    if (!r.ok())
        qWarning() << "configparser:" << r.describe();
    return QJsonDocument::fromJson(r.out).array();
}

}  // namespace

// Qt Test pairs each X_data slot with X and runs init() and cleanup() around every data row, not
// just around every function. Slots without an X_data partner run once.
class TestMailProfiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void clientFolder_data();
    void clientFolder();
    void utf8Sequence_data();
    void utf8Sequence();
    void discovery_data();
    void discovery();
    void profileList();
    void fullPath_data();
    void fullPath();
    void rewrite_data();
    void rewrite();
    void rewriteKeepsLinkAndMode();
    void rewriteUnencodable();
    void runningCheck();
    void rewriteRefusedWhileRunning();
    void refusedProfilesSaid();
    void onlyOwnClientCounts();
    void recordFile();

private:
    // Ends in a slash because callers append file and folder names directly. Valid only after
    // init() has set m_home.
    QString tbApp() const { return m_home + QStringLiteral("/.thunderbird/"); }
    // Lays out the client's folder: profiles.ini, installs.ini (when given) and the folders.
    void makeClient(
        const QByteArray& profiles, const QByteArray& installs, const QStringList& folders);

    // Home folder without a trailing slash, set again by init() before each run.
    QString m_home;
};

void TestMailProfiles::init()
{
    m_home = QDir::homePath();
    // Guards the recursive removal below: if home were not inside the test root, init() would stop
    // here before deleting anything.
    QVERIFY(m_home.startsWith(testRoots().root()));
    // These are the trees that FindMailClientFolder is tested with; a profiles.ini left by an
    // earlier row would change which one it picks. Other files that tests put in home, such as bin
    // or backup, are not removed here.
    for (const QString& folder :
        {QStringLiteral(".thunderbird"), QStringLiteral(".var"), QStringLiteral("snap")})
        QDir(m_home + QLatin1Char('/') + folder).removeRecursively();
    // Keeps clients that happen to run on the machine from making WriteProfilesIni refuse.
    SetMailClientRunningCheck([](const QStringList&) { return false; });
}

void TestMailProfiles::cleanup()
{
    SetMailClientRunningCheck({});
}

void TestMailProfiles::makeClient(
    const QByteArray& profiles, const QByteArray& installs, const QStringList& folders)
{
    writeAll(tbApp() + QStringLiteral("profiles.ini"), profiles);
    // Empty bytes mean that installs.ini is not created at all, which is how rows ask for a
    // missing file.
    if (!installs.isEmpty())
        writeAll(tbApp() + QStringLiteral("installs.ini"), installs);
    for (const QString& folder : folders) {
        // An absolute folder is used as it is, so that a profile can lie outside the client's
        // folder; other names go below it.
        const QString path = folder.startsWith(QLatin1Char('/')) ? folder : tbApp() + folder;
        QVERIFY(QDir().mkpath(path));
        // discovery() later looks for this file below each listed FullPath, which proves that the
        // list leads to the folders laid out here.
        writeAll(path + QStringLiteral("/prefs.js"), "user_pref(\"x\", 1);\n");
    }
}

void TestMailProfiles::clientFolder_data()
{
    QTest::addColumn<QStringList>("holding");  // folders below home that hold profiles.ini
    QTest::addColumn<QString>("expected");
    // With no profiles.ini anywhere the answer is still a path, the native one, rather than an
    // empty string.
    QTest::newRow("none: the native folder") << QStringList() << ".thunderbird/";
    QTest::newRow("Flatpak tree") << QStringList {".var/app/org.mozilla.Thunderbird/.thunderbird/"}
                                  << ".var/app/org.mozilla.Thunderbird/.thunderbird/";
    QTest::newRow("Snap tree") << QStringList {"snap/thunderbird/common/.thunderbird/"}
                               << "snap/thunderbird/common/.thunderbird/";
    // The Snap tree is written first in this row and the next, so an answer that followed the
    // order of creation would fail.
    QTest::newRow("native before Snap") << QStringList {"snap/thunderbird/common/.thunderbird/",
        ".thunderbird/"} << ".thunderbird/";
    QTest::newRow("Flatpak before Snap") << QStringList {"snap/thunderbird/common/.thunderbird/",
        ".var/app/org.mozilla.Thunderbird/.thunderbird/"}
                                         << ".var/app/org.mozilla.Thunderbird/.thunderbird/";
}

void TestMailProfiles::clientFolder()
{
    QFETCH(QStringList, holding);
    QFETCH(QString, expected);
    for (const QString& folder : holding)
        writeAll(
            m_home + QLatin1Char('/') + folder + QStringLiteral("profiles.ini"), fixture(Modern));
    // A folder without profiles.ini does not count.
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/.thunderbird")));
    // The expected values end in a slash, so the returned folder must too; names can be appended
    // to it directly.
    QCOMPARE(FindMailClientFolder(), m_home + QLatin1Char('/') + expected);
}

void TestMailProfiles::utf8Sequence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ascii") << "Mueller" << false;
    QTest::newRow("latin-1 read right") << QStringLiteral("Müller") << false;
    // C3 BC is "ü" in UTF-8. Read as Latin-1 it becomes the two characters U+00C3 and U+00BC, a
    // lead byte followed by a continuation byte, which is the pattern to detect. A correctly read
    // "ü" is the single U+00FC before an "l" and must not match.
    QTest::newRow("utf-8 read as 8-bit") << QString::fromLatin1("M\xC3\xBCller") << true;
    // A lead byte with nothing after it is no sequence, and the check must not look past the end
    // of the text.
    QTest::newRow("lead byte at the end") << QString::fromLatin1("abc\xC3") << false;
}

void TestMailProfiles::utf8Sequence()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(HasUtf8Sequence(text), expected);
}

// The rows together fix the order in which a default is chosen: the install section of
// profiles.ini, then installs.ini, then Default=1, then a path ending in .default-release, then
// the first listed profile. The refused column holds section names, not profile names.
void TestMailProfiles::discovery_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QByteArray>("installs");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("names");  // in list order
    QTest::addColumn<QString>("defaultProfile");
    QTest::addColumn<QStringList>("refused");

    // Listed names follow the section numbers, so default-release from Profile0 comes first
    // although Profile1 stands earlier in the file.
    const QStringList modernFolders {"q8w7e6r5.default-release", "k3s9x2ab.default"};
    QTest::newRow("modern, install first, Profile1 before Profile0")
        << fixture(Modern) << fixture(ModernInstalls) << modernFolders
        << QStringList {"default-release", "default"} << "default-release" << QStringList();
    // The client takes the install section of profiles.ini; installs.ini may be missing.
    QTest::newRow("modern without installs.ini: the install section's default")
        << fixture(Modern) << QByteArray() << modernFolders
        << QStringList {"default-release", "default"} << "default-release" << QStringList();
    // The two files disagree here: installs.ini points to k3s9x2ab.default, profiles.ini to
    // q8w7e6r5.default-release, and the latter must win.
    QTest::newRow("install section before installs.ini")
        << fixture(Modern)
        << fixture(QString(ModernInstalls)
                       .replace(QStringLiteral("q8w7e6r5.default-release"),
                           QStringLiteral("k3s9x2ab.default")))
        << modernFolders << QStringList {"default-release", "default"} << "default-release"
        << QStringList();
    // The install section is still there but holds only Locked=1, so its mere presence must not
    // end the search for a default.
    QTest::newRow("install section without Default: installs.ini")
        << fixture(QString(Modern).replace(
               QStringLiteral("Default=q8w7e6r5.default-release|"), QString()))
        << fixture(ModernInstalls) << modernFolders << QStringList {"default-release", "default"}
        << "default-release" << QStringList();
    // Default=1 stands on k3s9x2ab.default, while the other profile is first in number and has a
    // path ending in .default-release. The result "default" shows that the key outranks both.
    QTest::newRow("no install default anywhere: Default=1")
        << fixture(QString(Modern).replace(
               QStringLiteral("Default=q8w7e6r5.default-release|"), QString()))
        << QByteArray() << modernFolders << QStringList {"default-release", "default"} << "default"
        << QStringList();
    QTest::newRow("UTF-16 with CR LF, install section")
        << fixture16(Modern) << QByteArray() << modernFolders
        << QStringList {"default-release", "default"} << "default-release" << QStringList();
    QTest::newRow("pre-2019, no install section") << fixture(
        QStringLiteral("[General]|StartWithLastProfile=1||[Profile0]|Name=default|IsRelative=1|"
                       "Path=abc123.default|Default=1|"))
                                                  << QByteArray() << QStringList {"abc123.default"}
                                                  << QStringList {"default"} << "default"
                                                  << QStringList();
    // Lies outside the client's folder, so it can only be found if IsRelative=0 is respected. The
    // single arg() call fills both %1 marks, which makes the install default and the profile path
    // identical; that match beats the Default=1 on x.default.
    const QString absolute = testRoots().root() + QStringLiteral("/mnt/data/tb-work");
    QTest::newRow("absolute profile, absolute install default")
        << fixture(
               QStringLiteral("[InstallABCDEF0123456789]|Default=%1|Locked=1||[Profile0]|Name=work|"
                              "IsRelative=0|Path=%1||[Profile1]|Name=default|IsRelative=1|"
                              "Path=x.default|Default=1|")
                   .arg(absolute))
        << fixture(QStringLiteral("[ABCDEF0123456789]|Default=%1|").arg(absolute))
        << QStringList {absolute, "x.default"} << QStringList {"work", "default"} << "work"
        << QStringList();
    // There is no IsRelative key in this row; the path must then be taken as relative to the
    // client's folder.
    QTest::newRow("UTF-8 name") << fixture(QStringLiteral("[Profile0]|Name=Müller|Path=m.mueller|"))
                                << QByteArray() << QStringList {"m.mueller"}
                                << QStringList {"Müller"} << "Müller" << QStringList();
    // A lone FC byte is not valid UTF-8, so the reader has to take the file as Latin-1. The CR of
    // each line end must not stick to names or paths.
    QTest::newRow("Latin-1 name") << fixture(
        QStringLiteral("[Profile0]|Name=Müller|Path=m.mueller||[Profile1]|Name=Zoë|Path=z.zoe|"),
        QStringLiteral("\r\n"), true)
                                  << QByteArray() << QStringList {"m.mueller", "z.zoe"}
                                  << QStringList {"Müller", QStringLiteral("Zoë")} << "Müller"
                                  << QStringList();
    // gone.work is never created, so "Work" drops out and "WORK" takes the name; "work" then
    // counts as a duplicate. Neither loss is reported as refused, since the refused column is
    // empty.
    QTest::newRow("names that differ only in case: the first whose folder exists")
        << fixture(QStringLiteral(
               "[Profile0]|Name=Work|Path=gone.work||[Profile1]|Name=WORK|Path=a.work||"
               "[Profile2]|Name=work|Path=b.work|"))
        << QByteArray() << QStringList {"a.work", "b.work"} << QStringList {"WORK"} << "WORK"
        << QStringList();
    // Gaps in the numbering must not end the reading, and the order is by number: as text, 11
    // would come before 2. With no other hint the first one, "zero", is the default.
    QTest::newRow("sections 0, 2 and 11 all read")
        << fixture(QStringLiteral("[Profile11]|Name=eleven|Path=p11||[Profile0]|Name=zero|Path=p0||"
                                  "[Profile2]|Name=two|Path=p2|"))
        << QByteArray() << QStringList {"p0", "p2", "p11"} << QStringList {"zero", "two", "eleven"}
        << "zero" << QStringList();
    // "../../etc" leaves the client's folder and an empty path names no profile, so both are
    // refused. "sub/../ok.default" stays inside; as no folder "sub" exists, the path must be
    // cleaned before it is used on disk.
    QTest::newRow("relative path out of the client's folder refused")
        << fixture(
               QStringLiteral("[Profile0]|Name=evil|Path=../../etc||[Profile1]|Name=empty|Path=||"
                              "[Profile2]|Name=ok|Path=sub/../ok.default|"))
        << QByteArray() << QStringList {"ok.default"} << QStringList {"ok"} << "ok"
        << QStringList {"Profile0", "Profile1"};
    QTest::newRow("unknown keys and sections tolerated")
        << fixture(
               QStringLiteral("; comment|[BackgroundTasksProfiles]|MozillaBackgroundTask-1=x||"
                              "[Profile0]|Name=default-release|IsRelative=1|Path=a.default-release|"
                              "StoreID=0|ShowSelector=0|FutureKey=yes|"))
        << QByteArray() << QStringList {"a.default-release"} << QStringList {"default-release"}
        << "default-release" << QStringList();
    // The path ending beats the order: beta is chosen although alpha is listed first.
    QTest::newRow("no default keys: the path ending in .default-release")
        << fixture(QStringLiteral(
               "[Profile0]|Name=alpha|Path=a.work||[Profile1]|Name=beta|Path=b.default-release|"))
        << QByteArray() << QStringList {"a.work", "b.default-release"}
        << QStringList {"alpha", "beta"} << "beta" << QStringList();
    QTest::newRow("folder Profiles below the client's folder")
        << fixture(QStringLiteral("[Profile0]|Name=old|IsRelative=1|Path=Profiles/abc.default|"))
        << QByteArray() << QStringList {"Profiles/abc.default"} << QStringList {"old"} << "old"
        << QStringList();
}

void TestMailProfiles::discovery()
{
    QFETCH(QByteArray, profiles);
    QFETCH(QByteArray, installs);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, names);
    QFETCH(QString, defaultProfile);
    QFETCH(QStringList, refused);
    makeClient(profiles, installs, folders);
    TProfileList list;
    TProfilesIniInfo info;
    // The folder comes from FindMailClientFolder instead of tbApp(), so each row covers the search
    // and the reading together.
    QVERIFY(LoadProfileList(FindMailClientFolder(), list, info));
    QCOMPARE(list.DefProfile, defaultProfile);
    // Read again, as the profile button does: the default is named "Default user" now.
    QVERIFY(LoadProfileList(FindMailClientFolder(), list, info));
    // Names and refusals are compared only after the second reading into the same objects, so
    // entries added to the old ones instead of replacing them would show up as doubles.
    QStringList listed;
    for (int i = 0; i < list.Count(); ++i)
        listed << list.Strings(i);
    QCOMPARE(listed, names);
    QCOMPARE(list.DefProfile, defaultProfile);
    QCOMPARE(list.GetProfileName(defaultProfile), QStringLiteral("Default user"));
    QVERIFY(list.Objects(list.IndexOf(defaultProfile)).Default);
    QStringList refusedSections;
    for (const TRefusedProfile& r : info.Refused) {
        refusedSections << r.Section;
        QVERIFY(!r.Reason.isEmpty());
    }
    QCOMPARE(refusedSections, refused);
    // A listed name is not enough: FullPath must lead to the folder where makeClient put prefs.js.
    for (int i = 0; i < list.Count(); ++i)
        QVERIFY2(QFileInfo(list.Objects(i).FullPath + QStringLiteral("/prefs.js")).isFile(),
            qPrintable(list.Objects(i).FullPath));
}

void TestMailProfiles::profileList()
{
    TProfileList list;
    QCOMPARE(list.DefaultProfile(), QString());
    // The fourth argument marks the path as relative, which GetPathName later shows as
    // "<Thunderbird>/". The last one marks the default and sets DefProfile, as the next entry does
    // for Home.
    list.AddProfile(QStringLiteral("Work"), QStringLiteral("w.work"), QStringLiteral("/tb/w.work"),
        true, false);
    list.AddProfile(QStringLiteral("Home"), QStringLiteral("/data/home"),
        QStringLiteral("/data/home"), false, true);
    QCOMPARE(list.DefProfile, QStringLiteral("Home"));
    // The display name is decided when added: Home was added before it became the default.
    QCOMPARE(list.GetProfileName(QStringLiteral("home")), QStringLiteral("Home"));
    // Names are looked up without regard to case, and the index is the order of adding.
    QCOMPARE(list.IndexOf(QStringLiteral("WORK")), 0);
    QCOMPARE(list.GetPathName(QStringLiteral("work")), QStringLiteral("<Thunderbird>/w.work"));
    QCOMPARE(list.GetPathName(QStringLiteral("home")), QStringLiteral("/data/home"));
    // An unknown name gives an empty path, but GetProfileName hands the name itself back, so there
    // is still something to display.
    QCOMPARE(list.GetPathName(QStringLiteral("none")), QString());
    QCOMPARE(list.GetFullPath(QStringLiteral("none")), QString());
    QCOMPARE(list.GetProfileName(QStringLiteral("none")), QStringLiteral("none"));

    list.SetDefault(QStringLiteral("Home"));
    QCOMPARE(list.GetProfileName(QStringLiteral("Home")), QStringLiteral("Default user"));
    QVERIFY(list.Objects(1).Default);
    // Home gets its own name back and loses its Default flag. Work becomes DefProfile yet still
    // shows as "Work", unlike Home, which turned into "Default user" above.
    list.SetDefault(QStringLiteral("Work"));
    QCOMPARE(list.GetProfileName(QStringLiteral("Home")), QStringLiteral("Home"));
    QCOMPARE(list.GetProfileName(QStringLiteral("Work")), QStringLiteral("Work"));
    QVERIFY(!list.Objects(1).Default);
    QCOMPARE(list.DefProfile, QStringLiteral("Work"));

    // Paths compare exactly on Linux.
    list.SetDefaultFromPath(QStringLiteral("/DATA/home"));
    QCOMPARE(list.DefProfile, QStringLiteral("Work"));
    // The trailing slash is ignored: "/data/home/" matches the entry "/data/home".
    list.SetDefaultFromPath(QStringLiteral("/data/home/"));
    QCOMPARE(list.DefProfile, QStringLiteral("Home"));

    // The default survives a new reading; one that is no longer listed does not stop a choice.
    list.Clear();
    QCOMPARE(list.DefProfile, QStringLiteral("Home"));
    // Added with the default flag off, but its name equals the DefProfile that Clear() kept, so it
    // is shown as "Default user" at once.
    list.AddProfile(
        QStringLiteral("Home"), QStringLiteral("h"), QStringLiteral("/tb/h"), true, false);
    QCOMPARE(list.GetProfileName(QStringLiteral("Home")), QStringLiteral("Default user"));
    list.Clear();
    // DefProfile is still "Home", which is not listed any more. DefaultProfile() must then choose
    // among A and B, and takes the first.
    list.AddProfile(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("/tb/a"), true, false);
    list.AddProfile(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("/tb/b"), true, false);
    QCOMPARE(list.DefaultProfile(), QStringLiteral("A"));
}

// An empty expected value means that the path is refused. Nothing here creates the base folder, so
// the answer has to come from the text of the path.
void TestMailProfiles::fullPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "abc.default" << true << "/h/.thunderbird/abc.default";
    QTest::newRow("Profiles folder")
        << "Profiles/abc.default" << true << "/h/.thunderbird/Profiles/abc.default";
    // The literal holds one backslash, which must become a slash; on Linux it would otherwise be
    // an ordinary character in a file name.
    QTest::newRow("backslashes of a Windows file")
        << "Profiles\\abc.default" << true << "/h/.thunderbird/Profiles/abc.default";
    QTest::newRow("dot-dot inside") << "a/../b.default" << true << "/h/.thunderbird/b.default";
    // Resolves to /h/.ssh, which is outside the base folder. Compare the row above, where the ".."
    // is used up inside it.
    QTest::newRow("dot-dot out") << "../.ssh" << true << "";
    // Resolves to the client's folder, which holds the profiles and cannot be one itself.
    QTest::newRow("the folder itself") << "." << true << "";
    QTest::newRow("empty") << "" << true << "";
    // The leading slash does not make it absolute when the relative flag is set: it is joined to
    // the base folder and so cannot escape.
    QTest::newRow("absolute given as relative stays inside")
        << "/etc" << true << "/h/.thunderbird/etc";
    QTest::newRow("absolute") << "/data/tb/" << false << "/data/tb";
    // Without the relative flag a path must start with a slash; there is no base to complete it
    // with, so it is refused.
    QTest::newRow("absolute that is not") << "data/tb" << false << "";
}

void TestMailProfiles::fullPath()
{
    QFETCH(QString, path);
    QFETCH(bool, relative);
    QFETCH(QString, expected);
    QCOMPARE(ProfileFullPath(QStringLiteral("/h/.thunderbird/"), path, relative), expected);
}

// The expected columns hold whole files, so a rewrite that disturbs the order, a blank line, a
// line end or an unrelated key fails as well.
void TestMailProfiles::rewrite_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QByteArray>("installs");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("newFolder");  // relative: below the client's folder
    QTest::addColumn<QByteArray>("expectedProfiles");
    QTest::addColumn<QByteArray>("expectedInstalls");
    QTest::addColumn<QString>("encoding");  // for configparser

    // Starts with a slash, which rewrite() takes as a move out of the client's folder. The folder
    // is never created, so WriteProfilesIni must not depend on it.
    const QString elsewhere = testRoots().root() + QStringLiteral("/elsewhere/mail");
    // Three values change in profiles.ini: the install default, IsRelative from 1 to 0, and Path.
    // installs.ini follows, while Profile1 with its Default=1 stays as it is.
    QTest::newRow("modern, moved out: install defaults follow")
        << fixture(Modern) << fixture(ModernInstalls)
        << QStringList {"q8w7e6r5.default-release", "k3s9x2ab.default"} << "default-release"
        << elsewhere
        << fixture(QString(Modern)
                       .replace(QStringLiteral("Default=q8w7e6r5.default-release"),
                           QStringLiteral("Default=") + elsewhere)
                       .replace(QStringLiteral("IsRelative=1|Path=q8w7e6r5.default-release"),
                           QStringLiteral("IsRelative=0|Path=") + elsewhere))
        << fixture(QString(ModernInstalls)
                       .replace(QStringLiteral("q8w7e6r5.default-release"), elsewhere))
        << "utf-8";
    // The profile is asked for as "müller" but stored as "Müller", so the match must ignore case
    // beyond ASCII and keep the spelling in the file. The new folder is inside, so IsRelative
    // stays 1 and Path is written relative.
    QTest::newRow("legacy default moved inside, CR LF and Latin-1 kept")
        << fixture(QStringLiteral(
                       "[General]|StartWithLastProfile=1||[Profile0]|Name=Müller|IsRelative=1|"
                       "Path=m.mueller|Default=1|"),
               QStringLiteral("\r\n"), true)
        << QByteArray() << QStringList {"m.mueller"} << QStringLiteral("müller")
        << "moved/m.mueller"
        << fixture(QStringLiteral(
                       "[General]|StartWithLastProfile=1||[Profile0]|Name=Müller|IsRelative=1|"
                       "Path=moved/m.mueller|Default=1|"),
               QStringLiteral("\r\n"), true)
        << QByteArray() << "latin-1";
    // gone.x is not created, so "a" is entry 0 of the list but section Profile1 of the file;
    // writing by list position would change the wrong section. The missing IsRelative key is added
    // after Path, before the blank line, and the last line stays without a line end.
    QTest::newRow("section 1 while section 0 was skipped; no Default key added")
        << fixture(QStringLiteral("[Profile0]|Name=gone|Path=gone.x||[Profile1]|Name=a|Path=a.x||"
                                  "[Profile2]|Name=b|Path=b.x|Default=1"))
        << QByteArray() << QStringList {"a.x", "b.x"} << "a" << elsewhere
        << fixture(QStringLiteral(
               "[Profile0]|Name=gone|Path=gone.x||[Profile1]|Name=a|Path=%1|IsRelative=0||"
               "[Profile2]|Name=b|Path=b.x|Default=1")
                       .arg(elsewhere))
        << QByteArray() << "utf-8";
    // Plain ASCII bytes fit UTF-8 and Latin-1 alike, so the old content does not settle the
    // encoding; "Ä" must come out as C3 84.
    QTest::newRow("a non-ASCII folder into a plain file: UTF-8")
        << fixture(QStringLiteral("[Profile0]|Name=x|IsRelative=1|Path=x.default|")) << QByteArray()
        << QStringList {"x.default"} << "x" << QStringLiteral("Ärger/x.default")
        << fixture(QStringLiteral("[Profile0]|Name=x|IsRelative=1|Path=Ärger/x.default|"))
        << QByteArray() << "utf-8";
}

void TestMailProfiles::rewrite()
{
    QFETCH(QByteArray, profiles);
    QFETCH(QByteArray, installs);
    QFETCH(QStringList, folders);
    QFETCH(QString, profile);
    QFETCH(QString, newFolder);
    QFETCH(QByteArray, expectedProfiles);
    QFETCH(QByteArray, expectedInstalls);
    QFETCH(QString, encoding);
    makeClient(profiles, installs, folders);
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tbApp(), list, info));
    const QString target = newFolder.startsWith(QLatin1Char('/')) ? newFolder : tbApp() + newFolder;
    // An empty string means success; otherwise the text is the error message.
    QCOMPARE(WriteProfilesIni(tbApp(), list, profile, target), QString());
    const QString file = tbApp() + QStringLiteral("profiles.ini");
    QCOMPARE(readAll(file), expectedProfiles);
    if (!expectedInstalls.isEmpty())
        QCOMPARE(readAll(tbApp() + QStringLiteral("installs.ini")), expectedInstalls);
    // Another reader agrees, sections and keys in their order.
    const QString expectedFile = m_home + QStringLiteral("/expected.ini");
    // The expected bytes go through the same Python reader, so the comparison covers what another
    // program understands and not just the bytes.
    writeAll(expectedFile, expectedProfiles);
    const QJsonArray read = configparser({file, expectedFile}, encoding);
    QCOMPARE(read.size(), 2);
    // Two files that could not be read would both give an empty list and compare equal; this rules
    // that out.
    QVERIFY(!read[0].toArray().isEmpty());
    QCOMPARE(read[0], read[1]);
    // The list follows.
    QCOMPARE(list.GetFullPath(profile), QDir::cleanPath(target));
    // The flag must follow the move: true for a folder given below the client's folder, false for
    // an absolute one.
    QCOMPARE(list.Objects(list.IndexOf(profile)).Relative, !newFolder.startsWith(QLatin1Char('/')));
}

void TestMailProfiles::rewriteKeepsLinkAndMode()
{
    // profiles.ini kept elsewhere and linked in: the link stays, its file is replaced.
    const QString real = m_home + QStringLiteral("/dotfiles/profiles.ini");
    writeAll(real, fixture(Modern));
    // Differs from the 0644 that a new file gets under the common umask 022, so a replacement that
    // forgets the old mode is noticed.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    // Also creates the client's folder, which the link below needs. k3s9x2ab.default is left out,
    // as this test rewrites only default-release.
    QVERIFY(QDir().mkpath(tbApp() + QStringLiteral("q8w7e6r5.default-release")));
    QVERIFY(QFile::link(real, tbApp() + QStringLiteral("profiles.ini")));
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tbApp(), list, info));
    QCOMPARE(WriteProfilesIni(
                 tbApp(), list, QStringLiteral("default-release"), tbApp() + QStringLiteral("new")),
        QString());
    QVERIFY(QFileInfo(tbApp() + QStringLiteral("profiles.ini")).isSymLink());
    // Read through the real path, so the new content must have reached the linked file and not a
    // copy beside the link.
    QVERIFY(readAll(real).contains("Path=new\n"));
    struct stat st { };
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    // The mask drops the file type bits that st_mode also carries.
    QCOMPARE(st.st_mode & 0777, 0640u);
}

void TestMailProfiles::rewriteUnencodable()
{
    // A Latin-1 file cannot hold the new folder's name: nothing is written.
    const QByteArray before = fixture(
        QStringLiteral("[Profile0]|Name=Müller|Path=m.mueller|"), QStringLiteral("\n"), true);
    makeClient(before, QByteArray(), {QStringLiteral("m.mueller")});
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tbApp(), list, info));
    // The two characters U+6F22 and U+5B57 have no Latin-1 form, while the FC byte in "Müller"
    // keeps the file from being UTF-8.
    const QString message = WriteProfilesIni(
        tbApp(), list, QStringLiteral("Müller"), tbApp() + QStringLiteral("\u6F22\u5B57"));
    QVERIFY(message.startsWith(QStringLiteral("Error writing to")));
    QCOMPARE(readAll(tbApp() + QStringLiteral("profiles.ini")), before);
    // The list must not run ahead of the file: after a failed write it still gives the old folder.
    QCOMPARE(list.GetFullPath(QStringLiteral("Müller")), tbApp() + QStringLiteral("m.mueller"));
    // Hidden is included so that a leftover with a leading dot would be counted. The profile
    // folder is not, as directories are not asked for, which leaves profiles.ini as the one entry.
    QVERIFY(
        QDir(tbApp()).entryList(QDir::Hidden | QDir::Files).size() == 1);  // no temporary file left
}

// Goes through the evidence in order of weight: a held .parentlock, then the lock link when there
// is no .parentlock, and last a process with the client's name.
void TestMailProfiles::runningCheck()
{
    const QString folder = m_home + QStringLiteral("/p.default");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!IsProfileLocked(folder));

    // A .parentlock left behind after a crash is not held.
    writeAll(folder + QStringLiteral("/.parentlock"), QByteArray());
    QVERIFY(!IsProfileLocked(folder));
    {
        // The block ends the holder's life before the next check, which expects the profile to be
        // free again although the file is still there.
        LockHolder holder(folder + QStringLiteral("/.parentlock"));
        QVERIFY(holder.locked());
        QVERIFY(IsProfileLocked(folder));
        QVERIFY(IsMailClientRunning({folder}));
    }
    QVERIFY(!IsProfileLocked(folder));

    // A .parentlock that is not held decides even against the lock link.
    QVERIFY(QFile::link(
        QStringLiteral("127.0.0.1:+%1").arg(::getpid()), folder + QStringLiteral("/lock")));
    QVERIFY(!IsProfileLocked(folder));
    QFile::remove(folder + QStringLiteral("/lock"));
    // Without it the lock link names a process: live or gone.
    QVERIFY(QFile::remove(folder + QStringLiteral("/.parentlock")));
    QVERIFY(QFile::link(
        QStringLiteral("127.0.0.1:+%1").arg(::getpid()), folder + QStringLiteral("/lock")));
    QVERIFY(IsProfileLocked(folder));
    QFile::remove(folder + QStringLiteral("/lock"));
    // Far above the highest process number Linux gives out (4194304), so no live process can match
    // it.
    QVERIFY(QFile::link(QStringLiteral("127.0.0.1:+999999999"), folder + QStringLiteral("/lock")));
    QVERIFY(!IsProfileLocked(folder));

    // Else a process by the client's name.
    QVERIFY(!IsMailClientProcessRunning());
    const QString fake = m_home + QStringLiteral("/bin/thunderbird");
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/bin")));
    // A copy of sleep under the client's name gives a harmless process that is found by its name.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), fake));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner));
    QProcess client;
    client.start(fake, {QStringLiteral("60")});
    QVERIFY(client.waitForStarted());
    QVERIFY(IsMailClientProcessRunning());
    // The folder has no .parentlock and its lock link names a dead process, so the process name
    // alone must decide here.
    QVERIFY(IsMailClientRunning({folder}));
    client.kill();
    // Waiting also collects the ended child; until then it would stay in the process table and
    // could still be found.
    QVERIFY(client.waitForFinished());
    QVERIFY(!IsMailClientProcessRunning());
}

void TestMailProfiles::rewriteRefusedWhileRunning()
{
    SetMailClientRunningCheck({});  // the real check
    makeClient(fixture(Modern), fixture(ModernInstalls),
        {QStringLiteral("q8w7e6r5.default-release"), QStringLiteral("k3s9x2ab.default")});
    const QByteArray before = readAll(tbApp() + QStringLiteral("profiles.ini"));
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tbApp(), list, info));
    // The client runs with the other profile.
    LockHolder holder(tbApp() + QStringLiteral("k3s9x2ab.default/.parentlock"));
    QVERIFY(holder.locked());
    QVERIFY(MailClientRunning(list));
    const QString message = WriteProfilesIni(
        tbApp(), list, QStringLiteral("default-release"), tbApp() + QStringLiteral("new"));
    QVERIFY(message.startsWith(QStringLiteral("Thunderbird is still running")));
    // A refusal must leave the file byte for byte as it was, and the check below asks the same of
    // the list.
    QCOMPARE(readAll(tbApp() + QStringLiteral("profiles.ini")), before);
    QCOMPARE(list.GetFullPath(QStringLiteral("default-release")),
        tbApp() + QStringLiteral("q8w7e6r5.default-release"));
}

void TestMailProfiles::refusedProfilesSaid()
{
    // Two kinds of refusal around one good profile: a relative path that climbs out of the
    // client's folder, and IsRelative=0 with a path that has no leading slash.
    makeClient(fixture(QStringLiteral("[Profile0]|Name=evil|IsRelative=1|Path=../../../etc||"
                                      "[Profile1]|Name=ok|Path=ok.default||"
                                      "[Profile2]|Name=odd|IsRelative=0|Path=data/x|")),
        QByteArray(), {QStringLiteral("ok.default")});
    TProfileList list;
    TProfilesIniInfo info;
    QVERIFY(LoadProfileList(tbApp(), list, info));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(info.Refused.size(), 2);
    QCOMPARE(info.Refused[0].Name, QStringLiteral("evil"));
    // The path is kept as written in the file, not resolved, so the message can show what the user
    // will find there.
    QCOMPARE(info.Refused[0].Path, QStringLiteral("../../../etc"));
    const QStringList lines = RefusedProfileLines(info);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(QStringLiteral("Profile \"evil\" refused: "))
            && lines[0].contains(QStringLiteral("outside")),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("data/x")), qPrintable(lines[1]));
    // For a profile that was refused, the "not found" text gives the reason instead, and the name
    // is matched without regard to case. Only a name that appears nowhere gets the plain message.
    QCOMPARE(ProfileNotFoundText(info, QStringLiteral("EVIL")), lines[0]);
    QCOMPARE(ProfileNotFoundText(info, QStringLiteral("nobody")),
        QStringLiteral("Profile \"nobody\" not found!"));
}

void TestMailProfiles::onlyOwnClientCounts()
{
    const QString folder = m_home + QStringLiteral("/own.default");
    QVERIFY(QDir().mkpath(folder));
    // An existing but free .parentlock gives this profile a lock that can decide; the folder
    // never.default further down has none.
    writeAll(folder + QStringLiteral("/.parentlock"), QByteArray());
    QVERIFY(!IsMailClientProcessRunning());
    {
        // Another account's client has other profiles.
        FakeClient other(65534);
        // Without this check, a fake client that failed to start would make the negative answers
        // below pass for the wrong reason.
        QVERIFY(other.running());
        QVERIFY(!IsMailClientProcessRunning());
        QVERIFY(!IsMailClientRunning({folder}));
        QVERIFY(!IsProfileInUse(folder));
    }
    {
        FakeClient own;
        QVERIFY(own.running());
        QVERIFY(IsMailClientProcessRunning());
        // The client of ours runs, but not with this profile: its lock decides.
        QVERIFY(!IsProfileInUse(folder));
        // Lives until the end of the block, so the lock is held for the check that follows.
        LockHolder holder(folder + QStringLiteral("/.parentlock"));
        QVERIFY(holder.locked());
        QVERIFY(IsProfileInUse(folder));
        // A profile the client never locked counts as in use while a client of ours runs.
        const QString unlocked = m_home + QStringLiteral("/never.default");
        QVERIFY(QDir().mkpath(unlocked));
        // With no lock file there is nothing to disprove the use, so the answer falls back to the
        // running process and errs on the side of "in use".
        QVERIFY(IsProfileInUse(unlocked));
    }
}

void TestMailProfiles::recordFile()
{
    const QString dest = m_home + QStringLiteral("/backup");
    QVERIFY(QDir().mkpath(dest));
    QCOMPARE(WriteProfileInfo(
                 dest, QStringLiteral("default-release"), QStringLiteral("/home/u/.thunderbird/a")),
        QString());
    // The trailing slash on the folder must make no difference: the entry has to land in the same
    // bu-profiles.ini.
    QCOMPARE(WriteProfileInfo(dest + QLatin1Char('/'), QStringLiteral("Müller privat"),
                 QStringLiteral("/data/m")),
        QString());
    // The same profile again with another folder. It must replace the first entry: the later
    // checks expect path b and three sections, not four.
    QCOMPARE(WriteProfileInfo(
                 dest, QStringLiteral("default-release"), QStringLiteral("/home/u/.thunderbird/b")),
        QString());
    const QString file = dest + QStringLiteral("/bu-profiles.ini");
    QVERIFY(readAll(file).startsWith(QByteArray("\xFF\xFE", 2)));
    struct stat st { };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    // The record is readable and writable by its owner alone.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(ReadProfileInfo(file, QStringLiteral("DEFAULT-RELEASE")),
        QStringLiteral("/home/u/.thunderbird/b"));
    QCOMPARE(ReadProfileInfo(file, QStringLiteral("Müller privat")), QStringLiteral("/data/m"));
    // An unknown name and a missing file both give an empty string, so a caller cannot tell them
    // apart by the result.
    QCOMPARE(ReadProfileInfo(file, QStringLiteral("other")), QString());
    QCOMPARE(
        ReadProfileInfo(dest + QStringLiteral("/missing.ini"), QStringLiteral("x")), QString());
    // Python's utf-16 codec takes the byte order from the mark at the start of the file. Strict
    // parsing also fails on a profile section written twice.
    const QJsonArray read = configparser({file}, QStringLiteral("utf-16"));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].toArray().size(), 3);  // Unicode and the two profiles
    // The target folder is not created on demand; a missing one gives an error message.
    QVERIFY(!WriteProfileInfo(
        m_home + QStringLiteral("/no/such"), QStringLiteral("x"), QStringLiteral("/x"))
                 .isEmpty());
    // A name the file cannot hold leaves it as it was.
    const QByteArray before = readAll(file);
    // The line break would split the entry in two and spoil the file for every reader, so the name
    // has to be turned down before anything is written.
    QVERIFY(!WriteProfileInfo(dest, QStringLiteral("two\nlines"), QStringLiteral("/x")).isEmpty());
    QCOMPARE(readAll(file), before);
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here as
// well; without it the test would not link.
SORVANE_TEST_MAIN(TestMailProfiles)
#include "tst_MailProfiles.moc"
