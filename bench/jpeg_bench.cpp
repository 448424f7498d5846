// JPEG encoding of a 1024 x 768 photo-like picture: our encoder (libjpeg reading the bitmap's
// rows directly) against libjpeg's own cjpeg on the same pixels, for a baseline, a
// progressive and a greyscale file. cjpeg runs as a program, so its start-up (measured on a
// 1 x 1 picture) is reported and taken off. Prints the fastest of several runs (the one least
// disturbed by other work on the machine) and the ratio, and checks that both give the same
// bytes.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "images/JPEGImage.hpp"

extern char** environ;

using namespace Orvanta;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int Runs = 25;

double BestMs(const std::function<void()>& Work) {
  double Best = 1e300;
  for (int I = 0; I < Runs; ++I) {
    const auto Start = Clock::now();
    Work();
    Best = std::min(Best, std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
  }
  return Best;
}

void Run(const std::vector<std::string>& Args) {
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawn(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    return;
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
}

void WritePpm(const std::string& Path, const TBitmap& Bitmap) {
  std::ofstream Out(Path, std::ios::binary);
  Out << "P6\n" << Bitmap.Width() << " " << Bitmap.Height() << "\n255\n";
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    for (int X = 0; X < Bitmap.Width(); ++X) {
      const TColor C = Bitmap.Pixel(X, Y);
      Out.put(static_cast<char>(C & 0xFF)).put(static_cast<char>((C >> 8) & 0xFF));
      Out.put(static_cast<char>((C >> 16) & 0xFF));
    }
  }
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
}  // namespace

int main() {
  TBitmap Picture(1024, 768);
  unsigned Noise = 12345;
  for (int Y = 0; Y < 768; ++Y) {
    for (int X = 0; X < 1024; ++X) {
      Noise = Noise * 1103515245u + 12345u;
      const double Wave = std::sin(X * 0.02) * std::cos(Y * 0.03);
      const int Grain = static_cast<int>((Noise >> 16) % 17) - 8;
      Picture.SetPixel(X, Y,
                       RGB(static_cast<uint8_t>(std::clamp(X / 4 + Grain, 0, 255)),
                           static_cast<uint8_t>(std::clamp(128 + int(90 * Wave) + Grain, 0, 255)),
                           static_cast<uint8_t>(std::clamp(Y / 3 + Grain, 0, 255))));
    }
  }
  char Folder[] = "/tmp/jpeg_bench_XXXXXX";
  if (mkdtemp(Folder) == nullptr) return 1;
  const std::string Ppm = std::string(Folder) + "/picture.ppm";
  const std::string Tiny = std::string(Folder) + "/tiny.ppm";
  const std::string Out = std::string(Folder) + "/out.jpg";
  WritePpm(Ppm, Picture);
  WritePpm(Tiny, TBitmap(1, 1));

  const double Startup = BestMs([&] {
    Run({"/usr/bin/cjpeg", "-quality", "90", "-outfile", Out, Tiny});
  });
  std::printf("cjpeg start-up (1 x 1 picture): %.2f ms\n", Startup);
  std::printf("%-12s %10s %12s %14s %8s %s\n", "file", "ours ms", "cjpeg ms", "cjpeg-start ms",
              "ratio", "same bytes");

  struct TCase {
    const char* Name;
    TJPegOptions Options;
    std::vector<std::string> Flags;
  };
  TJPegOptions Progressive;
  Progressive.ProgressiveEncoding = true;
  TJPegOptions Grey;
  Grey.Grayscale = true;
  const TCase Cases[] = {{"baseline", TJPegOptions{}, {}},
                         {"progressive", Progressive, {"-progressive"}},
                         {"greyscale", Grey, {"-grayscale"}}};
  for (const TCase& Case : Cases) {
    std::string Ours;
    const double OursMs = BestMs([&] { Ours = CompressJpeg(Picture, Case.Options); });
    std::vector<std::string> Args = {"/usr/bin/cjpeg", "-quality", "90"};
    Args.insert(Args.end(), Case.Flags.begin(), Case.Flags.end());
    Args.insert(Args.end(), {"-outfile", Out, Ppm});
    const double CjpegMs = BestMs([&] { Run(Args); });
    const double Encode = CjpegMs - Startup;
    std::printf("%-12s %10.2f %12.2f %14.2f %8.2f %s\n", Case.Name, OursMs, CjpegMs, Encode,
                OursMs / Encode, Ours == ReadFile(Out) ? "yes" : "NO");
  }
  std::remove(Ppm.c_str());
  std::remove(Tiny.c_str());
  std::remove(Out.c_str());
  rmdir(Folder);
  return 0;
}
