// Bytes as a buffer file, loaded into a buffer of every class. The file has
// no header: the buffer's size says how many bytes count, here as many whole
// elements as the bytes hold (a matrix takes its column count from the first
// byte). A load must read exactly those bytes, give the loaded buffer a block
// of its own so that a buffer that shared the old one keeps its values, write
// through to buffers that view the data without owning it, and leave a buffer
// too large for the file as it was. The loaded values are then read through
// the class's own interface, written through copy-on-write, and saved again,
// which must give the bytes that were loaded. Any difference aborts: it is a
// finding as a crash is.
#include "buffers/QDSimpleDataBuffer.h"
#include "platform/Exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<Byte>;

[[noreturn]] void Fail(const char* AKind, const char* AWhat)
{
  std::fprintf(stderr, "fuzz_buffer_file: %s: %s\n", AKind, AWhat);
  std::abort();
}

void Check(bool ACondition, const char* AKind, const char* AWhat)
{
  if (!ACondition)
    Fail(AKind, AWhat);
}

/// The folder of this process's two files, the input as a buffer file and
/// the file saves go to. In a memory file system where there is one, so that
/// the flush of every save costs nothing; the files are reused for every
/// input and removed at exit.
class TScratch
{
public:
  TScratch()
  {
    const char* Bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* Base : Bases) {
      if (!Base || !*Base)
        continue;
      std::string Pattern = std::string(Base) + "/zr-fuzz-buffer.XXXXXX";
      if (::mkdtemp(Pattern.data())) {
        FDir = Pattern;
        break;
      }
    }
    if (FDir.empty())
      Fail("setup", "no temporary folder");
    In = FDir + "/in.bin";
    Out = FDir + "/out.bin";
  }
  ~TScratch()
  {
    ::unlink(In.c_str());
    ::unlink(Out.c_str());
    ::rmdir(FDir.c_str());
  }

  std::string In;
  std::string Out;

private:
  std::string FDir;
};

void WriteFile(const std::string& APath, const Byte* AData, std::size_t ASize)
{
  const int Fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0)
    Fail("setup", "cannot create the input file");
  while (ASize > 0) {
    const ssize_t N = ::write(Fd, AData, ASize);
    if (N <= 0)
      Fail("setup", "cannot write the input file");
    AData += N;
    ASize -= static_cast<std::size_t>(N);
  }
  ::close(Fd);
}

TBytes ReadFile(const std::string& APath)
{
  TBytes Result;
  const int Fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    Fail("setup", "cannot open a saved file");
  Byte Chunk[4096];
  ssize_t N;
  while ((N = ::read(Fd, Chunk, sizeof Chunk)) > 0)
    Result.insert(Result.end(), Chunk, Chunk + N);
  ::close(Fd);
  if (N < 0)
    Fail("setup", "cannot read a saved file");
  return Result;
}

bool HoldsBytes(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData, std::size_t ASize)
{
  return ABuffer->GetByteSize() == ASize && (ASize == 0 || std::memcmp(ABuffer->ByteRead(), AData, ASize) == 0);
}

/// A value of type T from its bytes, as the buffer file holds it.
template <class T>
T Element(const Byte* AData, std::size_t AIndex)
{
  T V;
  std::memcpy(&V, AData + AIndex * sizeof(T), sizeof(T));
  return V;
}

template <class T>
bool SameBits(const T& A, const T& B)
{
  return std::memcmp(&A, &B, sizeof(T)) == 0;
}

/// One buffer class: how to make a buffer of AUnits units (elements; rows of
/// a matrix), how to read loaded values through its own interface, and how
/// to write its first element so that it changes. UnitBytes and ElementBytes
/// differ for the matrix only.
struct TKind
{
  const char* Name;
  std::function<TRef<IQDDataBuffer>(Cardinal AUnits)> Make;
  /// Checks what the class's readers give against AData, the bytes loaded.
  std::function<void(const TRef<IQDDataBuffer>&, const Byte* AData)> ReadBack;
  /// Writes the bitwise complement of the first element through the class's
  /// own setter (the buffer holds at least one element).
  std::function<void(const TRef<IQDDataBuffer>&)> WriteFirst;
  Cardinal UnitBytes;
  Cardinal ElementBytes;
};

template <class T>
void ExpectRangeError(const char* AKind, T AAction)
{
  try {
    AAction();
  } catch (const ERangeError&) {
    return;
  }
  Fail(AKind, "an index past the end was not refused");
}

