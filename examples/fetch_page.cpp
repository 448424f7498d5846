// Fetches a page, directly or through an HTTP proxy, and prints its status, content type and
// body:  fetch_page URL [PROXY-HOST:PORT]
#include <orvanta/HUrl.hpp>
#include <orvanta/Orvanta.hpp>

#include <cstdio>
#include <string>

using namespace Orvanta;

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  // Without a URL the program exits with 2, the same code a bad proxy argument gets.
  if (Application->ParamCount() < 1) {
    std::fprintf(stderr, "usage: fetch_page URL [PROXY-HOST:PORT]\n");
    return 2;
  }
  THttpUrlRequest Request(nullptr);
  try {
    // SetProxy can raise on the proxy text, so this is checked before any request is made.
    if (Application->ParamCount() >= 2) Request.SetProxy(Application->ParamStr(2));
  } catch (const Exception& E) {
    std::fprintf(stderr, "fetch_page: %s\n", E.Message.c_str());
    return 2;
  }
  Request.SetURL(Application->ParamStr(1));
  int Status = Request.Get(20);
  // A negative status means no answer arrived; exit code 1 sets this apart from the usage errors.
  if (Status < 0) {
    std::fprintf(stderr, "fetch_page: no answer from %s (%s)\n", Request.RemoteHost.c_str(),
                 Request.LastErrorDesc().c_str());
    return 1;
  }
  std::printf("Status: %d\nContent-Type: %s\n\n", Status,
              Request.HeaderValueOf("Content-Type").c_str());
  TMemoryStream* Body = Request.ResponseStream();
  // Only the bytes from the stream's current position to its end are copied and printed.
  std::string Text(static_cast<size_t>(Body->Size() - Body->Position()), '\0');
  Body->Read(Text.data(), static_cast<int64_t>(Text.size()));
  std::fwrite(Text.data(), 1, Text.size(), stdout);
  return 0;
}
