/*
 * Tests the lock primitives: recursive named mutexes and the global critical sections, and
 * TXNLock's read, write, stop and unlock-all sections, checked through Counts() snapshots. Further
 * tests cover the growing back-off of a waiting request with its single give-up of a slave lock,
 * section reuse and interfaces, trace codes and listeners. TXNDestroyLock is tested too: it
 * refuses new sections once a destroy begins and waits for other threads' sections. Most tests
 * drive TWorker threads, whose Run waits for the result and whose Post returns a future, and order
 * them by waiting for trace events through TTraceScope. The tests release each section on the
 * thread that took it.
 */
#include "pins/XNLocks.h"

#include "LockFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace LockTests;

namespace {

// Builds the counts of a lock held by one thread at the given depth with no stop and no stop-time
// entries. EXPECT_EQ compares every field, so all others must keep their defaults.
TXNLockCounts Held(TXNThreadID AOwner, Integer ADepth)
{
  TXNLockCounts C;
  C.OwningThread = AOwner;
  C.CountLocks = ADepth;
  C.MutexHeld = true;
  return C;
}

// ---------------------------------------------------------------------------
// TXNMutex and TXNCriticalSection
// ---------------------------------------------------------------------------

TEST(TXNMutex, TheOwnerAcquiresAgainAndOnlyItsLastReleaseFreesTheMutex)
{
  TXNMutex Mutex;
  TWorker Other;
  EXPECT_FALSE(Mutex.IsHeld());
  // Both acquisitions succeed on the owning thread, the second with an infinite timeout, so the
  // mutex is recursive and now has two acquisitions that each need a release.
  ASSERT_TRUE(Mutex.Acquire(0));
  ASSERT_TRUE(Mutex.Acquire(XNInfinite));
  EXPECT_FALSE(Other.Run([&] { return Mutex.Acquire(0); }));
  // A release from a thread that does not own the mutex fails and leaves both acquisitions in
  // place.
  EXPECT_FALSE(Other.Run([&] { return Mutex.Release(); })) << "only the owner releases";
  EXPECT_TRUE(Mutex.Release());
  EXPECT_TRUE(Mutex.IsHeld()) << "one acquisition is still open";
  EXPECT_FALSE(Other.Run([&] { return Mutex.Acquire(1); })) << "the timed wait times out";
  EXPECT_TRUE(Mutex.Release());
  EXPECT_FALSE(Mutex.IsHeld());
  // A release with no acquisition open fails. The one before it returned the mutex to the free
  // state, so another thread takes it at once.
  EXPECT_FALSE(Mutex.Release());
  EXPECT_TRUE(Other.Run([&] { return Mutex.Acquire(0) && Mutex.Release(); }));
}

TEST(TXNMutex, AWaiterGetsTheMutexWhenTheOwnerLetsGo)
{
  TXNMutex Mutex;
  TWorker Waiter;
  ASSERT_TRUE(Mutex.Acquire(0));
  // Posted so that the waiter blocks in its infinite acquire while this thread still owns the
  // mutex. The waiter releases its own hold before answering, which is why IsHeld reads false
  // afterwards.
  std::future<bool> Got = Waiter.Post([&] {
    const bool Ok = Mutex.Acquire(XNInfinite);
    return Ok && Mutex.Release();
  });
  Mutex.Release();
  EXPECT_TRUE(Got.get());
  EXPECT_FALSE(Mutex.IsHeld());
}

TEST(TXNMutex, MutexesOfOneNameShareOneMutex)
{
  TWorker Other;
  // A lives on the heap so that it can be freed midway. A and B share a name and so one mutex,
  // while C and Unnamed each have their own.
  auto A = std::make_unique<TXNMutex>("zr.locks.test", false);
  TXNMutex B("zr.locks.test", true); // never initially owned
  TXNMutex C("zr.locks.other", false);
  TXNMutex Unnamed(std::string_view(), false);
  EXPECT_FALSE(B.IsHeld());
  ASSERT_TRUE(A->Acquire(0));
  // IsHeld reports the shared mutex, so B sees A's acquisition, and another thread cannot take the
  // mutex through B.
  EXPECT_TRUE(B.IsHeld());
  EXPECT_FALSE(Other.Run([&] { return B.Acquire(0); }));
  EXPECT_FALSE(C.IsHeld());
  EXPECT_FALSE(Unnamed.IsHeld());
  EXPECT_TRUE(B.Release()) << "the owner of the name may release through any of its mutexes";
  A.reset(); // B keeps the name's mutex
  EXPECT_TRUE(Other.Run([&] { return B.Acquire(0) && B.Release(); }));
}

TEST(TXNCriticalSection, IsRecursiveAndKeepsOtherThreadsOut)
{
  TWorker Other;
  // Each global section is entered twice on this thread and refused to another. After both leaves,
  // the other thread takes it and leaves again, so it is free for the next iteration.
  for (TXNCriticalSection* Section : {&XNRegistryLock(), &XNListenerLock(), &XNTraceLock()}) {
    Section->Enter();
    EXPECT_TRUE(Section->TryEnter());
    EXPECT_FALSE(Other.Run([&] { return Section->TryEnter(); }));
    Section->Leave();
    Section->Leave();
    EXPECT_TRUE(Other.Run([&] {
      const bool Took = Section->TryEnter();
      if (Took)
        Section->Leave();
      return Took;
    }));
  }
  EXPECT_NE(&XNRegistryLock(), &XNListenerLock());
  EXPECT_NE(&XNListenerLock(), &XNTraceLock());
}

// ---------------------------------------------------------------------------
// Read, write and stop sections
// ---------------------------------------------------------------------------

TEST(TXNLock, ThreeNestedWriteLocksLeaveTheLockFree)
{
  TRef<TXNLock> Lock = TXNLock::Create();
  const TXNThreadID Me = XNCurrentThreadID();
  TWorker Other;
  std::vector<TRef<IXNLockSection>> Sections;
  // Each WriteLock on the owning thread nests one level deeper; for example, the third leaves
  // CountLocks at 3 with the mutex held by this thread.
  for (Integer Depth = 1; Depth <= 3; ++Depth) {
    Sections.push_back(Lock->WriteLock());
    ASSERT_TRUE(Sections.back());
    EXPECT_EQ(Lock->Counts(), Held(Me, Depth));
  }
  for (Integer Depth = 2; Depth >= 0; --Depth) {
    // Sections are dropped newest first, and dropping the one at depth 1 returns the counts to the
    // default, free state.
    Sections.pop_back();
    EXPECT_EQ(Lock->Counts(), Depth > 0 ? Held(Me, Depth) : TXNLockCounts());
  }
  EXPECT_TRUE(Other.Run([&] { return bool(Lock->WriteLock()); })) << "another thread takes it at once";
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, ReadAndWriteSectionsExcludeEachOther)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TTraceScope Trace({Lock.Get()});
  TWorker Reader;
  int Value = 0; // guarded by Lock
  TRef<IXNLockSection> Write = Lock->WriteLock();
  // The reader is posted while the write section is held, so its read request has to wait.
  std::future<int> Seen = Reader.Post([&] {
    TRef<IXNLockSection> Read = Lock->ReadLock();
    return Value;
  });
  // Waits until the reader's request has started. The write of Value below therefore comes after
  // the request, and reading 1 shows that the read section opened only after Write.Reset.
  Trace->WaitFor([&](const TTraceEvent& E) { return E.Code == ltBeginReadCreate; });
  Value = 1; // the reader asked before this, but gets in only after the release
  Write.Reset();
  EXPECT_EQ(Seen.get(), 1);
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, ARequestDuringAnotherThreadsStopPassesAtOnceAndItsReleaseCountsItBack)
{
  // The wait log is emptied with no watched lock, so its size afterwards counts only the waits of
  // this test's requests.
  WaitLog().Reset(nullptr, 0);
  TRef<TXNLock> Lock = TXNLock::Create(&LoggedWait);
  TWorker Stopper;
  // The stop is taken on the worker and kept in Stop, so the lock stays in that thread's stop
  // while this thread makes its requests.
  TRef<IXNLockSection> Stop = Stopper.Run([&] { return Lock->StopLock(); });
  TXNLockCounts Stopped = Held(Stopper.Id(), 1);
  Stopped.InStopCount = 1;
  ASSERT_EQ(Lock->Counts(), Stopped);

  // The interface gives null: the entry was counted and given back already.
  EXPECT_FALSE(Lock->ReadLock());
  EXPECT_FALSE(Lock->WriteLock());
  EXPECT_EQ(Lock->Counts(), Stopped);

  // An object's own section is returned unlocked and counted while held.
  TRef<IXNLockSection> Read = Lock->ReadSection(nullptr);
  ASSERT_TRUE(Read);
  TRef<IXNLockSection> Write = Lock->WriteSection(nullptr);
  // Both passed sections are counted as stop-time entries: CountStopLocks reads 2 while the stop's
  // own fields are unchanged, and releasing both brings the counts back to Stopped.
  TXNLockCounts Passed = Stopped;
  Passed.CountStopLocks = 2;
  EXPECT_EQ(Lock->Counts(), Passed);
  Write.Reset();
  Read.Reset();
  EXPECT_EQ(Lock->Counts(), Stopped);
  EXPECT_EQ(WaitLog().Size(), 0u) << "nobody waited for the mutex";

  // The stop is released on the thread that took it, after which nothing is held or counted.
  Stopper.Run([&] { Stop.Reset(); });
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, AStopWaitsForTheHolderAndTheHoldersNestedRequestsStillGetIn)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TTraceScope Trace({Lock.Get()});
  TWorker Holder, Stopper;
  // Holder's write section is kept in Outer, so the stop posted next must wait for it.
  TRef<IXNLockSection> Outer = Holder.Run([&] { return Lock->WriteLock(); });
  std::future<TRef<IXNLockSection>> Stop = Stopper.Post([&] { return Lock->StopLock(); });
  // Waiting for the stop request's trace event makes sure the stopper is already waiting before
  // the holder re-enters.
  Trace->WaitFor([&](const TTraceEvent& E) { return E.Code == ltBeginStopCreate; });
  // The holder re-enters, and its release of the nested section does not end its hold.
  EXPECT_TRUE(Holder.Run([&] { return bool(Lock->WriteLock()); }));
  EXPECT_EQ(Lock->Counts().OwningThread, Holder.Id());
  Holder.Run([&] { Outer.Reset(); });
  // Stop.get returns only once the stopper has the lock, which Outer's release allowed.
  TRef<IXNLockSection> Stopped = Stop.get();
  EXPECT_EQ(Lock->Counts().OwningThread, Stopper.Id());
  Stopper.Run([&] { Stopped.Reset(); });
  EXPECT_TRUE(Lock->Counts().Free());
}

