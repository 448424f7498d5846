// GIF responses: GifOptions and its corrections, the animated form that corrects the
// caller's records, THttpStream, and the image/gif content type set by the engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageKit.hpp"
#include "images/HChart.hpp"

using namespace Orvanta;

namespace {
// What the tests read back from a GIF: the logical screen, whether the global table and the
// looping extension are there, and each image's position and size.
struct TGifSummary {
  bool Valid = false;
  int ScreenWidth = 0, ScreenHeight = 0;
  bool GlobalTable = false;
  bool Looping = false;
  struct TImage {
    int Left, Top, Width, Height;
  };
  std::vector<TImage> Images;
};

TGifSummary Summarise(const std::string& Gif) {
  TGifSummary S;
  auto U8 = [&](size_t P) { return P < Gif.size() ? static_cast<unsigned char>(Gif[P]) : 0u; };
  auto U16 = [&](size_t P) { return static_cast<int>(U8(P) | (U8(P + 1) << 8)); };
  auto SkipSubBlocks = [&](size_t P) {
    while (P < Gif.size() && U8(P) != 0) P += U8(P) + 1;
    return P + 1;
  };
  if (Gif.size() < 13 || Gif.compare(0, 6, "GIF89a") != 0) return S;
  S.ScreenWidth = U16(6);
  S.ScreenHeight = U16(8);
  S.GlobalTable = (U8(10) & 0x80) != 0;
  size_t P = 13 + (S.GlobalTable ? 3u << ((U8(10) & 7) + 1) : 0);
  while (P < Gif.size()) {
    if (U8(P) == 0x3B) {
      S.Valid = true;
      break;
    }
    if (U8(P) == 0x21) {
      if (U8(P + 1) == 0xFF && Gif.compare(P + 3, 11, "NETSCAPE2.0") == 0) S.Looping = true;
      P = SkipSubBlocks(P + 2);
    } else if (U8(P) == 0x2C) {
      S.Images.push_back({U16(P + 1), U16(P + 3), U16(P + 5), U16(P + 7)});
      const unsigned Packed = U8(P + 9);
      P += 10 + ((Packed & 0x80) ? 3u << ((Packed & 7) + 1) : 0);
      P = SkipSubBlocks(P + 1);
    } else {
      break;
    }
  }
  return S;
}

std::unique_ptr<TBitmap> Checks(int Width, int Height) {
  auto Bitmap = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X)
      Bitmap->SetPixel(X, Y, ((X / 5 + Y / 5) & 1) ? RGB(20, 90, 200) : RGB(250, 128, 60));
  }
  return Bitmap;
}

// Restores GifOptions after a test that changes it.
struct TKeepGifOptions {
  TFrameInfo Saved = GifOptions;
  ~TKeepGifOptions() { GifOptions = Saved; }
};
}  // namespace

TEST(GifOptions, StartWithTheDocumentedValues) {
  EXPECT_EQ(GifOptions.Bitmap, nullptr);
  EXPECT_EQ(GifOptions.Left, -1);
  EXPECT_EQ(GifOptions.Top, -1);
  EXPECT_EQ(GifOptions.Width, -1);
  EXPECT_EQ(GifOptions.Height, -1);
  EXPECT_EQ(GifOptions.Delay, 1000);
  EXPECT_FALSE(GifOptions.Interlaced);
  EXPECT_FALSE(GifOptions.Transparent);
  EXPECT_EQ(GifOptions.TransparentColor, 0xFFFFFF);
  EXPECT_EQ(GifOptions.Disposal, dtUndefined);
  EXPECT_EQ(GifOptions.Comment, "");
}

// The single frame lands where GifOptions puts it (negative meaning 0), always with a global
// table and without the looping extension; Pillow gives back the bitmap's pixels.
TEST(PutBmpAsGif, PlacesTheFrameAsGifOptionsSaysAndSendsImageGif) {
  struct TCase {
    int Left, Top, WantLeft, WantTop;
  } Cases[] = {{-1, -1, 0, 0}, {10, 0, 10, 0}, {-7, 4, 0, 4}};
  OrvantaTest::TempFolder Folder;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Left);
    TKeepGifOptions Keep;
    GifOptions.Left = Case.Left;
    GifOptions.Top = Case.Top;
    auto Bitmap = Checks(100, 50);
    const ImageKit::TResponse R = ImageKit::Serve([&] { PutBmpAsGif(Bitmap.get()); });
    EXPECT_EQ(R.Header, "HTTP/1.0 200 OK\r\ncontent-type:image/gif\r\n\r\n");
    const TGifSummary S = Summarise(R.Body);
    ASSERT_TRUE(S.Valid);
    EXPECT_TRUE(S.GlobalTable);
    EXPECT_FALSE(S.Looping);
    ASSERT_EQ(S.Images.size(), 1u);
    EXPECT_EQ(S.Images[0].Left, Case.WantLeft);
    EXPECT_EQ(S.Images[0].Top, Case.WantTop);
    EXPECT_EQ(S.Images[0].Width, 100);
    EXPECT_EQ(S.Images[0].Height, 50);
    EXPECT_EQ(S.ScreenWidth, 100 + Case.WantLeft);
    EXPECT_EQ(S.ScreenHeight, 50 + Case.WantTop);
    if (Case.WantLeft == 0 && Case.WantTop == 0) {
      const std::string Rgb = Folder.File("frame.rgb");
      EXPECT_EQ(ImageKit::Describe(Folder.Write("frame.gif", R.Body), Rgb), "GIF 100 50 P 1 0");
      EXPECT_TRUE(OrvantaTest::ReadFileText(Rgb) == ImageKit::RgbBytes(*Bitmap));
    }
  }
}

