/*
 * Implements string lists: TStrings builds adding, name=value lookup, text and file conversion out
 * of a few virtual primitives (Count, Strings, Put, Insert, Delete and the object accessors), and
 * TStringList keeps each string with its object pointer in a vector. With Sorted on, TStringList
 * keeps the vector ordered by CompareStrings: Add inserts where Find points, and Put or an insert
 * before the end raises. Changing case sensitivity re-sorts, since it changes the order.
 */
#include "Strings.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Streams.hpp"
#include "SysUtils.hpp"

namespace Orvanta {

namespace {
// Compares upper-cased bytes one by one; when one string is a prefix of the other, the shorter
// sorts first, e.g. "ab" before "abc".
int CompareIgnoringCase(const std::string& A, const std::string& B) {
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    int X = std::toupper(static_cast<unsigned char>(A[I]));
    int Y = std::toupper(static_cast<unsigned char>(B[I]));
    if (X != Y) return X < Y ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}
}  // namespace

int TStrings::Add(const std::string& S) {
  // Appends through Insert at the end, so the new string's index is Count() - 1 afterwards.
  Insert(Count(), S);
  return Count() - 1;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int Index = Add(S);
  PutObject(Index, AObject);
  return Index;
}

void TStrings::AddStrings(const TStrings& Other) {
  // Only the object pointers are copied, not the objects they point to.
  for (int I = 0; I < Other.Count(); ++I) AddObject(Other.Strings(I), Other.Objects(I));
}

int TStrings::CompareStrings(const std::string& A, const std::string& B) const {
  return CompareIgnoringCase(A, B);
}

int TStrings::IndexOf(const std::string& S) const {
  for (int I = 0; I < Count(); ++I)
    if (CompareStrings(Strings(I), S) == 0) return I;
  return -1;
}

int TStrings::IndexOfName(const std::string& Name) const {
  for (int I = 0; I < Count(); ++I) {
    const std::string& Line = Strings(I);
    size_t Eq = Line.find('=');
    // Lines without "=" never match; names compare ignoring case even in a case-sensitive list.
    if (Eq != std::string::npos && CompareIgnoringCase(Line.substr(0, Eq), Name) == 0) return I;
  }
  return -1;
}

std::string TStrings::Names(int Index) const {
  const std::string& Line = Strings(Index);
  size_t Eq = Line.find('=');
  return Eq == std::string::npos ? std::string() : Line.substr(0, Eq);
}

std::string TStrings::ValueFromIndex(int Index) const {
  const std::string& Line = Strings(Index);
  size_t Eq = Line.find('=');
  return Eq == std::string::npos ? std::string() : Line.substr(Eq + 1);
}

std::string TStrings::Values(const std::string& Name) const {
  int Index = IndexOfName(Name);
  return Index < 0 ? std::string() : ValueFromIndex(Index);
}

void TStrings::SetValue(const std::string& Name, const std::string& Value) {
  int Index = IndexOfName(Name);
  // An empty value removes the line, when present, rather than storing "Name=".
  if (Value.empty()) {
    if (Index >= 0) Delete(Index);
  } else if (Index >= 0) {
    // The line is rewritten with Name as given, so the case of its name may change.
    Put(Index, Name + "=" + Value);
  } else {
    Add(Name + "=" + Value);
  }
}

std::string TStrings::Text() const {
  std::string Out;
  for (int I = 0; I < Count(); ++I) {
    Out += Strings(I);
    // Every line, the last included, ends with CR LF, so SetText(Text()) gives back the same
    // lines.
    Out += "\r\n";
  }
  return Out;
}

void TStrings::SetText(const std::string& Value) {
  Clear();
  size_t Start = 0;
  while (Start < Value.size()) {
    size_t End = Value.find_first_of("\r\n", Start);
    if (End == std::string::npos) {
      Add(Value.substr(Start));
      break;
    }
    Add(Value.substr(Start, End - Start));
    Start = End + 1;
    // A CR directly followed by LF is one break, so "a\r\n\nb" gives "a", "" and "b"; a break at
    // the very end adds no empty line.
    if (Value[End] == '\r' && Start < Value.size() && Value[Start] == '\n') ++Start;
  }
}

std::string TStrings::CommaText() const {
  std::string Out;
  for (int I = 0; I < Count(); ++I) {
    if (I > 0) Out += ',';
    const std::string& S = Strings(I);
    // Empty strings are quoted too, so they show as "" rather than vanishing between commas.
    if (S.find_first_of(" ,\"") == std::string::npos && !S.empty()) {
      Out += S;
      continue;
    }
    Out += '"';
    for (char C : S) {
      // Quotes inside are doubled: a"b becomes "a""b".
      if (C == '"') Out += '"';
      Out += C;
    }
    Out += '"';
  }
  return Out;
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  std::string Content(static_cast<size_t>(Stream.Size()), '\0');
  // ReadBuffer raises if fewer bytes arrive than Size reported.
  if (!Content.empty()) Stream.ReadBuffer(Content.data(), static_cast<int64_t>(Content.size()));
  SetText(Content);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  TFileStream Stream(FileName, fmCreate);
  std::string Content = Text();
  if (!Content.empty()) Stream.WriteBuffer(Content.data(), static_cast<int64_t>(Content.size()));
}

void TStrings::Assign(const TPersistent* Source) {
  if (auto* Other = dynamic_cast<const TStrings*>(Source)) {
    // Assigning a list to itself would clear it before copying, so this returns at once.
    if (Other == this) return;
    Clear();
    AddStrings(*Other);
    return;
  }
  TPersistent::Assign(Source);
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count())
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Text;
}

