/*
 * Tests the socket components against real loopback peers: error codes and their texts, address
 * and service lookup, design-time behaviour, TCP and UDP conversations and the client list.
 * Components report through events, so each conversation test installs handlers, opens the
 * component and pumps the message loop with PumpUntil until a condition holds. The handlers
 * themselves read, write or disconnect to drive the other side. ErrorLog records the calls of an
 * OnError handler so a test can check the latest code and text, and ListeningServer gives a TCP
 * server bound to a port the system chose.
 */
#include "net/HSockets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "framework/SysUtils.hpp"
#include "support/ChildProcess.hpp"
#include "support/NetPeers.hpp"
#include "support/PumpMessages.hpp"
#include "support/WebServer.hpp"

using namespace Orvanta;
using OrvantaTest::PumpUntil;

namespace {

// The errors a component reported, in order.
struct ErrorLog {
  // Each reported error as a (code, text) pair, oldest first; tests read back() for the latest
  // one.
  std::vector<std::pair<int, std::string>> Seen;
  TOnError Handler() {
    // The lambda captures this, so the handler is only usable while this ErrorLog lives.
    return [this](TObject*, int Error, const std::string& Msg) { Seen.emplace_back(Error, Msg); };
  }
};

// A server listening on a port the system picked, and that port.
struct ListeningServer {
  TTCPServer Server{nullptr};
  std::string Port;
  ListeningServer() {
    // Port "0" lets the system choose a free port; after Open, SocketToPort reads the port
    // actually bound from the listening handle.
    Server.Port = "0";
    Server.Open();
    Port = Server.SocketToPort(Server.Handle);
  }
};

TEST(SocketErrors, TextsAndUnknownCodes) {
  // Each code with its expected text; 0 and a code without a text both give an empty string.
  const std::pair<int, const char*> Cases[] = {
      {10035, "Operation would block"},
      {10040, "Message too long"},
      {10048, "Address already in use"},
      {10059, "Too many references:can't splice"},
      {10061, "Connection refused"},
      {11001, "Host not found"},
      {11004, "Valid name, no data record of requested type"},
      {0, ""},
      {10100, ""},
  };
  TTCPClient Client(nullptr);
  ErrorLog Errors;
  Client.OnError = Errors.Handler();
  for (const auto& [Code, Text] : Cases) {
    // SocketError stores the code in LastError and also raises OnError with the same code and
    // text.
    Client.SocketError(Code);
    EXPECT_EQ(Client.LastError, Code);
    EXPECT_EQ(Client.LastErrorDesc(), Text) << Code;
    EXPECT_EQ(Errors.Seen.back(), std::make_pair(Code, std::string(Text)));
  }
}

TEST(SocketAddresses, ServiceNamesNumbersAndHosts) {
  TTCPClient Client(nullptr);
  ErrorLog Errors;
  Client.OnError = Errors.Handler();
  EXPECT_EQ(Client.State, ssClosed);
  EXPECT_EQ(Client.WinsockVersion, "1.1");
  TSockAddrIn Addr;
  // A service name resolves to its port number, so "smtp" gives 25.
  ASSERT_TRUE(Client.GetSockAddrIn("127.0.0.1", "smtp", Addr));
  EXPECT_EQ(Client.SockAddrInToPort(Addr), "25");
  EXPECT_EQ(Client.SockAddrInToAddress(Addr), "127.0.0.1");
  ASSERT_TRUE(Client.GetSockAddrIn("localhost", "8080", Addr));
  EXPECT_EQ(Client.SockAddrInToPort(Addr), "8080");
  EXPECT_EQ(Client.SockAddrInToAddress(Addr), "127.0.0.1");
  // The broadcast address is filled in with the given port.
  ASSERT_TRUE(Client.GetBroadcastSockAddrIn("53", Addr));
  EXPECT_EQ(Client.SockAddrInToAddress(Addr), "255.255.255.255");
  // None of the successful lookups raised OnError.
  EXPECT_TRUE(Errors.Seen.empty());

  // A failed host lookup returns false and reports 11001 with its text.
  EXPECT_FALSE(Client.GetSockAddrIn("no-such-host.invalid", "80", Addr));
  EXPECT_EQ(Errors.Seen.back(), std::make_pair(11001, std::string("Host not found")));
  // A number that is no port is refused, not cut down to another port.
  EXPECT_FALSE(Client.GetSockAddrIn("127.0.0.1", "70000", Addr));
  // 70000 is above the 16-bit port range of 0 to 65535, so it is refused with 10022 instead of
  // becoming 70000 - 65536 = 4464.
  EXPECT_EQ(Errors.Seen.back().first, 10022);
  // An unknown service name is not reported through OnError; it throws.
  EXPECT_THROW(Client.GetSockAddrIn("127.0.0.1", "no-such-service", Addr), EConvertError);

  int None = -1;
  size_t Before = Errors.Seen.size();
  // Closing the -1 handle and asking for its peer address stay quiet: the error count is compared
  // before and after.
  Client.SocketClose(None, Client.WindowHandle);
  EXPECT_EQ(Client.PeerToAddress(-1), "");
  EXPECT_EQ(Errors.Seen.size(), Before);
}

TEST(SocketComponents, DesignTimeComponentsStayNotStarted) {
  TComponent Form(nullptr);
  Form.SetDesigning(true);
  auto* Client = new TTCPClient(&Form);
  auto* Server = new TUDPServer(&Form);
  Client->RemoteHost = "127.0.0.1";
  Client->RemotePort = "1";
  // While the owner is designing, Open creates no socket and leaves both components in
  // ssNotStarted, so the client never tries port 1.
  Client->Open();
  Server->Open();
  EXPECT_EQ(Client->State, ssNotStarted);
  EXPECT_EQ(Server->State, ssNotStarted);
  EXPECT_EQ(Client->Handle, -1);
}

TEST(TcpSockets, ClientAndServerTalkWithEventsInOrder) {
  ListeningServer Listening;
  TTCPServer& Server = Listening.Server;
  ASSERT_EQ(Server.State, ssListening);
  std::vector<std::string> Events;
  std::string ServerGot, ClientGot;
  int Accepted = -1;
  // The accepted socket is remembered so OnClose can check it reports the same handle.
  Server.OnAccept = [&](TObject*, int Socket) {
    Accepted = Socket;
    Events.push_back("accept");
  };
  Server.OnData = [&](TObject*, int Socket) {
    std::string S;
    Server.Read(Socket, S);
    ServerGot += S;
    // ServerGot accumulates, so the reply goes out once the whole "hello" has arrived even if TCP
    // delivers it in pieces.
    if (ServerGot == "hello") Server.Write(Socket, "welcome");
  };
  Server.OnClose = [&](TObject*, int Socket) {
    EXPECT_EQ(Socket, Accepted);
    EXPECT_EQ(Server.Clients->IndexOf(Socket), 0);  // removed after the event
    Events.push_back("server saw close");
  };

  TTCPClient Client(nullptr);
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = Listening.Port;
  Client.OnConnect = [&](TObject*, int Socket) {
    EXPECT_EQ(Socket, Client.Handle);
    EXPECT_EQ(Client.State, ssOpen);  // ssConnected only after the event
    Events.push_back("connect");
    // Writing from OnConnect starts the exchange; the server answers from its OnData.
    Client.Write("hello");
  };
  Client.OnData = [&](TObject*, int) {
    std::string S;
    Client.Read(S);
    ClientGot += S;
  };
  Client.Open();
  int FirstHandle = Client.Handle;
  Client.Open();  // under way: nothing happens
  EXPECT_EQ(Client.Handle, FirstHandle);
  // A false result from PumpUntil fails the test instead of letting it wait on.
  ASSERT_TRUE(PumpUntil([&] { return ClientGot == "welcome"; }));
  EXPECT_EQ(Client.State, ssConnected);
  EXPECT_EQ(Client.GetPeerPort(), Listening.Port);
  EXPECT_EQ(Client.GetPeerAddress(), "127.0.0.1");
  EXPECT_EQ(Server.Clients->Count(), 1);

  Client.Close();
  // Close resets the client's state and handle before returning; the server learns of it only
  // through its own events.
  EXPECT_EQ(Client.State, ssClosed);
  EXPECT_EQ(Client.Handle, -1);
  ASSERT_TRUE(PumpUntil([&] { return Server.Clients->Count() == 0; }));
  EXPECT_EQ(Server.Clients->IndexOf(Accepted), -1);
  std::sort(Events.begin(), Events.begin() + 2);  // accept and connect race on loopback
  EXPECT_EQ(Events, (std::vector<std::string>{"accept", "connect", "server saw close"}));
}

TEST(TcpSockets, PeerCloseFiresOnCloseBeforeTheClientCloses) {
  ListeningServer Listening;
  // Writing and then disconnecting at once makes the client see the data followed by the peer's
  // close.
  Listening.Server.OnAccept = [&](TObject*, int Socket) {
    Listening.Server.Write(Socket, "bye");
    Listening.Server.Disconnect(Socket);
  };
  TTCPClient Client(nullptr);
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = Listening.Port;
  std::string Got;
  // Starts at a state OnClose cannot report, so an OnClose that never fires is noticed.
  TSocketState StateInOnClose = ssNotStarted;
  Client.OnData = [&](TObject*, int) {
    std::string S;
    Client.Read(S);
    Got += S;
  };
  Client.OnClose = [&](TObject*, int Socket) {
    EXPECT_EQ(Socket, Client.Handle);
    StateInOnClose = Client.State;
  };
  Client.Open();
  ASSERT_TRUE(PumpUntil([&] { return Client.State == ssClosed; }));
  EXPECT_EQ(Got, "bye");
  // OnClose ran while the client was still ssConnected with a valid handle; the client closed
  // itself only afterwards.
  EXPECT_EQ(StateInOnClose, ssConnected);
  EXPECT_EQ(Client.Handle, -1);
}

TEST(TcpSockets, RefusedAndUnknownHostsAreReportedWithTheirTexts) {
  TTCPClient Client(nullptr);
  ErrorLog Errors;
  Client.OnError = Errors.Handler();
  bool Connected = false;
  Client.OnConnect = [&](TObject*, int) { Connected = true; };
  Client.RemoteHost = "127.0.0.1";
  // The test relies on nothing listening on this loopback port, so the connect is refused.
  Client.RemotePort = std::to_string(OrvantaTest::FreeLoopbackPort());
  Client.Open();
  ASSERT_TRUE(PumpUntil([&] { return !Errors.Seen.empty(); }));
  EXPECT_EQ(Errors.Seen[0], std::make_pair(10061, std::string("Connection refused")));
  EXPECT_FALSE(Connected);
  // The refusal arrives through the loop, and the client stays ssOpen until it is closed.
  EXPECT_EQ(Client.State, ssOpen);  // until Close
  Client.Close();
  EXPECT_EQ(Client.State, ssClosed);

  Client.RemoteHost = "unknown-host.invalid";
  Client.Open();
  // An unknown host fails inside Open itself, without pumping, and no socket is kept.
  EXPECT_EQ(Errors.Seen.back(), std::make_pair(11001, std::string("Host not found")));
  EXPECT_EQ(Client.State, ssClosed);
  EXPECT_EQ(Client.Handle, -1);
}

TEST(TcpSockets, ReadTakesAtMost1024BytesAndANoticeWaitsForTheRead) {
  ListeningServer Listening;
  Listening.Server.OnAccept = [&](TObject*, int Socket) {
    // 3000 bytes is more than one Read takes, so it needs more than one read.
    Listening.Server.Write(Socket, std::string(3000, 'x'));
  };
  TTCPClient Client(nullptr);
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = Listening.Port;
  int Notices = 0;
  // The handler only counts; it reads nothing.
  Client.OnData = [&](TObject*, int) { ++Notices; };
  Client.Open();
  ASSERT_TRUE(
      PumpUntil([&] { return Notices == 1 && Client.SocketQueueSize(Client.Handle) == 3000; }));

  // The handler read nothing: a round trip through the loop brings no second notice.
  bool Marked = false;
  // A marker window: once its posted message is handled, any notice queued before it has been
  // dispatched too, so the count below is settled.
  Platform::HWND Marker = Platform::AllocateHWnd([&](unsigned, Platform::WPARAM, Platform::LPARAM) {
    Marked = true;
    return 0;
  });
  Platform::PostMessage(Marker, Platform::WM_USER, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Marked; }));
  Platform::ProcessMessages();
  EXPECT_EQ(Notices, 1);
  Platform::DeallocateHWnd(Marker);

  std::string S;
  Client.Read(S);
  // One Read returns 1024 of the 3000 bytes, leaving 3000 - 1024 = 1976 queued.
  EXPECT_EQ(S.size(), 1024u);
  EXPECT_EQ(Client.SocketQueueSize(Client.Handle), 1976);
  // The read re-enables the notice, and data is still waiting.
  ASSERT_TRUE(PumpUntil([&] { return Notices == 2; }));
}

