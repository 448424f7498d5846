// Unit HSockets: event-driven TCP and UDP components on the thread's event loop.
//
// Each component owns a hidden receiver ("window") on the event loop of the thread that made
// it; its sockets are non-blocking and their network events arrive as the message
// WM_SOCKET (WM_USER + 1) on that receiver, turned into the On... events below while the
// thread pumps its loop (Application->ProcessMessages or Run). Nothing here starts a thread,
// and no method raises: failures land in LastError and go to OnError with their text. The one
// exception that can escape is EConvertError for a port that is neither a service name nor a
// number.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../framework/Classes.hpp"
#include "../platform/EventLoop.hpp"
#include "../platform/Sockets.hpp"

namespace Orvanta {

enum TSocketState { ssNotStarted, ssClosed, ssConnected, ssListening, ssOpen };

using TOnError = std::function<void(TObject* Sender, int Error, const std::string& Msg)>;
using TOnData = std::function<void(TObject* Sender, int Socket)>;
using TOnAccept = std::function<void(TObject* Sender, int Socket)>;
using TOnConnect = std::function<void(TObject* Sender, int Socket)>;
using TOnClose = std::function<void(TObject* Sender, int Socket)>;

using TSockAddrIn = Platform::TSockAddrIn;

// The message the socket notifications arrive as.
constexpr unsigned WM_SOCKET = Platform::WM_USER + 1;

// The text of a Winsock error number; empty for a number without one.
std::string SocketErrorText(int Error);

// The common ancestor: the socket session, the component's own socket, the error report, and
// the primitives every socket component uses. Handle is -1 when there is no socket.
class TCustomCGISocket : public TComponent {
 public:
  explicit TCustomCGISocket(TComponent* AOwner);
  ~TCustomCGISocket() override;

  // What the socket session reported when it started (version "1.1").
  std::string WinsockVersion;
  std::string WinsockDescription;
  std::string WinsockStatus;
  int MaxSockets = 0;
  int MaxUdpDg = 0;
  int Protocol = 0;    // 6 TCP, 17 UDP
  int SocketType = 3;  // 1 stream, 2 datagram
  int Handle = -1;
  TSocketState State = ssNotStarted;
  int LastError = 0;
  TOnError OnError;
  Platform::HWND WindowHandle = 0;

  // Host (dotted or a name) and port (a service name or a number) as an IPv4 address. False,
  // with the error reported, when the host does not resolve or the port is out of range.
  bool GetSockAddrIn(const std::string& Host, const std::string& Port, TSockAddrIn& Addr);
  bool GetAnySockAddrIn(const std::string& Port, TSockAddrIn& Addr);        // 0.0.0.0
  bool GetBroadcastSockAddrIn(const std::string& Port, TSockAddrIn& Addr);  // 255.255.255.255
  std::string SockAddrInToName(const TSockAddrIn& Addr);
  std::string SockAddrInToAddress(const TSockAddrIn& Addr);
  std::string SockAddrInToPort(const TSockAddrIn& Addr);
  // The local (Socket...) and remote (Peer...) end of a socket; empty for -1 or a failure.
  std::string SocketToName(int Socket);
  std::string SocketToAddress(int Socket);
  std::string SocketToPort(int Socket);
  std::string PeerToName(int Socket);
  std::string PeerToAddress(int Socket);
  std::string PeerToPort(int Socket);
  std::string GetLocalHostName();
  std::string GetLocalHostAddress();

  // Sends all of S, waiting for room while the peer is slow; gives up with 10060 ("Connection
  // timed out") after about 30 seconds without progress.
  void SocketWrite(int Socket, int Flags, const std::string& S);
  void SocketWriteTo(int Socket, int Flags, TSockAddrIn& Addr, const std::string& S);
  // One receive of at most 1024 bytes; S is empty when nothing was waiting or at the end.
  void SocketRead(int Socket, int Flags, std::string& S);
  void SocketReadFrom(int Socket, int Flags, std::string& S, TSockAddrIn& Addr);
  // One call each; the byte count, or 0 on failure (reported unless it would block).
  int SocketWriteBuffer(int Socket, const void* Buf, int Flags, int Len);
  int SocketReadBuffer(int Socket, void* Buf, int Flags, int Size);
  int SocketWriteBufferTo(int Socket, const void* Buf, TSockAddrIn& Addr, int Flags, int Len);
  int SocketReadBufferFrom(int Socket, void* Buf, TSockAddrIn& Addr, int Flags, int Size);
  int SocketQueueSize(int Socket);
  // Cancels the notices, shuts the sending side, discards what is queued, closes, and sets
  // Socket to -1. A failing step is reported and leaves Socket as it was.
  void SocketClose(int& Socket, Platform::HWND Window);

  void SocketError(int Error);
  std::string LastErrorDesc() const { return SocketErrorText(LastError); }

