/*
 * Tests of the component model: Assign falling back to the source's AssignTo, how an owner frees
 * what it owns and in what order, insert and remove notifications, name rules and lookup, design
 * and destroying state, collections, and the class registry. TLogged appends each lifecycle step
 * and each notification it receives to the global GEvents, which the fixture clears before every
 * test, so a test compares the exact sequence it expects. The fixture's TearDown checks that every
 * counted fixture object from ComponentFixtures was freed.
 */
#include "platform/Classes.h"

#include "ComponentFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs AStep and expects it to raise E with exactly AMessage. A step that returns normally is a
// failure. An exception of another type is not caught here, so gtest reports it.
template <class E>
void ExpectError(const std::function<void()>& AStep, const std::string& AMessage)
{
  try {
    AStep();
    FAIL() << "no error, expected: " << AMessage;
  } catch (const E& Ex) {
    EXPECT_EQ(Ex.Message(), AMessage);
  }
}

// Shared log of TLogged events. It is cleared in SetUp, and again inside tests, so only the steps
// under test are compared.
std::vector<std::string> GEvents;

/// Records its life and what its owner tells it.
class TLogged : public TComponent
{
  ZR_CLASS(TLogged, TComponent)
public:
  using TComponent::TComponent;
  // The derived body runs before the base destructor. That is why the expected lists show a
  // component's own destroy line ahead of the lines of the components it owns.
  ~TLogged() override { GEvents.push_back("destroy " + GetName()); }
  void AfterConstruction() override { GEvents.push_back("after construction"); }
  void BeforeDestruction() noexcept override
  {
    GEvents.push_back("before destruction " + GetName());
    TComponent::BeforeDestruction();
  }

protected:
  // Logs opInsert as inserted and anything else as removed. The name is read when the call is
  // made, so a component not yet named logs as an empty name.
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    GEvents.push_back(GetName() + (AOperation == opInsert ? " inserted " : " removed ") + AComponent->GetName());
  }
};
ZR_PUBLISHED(TLogged)

/// A persistent class that knows how to copy itself into a TTestPin.
class TPinSource : public TPersistent
{
  ZR_CLASS(TPinSource, TPersistent)
public:
  Integer FGain = 0;

protected:
  // Copies only into a TTestPin. Any other destination goes to the base, which raises the
  // conversion error tested below.
  void AssignTo(TPersistent* ADest) override
  {
    if (auto* Pin = dynamic_cast<TTestPin*>(ADest)) {
      Pin->FGain = FGain;
      return;
    }
    TPersistent::AssignTo(ADest);
  }
};
ZR_PUBLISHED(TPinSource)

class ComponentModel : public ::testing::Test
{
protected:
  void SetUp() override { GEvents.clear(); }
  void TearDown() override { EXPECT_EQ(GLiveObjects, 0); }
};

TEST_F(ComponentModel, AssignFallsBackToTheSourceThenRaisesTheConversionError)
{
  TTestPin Pin;
  TPinSource Source;
  Source.FGain = 9;
  // TTestPin has no Assign of its own, so this succeeds through TPinSource::AssignTo.
  Pin.Assign(&Source);
  EXPECT_EQ(Pin.FGain, 9);
  // No AssignTo in the reverse direction knows TPinSource, so it raises. A null source is named
  // nil in the message.
  ExpectError<EConvertError>([&] { Source.Assign(&Pin); }, "Cannot assign a TTestPin to a TPinSource");
  ExpectError<EConvertError>([&] { Pin.Assign(nullptr); }, "Cannot assign a nil to a TTestPin");
}

TEST_F(ComponentModel, OwnerFreesItsComponentsLastCreatedFirst)
{
  auto* Owner = NewObject<TLogged>(nullptr);
  Owner->SetName("Owner");
  for (const char* N : {"A", "B", "C"})
    NewObject<TLogged>(Owner)->SetName(N);
  GEvents.clear();
  // The owner goes first, then its components from the last created (C) back to the first (A).
  Owner->Free();
  const std::vector<std::string> Want = {"before destruction Owner", "destroy Owner", "before destruction C",
                                         "destroy C", "before destruction B", "destroy B",
                                         "before destruction A", "destroy A"};
  EXPECT_EQ(GEvents, Want);
}

