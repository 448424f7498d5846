/*
 * Gives a Winsock-style socket API over POSIX IPv4 sockets: a failing call returns -1 or false and
 * stores a Winsock error number in a per-thread slot that WSAGetLastError reads. WSAAsyncSelect
 * records a socket in a per-thread Selections map and watches its descriptor with WatchFd.
 * OnSocketReady turns readiness into FD_ACCEPT, FD_READ, FD_CLOSE or FD_CONNECT messages sent with
 * PostMessage, and the accept and receive calls re-arm the read side after each notice. Because
 * Selections is thread_local, a selection is seen only by calls made on the thread that called
 * WSAAsyncSelect; CloseSocket drops it.
 */
#include "Sockets.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace Orvanta::Platform {

namespace {

// Per thread, so one thread's failure never shows up in another thread's WSAGetLastError.
thread_local int LastSocketError = 0;
// Raised by WSAStartup and lowered by WSACleanup; nothing else here consults it.
std::atomic<int> Startups{0};

// Returns -1 so a call site can write "return Fail(...)"; callers that return bool drop the -1 and
// keep only the stored number.
int Fail(int Error) {
  LastSocketError = Error;
  return -1;
}
// Must run before any other system call that could overwrite errno.
int FailErrno() {
  return Fail(WinsockErrorFromErrno(errno));
}

// Port and Addr already hold network byte order and are copied unchanged; the record's Family is
// not read, and the result is always AF_INET.
sockaddr_in ToNative(const TSockAddrIn& Addr) {
  sockaddr_in Native{};
  Native.sin_family = AF_INET;
  Native.sin_port = Addr.Port;
  std::memcpy(&Native.sin_addr.s_addr, Addr.Addr, 4);
  return Native;
}

TSockAddrIn FromNative(const sockaddr_in& Native) {
  TSockAddrIn Addr;
  Addr.Family = AF_INET_FAMILY;
  Addr.Port = Native.sin_port;
  std::memcpy(Addr.Addr, &Native.sin_addr.s_addr, 4);
  return Addr;
}

// MSG_NOSIGNAL is always added, so sending to a closed peer fails with EPIPE (which maps to 10054)
// instead of raising SIGPIPE. Only the bits 1, MSG_PEEK_FLAG and 4 are translated; any other bit
// is dropped.
int NativeFlags(int Flags) {
  int Native = MSG_NOSIGNAL;
  if (Flags & 1) Native |= MSG_OOB;
  if (Flags & MSG_PEEK_FLAG) Native |= MSG_PEEK;
  if (Flags & 4) Native |= MSG_DONTROUTE;
  return Native;
}

// One socket under WSAAsyncSelect. Armed says whether the read side (data, accept, end of
// stream) is watched: it is disarmed when a notice is posted and re-armed by the call that
// consumes it, which is Winsock's rule against repeated notices.
struct Selection {
  // The window and message that notices are posted to.
  HWND Wnd = 0;
  unsigned Msg = 0;
  // The FD_ events the caller asked for; events outside it change state but post nothing.
  unsigned Mask = 0;
  // Handle from WatchFd, released by Unselect.
  WatchId Watch = 0;
  bool Armed = true;
  bool ConnectPending = false;
  bool Finished = false;  // FD_CLOSE posted or the connect failed: nothing more to say
};

thread_local std::unordered_map<int, Selection> Selections;

// A finished socket is watched for nothing. A pending connect is watched only for writability,
// which is how its completion shows. Otherwise the socket is watched for readability only while
// armed and while any read-side event is requested.
unsigned WatchMask(const Selection& S) {
  if (S.Finished) return 0;
  if (S.ConnectPending) return FdWrite;
  return S.Armed && (S.Mask & (FD_READ | FD_ACCEPT | FD_CLOSE)) ? FdRead : 0;
}

void UpdateWatch(int Socket) {
  auto It = Selections.find(Socket);
  if (It != Selections.end()) SetWatchEvents(It->second.Watch, WatchMask(It->second));
}

// wParam carries the socket; lParam packs the event and error through MakeSelectLParam.
void Notify(const Selection& S, int Socket, unsigned Event, int Error) {
  if (S.Mask & Event)
    PostMessage(S.Wnd, S.Msg, static_cast<WPARAM>(Socket),
                MakeSelectLParam(Event, static_cast<unsigned>(Error)));
}

// A failing getsockopt counts as not listening.
bool IsListening(int Socket) {
  int Value = 0;
  socklen_t Len = sizeof Value;
  return ::getsockopt(Socket, SOL_SOCKET, SO_ACCEPTCONN, &Value, &Len) == 0 && Value != 0;
}

// 0 on failure, which matches neither SOCK_STREAM nor SOCK_DGRAM, so such a socket falls through
// to the stream branch.
int SocketTypeOf(int Socket) {
  int Value = 0;
  socklen_t Len = sizeof Value;
  return ::getsockopt(Socket, SOL_SOCKET, SO_TYPE, &Value, &Len) == 0 ? Value : 0;
}

void OnSocketReady(int Socket, unsigned Events) {
  auto It = Selections.find(Socket);
  if (It == Selections.end()) return;
  Selection& S = It->second;
  // A pending connect is settled first, whatever Events says: SO_ERROR holds its outcome, and 0
  // means connected.
  if (S.ConnectPending) {
    int Error = 0;
    socklen_t Len = sizeof Error;
    if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) Error = errno;
    S.ConnectPending = false;
    // A failed connect is told once, by its FD_CONNECT; no FD_CLOSE follows, as with Winsock.
    if (Error != 0) S.Finished = true;
    Notify(S, Socket, FD_CONNECT, Error == 0 ? 0 : WinsockErrorFromErrno(Error));
    UpdateWatch(Socket);
    return;
  }
  // Any other readiness bits (such as writability) are ignored once no connect is pending.
  if (!(Events & (FdRead | FdError | FdHangup))) return;
  // Disarmed before posting, so no second notice follows until AcceptSocket or a receive re-arms
  // it.
  S.Armed = false;
  if (IsListening(Socket)) {
    Notify(S, Socket, FD_ACCEPT, 0);
  } else if (SocketTypeOf(Socket) == SOCK_DGRAM) {
    Notify(S, Socket, FD_READ, 0);
  } else {
    // A stream's readable state is data or its end; a peek tells them apart.
    char Byte;
    // Peeks one byte without consuming it: more than 0 means data, 0 means an orderly end, and an
    // error means a reset or similar.
    ssize_t Got = ::recv(Socket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (Got > 0) {
      Notify(S, Socket, FD_READ, 0);
    } else if (Got == 0) {
      S.Finished = true;
      Notify(S, Socket, FD_CLOSE, 0);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      // A spurious wake-up posts nothing and keeps watching.
      S.Armed = true;  // nothing after all
    } else {
      S.Finished = true;
      Notify(S, Socket, FD_CLOSE, WinsockErrorFromErrno(errno));
    }
  }
  UpdateWatch(Socket);
}

// Does nothing for a socket that is unselected or still armed.
void Rearm(int Socket) {
  auto It = Selections.find(Socket);
  if (It == Selections.end() || It->second.Armed) return;
  It->second.Armed = true;
  UpdateWatch(Socket);
}

// Releases the watch and forgets the selection; does nothing for a socket with no selection.
void Unselect(int Socket) {
  auto It = Selections.find(Socket);
  if (It == Selections.end()) return;
  UnwatchFd(It->second.Watch);
  Selections.erase(It);
}

// Keeps the other status flags and adds O_NONBLOCK.
bool SetNonBlocking(int Socket) {
  int Flags = ::fcntl(Socket, F_GETFL);
  return Flags >= 0 && ::fcntl(Socket, F_SETFL, Flags | O_NONBLOCK) == 0;
}

}  // namespace

