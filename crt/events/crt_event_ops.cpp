// Event entry-point bodies: user events, callbacks, waiting, queries, retain and release.
#include "crt/events/crt_event_ops.h"

#include <cstring>
#include <new>

#include "crt/context/crt_context.h"
#include "crt/context/crt_queue.h"
#include "crt/events/crt_event.h"

namespace {

// One application callback, owned by its backend registration until its one call. It holds
// an internal reference on the event so the handle it reports stays a valid block.
struct CrtEventCallbackRecord {
    cl_event m_handle;
    void* m_userData;
    CrtEventNotify m_function;
    CrtEvent* m_event;
};

void CL_CALLBACK OnBackendEventCallback(cl_event /*backendEvent*/, cl_int status, void* userData)
{
    CrtEventCallbackRecord* record = static_cast<CrtEventCallbackRecord*>(userData);
    record->m_function(record->m_handle, status, record->m_userData);
    record->m_event->ReleaseInternal();
    delete record;
}

cl_event FailUserEvent(cl_int* errcodeRet, cl_int error, CrtUserEvent* event)
{
    if (event != nullptr) {
        event->ReleaseBackendEvents();
        event->ReleaseInternal();
    }
    if (errcodeRet != nullptr) *errcodeRet = error;
    return nullptr;
}

// Wait lists of up to this many events are waited on without a heap allocation.
constexpr cl_uint kInlineWaitEvents = 16;

}  // namespace

cl_event CreateUserEvent(cl_context context, cl_int* errcodeRet)
{
    CrtContext* shared = SharedContextOf(context);
    if (shared == nullptr) return FailUserEvent(errcodeRet, CL_INVALID_CONTEXT, nullptr);
    CrtUserEvent* event = new (std::nothrow) CrtUserEvent(shared);
    if (event == nullptr) return FailUserEvent(errcodeRet, CL_OUT_OF_HOST_MEMORY, nullptr);

    for (auto& item : shared->m_backendContexts) {
        cl_int status = CL_SUCCESS;
        const cl_event backendEvent = item.second.Icd()->clCreateUserEvent(item.first, &status);
        if (backendEvent == nullptr) {
            return FailUserEvent(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES, event);
        }
        try {
            event->m_backendUserEvents.emplace(item.first, backendEvent);
        } catch (const std::bad_alloc&) {
            IcdOf(backendEvent)->clReleaseEvent(backendEvent);
            return FailUserEvent(errcodeRet, CL_OUT_OF_HOST_MEMORY, event);
        }
    }
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return event->Publish();
}

cl_int SetUserEventStatus(cl_event event, cl_int executionStatus)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr || object->m_isUserEvent == 0) return CL_INVALID_EVENT;
    for (auto& item : static_cast<CrtUserEvent*>(object)->m_backendUserEvents) {
        const cl_int status = IcdOf(item.second)->clSetUserEventStatus(item.second, executionStatus);
        if (status != CL_SUCCESS) return status;
    }
    return CL_SUCCESS;
}

cl_int SetEventCallback(cl_event event, cl_int callbackType, CrtEventNotify notify, void* userData)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr) return CL_INVALID_EVENT;
    if (notify == nullptr) return CL_INVALID_VALUE;
    CrtEventCallbackRecord* record = new (std::nothrow) CrtEventCallbackRecord{event, userData, notify, object};
    if (record == nullptr) return CL_OUT_OF_HOST_MEMORY;
    object->RetainInternal();
    const cl_event target = object->TargetEvent();
    const cl_int status = IcdOf(target)->clSetEventCallback(target, callbackType, OnBackendEventCallback, record);
    if (status != CL_SUCCESS) {
        object->ReleaseInternal();
        delete record;
    }
    return status;
}

cl_int WaitForEvents(cl_uint numEvents, const cl_event* eventList)
{
    if (numEvents == 0 || eventList == nullptr) return CL_INVALID_VALUE;
    for (cl_uint i = 0; i < numEvents; ++i) {
        if (EventOf(eventList[i]) == nullptr) return CL_INVALID_EVENT;
    }
    CrtContext* context = EventOf(eventList[0])->GetContext();
    for (cl_uint i = 1; i < numEvents; ++i) {
        if (EventOf(eventList[i])->GetContext() != context) return CL_INVALID_CONTEXT;
    }
    context->FlushHostQueues();

    cl_event inlineEvents[kInlineWaitEvents];
    cl_event* backendEvents = inlineEvents;
    if (numEvents > kInlineWaitEvents) {
        backendEvents = new (std::nothrow) cl_event[numEvents];
        if (backendEvents == nullptr) return CL_OUT_OF_HOST_MEMORY;
    }
    cl_int result = CL_SUCCESS;
    // Backend by backend, in backend-context order; each waits on its own events only.
    for (auto& item : context->m_backendContexts) {
        cl_uint count = 0;
        for (cl_uint i = 0; i < numEvents; ++i) {
            const CrtEvent* event = EventOf(eventList[i]);
            if (event->m_isUserEvent != 0) {
                const cl_event counterpart = static_cast<const CrtUserEvent*>(event)->BackendUserEventFor(item.first);
                if (counterpart != nullptr) backendEvents[count++] = counterpart;
            } else if (ExecutingBackendContext(event) == item.first) {
                backendEvents[count++] = event->m_backendEvent;
            }
        }
        if (count == 0) continue;
        result = IcdOf(backendEvents[0])->clWaitForEvents(count, backendEvents);
        if (result != CL_SUCCESS) break;
    }
    if (backendEvents != inlineEvents) delete[] backendEvents;
    return result;
}

cl_int GetEventInfo(cl_event event, cl_event_info paramName, size_t paramValueSize, void* paramValue,
                    size_t* paramValueSizeRet)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr) return CL_INVALID_EVENT;
    const cl_event target = object->TargetEvent();
    const cl_int status =
        IcdOf(target)->clGetEventInfo(target, paramName, paramValueSize, paramValue, paramValueSizeRet);
    if (status != CL_SUCCESS || paramValue == nullptr) return status;
    switch (paramName) {
    case CL_EVENT_CONTEXT: {
        const cl_context context = object->GetContext()->Handle();
        std::memcpy(paramValue, &context, sizeof(context));
        break;
    }
    case CL_EVENT_COMMAND_QUEUE:
        if (object->m_isUserEvent == 0) {
            const cl_command_queue queue = object->m_queue->Handle();
            std::memcpy(paramValue, &queue, sizeof(queue));
        }
        break;
    case CL_EVENT_REFERENCE_COUNT: {
        const cl_uint count = static_cast<cl_uint>(object->UserRefs());
        std::memcpy(paramValue, &count, sizeof(count));
        break;
    }
    default:
        break;
    }
    return status;
}

cl_int GetEventProfilingInfo(cl_event event, cl_profiling_info paramName, size_t paramValueSize, void* paramValue,
                             size_t* paramValueSizeRet)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr) return CL_INVALID_EVENT;
    const cl_event target = object->TargetEvent();
    return IcdOf(target)->clGetEventProfilingInfo(target, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

cl_int RetainEvent(cl_event event)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr) return CL_INVALID_EVENT;
    object->Retain();
    return CL_SUCCESS;
}

cl_int ReleaseEvent(cl_event event)
{
    CrtEvent* object = EventOf(event);
    if (object == nullptr) return CL_INVALID_EVENT;
    object->RetainInternal();
    if (object->Release() == 0) {
        object->ReleaseBackendEvents();
        // The handle block stays until the object goes; from now on it names no event.
        object->m_handle->m_object = nullptr;
    }
    object->ReleaseInternal();
    return CL_SUCCESS;
}
