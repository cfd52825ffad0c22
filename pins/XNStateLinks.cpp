// State links: the state dispatcher and its registries, joining and leaving,
// the state-link notification, and the state parts of the pins' links, texts
// and queries.
//
// Joining and leaving change a link while other threads may notify through
// it. A notification copies the link's entries (shared, so that an entry
// outlives its removal) and, for each call, takes the notifier's destroy-lock
// Lock section and the entry's delivery lock; the removal of a member marks
// its entry removed and then takes the entry's DestroyLock, which waits for
// the calls that got through. The pin that joins or leaves holds no TXNLock
// of its own while it calls its dispatcher.
#include "pins/XNStateLinks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr TXNNotifyState NewLinkState{nsNewLink};
const char* const SDisconnected = "(Disconnected)";

// The two registries, guarded by the registry lock.
std::vector<TXNStateDispatcher*>& Registry(Boolean ADesignTime)
{
  static std::vector<TXNStateDispatcher*> Design, Run;
  return ADesignTime ? Design : Run;
}

void Unregister(TXNStateDispatcher* ADispatcher)
{
  for (Boolean DesignTime : {true, false}) {
    auto& R = Registry(DesignTime);
    R.erase(std::remove(R.begin(), R.end(), ADispatcher), R.end());
  }
}

Boolean IsSinkKind(const TXNBasicPin* APin)
{
  const TXNPinType T = APin->GetPinType();
  return T == ptSink || T == ptMultiSink;
}

Boolean IsSource(TXNBasicPin* APin)
{
  return dynamic_cast<TXNSourcePin*>(APin) != nullptr;
}

Boolean Designing(const TComponent* AComponent)
{
  return AComponent && AComponent->ComponentState().Contains(csDesigning);
}

// The members of ADispatcher now (RealPin), in join order.
std::vector<TXNBasicPin*> MembersOf(const TXNStateDispatcher* ADispatcher)
{
  std::vector<TXNBasicPin*> R;
  const Integer N = ADispatcher->GetPinCount();
  R.reserve(static_cast<std::size_t>(N));
  for (Integer I = 0; I < N; ++I)
    if (TXNBasicPin* P = ADispatcher->GetPin(I))
      R.push_back(P);
  return R;
}

// A new pair of members is announced once: by the one that is a source (it
// sends its current value to the link), else by the sink (which asks the
// link to introduce it).
void AnnouncePair(TXNBasicPin* A, TXNBasicPin* B)
{
  if (IsSource(A))
    A->StateLinked();
  else if (IsSource(B))
    B->StateLinked();
  else if (IsSinkKind(B))
    B->StateLinked();
  else if (IsSinkKind(A))
    A->StateLinked();
}

// Puts AOtherPin into ADispatcher through the converter that ALink names (an
// existing one of the link, or a new one of its class): the converter's
// output is linked to AOtherPin, its input receives for AOtherPin in the
// link. ASelf is the pin that makes the link; a source names itself to the
// converter's input, so that sends back reach it.
Boolean SpliceConverter(TXNBasicPin* ASelf, TXNStateDispatcher* ADispatcher, TXNBasicPin* AOtherPin,
                        const TXNLinkType& ALink, TXNBasicPin* ANotifyAfterPin)
{
  TRef<IXNFormatConverter> Converter(ALink.Converter);
  Boolean Created = false;
  if (!Converter) {
    try {
      TComponent* C = ALink.ConverterClass->NewComponent(nullptr, false);
      auto* FC = dynamic_cast<TXNFormatConverter*>(C);
      if (!FC || !FC->InputPin() || !FC->OutputPin()) {
        if (C)
          C->Free();
        return false;
      }
      Converter = TRef<IXNFormatConverter>(FC);
      Created = true;
    } catch (...) {
      return false; // the link is refused; connecting raises nothing
    }
  }
  TXNFormatConverter* C = Converter->Instance();
  if (AOtherPin->GetConnectedDispatcher() != ADispatcher)
    AOtherPin->LeaveStateLink();
  if (!C->OutputPin()->ConnectAfter(AOtherPin, nullptr))
    return false; // a converter made here goes with Converter
  if (!ADispatcher->AddPinAfter(C->InputPin(), AOtherPin, ANotifyAfterPin)) {
    C->OutputPin()->DisconnectFrom(AOtherPin);
    return false;
  }
  if (Created)
    ADispatcher->AddConverter(Converter);
  if (auto* Source = dynamic_cast<TXNSourcePin*>(ASelf))
    C->AttachInputSource(Source, ALink.TypeID);
  AOtherPin->StateLinked();
  XNRaisePinConnected(AOtherPin, ADispatcher);
  XNRaisePinChanged(AOtherPin);
  return true;
}

