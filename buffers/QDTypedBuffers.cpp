// The integer, complex and byte buffers of QDSimpleDataBuffer.h.
#include "buffers/QDSimpleDataBuffer.h"

#include "platform/Exceptions.h"
#include "primitives/QDScopeDispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <typeinfo>

// Cplx reinterprets TXNRealComplex pointers as Ipp64fc, so both types must have the same size and
// must place the imaginary part at the same offset. A change to either layout stops the build here
// rather than corrupting data.
static_assert(sizeof(TXNRealComplex) == sizeof(Ipp64fc) &&
                  offsetof(TXNRealComplex, Imaginary) == offsetof(Ipp64fc, im),
              "the complex entries read TXNRealComplex as Ipp64fc");

namespace {
// Format templates for the range errors; %u receives the index or count converted to Cardinal.
constexpr const char* SIndexOutOfRange = "Index out of range = %u";
constexpr const char* SSourceTooShort = "%s: the source holds %u values, %u needed";

/// The generic buffer behind an interface, or EInvalidCast.
TQDGenericBuffer& GenericInstance(IQDData* AData)
{
  // A null interface gives no instance, so both a null input and an interface with no generic
  // buffer behind it end in EInvalidCast.
  auto* Instance = AData ? QDSimpleDataBufferDetail::GenericInstanceOf(AData) : nullptr;
  if (!Instance)
    throw EInvalidCast(SInvalidCast);
  return *Instance;
}

/// The same for a buffer already known by its class: no cast to walk (every
/// MakeCopy comes here, and a buffer submit makes one per send).
TQDGenericBuffer& GenericInstance(TQDGenericBuffer* AData)
{
  if (!AData)
    throw EInvalidCast(SInvalidCast);
  return *AData;
}

// Dereferences a required operand and raises EInvalidCast when the reference is empty, so the
// operations below never touch a null source.
template <class I>
I& Required(const TRef<I>& A)
{
  if (!A)
    throw EInvalidCast(SInvalidCast);
  return *A;
}

// Example: Index -1 with ASize 4 becomes the largest Cardinal, which is not below 4, so
// ERangeError reports that converted value.
void CheckIndex(Integer Index, Cardinal ASize)
{
  // Negative indexes wrap to large unsigned values and fail the same test.
  if (static_cast<Cardinal>(Index) >= ASize)
    throw ERangeError(Format(SIndexOutOfRange, static_cast<Cardinal>(Index)));
}

// The IPP entries take lengths as int, so every Cardinal size passes through this conversion.
int Len(Cardinal N) { return static_cast<int>(N); }

/// A source read for ANeeded elements must hold them, as for the real buffer's
/// operations: a shorter one is an error, not a shorter result.
void CheckSource(Cardinal AHas, Cardinal ANeeded, const char* AName)
{
  // Example: AHas 3 and ANeeded 5 raises "ThresholdFrom: the source holds 3 values, 5 needed";
  // equal counts pass.
  if (AHas < ANeeded)
    throw ERangeError(Format(SSourceTooShort, AName, AHas, ANeeded));
}

// The pointer overloads rely on the static_assert above; the value overloads build or unpack an
// Ipp64fc field by field.
Ipp64fc* Cplx(TXNRealComplex* P) { return reinterpret_cast<Ipp64fc*>(P); }
const Ipp64fc* Cplx(const TXNRealComplex* P) { return reinterpret_cast<const Ipp64fc*>(P); }
Ipp64fc Cplx(const TXNRealComplex& V) { return Ipp64fc{V.Real, V.Imaginary}; }
Ipp64fc Cplx(Real AReal, Real AImag) { return Ipp64fc{AReal, AImag}; }
TXNRealComplex FromCplx(const Ipp64fc& V) { return TXNRealComplex{V.re, V.im}; }

// The logical entries work on unsigned words; the bit pattern of each Integer is kept as it is.
Ipp32u* Bits(Integer* P) { return reinterpret_cast<Ipp32u*>(P); }
const Ipp32u* Bits(const Integer* P) { return reinterpret_cast<const Ipp32u*>(P); }

// Every threshold type other than ttGreaterThan maps to ippCmpLess.
IppCmpOp Comparison(TQDThresholdType AType)
{
  return AType == ttGreaterThan ? ippCmpGreater : ippCmpLess;
}

/// Whether two element ranges share memory.
bool Overlap(const void* A, std::size_t ABytes, const void* B, std::size_t BBytes)
{
  // The ranges are half-open, and an empty range never overlaps. Example: A at 100 with 8 bytes
  // and B at 104 with 8 bytes gives 100 < 112 and 104 < 108, so they overlap.
  const auto* PA = static_cast<const Byte*>(A);
  const auto* PB = static_cast<const Byte*>(B);
  return ABytes > 0 && BBytes > 0 && PA < PB + BBytes && PB < PA + ABytes;
}

/// A new real buffer of N elements filled by AEntry from Src.
TRef<IQDRealBuffer> RealFrom(TippsReal_64fc AEntry, const TXNRealComplex* Src, Cardinal N)
{
  // The result is a new buffer that shares nothing with the source. For N 0 the entry is not
  // called and an empty buffer is returned.
  TRef<TQDRealBuffer> Result = TQDRealBuffer::CreateSize(N);
  if (N > 0)
    AEntry(Cplx(Src), Result->Write(), Len(N));
  return Result;
}
} // namespace

