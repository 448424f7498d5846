// The web server's side of Win-CGI, as the bridge plays it: the profile file that hands a CGI
// request to a Win-CGI program, and the CGI response made from the program's output file.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Orvanta::WinCgiBridge {

// The files of one request, inside the request's own folder.
struct TRequestFiles {
  int Status = 0;       // an HTTP status when the request cannot be handed over, else 0
  std::string Reason;   // why, for the answer and the server's log
  std::string Profile;  // the profile file's text
  std::vector<std::pair<std::string, std::string>> ValueFiles;  // external values: path, bytes
};

// Builds the profile for a CGI request: Variables are the CGI variables the web server gave
// (REQUEST_METHOD, HTTP_USER_AGENT, ...), Body the request body, Folder the request's folder
// (the output file, the content file and external values are named there).
//  - "CGI": every standard CGI variable under its name with blanks ("Query String"), and the
//    Win-CGI names besides ("Executable Path", "Logical Path", "Remote Address", ...).
//  - "System": "Output File", and "Content File" when there is a body.
//  - "Extra Headers": each request header ("User Agent", "Cookie"); "Accept": each media type.
//  - For a URL-encoded body of a request other than GET, its fields in "Form Literal", or in
//    "Form External" when the value cannot stand on a profile line; a field sent several
//    times as NAME, NAME_1, NAME_2, ...
// A server variable whose line does not fit (LineLimit) or holds a CR refuses the request
// (Status 414 for the query string, 431 for a header, 400 otherwise).
TRequestFiles BuildRequestFiles(const std::map<std::string, std::string>& Variables,
                                const std::string& Body, const std::string& Folder);

// The CGI response for the program's output file: passed on as it is, except that a leading
// status line ("HTTP/1.0 200 OK") becomes a "Status" header, which every web server takes
// from a CGI program. False (and Response untouched) when the output holds no complete header.
bool CgiResponseFromOutput(const std::string& Output, std::string& Response);

}  // namespace Orvanta::WinCgiBridge
