// The libmtp backend against the libmtp stand-in of tests/support (linked ahead of libmtp):
// devices that behave like Android phones, cameras without partial reads, and their faults.

#include "platform/DeviceBackend.h"
#include "tests/support/FakeMtp.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <libmtp.h>

using namespace platform;
namespace fake = sorvane::test::fakemtp;

namespace {

// Each object's storage field has to hold one of these two ids, and Phone() registers both. The
// storage is all that tells an object at the root of the card from one at the root of the internal
// memory, since both have fake::StorageRoot as parent.
constexpr uint32_t Internal = 0x00010001;
constexpr uint32_t Card = 0x00020001;
// The cast comes before the shift because 5 << 30 does not fit an int. The value, 5368709120, lies
// above 4294967296, so a size or offset cut to 32 bits shows up as a wrong number.
constexpr qint64 FiveGiB = qint64(5) << 30;

fake::Object Folder(
    uint32_t handle, uint32_t parent, const QByteArray& name, uint32_t storage = Internal)
{
    fake::Object o;
    o.handle = handle;
    o.parent = parent;
    o.storage = storage;
    o.name = name;
    o.folder = true;
    return o;
}

// The time is derived from the handle, so a test can work out what to expect: handle 3 gives
// 1700000003, which walksTree() checks.
fake::Object File(uint32_t handle, uint32_t parent, const QByteArray& name, const QByteArray& data,
    uint32_t storage = Internal)
{
    fake::Object o;
    o.handle = handle;
    o.parent = parent;
    o.storage = storage;
    o.name = name;
    o.data = data;
    o.modified = 1700000000 + handle;
    return o;
}

// A phone as Android shows it: two storages, nested folders, odd names, an empty folder, an
// empty file and one beyond 4 GiB.
fake::Device Phone()
{
    // Tests change objects by their index: 1 is Camera, 2 is IMG_0001.jpg and 7 is big.bin. New
    // entries belong at the end, where the tests also push theirs; one inserted earlier would move
    // a fault to another object.
    fake::Device d;
    // The card has no description, so its name has to come from the volume label, here "SD card".
    d.storages = {{Internal, "Internal shared storage", "vol1"}, {Card, "", "SD card"}};
    d.objects = {
        Folder(1, fake::StorageRoot, "DCIM"),
        Folder(2, 1, "Camera"),
        File(3, 2, "IMG_0001.jpg", QByteArray(3000, 'j')),
        Folder(4, fake::StorageRoot, "M\xC3\xBCsik \xE2\x99\xAB"),
        File(5, 4, "a/b.txt", "slash in the name"),
        Folder(6, fake::StorageRoot, "Empty"),
        File(7, fake::StorageRoot, "zero.txt", QByteArray()),
        File(8, fake::StorageRoot, "big.bin", QByteArray()),
        File(20, fake::StorageRoot, "card.txt", "on the card", Card),
    };
    d.objects[2].fileType = LIBMTP_FILETYPE_JPEG;
    // The size is declared without any bytes in data. The content is generated from handle and
    // offset, so 5 GiB cost no memory and fake::PatternByte() can check any place in it.
    d.objects[7].generatedSize = FiveGiB;
    return d;
}

// The devices are copied into the scenario. A test that changes its fake::Device later has to
// install it again for the change to count. Several tests compare counters with exact numbers, so
// they rely on each scenario starting its own count.
void Install(const std::vector<fake::Device>& devices)
{
    fake::Scenario s;
    s.devices = devices;
    fake::install(s);
}

// The error is handed out instead of checked here, so tests can list things that are meant to
// fail. A caller that passes no error pointer cannot tell an empty folder from a failed listing.
std::vector<DeviceObject> List(
    DeviceConnection& c, const QString& id, int* error = nullptr, QString* detail = nullptr)
{
    std::vector<DeviceObject> children;
    QString text;
    const int e = c.listChildren(id, children, text);
    if (error)
        *error = e;
    if (detail)
        *detail = text;
    return children;
}

QStringList Names(const std::vector<DeviceObject>& objects)
{
    QStringList names;
    for (const DeviceObject& o : objects)
        names.append(o.name);
    return names;
}

// The pointer points into the list passed in, so that vector has to outlive it; do not pass a
// temporary. With two objects of one name the first wins, and nullptr means there is none.
const DeviceObject* Find(const std::vector<DeviceObject>& list, const QString& name)
{
    for (const DeviceObject& o : list)
        if (o.name == name)
            return &o;
    return nullptr;
}

// Members are destroyed in reverse order, so the connection goes before the backend that made it.
// Keep the backend declared first. An error of -1 means that nothing has been called yet.
struct Opened {
    std::unique_ptr<DeviceBackend> backend;
    std::unique_ptr<DeviceConnection> connection;
    std::vector<DeviceEntry> devices;
    QString detail;
    int error = -1;
};

// Lists the devices and opens the one at Index.
Opened Open(const mtp::BackendOptions& options = {}, int index = 0)
{
    Opened o;
    o.backend = mtp::createBackend(options);
    o.error = o.backend->enumerate(o.devices, o.detail);
    // When enumerate() fails, its error stays and nothing is opened. With no device at this index
    // the error stays 0 while connection is null, so a test that expects no devices has to look at
    // the list too.
    if (o.error == 0 && index < int(o.devices.size()))
        o.error = o.backend->open(o.devices[size_t(index)].id, o.connection, o.detail);
    return o;
}

// With a folder that does not exist, no descriptor texts are found, so the results do not depend
// on the USB devices of the machine running the test. What remains to choose is the way folders
// are listed.
mtp::BackendOptions Listing(bool byHandle)
{
    mtp::BackendOptions options;
    options.usbDevicesFolder = QStringLiteral("/nonexistent");
    options.listByHandle = byHandle;
    return options;
}

// The object at Path (names joined by '|', storage first).
DeviceObject At(DeviceConnection& c, const QString& path)
{
    // Every name costs one listing, so a path of four names lists four levels, starting from the
    // device root. A failed listing looks like a missing name: both give a default-made object,
    // whose fields then fail the caller's checks.
    DeviceObject object;
    object.id = DeviceRootId;
    for (const QString& name : path.split(QLatin1Char('|'))) {
        const auto children = List(c, object.id);
        const DeviceObject* child = Find(children, name);
        if (!child)
            return {};
        // The object is copied because child points into children, which ends with this round of
        // the loop.
        object = *child;
    }
    return object;
}

// Reads in pieces of 64 KiB up to the end or a failure.
QByteArray ReadAll(QIODevice& stream, bool& failed)
{
    // Bytes that arrived before a failure are returned together with failed set, so a test can
    // check that the part received is right. three.bin, 3 MiB and 17 bytes, takes at least 49
    // rounds: 48 full pieces and a rest.
    QByteArray all;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    failed = false;
    for (;;) {
        const qint64 n = stream.read(buffer.data(), buffer.size());
        if (n < 0) {
            failed = true;
            return all;
        }
        if (n == 0)
            return all;
        all.append(buffer.constData(), n);
    }
}

// The block size that openObject() reports is dropped. The caller owns the stream, and passes
// error and detail only where the open itself is under test.
std::unique_ptr<QIODevice> OpenData(DeviceConnection& c, const DeviceObject& object,
    int* error = nullptr, QString* detail = nullptr)
{
    std::unique_ptr<QIODevice> stream;
    quint32 block = 0;
    QString text;
    const int e = c.openObject(object.id, stream, block, text);
    if (error)
        *error = e;
    if (detail)
        *detail = text;
    return stream;
}

// A sysfs folder of USB devices: one entry per device, with the descriptor's texts.
void AddUsbEntry(const QString& folder, const QString& name, int bus, int device,
    const QByteArray& serial, const QByteArray& product)
{
    const QString entry = folder + QLatin1Char('/') + name;
    QDir().mkpath(entry);
    // Each text ends in a newline, as sysfs attributes do, so the reader has to trim it. A QVERIFY
    // that fails in here marks the test as failed but returns only from the lambda.
    auto write = [&](const char* file, const QByteArray& text) {
        QFile f(entry + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    };
    write("busnum", QByteArray::number(bus));
    write("devnum", QByteArray::number(device));
    write("manufacturer", "Maker Inc.");
    // A device without a serial has no such file at all, while an empty product still gives a file
    // with just a newline. Both kinds of missing text are covered this way.
    if (!serial.isEmpty())
        write("serial", serial);
    write("product", product);
}

fake::Object Sized(uint32_t handle, const QByteArray& name, qint64 size)
{
    fake::Object o = File(handle, fake::StorageRoot, name, QByteArray());
    o.generatedSize = size;
    return o;
}

// Whether Data is the generated content of Handle from Offset on.
bool IsPattern(const QByteArray& data, uint32_t handle, qint64 offset = 0)
{
    // Only every 512th byte and the last one are compared, which keeps checks of several MiB
    // quick. Offset is where data begins in the object. Empty data counts as a match, so callers
    // that need bytes have to check the size as well.
    for (qint64 i = 0; i < data.size(); i += 512)
        if (data[i] != fake::PatternByte(handle, offset + i))
            return false;
    return data.isEmpty() || data.back() == fake::PatternByte(handle, offset + data.size() - 1);
}

}  // namespace

// Qt Test runs the slots in the order declared here, and a slot named like another with _data
// added supplies that one's rows.
class TestDeviceBackendMtp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsStorageRoots();
    void walksTree_data();
    void walksTree();
    void devicesAndIds();
    void busyDeviceKeepsNameAndId();
    void openFailures_data();
    void openFailures();
    void readsData_data();
    void readsData();
    void largeFiles_data();
    void largeFiles();
    void readsPast4GiBWithPump();
    void cancelMidFile();
    void faults_data();
    void faults();
    void unreadableMetadata_data();
    void unreadableMetadata();
    void staleErrorsDropped();
};

