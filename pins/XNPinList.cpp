// Pin lists: the items, their names, placeholders for missing items and the
// stored form "Pins".
#include "pins/XNPinList.h"

#include "pins/XNPlaceholders.h"
#include "platform/ComponentStream.h"

#include <algorithm>
#include <mutex>

namespace {

// Every pin list, guarded by the registry lock.
std::vector<TXNPinList*>& Lists()
{
  static auto* L = new std::vector<TXNPinList*>; // outlives every list
  return *L;
}

// Gives the text shown for an item with no stored name; index 3 gives "Pin [3]". SetPinNameAt
// compares against this text, so it never stores a name equal to it.
std::string DefaultName(Integer AIndex)
{
  return "Pin [" + std::to_string(AIndex) + "]";
}

Boolean NextIsIdent(TReader& AReader)
{
  // Counts nil, True and False as identifiers along with plain ones.
  const TValueType K = AReader.NextValue();
  return K == vaIdent || K == vaNil || K == vaTrue || K == vaFalse;
}

Boolean NextIsString(TReader& AReader)
{
  const TValueType K = AReader.NextValue();
  return K == vaString || K == vaLString || K == vaWString || K == vaUTF8String;
}

std::string ReadName(TReader& AReader)
{
  // The kind is checked before reading, so a value of the wrong kind is reported as the expected
  // kind at the current position.
  if (!NextIsIdent(AReader))
    AReader.KindError("an identifier", AReader.Position());
  return AReader.ReadIdent();
}

std::string ReadText(TReader& AReader)
{
  if (!NextIsString(AReader))
    AReader.KindError("a string", AReader.Position());
  return AReader.ReadString();
}

// A pin reference: ident(I), or list(ident(I), string(D)).
void ReadReference(TReader& AReader, std::string& AIdent, std::string& ADisplay)
{
  // The list form carries its own display name. A bare identifier serves as both, so ident Foo
  // gives AIdent and ADisplay both "Foo".
  if (AReader.NextValue() == vaList) {
    AReader.ReadListBegin();
    AIdent = ReadName(AReader);
    ADisplay = ReadText(AReader);
    AReader.ReadListEnd();
  } else {
    AIdent = ReadName(AReader);
    ADisplay = AIdent;
  }
}

} // namespace

std::vector<TXNPinList*> XNPinLists()
{
  // Returns a copy taken under the registry lock, so the caller can walk it after the lock is
  // released while lists are created and destroyed.
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return Lists();
}

// Count is published but not stored, and its setter ignores the value, so loading a stream never
// changes the list's size through this property.
ZR_PUBLISHED(TXNPinList,
  ZR_PROPERTY(Count, &TXNPinList::GetCount, &TXNPinList::SetCount).Stored(false))

TXNPinList::TXNPinList(TComponent* AOwner, TRef<IXNLock> AOwnerLock, Boolean AIsPinsOwner)
    : FOwner(AOwner), FOwnerLock(std::move(AOwnerLock)), FPinsOwner(AIsPinsOwner)
{
}

TXNPinList::~TXNPinList()
{
  // The write section is held across all of Clear, which takes it again. Anything thrown is
  // swallowed, because a destructor must not throw.
  try {
    TRef<IXNLockSection> W = WriteLock();
    Clear();
  } catch (...) {
    // Out of memory while raising events: the pins were freed or released.
  }
}

void TXNPinList::AfterConstruction()
{
  // The list is registered only after construction has finished, so the created event and
  // XNPinLists see a fully built list.
  TXNObject::AfterConstruction();
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    Lists().push_back(this);
  }
  XNRaisePinListCreated(this);
}

void TXNPinList::BeforeDestruction() noexcept
{
  // The destroying event runs while the list is still registered. A failure in it is swallowed, so
  // unregistering below always happens.
  try {
    XNRaisePinListDestroying(this);
  } catch (...) {
  }
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    auto& L = Lists();
    // Erase-remove drops every entry holding this pointer, not just the first.
    L.erase(std::remove(L.begin(), L.end(), this), L.end());
  }
  TXNObject::BeforeDestruction();
}

