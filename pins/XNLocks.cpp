#include "pins/XNLocks.h"

#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

struct TXNLockAccess;
struct TXNDestroyLockAccess;

// How the bookkeeping of a TXNLock works, in one place:
//
// - The owner (FOwningThread) holds FLockMutex exactly while it has a real hold
//   (FCountLocks > 0) or an entry of its own let through during a stop
//   (FCountStopLocksOwner > 0). The owner always has a real hold, because every
//   path that makes a thread the owner adds one, so it never waits for its own
//   mutex and never passes as the owner.
// - Entries of other threads let through during a stop (FCountStopLocks) never
//   own the mutex. Only their own releases take them back: neither the owner's
//   release nor an unlock-all touches them, so the count is exact and the lock
//   goes free as soon as the owner lets go of its last hold.
// - A section remembers whether it got a real hold (FLocked). Its release gives
//   back what it took: a hold when the caller owns the lock and the section was
//   held, a stop-time entry otherwise.
// - An unlock-all section moves the caller's holds out of the lock and back in
//   when it is released; if a stop is in progress then, the holds come back as
//   stop-time entries without the mutex, as every other request would.

// ---------------------------------------------------------------------------
// TXNMutex
// ---------------------------------------------------------------------------

namespace {

using TMutexState = XNLocksDetail::TMutexState;

// Looks at a taken mutex before a wait goes to sleep (about a microsecond).
constexpr int SpinsBeforeSleep = 64;

inline void CpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The states of named mutexes, each alive while a TXNMutex of its name exists.
// Never destroyed: a mutex in a static object may outlive every other static.
struct TNamedMutexes
{
  std::mutex Lock;
  std::map<std::string, std::pair<std::unique_ptr<TMutexState>, Cardinal>, std::less<>> States;
};

TNamedMutexes& NamedMutexes()
{
  static TNamedMutexes* const Table = new TNamedMutexes;
  return *Table;
}

// seq_cst in the sleeping path: a sleeper's count and its look at the owner
// must not pass the owner's release and its look at the sleepers, or a wake-up
// is lost.
Boolean TryTake(TMutexState& AState, const void* AMe, std::memory_order AOrder) noexcept
{
  const void* Free = nullptr;
  return AState.Owner.compare_exchange_strong(Free, AMe, AOrder, std::memory_order_relaxed);
}

} // namespace

TXNMutex::TXNMutex(Boolean /*AInitialOwner*/) : FState(&FOwnState) {}

TXNMutex::TXNMutex(std::string_view AName, Boolean /*AInitialOwner*/)
    : FName(AName), FState(&FOwnState)
{
  if (FName.empty())
    return;
  TNamedMutexes& Table = NamedMutexes();
  std::lock_guard<std::mutex> Guard(Table.Lock);
  auto It = Table.States.find(FName);
  if (It == Table.States.end())
    It = Table.States.emplace(FName, std::make_pair(std::make_unique<TMutexState>(), 0u)).first;
  ++It->second.second;
  FState = It->second.first.get();
}

TXNMutex::~TXNMutex()
{
  assert((FState != &FOwnState || FOwnState.Owner.load(std::memory_order_relaxed) == nullptr) &&
         "mutex destroyed while owned");
  if (FState == &FOwnState)
    return;
  TNamedMutexes& Table = NamedMutexes();
  std::lock_guard<std::mutex> Guard(Table.Lock);
  auto It = Table.States.find(FName);
  if (It != Table.States.end() && --It->second.second == 0)
    Table.States.erase(It);
}

