//===- platform/TypInfo.h - Published properties and methods ---*- C++ -*-===//
///
/// \file
/// Run-time type information of persistent classes: every class carries one
/// static table (`TClassInfo`) with its name, its parent's table, its published
/// properties in declaration order and its published methods. The tables are
/// constant data, built by the compiler; nothing is registered at run time for
/// a class to have them (the class registry of `Classes.h` is only for
/// creating objects by class name).
///
/// A class names itself and its parent once in its body and lists what it
/// publishes once, in its source file, where the compiler checks every entry:
/// \code
///   // TGain.h
///   class TGain : public TComponent
///   {
///     ZR_CLASS(TGain, TComponent)
///   public:
///     using TComponent::TComponent;
///     Real GetFactor() const { return FFactor; }
///     void SetFactor(Real AValue);
///   private:
///     Real FFactor = 1.0;
///     Integer FTaps = 8;
///     TNotifyEvent FOnChange;
///     bool IsTapsStored() const;
///   };
///   // TGain.cpp
///   ZR_PUBLISHED(TGain,
///     ZR_PROPERTY(Factor, &TGain::GetFactor, &TGain::SetFactor).Default(1.0),
///     ZR_PROPERTY(Taps, &TGain::FTaps, &TGain::FTaps).Stored<&TGain::IsTapsStored>(),
///     ZR_PROPERTY(OnChange, &TGain::FOnChange, &TGain::FOnChange))
/// \endcode
/// A property is read through a field or a const getter and written through a
/// field or a setter (none: read-only). Getter and setter must agree on the
/// type, the type must be one that has type information (below), and the
/// members must belong to the class or a base: anything else does not compile.
/// Properties of the parent come first in enumerations; a class does not
/// redeclare a name its parent publishes.
///
/// Types with type information and their kinds:
/// | C++ type | kind | type name |
/// |---|---|---|
/// | `bool` | `tkEnumeration` | "Boolean" |
/// | `ShortInt`, `Byte`, `SmallInt`, `Word`, `Integer`, `Cardinal` | `tkInteger` | "ShortInt" ... "Cardinal" |
/// | `Int64` (also `NativeInt`) | `tkInt64` | "Int64" |
/// | `char`, `char16_t` | `tkChar`, `tkWChar` | "AnsiChar", "Char" |
/// | `Single`, `Real`, `TDateTime`, `TDate`, `TTime` | `tkFloat` | "Single", "Double", "TDateTime", ... |
/// | `std::string` (UTF-8) | `tkUString` | "string" |
/// | `std::u16string` | `tkWString` | "WideString" |
/// | an enumeration declared with `ZR_ENUM` | `tkEnumeration` | its name |
/// | `TSet<E>` of such an enumeration | `tkSet` | "set of " + its name |
/// | `T*`, T a class with `ZR_CLASS`, or `TObject*` | `tkClass` | the class name |
/// | `TEvent<...>`, or an event type declared with `ZR_EVENT` | `tkMethod` | "TMethod" or its name |
/// | `TVariant` | `tkVariant` | "Variant" |
///
/// Looking a property up by name ignores ASCII case, as the stored forms
/// always did. Thread safety: the tables are immutable; reading and writing a
/// property runs the class's own getter and setter, which say what they lock.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Interfaces.h"
#include "platform/PlatformTypes.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

class TPersistent;
struct TClassInfo;

//===----------------------------------------------------------------------===//
// Small value types the kinds need
//===----------------------------------------------------------------------===//

/// Dates and times: doubles (days since 1899-12-30, time as the fraction)
/// that keep their type name, so that "_Floats" can tell them from plain
/// numbers.
struct TDateTime
{
  Real Value = 0;
  constexpr TDateTime() = default;
  constexpr TDateTime(Real AValue) : Value(AValue) {}
  constexpr operator Real() const { return Value; }
};
struct TDate : TDateTime
{
  using TDateTime::TDateTime;
};
struct TTime : TDateTime
{
  using TDateTime::TDateTime;
};

/// A set of up to 64 values of an enumeration whose values run from 0.
template <class E>
class TSet
{
public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> AItems)
  {
    for (E Item : AItems)
      Include(Item);
  }
  static constexpr TSet FromBits(UInt64 ABits)
  {
    TSet S;
    S.FBits = ABits;
    return S;
  }
  constexpr UInt64 Bits() const { return FBits; }
  constexpr bool Contains(E AItem) const { return (FBits >> static_cast<unsigned>(AItem)) & 1; }
  constexpr TSet& Include(E AItem)
  {
    FBits |= UInt64(1) << static_cast<unsigned>(AItem);
    return *this;
  }
  constexpr TSet& Exclude(E AItem)
  {
    FBits &= ~(UInt64(1) << static_cast<unsigned>(AItem));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr TSet operator+(TSet A, TSet B) { return FromBits(A.FBits | B.FBits); }
  friend constexpr TSet operator-(TSet A, TSet B) { return FromBits(A.FBits & ~B.FBits); }
  friend constexpr TSet operator*(TSet A, TSet B) { return FromBits(A.FBits & B.FBits); }
  friend constexpr bool operator==(TSet, TSet) = default;

private:
  UInt64 FBits = 0;
};

