/*
 * Gives the library's component base its run-time start, its property copying and the "_Floats"
 * stream property, and gives the owning object list its item destruction. Construction and loading
 * both lead into InitializeOnce, so RuntimeInitialize runs once, whichever path finishes the
 * component. Assign holds the lock's write section while AssignProperties walks the class's
 * properties in SortedProps order. DefineProperties asks HasZeroFloats whether to stream
 * "_Floats"; WriteFloats then walks FloatProps in the same name order, and ReadFloats sets the
 * pairs it reads.
 */
#include "component/KJComponent.h"

#include "platform/ComponentStream.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <exception>

//===----------------------------------------------------------------------===//
// TKJComponent
//===----------------------------------------------------------------------===//

ZR_PUBLISHED(TKJComponent)

namespace {

// Orders names by their ASCII case-folded bytes, then by length, then by raw bytes, so two
// distinct names never tie: "Ab" sorts before "abc" by length, and "Gain" before "gain" because
// 'G' is a lower byte than 'g'.
bool LessText(std::string_view A, std::string_view B) noexcept
{
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    const char X = Lower(A[I]), Y = Lower(B[I]);
    if (X != Y)
      return static_cast<unsigned char>(X) < static_cast<unsigned char>(Y);
  }
  if (A.size() != B.size())
    return A.size() < B.size();
  return A < B; // names that differ only in case: a fixed order all the same
}

bool IsQualifyingFloat(const TPropInfo& AProp) noexcept
{
  const TTypeInfo& T = *AProp.PropType;
  // Date and time types are floats as well; excluding them by type name keeps them out of
  // "_Floats".
  return T.Kind == tkFloat && T.Name != "TDateTime" && T.Name != "TDate" && T.Name != "TTime";
}

/// Equal to 0.0 as "_Floats" counts it: an unordered comparison (NaN) counts.
bool IsZero(Real AValue) noexcept
{
  return !(AValue < 0.0) && !(AValue > 0.0);
}

} // namespace

TKJComponent::TKJComponent(TComponent* AOwner)
    : TComponent(AOwner), FLock(TKJLock::Create(MakeEvent<&TKJComponent::PropertyChanged>(this)))
{
}

TKJComponent::~TKJComponent()
{
  // Pins and sections may keep the lock a little longer than this component:
  // it must not call back into a component that is gone.
  if (auto* Lock = dynamic_cast<TKJBasicLock*>(FLock.Get()))
    Lock->SetNotify({});
}

void TKJComponent::AfterConstruction()
{
  TComponent::AfterConstruction();
  const TComponentState State = ComponentState();
  if (State.Contains(csDesigning) || State.Contains(csLoading))
    return;
  // A component created inside an owner that is still loading is not started here, so it never
  // starts before the owner's streamed properties are read; Loaded starts it instead.
  for (const TComponent* Owner = GetOwner(); Owner; Owner = Owner->GetOwner())
    if (Owner->ComponentState().Contains(csLoading))
      return;
  InitializeOnce();
}

void TKJComponent::Loaded()
{
  TComponent::Loaded();
  if (!ComponentState().Contains(csDesigning))
    InitializeOnce();
}

void TKJComponent::InitializeOnce()
{
  // Marked first: a RuntimeInitialize that raises is not tried again.
  if (std::exchange(FRuntimeInitialized, true))
    return;
  RuntimeInitialize();
}

std::vector<const TPropInfo*> TKJComponent::SortedProps(const TClassInfo& AClass)
{
  std::vector<const TPropInfo*> Props = AClass.GetProps();
  std::stable_sort(Props.begin(), Props.end(),
                   [](const TPropInfo* A, const TPropInfo* B) { return LessText(A->Name, B->Name); });
  return Props;
}

std::vector<const TPropInfo*> TKJComponent::FloatProps(const TClassInfo& AClass)
{
  std::vector<const TPropInfo*> Props = SortedProps(AClass);
  std::erase_if(Props, [](const TPropInfo* P) { return !IsQualifyingFloat(*P); });
  return Props;
}

//===----------------------------------------------------------------------===//
// Assign
//===----------------------------------------------------------------------===//

void TKJComponent::Assign(TPersistent* ASource)
{
  // The section is held until Assign returns, so every property copy, and any PropertyChanged that
  // a setter triggers, runs inside this one write section.
  const TRef<IXNLockSection> Section = FLock->WriteLock();
  if (auto* Source = dynamic_cast<TKJComponent*>(ASource))
    AssignProperties(*Source);
  else
    TComponent::Assign(ASource);
}

