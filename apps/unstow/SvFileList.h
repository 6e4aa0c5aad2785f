#pragma once

// The list behind the zip-archive page of Unstow: a flat, ordered list of named entries
// (listing heads, archives, folders, files, error lines). A folder entry is followed by the
// file entries that belong to it, up to the next folder entry. Nothing here touches the file
// system.

#include "common/DateTimeTypes.h"

#include <QString>

#include <memory>
#include <vector>

// The order is stored nowhere but kept as it is: the ordinals are part of the list's meaning.
enum TFileType : quint8 {
    ftRoot,
    ftZipName,
    ftDir,
    ftFile,
    ftZipFile,  // only a constructor argument: the entry becomes ftFile with FromZip
    ftDirUp,
    ftEmpty,
    ftTarget,
    ftLink,
    ftSubRoot,
    ftError,
    ftNone
};

// Maps list-view rows to list indices.
using TIndexArray = std::vector<qint32>;

bool IsFileEntry(TFileType Ft);
// ftDir, and ftEmpty with WithEmpty.
bool IsDirEntry(TFileType Ft, bool WithEmpty);

// The fields of an entry besides its texts: what the list keeps per entry in its array.
struct TFileTransferFields {
    TDateTime FTimeStamp = 0;  // local time
    qint64 USize = 0;
    qint64 FSize = 0;
    qint32 DirIndex = 0;
    qint32 FAttr = 0;
    TFileType FType = ftNone;
    bool IsSelected = false;
    bool Compressed = false;  // a zip entry stored with a method other than "stored"
    bool ZipCompressed = false;  // a single-entry zip to be unpacked
    bool Encrypted = false;
    bool FromZip = false;
};

class TFileTransferInfo : public TFileTransferFields {
public:
    // AType ftZipFile gives an ftFile entry with FromZip; FName is the last element of ADest.
    TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
        TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp,
        bool AZip, bool AEnc, bool ASel);
    // No flags, USize 0.
    TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest,
        TDateTime ATmSt, qint64 AFSize, qint32 AAttr);
    static std::unique_ptr<TFileTransferInfo> CreateAndSelect(TFileType AType,
        const QString& ASource, const QString& ADest, TDateTime ATmSt, qint32 AAttr,
        bool AComp = false);

    QString FName;
    QString FSource;
    QString FDest;  // relative to the restore target; may be empty
};

// Every accessor given an index that denotes no entry answers with NoItem (type ftNone), and
// writes through such an index change nothing. Entries are handed out as values: a change goes
// through the setters. Destinations and sources compare exactly, as paths do here.
//
// Large archives list hundreds of thousands of entries, so the list keeps one array of fixed
// fields and the texts of all entries in one arena, one byte a character where they allow it;
// an entry's source and name are mostly the tail of its destination and then not kept twice.
class TFileTransferList {
public:
    TFileTransferList();
    ~TFileTransferList();
    TFileTransferList(const TFileTransferList&) = delete;
    TFileTransferList& operator=(const TFileTransferList&) = delete;

    int Count() const { return FCount; }
    // The entry's name ("" out of range).
    QString Strings(int Index) const;
    const TFileTransferInfo& NoItem() const { return *FNoItem; }

    void Clear();
    int AddItem(const QString& AName, TFileType AType, const QString& ASource, const QString& ADest,
        TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp,
        bool AZip, bool AEnc, bool ASel);
    int AddItem(const QString& AName, TFileType AType, const QString& ASource, const QString& ADest,
        TDateTime ATmSt, qint32 AAttr);
    // An empty destination, so FName stays empty.
    int AddItem(const QString& AName, TFileType AType, const QString& ASource, TDateTime ATmSt,
        qint64 AFSize, qint32 AAttr);
    int AddAndSelectItem(const QString& AName, TFileType AType, const QString& ASource,
        const QString& ADest, TDateTime ATmSt, qint32 AAttr, bool AComp = false);
    int AddError(const QString& AMsg);

    // Only when ATmSt is later than the entry's time: source, time, attributes, index, sizes
    // and flags are replaced; name, type and selection stay.
    void UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, qint32 AAttr,
        qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc);
    void SetError(int FIndex, const QString& AMsg);
    void UpdateIndex(int FIndex, qint32 AIndex);

    // The first entry whose destination is FileName, else -1.
    int IndexOfDestFile(const QString& FileName) const;
    // The same on the source, among the first MaxCount entries (all when MaxCount < 0).
    int IndexOfSourceFile(const QString& FileName, int MaxCount = -1) const;

    // Oldest first; entries of equal time keep their order.
    void SortByDate();
    // Largest first; entries of equal size keep their order.
    void SortBySize();
    void RemoveEntry(int Index);
    // Removes the entries from NewCount on (what a listing added before it failed).
    void Truncate(int NewCount);
    // The entries from From on in a new order: place From + k gets the entry that stood at
    // Order[k]. Order must hold each index from From to Count() - 1 once; otherwise nothing
    // changes and the answer is False.
    bool Reorder(int From, const std::vector<int>& Order);

    // The entry with its texts (a copy of NoItem out of range).
    TFileTransferInfo GetFileTransferInfo(int Index) const;
    // The entry's fields without its texts (NoItem's out of range): cheap where many
    // entries are walked.
    const TFileTransferFields& Fields(int Index) const;
    QString Source(int Index) const;
    QString Dest(int Index) const;
    // FName: the last element of the destination.
    QString FileName(int Index) const;
    TFileType GetFileType(int Index) const;
    void SetFileType(int Index, TFileType Ft);
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool Sel);

private:
    enum TTextFlag : quint8 { tfWide = 1, tfSourceInDest = 2, tfNameInDest = 4 };
    // One entry: its fields and where its texts stand in the arena: the destination, then
    // the source and the name unless they are the destination's tail.
    struct TSlot {
        TFileTransferFields Fields;
        quint32 Chunk = 0;
        quint32 At = 0;
        quint32 DestLength = 0;
        quint32 SourceLength = 0;
        quint32 NameLength = 0;
        quint8 TextFlags = 0;
    };
    enum TPart { tpDest, tpSource, tpName };
    // Slots live in blocks that never move, so the array grows without copying itself.
    static constexpr int BlockBits = 12;
    static constexpr int BlockSize = 1 << BlockBits;
    struct TChunk {
        std::unique_ptr<char[]> Bytes;
        size_t Size = 0;
        size_t Used = 0;
    };

    bool InRange(int Index) const { return Index >= 0 && Index < FCount; }
    TSlot& At(int Index) { return FBlocks[size_t(Index >> BlockBits)][Index & (BlockSize - 1)]; }
    const TSlot& At(int Index) const
    {
        return FBlocks[size_t(Index >> BlockBits)][Index & (BlockSize - 1)];
    }
    int Append(const QString& AName, const TFileTransferInfo& Info);
    void StoreTexts(TSlot& Slot, const QString& Name, const QString& Source, const QString& Dest);
    // Where a part starts and how long it is, in characters.
    const char* PartData(const TSlot& Slot, TPart Part, quint32& Length) const;
    QString Text(const TSlot& Slot, TPart Part) const;
    bool TextEquals(const TSlot& Slot, TPart Part, const QString& Value) const;
    using TLess = bool (*)(const TFileTransferFields&, const TFileTransferFields&);
    void StableSort(TLess Less);

    std::unique_ptr<TFileTransferInfo> FNoItem;
    std::vector<std::unique_ptr<TSlot[]>> FBlocks;
    std::vector<TChunk> FChunks;
    int FCount = 0;
};
