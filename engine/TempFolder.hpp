// The folder that holds a request's session and upload files. Internal to the engine.
#pragma once

#include <string>

namespace Orvanta {

// TempDir when it is a full path, else TempDir under the module's folder; created readable by
// its owner alone when missing (session names and uploads must not be listed by other local
// users); the module's folder when it cannot be created. No trailing "/".
std::string RequestFilesFolder(const std::string& TempDir);

}  // namespace Orvanta
