// Test classes for the component model and the component stream: a
// component with a property of every kind, a sub-object with its own extra
// property (as pins have), a collection, a form with published methods.
// Every object counts itself, so a test can prove that nothing leaked.
#pragma once

#include "platform/ComponentStream.h"
#include "platform/ComponentText.h"

#include <string>
#include <vector>

enum TTestColour { tcRed, tcGreen, tcBlue };
ZR_ENUM(TTestColour, tcRed, tcGreen, tcBlue);

/// Objects of the fixture classes alive now.
extern int GLiveObjects;
/// What Loaded saw, one line per call: "Name loading=<0|1> rootloading=<0|1>".
extern std::vector<std::string> GLoadLog;

/// A sub-object with a published property and an extra property "Link" (a
/// list of an identifier and a string, written when Link is set), like a pin.
class TTestPin : public TPersistent
{
  ZR_CLASS(TTestPin, TPersistent)
public:
  TTestPin();
  ~TTestPin() override;
  Integer FGain = 0;
  std::string FLinkName; ///< "" means unlinked
  std::string FLinkText;

protected:
  void DefineProperties(TFiler& AFiler) override;
};

class TTestItem : public TCollectionItem
{
  ZR_CLASS(TTestItem, TCollectionItem)
public:
  explicit TTestItem(TCollection* ACollection);
  ~TTestItem() override;
  void Assign(TPersistent* ASource) override;
  Integer FValue = 0;
  std::string FLabel;
  TTestPin* FPin; ///< owned
};

ZR_EVENT(TTestValueEvent, void(TObject* Sender, Integer AValue));

class TTestComponent : public TComponent
{
  ZR_CLASS(TTestComponent, TComponent)
public:
  explicit TTestComponent(TComponent* AOwner);
  ~TTestComponent() override;

  Integer GetCount() const { return FCount; }
  void SetCount(Integer AValue) { FCount = AValue; }
  bool IsMaybeStored() const { return FMaybe != 7; }

  Integer FCount = 0;
  Byte FSmall = 0;
  Int64 FBig = 0;
  bool FEnabled = true;
  Real FGain = 1.0;
  Real FOffset = 0.0;
  Single FRatio = 0.0f;
  TDateTime FStamp;
  std::string FCaption;
  std::u16string FWide;
  TTestColour FColour = tcRed;
  TSet<TTestColour> FColours;
  char FLetter = 'a';
  char16_t FWideLetter = u'b';
  TVariant FExtra;
  Integer FHidden = 0; ///< stored false
  Integer FMaybe = 7;  ///< stored unless 7, its value after construction
  Integer FReadOnly = 5;
  TTestPin* FPin;       ///< owned sub-object
  TCollection* FItems;  ///< owned collection of TTestItem
  TNotifyEvent FOnChange;
  TTestValueEvent FOnValue;
  std::vector<Byte> FBlob;   ///< extra binary property "Blob" when not empty
  std::vector<Real> FSeries; ///< extra property "Series" (a list of floats) when not empty

protected:
  void DefineProperties(TFiler& AFiler) override;
  void Loaded() override;
};

/// A root with published handlers for the events of its components.
class TTestForm : public TComponent
{
  ZR_CLASS(TTestForm, TComponent)
public:
  explicit TTestForm(TComponent* AOwner);
  ~TTestForm() override;
  void Changed(TObject* ASender);
  void ValueChanged(TObject* ASender, Integer AValue);
  int FChanges = 0;
  Integer FLastValue = 0;

protected:
  void Loaded() override;
};

/// A component whose construction fails, to prove that a failed read frees
/// what it made.
class TTestBroken : public TComponent
{
  ZR_CLASS(TTestBroken, TComponent)
public:
  explicit TTestBroken(TComponent* AOwner);
};

/// Registers the fixture classes (once).
void RegisterTestClasses();
/// A form with two children, every kind of property set, sub-objects,
/// collection items, events and extra properties: what a stored form holds.
TTestForm* MakeTestTree();
