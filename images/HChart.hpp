// Unit HChart: bitmaps and charts as HTTP responses. A bitmap goes out as a one-frame GIF,
// several as an animated GIF (the core's GIF writer, engine/ImageResponses.hpp), or one as a
// JPEG (libjpeg, in this image library). THttpChart is the base of components that draw a
// picture and send it as the whole response.
#pragma once

#include "../engine/HttpEng.hpp"
#include "../engine/ImageResponses.hpp"
#include "../framework/Classes.hpp"
#include "../framework/Graphics.hpp"
#include "JPEGImage.hpp"

namespace Orvanta {

// The options of JPEG responses (BmpToJpegHttp). Process-wide and unguarded, like GifOptions.
// Initially quality 90, colour, best quality, 24 bits, baseline, full size, smoothing.
extern TJPegOptions JPegOptions;

// Writes Bitmap as a JPEG file to the response, shaped by JPegOptions. Raises Exception
// "JPEG error #<code>" when libjpeg refuses (an empty or missing bitmap among others); nothing
// is written then. Writes no header: call it through the engine's PutBmpAsJpeg, which sets the
// content type.
void BmpToJpegHttp(TBitmap* Bitmap);

enum TChartFormat { GifFormat, JpegFormat };

// A component that draws a picture into a new bitmap and sends it as the whole response.
class THttpChart : public TComponent {
 public:
  explicit THttpChart(TComponent* AOwner) : TComponent(AOwner) {}

  TChartFormat ChartFormat = GifFormat;

  // Creates a new bitmap, draws into it and hands it over in Bitmap; the caller frees it. An
  // implementation stores the bitmap in Bitmap as soon as it exists, so that it is freed
  // even when drawing fails.
  virtual void CreateBitmap(TBitmap*& Bitmap) = 0;

  // Draws the picture (CreateBitmap) and sends it through the current engine as GIF or JPEG
  // (ChartFormat), with the matching content type; the bitmap is freed afterwards, also when
  // drawing or sending fails.
  void Put();
  // The same as Put.
  void PutBinary() { Put(); }
};

}  // namespace Orvanta
