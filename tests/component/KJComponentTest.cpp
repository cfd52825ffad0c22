// The component base: when RuntimeInitialize runs, the lock's change
// notification, Assign between components, "_Floats" across a save and
// reload; and the owning object list.
#include "component/KJComponent.h"

#include "platform/ComponentText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// LiveItems is raised by each TTrackedItem constructor and lowered by its destructor; a leak or
// double free shows up as nonzero at teardown.
int LiveItems = 0;

class TTrackedItem : public TObject
{
public:
  explicit TTrackedItem(int AValue) : FValue(AValue) { ++LiveItems; }
  ~TTrackedItem() override { --LiveItems; }
  int FValue;
};

// Larger than the list's inline arena: such items come from the heap.
class TBigItem : public TTrackedItem
{
public:
  explicit TBigItem(int AValue) : TTrackedItem(AValue) { std::memset(FPayload, 0xA5, sizeof FPayload); }
  unsigned char FPayload[1000];
};

class TTrackedList : public TKJObjectList
{
public:
  // Create hands the list out under a TRef, so its lifetime follows reference counting, as the
  // tests that drop the last reference rely on.
  static TRef<TTrackedList> Create() { return TRef<TTrackedList>(new TTrackedList); }
  // AddItem<T> builds a T from AValue and keeps it in the list; AddBig uses the larger item type.
  void Add(int AValue) { AddItem<TTrackedItem>(AValue); }
  void AddBig(int AValue) { AddItem<TBigItem>(AValue); }
  // DeleteItem(0) frees the first item, and the later items move down one index.
  void RemoveFirst() { DeleteItem(0); }
  using TKJObjectList::ClearItems;
  // The cast back to TTrackedItem holds because every item added through this class derives from
  // it.
  int Value(Integer AIndex) const { return static_cast<TTrackedItem*>(ItemAt(AIndex))->FValue; }
};

class KJObjectList : public ::testing::Test
{
protected:
  // The counter is global across tests, so it is reset before each one and must be back at zero at
  // the end.
  void SetUp() override { LiveItems = 0; }
  void TearDown() override { EXPECT_EQ(LiveItems, 0) << "an item leaked or was freed twice"; }
};

TEST_F(KJObjectList, TheLastReferenceFreesTheListAndEveryItem)
{
  TRef<TTrackedList> L = TTrackedList::Create();
  for (int I = 0; I < 3; ++I)
    L->Add(I);
  EXPECT_EQ(L->GetCount(), 3);
  EXPECT_EQ(LiveItems, 3);
  {
    // Other holds the list through IInterface, so resetting L does not free it until Other goes
    // out of scope.
    TRef<IInterface> Other(L.Get());
    L.Reset();
    EXPECT_EQ(LiveItems, 3) << "another reference keeps the list";
  }
  EXPECT_EQ(LiveItems, 0);
}

TEST_F(KJObjectList, RemovingOrClearingFreesTheItems)
{
  TRef<TTrackedList> L = TTrackedList::Create();
  for (int I = 0; I < 4; ++I)
    L->Add(I);
  L->RemoveFirst();
  EXPECT_EQ(L->GetCount(), 3);
  EXPECT_EQ(LiveItems, 3);
  EXPECT_EQ(L->Value(0), 1) << "the rest close up in order";
  EXPECT_EQ(L->Value(2), 3);
  L->ClearItems();
  EXPECT_EQ(L->GetCount(), 0);
  EXPECT_EQ(LiveItems, 0);
}

// Past the inline arena, and items bigger than it: all kept apart and freed.
TEST_F(KJObjectList, ManyAndLargeItemsAreKeptAndFreed)
{
  TRef<TTrackedList> L = TTrackedList::Create();
  for (int I = 0; I < 200; ++I) {
    // I % 50 == 7 selects 7, 57, 107 and 157: four big items spread among 200.
    if (I % 50 == 7)
      L->AddBig(I);
    else
      L->Add(I);
  }
  ASSERT_EQ(L->GetCount(), 200);
  // Values come back in insertion order across both item sizes.
  for (int I = 0; I < 200; ++I)
    EXPECT_EQ(L->Value(I), I);
  EXPECT_EQ(LiveItems, 200);
  L.Reset();
  EXPECT_EQ(LiveItems, 0);
}

