/*
 * Tests the two device backends behind one interface: one that presents plain folders as devices,
 * and one for MTP devices. The folder tests build a device in a temporary directory, open it, and
 * walk from the root id through storages and folders to object data, with faults switched on
 * through device.ini. The MTP tests need no device: they check the pure mapping helpers and the
 * answers given when nothing is attached. Each folder test makes its own directory, so no device
 * state passes from one test to the next.
 */
#include "platform/DeviceBackend.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <libmtp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using sorvane::test::FolderDevice;

namespace {

// A device folder: device.ini with Ini, storages Internal and Card.
FolderDevice MakeDevice(const QTemporaryDir& dir, const QString& name, const QByteArray& ini)
{
    const FolderDevice device(dir.path() + QLatin1Char('/') + name, ini);
    // The sizes are relied on further down: 3000 bytes need several reads of 700, and "hello"
    // gives the size 5. b.jpg is added before a.txt, so a listing that starts with a.txt shows
    // sorting and not the order of creation.
    device.addFile(QStringLiteral("Internal/DCIM/b.jpg"), QByteArray(3000, 'b'));
    device.addFile(QStringLiteral("Internal/DCIM/a.txt"), "hello", 1700000000);
    device.addFile(QStringLiteral("Internal/Music/x.mp3"), QByteArray(10, 'x'));
    device.addFolder(QStringLiteral("Card"));
    // A file beside the storage folders must not turn up as a storage; the tests that count
    // storages expect two.
    device.addFile(QStringLiteral("loose.txt"), "not a storage");
    return device;
}

// Members are destroyed in reverse order, so the connection goes before the backend that made it.
// Keep the backend declared first.
struct Opened {
    std::unique_ptr<DeviceBackend> backend;
    std::unique_ptr<DeviceConnection> connection;
};

// Opens the folder at root through a backend that knows just this one root. The error code is
// dropped and a failure shows as a null connection, so tests about failing opens call the backend
// directly.
Opened Open(const QString& root)
{
    Opened o;
    o.backend = createFolderDeviceBackend({root});
    QString detail;
    o.backend->open(QStringLiteral("folder:") + root, o.connection, detail);
    return o;
}

// Returns whatever children were delivered, even when the call failed. An empty result alone
// doesn't tell an empty folder from an error; pass error to tell them apart.
std::vector<DeviceObject> List(DeviceConnection& c, const QString& id, int* error = nullptr)
{
    std::vector<DeviceObject> children;
    QString detail;
    const int e = c.listChildren(id, children, detail);
    if (error)
        *error = e;
    return children;
}

// The result points into the caller's list, so that list must outlive it. With duplicate names the
// first one wins, and a missing name gives nullptr, which callers here dereference without a
// check.
const DeviceObject* Find(const std::vector<DeviceObject>& list, const QString& name)
{
    for (const DeviceObject& o : list)
        if (o.name == name)
            return &o;
    return nullptr;
}

// The files of Internal/DCIM: a.txt, b.jpg.
std::vector<DeviceObject> Dcim(DeviceConnection& c)
{
    // Goes by position: Card sorts before Internal, so Internal is storage 1, and DCIM sorts
    // before Music, so it is entry 0. A further storage or folder in MakeDevice that sorts earlier
    // would shift these indexes.
    const auto storages = List(c, DeviceRootId);
    return List(c, List(c, storages[1].id)[0].id);
}

// Opens an object's data: 0 or the error code.
int OpenObject(DeviceConnection& c, const QString& id, std::unique_ptr<QIODevice>& stream,
    quint32* blockSize = nullptr)
{
    quint32 block = 0;
    QString detail;
    const int e = c.openObject(id, stream, block, detail);
    if (blockSize)
        *blockSize = block;
    return e;
}

// Reads in pieces of 700 bytes up to the end or a failure; Largest: the longest read.
QByteArray ReadAll(QIODevice& stream, bool& failed, qint64* largest = nullptr)
{
    QByteArray all;
    char buffer[700];
    failed = false;
    for (;;) {
        // Zero ends the loop as a normal end of data and a negative count as a failure; in both
        // cases the bytes read so far are returned, so a test can check how far the stream got. A
        // healthy b.jpg takes at least five reads, as 3000 is four times 700 plus 200.
        const qint64 n = stream.read(buffer, sizeof buffer);
        if (n < 0) {
            failed = true;
            return all;
        }
        if (n == 0)
            return all;
        // The old value takes part in the maximum, so the caller has to set it to 0 first.
        if (largest)
            *largest = std::max(*largest, n);
        all.append(buffer, n);
    }
}

}  // namespace

