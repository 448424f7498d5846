// The GIF writer: the bytes it writes, checked against the format and against decoders that are
// not ours (giflib's giftext and Pillow).
#include "gif/HGIFImage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

using TPaint = std::function<TColor(int X, int Y)>;

std::unique_ptr<TBitmap> MakeBitmap(int Width, int Height, const TPaint& Paint) {
  auto Bitmap = std::make_unique<TBitmap>(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) Bitmap->SetPixel(X, Y, Paint(X, Y));
  }
  return Bitmap;
}

// A colour of its own for every number below 2^24.
TColor Distinct(int N) {
  return RGB(static_cast<uint8_t>(N * 37), static_cast<uint8_t>(N >> 3), static_cast<uint8_t>(N));
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string S;
  for (int V : Values) S.push_back(static_cast<char>(V));
  return S;
}

std::string SaveToString(TGIFImage& Image, TSaveInfo& Info, bool& Ok) {
  TMemoryStream Stream;
  Ok = Image.SaveToStream(Stream, Info);
  return std::string(static_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

// A GIF taken apart into its blocks, by the format alone.
struct TParsedGIF {
  int ScreenWidth = 0, ScreenHeight = 0, ScreenPacked = 0;
  std::string GlobalTable;
  std::string Order;  // one letter per block: L looping, C comment, G control, I image
  std::string Loop;   // the looping extension, whole
  std::vector<std::string> Comments, Controls;  // comment texts; control blocks' 4 data bytes
  struct TImage {
    int Left, Top, Width, Height, Packed, MinCodeSize;
    std::string LocalTable, Data;
    std::vector<int> SubBlockSizes;
  };
  std::vector<TImage> Images;
  bool Trailer = false;
};

TParsedGIF Parse(const std::string& G) {
  TParsedGIF P;
  size_t Pos = 0;
  auto U8 = [&]() -> int { return Pos < G.size() ? static_cast<uint8_t>(G[Pos++]) : -1; };
  auto U16 = [&] {
    int Low = U8();
    return Low | (U8() << 8);
  };
  auto Take = [&](size_t N) {
    std::string S = G.substr(std::min(Pos, G.size()), N);
    Pos += N;
    return S;
  };
  auto SubBlocks = [&](std::vector<int>* Sizes) {
    std::string Data;
    for (int N = U8(); N > 0; N = U8()) {
      if (Sizes) Sizes->push_back(N);
      Data += Take(static_cast<size_t>(N));
    }
    return Data;
  };
  if (Take(6) != "GIF89a") return P;
  P.ScreenWidth = U16();
  P.ScreenHeight = U16();
  P.ScreenPacked = U8();
  Take(2);
  if (P.ScreenPacked & 0x80) P.GlobalTable = Take(3u << ((P.ScreenPacked & 7) + 1));
  for (;;) {
    const size_t Start = Pos;
    const int Block = U8();
    if (Block == 0x3B) {
      P.Trailer = Pos == G.size();
      return P;
    }
    if (Block == 0x2C) {
      TParsedGIF::TImage I{};
      I.Left = U16(), I.Top = U16(), I.Width = U16(), I.Height = U16(), I.Packed = U8();
      if (I.Packed & 0x80) I.LocalTable = Take(3u << ((I.Packed & 7) + 1));
      I.MinCodeSize = U8();
      I.Data = SubBlocks(&I.SubBlockSizes);
      P.Images.push_back(I);
      P.Order += 'I';
    } else if (Block == 0x21) {
      const int Label = U8();
      const std::string Data = SubBlocks(nullptr);
      if (Label == 0xFE) P.Comments.push_back(Data), P.Order += 'C';
      if (Label == 0xF9) P.Controls.push_back(Data), P.Order += 'G';
      if (Label == 0xFF) P.Loop = G.substr(Start, Pos - Start), P.Order += 'L';
    } else {
      return P;  // no trailer
    }
  }
}

// The LZW codes of one image with the width a decoder reads each at, and the decoder's
// table size when it meets each: the decoder's rules, not the encoder's.
struct TCode {
  int Code, Width, TableSize;
};

std::vector<TCode> ReadCodes(const TParsedGIF::TImage& Image) {
  std::vector<TCode> Codes;
  const int Clear = 1 << Image.MinCodeSize;
  int Width = Image.MinCodeSize + 1, Next = Clear + 2;
  bool First = true;
  size_t Bit = 0;
  while (Bit + static_cast<size_t>(Width) <= Image.Data.size() * 8) {
    int Code = 0;
    for (int I = 0; I < Width; ++I, ++Bit) {
      if (static_cast<uint8_t>(Image.Data[Bit / 8]) >> (Bit % 8) & 1) Code |= 1 << I;
    }
    Codes.push_back({Code, Width, Next});
    if (Code == Clear) {
      Width = Image.MinCodeSize + 1, Next = Clear + 2, First = true;
    } else if (Code == Clear + 1) {
      break;
    } else {
      if (!First && Next < 4096 && ++Next == 1 << Width && Width < 12) ++Width;
      First = false;
    }
  }
  return Codes;
}

// The rest of the file after the last frame: the credit comment (four CR LF separated lines)
// and the trailer.
void ExpectCreditAndTrailer(const TParsedGIF& P) {
  ASSERT_FALSE(P.Comments.empty());
  const std::string& Credit = P.Comments.back();
  EXPECT_EQ(P.Order.back(), 'C');
  int Breaks = 0;
  for (size_t Pos = Credit.find("\r\n"); Pos != std::string::npos;
       Pos = Credit.find("\r\n", Pos + 1))
    ++Breaks;
  EXPECT_EQ(Breaks, 3) << Credit;
  EXPECT_NE(Credit.substr(Credit.size() - 2), "\r\n");
  EXPECT_TRUE(P.Trailer);
}

// Hands the file to giftext and to Pillow: giftext must read it to the end, and Pillow must
// give back the frame count, loop count, delays, disposal and, after each frame, exactly the
// picture the frames make (transparent pixels leave what lay below; transparent on the first
// frame means alpha 0).
void ExpectDecodedByOthers(const std::string& Gif, const TSaveInfo& Info) {
  OrvantaTest::TempFolder Folder;
  const std::string GifFile = Folder.Write("picture.gif", Gif);
  const auto Giftext = OrvantaTest::RunChild(ORVANTA_TEST_GIFTEXT, {GifFile}, {}, "");
  EXPECT_EQ(Giftext.ExitCode, 0);
  const std::string Ending = "GIF file terminated normally.\n";
  EXPECT_TRUE(
      Giftext.Output.size() >= Ending.size() &&
      Giftext.Output.compare(Giftext.Output.size() - Ending.size(), Ending.size(), Ending) == 0)
      << Giftext.Output.substr(Giftext.Output.size() > 300 ? Giftext.Output.size() - 300 : 0);
  if (Info.Count == 0) return;  // Pillow opens only files that hold a picture

  int Width = 0, Height = 0;
  for (int I = 0; I < Info.Count; ++I) {
    const TFrameInfo& F = *Info.Frames[static_cast<size_t>(I)];
    Width = std::max(Width, F.Left + F.Bitmap->Width());
    Height = std::max(Height, F.Top + F.Bitmap->Height());
  }
  std::string Expect = "size " + std::to_string(Width) + " " + std::to_string(Height) + "\n" +
                       "loop " + (Info.Count > 1 ? std::to_string(Info.LoopCount) : "none") +
                       "\nframes " + std::to_string(Info.Count) + "\n";
  std::string Screen(static_cast<size_t>(Width * Height * 4), '\0');
  int Disposal = 0;  // Pillow reports the last disposal other than 0
  for (int I = 0; I < Info.Count; ++I) {
    const TFrameInfo& F = *Info.Frames[static_cast<size_t>(I)];
    for (int Y = 0; Y < F.Bitmap->Height(); ++Y) {
      for (int X = 0; X < F.Bitmap->Width(); ++X) {
        const TColor C = F.Bitmap->Pixel(X, Y);
        if (F.Transparent && C == F.TransparentColor) continue;
        const size_t At = static_cast<size_t>(((F.Top + Y) * Width + F.Left + X) * 4);
        Screen[At] = static_cast<char>(C & 0xFF);
        Screen[At + 1] = static_cast<char>((C >> 8) & 0xFF);
        Screen[At + 2] = static_cast<char>((C >> 16) & 0xFF);
        Screen[At + 3] = static_cast<char>(0xFF);
      }
    }
    if (F.Disposal != dtUndefined) Disposal = F.Disposal;
    const std::string Name = "frame" + std::to_string(I) + ".rgba";
    Folder.Write(Name, Screen);
    Expect += "frame " + std::to_string(((F.Delay / 10) & 0xFFFF) * 10) + " " +
              std::to_string(Disposal) + " " + Name + "\n";
  }
  const std::string ExpectFile = Folder.Write("expect.txt", Expect);
  const std::string Script =
      (std::filesystem::path(__FILE__).parent_path() / "check_gif.py").string();
  const auto Pillow =
      OrvantaTest::RunChild(ORVANTA_TEST_PYTHON3, {Script, GifFile, ExpectFile}, {}, "", 60);
  EXPECT_EQ(Pillow.Output, "OK\n");
  EXPECT_EQ(Pillow.ExitCode, 0);
}

// One frame record with its bitmap.
struct TFrame {
  std::unique_ptr<TBitmap> Bitmap;
  TFrameInfo Info;
  TFrame(int Width, int Height, const TPaint& Paint) : Bitmap(MakeBitmap(Width, Height, Paint)) {
    Info.Bitmap = Bitmap.get();
  }
};

TSaveInfo SaveInfo(std::initializer_list<TFrame*> Frames, bool Global = true) {
  TSaveInfo Info;
  for (TFrame* F : Frames) Info.Frames[static_cast<size_t>(Info.Count++)] = &F->Info;
  Info.GlobalColorTable = Global;
  return Info;
}

TEST(GIFWriter, OnePixelPictureByteForByte) {
  TFrame Pixel(1, 1, [](int, int) { return RGB(10, 20, 30); });
  TSaveInfo Info = SaveInfo({&Pixel});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Image.LastError, geNone);
  const std::string Expected =
      "GIF89a" + Bytes({1, 0, 1, 0, 0x80, 0, 0}) + Bytes({10, 20, 30, 0, 0, 0}) +  // screen
      Bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) +                                      // control
      Bytes({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}) +                                   // image
      Bytes({2, 2, 0x44, 0x01, 0});  // codes clear 4, pixel 0, end 5 in 3 bits each
  EXPECT_EQ(Gif.substr(0, Expected.size()), Expected);
  const std::string Tail = Gif.substr(Expected.size());
  ASSERT_GE(Tail.size(), 5u);
  EXPECT_EQ(Tail.substr(0, 2), "\x21\xFE");
  EXPECT_EQ(static_cast<uint8_t>(Tail[2]), Tail.size() - 5);  // one sub-block, 0x00, 0x3B
  ExpectCreditAndTrailer(Parse(Gif));
  ExpectDecodedByOthers(Gif, Info);
}

