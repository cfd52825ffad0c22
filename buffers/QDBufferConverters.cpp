// The eight buffer format converters. Each makes its output pin, then its
// input pin with the conversion as the input's event, both owned by the
// converter with its lock as their owner lock (TQDXNFormatConverter::MakePins).
#include "buffers/QDStreamTypes.h"

#include <typeinfo>

// ---------------------------------------------------------------------------
// Bases
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNFormatConverter)

TXNNotifyResult TQDXNFormatConverter::PassBack(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/,
                                               IXNNotifyOperation* Operation, TXNNotifyState /*State*/)
{
  // The sender, data type and state are ignored, and the operation goes straight upstream;
  // PassUpstream's result is returned as is.
  return PassUpstream(Operation);
}

ZR_PUBLISHED(TQDXNBufferFormatConverter)

TXNNotifyResult TQDXNBufferFormatConverter::Convert(TXNBasicPin* /*Sender*/, PDataTypeID /*DataTypeID*/,
                                                    IXNNotifyOperation* Operation, TXNNotifyState /*State*/)
{
  TXNSourcePin* Out = OutputPin();
  // Only a supplied buffer is converted; any other operation, such as a start or a stop, goes to
  // the output pin unchanged, so the sinks downstream see the same sequence of control operations
  // as the input.
  if (auto* Supplied = XNOperationAs<TXNSuppliedBufferOperation>(Operation)) {
    // The converted buffer is new and nobody else holds it: the operation
    // carries it as it is.
    const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNSuppliedBufferOperation>(
        ConvertBuffer(Supplied->Buffer.Get()), TXNSuppliedBufferOperation::TAdopt{});
    return Out->Notify(Op.Get());
  }
  // The output pin's Notify result is handed back as the result of the input's event, in both
  // branches.
  return Out->Notify(Operation);
}

TRef<IQDData> TQDXNBufferFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  // By default the conversion is a copy made by MakeCopy, so the buffer sent on is separate from
  // the one the input received; the typed converters below override this.
  return ABuffer->MakeCopy();
}

// ---------------------------------------------------------------------------
// Buffers to buffers
// ---------------------------------------------------------------------------

ZR_PUBLISHED(TQDXNIntToBinaryFormatConverter)

TQDXNIntToBinaryFormatConverter::TQDXNIntToBinaryFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  // The sink and source classes given here fix which stream types the converter can link between;
  // MakePins makes the output before the input.
  MakeBufferPins<TQDXNIntegerSinkPin, TQDXNBinarySourcePin>();
}

TRef<IQDData> TQDXNIntToBinaryFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  // A new reference to the input is handed to the block buffer's CreateUniversal; the real and
  // complex converters below make the same call, so the input's kind changes nothing here.
  return TQDBlockBuffer::CreateUniversal(TRef<IQDData>(ABuffer));
}

ZR_PUBLISHED(TQDXNRealToBinaryFormatConverter)

TQDXNRealToBinaryFormatConverter::TQDXNRealToBinaryFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  MakeBufferPins<TQDXNRealSinkPin, TQDXNBinarySourcePin>();
}

TRef<IQDData> TQDXNRealToBinaryFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  return TQDBlockBuffer::CreateUniversal(TRef<IQDData>(ABuffer));
}

ZR_PUBLISHED(TQDXNComplexToBinaryFormatConverter)

TQDXNComplexToBinaryFormatConverter::TQDXNComplexToBinaryFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  MakeBufferPins<TQDXNComplexSinkPin, TQDXNBinarySourcePin>();
}

TRef<IQDData> TQDXNComplexToBinaryFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  return TQDBlockBuffer::CreateUniversal(TRef<IQDData>(ABuffer));
}

ZR_PUBLISHED(TQDXNIntToRealFormatConverter)

TQDXNIntToRealFormatConverter::TQDXNIntToRealFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  MakeBufferPins<TQDXNIntegerSinkPin, TQDXNRealSourcePin>();
}