void TKJComponent::AssignProperties(TKJComponent& ASource)
{
  for (const TPropInfo* P : SortedProps(ClassType())) {
    if (P->Name == "Name" || P->Stored == skFalse)
      continue;
    // The source's property of the same name, looked up when its value is
    // needed (EPropertyError when it has none).
    auto From = [&]() -> const TPropInfo& { return FindPropInfo(&ASource, P->Name); };
    // From() is called only inside a Writable branch or for objects, so a read-only property
    // missing from the source raises nothing; a missing writable one raises after earlier
    // properties were already set.
    switch (P->PropType->Kind) {
    case tkClass: {
      auto* Dest = dynamic_cast<TPersistent*>(GetObjectProp(this, *P));
      auto* Src = dynamic_cast<TPersistent*>(GetObjectProp(&ASource, From()));
      // Only a sub-object's contents are copied: components and pin-framework objects (recognised
      // by class name) are skipped, and Dest stays the same object.
      if (Dest && Src && !dynamic_cast<TComponent*>(Dest) && !Dest->InheritsFrom(KJPinObjectClassName))
        Dest->Assign(Src);
      break;
    }
    case tkFloat:
      if (P->Writable())
        SetFloatProp(this, *P, GetFloatProp(&ASource, From()));
      break;
    case tkString:
    case tkLString:
    case tkUString:
      if (P->Writable())
        SetStrProp(this, *P, GetStrProp(&ASource, From()));
      break;
    case tkWString:
      if (P->Writable())
        SetWideStrProp(this, *P, GetWideStrProp(&ASource, From()));
      break;
    case tkMethod:
      if (P->Writable())
        SetMethodProp(this, *P, GetMethodProp(&ASource, From()));
      break;
    case tkVariant:
      if (P->Writable())
        SetVariantProp(this, *P, GetVariantProp(&ASource, From()));
      break;
    default: // ordinals, 64-bit integers among them
      if (P->Writable())
        SetOrdProp(this, *P, GetOrdProp(&ASource, From()));
      break;
    }
  }
}

//===----------------------------------------------------------------------===//
// "_Floats"
//===----------------------------------------------------------------------===//

void TKJComponent::DefineProperties(TFiler& AFiler)
{
  TComponent::DefineProperties(AFiler);
  // The last argument decides whether "_Floats" is written at all: when no qualifying float is
  // zero or NaN, the property is left out of the stream.
  AFiler.DefineProperty(
      "_Floats", [this](TReader& AReader) { ReadFloats(AReader); },
      [this](TWriter& AWriter) { WriteFloats(AWriter); }, HasZeroFloats());
}

Boolean TKJComponent::HasZeroFloats() const
{
  for (const TPropInfo* P : FloatProps(ClassType()))
    if (IsZero(GetFloatProp(this, *P)))
      return true;
  return false;
}

void TKJComponent::WriteFloats(TWriter& AWriter) const
{
  AWriter.WriteListBegin();
  for (const TPropInfo* P : FloatProps(ClassType())) {
    const Real Value = GetFloatProp(this, *P);
    // Only zero or NaN values are written: with Gain 0 and Ratio 2.5, the list is ((Gain 0)).
    if (!IsZero(Value))
      continue;
    AWriter.WriteListBegin();
    AWriter.WriteIdent(P->Name);
    AWriter.WriteFloat(Value);
    AWriter.WriteListEnd();
  }
  AWriter.WriteListEnd();
}

void TKJComponent::ReadFloats(TReader& AReader)
{
  AReader.ReadListBegin();
  // The loop runs while the next value opens a pair, so an empty list sets nothing, and the outer
  // list's end stops the loop.
  while (AReader.NextValue() == vaList) {
    AReader.ReadListBegin();
    const std::string Name = AReader.ReadIdent();
    const Real Value = AReader.ReadFloat();
    // A property renamed or removed since the stream was written, or one
    // that refuses the value, is skipped: the rest of the component loads.
    try {
      if (const TPropInfo* P = GetPropInfo(this, Name))
        SetFloatProp(this, *P, Value);
    } catch (const std::exception&) {
    }
    // Read outside the try, so a skipped property still consumes the end of its pair and the
    // reader stays in step.
    AReader.ReadListEnd();
  }
  AReader.ReadListEnd();
}

//===----------------------------------------------------------------------===//
// TKJObjectList
//===----------------------------------------------------------------------===//

TKJObjectList::~TKJObjectList()
{
  // Items are destroyed in the body, before FItems and FArena are destroyed as members, so each
  // item's destructor runs while its arena memory is still valid.
  ClearItems();
}

Integer TKJObjectList::GetCount() const
{
  return static_cast<Integer>(FItems.size());
}

void TKJObjectList::DeleteItem(Integer AIndex)
{
  TObject* Item = FItems[static_cast<std::size_t>(AIndex)];
  FItems.erase(FItems.begin() + AIndex);
  Item->~TObject(); // the memory stays with the arena
}

void TKJObjectList::ClearItems() noexcept
{
  for (TObject* Item : FItems)
    Item->~TObject();
  FItems.clear();
}
