// The ISAPI engine in-process, driven through its entry points with a control block and a
// filter context whose callbacks are the test's own: values longer than the first buffer,
// bodies the server hands out in pieces, redirects, failures, and the raw-data scan.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/Forms.hpp"
#include "frontends/IsapiEng.hpp"
#include "frontends/Isapiexp.hpp"
#include "frontends/NSapiEng.hpp"

using namespace Orvanta;

namespace {

// A request as a server would hand it over; the callbacks find it through ConnID.
struct FakeServer {
  std::map<std::string, std::string> Variables;
  std::string Body;
  size_t Preloaded = 0;     // bytes of Body handed over with the block
  size_t ReadPiece = 3;     // ReadClient hands out at most this many bytes per call
  bool FailReads = false;
  size_t BodyPos = 0;
  std::string Written, Redirect;
  EXTENSION_CONTROL_BLOCK Block{};

  static FakeServer& Of(HCONN C) { return *static_cast<FakeServer*>(C); }
  static BOOL GetVariable(HCONN C, const char* Name, void* Buffer, DWORD* Size) {
    auto Found = Of(C).Variables.find(Name);
    if (Found == Of(C).Variables.end()) return 0;
    const DWORD Needed = static_cast<DWORD>(Found->second.size() + 1);
    if (*Size < Needed) {
      *Size = Needed;
      return 0;
    }
    std::memcpy(Buffer, Found->second.c_str(), Needed);
    *Size = Needed;
    return 1;
  }
  static BOOL Write(HCONN C, const void* Buffer, DWORD* Bytes, DWORD) {
    Of(C).Written.append(static_cast<const char*>(Buffer), *Bytes);
    return 1;
  }
  static BOOL Read(HCONN C, void* Buffer, DWORD* Size) {
    FakeServer& S = Of(C);
    if (S.FailReads) return 0;
    const size_t N = std::min<size_t>({*Size, S.ReadPiece, S.Body.size() - S.BodyPos});
    std::memcpy(Buffer, S.Body.data() + S.BodyPos, N);
    S.BodyPos += N;
    *Size = static_cast<DWORD>(N);
    return 1;
  }
  static BOOL Support(HCONN C, DWORD Request, void* Buffer, DWORD* Size, DWORD*) {
    if (Request != HSE_REQ_SEND_URL_REDIRECT_RESP) return 0;
    Of(C).Redirect.assign(static_cast<const char*>(Buffer), *Size);
    return 1;
  }

  DWORD Serve(const std::string& Query) {
    Variables["QUERY_STRING"] = Query;
    BodyPos = Preloaded;
    Block.cbSize = sizeof Block;
    Block.ConnID = this;
    Block.lpszQueryString = Variables["QUERY_STRING"].c_str();
    Block.cbTotalBytes = static_cast<DWORD>(Body.size());
    Block.cbAvailable = static_cast<DWORD>(Preloaded);
    Block.lpbData = reinterpret_cast<unsigned char*>(Body.data());
    Block.GetServerVariable = GetVariable;
    Block.WriteClient = Write;
    Block.ReadClient = Read;
    Block.ServerSupportFunction = Support;
    return HttpExtensionProc(&Block);
  }
};

class IsapiEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine = TISAPIEngine::CreateEngine(Module.get(), {.AutoReadLimit = 1 << 20});
  }
  std::unique_ptr<TDataModule> Module = std::make_unique<TDataModule>(nullptr);
  TISAPIEngine* Engine = nullptr;
};

}  // namespace

TEST_F(IsapiEngine, VersionIsFixedWhateverTheHandlerChanges) {
  Engine->OnHttpExtensionVersion = [](int&, std::string& Desc, bool&) { Desc = "other"; };
  HSE_VERSION_INFO Version{};
  EXPECT_TRUE(GetExtensionVersion(&Version));
  EXPECT_EQ(Version.dwExtensionVersion, 0x20000u);
  EXPECT_STREQ(Version.lpszExtensionDesc, "ORVANTA 3.04");

  Engine->OnHttpFilterVersion = [](int&, int&, std::string& Desc, int& Flags, bool& Result) {
    Desc = std::string(400, 'd');  // longer than the field: cut, still terminated
    Flags = static_cast<int>(SF_NOTIFY_READ_RAW_DATA);
    Result = false;  // not consulted
  };
  HTTP_FILTER_VERSION Filter{};
  EXPECT_TRUE(GetFilterVersion(&Filter));
  EXPECT_EQ(Filter.dwFlags, SF_NOTIFY_READ_RAW_DATA);
  EXPECT_EQ(std::strlen(Filter.lpszFilterDesc), SF_MAX_FILTER_DESC_LEN - 1);
}

TEST_F(IsapiEngine, WithoutAnEngineEveryEntryPointFailsAndWritesNothing) {
  Module.reset();  // frees the engine
  FakeServer Server;
  HSE_VERSION_INFO Version{};
  HTTP_FILTER_VERSION Filter{};
  EXPECT_FALSE(GetExtensionVersion(&Version));
  EXPECT_FALSE(GetFilterVersion(&Filter));
  EXPECT_EQ(Server.Serve("a=1"), HSE_STATUS_ERROR);
  EXPECT_EQ(Server.Written, "");
}

