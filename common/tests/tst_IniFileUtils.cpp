/*
 * Checks the ini classes TMemIniFile and TUnicodeIniFile and the free functions around them
 * against exact bytes, against files made or read by iconv and Python's configparser, and against
 * folders, devices and disks that make a save fail. Slots that use QFETCH run once per row of the
 * matching _data function. The slots share one temporary folder, so file names are kept apart or
 * leftovers removed. A writing object may save when it is destroyed, so scopes and reset() calls
 * mark the moment a file is written. Two tests start this program again without privileges; the
 * same function then takes its child branch and finds its folder through an environment variable.
 */
#include "common/IniFileUtils.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using sorvane::test::isUnprivilegedRun;
using sorvane::test::runSelfUnprivileged;

namespace {

// Output of a bash script; fails the test when it does not exit with 0.
QByteArray runBash(const QString& script, bool* ok)
{
    QProcess p;
    // The script is passed as one argument, so it needs no quoting beyond its own. If bash does
    // not start or runs over 60 seconds, waitForFinished gives false and the exit status is not
    // consulted.
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        qWarning() << "script failed:" << script << p.readAllStandardError();
    // Output is returned even after a failure, so callers must check ok before they use it.
    return p.readAllStandardOutput();
}

// Prefers the system interpreter by its full path and otherwise leaves the search to PATH.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// The arguments follow the code after -c, so the script finds the first one in sys.argv[1]. As
// with runBash, failure is reported through ok and not as a test failure.
QByteArray runPython(const QString& code, const QStringList& args, bool* ok)
{
    QProcess p;
    p.start(python(), QStringList {QStringLiteral("-c"), code} + args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        qWarning() << "python failed:" << p.readAllStandardError();
    return p.readAllStandardOutput();
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison
// proves that the file exists just when the expected bytes are not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The check macros return from the function they stand in: a failure here is recorded, but the
// calling test normally goes on. The file is closed on return, so the next reader sees the bytes.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Passed as the default of ReadString, so that an absent key can be told from a key with an empty
// value.
const QString Missing = QStringLiteral("<missing>");

}  // namespace

// Qt Test runs the private slots in the order of their declaration, on one object, so files left
// in m_dir by one slot or row are still there for the next.
class TestIniFileUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void readRules_data();
    void readRules();
    void sectionsAndKeys();
    void handWrittenEncodings_data();
    void handWrittenEncodings();
    void readInt64_data();
    void readInt64();
    void readBool_data();
    void readBool();

    void newFileIsByteExact();
    void readForNeverWrites();
    void writeKeepsEncodingValue();
    void eraseSectionValuesKeepsHeader();
    void roundTrip_data();
    void roundTrip();
    void readByConfigParser();
    void writtenByConfigParser_data();
    void writtenByConfigParser();
    void keepsEncodingOfExistingFile_data();
    void keepsEncodingOfExistingFile();
    void refusedNames_data();
    void refusedNames();
    void storableOddNames_data();
    void storableOddNames();

    void modeOfNewAndExistingFiles();
    void writesThroughSymlink();
    void failedSaveInUnwritableFolder();
    void unreadableFileIsNeverOverwritten();
    void noSettingsFileInPlace_data();
    void noSettingsFileInPlace();
    void iniFileProblem_data();
    void iniFileProblem();
    void manySmallSectionsAndLargeOnes();
    void failedSaveOnFullDisk();
    void destructorReportsFailure();
    void destructorSavesOnlyWhatWasBuilt_data();
    void destructorSavesOnlyWhatWasBuilt();

    void readIniInteger_data();
    void readIniInteger();

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

// Qt Test calls this before each test function and each data row; a failure here keeps that one
// from running.
void TestIniFileUtils::init()
{
    QVERIFY(m_dir.isValid());
}

void TestIniFileUtils::readRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("[A]\r\nk=v\r\n") << "A"
                           << "k"
                           << "v";
    QTest::newRow("section ignores case") << QByteArray("[Opts]\nk=v\n") << "oPTS"
                                          << "k"
                                          << "v";
    QTest::newRow("key ignores case") << QByteArray("[A]\nKey=v\n") << "A"
                                      << "kEY"
                                      << "v";
    // Case is ignored beyond ASCII too: "Ä" matches "ä" and "Öl" matches "öL".
    QTest::newRow("non-ASCII case") << QByteArray("[Ä]\nÖl=v\n") << "ä"
                                    << "öL"
                                    << "v";
    // K is the same key as k, and the earlier line counts.
    QTest::newRow("first duplicate wins") << QByteArray("[A]\nk=1\nK=2\n") << "A"
                                          << "k"
                                          << "1";
    // [a] continues [A] although [B] lies between them, so j is found under A.
    QTest::newRow("duplicate section merged")
        << QByteArray("[A]\nk=1\n[B]\nx=0\n[a]\nj=2\nk=3\n") << "A"
        << "j"
        << "2";
    QTest::newRow("duplicate section keeps first key") << QByteArray("[A]\nk=1\n[a]\nk=3\n") << "A"
                                                       << "k"
                                                       << "1";
    QTest::newRow("comment line") << QByteArray("[A]\n;k=1\nk=2\n") << "A"
                                  << "k"
                                  << "2";
    QTest::newRow("indented comment") << QByteArray("[A]\n  ;k=1\n") << "A"
                                      << "k" << Missing;
    // A semicolon starts a comment but a hash does not, so the hash is part of the key's name.
    QTest::newRow("hash is no comment") << QByteArray("[A]\n#k=1\n") << "A"
                                        << "#k"
                                        << "1";
    // Blanks and tabs go at both ends of the section name, the key and the value; the one inside
    // "v w" stays.
    QTest::newRow("names and values trimmed") << QByteArray("[ A ]\n\t k \t=  v w \t\n") << "A"
                                              << "k"
                                              << "v w";
    QTest::newRow("quotes kept") << QByteArray("[A]\nk=\"v\"\n") << "A"
                                 << "k"
                                 << "\"v\"";
    QTest::newRow("line without equals ignored") << QByteArray("[A]\njunk\nk=v\n") << "A"
                                                 << "junk" << Missing;
    // The line is split at its first equals sign, so "a=b" is left as the value.
    QTest::newRow("value with equals") << QByteArray("[A]\nk=a=b\n") << "A"
                                       << "k"
                                       << "a=b";
    QTest::newRow("empty value exists") << QByteArray("[A]\nk=\n") << "A"
                                        << "k"
                                        << "";
    QTest::newRow("empty name ignored") << QByteArray("[A]\n=v\n") << "A"
                                        << "" << Missing;
    QTest::newRow("key before any section ignored") << QByteArray("k=v\n[A]\n") << "A"
                                                    << "k" << Missing;
    QTest::newRow("LF endings") << QByteArray("[A]\nk=1\nj=2") << "A"
                                << "j"
                                << "2";
    // A lone CR ends a line as well.
    QTest::newRow("CR endings") << QByteArray("[A]\rk=1\rj=2\r") << "A"
                                << "j"
                                << "2";
    QTest::newRow("mixed endings") << QByteArray("[A]\r\n\r\rk=1\n\r\nj=2") << "A"
                                   << "j"
                                   << "2";
    // The name runs to the last bracket of the line: "[a]b]" gives "a]b".
    QTest::newRow("section header runs to last bracket") << QByteArray("[a]b]\nk=v\n") << "a]b"
                                                         << "k"
                                                         << "v";
    // "[B] x" does not end in a bracket, so it opens no section and k2 still belongs to A.
    QTest::newRow("bracket line with text after is no header")
        << QByteArray("[A]\nk=1\n[B] x\nk2=2\n") << "A"
        << "k2"
        << "2";
    QTest::newRow("missing section") << QByteArray("[A]\nk=1\n") << "B"
                                     << "k" << Missing;
    QTest::newRow("empty file") << QByteArray() << "A"
                                << "k" << Missing;
    // The length must be given, as the text would otherwise end at the NUL: 4 bytes for the header
    // line and 6 for the key line make 10.
    QTest::newRow("NUL inside value kept") << QByteArray("[A]\nk=a\0b\n", 10) << "A"
                                           << "k" << QString::fromUtf8("a\0b", 3);
}

void TestIniFileUtils::readRules()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, ident);
    QFETCH(QString, expected);
    TMemIniFile ini;
    ini.LoadFromBytes(file);
    QCOMPARE(ini.ReadString(section, ident, Missing), expected);
    // Both ways of asking must agree: a row that expects Missing also expects ValueExists to be
    // false, while an empty value counts as existing.
    QCOMPARE(ini.ValueExists(section, ident), expected != Missing);
}

