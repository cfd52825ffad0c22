// Real element functions: abs, square root, exponential, logarithm,
// thresholds, normalisation and the test vector.
#include "PrimitivesTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <numbers>

using namespace PrimitivesTest;

namespace {

ZR_PRINT_ROWS_BY_NAME

const double NaN = std::numeric_limits<double>::quiet_NaN();

// --- Abs and square root: special values, in place and out of place ---------------

struct TUnaryCase
{
  const char* Name;
  // InPlace picks the entry to run: EntryInPlace when true, Entry when false. Every row leaves the
  // other pointer null. The Abs function-pointer types also carry the Sqrt and Sqr entries, which
  // share their signatures.
  bool InPlace;
  TippsAbs_64f_I EntryInPlace;
  TippsAbs_64f Entry;
  // Src is the input, Status the expected return and Want the expected contents afterwards,
  // compared with SameBits so that signed zeros and NaNs count.
  std::vector<double> Src;
  IppStatus Status;
  std::vector<double> Want;
};

class UnarySpecialValues : public ::testing::TestWithParam<TUnaryCase>
{
};

// Each variant that VariantsOf yields for the chosen entry is run and checked on its own, and Isa
// labels any failure.
TEST_P(UnarySpecialValues, StatusAndBits)
{
  const TUnaryCase& C = GetParam();
  const int Len = int(C.Src.size());
  if (C.InPlace) {
    for (auto& [Isa, Entry] : VariantsOf(C.EntryInPlace)) {
      // A fresh copy per variant, so an earlier variant's in-place result never becomes the next
      // one's input.
      std::vector<double> V = C.Src;
      EXPECT_EQ(Entry(V.data(), Len), C.Status) << Isa;
      EXPECT_TRUE(SameBits(V, C.Want)) << Isa;
    }
  } else {
    for (auto& [Isa, Entry] : VariantsOf(C.Entry)) {
      // Dst starts at 9.0 so that an element the entry fails to write no longer matches Want.
      std::vector<double> Dst(C.Src.size(), 9.0);
      EXPECT_EQ(Entry(C.Src.data(), Dst.data(), Len), C.Status) << Isa;
      EXPECT_TRUE(SameBits(Dst, C.Want)) << Isa;
    }
  }
}

// The special element sits at the end of 19 elements once, so that it lands
// in a vector step or the scalar tail depending on the width.
std::vector<double> Padded(std::vector<double> AHead, double AValue)
{
  // The head is kept and the vector is filled out to 19 with AValue; Padded({-1}, 16) is -1
  // followed by eighteen 16s. A head of 19 or more elements would be cut to 19.
  AHead.resize(19, AValue);
  return AHead;
}

// Sqrt of -0.0 gives -0.0 without a warning, while -4 and -Inf give StoredNaN and
// ippStsSqrtNegArg. A NaN input gets no warning from the in-place entry but ippStsSqrtNegArg from
// the out-of-place one. Sqr of 1e200 overflows to Inf and still returns ippStsNoErr.
INSTANTIATE_TEST_SUITE_P(
    Primitives, UnarySpecialValues,
    ::testing::Values(
        TUnaryCase{"SqrtInPlace", true, LibC::ippsSqrt_64f_I, nullptr, {4, -4, -0.0, 0.0},
                   ippStsSqrtNegArg, {2, StoredNaN, -0.0, 0.0}},
        TUnaryCase{"SqrtInPlaceNaNIsNoWarning", true, LibC::ippsSqrt_64f_I, nullptr, {9, PayloadNaN},
                   ippStsNoErr, {3, StoredNaN}},
        TUnaryCase{"SqrtInPlaceNaNInAVectorStep", true, LibC::ippsSqrt_64f_I, nullptr,
                   Padded({PayloadNaN}, 16), ippStsNoErr, Padded({StoredNaN}, 4)},
        TUnaryCase{"SqrtInPlaceNegativeFirst", true, LibC::ippsSqrt_64f_I, nullptr,
                   Padded({-1}, 16), ippStsSqrtNegArg, Padded({StoredNaN}, 4)},
        TUnaryCase{"SqrtInPlaceNegativeInTheScalarTail", true, LibC::ippsSqrt_64f_I, nullptr,
                   [] { auto V = Padded({}, 1); V.back() = -2; return V; }(), ippStsSqrtNegArg,
                   [] { auto V = Padded({}, 1); V.back() = StoredNaN; return V; }()},
        TUnaryCase{"Sqrt", false, nullptr, LibC::ippsSqrt_64f, {4, -4, -0.0, Inf}, ippStsSqrtNegArg,
                   {2, StoredNaN, -0.0, Inf}},
        TUnaryCase{"SqrtNaNIsAWarningOutOfPlace", false, nullptr, LibC::ippsSqrt_64f, {PayloadNaN, 1},
                   ippStsSqrtNegArg, {StoredNaN, 1}},
        TUnaryCase{"SqrtNaNInAVectorStepOutOfPlace", false, nullptr, LibC::ippsSqrt_64f,
                   Padded({PayloadNaN}, 16), ippStsSqrtNegArg, Padded({StoredNaN}, 4)},
        TUnaryCase{"SqrtOfNegativeInfinity", false, nullptr, LibC::ippsSqrt_64f, {-Inf},
                   ippStsSqrtNegArg, {StoredNaN}},
        TUnaryCase{"AbsClearsTheSign", false, nullptr, LibC::ippsAbs_64f, {-0.0, -Inf, -2.5},
                   ippStsNoErr, {0.0, Inf, 2.5}},
        TUnaryCase{"AbsInPlace", true, LibC::ippsAbs_64f_I, nullptr, {-1e-310, 3}, ippStsNoErr,
                   {1e-310, 3}},
        TUnaryCase{"SqrOverflows", false, nullptr, LibC::ippsSqr_64f, {1e200, -3}, ippStsNoErr,
                   {Inf, 9}}),
    TRowName());

TEST(UnaryStatus, NullBeforeLength)
{
  double X = 1;
  for (auto& [Isa, Entry] : VariantsOf(&LibC::ippsSqrt_64f)) {
    // A null pointer with length 0 gives the null error, not the size error, so pointers are
    // checked before the length.
    EXPECT_EQ(Entry(nullptr, &X, 0), ippStsNullPtrErr) << Isa;
    EXPECT_EQ(Entry(&X, nullptr, 1), ippStsNullPtrErr) << Isa;
    // Valid pointers with length 0 give ippStsSizeErr.
    EXPECT_EQ(Entry(&X, &X, 0), ippStsSizeErr) << Isa;
  }
  // A null pointer wins over a negative length too.
  EXPECT_EQ(LibC::ippsSqrt_64f_I(nullptr, -1), ippStsNullPtrErr);
  EXPECT_EQ(LibC::ippsAbs_64f_I(&X, 0), ippStsSizeErr);
  // X is untouched by every refused call, including the in-place Abs call with length 0.
  EXPECT_EQ(X, 1);
}

// --- Exponential -------------------------------------------------------------------

TEST(Exp_64f, SpecialValuesInAGroupOfFour)
{
  // Five elements: the first takes the platform's exponential, the other four
  // form one group.
  std::vector<double> V = {0, 1000, -1000, 710, 1};
  // 710 lies past the largest finite exponent input, about 709.78, so it overflows to Inf. -1000
  // underflows.
  ASSERT_EQ(LibC::ippsExp_64f_I(V.data(), 5), ippStsNoErr);
  EXPECT_EQ(V[0], 1.0);
  EXPECT_EQ(V[1], Inf);
  // The underflow must be +0, not -0 and not a tiny subnormal.
  EXPECT_TRUE(SameBits({V[2]}, {0.0}));
  EXPECT_EQ(V[3], Inf);
  // e is the one result that is not exact, so it is allowed one ulp.
  EXPECT_LE(UlpDistance(V[4], std::numbers::e), 1u);
}

TEST(Exp_64f, NaNAndInfinities)
{
  std::vector<double> Src = {PayloadNaN, Inf, -Inf, -0.0};
  std::vector<double> Dst(4);
  ASSERT_EQ(LibC::ippsExp_64f(Src.data(), Dst.data(), 4), ippStsNoErr);
  // exp(-Inf) is +0 and exp(-0.0) is exactly 1.0.
  EXPECT_TRUE(SameBits(Dst, {StoredNaN, Inf, 0.0, 1.0}));
}

TEST(Exp_64f, ResultsThatWouldBeSubnormalAreZeroOnlyInsideGroups)
{
  // Length 5: element 0 is outside any group.
  std::vector<double> V(5, -720.0);
  ASSERT_EQ(LibC::ippsExp_64f_I(V.data(), 5), ippStsNoErr);
  // exp(-720) is about 1e-313, below DBL_MIN (about 2.2e-308). Element 0 keeps that subnormal
  // value exactly as std::exp gives it and stays nonzero.
  EXPECT_EQ(V[0], std::exp(-720.0));
  EXPECT_GT(V[0], 0.0);
  // The four grouped elements give the same subnormal as a bit-exact +0 instead.
  for (int I = 1; I < 5; ++I)
    EXPECT_TRUE(SameBits({V[I]}, {0.0})) << I;
}

TEST(Exp_64f, ShortVectorsUseThePlatformExponential)
{
  // Three elements are fewer than a group, so each result must equal std::exp exactly, not just
  // within an ulp.
  const std::vector<double> Src = RandomDoubles(3, 5, -700, 700);
  std::vector<double> Dst(3);
  ASSERT_EQ(LibC::ippsExp_64f(Src.data(), Dst.data(), 3), ippStsNoErr);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Dst[I], std::exp(Src[I]));
}

