#pragma once

// Portable devices for the device backup program: a manager that lists the devices, the one
// device it holds open, the device's content as a flat list of objects that also forms a tree
// (storages, folders, files), and one object with its properties and its data stream. The
// classes sit on platform::DeviceBackend (libmtp or a folder standing for a device).
//
// Errors: the manager's Refresh and the opening of a device raise ESvException with the text
// of DeviceCallError; property reads, enumeration, GetFileData, GetFileStream and CopyToFile
// return an error code (an errno value, 0 = success) or a default value. Enumeration failures
// are collected in ErrorObjects and the other branches go on.
//
// Device-supplied strings are untrusted: an object name or original name that is ".", "..",
// or holds '/', '\' or a NUL is replaced by a safe name (and the change recorded in
// RenamedObjects), so that a display name can always become a file name. The tree walk keeps
// a set of visited objects and a depth limit: a device that reports a cycle or one child
// twice cannot make it recurse forever.
//
// Times: the device gives seconds since 1970 (UTC). LastWriteTime shows them as local
// date-time; TFileData gets UTC. A missing date reads as now.
//
// Threads: used on the window's thread. The stream of GetFileData is handed to one writer
// thread, which reads it while the window waits.

#include "common/DateTimeTypes.h"
#include "common/ExtFileUtils.h"
#include "platform/DeviceBackend.h"

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

enum TContentType {
    ctUnknown,
    ctFunctionalObject,
    ctFolder,
    ctImage,
    ctDocument,
    ctContact,
    ctContactGroup,
    ctAudio,
    ctVideo,
    ctTelevision,
    ctPlayList,
    ctMixedContentAlbum,
    ctAudioAlbum,
    ctImageAlbum,
    ctVideoAlbum,
    ctMemo,
    ctEmail,
    ctAppointment,
    ctTask,
    ctProgram,
    ctGenericFile,
    ctCalendar,
    ctGenericMessage,
    ctNetworkAssociation,
    ctTypeCertificate,
    ctWirelessProfile,
    ctMediaCast,
    ctSection,
    ctUnspecified
};

enum TObjectType { otUnknown, otDevice, otRoot, otFolder, otFile };

enum TObjectProperty { opCreationTime, opLastWriteTime, opSize };

enum TObjectFormat {
    ofUnknown,
    ofScript,
    ofExecutable,
    ofText,
    ofHtml,
    ofDigPrintOrder,
    ofAudioInterchange,
    ofWave,
    ofMp3,
    ofAvi,
    ofMpeg,
    ofAdvStream,
    ofExif,
    ofTiffEp,
    ofFlashPix,
    ofBmp,
    ofCamImg,
    ofGif,
    ofJpgInterchange,
    ofPtCloudData,
    ofPict,
    ofPng,
    ofTiff,
    ofTiffIt,
    ofJp2,
    ofJpX,
    ofWinImg,
    ofWma,
    ofWmv,
    ofWplPlaylist,
    ofM3uPlaylist,
    ofMplPlaylist,
    ofAsxPlaylist,
    ofPlsPlaylist,
    ofAbstractContactGroup,
    ofAbstractMediaCast,
    ofVCalendar,
    ofICalendar,
    ofAbstractContact,
    ofVCard2,
    ofVCard3,
    ofIcon,
    ofXml,
    ofAdvAudioCoding,
    ofAudible,
    ofFlac,
    ofOgg,
    ofMp4,
    ofM4a,
    ofMp2,
    ofMSWord,
    ofCompiledHtml,
    ofMSExel,
    ofMSPowerpoint,
    ofNetworkAssoc,
    ofX509Ceritficate,
    ofMSWfc,
    of3Gp,
    of3Gpa,
    ofPropsOnly
};
constexpr int ObjectFormatCount = int(ofPropsOnly) + 1;

