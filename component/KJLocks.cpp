/*
 * Implements the locked property access that components reach through IKJLock. Every generated
 * setter leads into Store, which compares, writes, runs the caller's update function and then the
 * change notification, all inside one write section. Every getter leads into Load, which copies
 * the value under a read section. The section methods of TKJBasicLock itself only raise
 * EAbstractError, so Store and Load raise when called on a bare TKJBasicLock. A TKJLock is built
 * around a TXNLock, either a new one or one shared with an existing lock.
 */
#include "component/KJLocks.h"

#include "platform/Exceptions.h"

namespace {

constexpr const char* SAbstractError = "Abstract error";

// Declared noreturn, so the section methods below, which must return a value, can consist of this
// call alone.
[[noreturn]] void RaiseAbstract()
{
  throw EAbstractError(SAbstractError);
}

template <class T>
constexpr bool IsFloat = std::is_floating_point_v<T> || std::is_same_v<T, TDateTime>;

/// Equal, for a setter: floats compare as numbers where an unordered
/// comparison (a NaN on either side) counts as equal.
template <class T>
bool SameValue(const T& A, const T& B) noexcept
{
  // For example, 0.0 and -0.0 count as the same, and so does any pair with a NaN on either side;
  // Store then leaves the property untouched and returns false, whether the NaN is the old value
  // or the new one.
  if constexpr (IsFloat<T>) {
    const auto X = static_cast<Real>(A), Y = static_cast<Real>(B);
    return !(X < Y) && !(Y < X);
  } else
    return A == B;
}

/// AValue raised to AMin. A float that is not at least AMin (a NaN too)
/// becomes AMin.
template <class T>
T ClampMin(T AValue, T AMin) noexcept
{
  // Written as AValue >= AMin, so a NaN, which fails every comparison, falls to AMin: with AMin 0,
  // both NaN and -3 give 0.
  if constexpr (IsFloat<T>)
    return AValue >= AMin ? AValue : AMin;
  else
    return AValue < AMin ? AMin : AValue;
}

/// AValue lowered to AMax; for floats only on an ordered comparison.
template <class T>
T ClampMax(T AValue, T AMax) noexcept
{
  // SetterMinMax applies ClampMin first and this second: with AMin 0 and AMax 10, 15 stores 10 and
  // NaN stores 0. A NaN that reaches SetterMax passes through unchanged.
  return AValue > AMax ? AMax : AValue;
}

} // namespace

TRef<TKJBasicLock> TKJBasicLock::Create(const TKJPropUpdateFunc& ANotify)
{
  return FirstRef(new TKJBasicLock(ANotify));
}

std::int32_t TKJBasicLock::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QueryInterfaceOf<IKJLock>(this, AIID, AObj))
    return S_OK;
  return TInterfacedObject::QueryInterface(AIID, AObj);
}

TRef<IXNLockSection> TKJBasicLock::ReadLock() { RaiseAbstract(); }
TRef<IXNLockSection> TKJBasicLock::WriteLock() { RaiseAbstract(); }
TRef<IXNLockSection> TKJBasicLock::StopLock() { RaiseAbstract(); }
TRef<IXNLockSection> TKJBasicLock::UnlockAll() { RaiseAbstract(); }
TRef<IXNLockSection> TKJBasicLock::UnlockAllLockInOrder(const TRef<IXNLock>&) { RaiseAbstract(); }
TXNLock* TKJBasicLock::Instance() { RaiseAbstract(); }

template <class T>
Boolean TKJBasicLock::Store(T& APropValue, TKJArg<T> AValue, const TKJPropUpdateFunc& AUpdatedFunc,
                            Boolean ANotify)
{
  // Null when let through during another thread's stop: the protocol then
  // proceeds without the lock, as every request does.
  const TRef<IXNLockSection> Section = WriteLock();
  // An unchanged value returns before anything else runs, so neither AUpdatedFunc nor the
  // notification fires for a set that changes nothing.
  if (SameValue<T>(APropValue, AValue))
    return false;
  APropValue = AValue;
  // The update function runs after the new value is in place and before FNotify, and both run
  // inside the write section.
  if (AUpdatedFunc)
    AUpdatedFunc();
  if (ANotify && FNotify)
    FNotify();
  return true;
}