void TestIniFileUtils::sectionsAndKeys()
{
    TMemIniFile ini;
    // [b] is merged into [B], and Z=3 is hidden behind z=1. What remains visible in B is z, a and
    // m, in file order.
    ini.LoadFromBytes("[B]\nz=1\na=2\nZ=3\n[A]\n[b]\nm=4\n");
    QCOMPARE(ini.ReadSections(), QStringList({"B", "A"}));
    QCOMPARE(ini.ReadSection("b"), QStringList({"z", "a", "m"}));
    QCOMPARE(ini.ReadSectionValues("B"), QStringList({"z=1", "a=2", "m=4"}));
    QVERIFY(ini.SectionExists("a"));
    QVERIFY(!ini.SectionExists("C"));

    // Deleting a duplicated key removes it, not just its first line.
    ini.DeleteKey("B", "Z");
    QVERIFY(!ini.ValueExists("B", "z"));
    QCOMPARE(ini.ReadSection("B"), QStringList({"a", "m"}));
    // Erasing takes both blocks of the merged section, [B] and [b]; otherwise the second would
    // come back into view.
    ini.EraseSection("b");
    QCOMPARE(ini.ReadSections(), QStringList({"A"}));
    // A section written anew goes to the end, so B now follows A.
    ini.WriteString("B", "k", "v");
    QCOMPARE(ini.ReadSections(), QStringList({"A", "B"}));
    QCOMPARE(ini.ReadString("b", "K", {}), QStringLiteral("v"));
}

void TestIniFileUtils::handWrittenEncodings_data()
{
    QTest::addColumn<QString>("script");  // writes the file to $F
    QTest::addColumn<int>("encoding");

    // The backslashes are doubled so that the escapes reach printf inside bash, which turns them
    // into line ends and quotes. The text uses characters that Windows-1252 has too, so it suits
    // each of the five encodings.
    const QString text = QStringLiteral("[Sect]\\r\\nName=Grüße € \\\"x\\\"\\r\\n");
    QTest::newRow("UTF-16LE with BOM") << QStringLiteral(
        "{ printf '\\xff\\xfe'; printf '%1' | iconv -f UTF-8 -t UTF-16LE; } > \"$F\"")
                                              .arg(text)
                                       << int(TIniEncoding::Utf16LE);
    QTest::newRow("UTF-16BE with BOM") << QStringLiteral(
        "{ printf '\\xfe\\xff'; printf '%1' | iconv -f UTF-8 -t UTF-16BE; } > \"$F\"")
                                              .arg(text)
                                       << int(TIniEncoding::Utf16BE);
    QTest::newRow("UTF-8 with BOM")
        << QStringLiteral("{ printf '\\xef\\xbb\\xbf'; printf '%1'; } > \"$F\"").arg(text)
        << int(TIniEncoding::Utf8Bom);
    QTest::newRow("UTF-8 without BOM")
        << QStringLiteral("printf '%1' > \"$F\"").arg(text) << int(TIniEncoding::Utf8);
    // There is no mark for this encoding. It is recognised because bytes such as the one for ü
    // followed by ß are not valid UTF-8.
    QTest::newRow("Windows-1252")
        << QStringLiteral("printf '%1' | iconv -f UTF-8 -t WINDOWS-1252 > \"$F\"").arg(text)
        << int(TIniEncoding::Windows1252);
}

void TestIniFileUtils::handWrittenEncodings()
{
    QFETCH(QString, script);
    QFETCH(int, encoding);
    const QString file = path(QStringLiteral("hand.ini"));
    bool ok = false;
    // The path is put between single quotes in the script, so it must not contain one itself.
    runBash(QStringLiteral("F='%1'; ").arg(file) + script, &ok);
    QVERIFY(ok);
    TMemIniFile ini(file);
    QCOMPARE(int(ini.Encoding()), encoding);
    // The file has "Sect" and "Name", so the lookup also shows that names ignore case after
    // decoding.
    QCOMPARE(ini.ReadString("sect", "name", Missing), QStringLiteral("Grüße € \"x\""));
}

void TestIniFileUtils::readInt64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    // Has to equal the default passed in readInt64, because rows that expect def stand for text
    // that is no number.
    const qint64 def = 77;
    QTest::newRow("decimal") << "1234" << qint64(1234);
    QTest::newRow("0x") << "0x1F" << qint64(31);
    QTest::newRow("0X") << "0X1f" << qint64(31);
    QTest::newRow("dollar") << "$1F" << qint64(31);
    QTest::newRow("0x alone") << "0x" << def;
    QTest::newRow("dollar alone") << "$" << def;
    QTest::newRow("trailing letters") << "12abc" << def;
    QTest::newRow("negative") << "-5" << qint64(-5);
    QTest::newRow("plus sign") << "+5" << qint64(5);
    // The sign comes before the hex mark: -$1F is -(16 + 15) = -31.
    QTest::newRow("negative hex") << "-$1F" << qint64(-31);
    QTest::newRow("blanks around") << "  42 \t" << qint64(42);
    QTest::newRow("blank inside") << "4 2" << def;
    QTest::newRow("empty") << "" << def;
    QTest::newRow("lone minus") << "-" << def;
    // Up to sixteen hex digits are taken as a 64-bit pattern, so all ones give -1, and the top bit
    // alone gives the smallest value in the next row.
    QTest::newRow("all hex ones is -1") << "$FFFFFFFFFFFFFFFF" << qint64(-1);
    QTest::newRow("hex sign bit") << "0x8000000000000000" << std::numeric_limits<qint64>::min();
    // Leading zeros do not count towards the sixteen digits.
    QTest::newRow("leading hex zeros") << "$00000000000000000001" << qint64(1);
    // A 1 followed by sixteen zeros is 2^64 and needs a 65th bit, so the default is returned
    // instead of a wrapped 0.
    QTest::newRow("17 hex digits overflow") << "$10000000000000000" << def;
    QTest::newRow("max") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    QTest::newRow("max + 1 overflows") << "9223372036854775808" << def;
    // The magnitude here is one more than the largest qint64, so a parser that reads the digits as
    // a positive qint64 and negates afterwards would fail on this row.
    QTest::newRow("min") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
    QTest::newRow("min - 1 overflows") << "-9223372036854775809" << def;
    QTest::newRow("far beyond") << "99999999999999999999999" << def;
    // Unicode counts these as digits, but just 0 to 9 are accepted in a number.
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("٣") << def;
    QTest::newRow("fullwidth digit") << QString::fromUtf8("１") << def;
}

