/*
 * Implements assignment and freeing of persistent objects, the component ownership tree, item
 * collections and a name-keyed class registry. An owner keeps its children in FComponents in
 * creation order. Once it holds IndexThreshold of them, a TNameIndex hash table mirrors their
 * non-empty names, so FindComponent and rename checks need not scan the list. Every change of a
 * child's name or owner goes through Insert, Remove or SetName, which keep that index in step and
 * call the process-wide name hook. Collections own their items through FItems and stamp each with
 * a rising ID; the registry map is guarded by its mutex.
 */
#include "platform/Classes.h"

#include "platform/ComponentStream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <mutex>

//===----------------------------------------------------------------------===//
// TPersistent
//===----------------------------------------------------------------------===//

const TClassInfo& TPersistent::StaticClass() noexcept
{
  static constexpr TClassInfo Info = [] {
    TClassInfo I;
    I.Name = "TPersistent";
    return I;
  }();
  return Info;
}

void TPersistent::Assign(TPersistent* ASource)
{
  // A null source raises "Cannot assign a nil to a X"; otherwise the source may copy itself into
  // this object through AssignTo, whose base raises the error.
  if (ASource)
    ASource->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* ADest)
{
  // Reported from the destination's side with this as the source, so the message reads "Cannot
  // assign a <source class> to a <destination class>".
  ADest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* ASource) const
{
  const std::string_view From = ASource ? ASource->ClassName() : std::string_view("nil");
  const std::string_view To = ClassName();
  throw EConvertError(Format("Cannot assign a %.*s to a %.*s", int(From.size()), From.data(), int(To.size()),
                             To.data()));
}

void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::Free() noexcept
{
  // BeforeDestruction runs before delete, so its virtual call still reaches the most derived
  // override.
  BeforeDestruction();
  delete this;
}

std::string TPersistent::GetNamePath() const
{
  return std::string(ClassName());
}

//===----------------------------------------------------------------------===//
// TComponent
//===----------------------------------------------------------------------===//

ZR_PUBLISHED(TComponent,
  ZR_PROPERTY(Name, &TComponent::GetName, &TComponent::SetName).Stored(false),
  ZR_PROPERTY(Tag, &TComponent::GetTag, &TComponent::SetTag).Default(0))

