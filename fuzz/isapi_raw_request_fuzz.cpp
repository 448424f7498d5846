// The ISAPI filter's scan of raw request data (request line, header lines, body) that a
// visitor sends: any bytes, any length, nothing read past the data.
#include <cstdint>
#include <string>

#include "frontends/IsapiEng.hpp"
#include "frontends/Isapiexp.hpp"

using namespace Orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TISAPIEngine* Engine = [] {
    auto* E = new TISAPIEngine(nullptr);
    E->OnHttpFilterProc = [](THTTP_FILTER_CONTEXT&, int, void*, int&) {
      (void)CurrentHttpEngine()->FormVarNames();
      (void)CurrentHttpEngine()->GetHttpCookie();
    };
    return E;
  }();
  (void)Engine;
  // An exact copy, so that a read past the end is caught.
  std::string Raw(reinterpret_cast<const char*>(Data), Size);
  HTTP_FILTER_CONTEXT Context{};
  Context.GetServerVariable = [](HTTP_FILTER_CONTEXT*, const char*, void*, DWORD* Length) {
    *Length = 0;
    return BOOL(0);
  };
  HTTP_FILTER_RAW_DATA RawData{Raw.data(), static_cast<DWORD>(Size), static_cast<DWORD>(Size), 0};
  HttpFilterProc(&Context, SF_NOTIFY_READ_RAW_DATA, &RawData);
  HttpFilterProc(&Context, SF_NOTIFY_PREPROC_HEADERS, nullptr);
  return 0;
}
