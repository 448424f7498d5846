// The ISAPI engine: the application is a shared object that a server (or the ISAPI host in
// tools/) loads once and calls through the exported entry points of Isapiexp, on many threads
// at once. One engine object serves every request; what belongs to one request lives with
// that request on its thread. The library acts as an extension (one request per
// HttpExtensionProc call), as a filter (HttpFilterProc notifications), or both.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "../engine/EngineSettings.hpp"
#include "../engine/HttpEng.hpp"
#include "IsapiTypes.hpp"

namespace Orvanta {

using THTTP_FILTER_CONTEXT = HTTP_FILTER_CONTEXT;

// Consulted by GetExtensionVersion: the handler may change the version in place and decide the
// result; the description has been copied already.
using THttpExtensionVersionEvent =
    std::function<void(int& RequestVersion, std::string& RequestDesc, bool& ResultValue)>;
// Called for every filter notification; ResultValue starts as SF_STATUS_REQ_NEXT_NOTIFICATION.
using THttpFilterProcEvent = std::function<void(THTTP_FILTER_CONTEXT& pfc, int NotificationType,
                                                void* pvNotification, int& ResultValue)>;
// Consulted by GetFilterVersion: Flags names the notifications the filter wants.
using THttpFilterVersionEvent =
    std::function<void(int& ServerFilterVersion, int& FilterVersion, std::string& FilterDesc,
                       int& Flags, bool& ResultValue)>;

// The description an extension reports.
inline constexpr const char* IsapiExtensionDescription = "ORVANTA 3.04";

class TISAPIEngine : public THttpEngine {
 public:
  // Outside design time the new engine becomes the one the entry points serve through.
  explicit TISAPIEngine(TComponent* AOwner);
  ~TISAPIEngine() override;

  THttpExtensionVersionEvent OnHttpExtensionVersion;
  THttpFilterProcEvent OnHttpFilterProc;
  THttpFilterVersionEvent OnHttpFilterVersion;

  // Makes an engine owned by AOwner with Settings and the three ISAPI handlers.
  static TISAPIEngine* CreateEngine(TComponent* AOwner, const TEngineSettings& Settings,
                                    THttpExtensionVersionEvent OnHttpExtensionVersion = nullptr,
                                    THttpFilterProcEvent OnHttpFilterProc = nullptr,
                                    THttpFilterVersionEvent OnHttpFilterVersion = nullptr);

  // The control block of the extension request on the calling thread (null in filter mode), so
  // that the application may call the server's callbacks itself.
  EXTENSION_CONTROL_BLOCK* GetExtensionControlBlock();

  // The request's form text: the body (or the multipart result), then "&" and the query
  // string; the query string alone without a body.
  std::string ReadStdin();

  bool ValidEngine() override;  // the program is a library
  void InitRequest() override;
  void ExitRequest() override;
  int GetContentLength() override;
  std::string GetExecutablePath() override;
  std::string ServerVar(const std::string& Name) override;
  std::string FormVar(const std::string& Name, const std::string& Default = "") override;
  std::unique_ptr<TStringList> FormVarNames() override;
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  // Serves the pre-read bytes first, then asks the server in steps of at most 32386 bytes;
  // -1 when the server fails or has nothing more before Len bytes are served.
  int ReadBinary(void* Buffer, int Len) override;
  // "Location" (any case) becomes the server's redirect; other headers are written as text.
  void PutHttpHeader(const std::string& Name, const std::string& Value) override;

 private:
  friend DWORD HttpExtensionProcx(EXTENSION_CONTROL_BLOCK* ECB);
  friend DWORD HttpFilterProcx(HTTP_FILTER_CONTEXT* pfc, DWORD NotificationType,
                               void* pvNotification);
  void WriteToServer(const void* Buffer, int Len);
  std::atomic<bool> FLoaded{false};
  std::atomic<bool> FFirstRequest{true};
};

// The engine every entry point works through: the one constructed last (null before).
TISAPIEngine* IsapiEngine();

// Bytes ReadBinary asks the server for at most per call.
inline constexpr int IsapiReadStep = 32386;

// The entry points' implementations, which Isapiexp exports under the published names.
BOOL GetExtensionVersionx(HSE_VERSION_INFO* pVer);
DWORD HttpExtensionProcx(EXTENSION_CONTROL_BLOCK* ECB);
BOOL TerminateExtensionx(DWORD dwFlags);
BOOL GetFilterVersionx(HTTP_FILTER_VERSION* pVer);
DWORD HttpFilterProcx(HTTP_FILTER_CONTEXT* pfc, DWORD NotificationType, void* pvNotification);

}  // namespace Orvanta
