#include "Streams.hpp"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "../platform/Files.hpp"
#include "SysUtils.hpp"

namespace Orvanta {

int64_t TStream::Size() {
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
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  int64_t Total = Count;
  char Chunk[32768];
  while (Count > 0) {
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
  SetPointer(FStorage.data(), NewSize);
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FStorage.clear();
  SetPointer(FStorage.data(), 0);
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
  FlushBuffer();
  for (;;) {
    ssize_t N = ::read(FHandle, Buffer, static_cast<size_t>(Count));
    if (N < 0 && errno == EINTR) continue;
    return N;
  }
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  size_t Length = static_cast<size_t>(Count);
  if (FBufferCapacity > 0) {
    if (FBuffer.size() + Length > FBufferCapacity && !FlushBuffer()) return -1;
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
  static const int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence[Origin]);
  return Result < 0 ? -1 : static_cast<int64_t>(Result);
}

void THandleStream::SetSize(int64_t NewSize) {
  FlushBuffer();
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw Exception(std::string("Stream size cannot be changed: ") + strerror(errno));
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

TFileStream::TFileStream(const std::string& AFileName, unsigned Mode)
    : THandleStream(-1), FFileName(AFileName) {
  int Flags;
  unsigned Share = Mode & 0xF0;
  const bool Create = (Mode & fmCreate) == fmCreate;
  if (Create) {
    // Truncated only once the lock is granted, so a busy file is never emptied.
    Flags = O_RDWR | O_CREAT;
    if (Share == 0) Share = fmShareExclusive;
  } else {
    switch (Mode & 0x0F) {
      case fmOpenWrite:
        Flags = O_WRONLY;
        break;
      case fmOpenReadWrite:
        Flags = O_RDWR;
        break;
      default:
        Flags = O_RDONLY;
        break;
    }
  }
  FHandle = Platform::OpenFile(AFileName, Flags);
  if (FHandle < 0) throw EFOpenError("Cannot open file " + AFileName + ". " + strerror(errno));
  bool Locked = true;
  if (Share == fmShareExclusive || Share == fmShareDenyRead)
    Locked = Platform::TryLockFile(FHandle, true);
  else if (Share == fmShareDenyWrite)
    Locked = Platform::TryLockFile(FHandle, false);
  if (!Locked) {
    Platform::CloseFile(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot open file " + AFileName + ". The file is in use");
  }
  if (Create && ::ftruncate(FHandle, 0) != 0) {
    int Error = errno;
    Platform::CloseFile(FHandle);
    FHandle = -1;
    throw EFOpenError("Cannot create file " + AFileName + ". " + strerror(Error));
  }
}

TFileStream::~TFileStream() {
  FlushBuffer();
  Platform::CloseFile(FHandle);
}

}  // namespace Orvanta
