/*
 * Converts the binary component stream to an indented text form and back. TBinaryToText walks the
 * bytes through a TReader: the signature, then the root component, whose class name, component
 * name, zero-ended property list and zero-ended child list recurse into Component, Property and
 * Value. It writes each value bare when its stored kind matches the kind the text side would
 * choose again, and otherwise names the kind, so converting back gives the same bytes.
 * TTextToBinary keeps one token of lookahead in FTok, filled by Next. Its recursive-descent
 * methods push bytes into FOut both directly and through FWriter, which writes into the same
 * vector, so the order of calls is the byte order. Both sides bound nesting: the binary side with
 * the reader's Enter/Leave, the text side with FNesting against MaxStreamNesting.
 */
#include "platform/ComponentText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Only ASCII letters and underscore start a name, so any byte of 128 or above ends a name token in
// the lexer.
bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsIdentChar(char C) { return IsIdentStart(C) || (C >= '0' && C <= '9'); }

// True when every dot-separated segment passes ZRPublish::IsIdentifier; for example
// "InputPin.Form" checks "InputPin" and then "Form".
bool IsDottedIdent(std::string_view AName)
{
  if (AName.empty())
    return false;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Dot = AName.find('.', Start);
    // Without a further dot, the segment runs to the end of the name.
    const std::string_view Seg = AName.substr(Start, Dot == std::string_view::npos ? AName.npos : Dot - Start);
    if (!ZRPublish::IsIdentifier(Seg))
      return false;
    if (Dot == std::string_view::npos)
      return true;
    Start = Dot + 1;
  }
}

// An identifier spelled like one of these words is written as Ident('...') instead of bare, so it
// cannot be read back as the keyword.
bool IsReservedWord(std::string_view A)
{
  return SameText(A, "True") || SameText(A, "False") || SameText(A, "nil") || SameText(A, "Null");
}

// Gives the smallest signed kind that holds V, for example 100 gives vaInt8, 200 gives vaInt16 and
// -40000 gives vaInt32. An integer stored in exactly this kind is written bare.
TValueType SmallestIntKind(Int64 V)
{
  if (V >= INT8_MIN && V <= INT8_MAX)
    return vaInt8;
  if (V >= INT16_MIN && V <= INT16_MAX)
    return vaInt16;
  if (V >= INT32_MIN && V <= INT32_MAX)
    return vaInt32;
  return vaInt64;
}

/// The kind TWriter::WriteString chooses for AText.
TValueType CanonicalStringKind(std::string_view AText)
{
  // All-ASCII text of up to 255 bytes gives vaString, and longer ASCII text gives vaLString. Any
  // byte outside ASCII gives vaUTF8String, so 300 'a' characters map to vaLString.
  if (IsAscii(AText))
    return AText.size() <= 255 ? vaString : vaLString;
  return vaUTF8String;
}

// The spellings here are the same names KindCall accepts, so a named kind reads back as the same
// kind. The callers pass only integer, string and identifier kinds.
const char* KindWord(TValueType A)
{
  switch (A) {
  case vaInt8: return "Int8";
  case vaInt16: return "Int16";
  case vaInt32: return "Int32";
  case vaInt64: return "Int64";
  case vaString: return "String";
  case vaLString: return "LString";
  case vaWString: return "WString";
  case vaUTF8String: return "UTF8String";
  case vaIdent: return "Ident";
  default: return "?";
  }
}

// Fixed width, most significant digit first, with bits above ADigits*4 dropped; Hex(0x1F, 4) gives
// "001F".
std::string Hex(UInt64 AValue, int ADigits)
{
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string R(static_cast<std::size_t>(ADigits), '0');
  for (int I = ADigits - 1; I >= 0; --I, AValue >>= 4)
    R[static_cast<std::size_t>(I)] = Digits[AValue & 15];
  return R;
}

template <class F>
std::string Shortest(F AValue)
{
  char Buf[64];
  // Without a format, std::to_chars writes the shortest text that parses back to the same value,
  // and 64 bytes hold that for float and double.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, AValue);
  return std::string(Buf, R.ptr);
}

/// A UTF-8 text quoted: '...' with '' for a quote, #N for control characters.
std::string Quoted(std::string_view AText)
{
  std::string R;
  bool Open = false;
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(AText[I]);
    // Control bytes and DEL close any open quote and become #N in decimal, so "a\nb" becomes
    // 'a'#10'b'. Bytes of 0x80 and above are copied unchanged, which leaves UTF-8 sequences
    // intact.
    if (C < 0x20 || C == 0x7F) {
      if (Open)
        R += '\'';
      Open = false;
      R += '#';
      R += std::to_string(C);
      continue;
    }
    if (!Open)
      R += '\'';
    Open = true;
    if (C == '\'')
      R += '\'';
    R += static_cast<char>(C);
  }
  if (Open)
    R += '\'';
  // Empty text would produce nothing, so it is written as '' to stay a string token.
  if (R.empty())
    R = "''";
  return R;
}

