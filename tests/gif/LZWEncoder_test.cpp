// The LZW encoder against the classic compress encoder written plainly here: the same bytes for
// every stream. The classic table's probe order and its one quirk (a later probe takes the slot
// of the string "prefix 0, pixel 0" for an empty one) decide which strings it keeps, so the
// streams include those where that string competes with others for slot 0.
#include "gif/LZWEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Orvanta;

namespace {

std::vector<char> ClassicEncode(const std::vector<uint8_t>& Pixels, int Bits) {
  const int MinCodeSize = std::max(Bits, 2), Clear = 1 << MinCodeSize, End = Clear + 1;
  constexpr int Prime = 5119;
  std::vector<int> Keys(Prime, -1), Codes(Prime, 0);
  std::vector<char> Stream;
  unsigned long Bitbuf = 0;
  int Held = 0, Width = MinCodeSize + 1, Next = Clear + 2;
  auto Put = [&](int Code) {
    Bitbuf |= static_cast<unsigned long>(Code) << Held;
    for (Held += Width; Held >= 8; Held -= 8, Bitbuf >>= 8)
      Stream.push_back(static_cast<char>(Bitbuf));
  };
  auto Grow = [&] {
    if (Width < 12 && Next > (1 << Width) - 1) ++Width;
  };
  Put(Clear);
  if (!Pixels.empty()) {
    int Prefix = Pixels[0];
    for (size_t I = 1; I < Pixels.size(); ++I) {
      const int C = Pixels[I], Key = Prefix + (C << 12);
      int Slot = (C << 4) ^ Prefix;
      bool Found = Keys[Slot] == Key;
      if (!Found && Keys[Slot] >= 0) {
        const int Step = Slot == 0 ? 1 : Prime - Slot;
        while (true) {
          Slot = (Slot - Step + Prime) % Prime;
          if (Keys[Slot] == Key) Found = true;
          if (Found || Keys[Slot] <= 0) break;
        }
      }
      if (Found) {
        Prefix = Codes[Slot];
        continue;
      }
      Put(Prefix);
      Grow();
      Prefix = C;
      if (Next < 4096) {
        Codes[Slot] = Next++;
        Keys[Slot] = Key;
      } else {
        std::fill(Keys.begin(), Keys.end(), -1);
        Next = Clear + 2;
        Put(Clear);
        Width = MinCodeSize + 1;
      }
    }
    Put(Prefix);
    Grow();
  }
  Put(End);
  if (Held > 0) Stream.push_back(static_cast<char>(Bitbuf));
  std::vector<char> Out{static_cast<char>(MinCodeSize)};
  for (size_t At = 0; At < Stream.size(); At += 255) {
    const size_t Length = std::min<size_t>(255, Stream.size() - At);
    Out.push_back(static_cast<char>(Length));
    Out.insert(Out.end(), Stream.begin() + static_cast<long>(At),
               Stream.begin() + static_cast<long>(At + Length));
  }
  Out.push_back(0);
  return Out;
}

struct TStreamCase {
  const char* Kind;
  int Bits;
  size_t Size;
};

std::vector<uint8_t> MakeStream(const TStreamCase& Case, unsigned Seed) {
  std::mt19937 Random(Seed);
  const unsigned Colours = 1u << Case.Bits;
  std::vector<uint8_t> Pixels(Case.Size);
  const std::string Kind = Case.Kind;
  for (size_t I = 0; I < Pixels.size(); ++I) {
    unsigned P;
    if (Kind == "noise") {
      P = Random() % Colours;
    } else if (Kind == "mostly zero") {  // string 00 comes and goes
      P = Random() % 3 != 0 ? 0 : Random() % Colours;
    } else if (Kind == "slot 0 rivals") {  // pixels 16k, k: strings that share slot 0 with 00
      P = Random() % 2 != 0
              ? 0
              : (Random() % 2 != 0 ? (16 * (Random() % 16)) % Colours : Random() % Colours);
    } else if (Kind == "runs") {
      P = (I / (1 + Random() % 9)) % Colours;
    } else {  // "bands": a chart's rows of colour areas with grid lines
      const size_t X = I % 640, Y = I / 640;
      P = X % 64 == 0 || Y % 48 == 0 ? 0 : (X / 24 + Y / 40) % Colours;
    }
    Pixels[I] = static_cast<uint8_t>(P);
  }
  return Pixels;
}

}  // namespace

TEST(LZWEncoder, WritesTheClassicEncodersBytes) {
  const TStreamCase Cases[] = {
      {"noise", 8, 200000},
      {"noise", 4, 100000},
      {"noise", 1, 100000},
      {"mostly zero", 1, 60000},
      {"mostly zero", 3, 60000},
      {"mostly zero", 8, 120000},
      {"slot 0 rivals", 2, 60000},
      {"slot 0 rivals", 5, 80000},
      {"slot 0 rivals", 8, 120000},
      {"runs", 3, 80000},
      {"bands", 8, 640 * 480},
      {"noise", 8, 1},
      {"noise", 8, 0},
  };
  TLZWEncoder Encoder;  // one encoder for all: nothing may carry over from stream to stream
  for (const TStreamCase& Case : Cases) {
    for (unsigned Seed = 1; Seed <= 3; ++Seed) {
      SCOPED_TRACE(std::string(Case.Kind) + ", " + std::to_string(Case.Bits) + " bits, " +
                   std::to_string(Case.Size) + " pixels, seed " + std::to_string(Seed));
      const std::vector<uint8_t> Pixels = MakeStream(Case, Seed);
      TGIFBytes Ours;
      Encoder.Encode(Ours, Pixels.data(), Pixels.size(), Case.Bits);
      EXPECT_TRUE(Ours == ClassicEncode(Pixels, Case.Bits));
    }
  }
}
