//===- component/KJTimer.h - The timer component ----------------*- C++ -*-===//
///
/// \file
/// Part of the unit KJComponent (include "component/KJComponent.h"):
/// `TKJTimer`, a non-visual component that calls its `OnTimer` event every
/// `Interval` milliseconds on the thread that created it, through that
/// thread's event loop (platform/EventLoop.h). In the demo that is the GUI
/// thread, whose Qt loop drives the event loop.
///
/// \code
///   auto* Timer = NewObject<TKJTimer>(Form);
///   Timer->SetInterval(200);
///   Timer->SetOnTimer(MakeEvent<&TForm1::Timer1Timer>(Form)); // starts it
/// \endcode
///
/// The timer runs exactly while Interval is not 0, Enabled is true and
/// OnTimer is assigned. Every change of one of them starts the period afresh
/// from the moment of the change; setting Enabled or Interval to the value
/// it has does nothing, while setting OnTimer always restarts. An exception
/// that leaves OnTimer is dropped: that tick is lost, later ticks come.
///
/// Thread safety: a timer belongs to the thread that created it, as every
/// component belongs to one thread; OnTimer runs there, never concurrently
/// with itself. It takes no lock of its own.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Classes.h"
#include "platform/EventLoop.h"

#include <memory>

class TKJTimer : public TComponent
{
  ZR_CLASS(TKJTimer, TComponent)
public:
  /// Enabled, an Interval of 1000 ms, no OnTimer: not running. Takes the
  /// calling thread's event loop.
  explicit TKJTimer(TComponent* AOwner);
  /// Stops the timer.
  ~TKJTimer() override;

  Cardinal GetInterval() const noexcept { return FInterval; }
  /// Raises EOutOfResources "Not enough timers available" when the event
  /// loop takes no more timers; the new value is stored, the timer stopped.
  void SetInterval(Cardinal AValue);
  Boolean GetEnabled() const noexcept { return FEnabled; }
  /// Raises as SetInterval.
  void SetEnabled(Boolean AValue);
  TNotifyEvent GetOnTimer() const noexcept { return FOnTimer; }
  /// Raises as SetInterval.
  void SetOnTimer(TNotifyEvent AValue);

  /// True while the timer runs.
  Boolean Running() const noexcept { return FTimerID != 0; }
  /// The loop the ticks come through.
  TEventLoop& EventLoop() const noexcept { return *FLoop; }

protected:
  /// One tick: calls OnTimer with this timer as Sender, when assigned.
  virtual void DoTimer();

private:
  void UpdateTimer();
  void StopTimer() noexcept;
  void Tick() noexcept;

  Cardinal FInterval = 1000;
  // The loop of the thread that created the timer, shared: it lives as long
  // as the timer, whatever becomes of the thread. Set at construction.
  const std::shared_ptr<TEventLoop> FLoop;
  TEventLoop::TTimerID FTimerID = 0; ///< 0 while stopped
  TNotifyEvent FOnTimer;
  Boolean FEnabled = true;
};
