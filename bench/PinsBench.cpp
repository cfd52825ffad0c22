// A send through pins beside gst_pad_push, the reference, in the same run:
// - BM_SendOneLink: a source sends a prebuilt operation to one linked sink
//   whose stream interface does nothing; both pins have their component's
//   lock as owner lock. BM_GstPadPushOneLink pushes a buffer to a linked
//   sink pad whose chain function drops it.
// - BM_SendOneLinkOwnerHeld: the same while the sender holds its component's
//   lock, which the send gives up around the call and takes back.
// - BM_SendTwoHops: source, a pass-through component (its sink sends on
//   through its own source), sink; BM_GstPadPushTwoHops the same with pads.
// - BM_SendUnlinked: a source with no sink and no state link.
// - BM_StateNotifyThreeMembers: a source notifies the state link it shares
//   with two sinks (no direct sinks): two deliveries, as the two hops of
//   BM_GstPadPushTwoHops, its reference.
// - BM_NewOperation: making (and dropping) the operation, which belongs to
//   the sender and is not part of the sends above.
// - BM_SubmitRealLinked: TXNRealSourcePin::SubmitReal to one linked
//   TXNRealSinkPin, making the operation included; beside
//   BM_GstPadPushOneLink.
// - BM_SubmitRealThroughConverter: an integer source to a real sink through
//   TXNIntToRealFormatConverter (two sends, two operations); beside
//   BM_GstPadPushTwoHops.
// - BM_SubmitBufferOneLink: TQDXNRealSourcePin::SubmitBuffer of a 2-value
//   real buffer to one linked TQDXNRealSinkPin whose handler reads the
//   buffer (the operation and its own buffer object made each time); beside
//   BM_GstPadPushOneLink.
// - BM_SubmitBufferThroughConverter: an integer buffer source to a real
//   buffer sink through TQDXNIntToRealFormatConverter (a new real buffer per
//   send, two operations); beside BM_GstPadPushTwoHops.
// - BM_NewBufferOperation: making (and dropping) the buffer operation of a
//   SubmitBuffer, its own buffer object included.
// - BM_SubmitBufferUnlinked: SubmitBuffer with no sink, which must cost next
//   to nothing: a classifier submits its scores on every prediction.
#include "buffers/QDStreamTypes.h"
#include "pins/XNPins.h"
#include "pins/XNStateLinks.h"
#include "pins/XNStdTypes.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

namespace {

// -- Pins -------------------------------------------------------------------

constexpr TGUID KBenchType = MakeGUID("{3C2B1A09-8F7E-4D6C-B5A4-938271605F4E}");

struct IBenchStream : virtual IXNStream
{
  static constexpr TGUID IID = KBenchType;
  using TParent = IXNStream;
  virtual TXNNotifyResult Receive(IXNNotifyOperation* AOperation, TXNNotifyState AState) = 0;
};

/// A sink whose stream interface does nothing, or (with Next set) sends on
/// through Next.
class TBenchSink : public TXNSinkPin, public virtual IBenchStream
{
  ZR_CLASS(TBenchSink, TXNSinkPin)
public:
  using TXNSinkPin::TXNSinkPin;
  std::int32_t QueryInterface(const TGUID& AIID, void** AObj) noexcept override
  {
    if (QueryInterfaceOf<IBenchStream>(this, AIID, AObj))
      return S_OK;
    return TXNSinkPin::QueryInterface(AIID, AObj);
  }
  TXNNotifyResult Receive(IXNNotifyOperation* AOperation, TXNNotifyState) override
  {
    if (Next)
      Next->Notify(AOperation);
    return {};
  }
  TXNSourcePin* Next = nullptr;
};
ZR_PUBLISHED(TBenchSink)

/// A source whose submit function hands the operation to IBenchStream.
class TBenchSource : public TXNSourcePin
{
  ZR_CLASS(TBenchSource, TXNSourcePin)
public:
  TBenchSource(TComponent* AOwner, TRef<IXNLock> ALock) : TXNSourcePin(AOwner, std::move(ALock))
  {
    AddType(KBenchType, MakeEvent<&TBenchSource::Submit>(this));
  }
  TXNNotifyResult Submit(IXNStream* AHandler, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState AState)
  {
    TRef<IBenchStream> S = Query<IBenchStream>(AHandler);
    return S ? S->Receive(AOperation, AState) : TXNNotifyResult{};
  }
};
ZR_PUBLISHED(TBenchSource)

/// A component with its lock, as the pins' owner lock.
struct TBenchComponent
{
  TObjectPtr<TComponent> Component{NewObject<TComponent>(nullptr)};
  TRef<TXNLock> Lock = TXNLock::Create();
  TObjectPtr<TBenchSink> Input{NewObject<TBenchSink>(Component.get(), TRef<IXNLock>(Lock.Get()))};
  TObjectPtr<TBenchSource> Output{NewObject<TBenchSource>(Component.get(), TRef<IXNLock>(Lock.Get()))};
  ~TBenchComponent()
  {
    Input.reset();
    Output.reset();
  }
};

void BM_SendOneLink(benchmark::State& AState)
{
  TBenchComponent A, B;
  A.Output->Connect(B.Input.get());
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Output->Notify(Op.Get()));
}
BENCHMARK(BM_SendOneLink);

