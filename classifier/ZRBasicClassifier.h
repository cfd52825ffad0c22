//===- classifier/ZRBasicClassifier.h - Shared classifier parts -*- C++ -*-===//
///
/// \file
/// What every classifier shares:
///
/// - the label table `TZRLabels`, which maps class labels (any Real values)
///   to class indexes in order of first appearance, and
///   `EZRClassifierError`, raised for input a classifier cannot work with;
/// - the abstract classifier components a concrete classifier derives from,
///   each level adding to the one above it:
///   `TKJComponent` > `TZRSimpleBasicClassifier` (the features input
///   `InputPin`, the `SaveTraining` property, the stored model
///   "TrainedData", `ProcessFeatures`) > `TZRBasicClassifier` (the class
///   output `ClassOutputPin`) > `TZRTrainableBasicClassifier` (the training
///   input `TrainingInputPin`, the three forms of `Train`).
///
/// \code
///   TZRLabels L;
///   L.AddLabel(2.0);   // 0
///   L.AddLabel(1.0);   // 1
///   L.AddLabel(2.0);   // 0 again; Count stays 2
/// \endcode
///
/// The stored model: a classifier whose `SaveTraining` is True writes the
/// extra property "TrainedData" (one list value, laid out by the concrete
/// classifier's `WriteTrainedData`) when its owner is stored; a stored
/// component that carries "TrainedData" has it read by `ReadTrainedData`
/// whatever `SaveTraining` says:
/// \code
///   object ZRNaiveBayes1: TZRNaiveBayes
///     SaveTraining = True
///     TrainedData = ( ... )
///   end
/// \endcode
///
/// The pins: a supplied real buffer at `InputPin` is classified
/// (`ProcessFeatures`), a supplied training operation at `TrainingInputPin`
/// trains the classifier on a copy of its data, and every other operation
/// is ignored. All pins have the component's lock as their owner lock; the
/// outputs declare that they are computed from `InputPin` (FunctionSources).
/// A component goes with its inputs first, so that no delivery still runs
/// into a half-destroyed classifier or sends through a freed output.
///
/// classifier/ lock order: a classifier takes no lock of its own in `Train`,
/// `Predict`, `ProcessFeatures` or while it is streamed; property setters
/// take the component's lock (`FLock`, component/KJComponent.h) alone. The
/// pins take the framework's locks (pins/XNLocks.h) with that lock as the
/// owner's.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h"
#include "classifier/ZRStreamTypes.h"
#include "component/KJComponent.h"
#include "pins/XNStdTypes.h"
#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"

#include <span>
#include <vector>

/// Input a classifier cannot work with (sizes that do not match the model, an
/// untrained model, a label the model does not know). Raised before the model
/// or any output is touched; the message names the problem.
class EZRClassifierError : public Exception
{
public:
  using Exception::Exception;
  ~EZRClassifierError() override;
};

/// The label table: the position of a label is its class index. Labels are
/// compared exactly (1.0 and 1.0000000001 are two labels; 0.0 and -0.0 are
/// one; a NaN never equals anything, so each NaN becomes a label of its own).
/// A label is removed only by Clear.
///
/// Thread safety: none; the owner serialises access.
class TZRLabels : public TObject
{
public:
  TZRLabels() = default;

  /// Scans from index 0 upwards for the first label equal to ALabel. On a
  /// match sets Index and returns true; otherwise returns false and leaves
  /// Index unchanged.
  Boolean FindLabel(Real ALabel, Integer& Index) const;
  /// The index of ALabel, appending it first when it is new.
  Integer AddLabel(Real ALabel);
  /// Removes every label.
  void Clear() { FLabels.clear(); }
  /// Exchanges the labels of the two tables.
  void Swap(TZRLabels& Other) noexcept { FLabels.swap(Other.FLabels); }
  /// Number of labels (property `Count`).
  Integer GetCount() const { return static_cast<Integer>(FLabels.size()); }
  /// The label of class Index. Raises ERangeError "Index out of range = %u"
  /// unless 0 <= Index < Count.
  Real GetLabel(Integer Index) const
  {
    if (static_cast<Cardinal>(Index) >= FLabels.size())
      RaiseIndexError(Index);
    return FLabels[static_cast<std::size_t>(Index)];
  }

private:
  [[noreturn]] static void RaiseIndexError(Integer Index);

  std::vector<Real> FLabels; // label values; position = class index
};

/// The base of the classifier components: the switch that stores the trained
/// model with the component, and the operations through which callers (and,
/// with the pin framework, a features input) reach the concrete classifier.
class TZRSimpleBasicClassifier : public TKJComponent
{
  ZR_CLASS(TZRSimpleBasicClassifier, TKJComponent)
public:
  /// The lock (TKJComponent), then the features input.
  explicit TZRSimpleBasicClassifier(TComponent* AOwner);
  ~TZRSimpleBasicClassifier() override;

