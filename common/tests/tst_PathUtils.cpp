/*
 * Checks the path helper functions of common/PathUtils.h against tables of inputs and expected
 * results. Qt Test runs a function ending in _data first to fill a table, then runs its partner
 * once per row, and the partner fetches the row's values by column name and compares them with the
 * helper's return value. Most checks are pure string work. Only the tests for ExpandIfRelative and
 * NearestExistingDir touch the file system, each in a temporary folder of its own. Throughout, '/'
 * is the separator and case matters in folder comparisons, while drives, shares and backslashes
 * have a special meaning just in StripDrive and the file name checks.
 */
#include "common/PathUtils.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

// Qt Test finds these slots through the meta-object, so a new test has to be declared here under
// private Q_SLOTS, and its table function must have the same name plus _data. The functions
// expandIfRelative and slashToBackslash have no table and run once.
class TestPathUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extensions_data();
    void extensions();
    void addExt_data();
    void addExt();
    void makeFileName_data();
    void makeFileName();
    void parentDir_data();
    void parentDir();
    void comparisons_data();
    void comparisons();
    void relativePaths_data();
    void relativePaths();
    void expandIfRelative();
    void nearestExistingDir_data();
    void nearestExistingDir();
    void fileNames_data();
    void fileNames();
    void notDotDir_data();
    void notDotDir();
    void abbreviatePath_data();
    void abbreviatePath();
    void slashToBackslash();
    void expandRelPathCanonical_data();
    void expandRelPathCanonical();
    void commonPath_data();
    void commonPath();
    void stripDrive_data();
    void stripDrive();
};

void TestPathUtils::extensions_data()
{
    // Values in a row are matched to columns by position, so each newRow must stream them in the
    // order of the addColumn calls. QFETCH later looks a column up by its name and type, so both
    // must agree with the test function.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");  // FileExtNoDot
    QTest::addColumn<QString>("removed");  // RemoveExt
    QTest::addColumn<QString>("replaced");  // ReplaceExt(name, ".ini")
    QTest::addColumn<QString>("delimited");  // AppendPathDelim
    QTest::newRow("plain") << "/a/file.txt"
                           << "txt"
                           << "/a/file"
                           << "/a/file.ini"
                           << "/a/file.txt/";
    QTest::newRow("period in folder only") << "/a.b/file"
                                           << ""
                                           << "/a.b/file"
                                           << "/a.b/file.ini"
                                           << "/a.b/file/";
    QTest::newRow("two extensions") << "x.tar.gz"
                                    << "gz"
                                    << "x.tar"
                                    << "x.tar.ini"
                                    << "x.tar.gz/";
    // The extension is empty, yet RemoveExt still takes the lone period away, so ReplaceExt yields
    // "prog.ini" and not "prog..ini".
    QTest::newRow("trailing period") << "prog."
                                     << ""
                                     << "prog"
                                     << "prog.ini"
                                     << "prog./";
    // A period that starts the file name does not begin an extension. Nothing is removed here, and
    // ReplaceExt appends: ".profile" becomes ".profile.ini".
    QTest::newRow("dotfile") << "/home/u/.profile"
                             << ""
                             << "/home/u/.profile"
                             << "/home/u/.profile.ini"
                             << "/home/u/.profile/";
    QTest::newRow("dotfile with extension") << ".bashrc.bak"
                                            << "bak"
                                            << ".bashrc"
                                            << ".bashrc.ini"
                                            << ".bashrc.bak/";
    // The name ".." has no extension either, so its periods stay and ".ini" follows them directly,
    // which gives the three periods in "/a/...ini".
    QTest::newRow("dot dot") << "/a/.."
                             << ""
                             << "/a/.."
                             << "/a/...ini"
                             << "/a/../";
    // The name after the last delimiter is empty. RemoveExt leaves the path alone, ReplaceExt
    // still appends ".ini", and AppendPathDelim adds no second delimiter.
    QTest::newRow("already delimited") << "/a/"
                                       << ""
                                       << "/a/"
                                       << "/a/.ini"
                                       << "/a/";
    // Empty input stays empty in all four functions. In particular AppendPathDelim must not return
    // "/", which would turn "no folder" into the root.
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("root") << "/"
                          << ""
                          << "/"
                          << "/.ini"
                          << "/";
}

