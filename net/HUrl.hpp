// Unit HUrl: THttpUrlRequest, one HTTP/1.0 request (GET, POST or HEAD), directly or through a
// proxy, optionally with Basic authentication.
//
// GetUrl blocks its caller while it pumps the thread's event loop, collects everything the
// server sends until it closes the connection, and returns the status code (or -1). The raw
// response stays in ResponseStream, positioned at the body.
#pragma once

#include <chrono>
#include <string>

#include "../framework/Streams.hpp"
#include "HSockets.hpp"

namespace Orvanta {

enum TRequestMethod { methGet, methPost, methHead };

class THttpUrlRequest : public TTCPClient {
 public:
  explicit THttpUrlRequest(TComponent* AOwner);
  ~THttpUrlRequest() override;

  // The address to fetch. Setting it also sets the host and port to connect to (80 when the
  // URL names none) and the document path; "HTTP://" is put in front when missing.
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& Value);
  TRequestMethod RequestMethod = methGet;
  std::string PostData;  // the body of a POST, URL-encoded by the caller
  // "host:port" of a proxy; empty for a direct connection. Raises Exception ("Proxy port
  // required") for a proxy without port. Whenever it is set, the connection goes to it.
  const std::string& Proxy() const { return FProxy; }
  void SetProxy(const std::string& Value);
  // Seconds from opening the connection to the end of the response.
  int ResponseWindow = 20;

  // The status line and header lines of the last response, up to the empty line.
  const std::string& ResponseHeaders() const { return FResponseHeaders; }
  // Every byte of the last response; after a request its position is at the body.
  TMemoryStream* ResponseStream() const { return FResponseStream; }
  const std::string& DocumentPath() const { return FDocument; }

  int Get(int Timeout) { return GetUrl(Timeout, "", ""); }
  int GetAuthorized(int Timeout, const std::string& User, const std::string& Password) {
    return GetUrl(Timeout, User, Password);
  }
  // Performs the request; Timeout (seconds) bounds the wait for the connection. The status
  // code, or -1 when there was no connection or no complete response within ResponseWindow.
  int GetUrl(int Timeout, const std::string& User, const std::string& Password);
  std::string HeaderValueOf(const std::string& Name) const;
  // Reads the head of ResponseStream into ResponseHeaders; gives the status code or -1.
  int GetHeaders();
  void PutRequest(const std::string& Method, const std::string& Credentials);
  // Base64 of S in one piece (no line breaks).
  std::string CvtTextData(const std::string& S) const;

 protected:
  void DoData(TObject* Sender, int Socket);
  void DoClose(TObject* Sender, int Socket);

 private:
  // Splits "host:port" in RemoteHost; a port that is no number counts as 80.
  void SeparatePort();
  // Pumps the event loop once, waiting at most until Limit.
  void PumpUntil(std::chrono::steady_clock::time_point Limit);
  std::string FURL;
  std::string FProxy;
  std::string FUrlHost;  // host of the URL, without port (for the Host line)
  std::string FDocument = "/";
  std::string FResponseHeaders;
  TMemoryStream* FResponseStream;
};

}  // namespace Orvanta
