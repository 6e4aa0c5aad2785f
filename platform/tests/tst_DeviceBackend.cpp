#include "platform/DeviceBackend.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>

using namespace platform;

namespace {

bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

void SetTime(const QString& path, qint64 seconds)
{
    const struct timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

// A device folder: device.ini with Ini, storages Internal and Card.
QString MakeDevice(const QTemporaryDir& dir, const QString& name, const QByteArray& ini)
{
    const QString root = dir.path() + QLatin1Char('/') + name;
    WriteFile(root + QStringLiteral("/device.ini"), ini);
    WriteFile(root + QStringLiteral("/Internal/DCIM/b.jpg"), QByteArray(3000, 'b'));
    WriteFile(root + QStringLiteral("/Internal/DCIM/a.txt"), "hello");
    WriteFile(root + QStringLiteral("/Internal/Music/x.mp3"), QByteArray(10, 'x'));
    QDir().mkpath(root + QStringLiteral("/Card"));
    WriteFile(root + QStringLiteral("/loose.txt"), "not a storage");
    SetTime(root + QStringLiteral("/Internal/DCIM/a.txt"), 1700000000);
    return root;
}

struct Opened {
    std::unique_ptr<DeviceBackend> backend;
    std::unique_ptr<DeviceConnection> connection;
};

Opened Open(const QString& root)
{
    Opened o;
    o.backend = createFolderDeviceBackend({root});
    QString detail;
    o.backend->open(QStringLiteral("folder:") + root, o.connection, detail);
    return o;
}

std::vector<DeviceObject> List(DeviceConnection& c, const QString& id, int* error = nullptr)
{
    std::vector<DeviceObject> children;
    QString detail;
    const int e = c.listChildren(id, children, detail);
    if (error)
        *error = e;
    return children;
}

const DeviceObject* Find(const std::vector<DeviceObject>& list, const QString& name)
{
    for (const DeviceObject& o : list)
        if (o.name == name)
            return &o;
    return nullptr;
}

QByteArray ReadAll(QIODevice& stream, int* error)
{
    QByteArray all;
    char buffer[700];
    for (;;) {
        const qint64 n = stream.read(buffer, sizeof buffer);
        if (n < 0) {
            *error = 1;
            return all;
        }
        if (n == 0)
            return all;
        all.append(buffer, n);
    }
}

}  // namespace

class TestDeviceBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameChain_data();
    void nameChain();
    void rootsFromVariable();
    void enumerateFindsOnlyFoldersWithIni();
    void listsStoragesFoldersAndFiles();
    void readsObjectData();
    void faults_data();
    void faults();
    void readFaults_data();
    void readFaults();
    void namesFromIni();
    void skipsLinksAndSpecialFiles();
    void unknownIdsAndDevices();
};

void TestDeviceBackend::nameChain_data()
{
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::newRow("friendly name first") << "My Phone" << "Pixel" << "Goo" << "P7" << "My Phone";
    QTest::newRow("model next") << "" << "Pixel" << "Goo" << "P7" << "Pixel";
    QTest::newRow("blank friendly name") << "  " << "Pixel" << "" << "" << "Pixel";
    QTest::newRow("vendor and product") << "" << "" << "Goo" << "P7" << "Goo P7";
    QTest::newRow("vendor alone") << "" << "" << "Goo" << "" << "Goo";
    QTest::newRow("nothing") << "" << "" << "" << "" << "";
}

void TestDeviceBackend::nameChain()
{
    QFETCH(QString, friendly);
    QFETCH(QString, model);
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(QString, expected);
    QCOMPARE(deviceNameChain(friendly, model, vendor, product), expected);
}

void TestDeviceBackend::rootsFromVariable()
{
    qputenv(FolderDevicesVariable, "/a/b::/c/../d:");
    QCOMPARE(folderDeviceRoots(), (QStringList {QStringLiteral("/a/b"), QStringLiteral("/d")}));
    qunsetenv(FolderDevicesVariable);
    QVERIFY(folderDeviceRoots().isEmpty());
}

void TestDeviceBackend::enumerateFindsOnlyFoldersWithIni()
{
    QTemporaryDir dir;
    const QString one = MakeDevice(dir, QStringLiteral("one"), "[Device]\nFriendlyName=Phone One\n");
    const QString two = MakeDevice(dir, QStringLiteral("two"), "[Device]\nModel=Cam 2\n");
    const QString none = dir.path() + QStringLiteral("/none");
    QDir().mkpath(none);
    const QString nameless =
        MakeDevice(dir, QStringLiteral("nameless"), "[Device]\nFriendlyName=X\n[Faults]\nNoFriendlyName=1\n");
    auto backend = createFolderDeviceBackend({one, none, two, nameless});
    std::vector<DeviceEntry> devices;
    QString detail;
    QCOMPARE(backend->enumerate(devices, detail), 0);
    QCOMPARE(int(devices.size()), 3);
    QCOMPARE(devices[0].id, QStringLiteral("folder:") + one);
    QCOMPARE(devices[0].friendlyName, QStringLiteral("Phone One"));
    QCOMPARE(devices[1].friendlyName, QStringLiteral("Cam 2"));
    QVERIFY(devices[2].friendlyName.isEmpty());
    QVERIFY(backend->owns(devices[0].id));
    QVERIFY(!backend->owns(QStringLiteral("mtp:1:2:3")));
}