TEST(TcpSockets, ClientTalksToSocat) {
  // An external socat echo peer; the test stops with its diagnostics if it did not start.
  OrvantaTest::SocatEcho Echo;
  ASSERT_TRUE(Echo.Running()) << Echo.Diagnostics();
  TTCPClient Client(nullptr);
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = std::to_string(Echo.Port());
  std::string Got;
  // socat sends the line back, so the accumulated text must equal what was written.
  Client.OnConnect = [&](TObject*, int) { Client.Write("echo me\r\n"); };
  Client.OnData = [&](TObject*, int) {
    std::string S;
    Client.Read(S);
    Got += S;
  };
  Client.Open();
  ASSERT_TRUE(PumpUntil([&] { return Got == "echo me\r\n"; })) << Got;
}

TEST(TcpSockets, ServerAnswersSocat) {
  ListeningServer Listening;
  TTCPServer& Server = Listening.Server;
  Server.OnData = [&](TObject*, int Socket) {
    std::string S;
    Server.Read(Socket, S);
    // A notice can come with nothing to read; only real data is answered.
    if (S.empty()) return;
    Server.Write(Socket, "got " + S);
    // Disconnecting after the reply lets socat see the end of the stream and exit.
    Server.Disconnect(Socket);
  };
  OrvantaTest::ChildResult Result;
  bool Done = false;
  // RunChild waits for socat to exit, so it runs on another thread while this thread pumps the
  // loop the server's events need.
  std::thread Peer([&] {
    Result = OrvantaTest::RunChild(
        ORVANTA_TEST_SOCAT, {"-t", "10", "-", "TCP4:127.0.0.1:" + Listening.Port}, {}, "ping\n");
    Done = true;
  });
  bool Finished = PumpUntil([&] { return Done; });
  // Joined before the asserts, so the thread never outlives the locals it writes.
  Peer.join();
  ASSERT_TRUE(Finished);
  EXPECT_EQ(Result.ExitCode, 0);
  EXPECT_EQ(Result.Output, "got ping\n");
}

