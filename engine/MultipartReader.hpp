// The multipart/form-data reader: turns an upload body into URL-encoded form data, streaming
// file contents to temporary files through a fixed buffer, so that memory does not grow with
// the size of an upload. It needs no engine: a function that reads the body and the request's
// upload files are all it works with, so every front end (and the fuzz target) drives it alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UploadFiles.hpp"

namespace Orvanta {

// One run over one request body. The buffer holds the body bytes [Begin, End); bytes before
// Begin are finished with. A delimiter is a line break followed by the boundary line; the
// body's first line is the boundary line itself.
class TMultipartReader {
 public:
  // Reads up to Length bytes into Buffer; the count read, 0 at the end, negative on failure.
  using TReadFunction = std::function<int(void* Buffer, int Length)>;

  // Body bytes held at a time, and the fewest the reader works with: a boundary line and the
  // bytes kept back at a flush must fit with room to spare.
  static constexpr size_t DefaultBufferSize = 32768;
  static constexpr size_t SmallestBuffer = 512;

  // A body of Length bytes, read through Read; file parts go to new files of Uploads, which
  // keeps them until the request ends. A body of more than MaxParts parts is refused. The
  // result does not depend on BufferSize (a smaller one only makes more reads).
  TMultipartReader(TReadFunction Read, int64_t Length, TRequestUploads& Uploads, int MaxParts,
                   size_t BufferSize = DefaultBufferSize);
  ~TMultipartReader() { CloseFile(); }
  TMultipartReader(const TMultipartReader&) = delete;
  TMultipartReader& operator=(const TMultipartReader&) = delete;

  // The body's fields as URL-encoded pairs, each followed by "&"; empty when the body could not
  // be read whole. Raises Exception when it has more than MaxParts parts.
  std::string Read();
  bool Failed() const { return FFailed; }  // the body could not be read whole

 private:
  void Run();
  size_t Held() const { return FEnd - FBegin; }
  bool MoreToRead() const { return FUnread > 0 && !FFailed; }
  void Fill();
  void Ensure(size_t Count) {
    if (Held() < Count && MoreToRead()) Fill();
  }
  std::string TakeLine(size_t Limit);
  void ReadHeaders();
  void ParseHeaderLine(const std::string& Line);
  void StartPart();
  size_t FindDelimiter(size_t From) const;
  void PartData(size_t From, size_t To);
  void FinishPart(size_t DataStart, size_t LineBreak);
  void CloseFile();
  void DropPart();
  // Adds the pair Name + Suffix = Value. The part's name is the visitor's text: it is coded
  // too, so that it can never add pairs of its own.
  void Append(const std::string& Name, const char* Suffix, const std::string& Value);

  TReadFunction FRead;
  TRequestUploads& FUploads;
  const int FMaxParts;
  std::string FFormData;
  int64_t FUnread;  // body bytes not read yet
  bool FFailed = false;
  const size_t FBufferSize;
  std::unique_ptr<char[]> FBuffer;  // the body bytes held
  size_t FBegin = 0, FEnd = 0;
  std::string FBoundaryLine;
  int FParts = 0;

  // The part being received.
  std::string FName, FClientFileName, FContentType, FValue, FTemporaryName;
  bool FHasContentType = false;
  int FFile = -1;
};

}  // namespace Orvanta