void TestDeviceBackend::listsStoragesFoldersAndFiles()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"),
        "[Device]\nFriendlyName=P\nManufacturer=Maker\nModel=M1\nFirmware=1.2\nSerial=S9\n"
        "PowerLevel=77\nDeviceType=3\n");
    Opened o = Open(root);
    QVERIFY(o.connection);
    const DeviceProperties p = o.connection->properties();
    QCOMPARE(p.friendlyName, QStringLiteral("P"));
    QCOMPARE(p.manufacturer, QStringLiteral("Maker"));
    QCOMPARE(p.model, QStringLiteral("M1"));
    QCOMPARE(p.description, QStringLiteral("M1"));
    QCOMPARE(p.firmware, QStringLiteral("1.2"));
    QCOMPARE(p.serialNumber, QStringLiteral("S9"));
    QCOMPARE(p.powerLevel, 77);
    QCOMPARE(p.deviceType, 3);

    const auto storages = List(*o.connection, DeviceRootId);
    QCOMPARE(int(storages.size()), 2);
    QCOMPARE(storages[0].name, QStringLiteral("Card"));
    QCOMPARE(storages[1].name, QStringLiteral("Internal"));
    QCOMPARE(storages[1].kind, DeviceObjectKind::Storage);
    QCOMPARE(storages[1].parentId, DeviceRootId);
    const auto top = List(*o.connection, storages[1].id);
    QCOMPARE(int(top.size()), 2);
    QCOMPARE(top[0].kind, DeviceObjectKind::Folder);
    const auto dcim = List(*o.connection, Find(top, QStringLiteral("DCIM"))->id);
    QCOMPARE(int(dcim.size()), 2);
    QCOMPARE(dcim[0].name, QStringLiteral("a.txt"));
    QCOMPARE(dcim[0].originalName, QStringLiteral("a.txt"));
    QCOMPARE(dcim[0].kind, DeviceObjectKind::File);
    QCOMPARE(dcim[0].size, 5);
    QCOMPARE(dcim[0].modified, 1700000000);
    QVERIFY(dcim[0].hasModified);
    QCOMPARE(dcim[1].size, 3000);
    QVERIFY(!dcim[0].id.contains(QLatin1Char('/')));
    QVERIFY(dcim[0].id != dcim[1].id);
    // Ids are stable: a second connection gives the same ones.
    Opened again = Open(root);
    QCOMPARE(List(*again.connection, DeviceRootId)[1].id, storages[1].id);
}

void TestDeviceBackend::readsObjectData()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"), "[Device]\nBlockSize=65536\n");
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    const auto dcim = List(*o.connection, List(*o.connection, storages[1].id)[0].id);
    std::unique_ptr<QIODevice> stream;
    quint32 block = 0;
    QString detail;
    QCOMPARE(o.connection->openObject(dcim[1].id, stream, block, detail), 0);
    QCOMPARE(block, 65536u);
    QCOMPARE(stream->size(), 3000);
    int error = 0;
    QCOMPARE(ReadAll(*stream, &error), QByteArray(3000, 'b'));
    QCOMPARE(error, 0);
    // Folders have no data.
    QCOMPARE(o.connection->openObject(storages[1].id, stream, block, detail), ENOENT);
}

void TestDeviceBackend::faults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("check");
    QTest::newRow("not ready") << QByteArray("NotReady=1") << "no storages";
    QTest::newRow("enumeration error")
        << QByteArray("EnumerationError=Internal/DCIM\nEnumerationErrorCode=13") << "dcim fails 13";
    QTest::newRow("no date") << QByteArray("NoDate=Internal/DCIM/a.txt") << "no date";
    QTest::newRow("empty name") << QByteArray("EmptyName=Internal/DCIM/a.txt") << "empty name";
    QTest::newRow("duplicate") << QByteArray("Duplicate=Internal/DCIM/a.txt") << "twice";
    QTest::newRow("child loop") << QByteArray("ChildLoop=Internal/DCIM") << "loop";
    QTest::newRow("file data error")
        << QByteArray("FileDataError=Internal/DCIM/a.txt\nFileDataErrorCode=16") << "open fails 16";
}

