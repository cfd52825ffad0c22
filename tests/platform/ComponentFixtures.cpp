/*
 * Implements the fixture classes. Each constructor and destructor moves GLiveObjects up or down.
 * The ZR_PUBLISHED tables declare which fields the stream handles and what their defaults are.
 * DefineProperties adds the extra properties Link, Blob and Series, each written only when its
 * condition holds. Each Loaded appends a line to GLoadLog before handing on to the base, so tests
 * see the state on entry. MakeTestTree builds the tree that the stream tests write and read back.
 */
#include "ComponentFixtures.h"

int GLiveObjects = 0;
std::vector<std::string> GLoadLog;

// Gain defaults to 0, so a pin with no gain writes nothing for it.
ZR_PUBLISHED(TTestPin,
  ZR_PROPERTY(Gain, &TTestPin::FGain, &TTestPin::FGain).Default(0))

TTestPin::TTestPin() { ++GLiveObjects; }
TTestPin::~TTestPin() { --GLiveObjects; }

void TTestPin::DefineProperties(TFiler& AFiler)
{
  // The base properties come first. Link is written only while FLinkName is set. Its reader must
  // take the identifier and then the string, inside one list, in the order the writer puts them.
  TPersistent::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "Link",
      [this](TReader& R) {
        R.ReadListBegin();
        FLinkName = R.ReadIdent();
        FLinkText = R.ReadString();
        R.ReadListEnd();
      },
      [this](TWriter& W) {
        W.WriteListBegin();
        W.WriteIdent(FLinkName);
        W.WriteString(FLinkText);
        W.WriteListEnd();
      },
      !FLinkName.empty());
}

// Pin is given only a field and no setter, like ReadOnly below. The stream tests still reach into
// a pin's own properties, such as Pin.Link.
ZR_PUBLISHED(TTestItem,
  ZR_PROPERTY(Value, &TTestItem::FValue, &TTestItem::FValue).Default(0),
  ZR_PROPERTY(Label, &TTestItem::FLabel, &TTestItem::FLabel),
  ZR_PROPERTY(Pin, &TTestItem::FPin))

TTestItem::TTestItem(TCollection* ACollection) : TCollectionItem(ACollection), FPin(new TTestPin) { ++GLiveObjects; }
TTestItem::~TTestItem()
{
  // The item owns its pin and frees it along with itself.
  delete FPin;
  --GLiveObjects;
}

// Copies Value and Label only; the pin's gain is not copied. Any other source goes to the base
// Assign.
void TTestItem::Assign(TPersistent* ASource)
{
  if (auto* Item = dynamic_cast<TTestItem*>(ASource)) {
    FValue = Item->FValue;
    FLabel = Item->FLabel;
    return;
  }
  TCollectionItem::Assign(ASource);
}

// A default marks a value the writer leaves out. Hidden is never stored, and Maybe is stored only
// when IsMaybeStored allows it. ReadOnly has a getter only, so a stream that sets it raises the
// read-only error tested in the stream tests.
ZR_PUBLISHED(TTestComponent,
  ZR_PROPERTY(Count, &TTestComponent::GetCount, &TTestComponent::SetCount).Default(0),
  ZR_PROPERTY(Small, &TTestComponent::FSmall, &TTestComponent::FSmall).Default(0),
  ZR_PROPERTY(Big, &TTestComponent::FBig, &TTestComponent::FBig).Default(0),
  ZR_PROPERTY(Enabled, &TTestComponent::FEnabled, &TTestComponent::FEnabled).Default(true),
  ZR_PROPERTY(Gain, &TTestComponent::FGain, &TTestComponent::FGain).Default(1.0),
  ZR_PROPERTY(Offset, &TTestComponent::FOffset, &TTestComponent::FOffset),
  ZR_PROPERTY(Ratio, &TTestComponent::FRatio, &TTestComponent::FRatio),
  ZR_PROPERTY(Stamp, &TTestComponent::FStamp, &TTestComponent::FStamp),
  ZR_PROPERTY(Caption, &TTestComponent::FCaption, &TTestComponent::FCaption),
  ZR_PROPERTY(Wide, &TTestComponent::FWide, &TTestComponent::FWide),
  ZR_PROPERTY(Colour, &TTestComponent::FColour, &TTestComponent::FColour).Default(tcRed),
  ZR_PROPERTY(Colours, &TTestComponent::FColours, &TTestComponent::FColours).Default({}),
  ZR_PROPERTY(Letter, &TTestComponent::FLetter, &TTestComponent::FLetter).Default('a'),
  ZR_PROPERTY(WideLetter, &TTestComponent::FWideLetter, &TTestComponent::FWideLetter).Default(u'b'),
  ZR_PROPERTY(Extra, &TTestComponent::FExtra, &TTestComponent::FExtra),
  ZR_PROPERTY(Hidden, &TTestComponent::FHidden, &TTestComponent::FHidden).Stored(false),
  ZR_PROPERTY(Maybe, &TTestComponent::FMaybe, &TTestComponent::FMaybe).Stored<&TTestComponent::IsMaybeStored>(),
  ZR_PROPERTY(ReadOnly, &TTestComponent::FReadOnly),
  ZR_PROPERTY(Pin, &TTestComponent::FPin),
  ZR_PROPERTY(Items, &TTestComponent::FItems),
  ZR_PROPERTY(OnChange, &TTestComponent::FOnChange, &TTestComponent::FOnChange),
  ZR_PROPERTY(OnValue, &TTestComponent::FOnValue, &TTestComponent::FOnValue))

TTestComponent::TTestComponent(TComponent* AOwner)
    : TComponent(AOwner), FPin(new TTestPin), FItems(new TCollection(TTestItem::StaticClass(), this))
{
  ++GLiveObjects;
}