/// The variant kind's value: unassigned, Null, or one scalar.
struct TNullVariant
{
  friend constexpr bool operator==(TNullVariant, TNullVariant) { return true; }
};
using TVariant = std::variant<std::monostate, TNullVariant, bool, Int64, Real, std::string>;

/// A method pointer with its types erased: the object and the identity of the
/// method's call stub. `Signature` identifies the parameter list, so an event
/// is bound only to a method it can call.
struct TMethod
{
  TObject* Data = nullptr;
  const void* Code = nullptr;
  const void* Signature = nullptr;

  explicit operator bool() const noexcept { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

namespace ZRPublish {
template <class TSig>
inline constexpr char SignatureTag = 0;

/// The call stub of one method: one object per method, so its address names
/// the method.
template <class TSig>
struct TMethodCode;
template <class R, class... A>
struct TMethodCode<R(A...)>
{
  R (*Fn)(TObject*, A...);
};

template <class P>
struct TMethodTraits;
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...)>
{
  using TClass = C;
  using TSig = R(A...);
  template <auto F>
  static R Call(TObject* ASelf, A... AArgs)
  {
    return (static_cast<C*>(ASelf)->*F)(static_cast<A>(AArgs)...);
  }
};
template <class C, class R, class... A>
struct TMethodTraits<R (C::*)(A...) noexcept> : TMethodTraits<R (C::*)(A...)>
{
};

template <auto M>
inline constexpr TMethodCode<typename TMethodTraits<decltype(M)>::TSig> CodeOf{
    &TMethodTraits<decltype(M)>::template Call<M>};
} // namespace ZRPublish

template <class TSig>
class TEvent;

/// An event: an object and one of its methods, called synchronously, or
/// nothing. Made from a method with `MakeEvent<&TForm1::Handler>(Form)`; the
/// component stream stores it by the method's published name.
template <class R, class... A>
class TEvent<R(A...)>
{
public:
  using TSigOf = R(A...);
  using TCode = ZRPublish::TMethodCode<R(A...)>;
  constexpr TEvent() = default;
  constexpr TEvent(std::nullptr_t) {}
  constexpr TEvent(TObject* AData, const TCode* ACode) : FData(AData), FCode(ACode) {}

  explicit operator bool() const noexcept { return FCode != nullptr; }
  R operator()(A... AArgs) const { return FCode->Fn(FData, static_cast<A>(AArgs)...); }
  TObject* Data() const noexcept { return FData; }

