// Linking source and sink pins: negotiation, the compatibility and loop
// checks, connecting and unlinking on both sides, type change propagation
// and the link queries.
//
// Every step takes only the lock of the pin it changes, and no pin calls into
// another while it holds its own TXNLock: the sink gives up its lock before it
// asks the source to add or drop its entry, and a source gives up its lock
// before it tells a sink that the link is gone (it keeps its DestroyLock
// section, so that no delivery from it runs meanwhile).
#include "pins/XNPins.h"

#include <algorithm>
#include <mutex>

namespace {

// Restricting type lists and answering interface questions follow data-type
// dependencies from pin to pin; a chain that loops back ends here.
constexpr Integer MaxDependencyDepth = 32;
constinit thread_local Integer GDependencyDepth = 0;

struct TDependencyStep
{
  Boolean Allowed;
  TDependencyStep() : Allowed(GDependencyDepth < MaxDependencyDepth) { ++GDependencyDepth; }
  ~TDependencyStep() { --GDependencyDepth; }
  TDependencyStep(const TDependencyStep&) = delete;
  TDependencyStep& operator=(const TDependencyStep&) = delete;
};

// The sources whose functional dependencies the calling thread is walking: a
// walk that comes back to one of them stops there (a per-thread guard, so
// that walks of two threads never cut each other short).
constinit thread_local std::vector<const TXNSourcePin*>* GDependsOnWalk = nullptr;

// A designing pin (a placeholder counts as designing).
Boolean Designing(TXNBasicPin* APin)
{
  return APin->IsPlaceholder() || APin->IsDesigning();
}

Boolean IsSinkKind(TXNBasicPin* APin)
{
  const TXNPinType T = APin->GetPinType();
  return T == ptSink || T == ptMultiSink;
}

// Keeps in AList only the entries for which AKeep is true.
template <class F>
void KeepTypes(TXNPinTypeRestricted& AList, F AKeep)
{
  auto& T = AList.Types;
  T.erase(std::remove_if(T.begin(), T.end(), [&](const TXNPinTypeEntry& E) { return !AKeep(E.ID); }),
          T.end());
}

// Puts AList into the order of AOrder (types AOrder lacks go last), once.
void OrderTypes(TXNPinTypeRestricted& AList, const TXNPinStreamType& AOrder)
{
  if (AList.Ordered)
    return;
  std::stable_sort(AList.Types.begin(), AList.Types.end(),
                   [&](const TXNPinTypeEntry& A, const TXNPinTypeEntry& B) {
                     const Integer IA = AOrder.IndexOf(A.ID), IB = AOrder.IndexOf(B.ID);
                     return (IA < 0 ? INT32_MAX : IA) < (IB < 0 ? INT32_MAX : IB);
                   });
  AList.Ordered = true;
}

} // namespace

// ---------------------------------------------------------------------------
// Negotiation
// ---------------------------------------------------------------------------

TXNLinkType NegotiateLink(TXNSourcePin* ASource, TXNBasicPin* ASink, Boolean AUseConverters,
                          Boolean AUseRegistry)
{
  TXNLinkType R;
  if (!ASource || !ASink)
    return R;
  TXNPinTypeRestricted List;
  ASource->GetDownstreamTypes(List, ASource);
  for (Integer I = List.Count() - 1; I >= 0; --I)
    if (ASink->QueryStreamInterface(List.GetID(I))) {
      R.TypeID = List.GetID(I);
      return R;
    }
  if (!AUseConverters)
    return R;
  // Converters the source already feeds, the most recent first.
  const TXNFormatConverterList Feeds = ASource->Converters();
  for (auto It = Feeds.rbegin(); It != Feeds.rend(); ++It) {
    TXNFormatConverter* C = (*It)->Instance();
    if (!C->InputPin() || !C->OutputPin())
      continue;
    if (NegotiateLink(C->OutputPin(), ASink, false, false).Found()) {
      R.TypeID = NegotiateLink(ASource, C->InputPin(), false, false).TypeID;
      if (R.Found()) {
        R.Converter = It->Get();
        return R;
      }
    }
  }
  if (!AUseRegistry)
    return R;
  // The registry, the converter registered last first.
  for (Integer C = XNConverterCount() - 1; C >= 0; --C) {
    const TXNTypeConverterEntry& E = XNConverterAt(C);
    for (Integer I = List.Count() - 1; I >= 0; --I)
      if (List.GetID(I) == E.InputID && ASink->QueryStreamInterface(E.OutputID)) {
        R.TypeID = E.InputID;
        R.ConverterClass = E.ConverterClass;
        return R;
      }
  }
  return R;
}

TGUID UpstreamType(TXNBasicPin* ASink, TXNSourcePin* ASource, const TGUID& ADownType)
{
  if (!ASource)
    return GUID_NULL;
  auto* Requester = dynamic_cast<TXNStreamPin*>(ASink);
  TXNPinTypeRestricted List;
  ASource->GetUpstreamTypes(List, Requester);
  TGUID First = GUID_NULL;
  for (Integer I = List.Count() - 1; I >= 0; --I) {
    const TGUID& T = List.GetID(I);
    if (!ASource->QueryStreamInterface(T))
      continue;
    if (T == ADownType)
      return T;
    if (First == GUID_NULL)
      First = T;
  }
  return First;
}

// ---------------------------------------------------------------------------
// TXNPin: plain pins
// ---------------------------------------------------------------------------

Boolean TXNPin::CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  if (!AOtherPin || AOtherPin == this)
    return false;
  if (Designing(this) != Designing(AOtherPin) && !XNPinConverter(this) && !XNPinConverter(AOtherPin))
    return false;
  return IsCompatible(AOtherPin, AUseConverters);
}

Boolean TXNPin::IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  if (!AOtherPin)
    return true;
  return FindConnectionType(AOtherPin, AUseConverters).Found() &&
         AOtherPin->FindConnectionType(this, AUseConverters).Found();
}