TRef<IXNLockSection> TXNPinList::ReadLock()
{
  // The section is taken from the list's own lock and is also given the owner's lock.
  return FIntLock->ReadSection(FOwnerLock.Get());
}

TRef<IXNLockSection> TXNPinList::WriteLock()
{
  return FIntLock->WriteSection(FOwnerLock.Get());
}

TComponent* TXNPinList::Root() const
{
  return XNComponentRoot(FOwner);
}

// Rewrites names that were saved under another root name. With form name "Form1", a root named
// "Main" and AName "Form1.Out", the result is "Main.Out". The name comes back unchanged when no
// form name was read, when there is no root, or when the prefix does not match.
std::string TXNPinList::Substitute(const std::string& AName) const
{
  std::string Load;
  {
    // The form name is copied under the spin lock, which is released before Root and GetName are
    // called.
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    Load = FLoadFormName;
  }
  TComponent* R = Root();
  if (Load.empty() || !R || AName.compare(0, Load.size(), Load) != 0)
    return AName;
  return R->GetName() + AName.substr(Load.size());
}

TXNPinList::TItem TXNPinList::ItemAt(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  // An index outside [0, size) raises EListError. The size here includes placeholder entries,
  // which Count leaves out.
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FPinsList.size())
    throw EListError(Format(SListIndexError, AIndex));
  return FPinsList[static_cast<std::size_t>(AIndex)];
}

// -- Names ------------------------------------------------------------------

Integer TXNPinList::IndexOfListPin(const TXNBasicPin* APin) const noexcept
{
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  // Linear search that returns the first match, or -1 when the pin is absent.
  for (std::size_t I = 0; I < FPinsList.size(); ++I)
    if (FPinsList[I].Pin == APin)
      return static_cast<Integer>(I);
  return -1;
}

std::string TXNPinList::ListPinName(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  // An empty stored name, or an index out of range, yields the default name rather than an error.
  if (AIndex >= 0 && static_cast<std::size_t>(AIndex) < FPinsList.size() &&
      !FPinsList[static_cast<std::size_t>(AIndex)].Name.empty())
    return FPinsList[static_cast<std::size_t>(AIndex)].Name;
  return DefaultName(AIndex);
}

std::string TXNPinList::GetPinName(Integer AIndex)
{
  TRef<IXNLockSection> R = ReadLock();
  // ItemAt throws for a bad index; ListPinName alone would quietly return a default name.
  ItemAt(AIndex); // the index check
  return ListPinName(AIndex);
}

void TXNPinList::SetPinNameAt(Integer AIndex, const std::string& AName)
{
  TXNBasicPin* Pin;
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FPinsList.size())
      return;
    // Setting the default text stores an empty name, so the name keeps following the index. A name
    // set to "Pin [2]" at index 2 reads "Pin [3]" after an insert in front of it.
    const std::string Stored = AName == DefaultName(AIndex) ? std::string() : AName;
    TItem& It = FPinsList[static_cast<std::size_t>(AIndex)];
    // An unchanged name returns early, so no events fire.
    if (Stored == It.Name)
      return;
    It.Name = Stored;
    Pin = It.Pin;
    LastIndicatedCount = -1;
  }
  // Events are raised after both locks are released, so handlers may call back into the list.
  XNPinNamesChanged(Pin);
  XNRaisePinChanged(Pin);
}

void TXNPinList::SetPinName(TXNBasicPin* APin, const std::string& AName)
{
  // Count may purge placeholders first. Only the first entry holding APin is renamed, and an
  // absent pin is ignored.
  const Integer N = Count();
  for (Integer I = 0; I < N; ++I)
    if (ItemAt(I).Pin == APin) {
      SetPinNameAt(I, AName);
      return;
    }
}

std::string TXNPinList::GetName() const
{
  return XNPropertyPath(FOwner, this, false);
}

// Entries from AFrom on are notified, with a negative AFrom treated as 0. Pins are gathered under
// the spin lock and notified outside it.
void TXNPinList::NamesChanged(Integer AFrom)
{
  std::vector<TXNBasicPin*> Pins;
  {
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    for (std::size_t I = static_cast<std::size_t>(std::max<Integer>(AFrom, 0)); I < FPinsList.size(); ++I)
      Pins.push_back(FPinsList[I].Pin);
  }
  for (TXNBasicPin* P : Pins)
    XNPinNamesChanged(P);
}

