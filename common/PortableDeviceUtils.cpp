/*
 * Lists portable devices through the platform backends, opens one of them and holds its objects
 * for browsing and copying. TPortableDeviceManager keeps at most one open TPortableDevice, whose
 * TPortableDeviceContent walks the device depth first into one flat list. Objects name their
 * parent and children by position in that list, so refreshing the content ends the use of earlier
 * pointers and positions. A caller gets a device, refreshes its content, finds objects by path, id
 * or type and then reads them over the device's connection. Failures come back as error codes, or
 * as ESvException when devices are listed or opened.
 */
#include "common/PortableDeviceUtils.h"

#include "common/FileUtils.h"
#include "common/SvException.h"
#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/SystemError.h"
#include "platform/Translation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// One object format with its device code, usual extension and content type. Code 0 means that the
// format has no code and is found only by extension ("ico", "m4a", "gpa"); an empty extension
// means that it is found only by code.
struct TFormatRow {
    TObjectFormat Format;
    quint16 Code;
    std::string_view Extension;
    TContentType Content;
};

// In the order of the enumeration.
constexpr TFormatRow FormatTable[] = {
    {ofUnknown, 0x3000, "", ctGenericFile},
    {ofScript, 0x3002, "txt", ctDocument},
    {ofExecutable, 0x3003, "", ctProgram},
    {ofText, 0x3004, "txt", ctDocument},
    {ofHtml, 0x3005, "html", ctDocument},
    {ofDigPrintOrder, 0x3006, "dpof", ctDocument},
    {ofAudioInterchange, 0x3007, "aiff", ctAudio},
    {ofWave, 0x3008, "wav", ctAudio},
    {ofMp3, 0x3009, "mp3", ctAudio},
    {ofAvi, 0x300A, "avi", ctVideo},
    {ofMpeg, 0x300B, "mpeg", ctVideo},
    {ofAdvStream, 0x300C, "asf", ctVideo},
    {ofExif, 0x3801, "jpg", ctImage},
    {ofTiffEp, 0x3802, "tiffep", ctImage},
    {ofFlashPix, 0x3803, "flashpix", ctImage},
    {ofBmp, 0x3804, "bmp", ctImage},
    {ofCamImg, 0x3805, "ciff", ctImage},
    {ofGif, 0x3807, "gif", ctImage},
    {ofJpgInterchange, 0x3808, "jfif", ctImage},
    {ofPtCloudData, 0x3809, "pcd", ctImage},
    {ofPict, 0x380A, "pict", ctImage},
    {ofPng, 0x380B, "png", ctImage},
    {ofTiff, 0x380D, "tiff", ctImage},
    {ofTiffIt, 0x380E, "tiffit", ctImage},
    {ofJp2, 0x380F, "jp2", ctImage},
    {ofJpX, 0x3810, "jpx", ctImage},
    {ofWinImg, 0xB881, "wim", ctImage},
    {ofWma, 0xB901, "wma", ctAudio},
    {ofWmv, 0xB981, "wmv", ctVideo},
    {ofWplPlaylist, 0xBA10, "wpl", ctPlayList},
    {ofM3uPlaylist, 0xBA11, "m3u", ctPlayList},
    {ofMplPlaylist, 0xBA12, "mpl", ctPlayList},
    {ofAsxPlaylist, 0xBA13, "asx", ctPlayList},
    {ofPlsPlaylist, 0xBA14, "pls", ctPlayList},
    {ofAbstractContactGroup, 0xBA06, "", ctContactGroup},
    {ofAbstractMediaCast, 0xBA0B, "", ctMediaCast},
    {ofVCalendar, 0xBE02, "vcs", ctCalendar},
    {ofICalendar, 0xBE03, "ics", ctCalendar},
    {ofAbstractContact, 0xBB81, "", ctContact},
    {ofVCard2, 0xBB82, "vcf", ctContact},
    {ofVCard3, 0xBB83, "vcf", ctContact},
    {ofIcon, 0, "ico", ctImage},
    {ofXml, 0xBA82, "xml", ctDocument},
    {ofAdvAudioCoding, 0xB903, "aac", ctAudio},
    {ofAudible, 0xB904, "aax", ctAudio},
    {ofFlac, 0xB906, "flac", ctAudio},
    {ofOgg, 0xB902, "ogg", ctAudio},
    {ofMp4, 0xB982, "mp4", ctVideo},
    {ofM4a, 0, "m4a", ctAudio},
    {ofMp2, 0xB983, "mp2", ctAudio},
    {ofMSWord, 0xBA83, "doc", ctDocument},
    {ofCompiledHtml, 0xBA84, "chm", ctDocument},
    {ofMSExel, 0xBA85, "xls", ctDocument},
    {ofMSPowerpoint, 0xBA86, "pps", ctDocument},
    {ofNetworkAssoc, 0xB102, "", ctNetworkAssociation},
    {ofX509Ceritficate, 0xB103, "x509", ctTypeCertificate},
    {ofMSWfc, 0xB104, "wfc", ctWirelessProfile},
    {of3Gp, 0xB984, "3gp", ctVideo},
    {of3Gpa, 0, "gpa", ctAudio},
    {ofPropsOnly, 0x3001, "", ctUnspecified},
};
// Row uses the enumeration value as the index. This catches a missing or surplus row but not two
// swapped ones, so a new format must go to the same place in both lists.
static_assert(std::size(FormatTable) == ObjectFormatCount);

