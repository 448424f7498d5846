// Forms, data modules and the application object that owns them.
#pragma once

#include <string>
#include <vector>

#include "Classes.hpp"

namespace Orvanta {

// A container of non-visual components (engines, queries, HTML components).
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* AOwner) : TComponent(AOwner) {}
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// A form: a container with a window state and visibility. An engine-driven program shows no
// window; the engine minimises and hides the form it sits on.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Caption;
  TWindowState WindowState = TWindowState::wsNormal;
  bool Visible() const { return FVisible; }
  virtual void Show() { FVisible = true; }
  virtual void Hide() { FVisible = false; }

 private:
  bool FVisible = false;
};

// The application object: owns the forms and data modules, knows the command line, and runs
// the calling thread's event loop.
class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner) : TComponent(AOwner) {}

  // Records the command line; call first in main().
  void Initialize(int argc, char* argv[]);

  // Creates a form or data module owned by the application, then calls Loaded on each
  // component it owns (as reading its stored properties would) and on the form itself. The
  // first one created becomes the main form.
  template <class T>
  T* CreateForm() {
    T* Form = new T(this);
    FormCreated(Form);
    return Form;
  }

  // False keeps the main form hidden (engines set it: a web program shows no window).
  bool ShowMainForm = true;
  // The title of the application's window; the persistent CGI server marks itself by it.
  std::string Title;

  TComponent* MainForm() const { return FMainForm; }
  int FormCount() const { return static_cast<int>(FForms.size()); }
  TComponent* Forms(int Index) const { return FForms.at(static_cast<size_t>(Index)); }

  // Frees the forms and data modules from the last created to the first, each on its own,
  // so that a failure in one does not keep the others alive.
  void FreeForms();

  int ParamCount() const;                 // number of arguments after the program name
  std::string ParamStr(int Index) const;  // 0 = the program; empty when out of range

  void ProcessMessages();
  // Shows the main form when asked to, then pumps the event loop until Terminate or a quit
  // signal. Returns at once when Terminate was called before.
  void Run();
  void Terminate();
  bool Terminated() const;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void FormCreated(TComponent* Form);
  std::vector<TComponent*> FForms;
  TComponent* FMainForm = nullptr;
  std::vector<std::string> FArguments;
  bool FTerminated = false;
};

// The one application object of the process.
extern TApplication* const Application;

}  // namespace Orvanta