// Pins are found by their names only by link editors, on one thread.
TXNBasicPin* FindLivePin(TComponent* ARoot, const std::string& AName, Boolean ASources,
                         Boolean AIdentForm, TXNBasicPin* AExclude)
{
  for (TXNBasicPin* P : XNLivePins()) {
    if (P == AExclude || P->IsPinDestroying())
      continue;
    if (ASources ? P->GetPinType() != ptSource : !IsSinkKind(P))
      continue;
    const Boolean OtherRoot = P->GetRoot() != ARoot;
    const std::string Name = AIdentForm ? P->GetFullIdentName(OtherRoot) : P->GetFullName(OtherRoot);
    if (Name == AName)
      return P;
  }
  return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TXNDispatcherPinStorage
// ---------------------------------------------------------------------------

TXNDispatcherPinStorage::TXNDispatcherPinStorage(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin,
                                                 TXNBasicPin* AAfterPin)
    : ConnectionPin(AConnectionPin), RealPin(ARealPin), AfterPin(AAfterPin)
{
}

namespace {
// The entries the calling thread delivers into now (nested deliveries), so
// that a receiver that removes its own entry does not wait for itself. The
// first few stay in place; deeper nesting goes to a vector, so that the
// library's static thread-local data stays small enough for dlopen.
struct TDeliveringEntries
{
  static constexpr Cardinal Depth = 8;
  Cardinal Count;
  const TXNDispatcherPinStorage* Items[Depth];
};
constinit thread_local TDeliveringEntries GDelivering{};
thread_local std::vector<const TXNDispatcherPinStorage*> GDeliveringDeeper;
} // namespace

Boolean TXNDispatcherPinStorage::BeginDelivery() noexcept
{
  TDeliveringEntries& D = GDelivering;
  if (D.Count >= TDeliveringEntries::Depth) {
    try {
      GDeliveringDeeper.push_back(this);
    } catch (...) {
      return false; // out of memory: this delivery does not happen
    }
  }
  FActive.fetch_add(1, std::memory_order_seq_cst);
  if (FRemoved.load(std::memory_order_seq_cst)) {
    FActive.fetch_sub(1, std::memory_order_seq_cst);
    FActive.notify_all();
    if (D.Count >= TDeliveringEntries::Depth)
      GDeliveringDeeper.pop_back();
    return false;
  }
  if (D.Count < TDeliveringEntries::Depth)
    D.Items[D.Count] = this;
  ++D.Count;
  return true;
}

void TXNDispatcherPinStorage::EndDelivery() noexcept
{
  TDeliveringEntries& D = GDelivering;
  if (--D.Count >= TDeliveringEntries::Depth)
    GDeliveringDeeper.pop_back();
  FActive.fetch_sub(1, std::memory_order_seq_cst);
  if (FRemoved.load(std::memory_order_seq_cst))
    FActive.notify_all(); // a removal may wait
}

void TXNDispatcherPinStorage::RemoveAndWait() noexcept
{
  FRemoved.store(true, std::memory_order_seq_cst);
  const TDeliveringEntries& D = GDelivering;
  Integer Own = 0;
  for (Cardinal I = 0; I < std::min(D.Count, TDeliveringEntries::Depth); ++I)
    Own += D.Items[I] == this;
  for (const TXNDispatcherPinStorage* Entry : GDeliveringDeeper)
    Own += Entry == this;
  for (;;) {
    const Integer Active = FActive.load(std::memory_order_seq_cst);
    if (Active <= Own)
      return;
    FActive.wait(Active, std::memory_order_seq_cst);
  }
}

// ---------------------------------------------------------------------------
// TXNStateDispatcher: creation, registries, counting
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TXNStateDispatcher,
  ZR_PROPERTY(Name, &TXNStateDispatcher::GetName, &TXNStateDispatcher::SetName),
  ZR_PROPERTY(PinCount, &TXNStateDispatcher::GetPinCount))

TXNStateDispatcher::TXNStateDispatcher(const std::string& AName, Boolean ADesignTime)
    : FDesignTime(ADesignTime), FName(AName), FOrder(std::make_shared<const TXNDispatcherPinStorageList>())
{
  if (AName.empty())
    throw EComponentError("A state link needs a name");
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  if (!IsUniqueName(AName, ADesignTime))
    throw EComponentError(Format("A state link named \"%s\" exists already", AName.c_str()));
  Registry(ADesignTime).push_back(this);
}

TXNStateDispatcher::~TXNStateDispatcher()
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  Unregister(this);
}

TXNStateDispatcher* TXNStateDispatcher::CreateNamed(const std::string& AName, Boolean ADesignTime)
{
  return NewObject<TXNStateDispatcher>(AName, ADesignTime);
}

TXNStateDispatcher* TXNStateDispatcher::Create(TComponent* AOwnerForm)
{
  // Under the registry lock, so that the name is still free when it is taken.
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return CreateNamed(GetUniqueName(AOwnerForm), Designing(AOwnerForm));
}

void TXNStateDispatcher::AfterConstruction()
{
  TXNPinObject::AfterConstruction();
  XNRaiseDispatcherCreated(this);
}

void TXNStateDispatcher::BeforeDestruction() noexcept
{
  TXNPinObject::BeforeDestruction();
  try {
    XNRaiseDispatcherDestroying(this, false);
  } catch (...) {
    // A listener's failure does not keep the link alive.
  }
  TXNDispatcherPinStorageList Left;
  TXNFormatConverterList Converters;
  {
    std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
    Unregister(this);
    std::lock_guard<TRecursiveSpinLock> Pins(FPinsGuard);
    FDissolved = true;
    Left.swap(FPins);
    UpdateOrder();
    Converters.swap(FFormatConverters);
  }
  // Freed with members (a dispatcher freed by its maker): they leave.
  for (const auto& E : Left) {
    SetPinLink(E->RealPin, this, nullptr);
    SetPinLink(E->ConnectionPin, this, nullptr);
  }
  for (const auto& E : Left)
    E->RemoveAndWait();
}

TXNStateDispatcher* TXNStateDispatcher::GetByName(const std::string& AName, Boolean ADesignTime)
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  for (TXNStateDispatcher* D : Registry(ADesignTime))
    if (D->GetName() == AName)
      return D;
  return nullptr;
}

TXNStateDispatcher* TXNStateDispatcher::GetByNameCreate(TXNBasicPin* APin, const std::string& AName,
                                                        Boolean ADesignTime)
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  if (TXNStateDispatcher* D = GetByName(AName, ADesignTime))
    return D;
  return APin ? APin->CreateNamedDispatcher(AName, ADesignTime) : CreateNamed(AName, ADesignTime);
}

