/*
 * Reads and writes the published properties of TPersistent objects through their class metadata. A
 * name is looked up along the class's parent chain, with ASCII letters matched regardless of case.
 * Each typed getter or setter first checks that the property's storage kind fits and, for setters,
 * that a setter exists. It then applies rules for the value (ranges, set bits, object class,
 * method signature) and only after that calls the accessor held in TPropAccess. String properties
 * convert between UTF-8 and UTF-16 when the stored form differs from the one asked for. The
 * overloads taking a name resolve it with FindPropInfo and then call the overloads taking a
 * TPropInfo.
 */
#include "platform/TypInfo.h"

#include "platform/Classes.h"
#include "platform/Exceptions.h"

// Only ASCII A-Z are folded to lower case; every other byte, including the bytes of UTF-8
// sequences, must match exactly. Folding never changes the length, so different sizes are unequal
// at once. Example: "Width" and "WIDTH" are equal, while "Ä" and "ä" are not.
bool SameText(std::string_view A, std::string_view B) noexcept
{
  if (A.size() != B.size())
    return false;
  if (A == B)
    return true;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'A' && X <= 'Z')
      X = static_cast<char>(X - 'A' + 'a');
    if (Y >= 'A' && Y <= 'Z')
      Y = static_cast<char>(Y - 'A' + 'a');
    if (X != Y)
      return false;
  }
  return true;
}

// With a property the message names it, as in "Invalid class typecast: Owner"; with null it is the
// bare text.
void ZRPublish::RaiseObjectClass(const TPropInfo* AProp)
{
  if (AProp)
    throw EInvalidCast(Format("%s: %.*s", SInvalidCast, int(AProp->Name.size()), AProp->Name.data()));
  throw EInvalidCast(SInvalidCast);
}

// Compares by address and starts at this class, so every class inherits from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& AClass) const noexcept
{
  for (const TClassInfo* C = this; C; C = C->Parent())
    if (C == &AClass)
      return true;
  return false;
}

// Unlike FindProp, this compares names case-sensitively.
bool TClassInfo::InheritsFrom(std::string_view AName) const noexcept
{
  for (const TClassInfo* C = this; C; C = C->Parent())
    if (C->Name == AName)
      return true;
  return false;
}

