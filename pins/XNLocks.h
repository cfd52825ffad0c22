//===- pins/XNLocks.h - Locks of the pin framework -------------*- C++ -*-===//
///
/// \file
/// The locks every pin, pin list, state dispatcher, format converter and
/// component guards its state with, and the process-wide locks of the pin
/// framework:
///
/// - `TXNLock` (interface `IXNLock`): a recursive lock taken through *sections*.
///   A request returns a reference-counted section, and the lock is given back
///   when the section's last reference goes. Read and write sections exclude
///   each other alike (the lock is exclusive); a stop section makes every other
///   thread's request pass at once without the mutex (counted as a stop-time
///   entry), so a stopping thread never waits for threads blocked on this lock;
///   an unlock-all section gives up the calling thread's holds and takes them
///   back when it is released;
/// - `TXNDestroyLock` (interface `IXNDestroyLock`): lets an object wait until no
///   delivery into it is running before it changes its links or goes;
/// - `TXNCriticalSection` and `TXNMutex`: a recursive critical section and a
///   mutex with a timed wait;
/// - the lock-trace hook (`IXNLockTraceListener`), silent until a listener is
///   added;
/// - the registry, listener and trace locks of the framework.
///
/// \code
///   TRef<TXNLock> Lock = TXNLock::Create();
///   {
///     TRef<IXNLockSection> Section = Lock->WriteLock();  // null: let through during a stop
///     ...                                                 // guarded work
///   }                                                     // released here
///   // A pin's own lock, its owner component's lock as slave: a request that has
///   // waited long gives the owner lock up, once, so that a thread that holds
///   // the pin and waits for the owner can finish.
///   TRef<IXNLockSection> S = PinLock->WriteSection(OwnerLock.Get());
/// \endcode
///
/// pins/ lock order, outermost first: take a later lock while holding an earlier
/// one, never the reverse.
///   1. A component's input owner lock, then its owner lock. `UnlockAllLockInOrder`
///      restores them in this order after a send.
///   2. The own lock of a pin, pin list, state dispatcher or format converter,
///      requested with its owner lock as slave. A pin never calls into another
///      pin while holding its own lock: a send gives up its locks first.
///   3. The registry lock, then the listener lock: process-wide critical sections
///      without back-off. While holding one, request no lock of levels 1 and 2
///      that another thread may hold while it waits for the critical section.
///   4. The trace lock: held only while trace listeners run.
///   5. The internal section of a `TXNLock`: a few counters, never held while
///      waiting for anything and never while calling out.
/// A `TXNDestroyLock` is no lock in this order: `Lock` never waits, and
/// `DestroyLock` gives up the owner's holds (`UnlockAll`) while it waits.
///
/// Thread safety: everything here may be used from any thread. A thread releases
/// its sections on one lock in the reverse order of taking them, as scoped
/// sections do; the counts below rely on it.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"
#include "platform/SpinLock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Threads, critical sections, mutexes
// ---------------------------------------------------------------------------

/// Identifies a running thread; never 0, so 0 means "no thread". A thread that
/// has ended may leave its identifier to a new one.
using TXNThreadID = NativeUInt;

/// The calling thread's identifier. Costs one thread-local address.
inline TXNThreadID XNCurrentThreadID() noexcept
{
  return reinterpret_cast<TXNThreadID>(CurrentThreadTag());
}

/// A recursive critical section: the thread that entered it may enter again and
/// must leave as often. Waiters block in the kernel. Meets the Lockable
/// requirements, so std::lock_guard works with it.
///
/// Thread safety: every member may be called from any thread.
class TXNCriticalSection
{
public:
  TXNCriticalSection() = default;
  TXNCriticalSection(const TXNCriticalSection&) = delete;
  TXNCriticalSection& operator=(const TXNCriticalSection&) = delete;

  void Enter() { FSection.lock(); }
  /// Enters when nobody else is inside; never waits.
  Boolean TryEnter() { return FSection.try_lock(); }
  void Leave() { FSection.unlock(); }

  void lock() { Enter(); }
  Boolean try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

private:
  std::recursive_mutex FSection;
};

