/*
 * Tests the access to phones, cameras and similar devices through folders on disk that play the
 * device. Each test writes a device folder with an ini text, opens it through a device manager,
 * lets the content be listed with Refresh and then looks at the resulting objects. Sections of the
 * ini text make the device misbehave: missing names, hostile names, read errors, loops, folders
 * that cannot be listed. Objects are only available after Refresh, and index 0 is the device
 * itself. The first tests need no device and check the tables of formats, texts and names.
 */
#include "common/FileUtils.h"
#include "common/PortableDeviceUtils.h"
#include "common/SvException.h"
#include "tests/support/FolderDevice.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

using sorvane::test::FolderDevice;

namespace {

// The vector is filled with push_back because a unique_ptr cannot be copied out of a braced list.
// A manager given this list sees only these folders and no hardware attached to the machine.
std::vector<std::unique_ptr<platform::DeviceBackend>> FolderBackends(const QStringList& roots)
{
    std::vector<std::unique_ptr<platform::DeviceBackend>> backends;
    backends.push_back(platform::createFolderDeviceBackend(roots));
    return backends;
}

// A device "Phone" in Dir with device.ini Ini and storages Internal and Card:
//   Internal/DCIM/Camera/p1.jpg, Internal/DCIM/p0.png, Internal/Docs/readme.txt,
//   Internal/Docs/noext, Card/Music/song.mp3
FolderDevice MakePhone(const QTemporaryDir& dir, const QByteArray& ini)
{
    // The device gets its own subfolder, so tests can put other things, such as copy targets,
    // beside it in the same temporary directory.
    const FolderDevice device(dir.path() + QStringLiteral("/p"), ini);
    // The 2000 bytes and the time 1700000000 are compared again in the tests of enumeration, file
    // data and copying, so a change here has to be made there too.
    device.addFile(
        QStringLiteral("Internal/DCIM/Camera/p1.jpg"), QByteArray(2000, 'j'), 1700000000);
    device.addFile(QStringLiteral("Internal/DCIM/p0.png"), "png", 1700000100);
    device.addFile(QStringLiteral("Internal/Docs/readme.txt"), "read me", 1600000000);
    device.addFile(QStringLiteral("Internal/Docs/noext"), "x");
    device.addFile(QStringLiteral("Card/Music/song.mp3"), QByteArray(50, 's'));
    return device;
}

// The phone of MakePhone opened through a manager of its own; its content not yet listed.
struct OpenedPhone {
    // Tests that need a listing call Refresh themselves, because several of them check its result
    // or change the device folder before it.
    OpenedPhone(const QTemporaryDir& dir, const QByteArray& ini)
        : device(MakePhone(dir, ini)), manager(FolderBackends({device.root()})),
          content(manager.GetDevice(0)->Content())
    {
    }
    // The order of these three members matters: members are initialised in the order of
    // declaration, the manager needs the finished device folder, and content is fetched through
    // the manager. As a raw pointer, content must not be used once the manager is gone.
    FolderDevice device;
    TPortableDeviceManager manager;
    TPortableDeviceContent* content;
};

QStringList DisplayNames(const TPortableDeviceContent& content)
{
    QStringList names;
    for (int i = 0; i < content.ObjectCount(); ++i)
        names.append(content.GetObject(i)->DisplayName());
    return names;
}

}  // namespace

// Run by QtTest through the private slots. init comes before each test function and each data row,
// and a slot ending in _data supplies the rows for its partner.
class TestPortableDeviceUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void formatTable_data();
    void formatTable();
    void formatOfExtension_data();
    void formatOfExtension();
    void contentTypesThatAreFiles();
    void deviceTexts_data();
    void deviceTexts();
    void callErrorText_data();
    void callErrorText();
    void safeNames_data();
    void safeNames();
    void managerListsDevices();
    void deviceByNameIgnoresCase();
    void deviceProperties();
    void enumerationIsPreOrder();
    void displayNameFallbacks();
    void hostileNamesAreReplaced();
    void failedFolderStaysWithoutChildren();
    void cycleAndDuplicateEndEnumeration();
    void notReadyDevice();
    void objectByPath_data();
    void objectByPath();
    void fileDataOfAFile();
    void copyToFile_data();
    void copyToFile();
    void deviceThatCannotBeOpened();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPortableDeviceUtils::init()
{
    // A new directory for each row. Assigning it destroys the one before, and QTemporaryDir then
    // removes its files, so no device folder is carried over.
    m_dir = std::make_unique<QTemporaryDir>();
}