void TestPathUtils::extensions()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, removed);
    QFETCH(QString, replaced);
    QFETCH(QString, delimited);
    // A failed QCOMPARE returns from the function, so the remaining comparisons of that row are
    // not run, but the next rows still are.
    QCOMPARE(FileExtNoDot(name), ext);
    QCOMPARE(RemoveExt(name), removed);
    QCOMPARE(ReplaceExt(name, QStringLiteral(".ini")), replaced);
    QCOMPARE(AppendPathDelim(name), delimited);
}

void TestPathUtils::addExt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    // Mode 0 appends the extension unless the name already has that same one, mode 1 replaces the
    // existing extension, and mode 2 appends in any case. Empty arguments override the mode, as
    // the last three rows show.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("result");
    QTest::newRow("mode 0 no extension") << "prog"
                                         << "ini" << 0 << "prog.ini";
    QTest::newRow("mode 0 same extension") << "prog.ini"
                                           << "ini" << 0 << "prog.ini";
    // The extension is compared without regard to case, and a match leaves the name as it was
    // written: "INI" is not changed to "ini".
    QTest::newRow("mode 0 same extension other case") << "prog.INI"
                                                      << "ini" << 0 << "prog.INI";
    QTest::newRow("mode 0 other extension") << "prog.txt"
                                            << "ini" << 0 << "prog.txt.ini";
    // The period already at the end serves as the separator, so the result has one period, not
    // two.
    QTest::newRow("mode 0 trailing period") << "prog."
                                            << "ini" << 0 << "prog.ini";
    // The whole name is a dotfile without an extension, so it does not count as already having
    // "ini", and one is appended.
    QTest::newRow("mode 0 dotfile") << ".ini"
                                    << "ini" << 0 << ".ini.ini";
    QTest::newRow("mode 0 ext with period") << "prog"
                                            << ".ini" << 0 << "prog.ini";
    QTest::newRow("mode 1 replaces") << "prog.txt"
                                     << "ini" << 1 << "prog.ini";
    QTest::newRow("mode 2 always") << "prog.ini"
                                   << "ini" << 2 << "prog.ini.ini";
    QTest::newRow("empty name") << ""
                                << "ini" << 0 << "";
    QTest::newRow("empty ext") << "prog.txt"
                               << "" << 2 << "prog.txt";
    // An empty extension makes AddExt return the name unchanged even in replace mode. ReplaceExt
    // differs: with an empty extension it shortens "x.txt" to "x".
    QTest::newRow("replace with empty ext") << "x.txt"
                                            << "" << 1 << "x.txt";
}

void TestPathUtils::addExt()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(int, mode);
    QFETCH(QString, result);
    // The ReplaceExt check after this one uses fixed values and not the row, so it is simply
    // repeated for each row.
    QCOMPARE(AddExt(name, ext, mode), result);
    // ReplaceExt with an empty extension drops the old one.
    QCOMPARE(ReplaceExt(QStringLiteral("x.txt"), QString()), QStringLiteral("x"));
}

