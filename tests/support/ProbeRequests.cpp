/*
 * Builds multipart uploads for the probe's upload action and reads values back out of HttpResponse
 * objects. PostUpload composes a MultipartBody under one fixed boundary. UploadedLine builds a
 * line from a content's size and its Fnv1a hash. AwkwardContent makes file content that repeatedly
 * starts that boundary's delimiter without completing it.
 */
#include "ProbeRequests.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace OrvantaTest {

namespace {
const char* const UploadBoundary = "----OrvantaUpload9f3c";
}

std::string Fnv1a(const std::string& Bytes) {
  uint64_t Hash = 14695981039346656037ull;
  // Each byte is taken as unsigned; the 64-bit result prints as 16 uppercase hex digits, which
  // with the NUL fill Text exactly.
  for (unsigned char C : Bytes) Hash = (Hash ^ C) * 1099511628211ull;
  char Text[17];
  std::snprintf(Text, sizeof Text, "%016llX", static_cast<unsigned long long>(Hash));
  return Text;
}

std::string MultipartBody(const std::string& Boundary,
                          const std::vector<std::pair<std::string, std::string>>& Fields,
                          const std::string& ClientName, const std::string& Content) {
  std::string Body;
  for (const auto& [Name, Value] : Fields)
    Body += "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" +
            Value + "\r\n";
  // The file part always comes last and is named "f", followed by the closing "--Boundary--".
  Body += "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" +
          ClientName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + Content + "\r\n--" +
          Boundary + "--\r\n";
  return Body;
}

HttpResponse PostUpload(int Port, const std::string& Content,
                        const std::vector<std::pair<std::string, std::string>>& Fields) {
  // "action=upload" always precedes the caller's fields.
  std::vector<std::pair<std::string, std::string>> All{{"action", "upload"}};
  All.insert(All.end(), Fields.begin(), Fields.end());
  return HttpRequest(
      Port, "POST", "/cgi-bin/probe/upload",
      MultipartBody(UploadBoundary, All, "data.bin", Content),
      {{"Content-Type", std::string("multipart/form-data; boundary=") + UploadBoundary}});
}

std::string UploadedLine(const std::string& Content) {
  // For "abc" this gives "f_FILENAME.exists=1 size=3 fnv=", then Fnv1a("abc") and CRLF.
  return "f_FILENAME.exists=1 size=" + std::to_string(Content.size()) + " fnv=" + Fnv1a(Content) +
         "\r\n";
}

std::string AwkwardContent(size_t Length, unsigned Seed) {
  const std::string Delimiter = std::string("\r\n--") + UploadBoundary;
  std::string Content;
  // The same Length and Seed always give the same content.
  uint32_t State = Seed * 2654435761u + 1;
  while (Content.size() < Length) {
    State = State * 1664525u + 1013904223u;
    // Pick is 0 to 255: below 8 gives a delimiter prefix, 8 to 15 a bare CRLF, and anything else
    // one byte of any value, NUL included.
    const unsigned Pick = State >> 24;
    if (Pick < 8)  // a delimiter cut short and not completed: the reader must look past it
      Content += Delimiter.substr(0, 1 + (State >> 8) % (Delimiter.size() - 1)) + "~";
    else if (Pick < 16)
      Content += "\r\n";
    else
      Content += static_cast<char>(State >> 16);
  }
  // The last piece may run past Length and is cut here.
  Content.resize(Length);
  return Content;
}

std::string CookieFrom(const HttpResponse& R, const std::string& Name) {
  std::smatch Match;
  // Only the first matching header counts, and only a value followed by ';' is found.
  if (!std::regex_search(R.Raw, Match, std::regex("\r\n[Ss]et-[Cc]ookie: ?" + Name + "=([^;]*);")))
    return "";
  return Match[1];
}

int SessionCount(const HttpResponse& R) {
  std::smatch Match;
  // Returns -1 when no "count=" digits appear in the body.
  if (!std::regex_search(R.Body, Match, std::regex("count=([0-9]+)"))) return -1;
  return std::stoi(Match[1]);
}

std::vector<std::string> UploadLeftovers(const std::string& Folder) {
  std::vector<std::string> Files;
  std::error_code Error;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error)) {
    const std::string Extension = Entry.path().extension().string();
    // Entries with the .Session or .Sweep extension are left out; a missing folder gives an empty
    // list.
    if (Extension != ".Session" && Extension != ".Sweep") Files.push_back(Entry.path().string());
  }
  return Files;
}

}  // namespace OrvantaTest
