#include "classifier/ZRNaiveBayes.h"

#include "classifier/YHOpenCV.h"
#include "platform/ComponentStream.h"
#include "platform/Exceptions.h"
#include "platform/ModuleStart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {
/// Eigenvalues below this (or not a number) are raised to it. The double
/// nearest to the decimal, not the single-precision epsilon.
constexpr Real EigenValueFloor = 1.192092896E-07;
/// The log-determinant when the determinant underflows to zero.
constexpr Real NoLogDet = -700.0;
/// Scores must be below this to win.
constexpr Real ScoreLimit = 1.7E308;
/// Feature vectors up to this length need no heap for the difference vector.
constexpr std::size_t InlineFeatures = 8;

[[noreturn]] void Fail(std::string AMessage)
{
  throw EZRClassifierError(std::move(AMessage));
}

/// The shortest text that reads back as ALabel (2.0 gives "2").
std::string LabelText(Real ALabel)
{
  char Text[32];
  const std::to_chars_result End = std::to_chars(Text, Text + sizeof Text, ALabel);
  return std::string(Text, End.ptr);
}

[[noreturn]] void FailNotFinite(Real ALabel)
{
  Fail(Format("Train: the covariance of class %s is not finite: feature values too large",
              LabelText(ALabel).c_str()));
}

/// The arrays of a model that Train builds beside the present one.
struct TModelArrays
{
  TZRIntegerArray2 Count;
  TZRRealArray2 Sum;
  TZRRealArray3 ProductSum;
  TZRRealArray2 Avg;
  TZRRealArray2 InvEigenValues;
  TZRRealArray3 CovRotateMats;
  TZRRealArray Classes;

  /// Sums of one more class of AN features, all zero.
  void AddSums(std::size_t AN)
  {
    Count.emplace_back(AN, 0);
    Sum.emplace_back(AN, 0.0);
    ProductSum.emplace_back(AN, TZRRealArray(AN, 0.0));
  }

  /// Adds sample AP (AN values) to the sums of class AClass: the upper
  /// triangle of the product sums only, with the diagonal.
  void Accumulate(std::size_t AClass, const Real* AP, std::size_t AN)
  {
    std::vector<Integer>& ClassCount = Count[AClass];
    TZRRealArray& ClassSum = Sum[AClass];
    TZRRealArray2& ClassProductSum = ProductSum[AClass];
    for (std::size_t I = 0; I < AN; ++I) {
      const Real V = AP[I];
      ClassSum[I] += V;
      ClassCount[I] += 1;
      TZRRealArray& Row = ClassProductSum[I];
      for (std::size_t J = I; J < AN; ++J)
        Row[J] += AP[J] * V;
    }
  }

  /// Room for what ComputeClass works out: AC classes of AN features.
  void AddResults(std::size_t AC, std::size_t AN)
  {
    Avg.assign(AC, TZRRealArray(AN, 0.0));
    InvEigenValues.assign(AC, TZRRealArray(AN, 0.0));
    CovRotateMats.assign(AC, TZRRealArray2(AN, TZRRealArray(AN, 0.0)));
    Classes.assign(AC, 0.0);
  }
};

