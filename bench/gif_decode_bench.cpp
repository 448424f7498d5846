// GIF decoding speed, side by side with giflib's DGifSlurp on the same bytes: a large still
// picture (2048 x 1536, chart-like, 256 colours), the same picture interlaced, noise
// (1024 x 768, 256 colours) and a 100-frame 320 x 240 animation, all written by our writer.
// Both decode from memory into per-frame palette indices; ours also builds each frame's mask
// and palette, as a load does. The two sides alternate round by round, and every round checks
// that both gave the same indices (a hash of every frame). Prints the median and best times
// and the ratio ours / giflib (below 1: ours is faster).
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/HGIFImage.hpp"

using namespace Orvanta;

namespace {

std::unique_ptr<TBitmap> ChartLike(int Width, int Height, int Colours, int Phase) {
  auto B = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    TPixel* Row = B->ScanLine(Y);
    for (int X = 0; X < Width; ++X) {
      // Each pixel starts as a colour index from 24-pixel columns (shifted by Phase) plus 40-pixel
      // rows, wrapped to Colours; e.g. X=50, Y=90, Phase 0 gives 50/24 + 90/40 = 2 + 2 = 4.
      int C = ((X + Phase) / 24 + Y / 40) % Colours;
      const int Dx = X - Width / 2 - Phase, Dy = Y - Height / 2;
      // Inside a disc of radius about Height/3, the index is remapped. The disc's centre moves
      // left with Phase, so animation frames differ inside it as well as in the stripes.
      if (Dx * Dx + Dy * Dy < Height * Height / 9) C = (C * 7 + 3) % Colours;
      // Grid lines every 64 columns and 48 rows are forced to index 0.
      if (X % 64 == 0 || Y % 48 == 0) C = 0;
      Row[X] = static_cast<TPixel>(C * 0x010307);
    }
  }
  return B;
}

std::unique_ptr<TBitmap> Noise(int Width, int Height) {
  auto B = std::make_unique<TBitmap>(Width, Height);
  // The fixed seed gives the same noise picture in every run, so file sizes and timings compare
  // across runs.
  uint32_t State = 42;
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      State = State * 1103515245u + 12345u;
      // The top eight bits of the state (0..255) pick each pixel's value.
      B->ScanLine(Y)[X] = (State >> 24) * 0x010101u;
    }
  }
  return B;
}