// Several errno values share one number (EACCES and EPERM, EMFILE and ENFILE, ECONNRESET and
// EPIPE, ENOBUFS and ENOMEM). Any errno not listed becomes 10000 plus its value, so errno 5 gives
// 10005. Errno 0 stays 0, so a clean connect posts no error.
int WinsockErrorFromErrno(int Errno) {
  switch (Errno) {
    case 0:
      return 0;
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    case EAGAIN:
      return 10035;  // EWOULDBLOCK is the same number on Linux
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    case EPIPE:
      return 10054;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      return 10000 + Errno;
  }
}

uint16_t HostToNetPort(uint16_t Port) {
  return htons(Port);
}
uint16_t NetToHostPort(uint16_t Port) {
  return ntohs(Port);
}

// The requested version is ignored and the call always succeeds. MaxSockets is the soft descriptor
// limit clamped to INT_MAX (an unlimited limit gives INT_MAX), or 1024 when getrlimit fails.
int WSAStartup(uint16_t, TWSAData& Data) {
  Startups.fetch_add(1);
  Data.Version = 0x0101;
  Data.Description = "BSD sockets";
  Data.SystemStatus = "Running";
  rlimit Limit{};
  Data.MaxSockets = ::getrlimit(RLIMIT_NOFILE, &Limit) == 0
                        ? static_cast<int>(std::min<rlim_t>(Limit.rlim_cur, INT_MAX))
                        : 1024;
  Data.MaxUdpDg = 65507;  // the largest IPv4 UDP payload
  return 0;
}