  TMethod ToMethod() const noexcept { return {FData, FCode, &ZRPublish::SignatureTag<R(A...)>}; }
  /// The event of AMethod; false (and nothing changed) when the signature
  /// differs. An empty method gives an empty event.
  bool FromMethod(const TMethod& AMethod) noexcept
  {
    if (AMethod.Code && AMethod.Signature != &ZRPublish::SignatureTag<R(A...)>)
      return false;
    FData = AMethod.Code ? AMethod.Data : nullptr;
    FCode = static_cast<const TCode*>(AMethod.Code);
    return true;
  }
  friend bool operator==(const TEvent&, const TEvent&) = default;

private:
  TObject* FData = nullptr;
  const TCode* FCode = nullptr;
};

/// The event that calls method M of AObject.
template <auto M, class C>
auto MakeEvent(C* AObject)
{
  using TTraits = ZRPublish::TMethodTraits<decltype(M)>;
  static_assert(std::is_base_of_v<typename TTraits::TClass, C>, "the method belongs to another class");
  return TEvent<typename TTraits::TSig>(static_cast<TObject*>(AObject), &ZRPublish::CodeOf<M>);
}

/// Declares an event type with a type name: `ZR_EVENT(TNotifyEvent, void(TObject* Sender))`.
#define ZR_EVENT(NAME, ...)                                                                        \
  struct NAME : TEvent<__VA_ARGS__>                                                                \
  {                                                                                                \
    static constexpr std::string_view ZRTypeName = #NAME;                                          \
    using TEvent<__VA_ARGS__>::TEvent;                                                             \
    constexpr NAME() = default;                                                                    \
    constexpr NAME(const TEvent<__VA_ARGS__>& AEvent) : TEvent<__VA_ARGS__>(AEvent) {}             \
  }

ZR_EVENT(TNotifyEvent, void(TObject* Sender));

//===----------------------------------------------------------------------===//
// Type information
//===----------------------------------------------------------------------===//

enum TTypeKind : Byte
{
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
  tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64,
  tkDynArray, tkUString
};

enum TFloatType : Byte { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

/// How a property's value travels through the erased accessors.
enum TPropStorage : Byte
{
  psOrdinal,    ///< Int64: integers, characters, enumerations, sets (their bits)
  psFloat,      ///< Real
  psString,     ///< std::string
  psWideString, ///< std::u16string
  psObject,     ///< TObject*
  psMethod,     ///< TMethod
  psVariant     ///< TVariant
};

struct TTypeInfo
{
  TTypeKind Kind = tkUnknown;
  std::string_view Name;
  TPropStorage Storage = psOrdinal;
  Int64 MinValue = 0; ///< ordinals: the range a value must lie in
  Int64 MaxValue = 0;
  TFloatType FloatType = ftDouble;
  /// Enumerations: the names of the values 0, 1, ...; sets: of their elements.
  std::span<const std::string_view> Names;
  /// Classes: the declared class's table (null for TObject).
  const TClassInfo& (*ClassType)() noexcept = nullptr;
  /// Methods: the identity of the parameter list.
  const void* Signature = nullptr;
};

/// A TTypeInfo built field by field (aggregate initialisation would have to
/// spell every member).
constexpr TTypeInfo MakeTypeInfo(TTypeKind AKind, std::string_view AName, TPropStorage AStorage,
                                 Int64 AMin = 0, Int64 AMax = 0, TFloatType AFloat = ftDouble,
                                 std::span<const std::string_view> ANames = {},
                                 const TClassInfo& (*AClass)() noexcept = nullptr,
                                 const void* ASignature = nullptr)
{
  TTypeInfo I;
  I.Kind = AKind;
  I.Name = AName;
  I.Storage = AStorage;
  I.MinValue = AMin;
  I.MaxValue = AMax;
  I.FloatType = AFloat;
  I.Names = ANames;
  I.ClassType = AClass;
  I.Signature = ASignature;
  return I;
}

/// Names of an enumeration's values; declare with ZR_ENUM.
template <class E>
struct TEnumInfo;

/// Gives enumeration TYPE (values 0, 1, ... in this order) its value names:
/// `ZR_ENUM(TQDClockSource, csInternal, csExternal)`, at namespace scope after
/// the enumeration. Values out of order do not compile.
#define ZR_ENUM(TYPE, ...)                                                                         \
  template <>                                                                                      \
  struct TEnumInfo<TYPE>                                                                           \
  {                                                                                                \
    static constexpr std::string_view TypeName = #TYPE;                                            \
    static constexpr auto Names = ::ZRPublish::SplitNames<::ZRPublish::CountNames(#__VA_ARGS__)>(#__VA_ARGS__); \
    static constexpr bool InOrder = [] {                                                           \
      using enum TYPE;                                                                             \
      const TYPE Values[] = {__VA_ARGS__};                                                         \
      for (std::size_t I = 0; I < std::size(Values); ++I)                                          \
        if (static_cast<std::size_t>(Values[I]) != I)                                              \
          return false;                                                                            \
      return true;                                                                                 \
    }();                                                                                           \
    static_assert(InOrder, "ZR_ENUM lists the values in order from 0");                            \
  }

namespace ZRPublish {
constexpr bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r'; }
constexpr std::size_t CountNames(std::string_view AList)
{
  std::size_t N = 1;
  for (char C : AList)
    N += C == ',';
  return N;
}
template <std::size_t N>
constexpr std::array<std::string_view, N> SplitNames(std::string_view AList)
{
  std::array<std::string_view, N> R{};
  std::size_t Start = 0;
  for (std::size_t I = 0; I < N; ++I) {
    std::size_t End = AList.find(',', Start);
    if (End == std::string_view::npos)
      End = AList.size();
    std::string_view S = AList.substr(Start, End - Start);
    while (!S.empty() && IsSpace(S.front()))
      S.remove_prefix(1);
    while (!S.empty() && IsSpace(S.back()))
      S.remove_suffix(1);
    R[I] = S;
    Start = End + 1;
  }
  return R;
}

template <class T>
struct TTypeOf; // primary: a type without type information does not compile

#define ZR_DETAIL_ORDINAL(TYPE, KIND, NAME)                                                        \
  template <>                                                                                      \
  struct TTypeOf<TYPE>                                                                             \
  {                                                                                                \
    static constexpr TTypeInfo Info = MakeTypeInfo(KIND, NAME, psOrdinal, std::numeric_limits<TYPE>::min(),       \
                                    std::numeric_limits<TYPE>::max());                             \
  }
} // namespace ZRPublish

namespace ZRPublish {
ZR_DETAIL_ORDINAL(ShortInt, tkInteger, "ShortInt");
ZR_DETAIL_ORDINAL(Byte, tkInteger, "Byte");
ZR_DETAIL_ORDINAL(SmallInt, tkInteger, "SmallInt");
ZR_DETAIL_ORDINAL(Word, tkInteger, "Word");
ZR_DETAIL_ORDINAL(Integer, tkInteger, "Integer");
ZR_DETAIL_ORDINAL(Cardinal, tkInteger, "Cardinal");
ZR_DETAIL_ORDINAL(Int64, tkInt64, "Int64");
ZR_DETAIL_ORDINAL(char16_t, tkWChar, "Char");
#undef ZR_DETAIL_ORDINAL

template <>
struct TTypeOf<char>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkChar, "AnsiChar", psOrdinal, 0, 255);
};

inline constexpr std::array<std::string_view, 2> BooleanNames{"False", "True"};
template <>
struct TTypeOf<bool>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkEnumeration, "Boolean", psOrdinal, 0, 1, ftDouble, BooleanNames);
};

