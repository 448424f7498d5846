// GIF encoding side by side with giflib on the same pixels: a 1024 x 768 frame of up to 256
// colours (a chart-like picture and random noise) and a 20-frame 320 x 240 animation. Two
// comparisons, each like with like:
// - the whole job: our writer from the bitmaps, against giflib given the same pixels mapped to
//   a palette in the same first-appearance order (the mapping timed with it);
// - encoding alone: our LZW encoder on pre-mapped indices, against giflib's EGifPutLine on the
//   same indices, both writing the same file structure.
// The encoders may choose different codes, so the sides must decode (with giflib) to the same
// pixels; each side must also repeat its own bytes run after run. The sides alternate within
// every round (bench/SideBySide.hpp). Usage: gif_bench [rounds]
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/SideBySide.hpp"
#include "gif/HGIFImage.hpp"
#include "gif/LZWEncoder.hpp"

using namespace Orvanta;

namespace {

struct TWorkload {
  const char* Name;
  std::vector<std::unique_ptr<TBitmap>> Frames;
};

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

int ToString(GifFileType* Gif, const GifByteType* Data, int Length) {
  static_cast<std::string*>(Gif->UserData)->append(reinterpret_cast<const char*>(Data), Length);
  return Length;
}

int TableBitsFor(size_t Colours) {
  int Bits = 1;
  while ((size_t{1} << Bits) < Colours) ++Bits;
  return Bits;
}

// giflib writes the frames from pre-mapped indices: a global table, a graphic control block
// and an image per frame.
void GiflibEncode(const std::vector<std::unique_ptr<TBitmap>>& Frames, const TMapped& M,
                  std::string& Out) {
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Out, ToString, &Error);
  const int Bits = TableBitsFor(M.Colours.size());
  std::vector<GifColorType> Colours = M.Colours;
  Colours.resize(size_t{1} << Bits);
  ColorMapObject* Map = GifMakeMapObject(1 << Bits, Colours.data());
  EGifSetGifVersion(Gif, true);
  EGifPutScreenDesc(Gif, Frames[0]->Width(), Frames[0]->Height(), Bits, 0, Map);
  for (size_t F = 0; F < Frames.size(); ++F) {
    GraphicsControlBlock Gcb{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
    GifByteType Extension[4];
    EGifGCBToExtension(&Gcb, Extension);
    EGifPutExtension(Gif, GRAPHICS_EXT_FUNC_CODE, 4, Extension);
    const int W = Frames[F]->Width(), H = Frames[F]->Height();
    EGifPutImageDesc(Gif, 0, 0, W, H, false, nullptr);
    for (int Y = 0; Y < H; ++Y)
      EGifPutLine(Gif, const_cast<GifPixelType*>(&M.Indices[F][static_cast<size_t>(Y * W)]), W);
  }
  EGifCloseFile(Gif, &Error);
  GifFreeMapObject(Map);
}

// Our encoder writes the same structure from the same indices.
void OursEncodeOnly(const std::vector<std::unique_ptr<TBitmap>>& Frames, const TMapped& M,
                    TLZWEncoder& Encoder, std::string& Out) {
  TGIFBytes File;
  auto Put16 = [&File](int V) {
    File.push_back(static_cast<char>(V));
    File.push_back(static_cast<char>(V >> 8));
  };
  const int Bits = TableBitsFor(M.Colours.size());
  File.insert(File.end(), {'G', 'I', 'F', '8', '9', 'a'});
  Put16(Frames[0]->Width());
  Put16(Frames[0]->Height());
  File.push_back(static_cast<char>(0x80 | (Bits - 1)));
  File.push_back(0);
  File.push_back(0);
  for (size_t I = 0; I < (size_t{1} << Bits); ++I) {
    const GifColorType C = I < M.Colours.size() ? M.Colours[I] : GifColorType{0, 0, 0};
    File.insert(File.end(),
                {static_cast<char>(C.Red), static_cast<char>(C.Green), static_cast<char>(C.Blue)});
  }
  for (size_t F = 0; F < Frames.size(); ++F) {
    File.insert(File.end(), {'\x21', '\xF9', '\x04', '\x00', '\x0A', '\x00', '\x00', '\x00'});
    File.push_back(0x2C);
    Put16(0);
    Put16(0);
    Put16(Frames[F]->Width());
    Put16(Frames[F]->Height());
    File.push_back(0);
    Encoder.Encode(File, M.Indices[F].data(), M.Indices[F].size(), Bits);
  }
  File.push_back(0x3B);
  Out.assign(File.data(), File.size());
}

// A stream that appends to a string, as giflib's output function above does.
class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string& AOut) : Out(AOut) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    Out.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Out.size()); }

 private:
  std::string& Out;
};

