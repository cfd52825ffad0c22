//===- pins/XNPins.h - Pins: object model, links and sends -----*- C++ -*-===//
///
/// \file
/// The data-flow pin framework. Components exchange notify operations through
/// pins: an output pin (`TXNSourcePin`) delivers every operation it is given,
/// synchronously and on the sending thread, to the input pins (`TXNSinkPin`)
/// linked to it. Every link carries a stream type, the GUID of an interface: a
/// pin that receives a type implements the interface of that GUID, a pin that
/// sends it lists the GUID with its submit function (`TXNPinStreamType`). When
/// a source and a sink share no type, a registered format converter sits
/// between them.
///
/// A pin's life:
/// - *Creation.* A component makes its pins in its constructor with
///   `NewObject<T>(this, OwnerLock, ...)`, registers each pin's types in order
///   (`AddType`; negotiation prefers the type registered last), declares the
///   functional dependencies of its outputs on its inputs
///   (`Output->FunctionSources().Add(Input)`) and publishes each pin as a
///   class-kind property, which gives the pin its name ("Comp.OutputPin").
/// - *Linking.* `Source->Connect(Sink)` or `Sink->Connect(Source)`: the
///   questions (`CanConnectTo`, `CanConnectAfter`, `IsCompatible`) answer
///   without changing anything; the actions (`Connect`, `ConnectAfter`) return
///   whether the link exists afterwards and never raise.
/// - *Sending.* `Source->Notify(Op)` delivers Op to every linked sink, with
///   `nsLastIteration` for the last one; the sender's locks are given up while
///   the receivers run. A sink sends back to its source with `Sink->Notify(Op)`.
/// - *Destruction.* The owner frees its pins (`Free`, or a `TObjectPtr`): the
///   pin waits for its deliveries in progress, unlinks itself, and leaves the
///   list of live pins.
///
/// \code
///   TObjectPtr<TXNSourcePin> Out(NewObject<TXNSourcePin>(Comp, CompLock));
///   Out->AddType(KRealStreamID, MakeEvent<&TMyComp::SubmitReal>(Comp));
///   TObjectPtr<TMySinkPin> In(NewObject<TMySinkPin>(Other, OtherLock));
///   if (Out->Connect(In.get()))
///     Out->Notify(XNNewOperation<TXNSuppliedRealOperation>(2.5));
/// \endcode
///
/// - *State links.* Pins of any kind can also be joined into a named group,
///   a state link (`TXNStateDispatcher`): every pin of the group that
///   notifies sends the operation to all the others. `A->ConnectByState(B)`
///   makes one (named after A's form: Form1Link1, Form1Link2, ...),
///   `C->ConnectToState(D)` joins one, `C->LeaveStateLink()` leaves it; a
///   link of one member dissolves. A source notifies its state link before
///   its sinks; a sink that joins is introduced to the link's first source
///   (it gets the source's current value once).
///
/// \code
///   TObjectPtr<TXNRealSourcePin> Out(NewObject<TXNRealSourcePin>(Comp, CompLock));
///   TObjectPtr<TXNRealSinkPin> A(NewObject<TXNRealSinkPin>(Other, OtherLock));
///   Out->ConnectByState(A.get());            // a new link, "Form1Link1"
///   B->ConnectToState(Out->GetConnectedDispatcher()); // B gets Out's value
///   Out->SubmitReal(2.5);                     // A and B get 2.5
/// \endcode
///
/// Placeholders (`TXNUnloadedPin`), pin lists (`TXNPinList`) and the stored
/// forms of links are built on this unit; their hooks are declared here and
/// do nothing until those classes exist.
///
/// pins/ lock order: see the top of XNLocks.h. This unit adds:
///   - a pin never calls into another pin while it holds its own TXNLock,
///     except that a source may call its sinks' bookkeeping (`RemoveLink`)
///     while it holds its destroy lock's DestroyLock section;
///   - a send takes no TXNLock of the sender: it copies the entries under the
///     sender's FLinkGuard, and before each call takes the sender's destroy
///     lock's Lock section and checks that the link still exists. An unlink
///     deletes entries only under DestroyLock, which waits for the calls that
///     passed that check, so no call starts after the unlink returned;
///   - each pin's `FLinkGuard` (a spin lock) comes last of all: it guards the
///     structure of the link lists, the after pins, the dependency lists and
///     the stream type list, is never held while waiting for anything or
///     while calling out, and never together with another pin's guard. It is
///     what `RemovePinReferences` takes, since it runs under the registry lock.
///   - state links: a pin calls its dispatcher with no TXNLock of its own
///     held; a dispatcher takes its own TXNLock (level 2) and then its
///     `FPinsGuard` (a spin lock, as FLinkGuard), and under that guard each
///     member's `FStateGuard` (a spin lock that guards the member's
///     FDispatcher and nothing else, the very last lock). It never calls a
///     pin while it holds any of them. The registry lock may be taken with
///     no dispatcher lock held, and a dispatcher's guard may be taken under
///     the registry lock (`RemovePinReferences`).
///   - a notification through a state link holds the notifier's destroy-lock
///     Lock section, as a send does, and counts each delivery on the
///     receiving member's entry; removing a member marks its entry removed
///     and waits for that count, so that no delivery into a member runs or
///     starts once it has left.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNLocks.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Guid.h"
#include "platform/Interfaces.h"
#include "platform/SpinLock.h"
#include "platform/TypInfo.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class TReader;
class TWriter;

class TXNObject;
class TXNPinObject;
class TXNBasicPin;
class TXNPin;
class TXNStreamPin;
class TXNSourcePin;
class TXNBasicSinkPin;
class TXNSinkPin;
class TXNNotifyOperation;
class TXNFormatConverter;
/// A named state link.
class TXNStateDispatcher;
/// A named list of pins (built with the pin lists; declared for its hooks).
class TXNPinList;

// ---------------------------------------------------------------------------
// Small types
// ---------------------------------------------------------------------------

/// The kind of a pin (`GetPinType`). Placeholders report the kind they were
/// made for.
enum TXNPinType : Byte {
  ptSource = 0,
  ptSink = 1,
  ptState = 2,
  ptMultiSink = 3,
  ptDispatcher = 4,
};

enum TXNNotifyStateItem : Byte {
  nsNewLink = 0,       ///< the first delivery over a link that was just made
  nsLastIteration = 1, ///< the last delivery of this operation by this sender
};
/// Passed with every delivery. Bits: nsNewLink 1, nsLastIteration 2.
using TXNNotifyState = TSet<TXNNotifyStateItem>;

enum TXNNotifyResultItem : Byte {
  nrDataChanged = 0, ///< the receiver's data changed (steers the service order)
};
/// Returned by every delivery.
using TXNNotifyResult = TSet<TXNNotifyResultItem>;

/// The stream type of a link, passed by address.
using PDataTypeID = const TGUID*;

/// The pin framework's exception.
class EXNException : public Exception
{
public:
  using Exception::Exception;
};

/// The one message of EXNException: a send or first delivery nested too deep.
inline constexpr const char* SXNPinDependsOnItself =
    "The pin depends on itself. Please protect with functional dependency.";

/// Nesting limits of a source's sends and first deliveries.
inline constexpr Integer XNMaxSendDepth = 200;
inline constexpr Integer XNMaxNewLinkDepth = 10;
/// How much a sink's entry rises when it reports nrDataChanged, and the cap.
inline constexpr Integer XNModificationStep = 4;
inline constexpr Integer XNModificationCap = 10000;

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

/// The marker every pin implements. Its counting does nothing: an interface
/// reference never frees a pin (pins are freed by their owners).
struct IXNStream : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{2BFF1BE1-1698-4CFA-A427-9E0801C5B357}");
  using TParent = IInterface;
};

/// A notify operation: the message sent through pins. The receiver asks for
/// the object (`Instance`) and tests its class (see XNOperationAs).
struct IXNNotifyOperation : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{AC2714E1-1E70-4C60-ABBB-EA27737CEE74}");
  using TParent = IInterface;
  virtual TXNNotifyOperation* Instance() noexcept = 0;
};

/// A counted list of objects, used to hand chains of dependent pins around.
struct IXNObjectList : virtual IInterface
{
  static constexpr TGUID IID{}; // the all-zero GUID
  using TParent = IInterface;
  virtual Integer GetCount() const = 0;
  /// Item AIndex; raises EListError outside 0..Count-1.
  virtual TObject* GetItem(Integer AIndex) const = 0;
  virtual Integer Add(TObject* AItem) = 0;
  /// Replaces item AIndex; raises EListError outside 0..Count-1.
  virtual void SetItem(Integer AIndex, TObject* AItem) = 0;
};

/// A format converter between two stream types, counted through this
/// interface (see TXNFormatConverter).
struct IXNFormatConverter : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{F8E1AE7F-ABD3-4BC0-984D-2CC34D2D83CB}");
  using TParent = IInterface;
  virtual TXNFormatConverter* Instance() noexcept = 0;
};

