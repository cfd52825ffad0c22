// The pin object model: registries, listeners, operations, names, the life
// of a pin and the converter base. Linking is in XNPinLinks.cpp, sending in
// XNPinSend.cpp.
#include "pins/XNPins.h"

#include "pins/XNStdTypes.h"
#include "platform/ModuleStart.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

// ---------------------------------------------------------------------------
// Notify operations
// ---------------------------------------------------------------------------

namespace {
// The last operation number handed out; relaxed: the numbers only need to
// differ, nothing is published through them.
constinit std::atomic<Cardinal> GLastOperationID{0};
} // namespace

// Each operation takes the number one above the last one handed out: fetch_add returns the old
// value, so the first operation gets 1 and the next gets 2.
TXNNotifyOperation::TXNNotifyOperation() noexcept
    : FOperationID(GLastOperationID.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

// Answers IXNNotifyOperation itself and passes every other interface to the base.
std::int32_t TXNNotifyOperation::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNNotifyOperation>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

namespace {

// The memory of dropped operations of up to OperationSlot bytes, kept per
// thread. Memory made on one thread and dropped on another moves to the
// other's cache, which is fine: it is plain heap memory of one size. Builds
// that check memory use give every operation its own allocation, so that a
// use after the last release is still found.
#if defined(__SANITIZE_ADDRESS__)
#define ZR_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_CHECKED_MEMORY 1
#endif
#endif
#ifdef ZR_CHECKED_MEMORY
// At depth 0 nothing is cached, so every operation gets and returns its own heap block.
constexpr Cardinal OperationCacheDepth = 0;
#else
// At most this many free blocks wait per thread; a block dropped when the cache is full goes back
// to the heap.
constexpr Cardinal OperationCacheDepth = 16;
#endif
// Each cached block has this full size, so a block freed by a 40-byte operation can serve a later
// 64-byte one.
constexpr std::size_t OperationSlot = 64;

// The free blocks of one thread, used as a stack: the last block pushed is the first one handed
// out.
struct TOperationCache
{
  Boolean Armed;  // the exit hook of this thread is set
  Boolean Closed; // the thread is ending: memory goes back to the heap
  // The number of filled slots in Items, from 0 to OperationCacheDepth.
  Cardinal Count;
  // Holds at least one slot, so the array stays legal when the depth is 0.
  void* Items[OperationCacheDepth > 0 ? OperationCacheDepth : 1];
};
// Plain zero-filled thread data with no constructor or destructor, so operator new and delete
// reach it without any guard; freeing it is left to TOperationCacheExit.
constinit thread_local TOperationCache GOperationCache __attribute__((tls_model("initial-exec"))){};

// Frees the thread's cached memory when the thread ends. Its first use in a
// thread registers it.
struct TOperationCacheExit
{
  // Empty on purpose: calling it is the first use of the thread_local object, which constructs it
  // and registers its destructor for this thread.
  void Touch() noexcept {}
  // Sets Closed before it empties the stack, so operations freed later during thread teardown go
  // to the heap and do not refill a cache nobody will empty again.
  ~TOperationCacheExit()
  {
    TOperationCache& C = GOperationCache;
    C.Closed = true;
    while (C.Count > 0)
      ::operator delete(C.Items[--C.Count]);
  }
};
thread_local TOperationCacheExit GOperationCacheExit;

} // namespace

// Blocks over OperationSlot come straight from the heap at their own size; smaller ones pop the
// top cached block, or else take a fresh block of the full slot size.
void* TXNNotifyOperation::operator new(std::size_t ASize)
{
  if constexpr (OperationCacheDepth == 0)
    return ::operator new(ASize);
  if (ASize > OperationSlot)
    return ::operator new(ASize);
  TOperationCache& C = GOperationCache;
  if (C.Count > 0)
    return C.Items[--C.Count];
  return ::operator new(OperationSlot);
}

// The size decides where the block came from: over 64 bytes it was a heap block of its own size
// and goes straight back; otherwise it is a full slot and may be cached.
void TXNNotifyOperation::operator delete(void* APtr, std::size_t ASize) noexcept
{
  if constexpr (OperationCacheDepth == 0) {
    ::operator delete(APtr);
  } else if (ASize > OperationSlot) {
    ::operator delete(APtr);
  } else {
    TOperationCache& C = GOperationCache;
    // A thread that is ending, or a full stack, sends the block back to the heap.
    if (C.Closed || C.Count == OperationCacheDepth) {
      ::operator delete(APtr);
      return;
    }
    // The exit hook is set only when a first block is cached, so a thread that never caches never
    // builds the exit object.
    if (!C.Armed) {
      C.Armed = true;
      GOperationCacheExit.Touch();
    }
    // The freed block is pushed on top, so the next operator new on this thread reuses it first.
    C.Items[C.Count++] = APtr;
  }
}

// ---------------------------------------------------------------------------
// Stream type lists and registries
// ---------------------------------------------------------------------------

void TXNPinStreamType::AddType(const TGUID& AID, TXNSubmit ASubmitFunction)
{
  // A known ID keeps its position and only gets the new submit function; a new ID goes at the end.
  const Integer I = IndexOf(AID);
  if (I >= 0)
    Types[static_cast<std::size_t>(I)].SubmitFunction = ASubmitFunction;
  else
    Types.push_back({AID, ASubmitFunction});
}

void TXNPinStreamType::RemoveType(const TGUID& AID)
{
  // An unknown ID is ignored.
  const Integer I = IndexOf(AID);
  if (I >= 0)
    Types.erase(Types.begin() + I);
}

void TXNPinStreamType::SwapPosition(Integer AIndex1, Integer AIndex2)
{
  // No range check here: both indexes must lie within the list.
  std::swap(Types[static_cast<std::size_t>(AIndex1)], Types[static_cast<std::size_t>(AIndex2)]);
}

// A linear search that returns -1 when the ID is absent.
Integer TXNPinStreamType::IndexOf(const TGUID& AID) const noexcept
{
  for (std::size_t I = 0; I < Types.size(); ++I)
    if (Types[I].ID == AID)
      return static_cast<Integer>(I);
  return -1;
}

namespace {
// Written at start-up, read without a lock afterwards (see XNPins.h). Never
// destroyed, so that pins freed at program end may still read them.
std::vector<TXNStreamTypeEntry>& StreamTypes()
{
  // Built on the first call and never deleted, so it can still be read after other statics are
  // gone.
  static auto* const List = new std::vector<TXNStreamTypeEntry>;
  return *List;
}
std::vector<TXNTypeConverterEntry>& Converters()
{
  static auto* const List = new std::vector<TXNTypeConverterEntry>;
  return *List;
}
constinit TModuleStart GStart;
} // namespace

Integer FindStreamTypeEntry(const TGUID& AID)
{
  // Finds the entry for AID or appends one, so it never returns -1; a name and a send function
  // registered for one ID land on the same entry.
  std::vector<TXNStreamTypeEntry>& List = StreamTypes();
  for (std::size_t I = 0; I < List.size(); ++I)
    if (List[I].ID == AID)
      return static_cast<Integer>(I);
  // The new entry has an empty name and no send function until they are set.
  List.push_back({AID, {}, {}, nullptr});
  return static_cast<Integer>(List.size() - 1);
}

void RegisterStreamTypeName(const TGUID& AID, std::string_view AName)
{
  StreamTypes()[static_cast<std::size_t>(FindStreamTypeEntry(AID))].Name = std::string(AName);
}

void RegisterStreamTypeSendFunction(const TGUID& AID, TXNGlobalSubmit ASendFunction)
{
  StreamTypes()[static_cast<std::size_t>(FindStreamTypeEntry(AID))].SendFunction = ASendFunction;
}

// Unlike FindStreamTypeEntry it adds nothing: an unknown ID gives null.
const TXNStreamTypeEntry* XNFindStreamType(const TGUID& AID) noexcept
{
  for (const TXNStreamTypeEntry& E : StreamTypes())
    if (E.ID == AID)
      return &E;
  return nullptr;
}

std::string GetStreamTypeName(const TGUID& AID)
{
  // GUID_NULL gets a fixed text; a registered ID gets its name, which is empty when only a send
  // function was registered; any other ID gets its braced hex text.
  if (AID == GUID_NULL)
    return "NIL ID";
  if (const TXNStreamTypeEntry* E = XNFindStreamType(AID))
    return E->Name;
  return StreamTypeIDToText(AID);
}

std::string StreamTypeIDToText(const TGUID& AID)
{
  // The braced form is 38 characters, so with its terminator it fits in 40.
  char Text[40];
  std::snprintf(Text, sizeof Text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                unsigned(AID.D1), unsigned(AID.D2), unsigned(AID.D3), AID.D4[0], AID.D4[1],
                AID.D4[2], AID.D4[3], AID.D4[4], AID.D4[5], AID.D4[6], AID.D4[7]);
  return Text;
}

Integer XNStreamTypeCount() noexcept
{
  return static_cast<Integer>(StreamTypes().size());
}

const TXNStreamTypeEntry& XNStreamTypeAt(Integer AIndex)
{
  // at() throws std::out_of_range for an index outside the list.
  return StreamTypes().at(static_cast<std::size_t>(AIndex));
}

void RegisterFormatConverter(const TGUID& AInputID, const TGUID& AOutputID,
                             TXNFormatConverterClass AClass)
{
  // The class must be non-null, derive from TXNFormatConverter and have a NewComponent function,
  // because ReadStateConverter builds instances through it.
  if (!AClass || !AClass->InheritsFrom(TXNFormatConverter::StaticClass()) || !AClass->NewComponent)
    throw EComponentError("A format converter class must derive from TXNFormatConverter and be creatable");
  // A pair that is already registered keeps its place and gets the new class.
  for (TXNTypeConverterEntry& E : Converters())
    if (E.InputID == AInputID && E.OutputID == AOutputID) {
      E.ConverterClass = AClass;
      return;
    }
  Converters().push_back({AInputID, AOutputID, AClass});
}

TXNFormatConverterClass FindFormatConverter(const TGUID& AInputID, const TGUID& AOutputID) noexcept
{
  // Only an exact input and output pair matches; there is no search through chains of converters,
  // and null means no converter.
  for (const TXNTypeConverterEntry& E : Converters())
    if (E.InputID == AInputID && E.OutputID == AOutputID)
      return E.ConverterClass;
  return nullptr;
}

Integer XNConverterCount() noexcept
{
  return static_cast<Integer>(Converters().size());
}

const TXNTypeConverterEntry& XNConverterAt(Integer AIndex)
{
  return Converters().at(static_cast<std::size_t>(AIndex));
}

void XNPinsStart()
{
  GStart.Start([] {
    // The standard types are registered before the name index starts.
    XNStdTypesRegister();
    XNNameIndexStart();
  });
}

void XNPinsStop()
{
  // The placeholders are freed while the name index still runs; the two registries are cleared
  // last.
  GStart.Stop([] {
    // Placeholders nobody loaded go with the module.
    XNFreePlaceholders();
    XNNameIndexStop();
    StreamTypes().clear();
    Converters().clear();
  });
}

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

std::int32_t TXNListener::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  // Answers IXNListener itself and passes every other interface to the base.
  if (QueryInterfaceOf<IXNListener>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

namespace {
// Listeners added now: a raise without listeners costs one relaxed load.
constinit std::atomic<Integer> GListenerCount{0};

// Guarded by XNListenerLock(). Never destroyed, as the lock.
std::vector<TRef<IXNListener>>& Listeners()
{
  static auto* const List = new std::vector<TRef<IXNListener>>;
  return *List;
}

// Calls ACall on every listener (first to last when AForward), each holding
// its own reference, and swallows what a listener raises.
template <class F>
void Raise(Boolean AForward, F&& ACall) noexcept
{
  // Read without the lock, so a listener added at the same moment may or may not hear this event.
  if (GListenerCount.load(std::memory_order_relaxed) == 0)
    return;
  try {
    std::lock_guard<TXNCriticalSection> Guard(XNListenerLock());
    // Each copied entry holds its own reference, so a listener that removes itself during the call
    // leaves the loop's list whole.
    std::vector<TRef<IXNListener>> List = Listeners(); // a listener may remove itself
    const std::size_t N = List.size();
    for (std::size_t K = 0; K < N; ++K) {
      // When AForward is false the order is reversed: with 3 listeners, K=0 calls index 2.
      IXNListener* L = List[AForward ? K : N - 1 - K].Get();
      try {
        ACall(L);
      } catch (...) {
        // A listener's failure is its own; the others still hear the event.
      }
    }
  } catch (...) {
    // Out of memory for the copy: the event goes unheard.
  }
}
} // namespace

void XNAddListener(const TRef<IXNListener>& AListener)
{
  // A null listener is ignored. The same listener added twice is kept twice and then hears each
  // event twice.
  if (!AListener)
    return;
  std::lock_guard<TXNCriticalSection> Guard(XNListenerLock());
  Listeners().push_back(AListener);
  // Written under the lock, so the count matches the list after every change.
  GListenerCount.store(static_cast<Integer>(Listeners().size()), std::memory_order_relaxed);
}

void XNRemoveListener(const TRef<IXNListener>& AListener)
{
  std::lock_guard<TXNCriticalSection> Guard(XNListenerLock());
  std::vector<TRef<IXNListener>>& List = Listeners();
  // Removes only the first entry equal to AListener; a listener that is not in the list changes
  // nothing.
  for (auto It = List.begin(); It != List.end(); ++It)
    if (*It == AListener) {
      List.erase(It);
      break;
    }
  GListenerCount.store(static_cast<Integer>(List.size()), std::memory_order_relaxed);
}

void XNRaisePinCreated(TXNBasicPin* APin)
{
  Raise(true, [&](IXNListener* L) { L->PinCreated(APin); });
}
// Destroying, removing and disconnecting events, as well as PinChanged, reach the listeners last
// to first; the other events go first to last.
void XNRaisePinDestroying(TXNBasicPin* APin, Boolean AOwnerDestroying)
{
  Raise(false, [&](IXNListener* L) { L->PinDestroying(APin, AOwnerDestroying); });
}
void XNRaisePinChanged(TXNBasicPin* APin)
{
  Raise(false, [&](IXNListener* L) { L->PinChanged(APin); });
}
void XNRaisePinConnected(TXNBasicPin* APin, TXNPinObject* ATarget)
{
  Raise(true, [&](IXNListener* L) { L->PinConnected(APin, ATarget); });
}
void XNRaisePinDisconnecting(TXNBasicPin* APin, TXNPinObject* ATarget)
{
  Raise(false, [&](IXNListener* L) { L->PinDisconnecting(APin, ATarget); });
}
void XNRaisePinListCreated(TXNPinList* AList)
{
  Raise(true, [&](IXNListener* L) { L->PinListCreated(AList); });
}
void XNRaisePinListDestroying(TXNPinList* AList)
{
  Raise(false, [&](IXNListener* L) { L->PinListDestroying(AList); });
}
void XNRaisePinListChanged(TXNPinList* AList)
{
  Raise(true, [&](IXNListener* L) { L->PinListChanged(AList); });
}
void XNRaisePinListPinAdded(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex)
{
  Raise(true, [&](IXNListener* L) { L->PinListPinAdded(AList, APin, AIndex); });
}
void XNRaisePinListPinRemoved(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex)
{
  Raise(false, [&](IXNListener* L) { L->PinListPinRemoved(AList, APin, AIndex); });
}
void XNRaisePinListPinsSwapped(TXNPinList* AList, TXNBasicPin* APin1, Integer AIndex1,
                               Integer AIndex2, TXNBasicPin* APin2)
{
  Raise(true, [&](IXNListener* L) { L->PinListPinsSwapped(AList, APin1, AIndex1, AIndex2, APin2); });
}
void XNRaiseDispatcherCreated(TXNStateDispatcher* ADispatcher)
{
  Raise(true, [&](IXNListener* L) { L->DispatcherCreated(ADispatcher); });
}
void XNRaiseDispatcherDestroying(TXNStateDispatcher* ADispatcher, Boolean AFlag)
{
  Raise(false, [&](IXNListener* L) { L->DispatcherDestroying(ADispatcher, AFlag); });
}
void XNRaiseDispatcherChanged(TXNStateDispatcher* ADispatcher)
{
  Raise(true, [&](IXNListener* L) { L->DispatcherChanged(ADispatcher); });
}

// ---------------------------------------------------------------------------
// TXNObjectList
// ---------------------------------------------------------------------------

std::int32_t TXNObjectList::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNObjectList>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TObject* TXNObjectList::GetItem(Integer AIndex) const
{
  // An index outside 0..Count-1 throws EListError and never reads past the vector.
  if (AIndex < 0 || AIndex >= GetCount())
    throw EListError(Format(SListIndexError, AIndex));
  return FItems[static_cast<std::size_t>(AIndex)];
}

// Accepts null and duplicate items and returns the new item's index, which is the last one.
Integer TXNObjectList::Add(TObject* AItem)
{
  FItems.push_back(AItem);
  return GetCount() - 1;
}

void TXNObjectList::SetItem(Integer AIndex, TObject* AItem)
{
  if (AIndex < 0 || AIndex >= GetCount())
    throw EListError(Format(SListIndexError, AIndex));
  FItems[static_cast<std::size_t>(AIndex)] = AItem;
}

// ---------------------------------------------------------------------------
// Names and roots
// ---------------------------------------------------------------------------

TComponent* XNComponentRoot(TComponent* AComponent) noexcept
{
  // Climbs the owners and stops at a form or a frame, at a component whose owner derives from
  // TApplication, or at one with no owner. For a button on a panel on a form it returns the form;
  // null gives null.
  TComponent* C = AComponent;
  while (C && C->GetOwner() && !C->GetOwner()->InheritsFrom("TApplication") &&
         !C->InheritsFrom("TCustomForm") && !C->InheritsFrom("TFrame"))
    C = C->GetOwner();
  return C;
}

TComponent* XNOwnerComponent(TPersistent* AObject) noexcept
{
  // Starts with AObject itself, then walks GetOwner until it meets a TComponent.
  for (TPersistent* P = AObject; P; P = P->GetOwner())
    if (auto* C = dynamic_cast<TComponent*>(P))
      return C;
  return nullptr;
}

namespace {

// A depth-first search through published object properties for one target object; Visited stops
// the search from entering any object twice, so cycles end.
struct TPathSearch
{
  const TObject* Target;
  Boolean IdentForm;
  std::vector<const TObject*> Visited;

  // Returns true for an object already met; otherwise it records the object and returns false.
  Boolean Seen(const TObject* AObject)
  {
    if (std::find(Visited.begin(), Visited.end(), AObject) != Visited.end())
      return true;
    Visited.push_back(AObject);
    return false;
  }

  // The published properties of AObject in declared order; the first hit wins.
  Boolean Search(const TPersistent* AObject, const std::string& APrefix, std::string& APath)
  {
    for (const TPropInfo* P : AObject->ClassType().GetProps()) {
      if (P->PropType->Storage != psObject)
        continue;
      TObject* V = P->Access->GetObj(AObject);
      if (!V)
        continue;
      const std::string Name = APrefix + std::string(P->Name);
      if (V == Target) {
        APath = Name;
        return true;
      }
      // A pin list holding the target ends the search with the pin's index ("Outputs._Pin2") in
      // ident form, or with the list's own name for that pin otherwise.
      if (const auto* List = dynamic_cast<const TXNObject*>(V)) {
        const auto* Pin = dynamic_cast<const TXNBasicPin*>(Target);
        const Integer Index = Pin ? List->IndexOfListPin(Pin) : -1;
        if (Index >= 0) {
          APath = Name + "." + (IdentForm ? "_Pin" + std::to_string(Index) : List->ListPinName(Index));
          return true;
        }
      }
      if (const auto* Coll = dynamic_cast<const TCollection*>(V)) {
        if (Seen(Coll))
          continue;
        for (Integer I = 0; I < Coll->Count(); ++I) {
          const TCollectionItem* Item = Coll->Items(I);
          if (Seen(Item))
            continue;
          // Collection items appear as "Items._Item3." in ident form and as "Items[3]." otherwise.
          const std::string ItemPart =
              IdentForm ? Name + "._Item" + std::to_string(I) + "." : Name + "[" + std::to_string(I) + "].";
          if (Search(Item, ItemPart, APath))
            return true;
        }
        continue;
      }
      const auto* Sub = dynamic_cast<const TPersistent*>(V);
      // Properties whose value is a component are not searched into; only owned persistent
      // sub-objects are.
      if (!Sub || dynamic_cast<const TComponent*>(Sub) || Seen(Sub))
        continue;
      if (Search(Sub, Name + ".", APath))
        return true;
    }
    return false;
  }
};

} // namespace

// Returns an empty path for a null argument, for a target that is not found, or when a property
// getter throws. Visited starts with AOwner, so a property that points back at the owner is not
// searched.
std::string XNPropertyPath(const TPersistent* AOwner, const TObject* ATarget, Boolean AIdentForm)
{
  if (!AOwner || !ATarget)
    return {};
  try {
    TPathSearch S{ATarget, AIdentForm, {AOwner}};
    std::string Path;
    if (S.Search(AOwner, {}, Path))
      return Path;
  } catch (...) {
    // A getter that raises leaves the pin without a path.
  }
  return {};
}

// ---------------------------------------------------------------------------
// TXNObject, TXNPinObject
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNObject)
ZR_PUBLISHED(TXNPinObject)

TXNObject::TXNObject() : FIntLock(TXNLock::Create()) {}

TRef<IXNLockSection> TXNObject::ReadLock()
{
  return FIntLock->ReadSection(nullptr);
}

TRef<IXNLockSection> TXNObject::WriteLock()
{
  return FIntLock->WriteSection(nullptr);
}

TRef<IXNLockSection> TXNObject::UnlockAll()
{
  return FIntLock->UnlockAll();
}

// The base holds no list pins: every pin gives -1.
Integer TXNObject::IndexOfListPin(const TXNBasicPin* /*APin*/) const noexcept
{
  return -1;
}

std::string TXNObject::ListPinName(Integer /*AIndex*/) const
{
  return {};
}

void TXNPinObject::RemovePinReferences(TXNBasicPin* /*APin*/) {}
void TXNPinObject::ReplacePinReferences(TXNBasicPin* /*AOldPin*/, TXNBasicPin* /*ANewPin*/) {}
void TXNPinObject::SetAfterPinByName(TXNBasicPin* /*APin*/, const std::string& /*AAfterPinName*/) {}
std::string TXNPinObject::GetAfterPinDisplayName(TXNBasicPin* /*APin*/)
{
  return {};
}

// ---------------------------------------------------------------------------
// The live-pin list
// ---------------------------------------------------------------------------

/// An intrusive list in creation order, guarded by the registry lock.
struct TXNLivePins
{
  // The two ends of the list and its length, changed only under the registry lock.
  static inline TXNBasicPin* First = nullptr;
  static inline TXNBasicPin* Last = nullptr;
  static inline Integer Count = 0;

  // Caller holds the registry lock.
  static void Add(TXNBasicPin* APin) noexcept
  {
    // Appends at the tail and adds the pin to the name index.
    APin->FPrevLive = Last;
    APin->FNextLive = nullptr;
    (Last ? Last->FNextLive : First) = APin;
    Last = APin;
    ++Count;
    XNNameIndexAdd(APin);
  }
  static void Remove(TXNBasicPin* APin) noexcept
  {
    // A pin with no previous link that is not First is not in the list; after a removal both links
    // are null, so removing the same pin again does nothing.
    if (!APin->FPrevLive && First != APin)
      return; // not in the list
    XNNameIndexRemove(APin);
    (APin->FPrevLive ? APin->FPrevLive->FNextLive : First) = APin->FNextLive;
    (APin->FNextLive ? APin->FNextLive->FPrevLive : Last) = APin->FPrevLive;
    APin->FPrevLive = APin->FNextLive = nullptr;
    --Count;
  }
  // A snapshot in creation order; Count only sizes the reserve.
  static std::vector<TXNBasicPin*> All()
  {
    std::vector<TXNBasicPin*> R;
    R.reserve(static_cast<std::size_t>(Count));
    for (TXNBasicPin* P = First; P; P = P->FNextLive)
      R.push_back(P);
    return R;
  }
};

// The pins in the snapshot can be destroyed once the lock is released.
std::vector<TXNBasicPin*> XNLivePins()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return TXNLivePins::All();
}

