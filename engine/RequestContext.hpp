// One request's state: everything the engine and the front end serving it keep of one request,
// in one object made when the request starts and dropped when it ends. Nothing of a request is
// reset field by field: the next request gets a new object. One engine object may serve
// requests on several threads at once; each thread reaches its own request through
// CurrentRequest(). Internal to the engine and its front ends; applications use the engine's
// operations.
#pragma once

#include <memory>
#include <string>

#include "../framework/DateTime.hpp"
#include "../framework/Streams.hpp"
#include "../framework/Strings.hpp"
#include "HttpCookie.hpp"
#include "Session.hpp"
#include "UploadFiles.hpp"

namespace Orvanta {

class THttpEngine;

// What a front end keeps of one request (its form data, the file it answers); each front end
// derives its own and finds it again through TRequestContext::FrontEnd.
class TFrontEndRequest {
 public:
  virtual ~TFrontEndRequest() = default;
};

// The kind of picture a request answers with; it decides the automatic content type.
enum class TImageKind { None, Jpeg, Gif };

class TRequestContext {
 public:
  // Engine is null for the idle context of a thread that runs no request.
  explicit TRequestContext(THttpEngine* Engine, int Tag);
  ~TRequestContext();
  TRequestContext(const TRequestContext&) = delete;
  TRequestContext& operator=(const TRequestContext&) = delete;

  THttpEngine* const Engine;
  const int Tag;  // 0..999, written into every log line of the request; 0 outside requests

  bool HeaderStarted = false;  // the first header line has been written
  bool HeaderWritten = false;  // the header is complete: no automatic header may follow
  bool Flushing = false;       // output goes straight to the server, not to OutputBuffer
  bool OutputSent = false;     // bytes have gone to the server: the status can no longer change
  TImageKind ImageKind = TImageKind::None;
  // The message of a failure that no OnRequestError handler took (it went to the log); a
  // front end whose server wants the failure reported reads it before the request ends.
  std::string UnhandledError;
  std::unique_ptr<TMemoryStream> OutputBuffer;  // the response while BufferedOutput collects it

  // The temporary files of this request's uploads; deleted when it ends.
  std::unique_ptr<TRequestUploads> Uploads;

  TSession Session;

  std::unique_ptr<TFrontEndRequest> FrontEnd;

  // The front end's part as T, made when the request has none of that kind yet.
  template <typename T>
  T& FrontEndAs() {
    if (auto* Part = dynamic_cast<T*>(FrontEnd.get())) return *Part;
    FrontEnd = std::make_unique<T>();
    return static_cast<T&>(*FrontEnd);
  }
};

// The request running on the calling thread. Between requests it is the thread's idle
// context (no engine, tag 0), so that code called outside a request still has a place for
// its state.
TRequestContext& CurrentRequest();

// A new request on the calling thread: its context is current from construction to
// destruction, and is dropped then (the thread's previous context is current again). Its tag
// is drawn at random unless one is given.
class TRequestScope {
 public:
  TRequestScope(THttpEngine* Engine, std::unique_ptr<TFrontEndRequest> FrontEnd, int Tag = -1);
  ~TRequestScope();
  TRequestScope(const TRequestScope&) = delete;
  TRequestScope& operator=(const TRequestScope&) = delete;
  TRequestContext& Context() { return *FContext; }

 private:
  std::unique_ptr<TRequestContext> FContext;
  TRequestContext* FPrevious;
};

}  // namespace Orvanta