TEST(Exp_64f, WithinOneUlpOfTheExtendedExponential)
{
  for (int Len : TailLengths) {
    // The range keeps every result finite and normal: exp(-708) is about 3.3e-308, above DBL_MIN,
    // and exp(709.7) is below DBL_MAX. The reference is the long double exponential rounded once
    // to double.
    const std::vector<double> Src = RandomDoubles(Len, 50 + Len, -708, 709.7);
    std::vector<double> Dst(Len);
    ASSERT_EQ(LibC::ippsExp_64f(Src.data(), Dst.data(), Len), ippStsNoErr);
    for (int I = 0; I < Len; ++I)
      EXPECT_LE(UlpDistance(Dst[I], double(std::exp((long double)Src[I]))), 1u)
          << "x = " << Src[I] << " len " << Len;
  }
}

TEST(Exp_64f, InPlaceAndOutOfPlaceAgree)
{
  // Length 37 mixes whole groups with a leftover tail.
  const std::vector<double> Src = RandomDoubles(37, 9, -20, 20);
  std::vector<double> Out(37), In = Src;
  ASSERT_EQ(LibC::ippsExp_64f(Src.data(), Out.data(), 37), ippStsNoErr);
  ASSERT_EQ(LibC::ippsExp_64f_I(In.data(), 37), ippStsNoErr);
  // The two entries must agree bit for bit, not just within an ulp.
  EXPECT_TRUE(SameBits(In, Out));
  // A length of 0 is refused with ippStsSizeErr, but when the pointer is also null the null error
  // is reported first.
  EXPECT_EQ(LibC::ippsExp_64f_I(In.data(), 0), ippStsSizeErr);
  EXPECT_EQ(LibC::ippsExp_64f(nullptr, Out.data(), 0), ippStsNullPtrErr);
}