void TestPathUtils::makeFileName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("result");
    // The extension is a default for names that have none. "a.b" contains a period, so "ini" is
    // not added, and the result is just the folder, a delimiter and the name.
    QTest::newRow("name has a period") << "/Dir"
                                       << "a.b"
                                       << "ini"
                                       << "/Dir/a.b";
    // Neither the delimiter nor the period is doubled when the folder or the extension already
    // brings its own.
    QTest::newRow("delimited folder, ext with period") << "/Dir/"
                                                       << "x"
                                                       << ".ini"
                                                       << "/Dir/x.ini";
    // A name starting with '/' replaces the folder entirely but still receives the default
    // extension.
    QTest::newRow("full name ignores folder") << "/Dir"
                                              << "/y"
                                              << "ini"
                                              << "/y.ini";
    // With an empty folder no delimiter is put in front, because "/y.ini" would be an absolute
    // path and no longer a relative one.
    QTest::newRow("empty folder") << ""
                                  << "y"
                                  << "ini"
                                  << "y.ini";
    QTest::newRow("no ext") << "/Dir"
                            << "y"
                            << ""
                            << "/Dir/y";
    // A colon is an ordinary character here, not a drive.
    QTest::newRow("colon in name") << "/Dir"
                                   << "D:y"
                                   << "ini"
                                   << "/Dir/D:y.ini";
    QTest::newRow("relative folder") << "sub"
                                     << "y"
                                     << "ini"
                                     << "sub/y.ini";
    // Only the file name counts: a period in a folder of Name is no extension.
    QTest::newRow("full name in a dotted folder") << "/Dir"
                                                  << "/a.b/y"
                                                  << "ini"
                                                  << "/a.b/y.ini";
    QTest::newRow("relative name in a dotted folder") << "/Dir"
                                                      << "sub.d/x"
                                                      << ".ini"
                                                      << "/Dir/sub.d/x.ini";
    QTest::newRow("dotted folder, dotted name") << "/Dir"
                                                << "sub.d/x.txt"
                                                << "ini"
                                                << "/Dir/sub.d/x.txt";
    // Here a leading period is enough to suppress the default extension. This differs from AddExt,
    // where ".ini" in mode 0 is treated as having no extension and becomes ".ini.ini".
    QTest::newRow("hidden file name") << "/Dir"
                                      << "sub/.profile"
                                      << "ini"
                                      << "/Dir/sub/.profile";
}

void TestPathUtils::makeFileName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, result);
    QCOMPARE(MakeFileName(folder, name, ext), result);
}

void TestPathUtils::parentDir_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    // Trailing delimiters are dropped before the last element is removed. "/a/b/" is therefore
    // treated as "/a/b" and gives "/a", without a delimiter at the end.
    QTest::newRow("trailing delimiter") << "/a/b/"
                                        << "/a";
    QTest::newRow("two elements") << "/a/b"
                                  << "/a";
    QTest::newRow("one element gives root") << "/a"
                                            << "/";
    // The root maps to itself, so code that climbs with ParentDir has to stop when the result
    // equals the argument, not when it becomes empty.
    QTest::newRow("root is its own parent") << "/"
                                            << "/";
    QTest::newRow("doubled root") << "//"
                                  << "/";
    QTest::newRow("doubled delimiters") << "/a//b//"
                                        << "/a";
    QTest::newRow("relative") << "a/b"
                              << "a";
    QTest::newRow("relative one element") << "a/"
                                          << "a";
    // A single relative element has no parent to name and comes back unchanged, not as an empty
    // string. Together with the row above, "a/" gives "a" and "a" gives "a" again.
    QTest::newRow("bare name") << "a"
                               << "a";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPathUtils::parentDir()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(ParentDir(path), parent);
}

void TestPathUtils::comparisons_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("same");
    QTest::newRow("below") << "/a"
                           << "/a/b" << true << false;
    // A trailing delimiter makes no difference, and a folder counts as inside itself, so callers
    // that need a strict descendant must also test IsSameDir.
    QTest::newRow("same with delimiter") << "/a/"
                                         << "/a" << true << true;
    // Matching goes by whole elements. "/a" is a plain string prefix of "/ab", but the character
    // after it is not a delimiter, so the path is outside.
    QTest::newRow("prefix of a name is not inside") << "/a"
                                                    << "/ab" << false << false;
    QTest::newRow("case matters") << "/A"
                                  << "/a/b" << false << false;
    QTest::newRow("case matters for same") << "/Data"
                                           << "/data" << false << false;
    QTest::newRow("empty base") << ""
                                << "/a" << false << false;
    // An empty path is no folder at all, so two empty strings are neither inside nor the same,
    // although the strings are equal.
    QTest::newRow("both empty") << ""
                                << "" << false << false;
    QTest::newRow("root contains all") << "/"
                                       << "/x/y" << true << false;
    QTest::newRow("outside") << "/a/b"
                             << "/a" << false << false;
}