TEST(UdpSockets, ClientAndServerExchangeDatagrams) {
  TUDPServer Server(nullptr);
  Server.Port = "0";
  Server.Open();
  ASSERT_EQ(Server.State, ssListening);
  std::string ServerGot;
  Server.OnData = [&](TObject*, int Socket) {
    TSockAddrIn From;
    // Read fills From with the sender's address and ServerGot with the datagram.
    Server.Read(Socket, From, ServerGot);
    EXPECT_EQ(Server.SockAddrInToAddress(From), "127.0.0.1");
    Server.Write(Socket, "pong", From);  // the address Read filled answers the client
  };
  TUDPClient Client(nullptr);
  ErrorLog ClientErrors;
  Client.OnError = ClientErrors.Handler();
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = Server.SocketToPort(Server.Handle);
  std::string ClientGot;
  Client.OnData = [&](TObject*, int) { Client.Read(ClientGot); };
  Client.Open();
  // A UDP client is ssOpen as soon as Open returns; there is no connect event.
  ASSERT_EQ(Client.State, ssOpen);
  Client.Write("ping");
  ASSERT_TRUE(PumpUntil([&] { return ClientGot == "pong"; }));
  EXPECT_EQ(ServerGot, "ping");
  EXPECT_TRUE(ClientErrors.Seen.empty());
}