// -- Count and placeholders -------------------------------------------------

void TXNPinList::PurgePlaceholders()
{
  // Nothing is done when there are no placeholders or a purge or Clear is already running, since
  // FInUnload blocks re-entry from the events Delete raises. Purging is also skipped while
  // designing or loading.
  if (FUnloadedCount <= 0 || FInUnload)
    return;
  if (!FOwner || FOwner->ComponentState().Contains(csDesigning) ||
      FOwner->ComponentState().Contains(csLoading))
    return;
  FInUnload = true;
  try {
    for (Integer I = static_cast<Integer>(FPinsList.size()) - 1; I >= 0 && FUnloadedCount > 0; --I)
      if (ItemAt(I).Pin && ItemAt(I).Pin->IsPlaceholder())
        Delete(I);
  } catch (...) {
    // The flag is reset before rethrowing, so later calls can still purge.
    FInUnload = false;
    throw;
  }
  FInUnload = false;
}

Integer TXNPinList::Count()
{
  TRef<IXNLockSection> R = ReadLock();
  PurgePlaceholders();
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  // Placeholders are left out of the count: 5 entries, 2 of them placeholders, give 3.
  return static_cast<Integer>(FPinsList.size()) - FUnloadedCount;
}

// Unlike Count, this neither purges nor takes the read section; the published Count property reads
// it.
Integer TXNPinList::GetCount() const noexcept
{
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  return static_cast<Integer>(FPinsList.size()) - FUnloadedCount;
}

void TXNPinList::SetCount(Integer /*AValue*/) {}

TXNBasicPin* TXNPinList::GetPinAt(Integer AIndex)
{
  TRef<IXNLockSection> R = ReadLock();
  PurgePlaceholders();
  return ItemAt(AIndex).Pin;
}

Integer TXNPinList::IndexOf(TXNBasicPin* AItem)
{
  TRef<IXNLockSection> R = ReadLock();
  return IndexOfListPin(AItem);
}

// -- Adding -----------------------------------------------------------------

void TXNPinList::Attach(TXNBasicPin* AItem)
{
  // Only a pin owned by the same component as the list gets this list as its owner list.
  if (AItem && FOwner && AItem->GetOwner() == FOwner) {
    AItem->SetOwnerPinList(this);
    XNRaisePinChanged(AItem);
  }
}

// Called under the write section; returns the placeholder that the item replaced, or null. A
// placeholder is appended and counted unless it is already here or EnterList refuses it. Any other
// item takes the first placeholder's slot, or else is appended.
TXNBasicPin* TXNPinList::AddLocked(TXNBasicPin* AItem, const std::string& AName)
{
  std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
  if (auto* P = dynamic_cast<TXNUnloadedPin*>(AItem)) {
    // A placeholder stands for one item: a second entry would let the list
    // release it twice, an entry in another list would let that list free
    // it under this one.
    if (std::any_of(FPinsList.begin(), FPinsList.end(), [&](const TItem& It) { return It.Pin == P; }))
      return nullptr;
    if (!P->EnterList(this))
      return nullptr;
    FPinsList.push_back({AName, AItem});
    ++FUnloadedCount;
    return nullptr;
  }
  if (FUnloadedCount > 0)
    for (TItem& It : FPinsList)
      if (auto* P = dynamic_cast<TXNUnloadedPin*>(It.Pin)) {
        // The item keeps the placeholder's position but takes its own name: [A, ph, B] plus C
        // gives [A, C, B] and returns ph.
        It = {AName, AItem};
        --FUnloadedCount;
        P->LeaveList(this);
        return P;
      }
  FPinsList.push_back({AName, AItem});
  return nullptr;
}

