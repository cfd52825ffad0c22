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

  // 1. Give up the owner's locks (input side first), when this thread holds
  //    them: the receivers may lock other components, or this one.
  TRef<IXNLockSection> InputUnlock, OwnerUnlock;
  if (FOwnerLockObj && (FOwnerLockObj->HeldByCurrentThread() ||
                        (FInputOwnerLockObj && FInputOwnerLockObj->HeldByCurrentThread()))) {
    if (FInputOwnerLock)
      InputUnlock = FInputOwnerLock->UnlockAll();
    OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
  }

  // 2., 3. The snapshot, under the own lock.
  TRef<IXNLockSection> Lock = OwnRead();
  TSnapshot Snap;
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
      S.Converter = E.Converter; // keeps the converter alive through the send
  }
  const Cardinal Generation = FLinkGeneration;
  // 4. A converter that feeds several sinks gets each operation once, through
  //    its first entry.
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

  const TXNPinEntry* Changed = nullptr; // the last call's entry, when it reported changed data
  Boolean Counted = false;
  // 8. The clean-up, also when a receiver raises: the owner's locks come back
  //    (input lock first), then the bookkeeping under the write lock.
  auto CleanUp = [&]() noexcept {
    Lock.Reset();
    InputUnlock.Reset();
    OwnerUnlock.Reset();
    TRef<IXNLockSection> W;
    try {
      W = OwnWrite();
    } catch (...) {
      return; // no memory for a section: the depth stays, the order too
    }
    if (Changed && (FLinkGeneration == Generation || FSinkPins.IndexOf(Changed) >= 0)) {
      TXNPinEntry& E = const_cast<TXNPinEntry&>(*Changed);
      if (E.ModificationLevel < XNModificationCap)
        E.ModificationLevel += XNModificationStep;
    }
    if (!FInDisconnect)
      ReorderEntries();
    if (Counted)
      --FInSending;
  };

  // 5. The depth.
  if (FInSending > XNMaxSendDepth) {
    CleanUp();
    throw EXNException(SXNPinDependsOnItself);
  }
  ++FInSending;
  Counted = true;

  TXNNotifyResult Result;
  try {
    // 6. The state link first.
    if (FDispatcher.load(std::memory_order_relaxed)) {
      Lock.Reset();
      Result = NotifyState(AOperation, NoState, nullptr);
    }
    // 7. The sinks, in snapshot order; the last item of the snapshot gets
    //    nsLastIteration whether it is served or not.
    for (Integer I = 0; I < N; ++I) {
      TXNNotifyPinEntry& S = Snap[I];
      if (!S.SubmitFunction || (AOnlySink && S.RealPin != AOnlySink))
        continue;
      if (!Lock)
        Lock = OwnRead();
      // The link may have gone since the snapshot; an unlink waits (its
      // DestroyLock) for the calls that got past this point.
      if (FLinkGeneration != Generation) {
        const Integer K = FSinkPins.IndexOf(S.Source);
        if (K < 0 || FSinkPins[K]->RealPin != S.RealPin || FSinkPins[K]->ConnectionPin != S.ConnectionPin)
          continue;
      }
      TRef<IXNDestroyLockSection> Delivering = DestroyLockOf()->Lock();
      if (!Delivering)
        continue; // the source is being destroyed or unlinked
      Lock.Reset();
      const TXNNotifyResult R =
          S.SubmitFunction(S.ConnectionPin, &S.ConnectedID, AOperation, I == N - 1 ? LastState : NoState);
      Delivering.Reset();
      if (R.Contains(nrDataChanged)) {
        if (I == N - 1) {
          Changed = S.Source; // raised in the clean-up, under its write lock
        } else {
          Lock = OwnRead();
          if (FLinkGeneration == Generation || FSinkPins.IndexOf(S.Source) >= 0) {
            TXNPinEntry& E = const_cast<TXNPinEntry&>(*S.Source);
            if (E.ModificationLevel < XNModificationCap)
              E.ModificationLevel += XNModificationStep;
          }
        }
      }
    }
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
  return Result;
}

void TXNSourcePin::ReorderEntries()
{
  Boolean Any = false;
  for (auto& E : FSinkPins.Items()) {
    if (E->ModificationLevel > 0) {
      --E->ModificationLevel;
      Any = true;
    }
    if (E->NotifyAfterPin.load(std::memory_order_relaxed))
      Any = true;
  }
  if (!Any)
    return; // every level 0 and no after pin: the order stays
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  auto& Items = FSinkPins.Items();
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
}

TXNBasicPin* TXNSourcePin::ConnectionPinOf(TXNBasicPin* ASink)
{
  TRef<IXNLockSection> R = OwnRead();
  const TXNPinEntry* E = EntryOf(ASink);
  return E ? E->ConnectionPin : nullptr;
}

void TXNSourcePin::RetypeEntry(TXNBasicPin* ASink, const TGUID& AType)
{
  TRef<IXNLockSection> W = OwnWrite();
  if (TXNPinEntry* E = EntryOf(ASink)) {
    E->ConnectedID = AType;
    E->SubmitFunction = OwnSubmitFunction(AType);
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
  TXNBasicPin* Handler = nullptr;
  TGUID Type;
  TRef<IXNDestroyLockSection> Delivering;
  {
    TRef<IXNLockSection> W = OwnWrite();
    if (FInSending > XNMaxNewLinkDepth)
      throw EXNException(SXNPinDependsOnItself);
    ++FInSending;
    // Through a converter the delivery goes to the converter's input, which
    // takes the link's type.
    if (const TXNPinEntry* E = EntryOf(ASink))
      Handler = E->ConnectionPin;
    Type = NegotiateLink(this, ASink, true, false).TypeID;
    if (Handler)
      Delivering = DestroyLockOf()->Lock();
  }
  auto CleanUp = [&]() noexcept {
    Delivering.Reset();
    try {
      TRef<IXNLockSection> W = OwnWrite();
      --FInSending;
    } catch (...) {
    }
    XNRaisePinChanged(this);
  };
  try {
    if (Delivering) {
      TRef<IXNLockSection> Unlocked = UnlockAll();
      TRef<IXNLockSection> OwnerUnlock;
      if (FOwnerLockObj && FOwnerLockObj->HeldByCurrentThread())
        OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
      TRef<IXNNotifyOperation> Op = XNNewOperation<TXNNotifyOperation>();
      ASubmitFunction(Handler, &Type, Op.Get(), NewLinkState);
    }
  } catch (...) {
    CleanUp();
    throw;
  }
  CleanUp();
}

// ---------------------------------------------------------------------------
// Plain pins and sinks
// ---------------------------------------------------------------------------

TXNNotifyResult TXNPin::Notify(IXNNotifyOperation* AOperation)
{
  return NotifyState(AOperation, NoState, nullptr);
}

// The members of a state link get the operation; state links are not built
// yet, so a pin has none to serve.
TXNNotifyResult TXNPin::NotifyState(IXNNotifyOperation* /*AOperation*/, TXNNotifyState /*AState*/,
                                    TXNBasicPin* /*AOnlyPin*/)
{
  return {};
}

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
