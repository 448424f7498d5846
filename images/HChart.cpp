#include "HChart.hpp"

#include <memory>

#include "../engine/RequestContext.hpp"

namespace Orvanta {

TJPegOptions JPegOptions;

void BmpToJpegHttp(TBitmap* Bitmap) {
  TJPEGImage Image;
  Image.Options = JPegOptions;
  // A missing bitmap is compressed as an empty one, which libjpeg refuses with its error.
  TBitmap Empty;
  Image.Assign(Bitmap != nullptr ? Bitmap : &Empty);
  Image.Compress();
  THttpStream Stream;
  Image.SaveToStream(Stream);
}

// Declared with the engine in the core; defined here because it needs libjpeg.
void THttpEngine::PutBmpAsJpeg(TBitmap* Bmp) {
  CurrentRequest().ImageKind = TImageKind::Jpeg;
  BmpToJpegHttp(Bmp);
}

void PutBmpAsJpeg(TBitmap* Bmp) {
  RequireCurrentHttpEngine().PutBmpAsJpeg(Bmp);
}

void THttpChart::Put() {
  TBitmap* Drawn = nullptr;
  // The bitmap belongs to this call from the moment CreateBitmap stores it.
  struct TFree {
    TBitmap*& Bitmap;
    ~TFree() { delete Bitmap; }
  } Free{Drawn};
  CreateBitmap(Drawn);
  if (ChartFormat == JpegFormat) {
    PutBmpAsJpeg(Drawn);
  } else {
    PutBmpAsGif(Drawn);
  }
}

}  // namespace Orvanta
