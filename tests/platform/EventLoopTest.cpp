// The event loop under a manual clock: timers fall due by the clock, never
// by waiting; tasks and Quit from other threads reach the loop's thread.
#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class EventLoop : public ::testing::Test
{
protected:
  // Clock is declared before Loop, so it already exists when Loop's initializer reads it, and the
  // test keeps its own handle to move time on.
  std::shared_ptr<TManualClock> Clock = std::make_shared<TManualClock>();
  TDefaultEventLoop Loop{TManualClock::AsClock(Clock)};

  /// Moves the clock on and steps the loop; the calls made.
  std::size_t Step(std::chrono::milliseconds AStep)
  {
    Clock->Advance(AStep);
    return Loop.ProcessEvents();
  }
};

TEST_F(EventLoop, ATimerFallsDueEveryIntervalByTheClock)
{
  int Ticks = 0;
  // Started at time T, the timer is due at T+100ms. Nothing runs at 99ms, one call runs at exactly
  // 100ms, and the next due time moves to T+200ms. Once stopped, the timer leaves the count, and
  // NextDue falls back to max.
  const TEventLoop::TTimerID ID = Loop.StartTimer(100ms, [&] { ++Ticks; });
  ASSERT_NE(ID, 0u);
  EXPECT_EQ(Loop.NextDue(), Loop.Now() + 100ms);
  EXPECT_EQ(Step(99ms), 0u);
  EXPECT_EQ(Step(1ms), 1u);
  EXPECT_EQ(Step(100ms), 1u);
  EXPECT_EQ(Ticks, 2);
  EXPECT_EQ(Loop.ProcessEvents(), 0u) << "each due time calls once";
  Loop.StopTimer(ID);
  EXPECT_EQ(Step(1000ms), 0u);
  EXPECT_EQ(Ticks, 2);
  EXPECT_EQ(Loop.TimerCount(), 0u);
  EXPECT_EQ(Loop.NextDue(), TEventLoop::TTimePoint::max());
}

TEST_F(EventLoop, ALoopThatFellBehindCallsOnceAndKeepsThePeriodFromNow)
{
  int Ticks = 0;
  Loop.StartTimer(100ms, [&] { ++Ticks; });
  // Due at 100ms but first seen at 450ms, the timer runs once and is next due at 550ms. That is
  // counted from the step's time, not from the missed grid point at 500ms.
  EXPECT_EQ(Step(450ms), 1u) << "no burst for the four intervals missed";
  EXPECT_EQ(Loop.NextDue(), Loop.Now() + 100ms);
  EXPECT_EQ(Step(99ms), 0u);
  EXPECT_EQ(Step(1ms), 1u);
}

TEST_F(EventLoop, AnIntervalBelowOneMillisecondIsOne)
{
  int Ticks = 0;
  // A zero interval is raised to 1ms, so the timer cannot fall due in the step where it was
  // started.
  Loop.StartTimer(0ms, [&] { ++Ticks; });
  EXPECT_EQ(Loop.ProcessEvents(), 0u) << "not due at once";
  EXPECT_EQ(Step(1ms), 1u);
}

TEST_F(EventLoop, DueTimersRunEarliestFirstAndAStoppedOneIsSkipped)
{
  std::vector<std::string> Log;
  TEventLoop::TTimerID Late = 0;
  Loop.StartTimer(30ms, [&] { Log.push_back("30"); });
  Loop.StartTimer(10ms, [&] {
    Log.push_back("10");
    Loop.StopTimer(Late); // due in this same step, and stopped before its call
  });
  Late = Loop.StartTimer(20ms, [&] { Log.push_back("20"); });
  // All three are due at 30ms. They run by due time, not by start order, so the 10ms callback runs
  // first although it was started second.
  Step(30ms);
  EXPECT_EQ(Log, (std::vector<std::string>{"10", "30"}));
}

TEST_F(EventLoop, ATimerMayStopItselfInItsCallback)
{
  int Ticks = 0;
  TEventLoop::TTimerID ID = 0;
  // ID is captured by reference, so the callback sees the value assigned after StartTimer
  // returned.
  ID = Loop.StartTimer(10ms, [&] {
    ++Ticks;
    Loop.StopTimer(ID);
  });
  Step(10ms);
  Step(10ms);
  EXPECT_EQ(Ticks, 1);
  EXPECT_EQ(Loop.TimerCount(), 0u);
}

TEST(EventLoopLimit, RefusesTimersBeyondItsLimit)
{
  auto Clock = std::make_shared<TManualClock>();
  // The second argument caps live timers at two, and StartTimer reports a refusal by returning 0,
  // which is why 0 never names a real timer.
  TDefaultEventLoop Loop(TManualClock::AsClock(Clock), 2);
  const TEventLoop::TTimerID A = Loop.StartTimer(10ms, [] {});
  EXPECT_NE(A, 0u);
  EXPECT_NE(Loop.StartTimer(10ms, [] {}), 0u);
  EXPECT_EQ(Loop.StartTimer(10ms, [] {}), 0u);
  EXPECT_EQ(Loop.TimerCount(), 2u);
  Loop.StopTimer(A);
  EXPECT_NE(Loop.StartTimer(10ms, [] {}), 0u) << "a stopped timer frees its place";
}

