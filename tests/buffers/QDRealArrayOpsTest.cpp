/*
 * Tests the real-valued matrix buffer and the real buffer list through their shared array
 * interface: construction, CreateUniversal conversion, Assign, element-wise arithmetic with
 * another array or with one value, and SetSize. Small helpers build vectors, row-major matrices
 * and lists from nested std::vector rows and read them back as rows, so each expectation compares
 * plain values. Many tests keep a second owner of a block through CreateCopy, to check that a
 * write copies a shared block first and leaves the other owner's values alone. DirtyPool runs just
 * before an operation takes fresh memory, so values it fails to write show as 99 instead of zero.
 * Parameterised suites run one table of cases over both containers.
 */
#include "buffers/QDSimpleDataBuffer.h"
#include "BufferFixtures.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TRows = std::vector<std::vector<Real>>;

// Builds a new real buffer from the vector's data pointer and element count, so a test can write a
// buffer as a literal.
TRef<TQDRealBuffer> Vec(const std::vector<Real>& AValues)
{
  return TQDRealBuffer::CreateData(AValues.data(), static_cast<Cardinal>(AValues.size()));
}

// Reads exactly GetSize() doubles from the buffer's Read pointer, so comparisons see the logical
// length and not any room reserved behind it.
std::vector<Real> Values(IQDRealBuffer& ABuffer)
{
  return std::vector<Real>(ABuffer.Read(), ABuffer.Read() + ABuffer.GetSize());
}
// Dereferences the reference, so it must not be empty.
std::vector<Real> Values(const TRef<IQDRealBuffer>& ABuffer) { return Values(*ABuffer); }

/// The items of any array, row by row.
TRows Rows(IQDRealBufferArray& AArray)
{
  TRows Result;
  // Rows are read through the array interface, so a matrix hands back each row as a buffer and a
  // list hands back its items.
  for (Integer I = 0; I < AArray.GetCount(); ++I)
    Result.push_back(Values(AArray.GetItem(I)));
  return Result;
}
TRows Rows(const TRef<IQDRealBufferArray>& AArray) { return Rows(*AArray); }

/// A matrix of equally long rows.
TRef<TQDRealMatrixBuffer> Matrix(const TRows& ARows)
{
  // The column count is taken from the first row only, so rows of other lengths would shift the
  // flat data; callers pass equal rows. No rows gives a 0 x 0 matrix.
  const Cardinal Cols = ARows.empty() ? 0 : static_cast<Cardinal>(ARows[0].size());
  std::vector<Real> Data;
  // Rows are appended back to back in row-major order: {{1,2},{3,4}} becomes 1,2,3,4.
  for (const auto& Row : ARows)
    Data.insert(Data.end(), Row.begin(), Row.end());
  return TQDRealMatrixBuffer::CreateData(Data.data(), static_cast<Cardinal>(ARows.size()), Cols);
}

TRef<TQDRealBufferList> List(const TRows& AItems)
{
  TRef<TQDRealBufferList> Result = TQDRealBufferList::Create();
  for (const auto& Item : AItems)
    Result->Append(Vec(Item));
  return Result;
}

/// Leaves pooled blocks for ACount doubles holding 99s, so that a buffer that
/// takes one and fails to write it shows stale values instead of zeros.
void DirtyPool(Cardinal ACount)
{
  // Holding all sixteen at once forces sixteen distinct blocks; they are all released together
  // when Blocks leaves scope at return.
  std::vector<TRef<TQDRealBuffer>> Blocks;
  for (int I = 0; I < 16; ++I) {
    Blocks.push_back(TQDRealBuffer::CreateSize(ACount));
    // Write gives the block's ACount doubles for filling.
    std::fill_n(Blocks.back()->Write(), ACount, 99.0);
  }
}

/// IQDData and nothing else.
class TPlainData : public TInterfacedObject, public virtual IQDData
{
public:
  // Answers only for IQDData and otherwise defers to the base, so a cast to any buffer or array
  // interface fails.
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (QueryInterfaceOf<IQDData>(this, AIID, AObj))
      return S_OK;
    return TInterfacedObject::QueryInterface(AIID, AObj);
  }
  TObject* GetInstance() override { return this; }
  // Returns a fresh object; its contents play no part in the tests.
  TRef<IQDData> MakeCopy() override { return TRef<IQDData>(new TPlainData); }
};

// Results the divide cases expect for a zero divisor: a positive dividend gives Big, and in the
// cases shown a negative or zero dividend gives NegBig.
constexpr Real Big = 1.0E15;
constexpr Real NegBig = -1.0E14;

// ---------------------------------------------------------------------------
// Matrix construction
// ---------------------------------------------------------------------------

TEST(TQDRealMatrixBuffer, CreateValueFillsEveryValue)
{
  // Three rows of four columns give 12 values, each set to 2.5.
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateValue(2.5, 3, 4);
  EXPECT_EQ(M->GetRows(), 3);
  EXPECT_EQ(M->GetCols(), 4);
  // ASSERT stops the test before the 12-value read below if the size is wrong.
  ASSERT_EQ(M->GetSize(), 12u);
  EXPECT_EQ(std::vector<Real>(M->Read(), M->Read() + 12), std::vector<Real>(12, 2.5));
}

TEST(TQDRealMatrixBuffer, CreateDataCopiesRowMajor)
{
  Real Source[6] = {1, 2, 3, 4, 5, 6};
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateData(Source, 2, 3);
  // Changing Source after construction shows that CreateData copied the six values instead of
  // keeping the pointer.
  Source[0] = 99;
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2, 3}, {4, 5, 6}}));
  // Row-major: row 1, column 0 is flat index 1 * 3 + 0 = 3, which holds 4.
  EXPECT_EQ(M->GetItem(1, 0), 4.0);
}

