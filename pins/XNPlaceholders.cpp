// Placeholders, the placeholder list, the lookups of pins by name and the
// index that keeps those lookups cheap.
#include "pins/XNPlaceholders.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace {

std::string AfterFirstDot(const std::string& AName)
{
  const std::size_t Dot = AName.find('.');
  return Dot == std::string::npos ? AName : AName.substr(Dot + 1);
}

// ---------------------------------------------------------------------------
// The placeholder list: owned placeholders in creation order. Guarded by the
// registry lock.
// ---------------------------------------------------------------------------

std::vector<TXNUnloadedPin*>& PlaceholderStore()
{
  static auto* Store = new std::vector<TXNUnloadedPin*>; // outlives every pin
  return *Store;
}

// Takes APin out of the list; true when it was in it. Caller holds the
// registry lock.
Boolean Unlist(TXNUnloadedPin* APin) noexcept
{
  auto& L = PlaceholderStore();
  auto It = std::find(L.begin(), L.end(), APin);
  if (It == L.end())
    return false;
  L.erase(It);
  return true;
}

// Placeholders that may have lost the last pin that needed them while the
// registry lock was held (RemovePinReferences): looked at again once it is
// not. Guarded by the registry lock.
std::vector<TXNUnloadedPin*>& OrphanCandidates()
{
  static auto* L = new std::vector<TXNUnloadedPin*>;
  return *L;
}

// Placeholders that lookups made for stored links being read: the ones that
// no link needs when the reader ends go then. Guarded by the registry lock.
std::vector<TXNUnloadedPin*>& ReaderCandidates()
{
  static auto* L = new std::vector<TXNUnloadedPin*>;
  return *L;
}

// Frees the placeholders of AList that nothing needs. Caller holds no lock.
void ReleaseUnneeded(std::vector<TXNUnloadedPin*>& (*AList)()) noexcept;

Boolean Listed(const TXNBasicPin* APin) noexcept
{
  const auto& L = PlaceholderStore();
  return std::find(L.begin(), L.end(), APin) != L.end();
}

// ---------------------------------------------------------------------------
// The name index
// ---------------------------------------------------------------------------

// Every live pin has a record. A real pin's names depend on its component,
// the components above it and its pin list, so it is indexed lazily: it is
// marked dirty when created and whenever one of those may have changed, and
// the dirty pins are indexed again before the next lookup. A placeholder's
// names never change. Candidates found under a name are checked against the
// pin's current names, so a stale entry never yields a wrong pin.
struct TRecord
{
  std::uint64_t Seq = 0;          // creation order: the order of the live-pin list
  TComponent* Component = nullptr; // the owner, when it is a component
  std::string Ident, IdentNoRoot, Display, DisplayNoRoot;
  Boolean Indexed = false;
  Boolean Dirty = false;
  Boolean Volatile = false; // owner is no component: checked on every lookup
};

using TPinVector = std::vector<TXNBasicPin*>;

struct TPinNameIndex
{
  std::unordered_map<const TXNBasicPin*, TRecord> Pins;
  std::unordered_map<std::string, TPinVector> Ident;   // identifier names, with and without root
  std::unordered_map<std::string, TPinVector> Display; // display names, with and without root
  std::unordered_map<const TComponent*, TPinVector> ByComponent;
  TPinVector Dirty;
  TPinVector Volatile;
  std::uint64_t NextSeq = 0;
  Boolean Broken = false; // an allocation failed: look at every pin again
};

TPinNameIndex& Index()
{
  static auto* I = new TPinNameIndex; // outlives every pin
  return *I;
}

void Erase(TPinVector& AList, const TXNBasicPin* APin) noexcept
{
  auto It = std::find(AList.begin(), AList.end(), APin);
  if (It != AList.end())
    AList.erase(It);
}

void EraseKey(std::unordered_map<std::string, TPinVector>& AMap, const std::string& AKey,
              const TXNBasicPin* APin) noexcept
{
  auto It = AMap.find(AKey);
  if (It == AMap.end())
    return;
  Erase(It->second, APin);
  if (It->second.empty())
    AMap.erase(It);
}

void AddKey(std::unordered_map<std::string, TPinVector>& AMap, const std::string& AKey, TXNBasicPin* APin)
{
  TPinVector& V = AMap[AKey];
  if (std::find(V.begin(), V.end(), APin) == V.end())
    V.push_back(APin);
}

