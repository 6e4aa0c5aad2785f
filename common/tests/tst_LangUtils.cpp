/*
 * Tests how the program picks its settings file and its interface language at start, and how it
 * expands variables in paths. The functions ending in _data fill tables, and Qt Test runs the slot
 * of the same name once for each row. Parsing, path moving and code lookup are checked as plain
 * calls with arguments and a result. The start-up tests instead set the globals ProgramArgs and
 * ConfigFileName, write files below the test root, call the start function and then read the
 * globals back. Environment variables set in initTestCase must be in place before the tables that
 * refer to them run.
 */
#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "platform/Translation.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

// Qt Test calls initTestCase first and then the slots in the order of declaration, all in one
// process. Globals and environment variables changed by one slot are therefore still changed in
// the next, so a test has to set what it depends on.
class TestLangUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void parseStartOptions_data();
    void parseStartOptions();
    void iniOptionFile_data();
    void iniOptionFile();
    void moveConfigFileName_data();
    void moveConfigFileName();
    void readStartOptions_data();
    void readStartOptions();
    void initConfigAndLanguage();
    void languageSwitch();
    void getUILanguageCode_data();
    void getUILanguageCode();
    void langIdToIsoCode_data();
    void langIdToIsoCode();
    void langIdTableSize();
    void expandEnvVars_data();
    void expandEnvVars();
};

namespace {

// Ends in a slash because the expected paths are built by plain appending, as in ProgDir +
// "conf/Prog.cfg". Nothing here creates the folder; it serves as a prefix in path comparisons.
const QString ProgDir = QStringLiteral("/opt/sorvane/bin/");

// Must give the same path in initTestCase, which creates the folder and points TMPDIR at it, and
// in the table of expandEnvVars, which expects it for %TEMP%.
QString tempFolder()
{
    return sorvane::test::testRoots().root() + QStringLiteral("/tmp");
}

// readStartOptions removes this whole folder before each of its rows, so files put here do not
// last from one test to another.
QString settingsRoot()
{
    return sorvane::test::testRoots().root() + QStringLiteral("/settings");
}

// The main program writes its files in UTF-16 with a byte-order mark; hand-made ones are
// often plain text.
void writeConfig(const QString& file, const QString& langId, bool utf16 = false)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile config(file);
    // On failure QVERIFY returns, which is why this helper has to be void. That return leaves the
    // helper alone: the calling test is marked as failed but goes on.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An empty langId still writes the section and the key, so the "no LangID" row reads a key
    // without a value and not a file without the key.
    const QString text = "[Language]\r\nLangID=" + langId + "\r\n";
    if (utf16) {
        // The two bytes are the little-endian mark, while utf16() gives units in the byte order of
        // the host, so mark and text agree on a little-endian machine.
        config.write("\xff\xfe");
        // size() counts 16-bit units and write() wants bytes, hence the doubling. The length has
        // to be passed because the high byte of an ASCII character is zero, and a write without it
        // would stop at the first one.
        config.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    } else {
        config.write(text.toUtf8());
    }
}

}  // namespace

void TestLangUtils::initTestCase()
{
    qputenv("SORVANE_LU_VALUE", "abc");
    // Asked for as %MIXED_CASE_VAR%, so it is found only when case is ignored.
    qputenv("Mixed_Case_Var", "mc");
    // The exact spelling wins over another one.
    qputenv("Dup_Name", "lower");
    qputenv("DUP_NAME", "upper");
    // With TEMP and TMP inherited from the user's environment, the %TEMP% and %tmp% rows would get
    // those values. Without them the answer has to come from the system's temporary folder, which
    // Qt takes from TMPDIR on Unix.
    qunsetenv("TEMP");
    qunsetenv("TMP");
    QDir().mkpath(tempFolder());
    qputenv("TMPDIR", QFile::encodeName(tempFolder()));
}

