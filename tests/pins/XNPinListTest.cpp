// Pin lists: items and their names, adding over placeholders, removing, and
// the stored value "Pins" with the placeholders a list reads into.
#include "LinkFixtures.h"
#include "pins/XNStdTypes.h"
#include "platform/ComponentStream.h"

#include <gtest/gtest.h>

#include <span>

using namespace PinTests;

namespace {

class XNPinList : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { RegisterLinkClasses(); }
  void TearDown() override { EXPECT_EQ(XNPlaceholderCount(), 0) << "a placeholder was left behind"; }

  // Form1 with Box1 and Mixer (no pins yet).
  static TObjectPtr<TLinkForm> MakeForm()
  {
    TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
    Form->SetName("Form1");
    NewObject<TTestBox>(Form.get())->SetName("Box1");
    NewObject<TTestMixer>(Form.get())->SetName("Mixer");
    return Form;
  }
  static TTestMixer* MixerOf(TComponent* AForm) { return dynamic_cast<TTestMixer*>(AForm->FindComponent("Mixer")); }
};

// Three pins, the second a source with one sink: "Pins" is
// (nil Sinks (Form1.Box1.Input) nil); all unlinked, only "Form" is stored.
const char* const KThreePins = R"(object Form1: TLinkForm
  object Box1: TTestBox
    Input.Form = Form1
    Input.SourcePin = (
      Form1.Mixer.Taps._Pin1
      'Form1.Mixer.Taps.Pin [1]')
  end
  object Mixer: TTestMixer
    Taps.Form = Form1
    Taps.Pins = (
      nil
      Sinks
      (
        Form1.Box1.Input)
      nil)
  end
end
)";

TEST_F(XNPinList, StoresOnlyFormUntilAPinIsLinkedThenThePinsValue)
{
  auto Form = MakeForm();
  TTestMixer* Mixer = MixerOf(Form.get());
  Mixer->AddSink();
  TXNSourcePin* Source = Mixer->AddSource();
  Mixer->AddSink();
  EXPECT_NE(WriteComponentToText(Form.get()).find("  object Mixer: TTestMixer\n    Taps.Form = Form1\n  end\n"),
            std::string::npos);
  ASSERT_TRUE(Source->Connect(BoxOf(Form.get(), "Box1")->GetInput()));
  EXPECT_EQ(WriteComponentToText(Form.get()), KThreePins);
}

// Read back into a form whose mixer makes its three pins, in both orders of
// the components.
TEST_F(XNPinList, ReadsItsLinksBackIntoItsPins)
{
  for (const Boolean MixerFirst : {false, true}) {
    TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
    auto* Mixer = NewObject<TTestMixer>(Form.get());
    Mixer->SetName("Mixer");
    Mixer->AddSink();
    TXNSourcePin* Source = Mixer->AddSource();
    Mixer->AddSink();
    std::string Text = KThreePins;
    if (MixerFirst) {
      const std::size_t Box = Text.find("  object Box1"), Mix = Text.find("  object Mixer"), End = Text.rfind("end\n");
      Text = Text.substr(0, Box) + Text.substr(Mix, End - Mix) + Text.substr(Box, Mix - Box) + "end\n";
    }
    LoadText(Text, Form.get());
    EXPECT_EQ(Source->GetSinkCount(), 1) << MixerFirst;
    EXPECT_EQ(Source->GetSink(0), BoxOf(Form.get(), "Box1")->GetInput()) << MixerFirst;
    EXPECT_EQ(Mixer->GetTaps()->Count(), 3);
  }
}

TEST_F(XNPinList, ItemNames)
{
  auto Form = MakeForm();
  TTestMixer* Mixer = MixerOf(Form.get());
  for (Integer I = 0; I < 3; ++I)
    Mixer->AddSink();
  TXNPinList* Taps = Mixer->GetTaps();
  TXNBasicPin* Third = Taps->GetPinAt(2);
  EXPECT_EQ(Taps->GetName(), "Taps");
  EXPECT_EQ(Taps->GetPinName(2), "Pin [2]");
  EXPECT_EQ(Third->GetFullName(true), "Form1.Mixer.Taps.Pin [2]");
  EXPECT_EQ(Third->GetFullIdentName(true), "Form1.Mixer.Taps._Pin2");
  Taps->SetPinNameAt(2, "Pin [2]"); // the default name: stored as empty
  EXPECT_EQ(Taps->GetPinName(2), "Pin [2]");
  EXPECT_EQ(Taps->LastIndicatedCount, -1);
  Taps->LastIndicatedCount = 7;
  Taps->SetPinNameAt(2, "Pin [2]"); // no change, no notice
  EXPECT_EQ(Taps->LastIndicatedCount, 7);
  Taps->SetPinName(Third, "Left");
  EXPECT_EQ(Taps->GetPinName(2), "Left");
  EXPECT_EQ(Third->GetFullName(true), "Form1.Mixer.Taps.Left");
  EXPECT_EQ(XNLivePinList().GetByDisplayName(Form.get(), "Form1.Mixer.Taps.Left"), Third);
  Taps->SetPinNameAt(9, "Nowhere"); // beyond the items: nothing
  EXPECT_THROW(Taps->GetPinName(3), EListError);
}

