// Several threads take read, write, stop and unlock-all sections of a few
// shared locks in mixed orders, with slave locks, for a fixed number of
// rounds; and deliveries race a destroyer on one destroy lock. Runs under
// ThreadSanitizer too, so it stays short.
//
// A round may wait for a lock without giving anything up only while it holds
// nothing, or while it holds lower-numbered locks than the one it waits for:
// every other wait has a slave lock that it gives up. So the rounds cannot
// deadlock, and the test ends.
#include "pins/XNLocks.h"

#include "LockFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace LockTests;

namespace {

constexpr int LockCount = 3;

struct TShared
{
  std::array<TRef<TXNLock>, LockCount> Locks;
  // Each changed only by a thread that got a held section of the lock of the
  // same index: ThreadSanitizer reports any overlap.
  std::array<long, LockCount> Values{};
  std::array<std::atomic<long>, LockCount> Touches{};

  TShared()
  {
    for (TRef<TXNLock>& L : Locks)
      L = TXNLock::Create(&ShortWait);
  }
  // Holds the lock a little longer, so that the other threads meet it held.
  void Touch(int AIndex)
  {
    ++Values[AIndex];
    Touches[AIndex].fetch_add(1, std::memory_order_relaxed);
    std::this_thread::yield();
  }
  TXNLock* operator[](int AIndex) const { return Locks[AIndex].Get(); }
};

// One round of one thread. Null from ReadLock/WriteLock means "let through
// during a stop": such a section guards nothing, so it touches nothing.
void Round(TShared& S, std::mt19937& ARandom)
{
  const int X = int(ARandom() % LockCount);
  const int Y = int(ARandom() % LockCount);
  const int Z = int(ARandom() % LockCount);
  const bool Write = ARandom() % 2 == 0;
  switch (ARandom() % 5) {
  case 0: { // nested: X, X again, then Y with X as slave
    TRef<IXNLockSection> Outer = Write ? S[X]->WriteLock() : S[X]->ReadLock();
    if (Outer)
      S.Touch(X);
    TRef<IXNLockSection> Again = S[X]->ReadSection(nullptr);
    TRef<IXNLockSection> Inner = Write ? S[Y]->WriteSection(S[X]) : S[Y]->ReadSection(S[X]);
    break;
  }
  case 1: { // a stop on X, and Y inside it with X as slave
    TRef<IXNLockSection> Stop = S[X]->StopLock();
    S.Touch(X);
    TRef<IXNLockSection> Inner = S[Y]->WriteSection(S[X]);
    break;
  }
  case 2: { // all holds of X given up while Y is taken
    TRef<IXNLockSection> Outer = S[X]->WriteLock();
    if (Outer)
      S.Touch(X);
    TRef<IXNLockSection> Again = S[X]->WriteLock();
    TRef<IXNLockSection> Unlocked = S[X]->UnlockAll();
    if (TRef<IXNLockSection> Other = S[Y]->ReadLock())
      S.Touch(Y);
    break;
  }
  case 3: { // a send: the input lock before the owner lock, both given up around a call out
    const int Input = std::min(X, Y);
    const int Owner = std::max(X, Y);
    TRef<IXNLockSection> InputHold = S[Input]->WriteLock();
    if (InputHold)
      S.Touch(Input);
    TRef<IXNLockSection> OwnerHold = S[Owner]->WriteSection(S[Input]);
    TRef<IXNLockSection> InputUnlocked = S[Input]->UnlockAll();
    TRef<IXNLockSection> OwnerUnlocked =
        S[Owner]->UnlockAllLockInOrder(TRef<IXNLock>(S[Input]));
    if (TRef<IXNLockSection> Call = S[Z]->WriteLock())
      S.Touch(Z);
    InputUnlocked.Reset(); // the input's holds first, then the owner's under the input
    OwnerUnlocked.Reset();
    break;
  }
  default: { // re-entry through every kind of request
    TRef<IXNLockSection> A = S[X]->WriteSection(nullptr);
    TRef<IXNLockSection> B = S[X]->ReadLock();
    TRef<IXNLockSection> C = S[X]->WriteLock();
    if (B && C)
      S.Touch(X);
    break;
  }
  }
}

TEST(TXNLockThreads, MixedSectionsOfSharedLocksEndAndLeaveEveryLockFree)
{
  constexpr int Threads = 4;
  constexpr int Rounds = 600;
  TShared Shared;
  std::atomic<int> Started{0};
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([&Shared, &Started, T] {
      Started.fetch_add(1);
      while (Started.load() < Threads) // all start together, or the first is done before the last starts
        std::this_thread::yield();
      std::mt19937 Random(1234u + unsigned(T));
      for (int R = 0; R < Rounds; ++R)
        Round(Shared, Random);
    });
  for (std::thread& W : Workers)
    W.join();

  for (int I = 0; I < LockCount; ++I) {
    const bool Free = Shared[I]->Counts().Free();
    EXPECT_TRUE(Free) << "lock " << I;
    EXPECT_EQ(Shared.Values[I], Shared.Touches[I].load()) << "lock " << I;
    if (Free) { // then another thread gets it at once
      EXPECT_TRUE(bool(Shared[I]->WriteLock())) << "lock " << I;
    }
  }
  long Total = 0;
  for (const std::atomic<long>& T : Shared.Touches)
    Total += T.load();
  EXPECT_GT(Total, 0);
}

// Waits that time out race the wake-ups that releases grant: nobody may keep a
// wake-up that another sleeper needed, or a thread that waits without a time
// limit would sleep for ever.
TEST(TXNMutexThreads, WaitersWithAndWithoutTimeLimitsAllGetTheMutexInTurn)
{
  constexpr int Threads = 4;
  constexpr int Rounds = 2000;
  TXNMutex Mutex;
  long Inside = 0; // guarded by Mutex
  long Total = 0;  // guarded by Mutex
  std::atomic<int> Started{0};
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([&, T] {
      Started.fetch_add(1);
      while (Started.load() < Threads)
        std::this_thread::yield();
      for (int R = 0; R < Rounds; ++R) {
        while (!Mutex.Acquire(T == 0 ? XNInfinite : Cardinal(T))) { // 1, 2, 3 ms or no limit
        }
        EXPECT_EQ(++Inside, 1);
        ++Total;
        if (R % 16 == 0) // now and then hold it long enough for the others to sleep
          std::this_thread::yield();
        --Inside;
        Mutex.Release();
      }
    });
  for (std::thread& W : Workers)
    W.join();
  EXPECT_EQ(Total, long(Threads) * Rounds);
  EXPECT_FALSE(Mutex.IsHeld());
}

TEST(TXNDestroyLockThreads, NoDeliveryRunsWhileADestroySectionIsHeld)
{
  constexpr int Deliveries = 3;
  constexpr int Rounds = 300;
  constexpr int DestroyRounds = 150;
  TRef<TXNLock> OwnerLock = TXNLock::Create(&ShortWait);
  TRef<TXNDestroyLock> Destroy = TXNDestroyLock::Create(TRef<IXNLock>(OwnerLock.Get()));
  std::atomic<bool> Destroying{false};
  std::atomic<int> Overlaps{0};
  std::vector<std::thread> Threads;
  for (int T = 0; T < Deliveries; ++T)
    Threads.emplace_back([&] {
      for (int Done = 0; Done < Rounds;) {
        TRef<IXNDestroyLockSection> Section = Destroy->Lock();
        if (!Section) { // skipped, as a send skips a pin that is going
          std::this_thread::yield();
          continue;
        }
        if (Destroying.load())
          Overlaps.fetch_add(1);
        // The owner's lock, which the destroyer holds around its DestroyLock.
        TRef<IXNLockSection> Owner = OwnerLock->ReadLock();
        if (Destroying.load())
          Overlaps.fetch_add(1);
        ++Done;
      }
    });
  for (int D = 0; D < DestroyRounds; ++D) {
    TRef<IXNLockSection> Owner = OwnerLock->WriteLock();
    TRef<IXNDestroyLockSection> Section = Destroy->DestroyLock();
    Destroying = true;
    for (int K = 0; K < 3; ++K) // long enough for a wrongly running delivery to notice
      std::this_thread::yield();
    Destroying = false;
    Section.Reset();
    Owner.Reset();
    std::this_thread::yield();
  }
  for (std::thread& T : Threads)
    T.join();
  EXPECT_EQ(Overlaps.load(), 0);
  EXPECT_EQ(Destroy->LockCount(), 0);
  EXPECT_EQ(Destroy->DestroyCount(), 0);
  EXPECT_TRUE(OwnerLock->Counts().Free());
}

} // namespace
