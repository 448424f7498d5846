/*
 * Caches the rows a back end delivers and lets fields read them by position. Navigation fetches
 * rows through FetchRow only as far as needed, storing each as one string plus an end offset per
 * value. ScanForward may read on without keeping rows when the back end can restart its query;
 * CatchUpWithKeptRows later re-reads the query up to the cache. Close deletes the fields.
 */
#include "DB.hpp"

#include <cstdio>
#include <cstdlib>

#include "SysUtils.hpp"

namespace Orvanta {

// Owned by the dataset; AIndex is the field's position among each row's values.
TField::TField(TDataSet* ADataSet, const std::string& AFieldName, TFieldType ADataType, int AIndex)
    : TComponent(ADataSet),
      FDataSet(ADataSet),
      FFieldName(AFieldName),
      FDataType(ADataType),
      FIndex(AIndex) {
  if (IsNumericFieldType(ADataType)) Alignment = taRightJustify;
  if (ADataType == ftString || ADataType == ftMemo) DisplayWidth = 20;
}

bool TField::IsNull() const {
  return FDataSet->ValueIsNull(FIndex);
}

std::string TField::AsString() const {
  if (IsNull()) return {};
  switch (FDataType) {
    case ftBoolean:
      return AsBoolean() ? "True" : "False";
    case ftDate:
      return DateToStr(AsDateTime());
    case ftTime:
      return TimeToStr(AsDateTime());
    case ftDateTime:
      return DateTimeToStr(AsDateTime());
    default:
      return std::string(RawText());
  }
}

double TField::AsFloat() const {
  if (IsNull()) return 0;
  // " 3.5 " gives 3.5; "3.5x" or blank text raises EConvertError.
  const std::string Text = Trim(std::string(RawText()));
  char* End = nullptr;
  const double Value = std::strtod(Text.c_str(), &End);
  if (Text.empty() || End == nullptr || *End != '\0')
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return Value;
}

int64_t TField::AsLargeInt() const {
  if (IsNull()) return 0;
  const std::string Text = Trim(std::string(RawText()));
  char* End = nullptr;
  // Base 10 and the whole text must be read, so "12.0" raises.
  const long long Value = std::strtoll(Text.c_str(), &End, 10);
  if (Text.empty() || End == nullptr || *End != '\0')
    throw EConvertError("'" + Text + "' is not a valid integer value");
  return Value;
}

bool TField::AsBoolean() const {
  const std::string Text = LowerCase(Trim(std::string(RawText())));
  return Text == "1" || Text == "t" || Text == "true" || Text == "y" || Text == "yes";
}

// Dates come from databases as ISO text: "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss[.fff]" (also with
// "T"), or a time alone "hh:nn:ss"; a time-zone suffix is ignored.
TDateTime TField::AsDateTime() const {
  if (IsNull()) return 0;
  const std::string Text = Trim(std::string(RawText()));
  int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, S = 0, Consumed = 0;
  double Fraction = 0;
  TDateTime Result = 0;
  size_t TimeStart = 0;
  if (std::sscanf(Text.c_str(), "%4d-%2d-%2d%n", &Y, &Mo, &D, &Consumed) == 3) {
    if (Mo < 1 || Mo > 12 || D < 1 || D > 31 || Y < 1)
      throw EConvertError("'" + Text + "' is not a valid date");
    Result = EncodeDate(Y, Mo, D);
    TimeStart = static_cast<size_t>(Consumed);
    // A date followed by anything but a space or 'T' is returned alone.
    if (TimeStart < Text.size() && (Text[TimeStart] == ' ' || Text[TimeStart] == 'T'))
      ++TimeStart;
    else
      return Result;
  }
  const std::string TimeText = Text.substr(TimeStart);
  if (std::sscanf(TimeText.c_str(), "%2d:%2d:%2d%n", &H, &Mi, &S, &Consumed) == 3) {
    // "12:30:45.250" adds 250 milliseconds; other text after the seconds, such as a zone, is
    // ignored.
    if (static_cast<size_t>(Consumed) < TimeText.size() && TimeText[Consumed] == '.')
      Fraction = std::strtod(TimeText.c_str() + Consumed, nullptr);
    if (H > 23 || Mi > 59 || S > 59) throw EConvertError("'" + Text + "' is not a valid time");
    return Result + EncodeTime(H, Mi, S, static_cast<int>(Fraction * 1000));
  }
  // A date with an unreadable time after it gives the date alone.
  if (TimeStart == 0) throw EConvertError("'" + Text + "' is not a valid date and time");
  return Result;
}

TDataSet::~TDataSet() {
  // Fields are owned components and go with the dataset; only the cursor needs closing, and
  // a derived back end has closed it in its own destructor.
}

void TDataSet::Open() {
  if (FActive) return;
  FRowData.clear();
  FRowEnds.clear();
  FAllFetched = false;
  FDelivered = 0;
  FStreaming = false;
  OpenCursor();
  // Set before First, which fetches only for an active dataset.
  FActive = true;
  First();
}

void TDataSet::Close() {
  if (!FActive) return;
  CloseCursor();
  FActive = false;
  FRowData.clear();
  FRowEnds.clear();
  // Fields are deleted, so TField pointers taken before Close must not be used after it.
  for (TField* Field : FFields) delete Field;
  FFields.clear();
  FCurrent = -1;
  FBof = FEof = true;
}

TField* TDataSet::AddField(const std::string& Name, TFieldType Type) {
  // Fields number 0, 1, 2 in order of addition, matching the order of a row's values.
  const int Index = static_cast<int>(FFields.size());
  TField* Field;
  if (IsNumericFieldType(Type))
    Field = new TNumericField(this, Name, Type, Index);
  else if (IsDateTimeFieldType(Type))
    Field = new TDateTimeField(this, Name, Type, Index);
  else
    Field = new TField(this, Name, Type, Index);
  FFields.push_back(Field);
  return Field;
}

TField* TDataSet::FindField(const std::string& Name) const {
  for (TField* Field : FFields)
    if (SameText(Field->FieldName(), Name)) return Field;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& Name) const {
  TField* Field = FindField(Name);
  if (Field == nullptr) throw Exception(this->Name() + ": Field '" + Name + "' not found");
  return Field;
}

bool TDataSet::FetchFromBackEnd() {
  FFetchBuffer.Clear();
  if (!FetchRow(FFetchBuffer)) {
    FAllFetched = true;
    return false;
  }
  // FDelivered counts rows given since the cursor was opened or restarted, kept or not.
  ++FDelivered;
  // A back end that delivered too few values leaves the rest null.
  while (FFetchBuffer.Count() < FFields.size()) FFetchBuffer.AddNull();
  return true;
}

bool TDataSet::CatchUpWithKeptRows() {
  // The counts differ after ScanForward streamed rows: with 10 kept and 25 delivered, the query
  // restarts and its first 10 rows are read and dropped.
  if (FDelivered == FRowData.size()) return true;
  // A scan read past the kept rows without keeping them: read the query again up to them.
  RestartCursor();
  FDelivered = 0;
  FAllFetched = false;
  while (FDelivered < FRowData.size()) {
    if (!FetchFromBackEnd()) {
      // The query gives fewer rows than it did: keep only those it still gives.
      FRowData.resize(FDelivered);
      FRowEnds.resize(FDelivered * FFields.size());
      // The current row falls back to the last one still kept, or -1.
      if (FCurrent >= static_cast<int>(FDelivered)) FCurrent = static_cast<int>(FDelivered) - 1;
      return false;
    }
  }
  return true;
}

bool TDataSet::FetchUpTo(size_t Index) {
  const size_t Fields = FFields.size();
  while (FRowData.size() <= Index) {
    if (!CatchUpWithKeptRows() || FAllFetched || !FetchFromBackEnd()) break;
    // The row's values one after another in one string, and where each ends.
    size_t Bytes = 0;
    for (size_t I = 0; I < Fields; ++I) Bytes += FFetchBuffer.Text(I).size();
    std::string& Data = FRowData.emplace_back();
    Data.reserve(Bytes);
    for (size_t I = 0; I < Fields; ++I) {
      Data += FFetchBuffer.Text(I);
      // Values "ab", null, "xyz" give Data "abxyz" and ends 2, 2 with NullFlag, 5; a value starts
      // at the previous end.
      FRowEnds.push_back(static_cast<uint32_t>(Data.size()) |
                         (FFetchBuffer.IsNull(I) ? NullFlag : 0u));
    }
  }
  return Index < FRowData.size();
}

void TDataSet::FetchAll() {
  while (FetchUpTo(FRowData.size())) {
  }
}

void TDataSet::ScanForward(const std::function<bool()>& Visit) {
  if (!FActive || FCurrent < 0 || FEof) return;
  // Rows kept already, and every row when the back end cannot read its query again.
  for (;;) {
    if (!Visit()) return;
    const bool NextIsKept = static_cast<size_t>(FCurrent) + 1 < FRowData.size();
    // Streaming needs an uncached next row, a restartable back end and one lined up with the
    // cache; otherwise Next keeps every row.
    if (!NextIsKept && CanRestartCursor() && FDelivered == FRowData.size()) break;
    Next();
    if (FEof) return;
  }
  // The rest straight from the back end, one row at a time in the fetch buffer.
  struct TStreamingScope {
    TDataSet& DataSet;
    const int LastKept;
    // Runs on every exit, exceptions included: 10 kept rows and 5 streamed take FCurrent from 9 to
    // 14 and back to 9, with Eof set.
    ~TStreamingScope() {
      DataSet.FStreaming = false;
      DataSet.FCurrent = LastKept;
      DataSet.FBof = false;
      DataSet.FEof = true;
    }
  } Scope{*this, FCurrent};
  while (!FAllFetched && FetchFromBackEnd()) {
    FStreaming = true;
    // Visit sees the row in the fetch buffer while FCurrent runs past the cache.
    ++FCurrent;
    if (!Visit()) break;
  }
}

void TDataSet::First() {
  FCurrent = FActive && FetchUpTo(0) ? 0 : -1;
  FBof = true;
  FEof = FCurrent < 0;
}

void TDataSet::Last() {
  if (!FActive) return;
  FetchAll();
  // Eof is set on the last row; an empty dataset gets -1 with Bof set.
  FCurrent = static_cast<int>(FRowData.size()) - 1;
  FEof = true;
  FBof = FCurrent < 0;
}

void TDataSet::Next() {
  MoveBy(1);
}
void TDataSet::Prior() {
  MoveBy(-1);
}

int TDataSet::MoveBy(int Distance) {
  // Closed or empty: nothing moves and the flags stay.
  if (FCurrent < 0) return 0;
  FBof = FEof = false;
  int Moved = 0;
  while (Distance > 0) {
    // With 3 rows at row 1, MoveBy(5) reaches row 2, sets Eof and returns 1.
    if (!FetchUpTo(static_cast<size_t>(FCurrent) + 1)) {
      FEof = true;
      break;
    }
    ++FCurrent;
    ++Moved;
    --Distance;
  }
  while (Distance < 0) {
    if (FCurrent == 0) {
      FBof = true;
      break;
    }
    --FCurrent;
    --Moved;
    ++Distance;
  }
  return Moved;
}

bool TDataSet::IsEmpty() {
  // Fetches at most the first row.
  return !FActive || !FetchUpTo(0);
}

int TDataSet::RecordCount() {
  if (!FActive) return 0;
  // Counting reads every remaining row into the cache.
  FetchAll();
  return static_cast<int>(FRowData.size());
}

TBookmark TDataSet::GetBookmark() const {
  return std::make_shared<const int>(FCurrent);
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (!Bookmark || !FActive) return;
  const int Target = *Bookmark;
  // A negative index or one beyond the last row lands on the first row.
  if (Target < 0 || !FetchUpTo(static_cast<size_t>(Target))) {
    First();
    return;
  }
  FCurrent = Target;
  FBof = FEof = false;
}

void TDataSource::SetDataSet(TDataSet* Value) {
  // Notification clears FDataSet when the dataset is freed.
  SetReference(FDataSet, Value);
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  ClearReference(FDataSet, AComponent, Operation);
}

TField* TFieldDataLink::Field() const {
  // Looked up by name on each call; nullptr without a source, a dataset or such a field.
  if (DataSource == nullptr || DataSource->DataSet() == nullptr) return nullptr;
  return DataSource->DataSet()->FindField(FieldName);
}

}  // namespace Orvanta