void TestLangUtils::parseStartOptions_data()
{
    // Names and types here must match the QFETCH lines of the test. A plain "" in a row is stored
    // as a QString, so it fits the string columns.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("iniArg");
    QTest::addColumn<bool>("portable");

    QTest::newRow("no options") << QStringList() << ""
                                << "" << false;
    QTest::newRow("/l:de") << QStringList {"/l:de"} << "de"
                           << "" << false;
    QTest::newRow("/LANG:de") << QStringList {"/LANG:de"} << "de"
                              << "" << false;
    QTest::newRow("-lang:de") << QStringList {"-lang:de"} << "de"
                              << "" << false;
    QTest::newRow("code lower-cased") << QStringList {"-lang:DE"} << "de"
                                      << "" << false;
    // The value is cut to two characters and lower-cased, so "deutsch" gives "de". Fewer than two
    // letters count as no code at all.
    QTest::newRow("first two characters") << QStringList {"/lang:deutsch"} << "de"
                                          << "" << false;
    QTest::newRow("empty code not given") << QStringList {"/lang:"} << ""
                                          << "" << false;
    QTest::newRow("one letter not given") << QStringList {"-lang:d"} << ""
                                          << "" << false;
    // Cut to two characters this would be "..", which is not made of letters and so is dropped.
    QTest::newRow("dots never a code") << QStringList {"-lang:../x"} << ""
                                       << "" << false;
    QTest::newRow("digits never a code") << QStringList {"-lang:12"} << ""
                                         << "" << false;
    // Options are taken from left to right and a later one replaces an earlier one: "de" is set
    // first, then "fr".
    QTest::newRow("later lang wins") << QStringList {"-lang:de", "-lang:fr"} << "fr"
                                     << "" << false;
    QTest::newRow("lang needs a colon") << QStringList {"-lang"} << ""
                                        << "" << false;
    // Keywords may be shortened, and a bare minus is accepted as the shortest form of portable.
    // Portable without an ini option puts the program folder into IniArg.
    QTest::newRow("lone minus is portable") << QStringList {"-"} << "" << ProgDir << true;
    QTest::newRow("lone slash is positional") << QStringList {"/"} << ""
                                              << "" << false;
    // A beginning of the keyword matches, as "/port" does, but a word longer than the keyword does
    // not.
    QTest::newRow("/portablex matches nothing") << QStringList {"/portablex"} << ""
                                                << "" << false;
    QTest::newRow("/port is portable") << QStringList {"/port"} << "" << ProgDir << true;
    QTest::newRow("-PORTABLE") << QStringList {"-PORTABLE"} << "" << ProgDir << true;
    // On this platform a slash also starts an absolute path, so a word after it that is no keyword
    // must leave the options untouched.
    QTest::newRow("absolute path positional") << QStringList {"/home/u/x.ini"} << ""
                                              << "" << false;
    QTest::newRow("slash word not a keyword") << QStringList {"/lx:de", "/iniz:x"} << ""
                                              << "" << false;
    QTest::newRow("ini with absolute path") << QStringList {"/ini:/x/Prog.ini"} << ""
                                            << "/x/Prog.ini" << false;
    // The first colon ends the keyword and later ones belong to the value: "-i:/x:y/Prog.ini"
    // gives "/x:y/Prog.ini".
    QTest::newRow("ini value keeps colons") << QStringList {"-i:/x:y/Prog.ini"} << ""
                                            << "/x:y/Prog.ini" << false;
    // Needs the value "abc" from initTestCase. Variables are replaced during parsing, so IniArg
    // already holds the finished text, here still a relative path.
    QTest::newRow("ini expands variables") << QStringList {"-ini:%SORVANE_LU_VALUE%/Prog.ini"} << ""
                                           << "abc/Prog.ini" << false;
    QTest::newRow("single percent as written") << QStringList {"-ini:/a%b/Prog.ini"} << ""
                                               << "/a%b/Prog.ini" << false;
    QTest::newRow("portable then ini") << QStringList {"/portable", "/ini:conf/Prog.ini"} << ""
                                       << "conf/Prog.ini" << true;
    // The program folder is only a default for IniArg. Here portable comes second and must not
    // overwrite the path already given.
    QTest::newRow("ini then portable") << QStringList {"-ini:conf/Prog.ini", "-portable"} << ""
                                       << "conf/Prog.ini" << true;
    QTest::newRow("later ini wins") << QStringList {"-ini:a.ini", "-ini:b.ini"} << ""
                                    << "b.ini" << false;
    // "-platform" begins with "-p" but is not a beginning of "portable", since the second letter
    // differs, so Qt's own option does not switch on portable mode. "lang:de" lacks the leading
    // sign and is ignored.
    QTest::newRow("positional words ignored")
        << QStringList {"Profile", "lang:de", "-platform", "offscreen"} << ""
        << "" << false;
    QTest::newRow("all three") << QStringList {"-p", "-l:it", "-ini:/m/P.ini"} << "it"
                               << "/m/P.ini" << true;
}