// The fault this lock mends: the owner's release used to give back another
// thread's stop-time entry instead of its own hold, so the mutex stayed held
// by a thread that held nothing any more, and the stopper waited for ever.
TEST(TXNLock, TheOwnersLastReleaseFreesTheMutexWhileOtherThreadsEntriesAreCounted)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TTraceScope Trace({Lock.Get()});
  TWorker Owner, Stopper, Passer;
  TRef<IXNLockSection> Hold = Owner.Run([&] { return Lock->WriteLock(); });
  std::future<TRef<IXNLockSection>> Stop = Stopper.Post([&] { return Lock->StopLock(); });
  Trace->WaitFor([&](const TTraceEvent& E) { return E.Code == ltBeginStopCreate; });
  // Passer's read section, asked for while the stop is still pending, passes without waiting and
  // is counted as a stop-time entry.
  TRef<IXNLockSection> Passed = Passer.Run([&] { return Lock->ReadSection(nullptr); });
  ASSERT_EQ(Lock->Counts().CountStopLocks, 1);

  Owner.Run([&] { Hold.Reset(); });
  const TXNLockCounts After = Lock->Counts();
  EXPECT_NE(After.OwningThread, Owner.Id()) << "the owner let go of its last hold";
  EXPECT_EQ(After.CountStopLocks, 1) << "the other thread's entry is still its own";
  // Runs only when the expectation above failed, so that the owner's remaining hold does not keep
  // the stopper waiting and the test can finish.
  if (After.OwningThread == Owner.Id()) // let the stopper go, so that the test ends
    Owner.Run([&] { (void)Lock->UnlockAll().Detach(); });

  TRef<IXNLockSection> Stopped = Stop.get();
  // Once the stop is granted, the stopper owns the lock at depth 1 inside its stop, and Passer's
  // entry is still counted once.
  TXNLockCounts InStop = Held(Stopper.Id(), 1);
  InStop.InStopCount = 1;
  InStop.CountStopLocks = 1;
  EXPECT_EQ(Lock->Counts(), InStop);
  Passer.Run([&] { Passed.Reset(); });
  Stopper.Run([&] { Stopped.Reset(); });
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, TheEndOfAStopFreesTheMutexWhileOtherThreadsEntriesAreCounted)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TWorker Stopper, Next;
  TRef<IXNLockSection> Stop = Stopper.Run([&] { return Lock->StopLock(); });
  // This thread's section passes during the stop and stays counted after the stop ends.
  TRef<IXNLockSection> Passed = Lock->ReadSection(nullptr);
  Stopper.Run([&] { Stop.Reset(); });

  TXNLockCounts OnlyEntry;
  OnlyEntry.CountStopLocks = 1;
  EXPECT_EQ(Lock->Counts(), OnlyEntry);
  // The write request from Next is tried only when the mutex reads free; otherwise Next could
  // block on the mutex and hang the test.
  if (Lock->Counts() == OnlyEntry) {
    EXPECT_TRUE(Next.Run([&] { return bool(Lock->WriteLock()); })) << "another thread gets in";
  }
  Passed.Reset();
  EXPECT_TRUE(Lock->Counts().Free());
}