TRef<TXNStateDispatcher> TXNStateDispatcher::HoldByNameCreate(TXNBasicPin* APin, const std::string& AName,
                                                              Boolean ADesignTime)
{
  // A registered dispatcher still holds its link's reference, and leaves the
  // registry under this lock before it gives that up.
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return TRef<TXNStateDispatcher>(GetByNameCreate(APin, AName, ADesignTime));
}

std::string TXNStateDispatcher::GetUniqueName(TComponent* AOwnerForm)
{
  const std::string Prefix = (AOwnerForm ? AOwnerForm->GetName() : std::string()) + "Link";
  const Boolean DesignTime = Designing(AOwnerForm);
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  for (Integer N = 1;; ++N) {
    std::string Name = Prefix + std::to_string(N);
    if (IsUniqueName(Name, DesignTime))
      return Name;
  }
}

Boolean TXNStateDispatcher::IsUniqueName(const std::string& AName, Boolean ADesignTime)
{
  return GetByName(AName, ADesignTime) == nullptr;
}

std::vector<TXNStateDispatcher*> TXNStateDispatcher::Registered(Boolean ADesignTime)
{
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  return Registry(ADesignTime);
}

std::int32_t TXNStateDispatcher::AddRef() noexcept
{
  // relaxed: a holder already sees the dispatcher.
  return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t TXNStateDispatcher::Release() noexcept
{
  // acq_rel: the thread that frees sees every write of the other holders.
  const Integer N = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  assert(N >= 0 && "a state dispatcher released more often than held");
  if (N == 0)
    Free();
  return N;
}

void XNDispatchersRemovePinReferences(TXNBasicPin* APin)
{
  for (Boolean DesignTime : {true, false})
    for (TXNStateDispatcher* D : Registry(DesignTime))
      D->RemovePinReferences(APin);
}

// ---------------------------------------------------------------------------
// TXNStateDispatcher: members
// ---------------------------------------------------------------------------

std::string TXNStateDispatcher::GetName() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return FName;
}

void TXNStateDispatcher::SetName(const std::string& AValue)
{
  if (AValue.empty())
    throw EComponentError("A state link needs a name");
  std::lock_guard<TXNCriticalSection> Guard(XNRegistryLock());
  TXNStateDispatcher* Other = GetByName(AValue, FDesignTime);
  if (Other == this)
    return;
  if (Other)
    throw EComponentError(Format("A state link named \"%s\" exists already", AValue.c_str()));
  {
    std::lock_guard<TRecursiveSpinLock> Pins(FPinsGuard);
    FName = AValue;
  }
  XNRaiseDispatcherChanged(this);
}

Integer TXNStateDispatcher::GetPinCount() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return static_cast<Integer>(FPins.size());
}

TXNBasicPin* TXNStateDispatcher::GetPin(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FPins.size() ? FPins[static_cast<std::size_t>(AIndex)]->RealPin
                                                                         : nullptr;
}

TXNBasicPin* TXNStateDispatcher::GetConnectionPin(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FPins.size()
             ? FPins[static_cast<std::size_t>(AIndex)]->ConnectionPin
             : nullptr;
}

TXNBasicPin* TXNStateDispatcher::GetAfterPin(Integer AIndex) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return AIndex >= 0 && static_cast<std::size_t>(AIndex) < FPins.size()
             ? FPins[static_cast<std::size_t>(AIndex)]->AfterPin.load(std::memory_order_relaxed)
             : nullptr;
}

TXNBasicPin* TXNStateDispatcher::AfterPinOf(TXNBasicPin* ARealPin) const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  for (const auto& E : FPins)
    if (E->RealPin == ARealPin)
      return E->AfterPin.load(std::memory_order_relaxed);
  return nullptr;
}

Boolean TXNStateDispatcher::IsConnectedTo(TXNBasicPin* APin) const
{
  if (!APin)
    return false;
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return std::any_of(FPins.begin(), FPins.end(), [&](const auto& E) { return E->RealPin == APin; });
}

TXNDispatcherPinStorageList TXNStateDispatcher::Snapshot() const
{
  return *ServiceOrder();
}

std::shared_ptr<const TXNDispatcherPinStorageList> TXNStateDispatcher::ServiceOrder() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return FOrder;
}

Boolean TXNStateDispatcher::SetPinLink(TXNBasicPin* APin, TXNStateDispatcher* AFrom,
                                       TXNStateDispatcher* ATo) noexcept
{
  std::lock_guard<TRecursiveSpinLock> Guard(APin->FStateGuard);
  if (APin->FDispatcher.load(std::memory_order_relaxed) != AFrom)
    return false;
  APin->FDispatcher.store(ATo, std::memory_order_release);
  return true;
}

void TXNStateDispatcher::UpdateOrder()
{
  // Join order, except that a member served after a pin that joined later
  // moves right behind it.
  TXNDispatcherPinStorageList Order = FPins;
  auto IndexOf = [&](TXNBasicPin* P) -> std::ptrdiff_t {
    for (std::size_t I = 0; I < Order.size(); ++I)
      if (Order[I]->RealPin == P)
        return static_cast<std::ptrdiff_t>(I);
    return -1;
  };
  for (const auto& E : FPins) {
    TXNBasicPin* After = E->AfterPin.load(std::memory_order_relaxed);
    if (!After)
      continue;
    const std::ptrdiff_t I = IndexOf(E->RealPin), A = IndexOf(After);
    if (A > I) {
      auto Moved = Order[static_cast<std::size_t>(I)];
      Order.erase(Order.begin() + I);
      Order.insert(Order.begin() + A, std::move(Moved));
    }
  }
  FOrder = std::make_shared<const TXNDispatcherPinStorageList>(std::move(Order));
}

