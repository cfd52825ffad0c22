/*
 * Implements the label table's lookup and append, and sets up the pins of the three classifier
 * levels. Each constructor creates its pins with the component's lock as owner lock. Input pins
 * get an event that passes supplied operations to ProcessFeatures or Train. Destructors free the
 * input pins before any output, so deliveries into inputs finish before the output they may send
 * through is gone. Training data from the pin or from spans is copied before it reaches the third
 * Train, which does nothing here.
 */
#include "classifier/ZRBasicClassifier.h"

#include "platform/ComponentStream.h"

EZRClassifierError::~EZRClassifierError() = default;

Boolean TZRLabels::FindLabel(Real ALabel, Integer& Index) const
{
  // A linear scan where the first equal label wins. A NaN never compares equal, so it is never
  // found and AddLabel appends it again.
  for (std::size_t I = 0; I < FLabels.size(); ++I) {
    if (FLabels[I] == ALabel) {
      Index = static_cast<Integer>(I);
      return true;
    }
  }
  return false;
}

Integer TZRLabels::AddLabel(Real ALabel)
{
  Integer Index = 0;
  // An existing label keeps its index. A new one gets the old count as its index: with {2.0, 1.0}
  // stored, AddLabel(5.0) returns 2.
  if (FindLabel(ALabel, Index))
    return Index;
  FLabels.push_back(ALabel);
  return static_cast<Integer>(FLabels.size() - 1);
}

void TZRLabels::RaiseIndexError(Integer Index)
{
  // A negative Index goes through the Cardinal cast, so the message shows it as an unsigned value.
  throw ERangeError(Format("Index out of range = %u", static_cast<Cardinal>(Index)));
}

// ---------------------------------------------------------------------------
// The classifier components
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TZRSimpleBasicClassifier,
  ZR_PROPERTY(InputPin, &TZRSimpleBasicClassifier::GetInputPin),
  ZR_PROPERTY(SaveTraining, &TZRSimpleBasicClassifier::FSaveTraining,
              &TZRSimpleBasicClassifier::FSaveTraining).Default(false))

namespace {
/// The component's lock as the owner lock of its pins.
TRef<IXNLock> OwnerLock(const TRef<IKJLock>& ALock)
{
  // Hands the component's lock object to the pins under the pin framework's lock interface.
  return TRef<IXNLock>(ALock.Get());
}
} // namespace

TZRSimpleBasicClassifier::TZRSimpleBasicClassifier(TComponent* AOwner) : TKJComponent(AOwner)
{
  // Binds the pin's operation event to FeaturesReceived on this component.
  FInputPin.reset(NewObject<TXNZRRealFeaturesSinkPin>(
      this, OwnerLock(FLock), MakeEvent<&TZRSimpleBasicClassifier::FeaturesReceived>(this)));
}

TZRSimpleBasicClassifier::~TZRSimpleBasicClassifier()
{
  // Inside a destructor the virtual call resolves to this level's version. That is why every
  // derived level calls ReleaseInputPins again in its own destructor.
  ReleaseInputPins();
}

void TZRSimpleBasicClassifier::ReleaseInputPins() noexcept
{
  FInputPin.reset();
}

TXNNotifyResult TZRSimpleBasicClassifier::FeaturesReceived(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/,
                                                           IXNNotifyOperation* Operation, TXNNotifyState /*State*/)
{
  // Any other operation is ignored and an empty result is returned.
  if (auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(Operation))
    ProcessFeatures(TQDRealBuffer::CreateUniversal(Supplied->Buffer));
  return {};
}

void TZRSimpleBasicClassifier::DefineProperties(TFiler& AFiler)
{
  TKJComponent::DefineProperties(AFiler);
  // FSaveTraining decides whether "TrainedData" is written. Reading goes through ReadTrainedData
  // whenever the stored form carries the property.
  AFiler.DefineProperty(
      "TrainedData", [this](TReader& AReader) { ReadTrainedData(AReader); },
      [this](TWriter& AWriter) { WriteTrainedData(AWriter); }, FSaveTraining);
}

