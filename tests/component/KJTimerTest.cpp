// The timer component on an event loop stepped under a manual clock: when
// it runs, when its period restarts, what becomes of a failing handler, and
// what happens when the loop takes no more timers. Nothing here waits for
// real time.
#include "component/KJComponent.h"

#include "platform/ComponentText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

/// Receives ticks.
class TTickTarget : public TComponent
{
  ZR_CLASS(TTickTarget, TComponent)
public:
  using TComponent::TComponent;
  // Ticks and LastSender are set before the throw, so a failing tick is still counted. FreeOnTick
  // is cleared before Free, so the test sees nullptr afterwards and a later tick has nothing left
  // to free.
  void Timer1Timer(TObject* ASender)
  {
    ++Ticks;
    LastSender = ASender;
    if (Throw)
      throw std::runtime_error("handler failed");
    if (FreeOnTick) {
      TPersistent* Doomed = FreeOnTick;
      FreeOnTick = nullptr;
      Doomed->Free();
    }
  }
  // Each call makes a fresh event bound to this target and Timer1Timer, so assigning it twice
  // gives the timer the same handler again.
  TNotifyEvent Handler() { return MakeEvent<&TTickTarget::Timer1Timer>(this); }

  int Ticks = 0;
  TObject* LastSender = nullptr;
  bool Throw = false;
  TPersistent* FreeOnTick = nullptr;
};
// The stream test names the handler in its text as Timer1Timer, which the reader resolves against
// the methods listed here.
ZR_PUBLISHED(TTickTarget, ZR_METHOD(Timer1Timer))

class KJTimer : public ::testing::Test
{
protected:
  // The loop reads time only from this clock, so Step alone decides when timers fall due. Members
  // are built in declaration order, so Clock exists before Loop takes it.
  std::shared_ptr<TManualClock> Clock = std::make_shared<TManualClock>();
  std::shared_ptr<TDefaultEventLoop> Loop = std::make_shared<TDefaultEventLoop>(TManualClock::AsClock(Clock));
  // Declared after Loop, so Scope is built after Loop and destroyed before it.
  TCurrentEventLoop Scope{Loop}; // timers made in a test tick through Loop
  // No owner, so the fixture alone destroys Target.
  TTickTarget Target{nullptr};

  /// Moves the clock on and steps the loop.
  void Step(std::chrono::milliseconds AStep)
  {
    // The clock moves first so that ProcessEvents sees the new time: a timer due at 100 ms fires
    // in the step that reaches 100.
    Clock->Advance(AStep);
    Loop->ProcessEvents();
  }
  /// A timer with AInterval and the target's handler: running.
  TObjectPtr<TKJTimer> Running(Cardinal AInterval)
  {
    TObjectPtr<TKJTimer> T(NewObject<TKJTimer>(nullptr));
    T->SetInterval(AInterval);
    // The handler goes last: with no handler the timer is not running, so the period starts here,
    // with AInterval already set.
    T->SetOnTimer(Target.Handler());
    return T;
  }
};

TEST_F(KJTimer, StartsEnabledWithASecondAndNoHandler)
{
  TObjectPtr<TKJTimer> T(NewObject<TKJTimer>(nullptr));
  EXPECT_EQ(T->GetInterval(), 1000u);
  EXPECT_TRUE(T->GetEnabled());
  EXPECT_FALSE(T->GetOnTimer());
  // Enabled with a 1000 ms interval, but with no handler nothing is registered.
  EXPECT_FALSE(T->Running());
  EXPECT_EQ(&T->EventLoop(), Loop.get()) << "the creating thread's loop";
  const TClassInfo& C = T->ClassType();
  EXPECT_NE(C.FindProp("Interval"), nullptr);
  EXPECT_NE(C.FindProp("Enabled"), nullptr);
  EXPECT_NE(C.FindProp("OnTimer"), nullptr);
}

struct TRunningCase
{
  Cardinal Interval;
  bool Enabled;
  bool Handler;
};

