// Buffer transfer commands on shared queues: reads, writes, copies and fills, each one
// backend call inside the enqueue frame.

#include "crt/memory/crt_transfer.h"

cl_int EnqueueReadBuffer(cl_command_queue commandQueue,
                         cl_mem buffer,
                         cl_bool blocking,
                         size_t offset,
                         size_t size,
                         void* ptr,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event)
{
    return RunHostTransfer(commandQueue, buffer, CrtHostAccess::kRead, blocking, numEvents, waitList, event,
                           [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
                               cl_event* backendEvent) -> cl_int {
                               return IcdOf(backendQueue)
                                   ->clEnqueueReadBuffer(backendQueue, backend, blocking, offset, size, ptr, count,
                                                         events, backendEvent);
                           });
}

cl_int EnqueueWriteBuffer(cl_command_queue commandQueue,
                          cl_mem buffer,
                          cl_bool blocking,
                          size_t offset,
                          size_t size,
                          const void* ptr,
                          cl_uint numEvents,
                          const cl_event* waitList,
                          cl_event* event)
{
    return RunHostTransfer(commandQueue, buffer, CrtHostAccess::kWrite, blocking, numEvents, waitList, event,
                           [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
                               cl_event* backendEvent) -> cl_int {
                               return IcdOf(backendQueue)
                                   ->clEnqueueWriteBuffer(backendQueue, backend, blocking, offset, size, ptr, count,
                                                          events, backendEvent);
                           });
}

cl_int EnqueueReadBufferRect(cl_command_queue commandQueue,
                             cl_mem buffer,
                             cl_bool blocking,
                             const size_t* bufferOrigin,
                             const size_t* hostOrigin,
                             const size_t* region,
                             size_t bufferRowPitch,
                             size_t bufferSlicePitch,
                             size_t hostRowPitch,
                             size_t hostSlicePitch,
                             void* ptr,
                             cl_uint numEvents,
                             const cl_event* waitList,
                             cl_event* event)
{
    return RunHostTransfer(commandQueue, buffer, CrtHostAccess::kRead, blocking, numEvents, waitList, event,
                           [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
                               cl_event* backendEvent) -> cl_int {
                               return IcdOf(backendQueue)
                                   ->clEnqueueReadBufferRect(backendQueue, backend, blocking, bufferOrigin, hostOrigin,
                                                             region, bufferRowPitch, bufferSlicePitch, hostRowPitch,
                                                             hostSlicePitch, ptr, count, events, backendEvent);
                           });
}

cl_int EnqueueWriteBufferRect(cl_command_queue commandQueue,
                              cl_mem buffer,
                              cl_bool blocking,
                              const size_t* bufferOrigin,
                              const size_t* hostOrigin,
                              const size_t* region,
                              size_t bufferRowPitch,
                              size_t bufferSlicePitch,
                              size_t hostRowPitch,
                              size_t hostSlicePitch,
                              const void* ptr,
                              cl_uint numEvents,
                              const cl_event* waitList,
                              cl_event* event)
{
    return RunHostTransfer(commandQueue, buffer, CrtHostAccess::kWrite, blocking, numEvents, waitList, event,
                           [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count, const cl_event* events,
                               cl_event* backendEvent) -> cl_int {
                               return IcdOf(backendQueue)
                                   ->clEnqueueWriteBufferRect(backendQueue, backend, blocking, bufferOrigin, hostOrigin,
                                                              region, bufferRowPitch, bufferSlicePitch, hostRowPitch,
                                                              hostSlicePitch, ptr, count, events, backendEvent);
                           });
}

cl_int EnqueueCopyBuffer(cl_command_queue commandQueue,
                         cl_mem source,
                         cl_mem destination,
                         size_t sourceOffset,
                         size_t destinationOffset,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event)
{
    return RunBufferCopy(commandQueue, source, destination, numEvents, waitList, event,
                         [&](cl_command_queue backendQueue, cl_mem backendSource, cl_mem backendDestination,
                             cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                             return IcdOf(backendQueue)
                                 ->clEnqueueCopyBuffer(backendQueue, backendSource, backendDestination, sourceOffset,
                                                       destinationOffset, size, count, events, backendEvent);
                         });
}

cl_int EnqueueCopyBufferRect(cl_command_queue commandQueue,
                             cl_mem source,
                             cl_mem destination,
                             const size_t* sourceOrigin,
                             const size_t* destinationOrigin,
                             const size_t* region,
                             size_t sourceRowPitch,
                             size_t sourceSlicePitch,
                             size_t destinationRowPitch,
                             size_t destinationSlicePitch,
                             cl_uint numEvents,
                             const cl_event* waitList,
                             cl_event* event)
{
    return RunBufferCopy(commandQueue, source, destination, numEvents, waitList, event,
                         [&](cl_command_queue backendQueue, cl_mem backendSource, cl_mem backendDestination,
                             cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                             return IcdOf(backendQueue)
                                 ->clEnqueueCopyBufferRect(backendQueue, backendSource, backendDestination,
                                                           sourceOrigin, destinationOrigin, region, sourceRowPitch,
                                                           sourceSlicePitch, destinationRowPitch, destinationSlicePitch,
                                                           count, events, backendEvent);
                         });
}

cl_int EnqueueFillBuffer(cl_command_queue commandQueue,
                         cl_mem buffer,
                         const void* pattern,
                         size_t patternSize,
                         size_t offset,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event)
{
    if (Globals().m_version.load() < 12) return CL_INVALID_DEVICE;
    CrtQueue* queue = nullptr;
    CrtBuffer* object = nullptr;
    cl_mem backend = nullptr;
    const cl_int status = ResolveBufferCommand(commandQueue, buffer, &queue, &object, &backend);
    if (status != CL_SUCCESS) return status;
    // The platform's version is the highest of its backends: a backend of an earlier version
    // may have no fill at all.
    if (IcdOf(queue->m_backendQueue)->clEnqueueFillBuffer == nullptr) return CL_INVALID_OPERATION;
    return RunEnqueueFrame(queue, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               return IcdOf(queue->m_backendQueue)
                                   ->clEnqueueFillBuffer(queue->m_backendQueue, backend, pattern, patternSize, offset,
                                                         size, count, events, backendEvent);
                           });
}