ZR_PUBLISHED(TZRBasicClassifier,
  ZR_PROPERTY(ClassOutputPin, &TZRBasicClassifier::GetClassOutputPin))

TZRBasicClassifier::TZRBasicClassifier(TComponent* AOwner) : TZRSimpleBasicClassifier(AOwner)
{
  FClassOutputPin.reset(NewObject<TXNRealSourcePin>(this, OwnerLock(FLock)));
  // Declares that the class output is computed from the features input.
  FClassOutputPin->FunctionSources().Add(GetInputPin());
}

TZRBasicClassifier::~TZRBasicClassifier()
{
  // The inputs go first: a delivery into one may still send through the
  // class output.
  ReleaseInputPins();
  FClassOutputPin.reset();
}

ZR_PUBLISHED(TZRTrainableBasicClassifier,
  ZR_PROPERTY(TrainingInputPin, &TZRTrainableBasicClassifier::GetTrainingInputPin))

TZRTrainableBasicClassifier::TZRTrainableBasicClassifier(TComponent* AOwner) : TZRBasicClassifier(AOwner)
{
  FTrainingInputPin.reset(NewObject<TXNZRRealTrainingSinkPin>(
      this, OwnerLock(FLock), MakeEvent<&TZRTrainableBasicClassifier::TrainingReceived>(this)));
}

TZRTrainableBasicClassifier::~TZRTrainableBasicClassifier()
{
  ReleaseInputPins();
}

void TZRTrainableBasicClassifier::ReleaseInputPins() noexcept
{
  // The training input goes first, then the base level frees the features input.
  FTrainingInputPin.reset();
  TZRBasicClassifier::ReleaseInputPins();
}

TXNNotifyResult TZRTrainableBasicClassifier::TrainingReceived(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/,
                                                              IXNNotifyOperation* Operation,
                                                              TXNNotifyState /*State*/)
{
  if (auto* Supplied = XNOperationAs<TXNZRSuppliedTrainingOperation>(Operation)) {
    // A private copy: the sender's array may change once the send returns,
    // and training reads it item by item.
    const TRef<IZRTrainingDataArray> Copy = TZRTrainingDataArray::CreateCopy(Supplied->Data);
    Train(Copy, Supplied->Update);
  }
  return {};
}

void TZRTrainableBasicClassifier::Train(const TRef<IZRTrainingDataArray>& AData, Boolean AUpdate)
{
  // Null data is refused before any responses or features are read.
  if (!AData)
    throw EZRClassifierError("Train: no training data");
  const TRef<IQDRealBuffer> Responses = AData->GetResponses();
  const TRef<IQDRealBufferArray> Features = AData->GetFeatures();
  Train(Features, Responses, AUpdate);
}

void TZRTrainableBasicClassifier::Train(std::span<const TRef<IQDRealBuffer>> AFeatures,
                                        std::span<const Real> ALabels, Boolean AUpdate)
{
  const TRef<TQDRealBufferList> List = TQDRealBufferList::Create();
  // Empty labels give an empty buffer, so the span's data pointer is never passed for zero items.
  const TRef<IQDRealBuffer> Responses =
      ALabels.empty() ? TQDRealBuffer::Create()
                      : TQDRealBuffer::CreateData(ALabels.data(), static_cast<Cardinal>(ALabels.size()));
  for (const TRef<IQDRealBuffer>& Features : AFeatures)
    List->Append(TQDRealBuffer::CreateCopy(Features));
  Train(TRef<IQDRealBufferArray>(List), Responses, AUpdate);
}

void TZRTrainableBasicClassifier::Train(const TRef<IQDRealBufferArray>& /*ATraingFeatures*/,
                                        const TRef<IQDRealBuffer>& /*AResposes*/, Boolean /*AUpdate*/)
{
}
