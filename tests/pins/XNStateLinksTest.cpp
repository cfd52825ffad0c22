/*
 * Tests state links, in which a TXNStateDispatcher keeps a list of member pins and relays a
 * notification from one member to the others. A fixture form named Form1 hands out plain state
 * pins on fresh boxes, and typed real and integer pins that share one lock. The tests check
 * several things. Links are named after their form. Members join, leave or are destroyed, and a
 * link of two dissolves when either member goes. Members are served in join order unless an after
 * pin reorders them, with nsLastIteration on the last one served. Typed members get the source's
 * value, through a converter when types differ. Named links live in separate design-time and
 * run-time registries.
 */
#include "StateLinkFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace PinTests;

namespace {

/// Records the values a typed real sink reports.
class TRecorderReal : public TObject
{
public:
  // Has the signature a real sink's event takes through MakeEvent. Each value is appended in call
  // order, so a test can check both how often the sink was told and what it was told last.
  void Changed(TXNPin*, Real AValue) { Values.push_back(AValue); }
  std::vector<Real> Values;
};

/// A form named Form1 with components Box1, Box2, ... each publishing a
/// plain pin, and typed pins made on demand, all owned by the form's
/// components.
class TStateLinkTest : public ::testing::Test
{
protected:
  // Each test makes its own form, and link names are built from its name, e.g. Form1Link1. The
  // TObjectPtr frees the form, and with it the components it owns, when the fixture ends.
  TObjectPtr<TComponent> Form{MakeForm("Form1")};
  // Every pin made by Typed shares this lock, so all typed members of a test run under one lock.
  TRef<TXNLock> Lock = TXNLock::Create();

  // Returns an owner-less component that the caller must take over, here through TObjectPtr.
  // ADesigning decides whether pins on it count as design-time, which picks the registry their
  // named links go into.
  static TComponent* MakeForm(const char* AName, Boolean ADesigning = false)
  {
    auto* F = NewObject<TComponent>(nullptr);
    F->SetName(AName);
    F->SetDesigning(ADesigning);
    return F;
  }
  /// A plain pin "FormN.BoxK.State" of AForm (the test's form by default).
  TTestStatePin* Plain(TComponent* AForm = nullptr)
  {
    // A null AForm means the fixture's own form.
    TComponent* F = AForm ? AForm : Form.get();
    auto* Box = NewObject<TStateBox>(F);
    // The count is read after the box has joined F, so the first box is Box1 and the third is
    // Box3. Its State pin then reads as Form1.Box3.State in connection texts and after-pin names.
    Box->SetName("Box" + std::to_string(F->ComponentCount()));
    return Box->GetState();
  }
  template <class T, class... TArgs>
  TObjectPtr<T> Typed(TArgs... AArgs)
  {
    // The form owns the pin and the shared lock is passed ahead of any extra arguments, such as an
    // event. The returned TObjectPtr is a local in the test, so the pin is freed before the form.
    return TObjectPtr<T>(NewObject<T>(Form.get(), TRef<IXNLock>(Lock.Get()), AArgs...));
  }
};

// ConnectByState on two unlinked plain pins makes a dispatcher holding both in connection order.
// It is named after the form plus a counter and registered only among run-time links.
TEST_F(TStateLinkTest, TwoPlainPinsMakeALinkNamedAfterTheirForm)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  TXNStateDispatcher* D = A->GetConnectedDispatcher();
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetName(), "Form1Link1");
  EXPECT_FALSE(D->IsDesignTime());
  EXPECT_EQ(D->GetPinCount(), 2);
  EXPECT_EQ(D->GetPin(0), A);
  EXPECT_EQ(D->GetPin(1), B);
  EXPECT_EQ(B->GetConnectedDispatcher(), D);
  EXPECT_TRUE(A->IsConnectedByStateTo(B));
  EXPECT_TRUE(B->IsConnectedTo(A));
  EXPECT_TRUE(A->IsStateConnected());
  EXPECT_EQ(A->GetConnectedDispatcherCount(), 1);
  // The lookup flag selects the registry: the link is found with false (run time) and not with
  // true (design time).
  EXPECT_EQ(TXNStateDispatcher::GetByName("Form1Link1", false), D);
  EXPECT_EQ(TXNStateDispatcher::GetByName("Form1Link1", true), nullptr);
  EXPECT_EQ(A->GetPrimaryConnectionID(), KRealType);
  // Linking an already linked pair reports success but adds no member, as the unchanged count
  // below shows.
  EXPECT_TRUE(A->ConnectByState(B)) << "already linked";
  EXPECT_EQ(D->GetPinCount(), 2);

  TTestStatePin* C = Plain();
  TTestStatePin* E = Plain();
  ASSERT_TRUE(C->ConnectByState(E));
  EXPECT_EQ(C->GetConnectedDispatcher()->GetName(), "Form1Link2");
  // GetUniqueName proposes the next free name without making a link: Form1Link1 and Form1Link2
  // exist, so it gives Form1Link3.
  EXPECT_EQ(TXNStateDispatcher::GetUniqueName(Form.get()), "Form1Link3");
  EXPECT_TRUE(Lock->Counts().Free());
}

