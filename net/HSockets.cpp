// TCustomCGISocket: the socket session, address helpers, transfers, closing and error reports.
#include "HSockets.hpp"

#include <algorithm>
#include <climits>

#include "framework/SysUtils.hpp"

namespace Orvanta {

using namespace Platform;

// In design mode, and when startup fails, State stays ssNotStarted, so the destructor does not
// call WSACleanup for a session that never started.
TCustomCGISocket::TCustomCGISocket(TComponent* AOwner) : TComponent(AOwner) {
  if (Designing()) return;
  TWSAData Data;
  LastError = WSAStartup(0x0101, Data);
  if (LastError != 0) {
    SocketError(LastError);
    return;
  }
  State = ssClosed;
  // Version holds the major number in its high byte and the minor in its low byte, so a version of
  // 0x0101 gives "1.1".
  WinsockVersion = std::to_string(Data.Version >> 8) + "." + std::to_string(Data.Version & 0xFF);
  WinsockDescription = Data.Description;
  WinsockStatus = Data.SystemStatus;
  MaxSockets = Data.MaxSockets;
  MaxUdpDg = Data.MaxUdpDg;
}

// The window goes first so that no more WM_SOCKET reaches WndProc during destruction. Handle is
// closed directly, without SocketClose's shutdown and drain.
TCustomCGISocket::~TCustomCGISocket() {
  FreeWindow();
  if (Handle != -1) CloseSocket(Handle);
  if (State != ssNotStarted && WSACleanup() != 0) SocketError(WSAGetLastError());
}

// Creates the receiver only once. The callback captures this, so the window must be freed before
// the object goes, which the destructor does.
void TCustomCGISocket::AllocateWindow() {
  if (WindowHandle == 0)
    WindowHandle = AllocateHWnd([this](unsigned Msg, WPARAM WParam, LPARAM LParam) {
      return WndProc(Msg, WParam, LParam);
    });
}

void TCustomCGISocket::FreeWindow() {
  if (WindowHandle != 0) DeallocateHWnd(WindowHandle);
  WindowHandle = 0;
}

// Event and error both come from LParam. Errors of handled events go to the handler, which decides
// what to report; only unhandled events report an error here. FD_ACCEPT and FD_CONNECT share
// OpenConnection.
LRESULT TCustomCGISocket::WndProc(unsigned Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg != WM_SOCKET || State == ssClosed) return 0;
  int Socket = static_cast<int>(WParam);
  unsigned Event = SelectEvent(LParam);
  int Error = static_cast<int>(SelectError(LParam));
  // Checked before any error report, so a stale notice about a reused socket number reports
  // nothing.
  if (!OwnsSocket(Socket)) return 0;
  if (!(HandledEvents() & Event)) {
    if (Error != 0) SocketError(Error);
    return 0;
  }
  switch (Event) {
    case FD_READ:
      IncommingData(Socket, Error);
      break;
    case FD_ACCEPT:
    case FD_CONNECT:
      OpenConnection(Socket, Error);
      break;
    case FD_CLOSE:
      CloseConnection(Socket, Error);
      break;
    default:
      break;
  }
  return 0;
}

// The error is read before CloseSocket, which could replace the thread's last error. Socket is -1
// before OnError runs, so a handler sees no socket.
void TCustomCGISocket::FailAndClose(int& Socket) {
  int Error = WSAGetLastError();
  if (Socket != -1) CloseSocket(Socket);
  Socket = -1;
  SocketError(Error);
}

// A service of that name for the component's protocol, else a decimal number (StrToInt raises
// EConvertError for text that is neither). Numbers outside 0..65535 are refused rather than
// cut down to some other port. Service names always hold a letter, so a port written in digits
// is taken as a number without reading the services database, which costs more than a
// connection on loopback.
bool TCustomCGISocket::PortNumber(const std::string& Port, bool Report, uint16_t& Number) {
  std::string ProtocolText;
  if (!ProtocolName(Protocol, ProtocolText)) {
    if (Report) SocketError(WSAGetLastError());
    return false;
  }
  const bool Digits = !Port.empty() && std::all_of(Port.begin(), Port.end(),
                                                   [](char C) { return C >= '0' && C <= '9'; });
  // "http" is looked up as a service, while "8080" skips the lookup. An unknown name such as
  // "nosuch" falls through to StrToInt, which raises.
  if (!Digits && ServicePort(Port, ProtocolText, Number)) return true;
  int Value = StrToInt(Port);
  // For example "70000" is refused with WSAEINVAL instead of becoming port 4464 after truncation
  // to 16 bits.
  if (Value < 0 || Value > 65535) {
    SocketError(WSAEINVAL);
    return false;
  }
  Number = static_cast<uint16_t>(Value);
  return true;
}

