/*
 * Serializes a component tree into a tagged binary stream and reads it back. TWriter appends a
 * signature and then the root component; each component is its class name, its name, a property
 * list ended by a zero byte, and its children ended by a zero byte. Each property is a
 * length-prefixed path followed by one tagged value. TReader walks the same layout over a byte
 * span with a position cursor and a nesting counter, creating or reusing components and setting
 * properties through their type info; ReadRootComponent undoes what it did if anything fails. The
 * text helpers convert between UTF-8, UTF-16 and Latin-1 for the string kinds that are stored.
 */
#include "platform/ComponentStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

//===----------------------------------------------------------------------===//
// Text encodings
//===----------------------------------------------------------------------===//

namespace {

/// Decodes the code point at AText[AIndex] (advancing AIndex); false for a
/// malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view AText, std::size_t& AIndex, char32_t& ACode) noexcept
{
  // Bytes are read as unsigned so that values of 0x80 and above compare correctly against the
  // masks below.
  const auto B = [&](std::size_t I) { return static_cast<unsigned char>(AText[I]); };
  const unsigned char Lead = B(AIndex);
  std::size_t Len;
  char32_t C, Min;
  // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give lengths 1 to 4; a continuation byte
  // or any other lead falls to the final else. Min is the smallest code point that needs that
  // length, and it is used to reject overlong forms: C0 80 decodes to 0, which is below 0x80, so
  // it fails.
  if (Lead < 0x80) {
    ACode = Lead;
    ++AIndex;
    return true;
  } else if ((Lead & 0xE0) == 0xC0) {
    Len = 2, C = Lead & 0x1F, Min = 0x80;
  } else if ((Lead & 0xF0) == 0xE0) {
    Len = 3, C = Lead & 0x0F, Min = 0x800;
  } else if ((Lead & 0xF8) == 0xF0) {
    Len = 4, C = Lead & 0x07, Min = 0x10000;
  } else
    return false;
  // The caller guarantees AIndex < size; this check keeps every AText[AIndex + I] in range for
  // truncated sequences.
  if (AText.size() - AIndex < Len)
    return false;
  for (std::size_t I = 1; I < Len; ++I) {
    if ((B(AIndex + I) & 0xC0) != 0x80)
      return false;
    // Each continuation byte adds six bits. For E2 82 AC, C goes 0x2, then 0x82, then 0x20AC.
    C = (C << 6) | (B(AIndex + I) & 0x3F);
  }
  // Code points 0xD800 to 0xDFFF are UTF-16 surrogate halves and are not valid on their own in
  // UTF-8.
  if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF))
    return false;
  AIndex += Len;
  ACode = C;
  return true;
}

// Does not validate C. The callers pass decoded code points, combined surrogate pairs or Latin-1
// bytes, all at most 0x10FFFF. Example: 0xE9 becomes C3 A9.
void AppendUtf8(std::string& AOut, char32_t C)
{
  if (C < 0x80)
    AOut += static_cast<char>(C);
  else if (C < 0x800) {
    AOut += static_cast<char>(0xC0 | (C >> 6));
    AOut += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    AOut += static_cast<char>(0xE0 | (C >> 12));
    AOut += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (C >> 18));
    AOut += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Empty text counts as valid.
bool IsValidUtf8(std::string_view AText) noexcept
{
  std::size_t I = 0;
  char32_t C;
  while (I < AText.size())
    if (!NextCodePoint(AText, I, C))
      return false;
  return true;
}

// True for one or more segments separated by single dots, each starting with a letter or '_' and
// continuing with letters, digits or '_'. "Font.Name" passes; "", ".a", "a.", "a..b" and "1a"
// fail.
bool IsDottedIdent(std::string_view AName)
{
  bool SegmentStart = true;
  for (const char C : AName) {
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    if (C == '.') {
      if (SegmentStart)
        return false;
      SegmentStart = true;
    } else if (Letter || (!SegmentStart && C >= '0' && C <= '9'))
      SegmentStart = false;
    else
      return false;
  }
  // SegmentStart is still true for an empty name and after a trailing dot.
  return !SegmentStart;
}

// Copies a view so that it can be concatenated or passed through c_str().
std::string Str(std::string_view A) { return std::string(A); }

} // namespace

// Empty text counts as ASCII.
bool IsAscii(std::string_view AText) noexcept
{
  for (char C : AText)
    if (static_cast<unsigned char>(C) >= 0x80)
      return false;
  return true;
}

// Throws EConvertError on an unpaired surrogate. The reserve is only a lower bound, because
// non-ASCII units grow to two or three bytes.
std::string Utf16ToUtf8(std::u16string_view AText)
{
  std::string R;
  R.reserve(AText.size());
  for (std::size_t I = 0; I < AText.size(); ++I) {
    char32_t C = AText[I];
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (I + 1 >= AText.size() || AText[I + 1] < 0xDC00 || AText[I + 1] > 0xDFFF)
        throw EConvertError("Invalid UTF-16 text");
      // Combines a pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      C = 0x10000 + ((C - 0xD800) << 10) + (AText[++I] - 0xDC00);
    } else if (C >= 0xDC00 && C <= 0xDFFF)
      throw EConvertError("Invalid UTF-16 text");
    AppendUtf8(R, C);
  }
  return R;
}

// Throws EConvertError on malformed UTF-8; code points above 0xFFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view AText)
{
  std::u16string R;
  R.reserve(AText.size());
  std::size_t I = 0;
  char32_t C;
  while (I < AText.size()) {
    if (!NextCodePoint(AText, I, C))
      throw EConvertError("Invalid UTF-8 text");
    // The reverse of the pair arithmetic: 0x1F600 - 0x10000 = 0xF600, so the units are 0xD800 +
    // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (C >= 0x10000) {
      C -= 0x10000;
      R += static_cast<char16_t>(0xD800 + (C >> 10));
      R += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
    } else
      R += static_cast<char16_t>(C);
  }
  return R;
}

// Each byte is taken as the code point U+0000 to U+00FF. Pure ASCII is already valid UTF-8 and is
// returned as a copy.
std::string Latin1ToUtf8(std::string_view AText)
{
  if (IsAscii(AText))
    return std::string(AText);
  std::string R;
  R.reserve(AText.size());
  for (char C : AText)
    AppendUtf8(R, static_cast<unsigned char>(C));
  return R;
}

// The inverse of Latin1ToUtf8; it throws on malformed input and on any code point above 0xFF.
std::string Utf8ToLatin1(std::string_view AText)
{
  std::string R;
  R.reserve(AText.size());
  std::size_t I = 0;
  char32_t C;
  while (I < AText.size()) {
    if (!NextCodePoint(AText, I, C))
      throw EConvertError("Invalid UTF-8 text");
    if (C > 0xFF)
      throw EConvertError("Text not representable in 8 bits");
    R += static_cast<char>(C);
  }
  return R;
}

// Names is indexed by tag value and must list every tag up to MaxValueType in enumerator order.
// Any other byte is described by its number.
std::string ValueTypeName(Byte AValue)
{
  static constexpr const char* Names[] = {
      "vaNull",   "vaList",  "vaInt8",     "vaInt16",  "vaInt32",    "vaExtended", "vaString", "vaIdent",
      "vaFalse",  "vaTrue",  "vaBinary",   "vaSet",    "vaLString",  "vaNil",      "vaCollection",
      "vaSingle", "vaCurrency", "vaDate",  "vaWString", "vaInt64",   "vaUTF8String", "vaDouble"};
  if (AValue <= MaxValueType)
    return Names[AValue];
  return "value kind " + std::to_string(AValue);
}

//===----------------------------------------------------------------------===//
// TWriter
//===----------------------------------------------------------------------===//

