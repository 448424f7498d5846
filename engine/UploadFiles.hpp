// The temporary files of a request's uploads. They must not outlive the request, even one
// that dies (killed by the server's timeout, or by a visitor who goes away). A request
// therefore holds a claim on its files while it runs: a locked list file in the upload folder
// that names each file before the file is made. The lock ends with the process that held it,
// however it ends, so a later request can tell the files of dead requests from those of running
// ones and remove them. Internal to the engine.
#pragma once

#include <string>

#include "../framework/Strings.hpp"

namespace Orvanta {

class TRequestUploads {
 public:
  // Files will go to Folder; nothing is created before the first file.
  explicit TRequestUploads(std::string Folder);
  // Deletes every file made, then the claim.
  ~TRequestUploads();
  TRequestUploads(const TRequestUploads&) = delete;
  TRequestUploads& operator=(const TRequestUploads&) = delete;

  const std::string& Folder() const { return FFolder; }
  // Creates a new file "<random number><NamePart>.tmp" in the folder, exclusively and readable
  // by its owner alone; a name already taken (another request's upload) gets a new number.
  // Returns its descriptor, and its full name in Name. Raises EFOpenError when it cannot.
  int CreateFile(const std::string& NamePart, std::string& Name);
  // Full names of the files made, in order.
  const TStringList& Names() const { return FNames; }

 private:
  void CreateClaim();
  bool Record(const std::string& FileName);

  std::string FFolder;
  TStringList FNames;
  std::string FClaimName;
  int FClaim = -1;  // the locked list file, once the first file is made
};

// Removes the upload files of requests that no longer run, and their lists, in Folder: at most
// once per IntervalSeconds across all processes (0: every call). Files named in a list that
// another request still holds are left alone.
void SweepAbandonedUploads(const std::string& Folder, double IntervalSeconds);

}  // namespace Orvanta
