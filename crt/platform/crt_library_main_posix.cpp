// Library load and unload on POSIX: a constructor builds the singleton, a destructor frees it.
#include "crt/platform/crt_platform.h"

__attribute__((constructor)) static void CrtLibraryLoad()
{
    CreateGlobals();
}

__attribute__((destructor)) static void CrtLibraryUnload()
{
    DestroyGlobals();
}