void TestDeviceBackend::faults()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, check);
    QTemporaryDir dir;
    const QString root =
        MakeDevice(dir, QStringLiteral("dev"), "[Device]\nFriendlyName=P\n[Faults]\n" + faults + "\n");
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    if (check == QLatin1String("no storages")) {
        QVERIFY(storages.empty());
        return;
    }
    const auto top = List(*o.connection, storages[1].id);
    const DeviceObject dcimFolder = *Find(top, QStringLiteral("DCIM"));
    int error = 0;
    const auto dcim = List(*o.connection, dcimFolder.id, &error);
    if (check == QLatin1String("dcim fails 13")) {
        QCOMPARE(error, 13);
        QVERIFY(dcim.empty());
        QCOMPARE(int(List(*o.connection, Find(top, QStringLiteral("Music"))->id).size()), 1);
    } else if (check == QLatin1String("no date")) {
        QVERIFY(!dcim[0].hasModified);
        QVERIFY(dcim[1].hasModified);
    } else if (check == QLatin1String("empty name")) {
        QVERIFY(dcim[0].name.isEmpty());
        QVERIFY(dcim[0].originalName.isEmpty());
    } else if (check == QLatin1String("twice")) {
        QCOMPARE(int(dcim.size()), 3);
        QCOMPARE(dcim[0].id, dcim[1].id);
    } else if (check == QLatin1String("loop")) {
        QCOMPARE(int(dcim.size()), 3);
        QCOMPARE(dcim[2].id, storages[1].id);
    } else if (check == QLatin1String("open fails 16")) {
        std::unique_ptr<QIODevice> stream;
        quint32 block = 0;
        QString detail;
        QCOMPARE(o.connection->openObject(dcim[0].id, stream, block, detail), 16);
        QVERIFY(!stream);
        QCOMPARE(o.connection->openObject(dcim[1].id, stream, block, detail), 0);
    }
}

void TestDeviceBackend::readFaults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<bool>("expectError");
    QTest::addColumn<int>("maxChunk");
    QTest::newRow("read error after 1000") << QByteArray("ReadError=Internal/DCIM/b.jpg@1000") << 1000
                                           << true << 700;
    QTest::newRow("short after 1000") << QByteArray("ShortRead=Internal/DCIM/b.jpg@1000") << 1000
                                      << false << 700;
    QTest::newRow("chunks of 100") << QByteArray("ReadChunk=100") << 3000 << false << 100;
    QTest::newRow("delay") << QByteArray("ReadDelayMs=1") << 3000 << false << 700;
}

void TestDeviceBackend::readFaults()
{
    QFETCH(QByteArray, faults);
    QFETCH(int, expectedLength);
    QFETCH(bool, expectError);
    QFETCH(int, maxChunk);
    QTemporaryDir dir;
    const QString root =
        MakeDevice(dir, QStringLiteral("dev"), "[Faults]\n" + faults + "\n");
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    const auto dcim = List(*o.connection, List(*o.connection, storages[1].id)[0].id);
    std::unique_ptr<QIODevice> stream;
    quint32 block = 0;
    QString detail;
    QCOMPARE(o.connection->openObject(dcim[1].id, stream, block, detail), 0);
    QCOMPARE(stream->size(), 3000);  // the size still says all of it
    QByteArray all;
    char buffer[700];
    bool failed = false;
    for (;;) {
        const qint64 n = stream->read(buffer, sizeof buffer);
        if (n < 0) {
            failed = true;
            QVERIFY(!stream->errorString().isEmpty());
            break;
        }
        if (n == 0)
            break;
        QVERIFY(n <= maxChunk);
        all.append(buffer, n);
    }
    QCOMPARE(failed, expectError);
    QCOMPARE(all.size(), expectedLength);
}

void TestDeviceBackend::namesFromIni()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"),
        "[Names]\nInternal/DCIM/a.txt=..\nInternal/DCIM/b.jpg=a/b\nInternal/Music=\n");
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    const auto top = List(*o.connection, storages[1].id);
    QCOMPARE(top[1].name, QString());
    const auto dcim = List(*o.connection, top[0].id);
    QCOMPARE(dcim[0].name, QStringLiteral(".."));
    QCOMPARE(dcim[1].originalName, QStringLiteral("a/b"));
}

void TestDeviceBackend::skipsLinksAndSpecialFiles()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"), "");
    QVERIFY(QFile::link(dir.path(), root + QStringLiteral("/Internal/DCIM/outside")));
    QVERIFY(QFile::link(root + QStringLiteral("/Internal"), root + QStringLiteral("/LinkStorage")));
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/Internal/DCIM/fifo")).constData(), 0600), 0);
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    QCOMPARE(int(storages.size()), 2);
    const auto dcim = List(*o.connection, List(*o.connection, storages[1].id)[0].id);
    QCOMPARE(int(dcim.size()), 2);
}

void TestDeviceBackend::unknownIdsAndDevices()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"), "");
    auto backend = createFolderDeviceBackend({root});
    std::unique_ptr<DeviceConnection> connection;
    QString detail;
    QCOMPARE(backend->open(QStringLiteral("folder:/elsewhere"), connection, detail), ENODEV);
    QCOMPARE(backend->open(QStringLiteral("mtp:1:2:3"), connection, detail), ENODEV);
    QCOMPARE(backend->open(QStringLiteral("folder:") + root, connection, detail), 0);
    int error = 0;
    List(*connection, QStringLiteral("o0000"), &error);
    QCOMPARE(error, ENOENT);
    std::unique_ptr<QIODevice> stream;
    quint32 block = 0;
    QCOMPARE(connection->openObject(QStringLiteral("o0000"), stream, block, detail), ENOENT);
}

SORVANE_TEST_MAIN(TestDeviceBackend)
#include "tst_DeviceBackend.moc"
