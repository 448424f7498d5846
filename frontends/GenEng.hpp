// The general engine: one component that lets the same application serve standard CGI,
// Win-CGI, FastCGI (when that front end is linked), ISAPI and NSAPI. It is not an engine
// itself: it holds the settings and handlers the application gives it and, when its form has
// been loaded, creates the engine or engines that fit the way the program was started. From
// then on every call made on it goes to the engine current on the calling thread.
//
//   class TShop : public TDataModule {
//    public:
//     TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
//     explicit TShop(TComponent* AOwner) : TDataModule(AOwner) {
//       Engine->OnExecRequest = [](TObject*) { PutLine("<P>Hello</P>"); };
//     }
//   };
//
// Without a current engine (before Loaded, or when every engine declined) the forwarding
// operations write nothing and answer empty text, false, zero, the given default or an empty
// list: a web program on the wrong side of a server fails quietly rather than crashing.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "../engine/EngineSettings.hpp"
#include "../engine/HttpEng.hpp"
#include "IsapiEng.hpp"

namespace Orvanta {

class TCGIStdEngine;
class TCGIWinEngine;
class TNSAPIEngine;

// Which interface serves the calling thread's request. FastCgi comes last so that the values
// before it keep their order.
enum class THttpInterface { ifUnknown, Isapi, Nsapi, WinCgi, StdCgi, FastCgi };

// Tells the interface by the class of the calling thread's current engine; ifUnknown without
// one, or for an engine of no known front end.
THttpInterface HttpInterface();

// A front end built as a library of its own (FastCGI) names its engines here, so that
// HttpInterface knows them without the core depending on that library.
using TEngineClassTest = bool (*)(const THttpEngine* Engine);
void RegisterEngineInterface(THttpInterface Interface, TEngineClassTest IsOfInterface);

// A property that, when set, also sets the member of the same name on the engine current on
// the calling thread. Reads give the value last set here.
template <class T, T THttpEngine::*Member>
class TForwardedProperty {
 public:
  explicit TForwardedProperty(T Initial) : FValue(std::move(Initial)) {}
  TForwardedProperty& operator=(T Value) {
    FValue = std::move(Value);
    if (THttpEngine* Engine = CurrentHttpEngine()) Engine->*Member = FValue;
    return *this;
  }
  TForwardedProperty(const TForwardedProperty&) = delete;
  TForwardedProperty& operator=(const TForwardedProperty&) = delete;
  operator const T&() const { return FValue; }
  const T& Value() const { return FValue; }

 private:
  T FValue;
};

class TGeneralHttpEngine : public TGeneralHttpComponent {
 public:
  explicit TGeneralHttpEngine(TComponent* AOwner);

  // Settings handed to every engine Loaded creates; setting one later changes it on the engine
  // current on the calling thread too.
  TForwardedProperty<bool, &THttpEngine::AutoHttpHeader> AutoHttpHeader{true};
  TForwardedProperty<std::string, &THttpEngine::AutoContentType> AutoContentType{"text/html"};
  TForwardedProperty<bool, &THttpEngine::AutoReadInput> AutoReadInput{true};
  TForwardedProperty<int, &THttpEngine::AutoReadLimit> AutoReadLimit{10000};
  TForwardedProperty<bool, &THttpEngine::BufferedOutput> BufferedOutput{false};
  TForwardedProperty<std::string, &THttpEngine::TempDir> TempDir{""};
  TForwardedProperty<std::string, &THttpEngine::SessionName> SessionName{""};
  TForwardedProperty<bool, &THttpEngine::NoCache> NoCache{false};
  TForwardedProperty<TExecRequestEvent, &THttpEngine::OnExecRequest> OnExecRequest{nullptr};
  TForwardedProperty<TFirstExecRequestEvent, &THttpEngine::OnFirstExecRequest> OnFirstExecRequest{
      nullptr};
  TForwardedProperty<TLastExecRequestEvent, &THttpEngine::OnLastExecRequest> OnLastExecRequest{
      nullptr};
  TForwardedProperty<TRequestErrorEvent, &THttpEngine::OnRequestError> OnRequestError{nullptr};

