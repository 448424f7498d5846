#include "HGIFImage.hpp"

#include "LZWEncoder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Orvanta {

namespace {

// Four CR LF-separated lines closing every file written.
constexpr char CreditText[] =
    "Picture written by the Orvanta GIF encoder\r\n"
    "Exact colour tables, colours in order of first appearance\r\n"
    "Image data LZW-compressed with variable-width codes\r\n"
    "Made on the web server, no dithering applied";

using TBytes = TGIFBytes;               // the file being written
using TIndices = std::vector<uint8_t>;  // a frame's colour-table entries, pixel by pixel

void Put8(TBytes& Out, unsigned Value) {
  Out.push_back(static_cast<char>(Value));
}

void PutBytes(TBytes& Out, std::initializer_list<uint8_t> Bytes) {
  for (uint8_t Byte : Bytes) Out.push_back(static_cast<char>(Byte));
}

void Put16(TBytes& Out, unsigned Value) {
  Out.push_back(static_cast<char>(Value));
  Out.push_back(static_cast<char>(Value >> 8));
}

// Colour-table size as a power of two for Count entries: 1 for up to 2 entries (none
// included), up to 8 for 129..256.
int TableBits(int Count) {
  int Bits = 1;
  while ((1 << Bits) < Count) ++Bits;
  return Bits;
}

// An exact colour table of at most 256 entries, filled in order of first appearance. The
// entries are unique, so any exact lookup finds the entry a search from entry 0 would find;
// a small open-addressing hash keeps the lookup from growing with the number of colours.
class TColorTable {
 public:
  TColorTable() { Reset(); }

  void Reset() {
    FRgb.fill(0);
    FCount = 0;
    FKeys.fill(EmptyKey);
  }

  int Count() const { return FCount; }

  // The entry holding Color (0x00RRGGBB), appended when absent; -1 when the table is full.
  int Find(uint32_t Color) {
    uint32_t Slot = (Color * 0x9E3779B1u) >> (32 - HashBits);
    for (;;) {
      if (FKeys[Slot] == Color) return FSlots[Slot];
      if (FKeys[Slot] == EmptyKey) break;
      Slot = (Slot + 1) & (HashSize - 1);
    }
    if (FCount == 256) return -1;
    FKeys[Slot] = Color;
    FSlots[Slot] = static_cast<uint8_t>(FCount);
    FRgb[FCount * 3] = static_cast<uint8_t>(Color >> 16);
    FRgb[FCount * 3 + 1] = static_cast<uint8_t>(Color >> 8);
    FRgb[FCount * 3 + 2] = static_cast<uint8_t>(Color);
    return FCount++;
  }

  // The table as written: 2^TableBits entries of red, green, blue; unused entries are black.
  void Write(TBytes& Out) const {
    const size_t Bytes = size_t{3} << TableBits(FCount);
    Out.insert(Out.end(), FRgb.begin(), FRgb.begin() + static_cast<std::ptrdiff_t>(Bytes));
  }

 private:
  static constexpr int HashBits = 10;  // 1024 slots: at most a quarter used
  static constexpr uint32_t HashSize = 1u << HashBits;
  static constexpr uint32_t EmptyKey = 0xFFFFFFFF;  // no colour has a high byte

