#include "LZWEncoder.hpp"

#include <algorithm>
#include <cstring>

namespace Orvanta {

namespace {
constexpr int HashLimit = 5119;  // classic probes wrap modulo this prime
constexpr int MaxCodes = 4096;   // 12-bit codes
constexpr size_t FullBlock = 255;

// The first slot of a string in the classic table.
int ClassicFirst(uint32_t Key) {
  return static_cast<int>(((Key >> 12) << 4) ^ (Key & 4095));
}
}  // namespace

// The classic slot holding the string Key (Mark being its slot value without the code), or the
// slot where it is to be entered. From the first slot the probe steps back by HashLimit minus
// that slot (by 1 from slot 0), modulo HashLimit. Note the asymmetry kept from the classic
// encoder: the first slot is free only when empty, later slots also when they hold the string
// of prefix 0 followed by pixel 0 (a value of at most 4096), which is then overwritten. That
// string can lose its place this way, and a string past it in a probe can be entered twice:
// this decides which strings the table keeps, and so the bytes written.
inline int TLZWEncoder::ClassicFind(TSlot Mark, uint32_t Key) const {
  int Slot = ClassicFirst(Key);
  TSlot Entry = FClassic[static_cast<size_t>(Slot)];
  if (Entry - Mark < MaxCodes || Entry == 0) return Slot;
  const int Step = Slot == 0 ? 1 : HashLimit - Slot;
  for (;;) {
    Slot -= Step;
    if (Slot < 0) Slot += HashLimit;
    Entry = FClassic[static_cast<size_t>(Slot)];
    if (Entry - Mark < MaxCodes || Entry <= MaxCodes) return Slot;
  }
}

// Fills the classic table with the strings entered since the last clear, in their order. None
// of them is the string of prefix 0 and pixel 0 (it is entered only when absent, and only in
// slot 0 before the classic table is needed) and each is new, so each goes to the first empty
// slot of its probe. Four slots of the probe are looked at together: the work is throughput,
// and a branch per slot would mostly be mispredicted.
void TLZWEncoder::BuildClassic(int FirstCode, int NextCode) {
  FClassic.fill(0);
  for (int Code = FirstCode; Code < NextCode; ++Code) {
    const TSlot Mark = FEntered[static_cast<size_t>(Code - FirstCode)];
    uint32_t Slot = static_cast<uint32_t>(ClassicFirst(Mark >> 12));
    if (FClassic[Slot] != 0) {
      // Stepping back by HashLimit - Slot is stepping on by Slot; from slot 0, back by one.
      const uint32_t Step = Slot == 0 ? HashLimit - 1 : Slot;
      auto Next = [Step](uint32_t From) {
        const uint32_t To = From + Step;
        return To >= HashLimit ? To - HashLimit : To;
      };
      for (;;) {
        const uint32_t Probe[4] = {Next(Slot), Next(Next(Slot)), Next(Next(Next(Slot))),
                                   Next(Next(Next(Next(Slot))))};
        const unsigned Free =
            unsigned{FClassic[Probe[0]] == 0} | unsigned{FClassic[Probe[1]] == 0} << 1 |
            unsigned{FClassic[Probe[2]] == 0} << 2 | unsigned{FClassic[Probe[3]] == 0} << 3;
        if (Free != 0) {
          Slot = Probe[__builtin_ctz(Free)];
          break;
        }
        Slot = Probe[3];
      }
    }
    FClassic[Slot] = Mark + static_cast<uint32_t>(Code);
  }
}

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
  FFast.fill(0);

