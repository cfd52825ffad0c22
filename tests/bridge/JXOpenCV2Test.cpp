// The bridge library on its own: linked directly, called through its C header.
#include "bridge/JXOpenCV2.h"

#include "classifier/YHOpenCV.h"

#include <elf.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

// The loader's prototypes are the bridge's: a mismatch does not compile.
static_assert(std::is_same_v<decltype(&cvCreateMat), YHOpenCV::TcvCreateMat>);
static_assert(std::is_same_v<decltype(&cvReleaseMat), YHOpenCV::TcvReleaseMat>);
static_assert(std::is_same_v<decltype(&cvSVD), YHOpenCV::TcvSVD>);
static_assert(std::is_same_v<decltype(&cvSetMatItem), YHOpenCV::TcvSetMatItem>);
static_assert(std::is_same_v<decltype(&cvGetMatItem), YHOpenCV::TcvGetMatItem>);
// The flag and status constants of the C header must equal the loader's, so a value means the same
// thing on both sides.
static_assert(JX_64FC1 == YHOpenCV::CV_64FC1 && JX_SVD_U_T == YHOpenCV::CV_SVD_U_T);
static_assert(JX_STS_OK == YHOpenCV::CV_STS_OK && JX_STS_NOT_FINITE == YHOpenCV::CV_STS_NOT_FINITE);

