/*
 * Writes a dataset as an HTML table through the current HTTP engine. Put saves a bookmark, writes
 * the TABLE tag and caption (StartGrid), the header row (DrawTitles), one row per record through
 * DrawRow and the closing tags (EndGrid), and puts the cursor back on both success and failure.
 * Rows collect in TGridWriting's byte buffer and go out through PutBinary when it is full, before
 * a customisation handler runs and at the end, while the table's own tag lines go straight out
 * through PutLine. The Assign methods copy the settings groups, and FieldDisplayText chooses how a
 * field's value reads.
 */
#include "DBGrid.hpp"

#include <algorithm>

namespace Orvanta {

namespace {
// With "MSIE" every row and cell writes its background; with other browsers the TABLE tag
// carries the grid's colour and a row or cell writes its own only when it differs.
bool WritesBackground(const TGridWriting& Writing, TColor Color, TColor GridColor) {
  // For a non-MSIE grid with BGColor white, a white row writes nothing and a red row writes
  // BGCOLOR; with MSIE both write it.
  if (Color == clNone) return false;
  return Writing.BrowserIsMsie || Color != GridColor;
}

// Used with AppendStyleClose and the same three flags around one piece of text.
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

// Copies only from a source of the same group type; any other source goes to TPersistent::Assign.
// The three Assign methods that follow work the same way.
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

// Whether a field's display text is its raw text (most are: only formats, booleans, dates and
// binary kinds need more). A null value's raw text is empty, as its display text is.
static bool ShowsRawText(TField* Field) {
  const TFieldType Kind = Field->DataType();
  // Largeint and AutoInc return here, before the numeric format check, so they always show raw
  // text.
  if (Kind == ftString || Kind == ftMemo || Kind == ftLargeint || Kind == ftAutoInc) return true;
  if (IsNumericFieldType(Kind)) return static_cast<TNumericField*>(Field)->DisplayFormat.empty();
  return false;
}

void AppendFieldDisplayText(TField* Field, std::string& Out) {
  // A null value has no text: RawText and AsString give none, formats are not applied.
  const TFieldType Kind = Field->DataType();
  // AutoInc and Largeint skip the format and fall through to RawText, as in ShowsRawText.
  if (IsNumericFieldType(Kind) && Kind != ftAutoInc && Kind != ftLargeint) {
    auto* Numeric = static_cast<TNumericField*>(Field);  // numeric kinds are made as such
    if (!Numeric->DisplayFormat.empty()) {
      if (!Field->IsNull()) Out += FormatFloat(Numeric->DisplayFormat, Field->AsFloat());
      return;
    }
  } else if (Kind == ftDate || Kind == ftDateTime) {
    auto* Dated = static_cast<TDateTimeField*>(Field);
    if (!Dated->DisplayFormat.empty()) {
      if (!Field->IsNull()) Out += FormatDateTime(Dated->DisplayFormat, Field->AsDateTime());
      return;
    }
  } else if (Kind == ftBytes || Kind == ftVarBytes || Kind == ftBlob || Kind == ftGraphic) {
    return;
  }
  // Booleans and date or time kinds without a format go through AsString; every other kind appends
  // RawText.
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
  // The engine is checked first, so a missing engine is reported before a missing dataset.
  if (FDataSet == nullptr) throw Exception(Name() + ": No dataset Assigned");
  TBookmark Mark = FDataSet->GetBookmark();
  // Any user agent containing "MSIE" chooses the per-row background writing.
  TGridWriting Writing(Engine, Engine.GetUserAgent().find("MSIE") != std::string::npos);
  try {
    StartGrid(Writing);
    DrawTitles(Writing);
    int Start = 1;
    if (FContent.Reversed)
      FDataSet->Last();
    else
      FDataSet->First();
    // StartRow 3 goes to the first record and moves 2 on (or 2 back when reversed), numbering the
    // first row 3.
    if (FContent.StartRow > 1) {
      FDataSet->MoveBy(FContent.Reversed ? -(FContent.StartRow - 1) : FContent.StartRow - 1);
      Start = FContent.StartRow;
    }
    // MaxRows 10 with Start 3 gives 12: rows 3 to 12, ten in all. MaxRows 0 or less leaves a cap
    // of 65000.
    const int LastNumber = FContent.MaxRows > 0 ? FContent.MaxRows + Start - 1 : 65000;
    // Replaces the 0 StartGrid set, since DrawRow increments the number before using it.
    Writing.RecordNumber = Start - 1;
    if (FContent.Reversed) {
      while (!FDataSet->Bof() && LastNumber > Writing.RecordNumber) {
        DrawRow(Writing);
        FDataSet->Prior();
      }
    } else {
      // Forward only: the rows need not be kept, the bookmark brings the cursor back.
      FDataSet->ScanForward([&] {
        DrawRow(Writing);
        // True while more rows may be drawn.
        return LastNumber > Writing.RecordNumber;
      });
    }
    // The buffered rows must go before EndGrid, which writes straight to the engine.
    Writing.FlushRows();
    EndGrid(Writing);
  } catch (...) {
    // A failure while flushing is swallowed so that the original exception is the one rethrown.
    try {
      Writing.FlushRows();  // the rows drawn before the failure, as they would have been sent
    } catch (...) {
    }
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
  // BORDER, CellSpacing and CellPadding are written only when switched on and at least 1.
  if (FStyle.Border && FStyle.BorderWidth >= 1) Line += " BORDER=" + IntToStr(FStyle.BorderWidth);
  if (FStyle.CellSpacing && FStyle.CellSpacingWidth >= 1)
    Line += " CellSpacing=" + IntToStr(FStyle.CellSpacingWidth);
  if (FStyle.CellPadding && FStyle.CellPaddingWidth >= 1)
    Line += " CellPadding=" + IntToStr(FStyle.CellPaddingWidth);
  if (!TableOptions.empty()) Line += " " + TableOptions;
  if (!BackGround.empty()) Line += " BACKGROUND=\"" + BackGround + "\"";
  // With MSIE the grid colour goes on each row instead (see WritesBackground).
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
  // Header colours that are clNone fall back to the grid's.
  const TColor Background = FHeader.BGColor != clNone ? FHeader.BGColor : BGColor;
  const TColor Text = FHeader.TextColor != clNone ? FHeader.TextColor : TextColor;
  std::string Line = "<TR";
  if (WritesBackground(Writing, Background, BGColor)) Line += " BGCOLOR=" + WWWColor(Background);
  Line += ">";
  if (FContent.RecordNumber) Line += "<TH>#</TH>";
  // Indexed by FHeader.Align: index 0 writes a plain TH.
  static const char* const Openings[] = {"<TH>", "<TH ALIGN=LEFT>", "<TH ALIGN=RIGHT>",
                                         "<TH ALIGN=CENTER>"};
  // A FONT tag is written only when the header text colour differs from the grid's or a size is
  // set.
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
  // What a handler writes goes ahead of this row, after the rows before it.
  if (OnCustomiseRow || OnCustomiseField) Writing.FlushRows();
  if (OnCustomiseRow) OnCustomiseRow(this, RowText, RowBackground);
  if (WritesBackground(Writing, RowBackground, BGColor))
    Writing.AddRowText("<TR BGCOLOR=" + WWWColor(RowBackground) + ">");
  else
    Writing.AddRowText("<TR>");
  if (FContent.RecordNumber)
    Writing.AddRowText("<TD ALIGN=RIGHT>" + IntToStr(RecordNumber) + "</TD>");
  // Indexed by Field->Alignment, three entries, for the customised path.
  static constexpr std::string_view Openings[] = {"<TD ALIGN=LEFT", "<TD ALIGN=RIGHT",
                                                  "<TD ALIGN=CENTER"};
  const int Count = FDataSet->FieldCount();
  if (!OnCustomiseField) {  // the common case: each text goes straight into the line
    static constexpr std::string_view PlainOpenings[] = {"<TD ALIGN=LEFT>", "<TD ALIGN=RIGHT>",
                                                         "<TD ALIGN=CENTER>"};
    // Built once per row; with RowText clNone no FONT tag is written and the closing drops the
    // FONT.
    const std::string Font = RowText != clNone ? "<FONT COLOR=" + WWWColor(RowText) + ">" : "";
    const std::string_view Closing = Font.empty() ? "</TD>" : "</FONT></TD>";
    for (int I = 0; I < Count; ++I) {
      TField* Field = FDataSet->Fields(I);
      if (!Field->Visible) continue;
      Writing.AddRowText(PlainOpenings[Field->Alignment]);
      if (!Font.empty()) Writing.AddRowText(Font);
      if (ShowsRawText(Field))
        Writing.AddRowText(Field->RawText());
      else
        Writing.AddRowText(FieldDisplayText(Field));
      Writing.AddRowText(Closing);
    }
    Writing.AddRowText("</TR>\r\n");
    if (Writing.RowsAreFull()) Writing.FlushRows();
    return;
  }
  // The handler may change the text, link, image, width kind, colours, size and flags of each
  // cell.
  for (int I = 0; I < Count; ++I) {
    TField* Field = FDataSet->Fields(I);
    if (!Field->Visible) continue;
    TColor CellText = RowText, CellBackground = RowBackground;
    TFontSize Size = fsDefault;
    TFieldWidthType WidthType = fwAuto;
    bool Bold = false, Italic = false, NoFlow = false, NoWrap = false;
    std::string Link, Image;
    std::string Line(Openings[Field->Alignment]);
    std::string Text = FieldDisplayText(Field);
    OnCustomiseField(this, Field, Text, Link, Image, WidthType, CellText, CellBackground, Size,
                     Bold, Italic, NoFlow, NoWrap);
    // fwRelative takes DisplayWidth as a percentage, fwPixel as pixels.
    if (WidthType == fwRelative) Line += " WIDTH=\"" + IntToStr(Field->DisplayWidth) + "%\"";
    if (WidthType == fwPixel) Line += " WIDTH=" + IntToStr(Field->DisplayWidth);
    // A cell writes its background only when it differs from its row's and WritesBackground allows
    // it.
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
    Writing.AddRowText(Line);
  }
  Writing.AddRowText("</TR>\r\n");
  if (Writing.RowsAreFull()) Writing.FlushRows();
}

void TGridWriting::MakeRoom(size_t Bytes) {
  FlushRows();
  // After the flush the buffer is empty, so any request that fits its whole capacity needs no new
  // one.
  if (Bytes <= static_cast<size_t>(FRowsLimit - FRowsEnd)) return;
  // The old buffer holds nothing unsent, so it is replaced rather than copied; the new one is at
  // least twice RowsPiece.
  const size_t Size = std::max(RowsPiece * 2, Bytes);
  delete[] FRows;
  FRows = FRowsEnd = new char[Size];
  FRowsLimit = FRows + Size;
}

void TGridWriting::FlushRows() {
  // The capacity is kept; only the end pointer goes back to the start.
  if (FRowsEnd == FRows) return;
  // Bytes as they are: the page's header went out with the table's first line.
  Engine.PutBinary(FRows, static_cast<int>(FRowsEnd - FRows));
  FRowsEnd = FRows;
}

void THttpDBGrid::EndGrid(TGridWriting& Writing) {
  // Writes nothing without a dataset, matching Put's check.
  if (FDataSet == nullptr) return;
  Writing.Engine.PutLine("</TABLE>");
  if (Align == haCenter) Writing.Engine.PutLine("</CENTER>");
}

}  // namespace Orvanta