TEST(TQDRealMatrixBuffer, CreateCopySharesUntilWritten)
{
  TRef<TQDRealMatrixBuffer> A = Matrix({{1, 2}, {3, 4}, {5, 6}});
  TRef<TQDRealMatrixBuffer> B = TQDRealMatrixBuffer::CreateCopy(A);
  // Equal Read pointers mean both matrices stand on one block, whose two owners are counted below.
  EXPECT_EQ(B->Read(), A->Read());
  EXPECT_EQ(B->GetRows(), 3);
  EXPECT_EQ(B->GetCols(), 2);
  EXPECT_EQ(BlockOf(A)->CountOwners(), 2);

  // The first write to B copies the shared block, so B's Read pointer moves and A keeps its
  // values.
  B->SetItem(0, 0, 9.0);
  EXPECT_NE(B->Read(), A->Read());
  EXPECT_EQ(Rows(A->GetMatArrayIntf()), (TRows{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(Rows(B->GetMatArrayIntf()), (TRows{{9, 2}, {3, 4}, {5, 6}}));
  // A null source is refused with EInvalidCast instead of giving an empty matrix.
  EXPECT_THROW(TQDRealMatrixBuffer::CreateCopy(nullptr), EInvalidCast);
}

// ---------------------------------------------------------------------------
// CreateUniversal: matrix, then array, then data buffer
// ---------------------------------------------------------------------------

TEST(TQDRealMatrixUniversal, SharesAMatrix)
{
  TRef<TQDRealMatrixBuffer> A = Matrix({{1, 2, 3}, {4, 5, 6}});
  // Given a matrix, CreateUniversal reuses its block and its 2 x 3 shape.
  TRef<TQDRealMatrixBuffer> B = TQDRealMatrixBuffer::CreateUniversal(A->GetDataIntf());
  EXPECT_EQ(BlockOf(B), BlockOf(A));
  EXPECT_EQ(B->GetRows(), 2);
  EXPECT_EQ(B->GetCols(), 3);
}

TEST(TQDRealMatrixUniversal, CopiesAListFillingShortRowsWithZeros)
{
  TRef<TQDRealBufferList> L = List({{1, 2, 3}, {4}});
  // Rows of lengths 3 and 1 give a 2 x 3 matrix; six-value blocks holding 99 wait in the pool, so
  // the padding zeros checked below must be written by the conversion.
  DirtyPool(6);
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateUniversal(TRef<IQDData>(L.Get()));
  EXPECT_EQ(M->GetRows(), 2);
  EXPECT_EQ(M->GetCols(), 3);
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2, 3}, {4, 0, 0}}));

  M->SetItem(0, 0, 7.0);
  // Writing the matrix leaves the list's first item as it was, so the conversion copied the rows.
  EXPECT_EQ(Values(L->GetItem(0)), (std::vector<Real>{1, 2, 3})) << "the rows are copies";
}

TEST(TQDRealMatrixUniversal, EmptyListGivesAnEmptyMatrix)
{
  // A list with no items gives no rows, no columns and no values.
  TRef<TQDRealMatrixBuffer> M =
      TQDRealMatrixBuffer::CreateUniversal(TRef<IQDData>(TQDRealBufferList::Create().Get()));
  EXPECT_EQ(M->GetRows(), 0);
  EXPECT_EQ(M->GetCols(), 0);
  EXPECT_EQ(M->GetSize(), 0u);
}

TEST(TQDRealMatrixUniversal, SharesARealBufferAsOneRowUntilWritten)
{
  TRef<TQDRealBuffer> V = Vec({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A plain real buffer of ten values becomes one row of ten columns over the same block.
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateUniversal(V->GetDataIntf());
  EXPECT_EQ(M->GetRows(), 1);
  EXPECT_EQ(M->GetCols(), 10);
  EXPECT_EQ(M->Read(), V->Read());

  // The write must copy the block first: V still reads 0, and M keeps the other nine values.
  M->SetItem(0, 0, 42.0);
  EXPECT_EQ(M->GetItem(0, 0), 42.0);
  EXPECT_EQ(M->GetItem(0, 9), 9.0);
  EXPECT_EQ(V->GetItem(0), 0.0) << "the matrix copied the block before writing";
}

TEST(TQDRealMatrixUniversal, ReadsTheBytesOfAnyDataBufferAsDoubles)
{
  TRef<TQDMemoryBuffer> Bytes = TQDMemoryBuffer::CreateSize(20); // two doubles and four bytes
  Real Two[2] = {1.5, -2.5};
  std::memcpy(Bytes->ByteWrite(), Two, sizeof(Two));
  // The bytes are read as doubles: 20 bytes hold 20 / 8 = 2 whole values, so the result is one row
  // of two columns.
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateUniversal(Bytes->GetDataIntf());
  EXPECT_EQ(M->GetRows(), 1);
  EXPECT_EQ(M->GetCols(), 2);
  EXPECT_EQ(M->GetSize(), 2u) << "the trailing four bytes are no value";
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1.5, -2.5}}));
}

