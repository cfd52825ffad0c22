/*
 * Tests for integer, complex and byte ("block") buffers: their element sizes and interface
 * queries, storage sharing until a write, reinterpreting creation, equality, range and division
 * errors, and the arithmetic each kind offers. Small helpers turn std::vector values into buffers
 * and back, so expectations can be plain gmock matchers. BlockOf is compared to tell whether two
 * buffers still share one storage block, which is how copy-on-write is checked. Where the buffer
 * calls a dispatch entry, TEntryOverride swaps in a recording function for one scope, and globals
 * GDot or GCorr hold what that function was given.
 */
#include "buffers/QDSimpleDataBuffer.h"
#include "BufferFixtures.h"

#include "platform/Exceptions.h"
#include "primitives/QDScopeDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Both limits are the saturation bounds the integer cases expect, for example IMax + 1 staying
// IMax.
constexpr Integer IMax = std::numeric_limits<Integer>::max();
constexpr Integer IMin = std::numeric_limits<Integer>::min();

// Builds an integer buffer holding the given values, with the element count passed as a Cardinal.
TRef<TQDIntegerBuffer> Ints(std::vector<Integer> AValues)
{
  return TQDIntegerBuffer::CreateData(AValues.data(), Cardinal(AValues.size()));
}
// Reads back all GetSize elements through Read, so a result compares as one vector.
std::vector<Integer> Values(const TRef<TQDIntegerBuffer>& A)
{
  return std::vector<Integer>(A->Read(), A->Read() + A->GetSize());
}

// Byte counterpart of Ints; Byte values stay within 0..255.
TRef<TQDBlockBuffer> Bytes(std::vector<Byte> AValues)
{
  return TQDBlockBuffer::CreateData(AValues.data(), Cardinal(AValues.size()));
}
std::vector<Byte> Values(const TRef<TQDBlockBuffer>& A)
{
  return std::vector<Byte>(A->Read(), A->Read() + A->GetSize());
}

using C = std::complex<double>;
// Allocates the buffer at full size first, then stores each std::complex through SetItem as a
// TXNRealComplex; the index is cast to Integer because SetItem takes that type.
TRef<TQDComplexBuffer> Cplx(std::vector<C> AValues)
{
  TRef<TQDComplexBuffer> R = TQDComplexBuffer::CreateSize(Cardinal(AValues.size()));
  for (std::size_t I = 0; I < AValues.size(); ++I)
    R->SetItem(Integer(I), TXNRealComplex{AValues[I].real(), AValues[I].imag()});
  return R;
}
// Converts each stored TXNRealComplex back into std::complex, so ComplexValuesNear and ElementsAre
// can compare the results.
std::vector<C> Values(const TRef<TQDComplexBuffer>& A)
{
  std::vector<C> R;
  for (Cardinal I = 0; I < A->GetSize(); ++I)
    R.emplace_back(A->Read()[I].Real, A->Read()[I].Imaginary);
  return R;
}
// Reads the real buffers that complex views such as GetReal and Magnitude return.
std::vector<Real> Values(const TRef<IQDRealBuffer>& A)
{
  return std::vector<Real>(A->Read(), A->Read() + A->GetSize());
}

// Matches when the magnitude of the complex difference is at most the tolerance, so a small error
// in either part passes.
MATCHER_P2(ComplexNear, AWant, ATol, "")
{
  return std::abs(arg - AWant) <= ATol;
}
// Builds one ComplexNear matcher per expected value and joins them with ElementsAreArray, so the
// length must match exactly too; the default tolerance is 1e-12.
auto ComplexValuesNear(const std::vector<C>& AWant, double ATol = 1e-12)
{
  std::vector<::testing::Matcher<C>> M;
  for (const C& W : AWant)
    M.push_back(ComplexNear(W, ATol));
  return ::testing::ElementsAreArray(M);
}

/// Installs AImpl into a dispatch entry for one test and puts the entry back
/// afterwards. The table is started first, so start-up cannot overwrite it.
template <class F>
class TEntryOverride
{
public:
  // The dispatcher is started before the entry is read, so FSaved holds the started table's value
  // and start-up cannot later replace AImpl.
  TEntryOverride(F& AEntry, F AImpl) : FEntry(AEntry)
  {
    QDScopeDispatcherStart();
    FSaved = AEntry;
    AEntry = AImpl;
  }
  // Restores the entry before stopping the dispatcher, the reverse of construction.
  ~TEntryOverride()
  {
    FEntry = FSaved;
    QDScopeDispatcherStop();
  }
  // Copying is deleted so that only one object restores the entry and stops the dispatcher.
  TEntryOverride(const TEntryOverride&) = delete;
  TEntryOverride& operator=(const TEntryOverride&) = delete;

private:
  // A reference to the dispatch variable itself, so the assignment in the constructor changes the
  // entry every caller goes through.
  F& FEntry;
  F FSaved = nullptr;
};

// ---------------------------------------------------------------------------
// Common to the three kinds
// ---------------------------------------------------------------------------

TEST(TQDTypedBuffers, ElementSizesAndInterfaces)
{
  TRef<TQDIntegerBuffer> I = TQDIntegerBuffer::CreateSize(5);
  TRef<TQDComplexBuffer> Z = TQDComplexBuffer::CreateSize(5);
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateSize(5);
  // Five elements each: 4 bytes per Integer gives 20, 16 bytes per complex of two doubles gives
  // 80, one byte each gives 5.
  EXPECT_EQ(I->GetByteSize(), 20u);
  EXPECT_EQ(Z->GetByteSize(), 80u);
  EXPECT_EQ(B->GetByteSize(), 5u);
  // Through the common IQDDataBuffer base, all three kinds answer the linear and generic buffer
  // interfaces but not the real one.
  for (IQDDataBuffer* Buffer : {static_cast<IQDDataBuffer*>(I.Get()), static_cast<IQDDataBuffer*>(Z.Get()),
                                static_cast<IQDDataBuffer*>(B.Get())}) {
    EXPECT_EQ(Buffer->GetSize(), 5u);
    TRef<IQDData> Data(Buffer);
    EXPECT_TRUE(Query<IQDLinearDataBuffer>(Data));
    EXPECT_TRUE(Query<IQDGenericBuffer>(Data));
    EXPECT_FALSE(Query<IQDRealBuffer>(Data));
  }
  // Each kind answers only its own typed interface: the integer buffer refuses the complex one,
  // the byte buffer refuses the integer one.
  EXPECT_TRUE(Query<IQDIntegerBuffer>(TRef<IQDData>(I)));
  EXPECT_FALSE(Query<IQDComplexBuffer>(TRef<IQDData>(I)));
  EXPECT_TRUE(Query<IQDComplexBuffer>(TRef<IQDData>(Z)));
  EXPECT_TRUE(Query<IQDBlockBuffer>(TRef<IQDData>(B)));
  EXPECT_FALSE(Query<IQDIntegerBuffer>(TRef<IQDData>(B)));
}