TEST(GIFWriter, NoFramesWriteScreenCreditAndTrailer) {
  for (bool Global : {true, false}) {
    SCOPED_TRACE(Global);
    TSaveInfo Info = SaveInfo({}, Global);
    TGIFImage Image(nullptr);
    bool Ok = false;
    const std::string Gif = SaveToString(Image, Info, Ok);
    ASSERT_TRUE(Ok);
    const std::string Screen =
        Global ? Bytes({0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}) : Bytes({0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Gif.substr(0, 6 + Screen.size()), "GIF89a" + Screen);
    const TParsedGIF P = Parse(Gif);
    EXPECT_EQ(P.Order, "C");
    ExpectCreditAndTrailer(P);
    ExpectDecodedByOthers(Gif, Info);
  }
}

// Two frames, the second smaller and placed inside the first, with a table each or one shared.
TEST(GIFWriter, TwoFramesWithLocalOrSharedTables) {
  const TColor A = RGB(255, 0, 0), B = RGB(0, 255, 0), C = RGB(0, 0, 255), D = RGB(9, 9, 9);
  for (bool Global : {false, true}) {
    SCOPED_TRACE(Global);
    TFrame First(3, 2, [&](int X, int) { return X == 0 ? A : X == 1 ? B : C; });
    TFrame Second(2, 2, [&](int X, int Y) { return (X + Y) % 2 ? A : D; });
    First.Info.Delay = 1005;
    Second.Info.Left = 1;
    Second.Info.Delay = 9;
    TSaveInfo Info = SaveInfo({&First, &Second}, Global);
    Info.LoopCount = 3;
    TGIFImage Image(nullptr);
    bool Ok = false;
    const std::string Gif = SaveToString(Image, Info, Ok);
    ASSERT_TRUE(Ok);
    EXPECT_EQ(Info.GlobalColorTable, Global);
    const TParsedGIF P = Parse(Gif);
    EXPECT_EQ(P.ScreenWidth, 3);
    EXPECT_EQ(P.ScreenHeight, 2);
    EXPECT_EQ(P.Order, "LGIGIC");
    EXPECT_EQ(P.Loop, Bytes({0x21, 0xFF, 11}) + "NETSCAPE2.0" + Bytes({3, 1, 3, 0, 0}));
    ASSERT_EQ(P.Images.size(), 2u);
    EXPECT_EQ(P.Controls[0].substr(1, 2), Bytes({100, 0}));  // 1005 ms in hundredths
    EXPECT_EQ(P.Controls[1].substr(1, 2), Bytes({0, 0}));    // 9 ms
    EXPECT_EQ(P.Images[1].Left, 1);
    if (Global) {
      EXPECT_EQ(P.ScreenPacked, 0x81);
      EXPECT_EQ(P.GlobalTable, Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}));
      EXPECT_EQ(P.Images[0].Packed, 0);
      EXPECT_EQ(P.Images[1].Packed, 0);
      EXPECT_EQ(P.Images[1].MinCodeSize, 2);
    } else {
      EXPECT_EQ(P.ScreenPacked, 0);
      EXPECT_EQ(P.GlobalTable, "");
      EXPECT_EQ(P.Images[0].Packed, 0x81);
      EXPECT_EQ(P.Images[0].LocalTable, Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}));
      EXPECT_EQ(P.Images[1].Packed, 0x80);
      EXPECT_EQ(P.Images[1].LocalTable, Bytes({9, 9, 9, 255, 0, 0}));
    }
    ExpectDecodedByOthers(Gif, Info);
  }
}

