// TTCPClient and TTCPServer: connections driven by the socket notifications.
#include "HSockets.hpp"

namespace Orvanta {

using namespace Platform;

namespace {

// Read, connect and close for a client; read and close for an accepted socket.
constexpr unsigned ClientMask = FD_READ | FD_CONNECT | FD_CLOSE;
// Once a connection stands, FD_CONNECT is no longer asked for.
constexpr unsigned ConnectedMask = FD_READ | FD_CLOSE;

}  // namespace

TTCPClient::TTCPClient(TComponent* AOwner) : TCustomCGISocket(AOwner) {
  // 6 is the IP protocol number of TCP.
  Protocol = 6;
  SocketType = SOCK_STREAM_TYPE;
  // WSAAsyncSelect posts this socket's notifications to this window.
  if (!Designing()) AllocateWindow();
}

TTCPClient::~TTCPClient() {
  // Close runs while the window still exists, since SocketClose is given its handle.
  Close();
  FreeWindow();
}

void TTCPClient::Open() {
  if (State != ssClosed) return;
  TSockAddrIn Addr;
  // If the address cannot be resolved, Open returns with the state still ssClosed.
  if (!GetSockAddrIn(RemoteHost, RemotePort, Addr)) return;
  Handle = OpenSocket(SOCK_STREAM_TYPE);
  if (Handle == -1) return FailAndClose(Handle);
  // Notifications are asked for before connecting, so the FD_CONNECT that ends the connect is not
  // missed.
  if (WSAAsyncSelect(Handle, WindowHandle, WM_SOCKET, ClientMask) != 0 ||
      SetSocketOption(Handle, TSocketOption::OobInline, true) != 0)
    return FailAndClose(Handle);
  // WSAEWOULDBLOCK means the connect is under way, and its result comes to OpenConnection.
  if (ConnectSocket(Handle, Addr) != 0 && WSAGetLastError() != WSAEWOULDBLOCK)
    return FailAndClose(Handle);
  // ssOpen means connecting; OpenConnection moves the state on to ssConnected.
  State = ssOpen;
}

// Releases the socket whenever one is held, also when a handler has already marked the
// component closed (the HTTP client's close handler does), so no descriptor is left behind.
void TTCPClient::Close() {
  if (State == ssNotStarted) return;
  SocketClose(Handle, WindowHandle);
  // The state goes back to ssClosed only when SocketClose has set Handle to -1.
  if (Handle == -1) State = ssClosed;
}

void TTCPClient::Write(const std::string& S) {
  SocketWrite(Handle, 0, S);
}
void TTCPClient::Read(std::string& S) {
  SocketRead(Handle, 0, S);
}
void TTCPClient::Peek(std::string& S) {
  SocketRead(Handle, MSG_PEEK_FLAG, S);
}
int TTCPClient::WriteBuffer(const void* Buf, int Len) {
  return SocketWriteBuffer(Handle, Buf, 0, Len);
}
int TTCPClient::ReadBuffer(void* Buf, int Size) {
  return SocketReadBuffer(Handle, Buf, 0, Size);
}

unsigned TTCPClient::HandledEvents() const {
  return ClientMask;
}

// OnConnect runs while the state still reads ssOpen; ssConnected follows it.
void TTCPClient::OpenConnection(int Socket, int Error) {
  if (Error != 0) return SocketError(Error);
  // FD_CONNECT is dropped from the mask once the connection stands.
  if (WSAAsyncSelect(Socket, WindowHandle, WM_SOCKET, ConnectedMask) != 0)
    return SocketError(WSAGetLastError());
  if (OnConnect) OnConnect(this, Socket);
  State = ssConnected;
}

void TTCPClient::IncommingData(int Socket, int Error) {
  if (Error != 0) return SocketError(Error);
  if (OnData) OnData(this, Socket);
}

void TTCPClient::CloseConnection(int Socket, int Error) {
  // A network-down error is reported and the socket kept; any other close runs OnClose and then
  // Close.
  if (Error == WSAENETDOWN) return SocketError(Error);
  if (OnClose) OnClose(this, Socket);
  Close();
}

TTCPServer::TTCPServer(TComponent* AOwner) : TCustomCGISocket(AOwner), Clients(new TClientList) {
  AllocateWindow();
  Protocol = 6;
  SocketType = SOCK_STREAM_TYPE;
}

TTCPServer::~TTCPServer() {
  Close();
  FreeWindow();
  delete Clients;
}

void TTCPServer::Open() {
  if (State != ssClosed) return;
  TSockAddrIn Addr;
  if (!GetAnySockAddrIn(Port, Addr)) return;
  Handle = OpenSocket(SOCK_STREAM_TYPE);
  // The listening socket asks for FD_ACCEPT only, with a backlog of 5; each accepted socket gets
  // its own read and close mask in OpenConnection.
  if (Handle == -1 || WSAAsyncSelect(Handle, WindowHandle, WM_SOCKET, FD_ACCEPT) != 0 ||
      BindSocket(Handle, Addr) != 0 || ListenSocket(Handle, 5) != 0)
    return FailAndClose(Handle);
  State = ssListening;
}

void TTCPServer::Close() {
  // Accepted clients are closed before the listening socket, and the list is emptied so none is
  // closed twice.
  if (State == ssNotStarted || State == ssClosed) return;
  for (int I = 0; I < Clients->Count(); ++I) {
    int Socket = Clients->Sockets(I);
    SocketClose(Socket, WindowHandle);
  }
  Clients->Clear();
  SocketClose(Handle, WindowHandle);
  if (Handle == -1) State = ssClosed;
}

void TTCPServer::Write(int Socket, const std::string& S) {
  SocketWrite(Socket, 0, S);
}
void TTCPServer::Read(int Socket, std::string& S) {
  SocketRead(Socket, 0, S);
}
void TTCPServer::Peek(int Socket, std::string& S) {
  SocketRead(Socket, MSG_PEEK_FLAG, S);
}
int TTCPServer::WriteBuffer(int Socket, const void* Buf, int Len) {
  return SocketWriteBuffer(Socket, Buf, 0, Len);
}
int TTCPServer::ReadBuffer(int Socket, void* Buf, int Size) {
  return SocketReadBuffer(Socket, Buf, 0, Size);
}

void TTCPServer::Disconnect(int Socket) {
  // It is removed from the list first, so OwnsSocket no longer claims it once it is closed.
  Clients->Delete(Socket);
  SocketClose(Socket, WindowHandle);
}

unsigned TTCPServer::HandledEvents() const {
  return FD_ACCEPT | FD_READ | FD_CLOSE;
}

bool TTCPServer::OwnsSocket(int Socket) const {
  // The Handle check keeps -1 from matching while the server is closed.
  return (Socket == Handle && Handle != -1) || Clients->IndexOf(Socket) >= 0;
}

void TTCPServer::OpenConnection(int Socket, int Error) {
  if (Error != 0) return SocketError(Error);
  // Here Socket is the listening socket, and FD_ACCEPT means a connection is waiting to be taken.
  int Accepted = AcceptSocket(Socket, nullptr);
  if (Accepted == -1) return SocketError(WSAGetLastError());
  if (WSAAsyncSelect(Accepted, WindowHandle, WM_SOCKET, ConnectedMask) != 0 ||
      SetSocketOption(Accepted, TSocketOption::OobInline, true) != 0)
    return FailAndClose(Accepted);
  // When Clients refuses the socket, it is closed without OnAccept.
  if (Clients->Add(Accepted)) {
    if (OnAccept) OnAccept(this, Accepted);
  } else {
    SocketClose(Accepted, WindowHandle);
  }
}

void TTCPServer::IncommingData(int Socket, int Error) {
  if (Error != 0) return SocketError(Error);
  if (OnData) OnData(this, Socket);
}

void TTCPServer::CloseConnection(int Socket, int Error) {
  if (Error == WSAENETDOWN) return SocketError(Error);
  // OnClose runs before Disconnect, while the socket is still open and listed.
  if (OnClose) OnClose(this, Socket);
  Disconnect(Socket);
}

}  // namespace Orvanta
