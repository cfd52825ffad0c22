// The record of live plans behind the FFT and FIR entries: kinds are told
// apart, a plan is forgotten once, and several threads making, running and
// freeing plans at once keep the record exact (run under ThreadSanitizer).
#include "primitives/LibCDispatcher.h"
#include "primitives/LibCPlanRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using LibC::TPlanKind;

TEST(PlanRegistry, APlanIsLiveForItsOwnKindUntilForgottenOnce)
{
  alignas(32) unsigned char Block[64];
  const long Before = LibC::LivePlanCount();
  EXPECT_FALSE(LibC::IsLivePlan(Block, TPlanKind::ComplexFft));
  ASSERT_TRUE(LibC::RegisterPlan(Block, TPlanKind::ComplexFft));
  EXPECT_EQ(LibC::LivePlanCount(), Before + 1);
  EXPECT_TRUE(LibC::IsLivePlan(Block, TPlanKind::ComplexFft));
  for (TPlanKind Other : {TPlanKind::RealFft, TPlanKind::Fir}) {
    EXPECT_FALSE(LibC::IsLivePlan(Block, Other));
    EXPECT_FALSE(LibC::UnregisterPlan(Block, Other)) << "another kind forgets nothing";
  }
  EXPECT_TRUE(LibC::IsLivePlan(Block, TPlanKind::ComplexFft));
  EXPECT_FALSE(LibC::IsLivePlan(Block + 32, TPlanKind::ComplexFft)) << "only the address itself";
  EXPECT_TRUE(LibC::UnregisterPlan(Block, TPlanKind::ComplexFft));
  EXPECT_FALSE(LibC::UnregisterPlan(Block, TPlanKind::ComplexFft));
  EXPECT_FALSE(LibC::IsLivePlan(Block, TPlanKind::ComplexFft));
  EXPECT_EQ(LibC::LivePlanCount(), Before);
}

// Enough plans to grow the record several times, then churn that rebuilds it:
// every recorded address stays found, every forgotten one is gone.
TEST(PlanRegistry, GrowingAndRebuildingKeepsEveryPlan)
{
  const long Before = LibC::LivePlanCount();
  constexpr std::size_t Count = 3000;
  std::vector<std::uint64_t> Blocks(4 * Count); // 32-byte steps, none of them a plan
  const auto Address = [&](std::size_t I) { return static_cast<const void*>(&Blocks[4 * I]); };
  for (std::size_t I = 0; I < Count; ++I)
    ASSERT_TRUE(LibC::RegisterPlan(Address(I), I % 2 ? TPlanKind::Fir : TPlanKind::RealFft));
  EXPECT_EQ(LibC::LivePlanCount(), Before + long(Count));
  for (int Round = 0; Round < 20; ++Round) // forget and record the first half again and again
    for (std::size_t I = 0; I < Count / 2; ++I) {
      const TPlanKind Kind = I % 2 ? TPlanKind::Fir : TPlanKind::RealFft;
      ASSERT_TRUE(LibC::UnregisterPlan(Address(I), Kind));
      ASSERT_TRUE(LibC::RegisterPlan(Address(I), Kind));
    }
  for (std::size_t I = 0; I < Count; I += 3) {
    ASSERT_TRUE(LibC::UnregisterPlan(Address(I), I % 2 ? TPlanKind::Fir : TPlanKind::RealFft));
  }
  std::size_t Wrong = 0;
  for (std::size_t I = 0; I < Count; ++I) {
    const TPlanKind Kind = I % 2 ? TPlanKind::Fir : TPlanKind::RealFft;
    Wrong += LibC::IsLivePlan(Address(I), Kind) != (I % 3 != 0);
  }
  EXPECT_EQ(Wrong, 0u);
  for (std::size_t I = 0; I < Count; ++I) {
    if (I % 3 != 0) {
      ASSERT_TRUE(LibC::UnregisterPlan(Address(I), I % 2 ? TPlanKind::Fir : TPlanKind::RealFft));
    }
  }
  EXPECT_EQ(LibC::LivePlanCount(), Before);
}

// Threads that each make, run and free batches of their own plans (so that the
// record grows and is rebuilt meanwhile), while all of them also run one
// shared plan and probe a block that is no plan.
TEST(PlanRegistry, ThreadsMakingRunningAndFreeingPlansKeepTheRecordExact)
{
  const long Before = LibC::LivePlanCount();
  IppsFFTSpec_C_64fc* Shared = nullptr;
  ASSERT_EQ(LibC::ippsFFTInitAlloc_C_64fc(&Shared, 3, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNoErr);
  alignas(32) unsigned char NotAPlan[256] = {};
  constexpr int Threads = 4, Rounds = 600;
  std::atomic<int> Failures{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      Ipp64fc Data[8] = {};
      Data[0] = {1, 0};
      double Real[10] = {1};
      const double Taps[3] = {1, 2, 3};
      const auto Fail = [&](bool ABad) { Failures += ABad ? 1 : 0; };
      std::vector<IppsFFTSpec_C_64fc*> Batch;
      for (int R = 0; R < Rounds; ++R) {
        switch ((R + T) % 3) {
        case 0: {
          IppsFFTSpec_C_64fc* Own = nullptr;
          Fail(LibC::ippsFFTInitAlloc_C_64fc(&Own, 3, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone) != ippStsNoErr);
          Batch.push_back(Own);
          for (IppsFFTSpec_C_64fc* P : Batch)
            Fail(LibC::ippsFFTFwd_CToC_64fc(Data, Data, P, nullptr) != ippStsNoErr);
          if (Batch.size() == 40) {
            for (IppsFFTSpec_C_64fc* P : Batch) {
              Fail(LibC::ippsFFTInv_CToC_64fc(Data, Data, P, nullptr) != ippStsNoErr);
              Fail(LibC::ippsFFTFree_C_64fc(P) != ippStsNoErr);
            }
            Batch.clear();
          }
          break;
        }
        case 1: {
          IppsFFTSpec_R_64f* Own = nullptr;
          Fail(LibC::ippsFFTInitAlloc_R_64f(&Own, 3, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone) != ippStsNoErr);
          Fail(LibC::ippsFFTFwd_RToCCS_64f(Real, Real, Own, nullptr) != ippStsNoErr);
          Fail(LibC::ippsFFTFree_R_64f(Own) != ippStsNoErr);
          break;
        }
        default: {
          IppsFIRState_64f* Own = nullptr;
          Fail(LibC::ippsFIRInitAlloc_64f(&Own, Taps, 3, nullptr) != ippStsNoErr);
          Fail(LibC::ippsFIR_64f(Real, Real, 8, Own) != ippStsNoErr);
          Fail(LibC::ippsFIRFree_64f(Own) != ippStsNoErr);
          break;
        }
        }
        Ipp64fc Out[8];
        Fail(LibC::ippsFFTFwd_CToC_64fc(Data, Out, Shared, nullptr) != ippStsNoErr);
        Fail(LibC::ippsFFTFwd_CToC_64fc(Data, Out, reinterpret_cast<IppsFFTSpec_C_64fc*>(NotAPlan), nullptr) !=
             ippStsContextMatchErr);
      }
      for (IppsFFTSpec_C_64fc* P : Batch)
        Fail(LibC::ippsFFTFree_C_64fc(P) != ippStsNoErr);
    });
  for (std::thread& T : Pool)
    T.join();
  EXPECT_EQ(Failures.load(), 0);
  EXPECT_EQ(LibC::ippsFFTFree_C_64fc(Shared), ippStsNoErr);
  EXPECT_EQ(LibC::LivePlanCount(), Before);
}

} // namespace
