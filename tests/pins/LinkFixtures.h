// Helpers of the stored-link tests: a form (a root component), a component
// with a pin list, and the stored form of a root as text and back.
#pragma once

#include "PinFixtures.h"
#include "pins/XNPinList.h"
#include "pins/XNPlaceholders.h"
#include "platform/ComponentText.h"

#include <string>

namespace PinTests {

/// A root component that the stream reader creates by class name.
class TLinkForm : public TComponent
{
  ZR_CLASS(TLinkForm, TComponent)
public:
  using TComponent::TComponent;
};

/// A component with a pin list published as Taps (owning its pins).
class TTestMixer : public TComponent
{
  ZR_CLASS(TTestMixer, TComponent)
public:
  explicit TTestMixer(TComponent* AOwner);
  ~TTestMixer() override;
  TXNPinList* GetTaps() const { return FTaps.get(); }
  /// A new sink (real) or source (real) of this component, added to Taps.
  TTestSink* AddSink();
  TXNSourcePin* AddSource();
  /// A source of the test integer type, added to Taps.
  TXNSourcePin* AddIntSource();

  const TRef<TXNLock> FLock;
  TObjectPtr<TXNPinList> FTaps;
};

/// Registers the classes the tests read by name (once).
void RegisterLinkClasses();

/// Reads a root from its text (ARoot: read into it).
TComponent* LoadText(const std::string& AText, TComponent* ARoot = nullptr);

/// Box AName of AForm.
TTestBox* BoxOf(TComponent* AForm, const char* AName);

} // namespace PinTests
