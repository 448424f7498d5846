// The component model: TObject, TPersistent and TComponent (ownership, names, loading, and
// notices when a referenced component goes away).
#pragma once

#include <string>
#include <vector>

namespace Orvanta {

// Root of the class tree; Sender parameters of events are TObject pointers.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An object whose contents can be copied from another of its kind (owned sub-objects of
// components are copied, never shared, when a property is set).
class TPersistent : public TObject {
 public:
  // Copies Source into this object; the base raises EConvertError for unrelated classes.
  virtual void Assign(const TPersistent* Source);

 protected:
  // Lets Source's class copy itself into Dest when Dest's class does not know Source.
  virtual void AssignTo(TPersistent* Dest) const;
};

enum class TOperation { opInsert, opRemove };

// A component: owned by another component, which frees it; named; told when loading is done
// and when a component it refers to is removed.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  // Tells every component that asked for it (FreeNotification) and the owner that this one
  // goes away, then frees the owned components, last created first.
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Renames the component; derived components follow a rename here (call the inherited one).
  virtual void SetName(const std::string& NewName);

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  TComponent* FindComponent(const std::string& AName) const;  // owned, by name ignoring case

  // True while the component is being edited at design time; engines then do nothing.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool Value);  // also sets the flag of the owned components

  // Called after the component's properties have been set (by the application object right
  // after a form's constructor); components finish their set-up here.
  virtual void Loaded() {}

  // Asks to be told (Notification with opRemove) when AComponent is freed. Mutual.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Told when a component is inserted into or removed from this owner, or when a component
  // registered with FreeNotification goes away. Clear references to a removed one here.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  // Points Field, a reference to another component, at Value and asks to be told when Value
  // goes away; Notification then clears the reference with ClearReference.
  template <class T>
  void SetReference(T*& Field, T* Value) {
    if (Field == Value) return;
    if (Field != nullptr) Field->RemoveFreeNotification(this);
    Field = Value;
    if (Value != nullptr) Value->FreeNotification(this);
  }
  template <class T>
  static void ClearReference(T*& Field, TComponent* AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && static_cast<TComponent*>(Field) == AComponent)
      Field = nullptr;
  }
  // For a property that follows the component's name (a cookie or form-variable name): called
  // from SetName before the rename, it gives Value the new name when Value followed the old
  // one, or, while designing, when Value is empty.
  void FollowRename(std::string& Value, const std::string& NewName) const;

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void RemoveNotifier(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::string FName;
  bool FDesigning = false;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace Orvanta
