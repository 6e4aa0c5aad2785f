/*
 * Tests the conversions that an archive's fields go through: OEM bytes to and from Latin-1, packed
 * DOS times to and from Unix times, and stored entry names to relative paths. The code page and
 * time tests take their expected values from Python and skip where python3 is absent; the others
 * compare with literals in their tables. Two of the tests change the process's TZ variable, which
 * cleanup sets back to UTC after each row.
 */
#include "engine/ArchiveFormats.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TestEnv.h"

#include <QtTest>

using namespace sorvane::test;

class TestArchiveFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qputenv("TZ", "UTC"); }
    void oemTableAgainstCp437();
    void zipNameCodePageChoice();
    void dosDateTime_data();
    void dosDateTime();
    void invalidDosValues_data();
    void invalidDosValues();
    void cleanStoredName_data();
    void cleanStoredName();
};

void TestArchiveFormats::oemTableAgainstCp437()
{
    if (!hasTool("python3"))
        QSKIP("python3 is needed for its cp437 codec");
    // Python prints the code point of bytes 0 to 255 in order, so the index in the list is the
    // byte itself.
    const ToolResult python =
        runPython("print(' '.join(str(ord(bytes([b]).decode('cp437'))) for b in range(256)))");
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    const QList<QByteArray> points = python.out.trimmed().split(' ');
    QCOMPARE(points.size(), 256);
    for (int b = 0; b < 256; ++b) {
        const int cp = points[b].toInt();
        // A code point beyond Latin-1 has no byte to map to, and the table gives 0xD7 in its
        // place. Byte 0xE0 is such a case: code page 437 has Greek alpha there, U+03B1.
        int expected = cp <= 0xFF ? cp : 0xD7;
        // Where the table departs from the code page: the pilcrow and section sign of the
        // control range, ª and º (no Latin-1 name stores them), and three best fits.
        if (b == 0x14)
            expected = 0xB6;
        else if (b == 0x15)
            expected = 0xA7;
        else if (b == 0xA6 || b == 0xA7)
            expected = 0xD7;
        else if (b == 0xB3)
            expected = 0xA6;
        else if (b == 0xF4)
            expected = 0xB6;
        else if (b == 0xF5)
            expected = 0xA7;
        QVERIFY2(OemToLatin1Byte(quint8(b)) == expected, qPrintable(QString::number(b, 16)));
    }
    QCOMPARE(OemToLatin1Byte(0x81), quint8(0xFC));  // ü
}

void TestArchiveFormats::zipNameCodePageChoice()
{
    if (!hasTool("python3"))
        QSKIP("python3 is needed for its cp437 codec");
    // Byte code page 437 gives each Latin-1 character, or -1.
    const ToolResult python = runPython("import sys\n"
                                        "out=[]\n"
                                        "for c in range(256):\n"
                                        "  try: out.append(str(chr(c).encode('cp437')[0]))\n"
                                        "  except UnicodeEncodeError: out.append('-1')\n"
                                        "print(' '.join(out))");
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    const QList<QByteArray> bytes = python.out.trimmed().split(' ');
    QCOMPARE(bytes.size(), 256);
    int encodable = 0;
    for (int c = 0; c < 256; ++c) {
        // U+00AA shows both steps: code page 437 stores it as 0xA6, but the table reads 0xA6 back
        // as 0xD7, so the expected value turns into -1.
        int expected = bytes[c].toInt();
        // A character that the reader would turn into another one must go as UTF-8.
        if (expected >= 0 && OemToLatin1Byte(quint8(expected)) != c)
            expected = -1;
        QVERIFY2(Latin1ToOemByte(char16_t(c)) == expected, qPrintable(QString::number(c, 16)));
        if (c >= 0x80 && expected >= 0)
            ++encodable;
    }
    // The fixed count shows that the loop did compare characters above 0x7F that have a byte, and
    // not just a row of -1 on both sides.
    QCOMPARE(encodable, 51);
    // The euro sign lies beyond Latin-1. Cut to its low byte it would be 0xAC, the not sign, which
    // does have a byte in code page 437.
    QCOMPARE(Latin1ToOemByte(u'\u20AC'), -1);
    QByteArray name;
    QVERIFY(EncodeZipNameOem(QString::fromUtf8("r\u00e9sum\u00e9"), name));
    QCOMPARE(name, QByteArray("r\x82sum\x82"));
    // One character without a byte that reads back as itself fails the whole name; the caller then
    // has to store it as UTF-8.
    QVERIFY(!EncodeZipNameOem(QString::fromUtf8("\u00aa"), name));
    QVERIFY(!EncodeZipNameOem(QString::fromUtf8("\u00a7"), name));
    QVERIFY(!EncodeZipNameOem(QString::fromUtf8("\u00d7"), name));
}

void TestArchiveFormats::dosDateTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("time");
    for (const QByteArray& zone :
        {QByteArray("UTC"), QByteArray("Europe/Berlin"), QByteArray("America/New_York")}) {
        // The times are edges: the first DOS second (still 1979 in New York), an odd second, the
        // two sides of Berlin's change to summer time in 2024, the last DOS second (already 2108
        // in Berlin) and the end of 1999.
        for (qint64 t : {qint64(315532800), qint64(1614834367), qint64(1688888888),
                 qint64(1711846799), qint64(1711846800), qint64(4354819198), qint64(946684799)})
            QTest::newRow(qPrintable(zone + " " + QByteArray::number(t))) << zone << t;
    }
}