// The MTP format code of a format (0 for the three formats that have none: icon, M4A, 3GPA).
quint16 ObjectFormatCode(TObjectFormat Format);
// The format of an MTP format code; ofUnknown for a code not in the table.
TObjectFormat ObjectFormatOfCode(quint16 Code);
// The file extension of a format, lower case without dot; empty for none.
QString ObjectFormatExtension(TObjectFormat Format);
// The format whose extension this is (ignoring case; the first in the table, so "txt" gives
// ofScript and "vcf" ofVCard2); ofUnknown when none.
TObjectFormat ObjectFormatOfExtension(QStringView Extension);
// What kind of content a format holds (ctGenericFile for ofUnknown).
TContentType ContentTypeOfFormat(TObjectFormat Format);
// The content types that count as files.
bool IsFileContent(TContentType ContentType);

// "Generic", "Camera", … by device type; "Battery", "External" by power source; empty for an
// index outside the table.
QString DeviceTypeText(int DeviceType);
QString PowerSourceText(int PowerSource);

// "Error calling: <CallName> : <the system's text> (0x<code as 8 hex digits>)"; the text is
// "<Unknown error code>" when the system has none. Detail, when given, follows the text.
QString DeviceCallError(const QString& CallName, int Code, const QString& Detail = {});
// The system's text for a device error code; "<Unknown error code>" when it has none.
QString DeviceErrorText(int Code);

// A device-supplied name as it may be used: "." and ".." become "_" and "__", and '/', '\',
// NUL and other control characters become '_'. An empty name stays empty (the display name
// then falls back). Changed tells whether anything was replaced.
QString SafeDeviceName(const QString& Name, bool& Changed);

class TPortableDeviceManager;
class TPortableDevice;
class TPortableDeviceContent;
class TPortableDeviceObject;

struct TDeviceData {
    QString FriendlyName;
};

// Device id -> data, in the order the backends listed them.
class TDeviceList {
public:
    int Count() const { return int(FIds.size()); }
    const QString& Id(int Index) const { return FIds[size_t(Index)]; }
    const TDeviceData& Data(int Index) const { return FData[size_t(Index)]; }
    int IndexOf(const QString& Id) const;
    void Add(const QString& Id, const TDeviceData& Data);
    void Clear();

private:
    std::vector<QString> FIds;
    std::vector<TDeviceData> FData;
};

// Object id -> error code of the objects whose children could not be listed.
class TErrorList {
public:
    void AddError(const QString& ObjectId, int ErrorCode);
    int GetErrorCode(int AIndex) const { return FCodes[size_t(AIndex)]; }
    const QString& ObjectId(int AIndex) const { return FIds[size_t(AIndex)]; }
    int Count() const { return int(FIds.size()); }
    void Clear();

private:
    std::vector<QString> FIds;
    std::vector<int> FCodes;
};

// Called for every object found during enumeration, with its list index and id.
using TFindObjects = std::function<void(int Index, const QString& AObjectID)>;

// A name the device gave that was replaced before use.
struct TNameChange {
    QString ObjectId;
    QString DeviceName;
    QString SafeName;
};

class TPortableDeviceObject {
public:
    TPortableDeviceObject(TPortableDeviceContent* AContent, const platform::DeviceObject& AData,
        int AParentIndex, int ALevel);
    TPortableDeviceObject(const TPortableDeviceObject&) = delete;
    TPortableDeviceObject& operator=(const TPortableDeviceObject&) = delete;

