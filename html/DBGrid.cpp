#include "DBGrid.hpp"

namespace Orvanta {

namespace {
// With "MSIE" every row and cell writes its background; with other browsers the TABLE tag
// carries the grid's colour and a row or cell writes its own only when it differs.
bool WritesBackground(const TGridWriting& Writing, TColor Color, TColor GridColor) {
  if (Color == clNone) return false;
  return Writing.BrowserIsMsie || Color != GridColor;
}

void AppendStyleOpen(std::string& Line, bool Bold, bool Italic, bool Underline) {
  if (Bold) Line += "<B>";
  if (Italic) Line += "<I>";
  if (Underline) Line += "<U>";
}

void AppendStyleClose(std::string& Line, bool Bold, bool Italic, bool Underline) {
  if (Bold) Line += "</B>";
  if (Italic) Line += "</I>";
  if (Underline) Line += "</U>";
}

}  // namespace

void TGridTitle::Assign(const TPersistent* Source) {
  if (auto* Other = dynamic_cast<const TGridTitle*>(Source)) {
    Caption = Other->Caption;
    VAlign = Other->VAlign;
    Bold = Other->Bold;
    Italic = Other->Italic;
    Underline = Other->Underline;
    return;
  }
  TPersistent::Assign(Source);
}

void TGridHeader::Assign(const TPersistent* Source) {
  if (auto* Other = dynamic_cast<const TGridHeader*>(Source)) {
    Visible = Other->Visible;
    Align = Other->Align;
    TextColor = Other->TextColor;
    BGColor = Other->BGColor;
    Size = Other->Size;
    Bold = Other->Bold;
    Italic = Other->Italic;
    Underline = Other->Underline;
    return;
  }
  TPersistent::Assign(Source);
}

void TGridStyle::Assign(const TPersistent* Source) {
  if (auto* Other = dynamic_cast<const TGridStyle*>(Source)) {
    Border = Other->Border;
    BorderWidth = Other->BorderWidth;
    CellSpacing = Other->CellSpacing;
    CellSpacingWidth = Other->CellSpacingWidth;
    CellPadding = Other->CellPadding;
    CellPaddingWidth = Other->CellPaddingWidth;
    return;
  }
  TPersistent::Assign(Source);
}

void TGridContent::Assign(const TPersistent* Source) {
  if (auto* Other = dynamic_cast<const TGridContent*>(Source)) {
    RecordNumber = Other->RecordNumber;
    Reversed = Other->Reversed;
    StartRow = Other->StartRow;
    MaxRows = Other->MaxRows;
    return;
  }
  TPersistent::Assign(Source);
}

void AppendFieldDisplayText(TField* Field, std::string& Out) {
  if (Field->IsNull()) return;
  const TFieldType Kind = Field->DataType();
  if (IsNumericFieldType(Kind) && Kind != ftAutoInc && Kind != ftLargeint) {
    auto* Numeric = static_cast<TNumericField*>(Field);  // numeric kinds are made as such
    if (!Numeric->DisplayFormat.empty()) {
      Out += FormatFloat(Numeric->DisplayFormat, Field->AsFloat());
      return;
    }
  } else if (Kind == ftDate || Kind == ftDateTime) {
    auto* Dated = static_cast<TDateTimeField*>(Field);
    if (!Dated->DisplayFormat.empty()) {
      Out += FormatDateTime(Dated->DisplayFormat, Field->AsDateTime());
      return;
    }
  } else if (Kind == ftBytes || Kind == ftVarBytes || Kind == ftBlob || Kind == ftGraphic) {
    return;
  }
  if (Kind == ftBoolean || IsDateTimeFieldType(Kind))
    Out += Field->AsString();
  else
    Out += Field->RawText();  // the text as it came, without a copy
}

std::string FieldDisplayText(TField* Field) {
  std::string Text;
  AppendFieldDisplayText(Field, Text);
  return Text;
}

void THttpDBGrid::SetDataSet(TDataSet* Value) {
  SetReference(FDataSet, Value);
}

void THttpDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TGeneralHttpComponent::Notification(AComponent, Operation);
  ClearReference(FDataSet, AComponent, Operation);
}

