// The GIF reader against other decoders, on files other encoders wrote (Pillow, ImageMagick,
// giflib's tools, generated at run time): giflib's DGifSlurp gives every frame's indices,
// colour table, place, timing, disposal and transparency, and the loop count.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gif/HGIFImage.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

// Generates the corpus into Folder; empty when a generating tool is missing.
std::vector<std::string> MakeCorpus(const OrvantaTest::TempFolder& Folder) {
  const auto Result =
      OrvantaTest::RunChild(ORVANTA_TEST_PYTHON3,
                            {ORVANTA_TEST_GIF_CORPUS_SCRIPT, Folder.Path(), ORVANTA_TEST_CONVERT,
                             ORVANTA_TEST_GIFBUILD, ORVANTA_TEST_GIFTOOL},
                            {{"PATH", "/usr/bin:/bin"}}, "", 120);
  EXPECT_EQ(Result.ExitCode, 0) << Result.Output;
  std::vector<std::string> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path())) {
    if (Entry.path().extension() == ".gif") Files.push_back(Entry.path().string());
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

// The looping extension's count as giflib keeps it among the first frame's extension blocks;
// -1 without one.
int GiflibLoopCount(const GifFileType& Gif) {
  for (int I = 0; I < Gif.ImageCount; ++I) {
    const SavedImage& Image = Gif.SavedImages[I];
    for (int B = 0; B + 1 < Image.ExtensionBlockCount; ++B) {
      const ExtensionBlock& Block = Image.ExtensionBlocks[B];
      const ExtensionBlock& Next = Image.ExtensionBlocks[B + 1];
      if (Block.Function == APPLICATION_EXT_FUNC_CODE && Block.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(Block.Bytes), 11) == "NETSCAPE2.0" &&
          Next.ByteCount >= 3 && Next.Bytes[0] == 1) {
        return Next.Bytes[1] | (Next.Bytes[2] << 8);
      }
    }
  }
  return -1;
}

// A file read whole by giflib (DGifSlurp); null when giflib refuses it.
struct TGiflibCloser {
  void operator()(GifFileType* Gif) const {
    int Error = 0;
    DGifCloseFile(Gif, &Error);
  }
};
using TGiflibFile = std::unique_ptr<GifFileType, TGiflibCloser>;

TGiflibFile Slurped(const std::string& Path) {
  int Error = 0;
  TGiflibFile Gif(DGifOpenFileName(Path.c_str(), &Error));
  if (Gif && DGifSlurp(Gif.get()) != GIF_OK) Gif.reset();
  return Gif;
}

TEST(GIFReaderPeers, SameFramesAsGiflib) {
  OrvantaTest::TempFolder Folder;
  const auto Files = MakeCorpus(Folder);
  ASSERT_GE(Files.size(), 11u);
  for (const std::string& Path : Files) {
    SCOPED_TRACE(Path);
    const TGiflibFile Gif = Slurped(Path);
    ASSERT_NE(Gif, nullptr);
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Image.LoadFromFile(Path));
    ASSERT_EQ(Image.FrameCount(), Gif->ImageCount);
    const int Loop = GiflibLoopCount(*Gif);
    EXPECT_EQ(Image.LoopCount(), Loop < 0 ? 1 : Loop);
    for (int I = 0; I < Gif->ImageCount; ++I) {
      SCOPED_TRACE(I + 1);
      const SavedImage& Saved = Gif->SavedImages[I];
      const TFrame& Frame = Image.Frame(I + 1);
      EXPECT_EQ(Frame.Left, Saved.ImageDesc.Left);
      EXPECT_EQ(Frame.Top, Saved.ImageDesc.Top);
      ASSERT_EQ(Frame.Width, Saved.ImageDesc.Width);
      ASSERT_EQ(Frame.Height, Saved.ImageDesc.Height);
      EXPECT_EQ(Frame.Interlaced, Saved.ImageDesc.Interlace);
      EXPECT_EQ(Frame.LocalPalette, Saved.ImageDesc.ColorMap != nullptr);
      GraphicsControlBlock Control{};
      Control.TransparentColor = NO_TRANSPARENT_COLOR;
      DGifSavedExtensionToGCB(Gif.get(), I, &Control);
      EXPECT_EQ(Frame.Delay, std::max(Control.DelayTime * 10, 1));
      EXPECT_EQ(static_cast<int>(Frame.Disposal), Control.DisposalMode);
      EXPECT_EQ(Frame.Transparent, Control.TransparentColor != NO_TRANSPARENT_COLOR);
      if (Frame.Transparent) {
        EXPECT_EQ(Frame.TransparentIndex, Control.TransparentColor);
      }
      const ColorMapObject* Map =
          Saved.ImageDesc.ColorMap ? Saved.ImageDesc.ColorMap : Gif->SColorMap;
      ASSERT_NE(Map, nullptr);
      size_t Differences = 0;
      for (int Y = 0; Y < Frame.Height; ++Y) {
        for (int X = 0; X < Frame.Width; ++X) {
          const int Index = Saved.RasterBits[Y * Frame.Width + X];
          const uint8_t Ours = Frame.Bitmap.ScanLine(Y)[X];
          const GifColorType& C = Map->Colors[Index];
          Differences +=
              Ours != Index || Frame.Bitmap.Palette[Ours] != PixelOf(RGB(C.Red, C.Green, C.Blue));
        }
      }
      EXPECT_EQ(Differences, 0u);
    }
  }
}