void TestPathUtils::comparisons()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QFETCH(bool, same);
    QCOMPARE(IsInsideDir(base, path), inside);
    QCOMPARE(IsSameDir(base, path), same);
}

void TestPathUtils::relativePaths_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("full");  // HasFullPath(path)
    QTest::addColumn<QString>("relative");  // MakeRelPath
    QTest::addColumn<QString>("expanded");  // ExpandRelPath
    QTest::newRow("inside") << "/a"
                            << "/a/b/c" << true << "b/c"
                            << "/a/b/c";
    // The folder relative to itself is the empty string. ExpandRelPath gets a full path here and
    // returns it as given, so the trailing delimiter of the base does not appear in the result.
    QTest::newRow("same folder") << "/a/"
                                 << "/a" << true << ""
                                 << "/a";
    // A path outside the base is returned whole. MakeRelPath does not build a form with "..", so
    // its result can still be an absolute path.
    QTest::newRow("outside") << "/a"
                             << "/b/c" << true << "/b/c"
                             << "/b/c";
    QTest::newRow("relative path") << "/a"
                                   << "b/c" << false << "b/c"
                                   << "/a/b/c";
    QTest::newRow("colon is not a drive") << "/a"
                                          << "c:x" << false << "c:x"
                                          << "/a/c:x";
    // No delimiter is inserted for an empty base, otherwise the relative "b" would turn into "/b"
    // at the root.
    QTest::newRow("empty base") << ""
                                << "b" << false << "b"
                                << "b";
    // The doubled backslash is C++ escaping: the path is the two characters \b. It does not start
    // with '/', so it is relative and is joined to the base like any name.
    QTest::newRow("backslash is a name character") << "/a"
                                                   << "\\b" << false << "\\b"
                                                   << "/a/\\b";
}

void TestPathUtils::relativePaths()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(bool, full);
    QFETCH(QString, relative);
    QFETCH(QString, expanded);
    QCOMPARE(HasFullPath(path), full);
    QCOMPARE(MakeRelPath(base, path), relative);
    QCOMPARE(ExpandRelPath(base, path), expanded);
}

void TestPathUtils::expandIfRelative()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Links in the temporary path are resolved first because the results are compared as text, and
    // the system may report the current folder with its links already resolved.
    const QString canonical = QDir(dir.path()).canonicalPath();
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that run later.
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(canonical));
    QCOMPARE(ExpandIfRelative(QStringLiteral("x/y")), canonical + QStringLiteral("/x/y"));
    // Dots are resolved while the trailing delimiter is kept: "./" is dropped, "x/.." cancels
    // itself, and "y/" remains.
    QCOMPARE(ExpandIfRelative(QStringLiteral("./x/../y/")), canonical + QStringLiteral("/y/"));
    // An empty path expands to the current folder itself, with no delimiter added.
    QCOMPARE(ExpandIfRelative(QString()), canonical);
    // A full path is returned untouched. Even its "./" stays, so the result is not necessarily a
    // normalised path.
    QCOMPARE(ExpandIfRelative(QStringLiteral("/abs/./p")), QStringLiteral("/abs/./p"));
    // This has to happen before the function ends, because the destructor of dir then deletes the
    // folder that is still the current one.
    QVERIFY(QDir::setCurrent(old));
}

void TestPathUtils::nearestExistingDir_data()
{
    QTest::addColumn<QString>(
        "relPath");  // below the test folder, or absolute when it starts with '/'
    QTest::addColumn<QString>("result");  // below the test folder; "<default>" for the default
    QTest::newRow("missing below existing") << "Existing/Missing/Deeper"
                                            << "Existing";
    // A folder that exists is returned exactly as passed, with its trailing delimiter. Results
    // found by climbing, as in the row above, have none.
    QTest::newRow("existing folder as it is") << "Existing/"
                                              << "Existing/";
    // "Existing/file" exists but is a regular file, so the search goes on upward until it reaches
    // a real folder.
    QTest::newRow("file is not a folder") << "Existing/file/x"
                                          << "Existing";
    // When nothing below the root exists, the default is returned and not "/". The root is a valid
    // answer only when it is the path asked for, as the next row shows.
    QTest::newRow("missing top folder") << "/sorvane-missing-top/x/y"
                                        << "<default>";
    QTest::newRow("root exists") << "/"
                                 << "/";
    QTest::newRow("relative path") << "rel/x"
                                   << "<default>";
    QTest::newRow("empty") << ""
                           << "<default>";
}

