#include "component/KJTimer.h"

#include "platform/Exceptions.h"

ZR_PUBLISHED(TKJTimer,
  ZR_PROPERTY(Enabled, &TKJTimer::GetEnabled, &TKJTimer::SetEnabled).Default(true),
  ZR_PROPERTY(Interval, &TKJTimer::GetInterval, &TKJTimer::SetInterval).Default(1000),
  ZR_PROPERTY(OnTimer, &TKJTimer::GetOnTimer, &TKJTimer::SetOnTimer))

TKJTimer::TKJTimer(TComponent* AOwner) : TComponent(AOwner), FLoop(TEventLoop::Current()) {}

TKJTimer::~TKJTimer()
{
  FEnabled = false;
  StopTimer();
}

void TKJTimer::SetInterval(Cardinal AValue)
{
  if (AValue == FInterval)
    return;
  FInterval = AValue;
  UpdateTimer();
}

void TKJTimer::SetEnabled(Boolean AValue)
{
  if (AValue == FEnabled)
    return;
  FEnabled = AValue;
  UpdateTimer();
}

void TKJTimer::SetOnTimer(TNotifyEvent AValue)
{
  FOnTimer = AValue;
  UpdateTimer();
}

void TKJTimer::DoTimer()
{
  if (FOnTimer)
    FOnTimer(this);
}

void TKJTimer::UpdateTimer()
{
  StopTimer();
  if (FInterval == 0 || !FEnabled || !FOnTimer)
    return;
  // The callback may outlive this timer by the call in progress when the
  // handler frees it; Tick touches nothing after DoTimer returns.
  FTimerID = FLoop->StartTimer(std::chrono::milliseconds(FInterval), [this] { Tick(); });
  if (FTimerID == 0)
    throw EOutOfResources("Not enough timers available");
}

void TKJTimer::StopTimer() noexcept
{
  FLoop->StopTimer(FTimerID);
  FTimerID = 0;
}

void TKJTimer::Tick() noexcept
{
  try {
    DoTimer();
  } catch (...) {
    // A tick that fails is lost; the timer goes on.
  }
}