/// The submit function of a stream type: delivers Operation to the receiving
/// pin Handler over a link of type DataTypeID. Handler and Operation are
/// borrowed for the call (a receiver that keeps the operation takes its own
/// reference).
using TXNSubmit = TEvent<TXNNotifyResult(IXNStream* Handler, PDataTypeID DataTypeID,
                                         IXNNotifyOperation* Operation, TXNNotifyState State)>;
/// The registry-wide send function of a stream type (see the default notify
/// dispatcher, TXNPin::DefaultNotifyDispatcher).
using TXNGlobalSubmit = TXNNotifyResult (*)(TXNPin* Sender, IXNStream* Handler,
                                            PDataTypeID DataTypeID,
                                            IXNNotifyOperation* Operation, TXNNotifyState State);

// ---------------------------------------------------------------------------
// Notify operations
// ---------------------------------------------------------------------------

/// The base notify operation: numbered from a process-wide counter (the first
/// operation gets 1, each one a different number) and freed when its last
/// reference goes. The operation classes are in XNStdTypes.h.
///
/// Thread safety: immutable after construction; may be shared by any threads.
class TXNNotifyOperation : public TInterfacedObject, public virtual IXNNotifyOperation
{
public:
  TXNNotifyOperation() noexcept;
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyOperation* Instance() noexcept override { return this; }
  Cardinal OperationID() const noexcept { return FOperationID; }

  /// A send makes an operation and drops it again: the memory of small
  /// operations that a thread dropped is kept (a few per thread) for its
  /// next ones instead of going back to the heap.
  static void* operator new(std::size_t ASize);
  static void operator delete(void* APtr, std::size_t ASize) noexcept;

private:
  const Cardinal FOperationID;
};

/// A new operation of class T, as the interface that keeps it alive.
template <class T, class... TArgs>
TRef<IXNNotifyOperation> XNNewOperation(TArgs&&... AArgs)
{
  static_assert(std::is_base_of_v<TXNNotifyOperation, T>, "an operation class");
  return TRef<IXNNotifyOperation>(FirstRef(new T(std::forward<TArgs>(AArgs)...)));
}

/// The operation as class T (or a class derived from it), or null: how a
/// receiver tells what it got.
template <class T>
T* XNOperationAs(IXNNotifyOperation* AOperation) noexcept
{
  if (!AOperation)
    return nullptr;
  TXNNotifyOperation* Op = AOperation->Instance();
  // Receivers mostly get exactly the class they test for: one comparison of
  // the class before the walk of the class tree.
  if (typeid(*Op) == typeid(T))
    return static_cast<T*>(Op);
  return dynamic_cast<T*>(Op);
}

// ---------------------------------------------------------------------------
// Stream type lists and the process-wide registries
// ---------------------------------------------------------------------------

/// One stream type of a pin.
struct TXNPinTypeEntry
{
  TGUID ID;
  TXNSubmit SubmitFunction; ///< may be empty: the pin's default dispatcher serves it
};

/// A pin's stream types in registration order. Indexes are taken as valid.
/// A pin's own list is guarded by the pin (see TXNPin::AddType).
class TXNPinStreamType
{
public:
  /// Replaces the submit function of an ID already present (its position
  /// stays), else appends.
  void AddType(const TGUID& AID, TXNSubmit ASubmitFunction);
  /// Removes the first entry with AID; later entries move down. Nothing when
  /// there is none.
  void RemoveType(const TGUID& AID);
  void SwapPosition(Integer AIndex1, Integer AIndex2);
  void ClearTypes() noexcept { Types.clear(); }
  const TGUID& GetID(Integer AIndex) const { return Types[static_cast<std::size_t>(AIndex)].ID; }
  TXNSubmit GetSubmitFunc(Integer AIndex) const { return Types[static_cast<std::size_t>(AIndex)].SubmitFunction; }
  Integer GetLength() const noexcept { return static_cast<Integer>(Types.size()); }
  Integer Count() const noexcept { return GetLength(); }
  /// Index of the first entry with AID, or -1.
  Integer IndexOf(const TGUID& AID) const noexcept;

  std::vector<TXNPinTypeEntry> Types;
};

/// The temporary list of a negotiation.
class TXNPinTypeRestricted : public TXNPinStreamType
{
public:
  /// Set when a data-type source has put the list into its own order.
  Boolean Ordered = false;
};

/// One stream type of the process-wide registry.
struct TXNStreamTypeEntry
{
  TGUID ID;
  std::string Name;                       ///< display name, empty until registered
  std::vector<TRef<IInterface>> Extentions; ///< reserved: nothing adds to it
  TXNGlobalSubmit SendFunction = nullptr;
};

// The stream type registry. It is written during module start-up, before any
// pin exists, and read afterwards by every thread without a lock: register
// types only while no other thread uses pins.

/// Index of the entry with AID (searched from the first); appends an empty
/// entry when there is none.
Integer FindStreamTypeEntry(const TGUID& AID);
/// Sets (or replaces) the display name of AID.
void RegisterStreamTypeName(const TGUID& AID, std::string_view AName);
void RegisterStreamTypeSendFunction(const TGUID& AID, TXNGlobalSubmit ASendFunction);
/// "NIL ID" for the null GUID; else the name of the first entry with AID (which
/// may be empty); else StreamTypeIDToText(AID).
std::string GetStreamTypeName(const TGUID& AID);
/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string StreamTypeIDToText(const TGUID& AID);
/// The entry of AID, or null; appends nothing.
const TXNStreamTypeEntry* XNFindStreamType(const TGUID& AID) noexcept;
Integer XNStreamTypeCount() noexcept;
const TXNStreamTypeEntry& XNStreamTypeAt(Integer AIndex);

/// A converter class: its table, whose creator makes a TXNFormatConverter
/// without owner.
using TXNFormatConverterClass = const TClassInfo*;

/// One registered converter.
struct TXNTypeConverterEntry
{
  TGUID InputID;
  TGUID OutputID;
  TXNFormatConverterClass ConverterClass = nullptr;
};

// The converter registry: written at start-up like the stream type registry,
// read without a lock afterwards.

/// Replaces the class of a registered pair, else appends. AClass must derive
/// from TXNFormatConverter and be creatable (EComponentError otherwise).
void RegisterFormatConverter(const TGUID& AInputID, const TGUID& AOutputID,
                             TXNFormatConverterClass AClass);
/// The class of the first entry of the pair, or null.
TXNFormatConverterClass FindFormatConverter(const TGUID& AInputID, const TGUID& AOutputID) noexcept;
Integer XNConverterCount() noexcept;
const TXNTypeConverterEntry& XNConverterAt(Integer AIndex);

/// Starts the module (counted): the first start registers the standard
/// stream types, the data stream's send function and the standard converters
/// (XNStdTypes.h). The first pin made starts the module when nobody did;
/// start it at program start when other threads may read the registries
/// before the first pin exists. Modules that register types of their own
/// start this one first.
void XNPinsStart();
/// Stops the module (counted); the last stop empties both registries.
void XNPinsStop();

// ---------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------

/// A framework listener, such as a link editor. Every event is raised under
/// the listener lock; an exception that a listener raises is swallowed and
/// the other listeners are still called.
struct IXNListener : virtual IInterface
{
  static constexpr TGUID IID = MakeGUID("{6A3F2C1D-8E4B-4B7A-9C5D-2F1E0A9B8C7D}");
  using TParent = IInterface;
  virtual void PinCreated(TXNBasicPin* APin) = 0;
  virtual void PinDestroying(TXNBasicPin* APin, Boolean AOwnerDestroying) = 0;
  virtual void PinChanged(TXNBasicPin* APin) = 0;
  /// ATarget: the dispatcher, or the source a sink joined.
  virtual void PinConnected(TXNBasicPin* APin, TXNPinObject* ATarget) = 0;
  /// ATarget: the dispatcher, or the other pin of the link.
  virtual void PinDisconnecting(TXNBasicPin* APin, TXNPinObject* ATarget) = 0;
  virtual void PinListCreated(TXNPinList* AList) = 0;
  virtual void PinListDestroying(TXNPinList* AList) = 0;
  virtual void PinListChanged(TXNPinList* AList) = 0;
  virtual void PinListPinAdded(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex) = 0;
  virtual void PinListPinRemoved(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex) = 0;
  virtual void PinListPinsSwapped(TXNPinList* AList, TXNBasicPin* APin1, Integer AIndex1,
                                  Integer AIndex2, TXNBasicPin* APin2) = 0;
  virtual void DispatcherCreated(TXNStateDispatcher* ADispatcher) = 0;
  virtual void DispatcherDestroying(TXNStateDispatcher* ADispatcher, Boolean AFlag) = 0;
  virtual void DispatcherChanged(TXNStateDispatcher* ADispatcher) = 0;
};

