// Lookups of the interop queries and vendor extension functions.
#include "crt/extensions/crt_extension_support.h"

// Answers single questions about contexts, devices and handles from the runtime's global state.
// The two map lookups copy a plain value out while the map's lock is held, so no entry pointer
// escapes it. For them a null or unmapped handle is an ordinary case with its own answer, not an
// error.
int32_t ContextKindOf(cl_context context)
{
    if (context == nullptr) return kNoContextEntry;
    CrtLockedMap<ContextMapEntry>& map = Globals().m_contextMap;
    // The entry is read under the lock: a concurrent last release frees it.
    CrtLockGuard guard(map.Lock());
    const ContextMapEntry* entry = map.Find(context);
    return entry == nullptr ? kNoContextEntry : entry->m_kind;
}

bool IsGpuDevice(cl_device_id device)
{
    if (device == nullptr) return false;
    CrtLockedMap<DeviceEntry>& map = Globals().m_deviceMap;
    CrtLockGuard guard(map.Lock());
    const DeviceEntry* entry = map.Find(device);
    return entry != nullptr && entry->m_type == CL_DEVICE_TYPE_GPU;
}

bool PlatformHasGpuDevice()
{
    return FirstDeviceOfType(CL_DEVICE_TYPE_GPU) != nullptr;
}

bool IsPreferredEntry(const DeviceEntry& entry, bool platformHasGpu)
{
    return entry.m_isRoot != 0 && (!platformHasGpu || entry.m_type == CL_DEVICE_TYPE_GPU);
}

bool FirstAskOf(uint64_t& asked, const BackendPlatform* backend)
{
    const std::vector<BackendPlatform*>& backends = Globals().m_backends;
    size_t index = 0;
    while (index < backends.size() && backends[index] != backend) ++index;
    // The backend at position 1 owns bit value 2: its first ask turns asked from 0 into 2, and its
    // second finds the bit set and answers false.
    const uint64_t bit = uint64_t{1} << (index % 64);
    if ((asked & bit) != 0) return false;
    asked |= bit;
    return true;
}

bool IsRuntimeHandle(const void* handle)
{
    return IcdOf(handle) == IcdTable(Globals().m_dispatch);
}