// Each case builds a fresh link of two and removes one member in its own way. Whichever way, the
// dispatcher must be freed, dropped from the registry and cleared from the member that is left.
TEST_F(TStateLinkTest, ALinkOfTwoDissolvesWhicheverWayAMemberLeaves)
{
  struct TCase
  {
    const char* Name;
    std::function<void(TTestStatePin* A, TTestStatePin* B)> Leave;
  };
  // Each lambda gets both members and uses only the one it acts on. The last case frees A's box,
  // and with it A.
  const TCase Cases[] = {
      {"the first leaves", [](TTestStatePin* A, TTestStatePin*) { A->LeaveStateLink(); }},
      {"the second disconnects", [](TTestStatePin*, TTestStatePin* B) { B->Disconnect(); }},
      {"one drops the other", [](TTestStatePin* A, TTestStatePin* B) { A->DisconnectFrom(B); }},
      {"one connects to nothing", [](TTestStatePin* A, TTestStatePin*) { A->Connect(nullptr); }},
      {"one joins no link", [](TTestStatePin*, TTestStatePin* B) { B->ConnectToState(nullptr); }},
      {"the link lets all go", [](TTestStatePin* A, TTestStatePin*) { A->GetConnectedDispatcher()->DisconnectAll(); }},
      {"one is destroyed", [](TTestStatePin* A, TTestStatePin*) { static_cast<TComponent*>(A->GetOwner())->Free(); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The counter is made anew per case, so Destroyed counts only this case's dispatcher, and
    // exactly one is expected.
    TListening<TDispatcherCounter> Counter;
    TTestStatePin* A = Plain();
    TTestStatePin* B = Plain();
    ASSERT_TRUE(A->ConnectByState(B));
    // The name is copied before the member leaves, because the dispatcher it comes from is freed
    // by the leave.
    const std::string Name = A->GetConnectedDispatcher()->GetName();
    C.Leave(A, B);
    EXPECT_EQ(Counter->Destroyed.load(), 1) << "the dispatcher is freed";
    EXPECT_EQ(TXNStateDispatcher::GetByName(Name, false), nullptr);
    EXPECT_EQ(B->GetConnectedDispatcher(), nullptr);
    EXPECT_FALSE(B->IsConnected());
    EXPECT_EQ(B->GetConnectionText(), "(Disconnected)");
    // In the destroy case A no longer exists, so it is not asked about its dispatcher.
    if (std::string(C.Name) != "one is destroyed") {
      EXPECT_EQ(A->GetConnectedDispatcher(), nullptr);
    }
  }
}

// A link of three survives one member leaving. The held reference keeps the dispatcher object
// alive after the link dissolves, so the test can check that an emptied link holds no pins and
// takes no new member.
TEST_F(TStateLinkTest, AMemberLeavingALinkOfThreeLeavesTheOthersLinked)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  // HoldDispatcher returns a counted TRef, where GetConnectedDispatcher returns a plain pointer,
  // so D stays usable after the dissolve below.
  TRef<TXNStateDispatcher> D = A->HoldDispatcher();
  ASSERT_TRUE(C->ConnectToState(D.Get()));
  // Joining the link a pin is already in returns false, unlike ConnectByState on a pair that is
  // already linked.
  EXPECT_FALSE(C->ConnectToState(D.Get())) << "already its link";
  B->LeaveStateLink();
  EXPECT_EQ(D->GetPinCount(), 2);
  EXPECT_TRUE(A->IsConnectedByStateTo(C));
  EXPECT_FALSE(B->IsStateConnected());
  // Held, the dissolved link stays alive but takes nobody.
  A->LeaveStateLink();
  // A's leave brings the link down to one member, which dissolves it. C is released too and the
  // count falls from 2 to 0.
  EXPECT_EQ(D->GetPinCount(), 0);
  EXPECT_FALSE(C->IsStateConnected());
  // The dissolved but still held dispatcher refuses a member that asks to join it directly.
  EXPECT_FALSE(B->ConnectToState(D.Get()));
  EXPECT_FALSE(B->IsStateConnected());
}

// In a link of A, B and C, a NotifyState from any member reaches each other member exactly once
// and never the sender. Only the last one served carries nsLastIteration. Given an OnlyPin, only
// that member is reached.
TEST_F(TStateLinkTest, ANotificationReachesEveryOtherMemberOnceAndTheLastOneLast)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  ASSERT_TRUE(A->ConnectByState(C));
  struct TCase
  {
    const char* Name;
    TTestStatePin* Sender;
    TTestStatePin* OnlyPin;
    std::vector<TTestStatePin*> Receivers; // the last one gets nsLastIteration
  };
  // Members are served in join order A, B, C with the sender skipped. For C the last served is B,
  // and for B it is C.
  const TCase Cases[] = {
      {"the first member", A, nullptr, {B, C}},
      {"the last member: the last but one is the last served", C, nullptr, {A, B}},
      {"a middle member", B, nullptr, {A, C}},
      {"to one member only", A, B, {B}},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    for (TTestStatePin* P : {A, B, C})
      P->ClearDeliveries();
    // A new operation per case lets its OperationID single out this case's delivery.
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
    // {} passes no state flags, and a null OnlyPin means every other member.
    const TXNNotifyResult R = T.Sender->NotifyState(Op.Get(), {}, T.OnlyPin);
    EXPECT_TRUE(R.Empty());
    for (TTestStatePin* P : {A, B, C}) {
      const auto It = std::find(T.Receivers.begin(), T.Receivers.end(), P);
      const std::vector<TDelivery> Got = P->Deliveries();
      if (It == T.Receivers.end()) {
        EXPECT_TRUE(Got.empty()) << P->GetFullName(true);
        continue;
      }
      ASSERT_EQ(Got.size(), 1u) << P->GetFullName(true);
      EXPECT_EQ(Got[0].OperationID, Op->Instance()->OperationID());
      // Receivers is listed in service order, so nsLastIteration must be set on its last entry
      // only.
      EXPECT_EQ(Got[0].State.Contains(nsLastIteration), P == T.Receivers.back()) << P->GetFullName(true);
    }
  }
}

