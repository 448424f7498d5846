// GIF's LZW encoder, writing the bytes of the classic Unix compress: a 5119-slot open-addressing
// hash of (prefix, pixel) strings decides which strings the table keeps, codes grow from the
// initial width up to 12 bits, a clear code follows when the 4096 codes are used up, and the
// codes are packed LSB first in sub-blocks of up to 255 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvanta {

// The bytes of a GIF file being written.
using TGIFBytes = std::vector<char>;

class TLZWEncoder {
 public:
  // Appends the image data of Count colour-table entries (the minimum code size, the code
  // stream in sub-blocks, the zero-length block that ends it) for a table of 2^Bits entries.
  void Encode(TGIFBytes& Out, const uint8_t* Pixels, size_t Count, int Bits);

 private:
  // A slot of either table holds (key << 12) + code + 1 for the string key = prefix +
  // (pixel << 12), or 0 when empty: one load tells a hit, an empty slot and the code.
  using TSlot = uint32_t;

  // The classic table, with its probe order and its one quirk (see ClassicFind).
  static constexpr int ClassicSize = 5120;
  std::array<TSlot, ClassicSize> FClassic;
  // While the quirk cannot matter, a plain set of the strings gives the same answers: a larger
  // table with a multiplicative hash and linear probes, four times sparser and faster.
  static constexpr int FastBits = 14;
  std::array<TSlot, size_t{1} << FastBits> FFast;
  // The strings entered since the last clear, in order, so that the classic table can be
  // built when it is needed.
  std::array<TSlot, 4096> FEntered;

  int ClassicFind(TSlot Mark, uint32_t Key) const;
  void BuildClassic(int FirstCode, int NextCode);
};

}  // namespace Orvanta