Integer XNLivePinCount()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return TXNLivePins::Count;
}

// ---------------------------------------------------------------------------
// TXNBasicPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNBasicPin,
  ZR_PROPERTY(Name, &TXNBasicPin::GetName),
  ZR_PROPERTY(ConnectedPinCount, &TXNBasicPin::GetConnectedPinCount),
  ZR_PROPERTY(ConnectedDispatcherCount, &TXNBasicPin::GetConnectedDispatcherCount))

namespace {
// The module's start by its first pin, when nobody started it before;
// stopped when the program ends.
struct TPinsUnit
{
  TPinsUnit() { XNPinsStart(); }
  ~TPinsUnit() { XNPinsStop(); }
  TPinsUnit(const TPinsUnit&) = delete;
  TPinsUnit& operator=(const TPinsUnit&) = delete;
};
// A function-local static: built by the first pin, once even when threads race, and destroyed at
// program exit, which stops the module.
void EnsurePinsStarted()
{
  static TPinsUnit Unit;
}
} // namespace

// The destroy lock is built over the pin's own lock.
TXNBasicPin::TXNBasicPin() : FDestroyLock(TXNDestroyLock::Create(TRef<IXNLock>(FIntLock.Get())))
{
  EnsurePinsStarted();
}

void TXNBasicPin::AfterConstruction()
{
  TXNPinObject::AfterConstruction();
  // Joins the live pins only when whole: a pin that goes on another thread
  // calls RemovePinReferences on every live pin, which must not meet one
  // whose constructors are still running.
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    TXNLivePins::Add(this);
  }
  // The creation event goes out while the pin's write lock is held.
  TRef<IXNLockSection> W = WriteLock();
  XNRaisePinCreated(this);
}

