// What the graphics-interop queries and the vendor extension functions read of the runtime:
// single lookups in the context and device maps, the preferred-device rule, and typed access
// to a backend handle's dispatch slots and BackendExtensionTable entries.
#pragma once

#include <cstdint>

#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"

// Entries of the backends' BackendExtensionTable that the vendor functions forward to.
enum : int {
    kEntryGetDeviceIDsFromDX9 = 1,
    kEntryCreateFromDX9MediaSurface = 2,
    kEntryAcquireDX9Objects = 3,
    kEntryReleaseDX9Objects = 4,
    kEntryCreatePerfCountersCommandQueue = 6,
    kEntryCreateAccelerator = 7,
    kEntryGetAcceleratorInfo = 8,
    kEntryRetainAccelerator = 9,
    kEntryReleaseAccelerator = 10,
    kEntryCreateProfiledProgramWithSource = 11,
    kEntryCreateKernelProfilingJournal = 12,
    kEntrySetAcceleratorInfo = 19,
    kEntryEnqueueMediaPak = 20,
    kEntrySetPerformanceConfiguration = 21,
};

// The vendor status for a handle that is not an accelerator.
constexpr cl_int kInvalidAcceleratorValmo = -1094;

// ContextKindOf's answer for a handle without a context-map entry.
constexpr int32_t kNoContextEntry = -1;

// The kind of the context's context-map entry (kContextPassThrough, kContextPassThroughGpu,
// kContextShared), read under the map's lock; kNoContextEntry for NULL and unknown handles.
int32_t ContextKindOf(cl_context context);

// True when the device has a DeviceEntry whose type is exactly CL_DEVICE_TYPE_GPU (read under
// the device-map lock).
bool IsGpuDevice(cl_device_id device);

// True when the platform has a device whose type is exactly CL_DEVICE_TYPE_GPU.
bool PlatformHasGpuDevice();

// The preferred-device rule of the interop queries: a root device and, when the platform has
// a GPU (m_deviceTypes), one whose type is exactly CL_DEVICE_TYPE_GPU.
bool IsPreferredEntry(const DeviceEntry& entry, bool platformHasGpu);

// True the first time it is called with a backend for `asked` (a set of backends by their
// position in the backend list, which holds the CPU and the GPU backend at most).
bool FirstAskOf(uint64_t& asked, const BackendPlatform* backend);

// True for a handle of the runtime's own (its word 0 is the runtime's table). Such a handle
// has no BackendExtensionTable and is never handed to a backend.
bool IsRuntimeHandle(const void* handle);

// Entry `index` of the BackendExtensionTable of a backend handle, or NULL when the handle is
// NULL, is one of the runtime's own or its table lacks the entry.
template <typename Fn>
Fn BackendEntryOf(const void* handle, int index)
{
    if (handle == nullptr || IsRuntimeHandle(handle)) return nullptr;
    return reinterpret_cast<Fn>(BackendExtensionEntry(handle, index));
}

// Dispatch slot `slot` of a backend handle's own table, or NULL when the backend leaves it
// empty. For the slots whose ICD member types exist only with the Windows SDK.
template <typename Fn>
Fn BackendSlotOf(const void* handle, int slot)
{
    return reinterpret_cast<Fn>(static_cast<void* const*>(static_cast<const void*>(IcdOf(handle)))[slot]);
}
