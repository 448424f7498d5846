// Hand-made GIF files for the reader's tests: every block written as the test says, right or
// wrong, with LZW codes packed at the widths the test gives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OrvantaTest {

class TGIFBuilder {
 public:
  // Header and logical screen; a global table of 2^TableBits entries (grey levels 0, 1, 2...
  // times 40) when TableBits > 0.
  explicit TGIFBuilder(int Width, int Height, int TableBits = 1, const char* Version = "89a") {
    Bytes = std::string("GIF") + Version;
    U16(Width), U16(Height);
    U8(TableBits > 0 ? 0x80 | (TableBits - 1) : 0), U8(0), U8(0);
    if (TableBits > 0) Table(TableBits);
  }

  TGIFBuilder& Control(int Packed, int Delay, int TransparentIndex) {
    U8(0x21), U8(0xF9), U8(4), U8(Packed), U16(Delay), U8(TransparentIndex), U8(0);
    return *this;
  }
  TGIFBuilder& Comment(const std::string& Text) {
    U8(0x21), U8(0xFE);
    SubBlocks(Text);
    return *this;
  }
  TGIFBuilder& Loop(int Count) {
    Bytes += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    U16(Count), U8(0);
    return *this;
  }
  // Image descriptor (with a local table of 2^LocalBits entries when LocalBits > 0), the
  // minimum code size and the code stream in sub-blocks.
  TGIFBuilder& Image(int Left, int Top, int Width, int Height, int MinCodeSize,
                     const std::string& Codes, int LocalBits = 0, bool Interlaced = false) {
    U8(0x2C), U16(Left), U16(Top), U16(Width), U16(Height);
    U8((LocalBits > 0 ? 0x80 | (LocalBits - 1) : 0) | (Interlaced ? 0x40 : 0));
    if (LocalBits > 0) Table(LocalBits, 7);
    U8(MinCodeSize);
    SubBlocks(Codes);
    return *this;
  }
  TGIFBuilder& Raw(const std::string& More) {
    Bytes += More;
    return *this;
  }
  std::string Trailer() const { return Bytes + ";"; }

  // Codes packed least-significant bit first, each (code, width).
  static std::string Pack(const std::vector<std::pair<int, int>>& Codes) {
    std::string Out;
    uint32_t Bits = 0;
    int Held = 0;
    for (auto [Code, Width] : Codes) {
      Bits |= static_cast<uint32_t>(Code) << Held;
      for (Held += Width; Held >= 8; Held -= 8, Bits >>= 8) Out.push_back(static_cast<char>(Bits));
    }
    if (Held > 0) Out.push_back(static_cast<char>(Bits));
    return Out;
  }
  // One pixel code per pixel with a clear before every one (so the width stays), then the end:
  // the simplest valid stream for indices below 2^MinCodeSize.
  static std::string Uncompressed(const std::vector<int>& Pixels, int MinCodeSize) {
    std::vector<std::pair<int, int>> Codes;
    const int Clear = 1 << MinCodeSize;
    for (int Pixel : Pixels)
      Codes.push_back({Clear, MinCodeSize + 1}), Codes.push_back({Pixel, MinCodeSize + 1});
    Codes.push_back({Clear + 1, MinCodeSize + 1});
    return Pack(Codes);
  }

  std::string Bytes;

 private:
  void U8(int V) { Bytes.push_back(static_cast<char>(V)); }
  void U16(int V) { U8(V & 0xFF), U8((V >> 8) & 0xFF); }
  void Table(int Bits, int Step = 40) {
    for (int I = 0; I < (1 << Bits); ++I) U8(I * Step), U8(I * Step), U8(I * Step);
  }
  void SubBlocks(const std::string& Data) {
    for (size_t Pos = 0; Pos < Data.size(); Pos += 255) {
      const std::string Part = Data.substr(Pos, 255);
      U8(static_cast<int>(Part.size()));
      Bytes += Part;
    }
    U8(0);
  }
};

}  // namespace OrvantaTest