TRef<IQDData> TQDXNIntToRealFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  // The operation holds the buffer while it is converted: an integer buffer
  // told by its class needs no reference of its own.
  TObject* Instance = ABuffer->GetInstance();
  // The exact class is compared, not a cast, so a subclass of TQDIntegerBuffer goes the interface
  // route below; the qualified calls on the next line skip virtual dispatch, which is only right
  // for the exact class.
  if (Instance && typeid(*Instance) == typeid(TQDIntegerBuffer)) {
    auto* Exact = static_cast<TQDIntegerBuffer*>(Instance);
    return TQDRealBuffer::CreateIntegerData(Exact->TQDIntegerBuffer::Read(), Exact->TQDIntegerBuffer::GetSize());
  }
  // The query yields a counted reference that keeps the buffer held while it is read.
  const TRef<IQDIntegerBuffer> Ints = Query<IQDIntegerBuffer>(ABuffer);
  // Convert does not catch this, so the exception leaves through the input's event.
  if (!Ints)
    throw EInvalidCast("An integer buffer converter was given a buffer that is not an integer buffer");
  return TQDRealBuffer::CreateIntegerData(Ints->Read(), Ints->GetSize());
}

ZR_PUBLISHED(TQDXNRealToRealMatrixFormatConverter)

TQDXNRealToRealMatrixFormatConverter::TQDXNRealToRealMatrixFormatConverter(TComponent* AOwner)
    : TQDXNBufferFormatConverter(AOwner)
{
  MakeBufferPins<TQDXNRealSinkPin, TQDXNRealMatrixSourcePin>();
}

TRef<IQDData> TQDXNRealToRealMatrixFormatConverter::ConvertBuffer(IQDData* ABuffer)
{
  // The matrix buffer is made from the real buffer by its own CreateUniversal; the input is held
  // by a new reference for the call.
  return TQDRealMatrixBuffer::CreateUniversal(TRef<IQDData>(ABuffer));
}

// ---------------------------------------------------------------------------
// Values to text
// ---------------------------------------------------------------------------

namespace {
TQDXNStringSourcePin* TextOutput(TXNFormatConverter* AConverter) noexcept
{
  // The static cast holds because each of the three text converters below makes a
  // TQDXNStringSourcePin as its output.
  return static_cast<TQDXNStringSourcePin*>(AConverter->OutputPin());
}
} // namespace

ZR_PUBLISHED(TQDXNTimeToStringFormatConverter)

TQDXNTimeToStringFormatConverter::TQDXNTimeToStringFormatConverter(TComponent* AOwner)
    : TQDXNFormatConverter(AOwner)
{
  // The event is bound to this object, so Convert runs for every date-time value the sink pin
  // receives.
  MakePins<TXNDateTimeSinkPin, TQDXNStringSourcePin>(MakeEvent<&TQDXNTimeToStringFormatConverter::Convert>(this));
}

void TQDXNTimeToStringFormatConverter::Convert(TXNPin* /*Sender*/, TDateTime AValue)
{
  // The text is made before SubmitString checks for receivers, so it is formatted even when no
  // sink listens.
  TextOutput(this)->SubmitString(QDXNDateTimeText(AValue));
}

ZR_PUBLISHED(TQDXNIntegerToStringFormatConverter)

TQDXNIntegerToStringFormatConverter::TQDXNIntegerToStringFormatConverter(TComponent* AOwner)
    : TQDXNFormatConverter(AOwner)
{
  MakePins<TXNIntegerSinkPin, TQDXNStringSourcePin>(MakeEvent<&TQDXNIntegerToStringFormatConverter::Convert>(this));
}

void TQDXNIntegerToStringFormatConverter::Convert(TXNPin* /*Sender*/, Integer AValue)
{
  // Same path as the time converter: the value is formatted, then submitted as a string operation.
  TextOutput(this)->SubmitString(QDXNIntegerText(AValue));
}

ZR_PUBLISHED(TQDXNRealToStringFormatConverter)

TQDXNRealToStringFormatConverter::TQDXNRealToStringFormatConverter(TComponent* AOwner)
    : TQDXNFormatConverter(AOwner)
{
  MakePins<TXNRealSinkPin, TQDXNStringSourcePin>(MakeEvent<&TQDXNRealToStringFormatConverter::Convert>(this));
}

void TQDXNRealToStringFormatConverter::Convert(TXNPin* /*Sender*/, Real AValue)
{
  // Same path again; QDXNRealText decides how the number is formatted.
  TextOutput(this)->SubmitString(QDXNRealText(AValue));
}