// The most derived class is searched first, so a property redeclared in a descendant hides the
// ancestor's. Within one class the first match in OwnProps wins. The returned pointer points into
// the metadata.
const TPropInfo* TClassInfo::FindProp(std::string_view AName) const noexcept
{
  for (const TClassInfo* C = this; C; C = C->Parent())
    for (const TPropInfo& P : C->OwnProps)
      if (SameText(P.Name, AName))
        return &P;
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(std::string_view AName) const noexcept
{
  for (const TClassInfo* C = this; C; C = C->Parent())
    for (const TMethodInfo& M : C->OwnMethods)
      if (SameText(M.Name, AName))
        return &M;
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethodByCode(const void* ACode) const noexcept
{
  for (const TClassInfo* C = this; C; C = C->Parent())
    for (const TMethodInfo& M : C->OwnMethods)
      if (M.Code == ACode)
        return &M;
  return nullptr;
}

// The chain is collected child-first and then walked in reverse, so ancestors' properties come
// first: for A with child B, A's properties are followed by B's. A name redeclared in B appears
// twice.
std::vector<const TPropInfo*> TClassInfo::GetProps() const
{
  std::vector<const TClassInfo*> Chain;
  for (const TClassInfo* C = this; C; C = C->Parent())
    Chain.push_back(C);
  std::vector<const TPropInfo*> Result;
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
    for (const TPropInfo& P : (*It)->OwnProps)
      Result.push_back(&P);
  return Result;
}

namespace {

// The message names the property's type, not the property.
[[noreturn]] void RaiseKind(const TPropInfo& AProp)
{
  throw EPropertyConvertError(Format("Invalid property type: %.*s", int(AProp.PropType->Name.size()),
                                     AProp.PropType->Name.data()));
}

[[noreturn]] void RaiseReadOnly(const TPropInfo& AProp)
{
  throw EPropertyError(Format("Property %.*s is read-only", int(AProp.Name.size()), AProp.Name.data()));
}

void CheckStorage(const TPropInfo& AProp, TPropStorage AStorage)
{
  if (AProp.PropType->Storage != AStorage)
    RaiseKind(AProp);
}

// Storage is checked before the setter, so a read-only property of the wrong kind reports the kind
// error. The setter is returned so the caller can make its own checks before calling it.
template <class F>
F CheckSetter(const TPropInfo& AProp, TPropStorage AStorage, F ASetter)
{
  CheckStorage(AProp, AStorage);
  if (!ASetter)
    RaiseReadOnly(AProp);
  return ASetter;
}

// A high surrogate followed by a low one forms one code point, and a lone surrogate becomes
// U+FFFD. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as
// F0 9F 98 80.
std::string Utf16ToUtf8Lossless(const std::u16string& A)
{
  std::string R;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char32_t C = A[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < A.size() && A[I + 1] >= 0xDC00 && A[I + 1] <= 0xDFFF)
      C = 0x10000 + ((C - 0xD800) << 10) + (A[++I] - 0xDC00);
    else if (C >= 0xD800 && C <= 0xDFFF)
      C = 0xFFFD;
    if (C < 0x80)
      R += static_cast<char>(C);
    else if (C < 0x800) {
      R += static_cast<char>(0xC0 | (C >> 6));
      R += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      R += static_cast<char>(0xE0 | (C >> 12));
      R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      R += static_cast<char>(0xF0 | (C >> 18));
      R += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      R += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      R += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return R;
}

// The lead byte alone decides the sequence length, and each following byte adds its low six bits.
// A lead byte that fits no pattern, or that has too few bytes after it, yields U+FFFD and advances
// one byte.
std::u16string Utf8ToUtf16Lossless(std::string_view A)
{
  std::u16string R;
  std::size_t I = 0;
  while (I < A.size()) {
    const unsigned char B = static_cast<unsigned char>(A[I]);
    char32_t C = 0xFFFD;
    std::size_t Len = 1;
    if (B < 0x80)
      C = B;
    else if ((B >> 5) == 6 && I + 1 < A.size())
      C = ((B & 0x1F) << 6) | (A[I + 1] & 0x3F), Len = 2;
    else if ((B >> 4) == 14 && I + 2 < A.size())
      C = ((B & 0x0F) << 12) | ((A[I + 1] & 0x3F) << 6) | (A[I + 2] & 0x3F), Len = 3;
    else if ((B >> 3) == 30 && I + 3 < A.size())
      C = ((B & 0x07) << 18) | ((A[I + 1] & 0x3F) << 12) | ((A[I + 2] & 0x3F) << 6) | (A[I + 3] & 0x3F), Len = 4;
    I += Len;
    // Code points above the BMP become a surrogate pair, so 0x1F600 gives D83D DE00. A value above
    // 0x10FFFF, which an F5..F7 lead byte can produce, becomes U+FFFD.
    if (C >= 0x10000 && C <= 0x10FFFF) {
      C -= 0x10000;
      R += static_cast<char16_t>(0xD800 + (C >> 10));
      R += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
    } else
      R += static_cast<char16_t>(C > 0x10FFFF ? 0xFFFD : C);
  }
  return R;
}

} // namespace

// A null instance gives null. Otherwise the lookup uses the instance's own class, not the static
// type.
const TPropInfo* GetPropInfo(const TPersistent* AInstance, std::string_view AName) noexcept
{
  return AInstance ? AInstance->ClassType().FindProp(AName) : nullptr;
}

const TPropInfo& FindPropInfo(const TPersistent* AInstance, std::string_view AName)
{
  const TPropInfo* P = GetPropInfo(AInstance, AName);
  if (!P)
    throw EPropertyError(Format("Property %.*s does not exist", int(AName.size()), AName.data()));
  return *P;
}

bool IsPublishedProp(const TPersistent* AInstance, std::string_view AName) noexcept
{
  return GetPropInfo(AInstance, AName) != nullptr;
}

// skFunction asks the property's stored procedure for this instance, and any other value counts as
// stored.
bool IsStoredProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  switch (AProp.Stored) {
  case skTrue:
    return true;
  case skFalse:
    return false;
  case skFunction:
    return AProp.StoredProc(AInstance);
  }
  return true;
}

// An ordinal counts as default only when the property declares a default and the value equals it.
// Floats are compared with DefaultFloat without checking HasDefault. Strings, objects, methods and
// variants count as default when empty, null or unassigned.
bool IsDefaultPropertyValue(const TPersistent* AInstance, const TPropInfo& AProp)
{
  const TPropAccess& A = *AProp.Access;
  switch (AProp.PropType->Storage) {
  case psOrdinal:
    return AProp.HasDefault && A.GetOrd(AInstance) == AProp.DefaultOrd;
  case psFloat:
    return A.GetFloat(AInstance) == AProp.DefaultFloat;
  case psString:
    return A.GetStr(AInstance).empty();
  case psWideString:
    return A.GetWideStr(AInstance).empty();
  case psObject:
    return A.GetObj(AInstance) == nullptr;
  case psMethod:
    return !A.GetMethod(AInstance);
  case psVariant:
    return std::holds_alternative<std::monostate>(A.GetVariant(AInstance));
  }
  return false;
}

Int64 GetOrdProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  CheckStorage(AProp, psOrdinal);
  return AProp.Access->GetOrd(AInstance);
}

void SetOrdProp(TPersistent* AInstance, const TPropInfo& AProp, Int64 AValue)
{
  auto Set = CheckSetter(AProp, psOrdinal, AProp.Access->SetOrd);
  const TTypeInfo& T = *AProp.PropType;
  // The range check runs before the setter, so a rejected value leaves the instance unchanged.
  bool InRange = AValue >= T.MinValue && AValue <= T.MaxValue;
  // For a set, only the bits below the number of names may be set: with 3 names the values 0..7
  // pass and 8 throws ERangeError. With 64 or more names every value passes, which also keeps the
  // shift below 64.
  if (T.Kind == tkSet)
    InRange = T.Names.size() >= 64 || (static_cast<UInt64>(AValue) >> T.Names.size()) == 0;
  if (!InRange)
    throw ERangeError(Format("Value %lld is out of range for property %.*s", static_cast<long long>(AValue),
                             int(AProp.Name.size()), AProp.Name.data()));
  Set(AInstance, AValue);
}

Real GetFloatProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  CheckStorage(AProp, psFloat);
  return AProp.Access->GetFloat(AInstance);
}