// The composed picture as RGBA bytes: transparent where the mask is set.
std::string Rgba(const TGIFImage& Image) {
  std::string Out;
  const TBitmap& Picture = Image.Picture();
  const TMaskBitmap& Mask = Image.PictureMask();
  for (int Y = 0; Y < Picture.Height(); ++Y) {
    for (int X = 0; X < Picture.Width(); ++X) {
      const TPixel P = Picture.ScanLine(Y)[X];
      const bool Clear = !Mask.Empty() && Mask.Bit(X, Y);
      Out += {static_cast<char>(P >> 16), static_cast<char>(P >> 8), static_cast<char>(P),
              static_cast<char>(Clear ? 0 : 255)};
    }
  }
  return Out;
}

// Every frame as the control composes it (disposal of the frame before applied, transparent
// pixels leaving what lay under them) is what Pillow shows for that frame; Pillow also reads
// the same delays, disposal codes and loop count.
TEST(GIFReaderPeers, SameComposedFramesAsPillow) {
  OrvantaTest::TempFolder Folder;
  const auto Files = MakeCorpus(Folder);
  ASSERT_GE(Files.size(), 11u);
  const std::string Script =
      (std::filesystem::path(__FILE__).parent_path() / "check_gif.py").string();
  for (const std::string& Path : Files) {
    SCOPED_TRACE(Path);
    const TGiflibFile Gif = Slurped(Path);
    ASSERT_NE(Gif, nullptr);
    const int Loop = GiflibLoopCount(*Gif);
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Image.LoadFromFile(Path));
    const std::string Name = std::filesystem::path(Path).stem().string();
    std::string Expect = "size " + std::to_string(Image.ImageWidth()) + " " +
                         std::to_string(Image.ImageHeight()) + "\nloop " +
                         (Loop < 0 ? std::string("none") : std::to_string(Loop)) + "\nframes " +
                         std::to_string(Image.FrameCount()) + "\n";
    for (int I = 1; I <= Image.FrameCount(); ++I) {
      Image.SetFrame(I);
      const std::string Frame = Name + "." + std::to_string(I) + ".rgba";
      Folder.Write(Frame, Rgba(Image));
      // A frame without a control extension has no duration for Pillow (-1: not compared).
      GraphicsControlBlock Control{};
      const bool HasControl = DGifSavedExtensionToGCB(Gif.get(), I - 1, &Control) == GIF_OK;
      const int Duration = HasControl ? Control.DelayTime * 10 : -1;
      Expect += "frame " + std::to_string(Duration) + " " +
                std::to_string(static_cast<int>(Image.Frame(I).Disposal)) + " " + Frame + "\n";
    }
    const std::string ExpectFile = Folder.Write(Name + ".expect", Expect);
    const auto Pillow =
        OrvantaTest::RunChild(ORVANTA_TEST_PYTHON3, {Script, Path, ExpectFile}, {}, "", 60);
    EXPECT_EQ(Pillow.Output, "OK\n");
  }
}

}  // namespace
