// The GIF half of unit HChart, kept in the core with the GIF writer: the stream that hands
// bytes to the current engine, the options of single-frame GIF responses, and the writers
// behind the engine's PutBmpAsGif and PutBmpAsAnimatedGif. The JPEG half and the chart
// components are in the image library (images/HChart.hpp, which includes this header).
#pragma once

#include <cstdint>

#include "../framework/Graphics.hpp"
#include "../framework/Streams.hpp"
#include "../gif/HGIFImage.hpp"

namespace Orvanta {

// A write-only stream: every write goes at once to the current engine's PutBinary as raw
// response bytes, and reports the whole count as written. Nothing is kept; reading and
// seeking are those of an empty memory stream. A current engine must exist.
class THttpStream : public TCustomMemoryStream {
 public:
  int64_t Write(const void* Buffer, int64_t Count) override;
};

// The frame options of single-frame GIF responses (BmpToGifHttp). Process-wide and unguarded:
// a program that changes them while several threads serve requests serialises that itself.
// Initially: no bitmap, Left/Top/Width/Height -1 (whole bitmap from 0,0), Delay 1000,
// not interlaced, not transparent, TransparentColor white, dtUndefined, no comment.
extern TFrameInfo GifOptions;

// Writes Bitmap as a one-frame GIF to the response, shaped by GifOptions (negative Left or
// Top count as 0; negative Width or Height as the bitmap's extent beyond Left or Top). The
// file always has a global colour table and LoopCount 0. When the writer fails (more than 256
// colours, no bitmap) nothing is written and nothing is raised. Writes no header: call it
// through the engine's PutBmpAsGif, which sets the content type.
void BmpToGifHttp(TBitmap* Bitmap);
// Writes the frames of Info as an animated GIF. The caller's frame records are corrected in
// place as BmpToGifHttp corrects its copy of GifOptions; everything else is used as set.
void BmpsToGifHttp(TSaveInfo Info);

}  // namespace Orvanta