void ReadReal(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData)
{
  const TRef<IQDRealBuffer> R = Cast<IQDRealBuffer>(ABuffer);
  const Integer N = static_cast<Integer>(R->GetSize());
  if (N == 0)
    return;
  Check(SameBits(R->GetItem(0), Element<Real>(AData, 0)), "real", "GetItem(0) differs from the file");
  Check(SameBits(R->GetItem(N - 1), Element<Real>(AData, N - 1)), "real", "GetItem(last) differs from the file");
  ExpectRangeError("real", [&] { R->GetItem(N); });
  // Reductions and conversions over arbitrary doubles: NaN, infinities,
  // subnormals and the missing-data markers.
  Integer At = -1;
  static_cast<void>(R->GetMinIndex(At));
  Check(At >= 0 && At < N, "real", "GetMinIndex out of range");
  static_cast<void>(R->GetMaxIndex(At));
  Check(At >= 0 && At < N, "real", "GetMaxIndex out of range");
  static_cast<void>(R->Mean());
  static_cast<void>(R->StdDev());
  static_cast<void>(R->GetMinRestricted(0, N));
  static_cast<void>(R->GetMaxRestricted(0, N));
  std::vector<Integer> Ints(static_cast<std::size_t>(N));
  R->ToInt(Ints.data(), true);
  std::vector<SmallInt> Shorts(static_cast<std::size_t>(N));
  R->ToShort(Shorts.data(), false);
  std::vector<Single> Singles(static_cast<std::size_t>(N));
  R->ToSingle(Singles.data());
}

void WriteReal(const TRef<IQDDataBuffer>& ABuffer)
{
  const TRef<IQDRealBuffer> R = Cast<IQDRealBuffer>(ABuffer);
  std::uint64_t Bits;
  const Real Old = R->GetItem(0);
  std::memcpy(&Bits, &Old, sizeof Bits);
  Bits = ~Bits;
  Real New;
  std::memcpy(&New, &Bits, sizeof New);
  R->SetItem(0, New);
}

void ReadMatrix(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData)
{
  const TRef<IQDRealMatrixBuffer> M = Cast<IQDRealMatrixBuffer>(ABuffer);
  const Integer Rows = M->GetRows(), Cols = M->GetCols();
  Check(static_cast<Cardinal>(Rows) * static_cast<Cardinal>(Cols) * sizeof(Real) == ABuffer->GetByteSize(), "matrix",
        "the shape changed");
  if (Rows == 0)
    return;
  Check(SameBits(M->GetItem(Rows - 1, Cols - 1), Element<Real>(AData, std::size_t(Rows) * Cols - 1)), "matrix",
        "GetItem(last, last) differs from the file");
  const TRef<IQDRealBuffer> Last = M->GetRow(Rows - 1);
  Check(Last->GetSize() == static_cast<Cardinal>(Cols) &&
            std::memcmp(Last->Read(), AData + std::size_t(Rows - 1) * Cols * sizeof(Real), Cols * sizeof(Real)) == 0,
        "matrix", "the last row differs from the file");
  ExpectRangeError("matrix", [&] { M->GetItem(Rows, 0); });
  ExpectRangeError("matrix", [&] { M->GetItem(0, Cols); });
}

void WriteMatrix(const TRef<IQDDataBuffer>& ABuffer)
{
  const TRef<IQDRealMatrixBuffer> M = Cast<IQDRealMatrixBuffer>(ABuffer);
  std::uint64_t Bits;
  const Real Old = M->GetItem(0, 0);
  std::memcpy(&Bits, &Old, sizeof Bits);
  Bits = ~Bits;
  Real New;
  std::memcpy(&New, &Bits, sizeof New);
  M->SetItem(0, 0, New);
}

void ReadInteger(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData)
{
  const TRef<IQDIntegerBuffer> I = Cast<IQDIntegerBuffer>(ABuffer);
  const Integer N = static_cast<Integer>(I->GetSize());
  if (N == 0)
    return;
  Integer Min = Element<Integer>(AData, 0), Max = Min;
  for (Integer K = 1; K < N; ++K) {
    Min = std::min(Min, Element<Integer>(AData, K));
    Max = std::max(Max, Element<Integer>(AData, K));
  }
  Check(I->GetItem(N - 1) == Element<Integer>(AData, N - 1), "integer", "GetItem(last) differs from the file");
  Check(I->GetMinValue() == Min, "integer", "GetMinValue is not the smallest value");
  Check(I->GetMaxValue() == Max, "integer", "GetMaxValue is not the largest value");
  ExpectRangeError("integer", [&] { I->GetItem(N); });
  static_cast<void>(I->Dot(I)); // saturates, whatever the values
}