// ---------------------------------------------------------------------------
// TQDIntegerBuffer
// ---------------------------------------------------------------------------

TRef<TQDIntegerBuffer> TQDIntegerBuffer::Create()
{
  // An empty buffer, built the same way as any sized one.
  return CreateSize(0);
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateSize(Cardinal ASize)
{
  // Fresh reuses a parked shell of this class or allocates one; AttachNewStorage then gives it a
  // block of ASize elements.
  TRef<TQDIntegerBuffer> Result = Fresh();
  Result->AttachNewStorage(ASize);
  return Result;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateData(const Integer* AData, Cardinal ASize)
{
  TRef<TQDIntegerBuffer> Result = CreateSize(ASize);
  // A null AData or a zero size skips the copy, leaving the block as AttachNewStorage made it.
  if (AData && ASize > 0)
    std::memcpy(Result->FDataPtr, AData, std::size_t(ASize) * sizeof(Integer));
  return Result;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateValue(Integer AValue, Cardinal ASize)
{
  TRef<TQDIntegerBuffer> Result = CreateSize(ASize);
  // SetValue fills through Write, so no earlier contents need to be kept.
  Result->SetValue(AValue);
  return Result;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateEx(TQDIntegerBuffer* Other)
{
  TRef<TQDIntegerBuffer> Result = Fresh();
  // The new buffer shares Other's storage instead of copying it; a later Write or Modify on either
  // buffer gives it a block of its own.
  Result->ShareFresh(GenericInstance(Other));
  return Result;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateCopy(const TRef<IQDIntegerBuffer>& Other)
{
  TRef<TQDIntegerBuffer> Result = Fresh();
  // Goes through the IQDData overload, so the generic buffer is found by a cast on the interface.
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::CreateUniversal(const TRef<IQDData>& Other)
{
  TRef<TQDIntegerBuffer> Result = Fresh();
  // Takes any IQDData; EInvalidCast is raised when no generic buffer stands behind it.
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

void TQDIntegerBuffer::LastReleased() noexcept
{
  // Only instances of exactly this class are parked in the skInteger pool, because Fresh later
  // static_casts a parked shell to TQDIntegerBuffer. A subclass instance is deleted instead.
  if (typeid(*this) == typeid(TQDIntegerBuffer))
    ParkOrDelete(skInteger);
  else
    delete this;
}

TRef<TQDIntegerBuffer> TQDIntegerBuffer::Fresh()
{
  // The static_cast holds because LastReleased parks only exact TQDIntegerBuffer objects under
  // skInteger.
  if (TQDGenericBuffer* Shell = TakeShell(skInteger))
    return FirstRef(static_cast<TQDIntegerBuffer*>(Shell));
  return FirstRef(new TQDIntegerBuffer);
}

std::int32_t TQDIntegerBuffer::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  // IQDIntegerBuffer and the interfaces it adds are answered here; any other IID falls to the
  // linear-memory base.
  if (QDSimpleDataBufferDetail::QueryBufferInterface<IQDIntegerBuffer>(this, AIID, AObj))
    return S_OK;
  return TQDLinearMemoryBuffer::QueryInterface(AIID, AObj);
}

TRef<IQDData> TQDIntegerBuffer::MakeCopy()
{
  // Passing this selects the class-pointer overload of GenericInstance, which needs no interface
  // cast.
  return CreateEx(this);
}

Boolean TQDIntegerBuffer::IsEqual(const TRef<IQDDataBuffer>& Other)
{
  // An integer buffer compares equal only to an instance that casts to TQDIntegerBuffer; only then
  // does the generic byte comparison run.
  if (!Other || !dynamic_cast<TQDIntegerBuffer*>(Other->GetInstance()))
    return false;
  return TQDGenericBuffer::IsEqual(Other);
}

void TQDIntegerBuffer::CopyTo(Cardinal SrcOffset, const TRef<IQDDataBuffer>& Dest,
                              Cardinal DestOffset, Cardinal Count)
{
  // Only integer destinations take the fast path below; any other destination is handled by the
  // generic CopyTo.
  auto* IntDest = Dest ? dynamic_cast<TQDIntegerBuffer*>(Dest->GetInstance()) : nullptr;
  if (!IntDest) {
    TQDGenericBuffer::CopyTo(SrcOffset, Dest, DestOffset, Count);
    return;
  }
  // Both ranges are checked before the zero-count return, so a bad offset raises even when Count
  // is 0.
  CheckRange(SrcOffset, Count, GetSize());
  CheckRange(DestOffset, Count, IntDest->GetSize());
  if (Count == 0)
    return;
  // Modify on the destination runs before Read on the source. When Dest is this buffer, the source
  // pointer comes from the block that Modify left in place, so the overlap test below sees the
  // real addresses.
  Integer* Target = IntDest->Modify() + DestOffset;
  const Integer* Source = Read() + SrcOffset;
  const std::size_t Bytes = std::size_t(Count) * sizeof(Integer);
  // The entry copies forwards only; a copy within one block may overlap.
  if (Overlap(Source, Bytes, Target, Bytes))
    std::memmove(Target, Source, Bytes);
  else
    ippsCopy_8u(reinterpret_cast<const Ipp8u*>(Source), reinterpret_cast<Ipp8u*>(Target),
                Len(Count) * Len(sizeof(Integer)));
}

// Write is used by operations that overwrite every element: Unique(false) does not keep the old
// contents. Normalize and DivideValue depend on that.
Integer* TQDIntegerBuffer::Write()
{
  Unique(false);
  return reinterpret_cast<Integer*>(FDataPtr);
}

// Modify is used by in-place updates: Unique(true) keeps the current values in the buffer's own
// block.
Integer* TQDIntegerBuffer::Modify()
{
  Unique(true);
  return reinterpret_cast<Integer*>(FDataPtr);
}

Integer TQDIntegerBuffer::GetItem(Integer Index)
{
  CheckIndex(Index, GetSize());
  return Read()[Index];
}

void TQDIntegerBuffer::SetItem(Integer Index, Integer Value)
{
  // The buffer is made unique before the index check, so this runs even for an index that then
  // fails.
  Unique(true);
  CheckIndex(Index, GetSize());
  reinterpret_cast<Integer*>(FDataPtr)[Index] = Value;
}

TQDSourceGuard TQDIntegerBuffer::Operand(const TRef<IQDIntegerBuffer>& Right, int& N)
{
  // N is the shorter of the two sizes. Example: this buffer holds 10 and Right holds 6, so N is 6
  // and elements 6..9 stay as they were.
  IQDIntegerBuffer& R = Required(Right);
  N = Len(std::min(GetSize(), R.GetSize()));
  // saElementwise tells the guard that source element i is read only for result element i; this
  // matters when Right shares this buffer's data.
  return TQDSourceGuard(*this, R.Read(), std::size_t(N) * sizeof(Integer), TQDSourceGuard::saElementwise);
}

void TQDIntegerBuffer::Add(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  // The guard is built before Modify unshares this buffer, so the source pointer stays valid
  // across the unshare.
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // With scale factor 0 the IPP entry saturates a sum that overflows instead of wrapping it.
  ippsAdd_32s_ISfs(Src, Modify(), N, 0);
}

void TQDIntegerBuffer::Subtract(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  ippsSub_32s_ISfs(Src, Modify(), N, 0);
}

void TQDIntegerBuffer::Multiply(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // The scaled IPP entry saturates a product that overflows Integer.
  ippsMul_32s_ISfs(Src, Modify(), N, 0);
}

void TQDIntegerBuffer::Divide(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  ippsDiv_32s_ISfs(Src, Modify(), N, 0);
}

void TQDIntegerBuffer::ModBuffer(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // C++ % truncates toward zero, so the result takes the sign of the dividend. Example: -7 mod 3
  // is -1. A zero divisor raises at that element, after the elements before it have been changed.
  Integer* Dst = Modify();
  for (int I = 0; I < N; ++I) {
    if (Src[I] == 0)
      throw EDivByZero(SDivByZero);
    // x mod -1 is 0; computing it would trap for the smallest value.
    Dst[I] = Src[I] == -1 ? 0 : Dst[I] % Src[I];
  }
}

void TQDIntegerBuffer::AndBuffer(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // The operation is done on the unsigned view, so negative values keep their bit patterns.
  ippsAnd_32u_I(Bits(Src), Bits(Modify()), N);
}

void TQDIntegerBuffer::OrBuffer(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  ippsOr_32u_I(Bits(Src), Bits(Modify()), N);
}

void TQDIntegerBuffer::XorBuffer(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  ippsXor_32u_I(Bits(Src), Bits(Modify()), N);
}

void TQDIntegerBuffer::LShift(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // The shift count is masked to 0..31. Example: a count of 33 shifts by 1.
  Ipp32u* Dst = Bits(Modify());
  for (int I = 0; I < N; ++I)
    Dst[I] <<= (Src[I] & 31);
}

void TQDIntegerBuffer::RShift(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  // Shifts run on the unsigned view, so a right shift fills with zero bits even for negative
  // values.
  Ipp32u* Dst = Bits(Modify());
  for (int I = 0; I < N; ++I)
    Dst[I] >>= (Src[I] & 31);
}

void TQDIntegerBuffer::SetValue(Integer AValue)
{
  // Write is enough because every element is overwritten.
  ippsSet_32s(AValue, Write(), Len(GetSize()));
}

void TQDIntegerBuffer::AddValue(Integer AValue)
{
  // Adding 0 returns early, so a shared block is not unshared for nothing.
  if (AValue == 0)
    return;
  ippsAddC_32s_ISfs(AValue, Modify(), Len(GetSize()), 0);
}

void TQDIntegerBuffer::SubtractValue(Integer AValue)
{
  // This path has no early return, so the buffer is always unshared, even for 0.
  ippsSubC_32s_ISfs(AValue, Modify(), Len(GetSize()), 0);
}

void TQDIntegerBuffer::MultiplyValue(Integer AValue)
{
  // A factor of 1 returns without unsharing.
  if (AValue == 1)
    return;
  ippsMulC_32s_ISfs(AValue, Modify(), Len(GetSize()), 0);
}

void TQDIntegerBuffer::DivideValue(Integer AValue)
{
  // A divisor of 1 changes nothing, and 0 also returns here without raising.
  if (AValue == 0 || AValue == 1)
    return;
  const Cardinal N = GetSize();
  // Example: the smallest Integer divided by -1 gives the largest Integer; every other case is
  // plain truncating division.
  auto Quotient = [AValue](Integer X) {
    // The one quotient that does not fit saturates, as the entries do.
    if (AValue == -1 && X == std::numeric_limits<Integer>::min())
      return std::numeric_limits<Integer>::max();
    return X / AValue;
  };
  // With no container or a single owner the block can be updated in place.
  if (!pDataContainer || pDataContainer->SingleOwner()) {
    Integer* Data = Modify();
    for (Cardinal I = 0; I < N; ++I)
      Data[I] = Quotient(Data[I]);
    return;
  }
  // Read the shared block while this buffer fills a fresh one: no copy first.
  TRef<TQDIntegerBuffer> Old = CreateEx(this);
  const Integer* Src = Old->Read();
  Integer* Dst = Write();
  for (Cardinal I = 0; I < N; ++I)
    Dst[I] = Quotient(Src[I]);
}

void TQDIntegerBuffer::ModValue(Integer AValue)
{
  const Cardinal N = GetSize();
  // An empty buffer returns before the zero test, so ModValue(0) on it raises nothing.
  if (N == 0)
    return;
  if (AValue == 0)
    throw EDivByZero(SDivByZero);
  Integer* Data = Modify();
  for (Cardinal I = 0; I < N; ++I)
    Data[I] = AValue == -1 ? 0 : Data[I] % AValue;
}

void TQDIntegerBuffer::AndValue(Integer AValue)
{
  // An Integer of -1 has every bit set, so AND with it changes nothing and the buffer is not
  // unshared.
  if (AValue == -1)
    return;
  ippsAndC_32u_I(static_cast<Ipp32u>(AValue), Bits(Modify()), Len(GetSize()));
}

void TQDIntegerBuffer::OrValue(Integer AValue)
{
  // OR and XOR with 0 change nothing; see also XorValue.
  if (AValue == 0)
    return;
  ippsOrC_32u_I(static_cast<Ipp32u>(AValue), Bits(Modify()), Len(GetSize()));
}

void TQDIntegerBuffer::XorValue(Integer AValue)
{
  if (AValue == 0)
    return;
  ippsXorC_32u_I(static_cast<Ipp32u>(AValue), Bits(Modify()), Len(GetSize()));
}

void TQDIntegerBuffer::LShiftValue(Integer AValue)
{
  if (AValue == 0)
    return;
  // The signed entries are used here, whereas the buffer shifts work on the unsigned view.
  ippsLShiftC_32s_I(AValue, Modify(), Len(GetSize()));
}

void TQDIntegerBuffer::RShiftValue(Integer AValue)
{
  if (AValue == 0)
    return;
  ippsRShiftC_32s_I(AValue, Modify(), Len(GetSize()));
}

void TQDIntegerBuffer::Zero()
{
  const Cardinal N = GetSize();
  // Each 32-bit Integer is cleared as two 16-bit halves, hence the length 2 * N.
  ippsZero_16s(reinterpret_cast<Ipp16s*>(Write()), Len(2 * N));
}

Integer TQDIntegerBuffer::Dot(const TRef<IQDIntegerBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Integer* Src = Guard.Get<Integer>();
  Ipp32s Result = 0;
  // Only the first N pairs are summed; with scale factor 0 a total that overflows saturates.
  ippsDotProd_32s_Sfs(Src, Read(), N, &Result, 0);
  return Result;
}

Integer TQDIntegerBuffer::GetMinValue()
{
  const Cardinal N = GetSize();
  // An empty buffer reports 0, the same value a buffer holding only zeros gives.
  return N == 0 ? 0 : *std::min_element(Read(), Read() + N);
}

Integer TQDIntegerBuffer::GetMaxValue()
{
  const Cardinal N = GetSize();
  // As in GetMinValue, an empty buffer reports 0.
  return N == 0 ? 0 : *std::max_element(Read(), Read() + N);
}

// ---------------------------------------------------------------------------
// TQDComplexBuffer
// ---------------------------------------------------------------------------

TRef<TQDComplexBuffer> TQDComplexBuffer::Create()
{
  return CreateSize(0);
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateSize(Cardinal Size)
{
  TRef<TQDComplexBuffer> Result = Fresh();
  // Same shell reuse as the integer buffer, from the skComplex pool.
  Result->AttachNewStorage(Size);
  return Result;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateData(const TXNRealComplex* Data, Cardinal Size)
{
  TRef<TQDComplexBuffer> Result = CreateSize(Size);
  // Size counts complex elements, so the copy length is Size times the element size.
  if (Data && Size > 0)
    std::memcpy(Result->FDataPtr, Data, std::size_t(Size) * sizeof(TXNRealComplex));
  return Result;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateValue(const TXNRealComplex& AValue, Cardinal ASize)
{
  TRef<TQDComplexBuffer> Result = CreateSize(ASize);
  Result->SetValue(AValue);
  return Result;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateEx(TQDComplexBuffer* Other)
{
  TRef<TQDComplexBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other));
  return Result;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateCopy(const TRef<IQDComplexBuffer>& Other)
{
  TRef<TQDComplexBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::CreateUniversal(const TRef<IQDData>& Other)
{
  TRef<TQDComplexBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

void TQDComplexBuffer::LastReleased() noexcept
{
  // Only exact TQDComplexBuffer objects are parked, to match the static_cast in Fresh.
  if (typeid(*this) == typeid(TQDComplexBuffer))
    ParkOrDelete(skComplex);
  else
    delete this;
}

TRef<TQDComplexBuffer> TQDComplexBuffer::Fresh()
{
  if (TQDGenericBuffer* Shell = TakeShell(skComplex))
    return FirstRef(static_cast<TQDComplexBuffer*>(Shell));
  return FirstRef(new TQDComplexBuffer);
}

std::int32_t TQDComplexBuffer::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QDSimpleDataBufferDetail::QueryBufferInterface<IQDComplexBuffer>(this, AIID, AObj))
    return S_OK;
  return TQDLinearMemoryBuffer::QueryInterface(AIID, AObj);
}

TRef<IQDData> TQDComplexBuffer::MakeCopy()
{
  return CreateEx(this);
}

Boolean TQDComplexBuffer::IsEqual(const TRef<IQDDataBuffer>& Other)
{
  if (!Other || !dynamic_cast<TQDComplexBuffer*>(Other->GetInstance()))
    return false;
  return TQDGenericBuffer::IsEqual(Other);
}

TXNRealComplex* TQDComplexBuffer::Write()
{
  Unique(false);
  return reinterpret_cast<TXNRealComplex*>(FDataPtr);
}

TXNRealComplex* TQDComplexBuffer::Modify()
{
  Unique(true);
  return reinterpret_cast<TXNRealComplex*>(FDataPtr);
}

TXNRealComplex TQDComplexBuffer::GetItem(Integer Index)
{
  CheckIndex(Index, GetSize());
  return Read()[Index];
}

void TQDComplexBuffer::SetItem(Integer Index, const TXNRealComplex& Value)
{
  Unique(true);
  CheckIndex(Index, GetSize());
  reinterpret_cast<TXNRealComplex*>(FDataPtr)[Index] = Value;
}

TQDSourceGuard TQDComplexBuffer::Operand(const TRef<IQDComplexBuffer>& Src, int& N)
{
  IQDComplexBuffer& S = Required(Src);
  // N is the shorter length; the elements past it in this buffer keep their values in the in-place
  // operations.
  N = Len(std::min(GetSize(), S.GetSize()));
  return TQDSourceGuard(*this, S.Read(), std::size_t(N) * sizeof(TXNRealComplex),
                        TQDSourceGuard::saElementwise);
}

TRef<IQDRealBuffer> TQDComplexBuffer::GetReal()
{
  // GetReal, GetImaginary, Phase, Magnitude and PowerSpectrum all return a new real buffer of this
  // buffer's size, built through RealFrom.
  return RealFrom(ippsReal_64fc, Read(), GetSize());
}

TRef<IQDRealBuffer> TQDComplexBuffer::GetImaginary()
{
  return RealFrom(ippsImag_64fc, Read(), GetSize());
}

void TQDComplexBuffer::Add(const TRef<IQDComplexBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const TXNRealComplex* Src = Guard.Get<TXNRealComplex>();
  // The complex entries read and write through the Ipp64fc view checked by the static_assert.
  ippsAdd_64fc_I(Cplx(Src), Cplx(Modify()), N);
}

void TQDComplexBuffer::Subtract(const TRef<IQDComplexBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const TXNRealComplex* Src = Guard.Get<TXNRealComplex>();
  ippsSub_64fc_I(Cplx(Src), Cplx(Modify()), N);
}

void TQDComplexBuffer::Multiply(const TRef<IQDComplexBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const TXNRealComplex* Src = Guard.Get<TXNRealComplex>();
  ippsMul_64fc_I(Cplx(Src), Cplx(Modify()), N);
}

void TQDComplexBuffer::Divide(const TRef<IQDComplexBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const TXNRealComplex* Src = Guard.Get<TXNRealComplex>();
  ippsDiv_64fc_I(Cplx(Src), Cplx(Modify()), N);
}

void TQDComplexBuffer::AddValue(Real AReal, Real AImag)
{
  // The constant is packed into an Ipp64fc; there is no early return for a zero constant.
  ippsAddC_64fc_I(Cplx(AReal, AImag), Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::SubtractValue(Real AReal, Real AImag)
{
  ippsSubC_64fc_I(Cplx(AReal, AImag), Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::MultiplyValue(Real AReal, Real AImag)
{
  ippsMulC_64fc_I(Cplx(AReal, AImag), Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::DivideValue(Real AReal, Real AImag)
{
  ippsDivC_64fc_I(Cplx(AReal, AImag), Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::SetBuffer(const TRef<IQDRealBuffer>& AReal, const TRef<IQDRealBuffer>& AImag)
{
  // Both parts are required. N is the shorter of their lengths. Example: 4 real values and 3
  // imaginary values make a buffer of 3.
  IQDRealBuffer& Re = Required(AReal);
  IQDRealBuffer& Im = Required(AImag);
  const Cardinal N = std::min(Re.GetSize(), Im.GetSize());
  // Parts in Self's own data are read at half the stride Self is written at.
  TQDSourceGuard ReIn(*this, Re.Read(), std::size_t(N) * sizeof(Real), TQDSourceGuard::saWhole);
  TQDSourceGuard ImIn(*this, Im.Read(), std::size_t(N) * sizeof(Real), TQDSourceGuard::saWhole);
  Resize(N, false);
  TXNRealComplex* Dst = Write();
  // Element i is built from real part i and imaginary part i.
  ippsRealToCplx_64f(ReIn.Get<Real>(), ImIn.Get<Real>(), Cplx(Dst), Len(N));
}

void TQDComplexBuffer::SetValue(Real AReal, Real AImag)
{
  ippsSet_64fc(Cplx(AReal, AImag), Cplx(Write()), Len(GetSize()));
}

void TQDComplexBuffer::SetValue(const TXNRealComplex& AValue)
{
  ippsSet_64fc(Cplx(AValue), Cplx(Write()), Len(GetSize()));
}

void TQDComplexBuffer::Zero()
{
  ippsZero_64fc(Cplx(Write()), Len(GetSize()));
}

void TQDComplexBuffer::NormalizeFrom(const TRef<IQDComplexBuffer>& Src, const TXNRealComplex& Offset,
                                     Real Factor)
{
  int N;
  TQDSourceGuard Guard = Operand(Src, N);
  const TXNRealComplex* From = Guard.Get<TXNRealComplex>();
  // Computes (source minus Offset) divided by Factor into this buffer through Write. Example:
  // source 4+2i, Offset 2+0i, Factor 2 gives 1+1i.
  ippsNormalize_64fc(Cplx(From), Cplx(Write()), N, Cplx(Offset), Factor);
}

void TQDComplexBuffer::Normalize(const TXNRealComplex& Offset, Real Factor)
{
  // The second owner makes Write move Self to a fresh block, so the entry reads
  // the old values from the shared one.
  TRef<IQDComplexBuffer> Old = CreateEx(this);
  NormalizeFrom(Old, Offset, Factor);
}

TXNRealComplex TQDComplexBuffer::Dot(const TRef<IQDComplexBuffer>& Src)
{
  int N;
  TQDSourceGuard Guard = Operand(Src, N);
  const TXNRealComplex* From = Guard.Get<TXNRealComplex>();
  Ipp64fc Result{0.0, 0.0};
  // From is the first operand and this buffer the second; the sum covers the first N pairs.
  ippsDotProd_64fc(Cplx(From), Cplx(Read()), N, &Result);
  return FromCplx(Result);
}

void TQDComplexBuffer::Threshold(Real AThreshold, TQDThresholdType AType)
{
  // Comparison maps AType to the IPP operator; the threshold is a Real.
  ippsThreshold_64fc_I(Cplx(Modify()), Len(GetSize()), AThreshold, Comparison(AType));
}

void TQDComplexBuffer::ThresholdFrom(const TRef<IQDComplexBuffer>& Src, Real AThreshold,
                                     TQDThresholdType AType)
{
  IQDComplexBuffer& S = Required(Src);
  const Cardinal N = GetSize();
  // Unlike Operand, the source must cover all of this buffer, not just the shorter length.
  CheckSource(S.GetSize(), N, "ThresholdFrom");
  // The guard is created before Write so the source stays readable if Write moves this buffer.
  TQDSourceGuard In(*this, S.Read(), N * sizeof(TXNRealComplex), TQDSourceGuard::saElementwise);
  ippsThreshold_64fc(Cplx(In.Get<TXNRealComplex>()), Cplx(Write()), Len(N), AThreshold,
                     Comparison(AType));
}

void TQDComplexBuffer::Sqr()
{
  ippsSqr_64fc_I(Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::Sqrt()
{
  ippsSqrt_64fc_I(Cplx(Modify()), Len(GetSize()));
}

void TQDComplexBuffer::SqrFrom(const TRef<IQDComplexBuffer>& Src)
{
  int N;
  TQDSourceGuard Guard = Operand(Src, N);
  const TXNRealComplex* From = Guard.Get<TXNRealComplex>();
  // SqrFrom and SqrtFrom write only the first N elements through Write.
  ippsSqr_64fc(Cplx(From), Cplx(Write()), N);
}

void TQDComplexBuffer::SqrtFrom(const TRef<IQDComplexBuffer>& Src)
{
  int N;
  TQDSourceGuard Guard = Operand(Src, N);
  const TXNRealComplex* From = Guard.Get<TXNRealComplex>();
  ippsSqrt_64fc(Cplx(From), Cplx(Write()), N);
}

void TQDComplexBuffer::AutoCorr(const TRef<IQDComplexBuffer>& Src, TQDAutoCorrType AType)
{
  IQDComplexBuffer& S = Required(Src);
  // The source length is Self's, and Src must hold that many.
  const Cardinal N = GetSize();
  // Example: this buffer holds 8 and Src holds 5, so ERangeError is raised; a longer Src is read
  // only up to 8.
  CheckSource(S.GetSize(), N, "AutoCorr");
  // Every lag reads the whole source.
  TQDSourceGuard In(*this, S.Read(), N * sizeof(TXNRealComplex), TQDSourceGuard::saWhole);
  const TXNRealComplex* From = In.Get<TXNRealComplex>();
  // actBiased selects the NormA entry and actUnbiased the NormB entry; any other type selects the
  // plain autocorrelation.
  TippsAutoCorr_64fc Entry = AType == actBiased     ? ippsAutoCorr_NormA_64fc
                             : AType == actUnbiased ? ippsAutoCorr_NormB_64fc
                                                    : ippsAutoCorr_64fc;
  // Source and result both have length N, so the result holds lags 0 to N-1.
  Entry(Cplx(From), Len(N), Cplx(Write()), Len(N));
}

void TQDComplexBuffer::CrossCorr(const TRef<IQDComplexBuffer>& Src1, const TRef<IQDComplexBuffer>& Src2,
                                 Integer LoLag)
{
  IQDComplexBuffer& S1 = Required(Src1);
  IQDComplexBuffer& S2 = Required(Src2);
  const Cardinal N1 = S1.GetSize(), N2 = S2.GetSize();
  // Each source is guarded whole, with its own length; no length check ties them to this buffer.
  TQDSourceGuard In1(*this, S1.Read(), N1 * sizeof(TXNRealComplex), TQDSourceGuard::saWhole);
  TQDSourceGuard In2(*this, S2.Read(), N2 * sizeof(TXNRealComplex), TQDSourceGuard::saWhole);
  const TXNRealComplex* From1 = In1.Get<TXNRealComplex>();
  const TXNRealComplex* From2 = In2.Get<TXNRealComplex>();
  // The result length is this buffer's size, and LoLag is the first lag written.
  ippsCrossCorr_64fc(Cplx(From1), Len(N1), Cplx(From2), Len(N2), Cplx(Write()), Len(GetSize()),
                     LoLag);
}

TRef<IQDRealBuffer> TQDComplexBuffer::Phase()
{
  return RealFrom(ippsPhase_64fc, Read(), GetSize());
}

TRef<IQDRealBuffer> TQDComplexBuffer::Magnitude()
{
  return RealFrom(ippsMagnitude_64fc, Read(), GetSize());
}

TRef<IQDRealBuffer> TQDComplexBuffer::PowerSpectrum()
{
  return RealFrom(ippsPowerSpectr_64fc, Read(), GetSize());
}

// ---------------------------------------------------------------------------
// TQDBlockBuffer
// ---------------------------------------------------------------------------

TRef<TQDBlockBuffer> TQDBlockBuffer::Create()
{
  return CreateSize(0);
}

TRef<TQDBlockBuffer> TQDBlockBuffer::CreateSize(Cardinal Size)
{
  TRef<TQDBlockBuffer> Result = Fresh();
  Result->AttachNewStorage(Size);
  return Result;
}

TRef<TQDBlockBuffer> TQDBlockBuffer::CreateData(const void* Data, Cardinal Size)
{
  TRef<TQDBlockBuffer> Result = CreateSize(Size);
  // Size counts bytes, so it is also the copy length.
  if (Data && Size > 0)
    std::memcpy(Result->FDataPtr, Data, Size);
  return Result;
}

TRef<TQDBlockBuffer> TQDBlockBuffer::CreateEx(TQDBlockBuffer* Other)
{
  TRef<TQDBlockBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other));
  return Result;
}

TRef<TQDBlockBuffer> TQDBlockBuffer::CreateCopy(const TRef<IQDBlockBuffer>& Other)
{
  TRef<TQDBlockBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

TRef<TQDBlockBuffer> TQDBlockBuffer::CreateUniversal(const TRef<IQDData>& Other)
{
  TRef<TQDBlockBuffer> Result = Fresh();
  Result->ShareFresh(GenericInstance(Other.Get()));
  return Result;
}

void TQDBlockBuffer::LastReleased() noexcept
{
  // Only exact TQDBlockBuffer objects are parked under skBlock, to match the static_cast in Fresh.
  if (typeid(*this) == typeid(TQDBlockBuffer))
    ParkOrDelete(skBlock);
  else
    delete this;
}

TRef<TQDBlockBuffer> TQDBlockBuffer::Fresh()
{
  if (TQDGenericBuffer* Shell = TakeShell(skBlock))
    return FirstRef(static_cast<TQDBlockBuffer*>(Shell));
  return FirstRef(new TQDBlockBuffer);
}

std::int32_t TQDBlockBuffer::QueryInterface(const TGUID& AIID, void** AObj) noexcept
{
  if (QDSimpleDataBufferDetail::QueryBufferInterface<IQDBlockBuffer>(this, AIID, AObj))
    return S_OK;
  return TQDLinearMemoryBuffer::QueryInterface(AIID, AObj);
}

TRef<IQDData> TQDBlockBuffer::MakeCopy()
{
  return CreateEx(this);
}

Boolean TQDBlockBuffer::IsEqual(const TRef<IQDDataBuffer>& Other)
{
  if (!Other || !dynamic_cast<TQDBlockBuffer*>(Other->GetInstance()))
    return false;
  return TQDGenericBuffer::IsEqual(Other);
}

TQDSourceGuard TQDBlockBuffer::Operand(const TRef<IQDBlockBuffer>& Right, int& N)
{
  IQDBlockBuffer& R = Required(Right);
  N = Len(std::min(GetSize(), R.GetSize()));
  // For bytes the element count and the byte count are the same.
  return TQDSourceGuard(*this, R.Read(), std::size_t(N), TQDSourceGuard::saElementwise);
}

void TQDBlockBuffer::Add(const TRef<IQDBlockBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Byte* Src = Guard.Get<Byte>();
  // With scale factor 0 the byte sums saturate. Example: 250 plus 10 gives 255.
  ippsAdd_8u_ISfs(Src, Modify(), N, 0);
}

void TQDBlockBuffer::Subtract(const TRef<IQDBlockBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Byte* Src = Guard.Get<Byte>();
  // Differences below zero saturate to 0. Example: 3 minus 5 gives 0.
  ippsSub_8u_ISfs(Src, Modify(), N, 0);
}

void TQDBlockBuffer::Multiply(const TRef<IQDBlockBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Byte* Src = Guard.Get<Byte>();
  ippsMul_8u_ISfs(Src, Modify(), N, 0);
}

void TQDBlockBuffer::Divide(const TRef<IQDBlockBuffer>& Right)
{
  int N;
  TQDSourceGuard Guard = Operand(Right, N);
  const Byte* Src = Guard.Get<Byte>();
  // A zero divisor raises at that byte, after the bytes before it have been divided; the quotient
  // truncates. Example: 7 / 2 gives 3.
  Byte* Dst = Modify();
  for (int I = 0; I < N; ++I) {
    if (Src[I] == 0)
      throw EDivByZero(SDivByZero);
    Dst[I] = static_cast<Byte>(Dst[I] / Src[I]);
  }
}

void TQDBlockBuffer::SetValue(Byte AValue)
{
  // SetValue and Zero overwrite every byte, so Write is enough.
  ippsSet_8u(AValue, Write(), Len(GetSize()));
}

void TQDBlockBuffer::Zero()
{
  ippsZero_8u(Write(), Len(GetSize()));
}

Byte TQDBlockBuffer::GetItem(Integer Index)
{
  CheckIndex(Index, GetSize());
  return Read()[Index];
}

void TQDBlockBuffer::SetItem(Integer Index, Byte Value)
{
  // As in the integer SetItem, the buffer is made unique before the index is checked.
  Unique(true);
  CheckIndex(Index, GetSize());
  FDataPtr[Index] = Value;
}
