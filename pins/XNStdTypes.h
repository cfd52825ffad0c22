//===- pins/XNStdTypes.h - Notify operations --------------------*- C++ -*-===//
///
/// \file
/// The notify operations that travel over links. The kind of an operation is
/// its class: a receiver asks the operation for its object and tests the
/// class, and a test for a class matches every class derived from it.
///
/// \code
///   Source->Notify(XNNewOperation<TXNSuppliedRealOperation>(2.5));
///   // in a receiver:
///   if (auto* Real = XNOperationAs<TXNSuppliedRealOperation>(Operation))
///     Use(Real->Value);         // also a value-range operation's value
/// \endcode
///
/// Operations that carry a value are supplied operations; the others are
/// control signals (a clock tick, start, stop). The typed pins and the
/// standard converters build on these.
///
/// Thread safety: operations are immutable after construction and may be
/// shared by any threads.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNPins.h"

#include <string>

/// A clock tick; every supplied operation is one too.
class TXNClockOperation : public TXNNotifyOperation
{
public:
  TXNClockOperation() = default;
};

/// An operation that carries a value.
class TXNSuppliedOperation : public TXNClockOperation
{
public:
  TXNSuppliedOperation() = default;
};

class TXNSuppliedSingleOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedSingleOperation(Single AValue) : Value(AValue) {}
  const Single Value;
};

class TXNSuppliedStringOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedStringOperation(std::string AValue) : Value(std::move(AValue)) {}
  const std::string Value;
};

class TXNSuppliedRealOperation : public TXNSuppliedOperation
{
public:
  explicit TXNSuppliedRealOperation(Real AValue) : Value(AValue) {}
  const Real Value;
};

/// A real value with its range: a receiver that understands only real values
/// reads Value.
class TXNSuppliedRealValueRangeOperation : public TXNSuppliedRealOperation
{
public:
  TXNSuppliedRealValueRangeOperation(Real AValue, Real AMin, Real AMax)
      : TXNSuppliedRealOperation(AValue), Min(AMin), Max(AMax)
  {
  }
  const Real Min;
  const Real Max;
};

/// A range without a value; not a real operation.
class TXNSuppliedRealRangeOperation : public TXNSuppliedOperation
{
public:
  TXNSuppliedRealRangeOperation(Real AMin, Real AMax) : Min(AMin), Max(AMax) {}
  const Real Min;
  const Real Max;
};

/// Names the object that pumps a chain (not owned).
class TXNMasterPumpOperation : public TXNNotifyOperation
{
public:
  explicit TXNMasterPumpOperation(TObject* APump) : Pump(APump) {}
  TObject* const Pump;
};

class TXNStartOperation : public TXNNotifyOperation
{
public:
  TXNStartOperation() = default;
};

class TXNStartRateOperation : public TXNStartOperation
{
public:
  explicit TXNStartRateOperation(Single ARate) : Rate(ARate) {}
  const Single Rate;
};

class TXNStopOperation : public TXNNotifyOperation
{
public:
  TXNStopOperation() = default;
};

/// A stop at the end of the data; a stop too.
class TXNEndStopOperation : public TXNStopOperation
{
public:
  TXNEndStopOperation() = default;
};

/// The end of a file without a stop; not a stop.
class TXNFileEndNoStopOperation : public TXNNotifyOperation
{
public:
  TXNFileEndNoStopOperation() = default;
};