//===----------------------------------------------------------------------===//
// Binary to text
//===----------------------------------------------------------------------===//

class TBinaryToText
{
public:
  explicit TBinaryToText(std::span<const Byte> AData) : FData(AData), FReader(AData) {}

  // After the root component, any byte left in the data is an error, so one text holds exactly one
  // container.
  std::string Run()
  {
    FReader.ReadSignature();
    Component(0);
    if (FReader.Position() != FData.size())
      FReader.Error("bytes after the root component", FReader.Position());
    return std::move(FOut);
  }

private:
  void Indent(int ALevel) { FOut.append(static_cast<std::size_t>(ALevel) * 2, ' '); }
  // Reads the next byte without consuming it, and reports an error at the end of the data instead
  // of reading past the span. The `while (Peek() != 0)` loops therefore stop on a truncated
  // stream.
  Byte Peek()
  {
    if (FReader.Position() >= FData.size())
      FReader.Error("a property name or the end of a list of them expected, the stream ends", FReader.Position());
    return FData[FReader.Position()];
  }

  // A component is its class name, its name (which may be empty), its properties ended by a zero
  // byte, and its children ended by a zero byte. The Enter and Leave calls on the reader bracket
  // each level of recursion.
  void Component(int ALevel)
  {
    const std::size_t Start = FReader.Position();
    FReader.Enter(Start);
    const std::string_view Class = FReader.ReadStr("class name");
    if (!ZRPublish::IsIdentifier(Class))
      FReader.Error("a class name expected", Start);
    const std::size_t NameAt = FReader.Position();
    const std::string_view Name = FReader.ReadStr("component name");
    if (!Name.empty() && !ZRPublish::IsIdentifier(Name))
      FReader.Error("a component name expected", NameAt);
    Indent(ALevel);
    FOut += "object ";
    // An empty name gives the unnamed form `object TClass`, which Object parses back to an empty
    // name.
    if (!Name.empty()) {
      FOut += Name;
      FOut += ": ";
    }
    FOut += Class;
    FOut += '\n';
    while (Peek() != 0)
      Property(ALevel + 1);
    FReader.ReadRaw(1, "end of properties");
    while (Peek() != 0)
      Component(ALevel + 1);
    FReader.ReadRaw(1, "end of components");
    Indent(ALevel);
    FOut += "end\n";
    FReader.Leave();
  }

  void Property(int ALevel)
  {
    const std::size_t At = FReader.Position();
    const std::string_view Name = FReader.ReadStr("property name");
    // Property names may be dotted, such as InputPin.Form, which IsDottedIdent checks segment by
    // segment.
    if (!IsDottedIdent(Name))
      FReader.Error("a property name expected", At);
    Indent(ALevel);
    FOut += Name;
    FOut += " = ";
    Value(ALevel, false);
    FOut += '\n';
  }

