// Winsock 1.1 as the socket components know it, on BSD sockets.
//
// Every call that can fail returns -1 (or false, or an empty string) and leaves the reason in
// the calling thread's last socket error, as a Winsock error number (errno is mapped, so one
// table of error texts serves every platform). Socket handles are plain descriptors.
//
// Notifications: WSAAsyncSelect puts a socket under the calling thread's event loop, which
// posts Msg to the receiver with the socket in wParam and the event (low word) and error (high
// word) in lParam. As with Winsock, a notice is not repeated until the call that consumes it
// was made: no second FD_READ until the socket was read, no second FD_ACCEPT until accept was
// called, one FD_CONNECT and one FD_CLOSE per connection. A handler that does nothing
// therefore does not spin. Notices belong to the thread that called WSAAsyncSelect.
#pragma once

#include <cstdint>
#include <string>

#include "EventLoop.hpp"

namespace Orvanta::Platform {

// Winsock error numbers used by the library (the text of each is the socket unit's).
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The Winsock number for an errno value; 10000 + the value for one Winsock has no name for.
int WinsockErrorFromErrno(int Errno);

// Notification events (WSAAsyncSelect masks and the low word of lParam).
constexpr unsigned FD_READ = 1;
constexpr unsigned FD_WRITE = 2;
constexpr unsigned FD_OOB = 4;
constexpr unsigned FD_ACCEPT = 8;
constexpr unsigned FD_CONNECT = 16;
constexpr unsigned FD_CLOSE = 32;

// Socket types and receive/send flags, with Winsock's values.
constexpr int SOCK_STREAM_TYPE = 1;
constexpr int SOCK_DGRAM_TYPE = 2;
constexpr int MSG_PEEK_FLAG = 2;

// The 16-byte IPv4 socket address record: family, port in network order, address, zeros.
struct TSockAddrIn {
  uint16_t Family = 0;
  uint16_t Port = 0;  // network order
  uint8_t Addr[4] = {0, 0, 0, 0};
  uint8_t Zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(TSockAddrIn) == 16);
constexpr uint16_t AF_INET_FAMILY = 2;

uint16_t HostToNetPort(uint16_t Port);
uint16_t NetToHostPort(uint16_t Port);

// What startup reports.
struct TWSAData {
  uint16_t Version = 0;  // high byte major, low byte minor
  std::string Description;
  std::string SystemStatus;
  int MaxSockets = 0;
  int MaxUdpDg = 0;
};
// Always succeeds with version 1.1 (0 is returned); counted, so that each cleanup matches a
// startup.
int WSAStartup(uint16_t RequestedVersion, TWSAData& Data);
// 0, or -1 (WSANOTINITIALISED) when no startup is outstanding.
int WSACleanup();
// The calling thread's last socket error.
int WSAGetLastError();
void WSASetLastError(int Error);

// Sockets. Type is SOCK_STREAM_TYPE or SOCK_DGRAM_TYPE (IPv4).
int OpenSocket(int Type);
// Removes the socket's notifications and closes it.
int CloseSocket(int Socket);
// A non-blocking connect that is under way fails with WSAEWOULDBLOCK, as Winsock's does.
int ConnectSocket(int Socket, const TSockAddrIn& Addr);
// Binds to Addr. Stream sockets may rebind a port whose old connections linger in TIME_WAIT.
int BindSocket(int Socket, const TSockAddrIn& Addr);
int ListenSocket(int Socket, int Backlog);
// Accepts one connection (re-enabling FD_ACCEPT); the new socket is non-blocking.
int AcceptSocket(int Socket, TSockAddrIn* Peer);
int ShutdownSend(int Socket);
// Boolean options: out-of-band data inline, broadcast, and sending small writes at once
// (TCP_NODELAY) rather than holding them until earlier data is acknowledged.
enum class TSocketOption { OobInline, Broadcast, NoDelay };
int SetSocketOption(int Socket, TSocketOption Option, bool Value);

// Byte transfer; Flags are Winsock's (0, MSG_PEEK_FLAG). Sends never raise SIGPIPE. A datagram
// longer than Size fails with WSAEMSGSIZE (its first Size bytes are in Buffer). Receiving
// re-enables FD_READ.
int SendSocket(int Socket, const void* Buffer, int Len, int Flags);
int RecvSocket(int Socket, void* Buffer, int Size, int Flags);
int SendSocketTo(int Socket, const void* Buffer, int Len, int Flags, const TSockAddrIn& To);
int RecvSocketFrom(int Socket, void* Buffer, int Size, int Flags, TSockAddrIn& From);
// Bytes waiting to be read (FIONREAD); -1 on failure.
int SocketQueueSize(int Socket);
// Waits up to TimeoutMs for room to send; true when there is room.
bool WaitSendRoom(int Socket, int TimeoutMs);

int LocalSocketAddress(int Socket, TSockAddrIn& Addr);
int PeerSocketAddress(int Socket, TSockAddrIn& Addr);

// Name services. Protocols are known by number without any file: 0 "ip", 6 "tcp", 17 "udp".
bool ProtocolName(int Number, std::string& Name);
// The port (host order) of a service name for a protocol name; false when it is unknown.
bool ServicePort(const std::string& Service, const std::string& Protocol, uint16_t& Port);
// Dotted decimal as inet_addr reads it; false when Text is not one.
bool ParseDottedAddress(const std::string& Text, uint8_t Addr[4]);
std::string FormatDottedAddress(const uint8_t Addr[4]);
// The first IPv4 address of a host name. Names under the reserved ".invalid" domain never
// resolve and are answered at once, without asking DNS.
bool ResolveHostName(const std::string& Name, uint8_t Addr[4]);
// The name of a host address; empty when it has none.
std::string HostNameOfAddress(const uint8_t Addr[4]);
// The local host's name; false (and the error set) when the system cannot tell it.
bool LocalHostName(std::string& Name, size_t BufferSize);

// Puts Socket in non-blocking mode and asks for the notifications in Mask, posted to Wnd as
// Msg. A Mask of 0 cancels them (the socket stays non-blocking).
int WSAAsyncSelect(int Socket, HWND Wnd, unsigned Msg, unsigned Mask);

// lParam of a notification.
constexpr LPARAM MakeSelectLParam(unsigned Event, unsigned Error) {
  return static_cast<LPARAM>((Error & 0xFFFFu) << 16 | (Event & 0xFFFFu));
}
constexpr unsigned SelectEvent(LPARAM LParam) {
  return static_cast<unsigned>(LParam) & 0xFFFFu;
}
constexpr unsigned SelectError(LPARAM LParam) {
  return (static_cast<unsigned>(LParam) >> 16) & 0xFFFFu;
}

}  // namespace Orvanta::Platform
