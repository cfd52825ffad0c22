#include "primitives/LibCPlanRegistry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// The record is an open-addressed hash table of atomic words, read without a
// lock, because every transform and every filter call asks it: a word holds a
// plan's address with its kind in the two low bits (plans are 32-byte
// aligned), Empty, or Deleted. Writers take a mutex and surround every change
// with an odd sequence number, so a reader that saw the number change (or odd)
// reads again: it never acts on a table caught half rebuilt. Words are stored
// with release and loaded with acquire, which keeps them between the two
// readings of the number without a fence (ThreadSanitizer does not model
// fences). A table that is replaced by a larger one is kept until the process
// ends, since a reader may still be looking at it; tables only grow when the
// number of live plans does, so the kept ones add up to less than the current
// one.

namespace {

using LibC::TPlanKind;
using TWord = std::uintptr_t;

constexpr TWord Empty = 0;
constexpr TWord Deleted = 1; // no plan lies at address 0
constexpr TWord KindBits = 3;
constexpr std::size_t MinCapacity = 64;

struct TTable
{
  explicit TTable(std::size_t ACapacity)
      : Mask(ACapacity - 1), Words(new std::atomic<TWord>[ACapacity])
  {
    for (std::size_t I = 0; I < ACapacity; ++I)
      Words[I].store(Empty, std::memory_order_relaxed);
  }
  std::size_t Capacity() const { return Mask + 1; }

  const std::size_t Mask;
  const std::unique_ptr<std::atomic<TWord>[]> Words;
};

std::size_t Home(TWord AAddress, std::size_t AMask)
{
  return static_cast<std::size_t>(((AAddress >> 5) * 0x9E3779B97F4A7C15ull) >> 16) & AMask;
}

class TRegistry
{
public:
  bool Add(TWord AAddress, TPlanKind AKind);
  bool Remove(TWord AAddress, TPlanKind AKind);
  bool Contains(TWord AAddress, TPlanKind AKind) const noexcept;
  long Count();

private:
  // The word of AAddress in AT, or null. A reader checks the sequence number
  // afterwards; a writer holds FWrite.
  static std::atomic<TWord>* Find(const TTable& AT, TWord AAddress) noexcept;
  // Puts AWord into AT at its first free place, which the caller made sure
  // exists; true when that place held a deleted plan.
  static bool Put(TTable& AT, TWord AWord) noexcept;
  // Makes room for one more plan; false without memory. Caller holds FWrite.
  bool Reserve();
  void BeginChange() noexcept;
  void EndChange() noexcept;

  // Readers: no lock. Odd while a writer changes the table.
  std::atomic<unsigned> FSequence{0};
  std::atomic<TTable*> FTable{nullptr};

