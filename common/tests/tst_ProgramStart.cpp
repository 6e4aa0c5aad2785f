/*
 * Tests the start-up rules that several programs share: text domains, whether a run is unattended
 * or needs an offscreen platform, start options, problems told once the main form is built, and
 * help. Most tests call the shared functions in this process, with fakes for the desktop's
 * settings and for the message service; the last one runs the built programs and reads their
 * output. The start functions work on globals such as ProgramArgs and ConfigFileName, so a test
 * sets these, calls ReadStartOptions where options matter, then StartMainForm, and clears them
 * again for the next test.
 */
#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "common/ProgramStart.h"
#include "common/StyleUtils.h"
#include "common/SystemInfo.h"
#include "tests/support/FakeGsettings.h"
#include "tests/support/RecordingMessageService.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

// Qt Test runs the private slots in the order of their declaration and feeds each test from the
// slot of the same name with "_data" added. The class is declared in a .cpp file with Q_OBJECT, so
// the .moc file has to be included at the end.
class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupTextDomains();
    void isUnattendedRun_data();
    void isUnattendedRun();
    void needsOffscreenPlatform_data();
    void needsOffscreenPlatform();
    void startMainForm_data();
    void startMainForm();
    void startMainFormReportsIniOption_data();
    void startMainFormReportsIniOption();
    void noteStartProblem();
    void iniOptionFileRule_data();
    void iniOptionFileRule();
    void isHelpRequest_data();
    void isHelpRequest();
    void helpText();
    void programsPrintHelp_data();
    void programsPrintHelp();
};

namespace {

// An entry is the option's word, the name of its value (null if it takes none) and its help text.
// "hold" is here to compete with "help": both begin with "h", which decides the "-h" and "-ho"
// rows of isHelpRequest.
const TOptionTable HelpTestOptions = {
    {"hold", nullptr, "holds on"},
    {"dir", "FOLDER", "a folder"},
    {"lang", "CODE", nullptr},
};

TProgramRecord HelpTestProgram(const TOptionTable* Options, bool PassesOtherOptions)
{
    TProgramRecord program;
    program.Name = QStringLiteral("Helptest");
    program.Synopsis = QStringLiteral("helptest [FILE]");
    // Only the pointer is kept, so the table must outlive the record. The callers pass a constant
    // of the file or a local declared before the record.
    program.Options = Options;
    program.PassesOtherOptions = PassesOtherOptions;
    return program;
}

}  // namespace

void TestProgramStart::startupTextDomains()
{
    // The order counts, as lists are compared element by element: the runtime's domain comes
    // first, "Units" last, and a program's own domains go between them.
    QCOMPARE(StartupTextDomains(), QStringList({RuntimeTextDomain, "Units"}));
    QCOMPARE(StartupTextDomains({"Indy10"}), QStringList({RuntimeTextDomain, "Indy10", "Units"}));
}

void TestProgramStart::isUnattendedRun_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("platform");  // in use, or asked for before the application
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("unattended");
    const QStringList x {"DISPLAY=:0", "XDG_SESSION_ID=3"};
    QTest::newRow("X display") << false << "" << x << true << false;
    QTest::newRow("Wayland display")
        << false << "" << QStringList {"WAYLAND_DISPLAY=wayland-0"} << true << false;
    QTest::newRow("on the X platform") << false << "xcb" << x << true << false;
    QTest::newRow("no display") << false << "" << QStringList {"XDG_SESSION_ID=3"} << false << true;
    // A variable that is set but empty counts as no display, the same as one that is missing.
    QTest::newRow("empty display names")
        << false << "" << QStringList {"DISPLAY=", "WAYLAND_DISPLAY="} << false << true;
    QTest::newRow("offscreen platform") << false << "offscreen" << x << false << true;
    QTest::newRow("minimal platform") << false << "minimal" << x << false << true;
    // "vnc" counts as a display although the environment is empty: a platform that is named and is
    // neither "offscreen" nor "minimal" is enough by itself.
    QTest::newRow("a platform of its own") << false << "vnc" << QStringList() << true << false;
    // Here and in the scheduled row there is a display and the run is still unattended, so the two
    // answers are separate columns and neither can be derived from the other.
    QTest::newRow("force") << true << "" << x << true << true;
    QTest::newRow("scheduled with the session's display")
        << false << ""
        << (x + QStringList {"SORVANE_SCHEDULED_TASK=0b3c3d0e-1f2a-4b5c-8d6e-7f8091a2b3c4"}) << true
        << true;
    // a desktop's own service manager starts programs, too: that is no schedule
    QTest::newRow("started by a user unit")
        << false << "" << (x + QStringList {"INVOCATION_ID=0123"}) << true << false;
}