TEST_F(XNPinList, SwapDeleteRemoveAndClear)
{
  auto Form = MakeForm();
  TTestMixer* Mixer = MixerOf(Form.get());
  TXNPinList* Taps = Mixer->GetTaps();
  TTestSink* A = Mixer->AddSink();
  TTestSink* B = Mixer->AddSink();
  Taps->SetPinNameAt(1, "B");
  Taps->Swap(0, 1);
  EXPECT_EQ(Taps->GetPinAt(0), B);
  EXPECT_EQ(Taps->GetPinName(0), "B");
  EXPECT_EQ(A->GetFullIdentName(false), "Mixer.Taps._Pin1");
  EXPECT_EQ(XNLivePinList().GetByIdentName(Form.get(), "Form1.Mixer.Taps._Pin1"), A);
  EXPECT_THROW(Taps->Swap(0, 5), EListError);
  // A list that does not own its pins lets them go unharmed.
  Taps->SetPinsOwner(false);
  Taps->Remove(A);
  EXPECT_EQ(Taps->IndexOf(A), -1);
  EXPECT_EQ(A->GetOwnerPinList(), nullptr);
  TObjectPtr<TTestSink> Kept(A);
  Taps->SetPinsOwner(true);
  const Integer Live = XNLivePinCount();
  Taps->Delete(0); // owned: freed
  EXPECT_EQ(XNLivePinCount(), Live - 1);
  EXPECT_EQ(Taps->Count(), 0);
  EXPECT_THROW(Taps->Delete(0), EListError);
  Mixer->AddSink();
  Mixer->AddSink();
  Taps->Clear();
  EXPECT_EQ(Taps->Count(), 0);
  EXPECT_EQ(XNLivePinCount(), Live - 1);
}

// A list read before its pins exist holds placeholders named after the items
// ("._Pin" and the number), which Count leaves out; a real pin added takes
// the first one's place and its link.
TEST_F(XNPinList, ARealPinTakesTheFirstPlaceholdersPlaceAndLink)
{
  TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
  Form->SetDesigning(true); // placeholders stay while designing
  LoadText(R"(object Form1: TLinkForm
  object Box1: TTestBox
  end
  object Mixer: TTestMixer
    Taps.Form = Form1
    Taps.Pins = (
      Form1.Box1.Output)
  end
end
)",
           Form.get());
  TTestMixer* Mixer = MixerOf(Form.get());
  TXNPinList* Taps = Mixer->GetTaps();
  EXPECT_EQ(Taps->Count(), 0);
  EXPECT_EQ(Taps->UnloadedCount(), 1);
  ASSERT_EQ(XNPlaceholderCount(), 1);
  TXNUnloadedPin* P = XNPlaceholders()[0];
  EXPECT_EQ(P->IdentName(), "Form1.Mixer.Taps._Pin0");
  EXPECT_TRUE(P->IsOwnedByList());
  TXNSourcePin* Out = BoxOf(Form.get(), "Box1")->GetOutput();
  EXPECT_EQ(Out->GetSink(0), P);

  TTestSink* Real = Mixer->AddSink();
  EXPECT_EQ(Taps->Count(), 1);
  EXPECT_EQ(Taps->GetPinAt(0), Real);
  EXPECT_EQ(Real->GetSourcePin(), Out);
  EXPECT_EQ(Out->GetSinkCount(), 1);
  EXPECT_EQ(XNPlaceholderCount(), 0);
}

