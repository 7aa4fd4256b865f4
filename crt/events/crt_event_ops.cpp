// Event entry-point bodies: user events, callbacks, waiting, queries, retain and release.
#include "crt/events/crt_event_ops.h"

#include <cstring>
#include <new>

#include "crt/context/crt_context.h"
#include "crt/context/crt_queue.h"
#include "crt/events/crt_enqueue_frame.h"
#include "crt/events/crt_event.h"

namespace {

// One application callback, owned by its backend registration until its one call. It holds
// the event so the handle it reports stays a valid block.
struct CrtEventCallbackRecord {
    CrtRef<CrtEvent> m_event;
    void* m_userData;
    CrtEventNotify m_function;
};

void CL_CALLBACK OnBackendEventCallback(cl_event /*backendEvent*/, cl_int status, void* userData)
{
    CrtEventCallbackRecord* record = static_cast<CrtEventCallbackRecord*>(userData);
    record->m_function(record->m_event->Handle(), status, record->m_userData);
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

}  // namespace

cl_event CreateUserEvent(CrtContext& context, cl_int* errcodeRet)
{
    CrtContext* shared = &context;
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
    event->m_pSettled.reset(new (std::nothrow) std::atomic<uint8_t>[event->m_backendUserEvents.size()]());
    if (event->m_pSettled == nullptr) return FailUserEvent(errcodeRet, CL_OUT_OF_HOST_MEMORY, event);
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    event->Publish();
    return event->Handle();
}

cl_int SetUserEventStatus(CrtUserEvent& event, cl_int executionStatus)
{
    // Every backend counterpart is set, even after one refused, and a counterpart is set
    // only once: a retry after a partial failure finishes the ones still pending, so no
    // backend's commands are left waiting on a counterpart that never completes. The first
    // refusal is reported; setting a status again once all are set is refused. A counterpart
    // is claimed before its backend call and given back when the backend refuses.
    cl_int result = CL_INVALID_OPERATION;
    bool refused = false;
    size_t index = 0;
    for (auto& item : event.m_backendUserEvents) {
        std::atomic<uint8_t>& settled = event.m_pSettled[index++];
        if (settled.exchange(1, std::memory_order_acq_rel) != 0) continue;
        const cl_int status = IcdOf(item.second)->clSetUserEventStatus(item.second, executionStatus);
        if (status == CL_SUCCESS) {
            if (!refused) result = CL_SUCCESS;
            continue;
        }
        settled.store(0, std::memory_order_release);
        if (!refused) result = status;
        refused = true;
    }
    return result;
}

cl_int SetEventCallback(CrtEvent& event, cl_int callbackType, CrtEventNotify notify, void* userData)
{
    if (notify == nullptr) return CL_INVALID_VALUE;
    CrtEventCallbackRecord* record =
        new (std::nothrow) CrtEventCallbackRecord{CrtRef<CrtEvent>(&event), userData, notify};
    if (record == nullptr) return CL_OUT_OF_HOST_MEMORY;
    const cl_event target = event.TargetEvent();
    const cl_int status = IcdOf(target)->clSetEventCallback(target, callbackType, OnBackendEventCallback, record);
    if (status != CL_SUCCESS) delete record;
    return status;
}

cl_int WaitForEvents(cl_uint numEvents, const cl_event* eventList)
{
    if (numEvents == 0 || eventList == nullptr) return CL_INVALID_VALUE;
    // Events of a pass-through context, handed over by an application linked to the runtime.
    if (IsBackendHandle(eventList[0])) {
        return IcdOf(eventList[0])->clWaitForEvents(numEvents, eventList);
    }
    for (cl_uint i = 0; i < numEvents; ++i) {
        if (EventOf(eventList[i]) == nullptr) return CL_INVALID_EVENT;
    }
    CrtContext* context = EventOf(eventList[0])->GetContext();
    for (cl_uint i = 1; i < numEvents; ++i) {
        if (EventOf(eventList[i])->GetContext() != context) return CL_INVALID_CONTEXT;
    }
    context->FlushHostQueues();

    cl_event inlineEvents[kCrtInlineWaitEvents];
    cl_event* backendEvents = inlineEvents;
    if (numEvents > kCrtInlineWaitEvents) {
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

cl_int GetEventInfo(CrtEvent& event,
                    cl_event_info paramName,
                    size_t paramValueSize,
                    void* paramValue,
                    size_t* paramValueSizeRet)
{
    CrtEvent* object = &event;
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
    default: break;
    }
    return status;
}

cl_int GetEventProfilingInfo(CrtEvent& event,
                             cl_profiling_info paramName,
                             size_t paramValueSize,
                             void* paramValue,
                             size_t* paramValueSizeRet)
{
    const cl_event target = event.TargetEvent();
    return IcdOf(target)->clGetEventProfilingInfo(target, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

cl_int RetainEvent(CrtEvent& event)
{
    event.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseEvent(CrtEvent& event)
{
    ReleaseUserReference(event, [&] { return event.ReleaseBackendEvents(); });
    return CL_SUCCESS;
}