// Each row ties a format to its code on the device, its file extension and its kind of content.
// Not all rows of the table are repeated here, but there are samples with a shared extension, with
// no extension and with code 0.
void TestPortableDeviceUtils::formatTable_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("content");
    QTest::newRow("unknown") << int(ofUnknown) << 0x3000 << "" << int(ctGenericFile);
    QTest::newRow("script") << int(ofScript) << 0x3002 << "txt" << int(ctDocument);
    QTest::newRow("executable") << int(ofExecutable) << 0x3003 << "" << int(ctProgram);
    QTest::newRow("text") << int(ofText) << 0x3004 << "txt" << int(ctDocument);
    QTest::newRow("mp3") << int(ofMp3) << 0x3009 << "mp3" << int(ctAudio);
    QTest::newRow("avi") << int(ofAvi) << 0x300A << "avi" << int(ctVideo);
    QTest::newRow("exif") << int(ofExif) << 0x3801 << "jpg" << int(ctImage);
    QTest::newRow("png") << int(ofPng) << 0x380B << "png" << int(ctImage);
    QTest::newRow("jpx") << int(ofJpX) << 0x3810 << "jpx" << int(ctImage);
    QTest::newRow("wim") << int(ofWinImg) << 0xB881 << "wim" << int(ctImage);
    QTest::newRow("m3u") << int(ofM3uPlaylist) << 0xBA11 << "m3u" << int(ctPlayList);
    QTest::newRow("contact group")
        << int(ofAbstractContactGroup) << 0xBA06 << "" << int(ctContactGroup);
    QTest::newRow("ics") << int(ofICalendar) << 0xBE03 << "ics" << int(ctCalendar);
    QTest::newRow("vcard3") << int(ofVCard3) << 0xBB83 << "vcf" << int(ctContact);
    // Code 0 marks a format that has an extension and a kind of content but no code of its own.
    // Icon, m4a and 3gpa share it here.
    QTest::newRow("icon") << int(ofIcon) << 0 << "ico" << int(ctImage);
    QTest::newRow("xml") << int(ofXml) << 0xBA82 << "xml" << int(ctDocument);
    QTest::newRow("ogg") << int(ofOgg) << 0xB902 << "ogg" << int(ctAudio);
    QTest::newRow("mp4") << int(ofMp4) << 0xB982 << "mp4" << int(ctVideo);
    QTest::newRow("m4a") << int(ofM4a) << 0 << "m4a" << int(ctAudio);
    QTest::newRow("powerpoint") << int(ofMSPowerpoint) << 0xBA86 << "pps" << int(ctDocument);
    QTest::newRow("network") << int(ofNetworkAssoc) << 0xB102 << "" << int(ctNetworkAssociation);
    QTest::newRow("x509") << int(ofX509Ceritficate) << 0xB103 << "x509" << int(ctTypeCertificate);
    QTest::newRow("3gp") << int(of3Gp) << 0xB984 << "3gp" << int(ctVideo);
    QTest::newRow("3gpa") << int(of3Gpa) << 0 << "gpa" << int(ctAudio);
    QTest::newRow("props only") << int(ofPropsOnly) << 0x3001 << "" << int(ctUnspecified);
}

void TestPortableDeviceUtils::formatTable()
{
    QFETCH(int, format);
    QFETCH(int, code);
    QFETCH(QString, extension);
    QFETCH(int, content);
    const auto f = TObjectFormat(format);
    QCOMPARE(int(ObjectFormatCode(f)), code);
    QCOMPARE(ObjectFormatExtension(f), extension);
    QCOMPARE(int(ContentTypeOfFormat(f)), content);
    // Several formats have code 0, so it cannot be turned back into one of them, and the way back
    // is tested for real codes only.
    if (code != 0)
        QCOMPARE(int(ObjectFormatOfCode(quint16(code))), format);
}

void TestPortableDeviceUtils::formatOfExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("format");
    QTest::newRow("jpg") << "jpg" << int(ofExif);
    QTest::newRow("upper case") << "JPG" << int(ofExif);
    // Both the script and the text format have the extension "txt". The lookup takes the first
    // match in table order, so moving rows of the table would change the result.
    QTest::newRow("txt: the first row") << "txt" << int(ofScript);
    QTest::newRow("vcf: the first row") << "vcf" << int(ofVCard2);
    QTest::newRow("mp3") << "mp3" << int(ofMp3);
    QTest::newRow("gpa") << "gpa" << int(of3Gpa);
    // An extension not in the table and an empty one both give ofUnknown. That matters for the
    // empty one, since many formats have no extension and could match it.
    QTest::newRow("unknown") << "xyz" << int(ofUnknown);
    QTest::newRow("empty") << "" << int(ofUnknown);
}

void TestPortableDeviceUtils::formatOfExtension()
{
    QFETCH(QString, extension);
    QFETCH(int, format);
    QCOMPARE(int(ObjectFormatOfExtension(extension)), format);
}

