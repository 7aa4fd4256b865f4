// Command-queue entry points.
#include "standin_api.h"
#include "standin_kinds.h"

namespace {

// The device-side enqueue bits of a queue request. The stand-ins' devices have no on-device
// queues (the engine cannot make them), so a valid request for one is refused as a property
// the device does not support, and an ill-formed one as an invalid value.
cl_int OnDeviceRefusal(cl_command_queue_properties bits)
{
    // The order of the tests decides the code. ON_DEVICE_DEFAULT alone is ill-formed and gives
    // CL_INVALID_VALUE, as does ON_DEVICE without out-of-order mode. ON_DEVICE with out-of-order
    // mode gets past both tests and ends in CL_INVALID_QUEUE_PROPERTIES, while a request with only
    // the profiling bit returns CL_SUCCESS at the second test.
    const bool onDevice = (bits & CL_QUEUE_ON_DEVICE) != 0;
    if ((bits & CL_QUEUE_ON_DEVICE_DEFAULT) != 0 && !onDevice) return CL_INVALID_VALUE;
    if (!onDevice) return CL_SUCCESS;
    if ((bits & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) == 0) return CL_INVALID_VALUE;
    return CL_INVALID_QUEUE_PROPERTIES;
}

// Walks the zero-terminated name/value list, where NULL means no request. The first
// CL_QUEUE_PROPERTIES pair settles the answer through the bitfield overload above; other names are
// not judged here and are left to the engine.
cl_int OnDeviceRefusal(const cl_queue_properties* properties)
{
    if (!properties) return CL_SUCCESS;
    for (const cl_queue_properties* p = properties; *p; p += 2) {
        if (p[0] == CL_QUEUE_PROPERTIES) return OnDeviceRefusal(static_cast<cl_command_queue_properties>(p[1]));
    }
    return CL_SUCCESS;
}

// Shared path of both creation calls and the internal one. `legacy` picks the engine function and
// which of `properties` and `legacyProperties` is read; the other is ignored. Handles and
// device-side bits are checked before the engine is called, so a rejected request leaves nothing
// to undo.
cl_command_queue CreateQueue(cl_context contextHandle,
                             cl_device_id deviceHandle,
                             const cl_queue_properties* properties,
                             bool legacy,
                             cl_command_queue_properties legacyProperties,
                             cl_int* errcodeRet)
{
    auto fail = [errcodeRet](cl_int status) {
        SiSetError(errcodeRet, status);
        return static_cast<cl_command_queue>(nullptr);
    };
    SiRef<SiContext> context(contextHandle, SiKind::Context);
    if (!context) return fail(CL_INVALID_CONTEXT);
    SiRef<SiDevice> device(SiAcquireDevice(deviceHandle));
    // A live device is not enough: one that does not belong to this context is refused with the
    // same code.
    if (!device || !context->HasDevice(device.Get())) return fail(CL_INVALID_DEVICE);
    // clCreateCommandQueue takes no device-side enqueue bits at all.
    if (legacy && (legacyProperties & (CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT)) != 0)
        return fail(CL_INVALID_VALUE);
    // Legacy bits were already refused above with CL_INVALID_VALUE, so only the list form can
    // yield CL_INVALID_QUEUE_PROPERTIES here.
    const cl_int refusal = legacy ? CL_SUCCESS : OnDeviceRefusal(properties);
    if (refusal != CL_SUCCESS) return fail(refusal);
    auto engineContext = static_cast<cl_context>(context->m_pEngine);
    auto engineDevice = static_cast<cl_device_id>(device->m_pEngine);
    cl_int status = CL_SUCCESS;
    cl_command_queue engine = nullptr;
    // What CL_QUEUE_PROPERTIES_ARRAY will report. It stays empty for a NULL list or legacy bits of
    // 0, whereas a non-NULL list holding only the terminator is stored as a single 0.
    std::vector<cl_queue_properties> given;
    if (legacy) {
        auto create = SI_ENGINE_FN(engineContext, clCreateCommandQueue);
        if (!create) return fail(CL_INVALID_OPERATION);
        engine = create(engineContext, engineDevice, legacyProperties, &status);
        if (legacyProperties) given = {CL_QUEUE_PROPERTIES, legacyProperties, 0};
    } else {
        auto create = SI_ENGINE_FN(engineContext, clCreateCommandQueueWithProperties);
        if (!create) return fail(CL_INVALID_OPERATION);
        engine = create(engineContext, engineDevice, properties, &status);
        if (properties) {
            // Only names are tested for the terminator, since a value may be 0:
            // {CL_QUEUE_PROPERTIES, 0, 0} copies one pair, stops at the last 0, and the push after
            // the loop makes three entries again.
            for (const cl_queue_properties* p = properties; *p; p += 2) {
                given.push_back(p[0]);
                given.push_back(p[1]);
            }
            given.push_back(0);
        }
    }
    // If the engine returns NULL yet reports success, an error is substituted, so the caller does
    // not get a NULL queue along with CL_SUCCESS.
    if (!engine) return fail(status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    SiQueue* queue = new (std::nothrow) SiQueue();
    // Until the wrapper is registered nothing else owns the engine queue, so it has to be released
    // here by hand. Deleting a null `queue` is harmless.
    if (!queue || !SiRegister(queue)) {
        delete queue;
        SI_ENGINE_FN(engine, clReleaseCommandQueue)(engine);
        return fail(CL_OUT_OF_HOST_MEMORY);
    }
    SiHoldContext(queue->m_pContext, context.Get());
    SiHold(queue->m_pDevice, device.Get());
    // Swapping allocates nothing, so this step cannot fail now that the queue is registered.
    queue->m_properties.swap(given);
    SiSetEngine(queue, engine);
    SiSetError(errcodeRet, CL_SUCCESS);
    // The caller's handle is the wrapper's address, not the engine's queue. Each entry point that
    // forwards to the engine must therefore resolve the handle first and pass on m_pEngine.
    return reinterpret_cast<cl_command_queue>(queue);
}

}  // namespace

// Creates a queue for internal use (the performance-counter queue of the extension table).
cl_command_queue SiCreateQueueInternal(cl_context context,
                                       cl_device_id device,
                                       cl_command_queue_properties properties,
                                       cl_int* errcodeRet)
{
    // Skips the call prologue, so an internal queue adds no log line, advances no call count and
    // meets no injected failure.
    return CreateQueue(context, device, nullptr, true, properties, errcodeRet);
}

cl_command_queue CL_API_CALL SiCreateCommandQueue(cl_context context,
                                                  cl_device_id device,
                                                  cl_command_queue_properties properties,
                                                  cl_int* errcodeRet)
{
    // An injected failure returns NULL from here with its status in errcodeRet, before any
    // argument is checked.
    SI_ENTER_HANDLE(clCreateCommandQueue, errcodeRet, context, device);
    return CreateQueue(context, device, nullptr, true, properties, errcodeRet);
}

cl_command_queue CL_API_CALL SiCreateCommandQueueWithProperties(cl_context context,
                                                                cl_device_id device,
                                                                const cl_queue_properties* properties,
                                                                cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateCommandQueueWithProperties, errcodeRet, context, device);
    return CreateQueue(context, device, properties, false, 0, errcodeRet);
}

