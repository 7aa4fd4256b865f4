// The common part of memory objects: backend object lookups, the creation walk, the
// release of the backend objects and destruction.

#include "crt/memory/crt_mem_object.h"

#include <cstdint>
#include <cstring>
#include <new>

void* AllocateStore(size_t size)
{
    // The aligned allocation rounds the size up to the alignment: a size within one
    // alignment of SIZE_MAX would wrap to a tiny block.
    if (size > SIZE_MAX - kCrtStoreAlignment) return nullptr;
    return ::operator new(size, std::align_val_t(kCrtStoreAlignment), std::nothrow);
}

void FreeStore(void* store)
{
    ::operator delete(store, std::align_val_t(kCrtStoreAlignment));
}

namespace {

bool MoreThanOneOf(cl_mem_flags flags, cl_mem_flags group)
{
    const cl_mem_flags set = flags & group;
    return (set & (set - 1)) != 0;
}

}  // namespace

cl_int CheckMemFlags(cl_mem_flags flags)
{
    if (MoreThanOneOf(flags, kCrtAccessFlags) || MoreThanOneOf(flags, kCrtHostAccessFlags)) return CL_INVALID_VALUE;
    if ((flags & CL_MEM_USE_HOST_PTR) != 0 && (flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0) {
        return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

cl_int CheckSubBufferFlags(cl_mem_flags flags, cl_mem_flags parentFlags)
{
    const cl_int status = CheckMemFlags(flags);
    if (status != CL_SUCCESS) return status;
    const cl_mem_flags access = flags & kCrtAccessFlags;
    if ((parentFlags & CL_MEM_WRITE_ONLY) != 0 && (access & (CL_MEM_READ_WRITE | CL_MEM_READ_ONLY)) != 0) {
        return CL_INVALID_VALUE;
    }
    if ((parentFlags & CL_MEM_READ_ONLY) != 0 && (access & (CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY)) != 0) {
        return CL_INVALID_VALUE;
    }
    const cl_mem_flags host = flags & kCrtHostAccessFlags;
    if ((parentFlags & CL_MEM_HOST_WRITE_ONLY) != 0 && (host & CL_MEM_HOST_READ_ONLY) != 0) return CL_INVALID_VALUE;
    if ((parentFlags & CL_MEM_HOST_READ_ONLY) != 0 && (host & CL_MEM_HOST_WRITE_ONLY) != 0) return CL_INVALID_VALUE;
    if ((parentFlags & CL_MEM_HOST_NO_ACCESS) != 0 && (host & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY)) != 0) {
        return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

CrtMemObject* MemObjectOf(cl_mem memobj)
{
    return ObjectOfKind<CrtMemObject>(ObjectOf(memobj), kCrtKindMemObject);
}

CrtBuffer* BufferOf(cl_mem memobj)
{
    return ObjectOfKind<CrtBuffer>(ObjectOf(memobj), kCrtKindBuffer);
}

CrtPipe* PipeOf(cl_mem memobj)
{
    return ObjectOfKind<CrtPipe>(ObjectOf(memobj), kCrtKindPipe);
}

CrtImage* ImageOf(cl_mem memobj)
{
    return ObjectOfKind<CrtImage>(ObjectOf(memobj), kCrtKindImage);
}

CrtMemObject::CrtMemObject(CrtContext* context, cl_mem_flags flags, void* hostPtr, size_t size)
    : m_context(context),
      m_size(size),
      m_flags(flags),
      m_pHostPtr((flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0 ? hostPtr : nullptr)
{
    AddKind(kCrtKindMemObject);
}

CrtMemObject::~CrtMemObject()
{
    // Only a registration that raced with the last release can be left; it is not called.
    for (CrtMemDestructorRecord* record = m_destructors.load(); record != nullptr;) {
        CrtMemDestructorRecord* next = record->m_pNext;
        delete record;
        record = next;
    }
    m_backendObjects.clear();
    if (m_pBstPtr != nullptr) {
        const bool usedInPlace = (m_flags & CL_MEM_USE_HOST_PTR) != 0 && m_pHostPtr == nullptr;
        if (!usedInPlace) FreeStore(m_pBstPtr);
    }
    m_pBstPtr = nullptr;
}

cl_mem CrtMemObject::BackendObjectFor(cl_context backendContext) const
{
    auto it = m_backendObjects.find(backendContext);
    return it == m_backendObjects.end() ? nullptr : it->second;
}

cl_mem CrtMemObject::GetBackendMemObject(cl_device_id device) const
{
    const cl_context backendContext = m_context->FindBackendContext(device);
    if (backendContext == nullptr) return nullptr;
    return BackendObjectFor(backendContext);
}

cl_mem CrtMemObject::GetFirstBackendMemObject() const
{
    for (const auto& entry : m_backendObjects) {
        if (IsLiveMem(entry.second)) return entry.second;
    }
    return nullptr;
}

cl_int CrtMemObject::PrepareOwnStore()
{
    const bool useHostPtr = (m_flags & CL_MEM_USE_HOST_PTR) != 0;
    if (useHostPtr && m_pHostPtr != nullptr && reinterpret_cast<uintptr_t>(m_pHostPtr) % kCrtStoreAlignment == 0) {
        m_pBstPtr = m_pHostPtr;
        m_pHostPtr = nullptr;
        return CL_SUCCESS;
    }
    void* store = AllocateStore(m_size);
    if (store == nullptr) return CL_OUT_OF_HOST_MEMORY;
    if (m_pHostPtr != nullptr) std::memcpy(store, m_pHostPtr, m_size);
    m_pBstPtr = store;
    if (!useHostPtr) m_pHostPtr = nullptr;
    return CL_SUCCESS;
}

cl_int CrtMemObject::BeginCreation(CrtMemObject** out, CrtMemReleaseCounter** counter)
{
    *out = this;
    *counter = new (std::nothrow) CrtMemReleaseCounter;
    if (*counter == nullptr) return CL_OUT_OF_HOST_MEMORY;
    (*counter)->m_object = CrtRef<CrtMemObject>(this);
    return CL_SUCCESS;
}

bool CrtMemObject::RecordBackendObject(cl_context backendContext,
                                       cl_mem object,
                                       cl_int& status,
                                       cl_int refusal,
                                       cl_mem marker)
{
    if (status == CL_SUCCESS && !IsLiveMem(object)) status = CL_OUT_OF_RESOURCES;
    if (status != CL_SUCCESS && status != refusal) return false;
    try {
        m_backendObjects[backendContext] = status == CL_SUCCESS ? object : marker;
    } catch (const std::bad_alloc&) {
        // Not recorded, so nothing else would give it back.
        if (status == CL_SUCCESS) IcdOf(object)->clReleaseMemObject(object);
        status = CL_OUT_OF_HOST_MEMORY;
        return false;
    }
    if (status == CL_SUCCESS) ++m_liveBackendCount;
    return true;
}

cl_int CrtMemObject::RegisterReleaseCallbacks(CrtMemReleaseCounter* counter)
{
    for (const auto& entry : m_backendObjects) {
        if (!IsLiveMem(entry.second)) continue;
        const cl_int status =
            IcdOf(entry.second)->clSetMemObjectDestructorCallback(entry.second, OnBackendMemDestroyed, counter);
        if (status != CL_SUCCESS) return status;
        counter->m_pending.fetch_add(1, std::memory_order_acq_rel);
    }
    return CL_SUCCESS;
}

cl_int CrtMemObject::FailCreation(CrtMemObject** out, CrtMemReleaseCounter* counter, cl_int code)
{
    if (counter != nullptr) {
        // Callbacks registered before the failure still run when their backend objects go,
        // and the last frees the counter (and its hold on the object).
        if (counter->m_pending.load(std::memory_order_acquire) == 0) delete counter;
    }
    ReleaseBackendObjects();
    *out = nullptr;
    return code;
}

void CL_CALLBACK OnBackendMemDestroyed(cl_mem, void* userData)
{
    CrtMemReleaseCounter* counter = static_cast<CrtMemReleaseCounter*>(userData);
    if (counter->m_pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // No backend object is left: the application's memory may be reused from now on.
    counter->m_object->RunDestructorCallbacks();
    delete counter;  // may destroy the object
}

cl_int CrtMemObject::ReleaseBackendObjects()
{
    cl_mem first = GetFirstBackendMemObject();
    if (first == nullptr) {
        m_backendObjects.clear();
        return CL_SUCCESS;
    }
    const cl_icd_dispatch* firstTable = IcdOf(first);
    // The extra reference keeps one backend object alive until every other one is released.
    // Only a reference the backend really took is given back again.
    const bool extra = firstTable->clRetainMemObject(first) == CL_SUCCESS;
    for (const auto& entry : m_backendObjects) {
        if (IsLiveMem(entry.second)) IcdOf(entry.second)->clReleaseMemObject(entry.second);
    }
    m_backendObjects.clear();
    m_liveBackendCount = 0;
    // May run the last destructor callback; the caller still holds this object.
    if (extra) firstTable->clReleaseMemObject(first);
    return CL_SUCCESS;
}

cl_int CrtMemObject::SetDestructorCallback(CrtMemDestructorNotify notify, void* userData)
{
    if (notify == nullptr) return CL_INVALID_VALUE;
    CrtMemDestructorRecord* record = new (std::nothrow) CrtMemDestructorRecord{notify, userData, nullptr};
    if (record == nullptr) return CL_OUT_OF_HOST_MEMORY;
    // The list is kept by the runtime, not by the backends: the callbacks run once every
    // backend object is gone, in one thread, latest first, and receive the application's handle.
    CrtMemDestructorRecord* head = m_destructors.load(std::memory_order_acquire);
    do {
        record->m_pNext = head;
    } while (!m_destructors.compare_exchange_weak(head, record, std::memory_order_acq_rel, std::memory_order_acquire));
    return CL_SUCCESS;
}

void CrtMemObject::RunDestructorCallbacks()
{
    CrtMemDestructorRecord* record = m_destructors.exchange(nullptr, std::memory_order_acq_rel);
    while (record != nullptr) {
        CrtMemDestructorRecord* next = record->m_pNext;
        record->m_notify(Handle(), record->m_userData);
        delete record;
        record = next;
    }
}
