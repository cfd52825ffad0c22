// Two threads submit buffers, starts and stops through buffer sources while
// a third links sinks to them, directly and through the integer-to-real
// converter, and takes them away from either side. Each sender writes its
// own buffer right after each submit: a receiver must never see a buffer
// change under it, nor anything after its unlink returned. Each sink that
// is taken away while linked gets its stop first.
#include "buffers/QDStreamTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr Cardinal BufferSize = 8;

/// A sink pin with the bookkeeping of what it got.
struct TWatchedSink : TObject
{
  TObjectPtr<TQDXNSinkPin> Pin;
  std::atomic<Boolean> Unlinked{false};
  std::atomic<Integer> Buffers{0}, Stops{0}, Late{0}, Torn{0};

  TXNNotifyResult Received(TXNBasicPin*, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState)
  {
    if (Unlinked.load())
      ++Late;
    if (XNOperationAs<TXNStopOperation>(AOperation))
      ++Stops;
    auto* S = XNOperationAs<TXNSuppliedBufferOperation>(AOperation);
    if (!S)
      return {};
    ++Buffers;
    // Every value of a buffer was written by one step of its sender; read
    // twice, a little apart, they must all still agree.
    const TRef<IQDRealBuffer> R = Query<IQDRealBuffer>(S->Buffer);
    if (!R || R->GetSize() != BufferSize) {
      ++Torn;
      return {};
    }
    for (Integer Pass = 0; Pass < 2; ++Pass) {
      const Real* V = R->Read();
      for (Cardinal I = 1; I < BufferSize; ++I)
        if (V[I] != V[0])
          ++Torn;
      std::this_thread::yield();
    }
    return {};
  }
};

TEST(QDStreamTypesThreads, BufferSubmitsMeetLinksThatComeAndGo)
{
  TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
  const TRef<TXNLock> Lock = TXNLock::Create();
  const TRef<IXNLock> L(Lock.Get());
  TObjectPtr<TQDXNRealSourcePin> RealSource(NewObject<TQDXNRealSourcePin>(Owner.get(), L));
  TObjectPtr<TQDXNIntegerSourcePin> IntSource(NewObject<TQDXNIntegerSourcePin>(Owner.get(), L));
  std::atomic<Boolean> Done{false};

  std::thread RealSender([&] {
    const TRef<IQDRealBuffer> B = TQDRealBuffer::CreateSize(BufferSize);
    for (Integer Step = 0; !Done.load(); ++Step) {
      Real* V = B->Write(); // copies first whenever a receiver still holds the block
      for (Cardinal I = 0; I < BufferSize; ++I)
        V[I] = Step;
      RealSource->SubmitBuffer(B);
      if (Step % 64 == 0)
        RealSource->Notify(XNNewOperation<TXNStartSampleRateOperation>(8000.0));
      if (Step % 64 == 32)
        RealSource->Stop();
    }
  });
  std::thread IntSender([&] {
    const TRef<IQDIntegerBuffer> B = TQDIntegerBuffer::CreateSize(BufferSize);
    for (Integer Step = 0; !Done.load(); ++Step) {
      Integer* V = B->Write();
      for (Cardinal I = 0; I < BufferSize; ++I)
        V[I] = Step;
      IntSource->SubmitBuffer(B);
      if (Step % 50 == 0)
        IntSource->Notify(XNNewOperation<TXNStartOperation>());
      if (Step % 50 == 25)
        IntSource->EndStop();
    }
  });

  // One thread changes the links, as the pins require.
  std::vector<std::unique_ptr<TWatchedSink>> Retired;
  Integer Cycles = 0;
  std::mt19937 Random(11);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < Until || Cycles < 50) {
    auto Sink = std::make_unique<TWatchedSink>();
    Sink->Pin.reset(NewObject<TQDXNRealSinkPin>(Owner.get(), L, MakeEvent<&TWatchedSink::Received>(Sink.get())));
    TQDXNSourcePin* Source = Random() % 2 ? static_cast<TQDXNSourcePin*>(RealSource.get()) : IntSource.get();
    const Boolean Linked = Random() % 2 ? Source->Connect(Sink->Pin.get()) : Sink->Pin->Connect(Source);
    ASSERT_TRUE(Linked);
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 500));
    const Integer StopsBefore = Sink->Stops.load();
    switch (Random() % 3) {
    case 0:
      Source->DisconnectFrom(Sink->Pin.get());
      break;
    case 1:
      Sink->Pin->Disconnect();
      break;
    default:
      Source->Disconnect();
      break;
    }
    Sink->Unlinked = true;
    EXPECT_GT(Sink->Stops.load(), StopsBefore) << "a stop before the unlink";
    Retired.push_back(std::move(Sink));
    ++Cycles;
  }
  Done = true;
  RealSender.join();
  IntSender.join();

  Integer Buffers = 0;
  for (const auto& S : Retired) {
    EXPECT_EQ(S->Late.load(), 0);
    EXPECT_EQ(S->Torn.load(), 0);
    Buffers += S->Buffers.load();
  }
  EXPECT_GT(Buffers, 0);
  EXPECT_EQ(RealSource->GetSinkCount(), 0);
  EXPECT_EQ(IntSource->GetSinkCount(), 0);
  for (auto& S : Retired)
    S->Pin.reset();
  IntSource.reset();
  RealSource.reset();
}

} // namespace