TXNLinkType TXNPin::FindConnectionType(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  TXNLinkType R;
  if (!AOtherPin)
    return R;
  const TXNPinStreamType Own = StreamTypes();
  for (Integer I = Own.Count() - 1; I >= 0; --I)
    if (AOtherPin->QueryStreamInterface(Own.GetID(I))) {
      R.TypeID = Own.GetID(I);
      return R;
    }
  if (!AUseConverters || !IsSinkKind(AOtherPin))
    return R;
  // The converters of the pin's state link first, the most recent first.
  R = FindStateConverter(AOtherPin);
  if (R.Found())
    return R;
  // Then the registry, as in NegotiateLink.
  for (Integer C = XNConverterCount() - 1; C >= 0; --C) {
    const TXNTypeConverterEntry& E = XNConverterAt(C);
    for (Integer I = Own.Count() - 1; I >= 0; --I)
      if (Own.GetID(I) == E.InputID && AOtherPin->QueryStreamInterface(E.OutputID)) {
        R.TypeID = E.InputID;
        R.ConverterClass = E.ConverterClass;
        return R;
      }
  }
  return R;
}

TGUID TXNPin::GetConnectionID(TXNBasicPin* AOtherPin)
{
  return FindConnectionType(AOtherPin, true).TypeID;
}

TGUID TXNPin::FindConnectionID(TXNBasicPin* AOtherPin)
{
  return FindConnectionType(AOtherPin, true).TypeID;
}

// ---------------------------------------------------------------------------
// TXNStreamPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNStreamPin)

void TXNStreamPin::GetDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* /*ARequester*/)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  for (const TXNPinTypeEntry& E : FStreamType.Types)
    AList.Types.push_back(E);
}

void TXNStreamPin::GetUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester)
{
  TXNStreamPin::GetDownstreamTypes(AList, ARequester);
}

Boolean TXNStreamPin::QueryDownstreamInterface(const TGUID& /*AID*/)
{
  return false;
}

Boolean TXNStreamPin::QueryUpstreamInterface(const TGUID& /*AID*/)
{
  return false;
}

void TXNStreamPin::CollectDependencyChains(IXNObjectList* /*AChains*/, IXNObjectList* AChain)
{
  if (AChain)
    AChain->Add(this);
}

// ---------------------------------------------------------------------------
// Dependency lists
// ---------------------------------------------------------------------------

void TXNSinkPinList::Add(TXNBasicSinkPin* APin)
{
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  if (std::find(FList.begin(), FList.end(), APin) == FList.end())
    FList.push_back(APin);
}

void TXNSinkPinList::Remove(TXNBasicSinkPin* APin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  auto It = std::find(FList.begin(), FList.end(), APin);
  if (It != FList.end())
    FList.erase(It);
}

Integer TXNSinkPinList::Count() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  return static_cast<Integer>(FList.size());
}

TXNBasicSinkPin* TXNSinkPinList::Items(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FList.size())
    throw EListError(Format(SListIndexError, AIndex));
  return FList[static_cast<std::size_t>(AIndex)];
}

Boolean TXNSinkPinList::Contains(const TXNBasicPin* APin) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  return std::find(FList.begin(), FList.end(), APin) != FList.end();
}

std::vector<TXNBasicSinkPin*> TXNSinkPinList::Pins() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FOwner->LinkGuard());
  return FList;
}

namespace {
void AddOnce(std::vector<TXNSourcePin*>& AList, TXNSourcePin* APin)
{
  if (std::find(AList.begin(), AList.end(), APin) == AList.end())
    AList.push_back(APin);
}
void RemoveFrom(std::vector<TXNSourcePin*>& AList, const TXNBasicPin* APin)
{
  AList.erase(std::remove(AList.begin(), AList.end(), APin), AList.end());
}
} // namespace

void TXNFunctionSinkPinList::Add(TXNBasicSinkPin* APin)
{
  TXNSinkPinList::Add(APin);
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(APin->LinkGuard());
  AddOnce(APin->FFunctionDependants, FOwner);
}

void TXNFunctionSinkPinList::Remove(TXNBasicSinkPin* APin)
{
  TXNSinkPinList::Remove(APin);
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(APin->LinkGuard());
  RemoveFrom(APin->FFunctionDependants, FOwner);
}

void TXNDataTypeSinkPinList::Add(TXNBasicSinkPin* APin)
{
  TXNSinkPinList::Add(APin);
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(APin->LinkGuard());
  AddOnce(APin->FDataTypeDependants, FOwner);
}

void TXNDataTypeSinkPinList::Remove(TXNBasicSinkPin* APin)
{
  TXNSinkPinList::Remove(APin);
  if (!APin)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(APin->LinkGuard());
  RemoveFrom(APin->FDataTypeDependants, FOwner);
}

// ---------------------------------------------------------------------------
// TXNPinEntryList
// ---------------------------------------------------------------------------

TXNPinEntry* TXNPinEntryList::Add()
{
  FItems.push_back(std::make_unique<TXNPinEntry>());
  return FItems.back().get();
}

void TXNPinEntryList::Remove(TXNPinEntry* AItem) noexcept
{
  const Integer I = IndexOf(AItem);
  if (I >= 0)
    Delete(I);
}

void TXNPinEntryList::Delete(Integer AIndex) noexcept
{
  FItems.erase(FItems.begin() + AIndex);
}

TXNPinEntry* TXNPinEntryList::GetItemByPin(const TXNBasicPin* APin) const noexcept
{
  for (const auto& E : FItems)
    if (E->RealPin == APin)
      return E.get();
  return nullptr;
}

TXNPinEntry* TXNPinEntryList::GetLastItemByPin(const TXNBasicPin* APin) const noexcept
{
  for (auto It = FItems.rbegin(); It != FItems.rend(); ++It)
    if ((*It)->RealPin == APin)
      return It->get();
  return nullptr;
}

Integer TXNPinEntryList::IndexOf(const TXNPinEntry* AItem) const noexcept
{
  for (std::size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == AItem)
      return static_cast<Integer>(I);
  return -1;
}

void TXNPinEntryList::Move(Integer AFrom, Integer ATo)
{
  if (AFrom == ATo)
    return;
  auto Item = std::move(FItems[static_cast<std::size_t>(AFrom)]);
  FItems.erase(FItems.begin() + AFrom);
  FItems.insert(FItems.begin() + ATo, std::move(Item));
}

// ---------------------------------------------------------------------------
// TXNSourcePin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNSourcePin,
  ZR_PROPERTY(SinkCount, &TXNSourcePin::GetSinkCount),
  ZR_PROPERTY(ConverterCount, &TXNSourcePin::GetConverterCount))

TXNSourcePin::TXNSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock,
                           TRef<IXNLock> AInputOwnerLock, Integer AMaxConnections)
    : TXNStreamPin(AOwner, std::move(AOwnerLock)), FInputOwnerLock(std::move(AInputOwnerLock)),
      FInputOwnerLockObj(FInputOwnerLock ? FInputOwnerLock->Instance() : nullptr),
      FMaxConnections(AMaxConnections)
{
}