void THttpDBGrid::Put() {
  THttpEngine& Engine = RequireCurrentHttpEngine(Name());
  if (FDataSet == nullptr) throw Exception(Name() + ": No dataset Assigned");
  TBookmark Mark = FDataSet->GetBookmark();
  TGridWriting Writing{Engine, Engine.GetUserAgent().find("MSIE") != std::string::npos};
  try {
    StartGrid(Writing);
    DrawTitles(Writing);
    int Start = 1;
    if (FContent.Reversed)
      FDataSet->Last();
    else
      FDataSet->First();
    if (FContent.StartRow > 1) {
      FDataSet->MoveBy(FContent.Reversed ? -(FContent.StartRow - 1) : FContent.StartRow - 1);
      Start = FContent.StartRow;
    }
    const int LastNumber = FContent.MaxRows > 0 ? FContent.MaxRows + Start - 1 : 65000;
    Writing.RecordNumber = Start - 1;
    while (!(FContent.Reversed ? FDataSet->Bof() : FDataSet->Eof()) &&
           LastNumber > Writing.RecordNumber) {
      DrawRow(Writing);
      if (FContent.Reversed)
        FDataSet->Prior();
      else
        FDataSet->Next();
    }
    EndGrid(Writing);
  } catch (...) {
    FDataSet->GotoBookmark(Mark);
    FDataSet->FreeBookmark(Mark);
    throw;
  }
  FDataSet->GotoBookmark(Mark);
  FDataSet->FreeBookmark(Mark);
}

void THttpDBGrid::StartGrid(TGridWriting& Writing) {
  if (Align == haCenter) Writing.Engine.PutLine("<CENTER>");
  std::string Line = "<TABLE";
  if (Align == haLeft) Line += " ALIGN=LEFT";
  if (Align == haRight) Line += " ALIGN=RIGHT";
  if (FStyle.Border && FStyle.BorderWidth >= 1) Line += " BORDER=" + IntToStr(FStyle.BorderWidth);
  if (FStyle.CellSpacing && FStyle.CellSpacingWidth >= 1)
    Line += " CellSpacing=" + IntToStr(FStyle.CellSpacingWidth);
  if (FStyle.CellPadding && FStyle.CellPaddingWidth >= 1)
    Line += " CellPadding=" + IntToStr(FStyle.CellPaddingWidth);
  if (!TableOptions.empty()) Line += " " + TableOptions;
  if (!BackGround.empty()) Line += " BACKGROUND=\"" + BackGround + "\"";
  if (BGColor != clNone && !Writing.BrowserIsMsie) Line += " BGCOLOR=" + WWWColor(BGColor);
  Line += ">";
  if (!FTitle.Caption.empty()) {
    Line += "<CAPTION";
    if (FTitle.VAlign == vaBottom) Line += " ALIGN=BOTTOM";
    Line += ">";
    AppendStyleOpen(Line, FTitle.Bold, FTitle.Italic, FTitle.Underline);
    Line += FTitle.Caption;
    AppendStyleClose(Line, FTitle.Bold, FTitle.Italic, FTitle.Underline);
    Line += "</CAPTION>";
  }
  Writing.Engine.PutLine(Line);
  Writing.RecordNumber = 0;
}

void THttpDBGrid::DrawTitles(TGridWriting& Writing) {
  if (!FHeader.Visible) return;
  const TColor Background = FHeader.BGColor != clNone ? FHeader.BGColor : BGColor;
  const TColor Text = FHeader.TextColor != clNone ? FHeader.TextColor : TextColor;
  std::string Line = "<TR";
  if (WritesBackground(Writing, Background, BGColor)) Line += " BGCOLOR=" + WWWColor(Background);
  Line += ">";
  if (FContent.RecordNumber) Line += "<TH>#</TH>";
  static const char* const Openings[] = {"<TH>", "<TH ALIGN=LEFT>", "<TH ALIGN=RIGHT>",
                                         "<TH ALIGN=CENTER>"};
  const bool WithColor = Text != clNone && Text != TextColor;
  const bool WithSize = FHeader.Size != fsDefault;
  for (int I = 0; FDataSet != nullptr && I < FDataSet->FieldCount(); ++I) {
    TField* Field = FDataSet->Fields(I);
    if (!Field->Visible) continue;
    Line += Openings[FHeader.Align];
    if (WithColor || WithSize) {
      Line += "<FONT";
      if (WithColor) Line += " COLOR=" + WWWColor(Text);
      if (WithSize) Line += " SIZE=" + IntToStr(FHeader.Size);
      Line += ">";
    }
    AppendStyleOpen(Line, FHeader.Bold, FHeader.Italic, FHeader.Underline);
    Line += Field->DisplayLabel();
    AppendStyleClose(Line, FHeader.Bold, FHeader.Italic, FHeader.Underline);
    if (WithColor || WithSize) Line += "</FONT>";
    Line += "</TH>";
  }
  Writing.Engine.PutLine(Line + "</TR>");
}