struct INothingElse : virtual IInterface
{
  // INothingElse is implemented by no class here; it only checks that Query refuses an interface
  // the list does not have.
  static constexpr TGUID IID = MakeGUID("{0C3E5A10-0001-4000-8000-00000000C0DE}");
  using TParent = IInterface;
};

TEST_F(KJObjectList, AnswersOnlyTheBaseInterface)
{
  TRef<TTrackedList> L = TTrackedList::Create();
  EXPECT_TRUE(Query<IInterface>(L.Get()));
  EXPECT_FALSE(Query<INothingElse>(L.Get()));
}

//===----------------------------------------------------------------------===//
// TKJComponent fixtures
//===----------------------------------------------------------------------===//

int GLive = 0; // fixture objects alive now

/// Stands in for the pin framework's base class, which Assign knows by name.
class TXNObject : public TPersistent
{
  ZR_CLASS(TXNObject, TPersistent)
public:
  // GLive counts the object's life, and Assigned counts Assign calls, so a test can show that
  // Assign never reached a pin-framework object.
  TXNObject() { ++GLive; }
  ~TXNObject() override { --GLive; }
  void Assign(TPersistent*) override { ++Assigned; }
  int Assigned = 0;
};

/// A pin: a pin-framework object one class down the chain.
class TTestPin : public TXNObject
{
  ZR_CLASS(TTestPin, TXNObject)
};

class TTestComponent;

/// A persistent sub-object: Assign copies into it, inside the owner's write
/// section.
class TTestSettings : public TPersistent
{
  ZR_CLASS(TTestSettings, TPersistent)
public:
  // FOwner lets Assign ask whether the owning component's lock is held at that moment.
  explicit TTestSettings(TTestComponent* AOwner) : FOwner(AOwner) { ++GLive; }
  ~TTestSettings() override { --GLive; }
  void Assign(TPersistent* ASource) override;
  Integer FLevel = 0;
  bool AssignedUnderLock = false;

private:
  TTestComponent* FOwner; // not owned
};

/// A component with a property of every kind Assign handles and several
/// float properties for "_Floats".
class TTestComponent : public TKJComponent
{
  ZR_CLASS(TTestComponent, TKJComponent)
public:
  explicit TTestComponent(TComponent* AOwner)
      : TKJComponent(AOwner), FSettings(new TTestSettings(this)), FPin(new TTestPin)
  {
    ++GLive;
  }
  // FPin and FSettings are plain owned pointers, so the destructor frees them; each one lowers
  // GLive, as does the component itself.
  ~TTestComponent() override
  {
    delete FPin;
    delete FSettings;
    --GLive;
  }

  Real GetGain() const { return FGain; }
  // Both setters go through the lock's Setter. The tests show that a Gain change calls
  // PropertyChanged, while a Sync change does not.
  void SetGain(Real AValue) { FLock->Setter(FGain, AValue); }
  TQDSynchronizeType GetSync() const { return FSync; }
  void SetSync(TQDSynchronizeType AValue) { FLock->Setter(FSync, AValue); }
  // Held is true only when the current thread owns the lock with at least one lock taken, that is,
  // inside a write section.
  bool Held() const
  {
    const TXNLockCounts C = FLock->Instance()->Counts();
    return C.OwningThread == XNCurrentThreadID() && C.CountLocks > 0;
  }

