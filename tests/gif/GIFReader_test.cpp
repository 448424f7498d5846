// The GIF reader: files our writer made read back unchanged, hand-made files with each rule of
// the format, and hostile files that must fail safely.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gif/GIFBuilder.hpp"
#include "gif/HGIFImage.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;
using OrvantaTest::TGIFBuilder;

namespace {

// Loads Bytes; false when the load raised EAbort.
bool Load(TGIFImage& Image, const std::string& Bytes, bool InfoOnly = false) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  try {
    return InfoOnly ? Image.LoadInfoFromStream(Stream) : Image.LoadFromStream(Stream);
  } catch (const EAbort&) {
    return false;
  }
}

std::vector<int> Indices(const TFrame& Frame) {
  std::vector<int> Out;
  for (int Y = 0; Y < Frame.Bitmap.Height(); ++Y) {
    for (int X = 0; X < Frame.Bitmap.Width(); ++X) Out.push_back(Frame.Bitmap.ScanLine(Y)[X]);
  }
  return Out;
}

std::vector<TColor> Colors(const TBitmap& Bitmap) {
  std::vector<TColor> Out;
  for (int Y = 0; Y < Bitmap.Height(); ++Y) {
    for (int X = 0; X < Bitmap.Width(); ++X) Out.push_back(Bitmap.Pixel(X, Y));
  }
  return Out;
}

std::unique_ptr<TBitmap> Painted(int Width, int Height, int Seed) {
  auto Bitmap = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      const int N = (X * 7 + Y * 13 + Seed * 31) % 40;
      Bitmap->SetPixel(X, Y,
                       RGB(static_cast<uint8_t>(N * 6), static_cast<uint8_t>(255 - N * 5),
                           static_cast<uint8_t>(Seed * 50)));
    }
  }
  return Bitmap;
}

std::string Written(TSaveInfo& Info) {
  TGIFImage Writer(nullptr);
  TMemoryStream Out;
  EXPECT_TRUE(Writer.SaveToStream(Out, Info));
  return std::string(static_cast<const char*>(Out.Memory()), static_cast<size_t>(Out.Size()));
}

// Three frames exercising what the writer can say: positions, delays, disposal, interlace,
// transparency, comments, local or shared tables.
struct TAnimation {
  std::vector<std::unique_ptr<TBitmap>> Bitmaps;
  std::vector<TFrameInfo> Frames;
  TSaveInfo Info;

  explicit TAnimation(bool GlobalTable) {
    const int Sizes[3][2] = {{23, 17}, {9, 30}, {1, 1}};
    Frames.resize(3);
    for (int I = 0; I < 3; ++I) {
      Bitmaps.push_back(Painted(Sizes[I][0], Sizes[I][1], I));
      TFrameInfo& F = Frames[static_cast<size_t>(I)];
      F.Bitmap = Bitmaps.back().get();
      F.Left = I * 5;
      F.Top = I * 3;
      F.Delay = 70 + I * 10;
      F.Disposal = static_cast<TDisposalType>(I + 1);
      F.Interlaced = I == 1;
      F.Comment = I == 0 ? "first frame" : "";
      Info.Frames[static_cast<size_t>(I)] = &F;
    }
    // Frame 2 is transparent where it shows its first pixel's colour.
    Frames[1].Transparent = true;
    Frames[1].TransparentColor = Bitmaps[1]->Pixel(0, 0);
    Info.Count = 3;
    Info.LoopCount = 4;
    Info.GlobalColorTable = GlobalTable;
  }
};

