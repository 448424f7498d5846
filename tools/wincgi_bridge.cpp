// The Win-CGI bridge: a CGI program that puts a Win-CGI program behind any CGI-capable web
// server. For each request it writes the profile file (and the content file and the files of
// external values) into a private folder of its own, starts the Win-CGI program with the
// profile file's path, waits for it, hands the output file to the web server as its CGI
// response, and removes the folder.
//
// Settings, from the environment the web server gives its CGI programs:
//   ORVANTA_WINCGI_PROGRAM   the Win-CGI program to run (required)
//   ORVANTA_WINCGI_TIMEOUT   seconds the program may take (default 60); then it is killed
//   ORVANTA_WINCGI_MAX_BODY  largest request body in bytes (default 64 MiB)
//   TMPDIR                   where the request folders are made (default /tmp)
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../framework/SysUtils.hpp"
#include "../platform/ChildPrograms.hpp"
#include "../platform/Environment.hpp"
#include "../platform/Files.hpp"
#include "../platform/Signals.hpp"
#include "WinCgiProfile.hpp"

using namespace Orvanta;

namespace {
// Variables the Win-CGI program inherits from the bridge, besides "CGI_VERSION".
const char* const PassedOn[] = {"PATH", "CGI_LOG_DIR", "TZ", "LANG", "LC_ALL"};

std::string Setting(const std::string& Name, const std::string& Default = "") {
  std::string Value;
  return Platform::GetEnvironment(Name, Value) && !Value.empty() ? Value : Default;
}

void Answer(const std::string& Response) {
  Platform::WriteAll(Platform::StandardOutput, Response.data(), Response.size());
}

// An answer of the bridge's own, and the reason in the server's error log.
int Fail(const std::string& Status, const std::string& Reason) {
  std::fprintf(stderr, "wincgi-bridge: %s\n", Reason.c_str());
  Answer("Status: " + Status + "\r\nContent-Type: text/plain\r\n\r\n" + Status + "\n");
  return 0;
}

// Removes the request's folder however the bridge leaves.
class TRequestFolder {
 public:
  bool Create(std::string& Error) {
    return Platform::CreateScratchFolder(Setting("TMPDIR", "/tmp"), "wincgi-", FPath, Error);
  }
  ~TRequestFolder() {
    if (!FPath.empty()) Platform::RemoveScratchFolder(FPath);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

bool WriteNewFile(const std::string& Path, const std::string& Bytes, std::string& Error) {
  int Fd = -1;
  if (Platform::CreateNewFile(Path, Fd, Error) != Platform::CreateResult::Created) return false;
  const bool Written = Platform::WriteAll(Fd, Bytes.data(), Bytes.size());
  if (!Written) Error = Platform::FileErrorMessage("write", Path, Platform::LastErrorText());
  Platform::CloseFile(Fd);
  return Written;
}

// The request body: CONTENT_LENGTH bytes of standard input. False when it is longer than
// Limit or ends early.
bool ReadBody(int64_t Length, int64_t Limit, std::string& Body) {
  if (Length > Limit) return false;
  Body.resize(static_cast<size_t>(Length));
  size_t Got = 0;
  while (Got < Body.size()) {
    const int64_t N =
        Platform::ReadFromFile(Platform::StandardInput, Body.data() + Got, Body.size() - Got);
    if (N <= 0) return false;
    Got += static_cast<size_t>(N);
  }
  return true;
}

std::map<std::string, std::string> CgiVariables() {
  std::map<std::string, std::string> Variables;
  for (const std::string& Entry : Platform::EnvironmentStrings()) {
    const size_t Eq = Entry.find('=');
    if (Eq != std::string::npos) Variables[Entry.substr(0, Eq)] = Entry.substr(Eq + 1);
  }
  return Variables;
}

std::vector<std::string> ProgramEnvironment() {
  std::vector<std::string> Environment = {"CGI_VERSION=CGI/1.3a WIN"};
  for (const char* Name : PassedOn) {
    std::string Value;
    if (Platform::GetEnvironment(Name, Value))
      Environment.push_back(std::string(Name) + "=" + Value);
  }
  return Environment;
}
}  // namespace

int main() {
  Platform::IgnoreBrokenPipes();
  // Received through the wait below, so that a server that stops the bridge (a visitor who
  // went away) still has the program killed and the folder removed.
  Platform::BlockTerminationSignals();

  const std::string Program = Setting("ORVANTA_WINCGI_PROGRAM");
  if (Program.empty())
    return Fail("500 Internal Server Error", "ORVANTA_WINCGI_PROGRAM names no program");
  const int TimeoutSeconds = StrToIntDef(Setting("ORVANTA_WINCGI_TIMEOUT"), 60);
  const int64_t MaxBody = StrToIntDef(Setting("ORVANTA_WINCGI_MAX_BODY"), 64 << 20);

  int Length = 0;
  const std::string LengthText = Setting("CONTENT_LENGTH");
  if (!LengthText.empty() && (!TryStrToInt(LengthText, Length) || Length < 0))
    return Fail("400 Bad Request", "bad CONTENT_LENGTH: " + LengthText);
  std::string Body;
  if (!ReadBody(Length, MaxBody, Body))
    return Length > MaxBody ? Fail("413 Content Too Large", "request body over the limit")
                            : Fail("400 Bad Request", "request body shorter than CONTENT_LENGTH");

  TRequestFolder Folder;
  std::string Error;
  if (!Folder.Create(Error)) return Fail("500 Internal Server Error", Error);
  const WinCgiBridge::TRequestFiles Files =
      WinCgiBridge::BuildRequestFiles(CgiVariables(), Body, Folder.Path());
  if (Files.Status != 0)
    return Fail(
        std::to_string(Files.Status) + (Files.Status == 414   ? " URI Too Long"
                                        : Files.Status == 431 ? " Request Header Fields Too Large"
                                                              : " Bad Request"),
        Files.Reason);
  const std::string ProfilePath = Folder.Path() + "/request.ini";
  bool Written = WriteNewFile(ProfilePath, Files.Profile, Error) &&
                 (Body.empty() || WriteNewFile(Folder.Path() + "/content", Body, Error));
  for (const auto& [Path, Bytes] : Files.ValueFiles)
    Written = Written && WriteNewFile(Path, Bytes, Error);
  if (!Written) return Fail("500 Internal Server Error", Error);

  int Pid = -1;
  if (!Platform::StartChildProgram({Program, ProfilePath}, ProgramEnvironment(), Pid, Error))
    return Fail("502 Bad Gateway", Error);
  int ExitCode = -1;
  switch (Platform::WaitForChildProgram(Pid, TimeoutSeconds * 1000, ExitCode)) {
    case Platform::ChildWait::Exited:
      break;
    case Platform::ChildWait::TimedOut:
      Platform::KillChildProgram(Pid);
      return Fail("504 Gateway Timeout",
                  Program + " took longer than " + std::to_string(TimeoutSeconds) + " s");
    case Platform::ChildWait::StopRequested:
      Platform::KillChildProgram(Pid);
      return 1;
    case Platform::ChildWait::Failed:
      Platform::KillChildProgram(Pid);
      return Fail("502 Bad Gateway", "cannot wait for " + Program);
  }

  std::string Output, Response;
  int Fd = -1;
  if (Platform::OpenExistingFile(Folder.Path() + "/output", Platform::FileAccess::Read, Fd,
                                 Error) == Platform::OpenResult::Opened) {
    Platform::ReadWholeFile(Fd, Output);
    Platform::CloseFile(Fd);
  }
  if (!WinCgiBridge::CgiResponseFromOutput(Output, Response))
    return Fail("502 Bad Gateway", Program + " wrote no complete response (exit code " +
                                       std::to_string(ExitCode) + ")");
  Answer(Response);
  return 0;
}