// Qt Test runs the private slots as tests in the order declared here and pairs each with the _data
// slot of its name. A new test needs its declaration in this section to be run at all.
class TestDeviceBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nameChain_data();
    void nameChain();
    void rootsFromVariable();
    void enumerateRoots();
    void listsStoragesFoldersAndFiles();
    void readsObjectData();
    void faults_data();
    void faults();
    void readFaults_data();
    void readFaults();
    void namesFromIni();
    void skipsLinksAndSpecialFiles();
    void unknownIdsAndDevices();
    void largeFolders();
    void mtpFormatCodes_data();
    void mtpFormatCodes();
    void mtpErrors_data();
    void mtpErrors();
    void mtpDeviceIds();
    void mtpBusyText();
    void mtpDetectionWithoutDevices();
};

void TestDeviceBackend::nameChain_data()
{
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("expected");
    QTest::newRow("friendly name first") << "My Phone"
                                         << "Pixel"
                                         << "Goo"
                                         << "P7"
                                         << "My Phone";
    QTest::newRow("model next") << ""
                                << "Pixel"
                                << "Goo"
                                << "P7"
                                << "Pixel";
    // A name made of blanks counts as missing, so the chain moves on to the model instead of
    // showing an invisible name.
    QTest::newRow("blank friendly name") << "  "
                                         << "Pixel"
                                         << ""
                                         << ""
                                         << "Pixel";
    QTest::newRow("vendor and product") << ""
                                        << ""
                                        << "Goo"
                                        << "P7"
                                        << "Goo P7";
    // With one part missing, the joined name must not keep the separating blank: "Goo", not "Goo
    // ".
    QTest::newRow("vendor alone") << ""
                                  << ""
                                  << "Goo"
                                  << ""
                                  << "Goo";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << ""
                             << "";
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
    // Covers three rules at once: the empty entries from the double and the trailing colon are
    // dropped, the order is kept, and paths are cleaned, so /c/../d comes back as /d.
    qputenv(FolderDevicesVariable, "/a/b::/c/../d:");
    QCOMPARE(folderDeviceRoots(), (QStringList {QStringLiteral("/a/b"), QStringLiteral("/d")}));
    // The environment belongs to the whole process, so the variable is removed again; this also
    // sets up the check that an unset variable gives no roots.
    qunsetenv(FolderDevicesVariable);
    QVERIFY(folderDeviceRoots().isEmpty());
}

void TestDeviceBackend::enumerateRoots()
{
    QTemporaryDir dir;
    const QString one =
        MakeDevice(dir, QStringLiteral("one"), "[Device]\nFriendlyName=Phone One\n").root();
    const QString two = MakeDevice(dir, QStringLiteral("two"), "[Device]\nModel=Cam 2\n").root();
    const QString none = dir.path() + QStringLiteral("/none");  // no such folder
    // Named like a gvfs mount of an MTP device. The part up to "host=" must vanish from the shown
    // name, and the folder below it has to appear as a storage.
    const QString gvfs = dir.path() + QStringLiteral("/mtp:host=Maker_Phone_123");
    QDir().mkpath(gvfs + QStringLiteral("/Internal shared storage"));
    const QString nameless = MakeDevice(
        dir, QStringLiteral("nameless"), "[Device]\nFriendlyName=X\n[Faults]\nNoFriendlyName=1\n")
                                 .root();
    // Five roots go in and four devices come out, because the missing folder is skipped without
    // failing the call. The others keep their order, which puts the gvfs folder at index 3.
    auto backend = createFolderDeviceBackend({one, none, two, nameless, gvfs});
    std::vector<DeviceEntry> devices;
    QString detail;
    QCOMPARE(backend->enumerate(devices, detail), 0);
    QCOMPARE(int(devices.size()), 4);
    // A folder without device.ini (a gvfs mount) goes by its name.
    QCOMPARE(devices[3].friendlyName, QStringLiteral("Maker_Phone_123"));
    std::unique_ptr<DeviceConnection> connection;
    QCOMPARE(backend->open(devices[3].id, connection, detail), 0);
    QCOMPARE(List(*connection, DeviceRootId)[0].name, QStringLiteral("Internal shared storage"));
    // A configured root whose folder doesn't exist is refused when opened, just as it is left out
    // when enumerating.
    QCOMPARE(backend->open(QStringLiteral("folder:") + none, connection, detail), ENODEV);
    QCOMPARE(devices[0].id, QStringLiteral("folder:") + one);
    QCOMPARE(devices[0].friendlyName, QStringLiteral("Phone One"));
    QCOMPARE(devices[1].friendlyName, QStringLiteral("Cam 2"));
    // The device is still listed although it has no name to show, so callers must cope with an
    // empty one.
    QVERIFY(devices[2].friendlyName.isEmpty());
    QVERIFY(backend->owns(devices[0].id));
    QVERIFY(!backend->owns(QStringLiteral("mtp:1:2:3")));
}