  Real FGain = 1.0;    // qualifying; 1.0 after construction, no declared default
  Real FOffset = 0.5;  // qualifying
  Single FRatio = 1.0f; // qualifying
  Real FScale = 2.0;   // qualifying, declared default 2.0
  TDateTime FStamp = 1.0; // not qualifying: a date
  TTime FTime = 0.5;      // not qualifying
  Integer FCount = 3;
  Int64 FBig = 0;
  std::string FCaption;
  std::u16string FWide;
  char16_t FLetter = u'a';
  TQDSynchronizeType FSync = stNone;
  TSet<TQDClockSource> FSources;
  TVariant FExtra;
  Integer FHidden = 0;    // stored false
  Integer FReadOnly = 0;  // read-only
  TTestSettings* FSettings; // owned sub-object
  TTestPin* FPin;         // owned pin-framework object
  TComponent* FPeer = nullptr; // reference to another component
  TNotifyEvent FOnChange;
  // Inits counts RuntimeInitialize calls and Changes counts PropertyChanged calls.
  int Inits = 0;
  int Changes = 0;

protected:
  void RuntimeInitialize() override { ++Inits; }
  void PropertyChanged() override { ++Changes; }
};

void TTestSettings::Assign(TPersistent* ASource)
{
  // A source of any other class goes to the inherited Assign. Otherwise Level is copied, and the
  // test records whether the owner's lock was held at that moment.
  auto* Source = dynamic_cast<TTestSettings*>(ASource);
  if (!Source) {
    TPersistent::Assign(ASource);
    return;
  }
  FLevel = Source->FLevel;
  AssignedUnderLock = FOwner->Held();
}

/// Another class with fewer properties: a source Assign cannot fully use.
class TSmallComponent : public TKJComponent
{
  // TSmallComponent has only Count and Gain, so Assign into TTestComponent meets properties it
  // lacks.
  ZR_CLASS(TSmallComponent, TKJComponent)
public:
  using TKJComponent::TKJComponent;
  Integer FCount = 42;
  Real FGain = 7.0;
};

/// A root with a handler for events.
class TTestRoot : public TComponent
{
  ZR_CLASS(TTestRoot, TComponent)
public:
  using TComponent::TComponent;
  // Changed is published so that an event handler pointing at it can be stored and copied.
  void Changed(TObject*) {}
};

// Gain and Sync are published through getter and setter, the rest straight on fields. Settings,
// Pin and ReadOnly have a reader only, and Hidden is not stored. Scale, Count, Big, Sync, Sources
// and Level declare defaults.
ZR_PUBLISHED(TXNObject)
ZR_PUBLISHED(TTestPin)
ZR_PUBLISHED(TTestSettings,
  ZR_PROPERTY(Level, &TTestSettings::FLevel, &TTestSettings::FLevel).Default(0))
ZR_PUBLISHED(TTestComponent,
  ZR_PROPERTY(Gain, &TTestComponent::GetGain, &TTestComponent::SetGain),
  ZR_PROPERTY(Offset, &TTestComponent::FOffset, &TTestComponent::FOffset),
  ZR_PROPERTY(Ratio, &TTestComponent::FRatio, &TTestComponent::FRatio),
  ZR_PROPERTY(Scale, &TTestComponent::FScale, &TTestComponent::FScale).Default(2.0),
  ZR_PROPERTY(Stamp, &TTestComponent::FStamp, &TTestComponent::FStamp),
  ZR_PROPERTY(Time, &TTestComponent::FTime, &TTestComponent::FTime),
  ZR_PROPERTY(Count, &TTestComponent::FCount, &TTestComponent::FCount).Default(3),
  ZR_PROPERTY(Big, &TTestComponent::FBig, &TTestComponent::FBig).Default(0),
  ZR_PROPERTY(Caption, &TTestComponent::FCaption, &TTestComponent::FCaption),
  ZR_PROPERTY(Wide, &TTestComponent::FWide, &TTestComponent::FWide),
  ZR_PROPERTY(Letter, &TTestComponent::FLetter, &TTestComponent::FLetter),
  ZR_PROPERTY(Sync, &TTestComponent::GetSync, &TTestComponent::SetSync).Default(stNone),
  ZR_PROPERTY(Sources, &TTestComponent::FSources, &TTestComponent::FSources).Default({}),
  ZR_PROPERTY(Extra, &TTestComponent::FExtra, &TTestComponent::FExtra),
  ZR_PROPERTY(Hidden, &TTestComponent::FHidden, &TTestComponent::FHidden).Stored(false),
  ZR_PROPERTY(ReadOnly, &TTestComponent::FReadOnly),
  ZR_PROPERTY(Settings, &TTestComponent::FSettings),
  ZR_PROPERTY(Pin, &TTestComponent::FPin),
  ZR_PROPERTY(Peer, &TTestComponent::FPeer, &TTestComponent::FPeer),
  ZR_PROPERTY(OnChange, &TTestComponent::FOnChange, &TTestComponent::FOnChange))
