//===- classifier/ZRStreamTypes.h - What classifiers exchange ---*- C++ -*-===//
///
/// \file
/// What classifiers exchange with callers and with the pin framework:
///
/// - the training data: one labelled sample (`IZRTrainingDataItem`,
///   `TZRTrainingDataItem`) and a list of them (`IZRTrainingDataArray`,
///   `TZRTrainingDataArray`), which a trainable classifier takes whole
///   (`TZRTrainableBasicClassifier::Train`);
/// - the two stream types of the classifier pins, "Real features" (a real
///   buffer per feature vector, or the scores of a prediction) and real
///   training data, with their stream interfaces;
/// - the pins that carry them: `TXNZRRealFeaturesSourcePin`,
///   `TXNZRRealFeaturesSinkPin`, `TXNZRRealTrainingSinkPin`, and the
///   training source `TXNZRRealTrainingSourcePin` with the operation it
///   sends, `TXNZRSuppliedTrainingOperation`;
/// - `TQDXNRealToRealFeaturesFormatConverter`, which lets any real buffer
///   source ("QD real buffer") feed a classifier's features input.
///
/// \code
///   TRef<TZRTrainingDataArray> Data = TZRTrainingDataArray::Create();
///   Data->AddData(Features, 2.0);       // stores a copy of Features
///   Classifier->Train(Data, false);     // features and labels, in order
///
///   // the same through pins
///   TObjectPtr<TXNZRRealTrainingSourcePin> Teacher(NewObject<TXNZRRealTrainingSourcePin>(Owner));
///   Teacher->Connect(Classifier->GetTrainingInputPin());
///   Teacher->SubmitTraining(Data, false); // the classifier trains on a copy
/// \endcode
///
/// Copies: `AddData`, `CreateData`, `CreateCopy` and the array's
/// `GetFeatures` give new buffers that share the caller's storage block
/// until one side writes (copy-on-write), so later writes on either side stay
/// apart. The item's `GetFeatures` and `SetFeatures` hand the buffer object
/// itself over: writing into it changes the sample.
///
/// Start-up: `ZRStreamTypesStart` (run when the program starts, and by the
/// first classifier pin made) starts the buffer pins (buffers/QDStreamTypes.h)
/// and registers the name "Real features" and the converter from "QD real
/// buffer" to it.
///
/// Thread safety: none for the training data. An item or an array is used
/// by one thread at a time; a deep copy (`CreateCopy`) may go to another
/// thread. The pins are as thread-safe as every buffer pin: they deliver on
/// the sending thread.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h"
#include "buffers/QDStreamTypes.h"
#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"

#include <utility>
#include <vector>

/// One training sample: a feature vector and its response (the class label).
struct IZRTrainingDataItem : virtual IQDData
{
  static constexpr TGUID IID = MakeGUID("{EDD1BDF1-E4F9-4DFF-8A44-0AEF115B6801}");
  using TParent = IQDData;

  /// The feature buffer itself (a shared reference, not a copy).
  virtual TRef<IQDRealBuffer> GetFeatures() = 0;
  /// Stores the reference (no copy).
  virtual void SetFeatures(const TRef<IQDRealBuffer>& AFeatures) = 0;
  virtual Real GetResponse() = 0;
  virtual void SetResponse(Real Value) = 0;
};

/// Training samples in order.
struct IZRTrainingDataArray : virtual IQDData
{
  static constexpr TGUID IID = MakeGUID("{D32DF05E-D35A-4ADC-855A-C163E904A7A3}");
  using TParent = IQDData;

  virtual Integer GetCount() = 0;
  /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  virtual TRef<IZRTrainingDataItem> GetItem(Integer Index) = 0;
  /// Replaces entry Index (the reference, no copy); index checked as GetItem.
  virtual void SetItem(Integer Index, const TRef<IZRTrainingDataItem>& AItem) = 0;
  /// A new buffer list with a new copy of every entry's features, in order.
  virtual TRef<IQDRealBufferArray> GetFeatures() = 0;
  /// A new real buffer with every entry's response, in order.
  virtual TRef<IQDRealBuffer> GetResponses() = 0;
  /// Appends the reference (no copy).
  virtual void Add(const TRef<IZRTrainingDataItem>& AItem) = 0;
  /// Appends a new item holding a copy of AFeatures.
  virtual void AddData(const TRef<IQDRealBuffer>& AFeatures, Real AResponse) = 0;
};