// A real source introduces its held value to each sink once, when that sink joins. A later join
// sends only to the newcomer, and each later SubmitReal reaches every sink.
TEST_F(TStateLinkTest, ASinkJoiningALinkWithARealSourceGetsItsValueOnce)
{
  TRecorderReal Rec1, Rec2;
  auto Out = Typed<TXNRealSourcePin>();
  auto S1 = Typed<TXNRealSinkPin>(MakeEvent<&TRecorderReal::Changed>(&Rec1));
  auto S2 = Typed<TXNRealSinkPin>(MakeEvent<&TRecorderReal::Changed>(&Rec2));
  // The value is set before any link exists, so a sink can get it only through the introduction on
  // linking.
  Out->SubmitReal(2.5);
  ASSERT_TRUE(Out->ConnectByState(S1.get()));
  EXPECT_EQ(Rec1.Values, std::vector<Real>{2.5});
  TXNStateDispatcher* D = Out->GetConnectedDispatcher();
  ASSERT_TRUE(S2->ConnectToState(D));
  EXPECT_EQ(Rec2.Values, std::vector<Real>{2.5}) << "introduced once";
  EXPECT_EQ(Rec1.Values.size(), 1u) << "the others hear nothing of it";
  // After joining, S2 carries a non-null downstream type, the one the source resolved for it.
  EXPECT_NE(S2->DownStreamID(), GUID_NULL) << "the type the source finds towards it";
  Out->SubmitReal(3.0);
  EXPECT_EQ(Rec1.Values.back(), 3.0);
  EXPECT_EQ(Rec2.Values.back(), 3.0);
  EXPECT_EQ(Rec2.Values.size(), 2u);
}