TXNSourcePin::~TXNSourcePin()
{
  // The links went with the destruction protocol; the converters kept for
  // reuse go now, and one that outlives this pin (a send or a caller holds
  // it) no longer names it.
  TXNFormatConverterList Dropped;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    Dropped.swap(FFormatConverters);
  }
  for (const TRef<IXNFormatConverter>& C : Dropped)
    C->Instance()->DetachInputSource(this);
}

Integer TXNSourcePin::GetSinkCount() const
{
  return FSinkCountHint.load(std::memory_order_acquire);
}

TXNBasicPin* TXNSourcePin::GetSink(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return AIndex >= 0 && AIndex < FSinkPins.Count() ? FSinkPins[AIndex]->RealPin : nullptr;
}

Integer TXNSourcePin::GetConverterCount() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return static_cast<Integer>(FFormatConverters.size());
}

TXNFormatConverterList TXNSourcePin::Converters() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return FFormatConverters;
}

Integer TXNSourcePin::ModificationLevelOf(TXNBasicPin* ASink) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  const TXNPinEntry* E = EntryOf(ASink);
  return E ? E->ModificationLevel : -1;
}

void TXNSourcePin::GetDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester)
{
  TXNStreamPin::GetDownstreamTypes(AList, ARequester);
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  for (TXNBasicSinkPin* S : FDataTypeSources.Pins())
    if (S != ARequester)
      S->RestrictDownstreamTypes(AList, this);
}

void TXNSourcePin::GetUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester)
{
  TXNStreamPin::GetUpstreamTypes(AList, ARequester);
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  for (TXNBasicSinkPin* S : FDataTypeSources.Pins())
    if (S != ARequester)
      S->RestrictUpstreamTypes(AList, this);
}

// A type the source can deliver downstream: one of its own, and one that
// every linked sink takes.
Boolean TXNSourcePin::QueryDownstreamInterface(const TGUID& AID)
{
  if (StreamTypes().IndexOf(AID) < 0)
    return false;
  TDependencyStep Step;
  if (!Step.Allowed)
    return false;
  std::vector<TXNBasicPin*> Targets;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    for (Integer I = 0; I < FSinkPins.Count(); ++I)
      Targets.push_back(FSinkPins[I]->ConnectionPin);
  }
  for (TXNBasicPin* T : Targets)
    if (T && !T->QueryStreamInterface(AID))
      return false;
  return true;
}

Boolean TXNSourcePin::QueryUpstreamInterface(const TGUID& AID)
{
  TDependencyStep Step;
  if (!Step.Allowed)
    return false;
  for (TXNBasicSinkPin* S : FDataTypeSources.Pins())
    if (S->QueryUpstreamType(AID, this))
      return true;
  return false;
}

Boolean TXNSourcePin::QueryStreamInterface(const TGUID& AID)
{
  return TXNBasicPin::QueryStreamInterface(AID) || QueryUpstreamInterface(AID);
}

void TXNSourcePin::CollectDependencyChains(IXNObjectList* AChains, IXNObjectList* AChain)
{
  TXNStreamPin::CollectDependencyChains(AChains, AChain);
}

Boolean TXNSourcePin::CanSendTo(TXNBasicPin* ASink, Boolean AUseConverters)
{
  return NegotiateLink(this, ASink, AUseConverters, true).Found();
}

Boolean TXNSourcePin::CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  if (!AOtherPin || AOtherPin == this || IsPinDestroying() || AOtherPin->IsPinDestroying())
    return false;
  // The design state must match, unless this pin belongs to a converter.
  if (Designing(this) != Designing(AOtherPin) && !XNPinConverter(this))
    return false;
  if (AOtherPin->IsPlaceholder())
    return true;
  if (!IsSinkKind(AOtherPin))
    return false;
  return AOtherPin->CheckConnect(this, AUseConverters);
}

Boolean TXNSourcePin::IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  auto* Sink = dynamic_cast<TXNBasicSinkPin*>(AOtherPin);
  return Sink && Sink->IsCompatible(this, AUseConverters);
}

Boolean TXNSourcePin::DependsOn(TXNBasicPin* AOtherPin)
{
  if (!AOtherPin)
    return false;
  std::vector<const TXNSourcePin*> Walk;
  const Boolean Outermost = GDependsOnWalk == nullptr;
  if (Outermost)
    GDependsOnWalk = &Walk;
  std::vector<const TXNSourcePin*>& W = *GDependsOnWalk;
  struct TLeave
  {
    Boolean Outermost;
    ~TLeave()
    {
      GDependsOnWalk->pop_back();
      if (Outermost)
        GDependsOnWalk = nullptr;
    }
  };
  if (std::find(W.begin(), W.end(), this) != W.end()) {
    if (Outermost)
      GDependsOnWalk = nullptr;
    return false; // a walk from this source is in progress
  }
  W.push_back(this);
  TLeave Leave{Outermost};
  const std::vector<TXNBasicSinkPin*> Sources = FFunctionSources.Pins();
  for (TXNBasicSinkPin* S : Sources)
    if (S == AOtherPin)
      return true;
  for (TXNBasicSinkPin* S : Sources)
    if (S->DependsOn(AOtherPin))
      return true;
  return false;
}

Boolean TXNSourcePin::DirectDependsOn(TXNBasicPin* AOtherPin)
{
  return AOtherPin && FFunctionSources.Contains(AOtherPin);
}

Boolean TXNSourcePin::CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                      Boolean AUseConverters)
{
  // With an after pin the rule is the state link's.
  const Boolean First = ANotifyAfterPin ? StateCanConnectAfter(AOtherPin, ANotifyAfterPin, AUseConverters)
                                        : CheckConnect(AOtherPin, AUseConverters);
  if (!First && AOtherPin != ANotifyAfterPin) {
    TComponent* C = XNOwnerComponent(FOwner);
    const Boolean Loading = C && C->ComponentState().Contains(csLoading);
    Boolean InEditor;
    {
      TRef<IXNLockSection> R = OwnRead();
      InEditor = FInEditor;
    }
    if (Loading || InEditor)
      return true;
  }
  if (!ANotifyAfterPin)
    return First;
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  // Walk the chain of after pins from ANotifyAfterPin: it must end at a sink
  // of this source without an after pin.
  TXNBasicPin* P = ANotifyAfterPin;
  for (Integer Steps = 0; Steps <= FSinkPins.Count(); ++Steps) {
    const TXNPinEntry* E = EntryOf(P);
    if (!E)
      return First;
    TXNBasicPin* After = E->NotifyAfterPin.load(std::memory_order_relaxed);
    if (!After)
      return true;
    if (After == AOtherPin)
      return false; // the new sink would be served after itself
    P = After;
  }
  return false; // the after pins go round in a circle
}

