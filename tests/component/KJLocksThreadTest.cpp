// Locked property access across threads: two locks made to share one TXNLock
// exclude each other, and a getter waits for a write section in progress.
// Plain (not atomic) values are changed under the sections, so
// ThreadSanitizer reports any overlap; the counts catch it without TSan.
#include "component/KJComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(KJLockThreads, CopiesOfOneLockExcludeEachOthersWriteSections)
{
  TRef<TKJLock> Original = TKJLock::Create();
  TRef<TKJLock> Copies[] = {TKJLock::CreateCopy(Original), TKJLock::CreateCopy(Original)};
  constexpr int Rounds = 2000;
  Integer Counter = 0;             // read and written under the sections only
  Integer Last = -1;               // written by setters only
  std::atomic<int> Inside{0};      // threads inside a section now
  std::atomic<bool> Overlap{false};

  std::vector<std::thread> Threads;
  for (TRef<TKJLock>& Copy : Copies)
    Threads.emplace_back([&, Lock = Copy] {
      for (int I = 0; I < Rounds; ++I) {
        TRef<IXNLockSection> Section = Lock->WriteLock();
        ASSERT_TRUE(Section) << "no stop is in progress";
        if (Inside.fetch_add(1) != 0)
          Overlap = true;
        // A read-modify-write through the setter: it enters the section again.
        Lock->Setter(Counter, Counter + 1);
        Lock->Setter(Last, I);
        Inside.fetch_sub(1);
      }
    });
  for (std::thread& T : Threads)
    T.join();
  EXPECT_FALSE(Overlap);
  EXPECT_EQ(Counter, 2 * Rounds) << "no increment was lost";
  EXPECT_EQ(Last, Rounds - 1);
  EXPECT_TRUE(Original->Instance()->Counts().Free());
}

TEST(KJLockThreads, AGetterWaitsForTheWriteSectionInProgress)
{
  TRef<TKJLock> Writer = TKJLock::Create();
  TRef<TKJLock> Reader = TKJLock::CreateCopy(Writer);
  std::u16string Text = u"before";
  std::u16string Seen;
  {
    TRef<IXNLockSection> Section = Writer->WriteLock();
    std::thread Other([&] { Seen = Reader->Getter(Text); });
    // The other thread is blocked in its getter (or not there yet) while
    // the value changes; it cannot copy half of it.
    Text.assign(1000, u'x');
    Section.Reset();
    Other.join();
  }
  EXPECT_EQ(Seen, std::u16string(1000, u'x'));
}

} // namespace
