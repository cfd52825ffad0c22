//===- platform/ExtendedFloat.h - The 10-byte extended float ----*- C++ -*-===//
///
/// \file
/// The component stream stores floats as the x87 80-bit extended format: a
/// 64-bit significand with an explicit integer bit (bytes 0..7, little-endian)
/// and a sign bit with a 15-bit exponent biased by 16383 (bytes 8..9). The
/// conversions here are plain integer code, so they give the same bits on
/// every target, whatever `long double` is there.
///
/// \code
///   TExtended80 E = DoubleToExtended(0.1);   // exact: every double widens
///   double D = ExtendedToDouble(E);          // rounds to nearest, ties to even
/// \endcode
///
/// Both follow what the x87 unit does when it loads a double and stores a
/// double, so on x86-64 they agree bit for bit with `(long double)D` and
/// `(double)LD`:
/// - a signalling NaN comes back quiet (the quiet bit is set), keeping sign
///   and payload;
/// - encodings the x87 rejects (unnormals, pseudo-infinities, pseudo-NaNs)
///   give the default NaN, 0xFFF8000000000000;
/// - denormal and pseudo-denormal extended values are far below the smallest
///   double and give a zero of their sign.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "platform/PlatformTypes.h"

#include <array>

/// The 10 bytes of an extended float, in stream order.
struct TExtended80
{
  std::array<Byte, 10> Bytes{};

  UInt64 Significand() const noexcept;
  /// Sign (bit 15) and biased exponent (bits 0..14).
  Word SignExponent() const noexcept;
  static TExtended80 Make(Word ASignExponent, UInt64 ASignificand) noexcept;

  friend bool operator==(const TExtended80&, const TExtended80&) = default;
};

/// The extended value equal to ADouble (every double is exact in the format).
TExtended80 DoubleToExtended(double ADouble) noexcept;
/// AValue rounded to the nearest double, ties to even; overflow gives an
/// infinity of the sign.
double ExtendedToDouble(const TExtended80& AValue) noexcept;
