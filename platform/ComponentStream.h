//===- platform/ComponentStream.h - Components in a byte stream -*- C++ -*-===//
///
/// \file
/// The component stream: components with their published and extra
/// properties as a sequence of tagged values, and the writer and reader of
/// it.
///
/// Values: a tag byte (`TValueType`) and its payload, numbers little-endian.
/// Integers take the smallest of vaInt8, vaInt16, vaInt32 (vaInt64 beyond);
/// floats are the 10-byte extended format (ExtendedFloat.h); strings are read
/// in any string kind.
///
/// Container (version 1):
/// \code
///   stream    = "ZRCS" version:byte(1) component
///   component = class:name name:name property* 0 component* 0
///   property  = path:name value
///   name      = length:byte(0..255) bytes          (a "short string")
///   value     = tag:byte payload                  (payloads below)
/// \endcode
/// A component's class and name are identifiers (the name may be empty); a
/// property path is dotted identifiers ("InputPin.Form": property Form of the
/// sub-object in property InputPin). The byte 0 that ends the properties
/// and the children is the length of an empty name. Payloads:
/// | tag | payload |
/// |---|---|
/// | vaNull (0), vaList (1), vaFalse (8), vaTrue (9), vaNil (13) | none; a list's items follow vaList up to vaNull |
/// | vaInt8 (2), vaInt16 (3), vaInt32 (4), vaInt64 (19) | the signed integer |
/// | vaExtended (5) | 10 bytes; vaSingle (15) 4, vaDouble (21) and vaDate (17) 8 IEEE bytes; vaCurrency (16) Int64 of value * 10000 |
/// | vaString (6), vaIdent (7) | length byte, then 8-bit text (Latin-1) or the identifier |
/// | vaLString (12), vaUTF8String (20) | 32-bit length, 8-bit or UTF-8 text |
/// | vaWString (18) | 32-bit length in code units, UTF-16LE text |
/// | vaBinary (10) | 32-bit length, bytes |
/// | vaSet (11) | names (length byte, text) up to an empty name |
/// | vaCollection (14) | items, each vaList then properties then 0, up to vaNull |
///
/// Reading checks every length against the bytes that remain before it
/// allocates, caps nesting (lists, components, collections together) at
/// MaxStreamNesting, and raises EReadError with the offending byte offset:
/// \code
///   std::vector<Byte> Bytes = WriteComponentToBytes(Form);
///   TObjectPtr<TComponent> Copy(ReadComponentFromBytes(Bytes));
/// \endcode
///
/// Thread safety: a reader or writer is used by one thread; the components
/// it streams belong to that thread meanwhile.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/Classes.h"
#include "platform/ExtendedFloat.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

enum TValueType : Byte
{
  vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue,
  vaBinary, vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString,
  vaInt64, vaUTF8String, vaDouble
};
inline constexpr Byte MaxValueType = vaDouble;

/// "vaInt8" and so on; "value kind 99" for a byte that is no kind.
std::string ValueTypeName(Byte AValue);

inline constexpr Byte StreamSignature[4] = {'Z', 'R', 'C', 'S'};
inline constexpr Byte StreamVersion = 1;
/// Deepest nesting of lists, collections, components and property paths.
inline constexpr Integer MaxStreamNesting = 64;

/// A non-owning reference to a callable, valid while the callable lives (for
/// DefineProperty's readers and writers, which are called at once).
template <class TSig>
class TFunctionRef;
template <class R, class... A>
class TFunctionRef<R(A...)>
{
public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TFunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  TFunctionRef(F&& AFn) noexcept
      : FObj(const_cast<void*>(static_cast<const void*>(&AFn))),
        FCall([](void* AObj, A... AArgs) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(AObj))(std::forward<A>(AArgs)...);
        })
  {
  }
  R operator()(A... AArgs) const { return FCall(FObj, std::forward<A>(AArgs)...); }

private:
  void* FObj;
  R (*FCall)(void*, A...);
};

