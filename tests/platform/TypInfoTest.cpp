/*
 * Checks the runtime type information that the test component classes publish. It covers the order
 * and kinds of the property table, reading and writing properties by name through the typed
 * accessors, binding events by method signature, the exact error messages, the stored and default
 * checks, and class ancestry. Each test creates its root object with NewObject and holds it in a
 * TObjectPtr. ExpectError runs a step and requires both the exception type and its exact message.
 */
#include "platform/TypInfo.h"

#include "ComponentFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs AStep and requires it to throw E carrying exactly AMessage. If the step returns normally,
// FAIL records a failure and returns from this helper only. An exception of any other type is not
// caught here, so gtest reports it as uncaught in the test.
template <class E>
void ExpectError(const std::function<void()>& AStep, const std::string& AMessage)
{
  try {
    AStep();
    FAIL() << "no error, expected: " << AMessage;
  } catch (const E& Ex) {
    EXPECT_EQ(Ex.Message(), AMessage);
  }
}

// One expected row of the property table: the property name, its type kind, its type name as the
// type info reports it, and what Writable() must return.
struct TPropRow
{
  const char* Name;
  TTypeKind Kind;
  const char* TypeName;
  bool Writable;
};

TEST(TypInfo, PropertiesInDeclarationOrderInheritedFirst)
{
  const TPropRow Rows[] = {
      {"Name", tkUString, "string", true},        {"Tag", tkInt64, "Int64", true},
      {"Count", tkInteger, "Integer", true},       {"Small", tkInteger, "Byte", true},
      {"Big", tkInt64, "Int64", true},             {"Enabled", tkEnumeration, "Boolean", true},
      {"Gain", tkFloat, "Double", true},           {"Offset", tkFloat, "Double", true},
      {"Ratio", tkFloat, "Single", true},          {"Stamp", tkFloat, "TDateTime", true},
      {"Caption", tkUString, "string", true},      {"Wide", tkWString, "WideString", true},
      {"Colour", tkEnumeration, "TTestColour", true}, {"Colours", tkSet, "TTestColour", true},
      {"Letter", tkChar, "AnsiChar", true},        {"WideLetter", tkWChar, "Char", true},
      {"Extra", tkVariant, "Variant", true},       {"Hidden", tkInteger, "Integer", true},
      {"Maybe", tkInteger, "Integer", true},       {"ReadOnly", tkInteger, "Integer", false},
      {"Pin", tkClass, "TTestPin", false},         {"Items", tkClass, "TCollection", false},
      {"OnChange", tkMethod, "TNotifyEvent", true}, {"OnValue", tkMethod, "TTestValueEvent", true},
  };
  const auto Props = TTestComponent::StaticClass().GetProps();
  // ASSERT rather than EXPECT stops the test on a count mismatch, so the indexed loop never reads
  // past the end of Rows.
  ASSERT_EQ(Props.size(), std::size(Rows));
  for (std::size_t I = 0; I < Props.size(); ++I) {
    // Tags every failure inside the loop with the row's property name.
    SCOPED_TRACE(Rows[I].Name);
    EXPECT_EQ(Props[I]->Name, Rows[I].Name);
    EXPECT_EQ(Props[I]->PropType->Kind, Rows[I].Kind);
    EXPECT_EQ(Props[I]->PropType->Name, Rows[I].TypeName);
    EXPECT_EQ(Props[I]->Writable(), Rows[I].Writable);
  }
  // FindProp matches names case-insensitively: "cOuNt" yields the very entry pointer that GetProps
  // returned at index 2, the Count row.
  EXPECT_EQ(TTestComponent::StaticClass().FindProp("cOuNt"), Props[2]);
}