#define ZR_DETAIL_FLOAT(TYPE, NAME, FT)                                                            \
  template <>                                                                                      \
  struct TTypeOf<TYPE>                                                                             \
  {                                                                                                \
    static constexpr TTypeInfo Info = MakeTypeInfo(tkFloat, NAME, psFloat, 0, 0, FT);                             \
  }
ZR_DETAIL_FLOAT(Single, "Single", ftSingle);
ZR_DETAIL_FLOAT(Real, "Double", ftDouble);
ZR_DETAIL_FLOAT(TDateTime, "TDateTime", ftDouble);
ZR_DETAIL_FLOAT(TDate, "TDate", ftDouble);
ZR_DETAIL_FLOAT(TTime, "TTime", ftDouble);
#undef ZR_DETAIL_FLOAT

template <>
struct TTypeOf<std::string>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkUString, "string", psString);
};
template <>
struct TTypeOf<std::u16string>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkWString, "WideString", psWideString);
};
template <>
struct TTypeOf<TVariant>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkVariant, "Variant", psVariant);
};
template <>
struct TTypeOf<TObject*>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkClass, "TObject", psObject);
};

template <class E>
  requires std::is_enum_v<E>
struct TTypeOf<E>
{
  static_assert(TEnumInfo<E>::Names.size() >= 1, "declare the enumeration's names with ZR_ENUM");
  static constexpr TTypeInfo Info = MakeTypeInfo(tkEnumeration, TEnumInfo<E>::TypeName, psOrdinal, 0,
                                  Int64(TEnumInfo<E>::Names.size()) - 1, ftDouble,
                                  TEnumInfo<E>::Names);
};

template <class E>
struct TTypeOf<TSet<E>>
{
  static_assert(TEnumInfo<E>::Names.size() <= 64, "a set holds at most 64 values");
  static constexpr TTypeInfo Info = MakeTypeInfo(tkSet, TEnumInfo<E>::TypeName, psOrdinal, 0, 0, ftDouble,
                                  TEnumInfo<E>::Names);
};

template <class T>
  requires requires { T::ZRClassName; }
struct TTypeOf<T*>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkClass, T::ZRClassName, psObject, 0, 0, ftDouble, {}, &T::StaticClass);
};

template <class R, class... A>
struct TTypeOf<TEvent<R(A...)>>
{
  static constexpr TTypeInfo Info = MakeTypeInfo(tkMethod, "TMethod", psMethod, 0, 0, ftDouble, {}, nullptr,
                                  &SignatureTag<R(A...)>);
};
template <class T>
  requires requires { T::ZRTypeName; }
struct TTypeOf<T>
{
  static constexpr TTypeInfo Info = [] {
    TTypeInfo I = TTypeOf<TEvent<typename T::TSigOf>>::Info;
    I.Name = T::ZRTypeName;
    return I;
  }();
};
} // namespace ZRPublish

/// The type information of T (a compile error for a type without one).
template <class T>
constexpr const TTypeInfo* TypeInfo() noexcept
{
  return &ZRPublish::TTypeOf<T>::Info;
}

//===----------------------------------------------------------------------===//
// Properties, methods, classes
//===----------------------------------------------------------------------===//

enum TStoredKind : Byte { skTrue, skFalse, skFunction };

/// The accessors of a property; only the pair of its storage is set (the
/// setter stays null for a read-only property).
struct TPropAccess
{
  Int64 (*GetOrd)(const TPersistent*) = nullptr;
  void (*SetOrd)(TPersistent*, Int64) = nullptr;
  Real (*GetFloat)(const TPersistent*) = nullptr;
  void (*SetFloat)(TPersistent*, Real) = nullptr;
  std::string (*GetStr)(const TPersistent*) = nullptr;
  void (*SetStr)(TPersistent*, std::string) = nullptr;
  std::u16string (*GetWideStr)(const TPersistent*) = nullptr;
  void (*SetWideStr)(TPersistent*, std::u16string) = nullptr;
  TObject* (*GetObj)(const TPersistent*) = nullptr;
  void (*SetObj)(TPersistent*, TObject*) = nullptr;
  TMethod (*GetMethod)(const TPersistent*) = nullptr;
  void (*SetMethod)(TPersistent*, TMethod) = nullptr;
  TVariant (*GetVariant)(const TPersistent*) = nullptr;
  void (*SetVariant)(TPersistent*, TVariant) = nullptr;
};