/// A listener that ignores every event: derive and override what you need.
class TXNListener : public TInterfacedObject, public virtual IXNListener
{
public:
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  void PinCreated(TXNBasicPin*) override {}
  void PinDestroying(TXNBasicPin*, Boolean) override {}
  void PinChanged(TXNBasicPin*) override {}
  void PinConnected(TXNBasicPin*, TXNPinObject*) override {}
  void PinDisconnecting(TXNBasicPin*, TXNPinObject*) override {}
  void PinListCreated(TXNPinList*) override {}
  void PinListDestroying(TXNPinList*) override {}
  void PinListChanged(TXNPinList*) override {}
  void PinListPinAdded(TXNPinList*, TXNBasicPin*, Integer) override {}
  void PinListPinRemoved(TXNPinList*, TXNBasicPin*, Integer) override {}
  void PinListPinsSwapped(TXNPinList*, TXNBasicPin*, Integer, Integer, TXNBasicPin*) override {}
  void DispatcherCreated(TXNStateDispatcher*) override {}
  void DispatcherDestroying(TXNStateDispatcher*, Boolean) override {}
  void DispatcherChanged(TXNStateDispatcher*) override {}
};

/// Adds AListener (held until removed).
void XNAddListener(const TRef<IXNListener>& AListener);
/// Removes one addition of AListener; nothing when it was not added.
void XNRemoveListener(const TRef<IXNListener>& AListener);

// Raising the events, in the listener order each event has (first to last or
// last to first). Without listeners a raise costs one relaxed load.
void XNRaisePinCreated(TXNBasicPin* APin);
void XNRaisePinDestroying(TXNBasicPin* APin, Boolean AOwnerDestroying);
void XNRaisePinChanged(TXNBasicPin* APin);
void XNRaisePinConnected(TXNBasicPin* APin, TXNPinObject* ATarget);
void XNRaisePinDisconnecting(TXNBasicPin* APin, TXNPinObject* ATarget);
void XNRaisePinListCreated(TXNPinList* AList);
void XNRaisePinListDestroying(TXNPinList* AList);
void XNRaisePinListChanged(TXNPinList* AList);
void XNRaisePinListPinAdded(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex);
void XNRaisePinListPinRemoved(TXNPinList* AList, TXNBasicPin* APin, Integer AIndex);
void XNRaisePinListPinsSwapped(TXNPinList* AList, TXNBasicPin* APin1, Integer AIndex1,
                               Integer AIndex2, TXNBasicPin* APin2);
void XNRaiseDispatcherCreated(TXNStateDispatcher* ADispatcher);
void XNRaiseDispatcherDestroying(TXNStateDispatcher* ADispatcher, Boolean AFlag);
void XNRaiseDispatcherChanged(TXNStateDispatcher* ADispatcher);

// ---------------------------------------------------------------------------
// TXNObjectList
// ---------------------------------------------------------------------------

/// A counted list of objects (not owned).
///
/// Thread safety: the count is atomic; the items are not guarded.
class TXNObjectList : public TInterfacedObject, public virtual IXNObjectList
{
public:
  static TRef<TXNObjectList> Create() { return FirstRef(new TXNObjectList); }
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  Integer GetCount() const override { return static_cast<Integer>(FItems.size()); }
  TObject* GetItem(Integer AIndex) const override;
  Integer Add(TObject* AItem) override;
  void SetItem(Integer AIndex, TObject* AItem) override;

private:
  TXNObjectList() = default;
  std::vector<TObject*> FItems;
};

// ---------------------------------------------------------------------------
// Names and roots
// ---------------------------------------------------------------------------

/// The root of AComponent: the first component up the owner chain whose owner
/// is missing or an application object, or which is itself a form or frame
/// (classes compared by name: "TApplication", "TCustomForm", "TFrame").
/// Null for null.
TComponent* XNComponentRoot(TComponent* AComponent) noexcept;
/// AObject, or the first component above it in the owner chain (GetOwner).
TComponent* XNOwnerComponent(TPersistent* AObject) noexcept;
/// The path of ATarget among the published properties of AOwner (see
/// TXNPin::GetName): "Outer.Inner", "Items[2].Pin" (AIdentForm false) or
/// "Items._Item2.Pin" (AIdentForm true); empty when it is not found.
std::string XNPropertyPath(const TPersistent* AOwner, const TObject* ATarget, Boolean AIdentForm);

// ---------------------------------------------------------------------------
// Object bases
// ---------------------------------------------------------------------------

/// Base of pins, pin lists and state dispatchers: an object with its own lock.
class TXNObject : public TPersistent
{
  ZR_CLASS(TXNObject, TPersistent)
public:
  TXNObject();

  /// A section on the own lock (returned also when it was let through during
  /// another thread's stop). Pins and pin lists pass their owner's lock as
  /// slave.
  virtual TRef<IXNLockSection> ReadLock();
  virtual TRef<IXNLockSection> WriteLock();
  /// Gives up every hold of the calling thread on the own lock until the
  /// section is released.
  virtual TRef<IXNLockSection> UnlockAll();
  TXNLock* IntLock() const noexcept { return FIntLock.Get(); }

  /// Hooks of a pin list (TXNPinList answers them): the index of APin in the
  /// list, or -1; and the list's name for item AIndex ("Pin [2]" unless
  /// named).
  virtual Integer IndexOfListPin(const TXNBasicPin* APin) const noexcept;
  virtual std::string ListPinName(Integer AIndex) const;

protected:
  const TRef<TXNLock> FIntLock; // created with the object
};

/// Base of pins and state dispatchers.
class TXNPinObject : public TXNObject
{
  ZR_CLASS(TXNPinObject, TXNObject)
public:
  /// APin is being destroyed: forget every pointer to it. Runs under the
  /// registry lock, so implementations take no TXNLock (see the file
  /// comment). The base does nothing.
  virtual void RemovePinReferences(TXNBasicPin* APin);
  /// Every reference to AOldPin becomes ANewPin (placeholders). The base does
  /// nothing.
  virtual void ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin);
  /// Stored forms: the after pin of APin by its stored name. The base does
  /// nothing.
  virtual void SetAfterPinByName(TXNBasicPin* APin, const std::string& AAfterPinName);
  virtual std::string GetAfterPinDisplayName(TXNBasicPin* APin);
};

// ---------------------------------------------------------------------------
// TXNBasicPin
// ---------------------------------------------------------------------------

/// The result of a negotiation: the stream type of the link (null when
/// nothing fits) and the converter it goes through: one the source already
/// feeds (Converter), or a class to create (ConverterClass).
struct TXNLinkType
{
  TGUID TypeID{};
  TXNFormatConverterClass ConverterClass = nullptr;
  IXNFormatConverter* Converter = nullptr; ///< borrowed from the source's list
  Boolean Found() const noexcept { return !(TypeID == GUID_NULL); }
};

/// The base of every pin: the destroy lock, the state link, names and the
/// live-pin list. Pins are not counted: IXNStream references never free one.
///
/// Thread safety: every public member may be called from any thread unless it
/// says otherwise; sends may run on any number of threads at once. The links
/// of one pin are changed by one thread at a time (two threads linking the
/// same sink at once may leave it in both sources' lists). A pin is freed by
/// its owner while no other thread may still call it (other threads'
/// deliveries are waited for).
class TXNBasicPin : public TXNPinObject, public virtual IXNStream
{
  ZR_CLASS(TXNBasicPin, TXNPinObject)
public:
  // IInterface: the counting does nothing.
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  std::int32_t AddRef() noexcept override { return 1; }
  std::int32_t Release() noexcept override { return 1; }

  /// Set by a link editor that shows this pin; destruction writes null
  /// through it.
  void** CurrentEditorPtr = nullptr;

  /// The pin list the pin belongs to (a TXNPinList), or null.
  TXNObject* GetOwnerPinList() const noexcept { return FOwnerPinList; }
  void SetOwnerPinList(TXNObject* AList) noexcept { FOwnerPinList = AList; }
  /// Free for the owner; not owned.
  TObject* GetCustomData() const noexcept { return FCustomData; }
  void SetCustomData(TObject* AValue) noexcept { FCustomData = AValue; }
  /// The root name read from a stored "Form" value.
  const std::string& GetLoadFormName() const noexcept { return FLoadFormName; }
  void SetLoadFormName(std::string AValue) { FLoadFormName = std::move(AValue); }
  /// AName with a stored root name (FLoadFormName) followed by "." replaced
  /// by the current root's name: a form stored as Form1 and loaded as Form2.
  std::string SubstituteFormName(const std::string& AName) const;
  /// The destroy lock: sends from this pin hold Lock sections, link changes
  /// and destruction take DestroyLock.
  TXNDestroyLock* DestroyLockOf() const noexcept { return FDestroyLock.Get(); }
  /// True from the start of destruction: the pin takes no new link.
  Boolean IsPinDestroying() const noexcept { return FPinDestroying.load(std::memory_order_acquire); }

