// Feeds arbitrary bodies to the multipart/form-data reader and checks what it leaves:
// temporary files only inside the upload folder, every file the form names present, none left
// once the request's uploads are dropped, and the same fields and file contents whatever the
// reader's buffer size and the size of the pieces the body arrives in (a small buffer makes
// the reader refill and carry partial boundaries and lines across reads).
// Input layout: first byte = piece size of the reads (1..255, 0 for whole), second byte =
// bytes announced beyond the body (a length larger than what arrives), third byte = the
// small buffer's size in steps of 16 bytes above the smallest, the rest = the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/HttpEng.hpp"
#include "engine/MultipartReader.hpp"
#include "engine/UploadFiles.hpp"
#include "platform/Files.hpp"

using namespace Orvanta;

namespace {

const std::string& Folder() {
  static const std::string Path = [] {
    static char Dir[] = "/tmp/orvanta-fuzz-upload-XXXXXX";
    if (mkdtemp(Dir) == nullptr) std::abort();
    return std::string(Dir);
  }();
  return Path;
}

// The form with each temporary file's name replaced by its number, followed by the files'
// contents: what the reading means, independent of how the files are named.
std::string Read(const std::string& Body, int64_t Length, size_t Piece, size_t BufferSize,
                 bool& NoFields) {
  size_t Delivered = 0;
  auto ReadPiece = [&](void* Buffer, int Len) {
    size_t N = std::min(static_cast<size_t>(Len), Body.size() - Delivered);
    if (Piece > 0) N = std::min(N, Piece);
    std::memcpy(Buffer, Body.data() + Delivered, N);
    Delivered += N;
    return static_cast<int>(N);
  };
  std::string Meaning;
  {
    TRequestUploads Uploads(Folder());
    TMultipartReader Reader(ReadPiece, Length, Uploads, 1000, BufferSize);
    std::string Form, Refused;
    try {
      Form = Reader.Read();
    } catch (const Exception&) {
      Refused = "(too many parts)";  // the request fails
    }
    NoFields = Form.empty();
    std::string Files;
    for (int I = 0; I < Uploads.Names().Count(); ++I) {
      const std::string& File = Uploads.Names().Strings(I);
      // Every temporary file lies directly in the upload folder.
      if (File.compare(0, Folder().size() + 1, Folder() + "/") != 0 ||
          File.find('/', Folder().size() + 1) != std::string::npos)
        std::abort();
      const std::string Coded = URLEncode(File);
      const size_t At = Form.find(Coded);
      if (At == std::string::npos) continue;          // a part cut short: deleted and not named
      if (!Platform::FileExists(File)) std::abort();  // every file the form names exists
      Form.replace(At, Coded.size(), "#" + std::to_string(I) + "#");
      std::ifstream In(File, std::ios::binary);
      Files += "\n#" + std::to_string(I) + "#" +
               std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    Meaning = Refused + Form + Files;
  }
  // Nothing outlives the request's uploads.
  if (!Platform::ListDirectory(Folder(), "*", false).empty()) std::abort();
  return Meaning;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const size_t Piece = Data[0];
  const std::string Body(reinterpret_cast<const char*>(Data) + 3, Size - 3);
  const bool ShortBody = Data[1] % 4 != 0;
  const int64_t Length = static_cast<int64_t>(Body.size()) + Data[1] % 4;
  const size_t SmallBuffer = TMultipartReader::SmallestBuffer + size_t{Data[2]} * 16;

  bool NoFieldsSmall = false, NoFieldsWhole = false;
  const std::string Small = Read(Body, Length, Piece, SmallBuffer, NoFieldsSmall);
  const std::string Whole =
      Read(Body, Length, 0, TMultipartReader::DefaultBufferSize, NoFieldsWhole);
  // A body that fell short of its length gives nothing.
  if (ShortBody && (!NoFieldsSmall || !NoFieldsWhole)) std::abort();
  if (Small != Whole) {
    std::fprintf(stderr, "buffer %zu, pieces %zu:\n%s\n-- against --\n%s\n", SmallBuffer, Piece,
                 Small.c_str(), Whole.c_str());
    std::abort();
  }
  return 0;
}