class KJTimerRunning : public KJTimer, public ::testing::WithParamInterface<TRunningCase> {};

TEST_P(KJTimerRunning, TicksExactlyWithAnIntervalEnabledAndAHandler)
{
  const TRunningCase& C = GetParam();
  TObjectPtr<TKJTimer> T(NewObject<TKJTimer>(nullptr));
  T->SetInterval(C.Interval);
  T->SetEnabled(C.Enabled);
  if (C.Handler)
    T->SetOnTimer(Target.Handler());
  // Only all three together register a timer. For example, {50, true, true} gives three ticks in
  // three 50 ms steps, while {0, true, true} registers nothing.
  const bool Runs = C.Interval != 0 && C.Enabled && C.Handler;
  EXPECT_EQ(T->Running(), Runs);
  EXPECT_EQ(Loop->TimerCount(), Runs ? 1u : 0u);
  for (int I = 0; I < 3; ++I)
    Step(50ms);
  EXPECT_EQ(Target.Ticks, Runs ? 3 : 0);
  if (Runs) {
    EXPECT_EQ(Target.LastSender, T.get());
  }
}

INSTANTIATE_TEST_SUITE_P(KJTimer, KJTimerRunning,
                         ::testing::Values(TRunningCase{50, true, true}, TRunningCase{50, false, true},
                                           TRunningCase{50, true, false}, TRunningCase{50, false, false},
                                           TRunningCase{0, true, true}, TRunningCase{0, false, true},
                                           TRunningCase{0, true, false}, TRunningCase{0, false, false}),
                         [](const auto& AInfo) {
                           const TRunningCase& C = AInfo.param;
                           // Builds test names such as Interval50EnabledWithHandler from the case,
                           // using only letters and digits.
                           return "Interval" + std::to_string(C.Interval) + (C.Enabled ? "Enabled" : "Disabled") +
                                  (C.Handler ? "WithHandler" : "WithoutHandler");
                         });

TEST_F(KJTimer, AssigningTheHandlerStartsItAndClearingItStops)
{
  TObjectPtr<TKJTimer> T(NewObject<TKJTimer>(nullptr));
  T->SetOnTimer(Target.Handler());
  EXPECT_TRUE(T->Running());
  Step(1000ms);
  EXPECT_EQ(Target.Ticks, 1);
  T->SetOnTimer(nullptr);
  EXPECT_FALSE(T->Running());
  Step(5000ms);
  EXPECT_EQ(Target.Ticks, 1);
}

TEST_F(KJTimer, AValueItAlreadyHasKeepsThePeriod)
{
  TObjectPtr<TKJTimer> T = Running(100);
  // At 60 ms, setting the values the timer already has does not restart it, so the tick still
  // comes at 100 ms.
  Step(60ms);
  T->SetInterval(100);
  T->SetEnabled(true);
  Step(40ms);
  EXPECT_EQ(Target.Ticks, 1) << "due 100 ms after the start, as before";
}

TEST_F(KJTimer, EveryChangeRestartsThePeriodFromThatMoment)
{
  TObjectPtr<TKJTimer> T = Running(100);
  Step(60ms);
  // The interval changes at 60 ms, so the next tick is due at 260 ms, not 160 ms.
  T->SetInterval(200);
  Step(199ms);
  EXPECT_EQ(Target.Ticks, 0);
  Step(1ms);
  EXPECT_EQ(Target.Ticks, 1);

  Step(150ms);
  // At 410 ms: without this restart a tick would come at 460 ms; with it, the tick comes at 610
  // ms.
  T->SetOnTimer(Target.Handler()); // the same handler: restarts all the same
  Step(199ms);
  EXPECT_EQ(Target.Ticks, 1);
  Step(1ms);
  EXPECT_EQ(Target.Ticks, 2);

  T->SetEnabled(false);
  Step(50ms);
  // Re-enabling at 660 ms puts the next tick at 860 ms.
  T->SetEnabled(true);
  Step(199ms);
  EXPECT_EQ(Target.Ticks, 2);
  Step(1ms);
  EXPECT_EQ(Target.Ticks, 3);
}