void TestDeviceBackend::listsStoragesFoldersAndFiles()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"),
        "[Device]\nFriendlyName=P\nManufacturer=Maker\nModel=M1\nFirmware=1.2\nSerial=S9\n"
        "PowerLevel=77\nDeviceType=3\n")
                             .root();
    Opened o = Open(root);
    QVERIFY(o.connection);
    const DeviceProperties p = o.connection->properties();
    QCOMPARE(p.friendlyName, QStringLiteral("P"));
    QCOMPARE(p.manufacturer, QStringLiteral("Maker"));
    QCOMPARE(p.model, QStringLiteral("M1"));
    // The ini text has no description of its own; the model stands in for it.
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
    // Ids are opaque tokens and not paths: a slash in one would show that the folder layout had
    // leaked into it.
    QVERIFY(!dcim[0].id.contains(QLatin1Char('/')));
    QVERIFY(dcim[0].id != dcim[1].id);
    // Ids are stable: a second connection gives the same ones.
    Opened again = Open(root);
    // A second backend and connection must arrive at the same id, so it can't depend on a counter
    // or on what was listed before.
    QCOMPARE(List(*again.connection, DeviceRootId)[1].id, storages[1].id);
}

void TestDeviceBackend::readsObjectData()
{
    QTemporaryDir dir;
    const QString root =
        MakeDevice(dir, QStringLiteral("dev"), "[Device]\nBlockSize=65536\n").root();
    Opened o = Open(root);
    const auto dcim = Dcim(*o.connection);
    std::unique_ptr<QIODevice> stream;
    quint32 block = 0;
    QCOMPARE(OpenObject(*o.connection, dcim[1].id, stream, &block), 0);
    QCOMPARE(block, 65536u);
    QCOMPARE(stream->size(), 3000);
    // Reads and a copy in the kernel share one position: its descriptor's offset.
    const int handle = deviceStreamHandle(*stream);
    QVERIFY(handle >= 0);
    char head[1000];
    QCOMPARE(stream->read(head, sizeof head), qint64(sizeof head));
    // Seeking by 0 from the current position just reports the offset. A stream that read ahead
    // into a buffer would have moved it past 1000, and a copy through the descriptor would then
    // miss bytes.
    QCOMPARE(qint64(::lseek(handle, 0, SEEK_CUR)), qint64(sizeof head));
    bool failed = false;
    // The first 1000 bytes are already consumed, so 3000 - 1000 = 2000 remain.
    QCOMPARE(ReadAll(*stream, failed), QByteArray(2000, 'b'));
    QVERIFY(!failed);
    // Folders have no data.
    QCOMPARE(OpenObject(*o.connection, List(*o.connection, DeviceRootId)[1].id, stream), ENOENT);
}