  // AInList marks list items. The text side also refuses Null as a list item, because the vaNull
  // byte ends a list.
  void Value(int ALevel, bool AInList)
  {
    const std::size_t At = FReader.Position();
    const TValueType T = FReader.ReadValue();
    switch (T) {
    case vaNull:
      if (AInList)
        FReader.Error("a value expected", At);
      FOut += "Null";
      return;
    case vaFalse:
      FOut += "False";
      return;
    case vaTrue:
      FOut += "True";
      return;
    case vaNil:
      FOut += "nil";
      return;
    case vaList:
      FReader.Enter(At);
      FOut += '(';
      // Each item goes on its own line one level deeper, and ')' follows the last item directly,
      // so an empty list is written "()".
      while (FReader.NextValue() != vaNull) {
        FOut += '\n';
        Indent(ALevel + 1);
        Value(ALevel + 1, true);
      }
      FReader.ReadRaw(1, "list end");
      FOut += ')';
      FReader.Leave();
      return;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: {
      const Int64 V = FReader.ReadIntegerPayload(T);
      // A value stored wider than it needs keeps its kind in the text. For example, 5 stored as
      // vaInt32 becomes Int32(5), which KindCall writes back as vaInt32.
      if (SmallestIntKind(V) == T)
        FOut += std::to_string(V);
      else
        FOut += std::string(KindWord(T)) + "(" + std::to_string(V) + ")";
      return;
    }
    case vaExtended: {
      TExtended80 E;
      const auto B = FReader.ReadRaw(10, "extended float");
      std::memcpy(E.Bytes.data(), B.data(), 10);
      const Real D = ExtendedToDouble(E);
      // Decimal form is used only when the 10 bytes survive a trip through double unchanged and
      // the value is not NaN. Anything else is written as 4 hex digits of sign and exponent
      // followed by 16 of significand, the layout KindCall splits with Part.
      if (DoubleToExtended(D) == E && !std::isnan(D)) {
        if (std::isinf(D))
          FOut += D > 0 ? "Extended(Inf)" : "Extended(-Inf)";
        else {
          std::string S = Shortest(D);
          // A decimal without '.' or 'e' would read back as an integer (see IsIntegerText), so 3
          // becomes "3.0".
          if (S.find_first_of(".e") == std::string::npos)
            S += ".0";
          FOut += S;
        }
      } else
        FOut += "Extended($" + Hex(E.SignExponent(), 4) + Hex(E.Significand(), 16) + ")";
      return;
    }
    case vaSingle: {
      // The four payload bytes are read as an Int32 and reinterpreted as Single. NaN keeps its
      // exact bits as 8 hex digits.
      const std::uint32_t Bits = static_cast<std::uint32_t>(FReader.ReadIntegerPayload(vaInt32));
      const Single F = std::bit_cast<Single>(Bits);
      FOut += "Single(";
      FOut += std::isnan(F) ? "$" + Hex(Bits, 8) : std::isinf(F) ? (F > 0 ? "Inf" : "-Inf") : Shortest(F);
      FOut += ')';
      return;
    }
    case vaDouble:
    case vaDate: {
      // Double and Date share the 8-byte payload and differ only in the kind word. NaN is written
      // as its 16 hex digits.
      const UInt64 Bits = static_cast<UInt64>(FReader.ReadIntegerPayload(vaInt64));
      const Real D = std::bit_cast<Real>(Bits);
      FOut += T == vaDouble ? "Double(" : "Date(";
      FOut += std::isnan(D) ? "$" + Hex(Bits, 16) : std::isinf(D) ? (D > 0 ? "Inf" : "-Inf") : Shortest(D);
      FOut += ')';
      return;
    }
    case vaCurrency: {
      const Int64 V = FReader.ReadIntegerPayload(vaInt64);
      // The payload is the amount times 10000. The magnitude is taken in unsigned arithmetic, so
      // INT64_MIN has one too.
      const UInt64 Abs = V < 0 ? 0 - static_cast<UInt64>(V) : static_cast<UInt64>(V);
      std::string Frac = std::to_string(Abs % 10000);
      // Pads to four decimals and then drops trailing zeros. For example -12345 gives
      // "Currency(-1.2345)" and 50000 gives "Currency(5)".
      Frac.insert(0, 4 - Frac.size(), '0');
      while (!Frac.empty() && Frac.back() == '0')
        Frac.pop_back();
      FOut += "Currency(" + std::string(V < 0 ? "-" : "") + std::to_string(Abs / 10000) +
              (Frac.empty() ? "" : "." + Frac) + ")";
      return;
    }
    case vaString:
    case vaLString:
    case vaUTF8String:
    case vaWString: {
      const std::string S = FReader.ReadStringPayload(T);
      // WString is never the canonical kind, so such strings are always written WString('...').
      if (CanonicalStringKind(S) == T)
        FOut += Quoted(S);
      else
        FOut += std::string(KindWord(T)) + "(" + Quoted(S) + ")";
      return;
    }
    case vaIdent: {
      const std::string_view S = FReader.ReadStr("identifier");
      // Identifier bytes are converted from Latin-1 to UTF-8 for quoting, matching the
      // Utf8ToLatin1 conversion in KindCall.
      if (IsDottedIdent(S) && !IsReservedWord(S))
        FOut += S;
      else
        FOut += "Ident(" + Quoted(Latin1ToUtf8(S)) + ")";
      return;
    }
    case vaBinary: {
      // A 32-bit length followed by the bytes, written as 32 bytes (64 hex digits) per line inside
      // the braces.
      const std::uint32_t Len = static_cast<std::uint32_t>(FReader.ReadIntegerPayload(vaInt32));
      const auto B = FReader.ReadRaw(Len, "binary data");
      FOut += '{';
      for (std::size_t I = 0; I < B.size(); ++I) {
        if (I % 32 == 0) {
          FOut += '\n';
          Indent(ALevel + 1);
        }
        FOut += Hex(B[I], 2);
      }
      FOut += '}';
      return;
    }
    case vaSet: {
      FOut += '[';
      bool First = true;
      while (true) {
        const std::size_t NameAt = FReader.Position();
        // Set elements are names ended by an empty name.
        const std::string_view N = FReader.ReadStr("set element");
        if (N.empty())
          break;
        if (!ZRPublish::IsIdentifier(N))
          FReader.Error("a set element name expected", NameAt);
        if (!First)
          FOut += ", ";
        First = false;
        FOut += N;
      }
      FOut += ']';
      return;
    }
    case vaCollection: {
      FReader.Enter(At);
      FOut += '<';
      while (FReader.NextValue() != vaNull) {
        const std::size_t Item = FReader.Position();
        // Every collection item must be a vaList holding properties ended by a zero byte; any
        // other kind is reported at the item's position.
        if (FReader.ReadValue() != vaList)
          FReader.KindError("a collection item", Item);
        FOut += '\n';
        Indent(ALevel + 1);
        FOut += "item\n";
        while (Peek() != 0)
          Property(ALevel + 2);
        FReader.ReadRaw(1, "end of item");
        Indent(ALevel + 1);
        FOut += "end";
      }
      FReader.ReadRaw(1, "end of collection");
      FOut += '>';
      FReader.Leave();
      return;
    }
    }
  }

