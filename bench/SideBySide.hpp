// Measures several ways of producing the same output fairly, in one run:
// - every side's output is checked against the first side's before any timing (bytes, or a
//   canonical form such as decoded pixels when the encodings may differ), and every timed run
//   must repeat its side's own first output byte for byte;
// - the sides alternate within each round, and the order rotates from round to round, so that
//   a drift of the machine's speed favours no side;
// - the C library's allocator is set up once for all sides alike (SteadyAllocator), so that a
//   side that allocates a large buffer per run is not charged for mapping it afresh while a
//   side that reuses its buffer is not;
// - besides wall time (minimum, 10th percentile, median), the CPU time and the minor page
//   faults per run are reported, so that time spent outside the code under test shows.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace OrvantaBench {

// Large blocks stay with the process once freed: glibc's default returns blocks of 128 KB and
// more to the system at every free, and the next run pays page faults to map them again.
inline void SteadyAllocator() {
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

struct TSide {
  std::string Name;
  // Produces the side's output into Output (handed over empty).
  std::function<void(std::string& Output)> Run;
  // The content that must agree between sides; empty: the output bytes themselves.
  std::function<std::string(const std::string& Output)> Canonical;
};

struct TSideFigures {
  std::string Name;
  double MinMs = 0, P10Ms = 0, MedianMs = 0;
  double CpuMs = 0;        // median CPU time (user and system) per run
  double MinorFaults = 0;  // median minor page faults per run
  size_t OutputBytes = 0;
};

namespace Detail {
inline double CpuMs(const rusage& Usage) {
  return (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;
}
inline double Percentile(std::vector<double> Values, double Fraction) {
  std::sort(Values.begin(), Values.end());
  return Values[static_cast<size_t>(Fraction * static_cast<double>(Values.size() - 1))];
}
[[noreturn]] inline void Fail(const std::string& Message) {
  std::fprintf(stderr, "%s\n", Message.c_str());
  std::exit(1);
}
}  // namespace Detail

// Checks the sides agree, then runs Rounds rounds of every side once, in rotating order.
inline std::vector<TSideFigures> Compare(const std::vector<TSide>& Sides, int Rounds) {
  std::vector<std::string> Reference(Sides.size());
  std::string Agreed;
  for (size_t S = 0; S < Sides.size(); ++S) {
    Sides[S].Run(Reference[S]);
    const std::string Content =
        Sides[S].Canonical ? Sides[S].Canonical(Reference[S]) : Reference[S];
    if (S == 0)
      Agreed = Content;
    else if (Content != Agreed)
      Detail::Fail(Sides[S].Name + " and " + Sides[0].Name + " produce different content");
  }
  std::vector<std::vector<double>> Wall(Sides.size()), Cpu(Sides.size()), Faults(Sides.size());
  std::string Output;
  for (int Round = 0; Round < Rounds; ++Round) {
    for (size_t Turn = 0; Turn < Sides.size(); ++Turn) {
      const size_t S = (Turn + static_cast<size_t>(Round)) % Sides.size();
      Output.clear();
      std::string().swap(Output);  // every run starts from an empty string, as the first did
      rusage Before{}, After{};
      getrusage(RUSAGE_SELF, &Before);
      const auto Start = std::chrono::steady_clock::now();
      Sides[S].Run(Output);
      const auto End = std::chrono::steady_clock::now();
      getrusage(RUSAGE_SELF, &After);
      if (Output != Reference[S]) Detail::Fail(Sides[S].Name + " changed its output between runs");
      Wall[S].push_back(std::chrono::duration<double, std::milli>(End - Start).count());
      Cpu[S].push_back(Detail::CpuMs(After) - Detail::CpuMs(Before));
      Faults[S].push_back(static_cast<double>(After.ru_minflt - Before.ru_minflt));
    }
  }
  std::vector<TSideFigures> Figures;
  for (size_t S = 0; S < Sides.size(); ++S) {
    TSideFigures F;
    F.Name = Sides[S].Name;
    F.MinMs = Detail::Percentile(Wall[S], 0);
    F.P10Ms = Detail::Percentile(Wall[S], 0.1);
    F.MedianMs = Detail::Percentile(Wall[S], 0.5);
    F.CpuMs = Detail::Percentile(Cpu[S], 0.5);
    F.MinorFaults = Detail::Percentile(Faults[S], 0.5);
    F.OutputBytes = Reference[S].size();
    Figures.push_back(F);
  }
  return Figures;
}

// A table of the figures with each side's ratio to the side named Baseline (10th percentile
// of wall time, and median CPU time).
inline void Print(const std::string& Title, const std::vector<TSideFigures>& Figures,
                  const std::string& Baseline) {
  const TSideFigures* Base = nullptr;
  for (const TSideFigures& F : Figures)
    if (F.Name == Baseline) Base = &F;
  if (Base == nullptr) Detail::Fail("no side named " + Baseline);
  std::printf("%s\n", Title.c_str());
  std::printf("  %-34s %9s %9s %9s %9s %8s %10s %8s %8s\n", "side", "min ms", "p10 ms", "median ms",
              "CPU ms", "faults", "bytes", "p10/base", "CPU/base");
  for (const TSideFigures& F : Figures)
    std::printf("  %-34s %9.3f %9.3f %9.3f %9.3f %8.0f %10zu %8.2f %8.2f\n", F.Name.c_str(),
                F.MinMs, F.P10Ms, F.MedianMs, F.CpuMs, F.MinorFaults, F.OutputBytes,
                F.P10Ms / Base->P10Ms, F.CpuMs / Base->CpuMs);
}

}  // namespace OrvantaBench