template <class T>
void TWriter::WriteLE(T AValue)
{
  using U = std::make_unsigned_t<T>;
  // Converting to unsigned first makes the right shifts well defined for negative values. Bytes go
  // out low first: int16 -2 is 0xFFFE, written as FE FF.
  const U V = static_cast<U>(AValue);
  for (std::size_t I = 0; I < sizeof(T); ++I)
    FOut.push_back(static_cast<Byte>(V >> (8 * I)));
}

// FTopValues counts the values started at list depth zero since the last WritePropName;
// CheckOneValue requires exactly one. Values inside a list do not count.
void TWriter::BeginValue() noexcept
{
  if (FListDepth == 0)
    ++FTopValues;
}

// Emits only the tag byte and counts nothing; the public writers call BeginValue first.
void TWriter::WriteValue(TValueType AValue)
{
  FOut.push_back(AValue);
}

void TWriter::WriteRaw(const void* AData, std::size_t ASize)
{
  const auto* P = static_cast<const Byte*>(AData);
  FOut.insert(FOut.end(), P, P + ASize);
}

// A short string has a single length byte and no tag. It is used for class, component, identifier
// and set-element names, so anything over 255 bytes throws.
void TWriter::WriteStr(std::string_view AValue)
{
  if (AValue.size() > 255)
    throw EWriteError(Format("Name too long to store: %.40s...", Str(AValue).c_str()));
  FOut.push_back(static_cast<Byte>(AValue.size()));
  WriteRaw(AValue.data(), AValue.size());
}

// ReadSignature expects the signature bytes followed by this version byte.
void TWriter::WriteSignature()
{
  WriteRaw(StreamSignature, sizeof StreamSignature);
  FOut.push_back(StreamVersion);
}

// The whole list counts as one top-level value; its contents do not, because FListDepth is above
// zero.
void TWriter::WriteListBegin()
{
  BeginValue();
  WriteValue(vaList);
  ++FListDepth;
}

// A list ends with the vaNull tag, which is also what EndOfList looks for.
void TWriter::WriteListEnd()
{
  if (FListDepth == 0)
    throw EWriteError("List end without a list");
  --FListDepth;
  WriteValue(vaNull);
}

// Picks the narrowest width that holds the value: 100 gives vaInt8 64, 200 gives vaInt16 C8 00,
// and 70000 gives vaInt32.
void TWriter::WriteInteger(Int64 AValue)
{
  BeginValue();
  if (AValue >= INT8_MIN && AValue <= INT8_MAX) {
    WriteValue(vaInt8);
    WriteLE(static_cast<std::int8_t>(AValue));
  } else if (AValue >= INT16_MIN && AValue <= INT16_MAX) {
    WriteValue(vaInt16);
    WriteLE(static_cast<std::int16_t>(AValue));
  } else if (AValue >= INT32_MIN && AValue <= INT32_MAX) {
    WriteValue(vaInt32);
    WriteLE(static_cast<std::int32_t>(AValue));
  } else {
    WriteValue(vaInt64);
    WriteLE(AValue);
  }
}

void TWriter::WriteBoolean(bool AValue)
{
  BeginValue();
  WriteValue(AValue ? vaTrue : vaFalse);
}

// Doubles are stored as 80-bit extended through DoubleToExtended; ReadFloat converts them back.
void TWriter::WriteFloat(Real AValue)
{
  WriteExtended(DoubleToExtended(AValue));
}

void TWriter::WriteExtended(const TExtended80& AValue)
{
  BeginValue();
  WriteValue(vaExtended);
  WriteRaw(AValue.Bytes.data(), AValue.Bytes.size());
}

void TWriter::WriteSingle(Single AValue)
{
  BeginValue();
  WriteValue(vaSingle);
  WriteLE(std::bit_cast<std::uint32_t>(AValue));
}

void TWriter::WriteDouble(Real AValue)
{
  BeginValue();
  WriteValue(vaDouble);
  WriteLE(std::bit_cast<UInt64>(AValue));
}

// The payload is identical to vaDouble and only the tag differs; ReadFloat accepts both.
void TWriter::WriteDate(Real AValue)
{
  BeginValue();
  WriteValue(vaDate);
  WriteLE(std::bit_cast<UInt64>(AValue));
}

// AScaled is the value already multiplied by 10000; ReadFloat divides by 10000 and ReadCurrency
// returns the scaled integer unchanged.
void TWriter::WriteCurrency(Int64 AScaled)
{
  BeginValue();
  WriteValue(vaCurrency);
  WriteLE(AScaled);
}

// Pure ASCII of up to 255 bytes becomes vaString with a one-byte length, and longer ASCII becomes
// vaLString with a four-byte length. Anything with a byte of 0x80 or above must be valid UTF-8 and
// becomes vaUTF8String. The reader decodes vaString and vaLString as Latin-1, which matches ASCII
// byte for byte. Example: "é" (C3 A9) is written as vaUTF8String with length 2.
void TWriter::WriteString(std::string_view AValue)
{
  if (AValue.size() > std::numeric_limits<std::uint32_t>::max())
    throw EWriteError("String too long to store");
  BeginValue();
  if (IsAscii(AValue)) {
    if (AValue.size() <= 255) {
      WriteValue(vaString);
      FOut.push_back(static_cast<Byte>(AValue.size()));
    } else {
      WriteValue(vaLString);
      WriteLE(static_cast<std::uint32_t>(AValue.size()));
    }
  } else {
    if (!IsValidUtf8(AValue))
      throw EWriteError("Invalid UTF-8 text cannot be stored");
    WriteValue(vaUTF8String);
    WriteLE(static_cast<std::uint32_t>(AValue.size()));
  }
  WriteRaw(AValue.data(), AValue.size());
}

void TWriter::WriteWideString(std::u16string_view AValue)
{
  // The limit is halved so that the byte count, units times two, also fits the 32-bit length the
  // reader multiplies back.
  if (AValue.size() > std::numeric_limits<std::uint32_t>::max() / 2)
    throw EWriteError("String too long to store");
  BeginValue();
  WriteValue(vaWString);
  WriteLE(static_cast<std::uint32_t>(AValue.size()));
  // Each UTF-16 unit is written low byte first, matching the reader's B[2*I] | B[2*I+1] << 8.
  for (char16_t C : AValue)
    WriteLE(static_cast<std::uint16_t>(C));
}

// The names nil, True, False and Null, matched without regard to case, become tag-only values;
// ReadIdent returns them with this casing. Because True and False share the boolean tags,
// ReadBoolean accepts them too.
void TWriter::WriteIdent(std::string_view AValue)
{
  BeginValue();
  if (SameText(AValue, "nil"))
    WriteValue(vaNil);
  else if (SameText(AValue, "True"))
    WriteValue(vaTrue);
  else if (SameText(AValue, "False"))
    WriteValue(vaFalse);
  else if (SameText(AValue, "Null"))
    WriteValue(vaNull);
  else {
    WriteValue(vaIdent);
    WriteStr(AValue);
  }
}

// Element names are followed by an empty short string as the terminator, so an empty element name
// would end the set early and is rejected.
void TWriter::WriteSet(std::span<const std::string_view> ANames)
{
  BeginValue();
  WriteValue(vaSet);
  for (std::string_view N : ANames) {
    if (N.empty())
      throw EWriteError("A set element has no name");
    WriteStr(N);
  }
  WriteStr("");
}

// Stored as a four-byte length followed by the bytes.
void TWriter::WriteBinary(std::span<const Byte> AData)
{
  if (AData.size() > std::numeric_limits<std::uint32_t>::max())
    throw EWriteError("Binary data too long to store");
  BeginValue();
  WriteValue(vaBinary);
  WriteLE(static_cast<std::uint32_t>(AData.size()));
  WriteRaw(AData.data(), AData.size());
}

