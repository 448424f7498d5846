// Datasets: TDataSet (a cursor over the rows of a query, with bookmarks), TField and its
// numeric and date-time kinds, TDataSource and TFieldDataLink. Back ends (SQLite, PostgreSQL)
// derive from TDataSet and deliver rows; everything else is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.hpp"
#include "DateTime.hpp"

namespace Orvanta {

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftLargeint
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TDataSet;

// One column of a dataset; its value is the one of the dataset's current record.
class TField : public TComponent {
 public:
  // Made by the dataset when it opens; owned by it.
  TField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType ADataType, int AIndex);

  const std::string& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  TDataSet* DataSet() const { return FDataSet; }
  int Index() const { return FIndex; }

  std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  int DisplayWidth = 10;  // characters (also the width unit of grid cells)
  bool Visible = true;
  TAlignment Alignment = taLeftJustify;  // numeric fields start right-aligned

  bool IsNull() const;
  // The value as text: numbers in plain decimal form, dates as the short-date format,
  // date-times as date and long time, booleans as "True"/"False"; empty for null.
  virtual std::string AsString() const;
  double AsFloat() const;        // raises EConvertError for text that is no number
  int64_t AsLargeInt() const;    // likewise
  TDateTime AsDateTime() const;  // from "yyyy-mm-dd[ hh:nn:ss[.zzz]]" or "hh:nn:ss"
  bool AsBoolean() const;
  // The back end's text of the value, without a copy; valid until the cursor moves.
  std::string_view RawText() const;

 private:
  TDataSet* FDataSet;
  std::string FFieldName, FDisplayLabel;
  TFieldType FDataType;
  int FIndex;
};

// Small-integer, integer, word, float, currency, BCD and large-integer fields.
class TNumericField : public TField {
 public:
  using TField::TField;
  std::string DisplayFormat;  // FormatFloat pattern such as "#,##0.00"; empty: plain text
};

// Date, time and date-time fields.
class TDateTimeField : public TField {
 public:
  using TField::TField;
  std::string DisplayFormat;  // FormatDateTime pattern such as "dd/mm/yyyy hh:nn"
};

constexpr bool IsNumericFieldType(TFieldType Type) {
  constexpr unsigned Numeric = 1u << ftSmallint | 1u << ftInteger | 1u << ftWord | 1u << ftFloat |
                               1u << ftCurrency | 1u << ftBCD | 1u << ftLargeint | 1u << ftAutoInc;
  return (Numeric >> Type & 1u) != 0;
}
constexpr bool IsDateTimeFieldType(TFieldType Type) {
  return Type == ftDate || Type == ftTime || Type == ftDateTime;
}

