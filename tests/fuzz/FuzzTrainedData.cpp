// Bytes as a stored classifier: a component stream read into a TZRNaiveBayes,
// whose "TrainedData" (a list of C, n, the labels and the model's arrays) is
// what the reader must check. Whatever it accepts must be a model that
// Predict and Train can use without reading past an array:
//
// - the bytes are read into a classifier (ReadComponentFromBytes); an
//   EReadError, or any other library error, is a refusal and ends the run;
// - a model that was read has C labels, C rows of every per-class array of n
//   values each, n x n matrices and C log-determinants, or the run aborts;
// - stored again (SaveTraining True) and read into a second classifier it
//   must give the same stream, byte for byte;
// - a model with classes is used: Predict on n values taken from the input,
//   then Train in update mode with one sample of its first label (which goes
//   through the bridge, so small models only). The classifier's own refusals
//   (EZRClassifierError: values that are not finite, counts at their limit)
//   are allowed.
#include "buffers/QDSimpleDataBuffer.h"
#include "classifier/ZRNaiveBayes.h"
#include "platform/ComponentStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

/// Features up to this count are predicted; up to UpdateFeatures trained on.
constexpr Integer PredictFeatures = 256;
constexpr Integer UpdateFeatures = 16;

/// The model's arrays in view.
class TFuzzNaiveBayes : public TZRNaiveBayes
{
public:
  TFuzzNaiveBayes() : TZRNaiveBayes(nullptr) {}

  bool Consistent() const
  {
    const std::size_t C = static_cast<std::size_t>(LabelCount());
    const std::size_t N = static_cast<std::size_t>(FeatureCount());
    if (FCount.size() != C || FSum.size() != C || FAvg.size() != C || FInvEigenValues.size() != C ||
        FProductSum.size() != C || FCovRotateMats.size() != C || FClasses.size() != C)
      return false;
    for (std::size_t K = 0; K < C; ++K) {
      if (FCount[K].size() != N || FSum[K].size() != N || FAvg[K].size() != N || FInvEigenValues[K].size() != N ||
          FProductSum[K].size() != N || FCovRotateMats[K].size() != N)
        return false;
      for (std::size_t I = 0; I < N; ++I)
        if (FProductSum[K][I].size() != N || FCovRotateMats[K][I].size() != N)
          return false;
    }
    return true;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  const std::span<const Byte> Bytes(AData, ASize);
  TFuzzNaiveBayes Model;
  try {
    ReadComponentFromBytes(Bytes, &Model);
  } catch (const Exception&) {
    return 0;
  }
  if (!Model.Consistent())
    std::abort();

  Model.SetSaveTraining(true);
  const std::vector<Byte> Stored = WriteComponentToBytes(&Model);
  TFuzzNaiveBayes Copy;
  ReadComponentFromBytes(Stored, &Copy); // must not raise
  if (!Copy.Consistent() || WriteComponentToBytes(&Copy) != Stored)
    std::abort();

  const Integer N = Model.FeatureCount();
  if (Model.LabelCount() == 0 || N > PredictFeatures)
    return 0;
  TRef<TQDRealBuffer> X = TQDRealBuffer::CreateSize(static_cast<Cardinal>(N));
  Real* P = X->Write();
  for (Integer I = 0; I < N; ++I) {
    Real V = 0.0;
    const std::size_t At = static_cast<std::size_t>(I) * sizeof(Real);
    if (At + sizeof(Real) <= ASize)
      std::memcpy(&V, AData + At, sizeof(Real));
    P[I] = V;
  }
  try {
    Model.Predict(X);
  } catch (const EZRClassifierError&) {
  }
  if (N > UpdateFeatures)
    return 0;
  try {
    const TRef<TQDRealMatrixBuffer> Rows = TQDRealMatrixBuffer::CreateData(X->Read(), 1, static_cast<Cardinal>(N));
    const Real Label = Model.Label(0);
    Model.Train(Rows->GetMatArrayIntf(), TQDRealBuffer::CreateData(&Label, 1), true);
  } catch (const EZRClassifierError&) {
  }
  if (!Model.Consistent())
    std::abort();
  return 0;
}
