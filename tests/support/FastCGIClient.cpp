/*
 * Implements a FastCGI client over a Unix stream socket, plus two readers of /proc. The
 * constructor connects once. Request encodes the parameters as name-value pairs and sends the
 * begin, params and stdin streams through SendRecord, ending each stream with an empty record. It
 * then reads records until end-request, keeping only stdout content. Every request uses request id
 * 1 on the same socket, and Request returns only once that request has ended or failed.
 */
#include "FastCGIClient.hpp"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace OrvantaTest {

namespace {
// Record type numbers of the FastCGI protocol used here.
constexpr unsigned char BeginRequest = 1, EndRequest = 3, Params = 4, Stdin = 5, Stdout = 6;
constexpr unsigned char KeepConnection = 1;
constexpr int RequestId = 1;

bool WriteAll(int Fd, const char* Data, size_t Length) {
  while (Length > 0) {
    const ssize_t N = ::write(Fd, Data, Length);
    // A return of 0 (peer closed) and any error both give false.
    if (N <= 0) return false;
    Data += N;
    Length -= static_cast<size_t>(N);
  }
  return true;
}

bool ReadAll(int Fd, char* Data, size_t Length) {
  while (Length > 0) {
    const ssize_t N = ::read(Fd, Data, Length);
    if (N <= 0) return false;
    Data += N;
    Length -= static_cast<size_t>(N);
  }
  return true;
}

// A name or value length: one byte below 128, else four with the high bit set.
void AppendLength(std::string& Out, size_t Length) {
  if (Length < 128) {
    // Example: 100 gives the single byte 100; 200 gives the four bytes 0x80 0x00 0x00 0xC8.
    Out += static_cast<char>(Length);
    return;
  }
  Out += static_cast<char>(0x80 | ((Length >> 24) & 0x7F));
  Out += static_cast<char>((Length >> 16) & 0xFF);
  Out += static_cast<char>((Length >> 8) & 0xFF);
  Out += static_cast<char>(Length & 0xFF);
}
}  // namespace

FastCGIClient::FastCGIClient(const std::string& Path) {
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // A path that does not fit together with its terminating NUL leaves FSocket at -1, so
  // Connected() is false.
  if (Path.size() >= sizeof Address.sun_path) return;
  std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
  // Close-on-exec keeps this socket out of any program this process later executes.
  FSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FSocket >= 0 &&
      ::connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    ::close(FSocket);
    FSocket = -1;
  }
}

FastCGIClient::~FastCGIClient() {
  if (FSocket >= 0) ::close(FSocket);
}

// Content longer than a record holds goes out in several records of the same type.
bool FastCGIClient::SendRecord(unsigned char Type, const std::string& Content) {
  size_t Offset = 0;
  // A do-while, so empty Content still sends one header of length 0, which is how Request ends the
  // params and stdin streams; 70000 bytes go out as 65535 then 4465.
  do {
    const size_t Length = std::min<size_t>(Content.size() - Offset, 65535);
    // Version 1, the type, the request id as two bytes, the content length as two bytes, no
    // padding, and a reserved byte.
    const char Header[8] = {1,
                            static_cast<char>(Type),
                            0,
                            RequestId,
                            static_cast<char>(Length >> 8),
                            static_cast<char>(Length & 0xFF),
                            0,
                            0};
    if (!WriteAll(FSocket, Header, sizeof Header) ||
        !WriteAll(FSocket, Content.data() + Offset, Length))
      return false;
    Offset += Length;
  } while (Offset < Content.size());
  return true;
}

std::string FastCGIClient::Request(const std::map<std::string, std::string>& ParamValues,
                                   const std::string& Body, bool& Ok) {
  Ok = false;
  if (FSocket < 0) return {};
  // Role responder as two bytes (0, 1), the keep-connection flag, and reserved bytes.
  const std::string Begin = {0, 1, static_cast<char>(KeepConnection), 0, 0, 0, 0, 0};
  std::string Pairs;
  for (const auto& [Name, Value] : ParamValues) {
    AppendLength(Pairs, Name.size());
    AppendLength(Pairs, Value.size());
    Pairs += Name + Value;
  }
  if (!SendRecord(BeginRequest, Begin) || !SendRecord(Params, Pairs) || !SendRecord(Params, "") ||
      (!Body.empty() && !SendRecord(Stdin, Body)) || !SendRecord(Stdin, ""))
    return {};
  std::string Output;
  for (;;) {
    unsigned char Header[8];
    if (!ReadAll(FSocket, reinterpret_cast<char*>(Header), sizeof Header)) return {};
    const size_t Length = (Header[4] << 8) | Header[5];
    // The content and its Header[6] bytes of padding are read together; resize then drops the
    // padding.
    std::string Content(Length + Header[6], '\0');
    if (!ReadAll(FSocket, Content.data(), Content.size())) return {};
    Content.resize(Length);
    // Records of other types are read and discarded, and the request id in the header is not
    // checked.
    if (Header[1] == Stdout) Output += Content;
    if (Header[1] == EndRequest) {
      Ok = true;
      return Output;
    }
  }
}

int OpenDescriptors(int Pid) {
  DIR* Dir = ::opendir(("/proc/" + std::to_string(Pid) + "/fd").c_str());
  if (Dir == nullptr) return -1;
  int Count = 0;
  while (struct dirent* Entry = ::readdir(Dir))
    if (Entry->d_name[0] != '.') ++Count;
  ::closedir(Dir);
  return Count;
}

long ResidentKilobytes(int Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) return std::stol(Line.substr(6));
  return -1;
}

}  // namespace OrvantaTest