void Unindex(TPinNameIndex& AIndex, const TXNBasicPin* APin, TRecord& ARecord) noexcept
{
  if (!ARecord.Indexed)
    return;
  EraseKey(AIndex.Ident, ARecord.Ident, APin);
  EraseKey(AIndex.Ident, ARecord.IdentNoRoot, APin);
  EraseKey(AIndex.Display, ARecord.Display, APin);
  EraseKey(AIndex.Display, ARecord.DisplayNoRoot, APin);
  ARecord.Indexed = false;
}

// Indexes APin under its current names. False when its name is not whole yet
// (its owner does not publish it yet): it stays dirty.
Boolean Reindex(TPinNameIndex& AIndex, TXNBasicPin* APin, TRecord& ARecord)
{
  Unindex(AIndex, APin, ARecord);
  if (dynamic_cast<TXNPin*>(APin)) {
    // A pin's names with root are its root's name, "." and the names
    // without: two searches of the owner's properties instead of four.
    const std::string RootName = APin->GetRootName();
    ARecord.IdentNoRoot = APin->GetFullIdentName(false);
    ARecord.DisplayNoRoot = APin->GetFullName(false);
    ARecord.Ident = RootName + "." + ARecord.IdentNoRoot;
    ARecord.Display = RootName + "." + ARecord.DisplayNoRoot;
  } else {
    ARecord.Ident = APin->GetFullIdentName(true);
    ARecord.IdentNoRoot = APin->GetFullIdentName(false);
    ARecord.Display = APin->GetFullName(true);
    ARecord.DisplayNoRoot = APin->GetFullName(false);
  }
  AddKey(AIndex.Ident, ARecord.Ident, APin);
  AddKey(AIndex.Ident, ARecord.IdentNoRoot, APin);
  AddKey(AIndex.Display, ARecord.Display, APin);
  AddKey(AIndex.Display, ARecord.DisplayNoRoot, APin);
  ARecord.Indexed = true;
  return ARecord.Ident.empty() || ARecord.Ident.back() != '.';
}

void MarkDirty(TPinNameIndex& AIndex, const TXNBasicPin* APin, TRecord& ARecord)
{
  if (ARecord.Dirty || ARecord.Volatile)
    return;
  ARecord.Dirty = true;
  try {
    AIndex.Dirty.push_back(const_cast<TXNBasicPin*>(APin));
  } catch (...) {
    AIndex.Broken = true;
  }
}

// Caller holds the registry lock.
void Refresh(TPinNameIndex& AIndex)
{
  if (AIndex.Broken) {
    AIndex.Broken = false;
    AIndex.Dirty.clear();
    for (auto& [P, R] : AIndex.Pins) {
      R.Dirty = false;
      MarkDirty(AIndex, P, R);
    }
  }
  if (AIndex.Dirty.empty())
    return;
  TPinVector Work;
  Work.swap(AIndex.Dirty);
  for (std::size_t I = 0; I < Work.size(); ++I) {
    TXNBasicPin* P = Work[I];
    auto It = AIndex.Pins.find(P);
    if (It == AIndex.Pins.end())
      continue;
    It->second.Dirty = false;
    try {
      if (!Reindex(AIndex, P, It->second))
        MarkDirty(AIndex, P, It->second);
    } catch (...) {
      // Out of memory: the rest is looked at again next time.
      for (std::size_t J = I; J < Work.size(); ++J)
        if (auto R = AIndex.Pins.find(Work[J]); R != AIndex.Pins.end()) {
          R->second.Dirty = false;
          MarkDirty(AIndex, Work[J], R->second);
        }
      return;
    }
  }
}

// The pins of AComponent and of everything it owns may have new names.
// Caller holds the registry lock.
void MarkSubtree(TPinNameIndex& AIndex, const TComponent* AComponent, Integer ADepth)
{
  if (ADepth > 256) {
    AIndex.Broken = true;
    return;
  }
  if (auto It = AIndex.ByComponent.find(AComponent); It != AIndex.ByComponent.end())
    for (TXNBasicPin* P : It->second)
      if (auto R = AIndex.Pins.find(P); R != AIndex.Pins.end())
        MarkDirty(AIndex, P, R->second);
  for (Integer I = 0; I < AComponent->ComponentCount(); ++I)
    MarkSubtree(AIndex, AComponent->Components(I), ADepth + 1);
}

