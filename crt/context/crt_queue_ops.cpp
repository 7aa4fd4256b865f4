// Command-queue entry-point bodies for queues of shared contexts.
#include "crt/context/crt_queue_ops.h"

#include <cstring>
#include <new>

#include "crt/context/crt_context.h"
#include "crt/platform/crt_platform.h"

namespace {

// Turns calls on runtime queue handles into calls on the backend queues behind them. Both creation
// functions share one template that joins a handle, a backend queue and a CrtQueue, and undoes the
// earlier steps when a later one fails. Calls on an existing queue first resolve it with QueueOf,
// then go through the backend's own dispatch table or answer from the runtime object. Reference
// counts are kept on the CrtQueue, and the last user release hands the queue back to its context.
cl_command_queue Fail(cl_int* errcodeRet, cl_int error)
{
    if (errcodeRet != nullptr) *errcodeRet = error;
    return nullptr;
}

// Shared steps of both creation entry points; `createBackend(backendContext, &status)`
// makes the backend queue.
template <typename CreateBackend>
cl_command_queue CreateQueue(CrtContext& shared,
                             cl_device_id device,
                             bool onDevice,
                             cl_int* errcodeRet,
                             CreateBackend&& createBackend)
{
    const cl_context backendContext = device == nullptr ? nullptr : shared.FindBackendContext(device);
    if (backendContext == nullptr) return Fail(errcodeRet, CL_INVALID_DEVICE);
    cl_int status = CL_SUCCESS;
    cl_command_queue backendQueue = createBackend(backendContext, &status);
    if (backendQueue == nullptr) return Fail(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    CrtQueue* queue = new (std::nothrow) CrtQueue(backendQueue, device, &shared, onDevice);
    if (queue == nullptr) {
        IcdOf(backendQueue)->clReleaseCommandQueue(backendQueue);
        return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    // The handle names its queue before the queue joins a list: an on-device queue's handle
    // can be handed out (CL_QUEUE_DEVICE_DEFAULT of another queue) as soon as it is listed.
    queue->Publish();
    const cl_int added = shared.AddQueue(queue);
    if (added != CL_SUCCESS) {
        IcdOf(backendQueue)->clReleaseCommandQueue(backendQueue);
        queue->ReleaseInternal();
        return Fail(errcodeRet, added);
    }
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return queue->Handle();
}

}  // namespace

bool IsOnDeviceRequest(const cl_queue_properties* properties)
{
    if (properties == nullptr) return false;
    for (const cl_queue_properties* pair = properties; pair[0] != 0; pair += 2) {
        // Other bits do not matter: CL_QUEUE_ON_DEVICE is 4, so a value of 5, which adds
        // out-of-order execution, gives 5 & 4 = 4 and counts as on-device.
        if (pair[0] == CL_QUEUE_PROPERTIES && (pair[1] & CL_QUEUE_ON_DEVICE) != 0) return true;
    }
    return false;
}

cl_command_queue CreateCommandQueue(CrtContext& context,
                                    cl_device_id device,
                                    cl_command_queue_properties properties,
                                    cl_int* errcodeRet)
{
    return CreateQueue(context, device, false, errcodeRet, [&](cl_context backendContext, cl_int* status) {
        return IcdOf(backendContext)->clCreateCommandQueue(backendContext, device, properties, status);
    });
}

cl_command_queue CreateCommandQueueWithProperties(CrtContext& context,
                                                  cl_device_id device,
                                                  const cl_queue_properties* properties,
                                                  cl_int* errcodeRet)
{
    return CreateQueue(context, device, IsOnDeviceRequest(properties), errcodeRet,
                       [&](cl_context backendContext, cl_int* status) -> cl_command_queue {
                           const cl_icd_dispatch* table = IcdOf(backendContext);
                           if (table->clCreateCommandQueueWithProperties == nullptr) {
                               *status = CL_INVALID_OPERATION;
                               return nullptr;
                           }
                           return table->clCreateCommandQueueWithProperties(backendContext, device, properties, status);
                       });
}

cl_int RetainCommandQueue(CrtQueue& queue)
{
    queue.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseCommandQueue(CrtQueue& queue)
{
    queue.m_context->FlushHostQueues();
    return ReleaseUserReference(queue, [&] { return queue.m_context->ReleaseQueue(&queue); });
}

cl_int GetCommandQueueInfo(CrtQueue& queue,
                           cl_command_queue_info paramName,
                           size_t paramValueSize,
                           void* paramValue,
                           size_t* paramValueSizeRet)
{
    CrtQueue* object = &queue;
    switch (paramName) {
    case CL_QUEUE_CONTEXT: {
        const cl_context context = object->m_context->Handle();
        return WriteAnswer(&context, sizeof(context), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_QUEUE_REFERENCE_COUNT: {
        const cl_uint count = static_cast<cl_uint>(object->UserRefs());
        return WriteAnswer(&count, sizeof(count), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_QUEUE_DEVICE_DEFAULT: {
        if (paramValueSizeRet != nullptr) *paramValueSizeRet = sizeof(cl_command_queue);
        if (paramValue == nullptr) return CL_SUCCESS;
        if (paramValueSize < sizeof(cl_command_queue)) return CL_INVALID_VALUE;
        cl_command_queue backendDefault = nullptr;
        const cl_int status = IcdOf(object->m_backendQueue)
                                  ->clGetCommandQueueInfo(object->m_backendQueue, CL_QUEUE_DEVICE_DEFAULT,
                                                          sizeof(backendDefault), &backendDefault, nullptr);
        if (status == CL_SUCCESS) {
            const cl_command_queue mine =
                backendDefault == nullptr ? nullptr : object->m_context->FindDeviceQueueHandle(backendDefault);
            std::memcpy(paramValue, &mine, sizeof(mine));
        }
        return status;
    }
    default:
        return IcdOf(object->m_backendQueue)
            ->clGetCommandQueueInfo(object->m_backendQueue, paramName, paramValueSize, paramValue, paramValueSizeRet);
    }
}

cl_int SetCommandQueueProperty(CrtQueue&, cl_command_queue_properties, cl_bool, cl_command_queue_properties*)
{
    // Deprecated since OpenCL 1.1: a shared queue's properties are fixed at its creation.
    return CL_INVALID_OPERATION;
}

cl_int FlushQueue(CrtQueue& queue)
{
    return IcdOf(queue.m_backendQueue)->clFlush(queue.m_backendQueue);
}

cl_int FinishQueue(CrtQueue& queue)
{
    return IcdOf(queue.m_backendQueue)->clFinish(queue.m_backendQueue);
}

cl_int SetDefaultDeviceCommandQueue(cl_context context, cl_device_id device, cl_command_queue queue)
{
    // The version is tested before the arguments, so on version code 20 even an invalid context
    // gives CL_INVALID_DEVICE.
    if (Globals().m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
    // A pass-through context has no CrtContext; its default queue is the backend's business.
    CrtContext* shared = SharedContextOf(context);
    if (shared == nullptr) return CL_INVALID_CONTEXT;
    if (device == nullptr || FindDevice(device) == nullptr) return CL_INVALID_DEVICE;
    if (queue == nullptr) return CL_INVALID_COMMAND_QUEUE;
    // The queue was only compared with NULL so far; its handle is passed on unresolved.
    return shared->SetDefaultDeviceQueue(device, queue);
}