void TestPortableDeviceUtils::contentTypesThatAreFiles()
{
    const QList<TContentType> files = {ctImage, ctDocument, ctContact, ctAudio, ctVideo,
        ctTelevision, ctPlayList, ctMemo, ctEmail, ctProgram, ctGenericFile, ctCalendar,
        ctGenericMessage, ctTypeCertificate, ctMediaCast, ctUnspecified};
    // Walks through the enum by number, from ctUnknown to ctUnspecified. A content type added in
    // between has to be put into the list above if it counts as a file.
    for (int c = ctUnknown; c <= ctUnspecified; ++c)
        QCOMPARE(IsFileContent(TContentType(c)), files.contains(TContentType(c)));
    // A value outside the enum must not be used as an index into the table; it is treated as
    // ofUnknown. The same goes for a code that no format has.
    QCOMPARE(ObjectFormatCode(TObjectFormat(-1)), ObjectFormatCode(ofUnknown));
    QCOMPARE(int(ObjectFormatOfCode(0x1234)), int(ofUnknown));
}

void TestPortableDeviceUtils::deviceTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("power");
    // Indexes come from the device and may be anything. Below and above the known range the text
    // is empty, and the power source knows only 0 and 1, so from 2 on just the type has a text.
    QTest::newRow("-1") << -1 << ""
                        << "";
    QTest::newRow("0") << 0 << "Generic"
                       << "Battery";
    QTest::newRow("1") << 1 << "Camera"
                       << "External";
    QTest::newRow("2") << 2 << "Media Player"
                       << "";
    QTest::newRow("3") << 3 << "Phone"
                       << "";
    QTest::newRow("4") << 4 << "Video"
                       << "";
    QTest::newRow("5") << 5 << "Personal Information Manager"
                       << "";
    QTest::newRow("6") << 6 << "Audio Recorder"
                       << "";
    QTest::newRow("7") << 7 << ""
                       << "";
}

void TestPortableDeviceUtils::deviceTexts()
{
    QFETCH(int, index);
    QFETCH(QString, type);
    QFETCH(QString, power);
    QCOMPARE(DeviceTypeText(index), type);
    QCOMPARE(PowerSourceText(index), power);
}

void TestPortableDeviceUtils::callErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    // The code is an errno value. Its system text comes first and the number follows as eight
    // hexadecimal digits: EBUSY is 16 on Linux, hence 0x00000010.
    QTest::newRow("known") << EBUSY << ""
                           << "Error calling: X.Y : Device or resource busy (0x00000010)";
    // A detail is set after the system text with a hyphen; without one the hyphen is left out too.
    QTest::newRow("with detail")
        << EIO << "stack text"
        << "Error calling: X.Y : Input/output error - stack text (0x00000005)";
    QTest::newRow("unknown") << 0x7FFF << ""
                             << "Error calling: X.Y : <Unknown error code> (0x00007FFF)";
    // A negative code is printed as its 32 bits without sign, so -2 becomes 0xFFFFFFFE.
    QTest::newRow("negative") << -2 << ""
                              << "Error calling: X.Y : <Unknown error code> (0xFFFFFFFE)";
}

void TestPortableDeviceUtils::callErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(DeviceCallError(QStringLiteral("X.Y"), code, detail), expected);
}

void TestPortableDeviceUtils::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "IMG_0001.JPG"
                           << "IMG_0001.JPG";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // A name consisting only of one or two dots means the folder itself or its parent, so each dot
    // is replaced. Three dots have no such meaning and stay.
    QTest::newRow("dot") << "."
                         << "_";
    QTest::newRow("dot dot") << ".."
                             << "__";
    QTest::newRow("three dots stay") << "..."
                                     << "...";
    QTest::newRow("slash") << "a/b"
                           << "a_b";
    QTest::newRow("backslash") << "a\\b"
                               << "a_b";
    // Once the slashes are gone, the dots are part of one longer name and need no change:
    // "../../etc/passwd" gives ".._.._etc_passwd".
    QTest::newRow("climbing") << "../../etc/passwd"
                              << ".._.._etc_passwd";
    // With the length given, the zero character in the middle belongs to the name; otherwise the
    // text would end after "a".
    QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3) << "a_b";
    QTest::newRow("line end") << "a\nb"
                              << "a_b";
    QTest::newRow("unicode stays") << "Ünïcødé €"
                                   << "Ünïcødé €";
}

void TestPortableDeviceUtils::safeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    bool changed = false;
    QCOMPARE(SafeDeviceName(name, changed), safe);
    // The flag must be true exactly when the name differs, because the caller cannot tell a
    // replaced underscore from one that was in the name.
    QCOMPARE(changed, name != safe);
}

