// Shared by the tests of the classifier pins: sinks that record what reaches
// them, a source of feature vectors, and a host component that owns them.
// The host goes last: every pin is freed before it.
#pragma once

#include "buffers/QDStreamTypes.h"
#include "classifier/ZRStreamTypes.h"
#include "pins/XNStdTypes.h"

#include <memory>
#include <utility>
#include <vector>

namespace ClassifierPinFixtures {

/// What a buffer sink received: the values of every supplied buffer, the
/// buffer objects themselves, and how many operations of other kinds came.
class TBufferRecorder : public TObject
{
public:
  TXNNotifyResult Received(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/, IXNNotifyOperation* AOperation,
                           TXNNotifyState /*State*/)
  {
    if (auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(AOperation)) {
      const TRef<IQDRealBuffer> Buffer = Cast<IQDRealBuffer>(Supplied->Buffer);
      const Real* P = Buffer->Read();
      Values.emplace_back(P, P + Buffer->GetSize());
      Buffers.push_back(Buffer);
    } else {
      ++Others;
    }
    return {};
  }
  TQDOperationEvent Event() { return MakeEvent<&TBufferRecorder::Received>(this); }

  std::vector<std::vector<Real>> Values;
  std::vector<TRef<IQDRealBuffer>> Buffers;
  Integer Others = 0;
};

/// What a real value sink received.
class TRealRecorder : public TObject
{
public:
  void Changed(TXNPin* /*Sender*/, Real AValue) { Values.push_back(AValue); }
  TXNRealChangeEvent Event() { return MakeEvent<&TRealRecorder::Changed>(this); }
  std::vector<Real> Values;
};

/// A component that owns test pins; the pins go first.
class THost
{
public:
  THost() : Owner(NewObject<TComponent>(nullptr)) {}
  ~THost()
  {
    while (!Pins.empty())
      Pins.pop_back();
  }

  /// A new pin of class T owned by the host (freed with it), made from
  /// AArgs after the owner.
  template <class T, class... TArgs>
  T* Make(TArgs&&... AArgs)
  {
    TObjectPtr<T> Pin(NewObject<T>(Owner.get(), std::forward<TArgs>(AArgs)...));
    T* Raw = Pin.get();
    Pins.emplace_back(Pin.release());
    return Raw;
  }

  TObjectPtr<TComponent> Owner;
  std::vector<TObjectPtr<TXNBasicPin>> Pins; // freed last made first
};

} // namespace ClassifierPinFixtures