  // -- Owner and kind -------------------------------------------------------
  TPersistent* GetOwner() const noexcept override { return nullptr; }
  virtual Boolean IsOwnerDestroying() const;
  virtual TXNPinType GetPinType() const = 0;
  /// A placeholder for a pin not loaded yet (TXNUnloadedPin says true).
  virtual Boolean IsPlaceholder() const noexcept { return false; }
  virtual Boolean IsDesigning() const = 0;

  // -- Link bookkeeping, called between the two pins of a link --------------
  virtual void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder);
  virtual void AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin);
  /// A placeholder that lost its last link frees itself. Nothing here.
  virtual void ReleaseIfOrphan();
  virtual void BeforeDisconnect();

  // -- Questions ------------------------------------------------------------
  /// May this pin be linked with AOtherPin? Changes nothing.
  virtual Boolean CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) = 0;
  Boolean CanConnectTo(TXNBasicPin* AOtherPin, Boolean AUseConverters = true)
  {
    return CheckConnect(AOtherPin, AUseConverters);
  }
  virtual Boolean CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                                  Boolean AUseConverters = true);
  virtual Boolean IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) = 0;
  /// Is this pin computed from AOtherPin, through any chain of components?
  virtual Boolean DependsOn(TXNBasicPin* AOtherPin) = 0;
  /// DependsOn, first level only.
  virtual Boolean DirectDependsOn(TXNBasicPin* AOtherPin);
  virtual TXNLinkType FindConnectionType(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) = 0;

  // -- Queries --------------------------------------------------------------
  virtual TXNBasicPin* GetNotifyAfterPin(TXNBasicPin* APin);
  virtual TGUID GetConnectionID(TXNBasicPin* AOtherPin);
  virtual Boolean IsConnected();
  virtual Boolean IsStateConnected();
  virtual Boolean IsConnectedTo(TXNBasicPin* AOtherPin);
  virtual Boolean IsConnectedToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin);
  virtual Boolean IsConnectedToState(TXNStateDispatcher* ADispatcher);
  virtual Boolean IsConnectedByStateTo(TXNBasicPin* AOtherPin);
  virtual Boolean IsConnectedByStateToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin);
  virtual Boolean IsConnectedByConverterTo(TXNBasicPin* AOtherPin);
  virtual Integer GetConnectedPinCount() const;
  virtual TXNBasicPin* GetConnectedPin(Integer AIndex) const;
  virtual TXNBasicPin* GetConnectedAfterPin(Integer AIndex);
  virtual Integer GetConnectedDispatcherCount() const;
  virtual TXNStateDispatcher* GetConnectedDispatcher() const;

  // -- Actions --------------------------------------------------------------
  /// ConnectAfter(AOtherPin, null).
  virtual Boolean Connect(TXNBasicPin* AOtherPin);
  /// Links this pin with AOtherPin; a sink is served right after
  /// ANotifyAfterPin (a sink of the same source) when given. True when the
  /// link exists afterwards; a refused link changes nothing. Never raises.
  virtual Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) = 0;
  /// Drops every link and the state link.
  virtual void Disconnect() = 0;
  /// Drops the link with AOtherPin (or leaves its state link).
  virtual void DisconnectFrom(TXNBasicPin* AOtherPin) = 0;
  /// Sends AOperation (borrowed for the call) over the pin's links. The base
  /// answers an empty result.
  virtual TXNNotifyResult Notify(IXNNotifyOperation* AOperation);
  TXNNotifyResult Notify(const TRef<IXNNotifyOperation>& AOperation) { return Notify(AOperation.Get()); }
  virtual void SetInEditor(Boolean AValue);

  // -- State links (XNStateLinks.cpp). The actions return whether the pin is
  // in the link afterwards and never raise; the questions change nothing. --
  /// ConnectByStateAfter(AOtherPin, null).
  virtual Boolean ConnectByState(TXNBasicPin* AOtherPin);
  /// Puts this pin and AOtherPin into one state link: this pin's (AOtherPin
  /// joins it, after ANotifyAfterPin), else AOtherPin's (this pin joins it),
  /// else a new one named after this pin's root (Form1Link1, ...). A sink of
  /// another type joins through a converter spliced into the link. True
  /// when both are in one link afterwards; false when CheckConnect refuses.
  virtual Boolean ConnectByStateAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin);
  /// Joins the link of that name in the registry of the pin's design state,
  /// made when there is none (how stored links are read). False for an
  /// empty name.
  virtual Boolean ConnectToStateNamed(const std::string& AName);
  /// ConnectToStateAfter(ADispatcher, null).
  virtual Boolean ConnectToState(TXNStateDispatcher* ADispatcher);
  /// Leaves the current state link and joins ADispatcher, to be served after
  /// ANotifyAfterPin, when CheckConnectState passes. False (nothing changes)
  /// when ADispatcher is the current link; with null the pin only leaves.
  virtual Boolean ConnectToStateAfter(TXNStateDispatcher* ADispatcher, TXNBasicPin* ANotifyAfterPin);
  /// May this pin join ADispatcher? True when it is a member already, else
  /// when CheckConnect passes with every member. Changes nothing.
  virtual Boolean CheckConnectState(TXNStateDispatcher* ADispatcher, Boolean AUseConverters = true);
  /// A sink that joins a state link drops its direct source first. Nothing
  /// here.
  virtual void DropSourceForState();
  /// Leaves the state link, if any (the state part of Disconnect); the link
  /// dissolves when one member is left. Waits for deliveries into the pin
  /// on other threads; none runs or starts once this returns.
  void LeaveStateLink();
  /// What a link editor shows: "(Disconnected)", the other member's full
  /// name, or the link's name (sources and sinks add their direct links).
  virtual std::string GetConnectionText();
  /// Links by the text an editor shows (see the sink's and the source's
  /// versions); the result is whether the pin was connected before. False
  /// here.
  virtual Boolean ConnectByText(TComponent* ARoot, const std::string& AText);
  /// Is a member of the pin's state link named APinName (full display name
  /// with root)? Sources and sinks ask their direct links too.
  virtual Boolean IsLinkedTo(const std::string& APinName);
  /// A new dispatcher with a unique name for AOwnerForm (in the registry of
  /// its design state). Derived pins may make derived dispatchers.
  virtual TXNStateDispatcher* CreateDispatcher(TComponent* AOwnerForm);
  /// A new dispatcher of that name; raises EComponentError when the name is
  /// taken in that registry.
  virtual TXNStateDispatcher* CreateNamedDispatcher(const std::string& AName, Boolean ADesignTime);
  /// Delivers AOperation to the members of the state link (all but the pin
  /// itself, only AOnlyPin when given), the last one with nsLastIteration.
  /// The members' results are not used: the result is empty.
  virtual TXNNotifyResult NotifyState(IXNNotifyOperation* AOperation, TXNNotifyState AState,
                                      TXNBasicPin* AOnlyPin) = 0;
  /// A pin that joined a state link announces itself: a source sends a new
  /// link notification to the link, a sink asks the link's first source to
  /// introduce itself. Nothing here.
  virtual void StateLinked();
  /// The pin's state link, held (alive until the reference goes), or empty.
  TRef<TXNStateDispatcher> HoldDispatcher() const;

  // -- Stored links (XNPinStreaming.cpp; placeholders in XNPlaceholders.h).
  // A pin stores its links with its owner as the extra properties "Form",
  // "State", "SinkPins", "SourcePin" and "StateConverter"; an unlinked pin
  // stores nothing. ----------------------------------------------------------
  /// Takes over the links of the placeholders that stand for this pin (found
  /// by its names) and frees them. Nothing in the base; exceptions end the
  /// search and are not passed on.
  virtual void ResolvePlaceholders();
  /// In a state link, joined without a converter ("State" is stored).
  virtual Boolean StoresState();
  /// A sink that joined a state link through a converter ("StateConverter").
  virtual Boolean StoresStateConverter();
  /// Anything to store at all ("Form" is written then).
  virtual Boolean StoresLinks();
  /// The reader of "SinkPins" (sources) or "SourcePin" (sinks).
  virtual void ReadLinks(TReader& AReader);
  /// The reader of "State": joins the link of the stored name.
  virtual void ReadState(TReader& AReader);
  /// The state value: the link's name, or once per root and save pass of a
  /// link across roots, the name with the members of the other roots.
  virtual Boolean WriteState(TWriter& AWriter);
  /// A pin list item: ident(State) and list(state value, link part), the
  /// link part, or ident(nil).
  virtual Boolean WriteListEntry(TWriter& AWriter);
  /// The link part of a pin list item; false when nothing was written.
  virtual Boolean WriteListLinks(TWriter& AWriter);
  /// The pin reference: ident(identifier name), or list(ident(identifier
  /// name), string(display name)) when the two differ (both with root).
  void WritePinReference(TWriter& AWriter) const;
  /// The "Form" value: ident(the root's name); the reader keeps it as the
  /// stored root name for the substitution of names read after it.
  void ReadForm(TReader& AReader);
  void WriteForm(TWriter& AWriter);

  // -- Names ----------------------------------------------------------------
  /// The root of the owner; null without owner.
  virtual TComponent* GetRoot() const;
  /// The root's name: the part of GetFullIdentName(true) before its first "."
  /// (TXNPin keeps the last root name it saw).
  virtual std::string GetRootName() const;
  /// Display form without root and owner ("Outer.Inner", "Items[2].Pin").
  virtual std::string GetName() const = 0;
  /// Identifier form without root and owner ("Items._Item2.Pin").
  virtual std::string GetSaveName() const;
  virtual std::string GetOwnerName() const;
  /// "(No owner)", or [root "."] owner "." path, in display form.
  virtual std::string GetFullName(Boolean AIncludeRootForm) const = 0;
  /// The same in identifier form (what stored links use).
  virtual std::string GetFullIdentName(Boolean AIncludeRootForm) const = 0;
  std::string GetNamePath() const override { return GetFullName(false); }

  /// Is the interface of stream type AID available through this pin (its
  /// own, or one it can pass along)?
  virtual Boolean QueryStreamInterface(const TGUID& AID);

  /// Runs the destruction protocol: waits for the pin's deliveries, unlinks,
  /// raises PinDestroying and leaves the live-pin list.
  void BeforeDestruction() noexcept override;
  /// Joins the live-pin list (the pin is whole now) and raises PinCreated.
  void AfterConstruction() override;