// The steps run in this order: refuse new links, wait and unlink, tell the listeners with every
// lock released, leave the live list, then clear the references other pins and dispatchers hold to
// this pin.
void TXNBasicPin::BeforeDestruction() noexcept
{
  TXNPinObject::BeforeDestruction();
  // From here the pin takes no new link (a link made meanwhile would outlive
  // the pin).
  FPinDestroying.store(true, std::memory_order_release);
  Boolean OwnerDestroying = false;
  try {
    // Waits for this pin's deliveries in progress on other threads.
    TRef<IXNDestroyLockSection> D = FDestroyLock->DestroyLock();
    Disconnect();
    OwnerDestroying = IsDesigning() && IsOwnerDestroying();
  } catch (...) {
    // Unlinking ran out of memory: the pin goes anyway; the links it keeps
    // are removed with the references below.
  }
  try {
    TRef<IXNLockSection> U = UnlockAll();
    XNRaisePinDestroying(this, OwnerDestroying);
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    TXNLivePins::Remove(this);
    // When RemoveOwnReferences returns false, every other live pin is asked to drop its references
    // to this pin, newest first.
    if (!RemoveOwnReferences())
      for (TXNBasicPin* P = TXNLivePins::Last; P; P = P->FPrevLive)
        P->RemovePinReferences(this);
    XNDispatchersRemovePinReferences(this);
  } catch (...) {
    // Even after a failure the pin leaves the live list, so no walk of the list can reach it once
    // it is freed.
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    TXNLivePins::Remove(this);
  }
  // Placeholders that only this pin still needed go now that no lock is held.
  XNReleaseOrphanPlaceholders();
  // Tells the destructor that the unlinking steps ran.
  FDestroyed = true;
}

