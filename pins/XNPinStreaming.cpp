// The stored links of pins: the extra properties "Form", "State",
// "SinkPins", "SourcePin" and "StateConverter", their values, how they are
// written and read, and the resolution of placeholders when a pin loads.
//
// Values (list(...) is a list, ident(x) an identifier, string(x) a string):
//   Form            ident(root name)
//   State           string(link) | list(string(link), pin reference ...)
//   SinkPins        list(item ...), an item per sink:
//                     ident(I) | list(ident(I), ident(A)) | list(ident(I), string(D))
//                     | list(ident(I), ident(A), string(D))
//   SourcePin       R | list(list(R, ident(A)))
//   StateConverter  list(state value, string(input type), string(output type))
// where I and D are the identifier and display names of a pin (with root), A
// the identifier name of an after pin and R a pin reference: ident(I), or
// list(ident(I), string(D)) when the two names differ.
//
// A reader calls into other pins (it links), so it holds no lock of its own
// pin while it does: only the pin's own fields are set under its write lock.
#include "pins/XNPlaceholders.h"
#include "pins/XNStateLinks.h"

#include "platform/ComponentStream.h"

#include <algorithm>
#include <mutex>

namespace {

Boolean NextIsIdent(TReader& AReader)
{
  const TValueType K = AReader.NextValue();
  return K == vaIdent || K == vaNil || K == vaTrue || K == vaFalse;
}

Boolean NextIsString(TReader& AReader)
{
  const TValueType K = AReader.NextValue();
  return K == vaString || K == vaLString || K == vaWString || K == vaUTF8String;
}

// An identifier; the end of a list (which ReadIdent would take as "Null") is
// an error here.
std::string ReadName(TReader& AReader)
{
  if (!NextIsIdent(AReader))
    AReader.KindError("an identifier", AReader.Position());
  return AReader.ReadIdent();
}

std::string ReadText(TReader& AReader)
{
  if (!NextIsString(AReader))
    AReader.KindError("a string", AReader.Position());
  return AReader.ReadString();
}

// APin (a placeholder) is now AReferrer's after pin.
void NoteAfterPin(TXNBasicPin* AAfter, TXNBasicPin* AReferrer)
{
  if (auto* P = dynamic_cast<TXNUnloadedPin*>(AAfter))
    P->AddReferrer(AReferrer);
}

Boolean IsWriting(TFiler& AFiler)
{
  return dynamic_cast<TWriter*>(&AFiler) != nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TXNBasicPin
// ---------------------------------------------------------------------------

void TXNBasicPin::ResolvePlaceholders() {}

Boolean TXNBasicPin::StoresState()
{
  TRef<IXNLockSection> R = ReadLock();
  return FDispatcher.load(std::memory_order_acquire) && !StoresStateConverter();
}

Boolean TXNBasicPin::StoresStateConverter()
{
  return false;
}

Boolean TXNBasicPin::StoresLinks()
{
  return StoresState();
}

void TXNBasicPin::ReadLinks(TReader& /*AReader*/) {}

void TXNBasicPin::ReadState(TReader& AReader)
{
  ResolvePlaceholders();
  if (AReader.NextValue() == vaList) {
    AReader.ReadListBegin();
    ConnectToStateNamed(ReadText(AReader));
    // The members of other roots: read and not used (each is a pin
    // reference, or a list of an identifier, an optional identifier and up
    // to two strings).
    while (!AReader.EndOfList()) {
      if (AReader.NextValue() == vaList) {
        AReader.ReadListBegin();
        ReadName(AReader);
        if (NextIsIdent(AReader))
          ReadName(AReader);
        if (NextIsString(AReader))
          ReadText(AReader);
        if (NextIsString(AReader))
          ReadText(AReader);
        AReader.ReadListEnd();
      } else {
        ReadName(AReader);
      }
    }
    AReader.ReadListEnd();
    return;
  }
  ConnectToStateNamed(ReadText(AReader));
}

Boolean TXNBasicPin::WriteListEntry(TWriter& AWriter)
{
  if (StoresState()) {
    AWriter.WriteIdent("State");
    AWriter.WriteListBegin();
    WriteState(AWriter);
    WriteListLinks(AWriter);
    AWriter.WriteListEnd();
    return true;
  }
  if (!WriteListLinks(AWriter))
    AWriter.WriteIdent("nil");
  return true;
}

Boolean TXNBasicPin::WriteListLinks(TWriter& /*AWriter*/)
{
  return false;
}

void TXNBasicPin::WritePinReference(TWriter& AWriter) const
{
  const std::string I = GetFullIdentName(true);
  const std::string D = GetFullName(true);
  if (I == D) {
    AWriter.WriteIdent(I);
    return;
  }
  AWriter.WriteListBegin();
  AWriter.WriteIdent(I);
  AWriter.WriteString(D);
  AWriter.WriteListEnd();
}

void TXNBasicPin::ReadForm(TReader& AReader)
{
  std::string Name = ReadName(AReader);
  TRef<IXNLockSection> W = WriteLock();
  SetLoadFormName(std::move(Name));
}

void TXNBasicPin::WriteForm(TWriter& AWriter)
{
  TComponent* Root = GetRoot();
  AWriter.WriteIdent(Root ? Root->GetName() : GetRootName());
}

// ---------------------------------------------------------------------------
// TXNPin
// ---------------------------------------------------------------------------

void TXNPin::DefineProperties(TFiler& AFiler)
{
  TXNBasicPin::DefineProperties(AFiler);
  const Boolean Writing = IsWriting(AFiler);
  AFiler.DefineProperty(
      "Form", [this](TReader& R) { ReadForm(R); }, [this](TWriter& W) { WriteForm(W); },
      Writing && StoresLinks());
  AFiler.DefineProperty(
      "State", [this](TReader& R) { ReadState(R); }, [this](TWriter& W) { WriteState(W); },
      Writing && StoresState());
}

void TXNPin::ResolvePlaceholders()
{
  // The placeholders that stand for this pin carry its display name as their
  // identifier name (with root, else without). Each one found hands its
  // links over and goes; one that cannot go ends the search.
  try {
    if (XNPlaceholderCount() == 0)
      return; // most pins load with no placeholder waiting
    TXNBasicPin* Last = nullptr;
    for (;;) {
      TComponent* Root = GetRoot();
      TXNBasicPin* P = XNPlaceholderList().GetByIdentName(Root, GetFullName(true));
      if (!P)
        P = XNPlaceholderList().GetByIdentName(Root, GetFullName(false));
      if (!P || P == Last)
        return;
      Last = P;
      static_cast<TXNUnloadedPin*>(P)->PopulatePinAndDestroy(this);
    }
  } catch (...) {
    // The links of the placeholders resolved so far stay.
  }
}

// ---------------------------------------------------------------------------
// TXNSourcePin
// ---------------------------------------------------------------------------

void TXNSourcePin::DefineProperties(TFiler& AFiler)
{
  TXNPin::DefineProperties(AFiler);
  AFiler.DefineProperty(
      "SinkPins", [this](TReader& R) { ReadLinks(R); }, [this](TWriter& W) { WriteSinkPins(W); },
      IsWriting(AFiler) && StoresSinkPins());
}

Boolean TXNSourcePin::StoresSinkPins()
{
  TRef<IXNLockSection> R = OwnRead();
  std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
  return FSinkPins.Count() > 0;
}

Boolean TXNSourcePin::StoresLinks()
{
  return StoresState() || StoresSinkPins();
}

void TXNSourcePin::WriteSinkPins(TWriter& AWriter)
{
  struct TItem
  {
    TXNBasicPin* Sink;
    TXNBasicPin* After;
  };
  std::vector<TItem> Items;
  {
    TRef<IXNLockSection> R = OwnRead();
    std::lock_guard<TRecursiveSpinLock> Guard(FLinkGuard);
    for (Integer I = 0; I < FSinkPins.Count(); ++I)
      Items.push_back({FSinkPins[I]->RealPin, FSinkPins[I]->NotifyAfterPin.load(std::memory_order_relaxed)});
  }
  AWriter.WriteListBegin();
  for (const TItem& It : Items) {
    const std::string I = It.Sink->GetFullIdentName(true);
    const std::string D = It.Sink->GetFullName(true);
    if (I == D && !It.After) {
      AWriter.WriteIdent(I);
      continue;
    }
    AWriter.WriteListBegin();
    AWriter.WriteIdent(I);
    if (It.After)
      AWriter.WriteIdent(It.After->GetFullIdentName(true));
    if (I != D)
      AWriter.WriteString(D);
    AWriter.WriteListEnd();
  }
  AWriter.WriteListEnd();
}

void TXNSourcePin::ReadLinks(TReader& AReader)
{
  XNReadingLinks Reading;
  ResolvePlaceholders();
  TComponent* Root = GetRoot();
  TXNInternalPinList& Live = XNLivePinList();
  AReader.ReadListBegin();
  while (!AReader.EndOfList()) {
    TXNBasicPin* After = nullptr;
    std::string I, D;
    if (AReader.NextValue() == vaList) {
      AReader.ReadListBegin();
      I = SubstituteFormName(ReadName(AReader));
      if (NextIsIdent(AReader)) {
        const std::string A = SubstituteFormName(ReadName(AReader));
        After = Live.GetByNameCreateFor(Root, ptSink, A, A, this);
      }
      D = I;
      if (NextIsString(AReader))
        D = SubstituteFormName(ReadText(AReader));
      AReader.ReadListEnd();
    } else {
      I = SubstituteFormName(ReadName(AReader));
      D = I;
    }
    TXNBasicPin* Sink = Live.GetByNameCreateFor(Root, ptSink, I, D, this);
    // A placeholder made for a link that is refused goes when the reader
    // ends (XNReadingLinks).
    if (LinkSink(Sink, After))
      NoteAfterPin(After, this);
  }
  AReader.ReadListEnd();
}

Boolean TXNSourcePin::WriteListLinks(TWriter& AWriter)
{
  if (!StoresSinkPins())
    return false;
  AWriter.WriteIdent("Sinks");
  WriteSinkPins(AWriter);
  return true;
}

// ---------------------------------------------------------------------------
// TXNSinkPin
// ---------------------------------------------------------------------------

void TXNSinkPin::DefineProperties(TFiler& AFiler)
{
  TXNPin::DefineProperties(AFiler);
  const Boolean Writing = IsWriting(AFiler);
  AFiler.DefineProperty(
      "SourcePin", [this](TReader& R) { ReadLinks(R); }, [this](TWriter& W) { WriteSourcePin(W); },
      Writing && StoresSourcePin());
  AFiler.DefineProperty(
      "StateConverter", [this](TReader& R) { ReadStateConverter(R); },
      [this](TWriter& W) { WriteStateConverter(W); }, Writing && StoresStateConverter());
}

Boolean TXNSinkPin::StoresStateConverter()
{
  TRef<IXNLockSection> R = OwnRead();
  return FDispatcher.load(std::memory_order_acquire) && FConnectionSourcePin;
}

Boolean TXNSinkPin::StoresSourcePin()
{
  {
    TRef<IXNLockSection> R = OwnRead();
    if (!FIntRealSourcePin)
      return false;
  }
  return !StoresState() && !StoresStateConverter();
}

Boolean TXNSinkPin::StoresLinks()
{
  return StoresState() || StoresSourcePin();
}

void TXNSinkPin::WriteSourcePin(TWriter& AWriter)
{
  TXNBasicPin* Source;
  {
    TRef<IXNLockSection> R = OwnRead();
    Source = FRealSourcePin.load(std::memory_order_relaxed);
    if (!Source)
      Source = FIntRealSourcePin;
  }
  if (!Source) {
    AWriter.WriteIdent("nil");
    return;
  }
  TXNBasicPin* After = Source->GetNotifyAfterPin(this);
  if (!After) {
    Source->WritePinReference(AWriter);
    return;
  }
  AWriter.WriteListBegin();
  AWriter.WriteListBegin();
  Source->WritePinReference(AWriter);
  AWriter.WriteIdent(After->GetFullIdentName(true));
  AWriter.WriteListEnd();
  AWriter.WriteListEnd();
}

void TXNSinkPin::ReadLinks(TReader& AReader)
{
  XNReadingLinks Reading;
  ResolvePlaceholders();
  TComponent* Root = GetRoot();
  TXNInternalPinList& Live = XNLivePinList();
  TXNBasicPin* After = nullptr;
  std::string I, D;
  if (AReader.NextValue() == vaList) {
    AReader.ReadListBegin();
    if (AReader.NextValue() == vaList) {
      AReader.ReadListBegin();
      if (AReader.NextValue() == vaList) {
        AReader.ReadListBegin();
        I = SubstituteFormName(ReadName(AReader));
        D = SubstituteFormName(ReadText(AReader));
        AReader.ReadListEnd();
      } else {
        I = SubstituteFormName(ReadName(AReader));
        D = I;
      }
      const std::string A = SubstituteFormName(ReadName(AReader));
      After = Live.GetByNameCreateFor(Root, ptSink, A, A, this);
      AReader.ReadListEnd();
    } else {
      I = SubstituteFormName(ReadName(AReader));
      D = SubstituteFormName(ReadText(AReader));
    }
    AReader.ReadListEnd();
  } else {
    I = SubstituteFormName(ReadName(AReader));
    D = I;
  }
  TXNBasicPin* Source = Live.GetByNameCreateFor(Root, ptSource, I, D, this);
  if (ConnectAfter(Source, After))
    NoteAfterPin(After, Source);
}

Boolean TXNSinkPin::WriteListLinks(TWriter& AWriter)
{
  if (!StoresSourcePin())
    return false;
  WriteSourcePin(AWriter);
  return true;
}

Boolean TXNSinkPin::TryLinkTo(TComponent* /*ARoot*/, const std::string& AIdentName,
                              const std::string& ADisplayName, Boolean /*ASaveForm*/)
{
  if (AIdentName == "nil") {
    Disconnect();
    return true;
  }
  XNReadingLinks Reading;
  TXNBasicPin* Source = XNLivePinList().GetByNameCreateFor(GetRoot(), ptSource, SubstituteFormName(AIdentName),
                                                           SubstituteFormName(ADisplayName), this);
  return Connect(Source);
}

void TXNSinkPin::ShowPlaceholderSource(TXNBasicPin* APlaceholder)
{
  TRef<IXNLockSection> W = OwnWrite();
  FRealSourcePin.store(APlaceholder, std::memory_order_release);
  FIntRealSourcePin = APlaceholder;
}

// ---------------------------------------------------------------------------
// State values
// ---------------------------------------------------------------------------

// The state value: string(link name), or, once per root and save pass of a
// link whose members belong to different roots, list(string(link name), the
// pin reference of every member of another root). The dispatcher counts the
// members written in the pass and the roots that wrote the long form; after
// all members wrote, the next writer starts a new pass.
Boolean TXNBasicPin::WriteState(TWriter& AWriter)
{
  const TRef<TXNStateDispatcher> D = HoldDispatcher();
  if (!D) {
    AWriter.WriteString(std::string());
    return false;
  }
  TComponent* Root = GetRoot();
  const std::string RootName = GetRootName();
  Boolean LongForm = false;
  {
    TRef<IXNLockSection> W = D->WriteLock();
    std::vector<TComponent*>& Saved = D->SavedForms();
    Integer& Count = D->CountSaved();
    if (Count == 0)
      Saved.clear();
    const Boolean RootSaved = Root && std::find(Saved.begin(), Saved.end(), Root) != Saved.end();
    LongForm = !RootSaved && D->IsCrosForm();
    if (D->GetPinCount() == Count) {
      Saved.clear();
      Count = 0;
    } else {
      if (Root && !RootSaved)
        Saved.push_back(Root);
      ++Count;
    }
  }
  if (!LongForm) {
    AWriter.WriteString(D->GetName());
    return true;
  }
  AWriter.WriteListBegin();
  AWriter.WriteString(D->GetName());
  for (const auto& E : D->Snapshot())
    if (E->RealPin && E->RealPin->GetRootName() != RootName)
      E->RealPin->WritePinReference(AWriter);
  AWriter.WriteListEnd();
  return true;
}

// list(state value, string(input type), string(output type)): the sink joins
// the named link through a new converter of the stored pair. A pair without a
// registered converter is read whole and leaves the sink unlinked.
void TXNSinkPin::ReadStateConverter(TReader& AReader)
{
  ResolvePlaceholders();
  AReader.ReadListBegin();
  std::string Name;
  if (AReader.NextValue() == vaList) {
    AReader.ReadListBegin();
    Name = ReadText(AReader);
    while (!AReader.EndOfList())
      AReader.SkipValue();
    AReader.ReadListEnd();
  } else {
    Name = ReadText(AReader);
  }
  const std::string InText = ReadText(AReader);
  const std::string OutText = ReadText(AReader);
  AReader.ReadListEnd();
  const TGUID InID = StringToGUID(InText);
  const TGUID OutID = StringToGUID(OutText);
  const TXNFormatConverterClass Class = FindFormatConverter(InID, OutID);
  if (!Class || Name.empty())
    return;
  TRef<IXNFormatConverter> Converter;
  {
    TComponent* C = Class->NewComponent(nullptr, false);
    auto* FC = dynamic_cast<TXNFormatConverter*>(C);
    if (!FC || !FC->InputPin() || !FC->OutputPin()) {
      if (C)
        C->Free();
      return;
    }
    Converter = TRef<IXNFormatConverter>(FC);
  }
  TXNFormatConverter* C = Converter->Instance();
  LeaveStateLink();
  if (!C->OutputPin()->ConnectAfter(this, nullptr))
    return;
  const TRef<TXNStateDispatcher> D = TXNStateDispatcher::HoldByNameCreate(this, Name, IsDesigning());
  if (!D || !D->AddPin(C->InputPin(), this)) {
    C->OutputPin()->DisconnectFrom(this);
    if (D)
      D->DissolveIfEmpty();
    return;
  }
  D->AddConverter(Converter);
  StateLinked();
  XNRaisePinConnected(this, D.Get());
  XNRaisePinChanged(this);
}

void TXNSinkPin::WriteStateConverter(TWriter& AWriter)
{
  TXNFormatConverter* C;
  {
    TRef<IXNLockSection> R = OwnRead();
    C = XNPinConverter(FConnectionSourcePin);
  }
  AWriter.WriteListBegin();
  WriteState(AWriter);
  const TGUID In = C && C->InputPin() ? C->InputPin()->DownStreamID() : GUID_NULL;
  const TGUID Out = C && C->OutputPin() ? C->OutputPin()->GetPrimaryConnectionID() : GUID_NULL;
  AWriter.WriteString(StreamTypeIDToText(In));
  AWriter.WriteString(StreamTypeIDToText(Out));
  AWriter.WriteListEnd();
}