// Whether anyone is there to answer: the one rule of every program.
void TestProgramStart::isUnattendedRun()
{
    QFETCH(bool, force);
    QFETCH(QString, platform);
    QFETCH(QStringList, environment);
    QFETCH(bool, display);
    QFETCH(bool, unattended);
    // Starts empty rather than as a copy of the system's, so the display or session of the machine
    // running the test cannot change a row.
    QProcessEnvironment env;
    // Splits at the first "=" only: "DISPLAY=:0" gives "DISPLAY" and ":0", and "DISPLAY=" gives an
    // empty value, which is still inserted.
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    QCOMPARE(HasDisplay(platform, env), display);
    QCOMPARE(IsUnattendedRun(force, platform, env), unattended);
}

void TestProgramStart::needsOffscreenPlatform_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("offscreen");
    // "-force" stands for any argument that says nothing about the platform: the lack of a display
    // still decides.
    QTest::newRow("no display") << ""
                                << ""
                                << "" << QStringList {"-force"} << true;
    QTest::newRow("X display") << ":0"
                               << ""
                               << "" << QStringList() << false;
    QTest::newRow("Wayland display") << ""
                                     << "wayland-0"
                                     << "" << QStringList() << false;
    QTest::newRow("platform chosen") << ""
                                     << ""
                                     << "xcb" << QStringList() << false;
    QTest::newRow("platform named") << ""
                                    << ""
                                    << "" << QStringList {"-platform", "vnc"} << false;
    // The word is looked for as an argument of its own. "-ini:-platform" merely contains it as the
    // value of another option, so it names no platform and offscreen is still needed.
    QTest::newRow("platform word as a value") << ""
                                              << ""
                                              << "" << QStringList {"-ini:-platform"} << true;
}

void TestProgramStart::needsOffscreenPlatform()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(QStringList, args);
    QFETCH(bool, offscreen);
    // The function under test takes just the arguments and reads the rest from the process's real
    // environment, so the platform the test itself runs on is saved before the rows change it.
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    // An empty column means the variable is absent, not present with an empty value.
    const auto set = [](const char* name, const QString& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    set("QT_QPA_PLATFORM", platform);
    const bool result = NeedsOffscreenPlatform(args);
    // Put back before the comparison, because a failing QCOMPARE returns from the function at once
    // and would skip it.
    qputenv("QT_QPA_PLATFORM", savedPlatform);
    QCOMPARE(result, offscreen);
}

void TestProgramStart::startMainForm_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("configDark");
    QTest::addColumn<bool>("dark");
    // The language file says DarkMode=0 in this row, so the option alone must be enough to turn
    // dark on.
    QTest::newRow("option dark") << true << false << true;
    QTest::newRow("language file follows a dark desktop") << false << true << true;
    QTest::newRow("neither") << false << false << false;
}

