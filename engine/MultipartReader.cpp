// The multipart/form-data reader: turns an upload body into URL-encoded form data, streaming
// file contents to temporary files through a fixed buffer, so that memory does not grow with
// the size of an upload.
#include <algorithm>
#include <cstring>
#include <memory>

#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "HttpEng.hpp"
#include "MultipartReader.hpp"
#include "RequestContext.hpp"
#include "TempFolder.hpp"

namespace Orvanta {

namespace {

constexpr size_t KeptAtFlush = 100;      // scanned bytes kept back when the rest goes out
constexpr size_t MaxBoundaryLine = 254;  // longest first line taken as the boundary line
// The delimiter (the boundary line without its "--") must fit in the bytes kept at a flush,
// or a delimiter straddling the flush point would be missed and its start written out.
constexpr size_t MaxDelimiter = KeptAtFlush;
constexpr size_t MaxHeaderLine = 2048;  // bytes of a part's header line that are looked at
constexpr size_t MaxNamePart = 120;  // bytes of the client's file name kept in the temporary name
}  // namespace

TMultipartReader::TMultipartReader(TReadFunction Read, int64_t Length, TRequestUploads& Uploads,
                                   int MaxParts, size_t BufferSize)
    : FRead(std::move(Read)),
      FUploads(Uploads),
      FMaxParts(MaxParts),
      FUnread(Length > 0 ? Length : 0),
      FBufferSize(std::max(BufferSize, SmallestBuffer)),
      FBuffer(new char[FBufferSize]) {}

void TMultipartReader::Append(const std::string& Name, const char* Suffix,
                              const std::string& Value) {
  FFormData += URLEncode(Name) + Suffix + "=" + URLEncode(Value) + "&";
}

std::string TMultipartReader::Read() {
  Run();
  // The rest of the announced body (an epilogue) is read too: whether the body arrived whole
  // must not depend on how far into the last read the closing delimiter lay.
  while (MoreToRead()) {
    FBegin = FEnd = 0;
    Fill();
  }
  if (FFailed) FFormData.clear();
  return FFormData;
}

// Moves the unfinished bytes to the front and reads as much of the body as fits. Each piece
// is read by repeated ReadBinary calls; a negative count, or a body that ends before the
// announced length, marks the read as failed.
void TMultipartReader::Fill() {
  if (FBegin > 0) {
    std::memmove(FBuffer.get(), FBuffer.get() + FBegin, Held());
    FEnd -= FBegin;
    FBegin = 0;
  }
  size_t Want = static_cast<size_t>(std::min<int64_t>(FBufferSize - FEnd, FUnread));
  while (Want > 0 && !FFailed) {
    const int Got = FRead(FBuffer.get() + FEnd, static_cast<int>(Want));
    if (Got <= 0 || static_cast<size_t>(Got) > Want) {
      FFailed = true;
      break;
    }
    FEnd += static_cast<size_t>(Got);
    FUnread -= Got;
    Want -= static_cast<size_t>(Got);
  }
}

// Consumes the bytes up to and including the next LF (or to the end of the body) and returns
// at most Limit of them, LF excluded. A line longer than the buffer is passed over in pieces.
std::string TMultipartReader::TakeLine(size_t Limit) {
  std::string Line;
  for (;;) {
    const char* Start = FBuffer.get() + FBegin;
    const auto* Lf = static_cast<const char*>(std::memchr(Start, '\n', Held()));
    const size_t Length = Lf ? static_cast<size_t>(Lf - Start) : Held();
    if (Line.size() < Limit) Line.append(Start, std::min(Length, Limit - Line.size()));
    if (Lf) {
      FBegin += Length + 1;
      return Line;
    }
    FBegin = FEnd;
    if (!MoreToRead()) return Line;
    Fill();
  }
}

// Header lines up to the blank line (LF directly followed by LF or CR LF), which is skipped.
void TMultipartReader::ReadHeaders() {
  for (;;) {
    Ensure(2);
    if (Held() == 0) return;
    const char* P = FBuffer.get() + FBegin;
    if (P[0] == '\n') {
      FBegin += 1;
      return;
    }
    if (P[0] == '\r' && Held() >= 2 && P[1] == '\n') {
      FBegin += 2;
      return;
    }
    ParseHeaderLine(TakeLine(MaxHeaderLine));
  }
}

// The field name and client file name are the text after `name="` and `filename="` up to the
// next double quote, trimmed; the first `name="` on the line counts, so in a line with both
// it is the field name. "Content-Type:" gives the content type.
void TMultipartReader::ParseHeaderLine(const std::string& Line) {
  auto Quoted = [&Line](const char* Key, std::string& Out) {
    size_t At = Line.find(Key);
    if (At == std::string::npos) return;
    At += std::strlen(Key);
    const size_t Quote = Line.find('"', At);
    Out = Trim(Line.substr(At, Quote == std::string::npos ? std::string::npos : Quote - At));
  };
  Quoted("name=\"", FName);
  Quoted("filename=\"", FClientFileName);
  size_t At = Line.find("Content-Type:");
  if (At == std::string::npos) return;
  At += std::strlen("Content-Type:");
  size_t End = At;
  while (End < Line.size() && Line[End] != ';' && static_cast<unsigned char>(Line[End]) >= 32)
    ++End;
  FContentType = Line.substr(At, End - At);
  FHasContentType = true;
}

// A part with a client file name is a file part: its data goes to a new temporary file. Its
// pairs are written when the part is complete, so that a part cut short is never reported.
void TMultipartReader::StartPart() {
  if (++FParts > FMaxParts)
    throw Exception("Multipart body has more than " + IntToStr(FMaxParts) + " parts");
  if (FClientFileName.empty()) return;
  if (FContentType.empty()) FContentType = "unknown";
  // The client's name gives the temporary name a recognisable part: its file-name part up to
  // its first ".", stripped of control bytes and bounded, so that it neither names another
  // folder nor makes the name too long for the file system.
  std::string Part = ExtractFileName(FClientFileName);
  Part = Part.substr(0, Part.find('.'));
  if (Part.size() > MaxNamePart) Part.resize(MaxNamePart);
  for (char& C : Part)
    if (static_cast<unsigned char>(C) < 32 || C == 127) C = '_';
  FFile = FUploads.CreateFile(Part, FTemporaryName);
}

void TMultipartReader::CloseFile() {
  if (FFile >= 0) Platform::CloseFile(FFile);
  FFile = -1;
}

// The position of the LF that starts the next delimiter at or after From, or npos when no
// complete delimiter is held.
size_t TMultipartReader::FindDelimiter(size_t From) const {
  const char* Base = FBuffer.get();
  const size_t Length = FBoundaryLine.size();
  size_t At = From;
  while (FEnd - At > Length) {
    const auto* Lf = static_cast<const char*>(std::memchr(Base + At, '\n', FEnd - At - Length));
    if (!Lf) return std::string::npos;
    At = static_cast<size_t>(Lf - Base);
    if (std::memcmp(Lf + 1, FBoundaryLine.data(), Length) == 0) return At;
    ++At;
  }
  return std::string::npos;
}

// Hands the part's data bytes [From, To) on: to the temporary file or to the field's value.
void TMultipartReader::PartData(size_t From, size_t To) {
  if (To <= From) return;
  const char* Data = FBuffer.get() + From;
  if (FFile >= 0) {
    if (!Platform::WriteAll(FFile, Data, To - From))
      throw Exception(
          Platform::FileErrorMessage("write", FTemporaryName, Platform::LastErrorText()));
  } else {
    FValue.append(Data, To - From);
  }
}

// The part's data ends before the line break (LF, and a CR before it) of the delimiter.
void TMultipartReader::FinishPart(size_t DataStart, size_t LineBreak) {
  size_t End = LineBreak;
  if (End > DataStart && FBuffer[End - 1] == '\r') --End;
  PartData(DataStart, End);
  if (FHasContentType) Append(FName, "_CONTENT_TYPE", FContentType);
  if (FFile >= 0) {
    CloseFile();
    Append(FName, "", FClientFileName);
    Append(FName, "_FILENAME", FTemporaryName);
  } else {
    Append(FName, "", FValue);
  }
  DropPart();
}

// Forgets the part being received.
void TMultipartReader::DropPart() {
  FName.clear();
  FClientFileName.clear();
  FContentType.clear();
  FValue.clear();
  FTemporaryName.clear();
  FHasContentType = false;
}

// Every step consumes body bytes, so the scan ends with the body: no step count is needed,
// and no legitimate body is cut short.
void TMultipartReader::Run() {
  Fill();
  // The boundary line: the first line, up to its first control byte, at most 254 bytes.
  const size_t Limit = std::min(Held(), MaxBoundaryLine);
  size_t Length = 0;
  while (Length < Limit && static_cast<unsigned char>(FBuffer[Length]) >= 32) ++Length;
  // Without a delimiter that fits the bytes kept at a flush, no part can be told apart safely:
  // such a body gives no pairs.
  if (Length < 3 || Length - 2 > MaxDelimiter) return;
  FBoundaryLine.assign(FBuffer.get(), Length);
  // Bytes that may begin a delimiter not yet complete: its LF, the CR before it, and the
  // boundary line but its last byte.
  const size_t Keep = std::max(KeptAtFlush, Length + 1);

  // The body starts with a delimiter line; there is no part before it.
  FBegin = Length;
  for (;;) {
    // "--" after the boundary closes the body; what follows is an epilogue, not a part.
    Ensure(2);
    if (Held() >= 2 && FBuffer[FBegin] == '-' && FBuffer[FBegin + 1] == '-') return;
    TakeLine(0);  // rest of the delimiter line
    ReadHeaders();
    StartPart();
    size_t DataStart = FBegin;
    size_t Delimiter;
    for (;;) {
      Delimiter = FindDelimiter(DataStart);
      if (Delimiter != std::string::npos || !MoreToRead()) break;
      // No delimiter in what is held: all but the last bytes go out, the buffer is refilled.
      const size_t KeepFrom = std::max(DataStart, FEnd > Keep ? FEnd - Keep : 0);
      PartData(DataStart, KeepFrom);
      FBegin = KeepFrom;
      Fill();
      DataStart = FBegin;
    }
    // The body ended inside a part: the part is incomplete, so it gives no value, and the
    // file it began is deleted rather than offered as an upload.
    if (Delimiter == std::string::npos) {
      if (FFile >= 0) {
        CloseFile();
        Platform::DeleteFile(FTemporaryName);
      }
      DropPart();
      return;
    }
    FinishPart(DataStart, Delimiter);
    FBegin = Delimiter + 1 + FBoundaryLine.size();
  }
}

void THttpEngine::ReadMultiPartFormData(std::string& FormData) {
  const std::string Folder = RequestFilesFolder(TempDir);
  // Kept when it exists, so that files of an earlier call in this request are deleted too.
  auto& Uploads = CurrentRequest().Uploads;
  if (!Uploads) Uploads = std::make_unique<TRequestUploads>(Folder);
  SweepAbandonedUploads(Folder, UploadSweepInterval);
  TMultipartReader Reader([this](void* Buffer, int Length) { return ReadBinary(Buffer, Length); },
                          GetContentLength(), *Uploads, MaxUploadParts);
  const std::string Fields = Reader.Read();
  if (Reader.Failed())
    FormData.clear();
  else
    FormData += Fields;
}

}  // namespace Orvanta
