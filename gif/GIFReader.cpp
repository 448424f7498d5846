// The reading half of unit HGIFImage: GIF87a and GIF89a files parsed into frames. Every byte
// comes from outside: each read is checked against the end of the data, and no picture is
// allocated larger than the file's bytes could fill.
#include <algorithm>
#include <cstring>

#include "../framework/SysUtils.hpp"
#include "../platform/Files.hpp"
#include "HGIFImage.hpp"
#include "LZWDecoder.hpp"

namespace Orvanta {

namespace {

// The most pixels Length bytes of LZW codes can produce. The k-th code after a clear stands
// for at most k pixels (each table entry is one pixel longer than an older one) and at most
// 4096; codes are at least 3 bits wide (minimum code size 2) and widen as the table fills. One
// run without clears is the most a stream can make of its bits, since a clear costs a code and
// starts the strings short again.
uint64_t PixelsCodesCanFill(uint64_t Length) {
  // Codes K .. K + N - 1 stand for at most K + ... + (K + N - 1) pixels below 4096 each.
  auto Sum = [](uint64_t K, uint64_t N) { return N * (2 * K + N - 1) / 2; };
  uint64_t Bits = Length * 8;
  uint64_t Pixels = 0;
  uint64_t K = 1;
  // Three 3-bit codes (the first adds no entry), then 2^(w-1) codes of each width w up to 11.
  for (int Width = 3; Width < 12; ++Width) {
    const uint64_t Count = Width == 3 ? 3 : uint64_t{1} << (Width - 1);
    const uint64_t N = std::min(Count, Bits / static_cast<uint64_t>(Width));
    Pixels += Sum(K, N);
    if (N < Count) return Pixels;
    Bits -= N * static_cast<uint64_t>(Width);
    K += N;
  }
  // 12-bit codes from then on: longer strings up to 4096 pixels, then 4096 each.
  const uint64_t N = Bits / 12;
  const uint64_t Growing = std::min(N, 4096 - K);
  return Pixels + Sum(K, Growing) + (N - Growing) * 4096;
}
// Pictures up to these sizes are always accepted, so that a cut-off file or a small image on a
// large screen still loads; beyond them the file's own size must account for the pixels.
constexpr uint64_t FramePixelsAlwaysAllowed = uint64_t{1} << 12;
constexpr uint64_t ScreenPixelsAlwaysAllowed = uint64_t{1} << 22;

bool Has(size_t Size, size_t Pos, size_t Count) {
  return Pos <= Size && Size - Pos >= Count;
}

unsigned Get16(const uint8_t* P) {
  return static_cast<unsigned>(P[0] | (P[1] << 8));
}

// Walks the data sub-blocks at Pos up to and past their zero block (or to the end of a cut-off
// file), appending their bytes to Out when given. Returns the number of data bytes.
size_t ReadSubBlocks(const uint8_t* Data, size_t Size, size_t& Pos, std::vector<uint8_t>* Out) {
  size_t Total = 0;
  while (Pos < Size) {
    const size_t Length = Data[Pos++];
    if (Length == 0) break;
    const size_t Available = std::min(Length, Size - Pos);
    if (Out != nullptr) Out->insert(Out->end(), Data + Pos, Data + Pos + Available);
    Total += Available;
    Pos += Available;
  }
  return Total;
}

// A colour table of 2^Bits entries at Pos, as pixels; the other entries black.
void ReadPalette(const uint8_t* Table, int Bits, TPalette& Palette) {
  Palette.fill(0);
  for (int I = 0; I < (1 << Bits); ++I) {
    const uint8_t* Entry = Table + I * 3;
    Palette[static_cast<size_t>(I)] = (TPixel{Entry[0]} << 16) | (TPixel{Entry[1]} << 8) | Entry[2];
  }
}

TDisposalType DisposalOf(uint8_t Packed) {
  switch ((Packed >> 2) & 7) {
    case 0:
      return dtUndefined;
    case 1:
      return dtDoNothing;
    case 3:
      return dtToPrevious;
    default:
      return dtToBackground;
  }
}

}  // namespace

bool TFrame::ReadImage(const uint8_t* Data, size_t Size, size_t& Pos, const TPalette& GlobalPalette,
                       const TControlExtension& Control) {
  size_t At = Pos;
  if (!Has(Size, At, 10) || Data[At] != 0x2C) return false;
  const uint8_t* Descriptor = Data + At + 1;
  At += 10;
  Left = static_cast<int>(Get16(Descriptor));
  Top = static_cast<int>(Get16(Descriptor + 2));
  Width = static_cast<int>(Get16(Descriptor + 4));
  Height = static_cast<int>(Get16(Descriptor + 6));
  const uint8_t Packed = Descriptor[8];
  LocalPalette = (Packed & 0x80) != 0;
  Interlaced = (Packed & 0x40) != 0;
  BitsPerPixel = 0;
  Bitmap.Palette = GlobalPalette;
  if (LocalPalette) {
    BitsPerPixel = (Packed & 7) + 1;
    const size_t TableBytes = size_t{3} << BitsPerPixel;
    if (!Has(Size, At, TableBytes)) return false;
    ReadPalette(Data + At, BitsPerPixel, Bitmap.Palette);
    At += TableBytes;
  }
  Disposal = DisposalOf(Control.Packed);
  Delay = std::max(Control.Delay * 10, 1);
  Transparent = (Control.Packed & 1) != 0;
  TransparentIndex = Control.TransparentIndex;
  TransparentColor = ColorOf(Bitmap.Palette[TransparentIndex]);

  // The size must be one the image data could fill (or small): a few bytes claiming
  // gigabytes are refused before anything is allocated.
  size_t DataEnd = std::min(At + 1, Size);  // after the minimum code size
  const size_t DataBytes = ReadSubBlocks(Data, Size, DataEnd, nullptr);
  const uint64_t Pixels = uint64_t(Width) * uint64_t(Height);
  if (Pixels > std::max(FramePixelsAlwaysAllowed, PixelsCodesCanFill(DataBytes))) return false;

  if (Owner() == nullptr || !Owner()->InfoOnly()) {
    if (Disposal == dtToPrevious) {
      SavePicture.SetSize(Width, Height);
      SaveMask.SetSize(Width, Height);
    }
    Bitmap.SetSize(Width, Height);
    DecodeImage(Data, Size, At);
  }
  Pos = DataEnd;
  return true;
}

void TFrame::DecodeImage(const uint8_t* Data, size_t Size, size_t& Pos) {
  // A file cut off before the image data leaves every pixel at index 0; the mask is built
  // all the same, so that a transparent frame always has one.
  if (Pos < Size) {
    const int MinCodeSize = Data[Pos++];
    std::vector<uint8_t> Codes;
    ReadSubBlocks(Data, Size, Pos, &Codes);
    DecodeLZW(Codes.data(), Codes.size(), MinCodeSize, Interlaced, Bitmap);
  }
  if (!Transparent) {
    Mask.SetSize(0, 0);
    return;
  }
  Mask.SetSize(Width, Height);
  for (int Y = 0; Y < Height; ++Y) {
    const uint8_t* Row = Bitmap.ScanLine(Y);
    uint8_t* Bits = Mask.ScanLine(Y);
    for (int X = 0; X < Width; ++X) {
      if (Row[X] == TransparentIndex) Bits[X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7));
    }
  }
}

