//===- component/KJLocks.h - Locked property access -------------*- C++ -*-===//
///
/// \file
/// Part of the unit KJComponent (include "component/KJComponent.h"): the
/// lock every component guards its property values with.
///
/// `IKJLock` extends the pin framework's `IXNLock` with typed setters, typed
/// getters and an explicit change notification. A setter changes the stored
/// value only inside a write section of the lock, reports whether the value
/// changed, and then calls the caller's update function and the lock's change
/// notification (a component's `PropertyChanged`), in that order, both still
/// inside the section:
/// \code
///   void TGain::SetFactor(Real AValue)
///   {
///     FLock->SetterMin(FFactor, AValue, 0.0, MakeEvent<&TGain::FactorChanged>(this));
///   }
///   Real TGain::GetFactor() const { return FLock->Getter(FFactor); }
/// \endcode
///
/// `TKJBasicLock` implements the setters and getters on the six lock
/// operations of `IXNLock`, which it leaves abstract; `TKJLock` supplies them
/// from a `TXNLock`, its own (`Create`) or one it shares with another lock
/// (`CreateCopy`): two locks that share one `TXNLock` exclude each other and
/// each keeps its own change notification.
///
/// Equality: integers, characters, Booleans and enumerations compare by
/// value, strings code unit by code unit; Single, Real and TDateTime compare
/// as numbers where an unordered comparison counts as equal, so a NaN never
/// changes a value and nothing changes a NaN. Bounds are applied before the
/// section is taken: the lower bound first, then the upper (with the minimum
/// above the maximum the maximum wins); a float that is not at least its
/// minimum (a NaN too) becomes the minimum, and only an ordered comparison
/// applies the maximum.
///
/// Thread safety: every member may be called from any thread. The meaning of
/// the sections (who waits for whom, re-entry, the stop lock that lets a
/// request through without the lock) is the pin framework's (pins/XNLocks.h).
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNLocks.h"
#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"
#include "platform/TypInfo.h"

#include <string>
#include <type_traits>

/// A 32-bit ARGB colour of the graphics library. Its own type, so that its
/// setter is told apart from Cardinal's.
enum class TGPColor : Cardinal {};
/// A 32-bit colour of the GUI (0x00BBGGRR, or negative for a system colour).
enum class TColor : Integer {};
/// A mouse cursor of the GUI (16-bit signed).
enum class TCursor : SmallInt {};

/// Where a component's clock comes from.
enum TQDClockSource : Byte { csInternal, csExternal };
ZR_ENUM(TQDClockSource, csInternal, csExternal);
/// How a component synchronises the buffers it receives.
enum TQDSynchronizeType : Byte { stNone, stSingleBuffer, stQueue };
ZR_ENUM(TQDSynchronizeType, stNone, stSingleBuffer, stQueue);

/// A method without parameters: a setter's update function and a lock's
/// change notification. Made with MakeEvent<&TClass::Method>(Object).
ZR_EVENT(TKJPropUpdateFunc, void());