// Qt Test calls this slot before the others and runs none of them when it fails, so no test
// reaches a real device.
void TestDeviceBackendMtp::initTestCase()
{
    // Without the stand-in in front, these tests would talk to whatever is plugged in.
    QVERIFY2(fake::active(), "the libmtp stand-in is not the libmtp this test calls");
}

void TestDeviceBackendMtp::listsStorageRoots()
{
    // Android refuses a storage's id as the parent handle of its root folder.
    Install({Phone()});
    // This goes through the public factory with its default options, where the other tests use
    // mtp::createBackend() to set their own.
    auto backend = createMtpDeviceBackend();
    std::vector<DeviceEntry> devices;
    QString detail;
    QCOMPARE(backend->enumerate(devices, detail), 0);
    QCOMPARE(int(devices.size()), 1);
    std::unique_ptr<DeviceConnection> connection;
    QCOMPARE(backend->open(devices[0].id, connection, detail), 0);
    const auto storages = List(*connection, DeviceRootId);
    QCOMPARE(Names(storages),
        (QStringList {QStringLiteral("Internal shared storage"), QStringLiteral("SD card")}));
    int error = -1;
    const auto root = List(*connection, storages[0].id, &error, &detail);
    QVERIFY2(error == 0, qPrintable(detail));
    // The names come in the order of Phone()'s objects, with the UTF-8 bytes of the second folder
    // decoded. card.txt must be missing although its parent is the same fake::StorageRoot: the
    // listing has to keep to the storage asked for.
    QCOMPARE(Names(root),
        (QStringList {QStringLiteral("DCIM"), QStringLiteral("M\u00fcsik \u266b"),
            QStringLiteral("Empty"), QStringLiteral("zero.txt"), QStringLiteral("big.bin")}));
    QCOMPARE(
        Names(List(*connection, storages[1].id, &error)), QStringList {QStringLiteral("card.txt")});
    QCOMPARE(error, 0);
    QCOMPARE(Names(List(*connection, Find(root, QStringLiteral("DCIM"))->id)),
        QStringList {QStringLiteral("Camera")});
}