cl_int CL_API_CALL SiRetainCommandQueue(cl_command_queue handle)
{
    SI_ENTER(clRetainCommandQueue, handle);
    return SiRetainHandle(handle, SiKind::Queue);
}

// The flush happens only when the user count is 1, meaning this call drops the last user
// reference; at 2 it just decrements. It must come before the release, while the engine queue is
// still held.
cl_int CL_API_CALL SiReleaseCommandQueue(cl_command_queue handle)
{
    SI_ENTER(clReleaseCommandQueue, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    // Releasing a queue flushes it, as in every OpenCL implementation.
    if (queue->m_userRefs.load() == 1 && SI_ENGINE_FN(queue->m_pEngine, clFlush))
        SI_ENGINE_FN(queue->m_pEngine, clFlush)(static_cast<cl_command_queue>(queue->m_pEngine));
    // The flush status is discarded; the caller sees only the result of the release.
    return SiReleaseUser(queue.Get());
}

cl_int CL_API_CALL
SiGetCommandQueueInfo(cl_command_queue handle, cl_command_queue_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetCommandQueueInfo, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    // Context, device and reference count are answered from the wrapper, because the engine would
    // report its own handles and its own count.
    switch (name) {
    case CL_QUEUE_CONTEXT: return SiAnswerValue(reinterpret_cast<cl_context>(queue->m_pContext), size, value, ret);
    case CL_QUEUE_DEVICE: return SiAnswerValue(reinterpret_cast<cl_device_id>(queue->m_pDevice), size, value, ret);
    case CL_QUEUE_REFERENCE_COUNT: return SiAnswerValue(cl_uint(queue->m_userRefs.load()), size, value, ret);
    // A successful query whose answer is NULL, since no default on-device queue can exist.
    case CL_QUEUE_DEVICE_DEFAULT: return SiAnswerValue(static_cast<cl_command_queue>(nullptr), size, value, ret);
    case CL_QUEUE_PROPERTIES_ARRAY:
        return SiAnswer(queue->m_properties.data(), queue->m_properties.size() * sizeof(cl_queue_properties), size,
                        value, ret);
    // Everything else, such as CL_QUEUE_PROPERTIES, is asked of the engine with the engine's own
    // handle.
    default:
        return SiEngineInfo(&cl_icd_dispatch::clGetCommandQueueInfo, static_cast<cl_command_queue>(queue->m_pEngine),
                            name, size, value, ret);
    }
}

cl_int CL_API_CALL SiSetCommandQueueProperty(cl_command_queue handle,
                                             cl_command_queue_properties properties,
                                             cl_bool enable,
                                             cl_command_queue_properties* old)
{
    SI_ENTER(clSetCommandQueueProperty, handle);
    (void)properties;
    (void)enable;
    (void)old;
    // No property is ever changed and `old` is not written; the handle's liveness only selects
    // which error is returned.
    return SiIsLive(handle, SiKind::Queue) ? CL_INVALID_OPERATION : CL_INVALID_COMMAND_QUEUE;
}

cl_int CL_API_CALL SiFlush(cl_command_queue handle)
{
    SI_ENTER(clFlush, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    return SI_ENGINE_FN(queue->m_pEngine, clFlush)(static_cast<cl_command_queue>(queue->m_pEngine));
}

cl_int CL_API_CALL SiFinish(cl_command_queue handle)
{
    SI_ENTER(clFinish, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    // The engine call blocks until the queued commands complete, and `queue` stays in scope for
    // the whole wait.
    return SI_ENGINE_FN(queue->m_pEngine, clFinish)(static_cast<cl_command_queue>(queue->m_pEngine));
}

cl_int CL_API_CALL SiSetDefaultDeviceCommandQueue(cl_context context, cl_device_id device, cl_command_queue queue)
{
    SI_ENTER(clSetDefaultDeviceCommandQueue, context, device, queue);
    // The context is tested first, so when both handles are bad the caller gets
    // CL_INVALID_CONTEXT.
    if (!SiIsLive(context, SiKind::Context)) return CL_INVALID_CONTEXT;
    if (!SiIsLive(queue, SiKind::Queue)) return CL_INVALID_COMMAND_QUEUE;
    return CL_INVALID_OPERATION;  // no on-device queues
}
