// Sending through source and sink pins: the send with its snapshot, the
// first delivery to a new sink, the sink's send back to its source, and the
// service order of a source's sinks.
//
// The send is the hot path. A source without sinks and state link answers
// after two relaxed loads. Otherwise it takes its own lock once to copy its
// entries (into a buffer on the stack for up to four sinks), gives the lock
// up for each call, and takes it once more at the end for the bookkeeping:
// for one sink that is one read section, one destroy-lock section and one
// write section, and no heap allocation. The owner's locks are given up only
// when the sending thread holds them (otherwise giving them up changes
// nothing).
#include "pins/XNPins.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr Integer SnapshotInline = 4;

/// The copies of a source's entries that one send serves.
class TSnapshot
{
public:
  TSnapshot() noexcept : FItems(reinterpret_cast<TXNNotifyPinEntry*>(FInline)) {}
  ~TSnapshot() { std::destroy_n(FItems, FCount); }
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;

  void Reserve(Integer ACount)
  {
    if (ACount <= SnapshotInline)
      return;
    FHeap.reset(new (std::align_val_t(alignof(TXNNotifyPinEntry))) unsigned char[sizeof(TXNNotifyPinEntry) * static_cast<std::size_t>(ACount)]);
    FItems = reinterpret_cast<TXNNotifyPinEntry*>(FHeap.get());
  }
  TXNNotifyPinEntry& Append() { return *::new (FItems + FCount++) TXNNotifyPinEntry(); }
  Integer Count() const noexcept { return FCount; }
  TXNNotifyPinEntry& operator[](Integer AIndex) noexcept { return FItems[AIndex]; }

private:
  struct TAlignedDelete
  {
    void operator()(unsigned char* A) const noexcept
    {
      ::operator delete[](A, std::align_val_t(alignof(TXNNotifyPinEntry)));
    }
  };
  alignas(TXNNotifyPinEntry) unsigned char FInline[sizeof(TXNNotifyPinEntry) * SnapshotInline];
  std::unique_ptr<unsigned char[], TAlignedDelete> FHeap;
  TXNNotifyPinEntry* FItems;
  Integer FCount = 0;
};

constexpr TXNNotifyState NoState{};
constexpr TXNNotifyState LastState{nsLastIteration};
constexpr TXNNotifyState NewLinkState{nsNewLink, nsLastIteration};

} // namespace

// ---------------------------------------------------------------------------
// The depth of sends
// ---------------------------------------------------------------------------

namespace {

// The sends and first deliveries in progress on this thread, innermost last.
// A pin's depth is how often it appears: sends re-enter when a receiver sends
// on, directly or through a loop, and that happens on the sending thread.
// Counting per thread, a busy pin that many threads send through at once is
// never mistaken for a loop.
struct TSendStack
{
  static constexpr Integer Capacity = 1024; // deeper nesting counts as a loop
  Integer Count;
  const TXNPin* Items[Capacity];
};
constinit thread_local TSendStack GSendStack __attribute__((tls_model("initial-exec"))){};

Integer SendDepth(const TXNPin* APin) noexcept
{
  const TSendStack& S = GSendStack;
  Integer N = 0;
  for (Integer I = 0; I < S.Count; ++I)
    N += S.Items[I] == APin;
  return N;
}

/// One send or first delivery of APin on this thread's stack. Raises
/// EXNException (and counts nothing) when APin is already more than
/// AMaxDepth deep.
class TSendFrame
{
public:
  TSendFrame(const TXNPin* APin, Integer AMaxDepth)
  {
    TSendStack& S = GSendStack;
    if (S.Count == TSendStack::Capacity || SendDepth(APin) > AMaxDepth)
      throw EXNException(SXNPinDependsOnItself);
    S.Items[S.Count++] = APin;
  }
  ~TSendFrame() { --GSendStack.Count; }
  TSendFrame(const TSendFrame&) = delete;
  TSendFrame& operator=(const TSendFrame&) = delete;
};

} // namespace

Integer TXNPin::InSending() const noexcept
{
  return SendDepth(this);
}

// ---------------------------------------------------------------------------
// The send
// ---------------------------------------------------------------------------

TXNNotifyResult TXNSourcePin::Notify(IXNNotifyOperation* AOperation)
{
  return SendOperation(nullptr, AOperation);
}