TEST(TQDRealMatrixUniversal, KeepsTheByteSizeOfADataBufferAsTheRealBufferDoes)
{
  TRef<TQDBlockBuffer> Ten = TQDBlockBuffer::CreateSize(10);
  // Fills bytes 1 through 10: one whole 8-byte double plus two more bytes.
  for (Integer I = 0; I < 10; ++I)
    Ten->SetItem(I, static_cast<Byte>(I + 1));
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateUniversal(Ten->GetDataIntf());
  // Both conversions keep all 10 bytes although only one double fits, so the matrix matches the
  // real buffer in byte size and value count, and byte 9 can still be read.
  TRef<TQDRealBuffer> R = TQDRealBuffer::CreateUniversal(Ten->GetDataIntf());
  EXPECT_EQ(R->GetByteSize(), 10u);
  EXPECT_EQ(M->GetByteSize(), R->GetByteSize());
  EXPECT_EQ(M->GetSize(), R->GetSize());
  EXPECT_EQ(M->GetCols(), 1);
  EXPECT_EQ(M->ByteRead()[9], 10) << "the bytes after the last whole double stay";
}

TEST(TQDRealMatrixUniversal, RaisesInvalidCastForOtherObjects)
{
  // An object that offers only IQDData is refused, and so is a null reference.
  EXPECT_THROW(TQDRealMatrixBuffer::CreateUniversal(TRef<IQDData>(new TPlainData)), EInvalidCast);
  EXPECT_THROW(TQDRealMatrixBuffer::CreateUniversal(nullptr), EInvalidCast);
}

// ---------------------------------------------------------------------------
// Matrix Assign
// ---------------------------------------------------------------------------

TEST(TQDRealMatrixAssign, ReshapesToCountAndLongestItem)
{
  // A 4 x 4 matrix of 5s, which Assign must reshape and not merely overwrite.
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateValue(5.0, 4, 4);
  TRef<TQDRealBufferList> L = List({{1, 2}, {3, 4, 5}});
  // Six-value blocks holding 99 wait in the pool, so the padding zero at row 0, column 2 must be
  // written by Assign.
  DirtyPool(6);
  M->Assign(TRef<IQDRealBufferArray>(L.Get()));
  // The shape comes from the list: 2 items, and the longest holds 3 values.
  EXPECT_EQ(M->GetRows(), 2);
  EXPECT_EQ(M->GetCols(), 3);
  EXPECT_EQ(M->GetSize(), 6u);
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2, 0}, {3, 4, 5}}));
}

TEST(TQDRealMatrixAssign, LeavesACopyThatSharedTheBlockAlone)
{
  TRef<TQDRealMatrixBuffer> A = Matrix({{1, 2}, {3, 4}});
  // B shares A's block, so Assign into B must copy before writing even though the 2 x 2 shape
  // stays.
  TRef<TQDRealMatrixBuffer> B = TQDRealMatrixBuffer::CreateCopy(A);
  B->Assign(TRef<IQDRealBufferArray>(List({{7, 8}, {9}}).Get())); // same shape as before
  EXPECT_EQ(Rows(B->GetMatArrayIntf()), (TRows{{7, 8}, {9, 0}}));
  EXPECT_EQ(Rows(A->GetMatArrayIntf()), (TRows{{1, 2}, {3, 4}}));
}

TEST(TQDRealMatrixAssign, FromAMatrixAndFromItself)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(1, 1);
  // Assigning from a larger matrix grows a 1 x 1 matrix to 2 x 3.
  M->Assign(Matrix({{1, 2, 3}, {4, 5, 6}})->GetMatArrayIntf());
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2, 3}, {4, 5, 6}}));

  // Shared gives M's block a second owner, so the self-assign below must write into a copied block
  // while reading the original; the values must come out unchanged.
  TRef<TQDRealMatrixBuffer> Shared = TQDRealMatrixBuffer::CreateCopy(M);
  M->Assign(M->GetMatArrayIntf());
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2, 3}, {4, 5, 6}})) << "shared and assigned to itself";
  // An empty array reference is refused.
  EXPECT_THROW(M->Assign(TRef<IQDRealBufferArray>()), EInvalidCast);
}

// ---------------------------------------------------------------------------
// Matrix arithmetic with another array
// ---------------------------------------------------------------------------

using TArrayOp = void (IQDRealBufferArray::*)(const TRef<IQDRealBufferArray>&);

// One entry of the matrix-with-array table; Op is called through the array interface on the
// matrix.
struct TMatrixOpCase
{
  const char* Name;
  // Lets gtest print a case by its name instead of by its bytes.
  friend void PrintTo(const TMatrixOpCase& C, std::ostream* O) { *O << C.Name; }
  TArrayOp Op;
  TRows Self;
  TRows Other;
  // Chooses whether Other is built as a matrix or as a list, so both kinds of source are covered.
  bool OtherIsMatrix;
  TRows Want;
};

class MatrixArrayOp : public ::testing::TestWithParam<TMatrixOpCase> {};

TEST_P(MatrixArrayOp, RowsUpToBothCountsOverTheCommonPrefix)
{
  const TMatrixOpCase& C = GetParam();
  TRef<TQDRealMatrixBuffer> M = Matrix(C.Self);
  // Before shares M's block, so it shows whether the operation copies the block before writing.
  TRef<TQDRealMatrixBuffer> Before = TQDRealMatrixBuffer::CreateCopy(M);
  TRef<IQDRealBufferArray> Other = C.OtherIsMatrix ? Matrix(C.Other)->GetMatArrayIntf()
                                                   : TRef<IQDRealBufferArray>(List(C.Other).Get());
  (M.Get()->*C.Op)(Other);
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), C.Want);
  EXPECT_EQ(Rows(Before->GetMatArrayIntf()), C.Self) << "a copy sharing the block keeps its values";
  // Rows of Other are compared after the call to show the operation never wrote to its argument.
  EXPECT_EQ(Rows(Other), C.Other) << "Other is only read";
}