void TestPathUtils::nearestExistingDir()
{
    QFETCH(QString, relPath);
    QFETCH(QString, result);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Existing")));
    // The file is created empty. Its existence is all that matters, as it stands in the way of the
    // path "Existing/file/x".
    QFile file(dir.path() + QStringLiteral("/Existing/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The test never creates this folder: the default is expected back literally.
    const QString def = QStringLiteral("/default");
    QString path = relPath;
    // The temporary folder's name is not known when the table is built, so the prefix is added
    // here. Absolute paths, the empty path and "rel/x" are passed as they stand, since those rows
    // test exactly these forms.
    if (!relPath.isEmpty() && !relPath.startsWith(QLatin1Char('/'))
        && relPath != QLatin1String("rel/x"))
        path = dir.path() + QLatin1Char('/') + relPath;
    // The expected value is mapped in the same way: "<default>" becomes def, an absolute result
    // stays, and anything else is placed below the temporary folder.
    QString expected = result;
    if (result == QLatin1String("<default>"))
        expected = def;
    else if (!result.startsWith(QLatin1Char('/')))
        expected = dir.path() + QLatin1Char('/') + result;
    QCOMPARE(NearestExistingDir(path, def), expected);
}

void TestPathUtils::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("replaced");
    QTest::newRow("plain") << "report 2024.txt" << true << "report 2024.txt";
    // An empty name passes as valid, so callers that need a non-empty name must check for that
    // separately.
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("slash") << "a/b" << false << "a_b";
    QTest::newRow("backslash") << "a\\b" << false << "a_b";
    QTest::newRow("colon") << "c:x" << false << "c_x";
    // Replacement goes character by character: seven invalid characters give seven underscores,
    // and the length of the name does not change.
    QTest::newRow("all windows characters") << "\"*:<>?|" << false << "_______";
    // The explicit length covers 'a', tab, 'b' and the character with code 1. Both control
    // characters are replaced, including the one at the end.
    QTest::newRow("control characters") << QString::fromLatin1("a\tb\x01", 4) << false << "a_b_";
    // Built from a QChar so that the string really holds one zero character. A C string literal
    // would end at the zero and give an empty name, which is valid.
    QTest::newRow("nul") << QString(QChar(0)) << false << "_";
    QTest::newRow("space and unicode")
        << QString::fromUtf8("Grüße ü") << true << QString::fromUtf8("Grüße ü");
    // Code 127 is accepted, unlike the control characters with codes 0, 1 and 9 in the rows above.
    QTest::newRow("del is allowed") << QString(QChar(127)) << true << QString(QChar(127));
}

void TestPathUtils::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, replaced);
    QCOMPARE(IsValidFileName(name), valid);
    // The two functions must agree: in each row the name is valid exactly when replacing leaves it
    // unchanged.
    QCOMPARE(ReplaceInvalidChars(name, QLatin1Char('_')), replaced);
}

void TestPathUtils::notDotDir_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("startChars");
    QTest::addColumn<bool>("notDot");
    // NotDotDirEx rejects what NotDotDir rejects and also any name whose first character occurs in
    // startChars.
    QTest::addColumn<bool>("notDotEx");
    QTest::newRow("dot") << "."
                         << "" << false << false;
    QTest::newRow("dot dot") << ".."
                             << "" << false << false;
    QTest::newRow("dotfile") << ".profile"
                             << "" << true << true;
    QTest::newRow("dotfile with start chars") << ".profile"
                                              << "." << true << false;
    // startChars is a set of single characters, not a prefix: "~tmp" is rejected because '~' is
    // one of the two characters in ".~".
    QTest::newRow("tilde") << "~tmp"
                           << ".~" << true << false;
    QTest::newRow("plain") << "a"
                           << ".~" << true << true;
    // Only "." and ".." are special, so three periods form an ordinary name.
    QTest::newRow("three dots") << "..."
                                << "" << true << true;
    // An empty name has no first character to match, so it passes both checks.
    QTest::newRow("empty") << ""
                           << "." << true << true;
}

