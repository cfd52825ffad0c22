//===- pins/XNStateLinks.h - State links: the state dispatcher -*- C++ -*-===//
///
/// \file
/// A state link joins pins of any kind into a named group: every member that
/// notifies sends the operation to all the others. The group is kept by a
/// state dispatcher (`TXNStateDispatcher`), found again by its name after
/// loading, and may hold format converters for members of another type (the
/// converter's input is the member's entry in the link, its output is linked
/// to the member).
///
/// \code
///   TObjectPtr<TXNRealSourcePin> Out(NewObject<TXNRealSourcePin>(Comp, CompLock));
///   TObjectPtr<TXNRealSinkPin> A(NewObject<TXNRealSinkPin>(Other, OtherLock));
///   Out->ConnectByState(A.get());                     // a new link, "Form1Link1"
///   B->ConnectToState(Out->GetConnectedDispatcher()); // B gets Out's value once
///   Out->SubmitReal(2.5);                             // A and B get 2.5
///   B->LeaveStateLink();                              // nothing reaches B any more
/// \endcode
///
/// Dispatchers live in two process-wide registries, one for the links of
/// designing roots and one for those of running roots; a name is unique
/// within its registry, and the two never meet. A dispatcher exists from its
/// first member (or from a stored link name being read) until the link
/// dissolves: when one member is left it leaves too, and the dispatcher frees
/// itself once nobody holds it (`TXNBasicPin::HoldDispatcher`).
///
/// Locks (see XNPins.h for the whole order): a pin calls its dispatcher with
/// no TXNLock of its own held. A dispatcher takes its own TXNLock for a change
/// of its members, then its `FPinsGuard` (a spin lock) and under that the
/// members' `FStateGuard`; it calls no pin while it holds any of them. A
/// delivery holds the receiving entry's delivery lock (a `TXNDestroyLock`'s
/// Lock section); removing a member takes that lock's DestroyLock once the
/// entry is out of the list, so that no delivery into a member runs or starts
/// after its removal returned.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNPins.h"

#include <memory>
#include <string>
#include <vector>

/// One member of a state link. Entries are shared with the snapshots of the
/// notifications in progress, so an entry outlives its removal until they
/// end.
class TXNDispatcherPinStorage
{
public:
  TXNDispatcherPinStorage(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin, TXNBasicPin* AAfterPin);
  TXNDispatcherPinStorage(const TXNDispatcherPinStorage&) = delete;
  TXNDispatcherPinStorage& operator=(const TXNDispatcherPinStorage&) = delete;

  /// The pin that receives for this member: the member itself, or the input
  /// pin of a converter whose output is linked to the member. Set at
  /// construction.
  TXNBasicPin* const ConnectionPin;
  /// The member. Set at construction.
  TXNBasicPin* const RealPin;
  /// The member is served after this pin, or null. Written under the
  /// dispatcher's FPinsGuard; read with relaxed loads.
  std::atomic<TXNBasicPin*> AfterPin;
  /// Deliveries into the member hold Lock sections; the removal of the entry
  /// takes DestroyLock.
  const TRef<TXNDestroyLock> Deliveries;
  /// Set (before DestroyLock is taken) when the entry left the list: a
  /// delivery that got its Lock section afterwards does not call.
  std::atomic<Boolean> Removed{false};
};

/// The members of a link, in join order (the list owns its entries).
using TXNDispatcherPinStorageList = std::vector<std::shared_ptr<TXNDispatcherPinStorage>>;

/// A state link.
///
/// Thread safety: every public member may be called from any thread. The
/// dispatcher is counted (`AddRef`/`Release`): its link holds one reference
/// from construction until the link dissolves, and `TXNBasicPin::
/// HoldDispatcher` hands out more; it frees itself when the last one goes.
class TXNStateDispatcher : public TXNPinObject
{
  ZR_CLASS(TXNStateDispatcher, TXNPinObject)
public:
  /// A new dispatcher named AName in the registry of ADesignTime, holding
  /// its link's reference. Raises EComponentError when the name is empty or
  /// taken in that registry.
  static TXNStateDispatcher* CreateNamed(const std::string& AName, Boolean ADesignTime);
  /// CreateNamed(GetUniqueName(AOwnerForm), AOwnerForm designing).
  static TXNStateDispatcher* Create(TComponent* AOwnerForm);

  // -- The registries (each takes the registry lock) ------------------------
  /// The dispatcher of that registry named exactly AName, or null. Not held:
  /// it may dissolve on another thread (see HoldByName).
  static TXNStateDispatcher* GetByName(const std::string& AName, Boolean ADesignTime);
  /// GetByName, or else APin->CreateNamedDispatcher(AName, ADesignTime).
  static TXNStateDispatcher* GetByNameCreate(TXNBasicPin* APin, const std::string& AName,
                                             Boolean ADesignTime);
  /// GetByNameCreate, held.
  static TRef<TXNStateDispatcher> HoldByNameCreate(TXNBasicPin* APin, const std::string& AName,
                                                   Boolean ADesignTime);
  /// AOwnerForm's name, "Link" and the smallest n >= 1 that no dispatcher of
  /// the registry of AOwnerForm's design state is named: Form1Link1, ...
  static std::string GetUniqueName(TComponent* AOwnerForm);
  static Boolean IsUniqueName(const std::string& AName, Boolean ADesignTime);
  /// The dispatchers of a registry now (not held).
  static std::vector<TXNStateDispatcher*> Registered(Boolean ADesignTime);

