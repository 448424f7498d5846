// GIF encoding speed, side by side with giflib on the same pixels: a 1024 x 768 frame of up to
// 256 colours (a chart-like picture and random noise) and a 20-frame 320 x 240 animation.
// giflib gets the pixels mapped to a palette in the same first-appearance order and writes them
// with EGifPutLine; it is timed once with that mapping and once on pre-mapped indices. The
// linear palette search that the exact-palette rule suggests is timed on its own for scale.
// Prints the best of several runs and the ratio ours / giflib (below 1: ours is faster).
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "gif/HGIFImage.hpp"

using namespace Orvanta;

namespace {

struct TWorkload {
  const char* Name;
  std::vector<std::unique_ptr<TBitmap>> Frames;
};

// Best time in milliseconds of Runs runs of Work.
double BestMs(int Runs, const std::function<void()>& Work) {
  double Best = 1e300;
  for (int I = 0; I < Runs; ++I) {
    const auto Start = std::chrono::steady_clock::now();
    Work();
    const std::chrono::duration<double, std::milli> Took = std::chrono::steady_clock::now() - Start;
    Best = std::min(Best, Took.count());
  }
  return Best;
}

std::vector<TColor> Palette(int Count) {
  std::vector<TColor> P;
  for (int I = 0; I < Count; ++I)
    P.push_back(RGB(static_cast<uint8_t>(I * 47), static_cast<uint8_t>(I * 91 + 7),
                    static_cast<uint8_t>(I)));
  return P;
}

// Bands, discs and a grid: large runs, like a chart or a diagram.
std::unique_ptr<TBitmap> ChartLike(int Width, int Height, int Colours, int Phase) {
  const auto P = Palette(Colours);
  auto B = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    TPixel* Row = B->ScanLine(Y);
    for (int X = 0; X < Width; ++X) {
      int C = ((X + Phase) / 24 + Y / 40) % Colours;
      const int Dx = X - Width / 2 - Phase, Dy = Y - Height / 2;
      if (Dx * Dx + Dy * Dy < Height * Height / 9) C = (C * 7 + 3) % Colours;
      if (X % 64 == 0 || Y % 48 == 0) C = 0;
      Row[X] = PixelOf(P[static_cast<size_t>(C)]);
    }
  }
  return B;
}

std::unique_ptr<TBitmap> Noise(int Width, int Height, int Colours) {
  const auto P = Palette(Colours);
  std::mt19937 Random(42);
  auto B = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) B->ScanLine(Y)[X] = PixelOf(P[Random() % Colours]);
  }
  return B;
}

// First-appearance palette of a set of frames, with a small open-addressing hash.
struct TMapped {
  std::vector<GifColorType> Colours;
  std::vector<std::vector<GifPixelType>> Indices;
};

TMapped MapWithHash(const std::vector<std::unique_ptr<TBitmap>>& Frames) {
  TMapped M;
  std::vector<uint32_t> Keys(1024, 0xFFFFFFFF);
  std::vector<uint8_t> Slots(1024);
  for (const auto& F : Frames) {
    std::vector<GifPixelType> Out;
    Out.reserve(static_cast<size_t>(F->Width() * F->Height()));
    for (int Y = 0; Y < F->Height(); ++Y) {
      const TPixel* Row = F->ScanLine(Y);
      for (int X = 0; X < F->Width(); ++X) {
        const uint32_t C = Row[X] & 0xFFFFFF;
        uint32_t S = (C * 0x9E3779B1u) >> 22;
        while (Keys[S] != C && Keys[S] != 0xFFFFFFFF) S = (S + 1) & 1023;
        if (Keys[S] == 0xFFFFFFFF) {
          Keys[S] = C;
          Slots[S] = static_cast<uint8_t>(M.Colours.size());
          M.Colours.push_back({static_cast<GifByteType>(C >> 16), static_cast<GifByteType>(C >> 8),
                               static_cast<GifByteType>(C)});
        }
        Out.push_back(Slots[S]);
      }
    }
    M.Indices.push_back(std::move(Out));
  }
  return M;
}

// The same mapping by linear search from entry 0, as the exact-palette rule reads.
size_t MapLinear(const std::vector<std::unique_ptr<TBitmap>>& Frames) {
  std::vector<uint32_t> Table;
  size_t Sum = 0;
  for (const auto& F : Frames) {
    for (int Y = 0; Y < F->Height(); ++Y) {
      const TPixel* Row = F->ScanLine(Y);
      for (int X = 0; X < F->Width(); ++X) {
        const uint32_t C = Row[X] & 0xFFFFFF;
        size_t I = 0;
        while (I < Table.size() && Table[I] != C) ++I;
        if (I == Table.size()) Table.push_back(C);
        Sum += I;
      }
    }
  }
  return Sum;
}

