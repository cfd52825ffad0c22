/*
 * Tests for the reference-counted data buffers: real vectors, real matrices and real buffer lists,
 * plus the generic, memory, integer, complex and block buffers that can share their data. Each
 * buffer holds a shared block, and the tests read that block's owner and transport counts through
 * BlockOf. Copies share one block until a write, and a write takes a fresh block only while more
 * than one owner remains. The cases cover sizing, range errors and their messages, copy-on-write
 * through every write accessor, Assign, IsEqual, CopyTo, Resize, interface queries,
 * reinterpretation by CreateUniversal, and block reuse after release. The parameterized suites run
 * one test body over a table of named cases.
 */
#include "buffers/QDSimpleDataBuffer.h"
#include "BufferFixtures.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a real buffer holding the given values. The list goes through a vector because CreateData
// takes a pointer and an element count.
TRef<TQDRealBuffer> Filled(std::initializer_list<Real> AValues)
{
  std::vector<Real> V(AValues);
  return TQDRealBuffer::CreateData(V.data(), static_cast<Cardinal>(V.size()));
}

// Copies the buffer's GetSize elements, starting at Read, so whole buffers can be compared with
// EXPECT_EQ.
std::vector<Real> Values(const TRef<IQDRealBuffer>& ABuffer)
{
  return std::vector<Real>(ABuffer->Read(), ABuffer->Read() + ABuffer->GetSize());
}

// ---------------------------------------------------------------------------
// Creation, sizes, alignment
// ---------------------------------------------------------------------------

TEST(TQDRealBuffer, CreateSizeReservesAPowerOfTwoAlignedBlock)
{
  // 150 doubles take 150 × 8 = 1200 bytes. The block is rounded up to the next power of two, 2048,
  // and its data must start on a 32-byte boundary.
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateSize(150);
  EXPECT_EQ(A->GetSize(), 150u);
  EXPECT_EQ(A->GetByteSize(), 1200u);
  EXPECT_EQ(A->pBuffer()->GetAllocatedSize(), 2048u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(A->Read()) % 32, 0u);
  EXPECT_EQ(A->GetDataContainer()->CountOwners(), 1);
  EXPECT_EQ(A->GetDataContainer()->CountTransports(), 1);
  EXPECT_TRUE(A->OwnsData());

  // A buffer made with no size still gets a block, whose allocated size is expected to be 4 bytes.
  TRef<TQDRealBuffer> Empty = TQDRealBuffer::Create();
  EXPECT_EQ(Empty->GetSize(), 0u);
  EXPECT_EQ(Empty->pBuffer()->GetAllocatedSize(), 4u) << "the minimum block";
}

TEST(TQDRealBuffer, SizesNoBlockCanHoldAreOutOfMemory)
{
  // 2^27 + 1 doubles need 2^30 + 8 bytes, and the test expects that size to be refused.
  EXPECT_THROW(TQDRealBuffer::CreateSize((1u << 27) + 1), EOutOfMemory);
  // 0xFFFFFFFF doubles times 8 bytes would wrap to a small number in 32-bit arithmetic. The test
  // expects the size to be refused rather than wrapped into a small block.
  EXPECT_THROW(TQDRealBuffer::CreateSize(0xFFFFFFFFu), EOutOfMemory) << "no 32-bit wrap-around";
  // 2^16 × 2^16 elements is 2^32, which wraps to 0 in 32 bits, so the row times column product
  // must also be checked before it is used.
  EXPECT_THROW(TQDRealMatrixBuffer::CreateSize(1u << 16, 1u << 16), EOutOfMemory);
}

TEST(TQDRealBuffer, CreateDataCopiesTheValues)
{
  Real Source[3] = {1.0, -2.5, 4.0};
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateData(Source, 3);
  // The source is changed after creation, and the buffer must still hold the old values, so
  // CreateData copied them.
  Source[0] = 99.0;
  EXPECT_EQ(Values(A), (std::vector<Real>{1.0, -2.5, 4.0}));
}

// ---------------------------------------------------------------------------
// Element access errors
// ---------------------------------------------------------------------------

struct TRangeCase
{
  // Used as the test-name suffix by the name generator at the end of the instantiation, and
  // printed in place of the struct's bytes.
  const char* Name;
  friend void PrintTo(const TRangeCase& C, std::ostream* O) { *O << C.Name; }
  // Runs one failing access. It must throw ERangeError whose text equals Message.
  std::function<void()> Action;
  const char* Message;
};