/// Means, covariance, decomposition and log-determinant of class AClass (label
/// ALabel, AN features) from its sums; ACov is work space of AN x AN values.
/// Raises EZRClassifierError when the covariance or its decomposition is not
/// finite, or the bridge fails otherwise.
void ComputeClass(TModelArrays& AModel, std::size_t AClass, std::size_t AN, std::vector<Real>& ACov,
                  Real ALabel)
{
  const std::size_t N = AN;
  TZRRealArray2& ProductSum = AModel.ProductSum[AClass];
  const std::vector<Integer>& Count = AModel.Count[AClass];
  const TZRRealArray& Sum = AModel.Sum[AClass];
  TZRRealArray& Avg = AModel.Avg[AClass];
  Real Det = 1.0;

  for (std::size_t I = 0; I < N; ++I)
    for (std::size_t J = 0; J < I; ++J)
      ProductSum[I][J] = ProductSum[J][I];

  for (std::size_t I = 0; I < N; ++I)
    Avg[I] = Count[I] > 0 ? Sum[I] / Count[I] : 0.0;

  // Lower triangle, in exactly this order of operations; one sample leaves
  // the sums undivided (an all-zero covariance). Every element of ACov is
  // written below, so nothing of the previous class survives.
  for (std::size_t R = 0; R < N; ++R) {
    const Real Mr = Avg[R];
    const Real Sr = Sum[R];
    const Integer Nr = Count[R];
    for (std::size_t K = 0; K <= R; ++K) {
      const Real Mk = Avg[K];
      const Real Sk = Sum[K];
      const Real P = ProductSum[R][K];
      Real V = ((P - Mr * Sk) - Mk * Sr) + Mr * Mk * Nr;
      if (Nr > 1)
        V = V / (Nr - 1);
      // Sums past the range of doubles (values of about 1e154 and more)
      // leave infinities or NaN here; no decomposition can mend that.
      if (!std::isfinite(V))
        FailNotFinite(ALabel);
      ACov[R * N + K] = V;
    }
  }
  for (std::size_t I = 0; I < N; ++I)
    for (std::size_t J = I + 1; J < N; ++J)
      ACov[I * N + J] = ACov[J * N + I];

  // The decomposition: singular values of the symmetric covariance (its
  // eigenvalues) and U transposed, row i paired with w[i].
  TZRRealArray& W = AModel.InvEigenValues[AClass];
  TZRRealArray2& Rotation = AModel.CovRotateMats[AClass];
  {
    const Integer Ni = static_cast<Integer>(N);
    TYHMatrix A(Ni, Ni);
    TYHMatrix Wm(1, Ni);
    TYHMatrix U(Ni, Ni);
    auto Check = [ALabel](Integer AStatus) {
      if (AStatus == YHOpenCV::CV_STS_NOT_FINITE)
        FailNotFinite(ALabel);
      if (AStatus != YHOpenCV::CV_STS_OK)
        Fail(Format("Train: the decomposition of the covariance of class %s failed (bridge status %d)",
                    LabelText(ALabel).c_str(), AStatus));
    };
    for (Integer I = 0; I < Ni; ++I)
      for (Integer J = 0; J < Ni; ++J)
        Check(YHOpenCV::cvSetMatItem(A.Get(), I, J, ACov[static_cast<std::size_t>(I) * N + J]));
    Check(YHOpenCV::cvSVD(A.Get(), Wm.Get(), U.Get(), nullptr, YHOpenCV::CV_SVD_U_T));
    for (Integer I = 0; I < Ni; ++I) {
      W[static_cast<std::size_t>(I)] = YHOpenCV::cvGetMatItem(Wm.Get(), 0, I);
      TZRRealArray& Row = Rotation[static_cast<std::size_t>(I)];
      for (Integer J = 0; J < Ni; ++J)
        Row[static_cast<std::size_t>(J)] = YHOpenCV::cvGetMatItem(U.Get(), I, J);
    }
    U.Release();
    Wm.Release();
    A.Release();
  }

  for (std::size_t I = 0; I < N; ++I)
    if (!(W[I] >= EigenValueFloor)) // also catches NaN
      W[I] = EigenValueFloor;
  for (std::size_t I = 0; I < N; ++I)
    Det = Det * W[I];
  Real LogDet = NoLogDet;
  if (Det > 0.0 && Det <= std::numeric_limits<Real>::max()) {
    LogDet = std::log(Det);
  } else if (Det > 0.0) {
    // The product overflowed (many features, or large variances) although
    // every eigenvalue is finite: their logarithms add up to the finite
    // log-determinant. An infinite one would make every score of the class
    // infinite, and no input could ever be classified.
    LogDet = 0.0;
    for (std::size_t I = 0; I < N; ++I)
      LogDet += std::log(W[I]);
  }
  for (std::size_t I = 0; I < N; ++I)
    W[I] = 1.0 / W[I];
  AModel.Classes[AClass] = LogDet;
}
} // namespace