const TFormatRow& Row(TObjectFormat Format)
{
    // A value outside the enumeration gets row 0, ofUnknown, so callers can use the result without
    // a check.
    const int i = int(Format);
    return FormatTable[i >= 0 && i < ObjectFormatCount ? i : 0];
}

QString UnknownDeviceText()
{
    return Tr("<Unknown device>");
}

// The object that stands for the device itself.
platform::DeviceObject DeviceRootData(const QString& Name)
{
    platform::DeviceObject data;
    data.id = platform::DeviceRootId;
    data.name = Name;
    data.kind = platform::DeviceObjectKind::Storage;
    return data;
}

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

}  // namespace

quint16 ObjectFormatCode(TObjectFormat Format)
{
    return Row(Format).Code;
}

TObjectFormat ObjectFormatOfCode(quint16 Code)
{
    // Several rows carry 0 for "no code". Without this test a file with code 0 would be taken for
    // the first of them, ofIcon, and its extension would not be looked at.
    if (Code == 0)
        return ofUnknown;
    for (const TFormatRow& row : FormatTable)
        if (row.Code == Code)
            return row.Format;
    return ofUnknown;
}

QString ObjectFormatExtension(TObjectFormat Format)
{
    const std::string_view extension = Row(Format).Extension;
    return QString::fromLatin1(extension.data(), qsizetype(extension.size()));
}