void TestLangUtils::parseStartOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, code);
    QFETCH(QString, iniArg);
    QFETCH(bool, portable);
    // The program folder is passed in, so the results do not depend on where the test binary lies.
    const TStartOptions options = ParseStartOptions(args, ProgDir);
    QCOMPARE(options.Code, code);
    QCOMPARE(options.IniArg, iniArg);
    QCOMPARE(options.Portable, portable);
}

void TestLangUtils::iniOptionFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");  // "%1": the current folder

    QTest::newRow("not given") << QStringList() << "";
    // IniArg is then the program folder with its closing slash. That names a folder, so there is
    // no file to check and the result is empty.
    QTest::newRow("portable alone") << QStringList {"-portable"} << "";
    QTest::newRow("absolute") << QStringList {"-ini:/x/Prog.ini"} << "/x/Prog.ini";
    // The path is made absolute and cleaned: "conf/../Prog.ini" becomes Prog.ini in the current
    // folder. With portable the program folder is the base instead.
    QTest::newRow("relative to the current folder")
        << QStringList {"-ini:conf/../Prog.ini"} << "%1/Prog.ini";
    QTest::newRow("relative, portable")
        << QStringList {"-portable", "-ini:conf/Prog.ini"} << ProgDir + "conf/Prog.ini";
    QTest::newRow("folder form") << QStringList {"-ini:/x/conf/"} << "";
}

// The file that the "ini" option names, as the check of it finds it.
void TestLangUtils::iniOptionFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    // arg() prints a warning when the text has no place marker, so it is called just for rows that
    // contain "%1".
    QCOMPARE(IniOptionFile(ParseStartOptions(args, ProgDir), ProgDir),
        file.contains("%1") ? file.arg(QDir::currentPath()) : file);
}

void TestLangUtils::moveConfigFileName_data()
{
    QTest::addColumn<QString>("iniArg");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("expected");

    const QString current = QDir::currentPath();
    // Without portable the file keeps its name and moves to the folder of the ini file. With
    // portable it also takes over the ini file's base name, so "/x/Prog.ini" gives "/x/Prog.cfg".
    // A value ending in a slash has no base name, and Sorvex.cfg stays.
    QTest::newRow("portable alone") << ProgDir << true << ProgDir + "Sorvex.cfg";
    QTest::newRow("absolute ini") << "/x/Prog.ini" << false << "/x/Sorvex.cfg";
    QTest::newRow("absolute ini, portable") << "/x/Prog.ini" << true << "/x/Prog.cfg";
    QTest::newRow("relative ini, portable") << "conf/Prog.ini" << true << ProgDir + "conf/Prog.cfg";
    QTest::newRow("bare ini, portable") << "Prog.ini" << true << ProgDir + "Prog.cfg";
    QTest::newRow("no extension, portable") << "conf/Prog" << true << ProgDir + "conf/Prog.cfg";
    // Unlike "conf/Prog.ini" below, the folder form is not made absolute.
    QTest::newRow("folder stays relative") << "conf/" << false << "conf/Sorvex.cfg";
    QTest::newRow("folder, portable") << "conf/" << true << "conf/Sorvex.cfg";
    // A bare name has no folder part, so without portable there is nowhere to move to and the
    // starting path comes back unchanged.
    QTest::newRow("bare ini leaves the file") << "Prog.ini" << false << "/cfg/Sorvex6/Sorvex.cfg";
    QTest::newRow("relative ini against current folder")
        << "conf/Prog.ini" << false << current + "/conf/Sorvex.cfg";
    QTest::newRow("dot-dot resolved")
        << "conf/../other/Prog.ini" << false << current + "/other/Sorvex.cfg";
    // The folder is "/" itself here, and joining must not produce a double slash.
    QTest::newRow("root folder") << "/Prog.ini" << false << "/Sorvex.cfg";
}

