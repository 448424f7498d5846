// The mail component and the HTTP client against standard clients, on loopback:
//  - 1,000 mails of 10 KB text with a 100 KB attachment to aiosmtpd: TSmtpSendMail against
//    Python's smtplib and libcurl, each with one connection per mail;
//  - 1,000 GETs of a 100 KB page from lighttpd: THttpUrlRequest against libcurl with a new
//    connection per request.
// The sides take turns in blocks within one run, so that a change in the machine's load meets
// them alike. Every mail must arrive with the same content (the server keeps a digest of each)
// and every page must come back whole. The outside clients time their own loops, so their
// start-up is not counted against them.
//
//   net_bench [mails per side] [gets per side] [block]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/Streams.hpp"
#include "net/HSmtp.hpp"
#include "net/HUrl.hpp"
#include "support/ChildProcess.hpp"
#include "support/NetPeers.hpp"

using namespace Orvanta;

namespace {

using Clock = std::chrono::steady_clock;

struct TSide {
  const char* Name;
  std::function<double(int Count)> Run;  // seconds for Count transfers; < 0 on a failure
  double Seconds = 0;
  int Done = 0;
};

double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

// The seconds an outside client printed, or -1 when it failed.
double RunClient(const std::string& Program, const std::vector<std::string>& Arguments) {
  OrvantaTest::ChildResult R = OrvantaTest::RunChild(Program, Arguments, {}, "", 600);
  if (R.ExitCode != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", Program.c_str(), R.Output.c_str());
    return -1;
  }
  return std::atof(R.Output.c_str());
}

bool Alternate(std::vector<TSide>& Sides, int Total, int Block) {
  for (int Done = 0; Done < Total; Done += Block) {
    int Count = std::min(Block, Total - Done);
    for (TSide& Side : Sides) {
      double Seconds = Side.Run(Count);
      if (Seconds < 0) return false;
      Side.Seconds += Seconds;
      Side.Done += Count;
    }
  }
  return true;
}

void Report(const char* What, const std::vector<TSide>& Sides) {
  std::printf("%s\n", What);
  for (const TSide& Side : Sides)
    std::printf("  %-10s %5d in %8.3f s  %8.1f per second  %.2fx the time of %s\n", Side.Name,
                Side.Done, Side.Seconds, Side.Done / Side.Seconds, Side.Seconds / Sides[0].Seconds,
                Sides[0].Name);
}

std::string PatternBytes(size_t Size, unsigned Seed) {
  std::string Bytes(Size, '\0');
  for (size_t I = 0; I < Size; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    Bytes[I] = static_cast<char>(Seed >> 16);
  }
  return Bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int Mails = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int Gets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const int Block = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
  OrvantaTest::TempFolder Files;
  const std::string Attachment = Files.Write("attachment.bin", PatternBytes(100 * 1024, 7));
  const std::string Page = PatternBytes(100 * 1024, 11);
  const std::string PageFile = Files.Write("page.bin", Page);

  OrvantaTest::SmtpSink Sink(true);
  OrvantaTest::LighttpdFiles Web({{"page.bin", Page}}, "user", "password");
  if (!Sink.Running() || !Web.Running()) {
    std::fprintf(stderr, "servers did not start:\n%s\n%s\n", Sink.Diagnostics().c_str(),
                 Web.Diagnostics().c_str());
    return 1;
  }

  TSmtpSendMail Mail(nullptr);
  Mail.RemoteHost = "127.0.0.1";
  Mail.RemotePort = std::to_string(Sink.Port());
  Mail.MailFrom = "bench@example.org";
  Mail.MailTo = "sink@example.org";
  Mail.MailSubject = "Benchmark";
  for (int I = 0; I < 10 * 1024 / 64; ++I)
    Mail.MailBody()->Add(std::string(60, static_cast<char>('a' + I % 26)) + "  ");
  Mail.Attachments()->Add(Attachment);
  auto SendOne = [&] {
    if (Mail.SendMail(60)) return true;
    std::fprintf(stderr, "SendMail failed: %s\n", Mail.GetErrorDescr().c_str());
    return false;
  };
  // The first mail gives the content the other clients send.
  if (!SendOne()) return 1;
  const std::string Message = Sink.FirstMessage();
  const std::string MessageFile = Files.Write("message.eml", Message);
  const std::string SmtpUrl = "smtp://127.0.0.1:" + std::to_string(Sink.Port());

  std::vector<TSide> MailSides = {
      {"Orvanta",
       [&](int Count) {
         auto Start = Clock::now();
         for (int I = 0; I < Count; ++I)
           if (!SendOne()) return -1.0;
         return SecondsSince(Start);
       }},
      {"smtplib",
       [&](int Count) {
         return RunClient(
             ORVANTA_TEST_PYTHON3,
             {ORVANTA_BENCH_SMTP_SEND, "127.0.0.1", std::to_string(Sink.Port()),
              std::to_string(Count), MessageFile, "bench@example.org", "sink@example.org"});
       }},
      {"libcurl",
       [&](int Count) {
         return RunClient(ORVANTA_BENCH_NET_CURL,
                          {"smtp", SmtpUrl, std::to_string(Count), MessageFile,
                           "<bench@example.org>", "<sink@example.org>"});
       }},
  };
  if (!Alternate(MailSides, Mails, Block)) return 1;
  auto Digests = Sink.Digests(1 + 3 * static_cast<size_t>(Mails));
  bool Same = Digests.size() == 1 + 3 * static_cast<size_t>(Mails) &&
              std::all_of(Digests.begin(), Digests.end(),
                          [&](const std::string& D) { return D == Digests[0]; });
  std::printf("mails received: %zu, all with the same content: %s (%zu bytes each)\n",
              Digests.size(), Same ? "yes" : "NO", Message.size());
  Report("Mails of 10 KB with a 100 KB attachment, one connection each", MailSides);

  THttpUrlRequest Request(nullptr);
  Request.SetURL("http://127.0.0.1:" + std::to_string(Web.Port()) + "/page.bin");
  std::string Body;
  std::vector<TSide> GetSides = {
      {"Orvanta",
       [&](int Count) {
         auto Start = Clock::now();
         for (int I = 0; I < Count; ++I) {
           if (Request.Get(10) != 200) return -1.0;
           TMemoryStream* Stream = Request.ResponseStream();
           Body.assign(static_cast<const char*>(Stream->Memory()) + Stream->Position(),
                       static_cast<size_t>(Stream->Size() - Stream->Position()));
           if (Body != Page) {
             std::fprintf(stderr, "a page came back different\n");
             return -1.0;
           }
         }
         return SecondsSince(Start);
       }},
      {"libcurl",
       [&](int Count) {
         return RunClient(ORVANTA_BENCH_NET_CURL,
                          {"get", "http://127.0.0.1:" + std::to_string(Web.Port()) + "/page.bin",
                           std::to_string(Count), PageFile});
       }},
  };
  if (!Alternate(GetSides, Gets, Block)) return 1;
  std::printf("pages compared with the file: all %d of each side whole\n", Gets);
  Report("GETs of a 100 KB page from lighttpd, one connection each", GetSides);
  return Same ? 0 : 1;
}