TEST_F(KJTimer, AnErrorInTheHandlerLosesThatTickOnly)
{
  TObjectPtr<TKJTimer> T = Running(10);
  Target.Throw = true;
  // The loop absorbs the handler's exception. Ticks counts both calls because it is incremented
  // before the throw.
  EXPECT_NO_THROW(Step(10ms));
  EXPECT_NO_THROW(Step(10ms));
  EXPECT_EQ(Target.Ticks, 2);
  EXPECT_TRUE(T->Running());
}

TEST_F(KJTimer, ALoopWithoutRoomRefusesWithNotEnoughTimers)
{
  // The last argument limits this loop to one timer. SmallScope makes Small current for timers
  // created while it lives.
  auto Small = std::make_shared<TDefaultEventLoop>(TManualClock::AsClock(Clock), 1);
  TCurrentEventLoop SmallScope(Small);
  TObjectPtr<TKJTimer> First = Running(10);
  TObjectPtr<TKJTimer> Second(NewObject<TKJTimer>(nullptr));
  try {
    // Registration fails inside the setter, after the handler has already been stored.
    Second->SetOnTimer(Target.Handler());
    FAIL() << "a second timer in a loop that takes one";
  } catch (const EOutOfResources& E) {
    EXPECT_EQ(E.Message(), "Not enough timers available");
  }
  EXPECT_TRUE(Second->GetOnTimer()) << "the new value is stored";
  EXPECT_FALSE(Second->Running());
  EXPECT_TRUE(First->Running());
  First.reset();
  // With First freed its slot is empty, and any change to Second makes it try to register again.
  Second->SetInterval(20); // room again
  EXPECT_TRUE(Second->Running());
}

TEST_F(KJTimer, FreeingTheTimerStopsItAlsoFromItsOwnHandler)
{
  TObjectPtr<TKJTimer> T = Running(10);
  T.reset();
  EXPECT_EQ(Loop->TimerCount(), 0u);

  // release hands the timer to Target, which frees it inside its own tick. The loop must then drop
  // it and not call it again.
  Target.FreeOnTick = Running(10).release();
  Step(10ms);
  EXPECT_EQ(Target.Ticks, 1);
  EXPECT_EQ(Target.FreeOnTick, nullptr);
  EXPECT_EQ(Loop->TimerCount(), 0u);
  Step(10ms);
  EXPECT_EQ(Target.Ticks, 1);
}

TEST_F(KJTimer, ATimerReadFromAStreamRunsWithItsStoredHandler)
{
  // The reader finds TTickTarget and TKJTimer by the class names in the text.
  RegisterClasses<TTickTarget, TKJTimer>();
  TObjectPtr<TComponent> Form(ReadComponentFromText("object Form1: TTickTarget\n"
                                                    "  object Timer1: TKJTimer\n"
                                                    "    Interval = 25\n"
                                                    "    OnTimer = Timer1Timer\n"
                                                    "  end\n"
                                                    "end\n"));
  auto* T = dynamic_cast<TKJTimer*>(Form->FindComponent("Timer1"));
  ASSERT_NE(T, nullptr);
  EXPECT_TRUE(T->Running());
  // Interval 25 comes from the text, so one 25 ms step gives exactly one tick on the form itself.
  Step(25ms);
  EXPECT_EQ(static_cast<TTickTarget*>(Form.get())->Ticks, 1);
  // The round trip keeps both Interval and the handler's name.
  EXPECT_EQ(WriteComponentToText(Form.get()), "object Form1: TTickTarget\n"
                                               "  object Timer1: TKJTimer\n"
                                               "    Interval = 25\n"
                                               "    OnTimer = Timer1Timer\n"
                                               "  end\n"
                                               "end\n");
}

} // namespace