TEST(UdpSockets, LongDatagramsAndTakenPortsAreReported) {
  TUDPServer Server(nullptr);
  ErrorLog Errors;
  Server.OnError = Errors.Handler();
  Server.Port = "0";
  Server.Open();
  std::string Got = "not emptied";
  bool Notified = false;
  Server.OnData = [&](TObject*, int Socket) {
    TSockAddrIn From;
    // Got starts non-empty so the check below shows that a failed Read still empties it.
    Server.Read(Socket, From, Got);
    Notified = true;
  };
  TUDPClient Client(nullptr);
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = Server.SocketToPort(Server.Handle);
  Client.Open();
  // A 1500-byte datagram is more than the server's Read accepts.
  Client.Write(std::string(1500, 'd'));
  ASSERT_TRUE(PumpUntil([&] { return Notified; }));
  EXPECT_EQ(Got, "");
  // Exactly one error, 10040, and none of the data.
  ASSERT_EQ(Errors.Seen.size(), 1u);
  EXPECT_EQ(Errors.Seen[0], std::make_pair(10040, std::string("Message too long")));

  TUDPServer Second(nullptr);
  ErrorLog SecondErrors;
  Second.OnError = SecondErrors.Handler();
  // A second server on the port already taken fails to bind: 10048 is reported and it ends closed
  // with no handle.
  Second.Port = Server.SocketToPort(Server.Handle);
  Second.Open();
  ASSERT_EQ(SecondErrors.Seen.size(), 1u);
  EXPECT_EQ(SecondErrors.Seen[0], std::make_pair(10048, std::string("Address already in use")));
  EXPECT_EQ(Second.State, ssClosed);
  EXPECT_EQ(Second.Handle, -1);
}

TEST(ClientList, AddDeleteAndIndexOf) {
  TClientList List;
  // Add accepts duplicates, so 7 goes in twice.
  EXPECT_TRUE(List.Add(7));
  EXPECT_TRUE(List.Add(9));
  EXPECT_TRUE(List.Add(7));
  List.Delete(5);  // absent: nothing changes
  EXPECT_EQ(List.Count(), 3);
  // From [7, 9, 7] only the first 7 is removed, leaving [9, 7], so Sockets(0) is 9 and IndexOf(7)
  // is 1.
  List.Delete(7);  // the first one only
  EXPECT_EQ(List.Count(), 2);
  EXPECT_EQ(List.Sockets(0), 9);
  EXPECT_EQ(List.IndexOf(7), 1);
  EXPECT_EQ(List.IndexOf(5), -1);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

}  // namespace