Boolean TXNMutex::Acquire(Cardinal AMilliseconds)
{
  TMutexState& S = *FState;
  const void* Me = CurrentThreadTag();
  if (S.Owner.load(std::memory_order_relaxed) == Me) {
    ++S.Depth;
    return true;
  }
  if (TryTake(S, Me, std::memory_order_acquire)) {
    S.Depth = 1;
    return true;
  }
  if (AMilliseconds == 0)
    return false;
  // A holder usually lets go within a few dozen instructions: look a few
  // times before going to sleep, which costs both threads a system call.
  for (int Spin = 0; Spin < SpinsBeforeSleep; ++Spin) {
    CpuRelax();
    if (S.Owner.load(std::memory_order_relaxed) == nullptr &&
        TryTake(S, Me, std::memory_order_acquire)) {
      S.Depth = 1;
      return true;
    }
  }
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(AMilliseconds);
  Boolean Got = false;
  std::unique_lock<std::mutex> Guard(S.WaitLock);
  for (;;) {
    S.Sleepers.fetch_add(1, std::memory_order_seq_cst);
    if ((Got = TryTake(S, Me, std::memory_order_seq_cst))) {
      S.Sleepers.fetch_sub(1, std::memory_order_relaxed);
      break;
    }
    // Asleep until a release grants a wake-up (and takes this thread off
    // Sleepers) or the time is up; other wake-ups are spurious.
    for (;;) {
      const bool TimedOut =
          AMilliseconds == XNInfinite
              ? (S.Freed.wait(Guard), false)
              : S.Freed.wait_until(Guard, Deadline) == std::cv_status::timeout;
      if (S.Wakes > 0) {
        --S.Wakes;
        break;
      }
      if (TimedOut) {
        S.Sleepers.fetch_sub(1, std::memory_order_relaxed);
        Guard.unlock();
        Got = TryTake(S, Me, std::memory_order_acquire);
        if (Got)
          S.Depth = 1;
        return Got;
      }
    }
  }
  Guard.unlock();
  S.Depth = 1;
  return true;
}

Boolean TXNMutex::Release() noexcept
{
  TMutexState& S = *FState;
  if (S.Owner.load(std::memory_order_relaxed) != CurrentThreadTag())
    return false;
  if (--S.Depth > 0)
    return true;
  S.Owner.store(nullptr, std::memory_order_seq_cst);
  if (S.Sleepers.load(std::memory_order_seq_cst) != 0) {
    // Under the sleepers' mutex: a waiter that counted itself is either still
    // before its look at the owner (and sees the mutex free) or asleep. The
    // woken thread leaves Sleepers here, so that releases until it runs again
    // wake nobody else: one wake-up per sleep, not per release.
    std::lock_guard<std::mutex> Guard(S.WaitLock);
    if (S.Sleepers.load(std::memory_order_relaxed) != 0) {
      S.Sleepers.fetch_sub(1, std::memory_order_relaxed);
      ++S.Wakes;
      S.Freed.notify_one();
    }
  }
  return true;
}

Boolean TXNMutex::IsHeld() const noexcept
{
  return FState->Owner.load(std::memory_order_acquire) != nullptr;
}

// ---------------------------------------------------------------------------
// Process-wide locks and the trace hook
// ---------------------------------------------------------------------------

// Made at first use and never destroyed, so that objects destroyed at program
// end may still take them.
TXNCriticalSection& XNRegistryLock() noexcept
{
  static TXNCriticalSection* const Lock = new TXNCriticalSection;
  return *Lock;
}

TXNCriticalSection& XNListenerLock() noexcept
{
  static TXNCriticalSection* const Lock = new TXNCriticalSection;
  return *Lock;
}

TXNCriticalSection& XNTraceLock() noexcept
{
  static TXNCriticalSection* const Lock = new TXNCriticalSection;
  return *Lock;
}

namespace {

// Listeners added now; read without the trace lock by every traced step, so
// that a lock with no listener pays one relaxed load per step.
constinit std::atomic<Integer> GTraceListenerCount{0};

// Guarded by XNTraceLock(). Never destroyed, as the locks above.
std::vector<TRef<IXNLockTraceListener>>& TraceListeners()
{
  static auto* const List = new std::vector<TRef<IXNLockTraceListener>>;
  return *List;
}

void TraceSlow(TXNLock* ALock, TXNLockSection* ASection, TXNLockTraceCode ACode,
               TXNThreadID AThreadID) noexcept
{
  std::lock_guard<TXNCriticalSection> Guard(XNTraceLock());
  std::vector<TRef<IXNLockTraceListener>>& List = TraceListeners();
  // By index, holding each listener: a listener may remove itself.
  for (std::size_t I = 0; I < List.size(); ++I) {
    TRef<IXNLockTraceListener> Listener = List[I];
    try {
      Listener->LockTrace(ALock, ASection, ACode, AThreadID);
    } catch (...) {
      // A listener's failure is its own; the lock goes on.
    }
  }
}

inline void Trace(TXNLock* ALock, TXNLockSection* ASection, TXNLockTraceCode ACode,
                  TXNThreadID AThreadID) noexcept
{
  if (GTraceListenerCount.load(std::memory_order_relaxed) > 0) [[unlikely]]
    TraceSlow(ALock, ASection, ACode, AThreadID);
}

} // namespace