Boolean TXNSourcePin::ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  if (AOtherPin == this)
    return false;
  if (AOtherPin && !CanConnectAfter(AOtherPin, ANotifyAfterPin, true))
    return false;
  return LinkSink(AOtherPin, ANotifyAfterPin);
}

Boolean TXNSourcePin::LinkSink(TXNBasicPin* ASink, TXNBasicPin* ANotifyAfterPin)
{
  if (!ASink || !(IsSinkKind(ASink) || ASink->IsPlaceholder()))
    return false;
  EnforceMaxConnections(ASink);
  return ASink->ConnectAfter(this, ANotifyAfterPin);
}

void TXNSourcePin::EnforceMaxConnections(TXNBasicPin* ANewSink)
{
  if (FMaxConnections <= 0)
    return;
  for (;;) {
    TXNBasicPin* Oldest;
    {
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      if (FSinkPins.Count() < FMaxConnections || EntryOf(ANewSink))
        return;
      Oldest = FSinkPins[0]->RealPin;
    }
    DisconnectFrom(Oldest);
    if (EntryOf(Oldest))
      return; // it stays (a sink that refuses to go): do not loop
  }
}

void TXNSourcePin::DeleteEntry(TXNPinEntry* AEntry)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  TXNBasicPin* Gone = AEntry->RealPin;
  FSinkPins.Remove(AEntry);
  // The after pins of the other sinks no longer name the sink that left.
  for (auto& E : FSinkPins.Items())
    if (E->NotifyAfterPin.load(std::memory_order_relaxed) == Gone && !EntryOf(Gone))
      E->NotifyAfterPin.store(nullptr, std::memory_order_relaxed);
  FLinkGeneration.fetch_add(1, std::memory_order_relaxed);
  UpdateOrderWork();
  FSinkCountHint.store(FSinkPins.Count(), std::memory_order_release);
}

void TXNSourcePin::AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin)
{
  if (!APin || IsPinDestroying())
    return;
  EnforceMaxConnections(APin);
  TRef<IXNLockSection> W = OwnWrite();
  TXNPinEntry* E;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    E = FSinkPins.Add();
    E->RealPin = APin;
    E->NotifyAfterPin.store(ANotifyAfterPin, std::memory_order_relaxed);
    UpdateOrderWork();
  }
  const TXNLinkType L = NegotiateLink(this, APin, true, true);
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    E->ConnectedID = L.TypeID;
    E->ModificationLevel = 0;
  }
  IXNFormatConverter* Conv = L.Converter;
  if (L.ConverterClass) {
    try {
      TComponent* C = L.ConverterClass->NewComponent(nullptr, false);
      auto* FC = dynamic_cast<TXNFormatConverter*>(C);
      if (!FC || !FC->InputPin() || !FC->OutputPin()) {
        if (C)
          C->Free();
        DeleteEntry(E);
        return;
      }
      TRef<IXNFormatConverter> Ref(FC);
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      FFormatConverters.push_back(Ref);
      Conv = Ref.Get();
    } catch (...) {
      DeleteEntry(E); // the link is refused; connecting raises nothing
      return;
    }
  }
  if (Conv) {
    TXNFormatConverter* C = Conv->Instance();
    {
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      E->Converter = Conv;
      E->ConnectionPin = C->InputPin();
    }
    // The converter's input learns its source (for sends back upstream);
    // its output links to the sink, and the sink notes that pin as the one
    // that delivers to it. Not under this pin's lock: the entry has no
    // submit function yet, so sends skip it meanwhile.
    W.Reset();
    C->AttachInputSource(this, L.TypeID);
    C->OutputPin()->ConnectAfter(APin, ANotifyAfterPin);
    W = OwnWrite();
  }
  const TXNSubmit Submit = OwnSubmitFunction(L.TypeID);
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  if (FSinkPins.IndexOf(E) < 0)
    return; // unlinked meanwhile
  if (!Conv)
    E->ConnectionPin = APin;
  E->SubmitFunction = Submit;
  FSinkCountHint.store(FSinkPins.Count(), std::memory_order_release);
}

void TXNSourcePin::RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder)
{
  if (FInDisconnect.load(std::memory_order_acquire))
    return;
  TRef<IXNDestroyLockSection> D = DestroyLockOf()->DestroyLock();
  TXNFormatConverterList Feeds;
  Boolean ThroughConverter = false;
  {
    TRef<IXNLockSection> W = OwnWrite();
    if (FInDisconnect.load(std::memory_order_relaxed))
      return;
    // Keeping a placeholder for the sink (at design time, while the sink's
    // owner goes) comes with the stored links.
    (void)AKeepPlaceholder;
    TXNPinEntry* E = EntryOf(APin);
    if (!E)
      return;
    ThroughConverter = E->ConnectionPin != E->RealPin;
    DeleteEntry(E);
    if (ThroughConverter)
      Feeds = Converters();
  }
  // The converters' outputs drop the sink; a converter whose output has no
  // link left goes.
  TXNFormatConverterList Dropped;
  for (auto It = Feeds.rbegin(); It != Feeds.rend(); ++It) {
    TXNSourcePin* Out = (*It)->Instance()->OutputPin();
    if (!Out)
      continue;
    Out->RemoveLink(APin, false);
    if (Out->GetSinkCount() == 0) {
      TRef<IXNLockSection> W = OwnWrite();
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      auto Pos = std::find(FFormatConverters.begin(), FFormatConverters.end(), *It);
      if (Pos != FFormatConverters.end()) {
        Dropped.push_back(std::move(*Pos));
        FFormatConverters.erase(Pos);
      }
    }
  }
  for (const TRef<IXNFormatConverter>& C : Dropped)
    C->Instance()->DetachInputSource(this);
  D.Reset();
  XNRaisePinChanged(this);
  APin->ReleaseIfOrphan();
}

