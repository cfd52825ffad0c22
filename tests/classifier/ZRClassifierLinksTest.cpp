// A user's round trip of linked forms: a form with a source of feature
// vectors and a display, a second form with the trained classifier, linked
// across the two (features to the classifier's input, and a state link from
// the classifier's class output to the display). Each form is stored on its
// own, both are freed and loaded again in either order: the links and the
// model are back, and a vector sent after loading reaches the display as the
// class the model predicts.
#include "buffers/QDStreamTypes.h"
#include "classifier/ZRNaiveBayes.h"
#include "pins/XNPlaceholders.h"
#include "pins/XNStateLinks.h"
#include "pins/XNStdTypes.h"
#include "platform/ComponentText.h"

#include <gtest/gtest.h>

namespace {

class TLinksForm : public TComponent
{
  ZR_CLASS(TLinksForm, TComponent)
public:
  using TComponent::TComponent;
};
ZR_PUBLISHED(TLinksForm)

// Sends feature vectors (real buffers).
class TVectorSource : public TComponent
{
  ZR_CLASS(TVectorSource, TComponent)
public:
  explicit TVectorSource(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FOutput(NewObject<TQDXNRealSourcePin>(this, TRef<IXNLock>(FLock.Get())))
  {
  }
  ~TVectorSource() override { FOutput.reset(); }
  TQDXNRealSourcePin* GetOutput() const { return FOutput.get(); }

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TQDXNRealSourcePin> FOutput;
};
ZR_PUBLISHED(TVectorSource,
  ZR_PROPERTY(Output, &TVectorSource::GetOutput))

// Shows the last class it got.
class TClassDisplay : public TComponent
{
  ZR_CLASS(TClassDisplay, TComponent)
public:
  explicit TClassDisplay(TComponent* AOwner)
      : TComponent(AOwner), FLock(TXNLock::Create()),
        FInput(NewObject<TXNRealSinkPin>(this, TRef<IXNLock>(FLock.Get()),
                                         MakeEvent<&TClassDisplay::Changed>(this)))
  {
  }
  ~TClassDisplay() override { FInput.reset(); }
  TXNRealSinkPin* GetInput() const { return FInput.get(); }
  void Changed(TXNPin* /*Sender*/, Real AValue) { Shown.push_back(AValue); }
  std::vector<Real> Shown;

private:
  const TRef<TXNLock> FLock;
  TObjectPtr<TXNRealSinkPin> FInput;
};
ZR_PUBLISHED(TClassDisplay,
  ZR_PROPERTY(Input, &TClassDisplay::GetInput))

class ZRClassifierLinks : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { RegisterClasses<TLinksForm, TVectorSource, TClassDisplay, TZRNaiveBayes>(); }
  void TearDown() override { EXPECT_EQ(XNPlaceholderCount(), 0); }
};

TEST_F(ZRClassifierLinks, TwoLinkedFormsStoredApartComeBackInEitherOrder)
{
  std::vector<Byte> StoredA, StoredB;
  {
    TObjectPtr<TLinksForm> A(NewObject<TLinksForm>(nullptr)), B(NewObject<TLinksForm>(nullptr));
    A->SetName("Sensors");
    B->SetName("Models");
    auto* Source = NewObject<TVectorSource>(A.get());
    Source->SetName("Vectors");
    auto* Display = NewObject<TClassDisplay>(A.get());
    Display->SetName("Display");
    auto* NB = NewObject<TZRNaiveBayes>(B.get());
    NB->SetName("ZRNaiveBayes1");
    NB->SetSaveTraining(true);
    const Real Samples[][3] = {{1.0, 1.2, 1}, {1.4, 0.8, 1}, {0.7, 1.1, 1}, {1.2, 0.6, 1},
                               {5.1, 4.8, 2}, {4.6, 5.3, 2}, {5.4, 5.2, 2}, {4.9, 4.4, 2}};
    TRef<TZRTrainingDataArray> Data = TZRTrainingDataArray::Create();
    for (const auto& S : Samples)
      Data->AddData(TQDRealBuffer::CreateData(S, 2), S[2]);
    NB->Train(TRef<IZRTrainingDataArray>(Data.Get()), false);
    ASSERT_TRUE(Source->GetOutput()->Connect(NB->GetInputPin()));
    ASSERT_TRUE(NB->GetClassOutputPin()->ConnectByState(Display->GetInput()));
    StoredA = WriteComponentToBytes(A.get());
    StoredB = WriteComponentToBytes(B.get());
  }
  // What each form keeps of the other: names, not pointers.
  const std::string TextA = ObjectBinaryToText(StoredA);
  EXPECT_NE(TextA.find("    Output.SinkPins = (\n      Models.ZRNaiveBayes1.InputPin)\n"), std::string::npos) << TextA;
  EXPECT_NE(TextA.find("    Input.State = (\n      'ModelsLink1'\n      Models.ZRNaiveBayes1.ClassOutputPin)\n"),
            std::string::npos)
      << TextA;
  EXPECT_EQ(XNPlaceholderCount(), 0);

  for (const Boolean SensorsFirst : {true, false}) {
    TObjectPtr<TComponent> A, B;
    if (SensorsFirst) {
      A.reset(ReadComponentFromBytes(StoredA));
      B.reset(ReadComponentFromBytes(StoredB));
    } else {
      B.reset(ReadComponentFromBytes(StoredB));
      A.reset(ReadComponentFromBytes(StoredA));
    }
    auto* Source = dynamic_cast<TVectorSource*>(A->FindComponent("Vectors"));
    auto* Display = dynamic_cast<TClassDisplay*>(A->FindComponent("Display"));
    auto* NB = dynamic_cast<TZRNaiveBayes*>(B->FindComponent("ZRNaiveBayes1"));
    ASSERT_TRUE(Source && Display && NB);
    EXPECT_EQ(XNPlaceholderCount(), 0) << SensorsFirst;
    EXPECT_EQ(NB->GetInputPin()->GetSourcePin(), Source->GetOutput()) << SensorsFirst;
    ASSERT_NE(Display->GetInput()->GetConnectedDispatcher(), nullptr) << SensorsFirst;
    EXPECT_EQ(Display->GetInput()->GetConnectedDispatcher(), NB->GetClassOutputPin()->GetConnectedDispatcher());
    // The model is back: a vector near each centre reaches the display as its class.
    Display->Shown.clear();
    const Real Near2[] = {5.0, 5.0};
    const Real Near1[] = {1.0, 1.0};
    Source->GetOutput()->SubmitBuffer(TQDRealBuffer::CreateData(Near2, 2));
    Source->GetOutput()->SubmitBuffer(TQDRealBuffer::CreateData(Near1, 2));
    ASSERT_FALSE(Display->Shown.empty()) << SensorsFirst;
    EXPECT_EQ(Display->Shown.back(), 1.0) << SensorsFirst;
    EXPECT_NE(std::find(Display->Shown.begin(), Display->Shown.end(), 2.0), Display->Shown.end()) << SensorsFirst;
  }
}

} // namespace