Boolean TXNStateDispatcher::AddPin(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin)
{
  return AddPinAfter(AConnectionPin, ARealPin, nullptr);
}

Boolean TXNStateDispatcher::AddPinAfter(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin,
                                        TXNBasicPin* ANotifyAfterPin)
{
  if (!AConnectionPin || !ARealPin || ARealPin->IsPinDestroying() || AConnectionPin->IsPinDestroying())
    return false;
  auto Entry = std::make_shared<TXNDispatcherPinStorage>(AConnectionPin, ARealPin, ANotifyAfterPin);
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
    if (FDissolved)
      return false;
    for (const auto& E : FPins)
      // A converter's input may receive for several members.
      if (E->RealPin == ARealPin || E->ConnectionPin == ARealPin || E->RealPin == AConnectionPin)
        return false;
    if (!SetPinLink(ARealPin, nullptr, this))
      return false; // in another link
    if (AConnectionPin != ARealPin && !SetPinLink(AConnectionPin, nullptr, this) &&
        AConnectionPin->GetConnectedDispatcher() != this) {
      SetPinLink(ARealPin, this, nullptr);
      return false;
    }
    FPins.push_back(std::move(Entry));
    UpdateOrder();
  }
  XNRaiseDispatcherChanged(this);
  return true;
}

void TXNStateDispatcher::RemovePin(TXNBasicPin* APin)
{
  if (!APin)
    return;
  TRef<TXNStateDispatcher> Self(this); // the link may dissolve below
  TXNDispatcherPinStorageList Gone;
  Boolean Empty;
  {
    TRef<IXNLockSection> W = WriteLock();
    std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
    auto Take = [&](auto APred) {
      for (auto It = FPins.begin(); It != FPins.end();)
        if (APred(**It)) {
          Gone.push_back(std::move(*It));
          It = FPins.erase(It);
        } else {
          ++It;
        }
    };
    Take([&](const TXNDispatcherPinStorage& E) { return E.RealPin == APin; });
    if (Gone.empty()) // a converter's input leaves with the members it received for
      Take([&](const TXNDispatcherPinStorage& E) { return E.ConnectionPin == APin; });
    if (Gone.empty())
      return;
    // A link of one member dissolves.
    if (FPins.size() == 1) {
      Gone.push_back(std::move(FPins.front()));
      FPins.clear();
    }
    for (const auto& G : Gone) {
      SetPinLink(G->RealPin, this, nullptr);
      const Boolean Shared = std::any_of(FPins.begin(), FPins.end(), [&](const auto& E) {
        return E->ConnectionPin == G->ConnectionPin;
      });
      if (!Shared)
        SetPinLink(G->ConnectionPin, this, nullptr);
    }
    // The members that were to be served after a removed one are served in
    // join order now; no other after pin changes.
    for (const auto& E : FPins)
      for (const auto& G : Gone)
        if (E->AfterPin.load(std::memory_order_relaxed) == G->RealPin)
          E->AfterPin.store(nullptr, std::memory_order_relaxed);
    UpdateOrder();
    Empty = FPins.empty();
  }
  // Deliveries into the removed members on other threads end first; none
  // starts after this.
  for (const auto& G : Gone)
    G->RemoveAndWait();
  // A converter spliced in for a removed member no longer feeds it; one that
  // feeds nobody leaves the link.
  TXNFormatConverterList Dropped;
  for (const auto& G : Gone) {
    if (G->ConnectionPin == G->RealPin)
      continue;
    TXNFormatConverter* C = XNPinConverter(G->ConnectionPin);
    if (!C || !C->OutputPin())
      continue;
    C->OutputPin()->DisconnectFrom(G->RealPin);
    if (C->OutputPin()->GetSinkCount() > 0)
      continue;
    std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
    for (auto It = FFormatConverters.begin(); It != FFormatConverters.end(); ++It)
      if ((*It)->Instance() == C) {
        Dropped.push_back(std::move(*It));
        FFormatConverters.erase(It);
        break;
      }
  }
  for (const TRef<IXNFormatConverter>& C : Dropped)
    if (TXNSinkPin* In = C->Instance()->InputPin())
      if (auto* Source = dynamic_cast<TXNSourcePin*>(In->GetSourcePin()))
        C->Instance()->DetachInputSource(Source);
  Dropped.clear(); // the converters go (their pins leave whatever is left)
  XNRaiseDispatcherChanged(this);
  for (const auto& G : Gone)
    if (G->RealPin != APin)
      XNRaisePinChanged(G->RealPin);
  if (Empty)
    DissolveIfEmpty();
}

void TXNStateDispatcher::DissolveIfEmpty()
{
  TXNFormatConverterList Converters;
  {
    std::lock_guard<TXNCriticalSection> Registered(XNRegistryLock());
    std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
    if (FDissolved || !FPins.empty())
      return;
    FDissolved = true;
    Converters.swap(FFormatConverters);
    Unregister(this);
  }
  Converters.clear();
  Release(); // the link's own reference
}

void TXNStateDispatcher::DisconnectAll()
{
  TRef<TXNStateDispatcher> Self(this);
  for (;;) {
    TXNBasicPin* First = GetPin(0);
    if (!First)
      break;
    XNRaisePinDisconnecting(First, this);
    RemovePin(First);
    XNRaisePinChanged(First);
  }
}

Boolean TXNStateDispatcher::CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                            Boolean /*AUseConverters*/) const
{
  if (!ANotifyAfterPin)
    return true;
  if (AOtherPin == ANotifyAfterPin)
    return false;
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  TXNBasicPin* P = ANotifyAfterPin;
  for (std::size_t Steps = 0; Steps <= FPins.size(); ++Steps) {
    auto It = std::find_if(FPins.begin(), FPins.end(), [&](const auto& E) { return E->RealPin == P; });
    if (It == FPins.end())
      return false; // not a member
    TXNBasicPin* After = (*It)->AfterPin.load(std::memory_order_relaxed);
    if (!After)
      return true;
    if (After == AOtherPin)
      return false; // the pin would be served after itself
    P = After;
  }
  return false; // the after pins go round in a circle
}

