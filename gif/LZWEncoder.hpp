// GIF's LZW encoder, in the manner of the classic Unix compress: a 5120-slot open-addressing
// hash of (prefix, pixel) strings, codes growing from the initial width up to 12 bits, a clear
// code when the 4096 codes are used up, packed LSB first in sub-blocks of up to 255 bytes.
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
  static constexpr int HashSize = 5120;
  // Each slot holds (key << 12) + code + 1 for the string key = prefix + (pixel << 12), or 0
  // when empty: one load tells a hit, an empty slot and the code.
  std::array<uint32_t, HashSize> FSlots;
};

}  // namespace Orvanta
