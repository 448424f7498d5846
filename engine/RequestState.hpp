// Per-thread state of the request running on a thread. One engine object may serve
// concurrent requests on several threads, so nothing of a request lives in the engine.
// Internal to the engine and its front ends; applications use the engine's operations.
#pragma once

#include <memory>
#include <string>

#include "../framework/Streams.hpp"
#include "../framework/Strings.hpp"

#include "../framework/DateTime.hpp"
#include "HttpCookie.hpp"
#include "UploadFiles.hpp"

namespace Orvanta {
class THttpEngine;
}

namespace Orvanta::RequestState {

extern thread_local THttpEngine* CurrentEngine;
// Full names of the temporary files of this request's uploads; deleted when it ends.
extern thread_local std::unique_ptr<TStringList> UploadedFiles;
// The request's claim on its upload files, so that they are swept if the request dies.
extern thread_local std::unique_ptr<TUploadClaim> UploadClaim;
extern thread_local int HeaderWritten;        // the content-type header has been written
extern thread_local int HeaderStarted;        // the first header line has been written
extern thread_local int RequestTag;           // 0..999, written into every log line; 0 outside
extern thread_local unsigned char ImageKind;  // 0 none, 1 JPEG, 2 GIF
extern thread_local std::unique_ptr<TMemoryStream> OutputBuffer;
extern thread_local int Flushing;  // output goes straight to the server
// Some bytes of the response have gone to the server: the status can no longer change.
extern thread_local bool OutputSent;
// The status the status line carries: "200 OK", or "500 Internal Server Error" when a request
// failed before any output reached the server.
extern thread_local std::string ResponseStatus;

// The request's session: its cookie, its variables ("name=URL-encoded value" lines), its
// file, the expiry asked for, and the descriptor that holds the file's lock (-1 when none).
extern thread_local std::unique_ptr<THttpCookie> SessionCookie;
extern thread_local std::unique_ptr<TStringList> SessionVars;
extern thread_local std::string SessionFileName;
extern thread_local TDateTime SessionExpires;
extern thread_local int SessionLock;

}  // namespace Orvanta::RequestState
