/*
 * Keeps a growing list of file entries in compact form: fixed-size slots with the plain fields,
 * and the three texts of an entry (name, source, destination) packed as one run into a shared byte
 * arena. Adding an entry goes through Append, which fills a slot and has StoreTexts write the run;
 * reading goes back through PartData, which finds a text from the slot's lengths and flags.
 * Sorting, removing and reordering move slots only, so runs stay where they were written. Replaced
 * texts are written as a new run, and arena memory is given back when the list is cleared or
 * destroyed.
 */
#include "apps/unstow/SvFileList.h"

#include "common/FileUtils.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Without a "/" lastIndexOf gives -1, so the whole text is returned; a path ending in "/" gives an
// empty one.
QString LastElement(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The local wall clock as a TDateTime: the zone's offset is added to the seconds since 1970 before
// the conversion, 7200 of them at UTC+2.
TDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return UnixTimeToDateTime(now.toSecsSinceEpoch() + now.offsetFromUtc());
}

}  // namespace

// Links count as files here, whatever they point to.
bool IsFileEntry(TFileType Ft)
{
    return Ft == ftFile || Ft == ftLink;
}

// ftEmpty counts as a folder only for callers that ask for it.
bool IsDirEntry(TFileType Ft, bool WithEmpty)
{
    return Ft == ftDir || (WithEmpty && Ft == ftEmpty);
}

// FName is always taken from the end of ADest; the separate name given to the list's add methods
// is not kept here.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
    TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp,
    bool AZip, bool AEnc, bool ASel)
    : FName(LastElement(ADest)), FSource(ASource), FDest(ADest)
{
    // ftZipFile is not stored as a type: the entry becomes an ftFile with FromZip set, so type
    // checks treat both alike.
    FType = AType == ftZipFile ? ftFile : AType;
    IsSelected = ASel;
    Compressed = AComp;
    ZipCompressed = AZip;
    Encrypted = AEnc;
    FromZip = AType == ftZipFile;
    FTimeStamp = ATmSt;
    DirIndex = AIndex;
    FAttr = AAttr;
    USize = AUSize;
    FSize = AFSize;
}

// Takes the size before the attributes, the reverse of the long constructor; index, unpacked size
// and all flags start at zero or false.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
    TDateTime ATmSt, qint64 AFSize, qint32 AAttr)
    : TFileTransferInfo(
        AType, ASource, ADest, ATmSt, AAttr, 0, 0, AFSize, false, false, false, false)
{
}

std::unique_ptr<TFileTransferInfo> TFileTransferInfo::CreateAndSelect(TFileType AType,
    const QString& ASource, const QString& ADest, TDateTime ATmSt, qint32 AAttr, bool AComp)
{
    return std::make_unique<TFileTransferInfo>(
        AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true);
}

