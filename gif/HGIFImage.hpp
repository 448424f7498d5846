// Unit HGIFImage: the GIF codec. TGIFImage writes one or more bitmaps as a GIF89a file with
// exact palettes (no dithering or colour reduction), the looping extension for animations, a
// graphic control extension for every frame, comments, and LZW-compressed image data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "../framework/Classes.hpp"
#include "../framework/Graphics.hpp"
#include "../framework/Streams.hpp"

namespace Orvanta {

// Disposal method of a frame's graphic control extension (the ordinal is the code written).
enum TDisposalType { dtUndefined, dtDoNothing, dtToBackground, dtToPrevious };

// What went wrong in the last operation of a TGIFImage.
enum TGIFError {
  geNone,
  geInternal,          // the write started and did not finish
  geFileFormat,        // not a GIF file (reader)
  geTooManyColors,     // a frame holds more than 256 distinct colours
  geIndexOutOfBounds,  // a frame number outside the picture's frames (reader, display)
  geWindows,           // a frame's pixels could not be fetched (no bitmap)
  geFileNotFound,      // reader
  geResourceNotFound   // reader
};

// One frame's picture and options.
struct TFrameInfo {
  TBitmap* Bitmap = nullptr;  // the frame's picture, owned by the caller; all of it is written
  int Left = 0;               // position on the logical screen (written as 16 bits)
  int Top = 0;
  int Width = 0;   // not read by the writer (callers set it, the reader fills it)
  int Height = 0;  // not read by the writer
  int Delay = 0;   // display time in milliseconds; written in hundredths, truncated
  bool Interlaced = false;
  bool Transparent = false;  // TransparentColor marks the pixels to leave transparent
  TColor TransparentColor = 0;
  TDisposalType Disposal = dtUndefined;
  std::string Comment;  // written ahead of the frame when not empty
};

// Most frames one file holds.
constexpr int MaxGIFFrames = 256;

// The frames handed to the writer.
struct TSaveInfo {
  int Count = 0;  // frames in use, 0..MaxGIFFrames; the caller keeps it in range
  // The frames in display order, the first at index 0; entries from Count on are ignored.
  std::array<TFrameInfo*, MaxGIFFrames> Frames{};
  uint16_t LoopCount = 0;  // written into the looping extension; 0 loops for ever
  // One colour table for all frames, or (false) a table of its own for each frame of an
  // animation. The writer clears it when a shared table overflows from the second frame on.
  bool GlobalColorTable = true;
};

// The GIF picture. This unit holds its writing half; reading and display come with the GIF
// reader and the display control, which keep the same class, stream and LastError.
class TGIFImage : public TComponent {
 public:
  explicit TGIFImage(TComponent* AOwner) : TComponent(AOwner) {}

  // The last operation's error: the writer sets geInternal when it starts, geWindows while it
  // fetches a frame's pixels, geTooManyColors while it builds a palette, geNone when done.
  TGIFError LastError = geNone;

  // Writes Info as a GIF file into the image's own memory stream (emptied first). False when a
  // frame has no bitmap (geWindows) or too many colours (geTooManyColors). May clear
  // Info.GlobalColorTable; changes nothing else.
  virtual bool WriteGIF(TSaveInfo& Info);

  // WriteGIF, then copies the file to Stream (which receives nothing on failure) and empties
  // the image's stream. Errors of Stream itself are raised.
  bool SaveToStream(TStream& Stream, TSaveInfo& Info);
  // Creates (or truncates) FileName and saves into it; a failed write leaves an empty file.
  // Raises EFOpenError when the file cannot be created.
  bool SaveToFile(const std::string& FileName, TSaveInfo& Info);

 private:
  TMemoryStream FStream;  // the file last written (and, with the reader, the file to read)
};

}  // namespace Orvanta
