// TUDPClient and TUDPServer: datagrams, announced by read notifications only.
#include "HSockets.hpp"

namespace Orvanta {

using namespace Platform;

TUDPClient::TUDPClient(TComponent* AOwner) : TCustomCGISocket(AOwner) {
  // 17 is the IP protocol number of UDP.
  Protocol = 17;
  SocketType = SOCK_DGRAM_TYPE;
  if (!Designing()) AllocateWindow();
}

TUDPClient::~TUDPClient() {
  Close();
  FreeWindow();
}

void TUDPClient::Open() {
  if (State != ssClosed) return;
  TSockAddrIn Addr;
  if (!GetSockAddrIn(RemoteHost, RemotePort, Addr)) return;
  Handle = OpenSocket(SOCK_DGRAM_TYPE);
  // Only FD_READ is asked for, since datagrams have no connect or close to announce.
  if (Handle == -1 || WSAAsyncSelect(Handle, WindowHandle, WM_SOCKET, FD_READ) != 0)
    return FailAndClose(Handle);
  // Connecting a datagram socket only fixes its peer, so Write and Read need no address.
  if (ConnectSocket(Handle, Addr) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
    return FailAndClose(Handle);
  State = ssOpen;
}

void TUDPClient::Close() {
  if (State == ssNotStarted) return;
  SocketClose(Handle, WindowHandle);
  // As for TCP, the state becomes ssClosed only once SocketClose has cleared Handle.
  if (Handle == -1) State = ssClosed;
}

void TUDPClient::Write(const std::string& S) {
  SocketWrite(Handle, 0, S);
}
// A connected datagram socket receives only from its peer.
void TUDPClient::Read(std::string& S) {
  SocketRead(Handle, 0, S);
}
void TUDPClient::Peek(std::string& S) {
  // MSG_PEEK leaves the datagram queued for the next Read.
  SocketRead(Handle, MSG_PEEK_FLAG, S);
}
int TUDPClient::WriteBuffer(const void* Buf, int Len) {
  return SocketWriteBuffer(Handle, Buf, 0, Len);
}
int TUDPClient::ReadBuffer(void* Buf, int Size) {
  return SocketReadBuffer(Handle, Buf, 0, Size);
}

unsigned TUDPClient::HandledEvents() const {
  return FD_READ;
}

void TUDPClient::IncommingData(int Socket, int Error) {
  if (Error != 0) return SocketError(Error);
  if (OnData) OnData(this, Socket);
}

TUDPServer::TUDPServer(TComponent* AOwner) : TCustomCGISocket(AOwner) {
  Protocol = 17;
  SocketType = SOCK_DGRAM_TYPE;
  if (!Designing()) AllocateWindow();
}

TUDPServer::~TUDPServer() {
  Close();
  FreeWindow();
}

void TUDPServer::Open() {
  if (State != ssClosed) return;
  TSockAddrIn Addr;
  // The socket is bound on every local address at Port; a datagram server neither listens nor
  // accepts.
  if (!GetAnySockAddrIn(Port, Addr)) return;
  Handle = OpenSocket(SOCK_DGRAM_TYPE);
  // Broadcast is enabled so Write may send to a broadcast address.
  if (Handle == -1 || WSAAsyncSelect(Handle, WindowHandle, WM_SOCKET, FD_READ) != 0 ||
      SetSocketOption(Handle, TSocketOption::Broadcast, true) != 0 || BindSocket(Handle, Addr) != 0)
    return FailAndClose(Handle);
  State = ssListening;
}

void TUDPServer::Close() {
  if (State == ssNotStarted) return;
  SocketClose(Handle, WindowHandle);
  if (Handle == -1) State = ssClosed;
}

void TUDPServer::Write(int Socket, const std::string& S, TSockAddrIn& Addr) {
  // Each send names its peer, since the server socket is not connected.
  SocketWriteTo(Socket, 0, Addr, S);
}
void TUDPServer::Read(int Socket, TSockAddrIn& Addr, std::string& S) {
  // Addr receives the sender, which Write can reuse to answer it.
  SocketReadFrom(Socket, 0, S, Addr);
}
void TUDPServer::Peek(int Socket, TSockAddrIn& Addr, std::string& S) {
  SocketReadFrom(Socket, MSG_PEEK_FLAG, S, Addr);
}
int TUDPServer::WriteBuffer(int Socket, const void* Buf, TSockAddrIn& Addr, int Len) {
  return SocketWriteBufferTo(Socket, Buf, Addr, 0, Len);
}
int TUDPServer::ReadBuffer(int Socket, void* Buf, TSockAddrIn& Addr, int Size) {
  return SocketReadBufferFrom(Socket, Buf, Addr, 0, Size);
}

unsigned TUDPServer::HandledEvents() const {
  // One bound socket carries every peer's datagrams, so reading is the only event it reports.
  return FD_READ;
}

void TUDPServer::IncommingData(int Socket, int Error) {
  // OnData gets the server socket itself, and the handler reads the datagram and its sender.
  if (Error != 0) return SocketError(Error);
  if (OnData) OnData(this, Socket);
}

}  // namespace Orvanta
