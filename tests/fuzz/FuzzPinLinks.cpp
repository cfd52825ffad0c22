// Bytes as a stored form whose pins carry links: sources with "SinkPins",
// sinks with "SourcePin", state links ("State", "StateConverter") and a pin
// list's "Pins", with names that may or may not name a pin of the form.
//
// - the bytes are read into a new form (ReadComponentFromBytes); an EReadError,
//   or any other library error, is a refusal and ends the run;
// - a form that was read is stored again, and what it stores must read back
//   into a second form;
// - every output of both forms sends a value (over links to pins of either
//   form, to placeholders, through converters and state links);
// - once both forms are freed no placeholder may be left: everything the
//   stored links made for pins that never loaded must go with the form.
#include "pins/XNPinList.h"
#include "pins/XNPlaceholders.h"
#include "pins/XNStdTypes.h"
#include "platform/ComponentStream.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

class TFuzzForm : public TComponent
{
  ZR_CLASS(TFuzzForm, TComponent)
public:
  using TComponent::TComponent;
};
ZR_PUBLISHED(TFuzzForm)

// A real input, a real output and an integer output (an integer output
// reaches a real input through a converter).
class TFuzzBox : public TComponent
{
  ZR_CLASS(TFuzzBox, TComponent)
public:
  explicit TFuzzBox(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FInput(NewObject<TXNRealSinkPin>(this, TRef<IXNLock>(FLock.Get()))),
        FOutput(NewObject<TXNRealSourcePin>(this, TRef<IXNLock>(FLock.Get()))),
        FIntOutput(NewObject<TXNIntegerSourcePin>(this, TRef<IXNLock>(FLock.Get())))
  {
  }
  ~TFuzzBox() override
  {
    FInput.reset();
    FOutput.reset();
    FIntOutput.reset();
  }
  TXNRealSinkPin* GetInput() const { return FInput.get(); }
  TXNRealSourcePin* GetOutput() const { return FOutput.get(); }
  TXNIntegerSourcePin* GetIntOutput() const { return FIntOutput.get(); }
  void Send(Real AValue)
  {
    FOutput->SubmitReal(AValue);
    FIntOutput->SubmitInteger(static_cast<Integer>(AValue));
  }

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TXNRealSinkPin> FInput;
  TObjectPtr<TXNRealSourcePin> FOutput;
  TObjectPtr<TXNIntegerSourcePin> FIntOutput;
};
ZR_PUBLISHED(TFuzzBox,
  ZR_PROPERTY(Input, &TFuzzBox::GetInput),
  ZR_PROPERTY(Output, &TFuzzBox::GetOutput),
  ZR_PROPERTY(IntOutput, &TFuzzBox::GetIntOutput))

// A pin list published as Taps with a sink and a source of its own; stored
// items beyond them are read into placeholders.
class TFuzzMixer : public TComponent
{
  ZR_CLASS(TFuzzMixer, TComponent)
public:
  explicit TFuzzMixer(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FTaps(NewObject<TXNPinList>(this, TRef<IXNLock>(FLock.Get()), true))
  {
    FTaps->Add(NewObject<TXNRealSinkPin>(this, TRef<IXNLock>(FLock.Get())));
    FSource = NewObject<TXNRealSourcePin>(this, TRef<IXNLock>(FLock.Get()));
    FTaps->Add(FSource);
  }
  ~TFuzzMixer() override { FTaps.reset(); }
  TXNPinList* GetTaps() const { return FTaps.get(); }
  void Send(Real AValue)
  {
    if (FTaps->IndexOf(FSource) >= 0)
      FSource->SubmitReal(AValue);
  }

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TXNPinList> FTaps;
  TXNRealSourcePin* FSource; // owned by FTaps
};
ZR_PUBLISHED(TFuzzMixer,
  ZR_PROPERTY(Taps, &TFuzzMixer::GetTaps))

void SendAll(TComponent* AForm, Real AValue)
{
  for (Integer I = 0; I < AForm->ComponentCount(); ++I) {
    TComponent* C = AForm->Components(I);
    if (auto* Box = dynamic_cast<TFuzzBox*>(C))
      Box->Send(AValue);
    else if (auto* Mixer = dynamic_cast<TFuzzMixer*>(C))
      Mixer->Send(AValue);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
  static const bool Started = [] {
    XNPinsStart();
    RegisterClasses<TFuzzForm, TFuzzBox, TFuzzMixer>();
    return true;
  }();
  (void)Started;
  TObjectPtr<TComponent> Form;
  try {
    Form.reset(ReadComponentFromBytes(std::span<const Byte>(AData, ASize)));
  } catch (const Exception&) {
    // Refused; what it built is gone.
  }
  if (Form) {
    const std::vector<Byte> Again = WriteComponentToBytes(Form.get());
    TObjectPtr<TComponent> Copy;
    try {
      Copy.reset(ReadComponentFromBytes(Again));
    } catch (const Exception&) {
      std::abort(); // what a form stores must read back
    }
    SendAll(Form.get(), 1.5);
    SendAll(Copy.get(), 2.5);
    Copy.reset();
    Form.reset();
  }
  if (XNPlaceholderCount() != 0)
    std::abort(); // a placeholder outlived the form whose links made it
  return 0;
}
