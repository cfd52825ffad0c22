//===- classifier/ZRNaiveBayes.h - Normal Bayes classifier -----*- C++ -*-===//
///
/// \file
/// `TZRNaiveBayes`, a normal (Gaussian) Bayes classifier. Training estimates,
/// per class label, the mean vector and the covariance matrix of the training
/// vectors, decomposes each covariance into eigenvalues and eigenvectors
/// (through the bridge of YHOpenCV.h) and keeps the inverse eigenvalues, the
/// rotation and the log-determinant. `Predict` scores a vector against every
/// class with the log-determinant plus the squared Mahalanobis distance,
///
///   score(c) = ln det(Sigma_c) + sum_i (u_i . (mu_c - x))^2 / lambda_i,
///
/// picks the smallest score (the earlier class wins a tie) and hands every
/// class's score to the `OnResult` event in a `TZRNaiveBayesResult` list.
/// Then it sends the prediction out: the winning label on `ClassOutputPin`
/// and the C scores, in class order, as one real buffer on `OutputPin`.
///
/// `TZRNaiveBayes` is a component (ZRBasicClassifier.h): a form owns it, a
/// stored form binds its `OnResult` to a published method of the form by
/// name, and with `SaveTraining` True the trained model is stored with it
/// ("TrainedData", laid out below) and restored without training.
///
/// \code
///   auto* NB = NewObject<TZRNaiveBayes>(Form);             // owned by the form
///   NB->Train(Matrix->GetMatArrayIntf(), Labels, false);   // one row per sample
///   NB->SetOnResult(MakeEvent<&TForm1::Result>(Form));
///   NB->Predict(Probe);                                    // calls TForm1::Result
///   Source->Connect(NB->GetInputPin());  // a TQDXNRealSourcePin, through the converter
///   Source->SubmitBuffer(Probe);         // the same Predict
/// \endcode
///
/// "TrainedData" for C classes of n features: one list holding C, n, the
/// labels, the six per-class arrays and the log-determinants, each array a
/// list of one list per class (matrices row after row):
/// \code
///   TrainedData = (
///     C  n
///     (label_0 ... label_C-1)
///     ((count_0 ... count_n-1) ...)          integers
///     ((sum ...) ...)  ((mean ...) ...)  ((1/eigenvalue ...) ...)
///     ((product sums, n x n) ...)  ((rotation, n x n) ...)
///     (ln det_0 ... ln det_C-1))
/// \endcode
/// Reading checks the whole value against C and n before the model changes:
/// a value that does not follow the layout, or whose lengths disagree, raises
/// the stream's EReadError and leaves the model as it was.
///
/// Thread safety: Train, Predict and Clear take no lock; a caller that shares
/// one classifier between threads serialises them. Different classifiers may
/// be used on different threads. Setting OnResult takes the component's
/// write section.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "buffers/QDSimpleDataBuffer.h"
#include "classifier/ZRBasicClassifier.h"
#include "component/KJComponent.h"
#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"
#include "platform/TypInfo.h"

#include <vector>

/// One class of a prediction: its label and its score.
class TZRNaiveBayesClass : public TObject
{
public:
  TZRNaiveBayesClass(Real AResultClass, Real AProbability) noexcept
      : FResultClass(AResultClass), FProbability(AProbability)
  {
  }

  /// The class label.
  Real GetResultClass() const noexcept { return FResultClass; }
  /// The class score: a log-determinant plus a squared distance. Smaller means
  /// more likely; it is not a probability in [0, 1].
  Real GetProbability() const noexcept { return FProbability; }

private:
  Real FResultClass;
  Real FProbability;
};

/// The result list of one prediction, as an interface for reference counting.
struct IZRNaiveBayesResult : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{AA8CD0C4-6308-45B1-AD35-39DBEC42F7C6}");
  using TParent = IInterface;
};

/// One `TZRNaiveBayesClass` per class, in class-index order, owned by the list,
/// and the winning label. Predict holds a reference only while it runs: a
/// handler that wants the list afterwards keeps its own TRef.
class TZRNaiveBayesResult : public TKJObjectList, public virtual IZRNaiveBayesResult
{
public:
  /// Empty, ResultClass 0.0.
  static TRef<TZRNaiveBayesResult> Create();

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;

  /// Item Index (owned by the list: valid while the list lives). Raises
  /// EListError "List index out of bounds (%d)" unless 0 <= Index < Count.
  TZRNaiveBayesClass* GetItem(Integer Index) const;
  /// The winning label.
  Real GetResultClass() const noexcept { return FResultClass; }

protected:
  TZRNaiveBayesResult() = default;

private:
  friend class TZRNaiveBayes; // fills the list

  Real FResultClass = 0.0;
};

/// The result event: an object and one of its methods, called synchronously
/// with the classifier, the classified vector and the result list. Made with
/// `MakeEvent<&TForm1::ZRNaiveBayes1Result>(Form)`; a stored form names the
/// method. Copying it copies two pointers, so a classifier takes a copy for
/// every call and a handler may reassign the event while it runs. The object
/// is not owned: it must outlive the assignment.
ZR_EVENT(TZRNaiveBayesResultEvent,
         void(TObject* ASender, const TRef<IQDRealBuffer>& AFeatures, TZRNaiveBayesResult* AResult));

using TZRRealArray = std::vector<Real>;
using TZRRealArray2 = std::vector<TZRRealArray>;
using TZRRealArray3 = std::vector<TZRRealArray2>;
using TZRIntegerArray2 = std::vector<std::vector<Integer>>;