// ---------------------------------------------------------------------------
// Unlock-all sections
// ---------------------------------------------------------------------------

class TXNLockUnlockAllDepth : public ::testing::TestWithParam<Integer> {};

TEST_P(TXNLockUnlockAllDepth, GivesUpEveryHoldAndItsReleaseRestoresTheSameDepth)
{
  // Depth is 1, 2 or 3, from the instantiation below.
  const Integer Depth = GetParam();
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  const TXNThreadID Me = XNCurrentThreadID();
  TWorker Other;
  std::vector<TRef<IXNLockSection>> Holds;
  for (Integer I = 0; I < Depth; ++I)
    Holds.push_back(Lock->WriteLock());
  // The unlock-all gives up all Depth holds of this thread at once, so the counts read free.
  TRef<IXNLockSection> Unlocked = Lock->UnlockAll();
  EXPECT_TRUE(Lock->Counts().Free());
  EXPECT_TRUE(Other.Run([&] { return bool(Lock->WriteLock()); })) << "the lock is really free";
  Unlocked.Reset();
  // Releasing the unlock-all section retakes the mutex at the same depth; Depth 3, for example,
  // gives Held(Me, 3). The holds then release it level by level.
  EXPECT_EQ(Lock->Counts(), Held(Me, Depth));
  Holds.clear();
  EXPECT_TRUE(Lock->Counts().Free());
}
INSTANTIATE_TEST_SUITE_P(Depths, TXNLockUnlockAllDepth, ::testing::Values(1, 2, 3));

// A named lock state for the unlock-all tests. Name becomes the test suffix through the name
// generator of the instantiation.
struct TForeignState
{
  const char* Name;
  // Puts the lock into the state, with the workers' help; the main thread holds nothing.
  std::function<void(TXNLock&, TWorker&, std::vector<TRef<IXNLockSection>>&)> Setup;
};

class TXNLockUnlockAllElsewhere : public ::testing::TestWithParam<TForeignState> {};