  std::span<const Byte> FData;
  TReader FReader;
  std::string FOut;
};

//===----------------------------------------------------------------------===//
// Text to binary
//===----------------------------------------------------------------------===//

enum TTokenKind { tkEnd, tkName, tkKindCall, tkNumber, tkText, tkHexNumber, tkSymbol };

// Text views into the source; Value is filled only for tkText. Line and Column are 1-based and
// mark where the token starts.
struct TToken
{
  TTokenKind Kind = tkEnd;
  std::string_view Text; ///< the source text of the token
  std::string Value;     ///< tkText: the decoded UTF-8 text
  int Line = 1, Column = 1;
};

class TTextToBinary
{
public:
  // FWriter writes into FOut, so direct push_back calls and writer calls interleave in byte order.
  explicit TTextToBinary(std::string_view AText) : FText(AText), FWriter(FOut) {}

  std::vector<Byte> Run()
  {
    // Next runs first so FTok holds the first token. The signature goes out before the root, and
    // any token after the root's 'end' fails.
    Next();
    FWriter.WriteSignature();
    Object();
    if (FTok.Kind != tkEnd)
      Fail("the end of the text expected");
    return std::move(FOut);
  }

private:
  [[noreturn]] void Fail(const std::string& AWhat) const { FailAt(FTok.Line, FTok.Column, AWhat); }
  [[noreturn]] static void FailAt(int ALine, int AColumn, const std::string& AWhat)
  {
    throw EParserError(Format("Line %d, column %d: %s", ALine, AColumn, AWhat.c_str()));
  }
  // Gives messages such as "'=' expected, found 'x'", or "found the end of the text".
  [[noreturn]] void Expected(const char* AWhat) const
  {
    Fail(std::string(AWhat) + " expected, found " + (FTok.Kind == tkEnd ? std::string("the end of the text") : "'" + std::string(FTok.Text) + "'"));
  }

  // Counts newlines so that a column is measured from FLineStart. The text has no comment syntax.
  void SkipBlanks()
  {
    while (FPos < FText.size()) {
      const char C = FText[FPos];
      if (C == '\n') {
        ++FLine;
        FLineStart = FPos + 1;
      } else if (C != ' ' && C != '\t' && C != '\r')
        return;
      ++FPos;
    }
  }

  /// A string token: quoted parts and #N character codes, decoded into
  /// FTok.Value, which must be valid UTF-8 (the text is UTF-8).
  void ReadText()
  {
    // Adjacent quoted parts and #N codes join into one value, so 'a'#10'b' decodes to "a\nb". A
    // quoted part may not span a line, and '' inside it gives one quote.
    while (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) {
      if (FText[FPos] == '\'') {
        ++FPos;
        while (true) {
          if (FPos >= FText.size() || FText[FPos] == '\n')
            Fail("the string does not end on its line");
          if (FText[FPos] == '\'') {
            if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
              FTok.Value += '\'';
              FPos += 2;
              continue;
            }
            ++FPos;
            break;
          }
          FTok.Value += FText[FPos++];
        }
      } else {
        ++FPos;
        std::uint32_t Code = 0;
        const std::size_t Digits = FPos;
        // At most 8 decimal digits. The code must be at most 0x10FFFF and not a surrogate.
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9' && FPos - Digits < 8)
          Code = Code * 10 + static_cast<std::uint32_t>(FText[FPos++] - '0');
        if (FPos == Digits || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
          Fail("a character code after # expected");
        std::u16string One;
        // Codes of 0x10000 and above become a surrogate pair so Utf16ToUtf8 emits one code point.
        // For example #128512 (0x1F600) gives D83D DE00.
        if (Code >= 0x10000) {
          One += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
          One += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
        } else
          One += static_cast<char16_t>(Code);
        FTok.Value += Utf16ToUtf8(One);
      }
    }
    try {
      // Bytes from quoted parts are copied unchecked, so the conversion to UTF-16 serves only to
      // reject invalid UTF-8.
      Utf8ToUtf16(FTok.Value);
    } catch (const EConvertError&) {
      Fail("the string is not valid UTF-8");
    }
  }