protected:
  TXNBasicPin();
  ~TXNBasicPin() override;

  /// The state link the pin belongs to, or null. Written only by that
  /// dispatcher, under its FPinsGuard and this pin's FStateGuard; read
  /// without a lock by the send's first look.
  std::atomic<TXNStateDispatcher*> FDispatcher{nullptr};
  /// Guards the writes of FDispatcher and the holds taken through it: the
  /// last lock of all, nothing is taken inside it.
  mutable TRecursiveSpinLock FStateGuard;
  /// Removes AOtherPin from the pin's state link (the state part of
  /// DisconnectFrom); nothing when it is not a member.
  void RemoveFromStateLink(TXNBasicPin* AOtherPin);
  /// The state-link rule of CanConnectAfter with an after pin: the
  /// dispatcher's, false without a link.
  Boolean StateCanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                               Boolean AUseConverters);
  /// The other member of a link of two, the link's name otherwise, or
  /// "(Disconnected)".
  std::string StateConnectionText();

  /// Runs under the registry lock when the pin goes: tells the pins that may
  /// still name it to forget it (RemovePinReferences) and answers true, or
  /// answers false and every live pin is told (the base). Placeholders know
  /// who may name them.
  virtual Boolean RemoveOwnReferences() noexcept;

private:
  friend struct TXNLivePins;
  friend class TXNStateDispatcher; // writes FDispatcher
  TXNObject* FOwnerPinList = nullptr; // not owned
  TObject* FCustomData = nullptr;     // not owned
  std::string FLoadFormName;
  const TRef<TXNDestroyLock> FDestroyLock;
  std::atomic<Boolean> FPinDestroying{false};
  Boolean FDestroyed = false; // the destruction protocol ran
  // The live-pin list, guarded by the registry lock.
  TXNBasicPin* FPrevLive = nullptr;
  TXNBasicPin* FNextLive = nullptr;
};

/// APin is being destroyed: every state dispatcher forgets it. Caller holds
/// the registry lock (XNStateLinks.cpp).
void XNDispatchersRemovePinReferences(TXNBasicPin* APin);

/// Live pins now (under the registry lock), in creation order.
std::vector<TXNBasicPin*> XNLivePins();
Integer XNLivePinCount();

// The index of live pins by name (XNPlaceholders.cpp), kept by the live-pin
// list. Caller holds the registry lock.
void XNNameIndexAdd(TXNBasicPin* APin) noexcept;
void XNNameIndexRemove(TXNBasicPin* APin) noexcept;
/// Module start and stop: the index follows component renames from the
/// start; the stop frees the placeholders that are left.
void XNNameIndexStart();
void XNNameIndexStop() noexcept;
void XNFreePlaceholders() noexcept;
/// Frees the placeholders that lost the last pin needing them while the
/// registry lock was held. Caller holds no lock.
void XNReleaseOrphanPlaceholders() noexcept;

// ---------------------------------------------------------------------------
// TXNPin
// ---------------------------------------------------------------------------

/// A pin with an owner, a stream type list and the owner's lock.
class TXNPin : public TXNBasicPin
{
  ZR_CLASS(TXNPin, TXNBasicPin)
public:
  /// AOwner: the object that publishes the pin (not owned; usually a
  /// component). AOwnerLock: the owner's lock, the slave of the pin's own
  /// (may be null).
  TXNPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock);

  /// Sections on the pin's own lock with the owner's lock as slave.
  TRef<IXNLockSection> ReadLock() override;
  TRef<IXNLockSection> WriteLock() override;

  TPersistent* GetOwner() const noexcept override { return FOwner; }
  IXNLock* GetOwnerLock() const noexcept { return FOwnerLock.Get(); }
  Boolean IsOwnerDestroying() const override;
  Boolean IsDesigning() const override;

  /// Registers stream type AID with its submit function (empty: the default
  /// dispatcher serves it); see TXNPinStreamType::AddType.
  void AddType(const TGUID& AID, TXNSubmit ASubmitFunction = {});
  void RemoveType(const TGUID& AID);
  /// A copy of the stream type list.
  TXNPinStreamType StreamTypes() const;
  /// The pin's submit function for AID: the entry's, or the default
  /// dispatcher when the entry has none; empty for the null GUID or a type
  /// the pin lacks.
  TXNSubmit OwnSubmitFunction(const TGUID& AID) const;
  /// The submit function of a type registered without one: hands the
  /// delivery to the registry's send function of DataTypeID.
  TXNNotifyResult DefaultNotifyDispatcher(IXNStream* AHandler, PDataTypeID ADataTypeID,
                                          IXNNotifyOperation* AOperation, TXNNotifyState AState);

  Boolean CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  Boolean IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  /// The pin's own types from the last registered, the first AOtherPin
  /// accepts; else, towards a sink and with AUseConverters, a converter of
  /// the pin's state link, then one of the registry.
  TXNLinkType FindConnectionType(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  TGUID GetConnectionID(TXNBasicPin* AOtherPin) override;
  /// The type towards the first other member of the state link, or null.
  virtual TGUID GetPrimaryConnectionID();
  virtual TGUID FindConnectionID(TXNBasicPin* AOtherPin);
  TXNNotifyResult Notify(IXNNotifyOperation* AOperation) override;
  using TXNBasicPin::Notify;
  TXNNotifyResult NotifyState(IXNNotifyOperation* AOperation, TXNNotifyState AState,
                              TXNBasicPin* AOnlyPin) override;
  void ResolvePlaceholders() override;

  // A plain pin (neither source nor sink) links only by state: its kind is
  // ptState, ConnectAfter is ConnectByStateAfter, Disconnect leaves the state
  // link, and it depends on nothing.
  TXNPinType GetPinType() const override { return ptState; }
  Boolean DependsOn(TXNBasicPin* AOtherPin) override;
  Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  void Disconnect() override;
  void DisconnectFrom(TXNBasicPin* AOtherPin) override;

  std::string GetRootName() const override;
  std::string GetName() const override;
  std::string GetSaveName() const override;
  std::string GetFullName(Boolean AIncludeRootForm) const override;
  std::string GetFullIdentName(Boolean AIncludeRootForm) const override;

  /// Sends and first deliveries of this pin in progress on the calling
  /// thread's stack: what the depth limits count.
  Integer InSending() const noexcept;
  /// The spin lock of the pin's lists (see the file comment).
  TRecursiveSpinLock& LinkGuard() const noexcept { return FLinkGuard; }
  /// Not used by the operations of this unit (stored links set it).
  Boolean FIsLoaded = false;

protected:
  /// "Form" and "State", written when StoresLinks and StoresState hold.
  void DefineProperties(TFiler& AFiler) override;
  /// The pin's own TXNLock section with the owner lock as slave, for the
  /// paths that take it often.
  TRef<IXNLockSection> OwnRead() { return FIntLock->ReadSection(FOwnerLock.Get()); }
  TRef<IXNLockSection> OwnWrite() { return FIntLock->WriteSection(FOwnerLock.Get()); }

  /// The state-link step of FindConnectionType: a converter of the pin's
  /// state link whose input takes one of the pin's types and whose output
  /// feeds AOtherPin (the type is the one into the converter), or nothing.
  TXNLinkType FindStateConverter(TXNBasicPin* AOtherPin);

  // Set by the constructor, read-only afterwards: no lock.
  TPersistent* const FOwner;    // not owned
  const TRef<IXNLock> FOwnerLock; // may be empty
  TXNLock* const FOwnerLockObj;   // FOwnerLock's lock object, or null
  // Guarded by FRootNameGuard: the last root name seen.
  mutable TRecursiveSpinLock FRootNameGuard;
  mutable std::string FLastRootName;
  // The structure of the link lists, the after pins, the dependency lists
  // and StreamType (see the file comment).
  mutable TRecursiveSpinLock FLinkGuard;
  TXNPinStreamType FStreamType; // guarded by FLinkGuard

private:
  std::string BuildName(Boolean AIdentForm, Boolean AIncludeRootForm) const;
};

