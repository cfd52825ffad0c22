// Typed sources submit on two threads while a third links typed sinks to
// them, directly and through the standard converters, and takes them away
// from either side or by destroying them. Converters are made, shared,
// kept and released meanwhile. Every value a sink reports must be one that
// was sent, none may arrive after the sink's unlink returned, nothing may
// deadlock, and at the end every converter is gone with its source.
#include "pins/XNStdTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// The senders count up to this and start again: every value is exact as a
// single, so each sink can check what it got.
constexpr Integer ValueLimit = 1 << 20;

/// A typed sink with the bookkeeping of what it reported.
struct TWatchedSink : TObject
{
  TObjectPtr<TXNSinkPin> Pin;
  std::atomic<Boolean> Unlinked{false};
  std::atomic<Integer> Received{0};
  std::atomic<Integer> Late{0};
  std::atomic<Integer> Wrong{0};

  void Check(Real AValue)
  {
    ++Received;
    if (Unlinked.load())
      ++Late;
    if (AValue < 0 || AValue >= ValueLimit || AValue != std::floor(AValue))
      ++Wrong;
  }
  void RealChanged(TXNPin*, Real AValue) { Check(AValue); }
  void FloatChanged(TXNPin*, Single AValue) { Check(AValue); }
};

TEST(XNStdTypesThreads, TypedSendsMeetLinksAndConvertersThatComeAndGo)
{
  TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
  const TRef<TXNLock> Lock = TXNLock::Create();
  const Integer LivePins = XNLivePinCount();
  TObjectPtr<TXNIntegerSourcePin> IntSource(NewObject<TXNIntegerSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  TObjectPtr<TXNRealSourcePin> RealSource(NewObject<TXNRealSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  std::atomic<Boolean> Done{false};
  std::atomic<Integer> Sends{0};

  std::thread IntSender([&] {
    for (Integer I = 0; !Done.load(); I = (I + 1) % ValueLimit) {
      IntSource->SubmitInteger(I);
      ++Sends;
    }
  });
  std::thread RealSender([&] {
    for (Integer I = 0; !Done.load(); I = (I + 1) % ValueLimit) {
      if (I % 2 == 0) {
        TRef<IXNLockSection> Held = Lock->WriteLock(); // given up during the send
        RealSource->SubmitReal(I);
      } else {
        RealSource->SetValue(I);
      }
      ++Sends;
    }
  });

  std::vector<std::unique_ptr<TWatchedSink>> Retired;
  std::atomic<Integer> Cycles{0};
  auto Linker = [&] {
    std::mt19937 Random(7);
    std::vector<std::unique_ptr<TWatchedSink>> Linked;
    for (Integer Cycle = 0; Cycle < 200; ++Cycle) {
      auto W = std::make_unique<TWatchedSink>();
      const Boolean Float = Random() % 3 == 0;
      if (Float)
        W->Pin.reset(NewObject<TXNFloatSinkPin>(Owner.get(), nullptr, MakeEvent<&TWatchedSink::FloatChanged>(W.get())));
      else
        W->Pin.reset(NewObject<TXNRealSinkPin>(Owner.get(), nullptr, MakeEvent<&TWatchedSink::RealChanged>(W.get())));
      // Integers go through a converter; reals go straight.
      TXNSourcePin* Source = Random() % 2 == 0 ? static_cast<TXNSourcePin*>(IntSource.get()) : RealSource.get();
      EXPECT_TRUE(W->Pin->Connect(Source));
      Linked.push_back(std::move(W));
      std::this_thread::yield();
      if (Linked.size() < 4)
        continue;
      const std::size_t Victim = Random() % Linked.size();
      std::unique_ptr<TWatchedSink> V = std::move(Linked[Victim]);
      Linked.erase(Linked.begin() + static_cast<std::ptrdiff_t>(Victim));
      switch (Random() % 3) {
      case 0: // from the sink's side: a converter with no other link goes
        V->Pin->Disconnect();
        break;
      case 1: // from the source's side: the converter stays
        IntSource->DisconnectFrom(V->Pin.get());
        RealSource->DisconnectFrom(V->Pin.get());
        break;
      default: // destroyed while linked
        V->Pin.reset();
        break;
      }
      V->Unlinked = true;
      Retired.push_back(std::move(V));
      ++Cycles;
    }
    for (auto& L : Linked) {
      L->Pin.reset();
      L->Unlinked = true;
      Retired.push_back(std::move(L));
    }
    Done = true;
  };

  auto Finished = std::async(std::launch::async, Linker);
  if (Finished.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the linker did not finish\n");
    std::abort();
  }
  Finished.get();
  IntSender.join();
  RealSender.join();

  EXPECT_GT(Sends.load(), 0);
  EXPECT_EQ(Cycles.load(), 197);
  Integer Received = 0;
  for (auto& R : Retired) {
    EXPECT_EQ(R->Late.load(), 0) << "a value arrived after the unlink returned";
    EXPECT_EQ(R->Wrong.load(), 0) << "a value that was never sent";
    Received += R->Received.load();
  }
  EXPECT_GT(Received, 0);
  EXPECT_EQ(IntSource->GetSinkCount(), 0);
  EXPECT_EQ(RealSource->GetSinkCount(), 0);
  EXPECT_TRUE(Lock->Counts().Free());
  // Converters kept after source-side unlinks go with their source.
  IntSource.reset();
  RealSource.reset();
  for (auto& R : Retired)
    R->Pin.reset();
  EXPECT_EQ(XNLivePinCount(), LivePins);
}

} // namespace
