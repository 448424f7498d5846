#include "WindowMark.hpp"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Orvanta::Platform {

namespace {
// The abstract socket address for a title. Titles are full paths of any length and bytes, so
// the name is a fixed prefix and a 64-bit FNV-1a hash of the title, which fits the address.
sockaddr_un TitleAddress(const std::string& Title, socklen_t& Length) {
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : Title) Hash = (Hash ^ C) * 1099511628211ull;
  char Name[48];
  const int N = std::snprintf(Name, sizeof Name, "orvanta-title-%016llx",
                              static_cast<unsigned long long>(Hash));
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  Address.sun_path[0] = '\0';  // abstract: no file, gone with its last holder
  std::memcpy(Address.sun_path + 1, Name, static_cast<size_t>(N));
  Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + N);
  return Address;
}

int NewSocket() {
  return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int BindTitle(const std::string& Title) {
  const int Fd = NewSocket();
  if (Fd < 0) return -1;
  socklen_t Length = 0;
  const sockaddr_un Address = TitleAddress(Title, Length);
  if (::bind(Fd, reinterpret_cast<const sockaddr*>(&Address), Length) != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

std::mutex TitleLock;
int ProcessTitleFd = -1;
std::string ProcessTitle;
}  // namespace

bool FindWindow(const std::string& Title) {
  const int Fd = NewSocket();
  if (Fd < 0) return false;
  socklen_t Length = 0;
  const sockaddr_un Address = TitleAddress(Title, Length);
  // A datagram socket connects at once when the name is bound and is refused otherwise.
  const bool Found = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), Length) == 0;
  ::close(Fd);
  return Found;
}

bool SetWindowText(const std::string& Title) {
  std::lock_guard<std::mutex> Guard(TitleLock);
  const int Fd = BindTitle(Title);
  if (Fd < 0) return false;
  if (ProcessTitleFd >= 0) ::close(ProcessTitleFd);
  ProcessTitleFd = Fd;
  ProcessTitle = Title;
  return true;
}

bool HoldsWindowText(const std::string& Title) {
  std::lock_guard<std::mutex> Guard(TitleLock);
  return ProcessTitleFd >= 0 && ProcessTitle == Title;
}

int WindowWakeDescriptor() {
  std::lock_guard<std::mutex> Guard(TitleLock);
  return ProcessTitleFd;
}

TWakeUpPoint::~TWakeUpPoint() {
  Release();
}

bool TWakeUpPoint::Hold(const std::string& Title) {
  Release();
  FFd = BindTitle(Title);
  return FFd >= 0;
}

void TWakeUpPoint::Release() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void WakeUp(const std::string& Title) {
  const int Fd = NewSocket();
  if (Fd < 0) return;
  socklen_t Length = 0;
  const sockaddr_un Address = TitleAddress(Title, Length);
  const char Byte = 1;
  (void)::sendto(Fd, &Byte, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&Address), Length);
  ::close(Fd);
}

void DrainWakeUps(int Fd) {
  if (Fd < 0) return;
  char Buffer[64];
  while (::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace Orvanta::Platform