// Only cells both arrays have are combined: AddMoreAndLongerItems gives 1+10, 2+20, 3+40, 4+50 and
// ignores Other's third column and row; SubtractFewerAndShorterItems changes row 0 only at column
// 0 (5-1=4), row 1 at two columns, and leaves row 2. Multiply is element-wise, not a matrix
// product: 1*2, 2*3, 3*-1, 4*0.5. In the zero-divisor case row 1 meets only {0}, so 5/0 gives Big
// and the rest stays.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MatrixArrayOp,
    ::testing::Values(
        TMatrixOpCase{"AddMoreAndLongerItems", &IQDRealBufferArray::Add, {{1, 2}, {3, 4}},
                      {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, false, {{11, 22}, {43, 54}}},
        TMatrixOpCase{"SubtractFewerAndShorterItems", &IQDRealBufferArray::Subtract,
                      {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}, {{1}, {2, 3}}, false,
                      {{4, 5, 5}, {4, 3, 6}, {7, 7, 7}}},
        TMatrixOpCase{"MultiplyByAMatrix", &IQDRealBufferArray::Multiply, {{1, 2}, {3, 4}},
                      {{2, 3}, {-1, 0.5}}, true, {{2, 6}, {-3, 2}}},
        TMatrixOpCase{"DivideWithZeroDivisors", &IQDRealBufferArray::Divide,
                      {{4, -2, 0, 8}, {5, 1, 1, 1}}, {{2, 0, 0, 4}, {0}}, false,
                      {{2, NegBig, NegBig, 2}, {Big, 1, 1, 1}}},
        TMatrixOpCase{"DivideWithoutZeros", &IQDRealBufferArray::Divide, {{9, 6}},
                      {{3, -2}}, false, {{3, -3}}},
        TMatrixOpCase{"AddAnEmptyArray", &IQDRealBufferArray::Add, {{1, 2}}, {}, false, {{1, 2}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealMatrixArithmetic, AddItselfDoubles)
{
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}});
  // Adding the matrix's own rows doubles each value, 1+1 = 2 through 4+4 = 8.
  M->Add(M->GetMatArrayIntf());
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{2, 4}, {6, 8}}));
  EXPECT_THROW(M->Add(TRef<IQDRealBufferArray>()), EInvalidCast);
}

TEST(TQDRealMatrixArithmetic, RowsBeyondTheDataAreLeftAlone)
{
  // A byte-level Assign can leave fewer bytes than Rows x Cols.
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}});
  // The generic byte Assign swaps in three doubles but keeps the 2 x 2 shape.
  M->TQDGenericBuffer::Assign(Vec({1, 2, 3})->GetDataBufferIntf());
  ASSERT_EQ(M->GetSize(), 3u);
  // Add touches only the three values present, giving 1+1, 2+1 and 3+1; nothing is written for the
  // missing fourth.
  M->Add(TRef<IQDRealBufferArray>(List({{1, 1}, {1, 1}}).Get()));
  EXPECT_EQ(std::vector<Real>(M->Read(), M->Read() + 3), (std::vector<Real>{2, 3, 3}));
}

// ---------------------------------------------------------------------------
// Value operations, matrix and list alike
// ---------------------------------------------------------------------------

struct TValueOpCase
{
  const char* Name;
  friend void PrintTo(const TValueOpCase& C, std::ostream* O) { *O << C.Name; }
  // Applied through the array interface, so one case runs on a matrix and on a list.
  std::function<void(IQDRealBufferArray&)> Op;
  std::vector<Real> Want; // from 1, 2, 3, 4; empty: nothing happens
};

class ArrayValueOp : public ::testing::TestWithParam<TValueOpCase> {};

TEST_P(ArrayValueOp, Matrix)
{
  const TValueOpCase& C = GetParam();
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}});
  // Shared owns the same block and must keep 1 to 4 whatever the operation does.
  TRef<TQDRealMatrixBuffer> Shared = TQDRealMatrixBuffer::CreateCopy(M);
  C.Op(*M);
  EXPECT_EQ(Rows(Shared->GetMatArrayIntf()), (TRows{{1, 2}, {3, 4}}));
  if (C.Want.empty()) {
    EXPECT_EQ(M->Read(), Shared->Read()) << "a neutral value keeps the block shared";
    return;
  }
  // The four values in row-major order 1, 2, 3, 4 map one to one onto Want.
  EXPECT_EQ(std::vector<Real>(M->Read(), M->Read() + 4), C.Want);
}

TEST_P(ArrayValueOp, List)
{
  const TValueOpCase& C = GetParam();
  // The list's values in item order are 1, 2, 3 then 4, the same as the matrix, so one Want serves
  // both tests.
  TRef<TQDRealBufferList> L = List({{1, 2, 3}, {4}});
  TRef<IQDRealBuffer> Item0 = L->GetItem(0);
  // Copy0 shares Item0's block, so a write to the item must copy first.
  TRef<TQDRealBuffer> Copy0 = TQDRealBuffer::CreateCopy(Item0);
  C.Op(*L);
  EXPECT_EQ(L->GetItem(0), Item0) << "the items themselves change";
  EXPECT_EQ(Values(Copy0), (std::vector<Real>{1, 2, 3}));
  if (C.Want.empty()) {
    EXPECT_EQ(Item0->Read(), Copy0->Read()) << "a neutral value keeps the block shared";
    return;
  }
  // Want[0..2] belong to item 0 and Want[3] to item 1.
  EXPECT_EQ(Values(L->GetItem(0)), (std::vector<Real>{C.Want[0], C.Want[1], C.Want[2]}));
  EXPECT_EQ(Values(L->GetItem(1)), (std::vector<Real>{C.Want[3]}));
}

