//===- component/KJComponent.h - Component base and its helpers -*- C++ -*-===//
///
/// \file
/// The unit KJComponent, the base of the library's components:
///
/// - `TKJComponent`: a component with a lock (`FLock`, an `IKJLock`) that its
///   properties and pins use, a run-time start hook (`RuntimeInitialize`), a
///   property-change hook (`PropertyChanged`), an `Assign` that copies
///   published properties between components, and the stream property
///   "_Floats" that keeps float properties at 0.0 across a save and reload;
/// - the locked property access `IKJLock`, `TKJBasicLock`, `TKJLock`
///   (KJLocks.h);
/// - the timer component `TKJTimer` (KJTimer.h);
/// - `TKJObjectList`, the owning, reference-counted list that result lists
///   derive from.
///
/// \code
///   class TGain : public TKJComponent
///   {
///     ZR_CLASS(TGain, TKJComponent)
///   public:
///     using TKJComponent::TKJComponent;
///     Real GetFactor() const { return FLock->Getter(FFactor); }
///     void SetFactor(Real AValue) { FLock->Setter(FFactor, AValue); } // PropertyChanged on a change
///   protected:
///     void RuntimeInitialize() override; // once, when the component starts working
///   private:
///     Real FFactor = 1.0;                // kept by "_Floats" when set to 0.0
///   };
/// \endcode
///
/// component/ lock order: a component's lock (`FLock`) is the owner lock of
/// the pin framework's order (pins/XNLocks.h, level 1): a pin's own lock comes
/// after it. Setters and `Assign` hold its write section while they call
/// update functions, `PropertyChanged`, property setters and the `Assign` of
/// sub-objects; those may take pin locks but must not wait for another
/// component's lock that a thread holding a pin of this one may want. The
/// timer and the event loop take no lock that is held while calling out.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "component/KJLocks.h"
#include "component/KJTimer.h"
#include "platform/Classes.h"
#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

/// The class every object of the pin framework derives from. Assign leaves
/// objects of it (pins, pin lists) alone; they are told by the class-name
/// chain, so this unit needs nothing of the pin classes.
inline constexpr std::string_view KJPinObjectClassName = "TXNObject";

/// The base of the library's components.
///
/// `RuntimeInitialize` runs at most once, when the component starts working
/// at run time: at the end of its construction (`NewObject`) when neither it
/// nor an owner up the chain is loading, or at the end of loading (`Loaded`);
/// never while designing.
///
/// "_Floats": the stream leaves out a float property that equals its declared
/// default, 0.0 when none is declared, so a property that a constructor sets
/// to 1.0 would come back as 1.0 after being saved at 0.0. Every *qualifying* float property (kind
/// float, type name none of "TDateTime", "TDate", "TTime") that equals 0.0
/// (or is NaN) is therefore also written in "_Floats", in name order:
/// \code
///   _Floats = ((Gain 0) (Ratio 0))
/// \endcode
/// The reader sets each named property that exists and skips, silently, any
/// that does not or cannot be set; only a malformed structure is a read error.
///
/// Thread safety: a component belongs to one thread at a time, as every
/// component does; its lock guards the property values that its setters and
/// getters reach from other threads (pins deliver on the sender's thread).
/// Streaming takes no lock.
class TKJComponent : public TComponent
{
  ZR_CLASS(TKJComponent, TComponent)
public:
  /// The inherited constructor, then the lock, whose change notification is
  /// PropertyChanged.
  explicit TKJComponent(TComponent* AOwner);
  ~TKJComponent() override;

  /// Calls RuntimeInitialize unless this component is designing or loading
  /// or an owner up the chain is loading.
  void AfterConstruction() override;
  /// From another TKJComponent: inside a write section of FLock, copies every
  /// published property of this class in name order, by kind, except Name,
  /// the properties stored as false, read-only values, and objects: a
  /// sub-object that is a persistent object but neither a component nor a
  /// pin-framework object is assigned from the source's (the references
  /// themselves never change). A source that lacks a property raises
  /// EPropertyError ("Property X does not exist"); what was copied before
  /// stays. Any other source goes to the inherited Assign (EConvertError when
  /// it cannot assign itself).
  void Assign(TPersistent* ASource) override;

