// The keyed scrambler that hides session-file lines and coded cookie values. It is an
// obfuscation, not a cipher: anyone with the key undoes it. Stored files and cookies depend
// on the exact byte transformation, so it must not change.
#include <cstdint>

#include "HttpEng.hpp"

namespace Orvanta {

namespace {
// The rotation base |Key| mod 827, computed in 64 bits: the most negative 32-bit key then
// has its true absolute value 2147483648 and round-trips like any other key.
unsigned RotationBase(int Key) {
  const int64_t Magnitude = Key < 0 ? -static_cast<int64_t>(Key) : static_cast<int64_t>(Key);
  return static_cast<unsigned>(Magnitude % 827);
}

uint8_t XorByte(int Key, size_t Position) {  // Position counts from 1
  return static_cast<uint8_t>((static_cast<int64_t>(Key) + static_cast<int64_t>(Position)) & 255);
}

// Exchanges the bytes pairwise from the end; with an odd length the first byte stays. Its own
// inverse.
void SwapPairsFromEnd(std::string& S) {
  const size_t L = S.size();
  for (size_t K = 0; K < L / 2; ++K) std::swap(S[L - 1 - 2 * K], S[L - 2 - 2 * K]);
}
}  // namespace

std::string Scramble(const std::string& S, int Key) {
  std::string Out = S;
  SwapPairsFromEnd(Out);
  const unsigned Base = RotationBase(Key);
  for (size_t I = 1; I <= Out.size(); ++I) {
    const uint8_t B = static_cast<uint8_t>(Out[I - 1]) ^ XorByte(Key, I);
    const unsigned R = (Base + I) % 8;
    Out[I - 1] = static_cast<char>(static_cast<uint8_t>((B >> R) | (B << ((8 - R) & 7))));
  }
  return Out;
}

std::string UnScramble(const std::string& S, int Key) {
  std::string Out = S;
  const unsigned Base = RotationBase(Key);
  for (size_t I = 1; I <= Out.size(); ++I) {
    const uint8_t B = static_cast<uint8_t>(Out[I - 1]);
    const unsigned R = (Base + I) % 8;
    const uint8_t Rotated = static_cast<uint8_t>((B << R) | (B >> ((8 - R) & 7)));
    Out[I - 1] = static_cast<char>(Rotated ^ XorByte(Key, I));
  }
  SwapPairsFromEnd(Out);
  return Out;
}

}  // namespace Orvanta