/// One published property. Its accessors are erased to the signature of its
/// storage (`TPropStorage`); use the functions below, which check the kind.
struct TPropInfo
{
  std::string_view Name;
  const TTypeInfo* PropType = nullptr;
  const struct TPropAccess* Access = nullptr; ///< the accessors of PropType->Storage
  bool IsWritable = false;                      ///< false: read-only
  TStoredKind Stored = skTrue;
  bool (*StoredProc)(const TPersistent*) = nullptr;
  /// Ordinals: a value equal to DefaultOrd is not stored when HasDefault.
  /// Floats: a value equal to DefaultFloat (0.0 unless declared) is not
  /// stored. Strings and variants: empty values are not stored.
  bool HasDefault = false;
  Int64 DefaultOrd = 0;
  Real DefaultFloat = 0.0;

  bool Writable() const noexcept { return IsWritable; }
};

/// One published method: what an event in a stored form names.
struct TMethodInfo
{
  std::string_view Name;
  const void* Code = nullptr; ///< the method's call stub (TMethod::Code)
  const void* Signature = nullptr;
};

class TComponent;
class TCollection;
class TCollectionItem;

/// The static table of a class (see the file comment).
struct TClassInfo
{
  std::string_view Name;
  const TClassInfo& (*ParentFn)() noexcept = nullptr; ///< null for TPersistent
  std::span<const TPropInfo> OwnProps;                ///< declaration order
  std::span<const TMethodInfo> OwnMethods;
  /// Creators used by the registry and the stream reader; null when the class
  /// is abstract or lacks the constructor. ALoading puts the new component in
  /// the loading state before its AfterConstruction runs.
  TComponent* (*NewComponent)(TComponent* AOwner, bool ALoading) = nullptr;
  TCollectionItem* (*NewItem)(TCollection* ACollection) = nullptr;

  const TClassInfo* Parent() const noexcept { return ParentFn ? &ParentFn() : nullptr; }
  /// True when this class is AClass or derives from it.
  bool InheritsFrom(const TClassInfo& AClass) const noexcept;
  /// The class-name chain: true when this class or an ancestor is named AName
  /// (exact comparison).
  bool InheritsFrom(std::string_view AName) const noexcept;
  /// The published property AName (ASCII case ignored), searched from this
  /// class upwards; null when there is none.
  const TPropInfo* FindProp(std::string_view AName) const noexcept;
  const TMethodInfo* FindMethod(std::string_view AName) const noexcept;
  /// The published method whose code is ACode, or null.
  const TMethodInfo* FindMethodByCode(const void* ACode) const noexcept;
  /// Every published property, inherited first, each in declaration order.
  std::vector<const TPropInfo*> GetProps() const;
};

/// ASCII case-insensitive equality, as names in stored forms compare.
bool SameText(std::string_view A, std::string_view B) noexcept;

//===----------------------------------------------------------------------===//
// Getting and setting by property. Each raises EPropertyConvertError
// ("Invalid property type: <type name>") when the property's kind does not
// fit the function, and the by-name forms raise EPropertyError ("Property
// <name> does not exist") for a missing property. Writing a read-only
// property raises EPropertyError ("Property <name> is read-only"); an ordinal
// outside its type's range raises ERangeError.
//===----------------------------------------------------------------------===//

const TPropInfo* GetPropInfo(const TPersistent* AInstance, std::string_view AName) noexcept;
/// The property AName; raises EPropertyError naming it when missing.
const TPropInfo& FindPropInfo(const TPersistent* AInstance, std::string_view AName);
bool IsPublishedProp(const TPersistent* AInstance, std::string_view AName) noexcept;
/// Evaluates the stored specifier.
bool IsStoredProp(const TPersistent* AInstance, const TPropInfo& AProp);
/// True when the value equals the default that keeps it out of a stored form.
bool IsDefaultPropertyValue(const TPersistent* AInstance, const TPropInfo& AProp);

Int64 GetOrdProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetOrdProp(TPersistent* AInstance, const TPropInfo& AProp, Int64 AValue);
Real GetFloatProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetFloatProp(TPersistent* AInstance, const TPropInfo& AProp, Real AValue);
/// Any string kind, as UTF-8 (wide strings are converted).
std::string GetStrProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetStrProp(TPersistent* AInstance, const TPropInfo& AProp, std::string AValue);
std::u16string GetWideStrProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetWideStrProp(TPersistent* AInstance, const TPropInfo& AProp, std::u16string AValue);
/// Enumerations: the value's name; SetEnumProp raises EPropertyConvertError
/// for a name the type lacks.
std::string GetEnumProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetEnumProp(TPersistent* AInstance, const TPropInfo& AProp, std::string_view AValue);
TObject* GetObjectProp(const TPersistent* AInstance, const TPropInfo& AProp);
/// Raises EInvalidCast when AValue is not of the property's class.
void SetObjectProp(TPersistent* AInstance, const TPropInfo& AProp, TObject* AValue);
TMethod GetMethodProp(const TPersistent* AInstance, const TPropInfo& AProp);
/// Raises EPropertyConvertError when the method's signature differs.
void SetMethodProp(TPersistent* AInstance, const TPropInfo& AProp, const TMethod& AValue);
TVariant GetVariantProp(const TPersistent* AInstance, const TPropInfo& AProp);
void SetVariantProp(TPersistent* AInstance, const TPropInfo& AProp, TVariant AValue);

