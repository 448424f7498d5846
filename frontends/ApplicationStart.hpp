// The start of an application whose module holds a TGeneralHttpEngine, written once for
// every way the same source may be built:
//
//   ORVANTA_APPLICATION(TShop);
//
// - as a program (standard CGI, Win-CGI, FastCGI when that library is linked): main()
//   creates the module, whose engine serves the request, and runs the application;
// - as a shared object for the ISAPI or NSAPI host (compiled with ORVANTA_SHARED_OBJECT
//   defined): the object names itself a library and creates the module when it is loaded,
//   before the host's first call.
#pragma once

#include "../framework/Forms.hpp"
#include "LibraryModule.hpp"

#ifdef ORVANTA_SHARED_OBJECT
#define ORVANTA_APPLICATION(TModule)                                                            \
  ORVANTA_LIBRARY_MODULE();                                                                     \
  namespace {                                                                                   \
  const bool OrvantaApplicationStarted = (::Orvanta::Application->CreateForm<TModule>(), true); \
  }                                                                                             \
  static_assert(true)
#else
#define ORVANTA_APPLICATION(TModule)                \
  int main(int argc, char* argv[]) {                \
    ::Orvanta::Application->Initialize(argc, argv); \
    ::Orvanta::Application->CreateForm<TModule>();  \
    ::Orvanta::Application->Run();                  \
  }                                                 \
  static_assert(true)
#endif