class ElementRange : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(ElementRange, RaisesRangeErrorWithTheIndex)
{
  ExpectError<ERangeError>(GetParam().Action, GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ElementRange,
    ::testing::Values(
        TRangeCase{"GetItemAtSize", [] { TQDRealBuffer::CreateSize(150)->GetItem(150); },
                   "Index out of range = 150"},
        TRangeCase{"GetItemOfEmpty", [] { TQDRealBuffer::Create()->GetItem(0); },
                   "Index out of range = 0"},
        TRangeCase{"SetItemAtSize", [] { TQDRealBuffer::CreateSize(3)->SetItem(3, 1.0); },
                   "Index out of range = 3"},
        TRangeCase{"NegativeIndex", [] { TQDRealBuffer::CreateSize(3)->GetItem(-1); },
                   "Index out of range = 4294967295"},
        TRangeCase{"MatrixRow", [] { TQDRealMatrixBuffer::CreateSize(150, 2)->GetItem(150, 0); },
                   "Row out of range = 150"},
        TRangeCase{"MatrixColumnFirst",
                   [] { TQDRealMatrixBuffer::CreateSize(150, 2)->GetItem(150, 5); },
                   "Column out of range = 5"},
        TRangeCase{"MatrixSetItem",
                   [] { TQDRealMatrixBuffer::CreateSize(2, 2)->SetItem(0, 2, 1.0); },
                   "Column out of range = 2"},
        TRangeCase{"MatrixRowBuffer", [] { TQDRealMatrixBuffer::CreateSize(2, 2)->GetItem(2); },
                   "Row out of range = 2"},
        TRangeCase{"MatrixSetRow",
                   [] { TQDRealMatrixBuffer::CreateSize(2, 2)->SetRow(-1, TQDRealBuffer::CreateSize(2)); },
                   "Row out of range = 4294967295"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Copy-on-write happens before the index check. B's failing write still leaves B with a block of
// its own, with the same values as A.
TEST(TQDRealBuffer, FailedSetItemChangesNothingButTheCopy)
{
  TRef<TQDRealBuffer> A = Filled({1, 2, 3});
  TRef<TQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  EXPECT_THROW(B->SetItem(3, 9.0), ERangeError);
  EXPECT_NE(BlockOf(B), BlockOf(A)) << "the write copied the shared block before the check";
  EXPECT_EQ(Values(A), Values(B));
}

// ---------------------------------------------------------------------------
// Copy-on-write
// ---------------------------------------------------------------------------

TEST(TQDRealBufferCow, FirstWriteCopiesOnceAndLeavesTheOtherOwnerAlone)
{
  TRef<TQDRealBuffer> A = Filled({1, 2, 3});
  TRef<TQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  // CreateCopy shares A's block rather than copying it. ASSERT stops the test here because the
  // checks below depend on that sharing.
  ASSERT_EQ(B->Read(), A->Read());
  TQDSmartBuffer* Shared = BlockOf(A);
  EXPECT_EQ(Shared->CountOwners(), 2);

  B->SetItem(0, 7.0);
  EXPECT_NE(B->Read(), A->Read());
  EXPECT_EQ(Values(B), (std::vector<Real>{7, 2, 3}));
  EXPECT_EQ(Values(A), (std::vector<Real>{1, 2, 3}));
  // After B moves to its own block, A's old block has one owner and one transport, A itself.
  EXPECT_EQ(Shared->CountOwners(), 1) << "A's block is back to one owner";
  EXPECT_EQ(Shared->CountTransports(), 1);

  Real* P = B->Modify();
  // B is now the sole owner of its block, so a second Modify returns the same pointer.
  EXPECT_EQ(B->Modify(), P) << "a second write does not copy again";
}

TEST(TQDRealBufferCow, WriteTakesAFreshBlockWithoutKeepingValues)
{
  TRef<TQDRealBuffer> A = Filled({1, 2, 3});
  TRef<IQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  // Write does not keep the values, but it still takes a fresh block, because A shares the old
  // one. The element count stays 3.
  Real* P = B->Write();
  EXPECT_NE(P, A->Read());
  EXPECT_EQ(B->GetSize(), 3u);
  EXPECT_EQ(Values(A), (std::vector<Real>{1, 2, 3}));
}

TEST(TQDRealBufferCow, SingleOwnerWritesInPlace)
{
  TRef<TQDRealBuffer> A = Filled({1, 2});
  const Real* Before = A->Read();
  // A is the only owner, so neither SetItem nor Write moves its data.
  A->SetItem(1, 5.0);
  EXPECT_EQ(A->Read(), Before);
  EXPECT_EQ(A->Write(), Before);
}

TEST(TQDRealBufferCow, BufferWithoutOwnershipWritesIntoTheSharedData)
{
  TRef<TQDRealBuffer> Owner = Filled({1, 2, 3});
  TRef<TQDRealBuffer> Viewer = TQDRealBuffer::CreateCopy(Owner);
  // The viewer stays a transport of the block but no longer counts as an owner. That gives one
  // owner and two transports.
  Viewer->RemoveOwnerShip();
  EXPECT_FALSE(Viewer->OwnsData());
  EXPECT_EQ(BlockOf(Owner)->CountOwners(), 1);
  EXPECT_EQ(BlockOf(Owner)->CountTransports(), 2);

  // With one owner left, neither side copies on a write. Writes through the viewer and through the
  // owner land in the same memory.
  Viewer->SetItem(0, 10.0);
  EXPECT_EQ(Viewer->Read(), Owner->Read()) << "no copy while at most one owner remains";
  EXPECT_EQ(Owner->GetItem(0), 10.0) << "the owner sees the write";
  Owner->SetItem(1, 20.0);
  EXPECT_EQ(Viewer->GetItem(1), 20.0) << "nor does the owner copy because of the viewer";

  // After the owner goes, the block still has the viewer as a transport, so its values stay
  // readable.
  Owner.Reset();
  EXPECT_EQ(Viewer->GetItem(2), 3.0) << "the transport keeps the block alive";
}

TEST(TQDRealBufferCow, SequenceStampBelongsToTheData)
{
  TRef<TQDRealBuffer> A = Filled({1, 2});
  TRef<TQDRealBuffer> B = TQDRealBuffer::CreateCopy(A);
  // The stamp is reached through the block, so A's change is seen through B while they share.
  A->GetSequenceStamp()->SetAvailable(true);
  A->GetSequenceStamp()->SetBufferNumber(17);
  EXPECT_TRUE(B->GetSequenceStamp()->GetAvailable()) << "sharers see the same stamp";
  EXPECT_EQ(B->GetSequenceStamp()->GetBufferNumber(), 17);

  // B's write moves it to a new block. That block's stamp starts unavailable, and A keeps its own
  // stamp.
  B->SetItem(0, 3.0);
  EXPECT_FALSE(B->GetSequenceStamp()->GetAvailable()) << "a fresh block starts unstamped";
  EXPECT_TRUE(A->GetSequenceStamp()->GetAvailable());
}

TEST(TQDRealBufferCow, MakeCopySharesAndUniqueSeparates)
{
  TRef<TQDRealBuffer> A = Filled({4, 5});
  // MakeCopy returns the IQDData interface, so Cast brings it back to IQDRealBuffer. The copy
  // shares A's block.
  TRef<IQDRealBuffer> C = Cast<IQDRealBuffer>(A->MakeCopy());
  EXPECT_EQ(C->Read(), A->Read());
  // Unique(true) gives C a block of its own and keeps the values, as the comparison below shows.
  C->Unique(true);
  EXPECT_NE(C->Read(), A->Read());
  EXPECT_EQ(Values(C), Values(A));
}

// ---------------------------------------------------------------------------
// Assign, IsEqual, CopyTo
// ---------------------------------------------------------------------------

TEST(TQDRealBuffer, AssignSharesTheOtherBlockAndReleasesTheOld)
{
  TRef<TQDRealBuffer> A = Filled({1, 2, 3, 4});
  TRef<TQDRealBuffer> B = Filled({9});
  TQDSmartBuffer* OldOfB = BlockOf(B);
  // KeepsOld holds B's old block alive, so OldOfB stays valid after the Assign. Its owner count
  // then drops from 2 to 1.
  TRef<TQDRealBuffer> KeepsOld = TQDRealBuffer::CreateCopy(B);
  // Assign makes B share A's block and its size of 4, rather than copying the values.
  B->Assign(A);
  EXPECT_EQ(B->Read(), A->Read());
  EXPECT_EQ(B->GetSize(), 4u);
  EXPECT_EQ(BlockOf(A)->CountOwners(), 2);
  EXPECT_EQ(OldOfB->CountOwners(), 1);
  B->Assign(B); // self-assignment changes nothing
  EXPECT_EQ(BlockOf(A)->CountOwners(), 2);
}

TEST(TQDRealBuffer, AssignOfSomethingThatIsNoGenericBufferIsAnInvalidCast)
{
  // A data buffer interface from an object that is no generic buffer.
  struct TForeign : public TInterfacedObject, public virtual IQDDataBuffer
  {
    std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
    {
      if (QueryInterfaceOf<IQDDataBuffer>(this, AIID, AObj))
        return S_OK;
      return TInterfacedObject::QueryInterface(AIID, AObj);
    }
    TObject* GetInstance() override { return this; }
    TRef<IQDData> MakeCopy() override { return nullptr; }
    void Assign(const TRef<IQDDataBuffer>&) override {}
    Boolean IsEqual(const TRef<IQDDataBuffer>&) override { return false; }
    const Byte* ByteRead() override { return nullptr; }
    Byte* ByteWrite() override { return nullptr; }
    Byte* ByteModify() override { return nullptr; }
    Cardinal GetByteSize() override { return 0; }
    Cardinal GetSize() override { return 0; }
    TQDSequenceStamp* GetSequenceStamp() override { return nullptr; }
    void CopyTo(Cardinal, const TRef<IQDDataBuffer>&, Cardinal, Cardinal) override {}
    void Unique(Boolean) override {}
    void SaveToFile(const std::string&) override {}
    void LoadFromFile(const std::string&) override {}
  };
  TRef<TQDRealBuffer> A = Filled({1});
  TRef<IQDDataBuffer> Foreign(new TForeign);
  // Assign needs a generic buffer behind the interface, so the foreign object raises EInvalidCast
  // and A keeps its value.
  EXPECT_THROW(A->Assign(Foreign), EInvalidCast);
  EXPECT_EQ(A->GetItem(0), 1.0);
}

TEST(TQDRealBuffer, IsEqualComparesBytesOfTheSameClass)
{
  TRef<TQDRealBuffer> A = Filled({1, 2});
  // Equal sizes and equal bytes compare equal. A differing value or a differing length does not.
  EXPECT_TRUE(A->IsEqual(Filled({1, 2})));
  EXPECT_FALSE(A->IsEqual(Filled({1, 3})));
  EXPECT_FALSE(A->IsEqual(Filled({1})));
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(1, 2);
  M->SetItem(0, 0, 1.0);
  M->SetItem(0, 1, 2.0);
  // The matrix holds the same 16 bytes, but IsEqual also requires the same class, in both
  // directions.
  EXPECT_FALSE(A->IsEqual(M)) << "same bytes, other class";
  EXPECT_FALSE(M->IsEqual(A));
  TRef<TQDMemoryBuffer> Bytes = TQDMemoryBuffer::CreateSize(16);
  // Into a memory buffer, CopyTo counts bytes, so 16 bytes here are both doubles.
  A->CopyTo(0, Bytes, 0, 16);
  // A memory buffer's IsEqual ignores the other buffer's class and compares only the bytes.
  EXPECT_TRUE(Bytes->IsEqual(A)) << "a plain memory buffer compares bytes only";
}

TEST(TQDRealBuffer, CopyToCountsElementsBetweenRealBuffersAndBytesOtherwise)
{
  TRef<TQDRealBuffer> Src = Filled({1, 2, 3, 4});
  TRef<TQDRealBuffer> Dest = Filled({0, 0, 0, 0, 0});
  // SharesDest holds Dest's block, so the check below shows that CopyTo copied Dest's block before
  // writing.
  TRef<TQDRealBuffer> SharesDest = TQDRealBuffer::CreateCopy(Dest);
  // Between two real buffers, offsets and count are in elements. Src[1..3] = 2, 3, 4 go to
  // Dest[2..4].
  Src->CopyTo(1, Dest, 2, 3);
  EXPECT_EQ(Values(Dest), (std::vector<Real>{0, 0, 2, 3, 4}));
  EXPECT_EQ(Values(SharesDest), (std::vector<Real>{0, 0, 0, 0, 0})) << "Dest copied before writing";

  TRef<TQDMemoryBuffer> Bytes = TQDMemoryBuffer::CreateSize(8);
  // Into a memory buffer, offsets and count are in bytes, so source offset 8 and count 8 copy the
  // second double.
  Src->CopyTo(8, Bytes, 0, 8); // byte offsets: the second double
  EXPECT_EQ(*reinterpret_cast<const Real*>(Bytes->ByteRead()), 2.0);
}

TEST(TQDRealBuffer, CopyToOutsideEitherBufferRaisesAndWritesNothing)
{
  TRef<TQDRealBuffer> Src = Filled({1, 2, 3});
  TRef<TQDRealBuffer> Dest = Filled({7, 7});
  // Three elements do not fit into a two-element Dest.
  EXPECT_THROW(Src->CopyTo(0, Dest, 0, 3), ERangeError);
  // Source elements 2 and 3 are asked for, but Src ends at index 2.
  EXPECT_THROW(Src->CopyTo(2, Dest, 0, 2), ERangeError);
  // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass a naive bound check.
  EXPECT_THROW(Src->CopyTo(0, Dest, 0xFFFFFFFFu, 2), ERangeError) << "no offset wrap-around";
  // All three refused copies leave Dest unchanged, so the checks run before any write.
  EXPECT_EQ(Values(Dest), (std::vector<Real>{7, 7}));
}

// ---------------------------------------------------------------------------
// Resize
// ---------------------------------------------------------------------------

TEST(TQDRealBuffer, ResizeToZeroAndBackKeepsTheBlockAndTheValues)
{
  std::vector<Real> Ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateData(Ten.data(), 10);
  TQDSmartBuffer* Block = BlockOf(A);
  // A shrink that keeps values stays in the same block, and the later values are not cleared.
  A->Resize(0, true);
  EXPECT_EQ(A->GetSize(), 0u);
  // Growing back within the block's reserve reuses it, so the first three original values
  // reappear.
  A->Resize(3, true);
  EXPECT_EQ(BlockOf(A), Block) << "no new block";
  EXPECT_EQ(Values(A), (std::vector<Real>{0, 1, 2}));
}

// One resize scenario. From elements are filled, and a sharer is added if Shared is set. The
// buffer is then resized to To, with Preserve as the keep flag, and NewBlock is whether the block
// must change.
struct TResizeCase
{
  const char* Name;
  friend void PrintTo(const TResizeCase& C, std::ostream* O) { *O << C.Name; }
  Cardinal From;
  bool Shared;
  Cardinal To;
  bool Preserve;
  bool NewBlock;
};

class RealResize : public ::testing::TestWithParam<TResizeCase> {};

TEST_P(RealResize, TakesANewBlockOnlyWhenItMust)
{
  const TResizeCase C = GetParam();
  TRef<TQDRealBuffer> A = TQDRealBuffer::CreateSize(C.From);
  // Values I + 1 never equal zero, so kept data cannot be mistaken for cleared memory.
  for (Cardinal I = 0; I < C.From; ++I)
    A->SetItem(static_cast<Integer>(I), I + 1.0);
  // The sharer makes A's block shared, which changes what a growing resize may do.
  TRef<TQDRealBuffer> Other = C.Shared ? TQDRealBuffer::CreateCopy(A) : nullptr;
  TQDSmartBuffer* Block = BlockOf(A);
  A->Resize(C.To, C.Preserve);
  EXPECT_EQ(A->GetSize(), C.To);
  EXPECT_EQ(BlockOf(A) != Block, C.NewBlock);
  if (C.Preserve) {
    for (Cardinal I = 0; I < std::min(C.From, C.To); ++I)
      EXPECT_EQ(A->GetItem(static_cast<Integer>(I)), I + 1.0) << "element " << I;
  }
  if (Other) {
    // A resize changes only A's size. The sharer keeps its own element count and values.
    EXPECT_EQ(Other->GetSize(), C.From) << "a sharer keeps its own size";
    EXPECT_EQ(Other->GetItem(0), 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, RealResize,
    ::testing::Values(TResizeCase{"SameSize", 4, false, 4, false, false},
                      TResizeCase{"ShrinkKeepInPlace", 4, false, 2, true, false},
                      TResizeCase{"ShrinkSharedKeepInPlace", 4, true, 2, true, false},
                      TResizeCase{"GrowWithinReserve", 3, false, 4, true, false},
                      TResizeCase{"GrowSharedTakesNewBlock", 3, true, 4, true, true},
                      TResizeCase{"GrowBeyondReserve", 4, false, 5, true, true},
                      TResizeCase{"ShrinkWithoutKeepTakesNewBlock", 4, false, 2, false, true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Interfaces and CreateUniversal
// ---------------------------------------------------------------------------

TEST(TQDRealBuffer, AnswersEveryInterfaceOfItsClass)
{
  TRef<IQDData> A = TQDRealBuffer::CreateSize(1);
  EXPECT_TRUE(Query<IQDDataBuffer>(A));
  EXPECT_TRUE(Query<IQDGenericBuffer>(A));
  EXPECT_TRUE(Query<IQDLinearDataBuffer>(A));
  EXPECT_TRUE(Query<IQDRealBuffer>(A));
  // Query reports a missing interface as false, while Cast below raises EInvalidCast for the same
  // kind of miss.
  EXPECT_FALSE(Query<IQDRealBufferArray>(A));
  EXPECT_THROW(Cast<IQDRealMatrixBuffer>(A), EInvalidCast);

  TRef<IQDData> M = TQDRealMatrixBuffer::CreateSize(1, 1);
  EXPECT_TRUE(Query<IQDRealMatrixBuffer>(M));
  EXPECT_TRUE(Query<IQDRealBufferArray>(M));
  EXPECT_TRUE(Query<IQDGenericBuffer>(M));
  // A matrix answers the array interfaces but not the linear one, and not the dynamic array that a
  // list answers.
  EXPECT_FALSE(Query<IQDLinearDataBuffer>(M)) << "a matrix is not linear";
  EXPECT_FALSE(Query<IQDRealBufferDynamicArray>(M));

  TRef<IQDData> L = TQDRealBufferList::Create();
  EXPECT_TRUE(Query<IQDRealBufferDynamicArray>(L));
  EXPECT_TRUE(Query<IQDRealBufferArray>(L));
  // A list holds buffers but is not a data buffer itself.
  EXPECT_FALSE(Query<IQDDataBuffer>(L));
}

struct TUniversalCase
{
  const char* Name;
  friend void PrintTo(const TUniversalCase& C, std::ostream* O) { *O << C.Name; }
  // The byte size of the source buffer, and the whole doubles expected from it.
  Cardinal Bytes;
  Cardinal Doubles;
};

class RealUniversal : public ::testing::TestWithParam<TUniversalCase> {};

TEST_P(RealUniversal, ReinterpretsTheBytesOfAnyBuffer)
{
  const TUniversalCase C = GetParam();
  TRef<TQDMemoryBuffer> Bytes = TQDMemoryBuffer::CreateSize(C.Bytes);
  // Writing through ByteWrite here is an in-place write, because this memory buffer is still the
  // only owner.
  for (Cardinal I = 0; I < C.Bytes; ++I)
    Bytes->ByteWrite()[I] = static_cast<Byte>(I);
  TRef<TQDRealBuffer> R = TQDRealBuffer::CreateUniversal(Bytes);
  // The element count is the byte size divided by 8, rounded down. 12 bytes give 1, 16 give 2, 7
  // give 0, 24 give 3.
  EXPECT_EQ(R->GetSize(), C.Doubles);
  EXPECT_EQ(R->GetByteSize(), C.Bytes) << "the byte size is taken as it is";
  // The view reads the same bytes in place. Together with the owner count of 2, this shows the
  // block is shared, not copied.
  EXPECT_EQ(static_cast<const void*>(R->Read()), static_cast<const void*>(Bytes->ByteRead()));
  EXPECT_EQ(BlockOf(R)->CountOwners(), 2);
}

INSTANTIATE_TEST_SUITE_P(Buffers, RealUniversal,
                         ::testing::Values(TUniversalCase{"Empty", 0, 0},
                                           TUniversalCase{"FourByteElementsTimesThree", 12, 1},
                                           TUniversalCase{"FourByteElementsTimesFour", 16, 2},
                                           TUniversalCase{"Bytes", 7, 0},
                                           TUniversalCase{"Doubles", 24, 3}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealBuffer, CreateUniversalOfAMatrixViewsAllItsValues)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(2, 3);
  for (Integer Row = 0; Row < 2; ++Row)
    for (Integer Col = 0; Col < 3; ++Col)
      M->SetItem(Row, Col, Row * 10 + Col);
  TRef<TQDRealBuffer> R = TQDRealBuffer::CreateUniversal(M);
  // The matrix is row-major, so its whole block reads as rows one after another.
  EXPECT_EQ(Values(R), (std::vector<Real>{0, 1, 2, 10, 11, 12}));
  // The view is a second owner of the matrix block, so its write takes a new block and the matrix
  // keeps 0.
  R->SetItem(0, -1.0);
  EXPECT_EQ(M->GetItem(0, 0), 0.0) << "copy-on-write protects the matrix";
}

TEST(TQDRealBuffer, CreateFromSomethingThatIsNoBufferIsAnInvalidCast)
{
  // A list is not a buffer, and null is not either. Both are refused with EInvalidCast.
  EXPECT_THROW(TQDRealBuffer::CreateUniversal(TQDRealBufferList::Create()), EInvalidCast);
  EXPECT_THROW(TQDRealBuffer::CreateCopy(nullptr), EInvalidCast);
}

// ---------------------------------------------------------------------------
// Buffers over a given block, and buffers that view them
// ---------------------------------------------------------------------------

/// A view of a generic buffer, made by one of the sharing constructors.
struct TViewCase
{
  const char* Name;
  friend void PrintTo(const TViewCase& C, std::ostream* O) { *O << C.Name; }
  // Builds a view over the given generic buffer by one of the sharing constructors. Every view
  // must end up reading the same block.
  std::function<TRef<IQDDataBuffer>(const TRef<TQDGenericBuffer>& AOver)> Make;
};

class ViewOfABlock : public ::testing::TestWithParam<TViewCase> {};

TEST_P(ViewOfABlock, ReadsTheBlocksData)
{
  // A generic buffer made over a block, and a memory buffer made the same way.
  for (bool Memory : {false, true}) {
    SCOPED_TRACE(Memory ? "over a memory buffer" : "over a generic buffer");
    // A block of 16 bytes, filled with 1 to 16, so the last byte read through the view must be 16.
    TQDSmartMemoryBuffer* Block = TQDSmartMemoryBuffer::Create(16);
    for (Byte I = 0; I < 16; ++I)
      Block->GetRawData()[I] = static_cast<Byte>(I + 1);
    // The memory-buffer branch is converted to TRef<TQDGenericBuffer> so both branches of the
    // conditional have one type.
    TRef<TQDGenericBuffer> Over = Memory ? TRef<TQDGenericBuffer>(TQDMemoryBuffer::Create(Block, 16))
                                         : TQDGenericBuffer::Create(Block, 16);
    EXPECT_EQ(Over->ByteRead(), Block->GetRawData());
    TRef<IQDDataBuffer> View = GetParam().Make(Over);
    // ASSERT stops the iteration here, because the byte read and the block identity below are
    // meaningless if the view does not share.
    ASSERT_EQ(View->ByteRead(), Block->GetRawData());
    EXPECT_EQ(BlockOf(View), Block);
    EXPECT_EQ(View->ByteRead()[15], 16);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, ViewOfABlock,
    ::testing::Values(
        TViewCase{"GenericCreateCopy", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDGenericBuffer::CreateCopy(O); }},
        TViewCase{"RealCreateUniversal", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDRealBuffer::CreateUniversal(O); }},
        TViewCase{"RealAssign",
                  [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> {
                    TRef<TQDRealBuffer> R = TQDRealBuffer::CreateSize(1);
                    // Assign takes the data-buffer interface and makes this size-1 buffer share
                    // the generic buffer's block.
                    R->Assign(O->GetDataBufferIntf());
                    return R;
                  }},
        TViewCase{"MatrixCreateUniversal", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDRealMatrixBuffer::CreateUniversal(O); }},
        TViewCase{"IntegerCreateUniversal", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDIntegerBuffer::CreateUniversal(O); }},
        TViewCase{"ComplexCreateUniversal", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDComplexBuffer::CreateUniversal(O); }},
        TViewCase{"BlockCreateUniversal", [](const TRef<TQDGenericBuffer>& O) -> TRef<IQDDataBuffer> { return TQDBlockBuffer::CreateUniversal(O); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(TQDRealBuffer, ReleasedViewOfAGenericBufferLeavesNoBrokenBufferForTheNextOne)
{
  // The view is the last holder of a small block when it goes: the next small
  // buffer of this thread may be made from it, and must have data.
  TRef<TQDGenericBuffer> Over = TQDGenericBuffer::Create(TQDSmartMemoryBuffer::Create(16), 16);
  // The view shares the block made for Over, so after both Reset calls the view is the last holder
  // that releases it.
  TRef<TQDRealBuffer> View = TQDRealBuffer::CreateUniversal(Over);
  Over.Reset();
  View.Reset();
  // A small buffer made next on this thread may be handed that same block, which must come with
  // usable data memory.
  TRef<TQDRealBuffer> Next = TQDRealBuffer::CreateSize(2);
  ASSERT_NE(Next->Read(), nullptr);
  Next->SetItem(1, 5.0);
  EXPECT_EQ(Next->GetItem(1), 5.0);
  // The element pointer must point into the buffer's own block, not to stale memory.
  EXPECT_EQ(Next->Read(), reinterpret_cast<const Real*>(BlockOf(Next)->GetRawData()));
}

TEST(TQDGenericBuffer, SizeBeyondTheBlockIsARangeError)
{
  TQDSmartMemoryBuffer* Block = TQDSmartMemoryBuffer::Create(16);
  // Asking for more bytes than the block holds raises a range error that names both sizes, for the
  // generic and the memory buffer alike.
  ExpectError<ERangeError>([&] { TQDGenericBuffer::Create(Block, 17); },
                           "The block holds 16 bytes, 17 asked");
  ExpectError<ERangeError>([&] { TQDMemoryBuffer::Create(Block, 100); },
                           "The block holds 16 bytes, 100 asked");
  // Neither refused constructor took a transport on the block, so it can still be used below.
  EXPECT_EQ(Block->CountTransports(), 0) << "a refused block is not taken";
  TRef<TQDGenericBuffer> Whole = TQDGenericBuffer::Create(Block, 16); // now it is
  EXPECT_EQ(Whole->GetByteSize(), 16u);

  // A block without data memory holds no bytes.
  TQDSmartBuffer* Bare = Block->TQDSmartBuffer::Clone(false);
  EXPECT_THROW(TQDGenericBuffer::Create(Bare, 1), ERangeError);
  // A zero-byte buffer over the bare block is accepted, and it reads as a null pointer of size 0.
  TRef<TQDGenericBuffer> Empty = TQDGenericBuffer::Create(Bare, 0);
  EXPECT_EQ(Empty->ByteRead(), nullptr);
  EXPECT_EQ(Empty->GetByteSize(), 0u);
}

// Copy-on-write through every write accessor of every class: the writer's
// pointer lies in a block of its own, the other owner keeps its bytes, and
// the writer's bytes stay its own after the other owner's block is reused.

constexpr Cardinal CowBytes = 32;

/// The pointer of a typed Write (APreserve false) or Modify (true).
using TTypedWriter = std::function<Byte*(IQDDataBuffer& ABuffer, bool APreserve)>;

struct TCowCase
{
  const char* Name;
  friend void PrintTo(const TCowCase& C, std::ostream* O) { *O << C.Name; }
  // Builds the first owner of the block.
  std::function<TRef<IQDDataBuffer>()> Make; // CowBytes bytes
  // Builds the second holder of the owner's block, which is the one that writes.
  std::function<TRef<IQDDataBuffer>(const TRef<IQDDataBuffer>& AOwner)> Share;
  // Empty for classes without typed accessors. The typed rows of the test are then skipped.
  TTypedWriter Typed; // empty for classes without typed accessors
};

TRef<IQDDataBuffer> CopyOf(const TRef<IQDDataBuffer>& A)
{
  // Shares A's block through MakeCopy and returns it as a data-buffer interface.
  return Cast<IQDDataBuffer>(A->MakeCopy());
}

TRef<IQDDataBuffer> GenericOverOwnMemory()
{
  TRef<TQDMemoryBuffer> Memory = TQDMemoryBuffer::CreateSize(CowBytes);
  // The local memory buffer is released on return, leaving the generic buffer as the sole holder
  // of the 32 bytes.
  return TQDGenericBuffer::CreateUniversal(Memory); // the memory buffer goes: the generic alone
}

template <class I>
TTypedWriter Typed()
{
  return [](IQDDataBuffer& ABuffer, bool APreserve) {
    // Casts the plain data-buffer interface to the typed interface I, so its Write or Modify can
    // be called.
    TRef<I> Typed = Cast<I>(TRef<IQDData>(&ABuffer));
    return reinterpret_cast<Byte*>(APreserve ? Typed->Modify() : Typed->Write());
  };
}

class CopyOnWrite : public ::testing::TestWithParam<TCowCase> {};

TEST_P(CopyOnWrite, EveryWriteAccessorGivesTheWriterItsOwnBlock)
{
  const TCowCase& C = GetParam();
  struct TAccessor
  {
    const char* Name;
    bool Preserve;
    bool Typed;
  };
  // The four ways to write. Those marked Typed go through the case's typed writer, and those
  // marked Preserve must keep the old bytes.
  for (const TAccessor& A : {TAccessor{"ByteWrite", false, false}, TAccessor{"ByteModify", true, false},
                             TAccessor{"Write", false, true}, TAccessor{"Modify", true, true}}) {
    if (A.Typed && !C.Typed)
      continue;
    SCOPED_TRACE(A.Name);
    TRef<IQDDataBuffer> Owner = C.Make();
    ASSERT_EQ(Owner->GetByteSize(), CowBytes);
    // The owner is still the sole holder here, so this write fills its block in place with bytes 1
    // to 32.
    Byte* Data = Owner->ByteWrite();
    for (Cardinal I = 0; I < CowBytes; ++I)
      Data[I] = static_cast<Byte>(I + 1);
    TRef<IQDDataBuffer> Writer = C.Share(Owner);
    // The writer must share the owner's bytes before it writes, otherwise the test proves nothing.
    ASSERT_EQ(Writer->ByteRead(), Owner->ByteRead());

    Byte* P = A.Typed ? C.Typed(*Writer, A.Preserve) : A.Preserve ? Writer->ByteModify() : Writer->ByteWrite();
    // The write accessor must have moved the writer out of the shared block.
    ASSERT_NE(P, Owner->ByteRead());
    EXPECT_EQ(P, Writer->ByteRead());
    EXPECT_EQ(P, BlockOf(Writer)->GetRawData()) << "the pointer lies in the writer's own block";
    EXPECT_NE(BlockOf(Writer), BlockOf(Owner));
    if (A.Preserve) {
      for (Cardinal I = 0; I < CowBytes; ++I)
        EXPECT_EQ(P[I], I + 1) << "at " << I;
    }
    // Overwriting the writer's block with 0xEE must leave the owner's bytes 1 to 32 untouched.
    std::memset(P, 0xEE, CowBytes);
    for (Cardinal I = 0; I < CowBytes; ++I)
      EXPECT_EQ(Owner->ByteRead()[I], I + 1) << "the owner's byte " << I;

    // The owner's block goes back and is handed out again.
    Owner.Reset();
    TRef<TQDMemoryBuffer> Reuse = TQDMemoryBuffer::CreateSize(CowBytes);
    std::memset(Reuse->ByteWrite(), 0x11, CowBytes);
    for (Cardinal I = 0; I < CowBytes; ++I)
      EXPECT_EQ(Writer->ByteRead()[I], 0xEE) << "the writer's byte " << I;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, CopyOnWrite,
    ::testing::Values(
        TCowCase{"Generic", GenericOverOwnMemory, CopyOf, nullptr},
        TCowCase{"GenericOverAMemoryBuffer", [] { return TRef<IQDDataBuffer>(TQDMemoryBuffer::CreateSize(CowBytes)); },
                 [](const TRef<IQDDataBuffer>& A) -> TRef<IQDDataBuffer> { return TQDGenericBuffer::CreateUniversal(A); },
                 nullptr},
        TCowCase{"Memory", [] { return TRef<IQDDataBuffer>(TQDMemoryBuffer::CreateSize(CowBytes)); }, CopyOf, nullptr},
        TCowCase{"Real", [] { return TRef<IQDDataBuffer>(TQDRealBuffer::CreateSize(4)); }, CopyOf, Typed<IQDRealBuffer>()},
        TCowCase{"RealOverAGenericBuffer", GenericOverOwnMemory,
                 [](const TRef<IQDDataBuffer>& A) -> TRef<IQDDataBuffer> { return TQDRealBuffer::CreateUniversal(A); },
                 Typed<IQDRealBuffer>()},
        TCowCase{"RealMatrix", [] { return TRef<IQDDataBuffer>(TQDRealMatrixBuffer::CreateSize(2, 2)); }, CopyOf,
                 Typed<IQDRealMatrixBuffer>()},
        TCowCase{"Integer", [] { return TRef<IQDDataBuffer>(TQDIntegerBuffer::CreateSize(8)); }, CopyOf,
                 Typed<IQDIntegerBuffer>()},
        TCowCase{"Complex", [] { return TRef<IQDDataBuffer>(TQDComplexBuffer::CreateSize(2)); }, CopyOf,
                 Typed<IQDComplexBuffer>()},
        TCowCase{"Block", [] { return TRef<IQDDataBuffer>(TQDBlockBuffer::CreateSize(CowBytes)); }, CopyOf,
                 Typed<IQDBlockBuffer>()}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------
// Matrix
// ---------------------------------------------------------------------------

TEST(TQDRealMatrixBuffer, RowMajorLayoutAndArrayView)
{
  // GetCount is the row count, while GetMaxSize and GetItemSize are the column count. GetSize is
  // 150 × 2 = 300 elements.
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(150, 2);
  EXPECT_EQ(M->GetRows(), 150);
  EXPECT_EQ(M->GetCols(), 2);
  EXPECT_EQ(M->GetCount(), 150);
  EXPECT_EQ(M->GetMaxSize(), 2);
  EXPECT_EQ(M->GetItemSize(7), 2);
  EXPECT_EQ(M->GetSize(), 300u);
  M->SetItem(149, 1, 7.5);
  M->SetItem(3, 0, -1.0);
  EXPECT_EQ(M->GetItem(149, 1), 7.5);
  // Element (149, 1) lies at 1 + 149 × 2 = 299, and element (3, 0) lies at 0 + 3 × 2 = 6.
  EXPECT_EQ(M->Read()[1 + 149 * 2], 7.5) << "element (Row, Col) at Col + Row x Cols";
  EXPECT_EQ(M->Read()[6], -1.0);
  // With one index, GetItem returns the row as a real buffer of Cols elements.
  TRef<IQDRealBuffer> Row = M->GetItem(149);
  ASSERT_EQ(Row->GetSize(), 2u);
  EXPECT_EQ(Row->GetItem(1), 7.5);
  EXPECT_EQ(M->GetElement(3, 0), -1.0);
  M->SetElement(3, 1, 4.0);
  EXPECT_EQ(M->GetItem(3, 1), 4.0);
}

TEST(TQDRealMatrixBuffer, RowCopiesAreIndependentButRowWritesAreInPlace)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(2, 3);
  for (Integer I = 0; I < 6; ++I)
    M->Write()[I] = I;
  // GetRow returns a copy. Writing to it leaves the matrix at 3.
  TRef<IQDRealBuffer> Row = M->GetRow(1);
  Row->SetItem(0, 100.0);
  EXPECT_EQ(M->GetItem(1, 0), 3.0) << "a row from GetItem is a copy";

  // Sharer shares M's block. The row writes below go into that shared block in place, with no
  // copy-on-write.
  TRef<TQDRealMatrixBuffer> Sharer = TQDRealMatrixBuffer::CreateEx(M.Get());
  // SetRow writes min(4, 3) = 3 values, so -4 is dropped.
  M->SetRow(0, Filled({-1, -2, -3, -4}));
  EXPECT_EQ(M->GetItem(0, 2), -3.0) << "min(size, Cols) values";
  EXPECT_EQ(Sharer->GetItem(0, 0), -1.0) << "row writers skip copy-on-write";
  // A one-element row writes only column 0. Column 1 keeps its 4.
  M->SetItem(1, Filled({9}));
  EXPECT_EQ(M->GetItem(1, 0), 9.0);
  EXPECT_EQ(M->GetItem(1, 1), 4.0) << "the rest of the row stays";
}

TEST(TQDRealMatrixBuffer, ElementWriteToASharedMatrixCopies)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(2, 2);
  M->Write()[0] = 1.0;
  // MakeCopy keeps the shape, 2 rows, and shares the block until an element is written.
  TRef<IQDRealMatrixBuffer> C = Cast<IQDRealMatrixBuffer>(M->MakeCopy());
  EXPECT_EQ(C->GetRows(), 2);
  EXPECT_EQ(C->Read(), M->Read());
  // SetItem takes C out of the shared block, so M still reads 1.
  C->SetItem(0, 0, 5.0);
  EXPECT_EQ(M->GetItem(0, 0), 1.0);
  EXPECT_EQ(C->GetItem(0, 0), 5.0);
}

TEST(TQDRealMatrixBuffer, AssignedFewerBytesThanTheShapeNeedsIsARangeErrorNotAnOverrun)
{
  TRef<TQDRealMatrixBuffer> M = TQDRealMatrixBuffer::CreateSize(4, 4);
  // Assign takes the three doubles but keeps the 4 × 4 shape. Element (0, 2) is index 2, which
  // holds 3.
  M->Assign(Filled({1, 2, 3})); // the shape is not part of Assign
  EXPECT_EQ(M->GetRows(), 4);
  EXPECT_EQ(M->GetItem(0, 2), 3.0);
  // Element (1, 0) is index 4, past the 3 doubles assigned, so the read raises ERangeError instead
  // of reading past the data.
  EXPECT_THROW(M->GetItem(1, 0), ERangeError);
  // A row needs 4 doubles and only 3 are there, so GetRow also raises ERangeError.
  EXPECT_THROW(M->GetRow(0), ERangeError);
}

// ---------------------------------------------------------------------------
// Buffer list
// ---------------------------------------------------------------------------

TEST(TQDRealBufferList, HoldsReferencesNotCopies)
{
  TRef<TQDRealBufferList> L = TQDRealBufferList::Create();
  EXPECT_EQ(L->GetCount(), 0);
  // The largest item size, 0 for an empty list. It is 3 after A is appended.
  EXPECT_EQ(L->GetMaxSize(), 0);
  TRef<TQDRealBuffer> A = Filled({1, 2, 3});
  L->Append(A);
  L->Append(Filled({4}));
  EXPECT_EQ(L->GetCount(), 2);
  EXPECT_EQ(L->GetMaxSize(), 3);
  EXPECT_EQ(L->GetItemSize(1), 1);

  // GetItem returns the stored buffer object itself, so writes through it or through SetElement
  // reach A.
  L->GetItem(0)->SetItem(0, 10.0);
  EXPECT_EQ(A->GetItem(0), 10.0) << "the item is the stored object";
  L->SetElement(0, 1, 20.0);
  EXPECT_EQ(A->GetItem(1), 20.0);
  EXPECT_EQ(L->GetElement(1, 0), 4.0);
  TRef<TQDRealBuffer> B = Filled({5, 6});
  L->SetItem(1, B);
  // SetItem stores B itself. GetItem returns the same object, not a copy.
  EXPECT_EQ(L->GetItem(1).Get(), static_cast<IQDRealBuffer*>(B.Get()));
}

TEST(TQDRealBufferList, IndexOutsideTheListIsAListError)
{
  TRef<TQDRealBufferList> L = TQDRealBufferList::Create();
  L->Append(Filled({1}));
  // A list index outside the list raises EListError, with the index in parentheses, for negative
  // indices as well.
  ExpectError<EListError>([&] { L->GetItem(1); }, "List index out of bounds (1)");
  ExpectError<EListError>([&] { L->GetItem(-1); }, "List index out of bounds (-1)");
  ExpectError<EListError>([&] { L->SetItem(2, Filled({1})); }, "List index out of bounds (2)");
  ExpectError<EListError>([&] { L->GetItemSize(5); }, "List index out of bounds (5)");
  // An index inside the list but outside the item's elements raises the buffer's ERangeError
  // instead.
  ExpectError<ERangeError>([&] { L->GetElement(0, 1); }, "Index out of range = 1");
}

TEST(TQDRealBufferList, MakeCopySharesBlocksButKeepsWritesApart)
{
  TRef<TQDRealBufferList> L = TQDRealBufferList::Create();
  TRef<TQDRealBuffer> A = Filled({1, 2});
  L->Append(A);
  TRef<IQDRealBufferArray> Copy = Cast<IQDRealBufferArray>(L->MakeCopy());
  ASSERT_EQ(Copy->GetCount(), 1);
  // The copied list's item reads A's block.
  EXPECT_EQ(Copy->GetItem(0)->Read(), A->Read());
  // The write through the copy leaves A at 1.0, so it went through copy-on-write on the copy's
  // item.
  Copy->SetElement(0, 0, 9.0);
  EXPECT_EQ(A->GetItem(0), 1.0);
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

TEST(TQDRealBufferThreads, CopiesAndReleasesOfOneBlockFromTwoThreads)
{
  TRef<TQDRealBuffer> Origin = Filled({1, 2, 3, 4});
  TQDSmartBuffer* Block = BlockOf(Origin);
  // Each pass makes two more sharers of Origin's block and releases them at the end of the pass.
  // Every 16th pass writes, which forces a copy-on-write while the other thread is also adding and
  // dropping owners.
  auto Worker = [&](Real AValue) {
    for (int I = 0; I < 20000; ++I) {
      TRef<TQDRealBuffer> Copy = TQDRealBuffer::CreateCopy(Origin);
      TRef<IQDData> Second = Copy->MakeCopy();
      if (I % 16 == 0) {
        Copy->SetItem(0, AValue); // copy-on-write while the other thread shares too
        ASSERT_EQ(Copy->GetItem(0), AValue);
        // The copy-on-write kept the other values, including the last element 4.
        ASSERT_EQ(Copy->GetItem(3), 4.0);
      }
    }
  };
  std::thread T1(Worker, 10.0), T2(Worker, 20.0);
  T1.join();
  T2.join();
  // After 40000 passes in all, the counts must be back to exactly Origin's one owner and one
  // transport. A lost update from the two threads would leave a different count.
  EXPECT_EQ(Block->CountOwners(), 1);
  EXPECT_EQ(Block->CountTransports(), 1);
  // The copy-on-write writes of 10 and 20 never reached Origin's block.
  EXPECT_EQ(Values(Origin), (std::vector<Real>{1, 2, 3, 4}));
}

} // namespace