// The same by name.
Int64 GetOrdProp(const TPersistent* AInstance, std::string_view AName);
void SetOrdProp(TPersistent* AInstance, std::string_view AName, Int64 AValue);
Real GetFloatProp(const TPersistent* AInstance, std::string_view AName);
void SetFloatProp(TPersistent* AInstance, std::string_view AName, Real AValue);
std::string GetStrProp(const TPersistent* AInstance, std::string_view AName);
void SetStrProp(TPersistent* AInstance, std::string_view AName, std::string AValue);
std::string GetEnumProp(const TPersistent* AInstance, std::string_view AName);
void SetEnumProp(TPersistent* AInstance, std::string_view AName, std::string_view AValue);
TObject* GetObjectProp(const TPersistent* AInstance, std::string_view AName);
void SetObjectProp(TPersistent* AInstance, std::string_view AName, TObject* AValue);
TMethod GetMethodProp(const TPersistent* AInstance, std::string_view AName);
void SetMethodProp(TPersistent* AInstance, std::string_view AName, const TMethod& AValue);
TVariant GetVariantProp(const TPersistent* AInstance, std::string_view AName);
void SetVariantProp(TPersistent* AInstance, std::string_view AName, TVariant AValue);

//===----------------------------------------------------------------------===//
// Declaring what a class publishes
//===----------------------------------------------------------------------===//

/// Inside the body of every persistent class, first: names the class and its
/// parent. Leaves the access at private, as a class body starts.
#define ZR_CLASS(CLASS, BASE)                                                                      \
public:                                                                                            \
  using inherited = BASE;                                                                          \
  using TZRSelf = CLASS;                                                                           \
  static constexpr std::string_view ZRClassName = #CLASS;                                          \
  static const TClassInfo& StaticClass() noexcept;                                                 \
  const TClassInfo& ClassType() const noexcept override { return StaticClass(); }                  \
                                                                                                   \
private:

/// In the class's source file: its published properties and methods, in the
/// order they are enumerated (after the parent's).
#define ZR_PUBLISHED(CLASS, ...)                                                                   \
  const TClassInfo& CLASS::StaticClass() noexcept                                                  \
  {                                                                                                \
    static constexpr auto Tables = ::ZRPublish::MakeTables<CLASS>(__VA_ARGS__);                   \
    static constexpr TClassInfo Info = ::ZRPublish::MakeClassInfo<CLASS>(Tables);                  \
    return Info;                                                                                   \
  }

/// A published property read through READ (a field or a const getter) and
/// written through the optional WRITE (a field or a setter). Modifiers:
/// `.Default(V)`, `.Stored(false)`, `.Stored<&TClass::IsXStored>()`.
#define ZR_PROPERTY(NAME, ...) ::ZRPublish::Property<__VA_ARGS__>(#NAME)
/// A published method of the class being declared, by which stored events
/// name their handlers.
#define ZR_METHOD(NAME) ::ZRPublish::Method<&TZRSelf::NAME>(#NAME)