// The graphic control extension of a two-colour frame: packed byte, delay, transparent index.
TEST(GIFWriter, GraphicControlExtension) {
  const TColor A = RGB(1, 2, 3), B = RGB(4, 5, 6);
  struct TCase {
    int Delay;
    TDisposalType Disposal;
    bool Transparent;
    TColor TransparentColor;
    std::string Expected;  // the four data bytes
  } Cases[] = {
      {1005, dtUndefined, false, B, Bytes({0x00, 100, 0, 0})},
      {9, dtDoNothing, false, B, Bytes({0x04, 0, 0, 0})},
      {2560, dtToBackground, true, B, Bytes({0x09, 0, 1, 1})},
      {0, dtToPrevious, true, A, Bytes({0x0D, 0, 0, 0})},
      {10, dtUndefined, true, RGB(7, 7, 7), Bytes({0x00, 1, 0, 0})},    // colour not in the frame
      {10, dtUndefined, true, B | 0x01000000, Bytes({0x00, 1, 0, 0})},  // not an RGB value
      {700000, dtUndefined, false, A, Bytes({0x00, 0x70, 0x11, 0})},    // 70000 in 16 bits
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Delay);
    TFrame Frame(2, 1, [&](int X, int) { return X ? B : A; });
    Frame.Info.Delay = Case.Delay;
    Frame.Info.Disposal = Case.Disposal;
    Frame.Info.Transparent = Case.Transparent;
    Frame.Info.TransparentColor = Case.TransparentColor;
    TSaveInfo Info = SaveInfo({&Frame});
    TGIFImage Image(nullptr);
    bool Ok = false;
    const std::string Gif = SaveToString(Image, Info, Ok);
    ASSERT_TRUE(Ok);
    const TParsedGIF P = Parse(Gif);
    ASSERT_EQ(P.Controls.size(), 1u);
    EXPECT_EQ(P.Controls[0], Case.Expected);
    ExpectDecodedByOthers(Gif, Info);
  }
}

