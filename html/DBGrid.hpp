// THttpDBGrid: the records of a dataset as an HTML table, with caption, header row, optional
// record numbers, a window of records (natural or reverse order) and callbacks that restyle
// a row or a cell. The dataset is back on its record afterwards.
#pragma once

#include <cstring>
#include <string_view>

#include <functional>
#include <string>

#include "../engine/HttpEng.hpp"
#include "../framework/DB.hpp"
#include "../framework/Graphics.hpp"

namespace Orvanta {

enum THAlign { haDefault, haLeft, haRight, haCenter };
enum TVAlign { vaDefault, vaTop, vaBottom };
// The HTML font size written is the ordinal 1..7; fsDefault writes none.
enum TFontSize { fsDefault, fsSize1, fsSize2, fsSize3, fsSize4, fsSize5, fsSize6, fsSize7 };
enum TFieldWidthType { fwAuto, fwRelative, fwPixel };

// The table's caption.
class TGridTitle : public TPersistent {
 public:
  std::string Caption;         // no CAPTION element when empty
  TVAlign VAlign = vaDefault;  // vaBottom puts it below the table
  bool Bold = false, Italic = false, Underline = false;
  void Assign(const TPersistent* Source) override;
};

// The header row of display labels.
class TGridHeader : public TPersistent {
 public:
  bool Visible = true;
  THAlign Align = haDefault;
  TColor TextColor = clNone;  // not set: the grid's TextColor
  TColor BGColor = clNone;    // not set: the grid's BGColor
  TFontSize Size = fsDefault;
  bool Bold = false, Italic = false, Underline = false;
  void Assign(const TPersistent* Source) override;
};

// Border and spacing of the table; each width is written only when at least 1.
class TGridStyle : public TPersistent {
 public:
  bool Border = true;
  int BorderWidth = 1;
  bool CellSpacing = false;
  int CellSpacingWidth = 1;
  bool CellPadding = false;
  int CellPaddingWidth = 1;
  void Assign(const TPersistent* Source) override;
};

// Which records are shown, and whether they are numbered.
class TGridContent : public TPersistent {
 public:
  bool RecordNumber = false;  // a first column with the record number
  bool Reversed = false;      // from the last record backwards
  int StartRow = -1;          // 1-based first record shown; 1 or less: the first
  int MaxRows = -1;           // 0 or less: no limit but record number 65000
  void Assign(const TPersistent* Source) override;
};

class THttpDBGrid;
using TCustomiseRowEvent = std::function<void(TObject* Sender, TColor& TextColor, TColor& BGColor)>;
using TCustomiseFieldEvent = std::function<void(
    TObject* Sender, TField* Field, std::string& FieldString, std::string& Link, std::string& Image,
    TFieldWidthType& FieldWidthType, TColor& TextColor, TColor& BGColor, TFontSize& FontSize,
    bool& Bold, bool& Italic, bool& NoFlow, bool& NoWrap)>;

// The text of a field's value as grids and lists show it: empty for null, numbers and dates
// in their display format when one is set, nothing for binary kinds, else the field's text.
std::string FieldDisplayText(TField* Field);
void AppendFieldDisplayText(TField* Field, std::string& Out);

// One writing of a grid: what Put learns of the request and counts while it writes. A local
// of Put handed to every step, never kept in the grid, so that one grid can write for several
// requests at once, and a grid can be written from another grid's callbacks.
struct TGridWriting {
  TGridWriting(THttpEngine& AEngine, bool ABrowserIsMsie)
      : Engine(AEngine), BrowserIsMsie(ABrowserIsMsie) {}
  ~TGridWriting() { delete[] FRows; }
  TGridWriting(const TGridWriting&) = delete;
  TGridWriting& operator=(const TGridWriting&) = delete;

  THttpEngine& Engine;
  bool BrowserIsMsie = false;  // that browser wants every row's colour written
  int RecordNumber = 0;        // the number of the record written last

  // Rows drawn and not yet handed to the engine. DrawRow adds its text with AddRowText; the
  // rows go to the engine in pieces of some kilobytes, not one call per row or per cell.
  void AddRowText(std::string_view Text) {
    if (Text.size() > static_cast<size_t>(FRowsLimit - FRowsEnd)) MakeRoom(Text.size());
    std::memcpy(FRowsEnd, Text.data(), Text.size());
    FRowsEnd += Text.size();
  }
  bool RowsAreFull() const { return FRowsEnd - FRows >= static_cast<std::ptrdiff_t>(RowsPiece); }
  void FlushRows();

 private:
  static constexpr size_t RowsPiece = 16384;
  void MakeRoom(size_t Bytes);
  char* FRows = nullptr;  // the rows' text so far, up to FRowsEnd; room up to FRowsLimit
  char* FRowsEnd = nullptr;
  char* FRowsLimit = nullptr;
};

class THttpDBGrid : public TGeneralHttpComponent {
 public:
  explicit THttpDBGrid(TComponent* AOwner) : TGeneralHttpComponent(AOwner) {}

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);  // a reference, cleared when the dataset goes away
  THAlign Align = haDefault;         // haCenter wraps the table in CENTER
  std::string BackGround;            // table background image
  TColor BGColor = clNone;
  TColor TextColor = clNone;
  std::string TableOptions;  // raw text inside the TABLE tag
  TCustomiseRowEvent OnCustomiseRow;
  TCustomiseFieldEvent OnCustomiseField;

  // Owned appearance; setting one copies the given object's values.
  TGridTitle* Title() { return &FTitle; }
  TGridHeader* Header() { return &FHeader; }
  TGridStyle* Style() { return &FStyle; }
  TGridContent* Content() { return &FContent; }
  void SetTitle(const TGridTitle* Value) { FTitle.Assign(Value); }
  void SetHeader(const TGridHeader* Value) { FHeader.Assign(Value); }
  void SetStyle(const TGridStyle* Value) { FStyle.Assign(Value); }
  void SetContent(const TGridContent* Value) { FContent.Assign(Value); }

  // Writes the table for the dataset. Raises "<name>: No CurrentHttpEngine Assigned" or
  // "<name>: No dataset Assigned" before writing anything. The grid moves the dataset's
  // cursor: requests written at once need datasets of their own.
  virtual void Put();

  // The steps of Put, each writing whole lines; a descendant may change one part. DrawRow
  // adds the dataset's current record to Writing's rows and counts it in Writing; a descendant
  // that writes through the engine itself calls Writing.FlushRows() first.
  virtual void StartGrid(TGridWriting& Writing);
  virtual void DrawTitles(TGridWriting& Writing);
  virtual void DrawRow(TGridWriting& Writing);
  virtual void EndGrid(TGridWriting& Writing);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSet* FDataSet = nullptr;
  TGridTitle FTitle;
  TGridHeader FHeader;
  TGridStyle FStyle;
  TGridContent FContent;
};

}  // namespace Orvanta