void SetFloatProp(TPersistent* AInstance, const TPropInfo& AProp, Real AValue)
{
  CheckSetter(AProp, psFloat, AProp.Access->SetFloat)(AInstance, AValue);
}

std::string GetStrProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  // Wide storage is read and converted to UTF-8. Any other storage besides psString raises the
  // kind error.
  if (AProp.PropType->Storage == psWideString)
    return Utf16ToUtf8Lossless(AProp.Access->GetWideStr(AInstance));
  CheckStorage(AProp, psString);
  return AProp.Access->GetStr(AInstance);
}

void SetStrProp(TPersistent* AInstance, const TPropInfo& AProp, std::string AValue)
{
  // The two string setters pass a value to each other only when the storage is the other form. The
  // receiving setter then finds its own storage and calls the accessor, so they never loop.
  if (AProp.PropType->Storage == psWideString)
    return SetWideStrProp(AInstance, AProp, Utf8ToUtf16Lossless(AValue));
  CheckSetter(AProp, psString, AProp.Access->SetStr)(AInstance, std::move(AValue));
}

std::u16string GetWideStrProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  if (AProp.PropType->Storage == psString)
    return Utf8ToUtf16Lossless(AProp.Access->GetStr(AInstance));
  CheckStorage(AProp, psWideString);
  return AProp.Access->GetWideStr(AInstance);
}

void SetWideStrProp(TPersistent* AInstance, const TPropInfo& AProp, std::u16string AValue)
{
  if (AProp.PropType->Storage == psString)
    return SetStrProp(AInstance, AProp, Utf16ToUtf8Lossless(AValue));
  CheckSetter(AProp, psWideString, AProp.Access->SetWideStr)(AInstance, std::move(AValue));
}

std::string GetEnumProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  if (AProp.PropType->Kind != tkEnumeration)
    RaiseKind(AProp);
  // An ordinal with no name returns its decimal text: 5 with three names gives "5", and -1 gives
  // "-1".
  const Int64 V = GetOrdProp(AInstance, AProp);
  const auto& Names = AProp.PropType->Names;
  if (V < 0 || static_cast<std::size_t>(V) >= Names.size())
    return std::to_string(V);
  return std::string(Names[static_cast<std::size_t>(V)]);
}