void TWriter::WriteVariant(const TVariant& AValue)
{
  // std::monostate maps to vaNil and TNullVariant to vaNull. Each other alternative goes to the
  // typed writer for its type, and the last branch takes whatever remains as a string.
  std::visit(
      [this](const auto& V) {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          BeginValue();
          WriteValue(vaNil);
        } else if constexpr (std::is_same_v<T, TNullVariant>) {
          BeginValue();
          WriteValue(vaNull);
        } else if constexpr (std::is_same_v<T, bool>)
          WriteBoolean(V);
        else if constexpr (std::is_same_v<T, Int64>)
          WriteInteger(V);
        else if constexpr (std::is_same_v<T, Real>)
          WriteFloat(V);
        else
          WriteString(V);
      },
      AValue);
}

// Each item is written as vaList, then the item's properties, then vaNull, and the collection ends
// with one more vaNull. The reader stops an item's properties at a zero byte, which is where this
// vaNull lands, so that tag must be zero. FPropPath is cleared so that item property names are
// relative to the item. The counters are saved because each item property's WritePropName resets
// them; restoring them makes the whole collection the single value of the enclosing property.
void TWriter::WriteCollection(const TCollection& ACollection)
{
  BeginValue();
  WriteValue(vaCollection);
  const Integer SavedDepth = FListDepth, SavedTop = FTopValues;
  std::string SavedPath = std::move(FPropPath);
  for (Integer I = 0; I < ACollection.Count(); ++I) {
    FPropPath.clear();
    WriteValue(vaList);
    WriteProperties(ACollection.Items(I));
    WriteValue(vaNull);
  }
  WriteValue(vaNull);
  FPropPath = std::move(SavedPath);
  FListDepth = SavedDepth;
  FTopValues = SavedTop;
}

// The byte count covers the prefix and the name together: prefix "Font." with name "Size" gives
// length 9 followed by "Font.Size".
void TWriter::WritePropName(std::string_view AName)
{
  const std::size_t Len = FPropPath.size() + AName.size();
  if (Len > 255)
    throw EWriteError(Format("Property path too long to store: %s%.*s", FPropPath.c_str(), int(AName.size()),
                             AName.data()));
  FOut.push_back(static_cast<Byte>(Len));
  WriteRaw(FPropPath.data(), FPropPath.size());
  WriteRaw(AName.data(), AName.size());
  // Resetting the counters starts a fresh count for this property's value, which CheckOneValue
  // later inspects.
  FListDepth = 0;
  FTopValues = 0;
}

// Passes only when every list has been closed and exactly one top-level value was written after
// the name.
void TWriter::CheckOneValue(std::string_view AName) const
{
  if (FListDepth != 0 || FTopValues != 1)
    throw EWriteError(Format("Property %s%.*s must write exactly one value (a list for several)",
                             FPropPath.c_str(), int(AName.size()), AName.data()));
}

namespace {
// Visits the parent's properties first, so inherited properties come before the class's own in the
// stream.
template <class F>
void ForEachProp(const TClassInfo& AClass, const F& AProc)
{
  if (const TClassInfo* P = AClass.Parent())
    ForEachProp(*P, AProc);
  for (const TPropInfo& Prop : AClass.OwnProps)
    AProc(Prop);
}

// Decided by type name only; float properties of these types are stored as vaDate.
bool IsDateType(const TTypeInfo& AType)
{
  return AType.Name == "TDateTime" || AType.Name == "TDate" || AType.Name == "TTime";
}
} // namespace

// FObjects is the stack of objects being written. It bounds the depth and lets WriteProperty skip
// an object that is already on it. Published properties come first, then whatever DefineProperties
// adds through DefineProperty and DefineBinaryProperty on this writer.
void TWriter::WriteProperties(TPersistent* AInstance)
{
  if (FObjects.size() >= static_cast<std::size_t>(MaxStreamNesting))
    throw EWriteError("Sub-objects nested too deep to store");
  FObjects.push_back(AInstance);
  ForEachProp(AInstance->ClassType(), [&](const TPropInfo& P) { WriteProperty(AInstance, P); });
  AInstance->DefineProperties(*this);
  FObjects.pop_back();
}

void TWriter::WriteProperty(TPersistent* AInstance, const TPropInfo& AProp)
{
  if (!IsStoredProp(AInstance, AProp))
    return;
  const TTypeInfo& T = *AProp.PropType;
  const TPropAccess& A = *AProp.Access;
  // Object properties are handled before the Writable check, so a read-only property can still
  // contribute its sub-object's or collection's contents.
  if (T.Storage == psObject) {
    TObject* V = A.GetObj(AInstance);
    if (!V)
      return;
    if (auto* Coll = dynamic_cast<TCollection*>(V)) {
      // A nil object or an empty collection writes nothing at all, not even the name.
      if (Coll->Count() == 0)
        return;
      WritePropName(AProp.Name);
      WriteCollection(*Coll);
      return;
    }
    auto* Sub = dynamic_cast<TPersistent*>(V);
    // Components are not sub-objects: references between components are not
    // stored. An object already being written (a cycle) is written once.
    if (!Sub || dynamic_cast<TComponent*>(Sub) || std::find(FObjects.begin(), FObjects.end(), Sub) != FObjects.end())
      return;
    // A plain sub-object has no value of its own; its properties are written with "Name."
    // prepended, and the prefix is cut back afterwards.
    const std::size_t Saved = FPropPath.size();
    FPropPath.append(AProp.Name);
    FPropPath += '.';
    WriteProperties(Sub);
    FPropPath.resize(Saved);
    return;
  }
  // Non-object properties that cannot be set back, or that hold their default, are left out.
  if (!AProp.Writable() || IsDefaultPropertyValue(AInstance, AProp))
    return;
  if (T.Storage == psMethod) {
    // Only a published method of the root can be named in the stream.
    const TMethod M = A.GetMethod(AInstance);
    // Only a method bound to the root can be written, and only if the root's class can give it a
    // name; any other method is left out.
    if (!FRoot || M.Data != static_cast<TObject*>(FRoot))
      return;
    const TMethodInfo* Info = FRoot->ClassType().FindMethodByCode(M.Code);
    if (!Info)
      return;
    WritePropName(AProp.Name);
    WriteIdent(Info->Name);
    return;
  }
  WritePropName(AProp.Name);
  switch (T.Kind) {
  case tkEnumeration: {
    const Int64 V = A.GetOrd(AInstance);
    // bool is stored as vaTrue or vaFalse; other enumerations are stored by name, with the ordinal
    // used as an index into T.Names.
    if (&T == TypeInfo<bool>())
      WriteBoolean(V != 0);
    else if (V >= 0 && static_cast<std::size_t>(V) < T.Names.size())
      WriteIdent(T.Names[static_cast<std::size_t>(V)]);
    else
      throw EWriteError(Format("Property %.*s holds no value of its type", int(AProp.Name.size()), AProp.Name.data()));
    break;
  }
  case tkSet: {
    const UInt64 Bits = static_cast<UInt64>(A.GetOrd(AInstance));
    std::vector<std::string_view> Names;
    for (std::size_t I = 0; I < T.Names.size(); ++I)
      if ((Bits >> I) & 1)
        Names.push_back(T.Names[I]);
    WriteSet(Names);
    break;
  }
  case tkChar: {
    // Written as a one-byte vaString holding the raw byte. The reader decodes vaString as Latin-1,
    // so byte 0xE9 comes back as U+00E9.
    BeginValue();
    WriteValue(vaString);
    FOut.push_back(1);
    FOut.push_back(static_cast<Byte>(A.GetOrd(AInstance)));
    break;
  }
  case tkWChar: {
    const char16_t C = static_cast<char16_t>(A.GetOrd(AInstance));
    // An ASCII character is stored as a short string and anything else as a one-unit wide string.
    // ReadPropValue accepts both forms, or an integer.
    if (C < 0x80)
      WriteString(std::string(1, static_cast<char>(C)));
    else
      WriteWideString(std::u16string_view(&C, 1));
    break;
  }
  case tkFloat: {
    const Real V = A.GetFloat(AInstance);
    // Single-precision floats keep their own tag, date types use vaDate, and every other float is
    // stored as extended.
    if (T.FloatType == ftSingle)
      WriteSingle(static_cast<Single>(V));
    else if (IsDateType(T))
      WriteDate(V);
    else
      WriteFloat(V);
    break;
  }
  case tkWString:
    WriteWideString(A.GetWideStr(AInstance));
    break;
  case tkString:
  case tkLString:
  case tkUString:
    WriteString(A.GetStr(AInstance));
    break;
  case tkVariant:
    WriteVariant(A.GetVariant(AInstance));
    break;
  default: // tkInteger, tkInt64
    WriteInteger(A.GetOrd(AInstance));
    break;
  }
}

