// A Win-CGI program for the tests: started with the path of a profile file, it answers in the
// output file the profile names. The form variable "action" chooses what it does. Installed
// under a name ending in "_server" or "_threads" it hands its requests to a persistent server
// (ServerMode, ServerThreadMode).
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "framework/Forms.hpp"
#include "frontends/CgiWEng.hpp"

using namespace Orvanta;

namespace {
// Line breaks inside a value shown as "|", so that one value stays on one line.
std::string OneLine(std::string Value) {
  std::string Out;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value.compare(I, 2, "\r\n") == 0) {
      Out += '|';
      ++I;
    } else {
      Out += Value[I];
    }
  }
  return Out;
}

uint64_t Fnv1a(const std::string& Bytes) {
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : Bytes) Hash = (Hash ^ C) * 1099511628211ull;
  return Hash;
}

void HandleRequest(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  const std::string Action = Engine->FormVar("action", "echo");
  if (Action == "raise") throw Exception("probe failure");
  if (Action == "wait") {  // a slow program: marks that it runs, then waits for "release"
    const std::string Folder = GetEnvVar("CGI_LOG_DIR");
    std::ofstream(Folder + "/running." + std::to_string(getpid())) << "";
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::ifstream(Folder + "/release") && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Engine->PutLine("<PRE>");
  auto Names = Engine->FormVarNames();
  for (int I = 0; I < Names->Count(); ++I) {
    const std::string& Name = Names->Strings(I);
    const std::string Value = Engine->FormVar(Name);
    Engine->PutLine(Name + "=" + OneLine(Value) + " (" + std::to_string(Value.size()) + ")");
    // An uploaded file: its size and checksum, read while the request runs.
    if (Action == "upload" && Name.size() > 9 && Name.substr(Name.size() - 9) == "_FILENAME") {
      std::ifstream File(Value, std::ios::binary);
      const std::string Content((std::istreambuf_iterator<char>(File)),
                                std::istreambuf_iterator<char>());
      Engine->PutLine(Name + ".size=" + std::to_string(Content.size()) +
                      " fnv=" + IntToHex(Fnv1a(Content), 16));
    }
  }
  Engine->PutLine("method=" + Engine->GetRequestMethod());
  Engine->PutLine("script=" + Engine->GetScriptName());
  Engine->PutLine("path-info=" + Engine->GetPathInfo());
  Engine->PutLine("remote-addr=" + Engine->GetRemoteAddr());
  Engine->PutLine("user-agent=" + Engine->GetUserAgent());
  Engine->PutLine("cookie=" + Engine->GetHttpCookie());
  Engine->PutLine("content-length=" + std::to_string(Engine->GetContentLength()));
  Engine->PutLine("pid=" + std::to_string(getpid()));
  Engine->PutLine("</PRE>");
}
}  // namespace

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  const std::string Name = ExtractFileName(ExeOrDllPath());
  auto EndsWith = [&Name](const std::string& End) {
    return Name.size() >= End.size() &&
           Name.compare(Name.size() - End.size(), End.size(), End) == 0;
  };
  const TCGIMode Mode = EndsWith("_threads")  ? ServerThreadMode
                        : EndsWith("_server") ? ServerMode
                                              : NormalMode;
  TCGIWinEngine::CreateEngine(Module, {.OnExecRequest = HandleRequest,
                                       .AutoContentType = "text/html",
                                       .TempDir = "uploads",
                                       .AutoTerminate = true,
                                       .CGIMode = Mode});
  // The persistent server answers from its event loop until its queue file is removed.
  if (WinCgiServerProcess() && Mode != NormalMode) Application->Run();
  return 0;
}
