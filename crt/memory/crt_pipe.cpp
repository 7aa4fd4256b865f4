// Pipes: one store of the runtime's, sized by the first backend context, and one backend
// pipe over it per backend context, made through the backends' pipe-creation entry.

#include <new>

#include "crt/memory/crt_mem_object.h"

namespace {

// Entry 17 of a backend's extension table. Without a store it only reports the store size
// the pipe needs; with one it makes the pipe over it (`storeSize` then holds the store's size).
using CrtCreatePipeEntry = cl_mem(CL_API_CALL*)(cl_context context,
                                                cl_mem_flags flags,
                                                cl_uint packetSize,
                                                cl_uint maxPackets,
                                                const cl_pipe_properties* properties,
                                                void* store,
                                                size_t* storeSize,
                                                cl_int* errcodeRet);
constexpr int kCreatePipeEntry = 17;

CrtCreatePipeEntry PipeEntryOf(cl_context backendContext)
{
    return reinterpret_cast<CrtCreatePipeEntry>(BackendExtensionEntry(backendContext, kCreatePipeEntry));
}

}  // namespace

CrtPipe::CrtPipe(cl_uint packetSize, cl_uint maxPackets, cl_mem_flags flags, CrtContext* context)
    : CrtMemObject(context, flags, nullptr, 0),
      m_packetSize(packetSize),
      m_maxPackets(maxPackets)
{
    AddKind(kCrtKindPipe);
}

CrtPipe::~CrtPipe()
{
    // Whatever the flags say, no application memory is ever a pipe's store.
    if (m_pBstPtr != nullptr) FreeStore(m_pBstPtr);
    m_pBstPtr = nullptr;
}

cl_int CrtPipe::Create(CrtMemObject** out)
{
    if (m_pBstPtr != nullptr || m_context->m_backendContexts.empty()) return CL_INVALID_OPERATION;
    const cl_context first = m_context->m_backendContexts.begin()->first;
    CrtCreatePipeEntry query = PipeEntryOf(first);
    if (query == nullptr) return CL_INVALID_OPERATION;
    size_t size = 0;
    cl_int status = CL_SUCCESS;
    query(first, m_flags, m_packetSize, m_maxPackets, nullptr, nullptr, &size, &status);
    if (status != CL_SUCCESS) return status;
    // A backend that reports no size cannot have a pipe made over a store.
    if (size == 0) return CL_OUT_OF_RESOURCES;
    if (size > m_context->MaxAllocSize()) return CL_INVALID_PIPE_SIZE;
    m_pBstPtr = AllocateStore(size);
    if (m_pBstPtr == nullptr) return CL_OUT_OF_HOST_MEMORY;
    m_size = size;

    CrtMemReleaseCounter* counter = nullptr;
    status = BeginCreation(out, &counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);
    for (const auto& entry : m_context->m_backendContexts) {
        const cl_context backendContext = entry.first;
        CrtCreatePipeEntry create = PipeEntryOf(backendContext);
        if (create == nullptr) return FailCreation(out, counter, CL_INVALID_OPERATION);
        size_t storeSize = m_size;
        status = CL_SUCCESS;
        const cl_mem object =
            create(backendContext, m_flags, m_packetSize, m_maxPackets, nullptr, m_pBstPtr, &storeSize, &status);
        if (!RecordBackendObject(backendContext, object, status, CL_INVALID_PIPE_SIZE, CRT_MEM_ABSENT_SIZE)) {
            return FailCreation(out, counter, status);
        }
    }
    if (m_liveBackendCount == 0) return FailCreation(out, counter, status);
    status = RegisterReleaseCallbacks(counter);
    if (status != CL_SUCCESS) return FailCreation(out, counter, status);
    return CL_SUCCESS;
}
