#include "common/InitProg.h"
#include "common/WinApiUtils.h"
#include "platform/VersionNote.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

SORVANE_VERSION_BLOCK("TestProg", "Version reader test", "Test comments")

class TestWinApiUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionText_data();
    void versionText();
    void readVersionInfo();
    void readVersionInfoWithout_data();
    void readVersionInfoWithout();
    void readFileVersion();
    void initProgramInfo_data();
    void initProgramInfo();
    void streams();
};

namespace {

const QString BuildVersion = QStringLiteral(SORVANE_VERSION_TEXT);

QString fileWithoutBlock()
{
    const QString path = sorvane::test::testRoots().root() + QStringLiteral("/plain.bin");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("\x7f" "ELF but not really an executable");
    return path;
}

}  // namespace

void TestWinApiUtils::versionText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2 parts") << "6.3.12.0" << 2 << "Version 6.3";
    QTest::newRow("3 parts") << "6.3.12.0" << 3 << "Version 6.3.12";
    QTest::newRow("4 parts") << "6.3.12.0" << 4 << "Version 6.3.12.0";
    QTest::newRow("5 parts") << "6.3.12.0" << 5 << "Version 6.3.12.0";
    QTest::newRow("1 part") << "6.3.12.0" << 1 << "Version 6";
    QTest::newRow("fewer dots than parts") << "5.10" << 3 << "Version 5.10";
    QTest::newRow("as many dots as parts") << "5.10.1" << 2 << "Version 5.10";
    QTest::newRow("no dots") << "6" << 1 << "Version 6";
    QTest::newRow("empty") << "" << 2 << "Version ";
}

void TestWinApiUtils::versionText()
{
    QFETCH(QString, version);
    QFETCH(int, parts);
    QFETCH(QString, expected);
    QCOMPARE(VersionText(version, parts), expected);
}

void TestWinApiUtils::readVersionInfo()
{
    TFileVersionInfo info;
    QVERIFY(ReadVersionInfo(QCoreApplication::applicationFilePath(), info));
    QCOMPARE(info.InternalName, QStringLiteral("TestProg"));
    QCOMPARE(info.Description, QStringLiteral("Version reader test"));
    QCOMPARE(info.Comments, QStringLiteral("Test comments"));
    QCOMPARE(info.Version, BuildVersion);
    QVERIFY(!info.Company.isEmpty());
    QVERIFY(!info.Copyright.isEmpty());
}

void TestWinApiUtils::readVersionInfoWithout_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("file without block") << fileWithoutBlock();
    QTest::newRow("system program") << "/bin/sh";
    QTest::newRow("missing file") << "/nonexistent/prog";
    QTest::newRow("folder") << "/tmp";
}

void TestWinApiUtils::readVersionInfoWithout()
{
    QFETCH(QString, file);
    TFileVersionInfo info{"c", "d", "v", "i", "r", "m"};
    QVERIFY(!ReadVersionInfo(file, info));
    QVERIFY2(info.Company.isEmpty() && info.Version.isEmpty() && info.Comments.isEmpty(),
             "the record is cleared");
    QCOMPARE(ReadFileVersion(file, "1.2"), QStringLiteral("1.2"));
}

void TestWinApiUtils::readFileVersion()
{
    QCOMPARE(ReadFileVersion(QCoreApplication::applicationFilePath(), "x"),
             BuildVersion.section('.', 0, 2));
}

void TestWinApiUtils::initProgramInfo_data()
{
    QTest::addColumn<bool>("withBlock");
    QTest::addColumn<QString>("defVersion");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("copyright");  // empty: the block's

    const QString version2 = BuildVersion.section('.', 0, 1);
    QTest::newRow("block, 2 parts")
        << true << " - Vers. 5.10" << 2 << "TestProg (Version " + version2 + ")" << "";
    QTest::newRow("block, 4 parts")
        << true << "" << 4 << "TestProg (Version " + BuildVersion + ")" << "";
    // A caption fragment as default version must not read "Version  - Vers. 5.10".
    QTest::newRow("no block, caption default")
        << false << " - Vers. 5.10" << 3 << "Unstow (Version 5.10)" << "(c) def";
    QTest::newRow("no block, number default")
        << false << "5.10.2.0" << 2 << "Unstow (Version 5.10)" << "(c) def";
    QTest::newRow("no block, no default")
        << false << "" << 2 << "Unstow (Version 0.0)" << "(c) def";
}

void TestWinApiUtils::initProgramInfo()
{
    QFETCH(bool, withBlock);
    QFETCH(QString, defVersion);
    QFETCH(int, parts);
    QFETCH(QString, title);
    QFETCH(QString, copyright);

    const QString savedFile = ProgramFile;
    ProgramFile = withBlock ? QCoreApplication::applicationFilePath() : fileWithoutBlock();
    ProgramInfo = TFileVersionInfo();
    QString dateText, titleVersion;
    InitProgramInfo("Unstow", defVersion, "(c) def", dateText, titleVersion, parts);
    const QString file = ProgramFile;
    ProgramFile = savedFile;

    QCOMPARE(titleVersion, title);
    QCOMPARE(ProgramInfo.Comments, title.section('(', 1).chopped(1));
    if (!copyright.isEmpty())
        QCOMPARE(ProgramInfo.Copyright, copyright);
    QCOMPARE(dateText, QLocale().toString(QFileInfo(file).lastModified().date(),
                                          QLocale::ShortFormat));
    QVERIFY(!dateText.isEmpty());
}

void TestWinApiUtils::streams()
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/data.bin");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("12345");
    }
    const auto setAttr = [&](const QString& name, const QString& value) {
        return QProcess::execute(QStringLiteral("setfattr"),
            {QStringLiteral("-n"), name, QStringLiteral("-v"), value, file});
    };
    TWin32FindStream find;
    QCOMPARE(FindFirstStreamEx(file, find), 0);
    QCOMPARE(find.StreamName, QStringLiteral("::$DATA"));
    QCOMPARE(find.StreamSize, qint64(5));
    QCOMPARE(FindNextStreamEx(find), StreamEnumerationEnd);

    QCOMPARE(setAttr(QStringLiteral("user.Zone.Identifier"), QStringLiteral("abc")), 0);
    QCOMPARE(setAttr(QStringLiteral("user.DOSATTRIB"), QStringLiteral("0x20")), 0);
    QCOMPARE(setAttr(QStringLiteral("trusted.other"), QStringLiteral("x")), 0);  // not a stream
    QCOMPARE(FindFirstStreamEx(file, find), 0);
    QStringList names;
    while (FindNextStreamEx(find) == 0)
        names << QStringLiteral("%1=%2").arg(find.StreamName).arg(find.StreamSize);
    QCOMPARE(names, QStringList {QStringLiteral(":Zone.Identifier:$DATA=3")});
    QCOMPARE(FindFirstStreamEx(dir.path() + QStringLiteral("/missing"), find), ENOENT);
}

SORVANE_TEST_MAIN(TestWinApiUtils)
#include "tst_WinApiUtils.moc"