Boolean TXNStateDispatcher::IsCrosForm() const
{
  const std::vector<TXNBasicPin*> Members = MembersOf(this);
  if (Members.empty())
    return false;
  const std::string First = Members.front()->GetRootName();
  return std::any_of(Members.begin() + 1, Members.end(),
                     [&](TXNBasicPin* P) { return P->GetRootName() != First; });
}

Boolean TXNStateDispatcher::ConnectedToForm(TComponent* AOwnerComponent) const
{
  if (!AOwnerComponent)
    return false;
  const std::vector<TXNBasicPin*> Members = MembersOf(this);
  return std::any_of(Members.begin(), Members.end(),
                     [&](TXNBasicPin* P) { return P->GetRootName() == AOwnerComponent->GetName(); });
}

TXNFormatConverterList TXNStateDispatcher::Converters() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return FFormatConverters;
}

Integer TXNStateDispatcher::GetConverterCount() const
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  return static_cast<Integer>(FFormatConverters.size());
}

void TXNStateDispatcher::AddConverter(const TRef<IXNFormatConverter>& AConverter)
{
  if (!AConverter)
    return;
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  if (std::find(FFormatConverters.begin(), FFormatConverters.end(), AConverter) == FFormatConverters.end())
    FFormatConverters.push_back(AConverter);
}

void TXNStateDispatcher::RemovePinReferences(TXNBasicPin* APin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  Boolean Changed = false;
  for (const auto& E : FPins)
    if (E->AfterPin.load(std::memory_order_relaxed) == APin) {
      E->AfterPin.store(nullptr, std::memory_order_relaxed);
      Changed = true;
    }
  if (Changed)
    UpdateOrder();
}

void TXNStateDispatcher::ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin)
{
  std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
  for (const auto& E : FPins)
    if (E->AfterPin.load(std::memory_order_relaxed) == AOldPin)
      E->AfterPin.store(ANewPin, std::memory_order_relaxed);
  UpdateOrder();
}

void TXNStateDispatcher::SetAfterPinByName(TXNBasicPin* APin, const std::string& AAfterPinName)
{
  TXNBasicPin* After = nullptr;
  for (TXNBasicPin* P : MembersOf(this))
    if (P->GetFullName(false) == AAfterPinName || P->GetFullName(true) == AAfterPinName) {
      After = P;
      break;
    }
  if (!After)
    return;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FPinsGuard);
    for (const auto& E : FPins)
      if (E->RealPin == APin && After != APin) {
        E->AfterPin.store(After, std::memory_order_relaxed);
        UpdateOrder();
        break;
      }
  }
}

std::string TXNStateDispatcher::GetAfterPinDisplayName(TXNBasicPin* APin)
{
  return IsConnectedTo(APin) ? APin->GetFullName(true) : std::string();
}

// ---------------------------------------------------------------------------
// TXNBasicPin: joining, leaving and the questions
// ---------------------------------------------------------------------------

TRef<TXNStateDispatcher> TXNBasicPin::HoldDispatcher() const
{
  // The dispatcher clears FDispatcher under this guard before it gives up its
  // link's reference, so the one seen here is still alive.
  std::lock_guard<TRecursiveSpinLock> Guard(FStateGuard);
  return TRef<TXNStateDispatcher>(FDispatcher.load(std::memory_order_relaxed));
}

TXNStateDispatcher* TXNBasicPin::CreateDispatcher(TComponent* AOwnerForm)
{
  return TXNStateDispatcher::Create(AOwnerForm);
}

TXNStateDispatcher* TXNBasicPin::CreateNamedDispatcher(const std::string& AName, Boolean ADesignTime)
{
  return TXNStateDispatcher::CreateNamed(AName, ADesignTime);
}

Boolean TXNBasicPin::ConnectToState(TXNStateDispatcher* ADispatcher)
{
  return ConnectToStateAfter(ADispatcher, nullptr);
}

Boolean TXNBasicPin::ConnectToStateAfter(TXNStateDispatcher* ADispatcher, TXNBasicPin* ANotifyAfterPin)
{
  if (ADispatcher == FDispatcher.load(std::memory_order_acquire))
    return false;
  LeaveStateLink();
  if (!ADispatcher || IsPinDestroying() || !CheckConnectState(ADispatcher, true))
    return false;
  if (!ADispatcher->AddPinAfter(this, this, ANotifyAfterPin))
    return false;
  StateLinked();
  XNRaisePinConnected(this, ADispatcher);
  XNRaisePinChanged(this);
  return true;
}

Boolean TXNBasicPin::CheckConnectState(TXNStateDispatcher* ADispatcher, Boolean AUseConverters)
{
  if (!ADispatcher)
    return false;
  if (ADispatcher->IsConnectedTo(this))
    return true;
  for (TXNBasicPin* M : MembersOf(ADispatcher))
    if (!CheckConnect(M, AUseConverters))
      return false;
  return true;
}

void TXNBasicPin::DropSourceForState() {}

Boolean TXNBasicPin::ConnectByState(TXNBasicPin* AOtherPin)
{
  return ConnectByStateAfter(AOtherPin, nullptr);
}

