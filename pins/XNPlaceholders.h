//===- pins/XNPlaceholders.h - Placeholders and pins by name ---*- C++ -*-===//
///
/// \file
/// Stored links name pins, and the pin a stored link names may not be loaded
/// yet (the components of a form load one after the other, and the two pins
/// of a link may even belong to different forms). Such a link is held by a
/// placeholder (`TXNUnloadedPin`) that carries the missing pin's names and
/// records the links made to it. When the named pin reads its own stored
/// links it finds the placeholders that stand for it (`ResolvePlaceholders`),
/// takes their links over and frees them (`PopulatePinAndDestroy`).
///
/// \code
///   // Source A loads first and names sink B, which does not exist yet:
///   TXNBasicPin* PB = XNLivePinList().GetByNameCreate(Root, ptSink, "Form1.Box2.Input",
///                                                     "Form1.Box2.Input", "Form1.Box1.Output");
///   A->LinkSink(PB, nullptr);      // PB records A; A keeps PB as a sink
///   // ... B loads and reads its stored source: B->ResolvePlaceholders() links
///   // B to A and frees PB.
/// \endcode
///
/// Pins are found by name through an index kept by the live-pin list: a pin
/// is indexed when it is created and again whenever its name may have
/// changed (its component or an owner above it was renamed or moved, or its
/// pin list changed), and every hit is checked against the pin's current
/// name, so a lookup costs a few name constructions however many pins live.
/// The first match in creation order wins, as a walk of the list would give.
///
/// Thread safety: the placeholder list, the live-pin list and the index are
/// guarded by the registry lock (XNLocks.h). A placeholder's links are
/// guarded by its FGuard spin lock, the last lock of all (it is taken under
/// the registry lock by RemovePinReferences).
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNPins.h"

#include <atomic>
#include <string>
#include <vector>

class TXNPinList;

/// A pin that is not loaded yet: it carries the names of the missing pin and
/// the links made to it. Created by GetByNameCreate (a stored link names a
/// missing pin) or by a pin list for a missing item; owned by the placeholder
/// list, which frees it when the pin it stands for takes its links over,
/// when nothing links to it any more (`ReleaseIfOrphan`), or at program end.
class TXNUnloadedPin final : public TXNBasicPin
{
  ZR_CLASS(TXNUnloadedPin, TXNBasicPin)
public:
  /// Joins the placeholder list. ARoot is kept when its name is the root part
  /// of AIdentName. Use XNNewPlaceholder, which also runs AfterConstruction.
  TXNUnloadedPin(TComponent* ARoot, TXNPinType AType, std::string AIdentName, std::string ADisplayName,
                 std::string ACreatedFrom);
  ~TXNUnloadedPin() override;

  Boolean IsPlaceholder() const noexcept override { return true; }
  TXNPinType GetPinType() const override { return FType; }
  Boolean IsDesigning() const override;
  TPersistent* GetOwner() const noexcept override { return nullptr; }
  TComponent* GetRoot() const override { return nullptr; }
  std::string GetName() const override;
  std::string GetFullName(Boolean AIncludeRootForm) const override;
  std::string GetFullIdentName(Boolean AIncludeRootForm) const override;

  Boolean CheckConnect(TXNBasicPin*, Boolean = true) override { return true; }
  Boolean IsCompatible(TXNBasicPin*, Boolean = true) override { return true; }
  Boolean DependsOn(TXNBasicPin*) override { return false; }
  TXNLinkType FindConnectionType(TXNBasicPin*, Boolean = true) override { return {}; }
  TXNNotifyResult NotifyState(IXNNotifyOperation*, TXNNotifyState, TXNBasicPin*) override { return {}; }

