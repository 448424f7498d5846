#include "ProbeHandler.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine/HttpEng.hpp"
#include "html/HUtils.hpp"

using namespace Orvanta;

void ProbeHandleRequest(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  const std::string Action = Engine->FormVar("action", "echo");
  if (Action == "raise") {
    Engine->PutLine("<P>before the failure</P>");
    throw Exception("probe failure");
  }
  if (Action == "raise-first") throw Exception("failure before any output");
  if (Action == "location") {
    Engine->PutHttpHeader("Location", "/elsewhere");
    Engine->TerminateHttpHeader();
    return;
  }
  if (Action == "content-location") {
    Engine->PutHttpHeader("Content-Location", "/elsewhere");
    return;
  }
  if (Action == "empty") return;
  if (Action == "upload") {  // each form variable; for each uploaded file its size and checksum
    Engine->PutLine("<PRE>");
    auto Names = Engine->FormVarNames();
    for (int I = 0; I < Names->Count(); ++I) {
      const std::string& Name = Names->Strings(I);
      const std::string Value = Engine->FormVar(Name);
      Engine->PutLine(Name + "=" + EncodeSpecChar(Value));
      if (Name.size() < 9 || Name.substr(Name.size() - 9) != "_FILENAME") continue;
      std::ifstream File(Value, std::ios::binary);
      const std::string Content((std::istreambuf_iterator<char>(File)),
                                std::istreambuf_iterator<char>());
      uint64_t Hash = 14695981039346656037ull;  // FNV-1a, 64 bits
      for (unsigned char C : Content) Hash = (Hash ^ C) * 1099511628211ull;
      Engine->PutLine(Name + ".exists=" + (File.is_open() ? "1" : "0") +
                      " size=" + std::to_string(Content.size()) + " fnv=" + IntToHex(Hash, 16));
    }
    Engine->PutLine("</PRE>");
    return;
  }
  if (Action == "session-count") {  // counts this visitor's requests
    StartSession(Now() + StrToIntDef(Engine->FormVar("seconds", "3600"), 3600) / 86400.0);
    const int Count = StrToIntDef(SessionVar("count", "0"), 0) + 1;
    SetSessionVar("count", IntToStr(Count));
    // "hold" keeps the session that many milliseconds longer, as a slow page would.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(StrToIntDef(Engine->FormVar("hold", "0"), 0)));
    Engine->PutLine("<P>count=" + IntToStr(Count));
    return;
  }
  // The tokens this visitor's session has seen, this request's last: a session that mixed in
  // another visitor's values shows them. "end=1" deletes the session instead of saving it.
  if (Action == "session-tokens") {
    StartSession(Now() + 1.0 / 24);
    std::string Tokens = SessionVar("tokens", "");
    Tokens += (Tokens.empty() ? "" : " ") + Engine->FormVar("token");
    if (Engine->FormVar("end") == "1")
      StopSession();
    else
      SetSessionVar("tokens", Tokens);
    Engine->PutLine("<P>tokens=" + EncodeSpecChar(Tokens));
    return;
  }
  if (Action == "cookie-set" || Action == "cookie-read") {
    THttpCookie Cookie(nullptr);
    Cookie.CookieName = "Coded";
    Cookie.Coded = true;
    Cookie.CodeKey = 1234;
    if (Action == "cookie-set") Cookie.SetCookie(Engine->FormVar("value"), Now());
    Engine->PutLine("<P>cookie=" + EncodeSpecChar(Cookie.ReadCookie("none")));
    return;
  }
  if (Action == "text") {
    Engine->Put("plain text first");
    return;
  }
  if (Action == "header-body") {  // one header line, the blank line, a four-byte body
    Engine->PutHttpHeader("X-Probe", "1");
    Engine->TerminateHttpHeader();
    Engine->Put("body");
    return;
  }
  if (Action == "pid") {  // the serving process, and the request thread when there is one
    Engine->PutLine("<P>pid=" + std::to_string(::getpid()) +
                    " thread=" + (Engine->GetCurrentCgiThread() != nullptr ? "1" : "0"));
    return;
  }
  if (Action == "hold") {  // a slow page
    std::this_thread::sleep_for(
        std::chrono::milliseconds(StrToIntDef(Engine->FormVar("ms", "0"), 0)));
    Engine->PutLine("<P>held");
    return;
  }
  if (Action == "big") {  // many small writes
    for (int I = 0; I < 5000; ++I) Engine->PutLine("<LI>line " + std::to_string(I));
    return;
  }
  // echo: every form variable with its length, then a few server variables.
  Engine->PutLine("<PRE>");
  auto Names = Engine->FormVarNames();
  for (int I = 0; I < Names->Count(); ++I) {
    const std::string Value = Engine->FormVar(Names->Strings(I));
    Engine->PutLine(Names->Strings(I) + "=" + EncodeSpecChar(Value) + " (" +
                    std::to_string(Value.size()) + ")");
  }
  Engine->PutLine("method=" + Engine->GetRequestMethod());
  Engine->PutLine("query-length=" + std::to_string(Engine->GetQueryString().size()));
  Engine->PutLine("script=" + Engine->ServerVar("executable path"));
  Engine->PutLine("path-info=" + EncodeSpecChar(Engine->GetPathInfo()));
  Engine->PutLine("server-name=" + EncodeSpecChar(Engine->GetServerName()));
  Engine->PutLine("</PRE>");
}