// --- Natural logarithm ---------------------------------------------------------------

struct TLnCase
{
  const char* Name;
  std::vector<double> Src;
  IppStatus Status;
  std::vector<double> Want;
};

class Ln : public ::testing::TestWithParam<TLnCase>
{
};

// Each row is run through both the in-place and the out-of-place entry, and both must give the
// same status and the same bits.
TEST_P(Ln, StatusAndBits)
{
  const TLnCase& C = GetParam();
  std::vector<double> In = C.Src, Out(C.Src.size());
  EXPECT_EQ(LibC::ippsLn_64f_I(In.data(), int(In.size())), C.Status);
  EXPECT_TRUE(SameBits(In, C.Want));
  // The out-of-place call reads C.Src, because In has already been overwritten.
  EXPECT_EQ(LibC::ippsLn_64f(C.Src.data(), Out.data(), int(Out.size())), C.Status);
  EXPECT_TRUE(SameBits(Out, C.Want));
}

// The status names the first problem met in order: {1, 0, -1} reports the zero, and {-1, 0}
// reports the negative. -0.0 and a StoredNaN input count as negative, while PayloadNaN passes
// through unchanged with ippStsNoErr.
INSTANTIATE_TEST_SUITE_P(
    Primitives, Ln,
    ::testing::Values(TLnCase{"ZeroMetFirst", {1, 0, -1}, ippStsLnZeroArg, {0, -Inf, StoredNaN}},
                      TLnCase{"NegativeMetFirst", {-1, 0}, ippStsLnNegArg, {StoredNaN, -Inf}},
                      TLnCase{"NegativeZeroIsNegative", {-0.0}, ippStsLnNegArg, {StoredNaN}},
                      TLnCase{"NegativeNaNIsNegative", {StoredNaN}, ippStsLnNegArg, {StoredNaN}},
                      TLnCase{"PositiveQuietNaNStays", {PayloadNaN}, ippStsNoErr, {PayloadNaN}},
                      TLnCase{"Infinity", {Inf, 1}, ippStsNoErr, {Inf, 0}}),
    TRowName());

