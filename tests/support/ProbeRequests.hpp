// Requests and answers of the test CGI program (tests/cgi/probe_app.cpp), shared by the tests
// that drive it through a web server: upload bodies and the checksum the program reports,
// session cookies, and the upload files a request may leave behind.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "WebServer.hpp"

namespace OrvantaTest {

// The 64-bit FNV-1a hash of Bytes as the probe writes it: 16 upper-case hexadecimal digits.
std::string Fnv1a(const std::string& Bytes);

// A multipart/form-data body: the plain Fields, then one file part "f" named ClientName with
// Content, closed by the final delimiter.
std::string MultipartBody(const std::string& Boundary,
                          const std::vector<std::pair<std::string, std::string>>& Fields,
                          const std::string& ClientName, const std::string& Content);

// Posts Content as file "f" to the probe's upload page, after the plain Fields, and gives the
// answer.
HttpResponse PostUpload(int Port, const std::string& Content,
                        const std::vector<std::pair<std::string, std::string>>& Fields = {});

// The line the probe writes for file "f" that arrived as Content.
std::string UploadedLine(const std::string& Content);

// Awkward upload content of Length bytes for Seed: every byte value, line breaks, and
// near-copies of a multipart delimiter.
std::string AwkwardContent(size_t Length, unsigned Seed);

// The value of the first Set-Cookie for Name in a raw answer, up to its ";"; empty if none.
std::string CookieFrom(const HttpResponse& R, const std::string& Name);

// The counter in an answer of the probe's "session-count" action; -1 when there is none.
int SessionCount(const HttpResponse& R);

// What uploads left in Folder: every file but session files and the marker files that time
// the sweeps of abandoned uploads. None when the folder does not exist.
std::vector<std::string> UploadLeftovers(const std::string& Folder);

}  // namespace OrvantaTest
