#pragma once

// The suite's language file, the start options "lang", "ini" and "portable", the choice of
// the interface language and the set-up of translation.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Full path of the suite's language file; empty until InitConfigAndLanguage runs.
extern QString ConfigFileName;
// The language in use (two lower-case letters); empty until SelectLanguage runs.
extern QString LanguageCode;

// The start-up entry: finds the language file in Folder (relative: below the
// application-data folder) or where the start options put it, adds the text Domains in
// order and switches to the chosen language.
void InitConfigAndLanguage(
    const QString& Folder, const QString& ConfigName, const QStringList& Domains);

// Scans ProgramArgs for "lang", "ini" and "portable", moves ConfigFileName as "ini" and
// "portable" ask, and gives the language code of "lang", else the language file's; empty
// when neither names one. A settings file named by "ini" that cannot be used is noted for
// IniOptionProblem.
QString ReadStartOptions();

// Why the settings file that the "ini" option names cannot be used (IniFileProblem); empty
// when there was none or it can. StartMainForm reports it. The file is the one the program's
// rule (SetIniOptionFileRule) finds, asked when this is called, and then only when it is
// missing (the program says itself why a file it reads cannot be used); without a rule, the
// one the last ReadStartOptions found (IniOptionFile).
QString IniOptionProblem();

// How the running program finds the settings file that its own "ini" option names, from its
// arguments: each program resolves a name its own way (in its settings folder, say), and one
// whose "ini" names no settings file gives the empty text. An empty Rule restores the default.
void SetIniOptionFileRule(std::function<QString(const QStringList& Args)> Rule);

// One word of a program's command line, as its parser tests it and its help shows it.
struct TOptionWord {
    const char* Word;  // lower case; any beginning of it selects it
    const char* Value;  // what follows the colon, as the help names it ("FILE"); nullptr: none
    const char* Text;  // what it does (translated when shown); nullptr: a start option, whose
        // text is StartOptionTable's
};
using TOptionTable = std::vector<TOptionWord>;

// The words of Table, in its order.
QStringList OptionWords(const TOptionTable& Table);

// The start options every program reads before its window exists: "lang", "ini", "portable".
const TOptionTable& StartOptionTable();

// ReadStartOptions, or the desktop's language when that gives none; kept in LanguageCode.
QString SelectLanguage();

// The user's interface language from LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first that
// is set); "en" for the C locale or a language without a two-letter code.
QString GetUILanguageCode();

// The two-letter code of a Windows language identifier (its low 10 bits); "en" for any
// language not in the table.
QString LangIdToIsoCode(int LangId);

// Replaces each %NAME% by the value of environment variable NAME (the empty text when it is
// not set): the exact name first, else the name ignoring case; TEMP and TMP stand for the
// temporary folder when not set. A percent sign without a partner stays as written.
QString ExpandEnvVars(const QString& Text);

// The parts of the start options, for ReadStartOptions and its tests.
struct TStartOptions {
    QString Code;  // from "lang"; empty when not given or not two letters
    QString IniArg;  // from "ini" (environment expanded), or ProgramDir for "portable"
    bool Portable = false;
    bool IniGiven = false;  // IniArg comes from "ini"
};

// Reads the start options from Args; ProgDir stands for the program folder of "portable".
TStartOptions ParseStartOptions(const QStringList& Args, const QString& ProgDir);

// The settings file that the "ini" option names, as the program finds it: a relative name counts
// from ProgDir when Portable, else from the current folder. Empty when "ini" was not given or
// names a folder (its value ends in "/").
QString IniOptionFile(const TStartOptions& Options, const QString& ProgDir);

// Where the "ini" value IniArg puts the language file, which is now ConfigFile: beside the
// named INI file under the suite's name, or in portable mode under the INI file's own name
// with ".cfg"; a relative folder counts from ProgDir when Portable, else from the current
// folder.
QString MoveConfigFileName(
    const QString& ConfigFile, const QString& IniArg, bool Portable, const QString& ProgDir);

// Text's first two characters lower-cased when they are letters A to Z; otherwise empty, so
// that the code can safely become part of a catalogue path.
QString CheckedLanguageCode(const QString& Text);

// Folder when it is a full path; otherwise taken below the application-data folder (below
// ProgramDir when there is none).
QString ExpandBelowAppData(const QString& Folder);
