// The classifier in a pipeline of pins.
//
//   Teacher  --training-->  Classifier.TrainingInputPin
//   Vectors  --features-->  Classifier.InputPin     (a real buffer source: the
//                                                    "Real features" converter
//                                                    sits in between)
//   Classifier.ClassOutputPin  --label-->   Classes (a real value sink)
//   Classifier.OutputPin       --scores-->  Scores  (a real buffer sink)
//
// Everything runs on this thread: a submit returns when every sink has run.
#include "buffers/QDStreamTypes.h"
#include "classifier/ZRNaiveBayes.h"
#include "pins/XNStdTypes.h"

#include <cstdio>
#include <vector>

namespace {

/// Keeps what reaches the two sinks.
class TArrivals : public TObject
{
public:
  void ClassArrived(TXNPin* /*Sender*/, Real AClass) { Class = AClass; }

  TXNNotifyResult ScoresArrived(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/, IXNNotifyOperation* AOperation,
                                TXNNotifyState /*State*/)
  {
    // A buffer sink gets every operation; the scores come as a supplied buffer.
    if (auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(AOperation)) {
      const TRef<IQDRealBuffer> Buffer = Cast<IQDRealBuffer>(Supplied->Buffer);
      Scores.assign(Buffer->Read(), Buffer->Read() + Buffer->GetSize());
    }
    return {};
  }

  Real Class = 0.0;
  std::vector<Real> Scores; // one per class, in the order the labels were met
};

} // namespace

int main()
{
  try {
    // The owner of the classifier and of our own pins (our pins go first).
    TObjectPtr<TComponent> Form(NewObject<TComponent>(nullptr));
    auto* Classifier = NewObject<TZRNaiveBayes>(Form.get());
    TArrivals Arrivals;
    TObjectPtr<TXNZRRealTrainingSourcePin> Teacher(NewObject<TXNZRRealTrainingSourcePin>(Form.get()));
    TObjectPtr<TQDXNRealSourcePin> Vectors(NewObject<TQDXNRealSourcePin>(Form.get()));
    TObjectPtr<TXNRealSinkPin> Classes(
        NewObject<TXNRealSinkPin>(Form.get(), nullptr, MakeEvent<&TArrivals::ClassArrived>(&Arrivals)));
    TObjectPtr<TQDXNRealSinkPin> Scores(
        NewObject<TQDXNRealSinkPin>(Form.get(), nullptr, MakeEvent<&TArrivals::ScoresArrived>(&Arrivals)));

    // Link them. Connect says whether the link exists afterwards. (A real
    // value sink also gets its source's present value as it is linked.)
    if (!Teacher->Connect(Classifier->GetTrainingInputPin()) || !Vectors->Connect(Classifier->GetInputPin()) ||
        !Classifier->GetClassOutputPin()->Connect(Classes.get()) ||
        !Classifier->GetOutputPin()->Connect(Scores.get())) {
      std::fprintf(stderr, "pipeline: a link was refused\n");
      return 1;
    }

    // Train: four points around each of three centres, labelled 1, 2, 3.
    const Real Samples[][3] = {{1.0, 1.2, 1}, {1.4, 0.8, 1}, {0.7, 1.1, 1}, {1.2, 0.6, 1},
                               {5.1, 4.8, 2}, {4.6, 5.3, 2}, {5.4, 5.2, 2}, {4.9, 4.4, 2},
                               {0.8, 5.2, 3}, {1.3, 4.6, 3}, {0.5, 4.9, 3}, {1.1, 5.6, 3}};
    TRef<TZRTrainingDataArray> Data = TZRTrainingDataArray::Create();
    for (const auto& S : Samples)
      Data->AddData(TQDRealBuffer::CreateData(S, 2), S[2]);
    Teacher->SubmitTraining(Data, false); // raises when the classifier cannot train

    // Classify: each buffer sent is one Predict, whose label and scores
    // (smaller is more likely) have arrived when SubmitBuffer returns.
    const Real Probes[][2] = {{1.0, 1.0}, {5.0, 5.0}, {1.0, 5.0}, {3.0, 3.2}};
    for (const auto& P : Probes) {
      Vectors->SubmitBuffer(TQDRealBuffer::CreateData(P, 2));
      std::printf("(%g, %g) -> class %g, scores", P[0], P[1], Arrivals.Class);
      for (Real S : Arrivals.Scores)
        std::printf(" %.2f", S);
      std::printf("\n");
    }
    return 0;
  } catch (const Exception& E) {
    std::fprintf(stderr, "pipeline: %s\n", E.Message().c_str());
    return 1;
  }
}