// ---------------------------------------------------------------------------
// TXNStreamPin
// ---------------------------------------------------------------------------

/// Base of source and sink pins.
class TXNStreamPin : public TXNPin
{
  ZR_CLASS(TXNStreamPin, TXNPin)
public:
  using TXNPin::TXNPin;
  /// Appends the pin's own types with their submit functions to AList; a
  /// source then restricts them by its data-type sources.
  virtual void GetDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester);
  virtual void GetUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester);
  /// Can the pin pass type AID on through its data-type dependencies? False
  /// here.
  virtual Boolean QueryDownstreamInterface(const TGUID& AID);
  virtual Boolean QueryUpstreamInterface(const TGUID& AID);
  /// Adds the pin to AChain.
  virtual void CollectDependencyChains(IXNObjectList* AChains, IXNObjectList* AChain);
};

// ---------------------------------------------------------------------------
// Source pins
// ---------------------------------------------------------------------------

/// One linked sink of a source, in service order. Allocated by the list and
/// freed when removed, so its address is stable.
struct TXNPinEntry
{
  TXNBasicPin* ConnectionPin = nullptr; ///< what the source delivers to: the sink, or a converter's input
  TXNBasicPin* RealPin = nullptr;       ///< the linked sink (or placeholder)
  /// Served right after this sink of the same source, or null. Written under
  /// the source's FLinkGuard; read with relaxed loads.
  std::atomic<TXNBasicPin*> NotifyAfterPin{nullptr};
  TGUID ConnectedID{};                  ///< stream type of the delivery to ConnectionPin
  TXNSubmit SubmitFunction;             ///< the source's submit function for ConnectedID, or empty
  Integer ModificationLevel = 0;        ///< ordering weight (see the send)
  /// The converter whose input ConnectionPin is, or null. Borrowed: the
  /// source's converter list holds it.
  IXNFormatConverter* Converter = nullptr;
};

/// A source's entries. Guarded by the source's FLinkGuard.
class TXNPinEntryList
{
public:
  TXNPinEntry* Add();
  void Remove(TXNPinEntry* AItem) noexcept;
  void Delete(Integer AIndex) noexcept;
  void Clear() noexcept { FItems.clear(); }
  /// The first entry whose RealPin is APin, or null.
  TXNPinEntry* GetItemByPin(const TXNBasicPin* APin) const noexcept;
  /// The last entry whose RealPin is APin, or null.
  TXNPinEntry* GetLastItemByPin(const TXNBasicPin* APin) const noexcept;
  Integer IndexOf(const TXNPinEntry* AItem) const noexcept;
  Integer Count() const noexcept { return static_cast<Integer>(FItems.size()); }
  TXNPinEntry* operator[](Integer AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
  /// Moves entry AFrom to position ATo.
  void Move(Integer AFrom, Integer ATo);
  std::vector<std::unique_ptr<TXNPinEntry>>& Items() noexcept { return FItems; }

private:
  std::vector<std::unique_ptr<TXNPinEntry>> FItems;
};

/// A copy of one entry, taken by a send (its snapshot), with the converter
/// held alive while the send runs.
struct TXNNotifyPinEntry
{
  TXNBasicPin* ConnectionPin = nullptr;
  TXNBasicPin* RealPin = nullptr;
  TGUID ConnectedID{};
  TXNSubmit SubmitFunction;
  const TXNPinEntry* Source = nullptr; ///< the entry copied, to find it again
  TRef<IXNFormatConverter> Converter;
};

/// The input sinks a source declared as its function (or data-type) sources.
/// Not owned. Changes take the source's FLinkGuard and then, separately, the
/// sink's.
class TXNSinkPinList
{
public:
  explicit TXNSinkPinList(TXNSourcePin* AOwner) : FOwner(AOwner) {}
  virtual ~TXNSinkPinList() = default;
  TXNSinkPinList(const TXNSinkPinList&) = delete;
  TXNSinkPinList& operator=(const TXNSinkPinList&) = delete;
  /// Ignores null and a pin already listed.
  virtual void Add(TXNBasicSinkPin* APin);
  virtual void Remove(TXNBasicSinkPin* APin);
  Integer Count() const;
  TXNBasicSinkPin* Items(Integer AIndex) const;
  Boolean Contains(const TXNBasicPin* APin) const;
  /// A copy of the list.
  std::vector<TXNBasicSinkPin*> Pins() const;

protected:
  TXNSourcePin* const FOwner;
  std::vector<TXNBasicSinkPin*> FList; // guarded by FOwner's FLinkGuard
};

/// Function sources: adding one makes the source a function dependant of the
/// sink.
class TXNFunctionSinkPinList final : public TXNSinkPinList
{
public:
  using TXNSinkPinList::TXNSinkPinList;
  void Add(TXNBasicSinkPin* APin) override;
  void Remove(TXNBasicSinkPin* APin) override;
};

/// Data-type sources: adding one makes the source a data-type dependant of
/// the sink.
class TXNDataTypeSinkPinList final : public TXNSinkPinList
{
public:
  using TXNSinkPinList::TXNSinkPinList;
  void Add(TXNBasicSinkPin* APin) override;
  void Remove(TXNBasicSinkPin* APin) override;
};

/// The converters a source feeds (counted references).
using TXNFormatConverterList = std::vector<TRef<IXNFormatConverter>>;

/// An output pin. It delivers every operation it is given to its linked
/// sinks in service order, and adapts the order to the sinks that report
/// changed data.
class TXNSourcePin : public TXNStreamPin
{
  ZR_CLASS(TXNSourcePin, TXNStreamPin)
public:
  /// AInputOwnerLock: the lock of the owner's input side (may be null),
  /// given up and restored with the owner lock during a send.
  /// AMaxConnections: most sinks at once; 0 or less means no limit (a new
  /// sink beyond the limit unlinks the oldest).
  explicit TXNSourcePin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr,
                        TRef<IXNLock> AInputOwnerLock = nullptr, Integer AMaxConnections = 0);
  ~TXNSourcePin() override;

  TXNPinType GetPinType() const override { return ptSource; }
  Integer GetSinkCount() const;
  /// The linked sink AIndex (RealPin), or null outside the list.
  TXNBasicPin* GetSink(Integer AIndex) const;
  Integer GetConverterCount() const;
  TXNSinkPinList& FunctionSources() noexcept { return FFunctionSources; }
  TXNSinkPinList& DataTypeSources() noexcept { return FDataTypeSources; }
  Integer GetMaxConnections() const noexcept { return FMaxConnections; }
  IXNLock* GetInputOwnerLock() const noexcept { return FInputOwnerLock.Get(); }

  virtual Boolean CanSendTo(TXNBasicPin* ASink, Boolean AUseConverters = true);
  /// The first delivery to a sink just linked: a plain operation with
  /// {nsNewLink, nsLastIteration}, through ASubmitFunction (nothing when
  /// empty). Raises EXNException when the source is more than 10 first
  /// deliveries deep. Typed sources send their current value instead.
  virtual void SendNewLinkNotification(TXNBasicPin* ASink, TXNSubmit ASubmitFunction);
  /// SendNewLinkNotification with the entry's submit function.
  virtual void NotifyNewLink(TXNBasicPin* ASink);
  virtual Boolean StoresSinkPins();
  virtual void WriteSinkPins(TWriter& AWriter);
  virtual Boolean LinkSink(TXNBasicPin* ASink, TXNBasicPin* ANotifyAfterPin);

  /// Delivers AOperation to every linked sink (only AOnlySink's entry when
  /// given) and to the state link. Raises EXNException when this source is
  /// already more than 200 sends deep; a receiver's exception reaches the
  /// caller after the clean-up. The result is the state link's.
  virtual TXNNotifyResult SendOperation(TXNBasicPin* AOnlySink, IXNNotifyOperation* AOperation);
  TXNNotifyResult SendOperation(TXNBasicPin* AOnlySink, const TRef<IXNNotifyOperation>& AOperation)
  {
    return SendOperation(AOnlySink, AOperation.Get());
  }
  TXNNotifyResult Notify(IXNNotifyOperation* AOperation) override;
  using TXNBasicPin::Notify;

