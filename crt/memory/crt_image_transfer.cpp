// Image transfer commands on shared queues: reads, writes, copies (between images, and between
// an image and a buffer) and fills, each one backend call inside the enqueue frame.

#include <initializer_list>

#include "crt/memory/crt_transfer.h"

namespace {

enum class CrtOperandKind { kImage, kBuffer };

struct CrtOperand {
    cl_mem m_handle;
    CrtOperandKind m_kind;
};

constexpr size_t kMaxOperands = 2;

// The queue and the backend objects of a command's memory objects, checked in the order the
// image commands give (see crt_transfer.h).
cl_int ResolveCommand(cl_command_queue queue,
                      std::initializer_list<CrtOperand> operands,
                      CrtQueue** outQueue,
                      CrtMemObject** outObjects,
                      cl_mem* outBackends)
{
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    for (const CrtOperand& operand : operands) {
        if (operand.m_handle == nullptr) return CL_INVALID_MEM_OBJECT;
    }
    CrtQueue* crtQueue = QueueOf(queue);
    if (crtQueue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    size_t count = 0;
    for (const CrtOperand& operand : operands) {
        CrtMemObject* object = operand.m_kind == CrtOperandKind::kImage
                                   ? static_cast<CrtMemObject*>(ImageOf(operand.m_handle))
                                   : BufferOf(operand.m_handle);
        if (object == nullptr) return CL_INVALID_MEM_OBJECT;
        outObjects[count++] = object;
    }
    for (size_t i = 0; i < count; ++i) {
        if (outObjects[i]->m_context != crtQueue->m_context) return CL_INVALID_CONTEXT;
    }
    const cl_context backendContext = crtQueue->m_backendContext;
    for (size_t i = 0; i < count; ++i) {
        outBackends[i] = backendContext == nullptr ? nullptr : outObjects[i]->BackendObjectFor(backendContext);
    }
    // An image absent for its format outranks one absent for its size.
    size_t i = 0;
    for (const cl_mem marker : {CRT_MEM_ABSENT_FORMAT, CRT_MEM_ABSENT_SIZE}) {
        i = 0;
        for (const CrtOperand& operand : operands) {
            if (operand.m_kind == CrtOperandKind::kImage && outBackends[i] == marker) {
                return outObjects[i]->AbsentStatus(marker);
            }
            ++i;
        }
    }
    for (i = 0; i < count; ++i) {
        if (outBackends[i] == nullptr) return CL_INVALID_MEM_OBJECT;
        if (!IsLiveMem(outBackends[i])) return outObjects[i]->AbsentStatus(outBackends[i]);
    }
    *outQueue = crtQueue;
    return CL_SUCCESS;
}

// CL_INVALID_VALUE unless the region lies inside the image (an array index inside its array):
// the backends address the store with it, and not every backend checks the array index.
cl_int CheckImageRegion(const CrtMemObject& image, const size_t* origin, const size_t* region)
{
    if (origin == nullptr || region == nullptr) return CL_INVALID_VALUE;
    return image.CheckRegion(origin, region);
}

// A read or write between one image and host memory: the checks, then the frame
// (RunHostTransferFrame). `call(backendQueue, backendImage, count, array, backendEventOut)`.
template <typename BackendCall>
cl_int RunImageHostTransfer(cl_command_queue commandQueue,
                            cl_mem image,
                            CrtHostAccess access,
                            cl_bool blocking,
                            const size_t* origin,
                            const size_t* region,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event,
                            BackendCall&& call)
{
    CrtQueue* queue = nullptr;
    CrtMemObject* object = nullptr;
    cl_mem backend = nullptr;
    cl_int status = ResolveCommand(commandQueue, {{image, CrtOperandKind::kImage}}, &queue, &object, &backend);
    if (status == CL_SUCCESS) status = CheckImageRegion(*object, origin, region);
    if (status != CL_SUCCESS) return status;
    return RunHostTransferFrame(queue, *object, backend, access, blocking, numEvents, waitList, event, call);
}

// A copy between two memory objects, which never blocks and touches no host memory; the
// region is checked on each image (`origins` of the source and the destination, NULL for a
// buffer). `call(backendQueue, backendSource, backendDestination, count, array, backendEventOut)`.
template <typename BackendCall>
cl_int RunImageCopy(cl_command_queue commandQueue,
                    CrtOperand source,
                    CrtOperand destination,
                    const size_t* sourceOrigin,
                    const size_t* destinationOrigin,
                    const size_t* region,
                    cl_uint numEvents,
                    const cl_event* waitList,
                    cl_event* event,
                    BackendCall&& call)
{
    CrtQueue* queue = nullptr;
    CrtMemObject* objects[kMaxOperands] = {};
    cl_mem backends[kMaxOperands] = {};
    cl_int status = ResolveCommand(commandQueue, {source, destination}, &queue, objects, backends);
    if (status == CL_SUCCESS && source.m_kind == CrtOperandKind::kImage) {
        status = CheckImageRegion(*objects[0], sourceOrigin, region);
    }
    if (status == CL_SUCCESS && destination.m_kind == CrtOperandKind::kImage) {
        status = CheckImageRegion(*objects[1], destinationOrigin, region);
    }
    if (status != CL_SUCCESS) return status;
    return RunEnqueueFrame(queue, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               return call(queue->m_backendQueue, backends[0], backends[1], count, events,
                                           backendEvent);
                           });
}

}  // namespace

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
                        cl_event* event)
{
    return RunImageHostTransfer(commandQueue, image, CrtHostAccess::kRead, blocking, origin, region, numEvents,
                                waitList, event,
                                [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count,
                                    const cl_event* events, cl_event* backendEvent) -> cl_int {
                                    return IcdOf(backendQueue)
                                        ->clEnqueueReadImage(backendQueue, backend, blocking, origin, region, rowPitch,
                                                             slicePitch, ptr, count, events, backendEvent);
                                });
}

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
                         cl_event* event)
{
    return RunImageHostTransfer(commandQueue, image, CrtHostAccess::kWrite, blocking, origin, region, numEvents,
                                waitList, event,
                                [&](cl_command_queue backendQueue, cl_mem backend, cl_uint count,
                                    const cl_event* events, cl_event* backendEvent) -> cl_int {
                                    return IcdOf(backendQueue)
                                        ->clEnqueueWriteImage(backendQueue, backend, blocking, origin, region, rowPitch,
                                                              slicePitch, ptr, count, events, backendEvent);
                                });
}