// The read callback is unused while writing. When AHasData is false nothing is written; otherwise
// the callback must produce exactly one value.
void TWriter::DefineProperty(std::string_view AName, TFunctionRef<void(TReader&)>,
                             TFunctionRef<void(TWriter&)> AWriteData, bool AHasData)
{
  if (!AHasData)
    return;
  WritePropName(AName);
  AWriteData(*this);
  CheckOneValue(AName);
}

void TWriter::DefineBinaryProperty(std::string_view AName, TFunctionRef<void(std::span<const Byte>)>,
                                   TFunctionRef<void(std::vector<Byte>&)> AWriteData, bool AHasData)
{
  if (!AHasData)
    return;
  // The data is gathered before the name is written, so a throwing callback leaves no name without
  // a value.
  std::vector<Byte> Data;
  AWriteData(Data);
  WritePropName(AName);
  WriteBinary(Data);
}

// Writes the class name, the component name, its properties and a zero byte, then its children and
// another zero byte. The csWriting flag goes back to its earlier value whether this returns or
// throws, so a nested write of an already-flagged component keeps it set.
void TWriter::WriteComponent(TComponent* AComponent)
{
  if (FObjects.size() >= static_cast<std::size_t>(MaxStreamNesting))
    throw EWriteError("Components nested too deep to store");
  const bool WasWriting = AComponent->FComponentState.Contains(csWriting);
  AComponent->SetState(csWriting, true);
  try {
    WriteStr(AComponent->ClassName());
    WriteStr(AComponent->GetName());
    WriteProperties(AComponent);
    FOut.push_back(0);
    // Pushing the component here makes every level of children count against MaxStreamNesting.
    FObjects.push_back(AComponent); // children count towards the nesting
    AComponent->GetChildren([this](TComponent* AChild) { WriteComponent(AChild); }, FRoot);
    FObjects.pop_back();
    FOut.push_back(0);
  } catch (...) {
    AComponent->SetState(csWriting, WasWriting);
    throw;
  }
  AComponent->SetState(csWriting, WasWriting);
}

// FRoot is set before anything is written, so method properties can be named and children can be
// enumerated relative to the root.
void TWriter::WriteRootComponent(TComponent* ARoot)
{
  FRoot = ARoot;
  WriteSignature();
  WriteComponent(ARoot);
}

std::vector<Byte> WriteComponentToBytes(TComponent* ARoot)
{
  std::vector<Byte> Out;
  TWriter Writer(Out);
  Writer.WriteRootComponent(ARoot);
  return Out;
}

//===----------------------------------------------------------------------===//
// TReader
//===----------------------------------------------------------------------===//

struct TReader::TLoadState
{
  // RootCreated decides during cleanup whether the root itself is freed or only restored.
  TComponent* Root = nullptr;
  bool RootCreated = false;
  /// Every component read, in stream order, and whether it was created here.
  std::vector<std::pair<TComponent*, bool>> Loaded;
  // The cached name is a view into the stream bytes, so it stays valid as long as the reader's
  // data does.
  std::string_view LastClassName; ///< a one-entry cache of the registry
  const TClassInfo* LastClass = nullptr;
};

// Always throws. Code after a call to it, including the switch defaults with no return, relies on
// that.
void TReader::Error(std::string_view AWhat, std::size_t AOffset) const
{
  throw EReadError(Format("Invalid stream format: %.*s at byte %zu", int(AWhat.size()), AWhat.data(), AOffset));
}

namespace {
// Unlike Error, adds no "Invalid stream format" prefix; it is used for mismatches between the
// stream and the objects.
[[noreturn]] void ErrorAt(std::string_view AText, std::size_t AOffset)
{
  throw EReadError(Format("%.*s at byte %zu", int(AText.size()), AText.data(), AOffset));
}
} // namespace

// Names the tag found at AOffset, or the end of the stream when AOffset is past the data.
void TReader::KindError(const char* AExpected, std::size_t AOffset) const
{
  const std::string Found = AOffset < FData.size() ? ValueTypeName(FData[AOffset]) : "the end of the stream";
  Error(Format("%s expected, found %s", AExpected, Found.c_str()), AOffset);
}

// FNesting counts the open lists, collections and components, and each Enter is paired with a
// Leave. On overflow the increment is undone before throwing, so the count stays balanced.
void TReader::Enter(std::size_t AAt)
{
  if (++FNesting > MaxStreamNesting) {
    --FNesting;
    Error(Format("nesting deeper than %d", MaxStreamNesting), AAt);
  }
}

std::span<const Byte> TReader::ReadRaw(std::size_t ACount, const char* AWhat)
{
  // Compares against the bytes left instead of adding FPos + ACount, so a huge count cannot
  // overflow; FPos never exceeds the data size.
  if (FData.size() - FPos < ACount)
    Error(Format("%s runs past the end of the stream (%zu bytes, %zu left)", AWhat, ACount, FData.size() - FPos),
          FPos);
  // The span views FData directly, so it is valid only as long as the underlying bytes.
  const auto R = FData.subspan(FPos, ACount);
  FPos += ACount;
  return R;
}

template <class T>
T TReader::ReadLE()
{
  const auto B = ReadRaw(sizeof(T), "number");
  std::make_unsigned_t<T> V = 0;
  // Builds the value from the last byte down: FE FF gives 0xFF and then 0xFFFE, which the cast
  // turns into int16 -2.
  for (std::size_t I = sizeof(T); I-- > 0;)
    V = static_cast<decltype(V)>((V << 8) | B[I]);
  return static_cast<T>(V);
}

// The returned view points into the stream data.
std::string_view TReader::ReadStr(const char* AWhat)
{
  const std::size_t Len = ReadRaw(1, AWhat)[0];
  const auto B = ReadRaw(Len, AWhat);
  return {reinterpret_cast<const char*>(B.data()), B.size()};
}

void TReader::ReadSignature()
{
  const std::size_t Start = FPos;
  // Fewer than five bytes, or signature bytes that do not match, give a plain error without an
  // offset; a wrong version is reported at the version byte.
  if (FData.size() - FPos < 5 || std::memcmp(FData.data() + FPos, StreamSignature, 4) != 0)
    throw EReadError("Invalid stream format");
  FPos += 4;
  const Byte Version = FData[FPos];
  if (Version != StreamVersion)
    Error(Format("version %u is not supported (this reader reads version %u)", Version, StreamVersion), Start + 4);
  ++FPos;
}

// Peeks at the tag without consuming it, and rejects bytes above MaxValueType and the end of the
// stream.
TValueType TReader::NextValue()
{
  if (FPos >= FData.size())
    Error("a value expected, the stream ends", FPos);
  const Byte B = FData[FPos];
  if (B > MaxValueType)
    Error("unknown value kind " + std::to_string(B), FPos);
  return static_cast<TValueType>(B);
}

TValueType TReader::ReadValue()
{
  const TValueType T = NextValue();
  ++FPos;
  return T;
}

// Throws instead of returning false when the stream has ended.
bool TReader::EndOfList()
{
  return NextValue() == vaNull;
}

