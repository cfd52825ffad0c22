// The standard stream types: their registration at start-up and the data
// stream's send function. The typed pins are in XNStdPins.cpp, the
// converters in XNStdConverters.cpp.
#include "pins/XNStdTypes.h"

namespace {

struct TStreamTypeName
{
  TGUID ID;
  const char* Name;
};

// In the order stored links and editors list them.
constexpr TStreamTypeName StandardNames[] = {
    {XNClockStreamID, "Clock"},
    {XNIntegerStreamID, "32 bit Integer"},
    {XNInt64StreamID, "64 bit Integer"},
    {XNFloatStreamID, "Float"},
    {XNRealStreamID, "Real"},
    {XNRealComplexStreamID, "Real Complex"},
    {XNBooleanStreamID, "Boolean"},
    {XNCharacterStreamID, "Character"},
    {XNStringStreamID, "Sting"},
    {XNIntRangedStreamID, "Ranged 32 bit Integer"},
    {XNInt64RangedStreamID, "Ranged 64 bit Integer"},
    {XNRealRangedStreamID, "Ranged Real"},
    {XNDateTimeStreamID, "Date/Time"},
};

} // namespace

TXNNotifyResult DataStreamSend(TXNPin* /*Sender*/, IXNStream* Handler, PDataTypeID DataTypeID,
                               IXNNotifyOperation* Operation, TXNNotifyState State)
{
  if (IXNDataStream* Data = XNStreamAs<IXNDataStream>(Handler))
    return Data->DispatchData(DataTypeID, Operation, State);
  return {};
}

void XNStdTypesRegister()
{
  for (const TStreamTypeName& N : StandardNames)
    RegisterStreamTypeName(N.ID, N.Name);
  RegisterStreamTypeSendFunction(IXNDataStream::IID, &DataStreamSend);
  // Negotiation walks the converters from the last registered: among pairs
  // that fit, a later one wins.
  RegisterFormatConverter(XNIntegerStreamID, XNFloatStreamID, &TXNIntToFloatFormatConverter::StaticClass());
  RegisterFormatConverter(XNIntegerStreamID, XNRealStreamID, &TXNIntToRealFormatConverter::StaticClass());
  RegisterFormatConverter(XNInt64StreamID, XNFloatStreamID, &TXNInt64ToFloatFormatConverter::StaticClass());
  RegisterFormatConverter(XNInt64StreamID, XNRealStreamID, &TXNInt64ToRealFormatConverter::StaticClass());
  RegisterFormatConverter(XNFloatStreamID, XNRealStreamID, &TXNFloatToRealFormatConverter::StaticClass());
  RegisterFormatConverter(XNIntRangedStreamID, XNRealRangedStreamID,
                          &TXNIntToRealRangedFormatConverter::StaticClass());
  RegisterFormatConverter(XNInt64RangedStreamID, XNRealRangedStreamID,
                          &TXNInt64ToRealRangedFormatConverter::StaticClass());
}
