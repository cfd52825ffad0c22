// The classifier's pins under several sending threads: two threads submit
// feature vectors through one source into the classifier (which takes no
// lock of its own), while a third keeps relinking the scores sink.
#include "classifier/ZRNaiveBayes.h"

#include "ClassifierPinFixtures.h"
#include "NaiveBayesFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace NaiveBayesFixtures;

namespace {

/// Counts what arrives, from any thread.
struct TCounters : TObject
{
  // Counters are atomic because the sink handlers run on whichever thread delivers the value, and
  // both sending threads deliver at the same time.
  std::atomic<int> Classes{0};
  std::atomic<int> WrongClasses{0};
  std::atomic<int> Scores{0};
  std::atomic<int> WrongScores{0};

  // Only 1.0 and 2.0 count as predictions, so Classes can be compared exactly with the number of
  // submitted vectors; any other nonzero value is counted as wrong.
  void ClassArrived(TXNPin*, Real AValue)
  {
    // 0.0 is the present value a new link brings.
    if (AValue == 1.0 || AValue == 2.0)
      ++Classes;
    else if (AValue != 0.0)
      ++WrongClasses;
  }
  // Only supplied-buffer operations are counted, and any other operation kind is ignored. A
  // supplied buffer counts in Scores only if it answers IQDRealBuffer and holds exactly 3 values;
  // anything else counts in WrongScores.
  TXNNotifyResult ScoresArrived(TXNBasicPin*, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState)
  {
    if (auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(AOperation)) {
      const TRef<IQDRealBuffer> B = Query<IQDRealBuffer>(Supplied->Buffer);
      if (B && B->GetSize() == 3)
        ++Scores;
      else
        ++WrongScores;
    }
    return {};
  }
};

// Two threads each submit 20000 vectors through the one source while a third thread connects and
// disconnects a second scores sink 2000 times.
TEST(NaiveBayesPinThreads, TwoSendersAndARelinkedSinkGetEveryPredictionOnce)
{
  constexpr int PerThread = 20000;
  constexpr int Relinks = 2000;
  ClassifierPinFixtures::THost Host;
  TCounters Counters;
  TNaiveBayesProbe NB;
  Train(NB, DemoClusters(11), false);
  auto* Source = Host.Make<TQDXNRealSourcePin>();
  auto* Classes = Host.Make<TXNRealSinkPin>(nullptr, MakeEvent<&TCounters::ClassArrived>(&Counters));
  auto* Scores = Host.Make<TQDXNRealSinkPin>(nullptr, MakeEvent<&TCounters::ScoresArrived>(&Counters));
  // Relinked shares the Scores handler, so predictions it receives while briefly linked also raise
  // Scores.
  auto* Relinked = Host.Make<TQDXNRealSinkPin>(nullptr, MakeEvent<&TCounters::ScoresArrived>(&Counters));
  ASSERT_TRUE(Source->Connect(NB.GetInputPin()));
  ASSERT_TRUE(NB.GetClassOutputPin()->Connect(Classes));
  ASSERT_TRUE(NB.GetOutputPin()->Connect(Scores));

  // Go is a start gate: all three threads spin until it is set, so the sending and the relinking
  // overlap instead of one finishing before another starts.
  std::atomic<bool> Go{false};
  auto Send = [&](Real AX, Real AY) {
    while (!Go.load())
      std::this_thread::yield();
    for (int K = 0; K < PerThread; ++K)
      Source->SubmitBuffer(RealBuffer({AX, AY}));
  };
  std::thread A(Send, 10.0, 10.0);   // class 1
  std::thread B(Send, 400.0, 200.0); // class 2
  std::thread C([&] {
    while (!Go.load())
      std::this_thread::yield();
    for (int K = 0; K < Relinks; ++K) {
      NB.GetOutputPin()->Connect(Relinked);
      Relinked->Disconnect();
    }
  });
  Go = true;
  A.join();
  B.join();
  C.join();

  // Each of the 2 × 20000 submissions must yield exactly one class value.
  EXPECT_EQ(Counters.Classes.load(), 2 * PerThread);
  EXPECT_EQ(Counters.WrongClasses.load(), 0);
  // The lower bound of 40000 comes from the sink that stays linked. The upper bound of 80000
  // applies if Relinked also received every prediction.
  EXPECT_GE(Counters.Scores.load(), 2 * PerThread) << "the first scores sink stayed linked throughout";
  EXPECT_LE(Counters.Scores.load(), 4 * PerThread);
  EXPECT_EQ(Counters.WrongScores.load(), 0);
  // After the last Disconnect only the first scores sink remains linked.
  EXPECT_EQ(NB.GetOutputPin()->GetSinkCount(), 1);
  Source->Disconnect();
}

} // namespace