void TestDeviceBackendMtp::walksTree_data()
{
    QTest::addColumn<bool>("byHandle");
    QTest::newRow("by handle") << true;
    QTest::newRow("one call per folder") << false;
}

void TestDeviceBackendMtp::walksTree()
{
    // Both ways of listing have to give the same tree, so all checks but the last are shared.
    QFETCH(bool, byHandle);
    Install({Phone()});
    Opened o = Open(Listing(byHandle));
    QVERIFY2(o.error == 0, qPrintable(o.detail));
    DeviceConnection& c = *o.connection;
    const auto storages = List(c, DeviceRootId);
    QCOMPARE(int(storages.size()), 2);
    QCOMPARE(storages[0].kind, DeviceObjectKind::Storage);
    QCOMPARE(storages[0].parentId, DeviceRootId);
    QCOMPARE(storages[1].name, QStringLiteral("SD card"));  // no description: the volume

    const DeviceObject jpg =
        At(c, QStringLiteral("Internal shared storage|DCIM|Camera|IMG_0001.jpg"));
    QCOMPARE(jpg.kind, DeviceObjectKind::File);
    QCOMPARE(jpg.size, 3000);
    QCOMPARE(jpg.modified, 1700000003);
    QVERIFY(jpg.hasModified);
    // Phone() sets libmtp's own file type number, while the expected value is a format code, so
    // the backend has to translate one into the other.
    QCOMPARE(int(jpg.formatCode), 0x3801);
    QCOMPARE(jpg.originalName, jpg.name);
    QVERIFY(!jpg.id.contains(QLatin1Char('/')));
    QCOMPARE(At(c, QStringLiteral("Internal shared storage|DCIM|Camera")).kind,
        DeviceObjectKind::Folder);
    // Names come as the device sends them; cleaning them is the caller's.
    const DeviceObject slash =
        At(c, QStringLiteral("Internal shared storage|M\u00fcsik \u266b|a/b.txt"));
    // The text "slash in the name" is 17 bytes long.
    QCOMPARE(slash.size, 17);
    int error = -1;
    // The error starts at -1, so the 0 afterwards shows that the listing ran and that an empty
    // folder is a success.
    QVERIFY(List(c, At(c, QStringLiteral("Internal shared storage|Empty")).id, &error).empty());
    QCOMPARE(error, 0);
    QCOMPARE(At(c, QStringLiteral("Internal shared storage|zero.txt")).size, 0);
    QCOMPARE(At(c, QStringLiteral("Internal shared storage|big.bin")).size, FiveGiB);
    // Files have no children; unknown ids are no objects.
    List(c, jpg.id, &error);
    QCOMPARE(error, ENOENT);
    List(c, QStringLiteral("O12345678"), &error);
    QCOMPARE(error, ENOENT);
    // This proves that the option took effect: listing by handle has to read the metadata of
    // objects, and one call per folder must not do so even once.
    QCOMPARE(fake::counters().metadataReads > 0, byHandle);
}