cl_int EnqueueCopyImage(cl_command_queue commandQueue,
                        cl_mem source,
                        cl_mem destination,
                        const size_t* sourceOrigin,
                        const size_t* destinationOrigin,
                        const size_t* region,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event)
{
    return RunImageCopy(commandQueue, {source, CrtOperandKind::kImage}, {destination, CrtOperandKind::kImage},
                        sourceOrigin, destinationOrigin, region, numEvents, waitList, event,
                        [&](cl_command_queue backendQueue, cl_mem backendSource, cl_mem backendDestination,
                            cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                            return IcdOf(backendQueue)
                                ->clEnqueueCopyImage(backendQueue, backendSource, backendDestination, sourceOrigin,
                                                     destinationOrigin, region, count, events, backendEvent);
                        });
}

cl_int EnqueueCopyImageToBuffer(cl_command_queue commandQueue,
                                cl_mem source,
                                cl_mem destination,
                                const size_t* sourceOrigin,
                                const size_t* region,
                                size_t destinationOffset,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event)
{
    return RunImageCopy(commandQueue, {source, CrtOperandKind::kImage}, {destination, CrtOperandKind::kBuffer},
                        sourceOrigin, nullptr, region, numEvents, waitList, event,
                        [&](cl_command_queue backendQueue, cl_mem backendSource, cl_mem backendDestination,
                            cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                            return IcdOf(backendQueue)
                                ->clEnqueueCopyImageToBuffer(backendQueue, backendSource, backendDestination,
                                                             sourceOrigin, region, destinationOffset, count, events,
                                                             backendEvent);
                        });
}

cl_int EnqueueCopyBufferToImage(cl_command_queue commandQueue,
                                cl_mem source,
                                cl_mem destination,
                                size_t sourceOffset,
                                const size_t* destinationOrigin,
                                const size_t* region,
                                cl_uint numEvents,
                                const cl_event* waitList,
                                cl_event* event)
{
    return RunImageCopy(commandQueue, {source, CrtOperandKind::kBuffer}, {destination, CrtOperandKind::kImage}, nullptr,
                        destinationOrigin, region, numEvents, waitList, event,
                        [&](cl_command_queue backendQueue, cl_mem backendSource, cl_mem backendDestination,
                            cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                            return IcdOf(backendQueue)
                                ->clEnqueueCopyBufferToImage(backendQueue, backendSource, backendDestination,
                                                             sourceOffset, destinationOrigin, region, count, events,
                                                             backendEvent);
                        });
}

cl_int EnqueueFillImage(cl_command_queue commandQueue,
                        cl_mem image,
                        const void* fillColor,
                        const size_t* origin,
                        const size_t* region,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    CrtQueue* queue = nullptr;
    CrtMemObject* object = nullptr;
    cl_mem backend = nullptr;
    cl_int status = ResolveCommand(commandQueue, {{image, CrtOperandKind::kImage}}, &queue, &object, &backend);
    if (status == CL_SUCCESS) status = CheckImageRegion(*object, origin, region);
    if (status != CL_SUCCESS) return status;
    // The platform's version is the highest of its backends: a backend of an earlier version
    // may have no fill at all.
    const cl_icd_dispatch* table = IcdOf(queue->m_backendQueue);
    if (table->clEnqueueFillImage == nullptr) return CL_INVALID_OPERATION;
    return RunEnqueueFrame(queue, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* backendEvent) -> cl_int {
                               return table->clEnqueueFillImage(queue->m_backendQueue, backend, fillColor, origin,
                                                                region, count, events, backendEvent);
                           });
}