void OursEncode(const std::vector<std::unique_ptr<TBitmap>>& Frames, std::string& Out) {
  std::vector<TFrameInfo> Records(Frames.size());
  TSaveInfo Info;
  for (size_t F = 0; F < Frames.size(); ++F) {
    Records[F].Bitmap = Frames[F].get();
    Records[F].Delay = 100;
    Info.Frames[F] = &Records[F];
  }
  Info.Count = static_cast<int>(Frames.size());
  TGIFImage Image(nullptr);
  TStringStream Stream(Out);
  if (!Image.SaveToStream(Stream, Info)) std::fprintf(stderr, "write failed\n");
}

int ReadFromString(GifFileType* Gif, GifByteType* Data, int Length) {
  auto* In = static_cast<std::pair<const std::string*, size_t>*>(Gif->UserData);
  const int N = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(Length), In->first->size() - In->second));
  std::memcpy(Data, In->first->data() + In->second, static_cast<size_t>(N));
  In->second += static_cast<size_t>(N);
  return N;
}

// What a viewer shows: every frame's pixels as red, green, blue, decoded by giflib.
std::string DecodedPixels(const std::string& File) {
  std::pair<const std::string*, size_t> In{&File, 0};
  int Error = 0;
  GifFileType* Gif = DGifOpen(&In, ReadFromString, &Error);
  if (Gif == nullptr || DGifSlurp(Gif) != GIF_OK) {
    std::fprintf(stderr, "giflib cannot read a written file\n");
    std::exit(1);
  }
  std::string Pixels;
  for (int F = 0; F < Gif->ImageCount; ++F) {
    const SavedImage& Image = Gif->SavedImages[F];
    const ColorMapObject* Map =
        Image.ImageDesc.ColorMap != nullptr ? Image.ImageDesc.ColorMap : Gif->SColorMap;
    const size_t Count =
        static_cast<size_t>(Image.ImageDesc.Width) * static_cast<size_t>(Image.ImageDesc.Height);
    for (size_t I = 0; I < Count; ++I) {
      const GifColorType& C = Map->Colors[Image.RasterBits[I]];
      Pixels += {static_cast<char>(C.Red), static_cast<char>(C.Green), static_cast<char>(C.Blue)};
    }
  }
  DGifCloseFile(Gif, &Error);
  return Pixels;
}

}  // namespace

int main(int argc, char** argv) {
  const int Rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  OrvantaBench::SteadyAllocator();
  std::vector<TWorkload> Workloads;
  Workloads.push_back({"1024x768 chart-like, 256 colours", {}});
  Workloads.back().Frames.push_back(ChartLike(1024, 768, 256, 0));
  Workloads.push_back({"1024x768 noise, 256 colours", {}});
  Workloads.back().Frames.push_back(Noise(1024, 768, 256));
  Workloads.push_back({"20 x 320x240 animation, 64 colours", {}});
  for (int F = 0; F < 20; ++F) Workloads.back().Frames.push_back(ChartLike(320, 240, 64, F * 8));

  for (const auto& W : Workloads) {
    const TMapped Mapped = MapWithHash(W.Frames);
    auto Encoder = std::make_unique<TLZWEncoder>();
    const auto Whole = OrvantaBench::Compare(
        {{"giflib, mapping and encoding",
          [&](std::string& Out) { GiflibEncode(W.Frames, MapWithHash(W.Frames), Out); },
          DecodedPixels},
         {"Orvanta TGIFImage", [&](std::string& Out) { OursEncode(W.Frames, Out); },
          DecodedPixels}},
        Rounds);
    OrvantaBench::Print(std::string(W.Name) + ": from the bitmaps, " + std::to_string(Rounds) +
                            " alternated rounds",
                        Whole, "giflib, mapping and encoding");
    const auto Alone = OrvantaBench::Compare(
        {{"giflib, encoding alone", [&](std::string& Out) { GiflibEncode(W.Frames, Mapped, Out); },
          DecodedPixels},
         {"Orvanta TLZWEncoder",
          [&](std::string& Out) { OursEncodeOnly(W.Frames, Mapped, *Encoder, Out); },
          DecodedPixels}},
        Rounds);
    OrvantaBench::Print(std::string(W.Name) + ": from the same indices, " + std::to_string(Rounds) +
                            " alternated rounds",
                        Alone, "giflib, encoding alone");
  }
  return 0;
}