void TestPathUtils::notDotDir()
{
    QFETCH(QString, name);
    QFETCH(QString, startChars);
    QFETCH(bool, notDot);
    QFETCH(bool, notDotEx);
    QCOMPARE(NotDotDir(name), notDot);
    QCOMPARE(NotDotDirEx(name, startChars), notDotEx);
}

void TestPathUtils::abbreviatePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("maxLen");
    QTest::addColumn<QString>("result");
    const QString p = QStringLiteral("/home/name/Documents/Backup/file.txt");  // 36 characters
    // The limit is inclusive: 36 characters fit into 36 and nothing is cut.
    QTest::newRow("fits") << p << 36 << p;
    // Whole leading elements are kept while they fit. "/home/name/" has 11 characters and
    // ".../file.txt" has 12, 23 in all. Keeping "Documents/" as well would need 33, more than the
    // 30 allowed.
    QTest::newRow("as much of the beginning as fits") << p << 30 << "/home/name/.../file.txt";
    QTest::newRow("one element less") << p << 35 << "/home/name/Documents/.../file.txt";
    // Keeping "name/" would need 23 characters, one too many, so only "/home/" stays and the
    // result has 18.
    QTest::newRow("only the first element") << p << 22 << "/home/.../file.txt";
    // An exact fit again: '/' plus the 12 characters of ".../file.txt" makes 13.
    QTest::newRow("only the root") << p << 13 << "/.../file.txt";
    QTest::newRow("last element too long") << p << 12 << ".../file.txt";
    // Once the last element does not fit, the result is "..." and the last maxLen - 3 characters,
    // here five: "e.txt".
    QTest::newRow("tail only") << p << 8 << "...e.txt";
    // "Backup/" is the last element including its delimiter. The result has 17 characters; with
    // "name/" it would have 22, over the limit of 20.
    QTest::newRow("trailing delimiter kept with the last element")
        << "/home/name/Documents/Backup/" << 20 << "/home/.../Backup/";
    QTest::newRow("no delimiter") << "abcdefghij" << 6 << "...hij";
    // A limit of 3 leaves room for nothing but the dots, so the path is returned in full, although
    // it is longer than the limit.
    QTest::newRow("max 3 unchanged") << p << 3 << p;
    QTest::newRow("empty") << "" << 10 << "";
}

void TestPathUtils::abbreviatePath()
{
    QFETCH(QString, path);
    QFETCH(int, maxLen);
    QFETCH(QString, result);
    QCOMPARE(AbbreviatePath(path, maxLen), result);
    // This bound holds for each row: the result keeps to the limit, or it is the unchanged path,
    // which covers very small limits.
    QVERIFY(result.size() <= qMax(maxLen, 3) || result == path);
}

void TestPathUtils::slashToBackslash()
{
    QCOMPARE(SlashToBackslash(QStringLiteral("/a/b/c")), QStringLiteral("\\a\\b\\c"));
    // Existing backslashes stay, so the conversion cannot be undone: "a/b" and "a\b" both end up
    // as "a\b".
    QCOMPARE(SlashToBackslash(QStringLiteral("a\\b")), QStringLiteral("a\\b"));
    QCOMPARE(SlashToBackslash(QString()), QString());
}

