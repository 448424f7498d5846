// One request of the NSAPI host: the parameter blocks, session and request a service function
// sees, filled from the FastCGI request being served on this thread.
#pragma once

#include <string>

#include "frontends/NsapiTypes.hpp"

struct FCGX_Request;

namespace Orvanta::Hosts {

// Serves Request by calling Function (configured under the name Service).
void ServeNsapiRequest(TNsapiServiceFunction Function, const std::string& Service,
                       FCGX_Request& Request);

}  // namespace Orvanta::Hosts
