//===- primitives/LibCPlanRegistry.h - The live plans of the built-ins -*- C++ -*-===//
///
/// \file
/// The FFT and FIR entries hand their callers opaque plans (`IppsFFTSpec_C_64fc`,
/// `IppsFFTSpec_R_64f`, `IppsFIRState_64f`) and promise ippStsContextMatchErr for
/// one that is not a live plan of the right kind: never made by the built-in,
/// made for the other entry family, or already freed. Reading a mark inside the
/// plan cannot keep that promise (on a freed plan the read is itself a use after
/// free), so the built-ins record every plan they hand out here, by address and
/// kind, and ask before they touch one.
///
/// An address is a plan's only name: once a plan is freed the heap may give the
/// same address to the next plan, and the stale pointer then names that one.
/// The registry only makes sure that no entry reads memory that is not a live
/// plan of the kind it expects.
///
/// Thread safety: MT safe. Recording and forgetting take one process-wide
/// mutex; asking takes no lock (a few loads, every transform asks), so plans
/// used on several threads at once are checked side by side. Freeing a plan
/// while another thread runs it stays the caller's fault, as with any object.
/// Lock order: that mutex is the only lock of the primitives and a leaf;
/// nothing else is locked while it is held.
///
//===----------------------------------------------------------------------===//
#pragma once

namespace LibC {

/// The families of entries that share a plan or state.
enum class TPlanKind : unsigned char {
  ComplexFft, ///< IppsFFTSpec_C_64fc
  RealFft,    ///< IppsFFTSpec_R_64f
  Fir,        ///< IppsFIRState_64f
};

/// Records APlan, just made, as live. APlan must be aligned to 4 bytes at least
/// (plans are 32-byte aligned). False when the record cannot grow (no memory);
/// the caller then releases the plan and reports ippStsMemAllocErr.
bool RegisterPlan(const void* APlan, TPlanKind AKind) noexcept;
/// Forgets APlan when it is live and of AKind, and says so; otherwise changes
/// nothing and returns false. Call it before the plan's memory is released.
bool UnregisterPlan(const void* APlan, TPlanKind AKind) noexcept;
/// True while APlan is live and of AKind. Never reads *APlan.
bool IsLivePlan(const void* APlan, TPlanKind AKind) noexcept;

/// Test hook: the number of live plans, process-wide.
long LivePlanCount() noexcept;

} // namespace LibC