TTestComponent::~TTestComponent()
{
  // Both owned objects are freed here, and their own destructors bring GLiveObjects back down.
  delete FItems;
  delete FPin;
  --GLiveObjects;
}

void TTestComponent::DefineProperties(TFiler& AFiler)
{
  TComponent::DefineProperties(AFiler);
  // Blob is written only when it is not empty, and its reader replaces the bytes it held.
  AFiler.DefineBinaryProperty(
      "Blob", [this](std::span<const Byte> AData) { FBlob.assign(AData.begin(), AData.end()); },
      [this](std::vector<Byte>& AData) { AData = FBlob; }, !FBlob.empty());
  AFiler.DefineProperty(
      "Series",
      [this](TReader& R) {
        // Cleared first, so reading into an existing component replaces the series rather than
        // appending to it.
        FSeries.clear();
        R.ReadListBegin();
        while (!R.EndOfList())
          FSeries.push_back(R.ReadFloat());
        R.ReadListEnd();
      },
      [this](TWriter& W) {
        W.WriteListBegin();
        for (Real V : FSeries)
          W.WriteFloat(V);
        W.WriteListEnd();
      },
      !FSeries.empty());
}

namespace {
// Builds one GLoadLog line, for example "First loading=1 reading=0 rootloading=0", from the
// component's csLoading and csReading flags and its root's csLoading flag.
std::string LoadLine(const TComponent* AComponent, const TComponent* ARoot)
{
  auto Loading = [](const TComponent* C) { return C->ComponentState().Contains(csLoading) ? "1" : "0"; };
  return AComponent->GetName() + " loading=" + Loading(AComponent) + " reading=" +
         (AComponent->ComponentState().Contains(csReading) ? "1" : "0") + " rootloading=" + Loading(ARoot);
}
const TComponent* RootOf(const TComponent* A)
{
  // Follows owners upward until it reaches one with no owner.
  while (A->GetOwner())
    A = A->GetOwner();
  return A;
}
} // namespace

void TTestComponent::Loaded()
{
  // Logged before the base Loaded runs, so the flags are the ones on entry.
  GLoadLog.push_back(LoadLine(this, RootOf(this)));
  TComponent::Loaded();
}

ZR_PUBLISHED(TTestForm,
  ZR_METHOD(Changed),
  ZR_METHOD(ValueChanged))

TTestForm::TTestForm(TComponent* AOwner) : TComponent(AOwner) { ++GLiveObjects; }
TTestForm::~TTestForm() { --GLiveObjects; }
void TTestForm::Changed(TObject*) { ++FChanges; }
void TTestForm::ValueChanged(TObject*, Integer AValue) { FLastValue = AValue; }

void TTestForm::Loaded()
{
  // The form is its own root, so its rootloading is its own loading flag.
  GLoadLog.push_back(LoadLine(this, this));
  TComponent::Loaded();
}

ZR_PUBLISHED(TTestBroken)

TTestBroken::TTestBroken(TComponent* AOwner) : TComponent(AOwner)
{
  // Always throws, so any read that creates one must free everything it made so far.
  throw EComponentError("TTestBroken cannot be made");
}

void RegisterTestClasses()
{
  RegisterClasses<TTestComponent, TTestForm, TTestBroken>();
}

// Values are chosen to test the stream. 70000 is too big for 16 bits, 200 is past the Int8 range,
// and 1 << 40 needs 64 bits. FGain 0 differs from its default of 1.0. FHidden is never stored,
// while FMaybe 3 is stored. The series ends in -0.0 to test that the sign survives. Inner is owned
// by Second, not by the form.
TTestForm* MakeTestTree()
{
  auto* Form = NewObject<TTestForm>(nullptr);
  Form->SetName("Form1");
  auto* A = NewObject<TTestComponent>(Form);
  A->SetName("First");
  A->FCount = 70000;
  A->FSmall = 200;
  A->FBig = Int64(1) << 40;
  A->FEnabled = false;
  A->FGain = 0.0;
  A->FOffset = -2.5;
  A->FRatio = 0.25f;
  A->FStamp = 45000.75;
  A->FCaption = "Caf\xC3\xA9 'quoted'\n";
  A->FWide = u"wide \u03A9";
  A->FColour = tcBlue;
  A->FColours = {tcRed, tcBlue};
  A->FLetter = 'z';
  A->FWideLetter = u'\u00E9';
  A->FExtra = TVariant(Int64(-3));
  A->FHidden = 99;
  A->FMaybe = 3;
  A->FPin->FGain = 4;
  A->FPin->FLinkName = "Form1.Second.Pin";
  A->FPin->FLinkText = "Form1.Second.Pin (display)";
  auto* Item = static_cast<TTestItem*>(A->FItems->Add());
  Item->FValue = 1;
  Item->FLabel = "one";
  Item->FPin->FGain = 11;
  Item = static_cast<TTestItem*>(A->FItems->Add());
  Item->FValue = 2;
  // The events point at the form's published methods; the stream tests expect them to rebind to
  // the read copy's form.
  A->FOnChange = MakeEvent<&TTestForm::Changed>(Form);
  A->FOnValue = MakeEvent<&TTestForm::ValueChanged>(Form);
  A->FBlob = {0x00, 0xFF, 0x10};
  A->FSeries = {1.0, 0.1, -0.0};
  auto* B = NewObject<TTestComponent>(Form);
  B->SetName("Second");
  B->FCaption = "second";
  auto* C = NewObject<TTestComponent>(B);
  C->SetName("Inner");
  C->FCount = -1;
  return Form;
}