TEST(TQDTypedBuffers, CopiesShareTheBlockUntilWritten)
{
  TRef<TQDIntegerBuffer> A = Ints({1, 2, 3});
  // MakeCopy and CreateCopy both share the block; the first SetItem on the copy moves it to its
  // own block, and A keeps 1, 2, 3.
  TRef<IQDData> Copy = A->MakeCopy();
  auto* B = dynamic_cast<TQDIntegerBuffer*>(Copy->GetInstance());
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(BlockOf(Copy), BlockOf(A));
  B->SetItem(0, 9);
  EXPECT_NE(BlockOf(Copy), BlockOf(A));
  EXPECT_THAT(Values(A), ::testing::ElementsAre(1, 2, 3));
  EXPECT_EQ(B->GetItem(0), 9);

  TRef<TQDComplexBuffer> Z = Cplx({{1, 2}});
  TRef<TQDComplexBuffer> Z2 = TQDComplexBuffer::CreateCopy(Z);
  EXPECT_EQ(BlockOf(Z2), BlockOf(Z));
  TRef<TQDBlockBuffer> Y = Bytes({4});
  TRef<TQDBlockBuffer> Y2 = TQDBlockBuffer::CreateCopy(Y);
  Y2->SetItem(0, 5);
  EXPECT_EQ(Y->GetItem(0), 4);
}

TEST(TQDTypedBuffers, CreateUniversalReinterpretsTheBytes)
{
  // Two doubles are 16 bytes, so the same storage is read as 4 integers, 1 complex or 16 bytes;
  // the integer view shares R's block.
  Real Source[2] = {1.0, -2.5};
  TRef<TQDRealBuffer> R = TQDRealBuffer::CreateData(Source, 2);
  TRef<TQDIntegerBuffer> I = TQDIntegerBuffer::CreateUniversal(R);
  TRef<TQDComplexBuffer> Z = TQDComplexBuffer::CreateUniversal(R);
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateUniversal(R);
  EXPECT_EQ(I->GetSize(), 4u);
  EXPECT_EQ(Z->GetSize(), 1u);
  EXPECT_EQ(B->GetSize(), 16u);
  EXPECT_EQ(BlockOf(I), BlockOf(R));
  EXPECT_EQ(Z->GetItem(0).Real, 1.0);
  EXPECT_EQ(Z->GetItem(0).Imaginary, -2.5);
  // 1.0 as an IEEE 754 double is 0x3FF0000000000000; in little-endian order its last byte is 0x3F
  // and its high four bytes, integer index 1, are 0x3FF00000.
  EXPECT_EQ(B->GetItem(7), 0x3F);
  EXPECT_EQ(I->GetItem(1), 0x3FF00000);
  // A real buffer list is not a buffer, so reinterpreting it raises EInvalidCast.
  TRef<IQDData> NoBuffer = TQDRealBufferList::Create();
  EXPECT_THROW(TQDIntegerBuffer::CreateUniversal(NoBuffer), EInvalidCast);
}

TEST(TQDTypedBuffers, IsEqualNeedsTheSameClassAndBytes)
{
  TRef<TQDIntegerBuffer> I = Ints({1, 2});
  // B holds exactly I's bytes, so the false result of I->IsEqual(B) comes only from the class
  // differing.
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateUniversal(I);
  EXPECT_TRUE(I->IsEqual(Ints({1, 2})));
  EXPECT_FALSE(I->IsEqual(Ints({1, 3})));
  EXPECT_FALSE(I->IsEqual(B)) << "same bytes, other class";
  EXPECT_TRUE(B->IsEqual(TQDBlockBuffer::CreateCopy(B)));
  EXPECT_FALSE(Cplx({{1, 0}})->IsEqual(B));
}

TEST(TQDTypedBuffers, ElementAccessOutsideTheBufferIsARangeError)
{
  TRef<TQDIntegerBuffer> I = Ints({1, 2});
  TRef<TQDComplexBuffer> Z = Cplx({{1, 2}});
  TRef<TQDBlockBuffer> B = Bytes({1, 2, 3});
  // ExpectError checks both the error class and the message; -1 is reported as 4294967295, the
  // index as an unsigned 32-bit value.
  ExpectError<ERangeError>([&] { I->GetItem(2); }, "Index out of range = 2");
  ExpectError<ERangeError>([&] { I->SetItem(-1, 0); }, "Index out of range = 4294967295");
  ExpectError<ERangeError>([&] { Z->GetItem(1); }, "Index out of range = 1");
  ExpectError<ERangeError>([&] { Z->SetItem(5, {}); }, "Index out of range = 5");
  ExpectError<ERangeError>([&] { B->GetItem(3); }, "Index out of range = 3");
  // An empty buffer has no valid index, so even index 0 is out of range.
  ExpectError<ERangeError>([&] { TQDBlockBuffer::Create()->GetItem(0); }, "Index out of range = 0");
  ExpectError<ERangeError>([&] { B->SetItem(3, 0); }, "Index out of range = 3");
  // A refused SetItem leaves the bytes as they were.
  EXPECT_THAT(Values(B), ::testing::ElementsAre(1, 2, 3));
}

TEST(TQDTypedBuffers, CreateValueFillsEveryElement)
{
  EXPECT_THAT(Values(TQDIntegerBuffer::CreateValue(-7, 3)), ::testing::ElementsAre(-7, -7, -7));
  EXPECT_THAT(Values(TQDComplexBuffer::CreateValue({1.5, -2}, 2)),
              ::testing::ElementsAre(C(1.5, -2), C(1.5, -2)));
  // A count of zero gives an empty buffer.
  EXPECT_EQ(TQDComplexBuffer::CreateValue({1, 1}, 0)->GetSize(), 0u);
}

// ---------------------------------------------------------------------------
// Integer buffer
// ---------------------------------------------------------------------------

struct TIntBinaryCase
{
  // Name becomes the test's suffix through the naming lambda of the instantiation.
  const char* Name;
  // Op applies one binary method of Self with Right as its operand.
  std::function<void(TQDIntegerBuffer&, const TRef<IQDIntegerBuffer>&)> Op;
  std::vector<Integer> Self, Right, Want;
};
class IntegerBinary : public ::testing::TestWithParam<TIntBinaryCase> {};

// Other is created sharing Self's block before the operation, so the second check proves the write
// copied first; Right must not change either.
TEST_P(IntegerBinary, ChangesTheCommonPrefixOnly)
{
  const TIntBinaryCase& P = GetParam();
  TRef<TQDIntegerBuffer> Self = Ints(P.Self);
  TRef<TQDIntegerBuffer> Other = TQDIntegerBuffer::CreateCopy(Self);
  TRef<TQDIntegerBuffer> Right = Ints(P.Right);
  P.Op(*Self, Right);
  EXPECT_EQ(Values(Self), P.Want);
  EXPECT_EQ(Values(Other), P.Self) << "a buffer sharing the old block keeps its values";
  EXPECT_EQ(Values(Right), P.Right);
}