bool TCustomCGISocket::GetSockAddrIn(const std::string& Host, const std::string& Port,
                                     TSockAddrIn& Addr) {
  // Zeroed first, so every field that is not set below is zero. The port is checked before the
  // host, so a bad port fails without a name lookup.
  Addr = TSockAddrIn{};
  Addr.Family = AF_INET_FAMILY;
  uint16_t Number;
  if (!PortNumber(Port, true, Number)) return false;
  Addr.Port = HostToNetPort(Number);
  // Dotted text is used as it is; only other text goes to name resolution.
  if (ParseDottedAddress(Host, Addr.Addr)) return true;
  if (ResolveHostName(Host, Addr.Addr)) return true;
  SocketError(WSAGetLastError());
  return false;
}

// The address bytes stay zero from the reset, which is 0.0.0.0.
bool TCustomCGISocket::GetAnySockAddrIn(const std::string& Port, TSockAddrIn& Addr) {
  Addr = TSockAddrIn{};
  Addr.Family = AF_INET_FAMILY;
  uint16_t Number;
  if (!PortNumber(Port, false, Number)) return false;
  Addr.Port = HostToNetPort(Number);
  return true;
}

bool TCustomCGISocket::GetBroadcastSockAddrIn(const std::string& Port, TSockAddrIn& Addr) {
  if (!GetAnySockAddrIn(Port, Addr)) return false;
  std::fill(std::begin(Addr.Addr), std::end(Addr.Addr), 255);
  return true;
}

std::string TCustomCGISocket::SockAddrInToName(const TSockAddrIn& Addr) {
  return HostNameOfAddress(Addr.Addr);
}

std::string TCustomCGISocket::SockAddrInToAddress(const TSockAddrIn& Addr) {
  return FormatDottedAddress(Addr.Addr);
}

std::string TCustomCGISocket::SockAddrInToPort(const TSockAddrIn& Addr) {
  // Port is in network byte order; it is converted back first, so port 80 gives "80".
  return std::to_string(NetToHostPort(Addr.Port));
}

namespace {

// The local or remote address of a socket; false for -1 or a failing query (not reported).
bool EndOf(int Socket, bool Remote, TSockAddrIn& Addr) {
  if (Socket == -1) return false;
  return (Remote ? PeerSocketAddress(Socket, Addr) : LocalSocketAddress(Socket, Addr)) == 0;
}

}  // namespace

std::string TCustomCGISocket::SocketToName(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, false, Addr) ? SockAddrInToName(Addr) : "";
}
std::string TCustomCGISocket::SocketToAddress(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, false, Addr) ? SockAddrInToAddress(Addr) : "";
}
std::string TCustomCGISocket::SocketToPort(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, false, Addr) ? SockAddrInToPort(Addr) : "";
}
std::string TCustomCGISocket::PeerToName(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, true, Addr) ? SockAddrInToName(Addr) : "";
}
std::string TCustomCGISocket::PeerToAddress(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, true, Addr) ? SockAddrInToAddress(Addr) : "";
}
std::string TCustomCGISocket::PeerToPort(int Socket) {
  TSockAddrIn Addr;
  return EndOf(Socket, true, Addr) ? SockAddrInToPort(Addr) : "";
}

std::string TCustomCGISocket::GetLocalHostName() {
  std::string Name;
  if (LocalHostName(Name, 128)) return Name;
  SocketError(WSAGetLastError());
  return "";
}

// Empty when the name query fails (reported by GetLocalHostName) or the name does not resolve (not
// reported).
std::string TCustomCGISocket::GetLocalHostAddress() {
  std::string Name = GetLocalHostName();
  uint8_t Addr[4];
  if (Name.empty() || !ResolveHostName(Name, Addr)) return "";
  return FormatDottedAddress(Addr);
}

namespace {

// 1501 failed sends end a write: with 20 ms waits for room, about 30 seconds of a full send
// buffer.
constexpr int MaxSendFailures = 1501;

// A send takes an int length, so a longer string goes out in pieces of at most INT_MAX bytes.
int ChunkSize(size_t Left) {
  return static_cast<int>(std::min<size_t>(Left, INT_MAX));
}

}  // namespace

// A partial send only advances Done, and the loop goes on with the rest. An empty S sends nothing.
// Failures counts every would-block over the whole write and is not reset by progress.
void TCustomCGISocket::SocketWrite(int Socket, int Flags, const std::string& S) {
  size_t Done = 0;
  int Failures = 0;
  while (Done < S.size()) {
    int Sent = SendSocket(Socket, S.data() + Done, ChunkSize(S.size() - Done), Flags);
    if (Sent >= 0) {
      Done += static_cast<size_t>(Sent);
      continue;
    }
    int Error = WSAGetLastError();
    // Any other error ends the write at once; part of S may already be sent.
    if (Error != WSAEWOULDBLOCK) return SocketError(Error);
    // Giving up is reported: the caller must not take a cut-off message for a sent one.
    if (++Failures >= MaxSendFailures) return SocketError(10060);
    WaitSendRoom(Socket, 20);
  }
}