TXNBasicPin::~TXNBasicPin()
{
  assert(FDestroyed && "a pin is freed with Free (or a TObjectPtr), which unlinks it first");
  // A pin freed without BeforeDestruction still leaves the live list here.
  if (!FDestroyed) {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    TXNLivePins::Remove(this);
  }
  // As in BeforeDestruction, this waits for deliveries still running before the memory goes.
  TRef<IXNDestroyLockSection> D = FDestroyLock->DestroyLock();
  // Clears the editor's pointer to this pin, so the editor does not keep a dangling pointer.
  if (CurrentEditorPtr)
    *CurrentEditorPtr = nullptr;
}

// Only IXNStream is answered; any other interface gives null and E_NOINTERFACE without asking a
// base class.
std::int32_t TXNBasicPin::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNStream>(this, AIID, AObj))
    return S_OK;
  *AObj = nullptr;
  return E_NOINTERFACE;
}

// Swaps a stored root prefix for the current root. With load form "Form1" and root "Form2",
// "form1.Button1.Out" becomes "Form2.Button1.Out"; the prefix is compared ignoring case and
// includes the dot, so "Form1X.Out" stays as it is.
std::string TXNBasicPin::SubstituteFormName(const std::string& AName) const
{
  if (FLoadFormName.empty())
    return AName;
  const std::string Prefix = FLoadFormName + ".";
  if (AName.size() < Prefix.size() || !SameText(std::string_view(AName).substr(0, Prefix.size()), Prefix))
    return AName;
  return GetRootName() + "." + AName.substr(Prefix.size());
}