void TXNPinList::AddNamed(TXNBasicPin* AItem, const std::string& AName)
{
  TXNBasicPin* Replaced;
  Integer Last;
  {
    TRef<IXNLockSection> W = WriteLock();
    Replaced = AddLocked(AItem, AName);
    Attach(AItem);
    LastIndicatedCount = -1;
    // Last is the index of the final entry after the add.
    Last = static_cast<Integer>(FPinsList.size()) - 1;
  }
  XNPinNamesChanged(AItem);
  // The real pin takes the placeholder's links; not under the list's lock,
  // since that calls into other pins.
  if (Replaced && AItem)
    static_cast<TXNUnloadedPin*>(Replaced)->PopulatePinAndDestroy(AItem);
  else if (Replaced)
    Replaced->ReleaseIfOrphan();
  XNRaisePinListChanged(this);
  XNRaisePinListPinAdded(this, AItem, Last);
}

void TXNPinList::Add(TXNBasicPin* AItem)
{
  // An empty name means the item shows its default, index-based name.
  AddNamed(AItem, {});
  XNRaisePinChanged(AItem);
}

void TXNPinList::InsertNamed(Integer AIndex, TXNBasicPin* AItem, const std::string& AName)
{
  // An index at or past the visible count appends through AddNamed, which may fill a placeholder's
  // slot. Count purges before the comparison.
  if (AIndex >= Count()) {
    AddNamed(AItem, AName);
    return;
  }
  Integer Last;
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    if (auto* P = dynamic_cast<TXNUnloadedPin*>(AItem)) {
      if (std::any_of(FPinsList.begin(), FPinsList.end(), [&](const TItem& It) { return It.Pin == P; }))
        return; // one entry per placeholder (see AddLocked)
      if (!P->EnterList(this))
        return; // another list's item (see AddLocked)
      ++FUnloadedCount;
    }
    // The index is clamped into [0, size], so -2 inserts at the front.
    const std::size_t At = static_cast<std::size_t>(std::clamp<Integer>(AIndex, 0, Integer(FPinsList.size())));
    FPinsList.insert(FPinsList.begin() + static_cast<std::ptrdiff_t>(At), TItem{AName, AItem});
    Attach(AItem);
    LastIndicatedCount = -1;
    Last = static_cast<Integer>(FPinsList.size()) - 1;
  }
  // Every item from AIndex on has moved, so its index-based name may have changed.
  NamesChanged(AIndex);
  XNRaisePinListChanged(this);
  XNRaisePinListPinAdded(this, AItem, Last);
}

void TXNPinList::Insert(Integer AIndex, TXNBasicPin* AItem)
{
  InsertNamed(AIndex, AItem, {});
  XNRaisePinChanged(AItem);
}

// -- Removing ---------------------------------------------------------------

void TXNPinList::Delete(Integer AIndex)
{
  TXNBasicPin* Pin;
  TXNUnloadedPin* Placeholder = nullptr;
  TXNBasicPin* ToFree = nullptr;
  {
    TRef<IXNLockSection> W = WriteLock();
    // ItemAt throws for a bad index before anything has changed.
    Pin = ItemAt(AIndex).Pin;
    Placeholder = dynamic_cast<TXNUnloadedPin*>(Pin);
    // Three cases: a placeholder leaves the list and the count; a pin of an owning list is freed;
    // any other pin only loses this list as its owner list, and only if it had it.
    if (Placeholder) {
      // It belongs to the placeholder list, which frees it: never here.
      Placeholder->LeaveList(this);
      --FUnloadedCount;
    } else if (Pin && GetPinsOwner()) {
      ToFree = Pin;
    } else if (Pin && Pin->GetOwnerPinList() == this) {
      Pin->SetOwnerPinList(nullptr);
      XNRaisePinChanged(Pin);
    }
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    // The pin to free goes out of the list first, so that its destruction
    // does not find it here.
    FPinsList.erase(FPinsList.begin() + AIndex);
    LastIndicatedCount = -1;
  }
  // The pin is freed after the write section ends and after its entry is gone.
  if (ToFree)
    ToFree->Free();
  XNRaisePinListPinRemoved(this, Pin, AIndex);
  // Items after AIndex have moved down one place, so their default names change.
  NamesChanged(AIndex);
  XNRaisePinListChanged(this);
  // The placeholder is released last, after every list event has been raised.
  if (Placeholder)
    Placeholder->ReleaseIfOrphan();
}