  // -- Counting -------------------------------------------------------------
  std::int32_t AddRef() noexcept;
  std::int32_t Release() noexcept;

  // -- Name and members -----------------------------------------------------
  std::string GetName() const;
  /// Renames the link; raises EComponentError when the name is empty or
  /// taken by another dispatcher of its registry.
  void SetName(const std::string& AValue);
  Boolean IsDesignTime() const noexcept { return FDesignTime; }
  virtual Integer GetPinCount() const;
  /// The member AIndex (RealPin), or null outside the list.
  virtual TXNBasicPin* GetPin(Integer AIndex) const;
  virtual TXNBasicPin* GetConnectionPin(Integer AIndex) const;
  virtual TXNBasicPin* GetAfterPin(Integer AIndex) const;
  /// AddPinAfter(AConnectionPin, ARealPin, null).
  virtual Boolean AddPin(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin);
  /// Appends the member ARealPin, received for by AConnectionPin and served
  /// after ANotifyAfterPin, and makes this the link of both pins. Nothing
  /// changes (false) when ARealPin or AConnectionPin is a member already,
  /// when either is in another link or being destroyed, or when the link has
  /// dissolved.
  virtual Boolean AddPinAfter(TXNBasicPin* AConnectionPin, TXNBasicPin* ARealPin,
                              TXNBasicPin* ANotifyAfterPin);
  /// Removes the member APin (the entry whose RealPin or ConnectionPin it
  /// is): its pins leave the link, the entries that were served after it
  /// lose their after pin, and a converter spliced in for it lets the member
  /// go. When one member is left it leaves too and the link dissolves.
  /// Returns once no delivery into the removed members runs on another
  /// thread. Nothing when APin is not a member.
  virtual void RemovePin(TXNBasicPin* APin);
  /// Every member leaves the link (their direct links stay).
  void DisconnectAll();
  /// A link without members (one made by name whose first member did not
  /// join) leaves its registry and goes once nobody holds it. Nothing when
  /// it has members.
  void DissolveIfEmpty();

  // -- Questions ------------------------------------------------------------
  /// Is APin a member (RealPin)?
  Boolean IsConnectedTo(TXNBasicPin* APin) const;
  /// May AOtherPin join to be served after ANotifyAfterPin? True without
  /// ANotifyAfterPin; false when it is AOtherPin or not a member; else true
  /// when the chain of after pins from it ends at a member without one and
  /// does not pass AOtherPin.
  Boolean CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                          Boolean AUseConverters = true) const;
  /// Do two members have different roots?
  Boolean IsCrosForm() const;
  /// Is some member's root named like AOwnerComponent?
  Boolean ConnectedToForm(TComponent* AOwnerComponent) const;
  /// The member ARealPin's after pin, or null.
  TXNBasicPin* AfterPinOf(TXNBasicPin* ARealPin) const;
  /// The entries now, in service order (an entry comes right after its
  /// after pin when that pin joined later).
  TXNDispatcherPinStorageList Snapshot() const;
  /// The same list, shared: it never changes (a change of the members makes
  /// a new one), so a notification copies one reference.
  std::shared_ptr<const TXNDispatcherPinStorageList> ServiceOrder() const;

  // -- Converters -----------------------------------------------------------
  /// The converters spliced into the link (copies of the references).
  TXNFormatConverterList Converters() const;
  Integer GetConverterCount() const;
  void AddConverter(const TRef<IXNFormatConverter>& AConverter);

  // -- Save passes (stored links) --------------------------------------------
  /// The roots already written in the current save pass and the members
  /// written. Guarded by the dispatcher's lock: take WriteLock around their
  /// use.
  std::vector<TComponent*>& SavedForms() noexcept { return FSavedForms; }
  Integer& CountSaved() noexcept { return FCountSaved; }

  // -- TXNPinObject ---------------------------------------------------------
  /// Every after pin equal to APin becomes null (runs under the registry
  /// lock: FPinsGuard only).
  void RemovePinReferences(TXNBasicPin* APin) override;
  void ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin) override;
  /// The first member whose full display name, without or with root, is
  /// AAfterPinName becomes APin's after pin.
  void SetAfterPinByName(TXNBasicPin* APin, const std::string& AAfterPinName) override;
  /// APin's full display name with root when it is a member, else empty.
  std::string GetAfterPinDisplayName(TXNBasicPin* APin) override;

  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  /// Made by CreateNamed (through NewObject). A dispatcher that never got
  /// a member may be freed with Free.
  TXNStateDispatcher(const std::string& AName, Boolean ADesignTime);
  ~TXNStateDispatcher() override;

private:
  /// Recomputes FOrder. Caller holds FPinsGuard.
  void UpdateOrder();
  /// The link of APin becomes ATo when it is AFrom (under APin's
  /// FStateGuard); false otherwise.
  static Boolean SetPinLink(TXNBasicPin* APin, TXNStateDispatcher* AFrom, TXNStateDispatcher* ATo) noexcept;

  const Boolean FDesignTime;
  std::atomic<Integer> FRefCount{1}; // the link's own reference
  // Guarded by FPinsGuard.
  mutable TRecursiveSpinLock FPinsGuard;
  std::string FName;
  TXNDispatcherPinStorageList FPins;   // join order
  std::shared_ptr<const TXNDispatcherPinStorageList> FOrder; // service order, never null
  TXNFormatConverterList FFormatConverters;
  Boolean FDissolved = false;          // out of the registry, takes no member
  // Guarded by the dispatcher's TXNLock.
  std::vector<TComponent*> FSavedForms;
  Integer FCountSaved = 0;
};
