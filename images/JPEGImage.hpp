// TJPEGImage: a picture compressed as a JPEG (JFIF) file with libjpeg, with the options that
// shape the file and those that only matter when it is decoded for display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../framework/Classes.hpp"
#include "../framework/Graphics.hpp"
#include "../framework/Streams.hpp"

namespace Orvanta {

using TJPEGQualityRange = uint8_t;  // 1..100; values outside count as the nearest end
enum TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };
enum TJPEGPixelFormat : uint8_t { jf24Bit, jf8Bit };
enum TJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };

// The options of a JPEG picture, eight bytes in this order. Quality, Grayscale and
// ProgressiveEncoding change the bytes written; the others travel with the picture for
// whoever decodes it.
struct TJPegOptions {
  TJPEGQualityRange Quality = 90;
  bool Grayscale = false;  // one grey channel
  TJPEGPerformance Performance = jpBestQuality;
  TJPEGPixelFormat PixelFormat = jf24Bit;
  bool ProgressiveDisplay = false;
  bool ProgressiveEncoding = false;  // a progressive file rather than a baseline one
  TJPEGScale Scale = jsFullSize;
  bool Smoothing = true;
};
static_assert(sizeof(TJPegOptions) == 8, "eight one-byte fields");

class TJPEGImage : public TPersistent {
 public:
  TJPegOptions Options;

  // Takes a copy of a TBitmap's picture (another TJPEGImage copies picture, options and data);
  // the compressed data is dropped until the next Compress.
  void Assign(const TPersistent* Source) override;
  // Compresses the picture with libjpeg now. Raises Exception "JPEG error #<code>" with
  // libjpeg's message code when libjpeg refuses (an empty picture among others).
  void Compress();
  // The JPEG file, compressing first when needed.
  const std::string& Data();
  void SaveToStream(TStream& Stream);

  int Width() const { return FBitmap.Width(); }
  int Height() const { return FBitmap.Height(); }

 private:
  TBitmap FBitmap;
  std::string FData;
  bool FCompressed = false;
};

// Compresses Pixels (a TBitmap's rows: blue, green, red, unused) into a JFIF file with the
// options that shape the bytes. Raises Exception "JPEG error #<code>" on libjpeg's failures.
std::string CompressJpeg(const TBitmap& Bitmap, const TJPegOptions& Options);

}  // namespace Orvanta