void TestPortableDeviceUtils::managerListsDevices()
{
    FolderDevice a(m_dir->path() + QStringLiteral("/a"), "[Device]\nFriendlyName=Phone A\n");
    // The fault makes the device withhold its friendly name although the ini text has one, so the
    // manager has to use its substitute text.
    FolderDevice b(m_dir->path() + QStringLiteral("/b"),
        "[Device]\nFriendlyName=B\n[Faults]\nNoFriendlyName=1\n");
    sorvane::test::ScopedFolderDevices devices({a.root(), b.root()});
    TPortableDeviceManager manager;  // the real backends, the folder ones first
    // Real devices may be attached to the machine, so the test asks for at least two and relies on
    // the folder devices coming first.
    QVERIFY(manager.DeviceCount() >= 2);
    QCOMPARE(manager.Devices().Data(0).FriendlyName, QStringLiteral("Phone A"));
    QCOMPARE(manager.Devices().Data(1).FriendlyName, QStringLiteral("<Unknown device>"));
    QCOMPARE(manager.Devices().Id(0), a.id());
    // An index below or beyond the list gives null and no exception.
    QVERIFY(!manager.GetDevice(-1));
    QVERIFY(!manager.GetDevice(manager.DeviceCount()));
    TPortableDevice* device = manager.GetDevice(1);
    QVERIFY(device);
    QCOMPARE(device->DeviceName(), QStringLiteral("<Unknown device>"));
    // GetDevice does not just return the device, it also makes it the selected one. GetDeviceByID
    // below does the same.
    QCOMPARE(manager.SelectedDevice(), device);
    QVERIFY(manager.GetDeviceByID(a.id()));
    QCOMPARE(manager.SelectedDevice()->DeviceID(), a.id());
    manager.Refresh();
    // Refresh reads the list anew and drops the selection, so a device has to be fetched again
    // after it.
    QVERIFY(!manager.SelectedDevice());
}

void TestPortableDeviceUtils::deviceByNameIgnoresCase()
{
    FolderDevice a(m_dir->path() + QStringLiteral("/a"), "[Device]\nFriendlyName=Phone A\n");
    FolderDevice b(m_dir->path() + QStringLiteral("/b"), "[Device]\nFriendlyName=Camera B\n");
    FolderDevice c(m_dir->path() + QStringLiteral("/c"), "[Device]\nFriendlyName=camera b\n");
    TPortableDeviceManager manager(FolderBackends({a.root(), b.root(), c.root()}));
    TPortableDevice* device = manager.GetDeviceByName(QStringLiteral("CAMERA B"));
    QVERIFY(device);
    // Two devices match "CAMERA B" when case is ignored; the first in list order is returned.
    QCOMPARE(device->DeviceID(), b.id());
    // The whole name has to match; "Camera" is merely the start of one. After a lookup without a
    // result no device is selected, although one had been found just before.
    QVERIFY(!manager.GetDeviceByName(QStringLiteral("Camera")));
    QVERIFY(!manager.SelectedDevice());
}

void TestPortableDeviceUtils::deviceProperties()
{
    // The numbers in the ini text are indexes into the tables of texts: power source 0 reads
    // "Battery" and device type 3 reads "Phone". The description has no key of its own here and
    // equals the model.
    FolderDevice a(m_dir->path() + QStringLiteral("/a"),
        "[Device]\nFriendlyName=Phone A\nManufacturer=Maker\nModel=M7\nFirmware=2.0\n"
        "Serial=XYZ\nPowerLevel=55\nPowerSource=0\nDeviceType=3\n");
    TPortableDeviceManager manager(FolderBackends({a.root()}));
    TPortableDevice* device = manager.GetDevice(0);
    QCOMPARE(device->DeviceName(), QStringLiteral("Phone A"));
    QCOMPARE(device->Manufacturer(), QStringLiteral("Maker"));
    QCOMPARE(device->Model(), QStringLiteral("M7"));
    QCOMPARE(device->Description(), QStringLiteral("M7"));
    QCOMPARE(device->Firmware(), QStringLiteral("2.0"));
    QCOMPARE(device->SerialNumber(), QStringLiteral("XYZ"));
    QCOMPARE(device->PowerLevel(), 55);
    QCOMPARE(device->PowerSourceAsString(), QStringLiteral("Battery"));
    QCOMPARE(device->DeviceTypeAsString(), QStringLiteral("Phone"));
}