/// A training sample.
class TZRTrainingDataItem : public TInterfacedObject, public virtual IZRTrainingDataItem
{
public:
  /// A copy of AFeatures (TQDRealBuffer::CreateCopy) and AResponse. Raises
  /// EInvalidCast for empty features.
  static TRef<TZRTrainingDataItem> CreateData(const TRef<IQDRealBuffer>& AFeatures, Real AResponse);
  /// A copy of AData's features and its response. Raises EInvalidCast for an
  /// empty AData or an item without features.
  static TRef<TZRTrainingDataItem> CreateCopy(const TRef<IZRTrainingDataItem>& AData);

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TObject* GetInstance() override { return this; }
  /// A new item made with CreateCopy from this one.
  TRef<IQDData> MakeCopy() override;

  TRef<IQDRealBuffer> GetFeatures() override { return FFeatures; }
  void SetFeatures(const TRef<IQDRealBuffer>& AFeatures) override { FFeatures = AFeatures; }
  Real GetResponse() override { return FRespose; }
  void SetResponse(Real Value) override { FRespose = Value; }

protected:
  TZRTrainingDataItem(TRef<IQDRealBuffer> AFeatures, Real AResponse)
      : FFeatures(std::move(AFeatures)), FRespose(AResponse)
  {
  }

private:
  TRef<IQDRealBuffer> FFeatures; // the sample's feature vector
  Real FRespose;                 // its response (class label)
};

/// A list of training samples. It never holds an empty reference: Add and
/// SetItem refuse one with EInvalidCast "A training data array cannot hold an
/// empty item", changing nothing, so every entry is a sample.
class TZRTrainingDataArray : public TInterfacedObject, public virtual IZRTrainingDataArray
{
public:
  /// An empty list.
  static TRef<TZRTrainingDataArray> Create();
  /// A deep copy of AData: every item and every feature buffer is new.
  /// Raises EInvalidCast for an empty AData or an item without features.
  static TRef<TZRTrainingDataArray> CreateCopy(const TRef<IZRTrainingDataArray>& AData);

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TObject* GetInstance() override { return this; }
  /// CreateCopy of this array.
  TRef<IQDData> MakeCopy() override;

  Integer GetCount() override { return static_cast<Integer>(FList.size()); }
  TRef<IZRTrainingDataItem> GetItem(Integer Index) override;
  void SetItem(Integer Index, const TRef<IZRTrainingDataItem>& AItem) override;
  /// Raises EInvalidCast when an entry has no features.
  TRef<IQDRealBufferArray> GetFeatures() override;
  TRef<IQDRealBuffer> GetResponses() override;
  void Add(const TRef<IZRTrainingDataItem>& AItem) override;
  void AddData(const TRef<IQDRealBuffer>& AFeatures, Real AResponse) override;

protected:
  TZRTrainingDataArray() = default;

private:
  void CheckIndex(Integer Index) const;

  std::vector<TRef<IZRTrainingDataItem>> FList; // never empty references; insertion order
};

// ---------------------------------------------------------------------------
// The classifier streams
// ---------------------------------------------------------------------------
//
// Marker interfaces: none adds a method. A pin that receives one of these
// types implements its interface, and deliveries land on its DispatchData.

/// Any stream of feature vectors.
struct IXNZRFeaturesStream : virtual IXNBasicStream
{
  static constexpr TGUID IID = MakeGUID("{6CD7BBAC-3127-4819-B382-C91870046511}");
  using TParent = IXNBasicStream;
};

/// Feature vectors as real buffers, one per supplied buffer operation.
struct IXNZRRealFeaturesStream : virtual IXNZRFeaturesStream
{
  static constexpr TGUID IID = MakeGUID("{D398C6D8-028D-4FDB-9927-B4B07F3F9421}");
  using TParent = IXNZRFeaturesStream;
};

/// Any stream of training data.
struct IXNZRTrainingStream : virtual IXNBasicStream
{
  static constexpr TGUID IID = MakeGUID("{7E9BC7A5-6763-4657-A358-3BD1E2942961}");
  using TParent = IXNBasicStream;
};

/// Training data of real feature vectors (TXNZRSuppliedTrainingOperation).
struct IXNZRRealTrainingStream : virtual IXNZRTrainingStream
{
  static constexpr TGUID IID = MakeGUID("{9E71BFEB-79E1-4BCC-B259-D4D837B86114}");
  using TParent = IXNZRTrainingStream;
};

/// "Real features": the stream type of a classifier's features input and of
/// its scores output.
inline constexpr TGUID XNZRRealFeaturesStreamID = IXNZRRealFeaturesStream::IID;
/// Real training data (no registered name).
inline constexpr TGUID XNZRRealTrainingStreamID = IXNZRRealTrainingStream::IID;

