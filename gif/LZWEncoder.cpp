#include "LZWEncoder.hpp"

#include <algorithm>
#include <cstring>

namespace Orvanta {

namespace {
constexpr int HashLimit = 5119;  // probes wrap modulo this prime
constexpr int MaxCodes = 4096;   // 12-bit codes
constexpr size_t FullBlock = 255;
}  // namespace

void TLZWEncoder::Encode(TGIFBytes& Out, const uint8_t* Pixels, size_t Count, int Bits) {
  const int MinCodeSize = std::max(Bits, 2);
  Out.push_back(static_cast<char>(MinCodeSize));
  // Room ahead for the worst case: one 12-bit code per pixel plus the clears and the end, and
  // a length byte per sub-block. Reserved, not filled: every byte is written once.
  const size_t MostCodeBytes = (Count + Count / 3000 + 8) * 3 / 2 + 16;
  Out.reserve(Out.size() + MostCodeBytes + MostCodeBytes / FullBlock + 2);

  const int InitWidth = MinCodeSize + 1;
  const int ClearCode = 1 << MinCodeSize;
  const int EndCode = ClearCode + 1;
  int NextCode = ClearCode + 2;
  int Width = InitWidth;
  int MaxCode = (1 << Width) - 1;
  uint64_t Accumulator = 0;  // the low Held bits are pending output, the rest zero
  int Held = 0;
  // The codes gather in a staging block; each sub-block goes into Out with its length byte in
  // front as soon as its 255 bytes are there. The 8 bytes written at up to 254 bytes in stay
  // inside the block's spare bytes.
  char Block[FullBlock + 8];
  char* Cursor = Block;
  auto EmitFullBlock = [&] {
    Out.push_back(static_cast<char>(FullBlock));
    Out.insert(Out.end(), Block, Block + FullBlock);
    const size_t Rest = static_cast<size_t>(Cursor - (Block + FullBlock));
    std::memmove(Block, Block + FullBlock, Rest);
    Cursor = Block + Rest;
  };
  FSlots.fill(0);

  // Codes are ORed in above the held bits (at most 7 before a code of at most 12). The whole
  // accumulator is stored each time and the cursor moves past the complete bytes only (the
  // bytes of a little-endian word are in stream order): no branch on how many bytes are
  // complete, which the code widths make hard to predict.
  auto Output = [&](int Code) __attribute__((always_inline)) {
    Accumulator |= static_cast<uint64_t>(Code) << Held;
    Held += Width;
    std::memcpy(Cursor, &Accumulator, 8);
    const int Complete = Held >> 3;
    Cursor += Complete;
    Accumulator >>= Complete * 8;
    Held -= Complete * 8;
    if (Cursor >= Block + FullBlock) EmitFullBlock();
  };
  // After each code the width follows the table: one bit wider once the next code passes the
  // largest code of the current width; at 12 bits the limit is the table size, so the width
  // never passes 12.
  auto Widen = [&] {
    if (NextCode > MaxCode) {
      ++Width;
      MaxCode = Width == 12 ? MaxCodes : (1 << Width) - 1;
    }
  };

  Output(ClearCode);
  // An empty picture has no first pixel: its data is just the clear and end codes.
  if (Count > 0) {
    uint32_t Prefix = Pixels[0];
    for (size_t I = 1; I < Count; ++I) {
      const uint32_t C = Pixels[I];
      // A slot holds this string when Entry - Mark is a code (below 4096).
      const uint32_t Mark = ((Prefix + (C << 12)) << 12) + 1;
      int Slot = static_cast<int>((C << 4) ^ Prefix);
      uint32_t Entry = FSlots[Slot];
      if (Entry - Mark < MaxCodes) {
        Prefix = Entry - Mark;
        continue;
      }
      if (Entry != 0) {
        // Secondary probe. Note the asymmetry kept from the classic encoder: the first slot
        // is free only when empty, later slots also when they hold the string of prefix 0
        // followed by pixel 0 (an entry of at most 4096), which is then overwritten. This
        // decides which strings the table keeps and so the bytes written.
        const int Step = Slot == 0 ? 1 : HashLimit - Slot;
        for (;;) {
          Slot -= Step;
          if (Slot < 0) Slot += HashLimit;
          Entry = FSlots[Slot];
          if (Entry - Mark < MaxCodes || Entry <= MaxCodes) break;
        }
        if (Entry - Mark < MaxCodes) {
          Prefix = Entry - Mark;
          continue;
        }
      }
      Output(static_cast<int>(Prefix));
      Widen();
      Prefix = C;
      if (NextCode < MaxCodes) {
        FSlots[Slot] = Mark + static_cast<uint32_t>(NextCode++);
      } else {
        // The table is full: a clear code, still at 12 bits, and the strings start again.
        FSlots.fill(0);
        NextCode = ClearCode + 2;
        Output(ClearCode);
        Width = InitWidth;
        MaxCode = (1 << Width) - 1;
      }
    }
    Output(static_cast<int>(Prefix));
    Widen();
  }
  Output(EndCode);
  // The remaining bits, the last byte padded with zeros, then the last, shorter sub-block.
  if (Held > 0) {
    *Cursor++ = static_cast<char>(Accumulator);
    if (Cursor == Block + FullBlock) EmitFullBlock();
  }
  if (Cursor > Block) {
    Out.push_back(static_cast<char>(Cursor - Block));
    Out.insert(Out.end(), Block, Cursor);
  }
  Out.push_back(0);  // the zero-length block ending the image data
}

}  // namespace Orvanta