namespace XNLocksDetail {
/// The state of a TXNMutex, shared by the mutexes of one name.
struct TMutexState
{
  // Thread tag of the owner, null when free. Only the owner stores its own tag,
  // so a relaxed load that sees the caller's tag proves that it owns the mutex.
  std::atomic<const void*> Owner{nullptr};
  Cardinal Depth = 0;                // acquisitions of the owner; only the owner touches it
  std::atomic<Cardinal> Sleepers{0}; // threads asleep on Freed (or about to be) and not woken
  Cardinal Wakes = 0;                // wake-ups granted and not yet taken; guarded by WaitLock
  std::mutex WaitLock;               // guards Wakes and changes of Sleepers
  std::condition_variable Freed;     // notified when the owner lets go while someone sleeps
};
} // namespace XNLocksDetail

/// The wait of `TXNMutex::Acquire` that never times out.
inline constexpr Cardinal XNInfinite = 0xFFFFFFFFu;

/// A mutex with a timed wait. It is owned by the thread that acquired it, which
/// may acquire it again (and must release it as often); only the owner can
/// release it. A waiter looks at the mutex a few dozen times (about a
/// microsecond), then sleeps on a condition variable until the owner lets go
/// or the time is up.
///
/// Mutexes created with the same name share one mutex within the process (no
/// other process sees them).
///
/// Thread safety: every member may be called from any thread.
class TXNMutex
{
public:
  /// An unnamed mutex (`Create`). Never initially owned: AInitialOwner is
  /// accepted and has no effect.
  explicit TXNMutex(Boolean AInitialOwner = false);
  /// The mutex of that name, made when no other TXNMutex of the name exists
  /// (`CreateNamed`). An empty name gives an unnamed mutex. AInitialOwner has
  /// no effect.
  TXNMutex(std::string_view AName, Boolean AInitialOwner);
  TXNMutex(const TXNMutex&) = delete;
  TXNMutex& operator=(const TXNMutex&) = delete;
  /// Must not be destroyed while a thread owns it.
  ~TXNMutex();

  /// Waits at most AMilliseconds (XNInfinite: without limit; 0: not at all) for
  /// the mutex. True when the calling thread owns it now, false when the wait
  /// timed out.
  Boolean Acquire(Cardinal AMilliseconds);
  /// Gives one acquisition back. False (and nothing changes) when the calling
  /// thread does not own the mutex.
  Boolean Release() noexcept;
  /// True while some thread owns the mutex (a snapshot).
  Boolean IsHeld() const noexcept;
  /// True when the calling thread owns the mutex. One relaxed load: only the
  /// owner stores its own tag.
  Boolean HeldByCurrentThread() const noexcept
  {
    return FState->Owner.load(std::memory_order_relaxed) == CurrentThreadTag();
  }
  const std::string& Name() const noexcept { return FName; }

private:
  std::string FName;
  XNLocksDetail::TMutexState FOwnState; // the state of an unnamed mutex
  XNLocksDetail::TMutexState* FState;   // &FOwnState, or the state shared by the name
};

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

class TXNLock;
class TXNDestroyLock;
class TXNLockSection;

/// A held section of a lock. It has no methods: the lock is given back when the
/// section's last reference goes.
struct IXNLockSection : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{01621A5C-9936-4BEB-BF6F-5D6754E65786}");
  using TParent = IInterface;
};

/// A recursive lock with read, write, stop and unlock-all sections (see TXNLock).
/// The component base extends it with locked property access.
struct IXNLock : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{66C8D1BF-FA12-48E8-B0C9-60A652FA80D9}");
  using TParent = IInterface;

  /// A read section, or null when the request was let through during another
  /// thread's stop without the lock. Callers that must not go on unlocked test
  /// for null.
  virtual TRef<IXNLockSection> ReadLock() = 0;
  /// A write section, or null as ReadLock.
  virtual TRef<IXNLockSection> WriteLock() = 0;
  /// A stop section: holds the lock, and while it is held every other thread's
  /// request passes at once without it. Waits for the lock without giving up.
  virtual TRef<IXNLockSection> StopLock() = 0;
  /// Gives up every hold of the calling thread; releasing the section takes
  /// them back. Changes nothing when another thread holds the lock.
  virtual TRef<IXNLockSection> UnlockAll() = 0;
  /// As UnlockAll, but releasing the section first takes a write section on
  /// AFirstLock (may be null) and holds it while the holds come back: the lock
  /// order "AFirstLock before this lock". When AFirstLock's holds were given up
  /// too (the send: UnlockAll on the input owner lock, then this on the owner
  /// lock), release AFirstLock's unlock section first: its holds come back
  /// while this thread holds nothing, and then this lock's under it.
  virtual TRef<IXNLockSection> UnlockAllLockInOrder(const TRef<IXNLock>& AFirstLock) = 0;
  /// The lock object that does the work.
  virtual TXNLock* Instance() = 0;
};