TEST(GIFReader, ReadsBackWhatTheWriterWrote) {
  for (bool GlobalTable : {true, false}) {
    SCOPED_TRACE(GlobalTable ? "shared table" : "local tables");
    TAnimation Animation(GlobalTable);
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, Written(Animation.Info)));
    EXPECT_EQ(Image.LastError, geNone);
    ASSERT_EQ(Image.FrameCount(), 3);
    EXPECT_EQ(Image.LoopCount(), 4);
    EXPECT_EQ(Image.ImageWidth(), 23);  // the writer's screen: the largest right and bottom edges
    EXPECT_EQ(Image.ImageHeight(), 33);
    EXPECT_TRUE(Image.AnyTransparent());
    EXPECT_TRUE(Image.AnyInterlaced());
    for (int I = 1; I <= 3; ++I) {
      SCOPED_TRACE(I);
      const TFrameInfo& Source = Animation.Frames[static_cast<size_t>(I - 1)];
      TFrameInfo Info;
      Image.GetFrameInfo(I, Info);
      std::unique_ptr<TBitmap> Bitmap(Info.Bitmap);
      ASSERT_NE(Bitmap, nullptr);
      EXPECT_EQ(Colors(*Bitmap), Colors(*Source.Bitmap));
      EXPECT_EQ(Info.Left, Source.Left);
      EXPECT_EQ(Info.Top, Source.Top);
      EXPECT_EQ(Info.Width, Source.Bitmap->Width());
      EXPECT_EQ(Info.Height, Source.Bitmap->Height());
      EXPECT_EQ(Info.Delay, Source.Delay);
      EXPECT_EQ(Info.Disposal, Source.Disposal);
      EXPECT_EQ(Info.Interlaced, Source.Interlaced);
      EXPECT_EQ(Info.Transparent, Source.Transparent);
      EXPECT_EQ(Info.Comment, Source.Comment);
      EXPECT_EQ(Image.Frame(I).LocalPalette, !GlobalTable);
    }
    TFrameInfo Info;
    Image.GetFrameInfo(2, Info);
    delete Info.Bitmap;
    EXPECT_EQ(Info.TransparentColor, Animation.Frames[1].TransparentColor);
    // The mask marks exactly the pixels of the transparent colour.
    const TFrame& Frame = Image.Frame(2);
    for (int Y = 0; Y < Frame.Height; ++Y) {
      for (int X = 0; X < Frame.Width; ++X) {
        EXPECT_EQ(Frame.Mask.Bit(X, Y),
                  Animation.Bitmaps[1]->Pixel(X, Y) == Animation.Frames[1].TransparentColor);
      }
    }
  }
}

// Strings as long as the code table allows: a single colour over millions of pixels makes
// the longest prefix chains there are, and a noisy picture refills the table many times.
TEST(GIFReader, LongChainsAndTableRestarts) {
  TBitmap Solid(2000, 1500);
  Solid.Fill(RGB(10, 20, 30));
  TBitmap Noise(300, 200);
  uint32_t State = 1;
  for (int Y = 0; Y < 200; ++Y) {
    for (int X = 0; X < 300; ++X) {
      State = State * 1103515245u + 12345u;
      Noise.SetPixel(X, Y, RGB(static_cast<uint8_t>(State >> 24), 0, 0));
    }
  }
  for (TBitmap* Source : {&Solid, &Noise}) {
    TFrameInfo Frame;
    Frame.Bitmap = Source;
    TSaveInfo Info;
    Info.Count = 1;
    Info.Frames[0] = &Frame;
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, Written(Info)));
    TFrameInfo Read;
    Image.GetFrameInfo(1, Read);
    std::unique_ptr<TBitmap> Bitmap(Read.Bitmap);
    EXPECT_EQ(Colors(*Bitmap), Colors(*Source));
  }
}

TEST(GIFReader, FileWithoutExtensionsAndDefaults) {
  // GIF87a, no control extension, no looping extension.
  const std::string File = TGIFBuilder(2, 1, 1, "87a")
                               .Image(0, 0, 2, 1, 2, TGIFBuilder::Uncompressed({1, 0}, 2))
                               .Trailer();
  TGIFImage Image(nullptr);
  ASSERT_TRUE(Load(Image, File));
  ASSERT_EQ(Image.FrameCount(), 1);
  const TFrame& Frame = Image.Frame(1);
  EXPECT_EQ(Frame.Delay, 1);
  EXPECT_EQ(Frame.Disposal, dtUndefined);
  EXPECT_FALSE(Frame.Transparent);
  EXPECT_TRUE(Frame.Mask.Empty());
  EXPECT_EQ(Image.LoopCount(), 1);
  EXPECT_EQ(Indices(Frame), (std::vector<int>{1, 0}));
  EXPECT_EQ(Frame.Bitmap.Palette[1], PixelOf(RGB(40, 40, 40)));
}