Boolean TXNBasicPin::IsOwnerDestroying() const
{
  return false;
}

void TXNBasicPin::RemoveLink(TXNBasicPin* /*APin*/, Boolean /*AKeepPlaceholder*/) {}
void TXNBasicPin::AddLink(TXNBasicPin* /*APin*/, TXNBasicPin* /*ANotifyAfterPin*/) {}
void TXNBasicPin::ReleaseIfOrphan() {}
void TXNBasicPin::BeforeDisconnect() {}

Boolean TXNBasicPin::CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                     Boolean AUseConverters)
{
  // Without an after pin only the plain connect check runs; with one, the state-link check
  // decides.
  if (!ANotifyAfterPin)
    return CheckConnect(AOtherPin, AUseConverters);
  return StateCanConnectAfter(AOtherPin, ANotifyAfterPin, AUseConverters);
}

Boolean TXNBasicPin::DirectDependsOn(TXNBasicPin* AOtherPin)
{
  return DependsOn(AOtherPin);
}

TGUID TXNBasicPin::GetConnectionID(TXNBasicPin* /*AOtherPin*/)
{
  return GUID_NULL;
}

Boolean TXNBasicPin::IsConnected()
{
  return IsStateConnected();
}

Boolean TXNBasicPin::IsStateConnected()
{
  return FDispatcher.load(std::memory_order_relaxed) != nullptr;
}