void ComponentNameChanged(TComponent* AComponent) noexcept
{
  try {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    TPinNameIndex& I = Index();
    // A component being destroyed takes its pins with it; their names no
    // longer name them anyway (see TXNPin::GetFullName).
    if (I.ByComponent.empty() || AComponent->ComponentState().Contains(csDestroying))
      return;
    MarkSubtree(I, AComponent, 0);
  } catch (...) {
    Index().Broken = true;
  }
}

// The names of a candidate as they are now: the record's, after one name is
// built to check that they still hold (a pin renamed in a way the index was
// not told of is indexed again here). Caller holds the registry lock.
const TRecord& Fresh(TPinNameIndex& AIndex, TXNBasicPin* APin, TRecord& ARecord)
{
  if (APin->IsPlaceholder() && ARecord.Indexed)
    return ARecord; // its names never change
  if (ARecord.Volatile || !ARecord.Indexed || APin->GetFullIdentName(true) != ARecord.Ident)
    Reindex(AIndex, APin, ARecord);
  return ARecord;
}

// The exact rules of the lookups, applied to a candidate's current names.
Boolean MatchesIdent(TXNBasicPin* APin, const TRecord& ANames, TComponent* ARoot, const std::string& APinName,
                     const std::string& AShort)
{
  TComponent* R = APin->GetRoot();
  if (R && ARoot && R != ARoot)
    return ANames.Ident == APinName && APin->GetRootName() != ARoot->GetName();
  if (ANames.IdentNoRoot == APinName && (!ARoot || APin->GetRootName() == ARoot->GetName()))
    return true;
  return ANames.Ident == APinName || ANames.Ident == AShort;
}

Boolean MatchesDisplay(TXNBasicPin* APin, const TRecord& ANames, TComponent* ARoot, const std::string& APinName)
{
  TComponent* R = APin->GetRoot();
  if (R && ARoot && R != ARoot)
    return false;
  return ANames.DisplayNoRoot == APinName || ANames.Display == APinName;
}

// The first candidate (in creation order) that AMatch accepts. Caller holds
// the registry lock.
template <class F>
TXNBasicPin* FirstMatch(TPinNameIndex& AIndex, std::initializer_list<const TPinVector*> ALists,
                        Boolean APlaceholdersOnly, F AMatch)
{
  TXNBasicPin* Best = nullptr;
  std::uint64_t BestSeq = std::numeric_limits<std::uint64_t>::max();
  auto Consider = [&](TXNBasicPin* P) {
    auto It = AIndex.Pins.find(P);
    if (It == AIndex.Pins.end() || It->second.Seq >= BestSeq)
      return;
    if (APlaceholdersOnly && !(P->IsPlaceholder() && Listed(P)))
      return;
    if (AMatch(P, Fresh(AIndex, P, It->second))) {
      Best = P;
      BestSeq = It->second.Seq;
    }
  };
  for (const TPinVector* L : ALists)
    if (L) {
      // A copy: a name built for the check may not change the index, but a
      // candidate list is small anyway.
      const TPinVector Candidates = *L;
      for (TXNBasicPin* P : Candidates)
        Consider(P);
    }
  const TPinVector Volatile = AIndex.Volatile;
  for (TXNBasicPin* P : Volatile)
    Consider(P);
  return Best;
}

// A placeholder made for a stored link: if the link is not made after all (a
// refusal, or a read error halfway through a value), it goes when the reader
// ends (XNReadingLinks). Caller holds the registry lock.
TXNBasicPin* NoteCandidate(TXNUnloadedPin* APlaceholder)
{
  try {
    ReaderCandidates().push_back(APlaceholder);
  } catch (...) {
    // Out of memory: it may stay until the end of the program.
  }
  return APlaceholder;
}

const TPinVector* Find(const std::unordered_map<std::string, TPinVector>& AMap, const std::string& AKey)
{
  auto It = AMap.find(AKey);
  return It == AMap.end() ? nullptr : &It->second;
}

} // namespace

// ---------------------------------------------------------------------------
// Index upkeep
// ---------------------------------------------------------------------------