void BM_SendOneLinkOwnerHeld(benchmark::State& AState)
{
  TBenchComponent A, B;
  A.Output->Connect(B.Input.get());
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  TRef<IXNLockSection> Held = A.Lock->WriteLock();
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Output->Notify(Op.Get()));
}
BENCHMARK(BM_SendOneLinkOwnerHeld);

void BM_SendTwoHops(benchmark::State& AState)
{
  TBenchComponent A, Pass, B;
  A.Output->Connect(Pass.Input.get());
  Pass.Output->Connect(B.Input.get());
  Pass.Input->Next = Pass.Output.get();
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Output->Notify(Op.Get()));
}
BENCHMARK(BM_SendTwoHops);

void BM_SendUnlinked(benchmark::State& AState)
{
  TBenchComponent A;
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Output->Notify(Op.Get()));
}
BENCHMARK(BM_SendUnlinked);

void BM_StateNotifyThreeMembers(benchmark::State& AState)
{
  TBenchComponent A, B, C;
  if (!A.Output->ConnectByState(B.Input.get()) || !C.Input->ConnectToState(A.Output->GetConnectedDispatcher())) {
    AState.SkipWithError("the state link was refused");
    return;
  }
  TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Output->Notify(Op.Get()));
  A.Output->Disconnect();
}
BENCHMARK(BM_StateNotifyThreeMembers);

void BM_NewOperation(benchmark::State& AState)
{
  for (auto _ : AState) {
    TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedRealOperation>(1.0);
    benchmark::DoNotOptimize(Op.Get());
  }
}
BENCHMARK(BM_NewOperation);

// -- Typed pins ----------------------------------------------------------------

/// A component with its lock and the typed pins of one side of a link.
template <class TPin>
struct TTypedEnd
{
  TObjectPtr<TComponent> Component{NewObject<TComponent>(nullptr)};
  TRef<TXNLock> Lock = TXNLock::Create();
  TObjectPtr<TPin> Pin{NewObject<TPin>(Component.get(), TRef<IXNLock>(Lock.Get()))};
  ~TTypedEnd() { Pin.reset(); }
};

void BM_SubmitRealLinked(benchmark::State& AState)
{
  TTypedEnd<TXNRealSourcePin> A;
  TTypedEnd<TXNRealSinkPin> B;
  A.Pin->Connect(B.Pin.get());
  Real V = 0;
  for (auto _ : AState)
    A.Pin->SubmitReal(V += 1.0);
  if (B.Pin->GetValue() != V)
    AState.SkipWithError("the sink missed a value");
}
BENCHMARK(BM_SubmitRealLinked);

void BM_SubmitRealThroughConverter(benchmark::State& AState)
{
  TTypedEnd<TXNIntegerSourcePin> A;
  TTypedEnd<TXNRealSinkPin> B;
  A.Pin->Connect(B.Pin.get());
  if (!B.Pin->GetFormatConverter())
    AState.SkipWithError("no converter in between");
  Integer V = 0;
  for (auto _ : AState)
    A.Pin->SubmitInteger(++V);
  if (B.Pin->GetValue() != V)
    AState.SkipWithError("the sink missed a value");
}
BENCHMARK(BM_SubmitRealThroughConverter);

// -- Buffer pins ---------------------------------------------------------------

/// A buffer pin's owner: reads the first value of every buffer it gets.
class TBufferReader : public TObject
{
public:
  TXNNotifyResult Received(TXNBasicPin*, PDataTypeID, IXNNotifyOperation* AOperation, TXNNotifyState)
  {
    if (auto* S = XNOperationAs<TXNSuppliedBufferOperation>(AOperation)) {
      const TRef<IQDRealBuffer> B = Query<IQDRealBuffer>(S->Buffer);
      if (B && B->GetSize() != 0)
        Sum += B->Read()[0];
    }
    return {};
  }
  Real Sum = 0;
};

/// A component with its lock and one buffer pin made from AArgs.
template <class TPin>
struct TBufferEnd
{
  TObjectPtr<TComponent> Component{NewObject<TComponent>(nullptr)};
  TRef<TXNLock> Lock = TXNLock::Create();
  TObjectPtr<TPin> Pin;
  template <class... TArgs>
  explicit TBufferEnd(TArgs... AArgs) : Pin(NewObject<TPin>(Component.get(), TRef<IXNLock>(Lock.Get()), AArgs...))
  {
  }
  ~TBufferEnd() { Pin.reset(); }
};

void BM_SubmitBufferOneLink(benchmark::State& AState)
{
  TBufferReader Reader;
  TBufferEnd<TQDXNRealSourcePin> A;
  TBufferEnd<TQDXNRealSinkPin> B(MakeEvent<&TBufferReader::Received>(&Reader));
  A.Pin->Connect(B.Pin.get());
  const Real Values[] = {1.0, 2.0};
  const TRef<IQDData> Buffer = TQDRealBuffer::CreateData(Values, 2);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Pin->SubmitBuffer(Buffer.Get()));
  if (Reader.Sum != static_cast<Real>(AState.iterations()))
    AState.SkipWithError("the sink missed a buffer");
}
BENCHMARK(BM_SubmitBufferOneLink);

