#include "CgiIniFile.hpp"

#include "../framework/Streams.hpp"
#include "../framework/SysUtils.hpp"
#include "../platform/Files.hpp"

namespace Orvanta {

namespace {
bool IsBlank(unsigned char C) {
  return C <= ' ';
}
}  // namespace

// Takes the file byte by byte. A line ends at CR only: an LF alone does not end one, and the
// LF after a CR, like every blank or control byte before the first visible one, is dropped
// while the line is still empty.
class TCGIIniFile::TParser {
 public:
  explicit TParser(TCGIIniFile& File) : FFile(File) {}

  void Feed(std::string_view Bytes) {
    for (char Byte : Bytes) Take(static_cast<unsigned char>(Byte));
  }
  void Finish() { EndLine(); }

 private:
  void Take(unsigned char Byte) {
    if (Byte == '\r') {
      EndLine();
    } else if (FLine.empty() && IsBlank(Byte)) {
      // indentation and the LF of a CR LF
    } else if (FLine.size() >= LineLimit) {
      FOverlong = true;
    } else {
      FLine += static_cast<char>(Byte);
    }
  }

  void EndLine() {
    if (!FOverlong && !FLine.empty()) TakeLine(FLine);
    FLine.clear();
    FOverlong = false;
  }

  void TakeLine(const std::string& Line) {
    if (Line[0] == '[') {
      TakeHeader(Line);
      return;
    }
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos || Eq >= KeyLimit || FCurrent < 0) return;
    std::string Key = UpperCase(Trim(Line.substr(0, Eq)));
    if (Key.empty()) return;
    FFile.FSections[static_cast<size_t>(FCurrent)].Keys[Key] = Trim(Line.substr(Eq + 1));
  }

  // A header of a section already seen changes nothing: the lines after it go on into the
  // section that was current. One beyond the limit makes no section current, so its lines
  // do not land in another section.
  void TakeHeader(std::string Line) {
    while (!Line.empty() &&
           (Line.back() == ']' || IsBlank(static_cast<unsigned char>(Line.back()))))
      Line.pop_back();
    const std::string Name = UpperCase(Trim(Line.substr(Line.empty() ? 0 : 1)));
    if (FFile.FindSection(Name) != nullptr) return;
    if (static_cast<int>(FFile.FSections.size()) >= SectionLimit) {
      FCurrent = -1;
      return;
    }
    FFile.FSections.push_back({Name, {}});
    FCurrent = static_cast<int>(FFile.FSections.size()) - 1;
  }

  TCGIIniFile& FFile;
  std::string FLine;
  bool FOverlong = false;  // the line outgrew LineLimit: dropped when it ends
  int FCurrent = -1;       // no section before the first header
};

TCGIIniFile::TCGIIniFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyNone);
  TParser Parser(*this);
  char Buffer[4096];
  for (;;) {
    const int64_t Count = Stream.Read(Buffer, sizeof Buffer);
    if (Count < 0)
      throw Exception(Platform::FileErrorMessage("read", FileName, Platform::LastErrorText()));
    if (Count == 0) break;
    Parser.Feed(std::string_view(Buffer, static_cast<size_t>(Count)));
  }
  Parser.Finish();
}

std::unique_ptr<TCGIIniFile> TCGIIniFile::FromText(std::string_view Text) {
  std::unique_ptr<TCGIIniFile> File(new TCGIIniFile());
  TParser Parser(*File);
  Parser.Feed(Text);
  Parser.Finish();
  return File;
}

const TCGIIniFile::TSection* TCGIIniFile::FindSection(const std::string& UpperName) const {
  for (const TSection& Section : FSections)
    if (Section.Name == UpperName) return &Section;
  return nullptr;
}

std::string TCGIIniFile::ReadString(const std::string& Section, const std::string& Key,
                                    const std::string& Default) const {
  const TSection* Found = FindSection(UpperCase(Trim(Section)));
  if (Found == nullptr) return Default;
  auto It = Found->Keys.find(UpperCase(Trim(Key)));
  return It == Found->Keys.end() ? Default : It->second;
}

// Walks each form section's sorted keys with the last name listed as a prefix: NAME_1,
// NAME_2, ... follow NAME directly in that order, and a key that is the prefix, "_" and a
// number is a further value of that field, not a field of its own.
std::unique_ptr<TStringList> TCGIIniFile::FormNames() const {
  auto Names = std::make_unique<TStringList>();
  for (const TSection& Section : FSections) {
    if (Section.Name.rfind("FORM", 0) != 0) continue;
    std::string Prefix;
    for (const auto& [Key, Value] : Section.Keys) {
      int Number = 0;
      if (!Prefix.empty() && Key.rfind(Prefix, 0) == 0 &&
          TryStrToInt(Key.substr(Prefix.size()), Number))
        continue;
      Names->Add(Key);
      Prefix = Key + "_";
    }
  }
  return Names;
}

std::vector<std::string> TCGIIniFile::SectionNames() const {
  std::vector<std::string> Names;
  for (const TSection& Section : FSections) Names.push_back(Section.Name);
  return Names;
}

}  // namespace Orvanta
