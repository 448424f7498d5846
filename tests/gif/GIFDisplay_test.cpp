// The display half of TGIFImage without a window: frames composed with their disposal and
// transparency, the animation's ticks, loop count and speed, and painting into the control's
// rectangle of a window picture, plain, centred, stretched and tiled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/GIFBuilder.hpp"
#include "gif/HGIFImage.hpp"

using namespace Orvanta;
using OrvantaTest::TGIFBuilder;

namespace {

constexpr int Transparent = -1;

void Load(TGIFImage& Image, const std::string& Bytes, bool InfoOnly = false) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  if (InfoOnly) {
    Image.LoadInfoFromStream(Stream);
  } else {
    Image.LoadFromStream(Stream);
  }
}

// The composed picture's grey levels (entry I of TGIFBuilder's table is grey I * 40), or
// Transparent where the mask is set.
std::vector<int> Shown(const TGIFImage& Image) {
  std::vector<int> Out;
  for (int Y = 0; Y < Image.Picture().Height(); ++Y) {
    for (int X = 0; X < Image.Picture().Width(); ++X) {
      const bool Clear = !Image.PictureMask().Empty() && Image.PictureMask().Bit(X, Y);
      Out.push_back(Clear ? Transparent : (Image.Picture().ScanLine(Y)[X] & 0xFF) / 40);
    }
  }
  return Out;
}

std::string Pixels(std::vector<int> Indices) {
  return TGIFBuilder::Uncompressed(Indices, 2);
}

constexpr int DoNothing = 1 << 2, ToBackground = 2 << 2, ToPrevious = 3 << 2;

TEST(GIFDisplay, DisposalAndTransparency) {
  const std::string File = TGIFBuilder(3, 1, 2)
                               .Control(DoNothing, 1, 0)
                               .Image(0, 0, 3, 1, 2, Pixels({1, 1, 1}))
                               .Control(ToPrevious | 1, 1, 0)  // index 0 transparent
                               .Image(0, 0, 3, 1, 2, Pixels({2, 0, 2}))
                               .Control(ToBackground, 1, 0)
                               .Image(1, 0, 1, 1, 2, Pixels({3}))
                               .Control(0, 1, 0)
                               .Image(0, 0, 1, 1, 2, Pixels({2}))
                               .Trailer();
  TGIFImage Image(nullptr);
  Load(Image, File);
  EXPECT_EQ(Shown(Image), (std::vector<int>{1, 1, 1}));
  Image.SetFrame(2);  // transparent pixels keep frame 1
  EXPECT_EQ(Shown(Image), (std::vector<int>{2, 1, 2}));
  Image.SetFrame(3);  // frame 2 restored what lay under it
  EXPECT_EQ(Shown(Image), (std::vector<int>{1, 3, 1}));
  Image.SetFrame(4);  // frame 3's place went back to the background: transparent
  EXPECT_EQ(Shown(Image), (std::vector<int>{2, Transparent, 1}));
  // Frames outside 1..4 change nothing.
  for (int Index : {0, 5}) {
    Image.LastError = geNone;
    Image.SetFrame(Index);
    EXPECT_EQ(Image.LastError, geIndexOutOfBounds);
    EXPECT_EQ(Image.CurrentFrame(), 4);
    EXPECT_EQ(Shown(Image), (std::vector<int>{2, Transparent, 1}));
  }
}

TEST(GIFDisplay, RestorePreviousOnTheFirstFrame) {
  // Nothing lay under the first frame: restoring gives the empty screen back (black, and
  // transparent when the file has transparency), never memory of another frame.
  for (bool AnyTransparent : {false, true}) {
    const std::string File = TGIFBuilder(3, 1, 2)
                                 .Control(ToPrevious, 1, 0)
                                 .Image(0, 0, 3, 1, 2, Pixels({1, 2, 3}))
                                 .Control(AnyTransparent ? 1 : 0, 1, 0)
                                 .Image(0, 0, 1, 1, 2, Pixels({2}))
                                 .Trailer();
    TGIFImage Image(nullptr);
    Load(Image, File);
    Image.SetFrame(2);
    const int Empty = AnyTransparent ? Transparent : 0;
    EXPECT_EQ(Shown(Image), (std::vector<int>{2, Empty, Empty}));
  }
}

