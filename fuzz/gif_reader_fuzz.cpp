// Feeds arbitrary bytes to the GIF reader (TGIFImage::LoadFromStream and LoadInfoFromStream).
// Checks: a full load and an info-only load of the same bytes agree on success, frames and
// their geometry, timing and comments; every decoded picture has its frame's size. For the
// first frames: the mask marks exactly the pixels of the transparent index, and GetFrameInfo
// hands out a bitmap of the frame's size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "gif/HGIFImage.hpp"

using namespace Orvanta;

namespace {

bool Load(TGIFImage& Image, const uint8_t* Data, size_t Size, bool InfoOnly) {
  TMemoryStream Stream;
  if (Size > 0) Stream.WriteBuffer(Data, static_cast<int64_t>(Size));
  try {
    return InfoOnly ? Image.LoadInfoFromStream(Stream) : Image.LoadFromStream(Stream);
  } catch (const EAbort&) {
    return false;
  }
}

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TGIFImage Full(nullptr);
  TGIFImage Info(nullptr);
  const bool FullLoaded = Load(Full, Data, Size, false);
  Check(FullLoaded == Load(Info, Data, Size, true));
  Check(Full.FrameCount() == Info.FrameCount() && Full.FrameCount() <= MaxGIFFrames);
  Check(Full.LoopCount() == Info.LoopCount());
  Check(Full.ImageWidth() == Info.ImageWidth() && Full.ImageHeight() == Info.ImageHeight());
  for (int I = 1; I <= Full.FrameCount(); ++I) {
    const TFrame& F = Full.Frame(I);
    const TFrame& G = Info.Frame(I);
    Check(F.Left == G.Left && F.Top == G.Top && F.Width == G.Width && F.Height == G.Height);
    Check(F.Delay == G.Delay && F.Disposal == G.Disposal && F.Comment == G.Comment);
    Check(F.Left + F.Width <= Full.ImageWidth() && F.Top + F.Height <= Full.ImageHeight());
    Check(F.Bitmap.Width() == F.Width && F.Bitmap.Height() == F.Height);
    if (I > 4) continue;  // a few frames show the picture rules; checking all only slows the run
    if (F.Transparent) {
      for (int Y = 0; Y < F.Height; ++Y) {
        for (int X = 0; X < F.Width; ++X) {
          Check(F.Mask.Bit(X, Y) == (F.Bitmap.ScanLine(Y)[X] == F.TransparentIndex));
        }
      }
    }
    TFrameInfo Frame;
    Full.GetFrameInfo(I, Frame);
    std::unique_ptr<TBitmap> Bitmap(Frame.Bitmap);
    Check(Bitmap && Bitmap->Width() == F.Width && Bitmap->Height() == F.Height);
  }
  return 0;
}
