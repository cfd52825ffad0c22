//===- classifier/ZRStreamTypes.h - What classifiers exchange ---*- C++ -*-===//
///
/// \file
/// The training data of the classifiers: one labelled sample
/// (`IZRTrainingDataItem`, `TZRTrainingDataItem`) and a list of them
/// (`IZRTrainingDataArray`, `TZRTrainingDataArray`), which a trainable
/// classifier takes whole (`TZRTrainableBasicClassifier::Train`).
///
/// \code
///   TRef<TZRTrainingDataArray> Data = TZRTrainingDataArray::Create();
///   Data->AddData(Features, 2.0);       // stores a copy of Features
///   Classifier->Train(Data, false);     // features and labels, in order
/// \endcode
///
/// Copies: `AddData`, `CreateData`, `CreateCopy` and the array's
/// `GetFeatures` give new buffers that share the caller's storage block
/// until one side writes (copy-on-write), so later writes on either side stay
/// apart. The item's `GetFeatures` and `SetFeatures` hand the buffer object
/// itself over: writing into it changes the sample.
///
/// Thread safety: none. An item or an array is used by one thread at a time;
/// a deep copy (`CreateCopy`) may go to another thread.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h"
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
