// Operations whose source is the buffer itself, while another thread releases
// the other owner of its block. These run under ThreadSanitizer too.
#include "buffers/QDSimpleDataBuffer.h"

#include "primitives/QDScopeDispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TBytes = std::vector<Byte>;

// What a hooked entry does before it runs: the test's action, or nothing.
std::function<void()> GDuringCall;

/// The entry's own function after GDuringCall: by then the operation has
/// taken its pointers and made its copy-on-write step.
template <class F>
struct THook;
template <class... A>
struct THook<IppStatus (*)(A...)>
{
  static inline IppStatus (*Saved)(A...) = nullptr;
  static IppStatus Call(A... AArgs)
  {
    if (GDuringCall)
      GDuringCall();
    return Saved(AArgs...);
  }
};

/// Hooks a dispatch entry for one scope (entries of one prototype one at a
/// time). The pool is started first, so that start-up does not overwrite the
/// hook later.
template <class F>
std::shared_ptr<void> Hook(F& AEntry)
{
  SmartBufferManager();
  THook<F>::Saved = AEntry;
  AEntry = &THook<F>::Call;
  return std::shared_ptr<void>(nullptr, [&AEntry](void*) { AEntry = THook<F>::Saved; });
}

template <class I>
I& As(IQDDataBuffer& A)
{
  return *Cast<I>(TRef<IQDData>(&A));
}

struct TRaceCase
{
  const char* Name;
  friend void PrintTo(const TRaceCase& C, std::ostream* O) { *O << C.Name; }
  std::function<std::shared_ptr<void>()> HookEntry;
  /// A new buffer of the kind, always of the same size and values.
  std::function<TRef<IQDDataBuffer>()> Make;
  /// Self op= Src.
  std::function<void(IQDDataBuffer& Self, const TRef<IQDDataBuffer>& Src)> Op;
};

TBytes BytesOf(IQDDataBuffer& A)
{
  return TBytes(A.ByteRead(), A.ByteRead() + A.GetByteSize());
}

class SourceInItsOwnBlock : public ::testing::TestWithParam<TRaceCase> {};

TEST_P(SourceInItsOwnBlock, OtherOwnerReleasedOnAnotherThreadDuringTheCall)
{
  const TRaceCase& C = GetParam();
  std::shared_ptr<void> Hooked = C.HookEntry();

  // The result with a source of its own.
  TRef<IQDDataBuffer> Want = C.Make();
  C.Op(*Want, C.Make());

  TRef<IQDDataBuffer> Self = C.Make();
  TRef<IQDDataBuffer> Other = Cast<IQDDataBuffer>(Self->MakeCopy()); // the block's second owner
  TRef<IQDDataBuffer> Reused;
  GDuringCall = [&] {
    // Self has left the block for a fresh one; the other owner goes on
    // another thread, and that thread's next buffer of the size is made from
    // whatever memory this frees.
    std::thread([&] {
      Other.Reset();
      Reused = C.Make();
      std::memset(Reused->ByteWrite(), 0xAB, Reused->GetByteSize());
    }).join();
  };
  C.Op(*Self, Self);
  GDuringCall = nullptr;
  EXPECT_EQ(BytesOf(*Self), BytesOf(*Want));
}

TRef<IQDDataBuffer> Reals()
{
  const Real Values[4] = {1, -2, 3, 0.5};
  return TQDRealBuffer::CreateData(Values, 4);
}

TRef<IQDDataBuffer> Complexes()
{
  const TXNRealComplex Values[2] = {{1, 2}, {-3, 0.5}};
  return TQDComplexBuffer::CreateData(Values, 2);
}

TRef<IQDDataBuffer> Integers()
{
  const Integer Values[8] = {1, -2, 3, 4, 5, 6, 7, -8};
  return TQDIntegerBuffer::CreateData(Values, 8);
}

TRef<IQDDataBuffer> Bytes()
{
  Byte Values[32];
  for (Byte I = 0; I < 32; ++I)
    Values[I] = static_cast<Byte>(I * 3);
  return TQDBlockBuffer::CreateData(Values, 32);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SourceInItsOwnBlock,
    ::testing::Values(
        TRaceCase{"RealSqrFrom", [] { return Hook(ippsSqr_64f); }, Reals,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDRealBuffer>(S).SqrFrom(Cast<IQDRealBuffer>(Src));
                  }},
        TRaceCase{"RealAdd", [] { return Hook(ippsAdd_64f_I); }, Reals,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDRealBuffer>(S).Add(Cast<IQDRealBuffer>(Src));
                  }},
        TRaceCase{"RealNormalizeFrom", [] { return Hook(ippsNormalize_64f); }, Reals,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDRealBuffer>(S).NormalizeFrom(Cast<IQDRealBuffer>(Src), 1, 2);
                  }},
        TRaceCase{"RealAutoCorr", [] { return Hook(ippsAutoCorr_64f); }, Reals,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDRealBuffer>(S).AutoCorr(Cast<IQDRealBuffer>(Src), actNormal);
                  }},
        TRaceCase{"ComplexSqrFrom", [] { return Hook(ippsSqr_64fc); }, Complexes,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDComplexBuffer>(S).SqrFrom(Cast<IQDComplexBuffer>(Src));
                  }},
        TRaceCase{"IntegerAdd", [] { return Hook(ippsAdd_32s_ISfs); }, Integers,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDIntegerBuffer>(S).Add(Cast<IQDIntegerBuffer>(Src));
                  }},
        TRaceCase{"BlockAdd", [] { return Hook(ippsAdd_8u_ISfs); }, Bytes,
                  [](IQDDataBuffer& S, const TRef<IQDDataBuffer>& Src) {
                    As<IQDBlockBuffer>(S).Add(Cast<IQDBlockBuffer>(Src));
                  }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
