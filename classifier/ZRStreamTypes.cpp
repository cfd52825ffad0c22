/*
 * Implements the training data types, the module start-up, the four classifier pins and the
 * real-to-features converter. Items and arrays copy feature buffers whenever a sample is created
 * or copied, and the array checks every reference before storing it, so a failed call leaves the
 * list as it was. Start-up runs once behind a std::once_flag: it is triggered from a static
 * initialiser and again by every pin constructor, so the "Real features" name and the converter
 * are registered before any pin can link. Each pin's constructor registers its stream types with a
 * submit event, and its QueryInterface answers that pin's stream interface before deferring to the
 * base pin.
 */
#include "classifier/ZRStreamTypes.h"

#include "platform/Exceptions.h"
#include "platform/ModuleStart.h"

#include <mutex>

namespace {
// The one message of both refusals, Add and SetItem.
constexpr const char* SEmptyTrainingItem = "A training data array cannot hold an empty item";

// Returns the same reference so it can sit inside the assignment or push_back; it throws before
// either runs, so the list never changes on an empty item.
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
  // The item gets a new buffer object, so a later write to AFeatures by the caller does not change
  // the stored sample.
  TRef<IQDRealBuffer> Copy = TQDRealBuffer::CreateCopy(AFeatures);
  return FirstRef(new TZRTrainingDataItem(std::move(Copy), AResponse));
}

TRef<TZRTrainingDataItem> TZRTrainingDataItem::CreateCopy(const TRef<IZRTrainingDataItem>& AData)
{
  // An empty AData is refused here, before GetFeatures would be called on it.
  if (!AData)
    RaiseIntfCastError();
  // Goes through CreateData, so the features are copied again and the new item shares no buffer
  // object with AData.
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
  // If copying any item raises, Result is released as the exception leaves, so the caller never
  // receives a partial copy.
  TRef<TZRTrainingDataArray> Result = Create();
  const Integer Count = AData->GetCount();
  // One allocation up front for Count entries; each one is then deep-copied in index order.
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
  // The negative test comes first, so the cast to size_t only ever sees a non-negative value. With
  // 3 entries, Index -1 fails the first test and Index 3 fails the second.
  if (Index < 0 || static_cast<std::size_t>(Index) >= FList.size())
    throw EListError(Format(SListIndexError, Index));
}

TRef<IZRTrainingDataItem> TZRTrainingDataArray::GetItem(Integer Index)
{
  CheckIndex(Index);
  // Hands out the stored reference, not a copy: changing the item changes the array's sample.
  return FList[static_cast<std::size_t>(Index)];
}

void TZRTrainingDataArray::SetItem(Integer Index, const TRef<IZRTrainingDataItem>& AItem)
{
  CheckIndex(Index);
  // The old entry is replaced only after the check succeeds, so a refused item leaves it in place.
  FList[static_cast<std::size_t>(Index)] = CheckedNewItem(AItem);
}

TRef<IQDRealBufferArray> TZRTrainingDataArray::GetFeatures()
{
  // Copies, so that training on the list never writes into a sample.
  TRef<TQDRealBufferList> Result = TQDRealBufferList::Create();
  // Same order as GetResponses, so feature row r pairs with response r.
  for (const TRef<IZRTrainingDataItem>& Item : FList)
    Result->Append(TQDRealBuffer::CreateCopy(Item->GetFeatures()));
  return Result;
}

TRef<IQDRealBuffer> TZRTrainingDataArray::GetResponses()
{
  // One value per entry. For 3 entries the buffer holds 3 responses, written in list order through
  // the Write pointer.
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
  // The item is built first: if CreateData raises, nothing has been appended.
  TRef<IZRTrainingDataItem> Item = TZRTrainingDataItem::CreateData(AFeatures, AResponse);
  FList.push_back(std::move(Item));
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

namespace {

// constinit gives GStart constant initialisation, so it is ready before any dynamic initialiser,
// including GStarted below, calls into it.
constinit TModuleStart GStart;
std::once_flag GStartOnce;

void Register()
{
  // Starts the buffer stream types before registering the name and converter that refer to them;
  // ZRStreamTypesStop stops them again.
  QDStreamTypesStart();
  RegisterStreamTypeName(XNZRRealFeaturesStreamID, "Real features");
  RegisterFormatConverter(XNQDRealStreamID, XNZRRealFeaturesStreamID,
                          &TQDXNRealToRealFeaturesFormatConverter::StaticClass());
}

/// The program's one start, whoever asks first: the start-up below or the
/// first classifier pin.
void StartOnce()
{
  // Concurrent callers wait until the first call has finished, so a pin built on another thread
  // never links against a half-done registration.
  std::call_once(GStartOnce, ZRStreamTypesStart);
}

// Registered while the program starts, before any thread links pins.
[[maybe_unused]] const bool GStarted = (StartOnce(), true);

} // namespace

void ZRStreamTypesStart()
{
  GStart.Start(&Register);
}

void ZRStreamTypesStop()
{
  // The stop callback undoes the QDStreamTypesStart made in Register.
  GStart.Stop([] { QDStreamTypesStop(); });
}

// ---------------------------------------------------------------------------
// TXNZRSuppliedTrainingOperation
// ---------------------------------------------------------------------------

namespace {
// The array is taken by value and moved through, so the constructor can check it and store it in
// one initialiser expression.
TRef<IZRTrainingDataArray> CheckedTrainingData(TRef<IZRTrainingDataArray> AData)
{
  if (!AData)
    throw EInvalidCast("A supplied training operation needs training data");
  return AData;
}
} // namespace

// Data is const and set only through CheckedTrainingData, so an operation holding an empty array
// can never exist.
TXNZRSuppliedTrainingOperation::TXNZRSuppliedTrainingOperation(TRef<IZRTrainingDataArray> AData,
                                                               Boolean AUpdate)
    : Data(CheckedTrainingData(std::move(AData))), Update(AUpdate)
{
}

// ---------------------------------------------------------------------------
// The pins
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNZRRealFeaturesSourcePin)

