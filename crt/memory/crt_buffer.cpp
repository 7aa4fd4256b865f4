// Buffers and sub-buffers: the store, one backend buffer per backend context, and for a
// sub-buffer the backends' own sub-buffers of the parent's backend buffers.

#include <vector>

#include "crt/memory/crt_mem_object.h"

// Builds a buffer, or a view into a parent buffer, as one object backed by a cl_mem per backend.
// Construction only records the request; Create makes the backend objects and must follow it. A
// plain buffer prepares its own store first and hands it to the backends, whereas a sub-buffer
// asks the backends first and then points into its parent's store. Both paths hand failures after
// BeginCreation to FailCreation, and both need at least one live backend object.
CrtBuffer::CrtBuffer(cl_mem_flags flags, void* hostPtr, CrtContext* context, size_t size)
    : CrtMemObject(context, flags, hostPtr, size)
{
    AddKind(kCrtKindBuffer);
}

// The size stays 0 until CreateSubBuffer has read the region. createInfo is kept as a bare
// pointer, so it must stay valid until then.
CrtBuffer::CrtBuffer(CrtBuffer* parent, cl_mem_flags flags, cl_buffer_create_type createType, const void* createInfo)
    : CrtMemObject(parent->m_context, flags, nullptr, 0),
      m_parent(parent),
      m_createType(createType),
      m_pCreateInfo(createInfo)
{
    AddKind(kCrtKindBuffer);
}

CrtBuffer::~CrtBuffer()
{
    // A sub-buffer's store range is its parent's, which the parent frees.
    if (m_parent != nullptr) {
        // The base destructor runs after this body and then finds no store pointer to act on.
        m_pBstPtr = nullptr;
        m_pHostPtr = nullptr;
    }
}

void* CrtBuffer::GetMapPointer(const size_t* origin) const
{
    // The host pointer wins when there is one. origin[0] is a byte offset.
    char* base = static_cast<char*>(m_pHostPtr != nullptr ? m_pHostPtr : m_pBstPtr);
    return base + origin[0];
}

cl_int CrtBuffer::CheckRegion(const size_t* origin, const size_t* region) const
{
    if (RangeExceeds(origin[0], region[0], m_size)) return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

cl_int CrtBuffer::Create(CrtMemObject** out)
{
    return m_parent == nullptr ? CreateBuffer(out) : CreateSubBuffer(out);
}

cl_int CrtBuffer::CreateBuffer(CrtMemObject** out)
{
    // A store already present means Create ran before.
    if (m_pBstPtr != nullptr) return CL_INVALID_OPERATION;
    // Comes before BeginCreation because a failure here has no counter to undo, and the loop below
    // needs m_pBstPtr.
    cl_int status = PrepareOwnStore();
    if (status != CL_SUCCESS) return status;
    CrtMemReleaseCounter* counter = nullptr;
    status = BeginCreation(out, &counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);

    const cl_mem_flags backendFlags = BackendStoreFlags(m_flags);
    for (const auto& entry : m_context->m_backendContexts) {
        const cl_context backendContext = entry.first;
        status = CL_SUCCESS;
        const cl_mem object =
            IcdOf(backendContext)->clCreateBuffer(backendContext, backendFlags, m_size, m_pBstPtr, &status);
        if (!RecordBackendObject(backendContext, object, status, CL_INVALID_BUFFER_SIZE, CRT_MEM_ABSENT_SIZE)) {
            return FailCreation(out, counter, status);
        }
    }
    // Backends may decline without ending the loop, but not all of them.
    if (m_liveBackendCount == 0) return FailCreation(out, counter, status);
    status = RegisterReleaseCallbacks(counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);
    return CL_SUCCESS;
}

cl_int CrtBuffer::CreateSubBuffer(CrtMemObject** out)
{
    CrtMemReleaseCounter* counter = nullptr;
    cl_int status = BeginCreation(out, &counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);

    // No backend call yet: the parent holds no backend object at all.
    status = CL_INVALID_MEM_OBJECT;
    // Only the backends' copy loses the host-access bits; m_flags keeps them.
    const cl_mem_flags backendFlags = m_flags & ~kCrtHostAccessFlags;
    for (const auto& entry : m_parent->m_backendObjects) {
        if (!IsLiveMem(entry.second)) {
            // Absent on the parent's backend: absent here too, without a backend call.
            cl_int absent = CL_MISALIGNED_SUB_BUFFER_OFFSET;
            if (!RecordBackendObject(entry.first, nullptr, absent, CL_MISALIGNED_SUB_BUFFER_OFFSET,
                                     CRT_MEM_ABSENT_SIZE)) {
                return FailCreation(out, counter, absent);
            }
            continue;
        }
        status = CL_SUCCESS;
        const cl_mem object =
            IcdOf(entry.second)->clCreateSubBuffer(entry.second, backendFlags, m_createType, m_pCreateInfo, &status);
        if (!RecordBackendObject(entry.first, object, status, CL_MISALIGNED_SUB_BUFFER_OFFSET, CRT_MEM_ABSENT_SIZE)) {
            return FailCreation(out, counter, status);
        }
    }
    // If all parent entries were absent, status is still CL_INVALID_MEM_OBJECT, since that branch
    // uses its own variable.
    if (m_liveBackendCount == 0) return FailCreation(out, counter, status);

    // Some backend accepted the region, so it is a region; it must lie inside the parent,
    // since the store range is taken from it.
    const cl_buffer_region* region = static_cast<const cl_buffer_region*>(m_pCreateInfo);
    // Origin 4096 with size 4096 in a parent of 6144 would end at 8192, so it is refused.
    if (RangeExceeds(region->origin, region->size, m_parent->m_size)) {
        return FailCreation(out, counter, CL_INVALID_VALUE);
    }
    // No bytes are copied: writes through either object land in the same memory.
    m_pBstPtr = static_cast<char*>(m_parent->m_pBstPtr) + region->origin;
    m_pHostPtr = m_parent->m_pHostPtr != nullptr ? static_cast<char*>(m_parent->m_pHostPtr) + region->origin : nullptr;
    m_size = region->size;
    // The caller's structure may be gone after this call, so the pointer is dropped.
    m_pCreateInfo = nullptr;

    status = RegisterReleaseCallbacks(counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);
    return CL_SUCCESS;
}

// Must run before Create for the backends to see the merged flags. Access and host-access bits are
// inherited only if the sub-buffer named none of that group; host-pointer bits are added
// regardless.
void CrtBuffer::InheritParentFlags()
{
    if (m_parent == nullptr) return;
    const cl_mem_flags parentFlags = m_parent->m_flags;
    if ((m_flags & kCrtAccessFlags) == 0) m_flags |= parentFlags & kCrtAccessFlags;
    m_flags |= parentFlags & kCrtHostPtrFlags;
    if ((m_flags & kCrtHostAccessFlags) == 0) m_flags |= parentFlags & kCrtHostAccessFlags;
}