void XNNameIndexAdd(TXNBasicPin* APin) noexcept
{
  TPinNameIndex& I = Index();
  try {
    TRecord& R = I.Pins[APin];
    R.Seq = ++I.NextSeq;
    TPersistent* Owner = APin->GetOwner();
    auto* Comp = dynamic_cast<TComponent*>(Owner);
    if (Owner && !Comp) {
      R.Volatile = true;
      I.Volatile.push_back(APin);
      return;
    }
    R.Component = Comp;
    if (Comp)
      I.ByComponent[Comp].push_back(APin);
    if (APin->IsPlaceholder()) {
      Reindex(I, APin, R); // its names never change
      return;
    }
    // Indexed at the next lookup: the owner may not publish the pin yet.
    MarkDirty(I, APin, R);
  } catch (...) {
    I.Broken = true;
  }
}

void XNNameIndexRemove(TXNBasicPin* APin) noexcept
{
  TPinNameIndex& I = Index();
  auto It = I.Pins.find(APin);
  if (It == I.Pins.end())
    return;
  TRecord& R = It->second;
  Unindex(I, APin, R);
  if (R.Dirty)
    Erase(I.Dirty, APin);
  if (R.Volatile)
    Erase(I.Volatile, APin);
  if (R.Component)
    if (auto C = I.ByComponent.find(R.Component); C != I.ByComponent.end()) {
      Erase(C->second, APin);
      if (C->second.empty())
        I.ByComponent.erase(C);
    }
  I.Pins.erase(It);
}

void XNNameIndexStart()
{
  SetComponentNameHook(&ComponentNameChanged);
}

void XNNameIndexStop() noexcept
{
  SetComponentNameHook(nullptr);
}

void XNPinNamesChanged(TXNBasicPin* APin)
{
  if (!APin)
    return;
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  TPinNameIndex& I = Index();
  if (auto It = I.Pins.find(APin); It != I.Pins.end())
    MarkDirty(I, APin, It->second);
}

// ---------------------------------------------------------------------------
// The lists
// ---------------------------------------------------------------------------

TXNBasicPin* TXNBasicPinList::GetByIdentName(TComponent* ARoot, const std::string& APinName) const
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  TPinNameIndex& I = Index();
  Refresh(I);
  const std::string Short = AfterFirstDot(APinName);
  return FirstMatch(I, {Find(I.Ident, APinName), Short != APinName ? Find(I.Ident, Short) : nullptr},
                    FPlaceholdersOnly,
                    [&](TXNBasicPin* P, const TRecord& N) { return MatchesIdent(P, N, ARoot, APinName, Short); });
}

TXNBasicPin* TXNBasicPinList::GetByDisplayName(TComponent* ARoot, const std::string& APinName) const
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  TPinNameIndex& I = Index();
  Refresh(I);
  return FirstMatch(I, {Find(I.Display, APinName)}, FPlaceholdersOnly,
                    [&](TXNBasicPin* P, const TRecord& N) { return MatchesDisplay(P, N, ARoot, APinName); });
}

Integer TXNBasicPinList::Count() const
{
  if (!FPlaceholdersOnly)
    return XNLivePinCount();
  return XNPlaceholderCount();
}

std::vector<TXNBasicPin*> TXNBasicPinList::Pins() const
{
  if (!FPlaceholdersOnly)
    return XNLivePins();
  const std::vector<TXNUnloadedPin*> L = XNPlaceholders();
  return std::vector<TXNBasicPin*>(L.begin(), L.end());
}

TXNBasicPin* TXNInternalPinList::GetByNameCreate(TComponent* ARoot, TXNPinType AType,
                                                 const std::string& APinIdentName,
                                                 const std::string& APinDisplayName,
                                                 const std::string& ACreatedFrom) const
{
  if (APinIdentName.empty())
    return nullptr;
  // One hold of the registry lock, so that two readers never make two
  // placeholders for one missing pin.
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  if (TXNBasicPin* P = GetByIdentName(ARoot, APinIdentName))
    return P;
  if (TXNBasicPin* P = GetByDisplayName(ARoot, APinDisplayName))
    return P;
  return NoteCandidate(XNNewPlaceholder(ARoot, AType, APinIdentName, APinDisplayName, ACreatedFrom));
}

TXNBasicPin* TXNInternalPinList::GetByNameCreateFor(TComponent* ARoot, TXNPinType AType,
                                                    const std::string& APinIdentName,
                                                    const std::string& APinDisplayName,
                                                    const TXNBasicPin* AReader) const
{
  if (APinIdentName.empty())
    return nullptr;
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  if (TXNBasicPin* P = GetByIdentName(ARoot, APinIdentName))
    return P;
  if (TXNBasicPin* P = GetByDisplayName(ARoot, APinDisplayName))
    return P;
  return NoteCandidate(XNNewPlaceholder(ARoot, AType, APinIdentName, APinDisplayName,
                                       AReader ? AReader->GetFullName(true) : std::string()));
}