// The last five cases expect no change: adding or subtracting 0, multiplying or dividing by 1, and
// dividing by 0 all leave the values, and none of them may unshare the block.
INSTANTIATE_TEST_SUITE_P(
    Arrays, ArrayValueOp,
    ::testing::Values(
        TValueOpCase{"SetValue", [](IQDRealBufferArray& A) { A.SetValue(-1.5); }, {-1.5, -1.5, -1.5, -1.5}},
        TValueOpCase{"AddValue", [](IQDRealBufferArray& A) { A.AddValue(10); }, {11, 12, 13, 14}},
        TValueOpCase{"SubtractValue", [](IQDRealBufferArray& A) { A.SubtractValue(1); }, {0, 1, 2, 3}},
        TValueOpCase{"MultiplyValue", [](IQDRealBufferArray& A) { A.MultiplyValue(-2); }, {-2, -4, -6, -8}},
        TValueOpCase{"DivideValue", [](IQDRealBufferArray& A) { A.DivideValue(4); }, {0.25, 0.5, 0.75, 1}},
        TValueOpCase{"Zero", [](IQDRealBufferArray& A) { A.Zero(); }, {0, 0, 0, 0}},
        TValueOpCase{"AddZero", [](IQDRealBufferArray& A) { A.AddValue(0); }, {}},
        TValueOpCase{"SubtractZero", [](IQDRealBufferArray& A) { A.SubtractValue(0); }, {}},
        TValueOpCase{"MultiplyByOne", [](IQDRealBufferArray& A) { A.MultiplyValue(1); }, {}},
        TValueOpCase{"DivideByOne", [](IQDRealBufferArray& A) { A.DivideValue(1); }, {}},
        TValueOpCase{"DivideByZero", [](IQDRealBufferArray& A) { A.DivideValue(0); }, {}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Matrix SetSize
// ---------------------------------------------------------------------------

struct TMatrixSizeCase
{
  const char* Name;
  friend void PrintTo(const TMatrixSizeCase& C, std::ostream* O) { *O << C.Name; }
  // Rows and Cols may be zero here; negative sizes are covered by the refusal test further down.
  Integer Rows, Cols;
  bool Preserve;
  bool Shared;      // another matrix shares the block
  bool SameBlock;   // the block stays
  std::vector<Real> WantPrefix; // values kept in storage order
};

class MatrixSetSize : public ::testing::TestWithParam<TMatrixSizeCase> {};

TEST_P(MatrixSetSize, NewShapeAndTheBlockItNeeds)
{
  const TMatrixSizeCase& C = GetParam();
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}, {5, 6}}); // 64-byte block: room for 8
  // With Shared set, Other takes a second reference to the block before the resize.
  TRef<TQDRealMatrixBuffer> Other = C.Shared ? TQDRealMatrixBuffer::CreateCopy(M) : nullptr;
  // Block identity before the resize, compared against SameBlock afterwards.
  TQDSmartBuffer* Before = BlockOf(M);
  M->SetSize(C.Rows, C.Cols, C.Preserve);
  EXPECT_EQ(M->GetRows(), C.Rows);
  EXPECT_EQ(M->GetCols(), C.Cols);
  EXPECT_EQ(M->GetSize(), Cardinal(C.Rows * C.Cols));
  EXPECT_EQ(BlockOf(M) == Before, C.SameBlock);
  // ASSERT stops the prefix read below from running past the new size.
  ASSERT_LE(C.WantPrefix.size(), M->GetSize());
  EXPECT_EQ(std::vector<Real>(M->Read(), M->Read() + C.WantPrefix.size()), C.WantPrefix);
  if (Other) {
    EXPECT_EQ(Other->GetRows(), 3);
    EXPECT_EQ(Rows(Other->GetMatArrayIntf()), (TRows{{1, 2}, {3, 4}, {5, 6}}));
  }
}

// Six values sit in a block with room for eight: 2 x 3, 2 x 2 and 2 x 4 = 8 keep the block, while
// 4 x 4 = 16 needs a new one. When shared, shrinking to 1 x 2 keeps the block but growing takes a
// new one. Without Preserve even 2 x 2 takes a new block, unless the shape is unchanged or a
// dimension is zero. Kept values stay in storage order, so 2 x 3 still reads 1 to 6.
INSTANTIATE_TEST_SUITE_P(
    Arrays, MatrixSetSize,
    ::testing::Values(
        TMatrixSizeCase{"SameCountOtherShape", 2, 3, true, false, true, {1, 2, 3, 4, 5, 6}},
        TMatrixSizeCase{"ShrinkInPlace", 2, 2, true, false, true, {1, 2, 3, 4}},
        TMatrixSizeCase{"ShrinkSharedInPlace", 1, 2, true, true, true, {1, 2}},
        TMatrixSizeCase{"GrowWithinReservedMemory", 2, 4, true, false, true, {1, 2, 3, 4, 5, 6}},
        TMatrixSizeCase{"GrowBeyondReservedMemory", 4, 4, true, false, false, {1, 2, 3, 4, 5, 6}},
        TMatrixSizeCase{"GrowSharedTakesANewBlock", 2, 4, true, true, false, {1, 2, 3, 4, 5, 6}},
        TMatrixSizeCase{"WithoutPreserveEvenShrinkingTakesANewBlock", 2, 2, false, false, false, {}},
        TMatrixSizeCase{"SameShapeDoesNothing", 3, 2, false, true, true, {1, 2, 3, 4, 5, 6}},
        TMatrixSizeCase{"NoRowsKeepsTheBlock", 0, 5, false, false, true, {}},
        TMatrixSizeCase{"NoColumnsKeepsTheBlock", 4, 0, true, false, true, {}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealMatrixSetSize, RefusedSizesChangeNothing)
{
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}});
  // A negative size raises ERangeError, and the message names the value.
  ExpectError<ERangeError>([&] { M->SetSize(-1, 2, true); }, "Size out of range = -1");
  ExpectError<ERangeError>([&] { M->SetSize(2, -3, false); }, "Size out of range = -3");
  // 65536 x 65536 is 2^32 values, which is expected to raise EOutOfMemory.
  EXPECT_THROW(M->SetSize(1 << 16, 1 << 16, false), EOutOfMemory);
  // After every refusal the shape and values are still the original 2 x 2.
  EXPECT_EQ(M->GetRows(), 2);
  EXPECT_EQ(M->GetCols(), 2);
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2}, {3, 4}}));
}