TEST(GIFReader, ExtensionsBeforeAnImage) {
  const std::string Pixel = TGIFBuilder::Uncompressed({0}, 2);
  // Disposal codes: 0 undefined, 1 nothing, 2 background, 3 previous, 4..7 background.
  const TDisposalType Expected[8] = {dtUndefined,    dtDoNothing,    dtToBackground,
                                     dtToPrevious,   dtToBackground, dtToBackground,
                                     dtToBackground, dtToBackground};
  TGIFBuilder Builder(1, 1);
  Builder.Loop(0).Comment("one ").Comment("two");
  for (int Code = 0; Code < 8; ++Code)
    Builder.Control(Code << 2, Code * 3, 1).Image(0, 0, 1, 1, 2, Pixel);
  Builder.Comment("after the last image");
  TGIFImage Image(nullptr);
  ASSERT_TRUE(Load(Image, Builder.Trailer()));
  EXPECT_EQ(Image.LoopCount(), 0);
  ASSERT_EQ(Image.FrameCount(), 8);
  EXPECT_EQ(Image.Frame(1).Comment, "one two");
  EXPECT_EQ(Image.Frame(2).Comment, "");
  for (int Code = 0; Code < 8; ++Code) {
    EXPECT_EQ(Image.Frame(Code + 1).Disposal, Expected[Code]);
    EXPECT_EQ(Image.Frame(Code + 1).Delay, std::max(Code * 30, 1));
  }
}