Boolean TXNBasicPin::IsConnectedTo(TXNBasicPin* AOtherPin)
{
  return IsConnectedByStateTo(AOtherPin);
}

Boolean TXNBasicPin::IsConnectedToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  return IsConnectedByStateToAfter(AOtherPin, ANotifyAfterPin);
}

Boolean TXNBasicPin::IsConnectedToState(TXNStateDispatcher* ADispatcher)
{
  return ADispatcher && FDispatcher.load(std::memory_order_relaxed) == ADispatcher;
}

Boolean TXNBasicPin::IsConnectedByConverterTo(TXNBasicPin* /*AOtherPin*/)
{
  return false;
}

Integer TXNBasicPin::GetConnectedPinCount() const
{
  return 0;
}

TXNBasicPin* TXNBasicPin::GetConnectedPin(Integer /*AIndex*/) const
{
  return nullptr;
}

TXNBasicPin* TXNBasicPin::GetConnectedAfterPin(Integer AIndex)
{
  // In the base GetConnectedPin gives null, so the after pin is looked up for null.
  return GetNotifyAfterPin(GetConnectedPin(AIndex));
}

Integer TXNBasicPin::GetConnectedDispatcherCount() const
{
  // A pin is in at most one state link: the count is 0 or 1.
  return FDispatcher.load(std::memory_order_relaxed) ? 1 : 0;
}

TXNStateDispatcher* TXNBasicPin::GetConnectedDispatcher() const
{
  return FDispatcher.load(std::memory_order_relaxed);
}

Boolean TXNBasicPin::Connect(TXNBasicPin* AOtherPin)
{
  return ConnectAfter(AOtherPin, nullptr);
}

TXNNotifyResult TXNBasicPin::Notify(IXNNotifyOperation* /*AOperation*/)
{
  return {};
}