template <class T>
T TKJBasicLock::Load(const T& APropValue)
{
  // The copy is made while the read section is held and is returned by value after the section
  // ends.
  const TRef<IXNLockSection> Section = ReadLock();
  return APropValue;
}

Boolean TKJBasicLock::Setter(TGPColor& PropValue, TGPColor AValue, const TKJPropUpdateFunc& AUpdatedFunc,
                             Boolean /*AIgnored*/)
{
  // The last argument is ignored; this setter always notifies.
  return Store<TGPColor>(PropValue, AValue, AUpdatedFunc, true);
}

Boolean TKJBasicLock::Setter(TQDSynchronizeType& PropValue, TQDSynchronizeType AValue,
                             const TKJPropUpdateFunc& AUpdatedFunc)
{
  // Passes ANotify false: on a change the update function still runs, but FNotify does not.
  return Store<TQDSynchronizeType>(PropValue, AValue, AUpdatedFunc, false);
}

#define KJ_LOCK_DEFINE_SETTER(T)                                                                   \
  Boolean TKJBasicLock::Setter(T& PropValue, TKJArg<T> AValue, const TKJPropUpdateFunc& AUpdatedFunc) \
  {                                                                                                \
    return Store<T>(PropValue, AValue, AUpdatedFunc, true);                                        \
  }
// Defines a notifying Setter for each type that the list macro names.
KJ_LOCK_SETTER_TYPES(KJ_LOCK_DEFINE_SETTER)
#undef KJ_LOCK_DEFINE_SETTER

#define KJ_LOCK_DEFINE_BOUNDED(T)                                                                  \
  Boolean TKJBasicLock::SetterMin(T& PropValue, T AValue, T AMinValue, const TKJPropUpdateFunc& AUpdatedFunc) \
  {                                                                                                \
    return Store<T>(PropValue, ClampMin(AValue, AMinValue), AUpdatedFunc, true);                   \
  }                                                                                                \
  Boolean TKJBasicLock::SetterMax(T& PropValue, T AValue, T AMaxValue, const TKJPropUpdateFunc& AUpdatedFunc) \
  {                                                                                                \
    return Store<T>(PropValue, ClampMax(AValue, AMaxValue), AUpdatedFunc, true);                   \
  }                                                                                                \
  Boolean TKJBasicLock::SetterMinMax(T& PropValue, T AValue, T AMinValue, T AMaxValue,              \
                                     const TKJPropUpdateFunc& AUpdatedFunc)                        \
  {                                                                                                \
    return Store<T>(PropValue, ClampMax(ClampMin(AValue, AMinValue), AMaxValue), AUpdatedFunc, true); \
  }
KJ_LOCK_BOUNDED_TYPES(KJ_LOCK_DEFINE_BOUNDED)
#undef KJ_LOCK_DEFINE_BOUNDED

#define KJ_LOCK_DEFINE_GETTER(T)                                                                   \
  T TKJBasicLock::Getter(const T& APropValue)                                                      \
  {                                                                                                \
    return Load<T>(APropValue);                                                                    \
  }
KJ_LOCK_GETTER_TYPES(KJ_LOCK_DEFINE_GETTER)
#undef KJ_LOCK_DEFINE_GETTER

void TKJBasicLock::ChangeNotify()
{
  // Calls the notification directly, without taking a section of its own.
  if (FNotify)
    FNotify();
}

void TKJBasicLock::SetNotify(const TKJPropUpdateFunc& ANotify)
{
  // Taken so that swapping the notification cannot overlap a Store, which calls FNotify inside its
  // own write section.
  const TRef<IXNLockSection> Section = WriteLock();
  FNotify = ANotify;
}

TRef<TKJLock> TKJLock::Create(const TKJPropUpdateFunc& ANotify)
{
  return FirstRef(new TKJLock(TXNLock::Create(), ANotify));
}

TRef<TKJLock> TKJLock::CreateCopy(const TRef<IXNLock>& ALock, const TKJPropUpdateFunc& ANotify)
{
  if (!ALock)
    throw EComponentError("CreateCopy needs a lock to share");
  // The new TKJLock shares ALock's TXNLock instance, so both take their sections from the same
  // lock.
  return FirstRef(new TKJLock(TRef<TXNLock>(ALock->Instance()), ANotify));
}
