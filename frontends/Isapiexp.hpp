// The ISAPI entry points an application library exports, with C linkage, each forwarding to
// its implementation in IsapiEng; and TerminateAdvisory.
#pragma once

#include "IsapiTypes.hpp"

extern "C" {
BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer);
DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* lpECB);
BOOL TerminateExtension(DWORD dwFlags);
BOOL GetFilterVersion(HTTP_FILTER_VERSION* pVer);
DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD NotificationType, void* pvNotification);

// Cleared at the start of every extension request; the application sets it (non-zero) to let
// the server unload the library, which TerminateExtension answers with it. Access it
// atomically (std::atomic_ref): requests run on many threads.
extern BOOL TerminateAdvisory;
}
