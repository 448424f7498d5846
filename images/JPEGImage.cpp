#include "JPEGImage.hpp"

// jpeglib.h needs the C standard types declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "../framework/SysUtils.hpp"

namespace Orvanta {

namespace {
// libjpeg reports a fatal error by calling error_exit, which must not return. The error is
// carried back by longjmp to CompressJpeg, which alone sits between the jump and libjpeg, so
// no C++ destructor is skipped; the exception is raised there, outside libjpeg.
struct TErrorManager {
  jpeg_error_mgr Public;
  std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<TErrorManager*>(Info->err)->Jump, 1);
}

// Warnings (corrupt data while reading) do not concern a compressor; keep them quiet.
void OutputMessage(j_common_ptr) {}
}  // namespace

std::string CompressJpeg(const TBitmap& Bitmap, const TJPegOptions& Options) {
  // Everything the jump may cross is plain data declared before setjmp.
  jpeg_compress_struct Info{};
  TErrorManager Errors{};
  unsigned char* Output = nullptr;
  unsigned long OutputSize = 0;
  volatile int Code = 0;
  Info.err = jpeg_std_error(&Errors.Public);
  Errors.Public.error_exit = ErrorExit;
  Errors.Public.output_message = OutputMessage;
  if (setjmp(Errors.Jump) == 0) {
    jpeg_create_compress(&Info);
    jpeg_mem_dest(&Info, &Output, &OutputSize);
    Info.image_width = static_cast<JDIMENSION>(Bitmap.Width());
    Info.image_height = static_cast<JDIMENSION>(Bitmap.Height());
    // libjpeg-turbo reads the bitmap's rows as they are (blue, green, red, unused), which
    // gives the same file as the 24-bit RGB rows would, without a copy per row.
    Info.in_color_space = JCS_EXT_BGRX;
    Info.input_components = 4;
    jpeg_set_defaults(&Info);
    const int Quality = Options.Quality < 1 ? 1 : Options.Quality > 100 ? 100 : Options.Quality;
    jpeg_set_quality(&Info, Quality, TRUE);
    if (Options.Grayscale) jpeg_set_colorspace(&Info, JCS_GRAYSCALE);
    if (Options.ProgressiveEncoding) jpeg_simple_progression(&Info);
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height) {
      const TPixel* Row = Bitmap.ScanLine(static_cast<int>(Info.next_scanline));
      JSAMPROW Rows[1] = {reinterpret_cast<JSAMPLE*>(const_cast<TPixel*>(Row))};
      jpeg_write_scanlines(&Info, Rows, 1);
    }
    jpeg_finish_compress(&Info);
  } else {
    Code = Errors.Public.msg_code;
  }
  jpeg_destroy_compress(&Info);
  std::string File;
  if (Code == 0 && Output != nullptr)
    File.assign(reinterpret_cast<const char*>(Output), OutputSize);
  std::free(Output);
  if (Code != 0) throw Exception("JPEG error #" + std::to_string(Code));
  return File;
}

void TJPEGImage::Assign(const TPersistent* Source) {
  if (const auto* Bitmap = dynamic_cast<const TBitmap*>(Source)) {
    FBitmap.Assign(Bitmap);
    FData.clear();
    FCompressed = false;
    return;
  }
  if (const auto* Other = dynamic_cast<const TJPEGImage*>(Source)) {
    if (Other == this) return;
    FBitmap.Assign(&Other->FBitmap);
    Options = Other->Options;
    FData = Other->FData;
    FCompressed = Other->FCompressed;
    return;
  }
  TPersistent::Assign(Source);
}

void TJPEGImage::Compress() {
  FData = CompressJpeg(FBitmap, Options);
  FCompressed = true;
}

const std::string& TJPEGImage::Data() {
  if (!FCompressed) Compress();
  return FData;
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  const std::string& File = Data();
  Stream.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
}

}  // namespace Orvanta