// ---------------------------------------------------------------------------
// TZRNaiveBayesResult
// ---------------------------------------------------------------------------

TRef<TZRNaiveBayesResult> TZRNaiveBayesResult::Create()
{
  return TRef<TZRNaiveBayesResult>(new TZRNaiveBayesResult);
}

std::int32_t TZRNaiveBayesResult::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IZRNaiveBayesResult>(this, AIID, AObj))
    return S_OK;
  return TKJObjectList::QueryInterface(AIID, AObj);
}

TZRNaiveBayesClass* TZRNaiveBayesResult::GetItem(Integer Index) const
{
  if (Index < 0 || Index >= GetCount())
    throw EListError(Format(SListIndexError, Index));
  // Only TZRNaiveBayes fills the list, and only with classes.
  return static_cast<TZRNaiveBayesClass*>(ItemAt(Index));
}

// ---------------------------------------------------------------------------
// TZRNaiveBayes
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TZRNaiveBayes,
  ZR_PROPERTY(OutputPin, &TZRNaiveBayes::GetOutputPin),
  ZR_PROPERTY(OnResult, &TZRNaiveBayes::GetOnResult, &TZRNaiveBayes::SetOnResult))

TZRNaiveBayes::TZRNaiveBayes(TComponent* AOwner) : TZRTrainableBasicClassifier(AOwner)
{
  // Nothing that sinks send back is answered: no operation event.
  FOutputPin.reset(NewObject<TXNZRRealFeaturesSourcePin>(this, TRef<IXNLock>(FLock.Get())));
  FOutputPin->FunctionSources().Add(GetInputPin());
}

TZRNaiveBayes::~TZRNaiveBayes()
{
  // The inputs go first: a delivery into one may still send through
  // OutputPin.
  ReleaseInputPins();
  FOutputPin.reset();
}

void TZRNaiveBayes::SetOnResult(const TZRNaiveBayesResultEvent& AValue)
{
  const TRef<IXNLockSection> Section = FLock->WriteLock();
  FOnResult = AValue;
}

void TZRNaiveBayes::ProcessFeatures(const TRef<IQDRealBuffer>& AFeatures)
{
  // The caller's reference may be the only one and go while Predict runs.
  const TRef<IQDRealBuffer> Features = AFeatures;
  Predict(Features);
}

void TZRNaiveBayes::SendPrediction(TZRNaiveBayesResult& AResult)
{
  GetClassOutputPin()->SubmitReal(AResult.GetResultClass());
  if (!FOutputPin->HasReceivers())
    return;
  const Integer C = AResult.GetCount();
  const TRef<TQDRealBuffer> Scores = TQDRealBuffer::CreateSize(static_cast<Cardinal>(C));
  Real* Out = Scores->Write();
  for (Integer Q = 0; Q < C; ++Q)
    Out[Q] = AResult.GetItem(Q)->GetProbability();
  FOutputPin->SubmitBuffer(Scores);
}

Integer TZRNaiveBayes::SampleCount(Integer AClass) const
{
  FLabels.GetLabel(AClass); // the range check
  const std::vector<Integer>& Counts = FCount[static_cast<std::size_t>(AClass)];
  return Counts.empty() ? 0 : Counts.front();
}

Integer TZRNaiveBayes::FeatureCount() const noexcept
{
  return FCount.empty() ? 0 : static_cast<Integer>(FCount.front().size());
}

void TZRNaiveBayes::Clear()
{
  FLabels.Clear();
  FCount.clear();
  FSum.clear();
  FAvg.clear();
  FInvEigenValues.clear();
  FProductSum.clear();
  FCovRotateMats.clear();
  FClasses.clear();
}

