// Session load and save per request: the file store against the PostgreSQL store on
// loopback. Each request is served by an in-memory engine as a CGI process would serve it:
// the visitor's cookie names the session, StartSession loads and locks it, the page reads
// every variable and changes one, and the end of the request saves it and lets it go. The
// two stores take turns in blocks of requests in one run, so that a change in the machine's
// load meets both alike; the median block is reported for each, with the ratio. PostgreSQL is
// timed twice: with one store object kept across requests (its connection reused, as a
// long-running server process would), and with a new store per request (a new connection
// each time, as each CGI process makes one).
//
// The PostgreSQL server is the one ORVANTA_BENCH_PG names (a libpq connection string), or
// one the benchmark starts for itself on 127.0.0.1 and removes afterwards.
//
//   session_store_bench [requests per block] [blocks]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "db/PgSessionStore.hpp"
#include "engine/HttpEng.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"
#include "support/PostgresServer.hpp"

using namespace Orvanta;
using OrvantaTest::TMemoryEngine;

namespace {
constexpr int Variables = 10;

struct TSide {
  const char* Name;
  std::function<std::shared_ptr<TSessionStore>()> MakeStore;  // called per request
  std::shared_ptr<TSessionStore> Store;
  std::string Jar;                          // the visitor's cookie
  std::vector<double> BlockMicros;          // per request, one entry per block
  std::map<std::string, std::string> Last;  // the variables the last request saw
};

// One request of the side's visitor.
void Serve(TSide& Side, const std::string& Folder) {
  TMemoryEngine Engine(nullptr);
  Engine.TempDir = Folder;
  Engine.SessionName = "Visit";
  Engine.AutoHttpHeader = true;
  Engine.SetSessionStore(Side.MakeStore ? Side.MakeStore() : Side.Store);
  Engine.Variables = {{"REMOTE ADDR", "127.0.0.1"},
                      {"HTTP COOKIE", Side.Jar.empty() ? "" : "Visit=" + Side.Jar}};
  Engine.OnExecRequest = [&](TObject*) {
    StartSession(Now() + 1.0 / 24);
    Side.Last.clear();
    auto Names = SessionVarNames();
    for (int I = 0; I < Names->Count(); ++I)
      Side.Last[Names->Strings(I)] = SessionVar(Names->Strings(I));
    if (Names->Count() == 0)  // a new session: its variables, some 40 bytes each
      for (int I = 0; I < Variables; ++I)
        SetSessionVar("field" + IntToStr(I), "value of field " + IntToStr(I) + " & more, 25%");
    SetSessionVar("count", IntToStr(StrToIntDef(SessionVar("count", "0"), 0) + 1));
  };
  Engine.ExecuteRequest();
  std::smatch Match;
  if (std::regex_search(Engine.Output, Match, std::regex("set-cookie:Visit=([^;]*);")))
    Side.Jar = Match[1];
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values.empty() ? 0 : Values[Values.size() / 2];
}
}  // namespace

int main(int argc, char* argv[]) {
  const int PerBlock = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int Blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::unique_ptr<OrvantaTest::PostgresServer> Server;
  std::string Connection = std::getenv("ORVANTA_BENCH_PG") ? std::getenv("ORVANTA_BENCH_PG") : "";
  if (Connection.empty()) {
    Server = std::make_unique<OrvantaTest::PostgresServer>();
    if (!Server->Running()) {
      std::fprintf(stderr, "Cannot start a PostgreSQL server: %s\n", Server->Failure().c_str());
      return 1;
    }
    Connection = Server->ConnectionString();
  }
  OrvantaTest::TempFolder Folder;
  OrvantaTest::TempFolder Logs;
  setenv("CGI_LOG_DIR", Logs.Path().c_str(), 1);
  TSide Sides[3];
  Sides[0].Name = "files";
  Sides[0].Store = std::make_shared<TFileSessionStore>(Folder.Path());
  Sides[1].Name = "postgres";
  Sides[1].Store = std::make_shared<TPgSessionStore>(Connection, 60, "bench_sessions");
  Sides[2].Name = "pg-per-req";
  Sides[2].MakeStore = [&] {
    return std::make_shared<TPgSessionStore>(Connection, 60, "bench_sessions");
  };
  for (TSide& Side : Sides) Serve(Side, Folder.Path());  // the sessions, and the table

  for (int Block = 0; Block < Blocks; ++Block)
    for (int Turn = 0; Turn < 3; ++Turn) {
      // Rotate which side goes first, too.
      TSide& Side = Sides[(Block + Turn) % 3];
      const auto Began = std::chrono::steady_clock::now();
      for (int I = 0; I < PerBlock; ++I) Serve(Side, Folder.Path());
      const double Micros =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Began)
              .count();
      Side.BlockMicros.push_back(Micros / PerBlock);
    }

  // Both stores must have kept the same variables through the same requests.
  for (TSide& Side : Sides) Serve(Side, Folder.Path());
  const bool Same = Sides[0].Last == Sides[1].Last && Sides[0].Last == Sides[2].Last &&
                    Sides[0].Last.size() == Variables + 1 &&
                    Sides[0].Last["count"] == IntToStr(Blocks * PerBlock + 1);
  std::printf("session load+save per request, %d blocks of %d requests, stores alternated\n",
              Blocks, PerBlock);
  std::printf("%-10s %12s %12s %12s\n", "store", "median us", "best us", "worst us");
  for (const TSide& Side : Sides)
    std::printf("%-10s %12.1f %12.1f %12.1f\n", Side.Name, Median(Side.BlockMicros),
                *std::min_element(Side.BlockMicros.begin(), Side.BlockMicros.end()),
                *std::max_element(Side.BlockMicros.begin(), Side.BlockMicros.end()));
  for (int I = 1; I < 3; ++I)
    std::printf("%s / files: %.2f\n", Sides[I].Name,
                Median(Sides[I].BlockMicros) / Median(Sides[0].BlockMicros));
  std::printf("same variables back from every store: %s (count %s)\n", Same ? "yes" : "NO",
              Sides[0].Last["count"].c_str());
  return Same ? 0 : 1;
}
