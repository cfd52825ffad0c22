// The component stream: storing and reading a root that owns N small
// components (four properties each), beside a floor that only walks the raw
// values of the same bytes (StreamFloor.cpp). Bytes per second are those of
// the stored form. Then the same for a form of N components linked in a
// chain (each output to the next component's input): reading it finds every
// stored link's pin by name.
#include "pins/XNPlaceholders.h"
#include "pins/XNStdTypes.h"
#include "platform/ComponentStream.h"

#include "StreamFloor.h"

#include <benchmark/benchmark.h>

namespace {

class TBenchItem : public TComponent
{
  ZR_CLASS(TBenchItem, TComponent)
public:
  using TComponent::TComponent;
  Integer FValue = 0;
  Real FGain = 1.0;
  std::string FLabel;
  bool FEnabled = true;
};
ZR_PUBLISHED(TBenchItem,
  ZR_PROPERTY(Value, &TBenchItem::FValue, &TBenchItem::FValue).Default(0),
  ZR_PROPERTY(Gain, &TBenchItem::FGain, &TBenchItem::FGain).Default(1.0),
  ZR_PROPERTY(Label, &TBenchItem::FLabel, &TBenchItem::FLabel),
  ZR_PROPERTY(Enabled, &TBenchItem::FEnabled, &TBenchItem::FEnabled).Default(true))

class TBenchRoot : public TComponent
{
  ZR_CLASS(TBenchRoot, TComponent)
public:
  using TComponent::TComponent;
};
ZR_PUBLISHED(TBenchRoot)

TObjectPtr<TBenchRoot> MakeRoot(int N)
{
  RegisterClasses<TBenchRoot, TBenchItem>();
  TObjectPtr<TBenchRoot> Root(NewObject<TBenchRoot>(nullptr));
  Root->SetName("Root");
  for (int I = 0; I < N; ++I) {
    auto* C = NewObject<TBenchItem>(Root.get());
    C->SetName("Item" + std::to_string(I));
    C->FValue = I * 37;
    C->FGain = 0.5 + I;
    C->FLabel = "label " + std::to_string(I % 100);
    C->FEnabled = I % 2 == 0;
  }
  return Root;
}

void BM_WriteComponents(benchmark::State& AState)
{
  const auto Root = MakeRoot(static_cast<int>(AState.range(0)));
  std::size_t Size = 0;
  for (auto _ : AState) {
    std::vector<Byte> Out = WriteComponentToBytes(Root.get());
    Size = Out.size();
    benchmark::DoNotOptimize(Out.data());
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Size));
}
BENCHMARK(BM_WriteComponents)->Arg(1000)->Arg(10000);

void BM_ReadComponents(benchmark::State& AState)
{
  const std::vector<Byte> Stored = WriteComponentToBytes(MakeRoot(static_cast<int>(AState.range(0))).get());
  for (auto _ : AState) {
    TComponent* Root = ReadComponentFromBytes(Stored);
    benchmark::DoNotOptimize(Root);
    AState.PauseTiming();
    Root->Free();
    AState.ResumeTiming();
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Stored.size()));
}
BENCHMARK(BM_ReadComponents)->Arg(1000)->Arg(10000);

void BM_ReadValuesFloor(benchmark::State& AState)
{
  const std::vector<Byte> Stored = WriteComponentToBytes(MakeRoot(static_cast<int>(AState.range(0))).get());
  for (auto _ : AState)
    benchmark::DoNotOptimize(FloorReadValues(Stored.data(), Stored.size()));
  if (FloorReadValues(Stored.data(), Stored.size()) == 0)
    AState.SkipWithError("the floor cannot walk the stream");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Stored.size()));
}
BENCHMARK(BM_ReadValuesFloor)->Arg(1000)->Arg(10000);

// A component with a real input and a real output.
class TBenchLink : public TComponent
{
  ZR_CLASS(TBenchLink, TComponent)
public:
  explicit TBenchLink(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FInput(NewObject<TXNRealSinkPin>(this, TRef<IXNLock>(FLock.Get()))),
        FOutput(NewObject<TXNRealSourcePin>(this, TRef<IXNLock>(FLock.Get())))
  {
  }
  ~TBenchLink() override
  {
    FInput.reset();
    FOutput.reset();
  }
  TXNRealSinkPin* GetInput() const { return FInput.get(); }
  TXNRealSourcePin* GetOutput() const { return FOutput.get(); }

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TXNRealSinkPin> FInput;
  TObjectPtr<TXNRealSourcePin> FOutput;
};
ZR_PUBLISHED(TBenchLink,
  ZR_PROPERTY(Input, &TBenchLink::GetInput),
  ZR_PROPERTY(Output, &TBenchLink::GetOutput))

// The stored form of Root with Link0 ... Link<N-1>, each output linked to the
// next input: every component stores "Input.SourcePin" (but the first) and
// "Output.SinkPins" (but the last).
std::vector<Byte> StoredChain(int N)
{
  RegisterClasses<TBenchRoot, TBenchLink>();
  TObjectPtr<TBenchRoot> Root(NewObject<TBenchRoot>(nullptr));
  Root->SetName("Root");
  TBenchLink* Prev = nullptr;
  for (int I = 0; I < N; ++I) {
    auto* C = NewObject<TBenchLink>(Root.get());
    C->SetName("Link" + std::to_string(I));
    if (Prev)
      Prev->GetOutput()->Connect(C->GetInput());
    Prev = C;
  }
  return WriteComponentToBytes(Root.get());
}

void BM_LoadLinkedForm(benchmark::State& AState)
{
  const int N = static_cast<int>(AState.range(0));
  const std::vector<Byte> Stored = StoredChain(N);
  for (auto _ : AState) {
    TComponent* Root = ReadComponentFromBytes(Stored);
    benchmark::DoNotOptimize(Root);
    AState.PauseTiming();
    auto* Last = dynamic_cast<TBenchLink*>(Root->Components(N - 1));
    if (!Last || !Last->GetInput()->IsConnected() || XNPlaceholderCount() != 0)
      AState.SkipWithError("the chain did not come back whole");
    Root->Free();
    AState.ResumeTiming();
  }
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Stored.size()));
}
// Freeing a form of N pins (outside the timing) is quadratic in the pin
// framework: each pin that goes tells every live pin. So both sizes run a
// fixed, small number of iterations.
BENCHMARK(BM_LoadLinkedForm)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLinkedForm)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LoadLinkedFormFloor(benchmark::State& AState)
{
  const std::vector<Byte> Stored = StoredChain(static_cast<int>(AState.range(0)));
  for (auto _ : AState)
    benchmark::DoNotOptimize(FloorReadValues(Stored.data(), Stored.size()));
  if (FloorReadValues(Stored.data(), Stored.size()) == 0)
    AState.SkipWithError("the floor cannot walk the stream");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * Stored.size()));
}
BENCHMARK(BM_LoadLinkedFormFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