void TZRNaiveBayes::Train(const TRef<IQDRealBufferArray>& ATraingFeatures,
                          const TRef<IQDRealBuffer>& AResposes, Boolean AUpdate)
{
  // The new model is built beside the present one and takes its place only
  // when every class is computed, so a refused or failed call leaves the
  // model as it was.
  if (!ATraingFeatures)
    Fail("Train: no training features");
  if (!AResposes)
    Fail("Train: no responses");
  const Integer Rows = ATraingFeatures->GetCount();
  const Integer Responses = static_cast<Integer>(AResposes->GetSize());
  if (Responses < Rows)
    Fail(Format("Train: %d training items but only %d responses", Rows, Responses));
  const Real* Labels = AResposes->Read();

  // In update mode the model's n and labels stay; the items must match them,
  // or sums of different shapes would be mixed.
  TZRLabels NewLabels; // a full training's label table
  TModelArrays New;
  std::size_t N = 0;
  if (AUpdate) {
    New.Count = FCount;
    New.Sum = FSum;
    New.ProductSum = FProductSum;
    N = static_cast<std::size_t>(FeatureCount());
  }

  // One item at a time, checked and added to the sums, so that training
  // holds no more than one item beside the data. A matrix lends its rows in
  // place; any other array hands out its items one by one.
  const TRef<IQDRealMatrixBuffer> Matrix = Query<IQDRealMatrixBuffer>(ATraingFeatures);
  const Real* MatrixData = Matrix ? Matrix->Read() : nullptr;
  const std::size_t MatrixCols = Matrix ? static_cast<std::size_t>(Matrix->GetCols()) : 0;
  for (Integer R = 0; R < Rows; ++R) {
    TRef<IQDRealBuffer> Item;
    const Real* P = nullptr;
    std::size_t Size = 0;
    if (Matrix) {
      P = MatrixData + static_cast<std::size_t>(R) * MatrixCols;
      Size = MatrixCols;
    } else {
      Item = ATraingFeatures->GetItem(R);
      if (!Item)
        Fail(Format("Train: training item %d is missing", R));
      P = Item->Read();
      Size = Item->GetSize();
    }
    if (R == 0) {
      if (AUpdate && Size != N)
        Fail(Format("Train: the training items have %d features, the model has %d", static_cast<Integer>(Size),
                    static_cast<Integer>(N)));
      N = Size;
    } else if (Size != N) {
      Fail(Format("Train: training item %d has %d features, item 0 has %d", R, static_cast<Integer>(Size),
                  static_cast<Integer>(N)));
    }
    Integer Class = 0;
    if (AUpdate) {
      if (!FLabels.FindLabel(Labels[R], Class))
        Fail(Format("Train: label %s of item %d is not in the model", LabelText(Labels[R]).c_str(), R));
      // Every count of a class is the same (a stored model is checked for
      // that when it is read), so the first tells.
      const std::vector<Integer>& Counts = New.Count[static_cast<std::size_t>(Class)];
      if (!Counts.empty() && Counts.front() == std::numeric_limits<Integer>::max())
        Fail(Format("Train: class %s would count more than %d samples", LabelText(Labels[R]).c_str(),
                    std::numeric_limits<Integer>::max()));
    } else {
      Class = NewLabels.AddLabel(Labels[R]);
      if (static_cast<std::size_t>(Class) == New.Count.size())
        New.AddSums(N);
    }
    New.Accumulate(static_cast<std::size_t>(Class), P, N);
  }

  const TZRLabels& Table = AUpdate ? FLabels : NewLabels;
  const std::size_t C = New.Count.size();
  New.AddResults(C, N);
  std::vector<Real> Cov(N * N);
  for (std::size_t Class = 0; Class < C; ++Class)
    ComputeClass(New, Class, N, Cov, Table.GetLabel(static_cast<Integer>(Class)));

  // Nothing below can fail.
  if (!AUpdate)
    FLabels.Swap(NewLabels);
  FCount.swap(New.Count);
  FSum.swap(New.Sum);
  FProductSum.swap(New.ProductSum);
  FAvg.swap(New.Avg);
  FInvEigenValues.swap(New.InvEigenValues);
  FCovRotateMats.swap(New.CovRotateMats);
  FClasses.swap(New.Classes);
}