TEST_F(EventLoop, TasksRunInOrderAtTheNextStepAndTasksTheyPostAtTheOneAfter)
{
  std::vector<int> Log;
  Loop.Post([&] {
    Log.push_back(1);
    Loop.Post([&] { Log.push_back(3); });
  });
  Loop.Post([&] { Log.push_back(2); });
  EXPECT_EQ(Loop.NextDue(), TEventLoop::TTimePoint::min()) << "a waiting task is due at once";
  // The return value counts callbacks run. Task 3 is posted during the first step, so the first
  // step runs 2 and the next runs 1.
  EXPECT_EQ(Loop.ProcessEvents(), 2u);
  EXPECT_EQ(Log, (std::vector<int>{1, 2}));
  EXPECT_EQ(Loop.ProcessEvents(), 1u);
  EXPECT_EQ(Log, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventLoop, AnErrorInACallbackReachesTheCallerAndTheRestRunsNextStep)
{
  int Ran = 0;
  Loop.Post([] { throw std::runtime_error("task failed"); });
  Loop.Post([&] { ++Ran; });
  int Ticks = 0;
  Loop.StartTimer(10ms, [&] {
    ++Ticks;
    throw std::runtime_error("tick failed");
  });
  // The first step stops at the throwing task, with the second task still queued and the timer not
  // yet due. At 10ms the left task runs before the tick throws, and at 20ms the tick is due again,
  // so a throw does not cancel the timer.
  EXPECT_THROW(Loop.ProcessEvents(), std::runtime_error);
  EXPECT_EQ(Ran, 0);
  Clock->Advance(10ms);
  EXPECT_THROW(Loop.ProcessEvents(), std::runtime_error) << "the task ran, then the tick raised";
  EXPECT_EQ(Ran, 1);
  EXPECT_EQ(Ticks, 1);
  EXPECT_THROW(Step(10ms), std::runtime_error) << "the timer kept its period";
  EXPECT_EQ(Ticks, 2);
}

TEST_F(EventLoop, TheWakeUpHookHearsOfNewTimersTasksAndQuitUntilItIsCleared)
{
  int Wakes = 0;
  Loop.SetWakeUp([&] { ++Wakes; });
  const TEventLoop::TTimerID ID = Loop.StartTimer(10ms, [] {});
  Loop.Post([] {});
  Loop.Quit();
  // The hook ran once each for StartTimer, Post and Quit. StopTimer does not call it, and an empty
  // function clears it.
  EXPECT_EQ(Wakes, 3);
  Loop.StopTimer(ID); // nothing falls due earlier
  EXPECT_EQ(Wakes, 3);
  Loop.SetWakeUp({});
  Loop.Post([] {});
  EXPECT_EQ(Wakes, 3);
}

TEST(EventLoopCurrent, EachThreadHasItsOwnLoopAndAScopeInstallsOne)
{
  const std::shared_ptr<TEventLoop> Mine = TEventLoop::Current();
  ASSERT_TRUE(Mine);
  EXPECT_EQ(TEventLoop::Current(), Mine) << "the same loop at every use";
  std::shared_ptr<TEventLoop> Other;
  std::thread([&] { Other = TEventLoop::Current(); }).join();
  EXPECT_TRUE(Other);
  EXPECT_NE(Other, Mine);
  // Current hands out shared ownership of a per-thread loop, so once that thread ended, Other
  // holds the only reference.
  EXPECT_EQ(Other.use_count(), 1) << "the thread's hold ended with the thread";

  auto Installed = std::make_shared<TDefaultEventLoop>();
  {
    TCurrentEventLoop Scope(Installed);
    EXPECT_EQ(TEventLoop::Current(), Installed);
  }
  // Leaving the scope puts back the thread's own loop.
  EXPECT_EQ(TEventLoop::Current(), Mine);
}

TEST(EventLoopThreads, TasksPostedByOtherThreadsRunOnTheLoopsThread)
{
  TDefaultEventLoop Loop;
  const std::thread::id LoopThread = std::this_thread::get_id();
  constexpr int Posters = 2, PerPoster = 200;
  int Ran = 0; // changed on the loop's thread only
  bool AllOnLoopThread = true;
  std::vector<std::thread> Threads;
  for (int T = 0; T < Posters; ++T)
    Threads.emplace_back([&] {
      for (int I = 0; I < PerPoster; ++I)
        Loop.Post([&] {
          AllOnLoopThread = AllOnLoopThread && std::this_thread::get_id() == LoopThread;
          ++Ran;
        });
    });
  for (std::thread& T : Threads)
    T.join();
  // Both threads were joined first, so all 400 posts are queued before this single step, which
  // runs every one of them.
  Loop.ProcessEvents();
  EXPECT_EQ(Ran, Posters * PerPoster);
  EXPECT_TRUE(AllOnLoopThread);
}

TEST(EventLoopThreads, RunReturnsAfterAQuitFromAnotherThread)
{
  TDefaultEventLoop Loop; // the real clock: Run waits for the post, not for time
  int Ran = 0;
  std::thread Other([&] {
    Loop.Post([&] { ++Ran; });
    Loop.Quit();
  });
  // Run blocks until a Quit arrives, and Post and Quit from the other thread wake it.
  Loop.Run();
  Other.join();
  Loop.ProcessEvents(); // a Quit may overtake the task's step
  EXPECT_EQ(Ran, 1);
}

TEST(EventLoopThreads, RunRunsTimersUntilATickQuits)
{
  TDefaultEventLoop Loop;
  int Ticks = 0;
  Loop.StartTimer(1ms, [&] {
    if (++Ticks == 3)
      Loop.Quit();
  });
  // The Quit inside the third tick ends Run before any fourth tick, so Ticks stays at exactly 3.
  Loop.Run();
  EXPECT_EQ(Ticks, 3);
}

} // namespace