namespace {

using TRows = std::vector<std::vector<double>>;

/// A bridge matrix released at the end of the scope.
class TMat
{
public:
  // Creates a matrix of doubles through the bridge. FMat is null when cvCreateMat refuses the
  // shape, and the other members then pass that null on.
  TMat(int32_t ARows, int32_t ACols) : FMat(cvCreateMat(ARows, ACols, JX_64FC1)) {}
  // Builds a matrix from nested rows. AValues must not be empty, because the column count comes
  // from its first row. Each item is stored with cvSetMatItem, and its status is checked.
  explicit TMat(const TRows& AValues)
      : TMat(static_cast<int32_t>(AValues.size()), static_cast<int32_t>(AValues.front().size()))
  {
    for (std::size_t I = 0; I < AValues.size(); ++I)
      for (std::size_t J = 0; J < AValues[I].size(); ++J)
        EXPECT_EQ(cvSetMatItem(FMat, int32_t(I), int32_t(J), AValues[I][J]), JX_STS_OK);
  }
  // Releasing through the pointer's address lets the bridge reset FMat. Copying is deleted so that
  // no two TMat objects release the same handle.
  ~TMat() { cvReleaseMat(&FMat); }
  TMat(const TMat&) = delete;
  TMat& operator=(const TMat&) = delete;
  JXMat* Get() const { return FMat; }
  // The bridge is not asked for the shape, so the caller passes the dimensions. Positions outside
  // the matrix read back as NaN.
  TRows Values(int32_t ARows, int32_t ACols) const
  {
    TRows R(ARows, std::vector<double>(ACols));
    for (int32_t I = 0; I < ARows; ++I)
      for (int32_t J = 0; J < ACols; ++J)
        R[I][J] = cvGetMatItem(FMat, I, J);
    return R;
  }

private:
  JXMat* FMat;
};

/// Checks that row i of Ut is a unit eigenvector of the symmetric A for W[i].
void ExpectEigenPairs(const TRows& A, const std::vector<double>& W, const TRows& Ut, double ATolerance)
{
  const std::size_t N = A.size();
  for (std::size_t I = 0; I < N; ++I) {
    double Norm = 0.0;
    for (std::size_t R = 0; R < N; ++R) {
      double Au = 0.0;
      for (std::size_t K = 0; K < N; ++K)
        Au += A[R][K] * Ut[I][K];
      EXPECT_NEAR(Au, W[I] * Ut[I][R], ATolerance) << "pair " << I << " row " << R;
      Norm += Ut[I][R] * Ut[I][R];
    }
    EXPECT_NEAR(Norm, 1.0, 1e-12) << "pair " << I;
  }
}

TEST(JXOpenCV2, DecomposesTheTwoByTwoExample)
{
  const TRows A = {{4, 1}, {1, 3}};
  TMat Am(A), Wm(1, 2), Um(2, 2);
  ASSERT_EQ(cvSVD(Am.Get(), Wm.Get(), Um.Get(), nullptr, JX_SVD_U_T), JX_STS_OK);
  // With JX_SVD_U_T the eigenvectors come back as rows of Um, which is the layout ExpectEigenPairs
  // reads.
  const std::vector<double> W = Wm.Values(1, 2)[0];
  // The eigenvalues of [[4, 1], [1, 3]]: (7 +- sqrt 5) / 2.
  EXPECT_NEAR(W[0], (7 + std::sqrt(5.0)) / 2, 1e-12);
  EXPECT_NEAR(W[1], (7 - std::sqrt(5.0)) / 2, 1e-12);
  // The trace 7 and determinant 11 give x² − 7x + 11 = 0, whose roots are about 4.618034 and
  // 2.381966. The decimals cross-check the closed form above.
  EXPECT_NEAR(W[0], 4.618034, 1e-6);
  EXPECT_NEAR(W[1], 2.381966, 1e-6);
  ExpectEigenPairs(A, W, Um.Values(2, 2), 1e-12);
  // A was passed without the modify flag, so its contents must be intact.
  EXPECT_EQ(Am.Values(2, 2), A) << "A is left as it was";
}

class SymmetricSVD : public ::testing::TestWithParam<int>
{
};

// Random symmetric positive semi-definite matrices, rank-deficient ones too.
TEST_P(SymmetricSVD, GivesDescendingEigenvaluesPairedWithEigenvectors)
{
  const int N = GetParam();
  // A seed per size makes each instantiation reproducible.
  std::mt19937 Gen(1000 + N);
  std::normal_distribution<double> Normal(0.0, 3.0);
  // Two ranks per size: N and N − 1, but at least 1. For N = 1 both passes use rank 1, so the
  // rank-deficient check runs only from N = 2 on.
  for (int Rank : {N, std::max(1, N - 1)}) {
    TRows B(N, std::vector<double>(Rank));
    for (auto& Row : B)
      for (double& V : Row)
        V = Normal(Gen);
    // A = B·Bᵀ is symmetric and positive semi-definite with rank at most Rank, so its singular
    // values equal its eigenvalues.
    TRows A(N, std::vector<double>(N, 0.0)); // B B^T
    for (int I = 0; I < N; ++I)
      for (int J = 0; J < N; ++J)
        for (int K = 0; K < Rank; ++K)
          A[I][J] += B[I][K] * B[J][K];
    TMat Am(A), Wm(1, N), Um(N, N);
    ASSERT_EQ(cvSVD(Am.Get(), Wm.Get(), Um.Get(), nullptr, JX_SVD_U_T), JX_STS_OK);
    const std::vector<double> W = Wm.Values(1, N)[0];
    // The reversed sequence must be ascending, which means W does not increase.
    EXPECT_TRUE(std::is_sorted(W.rbegin(), W.rend())) << "descending";
    // The tolerance grows with the largest entry of A and with N, as rounding errors do. For
    // example, entries up to 50 at N = 9 allow 1e-12 · 50 · 9 = 4.5e-10.
    double Scale = 0.0;
    for (const auto& Row : A)
      for (double V : Row)
        Scale = std::max(Scale, std::fabs(V));
    ExpectEigenPairs(A, W, Um.Values(N, N), 1e-12 * Scale * N);
    if (Rank < N) {
      // At rank N − 1 the smallest eigenvalue is zero in exact arithmetic, so the last W must be
      // near zero.
      EXPECT_NEAR(W[N - 1], 0.0, 1e-12 * Scale * N) << "rank " << Rank;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JXOpenCV2, SymmetricSVD, ::testing::Values(1, 2, 3, 4, 6, 9));

struct TGeneralCase
{
  const char* Name;
  int32_t Rows, Cols;
  // Ask for only K = min(Rows, Cols) columns of U or V instead of a square factor.
  bool ThinU, ThinV;
  // Passed to cvSVD; the transpose flags among them decide whether U and V are stored transposed.
  int32_t Flags;
  // W is shaped K × 1 as a column instead of 1 × K as a row.
  bool ColumnW;
};
void PrintTo(const TGeneralCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class GeneralSVD : public ::testing::TestWithParam<TGeneralCase>
{
};

// Any shape: A = U diag(W) V^T, with every factor layout the flags allow.
TEST_P(GeneralSVD, Reconstructs)
{
  const TGeneralCase P = GetParam();
  const int32_t M = P.Rows, N = P.Cols, K = std::min(M, N);
  // A fixed seed per shape keeps each case's matrix the same on every run.
  std::mt19937 Gen(M * 31 + N);
  std::uniform_real_distribution<double> U01(-2.0, 2.0);
  TRows A(M, std::vector<double>(N));
  for (auto& Row : A)
    for (double& V : Row)
      V = U01(Gen);
  const bool Ut = P.Flags & JX_SVD_U_T, Vt = P.Flags & JX_SVD_V_T;
  // For example, TallFull (5 × 3, full U, U_T) gives UCols = 5 and a 5 × 5 Um. TallThin (both
  // thin, no flags) gives a 5 × 3 Um and a 3 × 3 Vm.
  const int32_t UCols = P.ThinU ? K : M, VCols = P.ThinV ? K : N;
  TMat Am(A), Wm(P.ColumnW ? K : 1, P.ColumnW ? 1 : K);
  TMat Um(Ut ? UCols : M, Ut ? M : UCols), Vm(Vt ? VCols : N, Vt ? N : VCols);
  ASSERT_EQ(cvSVD(Am.Get(), Wm.Get(), Um.Get(), Vm.Get(), P.Flags), JX_STS_OK);
  // The accessors hide the storage layout. UAt(R, C) is element (R, C) of U whether the bridge
  // stored U or its transpose; VAt does the same for V, and WAt reads W as a row or a column.
  auto UAt = [&](int32_t R, int32_t C) { return Ut ? cvGetMatItem(Um.Get(), C, R) : cvGetMatItem(Um.Get(), R, C); };
  auto VAt = [&](int32_t R, int32_t C) { return Vt ? cvGetMatItem(Vm.Get(), C, R) : cvGetMatItem(Vm.Get(), R, C); };
  auto WAt = [&](int32_t I) { return P.ColumnW ? cvGetMatItem(Wm.Get(), I, 0) : cvGetMatItem(Wm.Get(), 0, I); };
  // The singular values must not increase.
  for (int32_t I = 1; I < K; ++I)
    EXPECT_GE(WAt(I - 1), WAt(I));
  for (int32_t R = 0; R < M; ++R)
    for (int32_t C = 0; C < N; ++C) {
      double Sum = 0.0;
      for (int32_t I = 0; I < K; ++I)
        Sum += UAt(R, I) * WAt(I) * VAt(C, I);
      EXPECT_NEAR(Sum, A[R][C], 1e-12) << "(" << R << ", " << C << ")";
    }
  // Full factors are orthogonal, the extra columns included.
  for (int32_t I = 0; I < UCols; ++I)
    for (int32_t J = 0; J < UCols; ++J) {
      // Entry (I, J) of U's Gram matrix must be that of the identity, over all UCols columns. So
      // the extra columns of a full U, such as columns 3 and 4 of TallFull's 5 × 5 U, must be
      // orthonormal as well.
      double Dot = 0.0;
      for (int32_t R = 0; R < M; ++R)
        Dot += UAt(R, I) * UAt(R, J);
      EXPECT_NEAR(Dot, I == J ? 1.0 : 0.0, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    JXOpenCV2, GeneralSVD,
    ::testing::Values(TGeneralCase{"SquareTransposed", 4, 4, false, false, JX_SVD_U_T | JX_SVD_V_T, false},
                      TGeneralCase{"SquarePlain", 3, 3, false, false, 0, true},
                      TGeneralCase{"TallFull", 5, 3, false, false, JX_SVD_U_T, false},
                      TGeneralCase{"TallThin", 5, 3, true, true, 0, true},
                      TGeneralCase{"WideFull", 2, 4, false, false, JX_SVD_V_T | JX_SVD_MODIFY_A, false},
                      TGeneralCase{"WideThin", 2, 4, true, true, JX_SVD_U_T | JX_SVD_V_T, false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(JXOpenCV2, EmptyMatricesAreValid)
{
  // A 0 × 0 matrix is a valid handle, and its decomposition has nothing to write.
  TMat A(0, 0), W(1, 0), U(0, 0);
  ASSERT_NE(A.Get(), nullptr);
  EXPECT_EQ(cvSVD(A.Get(), W.Get(), U.Get(), nullptr, JX_SVD_U_T), JX_STS_OK);
  // A 3 × 0 matrix has no singular values, yet the full 3 × 3 U must still be filled. The bridge
  // fills it with the identity.
  TMat Tall(3, 0), W0(1, 0), FullU(3, 3);
  ASSERT_EQ(cvSVD(Tall.Get(), W0.Get(), FullU.Get(), nullptr, 0), JX_STS_OK);
  EXPECT_EQ(FullU.Values(3, 3), (TRows{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})) << "any orthonormal basis";
}

TEST(JXOpenCV2, CreateRefusesBadTypesAndSizes)
{
  // Each type code other than JX_64FC1 that is tried here gets a null handle.
  for (int32_t Type : {0, 5, 7, -6})
    EXPECT_EQ(cvCreateMat(2, 2, Type), nullptr) << "type " << Type;
  EXPECT_EQ(cvCreateMat(-1, 2, JX_64FC1), nullptr);
  EXPECT_EQ(cvCreateMat(2, -1, JX_64FC1), nullptr);
  // The largest possible sizes are refused with null as well.
  EXPECT_EQ(cvCreateMat(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), JX_64FC1),
            nullptr)
      << "out of memory";
  TMat M(2, 3);
  // A fresh matrix reads back as all zeros.
  EXPECT_EQ(M.Values(2, 3), TRows(2, std::vector<double>(3, 0.0))) << "a new matrix holds zeros";
}

// Bad handles and positions come back as a status (or NaN), and nothing is written.
struct TBadCallCase
{
  const char* Name;
  // Call receives valid A, W and U, plus a handle that was released before the call, and returns
  // the bridge's status.
  std::function<int32_t(JXMat* A, JXMat* W, JXMat* U, JXMat* Freed)> Call;
  int32_t Status;
};
void PrintTo(const TBadCallCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class BadCall : public ::testing::TestWithParam<TBadCallCase>
{
};

TEST_P(BadCall, IsReportedAndWritesNothing)
{
  // W and U are filled with 7, so any write made by a failing call would show.
  TMat A(TRows{{2, 0}, {0, 1}}), W(TRows{{7, 7}}), U(TRows{{7, 7}, {7, 7}});
  // Releasing through the address resets the caller's pointer to null, as the ASSERT checks.
  JXMat* Freed = cvCreateMat(2, 2, JX_64FC1);
  cvReleaseMat(&Freed);
  ASSERT_EQ(Freed, nullptr);
  // StaleCopy keeps the released address, which Stale no longer holds. It becomes the Freed
  // argument the cases receive.
  JXMat* Stale = cvCreateMat(1, 1, JX_64FC1);
  JXMat* StaleCopy = Stale;
  cvReleaseMat(&Stale);
  // Whatever status comes back, A, W and U must be unchanged afterwards.
  EXPECT_EQ(GetParam().Call(A.Get(), W.Get(), U.Get(), StaleCopy), GetParam().Status);
  EXPECT_EQ(A.Values(2, 2), (TRows{{2, 0}, {0, 1}}));
  EXPECT_EQ(W.Values(1, 2), (TRows{{7, 7}}));
  EXPECT_EQ(U.Values(2, 2), (TRows{{7, 7}, {7, 7}}));
}

// An aligned, non-null address that the tests pass as a handle not made by cvCreateMat. Calls must
// not treat it as a bridge matrix.
JXMat* const Foreign = reinterpret_cast<JXMat*>(alignof(std::max_align_t) * 1024);

INSTANTIATE_TEST_SUITE_P(
    JXOpenCV2, BadCall,
    ::testing::Values(
        TBadCallCase{"SvdNullA", [](JXMat*, JXMat* W, JXMat* U, JXMat*) { return cvSVD(nullptr, W, U, nullptr, 2); },
                     JX_STS_BAD_HANDLE},
        TBadCallCase{"SvdFreedW", [](JXMat* A, JXMat*, JXMat* U, JXMat* F) { return cvSVD(A, F, U, nullptr, 2); },
                     JX_STS_BAD_HANDLE},
        TBadCallCase{"SvdForeignV",
                     [](JXMat* A, JXMat* W, JXMat* U, JXMat*) { return cvSVD(A, W, U, Foreign, 2); },
                     JX_STS_BAD_HANDLE},
        TBadCallCase{"SvdUnknownFlag", [](JXMat* A, JXMat* W, JXMat* U, JXMat*) { return cvSVD(A, W, U, nullptr, 8); },
                     JX_STS_BAD_FLAGS},
        TBadCallCase{"SvdWOfTheWrongShape",
                     [](JXMat* A, JXMat*, JXMat* U, JXMat*) {
                       // A 1 × 3 W for a 2 × 2 A, which has only two singular values.
                       JXMat* W3 = cvCreateMat(1, 3, JX_64FC1);
                       const int32_t S = cvSVD(A, W3, U, nullptr, 2);
                       cvReleaseMat(&W3);
                       return S;
                     },
                     JX_STS_BAD_SIZE},
        TBadCallCase{"SvdUOfTheWrongShape",
                     [](JXMat* A, JXMat* W, JXMat*, JXMat*) {
                       JXMat* U3 = cvCreateMat(3, 2, JX_64FC1); // with U_T: 2 x 3 is wanted
                       const int32_t S = cvSVD(A, W, U3, nullptr, 2);
                       cvReleaseMat(&U3);
                       return S;
                     },
                     JX_STS_BAD_SIZE},
        TBadCallCase{"SetFreed", [](JXMat*, JXMat*, JXMat*, JXMat* F) { return cvSetMatItem(F, 0, 0, 1.0); },
                     JX_STS_BAD_HANDLE},
        TBadCallCase{"SetNull", [](JXMat*, JXMat*, JXMat*, JXMat*) { return cvSetMatItem(nullptr, 0, 0, 1.0); },
                     JX_STS_BAD_HANDLE},
        TBadCallCase{"SetRowBelow", [](JXMat* A, JXMat*, JXMat*, JXMat*) { return cvSetMatItem(A, -1, 0, 1.0); },
                     JX_STS_OUT_OF_RANGE},
        TBadCallCase{"SetColumnPast", [](JXMat* A, JXMat*, JXMat*, JXMat*) { return cvSetMatItem(A, 0, 2, 1.0); },
                     JX_STS_OUT_OF_RANGE},
        TBadCallCase{"ReleaseForeign",
                     [](JXMat*, JXMat*, JXMat*, JXMat*) {
                       JXMat* F = Foreign;
                       cvReleaseMat(&F);
                       // Releasing an unknown address must leave the pointer as it was. The lambda
                       // then returns 0, the expected status.
                       return F == Foreign ? 0 : 1; // left alone
                     },
                     0}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A matrix that holds, or whose decomposition would hold, an infinity or a
// NaN is refused with its own status, and W and U keep what they held.
struct TNotFiniteCase
{
  const char* Name;
  // A 2 × 2 matrix, matching the W and U sized in the test.
  TRows A;
};
void PrintTo(const TNotFiniteCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class NotFiniteSVD : public ::testing::TestWithParam<TNotFiniteCase>
{
};

TEST_P(NotFiniteSVD, IsRefusedAndWritesNothing)
{
  const TRows& A = GetParam().A;
  TMat Am(A), W(TRows{{7, 7}}), U(TRows{{7, 7}, {7, 7}});
  // The refusal must come before anything is written to W or U.
  EXPECT_EQ(cvSVD(Am.Get(), W.Get(), U.Get(), nullptr, JX_SVD_U_T), JX_STS_NOT_FINITE);
  EXPECT_EQ(W.Values(1, 2), (TRows{{7, 7}}));
  EXPECT_EQ(U.Values(2, 2), (TRows{{7, 7}, {7, 7}}));
}

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Huge = std::numeric_limits<double>::max();

INSTANTIATE_TEST_SUITE_P(
    JXOpenCV2, NotFiniteSVD,
    ::testing::Values(TNotFiniteCase{"Infinity", {{Inf, 1}, {1, 2}}},
                      TNotFiniteCase{"MinusInfinity", {{1, 0}, {0, -Inf}}},
                      TNotFiniteCase{"NaN", {{1, NaN}, {NaN, 1}}},
                      TNotFiniteCase{"InfinityBesideNaN", {{Inf, NaN}, {NaN, Inf}}},
                      // Finite, but its largest singular value, 2 x Huge, is not.
                      TNotFiniteCase{"SingularValueOverflows", {{Huge, Huge}, {Huge, Huge}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(JXOpenCV2, TheLargestFiniteValuesStillDecompose)
{
  // The matrix is diagonal, so its singular values are the diagonal entries, with Huge/2 first as
  // the larger. Both are finite and must come back exactly.
  const TRows A = {{Huge / 2, 0}, {0, Huge / 4}};
  TMat Am(A), Wm(1, 2), Um(2, 2);
  ASSERT_EQ(cvSVD(Am.Get(), Wm.Get(), Um.Get(), nullptr, JX_SVD_U_T), JX_STS_OK);
  EXPECT_EQ(Wm.Values(1, 2), (TRows{{Huge / 2, Huge / 4}}));
}

TEST(JXOpenCV2, GetOutsideTheMatrixOrFromABadHandleIsNaN)
{
  TMat A(TRows{{1, 2}, {3, 4}});
  // Row 1, column 0 of {{1, 2}, {3, 4}} is 3, which fixes the row-then-column order of the
  // arguments.
  EXPECT_EQ(cvGetMatItem(A.Get(), 1, 0), 3.0);
  // Each position lies one step past an edge of the 2 × 2 matrix, one for each direction.
  for (auto [Row, Col] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}})
    EXPECT_TRUE(std::isnan(cvGetMatItem(A.Get(), Row, Col))) << Row << ", " << Col;
  EXPECT_TRUE(std::isnan(cvGetMatItem(nullptr, 0, 0)));
  EXPECT_TRUE(std::isnan(cvGetMatItem(Foreign, 0, 0)));
  cvReleaseMat(nullptr); // a null address is ignored
}

// ---------------------------------------------------------------------------
// What the library file exports and needs
// ---------------------------------------------------------------------------

struct TDynamicInfo
{
  std::set<std::string> Defined; // defined global or weak symbols
  // Library names from the DT_NEEDED entries, in the order the file lists them.
  std::vector<std::string> Needed;
};

/// Reads the dynamic symbol table and DT_NEEDED entries of an ELF64 file.
TDynamicInfo ReadDynamic(const std::string& APath)
{
  // Reads the whole file. A missing or unreadable path gives an empty vector, and so an empty
  // result.
  std::ifstream In(APath, std::ios::binary);
  const std::vector<char> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  TDynamicInfo Info;
  if (File.size() < sizeof(Elf64_Ehdr))
    return Info;
  Elf64_Ehdr Header;
  std::memcpy(&Header, File.data(), sizeof Header);
  auto Section = [&](std::size_t I) {
    Elf64_Shdr S;
    std::memcpy(&S, File.data() + Header.e_shoff + I * sizeof(Elf64_Shdr), sizeof S);
    return S;
  };
  for (std::size_t I = 0; I < Header.e_shnum; ++I) {
    const Elf64_Shdr S = Section(I);
    // The section named by sh_link holds the strings for this section's symbol names and DT_NEEDED
    // names.
    const Elf64_Shdr Strings = Section(S.sh_link);
    const char* Str = File.data() + Strings.sh_offset;
    if (S.sh_type == SHT_DYNSYM) {
      for (std::size_t K = 0; K < S.sh_size / sizeof(Elf64_Sym); ++K) {
        Elf64_Sym Sym;
        std::memcpy(&Sym, File.data() + S.sh_offset + K * sizeof Sym, sizeof Sym);
        const int Bind = ELF64_ST_BIND(Sym.st_info);
        // A symbol is kept only if it is defined in this file (its section index is not UNDEF),
        // visible to other objects (global or weak binding) and named.
        if (Sym.st_shndx != SHN_UNDEF && (Bind == STB_GLOBAL || Bind == STB_WEAK) && Sym.st_name != 0)
          Info.Defined.insert(Str + Sym.st_name);
      }
    } else if (S.sh_type == SHT_DYNAMIC) {
      for (std::size_t K = 0; K < S.sh_size / sizeof(Elf64_Dyn); ++K) {
        Elf64_Dyn Dyn;
        std::memcpy(&Dyn, File.data() + S.sh_offset + K * sizeof Dyn, sizeof Dyn);
        // d_val of a DT_NEEDED entry is an offset into the linked string table.
        if (Dyn.d_tag == DT_NEEDED)
          Info.Needed.push_back(Str + Dyn.d_un.d_val);
      }
    }
  }
  return Info;
}

TEST(JXOpenCV2Library, ExportsExactlyTheFiveFunctions)
{
  const TDynamicInfo Info = ReadDynamic(JXOPENCV2_FILE);
  // The sets must be equal, so one extra exported name fails the test just as one missing name
  // does.
  EXPECT_EQ(Info.Defined, (std::set<std::string>{"cvCreateMat", "cvReleaseMat", "cvSVD", "cvSetMatItem",
                                                 "cvGetMatItem"}));
}

TEST(JXOpenCV2Library, NeedsNoLibraryThatCouldDefineTheSameNames)
{
  const TDynamicInfo Info = ReadDynamic(JXOPENCV2_FILE);
  // An empty list would pass the loop below, so it is asserted non-empty to tell a failed read
  // from a file that needs nothing.
  ASSERT_FALSE(Info.Needed.empty()) << "no dynamic section read";
  // Each needed library must start with one of these C, math, C++ runtime or sanitizer prefixes.
  for (const std::string& N : Info.Needed)
    EXPECT_THAT(N, ::testing::AnyOf(::testing::StartsWith("libc."), ::testing::StartsWith("libm."),
                                    ::testing::StartsWith("libstdc++."), ::testing::StartsWith("libgcc_s."),
                                    ::testing::StartsWith("libasan."), ::testing::StartsWith("libubsan."),
                                    ::testing::StartsWith("libtsan.")));
}

} // namespace