// A sink has either a direct source or a state link, not both. Joining a link cuts the direct
// source, and a direct Connect takes the sink out of the link again.
TEST_F(TStateLinkTest, JoiningAStateLinkDropsADirectSourceAndADirectLinkLeavesTheStateLink)
{
  auto Direct = Typed<TXNRealSourcePin>();
  auto Out = Typed<TXNRealSourcePin>();
  auto S = Typed<TXNRealSinkPin>();
  auto T = Typed<TXNRealSinkPin>();
  ASSERT_TRUE(Direct->Connect(S.get()));
  ASSERT_TRUE(Out->ConnectByState(T.get()));
  // S joins Out's link. This cuts S from Direct, and the link now counts Out, T and S.
  ASSERT_TRUE(S->ConnectToState(Out->GetConnectedDispatcher()));
  EXPECT_EQ(S->GetSourcePin(), nullptr);
  EXPECT_EQ(Direct->GetSinkCount(), 0);
  EXPECT_EQ(Out->GetConnectedDispatcher()->GetPinCount(), 3);
  // Linking S back to Direct takes it out of the state link, whose count drops from 3 to 2.
  ASSERT_TRUE(S->Connect(Direct.get()));
  EXPECT_FALSE(S->IsStateConnected());
  EXPECT_EQ(Out->GetConnectedDispatcher()->GetPinCount(), 2);
  EXPECT_EQ(S->GetSourcePin(), Direct.get());
}

// Sets up A, B and C with C served after B. Then asks CanConnectAfter for a candidate pin and a
// proposed after pin, on the dispatcher and on member A.
TEST_F(TStateLinkTest, CanConnectAfterFollowsTheChainOfAfterPins)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  TTestStatePin* Outside = Plain();
  TTestStatePin* New = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  ASSERT_TRUE(A->ConnectByStateAfter(C, B)); // C is served after B
  TXNStateDispatcher* D = A->GetConnectedDispatcher();
  EXPECT_TRUE(A->IsConnectedToAfter(C, B));
  EXPECT_EQ(A->GetNotifyAfterPin(C), B);
  struct TCase
  {
    const char* Name;
    TXNBasicPin* Other;
    TXNBasicPin* After;
    Boolean Expected;
  };
  // The after pin must be a member other than the candidate. An after pin that itself follows
  // another member is allowed. B after C is refused because C already follows B, so the chain
  // would lead back to B.
  const TCase Cases[] = {
      {"no after pin", New, nullptr, true},
      {"an after pin that is not a member", New, Outside, false},
      {"the pin itself as its after pin", New, New, false},
      {"a member without after pin", New, B, true},
      {"a member served after another", New, C, true},
      {"a chain that passes the pin itself", B, C, false},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    EXPECT_EQ(D->CanConnectAfter(T.Other, T.After), T.Expected);
    // Without an after pin, A's CanConnectAfter gives the same answer as its CanConnectTo. With
    // one, it must agree with the dispatcher.
    EXPECT_EQ(A->CanConnectAfter(T.Other, T.After), T.After ? T.Expected : A->CanConnectTo(T.Other));
  }
}