void TXNSourcePin::UnlinkSink(TXNBasicPin* ASink)
{
  const Boolean Keep = IsDesigning() && IsOwnerDestroying();
  XNRaisePinDisconnecting(this, ASink);
  {
    TRef<IXNLockSection> W = OwnWrite();
    FInDisconnect = true;
  }
  try {
    RemoveLink(ASink, Keep); // nothing here; derived sources may act on it
  } catch (...) {
    TRef<IXNLockSection> W = OwnWrite();
    FInDisconnect = false;
    throw;
  }
  {
    TRef<IXNLockSection> W = OwnWrite();
    FInDisconnect = false;
  }
  ASink->RemoveLink(this, Keep);
  TXNSourcePin* ConverterOutput = nullptr;
  {
    TRef<IXNLockSection> W = OwnWrite();
    if (TXNPinEntry* E = EntryOf(ASink)) {
      if (E->ConnectionPin != E->RealPin && E->Converter)
        ConverterOutput = E->Converter->Instance()->OutputPin();
      DeleteEntry(E);
    }
  }
  // The converter stays for later links of this source, but no longer feeds
  // the sink that left.
  if (ConverterOutput)
    ConverterOutput->RemoveLink(ASink, false);
  ASink->ReleaseIfOrphan();
  XNRaisePinChanged(this);
}

void TXNSourcePin::Disconnect()
{
  TRef<IXNDestroyLockSection> D = DestroyLockOf()->DestroyLock();
  BeforeDisconnect();
  LeaveStateLink();
  for (;;) {
    TXNBasicPin* Sink;
    {
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      if (FSinkPins.Count() == 0)
        break;
      Sink = FSinkPins[FSinkPins.Count() - 1]->RealPin;
    }
    Sink->BeforeDisconnect();
    UnlinkSink(Sink);
    TRef<IXNLockSection> W = OwnWrite();
    if (TXNPinEntry* E = EntryOf(Sink))
      DeleteEntry(E); // whatever the sink did, the source lets it go
  }
  // The converters stay for later links, which name this source to them
  // again; until then they feed nothing and name no source.
  for (const TRef<IXNFormatConverter>& C : Converters())
    C->Instance()->DetachInputSource(this);
}

void TXNSourcePin::DisconnectFrom(TXNBasicPin* AOtherPin)
{
  BeforeDisconnect();
  if (!AOtherPin || !EntryOf(AOtherPin)) {
    RemoveFromStateLink(AOtherPin);
    return;
  }
  TRef<IXNDestroyLockSection> D = DestroyLockOf()->DestroyLock();
  UnlinkSink(AOtherPin);
}

void TXNSourcePin::RemovePinReferences(TXNBasicPin* APin)
{
  // Under the registry lock: FLinkGuard only (see the file comment). The pin
  // was unlinked before it got here and took no link since, so only after
  // pins and dependency lists can still name it.
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  for (auto& E : FSinkPins.Items())
    if (E->NotifyAfterPin.load(std::memory_order_relaxed) == APin)
      E->NotifyAfterPin.store(nullptr, std::memory_order_relaxed);
  auto Drop = [&](TXNSinkPinList& AList) {
    if (auto* Sink = dynamic_cast<TXNBasicSinkPin*>(APin))
      if (AList.Contains(Sink))
        AList.TXNSinkPinList::Remove(Sink);
  };
  Drop(FFunctionSources);
  Drop(FDataTypeSources);
}

void TXNSourcePin::ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  for (auto& E : FSinkPins.Items())
    if (E->NotifyAfterPin.load(std::memory_order_relaxed) == AOldPin)
      E->NotifyAfterPin.store(ANewPin, std::memory_order_relaxed);
}

TXNBasicPin* TXNSourcePin::GetNotifyAfterPin(TXNBasicPin* APin)
{
  const TXNPinEntry* E = EntryOf(APin);
  return E ? E->NotifyAfterPin.load(std::memory_order_relaxed) : nullptr;
}

TGUID TXNSourcePin::GetConnectionID(TXNBasicPin* AOtherPin)
{
  {
    TRef<IXNLockSection> R = OwnRead();
    if (const TXNPinEntry* E = EntryOf(AOtherPin))
      return E->ConnectedID;
  }
  return FindConnectionType(AOtherPin, true).TypeID;
}

TGUID TXNSourcePin::GetPrimaryConnectionID()
{
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    if (FSinkPins.Count() > 0)
      return FSinkPins[0]->ConnectedID;
  }
  return TXNStreamPin::GetPrimaryConnectionID(); // the state link's
}

Boolean TXNSourcePin::IsConnected()
{
  return GetSinkCount() > 0 || IsStateConnected();
}

Boolean TXNSourcePin::IsConnectedTo(TXNBasicPin* AOtherPin)
{
  {
    if (AOtherPin && EntryOf(AOtherPin))
      return true;
  }
  return IsConnectedByStateTo(AOtherPin);
}

Boolean TXNSourcePin::IsConnectedToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    if (const TXNPinEntry* E = AOtherPin ? EntryOf(AOtherPin) : nullptr)
      return E->NotifyAfterPin.load(std::memory_order_relaxed) == ANotifyAfterPin;
  }
  return IsConnectedByStateToAfter(AOtherPin, ANotifyAfterPin);
}

Boolean TXNSourcePin::IsConnectedByConverterTo(TXNBasicPin* AOtherPin)
{
  {
    if (!AOtherPin || !EntryOf(AOtherPin))
      return false;
  }
  for (const TRef<IXNFormatConverter>& C : Converters())
    if (TXNSourcePin* Out = C->Instance()->OutputPin())
      if (Out->IsConnectedTo(AOtherPin))
        return true;
  return false;
}

void TXNSourcePin::SetInEditor(Boolean AValue)
{
  TRef<IXNLockSection> W = OwnWrite();
  FInEditor = AValue;
}

// Stored links are in XNPinStreaming.cpp; link texts and state links in
// XNStateLinks.cpp.

// ---------------------------------------------------------------------------
// TXNBasicSinkPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNBasicSinkPin,
  ZR_PROPERTY(IgnoreUpstream, &TXNBasicSinkPin::GetIgnoreUpstream, &TXNBasicSinkPin::SetIgnoreUpstream)
      .Stored<&TXNBasicSinkPin::IsIgnoreUpstreamStored>())

void TXNBasicSinkPin::AfterConstruction()
{
  FIgnoreUpstreamDefault = GetIgnoreUpstream();
  TXNStreamPin::AfterConstruction();
}