TEST(Ln_64f, WithinOneUlpOfTheExtendedLogarithm)
{
  std::vector<double> Src = RandomDoubles(1000, 3, -700, 700);
  for (double& X : Src)
    X = std::exp(X); // spread over the exponent range, all positive
  std::vector<double> Dst(Src.size());
  ASSERT_EQ(LibC::ippsLn_64f(Src.data(), Dst.data(), int(Src.size())), ippStsNoErr);
  for (std::size_t I = 0; I < Src.size(); ++I)
    EXPECT_LE(UlpDistance(Dst[I], double(std::log((long double)Src[I]))), 1u) << Src[I];
}

// --- Thresholds --------------------------------------------------------------------------

struct TThresholdCase
{
  const char* Name;
  bool InPlace;
  IppCmpOp RelOp;
  double Level;
  std::vector<double> Src;
  std::vector<double> Want;
};

class Threshold64f : public ::testing::TestWithParam<TThresholdCase>
{
};

TEST_P(Threshold64f, Replaces)
{
  const TThresholdCase& C = GetParam();
  // V starts as Src, so the out-of-place call overwrites this copy and C.Src stays unchanged.
  std::vector<double> V = C.Src;
  if (C.InPlace) {
    ASSERT_EQ(LibC::ippsThreshold_64f_I(V.data(), int(V.size()), C.Level, C.RelOp), ippStsNoErr);
  } else {
    ASSERT_EQ(LibC::ippsThreshold_64f(C.Src.data(), V.data(), int(V.size()), C.Level, C.RelOp),
              ippStsNoErr);
  }
  EXPECT_TRUE(SameBits(V, C.Want));
}

// NaN handling depends on both the op and the mode. In place, Greater replaces a NaN with the
// level and Less keeps it; out of place it is the other way round. With GreaterEq and level 0, -1
// becomes 0 and 1 stays, which is how Less behaves.
INSTANTIATE_TEST_SUITE_P(
    Primitives, Threshold64f,
    ::testing::Values(
        TThresholdCase{"GreaterInPlaceReplacesNaN", true, ippCmpGreater, 2, {1, 3, PayloadNaN, 2},
                       {1, 2, 2, 2}},
        TThresholdCase{"LessInPlaceKeepsNaN", true, ippCmpLess, 2, {1, 3, PayloadNaN, -Inf},
                       {2, 3, PayloadNaN, 2}},
        TThresholdCase{"GreaterOutOfPlaceKeepsNaN", false, ippCmpGreater, 2, {1, Inf, PayloadNaN},
                       {1, 2, PayloadNaN}},
        TThresholdCase{"LessOutOfPlaceReplacesNaN", false, ippCmpLess, 2, {1, 3, PayloadNaN},
                       {2, 3, 2}},
        // Every RelOp but 4 means "less".
        TThresholdCase{"OtherCodesMeanLess", true, ippCmpGreaterEq, 0, {-1, 1}, {0, 1}}),
    TRowName());

TEST(Threshold64f, Status)
{
  double X = 5;
  // A null pointer with length 0 reports the null error, not the size error.
  EXPECT_EQ(LibC::ippsThreshold_64f_I(nullptr, 0, 1, ippCmpLess), ippStsNullPtrErr);
  EXPECT_EQ(LibC::ippsThreshold_64f_I(&X, 0, 1, ippCmpGreater), ippStsSizeErr);
  EXPECT_EQ(LibC::ippsThreshold_64f(&X, nullptr, 1, 1, ippCmpGreater), ippStsNullPtrErr);
  // The refused calls leave X as it was.
  EXPECT_EQ(X, 5);
}

// --- Normalisation -------------------------------------------------------------------------

TEST(Normalize_64f, SubtractsAndMultipliesByTheExtendedReciprocal)
{
  const double VSub = 0.3, VDiv = 7.0;
  for (int Len : TailLengths) {
    const std::vector<double> Src = RandomDoubles(Len, Len);
    std::vector<double> Dst(Len);
    ASSERT_EQ(LibC::ippsNormalize_64f(Src.data(), Dst.data(), Len, VSub, VDiv), ippStsNoErr);
    // The expected value subtracts in long double, multiplies by the long double reciprocal and
    // rounds once to double. EXPECT_EQ needs that exact sequence, and a plain double division (x -
    // 0.3) / 7 could differ in the last bit.
    const long double Recip = 1.0L / VDiv;
    for (int I = 0; I < Len; ++I)
      EXPECT_EQ(Dst[I], double(((long double)Src[I] - VSub) * Recip)) << I;
  }
}

