#include "SysUtils.hpp"

#include <cctype>
#include <climits>

#include "../platform/Files.hpp"

namespace Orvanta {

void Abort() {
  throw EAbort();
}

bool TryStrToInt(const std::string& S, int& Value) {
  size_t I = 0, N = S.size();
  while (I < N && static_cast<unsigned char>(S[I]) <= ' ') ++I;
  while (N > I && static_cast<unsigned char>(S[N - 1]) <= ' ') --N;
  bool Negative = false;
  if (I < N && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  int Base = 10;
  if (I < N && S[I] == '$') {
    Base = 16;
    ++I;
  } else if (I + 1 < N && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  if (I >= N) return false;
  int64_t Result = 0;
  for (; I < N; ++I) {
    int Digit;
    char C = S[I];
    if (C >= '0' && C <= '9')
      Digit = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f')
      Digit = C - 'a' + 10;
    else if (Base == 16 && C >= 'A' && C <= 'F')
      Digit = C - 'A' + 10;
    else
      return false;
    Result = Result * Base + Digit;
    if (Result > static_cast<int64_t>(INT_MAX) + 1) return false;
  }
  if (Negative) Result = -Result;
  if (Result > INT_MAX || Result < INT_MIN) return false;
  Value = static_cast<int>(Result);
  return true;
}

int StrToInt(const std::string& S) {
  int Value = 0;
  if (!TryStrToInt(S, Value)) throw EConvertError("'" + S + "' is not a valid integer value");
  return Value;
}

int StrToIntDef(const std::string& S, int Default) {
  int Value = 0;
  return TryStrToInt(S, Value) ? Value : Default;
}

std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string IntToHex(uint64_t Value, int Digits) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Text;
  do {
    Text.insert(Text.begin(), Hex[Value & 15]);
    Value >>= 4;
  } while (Value != 0);
  while (static_cast<int>(Text.size()) < Digits) Text.insert(Text.begin(), '0');
  return Text;
}

std::string UpperCase(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

std::string LowerCase(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) !=
        std::toupper(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

std::string TrimLeft(const std::string& S) {
  size_t I = 0;
  while (I < S.size() && static_cast<unsigned char>(S[I]) <= ' ') ++I;
  return S.substr(I);
}

std::string TrimRight(const std::string& S) {
  size_t N = S.size();
  while (N > 0 && static_cast<unsigned char>(S[N - 1]) <= ' ') --N;
  return S.substr(0, N);
}

std::string Trim(const std::string& S) {
  return TrimLeft(TrimRight(S));
}

namespace {
size_t LastDelimiter(const std::string& FileName) {
  size_t Slash = FileName.find_last_of("/\\");
  return Slash;
}
}  // namespace

std::string ExtractFilePath(const std::string& FileName) {
  size_t Slash = FileName.find_last_of('/');
  return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t Slash = LastDelimiter(FileName);
  return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  std::string Name = ExtractFileName(FileName);
  size_t Dot = Name.find_last_of('.');
  return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
  if (Path.size() > 1 && Path.back() == '/') return Path.substr(0, Path.size() - 1);
  return Path;
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  if (!Path.empty() && Path.back() == '/') return Path;
  return Path + "/";
}

bool IsAbsolutePath(const std::string& Path) {
  return !Path.empty() && Path[0] == '/';
}

namespace {
constexpr int ErrorFileNotFound = 2;

int NextMatch(TSearchRec& F) {
  while (!F.Pending.empty()) {
    std::string Name = F.Pending.front();
    F.Pending.erase(F.Pending.begin());
    Platform::DirEntry Entry;
    if (!Platform::GetFileInfo(F.Folder + Name, Entry)) continue;  // gone since the listing
    if (Entry.IsDirectory && (F.Wanted & faDirectory) == 0) continue;
    F.Name = Entry.Name;
    F.Size = Entry.Size;
    F.Attr = Entry.IsDirectory ? faDirectory : faArchive;
    F.Time = UnixToDateTime(Entry.ModifiedUnixSeconds);
    return 0;
  }
  return ErrorFileNotFound;
}
}  // namespace

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  F = TSearchRec();
  F.Folder = ExtractFilePath(Path);
  F.Wanted = Attr;
  std::string Pattern = Path.substr(F.Folder.size());
  for (const Platform::DirEntry& Entry : Platform::ListDirectory(F.Folder, Pattern, true))
    F.Pending.push_back(Entry.Name);
  return NextMatch(F);
}

int FindNext(TSearchRec& F) {
  return NextMatch(F);
}

void FindClose(TSearchRec& F) {
  F.Pending.clear();
}

}  // namespace Orvanta
