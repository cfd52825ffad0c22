//===- pins/XNPinList.h - A variable number of pins ------------*- C++ -*-===//
///
/// \file
/// A component publishes a variable number of pins through a pin list
/// (`TXNPinList`): an ordered list of pins with optional item names that may
/// own its pins. The list names its pins ("Comp.Inputs.Pin [2]" for display,
/// "Comp.Inputs._Pin2" for storage) and stores the links of all of them in
/// one stream property, "Pins". When stored links are read before the pins
/// exist, the missing items are held by placeholders, which the real pins
/// replace, taking their links over, when they are added.
///
/// \code
///   class TMixer : public TComponent {          // publishes FInputs as "Inputs"
///     TObjectPtr<TXNPinList> FInputs{NewObject<TXNPinList>(this, FLock, true)};
///   };
///   Mixer->FInputs->Add(NewObject<TXNRealSinkPin>(Mixer, Mixer->FLock)); // owned
///   Mixer->FInputs->GetPinName(0);              // "Pin [0]"
/// \endcode
///
/// Stored form (the pin list published as Inputs):
/// \code
///   Inputs.Form = Form1
///   Inputs.Pins = (nil Sinks (Form1.Box2.Input) nil)  // item 1, a source, has one sink
/// \endcode
///
/// Thread safety: every operation takes the list's own lock (with the owner's
/// lock as slave); the entries are also guarded by a spin lock, so that pin
/// names are built under the registry lock without a TXNLock. A list calls
/// into pins (links, placeholders) with no lock of its own held.
///
//===----------------------------------------------------------------------===//
#pragma once

#include "pins/XNPins.h"

#include <string>
#include <vector>

class TXNPinList : public TXNObject
{
  ZR_CLASS(TXNPinList, TXNObject)
public:
  /// AOwner publishes the list (not owned; the list's root is its root).
  /// AOwnerLock: the slave lock of the list's sections (may be null).
  /// AIsPinsOwner: the list frees its pins.
  TXNPinList(TComponent* AOwner, TRef<IXNLock> AOwnerLock, Boolean AIsPinsOwner);
  TXNPinList(TComponent* AOwner, Boolean AIsPinsOwner) : TXNPinList(AOwner, nullptr, AIsPinsOwner) {}
  ~TXNPinList() override;

  TRef<IXNLockSection> ReadLock() override;
  TRef<IXNLockSection> WriteLock() override;

  /// The pins, placeholders not counted. Placeholders left from loading go
  /// first once the owner is neither loading nor designing.
  Integer Count();
  /// Count without purging (the published Count, for property access).
  Integer GetCount() const noexcept;
  /// Does nothing (Count is published but never stored).
  virtual void SetCount(Integer AValue);
  /// The pin (or placeholder) of item AIndex; raises EListError outside the
  /// entries.
  TXNBasicPin* GetPinAt(Integer AIndex);
  /// The item's name: its stored name, or "Pin [" index "]".
  std::string GetPinName(Integer AIndex);
  /// Names item AIndex (nothing beyond the entries); the default name is
  /// stored as empty.
  void SetPinNameAt(Integer AIndex, const std::string& AName);
  /// SetPinNameAt for the first item below Count that holds APin.
  void SetPinName(TXNBasicPin* APin, const std::string& AName);
  /// The list's display name: the path through which its owner publishes it.
  std::string GetName() const;
  TComponent* Owner() const noexcept { return FOwner; }
  Boolean GetPinsOwner() const noexcept { return FPinsOwner.load(std::memory_order_relaxed); }
  void SetPinsOwner(Boolean AValue) noexcept { FPinsOwner.store(AValue, std::memory_order_relaxed); }

  /// Appends AItem; a real pin takes the place of the first placeholder (and
  /// its links) when the list holds any.
  void Add(TXNBasicPin* AItem);
  void AddNamed(TXNBasicPin* AItem, const std::string& AName);
  /// Inserts at AIndex (appends when AIndex is not below Count).
  void Insert(Integer AIndex, TXNBasicPin* AItem);
  void InsertNamed(Integer AIndex, TXNBasicPin* AItem, const std::string& AName);
  /// Removes item AIndex (raises EListError outside the entries); an owning
  /// list frees its pin. A placeholder is never freed here: it goes back to
  /// the placeholder list, which frees it when nothing links to it.
  void Delete(Integer AIndex);
  /// Deletes every item that holds AItem.
  void Remove(TXNBasicPin* AItem);
  /// Exchanges two items with their names; raises EListError outside the
  /// entries.
  void Swap(Integer AIndex1, Integer AIndex2);
  /// The first item that holds AItem, or -1.
  Integer IndexOf(TXNBasicPin* AItem);
  /// Removes every item; an owning list frees its pins.
  void Clear();

  virtual void ReadPins(TReader& AReader);
  virtual void WritePins(TWriter& AWriter);
  /// Is some pin of the list linked ("Pins" is stored)?
  virtual Boolean HasPins();
  /// Item AIndex is linked with the pin of those stored names: the item is a
  /// placeholder of kind AType when the list has no pin there yet, the other
  /// pin one of kind AOtherType when it is not loaded yet. AAfterName: the
  /// stored after pin of a sink item's link (none when empty).
  void LinkListItem(Integer AIndex, TXNPinType AType, TXNPinType AOtherType, const std::string& AIdentName,
                    const std::string& ADisplayName, const std::string& AAfterName = {});

  Integer IndexOfListPin(const TXNBasicPin* APin) const noexcept override;
  std::string ListPinName(Integer AIndex) const override;
  Integer UnloadedCount() const noexcept { return FUnloadedCount.load(std::memory_order_relaxed); }

  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  /// Set after each change of contents or names; not read here.
  std::atomic<Integer> LastIndicatedCount{-1};

protected:
  /// "Form" (always), "Pins" (HasPins) and "PinsOwner" (read and ignored).
  void DefineProperties(TFiler& AFiler) override;

private:
  struct TItem
  {
    std::string Name; // empty: the default name
    TXNBasicPin* Pin;
  };
  TComponent* Root() const;
  std::string Substitute(const std::string& AName) const;
  /// Drops the placeholders left from loading. Caller holds the write lock.
  void PurgePlaceholders();
  /// Caller holds the write lock. Returns the placeholder AItem replaced, if
  /// any, for the caller to hand over once the lock is released.
  TXNBasicPin* AddLocked(TXNBasicPin* AItem, const std::string& AName);
  void Attach(TXNBasicPin* AItem);
  /// The pins from AFrom on have new names.
  void NamesChanged(Integer AFrom);
  /// One stored item value (a link part) of item AIndex.
  void ReadItemValue(TReader& AReader, Integer AIndex);
  void ReadStateItem(TReader& AReader, Integer AIndex);
  void ReadReferences(TReader& AReader, Integer AIndex, TXNPinType AType, TXNPinType AOtherType);
  TItem ItemAt(Integer AIndex) const;

  // Set by the constructor, read-only afterwards.
  TComponent* const FOwner;        // not owned
  const TRef<IXNLock> FOwnerLock;  // may be empty
  // Guarded by the list's lock for changes and by FItemsGuard for the
  // structure (names are built under the registry lock).
  mutable TRecursiveSpinLock FItemsGuard;
  std::vector<TItem> FPinsList;
  std::atomic<Boolean> FPinsOwner;
  std::atomic<Integer> FUnloadedCount{0}; // placeholder entries
  // Guarded by the list's lock.
  std::string FLoadFormName;
  Boolean FInUnload = false;
};

/// Every pin list now (under the registry lock), in creation order.
std::vector<TXNPinList*> XNPinLists();
