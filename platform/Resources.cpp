/*
 * Keeps one process-wide table of resource blobs, keyed by module handle, upper-cased name and
 * upper-cased type, with one mutex guarding every access. RegisterResource copies bytes in and
 * replaces any entry under the same key; UnregisterResource erases it; FindResource copies it out,
 * so no caller holds a reference into the table.
 */
#include "Resources.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <tuple>

namespace Orvanta::Platform {

namespace {

// Only ASCII a to z are raised; other bytes stay as they are, so "Icon" and "ICON" give one key
// but accented letters of different case do not.
std::string Upper(std::string Text) {
  for (char& C : Text) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return Text;
}

using TKey = std::tuple<HMODULE, std::string, std::string>;

// Modules register from static initialisers and load from any thread.
struct TTable {
  std::mutex Lock;
  std::map<TKey, std::string> Blobs;
};

TTable& Table() {
  static TTable* Instance = new TTable;  // never freed: registrations may outlive statics
  return *Instance;
}

}  // namespace

// dladdr gives the base of the loaded object that holds Address; when dladdr fails the result is
// 0.
HMODULE ModuleOf(const void* Address) {
  Dl_info Info{};
  if (dladdr(Address, &Info) == 0) return 0;
  return reinterpret_cast<HMODULE>(Info.dli_fbase);
}

void RegisterResource(HMODULE Module, const std::string& Name, const std::string& Type,
                      std::string_view Bytes) {
  std::lock_guard<std::mutex> Guard(Table().Lock);
  Table().Blobs[TKey{Module, Upper(Name), Upper(Type)}] = std::string(Bytes);
}

bool UnregisterResource(HMODULE Module, const std::string& Name, const std::string& Type) {
  std::lock_guard<std::mutex> Guard(Table().Lock);
  return Table().Blobs.erase(TKey{Module, Upper(Name), Upper(Type)}) > 0;
}

bool FindResource(HMODULE Module, const std::string& Name, const std::string& Type,
                  std::string& Bytes) {
  std::lock_guard<std::mutex> Guard(Table().Lock);
  const auto Found = Table().Blobs.find(TKey{Module, Upper(Name), Upper(Type)});
  if (Found == Table().Blobs.end()) return false;
  Bytes = Found->second;
  return true;
}

}  // namespace Orvanta::Platform