void TestLangUtils::moveConfigFileName()
{
    QFETCH(QString, iniArg);
    QFETCH(bool, portable);
    QFETCH(QString, expected);
    QCOMPARE(
        MoveConfigFileName(QStringLiteral("/cfg/Sorvex6/Sorvex.cfg"), iniArg, portable, ProgDir),
        expected);
}

void TestLangUtils::readStartOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("defaultLangId");  // in the language file where it starts
    QTest::addColumn<QString>("otherLangId");  // in <root>/other/Sorvex.cfg
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("configFile");  // relative to the settings root
    QTest::addColumn<QString>("problem");  // what IniOptionProblem ends with; empty: none

    QTest::newRow("UTF-16 language file") << QStringList() << "utf16:pl"
                                          << ""
                                          << "pl"
                                          << "/Sorvex6/Sorvex.cfg"
                                          << "";
    QTest::newRow("language file decides") << QStringList() << "fr"
                                           << ""
                                           << "fr"
                                           << "/Sorvex6/Sorvex.cfg"
                                           << "";
    QTest::newRow("option wins") << QStringList {"-lang:de"} << "fr"
                                 << ""
                                 << "de"
                                 << "/Sorvex6/Sorvex.cfg"
                                 << "";
    QTest::newRow("empty option: file decides") << QStringList {"/lang:"} << "it"
                                                << ""
                                                << "it"
                                                << "/Sorvex6/Sorvex.cfg"
                                                << "";
    // A LangID from the file follows the same rule as the option: "Espanol" is cut to "Es" and
    // lower-cased to "es".
    QTest::newRow("long LangID cut") << QStringList() << "Espanol"
                                     << ""
                                     << "es"
                                     << "/Sorvex6/Sorvex.cfg"
                                     << "";
    QTest::newRow("unsafe LangID ignored") << QStringList() << "../../x"
                                           << ""
                                           << ""
                                           << "/Sorvex6/Sorvex.cfg"
                                           << "";
    QTest::newRow("no LangID") << QStringList() << ""
                               << ""
                               << ""
                               << "/Sorvex6/Sorvex.cfg"
                               << "";
    // The language is read after the move, so "nl" from the new place counts and "fr" from the
    // starting file does not.
    QTest::newRow("ini moves the file") << QStringList {"-ini:%1/other/Prog.ini"} << "fr"
                                        << "nl"
                                        << "nl"
                                        << "/other/Sorvex.cfg"
                                        << "";
    // The move happens although Prog.ini is missing. No language file lies in the new folder, and
    // the starting one is not used as a fallback, so the code is empty.
    QTest::newRow("moved to a missing file") << QStringList {"-ini:%1/none/Prog.ini"} << "fr"
                                             << "nl"
                                             << ""
                                             << "/none/Sorvex.cfg"
                                             << "/none/Prog.ini\" does not exist";
    // Without a closing slash "other" is taken for a file name, so the folder is the root itself.
    // No Sorvex.cfg lies there, which leaves the code empty.
    QTest::newRow("ini names a folder") << QStringList {"-ini:%1/other"} << "fr"
                                        << "nl"
                                        << ""
                                        << "/Sorvex.cfg"
                                        << "/other\" is a folder, not a settings file";
    // The content is reported as a problem, but the folder part is still used, so the language is
    // read from other/Sorvex.cfg.
    QTest::newRow("ini names no settings file")
        << QStringList {"-ini:%1/other/Sorvex.cfg.bin"} << "fr"
        << "nl"
        << "nl"
        << "/other/Sorvex.cfg"
        << "/other/Sorvex.cfg.bin\" is not a settings file";
    QTest::newRow("ini folder form is no file") << QStringList {"-ini:%1/other/"} << "fr"
                                                << "nl"
                                                << "nl"
                                                << "/other/Sorvex.cfg"
                                                << "";
}

