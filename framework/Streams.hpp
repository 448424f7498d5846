// Byte streams: the abstract TStream, memory streams, file streams with share modes, and
// handle streams on file descriptors (the standard input and output of a CGI process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.hpp"

namespace Orvanta {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  // Read/Write move up to Count bytes and return how many moved (0 at the end); a failure of
  // the underlying device gives -1.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Whole-or-nothing forms: raise Exception ("Stream read error"/"Stream write error").
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }
  // Copies Count bytes from Source (its whole content from the start when Count is 0).
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over a block of memory it does not grow; base of TMemoryStream.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  void* Memory() const { return FMemory; }
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const std::string& FileName) const;

 protected:
  void SetPointer(void* Ptr, int64_t Size);
  char* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growing stream in memory.
class TMemoryStream : public TCustomMemoryStream {
 public:
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  void Clear();
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // Takes Bytes as the stream's whole content, without copying them; the position goes to 0.
  void Adopt(std::vector<char>&& Bytes);

 private:
  std::vector<char> FStorage;
};

// File open modes: one access mode combined (|) with one share mode, or fmCreate.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;  // advisory exclusive lock; busy when held
constexpr unsigned fmShareDenyWrite = 0x0020;  // advisory shared lock
constexpr unsigned fmShareDenyRead = 0x0030;   // advisory exclusive lock
constexpr unsigned fmShareDenyNone = 0x0040;   // no lock
constexpr unsigned fmCreate = 0xFF00;          // create or truncate, read and write

// A stream on a file. Share modes are advisory locks (flock) held while the stream is open,
// taken without waiting: a conflicting holder makes the open fail ("busy").
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}
  ~THandleStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int Handle() const { return FHandle; }

  // Collects writes in a buffer of Capacity bytes, written out when full, by FlushBuffer and
  // when the stream is freed; the number of system calls then does not grow with the number
  // of small writes. Capacity 0 writes straight through.
  void SetWriteBuffer(size_t Capacity);
  bool FlushBuffer();

 protected:
  int FHandle;

 private:
  std::vector<char> FBuffer;
  size_t FBufferCapacity = 0;
};

class TFileStream : public THandleStream {
 public:
  // Raises EFOpenError ("Cannot open file <name>: <reason>", or "Cannot create file ..." with
  // fmCreate) when the file cannot be opened, created, or locked as the share mode asks; the
  // reason is the system's text, or "The file is in use" when another holder has the lock.
  TFileStream(const std::string& AFileName, unsigned Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

}  // namespace Orvanta