// A value longer than the first 513-byte buffer, a body read ahead in part and fetched in
// three-byte pieces, and the query's pairs after the body's.
TEST_F(IsapiEngine, LongValuesAndBodiesInPiecesArriveWhole) {
  const std::string Agent(2000, 'u');
  Engine->OnExecRequest = [&](TObject*) {
    PutLine("<P>agent=" + std::to_string(Engine->GetUserAgent().size()));
    PutLine("form=" + Engine->FormVar("b") + "," + Engine->FormVar("a"));
    auto Names = Engine->FormVarNames();
    PutLine("first=" + Names->Strings(0));
  };
  FakeServer Server;
  Server.Variables["HTTP_USER_AGENT"] = Agent;
  Server.Body = "b=" + std::string(100, 'x');
  Server.Preloaded = 10;
  EXPECT_EQ(Server.Serve("a=1"), HSE_STATUS_SUCCESS);
  EXPECT_NE(Server.Written.find("agent=2000\r\n"), std::string::npos) << Server.Written;
  EXPECT_NE(Server.Written.find("form=" + std::string(100, 'x') + ",1\r\n"), std::string::npos)
      << Server.Written;
  EXPECT_NE(Server.Written.find("first=b\r\n"), std::string::npos) << Server.Written;
}

TEST_F(IsapiEngine, RedirectGoesToTheServerWholeAndALineBreakIsRefused) {
  std::string Target;
  Engine->OnExecRequest = [&](TObject*) { PutHttpHeader("Location", Target); };
  FakeServer Long;
  Target = "/" + std::string(700, 'p');
  EXPECT_EQ(Long.Serve(""), HSE_STATUS_SUCCESS);
  EXPECT_EQ(Long.Redirect, Target);
  EXPECT_EQ(Long.Written, "");  // no status line, no automatic header after it

  FakeServer Split;
  Target = "/next\r\nSet-Cookie:x=1";
  EXPECT_EQ(Split.Serve(""), HSE_STATUS_ERROR);
  EXPECT_EQ(Split.Redirect, "");
  EXPECT_EQ(Split.Written.find("Set-Cookie"), std::string::npos) << Split.Written;
}

TEST_F(IsapiEngine, UnhandledFailureIsAnErrorWithItsMessageInTheLogData) {
  Engine->OnExecRequest = [](TObject*) { throw Exception(std::string(200, 'm')); };
  FakeServer Server;
  EXPECT_EQ(Server.Serve(""), HSE_STATUS_ERROR);
  EXPECT_EQ(std::string(Server.Block.lpszLogData), std::string(79, 'm'));

  // A handler that takes the failure makes it a handled request.
  Engine->OnRequestError = [](TObject*, Exception&) {};
  FakeServer Handled;
  EXPECT_EQ(Handled.Serve(""), HSE_STATUS_SUCCESS);
}

TEST_F(IsapiEngine, ReadBinaryReportsAFailedReadAsMinusOne) {
  int Result = 0;
  Engine->AutoReadInput = false;
  Engine->OnExecRequest = [&](TObject*) {
    char Buffer[64];
    Result = Engine->ReadBinary(Buffer, sizeof Buffer);
  };
  FakeServer Server;
  Server.Body = std::string(100, 'b');
  Server.Preloaded = 10;
  Server.FailReads = true;
  Server.Serve("");
  EXPECT_EQ(Result, -1);
}

// The raw-data scan: a POST's query and URL-encoded body become the form; the cookie of the
// raw request stands in while the server has none, and never outlives its request.
TEST_F(IsapiEngine, FilterReadsTheFormAndTheCookieOfItsOwnRequestOnly) {
  std::string Seen;
  Engine->OnHttpFilterProc = [&](THTTP_FILTER_CONTEXT&, int Type, void*, int&) {
    if (Type == static_cast<int>(SF_NOTIFY_PREPROC_HEADERS))
      Seen = Engine->FormVar("q") + "|" + Engine->FormVar("b") + "|" + Engine->GetHttpCookie();
  };
  HTTP_FILTER_CONTEXT Context{};
  Context.GetServerVariable = [](HTTP_FILTER_CONTEXT*, const char*, void*, DWORD* Size) {
    *Size = 0;
    return BOOL(0);
  };
  auto Deliver = [&](std::string Raw) {
    HTTP_FILTER_RAW_DATA Data{Raw.data(), static_cast<DWORD>(Raw.size()),
                              static_cast<DWORD>(Raw.size()), 0};
    EXPECT_EQ(HttpFilterProc(&Context, SF_NOTIFY_READ_RAW_DATA, &Data),
              SF_STATUS_REQ_NEXT_NOTIFICATION);
    HttpFilterProc(&Context, SF_NOTIFY_PREPROC_HEADERS, nullptr);
  };
  Deliver(
      "POST /app?q=1 HTTP/1.1\r\nCookie: id=7\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\n\r\nb=2\r\n");
  EXPECT_EQ(Seen, "1|2|id=7");
  Deliver("GET /app?q=3 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Seen, "3||");
  // Data without a line end or a blank line, or with a zero byte inside, is read no further.
  Deliver(std::string("POST /app?q=4 HTTP/1.1\r\nCookie: a\0b=1", 38));
  EXPECT_EQ(Seen, "4||a");
}

// Without the server library bound, the version tests answer false instead of calling null.
TEST(NsapiUnbound, VersionTestsAnswerFalse) {
  EXPECT_EQ(Orvanta::Nsapi::MAGNUS_VERSION_STRING, nullptr);
  EXPECT_EQ(server_fasttrack(), 0);
  EXPECT_EQ(server_enterprise(), 0);
  EXPECT_EQ(netbuf_getc(nullptr), IO_ERROR);
  EXPECT_EQ(ExecuteNsapi(nullptr, nullptr, nullptr), REQ_ABORTED);
}