  void Next()
  {
    SkipBlanks();
    FTok = TToken();
    FTok.Line = FLine;
    FTok.Column = static_cast<int>(FPos - FLineStart) + 1;
    const std::size_t Start = FPos;
    if (FPos >= FText.size()) {
      FTok.Kind = tkEnd;
      return;
    }
    const char C = FText[FPos];
    // A dot joins a name only when a name character follows it, so "A.B" is one token. A '(' right
    // after the name, with no blank, makes a kind call such as Int16(5).
    if (IsIdentStart(C)) {
      while (FPos < FText.size() && (IsIdentChar(FText[FPos]) ||
                                      (FText[FPos] == '.' && FPos + 1 < FText.size() && IsIdentStart(FText[FPos + 1]))))
        ++FPos;
      FTok.Kind = FPos < FText.size() && FText[FPos] == '(' ? tkKindCall : tkName;
    } else if ((C >= '0' && C <= '9') || ((C == '-' || C == '+') && FPos + 1 < FText.size() &&
                                          FText[FPos + 1] >= '0' && FText[FPos + 1] <= '9')) {
      ++FPos;
      while (FPos < FText.size()) {
        const char D = FText[FPos];
        if ((D >= '0' && D <= '9') || D == '.' || D == 'e' || D == 'E' ||
            ((D == '-' || D == '+') && (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E')))
          ++FPos;
        else
          break;
      }
      FTok.Kind = tkNumber;
    } else if (C == '$') {
      ++FPos;
      while (FPos < FText.size() && std::isxdigit(static_cast<unsigned char>(FText[FPos])))
        ++FPos;
      FTok.Kind = tkHexNumber;
    } else if (C == '\'' || C == '#') {
      FTok.Kind = tkText;
      ReadText();
    } else if (C == '{') {
      ++FPos;
      const std::size_t End = FText.find('}', FPos);
      if (End == std::string_view::npos)
        Fail("'}' expected");
      FTok.Kind = tkSymbol;
      FTok.Text = FText.substr(Start, End + 1 - Start);
      for (std::size_t I = FPos; I < End; ++I)
        if (FText[I] == '\n') {
          ++FLine;
          FLineStart = I + 1;
        }
      FPos = End + 1;
      return;
    } else {
      ++FPos;
      FTok.Kind = tkSymbol;
    }
    FTok.Text = FText.substr(Start, FPos - Start);
  }

  /// The next character after the current token, blanks skipped, is '='.
  bool EqualsFollows() const
  {
    // Looks ahead without moving FPos or the line count. A name followed by '=' starts a property,
    // and any other name, such as end, object or item, ends the list.
    std::size_t P = FPos;
    while (P < FText.size() && (FText[P] == ' ' || FText[P] == '\t' || FText[P] == '\r' || FText[P] == '\n'))
      ++P;
    return P < FText.size() && FText[P] == '=';
  }

  bool IsSymbol(char C) const { return FTok.Kind == tkSymbol && FTok.Text.size() == 1 && FTok.Text[0] == C; }
  // Builds the quoted character, for example "'='", for the message.
  void ExpectSymbol(char C)
  {
    if (!IsSymbol(C)) {
      const char S[] = {'\'', C, '\'', 0};
      Expected(S);
    }
    Next();
  }
  bool IsWord(const char* AWord) const { return FTok.Kind == tkName && SameText(FTok.Text, AWord); }

  // Each object, list and collection adds one level and removes it at its end. Failing past
  // MaxStreamNesting bounds the parser's recursion.
  void Enter()
  {
    if (++FNesting > MaxStreamNesting)
      Fail(Format("nesting deeper than %d", MaxStreamNesting));
  }

  // Accepts a plain, undotted identifier. The returned view points into FText, so it stays valid
  // while the source text does.
  std::string_view PlainName(const char* AWhat)
  {
    if (FTok.Kind != tkName || !ZRPublish::IsIdentifier(FTok.Text))
      Expected(AWhat);
    const std::string_view N = FTok.Text;
    Next();
    return N;
  }

  void WriteName(std::string_view AName)
  {
    // The 255 bound is checked here so that an over-long name fails with a line and column.
    if (AName.size() > 255)
      Fail("a name longer than 255 characters");
    FWriter.WriteStr(AName);
  }

  void Object()
  {
    Enter();
    if (!IsWord("object"))
      Expected("'object'");
    Next();
    // The first name is taken as the class. If ':' follows, it was the component name, and the
    // class comes next.
    std::string_view Name, Class = PlainName("a component name or class");
    if (IsSymbol(':')) {
      Next();
      Name = Class;
      Class = PlainName("a class name");
    }
    // Class comes before name, the order Component reads them in the binary.
    WriteName(Class);
    WriteName(Name);
    Properties(true);
    while (!IsWord("end")) {
      if (!IsWord("object"))
        Expected("'object' or 'end'");
      Object();
    }
    Next();
    // This zero ends the child list; Properties wrote the zero that ends the properties.
    FOut.push_back(0);
    --FNesting;
  }

  /// Properties up to the first word that is not a property name; the byte 0
  /// that ends them.
  void Properties(bool)
  {
    // Stops at the first token that is not a name followed by '='.
    while (FTok.Kind == tkName && EqualsFollows()) {
      if (!IsDottedIdent(FTok.Text))
        Expected("a property name");
      WriteName(FTok.Text);
      Next();
      ExpectSymbol('=');
      Value(false);
    }
    FOut.push_back(0);
  }

  Real ParseDouble(std::string_view AText)
  {
    Real V = 0;
    const auto R = std::from_chars(AText.data(), AText.data() + AText.size(), V);
    // The whole token must parse, so "1.2.3" fails even though the lexer took it as one number.
    if (R.ec != std::errc() || R.ptr != AText.data() + AText.size())
      Fail("'" + std::string(AText) + "' is not a number");
    return V;
  }

  Int64 ParseInteger(std::string_view AText)
  {
    Int64 V = 0;
    const char* B = AText.data();
    // std::from_chars does not accept a leading '+', so "+7" is read from the 7. Values outside
    // Int64 fail with result_out_of_range.
    if (!AText.empty() && AText[0] == '+')
      ++B;
    const auto R = std::from_chars(B, AText.data() + AText.size(), V);
    if (R.ec != std::errc() || R.ptr != AText.data() + AText.size())
      Fail("'" + std::string(AText) + "' is not an integer in range");
    return V;
  }

  // With no '.', 'e' or 'E', a number is an integer; this is why the binary side adds ".0" to
  // whole floats.
  static bool IsIntegerText(std::string_view A) { return A.find_first_of(".eE") == std::string_view::npos; }

  // Writes the least significant byte first. Signed values pass through UInt64, so the low bytes
  // come out right, for example int16 -2 gives FE FF.
  template <class T>
  void WriteLE(T AValue)
  {
    for (std::size_t I = 0; I < sizeof(T); ++I)
      FOut.push_back(static_cast<Byte>(static_cast<UInt64>(AValue) >> (8 * I)));
  }

  UInt64 HexValue(std::size_t ADigits)
  {
    // Needs exactly ADigits hex digits after '$'. The C | 0x20 step lowercases A to F before
    // subtracting 'a'.
    if (FTok.Kind != tkHexNumber || FTok.Text.size() != ADigits + 1)
      Fail(Format("$ and %zu hex digits expected", ADigits));
    UInt64 V = 0;
    for (char C : FTok.Text.substr(1))
      V = (V << 4) | static_cast<UInt64>(C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10);
    Next();
    return V;
  }

  /// A float argument: a number, Inf, -Inf, or $ and the bytes.
  template <class F, class TBits>
  TBits FloatArgument(int AHexDigits)
  {
    // The hex form gives the bits directly, so NaN payloads and exact bytes survive.
    if (FTok.Kind == tkHexNumber)
      return static_cast<TBits>(HexValue(static_cast<std::size_t>(AHexDigits)));
    bool Negative = false;
    // A separate '-' symbol is accepted only before Inf: "-Inf" is infinity negated. "-1.5" is
    // already a signed number token, and '-' followed by a number token is refused.
    if (IsSymbol('-')) {
      Negative = true;
      Next();
    }
    F V;
    if (IsWord("Inf"))
      V = std::numeric_limits<F>::infinity();
    else if (FTok.Kind == tkNumber && !Negative) {
      // The text is parsed straight to float, so the value is rounded only once.
      if constexpr (std::is_same_v<F, float>) {
        float X = 0;
        const auto R = std::from_chars(FTok.Text.data(), FTok.Text.data() + FTok.Text.size(), X);
        if (R.ec != std::errc() || R.ptr != FTok.Text.data() + FTok.Text.size())
          Fail("'" + std::string(FTok.Text) + "' is not a number");
        V = X;
      } else
        V = ParseDouble(FTok.Text);
    } else
      Expected("a number, Inf or $ and hex digits");
    Next();
    return std::bit_cast<TBits>(Negative ? -V : V);
  }

  void KindCall()
  {
    const std::string_view KindName = FTok.Text;
    // The position is saved before consuming tokens, so range and kind errors point at the kind
    // name.
    const int Line = FTok.Line, Column = FTok.Column;
    Next();
    ExpectSymbol('(');
    const auto Kind = [&](const char* A) { return SameText(KindName, A); };
    if (Kind("Int8") || Kind("Int16") || Kind("Int32") || Kind("Int64")) {
      if (FTok.Kind != tkNumber || !IsIntegerText(FTok.Text))
        Expected("an integer");
      const Int64 V = ParseInteger(FTok.Text);
      Next();
      // The value must fit the named kind. Int16(200) writes vaInt16 followed by C8 00, while
      // Int8(200) fails.
      if (Kind("Int8") && V >= INT8_MIN && V <= INT8_MAX) {
        FOut.push_back(vaInt8);
        WriteLE(static_cast<std::int8_t>(V));
      } else if (Kind("Int16") && V >= INT16_MIN && V <= INT16_MAX) {
        FOut.push_back(vaInt16);
        WriteLE(static_cast<std::int16_t>(V));
      } else if (Kind("Int32") && V >= INT32_MIN && V <= INT32_MAX) {
        FOut.push_back(vaInt32);
        WriteLE(static_cast<std::int32_t>(V));
      } else if (Kind("Int64")) {
        FOut.push_back(vaInt64);
        WriteLE(V);
      } else
        FailAt(Line, Column, "the integer does not fit " + std::string(KindName));
    } else if (Kind("Single")) {
      FOut.push_back(vaSingle);
      WriteLE(FloatArgument<float, std::uint32_t>(8));
    } else if (Kind("Double") || Kind("Date")) {
      FOut.push_back(Kind("Double") ? vaDouble : vaDate);
      WriteLE(FloatArgument<double, UInt64>(16));
    } else if (Kind("Extended")) {
      TExtended80 E;
      if (FTok.Kind == tkHexNumber) {
        // The 20 digits split as 4 of sign and exponent plus 16 of significand, the same layout
        // ObjectBinaryToText writes.
        if (FTok.Text.size() != 21)
          Fail("$ and 20 hex digits expected");
        const std::string_view H = FTok.Text.substr(1);
        const auto Part = [&](std::size_t AFrom, std::size_t ALen) {
          UInt64 V = 0;
          for (char C : H.substr(AFrom, ALen)) {
            if (!std::isxdigit(static_cast<unsigned char>(C)))
              Fail("hex digits expected");
            V = (V << 4) | static_cast<UInt64>(C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10);
          }
          return V;
        };
        E = TExtended80::Make(static_cast<Word>(Part(0, 4)), Part(4, 16));
        Next();
      } else
        E = DoubleToExtended(std::bit_cast<double>(FloatArgument<double, UInt64>(16)));
      FOut.push_back(vaExtended);
      FOut.insert(FOut.end(), E.Bytes.begin(), E.Bytes.end());
    } else if (Kind("Currency")) {
      // A sign may come as a separate '-' symbol or inside the number, and each minus flips it.
      // The text then needs plain digits with at most 4 decimals, so exponents are refused.
      bool Negative = false;
      if (IsSymbol('-')) {
        Negative = true;
        Next();
      }
      if (FTok.Kind != tkNumber)
        Expected("a currency value");
      std::string_view T = FTok.Text;
      if (!T.empty() && (T[0] == '-' || T[0] == '+')) {
        Negative = Negative != (T[0] == '-');
        T.remove_prefix(1);
      }
      const std::size_t Dot = T.find('.');
      std::string Digits(T.substr(0, Dot));
      std::string Frac(Dot == std::string_view::npos ? std::string_view() : T.substr(Dot + 1));
      if (Frac.size() > 4 || Digits.empty() || Digits.find_first_not_of("0123456789") != std::string::npos ||
          Frac.find_first_not_of("0123456789") != std::string::npos)
        Fail("a currency value has at most 4 decimals");
      // Pads the decimals to four and joins them with the whole part into one integer scaled by
      // 10000. For example 1.5 gives "15000".
      Frac.append(4 - Frac.size(), '0');
      const std::string All = Digits + Frac;
      UInt64 Scaled = 0;
      const auto R = std::from_chars(All.data(), All.data() + All.size(), Scaled);
      // A negative amount may reach 2^63, so INT64_MIN can be written.
      if (R.ec != std::errc() || Scaled > (Negative ? UInt64(1) << 63 : (UInt64(1) << 63) - 1))
        Fail("the currency value is out of range");
      Next();
      FOut.push_back(vaCurrency);
      // Unsigned 0 - Scaled gives the two's-complement bytes of the negative amount.
      WriteLE(Negative ? 0 - Scaled : Scaled);
    } else if (Kind("String") || Kind("LString") || Kind("WString") || Kind("UTF8String") || Kind("Ident")) {
      if (FTok.Kind != tkText)
        Expected("a quoted string");
      // The decoded text is moved out before Next, because Next replaces FTok.
      const std::string Text = std::move(FTok.Value);
      Next();
      try {
        // String and Ident are stored as Latin-1 with a 255-byte limit. WString is stored as a
        // count of UTF-16 units, and LString and UTF8String as a 32-bit byte length followed by
        // the bytes.
        if (Kind("String") || Kind("Ident")) {
          const std::string Bytes = Utf8ToLatin1(Text);
          if (Bytes.size() > 255)
            Fail("a short string longer than 255 characters");
          FOut.push_back(Kind("String") ? vaString : vaIdent);
          FWriter.WriteStr(Bytes);
        } else if (Kind("WString")) {
          const std::u16string W = Utf8ToUtf16(Text);
          FOut.push_back(vaWString);
          WriteLE(static_cast<std::uint32_t>(W.size()));
          for (char16_t C : W)
            WriteLE(static_cast<std::uint16_t>(C));
        } else {
          const std::string Bytes = Kind("LString") ? Utf8ToLatin1(Text) : Text;
          FOut.push_back(Kind("LString") ? vaLString : vaUTF8String);
          WriteLE(static_cast<std::uint32_t>(Bytes.size()));
          FWriter.WriteRaw(Bytes.data(), Bytes.size());
        }
      } catch (const EConvertError& E) {
        // Conversion errors, such as a character outside Latin-1, are reported at the kind name.
        FailAt(Line, Column, E.Message());
      }
    } else
      FailAt(Line, Column, "unknown value kind " + std::string(KindName));
    ExpectSymbol(')');
  }

  void Value(bool AInList)
  {
    switch (FTok.Kind) {
    case tkEnd:
      // Expected never returns, so these cases do not fall through.
      Expected("a value");
    case tkNumber:
      // Bare values let the writer choose the kind, which is the choice ObjectBinaryToText checks
      // with SmallestIntKind and CanonicalStringKind.
      if (IsIntegerText(FTok.Text))
        FWriter.WriteInteger(ParseInteger(FTok.Text));
      else
        FWriter.WriteFloat(ParseDouble(FTok.Text));
      Next();
      return;
    case tkHexNumber:
      Expected("a value");
    case tkText:
      FWriter.WriteString(FTok.Value);
      Next();
      return;
    case tkKindCall:
      KindCall();
      return;
    case tkName:
      // Only Null is turned into a byte here. Every other name, True, False and nil included, goes
      // through WriteIdent.
      if (IsWord("Null")) {
        if (AInList)
          Fail("Null cannot be a list item");
        FOut.push_back(vaNull);
      } else {
        if (FTok.Text.size() > 255)
          Fail("an identifier longer than 255 characters");
        FWriter.WriteIdent(FTok.Text);
      }
      Next();
      return;
    case tkSymbol:
      break;
    }
    // Items run until ')', and a vaNull byte ends the list.
    if (IsSymbol('(')) {
      Enter();
      Next();
      FOut.push_back(vaList);
      while (!IsSymbol(')'))
        Value(true);
      Next();
      FOut.push_back(vaNull);
      --FNesting;
    } else if (IsSymbol('[')) {
      Next();
      FOut.push_back(vaSet);
      while (!IsSymbol(']')) {
        WriteName(PlainName("a set element"));
        if (!IsSymbol(']'))
          ExpectSymbol(',');
      }
      Next();
      FOut.push_back(0);
    } else if (IsSymbol('<')) {
      Enter();
      Next();
      FOut.push_back(vaCollection);
      while (!IsSymbol('>')) {
        if (!IsWord("item"))
          Expected("'item' or '>'");
        Next();
        FOut.push_back(vaList);
        Properties(false);
        if (!IsWord("end"))
          Expected("'end'");
        Next();
      }
      Next();
      FOut.push_back(vaNull);
      --FNesting;
    } else if (FTok.Kind == tkSymbol && FTok.Text.size() >= 2 && FTok.Text[0] == '{') {
      std::vector<Byte> Bytes;
      int Half = -1;
      // Blanks between digits are skipped, and the digits pair up into bytes, so {0A 1F} gives
      // 0x0A, 0x1F.
      for (char C : FTok.Text.substr(1, FTok.Text.size() - 2)) {
        if (C == ' ' || C == '\t' || C == '\r' || C == '\n')
          continue;
        if (!std::isxdigit(static_cast<unsigned char>(C)))
          Fail("hex digits expected in binary data");
        const int D = C <= '9' ? C - '0' : (C | 0x20) - 'a' + 10;
        if (Half < 0)
          Half = D;
        else {
          Bytes.push_back(static_cast<Byte>(Half * 16 + D));
          Half = -1;
        }
      }
      if (Half >= 0)
        Fail("binary data has an odd number of hex digits");
      FWriter.WriteBinary(Bytes);
      Next();
    } else
      Expected("a value");
  }

  // Tokens and returned names are views into this text, so it must outlive the parser.
  std::string_view FText;
  std::size_t FPos = 0;
  int FLine = 1;
  std::size_t FLineStart = 0;
  // The current depth of objects, lists and collections, checked by Enter.
  int FNesting = 0;
  TToken FTok;
  std::vector<Byte> FOut;
  // Declared after FOut, because FWriter is constructed with a reference to it.
  TWriter FWriter;
};

} // namespace

std::string ObjectBinaryToText(std::span<const Byte> AData)
{
  return TBinaryToText(AData).Run();
}

std::vector<Byte> ObjectTextToBinary(std::string_view AText)
{
  return TTextToBinary(AText).Run();
}

std::string WriteComponentToText(TComponent* ARoot)
{
  // The component is written to bytes first and then converted to text.
  return ObjectBinaryToText(WriteComponentToBytes(ARoot));
}

TComponent* ReadComponentFromText(std::string_view AText, TComponent* AInstance, TComponent* AOwner)
{
  // The whole text is parsed before reading starts, so a syntax error is raised before any
  // component is read.
  const std::vector<Byte> Bytes = ObjectTextToBinary(AText);
  return ReadComponentFromBytes(Bytes, AInstance, AOwner);
}