namespace {

// Texts are kept one byte a character while every character fits.
bool FitsLatin1(const QString& Text)
{
    // Goes by UTF-16 units, so either half of a surrogate pair also makes the text wide.
    for (const QChar c : Text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

quint32 TextLength(const QString& Text)
{
    // A longer text could not be held in memory beside the others anyway.
    if (Text.size() > std::numeric_limits<qint32>::max())
        throw std::length_error("text too long for the file list");
    return quint32(Text.size());
}

// Writes no terminator; the lengths in the slot are the only record of where a text ends. The
// narrow copy is lossless only for texts FitsLatin1 accepted.
void PutText(char* To, const QString& Text, bool Wide)
{
    if (Wide) {
        std::memcpy(To, Text.constData(), size_t(Text.size()) * sizeof(QChar));
        return;
    }
    const QChar* from = Text.constData();
    for (qsizetype i = 0; i < Text.size(); ++i)
        To[i] = char(from[i].unicode());
}

// The arena grows in chunks of this size; a longer run of texts gets a chunk of its own.
constexpr size_t ChunkBytes = 1 << 20;

}  // namespace

// FNoItem stands in for entries asked for by an index out of range, so the getters need no error
// path. Its time is that of the list's construction.
TFileTransferList::TFileTransferList()
    : FNoItem(std::make_unique<TFileTransferInfo>(ftNone, QString(), QString(), LocalNow(), 0, 0))
{
}

TFileTransferList::~TFileTransferList() = default;

QString TFileTransferList::Strings(int Index) const
{
    return InRange(Index) ? Text(At(Index), tpName) : QString();
}

// Frees blocks and chunks together, so references got from Fields end here, while QStrings handed
// out are copies and stay valid.
void TFileTransferList::Clear()
{
    FCount = 0;
    FBlocks.clear();
    FChunks.clear();
}

// Writes one run: Dest first, then Source and Name unless they are endings of Dest. For Dest
// "/out/b.txt" (10), Source "/in/b.txt" (9) and Name "b.txt" (5) the run takes 19 bytes, as Name
// is found inside Dest at offset 5. PartData relies on exactly this order.
void TFileTransferList::StoreTexts(
    TSlot& Slot, const QString& Name, const QString& Source, const QString& Dest)
{
    // One width serves the whole run, so a single character above 0xFF in one text doubles the
    // bytes of all three.
    const bool wide = !FitsLatin1(Dest) || !FitsLatin1(Source) || !FitsLatin1(Name);
    const size_t unit = wide ? sizeof(QChar) : 1;
    Slot.DestLength = TextLength(Dest);
    Slot.SourceLength = TextLength(Source);
    Slot.NameLength = TextLength(Name);
    Slot.TextFlags = wide ? tfWide : 0;
    if (Dest.endsWith(Source))
        Slot.TextFlags |= tfSourceInDest;
    if (Dest.endsWith(Name))
        Slot.TextFlags |= tfNameInDest;
    size_t bytes = Slot.DestLength * unit;
    if (!(Slot.TextFlags & tfSourceInDest))
        bytes += Slot.SourceLength * unit;
    if (!(Slot.TextFlags & tfNameInDest))
        bytes += Slot.NameLength * unit;
    // Only the last chunk is tried; what is left in it is given up when the run does not fit. An
    // empty list gets a chunk even for a run of no bytes, so PartData always has one to index.
    if (FChunks.empty() || FChunks.back().Size - FChunks.back().Used < bytes) {
        TChunk chunk;
        chunk.Size = std::max(bytes, ChunkBytes);
        chunk.Bytes = std::make_unique_for_overwrite<char[]>(chunk.Size);
        FChunks.push_back(std::move(chunk));
    }
    TChunk& chunk = FChunks.back();
    // Chunk number and offset are stored rather than a pointer; copying a slot therefore copies
    // its hold on the texts.
    Slot.Chunk = quint32(FChunks.size() - 1);
    Slot.At = quint32(chunk.Used);
    char* to = chunk.Bytes.get() + chunk.Used;
    PutText(to, Dest, wide);
    to += Slot.DestLength * unit;
    if (!(Slot.TextFlags & tfSourceInDest)) {
        PutText(to, Source, wide);
        to += Slot.SourceLength * unit;
    }
    if (!(Slot.TextFlags & tfNameInDest))
        PutText(to, Name, wide);
    // The next run starts aligned for characters of two bytes.
    chunk.Used = std::min(chunk.Size, (chunk.Used + bytes + 1) & ~size_t(1));
}

// Returns a pointer into the arena and the length in characters, not bytes. Offsets are scaled by
// unit, since a wide run uses two bytes a character.
const char* TFileTransferList::PartData(const TSlot& Slot, TPart Part, quint32& Length) const
{
    const size_t unit = (Slot.TextFlags & tfWide) ? sizeof(QChar) : 1;
    const char* dest = FChunks[Slot.Chunk].Bytes.get() + Slot.At;
    const char* after = dest + Slot.DestLength * unit;
    switch (Part) {
    case tpDest:
        Length = Slot.DestLength;
        return dest;
    case tpSource:
        Length = Slot.SourceLength;
        // A shared text is the tail of Dest: with lengths 10 and 5 it starts 5 characters in.
        if (Slot.TextFlags & tfSourceInDest)
            return dest + (Slot.DestLength - Slot.SourceLength) * unit;
        return after;
    case tpName:
        Length = Slot.NameLength;
        if (Slot.TextFlags & tfNameInDest)
            return dest + (Slot.DestLength - Slot.NameLength) * unit;
        // Name follows Source only if Source was written out; otherwise it comes directly after
        // Dest.
        if (!(Slot.TextFlags & tfSourceInDest))
            after += Slot.SourceLength * unit;
        return after;
    }
    Length = 0;
    return dest;
}

// Builds a new QString, so the result does not depend on the arena. A null text and an empty one
// both come back null.
QString TFileTransferList::Text(const TSlot& Slot, TPart Part) const
{
    quint32 length = 0;
    const char* data = PartData(Slot, Part, length);
    if (length == 0)
        return {};
    if (Slot.TextFlags & tfWide)
        return QString(reinterpret_cast<const QChar*>(data), qsizetype(length));
    return QString::fromLatin1(data, qsizetype(length));
}

// Compares in the arena without building a QString, which keeps the linear searches from
// allocating for every entry. The length test rejects most mismatches before any character is
// read.
bool TFileTransferList::TextEquals(const TSlot& Slot, TPart Part, const QString& Value) const
{
    quint32 length = 0;
    const char* data = PartData(Slot, Part, length);
    if (qsizetype(length) != Value.size())
        return false;
    if (Slot.TextFlags & tfWide)
        return QStringView(reinterpret_cast<const QChar*>(data), qsizetype(length)) == Value;
    return QLatin1StringView(data, qsizetype(length)) == Value;
}

int TFileTransferList::Append(const QString& AName, const TFileTransferInfo& Info)
{
    if (FCount == std::numeric_limits<int>::max())
        throw std::length_error("too many entries for the file list");
    // True only when every block is full. After removals or Truncate the spare slots are used
    // again before a block is added, and existing blocks never move as the list grows.
    if (FCount == int(FBlocks.size()) * BlockSize)
        FBlocks.push_back(std::make_unique<TSlot[]>(BlockSize));
    TSlot& slot = At(FCount);
    // A slot may still hold a removed entry, so it is reset first. Assigning Info then takes its
    // plain fields only; its texts go to the arena.
    slot = TSlot();
    slot.Fields = Info;
    StoreTexts(slot, AName, Info.FSource, Info.FDest);
    // Counted last: if storing the texts throws, the list still ends where it did.
    return FCount++;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize,
    qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
{
    return Append(AName,
        TFileTransferInfo(
            AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize, AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr)
{
    // The 0 is the file size, which this constructor expects before the attributes.
    return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, 0, AAttr));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    TDateTime ATmSt, qint64 AFSize, qint32 AAttr)
{
    // With no destination, FileName gives an empty text for such an entry; Strings still gives
    // AName.
    return Append(AName, TFileTransferInfo(AType, ASource, QString(), ATmSt, AFSize, AAttr));
}

int TFileTransferList::AddAndSelectItem(const QString& AName, TFileType AType,
    const QString& ASource, const QString& ADest, TDateTime ATmSt, qint32 AAttr, bool AComp)
{
    return Append(AName,
        TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false, true));
}

// The message is stored as the entry's name and is read back with Strings; source and destination
// stay empty.
int TFileTransferList::AddError(const QString& AMsg)
{
    return Append(AMsg, TFileTransferInfo(ftError, QString(), QString(), LocalNow(), 0, 0));
}

// Replaces an entry only by a strictly newer one; an equal or older time leaves it untouched.
// Name, destination, type, selection and FromZip are kept.
void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt,
    qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc)
{
    if (!InRange(FIndex))
        return;
    TSlot& slot = At(FIndex);
    TFileTransferFields& info = slot.Fields;
    if (!(ATmSt > info.FTimeStamp))
        return;
    // The old texts stay in the arena unused: updates are few.
    StoreTexts(slot, Text(slot, tpName), ASource, Text(slot, tpDest));
    info.FTimeStamp = ATmSt;
    info.FAttr = AAttr;
    info.DirIndex = AIndex;
    info.USize = AUSize;
    info.FSize = AFSize;
    info.Compressed = AComp;
    info.ZipCompressed = AZip;
    info.Encrypted = AEnc;
}

// The message replaces the name, while source, destination and the other fields remain, so the
// entry can still be found by its paths.
void TFileTransferList::SetError(int FIndex, const QString& AMsg)
{
    if (!InRange(FIndex))
        return;
    TSlot& slot = At(FIndex);
    slot.Fields.FType = ftError;
    StoreTexts(slot, AMsg, Text(slot, tpSource), Text(slot, tpDest));
}

void TFileTransferList::UpdateIndex(int FIndex, qint32 AIndex)
{
    if (InRange(FIndex))
        At(FIndex).Fields.DirIndex = AIndex;
}

// A plain search: no run of the program looks entries up often enough for an index to pay.
int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
    for (int i = 0; i < FCount; ++i)
        if (TextEquals(At(i), tpDest, FileName))
            return i;
    return -1;
}

