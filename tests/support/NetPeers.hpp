// Real network peers for the socket, mail and HTTP client tests, each on 127.0.0.1 and a free
// port, started by the object and stopped with it (the web server fixture's life cycle).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/WebServer.hpp"

namespace OrvantaTest {

// socat echoing back whatever a connection sends.
class SocatEcho : public WebServer {
 public:
  SocatEcho();
};

// aiosmtpd (Debian's, run by Debian's python3) keeping each message it accepts, or, with
// DigestsOnly (for runs of many mails), a SHA-256 of each and the first one in full.
class SmtpSink : public WebServer {
 public:
  explicit SmtpSink(bool DigestsOnly = false);
  // Waits (bounded) until Count messages have arrived and gives them in order, each as the
  // envelope ("MAIL FROM:<a>" and one "RCPT TO:<b>" per recipient, LF-ended), an empty line
  // and the message's bytes as they arrived, dot-stuffing undone. Fewer when time ran out.
  std::vector<std::string> Messages(size_t Count) const;
  // DigestsOnly: the digests (hexadecimal) of the first Count messages, waited for (bounded),
  // and the first message's content.
  std::vector<std::string> Digests(size_t Count) const;
  std::string FirstMessage() const;
};

// A scripted SMTP server that answers with multi-line replies, one of them split over two
// packets, and keeps what the client sent. Mode "multiline" accepts the mail; "reject-rcpt"
// refuses every recipient with a multi-line 550.
class ScriptedSmtp : public WebServer {
 public:
  explicit ScriptedSmtp(const std::string& Mode = "multiline");
  // Everything the client sent, once the server has seen the client close.
  std::string Received() const;
};

// A Python HTTP/1.0 server: GET and HEAD of /text (a small page), /big (Size bytes of a
// fixed pattern, given to the constructor), /headers-lf (a header block ended by LF LF),
// /show... (the request line as the body);
// POST /echo answers the request's body and its content type; /close-early sends half a
// response and closes; /silent accepts and never answers.
class PythonHttpPeer : public WebServer {
 public:
  explicit PythonHttpPeer(size_t BigSize = 5 * 1024 * 1024);
};

// lighttpd serving Files (name to content) from its document root, with everything under
// /private/ behind Basic authentication for User:Password.
class LighttpdFiles : public WebServer {
 public:
  LighttpdFiles(const std::map<std::string, std::string>& Files, const std::string& User,
                const std::string& Password);
};

// tinyproxy, an HTTP proxy for loopback clients.
class Tinyproxy : public WebServer {
 public:
  Tinyproxy();
  // What the proxy logged (its connections), for failure messages and checks.
  std::string Log() const;
};

// The pattern /big answers: byte I is 'a' + I % 26, with a line feed every 64 bytes.
std::string BigBody(size_t Size);

}  // namespace OrvantaTest