void TestIniFileUtils::readInt64()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    // The file does not exist, which reading tolerates; LoadFromBytes then supplies the content,
    // so nothing touches the disk.
    auto ini = TUnicodeIniFile::CreateForRead(path(QStringLiteral("none.ini")));
    ini->LoadFromBytes(QStringLiteral("[S]\nv=%1\n").arg(text).toUtf8());
    QCOMPARE(ini->ReadInt64("S", "v", 77), expected);
}

void TestIniFileUtils::readBool_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("1") << "1" << false << true;
    // A number other than 0 counts as true, negative ones included.
    QTest::newRow("other number") << "-7" << false << true;
    QTest::newRow("hex zero") << "$0" << true << false;
    // Words are not understood. The default is false here, so a parser that knew "true" would be
    // noticed.
    QTest::newRow("word true gives default") << "true" << false << false;
    QTest::newRow("empty gives default") << "" << true << true;
}

void TestIniFileUtils::readBool()
{
    QFETCH(QString, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const QString file = path(QStringLiteral("bool.ini"));
    writeAll(file, QStringLiteral("[S]\r\nb=%1\r\n").arg(text).toUtf8());
    QCOMPARE(ReadIniBool(file, "s", "B", defaultValue), expected);
    // A missing file must give the row's default, whatever the text above was.
    QCOMPARE(
        ReadIniBool(path(QStringLiteral("missing.ini")), "s", "B", defaultValue), defaultValue);
}

void TestIniFileUtils::newFileIsByteExact()
{
    const QString file = path(QStringLiteral("new.ini"));
    // Opening for write adds the marker section, and that alone is enough for the destructor to
    // create the file.
    TUnicodeIniFile::CreateForWrite(file).reset();
    bool ok = false;
    // The expected bytes come from iconv, so an encoding error in the tested code cannot hide in
    // the expectation as well.
    const QByteArray expected = runBash(
        QStringLiteral("printf '\\xff\\xfe'; printf '[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n' "
                       "| iconv -f UTF-8 -t UTF-16LE"),
        &ok);
    QVERIFY(ok);
    QCOMPARE(readAll(file), expected);

    // A second section follows after a blank line.
    {
        // Reopening must not add the marker twice. The program name joins the existing [Unicode]
        // section, and [Job] starts after one blank line.
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        ini->WriteProgramInfo("Program", "Unstow");
        ini->WriteInt64("Job", "Size", -42);
        ini->UpdateFile();
    }
    const QByteArray expected2 = runBash(
        QStringLiteral(
            "printf '\\xff\\xfe'; printf '[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n"
            "Program=Unstow\\r\\n\\r\\n[Job]\\r\\nSize=-42\\r\\n' | iconv -f UTF-8 -t UTF-16LE"),
        &ok);
    QVERIFY(ok);
    QCOMPARE(readAll(file), expected2);
}

void TestIniFileUtils::readForNeverWrites()
{
    const QString file = path(QStringLiteral("absent.ini"));
    {
        auto ini = TUnicodeIniFile::CreateForRead(file);
        QVERIFY(ini->ReadOnly());
        // The marker section is added for writers but not for readers.
        QCOMPARE(ini->ReadString("Unicode", "Encoding", Missing), Missing);
        // Writing and saving on a reading object raise no error; they just leave no file behind.
        ini->WriteString("A", "k", "v");
        ini->UpdateFile();
    }
    QVERIFY(!QFile::exists(file));
}

void TestIniFileUtils::writeKeepsEncodingValue()
{
    const QString file = path(QStringLiteral("enc.ini"));
    // A UTF-8 file whose Encoding value names something else. After the save the bytes are
    // UTF-16LE, yet the value is still "Other": an existing value is kept as plain data and does
    // not steer the encoding.
    writeAll(file, "[Unicode]\nEncoding=Other\n[A]\nk=1\n");
    TUnicodeIniFile::CreateForWrite(file).reset();
    TMemIniFile back(file);
    QCOMPARE(back.Encoding(), TIniEncoding::Utf16LE);
    QCOMPARE(back.ReadString("Unicode", "Encoding", {}), QStringLiteral("Other"));
    QCOMPARE(back.ReadString("A", "k", {}), QStringLiteral("1"));

    // Cleared: only the marker section is left.
    TUnicodeIniFile::CreateForWrite(file, true).reset();
    TMemIniFile cleared(file);
    QCOMPARE(cleared.ReadSections(), QStringList({"Unicode"}));
    QCOMPARE(cleared.ReadString("Unicode", "Encoding", {}), QStringLiteral("UTF-16LE"));
}

void TestIniFileUtils::eraseSectionValuesKeepsHeader()
{
    const QString file = path(QStringLiteral("erase.ini"));
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteString("A", "k", "1");
        ini->WriteString("B", "k", "2");
        // Takes the keys but leaves the header, so A keeps its place before B; EraseSection would
        // drop both.
        ini->EraseSectionValues("a");
    }
    TMemIniFile back(file);
    QCOMPARE(back.ReadSections(), QStringList({"Unicode", "A", "B"}));
    QVERIFY(back.ReadSection("A").isEmpty());
    // An empty section is still written as its header, followed by the blank line that separates
    // sections.
    QVERIFY(back.Text().contains(QStringLiteral("\r\n[A]\r\n\r\n[B]\r\n")));
}

void TestIniFileUtils::roundTrip_data()
{
    QTest::addColumn<QString>("value");
    // These characters lie above U+FFFF and take two UTF-16 units each, which must stay together.
    QTest::newRow("non-BMP") << QString::fromUtf8("𝄞 😀 𠜎");
    QTest::newRow("hash") << "#not a comment #";
    QTest::newRow("quotes") << "\"quoted\" and \"";
    QTest::newRow("ampersand") << "Save && &Load";
    // A semicolon starts a comment at the start of a line, but not at the start of a value.
    QTest::newRow("semicolon") << ";x";
    QTest::newRow("brackets and equals") << "[a]=b";
    QTest::newRow("Latin-1 and Euro") << QString::fromUtf8("ÿ€");
    // QString::trimmed would strip no-break spaces, so this row fails if values are trimmed with
    // it.
    QTest::newRow("NBSP kept") << QString::fromUtf8("\u00a0a\u00a0");
}