void TestLangUtils::readStartOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, defaultLangId);
    QFETCH(QString, otherLangId);
    QFETCH(QString, code);
    QFETCH(QString, configFile);
    QFETCH(QString, problem);

    const QString root = settingsRoot();
    // Files of an earlier row must not remain, or a row that expects a missing file could find
    // one.
    QDir(root).removeRecursively();
    // The prefix "utf16:" is six characters long, so mid(6) leaves the bare language, "pl" for
    // "utf16:pl".
    if (defaultLangId.startsWith("utf16:"))
        writeConfig(root + "/Sorvex6/Sorvex.cfg", defaultLangId.mid(6), true);
    else
        writeConfig(root + "/Sorvex6/Sorvex.cfg", defaultLangId);
    writeConfig(root + "/other/Sorvex.cfg", otherLangId);
    ProgramArgs.clear();
    for (const QString& arg : std::as_const(args))
        ProgramArgs.append(arg.contains("%1") ? arg.arg(root) : arg);
    // The starting path has to be set again for each row, because ReadStartOptions replaces it
    // when an ini option moves the file.
    ConfigFileName = root + "/Sorvex6/Sorvex.cfg";
    // Has to exist for the "ini moves the file" row, which expects no problem to be reported.
    writeConfig(root + "/other/Prog.ini", "nl");
    QFile binary(root + "/other/Sorvex.cfg.bin");
    QVERIFY(binary.open(QIODevice::WriteOnly));
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x7f escape. The length of 10 is given because the last three bytes are zero: one byte,
    // three letters, three numbers, three zeros.
    binary.write(QByteArray("\x7f"
                            "ELF\2\1\1\0\0\0",
        10));
    // Closing flushes the bytes to disk before the check below reads the file.
    binary.close();

    QCOMPARE(ReadStartOptions(), code);
    QCOMPARE(ConfigFileName, root + configFile);
    // The message contains the full path, so just its end is compared. A failure prints the whole
    // text.
    QVERIFY2(
        problem.isEmpty() ? IniOptionProblem().isEmpty() : IniOptionProblem().endsWith(problem),
        qPrintable(IniOptionProblem()));
}

void TestLangUtils::initConfigAndLanguage()
{
    // A relative settings folder is placed under this variable, so it must be set before the test
    // runs.
    const QString appData = qEnvironmentVariable("XDG_CONFIG_HOME");
    ProgramArgs = QStringList {"-lang:sv"};
    InitConfigAndLanguage("Sorvex6/", "Sorvex.cfg", {});
    QCOMPARE(ConfigFileName, appData + "/Sorvex6/Sorvex.cfg");
    QCOMPARE(LanguageCode, QStringLiteral("sv"));

    // An absolute folder is used as it is, with the missing slash added. An empty file name is
    // replaced by the program name with ".cfg".
    InitConfigAndLanguage("/srv/cfg", "", {});
    QCOMPARE(ConfigFileName, "/srv/cfg/" + ProgramName + ".cfg");
}

void TestLangUtils::languageSwitch()
{
    // The folders must be known before InitConfigAndLanguage runs, since the translations checked
    // below come from the catalogues in them.
    platform::setCatalogueFolders({QStringLiteral(SORVANE_BUILD_DIR "/tests/locale")});
    const QString folder = settingsRoot() + "/switch/";
    writeConfig(folder + "Sorvex.cfg", "de");
    const char* const text = "The settings folder";

    // The "-lang:sv" left by the test before would otherwise win over the "de" in the file.
    ProgramArgs.clear();
    InitConfigAndLanguage(folder, "Sorvex.cfg", {"startuptest"});
    QCOMPARE(LanguageCode, QStringLiteral("de"));
    QCOMPARE(Tr(text), QStringLiteral("Der Einstellungsordner"));

    ProgramArgs = QStringList {"-lang:fr"};
    InitConfigAndLanguage(folder, "Sorvex.cfg", {"startuptest"});
    // The second start names the same text domain again, and it must not be listed twice.
    QCOMPARE(platform::textDomains().count(QStringLiteral("startuptest")), 1);
    QCOMPARE(Tr(text), QStringLiteral("Le dossier des paramètres"));

    // A language without catalogues leaves the texts as written.
    platform::useLanguage(QStringLiteral("ja"));
    QCOMPARE(Tr(text), QString::fromLatin1(text));
    // Keeps "ja" from staying in force for the tests that follow.
    platform::useLanguage(QString());
}