void TestDeviceBackendMtp::devicesAndIds()
{
    QTemporaryDir usb;
    // The entries are matched to devices by busnum and devnum. The controller and the interface
    // entry 1-2:1.0 belong to no fake device and must not lend their texts to one.
    AddUsbEntry(usb.path(), QStringLiteral("usb1"), 1, 1, "0000:00:14.0", "xHCI Host Controller");
    AddUsbEntry(usb.path(), QStringLiteral("1-2"), 1, 2, "SER-ONE", "Pixel Fake");
    AddUsbEntry(usb.path(), QStringLiteral("1-2:1.0"), 0, 0, "", "");
    AddUsbEntry(usb.path(), QStringLiteral("3-1"), 3, 9, "", "");
    fake::Device one = Phone();
    fake::Device two = Phone();
    // Bus 3 and device 9 match the entry 3-1, which has no serial and a blank product. The id
    // therefore falls back to the place, @3-9, and the name to vendor and product.
    two.bus = 3;
    two.devnum = 9;
    two.vendor = "Other";
    two.product = "Camera";
    // With one storage left against two, the number of roots tells later which of the two devices
    // was opened.
    two.storages.resize(1);
    Install({one, two});
    mtp::BackendOptions options;
    options.usbDevicesFolder = usb.path();
    Opened o = Open(options);
    QVERIFY2(o.error == 0, qPrintable(o.detail));
    QCOMPARE(int(o.devices.size()), 2);
    // The descriptor's serial and product where the kernel has them, else libmtp's table.
    QCOMPARE(o.devices[0].id, QStringLiteral("mtp:18d1:4ee1:SER-ONE"));
    QCOMPARE(o.devices[0].friendlyName, QStringLiteral("Pixel Fake"));
    QCOMPARE(o.devices[1].id, QStringLiteral("mtp:18d1:4ee1:@3-9"));
    QCOMPARE(o.devices[1].friendlyName, QStringLiteral("Other Camera"));
    QCOMPARE(int(List(*o.connection, DeviceRootId).size()), 2);
    std::unique_ptr<DeviceConnection> second;
    QCOMPARE(o.backend->open(o.devices[1].id, second, o.detail), 0);
    QCOMPARE(int(List(*second, DeviceRootId).size()), 1);
    // One open comes from Open() and one from the line above, so a third would mean that
    // enumerate() had opened a device.
    QCOMPARE(fake::counters().opens, 2);  // listing opened none
    // Properties come from the opened device.
    const DeviceProperties p = second->properties();
    // This serial is known although the descriptor has none, yet the id above was built without
    // it, since ids are made before any device is opened.
    QCOMPARE(p.serialNumber, QStringLiteral("FAKE0001"));
    QCOMPARE(p.protocol, QStringLiteral("MTP"));

    // Plugged in elsewhere: found by its serial; a device without one is not taken for it.
    one.bus = 2;
    one.devnum = 5;
    AddUsbEntry(usb.path(), QStringLiteral("2-4"), 2, 5, "SER-ONE", "Pixel Fake");
    // The other device now comes first, so taking the first one with the same 18d1:4ee1 would give
    // one storage instead of two. The old entry 1-2 still carries the same serial, but no
    // installed device sits at that place any more.
    Install({two, one});
    std::unique_ptr<DeviceConnection> moved;
    QCOMPARE(o.backend->open(QStringLiteral("mtp:18d1:4ee1:SER-ONE"), moved, o.detail), 0);
    QVERIFY(moved);
    QCOMPARE(int(List(*moved, DeviceRootId).size()), 2);
    Install({two});
    QCOMPARE(o.backend->open(QStringLiteral("mtp:18d1:4ee1:SER-ONE"), moved, o.detail), ENODEV);
}

