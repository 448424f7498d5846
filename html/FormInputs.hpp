// THttpInput (INPUT or TEXTAREA) and THttpSelect (SELECT with its OPTIONs): form controls
// written through the current engine that can show again what the visitor submitted for
// them. Part of unit HUtils.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../engine/HttpEng.hpp"
#include "../framework/Strings.hpp"

namespace Orvanta {

// The kind of a single-line INPUT element.
enum TInputType { iHidden, iPassword, iText };

// The unit of a selection list's WIDTH and HEIGHT.
enum TUnits { uPixel, uChar };

// Called for each option before it is written. ShowedText holds the whole item; a changed
// text is written as the option's visible text. The handler may also mark the option
// selected or disabled, or attach an error text.
using TCustomiseOptionEvent = std::function<void(std::string& ShowedText, bool& Selected,
                                                 bool& Disabled, std::string& ErrorMessage)>;

// A single-line INPUT (hidden, password, text) or, with more than one row, a TEXTAREA.
class THttpInput : public TGeneralHttpComponent {
 public:
  explicit THttpInput(TComponent* AOwner);
  ~THttpInput() override;

  bool AutoRemember = false;  // write the submitted value instead of the defaults
  std::string VariableName;   // NAME of the element and the form variable read back
  TInputType InputType = iText;
  int Rows = 1;       // more than 1 makes a TEXTAREA with that many rows
  int Cols = 0;       // INPUT: SIZE; TEXTAREA: COLS; written when > 0
  int MaxLength = 0;  // INPUT only: MAXLENGTH, written when > 0
  bool Disabled = false;
  std::string DefaultText;  // default value, one line

  // Default lines; when it holds any line it wins over DefaultText. Owned by the component.
  TStringList* DefaultTextArea() const { return FDefaultTextArea.get(); }
  void SetDefaultTextArea(const TStrings* Value);  // copies the lines

  // Writes the element under VariableName (no line end after it), through PutAs.
  void Put();
  // Writes the element under the variable Name; VariableName stays as it is. Defaults are
  // written as stored; a remembered value is written with "&", double quote, "<" and ">" as
  // character references, so the browser shows and sends back exactly what the visitor
  // typed. The name is passed down, never set in the component: one component may write for
  // several requests at once. A descendant that writes differently overrides this.
  virtual void PutAs(const std::string& Name);
  // The submitted value (several values joined by CR LF); empty when not submitted.
  std::string Get();
  std::string GetAs(const std::string& Name);
  // The submitted value split into lines (SplitString); the caller owns the list.
  std::unique_ptr<TStringList> GetStringList();
  std::unique_ptr<TStringList> GetStringListAs(const std::string& Name);

  // A rename carries VariableName along when it followed the old name (or, while designing,
  // when it was empty).
  void SetName(const std::string& NewName) override;

 private:
  std::unique_ptr<TStringList> FDefaultTextArea;
};

// A SELECT element with one OPTION per item. An item is either plain text (value and
// visible text) or "value|visible text", split at the first bar.
class THttpSelect : public TGeneralHttpComponent {
 public:
  explicit THttpSelect(TComponent* AOwner);
  ~THttpSelect() override;

  bool AutoRemember = false;  // pre-select the options that were submitted
  bool MultipleChoice = false;
  std::string VariableName;  // NAME of the SELECT and the form variable read back
  std::string Selection;     // the item pre-selected when nothing is remembered
  int NumberShown = 0;       // SIZE, written when > 0
  int Width = 0;             // WIDTH, written when > 0
  int Height = 0;            // HEIGHT, written when > 0
  TUnits Units = uPixel;     // UNITS of Width and Height, written when either is > 0
  TCustomiseOptionEvent OnCustomiseOption;

  // The items, owned by the component.
  TStringList* Items() const { return FItems.get(); }
  void SetItems(const TStrings* Value);  // copies the lines

  // Writes the list under VariableName, through PutAs.
  void Put();
  // Writes the list under the variable Name (VariableName stays as it is): StartSelectAs,
  // PutOption for every item, EndSelect. A descendant that takes its options from elsewhere
  // overrides this (THttpDBSelect).
  virtual void PutAs(const std::string& Name);
  std::string Get();
  std::string GetAs(const std::string& Name);
  std::unique_ptr<TStringList> GetStringList();
  std::unique_ptr<TStringList> GetStringListAs(const std::string& Name);

  // The three steps of PutAs. What one writing of the list knows of the request, the values
  // submitted for it, is returned by StartSelectAs and handed to each PutOption by the
  // caller, never kept in the component: one list may be written for several requests at
  // once.
  //
  // Writes the SELECT tag under the variable Name; with AutoRemember, returns the values
  // submitted for Name (an empty list when none were), else null.
  [[nodiscard]] virtual std::unique_ptr<TStringList> StartSelectAs(const std::string& Name);
  [[nodiscard]] std::unique_ptr<TStringList> StartSelect() { return StartSelectAs(VariableName); }
  // Writes one OPTION. With AutoRemember and values in Remembered, the option is selected
  // when one of them equals the item's value part, ignoring case; otherwise when Selection
  // equals the whole item, ignoring case.
  virtual void PutOption(const std::string& Item, const TStringList* Remembered);
  // An option written on its own: nothing remembered.
  void PutOption(const std::string& Item) { PutOption(Item, nullptr); }
  // Closes the SELECT.
  virtual void EndSelect();

  void SetName(const std::string& NewName) override;

 private:
  std::unique_ptr<TStringList> FItems;
};

}  // namespace Orvanta