  void RemovePinReferences(TXNBasicPin* APin) override;
  void ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin) override;
  void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder) override;
  void AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin) override;
  Boolean CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  TXNBasicPin* GetNotifyAfterPin(TXNBasicPin* APin) override;
  Boolean DirectDependsOn(TXNBasicPin* AOtherPin) override;
  TGUID GetConnectionID(TXNBasicPin* AOtherPin) override;
  Boolean DependsOn(TXNBasicPin* AOtherPin) override;
  Boolean IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  Boolean IsConnected() override;
  Boolean IsConnectedTo(TXNBasicPin* AOtherPin) override;
  Boolean IsConnectedToAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  Boolean IsConnectedByConverterTo(TXNBasicPin* AOtherPin) override;
  Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  Boolean CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                          Boolean AUseConverters = true) override;
  void Disconnect() override;
  void DisconnectFrom(TXNBasicPin* AOtherPin) override;
  Boolean StoresLinks() override;
  void ReadLinks(TReader& AReader) override;
  Boolean WriteListLinks(TWriter& AWriter) override;
  Integer GetConnectedPinCount() const override { return GetSinkCount(); }
  TXNBasicPin* GetConnectedPin(Integer AIndex) const override { return GetSink(AIndex); }
  void SetInEditor(Boolean AValue) override;
  std::string GetConnectionText() override;
  Boolean ConnectByText(TComponent* ARoot, const std::string& AText) override;
  Boolean IsLinkedTo(const std::string& APinName) override;
  void StateLinked() override;
  Boolean QueryStreamInterface(const TGUID& AID) override;
  TGUID GetPrimaryConnectionID() override;
  void GetDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) override;
  void GetUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) override;
  Boolean QueryDownstreamInterface(const TGUID& AID) override;
  Boolean QueryUpstreamInterface(const TGUID& AID) override;
  void CollectDependencyChains(IXNObjectList* AChains, IXNObjectList* AChain) override;

  /// The converters the source feeds (copies of the references).
  TXNFormatConverterList Converters() const;
  /// ModificationLevel of ASink's entry, or -1 without one (for tests and
  /// editors).
  Integer ModificationLevelOf(TXNBasicPin* ASink) const;
  /// The pin ASink's entry delivers to (ASink, or a converter's input), or
  /// null without an entry.
  TXNBasicPin* ConnectionPinOf(TXNBasicPin* ASink);
  /// Gives ASink's entry stream type AType and the submit function for it.
  void RetypeEntry(TXNBasicPin* ASink, const TGUID& AType);

protected:
  /// The inherited ones, then "SinkPins" when StoresSinkPins.
  void DefineProperties(TFiler& AFiler) override;
  /// Unlinks one sink from this side. Caller holds the destroy lock's
  /// DestroyLock section and no TXNLock.
  void UnlinkSink(TXNBasicPin* ASink);
  /// Drops sinks from the front until one more fits. Caller holds no TXNLock.
  void EnforceMaxConnections(TXNBasicPin* ANewSink);
  /// Caller holds FLinkGuard.
  void ReorderEntries();
  /// Counts the entries the reorder has work for. Caller holds FLinkGuard.
  void UpdateOrderWork() noexcept;
  /// Removes AEntry under FLinkGuard. Caller holds the write lock.
  void DeleteEntry(TXNPinEntry* AEntry);

  // Set by the constructor, read-only afterwards: no lock.
  const TRef<IXNLock> FInputOwnerLock; // may be empty
  TXNLock* const FInputOwnerLockObj;   // its lock object, or null
  const Integer FMaxConnections;       // 0 or less: no limit
  // Guarded by FLinkGuard (link changes also hold the pin's lock, so that
  // they do not overlap; a send takes FLinkGuard only).
  TXNPinEntryList FSinkPins;                  // service order
  TXNFormatConverterList FFormatConverters;   // kept after a source-side unlink for reuse
  // Written under FLinkGuard, read without it by the send.
  std::atomic<Cardinal> FLinkGeneration{0};   // counts removed entries
  std::atomic<Integer> FOrderWork{0};         // entries with a level or an after pin
  // Guarded by the pin's lock; the send reads FInDisconnect without it.
  std::atomic<Boolean> FInDisconnect{false};  // the source removes a link itself
  Boolean FInEditor = false;
  // Guarded by FLinkGuard.
  TXNFunctionSinkPinList FFunctionSources{this};
  TXNDataTypeSinkPinList FDataTypeSources{this};
  /// FSinkPins.Count(), written under the lock: the send's first look.
  std::atomic<Integer> FSinkCountHint{0};

private:
  friend class TXNSinkPin;
  /// ASink's entry (the last one), or null. The entry stays while the caller
  /// holds the pin's lock (only link changes delete entries).
  TXNPinEntry* EntryOf(const TXNBasicPin* ASink) const noexcept
  {
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    return FSinkPins.GetLastItemByPin(ASink);
  }
  void RaiseNewLinkDepth();
};

// ---------------------------------------------------------------------------
// Sink pins
// ---------------------------------------------------------------------------

/// Base of input pins: the dependency lists and the type questions.
class TXNBasicSinkPin : public TXNStreamPin
{
  ZR_CLASS(TXNBasicSinkPin, TXNStreamPin)
public:
  explicit TXNBasicSinkPin(TPersistent* AOwner, TRef<IXNLock> AOwnerLock = nullptr);

  /// Restrict AList to the types the sink can obtain (downstream) or pass
  /// back (upstream); see the data-type dependencies.
  virtual void RestrictDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) = 0;
  virtual void RestrictUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) = 0;
  virtual Boolean QueryUpstreamType(const TGUID& AID, TXNStreamPin* ARequester) = 0;
  virtual Boolean QueryDownstreamType(const TGUID& AID, TXNStreamPin* ARequester) = 0;
  virtual void PropagateTypeChange(const TGUID& AID, Boolean AFlag) = 0;
  virtual void UpdateConnectionType(const TGUID& AID, Boolean AFlag) = 0;
  virtual Boolean CanReceiveFrom(TXNBasicPin* ASource, Boolean AUseConverters = true);
  virtual std::string GetUpStreamLinkName() = 0;
  virtual std::string GetDownStreamLinkName() = 0;

  Boolean CheckConnect(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;
  Boolean IsCompatible(TXNBasicPin* AOtherPin, Boolean AUseConverters = true) override;

  Boolean GetIgnoreUpstream() const noexcept { return FIgnoreUpstream.load(std::memory_order_relaxed); }
  void SetIgnoreUpstream(Boolean AValue) noexcept { FIgnoreUpstream.store(AValue, std::memory_order_relaxed); }
  /// IgnoreUpstream is stored only when it differs from what the pin's
  /// class set in its constructors (a buffer sink starts with True), so an
  /// unlinked pin with its class's values adds nothing to a stored form.
  Boolean IsIgnoreUpstreamStored() const noexcept { return GetIgnoreUpstream() != FIgnoreUpstreamDefault; }
  /// Takes the value the constructors left as the class's default.
  void AfterConstruction() override;
  /// Copies of the dependants lists.
  std::vector<TXNSourcePin*> FunctionDependants() const;
  std::vector<TXNSourcePin*> DataTypeDependants() const;

protected:
  friend class TXNFunctionSinkPinList;
  friend class TXNDataTypeSinkPinList;
  friend class TXNSourcePin;
  // Guarded by FLinkGuard: sources that declared this sink (not owned).
  std::vector<TXNSourcePin*> FFunctionDependants;
  std::vector<TXNSourcePin*> FDataTypeDependants;
  std::atomic<Boolean> FIgnoreUpstream{false};
  Boolean FIgnoreUpstreamDefault = false; // set once, by AfterConstruction
};

/// An input pin: at most one source, delivered to directly or through a
/// converter.
class TXNSinkPin : public TXNBasicSinkPin
{
  ZR_CLASS(TXNSinkPin, TXNBasicSinkPin)
public:
  using TXNBasicSinkPin::TXNBasicSinkPin;
  ~TXNSinkPin() override;

  TXNPinType GetPinType() const override { return ptSink; }
  /// The linked source as reported to callers, or null.
  virtual TXNBasicPin* GetSourcePin();
  /// The converter between the source and this sink, or null (a new
  /// reference).
  TRef<IXNFormatConverter> GetFormatConverter();
  /// The pin that delivers to this sink: the source, or a converter's
  /// output; null when unlinked.
  TXNBasicPin* GetConnectionSourcePin();
  /// The type of sends from this sink back to its source (null when
  /// unlinked).
  TGUID UpStreamID();
  /// The type of the deliveries to this sink.
  TGUID DownStreamID();
  virtual void WriteSourcePin(TWriter& AWriter);
  /// Reads a "StateConverter" value: joins the named state link through a
  /// new converter of the stored pair of types. A pair without a registered
  /// converter is read whole and leaves the sink unlinked.
  virtual void ReadStateConverter(TReader& AReader);
  virtual void WriteStateConverter(TWriter& AWriter);
  virtual Boolean StoresSourcePin();
  Boolean StoresStateConverter() override;

  /// Sends AOperation back to the source (through a converter's output when
  /// one is in between), with {nsLastIteration}. Empty result when unlinked,
  /// when the sink has no submit function for the link, or when another
  /// thread's stop holds the owner's lock.
  TXNNotifyResult Notify(IXNNotifyOperation* AOperation) override;
  using TXNBasicPin::Notify;