void WriteInteger(const TRef<IQDDataBuffer>& ABuffer)
{
  const TRef<IQDIntegerBuffer> I = Cast<IQDIntegerBuffer>(ABuffer);
  I->SetItem(0, ~I->GetItem(0));
}

void ReadComplex(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData)
{
  const TRef<IQDComplexBuffer> C = Cast<IQDComplexBuffer>(ABuffer);
  const Integer N = static_cast<Integer>(C->GetSize());
  if (N == 0)
    return;
  const TXNRealComplex Last = C->GetItem(N - 1);
  Check(SameBits(Last, Element<TXNRealComplex>(AData, N - 1)), "complex", "GetItem(last) differs from the file");
  const TRef<IQDRealBuffer> Im = C->GetImaginary();
  Check(Im->GetSize() == static_cast<Cardinal>(N) && SameBits(Im->GetItem(N - 1), Last.Imaginary), "complex",
        "GetImaginary differs from the file");
  ExpectRangeError("complex", [&] { C->GetItem(N); });
  static_cast<void>(C->Magnitude());
  static_cast<void>(C->Phase());
}

void WriteComplex(const TRef<IQDDataBuffer>& ABuffer)
{
  const TRef<IQDComplexBuffer> C = Cast<IQDComplexBuffer>(ABuffer);
  TXNRealComplex V = C->GetItem(0);
  Byte* P = reinterpret_cast<Byte*>(&V);
  for (std::size_t K = 0; K < sizeof V; ++K)
    P[K] = static_cast<Byte>(~P[K]);
  C->SetItem(0, V);
}

void ReadBlock(const TRef<IQDDataBuffer>& ABuffer, const Byte* AData)
{
  const TRef<IQDBlockBuffer> B = Cast<IQDBlockBuffer>(ABuffer);
  const Integer N = static_cast<Integer>(B->GetSize());
  if (N == 0)
    return;
  Check(B->GetItem(N - 1) == AData[N - 1], "block", "GetItem(last) differs from the file");
  ExpectRangeError("block", [&] { B->GetItem(N); });
}

void WriteBlock(const TRef<IQDDataBuffer>& ABuffer)
{
  const TRef<IQDBlockBuffer> B = Cast<IQDBlockBuffer>(ABuffer);
  B->SetItem(0, static_cast<Byte>(~B->GetItem(0)));
}

void NoRead(const TRef<IQDDataBuffer>&, const Byte*) {}

/// Plain memory has no typed setter: its bytes are written.
void WriteBytes(const TRef<IQDDataBuffer>& ABuffer)
{
  Byte* P = ABuffer->ByteModify();
  P[0] = static_cast<Byte>(~P[0]);
}

