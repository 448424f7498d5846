// The GIF viewer example on a real X server (Xvfb, started and stopped here): after a known
// number of animation ticks, a screenshot (xwd) of its window shows the frame Pillow composes
// for that moment, transparent parts in the window's colour, stretched or tiled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gif/HGIFImage.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

constexpr int ImageWidth = 20, ImageHeight = 12;
constexpr int WindowWidth = 50, WindowHeight = 30;
constexpr uint32_t Background = 0x3060C0;  // the window's colour, 0xRRGGBB

// Three frames over a partly transparent first one: frame 2 is restored afterwards, frame 3
// goes back to the background.
std::string Animation() {
  std::vector<std::unique_ptr<TBitmap>> Bitmaps;
  auto Paint = [&](int W, int H, auto Colour) {
    Bitmaps.push_back(std::make_unique<TBitmap>(W, H));
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) Bitmaps.back()->SetPixel(X, Y, Colour(X, Y));
    }
    return Bitmaps.back().get();
  };
  const TColor Hole = RGB(255, 0, 255);
  TFrameInfo Frames[3];
  Frames[0].Bitmap = Paint(ImageWidth, ImageHeight, [&](int X, int Y) {
    return (X + Y) % 5 == 0 ? Hole
                            : RGB(static_cast<uint8_t>(X * 12), static_cast<uint8_t>(Y * 20), 40);
  });
  Frames[0].Transparent = true;
  Frames[0].TransparentColor = Hole;
  Frames[0].Disposal = dtDoNothing;
  Frames[1].Bitmap = Paint(8, 6, [&](int X, int) { return X < 3 ? Hole : RGB(250, 250, 0); });
  Frames[1].Left = 4, Frames[1].Top = 3;
  Frames[1].Transparent = true;
  Frames[1].TransparentColor = Hole;
  Frames[1].Disposal = dtToPrevious;
  Frames[2].Bitmap = Paint(7, 5, [&](int X, int Y) {
    return RGB(0, static_cast<uint8_t>(100 + X * 20), static_cast<uint8_t>(Y * 50));
  });
  Frames[2].Left = 11, Frames[2].Top = 6;
  Frames[2].Disposal = dtToBackground;
  TSaveInfo Info;
  for (int I = 0; I < 3; ++I) {
    Frames[I].Delay = 150;
    Info.Frames[static_cast<size_t>(I)] = &Frames[I];
  }
  Info.Count = 3;
  TGIFImage Writer(nullptr);
  TMemoryStream Out;
  EXPECT_TRUE(Writer.SaveToStream(Out, Info));
  return std::string(static_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
}

// Pillow's RGBA picture of frame Index (0-based), disposal of the frames before applied.
std::string PillowFrame(const std::string& Gif, int Index) {
  const std::string Script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.seek(int(sys.argv[2]))\n"
      "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
  const auto Result = OrvantaTest::RunChild(ORVANTA_TEST_PYTHON3,
                                            {"-c", Script, Gif, std::to_string(Index)}, {}, "", 60);
  EXPECT_EQ(Result.ExitCode, 0);
  return Result.Output;
}

struct TCase {
  const char* Mode;
  int Ticks;
  int Frame;  // the frame on the screen after that many ticks (the first tick keeps frame 1)
};

class GIFViewer : public ::testing::TestWithParam<TCase> {};

TEST_P(GIFViewer, WindowShowsPillowsFrame) {
  const TCase& Case = GetParam();
  if (std::string(ORVANTA_TEST_XVFB).empty() || std::string(ORVANTA_TEST_XWD).empty()) {
    GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/install-deps.sh installs them)";
  }
  OrvantaTest::TempFolder Folder;
  const std::string Gif = Folder.Write("anim.gif", Animation());
  // Xvfb picks a free display itself and tells its number on the descriptor given.
  OrvantaTest::BackgroundProcess Server(
      ORVANTA_TEST_XVFB, {"-displayfd", "1", "-screen", "0", "64x48x24", "-nolisten", "tcp"}, {});
  std::string Display;
  ASSERT_TRUE(Server.ReadLine(Display, 20000)) << "Xvfb did not start";
  const std::map<std::string, std::string> Environment{{"DISPLAY", ":" + Display}};
  char Colour[8];
  std::snprintf(Colour, sizeof Colour, "%06X", Background);
  OrvantaTest::BackgroundProcess Viewer(
      std::string(std::getenv("ORVANTA_TEST_BINARY_DIR")) + "/examples/gif_viewer",
      {Gif, std::string("--") + Case.Mode, "--size",
       std::to_string(WindowWidth) + "x" + std::to_string(WindowHeight), "--background", Colour,
       "--hold-after", std::to_string(Case.Ticks)},
      Environment);
  std::string Shown;
  ASSERT_TRUE(Viewer.ReadLine(Shown, 20000)) << "the viewer did not reach its tick";
  EXPECT_EQ(Shown, "shown " + std::to_string(Case.Frame));

  const auto Shot = OrvantaTest::RunChild(
      "/bin/sh",
      {"-c", std::string(ORVANTA_TEST_XWD) + " -root -silent -display :" + Display + " | " +
                 ORVANTA_TEST_CONVERT + " xwd:- -depth 8 rgb:-"},
      {{"PATH", "/usr/bin:/bin"}}, "", 60);
  Viewer.CloseInput();
  ASSERT_EQ(Shot.Output.size(), size_t{64 * 48 * 3});
  const std::string Frame = PillowFrame(Gif, Case.Frame - 1);
  ASSERT_EQ(Frame.size(), size_t{ImageWidth * ImageHeight * 4});

  // The window lies at the root's origin (no window manager): compare it pixel by pixel.
  const bool Stretch = std::string(Case.Mode) == "stretch";
  int Differences = 0;
  std::string First;
  for (int Y = 0; Y < WindowHeight; ++Y) {
    for (int X = 0; X < WindowWidth; ++X) {
      const int SX = Stretch ? X * ImageWidth / WindowWidth : X % ImageWidth;
      const int SY = Stretch ? Y * ImageHeight / WindowHeight : Y % ImageHeight;
      const auto* P = reinterpret_cast<const uint8_t*>(Frame.data()) + (SY * ImageWidth + SX) * 4;
      uint32_t Want = P[3] == 0 ? Background : (uint32_t{P[0]} << 16) | (P[1] << 8) | P[2];
      const auto* S = reinterpret_cast<const uint8_t*>(Shot.Output.data()) + (Y * 64 + X) * 3;
      const uint32_t Got = (uint32_t{S[0]} << 16) | (S[1] << 8) | S[2];
      if (Got != Want && Differences++ == 0) {
        char Text[64];
        std::snprintf(Text, sizeof Text, "(%d,%d) %06X != %06X", X, Y, Got, Want);
        First = Text;
      }
    }
  }
  EXPECT_EQ(Differences, 0) << "first: " << First;
}

INSTANTIATE_TEST_SUITE_P(StretchedAndTiled, GIFViewer,
                         ::testing::Values(TCase{"stretch", 3, 3}, TCase{"tile", 5, 2}),
                         [](const auto& Info) {
                           return std::string(Info.param.Mode) + "_after_" +
                                  std::to_string(Info.param.Ticks) + "_ticks";
                         });

}  // namespace