void TReader::ReadListBegin()
{
  const std::size_t Start = FPos;
  if (ReadValue() != vaList)
    KindError("a list start", Start);
  Enter(Start);
}

void TReader::ReadListEnd()
{
  const std::size_t Start = FPos;
  if (ReadValue() != vaNull)
    KindError("a list end", Start);
  // Calls Leave only when nesting is open, so an unmatched list end cannot drive the counter
  // negative.
  if (FNesting > 0)
    Leave();
}

// The tag has already been consumed, so FPos - 1 is its offset.
Int64 TReader::ReadIntegerPayload(TValueType AType)
{
  switch (AType) {
  case vaInt8:
    return ReadLE<std::int8_t>();
  case vaInt16:
    return ReadLE<std::int16_t>();
  case vaInt32:
    return ReadLE<std::int32_t>();
  case vaInt64:
    return ReadLE<std::int64_t>();
  default:
    KindError("an integer", FPos - 1);
  }
}

Integer TReader::ReadInteger()
{
  const std::size_t Start = FPos;
  const Int64 V = ReadInt64();
  // Any integer width is accepted as long as the value fits: 3000000000, stored as vaInt64, is
  // rejected here.
  if (V < INT32_MIN || V > INT32_MAX)
    Error("a 32-bit integer expected, found " + std::to_string(V), Start);
  return static_cast<Integer>(V);
}

Int64 TReader::ReadInt64()
{
  const std::size_t Start = FPos;
  const TValueType T = ReadValue();
  if (T != vaInt8 && T != vaInt16 && T != vaInt32 && T != vaInt64)
    KindError("an integer", Start);
  return ReadIntegerPayload(T);
}

bool TReader::ReadBoolean()
{
  const std::size_t Start = FPos;
  const TValueType T = ReadValue();
  if (T != vaFalse && T != vaTrue)
    KindError("a boolean", Start);
  return T == vaTrue;
}

// Accepts every numeric kind. Currency is divided by 10000, so 12345 reads as 1.2345, and integers
// are converted.
Real TReader::ReadFloat()
{
  const std::size_t Start = FPos;
  switch (const TValueType T = ReadValue()) {
  case vaExtended: {
    TExtended80 E;
    const auto B = ReadRaw(10, "extended float");
    std::copy(B.begin(), B.end(), E.Bytes.begin());
    return ExtendedToDouble(E);
  }
  case vaDouble:
  case vaDate:
    return std::bit_cast<Real>(ReadLE<std::uint64_t>());
  case vaSingle:
    return std::bit_cast<Single>(ReadLE<std::uint32_t>());
  case vaCurrency:
    return static_cast<Real>(ReadLE<std::int64_t>()) / 10000.0;
  case vaInt8:
  case vaInt16:
  case vaInt32:
  case vaInt64:
    return static_cast<Real>(ReadIntegerPayload(T));
  default:
    KindError("a float", Start);
  }
}

// Only vaExtended keeps all 80 bits; any other kind goes through ReadFloat and so keeps only
// double precision.
TExtended80 TReader::ReadExtended()
{
  if (NextValue() != vaExtended)
    return DoubleToExtended(ReadFloat());
  ++FPos;
  TExtended80 E;
  const auto B = ReadRaw(10, "extended float");
  std::copy(B.begin(), B.end(), E.Bytes.begin());
  return E;
}

// A stored single is returned exactly, without a double round trip; any other kind is narrowed
// from double.
Single TReader::ReadSingle()
{
  if (NextValue() == vaSingle) {
    ++FPos;
    return std::bit_cast<Single>(ReadLE<std::uint32_t>());
  }
  return static_cast<Single>(ReadFloat());
}

Real TReader::ReadDate()
{
  return ReadFloat();
}

// vaCurrency is returned exactly as the scaled integer. Any other number is scaled: 1.5 gives
// 15000.
Int64 TReader::ReadCurrency()
{
  const std::size_t Start = FPos;
  const TValueType T = NextValue();
  if (T == vaCurrency) {
    ++FPos;
    return ReadLE<std::int64_t>();
  }
  const Real V = ReadFloat() * 10000.0;
  // 9.2e18 lies just below the Int64 maximum of about 9.22e18, so llround cannot overflow; the
  // negated test also rejects NaN.
  if (!(std::fabs(V) < 9.2e18))
    Error("a currency value in range expected", Start);
  return std::llround(V);
}

// The tag has already been consumed. Conversion errors are rethrown as EReadError at the tag's
// offset.
std::string TReader::ReadStringPayload(TValueType AType)
{
  const std::size_t Start = FPos - 1;
  try {
    switch (AType) {
    case vaString: {
      const std::string_view S = ReadStr("string");
      return Latin1ToUtf8(S);
    }
    case vaLString:
    case vaUTF8String: {
      const std::uint32_t Len = ReadLE<std::uint32_t>();
      const auto B = ReadRaw(Len, "string");
      const std::string_view S(reinterpret_cast<const char*>(B.data()), B.size());
      if (AType == vaLString)
        return Latin1ToUtf8(S);
      if (!IsValidUtf8(S))
        throw EConvertError("Invalid UTF-8 text");
      return std::string(S);
    }
    case vaWString: {
      const std::uint32_t Len = ReadLE<std::uint32_t>();
      // The byte count is computed in size_t, so a 32-bit length times two cannot wrap.
      const auto B = ReadRaw(std::size_t(Len) * 2, "wide string");
      std::u16string W(Len, u'\0');
      for (std::size_t I = 0; I < Len; ++I)
        W[I] = static_cast<char16_t>(B[2 * I] | (B[2 * I + 1] << 8));
      return Utf16ToUtf8(W);
    }
    default:
      KindError("a string", Start);
    }
  } catch (const EConvertError& E) {
    Error(E.Message(), Start);
  }
}

std::string TReader::ReadString()
{
  const std::size_t Start = FPos;
  const TValueType T = ReadValue();
  if (T != vaString && T != vaLString && T != vaUTF8String && T != vaWString)
    KindError("a string", Start);
  return ReadStringPayload(T);
}

std::u16string TReader::ReadWideString()
{
  const std::size_t Start = FPos;
  // A stored wide string is returned unit for unit, without surrogate validation; every other
  // string kind is decoded to UTF-8 and then converted.
  if (NextValue() == vaWString) {
    ++FPos;
    const std::uint32_t Len = ReadLE<std::uint32_t>();
    const auto B = ReadRaw(std::size_t(Len) * 2, "wide string");
    std::u16string W(Len, u'\0');
    for (std::size_t I = 0; I < Len; ++I)
      W[I] = static_cast<char16_t>(B[2 * I] | (B[2 * I + 1] << 8));
    return W;
  }
  const std::string S = ReadString();
  try {
    return Utf8ToUtf16(S);
  } catch (const EConvertError& E) {
    Error(E.Message(), Start);
  }
}

// The tag-only values map back to the names WriteIdent turned into tags.
std::string TReader::ReadIdent()
{
  const std::size_t Start = FPos;
  switch (ReadValue()) {
  case vaIdent:
    return std::string(ReadStr("identifier"));
  case vaNil:
    return "nil";
  case vaTrue:
    return "True";
  case vaFalse:
    return "False";
  case vaNull:
    return "Null";
  default:
    KindError("an identifier", Start);
  }
}

std::vector<std::string> TReader::ReadSet()
{
  const std::size_t Start = FPos;
  if (ReadValue() != vaSet)
    KindError("a set", Start);
  std::vector<std::string> Names;
  while (true) {
    // Names are copied out of the stream until the empty terminator.
    const std::string_view N = ReadStr("set element");
    if (N.empty())
      return Names;
    Names.emplace_back(N);
  }
}