int WSACleanup() {
  int Count = Startups.load();
  // The compare-and-swap lowers the count only while it is positive, so cleanups running at once
  // never take it below zero.
  while (Count > 0 && !Startups.compare_exchange_weak(Count, Count - 1)) {
  }
  // A cleanup with no startup left fails with WSANOTINITIALISED; nothing else is released.
  return Count > 0 ? 0 : Fail(WSANOTINITIALISED);
}

int WSAGetLastError() {
  return LastSocketError;
}
void WSASetLastError(int Error) {
  LastSocketError = Error;
}

// Only the two type constants are accepted; any other fails with the number that ESOCKTNOSUPPORT
// maps to. The socket is IPv4 and close-on-exec.
int OpenSocket(int Type) {
  int Native = Type == SOCK_STREAM_TYPE ? SOCK_STREAM : Type == SOCK_DGRAM_TYPE ? SOCK_DGRAM : -1;
  if (Native < 0) return Fail(10044);
  int Socket = ::socket(AF_INET, Native | SOCK_CLOEXEC, 0);
  return Socket < 0 ? FailErrno() : Socket;
}

int CloseSocket(int Socket) {
  // The selection goes first, so the watch is dropped before the descriptor number can be reused.
  Unselect(Socket);
  return ::close(Socket) == 0 ? 0 : FailErrno();
}

int ConnectSocket(int Socket, const TSockAddrIn& Addr) {
  sockaddr_in Native = ToNative(Addr);
  // An immediate connect posts FD_CONNECT at once when the socket is selected.
  if (::connect(Socket, reinterpret_cast<sockaddr*>(&Native), sizeof Native) == 0) {
    auto It = Selections.find(Socket);
    if (It != Selections.end()) Notify(It->second, Socket, FD_CONNECT, 0);
    return 0;
  }
  // EINPROGRESS happens only on a non-blocking socket; the pending connect is then watched for
  // writability and reported as WSAEWOULDBLOCK.
  if (errno != EINPROGRESS) return FailErrno();
  auto It = Selections.find(Socket);
  if (It != Selections.end()) {
    It->second.ConnectPending = true;
    UpdateWatch(Socket);
  }
  return Fail(WSAEWOULDBLOCK);
}