// Looks at the first MaxCount entries only: a negative value means all, 0 finds nothing, and one
// beyond the end is cut to the count.
int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
    const int count = MaxCount < 0 ? FCount : std::min(MaxCount, FCount);
    for (int i = 0; i < count; ++i)
        if (TextEquals(At(i), tpSource, FileName))
            return i;
    return -1;
}

void TFileTransferList::SortByDate()
{
    StableSort([](const TFileTransferFields& A, const TFileTransferFields& B) {
        return A.FTimeStamp < B.FTimeStamp;
    });
}

// Largest first, unlike SortByDate, which puts the oldest first; entries that compare equal keep
// their order.
void TFileTransferList::SortBySize()
{
    StableSort([](const TFileTransferFields& A, const TFileTransferFields& B) {
        return A.FSize > B.FSize;
    });
}

// The slots lie in separate blocks, so they are copied into one vector to be sorted and then
// written back. This briefly needs a second copy of all slots, but no text is moved.
void TFileTransferList::StableSort(TLess Less)
{
    std::vector<TSlot> slots;
    slots.reserve(size_t(FCount));
    for (int i = 0; i < FCount; ++i)
        slots.push_back(At(i));
    std::stable_sort(slots.begin(), slots.end(),
        [Less](const TSlot& A, const TSlot& B) { return Less(A.Fields, B.Fields); });
    for (int i = 0; i < FCount; ++i)
        At(i) = slots[size_t(i)];
}