TXNBasicSinkPin::TXNBasicSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock)
    : TXNStreamPin(AOwner, std::move(AOwnerLock))
{
}

std::vector<TXNSourcePin*> TXNBasicSinkPin::FunctionDependants() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return FFunctionDependants;
}

std::vector<TXNSourcePin*> TXNBasicSinkPin::DataTypeDependants() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return FDataTypeDependants;
}

Boolean TXNBasicSinkPin::CanReceiveFrom(TXNBasicPin* ASource, Boolean AUseConverters)
{
  if (GetIgnoreUpstream() || StreamTypes().Count() == 0)
    return true;
  auto* Source = dynamic_cast<TXNSourcePin*>(ASource);
  if (!Source)
    return false;
  const TGUID Down = NegotiateLink(Source, this, AUseConverters, false).TypeID;
  return !(UpstreamType(this, Source, Down) == GUID_NULL);
}

Boolean TXNBasicSinkPin::IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  if (!AOtherPin)
    return true;
  auto* Source = dynamic_cast<TXNSourcePin*>(AOtherPin);
  if (!Source)
    return false;
  return Source->CanSendTo(this, AUseConverters) &&
         (GetIgnoreUpstream() || CanReceiveFrom(Source, AUseConverters));
}

Boolean TXNBasicSinkPin::CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters)
{
  if (!AOtherPin || AOtherPin == this || IsPinDestroying() || AOtherPin->IsPinDestroying())
    return false;
  if (Designing(this) != Designing(AOtherPin) && !XNPinConverter(this) && !XNPinConverter(AOtherPin))
    return false;
  if (AOtherPin->IsPlaceholder())
    return true;
  return IsCompatible(AOtherPin, AUseConverters) && !AOtherPin->DependsOn(this);
}

// ---------------------------------------------------------------------------
// TXNSinkPin
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNSinkPin)

TXNSinkPin::~TXNSinkPin() = default;

void TXNSinkPin::ClearLinkFields() noexcept
{
  FConnectionSourcePin = nullptr;
  FRealSourcePin.store(nullptr, std::memory_order_relaxed);
  FIntRealSourcePin = nullptr;
  FSubmitFunction = {};
  FConnectedID = GUID_NULL;
}

TXNBasicPin* TXNSinkPin::GetSourcePin()
{
  TRef<IXNLockSection> R = OwnRead();
  return FIntRealSourcePin;
}

TXNBasicPin* TXNSinkPin::GetConnectionSourcePin()
{
  TRef<IXNLockSection> R = OwnRead();
  return FConnectionSourcePin;
}

TRef<IXNFormatConverter> TXNSinkPin::GetFormatConverter()
{
  TRef<IXNLockSection> R = OwnRead();
  if (!FConnectionSourcePin || FConnectionSourcePin == FRealSourcePin.load(std::memory_order_relaxed))
    return nullptr;
  return TRef<IXNFormatConverter>(XNPinConverter(FConnectionSourcePin));
}

TGUID TXNSinkPin::UpStreamID()
{
  TRef<IXNLockSection> R = OwnRead();
  return FRealSourcePin.load(std::memory_order_relaxed) ? FConnectedID : GUID_NULL;
}

TGUID TXNSinkPin::DownStreamID()
{
  TXNBasicPin* Source;
  TXNBasicPin* Delivering;
  {
    TRef<IXNLockSection> R = OwnRead();
    Source = FRealSourcePin.load(std::memory_order_relaxed);
    Delivering = FConnectionSourcePin;
  }
  if (Source)
    return Source->GetConnectionID(this);
  // Without a source: the type the first other member of the state link
  // finds towards this sink.
  const TGUID State = StateDownStreamID();
  if (!(State == GUID_NULL))
    return State;
  if (Delivering)
    return Delivering->FindConnectionType(this, true).TypeID;
  return GUID_NULL;
}

std::string TXNSinkPin::GetUpStreamLinkName()
{
  const TGUID T = UpStreamID();
  return T == GUID_NULL ? std::string() : GetStreamTypeName(T);
}

std::string TXNSinkPin::GetDownStreamLinkName()
{
  const TGUID T = DownStreamID();
  return T == GUID_NULL ? std::string() : GetStreamTypeName(T);
}

// Stored links: XNPinStreaming.cpp.

void TXNSinkPin::Assign(TPersistent* ASource)
{
  if (!ASource) {
    Connect(nullptr);
    return;
  }
  if (auto* Other = dynamic_cast<TXNSinkPin*>(ASource)) {
    Connect(Other->GetSourcePin());
    return;
  }
  TXNBasicSinkPin::Assign(ASource);
}

void TXNSinkPin::RemovePinReferences(TXNBasicPin* APin)
{
  // Under the registry lock: FLinkGuard only. APin was unlinked before it got
  // here and took no link since, so it is not this sink's source.
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  RemoveFrom(FFunctionDependants, APin);
  RemoveFrom(FDataTypeDependants, APin);
}

void TXNSinkPin::RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder)
{
  TRef<IXNDestroyLockSection> D = DestroyLockOf()->DestroyLock();
  {
    TRef<IXNLockSection> W = OwnWrite();
    if (!APin || FRealSourcePin.load(std::memory_order_relaxed) != APin)
      return; // linked elsewhere since
    // Keeping a placeholder for the source (at design time, when this sink's
    // owner stays) comes with the stored links.
    (void)AKeepPlaceholder;
    ClearLinkFields();
  }
  XNRaisePinChanged(this);
}

TXNBasicPin* TXNSinkPin::GetNotifyAfterPin(TXNBasicPin* APin)
{
  TXNBasicPin* Source = FRealSourcePin.load(std::memory_order_acquire);
  if (APin && APin == Source)
    return Source->GetNotifyAfterPin(this);
  return TXNBasicSinkPin::GetNotifyAfterPin(APin); // the state link's
}

Boolean TXNSinkPin::DirectDependsOn(TXNBasicPin* AOtherPin)
{
  return AOtherPin && AOtherPin == FRealSourcePin.load(std::memory_order_relaxed);
}

Boolean TXNSinkPin::DependsOn(TXNBasicPin* AOtherPin)
{
  TXNBasicPin* Source = FRealSourcePin.load(std::memory_order_relaxed);
  if (!AOtherPin || !Source)
    return false;
  return Source == AOtherPin || Source->DependsOn(AOtherPin);
}