ZR_PUBLISHED(TSmallComponent,
  ZR_PROPERTY(Count, &TSmallComponent::FCount, &TSmallComponent::FCount),
  ZR_PROPERTY(Gain, &TSmallComponent::FGain, &TSmallComponent::FGain))
ZR_PUBLISHED(TTestRoot, ZR_METHOD(Changed))

class KJComponent : public ::testing::Test
{
protected:
  // The classes are registered once per suite so the reader can create them by name from a stream.
  static void SetUpTestSuite() { RegisterClasses<TTestComponent, TSmallComponent, TTestRoot, TKJComponent>(); }
  void TearDown() override { EXPECT_EQ(GLive, 0) << "fixture objects leaked"; }

  /// The component saved as a root and read back into a new one.
  static TObjectPtr<TTestComponent> Reload(TTestComponent* AComponent)
  {
    // Reload writes the component as bytes and reads them back with no existing instance, so the
    // result is a new component owned by the returned pointer.
    const std::vector<Byte> Bytes = WriteComponentToBytes(AComponent);
    return TObjectPtr<TTestComponent>(static_cast<TTestComponent*>(ReadComponentFromBytes(Bytes)));
  }
};

//===----------------------------------------------------------------------===//
// RuntimeInitialize, PropertyChanged, the lock
//===----------------------------------------------------------------------===//

TEST_F(KJComponent, InitialisesOnceAtTheEndOfConstructionInCode)
{
  TObjectPtr<TTestRoot> Root(NewObject<TTestRoot>(nullptr));
  TObjectPtr<TTestComponent> Alone(NewObject<TTestComponent>(nullptr));
  auto* Owned = NewObject<TTestComponent>(Root.get());
  // Created in code, each component has Inits at 1 right after NewObject returns, whether alone or
  // with an owner.
  EXPECT_EQ(Alone->Inits, 1) << "the override ran: after the most derived constructor";
  EXPECT_EQ(Owned->Inits, 1);
  EXPECT_TRUE(Owned->RuntimeInitialized());

  // Read into an existing component later: still once.
  Owned->SetName("Owned");
  const std::vector<Byte> Bytes = WriteComponentToBytes(Root.get());
  // Reading the saved Root back into the existing Root does not run RuntimeInitialize again for
  // Owned.
  ReadComponentFromBytes(Bytes, Root.get());
  EXPECT_EQ(Owned->Inits, 1);
}

TEST_F(KJComponent, InitialisesInLoadedWhenReadFromAStream)
{
  TObjectPtr<TTestRoot> Root(NewObject<TTestRoot>(nullptr));
  Root->SetName("Root");
  NewObject<TTestComponent>(Root.get())->SetName("Child");
  const std::vector<Byte> Bytes = WriteComponentToBytes(Root.get());
  TObjectPtr<TComponent> Copy(ReadComponentFromBytes(Bytes));
  auto* Child = dynamic_cast<TTestComponent*>(Copy->FindComponent("Child"));
  ASSERT_NE(Child, nullptr);
  EXPECT_EQ(Child->Inits, 1) << "in Loaded, not at the end of its construction while loading";
}

