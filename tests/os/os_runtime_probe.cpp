// A stand-in "runtime" library: the OS layer's library code built into a shared library of
// its own, so the tests can check that the runtime finds its own file, not the host program.
#include <string>

#include "crt/os/crt_library.h"

#if defined(_WIN32)
#define OS_PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define OS_PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
CrtLibrary s_library;
std::string s_modulePath;
}  // namespace

OS_PROBE_EXPORT const char* OsProbeRuntimePath()
{
    s_modulePath = RuntimeModulePath();
    return s_modulePath.c_str();
}

// Loads entry beside this library and returns the value of its OsProbeValue, or -1.
OS_PROBE_EXPORT int OsProbeLoadBesideRuntime(const char* entry)
{
    s_library.Unload();
    if (s_library.LoadBesideRuntime(entry) != 0) return -1;
    using ProbeFunction = int (*)();
    ProbeFunction probe = reinterpret_cast<ProbeFunction>(s_library.GetSymbol("OsProbeValue"));
    return probe != nullptr ? probe() : -1;
}
