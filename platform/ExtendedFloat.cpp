#include "platform/ExtendedFloat.h"

#include <bit>
#include <cstring>

namespace {

constexpr UInt64 IntegerBit = UInt64(1) << 63;
constexpr UInt64 QuietBit80 = UInt64(1) << 62;
constexpr UInt64 Fraction52 = (UInt64(1) << 52) - 1;
constexpr UInt64 DefaultNaN = 0xFFF8000000000000ull;
constexpr int Bias80 = 16383;
constexpr int Bias64 = 1023;

double FromBits(UInt64 ABits) noexcept { return std::bit_cast<double>(ABits); }

/// AMantissa >> AShift, rounded to nearest with ties to even; AShift in 1..63.
UInt64 ShiftRound(UInt64 AMantissa, int AShift) noexcept
{
  const UInt64 Kept = AMantissa >> AShift;
  const UInt64 Rest = AMantissa & ((UInt64(1) << AShift) - 1);
  const UInt64 Half = UInt64(1) << (AShift - 1);
  if (Rest > Half || (Rest == Half && (Kept & 1)))
    return Kept + 1;
  return Kept;
}

} // namespace

UInt64 TExtended80::Significand() const noexcept
{
  UInt64 M = 0;
  for (int I = 7; I >= 0; --I)
    M = (M << 8) | Bytes[static_cast<std::size_t>(I)];
  return M;
}

Word TExtended80::SignExponent() const noexcept
{
  return static_cast<Word>(Bytes[8] | (Bytes[9] << 8));
}

TExtended80 TExtended80::Make(Word ASignExponent, UInt64 ASignificand) noexcept
{
  TExtended80 R;
  for (std::size_t I = 0; I < 8; ++I)
    R.Bytes[I] = static_cast<Byte>(ASignificand >> (8 * I));
  R.Bytes[8] = static_cast<Byte>(ASignExponent);
  R.Bytes[9] = static_cast<Byte>(ASignExponent >> 8);
  return R;
}

TExtended80 DoubleToExtended(double ADouble) noexcept
{
  const UInt64 Bits = std::bit_cast<UInt64>(ADouble);
  const Word Sign = (Bits >> 63) ? 0x8000 : 0;
  const int Exp = static_cast<int>((Bits >> 52) & 0x7FF);
  const UInt64 Frac = Bits & Fraction52;
  if (Exp == 0x7FF) {
    if (Frac == 0)
      return TExtended80::Make(Sign | 0x7FFF, IntegerBit);
    // Loading a NaN quiets it; sign and payload stay.
    return TExtended80::Make(Sign | 0x7FFF, IntegerBit | QuietBit80 | (Frac << 11));
  }
  if (Exp == 0) {
    if (Frac == 0)
      return TExtended80::Make(Sign, 0);
    // A subnormal double is a normal extended: shift its leading one up to
    // the integer bit.
    const int Lead = std::countl_zero(Frac);
    const int E = -1011 - Lead; // value = (Frac << Lead) * 2^(E - 63)
    return TExtended80::Make(static_cast<Word>(Sign | (E + Bias80)), Frac << Lead);
  }
  return TExtended80::Make(static_cast<Word>(Sign | (Exp - Bias64 + Bias80)),
                           IntegerBit | (Frac << 11));
}

double ExtendedToDouble(const TExtended80& AValue) noexcept
{
  const Word SE = AValue.SignExponent();
  const UInt64 Sign = UInt64(SE >> 15) << 63;
  const int Exp = SE & 0x7FFF;
  const UInt64 M = AValue.Significand();
  if (Exp == 0x7FFF) {
    if (!(M & IntegerBit))
      return FromBits(DefaultNaN); // pseudo-infinity or pseudo-NaN
    const UInt64 Frac = M & ~IntegerBit;
    if (Frac == 0)
      return FromBits(Sign | (UInt64(0x7FF) << 52));
    return FromBits(Sign | (UInt64(0x7FF) << 52) | (UInt64(1) << 51) | ((Frac >> 11) & Fraction52));
  }
  if (Exp == 0)
    return FromBits(Sign); // zero, denormal or pseudo-denormal: below 2^-16381
  if (!(M & IntegerBit))
    return FromBits(DefaultNaN); // unnormal
  int E = Exp - Bias80; // value = M * 2^(E - 63)
  if (E > Bias64)
    return FromBits(Sign | (UInt64(0x7FF) << 52));
  if (E >= 1 - Bias64) {
    UInt64 Mant = ShiftRound(M, 11);
    if (Mant == (UInt64(1) << 53)) {
      Mant >>= 1;
      ++E;
      if (E > Bias64)
        return FromBits(Sign | (UInt64(0x7FF) << 52));
    }
    return FromBits(Sign | (UInt64(E + Bias64) << 52) | (Mant & Fraction52));
  }
  // Subnormal result: value = Q * 2^-1074 with Q = M * 2^(E + 1011).
  const int Shift = -(E + 1011); // > 11 here
  if (Shift > 64)
    return FromBits(Sign);
  if (Shift == 64) // Q rounds to 1 above half of the smallest subnormal, to 0 at or below it
    return FromBits(Sign | (M > IntegerBit ? 1 : 0));
  // Q == 2^52 after rounding is the smallest normal, which the same bits encode.
  return FromBits(Sign | ShiftRound(M, Shift));
}
