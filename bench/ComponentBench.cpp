// What a locked property setter costs beside a plain store under a mutex:
// BM_SetterReal changes a Real through a component's lock (IKJLock::Setter:
// write section, comparison, store, the component's PropertyChanged), the
// reference BM_MutexStore stores a Real under std::mutex. Each iteration
// changes the value, so every setter call stores and notifies. BM_GetterReal
// (a read section and a copy) is there for comparison.
#include "component/KJComponent.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

/// A component whose PropertyChanged does what a real one's does at least:
/// counts, so that the call is not empty.
class TBenchComponent : public TKJComponent
{
  ZR_CLASS(TBenchComponent, TKJComponent)
public:
  using TKJComponent::TKJComponent;
  Real FValue = 0.0;
  Integer FChanges = 0;

protected:
  void PropertyChanged() override { ++FChanges; }
};

void BM_SetterReal(benchmark::State& AState)
{
  TObjectPtr<TBenchComponent> Component(NewObject<TBenchComponent>(nullptr));
  IKJLock& Lock = *Component->Lock();
  Real Next = 1.0;
  for (auto _ : AState) {
    const Boolean Changed = Lock.Setter(Component->FValue, Next);
    benchmark::DoNotOptimize(Changed);
    Next = -Next;
  }
  if (Component->FChanges != static_cast<Integer>(AState.iterations()))
    AState.SkipWithError("a setter did not change the value");
}
BENCHMARK(BM_SetterReal);

void BM_MutexStore(benchmark::State& AState)
{
  std::mutex Mutex;
  Real Value = 0.0;
  Real Next = 1.0;
  for (auto _ : AState) {
    {
      std::lock_guard<std::mutex> Guard(Mutex);
      Value = Next;
      benchmark::ClobberMemory();
    }
    Next = -Next;
  }
  benchmark::DoNotOptimize(Value);
}
BENCHMARK(BM_MutexStore);

void BM_GetterReal(benchmark::State& AState)
{
  TObjectPtr<TBenchComponent> Component(NewObject<TBenchComponent>(nullptr));
  IKJLock& Lock = *Component->Lock();
  const Extended Value = 2.5;
  for (auto _ : AState)
    benchmark::DoNotOptimize(Lock.Getter(Value));
}
BENCHMARK(BM_GetterReal);

} // namespace

ZR_PUBLISHED(TBenchComponent)
