/*
 * Implements the component model: an owner lists and deletes the components it owns, each
 * component keeps a two-way list of components to tell when it is freed, and Assign hands copying
 * to the source's AssignTo. Links change only through the private insert, remove and notifier
 * helpers, so both sides of each link stay in step.
 */
#include "Classes.hpp"

#include <algorithm>
#include <typeinfo>

#include "SysUtils.hpp"

namespace Orvanta {

void TPersistent::Assign(const TPersistent* Source) {
  if (Source != nullptr) {
    Source->AssignTo(this);
    return;
  }
  // With no Source, the object's own AssignTo runs with itself as Dest; the base raises
  // EConvertError.
  AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  throw EConvertError(std::string("Cannot assign a ") + typeid(*this).name() + " to a " +
                      typeid(*Dest).name());
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) {
    FDesigning = AOwner->FDesigning;
    // The owner's Notification runs while only the TComponent part of this object has been built.
    AOwner->InsertComponent(this);
  }
}

TComponent::~TComponent() {
  // Tell the referrers first: they may still look at this component's base part.
  while (!FFreeNotifies.empty()) {
    // Each notifier is popped and this component dropped from its list before it is told, so no
    // list keeps this pointer.
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    Other->RemoveNotifier(this);
    Other->Notification(this, TOperation::opRemove);
  }
  while (!FComponents.empty()) delete FComponents.back();  // removes itself from the list
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::FollowRename(std::string& Value, const std::string& NewName) const {
  // A component named "visit" renaming to "Counter" turns a Value of "Visit" into "Counter"; call
  // this before FName changes.
  if ((FDesigning && Value.empty()) || SameText(FName, Value)) Value = NewName;
}

void TComponent::SetName(const std::string& NewName) {
  FName = NewName;
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  for (TComponent* C : FComponents)
    if (SameText(C->FName, AName)) return C;
  return nullptr;
}

void TComponent::SetDesigning(bool Value) {
  FDesigning = Value;
  for (TComponent* C : FComponents) C->SetDesigning(Value);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Duplicates are skipped on both sides.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  auto& Theirs = AComponent->FFreeNotifies;
  if (std::find(Theirs.begin(), Theirs.end(), this) == Theirs.end()) Theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  RemoveNotifier(AComponent);
  AComponent->RemoveNotifier(this);
}

void TComponent::RemoveNotifier(TComponent* AComponent) {
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                      FFreeNotifies.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  (void)AComponent;
  (void)Operation;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // Notification runs before the erase, while the component is still listed.
  Notification(AComponent, TOperation::opRemove);
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent),
                    FComponents.end());
  AComponent->FOwner = nullptr;
}

}  // namespace Orvanta
