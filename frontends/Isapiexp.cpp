/*
 * Exports the ISAPI entry points with C linkage under their published names, each passing straight
 * to its Orvanta implementation.
 */
#include "Isapiexp.hpp"

#include "IsapiEng.hpp"

extern "C" {

// What TerminateExtension answers; each extension request resets it to zero.
BOOL TerminateAdvisory = 0;

BOOL GetExtensionVersion(HSE_VERSION_INFO* pVer) {
  return Orvanta::GetExtensionVersionx(pVer);
}

DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* lpECB) {
  return Orvanta::HttpExtensionProcx(lpECB);
}

BOOL TerminateExtension(DWORD dwFlags) {
  return Orvanta::TerminateExtensionx(dwFlags);
}

BOOL GetFilterVersion(HTTP_FILTER_VERSION* pVer) {
  return Orvanta::GetFilterVersionx(pVer);
}

DWORD HttpFilterProc(HTTP_FILTER_CONTEXT* pfc, DWORD NotificationType, void* pvNotification) {
  return Orvanta::HttpFilterProcx(pfc, NotificationType, pvNotification);
}

}  // extern "C"
