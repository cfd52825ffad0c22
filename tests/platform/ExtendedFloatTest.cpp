/*
 * Checks the conversions between double and the 80-bit extended encoding TExtended80 against the
 * hardware where it exists. On x86 builds ViaLongDouble goes through long double and copies its
 * first ten bytes. Elsewhere it simply calls DoubleToExtended and ExtendedToDouble, so hardware
 * comparisons hold trivially there and the random test skips. Results are compared through Bits so
 * that negative zero and NaN payloads count.
 */
#include "platform/ExtendedFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool HasX87 = true;
TExtended80 ViaLongDouble(double D)
{
  // Widening a double is exact because the extended format has more exponent and significand bits.
  // Only the ten encoding bytes are copied, not the long double's padding.
  const long double L = D;
  TExtended80 E;
  std::memcpy(E.Bytes.data(), &L, 10);
  return E;
}
double ViaLongDouble(const TExtended80& E)
{
  long double L = 0;
  std::memcpy(&L, E.Bytes.data(), 10);
  // Narrowing rounds in the current rounding mode, which is round-to-nearest-even by default.
  return static_cast<double>(L);
}
#else
constexpr bool HasX87 = false;
TExtended80 ViaLongDouble(double D) { return DoubleToExtended(D); }
double ViaLongDouble(const TExtended80& E) { return ExtendedToDouble(E); }
#endif

// Bit patterns, not ==, so -0.0 differs from 0.0 and a NaN can equal itself.
UInt64 Bits(double D) { return std::bit_cast<UInt64>(D); }

struct TEdge
{
  const char* Name;
  double Value;
};