TXNInternalPinList& XNLivePinList() noexcept
{
  static TXNInternalPinList List;
  return List;
}

TXNPlaceholderList& XNPlaceholderList() noexcept
{
  static TXNPlaceholderList List;
  return List;
}

std::vector<TXNUnloadedPin*> XNPlaceholders()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return PlaceholderStore();
}

Integer XNPlaceholderCount()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return static_cast<Integer>(PlaceholderStore().size());
}

void XNFreePlaceholders() noexcept
{
  for (;;) {
    TXNUnloadedPin* P;
    {
      std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
      auto& L = PlaceholderStore();
      if (L.empty())
        return;
      P = L.back();
      L.pop_back();
      P->FInRemove = true;
    }
    TXNUnloadedPin::Destroy(P);
  }
}

// ---------------------------------------------------------------------------
// TXNUnloadedPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNUnloadedPin)

TXNUnloadedPin* XNNewPlaceholder(TComponent* ARoot, TXNPinType AType, const std::string& AIdentName,
                                 const std::string& ADisplayName, const std::string& ACreatedFrom)
{
  return NewObject<TXNUnloadedPin>(ARoot, AType, AIdentName, ADisplayName, ACreatedFrom);
}

namespace {
TComponent* KeptRoot(TComponent* ARoot, const std::string& AIdentName)
{
  if (!ARoot)
    return nullptr;
  const std::size_t Dot = AIdentName.find('.');
  const std::string RootPart = Dot == std::string::npos ? std::string() : AIdentName.substr(0, Dot);
  return ARoot->GetName() == RootPart ? ARoot : nullptr;
}
} // namespace

TXNUnloadedPin::TXNUnloadedPin(TComponent* ARoot, TXNPinType AType, std::string AIdentName,
                               std::string ADisplayName, std::string ACreatedFrom)
    : FDisplayName(std::move(ADisplayName)), FIdentName(std::move(AIdentName)),
      FRoot(KeptRoot(ARoot, FIdentName)), FType(AType),
      FDesignTime(ARoot && ARoot->ComponentState().Contains(csDesigning)),
      FCreatedFrom(std::move(ACreatedFrom))
{
  (void)FRoot;
  (void)FDesignTime;
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  PlaceholderStore().push_back(this);
}

TXNUnloadedPin::~TXNUnloadedPin()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  Unlist(this); // a placeholder whose construction failed
  for (auto* L : {&OrphanCandidates(), &ReaderCandidates()})
    L->erase(std::remove(L->begin(), L->end(), this), L->end());
}

// A placeholder counts as designing (pins never disregard the design state
// in this system), so a run-time pin does not link to one.
Boolean TXNUnloadedPin::IsDesigning() const
{
  return true;
}

std::string TXNUnloadedPin::GetName() const
{
  const std::size_t Dot = FDisplayName.rfind('.');
  return Dot == std::string::npos ? FDisplayName : FDisplayName.substr(Dot + 1);
}

std::string TXNUnloadedPin::GetFullName(Boolean AIncludeRootForm) const
{
  return AIncludeRootForm ? FDisplayName : AfterFirstDot(FIdentName);
}

std::string TXNUnloadedPin::GetFullIdentName(Boolean AIncludeRootForm) const
{
  return AIncludeRootForm ? FIdentName : AfterFirstDot(FIdentName);
}

void TXNUnloadedPin::Destroy(TXNUnloadedPin* APin) noexcept
{
  std::vector<TXNBasicPin*> Placeholders;
  for (const TLink& L : APin->Links())
    if (L.Pin && L.Pin->IsPlaceholder())
      try {
        Placeholders.push_back(L.Pin);
      } catch (...) {
      }
    else if (L.Pin)
      try {
        L.Pin->DisconnectFrom(APin);
      } catch (...) {
        // The pin goes on linked to nothing; the references below still go.
      }
  APin->Free();
  // A placeholder that only this one linked to holds nothing any more.
  for (TXNBasicPin* P : Placeholders) {
    {
      std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
      if (!Listed(P))
        continue;
    }
    P->ReleaseIfOrphan();
  }
}