/// What DefineProperties sees: the reader or the writer.
class TFiler
{
public:
  virtual ~TFiler() = default;
  /// An extra property: written by AWriteData (exactly one value, a list
  /// for anything structured) when AHasData; read by AReadData whenever a
  /// stored object carries it, which must read that one value whole.
  virtual void DefineProperty(std::string_view AName, TFunctionRef<void(TReader&)> AReadData,
                              TFunctionRef<void(TWriter&)> AWriteData, bool AHasData) = 0;
  /// An extra property of raw bytes (stored as vaBinary).
  virtual void DefineBinaryProperty(std::string_view AName,
                                    TFunctionRef<void(std::span<const Byte>)> AReadData,
                                    TFunctionRef<void(std::vector<Byte>&)> AWriteData, bool AHasData) = 0;
  /// The root component being read or written; events name methods of it.
  TComponent* Root() const noexcept { return FRoot; }

protected:
  TComponent* FRoot = nullptr;
};

/// Writes values and components into a byte vector.
class TWriter : public TFiler
{
public:
  explicit TWriter(std::vector<Byte>& AOutput) : FOut(AOutput) {}

  void WriteListBegin();
  /// Raises EWriteError when no list is open.
  void WriteListEnd();
  void WriteInteger(Int64 AValue);
  void WriteBoolean(bool AValue);
  /// As vaExtended.
  void WriteFloat(Real AValue);
  void WriteExtended(const TExtended80& AValue);
  void WriteSingle(Single AValue);
  void WriteDouble(Real AValue);
  void WriteDate(Real AValue);
  /// AScaled is the value times 10000.
  void WriteCurrency(Int64 AScaled);
  /// UTF-8 text in the smallest fitting kind: vaString for ASCII up to 255
  /// bytes, vaLString for longer ASCII, vaUTF8String otherwise.
  void WriteString(std::string_view AValue);
  void WriteWideString(std::u16string_view AValue);
  /// An identifier; "nil", "True", "False" and "Null" (any case) become
  /// vaNil, vaTrue, vaFalse and vaNull. Raises EWriteError beyond 255 bytes.
  void WriteIdent(std::string_view AValue);
  void WriteSet(std::span<const std::string_view> ANames);
  void WriteBinary(std::span<const Byte> AData);
  void WriteVariant(const TVariant& AValue);
  /// The items of ACollection with their properties.
  void WriteCollection(const TCollection& ACollection);

  /// The container: signature, version and ARoot with everything it owns.
  void WriteRootComponent(TComponent* ARoot);
  void WriteComponent(TComponent* AComponent);
  /// The published properties of AInstance, then its extra properties.
  void WriteProperties(TPersistent* AInstance);

  void DefineProperty(std::string_view AName, TFunctionRef<void(TReader&)> AReadData,
                      TFunctionRef<void(TWriter&)> AWriteData, bool AHasData) override;
  void DefineBinaryProperty(std::string_view AName, TFunctionRef<void(std::span<const Byte>)> AReadData,
                            TFunctionRef<void(std::vector<Byte>&)> AWriteData, bool AHasData) override;

  /// Low level, for converters: a tag, raw bytes, a short string.
  void WriteValue(TValueType AValue);
  void WriteRaw(const void* AData, std::size_t ASize);
  void WriteStr(std::string_view AValue);
  void WriteSignature();
  std::size_t Position() const noexcept { return FOut.size(); }

private:
  void BeginValue() noexcept;
  void WriteProperty(TPersistent* AInstance, const TPropInfo& AProp);
  void WritePropName(std::string_view AName);
  void CheckOneValue(std::string_view AName) const;
  template <class T>
  void WriteLE(T AValue);

  std::vector<Byte>& FOut;
  std::string FPropPath;                   ///< prefix of sub-object properties ("Pin.")
  std::vector<const TPersistent*> FObjects; ///< sub-objects being written (cycles are skipped)
  Integer FListDepth = 0;                  ///< open lists of the current property value
  Integer FTopValues = 0;                  ///< values written at depth 0 of it
};

/// Reads values and components from bytes. Every error is EReadError with a
/// message that ends in "at byte N".
class TReader : public TFiler
{
public:
  explicit TReader(std::span<const Byte> AData) : FData(AData) {}

