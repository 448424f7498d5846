// Unit HGIFImage: the GIF codec. TGIFImage writes one or more bitmaps as a GIF89a file with
// exact palettes (no dithering or colour reduction), the looping extension for animations, a
// graphic control extension for every frame, comments, and LZW-compressed image data. It reads
// GIF87a and GIF89a files into frames of palette indices with their timing, disposal,
// transparency and comments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../framework/Classes.hpp"
#include "../framework/Controls.hpp"
#include "../framework/Graphics.hpp"
#include "../framework/IndexedBitmap.hpp"
#include "../framework/Streams.hpp"
#include "../framework/SysUtils.hpp"
#include "../framework/Timers.hpp"
#include "../platform/Resources.hpp"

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

class TGIFImage;

// What a graphic control extension says about the image that follows it; all zero without
// one (undefined disposal, shortest delay, opaque).
struct TControlExtension {
  uint8_t Packed = 0;  // disposal in bits 2..4, transparency flag in bit 0
  uint16_t Delay = 0;  // hundredths of a second
  uint8_t TransparentIndex = 0;
};

// One image of a GIF file as read: its place, timing and options, and (unless only the
// information was loaded) its picture of palette indices and its transparency mask.
class TFrame : public TObject {
 public:
  explicit TFrame(TGIFImage* AOwner) : FOwner(AOwner) {}

  int Left = 0, Top = 0, Width = 0, Height = 0;  // from the image descriptor
  int BitsPerPixel = 0;  // size of the local colour table as a power of two; 0 without one
  int Delay = 1;         // milliseconds: the control extension's delay x 10, at least 1
  TDisposalType Disposal = dtUndefined;
  bool LocalPalette = false;  // the frame has a colour table of its own
  bool Interlaced = false;
  bool Transparent = false;
  uint8_t TransparentIndex = 0;
  TColor TransparentColor = 0;  // the palette entry TransparentIndex, red in the low byte
  std::string Comment;          // the comment extensions read since the previous image
  // The decoded picture, Width x Height, with the frame's palette (its own or the file's).
  TIndexedBitmap Bitmap;
  // Bit set where the picture is transparent; empty unless Transparent.
  TMaskBitmap Mask;
  // What lay under the frame before it was drawn, kept by a display for dtToPrevious.
  TBitmap SavePicture;
  TMaskBitmap SaveMask;

  TGIFImage* Owner() const { return FOwner; }

  // Reads the image at Pos (image descriptor, local colour table, image data) with the pending
  // control extension, and leaves Pos after it. False, with Pos unchanged, when there is no
  // image at Pos, when its descriptor or colour table is cut off, or when its size is more
  // than its data could fill.
  virtual bool ReadImage(const uint8_t* Data, size_t Size, size_t& Pos,
                         const TPalette& GlobalPalette, const TControlExtension& Control);
  // Decodes the image data at Pos into Bitmap (sized already) and builds Mask; leaves Pos
  // after the data's zero block (or at the end of the file).
  virtual void DecodeImage(const uint8_t* Data, size_t Size, size_t& Pos);

 private:
  TGIFImage* FOwner;
};

// The GIF picture: writer and reader of GIF files, and a control that shows the frames last
// read, still or animated, on the window it is placed on. The HTTP image output creates it
// without an owner or parent only to write; nothing of the display runs then.
class TGIFImage : public TGraphicControl {
 public:
  // 105 x 105, empty, Speed 100, Visible, the animation timer disabled.
  explicit TGIFImage(TComponent* AOwner);
  ~TGIFImage() override;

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

  // Loading. Each replaces the picture. When the data is no GIF file, ReadGIF's false is
  // raised as EAbort (silent), with LastError saying why. A missing file gives false with
  // geFileNotFound. The Info variants read frame geometry, timing and comments only.
  bool LoadFromFile(const std::string& AFileName);
  bool LoadFromStream(TStream& Stream);
  bool LoadInfoFromFile(const std::string& AFileName);
  bool LoadInfoFromStream(TStream& Stream);
  // The module's resource ResName (matched ignoring case) of type "GIF", or "#" and ResID.
  // Never raise: a missing resource or one that does not read empties the picture (ClearAll)
  // and gives false (geResourceNotFound while the resource was not found).
  bool LoadFromResourceName(Platform::HMODULE Instance, const std::string& ResName);
  bool LoadFromResourceID(Platform::HMODULE Instance, int ResID);

  // Parses the file held in the image's stream into frames (none decoded in info-only mode).
  // False when the stream is empty (geInternal), does not start with "GIF", or its picture is
  // larger than the file could fill (geFileFormat). Parsing ends at the trailer, at the end of
  // the data, at a block it does not know, at an image it cannot read, or after MaxGIFFrames
  // images; the frames read until then stay.
  virtual bool ReadGIF();

  // Copies frame Index's options (1-based) into Info, which is zeroed first. After a full load
  // Info.Bitmap is a new bitmap of the frame (the caller owns it) with its transparent pixels
  // in the transparent colour; after an info-only load it is null. geIndexOutOfBounds when
  // Index is not a frame.
  void GetFrameInfo(int Index, TFrameInfo& Info);