std::vector<Byte> TReader::ReadBinary()
{
  const std::size_t Start = FPos;
  if (ReadValue() != vaBinary)
    KindError("binary data", Start);
  const std::uint32_t Len = ReadLE<std::uint32_t>();
  const auto B = ReadRaw(Len, "binary data");
  return {B.begin(), B.end()};
}

// Peeks at the tag to choose the typed reader, which then reads the tag again. Integers come back
// as Int64, every float-like kind including currency as Real, and every string kind as UTF-8.
TVariant TReader::ReadVariant()
{
  const std::size_t Start = FPos;
  switch (const TValueType T = NextValue()) {
  case vaNil:
    ++FPos;
    return std::monostate{};
  case vaNull:
    ++FPos;
    return TNullVariant{};
  case vaFalse:
  case vaTrue:
    return ReadBoolean();
  case vaInt8:
  case vaInt16:
  case vaInt32:
  case vaInt64:
    return ReadInt64();
  case vaExtended:
  case vaDouble:
  case vaSingle:
  case vaDate:
  case vaCurrency:
    return ReadFloat();
  case vaString:
  case vaLString:
  case vaWString:
  case vaUTF8String:
    return ReadString();
  default:
    (void)T;
    KindError("a variant value", Start);
  }
}

// Consumes exactly one whole value by its layout and checks only structure. All 22 kinds named by
// ValueTypeName have a case, and unknown tags are already rejected by ReadValue. A bare vaNull
// counts as one value.
void TReader::SkipValue()
{
  switch (ReadValue()) {
  case vaNull:
  case vaFalse:
  case vaTrue:
  case vaNil:
    return;
  // The list's own vaNull is consumed only after its elements; nesting is counted so that a deep
  // stream fails cleanly.
  case vaList:
    Enter(FPos - 1);
    while (NextValue() != vaNull)
      SkipValue();
    ++FPos;
    Leave();
    return;
  case vaInt8:
    ReadRaw(1, "integer");
    return;
  case vaInt16:
    ReadRaw(2, "integer");
    return;
  case vaInt32:
  case vaSingle:
    ReadRaw(4, "number");
    return;
  case vaInt64:
  case vaDouble:
  case vaDate:
  case vaCurrency:
    ReadRaw(8, "number");
    return;
  case vaExtended:
    ReadRaw(10, "extended float");
    return;
  case vaString:
  case vaIdent:
    ReadStr("string");
    return;
  case vaLString:
  case vaUTF8String:
  case vaBinary:
    ReadRaw(ReadLE<std::uint32_t>(), "string");
    return;
  case vaWString:
    ReadRaw(std::size_t(ReadLE<std::uint32_t>()) * 2, "wide string");
    return;
  case vaSet:
    while (!ReadStr("set element").empty()) {
    }
    return;
  // Each item is vaList followed by name and value pairs. An empty name, the zero byte, ends the
  // item, and a final vaNull ends the collection. Item property names are not checked here.
  case vaCollection:
    Enter(FPos - 1);
    while (NextValue() != vaNull) {
      const std::size_t Item = FPos;
      if (ReadValue() != vaList)
        KindError("a collection item", Item);
      while (!ReadStr("property name").empty())
        SkipValue();
    }
    ++FPos;
    Leave();
    return;
  }
}

namespace {
/// The next byte without reading it; the stream must not end here.
Byte PeekByte(const TReader& AReader, std::span<const Byte> AData, std::size_t APos)
{
  if (APos >= AData.size())
    AReader.Error("a property name or the end of a list of them expected, the stream ends", APos);
  return AData[APos];
}
} // namespace

void TReader::DefineProperty(std::string_view AName, TFunctionRef<void(TReader&)> AReadData,
                             TFunctionRef<void(TWriter&)>, bool)
{
  // Only the first definition matching the sought name acts; later ones and non-matching ones
  // return at once.
  if (FPropFound || !SameText(AName, FPropName))
    return;
  FPropFound = true;
  const std::size_t Start = FPos;
  const Integer Nesting = FNesting;
  SkipValue(); // the value must be whole before a reader sees it
  const std::size_t End = FPos;
  FPos = Start;
  // The callback reads from the value's start. Nesting is restored afterwards and the callback
  // must stop exactly at End: with a 6-byte value at 100, stopping at 104 reports 4 of 6 bytes.
  AReadData(*this);
  FNesting = Nesting;
  if (FPos != End)
    Error(Format("property %.*s was not read to its end (%zu of %zu bytes)", int(FPropPath.size()), FPropPath.data(),
                 FPos > Start ? FPos - Start : 0, End - Start),
          Start);
}

void TReader::DefineBinaryProperty(std::string_view AName, TFunctionRef<void(std::span<const Byte>)> AReadData,
                                   TFunctionRef<void(std::vector<Byte>&)>, bool)
{
  // Unlike DefineProperty, the callback gets a view of the payload only, and its length comes from
  // the stream.
  if (FPropFound || !SameText(AName, FPropName))
    return;
  FPropFound = true;
  const std::size_t Start = FPos;
  if (ReadValue() != vaBinary)
    KindError("binary data", Start);
  const std::uint32_t Len = ReadLE<std::uint32_t>();
  AReadData(ReadRaw(Len, "binary data"));
}

void TReader::ReadProperty(TPersistent* AInstance)
{
  const std::size_t Start = FPos;
  const std::string_view Path = ReadStr("property name");
  // A plain name that a class publishes is an identifier: check the rest.
  const TPropInfo* Plain = Path.find('.') == std::string_view::npos ? AInstance->ClassType().FindProp(Path) : nullptr;
  // Errors other than read errors are rethrown with the property path and the offset of the name.
  if (Plain) {
    try {
      ReadPropValue(AInstance, *Plain);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& E) {
      ErrorAt("Error reading " + Str(Path) + ": " + E.Message(), Start);
    }
    return;
  }
  // Dotted paths, and names that no class publishes, must be identifiers before they are resolved.
  if (!IsDottedIdent(Path))
    Error("a property name expected, found '" + Str(Path) + "'", Start);
  TPersistent* Obj = AInstance;
  std::string_view Rest = Path;
  // Each segment before the last must be a non-component object property. For "A.B.C", the second
  // pass has Rest "B.C" and Dot 1, so an error names Path.substr(0, 5 - 3 + 1), which is "A.B".
  for (std::size_t Dot; (Dot = Rest.find('.')) != std::string_view::npos; Rest.remove_prefix(Dot + 1)) {
    const std::string_view Seg = Rest.substr(0, Dot);
    const TPropInfo* P = Obj->ClassType().FindProp(Seg);
    TPersistent* Sub = nullptr;
    if (P && P->PropType->Storage == psObject)
      Sub = dynamic_cast<TPersistent*>(P->Access->GetObj(Obj));
    if (!Sub || dynamic_cast<TComponent*>(Sub))
      ErrorAt("Property " + Str(Path.substr(0, Path.size() - Rest.size() + Dot)) + " is not a sub-object of " +
                  Str(Obj->ClassName()),
              Start);
    Obj = Sub;
  }
  try {
    if (const TPropInfo* P = Obj->ClassType().FindProp(Rest)) {
      ReadPropValue(Obj, *P);
      return;
    }
    // The last segment is no published property, so DefineProperties is asked for it. The search
    // state is saved and restored so that a definition read inside it does not disturb the
    // caller's search.
    const auto SavedName = FPropName, SavedPath = FPropPath;
    const bool SavedFound = FPropFound;
    FPropName = Rest;
    FPropPath = Path;
    FPropFound = false;
    Obj->DefineProperties(*this);
    const bool Found = FPropFound;
    FPropName = SavedName;
    FPropPath = SavedPath;
    FPropFound = SavedFound;
    if (!Found)
      ErrorAt("Property " + Str(Path) + " does not exist in " + Str(AInstance->ClassName()), Start);
  } catch (const EReadError&) {
    throw;
  } catch (const Exception& E) {
    ErrorAt("Error reading " + Str(Path) + ": " + E.Message(), Start);
  }
}

