// A CGI program for the session store tests: counts a visitor's requests in its session.
// With ORVANTA_PG_SESSIONS set (a libpq connection string) the sessions are kept in
// PostgreSQL, ORVANTA_PG_HOLD_SECONDS bounding how long a hung request can hold one;
// otherwise in files. The form variable "hold" keeps the session that many milliseconds
// before the page ends, as a slow page would; with ORVANTA_PID_FOLDER set the program first
// writes its process number there (file "<tag>.pid", tag from the form), so that a test can
// kill it while it holds the session.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>
#include "db/PgSessionStore.hpp"
#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"

#include <cstdio>
#include <cstdlib>

using namespace Orvanta;

namespace {
void HandleRequest(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  StartSession(Now() + 1.0 / 24);
  const int Count = StrToIntDef(SessionVar("count", "0"), 0) + 1;
  SetSessionVar("count", IntToStr(Count));
  const std::string PidFolder = GetEnvVar("ORVANTA_PID_FOLDER");
  const std::string Tag = Engine->FormVar("tag");
  if (!PidFolder.empty() && !Tag.empty()) {
    const std::string File = PidFolder + "/" + Tag + ".pid";
    std::ofstream(File + ".new") << getpid() << "\n";
    std::rename((File + ".new").c_str(), File.c_str());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(StrToIntDef(Engine->FormVar("hold"), 0)));
  Engine->PutLine("<P>count=" + IntToStr(Count));
}
// Before the request: the store the environment asks for.
void ChooseSessionStore(TObject* Sender) {
  const std::string Sessions = GetEnvVar("ORVANTA_PG_SESSIONS");
  if (Sessions.empty()) return;
  const char* Hold = std::getenv("ORVANTA_PG_HOLD_SECONDS");
  static_cast<THttpEngine*>(Sender)->SetSessionStore(
      std::make_shared<TPgSessionStore>(Sessions, Hold != nullptr ? std::atof(Hold) : 60.0));
}
}  // namespace

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(
      Module, ChooseSessionStore, HandleRequest, nullptr, nullptr, /*AutoHttpHeader=*/true,
      "text/html",
      /*AutoReadInput=*/true, /*AutoReadLimit=*/10000, "ProbeSession", "sessions",
      /*NoCache=*/false, /*BufferedOutput=*/false, /*AutoTerminate=*/true, NormalMode, false);
  return 0;
}
