/*
 * Writes single-line inputs, text areas and selection lists through the component's engine, and
 * reads back what was submitted under their variable names. Each Put writes under VariableName by
 * calling the virtual PutAs with that name, so one component can write under other names too. A
 * selection list is written in three steps: StartSelectAs, then PutOption for each item with the
 * remembered values StartSelectAs returned, then EndSelect. Renaming a component carries
 * VariableName along through FollowRename.
 */
#include "FormInputs.hpp"

#include "ComponentEngine.hpp"

namespace Orvanta {

// ---- THttpInput -------------------------------------------------------------------------

THttpInput::THttpInput(TComponent* AOwner)
    : TGeneralHttpComponent(AOwner), FDefaultTextArea(std::make_unique<TStringList>()) {}

THttpInput::~THttpInput() = default;

void THttpInput::SetDefaultTextArea(const TStrings* Value) {
  FDefaultTextArea->Assign(Value);
}

void THttpInput::Put() {
  PutAs(VariableName);
}

void THttpInput::PutAs(const std::string& Name) {
  THttpEngine& Engine = ComponentEngine(*this);
  std::unique_ptr<TStringList> Lines;
  // With AutoRemember the submitted value is used even when empty, and the defaults are ignored.
  if (AutoRemember) {
    // Remembered lines are the visitor's text: escaped, unlike the application's defaults.
    Lines = SplitString(Engine.FormVar(Name, ""));
    for (int I = 0; I < Lines->Count(); ++I) Lines->Put(I, HtmlEscape(Lines->Strings(I)));
  } else {
    Lines = std::make_unique<TStringList>();
    // DefaultTextArea wins over DefaultText as soon as it holds a single line.
    if (FDefaultTextArea->Count() > 0)
      Lines->Assign(FDefaultTextArea.get());
    else if (!DefaultText.empty())
      Lines->Add(DefaultText);
  }
  // Trailing lines that are empty or NotAvailable are dropped, so "a", "", NotAvailable becomes
  // just "a". Empty lines before a non-empty one stay.
  while (Lines->Count() > 0) {
    const std::string& Last = Lines->Strings(Lines->Count() - 1);
    if (!Last.empty() && Last != NotAvailable) break;
    Lines->Delete(Lines->Count() - 1);
  }

  std::string Tag;
  // Only more than one row makes a TEXTAREA; Rows of 0 or 1 gives an INPUT.
  if (Rows > 1) {
    Tag = "<TEXTAREA NAME=\"" + Name + "\" ROWS=" + std::to_string(Rows);
    if (Cols > 0) Tag += " COLS=" + std::to_string(Cols);
  } else {
    Tag = "<INPUT NAME=\"" + Name + "\"";
    Tag += InputType == iHidden     ? " TYPE=\"HIDDEN\""
           : InputType == iPassword ? " TYPE=\"PASSWORD\""
                                    : " TYPE=\"TEXT\"";
    // An INPUT shows only the first line; any later lines are not written.
    if (Lines->Count() > 0) Tag += " VALUE=\"" + Lines->Strings(0) + "\"";
    if (Cols > 0) Tag += " SIZE=" + std::to_string(Cols);
    if (MaxLength > 0) Tag += " MAXLENGTH=" + std::to_string(MaxLength);
  }
  if (Disabled) Tag += " DISABLED";
  // No line end follows the tag; a TEXTAREA writes one line per entry and then its closing tag,
  // also without a line end.
  Engine.Put(Tag + ">");
  if (Rows > 1) {
    for (int I = 0; I < Lines->Count(); ++I) Engine.PutLine(Lines->Strings(I));
    Engine.Put("</TEXTAREA>");
  }
}

std::string THttpInput::Get() {
  return GetAs(VariableName);
}

std::string THttpInput::GetAs(const std::string& Name) {
  return ComponentEngine(*this).FormVar(Name, "");
}

std::unique_ptr<TStringList> THttpInput::GetStringList() {
  return SplitString(Get());
}

std::unique_ptr<TStringList> THttpInput::GetStringListAs(const std::string& Name) {
  return SplitString(GetAs(Name));
}

// This runs before the base rename, while the component still carries its old name.
void THttpInput::SetName(const std::string& NewName) {
  FollowRename(VariableName, NewName);
  TGeneralHttpComponent::SetName(NewName);
}

// ---- THttpSelect ------------------------------------------------------------------------

THttpSelect::THttpSelect(TComponent* AOwner)
    : TGeneralHttpComponent(AOwner), FItems(std::make_unique<TStringList>()) {}

THttpSelect::~THttpSelect() = default;

void THttpSelect::SetItems(const TStrings* Value) {
  FItems->Assign(Value);
}

void THttpSelect::Put() {
  PutAs(VariableName);
}

void THttpSelect::PutAs(const std::string& Name) {
  const std::unique_ptr<TStringList> Remembered = StartSelectAs(Name);
  for (int I = 0; I < FItems->Count(); ++I) PutOption(FItems->Strings(I), Remembered.get());
  EndSelect();
}

std::string THttpSelect::Get() {
  return GetAs(VariableName);
}

std::string THttpSelect::GetAs(const std::string& Name) {
  return ComponentEngine(*this).FormVar(Name, "");
}

std::unique_ptr<TStringList> THttpSelect::GetStringList() {
  return SplitString(Get());
}

std::unique_ptr<TStringList> THttpSelect::GetStringListAs(const std::string& Name) {
  return SplitString(GetAs(Name));
}

std::unique_ptr<TStringList> THttpSelect::StartSelectAs(const std::string& Name) {
  THttpEngine& Engine = ComponentEngine(*this);
  std::unique_ptr<TStringList> Remembered;
  // Without AutoRemember this stays null, and each PutOption then selects by Selection instead.
  if (AutoRemember) Remembered = SplitString(Engine.FormVar(Name, ""));
  std::string Tag = "<SELECT NAME=\"" + Name + "\"";
  if (MultipleChoice) Tag += " MULTIPLE";
  if (NumberShown > 0) Tag += " SIZE=" + std::to_string(NumberShown);
  if (Width > 0) Tag += " WIDTH=" + std::to_string(Width);
  if (Height > 0) Tag += " HEIGHT=" + std::to_string(Height);
  // UNITS is written once for both dimensions; uChar writes EN.
  if (Width > 0 || Height > 0) Tag += Units == uPixel ? " UNITS=PIXEL" : " UNITS=EN";
  Engine.PutLine(Tag + ">");
  return Remembered;
}

void THttpSelect::PutOption(const std::string& Item, const TStringList* Remembered) {
  THttpEngine& Engine = ComponentEngine(*this);
  // The item is split at the first bar: "DE|Germany" gives value "DE" and text "Germany", and
  // "a|b|c" gives value "a" and text "b|c". Without a bar, both parts are the whole item.
  const size_t Bar = Item.find('|');
  const std::string Value = Bar == std::string::npos ? Item : Item.substr(0, Bar);
  const std::string Visible = Bar == std::string::npos ? Item : Item.substr(Bar + 1);

  bool Selected = false;
  bool Disabled = false;
  std::string ErrorMessage;
  // The browser submits the option's value, so a remembered value is compared with the
  // value part: an item "DE|Germany" is selected again when "DE" was submitted.
  if (AutoRemember && Remembered != nullptr && Remembered->Count() > 0)
    Selected = Remembered->IndexOf(Value) >= 0;
  else
    Selected = SameText(Selection, Item);

  // The handler sees the whole item, bar included, and not the visible part. Selection is likewise
  // compared with the whole item, so selecting "DE|Germany" needs Selection to be "DE|Germany".
  std::string Showed = Item;
  if (OnCustomiseOption) OnCustomiseOption(Showed, Selected, Disabled, ErrorMessage);

  std::string Tag = "<OPTION VALUE=\"" + Value + "\"";
  if (Selected) Tag += " SELECTED";
  if (Disabled) Tag += " DISABLED";
  if (!ErrorMessage.empty()) Tag += " ERROR=\"" + ErrorMessage + "\"";
  // A handler that changed the text wants the change shown.
  Engine.PutLine(Tag + ">" + (Showed == Item ? Visible : Showed) + "</OPTION>");
}

void THttpSelect::EndSelect() {
  ComponentEngine(*this).PutLine("</SELECT>");
}

// Same order as in THttpInput: VariableName is checked against the name before the base rename.
void THttpSelect::SetName(const std::string& NewName) {
  FollowRename(VariableName, NewName);
  TGeneralHttpComponent::SetName(NewName);
}

}  // namespace Orvanta