TEST_F(KJComponent, NeverInitialisesWhileDesigningNorUnderALoadingOwner)
{
  TObjectPtr<TTestRoot> Designer(NewObject<TTestRoot>(nullptr));
  // Under an owner in designing state, a new component is not initialised at all.
  Designer->SetDesigning(true);
  auto* Designed = NewObject<TTestComponent>(Designer.get());
  EXPECT_EQ(Designed->Inits, 0);

  // An owner being read from a stream: what it creates in code meanwhile is
  // not initialised at the end of its construction.
  TObjectPtr<TComponent> Loading(ZRPublish::NewComponentOf<TTestRoot>(nullptr, true));
  auto* UnderLoading = NewObject<TTestComponent>(Loading.get());
  EXPECT_EQ(UnderLoading->Inits, 0);
}

TEST_F(KJComponent, TheLocksSettersCallPropertyChangedOnAChangeOnly)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  // FGain already holds 1.0 from construction, so this call is not a change.
  C->SetGain(1.0);
  EXPECT_EQ(C->Changes, 0) << "its value already";
  C->SetGain(2.0);
  EXPECT_EQ(C->Changes, 1);
  C->SetSync(stQueue);
  EXPECT_EQ(C->FSync, stQueue);
  EXPECT_EQ(C->Changes, 1) << "the synchronize type gives no notification";
  // ChangeNotify calls PropertyChanged directly, whether or not any value changed.
  C->Lock()->ChangeNotify();
  EXPECT_EQ(C->Changes, 2);
  EXPECT_TRUE(Query<IXNLock>(C->Lock().Get())) << "the owner lock of the component's pins";
}

TEST_F(KJComponent, ALockThatOutlivesItsComponentNoLongerCallsIt)
{
  TRef<IKJLock> Kept;
  {
    TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
    Kept = C->Lock();
  }
  Integer Value = 0;
  // Setter still returns true for a real change from 0 to 1 after the component is destroyed.
  EXPECT_TRUE(Kept->Setter(Value, 1)); // AddressSanitizer: no call into freed memory
}

//===----------------------------------------------------------------------===//
// Assign
//===----------------------------------------------------------------------===//

TEST_F(KJComponent, AssignCopiesAllButTheNameStoredFalseReadOnlyAndObjectReferences)
{
  TObjectPtr<TTestRoot> Root(NewObject<TTestRoot>(nullptr));
  auto* Source = NewObject<TTestComponent>(Root.get());
  auto* Dest = NewObject<TTestComponent>(Root.get());
  Source->SetName("Source");
  Dest->SetName("Dest");
  Source->FGain = 0.0;
  Source->FOffset = -1.5;
  Source->FRatio = 0.25f;
  Source->FScale = 8.0;
  Source->FStamp = 45000.5;
  Source->FCount = -9;
  Source->FBig = Int64(1) << 40;
  Source->FCaption = "caption";
  Source->FWide = u"wide";
  Source->FLetter = u'z';
  Source->FSync = stSingleBuffer;
  Source->FSources = {csExternal};
  Source->FExtra = TVariant(2.5);
  Source->FHidden = 5;
  Source->FReadOnly = 6;
  Source->FSettings->FLevel = 4;
  Source->FPeer = Root.get();
  Source->FOnChange = MakeEvent<&TTestRoot::Changed>(Root.get());
  // Dest's sub-object, pin and peer pointers are saved first so the test can check they are the
  // same objects after Assign.
  TTestSettings* const DestSettings = Dest->FSettings;
  TTestPin* const DestPin = Dest->FPin;
  TComponent* const DestPeer = Dest->FPeer;

  Dest->Assign(Source);

  EXPECT_EQ(Dest->GetName(), "Dest");
  EXPECT_EQ(Dest->FGain, 0.0);
  EXPECT_EQ(Dest->FOffset, -1.5);
  EXPECT_EQ(Dest->FRatio, 0.25f);
  EXPECT_EQ(Dest->FScale, 8.0);
  EXPECT_EQ(static_cast<Real>(Dest->FStamp), 45000.5);
  EXPECT_EQ(Dest->FCount, -9);
  EXPECT_EQ(Dest->FBig, Int64(1) << 40);
  EXPECT_EQ(Dest->FCaption, "caption");
  EXPECT_EQ(Dest->FWide, u"wide");
  EXPECT_EQ(Dest->FLetter, u'z');
  EXPECT_EQ(Dest->FSync, stSingleBuffer);
  EXPECT_EQ(Dest->FSources, TSet<TQDClockSource>{csExternal});
  EXPECT_EQ(std::get<Real>(Dest->FExtra), 2.5);
  EXPECT_TRUE(Dest->FOnChange == Source->FOnChange) << "event handlers are copied";
  EXPECT_EQ(Dest->FHidden, 0) << "stored false";
  EXPECT_EQ(Dest->FReadOnly, 0) << "read-only";
  EXPECT_EQ(Dest->FSettings, DestSettings) << "the reference stays";
  EXPECT_EQ(Dest->FSettings->FLevel, 4) << "the sub-object is assigned";
  EXPECT_TRUE(Dest->FSettings->AssignedUnderLock) << "inside the component's write section";
  EXPECT_EQ(Dest->FPin, DestPin);
  EXPECT_EQ(DestPin->Assigned, 0) << "pin-framework objects are left alone";
  EXPECT_EQ(Dest->FPeer, DestPeer) << "component references are never replaced";
  // Only Gain went through a notifying setter, changing from 1.0 to 0.0. The fields that are set
  // directly do not notify.
  EXPECT_EQ(Dest->Changes, 1) << "Gain went through the lock's setter; Sync too, which does not notify";
  // The lock is free again afterwards, so Assign released its write section.
  EXPECT_TRUE(Dest->Lock()->Instance()->Counts().Free());
}

