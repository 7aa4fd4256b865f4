// An optional observer of backend discovery, platform initialization and the debugger pipe.
// The runtime's own table stays empty: it reports nothing and pays one test of a function
// pointer per step. valmo-diagnose links the internal library, installs a table and runs the
// same code, so what it explains is what the runtime does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crt/crt_cl.h"
#include "crt/os/crt_library.h"
#include "crt/os/crt_os.h"

// Steps of bringing up one backend, in the order initialization takes them.
enum class CrtBackendStep {
    kLoad,          // m_pLoad: what was tried; status 0 loaded, 1 not
    kLookupExport,  // "clGetExtensionFunctionAddress" exported: status 0, or 1
    kIcdEntry,      // "clIcdGetPlatformIDsKHR" returned: status 0, or 1
    kPlatform,      // the backend's clIcdGetPlatformIDsKHR: its status
    kExtensions,    // CL_PLATFORM_EXTENSIONS: status, text
    kIcdSuffix,     // CL_PLATFORM_ICD_SUFFIX_KHR: status, text
    kVersion,       // CL_PLATFORM_VERSION: status, text, value = version code (0: refused)
    kDeviceCount,   // clGetDeviceIDs count: status (initialization ignores it), value = count
    kDeviceList,    // clGetDeviceIDs list: status, value = devices listed
    kDevice,        // one device's queries: status, value = its position, type and capabilities
    kOutcome,       // value = CrtBackendOutcome
};

enum class CrtBackendOutcome : uint64_t { kAdded, kSkipped, kFatal, kDeviceFailed };

// The status of a step whose backend function is missing from the backend's table.
constexpr cl_int kCrtNoFunction = 1;

struct CrtBackendEvent {
    size_t m_backend = 0;  // position of the backend's entry in the library list
    CrtBackendStep m_step = CrtBackendStep::kLoad;
    cl_int m_status = CL_SUCCESS;
    const char* m_pText = nullptr;
    uint64_t m_value = 0;
    const CrtLoadReport* m_pLoad = nullptr;
    bool m_besideRuntime = false;  // kLoad: loaded from the runtime's own directory
    cl_device_type m_type = 0;
    cl_device_exec_capabilities m_execCaps = 0;
};

struct CrtDebuggerEvent {
    const char* m_pPipe = nullptr;     // the pipe (or socket) asked
    int m_received = -1;               // bytes read; -1: no pipe, or it could not be opened
    const char* m_pMessage = nullptr;  // the bytes read, terminated
    bool m_hides = false;
};

struct CrtObserver {
    void* m_pContext = nullptr;
    // The registry read that gives the CPU backend's entry.
    void (*m_pRegistryRead)(void* context, const CrtRegistryRead& read) = nullptr;
    void (*m_pBackendStep)(void* context, const CrtBackendEvent& event) = nullptr;
    // The debugger pipe asked at a lookup of "clIcdGetPlatformIDsKHR".
    void (*m_pDebuggerPipe)(void* context, const CrtDebuggerEvent& event) = nullptr;
};

// The table in use. Set it only while no other thread is inside the runtime.
const CrtObserver& Observer();
void SetObserver(const CrtObserver& observer);

// Reports what the debugger pipe gave (the pipe's name is the current process's).
void ObserveDebuggerPipe(int received, const char* message, bool hides);

// Reports one backend step when an observer wants it.
inline void ObserveBackendStep(const CrtBackendEvent& event)
{
    const CrtObserver& observer = Observer();
    if (observer.m_pBackendStep != nullptr) observer.m_pBackendStep(observer.m_pContext, event);
}
