// Uploads through the multipart reader against GNU cgicc: the same multipart body (two
// fields and one large file) goes through a pipe into a fresh child process per parser, which
// stores the file's bytes in a file as a CGI program would and reports the fields, the stored
// file's size and a hash of its bytes; both parsers must report the same. The parsers
// alternate round by round. Reports throughput and the child's peak resident memory.
//   multipart_bench [megabytes, default 100] [rounds, default 3] [orvanta|cgicc: only that one]
// Child modes (run by the benchmark itself): multipart_bench --orvanta|--cgicc FOLDER
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cgicc/Cgicc.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

namespace {

const char Boundary[] = "----BenchBoundaryQ8r2";

// The body: two fields, then one file of FileBytes bytes of random data with a line break
// about every 80 bytes and near-copies of the delimiter, then the closing delimiter. Made in
// blocks, so that the parent never holds it whole.
class TBody {
 public:
  explicit TBody(size_t FileBytes) : FFileBytes(FileBytes) {
    std::mt19937 Random(42);
    FBlock.resize(1 << 20);
    for (char& C : FBlock) C = static_cast<char>(Random());
    // Near-copies of the delimiter: a line break with dashes, or all but its last byte
    // followed by a byte that differs from it.
    const std::string Near = std::string("\r\n--") + Boundary;
    for (size_t At = 0; At + Near.size() + 40 < FBlock.size(); At += 60 + Random() % 40) {
      const size_t Length = Random() % 2 ? 4 : Near.size() - 1;
      FBlock.replace(At, Length, Near, 0, Length);
      FBlock[At + Length] = static_cast<char>(Near[Length] ^ 1);
    }
    const std::string B = std::string("--") + Boundary;
    FHead = B + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHoliday\r\n" + B +
            "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nbig file\r\n" + B +
            "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"big.bin\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n";
    FTail = "\r\n" + B + "--\r\n";
  }
  size_t Size() const { return FHead.size() + FFileBytes + FTail.size(); }
  // Writes the whole body to Fd.
  bool WriteTo(int Fd) const {
    if (!WriteAll(Fd, FHead.data(), FHead.size())) return false;
    for (size_t Left = FFileBytes; Left > 0;) {
      const size_t N = std::min(Left, FBlock.size());
      if (!WriteAll(Fd, FBlock.data(), N)) return false;
      Left -= N;
    }
    return WriteAll(Fd, FTail.data(), FTail.size());
  }

