#include "classifier/ZRStreamTypes.h"

#include "platform/Exceptions.h"

namespace {
constexpr const char* SEmptyTrainingItem = "A training data array cannot hold an empty item";

const TRef<IZRTrainingDataItem>& CheckedNewItem(const TRef<IZRTrainingDataItem>& AItem)
{
  if (!AItem)
    throw EInvalidCast(SEmptyTrainingItem);
  return AItem;
}
} // namespace

// ---------------------------------------------------------------------------
// TZRTrainingDataItem
// ---------------------------------------------------------------------------

TRef<TZRTrainingDataItem> TZRTrainingDataItem::CreateData(const TRef<IQDRealBuffer>& AFeatures, Real AResponse)
{
  TRef<IQDRealBuffer> Copy = TQDRealBuffer::CreateCopy(AFeatures);
  return FirstRef(new TZRTrainingDataItem(std::move(Copy), AResponse));
}

TRef<TZRTrainingDataItem> TZRTrainingDataItem::CreateCopy(const TRef<IZRTrainingDataItem>& AData)
{
  if (!AData)
    RaiseIntfCastError();
  return CreateData(AData->GetFeatures(), AData->GetResponse());
}

std::int32_t TZRTrainingDataItem::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IZRTrainingDataItem>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TRef<IQDData> TZRTrainingDataItem::MakeCopy()
{
  return CreateCopy(this);
}

// ---------------------------------------------------------------------------
// TZRTrainingDataArray
// ---------------------------------------------------------------------------

TRef<TZRTrainingDataArray> TZRTrainingDataArray::Create()
{
  return FirstRef(new TZRTrainingDataArray);
}

TRef<TZRTrainingDataArray> TZRTrainingDataArray::CreateCopy(const TRef<IZRTrainingDataArray>& AData)
{
  if (!AData)
    RaiseIntfCastError();
  TRef<TZRTrainingDataArray> Result = Create();
  const Integer Count = AData->GetCount();
  Result->FList.reserve(static_cast<std::size_t>(Count));
  for (Integer I = 0; I < Count; ++I)
    Result->FList.push_back(TZRTrainingDataItem::CreateCopy(AData->GetItem(I)));
  return Result;
}

std::int32_t TZRTrainingDataArray::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IZRTrainingDataArray>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TRef<IQDData> TZRTrainingDataArray::MakeCopy()
{
  return CreateCopy(this);
}

void TZRTrainingDataArray::CheckIndex(Integer Index) const
{
  if (Index < 0 || static_cast<std::size_t>(Index) >= FList.size())
    throw EListError(Format(SListIndexError, Index));
}

TRef<IZRTrainingDataItem> TZRTrainingDataArray::GetItem(Integer Index)
{
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)];
}

void TZRTrainingDataArray::SetItem(Integer Index, const TRef<IZRTrainingDataItem>& AItem)
{
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)] = CheckedNewItem(AItem);
}

TRef<IQDRealBufferArray> TZRTrainingDataArray::GetFeatures()
{
  // Copies, so that training on the list never writes into a sample.
  TRef<TQDRealBufferList> Result = TQDRealBufferList::Create();
  for (const TRef<IZRTrainingDataItem>& Item : FList)
    Result->Append(TQDRealBuffer::CreateCopy(Item->GetFeatures()));
  return Result;
}

TRef<IQDRealBuffer> TZRTrainingDataArray::GetResponses()
{
  TRef<TQDRealBuffer> Result = TQDRealBuffer::CreateSize(static_cast<Cardinal>(FList.size()));
  Real* Out = Result->Write();
  for (const TRef<IZRTrainingDataItem>& Item : FList)
    *Out++ = Item->GetResponse();
  return Result;
}

void TZRTrainingDataArray::Add(const TRef<IZRTrainingDataItem>& AItem)
{
  FList.push_back(CheckedNewItem(AItem));
}

void TZRTrainingDataArray::AddData(const TRef<IQDRealBuffer>& AFeatures, Real AResponse)
{
  TRef<IZRTrainingDataItem> Item = TZRTrainingDataItem::CreateData(AFeatures, AResponse);
  FList.push_back(std::move(Item));
}
