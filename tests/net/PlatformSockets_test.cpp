/*
 * Tests the platform socket layer: the mapping of errno values to Winsock error numbers, and the
 * window message a listening socket raises through WSAAsyncSelect. The notice test makes real
 * loopback connections, pumps the event loop and posts to a second window as a marker, so it knows
 * when earlier messages have been dispatched.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/EventLoop.hpp"
#include "platform/Sockets.hpp"
#include "support/PumpMessages.hpp"

using namespace Orvanta::Platform;
using OrvantaTest::PumpUntil;

namespace {

TEST(PlatformSockets, ErrnoMapsToWinsockNumbers) {
  const std::pair<int, int> Cases[] = {
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {EMSGSIZE, 10040},
      {EADDRINUSE, 10048},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {0, 0},
      {ENOENT, 10000 + ENOENT},
  };
  // ECONNRESET and EPIPE both map to 10054, 0 stays 0, and an errno without a listed counterpart
  // is offset by 10000.
  for (const auto& [Errno, Winsock] : Cases) EXPECT_EQ(WinsockErrorFromErrno(Errno), Winsock);
}

// Winsock's rule: no second accept notice until accept was called, however many connections
// wait, so a handler that accepts nothing is not called again and again.
TEST(PlatformSockets, AcceptNoticeWaitsForAccept) {
  std::vector<LPARAM> Notices;
  HWND Wnd = AllocateHWnd([&](unsigned Msg, WPARAM, LPARAM LParam) -> LRESULT {
    if (Msg == WM_USER + 1) Notices.push_back(LParam);
    return 0;
  });
  int Listener = OpenSocket(SOCK_STREAM_TYPE);
  ASSERT_GE(Listener, 0);
  TSockAddrIn Any;
  // Only the family is set here; LocalSocketAddress then supplies the bound port, and the address
  // is replaced by loopback.
  Any.Family = AF_INET_FAMILY;
  ASSERT_EQ(BindSocket(Listener, Any), 0);
  ASSERT_EQ(ListenSocket(Listener, 5), 0);
  ASSERT_EQ(WSAAsyncSelect(Listener, Wnd, WM_USER + 1, FD_ACCEPT), 0);
  TSockAddrIn Addr;
  ASSERT_EQ(LocalSocketAddress(Listener, Addr), 0);
  ASSERT_TRUE(ParseDottedAddress("127.0.0.1", Addr.Addr));
  int Clients[2];
  for (int& Client : Clients) {
    Client = OpenSocket(SOCK_STREAM_TYPE);
    // Both connections are complete and queued before any message is pumped.
    ConnectSocket(Client, Addr);  // blocking: done once it returns
  }
  ASSERT_TRUE(PumpUntil([&] { return !Notices.empty(); }));
  bool Marked = false;
  HWND Marker = AllocateHWnd([&](unsigned, WPARAM, LPARAM) -> LRESULT {
    Marked = true;
    return 0;
  });
  // Once the marker's message is handled, notices posted before it have been dispatched.
  PostMessage(Marker, WM_USER, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Marked; }));
  ProcessMessages();
  // A single FD_ACCEPT notice with error 0, although two connections wait.
  EXPECT_EQ(Notices, std::vector<LPARAM>{MakeSelectLParam(FD_ACCEPT, 0)});

  // Accepting one connection re-enables the notice, and the second, still waiting, raises it
  // again.
  int Accepted = AcceptSocket(Listener, nullptr);
  EXPECT_GE(Accepted, 0);
  ASSERT_TRUE(PumpUntil([&] { return Notices.size() == 2; }));  // the second connection
  CloseSocket(Accepted);
  for (int Client : Clients) CloseSocket(Client);
  CloseSocket(Listener);
  DeallocateHWnd(Marker);
  DeallocateHWnd(Wnd);
}

}  // namespace
