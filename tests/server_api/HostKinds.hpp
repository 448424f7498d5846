// The two server-API hosts as the tests drive them: the host program, the test application it
// loads, and what differs in their answers.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

namespace OrvantaTest {

// A host and the application it loads.
struct HostKind {
  const char* Name;
  const char* Host;         // the host program in the build folder
  const char* Application;  // the application's shared object in the build folder
  const char* Variable;     // the environment variable that names the application
  const char* LogName;      // the application's log file
  // What the echo of "/cgi-bin/probe/extra" says of the script: ISAPI gets the CGI variables,
  // NSAPI the request's path (its URI) and no path info.
  const char* ScriptLines;
  bool Filter;              // the application is an ISAPI filter too, adding the X-Filter- headers
  bool HostReportsFailure;  // a failed request shows in the host's error output
  bool PostSeesQuery;       // a POST's form has the query string's pairs after the body's
};

inline const HostKind Isapi{"isapi",
                            "tools/orvanta_isapi_host",
                            "tests/isapi_probe.so",
                            "ORVANTA_ISAPI_APPLICATION",
                            "isapi_probe.Log",
                            "script=/cgi-bin/probe\r\npath-info=/extra\r\n",
                            true,
                            true,
                            true};
inline const HostKind Nsapi{"nsapi",
                            "tools/orvanta_nsapi_host",
                            "tests/nsapi_probe.so",
                            "ORVANTA_NSAPI_APPLICATION",
                            "nsapi_probe.Log",
                            "script=/cgi-bin/probe/extra\r\npath-info=\r\n",
                            false,
                            false,
                            false};

inline void PrintTo(const HostKind& Kind, std::ostream* Out) {
  *Out << Kind.Name;
}

// The host's environment (also passed as request parameters): the application, its log
// folder and the folder for its sessions and uploads.
inline std::map<std::string, std::string> HostEnvironment(const HostKind& Kind,
                                                          const TempFolder& Logs,
                                                          const TempFolder& Temp) {
  return {{Kind.Variable, BuildFile(Kind.Application)},
          {"CGI_LOG_DIR", Logs.Path()},
          {"ORVANTA_PROBE_TEMP", Temp.Path()}};
}

}  // namespace OrvantaTest