  Boolean IsConnected() override;
  Boolean IsConnectedTo(TXNBasicPin* AOtherPin) override;
  Integer GetConnectedPinCount() const override;
  TXNBasicPin* GetConnectedPin(Integer AIndex) const override;
  TXNBasicPin* GetNotifyAfterPin(TXNBasicPin* APin) override;
  /// Records a link to APin (its after pin ANotifyAfterPin); nothing for null.
  void AddLink(TXNBasicPin* APin, TXNBasicPin* ANotifyAfterPin) override;
  void RemoveLink(TXNBasicPin* APin, Boolean AKeepPlaceholder) override;
  void RemovePinReferences(TXNBasicPin* APin) override;
  void ReplacePinReferences(TXNBasicPin* AOldPin, TXNBasicPin* ANewPin) override;
  /// Records the link: a source keeps the placeholder as a sink, a sink shows
  /// it as its source. Nothing is ever delivered over it. False for itself.
  Boolean ConnectAfter(TXNBasicPin* AOtherPin, TXNBasicPin* ANotifyAfterPin) override;
  /// Forgets every link; the linked pins are not told.
  void Disconnect() override;
  void DisconnectFrom(TXNBasicPin* AOtherPin) override;
  void SetInEditor(Boolean AValue) override;
  /// Frees the placeholder when nothing needs it: no link of a real pin, no
  /// pin that holds it as an after pin, no pin list, no editor. The caller
  /// must not touch it afterwards.
  void ReleaseIfOrphan() override;

  /// Hands every link to APin (the pin the placeholder stands for) and frees
  /// the placeholder, unless it is a pin list's item: the list drops it.
  void PopulatePinAndDestroy(TXNBasicPin* APin);
  /// APin names this placeholder as an after pin: it hears of the pin that
  /// replaces it, and forgets it when it goes.
  void AddReferrer(TXNBasicPin* APin);

  const std::string& IdentName() const noexcept { return FIdentName; }
  const std::string& DisplayName() const noexcept { return FDisplayName; }
  const std::string& CreatedFrom() const noexcept { return FCreatedFrom; }
  /// The placeholder stands in a pin list.
  Boolean IsOwnedByList() const noexcept { return FList.load(std::memory_order_acquire) != nullptr; }
  /// AList takes the placeholder as one of its items: true when no other
  /// list holds it. A placeholder stands in one list at most, since the list
  /// that lets it go may free it (two lists whose owners bear one name read
  /// the same item names).
  Boolean EnterList(const TXNPinList* AList) noexcept
  {
    const TXNPinList* Expected = nullptr;
    return FList.compare_exchange_strong(Expected, AList, std::memory_order_acq_rel) || Expected == AList;
  }
  /// AList lets the placeholder go (nothing when another list holds it).
  void LeaveList(const TXNPinList* AList) noexcept
  {
    const TXNPinList* Expected = AList;
    FList.compare_exchange_strong(Expected, nullptr, std::memory_order_acq_rel);
  }

protected:
  Boolean RemoveOwnReferences() noexcept override;

private:
  friend void XNFreePlaceholders() noexcept;
  /// Frees APin, which is out of the placeholder list: the pins still linked
  /// to it drop their side first, so that none keeps a pointer to it. Caller
  /// holds no lock.
  static void Destroy(TXNUnloadedPin* APin) noexcept;
  struct TLink
  {
    TXNBasicPin* Pin;
    TXNBasicPin* After;
  };
  std::vector<TLink> Links() const;
  /// Is a real pin (not a placeholder) linked to it?
  Boolean HoldsRealLinks() const;
  /// Does a pin hold it as an after pin?
  Boolean HasReferrers() const;

  // Set by the constructor, read-only afterwards.
  const std::string FDisplayName; // the missing pin's display name, with root
  const std::string FIdentName;   // its identifier name, with root
  TComponent* const FRoot;        // kept for editors; not used here
  const TXNPinType FType;
  const Boolean FDesignTime;      // the root was designing; not used here
  const std::string FCreatedFrom; // display name of the pin whose link made it
  // Guarded by FGuard (taken under the registry lock by RemovePinReferences).
  mutable TRecursiveSpinLock FGuard;
  std::vector<TLink> FConnectedPins;   // in link order
  std::vector<TXNBasicPin*> FReferrers; // pins that may hold it as an after pin
  // Changed by the pin lists under their own locks (not the registry lock,
  // which comes before them), read under the registry lock.
  std::atomic<const TXNPinList*> FList{nullptr}; // the list it stands in
  // Guarded by the registry lock.
  Boolean FInRemove = false; // ReleaseIfOrphan or PopulatePinAndDestroy runs
  Boolean FInEditor = false;
};