namespace ZRPublish {

/// Raises EInvalidCast: an object of another class given to a class property.
[[noreturn]] void RaiseObjectClass(const TPropInfo* AProp);

template <class P>
struct TMemberPtr
{
  static constexpr bool IsField = false, IsGetter = false, IsSetter = false;
};
template <class C, class T>
  requires(!std::is_function_v<T>)
struct TMemberPtr<T C::*>
{
  static constexpr bool IsField = true, IsGetter = false, IsSetter = false;
  using TClass = C;
  using TValue = T;
};
template <class C, class R>
struct TMemberPtr<R (C::*)() const>
{
  static constexpr bool IsField = false, IsGetter = true, IsSetter = false;
  using TClass = C;
  using TValue = std::remove_cvref_t<R>;
};
template <class C, class R>
struct TMemberPtr<R (C::*)() const noexcept> : TMemberPtr<R (C::*)() const>
{
};
template <class C, class R, class A>
struct TMemberPtr<R (C::*)(A)>
{
  static constexpr bool IsField = false, IsGetter = false, IsSetter = true;
  using TClass = C;
  using TValue = std::remove_cvref_t<A>;
};
template <class C, class R, class A>
struct TMemberPtr<R (C::*)(A) noexcept> : TMemberPtr<R (C::*)(A)>
{
};

template <class T>
constexpr bool IsEvent = requires { typename T::TSigOf; };

/// The value as its storage, and back.
template <class T>
constexpr auto ToStorage(const T& AValue)
{
  if constexpr (std::is_same_v<T, bool>)
    return Int64(AValue ? 1 : 0);
  else if constexpr (std::is_same_v<T, char>)
    return Int64(static_cast<unsigned char>(AValue));
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<Int64>(AValue);
  else if constexpr (requires { AValue.Bits(); })
    return static_cast<Int64>(AValue.Bits());
  else if constexpr (std::is_floating_point_v<T> || std::is_base_of_v<TDateTime, T>)
    return static_cast<Real>(AValue);
  else if constexpr (std::is_pointer_v<T>)
    return static_cast<TObject*>(AValue);
  else if constexpr (IsEvent<T>)
    return AValue.ToMethod();
  else
    return AValue; // strings, variants
}

template <class T, class S>
T FromStorage(S AValue, const TPropInfo* AProp)
{
  if constexpr (std::is_same_v<T, bool>)
    return AValue != 0;
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<T>(AValue);
  else if constexpr (requires { T::FromBits(0); })
    return T::FromBits(static_cast<UInt64>(AValue));
  else if constexpr (std::is_floating_point_v<T> || std::is_base_of_v<TDateTime, T>)
    return T(AValue);
  else if constexpr (std::is_pointer_v<T>) {
    if (!AValue)
      return nullptr;
    T P = dynamic_cast<T>(AValue);
    if (!P)
      RaiseObjectClass(AProp);
    return P;
  } else if constexpr (IsEvent<T>) {
    T Event;
    Event.FromMethod(AValue); // the signature was checked by the caller
    return Event;
  } else
    return T(std::move(AValue));
}

template <auto G>
auto ReadThunk(const TPersistent* AInstance)
{
  using TM = TMemberPtr<decltype(G)>;
  const auto* Obj = static_cast<const typename TM::TClass*>(AInstance);
  if constexpr (TM::IsField)
    return ToStorage<typename TM::TValue>(Obj->*G);
  else
    return ToStorage<typename TM::TValue>((Obj->*G)());
}

template <auto S>
void WriteThunk(TPersistent* AInstance,
                decltype(ToStorage(std::declval<typename TMemberPtr<decltype(S)>::TValue>())) AValue)
{
  using TM = TMemberPtr<decltype(S)>;
  auto* Obj = static_cast<typename TM::TClass*>(AInstance);
  if constexpr (TM::IsField)
    Obj->*S = FromStorage<typename TM::TValue>(std::move(AValue), nullptr);
  else
    (Obj->*S)(FromStorage<typename TM::TValue>(std::move(AValue), nullptr));
}

template <auto G, auto S>
constexpr TPropAccess MakeAccess()
{
  using TValue = typename TMemberPtr<decltype(G)>::TValue;
  constexpr TPropStorage St = TTypeOf<TValue>::Info.Storage;
  constexpr bool HasSet = !std::is_same_v<decltype(S), std::nullptr_t>;
  TPropAccess A;
#define ZR_DETAIL_ACCESS(STORAGE, GETF, SETF)                                                      \
  if constexpr (St == STORAGE) {                                                                   \
    A.GETF = &ReadThunk<G>;                                                                        \
    if constexpr (HasSet)                                                                          \
      A.SETF = &WriteThunk<S>;                                                            \
  }
  ZR_DETAIL_ACCESS(psOrdinal, GetOrd, SetOrd)
  ZR_DETAIL_ACCESS(psFloat, GetFloat, SetFloat)
  ZR_DETAIL_ACCESS(psString, GetStr, SetStr)
  ZR_DETAIL_ACCESS(psWideString, GetWideStr, SetWideStr)
  ZR_DETAIL_ACCESS(psObject, GetObj, SetObj)
  ZR_DETAIL_ACCESS(psMethod, GetMethod, SetMethod)
  ZR_DETAIL_ACCESS(psVariant, GetVariant, SetVariant)
#undef ZR_DETAIL_ACCESS
  return A;
}

template <auto G, auto S>
inline constexpr TPropAccess AccessOf = MakeAccess<G, S>();

template <class C, auto F>
bool StoredThunk(const TPersistent* AInstance)
{
  return (static_cast<const C*>(AInstance)->*F)();
}

template <class TValue, class C>
struct TPropBuilder
{
  TPropInfo Info;
  using TOwner = C;

