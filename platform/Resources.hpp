// Module resources: named blobs a module (the program or a shared object) registers under its
// handle, found again by handle, name and type, as a module's built-in resources are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Orvanta::Platform {

using HMODULE = uintptr_t;  // a module: its load address (ModuleOf), or any value a program picks

// The module that holds Address (its load base), or 0 when no loaded module holds it.
HMODULE ModuleOf(const void* Address);

// Adds (or replaces) a copy of Bytes as resource Name of type Type of Module. Names and types
// are matched ignoring case.
void RegisterResource(HMODULE Module, const std::string& Name, const std::string& Type,
                      std::string_view Bytes);
// Removes a resource; false when there was none.
bool UnregisterResource(HMODULE Module, const std::string& Name, const std::string& Type);

// A copy of the resource's bytes; false when Module has no such resource.
bool FindResource(HMODULE Module, const std::string& Name, const std::string& Type,
                  std::string& Bytes);

}  // namespace Orvanta::Platform