/// A held section of a destroy lock; released when its last reference goes.
struct IXNDestroyLockSection : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{913E5C19-E2E0-4937-8435-3A8838AE90C4}");
  using TParent = IInterface;
};

/// Lets an object wait until no delivery into it is running (see TXNDestroyLock).
struct IXNDestroyLock : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{941BEB02-70F3-4FC6-ACAA-0754D6CB8A0A}");
  using TParent = IInterface;

  /// A section held while a delivery runs, or null while a destroy is in
  /// progress (the caller then skips the delivery). Never waits.
  virtual TRef<IXNDestroyLockSection> Lock() = 0;
  /// Waits until every Lock section of the other threads is released and
  /// returns a section that keeps new Lock requests out until it is released.
  virtual TRef<IXNDestroyLockSection> DestroyLock() = 0;
  /// Suspends every destroy request in progress until the section is released.
  virtual TRef<IXNDestroyLockSection> DestroyUnlockLock() = 0;
  virtual TXNDestroyLock* Instance() = 0;
};

// ---------------------------------------------------------------------------
// TXNLock
// ---------------------------------------------------------------------------

/// How a lock request waits for the lock's mutex: true when it acquired
/// AMutex within AMilliseconds. The default (null) is `AMutex.Acquire`. Tests
/// pass their own to count attempts without waiting for real time.
using TXNLockWait = Boolean (*)(TXNMutex& AMutex, Cardinal AMilliseconds);

/// A snapshot of a lock's bookkeeping (see TXNLock's fields).
struct TXNLockCounts
{
  Integer CountStopLocks = 0;
  Integer CountStopLocksOwner = 0;
  Integer CountLocks = 0;
  Integer InStopCount = 0;
  TXNThreadID OwningThread = 0;
  Boolean MutexHeld = false;

  /// Nobody holds the lock, no stop is in progress, no entry is counted.
  Boolean Free() const noexcept
  {
    return CountStopLocks == 0 && CountStopLocksOwner == 0 && CountLocks == 0 &&
           InStopCount == 0 && OwningThread == 0 && !MutexHeld;
  }
  friend bool operator==(const TXNLockCounts&, const TXNLockCounts&) = default;
};

/// The lock of the pin framework.
///
/// Free, it has no owning thread and all counts are 0. A request that gets the
/// lock makes the calling thread its owner (or adds to its depth); a request
/// that finds another thread's stop in progress passes at once and is counted
/// as a stop-time entry instead. The lock goes back to free when the owner's
/// last hold is released, whatever stop-time entries of other threads are
/// still counted: those never own the mutex.
///
/// A request waits in rounds of 1, 2, ..., 19 ms and then 20 ms per attempt
/// for as long as it takes. A request with a slave lock (the owner component's
/// lock of a pin) gives up the calling thread's holds on the slave after the
/// 19th failed wait, once, and takes them back when its own section is
/// released.
///
/// Sections are reused: taking and releasing one costs no heap allocation once
/// the calling thread has released a section of its kind before.
///
/// Thread safety: every member may be called from any thread.
class TXNLock final : public TInterfacedObject, public virtual IXNLock
{
public:
  /// A free lock. AWait replaces the mutex waits of its requests (see TXNLockWait).
  static TRef<TXNLock> Create(TXNLockWait AWait = nullptr);
  ~TXNLock() override;

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;

  TRef<IXNLockSection> ReadLock() override;
  TRef<IXNLockSection> WriteLock() override;
  TRef<IXNLockSection> StopLock() override;
  TRef<IXNLockSection> UnlockAll() override;
  TRef<IXNLockSection> UnlockAllLockInOrder(const TRef<IXNLock>& AFirstLock) override;
  TXNLock* Instance() override { return this; }