TXNNotifyResult TXNSourcePin::SendOperation(TXNBasicPin* AOnlySink, IXNNotifyOperation* AOperation)
{
  // The first look, without a lock: a link made meanwhile is served by the
  // next send, as if it had been made after this one.
  if (FSinkCountHint.load(std::memory_order_relaxed) == 0 &&
      !FDispatcher.load(std::memory_order_relaxed)) [[likely]]
    return {};

  // The depth first: a send that raises has nothing to undo.
  TSendFrame Frame(this, XNMaxSendDepth);

  // Give up the owner's locks (input side first) when this thread holds
  // them: the receivers may lock other components, or this one. Released
  // when the send ends, input lock first.
  TRef<IXNLockSection> InputUnlock, OwnerUnlock;
  if (FOwnerLockObj && (FOwnerLockObj->HeldByCurrentThread() ||
                        (FInputOwnerLockObj && FInputOwnerLockObj->HeldByCurrentThread()))) {
    if (FInputOwnerLock)
      InputUnlock = FInputOwnerLock->UnlockAll();
    OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
  }
  struct TRestore
  {
    TRef<IXNLockSection>& Input;
    TRef<IXNLockSection>& Owner;
    ~TRestore()
    {
      Input.Reset();
      Owner.Reset();
    }
  } Restore{InputUnlock, OwnerUnlock};

  // The snapshot, with the converters held.
  TSnapshot Snap;
  Cardinal Generation;
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    const Integer N = FSinkPins.Count();
    Snap.Reserve(N);
    for (Integer I = 0; I < N; ++I) {
      const TXNPinEntry& E = *FSinkPins[I];
      TXNNotifyPinEntry& S = Snap.Append();
      S.ConnectionPin = E.ConnectionPin;
      S.RealPin = E.RealPin;
      S.ConnectedID = E.ConnectedID;
      S.SubmitFunction = E.SubmitFunction;
      S.Source = &E;
      if (E.Converter)
        S.Converter = E.Converter; // alive until the send ends
    }
    Generation = FLinkGeneration.load(std::memory_order_relaxed);
  }
  const Integer N = Snap.Count();
  // A converter that feeds several sinks gets each operation once, through
  // its first entry.
  for (Integer I = N - 1; I > 0; --I) {
    TXNNotifyPinEntry& S = Snap[I];
    if (!S.SubmitFunction || S.ConnectionPin == S.RealPin)
      continue;
    for (Integer J = 0; J < I; ++J)
      if (Snap[J].ConnectionPin == S.ConnectionPin) {
        S.SubmitFunction = {};
        break;
      }
  }

  // The bookkeeping at the end, also when a receiver raises: the order of
  // the sinks adapts to the sinks that report changed data. Nothing to do,
  // and no lock taken, while no entry has a level or an after pin.
  struct TReorder
  {
    TXNSourcePin& Pin;
    ~TReorder()
    {
      if (Pin.FOrderWork.load(std::memory_order_relaxed) > 0 &&
          !Pin.FInDisconnect.load(std::memory_order_relaxed)) {
        std::lock_guard<TRecursiveSpinLock> Guard(Pin.FLinkGuard);
        try {
          Pin.ReorderEntries();
        } catch (...) {
          // No memory for the order list: the order stays as it is.
        }
      }
    }
  } Reorder{*this};

  // The state link first.
  TXNNotifyResult Result;
  if (FDispatcher.load(std::memory_order_relaxed))
    Result = NotifyState(AOperation, NoState, nullptr);
  // The sinks in snapshot order; the last item of the snapshot gets
  // nsLastIteration whether it is served or not.
  for (Integer I = 0; I < N; ++I) {
    TXNNotifyPinEntry& S = Snap[I];
    if (!S.SubmitFunction || (AOnlySink && S.RealPin != AOnlySink))
      continue;
    TRef<IXNDestroyLockSection> Delivering = DestroyLockOf()->Lock();
    if (!Delivering)
      continue; // the source is being destroyed or unlinked
    // The link may have gone since the snapshot. An unlink deletes entries
    // only while it holds DestroyLock, which waits for this section, so the
    // entry found here stays until the call returns.
    if (FLinkGeneration.load(std::memory_order_relaxed) != Generation) {
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      const Integer K = FSinkPins.IndexOf(S.Source);
      if (K < 0 || FSinkPins[K]->RealPin != S.RealPin || FSinkPins[K]->ConnectionPin != S.ConnectionPin)
        continue;
    }
    const TXNNotifyResult R =
        S.SubmitFunction(S.ConnectionPin, &S.ConnectedID, AOperation, I == N - 1 ? LastState : NoState);
    Delivering.Reset();
    if (R.Contains(nrDataChanged)) {
      std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
      if (FSinkPins.IndexOf(S.Source) >= 0) {
        TXNPinEntry& E = const_cast<TXNPinEntry&>(*S.Source);
        if (E.ModificationLevel < XNModificationCap)
          E.ModificationLevel += XNModificationStep;
        UpdateOrderWork();
      }
    }
  }
  return Result;
}

void TXNSourcePin::UpdateOrderWork() noexcept
{
  Integer N = 0;
  for (auto& E : FSinkPins.Items())
    N += E->ModificationLevel > 0 || E->NotifyAfterPin.load(std::memory_order_relaxed);
  FOrderWork.store(N, std::memory_order_relaxed);
}