void TXNPinList::Remove(TXNBasicPin* AItem)
{
  // Loops until IndexOf finds nothing, so every entry holding AItem goes, each through its own
  // Delete and events.
  for (;;) {
    const Integer I = IndexOf(AItem);
    if (I < 0)
      break;
    Delete(I);
  }
}

void TXNPinList::Swap(Integer AIndex1, Integer AIndex2)
{
  // Both indexes are checked before the swapped event, which is raised while the old order still
  // holds.
  const TItem A = ItemAt(AIndex1), B = ItemAt(AIndex2);
  XNRaisePinListPinsSwapped(this, A.Pin, AIndex1, AIndex2, B.Pin);
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    // The indexes are checked again under the write section, since the list may have changed after
    // the first check.
    ItemAt(AIndex1);
    ItemAt(AIndex2);
    std::swap(FPinsList[static_cast<std::size_t>(AIndex1)], FPinsList[static_cast<std::size_t>(AIndex2)]);
    LastIndicatedCount = -1;
  }
  XNPinNamesChanged(A.Pin);
  XNPinNamesChanged(B.Pin);
  XNRaisePinListChanged(this);
}

void TXNPinList::Clear()
{
  std::vector<TItem> Items;
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    // Swapping empties the list in one step under both locks; the entries are then handled from
    // the local copy.
    Items.swap(FPinsList);
    FUnloadedCount = 0;
    LastIndicatedCount = -1;
  }
  // The pins are out of the list before they go, so that their destruction
  // (which names them) does not find it half cleared.
  FInUnload = true;
  for (const TItem& It : Items) {
    if (!It.Pin)
      continue;
    // The same three cases as Delete. FInUnload keeps PurgePlaceholders out while pins are freed
    // or notified.
    if (auto* P = dynamic_cast<TXNUnloadedPin*>(It.Pin)) {
      P->LeaveList(this);
      P->ReleaseIfOrphan();
    } else if (GetPinsOwner()) {
      It.Pin->SetOwnerPinList(nullptr);
      It.Pin->Free();
    } else if (It.Pin->GetOwnerPinList() == this) {
      It.Pin->SetOwnerPinList(nullptr);
      XNPinNamesChanged(It.Pin);
      XNRaisePinChanged(It.Pin);
    }
  }
  FInUnload = false;
  XNRaisePinListChanged(this);
}

// -- Stored form ------------------------------------------------------------

void TXNPinList::DefineProperties(TFiler& AFiler)
{
  TXNObject::DefineProperties(AFiler);
  // Form is always written, Pins only when some pin is connected, and PinsOwner never. PinsOwner
  // is still read and its value discarded, so a stream that holds it loads.
  const Boolean Writing = dynamic_cast<TWriter*>(&AFiler) != nullptr;
  AFiler.DefineProperty(
      "Form",
      [this](TReader& R) {
        // The name is read before taking the locks. Substitute later uses it to rewrite names
        // saved under that form.
        std::string Name = ReadName(R);
        TRef<IXNLockSection> W = WriteLock();
        std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
        FLoadFormName = std::move(Name);
      },
      [this](TWriter& W) {
        TComponent* R = Root();
        // With no root, an empty identifier is written.
        W.WriteIdent(R ? R->GetName() : std::string());
      },
      Writing);
  AFiler.DefineProperty(
      "Pins", [this](TReader& R) { ReadPins(R); }, [this](TWriter& W) { WritePins(W); }, Writing && HasPins());
  AFiler.DefineProperty(
      "PinsOwner", [](TReader& R) { R.ReadBoolean(); }, [](TWriter&) {}, false);
}

Boolean TXNPinList::HasPins()
{
  // True as soon as any pin within the visible count is connected.
  const Integer N = Count();
  for (Integer I = 0; I < N; ++I)
    if (TXNBasicPin* P = ItemAt(I).Pin; P && P->IsConnected())
      return true;
  return false;
}

