// Built-ins of the real (64f and 32f) entries that are not vectorised:
// clearing, copying and filling, the exponential and logarithm, thresholds,
// normalisation, the test vector, sums and the converting entries.
#include "primitives/LibCCommon.h"
#include "primitives/LibCDispatcher.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace LibC;

namespace {

// Shared body of the Zero entries: a null Dst or a Len below 1 is refused before anything is
// written, and the whole range is then cleared in one memset.
template <class T>
IppStatus ClearBytes(T* Dst, int Len, std::size_t AElementSize = sizeof(T))
{
  if (!Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // The byte count is formed in size_t so that Len near the int limit times the element size
  // cannot overflow int. All-zero bytes are +0.0 in IEEE formats, so the float and complex entries
  // get positive zeros.
  std::memset(Dst, 0, std::size_t(Len) * AElementSize);
  return ippStsNoErr;
}

// Shared body of the Copy entries, with the same null and size checks; memcpy requires the two
// ranges not to overlap.
template <class T>
IppStatus CopyElements(const T* Src, T* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  std::memcpy(Dst, Src, std::size_t(Len) * sizeof(T));
  return ippStsNoErr;
}

// A plain loop rather than memset, because a float or 32-bit value is not one repeated byte.
template <class T>
IppStatus FillElements(T Val, T* Dst, int Len)
{
  if (!Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    Dst[I] = Val;
  return ippStsNoErr;
}

// Element-wise binary operation written back into SrcDst: AOp gets the destination element first
// and the source second, so Sub yields SrcDst - Src.
template <class T, class TOp>
IppStatus InPlace(const T* Src, T* SrcDst, int Len, TOp AOp)
{
  if (!Src || !SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    SrcDst[I] = AOp(SrcDst[I], Src[I]);
  return ippStsNoErr;
}

} // namespace

// --- Clearing, copying, filling ---------------------------------------------------

IppStatus LibC::ippsZero_64f(Ipp64f* Dst, int Len) { return ClearBytes(Dst, Len); }
// Each Zero entry differs only in T, which sets the element size through ClearBytes' default
// argument.
IppStatus LibC::ippsZero_32f(Ipp32f* Dst, int Len) { return ClearBytes(Dst, Len); }
IppStatus LibC::ippsZero_32s(Ipp32s* Dst, int Len) { return ClearBytes(Dst, Len); }
IppStatus LibC::ippsZero_16s(Ipp16s* Dst, int Len) { return ClearBytes(Dst, Len); }
IppStatus LibC::ippsZero_8u(Ipp8u* Dst, int Len) { return ClearBytes(Dst, Len); }
IppStatus LibC::ippsZero_64fc(Ipp64fc* Dst, int Len) { return ClearBytes(Dst, Len); }

IppStatus LibC::ippsCopy_32f(const Ipp32f* Src, Ipp32f* Dst, int Len)
{
  return CopyElements(Src, Dst, Len);
}
IppStatus LibC::ippsCopy_8u(const Ipp8u* Src, Ipp8u* Dst, int Len)
{
  return CopyElements(Src, Dst, Len);
}

// Move, unlike Copy, allows the ranges to overlap.
IppStatus LibC::ippsMove_64f(const Ipp64f* Src, Ipp64f* Dst, int Len)
{
  // Both pointers are checked before the length, so a null pointer with Len 0 reports
  // ippStsNullPtrErr, as in every entry of this file.
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  std::memmove(Dst, Src, std::size_t(Len) * sizeof(Ipp64f));
  return ippStsNoErr;
}

IppStatus LibC::ippsSet_32f(Ipp32f Val, Ipp32f* Dst, int Len) { return FillElements(Val, Dst, Len); }
IppStatus LibC::ippsSet_32s(Ipp32s Val, Ipp32s* Dst, int Len) { return FillElements(Val, Dst, Len); }

IppStatus LibC::ippsSet_8u(Ipp8u Val, Ipp8u* Dst, int Len)
{
  if (!Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Here the fill value is a single byte, so memset writes it directly.
  std::memset(Dst, Val, std::size_t(Len));
  return ippStsNoErr;
}

// --- Single-precision arithmetic ---------------------------------------------------

IppStatus LibC::ippsSub_32f_I(const Ipp32f* Src, Ipp32f* SrcDst, int Len)
{
  // Single-precision arithmetic: each result is rounded to float at every element.
  return InPlace(Src, SrcDst, Len, [](float D, float S) { return D - S; });
}

IppStatus LibC::ippsMul_32f_I(const Ipp32f* Src, Ipp32f* SrcDst, int Len)
{
  return InPlace(Src, SrcDst, Len, [](float D, float S) { return D * S; });
}

// Scales the vector in place by Val; Len below 1 is refused even though there is nothing to scale.
IppStatus LibC::ippsMulC_32f_I(Ipp32f Val, Ipp32f* SrcDst, int Len)
{
  if (!SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    SrcDst[I] *= Val;
  return ippStsNoErr;
}

IppStatus LibC::ippsMul_32f(const Ipp32f* Src1, const Ipp32f* Src2, Ipp32f* Dst, int Len)
{
  if (!Src1 || !Src2 || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    Dst[I] = Src1[I] * Src2[I];
  return ippStsNoErr;
}

// --- Exponential -------------------------------------------------------------------

namespace {

std::uint32_t HighWord(double X)
{
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(X) >> 32);
}

// Classification bounds, compared on the upper 32 bits of the double.
const std::uint32_t SmallMagnitude = HighWord(708.3964185322641); // ln of the smallest normal
// Only the upper word is compared, so these bounds are coarse: a value whose upper word equals a
// bound's falls to the special-value branches.
const std::uint32_t LargePositive = HighWord(709.782712893383);   // ln of the largest double

enum class TExpClass { Computed, NaN, Overflow, Underflow };

// Sorts an argument before the reduction. |X| below the small bound, or a positive X below the
// large bound, is computed. Any other X, infinities included, goes by its sign: -Inf or a large
// negative gives Underflow (result 0), +Inf or a large positive gives Overflow (result Inf).
TExpClass ClassifyExp(double X)
{
  const std::uint64_t Bits = std::bit_cast<std::uint64_t>(X);
  const std::uint32_t Hx = static_cast<std::uint32_t>(Bits >> 32);
  const std::uint32_t AbsHx = Hx & 0x7fffffffu;
  // NaN is tested first because a NaN's upper word could otherwise pass the magnitude test.
  if (std::isnan(X))
    return TExpClass::NaN;
  if (AbsHx < SmallMagnitude)
    return TExpClass::Computed;
  const bool Negative = (Hx >> 31) != 0;
  if (!Negative && AbsHx < LargePositive)
    return TExpClass::Computed;
  return Negative ? TExpClass::Underflow : TExpClass::Overflow;
}

// The fdlibm reduction: X = K ln2 + R with |R| <= ln2 / 2, and the rational
// approximation of e^R written as 1 - ((Lo - R C / (2 - C)) - Hi).
struct TExpReduced
{
  // K is the power of two applied at the end; Hi and Lo are the two parts of R, so that K ln2 is
  // subtracted with little rounding.
  int K = 0;
  Extended Hi = 0, Lo = 0, R = 0, C = 0;
};

TExpReduced ReduceExp(double X)
{
  constexpr double InvLn2 = 1.4426950408889634;
  constexpr double Ln2Hi = 0.6931471803691238;
  constexpr double Ln2Lo = 1.9082149292705877e-10;
  constexpr double Shifter = 6755399441055744.0; // 2^52 x 1.5: rounds to an integer
  constexpr Extended P1 = 0.16666666666666602, P2 = -0.0027777777777015593,
                     P3 = 6.613756321437934e-05, P4 = -1.6533902205465252e-06,
                     P5 = 4.1381367970572385e-08;
  TExpReduced E;
  // Rounded in the double format, where adding the shifter drops the fraction.
  const double Shifted = X * InvLn2 + Shifter;
  // Subtracting the shifter back leaves the rounded integer as a double; this holds only while |X
  // InvLn2| stays well below 2^51, which the classification ensures.
  const double K = Shifted - Shifter;
  E.K = static_cast<int>(K);
  // Hi and Lo are formed in extended precision from the double K.
  E.Hi = Extended(X) - Extended(K) * Ln2Hi;
  E.Lo = Extended(K) * Ln2Lo;
  E.R = E.Hi - E.Lo;
  const Extended R2 = E.R * E.R;
  E.C = E.R - R2 * (P1 + R2 * (P2 + R2 * (P3 + R2 * (P4 + R2 * P5))));
  return E;
}

// AInvDenominator is 1 / (2 - C), passed in so that ExpVector can share one division among four
// elements; ldexp then scales by 2^K.
double ExpOf(const TExpReduced& E, Extended AInvDenominator)
{
  const Extended ER = 1 - ((E.Lo - E.R * E.C * AInvDenominator) - E.Hi);
  return static_cast<double>(std::ldexp(ER, E.K));
}

// Results for arguments ClassifyExp sorted out: a quiet NaN, infinity on overflow, zero on
// underflow.
double ExpSpecial(TExpClass AClass)
{
  switch (AClass) {
  case TExpClass::NaN:
    return QNaN;
  case TExpClass::Overflow:
    return Inf;
  default:
    return 0.0;
  }
}

// Four elements at a time from the back; the one to three left at the front,
// and vectors shorter than four, use the platform's exponential.
void ExpVector(const Ipp64f* Src, Ipp64f* Dst, int Len)
{
  // Example Len = 10: Front = 2, the groups start at 6 and 2, and elements 0 and 1 go to std::exp.
  // Len = 3 gives Front = 3 and no group; Len = 4 gives Front = 0 and one group at 0.
  const int Front = Len < 4 ? Len : Len % 4;
  // Each element reads only its own source before its destination is written, so Src may equal
  // Dst, as the in-place entry passes.
  for (int G = Len - 4; G >= Front; G -= 4) {
    TExpReduced E[4];
    TExpClass Class[4];
    Extended D[4];
    for (int J = 0; J < 4; ++J) {
      Class[J] = ClassifyExp(Src[G + J]);
      // Elements not computed keep a default TExpReduced, whose C is 0.
      if (Class[J] == TExpClass::Computed)
        E[J] = ReduceExp(Src[G + J]);
      // The default C makes D exactly 2, so a special element never turns the shared product into
      // zero or NaN.
      D[J] = 2 - E[J].C; // 2 for the elements not computed
    }
    // One division serves the group: 1 / D_j = (product of the others) / (product of all).
    const Extended InvAll = 1 / (D[0] * D[1] * D[2] * D[3]);
    // Each inverse is the product of the other three D over the product of all four, which equals
    // 1 / D_j.
    const Extended Inv[4] = {InvAll * D[1] * D[2] * D[3], InvAll * D[0] * D[2] * D[3],
                             InvAll * D[0] * D[1] * D[3], InvAll * D[0] * D[1] * D[2]};
    for (int J = 0; J < 4; ++J)
      Dst[G + J] = Class[J] == TExpClass::Computed ? ExpOf(E[J], Inv[J]) : ExpSpecial(Class[J]);
  }
  // The front elements use the platform's exponential, so their last bits can differ from those
  // computed in groups.
  for (int I = 0; I < Front; ++I)
    Dst[I] = std::exp(Src[I]);
}

} // namespace

// Only the shared checks are done here; ExpVector takes any values, special ones included.
IppStatus LibC::ippsExp_64f_I(Ipp64f* SrcDst, int Len)
{
  if (!SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  ExpVector(SrcDst, SrcDst, Len);
  return ippStsNoErr;
}

IppStatus LibC::ippsExp_64f(const Ipp64f* Src, Ipp64f* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  ExpVector(Src, Dst, Len);
  return ippStsNoErr;
}

// --- Natural logarithm -------------------------------------------------------------

namespace {

// The first element that meets a zero or negative argument decides the warning.
IppStatus LnVector(const Ipp64f* Src, Ipp64f* Dst, int Len)
{
  // A zero or negative element sets the warning status; later ones do not change it, and every
  // element is still written.
  IppStatus Status = ippStsNoErr;
  for (int I = 0; I < Len; ++I) {
    const double X = Src[I];
    // signbit also catches -0.0, which gives NaN and ippStsLnNegArg rather than -Inf; a NaN with
    // the sign bit set takes this branch too.
    if (std::signbit(X)) {
      Dst[I] = QNaN;
      if (Status == ippStsNoErr)
        Status = ippStsLnNegArg;
    } else if (std::isnan(X)) {
      // A quiet NaN stays as it is; the logarithm quiets a signalling one.
      const bool Quiet = (std::bit_cast<std::uint64_t>(X) & 0x0008000000000000u) != 0;
      // The mask is the quiet bit of a double NaN.
      Dst[I] = Quiet ? X : std::log(X);
    } else if (X == 0.0) {
      // Only +0.0 reaches here, since -0.0 was caught by signbit.
      Dst[I] = -Inf;
      if (Status == ippStsNoErr)
        Status = ippStsLnZeroArg;
    } else {
      Dst[I] = std::log(X);
    }
  }
  return Status;
}

} // namespace

IppStatus LibC::ippsLn_64f_I(Ipp64f* SrcDst, int Len)
{
  if (!SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  return LnVector(SrcDst, SrcDst, Len);
}

IppStatus LibC::ippsLn_64f(const Ipp64f* Src, Ipp64f* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  return LnVector(Src, Dst, Len);
}

// --- Thresholds ----------------------------------------------------------------------
// In place, "greater" also replaces a NaN (it is not at most Level) and "less"
// keeps it; out of place it is the other way round.

IppStatus LibC::ippsThreshold_64f_I(Ipp64f* SrcDst, int Len, Ipp64f Level, IppCmpOp RelOp)
{
  if (!SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Any RelOp other than ippCmpGreater is handled as "less".
  if (RelOp == ippCmpGreater) {
    for (int I = 0; I < Len; ++I)
      if (!(SrcDst[I] <= Level))
        SrcDst[I] = Level;
  } else {
    for (int I = 0; I < Len; ++I)
      if (SrcDst[I] < Level)
        SrcDst[I] = Level;
  }
  return ippStsNoErr;
}

IppStatus LibC::ippsThreshold_64f(const Ipp64f* Src, Ipp64f* Dst, int Len, Ipp64f Level,
                                  IppCmpOp RelOp)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Out of place, a NaN fails Src > Level and is copied through.
  if (RelOp == ippCmpGreater) {
    for (int I = 0; I < Len; ++I)
      Dst[I] = Src[I] > Level ? Level : Src[I];
  } else {
    // Negated test: a NaN fails Src >= Level, so it is replaced by Level.
    for (int I = 0; I < Len; ++I)
      Dst[I] = !(Src[I] >= Level) ? Level : Src[I];
  }
  return ippStsNoErr;
}

IppStatus LibC::ippsThreshold_32f_I(Ipp32f* SrcDst, int Len, Ipp32f Level, IppCmpOp RelOp)
{
  if (!SrcDst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // The single-precision version follows the same NaN rule as the 64f in-place entry.
  if (RelOp == ippCmpGreater) {
    for (int I = 0; I < Len; ++I)
      if (!(SrcDst[I] <= Level))
        SrcDst[I] = Level;
  } else {
    for (int I = 0; I < Len; ++I)
      if (SrcDst[I] < Level)
        SrcDst[I] = Level;
  }
  return ippStsNoErr;
}

// --- Normalisation and the test vector ----------------------------------------------------
// A divisor whose magnitude is below the smallest normal is refused: its
// reciprocal would overflow. A NaN divisor is below nothing, so it is taken
// and every result is NaN.

IppStatus LibC::ippsNormalize_64f(const Ipp64f* Src, Ipp64f* Dst, int Len, Ipp64f VSub,
                                  Ipp64f VDiv)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  if (std::fabs(VDiv) < DBL_MIN)
    return ippStsDivByZeroErr;
  // One reciprocal is formed in extended precision and every element is multiplied by it. Example
  // VSub = 1, VDiv = 4, Src = 5: (5 - 1) x 0.25 = 1.
  const Extended Recip = 1 / Extended(VDiv);
  // The subtraction and multiplication stay in extended precision, and each result is rounded once
  // to double.
  for (int I = 0; I < Len; ++I)
    Dst[I] = static_cast<double>((Extended(Src[I]) - VSub) * Recip);
  return ippStsNoErr;
}

IppStatus LibC::ippsNormalize_32f(const Ipp32f* Src, Ipp32f* Dst, int Len, Ipp32f VSub,
                                  Ipp32f VDiv)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  if (std::fabs(VDiv) < FLT_MIN)
    return ippStsDivByZeroErr;
  const Extended Recip = 1 / Extended(VDiv);
  for (int I = 0; I < Len; ++I)
    Dst[I] = static_cast<float>((Extended(Src[I]) - VSub) * Recip);
  return ippStsNoErr;
}

IppStatus LibC::ippsVectorJaehne_64f(Ipp64f* Dst, int Len, Ipp64f Magn)
{
  if (!Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // A NaN Magn is not below zero, so it passes this check.
  if (Magn < 0)
    return ippStsJaehneErr;
  // With one element the result is 0, the same value the formula gives for N = 0.
  if (Len == 1) {
    Dst[0] = 0.0;
    return ippStsNoErr;
  }
  // Step is pi / (2 Len), rounded to double. Example Len = 2: Step = pi/4, so Dst = {0, Magn
  // sin(pi/4)}.
  const double Step = static_cast<double>(std::numbers::pi_v<Extended> / 2 / Len);
  // N squared is taken as N x (N x Step) in extended precision, so N x N cannot overflow int.
  for (int N = 0; N < Len; ++N)
    Dst[N] = static_cast<double>(Magn * std::sin(Extended(N) * (Extended(N) * Step)));
  return ippStsNoErr;
}

// --- Sums -----------------------------------------------------------------------------

IppStatus LibC::ippsSum_64f(const Ipp64f* Src, int Len, Ipp64f* Sum)
{
  if (!Src || !Sum)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // One extended-precision accumulator in index order, rounded to double once at the end.
  Extended S = 0;
  for (int I = 0; I < Len; ++I)
    S += Src[I];
  *Sum = static_cast<double>(S);
  return ippStsNoErr;
}

// The hint chooses between speed and accuracy; the built-in is always accurate.
IppStatus LibC::ippsMean_32f(const Ipp32f* Src, int Len, Ipp32f* Mean, IppHintAlgorithm)
{
  if (!Src || !Mean)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  Extended S = 0;
  // Float elements are summed exactly like the 64f sum; the division by Len is done in extended
  // precision before rounding to float.
  for (int I = 0; I < Len; ++I)
    S += Src[I];
  *Mean = static_cast<float>(S / Len);
  return ippStsNoErr;
}

// --- Conversions ------------------------------------------------------------------------

IppStatus LibC::ippsConvert_16s64f_Sfs(const Ipp16s* Src, Ipp64f* Dst, int Len, int ScaleFactor)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Within these limits 2^-ScaleFactor and every product are exact doubles.
  const int Scale = ScaleFactor < -1008 ? -1008 : (ScaleFactor > 1022 ? 1022 : ScaleFactor);
  // Factor is 2^-Scale. Example ScaleFactor = 3 and Src = 16: Factor = 0.125, result 2.
  const double Factor = std::ldexp(1.0, -Scale);
  for (int I = 0; I < Len; ++I)
    Dst[I] = Src[I] * Factor;
  return ippStsNoErr;
}

IppStatus LibC::ippsConvert_32s32f(const Ipp32s* Src, Ipp32f* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    Dst[I] = static_cast<float>(Src[I]);
  return ippStsNoErr;
}

namespace {
template <class T>
IppStatus ToInt32Scaled(const T* Src, Ipp32s* Dst, int Len, IppRoundMode RndMode, int ScaleFactor)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Only ippRndNear selects rounding to nearest; any other mode passes false to ToInt32Saturated.
  const bool Nearest = RndMode == ippRndNear;
  // Scaling by 2^-ScaleFactor is done in extended precision, and only the saturating conversion
  // rounds.
  for (int I = 0; I < Len; ++I)
    Dst[I] = ToInt32Saturated(std::ldexp(Extended(Src[I]), -ScaleFactor), Nearest);
  return ippStsNoErr;
}
} // namespace

IppStatus LibC::ippsConvert_64f32s_Sfs(const Ipp64f* Src, Ipp32s* Dst, int Len,
                                       IppRoundMode RndMode, int ScaleFactor)
{
  return ToInt32Scaled(Src, Dst, Len, RndMode, ScaleFactor);
}

IppStatus LibC::ippsConvert_32f32s_Sfs(const Ipp32f* Src, Ipp32s* Dst, int Len,
                                       IppRoundMode RndMode, int ScaleFactor)
{
  return ToInt32Scaled(Src, Dst, Len, RndMode, ScaleFactor);
}

// --- Byte order -----------------------------------------------------------------------------

IppStatus LibC::ippsSwapBytes_16u(const Ipp16u* Src, Ipp16u* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // Swaps the two bytes of each element, for example 0x1234 to 0x3412.
  for (int I = 0; I < Len; ++I)
    Dst[I] = __builtin_bswap16(Src[I]);
  return ippStsNoErr;
}

// Len counts 3-byte elements; the middle byte stays.
IppStatus LibC::ippsSwapBytes_24u(const Ipp8u* Src, Ipp8u* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  // The byte count 3 Len is formed in size_t, so it cannot overflow int.
  for (std::size_t I = 0; I < 3 * std::size_t(Len); I += 3) {
    // All three bytes are read before any is written, so Src may equal Dst.
    const Ipp8u First = Src[I], Middle = Src[I + 1], Last = Src[I + 2];
    Dst[I] = Last;
    Dst[I + 1] = Middle;
    Dst[I + 2] = First;
  }
  return ippStsNoErr;
}

IppStatus LibC::ippsSwapBytes_32u(const Ipp32u* Src, Ipp32u* Dst, int Len)
{
  if (!Src || !Dst)
    return ippStsNullPtrErr;
  if (Len < 1)
    return ippStsSizeErr;
  for (int I = 0; I < Len; ++I)
    Dst[I] = __builtin_bswap32(Src[I]);
  return ippStsNoErr;
}

IppStatus LibC::ippsSwapBytes_32u_I(Ipp32u* SrcDst, int Len)
{
  // In place by passing one pointer as both Src and Dst; each element is read before it is
  // written.
  return ippsSwapBytes_32u(SrcDst, SrcDst, Len);
}
