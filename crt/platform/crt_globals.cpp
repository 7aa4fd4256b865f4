// The process-wide singleton: built when the library loads, destroyed when it unloads.
#include "crt/platform/crt_globals.h"

#include <new>

#include "crt/platform/crt_dispatch.h"
#include "crt/platform/crt_platform.h"

CrtGlobals* g_pGlobals = nullptr;

CrtGlobals::CrtGlobals()
{
    FillDispatchTable(m_dispatch);
}

CrtGlobals::~CrtGlobals()
{
    TeardownPlatform();
    m_contextIndex.Clear();
    for (auto& item : m_contextMap.Entries()) delete item.second;
    m_contextMap.Entries().clear();
}

void CreateGlobals()
{
    // Without the singleton no entry point can work; they then refuse with
    // CL_OUT_OF_HOST_MEMORY (see GlobalsAvailable).
    if (g_pGlobals == nullptr) g_pGlobals = new (std::nothrow) CrtGlobals();
}

void DestroyGlobals()
{
    delete g_pGlobals;
    g_pGlobals = nullptr;
}

CrtHandle* NewCrtHandle(CrtObject* object)
{
    CrtHandle* handle = new (std::nothrow) CrtHandle;
    if (handle == nullptr) return nullptr;
    handle->m_dispatch = Globals().m_dispatch;
    handle->m_reserved = nullptr;
    handle->m_object = object;
    return handle;
}

void FreeCrtHandle(CrtHandle* handle)
{
    delete handle;
}

CrtObject* ObjectOf(const void* handle)
{
    if (handle == nullptr) return nullptr;
    const CrtHandle* block = static_cast<const CrtHandle*>(handle);
    // Reads word 0 of the block, so the handle must point to readable memory. A backend's own
    // handle carries a different table pointer and ends here with NULL.
    if (block->m_dispatch != Globals().m_dispatch) return nullptr;
    return block->m_object;
}

bool IsBackendHandle(const void* handle)
{
    if (handle == nullptr) return false;
    CrtGlobals& globals = Globals();
    // The runtime's own handles, live or released, first: they are the common case.
    const cl_icd_dispatch* table = IcdOf(handle);
    if (table == IcdTable(globals.m_dispatch)) return false;
    // The backend list is fixed once initialization has succeeded.
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return false;
    for (const BackendPlatform* backend : globals.m_backends) {
        if (IcdOf(backend->m_platform) == table) return true;
    }
    return false;
}

DeviceEntry* FindDeviceInMap(cl_device_id device)
{
    return Globals().m_deviceMap.Find(device);
}

cl_device_id FirstDeviceOfType(cl_device_type type)
{
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    // Held for the whole walk, since Entries() itself takes no lock.
    CrtLockGuard guard(map.Lock());
    for (auto& item : map.Entries()) {
        // Equality, not a mask test: a device reporting GPU | DEFAULT does not match a request for
        // GPU.
        if (item.second->m_type == type) return reinterpret_cast<cl_device_id>(item.first);
    }
    return nullptr;
}

void* BackendExtensionEntry(const void* backendHandle, int index)
{
    void* const* words = static_cast<void* const*>(backendHandle);
    void* const* table = static_cast<void* const*>(words[1]);
    return table == nullptr ? nullptr : table[index];
}
