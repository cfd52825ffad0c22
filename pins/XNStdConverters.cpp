// The seven standard format converters. Each is made the same way: the
// converter's lock, the output pin, then the input pin with the conversion as
// its data-change event, both owned by the converter with its lock as their
// owner lock; then the output is declared to depend on the input.
#include "pins/XNStdTypes.h"

#include <utility>

namespace {

/// The pins of AConverter: the output, then the input made from
/// AInputArgs, both with the converter as owner and its lock as owner lock.
template <class TOut, class TIn, class... TArgs>
std::pair<TObjectPtr<TIn>, TObjectPtr<TOut>> MakePins(TXNFormatConverter* AConverter, TArgs... AInputArgs)
{
  const TRef<IXNLock> Lock(AConverter->GetLock().Get());
  TObjectPtr<TOut> Out(NewObject<TOut>(AConverter, Lock));
  TObjectPtr<TIn> In(NewObject<TIn>(AConverter, Lock, AInputArgs...));
  return {std::move(In), std::move(Out)};
}

} // namespace

ZR_PUBLISHED(TXNIntToFloatFormatConverter)

TXNIntToFloatFormatConverter::TXNIntToFloatFormatConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNFloatSourcePin, TXNIntegerSinkPin>(this, MakeEvent<&TXNIntToFloatFormatConverter::Convert>(this));
  SetPins(In.release(), Out.release());
}

void TXNIntToFloatFormatConverter::Convert(TXNPin* /*Sender*/, Integer AValue)
{
  Output()->SubmitFloat(static_cast<Single>(AValue));
}

ZR_PUBLISHED(TXNIntToRealFormatConverter)

TXNIntToRealFormatConverter::TXNIntToRealFormatConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNRealSourcePin, TXNIntegerSinkPin>(this, MakeEvent<&TXNIntToRealFormatConverter::Convert>(this));
  SetPins(In.release(), Out.release());
}

void TXNIntToRealFormatConverter::Convert(TXNPin* /*Sender*/, Integer AValue)
{
  Output()->SubmitReal(static_cast<Real>(AValue));
}

ZR_PUBLISHED(TXNInt64ToFloatFormatConverter)

TXNInt64ToFloatFormatConverter::TXNInt64ToFloatFormatConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNFloatSourcePin, TXNInt64SinkPin>(this, MakeEvent<&TXNInt64ToFloatFormatConverter::Convert>(this));
  SetPins(In.release(), Out.release());
}

void TXNInt64ToFloatFormatConverter::Convert(TXNPin* /*Sender*/, Int64 AValue)
{
  // Straight to single: through a double the value would be rounded twice.
  Output()->SubmitFloat(static_cast<Single>(AValue));
}

ZR_PUBLISHED(TXNInt64ToRealFormatConverter)

TXNInt64ToRealFormatConverter::TXNInt64ToRealFormatConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNRealSourcePin, TXNInt64SinkPin>(this, MakeEvent<&TXNInt64ToRealFormatConverter::Convert>(this));
  SetPins(In.release(), Out.release());
}

void TXNInt64ToRealFormatConverter::Convert(TXNPin* /*Sender*/, Int64 AValue)
{
  Output()->SubmitReal(static_cast<Real>(AValue));
}

ZR_PUBLISHED(TXNFloatToRealFormatConverter)

TXNFloatToRealFormatConverter::TXNFloatToRealFormatConverter(TComponent* AOwner) : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNRealSourcePin, TXNFloatSinkPin>(this, MakeEvent<&TXNFloatToRealFormatConverter::Convert>(this));
  SetPins(In.release(), Out.release());
}

void TXNFloatToRealFormatConverter::Convert(TXNPin* /*Sender*/, Single AValue)
{
  Output()->SubmitReal(static_cast<Real>(AValue));
}

ZR_PUBLISHED(TXNIntToRealRangedFormatConverter)

TXNIntToRealRangedFormatConverter::TXNIntToRealRangedFormatConverter(TComponent* AOwner)
    : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNRealRangedSourcePin, TXNIntAndRangedSinkPin>(this, MakeEvent<&TXNIntToRealRangedFormatConverter::Convert>(this),
                                             MakeEvent<&TXNIntToRealRangedFormatConverter::ConvertRange>(this));
  SetPins(In.release(), Out.release());
}

// A value alone goes on as a real value: every 32-bit integer is exact in
// 64 bits, and receivers that take only floats round it themselves.
void TXNIntToRealRangedFormatConverter::Convert(TXNPin* /*Sender*/, Integer AValue, Integer AMin,
                                                Integer AMax, Boolean ARangesFilled)
{
  if (ARangesFilled)
    Output()->SubmitValueRange(AValue, AMin, AMax);
  else
    Output()->SubmitReal(AValue);
}

void TXNIntToRealRangedFormatConverter::ConvertRange(TXNPin* /*Sender*/, Integer AMin, Integer AMax)
{
  Output()->SubmitRange(AMin, AMax);
}

ZR_PUBLISHED(TXNInt64ToRealRangedFormatConverter)

TXNInt64ToRealRangedFormatConverter::TXNInt64ToRealRangedFormatConverter(TComponent* AOwner)
    : TXNFormatConverter(AOwner)
{
  auto [In, Out] = MakePins<TXNRealRangedSourcePin, TXNInt64AndRangedSinkPin>(this, MakeEvent<&TXNInt64ToRealRangedFormatConverter::Convert>(this),
                                               MakeEvent<&TXNInt64ToRealRangedFormatConverter::ConvertRange>(this));
  SetPins(In.release(), Out.release());
}

void TXNInt64ToRealRangedFormatConverter::Convert(TXNPin* /*Sender*/, Int64 AValue, Int64 AMin, Int64 AMax,
                                                  Boolean ARangesFilled)
{
  if (ARangesFilled)
    Output()->SubmitValueRange(static_cast<Real>(AValue), static_cast<Real>(AMin), static_cast<Real>(AMax));
  else
    Output()->SubmitReal(static_cast<Real>(AValue));
}

void TXNInt64ToRealRangedFormatConverter::ConvertRange(TXNPin* /*Sender*/, Int64 AMin, Int64 AMax)
{
  Output()->SubmitRange(static_cast<Real>(AMin), static_cast<Real>(AMax));
}