 private:
  static bool WriteAll(int Fd, const char* P, size_t N) {
    while (N > 0) {
      const ssize_t W = write(Fd, P, N);
      if (W <= 0) return false;
      P += W;
      N -= static_cast<size_t>(W);
    }
    return true;
  }
  size_t FFileBytes;
  std::string FBlock, FHead, FTail;
};

// ---- the children --------------------------------------------------------------------------

// "size|hash" of a stored file's bytes (FNV-1a, 64 bits).
std::string Fingerprint(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  uint64_t Hash = 1469598103934665603ull;
  long long Size = 0;
  char Chunk[65536];
  while (In.read(Chunk, sizeof Chunk) || In.gcount() > 0) {
    for (std::streamsize I = 0; I < In.gcount(); ++I) {
      Hash ^= static_cast<unsigned char>(Chunk[I]);
      Hash *= 1099511628211ull;
    }
    Size += In.gcount();
  }
  return std::to_string(Size) + "|" + std::to_string(Hash);
}

// The standard CGI engine, as a CGI program that accepts large uploads uses it. The handler
// reports the fields and the stored file's size; the file is deleted when the request ends.
int RunOrvanta(const std::string& Folder) {
  Application->Initialize(0, nullptr);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(
      Module, nullptr,
      [](TObject* Sender) {
        auto* Engine = static_cast<THttpEngine*>(Sender);
        std::fprintf(stderr, "%s|%s|%s\n", Engine->FormVar("title").c_str(),
                     Engine->FormVar("note").c_str(),
                     Fingerprint(Engine->FormVar("upload_FILENAME")).c_str());
      },
      nullptr, nullptr, /*AutoHttpHeader=*/false, "text/html", /*AutoReadInput=*/true,
      /*AutoReadLimit=*/INT_MAX, "", Folder, false, false, /*AutoTerminate=*/false, NormalMode,
      false);
  return 0;
}

// cgicc reads the whole body into memory and parses it there; the file's data is then
// written to a file in the folder (and deleted), so both sides end with the bytes on disk.
int RunCgicc(const std::string& Folder) {
  cgicc::Cgicc Cgi;
  std::string Stored;
  for (const cgicc::FormFile& File : Cgi.getFiles()) {
    const std::string Name = Folder + "/cgicc-upload.tmp";
    {
      std::ofstream Out(Name, std::ios::binary);
      File.writeToStream(Out);
    }
    Stored = Fingerprint(Name);
    std::remove(Name.c_str());
  }
  std::fprintf(stderr, "%s|%s|%s\n", Cgi("title").c_str(), Cgi("note").c_str(), Stored.c_str());
  return 0;
}

// ---- the parent ----------------------------------------------------------------------------

struct TRun {
  double Seconds = 0;
  long MaxRssKb = 0;
  bool Ok = false;
  std::string Report;  // what the child said of the fields and the stored file
};

TRun RunChild(const char* Self, const char* Mode, const std::string& Folder, const TBody& Body) {
  int Pipe[2], Said[2];
  TRun Run;
  if (pipe(Pipe) != 0) return Run;
  if (pipe(Said) != 0) return Run;
  const auto Start = std::chrono::steady_clock::now();
  const pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Pipe[0], 0);
    dup2(Said[1], 2);
    close(Pipe[0]);
    close(Pipe[1]);
    close(Said[0]);
    close(Said[1]);
    const std::string Length = std::to_string(Body.Size());
    setenv("SERVER_SOFTWARE", "bench", 1);
    setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_LENGTH", Length.c_str(), 1);
    setenv("CONTENT_TYPE", (std::string("multipart/form-data; boundary=") + Boundary).c_str(), 1);
    execl(Self, Self, Mode, Folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(Pipe[0]);
  close(Said[1]);
  const bool Written = Body.WriteTo(Pipe[1]);
  close(Pipe[1]);
  char Chunk[512];
  for (ssize_t N; (N = read(Said[0], Chunk, sizeof Chunk)) > 0;)
    Run.Report.append(Chunk, static_cast<size_t>(N));
  close(Said[0]);
  int Status = 0;
  rusage Usage{};
  wait4(Pid, &Status, 0, &Usage);
  Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Run.MaxRssKb = Usage.ru_maxrss;
  Run.Ok = Written && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  return Run;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3 && std::string(argv[1]) == "--orvanta") return RunOrvanta(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--cgicc") return RunCgicc(argv[2]);

  const size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int Rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char FolderTemplate[] = "/tmp/multipart-bench-XXXXXX";
  if (mkdtemp(FolderTemplate) == nullptr) return 1;
  const std::string Folder = FolderTemplate;
  const TBody Body(Megabytes << 20);
  const double Mb = static_cast<double>(Body.Size()) / (1 << 20);
  std::printf("body %.1f MB (one file of %zu MB), %d rounds; child output: title|note|file bytes|hash\n",
              Mb, Megabytes, Rounds);
  std::printf("%-8s %10s %12s %14s\n", "parser", "best s", "best MB/s", "peak RSS MB");
  int Status = 0;
  const std::string Only = argc > 3 ? argv[3] : "";
  std::vector<const char*> Modes;
  for (const char* Mode : {"--orvanta", "--cgicc"})
    if (Only.empty() || Only == Mode + 2) Modes.push_back(Mode);
  std::vector<double> Best(Modes.size(), 1e30);
  std::vector<long> Peak(Modes.size(), 0);
  std::vector<std::string> Reports(Modes.size());
  for (int Round = 0; Round < Rounds && Status == 0; ++Round) {
    for (size_t Turn = 0; Turn < Modes.size(); ++Turn) {
      const size_t M = (Turn + static_cast<size_t>(Round)) % Modes.size();
      const TRun Run = RunChild(argv[0], Modes[M], Folder, Body);
      if (!Run.Ok) {
        std::printf("%s failed\n", Modes[M] + 2);
        Status = 1;
        break;
      }
      Reports[M] = Run.Report;
      Best[M] = std::min(Best[M], Run.Seconds);
      Peak[M] = std::max(Peak[M], Run.MaxRssKb);
    }
  }
  for (size_t M = 0; M < Modes.size() && Status == 0; ++M) {
    std::printf("%-8s %10.3f %12.1f %14.1f   %s", Modes[M] + 2, Best[M], Mb / Best[M],
                Peak[M] / 1024.0, Reports[M].c_str());
    if (Reports[M] != Reports[0]) {
      std::printf("the parsers stored different content\n");
      Status = 1;
    }
  }
  rmdir(Folder.c_str());
  return Status;
}
