/*
 * Starts the network peers declared in the header on top of WebServer. Each constructor returns
 * early when FRoot is empty. Otherwise it gives StartOnFreePort a lambda that writes any
 * configuration into the folder, starts the program with Start and checks it with WaitUntilReady.
 * The lambda reads FPort when it runs, so the command names FPort as it is at that moment. The
 * accessors poll files that the peers write in the folder, each with its own time limit.
 */
#include "support/NetPeers.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.hpp"

namespace OrvantaTest {

namespace {

// These are preprocessor values, so the interpreter and the folder of peer scripts are fixed when
// this file is compiled.
const std::string Python = ORVANTA_TEST_PYTHON3;
const std::string PeerScripts = ORVANTA_TEST_NET_PEERS;

void WriteText(const std::string& Path, const std::string& Text) {
  // Parent folders are created first, so names such as "htdocs/private/a.txt" can be written.
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string Quoted(const std::string& Text) {
  // No character inside Text is escaped.
  return "\"" + Text + "\"";
}

}  // namespace

std::string BigBody(size_t Size) {
  std::string Body(Size, '\0');
  // The line feed replaces the letter at its position: byte 0 is 'a', byte 26 is 'a' again, byte
  // 63 is '\n', and byte 64 is 'm' (64 % 26 is 12).
  for (size_t I = 0; I < Size; ++I) Body[I] = I % 64 == 63 ? '\n' : static_cast<char>('a' + I % 26);
  return Body;
}

SocatEcho::SocatEcho() : WebServer("socat", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    // socat's fork option serves each connection in a child, and PIPE sends back what it reads.
    return Start({ORVANTA_TEST_SOCAT,
                  "TCP4-LISTEN:" + std::to_string(FPort) + ",bind=127.0.0.1,reuseaddr,fork",
                  "PIPE"}) &&
           WaitUntilReady();
  });
}

SmtpSink::SmtpSink(bool DigestsOnly) : WebServer("aiosmtpd", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    // The mail folder is created even with DigestsOnly, whose handler writes "digests" and
    // "first.eml" instead.
    std::filesystem::create_directories(File("mail"));
    std::vector<std::string> Handler = {"smtp_capture.Capture", File("mail")};
    if (DigestsOnly) Handler = {"smtp_capture.Digest", File("digests"), File("first.eml")};
    std::vector<std::string> Command = {
        Python, "-u", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(FPort), "-c"};
    Command.insert(Command.end(), Handler.begin(), Handler.end());
    // PYTHONPATH points at the peer scripts so aiosmtpd can load the smtp_capture handler class
    // named after -c.
    return Start(Command, false, {{"PYTHONPATH", PeerScripts}}) && WaitUntilReady();
  });
}

std::vector<std::string> SmtpSink::Digests(size_t Count) const {
  auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> Lines;
  while (true) {
    Lines.clear();
    std::string Whole = ReadFileText(File("digests"));
    // Whole lines only: the server may be writing the last one.
    size_t LastLineEnd = Whole.rfind('\n');
    // Example: "ab\ncd" keeps "ab\n" and yields one line; text without any line feed yields none.
    Whole.erase(LastLineEnd == std::string::npos ? 0 : LastLineEnd + 1);
    std::istringstream Text(Whole);
    for (std::string Line; std::getline(Text, Line);) Lines.push_back(Line);
    // Polls every 20 ms; after 60 seconds it returns whatever whole lines it has, possibly fewer
    // than Count.
    if (Lines.size() >= Count || std::chrono::steady_clock::now() > Limit) return Lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string SmtpSink::FirstMessage() const {
  return ReadFileText(File("first.eml"));
}

std::vector<std::string> SmtpSink::Messages(size_t Count) const {
  // The handler renames each message into place once it is complete.
  auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> Found;
  while (true) {
    Found.clear();
    for (size_t I = 1;; ++I) {
      char Name[32];
      // Files are numbered from 1 with six digits, as in "mail/000012.eml"; the scan stops at the
      // first missing number, so any files after a gap are not read.
      std::snprintf(Name, sizeof Name, "mail/%06zu.eml", I);
      if (!std::filesystem::exists(File(Name))) break;
      Found.push_back(ReadFileText(File(Name)));
    }
    if (Found.size() >= Count || std::chrono::steady_clock::now() > Limit) return Found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ScriptedSmtp::ScriptedSmtp(const std::string& Mode) : WebServer("scripted-smtp", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    // WaitUntilReady is given the path of a "listening" file in the folder.
    return Start({Python, "-u", PeerScripts + "/scripted_smtp.py", std::to_string(FPort), Mode,
                  File("received")}) &&
           WaitUntilReady(File("listening"));
  });
}

std::string ScriptedSmtp::Received() const {
  auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits up to 20 seconds for "received" to appear; if it never does, ReadFileText gives an empty
  // string.
  while (!std::filesystem::exists(File("received")) && std::chrono::steady_clock::now() < Limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ReadFileText(File("received"));
}

PythonHttpPeer::PythonHttpPeer(size_t BigSize) : WebServer("http-peer", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    return Start({Python, "-u", PeerScripts + "/http_peer.py", std::to_string(FPort),
                  std::to_string(BigSize)}) &&
           WaitUntilReady();
  });
}

LighttpdFiles::LighttpdFiles(const std::map<std::string, std::string>& Files,
                             const std::string& User, const std::string& Password)
    : WebServer("lighttpd-files", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    // The files and the configuration are written again each time the lambda runs.
    for (const auto& [Name, Content] : Files) WriteText(File("htdocs/" + Name), Content);
    // The plain backend reads this file as "User:Password" lines.
    WriteText(File("users"), User + ":" + Password + "\n");
    WriteText(File("lighttpd.conf"),
              "server.document-root = " + Quoted(File("htdocs")) +
                  "\nserver.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(FPort) +
                  "\nserver.pid-file = " + Quoted(File("lighttpd.pid")) +
                  "\nserver.errorlog = " + Quoted(FErrorLog) +
                  "\nserver.modules = ( \"mod_auth\", \"mod_authn_file\" )\n"
                  "auth.backend = \"plain\"\nauth.backend.plain.userfile = " +
                  Quoted(File("users")) +
                  "\nauth.require = ( \"/private/\" => ( \"method\" => \"basic\", "
                  "\"realm\" => \"orvanta\", \"require\" => \"valid-user\" ) )\n");
    // -D keeps lighttpd in the foreground, so the started process is the server itself.
    return Start({"lighttpd", "-D", "-f", File("lighttpd.conf")}) && WaitUntilReady();
  });
}

Tinyproxy::Tinyproxy() : WebServer("tinyproxy", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    WriteText(File("tinyproxy.conf"), "Port " + std::to_string(FPort) +
                                          "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                                          "MaxClients 20\nLogLevel Connect\nPidFile " +
                                          Quoted(File("tinyproxy.pid")) + "\nLogFile " +
                                          Quoted(File("tinyproxy.log")) + "\n");
    // -d keeps tinyproxy in the foreground, so the started process is the proxy itself.
    return Start({"tinyproxy", "-d", "-c", File("tinyproxy.conf")}) && WaitUntilReady();
  });
}

std::string Tinyproxy::Log() const {
  return ReadFileText(File("tinyproxy.log"));
}

}  // namespace OrvantaTest
