// Shared contexts: one backend context per backend holding some of the devices.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "crt/context/crt_context_properties.h"
#include "crt/crt_cl.h"
#include "crt/os/crt_lock.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

class CrtQueue;

// Orders handles and pointers by their unsigned value, as every runtime map does.
struct CrtPointerLess {
    bool operator()(const void* a, const void* b) const
    {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    }
};

// A copy of a backend's dispatch table taken before the runtime patched it.
struct CrtSavedTable {
    std::array<void*, kCrtSlotCount> m_slots{};
    const cl_icd_dispatch* Icd() const { return IcdTable(m_slots.data()); }
};

using CrtContextNotify = void(CL_CALLBACK*)(const char*, const void*, size_t, void*);

// One SVM allocation of a shared context: its size, the number that tells it from a later
// allocation at the same address, and the backend context that allocated it (which frees it).
struct CrtSvmAllocation {
    size_t m_size = 0;
    uint64_t m_serial = 0;
    cl_context m_backendContext = nullptr;
};

class CrtContext : public CrtObject {
public:
    CrtContext();
    ~CrtContext() override;  // releases the backend contexts

    // Creates one backend context per backend of m_backends (load order) that holds some
    // of the devices. Returns 0 or the first error; contexts made before an error stay in
    // m_backendContexts for the caller to release.
    cl_int Construct(const cl_context_properties* properties,
                     cl_uint numDevices,
                     const cl_device_id* devices,
                     CrtContextNotify pfnNotify,
                     void* userData);

    // The backend context that holds the device, or NULL. Never inserts.
    cl_context FindBackendContext(cl_device_id device) const;
    // The saved table of a backend context of this context, or NULL.
    const cl_icd_dispatch* BackendTable(cl_context backendContext) const;
    // Releases every backend context in map order and forgets them; returns the first failure.
    cl_int ReleaseBackendContexts();

    // Queue lists (guarded by m_queueLock). CL_OUT_OF_HOST_MEMORY when the list cannot grow.
    cl_int AddQueue(CrtQueue* queue);
    // Releases the queue's backend queue and removes it from its list, under the lock.
    cl_int ReleaseQueue(CrtQueue* queue);
    // clFlush on every host queue in list order; first failure returned.
    cl_int FlushHostQueues();
    // Public handle of the on-device queue that wraps the backend queue, or NULL.
    cl_command_queue FindDeviceQueueHandle(cl_command_queue backendQueue);
    // The shared-context half of clSetDefaultDeviceCommandQueue.
    cl_int SetDefaultDeviceQueue(cl_device_id device, cl_command_queue queue);

    cl_context Handle() const { return HandleAs<cl_context>(); }

    // The largest CL_DEVICE_MAX_MEM_ALLOC_SIZE of the context's devices: no backend accepts
    // a memory object above it.
    cl_ulong MaxAllocSize() const { return m_maxAllocSize; }

    std::map<cl_context, CrtSavedTable, CrtPointerLess> m_backendContexts;
    std::map<cl_device_id, cl_context, CrtPointerLess> m_deviceContexts;
    std::vector<cl_command_queue> m_hostQueues;
    std::vector<CrtQueue*> m_deviceQueues;
    CrtLock m_queueLock;
    std::map<void*, CrtSvmAllocation, CrtPointerLess> m_svmAllocations;  // by base pointer, m_svmLock
    CrtLock m_svmLock;

private:
    // Takes the device's allocation limit into MaxAllocSize.
    void NoteMaxAllocSize(const DeviceEntry& entry, cl_device_id device);

    cl_ulong m_maxAllocSize = 0;
    uint8_t m_devicesMeasured = 0;
};

// The context map entry as its index keeps it (Globals().m_contextIndex): the kind, and the
// CrtContext of a shared context or the backend's own clGetContextInfo of a pass-through
// one. Lookups through the index never read a ContextMapEntry, which a concurrent last
// release may free.
CrtHandleIndex::Value ContextIndexValue(const ContextMapEntry& entry);
// The locked half of FindContext: the context map itself, for keys the index could not take.
bool FindOverflowContext(cl_context context, CrtHandleIndex::Value* out);
// The context map's pair for a context handle; false when the handle is no context (NULL,
// unknown). Without a lock unless some context overflowed the index.
inline bool FindContext(cl_context context, CrtHandleIndex::Value* out)
{
    const CrtHandleIndex& index = Globals().m_contextIndex;
    if (index.Find(context, out)) return true;
    return index.MayHaveOverflow() && FindOverflowContext(context, out);
}

// The CrtContext of a shared-context handle, or NULL for anything else (a pass-through
// context, an unknown handle, NULL). Validates through the context map.
CrtContext* SharedContextOf(cl_context context);
// True for a pass-through context (the backend's own handle) in the context map.
bool IsPassThroughContext(cl_context context);
