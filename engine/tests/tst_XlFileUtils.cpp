/*
 * Checks the file helpers against real files, folders and symbolic links. Apart from the path
 * test, each test run builds its own temporary folder, so nothing carries over from row to row.
 * Some helpers answer yes or no, others return 0 or an errno value. The steps in the folders test
 * build on one another, so their order matters.
 */
#include "engine/XlFileUtils.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

class TestXlFileUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toLongPath_data();
    void toLongPath();
    void existence_data();
    void existence();
    void folders();
    void deleteDirectory_data();
    void deleteDirectory();
};

void TestXlFileUtils::toLongPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("absolute") << "/home/user/x";
    QTest::newRow("relative") << "a/b";
    // At 301 characters the path must still come back without a prefix or a cut.
    QTest::newRow("long") << QStringLiteral("/") + QString(300, QLatin1Char('a'));
    // Backslashes are ordinary characters in a name here and must not turn into slashes.
    QTest::newRow("Windows text stays text") << "\\\\server\\share\\x";
    QTest::newRow("empty") << "";
}

void TestXlFileUtils::toLongPath()
{
    QFETCH(QString, path);
    QCOMPARE(ToLongPath(path), path);
}

void TestXlFileUtils::existence_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("isLink");
    QTest::newRow("file") << "file" << true << true << false << false;
    QTest::newRow("folder") << "folder" << true << false << true << false;
    QTest::newRow("link to folder followed") << "folderlink" << true << false << true << true;
    // With follow false a link is judged as itself and counts as a file, even when it leads to a
    // folder.
    QTest::newRow("link to folder itself") << "folderlink" << false << true << false << true;
    // When followed, a link without a target is neither file nor folder. It is still a link,
    // because that check takes no follow argument.
    QTest::newRow("dangling link followed") << "dangling" << true << false << false << true;
    QTest::newRow("dangling link itself") << "dangling" << false << true << false << true;
    QTest::newRow("missing") << "missing" << true << false << false << false;
}