void TestPathUtils::expandRelPathCanonical_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // A full path is returned as it is, with its ".." unresolved. Only relative paths are joined
    // to the base and cleaned.
    QTest::newRow("absolute unchanged") << "/base"
                                        << "/x/../y"
                                        << "/x/../y";
    QTest::newRow("relative") << "/base/dir"
                              << "sub/file"
                              << "/base/dir/sub/file";
    // The joined path is "/base/dir/./a/../../b": the first ".." cancels "a", the second removes
    // "dir". The result may therefore lie outside the base folder.
    QTest::newRow("dots resolved") << "/base/dir"
                                   << "./a/../../b"
                                   << "/base/b";
    QTest::newRow("doubled separators") << "/base//dir/"
                                        << "a//b"
                                        << "/base/dir/a/b";
    QTest::newRow("colon is ordinary") << "/base"
                                       << "c:x"
                                       << "/base/c:x";
    QTest::newRow("backslash is ordinary") << "/base"
                                           << "a\\b"
                                           << "/base/a\\b";
    // The result is the cleaned base, so its trailing delimiter is lost.
    QTest::newRow("empty path") << "/base/dir/"
                                << ""
                                << "/base/dir";
    // The dots are resolved even without a base, and the result stays relative.
    QTest::newRow("empty base") << ""
                                << "a/./b"
                                << "a/b";
    // A single name of 300 characters must come back whole: the result has 306 characters and is
    // not cut off.
    QTest::newRow("longer than 260")
        << "/base" << QString(300, QLatin1Char('x')) << "/base/" + QString(300, QLatin1Char('x'));
}

void TestPathUtils::expandRelPathCanonical()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ExpandRelPathCanonical(base, path), expected);
}

void TestPathUtils::commonPath_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    // When the paths part at some element, the result ends with the delimiter after the last
    // common folder.
    QTest::newRow("common folder") << "/A/b/x.txt"
                                   << "/A/b/y.txt"
                                   << "/A/b/";
    QTest::newRow("case counts") << "/A/b/x.txt"
                                 << "/a/B/y.txt"
                                 << "/";
    QTest::newRow("A is the common part") << "/A/b"
                                          << "/A/b/c/d"
                                          << "/A/b";
    // The result is a leading piece of A, so swapping the arguments can change it. Here A
    // continues after "/A/b" and its delimiter is included; in the row above A ends there and no
    // delimiter is added.
    QTest::newRow("B is the common part") << "/A/b/c"
                                          << "/A/b"
                                          << "/A/b/";
    QTest::newRow("equal") << "/A/b"
                           << "/A/b"
                           << "/A/b";
    // "/A/b" is a common string prefix, but "bc" and "b" are different elements, so the result
    // goes back to "/A/".
    QTest::newRow("prefix of an element is no match") << "/A/bc/x"
                                                      << "/A/b/x"
                                                      << "/A/";
    QTest::newRow("only the root") << "/x"
                                   << "/y"
                                   << "/";
    QTest::newRow("relative, nothing common") << "a/x"
                                              << "b/x"
                                              << "";
    // The absolute path has the root as its first part and the relative one does not, so nothing
    // is common despite the equal names.
    QTest::newRow("relative and absolute") << "a/x"
                                           << "/a/x"
                                           << "";
    QTest::newRow("relative common") << "a/b/x"
                                     << "a/b/y"
                                     << "a/b/";
    QTest::newRow("trailing separator kept from A") << "/A/b/"
                                                    << "/A/b/c"
                                                    << "/A/b/";
    QTest::newRow("empty") << ""
                           << "/a"
                           << "";
}

void TestPathUtils::commonPath()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    QCOMPARE(CommonPath(a, b), expected);
}

