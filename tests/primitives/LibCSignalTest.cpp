// Windows, the FIR filter, uniform random numbers and the two sums that have
// built-ins here (ippsSum_64f, ippsMean_32f).
#include "PrimitivesTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

using namespace PrimitivesTest;

namespace {

ZR_PRINT_ROWS_BY_NAME

constexpr double Pi = std::numbers::pi;

// --- Windows ---------------------------------------------------------------------

struct TWindowCase
{
  const char* Name;
  // Applies the window in place to a vector of ones.
  std::function<IppStatus(Ipp64f*, int)> InPlace;
  // Reads Src and writes Dst; the test requires its result to match the in-place result bit for
  // bit.
  std::function<IppStatus(const Ipp64f*, Ipp64f*, int)> OutOfPlace;
  // Windows a complex vector in place; its real part must equal the real in-place result exactly,
  // and its imaginary part, seeded as -2 times the real, must scale by the same weight.
  std::function<IppStatus(Ipp64fc*, int)> Complex;
  // w(n) written out from the window's definition.
  std::function<double(int N, int Len)> Weight;
  // The shortest length the window accepts; TooShortOrNull expects a size error one below it, and
  // the weight test also runs at exactly this length.
  int MinLen;
};

class Window : public ::testing::TestWithParam<TWindowCase>
{
};

TEST_P(Window, MultipliesByTheWeights)
{
  const TWindowCase& W = GetParam();
  // The lengths cover the minimum, even and odd sizes and a longer run; for Kaiser the minimum is
  // 1, where H is 0 and the weight formula gives 1.
  for (int Len : {W.MinLen, 4, 5, 64, 101}) {
    const std::vector<double> Src = RandomDoubles(Len, Len);
    std::vector<double> In = Src, Out(Len);
    std::vector<Ipp64fc> Cx(Len);
    for (int I = 0; I < Len; ++I)
      Cx[I] = {Src[I], -2 * Src[I]};
    ASSERT_EQ(W.InPlace(In.data(), Len), ippStsNoErr);
    ASSERT_EQ(W.OutOfPlace(Src.data(), Out.data(), Len), ippStsNoErr);
    ASSERT_EQ(W.Complex(Cx.data(), Len), ippStsNoErr);
    for (int N = 0; N < Len; ++N) {
      const double Want = Src[N] * W.Weight(N, Len);
      // The tolerance scales with 1 + |Want|, so weights near zero get an absolute bound; the
      // imaginary part is twice as large and gets twice the bound.
      EXPECT_NEAR(In[N], Want, 1e-13 * (1 + std::fabs(Want))) << "n " << N << " len " << Len;
      // Both of these compare against the in-place result rather than Want, so all three entries
      // must compute the weight identically.
      EXPECT_EQ(Bits(Out[N]), Bits(In[N])) << "n " << N;
      EXPECT_EQ(Bits(Cx[N].re), Bits(In[N])) << "n " << N;
      EXPECT_NEAR(Cx[N].im, -2 * Want, 2e-13 * (1 + std::fabs(Want))) << "n " << N;
    }
  }
}

TEST_P(Window, TooShortOrNull)
{
  const TWindowCase& W = GetParam();
  std::vector<double> V(4, 1.0);
  EXPECT_EQ(W.InPlace(V.data(), W.MinLen - 1), ippStsSizeErr);
  // With both a short length and a null pointer, the null pointer is reported, so the pointer
  // check comes before the size check.
  EXPECT_EQ(W.InPlace(nullptr, W.MinLen - 1), ippStsNullPtrErr);
  EXPECT_EQ(W.OutOfPlace(V.data(), nullptr, 4), ippStsNullPtrErr);
  EXPECT_EQ(W.Complex(nullptr, 4), ippStsNullPtrErr);
  // None of the refused calls may have written into V.
  EXPECT_EQ(V, std::vector<double>(4, 1.0));
}

// The modified Bessel function of the first kind of order zero, summed as the series of ((x/2)^k /
// k!)^2, where each term is the previous one times (x/2)^2 / k^2; for X = 0 every term after the
// first is 0 and the result is 1.
double BesselI0(double X)
{
  double Sum = 0, Term = 1;
  // The loop stops once the next term is negligible next to the sum, but never before two terms
  // are added, so the test never runs against an empty sum.
  for (int K = 1; Term > 1e-30 * Sum || K < 3; ++K) {
    Sum += Term;
    Term *= (X / 2) * (X / 2) / (double(K) * K);
  }
  return Sum;
}

// Each row pairs three library entries with the weight written out; for Bartlett at length 5 the
// weights are 0, 0.5, 1, 0.5, 0.
INSTANTIATE_TEST_SUITE_P(
    Primitives, Window,
    ::testing::Values(
        TWindowCase{"Bartlett", LibC::ippsWinBartlett_64f_I, LibC::ippsWinBartlett_64f, LibC::ippsWinBartlett_64fc_I,
                    [](int N, int L) { return 1 - std::fabs(2.0 * N / (L - 1) - 1); }, 3},
        TWindowCase{"Hann", LibC::ippsWinHann_64f_I, LibC::ippsWinHann_64f, LibC::ippsWinHann_64fc_I,
                    [](int N, int L) { return std::pow(std::sin(Pi * N / (L - 1)), 2); }, 3},
        TWindowCase{"Hamming", LibC::ippsWinHamming_64f_I, LibC::ippsWinHamming_64f, LibC::ippsWinHamming_64fc_I,
                    [](int N, int L) { return 0.54 - 0.46 * std::cos(2 * Pi * N / (L - 1)); }, 3},
        TWindowCase{"BlackmanClassic",
                    [](Ipp64f* D, int L) { return LibC::ippsWinBlackman_64f_I(D, L, -0.16); },
                    [](const Ipp64f* S, Ipp64f* D, int L) { return LibC::ippsWinBlackman_64f(S, D, L, -0.16); },
                    [](Ipp64fc* D, int L) { return LibC::ippsWinBlackman_64fc_I(D, L, -0.16); },
                    [](int N, int L) {
                      // The entries receive alpha -0.16, while the expected weight uses the fixed
                      // coefficients 0.42, 0.5 and 0.08.
                      const double T = 2 * Pi * N / (L - 1);
                      return 0.42 - 0.5 * std::cos(T) + 0.08 * std::cos(2 * T);
                    },
                    3},
        TWindowCase{"Kaiser",
                    [](Ipp64f* D, int L) { return LibC::ippsWinKaiser_64f_I(D, L, 0.2f); },
                    [](const Ipp64f* S, Ipp64f* D, int L) { return LibC::ippsWinKaiser_64f(S, D, L, 0.2f); },
                    [](Ipp64fc* D, int L) { return LibC::ippsWinKaiser_64fc_I(D, L, 0.2f); },
                    [](int N, int L) {
                      // A is the float 0.2 widened to double, the same value the entries receive
                      // as a float; at N = H the square root is H and the weight is exactly 1.
                      const double H = (L - 1) / 2.0, A = double(0.2f);
                      return BesselI0(A * std::sqrt(H * H - (N - H) * (N - H))) / BesselI0(A * H);
                    },
                    1}),
    TRowName());

TEST(WinKaiser, HugeWindowIsRefused)
{
  std::vector<double> V(3, 1.0);
  // The refused call must leave the data untouched, so the check comes before any weight is
  // applied.
  EXPECT_EQ(LibC::ippsWinKaiser_64f_I(V.data(), 3, 3e38f), ippStsHugeWinErr);
  EXPECT_EQ(V, std::vector<double>(3, 1.0));
}

// --- FIR filter ---------------------------------------------------------------------------

class FIR : public ::testing::Test
{
protected:
  // Creates a state through the library entry and records it, so TearDown frees it after the test.
  IppsFIRState_64f* Make(const std::vector<double>& ATaps, const double* ADelay = nullptr)
  {
    IppsFIRState_64f* State = nullptr;
    EXPECT_EQ(LibC::ippsFIRInitAlloc_64f(&State, ATaps.data(), int(ATaps.size()), ADelay), ippStsNoErr);
    FStates.push_back(State);
    return State;
  }
  void TearDown() override
  {
    for (IppsFIRState_64f* S : FStates)
      EXPECT_EQ(LibC::ippsFIRFree_64f(S), ippStsNoErr);
  }
  // Reference convolution with zero history before x[0], summed in long double and rounded once;
  // the tests compare against it bit for bit, so the filter must round the same way.
  static std::vector<double> Direct(const std::vector<double>& ATaps, const std::vector<double>& AX)
  {
    std::vector<double> Y(AX.size());
    for (std::size_t N = 0; N < AX.size(); ++N) {
      long double S = 0;
      for (std::size_t K = 0; K < ATaps.size() && K <= N; ++K)
        S += (long double)ATaps[K] * AX[N - K];
      Y[N] = double(S);
    }
    return Y;
  }
  std::vector<IppsFIRState_64f*> FStates;
};

TEST_F(FIR, ImpulseResponseIsTheTaps)
{
  const std::vector<double> Taps = {0.5, -1, 2, 0.25};
  std::vector<double> X(6, 0.0), Y(6);
  X[0] = 1;
  ASSERT_EQ(LibC::ippsFIR_64f(X.data(), Y.data(), 6, Make(Taps)), ippStsNoErr);
  EXPECT_TRUE(SameBits(Y, {0.5, -1, 2, 0.25, 0, 0}));
}

TEST_F(FIR, StreamingInPiecesEqualsOneCallAndInPlaceEqualsOutOfPlace)
{
  const std::vector<double> Taps = RandomDoubles(7, 1, -1, 1), X = RandomDoubles(50, 2);
  const std::vector<double> Want = Direct(Taps, X);
  IppsFIRState_64f* Pieces = Make(Taps);
  std::vector<double> Y(50);
  // The pieces of 3, 20 and 27 samples cover all 50; the state must carry the last samples across
  // calls for the joined output to equal Direct's.
  ASSERT_EQ(LibC::ippsFIR_64f(X.data(), Y.data(), 3, Pieces), ippStsNoErr);
  ASSERT_EQ(LibC::ippsFIR_64f(X.data() + 3, Y.data() + 3, 20, Pieces), ippStsNoErr);
  ASSERT_EQ(LibC::ippsFIR_64f(X.data() + 23, Y.data() + 23, 27, Pieces), ippStsNoErr);
  EXPECT_TRUE(SameBits(Y, Want));
  std::vector<double> InPlace = X;
  // A fresh state is needed because Pieces already holds history from the calls above.
  ASSERT_EQ(LibC::ippsFIR_64f(InPlace.data(), InPlace.data(), 50, Make(Taps)), ippStsNoErr);
  EXPECT_TRUE(SameBits(InPlace, Want));
}

TEST_F(FIR, DelayLineSuppliesTheEarlierSamples)
{
  // A pure delay by two: y[n] = x[n - 2]; the delay line holds x[-3], x[-2], x[-1].
  const std::vector<double> Taps = {0, 0, 1};
  // Delay is 7, 8, 9 as x[-3], x[-2], x[-1]; with y[n] = x[n-2] this gives y[0] = 8, y[1] = 9,
  // y[2] = x[0] = 1.
  const double Delay[3] = {7, 8, 9};
  const std::vector<double> X = {1, 2, 3};
  std::vector<double> Y(3);
  ASSERT_EQ(LibC::ippsFIR_64f(X.data(), Y.data(), 3, Make(Taps, Delay)), ippStsNoErr);
  EXPECT_TRUE(SameBits(Y, {8, 9, 1}));
}

TEST_F(FIR, Status)
{
  IppsFIRState_64f* State = nullptr;
  const double Tap = 1;
  // A zero tap count is a length error rather than a size error; no failed init may set State, as
  // checked below.
  EXPECT_EQ(LibC::ippsFIRInitAlloc_64f(&State, &Tap, 0, nullptr), ippStsFIRLenErr);
  EXPECT_EQ(LibC::ippsFIRInitAlloc_64f(nullptr, &Tap, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(LibC::ippsFIRInitAlloc_64f(&State, nullptr, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(State, nullptr);
  double X = 1, Y = 2;
  EXPECT_EQ(LibC::ippsFIR_64f(&X, &Y, 1, nullptr), ippStsNullPtrErr);
  // Zero samples are refused even with a valid state.
  EXPECT_EQ(LibC::ippsFIR_64f(&X, &Y, 0, Make({1})), ippStsSizeErr);
  EXPECT_EQ(LibC::ippsFIRFree_64f(nullptr), ippStsNullPtrErr);
  // No refused filter call writes to Y.
  EXPECT_EQ(Y, 2);
}

// A freed state is refused by the filter and by a second free, without being
// read (the sanitizer build reports any read of the freed block); so is a
// plan of another family.
TEST_F(FIR, AFreedStateIsRefusedWithoutBeingRead)
{
  IppsFIRState_64f* State = nullptr;
  const double Taps[2] = {1, 1};
  ASSERT_EQ(LibC::ippsFIRInitAlloc_64f(&State, Taps, 2, nullptr), ippStsNoErr);
  ASSERT_EQ(LibC::ippsFIRFree_64f(State), ippStsNoErr);
  EXPECT_EQ(LibC::ippsFIRFree_64f(State), ippStsContextMatchErr);
  const std::vector<double> X = {1, 2, 3};
  std::vector<double> Y(3, 7.0);
  EXPECT_EQ(LibC::ippsFIR_64f(X.data(), Y.data(), 3, State), ippStsContextMatchErr);
  EXPECT_EQ(Y, std::vector<double>(3, 7.0));

  IppsFFTSpec_R_64f* Fft = nullptr;
  ASSERT_EQ(LibC::ippsFFTInitAlloc_R_64f(&Fft, 3, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
  // The FFT plan's address is live, but for another kind, so both FIR entries refuse it.
  auto* NotAState = reinterpret_cast<IppsFIRState_64f*>(Fft);
  EXPECT_EQ(LibC::ippsFIR_64f(X.data(), Y.data(), 3, NotAState), ippStsContextMatchErr);
  EXPECT_EQ(LibC::ippsFIRFree_64f(NotAState), ippStsContextMatchErr);
  EXPECT_EQ(Y, std::vector<double>(3, 7.0));
  EXPECT_EQ(LibC::ippsFFTFree_R_64f(Fft), ippStsNoErr);
}

// --- Random numbers -------------------------------------------------------------------------

TEST(RandUniform_Direct_64f, SeededUniformValuesInTheRange)
{
  unsigned int Seed = 12345, Again = 12345;
  std::vector<double> A(10000), B(10000);
  // Drawing 10000 values at once, or as two runs of 5000, must give identical values, since each
  // call updates the seed in place.
  ASSERT_EQ(LibC::ippsRandUniform_Direct_64f(A.data(), 10000, -2, 6, &Seed), ippStsNoErr);
  ASSERT_EQ(LibC::ippsRandUniform_Direct_64f(B.data(), 5000, -2, 6, &Again), ippStsNoErr);
  ASSERT_EQ(LibC::ippsRandUniform_Direct_64f(B.data() + 5000, 5000, -2, 6, &Again), ippStsNoErr);
  EXPECT_TRUE(SameBits(A, B)) << "the seed carries the sequence on";
  EXPECT_EQ(Seed, Again);
  double Sum = 0;
  int Below = 0;
  for (double X : A) {
    EXPECT_GE(X, -2);
    EXPECT_LT(X, 6);
    Sum += X;
    Below += X < 0;
  }
  // On [-2, 6) the mean is 2, and a quarter of the values fall below zero because 0 lies 2 units
  // into the 8-unit range; the tolerances allow for sampling noise over 10000 draws.
  EXPECT_NEAR(Sum / 10000, 2.0, 0.1);
  EXPECT_NEAR(Below / 10000.0, 0.25, 0.02);
  EXPECT_EQ(LibC::ippsRandUniform_Direct_64f(A.data(), 1, 0, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(LibC::ippsRandUniform_Direct_64f(A.data(), 0, 0, 1, &Seed), ippStsSizeErr);
}

// --- Sums -------------------------------------------------------------------------------------

TEST(Sum_64f, AccumulatesAtExtendedPrecision)
{
  // In doubles 1e16 + 1 is 1e16 again and the total would be 0.
  const std::vector<double> V = {1e16, 1, -1e16};
  // Sum starts at -1, so a call that leaves it unwritten cannot pass.
  double Sum = -1;
  ASSERT_EQ(LibC::ippsSum_64f(V.data(), 3, &Sum), ippStsNoErr);
  EXPECT_EQ(Sum, 1);
  EXPECT_EQ(LibC::ippsSum_64f(V.data(), 3, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(LibC::ippsSum_64f(V.data(), 0, &Sum), ippStsSizeErr);
}

TEST(Mean_32f, AccumulatesAtExtendedPrecision)
{
  // Floats near 3e7 are spaced 2 apart, so adding the ones at float precision could lose them; the
  // exact total of 5 over 6 values gives 5/6.
  const std::vector<float> V = {3e7f, 1, 1, 1, -3e7f, 2};
  float Mean = -1;
  ASSERT_EQ(LibC::ippsMean_32f(V.data(), 6, &Mean, ippAlgHintFast), ippStsNoErr);
  EXPECT_EQ(Mean, 5.0f / 6);
  // The null check is made with a different hint from the one above, so both hints reach the same
  // argument checks.
  EXPECT_EQ(LibC::ippsMean_32f(nullptr, 6, &Mean, ippAlgHintNone), ippStsNullPtrErr);
}

} // namespace