int ToVector(GifFileType* Gif, const GifByteType* Data, int Length) {
  auto* Out = static_cast<std::vector<uint8_t>*>(Gif->UserData);
  Out->insert(Out->end(), Data, Data + Length);
  return Length;
}

size_t GiflibEncode(const std::vector<std::unique_ptr<TBitmap>>& Frames, TMapped& M) {
  std::vector<uint8_t> Out;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, ToVector, &Error);
  int Bits = 1;
  while ((1 << Bits) < static_cast<int>(M.Colours.size())) ++Bits;
  M.Colours.resize(size_t{1} << Bits);
  ColorMapObject* Map = GifMakeMapObject(1 << Bits, M.Colours.data());
  EGifSetGifVersion(Gif, true);
  EGifPutScreenDesc(Gif, Frames[0]->Width(), Frames[0]->Height(), Bits, 0, Map);
  for (size_t F = 0; F < Frames.size(); ++F) {
    GraphicsControlBlock Gcb{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
    GifByteType Extension[4];
    EGifGCBToExtension(&Gcb, Extension);
    EGifPutExtension(Gif, GRAPHICS_EXT_FUNC_CODE, 4, Extension);
    const int W = Frames[F]->Width(), H = Frames[F]->Height();
    EGifPutImageDesc(Gif, 0, 0, W, H, false, nullptr);
    for (int Y = 0; Y < H; ++Y) EGifPutLine(Gif, &M.Indices[F][static_cast<size_t>(Y * W)], W);
  }
  EGifCloseFile(Gif, &Error);
  GifFreeMapObject(Map);
  return Out.size();
}

size_t OursEncode(const std::vector<std::unique_ptr<TBitmap>>& Frames) {
  std::vector<TFrameInfo> Records(Frames.size());
  TSaveInfo Info;
  for (size_t F = 0; F < Frames.size(); ++F) {
    Records[F].Bitmap = Frames[F].get();
    Records[F].Delay = 100;
    Info.Frames[F] = &Records[F];
  }
  Info.Count = static_cast<int>(Frames.size());
  TGIFImage Image(nullptr);
  TMemoryStream Stream;
  if (!Image.SaveToStream(Stream, Info)) std::fprintf(stderr, "write failed\n");
  return static_cast<size_t>(Stream.Size());
}

}  // namespace

int main() {
  std::vector<TWorkload> Workloads;
  Workloads.push_back({"1024x768 chart-like, 256 colours", {}});
  Workloads.back().Frames.push_back(ChartLike(1024, 768, 256, 0));
  Workloads.push_back({"1024x768 noise, 256 colours", {}});
  Workloads.back().Frames.push_back(Noise(1024, 768, 256));
  Workloads.push_back({"20 x 320x240 animation, 64 colours", {}});
  for (int F = 0; F < 20; ++F) Workloads.back().Frames.push_back(ChartLike(320, 240, 64, F * 8));

  const int Runs = 9;
  std::printf("%-36s %9s %9s %9s %8s %8s %9s %8s %8s\n", "workload", "ours ms", "gl+map", "gl enc",
              "ratio", "ratio", "linear", "ours B", "giflib B");
  std::printf("%-36s %9s %9s %9s %8s %8s %9s\n", "", "", "ms", "ms", "/gl+map", "/gl enc",
              "map ms");
  for (const auto& W : Workloads) {
    size_t OursBytes = 0, GiflibBytes = 0;
    const double Ours = BestMs(Runs, [&] { OursBytes = OursEncode(W.Frames); });
    const double WithMap = BestMs(Runs, [&] {
      TMapped M = MapWithHash(W.Frames);
      GiflibBytes = GiflibEncode(W.Frames, M);
    });
    TMapped Mapped = MapWithHash(W.Frames);
    const double EncodeOnly = BestMs(Runs, [&] {
      TMapped M = Mapped;  // the copy is small next to the encoding
      GiflibEncode(W.Frames, M);
    });
    volatile size_t Sink = 0;
    const double Linear = BestMs(3, [&] { Sink = MapLinear(W.Frames); });
    std::printf("%-36s %9.2f %9.2f %9.2f %8.2f %8.2f %9.2f %8zu %8zu\n", W.Name, Ours, WithMap,
                EncodeOnly, Ours / WithMap, Ours / EncodeOnly, Linear, OursBytes, GiflibBytes);
  }
  return 0;
}
