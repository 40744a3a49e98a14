// The DLL's entry point: only process attach and detach do work; loading always succeeds.
#include <windows.h>

#include "core/platform/win32/process.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) qelta::core::platform::process_attach();
  if (reason == DLL_PROCESS_DETACH) qelta::core::platform::process_detach();
  return TRUE;
}
