// The display half of unit HGIFImage: the frames composed into one picture of the logical
// screen (and a mask where it is transparent), disposal, the animation timer, and painting
// the picture into the control's rectangle, centred, stretched or tiled.
#include <algorithm>

#include "HGIFImage.hpp"

namespace Orvanta {

TGIFImage::TGIFImage(TComponent* AOwner) : TGraphicControl(AOwner), FTimer(new TTimer(this)) {
  SetBounds(0, 0, 105, 105);
  FTimer->SetEnabled(false);
  FTimer->SetOnTimer([this](TObject* Sender) { OnTrigger(Sender); });
}

TGIFImage::~TGIFImage() {
  // The timer is an owned component, freed after this destructor; stop it first so that no
  // tick reaches a half-destroyed control.
  FTimer->SetEnabled(false);
}

void TGIFImage::Changing() {
  if (OnChanging) OnChanging(this);
}

void TGIFImage::Change() {
  if (OnChange) OnChange(this);
}

bool TGIFImage::NeedsStretch() const {
  return FStretch && (Width() != FImageWidth || Height() != FImageHeight);
}

unsigned TGIFImage::TickFor(int Index) const {
  const long long Delay = Frame(Index).Delay;
  return static_cast<unsigned>(std::max<long long>(Delay * 100 / FSpeed, 1));
}

void TGIFImage::UpdateOpaque() {
  const bool Covers =
      FTile || NeedsStretch() || (FImageWidth >= Width() && FImageHeight >= Height());
  SetOpaque(FVisible && !FEmpty && !FInfoOnly && !FAnyTransparent && Covers);
}

void TGIFImage::PrepareDisplay() {
  if (!FInfoOnly) {
    FPicture.SetSize(0, 0);
    FPicture.SetSize(FImageWidth, FImageHeight);  // black
    if (FAutoSize) SetBounds(Left(), Top(), FImageWidth, FImageHeight);
    // White: transparent until a frame covers it.
    if (FAnyTransparent) {
      FMask.SetSize(FImageWidth, FImageHeight, true);
    } else {
      FMask.SetSize(0, 0);
    }
  }
  FEmpty = false;
  UpdateOpaque();
  FTimer->SetInterval(1);
  Changing();
  SetupBitmap();
  Change();
  Invalidate();
}

void TGIFImage::SetupBitmap() {
  if (FInfoOnly) return;
  if (FCurrentFrame < 1 || FCurrentFrame > FrameCount()) {
    LastError = geIndexOutOfBounds;
    return;
  }
  TFrame& F = Frame(FCurrentFrame);
  // Every frame lies inside the picture: the reader grew the picture to hold them all.
  if (F.Disposal == dtToPrevious) {
    F.SavePicture.SetSize(F.Width, F.Height);
    F.SaveMask.SetSize(F.Width, F.Height);
    for (int Y = 0; Y < F.Height; ++Y) {
      const TPixel* From = FPicture.ScanLine(F.Top + Y) + F.Left;
      std::copy(From, From + F.Width, F.SavePicture.ScanLine(Y));
      for (int X = 0; FAnyTransparent && X < F.Width; ++X) {
        F.SaveMask.SetBit(X, Y, FMask.Bit(F.Left + X, F.Top + Y));
      }
    }
  }
  const TPalette& Palette = F.Bitmap.Palette;
  for (int Y = 0; Y < F.Height; ++Y) {
    const uint8_t* Row = F.Bitmap.ScanLine(Y);
    TPixel* Out = FPicture.ScanLine(F.Top + Y) + F.Left;
    for (int X = 0; X < F.Width; ++X) {
      // A transparent pixel leaves what lay there before.
      if (F.Transparent && Row[X] == F.TransparentIndex) continue;
      Out[X] = Palette[Row[X]];
      if (FAnyTransparent) FMask.SetBit(F.Left + X, F.Top + Y, false);
    }
  }
}

void TGIFImage::RemoveBitmap(int Index) {
  if (FInfoOnly) return;
  if (Index < 1 || Index > FrameCount()) {
    LastError = geIndexOutOfBounds;
    return;
  }
  const TFrame& F = Frame(Index);
  if (F.Disposal != dtToBackground && F.Disposal != dtToPrevious) return;
  const bool Restore = F.Disposal == dtToPrevious && F.SavePicture.Width() == F.Width &&
                       F.SavePicture.Height() == F.Height;
  for (int Y = 0; Y < F.Height; ++Y) {
    TPixel* Out = FPicture.ScanLine(F.Top + Y) + F.Left;
    for (int X = 0; X < F.Width; ++X) {
      Out[X] = Restore ? F.SavePicture.ScanLine(Y)[X] : 0;
      if (FAnyTransparent) {
        FMask.SetBit(F.Left + X, F.Top + Y, Restore ? F.SaveMask.Bit(X, Y) : true);
      }
    }
  }
}

void TGIFImage::OnTrigger(TObject* /*Sender*/) {
  if (FCaptureBackground || FEmpty || FInfoOnly || FrameCount() == 0) return;
  Changing();
  if (FFirstTick) {
    FFirstTick = false;  // frame 1 is drawn already
  } else {
    RemoveBitmap(FCurrentFrame > 1 ? FCurrentFrame - 1 : FrameCount());
    SetupBitmap();
    RePaint();
  }
  FTimer->SetInterval(TickFor(FCurrentFrame));
  ++FCurrentFrame;
  if (!FLoop && FLoopCount > 0 && FCurrentFrame > FrameCount()) {
    if (++FLoopsDone > FLoopCount) {
      // The last frame stays shown, and CurrentFrame names it rather than a frame past the end.
      FCurrentFrame = FrameCount();
      FTimer->SetEnabled(false);
      Change();
      return;
    }
  }
  if (FCurrentFrame < 1 || FCurrentFrame > FrameCount()) FCurrentFrame = 1;
  Change();
}

void TGIFImage::SetAnimate(bool Value) {
  if (Value == FAnimate) return;
  FAnimate = Value;
  FLoopsDone = 1;
  const bool Playable = Animated() && !FEmpty && !FInfoOnly;
  if (FAnimate && Playable) FTimer->SetInterval(TickFor(FCurrentFrame));
  FTimer->SetEnabled(FAnimate && Playable);
  if (!FAnimate && FCurrentFrame >= 2 && !FEmpty) {
    RemoveBitmap(FCurrentFrame - 1);
    FCurrentFrame = 1;
    SetupBitmap();
    Invalidate();
  }
}

void TGIFImage::SetLoop(bool Value) {
  if (Value == FLoop) return;
  FLoop = Value;
  const bool Stopped = FrameCount() > 0 && FLoopCount > 0 && FLoopsDone > FLoopCount;
  if (!FLoop || !Stopped) return;
  // The next tick disposes the last frame and draws frame 1, as a loop does.
  FCurrentFrame = 1;
  FLoopsDone = 1;
  if (FAnimate && Animated() && !FInfoOnly) {
    FTimer->SetInterval(TickFor(1));
    FTimer->SetEnabled(true);
  }
}

void TGIFImage::SetSpeed(int Value) {
  const int Speed = std::max(Value, 1);
  if (Speed == FSpeed) return;
  FSpeed = Speed;
  if (FAnimate && Animated()) FTimer->SetInterval(1);  // the new speed applies from the next tick
}

void TGIFImage::SetFrame(int Index) {
  if (Index == FCurrentFrame) return;
  if (Index < 1 || Index > FrameCount()) {
    LastError = geIndexOutOfBounds;
    return;
  }
  Changing();
  RemoveBitmap(FCurrentFrame);
  FCurrentFrame = Index;
  SetupBitmap();
  RePaint();
  Change();
}

void TGIFImage::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  if (FAutoSize && !FEmpty && !FInfoOnly) SetBounds(Left(), Top(), FImageWidth, FImageHeight);
  Invalidate();
}