void TestIniFileUtils::roundTrip()
{
    QFETCH(QString, value);
    const QString file = path(QStringLiteral("round.ini"));
    // The rows share one file name; without the removal a row would start with the value of the
    // one before.
    QFile::remove(file);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        ini->WriteString(QStringLiteral("Sect"), QStringLiteral("Key"), value);
        ini->UpdateFile();
    }
    auto back = TUnicodeIniFile::CreateForRead(file);
    QCOMPARE(back->ReadString("Sect", "Key", Missing), value);
}

void TestIniFileUtils::readByConfigParser()
{
    const QString file = path(QStringLiteral("forpython.ini"));
    QFile::remove(file);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        ini->WriteProgramInfo("Program", "Nestkeep");
        ini->WriteString("Paths", "Source", QString::fromUtf8("/data/Grüße/𝄞"));
        ini->WriteString("Paths", "Quote", "\"a\" #b & c");
        ini->WriteInt64("Numbers", "Big", std::numeric_limits<qint64>::min());
        ini->UpdateFile();
    }
    // Setting optionxform to str keeps the case of keys, which configparser would otherwise lower.
    // Without interpolation, percent signs have no special meaning. The 'utf-16' codec takes the
    // byte order from the mark at the start of the file.
    const QString code = QStringLiteral(
        "import configparser, json, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "with open(sys.argv[1], encoding='utf-16') as f:\n"
        "    c.read_file(f)\n"
        "sys.stdout.buffer.write(json.dumps({s: dict(c[s]) for s in c.sections()}).encode())\n");
    bool ok = false;
    const QByteArray json = runPython(code, {file}, &ok);
    QVERIFY(ok);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    // QJsonObject returns its keys sorted, so this is not the order in the file.
    QCOMPARE(root.keys(), QStringList({"Numbers", "Paths", "Unicode"}));
    QCOMPARE(root["Unicode"].toObject()["Encoding"].toString(), QStringLiteral("UTF-16LE"));
    QCOMPARE(root["Unicode"].toObject()["Program"].toString(), QStringLiteral("Nestkeep"));
    QCOMPARE(root["Paths"].toObject()["Source"].toString(), QString::fromUtf8("/data/Grüße/𝄞"));
    QCOMPARE(root["Paths"].toObject()["Quote"].toString(), QStringLiteral("\"a\" #b & c"));
    // configparser hands out values as strings. The number therefore arrives digit by digit,
    // without the rounding a JSON number of this size would suffer.
    QCOMPARE(root["Numbers"].toObject()["Big"].toString(), QStringLiteral("-9223372036854775808"));
}

void TestIniFileUtils::writtenByConfigParser_data()
{
    QTest::addColumn<QString>("encoding");  // Python's name; BOM written by hand for -be
    QTest::addColumn<bool>("bom");
    // Python's utf-16 codec writes the byte order mark itself; utf-16-be does not, so the next row
    // asks for it.
    QTest::newRow("utf-16") << "utf-16" << false;
    QTest::newRow("utf-16-be with BOM") << "utf-16-be" << true;
    QTest::newRow("utf-8") << "utf-8" << false;
    QTest::newRow("utf-8-sig") << "utf-8-sig" << false;
    QTest::newRow("cp1252") << "cp1252" << false;
}

void TestIniFileUtils::writtenByConfigParser()
{
    QFETCH(QString, encoding);
    QFETCH(bool, bom);
    const QString file = path(QStringLiteral("frompython.ini"));
    const QString code =
        QStringLiteral("import configparser, sys\n"
                       "c = configparser.ConfigParser(interpolation=None)\n"
                       "c.optionxform = str\n"
                       "c['Job'] = {'Name': 'Wöchentlich \\u20ac \"x\" #1 & 2', 'Count': '12'}\n"
                       "c['Empty'] = {}\n"
                       "c['Last'] = {'Key': ' ; not a comment'}\n"
                       "with open(sys.argv[1], 'w', encoding=sys.argv[2]) as f:\n"
                       "    if sys.argv[3] == '1': f.write('\\ufeff')\n"
                       "    c.write(f)\n");
    bool ok = false;
    runPython(code, {file, encoding, bom ? "1" : "0"}, &ok);
    QVERIFY(ok);
    TMemIniFile ini(file);
    QCOMPARE(
        ini.ReadString("job", "name", Missing), QString::fromUtf8("Wöchentlich € \"x\" #1 & 2"));
    QCOMPARE(ini.ReadInteger("Job", "Count", 0), 12);
    QVERIFY(ini.SectionExists("Empty"));
    // configparser writes the leading blank, and reading trims it. The semicolon then stands first
    // in the value and still starts no comment.
    QCOMPARE(ini.ReadString("Last", "Key", Missing), QStringLiteral("; not a comment"));
    // The empty section is kept, and the order is that of the file.
    QCOMPARE(ini.ReadSections(), QStringList({"Job", "Empty", "Last"}));
}

void TestIniFileUtils::keepsEncodingOfExistingFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // The encoding stays, but line ends do not: a saved file has CRLF even where it had LF.
    QTest::newRow("UTF-8 stays UTF-8") << QByteArray("[A]\nk=ä\n") << QString::fromUtf8("ö")
                                       << QByteArray("[A]\r\nk=ä\r\nn=ö\r\n");
    QTest::newRow("UTF-8 BOM stays") << QByteArray("\xEF\xBB\xBF[A]\n") << QString::fromUtf8("ö")
                                     << QByteArray("\xEF\xBB\xBF[A]\r\nn=ö\r\n");
    // Windows-1252 has the euro sign as the single byte 0x80, so there is no need to change the
    // encoding.
    QTest::newRow("Windows-1252 stays") << QByteArray("[A]\nk=\xE4\n") << QString::fromUtf8("€")
                                        << QByteArray("[A]\r\nk=\xE4\r\nn=\x80\r\n");
    // Omega has no place in Windows-1252, so the whole file changes to UTF-16LE, where U+03A9 is
    // stored as A9 03. The length is needed because of the NULs: 2 bytes of mark and 15 characters
    // of 2 bytes make 32.
    QTest::newRow("Windows-1252 that cannot hold the text becomes UTF-16LE")
        << QByteArray("[A]\nk=\xE4\n") << QString::fromUtf8("Ω")
        << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE4\0\r\0\n\0n\0=\0\xA9\x03\r\0\n\0", 32);
    // Without the junk line the old bytes would be valid UTF-8 and read back as "Ã©".
    QTest::newRow("Windows-1252 that would read as UTF-8 becomes UTF-16LE")
        << QByteArray("[A]\nk=\xC3\xA9\n\xFF\n") << QStringLiteral("x")
        << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xC3\0\xA9\0\r\0\n\0n\0=\0x\0\r\0\n\0", 34);
    // In big-endian order the same Omega is 03 A9. The old file had no line end after its header;
    // the save adds it.
    QTest::newRow("UTF-16BE stays")
        << QByteArray("\xFE\xFF\0[\0A\0]", 8) << QString::fromUtf8("Ω")
        << QByteArray("\xFE\xFF\0[\0A\0]\0\r\0\n\0n\0=\x03\xA9\0\r\0\n", 22);
    // An empty file has no encoding to keep, so it is treated like a new one. The marker section
    // is not added, as TMemIniFile is used here.
    QTest::newRow("empty file becomes UTF-16LE")
        << QByteArray() << QStringLiteral("x")
        << QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0n\0=\0x\0\r\0\n\0", 22);
}