// A transparent colour that is the 256th colour of a frame lands on entry 255 and stays
// transparent.
TEST(GIFWriter, TransparentColourOnEntry255) {
  TFrame Frame(16, 16, [](int X, int Y) { return Distinct(Y * 16 + X); });
  Frame.Info.Transparent = true;
  Frame.Info.TransparentColor = Distinct(255);
  TSaveInfo Info = SaveInfo({&Frame});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const TParsedGIF P = Parse(Gif);
  EXPECT_EQ(P.ScreenPacked, 0x87);
  ASSERT_EQ(P.Controls.size(), 1u);
  EXPECT_EQ(P.Controls[0], Bytes({0x01, 0, 0, 255}));
  ExpectDecodedByOthers(Gif, Info);
}

// Interlaced rows are visited in the four GIF passes: the palette lists the colours in that
// order, and decoders put the rows back in place.
TEST(GIFWriter, InterlacedFrame) {
  TFrame Frame(2, 10, [](int, int Y) { return RGB(static_cast<uint8_t>(Y * 20), 0, 0); });
  Frame.Info.Interlaced = true;
  TSaveInfo Info = SaveInfo({&Frame});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const TParsedGIF P = Parse(Gif);
  ASSERT_EQ(P.Images.size(), 1u);
  EXPECT_EQ(P.Images[0].Packed, 0x40);
  std::string RowsInPassOrder;
  for (int Row : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) RowsInPassOrder += Bytes({Row * 20, 0, 0});
  EXPECT_EQ(P.GlobalTable.substr(0, 30), RowsInPassOrder);
  EXPECT_EQ(P.GlobalTable.size(), 48u);
  ExpectDecodedByOthers(Gif, Info);
}