void TGIFImage::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  Invalidate();
}

void TGIFImage::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  Invalidate();
}

void TGIFImage::SetTile(bool Value) {
  if (Value == FTile) return;
  FTile = Value;
  Invalidate();
}

void TGIFImage::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Invalidate();
}

void TGIFImage::FrameToBitmap(const TFrame& F, TBitmap& Out) const {
  F.Bitmap.ToBitmap(Out);
  if (!F.Transparent) return;
  const TPixel Key = PixelOf(F.TransparentColor);
  for (int Y = 0; Y < F.Height; ++Y) {
    TPixel* Row = Out.ScanLine(Y);
    for (int X = 0; X < F.Width; ++X) {
      if (F.Mask.Bit(X, Y)) Row[X] = Key;
    }
  }
}

TBitmap* TGIFImage::GetBitmap() {
  if (FEmpty || FInfoOnly || FrameCount() == 0) return nullptr;
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  FrameToBitmap(Frame(1), *FBitmap);
  return FBitmap.get();
}

void TGIFImage::RePaint() {
  TGraphicControl::RePaint();
}

void TGIFImage::PaintMessage(TBitmap& Screen) {
  const bool WasOpaque = Opaque();
  UpdateOpaque();
  if (Opaque() != WasOpaque) {
    // The window paints differently under an opaque control: start the paint again.
    Invalidate();
  } else {
    FCaptureBackground = !Opaque();
    Paint(Screen);
  }
  FTimer->SetEnabled(Animated() && FAnimate && !FEmpty && !FInfoOnly);
}