/// The normal Bayes classifier. C is the number of classes (the label count),
/// n the feature count fixed by the last full training; class c runs over
/// 0..C-1 in the order its label was first met.
class TZRNaiveBayes : public TZRTrainableBasicClassifier
{
  ZR_CLASS(TZRNaiveBayes, TZRTrainableBasicClassifier)
public:
  /// An empty model with an empty label table; OnResult unassigned.
  explicit TZRNaiveBayes(TComponent* AOwner);
  ~TZRNaiveBayes() override;

  using TZRTrainableBasicClassifier::Train;
  /// Trains from one feature vector per item of ATraingFeatures (a matrix
  /// gives one item per row) with the label of item r at AResposes[r]. With
  /// AUpdate false the model is built from scratch; with AUpdate true the
  /// samples are added to the present sums and every class is recomputed.
  ///
  /// The model changes only when training succeeds: on any error it is left
  /// as it was. Raises EZRClassifierError when an argument is empty, an item
  /// is missing, the items differ in length, there are fewer responses than
  /// items, (AUpdate true) an item's length differs from the model's n or a
  /// label is new to the model, or the covariance of a class is not finite
  /// (feature values so large that the sums overflow); raises
  /// EQDDLLLoadError when the bridge or one of its functions is missing.
  ///
  /// Memory beyond the model is one item at a time (none for a matrix, whose
  /// rows are read in place) and one n x n work matrix.
  void Train(const TRef<IQDRealBufferArray>& ATraingFeatures, const TRef<IQDRealBuffer>& AResposes,
             Boolean AUpdate) override;
  /// Scores AFeatures against every class, calls OnResult (when assigned)
  /// with the result list, and sends the prediction (SendPrediction); there
  /// is no return value. Raises
  /// EZRClassifierError, before OnResult is called, when AFeatures is empty,
  /// the model is empty, AFeatures' size differs from n, or no score is below
  /// 1.7E308 (a value of AFeatures that is not finite, or scores that
  /// overflow). An error raised by the handler propagates and skips
  /// SendPrediction; the result list is released either way.
  void Predict(const TRef<IQDRealBuffer>& AFeatures);
  /// Holds a reference to AFeatures while it calls Predict.
  void ProcessFeatures(const TRef<IQDRealBuffer>& AFeatures) override;
  /// Empties the label table and the model.
  void Clear();

  /// Reads "TrainedData" (see the file comment) into a new model and puts it
  /// in place of this one only when the whole value is read and consistent;
  /// raises EReadError otherwise.
  void ReadTrainedData(TReader& AReader) override;
  /// Writes the model as "TrainedData"; an empty model as C = n = 0 with
  /// empty lists.
  void WriteTrainedData(TWriter& AWriter) override;

  /// Property `OutputPin`: the scores of every prediction, one real buffer
  /// of C values in class order (owned).
  TXNZRRealFeaturesSourcePin* GetOutputPin() const noexcept { return FOutputPin.get(); }

  /// Property `OnResult`. Setting it takes the component's write section.
  const TZRNaiveBayesResultEvent& GetOnResult() const noexcept { return FOnResult; }
  void SetOnResult(const TZRNaiveBayesResultEvent& AValue);

  /// C: the number of classes (labels) of the model.
  Integer LabelCount() const noexcept { return FLabels.GetCount(); }
  /// The label of class AClass; ERangeError outside 0..C-1.
  Real Label(Integer AClass) const { return FLabels.GetLabel(AClass); }
  /// n as the model holds it: the length of the first class's counts, 0 when
  /// there is no class.
  Integer FeatureCount() const noexcept;
  /// The training samples counted for class AClass (0 for a model of no
  /// features); ERangeError outside 0..C-1.
  Integer SampleCount(Integer AClass) const;

protected:
  /// Runs after OnResult in every Predict whose handler returned (or that has
  /// none), with the finished result list: submits ResultClass on
  /// ClassOutputPin (SubmitReal), then a new real buffer of the C scores in
  /// class order on OutputPin (SubmitBuffer). Unlinked pins cost a few loads:
  /// the score buffer is made only when OutputPin reaches anyone. An error a
  /// class output receiver raises propagates and the scores are not sent.
  virtual void SendPrediction(TZRNaiveBayesResult& AResult);

  TZRLabels FLabels;                 // class labels; index = class index
  TZRIntegerArray2 FCount;           // [C][n] samples counted for feature i
  TZRRealArray2 FSum;                // [C][n] sum of feature i
  TZRRealArray2 FAvg;                // [C][n] mean of feature i
  TZRRealArray2 FInvEigenValues;     // [C][n] 1 / floored eigenvalue i
  TZRRealArray3 FProductSum;         // [C][n][n] sum of x_i * x_j (symmetric)
  TZRRealArray3 FCovRotateMats;      // [C][n][n] row i: eigenvector of eigenvalue i
  TZRRealArray FClasses;             // [C] ln det of the floored covariance, or -700.0
  TZRNaiveBayesResultEvent FOnResult; // set under FLock's write section; read unlocked by Predict

private:
  TObjectPtr<TXNZRRealFeaturesSourcePin> FOutputPin; // owned
};

/// Registers TZRNaiveBayes with the class registry, so that a stored form
/// can create it. Runs once at program start-up; calling it again does
/// nothing.
void ZRNaiveBayesStart();