void TestIniFileUtils::keepsEncodingOfExistingFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    const QString file = path(QStringLiteral("keep.ini"));
    writeAll(file, before);
    TMemIniFile ini(file);
    ini.WriteString("A", "n", value);
    ini.UpdateFile();
    QCOMPARE(readAll(file), after);
    QCOMPARE(TMemIniFile(file).ReadString("A", "n", {}), value);
}

void TestIniFileUtils::refusedNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("value");
    // A line break would end the value early and turn the rest into a line of its own.
    QTest::newRow("value with LF") << "A"
                                   << "k"
                                   << "a\nb";
    QTest::newRow("value with CR") << "A"
                                   << "k"
                                   << "a\rb";
    // The reader splits at the first equals sign, so "a=b" would come back as key "a" with value
    // "b=v".
    QTest::newRow("key with equals") << "A"
                                     << "a=b"
                                     << "v";
    QTest::newRow("key with LF") << "A"
                                 << "a\nb"
                                 << "v";
    QTest::newRow("empty key") << "A"
                               << ""
                               << "v";
    // Written out, the line would read as a comment and the value would be lost.
    QTest::newRow("key starting with semicolon") << "A"
                                                 << ";k"
                                                 << "v";
    // Written out, the line would be "[k=v]", which reads as a section header.
    QTest::newRow("key starting with bracket") << "A"
                                               << "[k"
                                               << "v]";
    // Reading trims names, so the key could not be found again under the name it was written with.
    QTest::newRow("key with outer blank") << "A"
                                          << " k"
                                          << "v";
    // Written out, this name would spread over two lines, and the second, "[B]", would open
    // another section.
    QTest::newRow("section with LF") << "A\n[B"
                                     << "k"
                                     << "v";
    QTest::newRow("section with CR") << "A\r"
                                     << "k"
                                     << "v";
    QTest::newRow("section with outer blank") << "A "
                                              << "k"
                                              << "v";
}

void TestIniFileUtils::refusedNames()
{
    QFETCH(QString, section);
    QFETCH(QString, ident);
    QFETCH(QString, value);
    TMemIniFile ini;
    ini.LoadFromBytes("[A]\nk=old\n");
    const QString before = ini.Text();
    QVERIFY_THROWS_EXCEPTION(EIniFileError, ini.WriteString(section, ident, value));
    // The refusal must come before the object is changed, so a caller may catch the error and go
    // on with the old content.
    QCOMPARE(ini.Text(), before);
}

void TestIniFileUtils::storableOddNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("ident");
    // Gives the header "[a]b]", which can be read back because a name runs to the last bracket.
    QTest::newRow("section with closing bracket") << "a]b"
                                                  << "k";
    QTest::newRow("section ending in bracket") << "a]"
                                               << "k";
    QTest::newRow("section with opening bracket") << "[a"
                                                  << "k";
    // The header "[]" is a real section with an empty name.
    QTest::newRow("empty section") << ""
                                   << "k";
    // A bracket makes a line a possible header just when it comes first, so inside a key it does
    // no harm.
    QTest::newRow("key with bracket inside") << "A"
                                             << "k[0]";
    QTest::newRow("key with hash") << "A"
                                   << "#k";
    QTest::newRow("key with inner blank") << "A"
                                          << "a b";
}

void TestIniFileUtils::storableOddNames()
{
    QFETCH(QString, section);
    QFETCH(QString, ident);
    const QString file = path(QStringLiteral("odd.ini"));
    QFile::remove(file);
    {
        TMemIniFile ini(file);
        ini.WriteString(section, ident, "v");
        // A second section shows that the odd name before it does not swallow or shift what
        // follows.
        ini.WriteString("Z", "after", "w");
        ini.UpdateFile();
    }
    TMemIniFile back(file);
    QCOMPARE(back.ReadString(section, ident, Missing), QStringLiteral("v"));
    QCOMPARE(back.ReadString("Z", "after", Missing), QStringLiteral("w"));
}

void TestIniFileUtils::modeOfNewAndExistingFiles()
{
    const QString fresh = path(QStringLiteral("fresh.ini"));
    QFile::remove(fresh);
    // The folder is shared and the file was removed above, so this really creates it. A new file
    // must be readable and writable by its owner alone.
    TUnicodeIniFile::CreateForWrite(fresh).reset();
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0600u);

    const QString shared = path(QStringLiteral("shared.ini"));
    writeAll(shared, "[A]\n");
    // Set with chmod because the mode of a newly created file also depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0644) == 0);
    TUnicodeIniFile::CreateForWrite(shared).reset();
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. An existing file keeps its own
    // mode and is not tightened to 0600.
    QCOMPARE(st.st_mode & 07777, 0644u);
    QVERIFY(TMemIniFile(shared).SectionExists("Unicode"));

    // Root saving another user's file gives it back to that user.
    if (geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    QVERIFY(::chown(QFile::encodeName(shared).constData(), 65534, 65534) == 0);
    TUnicodeIniFile::CreateForWrite(shared, true).reset();
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // A save that puts a new file in place of the old one would leave it with root; owner and
    // group must therefore be set back.
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    // A file that holds a secret is the writer's own: no other account is given a password.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0644) == 0);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(shared);
        ini->WriteSecret("Mail", "Password", QStringLiteral("hidden"));
        ini->UpdateFile();
    }
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &st), 0);
    // The same file that kept its foreign owner after the ordinary save above now belongs to the
    // writing user, and its mode has gone from 0644 to 0600.
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 07777, 0600u);
}

void TestIniFileUtils::writesThroughSymlink()
{
    QDir(m_dir.path()).mkpath("real");
    const QString target = path(QStringLiteral("real/target.ini"));
    const QString link = path(QStringLiteral("link.ini"));
    writeAll(target, "[A]\nk=1\n");
    QFile::remove(link);
    // The link is relative and is resolved from its own folder, m_dir, and not from the current
    // directory.
    QVERIFY(QFile::link(QStringLiteral("real/target.ini"), link));
    {
        TMemIniFile ini(link);
        ini.WriteString("A", "k", "2");
        ini.UpdateFile();
    }
    // Putting a new file at the link's path would turn the link into a regular file and leave the
    // target with the old value.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(TMemIniFile(target).ReadString("A", "k", {}), QStringLiteral("2"));
    // Hidden files are listed too, so a temporary file left beside the target would be noticed.
    QCOMPARE(QDir(path("real")).entryList(QDir::Files | QDir::Hidden), QStringList({"target.ini"}));
}