const TEdge Edges[] = {
    {"zero", 0.0},
    {"negative zero", -0.0},
    {"one", 1.0},
    {"tenth", 0.1},
    {"minus pi", -3.141592653589793},
    {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
    {"largest subnormal", std::bit_cast<double>(UInt64(0x000FFFFFFFFFFFFF))},
    {"negative subnormal", -std::bit_cast<double>(UInt64(0x0000000000012345))},
    {"smallest normal", std::numeric_limits<double>::min()},
    {"largest", std::numeric_limits<double>::max()},
    {"most negative", std::numeric_limits<double>::lowest()},
    {"infinity", std::numeric_limits<double>::infinity()},
    {"negative infinity", -std::numeric_limits<double>::infinity()},
    {"quiet NaN", std::numeric_limits<double>::quiet_NaN()},
    {"NaN with payload", std::bit_cast<double>(UInt64(0xFFF80000DEADBEEF))},
};

class ExtendedEdge : public ::testing::TestWithParam<TEdge> {};

TEST_P(ExtendedEdge, WidensAsTheX87DoesAndComesBackExactly)
{
  const double D = GetParam().Value;
  const TExtended80 E = DoubleToExtended(D);
  // Widening must match the hardware bit for bit, every double must survive the round trip, and
  // narrowing must match the hardware too.
  EXPECT_EQ(E, ViaLongDouble(D));
  EXPECT_EQ(Bits(ExtendedToDouble(E)), Bits(D));
  EXPECT_EQ(Bits(ExtendedToDouble(E)), Bits(ViaLongDouble(E)));
}

INSTANTIATE_TEST_SUITE_P(Platform, ExtendedEdge, ::testing::ValuesIn(Edges),
                         [](const auto& AInfo) {
                           // Test names may not contain spaces, so spaces become underscores.
                           std::string N = AInfo.param.Name;
                           for (char& C : N)
                             if (C == ' ')
                               C = '_';
                           return N;
                         });

TEST(ExtendedFloat, KnownEncodings)
{
  // 1.0: exponent 0x3FFF, only the integer bit; -2.0: sign, exponent 0x4000.
  EXPECT_EQ(DoubleToExtended(1.0), TExtended80::Make(0x3FFF, UInt64(1) << 63));
  EXPECT_EQ(DoubleToExtended(-2.0), TExtended80::Make(0xC000, UInt64(1) << 63));
  // The smallest subnormal double, 2^-1074, is a normal extended.
  EXPECT_EQ(DoubleToExtended(std::numeric_limits<double>::denorm_min()),
            TExtended80::Make(16383 - 1074, UInt64(1) << 63));
}

TEST(ExtendedFloat, SignallingNaNComesBackQuietWithItsPayload)
{
  const double SNaN = std::bit_cast<double>(UInt64(0x7FF0000000000123));
  const TExtended80 E = DoubleToExtended(SNaN);
  EXPECT_EQ(E, ViaLongDouble(SNaN));
  // Bit 51, the quiet bit, is clear in the input and set on the way back, while the low payload
  // bits are kept.
  EXPECT_EQ(Bits(ExtendedToDouble(E)), UInt64(0x7FF8000000000123));
}

TEST(ExtendedFloat, RoundsToNearestEvenLikeTheX87)
{
  // 1 + 2^-53 is a tie between 1 and 1 + 2^-52: even gives 1; one unit of
  // the extended significand more goes up.
  const TExtended80 Tie = TExtended80::Make(0x3FFF, (UInt64(1) << 63) | (UInt64(1) << 10));
  EXPECT_EQ(ExtendedToDouble(Tie), 1.0);
  const TExtended80 Above = TExtended80::Make(0x3FFF, (UInt64(1) << 63) | (UInt64(1) << 10) | 1);
  EXPECT_EQ(ExtendedToDouble(Above), std::nextafter(1.0, 2.0));
  // Beyond the largest double: infinity; far below the smallest: zero.
  EXPECT_EQ(ExtendedToDouble(TExtended80::Make(0x7FFE, ~UInt64(0))), std::numeric_limits<double>::infinity());
  // 0x8001 is the sign bit with biased exponent 1, about 2^-16382, which lies far below any double
  // subnormal and so narrows to -0.0.
  EXPECT_EQ(Bits(ExtendedToDouble(TExtended80::Make(0x8001, UInt64(1) << 63))), Bits(-0.0));
  // Without x87, ViaLongDouble is the function under test itself, so these checks would prove
  // nothing.
  if (HasX87) {
    EXPECT_EQ(Bits(ExtendedToDouble(Tie)), Bits(ViaLongDouble(Tie)));
    EXPECT_EQ(Bits(ExtendedToDouble(Above)), Bits(ViaLongDouble(Above)));
  }
}

// Every encoding, valid or not, against the hardware: random significands
// with exponents spread over the whole range and bunched around the double
// range's ends, where rounding and subnormals happen.
TEST(ExtendedFloat, AgreesWithLongDoubleOnRandomEncodings)
{
  if (!HasX87)
    GTEST_SKIP() << "no x87 extended type to compare with";
  // A fixed seed makes any failing encoding reproducible.
  std::mt19937_64 Rng(20261213);
  // Biased exponents of the smallest subnormal double, the smallest normal, the largest finite
  // value, zeros and denormals, infinities and NaNs, and 1.0.
  const int Centres[] = {16383 - 1074, 16383 - 1022, 16383 + 1023, 0, 0x7FFF, 16383};
  for (int I = 0; I < 200000; ++I) {
    UInt64 M = Rng();
    int Exp;
    switch (I % 4) {
    case 0:
      Exp = static_cast<int>(Rng() & 0x7FFF);
      break;
    default: {
      const int C = Centres[Rng() % std::size(Centres)];
      // Three draws in four land within 70 of a centre, clamped to the 15-bit exponent range.
      Exp = std::clamp(C + static_cast<int>(Rng() % 140) - 70, 0, 0x7FFF);
      break;
    }
    }
    if (I % 7 == 0)
      M &= ~(UInt64(0x7FF)); // ties and exact values
    if (I % 11 == 0)
      M = (M & ~(UInt64(0xFFF))) | 0x400; // exact ties
    const Word Sign = (Rng() & 1) ? 0x8000 : 0;
    const TExtended80 E = TExtended80::Make(static_cast<Word>(Sign | Exp), M);
    // ASSERT stops at the first mismatch and prints the fields needed to rebuild it.
    ASSERT_EQ(Bits(ExtendedToDouble(E)), Bits(ViaLongDouble(E)))
        << "exponent " << Exp << " significand " << std::hex << M << " sign " << Sign;
  }
}

} // namespace
