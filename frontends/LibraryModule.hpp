// An application built as a shared object for a server-API host (ISAPI, NSAPI) names itself a
// library once, in one of its source files:
//
//   ORVANTA_LIBRARY_MODULE();
//
// This runs when the object is loaded, before the application's own start-up code creates its
// module and engines, so that they know they serve inside a host (and the log file is named
// after the shared object, not after the host program).
#pragma once

#include "../platform/Environment.hpp"

#define ORVANTA_LIBRARY_MODULE()                                             \
  __attribute__((constructor(101))) static void OrvantaMarkLibraryModule() { \
    ::Orvanta::Platform::MarkModuleAsLibrary(                                \
        reinterpret_cast<const void*>(&OrvantaMarkLibraryModule));           \
  }                                                                          \
  static_assert(true)
