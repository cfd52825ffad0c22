// The buffer stream types: their registration at start-up, the buffer
// stream type table, the operations that carry buffers, the buffer send
// function and the text forms of the value converters. The pins are in
// QDBufferPins.cpp, the converters in QDBufferConverters.cpp.
#include "buffers/QDStreamTypes.h"

#include "platform/ModuleStart.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

// ---------------------------------------------------------------------------
// The buffer stream type table
// ---------------------------------------------------------------------------

namespace {

struct TStreamTypeTable
{
  std::mutex Lock;                          // guards Rows
  std::vector<TQDXNStreamTypeEntry> Rows;   // registration order
};

TStreamTypeTable& Table()
{
  // Never destroyed: pins of static objects may still look types up while
  // the program ends.
  static auto* const T = new TStreamTypeTable;
  return *T;
}

} // namespace

void QDXNRegisterStreamType(const TGUID& AID, Integer ASampleSize, TQDXNCreateFunction ACreateFunction,
                            TQDXNUpdateFunction AUpdateFunction)
{
  TStreamTypeTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  for (TQDXNStreamTypeEntry& E : T.Rows)
    if (E.ID == AID) {
      E.CreateFunction = ACreateFunction;
      E.UpdateFunction = AUpdateFunction;
      return;
    }
  T.Rows.push_back({AID, ASampleSize, ACreateFunction, AUpdateFunction});
}

std::optional<TQDXNStreamTypeEntry> QDXNFindStreamType(const TGUID& AID)
{
  TStreamTypeTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  for (const TQDXNStreamTypeEntry& E : T.Rows)
    if (E.ID == AID)
      return E;
  return std::nullopt;
}