void TXNBasicPin::SetInEditor(Boolean /*AValue*/) {}

// The state-link operations are in XNStateLinks.cpp.

// Stored links and placeholders: XNPinStreaming.cpp and XNPlaceholders.cpp.

TComponent* TXNBasicPin::GetRoot() const
{
  return XNComponentRoot(XNOwnerComponent(GetOwner()));
}

// The text before the first dot of the full ident name: "Form1.Button1.Out" gives "Form1", and a
// name with no dot gives an empty string.
std::string TXNBasicPin::GetRootName() const
{
  const std::string Full = GetFullIdentName(true);
  const std::size_t Dot = Full.find('.');
  return Dot == std::string::npos ? std::string() : Full.substr(0, Dot);
}

std::string TXNBasicPin::GetSaveName() const
{
  return GetName();
}

// The text between the first and the last dot: "Form1.Panel.Items[0].Out" gives "Panel.Items[0]";
// a name with at most one dot gives an empty string.
std::string TXNBasicPin::GetOwnerName() const
{
  std::string Full = GetFullIdentName(true);
  const std::size_t First = Full.find('.');
  if (First == std::string::npos)
    return {};
  Full.erase(0, First + 1);
  const std::size_t Last = Full.rfind('.');
  if (Last == std::string::npos)
    return {};
  Full.erase(Last);
  return Full;
}

Boolean TXNBasicPin::QueryStreamInterface(const TGUID& AID)
{
  // A pin's interfaces do not count (IXNStream), so the reference the query
  // took needs no release; Obj points at an interface of unknown type.
  void* Obj = nullptr;
  // Only the result code matters here; the pointer returned is not used.
  return QueryInterface(AID, &Obj) == S_OK;
}

// ---------------------------------------------------------------------------
// TXNPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNPin)

namespace {
// Pins disregard the design state when set; nothing in this system sets it.
constinit std::atomic<Boolean> GIgnoreDesignState{false};
} // namespace

// The root name is cached at construction, so GetRootName still has a value once the owner has no
// root.
TXNPin::TXNPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock)
    : FOwner(AOwner), FOwnerLock(std::move(AOwnerLock)),
      FOwnerLockObj(FOwnerLock ? FOwnerLock->Instance() : nullptr)
{
  if (TComponent* C = XNOwnerComponent(FOwner))
    if (TComponent* Root = XNComponentRoot(C))
      FLastRootName = Root->GetName();
}

TRef<IXNLockSection> TXNPin::ReadLock()
{
  return OwnRead();
}

TRef<IXNLockSection> TXNPin::WriteLock()
{
  return OwnWrite();
}

// True only while the pin's root component is being destroyed.
Boolean TXNPin::IsOwnerDestroying() const
{
  TComponent* Root = GetRoot();
  return Root && Root->ComponentState().Contains(csDestroying);
}

Boolean TXNPin::IsDesigning() const
{
  TComponent* C = XNOwnerComponent(FOwner);
  return C && C->ComponentState().Contains(csDesigning) &&
         !GIgnoreDesignState.load(std::memory_order_relaxed);
}

// Holds both the owner's write lock and the link guard, so readers that take only the guard also
// see a whole list.
void TXNPin::AddType(const TGUID& AID, TXNSubmit ASubmitFunction)
{
  TRef<IXNLockSection> W = OwnWrite();
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  FStreamType.AddType(AID, ASubmitFunction);
}

void TXNPin::RemoveType(const TGUID& AID)
{
  TRef<IXNLockSection> W = OwnWrite();
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  FStreamType.RemoveType(AID);
}

// Returns a copy made under the guard, so the caller can read it without a lock.
TXNPinStreamType TXNPin::StreamTypes() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return FStreamType;
}

// GUID_NULL or an unknown type gives an empty function; a type added without a function falls back
// to DefaultNotifyDispatcher bound to this pin, which needs const removed.
TXNSubmit TXNPin::OwnSubmitFunction(const TGUID& AID) const
{
  if (AID == GUID_NULL)
    return {};
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  const Integer I = FStreamType.IndexOf(AID);
  if (I < 0)
    return {};
  const TXNSubmit F = FStreamType.GetSubmitFunc(I);
  if (F)
    return F;
  return MakeEvent<&TXNPin::DefaultNotifyDispatcher>(const_cast<TXNPin*>(this));
}

// The registry is written at start-up and read without a lock: no pin lock is
// needed to look the type up.
TXNNotifyResult TXNPin::DefaultNotifyDispatcher(IXNStream* AHandler, PDataTypeID ADataTypeID,
                                                IXNNotifyOperation* AOperation, TXNNotifyState AState)
{
  // A null type pointer, an unknown type, or a type with no send function gives an empty result.
  const TXNStreamTypeEntry* E = ADataTypeID ? XNFindStreamType(*ADataTypeID) : nullptr;
  if (!E || !E->SendFunction)
    return {};
  return E->SendFunction(this, AHandler, ADataTypeID, AOperation, AState);
}