void BM_SubmitBufferThroughConverter(benchmark::State& AState)
{
  TBufferReader Reader;
  TBufferEnd<TQDXNIntegerSourcePin> A;
  TBufferEnd<TQDXNRealSinkPin> B(MakeEvent<&TBufferReader::Received>(&Reader));
  A.Pin->Connect(B.Pin.get());
  if (!B.Pin->GetFormatConverter())
    AState.SkipWithError("no converter in between");
  const Integer Values[] = {1, 2};
  const TRef<IQDData> Buffer = TQDIntegerBuffer::CreateData(Values, 2);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Pin->SubmitBuffer(Buffer.Get()));
  if (Reader.Sum != static_cast<Real>(AState.iterations()))
    AState.SkipWithError("the sink missed a buffer");
}
BENCHMARK(BM_SubmitBufferThroughConverter);

// The buffer operation alone: made for a 2-value real buffer (its own buffer
// object sharing the block) and released, as every linked SubmitBuffer does.
void BM_NewBufferOperation(benchmark::State& AState)
{
  const Real Values[] = {1.0, 2.0};
  const TRef<IQDData> Buffer = TQDRealBuffer::CreateData(Values, 2);
  for (auto _ : AState) {
    TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedBufferOperation>(Buffer.Get());
    benchmark::DoNotOptimize(Op.Get());
  }
}
BENCHMARK(BM_NewBufferOperation);

void BM_SubmitBufferUnlinked(benchmark::State& AState)
{
  TBufferEnd<TQDXNRealSourcePin> A;
  const Real Values[] = {1.0, 2.0};
  const TRef<IQDData> Buffer = TQDRealBuffer::CreateData(Values, 2);
  for (auto _ : AState)
    benchmark::DoNotOptimize(A.Pin->SubmitBuffer(Buffer.Get()));
}
BENCHMARK(BM_SubmitBufferUnlinked);

// -- GStreamer ---------------------------------------------------------------

GstFlowReturn DropChain(GstPad*, GstObject*, GstBuffer* ABuffer)
{
  gst_buffer_unref(ABuffer);
  return GST_FLOW_OK;
}

GstFlowReturn PassChain(GstPad* APad, GstObject*, GstBuffer* ABuffer)
{
  return gst_pad_push(static_cast<GstPad*>(gst_pad_get_element_private(APad)), ABuffer);
}

gboolean DropEvent(GstPad*, GstObject*, GstEvent* AEvent)
{
  gst_event_unref(AEvent);
  return TRUE;
}

/// A linked, active pair of pads; the sink drops or passes on to ANext.
struct TGstLink
{
  GstPad* Src;
  GstPad* Sink;
  TGstLink(GstPad* ANext = nullptr)
  {
    Src = gst_pad_new("src", GST_PAD_SRC);
    Sink = gst_pad_new("sink", GST_PAD_SINK);
    gst_pad_set_chain_function(Sink, ANext ? PassChain : DropChain);
    gst_pad_set_event_function(Sink, DropEvent);
    gst_pad_set_element_private(Sink, ANext);
    gst_pad_set_active(Src, TRUE);
    gst_pad_set_active(Sink, TRUE);
    gst_pad_link(Src, Sink);
    // The sticky events a stream starts with, so that pushing warns of nothing.
    gst_pad_push_event(Src, gst_event_new_stream_start("bench"));
    GstCaps* Caps = gst_caps_new_empty_simple("application/x-bench");
    gst_pad_push_event(Src, gst_event_new_caps(Caps));
    gst_caps_unref(Caps);
    GstSegment Segment;
    gst_segment_init(&Segment, GST_FORMAT_BYTES);
    gst_pad_push_event(Src, gst_event_new_segment(&Segment));
  }
  ~TGstLink()
  {
    gst_pad_unlink(Src, Sink);
    gst_pad_set_active(Src, FALSE);
    gst_pad_set_active(Sink, FALSE);
    gst_object_unref(Src);
    gst_object_unref(Sink);
  }
};

void GstStart()
{
  static const bool Started = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)Started;
}

void BM_GstPadPushOneLink(benchmark::State& AState)
{
  GstStart();
  TGstLink L;
  GstBuffer* Buffer = gst_buffer_new();
  for (auto _ : AState)
    benchmark::DoNotOptimize(gst_pad_push(L.Src, gst_buffer_ref(Buffer)));
  gst_buffer_unref(Buffer);
}
BENCHMARK(BM_GstPadPushOneLink);

void BM_GstPadPushTwoHops(benchmark::State& AState)
{
  GstStart();
  TGstLink Second;
  TGstLink First(Second.Src);
  GstBuffer* Buffer = gst_buffer_new();
  for (auto _ : AState)
    benchmark::DoNotOptimize(gst_pad_push(First.Src, gst_buffer_ref(Buffer)));
  gst_buffer_unref(Buffer);
}
BENCHMARK(BM_GstPadPushTwoHops);

} // namespace