TObjectFormat ObjectFormatOfExtension(QStringView Extension)
{
    // Lower-cased into a small buffer once, then compared as bytes: this runs for every file
    // of a device. Every extension of the table is short and plain ASCII.
    char lower[8];
    // The longest extension of the table, "flashpix", just fills the eight bytes; a longer one
    // added there needs a larger buffer. No end mark is stored, because the view below carries the
    // length. An empty extension must leave here, or it would match the first row without one.
    const qsizetype length = Extension.size();
    if (length == 0 || length > qsizetype(sizeof lower))
        return ofUnknown;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = Extension[i].unicode();
        if (c >= 0x80)
            return ofUnknown;
        lower[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    // The first row in table order wins where two formats share an extension: "vcf" gives
    // ofVCard2, not ofVCard3.
    const std::string_view wanted(lower, size_t(length));
    for (const TFormatRow& row : FormatTable)
        if (wanted == row.Extension)
            return row.Format;
    return ofUnknown;
}

TContentType ContentTypeOfFormat(TObjectFormat Format)
{
    return Row(Format).Content;
}

bool IsFileContent(TContentType ContentType)
{
    // The constructor of TPortableDeviceObject and ObjectType both ask this list. A specific type
    // taken out of it makes its files ctGenericFile there; they are still listed and copied as
    // files.
    switch (ContentType) {
    case ctImage:
    case ctDocument:
    case ctContact:
    case ctAudio:
    case ctVideo:
    case ctTelevision:
    case ctPlayList:
    case ctMemo:
    case ctEmail:
    case ctProgram:
    case ctGenericFile:
    case ctCalendar:
    case ctGenericMessage:
    case ctTypeCertificate:
    case ctMediaCast:
    case ctUnspecified:
        return true;
    default:
        return false;
    }
}

QString DeviceTypeText(int DeviceType)
{
    switch (DeviceType) {
    case 0:
        return Tr("Generic");
    case 1:
        return Tr("Camera");
    case 2:
        return Tr("Media Player");
    case 3:
        return Tr("Phone");
    case 4:
        return Tr("Video");
    case 5:
        return Tr("Personal Information Manager");
    case 6:
        return Tr("Audio Recorder");
    default:
        return QString();
    }
}

QString PowerSourceText(int PowerSource)
{
    switch (PowerSource) {
    case 0:
        return Tr("Battery");
    case 1:
        return Tr("External");
    default:
        return QString();
    }
}

QString DeviceErrorText(int Code)
{
    // strerror names every number, known or not: only a known one is a text of the system.
    const QString text = Code > 0 && Code < 4096 ? platform::systemErrorText(Code) : QString();
    if (text.isEmpty() || text.startsWith(QLatin1String("Unknown error")))
        return Tr("<Unknown error code>");
    return text;
}

QString DeviceCallError(const QString& CallName, int Code, const QString& Detail)
{
    QString text = DeviceErrorText(Code);
    if (!Detail.isEmpty())
        text += QStringLiteral(" - ") + Detail;
    // The code is shown as 32 bits in eight hex digits, so 13 ends in "(0x0000000D)" and -1 in
    // "(0xFFFFFFFF)". toUpper works on the digits alone and leaves the "0x" in lower case.
    return Tr("Error calling: ") + CallName + QStringLiteral(" : ") + text + QStringLiteral(" (0x")
        + QStringLiteral("%1").arg(quint32(Code), 8, 16, QLatin1Char('0')).toUpper()
        + QLatin1Char(')');
}

QString SafeDeviceName(const QString& Name, bool& Changed)
{
    // Both separators count: "/" would add an element to a local path, and "\" is what Path joins
    // with and GetObjectByPath splits at. "a/b" becomes "a_b".
    const auto unsafe = [](QChar ch) {
        return ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() < 0x20
            || ch.unicode() == 0x7F;
    };
    // Most names are fine as they are: those are returned without a copy.
    Changed = Name == QLatin1String(".") || Name == QLatin1String("..")
        || std::any_of(Name.cbegin(), Name.cend(), unsafe);
    if (!Changed)
        return Name;
    QString safe = Name;
    for (QChar& ch : safe)
        if (unsafe(ch))
            ch = QLatin1Char('_');
    // The loop above does not touch periods, so the two names that stand for folders in a path are
    // replaced here as a whole.
    if (safe == QLatin1String("."))
        safe = QStringLiteral("_");
    else if (safe == QLatin1String(".."))
        safe = QStringLiteral("__");
    return safe;
}

// --- TDeviceList, TErrorList ---

int TDeviceList::IndexOf(const QString& Id) const
{
    // Ids compare ignoring case, and the first match wins. The -1 for an unknown id may go
    // straight into GetDevice, which answers it with a null pointer.
    for (size_t i = 0; i < FIds.size(); ++i)
        if (SameText(FIds[i], Id))
            return int(i);
    return -1;
}

void TDeviceList::Add(const QString& Id, const TDeviceData& Data)
{
    // FIds and FData belong together by index: both must grow and be cleared in the same step.
    FIds.push_back(Id);
    FData.push_back(Data);
}

void TDeviceList::Clear()
{
    FIds.clear();
    FData.clear();
}

void TErrorList::AddError(const QString& ObjectId, int ErrorCode)
{
    FIds.push_back(ObjectId);
    FCodes.push_back(ErrorCode);
}

void TErrorList::Clear()
{
    FIds.clear();
    FCodes.clear();
}

// --- TPortableDeviceObject ---

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent* AContent,
    const platform::DeviceObject& AData, int AParentIndex, int ALevel)
    : FContent(AContent), FObjectID(AData.id), FParentID(AData.parentId), FSize(AData.size),
      FModified(AData.modified), FHasDate(AData.hasModified), FParentIndex(AParentIndex),
      FLevel(ALevel)
{
    // Names are cleaned through the content, so that each change is recorded there. When both
    // names are equal the cleaned one is reused; cleaning it again would record the same change
    // twice.
    FObjectName = AContent->CleanName(FObjectID, AData.name);
    FOriginalName = AData.originalName == AData.name
        ? FObjectName
        : AContent->CleanName(FObjectID, AData.originalName);
    switch (AData.kind) {
    case platform::DeviceObjectKind::Storage:
        FContentType = ctFunctionalObject;
        break;
    case platform::DeviceObjectKind::Folder:
        FContentType = ctFolder;
        break;
    case platform::DeviceObjectKind::File: {
        // The code reported by the device comes first; the extension decides only when the code
        // says nothing. "IMG_1.JPG" with code 0 gives ofExif and so ctImage, while a name without
        // a period stays ofUnknown and becomes a ctGenericFile.
        FObjectFormat = ObjectFormatOfCode(AData.formatCode);
        if (FObjectFormat == ofUnknown) {
            const QString& name = FOriginalName.isEmpty() ? FObjectName : FOriginalName;
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                FObjectFormat = ObjectFormatOfExtension(QStringView(name).mid(dot + 1));
        }
        // Whatever the format, a file on the device is backed up as a file.
        const TContentType content = ContentTypeOfFormat(FObjectFormat);
        FContentType = IsFileContent(content) ? content : ctGenericFile;
        break;
    }
    }
}