TEST(GIFReader, InterlacedRowsComeOutInNaturalOrder) {
  // Rows arrive in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; each row's pixel is its row number.
  const std::vector<int> Arrival = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  const std::string File =
      TGIFBuilder(1, 10, 4)
          .Image(0, 0, 1, 10, 4, TGIFBuilder::Uncompressed(Arrival, 4), 0, true)
          .Trailer();
  TGIFImage Image(nullptr);
  ASSERT_TRUE(Load(Image, File));
  EXPECT_EQ(Indices(Image.Frame(1)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(GIFReader, InfoOnlyListsFramesWithoutPictures) {
  TAnimation Animation(false);
  TGIFImage Image(nullptr);
  ASSERT_TRUE(Load(Image, Written(Animation.Info), true));
  EXPECT_TRUE(Image.InfoOnly());
  ASSERT_EQ(Image.FrameCount(), 3);
  for (int I = 1; I <= 3; ++I) {
    TFrameInfo Info;
    Image.GetFrameInfo(I, Info);
    EXPECT_EQ(Info.Bitmap, nullptr);
    EXPECT_EQ(Info.Delay, Animation.Frames[static_cast<size_t>(I - 1)].Delay);
    EXPECT_EQ(Info.Left, Animation.Frames[static_cast<size_t>(I - 1)].Left);
    EXPECT_EQ(Info.Comment, Animation.Frames[static_cast<size_t>(I - 1)].Comment);
    EXPECT_EQ(Image.Frame(I).Bitmap.Width(), 0);
  }
  for (int Index : {0, 4, -1}) {
    Image.LastError = geNone;
    TFrameInfo Info;
    Info.Delay = 99;
    Image.GetFrameInfo(Index, Info);
    EXPECT_EQ(Image.LastError, geIndexOutOfBounds);
    EXPECT_EQ(Info.Delay, 0);
  }
}

TEST(GIFReader, NotAGIFOrNoFile) {
  TGIFImage Image(nullptr);
  EXPECT_FALSE(Load(Image, ""));
  EXPECT_EQ(Image.LastError, geInternal);
  EXPECT_FALSE(Load(Image, "PNG\x89 not a picture"));
  EXPECT_EQ(Image.LastError, geFileFormat);
  EXPECT_FALSE(Load(Image, "GIF89a\x01"));  // no logical screen
  EXPECT_EQ(Image.LastError, geFileFormat);
  EXPECT_FALSE(Image.LoadFromFile("/nonexistent/picture.gif"));
  EXPECT_EQ(Image.LastError, geFileNotFound);
  EXPECT_FALSE(Image.LoadInfoFromFile("/nonexistent/picture.gif"));
  EXPECT_EQ(Image.LastError, geFileNotFound);
}

TEST(GIFReader, LoadsFromFile) {
  TAnimation Animation(true);
  OrvantaTest::TempFolder Folder;
  const std::string Path = Folder.Write("a.gif", Written(Animation.Info));
  TGIFImage Image(nullptr);
  EXPECT_TRUE(Image.LoadFromFile(Path));
  EXPECT_EQ(Image.FileName(), Path);
  EXPECT_EQ(Image.FrameCount(), 3);
  EXPECT_THROW(Image.LoadFromFile(Folder.Write("b.gif", "not a picture")), EAbort);
  TGIFImage Other(nullptr);
  Other.SetFileName(Path);
  EXPECT_EQ(Other.FrameCount(), 3);
}

TEST(GIFReader, LoadsFromModuleResources) {
  TAnimation Animation(true);
  const Platform::HMODULE Module = Platform::ModuleOf(reinterpret_cast<const void*>(&Load));
  ASSERT_NE(Module, 0u);
  Platform::RegisterResource(Module, "SPINNER", "GIF", Written(Animation.Info));
  Platform::RegisterResource(Module, "#7", "gif", Written(Animation.Info));
  Platform::RegisterResource(Module, "BROKEN", "GIF", "not a picture");
  TGIFImage Image(nullptr);
  EXPECT_TRUE(Image.LoadFromResourceName(Module, "spinner"));
  EXPECT_EQ(Image.FrameCount(), 3);
  EXPECT_TRUE(Image.LoadFromResourceID(Module, 7));
  EXPECT_EQ(Image.FrameCount(), 3);
  EXPECT_FALSE(Image.LoadFromResourceName(Module, "MISSING"));
  EXPECT_EQ(Image.LastError, geResourceNotFound);
  EXPECT_EQ(Image.FrameCount(), 0);
  EXPECT_TRUE(Image.LoadFromResourceName(Module, "SPINNER"));
  EXPECT_FALSE(Image.LoadFromResourceName(Module, "BROKEN"));  // caught, not raised
  EXPECT_EQ(Image.LastError, geFileFormat);
  EXPECT_EQ(Image.FrameCount(), 0);
  EXPECT_FALSE(Image.LoadFromResourceName(Module + 1, "SPINNER"));  // another module's
  for (const char* Name : {"SPINNER", "#7", "BROKEN"})
    Platform::UnregisterResource(Module, Name, "GIF");
}

// Hostile image data: each case must load without touching memory it does not own and give
// the pixels the rules say (pixels never decoded keep index 0).
TEST(GIFReader, CorruptCodeStreamsStopDecoding) {
  struct TCase {
    const char* Name;
    int MinCodeSize;
    std::string Data;
    std::vector<int> Pixels;  // the 4 x 1 frame's indices
  };
  const TCase Cases[] = {
      {"valid", 2, TGIFBuilder::Pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 3}}), {1, 2, 1, 2}},
      {"code beyond the table",
       2,
       TGIFBuilder::Pack({{4, 3}, {1, 3}, {7, 3}, {1, 3}}),
       {1, 0, 0, 0}},
      {"code just made after a string",
       2,
       TGIFBuilder::Pack({{4, 3}, {1, 3}, {2, 3}, {7, 3}}),
       {1, 2, 2, 2}},
      {"code just made (KwKwK)", 2, TGIFBuilder::Pack({{4, 3}, {3, 3}, {6, 3}}), {3, 3, 3, 0}},
      {"first code is a string", 2, TGIFBuilder::Pack({{4, 3}, {6, 3}, {1, 3}}), {0, 0, 0, 0}},
      {"end code first", 2, TGIFBuilder::Pack({{5, 3}, {1, 3}}), {0, 0, 0, 0}},
      {"leading clears skipped",
       2,
       TGIFBuilder::Pack({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {5, 3}}),
       {2, 0, 0, 0}},
      {"no data", 2, "", {0, 0, 0, 0}},
      {"a code cut off", 2, std::string("\x0C", 1), {1, 0, 0, 0}},
      {"code size 0", 0, TGIFBuilder::Pack({{1, 1}, {0, 1}}), {0, 0, 0, 0}},
      {"code size 1", 1, TGIFBuilder::Pack({{2, 2}, {1, 2}, {1, 2}}), {0, 0, 0, 0}},
      {"code size 9", 9, TGIFBuilder::Pack({{512, 10}, {300, 10}}), {0, 0, 0, 0}},
      {"code size 12", 12, TGIFBuilder::Pack({{4096, 13}, {1, 13}}), {0, 0, 0, 0}},
      {"code size 255", 255, "\xFF\xFF\xFF\xFF", {0, 0, 0, 0}},
      {"more pixels than the frame",
       2,
       TGIFBuilder::Uncompressed({1, 1, 1, 1, 1, 1, 1, 1}, 2),
       {1, 1, 1, 1}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string File =
        TGIFBuilder(4, 1, 2).Image(0, 0, 4, 1, Case.MinCodeSize, Case.Data).Trailer();
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, File));
    ASSERT_EQ(Image.FrameCount(), 1);
    EXPECT_EQ(Indices(Image.Frame(1)), Case.Pixels);
  }
}