std::string Encode(const std::vector<std::unique_ptr<TBitmap>>& Frames, bool Interlaced) {
  // Records must outlive SaveToStream, because Info.Frames keeps pointers into it rather than
  // copies.
  std::vector<TFrameInfo> Records(Frames.size());
  TSaveInfo Info;
  for (size_t F = 0; F < Frames.size(); ++F) {
    Records[F].Bitmap = Frames[F].get();
    Records[F].Delay = 100;
    Records[F].Interlaced = Interlaced;
    Info.Frames[F] = &Records[F];
  }
  Info.Count = static_cast<int>(Frames.size());
  TGIFImage Image(nullptr);
  TMemoryStream Stream;
  if (!Image.SaveToStream(Stream, Info)) std::fprintf(stderr, "write failed\n");
  return std::string(static_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

uint64_t Hash(uint64_t H, const uint8_t* Data, size_t Length) {
  // One FNV-1a step per byte; passing the running H back in chains all frames into one hash.
  for (size_t I = 0; I < Length; ++I) H = (H ^ Data[I]) * 0x100000001B3ull;
  return H;
}

uint64_t DecodeOurs(const std::string& File) {
  TMemoryStream Stream;
  Stream.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
  TGIFImage Image(nullptr);
  Image.LoadFromStream(Stream);
  uint64_t H = 0xCBF29CE484222325ull;
  // Frames are numbered from 1 here, while giflib's SavedImages start at 0.
  for (int I = 1; I <= Image.FrameCount(); ++I) {
    const TIndexedBitmap& B = Image.Frame(I).Bitmap;
    // Only Width*Height indices are hashed, the same count giflib's side hashes, so equal rasters
    // give equal hashes.
    H = Hash(H, B.Indices(), static_cast<size_t>(B.Width()) * static_cast<size_t>(B.Height()));
  }
  return H;
}

struct TSource {
  const std::string* File;
  size_t Pos;
};

int ReadMemory(GifFileType* Gif, GifByteType* Buffer, int Length) {
  auto* Source = static_cast<TSource*>(Gif->UserData);
  // Pos never passes the file's size, so the subtraction cannot wrap. With a 1000-byte file, Pos
  // 990 and Length 16, it copies 10 bytes, and the next call copies 0.
  const size_t N = std::min(static_cast<size_t>(Length), Source->File->size() - Source->Pos);
  std::memcpy(Buffer, Source->File->data() + Source->Pos, N);
  Source->Pos += N;
  return static_cast<int>(N);
}

uint64_t DecodeGiflib(const std::string& File) {
  TSource Source{&File, 0};
  int Error = 0;
  GifFileType* Gif = DGifOpen(&Source, ReadMemory, &Error);
  // The same starting value as DecodeOurs. On a failure, H stays at this value, which a successful
  // decode by the other side will almost surely not match.
  uint64_t H = 0xCBF29CE484222325ull;
  if (Gif == nullptr || DGifSlurp(Gif) != GIF_OK) {
    std::fprintf(stderr, "giflib failed\n");
  } else {
    for (int I = 0; I < Gif->ImageCount; ++I) {
      const SavedImage& S = Gif->SavedImages[I];
      H = Hash(H, S.RasterBits,
               static_cast<size_t>(S.ImageDesc.Width) * static_cast<size_t>(S.ImageDesc.Height));
    }
  }
  // DGifCloseFile is called only when DGifOpen returned a handle, including after a failed
  // DGifSlurp.
  if (Gif) DGifCloseFile(Gif, &Error);
  return H;
}

double Ms(const std::chrono::steady_clock::time_point& Start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start)
      .count();
}

// V is taken by value, so sorting leaves the caller's samples in order. With an even count, it
// takes the upper middle value; e.g. 4 samples give index 2.
double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or zero argument gives atoi 0, which is raised to 1, so the sample vectors are
  // never empty.
  const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  struct TWorkload {
    const char* Name;
    std::string File;
  };
  std::vector<TWorkload> Workloads;
  {
    std::vector<std::unique_ptr<TBitmap>> Still;
    Still.push_back(ChartLike(2048, 1536, 256, 0));
    Workloads.push_back({"2048x1536 chart-like, 256 colours", Encode(Still, false)});
    Workloads.push_back({"the same, interlaced", Encode(Still, true)});
    std::vector<std::unique_ptr<TBitmap>> Noisy;
    Noisy.push_back(Noise(1024, 768));
    Workloads.push_back({"1024x768 noise, 256 colours", Encode(Noisy, false)});
    std::vector<std::unique_ptr<TBitmap>> Frames;
    // Each frame shifts the pattern 3 pixels further, so consecutive frames differ.
    for (int F = 0; F < 100; ++F) Frames.push_back(ChartLike(320, 240, 64, F * 3));
    Workloads.push_back({"100 x 320x240 animation, 64 colours", Encode(Frames, false)});
  }

  std::printf("%-38s %9s %8s %9s %8s %8s %8s %9s\n", "workload", "bytes", "rounds", "ours med",
              "gl med", "ours min", "gl min", "ratio med");
  bool Same = true;
  for (const auto& W : Workloads) {
    std::vector<double> Ours, Giflib;
    for (int R = 0; R < Rounds; ++R) {
      // Alternate which side goes first, so neither always runs on a warm cache.
      uint64_t A = 0, B = 0;
      for (int Side = 0; Side < 2; ++Side) {
        // In even rounds ours runs first; in odd rounds giflib runs first.
        const bool OursNow = (Side == 0) == (R % 2 == 0);
        const auto Start = std::chrono::steady_clock::now();
        if (OursNow) {
          A = DecodeOurs(W.File);
          Ours.push_back(Ms(Start));
        } else {
          B = DecodeGiflib(W.File);
          Giflib.push_back(Ms(Start));
        }
      }
      // One mismatched round is enough to void the whole comparison and make the exit status 1.
      if (A != B) Same = false;
    }
    std::printf("%-38s %9zu %8d %9.2f %8.2f %8.2f %8.2f %9.2f\n", W.Name, W.File.size(), Rounds,
                Median(Ours), Median(Giflib), *std::min_element(Ours.begin(), Ours.end()),
                *std::min_element(Giflib.begin(), Giflib.end()), Median(Ours) / Median(Giflib));
  }
  std::printf(Same ? "same indices from both decoders in every round\n"
                   : "DIFFERENT indices: the comparison is void\n");
  // A nonzero exit reports mismatched indices, not slow timings.
  return Same ? 0 : 1;
}