// StripDrive turns any path, Windows forms included, into a relative one with '/' as separator.
// The rows cover what is dropped (drives, shares, empty, "." and ".." elements) and which similar
// names have to survive.
void TestPathUtils::stripDrive_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive") << "C:\\data\\x"
                           << "data/x";
    QTest::newRow("drive only") << "C:"
                                << "";
    QTest::newRow("drive root") << "C:\\"
                                << "";
    // A drive letter is removed even when no separator follows it, so "x" becomes the first
    // element.
    QTest::newRow("drive relative") << "c:x\\y"
                                    << "x/y";
    // Unescaped, the path is \\server\share\x\y. Server and share go together, as they take the
    // place of a drive.
    QTest::newRow("share") << "\\\\server\\share\\x\\y"
                           << "x/y";
    QTest::newRow("share only") << "\\\\server\\share"
                                << "";
    QTest::newRow("share in slashes") << "//server/share/x"
                                      << "x";
    QTest::newRow("long drive form") << "\\\\?\\C:\\x"
                                     << "x";
    QTest::newRow("long share form") << "\\\\?\\UNC\\server\\share\\x"
                                     << "x";
    QTest::newRow("relative unchanged") << "data/x.txt"
                                        << "data/x.txt";
    QTest::newRow("leading slash") << "/etc/passwd"
                                   << "etc/passwd";
    // Two leading slashes announce a share, which here uses up both names and leaves nothing. With
    // one leading slash, as in an earlier row, both names are kept.
    QTest::newRow("leading double slash read as a share") << "///etc/passwd"
                                                          << "";
    QTest::newRow("parent elements") << "../../etc/passwd"
                                     << "etc/passwd";
    // Parent elements are dropped, not resolved: "a/../../b" becomes "a/b", where resolving it
    // would give "../b".
    QTest::newRow("parent in the middle") << "a/../../b"
                                          << "a/b";
    QTest::newRow("parent after drive") << "C:\\..\\..\\x"
                                        << "x";
    QTest::newRow("parent after share") << "\\\\s\\h\\..\\x"
                                        << "x";
    QTest::newRow("dots and empty elements") << "a/./b//c/."
                                             << "a/b/c";
    QTest::newRow("only parents") << "../.."
                                  << "";
    QTest::newRow("three dots are a name") << ".../x"
                                           << ".../x";
    QTest::newRow("dotted names stay") << "..a/b.."
                                       << "..a/b..";
    // Only a single letter before the colon makes a drive, so "ab:" remains part of the name.
    QTest::newRow("colon later is a name") << "ab:c/d"
                                           << "ab:c/d";
    QTest::newRow("empty") << ""
                           << "";
    // Removing one drive can expose another, so removal has to be repeated. Stopping after the
    // first would leave "C:..", which a second call would change again.
    QTest::newRow("repeated drives") << "C:C:..\\x"
                                     << "x";
    QTest::newRow("drive after a share") << "\\\\s\\h\\D:\\x"
                                         << "x";
    // The length 5 is given because the zero would otherwise end the string after "..". The zero
    // becomes '_', and the element ".._" is then an ordinary name, not a parent element.
    QTest::newRow("zero after parent") << QString::fromUtf16(u"..\0/x", 5) << ".._/x";
    QTest::newRow("trailing slash") << "a/b/"
                                    << "a/b";
    QTest::newRow("dot at the end") << "a/."
                                    << "a";
    // The ".." is dropped without taking "a" with it, so the result is "a" and not empty.
    QTest::newRow("parent at the end") << "a/.."
                                       << "a";
    QTest::newRow("drive first") << "C:x/y"
                                 << "x/y";
    QTest::newRow("hidden names stay") << ".a/.b/..c"
                                       << ".a/.b/..c";
    QTest::newRow("one letter") << "a"
                                << "a";
    QTest::newRow("zero inside a name") << QString::fromUtf16(u"a\0b/c", 5) << "a_b/c";
}

void TestPathUtils::stripDrive()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString result = StripDrive(path);
    QCOMPARE(result, expected);
    QCOMPARE(StripDrive(result), result);  // clean in its turn
    // Whatever the name, joined to a target it stays inside it.
    const QString joined = QDir::cleanPath(QStringLiteral("/target/") + result);
    // cleanPath resolves any ".." left in the result, so a surviving one would show up as a path
    // outside "/target". An empty result gives exactly "/target". The delimiter in the second
    // comparison keeps a neighbour such as "/targetx" from matching.
    QVERIFY2(joined == QLatin1String("/target") || joined.startsWith(QLatin1String("/target/")),
        qPrintable(joined));
}

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc is included below, after
// the full class definition it depends on.
SORVANE_TEST_MAIN(TestPathUtils)
#include "tst_PathUtils.moc"