// The main form's start notes the screen reader and applies the dark-mode rule with the
// language file in use.
void TestProgramStart::startMainForm()
{
    QFETCH(bool, option);
    QFETCH(bool, configDark);
    QFETCH(bool, dark);
    SelectDarkStyle(false);
    // Taken right after dark is switched off, so that it holds the name of the light style to
    // compare with, whatever an earlier row left active.
    const QString light = ActiveStyleName();
    ConfigFileName = sorvane::test::testRoots().root() + QStringLiteral("/Sorvex.cfg");
    QFile file(ConfigFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(configDark ? "[Config]\r\nDarkMode=1\r\n" : "[Config]\r\nDarkMode=0\r\n");
    file.close();
    // The desktop is dark in every row. "neither" therefore shows that a dark desktop does not
    // darken the program while the language file has DarkMode=0.
    const sorvane::test::FakeGsettings desktop(sorvane::test::FakeGsettings::dark());

    // Set to the wrong value on purpose: the comparison below can hold only if StartMainForm
    // really writes the variable.
    ScreenReaderActive = !IsScreenReaderActive();
    StartMainForm(option);
    QCOMPARE(ScreenReaderActive, IsScreenReaderActive());
    QCOMPARE(ActiveStyleName(), dark ? DefaultDarkStyleName : light);
    SelectDarkStyle(false);
    ConfigFileName.clear();
}

void TestProgramStart::startMainFormReportsIniOption_data()
{
    QTest::addColumn<QByteArray>("content");  // of the named file; "-": none there
    QTest::addColumn<QString>("report");  // the end of the warning; empty: none
    QTest::newRow("usable") << QByteArray("[Main]\r\nk=v\r\n") << "";
    QTest::newRow("missing") << QByteArray("-") << "Prog.ini\" does not exist";
    QTest::newRow("no settings file")
        << QByteArray("plain words\n") << "Prog.ini\" is not a settings file";
}

// A settings file named by "ini" that cannot be used is found at start and told once the main
// form is built, through the message service (a window, or standard error unattended).
void TestProgramStart::startMainFormReportsIniOption()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, report);
    const QString root = sorvane::test::testRoots().root();
    const QString named = root + QStringLiteral("/named/Prog.ini");
    // Removes what an earlier row wrote. Without it the "missing" row would find the file of the
    // "usable" row and get no warning.
    QDir(root + QStringLiteral("/named")).removeRecursively();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/named")));
    if (content != "-") {
        QFile file(named);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The name is a full path, so no rule about folders plays a part here; iniOptionFileRule
    // covers bare names.
    ProgramArgs = QStringList {QStringLiteral("-ini:") + named};
    ConfigFileName = root + QStringLiteral("/Sorvex6/Sorvex.cfg");
    ReadStartOptions();

    // Must exist before StartMainForm, which sends the warning while it runs.
    sorvane::test::RecordingMessageService messages;
    StartMainForm(false);
    if (report.isEmpty()) {
        QVERIFY(messages.messages.isEmpty());
    } else {
        QCOMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].type, mtWarning);
        // Only the end is compared, where the reason stands, so the wording before it may change.
        // The next check makes sure that the full path is named as well.
        QVERIFY2(messages.messages[0].text.endsWith(report), qPrintable(messages.messages[0].text));
        QVERIFY(messages.messages[0].text.contains(named));
    }
    // Clearing the arguments is not enough, since the problem comes from the options as last read.
    // Reading them again with no arguments drops it, or later calls of StartMainForm would report
    // it too.
    ProgramArgs.clear();
    ReadStartOptions();
    QCOMPARE(IniOptionProblem(), QString());
    ConfigFileName.clear();
}

// A problem noted before anyone could be told is said when the form is built, once.
void TestProgramStart::noteStartProblem()
{
    // Without this an "ini" option left from another test could add a second warning and spoil the
    // count of one.
    ProgramArgs.clear();
    ReadStartOptions();
    sorvane::test::RecordingMessageService messages;
    NoteStartProblem(QStringLiteral("The settings were damaged."));
    StartMainForm(false);
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages[0].type, mtWarning);
    QCOMPARE(messages.messages[0].text, QStringLiteral("The settings were damaged."));
    // StartMainForm has already told the problem, so asking again must add nothing: the count
    // stays at 1.
    ReportStartProblems();
    QCOMPARE(messages.messages.size(), 1);
}

void TestProgramStart::iniOptionFileRule_data()
{
    // Both rows use the same file and the same bare name, "Bare.ini". Only the rule decides
    // whether it is found, and so whether there is a warning.
    QTest::addColumn<bool>("rule");  // the program resolves the name in its settings folder
    QTest::addColumn<bool>("warned");
    // the default resolves against the current folder, where no such file is
    QTest::newRow("no rule") << false << true;
    QTest::newRow("the program's rule") << true << false;
}

