// Stored links of pins: the values "Form", "SinkPins" and "SourcePin", the
// placeholders that hold links to pins not loaded yet, and the lookup of
// pins by name. Stored forms are written as text, so the layout shows.
#include "LinkFixtures.h"
#include "pins/XNStateLinks.h"

#include <gtest/gtest.h>

using namespace PinTests;

namespace {

class XNPinStreaming : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { RegisterLinkClasses(); }
  void TearDown() override { EXPECT_EQ(XNPlaceholderCount(), 0) << "a placeholder was left behind"; }

  // Form1 with Box1, Box2, ... in that order.
  static TObjectPtr<TLinkForm> MakeForm(Integer ABoxes = 2)
  {
    TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
    Form->SetName("Form1");
    for (Integer I = 1; I <= ABoxes; ++I)
      NewObject<TTestBox>(Form.get())->SetName("Box" + std::to_string(I));
    return Form;
  }
  static TObjectPtr<TComponent> Load(const std::string& AText, TComponent* AInto = nullptr)
  {
    return TObjectPtr<TComponent>(LoadText(AText, AInto));
  }
};

// The stored form of a source with one sink, in both orders of loading.
const char* const KLinkedForm = R"(object Form1: TLinkForm
  object Box1: TTestBox
    Output.Form = Form1
    Output.SinkPins = (
      Form1.Box2.Input)
  end
  object Box2: TTestBox
    Input.Form = Form1
    Input.SourcePin = Form1.Box1.Output
  end
end
)";
const char* const KLinkedFormSinkFirst = R"(object Form1: TLinkForm
  object Box2: TTestBox
    Input.Form = Form1
    Input.SourcePin = Form1.Box1.Output
  end
  object Box1: TTestBox
    Output.Form = Form1
    Output.SinkPins = (
      Form1.Box2.Input)
  end
end
)";

TEST_F(XNPinStreaming, AnUnlinkedPinStoresNothingALinkedOneFormAndItsLink)
{
  auto Form = MakeForm();
  EXPECT_EQ(WriteComponentToText(Form.get()), "object Form1: TLinkForm\n  object Box1: TTestBox\n  end\n"
                                              "  object Box2: TTestBox\n  end\nend\n");
  ASSERT_TRUE(BoxOf(Form.get(), "Box1")->GetOutput()->Connect(BoxOf(Form.get(), "Box2")->GetInput()));
  EXPECT_EQ(WriteComponentToText(Form.get()), KLinkedForm);
}

// A sink served after another sink of the same source, whose display name
// differs from its identifier name (an item of a pin list): list(ident(I),
// ident(A), string(D)); its own value names the after pin too.
TEST_F(XNPinStreaming, ASinkWithAnAfterPinAndADisplayName)
{
  auto Form = MakeForm();
  auto* Mixer = NewObject<TTestMixer>(Form.get());
  Mixer->SetName("Mixer");
  TTestSink* Tap = Mixer->AddSink();
  TXNSourcePin* Out = BoxOf(Form.get(), "Box1")->GetOutput();
  TTestSink* In2 = BoxOf(Form.get(), "Box2")->GetInput();
  ASSERT_TRUE(Out->Connect(In2));
  ASSERT_TRUE(Out->ConnectAfter(Tap, In2));
  const std::string Text = WriteComponentToText(Form.get());
  EXPECT_NE(Text.find("    Output.SinkPins = (\n"
                      "      Form1.Box2.Input\n"
                      "      (\n"
                      "        Form1.Mixer.Taps._Pin0\n"
                      "        Form1.Box2.Input\n"
                      "        'Form1.Mixer.Taps.Pin [0]'))\n"),
            std::string::npos)
      << Text;
  EXPECT_NE(Text.find("    Taps.Pins = (\n"
                      "      (\n"
                      "        (\n"
                      "          Form1.Box1.Output\n"
                      "          Form1.Box2.Input)))\n"),
            std::string::npos)
      << Text;

  // Read back (into a form whose mixer has made its pin), the links and the
  // after pin are back.
  TObjectPtr<TLinkForm> Copy(NewObject<TLinkForm>(nullptr));
  auto* Mixer2 = NewObject<TTestMixer>(Copy.get());
  Mixer2->SetName("Mixer");
  TTestSink* Tap2 = Mixer2->AddSink();
  Load(Text, Copy.get()).release();
  TXNSourcePin* Out2 = BoxOf(Copy.get(), "Box1")->GetOutput();
  ASSERT_EQ(Out2->GetSinkCount(), 2);
  EXPECT_TRUE(Out2->IsConnectedTo(BoxOf(Copy.get(), "Box2")->GetInput()));
  EXPECT_TRUE(Out2->IsConnectedTo(Tap2));
  EXPECT_EQ(Out2->GetNotifyAfterPin(Tap2), BoxOf(Copy.get(), "Box2")->GetInput());
}

