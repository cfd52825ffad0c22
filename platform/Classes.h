//===- platform/Classes.h - Persistent objects and components --*- C++ -*-===//
///
/// \file
/// The component model:
///
/// - `TPersistent`: an object with a class table (`ClassType`, see
///   TypInfo.h), assignment (`Assign`, `AssignTo`) and extra stream
///   properties (`DefineProperties`);
/// - `TComponent`: a persistent object with an owner, a `Name` and owned
///   components, which it frees when it goes (the last created first), and
///   the state flags loading, reading, writing, destroying and designing;
/// - `TCollection` of `TCollectionItem`s: a list of persistent items that a
///   class publishes as one property and the stream stores item by item;
/// - the class registry, through which the stream reader creates components
///   and collection items by class name.
///
/// Objects of these classes are made with `NewObject<T>(...)`, which runs
/// `AfterConstruction` once the most derived constructor is done, and freed
/// with `Free()` (or a `TObjectPtr`), which runs `BeforeDestruction` while the
/// whole object still exists:
/// \code
///   TObjectPtr<TForm1> Form(NewObject<TForm1>(nullptr));
///   auto* Bayes = NewObject<TZRNaiveBayes>(Form.get()); // owned by the form
///   Bayes->SetName("ZRNaiveBayes1");
/// \endcode
///
/// Thread safety: components belong to one thread at a time (the one that
/// builds, streams and frees them); nothing here locks except the class
/// registry, which any thread may use. Lock order: the registry lock is
/// taken alone and no code runs under it.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Exceptions.h"
#include "platform/TypInfo.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFiler;
class TReader;
class TWriter;

/// Base of every object with a class table and stored properties.
class TPersistent : public TObject
{
public:
  using TZRSelf = TPersistent;
  static constexpr std::string_view ZRClassName = "TPersistent";
  static const TClassInfo& StaticClass() noexcept;
  virtual const TClassInfo& ClassType() const noexcept { return StaticClass(); }
  std::string_view ClassName() const noexcept { return ClassType().Name; }
  /// The class-name chain: this class or an ancestor is named AClassName.
  bool InheritsFrom(std::string_view AClassName) const noexcept { return ClassType().InheritsFrom(AClassName); }

  /// Copies ASource into this object. The base lets ASource assign itself
  /// (`AssignTo`); raises EConvertError "Cannot assign a X to a Y" when
  /// neither side can (X is "nil" for a null source).
  virtual void Assign(TPersistent* ASource);

  /// Runs after the most derived constructor (see NewObject).
  virtual void AfterConstruction() {}
  /// Runs before the most derived destructor (see Free). Must not throw.
  virtual void BeforeDestruction() noexcept {}
  /// BeforeDestruction, then destroys the object. Null-safe as a static call
  /// through TObjectPtr; never call it twice.
  void Free() noexcept;

  /// The object that owns this one in a name path (a component's owner, an
  /// item's collection, a collection's owner); null for none.
  virtual TPersistent* GetOwner() const noexcept { return nullptr; }
  /// A readable path of this object, such as "Form1.Comp.Items[2]".
  virtual std::string GetNamePath() const;

protected:
  /// Copies this object into ADest; the base raises the conversion error.
  virtual void AssignTo(TPersistent* ADest);
  /// Defines extra stream properties with AFiler.DefineProperty; the base
  /// defines none. Overrides call the inherited definitions first.
  virtual void DefineProperties(TFiler& AFiler);
  [[noreturn]] void AssignError(const TPersistent* ASource) const;

  friend class TReader;
  friend class TWriter;
};

/// Frees a persistent object through Free.
struct TFreeObject
{
  void operator()(TPersistent* AObject) const noexcept
  {
    if (AObject)
      AObject->Free();
  }
};
template <class T>
using TObjectPtr = std::unique_ptr<T, TFreeObject>;

/// Creates a T and runs its AfterConstruction; if that raises, the object is
/// freed and the exception passed on.
template <class T, class... TArgs>
T* NewObject(TArgs&&... AArgs)
{
  static_assert(std::is_base_of_v<TPersistent, T>, "NewObject makes persistent objects");
  T* Obj = new T(std::forward<TArgs>(AArgs)...);
  try {
    Obj->AfterConstruction();
  } catch (...) {
    Obj->Free();
    throw;
  }
  return Obj;
}