std::vector<TQDXNStreamTypeEntry> QDXNStreamTypes()
{
  TStreamTypeTable& T = Table();
  std::lock_guard<std::mutex> Guard(T.Lock);
  return T.Rows;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

namespace {
[[noreturn]] void RaiseNoBuffer()
{
  throw EInvalidCast("A supplied buffer operation needs a buffer");
}
} // namespace

TXNSuppliedBufferOperation::TXNSuppliedBufferOperation(IQDData* ABuffer)
    : Buffer(ABuffer ? ABuffer->MakeCopy() : nullptr)
{
  if (!Buffer)
    RaiseNoBuffer();
}

TXNSuppliedBufferOperation::TXNSuppliedBufferOperation(TRef<IQDData> ABuffer, TAdopt) : Buffer(std::move(ABuffer))
{
  if (!Buffer)
    RaiseNoBuffer();
}

// ---------------------------------------------------------------------------
// The buffer send function
// ---------------------------------------------------------------------------

namespace {
template <class I>
TXNNotifyResult SendRate(I* AHandler, PDataTypeID ADataTypeID, Real ARate, TXNNotifyState AState)
{
  const TRef<IXNNotifyOperation> Op = XNNewOperation<TXNStartSampleRateOperation>(ARate);
  return AHandler->DispatchData(ADataTypeID, Op.Get(), AState);
}
} // namespace

TXNNotifyResult QDXNBufferSend(TXNPin* /*Sender*/, IXNStream* Handler, PDataTypeID DataTypeID,
                               IXNNotifyOperation* Operation, TXNNotifyState State)
{
  if (State.Contains(nsNewLink))
    return {};
  // Rates count bytes on byte streams and elements on typed ones.
  if (auto* Rate = XNOperationAs<TXNStartSampleRateOperation>(Operation)) {
    if (IXNQDRealStream* R = XNStreamAs<IXNQDRealStream>(Handler))
      return SendRate(R, DataTypeID, Rate->SampleRate / 8.0, State);
    if (IXNQDIntegerStream* I = XNStreamAs<IXNQDIntegerStream>(Handler))
      return SendRate(I, DataTypeID, Rate->SampleRate / 4.0, State);
  }
  if (IXNQDGenericStream* G = XNStreamAs<IXNQDGenericStream>(Handler))
    return G->DispatchData(DataTypeID, Operation, State);
  return {};
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

struct TStreamTypeName
{
  TGUID ID;
  const char* Name;
};

// In the order stored links and editors list them.
constexpr TStreamTypeName BufferNames[] = {
    {XNQDBinaryStreamID, "QD binary buffer"},
    {XNQDRealStreamID, "QD real buffer"},
    {XNQDIntegerStreamID, "QD integer buffer"},
    {XNQDComplexStreamID, "QD complex buffer"},
    {XNQDUniversalStreamID, "QD Universal buffer"},
    {XNQDGenericStreamID, "QD Generic buffer"},
    {XNQDPairedStreamID, "QD Paired Buffers"},
    {XNQDStringStreamID, "QD String"},
    {XNQDRealMatrixStreamID, "QD Real Matrix"},
    {XNQDUserControlStreamID, "User control"},
};

// Universal and User control have none: a pin that offers them serves them
// itself.
constexpr TGUID SendFunctionTypes[] = {
    XNQDBinaryStreamID,  XNQDRealStreamID,    XNQDIntegerStreamID, XNQDComplexStreamID,
    XNQDStringStreamID,  XNQDGenericStreamID, XNQDPairedStreamID,  XNQDRealMatrixStreamID,
};

template <class T>
TRef<IQDData> CreateOf(Cardinal ASize)
{
  return T::CreateSize(ASize);
}

void UpdateNothing() {}

void Register()
{
  XNPinsStart();
  for (const TStreamTypeName& N : BufferNames)
    RegisterStreamTypeName(N.ID, N.Name);
  for (const TGUID& T : SendFunctionTypes)
    RegisterStreamTypeSendFunction(T, &QDXNBufferSend);
  QDXNRegisterStreamType(XNQDGenericStreamID, 1, &CreateOf<TQDBlockBuffer>, &UpdateNothing);
  QDXNRegisterStreamType(XNQDBinaryStreamID, 1, &CreateOf<TQDBlockBuffer>, &UpdateNothing);
  QDXNRegisterStreamType(XNQDRealStreamID, 8, &CreateOf<TQDRealBuffer>, &UpdateNothing);
  QDXNRegisterStreamType(XNQDIntegerStreamID, 4, &CreateOf<TQDIntegerBuffer>, &UpdateNothing);
  QDXNRegisterStreamType(XNQDComplexStreamID, 16, &CreateOf<TQDComplexBuffer>, &UpdateNothing);
  // Negotiation walks the converters from the last registered: among pairs
  // that fit, a later one wins.
  RegisterFormatConverter(XNQDIntegerStreamID, XNQDBinaryStreamID, &TQDXNIntToBinaryFormatConverter::StaticClass());
  RegisterFormatConverter(XNQDRealStreamID, XNQDBinaryStreamID, &TQDXNRealToBinaryFormatConverter::StaticClass());
  RegisterFormatConverter(XNQDComplexStreamID, XNQDBinaryStreamID,
                          &TQDXNComplexToBinaryFormatConverter::StaticClass());
  RegisterFormatConverter(XNQDIntegerStreamID, XNQDRealStreamID, &TQDXNIntToRealFormatConverter::StaticClass());
  RegisterFormatConverter(XNDateTimeStreamID, XNQDStringStreamID, &TQDXNTimeToStringFormatConverter::StaticClass());
  RegisterFormatConverter(XNIntegerStreamID, XNQDStringStreamID,
                          &TQDXNIntegerToStringFormatConverter::StaticClass());
  RegisterFormatConverter(XNRealStreamID, XNQDStringStreamID, &TQDXNRealToStringFormatConverter::StaticClass());
  RegisterFormatConverter(XNQDRealStreamID, XNQDRealMatrixStreamID,
                          &TQDXNRealToRealMatrixFormatConverter::StaticClass());
}

constinit TModuleStart GStart;

} // namespace

void QDStreamTypesStart()
{
  GStart.Start(&Register);
}

void QDStreamTypesStop()
{
  GStart.Stop([] {
    {
      TStreamTypeTable& T = Table();
      std::lock_guard<std::mutex> Guard(T.Lock);
      T.Rows.clear();
    }
    XNPinsStop();
  });
}

// ---------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------

std::string QDXNIntegerText(Integer AValue)
{
  return std::to_string(AValue);
}

std::string QDXNRealText(Real AValue)
{
  if (std::isnan(AValue))
    return "nan";
  // to_chars without a precision gives the shortest text that reads back to
  // the same double, in the "C" locale's form.
  char Text[32];
  const std::to_chars_result R = std::to_chars(Text, Text + sizeof Text, AValue);
  return std::string(Text, R.ptr);
}

namespace {

/// The proleptic Gregorian date of ADays days after 1970-01-01 (negative
/// before it).
void CivilFromDays(Int64 ADays, Int64& AYear, unsigned& AMonth, unsigned& ADay) noexcept
{
  ADays += 719468;
  const Int64 Era = (ADays >= 0 ? ADays : ADays - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(ADays - Era * 146097);
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  ADay = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  AMonth = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  AYear = static_cast<Int64>(YearOfEra) + Era * 400 + (AMonth <= 2);
}

// 1899-12-30, the day 0 of date-times, counted from 1970-01-01.
constexpr Int64 DateTimeEpoch = -25569;
constexpr Int64 MillisecondsPerDay = 86400000;

} // namespace

std::string QDXNDateTimeText(TDateTime AValue)
{
  const Real V = AValue.Value;
  if (!std::isfinite(V) || std::fabs(V) >= 1e9)
    return QDXNRealText(V);
  // The whole days and, whatever the sign, the fraction as the time of that
  // day, rounded to the millisecond (which may make it the next day).
  Int64 Days = static_cast<Int64>(std::trunc(V));
  Int64 Ms = std::llround(std::fabs(V - std::trunc(V)) * MillisecondsPerDay);
  if (Ms >= MillisecondsPerDay) {
    Ms -= MillisecondsPerDay;
    ++Days;
  }
  Int64 Year;
  unsigned Month, Day;
  CivilFromDays(Days + DateTimeEpoch, Year, Month, Day);
  char Text[96]; // room for any Int64 year: the compiler checks the widths
  std::snprintf(Text, sizeof Text, "%s%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lld", Year < 0 ? "-" : "",
                static_cast<long long>(Year < 0 ? -Year : Year), Month, Day,
                static_cast<long long>(Ms / 3600000), static_cast<long long>(Ms / 60000 % 60),
                static_cast<long long>(Ms / 1000 % 60), static_cast<long long>(Ms % 1000));
  return Text;
}
