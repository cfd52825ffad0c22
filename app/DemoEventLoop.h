//===- app/DemoEventLoop.h - The event loop driven by Qt's -----*- C++ -*-===//
///
/// \file
/// `TDemoEventLoop` makes Qt's event loop drive the GUI thread's event loop
/// of the libraries (platform/EventLoop.h), so that a `TKJTimer` created on
/// the GUI thread ticks there while Qt runs, as a timer of the GUI would.
/// The demo's application object owns one (DemoApplication.h).
///
/// It installs a `TDefaultEventLoop` as the calling thread's loop and keeps a
/// single-shot Qt timer set for the moment that loop is next due; when it
/// fires, the loop takes one step. When something new may be due earlier (a
/// timer started, a task posted, from any thread), the loop's wake-up hook
/// asks for the Qt timer to be set again, through Qt's queue of the GUI
/// thread. A callback that raises is shown like any event handler's error
/// (TDemoApplication::HandleEvents) and the loop goes on.
///
/// \code
///   TDemoApplication Application(Argc, Argv);  // installs the driven loop
///   auto* Timer = NewObject<TKJTimer>(nullptr); // ticks on this thread
/// \endcode
///
/// Thread safety: created, used and destroyed on the GUI thread. The loop it
/// drives takes timers and tasks from any thread.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/EventLoop.h"

#include <QObject>
#include <QTimer>

#include <memory>

class TDemoEventLoop : public QObject
{
public:
  /// Installs a new loop as the calling thread's and drives it.
  TDemoEventLoop();
  /// Stops driving the loop and puts the thread's previous loop back.
  ~TDemoEventLoop() override;

  TDefaultEventLoop& Loop() const noexcept { return *FLoop; }

private:
  /// Sets the Qt timer for the loop's next due time, or stops it.
  void Schedule();
  /// One step of the loop, then the next schedule.
  void Step();

  const std::shared_ptr<TDefaultEventLoop> FLoop; // shared with the timers that use it
  std::shared_ptr<TEventLoop> FPrevious;          // the thread's loop before this one
  QTimer FTimer;                                  // single-shot, set by Schedule
};