Boolean TXNUnloadedPin::HasReferrers() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return !FReferrers.empty();
}

Boolean TXNUnloadedPin::HoldsRealLinks() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return std::any_of(FConnectedPins.begin(), FConnectedPins.end(),
                     [](const TLink& L) { return L.Pin && !L.Pin->IsPlaceholder(); });
}

std::vector<TXNUnloadedPin::TLink> TXNUnloadedPin::Links() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return FConnectedPins;
}

Boolean TXNUnloadedPin::IsConnected()
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return !FConnectedPins.empty();
}

Boolean TXNUnloadedPin::IsConnectedTo(TXNBasicPin* AOtherPin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return AOtherPin && std::any_of(FConnectedPins.begin(), FConnectedPins.end(),
                                  [&](const TLink& L) { return L.Pin == AOtherPin; });
}

Integer TXNUnloadedPin::GetConnectedPinCount() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return static_cast<Integer>(FConnectedPins.size());
}

TXNBasicPin* TXNUnloadedPin::GetConnectedPin(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FConnectedPins.size()
             ? FConnectedPins[static_cast<std::size_t>(AIndex)].Pin
             : nullptr;
}

TXNBasicPin* TXNUnloadedPin::GetNotifyAfterPin(TXNBasicPin* APin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  for (const TLink& L : FConnectedPins)
    if (L.Pin == APin)
      return L.After;
  return nullptr;
}

void TXNUnloadedPin::AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin)
{
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  FConnectedPins.push_back({APin, ANotifyAfterPin});
}

void TXNUnloadedPin::RemoveLink(TXNBasicPin* APin, Boolean /*AKeepPlaceholder*/)
{
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
    for (auto It = FConnectedPins.rbegin(); It != FConnectedPins.rend(); ++It)
      if (It->Pin == APin) {
        FConnectedPins.erase(std::next(It).base());
        break;
      }
  }
  XNRaisePinChanged(this);
}

void TXNUnloadedPin::RemovePinReferences(TXNBasicPin* APin)
{
  // Under the registry lock: FGuard only.
  Boolean Lost = false;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
    for (auto It = FConnectedPins.size(); It-- > 0;)
      if (FConnectedPins[It].Pin == APin) {
        FConnectedPins.erase(FConnectedPins.begin() + static_cast<std::ptrdiff_t>(It));
        Lost = true;
      }
    for (TLink& L : FConnectedPins)
      if (L.After == APin)
        L.After = nullptr;
    auto R = std::find(FReferrers.begin(), FReferrers.end(), APin);
    if (R != FReferrers.end()) {
      FReferrers.erase(R);
      Lost = true;
    }
  }
  if (Lost)
    try {
      OrphanCandidates().push_back(this);
    } catch (...) {
      // Out of memory: it stays until the end of the program.
    }
}

void XNReleaseOrphanPlaceholders() noexcept
{
  ReleaseUnneeded(&OrphanCandidates);
}

void XNReleaseReaderPlaceholders() noexcept
{
  ReleaseUnneeded(&ReaderCandidates);
}

namespace {
void ReleaseUnneeded(std::vector<TXNUnloadedPin*>& (*AList)()) noexcept
{
  std::vector<TXNUnloadedPin*> Work;
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    Work.swap(AList());
  }
  for (TXNUnloadedPin* P : Work) {
    {
      std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
      if (!Listed(P))
        continue;
    }
    try {
      P->ReleaseIfOrphan();
    } catch (...) {
    }
  }
}
} // namespace

void TXNUnloadedPin::ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  for (TLink& L : FConnectedPins) {
    if (L.After == AOldPin)
      L.After = ANewPin;
    if (L.Pin == AOldPin)
      L.Pin = ANewPin;
  }
}

void TXNUnloadedPin::AddReferrer(TXNBasicPin* APin)
{
  if (!APin || APin == this)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  if (std::find(FReferrers.begin(), FReferrers.end(), APin) == FReferrers.end())
    FReferrers.push_back(APin);
}

