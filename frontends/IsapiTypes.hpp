// The ISAPI interface as this library and its host use it: the structures a server hands to an
// extension or filter, the callbacks in them, and the codes they exchange. Declared here from
// the published names, with C layout, so that an application shared object and the host that
// loads it agree on them.
//
// The interface's conventions on this platform: a variable that does not fit the caller's
// buffer makes GetServerVariable answer false and store the size it needs (with the closing
// zero) in *lpdwSize, so that the caller can ask again with a larger buffer.
#pragma once

#include <cstdint>

extern "C" {

using DWORD = uint32_t;
using BOOL = int;
using HCONN = void*;

// Version numbers: the major version in the high word.
constexpr DWORD HSE_VERSION_MAJOR = 2;
constexpr DWORD HSE_VERSION_MINOR = 0;
constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
constexpr DWORD HSE_LOG_BUFFER_LEN = 80;
constexpr DWORD SF_MAX_FILTER_DESC_LEN = 257;

// Results of HttpExtensionProc.
constexpr DWORD HSE_STATUS_SUCCESS = 1;
constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
constexpr DWORD HSE_STATUS_PENDING = 3;
constexpr DWORD HSE_STATUS_ERROR = 4;

// Flags of TerminateExtension: the server unloads the library whatever it answers.
constexpr DWORD HSE_TERM_ADVISORY_UNLOAD = 1;
constexpr DWORD HSE_TERM_MUST_UNLOAD = 2;

// Requests of ServerSupportFunction: redirect the client to the URL given as the buffer.
constexpr DWORD HSE_REQ_SEND_URL_REDIRECT_RESP = 1;

// Filter notification types (flags of HTTP_FILTER_VERSION::dwFlags as well).
constexpr DWORD SF_NOTIFY_SEND_RAW_DATA = 0x00000400;
constexpr DWORD SF_NOTIFY_PREPROC_HEADERS = 0x00004000;
constexpr DWORD SF_NOTIFY_READ_RAW_DATA = 0x00008000;

// Results of HttpFilterProc.
constexpr DWORD SF_STATUS_REQ_FINISHED = 0x8000000;
constexpr DWORD SF_STATUS_REQ_FINISHED_KEEP_CONN = 0x8000001;
constexpr DWORD SF_STATUS_REQ_NEXT_NOTIFICATION = 0x8000002;
constexpr DWORD SF_STATUS_REQ_HANDLED_NOTIFICATION = 0x8000003;
constexpr DWORD SF_STATUS_REQ_ERROR = 0x8000004;
constexpr DWORD SF_STATUS_REQ_READ_NEXT = 0x8000005;

struct HSE_VERSION_INFO {
  DWORD dwExtensionVersion;
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

// One extension request. The server's callbacks take ConnID as their first argument.
struct EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;
  DWORD dwVersion;
  HCONN ConnID;
  DWORD dwHttpStatusCode;
  char lpszLogData[HSE_LOG_BUFFER_LEN];  // a line for the server's log, zero-terminated
  const char* lpszMethod;
  const char* lpszQueryString;
  const char* lpszPathInfo;
  const char* lpszPathTranslated;
  DWORD cbTotalBytes;  // length of the request body
  DWORD cbAvailable;   // bytes of it already read into lpbData
  unsigned char* lpbData;
  const char* lpszContentType;
  BOOL (*GetServerVariable)
  (HCONN hConn, const char* lpszVariableName, void* lpvBuffer, DWORD* lpdwSize);
  BOOL (*WriteClient)(HCONN ConnID, const void* Buffer, DWORD* lpdwBytes, DWORD dwReserved);
  BOOL (*ReadClient)(HCONN ConnID, void* lpvBuffer, DWORD* lpdwSize);
  BOOL (*ServerSupportFunction)
  (HCONN hConn, DWORD dwHSERequest, void* lpvBuffer, DWORD* lpdwSize, DWORD* lpdwDataType);
};

struct HTTP_FILTER_VERSION {
  DWORD dwServerFilterVersion;
  DWORD dwFilterVersion;
  char lpszFilterDesc[SF_MAX_FILTER_DESC_LEN];
  DWORD dwFlags;  // the notifications the filter wants
};

// One filter notification's context; ServerContext belongs to the server.
struct HTTP_FILTER_CONTEXT {
  DWORD cbSize;
  DWORD Revision;
  void* ServerContext;
  DWORD ulReserved;
  BOOL fIsSecurePort;
  void* pFilterContext;
  BOOL (*GetServerVariable)
  (HTTP_FILTER_CONTEXT* pfc, const char* lpszVariableName, void* lpvBuffer, DWORD* lpdwSize);
  // Adds header lines ("Name:Value" CR LF each) to the response.
  BOOL (*AddResponseHeaders)(HTTP_FILTER_CONTEXT* pfc, const char* lpszHeaders, DWORD dwReserved);
  BOOL (*WriteClient)
  (HTTP_FILTER_CONTEXT* pfc, const void* Buffer, DWORD* lpdwBytes, DWORD dwReserved);
  void* (*AllocMem)(HTTP_FILTER_CONTEXT* pfc, DWORD cbSize, DWORD dwReserved);
  BOOL (*ServerSupportFunction)
  (HTTP_FILTER_CONTEXT* pfc, DWORD sfReq, void* pData, DWORD ul1, DWORD ul2);
};

// The raw bytes of a SF_NOTIFY_READ_RAW_DATA or SF_NOTIFY_SEND_RAW_DATA notification.
struct HTTP_FILTER_RAW_DATA {
  void* pvInData;
  DWORD cbInData;
  DWORD cbInBuffer;
  DWORD dwReserved;
};

// The request header of a SF_NOTIFY_PREPROC_HEADERS notification; names end in ":" ("Cookie:").
struct HTTP_FILTER_PREPROC_HEADERS {
  BOOL (*GetHeader)
  (HTTP_FILTER_CONTEXT* pfc, const char* lpszName, void* lpvBuffer, DWORD* lpdwSize);
  BOOL (*SetHeader)(HTTP_FILTER_CONTEXT* pfc, const char* lpszName, const char* lpszValue);
  BOOL (*AddHeader)(HTTP_FILTER_CONTEXT* pfc, const char* lpszName, const char* lpszValue);
  DWORD HttpStatus;
  DWORD dwReserved;
};

// The entry points an ISAPI application exports.
using TGetExtensionVersion = BOOL (*)(HSE_VERSION_INFO* pVer);
using THttpExtensionProc = DWORD (*)(EXTENSION_CONTROL_BLOCK* lpECB);
using TTerminateExtension = BOOL (*)(DWORD dwFlags);
using TGetFilterVersion = BOOL (*)(HTTP_FILTER_VERSION* pVer);
using THttpFilterProc = DWORD (*)(HTTP_FILTER_CONTEXT* pfc, DWORD NotificationType,
                                  void* pvNotification);

}  // extern "C"