void XNAddLockTraceListener(const TRef<IXNLockTraceListener>& AListener)
{
  if (!AListener)
    return;
  std::lock_guard<TXNCriticalSection> Guard(XNTraceLock());
  std::vector<TRef<IXNLockTraceListener>>& List = TraceListeners();
  List.push_back(AListener);
  GTraceListenerCount.store(static_cast<Integer>(List.size()), std::memory_order_relaxed);
}

void XNRemoveLockTraceListener(const TRef<IXNLockTraceListener>& AListener)
{
  std::lock_guard<TXNCriticalSection> Guard(XNTraceLock());
  std::vector<TRef<IXNLockTraceListener>>& List = TraceListeners();
  for (auto It = List.begin(); It != List.end(); ++It)
    if (*It == AListener) {
      List.erase(It);
      break;
    }
  GTraceListenerCount.store(static_cast<Integer>(List.size()), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Section objects and their reuse
// ---------------------------------------------------------------------------

/// Base of the sections of a TXNLock.
class TXNLockSection : public TInterfacedObject, public virtual IXNLockSection
{
public:
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (QueryInterfaceOf<IXNLockSection>(this, AIID, AObj))
      return S_OK;
    return TInterfacedObject::QueryInterface(AIID, AObj);
  }

protected:
  friend struct TXNLockAccess;
  // Keeps the lock alive while the section is held. Empty while the section
  // is being made (nothing to give back yet) and while it is parked.
  TRef<TXNLock> FOwner;
};

namespace {

/// Read (AWrite false) and write sections: they differ in their trace codes only.
template <Boolean AWrite>
class TXNSimpleRequestSection final : public TXNLockSection
{
protected:
  void LastReleased() noexcept override;

private:
  friend struct ::TXNLockAccess;
  TRef<IXNLockSection> FUnlockSection; // the slave lock's unlock section, or empty
  Boolean FSlaveGivenUp = false;       // FUnlockSection was taken (it may be empty)
  Boolean FLocked = false;             // got a real hold (else let through during a stop)
};
using TXNSimpleReadLockSection = TXNSimpleRequestSection<false>;
using TXNSimpleWriteLockSection = TXNSimpleRequestSection<true>;

class TXNSimpleStopLockSection final : public TXNLockSection
{
protected:
  void LastReleased() noexcept override;
};

class TXNSimpleUnlockSection final : public TXNLockSection
{
protected:
  void LastReleased() noexcept override;

private:
  friend struct ::TXNLockAccess;
  Integer FCountLocks = 0;       // the caller's holds given up, to take back
  TRef<IXNLock> FFirstLockIntf;  // write-locked before the holds come back, or empty
};

/// Base of the sections of a TXNDestroyLock.
class TXNDestroySectionBase : public TInterfacedObject, public virtual IXNDestroyLockSection
{
public:
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (QueryInterfaceOf<IXNDestroyLockSection>(this, AIID, AObj))
      return S_OK;
    return TInterfacedObject::QueryInterface(AIID, AObj);
  }

protected:
  friend struct ::TXNDestroyLockAccess;
  TRef<TXNDestroyLock> FLock; // keeps the destroy lock alive; empty while parked
};

/// Held while a delivery runs (Lock).
class TXNDestroyLockSection final : public TXNDestroySectionBase
{
protected:
  void LastReleased() noexcept override;

private:
  friend struct ::TXNDestroyLockAccess;
  Boolean FRecorded = false; // counted among the taking thread's holds
};

/// Held by the destroyer (DestroyLock).
class TXNDestroyLockLockSection final : public TXNDestroySectionBase
{
protected:
  void LastReleased() noexcept override;
};

/// Suspends the destroy requests (DestroyUnlockLock).
class TXNDestroyLockUnlockSection final : public TXNDestroySectionBase
{
protected:
  void LastReleased() noexcept override;

private:
  friend struct ::TXNDestroyLockAccess;
  Integer FCount = 0; // destroy requests suspended
};

// Released sections of this thread, kept built: a section is taken and
// released on every lock request, and a heap allocation would cost more than
// the lock. A parked section holds no reference. Trivially destructible, so
// the lots stay usable while the thread's other thread-local objects go.
template <class T>
struct TParkingLot
{
  static constexpr Cardinal Depth = 6; // deeper nesting than this allocates
  Cardinal Count;
  T* Items[Depth];
};

template <class T>
constinit thread_local TParkingLot<T> GLot __attribute__((tls_model("initial-exec"))){};

struct TParkingState
{
  Boolean Armed;  // the exit hook of this thread is set
  Boolean Closed; // the thread is ending: released sections are freed
};
constinit thread_local TParkingState GParking __attribute__((tls_model("initial-exec"))){};

template <class T>
void DestroyParked() noexcept
{
  TParkingLot<T>& Lot = GLot<T>;
  while (Lot.Count > 0)
    delete Lot.Items[--Lot.Count];
}

// Frees the thread's parked sections when the thread ends. Its first use in a
// thread registers it.
struct TParkingExit
{
  void Touch() noexcept {}
  ~TParkingExit()
  {
    GParking.Closed = true;
    DestroyParked<TXNSimpleReadLockSection>();
    DestroyParked<TXNSimpleWriteLockSection>();
    DestroyParked<TXNSimpleStopLockSection>();
    DestroyParked<TXNSimpleUnlockSection>();
    DestroyParked<TXNDestroyLockSection>();
    DestroyParked<TXNDestroyLockLockSection>();
    DestroyParked<TXNDestroyLockUnlockSection>();
  }
};
thread_local TParkingExit GParkingExit;

/// A parked section of class T, or a new one; its first reference.
template <class T>
TRef<T> TakeSection()
{
  TParkingLot<T>& Lot = GLot<T>;
  T* Section = Lot.Count > 0 ? Lot.Items[--Lot.Count] : new T;
  return FirstRef(Section);
}

/// Parks ASection, whose count is 0 and whose fields are reset, or frees it.
template <class T>
void ParkSection(T* ASection) noexcept
{
  TParkingState& State = GParking;
  TParkingLot<T>& Lot = GLot<T>;
  if (!State.Closed && Lot.Count < TParkingLot<T>::Depth) {
    if (!State.Armed) {
      State.Armed = true;
      GParkingExit.Touch();
    }
    Lot.Items[Lot.Count++] = ASection;
    return;
  }
  delete ASection;
}

// One less, but never below 0.
inline Integer Decremented(Integer A) noexcept
{
  return A > 0 ? A - 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TXNLock
// ---------------------------------------------------------------------------

/// The steps of a TXNLock and its sections.
struct TXNLockAccess
{
  static Boolean WaitMutex(TXNLock& L, Cardinal AMilliseconds)
  {
    return L.FWait ? L.FWait(L.FLockMutex, AMilliseconds) : L.FLockMutex.Acquire(AMilliseconds);
  }

  /// One attempt to add AHolds real holds for the calling thread: at once when
  /// it owns the lock, never during a stop, else after waiting at most
  /// AMilliseconds for the mutex.
  static Boolean TryAcquire(TXNLock& L, TXNThreadID AMe, Cardinal AMilliseconds, Integer AHolds)
  {
    {
      std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
      if (L.FOwningThread == AMe && L.FCountLocks > 0) {
        L.FCountLocks += AHolds;
        return true;
      }
      if (L.FInStopCount > 0)
        return false;
      // A free mutex is taken without leaving: no wait, so no reason to.
      if (L.FLockMutex.Acquire(0)) {
        L.FOwningThread = AMe;
        L.FCountLocks += AHolds;
        return true;
      }
    }
    if (!WaitMutex(L, AMilliseconds))
      return false;
    std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
    L.FOwningThread = AMe;
    L.FCountLocks += AHolds;
    return true;
  }

  /// Gives back one entry of the calling thread: a hold when it owns the lock
  /// and AHeld, else a stop-time entry. Frees the mutex with the owner's last
  /// entry. Caller holds FIntLockSection.
  static void ReleaseEntry(TXNLock& L, Boolean AHeld, TXNThreadID AMe) noexcept
  {
    if (L.FOwningThread != AMe) {
      L.FCountStopLocks = Decremented(L.FCountStopLocks);
      return;
    }
    if (L.FCountStopLocksOwner > 0)
      --L.FCountStopLocksOwner;
    else if (!AHeld)
      // Let through while another thread owned the lock: its entry is one of
      // FCountStopLocks. The owner's holds are not its to give back.
      L.FCountStopLocks = Decremented(L.FCountStopLocks);
    else
      L.FCountLocks = Decremented(L.FCountLocks);
    if (L.FCountLocks == 0 && L.FCountStopLocksOwner == 0) {
      L.FOwningThread = 0;
      L.FLockMutex.Release();
    }
  }

  template <Boolean AWrite>
  static TRef<IXNLockSection> Request(TXNLock& L, IXNLock* ASlaveLock, Boolean AOnlyHeld)
  {
    TRef<TXNSimpleRequestSection<AWrite>> Section = TakeSection<TXNSimpleRequestSection<AWrite>>();
    TXNSimpleRequestSection<AWrite>& S = *Section;
    const TXNThreadID Me = XNCurrentThreadID();
    Trace(&L, &S, AWrite ? ltBeginWriteCreate : ltBeginReadCreate, Me);
    for (Cardinal Attempt = 1;;) {
      if (TryAcquire(L, Me, TXNLock::BackOffWait(Attempt), 1)) {
        S.FLocked = true;
        break;
      }
      {
        std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
        if (L.FInStopCount > 0) {
          if (L.FOwningThread == Me)
            ++L.FCountStopLocksOwner;
          else
            ++L.FCountStopLocks;
          S.FLocked = false;
          break;
        }
      }
      if (Attempt <= TXNLock::SlaveGiveUpAttempts)
        ++Attempt;
      if (Attempt > TXNLock::SlaveGiveUpAttempts && ASlaveLock && !S.FSlaveGivenUp) {
        // A thread that holds this lock may wait for the slave: let it finish.
        S.FSlaveGivenUp = true;
        S.FUnlockSection = ASlaveLock->UnlockAll();
      }
    }
    S.FOwner = &L;
    Trace(&L, &S, AWrite ? ltWriteCreate : ltReadCreate, Me);
    if (AOnlyHeld && !S.FLocked)
      return nullptr; // releasing the section gives the stop-time entry back
    return Section;
  }

  template <Boolean AWrite>
  static void ReleaseRequest(TXNSimpleRequestSection<AWrite>& S) noexcept
  {
    TRef<TXNLock> Lock = std::move(S.FOwner);
    TRef<IXNLockSection> Slave = std::move(S.FUnlockSection);
    if (Lock) {
      TXNLock& L = *Lock;
      const TXNThreadID Me = XNCurrentThreadID();
      Trace(&L, &S, AWrite ? ltBeginWriteDestroy : ltBeginReadDestroy, Me);
      {
        std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
        ReleaseEntry(L, S.FLocked, Me);
      }
      Trace(&L, &S, AWrite ? ltWriteDestroy : ltReadDestroy, Me);
    }
    S.FSlaveGivenUp = false;
    S.FLocked = false;
    ParkSection(&S);
    // The slave's holds come back after this lock's are given back; the lock
    // goes last (it may go with this reference).
    Slave.Reset();
  }

  static TRef<IXNLockSection> Stop(TXNLock& L)
  {
    TRef<TXNSimpleStopLockSection> Section = TakeSection<TXNSimpleStopLockSection>();
    const TXNThreadID Me = XNCurrentThreadID();
    Trace(&L, Section.Get(), ltBeginStopCreate, Me);
    Boolean MustWait;
    {
      std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
      ++L.FInStopCount; // from now on other threads pass instead of queueing
      MustWait = false;
      if (L.FOwningThread == Me && L.FCountLocks > 0) {
        ++L.FCountLocks;
      } else if (L.FLockMutex.Acquire(0)) {
        L.FOwningThread = Me;
        ++L.FCountLocks;
      } else {
        MustWait = true;
      }
    }
    if (MustWait) {
      try {
        while (!WaitMutex(L, TXNLock::StopWaitRound)) {
        }
      } catch (...) {
        std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
        --L.FInStopCount;
        throw;
      }
      std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
      L.FOwningThread = Me;
      ++L.FCountLocks;
    }
    Section->FOwner = &L;
    Trace(&L, Section.Get(), ltStopCreate, Me);
    return Section;
  }

  static void ReleaseStop(TXNSimpleStopLockSection& S) noexcept
  {
    TRef<TXNLock> Lock = std::move(S.FOwner);
    if (Lock) {
      TXNLock& L = *Lock;
      const TXNThreadID Me = XNCurrentThreadID();
      Trace(&L, &S, ltBeginStopDestroy, Me);
      {
        std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
        --L.FInStopCount;
        ReleaseEntry(L, true, Me);
      }
      Trace(&L, &S, ltStopDestroy, Me);
    }
    ParkSection(&S);
  }

  static TRef<IXNLockSection> Unlock(TXNLock& L, const TRef<IXNLock>& AFirstLock)
  {
    TRef<TXNSimpleUnlockSection> Section = TakeSection<TXNSimpleUnlockSection>();
    TXNSimpleUnlockSection& S = *Section;
    const TXNThreadID Me = XNCurrentThreadID();
    Trace(&L, &S, ltBeginUnlockCreate, Me);
    {
      std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
      if (L.FOwningThread != 0 && L.FOwningThread != Me) {
        S.FCountLocks = 0; // another thread's holds are not ours to give up
      } else {
        S.FCountLocks = L.FCountLocks + L.FCountStopLocksOwner;
        if (L.FOwningThread == Me)
          L.FLockMutex.Release();
        L.FCountLocks = 0;
        L.FCountStopLocksOwner = 0;
        L.FOwningThread = 0;
        // FCountStopLocks stays: those entries are other threads', and only
        // their own releases take them back.
      }
    }
    Trace(&L, &S, ltUnlockCreate, Me);
    S.FFirstLockIntf = AFirstLock;
    S.FOwner = &L;
    return Section;
  }

  static void Restore(TXNSimpleUnlockSection& S) noexcept
  {
    TRef<TXNLock> Lock = std::move(S.FOwner);
    TRef<IXNLock> FirstLock = std::move(S.FFirstLockIntf);
    const Integer Holds = std::exchange(S.FCountLocks, 0);
    if (!Lock) {
      ParkSection(&S);
      return;
    }
    TXNLock& L = *Lock;
    const TXNThreadID Me = XNCurrentThreadID();
    Trace(&L, &S, ltBeginUnlockDestroy, Me);
    TRef<IXNLockSection> First;
    if (FirstLock) {
      try {
        First = FirstLock->WriteLock();
      } catch (...) {
        // Out of memory for the section: the holds still come back, out of order.
      }
    }
    while (Holds > 0) {
      if (TryAcquire(L, Me, 1, Holds))
        break;
      std::lock_guard<TRecursiveSpinLock> Guard(L.FIntLockSection);
      if (L.FInStopCount > 0) {
        // As any request during a stop: counted, without the mutex.
        if (L.FOwningThread == Me)
          L.FCountStopLocksOwner += Holds;
        else
          L.FCountStopLocks += Holds;
        break;
      }
    }
    Trace(&L, &S, ltUnlockDestroy, Me);
    First.Reset(); // held until the holds are back
    ParkSection(&S);
  }
};

template <Boolean AWrite>
void TXNSimpleRequestSection<AWrite>::LastReleased() noexcept
{
  TXNLockAccess::ReleaseRequest(*this);
}

void TXNSimpleStopLockSection::LastReleased() noexcept
{
  TXNLockAccess::ReleaseStop(*this);
}

void TXNSimpleUnlockSection::LastReleased() noexcept
{
  TXNLockAccess::Restore(*this);
}

TXNLock::TXNLock(TXNLockWait AWait) : FWait(AWait)
{
  Trace(this, nullptr, ltCreate, XNCurrentThreadID());
}

TXNLock::~TXNLock()
{
  Trace(this, nullptr, ltDestroy, XNCurrentThreadID());
}

TRef<TXNLock> TXNLock::Create(TXNLockWait AWait)
{
  return FirstRef(new TXNLock(AWait));
}

std::int32_t TXNLock::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNLock>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TRef<IXNLockSection> TXNLock::ReadLock()
{
  return TXNLockAccess::Request<false>(*this, nullptr, true);
}

TRef<IXNLockSection> TXNLock::WriteLock()
{
  return TXNLockAccess::Request<true>(*this, nullptr, true);
}

TRef<IXNLockSection> TXNLock::ReadSection(IXNLock* ASlaveLock)
{
  return TXNLockAccess::Request<false>(*this, ASlaveLock, false);
}

TRef<IXNLockSection> TXNLock::WriteSection(IXNLock* ASlaveLock)
{
  return TXNLockAccess::Request<true>(*this, ASlaveLock, false);
}

TRef<IXNLockSection> TXNLock::StopLock()
{
  return TXNLockAccess::Stop(*this);
}

TRef<IXNLockSection> TXNLock::UnlockAll()
{
  return TXNLockAccess::Unlock(*this, nullptr);
}

TRef<IXNLockSection> TXNLock::UnlockAllLockInOrder(const TRef<IXNLock>& AFirstLock)
{
  return TXNLockAccess::Unlock(*this, AFirstLock);
}

TXNLockCounts TXNLock::Counts() const noexcept
{
  std::lock_guard<TRecursiveSpinLock> Guard(FIntLockSection);
  TXNLockCounts C;
  C.CountStopLocks = FCountStopLocks;
  C.CountStopLocksOwner = FCountStopLocksOwner;
  C.CountLocks = FCountLocks;
  C.InStopCount = FInStopCount;
  C.OwningThread = FOwningThread;
  C.MutexHeld = FLockMutex.IsHeld();
  return C;
}

// ---------------------------------------------------------------------------
// TXNDestroyLock
// ---------------------------------------------------------------------------

namespace {

// The Lock sections the calling thread holds, by destroy lock: a DestroyLock
// of this thread waits only for the sections of other threads. A pin that
// delivers holds its own destroy lock's Lock section across the call, and the
// receiver may unlink that pin on the same thread (a sink that disconnects
// itself when it hears a stop); waiting for its own section would never end.
struct THeldDestroyLock
{
  const TXNDestroyLock* Lock;
  Integer Count;
};
// The first few records live in the thread's static TLS block (which a
// library loaded with dlopen gets little of), the rest in a block on the heap
// that the thread frees when it ends.
struct THeldDestroyLocks
{
  static constexpr Cardinal Depth = 64; // distinct locks; beyond, holds are not recorded
  static constexpr Cardinal InlineDepth = 4;
  Cardinal Count;
  Boolean Armed;  // the exit hook of this thread is set
  Boolean Closed; // the thread is ending: a spill block goes when it empties
  THeldDestroyLock* Spill; // Items [InlineDepth, Depth), or null
  THeldDestroyLock Inline[InlineDepth];

  THeldDestroyLock& operator[](Cardinal AIndex) noexcept
  {
    return AIndex < InlineDepth ? Inline[AIndex] : Spill[AIndex - InlineDepth];
  }
};
constinit thread_local THeldDestroyLocks GHeldDestroyLocks
    __attribute__((tls_model("initial-exec"))){};

// Frees the thread's spill block when the thread ends. Set by the first spill.
struct THeldDestroyLocksExit
{
  void Touch() noexcept {}
  ~THeldDestroyLocksExit()
  {
    THeldDestroyLocks& Held = GHeldDestroyLocks;
    Held.Closed = true;
    if (Held.Count <= THeldDestroyLocks::InlineDepth)
      delete[] std::exchange(Held.Spill, nullptr);
  }
};
thread_local THeldDestroyLocksExit GHeldDestroyLocksExit;

// True when the hold was recorded (so that its release takes it back).
Boolean RecordDestroyHold(const TXNDestroyLock* ALock) noexcept
{
  THeldDestroyLocks& Held = GHeldDestroyLocks;
  for (Cardinal I = Held.Count; I > 0; --I)
    if (Held[I - 1].Lock == ALock) {
      ++Held[I - 1].Count;
      return true;
    }
  if (Held.Count == THeldDestroyLocks::Depth)
    return false;
  if (Held.Count == THeldDestroyLocks::InlineDepth && !Held.Spill) {
    Held.Spill = new (std::nothrow) THeldDestroyLock[THeldDestroyLocks::Depth - THeldDestroyLocks::InlineDepth];
    if (!Held.Spill)
      return false;
    if (!Held.Armed && !Held.Closed) {
      Held.Armed = true;
      GHeldDestroyLocksExit.Touch();
    }
  }
  Held[Held.Count++] = {ALock, 1};
  return true;
}

void ForgetDestroyHold(const TXNDestroyLock* ALock) noexcept
{
  THeldDestroyLocks& Held = GHeldDestroyLocks;
  for (Cardinal I = Held.Count; I > 0; --I)
    if (Held[I - 1].Lock == ALock) {
      // The last record (the usual case) just goes: copying it onto itself
      // would read back the count stored a moment ago, a wider load than
      // that store, which the processor cannot forward and stalls on.
      if (--Held[I - 1].Count == 0 && I != Held.Count--)
        Held[I - 1] = Held[Held.Count];
      // After the exit hook, nothing else frees the spill block.
      if (Held.Closed && Held.Count <= THeldDestroyLocks::InlineDepth)
        delete[] std::exchange(Held.Spill, nullptr);
      return;
    }
}

Integer OwnDestroyHolds(const TXNDestroyLock* ALock) noexcept
{
  THeldDestroyLocks& Held = GHeldDestroyLocks;
  for (Cardinal I = Held.Count; I > 0; --I)
    if (Held[I - 1].Lock == ALock)
      return Held[I - 1].Count;
  return 0;
}

} // namespace

/// The steps of a TXNDestroyLock and its sections.
struct TXNDestroyLockAccess
{
  // seq_cst on both counters: a Lock that counts itself and then looks at
  // FDestroying, and a DestroyLock that counts itself and then looks at
  // FLockCounter, cannot both miss each other.
  static void Unlock(TXNDestroyLock& L) noexcept
  {
    if (L.FLockCounter.fetch_sub(1, std::memory_order_seq_cst) == 1)
      L.FLockCounter.notify_all();
  }

  static TRef<IXNDestroyLockSection> Lock(TXNDestroyLock& L)
  {
    TRef<TXNDestroyLockSection> Section = TakeSection<TXNDestroyLockSection>();
    L.FLockCounter.fetch_add(1, std::memory_order_seq_cst);
    if (L.FDestroying.load(std::memory_order_seq_cst) != 0) {
      Unlock(L);
      return nullptr; // the section is parked again with nothing to give back
    }
    Section->FLock = &L;
    Section->FRecorded = RecordDestroyHold(&L);
    return Section;
  }

  static void ReleaseLock(TXNDestroyLockSection& S) noexcept
  {
    TRef<TXNDestroyLock> Lock = std::move(S.FLock);
    if (Lock) {
      if (std::exchange(S.FRecorded, false))
        ForgetDestroyHold(Lock.Get());
      Unlock(*Lock);
    }
    ParkSection(&S);
  }

  static TRef<IXNDestroyLockSection> Destroy(TXNDestroyLock& L)
  {
    TRef<TXNDestroyLockLockSection> Section = TakeSection<TXNDestroyLockLockSection>();
    L.FDestroying.fetch_add(1, std::memory_order_seq_cst);
    Section->FLock = &L; // from here its release takes the request back
    // Deliveries blocked on the owner's lock get through and end.
    TRef<IXNLockSection> Unlocked;
    if (L.FOwnerLock)
      Unlocked = L.FOwnerLock->UnlockAll();
    // This thread's own sections stay held while it waits: only the other
    // threads' deliveries can end.
    const Integer Own = OwnDestroyHolds(&L);
    for (;;) {
      const Integer Held = L.FLockCounter.load(std::memory_order_seq_cst);
      if (Held <= Own)
        break;
      L.FLockCounter.wait(Held, std::memory_order_seq_cst);
    }
    Unlocked.Reset(); // the owner's holds come back
    return Section;
  }

  static void ReleaseDestroy(TXNDestroyLockLockSection& S) noexcept
  {
    TRef<TXNDestroyLock> Lock = std::move(S.FLock);
    if (Lock)
      Lock->FDestroying.fetch_sub(1, std::memory_order_seq_cst);
    ParkSection(&S);
  }

  static TRef<IXNDestroyLockSection> Suspend(TXNDestroyLock& L)
  {
    TRef<TXNDestroyLockUnlockSection> Section = TakeSection<TXNDestroyLockUnlockSection>();
    Section->FCount = L.FDestroying.exchange(0, std::memory_order_seq_cst);
    Section->FLock = &L;
    return Section;
  }

  static void ReleaseSuspend(TXNDestroyLockUnlockSection& S) noexcept
  {
    TRef<TXNDestroyLock> Lock = std::move(S.FLock);
    const Integer Count = std::exchange(S.FCount, 0);
    if (Lock)
      Lock->FDestroying.fetch_add(Count, std::memory_order_seq_cst);
    ParkSection(&S);
  }
};

void TXNDestroyLockSection::LastReleased() noexcept
{
  TXNDestroyLockAccess::ReleaseLock(*this);
}

void TXNDestroyLockLockSection::LastReleased() noexcept
{
  TXNDestroyLockAccess::ReleaseDestroy(*this);
}

void TXNDestroyLockUnlockSection::LastReleased() noexcept
{
  TXNDestroyLockAccess::ReleaseSuspend(*this);
}

TRef<TXNDestroyLock> TXNDestroyLock::Create(const TRef<IXNLock>& AOwnerLock)
{
  return FirstRef(new TXNDestroyLock(AOwnerLock));
}

std::int32_t TXNDestroyLock::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNDestroyLock>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TRef<IXNDestroyLockSection> TXNDestroyLock::Lock()
{
  return TXNDestroyLockAccess::Lock(*this);
}

TRef<IXNDestroyLockSection> TXNDestroyLock::DestroyLock()
{
  return TXNDestroyLockAccess::Destroy(*this);
}

TRef<IXNDestroyLockSection> TXNDestroyLock::DestroyUnlockLock()
{
  return TXNDestroyLockAccess::Suspend(*this);
}
