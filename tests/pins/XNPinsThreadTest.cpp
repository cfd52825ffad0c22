// Sends on two threads while a third links, unlinks and destroys sinks and
// components. Every delivery must reach a live pin, none may arrive after the
// Disconnect of its sink returned, nothing may deadlock, and the counts of the
// receivers must add up to what was delivered.
#include "pins/XNPins.h"

#include "PinFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace PinTests;

namespace {

std::mutex GLiveLock;
std::set<const void*> GLiveSinks; // guarded by GLiveLock
std::atomic<Integer> GDelivered{0};
std::atomic<Integer> GToDeadSink{0};
std::atomic<Integer> GAfterDisconnect{0};
std::atomic<Integer> GHarvested{0}; // the counts of the boxes that went

/// A sink component (a box) with its bookkeeping: counts what it received,
/// and knows when its Disconnect returned.
struct TWatchedBox
{
  TObjectPtr<TTestBox> Box;
  std::atomic<Boolean> Unlinked{false};
  std::atomic<Integer> Received{0};

  explicit TWatchedBox(Boolean AForward) : Box(NewObject<TTestBox>(nullptr))
  {
    Box->Forward = AForward;
    {
      std::lock_guard<std::mutex> G(GLiveLock);
      GLiveSinks.insert(Box->FInput.get());
    }
    TTestBox* B = Box.get();
    Box->FInput->OnReceive = [this, B](TTestSink& ASink, IXNNotifyOperation* AOperation, TXNNotifyState AState) {
      {
        std::lock_guard<std::mutex> G(GLiveLock);
        if (!GLiveSinks.count(&ASink))
          ++GToDeadSink;
      }
      if (Unlinked.load() && !AState.Contains(nsNewLink))
        ++GAfterDisconnect;
      ++Received;
      ++GDelivered;
      if (B->Forward)
        B->FOutput->Notify(AOperation);
      return TXNNotifyResult{};
    };
  }
  ~TWatchedBox() { Destroy(); }
  void Destroy()
  {
    if (!Box)
      return;
    TTestSink* Input = Box->FInput.get();
    Box.reset(); // unlinks its pins; waits for deliveries in progress
    GHarvested += Received.load();
    std::lock_guard<std::mutex> G(GLiveLock);
    GLiveSinks.erase(Input);
  }
};

TEST(XNPinsThreads, SendersAndALinkerMeetNoDeadPinAndNoLateDelivery)
{
  GDelivered = 0;
  GToDeadSink = 0;
  GAfterDisconnect = 0;
  GHarvested = 0;
  TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
  // Two source components; the senders hold their owner lock now and then.
  TObjectPtr<TTestBox> Sources[2] = {TObjectPtr<TTestBox>(NewObject<TTestBox>(Owner.get())),
                                     TObjectPtr<TTestBox>(NewObject<TTestBox>(Owner.get()))};
  std::atomic<Boolean> Done{false};
  std::atomic<Integer> Sends{0};

  auto Sender = [&](int AIndex) {
    TTestBox& Src = *Sources[AIndex];
    TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(AIndex);
    for (Integer I = 0; !Done.load(); ++I) {
      if (I % 3 == 0) {
        TRef<IXNLockSection> Held = Src.FLock->WriteLock();
        Src.FOutput->Notify(Op);
      } else {
        Src.FOutput->Notify(Op);
      }
      ++Sends;
    }
  };

  std::vector<std::unique_ptr<TWatchedBox>> Retired;
  std::atomic<Integer> Cycles{0};
  auto Linker = [&] {
    std::mt19937 Random(42);
    std::vector<std::unique_ptr<TWatchedBox>> Linked;
    for (Integer Cycle = 0; Cycle < 300; ++Cycle) {
      const int K = static_cast<int>(Random() % 2);
      auto W = std::make_unique<TWatchedBox>(Random() % 3 == 0);
      EXPECT_TRUE(Sources[K]->FOutput->Connect(W->Box->FInput.get()));
      // A pass-through box feeds the previous box of the list.
      if (W->Box->Forward && !Linked.empty())
        W->Box->FOutput->Connect(Linked.back()->Box->FInput.get());
      Linked.push_back(std::move(W));
      std::this_thread::yield();
      if (Linked.size() < 4)
        continue;
      // Take one away, in one of three ways.
      const std::size_t Victim = Random() % Linked.size();
      std::unique_ptr<TWatchedBox> V = std::move(Linked[Victim]);
      Linked.erase(Linked.begin() + static_cast<std::ptrdiff_t>(Victim));
      switch (Random() % 3) {
      case 0:
        V->Box->FInput->Disconnect();
        V->Unlinked = true;
        V->Box->FOutput->Disconnect();
        Retired.push_back(std::move(V));
        break;
      case 1:
        for (auto& S : Sources)
          S->FOutput->DisconnectFrom(V->Box->FInput.get());
        for (auto& L : Linked)
          L->Box->FOutput->DisconnectFrom(V->Box->FInput.get());
        V->Unlinked = true;
        V->Box->FOutput->Disconnect();
        Retired.push_back(std::move(V));
        break;
      default:
        V->Destroy(); // while linked
        break;
      }
      ++Cycles;
    }
    for (auto& L : Linked)
      L->Destroy();
    Done = true;
  };

  std::thread S0(Sender, 0), S1(Sender, 1);
  auto Finished = std::async(std::launch::async, Linker);
  if (Finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the linker did not finish\n");
    std::abort();
  }
  Finished.get();
  S0.join();
  S1.join();

  EXPECT_EQ(GToDeadSink.load(), 0) << "a delivery reached a destroyed pin";
  EXPECT_EQ(GAfterDisconnect.load(), 0) << "a delivery arrived after Disconnect returned";
  EXPECT_GT(Sends.load(), 0);
  EXPECT_EQ(Cycles.load(), 297);

  // Afterwards: nothing is linked, every lock is free, and a send goes nowhere.
  for (auto& S : Sources) {
    EXPECT_EQ(S->FOutput->GetSinkCount(), 0);
    EXPECT_EQ(S->FOutput->InSending(), 0);
    EXPECT_TRUE(S->FLock->Counts().Free());
    EXPECT_TRUE(S->FOutput->IntLock()->Counts().Free());
  }
  const Integer Before = GDelivered.load();
  for (auto& R : Retired)
    EXPECT_EQ(R->Box->FInput->GetSourcePin(), nullptr);
  Sources[0]->FOutput->Notify(XNNewOperation<TXNStopOperation>());
  EXPECT_EQ(GDelivered.load(), Before);
  // Every delivery was counted once by its box and once in total.
  for (auto& R : Retired)
    R->Destroy();
  EXPECT_EQ(GHarvested.load(), GDelivered.load());
}

} // namespace