void TestLangUtils::getUILanguageCode_data()
{
    // The four variables are listed in order of precedence: the first one with a usable value
    // decides, and "en" is the answer when none is set.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");

    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "en";
    QTest::newRow("LANGUAGE first entry") << "de:en"
                                          << "fr_FR.UTF-8"
                                          << ""
                                          << ""
                                          << "de";
    // The empty entry before the colon is skipped and does not end the search.
    QTest::newRow("LANGUAGE empty entries") << ":sv"
                                            << ""
                                            << ""
                                            << ""
                                            << "sv";
    QTest::newRow("LC_ALL") << ""
                            << "fr_FR.UTF-8"
                            << "it_IT"
                            << "nl_NL"
                            << "fr";
    // Country, encoding and modifier are cut off, so "it_IT@euro" gives "it".
    QTest::newRow("LC_MESSAGES") << ""
                                 << ""
                                 << "it_IT@euro"
                                 << "nl_NL"
                                 << "it";
    QTest::newRow("LANG") << ""
                          << ""
                          << ""
                          << "pt_BR.UTF-8"
                          << "pt";
    // LC_ALL is set, so it decides although it names no language. LANG with "de_DE" is not asked
    // and the answer is "en".
    QTest::newRow("C locale") << ""
                              << "C.UTF-8"
                              << ""
                              << "de_DE"
                              << "en";
    QTest::newRow("POSIX locale") << ""
                                  << ""
                                  << ""
                                  << "POSIX"
                                  << "en";
    // Cutting to two letters would turn "fil" into "fi", a different language, so a longer
    // language part gives "en".
    QTest::newRow("three-letter language") << ""
                                           << ""
                                           << ""
                                           << "fil_PH"
                                           << "en";
    QTest::newRow("upper case") << ""
                                << ""
                                << ""
                                << "DE"
                                << "de";
}

void TestLangUtils::getUILanguageCode()
{
    QFETCH(QString, language);
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QString, code);
    // An empty cell removes the variable, so it is truly absent and not merely empty. All four are
    // handled in each row, which keeps out values from the row before and from the user's session.
    const auto set = [](const char* name, const QString& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    };
    set("LANGUAGE", language);
    set("LC_ALL", lcAll);
    set("LC_MESSAGES", lcMessages);
    set("LANG", lang);
    QCOMPARE(GetUILanguageCode(), code);
}

void TestLangUtils::langIdToIsoCode_data()
{
    QTest::addColumn<int>("langId");
    QTest::addColumn<QString>("code");
    // The low 10 bits hold the language and the bits above them the sublanguage: 0x0407 & 0x3FF is
    // 7, which gives "de".
    QTest::newRow("0x0407") << 0x0407 << "de";
    QTest::newRow("0x0804") << 0x0804 << "zh";
    QTest::newRow("0x041A") << 0x041A << "hr";
    QTest::newRow("0x0413") << 0x0413 << "nl";
    QTest::newRow("0x0436") << 0x0436 << "af";
    QTest::newRow("0x0425") << 0x0425 << "et";
    QTest::newRow("0x0000") << 0x0000 << "en";
    QTest::newRow("0x007F") << 0x007F << "en";
    // Numbers inside the range that have no entry fall back to "en", like those past the end.
    QTest::newRow("13") << 13 << "en";
    QTest::newRow("40") << 40 << "en";
    QTest::newRow("44") << 44 << "en";
    QTest::newRow("45") << 45 << "en";
    QTest::newRow("46") << 46 << "en";
    QTest::newRow("49") << 49 << "en";
    QTest::newRow("50") << 50 << "en";
    QTest::newRow("first entry") << 1 << "ar";
    QTest::newRow("last entry") << 146 << "ku";
    QTest::newRow("after the last") << 147 << "en";
    // The shift binds tighter than the bitwise or, so this is 0xFC92: all six upper bits set above
    // 146. Masking brings back 146 and so "ku".
    QTest::newRow("sublanguage bits ignored") << (0x3F << 10 | 146) << "ku";
    QTest::newRow("10 bits only") << 0x3FF << "en";
    QTest::newRow("no") << 20 << "no";
    QTest::newRow("ii") << 120 << "ii";
    QTest::newRow("gd") << 145 << "gd";
    QTest::newRow("wo") << 136 << "wo";
}

