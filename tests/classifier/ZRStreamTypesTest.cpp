/*
 * Tests the training-data containers and the classifier's stream pins. A training array holds
 * items that each pair a feature buffer with a real response. These tests fix when buffers are
 * shared and when they are copied: on GetFeatures, AddData, CreateCopy and MakeCopy. They also
 * check that refused calls throw an exact message and leave the array unchanged. The second half
 * pins the stream-type identifiers and the one format converter, and tables which source pin class
 * links to which sink class. It also checks what SubmitTraining does with and without a link.
 */
#include "classifier/ZRStreamTypes.h"

#include "ClassifierPinFixtures.h"
#include "NaiveBayesFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace NaiveBayesFixtures;

namespace {

// The buffer's contents are copied out through Read and GetSize into a vector, so whole buffers
// compare with == in expectations.
std::vector<Real> Values(const TRef<IQDRealBuffer>& ABuffer)
{
  const Real* P = ABuffer->Read();
  return std::vector<Real>(P, P + ABuffer->GetSize());
}

// Values is applied to each item in index order; an empty array gives an empty vector.
std::vector<std::vector<Real>> Rows(const TRef<IQDRealBufferArray>& AArray)
{
  std::vector<std::vector<Real>> R;
  for (Integer I = 0; I < AArray->GetCount(); ++I)
    R.push_back(Values(AArray->GetItem(I)));
  return R;
}

/// An array of samples (1, 2) -> 1.0, (3, 4) -> 2.0, (5, 6) -> 1.0.
TRef<TZRTrainingDataArray> ThreeSamples()
{
  TRef<TZRTrainingDataArray> A = TZRTrainingDataArray::Create();
  // The responses 1.0, 2.0, 1.0 and rows {1,2},{3,4},{5,6} are the baseline that the refusal cases
  // check the array against afterwards.
  A->AddData(RealBuffer({1, 2}), 1.0);
  A->AddData(RealBuffer({3, 4}), 2.0);
  A->AddData(RealBuffer({5, 6}), 1.0);
  return A;
}

TEST(TrainingData, AnEmptyArrayGivesAnEmptyListAndAnEmptyResponseBuffer)
{
  TRef<TZRTrainingDataArray> A = TZRTrainingDataArray::Create();
  EXPECT_EQ(A->GetCount(), 0);
  const TRef<IQDRealBufferArray> Features = A->GetFeatures();
  ASSERT_TRUE(Features);
  EXPECT_EQ(Features->GetCount(), 0);
  // Even when empty, GetFeatures returns a real list object that answers the dynamic-array
  // interface, not null.
  EXPECT_TRUE(Query<IQDRealBufferDynamicArray>(Features)) << "a buffer list";
  const TRef<IQDRealBuffer> Responses = A->GetResponses();
  ASSERT_TRUE(Responses);
  EXPECT_EQ(Responses->GetSize(), 0u);
}

TEST(TrainingData, FeaturesAndResponsesComeOutInOrderAsNewCopies)
{
  TRef<TZRTrainingDataArray> A = ThreeSamples();
  EXPECT_EQ(Values(A->GetResponses()), (std::vector<Real>{1.0, 2.0, 1.0}));
  const TRef<IQDRealBufferArray> Features = A->GetFeatures();
  EXPECT_EQ(Rows(Features), (std::vector<std::vector<Real>>{{1, 2}, {3, 4}, {5, 6}}));
  // Writing into what GetFeatures gave leaves the samples, and each call
  // gives a list of its own.
  Features->GetItem(1)->SetItem(0, 99.0);
  // Writing 99 into the returned list left the stored item still reading {3, 4}.
  EXPECT_EQ(Values(A->GetItem(1)->GetFeatures()), (std::vector<Real>{3, 4}));
  // Each GetFeatures call builds a fresh list, and its buffers are distinct objects from the
  // items' own buffers.
  EXPECT_NE(A->GetFeatures().Get(), Features.Get());
  EXPECT_NE(A->GetFeatures()->GetItem(0).Get(), A->GetItem(0)->GetFeatures().Get());
}

TEST(TrainingData, AddDataStoresACopyOfTheCallersBuffer)
{
  TRef<TZRTrainingDataArray> A = TZRTrainingDataArray::Create();
  TRef<TQDRealBuffer> Mine = RealBuffer({7, 8});
  A->AddData(Mine, 2.0);
  // SetItem and Resize on the caller's buffer after AddData do not reach the stored item, which
  // still reads {7, 8}.
  Mine->SetItem(0, -1.0);
  Mine->Resize(3, true);
  const TRef<IZRTrainingDataItem> Item = A->GetItem(0);
  EXPECT_EQ(Values(Item->GetFeatures()), (std::vector<Real>{7, 8}));
  EXPECT_EQ(Item->GetResponse(), 2.0);
}

TEST(TrainingData, AnItemHandsOutItsOwnFeatureBuffer)
{
  TRef<TZRTrainingDataItem> Item = TZRTrainingDataItem::CreateData(RealBuffer({1, 2}), 3.0);
  // Unlike the array's GetFeatures, an item's GetFeatures returns its stored buffer, so writes
  // through it change the sample.
  Item->GetFeatures()->SetItem(1, 20.0); // the sample itself changes
  EXPECT_EQ(Values(Item->GetFeatures()), (std::vector<Real>{1, 20}));
  TRef<IQDRealBuffer> Other = RealBuffer({5});
  Item->SetFeatures(Other);
  EXPECT_EQ(Item->GetFeatures().Get(), Other.Get()) << "stored as given";
  Item->SetResponse(-4.5);
  EXPECT_EQ(Item->GetResponse(), -4.5);
}

TEST(TrainingData, CreateCopySeparatesFeatureBuffersThatItemsShared)
{
  // Two items of the source share one buffer object; Add keeps references.
  TRef<IQDRealBuffer> Shared = RealBuffer({1, 1});
  // Add keeps the item references it is given, so setting both items' features to Shared really
  // makes them share one buffer.
  TRef<TZRTrainingDataArray> Source = TZRTrainingDataArray::Create();
  Source->Add(TZRTrainingDataItem::CreateData(RealBuffer({0, 0}), 1.0));
  Source->Add(TZRTrainingDataItem::CreateData(RealBuffer({0, 0}), 2.0));
  Source->GetItem(0)->SetFeatures(Shared);
  Source->GetItem(1)->SetFeatures(Shared);
  ASSERT_EQ(Source->GetItem(0)->GetFeatures().Get(), Source->GetItem(1)->GetFeatures().Get());

  // The same checks run for both copy routes: the static CreateCopy and the virtual MakeCopy cast
  // back to the array interface.
  for (const TRef<IZRTrainingDataArray>& Copy :
       {TRef<IZRTrainingDataArray>(TZRTrainingDataArray::CreateCopy(Source)),
        Cast<IZRTrainingDataArray>(Source->MakeCopy())}) {
    ASSERT_EQ(Copy->GetCount(), 2);
    const TRef<IQDRealBuffer> A = Copy->GetItem(0)->GetFeatures();
    const TRef<IQDRealBuffer> B = Copy->GetItem(1)->GetFeatures();
    EXPECT_NE(A.Get(), B.Get());
    EXPECT_NE(Copy->GetItem(0).Get(), Source->GetItem(0).Get()) << "new items";
    // Writing into the first copied buffer leaves the second copy and the source's shared buffer
    // at {1, 1}, so the two copies got separate buffers.
    A->SetItem(0, 5.0);
    EXPECT_EQ(Values(B), (std::vector<Real>{1, 1}));
    EXPECT_EQ(Values(Shared), (std::vector<Real>{1, 1}));
    EXPECT_EQ(Values(Copy->GetResponses()), (std::vector<Real>{1.0, 2.0}));
  }
}

TEST(TrainingData, AnItemCopyIsNewAndLeavesTheSource)
{
  TRef<TZRTrainingDataItem> Item = TZRTrainingDataItem::CreateData(RealBuffer({1, 2}), 3.0);
  const TRef<IZRTrainingDataItem> Copy = Cast<IZRTrainingDataItem>(Item->MakeCopy());
  ASSERT_TRUE(Copy);
  EXPECT_NE(Copy.Get(), static_cast<IZRTrainingDataItem*>(Item.Get()));
  Copy->GetFeatures()->SetItem(0, 10.0);
  EXPECT_EQ(Values(Item->GetFeatures()), (std::vector<Real>{1, 2}));
  EXPECT_EQ(Copy->GetResponse(), 3.0);
  // GetInstance on the copy returns the copy's own TObject.
  EXPECT_EQ(Copy->GetInstance(), dynamic_cast<TObject*>(Copy.Get()));
}

TEST(TrainingData, InterfacesAreAnsweredByTheirGUIDs)
{
  TRef<TZRTrainingDataArray> A = ThreeSamples();
  // Both interface IDs are pinned to fixed values. The array answers its own interface and IQDData
  // but not the item interface, and the item does the reverse.
  EXPECT_EQ(IZRTrainingDataItem::IID, MakeGUID("{EDD1BDF1-E4F9-4DFF-8A44-0AEF115B6801}"));
  EXPECT_EQ(IZRTrainingDataArray::IID, MakeGUID("{D32DF05E-D35A-4ADC-855A-C163E904A7A3}"));
  EXPECT_TRUE(Query<IZRTrainingDataArray>(A.Get()));
  EXPECT_TRUE(Query<IQDData>(A.Get()));
  EXPECT_FALSE(Query<IZRTrainingDataItem>(A.Get()));
  const TRef<IZRTrainingDataItem> Item = A->GetItem(0);
  EXPECT_TRUE(Query<IQDData>(Item));
  EXPECT_FALSE(Query<IZRTrainingDataArray>(Item));
}

struct TArrayErrorCase
{
  // Name labels the case in generated test names and through PrintTo. Action runs on a fresh
  // three-sample array. Message is the exact expected exception text.
  const char* Name;
  std::function<void(TZRTrainingDataArray&)> Action;
  const char* Message;
};
void PrintTo(const TArrayErrorCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TrainingDataRefuses : public ::testing::TestWithParam<TArrayErrorCase>
{
};

TEST_P(TrainingDataRefuses, AndLeavesTheArrayAsItWas)
{
  TRef<TZRTrainingDataArray> A = ThreeSamples();
  // A case whose Action does not throw is a failure. After a throw, the array must still equal the
  // three original samples, so a refused call must not half-change it.
  try {
    GetParam().Action(*A);
    ADD_FAILURE() << "no error, expected: " << GetParam().Message;
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), GetParam().Message);
  }
  EXPECT_EQ(Values(A->GetResponses()), (std::vector<Real>{1.0, 2.0, 1.0}));
  EXPECT_EQ(Rows(A->GetFeatures()), (std::vector<std::vector<Real>>{{1, 2}, {3, 4}, {5, 6}}));
}