// Same loop as SocketWrite, but a would-block is retried at once, with no wait for room between
// attempts.
void TCustomCGISocket::SocketWriteTo(int Socket, int Flags, TSockAddrIn& Addr,
                                     const std::string& S) {
  size_t Done = 0;
  int Failures = 0;
  while (Done < S.size()) {
    int Sent = SendSocketTo(Socket, S.data() + Done, ChunkSize(S.size() - Done), Flags, Addr);
    if (Sent >= 0) {
      Done += static_cast<size_t>(Sent);
      continue;
    }
    int Error = WSAGetLastError();
    if (Error != WSAEWOULDBLOCK) return SocketError(Error);
    if (++Failures >= MaxSendFailures) return SocketError(10060);
  }
}

// One receive into the shared FBuffer. A closed peer (0) and would-block both leave S empty, so
// the caller cannot tell them apart from S.
void TCustomCGISocket::SocketRead(int Socket, int Flags, std::string& S) {
  S.clear();
  int Got = RecvSocket(Socket, FBuffer, sizeof FBuffer, Flags);
  if (Got > 0) S.assign(FBuffer, static_cast<size_t>(Got));
  if (Got < 0 && WSAGetLastError() != WSAEWOULDBLOCK) SocketError(WSAGetLastError());
}

void TCustomCGISocket::SocketReadFrom(int Socket, int Flags, std::string& S, TSockAddrIn& Addr) {
  S.clear();
  int Got = RecvSocketFrom(Socket, FBuffer, sizeof FBuffer, Flags, Addr);
  if (Got > 0) S.assign(FBuffer, static_cast<size_t>(Got));
  if (Got < 0 && WSAGetLastError() != WSAEWOULDBLOCK) SocketError(WSAGetLastError());
}

namespace {

// The byte count of a single-shot transfer, or 0; would-block is nothing to report.
int CountOrReport(TCustomCGISocket& Component, int Result) {
  if (Result >= 0) return Result;
  if (WSAGetLastError() != WSAEWOULDBLOCK) Component.SocketError(WSAGetLastError());
  return 0;
}

}  // namespace

// Each buffer method makes a single call and may move fewer bytes than asked; a caller that needs
// everything must loop on the count.
int TCustomCGISocket::SocketWriteBuffer(int Socket, const void* Buf, int Flags, int Len) {
  return CountOrReport(*this, SendSocket(Socket, Buf, Len, Flags));
}

int TCustomCGISocket::SocketReadBuffer(int Socket, void* Buf, int Flags, int Size) {
  return CountOrReport(*this, RecvSocket(Socket, Buf, Size, Flags));
}

int TCustomCGISocket::SocketWriteBufferTo(int Socket, const void* Buf, TSockAddrIn& Addr, int Flags,
                                          int Len) {
  return CountOrReport(*this, SendSocketTo(Socket, Buf, Len, Flags, Addr));
}

int TCustomCGISocket::SocketReadBufferFrom(int Socket, void* Buf, TSockAddrIn& Addr, int Flags,
                                           int Size) {
  return CountOrReport(*this, RecvSocketFrom(Socket, Buf, Size, Flags, Addr));
}

// The bytes waiting to be read. A failure is reported and gives 0, the same value as an empty
// queue.
int TCustomCGISocket::SocketQueueSize(int Socket) {
  int Size = Platform::SocketQueueSize(Socket);
  if (Size >= 0) return Size;
  SocketError(WSAGetLastError());
  return 0;
}

void TCustomCGISocket::SocketClose(int& Socket, HWND Window) {
  if (Socket == -1) return;
  // Cancelling the notices first keeps FD_READ and FD_CLOSE for this socket from reaching WndProc
  // while it is being closed.
  if (WSAAsyncSelect(Socket, Window, WM_SOCKET, 0) != 0) return SocketError(WSAGetLastError());
  // WSAENOTCONN is tolerated, so a socket that never connected can still be closed.
  if (ShutdownSend(Socket) != 0 && WSAGetLastError() != WSAENOTCONN)
    return SocketError(WSAGetLastError());
  // What is queued is read away so that the close is orderly; bounded, so that a peer that
  // keeps sending cannot hold the close forever.
  for (int Reads = 0; Reads < 1024; ++Reads)
    if (RecvSocket(Socket, FBuffer, sizeof FBuffer, 0) <= 0) break;
  // At most 1024 reads of 1024 bytes are drained, about 1 MiB, before the close.
  if (CloseSocket(Socket) != 0) return SocketError(WSAGetLastError());
  Socket = -1;
}

// LastError is set before OnError runs, so the handler's LastErrorDesc matches Error.
void TCustomCGISocket::SocketError(int Error) {
  LastError = Error;
  if (OnError) OnError(this, Error, LastErrorDesc());
}

// Always succeeds and does not check for duplicates; the same socket may be listed twice.
bool TClientList::Add(int Socket) {
  FItems.push_back(Socket);
  return true;
}

void TClientList::Delete(int Socket) {
  auto It = std::find(FItems.begin(), FItems.end(), Socket);
  if (It != FItems.end()) FItems.erase(It);
}

// The position of the first equal entry, or -1 when absent.
int TClientList::IndexOf(int Socket) const {
  auto It = std::find(FItems.begin(), FItems.end(), Socket);
  return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

}  // namespace Orvanta
