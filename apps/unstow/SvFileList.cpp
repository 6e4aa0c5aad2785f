#include "apps/unstow/SvFileList.h"

#include "common/FileUtils.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace {

QString LastElement(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

TDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return UnixTimeToDateTime(now.toSecsSinceEpoch() + now.offsetFromUtc());
}

}  // namespace

bool IsFileEntry(TFileType Ft)
{
    return Ft == ftFile || Ft == ftLink;
}

bool IsDirEntry(TFileType Ft, bool WithEmpty)
{
    return Ft == ftDir || (WithEmpty && Ft == ftEmpty);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize,
    qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType),
      IsSelected(ASel),
      Compressed(AComp),
      ZipCompressed(AZip),
      Encrypted(AEnc),
      FromZip(AType == ftZipFile),
      FName(LastElement(ADest)),
      FSource(ASource),
      FDest(ADest),
      FTimeStamp(ATmSt),
      DirIndex(AIndex),
      FAttr(AAttr),
      USize(AUSize),
      FSize(AFSize)
{
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint64 AFSize, qint32 AAttr)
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

TFileTransferList::TFileTransferList()
    : FNoItem(std::make_unique<TFileTransferInfo>(ftNone, QString(), QString(), LocalNow(), 0, 0))
{
}

TFileTransferList::~TFileTransferList()
{
    Clear();
}

QString TFileTransferList::Strings(int Index) const
{
    return InRange(Index) ? At(Index).Name : QString();
}

void TFileTransferList::Clear()
{
    for (int i = 0; i < FCount; ++i)
        At(i).~TEntry();
    FCount = 0;
    FBlocks.clear();
}

int TFileTransferList::Append(const QString& AName, TFileTransferInfo&& Info)
{
    if (FCount == int(FBlocks.size()) * BlockSize)
        FBlocks.push_back(std::unique_ptr<TBlock>(new TBlock));
    TEntry* entry = new (Place(FCount)) TEntry {AName, std::move(Info)};
    // A file's name is mostly the last element of its destination: one text serves both.
    if (entry->Info.FName == AName)
        entry->Info.FName = AName;
    return FCount++;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize,
    qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
{
    return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize,
                             AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr)
{
    return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, 0, AAttr));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    TDateTime ATmSt, qint64 AFSize, qint32 AAttr)
{
    return Append(AName, TFileTransferInfo(AType, ASource, QString(), ATmSt, AFSize, AAttr));
}

int TFileTransferList::AddAndSelectItem(const QString& AName, TFileType AType,
    const QString& ASource, const QString& ADest, TDateTime ATmSt, qint32 AAttr, bool AComp)
{
    return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp,
                             false, false, true));
}

int TFileTransferList::AddError(const QString& AMsg)
{
    return Append(AMsg, TFileTransferInfo(ftError, QString(), QString(), LocalNow(), 0, 0));
}

void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt,
    qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc)
{
    if (!InRange(FIndex))
        return;
    TFileTransferInfo& info = At(FIndex).Info;
    if (!(ATmSt > info.FTimeStamp))
        return;
    info.FSource = ASource;
    info.FTimeStamp = ATmSt;
    info.FAttr = AAttr;
    info.DirIndex = AIndex;
    info.USize = AUSize;
    info.FSize = AFSize;
    info.Compressed = AComp;
    info.ZipCompressed = AZip;
    info.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const QString& AMsg)
{
    if (!InRange(FIndex))
        return;
    At(FIndex).Info.FType = ftError;
    At(FIndex).Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, qint32 AIndex)
{
    if (InRange(FIndex))
        At(FIndex).Info.DirIndex = AIndex;
}

// A plain search: no run of the program looks entries up, and an index would go stale
// through the references GetFileTransferInfo hands out.
int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
    for (int i = 0; i < FCount; ++i)
        if (At(i).Info.FDest == FileName)
            return i;
    return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
    const int count = MaxCount < 0 ? FCount : std::min(MaxCount, FCount);
    for (int i = 0; i < count; ++i)
        if (At(i).Info.FSource == FileName)
            return i;
    return -1;
}

void TFileTransferList::SortByDate()
{
    StableSort([](const TFileTransferInfo& A, const TFileTransferInfo& B) {
        return A.FTimeStamp < B.FTimeStamp;
    });
}

void TFileTransferList::SortBySize()
{
    StableSort([](const TFileTransferInfo& A, const TFileTransferInfo& B) { return A.FSize > B.FSize; });
}

void TFileTransferList::StableSort(TLess Less)
{
    std::vector<int> order(static_cast<size_t>(FCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [this, Less](int A, int B) { return Less(At(A).Info, At(B).Info); });
    std::vector<TEntry> moved;
    moved.reserve(order.size());
    for (const int from : order)
        moved.push_back(std::move(At(from)));
    for (int i = 0; i < FCount; ++i)
        At(i) = std::move(moved[size_t(i)]);
}

void TFileTransferList::RemoveEntry(int Index)
{
    if (!InRange(Index))
        return;
    for (int i = Index; i + 1 < FCount; ++i)
        At(i) = std::move(At(i + 1));
    At(--FCount).~TEntry();
}

TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index)
{
    if (InRange(Index))
        return At(Index).Info;
    // A caller may write to what it gets: the sentinel must stay an empty ftNone entry.
    const TDateTime created = FNoItem->FTimeStamp;
    *FNoItem = TFileTransferInfo(ftNone, QString(), QString(), created, 0, 0);
    return *FNoItem;
}

const TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) const
{
    return InRange(Index) ? At(Index).Info : *FNoItem;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
    return InRange(Index) ? At(Index).Info.FType : ftNone;
}

void TFileTransferList::SetFileType(int Index, TFileType Ft)
{
    if (InRange(Index))
        At(Index).Info.FType = Ft;
}

bool TFileTransferList::GetSelected(int Index) const
{
    return InRange(Index) && At(Index).Info.IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool Sel)
{
    if (InRange(Index))
        At(Index).Info.IsSelected = Sel;
}