void TestPortableDeviceUtils::enumerationIsPreOrder()
{
    OpenedPhone phone(*m_dir, "[Device]\nFriendlyName=Phone\n");
    TPortableDeviceContent* content = phone.content;
    QStringList found;
    // The callback runs during the listing, once for each object. The object has to be in the list
    // already when it is called, because the callback fetches it by its index.
    QVERIFY(content->Refresh([&](int Index, const QString& Id) {
        QCOMPARE(content->GetObject(Index)->ObjectID(), Id);
        found.append(Id);
    }));
    QCOMPARE(found.size(), content->ObjectCount());
    // Each parent comes before its children, and a folder's whole branch comes before its next
    // sibling: p1.jpg inside Camera stands before p0.png beside Camera. The fixed indexes in the
    // checks below are positions in this list.
    QCOMPARE(DisplayNames(*content),
        (QStringList {"Phone", "Card", "Music", "song.mp3", "Internal", "DCIM", "Camera", "p1.jpg",
            "p0.png", "Docs", "noext", "readme.txt"}));
    QCOMPARE(content->RootCount(), 2);
    // The four folders are Music, DCIM, Camera and Docs. The storages Card and Internal are
    // counted as roots and not as folders.
    QCOMPARE(content->FolderCount(), 4);
    QCOMPARE(content->DeviceObject()->ObjectType(), otDevice);
    QCOMPARE(content->DeviceObject()->ObjectID(), QStringLiteral("DEVICE"));
    QCOMPARE(content->GetRootObject(1)->DisplayName(), QStringLiteral("Internal"));
    QVERIFY(!content->GetRootObject(2));
    const TPortableDeviceObject* p1 = content->GetObject(7);
    QCOMPARE(p1->ObjectType(), otFile);
    QCOMPARE(p1->ObjectFormat(), ofExif);
    QCOMPARE(p1->ContentType(), ctImage);
    QCOMPARE(p1->Size(), 2000);
    // Four steps lead down from the device: Internal, DCIM, Camera, p1.jpg. The path has the same
    // four parts, joined by backslashes and without the name of the device.
    QCOMPARE(p1->Level(), 4);
    QCOMPARE(p1->Path(), QStringLiteral("Internal\\DCIM\\Camera\\p1.jpg"));
    QCOMPARE(content->GetObject(p1->ParentIndex())->DisplayName(), QStringLiteral("Camera"));
    QCOMPARE(content->GetObject(10)->ContentType(), ctGenericFile);  // noext
    QCOMPARE(
        content->GetObject(10)->AddNameExtension(QStringLiteral("noext")), QStringLiteral("noext"));
    // The extension of the format is added only to a name that has none. "song.x" already has one
    // and stays, and noext above has a format without an extension to add.
    QCOMPARE(content->GetObject(3)->AddNameExtension(QStringLiteral("song")),
        QStringLiteral("song.mp3"));
    QCOMPARE(content->GetObject(3)->AddNameExtension(QStringLiteral("song.x")),
        QStringLiteral("song.x"));
    // The index goes in as the starting point and comes back as the position of the hit. The first
    // search moves it from 0 to 3; setting it to 4 goes on behind that hit.
    int index = 0;
    QCOMPARE(content->FindNextObject(otFile, index)->DisplayName(), QStringLiteral("song.mp3"));
    QCOMPARE(index, 3);
    index = 4;
    QCOMPARE(content->FindNextObject(otFile, index)->DisplayName(), QStringLiteral("p1.jpg"));
    QCOMPARE(content->GetObject(5)->ChildCount(), 2);
    // Children are found by name without regard to case. The Index of the result is its position
    // in the whole list, 8, and not its place among the children of DCIM.
    QCOMPARE(content->GetObject(5)->GetChildByName(QStringLiteral("P0.PNG"))->Index(), 8);
    QVERIFY(!content->GetObject(5)->GetChild(2));
    QCOMPARE(content->GetObjectByID(p1->ObjectID()), p1);
    QVERIFY(!content->GetObject(content->ObjectCount()));
    QVERIFY(content->ErrorObjects().Count() == 0);
}