// At run time the placeholders of missing items are purged after loading; a
// placeholder is never freed twice (the placeholder list owns it).
TEST_F(XNPinList, PlaceholdersArePurgedOnceLoaded)
{
  auto Form = TObjectPtr<TComponent>(LoadText(R"(object Form1: TLinkForm
  object Box1: TTestBox
  end
  object Mixer: TTestMixer
    Taps.Form = Form1
    Taps.Pins = (
      nil
      Form1.Box1.Output)
  end
end
)"));
  TXNPinList* Taps = MixerOf(Form.get())->GetTaps();
  EXPECT_EQ(Taps->UnloadedCount(), 2);
  EXPECT_EQ(Taps->Count(), 0); // purged now
  EXPECT_EQ(Taps->UnloadedCount(), 0);
  Form.reset();
  EXPECT_EQ(XNPlaceholderCount(), 0);
}

// A "State" item is read whole whether or not its pin exists, so the items
// after it stay in step.
TEST_F(XNPinList, AStateItemIsReadWhole)
{
  TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
  Form->SetDesigning(true);
  LoadText(R"(object Form1: TLinkForm
  object Box1: TTestBox
  end
  object Mixer: TTestMixer
    Taps.Form = Form1
    Taps.Pins = (
      State
      (
        'Form1Link1'
        Sinks
        (
          Form1.Box1.Input))
      Form1.Box1.Output)
  end
end
)",
           Form.get());
  TXNPinList* Taps = MixerOf(Form.get())->GetTaps();
  EXPECT_EQ(Taps->UnloadedCount(), 2);
  EXPECT_TRUE(BoxOf(Form.get(), "Box1")->GetInput()->GetSourcePin()->IsPlaceholder());
  EXPECT_EQ(BoxOf(Form.get(), "Box1")->GetOutput()->GetSinkCount(), 1);
}

// The classes of the pin-link fuzz target, under the names its inputs use: a
// box with a real input, a real output and an integer output, and a mixer
// whose pin list Taps owns a sink and a source from the start.
class TFuzzForm : public TComponent
{
  ZR_CLASS(TFuzzForm, TComponent)
public:
  using TComponent::TComponent;
};
ZR_PUBLISHED(TFuzzForm)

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

