// The device queries of the Direct3D and DX9 sharing extensions: the backends that announce
// the extension are asked in device-map order and their answers joined into one list.
#pragma once

#include <cstdint>

#include "crt/crt_cl.h"
#include "crt/extensions/crt_extension_support.h"
#include "crt/platform/crt_globals.h"

// What distinguishes one device query from another.
struct DeviceQueryKind {
    uint32_t m_sharingFlag;  // BackendPlatform::m_sharingFlags bit of the extension
    cl_uint m_preferredSet;  // the set that asks for the preferred devices
    cl_uint m_allSet;        // the set that asks for every device that can share
    // True: the backend asked for the preferred set writes the caller's count itself; false:
    // it writes the running total, which is then the caller's count.
    bool m_backendWritesPreferredCount;
};

// Asks the backends for the devices of `set` (the preferred or the all set of `kind`; the
// caller has checked it and the array arguments). `ask(backend, set, numEntries, devices,
// count)` makes the one backend call of a backend. The whole walk, backend calls included,
// runs under the device-map lock, so no entry is freed or added while it runs.
//
// Preferred set: only the backend of the entry the preferred rule chooses is asked; no such
// entry gives CL_SUCCESS and 0 devices. All set: every backend with the extension is asked
// once, at its first entry, for the room that remains in `devices`; a failure ends the walk
// with its status, and more devices than `numEntries` end it with CL_INVALID_VALUE. The count
// so far reaches `numDevices` on every return of the walk.
// The checks every device query makes before it walks: the runtime's platform handle (NULL is
// refused), the array arguments, and a set of `kind`.
cl_int CheckDeviceQuery(const DeviceQueryKind& kind,
                        cl_platform_id platform,
                        cl_uint set,
                        cl_uint numEntries,
                        const cl_device_id* devices,
                        const cl_uint* numDevices);

template <typename Ask>
cl_int JoinDeviceQuery(const DeviceQueryKind& kind,
                       cl_uint set,
                       cl_uint numEntries,
                       cl_device_id* devices,
                       cl_uint* numDevices,
                       Ask ask)
{
    CrtGlobals& globals = Globals();
    cl_uint total = 0;
    auto answer = [&](cl_int status) {
        if (numDevices != nullptr) *numDevices = total;
        return status;
    };
    // The map and the backend list are complete only once initialization has succeeded.
    if (globals.m_initState.load(std::memory_order_acquire) != 1) return answer(CL_SUCCESS);
    const bool platformHasGpu = (globals.m_deviceTypes & CL_DEVICE_TYPE_GPU) != 0;
    CrtLockGuard guard(globals.m_deviceMap.Lock());

    if (set == kind.m_preferredSet) {
        for (const auto& item : globals.m_deviceMap.Entries()) {
            const DeviceEntry& entry = *item.second;
            if ((entry.m_backend->m_sharingFlags & kind.m_sharingFlag) == 0) continue;
            if (!IsPreferredEntry(entry, platformHasGpu)) continue;
            if (kind.m_backendWritesPreferredCount) return ask(*entry.m_backend, set, numEntries, devices, numDevices);
            return answer(ask(*entry.m_backend, set, numEntries, devices, &total));
        }
        return answer(CL_SUCCESS);
    }

    uint64_t asked = 0;
    for (const auto& item : globals.m_deviceMap.Entries()) {
        BackendPlatform& backend = *item.second->m_backend;
        if ((backend.m_sharingFlags & kind.m_sharingFlag) == 0 || !FirstAskOf(asked, &backend)) continue;
        // The room that remains, so that no backend writes past the caller's array.
        const cl_uint room = devices != nullptr ? numEntries - total : numEntries;
        cl_uint count = 0;
        const cl_int status = ask(backend, set, room, devices != nullptr ? devices + total : nullptr, &count);
        if (status != CL_SUCCESS) return answer(status);
        total += count;
        if (devices != nullptr && total > numEntries) return answer(CL_INVALID_VALUE);
    }
    return answer(CL_SUCCESS);
}
