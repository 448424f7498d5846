// JPEG encoding of a 1024 x 768 photo-like picture: our encoder (libjpeg reading the bitmap's
// rows directly) against a plain libjpeg loop in the same process, given the same pixels as
// RGB rows (what a program holding a PPM-like buffer writes), for a baseline, a progressive
// and a greyscale file. Both must give the same bytes; the sides alternate in every round
// (bench/SideBySide.hpp). Usage: jpeg_bench [rounds]
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "bench/SideBySide.hpp"
#include "images/JPEGImage.hpp"

using namespace Orvanta;

namespace {

// The picture's pixels as packed red, green, blue rows.
std::vector<JSAMPLE> RgbRows(const TBitmap& Bitmap) {
  std::vector<JSAMPLE> Rgb;
  Rgb.reserve(static_cast<size_t>(Bitmap.Width()) * static_cast<size_t>(Bitmap.Height()) * 3);
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    for (int X = 0; X < Bitmap.Width(); ++X) {
      const TColor C = Bitmap.Pixel(X, Y);
      Rgb.insert(Rgb.end(), {static_cast<JSAMPLE>(C & 0xFF), static_cast<JSAMPLE>((C >> 8) & 0xFF),
                             static_cast<JSAMPLE>((C >> 16) & 0xFF)});
    }
  }
  return Rgb;
}

// libjpeg as its manual shows it, into memory.
void PlainLibjpeg(const std::vector<JSAMPLE>& Rgb, int Width, int Height, bool Progressive,
                  bool Grey, std::string& Out) {
  jpeg_compress_struct Info{};
  jpeg_error_mgr Errors{};
  Info.err = jpeg_std_error(&Errors);
  jpeg_create_compress(&Info);
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  jpeg_mem_dest(&Info, &Buffer, &Size);
  Info.image_width = static_cast<JDIMENSION>(Width);
  Info.image_height = static_cast<JDIMENSION>(Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, 90, TRUE);
  if (Grey) jpeg_set_colorspace(&Info, JCS_GRAYSCALE);
  if (Progressive) jpeg_simple_progression(&Info);
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    JSAMPROW Row = const_cast<JSAMPLE*>(Rgb.data()) +
                   static_cast<size_t>(Info.next_scanline) * static_cast<size_t>(Width) * 3;
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  Out.assign(reinterpret_cast<const char*>(Buffer), Size);
  jpeg_destroy_compress(&Info);
  std::free(Buffer);
}

}  // namespace

int main(int argc, char** argv) {
  const int Rounds = argc > 1 ? std::atoi(argv[1]) : 25;
  OrvantaBench::SteadyAllocator();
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
  const std::vector<JSAMPLE> Rgb = RgbRows(Picture);
  for (const bool Progressive : {false, true}) {
    for (const bool Grey : {false, true}) {
      if (Progressive && Grey) continue;
      TJPegOptions Options;
      Options.Quality = 90;
      Options.ProgressiveEncoding = Progressive;
      Options.Grayscale = Grey;
      const auto Figures = OrvantaBench::Compare(
          {{"libjpeg, RGB rows",
            [&](std::string& Out) {
              PlainLibjpeg(Rgb, Picture.Width(), Picture.Height(), Progressive, Grey, Out);
            },
            {}},
           {"Orvanta CompressJpeg",
            [&](std::string& Out) { Out = CompressJpeg(Picture, Options); },
            {}}},
          Rounds);
      OrvantaBench::Print(std::string("1024x768, quality 90, ") +
                              (Progressive ? "progressive"
                               : Grey      ? "greyscale"
                                           : "baseline") +
                              ", the same bytes, " + std::to_string(Rounds) +
                              " alternated rounds, in-process",
                          Figures, "libjpeg, RGB rows");
    }
  }
  return 0;
}