void TZRNaiveBayes::Predict(const TRef<IQDRealBuffer>& AFeatures)
{
  if (!AFeatures)
    Fail("Predict: no feature vector");
  const Integer C = FLabels.GetCount();
  if (C == 0)
    Fail("Predict: the model is not trained");
  const std::size_t M = AFeatures->GetSize();
  if (M != static_cast<std::size_t>(FeatureCount()))
    Fail(Format("Predict: the feature vector has %d values, the model has %d",
                static_cast<Integer>(M), FeatureCount()));

  TRef<TZRNaiveBayesResult> Result = TZRNaiveBayesResult::Create();
  Result->ReserveItems(C);
  const Real* X = AFeatures->Read();
  Real DiffInline[InlineFeatures];
  std::vector<Real> DiffHeap;
  Real* Diff = DiffInline;
  if (M > InlineFeatures) {
    DiffHeap.resize(M);
    Diff = DiffHeap.data();
  }

  Real Best = ScoreLimit;
  Integer BestClass = -1;
  for (Integer Class = 0; Class < C; ++Class) {
    const std::size_t Cz = static_cast<std::size_t>(Class);
    Real Score = FClasses[Cz];
    const Real* Avg = FAvg[Cz].data();
    for (std::size_t I = 0; I < M; ++I)
      Diff[I] = Avg[I] - X[I];
    // t[i] is finished before it enters the score, and the score takes the
    // terms in index order, as a separate t array would.
    const Real* InvEigen = FInvEigenValues[Cz].data();
    const TZRRealArray2& Rotation = FCovRotateMats[Cz];
    for (std::size_t I = 0; I < M; ++I) {
      const Real* Row = Rotation[I].data();
      Real T = 0.0;
      for (std::size_t J = 0; J < M; ++J)
        T = Diff[J] * Row[J] + T;
      Score = T * T * InvEigen[I] + Score;
    }
    if (Score < Best) { // strict: on a tie the earlier class keeps the win
      Best = Score;
      BestClass = Class;
    }
    Result->AddItem<TZRNaiveBayesClass>(FLabels.GetLabel(Class), Score);
  }
  if (BestClass < 0) {
    // Only an input that is not finite, or scores past the range of doubles,
    // leave every class without a score below the limit.
    for (std::size_t I = 0; I < M; ++I)
      if (!std::isfinite(X[I]))
        Fail(Format("Predict: value %d of the feature vector is not finite", static_cast<Integer>(I)));
    Fail("Predict: every class score overflows (none is below 1.7E308)");
  }
  Result->FResultClass = FLabels.GetLabel(BestClass);

  // A copy: the handler may reassign OnResult while it runs.
  const TZRNaiveBayesResultEvent Handler = FOnResult;
  if (Handler)
    Handler(this, AFeatures, Result.Get());
  SendPrediction(*Result);
}

// ---------------------------------------------------------------------------
// TrainedData
// ---------------------------------------------------------------------------

namespace {

/// Reads one "TrainedData" value into a model of its own, checking every
/// length against the stored C and n as it goes, so that nothing is kept
/// that Predict or Train could read past. Memory grows with the values
/// actually read, never with the counts the value claims.
class TTrainedDataReader
{
public:
  explicit TTrainedDataReader(TReader& AReader) : R(AReader) {}

  void Read(TZRLabels& ALabels, TModelArrays& AModel)
  {
    R.ReadListBegin();
    C = ReadCount("a class count");
    N = ReadCount("a feature count");
    if (C == 0 && N != 0)
      Fail(Format("a model without classes has %lld features", static_cast<long long>(N)), Start);
    ReadLabels(ALabels);
    ReadRows(AModel.Count, "counts", N, [this] { return ReadSampleCount(); });
    ReadRows(AModel.Sum, "sums", N, [this] { return R.ReadFloat(); });
    ReadRows(AModel.Avg, "means", N, [this] { return R.ReadFloat(); });
    ReadRows(AModel.InvEigenValues, "inverse eigenvalues", N, [this] { return R.ReadFloat(); });
    ReadMatrices(AModel.ProductSum, "product sums");
    ReadMatrices(AModel.CovRotateMats, "rotations");
    ReadList(AModel.Classes, "log-determinants");
    R.ReadListEnd();
  }

private:
  [[noreturn]] void Fail(const std::string& AWhat, std::size_t AAt) const { R.Error("TrainedData: " + AWhat, AAt); }

