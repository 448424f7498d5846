// Loading shared objects at run time and finding their exported names: the server-API hosts
// load an application, and the NSAPI engine binds its server library by name.
#pragma once

#include <string>

namespace Orvanta::Platform {

// An opened shared object; null when it could not be opened.
using TLibraryHandle = void*;

// Opens the shared object File (a bare name is looked for on the loader's search path).
// With Global its names also serve the objects loaded after it. Null on failure; Error then
// says why, in the loader's words.
TLibraryHandle LoadLibrary(const std::string& File, bool Global, std::string* Error = nullptr);
// The address of the exported Name in Library (or in what it depends on); null when absent.
void* GetProcAddress(TLibraryHandle Library, const std::string& Name);
// Closes a library opened by LoadLibrary; null is ignored.
void FreeLibrary(TLibraryHandle Library);
// The folders a bare library name is looked for in after the loader's own search.
const char* const* SystemLibraryFolders();

}  // namespace Orvanta::Platform