/// How a setter takes its new value: scalars by value, strings by reference.
template <class T>
using TKJArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The value types of IKJLock's methods, in the interface's order (one list per
// family, so that the interface and its implementation cannot disagree).
// Setters 1 (TGPColor, with an ignored trailing Boolean) and 18
// (TQDSynchronizeType, without change notification) are written out.
#define KJ_LOCK_SETTER_TYPES(X)                                                                    \
  X(TColor)         /*  2 */                                                                       \
  X(TCursor)        /*  3 */                                                                       \
  X(Integer)        /*  4 */                                                                       \
  X(SmallInt)       /*  5 */                                                                       \
  X(Int64)          /*  6 */                                                                       \
  X(Cardinal)       /*  7 */                                                                       \
  X(Word)           /*  8 */                                                                       \
  X(Byte)           /*  9 */                                                                       \
  X(Single)         /* 10 */                                                                       \
  X(Real)           /* 11 */                                                                       \
  X(Boolean)        /* 12 */                                                                       \
  X(std::u16string) /* 13: string, UTF-16 text */                                                 \
  X(std::string)    /* 14: 8-bit text; also the UTF-8 strings of published properties */         \
  X(char16_t)       /* 15: Char */                                                                 \
  X(TDateTime)      /* 16 */                                                                       \
  X(TQDClockSource) /* 17 */
/// SetterMin, SetterMax and SetterMinMax of each type: methods 19 to 39.
#define KJ_LOCK_BOUNDED_TYPES(X)                                                                   \
  X(Integer)  /* 19-21 */                                                                          \
  X(Int64)    /* 22-24 */                                                                          \
  X(Cardinal) /* 25-27 */                                                                          \
  X(Word)     /* 28-30 */                                                                          \
  X(Byte)     /* 31-33 */                                                                          \
  X(Single)   /* 34-36 */                                                                          \
  X(Real)     /* 37-39 */
/// Getters: methods 40 to 50.
#define KJ_LOCK_GETTER_TYPES(X)                                                                    \
  X(Integer)        /* 40 */                                                                       \
  X(Int64)          /* 41 */                                                                       \
  X(Cardinal)       /* 42 */                                                                       \
  X(Byte)           /* 43 */                                                                       \
  X(Word)           /* 44 */                                                                       \
  X(Extended)       /* 45 */                                                                       \
  X(Single)         /* 46 */                                                                       \
  X(Boolean)        /* 47 */                                                                       \
  X(std::u16string) /* 48: string */                                                               \
  X(char16_t)       /* 49: Char */                                                                 \
  X(TDateTime)      /* 50 */

// One declaration per method; TAIL is "= 0" in the interface and "override" in
// the implementation.
#define KJ_LOCK_DECLARE_SETTER(T, TAIL)                                                            \
  virtual Boolean Setter(T& PropValue, TKJArg<T> AValue, const TKJPropUpdateFunc& AUpdatedFunc = {}) TAIL;
#define KJ_LOCK_DECLARE_BOUNDED(T, TAIL)                                                           \
  virtual Boolean SetterMin(T& PropValue, T AValue, T AMinValue, const TKJPropUpdateFunc& AUpdatedFunc = {}) TAIL; \
  virtual Boolean SetterMax(T& PropValue, T AValue, T AMaxValue, const TKJPropUpdateFunc& AUpdatedFunc = {}) TAIL; \
  virtual Boolean SetterMinMax(T& PropValue, T AValue, T AMinValue, T AMaxValue,                    \
                               const TKJPropUpdateFunc& AUpdatedFunc = {}) TAIL;
#define KJ_LOCK_DECLARE_GETTER(T, TAIL) virtual T Getter(const T& APropValue) TAIL;
#define KJ_LOCK_ABSTRACT_SETTER(T) KJ_LOCK_DECLARE_SETTER(T, = 0)
#define KJ_LOCK_ABSTRACT_BOUNDED(T) KJ_LOCK_DECLARE_BOUNDED(T, = 0)
#define KJ_LOCK_ABSTRACT_GETTER(T) KJ_LOCK_DECLARE_GETTER(T, = 0)
#define KJ_LOCK_OVERRIDE_SETTER(T) KJ_LOCK_DECLARE_SETTER(T, override)
#define KJ_LOCK_OVERRIDE_BOUNDED(T) KJ_LOCK_DECLARE_BOUNDED(T, override)
#define KJ_LOCK_OVERRIDE_GETTER(T) KJ_LOCK_DECLARE_GETTER(T, override)

/// A lock with locked typed property access.
///
/// Setters: PropValue is the property's storage, AValue the new value,
/// AUpdatedFunc an optional function called after a change. Each returns
/// true when the stored value changed (see the file comment for the steps).
/// An exception of AUpdatedFunc or of the change notification reaches the
/// caller; the new value is stored by then and the section released.
///
/// Getters copy APropValue inside a read section: the copy waits for a write
/// section in progress and never sees half a change.
struct IKJLock : virtual IXNLock
{
  static constexpr TGUID IID = MakeGUID("{41898A42-8C0F-4C05-AEE4-C2DE0BAB1869}");
  using TParent = IXNLock;

  // 1: AIgnored has no effect.
  virtual Boolean Setter(TGPColor& PropValue, TGPColor AValue, const TKJPropUpdateFunc& AUpdatedFunc = {},
                         Boolean AIgnored = false) = 0;
  KJ_LOCK_SETTER_TYPES(KJ_LOCK_ABSTRACT_SETTER)
  // 18: calls AUpdatedFunc but gives no change notification.
  virtual Boolean Setter(TQDSynchronizeType& PropValue, TQDSynchronizeType AValue,
                         const TKJPropUpdateFunc& AUpdatedFunc = {}) = 0;
  KJ_LOCK_BOUNDED_TYPES(KJ_LOCK_ABSTRACT_BOUNDED)
  KJ_LOCK_GETTER_TYPES(KJ_LOCK_ABSTRACT_GETTER)
  /// 51: calls the change notification, when there is one. Takes no section.
  virtual void ChangeNotify() = 0;
};

/// The setters and getters of IKJLock over six lock operations that it leaves
/// to a descendant: on a plain TKJBasicLock every locking call (every setter
/// and getter too) raises EAbstractError.
///
/// Thread safety: every member may be called from any thread.
class TKJBasicLock : public TInterfacedObject, public virtual IKJLock
{
public:
  /// A lock whose change notification is ANotify (may be empty).
  static TRef<TKJBasicLock> Create(const TKJPropUpdateFunc& ANotify = {});

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;

  // The lock operations: abstract here (EAbstractError).
  TRef<IXNLockSection> ReadLock() override;
  TRef<IXNLockSection> WriteLock() override;
  TRef<IXNLockSection> StopLock() override;
  TRef<IXNLockSection> UnlockAll() override;
  TRef<IXNLockSection> UnlockAllLockInOrder(const TRef<IXNLock>& AFirstLock) override;
  TXNLock* Instance() override;

  Boolean Setter(TGPColor& PropValue, TGPColor AValue, const TKJPropUpdateFunc& AUpdatedFunc = {},
                 Boolean AIgnored = false) override;
  KJ_LOCK_SETTER_TYPES(KJ_LOCK_OVERRIDE_SETTER)
  Boolean Setter(TQDSynchronizeType& PropValue, TQDSynchronizeType AValue,
                 const TKJPropUpdateFunc& AUpdatedFunc = {}) override;
  KJ_LOCK_BOUNDED_TYPES(KJ_LOCK_OVERRIDE_BOUNDED)
  KJ_LOCK_GETTER_TYPES(KJ_LOCK_OVERRIDE_GETTER)
  void ChangeNotify() override;

  /// Replaces the change notification, inside a write section; a component
  /// clears it when it goes, so that a lock that outlives it never calls it.
  /// ChangeNotify reads it without a section: call this only while no other
  /// thread may call ChangeNotify.
  void SetNotify(const TKJPropUpdateFunc& ANotify);

protected:
  explicit TKJBasicLock(const TKJPropUpdateFunc& ANotify) : FNotify(ANotify) {}

private:
  template <class T>
  Boolean Store(T& APropValue, TKJArg<T> AValue, const TKJPropUpdateFunc& AUpdatedFunc, Boolean ANotify);
  template <class T>
  T Load(const T& APropValue);

  // Read by setters inside the write section and by ChangeNotify without
  // one; written at construction and by SetNotify (inside the section).
  TKJPropUpdateFunc FNotify;
};

/// The lock of a component: IKJLock over a TXNLock.
///
/// Thread safety: every member may be called from any thread.
class TKJLock : public TKJBasicLock
{
public:
  /// A lock over a TXNLock of its own.
  static TRef<TKJLock> Create(const TKJPropUpdateFunc& ANotify = {});
  /// A lock over the TXNLock behind ALock (`ALock->Instance()`): the two
  /// exclude each other, and each has its own change notification. Raises
  /// EComponentError for a null ALock, and what ALock's Instance raises.
  static TRef<TKJLock> CreateCopy(const TRef<IXNLock>& ALock, const TKJPropUpdateFunc& ANotify = {});

  TRef<IXNLockSection> ReadLock() override { return FLock->ReadLock(); }
  TRef<IXNLockSection> WriteLock() override { return FLock->WriteLock(); }
  TRef<IXNLockSection> StopLock() override { return FLock->StopLock(); }
  TRef<IXNLockSection> UnlockAll() override { return FLock->UnlockAll(); }
  TRef<IXNLockSection> UnlockAllLockInOrder(const TRef<IXNLock>& AFirstLock) override
  {
    return FLock->UnlockAllLockInOrder(AFirstLock);
  }
  TXNLock* Instance() override { return FLock.Get(); }

protected:
  TKJLock(TRef<TXNLock> ALock, const TKJPropUpdateFunc& ANotify)
      : TKJBasicLock(ANotify), FLock(std::move(ALock))
  {
  }

private:
  const TRef<TXNLock> FLock; // the lock that does the work; set at construction
};