void TestPortableDeviceUtils::displayNameFallbacks()
{
    OpenedPhone phone(*m_dir,
        "[Device]\nFriendlyName=Phone\n[Faults]\nEmptyName=Internal/Docs/readme.txt,Internal/Docs\n"
        "NoDate=Internal/DCIM/p0.png\n");
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    // Children are numbered from 0 in name order: Internal is the second storage after Card, and
    // Docs its second child after DCIM.
    const TPortableDeviceObject* docs = content->GetRootObject(1)->GetChild(1);
    QCOMPARE(docs->ObjectType(), otFolder);
    QCOMPARE(docs->DisplayName(), docs->ObjectID());  // a folder without names: its id
    const TPortableDeviceObject* readme = docs->GetChild(1);
    // A file without a name gets its id and ".data", while a folder gets the bare id. Every object
    // thus has a name that a path can use.
    QCOMPARE(readme->DisplayName(), readme->ObjectID() + QStringLiteral(".data"));
    QCOMPARE(readme->Path(),
        QStringLiteral("Internal\\") + docs->ObjectID() + QLatin1Char('\\') + readme->ObjectID()
            + ".data");
    // Path finds it again through the display names.
    QCOMPARE(content->GetObjectByPath(readme->Path()), readme);
    TFileData data;
    // A result of 0 means success. With false no stream is asked for, and the substitute name has
    // to show up in the file data as well.
    QCOMPARE(readme->GetFileData(data, false), 0);
    QCOMPARE(data.FileName, readme->ObjectID() + QStringLiteral(".data"));
    // No date: now.
    const TPortableDeviceObject* p0 =
        content->GetObjectByPath(QStringLiteral("Internal\\DCIM\\p0.png"));
    QVERIFY(!p0->HasDate());
    // The current time stands in for the missing date, so the check allows a few seconds between
    // the two readings of the clock.
    QVERIFY(qAbs(p0->LastWriteUnixTime() - QDateTime::currentSecsSinceEpoch()) < 5);
}

void TestPortableDeviceUtils::hostileNamesAreReplaced()
{
    // The names section replaces what the device reports, while the files on disk keep their plain
    // names. This allows names that a real folder could not hold, such as ".." or one with a
    // slash.
    OpenedPhone phone(*m_dir,
        "[Device]\nFriendlyName=Phone\n[Names]\nInternal/Docs/readme.txt=..\n"
        "Internal/Docs/noext=a/b\nInternal/DCIM=a\\b\nInternal/DCIM/p0.png=.\n");
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    const QStringList names = DisplayNames(*content);
    QVERIFY2(names.contains(QStringLiteral("__")), qPrintable(names.join(',')));
    QVERIFY(names.contains(QStringLiteral("a_b")));
    QVERIFY(names.contains(QStringLiteral("_")));
    for (const QString& name : names) {
        QVERIFY(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        QVERIFY(name != QLatin1String("..") && name != QLatin1String("."));
    }
    // All four names are replaced and recorded. The records follow the order of the listing, so
    // DCIM, reported as "a\b", comes first, ahead of its own child and of the files in Docs.
    QCOMPARE(int(content->RenamedObjects().size()), 4);
    QCOMPARE(content->RenamedObjects()[0].DeviceName, QStringLiteral("a\\b"));
    QCOMPARE(content->RenamedObjects()[0].SafeName, QStringLiteral("a_b"));
}

void TestPortableDeviceUtils::failedFolderStaysWithoutChildren()
{
    OpenedPhone phone(*m_dir,
        "[Device]\nFriendlyName=Phone\n[Faults]\nEnumerationError=Internal/"
        "DCIM\nEnumerationErrorCode=5\n");
    TPortableDeviceContent* content = phone.content;
    // False reports that something is missing, but the listing is still usable. A caller must look
    // at ErrorObjects to learn which folders lack their content.
    QVERIFY(!content->Refresh());
    const TPortableDeviceObject* dcim = content->GetObjectByPath(QStringLiteral("Internal\\DCIM"));
    QVERIFY(dcim);
    // The folder stays in the list even though its children are unknown, so it looks empty. Only
    // the error entry tells it from a folder that really has no children.
    QCOMPARE(dcim->ChildCount(), 0);
    QCOMPARE(content->ErrorObjects().Count(), 1);
    QCOMPARE(content->ErrorObjects().ObjectId(0), dcim->ObjectID());
    // The code 5 from the ini text arrives unchanged, and on Linux it is EIO.
    QCOMPARE(content->ErrorObjects().GetErrorCode(0), EIO);
    // The other branches are there.
    QVERIFY(content->GetObjectByPath(QStringLiteral("Internal\\Docs\\readme.txt")));
    QVERIFY(content->GetObjectByPath(QStringLiteral("Card\\Music\\song.mp3")));
}

void TestPortableDeviceUtils::cycleAndDuplicateEndEnumeration()
{
    OpenedPhone phone(*m_dir,
        "[Device]\nFriendlyName=Phone\n[Faults]\nChildLoop=Internal/DCIM/Camera,Card\n"
        "Duplicate=Internal/Docs/readme.txt,Internal/Docs\n");
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    // The count is the same 12 as for the phone without faults: device, two storages, four folders
    // and five files. Objects reported a second time add nothing, and without that rule a folder
    // leading back up the tree would keep the listing going forever.
    QCOMPARE(content->ObjectCount(), 12);
    QCOMPARE(content->GetObjectByPath(QStringLiteral("Internal\\Docs"))->ChildCount(), 2);
}

void TestPortableDeviceUtils::notReadyDevice()
{
    OpenedPhone phone(*m_dir, "[Device]\nFriendlyName=Phone\n[Faults]\nNotReady=1\n");
    TPortableDeviceContent* content = phone.content;
    // A device that is not ready is no failure of Refresh. The list then holds one object, the
    // device itself, with no storages below it.
    QVERIFY(content->Refresh());
    QCOMPARE(content->ObjectCount(), 1);
    QCOMPARE(content->RootCount(), 0);
    QCOMPARE(content->FolderCount(), 0);
}

void TestPortableDeviceUtils::objectByPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("found");
    QTest::newRow("storage and two folders") << "Internal\\DCIM\\Camera"
                                             << "Camera";
    QTest::newRow("case ignored") << "internal\\DCIM\\camera"
                                  << "Camera";
    // "dcim" beside "DCIM", and a storage "card" beside "Card": the exact name first.
    QTest::newRow("exact folder before its case twin") << "Internal\\dcim"
                                                       << "dcim";
    QTest::newRow("exact folder, the other twin") << "Internal\\DCIM"
                                                  << "DCIM";
    QTest::newRow("exact storage before its case twin") << "card"
                                                        << "card";
    // An exact match is preferred but not final. The storage "card" holds only x.txt, so the
    // search has to go on to "Card", which differs in case and does have Music.
    QTest::newRow("case twin's child, by case") << "card\\Music"
                                                << "Music";
    QTest::newRow("a file") << "Card\\Music\\song.mp3"
                            << "song.mp3";
    QTest::newRow("storage alone") << "Card"
                                   << "Card";
    QTest::newRow("missing folder") << "Internal\\Nope"
                                    << "";
    QTest::newRow("missing storage") << "SD\\DCIM"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
    // The leading backslash makes the first element empty, and no storage has an empty name.
    QTest::newRow("leading backslash") << "\\Internal\\DCIM"
                                       << "";
    QTest::newRow("colon") << "Internal:\\DCIM"
                           << "";
    // Only the backslash separates elements. With a slash the whole text is taken as the name of
    // one storage, which does not exist.
    QTest::newRow("slashes are no separators") << "Internal/DCIM"
                                               << "";
    // Paths begin at the storage. The name of the device is not part of them, just as Path() does
    // not include it.
    QTest::newRow("device name") << "Phone\\Internal"
                                 << "";
}