  Int64 ReadCount(const char* AWhat)
  {
    Start = R.Position();
    const Integer V = R.ReadInteger();
    if (V < 0)
      Fail(Format("%s of 0 or more expected, found %d", AWhat, V), Start);
    return V;
  }

  /// After the last of AGot items of a list whose end is next: it must
  /// have held AWant.
  void ExpectEnd(Int64 AGot, Int64 AWant, const char* AWhat, const char* AItems)
  {
    if (AGot != AWant)
      Fail(Format("%s: %lld %s expected, found %lld", AWhat, static_cast<long long>(AWant), AItems,
                  static_cast<long long>(AGot)),
           R.Position());
  }
  /// Before one more item of a list that already holds AGot.
  void ExpectMore(Int64 AGot, Int64 AWant, const char* AWhat, const char* AItems)
  {
    if (AGot >= AWant)
      Fail(Format("%s: %lld %s expected, found more", AWhat, static_cast<long long>(AWant), AItems), R.Position());
  }

  /// A class counts its samples once per feature: every count of a class is
  /// the same, and none is negative.
  Integer ReadSampleCount()
  {
    const std::size_t At = R.Position();
    const Integer V = R.ReadInteger();
    if (V < 0)
      Fail(Format("counts: a sample count of 0 or more expected, found %d", V), At);
    if (FRowStart && !FRowStart->empty() && V != FRowStart->front())
      Fail(Format("counts: a class counts %d samples for feature 0 and %d for feature %d", FRowStart->front(), V,
                  static_cast<Integer>(FRowStart->size())),
           At);
    return V;
  }

  void ReadLabels(TZRLabels& ALabels)
  {
    R.ReadListBegin();
    Int64 Got = 0;
    while (!R.EndOfList()) {
      ExpectMore(Got, C, "labels", "values");
      const std::size_t At = R.Position();
      const Real Label = R.ReadFloat();
      if (ALabels.AddLabel(Label) != Got)
        Fail("label " + LabelText(Label) + " repeats", At);
      ++Got;
    }
    ExpectEnd(Got, C, "labels", "values");
    R.ReadListEnd();
  }

  template <class T, class F>
  void ReadRows(std::vector<std::vector<T>>& AOut, const char* AWhat, Int64 ALength, F AReadValue)
  {
    R.ReadListBegin();
    while (!R.EndOfList()) {
      ExpectMore(static_cast<Int64>(AOut.size()), C, AWhat, "classes");
      std::vector<T>& Row = AOut.emplace_back();
      if constexpr (std::is_same_v<T, Integer>)
        FRowStart = &Row;
      R.ReadListBegin();
      while (!R.EndOfList()) {
        ExpectMore(static_cast<Int64>(Row.size()), ALength, AWhat, "values per class");
        Row.push_back(AReadValue());
      }
      ExpectEnd(static_cast<Int64>(Row.size()), ALength, AWhat, "values per class");
      R.ReadListEnd();
    }
    ExpectEnd(static_cast<Int64>(AOut.size()), C, AWhat, "classes");
    R.ReadListEnd();
  }

  /// n x n values per class, row after row.
  void ReadMatrices(TZRRealArray3& AOut, const char* AWhat)
  {
    const Int64 Values = N * N; // below 2^62: n is a 32-bit integer
    R.ReadListBegin();
    while (!R.EndOfList()) {
      ExpectMore(static_cast<Int64>(AOut.size()), C, AWhat, "classes");
      TZRRealArray2& Matrix = AOut.emplace_back();
      Int64 Got = 0;
      R.ReadListBegin();
      while (!R.EndOfList()) {
        ExpectMore(Got, Values, AWhat, "values per class");
        if (Got % N == 0)
          Matrix.emplace_back().reserve(static_cast<std::size_t>(std::min<Int64>(N, 4096)));
        Matrix.back().push_back(R.ReadFloat());
        ++Got;
      }
      ExpectEnd(Got, Values, AWhat, "values per class");
      R.ReadListEnd();
    }
    ExpectEnd(static_cast<Int64>(AOut.size()), C, AWhat, "classes");
    R.ReadListEnd();
  }

