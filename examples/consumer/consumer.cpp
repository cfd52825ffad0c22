// Trains the Naive Bayes classifier on three small clusters, links a real
// buffer source pin to its input and its class output to a real value sink,
// and prints the class of each point sent, using only the installed headers
// and libraries.
#include "buffers/QDStreamTypes.h"
#include "classifier/ZRNaiveBayes.h"
#include "pins/XNStdTypes.h"

#include <cstdio>
#include <exception>

namespace {

/// Keeps the class that reaches the sink linked to the classifier's class output.
class TClassSink : public TObject
{
public:
  void ClassArrived(TXNPin* /*Sender*/, Real AClass) { Class = AClass; }
  Real Class = 0.0;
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

  // The owner frees the classifier and the pins; our pins go first.
  TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
  auto* Classifier = NewObject<TZRNaiveBayes>(Owner.get());
  Classifier->Train(Features->GetMatArrayIntf(), Responses, false);

  TClassSink Sink;
  TObjectPtr<TQDXNRealSourcePin> Points2D(NewObject<TQDXNRealSourcePin>(Owner.get()));
  TObjectPtr<TXNRealSinkPin> Classes(
      NewObject<TXNRealSinkPin>(Owner.get(), nullptr, MakeEvent<&TClassSink::ClassArrived>(&Sink)));
  // The source sends real buffers, the input takes "Real features": the
  // registered converter is spliced into the link.
  if (!Points2D->Connect(Classifier->GetInputPin()) || !Classifier->GetClassOutputPin()->Connect(Classes.get())) {
    std::fprintf(stderr, "zrnb_consumer: a link was refused\n");
    return 1;
  }

  const Real Probes[4][2] = {{0.4, 0.3}, {9.0, 1.0}, {1.0, 8.0}, {6.0, 1.0}};
  for (const auto& P : Probes) {
    Points2D->SubmitBuffer(TQDRealBuffer::CreateData(P, 2)); // the class has arrived when it returns
    std::printf("(%g, %g) -> class %g\n", P[0], P[1], Sink.Class);
  }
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