TEST_F(KJComponent, AssignFromAClassThatLacksAPropertyStopsThere)
{
  TObjectPtr<TSmallComponent> Source(NewObject<TSmallComponent>(nullptr));
  TObjectPtr<TTestComponent> Dest(NewObject<TTestComponent>(nullptr));
  try {
    Dest->Assign(Source.get());
    FAIL() << "no error";
  } catch (const EPropertyError& E) {
    // Name order: Big is the first property the source lacks.
    EXPECT_EQ(E.Message(), "Property Big does not exist");
  }
  EXPECT_TRUE(Dest->Lock()->Instance()->Counts().Free()) << "the section is released on the error";
  // Dest keeps its own Count of 3 rather than the source's 42, so nothing after the failing
  // property was copied.
  EXPECT_EQ(Dest->FCount, 3) << "Count comes after Big";
}

TEST_F(KJComponent, AssignFromAnythingElseFallsBackToTheInheritedConversion)
{
  TObjectPtr<TTestRoot> Other(NewObject<TTestRoot>(nullptr));
  TObjectPtr<TTestComponent> Dest(NewObject<TTestComponent>(nullptr));
  // The two rows are a component of an unrelated class and null; the inherited conversion error
  // names both classes, or says "nil" for null.
  const std::pair<TPersistent*, const char*> Rows[] = {
      {Other.get(), "Cannot assign a TTestRoot to a TTestComponent"},
      {nullptr, "Cannot assign a nil to a TTestComponent"},
  };
  for (const auto& [Source, Message] : Rows) {
    try {
      Dest->Assign(Source);
      ADD_FAILURE() << "no error for " << Message;
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), Message);
    }
  }
}

//===----------------------------------------------------------------------===//
// "_Floats"
//===----------------------------------------------------------------------===//

TEST_F(KJComponent, NoZeroFloatsWritesNoFloats)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  // The float properties all start nonzero: Gain 1.0, Offset 0.5, Ratio 1.0 and Scale 2.0. Stamp
  // and Time at 0.0 do not count, being date and time types, and Count is an integer.
  C->FStamp = 0.0; // a date at 0.0 does not count
  C->FTime = 0.0;
  C->FCount = 0;
  EXPECT_EQ(WriteComponentToText(C.get()).find("_Floats"), std::string::npos);
  TObjectPtr<TKJComponent> Plain(NewObject<TKJComponent>(nullptr));
  // A component with no published properties writes only its header and end.
  EXPECT_EQ(WriteComponentToText(Plain.get()), "object TKJComponent\nend\n") << "no float properties at all";
}