void TGIFImage::Clear() {
  FEmpty = true;
  FTimer->SetEnabled(false);
  while (!FFrames.empty()) FFrames.pop_back();  // last first
  FCurrentFrame = 1;
  FLoopsDone = 1;
  FFirstTick = true;
  FStream.SetPosition(0);
  FImageWidth = FImageHeight = 0;
  FGlobalPalette.fill(0);
  FBitsPerPixel = 0;
  FLoopCount = 1;
  FAnyTransparent = FAnyInterlaced = false;
}

void TGIFImage::ClearAll() {
  Clear();
  FFileName.clear();
  FBitmap.reset();
  FPicture.SetSize(0, 0);
  FMask.SetSize(0, 0);
  FBackground.SetSize(0, 0);
  SetOpaque(false);
  Invalidate();
}

bool TGIFImage::ReadGIF() {
  Clear();
  LastError = geFileFormat;
  // The stream holds the file to read; it is emptied once the frames are built.
  const auto* Data = static_cast<const uint8_t*>(FStream.Memory());
  const auto Size = static_cast<size_t>(FStream.Size());
  if (Size == 0) {
    LastError = geInternal;
    return false;
  }
  if (!Has(Size, 0, 3) || std::memcmp(Data, "GIF", 3) != 0) return false;
  if (!Has(Size, 0, 13)) return false;  // no logical screen descriptor
  const unsigned ScreenWidth = Get16(Data + 6);
  const unsigned ScreenHeight = Get16(Data + 8);
  const uint8_t ScreenPacked = Data[10];
  size_t Pos = 13;
  if (ScreenPacked & 0x80) {
    FBitsPerPixel = (ScreenPacked & 7) + 1;
    const size_t TableBytes = size_t{3} << FBitsPerPixel;
    if (Has(Size, Pos, TableBytes)) ReadPalette(Data + Pos, FBitsPerPixel, FGlobalPalette);
    Pos = std::min(Pos + TableBytes, Size);
  }

  TControlExtension Control;
  std::string Comment;
  bool Done = false;
  while (!Done && Pos < Size) {
    switch (Data[Pos]) {
      case 0x2C: {
        if (FrameCount() == MaxGIFFrames) {
          Done = true;
          break;
        }
        auto Frame = std::make_unique<TFrame>(this);
        if (!Frame->ReadImage(Data, Size, Pos, FGlobalPalette, Control)) {
          Done = true;
          break;
        }
        FBitsPerPixel = std::max(FBitsPerPixel, Frame->BitsPerPixel);
        FAnyTransparent = FAnyTransparent || Frame->Transparent;
        FAnyInterlaced = FAnyInterlaced || Frame->Interlaced;
        Frame->Comment = std::move(Comment);
        Comment.clear();
        Control = TControlExtension{};
        FFrames.push_back(std::move(Frame));
        break;
      }
      case 0x21: {
        if (!Has(Size, Pos, 2)) {
          Done = true;
          break;
        }
        const uint8_t Label = Data[Pos + 1];
        Pos += 2;
        switch (Label) {
          case 0x01:  // plain text: its header block and its text are skipped alike
            ReadSubBlocks(Data, Size, Pos, nullptr);
            break;
          case 0xF9:  // graphic control: block of 4 (packed, delay, transparent index)
            if (Has(Size, Pos, 5) && Data[Pos] >= 4) {
              Control.Packed = Data[Pos + 1];
              Control.Delay = static_cast<uint16_t>(Get16(Data + Pos + 2));
              Control.TransparentIndex = Data[Pos + 4];
            }
            ReadSubBlocks(Data, Size, Pos, nullptr);
            break;
          case 0xFE: {  // comment: comments before one image add up
            std::vector<uint8_t> Text;
            ReadSubBlocks(Data, Size, Pos, &Text);
            Comment.append(Text.begin(), Text.end());
            break;
          }
          case 0xFF: {  // application: the looping extension's count, the rest skipped
            const bool Looping = Has(Size, Pos, 12) && Data[Pos] == 11 &&
                                 std::memcmp(Data + Pos + 1, "NETSCAPE2.0", 11) == 0;
            if (Looping) {
              Pos += 12;
              if (Has(Size, Pos, 4) && Data[Pos] >= 3 && Data[Pos + 1] == 1) {
                FLoopCount = static_cast<int>(Get16(Data + Pos + 2));
              }
            }
            ReadSubBlocks(Data, Size, Pos, nullptr);
            break;
          }
          default:
            Done = true;
        }
        break;
      }
      default:  // the trailer, or a block this reader does not know
        Done = true;
    }
  }

  // The picture covers the logical screen and every frame at its place.
  uint64_t Width = ScreenWidth;
  uint64_t Height = ScreenHeight;
  for (const auto& Frame : FFrames) {
    Width = std::max<uint64_t>(Width, uint64_t(Frame->Left) + uint64_t(Frame->Width));
    Height = std::max<uint64_t>(Height, uint64_t(Frame->Top) + uint64_t(Frame->Height));
  }
  if (Width * Height > std::max(ScreenPixelsAlwaysAllowed, PixelsCodesCanFill(Size))) {
    Clear();
    FStream.Clear();
    return false;
  }
  FImageWidth = static_cast<int>(Width);
  FImageHeight = static_cast<int>(Height);
  FStream.Clear();
  PrepareDisplay();
  LastError = geNone;
  return true;
}