TEST_F(ComponentModel, OwnerHearsOfInsertAndRemove)
{
  TObjectPtr<TLogged> Owner(NewObject<TLogged>(nullptr));
  Owner->SetName("Owner");
  GEvents.clear();
  auto* A = NewObject<TLogged>(Owner.get());
  A->SetName("A");
  // The owner hears of the insert before SetName runs, hence the empty name after inserted. The
  // insert also comes before AfterConstruction.
  EXPECT_EQ(GEvents, (std::vector<std::string>{"Owner inserted ", "after construction"}));
  GEvents.clear();
  A->Free();
  // The removal reaches the owner only after A's destructor has run, yet the owner still sees the
  // name A.
  EXPECT_EQ(GEvents, (std::vector<std::string>{"before destruction A", "destroy A", "Owner removed A"}));
  EXPECT_EQ(Owner->ComponentCount(), 0);
}

TEST_F(ComponentModel, FreeNotificationReachesAComponentThatDoesNotOwn)
{
  TObjectPtr<TLogged> Watcher(NewObject<TLogged>(nullptr));
  Watcher->SetName("Watcher");
  auto* Watched = NewObject<TLogged>(nullptr);
  Watched->SetName("Watched");
  // Watcher does not own Watched; FreeNotification alone makes it hear of the free.
  Watched->FreeNotification(Watcher.get());
  GEvents.clear();
  Watched->Free();
  EXPECT_EQ(GEvents.back(), "Watcher removed Watched");
}

TEST_F(ComponentModel, NamesAreIdentifiersAndUniquePerOwner)
{
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  auto* A = NewObject<TTestComponent>(Form.get());
  A->SetName("Alpha");
  auto* B = NewObject<TTestComponent>(Form.get());
  // Names compare without case, so ALPHA clashes with Alpha. A name must be an identifier, so a
  // leading digit or a dot is refused. Each refused name leaves B unnamed.
  ExpectError<EComponentError>([&] { B->SetName("ALPHA"); }, "A component named ALPHA already exists");
  ExpectError<EComponentError>([&] { B->SetName("2nd"); }, "'2nd' is not a valid component name");
  ExpectError<EComponentError>([&] { B->SetName("a.b"); }, "'a.b' is not a valid component name");
  EXPECT_EQ(B->GetName(), "");
  NewObject<TTestComponent>(Form.get()); // unnamed components may repeat
  EXPECT_EQ(Form->FindComponent("alpha"), A);
  EXPECT_EQ(Form->FindComponent(""), nullptr);
  EXPECT_EQ(A->ComponentIndex(), 0);
  EXPECT_EQ(Form->Components(1), B);
  // The form now holds A, B and one unnamed component, so index 3 is one past the end.
  ExpectError<EListError>([&] { Form->Components(3); }, "List index out of bounds (3)");
}

TEST_F(ComponentModel, ManyComponentsAreFoundThroughTheIndexAfterRenamesAndRemovals)
{
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  std::vector<TTestComponent*> All;
  for (int I = 0; I < 300; ++I) {
    All.push_back(NewObject<TTestComponent>(Form.get()));
    All.back()->SetName("C" + std::to_string(I));
  }
  // Renaming and freeing must both update lookup: the names C10 and C20 must no longer be found,
  // and the other 298 names must still resolve to their own objects.
  All[10]->SetName("Renamed");
  All[20]->Free();
  EXPECT_EQ(Form->FindComponent("c10"), nullptr);
  EXPECT_EQ(Form->FindComponent("RENAMED"), All[10]);
  EXPECT_EQ(Form->FindComponent("C20"), nullptr);
  for (int I = 0; I < 300; ++I) {
    if (I != 10 && I != 20) {
      ASSERT_EQ(Form->FindComponent("C" + std::to_string(I)), All[static_cast<std::size_t>(I)]) << I;
    }
  }
  // The clash check ignores case here too.
  ExpectError<EComponentError>([&] { All[5]->SetName("c299"); }, "A component named c299 already exists");
  // A component's first name in an indexed owner takes another path.
  auto* Unnamed = NewObject<TTestComponent>(Form.get());
  ExpectError<EComponentError>([&] { Unnamed->SetName("C299"); }, "A component named C299 already exists");
  EXPECT_EQ(Unnamed->GetName(), "");
  Unnamed->SetName("Fresh");
  EXPECT_EQ(Form->FindComponent("fresh"), Unnamed);
}