void TestDeviceBackendMtp::busyDeviceKeepsNameAndId()
{
    QTemporaryDir usb;
    AddUsbEntry(usb.path(), QStringLiteral("1-2"), 1, 2, "SER-ONE", "Pixel Fake");
    mtp::BackendOptions options;
    options.usbDevicesFolder = usb.path();
    fake::Device phone = Phone();
    phone.friendlyName = "Anna's phone";  // the MTP name, which a held device does not tell
    Install({phone});
    Opened free = Open(options);
    QCOMPARE(free.error, 0);
    // Only the name and id that can be told without opening the device stay the same when it is
    // held, so the free device must not use its MTP name either.
    phone.busy = true;
    Install({phone});
    Opened held = Open(options);
    QCOMPARE(int(held.devices.size()), 1);
    QCOMPARE(held.devices[0].id, free.devices[0].id);
    QCOMPARE(held.devices[0].friendlyName, free.devices[0].friendlyName);
    QCOMPARE(held.error, EBUSY);
    QVERIFY(!held.connection);
    // The expected text is built from the mounts present at this moment, so the test passes with
    // or without gvfs running.
    QCOMPARE(held.detail, mtp::busyText(mtp::gvfsMtpMounts()));
}

void TestDeviceBackendMtp::openFailures_data()
{
    QTest::addColumn<bool>("busy");  // the open fails
    QTest::addColumn<int>("nodeAccess");  // what the USB node tells
    QTest::addColumn<bool>("gone");  // unplugged between listing and opening
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");

    QTest::newRow("held by another program")
        << true << 0 << false << EBUSY << "held by another program";
    // The path is made of bus 250 and device 7, each written with three digits.
    QTest::newRow("node of another owner, no permission")
        << true << EACCES << false << EACCES
        << "may not use the device's USB node /fake/usb/250/007";
    // EPERM from the node is still reported as EACCES, and the text has to name the way out.
    QTest::newRow("node refused, udev rule or group")
        << true << EPERM << false << EACCES << "A udev rule for the device, or membership";
    // A missing node says nothing about permission, so the failed open keeps its usual meaning of
    // a busy device.
    QTest::newRow("node missing: not concluded")
        << true << ENOENT << false << EBUSY << "held by another program";
    QTest::newRow("unplugged") << false << 0 << true << ENODEV << "no longer connected";
    // The device has left the list, so the answer is ENODEV whatever the node tells.
    QTest::newRow("unplugged, node gone")
        << false << ENOENT << true << ENODEV << "file transfer (MTP) mode";
}

void TestDeviceBackendMtp::openFailures()
{
    QFETCH(bool, busy);
    QFETCH(int, nodeAccess);
    QFETCH(bool, gone);
    QFETCH(int, error);
    QFETCH(QString, detail);
    fake::Device phone = Phone();
    phone.bus = 250;
    phone.devnum = 7;
    Install({phone});
    mtp::BackendOptions options = Listing(true);
    options.usbNodesFolder = QStringLiteral("/fake/usb");
    QStringList asked;
    // The hook takes the place of the real access check and notes which nodes were asked for. It
    // captures by reference, so asked and nodeAccess have to outlive the backend, which is
    // declared after them.
    options.nodeAccess = [&](const QString& node) {
        asked.append(node);
        return nodeAccess;
    };
    std::unique_ptr<DeviceBackend> backend = mtp::createBackend(options);
    std::vector<DeviceEntry> devices;
    QString text;
    QCOMPARE(backend->enumerate(devices, text), 0);
    QCOMPARE(int(devices.size()), 1);
    // The fault is put in only after enumerate() has succeeded, so open() gets an id that was
    // valid and has to find out about the change itself.
    phone.busy = busy;
    Install(gone ? std::vector<fake::Device>() : std::vector<fake::Device> {phone});
    std::unique_ptr<DeviceConnection> connection;
    QCOMPARE(backend->open(devices[0].id, connection, text), error);
    QVERIFY(!connection);
    QVERIFY2(text.contains(detail), qPrintable(text));
    // Exactly one question about exactly this node is expected. Rows where the open does not fail
    // as busy leave the list unchecked.
    if (busy)
        QCOMPARE(asked, QStringList {QStringLiteral("/fake/usb/250/007")});
}

void TestDeviceBackendMtp::readsData_data()
{
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<int>("largestPiece");
    QTest::newRow("partial reads") << true << 0;
    // The device hands over at most 1000 bytes per call, so a read shorter than asked must not be
    // taken for the end of the file.
    QTest::newRow("partial reads cut short") << true << 1000;
    QTest::newRow("one transfer through the pump") << false << 0;
}