// C and E name B as their after pin, and F names A. When B leaves, only the entries that pointed
// at B are cleared.
TEST_F(TStateLinkTest, RemovingAMemberClearsOnlyTheAfterPinsThatNamedIt)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  TTestStatePin* E = Plain();
  TTestStatePin* F = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  ASSERT_TRUE(A->ConnectByStateAfter(C, B));
  ASSERT_TRUE(A->ConnectByStateAfter(E, B));
  ASSERT_TRUE(A->ConnectByStateAfter(F, A));
  TXNStateDispatcher* D = A->GetConnectedDispatcher();
  B->LeaveStateLink();
  EXPECT_EQ(D->AfterPinOf(C), nullptr);
  EXPECT_EQ(D->AfterPinOf(E), nullptr);
  EXPECT_EQ(D->AfterPinOf(F), A);
}

TEST_F(TStateLinkTest, AMemberIsServedRightAfterItsAfterPin)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  ASSERT_TRUE(A->ConnectByState(C));
  TXNStateDispatcher* D = A->GetConnectedDispatcher();
  // B names C, which joined later: the service order is A, C, B.
  D->SetAfterPinByName(B, C->GetFullName(true));
  // SetAfterPinByName takes the after pin's full name and resolves it to the member C.
  EXPECT_EQ(D->AfterPinOf(B), C);
  std::vector<TXNBasicPin*> Order;
  // Snapshot gives the entries in service order, and RealPin is each entry's member pin.
  for (const auto& E : D->Snapshot())
    Order.push_back(E->RealPin);
  EXPECT_EQ(Order, (std::vector<TXNBasicPin*>{A, C, B}));
  // C's display name as an after pin is its full name. A pin outside the link, here the fresh Box4
  // pin, gives an empty text.
  EXPECT_EQ(D->GetAfterPinDisplayName(C), "Form1.Box3.State");
  EXPECT_EQ(D->GetAfterPinDisplayName(Plain()), "");
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
  // With B moved to the end, B gets nsLastIteration and C, served before it, does not.
  A->Notify(Op);
  ASSERT_EQ(B->DeliveryCount(), 1);
  EXPECT_TRUE(B->Deliveries()[0].State.Contains(nsLastIteration));
  EXPECT_FALSE(C->Deliveries()[0].State.Contains(nsLastIteration));
}

// The connection text shows several cases. An unlinked pin reads "(Disconnected)". In a link of
// two, each member shows the other's full name. Once a third member joins, every member shows the
// link's name. A source with both a direct sink and a state link reads "( 2 Links )".
TEST_F(TStateLinkTest, TheConnectionTextNamesTheOtherMemberOrTheLink)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  EXPECT_EQ(A->GetConnectionText(), "(Disconnected)");
  ASSERT_TRUE(A->ConnectByState(B));
  EXPECT_EQ(A->GetConnectionText(), "Form1.Box2.State");
  EXPECT_EQ(B->GetConnectionText(), "Form1.Box1.State");
  // IsLinkedTo matches the other member's full name, never the pin's own.
  EXPECT_TRUE(A->IsLinkedTo("Form1.Box2.State"));
  EXPECT_FALSE(A->IsLinkedTo("Form1.Box1.State"));
  TTestStatePin* C = Plain();
  ASSERT_TRUE(C->ConnectToState(A->GetConnectedDispatcher()));
  for (TTestStatePin* P : {A, B, C})
    EXPECT_EQ(P->GetConnectionText(), "Form1Link1");
  // All members sit on Form1, so the link is not cross-form and counts as connected to that form.
  EXPECT_FALSE(A->GetConnectedDispatcher()->IsCrosForm());
  EXPECT_TRUE(A->GetConnectedDispatcher()->ConnectedToForm(Form.get()));

  // A source with a sink and a state link counts both.
  auto Out = Typed<TXNRealSourcePin>();
  auto S = Typed<TXNRealSinkPin>();
  auto T = Typed<TXNRealSinkPin>();
  ASSERT_TRUE(Out->Connect(S.get()));
  // A direct sink shows its source's ident name, while the state-link member T shows the source's
  // full name.
  EXPECT_EQ(S->GetConnectionText(), Out->GetFullIdentName(false));
  ASSERT_TRUE(Out->ConnectByState(T.get()));
  EXPECT_EQ(Out->GetConnectionText(), "( 2 Links )");
  EXPECT_EQ(T->GetConnectionText(), Out->GetFullName(true));
}