TEST(GIFReader, PalettesMissingOrTooSmall) {
  // Index 200 with a 2-entry table and with no table at all: black, never a read past a table.
  const std::string Data = TGIFBuilder::Uncompressed({200, 1}, 8);
  for (int TableBits : {1, 0}) {
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(2, 1, TableBits).Image(0, 0, 2, 1, 8, Data).Trailer()));
    TFrameInfo Info;
    Image.GetFrameInfo(1, Info);
    std::unique_ptr<TBitmap> Bitmap(Info.Bitmap);
    EXPECT_EQ(Indices(Image.Frame(1)), (std::vector<int>{200, 1}));
    EXPECT_EQ(Colors(*Bitmap),
              (std::vector<TColor>{RGB(0, 0, 0), TableBits ? RGB(40, 40, 40) : RGB(0, 0, 0)}));
  }
  // A transparent index beyond the table: the mask still marks it.
  TGIFImage Image(nullptr);
  ASSERT_TRUE(
      Load(Image, TGIFBuilder(2, 1).Control(1, 0, 200).Image(0, 0, 2, 1, 8, Data).Trailer()));
  EXPECT_TRUE(Image.Frame(1).Mask.Bit(0, 0));
  EXPECT_FALSE(Image.Frame(1).Mask.Bit(1, 0));
}

TEST(GIFReader, SizesTheFileCannotJustify) {
  const std::string Pixel = TGIFBuilder::Uncompressed({1}, 2);
  {
    // A frame partly outside the logical screen grows the picture to hold it.
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(4, 4).Image(3, 2, 5, 6, 2, Pixel).Trailer()));
    EXPECT_EQ(Image.ImageWidth(), 8);
    EXPECT_EQ(Image.ImageHeight(), 8);
    EXPECT_EQ(Indices(Image.Frame(1))[0], 1);
  }
  {
    // A frame 65535 x 65535 with three bytes of data is refused; the frame before it stays.
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(4, 4)
                                .Image(0, 0, 1, 1, 2, Pixel)
                                .Image(0, 0, 65535, 65535, 2, Pixel)
                                .Image(0, 0, 1, 1, 2, Pixel)
                                .Trailer()));
    EXPECT_EQ(Image.FrameCount(), 1);
    EXPECT_EQ(Image.ImageWidth(), 4);
  }
  {
    // The same frame is refused in info-only mode too, so both modes agree.
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(4, 4).Image(0, 0, 65535, 65535, 2, Pixel).Trailer(), true));
    EXPECT_EQ(Image.FrameCount(), 0);
  }
  for (const std::string& File :
       {TGIFBuilder(65535, 65535).Image(0, 0, 1, 1, 2, Pixel).Trailer(),
        TGIFBuilder(1, 1).Image(65535, 65535, 1, 1, 2, Pixel).Trailer()}) {
    // A 30-odd-byte file whose screen would take gigabytes to show is not a picture.
    TGIFImage Image(nullptr);
    EXPECT_FALSE(Load(Image, File));
    EXPECT_EQ(Image.LastError, geFileFormat);
    EXPECT_EQ(Image.FrameCount(), 0);
  }
  {
    // Zero-sized frames are kept, with empty pictures.
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(4, 4)
                                .Control(1, 0, 0)
                                .Image(0, 0, 0, 7, 2, Pixel)
                                .Image(1, 1, 5, 0, 2, Pixel)
                                .Trailer()));
    ASSERT_EQ(Image.FrameCount(), 2);
    TFrameInfo Info;
    Image.GetFrameInfo(1, Info);
    std::unique_ptr<TBitmap> Bitmap(Info.Bitmap);
    EXPECT_TRUE(Bitmap->Empty());
  }
}

