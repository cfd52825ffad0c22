// The component stream: storing and reading a root that owns N small
// components (four properties each), beside a floor that only walks the raw
// values of the same bytes (StreamFloor.cpp). Bytes per second are those of
// the stored form.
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

} // namespace
