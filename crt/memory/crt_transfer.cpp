// Checks shared by the transfer commands.

#include "crt/memory/crt_transfer.h"

#include "crt/context/crt_context.h"

// An object the backend refused never reaches it.
cl_int BackendMemFor(const CrtQueue& queue, const CrtMemObject& object, cl_mem* outBackend)
{
    // The queue's backend context is its device's, looked up when the queue was made.
    const cl_mem backend =
        queue.m_backendContext == nullptr ? nullptr : object.BackendObjectFor(queue.m_backendContext);
    if (backend == nullptr) return CL_INVALID_MEM_OBJECT;
    if (!IsLiveMem(backend)) return object.AbsentStatus(backend);
    *outBackend = backend;
    return CL_SUCCESS;
}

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
    const cl_int status = BackendMemFor(*crtQueue, *crtBuffer, outBackend);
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
    cl_int status = BackendMemFor(*crtQueue, *crtSource, outSource);
    if (status == CL_SUCCESS) status = BackendMemFor(*crtQueue, *crtDestination, outDestination);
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