void TestPortableDeviceUtils::objectByPath()
{
    QFETCH(QString, path);
    QFETCH(QString, found);
    OpenedPhone phone(*m_dir, "[Device]\nFriendlyName=Phone\n");
    // The twins are added after the device was opened but before Refresh, early enough for the
    // listing to see them. The device folder must lie on a file system that tells upper from lower
    // case.
    QVERIFY(phone.device.addFolder(QStringLiteral("Internal/dcim/Other")));
    QVERIFY(phone.device.addFile(QStringLiteral("card/x.txt"), "x"));
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    const TPortableDeviceObject* object = content->GetObjectByPath(path);
    // An object not found gives an empty name, which is how the rows mark a miss. The index is
    // then -1.
    QCOMPARE(object ? object->DisplayName() : QString(), found);
    QCOMPARE(content->GetObjectIndexByPath(path), object ? object->Index() : -1);
}

void TestPortableDeviceUtils::fileDataOfAFile()
{
    OpenedPhone phone(*m_dir, "[Device]\nFriendlyName=Phone\nBlockSize=4096\n");
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    const TPortableDeviceObject* p1 =
        content->GetObjectByPath(QStringLiteral("Internal\\DCIM\\Camera\\p1.jpg"));
    TFileData data;
    // True also asks for a stream to the content, which the returned data then carries. Its buffer
    // size follows the block size from the ini text, 4096 here.
    QCOMPARE(p1->GetFileData(data, true), 0);
    QCOMPARE(data.FileName, QStringLiteral("p1.jpg"));
    QCOMPARE(data.FileSize, 2000);
    QCOMPARE(data.FileAttr, 128u);
    QCOMPARE(FileTimeToUnixTime(data.TimeStamps.LastWriteTime), 1700000000);
    // The access time is simply filled with the write time.
    QCOMPARE(data.TimeStamps.LastAccessTime, data.TimeStamps.LastWriteTime);
    QCOMPARE(data.StreamData.BufferSize, 4096u);
    QVERIFY(data.StreamData.FileStream);
    QCOMPARE(data.StreamData.FileStream->readAll(), QByteArray(2000, 'j'));
    // Shown in local time.
    TDateTime local = 0;
    // The object keeps its time in UTC and shows it in local time, so the expected value is
    // converted in the same way and the test holds in any time zone.
    QVERIFY(FileTimeToLocalDateTime(UnixTimeToFileTime(1700000000), local));
    QCOMPARE(p1->LastWriteTime(), local);
    const TPortableDeviceObject* dcim = content->GetObject(p1->ParentIndex());
    // The same structure is used again on purpose: it still holds the stream of p1.jpg, and the
    // call for a folder has to clear it. The attribute value changes from 128 for the file to 16
    // for the folder.
    QCOMPARE(dcim->GetFileData(data, true), 0);
    QCOMPARE(data.FileAttr, 16u);
    QVERIFY(!data.StreamData.FileStream);
}

