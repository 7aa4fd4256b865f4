// Process-wide state of the runtime and the records that tie the backends to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "crt/os/crt_library.h"
#include "crt/os/crt_lock.h"
#include "crt/platform/crt_handle_index.h"
#include "crt/platform/crt_locked_map.h"
#include "crt/platform/crt_object.h"
#include "crt/platform/crt_root_devices.h"

// Sharing extension bits of BackendPlatform::m_sharingFlags.
enum : uint32_t {
    kSharingGl = 1,
    kSharingValmoDx9 = 2,
    kSharingKhrDx9 = 4,
    kSharingD3d10 = 8,
    kSharingD3d11 = 16,
};

// One loaded backend runtime.
struct BackendPlatform {
    cl_platform_id m_platform = nullptr;  // first member: written by the backend directly
    char* m_extensions = nullptr;
    char* m_icdSuffix = nullptr;
    uint32_t m_sharingFlags = 0;
    CrtLibrary m_library;
};

// One backend device known to the runtime (root device or sub-device).
struct DeviceEntry {
    BackendPlatform* m_backend = nullptr;
    void* m_savedDispatch[kCrtSlotCount] = {};  // the device's table before the runtime patched it
    uint8_t m_isRoot = 0;
    cl_device_type m_type = 0;
    cl_device_exec_capabilities m_execCaps = 0;
    std::atomic<uint32_t> m_subDeviceRefs{1};

    const cl_icd_dispatch* Saved() const { return IcdTable(m_savedDispatch); }
};

// Kinds of ContextMapEntry::m_kind.
enum : int32_t {
    kContextPassThrough = 0,
    kContextPassThroughGpu = 1,
    kContextShared = 2,
};

// One context the runtime created or passed through.
struct ContextMapEntry {
    int32_t m_kind = kContextPassThrough;
    BackendPlatform* m_backend = nullptr;  // pass-through kinds
    void* m_target = nullptr;              // pass-through: saved dispatch of the first device; shared: CrtContext
    // Pass-through kinds: the entry's own copy of the first device's saved table, which
    // m_target points to. A sub-device's entry is freed by its last clReleaseDevice while
    // the backend context still holds the device, so the context must not point into it.
    void* m_savedDispatch[kCrtSlotCount] = {};
    // Pass-through kinds: the application's references, counted by the runtime's retain and
    // release. The backend's own count also holds its queues' and memory objects' references.
    std::atomic<uint32_t> m_appRefs{1};
};

class CrtGlobals {
public:
    CrtGlobals();
    ~CrtGlobals();

    CrtHandle* m_platformHandle = nullptr;
    void* m_dispatch[kCrtSlotCount];
    std::vector<BackendPlatform*> m_backends;
    CrtLockedMap<DeviceEntry> m_deviceMap;
    CrtLockedMap<ContextMapEntry> m_contextMap;
    CrtLock m_initLock;
    // Lookups without the map locks: the root devices, fixed at initialization, and an
    // index of the context map kept by the context code under the context-map lock.
    CrtRootDevices m_rootDevices;
    CrtHandleIndex m_contextIndex;
    cl_device_type m_defaultDeviceType = 0;
    cl_device_type m_deviceTypes = 0;
    std::atomic<uint32_t> m_version{0};
    std::vector<std::string> m_libraryList;
    std::atomic<int32_t> m_initState{0};

    CrtGlobals(const CrtGlobals&) = delete;
    CrtGlobals& operator=(const CrtGlobals&) = delete;
};

// The singleton, built when the library loads and destroyed when it unloads.
extern CrtGlobals* g_pGlobals;
inline CrtGlobals& Globals()
{
    return *g_pGlobals;
}

// True when the singleton exists (it is missing only if its allocation failed at load).
inline bool GlobalsAvailable()
{
    return g_pGlobals != nullptr;
}

// Allocates a handle block whose dispatch word is the runtime's table (the platform's
// handle; objects carry theirs inside); NULL on failure.
CrtHandle* NewCrtHandle(CrtObject* object = nullptr);
void FreeCrtHandle(CrtHandle* handle);

// The object behind a runtime handle, or NULL for a NULL handle or an empty object word.
// Only for handles the runtime made (word 0 is its table); anything else gives NULL.
CrtObject* ObjectOf(const void* handle);

// True for a handle of a loaded backend's own object (its dispatch word is that backend's
// table): an object of a pass-through context, which an application linked to the runtime
// directly hands to the runtime's exported functions.
bool IsBackendHandle(const void* handle);

// The device's entry in the locked device map, or NULL.
DeviceEntry* FindDeviceInMap(cl_device_id device);

// The device's entry in the device map, or NULL (CL_INVALID_DEVICE). Root devices are
// found without a lock once the platform is ready; sub-devices through the locked map.
inline DeviceEntry* FindDevice(cl_device_id device)
{
    CrtGlobals& globals = Globals();
    if (globals.m_initState.load(std::memory_order_acquire) == 1) {
        DeviceEntry* entry = globals.m_rootDevices.Find(device);
        if (entry != nullptr) return entry;
    }
    return FindDeviceInMap(device);
}

// Entry `index` of the BackendExtensionTable that word 1 of a backend handle points to.
void* BackendExtensionEntry(const void* backendHandle, int index);

// The first device in ascending handle order whose type equals `type` exactly, or NULL.
cl_device_id FirstDeviceOfType(cl_device_type type);