void TXNSourcePin::ReorderEntries()
{
  auto& Items = FSinkPins.Items();
  for (auto& E : Items)
    if (E->ModificationLevel > 0)
      --E->ModificationLevel;
  // Sinks that keep reporting changed data move towards the end.
  std::stable_sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) {
    return A->ModificationLevel < B->ModificationLevel;
  });
  // Then each sink with an after pin goes right after that pin's entry, when
  // that entry comes later.
  std::vector<TXNPinEntry*> Order;
  Order.reserve(Items.size());
  for (auto& E : Items)
    Order.push_back(E.get());
  for (TXNPinEntry* E : Order) {
    TXNBasicPin* After = E->NotifyAfterPin.load(std::memory_order_relaxed);
    if (!After)
      continue;
    const Integer I = FSinkPins.IndexOf(E);
    const Integer A = FSinkPins.IndexOf(FSinkPins.GetItemByPin(After));
    if (A > I)
      FSinkPins.Move(I, A);
  }
  UpdateOrderWork();
}

TXNBasicPin* TXNSourcePin::ConnectionPinOf(TXNBasicPin* ASink)
{
  const TXNPinEntry* E = EntryOf(ASink);
  return E ? E->ConnectionPin : nullptr;
}

void TXNSourcePin::RetypeEntry(TXNBasicPin* ASink, const TGUID& AType)
{
  const TXNSubmit Submit = OwnSubmitFunction(AType);
  TRef<IXNLockSection> W = OwnWrite();
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  if (TXNPinEntry* E = EntryOf(ASink)) {
    E->ConnectedID = AType;
    E->SubmitFunction = Submit;
  }
}

// ---------------------------------------------------------------------------
// The first delivery
// ---------------------------------------------------------------------------

void TXNSourcePin::NotifyNewLink(TXNBasicPin* ASink)
{
  TXNSubmit Submit;
  {
    TRef<IXNLockSection> R = OwnRead();
    if (const TXNPinEntry* E = EntryOf(ASink))
      Submit = E->SubmitFunction;
  }
  SendNewLinkNotification(ASink, Submit);
}

void TXNSourcePin::SendNewLinkNotification(TXNBasicPin* ASink, TXNSubmit ASubmitFunction)
{
  if (!ASubmitFunction)
    return;
  {
    TSendFrame Frame(this, XNMaxNewLinkDepth);
    TXNBasicPin* Handler = nullptr;
    TGUID Type;
    TRef<IXNDestroyLockSection> Delivering;
    {
      TRef<IXNLockSection> W = OwnWrite();
      // Through a converter the delivery goes to the converter's input,
      // which takes the link's type.
      if (const TXNPinEntry* E = EntryOf(ASink))
        Handler = E->ConnectionPin;
      Type = NegotiateLink(this, ASink, true, false).TypeID;
      // Taken while the link is known to exist: an unlink waits for it.
      if (Handler)
        Delivering = DestroyLockOf()->Lock();
    }
    if (Delivering) {
      TRef<IXNLockSection> Unlocked = UnlockAll();
      TRef<IXNLockSection> OwnerUnlock;
      if (FOwnerLockObj && FOwnerLockObj->HeldByCurrentThread())
        OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
      TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
      ASubmitFunction(Handler, &Type, Op.Get(), NewLinkState);
    }
  }
  XNRaisePinChanged(this);
}

// ---------------------------------------------------------------------------
// Plain pins and sinks
// ---------------------------------------------------------------------------

TXNNotifyResult TXNPin::Notify(IXNNotifyOperation* AOperation)
{
  return NotifyState(AOperation, NoState, nullptr);
}

// TXNPin::NotifyState, the state link's delivery, is in XNStateLinks.cpp.

TXNNotifyResult TXNSinkPin::Notify(IXNNotifyOperation* AOperation)
{
  // Another thread's stop on the owner's lock: this sink is being taken
  // down; nothing goes upstream.
  TRef<IXNLockSection> OwnerRead;
  if (FOwnerLock) {
    OwnerRead = FOwnerLock->ReadLock();
    if (!OwnerRead)
      return {};
  }
  TXNBasicPin* Target;
  TXNSubmit Submit;
  TGUID ID;
  TRef<IXNFormatConverter> Converter;
  TRef<IXNDestroyLockSection> Delivering;
  {
    TRef<IXNLockSection> R = OwnRead();
    if (!FRealSourcePin.load(std::memory_order_relaxed) || !FSubmitFunction || !FConnectionSourcePin)
      return {};
    Target = FConnectionSourcePin;
    Submit = FSubmitFunction;
    ID = FConnectedID;
    if (TXNFormatConverter* C = XNPinConverter(Target))
      Converter = C;
    // Taken before the lock goes: an unlink waits for this call.
    Delivering = DestroyLockOf()->Lock();
  }
  if (!Delivering)
    return {};
  TRef<IXNLockSection> Unlocked;
  if (FOwnerLock)
    Unlocked = FOwnerLock->UnlockAll();
  return Submit(Target, &ID, AOperation, LastState);
}