TEST_P(TXNLockUnlockAllElsewhere, FromAThreadWithoutHoldsChangesNothing)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TWorker Other;
  std::vector<TRef<IXNLockSection>> Kept; // released on Other at the end
  GetParam().Setup(*Lock, Other, Kept);
  const TXNLockCounts Before = Lock->Counts();
  // This thread holds nothing, so the unlock-all and its release must leave whatever the other
  // threads hold or count exactly as it was.
  TRef<IXNLockSection> Unlocked = Lock->UnlockAll();
  EXPECT_EQ(Lock->Counts(), Before);
  Unlocked.Reset();
  EXPECT_EQ(Lock->Counts(), Before);
  // Kept is emptied on Other, the thread that took the sections, newest first, so a nested read
  // goes before the write under it.
  Other.Run([&] {
    while (!Kept.empty())
      Kept.pop_back();
  });
  EXPECT_TRUE(Lock->Counts().Free());
}
INSTANTIATE_TEST_SUITE_P(
    States, TXNLockUnlockAllElsewhere,
    ::testing::Values(
        TForeignState{"Free", [](TXNLock&, TWorker&, std::vector<TRef<IXNLockSection>>&) {}},
        TForeignState{"HeldByAnother",
                      [](TXNLock& L, TWorker& W, std::vector<TRef<IXNLockSection>>& K) {
                        // W ends up holding the lock twice, a write with a read nested inside it.
                        W.Run([&] {
                          K.push_back(L.WriteLock());
                          K.push_back(L.ReadLock());
                        });
                      }},
        TForeignState{"InAnotherThreadsStop",
                      [](TXNLock& L, TWorker& W, std::vector<TRef<IXNLockSection>>& K) {
                        W.Run([&] { K.push_back(L.StopLock()); });
                      }},
        // Free, but another thread's entry from an ended stop is still counted:
        // the restore must not take the mutex for it.
        TForeignState{"FreeWithAnotherThreadsEntry",
                      [](TXNLock& L, TWorker& W, std::vector<TRef<IXNLockSection>>& K) {
                        // A local stopper opens a stop, W's section is counted as a stop-time
                        // entry, and then the stop ends. The mutex is left free with W's entry
                        // still counted.
                        TWorker Stopper;
                        TRef<IXNLockSection> Stop = Stopper.Run([&] { return L.StopLock(); });
                        W.Run([&] { K.push_back(L.ReadSection(nullptr)); });
                        Stopper.Run([&] { Stop.Reset(); });
                      }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// An unlock-all used to carry other threads' stop-time entries away and bring
// them back on restore, also when their threads had released them meanwhile:
// the count only grew.
TEST(TXNLock, UnlockAllLeavesOtherThreadsEntriesToThem)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  const TXNThreadID Me = XNCurrentThreadID();
  TWorker Stopper, Passer;
  // Passer's entry is counted during the stop and outlives it, as in the
  // FreeWithAnotherThreadsEntry state.
  TRef<IXNLockSection> Stop = Stopper.Run([&] { return Lock->StopLock(); });
  TRef<IXNLockSection> Passed = Passer.Run([&] { return Lock->ReadSection(nullptr); });
  Stopper.Run([&] { Stop.Reset(); });

  TRef<IXNLockSection> Hold = Lock->WriteLock();
  // This thread's single hold is given up, and Passer then drops its entry while the unlock-all is
  // still open.
  TRef<IXNLockSection> Unlocked = Lock->UnlockAll();
  Passer.Run([&] { Passed.Reset(); });
  Unlocked.Reset();
  // The restore brings back only this thread's one hold. CountStopLocks reads 0, so Passer's entry
  // was neither carried away nor brought back.
  EXPECT_EQ(Lock->Counts(), Held(Me, 1));
  Hold.Reset();
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, HoldsRestoredDuringAnotherThreadsStopComeBackAsStopTimeEntries)
{
  TRef<TXNLock> Lock = TXNLock::Create(&ShortWait);
  TWorker Stopper;
  TRef<IXNLockSection> Hold = Lock->WriteLock();
  TRef<IXNLockSection> Unlocked = Lock->UnlockAll();
  // The unlock-all freed the mutex, so the posted stop is granted and Stop.get returns without
  // waiting on this thread.
  std::future<TRef<IXNLockSection>> Stop = Stopper.Post([&] { return Lock->StopLock(); });
  TRef<IXNLockSection> Stopped = Stop.get();
  Unlocked.Reset(); // passes without the mutex, counted as this thread's entry
  TXNLockCounts Restored = Held(Stopper.Id(), 1);
  Restored.InStopCount = 1;
  Restored.CountStopLocks = 1;
  // The stopper owns the lock inside its stop, and the restored hold is this thread's stop-time
  // entry. Releasing Hold gives that entry back, leaving CountStopLocks at 0.
  EXPECT_EQ(Lock->Counts(), Restored);
  Hold.Reset();
  Restored.CountStopLocks = 0;
  EXPECT_EQ(Lock->Counts(), Restored);
  Stopper.Run([&] { Stopped.Reset(); });
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLock, UnlockAllLockInOrderTakesTheFirstLockBeforeThisOne)
{
  TRef<TXNLock> Input = TXNLock::Create(&ShortWait);
  TRef<TXNLock> Owner = TXNLock::Create(&ShortWait);
  TTraceScope Trace({Input.Get(), Owner.Get()});
  const TXNThreadID Me = XNCurrentThreadID();
  TWorker Other;
  TRef<IXNLockSection> InputHold = Input->WriteLock();
  TRef<IXNLockSection> OwnerHold = Owner->WriteLock();
  TRef<IXNLockSection> InputUnlocked = Input->UnlockAll();
  // Input is unlocked first. Owner is unlocked next, with Input named as the lock to take before
  // Owner's restore goes on.
  TRef<IXNLockSection> OwnerUnlocked = Owner->UnlockAllLockInOrder(TRef<IXNLock>(Input.Get()));
  EXPECT_TRUE(Input->Counts().Free());
  EXPECT_TRUE(Owner->Counts().Free());

  // While another thread holds the input lock, the restore waits for it before
  // it touches the owner lock, which stays free meanwhile.
  TRef<IXNLockSection> OtherHold = Other.Run([&] { return Input->WriteLock(); });
  // Cleared so that only the events of the restore below are compared with Expected.
  Trace->Clear();
  // Posted on Other, which holds Input. The task waits until this thread has begun its write
  // request on Input, checks that Owner is still free at that moment, and only then lets Input go
  // so the restore can continue.
  std::future<bool> OwnerFreeMeanwhile = Other.Post([&] {
    Trace->WaitFor([&](const TTraceEvent& E) {
      return E.Thread == Me && E.Lock == Input.Get() && E.Code == ltBeginWriteCreate;
    });
    const bool Free = Owner->Counts().Free();
    OtherHold.Reset();
    return Free;
  });
  OwnerUnlocked.Reset(); // returns once the input lock could be had
  EXPECT_TRUE(OwnerFreeMeanwhile.get());
  EXPECT_EQ(Owner->Counts(), Held(Me, 1));

  std::vector<TXNLockTraceCode> Steps;
  // Other's events are dropped, and Input's codes are shifted by 100 so that its steps are told
  // apart from Owner's in one sequence; Input's ltWriteCreate, for example, becomes 100 +
  // ltWriteCreate.
  for (const TTraceEvent& E : Trace->Events())
    if (E.Thread != Other.Id())
      Steps.push_back(E.Lock == Input.Get() ? TXNLockTraceCode(100 + E.Code) : E.Code);
  const std::vector<TXNLockTraceCode> Expected = {
      ltBeginUnlockDestroy,                     // the owner's restore begins
      TXNLockTraceCode(100 + ltBeginWriteCreate), // the input lock first
      TXNLockTraceCode(100 + ltWriteCreate),
      ltUnlockDestroy,                          // the owner lock comes back
      TXNLockTraceCode(100 + ltBeginWriteDestroy),
      TXNLockTraceCode(100 + ltWriteDestroy)};  // the input section goes last
  EXPECT_EQ(Steps, Expected);

  // Input's own unlock-all is restored last, giving this thread back its one Input hold.
  InputUnlocked.Reset();
  EXPECT_EQ(Input->Counts(), Held(Me, 1));
  OwnerHold.Reset();
  InputHold.Reset();
  EXPECT_TRUE(Input->Counts().Free());
  EXPECT_TRUE(Owner->Counts().Free());
}

// ---------------------------------------------------------------------------
// The back-off of a waiting request
// ---------------------------------------------------------------------------

struct TBackOffCase
{
  const char* Name;
  // Chooses whether the waiting request names the slave lock, which it may give up.
  bool WithSlave;
};

class TXNLockBackOff : public ::testing::TestWithParam<TBackOffCase> {};

TEST_P(TXNLockBackOff, WaitsLongerEachTimeAndGivesTheSlaveUpOnceAfterThe19thFailure)
{
  // Twenty-five attempts reach past both the cap on the wait and the slave give-up, so both are
  // checked.
  constexpr std::size_t Attempts = 25;
  TRef<TXNLock> Lock = TXNLock::Create(&LoggedWait);
  TRef<TXNLock> Slave = TXNLock::Create();
  TTraceScope Trace({Slave.Get()});
  // The log records each wait of the request together with the watched slave's counts at that
  // moment.
  WaitLog().Reset(Slave.Get(), Attempts);
  TWorker Requester;
  std::vector<TRef<IXNLockSection>> SlaveHolds;
  // The requester holds the slave twice, a write with a read inside it, before it asks for Lock.
  Requester.Run([&] {
    SlaveHolds.push_back(Slave->WriteLock());
    SlaveHolds.push_back(Slave->ReadLock());
  });
  // Lock is held here, so the request keeps failing and backing off until Blocker is released once
  // Attempts waits have been logged.
  TRef<IXNLockSection> Blocker = Lock->WriteLock();
  std::future<TRef<IXNLockSection>> Request = Requester.Post(
      [&] { return Lock->WriteSection(GetParam().WithSlave ? Slave.Get() : nullptr); });
  WaitLog().WaitForSize(Attempts);
  Blocker.Reset();
  TRef<IXNLockSection> Got = Request.get();

  std::vector<Cardinal> Waits;
  std::vector<TXNLockCounts> SlaveStates;
  {
    // Copied under the log's own mutex, and only the first Attempts entries are compared.
    std::lock_guard<std::mutex> Guard(WaitLog().Lock);
    Waits.assign(WaitLog().Waits.begin(), WaitLog().Waits.begin() + Attempts);
    SlaveStates.assign(WaitLog().WatchCounts.begin(), WaitLog().WatchCounts.begin() + Attempts);
  }
  for (std::size_t I = 0; I < Attempts; ++I) {
    // The wait grows by one per attempt and stops at 20: attempt 1 waits 1, attempt 2 waits 2, and
    // attempt 20 and every later attempt wait 20.
    EXPECT_EQ(Waits[I], std::min<Cardinal>(Cardinal(I + 1), 20)) << "attempt " << I + 1;
    const bool SlaveHeld = SlaveStates[I] == Held(Requester.Id(), 2);
    // With a slave, the requester keeps its two slave holds only on attempts before index
    // SlaveGiveUpAttempts. Without a slave, the slave stays held throughout.
    EXPECT_EQ(SlaveHeld, !GetParam().WithSlave || I < TXNLock::SlaveGiveUpAttempts)
        << "attempt " << I + 1;
  }
  // A single unlock-all on the slave shows that it was given up once, not again on each later
  // attempt.
  EXPECT_EQ(Trace->Count(Slave.Get(), ltBeginUnlockCreate), GetParam().WithSlave ? 1u : 0u);
  EXPECT_EQ(Lock->Counts(), Held(Requester.Id(), 1));

  // Releasing the section gives this lock back, then the slave's holds come back.
  Requester.Run([&] { Got.Reset(); });
  EXPECT_TRUE(Lock->Counts().Free());
  EXPECT_EQ(Slave->Counts(), Held(Requester.Id(), 2));
  Requester.Run([&] { SlaveHolds.clear(); });
  EXPECT_TRUE(Slave->Counts().Free());
}
INSTANTIATE_TEST_SUITE_P(Requests, TXNLockBackOff,
                         ::testing::Values(TBackOffCase{"WithSlave", true},
                                           TBackOffCase{"WithoutSlave", false}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Each thread holds one lock and asks for the other with the first as slave:
// without the back-off's give-up neither would ever finish.
TEST(TXNLockBackOff, TwoThreadsTakingTwoLocksInOppositeOrdersBothFinish)
{
  TRef<TXNLock> A = TXNLock::Create(&ShortWait);
  TRef<TXNLock> B = TXNLock::Create(&ShortWait);
  TTraceScope Trace({A.Get(), B.Get()});
  std::atomic<int> Holding{0};
  std::atomic<int> Finished{0};
  auto Cross = [&](TXNLock* AFirst, TXNLock* ASecond) {
    TRef<IXNLockSection> First = AFirst->WriteLock();
    Holding.fetch_add(1);
    // Spinning until both threads hold their first lock forces the crossed wait; otherwise one
    // thread could take both locks before the other starts.
    while (Holding.load() < 2) // both hold their first lock before asking for the second
      std::this_thread::yield();
    {
      // The first lock is named as the slave, so a request that keeps failing gives it up and lets
      // the other thread finish.
      TRef<IXNLockSection> Second = ASecond->WriteSection(AFirst);
      Finished.fetch_add(1);
    }
  };
  std::thread T1(Cross, A.Get(), B.Get());
  std::thread T2(Cross, B.Get(), A.Get());
  T1.join();
  T2.join();
  EXPECT_EQ(Finished.load(), 2);
  // At least one give-up is needed for either thread to finish, and each of the two requests gives
  // its slave up at most once.
  const std::size_t GivenUp = Trace->Count(A.Get(), ltBeginUnlockCreate) +
                              Trace->Count(B.Get(), ltBeginUnlockCreate);
  EXPECT_GE(GivenUp, 1u);
  EXPECT_LE(GivenUp, 2u) << "each request gives its slave up once at most";
  EXPECT_TRUE(A->Counts().Free());
  EXPECT_TRUE(B->Counts().Free());
}

// ---------------------------------------------------------------------------
// Sections: reuse, interfaces, trace
// ---------------------------------------------------------------------------

TEST(TXNLockSections, AreReusedInsteadOfAllocatedAgain)
{
  TRef<TXNLock> Lock = TXNLock::Create();
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(nullptr);
  // Takes two writes, a read, a stop, an unlock-all and a destroy section, and releases them all,
  // newest first, when the call returns.
  auto Nested = [&] {
    std::vector<IInterface*> Seen;
    TRef<IXNLockSection> W1 = Lock->WriteLock();
    TRef<IXNLockSection> W2 = Lock->WriteLock();
    TRef<IXNLockSection> R = Lock->ReadLock();
    TRef<IXNLockSection> S = Lock->StopLock();
    TRef<IXNLockSection> U = Lock->UnlockAll();
    TRef<IXNDestroyLockSection> D = Destroy->Lock();
    for (IInterface* P : std::initializer_list<IInterface*>{W1.Get(), W2.Get(), R.Get(), S.Get(),
                                                            U.Get(), D.Get()})
      Seen.push_back(P);
    return Seen;
  };
  const std::vector<IInterface*> First = Nested();
  // The second round gets the very same section objects back, so released sections are handed out
  // again.
  EXPECT_EQ(Nested(), First) << "the same section objects serve the second round";
  EXPECT_TRUE(Lock->Counts().Free());
}

TEST(TXNLockSections, AnswerTheirInterfacesOnly)
{
  TRef<TXNLock> Lock = TXNLock::Create();
  // The lock answers IXNLock, and that interface's Instance leads back to the lock object.
  TRef<IXNLock> Intf = Query<IXNLock>(Lock.Get());
  ASSERT_TRUE(Intf);
  EXPECT_EQ(Intf->Instance(), Lock.Get());
  TRef<IXNLockSection> Section = Intf->WriteLock();
  EXPECT_TRUE(Query<IXNLockSection>(Section));
  // A section answers its own interface but not the lock's.
  EXPECT_FALSE(Query<IXNLock>(Section));
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(Intf);
  TRef<IXNDestroyLock> DestroyIntf = Query<IXNDestroyLock>(Destroy.Get());
  ASSERT_TRUE(DestroyIntf);
  EXPECT_EQ(DestroyIntf->Instance(), Destroy.Get());
  EXPECT_TRUE(Query<IXNDestroyLockSection>(DestroyIntf->Lock()));
  EXPECT_FALSE(Query<IXNLock>(Destroy.Get()));
}

TEST(TXNLockTrace, NamesAreTheCodesPaddedTo18Characters)
{
  const char* Expected[] = {"None", "Error", "Create", "Destroy", "BeginWriteCreate", "WriteCreate",
                            "BeginWriteDestroy", "WriteDestroy", "BeginReadCreate", "ReadCreate",
                            "BeginReadDestroy", "ReadDestroy", "BeginStopCreate", "StopCreate",
                            "BeginStopDestroy", "StopDestroy", "BeginUnlockCreate", "UnlockCreate",
                            "BeginUnlockDestroy", "UnlockDestroy"};
  // Every name is 18 characters long, and trimming the trailing spaces gives the code's name;
  // "None", for example, is followed by 14 spaces.
  for (Integer Code = 0; Code < XNLockTraceCodeCount; ++Code) {
    const std::string Name = XNLockTraceNames[Code];
    EXPECT_EQ(Name.size(), 18u) << Code;
    EXPECT_EQ(Name.substr(0, Name.find_last_not_of(' ') + 1), Expected[Code]) << Code;
  }
}

struct TTraceCase
{
  const char* Name;
  std::function<void(TXNLock&)> Action;
  std::vector<TXNLockTraceCode> Codes;
};

class TXNLockTraceSteps : public ::testing::TestWithParam<TTraceCase> {};

TEST_P(TXNLockTraceSteps, EachStepIsTracedWithItsSectionAndThread)
{
  TTraceScope Trace;
  {
    // The lock is made and freed inside this block, so its ltCreate and ltDestroy events fall
    // within the trace.
    TRef<TXNLock> Lock = TXNLock::Create();
    // Each action drops its section at the end of the statement, so the release steps directly
    // follow the acquire steps.
    GetParam().Action(*Lock);
  }
  std::vector<TXNLockTraceCode> Codes;
  for (const TTraceEvent& E : Trace->Events()) {
    Codes.push_back(E.Code);
    EXPECT_EQ(E.Thread, XNCurrentThreadID());
    // Only the lock's own create and destroy events carry no section.
    EXPECT_EQ(E.Section == nullptr, E.Code == ltCreate || E.Code == ltDestroy) << E.Code;
  }
  EXPECT_EQ(Codes, GetParam().Codes);
}
INSTANTIATE_TEST_SUITE_P(
    Steps, TXNLockTraceSteps,
    ::testing::Values(
        TTraceCase{"Write", [](TXNLock& L) { (void)L.WriteLock(); },
                   {ltCreate, ltBeginWriteCreate, ltWriteCreate, ltBeginWriteDestroy,
                    ltWriteDestroy, ltDestroy}},
        TTraceCase{"Read", [](TXNLock& L) { (void)L.ReadLock(); },
                   {ltCreate, ltBeginReadCreate, ltReadCreate, ltBeginReadDestroy, ltReadDestroy,
                    ltDestroy}},
        TTraceCase{"Stop", [](TXNLock& L) { (void)L.StopLock(); },
                   {ltCreate, ltBeginStopCreate, ltStopCreate, ltBeginStopDestroy, ltStopDestroy,
                    ltDestroy}},
        TTraceCase{"UnlockAll", [](TXNLock& L) { (void)L.UnlockAll(); },
                   {ltCreate, ltBeginUnlockCreate, ltUnlockCreate, ltBeginUnlockDestroy,
                    ltUnlockDestroy, ltDestroy}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Counts each trace event and then throws, to check that the lock shields itself and the other
// listeners from the failure.
class TThrowingListener : public TInterfacedObject, public virtual IXNLockTraceListener
{
public:
  int Calls = 0;
  void LockTrace(TXNLock*, TXNLockSection*, TXNLockTraceCode, TXNThreadID) override
  {
    ++Calls;
    throw std::runtime_error("listener failed");
  }
};

TEST(TXNLockTrace, AFailingListenerNeitherStopsTheLockNorTheOtherListeners)
{
  TRef<TThrowingListener> Throwing = FirstRef(new TThrowingListener);
  XNAddLockTraceListener(Throwing);
  TTraceScope Trace;
  TRef<TXNLock> Lock = TXNLock::Create();
  // The section is a temporary and is released at once, giving five events: create, begin and end
  // of write create, and begin and end of write destroy. Both listeners heard each one.
  EXPECT_TRUE(Lock->WriteLock());
  XNRemoveLockTraceListener(Throwing);
  EXPECT_EQ(Throwing->Calls, 5);
  EXPECT_EQ(Trace->Events().size(), 5u);
  TRef<IXNLockSection> After = Lock->WriteLock();
  EXPECT_EQ(Throwing->Calls, 5) << "a removed listener hears nothing";
  // The lock still works after the throwing listener: the new section holds it at depth 1.
  EXPECT_TRUE(Lock->Counts() == Held(XNCurrentThreadID(), 1));
}

// ---------------------------------------------------------------------------
// TXNDestroyLock
// ---------------------------------------------------------------------------

TEST(TXNDestroyLock, LockAfterDestroyBeganIsNullAndDestroyWaitsForEarlierSections)
{
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(nullptr);
  TWorker Delivery, Destroyer;
  // Delivery keeps a Lock section open, standing for a delivery in progress.
  TRef<IXNDestroyLockSection> Running = Delivery.Run([&] { return Destroy->Lock(); });
  ASSERT_TRUE(Running);
  std::atomic<bool> Returned{false};
  std::future<TRef<IXNDestroyLockSection>> Destroying = Destroyer.Post([&] {
    TRef<IXNDestroyLockSection> S = Destroy->DestroyLock();
    Returned = true;
    return S;
  });
  // Spins until the destroy request is registered, so the checks below see it in progress.
  while (Destroy->DestroyCount() == 0)
    std::this_thread::yield();
  EXPECT_FALSE(Destroy->Lock()) << "no new delivery while a destroy is in progress";
  EXPECT_EQ(Destroy->LockCount(), 1);
  EXPECT_FALSE(Returned.load()) << "the earlier delivery is still running";
  // Releasing the delivery's section lets the destroy proceed, and DestroyLock returns.
  Delivery.Run([&] { Running.Reset(); });
  TRef<IXNDestroyLockSection> Destroyed = Destroying.get();
  EXPECT_EQ(Destroy->LockCount(), 0);
  EXPECT_FALSE(Destroy->Lock());

  {
    // While this section lives, the destroy is suspended: DestroyCount reads 0, and new Lock
    // sections are granted, each released at once here.
    TRef<IXNDestroyLockSection> Suspended = Destroy->DestroyUnlockLock();
    EXPECT_EQ(Destroy->DestroyCount(), 0);
    EXPECT_TRUE(Destroy->Lock()) << "destroy requests are suspended";
  }
  // Ending the suspension reinstates the destroy, so Lock refuses again until the destroyer
  // releases its section.
  EXPECT_EQ(Destroy->DestroyCount(), 1);
  EXPECT_FALSE(Destroy->Lock());
  Destroyer.Run([&] { Destroyed.Reset(); });
  EXPECT_EQ(Destroy->DestroyCount(), 0);
  EXPECT_TRUE(Destroy->Lock());
}

TEST(TXNDestroyLock, WaitsOnlyForTheSectionsOfOtherThreads)
{
  // A receiver that unlinks the pin delivering to it does so on the thread
  // that holds the pin's Lock section: the destroy goes on at once.
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(nullptr);
  TRef<IXNDestroyLockSection> Outer = Destroy->Lock();
  TRef<IXNDestroyLockSection> Inner = Destroy->Lock();
  ASSERT_TRUE(Outer && Inner);
  {
    // The destroy returns at once because both Lock sections belong to this thread, and it leaves
    // them held.
    TRef<IXNDestroyLockSection> Destroyed = Destroy->DestroyLock();
    EXPECT_EQ(Destroy->LockCount(), 2) << "the own sections stay held";
    EXPECT_FALSE(Destroy->Lock());
  }
  Inner.Reset();
  Outer.Reset();

  // Another thread's section is still waited for.
  TWorker Other;
  TRef<IXNDestroyLockSection> Running = Other.Run([&] { return Destroy->Lock(); });
  ASSERT_TRUE(Running);
  std::atomic<bool> Returned{false};
  std::thread Destroyer([&] {
    TRef<IXNDestroyLockSection> S = Destroy->DestroyLock();
    Returned = true;
  });
  while (Destroy->DestroyCount() == 0)
    std::this_thread::yield();
  // Gives the destroyer a short window in which to return; it must still be waiting for Other's
  // section.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(Returned.load());
  Other.Run([&] { Running.Reset(); });
  Destroyer.join();
  EXPECT_TRUE(Returned.load());
  EXPECT_EQ(Destroy->LockCount(), 0);
}

TEST(TXNDestroyLock, AThreadHoldingSectionsOfManyLocksDestroysEachAtOnce)
{
  // A deep chain of deliveries holds one Lock section per pin: past the few
  // kept in the thread's static state, the records go to the heap, and the
  // thread still recognises its own sections (a destroy that waited for them
  // would never end). On a thread of its own, so that its end frees them.
  constexpr int Count = 12;
  // Twelve locks are each held once and the last is held twice, all from this one thread.
  std::thread Deep([] {
    std::vector<TRef<TXNDestroyLock>> Locks;
    std::vector<TRef<IXNDestroyLockSection>> Held;
    for (int I = 0; I < Count; ++I) {
      Locks.push_back(TXNDestroyLock::Create(nullptr));
      Held.push_back(Locks.back()->Lock());
      ASSERT_TRUE(Held.back());
    }
    Held.push_back(Locks[Count - 1]->Lock()); // a second hold of the last one
    // Released out of order, the first ones (kept in place) among them.
    for (int I : {0, 7, 2}) {
      Held[static_cast<std::size_t>(I)].Reset();
      // A released lock reads LockCount 0, while the others keep their sections.
      EXPECT_EQ(Locks[static_cast<std::size_t>(I)]->LockCount(), 0);
    }
    for (int I = Count - 1; I >= 0; --I) {
      // Each destroy returns at once because any section still open belongs to this thread. The
      // expected counts are 0 for locks 0, 2 and 7, 2 for the doubly held last lock, and 1 for the
      // rest.
      TRef<IXNDestroyLockSection> Destroyed = Locks[static_cast<std::size_t>(I)]->DestroyLock();
      ASSERT_TRUE(Destroyed);
      EXPECT_EQ(Locks[static_cast<std::size_t>(I)]->LockCount(),
                I == 0 || I == 2 || I == 7 ? 0 : I == Count - 1 ? 2 : 1);
    }
    // The remaining sections, and the null ones left by Reset, go before the thread ends.
    Held.clear();
  });
  Deep.join();
}

TEST(TXNDestroyLock, GivesUpTheOwnersLockWhileItWaitsSoThatADeliveryBlockedOnItEnds)
{
  TRef<TXNLock> OwnerLock = TXNLock::Create(&ShortWait);
  TTraceScope Trace({OwnerLock.Get()});
  // The destroy lock is tied to OwnerLock, which this thread holds while it destroys.
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(TRef<IXNLock>(OwnerLock.Get()));
  const TXNThreadID Me = XNCurrentThreadID();
  TWorker Delivery;
  TRef<IXNLockSection> Hold = OwnerLock->WriteLock();
  std::future<bool> Delivered = Delivery.Post([&] {
    TRef<IXNDestroyLockSection> Running = Destroy->Lock();
    TRef<IXNLockSection> Owner = OwnerLock->WriteLock(); // waits for the destroyer's hold
    return Running && Owner;
  });
  // Waits until Delivery, holding its Lock section, has begun waiting for OwnerLock.
  Trace->WaitFor([&](const TTraceEvent& E) {
    return E.Thread == Delivery.Id() && E.Code == ltBeginWriteCreate;
  });
  // The destroy gives up this thread's OwnerLock hold while it waits, so the delivery can take
  // OwnerLock, finish and release its section. Then the hold is restored.
  TRef<IXNDestroyLockSection> Destroyed = Destroy->DestroyLock();
  EXPECT_TRUE(Delivered.get());
  EXPECT_EQ(OwnerLock->Counts(), Held(Me, 1)) << "the destroyer's hold came back";
  Destroyed.Reset();
  Hold.Reset();
  EXPECT_TRUE(OwnerLock->Counts().Free());
}

} // namespace