  /// The tag of the next value without reading it.
  TValueType NextValue();
  TValueType ReadValue();
  /// True when the next value ends a list (vaNull).
  bool EndOfList();
  void ReadListBegin();
  void ReadListEnd();
  /// vaInt8..vaInt32 (vaInt64 when it fits).
  Integer ReadInteger();
  Int64 ReadInt64();
  bool ReadBoolean();
  /// Any float kind or integer, rounded to a double.
  Real ReadFloat();
  /// vaExtended exactly; other float kinds and integers widened.
  TExtended80 ReadExtended();
  Single ReadSingle();
  Real ReadDate();
  /// vaCurrency (the value times 10000).
  Int64 ReadCurrency();
  /// Any string kind as UTF-8 (8-bit kinds are Latin-1); invalid UTF-8 or
  /// UTF-16 is an error.
  std::string ReadString();
  std::u16string ReadWideString();
  /// vaIdent, or "nil", "True", "False", "Null" for vaNil, vaTrue, vaFalse,
  /// vaNull.
  std::string ReadIdent();
  std::vector<std::string> ReadSet();
  std::vector<Byte> ReadBinary();
  TVariant ReadVariant();
  /// Skips one value of any kind (lists and collections whole).
  void SkipValue();

  /// The container; creates the root from the registry or, with AInstance,
  /// reads into it (its class or an ancestor must be the stored class; the
  /// stream is checked whole first, so a malformed stream changes nothing).
  /// Owned components stored under a component are created by class name,
  /// or read into an owned component of the same name that already exists.
  /// Every component read is loading (csLoading, csReading) until the whole
  /// root is read; then Loaded runs on each in stream order. On any error
  /// every component created here is freed and the exception passed on.
  TComponent* ReadRootComponent(TComponent* AInstance = nullptr, TComponent* AOwner = nullptr);

  void DefineProperty(std::string_view AName, TFunctionRef<void(TReader&)> AReadData,
                      TFunctionRef<void(TWriter&)> AWriteData, bool AHasData) override;
  void DefineBinaryProperty(std::string_view AName, TFunctionRef<void(std::span<const Byte>)> AReadData,
                            TFunctionRef<void(std::vector<Byte>&)> AWriteData, bool AHasData) override;

  /// Low level, for converters.
  std::size_t Position() const noexcept { return FPos; }
  std::size_t Size() const noexcept { return FData.size(); }
  /// The next ACount bytes; raises EReadError when fewer remain.
  std::span<const Byte> ReadRaw(std::size_t ACount, const char* AWhat);
  /// A short string (length byte and bytes).
  std::string_view ReadStr(const char* AWhat);
  void ReadSignature();
  /// The payload of an integer tag already read.
  Int64 ReadIntegerPayload(TValueType AType);
  /// The payload of a string tag already read, as UTF-8.
  std::string ReadStringPayload(TValueType AType);
  /// Raises EReadError "Invalid stream format: <what> at byte N".
  [[noreturn]] void Error(std::string_view AWhat, std::size_t AOffset) const;
  /// Raises the error for a value of another kind than AExpected at AOffset.
  [[noreturn]] void KindError(const char* AExpected, std::size_t AOffset) const;
  /// Counts one level of nesting (of the value or component at AAt);
  /// raises past MaxStreamNesting.
  void Enter(std::size_t AAt);
  void Leave() noexcept { --FNesting; }

private:
  struct TLoadState;
  void ReadComponentData(TComponent* AComponent, TLoadState& AState);
  void ReadChild(TComponent* AOwner, TLoadState& AState, bool ACanReuse);
  void ReadProperty(TPersistent* AInstance);
  void ReadPropValue(TPersistent* AInstance, const TPropInfo& AProp);
  void ReadCollection(TCollection& ACollection);
  void ReadItemProperties(TPersistent* AInstance);
  template <class T>
  T ReadLE();

  std::span<const Byte> FData;
  std::size_t FPos = 0;
  Integer FNesting = 0;
  TLoadState* FState = nullptr;
  // DefineProperties lookup: the name sought and whether a definition took it.
  std::string_view FPropName;
  std::string_view FPropPath;
  bool FPropFound = false;
};

/// The whole container of ARoot.
std::vector<Byte> WriteComponentToBytes(TComponent* ARoot);
/// Reads a container (see TReader::ReadRootComponent); bytes after the root
/// are an error.
TComponent* ReadComponentFromBytes(std::span<const Byte> AData, TComponent* AInstance = nullptr,
                                   TComponent* AOwner = nullptr);

// Text encodings of the string kinds. The strict forms raise EConvertError
// ("Invalid UTF-8 text", "Invalid UTF-16 text", "Text not representable in 8 bits").
std::string Utf16ToUtf8(std::u16string_view AText);
std::u16string Utf8ToUtf16(std::string_view AText);
std::string Latin1ToUtf8(std::string_view AText);
std::string Utf8ToLatin1(std::string_view AText);
bool IsAscii(std::string_view AText) noexcept;
