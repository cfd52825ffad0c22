#include "platform/EventLoop.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The calling thread's loop; made at first use, released when the thread ends
// (timers that share it keep it alive).
thread_local std::shared_ptr<TEventLoop> GCurrentLoop;
} // namespace

std::shared_ptr<TEventLoop> TEventLoop::Current()
{
  if (!GCurrentLoop)
    GCurrentLoop = std::make_shared<TDefaultEventLoop>();
  return GCurrentLoop;
}

std::shared_ptr<TEventLoop> TEventLoop::SetCurrent(std::shared_ptr<TEventLoop> ALoop)
{
  return std::exchange(GCurrentLoop, std::move(ALoop));
}

TDefaultEventLoop::TDefaultEventLoop(TClock AClock, std::size_t AMaxTimers)
    : FClock(std::move(AClock)), FMaxTimers(AMaxTimers)
{
}

TDefaultEventLoop::~TDefaultEventLoop() = default;

TEventLoop::TTimerID TDefaultEventLoop::StartTimer(std::chrono::milliseconds AInterval, TCallback ACallback)
{
  AInterval = std::max(AInterval, std::chrono::milliseconds(1));
  auto Callback = std::make_shared<const TCallback>(std::move(ACallback));
  const TTimePoint Due = Now() + AInterval;
  TTimerID ID;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FTimers.size() >= FMaxTimers)
      return 0;
    ID = FNextID++;
    FTimers.emplace(ID, TTimer{AInterval, Due, std::move(Callback)});
  }
  FChanged.notify_all();
  WakeUp();
  return ID;
}

void TDefaultEventLoop::StopTimer(TTimerID AID) noexcept
{
  std::shared_ptr<const TCallback> Dropped; // freed after the lock is left
  std::lock_guard<std::mutex> Guard(FLock);
  auto It = FTimers.find(AID);
  if (It == FTimers.end())
    return;
  Dropped = std::move(It->second.Callback);
  FTimers.erase(It);
}

void TDefaultEventLoop::Post(TCallback ATask)
{
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FTasks.push_back(std::move(ATask));
  }
  FChanged.notify_all();
  WakeUp();
}

std::size_t TDefaultEventLoop::ProcessEvents()
{
  std::size_t Calls = 0;

  // The tasks posted so far, one at a time: a task that raises leaves the
  // rest queued, and tasks posted by tasks wait for the next step.
  std::size_t Pending;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    Pending = FTasks.size();
  }
  for (; Pending > 0; --Pending) {
    TCallback Task;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FTasks.empty())
        break;
      Task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    ++Calls;
    Task();
  }

  // The timers due now, earliest first. Each is looked up again before its
  // call, since an earlier callback may have stopped it.
  const TTimePoint At = Now();
  std::vector<std::pair<TTimePoint, TTimerID>> Due;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    for (const auto& [ID, Timer] : FTimers)
      if (Timer.Due <= At)
        Due.emplace_back(Timer.Due, ID);
  }
  std::sort(Due.begin(), Due.end());
  for (const auto& Entry : Due) {
    std::shared_ptr<const TCallback> Callback;
    {
      std::lock_guard<std::mutex> Guard(FLock);
      auto It = FTimers.find(Entry.second);
      if (It == FTimers.end())
        continue;
      TTimer& Timer = It->second;
      // Rescheduled before the call, so a callback that raises still keeps
      // its period. A loop that fell behind makes one call, not a burst.
      Timer.Due += Timer.Interval;
      if (Timer.Due <= At)
        Timer.Due = At + Timer.Interval;
      Callback = Timer.Callback;
    }
    ++Calls;
    (*Callback)();
  }
  return Calls;
}

void TDefaultEventLoop::Run()
{
  for (;;) {
    ProcessEvents();
    std::unique_lock<std::mutex> Guard(FLock);
    if (FQuit) {
      FQuit = false;
      return;
    }
    if (!FTasks.empty())
      continue;
    const TTimePoint Due = NextDueLocked();
    if (Due == TTimePoint::max()) {
      FChanged.wait(Guard);
      continue;
    }
    const TTimePoint At = Now();
    if (Due > At)
      FChanged.wait_for(Guard, Due - At);
  }
}

void TDefaultEventLoop::Quit()
{
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FQuit = true;
  }
  FChanged.notify_all();
  WakeUp();
}

TEventLoop::TTimePoint TDefaultEventLoop::NextDue() const
{
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FTasks.empty())
    return TTimePoint::min();
  return NextDueLocked();
}

TEventLoop::TTimePoint TDefaultEventLoop::NextDueLocked() const
{
  TTimePoint Next = TTimePoint::max();
  for (const auto& Entry : FTimers)
    Next = std::min(Next, Entry.second.Due);
  return Next;
}

std::size_t TDefaultEventLoop::TimerCount() const
{
  std::lock_guard<std::mutex> Guard(FLock);
  return FTimers.size();
}

void TDefaultEventLoop::SetWakeUp(std::function<void()> AWake)
{
  std::function<void()> Old;
  std::lock_guard<std::mutex> Guard(FWakeLock);
  Old = std::exchange(FWake, std::move(AWake));
}

void TDefaultEventLoop::WakeUp()
{
  std::lock_guard<std::mutex> Guard(FWakeLock);
  if (FWake)
    FWake();
}