void SetEnumProp(TPersistent* AInstance, const TPropInfo& AProp, std::string_view AValue)
{
  if (AProp.PropType->Kind != tkEnumeration)
    RaiseKind(AProp);
  const auto& Names = AProp.PropType->Names;
  // Names match regardless of ASCII case. The index then goes through SetOrdProp, so range checks
  // and the read-only error still apply.
  for (std::size_t I = 0; I < Names.size(); ++I)
    if (SameText(Names[I], AValue))
      return SetOrdProp(AInstance, AProp, static_cast<Int64>(I));
  throw EPropertyConvertError(Format("Invalid enumeration name %.*s for property %.*s", int(AValue.size()),
                                     AValue.data(), int(AProp.Name.size()), AProp.Name.data()));
}

TObject* GetObjectProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  CheckStorage(AProp, psObject);
  return AProp.Access->GetObj(AInstance);
}

void SetObjectProp(TPersistent* AInstance, const TPropInfo& AProp, TObject* AValue)
{
  auto Set = CheckSetter(AProp, psObject, AProp.Access->SetObj);
  // Null is always accepted. The class check runs only when the type names a class, and an object
  // that is not a TPersistent is rejected.
  if (AValue && AProp.PropType->ClassType) {
    const auto* P = dynamic_cast<const TPersistent*>(AValue);
    if (!P || !P->ClassType().InheritsFrom(AProp.PropType->ClassType()))
      ZRPublish::RaiseObjectClass(&AProp);
  }
  Set(AInstance, AValue);
}

TMethod GetMethodProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  CheckStorage(AProp, psMethod);
  return AProp.Access->GetMethod(AInstance);
}

void SetMethodProp(TPersistent* AInstance, const TPropInfo& AProp, const TMethod& AValue)
{
  auto Set = CheckSetter(AProp, psMethod, AProp.Access->SetMethod);
  // A method with null code, which clears the event, skips the signature check. Any other method
  // needs exactly the type's signature.
  if (AValue.Code && AValue.Signature != AProp.PropType->Signature)
    throw EPropertyConvertError(Format("The method does not fit event %.*s", int(AProp.Name.size()),
                                       AProp.Name.data()));
  Set(AInstance, AValue);
}

TVariant GetVariantProp(const TPersistent* AInstance, const TPropInfo& AProp)
{
  CheckStorage(AProp, psVariant);
  return AProp.Access->GetVariant(AInstance);
}

void SetVariantProp(TPersistent* AInstance, const TPropInfo& AProp, TVariant AValue)
{
  CheckSetter(AProp, psVariant, AProp.Access->SetVariant)(AInstance, std::move(AValue));
}

// Each overload taking a name resolves it first, so a missing name or a null instance throws
// EPropertyError before any kind check is made.
Int64 GetOrdProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetOrdProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetOrdProp(TPersistent* AInstance, std::string_view AName, Int64 AValue)
{
  SetOrdProp(AInstance, FindPropInfo(AInstance, AName), AValue);
}
Real GetFloatProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetFloatProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetFloatProp(TPersistent* AInstance, std::string_view AName, Real AValue)
{
  SetFloatProp(AInstance, FindPropInfo(AInstance, AName), AValue);
}
std::string GetStrProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetStrProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetStrProp(TPersistent* AInstance, std::string_view AName, std::string AValue)
{
  SetStrProp(AInstance, FindPropInfo(AInstance, AName), std::move(AValue));
}
std::string GetEnumProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetEnumProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetEnumProp(TPersistent* AInstance, std::string_view AName, std::string_view AValue)
{
  SetEnumProp(AInstance, FindPropInfo(AInstance, AName), AValue);
}
TObject* GetObjectProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetObjectProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetObjectProp(TPersistent* AInstance, std::string_view AName, TObject* AValue)
{
  SetObjectProp(AInstance, FindPropInfo(AInstance, AName), AValue);
}
TMethod GetMethodProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetMethodProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetMethodProp(TPersistent* AInstance, std::string_view AName, const TMethod& AValue)
{
  SetMethodProp(AInstance, FindPropInfo(AInstance, AName), AValue);
}
TVariant GetVariantProp(const TPersistent* AInstance, std::string_view AName)
{
  return GetVariantProp(AInstance, FindPropInfo(AInstance, AName));
}
void SetVariantProp(TPersistent* AInstance, std::string_view AName, TVariant AValue)
{
  SetVariantProp(AInstance, FindPropInfo(AInstance, AName), std::move(AValue));
}
