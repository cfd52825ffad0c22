// Helpers of the pin tests: two test stream types with their interfaces, a
// recording sink, a component with a lock, an input and an output (which can
// pass what it receives on), a converter between the two types and a
// recording listener. The types and the converter are registered once,
// before any test runs, as module start-up would.
#pragma once

#include "pins/XNPins.h"
#include "pins/XNStdTypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace PinTests {

inline constexpr TGUID KRealType = MakeGUID("{6E0A4C2B-1D3F-4A5B-8C7D-9E0F1A2B3C4D}");
inline constexpr TGUID KIntType = MakeGUID("{7F1B5D3C-2E4A-4B6C-9D8E-0F1A2B3C4D5E}");
inline constexpr TGUID KUnknownType = MakeGUID("{0123ABCD-4567-89EF-0123-456789ABCDEF}");

/// The interface of the test real type.
struct IXNTestRealStream : virtual IXNStream
{
  static constexpr TGUID IID = KRealType;
  using TParent = IXNStream;
  virtual TXNNotifyResult ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState) = 0;
};

/// The interface of the test integer type.
struct IXNTestIntStream : virtual IXNStream
{
  static constexpr TGUID IID = KIntType;
  using TParent = IXNStream;
  virtual TXNNotifyResult ReceiveInt(IXNNotifyOperation* AOperation, TXNNotifyState AState) = 0;
};

/// The registry's send functions of the two types.
TXNNotifyResult SendReal(TXNPin* ASender, IXNStream* AHandler, PDataTypeID ADataTypeID,
                         IXNNotifyOperation* AOperation, TXNNotifyState AState);
TXNNotifyResult SendInt(TXNPin* ASender, IXNStream* AHandler, PDataTypeID ADataTypeID,
                        IXNNotifyOperation* AOperation, TXNNotifyState AState);

/// One delivery a sink received.
struct TDelivery
{
  TGUID Type;
  Cardinal OperationID;
  TXNNotifyState State;
};

/// A sink that accepts the real type, the integer type or both, and records
/// what it gets. OnReceive (optional) answers instead of Result.
class TTestSink : public TXNSinkPin, public virtual IXNTestRealStream, public virtual IXNTestIntStream
{
  ZR_CLASS(TTestSink, TXNSinkPin)
public:
  TTestSink(TPersistent* AOwner, TRef<IXNLock> AOwnerLock, Boolean AAcceptReal = true,
            Boolean AAcceptInt = false);

  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState) override;
  TXNNotifyResult ReceiveInt(IXNNotifyOperation* AOperation, TXNNotifyState AState) override;

  std::vector<TDelivery> Deliveries() const;
  Integer DeliveryCount() const;
  void ClearDeliveries();

  Boolean AcceptReal, AcceptInt;
  TXNNotifyResult Result;
  std::function<TXNNotifyResult(TTestSink&, IXNNotifyOperation*, TXNNotifyState)> OnReceive;

private:
  TXNNotifyResult Receive(const TGUID& AType, IXNNotifyOperation* AOperation, TXNNotifyState AState);
  mutable std::mutex FLock;
  std::vector<TDelivery> FDeliveries; // guarded by FLock
};

/// A source that implements the real type itself, so that its sinks can
/// send back to it; it records what comes back.
class TTestAnsweringSource : public TXNSourcePin, public virtual IXNTestRealStream
{
  ZR_CLASS(TTestAnsweringSource, TXNSourcePin)
public:
  using TXNSourcePin::TXNSourcePin;
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override;
  TXNNotifyResult ReceiveReal(IXNNotifyOperation* AOperation, TXNNotifyState AState) override;
  std::vector<TDelivery> Received;
};

/// A component with its own lock, an input (real) and an output (real),
/// published as Input and Output. With Forward set, what the input receives
/// is sent on through the output (a pass-through).
class TTestBox : public TComponent
{
  ZR_CLASS(TTestBox, TComponent)
public:
  explicit TTestBox(TComponent* AOwner);
  ~TTestBox() override;

  TTestSink* GetInput() const { return FInput.get(); }
  TXNSourcePin* GetOutput() const { return FOutput.get(); }

  const TRef<TXNLock> FLock;
  TObjectPtr<TTestSink> FInput;
  TObjectPtr<TXNSourcePin> FOutput;
  Boolean Forward = false;
};

/// A converter from the integer type to the real type: passes every
/// operation on and counts them.
class TTestIntToReal : public TXNFormatConverter
{
  ZR_CLASS(TTestIntToReal, TXNFormatConverter)
public:
  explicit TTestIntToReal(TComponent* AOwner);
  ~TTestIntToReal() override;
  Integer Converted = 0;
  static inline Integer Live = 0;
};

/// Records listener events as text: "Created", "Changed", ...
class TRecordingListener : public TXNListener
{
public:
  void PinCreated(TXNBasicPin*) override { Add("Created"); }
  void PinDestroying(TXNBasicPin*, Boolean) override { Add("Destroying"); }
  void PinChanged(TXNBasicPin*) override { Add("Changed"); }
  void PinConnected(TXNBasicPin*, TXNPinObject*) override { Add("Connected"); }
  void PinDisconnecting(TXNBasicPin*, TXNPinObject*) override { Add("Disconnecting"); }
  std::vector<std::string> Events() const
  {
    std::lock_guard<std::mutex> G(FLock);
    return FEvents;
  }
  Integer Count(const std::string& AEvent) const;

private:
  void Add(const char* AEvent)
  {
    std::lock_guard<std::mutex> G(FLock);
    FEvents.emplace_back(AEvent);
  }
  mutable std::mutex FLock;
  std::vector<std::string> FEvents;
};

/// A source pin owned by AOwner with the real type (served by the
/// registry's send function).
TObjectPtr<TXNSourcePin> MakeRealSource(TComponent* AOwner, TRef<IXNLock> ALock = nullptr,
                                        Integer AMaxConnections = 0);

} // namespace PinTests
