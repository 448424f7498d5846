// Feeds arbitrary bodies to the multipart/form-data reader, read in pieces of varying size,
// and checks what it leaves: temporary files only inside the upload folder, every file the
// form names present, and none left once the request's uploads are dropped.
// Input layout: first byte = piece size of the reads (1..256, 0 for whole), second byte =
// bytes announced beyond the body (a length larger than what arrives), the rest = the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/HttpEng.hpp"
#include "engine/MultipartReader.hpp"
#include "engine/UploadFiles.hpp"
#include "platform/Files.hpp"

using namespace Orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string Folder = [] {
    static char Dir[] = "/tmp/orvanta-fuzz-upload-XXXXXX";
    if (mkdtemp(Dir) == nullptr) std::abort();
    return std::string(Dir);
  }();
  if (Size < 2) return 0;
  const size_t Piece = Data[0];
  const std::string Body(reinterpret_cast<const char*>(Data) + 2, Size - 2);
  const int64_t Length = static_cast<int64_t>(Body.size()) + Data[1] % 4;
  size_t Delivered = 0;
  auto Read = [&](void* Buffer, int Len) {
    size_t N = std::min(static_cast<size_t>(Len), Body.size() - Delivered);
    if (Piece > 0) N = std::min(N, Piece);
    std::memcpy(Buffer, Body.data() + Delivered, N);
    Delivered += N;
    return static_cast<int>(N);
  };

  {
    TRequestUploads Uploads(Folder);
    TMultipartReader Reader(Read, Length, Uploads, 1000);
    std::string Form;
    try {
      Form = Reader.Read();
    } catch (const Exception&) {
      Form.clear();  // more parts than allowed: the request fails
    }
    if (Data[1] % 4 != 0 && !Form.empty()) std::abort();  // a body that fell short gives nothing
    // Every temporary file lies directly in the upload folder, and every file the form names
    // exists (a part cut short is deleted at once and not named).
    for (int I = 0; I < Uploads.Names().Count(); ++I) {
      const std::string& File = Uploads.Names().Strings(I);
      if (File.compare(0, Folder.size() + 1, Folder + "/") != 0 ||
          File.find('/', Folder.size() + 1) != std::string::npos)
        std::abort();
      if (Form.find(URLEncode(File)) != std::string::npos && !Platform::FileExists(File))
        std::abort();
    }
  }
  // Nothing outlives the request's uploads.
  if (!Platform::ListDirectory(Folder, "*", false).empty()) std::abort();
  return 0;
}
