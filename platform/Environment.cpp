/*
 * Reads process facts from the C runtime and /proc: environment, command line and the path of the
 * running module. MarkModuleAsLibrary stores an address that switches ModuleFileName from the
 * executable to the shared object holding that address, and makes ModuleIsLibrary true.
 */
#include "Environment.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

extern char** environ;

namespace Orvanta::Platform {

namespace {
// The pointer is atomic so a mark made by one thread is seen by any other.
std::atomic<const void*> LibraryAddress{nullptr};

std::string ReadWholeFile(const char* Path) {
  std::string Text;
  int Fd = ::open(Path, O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return Text;
  char Chunk[4096];
  for (;;) {
    ssize_t N = ::read(Fd, Chunk, sizeof Chunk);
    // End of file and a read error both stop the loop, and what was read is kept.
    if (N <= 0) break;
    Text.append(Chunk, static_cast<size_t>(N));
  }
  ::close(Fd);
  return Text;
}
}  // namespace

bool GetEnvironment(const std::string& Name, std::string& Value) {
  const char* Found = ::getenv(Name.c_str());
  if (Found == nullptr) return false;
  Value = Found;
  return true;
}

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> List;
  for (char** Entry = environ; Entry != nullptr && *Entry != nullptr; ++Entry)
    List.emplace_back(*Entry);
  return List;
}

const std::vector<std::string>& ProgramArguments() {
  // /proc/self/cmdline holds the arguments separated (and ended) by zero bytes.
  static const std::vector<std::string> Arguments = [] {
    std::vector<std::string> List;
    std::string Raw = ReadWholeFile("/proc/self/cmdline");
    size_t Start = 0;
    while (Start < Raw.size()) {
      size_t End = Raw.find('\0', Start);
      if (End == std::string::npos) End = Raw.size();
      List.push_back(Raw.substr(Start, End - Start));
      Start = End + 1;
    }
    return List;
  }();
  return Arguments;
}

std::string ModuleFileName() {
  if (const void* Address = LibraryAddress.load()) {
    Dl_info Info{};
    if (::dladdr(Address, &Info) != 0 && Info.dli_fname != nullptr) {
      char Resolved[PATH_MAX];
      // realpath resolves links; when it fails, the loader's own name is returned.
      if (::realpath(Info.dli_fname, Resolved) != nullptr) return Resolved;
      return Info.dli_fname;
    }
  }
  char Path[PATH_MAX];
  // readlink adds no terminating zero, so N gives the length; on failure argv[0] is returned.
  ssize_t N = ::readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (N <= 0) return ProgramArguments().empty() ? std::string() : ProgramArguments()[0];
  return std::string(Path, static_cast<size_t>(N));
}

bool ModuleIsLibrary() {
  return LibraryAddress.load() != nullptr;
}

void MarkModuleAsLibrary(const void* AddressInModule) {
  LibraryAddress.store(AddressInModule);
}

}  // namespace Orvanta::Platform