void TestDeviceBackend::faults_data()
{
    // The check column picks the branch in faults() by exact text, so a new row needs a branch
    // with the same words there, or nothing specific is checked for it.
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
    const QString root = MakeDevice(
        dir, QStringLiteral("dev"), "[Device]\nFriendlyName=P\n[Faults]\n" + faults + "\n")
                             .root();
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    // This case has to leave early: with no storages, the index 1 used next would be out of range.
    if (check == QLatin1String("no storages")) {
        QVERIFY(storages.empty());
        return;
    }
    const auto top = List(*o.connection, storages[1].id);
    const DeviceObject dcimFolder = *Find(top, QStringLiteral("DCIM"));
    int error = 0;
    const auto dcim = List(*o.connection, dcimFolder.id, &error);
    if (check == QLatin1String("dcim fails 13")) {
        // The number from EnumerationErrorCode must come through unchanged. The fault is tied to
        // one folder, so its neighbour Music still lists its single file.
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
        // The two real files plus the repeated a.txt make three. The copy follows the original
        // directly and has the same id, which is how a caller can recognise it.
        QCOMPARE(int(dcim.size()), 3);
        QCOMPARE(dcim[0].id, dcim[1].id);
    } else if (check == QLatin1String("loop")) {
        QCOMPARE(int(dcim.size()), 3);
        // The extra child of DCIM is the storage that contains DCIM. A caller that descends
        // without remembering visited ids would go round forever.
        QCOMPARE(dcim[2].id, storages[1].id);
    } else if (check == QLatin1String("open fails 16")) {
        std::unique_ptr<QIODevice> stream;
        QCOMPARE(OpenObject(*o.connection, dcim[0].id, stream), 16);
        // A failed open must leave the stream null; the open of b.jpg after it shows that the
        // fault stays with the one file.
        QVERIFY(!stream);
        QCOMPARE(OpenObject(*o.connection, dcim[1].id, stream), 0);
    }
}

void TestDeviceBackend::readFaults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<bool>("expectError");
    QTest::addColumn<int>("maxChunk");
    // The number after @ is the offset at which the fault sets in. With pieces of 700, the reader
    // gets 700 and then at most 300 bytes before the error.
    QTest::newRow("read error after 1000")
        << QByteArray("ReadError=Internal/DCIM/b.jpg@1000") << 1000 << true << 700;
    // The data stops at the same place as in the row above but looks like a normal end. Only
    // comparing the bytes received with the stream's size, 1000 against 3000, reveals the loss.
    QTest::newRow("short after 1000")
        << QByteArray("ShortRead=Internal/DCIM/b.jpg@1000") << 1000 << false << 700;
    // The device hands out at most 100 bytes for each request of 700, so a short read must not be
    // taken for the end; all 3000 bytes still arrive.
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
        MakeDevice(dir, QStringLiteral("dev"), "[Faults]\n" + faults + "\n").root();
    Opened o = Open(root);
    std::unique_ptr<QIODevice> stream;
    QCOMPARE(OpenObject(*o.connection, Dcim(*o.connection)[1].id, stream), 0);
    QCOMPARE(stream->size(), 3000);  // the size still says all of it
    QCOMPARE(deviceStreamHandle(*stream), -1);  // the kernel would pass the fault over
    bool failed = false;
    qint64 largest = 0;
    const QByteArray all = ReadAll(*stream, failed, &largest);
    QCOMPARE(failed, expectError);
    if (failed)
        QVERIFY(!stream->errorString().isEmpty());
    QVERIFY(largest <= maxChunk);
    QCOMPARE(all.size(), expectedLength);
}

void TestDeviceBackend::namesFromIni()
{
    QTemporaryDir dir;
    // Names from a device can be empty, ".." or contain a slash, and the backend passes them on as
    // they are. Code that builds local paths from them must deal with that itself.
    const QString root = MakeDevice(dir, QStringLiteral("dev"),
        "[Names]\nInternal/DCIM/a.txt=..\nInternal/DCIM/b.jpg=a/b\nInternal/Music=\n")
                             .root();
    Opened o = Open(root);
    const auto storages = List(*o.connection, DeviceRootId);
    const auto top = List(*o.connection, storages[1].id);
    // Music stays at index 1 though its shown name is now empty, and DCIM stays at 0: the listing
    // isn't ordered by the replaced names.
    QCOMPARE(top[1].name, QString());
    const auto dcim = List(*o.connection, top[0].id);
    QCOMPARE(dcim[0].name, QStringLiteral(".."));
    QCOMPARE(dcim[1].originalName, QStringLiteral("a/b"));
}

