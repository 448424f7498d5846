/*
 * Implements the streams: TStream builds Size, whole-buffer reads and writes and copying out of
 * the virtual Read, Write and Seek. The memory streams work through a raw pointer FMemory and size
 * FSize, and TMemoryStream owns that block as a vector, so it calls SetPointer after every change
 * to it. THandleStream passes reads, writes and seeks to a file descriptor, flushing buffered
 * write bytes first, so the file sees them in call order. TFileStream opens or creates the file,
 * takes the lock the share mode asks for, and only then truncates.
 */
#include "Streams.hpp"

#include <algorithm>
#include <cstring>

#include "../platform/Files.hpp"
#include "SysUtils.hpp"

namespace Orvanta {

int64_t TStream::Size() {
  // Seeks to the end to learn the size, then back to where it was, so the position is unchanged.
  int64_t Here = Seek(0, soCurrent);
  int64_t End = Seek(0, soEnd);
  Seek(Here, soBeginning);
  return End;
}

void TStream::SetSize(int64_t) {
  throw Exception("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  char* P = static_cast<char*>(Buffer);
  // Read may move fewer bytes than asked, so this loops; a 0 (end) or -1 (failure) before Count
  // bytes arrive raises.
  while (Count > 0) {
    int64_t N = Read(P, Count);
    if (N <= 0) throw Exception("Stream read error");
    P += N;
    Count -= N;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw Exception("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 copies the whole source: it is rewound first, so bytes before its current position are
  // copied too.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  int64_t Total = Count;
  char Chunk[32768];
  while (Count > 0) {
    // Chunks are at most 32768 bytes, e.g. 70000 bytes go as 32768, 32768 and 4464.
    int64_t N = std::min<int64_t>(Count, sizeof Chunk);
    Source.ReadBuffer(Chunk, N);
    WriteBuffer(Chunk, N);
    Count -= N;
  }
  return Total;
}

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  int64_t N = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(N));
  FPosition += N;
  return N;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      break;
    case soCurrent:
      FPosition += Offset;
      break;
    case soEnd:
      FPosition = FSize + Offset;
      break;
  }
  // Only a negative position is clamped; one past FSize stays, and Read there returns 0.
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

void TCustomMemoryStream::SetPointer(void* Ptr, int64_t Size) {
  FMemory = static_cast<char*>(Ptr);
  FSize = Size;
}

void TCustomMemoryStream::SaveToStream(TStream& Stream) const {
  if (FSize > 0) Stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream Stream(FileName, fmCreate);
  SaveToStream(Stream);
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t End = FPosition + Count;
  // Writing past the end grows the stream and the resize zero-fills any gap, e.g. 2 bytes written
  // at position 10 of an empty stream give size 12 with 10 zero bytes first.
  if (End > FSize) SetSize(End);
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = End;
  return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (static_cast<size_t>(NewSize) > FStorage.capacity()) {
    // Grow geometrically so that a response written in many small pieces is copied
    // O(log n) times, not once per piece.
    FStorage.reserve(std::max<size_t>(static_cast<size_t>(NewSize), FStorage.capacity() * 2));
  }
  FStorage.resize(static_cast<size_t>(NewSize));
  // reserve and resize can move the vector's data, so FMemory is refreshed after each of them.
  SetPointer(FStorage.data(), NewSize);
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FStorage.clear();
  SetPointer(FStorage.data(), 0);
  FPosition = 0;
}

void TMemoryStream::Adopt(std::vector<char>&& Bytes) {
  FStorage = std::move(Bytes);
  SetPointer(FStorage.data(), static_cast<int64_t>(FStorage.size()));
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t Count = Stream.Size();
  SetSize(Count);
  if (Count > 0) Stream.ReadBuffer(FMemory, Count);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(Stream);
}

THandleStream::~THandleStream() {
  FlushBuffer();
}

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Buffered bytes go out first, so a read never skips data written before it.
  FlushBuffer();
  return Platform::ReadFromFile(FHandle, Buffer, static_cast<size_t>(Count));
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  size_t Length = static_cast<size_t>(Count);
  if (FBufferCapacity > 0) {
    // When the new bytes do not fit beside the buffered ones, the buffer is written out first; a
    // failed flush returns -1.
    if (FBuffer.size() + Length > FBufferCapacity && !FlushBuffer()) return -1;
    // Pieces smaller than the capacity are buffered; larger ones go straight to the handle after
    // the flush, keeping byte order.
    if (Length < FBufferCapacity) {
      FBuffer.insert(FBuffer.end(), static_cast<const char*>(Buffer),
                     static_cast<const char*>(Buffer) + Length);
      return Count;
    }
  }
  return Platform::WriteAll(FHandle, Buffer, Length) ? Count : -1;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FlushBuffer();
  static const Platform::SeekOrigin From[] = {
      Platform::SeekOrigin::Start, Platform::SeekOrigin::Current, Platform::SeekOrigin::End};
  // From is indexed by TSeekOrigin, whose values 0, 1 and 2 match its order.
  return Platform::SeekFile(FHandle, Offset, From[Origin]);
}

void THandleStream::SetSize(int64_t NewSize) {
  FlushBuffer();
  if (!Platform::SetFileSize(FHandle, NewSize))
    throw Exception("Stream size cannot be changed: " + Platform::LastErrorText());
}

void THandleStream::SetWriteBuffer(size_t Capacity) {
  FlushBuffer();
  FBufferCapacity = Capacity;
  FBuffer.reserve(Capacity);
}

bool THandleStream::FlushBuffer() {
  if (FBuffer.empty()) return true;
  bool Ok = Platform::WriteAll(FHandle, FBuffer.data(), FBuffer.size());
  FBuffer.clear();
  return Ok;
}

namespace {

Platform::FileAccess AccessOf(unsigned Mode) {
  // Only the low four bits hold the access mode; any other value opens for reading.
  switch (Mode & 0x0F) {
    case fmOpenWrite:
      return Platform::FileAccess::Write;
    case fmOpenReadWrite:
      return Platform::FileAccess::ReadWrite;
    default:
      return Platform::FileAccess::Read;
  }
}

}  // namespace

TFileStream::TFileStream(const std::string& AFileName, unsigned Mode)
    : THandleStream(-1), FFileName(AFileName) {
  const bool Create = (Mode & fmCreate) == fmCreate;
  unsigned Share = Mode & 0xF0;
  std::string Error;
  if (Create) {
    // Emptied only once the lock is granted, so a busy file is never emptied.
    if (!Platform::OpenOrCreateFile(AFileName, FHandle, Error)) throw EFOpenError(Error);
    // A created file is locked exclusively unless a share mode was combined with fmCreate.
    if (Share == 0) Share = fmShareExclusive;
  } else if (Platform::OpenExistingFile(AFileName, AccessOf(Mode), FHandle, Error) !=
             Platform::OpenResult::Opened) {
    throw EFOpenError(Error);
  }
  bool Locked = true;
  if (Share == fmShareExclusive || Share == fmShareDenyRead)
    Locked = Platform::TryLockFile(FHandle, true);
  else if (Share == fmShareDenyWrite)
    Locked = Platform::TryLockFile(FHandle, false);
  std::string Reason;
  if (!Locked)
    Reason = "The file is in use";
  else if (Create && !Platform::SetFileSize(FHandle, 0))
    Reason = Platform::LastErrorText();
  if (!Reason.empty()) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    Platform::CloseFile(FHandle);
    FHandle = -1;
    throw EFOpenError(Platform::FileErrorMessage(Create ? "create" : "open", AFileName, Reason));
  }
}

TFileStream::~TFileStream() {
  FlushBuffer();
  Platform::CloseFile(FHandle);
}

}  // namespace Orvanta
