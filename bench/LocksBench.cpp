// What a lock section costs beside the standard mutexes: an uncontended write
// section of a TXNLock (taken and released), a read section with a slave lock
// (as a pin takes its own lock with its owner's lock as slave), the destroy
// lock's Lock section that a send takes per delivery, and two threads
// contending for one lock. The references are std::recursive_mutex (lock and
// unlock) and std::timed_mutex (try_lock_for 1 ms and unlock).
// Times are wall-clock; with two threads Google Benchmark divides by the
// operations of both threads.
#include "pins/XNLocks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

namespace {

void BM_WriteLockSection(benchmark::State& AState)
{
  TRef<TXNLock> Lock = TXNLock::Create();
  for (auto _ : AState) {
    TRef<IXNLockSection> Section = Lock->WriteLock();
    benchmark::DoNotOptimize(Section.Get());
  }
}
BENCHMARK(BM_WriteLockSection);

void BM_ReadLockSlave(benchmark::State& AState)
{
  TRef<TXNLock> Lock = TXNLock::Create();
  TRef<TXNLock> Slave = TXNLock::Create();
  for (auto _ : AState) {
    TRef<IXNLockSection> Section = Lock->ReadSection(Slave.Get());
    benchmark::DoNotOptimize(Section.Get());
  }
}
BENCHMARK(BM_ReadLockSlave);

void BM_DestroyLockSection(benchmark::State& AState)
{
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(nullptr);
  for (auto _ : AState) {
    TRef<IXNDestroyLockSection> Section = Destroy->Lock();
    benchmark::DoNotOptimize(Section.Get());
  }
}
BENCHMARK(BM_DestroyLockSection);

void BM_RecursiveMutex(benchmark::State& AState)
{
  std::recursive_mutex Mutex;
  for (auto _ : AState) {
    Mutex.lock();
    benchmark::ClobberMemory();
    Mutex.unlock();
  }
}
BENCHMARK(BM_RecursiveMutex);

void BM_TimedMutex(benchmark::State& AState)
{
  std::timed_mutex Mutex;
  for (auto _ : AState) {
    const bool Got = Mutex.try_lock_for(std::chrono::milliseconds(1));
    benchmark::DoNotOptimize(Got);
    Mutex.unlock();
  }
}
BENCHMARK(BM_TimedMutex);

// The mutex a TXNLock waits on, with the same 1 ms limit.
void BM_XNMutex(benchmark::State& AState)
{
  TXNMutex Mutex;
  for (auto _ : AState) {
    const Boolean Got = Mutex.Acquire(1);
    benchmark::DoNotOptimize(Got);
    Mutex.Release();
  }
}
BENCHMARK(BM_XNMutex);

// Two threads take the same lock in turn. Shared objects are made before the
// threads start and live as long as the program.
TXNLock& SharedLock()
{
  static TXNLock* const Lock = TXNLock::Create().Detach();
  return *Lock;
}

void BM_WriteLockContended(benchmark::State& AState)
{
  TXNLock& Lock = SharedLock();
  for (auto _ : AState) {
    TRef<IXNLockSection> Section = Lock.WriteLock();
    benchmark::DoNotOptimize(Section.Get());
  }
}
BENCHMARK(BM_WriteLockContended)->UseRealTime()->Threads(2);

void BM_RecursiveMutexContended(benchmark::State& AState)
{
  static std::recursive_mutex Mutex;
  for (auto _ : AState) {
    Mutex.lock();
    benchmark::ClobberMemory();
    Mutex.unlock();
  }
}
BENCHMARK(BM_RecursiveMutexContended)->UseRealTime()->Threads(2);

} // namespace