TEST(TQDRealMatrixSetSize, SameShapeRestoresDataThatAByteAssignCut)
{
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}, {3, 4}});
  // The byte Assign leaves three values under a 2 x 2 shape.
  M->TQDGenericBuffer::Assign(Vec({1, 2, 3})->GetDataBufferIntf());
  // Setting the same shape again restores four values and keeps 3 at row 1, column 0 (flat index
  // 2).
  M->SetSize(2, 2, true);
  EXPECT_EQ(M->GetSize(), 4u);
  EXPECT_EQ(M->GetItem(1, 0), 3.0);
}

// ---------------------------------------------------------------------------
// List construction and Assign
// ---------------------------------------------------------------------------

TEST(TQDRealBufferList, CreateDataSharesBlocksButNotWrites)
{
  TRef<TQDRealBuffer> A = Vec({1, 2});
  TRef<TQDRealBuffer> B = Vec({3});
  // CreateData wraps each given buffer in a new buffer object over the same block.
  TRef<TQDRealBufferList> L = TQDRealBufferList::CreateData({A, B});
  ASSERT_EQ(L->GetCount(), 2);
  EXPECT_NE(L->GetItem(0), TRef<IQDRealBuffer>(A)) << "a new buffer object";
  EXPECT_EQ(L->GetItem(0)->Read(), A->Read()) << "over A's block";

  // Writing the list's item copies its block first, so A keeps 1.
  L->GetItem(0)->SetItem(0, 9.0);
  EXPECT_EQ(Values(L->GetItem(0)), (std::vector<Real>{9, 2}));
  EXPECT_EQ(Values(*A), (std::vector<Real>{1, 2}));
  // Writing A afterwards copies in turn, so the list item still reads 2.
  A->SetItem(1, 7.0);
  EXPECT_EQ(Values(L->GetItem(0)), (std::vector<Real>{9, 2}));
  // A null among the inputs is refused.
  EXPECT_THROW(TQDRealBufferList::CreateData({A, nullptr}), EInvalidCast);
}

TEST(TQDRealBufferList, CreateCopyCarriesTheItemsOver)
{
  TRef<TQDRealBufferList> L = List({{1, 2}, {3}});
  TRef<TQDRealBufferList> C = TQDRealBufferList::CreateCopy(TRef<IQDRealBufferArray>(L.Get()));
  EXPECT_EQ(Rows(*C), (TRows{{1, 2}, {3}}));
  // CreateCopy of a list gives items that share their blocks with the source items.
  EXPECT_EQ(C->GetItem(1)->Read(), L->GetItem(1)->Read()) << "items share their blocks";
  // SetElement writes item 1 at index 0, copying that item's block first, so L keeps 3.
  C->SetElement(1, 0, 8.0);
  EXPECT_EQ(L->GetElement(1, 0), 3.0);

  // From a matrix, CreateCopy turns each row into an item.
  TRef<TQDRealBufferList> FromMatrix = TQDRealBufferList::CreateCopy(Matrix({{1, 2}, {3, 4}})->GetMatArrayIntf());
  EXPECT_EQ(Rows(*FromMatrix), (TRows{{1, 2}, {3, 4}}));
  EXPECT_THROW(TQDRealBufferList::CreateCopy(nullptr), EInvalidCast);
}

TEST(TQDRealBufferList, AssignTakesReferencesFromAListAndCopiesFromAMatrix)
{
  TRef<TQDRealBufferList> Source = List({{1}, {2, 3}});
  TRef<TQDRealBufferList> L = List({{9, 9, 9}});
  // From a list, Assign takes the very item objects, not copies of them.
  L->Assign(TRef<IQDRealBufferArray>(Source.Get()));
  ASSERT_EQ(L->GetCount(), 2);
  EXPECT_EQ(L->GetItem(1), Source->GetItem(1)) << "the same buffer objects";

  TRef<TQDRealMatrixBuffer> M = Matrix({{4, 5}, {6, 7}, {8, 9}});
  // From a matrix, Assign builds new items that copy each row, replacing the three earlier items.
  L->Assign(M->GetMatArrayIntf());
  EXPECT_EQ(Rows(*L), (TRows{{4, 5}, {6, 7}, {8, 9}}));
  L->SetElement(0, 0, 0.0);
  EXPECT_EQ(M->GetItem(0, 0), 4.0) << "rows of a matrix arrive as copies";

  // Assigning a list to itself leaves the count at 3.
  L->Assign(TRef<IQDRealBufferArray>(L.Get()));
  EXPECT_EQ(L->GetCount(), 3) << "assigning a list to itself keeps it";
  EXPECT_THROW(L->Assign(nullptr), EInvalidCast);
}

// ---------------------------------------------------------------------------
// List arithmetic with another array
// ---------------------------------------------------------------------------

struct TListOpCase
{
  const char* Name;
  friend void PrintTo(const TListOpCase& C, std::ostream* O) { *O << C.Name; }
  // Called through the array interface on the list, as in the matrix table.
  TArrayOp Op;
  TRows Self;
  TRows Other;
  bool OtherIsMatrix;
  TRows Want;
};