TEST(GIFWriter, CommentsInSubBlocksOf255) {
  TFrame Frame(1, 1, [](int, int) { return RGB(0, 0, 0); });
  std::string Comment;
  for (int I = 0; I < 300; ++I) Comment.push_back(static_cast<char>('a' + I % 26));
  Frame.Info.Comment = Comment;
  TSaveInfo Info = SaveInfo({&Frame});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const size_t At = Gif.find("\x21\xFE");
  ASSERT_NE(At, std::string::npos);
  EXPECT_EQ(Gif.substr(At, 3 + 255), "\x21\xFE\xFF" + Comment.substr(0, 255));
  EXPECT_EQ(Gif.substr(At + 3 + 255, 1 + 45 + 1), "\x2D" + Comment.substr(255) + '\0');
  const TParsedGIF P = Parse(Gif);
  EXPECT_EQ(P.Order, "CGIC");
  EXPECT_EQ(P.Comments[0], Comment);
  ExpectDecodedByOthers(Gif, Info);
}

// Random pixels from 200 colours use up the 4096 codes several times: each time the last
// code of the full table and the clear code go out 12 bits wide, and the codes after the
// clear start again at the initial width.
TEST(GIFWriter, FullCodeTableIsClearedAndRestarted) {
  std::mt19937 Random(1234);
  std::vector<int> Pixels(300 * 200);
  for (int& P : Pixels) P = static_cast<int>(Random() % 200);
  TFrame Frame(300, 200, [&](int X, int Y) { return Distinct(Pixels[Y * 300 + X] * 5); });
  TSaveInfo Info = SaveInfo({&Frame});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const TParsedGIF P = Parse(Gif);
  ASSERT_EQ(P.Images.size(), 1u);
  const auto& Data = P.Images[0];
  EXPECT_EQ(Data.MinCodeSize, 8);
  for (size_t I = 0; I + 1 < Data.SubBlockSizes.size(); ++I) EXPECT_EQ(Data.SubBlockSizes[I], 255);
  const std::vector<TCode> Codes = ReadCodes(Data);
  ASSERT_FALSE(Codes.empty());
  EXPECT_EQ(Codes.back().Code, 257);
  int Clears = 0;
  for (size_t I = 1; I + 1 < Codes.size(); ++I) {
    if (Codes[I].Code != 256) continue;
    ++Clears;
    SCOPED_TRACE(I);
    EXPECT_EQ(Codes[I].TableSize, 4096);
    EXPECT_EQ(Codes[I].Width, 12);
    EXPECT_EQ(Codes[I - 1].Width, 12);
    EXPECT_EQ(Codes[I + 1].Width, 9);
  }
  EXPECT_GE(Clears, 2);
  ExpectDecodedByOthers(Gif, Info);
}