/// A new placeholder (in the placeholder list and the live pins).
TXNUnloadedPin* XNNewPlaceholder(TComponent* ARoot, TXNPinType AType, const std::string& AIdentName,
                                 const std::string& ADisplayName, const std::string& ACreatedFrom);

/// A view of a process-wide list of pins with the lookups by name. Every call
/// takes the registry lock.
class TXNBasicPinList
{
public:
  /// The first pin of the list that the stored identifier name APinName
  /// names, seen from root ARoot (may be null), or null:
  /// - a pin of another root than ARoot matches only by its identifier name
  ///   with root, and only when its root's name differs from ARoot's (a pin
  ///   of another object that bears ARoot's name never matches);
  /// - any other pin matches by its identifier name without root when its
  ///   root's name is ARoot's (or ARoot is null), by its identifier name with
  ///   root, or by that name against APinName without its first part.
  TXNBasicPin* GetByIdentName(TComponent* ARoot, const std::string& APinName) const;
  /// The first pin whose display name, with or without root, is APinName; pins
  /// of another root than ARoot are skipped. Null when there is none.
  TXNBasicPin* GetByDisplayName(TComponent* ARoot, const std::string& APinName) const;
  Integer Count() const;
  /// The pins, in list order.
  std::vector<TXNBasicPin*> Pins() const;

protected:
  explicit TXNBasicPinList(Boolean APlaceholdersOnly) : FPlaceholdersOnly(APlaceholdersOnly) {}
  const Boolean FPlaceholdersOnly;
};

/// The list of every live pin, placeholders included.
class TXNInternalPinList : public TXNBasicPinList
{
public:
  TXNInternalPinList() : TXNBasicPinList(false) {}
  /// The pin APinIdentName names (GetByIdentName), else the pin
  /// APinDisplayName names (GetByDisplayName), else a new placeholder of kind
  /// AType for them; null for an empty identifier name. A second link to the
  /// same missing pin finds the placeholder the first one made.
  TXNBasicPin* GetByNameCreate(TComponent* ARoot, TXNPinType AType, const std::string& APinIdentName,
                               const std::string& APinDisplayName, const std::string& ACreatedFrom) const;
  /// GetByNameCreate for the stored link that AReader reads: a new
  /// placeholder is created from AReader's display name (with root), which is
  /// built only then.
  TXNBasicPin* GetByNameCreateFor(TComponent* ARoot, TXNPinType AType, const std::string& APinIdentName,
                                  const std::string& APinDisplayName, const TXNBasicPin* AReader) const;
};

/// The list of placeholders (it owns them).
class TXNPlaceholderList : public TXNBasicPinList
{
public:
  TXNPlaceholderList() : TXNBasicPinList(true) {}
};

TXNInternalPinList& XNLivePinList() noexcept;
TXNPlaceholderList& XNPlaceholderList() noexcept;
/// Placeholders now, in creation order.
std::vector<TXNUnloadedPin*> XNPlaceholders();
Integer XNPlaceholderCount();

/// Frees the placeholders that lookups made for stored links and that no
/// link needs. Caller holds no lock.
void XNReleaseReaderPlaceholders() noexcept;

/// Held by a reader of stored links: when it ends (also by an exception),
/// the placeholders that lookups made for it and that nothing needs go.
struct XNReadingLinks
{
  XNReadingLinks() = default;
  XNReadingLinks(const XNReadingLinks&) = delete;
  XNReadingLinks& operator=(const XNReadingLinks&) = delete;
  ~XNReadingLinks() { XNReleaseReaderPlaceholders(); }
};

/// The names of APin (and of every pin of its pin list) may have changed:
/// the index looks at them again before the next lookup.
void XNPinNamesChanged(TXNBasicPin* APin);