void TestXlFileUtils::existence()
{
    QFETCH(QString, name);
    QFETCH(bool, follow);
    QFETCH(bool, isFile);
    QFETCH(bool, isFolder);
    QFETCH(bool, isLink);
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    QFile file(root + QStringLiteral("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir().mkpath(root + QStringLiteral("folder")));
    QVERIFY(QFile::link(root + QStringLiteral("folder"), root + QStringLiteral("folderlink")));
    // Nothing creates "gone", which is what leaves this link dangling.
    QVERIFY(QFile::link(root + QStringLiteral("gone"), root + QStringLiteral("dangling")));
    QCOMPARE(XlFileExists(root + name, follow), isFile);
    QCOMPARE(XlDirectoryExists(root + name, follow), isFolder);
    QCOMPARE(XlIsReparsePoint(root + name), isLink);
}

void TestXlFileUtils::folders()
{
    QTemporaryDir dir;
    const QString deep = dir.path() + QStringLiteral("/a/b/c");
    QVERIFY(XlForceDirectories(deep));
    QVERIFY(XlForceDirectories(deep));  // already there
    QVERIFY(!XlForceDirectories(QString()));
    QFile file(dir.path() + QStringLiteral("/plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!XlForceDirectories(dir.path() + QStringLiteral("/plain/x")));
    // A file in the way gives ENOTDIR both as a parent and as the target itself, while an empty
    // path gives ENOENT.
    QCOMPARE(XlMakeDirectories(dir.path() + QStringLiteral("/plain/x/y")), ENOTDIR);
    QCOMPARE(XlMakeDirectories(dir.path() + QStringLiteral("/plain")), ENOTDIR);
    QCOMPARE(XlMakeDirectories(QString()), ENOENT);
    QCOMPARE(XlMakeDirectories(deep + QLatin1Char('/')), 0);
    // The folder a still holds b, so it is refused. Only c is removed below, which leaves a in
    // place for the age check.
    QCOMPARE(XlRemoveDirectory(dir.path() + QStringLiteral("/a")), ENOTEMPTY);
    QCOMPARE(XlRemoveDirectory(deep), 0);
    QCOMPARE(XlRemoveDirectory(deep), ENOENT);
    QVERIFY(XlDirectoryAge(dir.path() + QStringLiteral("/a")) > 40000);
    // The file exists, but the function answers for folders only and gives 0.0 for anything else
    // it is asked about here.
    QCOMPARE(XlDirectoryAge(dir.path() + QStringLiteral("/plain")), 0.0);
    QCOMPARE(XlSetFileDosTime(dir.path() + QStringLiteral("/plain"), 0x2A210000), 0);
    // The expected value is converted from the same stamp, so this shows that the time written is
    // the time read back.
    QCOMPARE(XlFileAge(dir.path() + QStringLiteral("/plain")), FileDateToDateTimeSafe(0x2A210000));
    QCOMPARE(
        XlChangeFileAttr(dir.path() + QStringLiteral("/plain"), FILE_ATTRIBUTE_READONLY, false), 0);
    QVERIFY(XlFileGetAttr(dir.path() + QStringLiteral("/plain")) & FILE_ATTRIBUTE_READONLY);
    // Setting attributes replaces the old ones: with only ARCHIVE given, the read-only mark from
    // the step before must be gone.
    QCOMPARE(XlFileSetAttr(dir.path() + QStringLiteral("/plain"), FILE_ATTRIBUTE_ARCHIVE), 0);
    QVERIFY(!(XlFileGetAttr(dir.path() + QStringLiteral("/plain")) & FILE_ATTRIBUTE_READONLY));
    TSearchRec rec;
    // The folder a does not match pl*, so plain is the only hit, and Name holds it without the
    // folder path.
    QCOMPARE(XlFindFirst(dir.path() + QStringLiteral("/pl*"), 0, rec), 0);
    QCOMPARE(rec.Name, QStringLiteral("plain"));
    // Only the attributes are changed; the rest of rec stays as the search filled it in.
    rec.Attr = FILE_ATTRIBUTE_SYSTEM;
    QCOMPARE(XlSetFileTimeAndAttr(dir.path() + QStringLiteral("/plain"), rec), 0);
    QVERIFY(XlFileGetAttr(dir.path() + QStringLiteral("/plain")) & FILE_ATTRIBUTE_SYSTEM);
}

void TestXlFileUtils::deleteDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("clearReadOnly");
    QTest::addColumn<bool>("gone");
    QTest::newRow("empty folder") << "empty" << false << true;
    QTest::newRow("read-only folder, cleared") << "readonly" << true << true;
    // Deletion is not recursive: a folder with an entry stays, even with clearReadOnly set.
    QTest::newRow("folder with an entry") << "full" << true << false;
    // A link is not taken for the folder behind it, so both the link and its target must survive.
    QTest::newRow("link to a folder") << "link" << true << false;
}

void TestXlFileUtils::deleteDirectory()
{
    QFETCH(QString, kind);
    QFETCH(bool, clearReadOnly);
    QFETCH(bool, gone);
    QTemporaryDir dir;
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(outside));
    QString subject = dir.path() + QStringLiteral("/subject");
    if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, subject));
    } else {
        QVERIFY(QDir().mkpath(subject));
        if (kind == QLatin1String("full"))
            QVERIFY(QDir().mkpath(subject + QStringLiteral("/entry")));
        if (kind == QLatin1String("readonly"))
            QVERIFY(QFile::setPermissions(subject, QFile::ReadOwner | QFile::ExeOwner));
    }
    // No result is looked at; each row is judged by what is left on disk.
    XlDeleteDirectory(subject, clearReadOnly);
    // QFileInfo::exists follows links, so a link whose target had vanished would pass for deleted.
    // Asking isSymLink as well still finds such a link.
    QCOMPARE(QFileInfo::exists(subject) || QFileInfo(subject).isSymLink(), !gone);
    QVERIFY(QFileInfo::exists(outside));
}

SORVANE_TEST_MAIN(TestXlFileUtils)
#include "tst_XlFileUtils.moc"
