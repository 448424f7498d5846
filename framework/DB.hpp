// Datasets: TDataSet (a cursor over the rows of a query, with bookmarks), TField and its
// numeric and date-time kinds, TDataSource and TFieldDataLink. Back ends (SQLite, PostgreSQL)
// derive from TDataSet and deliver rows; everything else is shared.
#pragma once

#include <cstdint>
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

bool IsNumericFieldType(TFieldType Type);
bool IsDateTimeFieldType(TFieldType Type);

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

  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& Bookmark);
  void FreeBookmark(TBookmark& Bookmark) { Bookmark.reset(); }

  // The current record's value of a field, as the back end's text; for fields and back ends.
  bool ValueIsNull(int FieldIndex) const {
    const uint32_t* Ends = CurrentEnds(FieldIndex);
    return Ends == nullptr || (Ends[FieldIndex] & NullFlag) != 0;
  }
  std::string_view ValueText(int FieldIndex) const {
    const uint32_t* Ends = CurrentEnds(FieldIndex);
    if (Ends == nullptr || (Ends[FieldIndex] & NullFlag) != 0) return {};
    const uint32_t Start = FieldIndex == 0 ? 0 : Ends[FieldIndex - 1] & ~NullFlag;
    return std::string_view(FRowData[static_cast<size_t>(FCurrent)])
        .substr(Start, Ends[FieldIndex] - Start);
  }

  // One row as a back end delivers it: the values' bytes one after another, and where each
  // ends (a null value is empty and flagged).
  class TRowBuffer {
   public:
    void Clear() {
      Data.clear();
      Ends.clear();
    }
    void AddNull() { Ends.push_back(static_cast<uint32_t>(Data.size()) | NullFlag); }
    void Add(const char* Bytes, size_t Length) {
      Data.append(Bytes, Length);
      Ends.push_back(static_cast<uint32_t>(Data.size()));
    }
    std::string Data;
    std::vector<uint32_t> Ends;
  };

 protected:
  // Back ends: run the query and declare its fields with AddField (in column order).
  virtual void OpenCursor() = 0;
  // Back ends: deliver the next row (one value per field, in field order), false after the
  // last. Row arrives empty.
  virtual bool FetchRow(TRowBuffer& Row) = 0;
  virtual void CloseCursor() = 0;
  TField* AddField(const std::string& Name, TFieldType Type);

 private:
  bool FetchUpTo(size_t Index);  // makes row Index available; false when there is none
  void FetchAll();
  static constexpr uint32_t NullFlag = 0x80000000u;
  // The ends of the current row's values, or null when there is no current row.
  const uint32_t* CurrentEnds(int FieldIndex) const {
    if (FCurrent < 0 || static_cast<size_t>(FCurrent) >= FRowData.size() || FieldIndex < 0 ||
        FieldIndex >= static_cast<int>(FFields.size()))
      return nullptr;
    return FRowEnds.data() + static_cast<size_t>(FCurrent) * FFields.size();
  }
  std::vector<TField*> FFields;
  // Rows fetched so far: each row's bytes in one string (one allocation a row), and the ends
  // of all rows' values in one array, FieldCount entries a row.
  std::vector<std::string> FRowData;
  std::vector<uint32_t> FRowEnds;
  TRowBuffer FFetchBuffer;
  bool FAllFetched = false;
  bool FActive = false;
  int FCurrent = -1;
  bool FBof = true, FEof = true;
};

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
