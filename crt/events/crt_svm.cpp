// The SVM registry of shared contexts, clSVMAlloc and clSVMFree.
#include "crt/events/crt_svm.h"

#include <atomic>

#include "crt/platform/crt_globals.h"

namespace {

// Tells an allocation from a later one at the same address; never 0.
std::atomic<uint64_t> g_svmSerial{0};

}  // namespace

cl_context SvmBackendContext(const CrtContext& context)
{
    const cl_device_id gpu = FirstDeviceOfType(CL_DEVICE_TYPE_GPU);
    return gpu == nullptr ? nullptr : context.FindBackendContext(gpu);
}

bool IsSvmAllocation(CrtContext& context, const void* pointer)
{
    CrtLockGuard guard(context.m_svmLock);
    return context.m_svmAllocations.count(const_cast<void*>(pointer)) != 0;
}

void* FindSvmAllocation(CrtContext& context, const void* pointer, size_t size)
{
    CrtLockGuard guard(context.m_svmLock);
    const auto& allocations = context.m_svmAllocations;
    auto it = allocations.upper_bound(const_cast<void*>(pointer));
    if (it == allocations.begin()) return nullptr;
    --it;
    // Offsets, not end addresses: an end past the top of the address space never wraps.
    const size_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(it->first);
    if (offset >= it->second.m_size || size > it->second.m_size - offset) return nullptr;
    return it->first;
}

uint64_t SvmAllocationSerial(CrtContext& context, const void* pointer)
{
    CrtLockGuard guard(context.m_svmLock);
    auto it = context.m_svmAllocations.find(const_cast<void*>(pointer));
    return it == context.m_svmAllocations.end() ? 0 : it->second.m_serial;
}

bool FreeSvmAllocation(CrtContext& context, void* pointer, uint64_t serial)
{
    cl_context backendContext = nullptr;
    {
        CrtLockGuard guard(context.m_svmLock);
        auto it = context.m_svmAllocations.find(pointer);
        if (it == context.m_svmAllocations.end() || (serial != 0 && it->second.m_serial != serial)) return false;
        backendContext = it->second.m_backendContext;
        context.m_svmAllocations.erase(it);
    }
    // Unregistered before it is freed: once the backend has freed it, another allocation may
    // get the same address, and its entry must stay.
    IcdOf(backendContext)->clSVMFree(backendContext, pointer);
    return true;
}

void* SvmAlloc(CrtContext& context, cl_svm_mem_flags flags, size_t size, cl_uint alignment)
{
    if (size == 0) return nullptr;
    const cl_context backendContext = SvmBackendContext(context);
    if (backendContext == nullptr) return nullptr;
    const cl_icd_dispatch* table = IcdOf(backendContext);
    if (table->clSVMAlloc == nullptr || table->clSVMFree == nullptr) return nullptr;
    void* pointer = table->clSVMAlloc(backendContext, flags, size, alignment);
    if (pointer == nullptr) return nullptr;
    const uint64_t serial = g_svmSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    try {
        CrtLockGuard guard(context.m_svmLock);
        context.m_svmAllocations[pointer] = CrtSvmAllocation{size, serial, backendContext};
    } catch (...) {
        // An allocation the registry cannot hold could never be freed through it.
        table->clSVMFree(backendContext, pointer);
        return nullptr;
    }
    return pointer;
}

void SvmFree(CrtContext& context, void* pointer)
{
    // Only a registered allocation reaches the backend: a pointer freed already, or never
    // allocated in this context, is not freed (again).
    if (pointer != nullptr) FreeSvmAllocation(context, pointer, 0);
}