void TestDeviceBackendMtp::readsData()
{
    QFETCH(bool, partialReads);
    QFETCH(int, largestPiece);
    fake::Device phone = Phone();
    phone.partialReads = partialReads;
    phone.largestPiece = uint32_t(largestPiece);
    // The 17 bytes beyond 3 MiB make the last piece a short one for any power-of-two piece size
    // above 16.
    QByteArray three(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, so a piece put in the wrong place could go unnoticed.
    // The second term changes the pattern every 5000 bytes: at 5000 the value is 35001, or 185 as
    // a byte, where the first term alone gives 184.
    for (qsizetype i = 0; i < three.size(); ++i)
        three[i] = char(i * 7 + i / 5000);
    phone.objects.push_back(File(30, fake::StorageRoot, "three.bin", three));
    Install({phone});
    Opened o = Open();
    DeviceConnection& c = *o.connection;
    const QStringList paths {QStringLiteral("Internal shared storage|DCIM|Camera|IMG_0001.jpg"),
        QStringLiteral("Internal shared storage|zero.txt"),
        QStringLiteral("Internal shared storage|three.bin"), QStringLiteral("SD card|card.txt")};
    const QList<QByteArray> expected {QByteArray(3000, 'j'), QByteArray(), three, "on the card"};
    for (int i = 0; i < paths.size(); ++i) {
        int error = -1;
        std::unique_ptr<QIODevice> stream = OpenData(c, At(c, paths[i]), &error);
        QCOMPARE(error, 0);
        QCOMPARE(stream->size(), expected[i].size());
        bool failed = true;
        QCOMPARE(ReadAll(*stream, failed), expected[i]);
        QVERIFY(!failed);
    }
    const fake::Counters counters = fake::counters();
    // Without partial reads each of the four files takes one transfer, the empty one included.
    // With them, none may go through the handler.
    QCOMPARE(counters.handlerTransfers, partialReads ? 0 : 4);
    QCOMPARE(counters.partialReads > 0, partialReads);
    // 3145745 bytes divided by 1000 give 3145, and the rest of 745 bytes needs one more call, so
    // the count has to be above 3145.
    if (largestPiece)
        QVERIFY(counters.partialReads > three.size() / largestPiece);
    // A folder has no data.
    int error = -1;
    OpenData(c, At(c, QStringLiteral("Internal shared storage|DCIM")), &error);
    QCOMPARE(error, ENOENT);
}

void TestDeviceBackendMtp::largeFiles_data()
{
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<bool>("partialReads64");
    QTest::addColumn<bool>("pumped");
    QTest::newRow("64-bit partial reads") << true << true << false;
    // The pumped column is about the 5 GiB file: a device whose partial reads end at 4 GiB has to
    // send it in one transfer from the start.
    QTest::newRow("partial reads within 4 GiB only") << true << false << true;
    QTest::newRow("no partial reads") << false << false << true;
}

void TestDeviceBackendMtp::largeFiles()
{
    QFETCH(bool, partialReads);
    QFETCH(bool, partialReads64);
    QFETCH(bool, pumped);
    fake::Device phone = Phone();
    phone.partialReads = partialReads;
    phone.partialReads64 = partialReads64;
    phone.objects.push_back(Sized(31, "small.bin", 3 << 20));
    Install({phone});
    Opened o = Open();
    DeviceConnection& c = *o.connection;
    std::unique_ptr<QIODevice> big =
        OpenData(c, At(c, QStringLiteral("Internal shared storage|big.bin")));
    QVERIFY(big);
    QCOMPARE(big->size(), FiveGiB);
    QByteArray head(2 << 20, Qt::Uninitialized);
    QCOMPARE(big->read(head.data(), head.size()) > 0, true);
    // read() may return less than the 2 MiB asked for and leave the rest of head uninitialized, so
    // only the beginning is compared. 8 is the handle of big.bin.
    QVERIFY(IsPattern(head.left(4096), 8));
    big.reset();  // a transfer under way is cancelled
    QCOMPARE(fake::counters().handlerTransfers, pumped ? 1 : 0);
    QCOMPARE(fake::counters().cancelledTransfers, pumped ? 1 : 0);
    // Files within 4 GiB still take partial reads where the device has them.
    std::unique_ptr<QIODevice> small =
        OpenData(c, At(c, QStringLiteral("Internal shared storage|small.bin")));
    bool failed = true;
    const QByteArray all = ReadAll(*small, failed);
    QVERIFY(!failed);
    QCOMPARE(all.size(), 3 << 20);
    QVERIFY(IsPattern(all, 31));
    // The three rows expect 0, 1 and 2 transfers. big.bin adds one when it is pumped, and
    // small.bin adds one only if the device has no partial reads at all.
    QCOMPARE(fake::counters().handlerTransfers, (pumped ? 1 : 0) + (partialReads ? 0 : 1));
}

void TestDeviceBackendMtp::readsPast4GiBWithPump()
{
    // An Android device without the 64-bit extension: every byte beyond 4 GiB arrives.
    fake::Device phone = Phone();
    phone.partialReads64 = false;
    // The size is 4295037296, and cut to 32 bits it would be 70000, so a counter that wraps ends
    // the stream far too early.
    const qint64 size = (qint64(4) << 30) + 70000;
    phone.objects.push_back(Sized(32, "video.mp4", size));
    Install({phone});
    Opened o = Open();
    std::unique_ptr<QIODevice> stream = OpenData(
        *o.connection, At(*o.connection, QStringLiteral("Internal shared storage|video.mp4")));
    QVERIFY(stream);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    bool pattern = true;
    for (;;) {
        const qint64 n = stream->read(buffer.data(), buffer.size());
        QVERIFY(n >= 0);
        if (n == 0)
            break;
        // The first and last byte of each piece are compared against the running offset, so a
        // piece that is lost, repeated or shifted shows without comparing all 4 GiB. The buffer is
        // reused, and memory stays at 1 MiB.
        pattern = pattern && buffer[0] == fake::PatternByte(32, total)
            && buffer[n - 1] == fake::PatternByte(32, total + n - 1);
        total += n;
    }
    QCOMPARE(total, size);
    QVERIFY(pattern);
}

void TestDeviceBackendMtp::cancelMidFile()
{
    fake::Device camera = Phone();
    camera.partialReads = false;
    // At most 1 MiB of the 20 MiB is read before the stream is destroyed, so the transfer still
    // has data to come and has to be cancelled.
    camera.objects.push_back(Sized(33, "clip.avi", 20 << 20));
    Install({camera});
    Opened o = Open();
    DeviceConnection& c = *o.connection;
    const DeviceObject clip = At(c, QStringLiteral("Internal shared storage|clip.avi"));
    std::unique_ptr<QIODevice> stream = OpenData(c, clip);
    QByteArray part(1 << 20, Qt::Uninitialized);
    QVERIFY(stream->read(part.data(), part.size()) > 0);
    stream.reset();
    QCOMPARE(fake::counters().cancelledTransfers, 1);
    // The device is free again, and its error stack holds nothing of the cancel.
    int error = -1;
    QCOMPARE(int(List(c, DeviceRootId, &error).size()), 2);
    QCOMPARE(error, 0);
    // The second stream has to deliver the whole file from its start, with nothing left over from
    // the cancelled one.
    stream = OpenData(c, clip);
    bool failed = true;
    QCOMPARE(ReadAll(*stream, failed).size(), 20 << 20);
    QVERIFY(!failed);
}

void TestDeviceBackendMtp::faults_data()
{
    QTest::addColumn<bool>("partialReads");
    QTest::addColumn<QString>("fault");
    // The three faults are crossed with both ways of reading, which makes six rows.
    for (const bool partial : {true, false}) {
        const char* way = partial ? "partial reads" : "pump";
        QTest::addRow("listing fails, %s", way) << partial << "listing";
        QTest::addRow("read fails after 1000 bytes, %s", way) << partial << "read";
        QTest::addRow("unplugged after 100000 bytes, %s", way) << partial << "unplug";
    }
}

void TestDeviceBackendMtp::faults()
{
    QFETCH(bool, partialReads);
    QFETCH(QString, fault);
    fake::Device phone = Phone();
    phone.partialReads = partialReads;
    phone.objects.push_back(Sized(34, "movie.mp4", 3 << 20));
    if (fault == QLatin1String("listing"))
        phone.objects[1].listingFails = true;  // DCIM/Camera
    else if (fault == QLatin1String("read"))
        phone.objects.back().readFailsAfter = 1000;
    else
        phone.objects.back().unplugAfter = 100000;
    Install({phone});
    Opened o = Open();
    DeviceConnection& c = *o.connection;
    if (fault == QLatin1String("listing")) {
        int error = 0;
        QString detail;
        QVERIFY(List(
            c, At(c, QStringLiteral("Internal shared storage|DCIM|Camera")).id, &error, &detail)
                    .empty());
        QCOMPARE(error, EPROTO);
        QVERIFY2(detail.contains(QStringLiteral("general error")), qPrintable(detail));
        // One folder that cannot be listed must not spoil the connection: its neighbour still
        // shows its single file.
        QCOMPARE(int(List(c, At(c, QStringLiteral("Internal shared storage|M\u00fcsik \u266b")).id,
                     &error)
                         .size()),
            1);
        QCOMPARE(error, 0);
        return;
    }
    std::unique_ptr<QIODevice> stream =
        OpenData(c, At(c, QStringLiteral("Internal shared storage|movie.mp4")));
    bool failed = false;
    const QByteArray got = ReadAll(*stream, failed);
    QVERIFY(failed);
    QVERIFY(!stream->errorString().isEmpty());
    // The limit is an upper bound, because a piece that fails part way may be dropped whole. What
    // did arrive still has to be the right content.
    QVERIFY(got.size() <= (fault == QLatin1String("read") ? 1000 : 100000));
    QVERIFY(IsPattern(got, 34));
    // The stream is given up before the connection is used for anything else.
    stream.reset();
    if (fault == QLatin1String("unplug")) {
        int error = 0;
        List(c, DeviceRootId, &error);
        QVERIFY(error != 0);
        std::vector<DeviceEntry> devices;
        QString detail;
        // Having no device left is not an error for enumerate(): it returns 0 with an empty list.
        QCOMPARE(o.backend->enumerate(devices, detail), 0);
        QVERIFY(devices.empty());
    } else {
        // Other files read on.
        stream = OpenData(c, At(c, QStringLiteral("SD card|card.txt")));
        QCOMPARE(ReadAll(*stream, failed), QByteArray("on the card"));
        QVERIFY(!failed);
    }
}

void TestDeviceBackendMtp::unreadableMetadata_data()
{
    QTest::addColumn<bool>("byHandle");
    QTest::addColumn<bool>("sizeReadable");
    QTest::newRow("by handle, size readable") << true << true;
    QTest::newRow("by handle, nothing but the name") << true << false;
    QTest::newRow("one call per folder, size readable") << false << true;
    QTest::newRow("one call per folder, nothing but the name") << false << false;
}

void TestDeviceBackendMtp::unreadableMetadata()
{
    QFETCH(bool, byHandle);
    QFETCH(bool, sizeReadable);
    fake::Device phone = Phone();
    // The listing of the folder works and only reading this one object's metadata fails. The
    // second flag takes its size away as well.
    phone.objects[2].metadataFails = true;  // IMG_0001.jpg
    phone.objects[2].sizeUnreadable = !sizeReadable;
    Install({phone});
    Opened o = Open(Listing(byHandle));
    DeviceConnection& c = *o.connection;
    int error = -1;
    const auto camera =
        List(c, At(c, QStringLiteral("Internal shared storage|DCIM|Camera")).id, &error);
    QCOMPARE(error, 0);
    // The one-call listing leaves such an object out; where the folder's objects can be
    // counted, it is listed by its handle all the same, to be named when it cannot be read.
    QCOMPARE(o.connection->listingLimit(), QString());
    // The file has to appear under its name in both ways of listing, so a user can be told about
    // it instead of missing it silently.
    QCOMPARE(Names(camera), QStringList {QStringLiteral("IMG_0001.jpg")});
    QCOMPARE(camera[0].kind, DeviceObjectKind::File);
    QString detail;
    std::unique_ptr<QIODevice> stream = OpenData(c, camera[0], &error, &detail);
    if (sizeReadable) {
        QCOMPARE(error, 0);
        // A readable size is enough to open the file and read it in full. Without one, the open
        // itself fails with EIO and gives no stream.
        QCOMPARE(camera[0].size, 3000);
        bool failed = true;
        QCOMPARE(ReadAll(*stream, failed), QByteArray(3000, 'j'));
        QVERIFY(!failed);
    } else {
        QCOMPARE(error, EIO);
        QVERIFY(!stream);
        QVERIFY2(detail.contains(QStringLiteral("invalid object handle")), qPrintable(detail));
    }
}

void TestDeviceBackendMtp::staleErrorsDropped()
{
    // Calls that succeed leave errors behind; a later failure reports only its own.
    fake::Device phone = Phone();
    phone.noiseOnSuccess = true;
    phone.objects.push_back(Sized(35, "movie.mp4", 3 << 20));
    phone.objects.back().readFailsAfter = 1 << 20;
    phone.objects[1].listingFails = true;
    Install({phone});
    for (const bool byHandle : {true, false}) {
        Opened o = Open(Listing(byHandle));
        DeviceConnection& c = *o.connection;
        int error = -1;
        QString detail;
        // Phone() has five objects at the root of this storage, and movie.mp4 makes six.
        QCOMPARE(
            int(List(c, At(c, QStringLiteral("Internal shared storage")).id, &error).size()), 6);
        QCOMPARE(error, 0);
        List(c, At(c, QStringLiteral("Internal shared storage|DCIM|Camera")).id, &error, &detail);
        QCOMPARE(error, EPROTO);
        QVERIFY2(!detail.contains(QStringLiteral("Left over")), qPrintable(detail));
        std::unique_ptr<QIODevice> stream =
            OpenData(c, At(c, QStringLiteral("Internal shared storage|movie.mp4")));
        bool failed = false;
        // Here the exact count is asked for: all 1048576 bytes before the failure have to arrive,
        // and the failure comes after them.
        QCOMPARE(ReadAll(*stream, failed).size(), 1 << 20);
        QVERIFY(failed);
        QVERIFY2(!stream->errorString().contains(QStringLiteral("Left over")),
            qPrintable(stream->errorString()));
    }
}

// The class with Q_OBJECT is defined in this .cpp, so the output of moc has to be included below,
// after the class is complete.
SORVANE_TEST_MAIN(TestDeviceBackendMtp)
#include "tst_DeviceBackendMtp.moc"