enum TComponentStateItem : Byte { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;
enum TOperation : Byte { opInsert, opRemove };

/// A component: owner, name, owned components, state flags.
///
/// Ownership: the owner frees its components when it goes, the last created
/// first. A component that goes first leaves its owner's list, and the owner
/// hears of it through Notification(opRemove) (unless the owner itself is
/// being destroyed).
class TComponent : public TPersistent
{
  ZR_CLASS(TComponent, TPersistent)
public:
  /// Joins AOwner's components when AOwner is set (and takes its designing
  /// state).
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* GetOwner() const noexcept override { return FOwner; }
  const std::string& GetName() const noexcept { return FName; }
  /// Renames the component. Raises EComponentError when ANewName is not an
  /// identifier ("'X' is not a valid component name") or when the owner has
  /// another component of that name, ASCII case ignored ("A component named
  /// X already exists"). An empty name is allowed any number of times.
  virtual void SetName(const std::string& ANewName);
  NativeInt GetTag() const noexcept { return FTag; }
  void SetTag(NativeInt AValue) noexcept { FTag = AValue; }

  Integer ComponentCount() const noexcept { return static_cast<Integer>(FComponents.size()); }
  /// Owned component AIndex, in creation order; raises EListError outside
  /// 0..ComponentCount-1.
  TComponent* Components(Integer AIndex) const;
  /// Index of this component in its owner's list, -1 without owner.
  Integer ComponentIndex() const noexcept;
  /// The owned component named AName (ASCII case ignored), or null. Owners
  /// with many components keep an index, so this does not walk the list.
  TComponent* FindComponent(std::string_view AName) const noexcept;
  /// Takes AComponent from its current owner (if any) into this one.
  void InsertComponent(TComponent* AComponent);
  /// Releases AComponent without freeing it (it has no owner afterwards).
  void RemoveComponent(TComponent* AComponent);
  /// Frees every owned component, the last created first.
  void DestroyComponents() noexcept;
  /// Marks this component and everything it owns as being destroyed.
  void Destroying() noexcept;

  TComponentState ComponentState() const noexcept { return FComponentState; }
  /// Sets or clears designing, for owned components too when AChildren.
  void SetDesigning(bool AValue, bool AChildren = true) noexcept;
  /// AComponent hears of this component's destruction (and this of
  /// AComponent's) through Notification(opRemove); for references between
  /// components that do not own each other.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent) noexcept;

  void BeforeDestruction() noexcept override;
  std::string GetNamePath() const override { return FName; }

  /// Calls AProc for every component that is stored as a child of this one
  /// in a stored form: the base gives all owned components in creation order.
  virtual void GetChildren(const std::function<void(TComponent*)>& AProc, TComponent* ARoot);

protected:
  /// Called on every component read from a stream, in stream order, once
  /// the whole root is read; the base clears csLoading. Overrides call the
  /// inherited Loaded first.
  virtual void Loaded();
  /// AComponent was inserted into or removed from this component's list, or
  /// (opRemove) a component this one asked FreeNotification of is going.
  virtual void Notification(TComponent* AComponent, TOperation AOperation);

  friend class TReader;
  friend class TWriter;
  template <class T>
  friend TComponent* ZRPublish::NewComponentOf(TComponent*, bool);

private:
  void SetState(TComponentStateItem AItem, bool AOn) noexcept
  {
    if (AOn)
      FComponentState.Include(AItem);
    else
      FComponentState.Exclude(AItem);
  }
  void ValidateRename(TComponent* AComponent, std::string_view ANewName) const;
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent) noexcept;
  void IndexName(TComponent* AComponent) noexcept;
  void UnindexName(TComponent* AComponent) noexcept;

  TComponent* FOwner = nullptr;               ///< not owned
  std::string FName;
  NativeInt FTag = 0;
  TComponentState FComponentState;
  std::vector<TComponent*> FComponents;       ///< owned, creation order
  std::unique_ptr<class TNameIndex> FIndex;   ///< names of FComponents, when there are many
  std::unique_ptr<std::vector<TComponent*>> FFreeNotifies; ///< not owned; both ways
};

class TCollectionItem;

/// An owned list of items of one class, published as a property of its
/// owner. Items are freed with the collection.
class TCollection : public TPersistent
{
  ZR_CLASS(TCollection, TPersistent)
public:
  /// AItemClass must derive from TCollectionItem and be creatable
  /// (EComponentError otherwise). AOwner names the owner in name paths.
  explicit TCollection(const TClassInfo& AItemClass, TPersistent* AOwner = nullptr);
  ~TCollection() override;