using TI = TQDIntegerBuffer;
using RI = const TRef<IQDIntegerBuffer>&;
// Each case names the rule it checks. Multiply: 65536 x 65536 is 2^32, above IMax, so IMax; IMin x
// 2 stays IMin. Divide: 7 / 2 = 3.5 goes to 4 and 5 / 2 = 2.5 to 2, the even neighbours. Mod: IMin
// mod -1 is 0. LShift: 33 and -1 act as 1 and 31, so 3 << 31 leaves only bit 31, IMin. RShift: -8
// is 0xFFFFFFF8, and one logical step gives 0x7FFFFFFC = 2147483644; a count of 36 acts as 4, 256
// >> 4 = 16.
INSTANTIATE_TEST_SUITE_P(
    Buffers, IntegerBinary,
    ::testing::Values(
        TIntBinaryCase{"AddSaturates", [](TI& S, RI R) { S.Add(R); }, {IMax, IMin, 3}, {1, -1, 4}, {IMax, IMin, 7}},
        TIntBinaryCase{"AddOfALongerRight", [](TI& S, RI R) { S.Add(R); }, {1, 2, 3}, {10, 20, 30, 40, 50}, {11, 22, 33}},
        TIntBinaryCase{"AddOfAShorterRight", [](TI& S, RI R) { S.Add(R); }, {1, 2, 3, 4, 5}, {10, 20, 30}, {11, 22, 33, 4, 5}},
        TIntBinaryCase{"SubtractSaturates", [](TI& S, RI R) { S.Subtract(R); }, {IMin, 5}, {1, 7}, {IMin, -2}},
        TIntBinaryCase{"MultiplySaturates", [](TI& S, RI R) { S.Multiply(R); }, {65536, -3, IMin}, {65536, 4, 2}, {IMax, -12, IMin}},
        // Rounded to nearest, ties to even; a zero divisor gives the limit of the dividend's sign.
        TIntBinaryCase{"DivideRoundsAndSaturates", [](TI& S, RI R) { S.Divide(R); },
                       {7, -7, 5, 0, 9, 5, -5}, {2, 2, 2, 0, -3, 0, 0}, {4, -4, 2, 0, -3, IMax, IMin}},
        TIntBinaryCase{"ModHasTheSignOfTheDividend", [](TI& S, RI R) { S.ModBuffer(R); },
                       {7, -7, 7, IMin}, {3, 3, -3, -1}, {1, -1, 1, 0}},
        TIntBinaryCase{"And", [](TI& S, RI R) { S.AndBuffer(R); }, {0xF0F0, -1}, {0x0FF0, 0x1234}, {0x00F0, 0x1234}},
        TIntBinaryCase{"Or", [](TI& S, RI R) { S.OrBuffer(R); }, {0xF000, 0}, {0x000F, -8}, {0xF00F, -8}},
        TIntBinaryCase{"Xor", [](TI& S, RI R) { S.XorBuffer(R); }, {-1, 5}, {0, 1}, {-1, 4}},
        TIntBinaryCase{"LShiftTakesTheCountMod32", [](TI& S, RI R) { S.LShift(R); }, {1, 1, 3}, {3, 33, -1}, {8, 2, IMin}},
        TIntBinaryCase{"RShiftIsLogical", [](TI& S, RI R) { S.RShift(R); }, {-8, 256, -1}, {1, 36, 0}, {2147483644, 16, -1}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct TIntValueCase
{
  const char* Name;
  std::function<void(TQDIntegerBuffer&)> Op;
  std::vector<Integer> Self, Want;
  // True when the method must leave Self's block shared with its copy, meaning it wrote nothing.
  bool StaysShared;
};
class IntegerValue : public ::testing::TestWithParam<TIntValueCase> {};

// Other shares Self's block before the operation; afterwards sharing must match StaysShared and
// Other must keep the old values either way.
TEST_P(IntegerValue, ResultAndCopyOnWrite)
{
  const TIntValueCase& P = GetParam();
  TRef<TQDIntegerBuffer> Self = Ints(P.Self);
  TRef<TQDIntegerBuffer> Other = TQDIntegerBuffer::CreateCopy(Self);
  P.Op(*Self);
  EXPECT_EQ(Values(Self), P.Want);
  EXPECT_EQ(BlockOf(Self) == BlockOf(Other), P.StaysShared);
  EXPECT_EQ(Values(Other), P.Self);
}

// Identity operands (add 0, multiply or divide by 1, and with -1, or and xor with 0, shifts by 0)
// keep the block shared, but SubtractValue(0) still copies. Unlike the buffer forms, DivideValue
// truncates (7 / 2 = 3) and treats a zero divisor as no change; IMin / -1 and IMin x -2 both give
// IMax. LShiftValue(32) clears every bit instead of taking the count mod 32, and RShiftValue keeps
// the sign: -8 >> 1 = -4.
INSTANTIATE_TEST_SUITE_P(
    Buffers, IntegerValue,
    ::testing::Values(
        TIntValueCase{"SetValue", [](TI& S) { S.SetValue(7); }, {1, 2, 3}, {7, 7, 7}, false},
        TIntValueCase{"Zero", [](TI& S) { S.Zero(); }, {1, -2, 3}, {0, 0, 0}, false},
        TIntValueCase{"AddValueZeroDoesNothing", [](TI& S) { S.AddValue(0); }, {1, 2}, {1, 2}, true},
        TIntValueCase{"AddValueSaturates", [](TI& S) { S.AddValue(IMax); }, {1, -5}, {IMax, IMax - 5}, false},
        TIntValueCase{"SubtractValueZeroStillCopies", [](TI& S) { S.SubtractValue(0); }, {1, 2}, {1, 2}, false},
        TIntValueCase{"SubtractValueSaturates", [](TI& S) { S.SubtractValue(1); }, {IMin, 0}, {IMin, -1}, false},
        TIntValueCase{"MultiplyValueOneDoesNothing", [](TI& S) { S.MultiplyValue(1); }, {3}, {3}, true},
        TIntValueCase{"MultiplyValueSaturates", [](TI& S) { S.MultiplyValue(-2); }, {IMin, 3}, {IMax, -6}, false},
        TIntValueCase{"DivideValueZeroDoesNothing", [](TI& S) { S.DivideValue(0); }, {7}, {7}, true},
        TIntValueCase{"DivideValueOneDoesNothing", [](TI& S) { S.DivideValue(1); }, {7}, {7}, true},
        TIntValueCase{"DivideValueTruncates", [](TI& S) { S.DivideValue(2); }, {7, -7}, {3, -3}, false},
        TIntValueCase{"DivideValueOfTheSmallestByMinusOneSaturates", [](TI& S) { S.DivideValue(-1); },
                      {IMin, 5}, {IMax, -5}, false},
        TIntValueCase{"ModValue", [](TI& S) { S.ModValue(3); }, {7, -7, 3}, {1, -1, 0}, false},
        TIntValueCase{"ModValueMinusOne", [](TI& S) { S.ModValue(-1); }, {IMin, 5}, {0, 0}, false},
        TIntValueCase{"AndValueAllBitsDoesNothing", [](TI& S) { S.AndValue(-1); }, {5}, {5}, true},
        TIntValueCase{"AndValue", [](TI& S) { S.AndValue(0xFF); }, {0x1234, -1}, {0x34, 0xFF}, false},
        TIntValueCase{"OrValueZeroDoesNothing", [](TI& S) { S.OrValue(0); }, {5}, {5}, true},
        TIntValueCase{"OrValue", [](TI& S) { S.OrValue(1); }, {2, -2}, {3, -1}, false},
        TIntValueCase{"XorValueZeroDoesNothing", [](TI& S) { S.XorValue(0); }, {5}, {5}, true},
        TIntValueCase{"XorValue", [](TI& S) { S.XorValue(-1); }, {0, 5}, {-1, -6}, false},
        TIntValueCase{"LShiftValueZeroDoesNothing", [](TI& S) { S.LShiftValue(0); }, {5}, {5}, true},
        TIntValueCase{"LShiftValue", [](TI& S) { S.LShiftValue(4); }, {1, -1}, {16, -16}, false},
        TIntValueCase{"LShiftValueBeyond31LeavesZero", [](TI& S) { S.LShiftValue(32); }, {1, -1}, {0, 0}, false},
        TIntValueCase{"RShiftValueZeroDoesNothing", [](TI& S) { S.RShiftValue(0); }, {-8}, {-8}, true},
        TIntValueCase{"RShiftValueIsArithmetic", [](TI& S) { S.RShiftValue(1); }, {-8, 8}, {-4, 4}, false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDIntegerBuffer, ModByZeroRaisesAfterTheElementsBeforeIt)
{
  TRef<TQDIntegerBuffer> A = Ints({7, 8, 9});
  // 7 mod 2 = 1 is written before the zero divisor in the second element raises; 8 and 9 are never
  // reached.
  ExpectError<EDivByZero>([&] { A->ModBuffer(Ints({2, 0, 2})); }, "Division by zero");
  EXPECT_THAT(Values(A), ::testing::ElementsAre(1, 8, 9));

  TRef<TQDIntegerBuffer> B = Ints({7});
  TRef<TQDIntegerBuffer> Shared = TQDIntegerBuffer::CreateCopy(B);
  // The zero divisor is refused while B still shares its block, so no copy is made.
  ExpectError<EDivByZero>([&] { B->ModValue(0); }, "Division by zero");
  EXPECT_EQ(BlockOf(B), BlockOf(Shared)) << "refused before anything is written";
  // An empty buffer performs no division, so a zero divisor raises nothing.
  EXPECT_NO_THROW(TQDIntegerBuffer::Create()->ModValue(0)) << "no element, no division";
}

TEST(TQDIntegerBuffer, DivideValueOfASharedBlockFillsAFreshOne)
{
  TRef<TQDIntegerBuffer> A = Ints({10, -10, 5});
  TQDSmartBuffer* Old = BlockOf(A);
  TRef<TQDIntegerBuffer> B = TQDIntegerBuffer::CreateCopy(A);
  // A shares its block with B, so the quotients go into a new block: 10 / 3 = 3, -10 / 3 = -3, 5 /
  // 3 = 1 by truncation. The old block then has B as its only owner.
  A->DivideValue(3);
  EXPECT_NE(BlockOf(A), Old);
  EXPECT_EQ(BlockOf(B), Old);
  EXPECT_EQ(Old->CountOwners(), 1);
  EXPECT_THAT(Values(A), ::testing::ElementsAre(3, -3, 1));
  EXPECT_THAT(Values(B), ::testing::ElementsAre(10, -10, 5));

  TQDSmartBuffer* Own = BlockOf(B);
  // With B the only owner the division writes in place: 10 / -5 = -2, -10 / -5 = 2, 5 / -5 = -1.
  B->DivideValue(-5);
  EXPECT_EQ(BlockOf(B), Own) << "a single owner divides in place";
  EXPECT_THAT(Values(B), ::testing::ElementsAre(-2, 2, -1));
}

TEST(TQDIntegerBuffer, ArithmeticWithItselfReadsTheOldValues)
{
  TRef<TQDIntegerBuffer> A = Ints({3, -4});
  TRef<TQDIntegerBuffer> Shared = TQDIntegerBuffer::CreateCopy(A);
  // Each square must use the value before it is overwritten: 3 x 3 = 9, -4 x -4 = 16.
  A->Multiply(A);
  EXPECT_THAT(Values(A), ::testing::ElementsAre(9, 16));
  // Shared still holds 3, -4, so 9 + 3 = 12 and 16 - 4 = 12; A's writes never reach Shared.
  A->Add(Shared);
  EXPECT_THAT(Values(A), ::testing::ElementsAre(12, 12));
  EXPECT_THAT(Values(Shared), ::testing::ElementsAre(3, -4));
}

// The minimum and maximum are taken over all elements; an empty buffer reports 0 for both.
TEST(TQDIntegerBuffer, MinAndMaxAreZeroWhenEmpty)
{
  TRef<TQDIntegerBuffer> A = Ints({3, -2, 9, IMin});
  EXPECT_EQ(A->GetMinValue(), IMin);
  EXPECT_EQ(A->GetMaxValue(), 9);
  EXPECT_EQ(TQDIntegerBuffer::Create()->GetMinValue(), 0);
  EXPECT_EQ(TQDIntegerBuffer::Create()->GetMaxValue(), 0);
}

TEST(TQDIntegerBuffer, CopyToCountsElementsBetweenIntegerBuffersAndBytesOtherwise)
{
  TRef<TQDIntegerBuffer> A = Ints({1, 2, 3, 4});
  TRef<TQDIntegerBuffer> B = Ints({0, 0, 0});
  TRef<TQDIntegerBuffer> Shared = TQDIntegerBuffer::CreateCopy(B);
  // The arguments behave as source start, target, target start and count: A[1..2] = 2, 3 land in
  // B[0..1], and B's block is copied first, leaving Shared at zeros.
  A->CopyTo(1, B, 0, 2);
  EXPECT_THAT(Values(B), ::testing::ElementsAre(2, 3, 0));
  EXPECT_THAT(Values(Shared), ::testing::ElementsAre(0, 0, 0));
  // The overlapping copy gives 1, 1, 2, 3, as if all three sources were read before any write.
  A->CopyTo(0, A, 1, 3);
  EXPECT_THAT(Values(A), ::testing::ElementsAre(1, 1, 2, 3)) << "overlapping copy within one buffer";
  // Three elements starting at index 2 would run past A's four.
  EXPECT_THROW(A->CopyTo(2, B, 0, 3), ERangeError);

  TRef<TQDBlockBuffer> Y = Bytes({9, 9, 9});
  A->CopyTo(4, Y, 0, 3); // bytes: the low three bytes of A[1] = 1
  EXPECT_THAT(Values(Y), ::testing::ElementsAre(1, 0, 0));
}

// Dot's entry is installed by the test: what the buffer layer owes is the
// common length, the operand order, scale factor 0 and the result.
struct TDotRecord
{
  // Each call of TestDotProd32s overwrites these; -1 shows that no call has been made.
  int Len = -1, ScaleFactor = -1;
  Ipp32s First1 = 0, First2 = 0;
} GDot;

// Records length and scale factor before the length check, so a refused call is recorded too.
// Products are summed in 64 bits and clamped into the Integer range.
IppStatus TestDotProd32s(const Ipp32s* Src1, const Ipp32s* Src2, int Len, Ipp32s* DotProd, int ScaleFactor)
{
  GDot = {Len, ScaleFactor, 0, 0};
  if (Len < 1)
    return ippStsSizeErr;
  GDot.First1 = Src1[0];
  GDot.First2 = Src2[0];
  Ipp64s Sum = 0;
  for (int I = 0; I < Len; ++I)
    Sum += Ipp64s(Src1[I]) * Src2[I];
  *DotProd = Ipp32s(std::clamp<Ipp64s>(Sum, IMin, IMax));
  return ippStsNoErr;
}

TEST(TQDIntegerBuffer, DotPassesTheCommonLengthToItsEntry)
{
  // Entry swaps the dot entry for TestDotProd32s until the end of the test.
  TEntryOverride<TippsDotProd_32s_Sfs> Entry(ippsDotProd_32s_Sfs, &TestDotProd32s);
  TRef<TQDIntegerBuffer> Self = Ints({1, 2, 3, 4});
  TRef<TQDIntegerBuffer> Right = Ints({10, 20, 30});
  // The common length is 3: 10 x 1 + 20 x 2 + 30 x 3 = 140; Self's fourth element is left out.
  EXPECT_EQ(Self->Dot(Right), 140);
  EXPECT_EQ(GDot.Len, 3);
  EXPECT_EQ(GDot.ScaleFactor, 0);
  EXPECT_EQ(GDot.First1, 10) << "Right first";
  EXPECT_EQ(GDot.First2, 1);
  // An empty Self passes length 0, the recording entry refuses it, and Dot returns 0.
  EXPECT_EQ(TQDIntegerBuffer::Create()->Dot(Right), 0) << "an entry that refuses leaves 0";
}

// ---------------------------------------------------------------------------
// Complex buffer
// ---------------------------------------------------------------------------

struct TCplxCase
{
  const char* Name;
  std::function<void(TQDComplexBuffer&, const TRef<IQDComplexBuffer>&)> Op;
  std::vector<C> Self, Right, Want;
  // Every complex case expects false: even identity operands such as AddValue(0, 0) copy the
  // block.
  bool StaysShared;
};
class ComplexOps : public ::testing::TestWithParam<TCplxCase> {};

// Right is built anew for each case; Other shares Self's block until the operation.
TEST_P(ComplexOps, ResultAndCopyOnWrite)
{
  const TCplxCase& P = GetParam();
  TRef<TQDComplexBuffer> Self = Cplx(P.Self);
  TRef<TQDComplexBuffer> Other = TQDComplexBuffer::CreateCopy(Self);
  P.Op(*Self, Cplx(P.Right));
  EXPECT_THAT(Values(Self), ComplexValuesNear(P.Want));
  EXPECT_EQ(BlockOf(Self) == BlockOf(Other), P.StaysShared);
  EXPECT_THAT(Values(Other), ComplexValuesNear(P.Self));
}

using TZ = TQDComplexBuffer;
using RZ = const TRef<IQDComplexBuffer>&;
// Multiply: (1 + 2i)(3 + 4i) = 3 + 10i + 8i² = -5 + 10i, and Divide reverses it. MultiplyValue(0,
// 1) is multiplication by i: -2 + i. DivideValue(0, 2): (2 + 4i) / 2i = 2 - i. SqrFrom and
// NormalizeFrom read only Self's length from a longer source: i² = -1, and ((3 + 5i) - (1 + i)) /
// 2 = 1 + 2i. ThresholdGreater scales magnitude 10 down to 5, so (6, 8) becomes (3, 4);
// ThresholdLess lifts (0, 0), which has no phase, to (2, 0).
INSTANTIATE_TEST_SUITE_P(
    Buffers, ComplexOps,
    ::testing::Values(
        TCplxCase{"Add", [](TZ& S, RZ R) { S.Add(R); }, {{1, 2}, {0, 0}}, {{3, -1}, {1, 1}}, {{4, 1}, {1, 1}}, false},
        TCplxCase{"AddOfAShorterRight", [](TZ& S, RZ R) { S.Add(R); }, {{1, 2}, {5, 5}}, {{3, -1}}, {{4, 1}, {5, 5}}, false},
        TCplxCase{"Subtract", [](TZ& S, RZ R) { S.Subtract(R); }, {{1, 2}}, {{3, -1}}, {{-2, 3}}, false},
        TCplxCase{"Multiply", [](TZ& S, RZ R) { S.Multiply(R); }, {{1, 2}, {2, 0}}, {{3, 4}, {0, 1}}, {{-5, 10}, {0, 2}}, false},
        TCplxCase{"Divide", [](TZ& S, RZ R) { S.Divide(R); }, {{-5, 10}}, {{3, 4}}, {{1, 2}}, false},
        TCplxCase{"AddValueZeroStillCopies", [](TZ& S, RZ) { S.AddValue(0, 0); }, {{1, 2}}, {}, {{1, 2}}, false},
        TCplxCase{"SubtractValue", [](TZ& S, RZ) { S.SubtractValue(1, -1); }, {{1, 2}}, {}, {{0, 3}}, false},
        TCplxCase{"MultiplyValueOneStillCopies", [](TZ& S, RZ) { S.MultiplyValue(1, 0); }, {{1, 2}}, {}, {{1, 2}}, false},
        TCplxCase{"MultiplyValue", [](TZ& S, RZ) { S.MultiplyValue(0, 1); }, {{1, 2}}, {}, {{-2, 1}}, false},
        TCplxCase{"DivideValue", [](TZ& S, RZ) { S.DivideValue(0, 2); }, {{2, 4}}, {}, {{2, -1}}, false},
        TCplxCase{"SetValue", [](TZ& S, RZ) { S.SetValue(1.5, -1); }, {{1, 2}, {3, 4}}, {}, {{1.5, -1}, {1.5, -1}}, false},
        TCplxCase{"SetValueOfAComplex", [](TZ& S, RZ) { S.SetValue(TXNRealComplex{-3, 0.5}); }, {{1, 2}}, {}, {{-3, 0.5}}, false},
        TCplxCase{"Zero", [](TZ& S, RZ) { S.Zero(); }, {{1, 2}, {3, 4}}, {}, {{0, 0}, {0, 0}}, false},
        TCplxCase{"Sqr", [](TZ& S, RZ) { S.Sqr(); }, {{1, 2}}, {}, {{-3, 4}}, false},
        TCplxCase{"Sqrt", [](TZ& S, RZ) { S.Sqrt(); }, {{-3, 4}, {0, 0}}, {}, {{1, 2}, {0, 0}}, false},
        TCplxCase{"SqrFrom", [](TZ& S, RZ R) { S.SqrFrom(R); }, {{9, 9}}, {{0, 1}, {7, 7}}, {{-1, 0}}, false},
        TCplxCase{"SqrtFrom", [](TZ& S, RZ R) { S.SqrtFrom(R); }, {{9, 9}, {9, 9}}, {{0, 2}, {4, 0}}, {{1, 1}, {2, 0}}, false},
        // Magnitudes beyond the level become the level, keeping the phase.
        TCplxCase{"ThresholdGreater", [](TZ& S, RZ) { S.Threshold(5, ttGreaterThan); }, {{6, 8}, {1, 0}}, {}, {{3, 4}, {1, 0}}, false},
        TCplxCase{"ThresholdLess", [](TZ& S, RZ) { S.Threshold(2, ttLessThan); }, {{0, 0}, {0, 1}, {3, 0}}, {}, {{2, 0}, {0, 2}, {3, 0}}, false},
        TCplxCase{"ThresholdFrom", [](TZ& S, RZ R) { S.ThresholdFrom(R, 5, ttGreaterThan); }, {{0, 0}, {0, 0}}, {{0, 10}, {1, 1}}, {{0, 5}, {1, 1}}, false},
        TCplxCase{"NormalizeFromALongerSource", [](TZ& S, RZ R) { S.NormalizeFrom(R, {1, 1}, 2); }, {{0, 0}}, {{3, 5}, {9, 9}}, {{1, 2}}, false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDComplexBuffer, DivideByZeroFollowsTheEntryRule)
{
  // No zero-divisor rule of the buffer's own: whatever the entry gives.
  TRef<TQDComplexBuffer> A = Cplx({{1, 0}});
  // Want is computed by calling the division entry on the same operands, and IsEqual compares
  // bytes, so even a NaN result compares equal.
  TRef<TQDComplexBuffer> Want = Cplx({{1, 0}});
  ippsDiv_64fc_I(reinterpret_cast<const Ipp64fc*>(Cplx({{0, 0}})->Read()),
                 reinterpret_cast<Ipp64fc*>(Want->Modify()), 1);
  A->Divide(Cplx({{0, 0}}));
  EXPECT_TRUE(A->IsEqual(Want));
}

TEST(TQDComplexBuffer, NormalizeInPlaceLeavesASharingBufferAlone)
{
  TRef<TQDComplexBuffer> A = Cplx({{3, 5}, {1, 1}});
  TRef<TQDComplexBuffer> B = TQDComplexBuffer::CreateCopy(A);
  // (3 + 5i - (1 + i)) / 2 = 1 + 2i and (1 + i - (1 + i)) / 2 = 0; B still holds the old block.
  A->Normalize({1, 1}, 2);
  EXPECT_THAT(Values(A), ComplexValuesNear({{1, 2}, {0, 0}}));
  EXPECT_THAT(Values(B), ComplexValuesNear({{3, 5}, {1, 1}}));
  // Dividing by 0.5 doubles each value.
  B->Normalize({0, 0}, 0.5);
  EXPECT_THAT(Values(B), ComplexValuesNear({{6, 10}, {2, 2}}));
  // After A moved to its own block, B is the only owner of the old one.
  EXPECT_EQ(BlockOf(B)->CountOwners(), 1) << "the temporary owner is gone";
}

TEST(TQDComplexBuffer, SetBufferTakesTheShorterLength)
{
  Real Re[4] = {1, 2, 3, 4}, Im[3] = {-1, -2, -3};
  TRef<TQDComplexBuffer> A = Cplx({{9, 9}});
  // Only three pairs exist, since the imaginary source holds three values; the real source's
  // fourth value is not used.
  A->SetBuffer(TQDRealBuffer::CreateData(Re, 4), TQDRealBuffer::CreateData(Im, 3));
  EXPECT_THAT(Values(A), ::testing::ElementsAre(C(1, -1), C(2, -2), C(3, -3)));
  // An empty real source leaves no pairs, so A becomes empty.
  A->SetBuffer(TQDRealBuffer::Create(), TQDRealBuffer::CreateData(Im, 3));
  EXPECT_EQ(A->GetSize(), 0u);
}

TEST(TQDComplexBuffer, SetBufferFromARealViewOfItsOwnData)
{
  TRef<TQDComplexBuffer> A = Cplx({{1, 2}, {3, 4}});
  TRef<TQDRealBuffer> Parts = TQDRealBuffer::CreateUniversal(A); // 1, 2, 3, 4
  Parts->RemoveOwnerShip(); // a view: A still writes in place
  Real Im[2] = {10, 20};
  // Parts shares A's storage. Writing (1, 10) into A[0] in place would overwrite Parts[1] before
  // it is read as A[1]'s real part, so the expected C(2, 20) shows all sources are read before A
  // is written.
  A->SetBuffer(Parts, TQDRealBuffer::CreateData(Im, 2));
  EXPECT_THAT(Values(A), ::testing::ElementsAre(C(1, 10), C(2, 20)));
}

TEST(TQDComplexBuffer, CrossCorrOfItselfReadsTheOldValues)
{
  TRef<TQDComplexBuffer> A = Cplx({{1, 1}, {2, 0}, {0, -1}});
  TRef<TQDComplexBuffer> Want = Cplx({{0, 0}, {0, 0}, {0, 0}});
  // Want gets the same correlation from separate, equal copies, so A's result must match it
  // exactly.
  Want->CrossCorr(Cplx({{1, 1}, {2, 0}, {0, -1}}), Cplx({{1, 1}, {2, 0}, {0, -1}}), -1);
  A->CrossCorr(A, A, -1);
  EXPECT_EQ(Values(A), Values(Want));
}

TEST(TQDComplexBuffer, RealViewsAreNewBuffersOfTheSameLength)
{
  TRef<TQDComplexBuffer> A = Cplx({{3, 4}, {0, -2}});
  EXPECT_THAT(Values(A->GetReal()), ::testing::ElementsAre(3, 0));
  EXPECT_THAT(Values(A->GetImaginary()), ::testing::ElementsAre(4, -2));
  // Magnitude of 3 + 4i is 5 and of -2i is 2; the power spectrum is their squares, 25 and 4.
  EXPECT_THAT(Values(A->Magnitude()), ::testing::ElementsAre(5, 2));
  EXPECT_THAT(Values(A->PowerSpectrum()), ::testing::ElementsAre(25, 4));
  EXPECT_THAT(Values(A->Phase()), ::testing::ElementsAre(::testing::DoubleEq(std::atan2(4.0, 3.0)),
                                                          ::testing::DoubleEq(-std::numbers::pi / 2)));
  // GetReal returns a new buffer: writing it leaves A unchanged.
  TRef<IQDRealBuffer> Re = A->GetReal();
  Re->SetItem(0, 7);
  EXPECT_EQ(A->GetItem(0).Real, 3) << "independent of the complex buffer";

  // Every view of an empty complex buffer is empty.
  TRef<TQDComplexBuffer> Empty = TQDComplexBuffer::Create();
  for (const TRef<IQDRealBuffer>& R :
       {Empty->GetReal(), Empty->GetImaginary(), Empty->Phase(), Empty->Magnitude(), Empty->PowerSpectrum()})
    EXPECT_EQ(R->GetSize(), 0u);
}

// Test entries for the reductions and correlations: plain sums.
struct TCorrRecord
{
  // Each recording entry below overwrites this global: Entry names the entry that ran, and -1
  // marks a length that entry does not take.
  const char* Entry = nullptr;
  int SrcLen = -1, Src2Len = -1, DstLen = -1, LowLag = 0;
} GCorr;

// Sums plain products without conjugation and refuses a length below 1.
IppStatus TestDotProd64fc(const Ipp64fc* Src1, const Ipp64fc* Src2, int Len, Ipp64fc* DotProd)
{
  GCorr = {"Dot", Len, -1, -1, 0};
  if (Len < 1)
    return ippStsSizeErr;
  C Sum = 0;
  for (int I = 0; I < Len; ++I)
    Sum += C(Src1[I].re, Src1[I].im) * C(Src2[I].re, Src2[I].im);
  *DotProd = {Sum.real(), Sum.imag()};
  return ippStsNoErr;
}

// Returns an error without writing, so Dot's result shows the value the buffer started from.
IppStatus PoisonDotProd64fc(const Ipp64fc*, const Ipp64fc*, int, Ipp64fc*)
{
  return ippStsSizeErr; // writes nothing
}

// Lag N sums conj(x[K]) x[K + N] over all K with K + N < SrcLen. Kind 1 divides by SrcLen, kind 2
// by SrcLen - N. With x = 1, 2, 3 the plain sums are 14, 8, 3.
template <int AKind>
IppStatus TestAutoCorr64fc(const Ipp64fc* Src, int SrcLen, Ipp64fc* Dst, int DstLen)
{
  GCorr = {AKind == 0 ? "Normal" : AKind == 1 ? "NormA" : "NormB", SrcLen, -1, DstLen, 0};
  for (int N = 0; N < DstLen; ++N) {
    C Sum = 0;
    for (int K = 0; K + N < SrcLen; ++K)
      Sum += std::conj(C(Src[K].re, Src[K].im)) * C(Src[K + N].re, Src[K + N].im);
    if (AKind == 1)
      Sum /= SrcLen;
    if (AKind == 2)
      Sum /= SrcLen - N;
    Dst[N] = {Sum.real(), Sum.imag()};
  }
  return ippStsNoErr;
}

// Dst[N] sums conj(Src1[K]) x Src2[K + N + LowLag] over every K, and a term whose Src2 index falls
// outside Src2 is left out.
IppStatus TestCrossCorr64fc(const Ipp64fc* Src1, int Src1Len, const Ipp64fc* Src2, int Src2Len,
                            Ipp64fc* Dst, int DstLen, int LowLag)
{
  GCorr = {"Cross", Src1Len, Src2Len, DstLen, LowLag};
  for (int N = 0; N < DstLen; ++N) {
    C Sum = 0;
    for (int K = 0; K < Src1Len; ++K) {
      const int J = K + N + LowLag;
      if (J >= 0 && J < Src2Len)
        Sum += std::conj(C(Src1[K].re, Src1[K].im)) * C(Src2[J].re, Src2[J].im);
    }
    Dst[N] = {Sum.real(), Sum.imag()};
  }
  return ippStsNoErr;
}

TEST(TQDComplexBuffer, DotUsesTheCommonLengthAndStartsFromZero)
{
  {
    // The inner braces end this override, restoring the entry, before the poison entry is
    // installed below.
    TEntryOverride<TippsDotProd_64fc> Entry(ippsDotProd_64fc, &TestDotProd64fc);
    TRef<TQDComplexBuffer> Self = Cplx({{1, 1}, {2, 0}, {5, 5}});
    TXNRealComplex R = Self->Dot(Cplx({{0, 1}, {3, 0}}));
    EXPECT_EQ(GCorr.SrcLen, 2);
    // Only two elements are common; the third, (5, 5), is not used.
    EXPECT_EQ(R.Real, -1 + 6); // i(1 + i) + 3 x 2, no conjugation
    EXPECT_EQ(R.Imaginary, 1);
  }
  TEntryOverride<TippsDotProd_64fc> Entry(ippsDotProd_64fc, &PoisonDotProd64fc);
  // The poison entry writes nothing, so the zero result shows Dot starts from 0 and does not use
  // an uninitialized value.
  TXNRealComplex R = Cplx({{1, 1}})->Dot(Cplx({{1, 1}}));
  EXPECT_EQ(R.Real, 0);
  EXPECT_EQ(R.Imaginary, 0);
}

struct TAutoCorrCase
{
  const char* Name;
  TQDAutoCorrType Type;
  const char* Entry;
  std::vector<C> Src;
  // SelfSize sets both the output length and how much of Src is read; Len is the length the entry
  // must see for source and output alike.
  Cardinal SelfSize;
  int Len;
  std::vector<C> Want;
};
// Each test gets all three autocorrelation entries swapped; they are restored in reverse order of
// construction when the fixture is destroyed.
class ComplexAutoCorr : public ::testing::TestWithParam<TAutoCorrCase>
{
protected:
  TEntryOverride<TippsAutoCorr_64fc> FNormal{ippsAutoCorr_64fc, &TestAutoCorr64fc<0>};
  TEntryOverride<TippsAutoCorr_64fc> FNormA{ippsAutoCorr_NormA_64fc, &TestAutoCorr64fc<1>};
  TEntryOverride<TippsAutoCorr_64fc> FNormB{ippsAutoCorr_NormB_64fc, &TestAutoCorr64fc<2>};
};

// GCorr.Entry shows which of the three entries the type chose. Only as many values as Want lists
// are compared.
TEST_P(ComplexAutoCorr, EntryAndLengths)
{
  const TAutoCorrCase& P = GetParam();
  TRef<TQDComplexBuffer> Self = TQDComplexBuffer::CreateValue({0, 0}, P.SelfSize);
  Self->AutoCorr(Cplx(P.Src), P.Type);
  EXPECT_STREQ(GCorr.Entry, P.Entry);
  EXPECT_EQ(GCorr.SrcLen, P.Len);
  EXPECT_EQ(GCorr.DstLen, P.Len);
  std::vector<C> Got = Values(Self);
  Got.resize(P.Want.size());
  EXPECT_THAT(Got, ComplexValuesNear(P.Want));
}

// LongerSource reads only 1, 2: lag 0 gives 1 + 4 = 5 and lag 1 gives 1 x 2 = 2. SameLength: lag 0
// is conj(i) x i + 1 = 2, lag 1 is conj(i) x 1 = -i.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ComplexAutoCorr,
    ::testing::Values(
        TAutoCorrCase{"Normal", actNormal, "Normal", {{1, 0}, {2, 0}, {3, 0}}, 3, 3, {{14, 0}, {8, 0}, {3, 0}}},
        TAutoCorrCase{"Biased", actBiased, "NormA", {{1, 0}, {2, 0}, {3, 0}}, 3, 3, {{14.0 / 3, 0}, {8.0 / 3, 0}, {1, 0}}},
        TAutoCorrCase{"Unbiased", actUnbiased, "NormB", {{1, 0}, {2, 0}, {3, 0}}, 3, 3, {{14.0 / 3, 0}, {4, 0}, {3, 0}}},
        // The source length is Self's: the rest of a longer source is not used.
        TAutoCorrCase{"LongerSource", actNormal, "Normal", {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 2, 2, {{5, 0}, {2, 0}}},
        TAutoCorrCase{"SameLength", actNormal, "Normal", {{0, 1}, {1, 0}}, 2, 2, {{2, 0}, {0, -1}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// As the real buffer's: a source shorter than Self is an error, and Self keeps
// its values.
TEST(TQDComplexBuffer, ShorterSourceOfThresholdFromAndAutoCorrIsARangeError)
{
  // Two values against Self's three: too short for either operation.
  TRef<TQDComplexBuffer> Src = Cplx({{0, 10}, {1, 1}});
  for (auto Op : {std::function<void(TQDComplexBuffer&)>(
                      [&](TQDComplexBuffer& S) { S.ThresholdFrom(Src, 5, ttGreaterThan); }),
                  std::function<void(TQDComplexBuffer&)>(
                      [&](TQDComplexBuffer& S) { S.AutoCorr(Src, actNormal); })}) {
    TRef<TQDComplexBuffer> Self = Cplx({{7, 7}, {7, 7}, {7, 7}});
    TRef<TQDComplexBuffer> Other = TQDComplexBuffer::CreateCopy(Self);
    // Each operation must raise before writing, keep Self's values and leave its block shared with
    // Other.
    EXPECT_THROW(Op(*Self), ERangeError);
    EXPECT_THAT(Values(Self), ComplexValuesNear({{7, 7}, {7, 7}, {7, 7}}));
    EXPECT_EQ(BlockOf(Self), BlockOf(Other)) << "refused before the copy-on-write";
  }
  TRef<TQDComplexBuffer> Self = Cplx({{7, 7}, {7, 7}, {7, 7}});
  // The messages name the operation, the values held and the values needed.
  ExpectError<ERangeError>([&] { Self->ThresholdFrom(Src, 5, ttGreaterThan); },
                           "ThresholdFrom: the source holds 2 values, 3 needed");
  ExpectError<ERangeError>([&] { Self->AutoCorr(Src, actNormal); },
                           "AutoCorr: the source holds 2 values, 3 needed");
}

// The fixture's test entries are in place; a source that is Self itself must give the same 14, 8,
// 3 as a separate copy.
TEST_F(ComplexAutoCorr, OfItselfReadsTheOldValues)
{
  TRef<TQDComplexBuffer> A = Cplx({{1, 0}, {2, 0}, {3, 0}});
  A->AutoCorr(A, actNormal);
  EXPECT_THAT(Values(A), ComplexValuesNear({{14, 0}, {8, 0}, {3, 0}}));
}

TEST(TQDComplexBuffer, CrossCorrPassesEveryLengthAndTheLag)
{
  // Self has 3 values, A 2 and B 4, so each length the entry receives can be traced back to one
  // operand.
  TEntryOverride<TippsCrossCorr_64fc> Entry(ippsCrossCorr_64fc, &TestCrossCorr64fc);
  TRef<TQDComplexBuffer> Self = TQDComplexBuffer::CreateSize(3);
  TRef<TQDComplexBuffer> A = Cplx({{1, 0}, {0, 1}});
  TRef<TQDComplexBuffer> B = Cplx({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
  Self->CrossCorr(A, B, -1);
  EXPECT_EQ(GCorr.SrcLen, 2);
  EXPECT_EQ(GCorr.Src2Len, 4);
  EXPECT_EQ(GCorr.DstLen, 3);
  EXPECT_EQ(GCorr.LowLag, -1);
  // Lag -1: conj(i) x 1; lag 0: 1 + conj(i) x 2; lag 1: 2 + conj(i) x 3.
  EXPECT_THAT(Values(Self), ComplexValuesNear({{0, -1}, {1, -2}, {2, -3}}));

  // Self now holds -i, 1 - 2i, 2 - 3i, whose conjugates are i, 1 + 2i, 2 + 3i; at lag 0 these meet
  // B's 1, 2, 3, giving i + (2 + 4i) + (6 + 9i) = 8 + 14i.
  Self->CrossCorr(Self, B, 0);
  EXPECT_THAT(Values(Self), ComplexValuesNear({{0 + 2 + 6, 1 + 4 + 9}, {0 + 3 + 8, 2 + 6 + 12}, {0 + 4, 3 + 8}}))
      << "a source in Self's own memory is read before Self is written";
}

// ---------------------------------------------------------------------------
// Block buffer
// ---------------------------------------------------------------------------

struct TByteCase
{
  const char* Name;
  std::function<void(TQDBlockBuffer&, const TRef<IQDBlockBuffer>&)> Op;
  // Self, Right and Want are bytes, so every result saturates into 0..255.
  std::vector<Byte> Self, Right, Want;
};
class BlockOps : public ::testing::TestWithParam<TByteCase> {};

// Other shares Self's block until the operation and must keep the old bytes afterwards.
TEST_P(BlockOps, SaturatesAndCopiesFirst)
{
  const TByteCase& P = GetParam();
  TRef<TQDBlockBuffer> Self = Bytes(P.Self);
  TRef<TQDBlockBuffer> Other = TQDBlockBuffer::CreateCopy(Self);
  P.Op(*Self, Bytes(P.Right));
  EXPECT_EQ(Values(Self), P.Want);
  EXPECT_EQ(Values(Other), P.Self);
}

using TB = TQDBlockBuffer;
using RB = const TRef<IQDBlockBuffer>&;
// 200 + 100 = 300 saturates to 255 and 20 x 20 = 400 to 255; 5 - 10 stops at 0. Only the common
// prefix changes: the third byte 1 survives Add, and the longer Right's third byte is ignored by
// Subtract. Divide truncates: 7 / 2 = 3.
INSTANTIATE_TEST_SUITE_P(
    Buffers, BlockOps,
    ::testing::Values(
        TByteCase{"AddSaturates", [](TB& S, RB R) { S.Add(R); }, {200, 10, 1}, {100, 5}, {255, 15, 1}},
        TByteCase{"SubtractSaturatesAtZero", [](TB& S, RB R) { S.Subtract(R); }, {5, 10}, {10, 3, 1}, {0, 7}},
        TByteCase{"MultiplySaturates", [](TB& S, RB R) { S.Multiply(R); }, {20, 3}, {20, 4}, {255, 12}},
        TByteCase{"DivideTruncates", [](TB& S, RB R) { S.Divide(R); }, {7, 200, 255}, {2, 10, 255}, {3, 20, 1}},
        TByteCase{"SetValue", [](TB& S, RB) { S.SetValue(0xAB); }, {1, 2}, {}, {0xAB, 0xAB}},
        TByteCase{"Zero", [](TB& S, RB) { S.Zero(); }, {1, 2, 3}, {}, {0, 0, 0}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDBlockBuffer, DivideByZeroRaisesAfterTheElementsBeforeIt)
{
  TRef<TQDBlockBuffer> A = Bytes({9, 9, 9});
  // 9 / 3 = 3 is written before the zero divisor in the second byte raises; the third byte is
  // never reached.
  ExpectError<EDivByZero>([&] { A->Divide(Bytes({3, 0, 3})); }, "Division by zero");
  EXPECT_THAT(Values(A), ::testing::ElementsAre(3, 9, 9));
}

TEST(TQDBlockBuffer, SetItemCopiesASharedBlockFirst)
{
  TRef<TQDBlockBuffer> A = Bytes({1, 2});
  TRef<TQDBlockBuffer> B = TQDBlockBuffer::CreateCopy(A);
  // SetItem moves B to its own block before checking the index, so B no longer shares A's block
  // even though the write is refused.
  EXPECT_THROW(B->SetItem(2, 0), ERangeError);
  EXPECT_NE(BlockOf(A), BlockOf(B)) << "the copy is made even when the index then fails";
  B->SetItem(1, 7);
  EXPECT_THAT(Values(A), ::testing::ElementsAre(1, 2));
  EXPECT_THAT(Values(B), ::testing::ElementsAre(1, 7));
}

} // namespace