// The start's check of the "ini" file finds the file where the program reads it, asked when
// the warning is due, so that a rule may use the settings folder found meanwhile.
void TestProgramStart::iniOptionFileRule()
{
    QFETCH(bool, rule);
    QFETCH(bool, warned);
    const QString folder = sorvane::test::testRoots().root() + QStringLiteral("/rule/");
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("Bare.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Config]\r\nk=v\r\n");
    file.close();
    // Still empty while ReadStartOptions runs and filled in afterwards; the rule captures it by
    // reference. If the rule were asked too early, it would return plain "Bare.ini", which is not
    // in the current folder, and the warning would appear.
    QString settingsFolder;
    if (rule)
        SetIniOptionFileRule([&settingsFolder](const QStringList& Args) {
            // "-ini:" has five characters, so mid(5) of "-ini:Bare.ini" leaves "Bare.ini". With no
            // arguments value(0) is an empty string and the rule returns an empty name.
            return Args.value(0).startsWith(QLatin1String("-ini:"))
                ? settingsFolder + Args.value(0).mid(5)
                : QString();
        });
    ProgramArgs = QStringList {QStringLiteral("-ini:Bare.ini")};
    ConfigFileName = folder + QStringLiteral("Sorvex.cfg");
    ReadStartOptions();
    settingsFolder = folder;
    QCOMPARE(!IniOptionProblem().isEmpty(), warned);
    // A file there that the program cannot use is the program's to say, when it reads it.
    if (rule) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("plain words\n");
        file.close();
        // With no rule set, the same content gives the "is not a settings file" warning in
        // startMainFormReportsIniOption.
        QCOMPARE(IniOptionProblem(), QString());
    }
    // The rule refers to a local variable of this function, so it is taken out before that
    // variable goes.
    SetIniOptionFileRule({});
    ProgramArgs.clear();
    ReadStartOptions();
    ConfigFileName.clear();
}

void TestProgramStart::isHelpRequest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("passesOthers");
    QTest::addColumn<bool>("help");
    QTest::newRow("--help") << QStringList {"--help"} << false << true;
    QTest::newRow("--help after a name") << QStringList {"Nightly", "--help"} << false << true;
    // Case does not matter, and the next row shows that a shortened word will do: "-he" begins
    // "help" but not "hold", so no option of the program claims it.
    QTest::newRow("-help") << QStringList {"-HELP"} << false << true;
    QTest::newRow("-he") << QStringList {"-he"} << false << true;
    // "-h" and "-ho" begin "hold", which the program tests
    QTest::newRow("-h is the program's") << QStringList {"-h"} << false << false;
    QTest::newRow("-ho") << QStringList {"-ho"} << false << false;
    // "-hex" is longer than the part it shares with "help", so it is not a short form of it.
    QTest::newRow("-hex") << QStringList {"-hex"} << false << false;
    QTest::newRow("with a value") << QStringList {"-help:x"} << false << false;
    QTest::newRow("a path") << QStringList {"/help"} << false << false;
    QTest::newRow("a lone sign") << QStringList {"-"} << false << false;
    // A program that passes other options on leaves "-help" to whoever receives them; just the
    // form with two dashes remains its own.
    QTest::newRow("passed on: -help") << QStringList {"-help"} << true << false;
    QTest::newRow("passed on: --help") << QStringList {"--help"} << true << true;
}

// "-h" is help only where it takes no option of the program's away.
void TestProgramStart::isHelpRequest()
{
    QFETCH(QStringList, args);
    QFETCH(bool, passesOthers);
    QFETCH(bool, help);
    QCOMPARE(IsHelpRequest(args, HelpTestProgram(&HelpTestOptions, passesOthers)), help);
}