  /// The component's lock (FLock): the owner lock of its pins.
  const TRef<IKJLock>& Lock() const noexcept { return FLock; }
  /// True once RuntimeInitialize has run.
  Boolean RuntimeInitialized() const noexcept { return FRuntimeInitialized; }

  /// The qualifying float properties of AClass (see the class comment), in
  /// name order.
  static std::vector<const TPropInfo*> FloatProps(const TClassInfo& AClass);
  /// Every published property of AClass, sorted by name (ASCII case
  /// ignored, as names compare).
  static std::vector<const TPropInfo*> SortedProps(const TClassInfo& AClass);

protected:
  /// Called once when the component starts working at run time (see the
  /// class comment); empty here.
  virtual void RuntimeInitialize() {}
  /// The lock's change notification: called after every change a setter of
  /// FLock makes, inside its write section; empty here.
  virtual void PropertyChanged() {}

  /// The inherited Loaded, then RuntimeInitialize unless designing.
  void Loaded() override;
  /// The inherited definitions, then "_Floats".
  void DefineProperties(TFiler& AFiler) override;

  /// Created in the constructor, never replaced; released with the component.
  TRef<IKJLock> FLock;

private:
  void InitializeOnce();
  void AssignProperties(TKJComponent& ASource);
  Boolean HasZeroFloats() const;
  void ReadFloats(TReader& AReader);
  void WriteFloats(TWriter& AWriter) const;

  Boolean FRuntimeInitialized = false;
};

/// A reference-counted list that owns its items: removing or clearing an item,
/// or destroying the list, destroys the item. It adds no interface of its own;
/// descendants add items with AddItem and give typed, indexed access.
///
/// Cost: lists are made and dropped once per prediction, so items live in an
/// arena inside the list object (its first few hundred bytes; beyond that the
/// arena takes blocks from the heap). A small list with its items is one heap
/// block. The memory of a removed item is reused only when the list goes.
///
/// Thread safety: the count is atomic, so the list may be released on any
/// thread; the items themselves are not guarded.
class TKJObjectList : public TInterfacedObject
{
public:
  /// Destroys every item.
  ~TKJObjectList() override;

  /// Number of items (property `Count`).
  virtual Integer GetCount() const;

protected:
  TKJObjectList() = default;

  /// Constructs a T at the end of the list and returns it (owned by the list,
  /// valid until it is removed or the list goes).
  template <class T, class... TArgs>
  T* AddItem(TArgs&&... AArgs)
  {
    static_assert(std::is_base_of_v<TObject, T>, "items are objects");
    FItems.reserve(FItems.size() + 1); // before the item exists: no leak if this throws
    void* Memory = FArena.allocate(sizeof(T), alignof(T));
    T* Item = ::new (Memory) T(std::forward<TArgs>(AArgs)...); // nothing to undo: the arena keeps Memory
    FItems.push_back(Item);
    return Item;
  }
  /// Room for ACount items without growing the index.
  void ReserveItems(Integer ACount) { FItems.reserve(static_cast<std::size_t>(ACount)); }
  /// Item AIndex; the caller has checked 0 <= AIndex < Count.
  TObject* ItemAt(Integer AIndex) const { return FItems[static_cast<std::size_t>(AIndex)]; }
  /// Destroys item AIndex and closes the gap; the caller has checked the index.
  void DeleteItem(Integer AIndex);
  /// Destroys every item.
  void ClearItems() noexcept;

private:
  static constexpr std::size_t InlineBytes = 256;

  alignas(std::max_align_t) std::byte FInline[InlineBytes]; // first block of FArena
  std::pmr::monotonic_buffer_resource FArena{FInline, sizeof FInline};
  std::pmr::vector<TObject*> FItems{&FArena}; // owned items (in FArena), insertion order
};