TEST(GIFReader, BlockStructureLimits) {
  const std::string Pixel = TGIFBuilder::Uncompressed({1}, 2);
  {
    // More than 256 images: the rest is ignored.
    TGIFBuilder Builder(1, 1);
    for (int I = 0; I < 300; ++I) Builder.Image(0, 0, 1, 1, 2, Pixel);
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, Builder.Trailer()));
    EXPECT_EQ(Image.FrameCount(), MaxGIFFrames);
  }
  {
    // An unknown block or extension label ends parsing; the frames before it stay.
    for (const std::string& Stop : {std::string("\x99"), std::string("\x21\x42\x00")}) {
      TGIFImage Image(nullptr);
      ASSERT_TRUE(Load(Image, TGIFBuilder(1, 1)
                                  .Image(0, 0, 1, 1, 2, Pixel)
                                  .Raw(Stop)
                                  .Image(0, 0, 1, 1, 2, Pixel)
                                  .Trailer()));
      EXPECT_EQ(Image.FrameCount(), 1);
    }
  }
  {
    // Endless extension chains: a megabyte of comments and control extensions, and a comment
    // whose sub-blocks never end, are read to the end of the data and no further.
    TGIFBuilder Builder(1, 1);
    while (Builder.Bytes.size() < (1u << 20))
      Builder.Comment("x").Control(4, 1, 0).Raw("\x21\x01\x00");
    Builder.Raw(std::string("\x21\xFE") + std::string(5000, '\x07'));
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, Builder.Bytes));
    EXPECT_EQ(Image.FrameCount(), 0);
  }
  {
    // A control extension with a short block reads as none; the image after it stays.
    TGIFImage Image(nullptr);
    ASSERT_TRUE(Load(Image, TGIFBuilder(1, 1)
                                .Raw(std::string("\x21\xF9\x02\x0D\x05\x00", 6))
                                .Image(0, 0, 1, 1, 2, Pixel)
                                .Trailer()));
    ASSERT_EQ(Image.FrameCount(), 1);
    EXPECT_EQ(Image.Frame(1).Delay, 1);
  }
}

// Every prefix of a valid animated, transparent, interlaced file loads (or, before the screen
// descriptor is complete, is refused) and never yields more than the whole file's frames;
// every frame whose data is complete in the prefix has the whole file's pixels.
TEST(GIFReader, TruncationAtEveryOffset) {
  TAnimation Animation(false);
  const std::string File = Written(Animation.Info);
  TGIFImage Whole(nullptr);
  ASSERT_TRUE(Load(Whole, File));
  int LastCount = 0;
  for (size_t Cut = 0; Cut < File.size(); ++Cut) {
    TGIFImage Image(nullptr);
    const bool Loaded = Load(Image, File.substr(0, Cut));
    EXPECT_EQ(Loaded, Cut >= 13) << Cut;
    EXPECT_LE(Image.FrameCount(), 3);
    EXPECT_GE(Image.FrameCount(), LastCount) << Cut;
    // All frames but the last are complete in the prefix; the last may be cut, but has a
    // picture of its size and, when transparent, a mask.
    for (int I = 1; I <= Image.FrameCount(); ++I) {
      if (I < Image.FrameCount()) {
        EXPECT_EQ(Indices(Image.Frame(I)), Indices(Whole.Frame(I))) << Cut;
      }
      TFrameInfo Info;
      Image.GetFrameInfo(I, Info);
      std::unique_ptr<TBitmap> Bitmap(Info.Bitmap);
      ASSERT_NE(Bitmap, nullptr);
      EXPECT_EQ(Bitmap->Width(), Whole.Frame(I).Width);
      EXPECT_EQ(Image.Frame(I).Mask.Empty(), !Image.Frame(I).Transparent) << Cut;
    }
    LastCount = Image.FrameCount();
  }
}

}  // namespace