void TestDeviceBackend::skipsLinksAndSpecialFiles()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"), "").root();
    // This link leads to the directory that holds the device, so following it would leave the
    // device and come back into it.
    QVERIFY(QFile::link(dir.path(), root + QStringLiteral("/Internal/DCIM/outside")));
    // A link directly under the root must not count as a storage, even though it points to a real
    // folder.
    QVERIFY(QFile::link(root + QStringLiteral("/Internal"), root + QStringLiteral("/LinkStorage")));
    // Opening a FIFO to read can block until a writer appears, so it has to be left out of the
    // listing by its file type.
    QCOMPARE(
        ::mkfifo(QFile::encodeName(root + QStringLiteral("/Internal/DCIM/fifo")).constData(), 0600),
        0);
    Opened o = Open(root);
    // Both counts equal those of an untouched device, so neither the links nor the FIFO got in.
    QCOMPARE(int(List(*o.connection, DeviceRootId).size()), 2);
    QCOMPARE(int(Dcim(*o.connection).size()), 2);
}

void TestDeviceBackend::unknownIdsAndDevices()
{
    QTemporaryDir dir;
    const QString root = MakeDevice(dir, QStringLiteral("dev"), "").root();
    auto backend = createFolderDeviceBackend({root});
    std::unique_ptr<DeviceConnection> connection;
    QString detail;
    // Having the right prefix isn't enough: the folder must be among the roots given to the
    // backend. The next check covers an id of the other backend's kind.
    QCOMPARE(backend->open(QStringLiteral("folder:/elsewhere"), connection, detail), ENODEV);
    QCOMPARE(backend->open(QStringLiteral("mtp:1:2:3"), connection, detail), ENODEV);
    QCOMPARE(backend->open(QStringLiteral("folder:") + root, connection, detail), 0);
    int error = 0;
    List(*connection, QStringLiteral("o0000"), &error);
    // An unknown object is ENOENT while an unknown device is ENODEV, so callers can tell the two
    // apart.
    QCOMPARE(error, ENOENT);
    std::unique_ptr<QIODevice> stream;
    QCOMPARE(OpenObject(*connection, QStringLiteral("o0000"), stream), ENOENT);
}

void TestDeviceBackend::largeFolders()
{
    // Listing a folder adds its children to the backend's table while it reads the folder's
    // own entry: enough children make the table grow under it.
    QTemporaryDir dir;
    const FolderDevice device = MakeDevice(dir, QStringLiteral("dev"), "");
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 400; ++i)
            device.addFile(QStringLiteral("Internal/F%1/file%2").arg(f).arg(i), "x");
    Opened o = Open(device.root());
    const auto storages = List(*o.connection, DeviceRootId);
    const auto top = List(*o.connection, storages[1].id);
    int files = 0;
    // The top folder also holds DCIM and Music; the filter on F leaves the three added folders,
    // and 3 * 400 files make 1200.
    for (const DeviceObject& folder : top)
        if (folder.name.startsWith(QLatin1Char('F')))
            files += int(List(*o.connection, folder.id).size());
    QCOMPARE(files, 1200);
}

void TestDeviceBackend::mtpFormatCodes_data()
{
    QTest::addColumn<int>("fileType");
    QTest::addColumn<int>("code");
    QTest::newRow("jpeg") << int(LIBMTP_FILETYPE_JPEG) << 0x3801;
    QTest::newRow("mp3") << int(LIBMTP_FILETYPE_MP3) << 0x3009;
    QTest::newRow("mp4") << int(LIBMTP_FILETYPE_MP4) << 0xB982;
    QTest::newRow("png") << int(LIBMTP_FILETYPE_PNG) << 0x380B;
    QTest::newRow("text") << int(LIBMTP_FILETYPE_TEXT) << 0x3004;
    QTest::newRow("vcard3") << int(LIBMTP_FILETYPE_VCARD3) << 0xBB83;
    QTest::newRow("ogg") << int(LIBMTP_FILETYPE_OGG) << 0xB902;
    QTest::newRow("flac") << int(LIBMTP_FILETYPE_FLAC) << 0xB906;
    QTest::newRow("avi") << int(LIBMTP_FILETYPE_AVI) << 0x300A;
    QTest::newRow("executable") << int(LIBMTP_FILETYPE_WINEXEC) << 0x3003;
    // Zero means that the file type alone gives no format code. The row names tell what decides
    // instead: the object's kind for folders, the file name for the ambiguous types.
    QTest::newRow("folder: by kind") << int(LIBMTP_FILETYPE_FOLDER) << 0;
    QTest::newRow("m4a: by name") << int(LIBMTP_FILETYPE_M4A) << 0;
    QTest::newRow("quicktime: by name") << int(LIBMTP_FILETYPE_QT) << 0;
    QTest::newRow("unknown") << int(LIBMTP_FILETYPE_UNKNOWN) << 0;
    // The type arrives as a plain int, so a value outside the library's enum has to give 0 as well
    // and not index past a table.
    QTest::newRow("out of range") << 9999 << 0;
}

