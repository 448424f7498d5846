/*
 * Tests the component tree and the calendar-free parts of the framework's component model. TProbe
 * is a TComponent that records every Notification it gets and, when given a log, writes its own
 * destruction into it. The tests build small owner trees and reference pairs on the heap and the
 * stack, then delete members to check the free order, the opInsert and opRemove notices, the
 * mutual free-notification links, and FindComponent's case-insensitive search over directly owned
 * components.
 */
#include "framework/Classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Orvanta;

namespace {

// Records its own destruction and the notices it gets.
class TProbe : public TComponent {
 public:
  // ALog may be null: the probe then records notices but not its destruction.
  TProbe(TComponent* AOwner, std::string AName, std::vector<std::string>* ALog = nullptr)
      : TComponent(AOwner), FLog(ALog) {
    SetName(std::move(AName));
  }
  // Runs before the base destructor frees the owned components, so an owner logs itself before
  // anything it owns.
  ~TProbe() override {
    if (FLog != nullptr) FLog->push_back("free " + Name());
  }
  std::vector<std::pair<TComponent*, TOperation>> Notices;

  void Notification(TComponent* AComponent, TOperation Operation) override {
    Notices.emplace_back(AComponent, Operation);
    // Forwards to the base so that its own bookkeeping, such as dropping a removed component,
    // still happens.
    TComponent::Notification(AComponent, Operation);
  }

 private:
  std::vector<std::string>* FLog;
};

TEST(TComponent, OwnerFreesOwnedComponentsLastCreatedFirst) {
  std::vector<std::string> Log;
  auto* Owner = new TProbe(nullptr, "Owner", &Log);
  new TProbe(Owner, "A", &Log);
  auto* B = new TProbe(Owner, "B", &Log);
  new TProbe(B, "B1", &Log);
  new TProbe(Owner, "C", &Log);
  EXPECT_EQ(Owner->ComponentCount(), 3);
  delete Owner;
  // B1 is owned by B, so it is freed while B is destroyed, right after "free B" and before A.
  EXPECT_EQ(Log, (std::vector<std::string>{"free Owner", "free C", "free B", "free B1", "free A"}));
}

TEST(TComponent, OwnerIsToldOfInsertAndRemoveAndForgetsTheRemoved) {
  TProbe Owner(nullptr, "Owner");
  auto* A = new TProbe(&Owner, "A");
  auto* B = new TProbe(&Owner, "B");
  EXPECT_EQ(A->Owner(), &Owner);
  // Owner lives on the stack and outlives A, so it must drop A from its list or its own
  // destruction would free A again.
  delete A;
  ASSERT_EQ(Owner.ComponentCount(), 1);
  EXPECT_EQ(Owner.Components(0), B);
  using Notice = std::pair<TComponent*, TOperation>;
  EXPECT_EQ(Owner.Notices,
            (std::vector<Notice>{
                {A, TOperation::opInsert}, {B, TOperation::opInsert}, {A, TOperation::opRemove}}));
}

TEST(TComponent, FreeNotificationTellsTheReferrer) {
  TProbe Referrer(nullptr, "Referrer");
  auto* Target = new TProbe(nullptr, "Target");
  Referrer.FreeNotification(Target);
  delete Target;
  ASSERT_EQ(Referrer.Notices.size(), 1u);
  EXPECT_EQ(Referrer.Notices[0].second, TOperation::opRemove);
}

TEST(TComponent, FreeNotificationIsMutualAndCanBeWithdrawn) {
  // The referrer goes first: the target must have forgotten it (no notice to a freed object).
  auto* Referrer = new TProbe(nullptr, "Referrer");
  auto* Target = new TProbe(nullptr, "Target");
  Referrer->FreeNotification(Target);
  // Target gets one notice, for the Referrer that went away, and must then forget it, so deleting
  // Target notifies no freed object.
  delete Referrer;
  ASSERT_EQ(Target->Notices.size(), 1u);
  delete Target;

  TProbe Watcher(nullptr, "Watcher");
  auto* Other = new TProbe(nullptr, "Other");
  Watcher.FreeNotification(Other);
  Watcher.RemoveFreeNotification(Other);
  delete Other;
  EXPECT_TRUE(Watcher.Notices.empty());
}

TEST(TComponent, FindComponentByNameIgnoringCase) {
  TProbe Owner(nullptr, "Owner");
  auto* Engine = new TProbe(&Owner, "Engine1");
  new TProbe(&Owner, "Query");
  auto* Child = new TProbe(Engine, "Inner");
  EXPECT_EQ(Owner.FindComponent("ENGINE1"), Engine);
  EXPECT_EQ(Owner.FindComponent("engine1"), Engine);
  EXPECT_EQ(Owner.FindComponent("Engine"), nullptr);
  // Inner is owned by Engine1, not by Owner.
  EXPECT_EQ(Owner.FindComponent("Inner"), nullptr);  // only directly owned ones
  EXPECT_EQ(Engine->FindComponent("inner"), Child);
}

}  // namespace