  std::array<uint8_t, 256 * 3> FRgb;
  int FCount = 0;
  std::array<uint32_t, HashSize> FKeys;
  std::array<uint8_t, HashSize> FSlots;
};

// Indexes one frame into Table: fills Indices in row-visiting order (GIF interlace order for
// an interlaced frame) and sets TransparentIndex to the entry of the first pixel that has the
// frame's transparent colour (-1 when none has). Error tells what failed, or geNone.
bool IndexFrame(const TFrameInfo* Frame, TColorTable& Table, TIndices& Indices,
                int& TransparentIndex, TGIFError& Error) {
  Error = geWindows;
  if (Frame == nullptr || Frame->Bitmap == nullptr) return false;
  const TBitmap& Bitmap = *Frame->Bitmap;
  Error = geTooManyColors;
  TransparentIndex = -1;
  // A colour value with bits above the 24 colour bits matches no pixel.
  const uint32_t TransparentKey =
      (static_cast<uint32_t>(Frame->TransparentColor) & 0xFF000000u) == 0
          ? PixelOf(Frame->TransparentColor)
          : 0xFFFFFFFFu;
  const int Width = Bitmap.Width();
  const int Height = Bitmap.Height();
  Indices.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  uint8_t* Out = Indices.data();
  uint32_t Last = 0xFFFFFFFFu;  // the previous pixel's colour: runs skip the lookup
  uint8_t LastIndex = 0;
  // Last twice, to test two pixels at once. Before the first pixel it matches none: a pixel
  // has no colour bits above the 24 (they are masked off).
  uint64_t LastPair = ~uint64_t{0};
  constexpr uint64_t PairMask = 0x00FFFFFF00FFFFFFu;

  auto IndexRow = [&](int Y) {
    const TPixel* Row = Bitmap.ScanLine(Y);
    int X = 0;
    while (X < Width) {
      // Four more pixels of the last colour are written at once; that is most pixels of a
      // picture with areas of one colour.
      if (Width - X >= 4) {
        uint64_t Front, Back;
        std::memcpy(&Front, Row + X, 8);
        std::memcpy(&Back, Row + X + 2, 8);
        if ((Front & PairMask) == LastPair && (Back & PairMask) == LastPair) {
          std::memset(Out, LastIndex, 4);
          Out += 4;
          X += 4;
          continue;
        }
      }
      const uint32_t Color = Row[X] & 0xFFFFFFu;
      if (Color != Last) {
        const int Index = Table.Find(Color);
        if (Index < 0) return false;
        if (TransparentIndex < 0 && Color == TransparentKey) TransparentIndex = Index;
        Last = Color;
        LastPair = Color | (uint64_t{Color} << 32);
        LastIndex = static_cast<uint8_t>(Index);
      }
      *Out++ = LastIndex;
      ++X;
    }
    return true;
  };

  if (Frame->Interlaced) {
    static constexpr int Start[4] = {0, 4, 2, 1};
    static constexpr int Step[4] = {8, 8, 4, 2};
    for (int Pass = 0; Pass < 4; ++Pass) {
      for (int Y = Start[Pass]; Y < Height; Y += Step[Pass]) {
        if (!IndexRow(Y)) return false;
      }
    }
  } else {
    for (int Y = 0; Y < Height; ++Y) {
      if (!IndexRow(Y)) return false;
    }
  }
  Error = geNone;
  return true;
}

// A comment extension: the text in sub-blocks of 255 bytes, the last one shorter; nothing
// for an empty text.
void WriteComment(TBytes& Out, const std::string& Text) {
  if (Text.empty()) return;
  Put8(Out, 0x21);
  Put8(Out, 0xFE);
  for (size_t Pos = 0; Pos < Text.size(); Pos += 255) {
    const size_t Length = std::min<size_t>(255, Text.size() - Pos);
    Put8(Out, static_cast<unsigned>(Length));
    Out.insert(Out.end(), Text.begin() + static_cast<std::ptrdiff_t>(Pos),
               Text.begin() + static_cast<std::ptrdiff_t>(Pos + Length));
  }
  Put8(Out, 0);
}

}  // namespace