  // Empties the picture: the timer stops, no frames, CurrentFrame 1, loop count 1.
  virtual void Clear();
  // Clear, and forgets the file name and the GetBitmap bitmap; repaints.
  virtual void ClearAll();

  // Display. Each setter acts only when the value changes.
  bool Animate() const { return FAnimate; }
  // Starts or stops the animation; stopping goes back to frame 1.
  void SetAnimate(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);  // on: the control takes the picture's size
  bool Center() const { return FCenter; }
  void SetCenter(bool Value);
  int CurrentFrame() const { return FCurrentFrame; }  // 1-based; 0 before anything was loaded
  // Shows frame Index (disposing the one shown); geIndexOutOfBounds outside 1..FrameCount.
  void SetFrame(int Index);
  bool Loop() const { return FLoop; }
  // On: loop for ever whatever the file says; restarts an animation that had stopped.
  void SetLoop(bool Value);
  int Speed() const { return FSpeed; }  // playback speed in percent
  void SetSpeed(int Value);             // values below 1 become 1
  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value);
  bool Tile() const { return FTile; }
  void SetTile(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);  // hides the picture; the control stays
  TNotifyEvent OnChanging;      // before the shown frame changes
  TNotifyEvent OnChange;        // after it changed

  // Frame 1 as a bitmap of its own size, transparent pixels in the transparent colour; owned
  // by the control (reused by the next call). Null while empty or after an info-only load.
  TBitmap* GetBitmap();
  // Draws frame CurrentFrame into the composed picture (saving what it covers first when its
  // disposal restores it later); geIndexOutOfBounds when CurrentFrame is not a frame.
  void SetupBitmap();
  // Applies frame Index's disposal to the composed picture.
  void RemoveBitmap(int Index);
  // The animation timer's tick: disposes the shown frame, draws the next, sets the next tick.
  void OnTrigger(TObject* Sender);
  // The composed picture of the whole logical screen and, when any frame is transparent, its
  // mask (bit set: transparent, what lies behind the control shows).
  const TBitmap& Picture() const { return FPicture; }
  const TMaskBitmap& PictureMask() const { return FMask; }
  const TTimer& AnimationTimer() const { return *FTimer; }

  void PaintMessage(TBitmap& Screen) override;
  void RePaint() override;

  int FrameCount() const { return static_cast<int>(FFrames.size()); }
  TFrame& Frame(int Index) const { return *FFrames.at(static_cast<size_t>(Index - 1)); }
  const std::string& FileName() const { return FFileName; }
  // Loads that file (LoadFromFile).
  void SetFileName(const std::string& Value) { LoadFromFile(Value); }
  int ImageWidth() const { return FImageWidth; }  // logical screen, grown to hold every frame
  int ImageHeight() const { return FImageHeight; }
  const TPalette& GlobalPalette() const { return FGlobalPalette; }
  int BitsPerPixel() const { return FBitsPerPixel; }  // largest colour table, as a power of two
  int LoopCount() const { return FLoopCount; }        // 1 without a looping extension; 0: for ever
  bool AnyTransparent() const { return FAnyTransparent; }
  bool AnyInterlaced() const { return FAnyInterlaced; }
  bool Animated() const { return FrameCount() > 1; }
  bool InfoOnly() const { return FInfoOnly; }

 protected:
  void Paint(TBitmap& Screen) override;
  void PaintFrame(TBitmap& Screen);
  virtual void Changing();
  virtual void Change();

 private:
  bool Load(bool InfoOnly);
  bool LoadFile(const std::string& AFileName, bool InfoOnly);
  void PrepareDisplay();  // after a successful read
  void UpdateOpaque();
  bool NeedsStretch() const;
  unsigned TickFor(int Frame) const;
  // Frame's colours, its transparent pixels in its transparent colour.
  void FrameToBitmap(const TFrame& Frame, TBitmap& Out) const;

  TMemoryStream FStream;  // the file last written, or the file to read
  std::vector<std::unique_ptr<TFrame>> FFrames;
  std::string FFileName;
  int FImageWidth = 0;
  int FImageHeight = 0;
  TPalette FGlobalPalette{};
  int FBitsPerPixel = 0;
  int FLoopCount = 1;
  bool FAnyTransparent = false;
  bool FAnyInterlaced = false;
  bool FInfoOnly = false;

  bool FAnimate = false;
  bool FAutoSize = false;
  bool FCenter = false;
  int FCurrentFrame = 0;
  bool FLoop = false;
  int FSpeed = 100;
  bool FStretch = false;
  bool FTile = false;
  bool FVisible = true;
  bool FEmpty = true;
  int FLoopsDone = 1;
  bool FFirstTick = true;
  bool FCaptureBackground = false;
  TBitmap FPicture;     // the logical screen as composed so far
  TMaskBitmap FMask;    // bit set where FPicture is transparent; only with transparent frames
  TBitmap FBackground;  // what lay under the control when it was last captured
  std::unique_ptr<TBitmap> FBitmap;  // handed out by GetBitmap
  TTimer* FTimer;                    // owned as a component
};

}  // namespace Orvanta
