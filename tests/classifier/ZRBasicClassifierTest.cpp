/*
 * Checks three things: that TZRLabels indexes labels by first appearance with exact comparison,
 * that the buffer, open-array and training-data forms of Train build identical models, and that
 * the classifier's input pins act only on the operations they accept. TCountedClassifier pairs a
 * trained probe with a result handler that records every predicted vector and the buffer it
 * arrived in. Source pins made by ClassifierPinFixtures::THost connect to the probe's input or
 * training-input pin, and the tests compare model snapshots or recorded predictions before and
 * after each submission.
 */
#include "classifier/ZRBasicClassifier.h"

#include "ClassifierPinFixtures.h"
#include "NaiveBayesFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Used to check that a NaN label never finds an earlier NaN, because NaN compares unequal to
// itself, so each NaN gets a fresh index.
constexpr Real NaN = std::numeric_limits<Real>::quiet_NaN();
constexpr Real Inf = std::numeric_limits<Real>::infinity();

// One AddLabel case: the labels added in order, the index each call must return, and the table
// size afterwards.
struct TAddCase
{
  const char* Name;
  std::vector<Real> Added;
  std::vector<Integer> Indexes; // what each AddLabel returns
  Integer Count;
};
// Lets gtest print the case name rather than the raw bytes of the struct in failure messages.
void PrintTo(const TAddCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class AddLabel : public ::testing::TestWithParam<TAddCase>
{
};

TEST_P(AddLabel, ReturnsTheIndexOfFirstAppearance)
{
  const TAddCase P = GetParam();
  TZRLabels L;
  std::vector<Integer> Got;
  for (Real V : P.Added)
    Got.push_back(L.AddLabel(V));
  EXPECT_EQ(Got, P.Indexes);
  ASSERT_EQ(L.GetCount(), P.Count);
  // Each label sits at the index AddLabel first gave it.
  for (std::size_t I = 0; I < P.Added.size(); ++I) {
    // The stored value is read back through the expected index; NaN needs isnan because EXPECT_EQ
    // would fail on NaN == NaN.
    const Real Stored = L.GetLabel(P.Indexes[I]);
    if (std::isnan(P.Added[I]))
      EXPECT_TRUE(std::isnan(Stored));
    else
      EXPECT_EQ(Stored, P.Added[I]);
  }
}

// Traces: 1.0000000001 differs from 1.0, so it gets index 1; -0.0 == 0.0 in floating comparison,
// so both share index 0 and the count is 1; in ManyDistinct 5,4,3,2,1 take 0..4, then 3 finds 2
// and 5 finds 0, leaving 5 labels.
INSTANTIATE_TEST_SUITE_P(
    TZRLabels, AddLabel,
    ::testing::Values(TAddCase{"RepeatFindsTheFirst", {2.0, 1.0, 2.0}, {0, 1, 0}, 2},
                      TAddCase{"ExactComparison", {1.0, 1.0000000001, 1.0}, {0, 1, 0}, 2},
                      TAddCase{"SignedZerosAreEqual", {0.0, -0.0}, {0, 0}, 1},
                      TAddCase{"NaNNeverMatches", {NaN, NaN}, {0, 1}, 2},
                      TAddCase{"Infinities", {Inf, -Inf, Inf}, {0, 1, 0}, 2},
                      TAddCase{"ManyDistinct", {5, 4, 3, 2, 1, 3, 5}, {0, 1, 2, 3, 4, 2, 0}, 5}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A failed FindLabel must leave the caller's Index untouched, so the sentinel 42 survives; 1.0 was
// added second, so a hit gives 1.
TEST(TZRLabels, FindLabelLeavesIndexAloneWhenThereIsNoMatch)
{
  TZRLabels L;
  Integer Index = 42;
  EXPECT_FALSE(L.FindLabel(1.0, Index)) << "empty table";
  EXPECT_EQ(Index, 42);
  L.AddLabel(3.0);
  L.AddLabel(1.0);
  EXPECT_FALSE(L.FindLabel(2.0, Index));
  EXPECT_EQ(Index, 42);
  EXPECT_TRUE(L.FindLabel(1.0, Index));
  EXPECT_EQ(Index, 1);
}

TEST(TZRLabels, ClearStartsTheIndexesAgain)
{
  TZRLabels L;
  L.AddLabel(7.0);
  L.AddLabel(8.0);
  L.Clear();
  EXPECT_EQ(L.GetCount(), 0);
  // After Clear the first new label starts again at index 0, even though 8.0 was at index 1
  // before.
  EXPECT_EQ(L.AddLabel(8.0), 0);
  EXPECT_EQ(L.GetLabel(0), 8.0);
}

TEST(TZRLabels, GetLabelOutsideTheTableIsARangeError)
{
  TZRLabels L;
  L.AddLabel(1.0);
  L.AddLabel(2.0);
  // The message formats the index as Cardinal, so -1 wraps around to a large unsigned value
  // instead of printing as -1.
  for (Integer Bad : {-1, 2, 100}) {
    try {
      L.GetLabel(Bad);
      ADD_FAILURE() << "no error for " << Bad;
    } catch (const ERangeError& E) {
      EXPECT_EQ(E.Message(), Format("Index out of range = %u", static_cast<Cardinal>(Bad)));
    }
  }
}

// ---------------------------------------------------------------------------
// The three forms of Train
// ---------------------------------------------------------------------------

TEST(TrainableClassifier, EveryFormOfTrainTrainsTheSameModel)
{
  using namespace NaiveBayesFixtures;
  // Three vectors labelled 1.0, 2.0, 1.0: class 2.0 has a single sample.
  const TSamples Rows = {{1.0, 2.0}, {4.0, 3.0}, {2.0, 5.0}};
  // First appearance order makes 1.0 label index 0 and 2.0 label index 1.
  const std::vector<Real> Labels = {1.0, 2.0, 1.0};

  TNaiveBayesProbe FromBuffers;
  FromBuffers.Train(List(Rows), RealBuffer(Labels), false);

  // Open arrays: the caller's buffers are copied into a list first.
  TNaiveBayesProbe FromOpenArrays;
  std::vector<TRef<IQDRealBuffer>> Buffers;
  for (const std::vector<Real>& Row : Rows)
    Buffers.push_back(RealBuffer(Row));
  // The open-array form takes separate vectors of buffers and labels.
  FromOpenArrays.Train(Buffers, Labels, false);
  EXPECT_EQ(TModelSnapshot::Of(FromOpenArrays), TModelSnapshot::Of(FromBuffers));

  TRef<TZRTrainingDataArray> Data = TZRTrainingDataArray::Create();
  for (std::size_t R = 0; R < Rows.size(); ++R)
    Data->AddData(RealBuffer(Rows[R]), Labels[R]);
  TNaiveBayesProbe FromData;
  // The training-data form pairs each feature buffer with its label in one array.
  FromData.Train(TRef<IZRTrainingDataArray>(Data), false);
  EXPECT_EQ(TModelSnapshot::Of(FromData), TModelSnapshot::Of(FromBuffers));
  EXPECT_EQ(FromData.Labels(), (std::vector<Real>{1.0, 2.0}));

  // And in update mode, which adds to the sums.
  FromOpenArrays.Train(Buffers, Labels, true);
  FromData.Train(TRef<IZRTrainingDataArray>(Data), true);
  FromBuffers.Train(List(Rows), RealBuffer(Labels), true);
  EXPECT_EQ(TModelSnapshot::Of(FromOpenArrays), TModelSnapshot::Of(FromBuffers));
  EXPECT_EQ(TModelSnapshot::Of(FromData), TModelSnapshot::Of(FromBuffers));
  // Each training adds class 1.0's two samples and class 2.0's one, so after two trainings the
  // counts are 4 and 2, repeated across both entries of each row.
  EXPECT_EQ(FromBuffers.FCount, (TZRIntegerArray2{{4, 4}, {2, 2}}));
}

TEST(TrainableClassifier, TrainingFromOpenArraysLeavesTheCallersBuffers)
{
  using namespace NaiveBayesFixtures;
  std::vector<TRef<IQDRealBuffer>> Buffers = {RealBuffer({1.0, 2.0}), RealBuffer({3.0, 4.0}), RealBuffer({0.0, 1.0})};
  TNaiveBayesProbe NB;
  NB.Train(Buffers, std::vector<Real>{1.0, 2.0, 1.0}, false);
  // The edit happens after training, so FSum for class 1.0 must still be {1,2}+{0,1} = {1,3}.
  Buffers[0]->SetItem(0, 100.0); // the classifier kept no reference that sees it
  EXPECT_EQ(NB.FSum[0], (std::vector<Real>{1.0, 3.0}));
  EXPECT_EQ(Buffers[1]->GetItem(1), 4.0);
  // Fewer labels than vectors is refused as the buffer-array form refuses it.
  ExpectError<EZRClassifierError>([&] { NB.Train(Buffers, std::vector<Real>{1.0, 2.0}, false); },
                                  "Train: 3 training items but only 2 responses");
  // An empty reference to the training-data array is refused before anything is trained.
  ExpectError<EZRClassifierError>([&] { NB.Train(TRef<IZRTrainingDataArray>(), false); },
                                  "Train: no training data");
}

// ---------------------------------------------------------------------------
// The input pins
// ---------------------------------------------------------------------------

/// Counts the predictions of a trained classifier.
struct TCountedClassifier
{
  // Members are destroyed in reverse order of declaration, so Host outlives NB and the handler.
  ClassifierPinFixtures::THost Host; // owns the test pins; goes last
  NaiveBayesFixtures::TNaiveBayesProbe NB;
  std::vector<std::vector<Real>> Predicted; // the features of every prediction
  std::vector<TRef<IQDRealBuffer>> Kept;    // the buffers OnResult was given

  // Trains on DemoClusters(3) first so Predict has a model, then routes every result to FHandler.
  TCountedClassifier()
  {
    NaiveBayesFixtures::Train(NB, NaiveBayesFixtures::DemoClusters(3), false);
    NB.SetOnResult(FHandler.Event());
  }
  // FHandler is the last member declared and so the first destroyed; clearing OnResult in the
  // destructor body, which runs before any member is destroyed, keeps NB from holding an event of
  // a handler that is gone.
  ~TCountedClassifier() { NB.SetOnResult({}); }

private:
  // Declared after Predicted and Kept, so the captured this refers to members that are already
  // constructed when the handler is built.
  NaiveBayesFixtures::TResultHandler<std::function<void(TObject*, const TRef<IQDRealBuffer>&,
                                                        TZRNaiveBayesResult*)>>
      FHandler{[this](TObject*, const TRef<IQDRealBuffer>& AFeatures, TZRNaiveBayesResult*) {
        // Predicted copies the values for comparison, while Kept holds the buffer itself so tests
        // can check its identity.
        const Real* P = AFeatures->Read();
        Predicted.emplace_back(P, P + AFeatures->GetSize());
        Kept.push_back(AFeatures);
      }};
};

struct TOperationCase
{
  const char* Name;
  std::function<TRef<IXNNotifyOperation>()> Make;
};
void PrintTo(const TOperationCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class FeaturesInput : public ::testing::TestWithParam<TOperationCase>
{
};

TEST_P(FeaturesInput, PredictsNothingForAnOperationOtherThanASuppliedBuffer)
{
  TCountedClassifier C;
  auto* Source = C.Host.Make<TXNZRRealFeaturesSourcePin>();
  ASSERT_TRUE(Source->Connect(C.NB.GetInputPin()));
  // The source's stream type matches the input's, so the link has no format converter between
  // them.
  EXPECT_EQ(C.NB.GetInputPin()->GetFormatConverter(), nullptr) << "the same stream type: no converter";
  // Notify returns an empty result for any operation that is not a supplied buffer, and nothing is
  // predicted.
  EXPECT_TRUE(Source->Notify(GetParam().Make()).Empty());
  EXPECT_TRUE(C.Predicted.empty());
  // The same link classifies a supplied buffer.
  Source->SubmitBuffer(NaiveBayesFixtures::RealBuffer({10.0, 10.0}));
  EXPECT_EQ(C.Predicted, (std::vector<std::vector<Real>>{{10.0, 10.0}}));
}

INSTANTIATE_TEST_SUITE_P(
    Classifier, FeaturesInput,
    ::testing::Values(
        TOperationCase{"Clock", [] { return XNNewOperation<TXNClockOperation>(); }},
        TOperationCase{"RealValue", [] { return XNNewOperation<TXNSuppliedRealOperation>(10.0); }},
        TOperationCase{"Text", [] { return XNNewOperation<TXNSuppliedStringOperation>("10,10"); }},
        TOperationCase{"Start", [] { return XNNewOperation<TXNStartSampleRateOperation>(8000.0); }},
        TOperationCase{"Stop", [] { return XNNewOperation<TXNStopOperation>(); }},
        TOperationCase{"Training",
                       [] {
                         // Even training data sent to the features input neither trains nor
                         // predicts.
                         TRef<TZRTrainingDataArray> D = TZRTrainingDataArray::Create();
                         D->AddData(NaiveBayesFixtures::RealBuffer({10.0, 10.0}), 1.0);
                         return XNNewOperation<TXNZRSuppliedTrainingOperation>(D, false);
                       }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(Classifier, ARealBufferSourceReachesTheInputThroughTheConverterAsACopyPerBuffer)
{
  TCountedClassifier C;
  auto* Source = C.Host.Make<TQDXNRealSourcePin>();
  ASSERT_TRUE(Source->Connect(C.NB.GetInputPin()));
  const TRef<IXNFormatConverter> Converter = C.NB.GetInputPin()->GetFormatConverter();
  ASSERT_TRUE(Converter);
  // Checks the converter's class by identity of its class object, not by name.
  EXPECT_EQ(&Converter->Instance()->ClassType(), &TQDXNRealToRealFeaturesFormatConverter::StaticClass());

  const TRef<TQDRealBuffer> Sent = NaiveBayesFixtures::RealBuffer({400.0, 200.0});
  Source->SubmitBuffer(Sent);
  Source->SubmitBuffer(Sent);
  ASSERT_EQ(C.Kept.size(), 2u);
  // The converter delivers a new buffer, not the sent one, and a distinct copy per submission.
  EXPECT_NE(C.Kept[0].Get(), static_cast<IQDRealBuffer*>(Sent.Get()));
  EXPECT_NE(C.Kept[0].Get(), C.Kept[1].Get()) << "each buffer is a copy of its own";
  // Writes on either side after delivery must not reach the first copy, which keeps 400 and 200.
  Sent->SetItem(0, -1.0); // the sender writes on: what arrived stays
  C.Kept[1]->SetItem(1, -2.0); // a receiver writes: the other copy stays
  EXPECT_EQ(C.Kept[0]->GetItem(0), 400.0);
  EXPECT_EQ(C.Kept[0]->GetItem(1), 200.0);
  EXPECT_EQ(C.Predicted, (std::vector<std::vector<Real>>{{400.0, 200.0}, {400.0, 200.0}}));
}

TEST(Classifier, AnIntegerBufferAtTheConverterIsRefusedWithTheCastError)
{
  TCountedClassifier C;
  auto* Source = C.Host.Make<TQDXNRealSourcePin>();
  ASSERT_TRUE(Source->Connect(C.NB.GetInputPin()));
  const Integer Values[] = {1, 2};
  const TRef<IXNNotifyOperation> Op =
      XNNewOperation<TXNSuppliedBufferOperation>(TRef<IQDData>(TQDIntegerBuffer::CreateData(Values, 2)));
  // Notify lets the cast error through to its caller, whereas SubmitBuffer below returns an empty
  // result instead.
  EXPECT_THROW(Source->Notify(Op), EInvalidCast);
  EXPECT_TRUE(C.Predicted.empty());
  // SubmitBuffer keeps every error from its caller.
  EXPECT_TRUE(Source->SubmitBuffer(TQDIntegerBuffer::CreateData(Values, 2)).Empty());
  EXPECT_TRUE(C.Predicted.empty());
}

class TrainingInput : public ::testing::TestWithParam<Boolean>
{
};

TEST_P(TrainingInput, TrainsAsTrainDoesOnACopyOfTheData)
{
  using namespace NaiveBayesFixtures;
  // Runs once training from scratch and once updating the model already trained on First.
  const Boolean Update = GetParam();
  const TDataSet First = DemoClusters(8), More = DemoClusters(9);
  auto ToArray = [](const TDataSet& AData) {
    TRef<TZRTrainingDataArray> A = TZRTrainingDataArray::Create();
    for (std::size_t R = 0; R < AData.Features.size(); ++R)
      A->AddData(RealBuffer(AData.Features[R]), AData.Labels[R]);
    return A;
  };
  TNaiveBayesProbe Direct, ThroughPins;
  Train(Direct, First, false);
  Train(ThroughPins, First, false);
  ClassifierPinFixtures::THost Host;
  auto* Teacher = Host.Make<TXNZRRealTrainingSourcePin>();
  ASSERT_TRUE(Teacher->Connect(ThroughPins.GetTrainingInputPin()));

  const TRef<TZRTrainingDataArray> Data = ToArray(More);
  // Held so the test can see that the pin neither replaced nor changed the sender's first buffer.
  const TRef<IQDRealBuffer> FirstFeatures = Data->GetItem(0)->GetFeatures();
  Teacher->SubmitTraining(Data, Update);
  // Direct gets a fresh array with the same samples, so both models see equal data and their
  // snapshots must match.
  Direct.Train(TRef<IZRTrainingDataArray>(ToArray(More)), Update);
  EXPECT_EQ(TModelSnapshot::Of(ThroughPins), TModelSnapshot::Of(Direct));
  // The sender's samples are its own still.
  EXPECT_EQ(Data->GetCount(), static_cast<Integer>(More.Features.size()));
  EXPECT_EQ(Data->GetItem(0)->GetFeatures().Get(), FirstFeatures.Get());
  EXPECT_EQ(FirstFeatures->GetItem(0), More.Features[0][0]);
  Teacher->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Classifier, TrainingInput, ::testing::Values(false, true),
                         [](const auto& AInfo) { return AInfo.param ? "Update" : "FromScratch"; });

TEST(Classifier, TrainingErrorsReachTheSenderAndOtherOperationsTrainNothing)
{
  using namespace NaiveBayesFixtures;
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(1), false);
  const TModelSnapshot Before = TModelSnapshot::Of(NB);
  ClassifierPinFixtures::THost Host;
  auto* Teacher = Host.Make<TXNZRRealTrainingSourcePin>();
  ASSERT_TRUE(Teacher->Connect(NB.GetTrainingInputPin()));

  // Label 7 is none of DemoClusters' 1, 2, 3; update mode refuses a new label, the error reaches
  // SubmitTraining's caller, and the model stays as Before.
  TRef<TZRTrainingDataArray> NewLabel = TZRTrainingDataArray::Create();
  NewLabel->AddData(RealBuffer({1.0, 2.0}), 7.0);
  ExpectError<EZRClassifierError>([&] { Teacher->SubmitTraining(NewLabel, true); },
                                  "Train: label 7 of item 0 is not in the model");
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);

  // A plain buffer and a real value at the training input leave the model unchanged.
  Teacher->SubmitBuffer(RealBuffer({1.0, 2.0}));
  Teacher->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.0));
  EXPECT_EQ(TModelSnapshot::Of(NB), Before);
  Teacher->Disconnect();
}

} // namespace
