// Trains the Naive Bayes classifier on three small clusters and prints the
// class of a few points, using only the installed headers and libraries.
#include "buffers/QDSimpleDataBuffer.h"
#include "classifier/ZRNaiveBayes.h"
#include "platform/Classes.h"

#include <cstdio>
#include <exception>

namespace {

/// Receives every prediction of the classifier (its OnResult event).
class TPrinter : public TObject
{
public:
  void OnResult(TObject*, const TRef<IQDRealBuffer>& AFeatures, TZRNaiveBayesResult* AResult)
  {
    std::printf("(%g, %g) -> class %g\n", AFeatures->GetItem(0), AFeatures->GetItem(1), AResult->GetResultClass());
  }
};

int Run()
{
  // Four points around each of (0, 0), (10, 0) and (0, 10), labelled 1, 2, 3.
  const Real Points[12][2] = {{0.0, 0.5},   {0.5, 0.0},   {-0.5, 0.2},  {0.2, -0.4},
                              {10.0, 0.5},  {10.5, -0.2}, {9.5, 0.1},   {10.2, 0.6},
                              {0.3, 10.0},  {-0.4, 10.5}, {0.1, 9.6},   {0.6, 10.3}};
  const Real Labels[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};

  TRef<TQDRealMatrixBuffer> Features = TQDRealMatrixBuffer::CreateData(&Points[0][0], 12, 2);
  TRef<TQDRealBuffer> Responses = TQDRealBuffer::CreateData(Labels, 12);

  TObjectPtr<TZRNaiveBayes> Classifier(NewObject<TZRNaiveBayes>(nullptr));
  Classifier->Train(Features->GetMatArrayIntf(), Responses, false);

  TPrinter Printer;
  Classifier->SetOnResult(MakeEvent<&TPrinter::OnResult>(&Printer));
  const Real Probes[4][2] = {{0.4, 0.3}, {9.0, 1.0}, {1.0, 8.0}, {6.0, 1.0}};
  for (const auto& P : Probes)
    Classifier->Predict(TQDRealBuffer::CreateData(P, 2));
  Classifier->SetOnResult({});
  return 0;
}

} // namespace

int main()
{
  try {
    return Run();
  } catch (const std::exception& E) { // the library's Exception is one
    std::fprintf(stderr, "zrnb_consumer: %s\n", E.what());
  }
  return 1;
}