void THttpDBGrid::DrawRow(TGridWriting& Writing) {
  const int RecordNumber = ++Writing.RecordNumber;
  TColor RowText = TextColor, RowBackground = BGColor;
  if (OnCustomiseRow) OnCustomiseRow(this, RowText, RowBackground);
  std::string Line;
  Line.reserve(256);
  Line += "<TR";
  if (WritesBackground(Writing, RowBackground, BGColor))
    Line += " BGCOLOR=" + WWWColor(RowBackground);
  Line += ">";
  if (FContent.RecordNumber) Line += "<TD ALIGN=RIGHT>" + IntToStr(RecordNumber) + "</TD>";
  static const char* const Openings[] = {"<TD ALIGN=LEFT", "<TD ALIGN=RIGHT", "<TD ALIGN=CENTER"};
  for (int I = 0; I < FDataSet->FieldCount(); ++I) {
    TField* Field = FDataSet->Fields(I);
    if (!Field->Visible) continue;
    TColor CellText = RowText, CellBackground = RowBackground;
    TFontSize Size = fsDefault;
    TFieldWidthType WidthType = fwAuto;
    bool Bold = false, Italic = false, NoFlow = false, NoWrap = false;
    std::string Link, Image;
    Line += Openings[Field->Alignment];
    if (!OnCustomiseField) {  // the common case: the text goes straight into the line
      Line += ">";
      const bool Font = CellText != clNone;
      if (Font) Line += "<FONT COLOR=" + WWWColor(CellText) + ">";
      AppendFieldDisplayText(Field, Line);
      if (Font) Line += "</FONT>";
      Line += "</TD>";
      continue;
    }
    std::string Text = FieldDisplayText(Field);
    OnCustomiseField(this, Field, Text, Link, Image, WidthType, CellText, CellBackground, Size,
                     Bold, Italic, NoFlow, NoWrap);
    if (WidthType == fwRelative) Line += " WIDTH=\"" + IntToStr(Field->DisplayWidth) + "%\"";
    if (WidthType == fwPixel) Line += " WIDTH=" + IntToStr(Field->DisplayWidth);
    if (CellBackground != RowBackground && WritesBackground(Writing, CellBackground, BGColor))
      Line += " BGCOLOR=" + WWWColor(CellBackground);
    if (NoFlow) Line += " NOFLOW";
    if (NoWrap) Line += " NOWRAP";
    Line += ">";
    const bool Font = CellText != clNone || Size != fsDefault;
    if (Font) {
      Line += "<FONT";
      if (CellText != clNone) Line += " COLOR=" + WWWColor(CellText);
      if (Size != fsDefault) Line += " SIZE=" + IntToStr(Size);
      Line += ">";
    }
    AppendStyleOpen(Line, Bold, Italic, false);
    if (!Link.empty()) Line += "<A HREF=\"" + Link + "\">";
    if (!Image.empty())
      Line += "<IMAGE SRC=\"" + Image + "\" ALT=\"" + Text + "\">";
    else
      Line += Text;
    AppendStyleClose(Line, Bold, Italic, false);
    if (Font) Line += "</FONT>";
    if (!Link.empty()) Line += "</A>";
    Line += "</TD>";
  }
  Line += "</TR>\r\n";
  Writing.Engine.Put(Line);  // the line end is already there: no copy for PutLine
}

void THttpDBGrid::EndGrid(TGridWriting& Writing) {
  if (FDataSet == nullptr) return;
  Writing.Engine.PutLine("</TABLE>");
  if (Align == haCenter) Writing.Engine.PutLine("</CENTER>");
}

}  // namespace Orvanta