Boolean TXNBasicPin::ConnectByStateAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  if (!AOtherPin || AOtherPin == this || IsPinDestroying() || AOtherPin->IsPinDestroying())
    return false;
  if (!CheckConnect(AOtherPin, true))
    return false;
  // 1. This pin's link: the other pin joins it.
  if (TRef<TXNStateDispatcher> D = HoldDispatcher()) {
    if (AOtherPin->GetConnectedDispatcher() == D.Get())
      return true;
    const TXNLinkType L = FindConnectionType(AOtherPin, true);
    const Boolean Result = L.Converter || L.ConverterClass
                               ? SpliceConverter(this, D.Get(), AOtherPin, L, ANotifyAfterPin)
                               : AOtherPin->ConnectToStateAfter(D.Get(), ANotifyAfterPin);
    if (Result)
      XNRaisePinChanged(this);
    return Result;
  }
  // 2. The other pin's link: this pin joins it.
  if (TRef<TXNStateDispatcher> D = AOtherPin->HoldDispatcher()) {
    const Boolean Result = ConnectToStateAfter(D.Get(), nullptr);
    if (Result)
      XNRaisePinChanged(this);
    return Result;
  }
  // 3. A new link for the two, named after this pin's root.
  const TXNLinkType L = FindConnectionType(AOtherPin, true);
  TRef<TXNStateDispatcher> D;
  try {
    D = TRef<TXNStateDispatcher>(CreateDispatcher(GetRoot()));
  } catch (...) {
    return false;
  }
  if (!D)
    return false;
  DropSourceForState();
  if (!D->AddPin(this, this)) {
    D->DissolveIfEmpty();
    return false;
  }
  Boolean Joined;
  const Boolean Spliced = L.Converter || L.ConverterClass;
  if (Spliced) {
    Joined = SpliceConverter(this, D.Get(), AOtherPin, L, ANotifyAfterPin);
  } else {
    AOtherPin->DropSourceForState();
    Joined = D->AddPinAfter(AOtherPin, AOtherPin, ANotifyAfterPin);
  }
  if (!Joined) {
    D->RemovePin(this); // the link of one dissolves
    return false;
  }
  if (!Spliced) {
    AnnouncePair(this, AOtherPin);
    XNRaisePinConnected(AOtherPin, D.Get());
  }
  XNRaisePinConnected(this, D.Get());
  if (!Spliced)
    XNRaisePinChanged(AOtherPin);
  XNRaisePinChanged(this);
  return true;
}

Boolean TXNBasicPin::ConnectToStateNamed(const std::string& AName)
{
  if (AName.empty() || IsPinDestroying())
    return false;
  const Boolean DesignTime = IsDesigning();
  if (TRef<TXNStateDispatcher> Current = HoldDispatcher())
    if (Current->IsDesignTime() == DesignTime && Current->GetName() == AName)
      return true;
  LeaveStateLink();
  // A link found by name may dissolve before this pin joins it: look again.
  for (Integer Attempt = 0; Attempt < 8; ++Attempt) {
    TRef<TXNStateDispatcher> D;
    try {
      D = TXNStateDispatcher::HoldByNameCreate(this, AName, DesignTime);
    } catch (...) {
      return false;
    }
    if (!D)
      return false;
    if (D->AddPin(this, this)) {
      XNRaisePinConnected(this, D.Get());
      StateLinked();
      XNRaisePinChanged(this);
      return true;
    }
    if (IsPinDestroying() || FDispatcher.load(std::memory_order_acquire)) {
      D->DissolveIfEmpty();
      return false;
    }
  }
  return false;
}

void TXNBasicPin::LeaveStateLink()
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return;
  {
    // This pin's own notifications on other threads end first.
    TRef<IXNDestroyLockSection> Own = DestroyLockOf()->DestroyLock();
    XNRaisePinDisconnecting(this, D.Get());
    D->RemovePin(this);
  }
  XNRaisePinChanged(this);
}

void TXNBasicPin::RemoveFromStateLink(TXNBasicPin* AOtherPin)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D || !AOtherPin || !D->IsConnectedTo(AOtherPin))
    return;
  XNRaisePinDisconnecting(this, D.Get());
  D->RemovePin(AOtherPin);
  XNRaisePinChanged(this);
}

Boolean TXNBasicPin::StateCanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                          Boolean AUseConverters)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  return D && D->CanConnectAfter(AOtherPin, ANotifyAfterPin, AUseConverters);
}

TXNBasicPin* TXNBasicPin::GetNotifyAfterPin(TXNBasicPin* APin)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  return D && APin ? D->AfterPinOf(APin) : nullptr;
}

Boolean TXNBasicPin::IsConnectedByStateTo(TXNBasicPin* AOtherPin)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  return D && D->IsConnectedTo(AOtherPin);
}

Boolean TXNBasicPin::IsConnectedByStateToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  return D && D->IsConnectedTo(AOtherPin) && D->AfterPinOf(AOtherPin) == ANotifyAfterPin;
}

void TXNBasicPin::StateLinked() {}

std::string TXNBasicPin::StateConnectionText()
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return SDisconnected;
  const std::vector<TXNBasicPin*> Members = MembersOf(D.Get());
  if (Members.size() == 2)
    return (Members[0] == this ? Members[1] : Members[0])->GetFullName(true);
  return D->GetName();
}

std::string TXNBasicPin::GetConnectionText()
{
  return StateConnectionText();
}

Boolean TXNBasicPin::ConnectByText(TComponent* /*ARoot*/, const std::string& /*AText*/)
{
  return false;
}

Boolean TXNBasicPin::IsLinkedTo(const std::string& APinName)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return false;
  for (TXNBasicPin* M : MembersOf(D.Get()))
    if (M != this && M->GetFullName(true) == APinName)
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// TXNPin: plain pins, the state-link notification and types
// ---------------------------------------------------------------------------

Boolean TXNPin::DependsOn(TXNBasicPin* /*AOtherPin*/)
{
  return false;
}

