// Checks shared by the buffer transfer commands.

#include "crt/memory/crt_transfer.h"

#include "crt/context/crt_context.h"

namespace {

// The buffer's backend object for the queue's backend; a buffer the backend refused never
// reaches it.
cl_int BackendBufferFor(const CrtQueue& queue, const CrtBuffer& buffer, cl_mem* outBackend)
{
    // The queue's backend context is its device's, looked up when the queue was made.
    const cl_mem backend =
        queue.m_backendContext == nullptr ? nullptr : buffer.BackendObjectFor(queue.m_backendContext);
    if (backend == nullptr) return CL_INVALID_MEM_OBJECT;
    if (!IsLiveMem(backend)) return buffer.AbsentStatus(backend);
    *outBackend = backend;
    return CL_SUCCESS;
}

}  // namespace

cl_int ResolveBufferCommand(cl_command_queue queue,
                            cl_mem buffer,
                            CrtQueue** outQueue,
                            CrtBuffer** outBuffer,
                            cl_mem* outBackend)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (buffer == nullptr) return CL_INVALID_MEM_OBJECT;
    CrtQueue* crtQueue = QueueOf(queue);
    if (crtQueue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    CrtBuffer* crtBuffer = BufferOf(buffer);
    if (crtBuffer == nullptr) return CL_INVALID_MEM_OBJECT;
    if (crtBuffer->m_context != crtQueue->m_context) return CL_INVALID_CONTEXT;
    const cl_int status = BackendBufferFor(*crtQueue, *crtBuffer, outBackend);
    if (status != CL_SUCCESS) return status;
    *outQueue = crtQueue;
    *outBuffer = crtBuffer;
    return CL_SUCCESS;
}

cl_int ResolveBufferCopy(cl_command_queue queue,
                         cl_mem source,
                         cl_mem destination,
                         CrtQueue** outQueue,
                         cl_mem* outSource,
                         cl_mem* outDestination)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (source == nullptr || destination == nullptr) return CL_INVALID_MEM_OBJECT;
    CrtQueue* crtQueue = QueueOf(queue);
    if (crtQueue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    CrtBuffer* crtSource = BufferOf(source);
    CrtBuffer* crtDestination = BufferOf(destination);
    if (crtSource == nullptr || crtDestination == nullptr) return CL_INVALID_MEM_OBJECT;
    if (crtSource->m_context != crtQueue->m_context || crtDestination->m_context != crtQueue->m_context) {
        return CL_INVALID_CONTEXT;
    }
    cl_int status = BackendBufferFor(*crtQueue, *crtSource, outSource);
    if (status == CL_SUCCESS) status = BackendBufferFor(*crtQueue, *crtDestination, outDestination);
    if (status != CL_SUCCESS) return status;
    *outQueue = crtQueue;
    return CL_SUCCESS;
}

bool HostAccessForbidden(const CrtMemObject& object, CrtHostAccess access)
{
    switch (access) {
    case CrtHostAccess::kRead: return (object.m_flags & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0;
    case CrtHostAccess::kWrite: return (object.m_flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS)) != 0;
    default: return false;
    }
}
