/*
 * Tests the HTTP URL request component and the response-head helpers: head length, status and
 * header parsing, how URL and proxy settings become host, port and path, and whole requests
 * against a Python HTTP peer, lighttpd and tinyproxy. A request runs through Get or GetAuthorized,
 * which return the status or -1; the head is then queried with HeaderValueOf and the body read
 * from ResponseStream. The Python peer is started once for its suite and shared by its tests,
 * while the other servers live for a single test.
 */
#include "net/HUrl.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/SysUtils.hpp"
#include "net/HttpResponseHead.hpp"
#include "support/NetPeers.hpp"
#include "support/WebServer.hpp"

using namespace Orvanta;

namespace {

// What follows the head in the component's response stream.
std::string BodyOf(THttpUrlRequest& Request) {
  TMemoryStream* Stream = Request.ResponseStream();
  // The length is size minus position, so only the bytes from the current position on are copied.
  std::string Body(static_cast<size_t>(Stream->Size() - Stream->Position()), '\0');
  Stream->Read(Body.data(), static_cast<int64_t>(Body.size()));
  return Body;
}

size_t OpenDescriptors() {
  size_t Count = 0;
  // Counts the entries of /proc/self/fd on Linux; the iterator holds a descriptor of its own while
  // counting, the same in each call, so counts compare.
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++Count;
  return Count;
}

std::string Local(int Port, const std::string& Path) {
  return "http://127.0.0.1:" + std::to_string(Port) + Path;
}

TEST(HttpResponseHead, HeadEndsStatusAndHeaderValues) {
  // 17 bytes of status line, 6 of header line and the 2-byte blank line make 25.
  EXPECT_EQ(ResponseHeadLength("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"), 25u);
  // With bare LF endings the same head is 16 + 5 + 1 = 22 bytes.
  EXPECT_EQ(ResponseHeadLength("HTTP/1.0 200 OK\nA: b\n\nbody"), 22u);
  EXPECT_EQ(ResponseHeadLength("HTTP/1.0 200 OK\r\nA: b"), 21u);  // ended by the stream
  // With no end in sight the head is capped at MaxResponseHead.
  EXPECT_EQ(ResponseHeadLength(std::string(10000, 'x')), MaxResponseHead);
  EXPECT_EQ(ResponseStatus("HTTP/1.0 200 OK\r\n"), 200);
  EXPECT_EQ(ResponseStatus("HTTP/1.1 404 Not Found\r\n"), 404);
  // A status line without a numeric code, and a text too short to hold one, both give -1.
  EXPECT_EQ(ResponseStatus("HTTP/1.0 OK\r\n"), -1);
  EXPECT_EQ(ResponseStatus("short"), -1);

  const std::string Head =
      "HTTP/1.0 200 OK\r\nContent-Type:   text/html  \r\nContent-Length: 5\r\nX-Lf: yes\n\r\n";
  // Names match in any case and values lose surrounding blanks; the X-Lf line ends in a bare LF.
  EXPECT_EQ(ResponseHeaderValue(Head, "content-type"), "text/html");
  EXPECT_EQ(ResponseHeaderValue(Head, "CONTENT-LENGTH"), "5");
  EXPECT_EQ(ResponseHeaderValue(Head, "x-lf"), "yes");
  EXPECT_EQ(ResponseHeaderValue(Head, "Content"), "-Type:   text/html  \r");  // a longer name
  EXPECT_EQ(ResponseHeaderValue(Head, "Type"), "");                           // must start a line
  EXPECT_EQ(ResponseHeaderValue(Head, "Server"), "");
  // An empty name finds nothing.
  EXPECT_EQ(ResponseHeaderValue(Head, ""), "");
}

TEST(HttpUrlSetters, UrlProxyHostPortAndPath) {
  THttpUrlRequest Request(nullptr);
  Request.SetURL("  www.example.invalid  ");
  EXPECT_EQ(Request.URL(), "HTTP://www.example.invalid");
  EXPECT_EQ(Request.RemoteHost, "www.example.invalid");
  EXPECT_EQ(Request.RemotePort, "80");
  EXPECT_EQ(Request.DocumentPath(), "/");

  Request.SetURL("http://host.invalid:8080/a/b.html");
  EXPECT_EQ(Request.RemoteHost, "host.invalid");
  EXPECT_EQ(Request.RemotePort, "8080");
  EXPECT_EQ(Request.DocumentPath(), "/a/b.html");
  Request.SetURL("http://other.invalid/x");  // no port: back to 80
  EXPECT_EQ(Request.RemotePort, "80");
  // A port that is not a number falls back to 80, like a missing one.
  Request.SetURL("http://other.invalid:abc/x");  // not a number: 80
  EXPECT_EQ(Request.RemotePort, "80");

  // A proxy set after the URL separates its host and port at once; clearing it returns to
  // the URL's server.
  Request.SetURL("http://host.invalid:8080/a");
  // Blanks around both the host and the port are dropped.
  Request.SetProxy(" proxy.invalid : 3128 ");
  EXPECT_EQ(Request.Proxy(), "proxy.invalid:3128");
  EXPECT_EQ(Request.RemoteHost, "proxy.invalid");
  EXPECT_EQ(Request.RemotePort, "3128");
  // While a proxy is set, a new URL leaves RemoteHost and RemotePort on the proxy.
  Request.SetURL("http://third.invalid/");
  EXPECT_EQ(Request.RemoteHost, "proxy.invalid");
  EXPECT_EQ(Request.RemotePort, "3128");
  try {
    // A proxy without a port throws with this message.
    Request.SetProxy("proxy.invalid");
    ADD_FAILURE() << "a proxy without port was taken";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Proxy port required");
  }
  EXPECT_EQ(Request.Proxy(), "proxy.invalid:3128");  // unchanged by the refused value
  Request.SetProxy("");
  EXPECT_EQ(Request.RemoteHost, "third.invalid");
  EXPECT_EQ(Request.RemotePort, "80");
  EXPECT_EQ(Request.CvtTextData("user:pass"), "dXNlcjpwYXNz");
}

class HttpFromPythonPeer : public ::testing::Test {
 protected:
  // One peer serves the whole suite; SetUp stops each test early if it is not running.
  static void SetUpTestSuite() { Peer = new OrvantaTest::PythonHttpPeer; }
  static void TearDownTestSuite() {
    delete Peer;
    Peer = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(Peer->Running()) << Peer->Diagnostics(); }
  static OrvantaTest::PythonHttpPeer* Peer;
};
OrvantaTest::PythonHttpPeer* HttpFromPythonPeer::Peer = nullptr;

TEST_F(HttpFromPythonPeer, GetHeadAndPost) {
  THttpUrlRequest Request(nullptr);
  Request.SetURL(Local(Peer->Port(), "/text"));
  ASSERT_EQ(Request.Get(10), 200);
  EXPECT_EQ(Request.HeaderValueOf("content-type"), "text/html");
  // The peer echoes the request line it received in a header, showing the request is sent as
  // HTTP/1.0.
  EXPECT_EQ(Request.HeaderValueOf("X-Request-Line"), "GET /text HTTP/1.0");
  EXPECT_EQ(Request.HeaderValueOf("X-Request-Host"), "127.0.0.1");  // without the port
  EXPECT_EQ(Request.HeaderValueOf("No-Such-Header"), "");
  EXPECT_EQ(BodyOf(Request), "<HTML>a small page</HTML>\n");
  // The socket is released once each request is done.
  EXPECT_EQ(Request.Handle, -1);

  Request.RequestMethod = methHead;
  ASSERT_EQ(Request.Get(10), 200);
  EXPECT_EQ(Request.HeaderValueOf("X-Request-Line"), "HEAD /text HTTP/1.0");
  // A HEAD answer leaves no body in the stream.
  EXPECT_EQ(BodyOf(Request), "");

  // Blanks and line breaks inside a URL cannot split the request line or add header lines.
  Request.RequestMethod = methGet;
  Request.SetURL(Local(Peer->Port(), "/show/a b\r\nX-Injected: 1"));
  ASSERT_EQ(Request.Get(10), 200);
  // Blank, CR and LF arrive percent-encoded as %20, %0D and %0A, so the whole text stays in the
  // one request line.
  EXPECT_EQ(BodyOf(Request), "GET /show/a%20b%0D%0AX-Injected:%201 HTTP/1.0");

  Request.RequestMethod = methPost;
  // The peer's /echo answers with the request's content type and body, one per line.
  Request.PostData = "a=1&b=2";
  Request.SetURL(Local(Peer->Port(), "/echo"));
  ASSERT_EQ(Request.Get(10), 200);
  EXPECT_EQ(BodyOf(Request), "application/x-www-form-urlencoded\na=1&b=2");
}

TEST_F(HttpFromPythonPeer, BigBodiesHeadsEndedByLfAndEarlyCloses) {
  THttpUrlRequest Request(nullptr);
  Request.SetURL(Local(Peer->Port(), "/big"));
  ASSERT_EQ(Request.Get(10), 200);
  std::string Body = BodyOf(Request);
  // 5 * 1024 * 1024 = 5242880 bytes must come through whole and unchanged.
  EXPECT_EQ(Body.size(), 5u * 1024 * 1024);
  EXPECT_TRUE(Body == OrvantaTest::BigBody(5 * 1024 * 1024));

  Request.SetURL(Local(Peer->Port(), "/headers-lf"));
  // A head ended by LF LF still yields its status, 203, and its headers.
  ASSERT_EQ(Request.Get(10), 203);
  EXPECT_EQ(Request.HeaderValueOf("Content-Type"), "text/plain");
  EXPECT_EQ(BodyOf(Request), "body after LF LF");

  // The server closes before the promised length: what arrived is the answer.
  Request.SetURL(Local(Peer->Port(), "/close-early"));
  ASSERT_EQ(Request.Get(10), 200);
  EXPECT_EQ(BodyOf(Request), "only this");
}

TEST_F(HttpFromPythonPeer, SilentServerRefusedPortAndUnknownHost) {
  THttpUrlRequest Request(nullptr);
  std::vector<std::pair<int, std::string>> Errors;
  Request.OnError = [&](TObject*, int Error, const std::string& Text) {
    Errors.emplace_back(Error, Text);
  };
  // With ResponseWindow at 1, a server that never answers makes Get return -1 and the socket is
  // released.
  Request.ResponseWindow = 1;
  Request.SetURL(Local(Peer->Port(), "/silent"));
  EXPECT_EQ(Request.Get(10), -1);
  EXPECT_EQ(Request.Handle, -1);
  // Counted once the thread's event loop has made its own descriptor.
  const size_t Before = OpenDescriptors();

  // A refused port and an unknown host also make Get return -1, each raising OnError with its
  // socket error code and text.
  Request.SetURL(Local(OrvantaTest::FreeLoopbackPort(), "/"));
  EXPECT_EQ(Request.Get(10), -1);
  ASSERT_FALSE(Errors.empty());
  EXPECT_EQ(Errors.back(), std::make_pair(10061, std::string("Connection refused")));

  Request.SetURL("http://unknown-host.invalid/");
  EXPECT_EQ(Request.Get(10), -1);
  EXPECT_EQ(Errors.back(), std::make_pair(11001, std::string("Host not found")));

  Request.SetURL(Local(Peer->Port(), "/silent"));
  EXPECT_EQ(Request.Get(10), -1);
  // After a refused, an unknown-host and a second silent request the count is back where it was,
  // so none of these paths keeps a descriptor.
  EXPECT_EQ(OpenDescriptors(), Before);  // every socket released
}

TEST(HttpFromLighttpd, BasicAuthenticationAndBigFiles) {
  const std::string Big = OrvantaTest::BigBody(5 * 1024 * 1024);
  OrvantaTest::LighttpdFiles Server({{"big.bin", Big}, {"private/secret.txt", "the secret\n"}},
                                    "ann", "s3cret:pass");
  ASSERT_TRUE(Server.Running()) << Server.Diagnostics();
  THttpUrlRequest Request(nullptr);
  Request.SetURL(Local(Server.Port(), "/private/secret.txt"));
  // Without credentials the server answers 401 and names the Basic scheme in WWW-Authenticate.
  EXPECT_EQ(Request.Get(10), 401);
  EXPECT_NE(Request.HeaderValueOf("WWW-Authenticate").find("Basic"), std::string::npos);
  EXPECT_EQ(Request.GetAuthorized(10, "ann", "wrong"), 401);
  // The password holds a colon; Basic credentials split at the first colon, so the user stays
  // "ann" and all the rest is the password.
  ASSERT_EQ(Request.GetAuthorized(10, "ann", "s3cret:pass"), 200);
  EXPECT_EQ(BodyOf(Request), "the secret\n");

  Request.SetURL(Local(Server.Port(), "/big.bin"));
  ASSERT_EQ(Request.Get(10), 200);
  // Content-Length matches the file's size and the body arrives byte for byte.
  EXPECT_EQ(Request.HeaderValueOf("Content-Length"), std::to_string(Big.size()));
  EXPECT_TRUE(BodyOf(Request) == Big);
}

TEST(HttpThroughTinyproxy, TheRequestLineCarriesTheWholeUrl) {
  OrvantaTest::Tinyproxy Proxy;
  ASSERT_TRUE(Proxy.Running()) << Proxy.Diagnostics();
  OrvantaTest::PythonHttpPeer Origin(16);
  ASSERT_TRUE(Origin.Running()) << Origin.Diagnostics();
  THttpUrlRequest Request(nullptr);
  Request.SetURL(Local(Origin.Port(), "/text"));
  // Setting the proxy after the URL sends the request to the proxy instead of the origin.
  Request.SetProxy("127.0.0.1:" + std::to_string(Proxy.Port()));  // after the URL
  // On failure the received head and the proxy's log are printed.
  ASSERT_EQ(Request.Get(10), 200) << Request.ResponseHeaders() << Proxy.Log();
  EXPECT_EQ(BodyOf(Request), "<HTML>a small page</HTML>\n");
  // The proxy was asked for the whole URL (it logs the scheme in its own case).
  EXPECT_NE(UpperCase(Proxy.Log())
                .find("GET HTTP://127.0.0.1:" + std::to_string(Origin.Port()) + "/TEXT HTTP/1.0"),
            std::string::npos)
      << Proxy.Log();
}

}  // namespace
