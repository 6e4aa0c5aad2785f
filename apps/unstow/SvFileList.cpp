#include "apps/unstow/SvFileList.h"

#include "common/FileUtils.h"

#include <QDateTime>

#include <algorithm>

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

TFileTransferList::~TFileTransferList() = default;

QString TFileTransferList::Strings(int Index) const
{
    return InRange(Index) ? FItems[size_t(Index)].Name : QString();
}

void TFileTransferList::Clear()
{
    FItems.clear();
    FByDest.clear();
    FBySource.clear();
}

int TFileTransferList::Append(const QString& AName, std::unique_ptr<TFileTransferInfo> Info)
{
    const int position = Count();
    AddKey(FByDest, Info->FDest, position);
    AddKey(FBySource, Info->FSource, position);
    FItems.push_back({AName, std::move(Info)});
    return position;
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr, qint32 AIndex, qint64 AUSize,
    qint64 AFSize, bool AComp, bool AZip, bool AEnc, bool ASel)
{
    return Append(AName, std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, AAttr,
                             AIndex, AUSize, AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    const QString& ADest, TDateTime ATmSt, qint32 AAttr)
{
    return Append(
        AName, std::make_unique<TFileTransferInfo>(AType, ASource, ADest, ATmSt, 0, AAttr));
}

int TFileTransferList::AddItem(const QString& AName, TFileType AType, const QString& ASource,
    TDateTime ATmSt, qint64 AFSize, qint32 AAttr)
{
    return Append(
        AName, std::make_unique<TFileTransferInfo>(AType, ASource, QString(), ATmSt, AFSize, AAttr));
}

int TFileTransferList::AddAndSelectItem(const QString& AName, TFileType AType,
    const QString& ASource, const QString& ADest, TDateTime ATmSt, qint32 AAttr, bool AComp)
{
    return Append(
        AName, TFileTransferInfo::CreateAndSelect(AType, ASource, ADest, ATmSt, AAttr, AComp));
}

int TFileTransferList::AddError(const QString& AMsg)
{
    return Append(AMsg, std::make_unique<TFileTransferInfo>(
                            ftError, QString(), QString(), LocalNow(), 0, 0));
}

void TFileTransferList::UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt,
    qint32 AAttr, qint32 AIndex, qint64 AUSize, qint64 AFSize, bool AComp, bool AZip, bool AEnc)
{
    if (!InRange(FIndex))
        return;
    TFileTransferInfo& info = *FItems[size_t(FIndex)].Info;
    if (!(ATmSt > info.FTimeStamp))
        return;
    if (info.FSource != ASource) {
        RemoveKey(FBySource, info.FSource, FIndex);
        AddKey(FBySource, ASource, FIndex);
        info.FSource = ASource;
    }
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
    FItems[size_t(FIndex)].Info->FType = ftError;
    FItems[size_t(FIndex)].Name = AMsg;
}

void TFileTransferList::UpdateIndex(int FIndex, qint32 AIndex)
{
    if (InRange(FIndex))
        FItems[size_t(FIndex)].Info->DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const QString& FileName) const
{
    const auto it = FByDest.constFind(FileName);
    return it == FByDest.constEnd() || it->empty() ? -1 : it->front();
}

int TFileTransferList::IndexOfSourceFile(const QString& FileName, int MaxCount) const
{
    const auto it = FBySource.constFind(FileName);
    if (it == FBySource.constEnd() || it->empty())
        return -1;
    const int first = it->front();
    return MaxCount < 0 || first < MaxCount ? first : -1;
}

void TFileTransferList::SortByDate()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const TEntry& A, const TEntry& B) {
        return A.Info->FTimeStamp < B.Info->FTimeStamp;
    });
    RebuildIndexes();
}

void TFileTransferList::SortBySize()
{
    std::stable_sort(FItems.begin(), FItems.end(),
        [](const TEntry& A, const TEntry& B) { return A.Info->FSize > B.Info->FSize; });
    RebuildIndexes();
}

void TFileTransferList::RemoveEntry(int Index)
{
    if (!InRange(Index))
        return;
    FItems.erase(FItems.begin() + Index);
    RebuildIndexes();
}

TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index)
{
    if (InRange(Index))
        return *FItems[size_t(Index)].Info;
    // A caller may write to what it gets: the sentinel must stay an empty ftNone entry.
    const TDateTime created = FNoItem->FTimeStamp;
    *FNoItem = TFileTransferInfo(ftNone, QString(), QString(), created, 0, 0);
    return *FNoItem;
}

const TFileTransferInfo& TFileTransferList::GetFileTransferInfo(int Index) const
{
    return InRange(Index) ? *FItems[size_t(Index)].Info : *FNoItem;
}

TFileType TFileTransferList::GetFileType(int Index) const
{
    return InRange(Index) ? FItems[size_t(Index)].Info->FType : ftNone;
}

void TFileTransferList::SetFileType(int Index, TFileType Ft)
{
    if (InRange(Index))
        FItems[size_t(Index)].Info->FType = Ft;
}

bool TFileTransferList::GetSelected(int Index) const
{
    return InRange(Index) && FItems[size_t(Index)].Info->IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool Sel)
{
    if (InRange(Index))
        FItems[size_t(Index)].Info->IsSelected = Sel;
}

void TFileTransferList::RebuildIndexes()
{
    FByDest.clear();
    FBySource.clear();
    for (int i = 0; i < Count(); ++i) {
        AddKey(FByDest, FItems[size_t(i)].Info->FDest, i);
        AddKey(FBySource, FItems[size_t(i)].Info->FSource, i);
    }
}

void TFileTransferList::AddKey(TKeyIndex& Keys, const QString& Key, int Position)
{
    std::vector<int>& positions = Keys[Key];
    positions.insert(std::lower_bound(positions.begin(), positions.end(), Position), Position);
}

void TFileTransferList::RemoveKey(TKeyIndex& Keys, const QString& Key, int Position)
{
    const auto it = Keys.find(Key);
    if (it == Keys.end())
        return;
    std::vector<int>& positions = *it;
    const auto at = std::lower_bound(positions.begin(), positions.end(), Position);
    if (at != positions.end() && *at == Position)
        positions.erase(at);
    if (positions.empty())
        Keys.erase(it);
}
