// The request handler of the test programs, shared by the CGI program and the server-API
// applications: the form variable "action" chooses what it does.
#pragma once

#include "framework/Classes.hpp"

void ProbeHandleRequest(Orvanta::TObject* Sender);
