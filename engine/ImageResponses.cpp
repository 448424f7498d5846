#include "ImageResponses.hpp"

#include <algorithm>
#include <climits>

#include "HttpEng.hpp"
#include "RequestContext.hpp"

namespace Orvanta {

namespace {
THttpEngine& Engine() {
  return RequireCurrentHttpEngine();
}

// Negative position counts as 0; negative size as the bitmap's extent beyond the position.
// A frame without a bitmap is left alone: the writer refuses it anyway.
void CorrectFrame(TFrameInfo& Frame) {
  if (Frame.Left < 0) Frame.Left = 0;
  if (Frame.Top < 0) Frame.Top = 0;
  if (Frame.Bitmap == nullptr) return;
  if (Frame.Width < 0) Frame.Width = Frame.Bitmap->Width() - Frame.Left;
  if (Frame.Height < 0) Frame.Height = Frame.Bitmap->Height() - Frame.Top;
}

TFrameInfo InitialGifOptions() {
  TFrameInfo Options;
  Options.Left = -1;
  Options.Top = -1;
  Options.Width = -1;
  Options.Height = -1;
  Options.Delay = 1000;
  Options.TransparentColor = 0xFFFFFF;  // white
  return Options;
}
}  // namespace

TFrameInfo GifOptions = InitialGifOptions();

int64_t THttpStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // PutBinary takes an int count: a larger write goes in pieces.
  const char* Bytes = static_cast<const char*>(Buffer);
  for (int64_t Done = 0; Done < Count;) {
    const int Piece = static_cast<int>(std::min<int64_t>(Count - Done, INT_MAX));
    Engine().PutBinary(Bytes + Done, Piece);
    Done += Piece;
  }
  return Count;
}

void BmpToGifHttp(TBitmap* Bitmap) {
  TGIFImage Image(nullptr);
  TFrameInfo Frame = GifOptions;
  Frame.Bitmap = Bitmap;
  CorrectFrame(Frame);
  TSaveInfo Info;
  Info.Count = 1;
  Info.Frames[0] = &Frame;
  Info.LoopCount = 0;
  Info.GlobalColorTable = true;
  THttpStream Stream;
  Image.SaveToStream(Stream, Info);  // a failed write sends nothing and raises nothing
}

void BmpsToGifHttp(TSaveInfo Info) {
  // A count the frame table cannot hold is refused like any other failed write: nothing is
  // sent (the writer would read outside the table).
  if (Info.Count < 0 || Info.Count > MaxGIFFrames) return;
  TGIFImage Image(nullptr);
  for (int I = 0; I < Info.Count; ++I) {
    if (TFrameInfo* Frame = Info.Frames[static_cast<size_t>(I)]) CorrectFrame(*Frame);
  }
  THttpStream Stream;
  Image.SaveToStream(Stream, Info);
}

void THttpEngine::PutBmpAsGif(TBitmap* Bmp) {
  CurrentRequest().ImageKind = TImageKind::Gif;
  BmpToGifHttp(Bmp);
}

void THttpEngine::PutBmpAsAnimatedGif(TSaveInfo Frames) {
  CurrentRequest().ImageKind = TImageKind::Gif;
  BmpsToGifHttp(Frames);
}

void PutBmpAsGif(TBitmap* Bmp) {
  Engine().PutBmpAsGif(Bmp);
}

void PutBmpAsAnimatedGif(TSaveInfo Frames) {
  Engine().PutBmpAsAnimatedGif(Frames);
}

}  // namespace Orvanta
