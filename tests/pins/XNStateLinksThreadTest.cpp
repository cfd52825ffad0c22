// State links on several threads: members notify while others join and
// leave, and links are made and dissolved while a member notifies.
#include "StateLinkFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace PinTests;

namespace {

TComponent* MakeForm(const char* AName)
{
  auto* F = NewObject<TComponent>(nullptr);
  F->SetName(AName);
  return F;
}

// Names the box as given, so each pin can be told apart by its box name.
TTestStatePin* Plain(TComponent* AForm, const char* AName)
{
  auto* Box = NewObject<TStateBox>(AForm);
  Box->SetName(AName);
  return Box->GetState();
}

// T1 and T2 notify through A and B while T3 joins J to the held link and leaves it again, 300
// times. J counts every delivery that arrives while Left is true, which covers the time after
// LeaveStateLink has returned.
TEST(XNStateLinkThreads, NoDeliveryReachesAMemberAfterItLeft)
{
  constexpr Integer Notifies = 3000;
  constexpr Integer Joins = 300;
  TObjectPtr<TComponent> Form(MakeForm("Form1"));
  TTestStatePin* A = Plain(Form.get(), "A");
  TTestStatePin* B = Plain(Form.get(), "B");
  TTestStatePin* J = Plain(Form.get(), "J");
  ASSERT_TRUE(A->ConnectByState(B));
  TRef<TXNStateDispatcher> D = A->HoldDispatcher();

  // Starts true, since J is not a member before its first join.
  std::atomic<Boolean> Left{true};
  std::atomic<Integer> LateDeliveries{0};
  J->OnReceive = [&](TTestStatePin&) {
    if (Left.load(std::memory_order_seq_cst))
      ++LateDeliveries;
  };
  std::atomic<Integer> Failed{0};
  std::atomic<Boolean> Done{false};
  // Each notifies until the joins are over (and at least Notifies times).
  auto Notifier = [&](TTestStatePin* APin, Integer* ACount) {
    // Each notifier runs at least Notifies times and then on until the joins are over, so
    // notifications overlap every join and leave.
    for (*ACount = 0; *ACount < Notifies || !Done.load(); ++*ACount)
      APin->Notify(XNNewOperation<TXNNotifyOperation>());
  };
  Integer SentByA = 0, SentByB = 0;
  std::thread T1(Notifier, A, &SentByA);
  std::thread T2(Notifier, B, &SentByB);
  std::thread T3([&] {
    for (Integer I = 0; I < Joins; ++I) {
      // Left is cleared before the join, so a delivery during the join is not counted as late.
      Left.store(false, std::memory_order_seq_cst);
      if (!J->ConnectToState(D.Get()))
        ++Failed;
      std::this_thread::yield();
      J->LeaveStateLink();
      // From here no delivery into J may run.
      Left.store(true, std::memory_order_seq_cst);
      std::this_thread::yield();
    }
  });
  T3.join();
  Done.store(true);
  T1.join();
  T2.join();

  EXPECT_EQ(Failed.load(), 0);
  EXPECT_EQ(LateDeliveries.load(), 0);
  EXPECT_FALSE(J->IsStateConnected());
  EXPECT_EQ(D->GetPinCount(), 2);
  // The two that stayed heard every notification of the other, once.
  EXPECT_EQ(A->DeliveryCount(), SentByB);
  EXPECT_EQ(B->DeliveryCount(), SentByA);
  EXPECT_TRUE(D->IntLock()->Counts().Free());
}

// A notifies without pause while B and C each link to A and unlink 300 times. At the end none is
// linked, every dispatcher made was freed, and no run-time link named after Form9 stays
// registered.
TEST(XNStateLinkThreads, LinksDissolveWhileAMemberNotifies)
{
  constexpr Integer Notifies = 3000;
  constexpr Integer Links = 300;
  TObjectPtr<TComponent> Form(MakeForm("Form9"));
  TTestStatePin* A = Plain(Form.get(), "A");
  TTestStatePin* B = Plain(Form.get(), "B");
  TTestStatePin* C = Plain(Form.get(), "C");
  TListening<TDispatcherCounter> Counter;
  std::atomic<Boolean> Done{false};
  std::thread Notifier([&] {
    for (Integer I = 0; I < Notifies || !Done.load(); ++I)
      A->Notify(XNNewOperation<TXNNotifyOperation>());
  });
  std::thread Linker([&] {
    for (Integer I = 0; I < Links; ++I) {
      B->ConnectByState(A); // a new link, or A's when C made one meanwhile
      std::this_thread::yield();
      B->LeaveStateLink();
    }
  });
  std::thread Other([&] {
    for (Integer I = 0; I < Links; ++I) {
      C->ConnectByState(A);
      std::this_thread::yield();
      // C is unlinked from A's side; with B gone this dissolves the link A is notifying through.
      A->DisconnectFrom(C);
    }
  });
  Linker.join();
  Other.join();
  Done.store(true);
  Notifier.join();

  EXPECT_FALSE(A->IsStateConnected());
  EXPECT_FALSE(B->IsStateConnected());
  EXPECT_FALSE(C->IsStateConnected());
  EXPECT_EQ(Counter->Created.load(), Counter->Destroyed.load()) << "every link made was freed";
  // rfind with position 0 returns 0 only when the name starts with "Form9".
  for (TXNStateDispatcher* D : TXNStateDispatcher::Registered(false))
    EXPECT_NE(D->GetName().rfind("Form9", 0), 0u) << D->GetName();
}

} // namespace