// Builds "Button1.Output", or "Button1.Pins._Pin2" for a list pin in ident form, and with
// AIncludeRootForm adds the root in front: "Form1.Button1.Output". While the owner is being
// destroyed only "Button1." remains.
std::string TXNPin::BuildName(Boolean AIdentForm, Boolean AIncludeRootForm) const
{
  if (!FOwner)
    return "(No owner)";
  TComponent* OwnerComp = dynamic_cast<TComponent*>(FOwner);
  std::string Name = OwnerComp ? OwnerComp->GetName() : FOwner->GetNamePath();
  Name += '.';
  const Boolean Destroying = OwnerComp && OwnerComp->ComponentState().Contains(csDestroying);
  if (!Destroying) {
    if (const TXNObject* List = GetOwnerPinList()) {
      Name += XNPropertyPath(FOwner, List, AIdentForm);
      const Integer Index = List->IndexOfListPin(this);
      Name += AIdentForm ? "._Pin" + std::to_string(Index) : "." + List->ListPinName(Index);
    } else {
      Name += XNPropertyPath(FOwner, this, AIdentForm);
    }
  }
  if (AIncludeRootForm)
    Name = GetRootName() + "." + Name;
  return Name;
}

std::string TXNPin::GetFullName(Boolean AIncludeRootForm) const
{
  return BuildName(false, AIncludeRootForm);
}

std::string TXNPin::GetFullIdentName(Boolean AIncludeRootForm) const
{
  return BuildName(true, AIncludeRootForm);
}

namespace {
std::string AfterFirstDot(const std::string& AName)
{
  const std::size_t Dot = AName.find('.');
  // Everything after the first dot, or an empty string when there is no dot.
  return Dot == std::string::npos ? std::string() : AName.substr(Dot + 1);
}
} // namespace

std::string TXNPin::GetName() const
{
  // Drops the owner part of the name: "Button1.Output" gives "Output".
  return FOwner ? AfterFirstDot(GetFullName(false)) : GetFullName(false);
}

std::string TXNPin::GetSaveName() const
{
  return FOwner ? AfterFirstDot(GetFullIdentName(false)) : GetFullIdentName(false);
}

std::string TXNPin::GetRootName() const
{
  // A pin with no owner uses the base rule, which reads its own full ident name.
  if (!FOwner)
    return TXNBasicPin::GetRootName();
  TComponent* C = XNOwnerComponent(FOwner);
  std::lock_guard<TRecursiveSpinLock> Guard(FRootNameGuard);
  // An owner with an owner of its own refreshes the cache. An owner that is a root itself gives
  // its own name only while the cache is empty; every other case returns the cached name.
  if (C && C->GetOwner()) {
    if (TComponent* Root = XNComponentRoot(C))
      FLastRootName = Root->GetName();
  } else if (C && FLastRootName.empty()) {
    // The owner is a root itself.
    return C->GetName();
  }
  return FLastRootName;
}


// ---------------------------------------------------------------------------
// TXNFormatConverter
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNFormatConverter,
  ZR_PROPERTY(InputPin, &TXNFormatConverter::InputPin),
  ZR_PROPERTY(OutputPin, &TXNFormatConverter::OutputPin))

TXNFormatConverter::TXNFormatConverter(TComponent* /*AOwner*/)
    : TComponent(nullptr), FLock(TXNLock::Create())
{
}

// Both pins are unlinked before they are released, so no link keeps pointing at a freed pin.
TXNFormatConverter::~TXNFormatConverter()
{
  // Other threads that reach the pins meanwhile pass instead of waiting.
  TRef<IXNLockSection> Stop = FLock->StopLock();
  if (FInputPin)
    FInputPin->Disconnect();
  if (FOutputPin)
    FOutputPin->Disconnect();
  FInputPin.reset();
  FOutputPin.reset();
}

void TXNFormatConverter::BeforeDestruction() noexcept
{
  TComponent::BeforeDestruction();
  try {
    // Only the input pin is unlinked here; both pins are unlinked again in the destructor.
    TRef<IXNLockSection> U = FLock->UnlockAll();
    if (FInputPin)
      FInputPin->Disconnect();
  } catch (...) {
    // The destructor disconnects again.
  }
}

std::int32_t TXNFormatConverter::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IXNFormatConverter>(this, AIID, AObj))
    return S_OK;
  *AObj = nullptr;
  return E_NOINTERFACE;
}

// Relaxed, as adding a holder publishes nothing.
std::int32_t TXNFormatConverter::AddRef() noexcept
{
  return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t TXNFormatConverter::Release() noexcept
{
  // acq_rel: the thread that frees sees every write of the other holders.
  const Integer N = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The last release frees the converter, and with it its pins.
  if (N == 0)
    Free();
  return N;
}

TXNNotifyResult TXNFormatConverter::PassUpstream(IXNNotifyOperation* AOperation)
{
  // With no input pin the default result is returned.
  return FInputPin ? FInputPin->Notify(AOperation) : TXNNotifyResult{};
}

void TXNFormatConverter::AttachInputSource(TXNSourcePin* ASource, const TGUID& ADownType)
{
  if (FInputPin)
    FInputPin->SetFeedingSource(ASource, ADownType);
}

void TXNFormatConverter::DetachInputSource(TXNSourcePin* ASource)
{
  if (FInputPin)
    FInputPin->ClearFeedingSource(ASource);
}

// Takes the given pins; when both are present, the output pin lists the input pin among its
// function sources.
void TXNFormatConverter::SetPins(TXNSinkPin* AInputPin, TXNSourcePin* AOutputPin)
{
  FInputPin.reset(AInputPin);
  FOutputPin.reset(AOutputPin);
  if (FInputPin && FOutputPin)
    FOutputPin->FunctionSources().Add(FInputPin.get());
}

TXNFormatConverter* XNPinConverter(const TXNBasicPin* APin) noexcept
{
  // The converter is the owner of its pins, so any other owner, or a null pin, gives null.
  return APin ? dynamic_cast<TXNFormatConverter*>(APin->GetOwner()) : nullptr;
}
