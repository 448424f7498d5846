#include "LZWDecoder.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Orvanta {

namespace {

constexpr int MaxCodes = 4096;  // 12-bit codes

// Codes are packed least-significant bit first. Bytes enter a 64-bit accumulator so that a
// code needs at most one refill; a code whose bits are not all there is the end of the data.
class TCodeReader {
 public:
  TCodeReader(const uint8_t* Data, size_t Length) : FData(Data), FEnd(Data + Length) {}

  // The next code of Width bits, or -1 at the end of the data.
  int Read(int Width) {
    if (FHeld < Width) {
      if (FEnd - FData >= 8) {
        // Whole bytes up to 56 held bits in one load (the machine is little-endian, as the
        // code stream is).
        uint64_t Word;
        std::memcpy(&Word, FData, 8);
        const int Take = (63 - FHeld) / 8;
        FBits |= (Word & ((uint64_t{1} << (Take * 8)) - 1)) << FHeld;
        FData += Take;
        FHeld += Take * 8;
      } else {
        while (FHeld <= 56 && FData < FEnd) {
          FBits |= static_cast<uint64_t>(*FData++) << FHeld;
          FHeld += 8;
        }
        if (FHeld < Width) return -1;
      }
    }
    const int Code = static_cast<int>(FBits & ((1u << Width) - 1));
    FBits >>= Width;
    FHeld -= Width;
    return Code;
  }

 private:
  const uint8_t* FData;
  const uint8_t* FEnd;
  uint64_t FBits = 0;
  int FHeld = 0;
};

// Where the next pixels go: the rows in the order they arrive (natural or interlaced).
class TRowWriter {
 public:
  TRowWriter(TIndexedBitmap& Picture, bool Interlaced)
      : FPicture(Picture), FWidth(Picture.Width()), FHeight(Picture.Height()) {
    if (Interlaced) {
      static constexpr int Start[4] = {0, 4, 2, 1};
      static constexpr int Step[4] = {8, 8, 4, 2};
      FOrder.reserve(static_cast<size_t>(FHeight));
      for (int Pass = 0; Pass < 4; ++Pass) {
        for (int Y = Start[Pass]; Y < FHeight; Y += Step[Pass]) FOrder.push_back(Y);
      }
    }
    FRow = FHeight > 0 ? FPicture.ScanLine(RowAt(0)) : nullptr;
  }

  bool Full() const { return FRowIndex >= FHeight; }
  size_t Written() const { return FWritten; }

  // Writes the string ending in Code (Length pixels, built backwards through Prefix).
  void Put(int Code, int Length, const uint16_t* Prefix, const uint8_t* Suffix) {
    if (FX + Length <= FWidth) {
      // The whole string fits in the current row: write it in place, last pixel first.
      uint8_t* Out = FRow + FX + Length;
      for (int I = 0; I < Length; ++I) {
        *--Out = Suffix[Code];
        Code = Prefix[Code];
      }
      Advance(Length);
      return;
    }
    uint8_t* String = FString;
    for (int I = Length; I > 0;) {
      String[--I] = Suffix[Code];
      Code = Prefix[Code];
    }
    for (int Done = 0; Done < Length && !Full();) {
      const int Part = std::min(Length - Done, FWidth - FX);
      std::memcpy(FRow + FX, String + Done, static_cast<size_t>(Part));
      Done += Part;
      Advance(Part);
    }
  }

 private:
  int RowAt(int Index) const { return FOrder.empty() ? Index : FOrder[static_cast<size_t>(Index)]; }

  void Advance(int Count) {
    FX += Count;
    FWritten += static_cast<size_t>(Count);
    if (FX < FWidth) return;
    FX = 0;
    if (++FRowIndex < FHeight) FRow = FPicture.ScanLine(RowAt(FRowIndex));
  }

  TIndexedBitmap& FPicture;
  const int FWidth;
  const int FHeight;
  std::vector<int> FOrder;  // interlaced: the row of each arriving row
  uint8_t* FRow;
  int FRowIndex = 0;
  int FX = 0;
  size_t FWritten = 0;
  uint8_t FString[MaxCodes];  // a string that spans rows, built before it is copied out
};

}  // namespace

size_t DecodeLZW(const uint8_t* Data, size_t Length, int MinCodeSize, bool Interlaced,
                 TIndexedBitmap& Picture) {
  if (MinCodeSize < 2 || MinCodeSize > 8 || Picture.Width() <= 0 || Picture.Height() <= 0) {
    return 0;
  }
  // The string of code c is Suffix[c] preceded by the string of Prefix[c]; every entry's prefix
  // is an older entry, so a chain is at most Lengths[c] long and always ends at a pixel code.
  uint16_t Prefix[MaxCodes];
  uint8_t Suffix[MaxCodes];
  uint8_t First[MaxCodes];  // the first pixel of each string
  uint16_t Lengths[MaxCodes];
  const int ClearCode = 1 << MinCodeSize;
  const int EndCode = ClearCode + 1;
  for (int C = 0; C < ClearCode; ++C) {
    Prefix[C] = 0;
    Suffix[C] = static_cast<uint8_t>(C);
    First[C] = static_cast<uint8_t>(C);
    Lengths[C] = 1;
  }

  TCodeReader Codes(Data, Length);
  TRowWriter Rows(Picture, Interlaced);
  int Width = MinCodeSize + 1;
  int Limit = ClearCode * 2;
  int NextCode = ClearCode + 2;
  int Previous = -1;  // none since the last clear
  while (!Rows.Full()) {
    const int Code = Codes.Read(Width);
    if (Code < 0 || Code == EndCode) break;
    if (Code == ClearCode) {
      Width = MinCodeSize + 1;
      Limit = ClearCode * 2;
      NextCode = ClearCode + 2;
      Previous = -1;
      continue;
    }
    if (Previous < 0) {
      if (Code >= ClearCode) break;  // the first code after a clear must be a pixel
      Rows.Put(Code, 1, Prefix, Suffix);
      Previous = Code;
      continue;
    }
    if (Code > NextCode || (Code == NextCode && NextCode >= MaxCodes)) break;
    if (NextCode < MaxCodes) {
      // The new entry is the previous string and the first pixel of this one; for a code
      // that is this very entry, that pixel is the previous string's first.
      const uint8_t Pixel = Code == NextCode ? First[Previous] : First[Code];
      Prefix[NextCode] = static_cast<uint16_t>(Previous);
      Suffix[NextCode] = Pixel;
      First[NextCode] = First[Previous];
      Lengths[NextCode] = static_cast<uint16_t>(Lengths[Previous] + 1);
      if (++NextCode == Limit && Limit < MaxCodes) {
        Limit *= 2;
        ++Width;
      }
    }
    Rows.Put(Code, Lengths[Code], Prefix, Suffix);
    Previous = Code;
  }
  return Rows.Written();
}

}  // namespace Orvanta
