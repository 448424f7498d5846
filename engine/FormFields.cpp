/*
 * Indexes a request's URL-encoded form data in one pass. The constructor walks every pair with
 * FormText's NextPair, decodes name and value, drops "_FILENAME" pairs that name no upload of this
 * request, and files each kept field under its trimmed, upper-cased key in arrival order. Value
 * and Names then answer from the index without rescanning the data. TFormRequest builds the index
 * on first use and keeps it for the request's later lookups.
 */
#include "FormFields.hpp"

#include <string_view>
#include <unordered_set>

#include "FormText.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

using namespace FormText;

namespace {

std::string KeyOf(std::string_view DecodedName) {
  std::string Key(TrimmedView(DecodedName));
  for (char& C : Key)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Key;
}

bool NamesUploadedFile(const std::string& Key) {
  static const std::string Suffix = "_FILENAME";
  return Key.size() >= Suffix.size() &&
         Key.compare(Key.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

}  // namespace

TFormFields::TFormFields(const std::string& Data, const TStringList* UploadedFiles) {
  std::unordered_set<std::string> Uploads;
  if (UploadedFiles != nullptr)
    for (int I = 0; I < UploadedFiles->Count(); ++I) Uploads.insert(UploadedFiles->Strings(I));
  size_t Pos = 0;
  FormPair Pair;
  std::string Decoded;
  while (NextPair(Data, Pos, Pair)) {
    Field Entry;
    AppendDecoded(Pair.Name, Entry.Name);
    Decoded.clear();
    AppendDecoded(Pair.Value, Decoded);
    Entry.Value = TrimmedView(Decoded);
    std::string Key = KeyOf(Entry.Name);
    // A "_FILENAME" value must equal one of this request's upload names exactly; any other value
    // is skipped before it reaches either index.
    if (NamesUploadedFile(Key) && Uploads.count(Entry.Value) == 0) continue;
    FByKey[std::move(Key)].push_back(FFields.size());
    FFields.push_back(std::move(Entry));
  }
}

// A later value that is the NotAvailable marker itself counts as absent and is dropped from
// the end (the first value is always kept), exactly as URLParseString does.
std::string TFormFields::Value(const std::string& Name, const std::string& Default) const {
  // Upper-cased and trimmed so it meets the keys KeyOf made: " email " finds fields sent as
  // "Email".
  const auto Found = FByKey.find(Trim(UpperCase(Name)));
  if (Found == FByKey.end()) return Default;
  const std::string_view Marker = NotAvailable;
  std::string Result;
  size_t KeptLength = 0;
  bool First = true;
  for (size_t Index : Found->second) {
    const std::string& Value = FFields[Index].Value;
    if (!First) Result += "\r\n";
    Result += Value;
    // KeptLength ends after the last value worth keeping, so only trailing markers are cut,
    // together with their CR LF. Values a, b, marker give "a\r\nb", while a, marker, b are kept
    // whole with the marker inside.
    if (First || Value != Marker) KeptLength = Result.size();
    First = false;
  }
  Result.resize(KeptLength);
  return Result;
}

std::unique_ptr<TStringList> TFormFields::Names() const {
  auto Names = std::make_unique<TStringList>();
  const std::string* Last = nullptr;
  for (const Field& Entry : FFields) {
    // Empty names are skipped, and so is a name equal to the one just added. Only consecutive
    // repeats collapse; a name that comes back after another is listed again.
    if (Last != nullptr ? Entry.Name == *Last : Entry.Name.empty()) continue;
    Names->Add(Entry.Name);
    Last = &Entry.Name;
  }
  return Names;
}

const TFormFields& TFormRequest::Fields() {
  // Built once per request object, so FormData must be complete before the first call; later
  // changes to it are not indexed.
  if (!FFields) {
    const TRequestUploads* Uploads = CurrentRequest().Uploads.get();
    FFields = std::make_unique<TFormFields>(FormData, Uploads ? &Uploads->Names() : nullptr);
  }
  return *FFields;
}

}  // namespace Orvanta
