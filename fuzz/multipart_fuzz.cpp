// Feeds arbitrary bodies to the multipart/form-data reader, read in pieces of varying size,
// and checks what it leaves: temporary files only inside the upload folder, and none left
// once the request has ended.
// Input layout: first byte = piece size of the reads (1..256, 0 for whole), second byte =
// bytes announced beyond the body (a length larger than what arrives), the rest = the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/HttpEng.hpp"
#include "engine/RequestContext.hpp"
#include "platform/Files.hpp"

using namespace Orvanta;

namespace {
class TFuzzEngine : public THttpEngine {
 public:
  using THttpEngine::THttpEngine;
  std::string Body, Length;
  size_t Piece = 0, Delivered = 0;
  void InitRequest() override {}
  std::string ServerVar(const std::string& Name) override {
    return Name == "CONTENT LENGTH" ? Length : std::string();
  }
  std::string FormVar(const std::string& Name, const std::string& Default) override {
    return Default + Name;
  }
  std::unique_ptr<TStringList> FormVarNames() override { return std::make_unique<TStringList>(); }
  bool ValidEngine() override { return true; }
  int ReadBinary(void* Buffer, int Len) override {
    size_t N = std::min(static_cast<size_t>(Len), Body.size() - Delivered);
    if (Piece > 0) N = std::min(N, Piece);
    std::memcpy(Buffer, Body.data() + Delivered, N);
    Delivered += N;
    return static_cast<int>(N);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static std::string Folder;
  static TFuzzEngine* Engine = [] {
    static char Dir[] = "/tmp/orvanta-fuzz-upload-XXXXXX";
    if (mkdtemp(Dir) == nullptr) std::abort();
    Folder = Dir;
    auto* E = new TFuzzEngine(nullptr);
    E->TempDir = Folder;
    return E;
  }();
  if (Size < 2) return 0;
  Engine->Piece = Data[0];
  Engine->Body.assign(reinterpret_cast<const char*>(Data) + 2, Size - 2);
  Engine->Length = std::to_string(Engine->Body.size() + Data[1] % 4);
  Engine->Delivered = 0;

  std::string Form;
  try {
    Engine->ReadMultiPartFormData(Form);
  } catch (const Exception&) {
    Form.clear();  // more parts than allowed: the request fails
  }
  if (Data[1] % 4 != 0 && !Form.empty()) std::abort();  // a body that fell short gives nothing
  // Every temporary file lies directly in the upload folder, and every file the form names
  // exists (a part cut short is deleted at once and not named).
  const TStringList* Files = CurrentRequest().UploadedFiles.get();
  for (int I = 0; Files && I < Files->Count(); ++I) {
    const std::string& File = Files->Strings(I);
    if (File.compare(0, Folder.size() + 1, Folder + "/") != 0 ||
        File.find('/', Folder.size() + 1) != std::string::npos)
      std::abort();
    if (Form.find(URLEncode(File)) != std::string::npos && !Platform::FileExists(File))
      std::abort();
  }
  Engine->ExitRequest();
  // Nothing outlives the request but the marker that dates the last sweep.
  for (const auto& Entry : Platform::ListDirectory(Folder, "*", false))
    if (Entry.Name != "Uploads.Sweep") std::abort();
  return 0;
}