/// Carries training data to a trainable classifier's training input: the
/// samples and whether they add to the present model (Update) or replace it.
/// The operation holds the caller's array itself; a receiving classifier
/// trains on a deep copy, so a sender may change its array once the send
/// has returned.
class TXNZRSuppliedTrainingOperation : public TXNSuppliedOperation
{
public:
  /// Raises EInvalidCast for empty AData.
  TXNZRSuppliedTrainingOperation(TRef<IZRTrainingDataArray> AData, Boolean AUpdate);

  const TRef<IZRTrainingDataArray> Data; ///< never empty
  const Boolean Update;
};

// ---------------------------------------------------------------------------
// The classifier pins
// ---------------------------------------------------------------------------

/// A source of feature vectors or scores, one real buffer per supplied
/// buffer operation (SubmitBuffer). Stream types: Clock, "QD Universal
/// buffer" (a plain buffer sink takes it), "QD real buffer" (a real buffer
/// sink takes it, with no converter), "Real features" (preferred: what a
/// classifier's features input takes).
class TXNZRRealFeaturesSourcePin : public TQDXNSourcePin, public virtual IXNZRRealFeaturesStream
{
  ZR_CLASS(TXNZRRealFeaturesSourcePin, TQDXNSourcePin)
public:
  /// No connection limit, no connect event. AOperationEvent receives what
  /// sinks send back (may be empty: nothing is answered).
  explicit TXNZRRealFeaturesSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                      TRef<IXNLock> AInputOwnerLock = nullptr,
                                      TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// Whether a send would reach anyone now: a sender skips building what
  /// nobody would receive. Two relaxed loads.
  using TQDXNSourcePin::HasReceivers;
};

/// A classifier's features input: every operation goes to the owner's
/// operation event. Takes "Real features"; a real buffer source reaches it
/// through TQDXNRealToRealFeaturesFormatConverter.
class TXNZRRealFeaturesSinkPin : public TQDXNSinkPin, public virtual IXNZRRealFeaturesStream
{
  ZR_CLASS(TXNZRRealFeaturesSinkPin, TQDXNSinkPin)
public:
  explicit TXNZRRealFeaturesSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                    TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// A trainable classifier's training input: every operation goes to the
/// owner's operation event. Takes real training data only.
class TXNZRRealTrainingSinkPin : public TQDXNSinkPin, public virtual IXNZRRealTrainingStream
{
  ZR_CLASS(TXNZRRealTrainingSinkPin, TQDXNSinkPin)
public:
  explicit TXNZRRealTrainingSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                    TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
};

/// A source of training data for the training inputs of classifiers.
/// Stream types: Clock, "QD Universal buffer", real training data.
class TXNZRRealTrainingSourcePin : public TQDXNSourcePin, public virtual IXNZRRealTrainingStream
{
  ZR_CLASS(TXNZRRealTrainingSourcePin, TQDXNSourcePin)
public:
  explicit TXNZRRealTrainingSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                                      TRef<IXNLock> AInputOwnerLock = nullptr,
                                      TQDOperationEvent AOperationEvent = {});
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  /// Sends a new TXNZRSuppliedTrainingOperation of AData and AUpdate to every
  /// linked sink and returns Notify's result; nothing is made when unlinked.
  /// Unlike SubmitBuffer it lets errors through: EInvalidCast for empty
  /// AData, and whatever a receiver raises (a classifier's
  /// EZRClassifierError when it cannot train on the data, its model then
  /// unchanged), so a training that failed is never taken for done.
  TXNNotifyResult SubmitTraining(const TRef<IZRTrainingDataArray>& AData, Boolean AUpdate);
};

// ---------------------------------------------------------------------------
// The converter
// ---------------------------------------------------------------------------

/// "QD real buffer" to "Real features": each supplied real buffer goes on as
/// a new copy of its own (TQDRealBuffer::CreateCopy, sharing the block until
/// a side writes); any other operation goes through unchanged. A supplied
/// buffer that is not a real buffer raises EInvalidCast, which reaches the
/// sender's send.
class TQDXNRealToRealFeaturesFormatConverter : public TQDXNBufferFormatConverter
{
  ZR_CLASS(TQDXNRealToRealFeaturesFormatConverter, TQDXNBufferFormatConverter)
public:
  explicit TQDXNRealToRealFeaturesFormatConverter(TComponent* AOwner);

protected:
  TRef<IQDData> ConvertBuffer(IQDData* ABuffer) override;
};

/// Starts the module (counted; see the file comment). Call it at program
/// start when other threads may link pins before the first classifier pin
/// exists.
void ZRStreamTypesStart();
/// Stops the module (counted); the last stop stops the buffer pins once.
void ZRStreamTypesStop();