void TestIniFileUtils::failedSaveInUnwritableFolder()
{
    const QString dir = qEnvironmentVariable("INI_TEST_FOLDER");
    // This branch runs in the child process, which executes the same test function as a user
    // without rights to the folder. It returns before the setup below, which belongs to the
    // parent.
    if (isUnprivilegedRun()) {
        const QString file = dir + QStringLiteral("/settings.ini");
        TMemIniFile ini(file);
        // The file itself can be read, so the failure below comes from writing and not from
        // loading.
        QCOMPARE(ini.ReadString("A", "k", {}), QStringLiteral("old"));
        ini.WriteString("A", "k", "new");
        try {
            ini.UpdateFile();
            QFAIL("the save did not report its failure");
        } catch (const EWriteError& e) {
            QCOMPARE(e.Code(), EACCES);
            QVERIFY2(e.Message().startsWith(QStringLiteral("Error writing to \"%1\"").arg(file)),
                qPrintable(e.Message()));
        }
        return;
    }
    const QString folder = path(QStringLiteral("locked"));
    QDir().mkpath(folder);
    // QTemporaryDir makes its folder accessible to the owner alone, so the child could not reach
    // anything inside without this step.
    sorvane::test::openForOthers(m_dir.path());
    sorvane::test::openForOthers(folder);
    writeAll(folder + QStringLiteral("/settings.ini"), "[A]\nk=old\n");
    sorvane::test::openForOthers(folder + QStringLiteral("/settings.ini"));
    // A child inherits the environment as it is at its start, so this must come before the run.
    qputenv("INI_TEST_FOLDER", QFile::encodeName(folder));
    const auto result = runSelfUnprivileged(QStringLiteral("failedSaveInUnwritableFolder"));
    // The child's output becomes the failure message; without it just an exit code would be seen
    // here.
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // The old bytes must be intact, and the listing below shows that no temporary file stayed
    // behind.
    QCOMPARE(readAll(folder + QStringLiteral("/settings.ini")), QByteArray("[A]\nk=old\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"settings.ini"}));
}

void TestIniFileUtils::unreadableFileIsNeverOverwritten()
{
    const QString dir = qEnvironmentVariable("INI_TEST_FOLDER");
    if (isUnprivilegedRun()) {
        // The folder is writable for us but the file is not readable.
        const QString file = dir + QStringLiteral("/secret.ini");
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        // Loading does not throw when the file cannot be read; the object simply has no values.
        QCOMPARE(ini->ReadString("A", "k", Missing), Missing);
        ini->WriteString("A", "other", "x");
        // The folder's rights would allow the file to be replaced, but the object never saw
        // k=keep, and a save would drop it.
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini->UpdateFile());
        return;
    }
    const QString folder = path(QStringLiteral("open"));
    QDir().mkpath(folder);
    sorvane::test::openForOthers(m_dir.path());
    // With a writable folder, file rights alone would not stop a save that puts a new file in
    // place. So the refusal must come from the class.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    const QString file = folder + QStringLiteral("/secret.ini");
    writeAll(file, "[A]\nk=keep\n");
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    qputenv("INI_TEST_FOLDER", QFile::encodeName(folder));
    const auto result = runSelfUnprivileged(QStringLiteral("unreadableFileIsNeverOverwritten"));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    QCOMPARE(readAll(file), QByteArray("[A]\nk=keep\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"secret.ini"}));
}

void TestIniFileUtils::failedSaveOnFullDisk()
{
    sorvane::test::TinyTmpfs disk(64);
    // Where the small disk cannot be mounted, the test is skipped with the reason and does not
    // fail.
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.reason()));
    const QString file = disk.path() + QStringLiteral("/job.ini");
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteString("A", "k", "old");
        ini->UpdateFile();
    }
    // Taken after a successful save and before the disk is filled, as the state that must survive.
    const QByteArray before = readAll(file);
    disk.fill();
    auto ini = TUnicodeIniFile::CreateForWrite(file);
    // In UTF-16LE this value alone takes 30000 bytes.
    ini->WriteString("A", "k", QString(15000, QLatin1Char('x')));
    try {
        ini->UpdateFile();
        QFAIL("the save on a full disk did not report its failure");
    } catch (const EWriteError& e) {
        QCOMPARE(e.Code(), ENOSPC);
    }
    // The old file must not be cut or emptied before the new content is completely stored.
    QCOMPARE(readAll(file), before);
    // A partial temporary file would go on using space on the full disk, so none may remain next
    // to the filler.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({"filler", "job.ini"}));
    QFile::remove(disk.path() + QStringLiteral("/filler"));
    // The failed save left the change in the object, so the same call succeeds once there is room
    // again.
    ini->UpdateFile();
    QCOMPARE(TMemIniFile(file).ReadString("A", "k", {}).size(), 15000);
}

void TestIniFileUtils::destructorReportsFailure()
{
    QStringList reported;
    SetIniWriteErrorReporter([&](const QString& m) { reported.append(m); });
    const QString file = path(QStringLiteral("no/such/folder/x.ini"));
    {
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        // There is no UpdateFile on purpose: the destructor tries to save, and as it must not
        // throw, the reporter gets the message.
        ini->WriteString("A", "k", "v");
    }  // must not throw
    SetIniWriteErrorReporter(nullptr);
    // Exactly one message: the failure is neither swallowed nor reported twice.
    QCOMPARE(reported.size(), 1);
    QVERIFY(reported.first().startsWith(QStringLiteral("Error writing to \"%1\"").arg(file)));

    // Saved explicitly and unchanged: the destructor does not write again.
    const QString ok = path(QStringLiteral("once.ini"));
    {
        auto ini = TUnicodeIniFile::CreateForWrite(ok);
        ini->UpdateFile();
        // With the file deleted after the save, a second write by the destructor would show,
        // because the file would be back.
        QFile::remove(ok);
    }
    QVERIFY(!QFile::exists(ok));
}

void TestIniFileUtils::destructorSavesOnlyWhatWasBuilt_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("saved");  // the first write reached the file
    QTest::addColumn<int>("reported");
    QTest::newRow("a refused value ends the writer") << "refused" << false << 0;
    QTest::newRow("the writer's own exception") << "thrown" << false << 0;
    QTest::newRow("a constructor that throws") << "constructor" << false << 0;
    // The same refusal as in the first row, but caught before the scope ends. The object may then
    // save what it took.
    QTest::newRow("refusal handled, writer goes on") << "handled" << true << 0;
    // No exception is in flight here, so the destructor does try to save. That fails because the
    // old content was never read, and it is reported once.
    QTest::newRow("the file could not be read") << "unreadable" << false << 1;
}

namespace {

// Holds the file open for writing from its constructor, which then fails.
struct FailingWriter {
    // When the constructor body throws, this member is already complete and is destroyed while the
    // exception travels, although no destructor of FailingWriter runs.
    std::unique_ptr<TUnicodeIniFile> Ini;
    explicit FailingWriter(const QString& File) : Ini(TUnicodeIniFile::CreateForWrite(File))
    {
        // Makes a change that the destructor would save if it did not notice the exception.
        Ini->WriteString("A", "k", "new");
        throw std::runtime_error("the writer could not be built");
    }
};

}  // namespace

