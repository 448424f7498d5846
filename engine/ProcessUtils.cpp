// Process utilities every engine shares: the log file, environment access, the module's own
// path, file-name construction, a one-shot file search and the end of a CGI process.
#include <cstdlib>

#include "../framework/Forms.hpp"
#include "../platform/Environment.hpp"
#include "../platform/Files.hpp"
#include "HttpEng.hpp"
#include "RequestContext.hpp"

namespace Orvanta {

namespace {

// The folder the log file goes to: "CGI_LOG_DIR" when set, else the "Log" folder beside the
// module (made when missing), else, when that cannot be made, the module's own folder.
std::string LogFolder(const std::string& ModulePath) {
  std::string Dir = GetEnvVar("CGI_LOG_DIR");
  if (Dir.empty()) Dir = ExtractFilePath(ModulePath) + "Log";
  if (!Platform::DirectoryExists(Dir) && !Platform::CreateDirectory(Dir))
    Dir = ExcludeTrailingPathDelimiter(ExtractFilePath(ModulePath));
  return Dir;
}

// Replaces "/./" and "//" by "/" until neither is left. Each byte is pushed once and the
// tail of the output is reduced right away, which reaches the same text as repeated
// replacement passes in one pass.
std::string CollapseDelimiters(const std::string& Path) {
  std::string Out;
  Out.reserve(Path.size());
  for (char C : Path) {
    Out += C;
    if (C != '/') continue;
    size_t N = Out.size();
    if (N >= 2 && Out[N - 2] == '/') {
      Out.pop_back();
    } else if (N >= 3 && Out[N - 2] == '.' && Out[N - 3] == '/') {
      Out.resize(N - 2);
    }
  }
  return Out;
}

// The message as one line: an exception text or a value a visitor sent may hold line breaks,
// which would otherwise make lines that look like the program's own. Control bytes are
// written as "\r", "\n", "\t" or "\xHH", and a backslash doubled, so the coding reads back
// unambiguously.
std::string OneLine(const std::string& Msg) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Msg.size());
  for (unsigned char C : Msg) {
    if (C == '\\') {
      Out += "\\\\";
    } else if (C == '\r') {
      Out += "\\r";
    } else if (C == '\n') {
      Out += "\\n";
    } else if (C == '\t') {
      Out += "\\t";
    } else if (C < 32 || C == 127) {
      Out += "\\x";
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

}  // namespace

void Log(const std::string& Msg) {
  try {
    const std::string ModulePath = ExeOrDllPath();
    const std::string FileName = CreateFileName(ModulePath, LogFolder(ModulePath), false,
                                                ExtractFileName(ModulePath), false, "Log");
    const std::string Line = DateTimeToStr(Now()) + ",  " + std::to_string(CurrentRequest().Tag) +
                             " : " + OneLine(Msg) + "\r\n";
    // Several processes and threads log to the same file. Appending places each line at the
    // current end of the file in one write, so lines of different writers never mix.
    std::string Error;
    Platform::AppendToFile(FileName, Line, Error);
  } catch (...) {
    // A request never fails because of its log.
  }
}

// Values are read whole: the query string of a GET form arrives in the environment, and a
// length cap would cut it.
std::string GetEnvVar(const std::string& Name) {
  std::string Value;
  if (!Platform::GetEnvironment(Name, Value)) return std::string();
  // A server whose software names "ZB" is not told apart by its name: the engines treat it as
  // one that gave no name.
  if (Name == "SERVER_SOFTWARE" && Value.find("ZB") != std::string::npos) return std::string();
  return Value;
}

std::string ExeOrDllPath() {
  return Platform::ModuleFileName();
}

// A full FileName (leading "/") is returned as it is. Otherwise the folder is Dir when it is
// a full path, else Dir under the module's folder; the base name is FileName without its
// extension, after the module's base name when TakeModuleBase is set; the extension is the
// module's extension (TakeModuleExt), then FileName's own extension when Ext is empty, then
// Ext. A module file name without "." (the usual program name here) counts as all base and no
// extension, so TakeModuleBase still yields the program's name.
std::string CreateFileName(const std::string& ModulePath, const std::string& Dir,
                           bool TakeModuleBase, const std::string& FileName, bool TakeModuleExt,
                           const std::string& Ext) {
  if (IsAbsolutePath(FileName)) return FileName;

  std::string Folder = IsAbsolutePath(Dir) ? Dir + "/" : ExtractFilePath(ModulePath) + Dir + "/";

  std::string Base, Extension;
  if (TakeModuleBase || TakeModuleExt) {
    const std::string ModuleName = ExtractFileName(ModulePath);
    size_t Dot = ModuleName.find('.');
    if (TakeModuleExt && Dot != std::string::npos) Extension += ModuleName.substr(Dot + 1);
    if (TakeModuleBase) Base += ModuleName.substr(0, Dot);
  }

  std::string Name = FileName;
  if (ExtractFileName(FileName).find('.') != std::string::npos) {
    size_t Dot = Name.find('.');
    if (Ext.empty()) Extension += Name.substr(Dot + 1);
    Name.resize(Dot);
  }
  Base += Name;
  Extension += Ext;

  return CollapseDelimiters(Folder + Base + "." + Extension);
}

int FindFirstFree(const std::string& Path, int Attr, TSearchRec& F) {
  int Result = FindFirst(Path, Attr, F);
  FindClose(F);
  return Result;
}

void TerminateCgi() {
  if (Platform::ModuleIsLibrary()) return;  // the host server owns the process
  try {
    Application->FreeForms();  // guards each form itself; this catch is for the rest
  } catch (...) {
  }
  // exit, not _exit: the CGI front end keeps standard output in a buffered stream per thread
  // whose destructor writes the rest of the response out while the process ends; _exit would
  // lose it.
  std::exit(0);
}

}  // namespace Orvanta
