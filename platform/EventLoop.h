//===- platform/EventLoop.h - Timers and tasks on one thread's loop -*- C++ -*-===//
///
/// \file
/// An event loop per thread: periodic timers and posted tasks whose calls run
/// on the thread that owns the loop, whenever that thread runs or steps it.
///
/// - `TEventLoop`: what timers need from a loop (start and stop a periodic
///   timer, post a task) and the loop of the calling thread (`Current`);
/// - `TDefaultEventLoop`: the loop itself. A program runs it (`Run` until
///   `Quit`), a test steps it (`ProcessEvents`) under a clock that moves only
///   when told (`TManualClock`), and a toolkit's own loop drives it
///   (`NextDue` says when to step, `SetWakeUp` says when to look again); the
///   demo's Qt loop does so (app/DemoEventLoop.h), so timers tick on the GUI
///   thread.
///
/// \code
///   auto Clock = std::make_shared<TManualClock>();
///   auto Loop = std::make_shared<TDefaultEventLoop>(Clock->AsClock());
///   TCurrentEventLoop Scope(Loop);          // this thread's loop until Scope goes
///   const TEventLoop::TTimerID ID = Loop->StartTimer(100ms, [&] { ++Ticks; });
///   Clock->Advance(100ms);
///   Loop->ProcessEvents();                  // one tick, on this thread
///   Loop->StopTimer(ID);
/// \endcode
///
/// A timer is due one interval after it starts and then every interval; a
/// loop that was not stepped for several intervals makes one call, not a
/// burst, and the next is due one interval later. A loop holds a limited
/// number of timers; StartTimer refuses more (returns 0).
///
/// The storage pool's trim tick (Timers.h) keeps its own thread: it has to run
/// in programs that never run a loop, such as the command-line tools.
///
/// Thread safety: StartTimer, StopTimer, Post, Quit, NextDue and SetWakeUp may
/// be called from any thread; ProcessEvents and Run belong to the thread that
/// owns the loop. Callbacks run on that thread, one at a time, without any
/// lock of the loop held. Lock order: a loop's internal lock is a leaf, never
/// held while calling out; its wake-up lock is held only while the wake-up
/// hook runs, so the hook may read the loop (NextDue, Now) but must not start
/// timers, post, quit or set the hook.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/PlatformTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

/// The interface timers use: a loop whose calls run on the thread that owns it.
class TEventLoop
{
public:
  using TTimePoint = std::chrono::steady_clock::time_point;
  using TCallback = std::function<void()>;
  /// Names a running timer; 0 is no timer.
  using TTimerID = UInt64;

  TEventLoop() = default;
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;
  virtual ~TEventLoop() = default;

  /// Calls ACallback every AInterval (at least 1 ms), the first time one
  /// interval from now. Returns the timer's identifier, or 0 when the loop
  /// takes no more timers (nothing was started then).
  virtual TTimerID StartTimer(std::chrono::milliseconds AInterval, TCallback ACallback) = 0;
  /// Stops timer AID: no call starts after this returns. A call already
  /// running on the loop's thread finishes. Unknown identifiers and 0 are
  /// ignored.
  virtual void StopTimer(TTimerID AID) noexcept = 0;
  /// Calls ATask once, on the loop's thread, at its next step; tasks run in
  /// the order they were posted.
  virtual void Post(TCallback ATask) = 0;

  /// The loop of the calling thread: the one installed with SetCurrent, else
  /// a TDefaultEventLoop made for the thread at its first use. The caller
  /// shares it, so a timer may outlive the thread's hold on it.
  static std::shared_ptr<TEventLoop> Current();
  /// Makes ALoop the calling thread's loop (null: back to a default one made
  /// at the next use) and returns the previous one (null when none was made).
  static std::shared_ptr<TEventLoop> SetCurrent(std::shared_ptr<TEventLoop> ALoop);
};

/// Installs a loop as the calling thread's loop for the lifetime of the scope
/// and puts the previous one back when it ends.
class TCurrentEventLoop
{
public:
  explicit TCurrentEventLoop(std::shared_ptr<TEventLoop> ALoop)
      : FPrevious(TEventLoop::SetCurrent(std::move(ALoop)))
  {
  }
  ~TCurrentEventLoop() { TEventLoop::SetCurrent(std::move(FPrevious)); }
  TCurrentEventLoop(const TCurrentEventLoop&) = delete;
  TCurrentEventLoop& operator=(const TCurrentEventLoop&) = delete;

private:
  std::shared_ptr<TEventLoop> FPrevious;
};

