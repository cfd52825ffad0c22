#include "app/DemoEventLoop.h"

#include "app/DemoApplication.h"

#include <algorithm>
#include <chrono>
#include <limits>

TDemoEventLoop::TDemoEventLoop()
    : FLoop(std::make_shared<TDefaultEventLoop>()), FPrevious(TEventLoop::SetCurrent(FLoop))
{
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
  // From any thread: Qt runs the queued call on this object's (the GUI) thread.
  FLoop->SetWakeUp([this] { QMetaObject::invokeMethod(this, [this] { Schedule(); }, Qt::QueuedConnection); });
  Schedule();
}

TDemoEventLoop::~TDemoEventLoop()
{
  // After this no wake-up runs; queued calls die with this object.
  FLoop->SetWakeUp({});
  TEventLoop::SetCurrent(std::move(FPrevious));
}

void TDemoEventLoop::Schedule()
{
  const TEventLoop::TTimePoint Due = FLoop->NextDue();
  if (Due == TEventLoop::TTimePoint::max()) {
    FTimer.stop();
    return;
  }
  using namespace std::chrono;
  const TEventLoop::TTimePoint Now = FLoop->Now();
  // Rounded up: a step taken a little early would find nothing due.
  const auto Wait = ceil<milliseconds>(std::max(Due, Now) - Now).count();
  FTimer.start(static_cast<int>(std::min<decltype(Wait)>(Wait, std::numeric_limits<int>::max())));
}

void TDemoEventLoop::Step()
{
  TDemoApplication::HandleEvents([this] { FLoop->ProcessEvents(); });
  Schedule();
}
