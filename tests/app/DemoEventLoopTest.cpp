// Qt's loop drives the GUI thread's event loop: a TKJTimer made on the GUI
// thread ticks there while Qt processes events, tasks posted from other
// threads arrive there, and an error in a callback is shown like any event
// handler's. The waits below end as soon as the awaited calls came; their
// limit only turns a hang into a failure.
#include "app/DemoEventLoop.h"

#include "AppFixtures.h"
#include "app/DemoApplication.h"
#include "component/KJComponent.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <thread>

using namespace AppFixtures;

namespace {

TDemoApplication& App()
{
  return *static_cast<TDemoApplication*>(QCoreApplication::instance());
}

/// Processes Qt's events until ADone says so or a minute has passed.
bool ProcessUntil(const std::function<bool()>& ADone)
{
  const QDeadlineTimer Limit(60000);
  while (!ADone()) {
    if (Limit.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

class TTickTarget : public TObject
{
public:
  void Tick(TObject*)
  {
    ++Ticks;
    OnGuiThread = OnGuiThread && std::this_thread::get_id() == GuiThread;
  }
  int Ticks = 0;
  bool OnGuiThread = true;
  std::thread::id GuiThread = std::this_thread::get_id();
};

TEST(TDemoEventLoop, IsTheGuiThreadsLoop)
{
  EXPECT_EQ(TEventLoop::Current().get(), &App().EventLoop().Loop());
}

TEST(TDemoEventLoop, ATimerTicksOnTheGuiThreadWhileQtRuns)
{
  TTickTarget Target;
  TObjectPtr<TKJTimer> Timer(NewObject<TKJTimer>(nullptr));
  Timer->SetInterval(1);
  Timer->SetOnTimer(MakeEvent<&TTickTarget::Tick>(&Target));
  EXPECT_EQ(&Timer->EventLoop(), &App().EventLoop().Loop());
  EXPECT_TRUE(ProcessUntil([&] { return Target.Ticks >= 3; }));
  EXPECT_TRUE(Target.OnGuiThread);
  Timer.reset();
  EXPECT_EQ(App().EventLoop().Loop().TimerCount(), 0u);
}

TEST(TDemoEventLoop, TasksFromOtherThreadsRunOnTheGuiThread)
{
  TTickTarget Target;
  std::thread Other([&] { App().EventLoop().Loop().Post([&] { Target.Tick(nullptr); }); });
  Other.join();
  EXPECT_TRUE(ProcessUntil([&] { return Target.Ticks == 1; }));
  EXPECT_TRUE(Target.OnGuiThread);
}

TEST(TDemoEventLoop, AnErrorInACallbackIsShownAndTheLoopGoesOn)
{
  TMessageBoxCatcher Catcher;
  TTickTarget Target;
  TDefaultEventLoop& Loop = App().EventLoop().Loop();
  Loop.Post([] { throw Exception("task failed"); });
  Loop.Post([&] { Target.Tick(nullptr); });
  EXPECT_TRUE(ProcessUntil([&] { return Target.Ticks == 1 && Catcher.Seen().size() == 1; }));
  ASSERT_EQ(Catcher.Seen().size(), 1u);
  EXPECT_EQ(Catcher.Seen()[0].Text, "task failed");
}

} // namespace
