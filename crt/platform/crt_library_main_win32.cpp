// Library load and unload on Windows: a static initializer builds the singleton; the
// entry point frees it on process detach and acts on no other notification.
#include <windows.h>

#include "crt/platform/crt_platform.h"

namespace {
const bool s_globalsCreated = (CreateGlobals(), true);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_DETACH) DestroyGlobals();
    return TRUE;
}