// The help is the table the parser tests: every word with a text, then the start options.
void TestProgramStart::helpText()
{
    // Has no word beginning with "h", so "-h" is free and the help may list it beside "--help".
    const TOptionTable withoutH = {{"dir", "FOLDER", "a folder"}};
    TProgramRecord program = HelpTestProgram(&withoutH, false);
    program.StartOptionsRejected = {QStringLiteral("ini")};
    const QString text = HelpText(program);
    QVERIFY2(text.startsWith(QStringLiteral("Usage: helptest [FILE]\n")), qPrintable(text));
    // The number of spaces before the text depends on the column width, so one or more are
    // accepted.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\n  -dir:FOLDER +a folder\n"))),
        qPrintable(text));
    // "lang" and "portable" are not in this table: they come from the start options that the help
    // adds. "ini" is one of those too, but the program rejects it, so it must not appear anywhere
    // in the text.
    QVERIFY2(text.contains(QStringLiteral("\n  -lang:CODE ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n  -portable ")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("-ini")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n  --help, -h ")), qPrintable(text));
    // a word the program tests is not shown as help's
    QVERIFY(
        !HelpText(HelpTestProgram(&HelpTestOptions, false)).contains(QStringLiteral("--help, -h")));
}

void TestProgramStart::programsPrintHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("synopsis");
    // Each entry is looked for at the start of a help line. The space at the end of most of them
    // marks the end of the word, so "-dir " cannot be met by a longer option or by one that takes
    // a value.
    QTest::addColumn<QStringList>("options");  // a few of its table's, as the help writes them
    QTest::newRow("unstow --help")
        << "unstow"
        << "--help"
        << "unstow [OPTION…] [FILE…]" << QStringList {"-dir ", "-path:FOLDER ", "-portable "};
    QTest::newRow("unstow -h") << "unstow"
                               << "-h"
                               << "unstow [OPTION…] [FILE…]" << QStringList {"-zip "};
    QTest::newRow("gadgetsave --help") << "gadgetsave"
                                       << "--help"
                                       << "gadgetsave [TASK] [-force] [-close] [-dark]"
                                       << QStringList {"-close ", "-force ", "-ini:FILE "};
    QTest::newRow("gadgetsave -h, with a task")
        << "gadgetsave"
        << "-h"
        << "gadgetsave [TASK] [-force] [-close] [-dark]" << QStringList {"-dark "};
    QTest::newRow("nestkeep --help")
        << "nestkeep"
        << "--help"
        << "nestkeep [PROFILE] [OPTION…]"
        << QStringList {"-force ", "-backupdir:FOLDER", "-prompt:MODE "};
    QTest::newRow("nestkeep -h") << "nestkeep"
                                 << "-h"
                                 << "nestkeep [PROFILE] [OPTION…]" << QStringList {"-ini:FILE "};
    QTest::newRow("runwarden --help") << "runwarden"
                                      << "--help"
                                      << "runwarden [GROUP…] [OPTION…]"
                                      << QStringList {"-term ", "-lockscreen ", "-suspend:MODE "};
    QTest::newRow("runwarden -h") << "runwarden"
                                  << "-h"
                                  << "runwarden [GROUP…] [OPTION…]" << QStringList {"-force "};
    // "--help " with a space straight after it does not match "--help, -h", so this row also
    // checks that slotwright's help does not offer "-h".
    QTest::newRow("slotwright --help") << "slotwright"
                                       << "--help"
                                       << "slotwright [SCHEDULE] [OPTION…]"
                                       << QStringList {"-delay:N ", "-interactive ", "--help "};
}

// Each program prints its help and ends with 0, before any application object: on a
// platform that does not exist a window could not even be tried.
void TestProgramStart::programsPrintHelp()
{
    QFETCH(QString, program);
    QFETCH(QString, arg);
    QFETCH(QString, synopsis);
    QFETCH(QStringList, options);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("sorvane-no-such-platform"));
    run.setProcessEnvironment(environment);
    // gadgetsave gets a task name first, which shows that the request is found behind another
    // argument, too.
    const QStringList args = program == QLatin1String("gadgetsave")
        ? QStringList {QStringLiteral("task"), arg}
        : QStringList {arg};
    run.start(QStringLiteral(SORVANE_BUILD_DIR "/bin/") + program, args);
    // Also false if the program could not be started, so a missing binary fails here. The limit is
    // 60 seconds.
    QVERIFY(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString err = QString::fromUtf8(run.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.exitCode() == 0, qPrintable(out + err));
    // The line break after the synopsis makes this an exact match of the whole first line.
    QVERIFY2(
        out.startsWith(QStringLiteral("Usage: ") + synopsis + QLatin1Char('\n')), qPrintable(out));
    for (const QString& option : options)
        QVERIFY2(out.contains(QStringLiteral("\n  ") + option),
            qPrintable(option + QLatin1Char('\n') + out));
    QVERIFY2(err.isEmpty(), qPrintable(err));
}

SORVANE_TEST_MAIN(TestProgramStart)
#include "tst_ProgramStart.moc"
