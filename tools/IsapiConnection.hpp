// One request of the ISAPI host: the control block and filter context an ISAPI application
// sees, with callbacks that work on the FastCGI request being served on this thread.
#pragma once

#include "frontends/IsapiTypes.hpp"

struct FCGX_Request;

namespace Orvanta::Hosts {

// The application's entry points the host calls per request.
struct TIsapiApplication {
  THttpExtensionProc ExtensionProc = nullptr;
  THttpFilterProc FilterProc = nullptr;  // null when the application is no filter
  DWORD FilterFlags = 0;                 // the notifications the filter asked for
};

// Serves Request through Application: the filter's notifications, then the extension.
void ServeIsapiRequest(const TIsapiApplication& Application, FCGX_Request& Request);

}  // namespace Orvanta::Hosts
