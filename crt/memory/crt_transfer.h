// Checks shared by the transfer commands, made before the enqueue frame runs.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_globals.h"

// What a host transfer does with the application's memory.
enum class CrtHostAccess { kNone, kRead, kWrite };

// The queue and the backend buffer of one buffer command: handle checks in the order
// NULL queue, NULL buffer, queue without object, buffer without object (or not a buffer),
// then the context, then presence on the queue's backend.
cl_int ResolveBufferCommand(cl_command_queue queue,
                            cl_mem buffer,
                            CrtQueue** outQueue,
                            CrtBuffer** outBuffer,
                            cl_mem* outBackend);
// The same for a copy between two buffers (source first).
cl_int ResolveBufferCopy(cl_command_queue queue,
                         cl_mem source,
                         cl_mem destination,
                         CrtQueue** outQueue,
                         cl_mem* outSource,
                         cl_mem* outDestination);
// True when the object's host-access flags forbid the transfer.
bool HostAccessForbidden(const CrtMemObject& object, CrtHostAccess access);
// A memory object's backend object for the queue's backend: CL_INVALID_MEM_OBJECT without
// one, the object's absent status where that backend refused it.
cl_int BackendMemFor(const CrtQueue& queue, const CrtMemObject& object, cl_mem* outBackend);

// The frame of a transfer between a resolved memory object and host memory. A transfer the
// host-access flags forbid still runs the frame (so wait-list errors come first) but never
// blocks and makes no backend call.
// `call(backendQueue, backendObject, count, array, backendEventOut)` makes the backend call.
template <typename BackendCall>
cl_int RunHostTransferFrame(CrtQueue* queue,
                            const CrtMemObject& object,
                            cl_mem backend,
                            CrtHostAccess access,
                            cl_bool blocking,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event,
                            BackendCall&& call)
{
    const bool forbidden = HostAccessForbidden(object, access);
    return RunEnqueueFrame(queue, numEvents, waitList, event, blocking && !forbidden,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               if (forbidden) return CL_INVALID_OPERATION;
                               return call(queue->m_backendQueue, backend, count, events, backendEvent);
                           });
}

// The whole of a read or write between one buffer and host memory: the handle checks, then
// the frame (RunHostTransferFrame).
// `call(backendQueue, backendBuffer, count, array, backendEventOut)` makes the backend call.
template <typename BackendCall>
cl_int RunHostTransfer(cl_command_queue commandQueue,
                       cl_mem buffer,
                       CrtHostAccess access,
                       cl_bool blocking,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* event,
                       BackendCall&& call)
{
    CrtQueue* queue = nullptr;
    CrtBuffer* object = nullptr;
    cl_mem backend = nullptr;
    const cl_int status = ResolveBufferCommand(commandQueue, buffer, &queue, &object, &backend);
    if (status != CL_SUCCESS) return status;
    return RunHostTransferFrame(queue, *object, backend, access, blocking, numEvents, waitList, event, call);
}

// The same for a copy between two buffers, which never blocks and touches no host memory.
// `call(backendQueue, backendSource, backendDestination, count, array, backendEventOut)`.
template <typename BackendCall>
cl_int RunBufferCopy(cl_command_queue commandQueue,
                     cl_mem source,
                     cl_mem destination,
                     cl_uint numEvents,
                     const cl_event* waitList,
                     cl_event* event,
                     BackendCall&& call)
{
    CrtQueue* queue = nullptr;
    cl_mem backendSource = nullptr;
    cl_mem backendDestination = nullptr;
    const cl_int status =
        ResolveBufferCopy(commandQueue, source, destination, &queue, &backendSource, &backendDestination);
    if (status != CL_SUCCESS) return status;
    return RunEnqueueFrame(queue, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               return call(queue->m_backendQueue, backendSource, backendDestination, count, events,
                                           backendEvent);
                           });
}

// Entry-point bodies of the buffer transfer commands (crt_transfer_ops.cpp).
cl_int EnqueueReadBuffer(cl_command_queue commandQueue,
                         cl_mem buffer,
                         cl_bool blocking,
                         size_t offset,
                         size_t size,
                         void* ptr,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event);
cl_int EnqueueWriteBuffer(cl_command_queue commandQueue,
                          cl_mem buffer,
                          cl_bool blocking,
                          size_t offset,
                          size_t size,
                          const void* ptr,
                          cl_uint numEvents,
                          const cl_event* waitList,
                          cl_event* event);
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
                             cl_event* event);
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
                              cl_event* event);
cl_int EnqueueCopyBuffer(cl_command_queue commandQueue,
                         cl_mem source,
                         cl_mem destination,
                         size_t sourceOffset,
                         size_t destinationOffset,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event);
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
                             cl_event* event);
cl_int EnqueueFillBuffer(cl_command_queue commandQueue,
                         cl_mem buffer,
                         const void* pattern,
                         size_t patternSize,
                         size_t offset,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event);

// Entry-point bodies of the image transfer commands (crt_image_transfer.cpp). Handles are
// checked in the order NULL queue, NULL memory object(s), queue without object, object
// without object or of the wrong kind; then the context, then the image(s) absent on the
// queue's backend (format before size), then a buffer absent there, then each image's region.
cl_int EnqueueReadImage(cl_command_queue commandQueue,
                        cl_mem image,
                        cl_bool blocking,
                        const size_t* origin,
                        const size_t* region,
                        size_t rowPitch,
                        size_t slicePitch,
                        void* ptr,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event);
cl_int EnqueueWriteImage(cl_command_queue commandQueue,
                         cl_mem image,
                         cl_bool blocking,
                         const size_t* origin,
                         const size_t* region,
                         size_t rowPitch,
                         size_t slicePitch,
                         const void* ptr,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event);
cl_int EnqueueCopyImage(cl_command_queue commandQueue,
                        cl_mem source,
                        cl_mem destination,
                        const size_t* sourceOrigin,
                        const size_t* destinationOrigin,
                        const size_t* region,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event);
cl_int EnqueueCopyImageToBuffer(cl_command_queue commandQueue,
                                cl_mem source,
                                cl_mem destination,
                                const size_t* sourceOrigin,
                                const size_t* region,
                                size_t destinationOffset,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event);
cl_int EnqueueCopyBufferToImage(cl_command_queue commandQueue,
                                cl_mem source,
                                cl_mem destination,
                                size_t sourceOffset,
                                const size_t* destinationOrigin,
                                const size_t* region,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event);
cl_int EnqueueFillImage(cl_command_queue commandQueue,
                        cl_mem image,
                        const void* fillColor,
                        const size_t* origin,
                        const size_t* region,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event);