TGUID TXNSinkPin::GetConnectionID(TXNBasicPin* /*AOtherPin*/)
{
  TRef<IXNLockSection> R = OwnRead();
  return FConnectedID;
}

TGUID TXNSinkPin::GetPrimaryConnectionID()
{
  {
    TRef<IXNLockSection> R = OwnRead();
    if (!(FConnectedID == GUID_NULL))
      return FConnectedID;
  }
  // In a state link: the type the link delivers to this sink with (the
  // sink's own connection type towards a member would be the type of sends
  // back, which a state link never makes).
  return StateDownStreamID();
}

Boolean TXNSinkPin::IsConnected()
{
  return FRealSourcePin.load(std::memory_order_acquire) != nullptr || IsStateConnected();
}

Boolean TXNSinkPin::IsConnectedTo(TXNBasicPin* AOtherPin)
{
  if (AOtherPin && AOtherPin == FRealSourcePin.load(std::memory_order_acquire))
    return true;
  return IsConnectedByStateTo(AOtherPin);
}

Boolean TXNSinkPin::IsConnectedByConverterTo(TXNBasicPin* AOtherPin)
{
  TRef<IXNLockSection> R = OwnRead();
  return AOtherPin && AOtherPin == FRealSourcePin.load(std::memory_order_relaxed) &&
         FConnectionSourcePin && FConnectionSourcePin != AOtherPin;
}

Integer TXNSinkPin::GetConnectedPinCount() const
{
  return FRealSourcePin.load(std::memory_order_acquire) ? 1 : 0;
}

TXNBasicPin* TXNSinkPin::GetConnectedPin(Integer AIndex) const
{
  return AIndex == 0 ? FRealSourcePin.load(std::memory_order_acquire) : nullptr;
}

Boolean TXNSinkPin::CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                    Boolean AUseConverters)
{
  return AOtherPin ? AOtherPin->CanConnectAfter(this, ANotifyAfterPin, AUseConverters) : true;
}

void TXNSinkPin::DropSource(TXNBasicPin* ASource, Boolean AKeepPlaceholder)
{
  ASource->RemoveLink(this, AKeepPlaceholder);
  {
    TRef<IXNLockSection> W = OwnWrite();
    XNRaisePinDisconnecting(this, ASource);
    if (FRealSourcePin.load(std::memory_order_relaxed) == ASource)
      ClearLinkFields();
  }
  XNRaisePinChanged(this);
  ASource->ReleaseIfOrphan();
}

Boolean TXNSinkPin::ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  if (AOtherPin == this)
    return false;
  TXNBasicPin* Source;
  {
    TRef<IXNLockSection> W = OwnWrite();
    Source = FRealSourcePin.load(std::memory_order_relaxed);
    if (!AOtherPin && !Source)
      return true; // nothing to unlink
    if (AOtherPin && AOtherPin == Source) {
      W.Reset();
      if (Source->GetNotifyAfterPin(this) == ANotifyAfterPin)
        return true; // the same link: nothing changes
    } else if (AOtherPin && AOtherPin == FConnectionSourcePin) {
      return true;
    }
  }
  const Boolean Keep = IsDesigning() && IsOwnerDestroying();
  if (!AOtherPin) {
    DropSource(Source, Keep);
    return true;
  }
  if (!CheckConnect(AOtherPin, true))
    return false;
  // A sink has a source or a state link, not both.
  LeaveStateLink();
  if (Source)
    DropSource(Source, Keep);
  Boolean Result;
  if (auto* NewSource = dynamic_cast<TXNSourcePin*>(AOtherPin))
    Result = LinkTo(NewSource, ANotifyAfterPin);
  else
    Result = AOtherPin->ConnectAfter(this, ANotifyAfterPin); // a placeholder
  if (Result) {
    XNRaisePinConnected(this, AOtherPin);
    XNRaisePinChanged(this);
  }
  return Result;
}

Boolean TXNSinkPin::LinkTo(TXNSourcePin* ASource, TXNBasicPin* ANotifyAfterPin)
{
  {
    TRef<IXNLockSection> W = OwnWrite();
    FConnectionSourcePin = ASource;
    FIntRealSourcePin = ASource;
  }
  // The source adds its entry; through a converter that links the
  // converter's output to this sink first.
  ASource->AddLink(this, ANotifyAfterPin);
  if (!ASource->IsConnectedTo(this)) {
    TRef<IXNLockSection> W = OwnWrite();
    if (FIntRealSourcePin == ASource)
      ClearLinkFields();
    return false;
  }
  TXNSourcePin* Delivering;
  {
    TRef<IXNLockSection> W = OwnWrite();
    FRealSourcePin.store(ASource, std::memory_order_release);
    FIntRealSourcePin = ASource;
    // Sends back go to the pin that delivers here (a converter's output when
    // one is in between), so the type is the one that pin accepts.
    Delivering = dynamic_cast<TXNSourcePin*>(FConnectionSourcePin);
    if (!Delivering)
      Delivering = ASource;
    const TGUID Down = NegotiateLink(Delivering, this, true, false).TypeID;
    FConnectedID = UpstreamType(this, Delivering, Down);
    FSubmitFunction = OwnSubmitFunction(FConnectedID);
  }
  ASource->NotifyNewLink(this);
  // The change goes to the entries of the delivering pin, so it carries that
  // pin's type: through a converter, the type between the source and the
  // converter's input would differ from every entry of the converter's
  // output and send each of its sinks the new-link answer again.
  PropagateTypeChange(NegotiateLink(Delivering, this, true, false).TypeID, false);
  AddLink(ASource, ANotifyAfterPin);
  return true;
}

void TXNSinkPin::AddLink(TXNBasicPin* /*ASource*/, TXNBasicPin* /*ANotifyAfterPin*/) {}

void TXNSinkPin::SetFeedingSource(TXNSourcePin* ASource, const TGUID& ADownType)
{
  const TGUID Up = ASource ? UpstreamType(this, ASource, ADownType) : GUID_NULL;
  const TXNSubmit Submit = OwnSubmitFunction(Up);
  TRef<IXNLockSection> W = OwnWrite();
  FConnectionSourcePin = ASource;
  FRealSourcePin.store(ASource, std::memory_order_release);
  FIntRealSourcePin = ASource;
  FConnectedID = Up;
  FSubmitFunction = Submit;
}