/// Runs every check on one class with the file's first AUnits units.
void Exercise(const TKind& AKind, const TScratch& AFiles, const Byte* AData, Cardinal AUnits)
{
  const char* Name = AKind.Name;
  const std::size_t Size = std::size_t(AUnits) * AKind.UnitBytes;
  const TBytes Before(Size, Byte(0xA5));

  // A load into a buffer that shares its block: the other owner keeps its data.
  TRef<IQDDataBuffer> Loaded = AKind.Make(AUnits);
  if (Size > 0)
    std::memset(Loaded->ByteWrite(), 0xA5, Size);
  const TRef<IQDDataBuffer> Other = Cast<IQDDataBuffer>(Loaded->MakeCopy());
  Loaded->LoadFromFile(AFiles.In);
  Check(HoldsBytes(Loaded, AData, Size), Name, "the loaded bytes differ from the file");
  Check(HoldsBytes(Other, Before.data(), Size), Name, "a buffer sharing the block saw the load");

  AKind.ReadBack(Loaded, AData);

  // Saving writes the bytes loaded, and nothing else.
  Loaded->SaveToFile(AFiles.Out);
  const TBytes Saved = ReadFile(AFiles.Out);
  Check(Saved.size() == Size && std::equal(Saved.begin(), Saved.end(), AData), Name,
        "the saved file differs from the loaded bytes");

  // Copy-on-write through the loaded buffer: its copy keeps the file's data.
  if (AUnits > 0) {
    const TRef<IQDDataBuffer> Copy = Cast<IQDDataBuffer>(Loaded->MakeCopy());
    AKind.WriteFirst(Loaded);
    Check(HoldsBytes(Copy, AData, Size), Name, "a copy saw a write through the loaded buffer");
    Check(std::memcmp(Loaded->ByteRead(), AData, Size) != 0, Name, "the write did not change the loaded buffer");
    const std::size_t Changed = AKind.ElementBytes;
    Check(std::memcmp(Loaded->ByteRead() + Changed, AData + Changed, Size - Changed) == 0, Name,
          "the write changed more than the first element");
  }

  // One element more than the file holds: a read error, and nothing changes.
  TRef<IQDDataBuffer> Large = AKind.Make(AUnits + 1);
  const std::size_t LargeSize = Large->GetByteSize();
  std::memset(Large->ByteWrite(), 0x5A, LargeSize);
  const Byte* LargeData = Large->ByteRead();
  bool Refused = false;
  try {
    Large->LoadFromFile(AFiles.In);
  } catch (const EReadError&) {
    Refused = true;
  }
  Check(Refused, Name, "a file too short for the buffer was not refused");
  Check(Large->ByteRead() == LargeData && Large->GetByteSize() == LargeSize &&
            std::all_of(LargeData, LargeData + LargeSize, [](Byte B) { return B == 0x5A; }),
        Name, "a refused load changed the buffer");

  // A buffer that views the data without owning it: the load writes the data
  // every holder of the block sees.
  TRef<IQDDataBuffer> Owner = AKind.Make(AUnits);
  if (Size > 0)
    std::memset(Owner->ByteWrite(), 0xA5, Size);
  const TRef<IQDDataBuffer> Viewer = Cast<IQDDataBuffer>(Owner->MakeCopy());
  dynamic_cast<TQDGenericBuffer&>(*Viewer->GetInstance()).RemoveOwnerShip();
  Viewer->LoadFromFile(AFiles.In);
  Check(HoldsBytes(Viewer, AData, Size), Name, "the viewer's load differs from the file");
  Check(HoldsBytes(Owner, AData, Size), Name, "the owner does not see the viewer's load");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  static const TScratch Files;
  WriteFile(Files.In, AData, ASize);
  // The buffers' sizes are Cardinal; inputs are far smaller.
  const Cardinal Size = static_cast<Cardinal>(std::min<std::size_t>(ASize, 1u << 24));
  const Cardinal Cols = ASize > 0 ? 1 + AData[0] % 4 : 1;

  const TKind Kinds[] = {
      {"real", [](Cardinal N) -> TRef<IQDDataBuffer> { return TQDRealBuffer::CreateSize(N); }, ReadReal, WriteReal,
       sizeof(Real), sizeof(Real)},
      {"matrix", [Cols](Cardinal N) -> TRef<IQDDataBuffer> { return TQDRealMatrixBuffer::CreateSize(N, Cols); },
       ReadMatrix, WriteMatrix, Cardinal(Cols * sizeof(Real)), sizeof(Real)},
      {"integer", [](Cardinal N) -> TRef<IQDDataBuffer> { return TQDIntegerBuffer::CreateSize(N); }, ReadInteger,
       WriteInteger, sizeof(Integer), sizeof(Integer)},
      {"complex", [](Cardinal N) -> TRef<IQDDataBuffer> { return TQDComplexBuffer::CreateSize(N); }, ReadComplex,
       WriteComplex, sizeof(TXNRealComplex), sizeof(TXNRealComplex)},
      {"block", [](Cardinal N) -> TRef<IQDDataBuffer> { return TQDBlockBuffer::CreateSize(N); }, ReadBlock,
       WriteBlock, 1, 1},
      {"memory", [](Cardinal N) -> TRef<IQDDataBuffer> { return TQDMemoryBuffer::CreateSize(N); }, NoRead,
       WriteBytes, 1, 1},
      {"generic",
       [](Cardinal N) -> TRef<IQDDataBuffer> {
         return TQDGenericBuffer::CreateUniversal(TRef<IQDData>(TQDMemoryBuffer::CreateSize(N)));
       },
       NoRead, WriteBytes, 1, 1},
  };
  for (const TKind& K : Kinds)
    Exercise(K, Files, AData, Size / K.UnitBytes);
  return 0;
}