  /// A read section with ASlaveLock (may be null) as slave lock. Unlike
  /// ReadLock it returns the section also when the request was let through
  /// during a stop: what an object's own ReadLock gives its callers.
  TRef<IXNLockSection> ReadSection(IXNLock* ASlaveLock);
  /// A write section with a slave lock, as ReadSection.
  TRef<IXNLockSection> WriteSection(IXNLock* ASlaveLock);

  /// The bookkeeping now, taken under the internal section.
  TXNLockCounts Counts() const noexcept;
  /// True when the calling thread owns the lock (holds it, or passed during a
  /// stop as its owner): what an unlock-all section would give up. The owner
  /// holds the lock's mutex exactly then, so this is one relaxed load.
  Boolean HeldByCurrentThread() const noexcept { return FLockMutex.HeldByCurrentThread(); }

  /// The wait of the n-th attempt of a request, in milliseconds (n from 1).
  static constexpr Cardinal BackOffWait(Cardinal AAttempt) noexcept
  {
    return AAttempt < MaxBackOffWait ? AAttempt : MaxBackOffWait;
  }
  static constexpr Cardinal MaxBackOffWait = 20;
  /// Failed waits after which a request gives up its slave lock's holds.
  static constexpr Cardinal SlaveGiveUpAttempts = 19;
  /// A stop section waits for the mutex in rounds of this many milliseconds.
  static constexpr Cardinal StopWaitRound = 1000;

private:
  explicit TXNLock(TXNLockWait AWait);
  friend struct TXNLockAccess; // the section classes' steps (XNLocks.cpp)

  // Guards every field below but FLockMutex and FWait. A spin lock: it is held
  // for a few loads and stores, never while waiting for the mutex.
  mutable TRecursiveSpinLock FIntLockSection;
  Integer FCountStopLocks = 0;      // entries of other threads let through during a stop
  Integer FCountStopLocksOwner = 0; // entries of the owning thread let through during a stop
  Integer FCountLocks = 0;          // recursion depth of the owner's real holds
  Integer FInStopCount = 0;         // stop sections held or being acquired
  TXNThreadID FOwningThread = 0;    // the holder, 0 when free
  // Held by the owner while FCountLocks or FCountStopLocksOwner is positive.
  TXNMutex FLockMutex;
  // Set at construction, read-only afterwards.
  const TXNLockWait FWait;
};

// ---------------------------------------------------------------------------
// TXNDestroyLock
// ---------------------------------------------------------------------------

/// The destroy lock of a pin: a sending pin holds a Lock section across each
/// call into another pin and skips the call when it gets null; the pin takes
/// DestroyLock before it changes or drops its links and before it goes, which
/// waits for the calls in progress.
///
/// DestroyLock gives up the calling thread's holds on the owner's lock while it
/// waits, so that a delivery blocked on that lock can finish. It waits only
/// for the Lock sections of other threads: a thread that holds Lock sections
/// itself (a receiver that unlinks the pin delivering to it) goes on at once
/// when no other thread holds one. The calling thread's sections are known
/// for up to 64 distinct destroy locks at once; release a Lock section on
/// the thread that took it.
///
/// Thread safety: every member may be called from any thread. The counters
/// change only by atomic operations.
class TXNDestroyLock final : public TInterfacedObject, public virtual IXNDestroyLock
{
public:
  /// AOwnerLock: the lock of the object guarded (may be null), kept alive by
  /// the destroy lock.
  static TRef<TXNDestroyLock> Create(const TRef<IXNLock>& AOwnerLock);

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;

  TRef<IXNDestroyLockSection> Lock() override;
  TRef<IXNDestroyLockSection> DestroyLock() override;
  TRef<IXNDestroyLockSection> DestroyUnlockLock() override;
  TXNDestroyLock* Instance() override { return this; }

