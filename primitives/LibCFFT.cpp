// Built-ins of the FFT entries: the engine of QDFFTEngine.cpp with the kernels
// of the widest instruction set this processor runs. The engine needs no work
// memory, so the Buffer argument is not used (null is fine).
//
// The entries' callers may pass any pointer as a plan: every plan handed out
// is recorded in the plan registry, and a plan that is not live and of the
// entry's kind (never made here, made for the other transform, already freed)
// gets ippStsContextMatchErr without being read.
#include "primitives/LibCDispatcher.h"
#include "primitives/LibCPlanRegistry.h"
#include "primitives/QDFFTEngine.h"

using LibC::TPlanKind;

namespace {

// A plan just made by the engine, recorded; without room in the registry the
// plan is released again and *ASpec left alone.
template <class TSpec>
IppStatus Register(IppStatus AStatus, TSpec* APlan, TSpec** ASpec, TPlanKind AKind)
{
  if (AStatus != ippStsNoErr)
    return AStatus;
  if (!LibC::RegisterPlan(APlan, AKind)) {
    QDFFT::Free(APlan);
    return ippStsMemAllocErr;
  }
  *ASpec = APlan;
  return ippStsNoErr;
}

template <class TSpec>
IppStatus Unregister(TSpec* ASpec, TPlanKind AKind)
{
  if (!ASpec)
    return ippStsNullPtrErr;
  if (!LibC::UnregisterPlan(ASpec, AKind))
    return ippStsContextMatchErr;
  return QDFFT::Free(ASpec);
}

// Null pointers first, then the plan.
bool Live(const void* ASrc, const void* ADst, const void* ASpec, TPlanKind AKind, IppStatus& AStatus)
{
  if (!ASrc || !ADst || !ASpec) {
    AStatus = ippStsNullPtrErr;
    return false;
  }
  if (!LibC::IsLivePlan(ASpec, AKind)) {
    AStatus = ippStsContextMatchErr;
    return false;
  }
  return true;
}

} // namespace

IppStatus LibC::ippsFFTInitAlloc_R_64f(IppsFFTSpec_R_64f** FFTSpec, int Order, int Flag,
                                       IppHintAlgorithm)
{
  IppsFFTSpec_R_64f* Plan = nullptr;
  const IppStatus Status = QDFFT::InitAllocR(FFTSpec ? &Plan : nullptr, Order, Flag);
  return Register(Status, Plan, FFTSpec, TPlanKind::RealFft);
}

IppStatus LibC::ippsFFTInitAlloc_C_64fc(IppsFFTSpec_C_64fc** FFTSpec, int Order, int Flag,
                                        IppHintAlgorithm)
{
  IppsFFTSpec_C_64fc* Plan = nullptr;
  const IppStatus Status = QDFFT::InitAllocC(FFTSpec ? &Plan : nullptr, Order, Flag);
  return Register(Status, Plan, FFTSpec, TPlanKind::ComplexFft);
}

IppStatus LibC::ippsFFTFree_R_64f(IppsFFTSpec_R_64f* FFTSpec)
{
  return Unregister(FFTSpec, TPlanKind::RealFft);
}

IppStatus LibC::ippsFFTFree_C_64fc(IppsFFTSpec_C_64fc* FFTSpec)
{
  return Unregister(FFTSpec, TPlanKind::ComplexFft);
}

IppStatus LibC::ippsFFTFwd_RToCCS_64f(const Ipp64f* Src, Ipp64f* Dst,
                                      const IppsFFTSpec_R_64f* FFTSpec, Ipp8u*)
{
  IppStatus Status;
  if (!Live(Src, Dst, FFTSpec, TPlanKind::RealFft, Status))
    return Status;
  return QDFFT::FwdRToCCS(Src, Dst, FFTSpec);
}

IppStatus LibC::ippsFFTInv_CCSToR_64f(const Ipp64f* Src, Ipp64f* Dst,
                                      const IppsFFTSpec_R_64f* FFTSpec, Ipp8u*)
{
  IppStatus Status;
  if (!Live(Src, Dst, FFTSpec, TPlanKind::RealFft, Status))
    return Status;
  return QDFFT::InvCCSToR(Src, Dst, FFTSpec);
}

IppStatus LibC::ippsFFTFwd_CToC_64fc(const Ipp64fc* Src, Ipp64fc* Dst,
                                     const IppsFFTSpec_C_64fc* FFTSpec, Ipp8u*)
{
  IppStatus Status;
  if (!Live(Src, Dst, FFTSpec, TPlanKind::ComplexFft, Status))
    return Status;
  return QDFFT::FwdCToC(Src, Dst, FFTSpec);
}

IppStatus LibC::ippsFFTInv_CToC_64fc(const Ipp64fc* Src, Ipp64fc* Dst,
                                     const IppsFFTSpec_C_64fc* FFTSpec, Ipp8u*)
{
  IppStatus Status;
  if (!Live(Src, Dst, FFTSpec, TPlanKind::ComplexFft, Status))
    return Status;
  return QDFFT::InvCToC(Src, Dst, FFTSpec);
}

// A CCS spectrum of LenDst / 2 + 1 values becomes the full one of LenDst.
IppStatus LibC::ippsConjCcs_64fc_I(Ipp64fc* SrcDst, int LenDst)
{
  return QDFFT::ConjCcs(SrcDst, LenDst);
}