void TReader::ReadPropValue(TPersistent* AInstance, const TPropInfo& AProp)
{
  const std::size_t Start = FPos;
  const TTypeInfo& T = *AProp.PropType;
  // Object properties stay allowed when read-only, because a collection is filled in place.
  if (!AProp.Writable() && T.Storage != psObject)
    ErrorAt("Property " + Str(AProp.Name) + " is read-only", Start);
  const auto InvalidValue = [&](std::string_view AValue) {
    ErrorAt("Invalid value " + Str(AValue) + " for property " + Str(AProp.Name) + " of type " + Str(T.Name), Start);
  };
  switch (T.Kind) {
  case tkInteger:
  case tkInt64: {
    const Int64 V = ReadInt64();
    // The range comes from the property's type, so a value that fits the stream but not the type
    // is refused.
    if (V < T.MinValue || V > T.MaxValue)
      InvalidValue(std::to_string(V));
    AProp.Access->SetOrd(AInstance, V);
    return;
  }
  case tkChar:
  case tkWChar: {
    Int64 V;
    const TValueType K = NextValue();
    // A character can arrive as an integer or as a one-unit string: "A" gives 65.
    if (K == vaInt8 || K == vaInt16 || K == vaInt32 || K == vaInt64)
      V = ReadInt64();
    else {
      const std::u16string S = ReadWideString();
      if (S.size() != 1)
        InvalidValue("'" + Utf16ToUtf8(S) + "'");
      V = S[0];
    }
    if (V < T.MinValue || V > T.MaxValue)
      InvalidValue(std::to_string(V));
    AProp.Access->SetOrd(AInstance, V);
    return;
  }
  case tkEnumeration: {
    // bool accepts only boolean values; other enumerations match names without regard to case, and
    // the matched index is stored as the ordinal.
    if (&T == TypeInfo<bool>()) {
      AProp.Access->SetOrd(AInstance, ReadBoolean() ? 1 : 0);
      return;
    }
    const std::string Name = ReadIdent();
    for (std::size_t I = 0; I < T.Names.size(); ++I)
      if (SameText(T.Names[I], Name)) {
        AProp.Access->SetOrd(AInstance, static_cast<Int64>(I));
        return;
      }
    InvalidValue(Name);
    return;
  }
  case tkSet: {
    // Each name sets the bit at its index in T.Names: {A, C} with names A, B, C gives 0b101.
    UInt64 Bits = 0;
    for (const std::string& Name : ReadSet()) {
      std::size_t I = 0;
      while (I < T.Names.size() && !SameText(T.Names[I], Name))
        ++I;
      if (I == T.Names.size())
        InvalidValue(Name);
      Bits |= UInt64(1) << I;
    }
    AProp.Access->SetOrd(AInstance, static_cast<Int64>(Bits));
    return;
  }
  case tkFloat:
    AProp.Access->SetFloat(AInstance, ReadFloat());
    return;
  case tkWString:
    AProp.Access->SetWideStr(AInstance, ReadWideString());
    return;
  case tkString:
  case tkLString:
  case tkUString:
    AProp.Access->SetStr(AInstance, ReadString());
    return;
  case tkVariant:
    AProp.Access->SetVariant(AInstance, ReadVariant());
    return;
  case tkMethod: {
    const std::string Name = ReadIdent();
    // "nil" clears the handler; any other name must be a method of the root with the event's
    // signature, bound to FRoot.
    if (Name == "nil") {
      AProp.Access->SetMethod(AInstance, TMethod{});
      return;
    }
    const TMethodInfo* M = FRoot ? FRoot->ClassType().FindMethod(Name) : nullptr;
    if (!M)
      ErrorAt("Method " + Name + " for " + Str(AProp.Name) + " not found in " +
                  Str(FRoot ? FRoot->ClassName() : std::string_view("the root")),
              Start);
    if (M->Signature != T.Signature)
      ErrorAt("Method " + Name + " does not fit event " + Str(AProp.Name), Start);
    AProp.Access->SetMethod(AInstance, TMethod{FRoot, M->Code, M->Signature});
    return;
  }
  case tkClass: {
    const TValueType K = NextValue();
    // A collection is filled into the object the property already holds, and vaNil clears a
    // writable object property. Sub-object contents arrive as dotted paths, not here.
    if (K == vaCollection) {
      auto* Coll = dynamic_cast<TCollection*>(AProp.Access->GetObj(AInstance));
      if (!Coll)
        KindError("no collection", Start);
      ++FPos;
      ReadCollection(*Coll);
      return;
    }
    if (K == vaNil && AProp.Writable()) {
      ++FPos;
      AProp.Access->SetObj(AInstance, nullptr);
      return;
    }
    KindError("a collection", Start);
  }
  default:
    ErrorAt("Property " + Str(AProp.Name) + " of type " + Str(T.Name) + " cannot be read", Start);
  }
}

// The vaCollection tag has already been consumed, so FPos - 1 is its offset. Existing items are
// cleared first; each stored item is vaList followed by properties up to a zero byte, and a vaNull
// ends the collection.
void TReader::ReadCollection(TCollection& ACollection)
{
  Enter(FPos - 1);
  ACollection.Clear();
  while (NextValue() != vaNull) {
    const std::size_t Item = FPos;
    if (ReadValue() != vaList)
      KindError("a collection item", Item);
    TCollectionItem* New = nullptr;
    try {
      New = ACollection.Add();
    } catch (const Exception& E) {
      ErrorAt("Error creating an item of " + Str(ACollection.ItemClass().Name) + ": " + E.Message(), Item);
    }
    ReadItemProperties(New);
  }
  ++FPos;
  Leave();
}

void TReader::ReadItemProperties(TPersistent* AInstance)
{
  // Consumes the zero byte that ends the property list.
  while (PeekByte(*this, FData, FPos) != 0)
    ReadProperty(AInstance);
  ++FPos;
}

void TReader::ReadComponentData(TComponent* AComponent, TLoadState& AState)
{
  ReadItemProperties(AComponent);
  // While every owned component is one this loop created, a stored name
  // cannot name an existing one: SetName alone checks it (one lookup less).
  const Integer Before = AComponent->ComponentCount();
  Integer Created = 0;
  while (PeekByte(*this, FData, FPos) != 0) {
    // Before > 0 means an existing component could match. A count greater than Before plus Created
    // means something other than this loop added components, for example while a child loaded, so
    // names must be looked up from then on.
    const bool CanReuse = AComponent->ComponentCount() != Before + Created || Before > 0;
    const std::size_t Loaded = AState.Loaded.size();
    ReadChild(AComponent, AState, CanReuse);
    // The entry at index Loaded is the one ReadChild appended for this child itself; grandchildren
    // are appended after it.
    Created += AState.Loaded.size() > Loaded && AState.Loaded[Loaded].second ? 1 : 0;
  }
  ++FPos;
}

namespace {
/// Room for one more entry, growing geometrically.
template <class T>
void ReserveOne(std::vector<T>& AList)
{
  // Doubling from at least 16 keeps the one-at-a-time reservations cheap: capacities go 16, 32,
  // 64.
  if (AList.size() == AList.capacity())
    AList.reserve(std::max<std::size_t>(16, AList.capacity() * 2));
}
} // namespace