Boolean TXNPin::ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin)
{
  if (AOtherPin == this)
    return false;
  if (!AOtherPin) {
    LeaveStateLink();
    return true;
  }
  return ConnectByStateAfter(AOtherPin, ANotifyAfterPin);
}

void TXNPin::Disconnect()
{
  BeforeDisconnect();
  LeaveStateLink();
}

void TXNPin::DisconnectFrom(TXNBasicPin* AOtherPin)
{
  BeforeDisconnect();
  RemoveFromStateLink(AOtherPin);
}

TXNLinkType TXNPin::FindStateConverter(TXNBasicPin* AOtherPin)
{
  TXNLinkType R;
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return R;
  const TXNFormatConverterList Converters = D->Converters();
  if (Converters.empty())
    return R;
  const TXNPinStreamType Own = StreamTypes();
  for (auto It = Converters.rbegin(); It != Converters.rend(); ++It) {
    TXNFormatConverter* C = (*It)->Instance();
    if (!C->InputPin() || !C->OutputPin() || !NegotiateLink(C->OutputPin(), AOtherPin, false, false).Found())
      continue;
    for (Integer I = Own.Count() - 1; I >= 0; --I)
      if (C->InputPin()->QueryStreamInterface(Own.GetID(I))) {
        R.TypeID = Own.GetID(I);
        R.Converter = It->Get(); // the link's list holds it
        return R;
      }
  }
  return R;
}

TGUID TXNPin::GetPrimaryConnectionID()
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return GUID_NULL;
  for (TXNBasicPin* M : MembersOf(D.Get()))
    if (M != this)
      return GetConnectionID(M);
  return GUID_NULL;
}

namespace {
// A pin's types, copied under its guard without a heap allocation for the
// usual few.
struct TOwnTypes
{
  static constexpr std::size_t Inline = 4;
  TXNPinTypeEntry Items[Inline];
  std::vector<TXNPinTypeEntry> More;
  std::size_t Count = 0;
  const TXNPinTypeEntry& operator[](std::size_t I) const { return Count <= Inline ? Items[I] : More[I]; }
};
} // namespace

