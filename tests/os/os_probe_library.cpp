// A tiny library for the loading tests: one export whose value tells which copy was loaded.
#if defined(_WIN32)
#define OS_PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define OS_PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef OS_PROBE_VALUE
#define OS_PROBE_VALUE 0
#endif

OS_PROBE_EXPORT int OsProbeValue()
{
    return OS_PROBE_VALUE;
}