/// A clock that moves only when told: tests and simulations step time
/// instead of waiting for it. Starts at an arbitrary fixed point.
///
/// Thread safety: every member may be called from any thread.
class TManualClock
{
public:
  TEventLoop::TTimePoint Now() const noexcept
  {
    return TEventLoop::TTimePoint(std::chrono::nanoseconds(FNow.load(std::memory_order_acquire)));
  }
  void Advance(std::chrono::nanoseconds AStep) noexcept { FNow.fetch_add(AStep.count(), std::memory_order_acq_rel); }
  /// This clock as a loop's clock; the loop shares the clock.
  static std::function<TEventLoop::TTimePoint()> AsClock(const std::shared_ptr<TManualClock>& AClock)
  {
    return [AClock] { return AClock->Now(); };
  }

private:
  std::atomic<std::int64_t> FNow{std::int64_t(1) << 40}; // nanoseconds; far from 0 and from overflow
};

/// The loop a program runs, a test steps and a toolkit's loop drives.
///
/// Thread safety: see the file comment.
class TDefaultEventLoop final : public TEventLoop
{
public:
  using TClock = std::function<TTimePoint()>;
  /// Timers one loop takes before StartTimer refuses, by default.
  static constexpr std::size_t DefaultMaxTimers = 10000;

  /// AClock gives the time the loop schedules by (empty: steady_clock).
  /// AMaxTimers: timers it takes at once.
  explicit TDefaultEventLoop(TClock AClock = {}, std::size_t AMaxTimers = DefaultMaxTimers);
  ~TDefaultEventLoop() override;

  TTimerID StartTimer(std::chrono::milliseconds AInterval, TCallback ACallback) override;
  void StopTimer(TTimerID AID) noexcept override;
  void Post(TCallback ATask) override;

  /// One step: runs the tasks posted before the call, then every timer that
  /// is due now, each once, in the order they fell due. Returns the number
  /// of calls made. Never waits. An exception that leaves a callback is
  /// passed on to the caller; the calls not yet made are made at the next
  /// step.
  std::size_t ProcessEvents();
  /// Steps the loop and waits (in real time) for the next timer, task or
  /// Quit in between, until Quit is called; then returns. A Quit before Run
  /// makes it return after one step. Exceptions pass as in ProcessEvents.
  void Run();
  /// Makes Run return after its current step; from any thread.
  void Quit();

  /// The time by the loop's clock.
  TTimePoint Now() const { return FClock ? FClock() : std::chrono::steady_clock::now(); }
  /// When the next step has something to do: Now() or earlier while a task
  /// waits, the earliest timer's due time, or TTimePoint::max() when there is
  /// nothing at all.
  TTimePoint NextDue() const;
  /// Timers running now.
  std::size_t TimerCount() const;
  /// AWake is called whenever the loop's next step may be due earlier than
  /// NextDue said before: after a timer started, a task was posted or Quit
  /// was called, on the thread that did it. A toolkit driving this loop
  /// schedules its next look from there; the hook must not start timers,
  /// post, quit or call SetWakeUp. Empty: no hook. Once SetWakeUp returns,
  /// the previous hook is not running and is not called again.
  void SetWakeUp(std::function<void()> AWake);

private:
  struct TTimer
  {
    std::chrono::milliseconds Interval;
    TTimePoint Due;
    std::shared_ptr<const TCallback> Callback; // shared with a call in progress
  };

  void WakeUp();
  TTimePoint NextDueLocked() const;

  const TClock FClock;         // set at construction
  const std::size_t FMaxTimers;
  mutable std::mutex FLock;    // guards the fields up to FQuit
  std::condition_variable FChanged; // Run waits on it for something new
  std::map<TTimerID, TTimer> FTimers;
  std::deque<TCallback> FTasks;
  TTimerID FNextID = 1;
  bool FQuit = false;
  std::mutex FWakeLock;               // guards FWake and is held while it runs
  std::function<void()> FWake;
};
