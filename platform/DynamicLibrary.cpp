/*
 * Thin wrappers over dlopen, dlsym and dlclose that turn null handles into no-ops and loader
 * failures into text.
 */
#include "DynamicLibrary.hpp"

#include <dlfcn.h>

namespace Orvanta::Platform {

TLibraryHandle LoadLibrary(const std::string& File, bool Global, std::string* Error) {
  // RTLD_NOW resolves every symbol at open, so a missing one fails here rather than at the first
  // call.
  void* Handle = ::dlopen(File.c_str(), RTLD_NOW | (Global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (Handle == nullptr && Error != nullptr) {
    const char* Why = ::dlerror();
    *Error = Why != nullptr ? Why : "cannot open " + File;
  }
  return Handle;
}

void* GetProcAddress(TLibraryHandle Library, const std::string& Name) {
  if (Library == nullptr) return nullptr;
  return ::dlsym(Library, Name.c_str());
}

void FreeLibrary(TLibraryHandle Library) {
  if (Library != nullptr) ::dlclose(Library);
}

const char* const* SystemLibraryFolders() {
  // The null entry ends the list.
  static const char* const Folders[] = {"/usr/local/lib", "/usr/lib", "/lib", nullptr};
  return Folders;
}

}  // namespace Orvanta::Platform