// Reads one child and everything below it. An existing component of the same name is reused when
// ACanReuse allows; otherwise a new one is created through the class registry.
void TReader::ReadChild(TComponent* AOwner, TLoadState& AState, bool ACanReuse)
{
  const std::size_t Start = FPos;
  Enter(Start);
  const std::string_view ClassName = ReadStr("class name");
  if (!ZRPublish::IsIdentifier(ClassName))
    Error("a class name expected, found '" + Str(ClassName) + "'", Start);
  const std::size_t NameAt = FPos;
  const std::string_view Name = ReadStr("component name");
  if (!Name.empty() && !ZRPublish::IsIdentifier(Name))
    Error("a component name expected, found '" + Str(Name) + "'", NameAt);
  TComponent* Child = ACanReuse ? AOwner->FindComponent(Name) : nullptr;
  if (Child) {
    // csReading marks a component already read in this load, so a second use of the same name is
    // an error.
    if (Child->FComponentState.Contains(csReading))
      ErrorAt("A component named " + Str(Name) + " is stored twice in " + Str(AOwner->GetName()), Start);
    if (!Child->InheritsFrom(ClassName))
      ErrorAt("Component " + Str(Name) + " is a " + Str(Child->ClassName()) + ", not a " + Str(ClassName), Start);
    ReserveOne(AState.Loaded);
    Child->SetState(csLoading, true);
    Child->SetState(csReading, true);
    // Recorded as not created, so cleanup only resets its states and never frees it.
    AState.Loaded.emplace_back(Child, false);
  } else {
    // A run of siblings of the same class reuses the last registry lookup.
    const TClassInfo* Class = ClassName == AState.LastClassName ? AState.LastClass : GetClass(ClassName);
    if (!Class)
      ErrorAt("Class " + Str(ClassName) + " not found", Start);
    if (!Class->NewComponent)
      ErrorAt("Class " + Str(ClassName) + " is no component that can be created", Start);
    AState.LastClassName = ClassName;
    AState.LastClass = Class;
    ReserveOne(AState.Loaded); // before the component exists: no leak if this fails
    try {
      Child = Class->NewComponent(AOwner, true);
    } catch (const Exception& E) {
      ErrorAt("Error creating a " + Str(ClassName) + ": " + E.Message(), Start);
    }
    // Recorded right after creation, so a failing SetName or a later error frees it.
    AState.Loaded.emplace_back(Child, true);
    try {
      Child->SetName(Str(Name));
    } catch (const Exception& E) {
      ErrorAt("Error reading " + Str(AOwner->GetName()) + "." + Str(Name) + ": " + E.Message(), NameAt);
    }
  }
  ReadComponentData(Child, AState);
  Leave();
}

namespace {
/// Skips a component (checking the structure only).
void SkipComponent(TReader& AReader, std::span<const Byte> AData)
{
  // Applies the same header checks as ReadChild and also requires dotted identifiers as property
  // names, but touches no object. Recursion is bounded by Enter.
  const std::size_t Start = AReader.Position();
  AReader.Enter(Start);
  if (!ZRPublish::IsIdentifier(AReader.ReadStr("class name")))
    AReader.Error("a class name expected", Start);
  const std::size_t NameAt = AReader.Position();
  const std::string_view Name = AReader.ReadStr("component name");
  if (!Name.empty() && !ZRPublish::IsIdentifier(Name))
    AReader.Error("a component name expected", NameAt);
  while (PeekByte(AReader, AData, AReader.Position()) != 0) {
    const std::size_t At = AReader.Position();
    if (!IsDottedIdent(AReader.ReadStr("property name")))
      AReader.Error("a property name expected", At);
    AReader.SkipValue();
  }
  AReader.ReadRaw(1, "end of properties");
  while (PeekByte(AReader, AData, AReader.Position()) != 0)
    SkipComponent(AReader, AData);
  AReader.ReadRaw(1, "end of components");
  AReader.Leave();
}
} // namespace

TComponent* TReader::ReadRootComponent(TComponent* AInstance, TComponent* AOwner)
{
  // With an existing instance, the stream is first walked by SkipComponent so that a malformed one
  // fails before the instance's state changes; then the position is rewound.
  if (AInstance) {
    const std::size_t Saved = FPos;
    ReadSignature();
    SkipComponent(*this, FData);
    FPos = Saved;
  }
  TLoadState State;
  ReadSignature();
  const std::size_t Start = FPos;
  Enter(Start);
  const std::string_view ClassName = ReadStr("class name");
  if (!ZRPublish::IsIdentifier(ClassName))
    Error("a class name expected, found '" + Str(ClassName) + "'", Start);
  const std::size_t NameAt = FPos;
  const std::string_view Name = ReadStr("component name");
  if (!Name.empty() && !ZRPublish::IsIdentifier(Name))
    Error("a component name expected, found '" + Str(Name) + "'", NameAt);
  try {
    try {
      if (AInstance) {
        if (!AInstance->InheritsFrom(ClassName))
          ErrorAt("The stored " + Str(ClassName) + " cannot be read into a " + Str(AInstance->ClassName()), Start);
        State.Root = AInstance;
        State.Loaded.reserve(1);
        AInstance->SetState(csLoading, true);
        AInstance->SetState(csReading, true);
        State.Loaded.emplace_back(AInstance, false);
        // An existing instance keeps its own name; the stored name is applied only when the
        // instance has none and the stream has one.
        if (AInstance->GetName().empty() && !Name.empty())
          AInstance->SetName(Str(Name));
      } else {
        const TClassInfo* Class = GetClass(ClassName);
        if (!Class)
          ErrorAt("Class " + Str(ClassName) + " not found", Start);
        if (!Class->NewComponent)
          ErrorAt("Class " + Str(ClassName) + " is no component that can be created", Start);
        State.Loaded.reserve(1);
        State.Root = Class->NewComponent(AOwner, true);
        State.RootCreated = true;
        State.Loaded.emplace_back(State.Root, true);
        State.Root->SetName(Str(Name));
      }
      // FRoot is set before the data is read, so method properties resolve against this root.
      FRoot = State.Root;
      FState = &State;
      ReadComponentData(State.Root, State);
      Leave();
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& E) {
      // Errors of constructors and setters that no inner step wrapped.
      ErrorAt("Error reading " + Str(ClassName) + " " + Str(Name) + ": " + E.Message(), Start);
    }
    // csReading is cleared on every component first; only then is each one's Loaded called in
    // stream order, after the whole tree has been read. A failure in Loaded also reaches the
    // cleanup below.
    for (auto& [C, Created] : State.Loaded)
      C->SetState(csReading, false);
    for (auto& [C, Created] : State.Loaded)
      C->Loaded();
  } catch (...) {
    // Nothing stays half-read: what was created here goes, what existed
    // leaves the loading state.
    FState = nullptr;
    // When the root was created here, only the root is freed; its entries are not freed one by
    // one. Otherwise created components are freed in reverse stream order, later and deeper ones
    // first, and the existing ones have both states cleared.
    if (State.RootCreated)
      State.Root->Free();
    else {
      for (auto It = State.Loaded.rbegin(); It != State.Loaded.rend(); ++It)
        if (It->second)
          It->first->Free();
      for (auto& [C, Created] : State.Loaded)
        if (!Created) {
          C->SetState(csLoading, false);
          C->SetState(csReading, false);
        }
    }
    throw;
  }
  FState = nullptr;
  return State.Root;
}

// With an existing instance, the whole stream, including the absence of trailing bytes, is checked
// before the instance is touched. Without one, a root created by a stream that has trailing bytes
// is freed before the error is raised.
TComponent* ReadComponentFromBytes(std::span<const Byte> AData, TComponent* AInstance, TComponent* AOwner)
{
  if (AInstance) {
    // Check the whole container first, so that a bad one changes nothing.
    TReader Check(AData);
    Check.ReadSignature();
    SkipComponent(Check, AData);
    if (Check.Position() != AData.size())
      Check.Error("bytes after the root component", Check.Position());
  }
  TReader Reader(AData);
  TComponent* Root = Reader.ReadRootComponent(AInstance, AOwner);
  if (Reader.Position() != AData.size()) {
    if (!AInstance)
      Root->Free();
    Reader.Error("bytes after the root component", Reader.Position());
  }
  return Root;
}
