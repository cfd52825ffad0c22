//===- platform/ComponentText.h - The text form of component streams -*- C++ -*-===//
///
/// \file
/// A readable form of the component stream, converted both ways without
/// loss: converting a stream to text and back gives the same bytes.
/// \code
///   object ZRNaiveBayes1: TZRNaiveBayes
///     SaveTraining = True
///     InputPin.Form = Form1
///     TrainedData = (
///       3
///       (
///         1.0
///         2.5))
///     OnResult = ZRNaiveBayes1Result
///     object Child1: TChild
///     end
///   end
/// \endcode
/// Values: integers in decimal; extended floats in decimal with a point or an
/// exponent (shortest form that gives the value back); strings quoted with
/// '' for a quote and #N for a control character ('a'#10'b'); identifiers
/// bare (dotted allowed); True, False, nil, Null; lists in ( ); sets in
/// [a, b]; binary data as hex in { }; collections as < item ... end ... >.
/// A value stored in another kind than the writer would choose for it names
/// its kind: Int16(5), Int32(5), Int64(5), Single(1.5), Double(0.1),
/// Date(45000.5), Currency(1.2345), String('...') (8-bit), LString('...'),
/// WString('...'), UTF8String('...'), Ident('...'); floats that no decimal
/// gives back exactly are written as their bytes, sign and exponent first:
/// Extended($7FFFC000000000000000), Double($7FF8000000000001),
/// Single($7FC00001), and infinities as Extended(Inf), Double(-Inf).
/// An unnamed component is written `object TClass`.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/ComponentStream.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The text of a whole container. Raises EReadError as the reader does.
std::string ObjectBinaryToText(std::span<const Byte> AData);
/// The container of a text. Raises EParserError ("Line L, column C: ...").
std::vector<Byte> ObjectTextToBinary(std::string_view AText);

std::string WriteComponentToText(TComponent* ARoot);
/// ObjectTextToBinary, then ReadComponentFromBytes.
TComponent* ReadComponentFromText(std::string_view AText, TComponent* AInstance = nullptr,
                                  TComponent* AOwner = nullptr);