    const QString& ObjectID() const { return FObjectID; }
    const QString& ParentID() const { return FParentID; }
    const QString& ObjectName() const { return FObjectName; }
    const QString& OriginalName() const { return FOriginalName; }
    // A file: the original name, else the object name, else the id followed by ".data";
    // anything else: the object name, else the original name, else the id.
    QString DisplayName() const;
    // The display names from the storage down to this object, joined by backslashes.
    QString Path() const;
    TContentType ContentType() const { return FContentType; }
    TObjectType ObjectType() const;
    TObjectFormat ObjectFormat() const { return FObjectFormat; }
    QString ObjectExtension() const { return ObjectFormatExtension(FObjectFormat); }
    // The file name with "." and the format's extension when it has none and the format has one.
    QString AddNameExtension(const QString& AFilename) const;
    // Local date-times; the creation time is the modification time (the device keeps no other).
    TDateTime CreationTime() const { return LastWriteTime(); }
    TDateTime LastWriteTime() const;
    // Seconds since 1970 UTC; now when the device gave no date.
    qint64 LastWriteUnixTime() const;
    bool HasDate() const { return FHasDate; }
    qint64 Size() const { return FSize; }
    int ChildCount() const { return int(FChildObjects.size()); }
    TPortableDeviceObject* GetChild(int Index) const;
    const std::vector<int>& Children() const { return FChildObjects; }
    void AddChild(int AIndex) { FChildObjects.push_back(AIndex); }
    TPortableDeviceObject* GetChildByName(const QString& AName) const;
    TPortableDeviceObject* GetChildByOriginalName(const QString& AName) const;
    int Index() const { return FIndex; }
    int ParentIndex() const { return FParentIndex; }
    int Level() const { return FLevel; }
    // Dates and sizes of a device object are never written from here.
    bool CanWriteProperty(TObjectProperty) const { return false; }

    // The object as a TFileData: file name = display name, size, last-write and last-access
    // time (UTC), attributes 128 for a file and 16 otherwise; with AGetStream and a file, its
    // data stream and the device's block size. 0 or the error code of opening the stream.
    int GetFileData(TFileData& AFileData, bool AGetStream) const;
    // Only the stream and its block size.
    int GetFileStream(TFileStreamData& AStreamData) const;
    // The object's data as the file AFilename: written beside it and renamed into place only
    // when every byte of the object's size was read; otherwise nothing is left. 0 or the code.
    int CopyToFile(const QString& AFilename) const;

private:
    friend class TPortableDeviceContent;
    TPortableDeviceContent* FContent;
    QString FObjectID;
    QString FParentID;
    QString FObjectName;
    QString FOriginalName;
    TContentType FContentType = ctUnknown;
    TObjectFormat FObjectFormat = ofUnknown;
    qint64 FSize = 0;
    qint64 FModified = 0;
    bool FHasDate = false;
    std::vector<int> FChildObjects;
    int FIndex = -1;
    int FParentIndex = -1;
    int FLevel = 0;
};

class TPortableDeviceContent {
public:
    // Deeper trees are cut there (the branch counts as failed with ELOOP).
    static constexpr int MaxDepth = 128;

    explicit TPortableDeviceContent(TPortableDevice* ADevice);
    TPortableDeviceContent(const TPortableDeviceContent&) = delete;
    TPortableDeviceContent& operator=(const TPortableDeviceContent&) = delete;

    // Clears everything and walks the whole tree from "DEVICE", depth first, every object
    // before its children. True when every object could be listed.
    bool Refresh(const TFindObjects& ACallBack = {});

    TPortableDeviceObject* GetObject(int Index) const;
    TPortableDeviceObject* GetObjectByID(const QString& AObjectID) const;
    // The first object of that type at or after AIndex, which is moved to it; nullptr when none.
    TPortableDeviceObject* FindNextObject(TObjectType AObjectType, int& AIndex) const;
    TPortableDeviceObject* GetRootObject(int Index) const;
    // Storage display name, then object names, separated by backslashes; at each level the
    // name as written is tried first, then ignoring case. An empty path, one starting with a
    // backslash or holding a colon finds nothing.
    TPortableDeviceObject* GetObjectByPath(const QString& APath) const;
    int GetObjectIndexByPath(const QString& APath) const;
    TPortableDeviceObject* DeviceObject() const;
    int ObjectCount() const { return int(FObjectList.size()); }
    int RootCount() const;
    int FolderCount() const;
    const TErrorList& ErrorObjects() const { return FErrorObjects; }
    const std::vector<TNameChange>& RenamedObjects() const { return FRenamed; }
    TPortableDevice* Device() const { return FDevice; }

private:
    friend class TPortableDeviceObject;
    bool Enumerate(const platform::DeviceObject& AData, int AParentIndex, int ALevel);
    QString CleanName(const QString& ObjectId, const QString& Name);