struct TLoadCase
{
  const char* Name;
  const char* Text;
  Boolean Designing;
};

class XNPinStreamingOrder : public XNPinStreaming, public ::testing::WithParamInterface<TLoadCase>
{
};

// The source before its sink and the sink before its source end with the
// same link, at run time (the sink refuses a placeholder, and the source
// links it when it loads) and at design time (the placeholder holds the
// sink's link until the source takes it over).
TEST_P(XNPinStreamingOrder, EndsWithTheSameLink)
{
  TObjectPtr<TLinkForm> Into(NewObject<TLinkForm>(nullptr));
  Into->SetDesigning(GetParam().Designing);
  Load(GetParam().Text, Into.get()).release();
  TTestBox* Box1 = BoxOf(Into.get(), "Box1");
  TTestBox* Box2 = BoxOf(Into.get(), "Box2");
  ASSERT_TRUE(Box1 && Box2);
  EXPECT_EQ(Box1->GetOutput()->GetSinkCount(), 1);
  EXPECT_EQ(Box1->GetOutput()->GetSink(0), Box2->GetInput());
  EXPECT_EQ(Box2->GetInput()->GetSourcePin(), Box1->GetOutput());
  EXPECT_EQ(XNPlaceholderCount(), 0);
  if (!GetParam().Designing) {
    // The link carries data.
    Box1->GetOutput()->Notify(XNNewOperation<TXNNotifyOperation>());
    EXPECT_EQ(Box2->GetInput()->DeliveryCount(), 2); // the new-link delivery and this one
  }
  EXPECT_EQ(WriteComponentToText(Into.get()).find("Placeholder"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Orders, XNPinStreamingOrder,
                         ::testing::Values(TLoadCase{"SourceFirstRunTime", KLinkedForm, false},
                                           TLoadCase{"SinkFirstRunTime", KLinkedFormSinkFirst, false},
                                           TLoadCase{"SourceFirstDesignTime", KLinkedForm, true},
                                           TLoadCase{"SinkFirstDesignTime", KLinkedFormSinkFirst, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Two stored links to one missing pin share one placeholder, which goes when
// the last pin that links to it goes.
TEST_F(XNPinStreaming, TwoLinksToOneMissingPinShareAPlaceholder)
{
  auto Form = Load(R"(object Form1: TLinkForm
  object Box1: TTestBox
    Output.Form = Form1
    Output.SinkPins = (
      Form1.Box9.Input)
  end
  object Box2: TTestBox
    Output.Form = Form1
    Output.SinkPins = (
      Form1.Box9.Input)
  end
end
)");
  ASSERT_EQ(XNPlaceholderCount(), 1);
  TXNUnloadedPin* P = XNPlaceholders()[0];
  EXPECT_EQ(P->IdentName(), "Form1.Box9.Input");
  EXPECT_EQ(P->GetPinType(), ptSink);
  EXPECT_EQ(P->CreatedFrom(), "Form1.Box1.Output");
  EXPECT_EQ(P->GetConnectedPinCount(), 2);
  EXPECT_EQ(BoxOf(Form.get(), "Box1")->GetOutput()->GetSink(0), P);
  EXPECT_EQ(BoxOf(Form.get(), "Box2")->GetOutput()->GetSink(0), P);
  // A send over a placeholder delivers nothing and raises nothing.
  BoxOf(Form.get(), "Box1")->GetOutput()->Notify(XNNewOperation<TXNNotifyOperation>());
  // Still stored, so that a save before the pin loads loses no link.
  EXPECT_NE(WriteComponentToText(Form.get()).find("Form1.Box9.Input"), std::string::npos);
  Form.reset();
  EXPECT_EQ(XNPlaceholderCount(), 0);
}

// A form stored as Form1 and loaded into a root named Form2: every stored name
// that begins with "Form1." reads as "Form2.".
TEST_F(XNPinStreaming, AFormLoadedUnderAnotherNameRenamesItsLinks)
{
  std::string Text = KLinkedForm;
  Text.replace(Text.find("object Form1"), 12, "object Form2");
  auto Form = Load(Text);
  ASSERT_EQ(Form->GetName(), "Form2");
  EXPECT_EQ(BoxOf(Form.get(), "Box1")->GetOutput()->GetSink(0), BoxOf(Form.get(), "Box2")->GetInput());
  std::string Expected = KLinkedForm;
  for (std::size_t At; (At = Expected.find("Form1")) != std::string::npos;)
    Expected.replace(At, 5, "Form2");
  EXPECT_EQ(WriteComponentToText(Form.get()), Expected);
}

// Links across two forms: each form stores the other's names; whichever loads
// second completes the link, and a link to a form not loaded is held by a
// placeholder meanwhile (at design time, where both ends accept it).
TEST_F(XNPinStreaming, LinksAcrossFormsInEitherOrder)
{
  const std::string Sources = R"(object FormA: TLinkForm
  object Box1: TTestBox
    Output.Form = FormA
    Output.SinkPins = (
      FormB.Box1.Input)
  end
end
)";
  const std::string Sinks = R"(object FormB: TLinkForm
  object Box1: TTestBox
    Input.Form = FormB
    Input.SourcePin = FormA.Box1.Output
  end
end
)";
  for (const Boolean SourcesFirst : {true, false}) {
    TObjectPtr<TLinkForm> A(NewObject<TLinkForm>(nullptr)), B(NewObject<TLinkForm>(nullptr));
    A->SetDesigning(true);
    B->SetDesigning(true);
    if (SourcesFirst) {
      Load(Sources, A.get()).release();
      EXPECT_EQ(XNPlaceholderCount(), 1);
      Load(Sinks, B.get()).release();
    } else {
      Load(Sinks, B.get()).release();
      EXPECT_EQ(XNPlaceholderCount(), 1);
      EXPECT_TRUE(BoxOf(B.get(), "Box1")->GetInput()->GetSourcePin()->IsPlaceholder());
      Load(Sources, A.get()).release();
    }
    EXPECT_EQ(XNPlaceholderCount(), 0);
    EXPECT_EQ(BoxOf(B.get(), "Box1")->GetInput()->GetSourcePin(), BoxOf(A.get(), "Box1")->GetOutput());
    EXPECT_EQ(WriteComponentToText(A.get()), Sources);
    EXPECT_EQ(WriteComponentToText(B.get()), Sinks);
  }
}

// Layouts that differ from the expected one are read errors; the links read
// before the error stay, and nothing is left behind.
TEST_F(XNPinStreaming, AValueOfAnotherLayoutIsAReadError)
{
  const char* const Bad[] = {
      "    Input.SourcePin = 5\n",
      "    Input.SourcePin = (Form1.Box1.Output)\n",
      "    Input.SourcePin = ((Form1.Box1.Output))\n",
      "    Output.SinkPins = Form1.Box1.Input\n",
      "    Output.SinkPins = (('x'))\n",
      "    Output.Form = 'Form1'\n",
  };
  for (const char* Line : Bad) {
    const std::string Text = std::string("object Form1: TLinkForm\n  object Box1: TTestBox\n") + Line + "  end\nend\n";
    EXPECT_THROW(Load(Text), EReadError) << Line;
    EXPECT_EQ(XNPlaceholderCount(), 0) << Line;
  }
}

TEST_F(XNPinStreaming, TryLinkToLinksByNameAndNilUnlinks)
{
  auto Form = MakeForm();
  TTestSink* In = BoxOf(Form.get(), "Box2")->GetInput();
  In->SetLoadFormName("Form0");
  EXPECT_TRUE(In->TryLinkTo(nullptr, "Form0.Box1.Output", "Form0.Box1.Output", false));
  EXPECT_EQ(In->GetSourcePin(), BoxOf(Form.get(), "Box1")->GetOutput());
  EXPECT_TRUE(In->TryLinkTo(nullptr, "nil", "nil", false));
  EXPECT_EQ(In->GetSourcePin(), nullptr);
  // A source that is not loaded: refused at run time, and nothing stays.
  EXPECT_FALSE(In->TryLinkTo(nullptr, "Form1.Box7.Output", "Form1.Box7.Output", false));
  EXPECT_EQ(XNPlaceholderCount(), 0);
}

// Lookups by name: identifier and display names, with and without root, and
// a pin of another root that bears the asked root's name never matches.
TEST_F(XNPinStreaming, LookupsByName)
{
  auto Form = MakeForm();
  auto Other = MakeForm(); // a second root named Form1
  TXNSourcePin* Out = BoxOf(Form.get(), "Box1")->GetOutput();
  TXNInternalPinList& Live = XNLivePinList();
  EXPECT_EQ(Live.GetByIdentName(Form.get(), "Form1.Box1.Output"), Out);
  EXPECT_EQ(Live.GetByIdentName(Form.get(), "Box1.Output"), Out);
  EXPECT_EQ(Live.GetByIdentName(Other.get(), "Form1.Box1.Output"), BoxOf(Other.get(), "Box1")->GetOutput());
  EXPECT_EQ(Live.GetByDisplayName(Form.get(), "Box1.Output"), Out);
  EXPECT_EQ(Live.GetByIdentName(Form.get(), "Form1.Box1.Nothing"), nullptr);
  // Renaming a component renames its pins for the lookups at once.
  BoxOf(Form.get(), "Box1")->SetName("First");
  EXPECT_EQ(Live.GetByIdentName(Form.get(), "Form1.First.Output"), Out);
  EXPECT_NE(Live.GetByIdentName(Form.get(), "Form1.Box1.Output"), Out);
  // So does renaming the root.
  Form->SetName("Main");
  EXPECT_EQ(Live.GetByIdentName(Form.get(), "Main.First.Output"), Out);
  EXPECT_EQ(Live.GetByNameCreate(Form.get(), ptSource, "", "x", "y"), nullptr);
}

// Placeholders that nothing loaded are freed at program end; the pins linked
// to them forget them first.
TEST_F(XNPinStreaming, LeftoverPlaceholdersAreFreedAtTheEnd)
{
  auto Form = Load(R"(object Form1: TLinkForm
  object Box1: TTestBox
    Output.Form = Form1
    Output.SinkPins = (
      Form1.Box9.Input)
  end
end
)");
  ASSERT_EQ(XNPlaceholderCount(), 1);
  XNFreePlaceholders();
  EXPECT_EQ(XNPlaceholderCount(), 0);
  EXPECT_EQ(BoxOf(Form.get(), "Box1")->GetOutput()->GetSinkCount(), 0);
}

} // namespace

namespace {

// State links: a member stores "Form" and "State" and no direct link; a sink
// that joined through a converter stores only "StateConverter"; a pin list's
// member stores a "State" item. Read back, the links carry data again.
const char* const KStateForm = R"(object Form1: TLinkForm
  object Box1: TTestBox
    Output.Form = Form1
    Output.State = 'Form1Link1'
  end
  object Box2: TTestBox
    Input.StateConverter = (
      'Form1Link2'
      '{7F1B5D3C-2E4A-4B6C-9D8E-0F1A2B3C4D5E}'
      '{6E0A4C2B-1D3F-4A5B-8C7D-9E0F1A2B3C4D}')
  end
  object Box3: TTestBox
    Input.Form = Form1
    Input.State = 'Form1Link1'
  end
  object Mixer: TTestMixer
    Taps.Form = Form1
    Taps.Pins = (
      State
      (
        'Form1Link2'))
  end
end
)";

TEST_F(XNPinStreaming, StateLinksStoreTheirNameAndComeBack)
{
  {
    auto Form = MakeForm(3);
    auto* Mixer = NewObject<TTestMixer>(Form.get());
    Mixer->SetName("Mixer");
    TXNSourcePin* IntOut = Mixer->AddIntSource();
    TTestSink* In3 = BoxOf(Form.get(), "Box3")->GetInput();
    ASSERT_TRUE(BoxOf(Form.get(), "Box1")->GetOutput()->ConnectByState(In3));
    ASSERT_TRUE(IntOut->ConnectByState(BoxOf(Form.get(), "Box2")->GetInput()));
    EXPECT_EQ(WriteComponentToText(Form.get()), KStateForm);
  }
  // The mixer makes its pin before the stored form is read into it.
  TObjectPtr<TLinkForm> Form(NewObject<TLinkForm>(nullptr));
  auto* Mixer = NewObject<TTestMixer>(Form.get());
  Mixer->SetName("Mixer");
  TXNSourcePin* IntOut = Mixer->AddIntSource();
  LoadText(KStateForm, Form.get());
  TTestSink* In2 = BoxOf(Form.get(), "Box2")->GetInput();
  TTestSink* In3 = BoxOf(Form.get(), "Box3")->GetInput();
  ASSERT_NE(In3->GetConnectedDispatcher(), nullptr);
  EXPECT_EQ(In3->GetConnectedDispatcher()->GetName(), "Form1Link1");
  EXPECT_EQ(In3->GetConnectedDispatcher(), BoxOf(Form.get(), "Box1")->GetOutput()->GetConnectedDispatcher());
  ASSERT_NE(In2->GetConnectedDispatcher(), nullptr);
  EXPECT_EQ(In2->GetConnectedDispatcher(), IntOut->GetConnectedDispatcher());
  EXPECT_NE(XNPinConverter(In2->GetConnectionSourcePin()), nullptr); // joined through a converter
  In2->ClearDeliveries();
  In3->ClearDeliveries();
  IntOut->Notify(XNNewOperation<TXNNotifyOperation>());
  BoxOf(Form.get(), "Box1")->GetOutput()->Notify(XNNewOperation<TXNNotifyOperation>());
  EXPECT_EQ(In2->DeliveryCount(), 1);
  EXPECT_EQ(In3->DeliveryCount(), 1);
  EXPECT_EQ(WriteComponentToText(Form.get()).find("Box2: TTestBox\n    Input.Form"), std::string::npos);
}

// A "StateConverter" naming a pair of types without a registered converter is
// read whole and leaves the sink unlinked; one naming no GUID is an error.
TEST_F(XNPinStreaming, AStateConverterWithoutAConverterLeavesTheSinkUnlinked)
{
  auto Form = Load(R"(object Form1: TLinkForm
  object Box2: TTestBox
    Input.StateConverter = (
      'Form1Link2'
      '{0123ABCD-4567-89EF-0123-456789ABCDEF}'
      '{6E0A4C2B-1D3F-4A5B-8C7D-9E0F1A2B3C4D}')
  end
end
)");
  EXPECT_FALSE(BoxOf(Form.get(), "Box2")->GetInput()->IsConnected());
  EXPECT_THROW(Load(R"(object Form1: TLinkForm
  object Box2: TTestBox
    Input.StateConverter = (
      'Form1Link2'
      'not a type'
      '{6E0A4C2B-1D3F-4A5B-8C7D-9E0F1A2B3C4D}')
  end
end
)"),
               EReadError);
}

// A state link across two roots: each root's member writes the link's name
// with the members of the other root (once per root and save pass), and the
// two forms loaded in either order make the link again.
TEST_F(XNPinStreaming, AStateLinkAcrossRoots)
{
  std::string TextA, TextB;
  {
    TObjectPtr<TLinkForm> A(NewObject<TLinkForm>(nullptr)), B(NewObject<TLinkForm>(nullptr));
    A->SetName("FormA");
    B->SetName("FormB");
    NewObject<TTestBox>(A.get())->SetName("Box1");
    NewObject<TTestBox>(B.get())->SetName("Box1");
    ASSERT_TRUE(BoxOf(A.get(), "Box1")->GetOutput()->ConnectByState(BoxOf(B.get(), "Box1")->GetInput()));
    TextA = WriteComponentToText(A.get());
    TextB = WriteComponentToText(B.get());
  }
  EXPECT_EQ(TextA, R"(object FormA: TLinkForm
  object Box1: TTestBox
    Output.Form = FormA
    Output.State = (
      'FormALink1'
      FormB.Box1.Input)
  end
end
)");
  EXPECT_NE(TextB.find("    Input.State = (\n      'FormALink1'\n      FormA.Box1.Output)\n"), std::string::npos)
      << TextB;
  for (const Boolean AFirst : {true, false}) {
    TObjectPtr<TComponent> A, B;
    if (AFirst) {
      A = Load(TextA);
      B = Load(TextB);
    } else {
      B = Load(TextB);
      A = Load(TextA);
    }
    TTestSink* In = BoxOf(B.get(), "Box1")->GetInput();
    ASSERT_NE(In->GetConnectedDispatcher(), nullptr);
    EXPECT_EQ(In->GetConnectedDispatcher(), BoxOf(A.get(), "Box1")->GetOutput()->GetConnectedDispatcher());
    In->ClearDeliveries();
    BoxOf(A.get(), "Box1")->GetOutput()->Notify(XNNewOperation<TXNNotifyOperation>());
    EXPECT_EQ(In->DeliveryCount(), 1);
  }
}

} // namespace