void TestPortableDeviceUtils::copyToFile_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << QByteArray() << 0;
    // With 7 bytes at a time the 2000 bytes take 285 full reads and a last one of 5. A short read
    // must therefore not be taken for the end of the file.
    QTest::newRow("small reads") << QByteArray("ReadChunk=7") << 0;
    QTest::newRow("read error") << QByteArray("ReadError=Internal/DCIM/Camera/p1.jpg@1000") << EIO;
    // The stream ends after 1000 bytes without reporting an error. The copy has to notice that
    // 2000 were announced and return EIO itself, or half a file would pass for a whole one.
    QTest::newRow("short stream") << QByteArray("ShortRead=Internal/DCIM/Camera/p1.jpg@1000")
                                  << EIO;
    // Here not even the stream can be had, and the code of the device is returned unchanged.
    QTest::newRow("no data") << QByteArray(
        "FileDataError=Internal/DCIM/Camera/p1.jpg\nFileDataErrorCode=13")
                             << 13;
}

void TestPortableDeviceUtils::copyToFile()
{
    QFETCH(QByteArray, faults);
    QFETCH(int, expected);
    OpenedPhone phone(*m_dir, "[Device]\nFriendlyName=Phone\n[Faults]\n" + faults + "\n");
    TPortableDeviceContent* content = phone.content;
    QVERIFY(content->Refresh());
    const TPortableDeviceObject* p1 =
        content->GetObjectByPath(QStringLiteral("Internal\\DCIM\\Camera\\p1.jpg"));
    const QString target = m_dir->path() + QStringLiteral("/out/p1.jpg");
    QDir().mkpath(m_dir->path() + QStringLiteral("/out"));
    // The target exists before the copy, so the test can tell whether a failed copy damages it.
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    QCOMPARE(p1->CopyToFile(target), expected);
    QFile result(target);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // The old file is replaced only by a complete copy. After a failure at byte 1000 it still
    // reads "previous", so the new bytes must not be written straight into the target.
    QCOMPARE(result.readAll(), expected ? QByteArray("previous") : QByteArray(2000, 'j'));
    // Nothing else is left in the folder.
    QCOMPARE(QDir(m_dir->path() + QStringLiteral("/out"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {QStringLiteral("p1.jpg")});
    // A successful copy also takes over the write time of the object; the time of copying would
    // make the file look newer than its source.
    if (!expected)
        QCOMPARE(FileTimeToUnixTime(GetFileWriteTime(target)), 1700000000);
}

void TestPortableDeviceUtils::deviceThatCannotBeOpened()
{
    FolderDevice a(m_dir->path() + QStringLiteral("/a"), "[Device]\nFriendlyName=A\n");
    TPortableDeviceManager manager(FolderBackends({a.root()}));
    QCOMPARE(manager.DeviceCount(), 1);
    // The folder goes away after the manager has listed the device, so DeviceCount is still 1 and
    // the failure shows only when the device is opened.
    QVERIFY(QDir(a.root()).removeRecursively());  // unplugged
    try {
        manager.GetDevice(0);
        // Reached only if GetDevice returns normally. QFAIL records the failure and leaves the
        // function; it throws nothing that the handler below could catch.
        QFAIL("no exception");
    } catch (const ESvException& e) {
        // The cause, in words; no name of an interface.
        QVERIFY2(e.Message().startsWith(QStringLiteral("The device cannot be opened: ")),
            qPrintable(e.Message()));
        QVERIFY2(!e.Message().contains(QStringLiteral("Error calling")), qPrintable(e.Message()));
        // The message is for the user, while the exception carries the system error separately so
        // that callers can act on it.
        QCOMPARE(e.SysCode(), ENODEV);
    }
    // A device that failed to open must not stay behind as the selected one.
    QVERIFY(!manager.SelectedDevice());
}

SORVANE_TEST_MAIN(TestPortableDeviceUtils)
#include "tst_PortableDeviceUtils.moc"
