// A fresh folder for the framework tests' files, removed with its contents afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace OrvantaTest {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "orvanta-fw-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) != nullptr) FPath = Pattern;
  }
  ~ScratchFolder() {
    std::error_code Ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, Ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

  // Writes Content to the file Name in the folder and returns its full name.
  std::string Write(const std::string& Name, const std::string& Content) const {
    std::ofstream(File(Name), std::ios::binary) << Content;
    return File(Name);
  }
  std::string Read(const std::string& Name) const {
    std::ifstream In(File(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }

 private:
  std::string FPath;
};

}  // namespace OrvantaTest