  // Codes are ORed in above the held bits (at most 7 before a code of at most 12). The whole
  // accumulator is stored each time and the cursor moves past the complete bytes only (the
  // bytes of a little-endian word are in stream order): no branch on how many bytes are
  // complete, which the code widths make hard to predict.
  auto Output = [&](uint32_t Code) __attribute__((always_inline)) {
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

  // The classic table decides which strings the table keeps, through one quirk: its probes
  // take a slot holding the string of prefix 0 and pixel 0 ("string 00") for an empty one,
  // except as their first slot. Its answers to lookups are still those of a plain set of the
  // strings entered: string 00 goes to the first empty slot of its probe, so no string found
  // later lies past it on its own probe, and every string is found where it was entered. What
  // differs is where a new string goes: a probe that reaches string 00 before an empty slot
  // puts the new string there, and string 00 is gone. That can happen only once string 00 sits
  // in a slot that later probes pass, anywhere but slot 0 (no probe comes back to slot 0: from
  // slot S > 0 the probe visits 2S, 3S, ... modulo the prime).
  // So a fast set answers every lookup, string 00 kept beside it; the strings entered are
  // recorded in order. When string 00 is to go elsewhere than slot 0, because another string
  // took it, the classic table is built from the record, and from then until the next clear
  // every new string is also entered there, where the classic probe puts it.
  const int FirstCode = ClearCode + 2;
  bool Classic = false;     // the classic table is kept up to date
  bool Slot0Taken = false;  // classic slot 0 holds a string
  TSlot Entry00 = 0;        // string 00's slot value, 0 while it is not in the table

  Output(static_cast<uint32_t>(ClearCode));
  // An empty picture has no first pixel: its data is just the clear and end codes.
  if (Count > 0) {
    uint32_t Prefix = Pixels[0];
    for (size_t I = 1; I < Count; ++I) {
      const uint32_t C = Pixels[I];
      const uint32_t Key = Prefix + (C << 12);
      // A slot holds this string when its value minus Mark is a code (below 4096).
      const TSlot Mark = (Key << 12) + 1;
      // The prefix spread over the table, mixed with a scatter of the pixel that does not
      // wait for the previous lookup: only a shift and an exclusive or on the chain from one
      // pixel's lookup to the next.
      uint32_t FastSlot = (Prefix << (FastBits - 12)) ^ ((C * 0x9E3779B1u) >> (32 - FastBits));
      TSlot Entry = FFast[FastSlot];
      while (Entry != 0 && Entry - Mark >= MaxCodes) {
        FastSlot = (FastSlot + 1) & (FFast.size() - 1);
        Entry = FFast[FastSlot];
      }
      if (Entry == 0 && Key == 0) Entry = Entry00;
      if (Entry != 0) {
        Prefix = Entry - Mark;
        continue;
      }
      Output(Prefix);
      Widen();
      Prefix = C;
      if (NextCode == MaxCodes) {
        // The table is full: a clear code, still at 12 bits, and the strings start again.
        Output(static_cast<uint32_t>(ClearCode));
        Width = InitWidth;
        MaxCode = (1 << Width) - 1;
        NextCode = FirstCode;
        FFast.fill(0);
        Classic = false;
        Slot0Taken = false;
        Entry00 = 0;
        continue;
      }
      const TSlot Value = Mark + static_cast<uint32_t>(NextCode);
      if (!Classic) {
        if (Key == 0 && Slot0Taken) {
          BuildClassic(FirstCode, NextCode);  // this string not yet among them
          Classic = true;
        } else {
          FEntered[static_cast<size_t>(NextCode - FirstCode)] = Mark;
          if (ClassicFirst(Key) == 0) Slot0Taken = true;
        }
      }
      if (Classic) {
        // The new string is absent, so the probe stops at an empty slot or at string 00.
        const auto Slot = static_cast<size_t>(ClassicFind(Mark, Key));
        if (FClassic[Slot] != 0) Entry00 = 0;
        FClassic[Slot] = Value;
      }
      if (Key == 0) {
        Entry00 = Value;
      } else {
        FFast[FastSlot] = Value;
      }
      ++NextCode;
    }
    Output(Prefix);
    Widen();
  }
  Output(static_cast<uint32_t>(EndCode));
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
