/*
 * Picks the folder for a request's session and upload files, resolving a relative name against the
 * module's folder.
 */
#include "TempFolder.hpp"

#include "../platform/Files.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

std::string RequestFilesFolder(const std::string& TempDir) {
  const std::string ModuleFolder = ExtractFilePath(ExeOrDllPath());
  std::string Folder = IsAbsolutePath(TempDir) ? TempDir : ModuleFolder + TempDir;
  Folder = ExcludeTrailingPathDelimiter(Folder);
  // An existing folder is kept; when a missing one cannot be created, the module's own folder is
  // used instead, so some folder is always returned.
  if (!Platform::DirectoryExists(Folder) && !Platform::CreatePrivateDirectory(Folder))
    Folder = ExcludeTrailingPathDelimiter(ModuleFolder);
  return Folder;
}

}  // namespace Orvanta
