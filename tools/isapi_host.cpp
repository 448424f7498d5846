// The ISAPI host: puts an ISAPI application (a shared object exporting the ISAPI entry
// points) behind any web server that speaks FastCGI. It loads the application once, asks for
// its extension and filter versions, then serves each FastCGI request on a worker thread of
// the FastCGI serving loop: filter notifications made from the rebuilt raw request first, then
// HttpExtensionProc with a control block over the request. When it is told to stop, it lets
// the running requests finish and calls TerminateExtension.
//
//   ORVANTA_ISAPI_APPLICATION=/path/app.so orvanta_isapi_host [--fastcgi=ADDRESS]
//
// It listens as the FastCGI front end does: on descriptor 0 when the web server started it,
// or on ADDRESS (or ORVANTA_FASTCGI_LISTEN); ORVANTA_FASTCGI_THREADS sets the worker threads.
#include <cstdio>
#include <string>

#include "HostRequest.hpp"
#include "IsapiConnection.hpp"
#include "engine/HttpEng.hpp"
#include "platform/DynamicLibrary.hpp"

using namespace Orvanta;

namespace {
int Fail(const std::string& Message) {
  std::fprintf(stderr, "orvanta_isapi_host: %s\n", Message.c_str());
  return 1;
}

template <typename Function>
Function Entry(Platform::TLibraryHandle Library, const char* Name) {
  return reinterpret_cast<Function>(Platform::GetProcAddress(Library, Name));
}
}  // namespace

int main() {
  const std::string File = GetEnvVar("ORVANTA_ISAPI_APPLICATION");
  if (File.empty()) return Fail("ORVANTA_ISAPI_APPLICATION names no application");
  std::string Error;
  Platform::TLibraryHandle Library = Platform::LoadLibrary(File, false, &Error);
  if (Library == nullptr) return Fail("cannot load " + File + ": " + Error);

  Hosts::TIsapiApplication Application;
  Application.ExtensionProc = Entry<THttpExtensionProc>(Library, "HttpExtensionProc");
  auto GetVersion = Entry<TGetExtensionVersion>(Library, "GetExtensionVersion");
  auto Terminate = Entry<TTerminateExtension>(Library, "TerminateExtension");
  if (Application.ExtensionProc == nullptr || GetVersion == nullptr)
    return Fail(File + " exports no ISAPI extension");
  HSE_VERSION_INFO Version{};
  if (!GetVersion(&Version)) return Fail(File + " refused to start (GetExtensionVersion)");

  // A filter takes part only when it exports both entry points and asks for notifications.
  auto GetFilter = Entry<TGetFilterVersion>(Library, "GetFilterVersion");
  auto FilterProc = Entry<THttpFilterProc>(Library, "HttpFilterProc");
  if (GetFilter != nullptr && FilterProc != nullptr) {
    HTTP_FILTER_VERSION Filter{};
    Filter.dwServerFilterVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
    if (GetFilter(&Filter) && Filter.dwFlags != 0) {
      Application.FilterProc = FilterProc;
      Application.FilterFlags = Filter.dwFlags;
    }
  }

  const bool Served = Hosts::ServeAsFastCGIApplication(
      [&Application](FCGX_Request& Request) { Hosts::ServeIsapiRequest(Application, Request); },
      Error);
  if (!Served) return Fail(Error);
  // The host unloads the application whatever it answers.
  if (Terminate != nullptr) Terminate(HSE_TERM_MUST_UNLOAD);
  return 0;
}