class ListArrayOp : public ::testing::TestWithParam<TListOpCase> {};

TEST_P(ListArrayOp, EachItemOverTheCommonPrefix)
{
  const TListOpCase& C = GetParam();
  TRef<TQDRealBufferList> L = List(C.Self);
  // Sharing holds items over the same blocks as L, so it shows whether each item copies its block
  // before writing.
  TRef<TQDRealBufferList> Sharing = TQDRealBufferList::CreateCopy(TRef<IQDRealBufferArray>(L.Get()));
  TRef<IQDRealBufferArray> Other = C.OtherIsMatrix ? Matrix(C.Other)->GetMatArrayIntf()
                                                   : TRef<IQDRealBufferArray>(List(C.Other).Get());
  (L.Get()->*C.Op)(Other);
  EXPECT_EQ(Rows(*L), C.Want);
  EXPECT_EQ(Rows(*Sharing), C.Self) << "items that only shared a block keep their values";
}

// Each item combines with Other's item of the same index over the shorter length: item 0 of
// AddLongerAndShorter adds 10 to its first value only, and item 1 adds 10 and 20 and ignores 30.
// SubtractMoreItems ignores Other's second item. MultiplyByAMatrix multiplies item 1 by row 1 over
// one value, 4*3 = 12. Unlike the matrix, a list needs Other to have at least as many items.
INSTANTIATE_TEST_SUITE_P(
    Arrays, ListArrayOp,
    ::testing::Values(
        TListOpCase{"AddLongerAndShorter", &IQDRealBufferArray::Add, {{1, 2, 3}, {4, 5}},
                    {{10}, {10, 20, 30}}, false, {{11, 2, 3}, {14, 25}}},
        TListOpCase{"SubtractMoreItems", &IQDRealBufferArray::Subtract, {{5, 5}},
                    {{1, 2}, {9, 9}}, false, {{4, 3}}},
        TListOpCase{"MultiplyByAMatrix", &IQDRealBufferArray::Multiply, {{1, 2, 3}, {4}},
                    {{2, 2}, {3, 3}}, true, {{2, 4, 3}, {12}}},
        TListOpCase{"DivideWithZeroDivisors", &IQDRealBufferArray::Divide, {{4, -2, 0, 8}, {5}},
                    {{2, 0, 0, 4}, {0}}, false, {{2, NegBig, NegBig, 2}, {Big}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealBufferListArithmetic, ShortOtherFailsBeforeAnyItemChanges)
{
  TRef<TQDRealBufferList> L = List({{1}, {2}, {3}});
  // Other has one item for three, so reaching item 1 raises EListError with index 1.
  ExpectError<EListError>([&] { L->Add(TRef<IQDRealBufferArray>(List({{1}}).Get())); },
                          "List index out of bounds (1)");
  // A two-row matrix gives out at row 2 with ERangeError.
  ExpectError<ERangeError>([&] { L->Multiply(Matrix({{5}, {5}})->GetMatArrayIntf()); },
                           "Row out of range = 2");
  // Item 0 is unchanged after both refusals, so the length check comes before any write.
  EXPECT_EQ(Rows(*L), (TRows{{1}, {2}, {3}}));
}

TEST(TQDRealBufferListArithmetic, ChangesTheItemObjectsEveryHolderSees)
{
  TRef<TQDRealBuffer> Item = Vec({1, 2});
  TRef<TQDRealBufferList> L = TQDRealBufferList::Create();
  L->Append(Item);
  // L holds Item itself, so adding L to itself doubles Item through the list: 1+1, 2+2.
  L->Add(TRef<IQDRealBufferArray>(L.Get()));
  EXPECT_EQ(Values(*Item), (std::vector<Real>{2, 4})) << "the list holds Item itself";
}

// A list never holds an empty reference: every way in refuses one, so that
// every list operation (and a matrix made from a list) finds buffers.
const char* const SEmptyItem = "A buffer list cannot hold an empty item";

/// A list whose items read as empty references, as an array of another kind
/// might hand them out.
class THoles : public TQDRealBufferList
{
public:
  // Every index yields an empty reference, for the two items GetCount reports.
  TRef<IQDRealBuffer> GetItem(Integer) override { return nullptr; }
  Integer GetCount() override { return 2; }
};

struct TEmptyItemCase
{
  const char* Name;
  friend void PrintTo(const TEmptyItemCase& C, std::ostream* O) { *O << C.Name; }
  // Either acts on L or builds a new list; in both kinds the refusal must leave L as it was.
  std::function<void(TQDRealBufferList& L)> Action;
};

class ListEmptyItem : public ::testing::TestWithParam<TEmptyItemCase> {};

TEST_P(ListEmptyItem, IsRefusedAndChangesNothing)
{
  TRef<TQDRealBufferList> L = List({{1, 2}, {3}});
  TRef<IQDRealBuffer> First = L->GetItem(0);
  // The action must raise EInvalidCast with SEmptyItem as its message.
  ExpectError<EInvalidCast>([&] { GetParam().Action(*L); }, SEmptyItem);
  ASSERT_EQ(L->GetCount(), 2);
  // Item 0 is still the same object, so nothing was replaced before the refusal.
  EXPECT_EQ(L->GetItem(0), First);
  EXPECT_EQ(Rows(*L), (TRows{{1, 2}, {3}}));
  // Every operation that reads the items.
  EXPECT_EQ(L->GetMaxSize(), 2);
  EXPECT_EQ(L->GetItemSize(1), 1);
  EXPECT_EQ(L->GetElement(1, 0), 3.0);
  // After SetElement and AddValue the rows are {2,3} and {5}, and the matrix built from the list
  // pads the second row with a zero.
  L->SetElement(1, 0, 4.0);
  L->AddValue(1);
  EXPECT_EQ(Rows(TQDRealMatrixBuffer::CreateUniversal(TRef<IQDData>(L.Get()))->GetMatArrayIntf()),
            (TRows{{2, 3}, {5, 0}}));
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(1, 1);
  // Assign from the list reshapes a 1 x 1 matrix to 2 x 2.
  M->Assign(TRef<IQDRealBufferArray>(L.Get()));
  EXPECT_EQ(M->GetRows(), 2);
  EXPECT_EQ(M->GetCols(), 2);
}

// Append, SetItem and Assign act on L itself; the two CreateData and CreateCopy cases build new
// lists, so L is only a bystander there.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ListEmptyItem,
    ::testing::Values(
        TEmptyItemCase{"Append", [](TQDRealBufferList& L) { L.Append(nullptr); }},
        TEmptyItemCase{"SetItem", [](TQDRealBufferList& L) { L.SetItem(0, nullptr); }},
        TEmptyItemCase{"AssignFromAnArrayWithEmptyItems",
                       [](TQDRealBufferList& L) { L.Assign(TRef<IQDRealBufferArray>(new THoles)); }},
        TEmptyItemCase{"CreateData", [](TQDRealBufferList& L) { TQDRealBufferList::CreateData({L.GetItem(0), nullptr}); }},
        TEmptyItemCase{"CreateCopyOfAnArrayWithEmptyItems",
                       [](TQDRealBufferList&) { TQDRealBufferList::CreateCopy(TRef<IQDRealBufferArray>(new THoles)); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealBufferListArithmetic, AnOtherArrayWithEmptyItemsFailsBeforeAnythingChanges)
{
  TRef<TQDRealBufferList> L = List({{1, 2}, {3}});
  // THoles as the other array is refused by both the list and the matrix, with no values changed.
  EXPECT_THROW(L->Add(TRef<IQDRealBufferArray>(new THoles)), EInvalidCast);
  EXPECT_EQ(Rows(*L), (TRows{{1, 2}, {3}}));
  TRef<TQDRealMatrixBuffer> M = Matrix({{1, 2}});
  EXPECT_THROW(M->Add(TRef<IQDRealBufferArray>(new THoles)), EInvalidCast);
  EXPECT_EQ(Rows(M->GetMatArrayIntf()), (TRows{{1, 2}}));
}

// ---------------------------------------------------------------------------
// List SetSize
// ---------------------------------------------------------------------------

TEST(TQDRealBufferListSetSize, GrowsAnEmptyListWithNewBuffers)
{
  TRef<TQDRealBufferList> L = TQDRealBufferList::Create();
  // Three items of five values each, built from nothing.
  L->SetSize(3, 5, false);
  ASSERT_EQ(L->GetCount(), 3);
  for (Integer I = 0; I < 3; ++I)
    EXPECT_EQ(L->GetItemSize(I), 5);
  // Each item is its own buffer object, not one buffer repeated.
  EXPECT_NE(L->GetItem(0), L->GetItem(1));
}

TEST(TQDRealBufferListSetSize, DropsFromTheEndAndResizesTheRest)
{
  TRef<TQDRealBufferList> L = List({{1, 2}, {3}, {4, 5, 6, 7, 8, 9}, {10}});
  TRef<IQDRealBuffer> First = L->GetItem(0);
  TRef<IQDRealBuffer> Last = L->GetItem(3);
  // A count of 3 drops item 3, {10}; each remaining item is resized to 4, so {1,2} and {3} grow
  // and {4..9} is cut to 4, 5, 6, 7.
  L->SetSize(3, 4, true);
  ASSERT_EQ(L->GetCount(), 3);
  EXPECT_EQ(L->GetItem(0), First) << "remaining items are resized, not replaced";
  EXPECT_EQ(Values(L->GetItem(2)), (std::vector<Real>{4, 5, 6, 7}));
  for (Integer I = 0; I < 3; ++I)
    EXPECT_EQ(L->GetItemSize(I), 4);
  // With Preserve the first item keeps its value 1 in front.
  EXPECT_EQ(Values(First)[0], 1.0);
  EXPECT_EQ(Values(Last), (std::vector<Real>{10})) << "a dropped item is only released";

  // Zero items and zero values empty the list.
  L->SetSize(0, 0, false);
  EXPECT_EQ(L->GetCount(), 0);
}

TEST(TQDRealBufferListSetSize, WithoutPreserveResizesEveryRemainingItem)
{
  TRef<TQDRealBufferList> L = List({{1}, {2, 3}, {4, 5, 6}, {7}});
  // Without Preserve every kept item is still resized to 5, so the longest item is 5 as well.
  L->SetSize(3, 5, false);
  ASSERT_EQ(L->GetCount(), 3);
  for (Integer I = 0; I < 3; ++I)
    EXPECT_EQ(L->GetItemSize(I), 5);
  EXPECT_EQ(L->GetMaxSize(), 5);
}

TEST(TQDRealBufferListSetSize, RefusedSizesChangeNothing)
{
  TRef<TQDRealBufferList> L = List({{1}, {2}});
  ExpectError<ERangeError>([&] { L->SetSize(-1, 3, false); }, "Size out of range = -1");
  ExpectError<ERangeError>([&] { L->SetSize(1, -2, false); }, "Size out of range = -2");
  // 2^28 values for one item is expected to raise EOutOfMemory.
  EXPECT_THROW(L->SetSize(1, 1 << 28, false), EOutOfMemory);
  // After the refusals both items still hold their single values.
  EXPECT_EQ(Rows(*L), (TRows{{1}, {2}}));
}

} // namespace