bool TGIFImage::WriteGIF(TSaveInfo& Info) {
  LastError = geInternal;
  FStream.Clear();
  const int Count = Info.Count;
  TBytes Out;
  Out.reserve(4096);
  PutBytes(Out, {'G', 'I', 'F', '8', '9', 'a'});

  // Logical screen: the smallest area holding every frame at its position.
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  for (int I = 0; I < Count; ++I) {
    const TFrameInfo* Frame = Info.Frames[static_cast<size_t>(I)];
    if (Frame == nullptr || Frame->Bitmap == nullptr) continue;
    ScreenWidth = std::max(ScreenWidth, Frame->Left + Frame->Bitmap->Width());
    ScreenHeight = std::max(ScreenHeight, Frame->Top + Frame->Bitmap->Height());
  }

  // Palette pass: the shared table from every frame (or from the first alone when each frame
  // gets a table of its own). A shared table that overflows from the second frame on turns
  // the animation into one with local tables.
  auto Shared = std::make_unique<TColorTable>();
  std::vector<TIndices> Indices(static_cast<size_t>(Count));
  // Per frame, the entry of its transparent colour, or -1 when none of its pixels has it.
  // Kept apart from the entry numbers so that entry 255 can be transparent too.
  std::vector<int> TransparentIndex(static_cast<size_t>(Count), -1);
  for (int I = 0; I < Count; ++I) {
    if (!Info.GlobalColorTable && I > 0) continue;
    const auto Slot = static_cast<size_t>(I);
    if (!IndexFrame(Info.Frames[Slot], *Shared, Indices[Slot], TransparentIndex[Slot], LastError)) {
      if (Info.GlobalColorTable && LastError == geTooManyColors && I > 0) {
        Info.GlobalColorTable = false;
        continue;
      }
      return false;
    }
  }
  const bool LocalTables = Count > 1 && !Info.GlobalColorTable;

  // Logical screen descriptor and the global colour table (none either when no frame is
  // written and the caller asked for no shared table).
  Put16(Out, static_cast<unsigned>(ScreenWidth));
  Put16(Out, static_cast<unsigned>(ScreenHeight));
  if (Count == 1 || Info.GlobalColorTable) {
    Put8(Out, 0x80u | static_cast<unsigned>(TableBits(Shared->Count()) - 1));
    Put8(Out, 0);  // background colour index
    Put8(Out, 0);  // pixel aspect ratio
    Shared->Write(Out);
  } else {
    Put8(Out, 0);
    Put8(Out, 0);
    Put8(Out, 0);
  }

  if (Count > 1) {
    // The looping extension.
    PutBytes(Out,
             {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
    Put16(Out, Info.LoopCount);
    Put8(Out, 0);
  }

  auto Local = std::make_unique<TColorTable>();
  auto Encoder = std::make_unique<TLZWEncoder>();  // large tables: not on the stack
  for (int I = 0; I < Count; ++I) {
    const auto Slot = static_cast<size_t>(I);
    TColorTable* Table = Shared.get();
    if (LocalTables) {
      // A frame indexed before into the shared table gets a fresh transparent entry here
      // too: the old one numbered the shared table's entries.
      Local->Reset();
      if (!IndexFrame(Info.Frames[Slot], *Local, Indices[Slot], TransparentIndex[Slot],
                      LastError)) {
        return false;
      }
      Table = Local.get();
    }
    const TFrameInfo& Frame = *Info.Frames[Slot];
    const TBitmap& Bitmap = *Frame.Bitmap;
    WriteComment(Out, Frame.Comment);

    // Graphic control extension.
    const bool Transparent = Frame.Transparent && TransparentIndex[Slot] >= 0;
    PutBytes(Out, {0x21, 0xF9, 0x04});
    Put8(Out, ((static_cast<unsigned>(Frame.Disposal) & 7u) << 2) | (Transparent ? 1u : 0u));
    Put16(Out, static_cast<unsigned>(Frame.Delay / 10));
    Put8(Out, Transparent ? static_cast<unsigned>(TransparentIndex[Slot]) : 0u);
    Put8(Out, 0);

    // Image descriptor, local table, image data.
    const int Bits = TableBits(Table->Count());
    Put8(Out, 0x2C);
    Put16(Out, static_cast<unsigned>(Frame.Left));
    Put16(Out, static_cast<unsigned>(Frame.Top));
    Put16(Out, static_cast<unsigned>(Bitmap.Width()));
    Put16(Out, static_cast<unsigned>(Bitmap.Height()));
    Put8(Out, (LocalTables ? 0x80u | static_cast<unsigned>(Bits - 1) : 0u) |
                  (Frame.Interlaced ? 0x40u : 0u));
    if (LocalTables) Table->Write(Out);
    Encoder->Encode(Out, Indices[Slot].data(), Indices[Slot].size(), Bits);
    TIndices().swap(Indices[Slot]);  // the frame is written: give its buffer back
  }

  WriteComment(Out, CreditText);
  Put8(Out, 0x3B);
  FStream.Adopt(std::move(Out));  // the file's bytes become the stream's, without a copy
  LastError = geNone;
  return true;
}

bool TGIFImage::SaveToStream(TStream& Stream, TSaveInfo& Info) {
  if (!WriteGIF(Info)) return false;
  FStream.SaveToStream(Stream);
  FStream.Clear();
  LastError = geNone;
  return true;
}

bool TGIFImage::SaveToFile(const std::string& FileName, TSaveInfo& Info) {
  TFileStream File(FileName, fmCreate);
  return SaveToStream(File, Info);
}

}  // namespace Orvanta