void TestLangUtils::langIdToIsoCode()
{
    QFETCH(int, langId);
    QFETCH(QString, code);
    QCOMPARE(LangIdToIsoCode(langId), code);
}

void TestLangUtils::langIdTableSize()
{
    // 82 entries: 81 languages besides English, all with distinct codes.
    QSet<QString> codes;
    int others = 0;
    // 0x400 is the number of values that 10 bits can hold, so the loop covers each possible
    // language number.
    for (int id = 0; id < 0x400; ++id) {
        const QString code = LangIdToIsoCode(id);
        QCOMPARE(code.size(), 2);
        if (code != QLatin1String("en")) {
            ++others;
            codes.insert(code);
        }
    }
    // The counter takes in each number with a code other than "en", and the set keeps distinct
    // codes. Equal totals prove that no two numbers share a code.
    QCOMPARE(others, 81);
    QCOMPARE(codes.size(), 81);
}

void TestLangUtils::expandEnvVars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no reference") << "/x/Prog.ini"
                                  << "/x/Prog.ini";
    QTest::newRow("one variable") << "%SORVANE_LU_VALUE%/x"
                                  << "abc/x";
    // The letters around the reference stay: "a", then "abc", then "b" gives "aabcb".
    QTest::newRow("name ignores case") << "a%sorvane_lu_value%b"
                                       << "aabcb";
    QTest::newRow("other spelling") << "%MIXED_CASE_VAR%"
                                    << "mc";
    QTest::newRow("exact spelling first") << "%Dup_Name%-%DUP_NAME%"
                                          << "lower-upper";
    QTest::newRow("every occurrence") << "%SORVANE_LU_VALUE%+%Sorvane_Lu_Value%"
                                      << "abc+abc";
    // The reference is removed together with its percent signs and is not left as written.
    QTest::newRow("undefined is empty") << "[%SORVANE_NOT_SET_X%]"
                                        << "[]";
    QTest::newRow("single percent") << "50%"
                                    << "50%";
    QTest::newRow("single percent inside") << "/a%b/c"
                                           << "/a%b/c";
    // The first two signs form a pair and are replaced. The third finds no partner in "/x", so the
    // rest is copied unchanged.
    QTest::newRow("unclosed after a reference") << "%SORVANE_LU_VALUE%/50%/x"
                                                << "abc/50%/x";
    // The second sign closes the first reference, so the third has to open a new one and not pair
    // with the second.
    QTest::newRow("adjacent references") << "%SORVANE_LU_VALUE%%SORVANE_LU_VALUE%"
                                         << "abcabc";
    QTest::newRow("TEMP stands for the temporary folder") << "%TEMP%/x" << tempFolder() + "/x";
    QTest::newRow("TMP too") << "%tmp%/x" << tempFolder() + "/x";
}

void TestLangUtils::expandEnvVars()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExpandEnvVars(text), expected);
}

// The class is declared in a source file and uses Q_OBJECT, so the generated moc code has to be
// included here, after the class, for the program to link.
SORVANE_TEST_MAIN(TestLangUtils)
#include "tst_LangUtils.moc"
