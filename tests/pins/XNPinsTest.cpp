/*
 * Tests the pin library: the stream type registry, per-pin type lists, notify operations and their
 * class tests, pin naming and storing, linking rules, format converters, delivery order, lock
 * handling during sends, pin lifetime and listeners. Most tests build pins through the fixtures
 * (TTestSink, TTestBox, MakeRealSource), link them, send operations and then inspect what each
 * sink recorded. The registry, the live pin list, the listener list and the operation numbering
 * are process-wide, so tests compare against counts read at their start rather than fixed totals.
 * Each TLinkTest gets a fresh owner component and lock, and every test unlinks or destroys its own
 * pins.
 */
#include "pins/XNPins.h"

#include "PinFixtures.h"
#include "platform/ComponentText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace PinTests;

namespace {

// ---------------------------------------------------------------------------
// Registry, type lists, operations
// ---------------------------------------------------------------------------

TEST(XNStreamTypeRegistry, RegisteringATypeTwiceKeepsOneEntryWithTheSecondName)
{
  const TGUID T = MakeGUID("{11111111-2222-3333-4444-555555555555}");
  // The count is read first so the check holds whatever other tests have already registered.
  const Integer Before = XNStreamTypeCount();
  RegisterStreamTypeName(T, "First");
  RegisterStreamTypeName(T, "Second");
  EXPECT_EQ(XNStreamTypeCount(), Before + 1);
  EXPECT_EQ(GetStreamTypeName(T), "Second");
  // A new entry is appended, so its index equals the count before it was added; the second
  // registration reuses that index instead of appending.
  EXPECT_EQ(FindStreamTypeEntry(T), Before);
}

TEST(XNStreamTypeRegistry, NamesOfTheNullAndOfUnregisteredTypes)
{
  // The null ID has a fixed name, while an unregistered ID falls back to its braced GUID text.
  EXPECT_EQ(GetStreamTypeName(GUID_NULL), "NIL ID");
  EXPECT_EQ(GetStreamTypeName(KUnknownType), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  // The text form keeps the leading zeros of every field, so each field keeps its full width.
  EXPECT_EQ(StreamTypeIDToText(MakeGUID("{0000000A-000B-000C-0D0E-0F0102030405}")),
            "{0000000A-000B-000C-0D0E-0F0102030405}");
  EXPECT_EQ(GetStreamTypeName(KRealType), "Test Real");
}

TEST(TXNPinStreamType, AddTypeOfAPresentIDKeepsItsPositionAndReplacesTheFunction)
{
  // The owner and pin exist only so a bound dispatcher event can be built for the type list.
  TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
  TObjectPtr<TXNSourcePin> Pin(NewObject<TXNSourcePin>(Owner.get()));
  TXNPinStreamType L;
  L.AddType(KRealType, {});
  L.AddType(KIntType, {});
  // F binds the pin's default dispatcher; comparing two such events compares both the target and
  // the function.
  const TXNSubmit F = MakeEvent<&TXNPin::DefaultNotifyDispatcher>(static_cast<TXNPin*>(Pin.get()));
  L.AddType(KRealType, F);
  // Two entries, not three: re-adding KRealType overwrote its function in place and did not
  // append.
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L.GetID(0), KRealType);
  EXPECT_TRUE(L.GetSubmitFunc(0) == F);
  // Removing the first entry shifts the int entry down to index 0.
  L.RemoveType(KRealType);
  ASSERT_EQ(L.Count(), 1);
  EXPECT_EQ(L.GetID(0), KIntType);
  // Removing an ID that is not in the list is a no-op.
  L.RemoveType(KUnknownType);
  EXPECT_EQ(L.Count(), 1);
}

TEST(TXNNotifyOperation, OperationsMadeInARowHaveConsecutiveNumbers)
{
  // Operations are numbered from one shared counter, so B, made right after A on the same thread,
  // gets A's number plus one.
  TRef<IXNNotifyOperation> A = XNNewOperation<TXNNotifyOperation>();
  TRef<IXNNotifyOperation> B = XNNewOperation<TXNStopOperation>();
  EXPECT_EQ(B->Instance()->OperationID(), A->Instance()->OperationID() + 1);
}

// A receiver tests the class: a class test also matches derived classes.
TEST(TXNNotifyOperation, ClassTestsMatchDerivedClasses)
{
  // Each case pairs an operation with the expected result of the three class tests below.
  struct TCase
  {
    TRef<IXNNotifyOperation> Op;
    bool Clock, Real, Stop;
  };
  const TCase Cases[] = {
      {XNNewOperation<TXNClockOperation>(), true, false, false},
      {XNNewOperation<TXNSuppliedSingleOperation>(1.5f), true, false, false},
      {XNNewOperation<TXNSuppliedRealOperation>(2.5), true, true, false},
      {XNNewOperation<TXNSuppliedRealValueRangeOperation>(3.5, 0.0, 10.0), true, true, false},
      {XNNewOperation<TXNSuppliedRealRangeOperation>(0.0, 10.0), true, false, false},
      {XNNewOperation<TXNStopOperation>(), false, false, true},
      {XNNewOperation<TXNEndStopOperation>(), false, false, true},
      {XNNewOperation<TXNFileEndNoStopOperation>(), false, false, false},
      {XNNewOperation<TXNStartRateOperation>(2.0f), false, false, false},
  };
  for (const TCase& C : Cases) {
    // Labels any failure with the runtime class name of the operation.
    SCOPED_TRACE(typeid(*C.Op->Instance()).name());
    // XNOperationAs yields null unless the operation is of the requested class or a class derived
    // from it.
    EXPECT_EQ(XNOperationAs<TXNClockOperation>(C.Op.Get()) != nullptr, C.Clock);
    EXPECT_EQ(XNOperationAs<TXNSuppliedRealOperation>(C.Op.Get()) != nullptr, C.Real);
    EXPECT_EQ(XNOperationAs<TXNStopOperation>(C.Op.Get()) != nullptr, C.Stop);
  }
  // The value range operation is reached through its supplied-real base, and its first constructor
  // argument is the value.
  EXPECT_EQ(XNOperationAs<TXNSuppliedRealOperation>(Cases[3].Op.Get())->Value, 3.5);
  // The start rate operation passes the start class test, so it derives from TXNStartOperation.
  EXPECT_TRUE(XNOperationAs<TXNStartOperation>(Cases[8].Op.Get()));
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

class TOuter : public TPersistent
{
  ZR_CLASS(TOuter, TPersistent)
public:
  // Reader for the published Inner property; the pin's path through this sub-object comes out as
  // "Outer.Inner".
  TXNSourcePin* GetInner() const { return Inner; }
  // Not owned here: TNamed holds the pin in FInner.
  TXNSourcePin* Inner = nullptr; // owned by the component
};
ZR_PUBLISHED(TOuter, ZR_PROPERTY(Inner, &TOuter::GetInner))

class TPinItem : public TCollectionItem
{
  ZR_CLASS(TPinItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  // Reader for the published Pin property, which gives item pins paths such as "Items[2].Pin".
  TXNSinkPin* GetPin() const { return Pin; }
  TXNSinkPin* Pin = nullptr; // owned by the component
};
ZR_PUBLISHED(TPinItem, ZR_PROPERTY(Pin, &TPinItem::GetPin))

class TNamed : public TComponent
{
  ZR_CLASS(TNamed, TComponent)
public:
  // The collection is built with its item class and this component as owner.
  explicit TNamed(TComponent* AOwner) : TComponent(AOwner), FItems(TPinItem::StaticClass(), this)
  {
    // The pin is owned by the component through FInner, and FOuter only points to it.
    FInner.reset(NewObject<TXNSourcePin>(this));
    FOuter.Inner = FInner.get();
    // Three items, each pointing to its own sink pin, so FItemPins[2] is the pin of item index 2.
    for (int I = 0; I < 3; ++I) {
      auto* Item = static_cast<TPinItem*>(FItems.Add());
      FItemPins.emplace_back(NewObject<TXNSinkPin>(this));
      Item->Pin = FItemPins.back().get();
    }
    FOwn.reset(NewObject<TXNSinkPin>(this));
  }
  ~TNamed() override
  {
    // The pins are released in the body, so they are destroyed while FOuter and FItems, which
    // point to them, still exist.
    FItemPins.clear();
    FInner.reset();
    FOwn.reset();
  }
  // The const getters hand out mutable sub-objects, hence the const_cast.
  TOuter* GetOuter() const { return const_cast<TOuter*>(&FOuter); }
  TCollection* GetItems() const { return const_cast<TCollection*>(&FItems); }
  TXNSinkPin* GetOwn() const { return FOwn.get(); }

  TOuter FOuter;
  TCollection FItems;
  TObjectPtr<TXNSourcePin> FInner;
  TObjectPtr<TXNSinkPin> FOwn;
  std::vector<TObjectPtr<TXNSinkPin>> FItemPins;
};
// These three properties supply the path segments Outer, Items and Own used in the name tests.
ZR_PUBLISHED(TNamed,
  ZR_PROPERTY(Outer, &TNamed::GetOuter),
  ZR_PROPERTY(Items, &TNamed::GetItems),
  ZR_PROPERTY(Own, &TNamed::GetOwn))

class TTestForm : public TComponent
{
  // A bare component used as the root form of the name tests.
  ZR_CLASS(TTestForm, TComponent)
public:
  using TComponent::TComponent;
};
ZR_PUBLISHED(TTestForm)

TEST(XNPinNames, PathsThroughSubObjectsAndCollections)
{
  // The form has no owner, so it is the root whose name GetFullName(true) prepends.
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  Form->SetName("Form1");
  auto* Comp = NewObject<TNamed>(Form.get());
  Comp->SetName("Comp");
  // Without the root the path starts at the owning component; GetName leaves the owning component
  // out too.
  EXPECT_EQ(Comp->FInner->GetFullName(false), "Comp.Outer.Inner");
  EXPECT_EQ(Comp->FInner->GetFullName(true), "Form1.Comp.Outer.Inner");
  EXPECT_EQ(Comp->FInner->GetName(), "Outer.Inner");
  // The display form indexes the item as [2], while the ident form and the save name spell it
  // _Item2.
  EXPECT_EQ(Comp->FItemPins[2]->GetFullName(false), "Comp.Items[2].Pin");
  EXPECT_EQ(Comp->FItemPins[2]->GetFullIdentName(false), "Comp.Items._Item2.Pin");
  EXPECT_EQ(Comp->FItemPins[2]->GetSaveName(), "Items._Item2.Pin");
  EXPECT_EQ(Comp->FOwn->GetFullIdentName(true), "Form1.Comp.Own");
  EXPECT_EQ(Comp->FOwn->GetRootName(), "Form1");
  EXPECT_EQ(Comp->FOwn->GetOwnerName(), "Comp");
  EXPECT_EQ(Comp->FOwn->GetRoot(), Form.get());

  // A form stored as Form0 and loaded into Form1: stored names follow.
  Comp->FOwn->SetLoadFormName("Form0");
  // Only names that begin with the load form's name are rewritten to the current root name; others
  // pass unchanged.
  EXPECT_EQ(Comp->FOwn->SubstituteFormName("Form0.Comp.Own"), "Form1.Comp.Own");
  EXPECT_EQ(Comp->FOwn->SubstituteFormName("Other.Comp.Own"), "Other.Comp.Own");
}

// A component stores its pins' published properties as sub-objects: an
// unlinked pin with its defaults adds nothing to the stored form.
TEST(XNPinNames, AnUnlinkedPinStoresNothing)
{
  TObjectPtr<TTestBox> Box(NewObject<TTestBox>(nullptr));
  Box->SetName("Box");
  // A fresh box with unlinked, default pins writes no Input or Output lines at all.
  const std::string Text = WriteComponentToText(Box.get());
  EXPECT_EQ(Text.find("Input"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Output"), std::string::npos) << Text;
  // A non-default value makes the input pin appear with just that property.
  Box->FInput->SetIgnoreUpstream(true);
  EXPECT_NE(WriteComponentToText(Box.get()).find("Input.IgnoreUpstream = True"), std::string::npos);

  // A sink class that starts with IgnoreUpstream set stores it only when it
  // was cleared.
  struct TIgnoringSink : TTestSink
  {
    // Same constructor as the fixture sink, with IgnoreUpstream switched on during construction.
    TIgnoringSink(TPersistent* AOwner, TRef<IXNLock> ALock) : TTestSink(AOwner, std::move(ALock))
    {
      SetIgnoreUpstream(true);
    }
  };
  // The replacement input shares the box's lock through a new reference.
  Box->FInput.reset(NewObject<TIgnoringSink>(Box.get(), TRef<IXNLock>(Box->FLock.Get())));
  // IgnoreUpstream is still true here, yet nothing is written: the value set during construction
  // counts as this class's default.
  EXPECT_EQ(WriteComponentToText(Box.get()).find("Input"), std::string::npos);
  Box->FInput->SetIgnoreUpstream(false);
  EXPECT_NE(WriteComponentToText(Box.get()).find("Input.IgnoreUpstream = False"), std::string::npos);
}

TEST(XNPinNames, APinWithoutOwnerAndADetachedOwner)
{
  // A pin with a null owner.
  TObjectPtr<TXNSourcePin> Orphan(NewObject<TXNSourcePin>(nullptr));
  // Both name forms fall back to the fixed "(No owner)" text, and the root name is empty.
  EXPECT_EQ(Orphan->GetFullName(true), "(No owner)");
  EXPECT_EQ(Orphan->GetFullIdentName(false), "(No owner)");
  EXPECT_EQ(Orphan->GetRootName(), "");

  // A pin keeps the last root name while its owner is detached.
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  Form->SetName("Form1");
  TObjectPtr<TTestBox> Box(NewObject<TTestBox>(Form.get()));
  Box->SetName("Box");
  EXPECT_EQ(Box->FOutput->GetFullName(true), "Form1.Box.Output");
  // The box no longer belongs to the form, but its pins keep reporting the root name they last
  // had.
  Form->RemoveComponent(Box.get());
  EXPECT_EQ(Box->FOutput->GetRootName(), "Form1");
}

// ---------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------

class TLinkTest : public ::testing::Test
{
protected:
  // Fresh owner and lock for every test; the helpers below attach their pins to both.
  TObjectPtr<TComponent> Owner{NewObject<TComponent>(nullptr)};
  TRef<TXNLock> Lock = TXNLock::Create();

  // AMax is the source's link limit; with the default 0 the tests below link three sinks to one
  // source.
  TObjectPtr<TXNSourcePin> Source(Integer AMax = 0) { return MakeRealSource(Owner.get(), Lock.Get(), AMax); }
  // AReal and AInt choose which of the two test types the sink accepts.
  TObjectPtr<TTestSink> Sink(Boolean AReal = true, Boolean AInt = false)
  {
    return TObjectPtr<TTestSink>(NewObject<TTestSink>(Owner.get(), TRef<IXNLock>(Lock.Get()), AReal, AInt));
  }
};

TEST_F(TLinkTest, ALinkFromEitherSideAndItsQueries)
{
  auto P = Source();
  auto S1 = Sink();
  auto S2 = Sink();
  // Links made from the source side and from the sink side both land in the source's sink list, in
  // the order made.
  ASSERT_TRUE(P->Connect(S1.get()));
  ASSERT_TRUE(S2->Connect(P.get()));
  EXPECT_EQ(P->GetSinkCount(), 2);
  EXPECT_EQ(P->GetSink(0), S1.get());
  EXPECT_EQ(P->GetSink(1), S2.get());
  EXPECT_TRUE(P->IsConnectedTo(S2.get()));
  EXPECT_TRUE(S1->IsConnectedTo(P.get()));
  EXPECT_EQ(S1->GetSourcePin(), P.get());
  // Downstream, the link carries the real type, and its name comes from the registry.
  EXPECT_EQ(S1->DownStreamID(), KRealType);
  EXPECT_EQ(S1->GetDownStreamLinkName(), "Test Real");
  EXPECT_EQ(S1->UpStreamID(), GUID_NULL) << "the source takes nothing back";
  EXPECT_EQ(S1->GetUpStreamLinkName(), "");
  EXPECT_EQ(P->GetConnectionID(S1.get()), KRealType);
  EXPECT_EQ(P->GetPrimaryConnectionID(), KRealType);
  // Source and sink share a type, so no converter sits in between.
  EXPECT_FALSE(P->IsConnectedByConverterTo(S1.get()));
  EXPECT_TRUE(P->DirectDependsOn(nullptr) == false);

  // Unlinking from the sink side removes only that sink from the source.
  S1->Disconnect();
  EXPECT_FALSE(S1->IsConnected());
  EXPECT_EQ(P->GetSinkCount(), 1);
  P->DisconnectFrom(S2.get());
  EXPECT_FALSE(S2->IsConnected());
  EXPECT_FALSE(P->IsConnected());
  // Both the shared lock and the source's internal lock are left with no holds after linking and
  // unlinking.
  EXPECT_TRUE(Lock->Counts().Free());
  EXPECT_TRUE(P->IntLock()->Counts().Free());
}

TEST_F(TLinkTest, RefusedLinksChangeNothing)
{
  auto P = Source();
  // Accepts neither test type.
  auto IntOnly = Sink(false, false);
  auto S = Sink();
  auto Q = Source();
  struct TCase
  {
    const char* Name;
    TXNBasicPin* A;
    TXNBasicPin* B;
  };
  // Each case is a refused link; the source, the second source and S are checked to be unchanged
  // after every attempt.
  const TCase Cases[] = {
      {"a pin to itself", S.get(), S.get()},
      {"a sink that takes no type of the source", P.get(), IntOnly.get()},
      {"two sources", P.get(), Q.get()},
      {"two sinks", S.get(), IntOnly.get()},
      {"nothing", P.get(), nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FALSE(C.A->Connect(C.B));
    EXPECT_EQ(P->GetSinkCount(), 0);
    EXPECT_EQ(Q->GetSinkCount(), 0);
    EXPECT_FALSE(S->IsConnected());
  }
}

TEST_F(TLinkTest, TheDesignStateMustMatch)
{
  auto P = Source();
  // The sink's owner is in design state while the source's owner is not.
  TObjectPtr<TComponent> Designed(NewObject<TComponent>(nullptr));
  Designed->SetDesigning(true);
  // A sink made with a null lock.
  TObjectPtr<TTestSink> S(NewObject<TTestSink>(Designed.get(), nullptr));
  // Pins whose owners differ in design state cannot link; once the states match, the same link
  // succeeds.
  EXPECT_FALSE(P->CanConnectTo(S.get()));
  EXPECT_FALSE(S->Connect(P.get()));
  Designed->SetDesigning(false);
  EXPECT_TRUE(S->Connect(P.get()));
}

TEST_F(TLinkTest, AFunctionalDependencyRefusesTheLoop)
{
  TObjectPtr<TTestBox> A(NewObject<TTestBox>(Owner.get()));
  TObjectPtr<TTestBox> B(NewObject<TTestBox>(Owner.get()));
  // Each box's output is declared as computed from its own input.
  A->FOutput->FunctionSources().Add(A->FInput.get());
  B->FOutput->FunctionSources().Add(B->FInput.get());
  // Linking an output to the input it is computed from would close a loop at once.
  EXPECT_FALSE(A->FOutput->Connect(A->FInput.get())) << "its own input";
  ASSERT_TRUE(A->FOutput->Connect(B->FInput.get()));
  // B's output depends on its input, whose source is A's output, which depends on A's input.
  EXPECT_TRUE(B->FOutput->DependsOn(A->FOutput.get())) << "through its input's source";
  EXPECT_TRUE(B->FOutput->DependsOn(A->FInput.get()));
  // Feeding B's output into A's input would close A.Out → B.In → B.Out → A.In, so it is refused
  // and B's output stays unlinked.
  EXPECT_FALSE(B->FOutput->Connect(A->FInput.get())) << "back into the chain";
  EXPECT_EQ(B->FOutput->GetSinkCount(), 0);
  // The declaration is also recorded on the input's side as a list of dependants.
  EXPECT_EQ(std::vector<TXNSourcePin*>{A->FOutput.get()}, A->FInput->FunctionDependants());
}

TEST_F(TLinkTest, AtItsConnectionLimitASourceDropsItsOldestSink)
{
  // A limit of one link.
  auto P = Source(1);
  auto S1 = Sink();
  auto S2 = Sink();
  ASSERT_TRUE(P->Connect(S1.get()));
  // The second link takes the place of the first, so the oldest sink is dropped.
  ASSERT_TRUE(S2->Connect(P.get()));
  EXPECT_EQ(P->GetSinkCount(), 1);
  EXPECT_EQ(P->GetSink(0), S2.get());
  EXPECT_FALSE(S1->IsConnected());
}

TEST_F(TLinkTest, ReconnectingWithTheSameAfterPinChangesNothing)
{
  auto P = Source();
  auto S1 = Sink();
  auto S2 = Sink();
  ASSERT_TRUE(P->Connect(S1.get()));
  // S2 is linked to be served after S1.
  ASSERT_TRUE(P->ConnectAfter(S2.get(), S1.get()));
  // The listener records any events caused by the repeated links below.
  TRef<TRecordingListener> L(new TRecordingListener);
  XNAddListener(L.Get());
  // Repeating the same after pin from either side causes no events and no change.
  EXPECT_TRUE(S2->ConnectAfter(P.get(), S1.get()));
  EXPECT_TRUE(P->ConnectAfter(S2.get(), S1.get()));
  XNRemoveListener(L.Get());
  EXPECT_TRUE(L->Events().empty());
  EXPECT_TRUE(P->IsConnectedToAfter(S2.get(), S1.get()));
  EXPECT_EQ(P->GetNotifyAfterPin(S2.get()), S1.get());
  EXPECT_EQ(S2->GetNotifyAfterPin(P.get()), S1.get());
  // Clears S2's record so only the relink's delivery is counted below.
  S2->ClearDeliveries();
  // A different after pin, here none, replaces the link, and the new link delivers once.
  EXPECT_TRUE(S2->ConnectAfter(P.get(), nullptr)) << "another after pin relinks";
  EXPECT_EQ(P->GetNotifyAfterPin(S2.get()), nullptr);
  EXPECT_EQ(S2->DeliveryCount(), 1) << "a new link's first delivery";
}

TEST_F(TLinkTest, AnAfterPinThatLeavesIsForgotten)
{
  auto P = Source();
  auto S1 = Sink();
  auto S2 = Sink();
  ASSERT_TRUE(P->Connect(S1.get()));
  ASSERT_TRUE(P->ConnectAfter(S2.get(), S1.get()));
  // When S1 leaves, S2 no longer has an after pin.
  S1->Disconnect();
  EXPECT_EQ(P->GetNotifyAfterPin(S2.get()), nullptr);
  EXPECT_FALSE(P->CanConnectAfter(S1.get(), S2.get()) && P->IsConnectedTo(S1.get()));
}

TEST_F(TLinkTest, TheLastRegisteredTypeWinsAndANewTypeRenegotiatesTheOthers)
{
  // A source with no types yet; the two AddType calls give it int and then real.
  TObjectPtr<TXNSourcePin> P(NewObject<TXNSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  P->AddType(KIntType);
  P->AddType(KRealType);
  auto IntOnly = Sink(false, true);
  auto Both = Sink(true, true);
  // The int-only sink gets the only type they share, directly and without a converter.
  ASSERT_TRUE(P->Connect(IntOnly.get()));
  EXPECT_EQ(P->GetConnectionID(IntOnly.get()), KIntType);
  EXPECT_EQ(P->GetConverterCount(), 0);
  ASSERT_TRUE(P->Connect(Both.get()));
  // A sink that takes both gets the type registered last.
  EXPECT_EQ(P->GetConnectionID(Both.get()), KRealType) << "registered last";
  // The other sink's type differs from the new link's: it is negotiated
  // again and hears of a new link once more.
  const std::vector<TDelivery> D = IntOnly->Deliveries();
  // Nothing was cleared, so one delivery is from its own link and one is from the renegotiation;
  // both carry the int type.
  ASSERT_EQ(D.size(), 2u);
  for (const TDelivery& X : D) {
    EXPECT_EQ(X.State, (TXNNotifyState{nsNewLink, nsLastIteration}));
    EXPECT_EQ(X.Type, KIntType);
  }
}

TEST_F(TLinkTest, DataTypeSourcesRestrictAPassThroughsTypes)
{
  // A pass-through whose output's types follow its input.
  TObjectPtr<TTestSink> In(NewObject<TTestSink>(Owner.get(), TRef<IXNLock>(Lock.Get()), true, false));
  TObjectPtr<TXNSourcePin> Out(NewObject<TXNSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  Out->AddType(KIntType);
  Out->AddType(KRealType);
  // The output's types are restricted by what In can use.
  Out->DataTypeSources().Add(In.get());
  auto Both = Sink(true, true);
  // Unlinked, the input keeps what it takes itself: the real type.
  EXPECT_EQ(NegotiateLink(Out.get(), Both.get(), false, false).TypeID, KRealType);
  In->AcceptInt = true;
  In->AcceptReal = false;
  EXPECT_EQ(NegotiateLink(Out.get(), Both.get(), false, false).TypeID, KIntType);
  // Linked, it keeps what its source can send.
  In->AcceptReal = true;
  TObjectPtr<TXNSourcePin> IntSource(NewObject<TXNSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  IntSource->AddType(KIntType);
  // In takes both types again, but its source can send only int.
  ASSERT_TRUE(IntSource->Connect(In.get()));
  EXPECT_EQ(NegotiateLink(Out.get(), Both.get(), false, false).TypeID, KIntType);
  // The declaration is also visible from the input's side.
  EXPECT_EQ(std::vector<TXNSourcePin*>{Out.get()}, In->DataTypeDependants());
}

// ---------------------------------------------------------------------------
// Converters
// ---------------------------------------------------------------------------

TEST_F(TLinkTest, AConverterFromTheRegistryIsSplicedReusedAndReleased)
{
  TObjectPtr<TXNSourcePin> P(NewObject<TXNSourcePin>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  // The source sends only int, while the sinks below take only real.
  P->AddType(KIntType);
  auto S1 = Sink();
  auto S2 = Sink();
  // The link goes through a registry converter; Live counts TTestIntToReal instances.
  ASSERT_TRUE(P->Connect(S1.get()));
  EXPECT_EQ(TTestIntToReal::Live, 1);
  EXPECT_EQ(P->GetConverterCount(), 1);
  TRef<IXNFormatConverter> C = S1->GetFormatConverter();
  ASSERT_TRUE(C);
  // Seen from the source, the sink is reached through the converter's input pin; the sink's direct
  // source is the converter's output, while GetSourcePin still reports P.
  EXPECT_EQ(P->ConnectionPinOf(S1.get()), C->Instance()->InputPin());
  EXPECT_EQ(S1->GetConnectionSourcePin(), C->Instance()->OutputPin());
  EXPECT_EQ(S1->GetSourcePin(), P.get());
  EXPECT_TRUE(P->IsConnectedByConverterTo(S1.get()));
  EXPECT_TRUE(S1->IsConnectedByConverterTo(P.get()));
  // The connection ID is the source's side of the converter, the int type.
  EXPECT_EQ(P->GetConnectionID(S1.get()), KIntType);
  EXPECT_FALSE(C->Instance()->OutputPin()->Connect(C->Instance()->InputPin()))
      << "a converter's output never feeds its own input";

  // The second real-only sink is fed from the same converter's output.
  ASSERT_TRUE(P->Connect(S2.get()));
  EXPECT_EQ(P->GetConverterCount(), 1) << "reused";
  EXPECT_EQ(C->Instance()->OutputPin()->GetSinkCount(), 2);

  // One delivery per shared converter; both sinks hear it.
  S1->ClearDeliveries();
  S2->ClearDeliveries();
  // Converted counts conversions done by this converter.
  auto* Conv = static_cast<TTestIntToReal*>(C->Instance());
  const Integer Before = Conv->Converted;
  P->Notify(XNNewOperation<TXNSuppliedRealOperation>(42.0));
  // One conversion for the whole send, and each of the two sinks receives it once.
  EXPECT_EQ(Conv->Converted, Before + 1);
  EXPECT_EQ(S1->DeliveryCount(), 1);
  EXPECT_EQ(S2->DeliveryCount(), 1);
  // Drops the test's reference, so the converter's life now depends only on the pins.
  C.Reset();

  // From the source side the converter stays for later links...
  P->DisconnectFrom(S2.get());
  EXPECT_EQ(P->GetConverterCount(), 1);
  EXPECT_FALSE(S2->IsConnected());
  // ...from the sink side it goes with its output's last link.
  S1->Disconnect();
  EXPECT_EQ(P->GetConverterCount(), 0);
  EXPECT_EQ(TTestIntToReal::Live, 0);
  // Relinking both sinks creates one new shared converter.
  ASSERT_TRUE(P->Connect(S1.get()));
  ASSERT_TRUE(P->Connect(S2.get()));
  EXPECT_EQ(TTestIntToReal::Live, 1);
  S1->Disconnect();
  // The converter goes only when its output has no sinks left.
  EXPECT_EQ(P->GetConverterCount(), 1) << "its output still feeds S2";
  S2->Disconnect();
  EXPECT_EQ(P->GetConverterCount(), 0);
  EXPECT_EQ(TTestIntToReal::Live, 0);
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

TEST_F(TLinkTest, ThreeSinksAreServedInOrderAndOnlyTheThirdIsTheLast)
{
  auto P = Source();
  // Three sinks linked in this order; the default limit lets all three stay.
  TObjectPtr<TTestSink> S[3] = {Sink(), Sink(), Sink()};
  std::vector<TTestSink*> Log;
  for (auto& X : S) {
    ASSERT_TRUE(P->Connect(X.get()));
    // The new link deliveries are cleared and the logger is set only afterwards, so the log holds
    // only the send below.
    X->ClearDeliveries();
    X->OnReceive = [&Log](TTestSink& ASink, IXNNotifyOperation*, TXNNotifyState) {
      Log.push_back(&ASink);
      return TXNNotifyResult{};
    };
  }
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  // Every sink answers with an empty result, so the combined result is empty.
  EXPECT_TRUE(P->Notify(Op).Empty());
  EXPECT_EQ(Log, (std::vector<TTestSink*>{S[0].get(), S[1].get(), S[2].get()}));
  for (int I = 0; I < 3; ++I) {
    ASSERT_EQ(S[I]->DeliveryCount(), 1);
    const TDelivery D = S[I]->Deliveries()[0];
    EXPECT_EQ(D.OperationID, Op->Instance()->OperationID());
    // Only the sink at the end of the list is told it is the last iteration.
    EXPECT_EQ(D.State, I == 2 ? TXNNotifyState{nsLastIteration} : TXNNotifyState{});
  }

  // OnlySink: just that sink, nsLastIteration only for the last entry.
  Log.clear();
  // Sending to one sink reaches only that sink, and it is marked last only if it is the list's
  // last entry: S[1] is not, S[2] is.
  P->SendOperation(S[1].get(), Op);
  EXPECT_EQ(Log, std::vector<TTestSink*>{S[1].get()});
  EXPECT_EQ(S[1]->Deliveries().back().State, TXNNotifyState{});
  P->SendOperation(S[2].get(), Op);
  EXPECT_EQ(S[2]->Deliveries().back().State, TXNNotifyState{nsLastIteration});
  // After the sends the internal lock is free and no send is in progress.
  EXPECT_TRUE(P->IntLock()->Counts().Free());
  EXPECT_EQ(P->InSending(), 0);
}

TEST_F(TLinkTest, ASinkThatKeepsChangingDataMovesBackAndAnAfterPinIsFollowed)
{
  auto P = Source();
  auto A = Sink();
  auto B = Sink();
  auto C = Sink();
  ASSERT_TRUE(P->Connect(A.get()));
  ASSERT_TRUE(P->Connect(B.get()));
  // C is to be served after A.
  ASSERT_TRUE(P->ConnectAfter(C.get(), A.get()));
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  P->Notify(Op);
  EXPECT_EQ(P->GetSink(0), A.get());
  EXPECT_EQ(P->GetSink(1), B.get());
  EXPECT_EQ(P->GetSink(2), C.get()) << "already served after its after pin";

  // A reports changed data: it moves behind the sinks that report nothing,
  // and C, which is to be served after A, goes right after it.
  A->Result = {nrDataChanged};
  P->Notify(Op);
  // One changed answer raises A's level to 3.
  EXPECT_EQ(P->ModificationLevelOf(A.get()), 3);
  EXPECT_EQ(P->GetSink(0), B.get());
  EXPECT_EQ(P->GetSink(1), A.get());
  EXPECT_EQ(P->GetSink(2), C.get());
  A->Result = {};
  // Three sends with empty answers bring the level from 3 back to 0.
  for (int I = 0; I < 3; ++I)
    P->Notify(Op);
  EXPECT_EQ(P->ModificationLevelOf(A.get()), 0);
}

TEST_F(TLinkTest, ANewSinkGetsItsFirstDeliveryAndUnlinkedSendsGoNowhere)
{
  auto P = Source();
  // With no sinks, a send reaches nobody and returns an empty result.
  EXPECT_TRUE(P->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.0)).Empty());
  auto S = Sink();
  ASSERT_TRUE(S->Connect(P.get()));
  ASSERT_EQ(S->DeliveryCount(), 1);
  // Linking delivers once at once, marked as a new link and as the last iteration, with the link's
  // type.
  EXPECT_EQ(S->Deliveries()[0].State, (TXNNotifyState{nsNewLink, nsLastIteration}));
  EXPECT_EQ(S->Deliveries()[0].Type, KRealType);
}

TEST_F(TLinkTest, ASinkSendsBackToItsSource)
{
  // This fixture source records what it receives and answers with changed data.
  TObjectPtr<TTestAnsweringSource> P(NewObject<TTestAnsweringSource>(Owner.get(), TRef<IXNLock>(Lock.Get())));
  P->AddType(KRealType);
  auto S = Sink();
  S->AddType(KRealType); // the sink can send that type
  ASSERT_TRUE(S->Connect(P.get()));
  // The sink can send real and the source accepts it, so the link now also carries real upstream.
  EXPECT_EQ(S->UpStreamID(), KRealType);
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNStartOperation>();
  // The sink's send goes upstream to the source and returns the source's answer.
  EXPECT_EQ(S->Notify(Op), TXNNotifyResult{nrDataChanged});
  ASSERT_EQ(P->Received.size(), 1u);
  EXPECT_EQ(P->Received[0].State, TXNNotifyState{nsLastIteration});
  EXPECT_EQ(P->Received[0].OperationID, Op->Instance()->OperationID());

  auto Plain = Sink();
  ASSERT_TRUE(Plain->Connect(P.get()));
  // A sink with no type of its own cannot send back, so its send returns empty.
  EXPECT_TRUE(Plain->Notify(Op).Empty()) << "no type of its own to send back";
}

TEST_F(TLinkTest, ASinksNotifyDuringAnotherThreadsStopReturnsEmpty)
{
  // This source is made without the test's lock; only the sink uses it.
  TObjectPtr<TTestAnsweringSource> P(NewObject<TTestAnsweringSource>(Owner.get()));
  P->AddType(KRealType);
  auto S = Sink();
  S->AddType(KRealType);
  ASSERT_TRUE(S->Connect(P.get()));
  // Handshake: 1 means the other thread holds the stop lock, and 2 tells it to release the lock.
  std::atomic<int> Step{0};
  std::thread Stopper([&] {
    // Holds the stop lock of the lock the sink uses until Step becomes 2.
    TRef<IXNLockSection> Stop = Lock->StopLock();
    Step = 1;
    while (Step.load() != 2)
      std::this_thread::yield();
  });
  while (Step.load() != 1)
    std::this_thread::yield();
  // While another thread holds the stop lock, the sink's send returns empty and nothing reaches
  // the source.
  EXPECT_TRUE(S->Notify(XNNewOperation<TXNStartOperation>()).Empty());
  EXPECT_TRUE(P->Received.empty());
  Step = 2;
  Stopper.join();
  // Once the stop lock is released and the thread has ended, the same send gets an answer again.
  EXPECT_FALSE(S->Notify(XNNewOperation<TXNStartOperation>()).Empty());
}

TEST_F(TLinkTest, TheDefaultDispatcherUsesTheRegistrysSendFunction)
{
  auto P = Source();
  auto S = Sink();
  ASSERT_TRUE(P->Connect(S.get()));
  // For the source's own real type, the submit function is the default dispatcher bound to this
  // pin.
  TXNSubmit F = P->OwnSubmitFunction(KRealType);
  ASSERT_TRUE(F);
  EXPECT_TRUE(F == MakeEvent<&TXNPin::DefaultNotifyDispatcher>(static_cast<TXNPin*>(P.get())));
  // Int is not a type of this source, and the null ID matches nothing, so both give an empty
  // function.
  EXPECT_FALSE(P->OwnSubmitFunction(KIntType));
  EXPECT_FALSE(P->OwnSubmitFunction(GUID_NULL));
  const TGUID Unknown = KUnknownType;
  // Calling the dispatcher directly with an unregistered type returns an empty result.
  EXPECT_TRUE(P->DefaultNotifyDispatcher(S.get(), &Unknown, XNNewOperation<TXNClockOperation>().Get(), {}).Empty());
}

// A loop of two components without a declared dependency: the 202nd nested
// send of the same source raises, and every depth is restored on the way out.
TEST_F(TLinkTest, ALoopWithoutFunctionalDependencyRaisesAndRestoresTheDepths)
{
  TObjectPtr<TTestBox> A(NewObject<TTestBox>(Owner.get()));
  TObjectPtr<TTestBox> B(NewObject<TTestBox>(Owner.get()));
  // Output to input both ways, with no functional dependency declared.
  ASSERT_TRUE(A->FOutput->Connect(B->FInput.get()));
  ASSERT_TRUE(B->FOutput->Connect(A->FInput.get()));
  // With Forward set on both, what each input receives travels on through its box's output and
  // around the loop.
  A->Forward = B->Forward = true;
  // Cleared so the count below holds only the loop's deliveries.
  A->FInput->ClearDeliveries();
  try {
    A->FOutput->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.0));
    FAIL() << "no exception";
  } catch (const EXNException& E) {
    EXPECT_STREQ(E.what(), "The pin depends on itself. Please protect with functional dependency.");
  }
  EXPECT_EQ(A->FInput->DeliveryCount(), 201) << "A's output sent 201 times before the 202nd raised";
  // After the exception, the sending depth of both outputs is back to 0 and every lock involved is
  // free.
  EXPECT_EQ(A->FOutput->InSending(), 0);
  EXPECT_EQ(B->FOutput->InSending(), 0);
  EXPECT_TRUE(A->FLock->Counts().Free());
  EXPECT_TRUE(A->FOutput->IntLock()->Counts().Free());
  EXPECT_TRUE(B->FOutput->IntLock()->Counts().Free());
}

// A receiver that unlinks the pin delivering to it, on the same thread.
TEST_F(TLinkTest, ASinkMayUnlinkItselfDuringADelivery)
{
  auto P = Source();
  auto S1 = Sink();
  auto S2 = Sink();
  ASSERT_TRUE(P->Connect(S1.get()));
  ASSERT_TRUE(P->Connect(S2.get()));
  // During its delivery, S1 unlinks itself and S2.
  S1->OnReceive = [&](TTestSink& ASink, IXNNotifyOperation*, TXNNotifyState) {
    ASink.Disconnect();
    S2->Disconnect(); // a later item of the snapshot: skipped
    return TXNNotifyResult{};
  };
  S1->ClearDeliveries();
  S2->ClearDeliveries();
  P->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.0));
  EXPECT_EQ(S1->DeliveryCount(), 1);
  EXPECT_EQ(S2->DeliveryCount(), 0);
  // Both unlinks took effect, so the source ends with no sinks.
  EXPECT_EQ(P->GetSinkCount(), 0);
}

TEST_F(TLinkTest, AnOwnerLockHeldBySenderIsGivenUpDuringTheCallsAndRestored)
{
  TObjectPtr<TTestBox> A(NewObject<TTestBox>(Owner.get()));
  auto S = Sink();
  ASSERT_TRUE(A->FOutput->Connect(S.get()));
  TXNLockCounts During;
  S->OnReceive = [&](TTestSink&, IXNNotifyOperation*, TXNNotifyState) {
    During = A->FLock->Counts();
    return TXNNotifyResult{};
  };
  {
    // The sending thread holds the box's lock twice.
    TRef<IXNLockSection> Held = A->FLock->WriteLock();
    TRef<IXNLockSection> Twice = A->FLock->WriteLock();
    A->FOutput->Notify(XNNewOperation<TXNSuppliedRealOperation>(1.0));
    // During the sink's call the lock has no owning thread, and afterwards both holds are back.
    EXPECT_EQ(During.OwningThread, 0u) << "given up during the call";
    EXPECT_EQ(A->FLock->Counts().CountLocks, 2) << "both holds came back";
  }
  // Leaving the scope releases both holds.
  EXPECT_TRUE(A->FLock->Counts().Free());
}

// ---------------------------------------------------------------------------
// Life of a pin, listeners
// ---------------------------------------------------------------------------

TEST_F(TLinkTest, DestroyingAComponentUnlinksItsPinsAndLeavesTheLivePinList)
{
  // Read first because other pins may still be alive.
  const Integer Live = XNLivePinCount();
  auto P = Source();
  TObjectPtr<TTestBox> Box(NewObject<TTestBox>(Owner.get()));
  auto S = Sink();
  // Four new pins: the source, the box's input and output, and the sink.
  EXPECT_EQ(XNLivePinCount(), Live + 4);
  ASSERT_TRUE(P->Connect(Box->FInput.get()));
  ASSERT_TRUE(P->ConnectAfter(S.get(), Box->FInput.get()));
  // Destroying the box removes its two pins from the live list and unlinks its input from P.
  Box.reset();
  EXPECT_EQ(XNLivePinCount(), Live + 2);
  EXPECT_EQ(P->GetSinkCount(), 1);
  // S's after pin was the box's input, so it is forgotten.
  EXPECT_EQ(P->GetNotifyAfterPin(S.get()), nullptr);
  P.reset();
  // Destroying the source unlinks its remaining sink.
  EXPECT_FALSE(S->IsConnected());
}

TEST(XNListeners, EveryListenerHearsEvenWhenOneRaises)
{
  struct TThrowing : TXNListener
  {
    // Raises on every pin creation, between the two recording listeners.
    void PinCreated(TXNBasicPin*) override { throw Exception("listener"); }
  };
  TRef<TRecordingListener> First(new TRecordingListener), Last(new TRecordingListener);
  TRef<TThrowing> Middle(new TThrowing);
  XNAddListener(First.Get());
  XNAddListener(Middle.Get());
  XNAddListener(Last.Get());
  {
    TObjectPtr<TComponent> Owner(NewObject<TComponent>(nullptr));
    auto P = MakeRealSource(Owner.get());
    TObjectPtr<TTestSink> S(NewObject<TTestSink>(Owner.get(), nullptr));
    ASSERT_TRUE(P->Connect(S.get()));
  }
  XNRemoveListener(First.Get());
  XNRemoveListener(Middle.Get());
  XNRemoveListener(Last.Get());
  for (TRecordingListener* L : {First.Get(), Last.Get()}) {
    // Both recorders saw the two pins' creation and destruction and the one link despite the
    // raising listener; unlinking and changes may be reported more than once.
    EXPECT_EQ(L->Count("Created"), 2);
    EXPECT_EQ(L->Count("Destroying"), 2);
    EXPECT_EQ(L->Count("Connected"), 1);
    EXPECT_GE(L->Count("Disconnecting"), 1);
    EXPECT_GE(L->Count("Changed"), 2);
  }
}

} // namespace
