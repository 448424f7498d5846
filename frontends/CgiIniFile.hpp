// The Win-CGI profile file of one request: the sections and keys the web server wrote, read
// with the byte rules Win-CGI servers and programs agree on. Internal to the Win-CGI engine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../framework/Strings.hpp"

namespace Orvanta {

class TCGIIniFile {
 public:
  // Longest line kept, in bytes; a longer line is dropped whole rather than cut, so that a
  // value is never handed on shortened.
  static constexpr size_t LineLimit = 4096;
  // Most sections held; the header of one more and the key lines under it are dropped.
  static constexpr int SectionLimit = 51;
  // A line is a key line only when its first "=" stands before this byte offset.
  static constexpr size_t KeyLimit = 32;

  // Reads and parses the profile file FileName. Raises EFOpenError when it cannot be opened.
  explicit TCGIIniFile(const std::string& FileName);
  // Parses profile text held in memory.
  static std::unique_ptr<TCGIIniFile> FromText(std::string_view Text);

  // The value of Key in Section (both matched upper-cased and trimmed), or Default.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  // The form-variable names: the keys of every section whose name begins with "FORM", in
  // section order and sorted within a section, without the keys of repeated fields (NAME_1,
  // NAME_2, ... after NAME). The caller owns the list.
  std::unique_ptr<TStringList> FormNames() const;

  // Section names (upper case) in the order they first appeared.
  std::vector<std::string> SectionNames() const;

 private:
  TCGIIniFile() = default;
  class TParser;
  struct TSection {
    std::string Name;
    std::map<std::string, std::string> Keys;  // sorted, upper-cased key -> trimmed value
  };
  const TSection* FindSection(const std::string& UpperName) const;
  std::vector<TSection> FSections;
};

}  // namespace Orvanta