  /// The value that is not stored. Ordinals and floats only.
  constexpr TPropBuilder Default(TValue AValue) const
  {
    static_assert(TTypeOf<TValue>::Info.Storage == psOrdinal || TTypeOf<TValue>::Info.Storage == psFloat,
                  "only ordinal and float properties have a default");
    TPropBuilder R = *this;
    R.Info.HasDefault = true;
    if constexpr (TTypeOf<TValue>::Info.Storage == psOrdinal)
      R.Info.DefaultOrd = ToStorage(AValue);
    else
      R.Info.DefaultFloat = static_cast<Real>(AValue);
    return R;
  }
  constexpr TPropBuilder Stored(bool AStored) const
  {
    TPropBuilder R = *this;
    R.Info.Stored = AStored ? skTrue : skFalse;
    return R;
  }
  /// Stored when the const method F of the class answers true.
  template <auto F>
  constexpr TPropBuilder Stored() const
  {
    using TM = TMemberPtr<decltype(F)>;
    static_assert(TM::IsGetter && std::is_same_v<typename TM::TValue, bool>,
                  "a stored function is a const method without parameters that returns bool");
    TPropBuilder R = *this;
    R.Info.Stored = skFunction;
    R.Info.StoredProc = &StoredThunk<typename TM::TClass, F>;
    return R;
  }
};

template <auto G, auto S = nullptr>
constexpr auto Property(std::string_view AName)
{
  using TG = TMemberPtr<decltype(G)>;
  static_assert(TG::IsField || TG::IsGetter, "a property is read through a field or a const getter");
  using TValue = typename TG::TValue;
  static_assert(!std::is_const_v<TValue>, "a property's type is not const");
  TPropInfo I;
  I.Name = AName;
  I.PropType = TypeInfo<TValue>();
  if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>) {
    using TS = TMemberPtr<decltype(S)>;
    static_assert(TS::IsField || TS::IsSetter, "a property is written through a field or a setter");
    static_assert(std::is_same_v<typename TS::TValue, TValue>, "the getter and the setter disagree on the type");
    static_assert(std::is_base_of_v<typename TS::TClass, typename TG::TClass> ||
                      std::is_base_of_v<typename TG::TClass, typename TS::TClass>,
                  "the getter and the setter belong to unrelated classes");
    I.IsWritable = true;
  }
  I.Access = &AccessOf<G, S>;
  return TPropBuilder<TValue, typename TG::TClass>{I};
}

struct TMethodDecl
{
  TMethodInfo Info;
  const void* Class;
};

template <auto M>
constexpr TMethodDecl Method(std::string_view AName)
{
  using TTraits = TMethodTraits<decltype(M)>;
  return {{AName, &CodeOf<M>, &SignatureTag<typename TTraits::TSig>}, nullptr};
}

template <class T>
constexpr bool IsPropEntry = requires { typename T::TOwner; };

constexpr bool IsIdentifier(std::string_view AName)
{
  if (AName.empty())
    return false;
  for (std::size_t I = 0; I < AName.size(); ++I) {
    const char C = AName[I];
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    if (!Letter && !(I > 0 && C >= '0' && C <= '9'))
      return false;
  }
  return true;
}

template <std::size_t NP, std::size_t NM>
struct TTables
{
  std::array<TPropInfo, NP> Props{};
  std::array<TMethodInfo, NM> Methods{};
};

template <class TSelf, class E>
constexpr bool BelongsTo()
{
  if constexpr (IsPropEntry<E>)
    return std::is_base_of_v<typename E::TOwner, TSelf>;
  else
    return true;
}

template <class TSelf, class... E>
constexpr auto MakeTables(const E&... AEntries)
{
  static_assert((BelongsTo<TSelf, E>() && ...), "a property of another class");
  constexpr std::size_t NP = (std::size_t(0) + ... + (IsPropEntry<E> ? 1 : 0));
  constexpr std::size_t NM = sizeof...(E) - NP;
  TTables<NP, NM> T;
  std::size_t P = 0, M = 0;
  (void)P;
  (void)M;
  (
      [&] {
        if constexpr (IsPropEntry<E>)
          T.Props[P++] = AEntries.Info;
        else
          T.Methods[M++] = AEntries.Info;
      }(),
      ...);
  for (std::size_t I = 0; I < NP; ++I) {
    if (!IsIdentifier(T.Props[I].Name))
      throw "a property name is an identifier";
    for (std::size_t J = 0; J < I; ++J)
      if (T.Props[I].Name == T.Props[J].Name)
        throw "a class publishes a property name once";
  }
  for (std::size_t I = 0; I < NM; ++I)
    for (std::size_t J = 0; J < I; ++J)
      if (T.Methods[I].Name == T.Methods[J].Name)
        throw "a class publishes a method name once";
  return T;
}

template <class T>
TComponent* NewComponentOf(TComponent* AOwner, bool ALoading);
template <class T>
TCollectionItem* NewItemOf(TCollection* ACollection);

template <class TSelf, class TT>
constexpr TClassInfo MakeClassInfo(const TT& ATables)
{
  TClassInfo I;
  I.Name = TSelf::ZRClassName;
  I.ParentFn = &TSelf::inherited::StaticClass;
  I.OwnProps = ATables.Props;
  I.OwnMethods = ATables.Methods;
  if constexpr (!std::is_abstract_v<TSelf> && std::is_base_of_v<TComponent, TSelf> &&
                std::is_constructible_v<TSelf, TComponent*>)
    I.NewComponent = &NewComponentOf<TSelf>;
  if constexpr (!std::is_abstract_v<TSelf> && std::is_base_of_v<TCollectionItem, TSelf> &&
                std::is_constructible_v<TSelf, TCollection*>)
    I.NewItem = &NewItemOf<TSelf>;
  return I;
}

} // namespace ZRPublish