 protected:
  void AllocateWindow();
  void FreeWindow();
  // Dispatches WM_SOCKET to the handlers below; ignored while the state is ssClosed.
  virtual Platform::LRESULT WndProc(unsigned Msg, Platform::WPARAM WParam, Platform::LPARAM LParam);
  // The events a class handles (FD_READ, FD_ACCEPT, FD_CONNECT, FD_CLOSE); others with an
  // error are reported.
  virtual unsigned HandledEvents() const { return 0; }
  // Whether a notice about Socket is for this component still (a socket closed since the
  // notice was posted is not, and its number may already belong to someone else).
  virtual bool OwnsSocket(int Socket) const { return Socket == Handle && Handle != -1; }
  virtual void OpenConnection(int /*Socket*/, int /*Error*/) {}
  virtual void IncommingData(int /*Socket*/, int /*Error*/) {}
  virtual void CloseConnection(int /*Socket*/, int /*Error*/) {}
  // Reports the last socket error of the calling thread, closes Socket and sets it to -1.
  void FailAndClose(int& Socket);

 private:
  bool PortNumber(const std::string& Port, bool Report, uint16_t& Number);
  char FBuffer[1024];
};

// The accepted sockets of a TTCPServer, in the order they came.
class TClientList : public TObject {
 public:
  int Sockets(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Add(int Socket);
  void Delete(int Socket);  // the first entry equal to Socket; nothing when absent
  void Clear() { FItems.clear(); }
  int IndexOf(int Socket) const;

 private:
  std::vector<int> FItems;
};

// One outgoing TCP connection to RemoteHost:RemotePort. Open starts it; the state is ssOpen
// until OnConnect has run, then ssConnected; the peer's close fires OnClose and closes.
class TTCPClient : public TCustomCGISocket {
 public:
  explicit TTCPClient(TComponent* AOwner);
  ~TTCPClient() override;
  std::string RemoteHost;
  std::string RemotePort;
  TOnData OnData;
  TOnConnect OnConnect;
  TOnClose OnClose;

  void Open();
  void Close();
  virtual void Write(const std::string& S);
  void Read(std::string& S);
  void Peek(std::string& S);
  int WriteBuffer(const void* Buf, int Len);
  int ReadBuffer(void* Buf, int Size);
  std::string GetPeerAddress() { return PeerToAddress(Handle); }
  std::string GetPeerPort() { return PeerToPort(Handle); }

 protected:
  unsigned HandledEvents() const override;
  void OpenConnection(int Socket, int Error) override;
  void IncommingData(int Socket, int Error) override;
  void CloseConnection(int Socket, int Error) override;
};

// Listens on Port and accepts any number of clients, kept in Clients.
class TTCPServer : public TCustomCGISocket {
 public:
  explicit TTCPServer(TComponent* AOwner);
  ~TTCPServer() override;
  std::string Port;
  TOnData OnData;
  TOnAccept OnAccept;
  TOnClose OnClose;
  TClientList* Clients;

  void Open();
  // Closes every client (without OnClose) and the listening socket.
  void Close();
  void Write(int Socket, const std::string& S);
  void Read(int Socket, std::string& S);
  void Peek(int Socket, std::string& S);
  int WriteBuffer(int Socket, const void* Buf, int Len);
  int ReadBuffer(int Socket, void* Buf, int Size);
  void Disconnect(int Socket);

 protected:
  unsigned HandledEvents() const override;
  bool OwnsSocket(int Socket) const override;
  void OpenConnection(int Socket, int Error) override;
  void IncommingData(int Socket, int Error) override;
  void CloseConnection(int Socket, int Error) override;
};

// Datagrams to and from one fixed peer.
class TUDPClient : public TCustomCGISocket {
 public:
  explicit TUDPClient(TComponent* AOwner);
  ~TUDPClient() override;
  std::string RemoteHost;
  std::string RemotePort;
  TOnData OnData;

  void Open();
  void Close();
  void Write(const std::string& S);
  void Read(std::string& S);  // one datagram, at most 1024 bytes
  void Peek(std::string& S);
  int WriteBuffer(const void* Buf, int Len);
  int ReadBuffer(void* Buf, int Size);
  std::string GetPeerAddress() { return PeerToAddress(Handle); }
  std::string GetPeerPort() { return PeerToPort(Handle); }

 protected:
  unsigned HandledEvents() const override;
  void IncommingData(int Socket, int Error) override;
};

// Datagrams from anybody on a local Port (broadcast enabled), answered to explicit addresses.
class TUDPServer : public TCustomCGISocket {
 public:
  explicit TUDPServer(TComponent* AOwner);
  ~TUDPServer() override;
  std::string Port;
  TOnData OnData;

  void Open();
  void Close();
  void Write(int Socket, const std::string& S, TSockAddrIn& Addr);
  void Read(int Socket, TSockAddrIn& Addr, std::string& S);
  void Peek(int Socket, TSockAddrIn& Addr, std::string& S);
  int WriteBuffer(int Socket, const void* Buf, TSockAddrIn& Addr, int Len);
  int ReadBuffer(int Socket, void* Buf, TSockAddrIn& Addr, int Size);

 protected:
  unsigned HandledEvents() const override;
  void IncommingData(int Socket, int Error) override;
};

}  // namespace Orvanta