// An integer source and a real sink in one link make the dispatcher insert a converter. GetPin
// still reports the sink, while GetConnectionPin reports the converter's input, which receives on
// its behalf.
TEST_F(TStateLinkTest, AMemberOfAnotherTypeJoinsThroughAConverter)
{
  TRecorderReal Rec;
  auto Out = Typed<TXNIntegerSourcePin>();
  auto In = Typed<TXNRealSinkPin>(MakeEvent<&TRecorderReal::Changed>(&Rec));
  // 7 is held before linking, so it must arrive converted, as 7.0, when the sink joins.
  Out->SubmitInteger(7);
  ASSERT_TRUE(Out->ConnectByState(In.get()));
  TRef<TXNStateDispatcher> D = Out->HoldDispatcher();
  ASSERT_TRUE(D);
  EXPECT_EQ(D->GetConverterCount(), 1);
  EXPECT_EQ(D->GetPin(1), In.get());
  EXPECT_NE(D->GetConnectionPin(1), In.get()) << "the converter's input receives for it";
  EXPECT_EQ(In->GetConnectedDispatcher(), D.Get());
  ASSERT_FALSE(Rec.Values.empty());
  EXPECT_EQ(Rec.Values.back(), 7.0) << "introduced with the converted value";
  Out->SubmitInteger(42);
  EXPECT_EQ(Rec.Values.back(), 42.0);
  EXPECT_EQ(In->GetValue(), 42.0);
  EXPECT_EQ(In->GetConnectionText(), Out->GetFullName(true));

  // A second sink of the same kind reuses the converter.
  TRecorderReal Rec2;
  // A second real sink shares the existing converter, so the converter count stays at one.
  auto In2 = Typed<TXNRealSinkPin>(MakeEvent<&TRecorderReal::Changed>(&Rec2));
  ASSERT_TRUE(In2->ConnectToState(D.Get()));
  EXPECT_EQ(D->GetConverterCount(), 1);
  Out->SubmitInteger(5);
  EXPECT_EQ(In->GetValue(), 5.0);
  EXPECT_EQ(In2->GetValue(), 5.0);
  const std::size_t Heard = Rec.Values.size();
  Out->SubmitInteger(6);
  // One SubmitInteger adds exactly one value to Rec, so the shared converter does not pass an
  // operation on twice.
  EXPECT_EQ(Rec.Values.size(), Heard + 1) << "the shared converter gets each operation once";

  // The converted members leave: the converter goes with the last of them.
  In2->Disconnect();
  EXPECT_EQ(D->GetConverterCount(), 1);
  // In's leave leaves Out alone, which dissolves the link: no pins and no converter remain.
  In->LeaveStateLink();
  EXPECT_FALSE(In->IsConnected());
  EXPECT_EQ(D->GetPinCount(), 0);
  EXPECT_EQ(D->GetConverterCount(), 0);
  Out->SubmitInteger(9);
  // The 9 sent after the dissolve does not reach In, which keeps the 6 it got last.
  EXPECT_EQ(In->GetValue(), 6.0);
}