int BindSocket(int Socket, const TSockAddrIn& Addr) {
  // SO_REUSEADDR lets a stream socket bind a port that still has connections in TIME_WAIT. The
  // result of setsockopt is ignored, and datagram sockets do not get the option.
  if (SocketTypeOf(Socket) == SOCK_STREAM) {
    int One = 1;
    ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  }
  sockaddr_in Native = ToNative(Addr);
  return ::bind(Socket, reinterpret_cast<sockaddr*>(&Native), sizeof Native) == 0 ? 0 : FailErrno();
}

int ListenSocket(int Socket, int Backlog) {
  return ::listen(Socket, Backlog) == 0 ? 0 : FailErrno();
}

int AcceptSocket(int Socket, TSockAddrIn* Peer) {
  sockaddr_in Native{};
  socklen_t Len = sizeof Native;
  // Accepted sockets are non-blocking and close-on-exec and start with no selection of their own.
  int Accepted =
      ::accept4(Socket, reinterpret_cast<sockaddr*>(&Native), &Len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // errno is saved before Rearm, whose calls could change it; the listener is re-armed whether or
  // not accept succeeded.
  int Error = errno;
  Rearm(Socket);
  if (Accepted < 0) return Fail(WinsockErrorFromErrno(Error));
  if (Peer != nullptr) *Peer = FromNative(Native);
  return Accepted;
}

int ShutdownSend(int Socket) {
  return ::shutdown(Socket, SHUT_WR) == 0 ? 0 : FailErrno();
}

int SetSocketOption(int Socket, TSocketOption Option, bool Value) {
  // Any option other than OobInline or Broadcast is set as TCP_NODELAY at TCP level.
  int Level = Option == TSocketOption::NoDelay ? IPPROTO_TCP : SOL_SOCKET;
  int Native = Option == TSocketOption::OobInline   ? SO_OOBINLINE
               : Option == TSocketOption::Broadcast ? SO_BROADCAST
                                                    : TCP_NODELAY;
  int On = Value ? 1 : 0;
  return ::setsockopt(Socket, Level, Native, &On, sizeof On) == 0 ? 0 : FailErrno();
}

int SendSocket(int Socket, const void* Buffer, int Len, int Flags) {
  // A negative Len sends 0 bytes.
  ssize_t Sent = ::send(Socket, Buffer, static_cast<size_t>(std::max(Len, 0)), NativeFlags(Flags));
  return Sent < 0 ? FailErrno() : static_cast<int>(Sent);
}

int SendSocketTo(int Socket, const void* Buffer, int Len, int Flags, const TSockAddrIn& To) {
  sockaddr_in Native = ToNative(To);
  ssize_t Sent = ::sendto(Socket, Buffer, static_cast<size_t>(std::max(Len, 0)), NativeFlags(Flags),
                          reinterpret_cast<sockaddr*>(&Native), sizeof Native);
  return Sent < 0 ? FailErrno() : static_cast<int>(Sent);
}

namespace {

// recvmsg, so that a datagram cut short is seen (Winsock answers it with WSAEMSGSIZE).
int Receive(int Socket, void* Buffer, int Size, int Flags, sockaddr_in* From) {
  // A negative Size reads into 0 bytes.
  iovec Part{Buffer, static_cast<size_t>(std::max(Size, 0))};
  msghdr Header{};
  Header.msg_iov = &Part;
  Header.msg_iovlen = 1;
  Header.msg_name = From;
  Header.msg_namelen = From != nullptr ? sizeof *From : 0;
  ssize_t Got = ::recvmsg(Socket, &Header, NativeFlags(Flags));
  // errno is saved before Rearm, which runs even when nothing was read.
  int Error = errno;
  Rearm(Socket);
  if (Got < 0) return Fail(WinsockErrorFromErrno(Error));
  // A truncated datagram still fills Buffer, but the call fails with WSAEMSGSIZE.
  if (Header.msg_flags & MSG_TRUNC) return Fail(WSAEMSGSIZE);
  return static_cast<int>(Got);
}

}  // namespace

int RecvSocket(int Socket, void* Buffer, int Size, int Flags) {
  return Receive(Socket, Buffer, Size, Flags, nullptr);
}

int RecvSocketFrom(int Socket, void* Buffer, int Size, int Flags, TSockAddrIn& From) {
  sockaddr_in Native{};
  int Got = Receive(Socket, Buffer, Size, Flags, &Native);
  // From is filled for a truncated datagram too, because it was read and its sender is known.
  if (Got >= 0 || LastSocketError == WSAEMSGSIZE) From = FromNative(Native);
  return Got;
}

int SocketQueueSize(int Socket) {
  int Count = 0;
  // FIONREAD gives the number of bytes waiting to be read.
  return ::ioctl(Socket, FIONREAD, &Count) == 0 ? Count : FailErrno();
}

// True only when poll reports room within TimeoutMs: 0 checks at once and a negative value waits
// without limit. An error or hang-up without POLLOUT gives false and sets no last error.
bool WaitSendRoom(int Socket, int TimeoutMs) {
  pollfd Fd{Socket, POLLOUT, 0};
  return ::poll(&Fd, 1, TimeoutMs) > 0 && (Fd.revents & POLLOUT);
}

int LocalSocketAddress(int Socket, TSockAddrIn& Addr) {
  sockaddr_in Native{};
  socklen_t Len = sizeof Native;
  if (::getsockname(Socket, reinterpret_cast<sockaddr*>(&Native), &Len) != 0) return FailErrno();
  // A non-IPv4 address fails with the number that EAFNOSUPPORT maps to.
  if (Native.sin_family != AF_INET) return Fail(10047);
  Addr = FromNative(Native);
  return 0;
}

int PeerSocketAddress(int Socket, TSockAddrIn& Addr) {
  sockaddr_in Native{};
  socklen_t Len = sizeof Native;
  if (::getpeername(Socket, reinterpret_cast<sockaddr*>(&Native), &Len) != 0) return FailErrno();
  if (Native.sin_family != AF_INET) return Fail(10047);
  Addr = FromNative(Native);
  return 0;
}

bool ProtocolName(int Number, std::string& Name) {
  // Only protocol numbers 0, 6 and 17 are known; no protocol database is read.
  switch (Number) {
    case 0:
      Name = "ip";
      return true;
    case 6:
      Name = "tcp";
      return true;
    case 17:
      Name = "udp";
      return true;
    default:
      Fail(WSANO_DATA);
      return false;
  }
}

// A failure here returns false without setting the last error. An empty Protocol matches a service
// of any protocol, and the port is turned into host order.
bool ServicePort(const std::string& Service, const std::string& Protocol, uint16_t& Port) {
  if (Service.empty()) return false;
  servent Entry{};
  servent* Found = nullptr;
  char Buffer[1024];
  if (::getservbyname_r(Service.c_str(), Protocol.empty() ? nullptr : Protocol.c_str(), &Entry,
                        Buffer, sizeof Buffer, &Found) != 0 ||
      Found == nullptr)
    return false;
  Port = ntohs(static_cast<uint16_t>(Found->s_port));
  return true;
}

bool ParseDottedAddress(const std::string& Text, uint8_t Addr[4]) {
  in_addr Parsed{};
  // An embedded NUL is refused, because c_str would end there and only a prefix would be parsed.
  // inet_aton also takes short forms: "10.1" gives 10.0.0.1.
  if (Text.empty() || Text.find('\0') != std::string::npos ||
      ::inet_aton(Text.c_str(), &Parsed) == 0)
    return false;
  std::memcpy(Addr, &Parsed.s_addr, 4);
  return true;
}

std::string FormatDottedAddress(const uint8_t Addr[4]) {
  // Addr[0] is printed first, so bytes in network order come out in the usual order.
  return std::to_string(Addr[0]) + "." + std::to_string(Addr[1]) + "." + std::to_string(Addr[2]) +
         "." + std::to_string(Addr[3]);
}

namespace {

// RFC 6761: "invalid" and the names under it never exist, so no resolver need be asked.
bool IsReservedInvalidName(std::string Name) {
  // Lower-cased and stripped of trailing dots, so "Host.INVALID." matches. The size test needs a
  // label before ".invalid", so ".invalid" alone is sent to the resolver.
  std::transform(Name.begin(), Name.end(), Name.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  while (!Name.empty() && Name.back() == '.') Name.pop_back();
  return Name == "invalid" ||
         (Name.size() > 8 && Name.compare(Name.size() - 8, 8, ".invalid") == 0);
}

// EAI_SYSTEM takes its reason from errno, and any unlisted code gives WSANO_RECOVERY.
int WinsockErrorFromResolver(int Code) {
  switch (Code) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return WSANO_DATA;
#endif
    case EAI_SYSTEM:
      return WinsockErrorFromErrno(errno);
    default:
      return WSANO_RECOVERY;
  }
}

}  // namespace

bool ResolveHostName(const std::string& Name, uint8_t Addr[4]) {
  // An empty name, a name with an embedded NUL or a reserved name fails at once without a lookup.
  if (Name.empty() || Name.find('\0') != std::string::npos || IsReservedInvalidName(Name)) {
    Fail(WSAHOST_NOT_FOUND);
    return false;
  }
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  // The stream hint yields one entry per address rather than one per socket type; only the first
  // IPv4 address is used.
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  int Code = ::getaddrinfo(Name.c_str(), nullptr, &Hints, &Found);
  if (Code != 0 || Found == nullptr) {
    Fail(Code != 0 ? WinsockErrorFromResolver(Code) : WSAHOST_NOT_FOUND);
    return false;
  }
  std::memcpy(Addr, &reinterpret_cast<sockaddr_in*>(Found->ai_addr)->sin_addr.s_addr, 4);
  ::freeaddrinfo(Found);
  return true;
}

std::string HostNameOfAddress(const uint8_t Addr[4]) {
  TSockAddrIn Record;
  std::memcpy(Record.Addr, Addr, 4);
  sockaddr_in Native = ToNative(Record);
  char Host[NI_MAXHOST];
  // NI_NAMEREQD makes a missing reverse name give "" instead of dotted text; no error is recorded.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&Native), sizeof Native, Host, sizeof Host, nullptr,
                    0, NI_NAMEREQD) != 0)
    return "";
  return Host;
}