    TPortableDevice* FDevice;
    // A deque: objects keep their place as it grows, without an allocation per object.
    std::deque<TPortableDeviceObject> FObjectList;
    QHash<QString, int> FIndexOfId;
    TFindObjects FFindCallback;
    TErrorList FErrorObjects;
    std::vector<TNameChange> FRenamed;
};

class TPortableDevice {
public:
    // Raises ESvException when the device cannot be opened.
    TPortableDevice(TPortableDeviceManager* AManager, const QString& ADeviceID);
    ~TPortableDevice();
    TPortableDevice(const TPortableDevice&) = delete;
    TPortableDevice& operator=(const TPortableDevice&) = delete;

    TPortableDeviceContent* Content() const { return FContent.get(); }
    const QString& DeviceID() const { return FDeviceID; }
    QString DeviceName() const;
    QString Manufacturer() const { return FProperties.manufacturer; }
    QString Description() const { return FProperties.description; }
    QString Firmware() const { return FProperties.firmware; }
    QString Model() const { return FProperties.model; }
    QString Protocol() const { return FProperties.protocol; }
    QString SerialNumber() const { return FProperties.serialNumber; }
    int PowerSource() const { return FProperties.powerSource; }
    QString PowerSourceAsString() const { return PowerSourceText(FProperties.powerSource); }
    int PowerLevel() const { return FProperties.powerLevel; }
    int DeviceType() const { return FProperties.deviceType; }
    QString DeviceTypeAsString() const { return DeviceTypeText(FProperties.deviceType); }
    platform::DeviceConnection& Connection() const { return *FConnection; }

private:
    TPortableDeviceManager* FDeviceManager;
    QString FDeviceID;
    std::unique_ptr<platform::DeviceConnection> FConnection;
    platform::DeviceProperties FProperties;
    std::unique_ptr<TPortableDeviceContent> FContent;
};

class TPortableDeviceManager {
public:
    // The backends of deviceBackends(); lists the devices (see Refresh).
    TPortableDeviceManager();
    // These backends (tests); lists the devices.
    explicit TPortableDeviceManager(
        std::vector<std::unique_ptr<platform::DeviceBackend>> ABackends);
    ~TPortableDeviceManager();
    TPortableDeviceManager(const TPortableDeviceManager&) = delete;
    TPortableDeviceManager& operator=(const TPortableDeviceManager&) = delete;

    // Closes the open device and lists the devices anew; a device without a name is listed as
    // "<Unknown device>". When a backend fails, the devices of the others are still listed
    // and ESvException is raised afterwards.
    void Refresh();
    // Close the open device and open the chosen one as the new current device; nullptr for an
    // index out of range or no device of that name or id (compared ignoring case; the first
    // match wins). Raise ESvException when the device cannot be opened.
    TPortableDevice* GetDevice(int Index);
    TPortableDevice* GetDeviceByName(const QString& DeviceName);
    TPortableDevice* GetDeviceByID(const QString& DeviceID);
    // Closes the open device.
    void CloseDevice();

    const TDeviceList& Devices() const { return FDeviceList; }
    int DeviceCount() const { return FDeviceList.Count(); }
    TPortableDevice* SelectedDevice() const { return FCurrentDevice.get(); }

private:
    friend class TPortableDevice;
    platform::DeviceBackend* BackendOf(const QString& DeviceID) const;

    std::vector<std::unique_ptr<platform::DeviceBackend>> FBackends;
    TDeviceList FDeviceList;
    std::unique_ptr<TPortableDevice> FCurrentDevice;
};