  /// A sink assigned from another sink links to that sink's source; from
  /// null it unlinks.
  void Assign(TPersistent* ASource) override;
  void RemovePinReferences(TXNBasicPin* APin) override;
  void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder) override;
  TXNBasicPin* GetNotifyAfterPin(TXNBasicPin* APin) override;
  Boolean DirectDependsOn(TXNBasicPin* AOtherPin) override;
  TGUID GetConnectionID(TXNBasicPin* AOtherPin) override;
  TGUID GetPrimaryConnectionID() override;
  Boolean DependsOn(TXNBasicPin* AOtherPin) override;
  Boolean IsConnected() override;
  Boolean IsConnectedTo(TXNBasicPin* AOtherPin) override;
  Boolean IsConnectedByConverterTo(TXNBasicPin* AOtherPin) override;
  Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  Boolean CanConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin,
                          Boolean AUseConverters = true) override;
  void Disconnect() override;
  void DisconnectFrom(TXNBasicPin* AOtherPin) override;
  Integer GetConnectedPinCount() const override;
  TXNBasicPin* GetConnectedPin(Integer AIndex) const override;
  Boolean StoresLinks() override;
  void ReadLinks(TReader& AReader) override;
  Boolean WriteListLinks(TWriter& AWriter) override;
  /// Links to the source of that stored identifier and display name (after
  /// the changed-form-name substitution), a placeholder when it is not
  /// loaded yet; "nil" unlinks (true). The result is Connect's. ARoot and
  /// ASaveForm are not used.
  Boolean TryLinkTo(TComponent* ARoot, const std::string& AIdentName, const std::string& ADisplayName,
                    Boolean ASaveForm);
  /// A placeholder shows itself as this sink's source (nothing is delivered
  /// over it). Caller holds no TXNLock of this sink.
  void ShowPlaceholderSource(TXNBasicPin* APlaceholder);

  // State links: a sink that joins drops its direct source first and is
  // introduced by a member that can feed it (through a converter when the
  // types differ); it asks the link's first source for its current value.
  Boolean ConnectToStateAfter(TXNStateDispatcher* ADispatcher, TXNBasicPin* ANotifyAfterPin) override;
  /// The members that are sinks are not asked.
  Boolean CheckConnectState(TXNStateDispatcher* ADispatcher, Boolean AUseConverters = true) override;
  void DropSourceForState() override;
  void StateLinked() override;
  /// The source's full identifier name (with root when the roots differ),
  /// else the state link's text.
  std::string GetConnectionText() override;
  /// Empty text or "(Disconnected)": unlinks; else links to the source of
  /// that name, or joins the design-time link of that name.
  Boolean ConnectByText(TComponent* ARoot, const std::string& AText) override;
  Boolean IsLinkedTo(const std::string& APinName) override;

  void RestrictDownstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) override;
  void RestrictUpstreamTypes(TXNPinTypeRestricted& AList, TXNStreamPin* ARequester) override;
  Boolean QueryUpstreamType(const TGUID& AID, TXNStreamPin* ARequester) override;
  Boolean QueryDownstreamType(const TGUID& AID, TXNStreamPin* ARequester) override;
  Boolean QueryDownstreamInterface(const TGUID& AID) override;
  Boolean QueryStreamInterface(const TGUID& AID) override;
  void PropagateTypeChange(const TGUID& AID, Boolean AFlag) override;
  void UpdateConnectionType(const TGUID& AID, Boolean AFlag) override;
  std::string GetUpStreamLinkName() override;
  std::string GetDownStreamLinkName() override;

protected:
  /// The inherited ones, then "SourcePin" and "StateConverter" when their
  /// conditions hold.
  void DefineProperties(TFiler& AFiler) override;
  /// After a link to ASource is made: a hook for derived sinks. Nothing here.
  void AddLink(TXNBasicPin* ASource, TXNBasicPin* ANotifyAfterPin) override;
  /// Clears the link fields. Caller holds the write lock.
  void ClearLinkFields() noexcept;

  // Guarded by the pin's lock. FRealSourcePin is also read with relaxed loads
  // by the dependency walk, which takes no lock.
  TXNBasicPin* FConnectionSourcePin = nullptr; // delivers to this sink
  std::atomic<TXNBasicPin*> FRealSourcePin{nullptr};
  TXNBasicPin* FIntRealSourcePin = nullptr;    // as reported (SourcePin)
  TXNSubmit FSubmitFunction;                   // for sends back to the source
  TGUID FConnectedID{};                        // type of sends back to the source
  Boolean FInConnect = false;                  // joining a state link

private:
  friend class TXNSourcePin;
  friend class TXNFormatConverter;
  Boolean LinkTo(TXNSourcePin* ASource, TXNBasicPin* ANotifyAfterPin);
  /// The type the first other member of the state link finds towards this
  /// sink, or null.
  TGUID StateDownStreamID();
  void DropSource(TXNBasicPin* ASource, Boolean AKeepPlaceholder);
  /// A converter's input: ASource delivers to it through the entry of the
  /// sink the converter feeds, so the link is the source's; this records
  /// ASource (links of type ADownType) as the pin's source, so that sends
  /// back reach it. Caller holds no TXNLock.
  void SetFeedingSource(TXNSourcePin* ASource, const TGUID& ADownType);
  /// Forgets ASource when it is the recorded source. Caller holds no TXNLock.
  void ClearFeedingSource(TXNSourcePin* ASource);
};

// ---------------------------------------------------------------------------
// Negotiation
// ---------------------------------------------------------------------------

/// The stream type of a link from ASource to ASink: ASource's types from the
/// last registered to the first; then (AUseConverters) the converters
/// ASource already feeds, from the most recent; then (AUseRegistry too) the
/// converter registry from its last entry. Null type when nothing fits.
TXNLinkType NegotiateLink(TXNSourcePin* ASource, TXNBasicPin* ASink, Boolean AUseConverters,
                          Boolean AUseRegistry);
/// The type of sends from ASink back to ASource: one of ASource's types that
/// ASource itself accepts, ADownType when it is one, else the last
/// registered; null when ASource accepts none.
TGUID UpstreamType(TXNBasicPin* ASink, TXNSourcePin* ASource, const TGUID& ADownType);

// ---------------------------------------------------------------------------
// Format converters
// ---------------------------------------------------------------------------

/// A component that sits between a source and a sink of different stream
/// types: one input sink pin, one output source pin, its own lock as the
/// owner lock of both, and the functional dependency of the output on the
/// input. Created without owner from its class (the registry's), counted
/// through IXNFormatConverter and freed when the last reference goes.
///
/// A converter class derives from this one, publishes itself with ZR_CLASS
/// and ZR_PUBLISHED, makes its pins in its constructor (`TComponent*`, always
/// null) and hands them over with SetPins.
///
/// The source that feeds a converter delivers to its input through the
/// entry of the sink the converter serves; the input pin itself is not in
/// that source's list. The source names itself to the input when it splices
/// or reuses the converter and takes that back when it lets the converter go
/// or unlinks everything, so that the input reports its source and
/// PassUpstream reaches it.
class TXNFormatConverter : public TComponent, public virtual IXNFormatConverter
{
  ZR_CLASS(TXNFormatConverter, TComponent)
public:
  /// AOwner is ignored: converters have no owner.
  explicit TXNFormatConverter(TComponent* AOwner);
  ~TXNFormatConverter() override;

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  std::int32_t AddRef() noexcept override;
  std::int32_t Release() noexcept override;
  TXNFormatConverter* Instance() noexcept override { return this; }

  TXNSinkPin* InputPin() const noexcept { return FInputPin.get(); }
  TXNSourcePin* OutputPin() const noexcept { return FOutputPin.get(); }
  /// The converter's lock, the owner lock of both pins.
  const TRef<TXNLock>& GetLock() const noexcept { return FLock; }
  /// Sends AOperation back from the input pin to the source that feeds the
  /// converter (as the input pin's Notify: empty when the input has no
  /// stream type the source takes, or no source).
  TXNNotifyResult PassUpstream(IXNNotifyOperation* AOperation);
  /// Called by the source whose entries deliver to the input pin, with the
  /// type of those deliveries: the input records it as its source. Caller
  /// holds no TXNLock.
  void AttachInputSource(TXNSourcePin* ASource, const TGUID& ADownType);
  /// The source lets the converter go (or unlinks everything): the input
  /// forgets it. Caller holds no TXNLock.
  void DetachInputSource(TXNSourcePin* ASource);
  Integer RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

  void BeforeDestruction() noexcept override;

protected:
  /// Takes the two pins over (owned from now on) and declares the output's
  /// functional dependency on the input.
  void SetPins(TXNSinkPin* AInputPin, TXNSourcePin* AOutputPin);

private:
  const TRef<TXNLock> FLock;
  std::atomic<Integer> FRefCount{0};
  TObjectPtr<TXNSinkPin> FInputPin;
  TObjectPtr<TXNSourcePin> FOutputPin;
};

/// The converter that owns APin, or null.
TXNFormatConverter* XNPinConverter(const TXNBasicPin* APin) noexcept;