  /// Lock sections held now (a snapshot).
  Integer LockCount() const noexcept { return FLockCounter.load(std::memory_order_acquire); }
  /// Destroy requests in progress now (a snapshot).
  Integer DestroyCount() const noexcept { return FDestroying.load(std::memory_order_acquire); }

private:
  explicit TXNDestroyLock(const TRef<IXNLock>& AOwnerLock) : FOwnerLock(AOwnerLock) {}
  friend struct TXNDestroyLockAccess; // the section classes' steps (XNLocks.cpp)

  std::atomic<Integer> FLockCounter{0}; // Lock sections held (waited on by DestroyLock)
  std::atomic<Integer> FDestroying{0};  // destroy requests in progress
  const TRef<IXNLock> FOwnerLock;       // set at construction; may be empty
};

// ---------------------------------------------------------------------------
// Lock trace
// ---------------------------------------------------------------------------

/// What a traced step of a TXNLock did. Codes 0 and 1 are never traced.
enum TXNLockTraceCode : Integer {
  ltNone = 0,
  ltError = 1,
  ltCreate = 2,              ///< lock created
  ltDestroy = 3,             ///< lock destroyed
  ltBeginWriteCreate = 4,    ///< write requested
  ltWriteCreate = 5,         ///< write acquired (or let through during a stop)
  ltBeginWriteDestroy = 6,   ///< write release begins
  ltWriteDestroy = 7,        ///< write release ends
  ltBeginReadCreate = 8,     ///< read requested
  ltReadCreate = 9,          ///< read acquired (or let through during a stop)
  ltBeginReadDestroy = 10,   ///< read release begins
  ltReadDestroy = 11,        ///< read release ends
  ltBeginStopCreate = 12,    ///< stop begins
  ltStopCreate = 13,         ///< stop acquired
  ltBeginStopDestroy = 14,   ///< stop release begins
  ltStopDestroy = 15,        ///< stop release ends
  ltBeginUnlockCreate = 16,  ///< unlock-all begins
  ltUnlockCreate = 17,       ///< unlock-all ends
  ltBeginUnlockDestroy = 18, ///< restore begins
  ltUnlockDestroy = 19,      ///< restore ends
};
inline constexpr Integer XNLockTraceCodeCount = 20;

/// The names of the trace codes for listeners' logs, each padded with blanks to
/// 18 characters.
inline constexpr const char* XNLockTraceNames[XNLockTraceCodeCount] = {
    "None              ", "Error             ", "Create            ", "Destroy           ",
    "BeginWriteCreate  ", "WriteCreate       ", "BeginWriteDestroy ", "WriteDestroy      ",
    "BeginReadCreate   ", "ReadCreate        ", "BeginReadDestroy  ", "ReadDestroy       ",
    "BeginStopCreate   ", "StopCreate        ", "BeginStopDestroy  ", "StopDestroy       ",
    "BeginUnlockCreate ", "UnlockCreate      ", "BeginUnlockDestroy", "UnlockDestroy     ",
};

/// Receives every traced step of every TXNLock while it is added.
struct IXNLockTraceListener : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{1EDD88CA-D8DC-46B3-B3EA-42FD5DD8D1C8}");
  using TParent = IInterface;

  /// Called under the trace lock, so calls never overlap. ASection is the
  /// section the step belongs to (null for ltCreate and ltDestroy); both
  /// pointers are valid during the call only. An exception that leaves the
  /// call is dropped. The listener must not take or release a section of
  /// ALock.
  virtual void LockTrace(TXNLock* ALock, TXNLockSection* ASection, TXNLockTraceCode ACode,
                         TXNThreadID AThreadID) = 0;
};

/// Adds AListener (held until removed); adding it twice calls it twice.
void XNAddLockTraceListener(const TRef<IXNLockTraceListener>& AListener);
/// Removes one addition of AListener; nothing when it was not added.
void XNRemoveLockTraceListener(const TRef<IXNLockTraceListener>& AListener);

// ---------------------------------------------------------------------------
// Process-wide locks
// ---------------------------------------------------------------------------

/// Guards the list of live pins, the list of pin lists, the state dispatcher
/// registries and the placeholder lookups.
TXNCriticalSection& XNRegistryLock() noexcept;
/// Guards the framework listener list and every raise of a listener event.
TXNCriticalSection& XNListenerLock() noexcept;
/// Guards the lock-trace listener list and every trace call.
TXNCriticalSection& XNTraceLock() noexcept;