std::string ThreeFrames(int LoopCount) {
  TGIFBuilder Builder(1, 1, 2);
  if (LoopCount >= 0) Builder.Loop(LoopCount);
  for (int I = 1; I <= 3; ++I) Builder.Control(0, I * 10, 0).Image(0, 0, 1, 1, 2, Pixels({I}));
  return Builder.Trailer();
}

TEST(GIFDisplay, TicksPlayTheLoopCountAndStop) {
  TGIFImage Image(nullptr);
  Load(Image, ThreeFrames(2));
  Image.SetAnimate(true);
  EXPECT_TRUE(Image.AnimationTimer().Enabled());
  std::vector<int> Frames, Intervals;
  int Changes = 0;
  Image.OnChange = [&](TObject*) { ++Changes; };
  for (int Tick = 0; Tick < 8 && Image.AnimationTimer().Enabled(); ++Tick) {
    Image.OnTrigger(nullptr);
    Frames.push_back(Shown(Image)[0]);
    Intervals.push_back(static_cast<int>(Image.AnimationTimer().Interval()));
  }
  // Twice through the frames, each held for its delay; then the timer stops on the last.
  EXPECT_EQ(Frames, (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(Intervals, (std::vector<int>{100, 200, 300, 100, 200, 300}));
  EXPECT_EQ(Changes, 6);
  EXPECT_FALSE(Image.AnimationTimer().Enabled());
  EXPECT_EQ(Image.CurrentFrame(), 3);
  // Loop restarts from frame 1.
  Image.SetLoop(true);
  EXPECT_TRUE(Image.AnimationTimer().Enabled());
  Image.OnTrigger(nullptr);
  EXPECT_EQ(Shown(Image)[0], 1);
  EXPECT_EQ(Image.CurrentFrame(), 2);
}

TEST(GIFDisplay, LoopCountsAndSpeed) {
  struct TCase {
    int LoopCount;  // -1: no looping extension
    bool Loop;
    int TicksUntilStop;  // 0: never stops within 20 ticks
  };
  const TCase Cases[] = {{-1, false, 3}, {1, false, 3}, {0, false, 0}, {2, true, 0}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.LoopCount);
    TGIFImage Image(nullptr);
    Load(Image, ThreeFrames(Case.LoopCount));
    Image.SetLoop(Case.Loop);
    Image.SetAnimate(true);
    int Ticks = 0;
    while (Ticks < 20 && Image.AnimationTimer().Enabled()) {
      Image.OnTrigger(nullptr);
      ++Ticks;
    }
    EXPECT_EQ(Image.AnimationTimer().Enabled() ? 0 : Ticks, Case.TicksUntilStop);
  }
  TGIFImage Image(nullptr);
  Load(Image, ThreeFrames(0));
  Image.SetAnimate(true);
  Image.SetSpeed(200);
  EXPECT_EQ(Image.AnimationTimer().Interval(), 1u);  // the new speed applies from the next tick
  Image.OnTrigger(nullptr);
  EXPECT_EQ(Image.AnimationTimer().Interval(), 50u);
  Image.SetSpeed(0);
  EXPECT_EQ(Image.Speed(), 1);
  Image.OnTrigger(nullptr);
  EXPECT_EQ(Image.AnimationTimer().Interval(), 20000u);
  // Stopping goes back to frame 1.
  Image.SetAnimate(false);
  EXPECT_FALSE(Image.AnimationTimer().Enabled());
  EXPECT_EQ(Image.CurrentFrame(), 1);
  EXPECT_EQ(Shown(Image)[0], 1);
}

// Paints a 2 x 1 picture (transparent, grey 3) in a 4 x 2 control at (1, 1) of a red 6 x 4
// window and gives the window's pixels as letters: r red, g grey.
std::vector<std::string> Painted(TGIFImage& Image) {
  TBitmap Screen(6, 4);
  Screen.Fill(RGB(200, 0, 0));
  Image.PaintMessage(Screen);
  std::vector<std::string> Rows;
  for (int Y = 0; Y < 4; ++Y) {
    std::string Row;
    for (int X = 0; X < 6; ++X) {
      const TColor C = Screen.Pixel(X, Y);
      Row += C == RGB(200, 0, 0) ? 'r' : C == RGB(120, 120, 120) ? 'g' : '?';
    }
    Rows.push_back(Row);
  }
  return Rows;
}

TEST(GIFDisplay, PaintsPlainCentredStretchedTiled) {
  const std::string File =
      TGIFBuilder(2, 1, 2).Control(1, 0, 0).Image(0, 0, 2, 1, 2, Pixels({0, 3})).Trailer();
  using Rows = std::vector<std::string>;
  struct TCase {
    const char* Name;
    bool Center, Stretch, Tile;
    Rows Expected;
  };
  const TCase Cases[] = {
      {"plain", false, false, false, {"rrrrrr", "rrgrrr", "rrrrrr", "rrrrrr"}},
      {"centred", true, false, false, {"rrrrrr", "rrrgrr", "rrrrrr", "rrrrrr"}},
      {"stretched", false, true, false, {"rrrrrr", "rrrggr", "rrrggr", "rrrrrr"}},
      {"tiled", false, false, true, {"rrrrrr", "rrgrgr", "rrgrgr", "rrrrrr"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TGIFImage Image(nullptr);
    Image.SetBounds(1, 1, 4, 2);
    Image.SetCenter(Case.Center);
    Image.SetStretch(Case.Stretch);
    Image.SetTile(Case.Tile);
    Load(Image, File);
    EXPECT_FALSE(Image.Opaque());
    EXPECT_EQ(Painted(Image), Case.Expected);
  }
  // Hidden: the control paints nothing.
  TGIFImage Image(nullptr);
  Image.SetBounds(1, 1, 4, 2);
  Load(Image, File);
  Image.SetVisible(false);
  EXPECT_EQ(Painted(Image), (Rows{"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}));
}

TEST(GIFDisplay, InfoOnlyPaintsNothingAndNeverAnimates) {
  TGIFImage Image(nullptr);
  Image.SetBounds(1, 1, 4, 2);
  Image.SetAnimate(true);
  Load(Image, ThreeFrames(0), true);
  EXPECT_EQ(Painted(Image), (std::vector<std::string>{"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}));
  EXPECT_FALSE(Image.AnimationTimer().Enabled());
  EXPECT_EQ(Image.GetBitmap(), nullptr);
}

TEST(GIFDisplay, GetBitmapAndAutoSize) {
  TGIFImage Image(nullptr);
  EXPECT_EQ(Image.GetBitmap(), nullptr);
  Image.SetAutoSize(true);
  Load(Image, TGIFBuilder(5, 3, 2).Control(1, 0, 0).Image(1, 1, 2, 1, 2, Pixels({0, 3})).Trailer());
  EXPECT_EQ(Image.Width(), 5);
  EXPECT_EQ(Image.Height(), 3);
  TBitmap* Bitmap = Image.GetBitmap();
  ASSERT_NE(Bitmap, nullptr);
  EXPECT_EQ(Bitmap->Width(), 2);
  EXPECT_EQ(Bitmap->Pixel(0, 0), RGB(0, 0, 0));  // the transparent colour, entry 0
  EXPECT_EQ(Bitmap->Pixel(1, 0), RGB(120, 120, 120));
  EXPECT_EQ(Image.GetBitmap(), Bitmap);  // the control's own, reused
  Image.ClearAll();
  EXPECT_EQ(Image.GetBitmap(), nullptr);
}

}  // namespace

// At design time the control's bounds show as a dashed outline, even while it is empty; at run
// time nothing is drawn for an empty control.
TEST(GIFDisplay, DesignTimeOutline) {
  for (bool Designing : {false, true}) {
    TGIFImage Image(nullptr);
    Image.SetDesigning(Designing);
    Image.SetBounds(2, 3, 10, 8);
    TBitmap Screen(20, 20);
    Screen.Fill(RGB(255, 255, 255));
    Image.PaintMessage(Screen);
    std::string TopEdge, Black;
    for (int Y = 0; Y < 20; ++Y) {
      for (int X = 0; X < 20; ++X) {
        const bool Dark = (Screen.ScanLine(Y)[X] & 0xFFFFFF) == 0;
        if (Y == 3 && X >= 2 && X < 12) TopEdge += Dark ? 'B' : '.';
        const bool OnBorder =
            X >= 2 && X <= 11 && Y >= 3 && Y <= 10 && (X == 2 || X == 11 || Y == 3 || Y == 10);
        if (Dark && !OnBorder) Black += "(" + std::to_string(X) + "," + std::to_string(Y) + ")";
      }
    }
    EXPECT_EQ(Black, "") << "dark pixels off the outline";
    EXPECT_EQ(TopEdge, Designing ? "BBB...BBB." : "..........");
  }
}