QString TPortableDeviceObject::DisplayName() const
{
    // Files prefer the original name, which is expected to carry the extension; storages and
    // folders prefer the object name. The id is the last resort, so that a nameless object can
    // still be shown and found by path.
    if (ObjectType() == otFile) {
        if (!FOriginalName.isEmpty())
            return FOriginalName;
        if (!FObjectName.isEmpty())
            return FObjectName;
        return FObjectID + QStringLiteral(".data");
    }
    if (!FObjectName.isEmpty())
        return FObjectName;
    if (!FOriginalName.isEmpty())
        return FOriginalName;
    return FObjectID;
}

QString TPortableDeviceObject::Path() const
{
    // Climbs from the object to its storage and puts each name in front, as in "Card\DCIM\a.jpg".
    // The device itself adds nothing, so its own path is empty. GetObjectByPath reads the same
    // form.
    QStringList parts;
    const TPortableDeviceObject* object = this;
    // Bounded by the list: a broken parent chain cannot loop.
    for (int guard = FContent->ObjectCount(); object && guard >= 0; --guard) {
        if (object->ObjectType() == otDevice)
            break;
        parts.prepend(object->DisplayName());
        if (object->ObjectType() == otRoot)
            break;
        object = FContent->GetObject(object->FParentIndex);
    }
    return parts.join(QLatin1Char('\\'));
}

// The parent id alone tells the device from a storage. Refresh therefore clears it for the device,
// and a storage has to come with one, or it would be missing from RootCount and from every search
// by path.
TObjectType TPortableDeviceObject::ObjectType() const
{
    // Only the device and its storages are functional objects: files never take that type.
    if (FContentType == ctFunctionalObject)
        return FParentID.isEmpty() ? otDevice : otRoot;
    if (FContentType == ctFolder)
        return otFolder;
    if (IsFileContent(FContentType))
        return otFile;
    return otUnknown;
}

QString TPortableDeviceObject::AddNameExtension(const QString& AFilename) const
{
    const QString extension = ObjectExtension();
    // Only a name without a suffix is completed: for an ofPng object "scan" becomes "scan.png",
    // while "scan.tmp" stays as it is.
    if (extension.isEmpty() || !QFileInfo(AFilename).suffix().isEmpty())
        return AFilename;
    return AFilename + QLatin1Char('.') + extension;
}

qint64 TPortableDeviceObject::LastWriteUnixTime() const
{
    // An object without a date counts as written now, so two calls may give different times. Code
    // that needs one value for several fields must keep the first result, as GetFileData does.
    return FHasDate ? FModified : QDateTime::currentSecsSinceEpoch();
}

TDateTime TPortableDeviceObject::LastWriteTime() const
{
    TDateTime local = 0;
    // A device may report a date that cannot be converted; the present time then takes its place.
    if (!FileTimeToLocalDateTime(UnixTimeToFileTime(LastWriteUnixTime()), local))
        FileTimeToLocalDateTime(CurrentFileTime(), local);
    return local;
}