struct TNormalizeStatusCase
{
  const char* Name;
  double VDiv;
  IppStatus Status;
};

class NormalizeDivisor : public ::testing::TestWithParam<TNormalizeStatusCase>
{
};

// Refused only when the magnitude is below the smallest normal; a NaN is
// below nothing, so it is taken and gives NaNs.
TEST_P(NormalizeDivisor, RefusedBelowTheSmallestNormal)
{
  const std::vector<double> Src = {1, 2};
  // Dst starts at {8, 9} so that a refused call can be shown to have written nothing.
  std::vector<double> Dst = {8, 9};
  EXPECT_EQ(LibC::ippsNormalize_64f(Src.data(), Dst.data(), 2, 0, GetParam().VDiv), GetParam().Status);
  if (GetParam().Status != ippStsNoErr) {
    EXPECT_TRUE(SameBits(Dst, {8, 9}));
    return;
  }
  for (int I = 0; I < 2; ++I) {
    // VSub is 0 in this test, so the reference is Src times the extended reciprocal.
    const double Want = double(Src[I] * (1.0L / GetParam().VDiv));
    // For a NaN divisor only NaN-ness is checked, not the payload or sign bits.
    if (std::isnan(Want)) {
      EXPECT_TRUE(std::isnan(Dst[I])) << I;
    } else {
      EXPECT_EQ(Dst[I], Want) << I;
    }
  }
}

// The magnitude decides: -1e-310 is subnormal and refused, while -4 and DBL_MIN are accepted. Both
// signs of NaN are accepted.
INSTANTIATE_TEST_SUITE_P(Primitives, NormalizeDivisor,
                         ::testing::Values(TNormalizeStatusCase{"Zero", 0.0, ippStsDivByZeroErr},
                                           TNormalizeStatusCase{"Subnormal", -1e-310, ippStsDivByZeroErr},
                                           TNormalizeStatusCase{"NaN", NaN, ippStsNoErr},
                                           TNormalizeStatusCase{"NegativeNaN", -NaN, ippStsNoErr},
                                           TNormalizeStatusCase{"SmallestNormal", DBL_MIN, ippStsNoErr},
                                           TNormalizeStatusCase{"Negative", -4, ippStsNoErr}),
                         TRowName());

// --- Test vector ------------------------------------------------------------------------------

TEST(VectorJaehne_64f, FollowsTheChirpFormula)
{
  for (int Len : {2, 3, 17, 1000}) {
    std::vector<double> Dst(Len);
    ASSERT_EQ(LibC::ippsVectorJaehne_64f(Dst.data(), Len, 2.5), ippStsNoErr);
    // Step is pi / (2 Len), rounded once to double. Each expected value is then computed in long
    // double as magnitude times sin(n·(n·Step)); for Len 2 and n 1, that is 2.5·sin(pi/4), about
    // 1.77.
    const double Step = double(std::numbers::pi_v<long double> / 2 / Len);
    for (int N = 0; N < Len; ++N)
      EXPECT_LE(UlpDistance(Dst[N], double(2.5L * std::sin((long double)N * ((long double)N * Step)))),
                1u)
          << "n " << N << " len " << Len;
  }
}

TEST(VectorJaehne_64f, EdgeCases)
{
  double One[1] = {7};
  // With length 1 the only element is n = 0, so the result is 3·sin(0) = 0.
  EXPECT_EQ(LibC::ippsVectorJaehne_64f(One, 1, 3), ippStsNoErr);
  EXPECT_EQ(One[0], 0.0);
  One[0] = 7;
  // A negative magnitude is refused with ippStsJaehneErr, and the element keeps its 7.
  EXPECT_EQ(LibC::ippsVectorJaehne_64f(One, 1, -1), ippStsJaehneErr);
  EXPECT_EQ(One[0], 7);
  // Length 0 with a negative magnitude gives ippStsSizeErr, so the size is checked before the
  // magnitude, and a null pointer is checked before both.
  EXPECT_EQ(LibC::ippsVectorJaehne_64f(One, 0, -1), ippStsSizeErr);
  EXPECT_EQ(LibC::ippsVectorJaehne_64f(nullptr, 0, -1), ippStsNullPtrErr);
}

} // namespace