TXNZRRealFeaturesSourcePin::TXNZRRealFeaturesSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                       TRef<IXNLock> AInputOwnerLock,
                                                       TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent, -1, {})
{
  // Ensures the module has started before this pin can offer "Real features" to any link.
  StartOnce();
  // What it sends are real buffers: a real buffer sink (a display, a file
  // writer) takes the scores as they are.
  const TXNSubmit Submit = MakeEvent<&TQDXNSourcePin::BufferSubmit>(static_cast<TQDXNSourcePin*>(this));
  AddType(XNQDRealStreamID, Submit);
  AddType(XNZRRealFeaturesStreamID, Submit);
}

std::int32_t TXNZRRealFeaturesSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNZRRealFeaturesStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TXNZRRealFeaturesSinkPin)

TXNZRRealFeaturesSinkPin::TXNZRRealFeaturesSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                   TQDOperationEvent AOperationEvent)
    : TQDXNSinkPin(AOwner, std::move(AOwnerLock), AOperationEvent, {}, {})
{
  StartOnce();
  // Only "Real features" is accepted, so a plain real buffer source reaches this input only
  // through the converter.
  AddType(XNZRRealFeaturesStreamID, MakeEvent<&TQDXNSinkPin::SinkSubmit>(static_cast<TQDXNSinkPin*>(this)));
}

std::int32_t TXNZRRealFeaturesSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNZRRealFeaturesStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSinkPin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TXNZRRealTrainingSinkPin)

TXNZRRealTrainingSinkPin::TXNZRRealTrainingSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                   TQDOperationEvent AOperationEvent)
    : TQDXNSinkPin(AOwner, std::move(AOwnerLock), AOperationEvent, {}, {})
{
  StartOnce();
  // Only the real training stream is accepted; feature buffers cannot land on a training input.
  AddType(XNZRRealTrainingStreamID, MakeEvent<&TQDXNSinkPin::SinkSubmit>(static_cast<TQDXNSinkPin*>(this)));
}

std::int32_t TXNZRRealTrainingSinkPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNZRRealTrainingStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSinkPin::QueryInterface(AIID, AObj);
}

ZR_PUBLISHED(TXNZRRealTrainingSourcePin)

TXNZRRealTrainingSourcePin::TXNZRRealTrainingSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                                                       TRef<IXNLock> AInputOwnerLock,
                                                       TQDOperationEvent AOperationEvent)
    : TQDXNSourcePin(AOwner, std::move(AOwnerLock), std::move(AInputOwnerLock), AOperationEvent, -1, {})
{
  StartOnce();
  // Training data goes out through the same buffer submit path as other source pins.
  AddType(XNZRRealTrainingStreamID, MakeEvent<&TQDXNSourcePin::BufferSubmit>(static_cast<TQDXNSourcePin*>(this)));
}

std::int32_t TXNZRRealTrainingSourcePin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (XNQueryStreamInterface<IXNZRRealTrainingStream>(this, AIID, AObj))
    return S_OK;
  return TQDXNSourcePin::QueryInterface(AIID, AObj);
}

TXNNotifyResult TXNZRRealTrainingSourcePin::SubmitTraining(const TRef<IZRTrainingDataArray>& AData,
                                                           Boolean AUpdate)
{
  // Checked before HasReceivers, so empty AData raises even when nothing is linked.
  if (!AData)
    throw EInvalidCast("A supplied training operation needs training data");
  // Unlinked: a default result, and no operation is built.
  if (!HasReceivers())
    return {};
  // Each linked sink receives the one operation; an exception a receiver raises propagates out of
  // Notify to the caller.
  return Notify(XNNewOperation<TXNZRSuppliedTrainingOperation>(AData, AUpdate));
}

// ---------------------------------------------------------------------------
// TQDXNRealToRealFeaturesFormatConverter
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNRealToRealFeaturesFormatConverter)

TQDXNRealToRealFeaturesFormatConverter::TQDXNRealToRealFeaturesFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  // The input is a plain real buffer sink and the output a features source, so the converter
  // bridges "QD real buffer" to "Real features".
  MakeBufferPins<TQDXNRealSinkPin, TXNZRRealFeaturesSourcePin>();
}

TRef<IQDData> TQDXNRealToRealFeaturesFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  // A copy of its own for every receiver: what a classifier keeps of one
  // vector never changes with what the sender or another receiver writes.
  return TQDRealBuffer::CreateCopy(Cast<IQDRealBuffer>(ABuffer));
}