// A shared table that overflows on the second frame gives every frame a table of its own;
// the second frame's transparent colour is numbered in its own table.
TEST(GIFWriter, SharedTableFallsBackToLocalTablesFromFrame2) {
  TFrame First(20, 10, [](int X, int Y) { return Distinct(Y * 20 + X); });
  TFrame Second(10, 10, [](int X, int Y) { return Distinct(1000 + Y * 10 + X); });
  First.Info.Delay = 500;
  Second.Info.Delay = 500;
  Second.Info.Transparent = true;
  Second.Info.TransparentColor = Distinct(1000);  // pixel (0,0): entry 200 of a shared table
  TSaveInfo Info = SaveInfo({&First, &Second}, true);
  TGIFImage Image(nullptr);
  bool Ok = false;
  std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  EXPECT_EQ(Image.LastError, geNone);
  EXPECT_FALSE(Info.GlobalColorTable);
  const TParsedGIF P = Parse(Gif);
  EXPECT_EQ(P.ScreenPacked, 0);
  ASSERT_EQ(P.Images.size(), 2u);
  EXPECT_EQ(P.Images[0].Packed, 0x87);  // 200 colours
  EXPECT_EQ(P.Images[1].Packed, 0x86);  // 100 colours
  EXPECT_EQ(P.Controls[1], Bytes({0x01, 50, 0, 0}));
  ExpectDecodedByOthers(Gif, Info);

  // Written again with the cleared flag: the same file.
  bool Again = false;
  EXPECT_EQ(SaveToString(Image, Info, Again), Gif);
}

TEST(GIFWriter, RefusedFramesWriteNothing) {
  const TPaint Colours257 = [](int X, int Y) { return Distinct(Y * 17 + X); };  // on 17 x 16
  const TPaint Colours2 = [](int X, int) { return Distinct(X % 2); };
  struct TCase {
    const char* Name;
    TPaint First, Second;  // Second empty: one frame
    bool Global;
    bool SecondHasBitmap;
    TGIFError Error;
  } Cases[] = {
      {"one frame of 257 colours", Colours257, nullptr, true, true, geTooManyColors},
      {"one frame, own table", Colours257, nullptr, false, true, geTooManyColors},
      {"first of two, shared table", Colours257, Colours2, true, true, geTooManyColors},
      {"second of two, own tables", Colours2, Colours257, false, true, geTooManyColors},
      {"no bitmap, shared table", Colours2, Colours2, true, false, geWindows},
      {"no bitmap, own tables", Colours2, Colours2, false, false, geWindows},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFrame First(17, 16, Case.First);
    TFrame Second(17, 16, Case.Second ? Case.Second : Colours2);
    if (!Case.SecondHasBitmap) Second.Info.Bitmap = nullptr;
    TSaveInfo Info =
        Case.Second ? SaveInfo({&First, &Second}, Case.Global) : SaveInfo({&First}, Case.Global);
    TGIFImage Image(nullptr);
    bool Ok = true;
    EXPECT_EQ(SaveToString(Image, Info, Ok), "");
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Image.LastError, Case.Error);
    EXPECT_EQ(Info.GlobalColorTable, Case.Global);
  }
}

TEST(GIFWriter, SaveToFile) {
  OrvantaTest::TempFolder Folder;
  TFrame Frame(3, 3, [](int X, int Y) { return Distinct(X * Y); });
  TSaveInfo Info = SaveInfo({&Frame});
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const std::string File = Folder.File("saved.gif");
  EXPECT_TRUE(Image.SaveToFile(File, Info));
  EXPECT_EQ(Folder.Read("saved.gif"), Gif);

  // A failed write leaves an empty file behind.
  Frame.Info.Bitmap = nullptr;
  EXPECT_FALSE(Image.SaveToFile(File, Info));
  EXPECT_EQ(Image.LastError, geWindows);
  EXPECT_TRUE(std::filesystem::exists(File));
  EXPECT_EQ(std::filesystem::file_size(File), 0u);
}

// A bitmap without pixels has no first pixel to start the code stream: its data is the clear
// and end codes alone.
TEST(GIFWriter, EmptyBitmap) {
  TBitmap Empty;
  TFrameInfo Frame;
  Frame.Bitmap = &Empty;
  TSaveInfo Info;
  Info.Count = 1;
  Info.Frames[0] = &Frame;
  TGIFImage Image(nullptr);
  bool Ok = false;
  const std::string Gif = SaveToString(Image, Info, Ok);
  ASSERT_TRUE(Ok);
  const TParsedGIF P = Parse(Gif);
  ASSERT_EQ(P.Images.size(), 1u);
  EXPECT_EQ(P.Images[0].MinCodeSize, 2);
  EXPECT_EQ(P.Images[0].Data, Bytes({0x2C}));  // 4 and 5 in 3 bits each
  EXPECT_TRUE(P.Trailer);
}

}  // namespace
