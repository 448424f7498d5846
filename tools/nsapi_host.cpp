// The NSAPI host: puts an NSAPI application (a shared object with a service function) behind
// any web server that speaks FastCGI. It ships our server library, ns-httpd40.so, linked in
// and so loaded before the application, whose NSAPI unit then binds it by that name. Each
// FastCGI request is served on a worker thread of the FastCGI serving loop: the host fills the
// parameter blocks of a session and a request from the FastCGI parameters and calls the
// service function.
//
//   ORVANTA_NSAPI_APPLICATION=/path/app.so [ORVANTA_NSAPI_SERVICE=ExecuteNsapi]
//   orvanta_nsapi_host [--fastcgi=ADDRESS]
//
// It listens as the FastCGI front end does; ORVANTA_FASTCGI_THREADS sets the worker threads.
#include <cstdio>
#include <string>

#include "HostRequest.hpp"
#include "NsapiRequest.hpp"
#include "engine/HttpEng.hpp"
#include "platform/DynamicLibrary.hpp"

using namespace Orvanta;

namespace {
int Fail(const std::string& Message) {
  std::fprintf(stderr, "orvanta_nsapi_host: %s\n", Message.c_str());
  return 1;
}
}  // namespace

int main() {
  const std::string File = GetEnvVar("ORVANTA_NSAPI_APPLICATION");
  std::string Service = GetEnvVar("ORVANTA_NSAPI_SERVICE");
  if (Service.empty()) Service = "ExecuteNsapi";
  if (File.empty()) return Fail("ORVANTA_NSAPI_APPLICATION names no application");
  std::string Error;
  Platform::TLibraryHandle Library = Platform::LoadLibrary(File, false, &Error);
  if (Library == nullptr) return Fail("cannot load " + File + ": " + Error);
  auto Function =
      reinterpret_cast<TNsapiServiceFunction>(Platform::GetProcAddress(Library, Service));
  if (Function == nullptr) return Fail(File + " exports no service function " + Service);

  const bool Served = Hosts::ServeAsFastCGIApplication(
      [&](FCGX_Request& Request) { Hosts::ServeNsapiRequest(Function, Service, Request); }, Error);
  if (!Served) return Fail(Error);
  return 0;
}