TEST_F(KJComponent, ZeroFloatsAreWrittenInNameOrderAndComeBack)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  C->FRatio = 0.0f;
  C->FGain = 0.0;
  // -0.0 compares equal to 0.0, so it counts as a zero while keeping its sign.
  C->FScale = -0.0; // declared default 2.0: stored anyway, and in "_Floats" too
  const std::string Text = WriteComponentToText(C.get());
  // Each entry is a list of the name and then the value, and the entries are sorted by name: Gain,
  // Ratio, Scale.
  EXPECT_NE(Text.find("  _Floats = (\n"
                      "    (\n      Gain\n      0.0)\n"
                      "    (\n      Ratio\n      0.0)\n"
                      "    (\n      Scale\n      -0.0))\n"),
            std::string::npos)
      << Text;

  TObjectPtr<TTestComponent> Back = Reload(C.get());
  EXPECT_EQ(Back->FGain, 0.0) << "not the constructor's 1.0";
  EXPECT_EQ(Back->FRatio, 0.0f);
  EXPECT_EQ(Back->FScale, 0.0);
  // == cannot tell -0.0 from 0.0, so signbit checks that the sign survived the round trip.
  EXPECT_TRUE(std::signbit(Back->FScale));
  // Offset was not zero, so it comes back with its ordinary value.
  EXPECT_EQ(Back->FOffset, 0.5);
}

TEST_F(KJComponent, ANaNCountsAsZeroAndComesBack)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  C->FOffset = std::numeric_limits<Real>::quiet_NaN();
  // The written text mentions Offset, and reading it back gives a NaN again.
  EXPECT_NE(WriteComponentToText(C.get()).find("Offset"), std::string::npos);
  TObjectPtr<TTestComponent> Back = Reload(C.get());
  EXPECT_TRUE(std::isnan(Back->FOffset));
}

TEST_F(KJComponent, TheReaderSkipsNamesItCannotSet)
{
  // Gone no longer exists, Count is no float, Caption refuses a number.
  TObjectPtr<TComponent> C(ReadComponentFromText("object TTestComponent\n"
                                                 "  Offset = 4.0\n"
                                                 "  _Floats = ((Gone 0.0) (Count 0.0) (Caption 0.0) (Gain 0.0) "
                                                 "(Stamp 0.0) (gain 0.0))\n"
                                                 "end\n"));
  // The unknown name, the integer property and the string property are skipped without an error,
  // and the read still succeeds.
  auto* T = dynamic_cast<TTestComponent*>(C.get());
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->FGain, 0.0);
  EXPECT_EQ(static_cast<Real>(T->FStamp), 0.0) << "any float property named is set";
  EXPECT_EQ(T->FOffset, 4.0) << "the other properties stay set";
  // Count stays 3 and Caption stays empty, so the skipped entries changed nothing.
  EXPECT_EQ(T->FCount, 3);
  EXPECT_EQ(T->FCaption, "");
}

class KJComponentBadFloats : public KJComponent, public ::testing::WithParamInterface<const char*> {};

TEST_P(KJComponentBadFloats, AMalformedStructureIsAReadError)
{
  // Each parameter becomes the whole value of _Floats in an otherwise empty component text.
  const std::string Text = std::string("object TTestComponent\n  _Floats = ") + GetParam() + "\nend\n";
  EXPECT_THROW(TObjectPtr<TComponent>(ReadComponentFromText(Text)), EReadError);
}

// Each value breaks one rule of the structure shown beside it, and reading any of them must throw
// EReadError rather than skip.
INSTANTIATE_TEST_SUITE_P(KJComponent, KJComponentBadFloats,
                         ::testing::Values("0.0",              // no list
                                           "(Gain 0.0)",       // entries are lists
                                           "((Gain))",         // an entry without its value
                                           "((0.0 Gain))",     // the name first
                                           "((Gain 'x'))",     // the value a number
                                           "((Gain 0.0 1.0))", // one value per entry
                                           "((Gain 0.0) 5)"));  // only entries in the list

} // namespace
