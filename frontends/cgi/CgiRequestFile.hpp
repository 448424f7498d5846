// The standard CGI engine's files in server mode: the request file a client writes (its
// environment, a marker line, a blank line, the body), what the server reads back from it,
// and the answer the client copies from the response file to its standard output.
#pragma once

#include <memory>
#include <string>

#include "../../framework/Strings.hpp"
#include "CgiServer.hpp"

namespace Orvanta {

// The line that ends the environment part of a request file.
inline constexpr const char* RequestFileMarker = "MARLIN_CGI_DEBUG=true";

// Creates a new request file and its response file (both new, so that two clients never
// share a name) with a random four-digit client id, and writes into the request file this
// process's environment and the body read from BodyFd ("CONTENT_LENGTH" bytes, fewer when
// the body ends early). The request file's name in RequestFile; false when it could not be
// written (logged), and then neither file is left.
bool WriteRequestFile(const TCgiServerNames& Names, int BodyFd, std::string& RequestFile);

// The environment lines at the start of a request file's content Head: printable bytes form
// a line, two consecutive line-break bytes end it (an empty line is skipped), four end the
// environment. BodyOffset: where the body starts. False when Head holds no end of the
// environment.
bool ParseRequestHead(const std::string& Head, TStringList& Environment, size_t& BodyOffset);

// Reads the environment of the request file Fd (from its start) into Environment and leaves
// Fd at the start of the body. False when the file has no complete environment part within
// MaxRequestHead bytes.
constexpr size_t MaxRequestHead = 1 << 20;
bool ReadRequestHead(int Fd, TStringList& Environment);

// The client's answer from the response file: a "Content-Length" header with the length of
// the body after the first blank line is added when the header has none; a response without
// a blank line within its first MaxRequestHead bytes is taken unchanged. False when the file
// cannot be read (logged).
bool ReadAnswer(const std::string& ResponseFile, std::string& Answer);
// The answer for a response file's Content, as ReadAnswer gives it.
std::string AnswerFromResponse(std::string Content);

}  // namespace Orvanta
