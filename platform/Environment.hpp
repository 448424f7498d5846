// Process facts: environment, command line, module path, whether we run inside a host.
// Everything else in the tree asks these functions instead of calling POSIX directly.
#pragma once

#include <string>
#include <vector>

namespace Orvanta::Platform {

// Value of an environment variable, whole (no length cap); false when it is not set.
bool GetEnvironment(const std::string& Name, std::string& Value);

// Every "NAME=value" string of the process environment, in the environment's order.
std::vector<std::string> EnvironmentStrings();

// The program's command line, argv[0] included. Read from the kernel on first use, so it is
// available to start-up code that runs before main().
const std::vector<std::string>& ProgramArguments();

// Full path of the application module: the shared object that called MarkModuleAsLibrary,
// otherwise the running program (/proc/self/exe).
std::string ModuleFileName();

// True when the application code runs inside a shared object loaded by a host (a server-API
// front end marks this at load time); false for a program.
bool ModuleIsLibrary();

// Called once by a library front end with an address inside the application's shared object,
// before any engine is created.
void MarkModuleAsLibrary(const void* AddressInModule);

}  // namespace Orvanta::Platform