namespace {

bool IsValidName(std::string_view AName)
{
  return ZRPublish::IsIdentifier(AName);
}

std::size_t HashName(std::string_view AName) noexcept
{
  // Each byte is folded from A–Z to lower case before the XOR and multiply, so names that differ
  // only in ASCII case hash alike, matching SameText.
  std::size_t H = 14695981039346656037ull;
  for (char C : AName) {
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
    H = (H ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  }
  return H;
}

} // namespace

/// Open-addressing table of an owner's named components, so that name
/// checks and FindComponent stay constant-time when a root owns thousands
/// of components (reading a form checks every name it sets). Each slot keeps
/// the name's hash, so a probe touches a component only when hashes match.
class TNameIndex
{
public:
  TComponent* Find(std::string_view AName) const noexcept { return Find(AName, HashName(AName)); }
  /// As Find, with the name's hash already known.
  TComponent* Find(std::string_view AName, std::size_t H) const noexcept
  {
    // An index that never grew has no slots, and Home must not run before Grow has set FShift.
    if (FSlots.empty())
      return nullptr;
    // The probe ends at the first empty slot, and the 70% load limit guarantees that one exists.
    for (std::size_t I = Home(H);; I = (I + 1) & Mask()) {
      const TSlot& S = FSlots[I];
      if (!S.Component)
        return nullptr;
      if (S.Hash == H && SameText(S.Component->GetName(), AName))
        return S.Component;
    }
  }
  void Add(TComponent* AComponent) { Add(AComponent, HashName(AComponent->GetName())); }
  /// As Add, with the hash of the component's name already known.
  void Add(TComponent* AComponent, std::size_t H)
  {
    // Grows before an entry would push the table past 70%. With 32 slots, the 22nd entry fits (220
    // ≤ 224), but the 23rd (230 > 224) doubles the table to 64. An empty table always grows, to 32
    // slots.
    if ((FCount + 1) * 10 > FSlots.size() * 7)
      Grow();
    Place({H, AComponent});
    ++FCount;
  }
  void Remove(TComponent* AComponent) noexcept
  {
    if (FSlots.empty())
      return;
    // Remove hashes the component's current name, so callers must unindex before the name changes.
    std::size_t I = Home(HashName(AComponent->GetName()));
    while (FSlots[I].Component && FSlots[I].Component != AComponent)
      I = (I + 1) & Mask();
    if (!FSlots[I].Component)
      return;
    // Clearing the slot leaves a hole. Each entry of the run that follows is then re-placed from
    // its home, so no later probe stops early at the hole.
    FSlots[I] = TSlot();
    --FCount;
    // Backward shift: re-place the entries of the run after the hole.
    for (std::size_t J = (I + 1) & Mask(); FSlots[J].Component; J = (J + 1) & Mask())
      Place(std::exchange(FSlots[J], TSlot()));
  }

private:
  // A slot is empty when Component is null. Hash keeps the name's hash, so Grow and the probes
  // never rehash names.
  struct TSlot
  {
    std::size_t Hash = 0;
    TComponent* Component = nullptr;
  };
  std::size_t Mask() const noexcept { return FSlots.size() - 1; }
  // FShift is 64 minus log2 of the size, so only the top log2(size) bits remain. With 32 slots,
  // FShift is 59 and the result is 0..31.
  std::size_t Home(std::size_t AHash) const noexcept
  {
    // The high bits of a multiplicative mix: sequential names ("Item1",
    // "Item2", ...) spread over the table.
    return static_cast<std::size_t>((AHash * 0x9E3779B97F4A7C15ull) >> FShift);
  }
  void Place(TSlot ASlot) noexcept
  {
    std::size_t I = Home(ASlot.Hash);
    while (FSlots[I].Component)
      I = (I + 1) & Mask();
    FSlots[I] = ASlot;
  }
  void Grow()
  {
    // Re-places every entry, by its stored hash, into a table twice as large and at least 32
    // slots.
    std::vector<TSlot> Old = std::move(FSlots);
    const std::size_t Size = std::max<std::size_t>(32, Old.size() * 2);
    FSlots.assign(Size, TSlot());
    FShift = 64 - std::countr_zero(Size);
    for (const TSlot& S : Old)
      if (S.Component)
        Place(S);
  }
  std::vector<TSlot> FSlots; // size a power of two, at most 70% full (a smaller table misses the cache less)
  std::size_t FCount = 0;
  // Stays 64 until the first Grow.
  int FShift = 64;
};

namespace {
/// Owners with fewer components than this search their list.
constexpr std::size_t IndexThreshold = 16;
} // namespace

TComponent::TComponent(TComponent* AOwner)
{
  if (AOwner)
    AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
  // The flag is set before any notification goes out, so the Destroying walk stays a no-op from
  // here on.
  SetState(csDestroying, true);
  if (FFreeNotifies) {
    // The list is moved out first. A Notification that calls RemoveFreeNotification on this
    // component then finds no list instead of changing the vector being walked.
    std::unique_ptr<std::vector<TComponent*>> List = std::move(FFreeNotifies);
    for (TComponent* C : *List) {
      // The partner drops its link back before it is told, so it keeps no pointer to this object.
      C->RemoveFreeNotification(this);
      C->Notification(this, opRemove);
    }
  }
  // When the owner is the one freeing this component, Remove has already cleared FOwner, so no
  // RemoveComponent follows.
  DestroyComponents();
  if (FOwner)
    FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() noexcept
{
  if (!FComponentState.Contains(csDestroying))
    Destroying();
}

void TComponent::Destroying() noexcept
{
  if (FComponentState.Contains(csDestroying))
    return;
  SetState(csDestroying, true);
  for (TComponent* C : FComponents)
    C->Destroying();
}

void TComponent::SetDesigning(bool AValue, bool AChildren) noexcept
{
  SetState(csDesigning, AValue);
  if (AChildren)
    for (TComponent* C : FComponents)
      C->SetDesigning(AValue, true);
}

void TComponent::ValidateRename(TComponent* AComponent, std::string_view ANewName) const
{
  // An empty name never clashes, so any number of components may be unnamed.
  if (ANewName.empty())
    return;
  TComponent* Other = FindComponent(ANewName);
  // A match with AComponent itself is allowed, so a rename that changes only letter case
  // ("Button1" to "BUTTON1") passes.
  if (Other && Other != AComponent)
    throw EComponentError(Format("A component named %.*s already exists", int(ANewName.size()), ANewName.data()));
}

namespace {
// The hook of SetComponentNameHook; relaxed: it is set once at start-up,
// before components of other threads are renamed.
constinit std::atomic<TComponentNameHook> GNameHook{nullptr};
void NameChanged(TComponent* AComponent) noexcept
{
  // Acquire pairs with the release store in SetComponentNameHook.
  if (TComponentNameHook H = GNameHook.load(std::memory_order_acquire))
    H(AComponent);
}
} // namespace

void SetComponentNameHook(TComponentNameHook AHook) noexcept
{
  GNameHook.store(AHook, std::memory_order_release);
}

void TComponent::SetName(const std::string& ANewName)
{
  // The comparison is exact, so a case-only rename still proceeds and updates the index.
  if (ANewName == FName)
    return;
  struct TNotify
  {
    TComponent* C;
    // The hook runs on every exit after this point, including a thrown validation error.
    ~TNotify() { NameChanged(C); }
  } Notify{this};
  if (!ANewName.empty() && !IsValidName(ANewName))
    throw EComponentError(Format("'%.*s' is not a valid component name", int(ANewName.size()), ANewName.data()));
  // A component with an empty name has no index entry, because IndexName skips empty names, so
  // this path has nothing to unindex.
  if (FOwner && FOwner->FIndex && FName.empty() && !ANewName.empty()) {
    // The first name of a component of an indexed owner (every component a
    // large form reads): one hash serves the check and the entry.
    const std::size_t H = HashName(ANewName);
    // A hit cannot be this component, whose name is still empty, so ValidateRename throws.
    if (FOwner->FIndex->Find(ANewName, H))
      FOwner->ValidateRename(this, ANewName); // raises the duplicate-name error
    // The name is set before Add because later Find calls compare against it.
    FName.assign(ANewName);
    try {
      FOwner->FIndex->Add(this, H);
    } catch (...) {
      // The next Insert rebuilds the index, since the owner still holds at least IndexThreshold
      // components.
      FOwner->FIndex.reset(); // out of memory: the owner searches its list instead
    }
    return;
  }
  if (FOwner) {
    // Validation comes first, and unindexing happens before the name changes, because the index's
    // Remove hashes the current name. A failed check leaves both name and index untouched.
    FOwner->ValidateRename(this, ANewName);
    FOwner->UnindexName(this);
  }
  FName.assign(ANewName);
  if (FOwner)
    FOwner->IndexName(this);
}

void TComponent::IndexName(TComponent* AComponent) noexcept
{
  if (FIndex && !AComponent->FName.empty()) {
    try {
      FIndex->Add(AComponent);
    } catch (...) {
      FIndex.reset(); // out of memory: search the list instead
    }
  }
}

void TComponent::UnindexName(TComponent* AComponent) noexcept
{
  if (FIndex && !AComponent->FName.empty())
    FIndex->Remove(AComponent);
}

TComponent* TComponent::Components(Integer AIndex) const
{
  if (AIndex < 0 || AIndex >= ComponentCount())
    throw EListError(Format(SListIndexError, AIndex));
  return FComponents[static_cast<std::size_t>(AIndex)];
}

Integer TComponent::ComponentIndex() const noexcept
{
  if (!FOwner)
    return -1;
  const auto& L = FOwner->FComponents;
  return static_cast<Integer>(std::find(L.begin(), L.end(), this) - L.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const noexcept
{
  // Needed because the list scan would otherwise return the first unnamed component.
  if (AName.empty())
    return nullptr;
  if (FIndex)
    return FIndex->Find(AName);
  for (TComponent* C : FComponents)
    if (SameText(C->FName, AName))
      return C;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
  // The name is checked against this owner before the component leaves its old one, so a clash
  // leaves it where it was. With a null component, any match is a clash.
  ValidateRename(nullptr, AComponent->FName);
  if (AComponent->FOwner)
    AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  // The newcomer and its own children take this owner's designing state.
  if (FComponentState.Contains(csDesigning))
    AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
  // A component this owner does not hold is ignored.
  if (AComponent->FOwner != this)
    return;
  // A destroying owner is not told of each child it loses.
  if (!FComponentState.Contains(csDestroying))
    Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent)
{
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  // The hook runs after FOwner is set, so it sees the new owner.
  NameChanged(AComponent);
  // When the list reaches IndexThreshold without an index, the index is built from every named
  // child; otherwise only the newcomer is added. A failed build leaves no index, and the next
  // Insert tries again.
  if (!FIndex && FComponents.size() >= IndexThreshold) {
    try {
      FIndex = std::make_unique<TNameIndex>();
      for (TComponent* C : FComponents)
        if (!C->FName.empty())
          FIndex->Add(C);
    } catch (...) {
      FIndex.reset();
    }
  } else
    IndexName(AComponent);
}

void TComponent::Remove(TComponent* AComponent) noexcept
{
  UnindexName(AComponent);
  // Components mostly go last first (an owner frees them that way).
  auto It = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
  // std::next(It).base() is the forward iterator of the found element.
  if (It != FComponents.rend())
    FComponents.erase(std::next(It).base());
  AComponent->FOwner = nullptr;
  NameChanged(AComponent);
}

void TComponent::DestroyComponents() noexcept
{
  // Dropping the index first makes each Remove's UnindexName a no-op.
  FIndex.reset(); // every name goes: no need to unindex them one by one
  while (!FComponents.empty()) {
    TComponent* C = FComponents.back();
    // The child is removed before Free, so its destructor finds no owner and skips
    // RemoveComponent. The last created child goes first.
    Remove(C);
    C->Free();
  }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
  if (!AComponent || AComponent == this)
    return;
  auto Add = [](TComponent* AHolder, TComponent* AOther) {
    if (!AHolder->FFreeNotifies)
      AHolder->FFreeNotifies = std::make_unique<std::vector<TComponent*>>();
    auto& L = *AHolder->FFreeNotifies;
    if (std::find(L.begin(), L.end(), AOther) == L.end())
      L.push_back(AOther);
  };
  // Links both ways, each without duplicates, so whichever component goes first tells the other.
  Add(this, AComponent);
  Add(AComponent, this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) noexcept
{
  // Only this side's link is dropped.
  if (FFreeNotifies)
    std::erase(*FFreeNotifies, AComponent);
}

void TComponent::GetChildren(const std::function<void(TComponent*)>& AProc, TComponent*)
{
  for (TComponent* C : FComponents)
    AProc(C);
}

void TComponent::Loaded()
{
  // csReading is left as it is.
  SetState(csLoading, false);
}

void TComponent::Notification(TComponent*, TOperation) {}

//===----------------------------------------------------------------------===//
// TCollection, TCollectionItem
//===----------------------------------------------------------------------===//

ZR_PUBLISHED(TCollection)
ZR_PUBLISHED(TCollectionItem)

TCollection::TCollection(const TClassInfo& AItemClass, TPersistent* AOwner)
    : FItemClass(&AItemClass), FOwner(AOwner)
{
  // Checked here so that Add can call NewItem without a test.
  if (!AItemClass.InheritsFrom(TCollectionItem::StaticClass()) || !AItemClass.NewItem) {
    const std::string_view N = AItemClass.Name;
    throw EComponentError(Format("%.*s is not a collection item class", int(N.size()), N.data()));
  }
}

TCollection::~TCollection()
{
  Clear();
}

TCollectionItem* TCollection::Items(Integer AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EListError(Format(SListIndexError, AIndex));
  return FItems[static_cast<std::size_t>(AIndex)];
}

TCollectionItem* TCollection::Add()
{
  return FItemClass->NewItem(this);
}

void TCollection::Delete(Integer AIndex)
{
  Items(AIndex)->Free();
}

void TCollection::Clear() noexcept
{
  // Each Free runs the item's destructor, which takes it out of FItems through RemoveItem. The
  // loop relies on that to end.
  while (!FItems.empty())
    FItems.back()->Free();
}

void TCollection::Assign(TPersistent* ASource)
{
  auto* Source = dynamic_cast<TCollection*>(ASource);
  if (!Source) {
    TPersistent::Assign(ASource);
    return;
  }
  Clear();
  // Each copy is a new item of this collection's item class, assigned from the matching source
  // item.
  for (TCollectionItem* Item : Source->FItems)
    Add()->Assign(Item);
}

std::string TCollection::GetNamePath() const
{
  if (!FOwner)
    return std::string(ClassName());
  // The owner's path and the property through which it publishes this
  // collection: "Comp.Items".
  for (const TPropInfo* P : FOwner->ClassType().GetProps())
    if (P->PropType->Storage == psObject && P->Access->GetObj(FOwner) == this)
      return FOwner->GetNamePath() + "." + std::string(P->Name);
  // When no published object property of the owner holds this collection, the path is the owner's
  // alone.
  return FOwner->GetNamePath();
}

void TCollection::InsertItem(TCollectionItem* AItem)
{
  FItems.push_back(AItem);
  AItem->FCollection = this;
  // IDs only rise and are never reused. With IDs 0, 1 and 2 and item 1 deleted, the next item gets
  // 3.
  AItem->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* AItem) noexcept
{
  auto It = std::find(FItems.rbegin(), FItems.rend(), AItem);
  if (It != FItems.rend())
    FItems.erase(std::next(It).base());
  AItem->FCollection = nullptr;
}

TCollectionItem::TCollectionItem(TCollection* ACollection)
{
  if (ACollection)
    ACollection->InsertItem(this);
}

TCollectionItem::~TCollectionItem()
{
  if (FCollection)
    FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* AValue)
{
  if (AValue == FCollection)
    return;
  if (AValue)
    AValue->FItems.reserve(AValue->FItems.size() + 1);
  if (FCollection)
    FCollection->RemoveItem(this);
  if (AValue)
    AValue->InsertItem(this);
}

Integer TCollectionItem::Index() const noexcept
{
  if (!FCollection)
    return -1;
  const auto& L = FCollection->FItems;
  return static_cast<Integer>(std::find(L.begin(), L.end(), this) - L.begin());
}

void TCollectionItem::SetIndex(Integer AValue)
{
  if (!FCollection)
    return;
  auto& L = FCollection->FItems;
  const Integer Old = Index();
  // With 3 items, 10 clamps to 2 and -5 to 0.
  const Integer New = std::clamp<Integer>(AValue, 0, static_cast<Integer>(L.size()) - 1);
  if (Old == New)
    return;
  // Erasing then inserting shifts the items between the two positions by one, while their IDs stay
  // the same.
  L.erase(L.begin() + Old);
  L.insert(L.begin() + New, this);
}

std::string TCollectionItem::GetNamePath() const
{
  if (!FCollection)
    return std::string(ClassName());
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

//===----------------------------------------------------------------------===//
// The class registry
//===----------------------------------------------------------------------===//

namespace {
struct TRegistry
{
  std::mutex Lock;
  // std::less<> lets find take a string_view without building a string. Names compare exactly,
  // case included.
  std::map<std::string, const TClassInfo*, std::less<>> Classes; // guarded by Lock
};
TRegistry& Registry()
{
  // A function-local static is built on first use, so classes may register from other static
  // initializers.
  static TRegistry R;
  return R;
}
} // namespace

void RegisterClass(const TClassInfo& AClass)
{
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // Registering the same table again is a no-op.
  auto [It, Added] = R.Classes.try_emplace(std::string(AClass.Name), &AClass);
  if (!Added && It->second != &AClass)
    throw EFilerError(Format("A class named %.*s already exists", int(AClass.Name.size()), AClass.Name.data()));
}

void UnRegisterClass(const TClassInfo& AClass) noexcept
{
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Classes.find(AClass.Name);
  // Only the entry for this very table is removed; another table registered under the name stays.
  if (It != R.Classes.end() && It->second == &AClass)
    R.Classes.erase(It);
}

const TClassInfo* GetClass(std::string_view AName) noexcept
{
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Classes.find(AName);
  return It == R.Classes.end() ? nullptr : It->second;
}

const TClassInfo& FindClass(std::string_view AName)
{
  const TClassInfo* C = GetClass(AName);
  if (!C)
    throw EClassNotFound(Format("Class %.*s not found", int(AName.size()), AName.data()));
  return *C;
}

TComponent* CreateComponent(const TClassInfo& AClass, TComponent* AOwner)
{
  if (!AClass.NewComponent)
    throw EComponentError(Format("Cannot create a %.*s", int(AClass.Name.size()), AClass.Name.data()));
  return AClass.NewComponent(AOwner, false);
}