Boolean TXNUnloadedPin::ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  if (AOtherPin == this)
    return false;
  if (AOtherPin && IsConnectedTo(AOtherPin))
    return true;
  if (!AOtherPin)
    return true;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
    FConnectedPins.push_back({AOtherPin, ANotifyAfterPin});
  }
  if (auto* After = dynamic_cast<TXNUnloadedPin*>(ANotifyAfterPin))
    After->AddReferrer(AOtherPin);
  if (auto* Source = dynamic_cast<TXNSourcePin*>(AOtherPin)) {
    Source->AddLink(this, ANotifyAfterPin); // the source keeps the placeholder as a sink
  } else if (auto* Sink = dynamic_cast<TXNSinkPin*>(AOtherPin)) {
    Sink->Disconnect();
    Sink->ShowPlaceholderSource(this);
  }
  XNRaisePinChanged(this);
  return true;
}

void TXNUnloadedPin::Disconnect()
{
  std::lock_guard<TRecursiveSpinLock> Guard(FGuard);
  FConnectedPins.clear();
}

void TXNUnloadedPin::DisconnectFrom(TXNBasicPin* AOtherPin)
{
  if (!AOtherPin || !IsConnectedTo(AOtherPin))
    return;
  RemoveLink(AOtherPin, false);
  // The other pin drops its side; it may free this placeholder (through
  // ReleaseIfOrphan), so nothing touches it afterwards.
  AOtherPin->DisconnectFrom(this);
}

void TXNUnloadedPin::SetInEditor(Boolean AValue)
{
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    FInEditor = AValue;
  }
  if (!AValue)
    ReleaseIfOrphan();
}

void TXNUnloadedPin::ReleaseIfOrphan()
{
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    // Links between placeholders hold no link of a real pin: they do not
    // keep a placeholder alive.
    if (FInRemove || FInEditor || IsOwnedByList() || HoldsRealLinks() || HasReferrers())
      return;
    if (!Unlist(this))
      return;
    FInRemove = true;
  }
  Destroy(this);
}

void TXNUnloadedPin::PopulatePinAndDestroy(TXNBasicPin* APin)
{
  if (!APin || APin == this)
    return;
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    if (FInRemove || !Listed(this))
      return;
    FInRemove = true; // the links dropped below do not free it meanwhile
    // 1. Whoever may name the placeholder names APin from now on: the pins
    // that took it as an after pin and the other placeholders.
    std::vector<TXNBasicPin*> Targets;
    {
      std::lock_guard<TRecursiveSpinLock> G(FGuard);
      Targets = FReferrers;
    }
    for (TXNUnloadedPin* P : PlaceholderStore())
      if (P != this)
        Targets.push_back(P);
    for (TXNBasicPin* P : Targets)
      P->ReplacePinReferences(this, APin);
  }
  // 2. The links, from the last to the first.
  const std::vector<TLink> L = Links();
  for (auto It = L.rbegin(); It != L.rend(); ++It) {
    try {
      APin->ConnectAfter(It->Pin, It->After);
      if (auto* After = dynamic_cast<TXNUnloadedPin*>(It->After)) {
        After->AddReferrer(APin);
        After->AddReferrer(It->Pin);
      }
      if (It->Pin)
        It->Pin->DisconnectFrom(this);
    } catch (...) {
      // A link that cannot be made is dropped; the others still move.
    }
  }
  // 3. Out of the list, which frees it; but a pin list's item stays for
  // the list to drop (the list holds it; AddNamed takes it out first).
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    if (IsOwnedByList()) {
      FInRemove = false;
      return;
    }
    Unlist(this);
  }
  Destroy(this);
}

Boolean TXNUnloadedPin::RemoveOwnReferences() noexcept
{
  // Under the registry lock. Nobody else can name a placeholder: it is
  // nobody's dependency, and the pins it links to are its entries.
  std::vector<TXNBasicPin*> Targets;
  try {
    {
      std::lock_guard<TRecursiveSpinLock> G(FGuard);
      Targets = FReferrers;
      for (const TLink& L : FConnectedPins)
        if (L.Pin)
          Targets.push_back(L.Pin);
    }
    for (TXNUnloadedPin* P : PlaceholderStore())
      if (P != this)
        Targets.push_back(P);
    std::sort(Targets.begin(), Targets.end());
    Targets.erase(std::unique(Targets.begin(), Targets.end()), Targets.end());
  } catch (...) {
    return false; // out of memory: every live pin is asked
  }
  for (TXNBasicPin* P : Targets)
    P->RemovePinReferences(this);
  return true;
}

// ---------------------------------------------------------------------------
// The base pin's hook
// ---------------------------------------------------------------------------

Boolean TXNBasicPin::RemoveOwnReferences() noexcept
{
  return false;
}