// Valid indexes are 0 to 2, so -1 and 3 are refused with the index in the text. SetItem at 3 is
// refused rather than appending. Add and SetItem both refuse a null item. AddData with null
// features fails with the cast error text.
INSTANTIATE_TEST_SUITE_P(
    TrainingData, TrainingDataRefuses,
    ::testing::Values(
        TArrayErrorCase{"GetItemBelow", [](TZRTrainingDataArray& A) { A.GetItem(-1); },
                        "List index out of bounds (-1)"},
        TArrayErrorCase{"GetItemPast", [](TZRTrainingDataArray& A) { A.GetItem(3); }, "List index out of bounds (3)"},
        TArrayErrorCase{"SetItemPast",
                        [](TZRTrainingDataArray& A) { A.SetItem(3, TZRTrainingDataItem::CreateData(RealBuffer({1}), 1)); },
                        "List index out of bounds (3)"},
        TArrayErrorCase{"AddEmpty", [](TZRTrainingDataArray& A) { A.Add(nullptr); },
                        "A training data array cannot hold an empty item"},
        TArrayErrorCase{"SetEmpty", [](TZRTrainingDataArray& A) { A.SetItem(0, nullptr); },
                        "A training data array cannot hold an empty item"},
        TArrayErrorCase{"AddDataWithoutFeatures", [](TZRTrainingDataArray& A) { A.AddData(nullptr, 1.0); },
                        "Invalid class typecast"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Stream types, pins and the converter
// ---------------------------------------------------------------------------

TEST(ClassifierStreams, RealFeaturesIsNamedAndReachedFromRealBuffersByTheConverter)
{
  // The features stream's display name and GUID are pinned. The converter registered from the real
  // stream to the features stream is the static class of TQDXNRealToRealFeaturesFormatConverter.
  EXPECT_EQ(GetStreamTypeName(XNZRRealFeaturesStreamID), "Real features");
  EXPECT_EQ(XNZRRealFeaturesStreamID, MakeGUID("{D398C6D8-028D-4FDB-9927-B4B07F3F9421}"));
  EXPECT_EQ(FindFormatConverter(XNQDRealStreamID, XNZRRealFeaturesStreamID),
            &TQDXNRealToRealFeaturesFormatConverter::StaticClass());
  // Training data has no converter: nothing but training data trains.
  EXPECT_EQ(FindFormatConverter(XNQDRealStreamID, XNZRRealTrainingStreamID), nullptr);
}

/// Which source class links to which sink class, and through what.
struct TLinkCase
{
  const char* Name;
  // Source and Sink are factories, so each case builds fresh pins on its own host.
  std::function<TXNSourcePin*(ClassifierPinFixtures::THost&)> Source;
  std::function<TXNSinkPin*(ClassifierPinFixtures::THost&)> Sink;
  // Links is the expected result of both CanConnectTo and Connect. ThroughConverter says whether
  // the sink holds a format converter once linked.
  Boolean Links;
  Boolean ThroughConverter;
  TGUID Type; // the stream type of the link from the source
};
void PrintTo(const TLinkCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ClassifierPinLinks : public ::testing::TestWithParam<TLinkCase>
{
};

TEST_P(ClassifierPinLinks, FollowTheStreamTypes)
{
  const TLinkCase& P = GetParam();
  ClassifierPinFixtures::THost Host;
  TXNSourcePin* Source = P.Source(Host);
  TXNSinkPin* Sink = P.Sink(Host);
  // Connect must agree with CanConnectTo. A linked case then checks the converter and the
  // downstream type, and checks that disconnecting from the source side also unlinks the sink.
  EXPECT_EQ(Source->CanConnectTo(Sink), P.Links);
  ASSERT_EQ(Source->Connect(Sink), P.Links);
  if (!P.Links)
    return;
  EXPECT_EQ(static_cast<bool>(Sink->GetFormatConverter()), P.ThroughConverter);
  EXPECT_EQ(Sink->DownStreamID(), P.Type);
  Source->Disconnect();
  EXPECT_FALSE(Sink->IsConnected());
}

using ClassifierPinFixtures::THost;
// Real buffers reach a features sink only through the converter, with the link keeping the real
// stream type. A features source feeds real-buffer and universal sinks directly, and the link
// takes the sink's type. Training pins link only to each other. The three mixed cases do not link,
// and GUID_NULL there is never compared.
INSTANTIATE_TEST_SUITE_P(
    ClassifierStreams, ClassifierPinLinks,
    ::testing::Values(
        TLinkCase{"FeaturesToFeatures", [](THost& H) { return H.Make<TXNZRRealFeaturesSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealFeaturesSinkPin>(); }, true, false,
                  XNZRRealFeaturesStreamID},
        TLinkCase{"RealBufferToFeatures", [](THost& H) { return H.Make<TQDXNRealSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealFeaturesSinkPin>(); }, true, true,
                  XNQDRealStreamID},
        TLinkCase{"ScoresToARealBufferSink", [](THost& H) { return H.Make<TXNZRRealFeaturesSourcePin>(); },
                  [](THost& H) { return H.Make<TQDXNRealSinkPin>(); }, true, false, XNQDRealStreamID},
        TLinkCase{"ScoresToAnyBufferSink", [](THost& H) { return H.Make<TXNZRRealFeaturesSourcePin>(); },
                  [](THost& H) { return H.Make<TQDXNSinkPin>(); }, true, false, XNQDUniversalStreamID},
        TLinkCase{"TrainingToTraining", [](THost& H) { return H.Make<TXNZRRealTrainingSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealTrainingSinkPin>(); }, true, false,
                  XNZRRealTrainingStreamID},
        TLinkCase{"RealBufferToTraining", [](THost& H) { return H.Make<TQDXNRealSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealTrainingSinkPin>(); }, false, false, GUID_NULL},
        TLinkCase{"FeaturesToTraining", [](THost& H) { return H.Make<TXNZRRealFeaturesSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealTrainingSinkPin>(); }, false, false, GUID_NULL},
        TLinkCase{"TrainingToFeatures", [](THost& H) { return H.Make<TXNZRRealTrainingSourcePin>(); },
                  [](THost& H) { return H.Make<TXNZRRealFeaturesSinkPin>(); }, false, false, GUID_NULL}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(ClassifierStreams, SubmitTrainingRefusesEmptyDataAndMakesNothingUnlinked)
{
  ClassifierPinFixtures::THost Host;
  auto* Teacher = Host.Make<TXNZRRealTrainingSourcePin>();
  // A null array is refused both by SubmitTraining and by constructing the operation directly.
  EXPECT_THROW(Teacher->SubmitTraining(nullptr, false), EInvalidCast);
  EXPECT_THROW(TXNZRSuppliedTrainingOperation(nullptr, true), EInvalidCast);
  const TRef<TZRTrainingDataArray> Data = ThreeSamples();
  const std::int32_t Refs = Data->RefCount();
  // With no link, submitting returns an empty result and leaves the array's reference count as it
  // was, so nothing kept hold of the array.
  EXPECT_TRUE(Teacher->SubmitTraining(Data, false).Empty());
  EXPECT_EQ(Data->RefCount(), Refs);

  // Linked, the operation carries the array itself and the flag.
  struct TTrainingRecorder : TObject
  {
    // Got records, for each training operation, the array pointer it carried and its Update flag.
    std::vector<std::pair<IZRTrainingDataArray*, Boolean>> Got;
    TXNNotifyResult Received(TXNBasicPin*, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState)
    {
      if (auto* T = XNOperationAs<TXNZRSuppliedTrainingOperation>(AOperation))
        Got.emplace_back(T->Data.Get(), T->Update);
      return {};
    }
  } Recorder;
  auto* Sink = Host.Make<TXNZRRealTrainingSinkPin>(nullptr, MakeEvent<&TTrainingRecorder::Received>(&Recorder));
  ASSERT_TRUE(Teacher->Connect(Sink));
  Teacher->SubmitTraining(Data, true);
  ASSERT_EQ(Recorder.Got.size(), 1u);
  // The sink receives the submitted array object itself, not a copy, together with the true flag.
  EXPECT_EQ(Recorder.Got[0].first, static_cast<IZRTrainingDataArray*>(Data.Get()));
  EXPECT_TRUE(Recorder.Got[0].second);
  Teacher->Disconnect();
}

} // namespace