// Closes the gap by shifting every later slot down, so later indexes drop by one and the cost
// grows with the entries behind Index.
void TFileTransferList::RemoveEntry(int Index)
{
    if (!InRange(Index))
        return;
    for (int i = Index; i + 1 < FCount; ++i)
        At(i) = At(i + 1);
    --FCount;
}

void TFileTransferList::Truncate(int NewCount)
{
    // Removing everything frees the memory as well; a shorter list keeps its blocks and chunks,
    // and a NewCount above the count changes nothing.
    if (NewCount <= 0) {
        Clear();
        return;
    }
    // The texts of the entries removed stay in the arena unused.
    FCount = std::min(FCount, NewCount);
}

// Order[k] is the present index, counted from the start of the list, of the entry to go to From +
// k. With From 2 and entries a, b, c at 2 to 4, the order 4, 2, 3 gives c, a, b.
bool TFileTransferList::Reorder(int From, const std::vector<int>& Order)
{
    if (From < 0 || From > FCount || Order.size() != size_t(FCount - From))
        return false;
    // The right size, no index out of range and none twice together prove a permutation. All is
    // checked before the first move, so a refusal leaves the list as it was.
    std::vector<bool> seen(Order.size());
    for (const int from : Order) {
        if (from < From || from >= FCount || seen[size_t(from - From)])
            return false;
        seen[size_t(from - From)] = true;
    }
    // Along each cycle of the permutation, in place: the array is the largest thing here.
    std::vector<bool> placed(Order.size());
    for (size_t start = 0; start < Order.size(); ++start) {
        if (placed[start])
            continue;
        // Saved because the first move overwrites it; it fills the last place of the cycle. In the
        // example a is saved, c goes to 2, b to 4, then a to 3.
        const TSlot first = At(From + int(start));
        size_t to = start;
        for (;;) {
            placed[to] = true;
            const size_t from = size_t(Order[to] - From);
            if (from == start) {
                At(From + int(to)) = first;
                break;
            }
            At(From + int(to)) = At(From + int(from));
            to = from;
        }
    }
    return true;
}

// Rebuilds the full record by value. The constructor supplies the texts and derives FName from the
// destination; its placeholder fields are then overwritten by the stored ones.
TFileTransferInfo TFileTransferList::GetFileTransferInfo(int Index) const
{
    if (!InRange(Index))
        return *FNoItem;
    const TSlot& slot = At(Index);
    TFileTransferInfo info(ftNone, Text(slot, tpSource), Text(slot, tpDest), 0, 0, 0);
    static_cast<TFileTransferFields&>(info) = slot.Fields;
    return info;
}

// Returns a reference into the slot: after a sort, removal or reorder it may show another entry.
const TFileTransferFields& TFileTransferList::Fields(int Index) const
{
    return InRange(Index) ? At(Index).Fields : *FNoItem;
}

QString TFileTransferList::Source(int Index) const
{
    return InRange(Index) ? Text(At(Index), tpSource) : FNoItem->FSource;
}

QString TFileTransferList::Dest(int Index) const
{
    return InRange(Index) ? Text(At(Index), tpDest) : FNoItem->FDest;
}

// Taken from the destination, not from the stored name, so after SetError it still gives the
// file's name while Strings gives the message.
QString TFileTransferList::FileName(int Index) const
{
    return InRange(Index) ? LastElement(Text(At(Index), tpDest)) : FNoItem->FName;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
    return InRange(Index) ? At(Index).Fields.FType : ftNone;
}

// Stores Ft as given, without the change of ftZipFile that the constructor makes.
void TFileTransferList::SetFileType(int Index, TFileType Ft)
{
    if (InRange(Index))
        At(Index).Fields.FType = Ft;
}

bool TFileTransferList::GetSelected(int Index) const
{
    return InRange(Index) && At(Index).Fields.IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool Sel)
{
    if (InRange(Index))
        At(Index).Fields.IsSelected = Sel;
}