  /// Property `InputPin`: the features input (owned; null only while the
  /// component is destroyed).
  TXNZRRealFeaturesSinkPin* GetInputPin() const noexcept { return FInputPin.get(); }

  /// Property `SaveTraining` (default False): when True the trained model is
  /// stored with the component as "TrainedData".
  Boolean GetSaveTraining() const noexcept { return FSaveTraining; }
  void SetSaveTraining(Boolean AValue) noexcept { FSaveTraining = AValue; }

  /// Classifies one feature vector; the concrete classifier says how its
  /// results go out.
  virtual void ProcessFeatures(const TRef<IQDRealBuffer>& AFeatures) = 0;
  /// Reads the value of "TrainedData" (exactly one value) into the model.
  virtual void ReadTrainedData(TReader& AReader) = 0;
  /// Writes the model as the value of "TrainedData" (exactly one value).
  virtual void WriteTrainedData(TWriter& AWriter) = 0;

protected:
  /// The inherited definitions ("_Floats"), then "TrainedData", written when
  /// SaveTraining is True.
  void DefineProperties(TFiler& AFiler) override;
  /// Frees the input pins, waiting for deliveries into them that run on
  /// other threads. Every level's destructor calls it first.
  virtual void ReleaseInputPins() noexcept;
  /// The features input's operation event: a supplied buffer becomes a real
  /// buffer (TQDRealBuffer::CreateUniversal) for ProcessFeatures; anything
  /// else is ignored. Errors of ProcessFeatures go back to the sender.
  TXNNotifyResult FeaturesReceived(TXNBasicPin* Sender, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                   TXNNotifyState State);

private:
  TObjectPtr<TXNZRRealFeaturesSinkPin> FInputPin; // owned
  Boolean FSaveTraining = false;
};

/// A classifier that gives one class label per feature vector.
class TZRBasicClassifier : public TZRSimpleBasicClassifier
{
  ZR_CLASS(TZRBasicClassifier, TZRSimpleBasicClassifier)
public:
  /// The inherited constructor, then the class output, computed from
  /// InputPin.
  explicit TZRBasicClassifier(TComponent* AOwner);
  ~TZRBasicClassifier() override;

  /// Property `ClassOutputPin`: the winning label of every prediction, as a
  /// real value (owned).
  TXNRealSourcePin* GetClassOutputPin() const noexcept { return FClassOutputPin.get(); }

private:
  TObjectPtr<TXNRealSourcePin> FClassOutputPin; // owned
};

/// A classifier that learns from labelled feature vectors. Every form of
/// Train ends in the third, which the concrete classifier overrides.
class TZRTrainableBasicClassifier : public TZRBasicClassifier
{
  ZR_CLASS(TZRTrainableBasicClassifier, TZRBasicClassifier)
public:
  /// The inherited constructor, then the training input.
  explicit TZRTrainableBasicClassifier(TComponent* AOwner);
  ~TZRTrainableBasicClassifier() override;

  /// Property `TrainingInputPin`: takes TXNZRSuppliedTrainingOperation
  /// (owned; null only while the component is destroyed).
  TXNZRRealTrainingSinkPin* GetTrainingInputPin() const noexcept { return FTrainingInputPin.get(); }

  /// Trains on AData's features and responses (GetResponses, then
  /// GetFeatures: copies, so the samples stay as they are).
  virtual void Train(const TRef<IZRTrainingDataArray>& AData, Boolean AUpdate);
  /// Trains on the feature vectors AFeatures (each copied into a buffer list)
  /// with the labels ALabels (all of them, in order).
  virtual void Train(std::span<const TRef<IQDRealBuffer>> AFeatures, std::span<const Real> ALabels,
                     Boolean AUpdate);
  /// Trains on one feature vector per item of ATraingFeatures with the label
  /// of item r at AResposes[r]. Does nothing here.
  virtual void Train(const TRef<IQDRealBufferArray>& ATraingFeatures, const TRef<IQDRealBuffer>& AResposes,
                     Boolean AUpdate);

protected:
  /// The training input, then the features input.
  void ReleaseInputPins() noexcept override;
  /// The training input's operation event: a supplied training operation
  /// trains on a deep copy of its data (TZRTrainingDataArray::CreateCopy),
  /// with its update flag; anything else is ignored. Errors of Train go back
  /// to the sender.
  TXNNotifyResult TrainingReceived(TXNBasicPin* Sender, PDataTypeID DataTypeID, IXNNotifyOperation* Operation,
                                   TXNNotifyState State);

private:
  TObjectPtr<TXNZRRealTrainingSinkPin> FTrainingInputPin; // owned
};