// A position in a dataset that GotoBookmark returns to.
using TBookmark = std::shared_ptr<const int>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner) : TComponent(AOwner) {}
  ~TDataSet() override;

  void Open();  // raises Exception with the back end's message on failure
  void Close();
  bool Active() const { return FActive; }
  void SetActive(bool Value) { Value ? Open() : Close(); }

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int Index) const { return FFields.at(static_cast<size_t>(Index)); }
  TField* FindField(const std::string& Name) const;    // ignoring case; null when absent
  TField* FieldByName(const std::string& Name) const;  // raises when absent

  void First();
  void Last();
  void Next();               // at the last record: stays and sets Eof
  void Prior();              // at the first record: stays and sets Bof
  int MoveBy(int Distance);  // the number of records actually moved, signed
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty();
  int RecNo() const { return FCurrent + 1; }  // 1-based; 0 when empty
  int RecordCount();                          // fetches every row

  // Visits the current record and each one after it, in order, until Visit returns false or
  // the rows run out. When the back end can run its query again, the rows after those already
  // kept are read one at a time into one reused buffer instead of being kept, so a long walk
  // costs no memory per row. Afterwards Eof is set and the cursor is on the last kept record
  // (or on the last one visited when every visited row was kept): return with a bookmark.
  // Moving later to a row that was not kept runs the query again and reads up to it.
  void ScanForward(const std::function<bool()>& Visit);

  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& Bookmark);
  void FreeBookmark(TBookmark& Bookmark) { Bookmark.reset(); }

  // The current record's value of a field, as the back end's text; for fields and back ends.
  bool ValueIsNull(int FieldIndex) const {
    if (FieldIndex < 0 || FieldIndex >= static_cast<int>(FFields.size())) return true;
    if (FStreaming) return FFetchBuffer.IsNull(static_cast<size_t>(FieldIndex));
    const uint32_t* Ends = CurrentEnds();
    return Ends == nullptr || (Ends[FieldIndex] & NullFlag) != 0;
  }
  std::string_view ValueText(int FieldIndex) const {
    if (FieldIndex < 0 || FieldIndex >= static_cast<int>(FFields.size())) return {};
    if (FStreaming) return FFetchBuffer.Text(static_cast<size_t>(FieldIndex));
    const uint32_t* Ends = CurrentEnds();
    if (Ends == nullptr || (Ends[FieldIndex] & NullFlag) != 0) return {};
    const uint32_t Start = FieldIndex == 0 ? 0 : Ends[FieldIndex - 1] & ~NullFlag;
    return std::string_view(FRowData[static_cast<size_t>(FCurrent)])
        .substr(Start, Ends[FieldIndex] - Start);
  }

  // One row as a back end delivers it: where each value's bytes are (they stay the back end's
  // until it delivers the next row or closes), or that the value is null.
  class TRowBuffer {
   public:
    void Clear() { FValues.clear(); }
    void AddNull() { FValues.emplace_back(); }
    void Add(const char* Bytes, size_t Length) {
      FValues.emplace_back(Length > 0 ? Bytes : "", Length);
    }
    size_t Count() const { return FValues.size(); }
    bool IsNull(size_t Index) const { return FValues[Index].data() == nullptr; }
    std::string_view Text(size_t Index) const { return FValues[Index]; }

   private:
    std::vector<std::string_view> FValues;  // a null value has no data pointer
  };

 protected:
  // Back ends: run the query and declare its fields with AddField (in column order).
  virtual void OpenCursor() = 0;
  // Back ends: deliver the next row (one value per field, in field order), false after the
  // last. Row arrives empty; the bytes it points to must stay valid until the next FetchRow,
  // RestartCursor or CloseCursor.
  virtual bool FetchRow(TRowBuffer& Row) = 0;
  virtual void CloseCursor() = 0;
  // Back ends that can start the open query's rows again from the first (the next FetchRow
  // delivers it) say so; ScanForward then reads long walks without keeping the rows.
  virtual bool CanRestartCursor() const { return false; }
  virtual void RestartCursor() {}
  TField* AddField(const std::string& Name, TFieldType Type);

 private:
  bool FetchUpTo(size_t Index);  // makes row Index available; false when there is none
  void FetchAll();
  static constexpr uint32_t NullFlag = 0x80000000u;
  bool FetchFromBackEnd();     // the back end's next row into FFetchBuffer; false at the end
  bool CatchUpWithKeptRows();  // after a scan: back to reading the row after the kept ones
  // The ends of the kept current row's values, or null when there is no current row.
  const uint32_t* CurrentEnds() const {
    if (FCurrent < 0 || static_cast<size_t>(FCurrent) >= FRowData.size()) return nullptr;
    return FRowEnds.data() + static_cast<size_t>(FCurrent) * FFields.size();
  }
  std::vector<TField*> FFields;
  // Rows fetched so far: each row's bytes in one string (one allocation a row), and the ends
  // of all rows' values in one array, FieldCount entries a row.
  std::vector<std::string> FRowData;
  std::vector<uint32_t> FRowEnds;
  TRowBuffer FFetchBuffer;
  size_t FDelivered = 0;    // rows the back end delivered since the query (re)started
  bool FStreaming = false;  // the current record is the one in FFetchBuffer, not kept
  bool FAllFetched = false;
  bool FActive = false;
  int FCurrent = -1;
  bool FBof = true, FEof = true;
};

inline std::string_view TField::RawText() const {
  return FDataSet->ValueText(FIndex);
}

// Connects data-aware components to a dataset; they refer to the source, not the dataset.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* AOwner) : TComponent(AOwner) {}
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSet* FDataSet = nullptr;
};

// The data source and field name a data-aware component shows.
class TFieldDataLink : public TObject {
 public:
  TDataSource* DataSource = nullptr;
  std::string FieldName;
  TField* Field() const;  // the field of that name in the source's dataset, or null
};

}  // namespace Orvanta