void TStringList::Put(int Index, const std::string& S) {
  CheckIndex(Index);
  // Replacing text could break the order of a sorted list, so it is refused there.
  if (FSorted) throw Exception("Operation not allowed on sorted list");
  FItems[static_cast<size_t>(Index)].Text = S;
}

TObject* TStringList::Objects(int Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Object = AObject;
}

void TStringList::Insert(int Index, const std::string& S) {
  if (Index < 0 || Index > Count())
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  if (FSorted && Index != Count()) throw Exception("Operation not allowed on sorted list");
  FItems.insert(FItems.begin() + Index, Item{S, nullptr});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

int TStringList::Add(const std::string& S) {
  if (!FSorted) {
    FItems.push_back(Item{S, nullptr});
    return Count() - 1;
  }
  int Index = 0;
  // Find gives the position that keeps the order; a duplicate then returns the existing index,
  // raises, or under dupAccept is inserted.
  if (Find(S, Index)) {
    if (Duplicates == TDuplicates::dupIgnore) return Index;
    if (Duplicates == TDuplicates::dupError)
      throw Exception("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + Index, Item{S, nullptr});
  return Index;
}

int TStringList::IndexOf(const std::string& S) const {
  // An unsorted list is searched front to back; a sorted one by binary search.
  if (!FSorted) return TStrings::IndexOf(S);
  int Index = 0;
  return Find(S, Index) ? Index : -1;
}

bool TStringList::Find(const std::string& S, int& Index) const {
  int Low = 0, High = Count() - 1;
  bool Found = false;
  while (Low <= High) {
    int Mid = (Low + High) / 2;
    int C = CompareStrings(FItems[static_cast<size_t>(Mid)].Text, S);
    if (C < 0) {
      Low = Mid + 1;
    } else {
      High = Mid - 1;
      if (C == 0) {
        Found = true;
        // Under dupIgnore or dupError a match makes Low = Mid > High, ending the loop at that
        // match. Under dupAccept the search keeps going left to the first equal string: for a, b,
        // b, c and b, Mid 1 matches, High becomes 0, Mid 0 is less, Low becomes 1, so Index is 1.
        if (Duplicates != TDuplicates::dupAccept) Low = Mid;  // first of equal ones
      }
    }
  }
  Index = Low;
  return Found;
}

void TStringList::Sort() {
  // stable_sort keeps equal strings in their current order, and each object moves with its string.
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& A, const Item& B) {
    return CompareStrings(A.Text, B.Text) < 0;
  });
}

void TStringList::SetSorted(bool Value) {
  // Turning Sorted on sorts first; turning it off keeps the current order.
  if (Value && !FSorted) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  FCaseSensitive = Value;
  if (FSorted) Sort();
}

int TStringList::CompareStrings(const std::string& A, const std::string& B) const {
  // Case-sensitive comparison is by byte value through std::string::compare, mapped to -1, 0 or 1.
  if (FCaseSensitive) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
  return CompareIgnoringCase(A, B);
}

}  // namespace Orvanta