  std::mutex FWrite;
  // Guarded by FWrite.
  std::vector<std::unique_ptr<TTable>> FTables; // the current one last
  std::size_t FLive = 0;
  std::size_t FDeleted = 0;
};

std::atomic<TWord>* TRegistry::Find(const TTable& AT, TWord AAddress) noexcept
{
  // A table always keeps empty words, but one read while it changes may not
  // show them: the walk is bounded by the capacity.
  std::size_t I = Home(AAddress, AT.Mask);
  for (std::size_t Step = 0; Step <= AT.Mask; ++Step, I = (I + 1) & AT.Mask) {
    const TWord W = AT.Words[I].load(std::memory_order_acquire);
    if (W == Empty)
      return nullptr;
    if ((W & ~KindBits) == AAddress)
      return &AT.Words[I];
  }
  return nullptr;
}

bool TRegistry::Put(TTable& AT, TWord AWord) noexcept
{
  std::size_t I = Home(AWord & ~KindBits, AT.Mask);
  for (;;) {
    const TWord W = AT.Words[I].load(std::memory_order_relaxed);
    if (W == Empty || W == Deleted) {
      AT.Words[I].store(AWord, std::memory_order_release);
      return W == Deleted;
    }
    I = (I + 1) & AT.Mask;
  }
}

// The stores of the change that follow are releases, so none of them is seen
// before the odd number.
void TRegistry::BeginChange() noexcept
{
  FSequence.store(FSequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void TRegistry::EndChange() noexcept
{
  FSequence.store(FSequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool TRegistry::Reserve()
{
  TTable* Current = FTables.empty() ? nullptr : FTables.back().get();
  const std::size_t Capacity = Current ? Current->Capacity() : 0;
  // At most half the words in use, counting deleted ones, keeps walks short.
  if (2 * (FLive + FDeleted + 1) <= Capacity)
    return true;
  std::size_t NewCapacity = Capacity ? Capacity : MinCapacity;
  while (4 * (FLive + 1) > NewCapacity)
    NewCapacity *= 2;
  if (NewCapacity == Capacity) {
    // Mostly deleted words: the same table, rebuilt without them.
    std::vector<TWord> Live;
    Live.reserve(FLive);
    for (std::size_t I = 0; I < Capacity; ++I) {
      const TWord W = Current->Words[I].load(std::memory_order_relaxed);
      if (W != Empty && W != Deleted)
        Live.push_back(W);
    }
    BeginChange();
    for (std::size_t I = 0; I < Capacity; ++I)
      Current->Words[I].store(Empty, std::memory_order_release);
    for (TWord W : Live)
      Put(*Current, W);
    FDeleted = 0;
    EndChange();
    return true;
  }
  FTables.reserve(FTables.size() + 1);
  auto Grown = std::make_unique<TTable>(NewCapacity);
  for (std::size_t I = 0; I < Capacity; ++I) {
    const TWord W = Current->Words[I].load(std::memory_order_relaxed);
    if (W != Empty && W != Deleted)
      Put(*Grown, W);
  }
  BeginChange();
  FTable.store(Grown.get(), std::memory_order_release);
  FTables.push_back(std::move(Grown));
  FDeleted = 0;
  EndChange();
  return true;
}

bool TRegistry::Add(TWord AAddress, TPlanKind AKind)
{
  std::lock_guard Guard(FWrite);
  if (!Reserve())
    return false;
  TTable& T = *FTables.back();
  BeginChange();
  if (std::atomic<TWord>* W = Find(T, AAddress)) {
    W->store(AAddress | static_cast<TWord>(AKind), std::memory_order_release);
  } else {
    if (Put(T, AAddress | static_cast<TWord>(AKind)))
      --FDeleted;
    ++FLive;
  }
  EndChange();
  return true;
}

bool TRegistry::Remove(TWord AAddress, TPlanKind AKind)
{
  std::lock_guard Guard(FWrite);
  if (FTables.empty())
    return false;
  std::atomic<TWord>* W = Find(*FTables.back(), AAddress);
  if (!W || (W->load(std::memory_order_relaxed) & KindBits) != static_cast<TWord>(AKind))
    return false;
  BeginChange();
  W->store(Deleted, std::memory_order_release);
  EndChange();
  --FLive;
  ++FDeleted;
  return true;
}

bool TRegistry::Contains(TWord AAddress, TPlanKind AKind) const noexcept
{
  for (unsigned Spins = 0;; ++Spins) {
    const unsigned Before = FSequence.load(std::memory_order_acquire);
    if (Before & 1) {
      if (Spins > 64)
        std::this_thread::yield();
      continue;
    }
    const TTable* T = FTable.load(std::memory_order_acquire);
    TWord Found = Empty;
    const std::atomic<TWord>* W = T ? Find(*T, AAddress) : nullptr;
    if (W)
      Found = W->load(std::memory_order_acquire);
    if (FSequence.load(std::memory_order_relaxed) == Before)
      return Found != Empty && (Found & KindBits) == static_cast<TWord>(AKind);
  }
}

long TRegistry::Count()
{
  std::lock_guard Guard(FWrite);
  return static_cast<long>(FLive);
}

// Built on first use and never destroyed, so that a plan freed by a static
// destructor of another unit still finds it.
TRegistry& Registry()
{
  static TRegistry* const R = new TRegistry;
  return *R;
}

// Plans are 32-byte aligned blocks; anything else was never recorded.
bool Recordable(const void* APlan) noexcept
{
  const TWord A = reinterpret_cast<TWord>(APlan);
  return A != 0 && (A & KindBits) == 0;
}

} // namespace

bool LibC::RegisterPlan(const void* APlan, TPlanKind AKind) noexcept
{
  if (!Recordable(APlan))
    return false;
  try {
    return Registry().Add(reinterpret_cast<TWord>(APlan), AKind);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool LibC::UnregisterPlan(const void* APlan, TPlanKind AKind) noexcept
{
  return Recordable(APlan) && Registry().Remove(reinterpret_cast<TWord>(APlan), AKind);
}

bool LibC::IsLivePlan(const void* APlan, TPlanKind AKind) noexcept
{
  return Recordable(APlan) && Registry().Contains(reinterpret_cast<TWord>(APlan), AKind);
}

long LibC::LivePlanCount() noexcept
{
  return Registry().Count();
}