void TXNSinkPin::ClearFeedingSource(TXNSourcePin* ASource)
{
  TRef<IXNLockSection> W = OwnWrite();
  if (ASource && FRealSourcePin.load(std::memory_order_relaxed) == ASource)
    ClearLinkFields();
}

void TXNSinkPin::Disconnect()
{
  BeforeDisconnect();
  TXNBasicPin* Source = FRealSourcePin.load(std::memory_order_acquire);
  if (Source)
    Source->BeforeDisconnect();
  // Waits for this sink's sends back to its source on other threads.
  TRef<IXNDestroyLockSection> D = DestroyLockOf()->DestroyLock();
  LeaveStateLink();
  ConnectAfter(nullptr, nullptr);
}

void TXNSinkPin::DisconnectFrom(TXNBasicPin* AOtherPin)
{
  if (AOtherPin && AOtherPin == FRealSourcePin.load(std::memory_order_acquire))
    Disconnect();
  else
    RemoveFromStateLink(AOtherPin);
}

// -- Types across data-type dependencies -------------------------------------

void TXNSinkPin::RestrictDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester)
{
  if (ARequester == this)
    return;
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  auto* Source = dynamic_cast<TXNSourcePin*>(FRealSourcePin.load(std::memory_order_acquire));
  if (!Source) {
    KeepTypes(AList, [&](const TGUID& T) { return TXNBasicPin::QueryStreamInterface(T); });
    return;
  }
  TXNPinTypeRestricted Upstream;
  Source->GetDownstreamTypes(Upstream, this);
  KeepTypes(AList, [&](const TGUID& T) { return Upstream.IndexOf(T) >= 0; });
  OrderTypes(AList, Upstream);
}

void TXNSinkPin::RestrictUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester)
{
  if (ARequester == this)
    return;
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  auto* Source = dynamic_cast<TXNSourcePin*>(FRealSourcePin.load(std::memory_order_acquire));
  if (!Source) {
    const TXNPinStreamType Own = StreamTypes();
    KeepTypes(AList, [&](const TGUID& T) { return Own.IndexOf(T) >= 0; });
    return;
  }
  KeepTypes(AList, [&](const TGUID& T) { return Source->QueryStreamInterface(T); });
  OrderTypes(AList, Source->StreamTypes());
}

Boolean TXNSinkPin::QueryUpstreamType(const TGUID& AID, TXNStreamPin* /*ARequester*/)
{
  TDependencyStep Step;
  TXNBasicPin* Source = FRealSourcePin.load(std::memory_order_acquire);
  return Step.Allowed && Source && Source->QueryStreamInterface(AID);
}

Boolean TXNSinkPin::QueryDownstreamType(const TGUID& AID, TXNStreamPin* ARequester)
{
  TDependencyStep Step;
  if (!Step.Allowed)
    return false;
  if (TXNBasicPin::QueryStreamInterface(AID))
    return true;
  for (TXNSourcePin* D : DataTypeDependants())
    if (D != ARequester && D->QueryDownstreamInterface(AID))
      return true;
  return false;
}

Boolean TXNSinkPin::QueryDownstreamInterface(const TGUID& AID)
{
  TDependencyStep Step;
  if (!Step.Allowed)
    return false;
  for (TXNSourcePin* D : DataTypeDependants())
    if (D->QueryDownstreamInterface(AID))
      return true;
  return false;
}

Boolean TXNSinkPin::QueryStreamInterface(const TGUID& AID)
{
  return TXNBasicPin::QueryStreamInterface(AID) || QueryDownstreamInterface(AID);
}

namespace {
// The entry step of a type change on ASource: every entry whose type is not
// AID is negotiated again and its sink gets a new-link notification; every
// entry that delivers to a sink directly gets UpdateConnectionType(AID).
void RenegotiateEntries(TXNSourcePin* ASource, const TGUID& AID, Boolean AFlag);
} // namespace

void TXNSinkPin::PropagateTypeChange(const TGUID& AID, Boolean AFlag)
{
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  TXNSourcePin* Source;
  {
    TRef<IXNLockSection> R = OwnRead();
    Source = dynamic_cast<TXNSourcePin*>(FConnectionSourcePin);
  }
  if (!Source) {
    UpdateConnectionType(AID, AFlag);
    return;
  }
  const std::vector<TXNBasicSinkPin*> TypeSources = Source->DataTypeSources().Pins();
  if (!TypeSources.empty()) {
    for (TXNBasicSinkPin* S : TypeSources)
      S->PropagateTypeChange(AID, AFlag);
    return;
  }
  RenegotiateEntries(Source, AID, AFlag);
}

void TXNSinkPin::UpdateConnectionType(const TGUID& AID, Boolean AFlag)
{
  TDependencyStep Step;
  if (!Step.Allowed)
    return;
  {
    TRef<IXNLockSection> W = OwnWrite();
    if (auto* Source = dynamic_cast<TXNSourcePin*>(FConnectionSourcePin)) {
      W.Reset();
      const TGUID Down = Source->GetConnectionID(this);
      const TGUID Up = UpstreamType(this, Source, Down);
      W = OwnWrite();
      if (FConnectionSourcePin == Source) {
        FConnectedID = Up;
        FSubmitFunction = OwnSubmitFunction(Up);
      }
    }
  }
  for (TXNSourcePin* D : DataTypeDependants())
    RenegotiateEntries(D, AID, AFlag);
}

namespace {
void RenegotiateEntries(TXNSourcePin* ASource, const TGUID& AID, Boolean AFlag)
{
  struct TChange
  {
    TXNBasicPin* Sink;
    Boolean Notify;
  };
  std::vector<TChange> Changes;
  for (Integer I = 0; I < ASource->GetSinkCount(); ++I) {
    TXNBasicPin* Sink = ASource->GetSink(I);
    if (!Sink)
      break;
    const Boolean Differs = !(ASource->GetConnectionID(Sink) == AID);
    Changes.push_back({Sink, Differs});
  }
  for (const TChange& C : Changes) {
    if (C.Notify) {
      const TGUID T = NegotiateLink(ASource, C.Sink, true, false).TypeID;
      ASource->RetypeEntry(C.Sink, T);
      ASource->NotifyNewLink(C.Sink);
    }
  }
  for (const TChange& C : Changes)
    if (auto* Sink = dynamic_cast<TXNBasicSinkPin*>(ASource->ConnectionPinOf(C.Sink)))
      Sink->UpdateConnectionType(AID, AFlag);
}
} // namespace