TXNNotifyResult TXNPin::NotifyState(IXNNotifyOperation* AOperation, TXNNotifyState AState,
                                    TXNBasicPin* AOnlyPin)
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return {};
  const std::shared_ptr<const TXNDispatcherPinStorageList> Order = D->ServiceOrder();
  const TXNDispatcherPinStorageList& Members = *Order;
  const std::size_t N = Members.size();
  // Held across the calls: this pin's destruction or link change waits for
  // them, and none starts once that has begun.
  TRef<IXNDestroyLockSection> Sending = DestroyLockOf()->Lock();
  if (!Sending)
    return {};
  TOwnTypes Own;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    Own.Count = FStreamType.Types.size();
    if (Own.Count <= TOwnTypes::Inline)
      std::copy(FStreamType.Types.begin(), FStreamType.Types.end(), Own.Items);
    else
      Own.More = FStreamType.Types;
  }
  TXNBasicPin* ServedConverters[4] = {};
  std::vector<TXNBasicPin*> MoreServed;
  std::size_t ServedCount = 0;
  for (std::size_t I = 0; I < N; ++I) {
    TXNDispatcherPinStorage& E = *Members[I];
    if (AOnlyPin) {
      if (E.RealPin != AOnlyPin)
        continue;
      AState.Include(nsLastIteration);
    } else if (I == N - 1 || (I + 2 == N && Members[N - 1]->RealPin == this)) {
      AState.Include(nsLastIteration);
    }
    if (E.RealPin == this || E.ConnectionPin == this)
      continue;
    // First the member's delivery lock: a member that left (and may be gone)
    // is not touched at all.
    if (!E.BeginDelivery())
      continue;
    struct TEndDelivery
    {
      TXNDispatcherPinStorage& Entry;
      ~TEndDelivery() { Entry.EndDelivery(); }
    } Ending{E};
    // A converter that receives for several members gets the operation once.
    if (E.ConnectionPin != E.RealPin) {
      TXNBasicPin** End = ServedConverters + std::min<std::size_t>(ServedCount, 4);
      if (std::find(ServedConverters, End, E.ConnectionPin) != End ||
          std::find(MoreServed.begin(), MoreServed.end(), E.ConnectionPin) != MoreServed.end())
        continue;
      if (ServedCount < 4)
        ServedConverters[ServedCount] = E.ConnectionPin;
      else
        MoreServed.push_back(E.ConnectionPin);
      ++ServedCount;
    }
    // The type: the pin's own type registered last that the receiver takes.
    const TXNPinTypeEntry* Type = nullptr;
    for (std::size_t T = Own.Count; T > 0; --T)
      if (E.ConnectionPin->QueryStreamInterface(Own[T - 1].ID)) {
        Type = &Own[T - 1];
        break;
      }
    if (!Type)
      continue;
    const TXNSubmit Submit =
        Type->SubmitFunction ? Type->SubmitFunction : MakeEvent<&TXNPin::DefaultNotifyDispatcher>(this);
    TGUID ID = Type->ID;
    Submit(E.ConnectionPin, &ID, AOperation, AState);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Sources
// ---------------------------------------------------------------------------

void TXNSourcePin::StateLinked()
{
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
  NotifyState(Op.Get(), NewLinkState, nullptr);
}

std::string TXNSourcePin::GetConnectionText()
{
  std::vector<TXNBasicPin*> Sinks;
  for (Integer I = 0;; ++I) {
    TXNBasicPin* S = GetSink(I);
    if (!S)
      break;
    Sinks.push_back(S);
  }
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (Sinks.empty())
    return StateConnectionText();
  if (Sinks.size() == 1 && !D) {
    TXNBasicPin* S = Sinks.front();
    return S->GetFullName(S->GetRootName() != GetRootName());
  }
  const Integer Count = static_cast<Integer>(Sinks.size()) + (D ? D->GetPinCount() - 1 : 0);
  return "( " + std::to_string(Count) + " Links )";
}

Boolean TXNSourcePin::IsLinkedTo(const std::string& APinName)
{
  const std::string Root = GetRootName();
  for (Integer I = 0;; ++I) {
    TXNBasicPin* S = GetSink(I);
    if (!S)
      break;
    if (S->GetFullName(true) == APinName || (S->GetRootName() == Root && S->GetFullName(false) == APinName))
      return true;
  }
  return TXNStreamPin::IsLinkedTo(APinName);
}

Boolean TXNSourcePin::ConnectByText(TComponent* ARoot, const std::string& AText)
{
  const Boolean Was = IsConnected();
  if (AText.empty()) {
    Disconnect();
    return Was;
  }
  if (TXNBasicPin* Sink = FindLivePin(ARoot, AText, false, false, this))
    if (CanConnectTo(Sink))
      Connect(Sink);
  return Was;
}

// ---------------------------------------------------------------------------
// Sinks
// ---------------------------------------------------------------------------

void TXNSinkPin::DropSourceForState()
{
  TXNBasicPin* Source = FRealSourcePin.load(std::memory_order_acquire);
  if (Source)
    DropSource(Source, false);
}

Boolean TXNSinkPin::CheckConnectState(TXNStateDispatcher* ADispatcher, Boolean AUseConverters)
{
  if (!ADispatcher)
    return false;
  if (ADispatcher->IsConnectedTo(this))
    return true;
  for (TXNBasicPin* M : MembersOf(ADispatcher))
    if (!IsSinkKind(M) && !CheckConnect(M, AUseConverters))
      return false;
  return true;
}

Boolean TXNSinkPin::ConnectToStateAfter(TXNStateDispatcher* ADispatcher, TXNBasicPin* ANotifyAfterPin)
{
  if (ADispatcher == FDispatcher.load(std::memory_order_acquire))
    return false;
  Boolean InConnect;
  {
    TRef<IXNLockSection> R = OwnRead();
    InConnect = FInConnect;
  }
  if (InConnect)
    return TXNBasicSinkPin::ConnectToStateAfter(ADispatcher, ANotifyAfterPin);
  LeaveStateLink();
  DropSourceForState();
  if (!ADispatcher)
    return false;
  TRef<TXNStateDispatcher> D(ADispatcher);
  std::vector<TXNBasicPin*> Members = MembersOf(ADispatcher);
  Members.erase(std::remove(Members.begin(), Members.end(), this), Members.end());
  if (Members.empty()) // nobody to introduce the sink: it joins by itself
    return TXNBasicSinkPin::ConnectToStateAfter(ADispatcher, ANotifyAfterPin);
  // A member that can feed the sink brings it in (through a converter when
  // the types differ); the join itself introduces the sink.
  {
    TRef<IXNLockSection> W = OwnWrite();
    FInConnect = true;
  }
  Boolean Result = false;
  try {
    for (TXNBasicPin* M : Members)
      if (M->ConnectByStateAfter(this, ANotifyAfterPin)) {
        Result = true;
        break;
      }
  } catch (...) {
    TRef<IXNLockSection> W = OwnWrite();
    FInConnect = false;
    throw;
  }
  {
    TRef<IXNLockSection> W = OwnWrite();
    FInConnect = false;
  }
  return Result;
}

void TXNSinkPin::StateLinked()
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D)
    return;
  const std::vector<TXNBasicPin*> Members = MembersOf(D.Get());
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
  for (TXNBasicPin* M : Members)
    if (M != this && IsSource(M)) {
      M->NotifyState(Op.Get(), NewLinkState, this);
      return;
    }
  // No source: every member that is not a sink introduces itself.
  for (TXNBasicPin* M : Members)
    if (M != this && !IsSinkKind(M))
      M->NotifyState(Op.Get(), NewLinkState, this);
}

TGUID TXNSinkPin::StateDownStreamID()
{
  TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D || D->GetPinCount() < 2)
    return GUID_NULL;
  for (TXNBasicPin* M : MembersOf(D.Get()))
    if (M != this)
      return M->FindConnectionType(this, true).TypeID;
  return GUID_NULL;
}

std::string TXNSinkPin::GetConnectionText()
{
  TXNBasicPin* Source = GetSourcePin();
  // A converter spliced into the state link for this sink is no source of
  // its own.
  if (Source && !(XNPinConverter(Source) && IsStateConnected()))
    return Source->GetFullIdentName(Source->GetRootName() != GetRootName());
  return StateConnectionText();
}

Boolean TXNSinkPin::IsLinkedTo(const std::string& APinName)
{
  TXNBasicPin* Source = GetSourcePin();
  if (Source && !(XNPinConverter(Source) && IsStateConnected()) &&
      Source->GetFullIdentName(Source->GetRootName() != GetRootName()) == APinName)
    return true;
  return TXNBasicSinkPin::IsLinkedTo(APinName);
}

Boolean TXNSinkPin::ConnectByText(TComponent* ARoot, const std::string& AText)
{
  const Boolean Was = IsConnected();
  if (AText.empty() || AText == SDisconnected) {
    Disconnect();
    return Was;
  }
  if (TXNBasicPin* Source = FindLivePin(ARoot, AText, true, true, this))
    Connect(Source);
  else if (TXNStateDispatcher* D = TXNStateDispatcher::GetByName(AText, true))
    ConnectToState(D);
  return Was;
}