void TXNPinList::WritePins(TWriter& AWriter)
{
  // Pins are gathered under the read section and written outside it. A null pin, or one that
  // writes no entry, is written as nil, so each position still matches the index that ReadPins
  // counts.
  std::vector<TXNBasicPin*> Pins;
  {
    TRef<IXNLockSection> R = ReadLock();
    const Integer N = Count();
    for (Integer I = 0; I < N; ++I)
      Pins.push_back(ItemAt(I).Pin);
  }
  AWriter.WriteListBegin();
  for (TXNBasicPin* P : Pins)
    if (!P || !P->WriteListEntry(AWriter))
      AWriter.WriteIdent("nil");
  AWriter.WriteListEnd();
}

void TXNPinList::ReadReferences(TReader& AReader, Integer AIndex, TXNPinType AType, TXNPinType AOtherType)
{
  // Each reference is either a bare identifier or a list, and each one links this list's item
  // AIndex.
  AReader.ReadListBegin();
  while (!AReader.EndOfList()) {
    std::string I, D;
    if (AReader.NextValue() == vaList) {
      // A sink list item: ident(I), an optional after pin, an optional
      // display name (the after pin is not kept by a list).
      AReader.ReadListBegin();
      I = ReadName(AReader);
      if (NextIsIdent(AReader))
        ReadName(AReader);
      D = NextIsString(AReader) ? ReadText(AReader) : I;
      AReader.ReadListEnd();
    } else {
      I = ReadName(AReader);
      D = I;
    }
    // AType is the type given to this list's item, and AOtherType that of the pin named by I.
    LinkListItem(AIndex, AType, AOtherType, I, D);
  }
  AReader.ReadListEnd();
}

// One link part: nil, Sinks (list), Sources (list), the source of a sink in
// any form a sink writes it (R, list(I, D), list(list(R, A))), or the
// identifier of a source.
void TXNPinList::ReadItemValue(TReader& AReader, Integer AIndex)
{
  // A leading list is the source of a sink in list form, given with its display name or with an
  // after pin.
  if (AReader.NextValue() == vaList) {
    std::string I, D, A;
    AReader.ReadListBegin();
    if (AReader.NextValue() == vaList) {
      AReader.ReadListBegin();
      ReadReference(AReader, I, D);
      A = ReadName(AReader);
      AReader.ReadListEnd();
    } else {
      I = ReadName(AReader);
      D = ReadText(AReader);
    }
    AReader.ReadListEnd();
    LinkListItem(AIndex, ptSink, ptSource, I, D, A);
    return;
  }
  const std::string X = ReadName(AReader);
  // nil adds no link, but ReadPins still moves on to the next index.
  if (X == "nil")
    return;
  if (X == "Sinks")
    ReadReferences(AReader, AIndex, ptSource, ptSink);
  else if (X == "Sources")
    ReadReferences(AReader, AIndex, ptMultiSink, ptSource);
  else if (X == "State")
    ReadStateItem(AReader, AIndex);
  else
    LinkListItem(AIndex, ptSink, ptSource, X, X);
}

// ident(State) list(state value, link part): the whole item is read, so that
// the reader stays in step whether or not the item's pin exists.
void TXNPinList::ReadStateItem(TReader& AReader, Integer AIndex)
{
  AReader.ReadListBegin();
  TXNBasicPin* Pin = nullptr;
  {
    TRef<IXNLockSection> R = ReadLock();
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    // Only an index below the visible count gets a pin here.
    if (AIndex < static_cast<Integer>(FPinsList.size()) - FUnloadedCount)
      Pin = FPinsList[static_cast<std::size_t>(AIndex)].Pin;
  }
  if (Pin && !Pin->IsPlaceholder()) {
    // A real pin reads its own state value.
    Pin->ReadState(AReader);
  } else if (!AReader.EndOfList()) {
    // The state value of a pin not loaded yet: its link's name.
    std::string S;
    if (AReader.NextValue() == vaList) {
      AReader.ReadListBegin();
      S = ReadText(AReader);
      while (!AReader.EndOfList())
        AReader.SkipValue();
      AReader.ReadListEnd();
    } else if (NextIsString(AReader)) {
      S = ReadText(AReader);
    }
    // An empty state name creates no link.
    if (!S.empty())
      LinkListItem(AIndex, ptState, ptState, "State", S);
  }
  // The rest of the list consists of link parts for the same item.
  while (!AReader.EndOfList())
    ReadItemValue(AReader, AIndex);
  AReader.ReadListEnd();
}