  const TClassInfo& ItemClass() const noexcept { return *FItemClass; }
  Integer Count() const noexcept { return static_cast<Integer>(FItems.size()); }
  /// Item AIndex; raises EListError outside 0..Count-1.
  TCollectionItem* Items(Integer AIndex) const;
  /// A new item of the item class at the end.
  TCollectionItem* Add();
  /// Frees item AIndex; raises EListError outside 0..Count-1.
  void Delete(Integer AIndex);
  /// Frees every item.
  void Clear() noexcept;
  /// From another collection: clears this one and adds one item per source
  /// item, each assigned from its source.
  void Assign(TPersistent* ASource) override;
  TPersistent* GetOwner() const noexcept override { return FOwner; }
  /// The owner's path and the published property that holds this
  /// collection ("Comp.Items"), or the class name without an owner.
  std::string GetNamePath() const override;

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* AItem);
  void RemoveItem(TCollectionItem* AItem) noexcept;

  const TClassInfo* FItemClass;
  TPersistent* FOwner;                  ///< not owned
  std::vector<TCollectionItem*> FItems; ///< owned
  Integer FNextID = 0;
};

/// One item of a collection. Its index may change; its ID does not.
class TCollectionItem : public TPersistent
{
  ZR_CLASS(TCollectionItem, TPersistent)
public:
  /// Joins ACollection when set.
  explicit TCollectionItem(TCollection* ACollection);
  ~TCollectionItem() override;

  TCollection* Collection() const noexcept { return FCollection; }
  /// Moves the item into AValue (or out of every collection for null).
  void SetCollection(TCollection* AValue);
  Integer Index() const noexcept;
  /// Moves the item to position AValue (clamped to the list).
  void SetIndex(Integer AValue);
  Integer ID() const noexcept { return FID; }
  virtual std::string GetDisplayName() const { return std::string(ClassName()); }
  TPersistent* GetOwner() const noexcept override { return FCollection; }
  /// The collection's path and "[index]": "Comp.Items[2]".
  std::string GetNamePath() const override;

private:
  friend class TCollection;
  TCollection* FCollection = nullptr; ///< not owned; it owns this item
  Integer FID = 0;
};

/// Called after a component's name or owner changed (AComponent is the
/// component renamed, inserted or removed; the names of everything it owns
/// may have changed with it). One hook for the process: the pin framework
/// keeps its index of pin names with it. Must not throw; runs on the thread
/// that changed the component. Null clears it.
using TComponentNameHook = void (*)(TComponent* AComponent) noexcept;
void SetComponentNameHook(TComponentNameHook AHook) noexcept;

//===----------------------------------------------------------------------===//
// The class registry
//===----------------------------------------------------------------------===//

/// Makes AClass creatable by name for the stream reader. Registering the
/// same table again does nothing; another class of the same name raises
/// EFilerError ("A class named X already exists").
void RegisterClass(const TClassInfo& AClass);
template <class... T>
void RegisterClasses()
{
  (RegisterClass(T::StaticClass()), ...);
}
void UnRegisterClass(const TClassInfo& AClass) noexcept;
/// The registered class AName (exact name), or null.
const TClassInfo* GetClass(std::string_view AName) noexcept;
/// The registered class AName; raises EClassNotFound ("Class X not found").
const TClassInfo& FindClass(std::string_view AName);

/// Creates a component of AClass owned by AOwner; raises EComponentError
/// when the class cannot be created that way.
TComponent* CreateComponent(const TClassInfo& AClass, TComponent* AOwner);

namespace ZRPublish {
template <class T>
TComponent* NewComponentOf(TComponent* AOwner, bool ALoading)
{
  T* Obj = new T(AOwner);
  try {
    if (ALoading) {
      static_cast<TComponent*>(Obj)->SetState(csLoading, true);
      static_cast<TComponent*>(Obj)->SetState(csReading, true);
    }
    Obj->AfterConstruction();
  } catch (...) {
    Obj->Free();
    throw;
  }
  return Obj;
}
template <class T>
TCollectionItem* NewItemOf(TCollection* ACollection)
{
  return NewObject<T>(ACollection);
}
} // namespace ZRPublish