class TFuzzMixer : public TComponent
{
  ZR_CLASS(TFuzzMixer, TComponent)
public:
  explicit TFuzzMixer(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FTaps(NewObject<TXNPinList>(this, TRef<IXNLock>(FLock.Get()), true))
  {
    FTaps->Add(NewObject<TXNRealSinkPin>(this, TRef<IXNLock>(FLock.Get())));
    FTaps->Add(NewObject<TXNRealSourcePin>(this, TRef<IXNLock>(FLock.Get())));
  }
  ~TFuzzMixer() override { FTaps.reset(); }
  TXNPinList* GetTaps() const { return FTaps.get(); }

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TXNPinList> FTaps;
};
ZR_PUBLISHED(TFuzzMixer,
  ZR_PROPERTY(Taps, &TFuzzMixer::GetTaps))

// Found by fuzzing: a form whose pin-list component Mixer is stored twice,
// the second copy's "Taps.Pins" naming the first one's items, and whose
// bytes end in a read error. The refused form must go without touching a pin
// twice and leave no placeholder.
const Byte KMixerTwiceThenError[] = {
    0x5a, 0x52, 0x43, 0x53, 0x01, 0x09, 0x54, 0x46, 0x75, 0x7a, 0x7a, 0x46, 0x6f, 0x72, 0x6d, 0x05,
    0x46, 0x6f, 0x72, 0x6d, 0x31, 0x00, 0x08, 0x54, 0x46, 0x75, 0x7a, 0x7a, 0x42, 0x6f, 0x78, 0x04,
    0x42, 0x6f, 0x78, 0x31, 0x0a, 0x49, 0x6e, 0x70, 0x75, 0x74, 0x2e, 0x46, 0x6f, 0x72, 0x6d, 0x07,
    0x05, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x0f, 0x49, 0x6e, 0x70, 0x75, 0x74, 0x2e, 0x53, 0x6f, 0x75,
    0x72, 0x63, 0x65, 0x50, 0x69, 0x6e, 0x01, 0x07, 0x16, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x4d,
    0x69, 0x78, 0x65, 0x72, 0x2e, 0x54, 0x61, 0x70, 0x73, 0x2e, 0x5f, 0x50, 0x69, 0x6e, 0x31, 0x06,
    0x18, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x4d, 0x69, 0x78, 0x65, 0x72, 0x2e, 0x54, 0x61, 0x70,
    0x89, 0xd1, 0xaf, 0x96, 0x6e, 0x20, 0x5b, 0x31, 0x5d, 0x00, 0x00, 0x00, 0x0a, 0x54, 0x46, 0x75,
    0x7a, 0x7a, 0x4d, 0x69, 0x78, 0x65, 0x72, 0x05, 0x4d, 0x69, 0x78, 0x65, 0x72, 0x09, 0x54, 0x61,
    0x70, 0x73, 0x2e, 0x46, 0x6f, 0x72, 0x6d, 0x07, 0x05, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x09, 0x54,
    0x61, 0x70, 0x73, 0x2e, 0x50, 0x69, 0x6e, 0x73, 0x01, 0x07, 0x11, 0x46, 0x6f, 0x72, 0x6d, 0x31,
    0x2e, 0x42, 0x6f, 0x78, 0x31, 0x2e, 0x75, 0x74, 0x4f, 0x70, 0x75, 0x74, 0x07, 0x05, 0x53, 0x69,
    0x6e, 0x6b, 0x73, 0x01, 0x07, 0x10, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x42, 0x6f, 0x78, 0x31,
    0x2e, 0x49, 0x6e, 0x70, 0x75, 0x74, 0x00, 0x0d, 0x07, 0x05, 0x53, 0x74, 0x61, 0x74, 0x65, 0x01,
    0x06, 0x0a, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x4c, 0x69, 0x6e, 0x6b, 0x31, 0x07, 0x05, 0x53, 0x69,
    0x6e, 0x6b, 0x73, 0x01, 0x07, 0x10, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x42, 0x6f, 0x78, 0x31,
    0x2e, 0x49, 0x6e, 0x70, 0x75, 0x74, 0x00, 0x00, 0x07, 0x07, 0x53, 0x6f, 0x7d, 0x72, 0x63, 0x65,
    0x72, 0x01, 0x07, 0x11, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x42, 0x6f, 0x78, 0x31, 0x2e, 0x4f,
    0x5f, 0x50, 0x69, 0x6e, 0x31, 0x06, 0x18, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x4d, 0x69, 0x78,
    0x65, 0x72, 0x2e, 0x54, 0x61, 0x70, 0x73, 0x2e, 0x50, 0x69, 0x6e, 0x20, 0x5b, 0x31, 0x5d, 0x00,
    0x00, 0x00, 0x0a, 0x54, 0x46, 0x75, 0x7a, 0x7a, 0x4d, 0x69, 0x78, 0x65, 0x72, 0x05, 0x4d, 0x69,
    0x78, 0x65, 0x72, 0x09, 0x54, 0x61, 0x70, 0x73, 0x2e, 0x46, 0x6f, 0x72, 0x6d, 0x07, 0x05, 0x46,
    0x6f, 0x72, 0x6d, 0x31, 0x09, 0x54, 0x61, 0x70, 0x73, 0x2e, 0x50, 0x69, 0x6e, 0x73, 0x01, 0x07,
    0x11, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x2e, 0x42, 0x6f, 0x3d, 0x31, 0x2e, 0x4f, 0x75, 0x74, 0x70,
    0x75, 0x74, 0x07, 0x05, 0x53, 0x69, 0x6e, 0x6b, 0x73, 0x01, 0x07, 0x10, 0x46, 0x6f, 0x72, 0x6d,
    0x31, 0x2e, 0x42, 0x6f, 0x78, 0x31, 0x2e, 0x49, 0x6e, 0x70, 0x75, 0x74, 0x00, 0x0d, 0x07, 0x05,
    0x53, 0x74, 0x61, 0x74, 0x08, 0x00, 0x65, 0x01, 0x06, 0x0a, 0x46, 0x6f, 0x72, 0x6d, 0x31, 0x4c,
    0x69, 0x6e, 0x6b, 0x31, 0x07, 0x05, 0x53, 0x69, 0x31, 0x0c, 0x4f, 0x75, 0x74, 0x70, 0x75, 0x74,
    0x2e, 0x53, 0x74, 0x61, 0x74, 0x65, 0x06, 0x0a, 0x46, 0xef, 0x72, 0x6d, 0x31, 0x4c, 0x69, 0x6e,
    0x6b, 0x31, 0x00, 0x00, 0x00,
};

TEST(XNPinListRead, AListReadTwiceThenARefusalFreesEveryPinOnce)
{
  static const bool Registered = [] {
    RegisterLinkClasses();
    RegisterClasses<TFuzzForm, TFuzzBox, TFuzzMixer>();
    return true;
  }();
  (void)Registered;
  EXPECT_THROW(ReadComponentFromBytes(std::span<const Byte>(KMixerTwiceThenError)), EReadError);
  EXPECT_EQ(XNPlaceholderCount(), 0) << "a placeholder outlived the refused form";
}

} // namespace
