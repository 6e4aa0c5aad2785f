#pragma once

// The list behind the zip-archive page of Unstow: a flat, ordered list of named entries
// (listing heads, archives, folders, files, error lines). A folder entry is followed by the
// file entries that belong to it, up to the next folder entry. Nothing here touches the file
// system.

#include "common/DateTimeTypes.h"

#include <QString>

#include <memory>
#include <new>
#include <vector>

// The order is stored nowhere but kept as it is: the ordinals are part of the list's meaning.
enum TFileType {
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

class TFileTransferInfo {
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

    TFileType FType = ftNone;
    bool IsSelected = false;
    bool Compressed = false;     // a zip entry stored with a method other than "stored"
    bool ZipCompressed = false;  // a single-entry zip to be unpacked
    bool Encrypted = false;
    bool FromZip = false;
    QString FName;
    QString FSource;
    QString FDest;  // relative to the restore target; may be empty
    TDateTime FTimeStamp = 0;  // local time
    qint32 DirIndex = 0;
    qint32 FAttr = 0;
    qint64 USize = 0;
    qint64 FSize = 0;
};

// Owns its entries. Every accessor given an index that denotes no entry answers with NoItem
// (type ftNone), and writes through such an index change nothing. An entry's place in memory
// stays while entries are added, so a reference to it lives until the list is sorted, an entry
// removed or the list cleared. Destinations and sources compare exactly, as paths do here.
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
    int AddItem(const QString& AName, TFileType AType, const QString& ASource,
        const QString& ADest, TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize,
        qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel);
    int AddItem(const QString& AName, TFileType AType, const QString& ASource,
        const QString& ADest, TDateTime ATmSt, qint32 AAttr);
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

    TFileTransferInfo& GetFileTransferInfo(int Index);
    const TFileTransferInfo& GetFileTransferInfo(int Index) const;
    TFileType GetFileType(int Index) const;
    void SetFileType(int Index, TFileType Ft);
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool Sel);

private:
    struct TEntry {
        QString Name;
        TFileTransferInfo Info;
    };
    // Entries live in blocks that never move, so that adding one moves no other; a block's
    // places hold entries only below FCount.
    static constexpr int BlockBits = 12;
    static constexpr int BlockSize = 1 << BlockBits;
    struct TBlock {
        alignas(TEntry) unsigned char Bytes[sizeof(TEntry) * BlockSize];
    };

    bool InRange(int Index) const { return Index >= 0 && Index < FCount; }
    TEntry* Place(int Index) const
    {
        return std::launder(reinterpret_cast<TEntry*>(FBlocks[size_t(Index >> BlockBits)]->Bytes))
            + (Index & (BlockSize - 1));
    }
    TEntry& At(int Index) { return *Place(Index); }
    const TEntry& At(int Index) const { return *Place(Index); }
    int Append(const QString& AName, TFileTransferInfo&& Info);
    using TLess = bool (*)(const TFileTransferInfo&, const TFileTransferInfo&);
    void StableSort(TLess Less);

    std::unique_ptr<TFileTransferInfo> FNoItem;
    std::vector<std::unique_ptr<TBlock>> FBlocks;
    int FCount = 0;
};
