// Shared virtual memory of shared contexts: allocated by the backend that holds the
// platform's first GPU device, registered by the runtime, and passed unchanged to the
// commands of every backend's queues.
#pragma once

#include <cstdint>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"

// The backend context that allocates the context's SVM: the one holding the platform's first
// GPU device; NULL when that device is not a device of the context (or there is no GPU).
cl_context SvmBackendContext(const CrtContext& context);

// The registry of the context's allocations; each call takes m_svmLock for its lookup only.
// True when `pointer` is the base of an allocation.
bool IsSvmAllocation(CrtContext& context, const void* pointer);
// The base of the allocation that holds the `size` bytes at `pointer` (0: just the byte at
// `pointer`), or NULL.
void* FindSvmAllocation(CrtContext& context, const void* pointer, size_t size);
// The serial of the allocation based at `pointer`, 0 when there is none.
uint64_t SvmAllocationSerial(CrtContext& context, const void* pointer);
// Unregisters the allocation based at `pointer` and frees it through the backend that made
// it, when there is one and it is still the allocation `serial` names (0: whichever). False
// when nothing was freed.
bool FreeSvmAllocation(CrtContext& context, void* pointer, uint64_t serial);

// clSVMAlloc and clSVMFree on a shared context.
void* SvmAlloc(CrtContext& context, cl_svm_mem_flags flags, size_t size, cl_uint alignment);
void SvmFree(CrtContext& context, void* pointer);
