/*
 * Declares the stored-link test form and the mixer, registers their classes once and reads a root
 * from text. Each mixer pin goes into Taps, a list built to own its pins. LoadText registers the
 * classes itself before reading, so a test needs no setup step before loading a stored form.
 */
#include "LinkFixtures.h"

namespace PinTests {

ZR_PUBLISHED(TLinkForm)

TTestMixer::TTestMixer(TComponent* AOwner)
    : TComponent(AOwner), FLock(TXNLock::Create()),
      FTaps(NewObject<TXNPinList>(this, TRef<IXNLock>(FLock.Get()), true))
{
}

TTestMixer::~TTestMixer()
{
  FTaps.reset(); // the pins first, while the component is whole
}

TTestSink* TTestMixer::AddSink()
{
  auto* S = NewObject<TTestSink>(this, TRef<IXNLock>(FLock.Get()));
  FTaps->Add(S);
  return S;
}

TXNSourcePin* TTestMixer::AddSource()
{
  TObjectPtr<TXNSourcePin> S = MakeRealSource(this, TRef<IXNLock>(FLock.Get()));
  FTaps->Add(S.get());
  // Taps now holds the pin, so release gives up this local ownership instead of freeing the pin
  // when the function returns.
  return S.release();
}

TXNSourcePin* TTestMixer::AddIntSource()
{
  auto* S = NewObject<TXNSourcePin>(this, TRef<IXNLock>(FLock.Get()));
  S->AddType(KIntType);
  FTaps->Add(S);
  return S;
}

ZR_PUBLISHED(TTestMixer,
  ZR_PROPERTY(Taps, &TTestMixer::GetTaps))

void RegisterLinkClasses()
{
  static const bool Done = [] {
    RegisterClasses<TLinkForm, TTestBox, TTestMixer>();
    return true;
  }();
  (void)Done;
}

TComponent* LoadText(const std::string& AText, TComponent* ARoot)
{
  RegisterLinkClasses();
  return ReadComponentFromText(AText, ARoot);
}

TTestBox* BoxOf(TComponent* AForm, const char* AName)
{
  return dynamic_cast<TTestBox*>(AForm->FindComponent(AName));
}

} // namespace PinTests