void TestDeviceBackend::mtpFormatCodes()
{
    QFETCH(int, fileType);
    QFETCH(int, code);
    QCOMPARE(int(mtp::formatCodeOfFileType(fileType)), code);
}

void TestDeviceBackend::mtpErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::newRow("none") << int(LIBMTP_ERROR_NONE) << 0;
    // General and USB errors both become EIO, so the errno can't be mapped back to the library's
    // error.
    QTest::newRow("general") << int(LIBMTP_ERROR_GENERAL) << EIO;
    QTest::newRow("ptp") << int(LIBMTP_ERROR_PTP_LAYER) << EPROTO;
    QTest::newRow("usb") << int(LIBMTP_ERROR_USB_LAYER) << EIO;
    QTest::newRow("memory") << int(LIBMTP_ERROR_MEMORY_ALLOCATION) << ENOMEM;
    QTest::newRow("no device") << int(LIBMTP_ERROR_NO_DEVICE_ATTACHED) << ENODEV;
    QTest::newRow("storage full") << int(LIBMTP_ERROR_STORAGE_FULL) << ENOSPC;
    QTest::newRow("connecting") << int(LIBMTP_ERROR_CONNECTING) << EBUSY;
    QTest::newRow("cancelled") << int(LIBMTP_ERROR_CANCELLED) << ECANCELED;
}

void TestDeviceBackend::mtpErrors()
{
    QFETCH(int, error);
    QFETCH(int, code);
    QCOMPARE(mtp::errnoOfError(error), code);
}

void TestDeviceBackend::mtpDeviceIds()
{
    // Vendor and product are written in hex without a prefix, and the serial number is trimmed.
    // The last two numbers don't appear when there is a serial number.
    QCOMPARE(mtp::deviceId(0x18d1, 0x4ee1, QStringLiteral(" ABC123 "), 2, 7),
        QStringLiteral("mtp:18d1:4ee1:ABC123"));
    // Without a serial number the last two numbers take its place, marked by @, so 2 and 7 give
    // @2-7. Such an id changes when those numbers do.
    QCOMPARE(mtp::deviceId(0x18d1, 0x4ee1, QString(), 2, 7), QStringLiteral("mtp:18d1:4ee1:@2-7"));
    auto backend = createMtpDeviceBackend();
    QVERIFY(backend->owns(QStringLiteral("mtp:18d1:4ee1:ABC123")));
    QVERIFY(!backend->owns(QStringLiteral("folder:/x")));
}

void TestDeviceBackend::mtpBusyText()
{
    const QString without = mtp::busyText({});
    QVERIFY(without.contains(QStringLiteral("another program")));
    QVERIFY(without.contains(QStringLiteral("gvfs or KIO")));
    // When a mount of the device is known, the text offers its path as a ready assignment, in
    // quotes so that a shell takes the path as one word.
    const QString with = mtp::busyText({QStringLiteral("/run/user/1000/gvfs/mtp:host=Phone_1")});
    QVERIFY(with.contains(
        QStringLiteral("GADGETSAVE_DEVICES=\"/run/user/1000/gvfs/mtp:host=Phone_1\"")));
}

void TestDeviceBackend::mtpDetectionWithoutDevices()
{
    // No phone is attached to a test machine: detection finds none and says so cleanly.
    auto backend = createMtpDeviceBackend();
    std::vector<DeviceEntry> devices;
    QString detail;
    // Finding nothing is a success with an empty list, not an error. Opening an id by name in the
    // same situation is ENODEV and leaves the connection null.
    QCOMPARE(backend->enumerate(devices, detail), 0);
    QVERIFY(devices.empty());
    std::unique_ptr<DeviceConnection> connection;
    QCOMPARE(backend->open(QStringLiteral("mtp:18d1:4ee1:ABC123"), connection, detail), ENODEV);
    QVERIFY(!connection);
}

SORVANE_TEST_MAIN(TestDeviceBackend)
#include "tst_DeviceBackend.moc"