bool LocalHostName(std::string& Name, size_t BufferSize) {
  // The buffer has at least one byte. gethostname may fill it without a NUL, so the name is cut at
  // the first NUL or at the buffer's end.
  std::string Buffer(std::max<size_t>(BufferSize, 1), '\0');
  if (::gethostname(Buffer.data(), Buffer.size()) != 0) {
    FailErrno();
    return false;
  }
  Name = Buffer.substr(0, std::min(Buffer.find('\0'), Buffer.size()));
  return true;
}

int WSAAsyncSelect(int Socket, HWND Wnd, unsigned Msg, unsigned Mask) {
  // The socket becomes non-blocking even when Mask is 0, which then only cancels the selection.
  if (!SetNonBlocking(Socket)) return FailErrno();
  if (Mask == 0) {
    Unselect(Socket);
    return 0;
  }
  auto It = Selections.find(Socket);
  if (It == Selections.end()) {
    It = Selections.emplace(Socket, Selection{}).first;
    // The watch starts with no events; UpdateWatch below sets them. The callback finds the socket
    // in the Selections of the thread it runs on.
    It->second.Watch =
        WatchFd(Socket, 0, [](int Fd, unsigned Events) { OnSocketReady(Fd, Events); });
  }
  // A new registration keeps a connect under way but starts the read side afresh.
  It->second.Wnd = Wnd;
  It->second.Msg = Msg;
  It->second.Mask = Mask;
  // Re-armed so notices resume even when the last one was never consumed.
  It->second.Armed = true;
  UpdateWatch(Socket);
  return 0;
}

}  // namespace Orvanta::Platform