// An object left by an exception holds half of what belongs together: the old file stays.
void TestIniFileUtils::destructorSavesOnlyWhatWasBuilt()
{
    QFETCH(QString, fault);
    QFETCH(bool, saved);
    QFETCH(int, reported);
    const QString file = path(fault + QStringLiteral(".ini"));
    writeAll(file, "[A]\r\nk=old\r\n");
    if (fault == QLatin1String("unreadable"))
        QVERIFY(QFile::resize(file, MaxIniFileSize + 1));  // sparse: no disk used
    // Read after the resize, so that the "unreadable" row compares with the enlarged file.
    const QByteArray before = readAll(file);
    QStringList messages;
    SetIniWriteErrorReporter([&](const QString& m) { messages.append(m); });
    // The writer lives inside the try block, so it is destroyed while the exception unwinds and
    // before the handler runs. That is the moment in which it has to decide against saving.
    try {
        if (fault == QLatin1String("constructor"))
            FailingWriter {file};
        auto ini = TUnicodeIniFile::CreateForWrite(file);
        ini->WriteString("A", "k", "new");
        if (fault == QLatin1String("thrown"))
            throw std::runtime_error("the writer gave up");
        if (fault == QLatin1String("handled")) {
            // The macro catches the exception itself, so the block ends normally and k=new is
            // saved, without the refused key.
            QVERIFY_THROWS_EXCEPTION(EIniFileError, ini->WriteString("A", "bad", "two\nlines"));
        } else if (fault == QLatin1String("refused")) {
            ini->WriteString("A", "bad", "two\nlines");
            QFAIL("the line break was taken");
        }
    } catch (const std::exception&) {
        // In the "handled" and "unreadable" rows no exception may arrive here.
        QVERIFY(fault == QLatin1String("refused") || fault == QLatin1String("thrown")
            || fault == QLatin1String("constructor"));
    }
    SetIniWriteErrorReporter(nullptr);
    QCOMPARE(messages.size(), reported);
    if (saved) {
        QCOMPARE(TMemIniFile(file).ReadString("A", "k", Missing), QStringLiteral("new"));
        QCOMPARE(TMemIniFile(file).ReadString("A", "bad", Missing), Missing);
    } else {
        QCOMPARE(readAll(file), before);
    }
    // The pattern also matches longer names built around this file's name, so a temporary file
    // left by an abandoned save is found.
    QCOMPARE(
        QDir(m_dir.path())
            .entryList({QLatin1Char('*') + fault + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
        QStringList({fault + QStringLiteral(".ini")}));
}

void TestIniFileUtils::noSettingsFileInPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");  // "%1" stands for the path
    QTest::newRow("FIFO without writer") << "fifo"
                                         << "\"%1\" is not a regular file";
    QTest::newRow("/dev/zero") << "zero"
                               << "\"%1\" is not a regular file";
    QTest::newRow("link to a twin of /dev/zero") << "zerolink"
                                                 << "\"%1\" is not a regular file";
    QTest::newRow("folder") << "folder"
                            << "\"%1\" is a folder, not a settings file";
    QTest::newRow("one byte too large")
        << "large"
        << "\"%1\" is larger than 16 MiB, more than a settings file can be";
}

// Nothing hangs on a FIFO, nothing reads an endless device, and the file in place is never
// overwritten by a save.
void TestIniFileUtils::noSettingsFileInPlace()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString file = path(kind + QStringLiteral(".ini"));
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        file = QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("zerolink")) {
        // A twin of /dev/zero: a faulty save replaces the twin, never the system's device.
        const QString twin = file + QStringLiteral(".node");
        // Major 1 and minor 5 are the numbers of /dev/zero on Linux. Creating a device node needs
        // root rights.
        QCOMPARE(::mknod(QFile::encodeName(twin).constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
        QVERIFY(QFile::link(twin, file));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else {
        writeAll(file, "[A]\nk=v\n");
        QVERIFY(QFile::resize(file, MaxIniFileSize + 1));  // sparse: no disk used
    }
    QElapsedTimer clock;
    clock.start();
    TMemIniFile ini(file);
    QVERIFY(clock.elapsed() < 10000);
    // The constructor does not throw for such a file; the reason is kept in LoadError and the
    // object stays empty.
    QCOMPARE(ini.LoadError(), message.arg(file));
    QVERIFY(ini.ReadSections().isEmpty());
    // The free function gives its default for these files as well.
    QCOMPARE(ReadIniInteger(file, "A", "k", 7), 7);
    // With kind "zero" the path is the system's own device, so no save is tried on it.
    if (kind != QLatin1String("zero")) {
        ini.WriteString("A", "k", "new");
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini.UpdateFile());
        // Emptied first, the object still has not read what is there.
        ini.Clear();
        ini.WriteString("A", "k", "new");
        QVERIFY_THROWS_EXCEPTION(EWriteError, ini.UpdateFile());
        // Asking for a cleared file is no way round the check: the writer needs nothing from the
        // old content, yet the save is refused.
        auto cleared = TUnicodeIniFile::CreateForWrite(file, true);
        cleared->WriteString("A", "k", "new");
        QVERIFY_THROWS_EXCEPTION(EWriteError, cleared->UpdateFile());
    }
    // The unchanged size shows that none of the three attempts reached the file.
    if (kind == QLatin1String("large"))
        QCOMPARE(QFileInfo(file).size(), MaxIniFileSize + 1);

    // At the limit the file is read.
    if (kind == QLatin1String("large")) {
        // One byte less is exactly the limit, which is still accepted. Behind "k=v" the file holds
        // just NULs without an equals sign, a line that reading ignores.
        QVERIFY(QFile::resize(file, MaxIniFileSize));
        TMemIniFile atLimit(file);
        QCOMPARE(atLimit.LoadError(), QString());
        QCOMPARE(atLimit.ReadString("A", "k", Missing), QStringLiteral("v"));
    }
}

void TestIniFileUtils::iniFileProblem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");  // the file's content for kind "file"
    QTest::addColumn<QString>("message");  // "%1" stands for the path; empty: usable

    QTest::newRow("UTF-16 settings (python)") << "utf16" << QByteArray() << "";
    QTest::newRow("UTF-8 settings") << "file" << QByteArray("[A]\nk=v\n") << "";
    QTest::newRow("empty file") << "file" << QByteArray() << "";
    // A line starting with a hash is let pass before the first section, although inside a section
    // it can be a key.
    QTest::newRow("comments before the first section")
        << "file" << QByteArray("; mine\n# also\n\n[A]\nk=v\n") << "";
    QTest::newRow("missing") << "missing" << QByteArray()
                             << "The settings file \"%1\" does not exist";
    QTest::newRow("folder") << "folder" << QByteArray()
                            << "\"%1\" is a folder, not a settings file";
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "\"%1\" is not a regular file";
    // The NULs make the explicit length necessary: four groups of 4 bytes are 16.
    QTest::newRow("binary with NUL bytes")
        << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
        << "\"%1\" is not a settings file";
    // Hash lines before a section are accepted above, so it is "echo hello" that rules this file
    // out.
    QTest::newRow("text before any section")
        << "file" << QByteArray("#!/bin/sh\necho hello\n[A]\n") << "\"%1\" is not a settings file";
    // After the 2-byte mark come 7 bytes, an odd number, so the last character has just half of
    // its unit.
    QTest::newRow("UTF-16 cut in a character")
        << "file" << QByteArray("\xff\xfe[\0A\0]\0\n", 9)
        << "The settings file \"%1\" is damaged: its UTF-16 text is incomplete";
    // The bytes 00 D8 are the unit D800, the first half of a pair, and a line end follows where
    // the second half should be.
    QTest::newRow("UTF-16 lone surrogate")
        << "file" << QByteArray("\xff\xfe[\0A\0]\0\n\0k\0=\0\x00\xd8\n\0", 18)
        << "The settings file \"%1\" is damaged: its UTF-16 text is incomplete";
    // D83D DE00 is a complete pair for U+1F600. Read in the wrong byte order, the units would no
    // longer form one.
    QTest::newRow("UTF-16 big-endian pair intact")
        << "file" << QByteArray("\xfe\xff\0[\0A\0]\0\n\0k\0=\xd8\x3d\xde\x00\0\n", 20) << "";
    // The last line has neither an equals sign nor a line end, the sign of a file that was cut
    // off.
    QTest::newRow("last line cut inside a key")
        << "file" << QByteArray("[A]\r\nk=v\r\nNextCy")
        << "The settings file \"%1\" is damaged: its last line is cut short";
    QTest::newRow("last line cut inside a section header")
        << "file" << QByteArray("[A]\r\nk=v\r\n[Sch")
        << "The settings file \"%1\" is damaged: its last line is cut short";
    // A last line with an equals sign may be complete, so the missing line end alone is no damage.
    QTest::newRow("last key without its line end") << "file" << QByteArray("[A]\r\nk=v") << "";
    // Here the line without an equals sign has a line end and others follow it, so it is ignored
    // as in normal reading.
    QTest::newRow("a line without '=' before the last")
        << "file" << QByteArray("[A]\r\nnote\r\nk=v\r\n") << "";
}