  // Read only when Loaded creates the CGI engines.
  TCGIMode CGIMode = NormalMode;
  bool CgiAutoTerminate = true;  // the CGI engines end the process after a request
  // Handed to the ISAPI engine when Loaded creates it (as its OnHttp... handlers).
  THttpExtensionVersionEvent OnIsapiExtensionVersion;
  THttpFilterProcEvent OnIsapiFilterProc;
  THttpFilterVersionEvent OnIsapiFilterVersion;
  // Set the handler and, while an ISAPI engine is current, its handler as well.
  void SetIsapiExtensionVersion(THttpExtensionVersionEvent Handler);
  void SetIsapiFilterProc(THttpFilterProcEvent Handler);
  void SetIsapiFilterVersion(THttpFilterVersionEvent Handler);

  // Hides the form and creates the engines for the way the program was started: in a
  // library an NSAPI and an ISAPI engine; in a program started as a FastCGI application
  // (that front end linked) the FastCGI engine, which serves until the program is stopped;
  // otherwise the standard CGI engine, the Win-CGI engine or both (see the source).
  void Loaded() override;

  // The engines Loaded created; null for those it did not create (or that were freed).
  TCGIStdEngine* StdEngine() const { return FStdEngine; }
  TCGIWinEngine* WinEngine() const { return FWinEngine; }
  TISAPIEngine* IsapiEngine() const { return FIsapiEngine; }
  TNSAPIEngine* NsapiEngine() const { return FNsapiEngine; }

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- Forwarded to the engine current on the calling thread ----
  virtual std::string GetServerName();
  virtual std::string GetServerSoftware();
  virtual std::string GetGatewayInterface();
  virtual std::string GetServerProtocol();
  virtual std::string GetServerPort();
  virtual bool GetServerPortSecure();
  virtual std::string GetRequestMethod();
  virtual std::string GetPathInfo();
  virtual std::string GetPathTranslated();
  virtual std::string GetScriptName();
  virtual std::string GetQueryString();  // never the internal "not available" marker
  virtual std::string GetRemoteHost();
  virtual std::string GetRemoteAddr();
  virtual std::string GetAuthType();
  virtual std::string GetRemoteUser();  // the server variable "REMOTE USER"
  virtual std::string GetRemoteIdent();
  virtual std::string GetContentType();
  virtual int GetContentLength();
  virtual std::string GetURL();
  virtual std::string GetUserAgent();
  virtual std::string GetHttpCookie();
  virtual std::string GetHttpReferer();
  virtual std::string GetExecutablePath();
  virtual void Put(const std::string& S);
  virtual void PutBinary(const void* Buffer, int Len);
  virtual void PutHttpHeader(const std::string& Name, const std::string& Value);
  virtual int ReadBinary(void* Buffer, int Len);  // 0 without an engine
  virtual void TerminateHttpHeader();
  virtual std::string ServerVar(const std::string& Name);
  virtual std::string FormVar(const std::string& Name, const std::string& Default = "");
  virtual std::unique_ptr<TStringList> FormVarNames();  // an empty list without an engine
  virtual void* CriticalCreate();                       // null without an engine
  virtual void CriticalEnter(void* P);
  virtual void CriticalExit(void* P);
  virtual void CriticalTerminate(void* P);

  void PutLine(const std::string& S);
  void PutBmpAsGif(TBitmap* Bmp);
  void PutBmpAsAnimatedGif(TSaveInfo Frames);
  // Needs the image library (Orvanta::Images), like the engine's own.
  void PutBmpAsJpeg(TBitmap* Bmp) {
    if (THttpEngine* Engine = CurrentHttpEngine()) Engine->PutBmpAsJpeg(Bmp);
  }
  void StartSession(TDateTime Expires);
  TDateTime SessionTimeout();  // 0 without an engine
  std::string SessionVar(const std::string& Name, const std::string& Default = "");
  std::unique_ptr<TStringList> SessionVarNames();  // an empty list without an engine
  void SetSessionVar(const std::string& Name, const std::string& Value);
  void RemoveSessionVar(const std::string& Name);
  void RemoveSessionVars();
  TObject* CurrentCgiThread();
  // The calling thread's ISAPI control block while an ISAPI engine serves it; else null.
  EXTENSION_CONTROL_BLOCK* GetExtensionControlBlock();

 private:
  TEngineSettings Settings(bool ServerProcess) const;
  TCGIStdEngine* FStdEngine = nullptr;
  TCGIWinEngine* FWinEngine = nullptr;
  TISAPIEngine* FIsapiEngine = nullptr;
  TNSAPIEngine* FNsapiEngine = nullptr;
};

}  // namespace Orvanta