// The caller's records hold the corrected values afterwards; the writer's result is sent.
TEST(PutBmpAsAnimatedGif, CorrectsTheCallersFramesInPlace) {
  auto First = Checks(30, 20);
  auto Second = Checks(12, 8);
  TFrameInfo A;
  A.Bitmap = First.get();
  A.Left = -1;
  A.Top = -3;
  A.Width = -1;
  A.Height = -1;
  A.Delay = 200;
  TFrameInfo B = A;
  B.Bitmap = Second.get();
  B.Left = 5;
  B.Top = 6;
  B.Height = 99;  // not negative: kept
  TSaveInfo Info;
  Info.Count = 2;
  Info.Frames[0] = &A;
  Info.Frames[1] = &B;
  Info.LoopCount = 3;
  const ImageKit::TResponse R = ImageKit::Serve([&] { PutBmpAsAnimatedGif(Info); });
  EXPECT_NE(R.Header.find("content-type:image/gif\r\n"), std::string::npos);
  EXPECT_EQ(A.Left, 0);
  EXPECT_EQ(A.Top, 0);
  EXPECT_EQ(A.Width, 30);
  EXPECT_EQ(A.Height, 20);
  EXPECT_EQ(B.Width, 7);  // 12 - 5
  EXPECT_EQ(B.Height, 99);
  const TGifSummary S = Summarise(R.Body);
  ASSERT_TRUE(S.Valid);
  EXPECT_TRUE(S.Looping);
  ASSERT_EQ(S.Images.size(), 2u);
  EXPECT_EQ(S.Images[1].Left, 5);
  EXPECT_EQ(S.Images[1].Top, 6);
}

// A failed write sends no image and raises nothing: too many colours, a frame without a
// bitmap, a frame count the table cannot hold. The automatic header then names the engine's
// own content type, as for a request that wrote nothing.
TEST(PutBmpAsAnimatedGif, AFailedWriteSendsNothingAndRaisesNothing) {
  TBitmap Many(257, 1);
  for (int X = 0; X < 257; ++X) Many.SetPixel(X, 0, RGB(static_cast<uint8_t>(X), X > 255, 0));
  auto Small = Checks(4, 4);
  TFrameInfo Colourful;
  Colourful.Bitmap = &Many;
  TFrameInfo Missing;
  Missing.Left = -1;
  Missing.Width = -1;
  TFrameInfo Plain;
  Plain.Bitmap = Small.get();
  TSaveInfo TooMany;
  TooMany.Count = 1;
  TooMany.Frames[0] = &Colourful;
  TSaveInfo NoBitmap;
  NoBitmap.Count = 2;
  NoBitmap.Frames[0] = &Plain;
  NoBitmap.Frames[1] = &Missing;
  TSaveInfo OutOfRange;
  OutOfRange.Count = MaxGIFFrames + 1;
  TSaveInfo Negative;
  Negative.Count = -2;
  for (TSaveInfo* Info : {&TooMany, &NoBitmap, &OutOfRange, &Negative}) {
    bool Raised = false;
    OrvantaTest::TMemoryEngine Engine(nullptr);
    Engine.OnExecRequest = [&](TObject*) { PutBmpAsAnimatedGif(*Info); };
    Engine.OnRequestError = [&](TObject*, Exception&) { Raised = true; };
    Engine.ExecuteRequest();
    OrvantaTest::SetCurrent(nullptr);
    EXPECT_FALSE(Raised);
    EXPECT_EQ(Engine.Output, "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n");
  }
  EXPECT_EQ(Missing.Left, 0);  // corrected where it can be, without touching a bitmap
  EXPECT_EQ(Missing.Width, -1);
}

TEST(THttpStream, HandsEveryWriteToTheEngineAndReportsTheWholeCount) {
  OrvantaTest::TMemoryEngine Engine(nullptr);
  Engine.AutoHttpHeader = false;
  OrvantaTest::SetCurrent(&Engine);
  THttpStream Stream;
  const std::string Data("ab\0cd\xFF", 6);
  EXPECT_EQ(Stream.Write(Data.data(), 6), 6);
  EXPECT_EQ(Stream.Write(Data.data(), 2), 2);
  EXPECT_EQ(Stream.Write(Data.data(), 0), 0);
  OrvantaTest::SetCurrent(nullptr);
  EXPECT_EQ(Engine.Output, Data + "ab");
  EXPECT_EQ(Stream.Size(), 0);
}