// Form2 is switched to designing after its boxes are made, and its pins then report designing. The
// same link name "Shared" then gives one run-time and one design-time dispatcher that never share
// members.
TEST_F(TStateLinkTest, DesignTimeAndRunTimeLinksOfOneNameNeverMeet)
{
  TObjectPtr<TComponent> Designed(MakeForm("Form2"));
  TTestStatePin* Run1 = Plain();
  TTestStatePin* Run2 = Plain();
  TTestStatePin* Design1 = Plain(Designed.get());
  TTestStatePin* Design2 = Plain(Designed.get());
  Designed->SetDesigning(true);
  ASSERT_TRUE(Design1->IsDesigning());
  // ConnectToStateNamed makes the named link when none exists in the pin's registry, and joins it
  // otherwise.
  ASSERT_TRUE(Run1->ConnectToStateNamed("Shared"));
  ASSERT_TRUE(Design1->ConnectToStateNamed("Shared"));
  ASSERT_TRUE(Run2->ConnectToStateNamed("Shared"));
  ASSERT_TRUE(Design2->ConnectToStateNamed("Shared"));
  TXNStateDispatcher* Run = TXNStateDispatcher::GetByName("Shared", false);
  TXNStateDispatcher* Design = TXNStateDispatcher::GetByName("Shared", true);
  ASSERT_NE(Run, nullptr);
  ASSERT_NE(Design, nullptr);
  EXPECT_NE(Run, Design);
  EXPECT_EQ(Run1->GetConnectedDispatcher(), Run);
  EXPECT_EQ(Run2->GetConnectedDispatcher(), Run);
  EXPECT_EQ(Design1->GetConnectedDispatcher(), Design);
  EXPECT_EQ(Design2->GetConnectedDispatcher(), Design);
  EXPECT_TRUE(Design->IsDesignTime());
  // A running pin may not join a design-time link. The failed ConnectToState still takes Run1 out
  // of its own link of two, which dissolves, so the run-time name is free again.
  EXPECT_FALSE(Run1->CheckConnectState(Design)) << "a running pin does not join a designing link";
  EXPECT_FALSE(Run1->ConnectToState(Design));
  EXPECT_FALSE(Run1->IsStateConnected()) << "it left its own link on the way";
  EXPECT_FALSE(TXNStateDispatcher::IsUniqueName("Shared", true));
  EXPECT_TRUE(TXNStateDispatcher::IsUniqueName("Shared", false)) << "a link of one dissolved";
  // An empty link name is refused.
  EXPECT_FALSE(Run1->ConnectToStateNamed(""));
  // A second design-time "Shared" cannot be created and a link cannot be renamed to an empty name;
  // both throw. A valid rename re-registers the link under its new name.
  EXPECT_THROW(TXNStateDispatcher::CreateNamed("Shared", true), EComponentError);
  EXPECT_THROW(Design->SetName(""), EComponentError);
  Design->SetName("Renamed");
  EXPECT_EQ(TXNStateDispatcher::GetByName("Renamed", true), Design);
}

// Freeing B's box removes B from the link, leaving A and C. C's after pin, which was B, is
// cleared, and a notification from A still reaches C once.
TEST_F(TStateLinkTest, APinThatIsDestroyedIsForgottenByItsLink)
{
  TTestStatePin* A = Plain();
  TTestStatePin* B = Plain();
  TTestStatePin* C = Plain();
  ASSERT_TRUE(A->ConnectByState(B));
  ASSERT_TRUE(A->ConnectByStateAfter(C, B));
  TXNStateDispatcher* D = A->GetConnectedDispatcher();
  static_cast<TComponent*>(B->GetOwner())->Free();
  EXPECT_EQ(D->GetPinCount(), 2);
  EXPECT_EQ(D->AfterPinOf(C), nullptr);
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
  A->Notify(Op);
  EXPECT_EQ(C->DeliveryCount(), 1);
}

} // namespace