void TXNPinList::ReadPins(TReader& AReader)
{
  // Reading stays in force for the whole pass, so placeholders made by refused links are dealt
  // with only once all items are read.
  XNReadingLinks Reading;
  AReader.ReadListBegin();
  for (Integer I = 0; !AReader.EndOfList(); ++I)
    ReadItemValue(AReader, I);
  AReader.ReadListEnd();
}

void TXNPinList::LinkListItem(Integer AIndex, TXNPinType AType, TXNPinType AOtherType,
                              const std::string& AIdentName, const std::string& ADisplayName,
                              const std::string& AAfterName)
{
  XNReadingLinks Reading;
  TComponent* ListRoot = Root();
  TXNBasicPin* P = nullptr;
  Integer Entries;
  {
    std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
    Entries = static_cast<Integer>(FPinsList.size());
    // The entry is read under the spin lock, which is released before any placeholder lookups.
    if (AIndex < Entries)
      P = FPinsList[static_cast<std::size_t>(AIndex)].Pin;
  }
  if (AIndex < Entries) {
    if (!P)
      return;
    // A placeholder that stands for the item's pin hands its links over.
    TXNBasicPin* Stand = XNPlaceholderList().GetByIdentName(ListRoot, P->GetFullIdentName(false));
    if (!Stand)
      Stand = XNPlaceholderList().GetByDisplayName(ListRoot, P->GetFullName(false));
    if (Stand && Stand != P)
      static_cast<TXNUnloadedPin*>(Stand)->PopulatePinAndDestroy(P);
  } else {
    // For example, root "Main", owner "Panel" and property path "Outs" give
    // "Main.Panel.Outs._Pin", so entry 2 is named "Main.Panel.Outs._Pin2".
    const std::string Prefix = (ListRoot ? ListRoot->GetName() : std::string()) + "." +
                               (FOwner ? FOwner->GetName() : std::string()) + "." +
                               XNPropertyPath(FOwner, this, true) + "._Pin";
    // Placeholders for the missing items, named as the items will be.
    while (Entries <= AIndex) {
      // Substitute maps the name onto the current root when it was saved under another form name.
      const std::string N = Substitute(Prefix + std::to_string(Entries));
      TXNBasicPin* Item = XNLivePinList().GetByNameCreate(ListRoot, AType, N, N, N);
      // Only a placeholder fills a missing item: a pin of another component
      // that the name happens to find is not the list's to own, nor is a
      // placeholder that stands in another list (whose owner bears the same
      // name, so that its items are named as this list's are).
      if (!Item || !Item->IsPlaceholder() || static_cast<TXNUnloadedPin*>(Item)->IsOwnedByList())
        return;
      Add(Item);
      std::lock_guard<TRecursiveSpinLock> G(FItemsGuard);
      const Integer Now = static_cast<Integer>(FPinsList.size());
      // If Add did not lengthen the list, no more placeholders are added and the link is not made.
      if (Now == Entries)
        return; // the pin of that name took a placeholder's place instead
      Entries = Now;
    }
    // The loop has made entries up to AIndex, so this index now exists.
    P = ItemAt(AIndex).Pin;
    if (!P)
      return;
  }
  // The item's full name is passed to every lookup below as the third argument.
  const std::string From = P->GetFullName(true);
  // The other end is found by its ident and display names, both mapped through Substitute.
  TXNBasicPin* Q = XNLivePinList().GetByNameCreate(ListRoot, AOtherType, Substitute(AIdentName),
                                                   Substitute(ADisplayName), From);
  TXNBasicPin* After = nullptr;
  // The after pin is looked up only when a name was given; otherwise After stays null.
  if (!AAfterName.empty()) {
    const std::string A = Substitute(AAfterName);
    After = XNLivePinList().GetByNameCreate(ListRoot, ptSink, A, A, From);
  }
  // Placeholders made here for a link that is refused go when the reading
  // ends (XNReadingLinks).
  if (P->ConnectAfter(Q, After))
    if (auto* PA = dynamic_cast<TXNUnloadedPin*>(After))
      PA->AddReferrer(Q);
}