// Each typed accessor reaches the object through the property's getter, setter or field. Count is
// read back through GetCount, and the double 0.5 lands in the float field FRatio as 0.5f. The
// UTF-8 bytes given for Wide are stored as the equivalent UTF-16 text in FWide and read back as
// the same bytes.
TEST(TypInfo, GetAndSetByNameThroughGettersSettersAndFields)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  SetOrdProp(C.get(), "Count", 42);
  EXPECT_EQ(C->GetCount(), 42);
  // The lower-case name resolves too, as property lookup ignores case.
  EXPECT_EQ(GetOrdProp(C.get(), "count"), 42);
  SetFloatProp(C.get(), "Ratio", 0.5);
  EXPECT_EQ(C->FRatio, 0.5f);
  SetStrProp(C.get(), "Wide", "\xCE\xA9");
  EXPECT_EQ(C->FWide, u"\u03A9");
  EXPECT_EQ(GetStrProp(C.get(), "Wide"), "\xCE\xA9");
  // SetEnumProp matches value names without regard to case ("tcgreen" finds tcGreen), while
  // GetEnumProp returns the declared spelling.
  SetEnumProp(C.get(), "Colour", "tcgreen");
  EXPECT_EQ(C->FColour, tcGreen);
  EXPECT_EQ(GetEnumProp(C.get(), "Colour"), "tcGreen");
  // A set travels as an ordinal: Bits packs {tcGreen, tcBlue} into one integer, and SetOrdProp
  // stores it unchanged into FColours.
  SetOrdProp(C.get(), "Colours", TSet<TTestColour>{tcGreen, tcBlue}.Bits());
  EXPECT_TRUE(C->FColours.Contains(tcBlue) && !C->FColours.Contains(tcRed));
  SetVariantProp(C.get(), "Extra", TVariant(std::string("x")));
  EXPECT_EQ(std::get<std::string>(C->FExtra), "x");
  // GetObjectProp on the non-writable class property returns the pointer held in FPin.
  EXPECT_EQ(GetObjectProp(C.get(), "Pin"), C->FPin);
}

TEST(TypInfo, EventsBindToMethodsOfTheirSignatureOnly)
{
  TObjectPtr<TTestForm> Form(NewObject<TTestForm>(nullptr));
  // C is created with the form as its owner argument and has no TObjectPtr of its own.
  TTestComponent* C = NewObject<TTestComponent>(Form.get());
  // FindMethod looks up a method that TTestForm's class info publishes by name. Its Code and
  // Signature are what SetMethodProp checks against each event's type.
  const TMethodInfo* M = TTestForm::StaticClass().FindMethod("Changed");
  ASSERT_NE(M, nullptr);
  SetMethodProp(C, "OnChange", TMethod{Form.get(), M->Code, M->Signature});
  // Invoking the stored event calls Changed on the form, which the test observes as FChanges
  // reaching 1.
  C->FOnChange(C);
  EXPECT_EQ(Form->FChanges, 1);
  // The TMethod read back equals the one MakeEvent builds from the member pointer, so both routes
  // yield the same receiver, code and signature.
  EXPECT_EQ(GetMethodProp(C, "OnChange"), MakeEvent<&TTestForm::Changed>(Form.get()).ToMethod());
  // Changed fits TNotifyEvent but not TTestValueEvent. Binding it to OnValue therefore throws, and
  // the next check confirms that FOnValue was left empty.
  ExpectError<EPropertyConvertError>([&] { SetMethodProp(C, "OnValue", TMethod{Form.get(), M->Code, M->Signature}); },
                                     "The method does not fit event OnValue");
  EXPECT_FALSE(C->FOnValue);
}