void TGIFImage::Paint(TBitmap& Screen) {
  FCaptureBackground = false;
  PaintFrame(Screen);
  // At design time the control's bounds show as a dashed outline (3 pixels drawn, 3 left),
  // so that even an empty control can be found on the form.
  if (!Designing()) return;
  const int Right = Left() + Width() - 1, Bottom = Top() + Height() - 1;
  int Step = 0;
  auto Dot = [&](int X, int Y) {
    if (Step++ % 6 < 3 && X >= 0 && X < Screen.Width() && Y >= 0 && Y < Screen.Height())
      Screen.ScanLine(Y)[X] = 0;  // black
  };
  if (Width() <= 0 || Height() <= 0) return;
  for (int X = Left(); X <= Right; ++X) Dot(X, Top());
  for (int Y = Top() + 1; Y <= Bottom; ++Y) Dot(Right, Y);
  for (int X = Right - 1; X >= Left() && Bottom > Top(); --X) Dot(X, Bottom);
  for (int Y = Bottom - 1; Y > Top() && Right > Left(); --Y) Dot(Left(), Y);
}

void TGIFImage::PaintFrame(TBitmap& Screen) {
  if (!FVisible || FEmpty || FInfoOnly || FrameCount() == 0) return;
  const int W = FImageWidth, H = FImageHeight;
  const int CW = Width(), CH = Height();
  if (W <= 0 || H <= 0 || CW <= 0 || CH <= 0) return;
  // What lies under the control: the window's picture there before the control paints.
  FBackground.SetSize(CW, CH);
  for (int Y = 0; Y < CH; ++Y) {
    for (int X = 0; X < CW; ++X)
      FBackground.ScanLine(Y)[X] = PixelOf(Screen.Pixel(Left() + X, Top() + Y));
  }
  const bool Stretched = NeedsStretch();
  const int OffsetX = FCenter ? (CW - W) / 2 : 0;
  const int OffsetY = FCenter ? (CH - H) / 2 : 0;
  const bool Masked = !FMask.Empty();
  for (int Y = 0; Y < CH; ++Y) {
    const int SY = Stretched ? static_cast<int>(int64_t(Y) * H / CH) : FTile ? Y % H : Y - OffsetY;
    const int ScreenY = Top() + Y;
    if (ScreenY < 0 || ScreenY >= Screen.Height()) continue;
    TPixel* Out = Screen.ScanLine(ScreenY);
    for (int X = 0; X < CW; ++X) {
      const int ScreenX = Left() + X;
      if (ScreenX < 0 || ScreenX >= Screen.Width()) continue;
      const int SX = Stretched ? static_cast<int>(int64_t(X) * W / CW)
                     : FTile   ? X % W
                               : X - OffsetX;
      TPixel Pixel = FBackground.ScanLine(Y)[X];
      if (SX >= 0 && SX < W && SY >= 0 && SY < H && !(Masked && FMask.Bit(SX, SY))) {
        Pixel = FPicture.ScanLine(SY)[SX];
      }
      Out[ScreenX] = Pixel;
    }
  }
}

}  // namespace Orvanta