  void ReadList(TZRRealArray& AOut, const char* AWhat)
  {
    R.ReadListBegin();
    while (!R.EndOfList()) {
      ExpectMore(static_cast<Int64>(AOut.size()), C, AWhat, "values");
      AOut.push_back(R.ReadFloat());
    }
    ExpectEnd(static_cast<Int64>(AOut.size()), C, AWhat, "values");
    R.ReadListEnd();
  }

  TReader& R;
  Int64 C = 0;
  Int64 N = 0;
  std::size_t Start = 0;                          // of the count read last
  const std::vector<Integer>* FRowStart = nullptr; // the counts of the class being read
};

template <class T, class F>
void WriteRows(TWriter& AWriter, const std::vector<std::vector<T>>& ARows, F AWriteValue)
{
  AWriter.WriteListBegin();
  for (const std::vector<T>& Row : ARows) {
    AWriter.WriteListBegin();
    for (const T& V : Row)
      AWriteValue(V);
    AWriter.WriteListEnd();
  }
  AWriter.WriteListEnd();
}

void WriteMatrices(TWriter& AWriter, const TZRRealArray3& AMatrices)
{
  AWriter.WriteListBegin();
  for (const TZRRealArray2& Matrix : AMatrices) {
    AWriter.WriteListBegin();
    for (const TZRRealArray& Row : Matrix)
      for (Real V : Row)
        AWriter.WriteFloat(V);
    AWriter.WriteListEnd();
  }
  AWriter.WriteListEnd();
}

} // namespace

void TZRNaiveBayes::WriteTrainedData(TWriter& AWriter)
{
  auto WriteReal = [&AWriter](Real V) { AWriter.WriteFloat(V); };
  AWriter.WriteListBegin();
  AWriter.WriteInteger(FLabels.GetCount());
  AWriter.WriteInteger(FeatureCount());
  AWriter.WriteListBegin();
  for (Integer I = 0; I < FLabels.GetCount(); ++I)
    AWriter.WriteFloat(FLabels.GetLabel(I));
  AWriter.WriteListEnd();
  WriteRows(AWriter, FCount, [&AWriter](Integer V) { AWriter.WriteInteger(V); });
  WriteRows(AWriter, FSum, WriteReal);
  WriteRows(AWriter, FAvg, WriteReal);
  WriteRows(AWriter, FInvEigenValues, WriteReal);
  WriteMatrices(AWriter, FProductSum);
  WriteMatrices(AWriter, FCovRotateMats);
  AWriter.WriteListBegin();
  for (Real V : FClasses)
    AWriter.WriteFloat(V);
  AWriter.WriteListEnd();
  AWriter.WriteListEnd();
}

void TZRNaiveBayes::ReadTrainedData(TReader& AReader)
{
  TZRLabels Labels;
  TModelArrays Model;
  TTrainedDataReader(AReader).Read(Labels, Model);
  // Nothing below can fail.
  FLabels.Swap(Labels);
  FCount.swap(Model.Count);
  FSum.swap(Model.Sum);
  FAvg.swap(Model.Avg);
  FInvEigenValues.swap(Model.InvEigenValues);
  FProductSum.swap(Model.ProductSum);
  FCovRotateMats.swap(Model.CovRotateMats);
  FClasses.swap(Model.Classes);
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

namespace {
constinit TModuleStart GStart;
// Stored forms may name the class as soon as the program runs.
[[maybe_unused]] const bool GStarted = (ZRNaiveBayesStart(), true);
} // namespace

void ZRNaiveBayesStart()
{
  GStart.Start([] { RegisterClass(TZRNaiveBayes::StaticClass()); });
}