// The type named in "Invalid property type" is the property's own type (Double, Integer), not the
// type of the accessor that was called.
TEST(TypInfo, ErrorsNameThePropertyOrItsType)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  ExpectError<EPropertyError>([&] { GetOrdProp(C.get(), "Missing"); }, "Property Missing does not exist");
  ExpectError<EPropertyConvertError>([&] { GetOrdProp(C.get(), "Gain"); }, "Invalid property type: Double");
  // A string is not parsed into an Integer property; the call is refused by kind.
  ExpectError<EPropertyConvertError>([&] { SetStrProp(C.get(), "Count", "1"); }, "Invalid property type: Integer");
  ExpectError<EPropertyError>([&] { SetOrdProp(C.get(), "ReadOnly", 1); }, "Property ReadOnly is read-only");
  // Small is a Byte, so 256 is one past the largest value it accepts.
  ExpectError<ERangeError>([&] { SetOrdProp(C.get(), "Small", 256); }, "Value 256 is out of range for property Small");
  ExpectError<ERangeError>([&] { SetOrdProp(C.get(), "Colour", 3); }, "Value 3 is out of range for property Colour");
  // 8 is the bit for ordinal 3, which the previous row shows lies outside TTestColour, so the set
  // value is refused as well.
  ExpectError<ERangeError>([&] { SetOrdProp(C.get(), "Colours", 8); }, "Value 8 is out of range for property Colours");
  ExpectError<EPropertyConvertError>([&] { SetEnumProp(C.get(), "Colour", "tcPink"); },
                                     "Invalid enumeration name tcPink for property Colour");
  // The refused writes left both fields at their initial values.
  EXPECT_EQ(C->FSmall, 0);
  EXPECT_EQ(C->FColour, tcRed);
}

TEST(TypInfo, StoredSpecifiersAndDefaults)
{
  TObjectPtr<TTestComponent> C(NewObject<TTestComponent>(nullptr));
  const TClassInfo& K = C->ClassType();
  // Hidden's stored specifier reports false for this object. Maybe reports false until FMaybe
  // changes, so its answer depends on the field's current value.
  EXPECT_FALSE(IsStoredProp(C.get(), *K.FindProp("Hidden")));
  EXPECT_FALSE(IsStoredProp(C.get(), *K.FindProp("Maybe")));
  C->FMaybe = 0;
  EXPECT_TRUE(IsStoredProp(C.get(), *K.FindProp("Maybe")));
  // Declared defaults; floats without one default to 0; strings to empty.
  EXPECT_TRUE(IsDefaultPropertyValue(C.get(), *K.FindProp("Gain")));
  EXPECT_TRUE(IsDefaultPropertyValue(C.get(), *K.FindProp("Offset")));
  EXPECT_TRUE(IsDefaultPropertyValue(C.get(), *K.FindProp("Enabled")));
  EXPECT_FALSE(IsDefaultPropertyValue(C.get(), *K.FindProp("Hidden"))); // no default: always stored
  // Each field is then moved off its default. Setting Gain to 0.0 makes it non-default, so its
  // declared default is not zero. Offset's implicit 0 no longer matches 0.5, and Caption is no
  // longer empty.
  C->FGain = 0.0;
  C->FOffset = 0.5;
  C->FCaption = "x";
  EXPECT_FALSE(IsDefaultPropertyValue(C.get(), *K.FindProp("Gain")));
  EXPECT_FALSE(IsDefaultPropertyValue(C.get(), *K.FindProp("Offset")));
  EXPECT_FALSE(IsDefaultPropertyValue(C.get(), *K.FindProp("Caption")));
}

// InheritsFrom accepts either a class name or a class info, walks up the chain, and only answers
// for ancestors. A base class therefore does not inherit from its descendant, and a name that
// merely resembles TTestForm's is not on its chain.
TEST(TypInfo, ClassNameChain)
{
  const TClassInfo& K = TTestForm::StaticClass();
  EXPECT_EQ(K.Name, "TTestForm");
  EXPECT_TRUE(K.InheritsFrom("TComponent"));
  EXPECT_TRUE(K.InheritsFrom("TPersistent"));
  EXPECT_FALSE(K.InheritsFrom("TCustomForm"));
  EXPECT_TRUE(K.InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(TComponent::StaticClass().InheritsFrom(K));
  // Parent returns the address of TComponent's single static class info, so class infos are
  // compared by identity.
  EXPECT_EQ(K.Parent(), &TComponent::StaticClass());
}

} // namespace