TEST_F(ComponentModel, DesigningPassesToOwnedComponentsAndDestroyingMarksTheTree)
{
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  auto* A = NewObject<TTestComponent>(Form.get());
  Form->SetDesigning(true);
  EXPECT_TRUE(A->ComponentState().Contains(csDesigning));
  auto* B = NewObject<TTestComponent>(Form.get());
  EXPECT_TRUE(B->ComponentState().Contains(csDesigning));
  // Destroying marks the owned components as well, not only the form.
  Form->Destroying();
  EXPECT_TRUE(B->ComponentState().Contains(csDestroying));
}

TEST_F(ComponentModel, CollectionItemsKnowTheirIndexAndPath)
{
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  Form->SetName("Form1");
  auto* C = NewObject<TTestComponent>(Form.get());
  C->SetName("Comp");
  for (int I = 0; I < 3; ++I)
    static_cast<TTestItem*>(C->FItems->Add())->FValue = I;
  EXPECT_EQ(C->FItems->Items(2)->GetNamePath(), "Comp.Items[2]");
  // Moving item 2 to the front gives the values 2, 0, 1, while its ID stays 2, so IDs follow
  // creation rather than position. Deleting index 1 then removes value 0, leaving 2, 1.
  C->FItems->Items(2)->SetIndex(0);
  EXPECT_EQ(static_cast<TTestItem*>(C->FItems->Items(0))->FValue, 2);
  EXPECT_EQ(C->FItems->Items(0)->ID(), 2);
  C->FItems->Delete(1);
  EXPECT_EQ(C->FItems->Count(), 2);
  ExpectError<EListError>([&] { C->FItems->Items(2); }, "List index out of bounds (2)");
  TCollection Copy(TTestItem::StaticClass());
  // Assign copies item by item through TTestItem::Assign, so the copy holds the values 2 and 1.
  Copy.Assign(C->FItems);
  ASSERT_EQ(Copy.Count(), 2);
  EXPECT_EQ(static_cast<TTestItem*>(Copy.Items(1))->FValue, 1);
  // A collection accepts only another collection as a source.
  ExpectError<EConvertError>([&] { Copy.Assign(Form.get()); }, "Cannot assign a TTestForm to a TCollection");
}

TEST_F(ComponentModel, RegistryFindsClassesByName)
{
  RegisterTestClasses();
  // A second registration of the same classes raises nothing.
  RegisterTestClasses(); // again: nothing happens
  EXPECT_EQ(&FindClass("TTestForm"), &TTestForm::StaticClass());
  // GetClass returns null for an unknown name, while FindClass raises.
  EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
  ExpectError<EClassNotFound>([] { FindClass("TNoSuchClass"); }, "Class TNoSuchClass not found");
  TObjectPtr<TComponent> C(CreateComponent(FindClass("TTestComponent"), nullptr));
  EXPECT_EQ(C->ClassName(), "TTestComponent");
  // TPinSource is persistent but not a component, so CreateComponent refuses it.
  ExpectError<EComponentError>([] { TObjectPtr<TComponent>(CreateComponent(TPinSource::StaticClass(), nullptr)); },
                               "Cannot create a TPinSource");
}

} // namespace