TPortableDeviceObject* TPortableDeviceObject::GetChild(int Index) const
{
    // Index counts within the children of this object. FChildObjects holds positions in the
    // content's list, which GetObject turns into the object.
    if (Index < 0 || Index >= ChildCount())
        return nullptr;
    return FContent->GetObject(FChildObjects[size_t(Index)]);
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByName(const QString& AName) const
{
    // The first child in the order of the device wins when names differ only in case.
    // GetObjectByPath is the one that prefers the exact spelling.
    for (const int i : FChildObjects)
        if (TPortableDeviceObject* child = FContent->GetObject(i))
            if (SameText(child->ObjectName(), AName))
                return child;
    return nullptr;
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByOriginalName(const QString& AName) const
{
    for (const int i : FChildObjects)
        if (TPortableDeviceObject* child = FContent->GetObject(i))
            if (SameText(child->OriginalName(), AName))
                return child;
    return nullptr;
}

int TPortableDeviceObject::GetFileData(TFileData& AFileData, bool AGetStream) const
{
    AFileData.Reset();
    AFileData.FileName = DisplayName();
    AFileData.FullPath = Path();
    AFileData.FileSize = FSize;
    // The object keeps a single time. It is read once and used for both writing and access, and
    // the creation time stays 0.
    const TFileTime time = UnixTimeToFileTime(LastWriteUnixTime());
    AFileData.TimeStamps.Valid = true;
    AFileData.TimeStamps.CreationTime = 0;
    AFileData.TimeStamps.LastWriteTime = time;
    AFileData.TimeStamps.LastAccessTime = time;
    AFileData.FileAttr = ObjectType() == otFile ? 128 : 16;
    if (AGetStream && ObjectType() == otFile)
        return GetFileStream(AFileData.StreamData);
    return 0;
}

int TPortableDeviceObject::GetFileStream(TFileStreamData& AStreamData) const
{
    // The old stream is dropped first, so after a failed open the caller does not read the
    // previous file by mistake. On success AStreamData owns the new stream, which comes from the
    // connection of the open device.
    AStreamData.Reset();
    std::unique_ptr<QIODevice> stream;
    quint32 blockSize = 0;
    QString detail;
    const int e = FContent->Device()->Connection().openObject(FObjectID, stream, blockSize, detail);
    if (e)
        return e;
    AStreamData.FileStream = std::move(stream);
    AStreamData.BufferSize = blockSize;
    return 0;
}

int TPortableDeviceObject::CopyToFile(const QString& AFilename) const
{
    // Copies block by block into a temporary file that takes the name AFilename only at the
    // commit. Each return before that gives up the temporary file, so a failed copy does not
    // appear under the final name.
    TFileStreamData data;
    if (const int e = GetFileStream(data))
        return e;
    platform::AtomicFile target;
    if (const int e = target.create(AFilename, platform::AtomicFile::Links::Replace,
            platform::AtomicFile::Temporary::Unnamed))
        return e;
    QIODevice& source = *data.FileStream;
    // A device may report block size 0. With an empty buffer the first read would return 0 and
    // look like the end of the stream, hence the lower limit of 4096 bytes.
    std::vector<char> buffer(std::max<quint32>(data.BufferSize, 4096));
    qint64 total = 0;
    for (;;) {
        const qint64 n = source.read(buffer.data(), qint64(buffer.size()));
        if (n < 0)
            return EIO;  // the temporary file goes with target
        if (n == 0)
            break;
        qint64 done = 0;
        if (const int e = platform::writeFully(target.fd(), buffer.data(), n, done))
            return e;
        total += n;
    }
    // A stream that ends early would leave a cut file looking whole.
    if (total != FSize)
        return EIO;
    // The time is handed to the commit, since writing the data has just set the file's own time to
    // the present.
    platform::AtomicFile::Commit commit;
    commit.writeTime = FileTimeToTimespec(UnixTimeToFileTime(LastWriteUnixTime()));
    return target.commit(commit);
}

// --- TPortableDeviceContent ---

TPortableDeviceContent::TPortableDeviceContent(TPortableDevice* ADevice) : FDevice(ADevice) { }

QString TPortableDeviceContent::CleanName(const QString& ObjectId, const QString& Name)
{
    // Each altered name leaves an entry with its old and new form, so that a caller can tell the
    // user. Refresh empties this record; an object whose two names differ and are both altered has
    // two entries.
    bool changed = false;
    QString safe = SafeDeviceName(Name, changed);
    if (changed) {
        FRenamed.push_back({ObjectId, Name, safe});
        qWarning("Portable device: object %s named \"%s\" is shown as \"%s\"", qPrintable(ObjectId),
            qPrintable(Name), qPrintable(safe));
    }
    return safe;
}

bool TPortableDeviceContent::Refresh(const TFindObjects& ACallBack)
{
    // Everything from the last run goes first: positions start again at 0, and an id left in
    // FIndexOfId would make Enumerate skip that object as known.
    FObjectList.clear();
    FIndexOfId.clear();
    FErrorObjects.Clear();
    FRenamed.clear();
    // The callback is held in a member only while the walk runs, so that Enumerate need not pass
    // it down through each level.
    FFindCallback = ACallBack;
    platform::DeviceObject root = DeviceRootData(FDevice->DeviceName());
    root.parentId.clear();
    // The device takes position 0 and level 0 and has no parent. False means that some folder
    // could not be read; what was found stays usable, and FErrorObjects names the gaps.
    const bool ok = Enumerate(root, -1, 0);
    FFindCallback = {};
    return ok;
}

bool TPortableDeviceContent::Enumerate(
    const platform::DeviceObject& AData, int AParentIndex, int ALevel)
{
    // An object enters the list before its children, so a parent's position is lower than theirs:
    // device 0, first storage 1, its first folder 2, a file in that folder 3.
    const int index = int(FObjectList.size());
    // A device that lists an object twice (or an ancestor as a child) is not followed again.
    const qsizetype known = FIndexOfId.size();
    // Looking up the id adds it when it is new; an unchanged size means that it was there before.
    // The position is stored before the recursion, so that an ancestor listed again further down
    // is recognised. A repeated object counts as success.
    int& slot = FIndexOfId[AData.id];
    if (FIndexOfId.size() == known)
        return true;
    slot = index;
    TPortableDeviceObject& object = FObjectList.emplace_back(this, AData, AParentIndex, ALevel);
    object.FIndex = index;
    // The callback runs while the list is still growing: the object is in it, but its parent does
    // not count it as a child yet.
    if (FFindCallback)
        FFindCallback(index, AData.id);
    if (TPortableDeviceObject* parent = GetObject(AParentIndex))
        parent->AddChild(index);
    if (AData.kind == platform::DeviceObjectKind::File)
        return true;
    // Ids that are new at each level would pass the test for repeated objects, so the depth is
    // limited too. The folder at the limit stays in the list, without children and with ELOOP
    // recorded.
    if (ALevel >= MaxDepth) {
        FErrorObjects.AddError(AData.id, ELOOP);
        return false;
    }
    std::vector<platform::DeviceObject> children;
    QString detail;
    // A folder that cannot be read is recorded and passed over. The walk goes on with its
    // siblings.
    const int e = FDevice->Connection().listChildren(AData.id, children, detail);
    if (e) {
        FErrorObjects.AddError(AData.id, e);
        return false;
    }
    bool ok = true;
    // The call stands before "&& ok" on purpose: the other way round, the first failure would stop
    // the remaining children from being read.
    for (const platform::DeviceObject& child : children)
        ok = Enumerate(child, index, ALevel + 1) && ok;
    return ok;
}

TPortableDeviceObject* TPortableDeviceContent::GetObject(int Index) const
{
    // Index -1 is a normal input: it is the parent of the device and the answer for an unknown id.
    // Both end here as a null pointer.
    if (Index < 0 || Index >= ObjectCount())
        return nullptr;
    // The content hands out its objects to be changed, as a list of pointers would.
    return const_cast<TPortableDeviceObject*>(&FObjectList[size_t(Index)]);
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByID(const QString& AObjectID) const
{
    return GetObject(FIndexOfId.value(AObjectID, -1));
}

TPortableDeviceObject* TPortableDeviceContent::FindNextObject(
    TObjectType AObjectType, int& AIndex) const
{
    // The search includes AIndex itself, so a caller going through all matches adds one before the
    // next call. Without a match AIndex keeps its value; only the null pointer ends such a loop.
    for (int i = std::max(AIndex, 0); i < ObjectCount(); ++i)
        if (FObjectList[size_t(i)].ObjectType() == AObjectType) {
            AIndex = i;
            return GetObject(i);
        }
    return nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::GetRootObject(int Index) const
{
    int n = 0;
    // Index counts storages, not list positions. n grows only at a storage because the type is
    // tested first: with storages at positions 1 and 40, Index 1 gives the one at 40.
    for (int i = 0; i < ObjectCount(); ++i)
        if (FObjectList[size_t(i)].ObjectType() == otRoot && n++ == Index)
            return GetObject(i);
    return nullptr;
}

int TPortableDeviceContent::RootCount() const
{
    int n = 0;
    for (const TPortableDeviceObject& object : FObjectList)
        n += object.ObjectType() == otRoot;
    return n;
}

int TPortableDeviceContent::FolderCount() const
{
    int n = 0;
    for (const TPortableDeviceObject& object : FObjectList)
        n += object.ObjectType() == otFolder;
    return n;
}

TPortableDeviceObject* TPortableDeviceContent::DeviceObject() const
{
    for (int i = 0; i < ObjectCount(); ++i)
        if (FObjectList[size_t(i)].ObjectType() == otDevice)
            return GetObject(i);
    return nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByPath(const QString& APath) const
{
    // Paths here start with the name of a storage. A leading separator or a colon marks a path of
    // another kind, such as "C:\Data", which is refused before any search.
    if (APath.isEmpty() || APath.startsWith(QLatin1Char('\\')) || APath.contains(QLatin1Char(':')))
        return nullptr;
    const QStringList parts = APath.split(QLatin1Char('\\'));
    // A name as it is written comes before its case twins ("Photos" beside "photos" is
    // another folder); a name that matches only ignoring case is taken when nothing exact
    // leads on. Paths are short: every way is tried, exact ones first.
    const std::function<TPortableDeviceObject*(
        const std::vector<TPortableDeviceObject*>&, qsizetype)>
        find = [&](const std::vector<TPortableDeviceObject*>& Candidates,
                   qsizetype Part) -> TPortableDeviceObject* {
        const QString& part = parts[Part];
        // For "Card\photos\a.jpg" with folders "Photos" and "photos", the first pass enters
        // "photos". If a.jpg is not in there, the second pass tries "Photos".
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
            for (TPortableDeviceObject* candidate : Candidates) {
                // A child without a name goes by its display name in Path: found by that too.
                const bool match = (Part > 0 && candidate->ObjectName().compare(part, cs) == 0)
                    || candidate->DisplayName().compare(part, cs) == 0;
                // The exact ones were tried already.
                if (!match
                    || (cs == Qt::CaseInsensitive
                        && (candidate->DisplayName() == part
                            || (Part > 0 && candidate->ObjectName() == part))))
                    continue;
                // Only the last part ends the search. A file in the middle of a path has no
                // children, so nothing below it can match.
                if (Part + 1 == parts.size())
                    return candidate;
                std::vector<TPortableDeviceObject*> children;
                for (int c = 0; c < candidate->ChildCount(); ++c)
                    if (TPortableDeviceObject* child = candidate->GetChild(c))
                        children.push_back(child);
                if (TPortableDeviceObject* found = find(children, Part + 1))
                    return found;
            }
        // A null pointer here means only that this branch failed: the level above goes on with its
        // next candidate.
        return nullptr;
    };
    std::vector<TPortableDeviceObject*> roots;
    for (int i = 0; i < RootCount(); ++i)
        roots.push_back(GetRootObject(i));
    return find(roots, 0);
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString& APath) const
{
    const TPortableDeviceObject* object = GetObjectByPath(APath);
    return object ? object->Index() : -1;
}

// --- TPortableDevice ---

TPortableDevice::TPortableDevice(TPortableDeviceManager* AManager, const QString& ADeviceID)
    : FDeviceManager(AManager), FDeviceID(ADeviceID)
{
    // An id that no backend claims is treated like a device that is gone. The same holds below for
    // a backend that reports success but hands over no connection, so a constructed device does
    // have one.
    platform::DeviceBackend* backend = AManager->BackendOf(ADeviceID);
    QString detail;
    const int e = backend ? backend->open(ADeviceID, FConnection, detail) : ENODEV;
    if (e || !FConnection) {
        // The user can act on the cause (a group, a cable, another program), not on the call.
        const int code = e ? e : ENODEV;
        throw ESvException(Tr("The device cannot be opened: %1")
                               .arg(detail.isEmpty() ? DeviceErrorText(code) : detail),
            code);
    }
    FProperties = FConnection->properties();
    // The content starts empty. Its Refresh must run before objects can be found.
    FContent = std::make_unique<TPortableDeviceContent>(this);
}

TPortableDevice::~TPortableDevice() = default;

QString TPortableDevice::DeviceName() const
{
    // The listed name comes first, so that the name shown is the one GetDeviceByName finds. The
    // properties serve only when the device is no longer in the list.
    const int i = FDeviceManager->Devices().IndexOf(FDeviceID);
    if (i >= 0)
        return FDeviceManager->Devices().Data(i).FriendlyName;
    const QString name = platform::deviceNameChain(
        FProperties.friendlyName, FProperties.model, FProperties.manufacturer, QString());
    return name.isEmpty() ? UnknownDeviceText() : name;
}

// --- TPortableDeviceManager ---

TPortableDeviceManager::TPortableDeviceManager()
    : TPortableDeviceManager(platform::deviceBackends())
{
}

TPortableDeviceManager::TPortableDeviceManager(
    std::vector<std::unique_ptr<platform::DeviceBackend>> ABackends)
    : FBackends(std::move(ABackends))
{
    // An exception leaving the constructor would leave the caller without a manager, and so
    // without the devices of the backends that did answer.
    try {
        Refresh();
    } catch (const ESvException& e) {
        // The devices that could be listed are there; the window tells of the rest.
        qWarning("%s", e.what());
    }
}

TPortableDeviceManager::~TPortableDeviceManager()
{
    // The open connection came from one of the backends, so it is closed here while they still
    // exist, whatever the order of the members.
    CloseDevice();
}

void TPortableDeviceManager::Refresh()
{
    // Pointers from earlier GetDevice calls end here, since the open device belongs to the
    // manager.
    CloseDevice();
    FDeviceList.Clear();
    QString failure;
    int failureCode = 0;
    for (const auto& backend : FBackends) {
        std::vector<platform::DeviceEntry> devices;
        QString detail;
        const int e = backend->enumerate(devices, detail);
        // Entries are taken over even when the backend also reports an error. Only the first error
        // is kept, and it is thrown after the loop, so one failing backend does not hide the
        // devices of the others.
        for (const platform::DeviceEntry& device : devices)
            FDeviceList.Add(device.id,
                TDeviceData {
                    device.friendlyName.isEmpty() ? UnknownDeviceText() : device.friendlyName});
        if (e && failure.isEmpty()) {
            failureCode = e;
            failure = Tr("The devices cannot be listed: %1")
                          .arg(DeviceErrorText(e)
                              + (detail.isEmpty() ? QString() : QStringLiteral(" - ") + detail));
        }
    }
    if (!failure.isEmpty())
        throw ESvException(failure, failureCode);
}

platform::DeviceBackend* TPortableDeviceManager::BackendOf(const QString& DeviceID) const
{
    for (const auto& backend : FBackends)
        if (backend->owns(DeviceID))
            return backend.get();
    return nullptr;
}

void TPortableDeviceManager::CloseDevice()
{
    FCurrentDevice.reset();
}

TPortableDevice* TPortableDeviceManager::GetDevice(int Index)
{
    // The old device is closed before the new one is opened, so that two connections are not open
    // at once, even when the same device is asked for again. It stays closed if the index is wrong
    // or the opening throws.
    CloseDevice();
    if (Index < 0 || Index >= FDeviceList.Count())
        return nullptr;
    FCurrentDevice = std::make_unique<TPortableDevice>(this, FDeviceList.Id(Index));
    return FCurrentDevice.get();
}

TPortableDevice* TPortableDeviceManager::GetDeviceByName(const QString& DeviceName)
{
    // With two devices of the same name the first in the list is opened; only GetDeviceByID can
    // reach the other.
    for (int i = 0; i < FDeviceList.Count(); ++i)
        if (SameText(FDeviceList.Data(i).FriendlyName, DeviceName))
            return GetDevice(i);
    // An unknown name closes the current device too, just as an unknown id does through
    // GetDevice(-1).
    CloseDevice();
    return nullptr;
}

TPortableDevice* TPortableDeviceManager::GetDeviceByID(const QString& DeviceID)
{
    return GetDevice(FDeviceList.IndexOf(DeviceID));
}
