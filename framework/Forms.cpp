#include "Forms.hpp"

#include <algorithm>

#include "../platform/Environment.hpp"
#include "../platform/EventLoop.hpp"

namespace Orvanta {

// Created on first use, so that code running before main() may already reach it, and never
// freed: forms are freed by FreeForms or live until the process ends.
static TApplication* TheApplication() {
  static TApplication* Instance = new TApplication(nullptr);
  return Instance;
}

TApplication* const Application = TheApplication();

void TApplication::Initialize(int argc, char* argv[]) {
  FArguments.clear();
  for (int I = 0; I < argc; ++I) FArguments.emplace_back(argv[I] != nullptr ? argv[I] : "");
}

void TApplication::FormCreated(TComponent* Form) {
  FForms.push_back(Form);
  if (FMainForm == nullptr) FMainForm = Form;
  // A component's Loaded may add components (an engine creating the concrete engine); load
  // only those that were there when the form was made.
  std::vector<TComponent*> Existing;
  for (int I = 0; I < Form->ComponentCount(); ++I) Existing.push_back(Form->Components(I));
  for (TComponent* C : Existing) C->Loaded();
  Form->Loaded();
}

void TApplication::FreeForms() {
  while (!FForms.empty()) {
    TComponent* Form = FForms.back();
    FForms.pop_back();
    if (Form == FMainForm) FMainForm = nullptr;
    try {
      delete Form;
    } catch (...) {
      // A form that fails while going away must not keep the rest alive.
    }
  }
}

int TApplication::ParamCount() const {
  const auto& Args = FArguments.empty() ? Platform::ProgramArguments() : FArguments;
  return Args.empty() ? 0 : static_cast<int>(Args.size()) - 1;
}

std::string TApplication::ParamStr(int Index) const {
  const auto& Args = FArguments.empty() ? Platform::ProgramArguments() : FArguments;
  if (Index < 0 || Index >= static_cast<int>(Args.size())) return {};
  return Args[static_cast<size_t>(Index)];
}

void TApplication::ProcessMessages() {
  Platform::ProcessMessages();
}

void TApplication::Run() {
  if (ShowMainForm)
    if (auto* Form = dynamic_cast<TForm*>(FMainForm)) Form->Show();
  if (FTerminated) return;
  // SIGTERM, SIGINT and SIGHUP end the loop like a quit message, so a server started by hand
  // stops cleanly.
  Platform::InstallQuitSignalHandlers();
  Platform::RunMessageLoop();
  FTerminated = true;
}

void TApplication::Terminate() {
  FTerminated = true;
  Platform::PostQuitMessage(0);
}

bool TApplication::Terminated() const {
  return FTerminated || Platform::QuitReceived();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation != TOperation::opRemove) return;
  FForms.erase(std::remove(FForms.begin(), FForms.end(), AComponent), FForms.end());
  if (FMainForm == AComponent) FMainForm = nullptr;
}

}  // namespace Orvanta
