// Feeds arbitrary cookie headers and session-file contents to the cookie reader and the
// session code, and arbitrary cookie names and attributes to the cookie writer. Checks: a
// cookie never names a file outside the session folder, a session file that was read, saved
// and read again gives the same variables, and a cookie written is one header line whose
// Path and Domain stay single attributes.
// The first input byte picks the case; the rest is the cookie header, the file content, or
// the name, Path, Domain and SameSite separated by 0x01 bytes.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/HttpCookie.hpp"
#include "engine/RequestContext.hpp"
#include "tests/support/MemoryEngine.hpp"

using namespace Orvanta;

namespace {
OrvantaTest::TMemoryEngine& Engine() {
  static OrvantaTest::TMemoryEngine* Instance = [] {
    static char Folder[] = "/tmp/orvanta-fuzz-session-XXXXXX";
    if (mkdtemp(Folder) == nullptr) abort();
    setenv("CGI_LOG_DIR", Folder, 1);
    auto* E = new OrvantaTest::TMemoryEngine(nullptr);
    E->TempDir = Folder;
    E->SessionName = "S";
    E->AutoHttpHeader = false;
    E->Variables["REMOTE ADDR"] = "127.0.0.1";
    SetCurrentHttpEngine(E);
    return E;
  }();
  return *Instance;
}

std::string Variables() {
  auto Names = Engine().SessionVarNames();
  std::string All;
  for (int I = 0; I < Names->Count(); ++I)
    All += Names->Strings(I) + "\n" + Engine().SessionVar(Names->Strings(I)) + "\n";
  return All;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  OrvantaTest::TMemoryEngine& E = Engine();
  const std::string Rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  switch (Data[0] % 4) {
    case 0: {  // cookie headers, plain and coded
      E.Variables["HTTP COOKIE"] = Rest;
      THttpCookie Cookie(nullptr);
      Cookie.CookieName = "S";
      Cookie.ReadCookie("d");
      Cookie.Coded = true;
      Cookie.CodeKey = 917;
      Cookie.ReadCookie("d");
      URLParseEncodedString(Rest.substr(0, 8), Rest, "d");
      break;
    }
    case 1: {  // the session file a cookie names stays in the session folder
      E.Variables["HTTP COOKIE"] = "S=" + URLEncode(Rest);
      E.CreateSessionCookie();
      E.CreateSessionFileName();
      const std::string Name = CurrentRequest().Session.Location();
      if (Name.compare(0, E.TempDir.size() + 1, E.TempDir + "/") != 0) abort();
      if (Name.find('/', E.TempDir.size() + 1) != std::string::npos) abort();
      CurrentRequest().Session.Name.clear();
      break;
    }
    case 2: {  // any file content reads, saves and reads back the same
      const std::string FileName = "fuzz.Session";
      std::ofstream(E.TempDir + "/" + FileName, std::ios::binary | std::ios::trunc) << Rest;
      SetFileDate(E.TempDir + "/" + FileName, Now() + 1);  // not expired
      E.Variables["HTTP COOKIE"] = "S=" + URLEncode(Scramble(FileName, 917));
      E.CreateSessionCookie();
      E.StartSession(Now() + 1);
      const std::string First = Variables();
      E.SaveSession();
      E.CreateSessionCookie();
      E.StartSession(Now() + 1);
      if (Variables() != First) abort();
      E.StopSession();
      E.SaveSession();
      break;
    }
    case 3: {  // a cookie is written as one line, or refused with nothing written
      std::string Fields[4];
      size_t Field = 0;
      for (char C : Rest) {
        if (C == '\x01' && Field < 3)
          ++Field;
        else
          Fields[Field] += C;
      }
      THttpCookie Cookie(nullptr);
      Cookie.CookieName = Fields[0];
      Cookie.Path = Fields[1];
      Cookie.Domain = Fields[2];
      Cookie.SameSite = Fields[3];
      E.Output.clear();
      try {
        Cookie.SetCookie("v", Now());
      } catch (const Exception&) {
        if (!E.Output.empty()) abort();
        break;
      }
      if (E.Output.empty()) break;  // a blank name writes nothing
      const size_t Break = E.Output.find_first_of("\r\n");
      if (Break != E.Output.size() - 2 || E.Output.compare(Break, 2, "\r\n") != 0) abort();
      // "; Path=...;" and " Domain=...;" hold the only ";" of the line: no attribute smuggled.
      const size_t Semicolons = std::count(E.Output.begin(), E.Output.end(), ';');
      if (Semicolons != (Cookie.Domain.empty() ? 2u : 3u)) abort();
      break;
    }
  }
  return 0;
}