bool TGIFImage::Load(bool InfoOnly) {
  FInfoOnly = InfoOnly;
  if (!ReadGIF()) throw EAbort();
  return true;
}

bool TGIFImage::LoadFile(const std::string& AFileName, bool InfoOnly) {
  if (!Platform::FileExists(AFileName)) {
    LastError = geFileNotFound;
    return false;
  }
  FFileName = AFileName;
  FStream.LoadFromFile(AFileName);
  return Load(InfoOnly);
}

bool TGIFImage::LoadFromFile(const std::string& AFileName) {
  return LoadFile(AFileName, false);
}

bool TGIFImage::LoadInfoFromFile(const std::string& AFileName) {
  return LoadFile(AFileName, true);
}

bool TGIFImage::LoadFromStream(TStream& Stream) {
  FStream.LoadFromStream(Stream);
  return Load(false);
}

bool TGIFImage::LoadInfoFromStream(TStream& Stream) {
  FStream.LoadFromStream(Stream);
  return Load(true);
}

bool TGIFImage::LoadFromResourceName(Platform::HMODULE Instance, const std::string& ResName) {
  LastError = geResourceNotFound;
  FFileName.clear();
  try {
    std::string Bytes;
    if (!Platform::FindResource(Instance, ResName, "GIF", Bytes)) {
      ClearAll();
      LastError = geResourceNotFound;
      return false;
    }
    FStream.Clear();
    FStream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return Load(false);
  } catch (const std::exception&) {
    const TGIFError Error = LastError;
    ClearAll();
    LastError = Error;
    return false;
  }
}

bool TGIFImage::LoadFromResourceID(Platform::HMODULE Instance, int ResID) {
  return LoadFromResourceName(Instance, "#" + std::to_string(ResID));
}

void TGIFImage::GetFrameInfo(int Index, TFrameInfo& Info) {
  Info = TFrameInfo{};
  if (Index < 1 || Index > FrameCount()) {
    LastError = geIndexOutOfBounds;
    return;
  }
  const TFrame& Source = Frame(Index);
  Info.Left = Source.Left;
  Info.Top = Source.Top;
  Info.Width = Source.Width;
  Info.Height = Source.Height;
  Info.Delay = Source.Delay;
  Info.Interlaced = Source.Interlaced;
  Info.Transparent = Source.Transparent;
  Info.Disposal = Source.Disposal;
  Info.Comment = Source.Comment;
  if (FInfoOnly) return;
  auto Bitmap = std::make_unique<TBitmap>();
  FrameToBitmap(Source, *Bitmap);
  if (Source.Transparent) Info.TransparentColor = Source.TransparentColor;
  Info.Bitmap = Bitmap.release();
}

}  // namespace Orvanta