void TestArchiveFormats::dosDateTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, time);
    if (!hasTool("python3"))
        QSKIP("python3 is needed for its time module");
    // Set before Python runs and before the conversions below, so that both sides work in the same
    // zone.
    qputenv("TZ", zone);
    // The script packs the fields by hand. Seconds are halved, so 05:06:07 becomes 05:06:06, and
    // years outside 1980 to 2107 go to the nearer end. The -1 handed to mktime leaves it to the
    // zone's rules whether summer time applies.
    const ToolResult python =
        runPython("import time,sys\n"
                  "t=time.localtime(int(sys.argv[1]))\n"
                  "f=(t.tm_year,t.tm_mon,t.tm_mday,t.tm_hour,t.tm_min,t.tm_sec//2*2)\n"
                  "if t.tm_year<1980: f=(1980,1,1,0,0,0)\n"
                  "if t.tm_year>2107: f=(2107,12,31,23,59,58)\n"
                  "d=((f[0]-1980)<<25)|(f[1]<<21)|(f[2]<<16)|(f[3]<<11)|(f[4]<<5)|(f[5]//2)\n"
                  "back=int(time.mktime(f+(0,0,-1)))\n"
                  "print(d, back)",
            {QString::number(time)});
    QVERIFY2(python.ok(), qPrintable(python.describe()));
    const QList<QByteArray> fields = python.out.trimmed().split(' ');
    QCOMPARE(UnixTimeToDosDateTime(time), fields[0].toUInt());
    // The way back gives the rounded and clamped time, not the input.
    QCOMPARE(DosDateTimeToUnixTime(UnixTimeToDosDateTime(time)), fields[1].toLongLong());
}

void TestArchiveFormats::invalidDosValues_data()
{
    QTest::addColumn<quint32>("dos");
    QTest::addColumn<bool>("valid");
    QTest::newRow("all ones") << 0xFFFFFFFFu << false;
    QTest::newRow("zero: month 0") << 0u << false;
    // The high word is the date: years since 1980 from bit 9, the month from bit 5, the day below.
    // This one says 1981, month 2, day 30.
    QTest::newRow("February 30") << ((quint32((1 << 9) | (2 << 5) | 30) << 16)) << false;
    QTest::newRow("hour 24") << ((quint32((1 << 9) | (1 << 5) | 1) << 16) | (24u << 11)) << false;
    // 0x0021 in the high word is year 0, month 1, day 1, and the low word is midnight.
    QTest::newRow("1980-01-01") << 0x00210000u << true;
}

void TestArchiveFormats::invalidDosValues()
{
    QFETCH(quint32, dos);
    QFETCH(bool, valid);
    qputenv("TZ", "UTC");
    // A result of 0 is how an invalid value is reported.
    QCOMPARE(DosDateTimeToUnixTime(dos) != 0, valid);
    // Before 1980 clamps to the first value, after 2107 to the last.
    QCOMPARE(UnixTimeToDosDateTime(0), 0x00210000u);
    QCOMPARE(UnixTimeToDosDateTime(-5000000000), 0x00210000u);
    // 0xFF9F is 2107-12-31 and 0xBF7D is 23:59 with 29 double seconds, that is 23:59:58.
    QCOMPARE(UnixTimeToDosDateTime(Q_INT64_C(5000000000)), 0xFF9FBF7Du);
}

void TestArchiveFormats::cleanStoredName_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "a.txt"
                           << "a.txt";
    QTest::newRow("folders") << "a/b/c.txt"
                             << "a/b/c.txt";
    QTest::newRow("backslashes") << "a\\b\\c.txt"
                                 << "a/b/c.txt";
    QTest::newRow("leading slash") << "/etc/passwd"
                                   << "etc/passwd";
    QTest::newRow("leading backslash") << "\\etc\\passwd"
                                       << "etc/passwd";
    QTest::newRow("dot dot") << "../../x"
                             << "x";
    // A ".." is dropped without taking the folder before it along: the result is a/b/c, not b/c.
    QTest::newRow("dot dot inside") << "a/../../b/./c"
                                    << "a/b/c";
    QTest::newRow("dot dot backslash") << "..\\..\\x"
                                       << "x";
    QTest::newRow("drive") << "C:\\data\\x"
                           << "data/x";
    QTest::newRow("drive relative") << "c:x.txt"
                                    << "x.txt";
    QTest::newRow("drive alone") << "C:"
                                 << "";
    QTest::newRow("drive after drive") << "G:G:"
                                       << "";
    // What follows a drive is looked at again, so the ".." behind it goes too.
    QTest::newRow("drive then dot dot") << "z:../x"
                                        << "x";
    QTest::newRow("drive glued to dot dot") << "./z:../x"
                                            << "x";
    QTest::newRow("drive after drive and slash") << "C:/D:x/y"
                                                 << "x/y";
    // The server and share names go as a pair, as they name a place and not a folder of the
    // archive.
    QTest::newRow("share") << "\\\\server\\share\\dir\\x"
                           << "dir/x";
    QTest::newRow("share with slashes") << "//server/share/../x"
                                        << "x";
    // Once a part has been kept, here "a", a letter and colon further on no longer count as a
    // drive.
    QTest::newRow("colon later is kept") << "a/b:c"
                                         << "a/b:c";
    QTest::newRow("only dots") << "../.."
                               << "";
    QTest::newRow("dots in names kept") << "..a/b..c/..."
                                        << "..a/b..c/...";
    // The zero character turns into an underscore, while the ".." behind it is dropped as usual.
    QTest::newRow("zero character") << QString("a") + QChar(0) + "/../b"
                                    << "a_/b";
}

void TestArchiveFormats::cleanStoredName()
{
    QFETCH(QString, stored);
    QFETCH(QString, path);
    QCOMPARE(CleanStoredName(stored), path);
}

SORVANE_TEST_MAIN(TestArchiveFormats)
#include "tst_ArchiveFormats.moc"