// The check behind the start option "ini": every way a named file cannot serve is told apart;
// nothing hangs on a FIFO.
void TestIniFileUtils::iniFileProblem()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // The rows share the test's folder: each names a file of its own.
    const QString file = path(
        QString::fromLatin1(QByteArray(QTest::currentDataTag()).toHex()) + QStringLiteral(".ini"));
    // For kind "missing" none of the branches applies, so no file is created.
    if (kind == QLatin1String("utf16")) {
        bool ok = false;
        runPython(QStringLiteral("import sys; open(sys.argv[1], 'wb').write("
                                 "'[Grüße]\\r\\nk=\\U0001F600\\r\\n'.encode('utf-16'))"),
            {file}, &ok);
        QVERIFY(ok);
        // Python's utf-16 codec writes a byte order mark and then the machine's own byte order,
        // little-endian here.
        QCOMPARE(DetectIniEncoding(readAll(file)), TIniEncoding::Utf16LE);
    } else if (kind == QLatin1String("file")) {
        writeAll(file, bytes);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    // Rows with an empty message expect an empty result; the path is filled in just where there is
    // a message to hold it.
    QCOMPARE(IniFileProblem(file), message.isEmpty() ? QString() : message.arg(file));
}

// Small sections are searched without a hash, large ones through one; both find the first of
// duplicate keys, also after keys come and go across the size where the hash starts.
void TestIniFileUtils::manySmallSectionsAndLargeOnes()
{
    QByteArray text;
    // Each small section holds k and its duplicate K, so the first one has to win without a hash
    // too.
    for (int i = 0; i < 2000; ++i)
        text += "[S" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\nK=dup\n";
    text += "[Big]\n";
    for (int i = 0; i < 100; ++i)
        text += "key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // Matches key7 when case is ignored, so Big has 101 lines but 100 keys.
    text += "KEY7=dup\n";
    TMemIniFile ini;
    ini.LoadFromBytes(text);
    // The 2000 small sections and Big.
    QCOMPARE(ini.ReadSections().size(), 2001);
    QCOMPARE(ini.ReadString("s1999", "K", Missing), QStringLiteral("1999"));
    QCOMPARE(ini.ReadSection("S5"), QStringList {QStringLiteral("k")});
    QCOMPARE(ini.ReadString("big", "Key7", Missing), QStringLiteral("7"));
    QCOMPARE(ini.ReadSection("Big").size(), 100);
    // Removes key0 to key89 and leaves ten keys. Deleting key7 must also take KEY7=dup, or the
    // duplicate would come to light and the check for Missing below would fail.
    for (int i = 0; i < 90; ++i)
        ini.DeleteKey("Big", QStringLiteral("key%1").arg(i));
    QCOMPARE(ini.ReadSection("Big").size(), 10);
    QCOMPARE(ini.ReadString("Big", "key95", Missing), QStringLiteral("95"));
    QCOMPARE(ini.ReadString("Big", "key7", Missing), Missing);
    // Lets a small section grow in the other direction, from 1 visible key to 41; the old key k
    // must still give its first value.
    for (int i = 0; i < 40; ++i)
        ini.WriteString("S0", QStringLiteral("n%1").arg(i), QString::number(i));
    QCOMPARE(ini.ReadString("S0", "N39", Missing), QStringLiteral("39"));
    QCOMPARE(ini.ReadString("S0", "k", Missing), QStringLiteral("0"));
    QCOMPARE(ini.ReadSection("S0").size(), 41);
}

void TestIniFileUtils::readIniInteger_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");
    QTest::newRow("value") << QByteArray("[S]\nKey=42\n") << 42;
    QTest::newRow("negative") << QByteArray("[S]\nKey=-7\n") << -7;
    QTest::newRow("key in other case") << QByteArray("[s]\nKEY=5\n") << 5;
    // 99 is the default passed in readIniInteger, returned for text that is no number, for a
    // missing key and for a missing file.
    QTest::newRow("not a number") << QByteArray("[S]\nKey=abc\n") << 99;
    QTest::newRow("missing key") << QByteArray("[S]\nOther=1\n") << 99;
    // Empty content means that no file is created at all.
    QTest::newRow("no file") << QByteArray() << 99;
}

void TestIniFileUtils::readIniInteger()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    // Each row gets a folder of its own, so the "no file" row cannot meet a file left by another
    // row.
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/read.ini");
    if (!content.isEmpty()) {
        // The file object ends with this block, which flushes and closes it before the value is
        // read.
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(ReadIniInteger(name, QStringLiteral("S"), QStringLiteral("Key"), 99), expected);
}

SORVANE_TEST_MAIN(TestIniFileUtils)
#include "tst_IniFileUtils.moc"
