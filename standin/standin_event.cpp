// Event entry points: engine events behind stand-in handles, user events, callbacks delivered
// with the stand-in's handle, markers, barriers and waits.
#include "standin_api.h"
#include "standin_enqueue.h"

#include <deque>
#include <unordered_set>

namespace {

using EventNotify = void(CL_CALLBACK*)(cl_event, cl_int, void*);

// An event callback in flight. Whoever claims it first (the engine calling back, or the scan
// after a failed user event) calls the application and lets go of the event; the record itself
// lives until neither the engine nor a scan can still reach it.
struct EventCallback {
    SiEvent* m_pEvent;  // internal ref until the callback has run
    cl_event m_engine;  // engine retain until the callback has run
    EventNotify m_pFunction;
    void* m_pUserData;
    // Both sides exchange this to true, and the one that reads back false delivers. This keeps the
    // application's callback from running twice.
    std::atomic<bool> m_claimed{false};
    // The initial 1 is the share of the engine's registration; a scan adds one for as long as the
    // record is in its snapshot.
    std::atomic<int> m_refs{1};
};

// Callbacks registered and not yet run, and those run by a scan (the engine may still call back).
struct PendingCallbacks {
    // Guards both sets. It is held for set changes and for taking the snapshot, but not while the
    // application's callback runs, so that callback can itself register another one.
    std::mutex m_lock;
    std::unordered_set<EventCallback*> m_live;
    std::unordered_set<EventCallback*> m_fired;
};

PendingCallbacks& Pending()
{
    // Never deleted, so an engine thread that calls back while the process shuts down still finds
    // the sets and their lock.
    static PendingCallbacks* pending = new PendingCallbacks();
    return *pending;
}

void Unref(EventCallback* callback)
{
    if (callback->m_refs.fetch_sub(1) == 1) delete callback;
}

// Runs the application's callback once, then releases what the record held.
void Deliver(EventCallback* callback, cl_int status)
{
    // A callback of the stand-in's own (no stand-in event) gets the engine event.
    cl_event handle = callback->m_pEvent ? reinterpret_cast<cl_event>(callback->m_pEvent) : callback->m_engine;
    callback->m_pFunction(handle, status, callback->m_pUserData);
    SI_ENGINE_FN(callback->m_engine, clReleaseEvent)(callback->m_engine);
    if (callback->m_pEvent) SiDropInternal(callback->m_pEvent);
}

void CL_CALLBACK EventTrampoline(cl_event, cl_int status, void* data)
{
    auto* callback = static_cast<EventCallback*>(data);
    PendingCallbacks& pending = Pending();
    if (callback->m_claimed.exchange(true)) {
        // A scan delivered it already.
        std::lock_guard<std::mutex> guard(pending.m_lock);
        if (pending.m_fired.erase(callback)) Unref(callback);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(pending.m_lock);
        pending.m_live.erase(callback);
    }
    // The engine calls back at once, with CL_COMPLETE, on an event that had already failed
    // when the callback was registered: the application is told the event's real status.
    cl_int state = CL_COMPLETE;
    auto query = SI_ENGINE_FN(callback->m_engine, clGetEventInfo);
    if (status >= 0 && query &&
        query(callback->m_engine, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr) == CL_SUCCESS &&
        state < 0)
        status = state;
    Deliver(callback, status);
    Unref(callback);
}

// The engine runs no callback for events that end with an error status; after a user event is
// set to an error, deliver the callbacks of every event that has ended so.
void DeliverFailedCallbacks()
{
    PendingCallbacks& pending = Pending();
    std::vector<EventCallback*> snapshot;
    {
        std::lock_guard<std::mutex> guard(pending.m_lock);
        for (EventCallback* callback : pending.m_live) {
            callback->m_refs.fetch_add(1);
            snapshot.push_back(callback);
        }
    }
    for (EventCallback* callback : snapshot) {
        cl_int status = CL_COMPLETE;
        auto query = SI_ENGINE_FN(callback->m_engine, clGetEventInfo);
        if (query &&
            query(callback->m_engine, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) ==
                CL_SUCCESS &&
            status < 0 && !callback->m_claimed.exchange(true)) {
            {
                std::lock_guard<std::mutex> guard(pending.m_lock);
                pending.m_live.erase(callback);
                pending.m_fired.insert(callback);  // keeps the share of the engine's registration
            }
            Deliver(callback, status);
        }
        Unref(callback);
    }
}

// The engine status of an engine event; CL_COMPLETE when it cannot be asked.
cl_int EngineStatus(cl_event engine)
{
    cl_int status = CL_COMPLETE;
    auto query = SI_ENGINE_FN(engine, clGetEventInfo);
    if (!query || query(engine, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr) != CL_SUCCESS)
        return CL_COMPLETE;
    return status;
}

// Engine events of markers and barriers, each held by the stand-in while the engine may still
// reach it. The engine (PoCL) updates the event of a marker or barrier when a failure reaches
// it through its wait list or its queue, also after the failure shows in its status, and ends
// the process when nobody holds that event any more. An event that completed is let go; one
// that ended with an error stays held.
struct KeptEvents {
    std::mutex m_lock;
    std::deque<cl_event> m_pending;  // not seen ended yet, oldest first
    std::vector<cl_event> m_failed;  // ended with an error: held for good
};

KeptEvents& Kept()
{
    static KeptEvents* kept = new KeptEvents();
    return *kept;
}

// Looks at a few of the oldest kept events (a fixed number, so a marker costs the same
// however many are in flight): those completed are let go, those failed move aside, the
// others go to the back. Each call looks at more than the one event it adds, so the list
// stays as long as the commands still in flight.
void ReleaseCompletedEvents()
{
    constexpr int kLooksPerCall = 4;
    KeptEvents& kept = Kept();
    cl_event completed[kLooksPerCall];
    int released = 0;
    {
        std::lock_guard<std::mutex> guard(kept.m_lock);
        for (int i = 0; i < kLooksPerCall && !kept.m_pending.empty(); ++i) {
            const cl_event engine = kept.m_pending.front();
            const cl_int status = EngineStatus(engine);
            try {
                if (status < 0)
                    kept.m_failed.push_back(engine);
                else if (status != CL_COMPLETE)
                    kept.m_pending.push_back(engine);
            } catch (...) {
                return;  // still at the front: looked at again next time
            }
            kept.m_pending.pop_front();
            if (status == CL_COMPLETE) completed[released++] = engine;
        }
    }
    for (int i = 0; i < released; ++i) SI_ENGINE_FN(completed[i], clReleaseEvent)(completed[i]);
}

// Takes a reference on the engine event of a marker or barrier and keeps it until the
// command has completed.
void KeepUntilCompleted(cl_event engine)
{
    ReleaseCompletedEvents();
    SI_ENGINE_FN(engine, clRetainEvent)(engine);
    KeptEvents& kept = Kept();
    try {
        std::lock_guard<std::mutex> guard(kept.m_lock);
        kept.m_pending.push_back(engine);
    } catch (...) {
        SI_ENGINE_FN(engine, clReleaseEvent)(engine);
    }
}

// A marker or a barrier (the engine slot given) after a wait list of engine events.
template <typename Enqueue>
cl_int EnqueueEngineSyncPoint(Enqueue cl_icd_dispatch::*slot,
                              const SiRef<SiQueue>& queue,
                              cl_uint count,
                              const cl_event* engineWaits,
                              cl_event* event)
{
    const Enqueue enqueue = SiIcdOf(queue->m_pEngine)->*slot;
    if (!enqueue) return CL_INVALID_OPERATION;
    cl_event engineEvent = nullptr;
    const cl_int status = enqueue(SiEngineQueue(queue), count, engineWaits, &engineEvent);
    return SiFinishSyncPoint(status, engineEvent, queue.Get(), event);
}

// A marker or a barrier (the engine slot given) after the wait list of stand-in events.
template <typename Enqueue>
cl_int EnqueueSyncPoint(Enqueue cl_icd_dispatch::*slot,
                        cl_command_queue handle,
                        cl_uint count,
                        const cl_event* waits,
                        cl_event* event)
{
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    SiWaitList list;
    const cl_int status = list.Translate(count, waits);
    if (status != CL_SUCCESS) return status;
    return EnqueueEngineSyncPoint(slot, queue, list.Count(), list.Data(), event);
}

}  // namespace

cl_int SiWaitList::Translate(cl_uint count, const cl_event* events)
{
    if ((count == 0) != (events == nullptr)) return CL_INVALID_EVENT_WAIT_LIST;
    SiLogWaitList(count, events);
    for (cl_uint i = 0; i < count; ++i) {
        SiRef<SiEvent> event(events[i], SiKind::Event);
        if (!event) return CL_INVALID_EVENT_WAIT_LIST;
        m_engine.push_back(static_cast<cl_event>(event->m_pEngine));
        m_refs.push_back(std::move(event));
    }
    return CL_SUCCESS;
}

cl_int SiTranslateMemList(cl_uint count,
                          const cl_mem* objects,
                          std::vector<cl_mem>& engine,
                          std::vector<SiRef<SiMem>>& refs)
{
    for (cl_uint i = 0; i < count; ++i) {
        SiRef<SiMem> mem(objects[i], SiKind::Mem);
        if (!mem) return CL_INVALID_MEM_OBJECT;
        engine.push_back(static_cast<cl_mem>(mem->m_pEngine));
        refs.push_back(std::move(mem));
    }
    return CL_SUCCESS;
}

SiEvent* SiWrapEvent(cl_event engine, SiContext* context, SiQueue* queue)
{
    SiEvent* event = new (std::nothrow) SiEvent();
    if (!event || !SiRegister(event)) {
        delete event;
        SI_ENGINE_FN(engine, clReleaseEvent)(engine);
        return nullptr;
    }
    SiHoldContext(event->m_pContext, context);
    SiHold(event->m_pQueue, queue);
    SiSetEngine(event, engine);
    return event;
}

void SiKeepUntilCompleted(cl_event engine)
{
    KeepUntilCompleted(engine);
}

cl_int SiFinishEnqueue(cl_int status, cl_event engineEvent, SiQueue* queue, cl_event* event)
{
    if (status != CL_SUCCESS || !event) return status;
    SiEvent* wrapped = SiWrapEvent(engineEvent, queue->m_pContext, queue);
    if (!wrapped) return CL_OUT_OF_HOST_MEMORY;
    *event = reinterpret_cast<cl_event>(wrapped);
    return CL_SUCCESS;
}

cl_int SiFinishSyncPoint(cl_int status, cl_event engineEvent, SiQueue* queue, cl_event* event)
{
    if (status != CL_SUCCESS) return status;
    KeepUntilCompleted(engineEvent);
    if (!event) {
        SI_ENGINE_FN(engineEvent, clReleaseEvent)(engineEvent);
        return CL_SUCCESS;
    }
    return SiFinishEnqueue(status, engineEvent, queue, event);
}

cl_int CL_API_CALL SiWaitForEvents(cl_uint count, const cl_event* events)
{
    SI_ENTER(clWaitForEvents, count ? events[0] : nullptr);
    if (count == 0 || !events) return CL_INVALID_VALUE;
    SiWaitList list;
    if (list.Translate(count, events) != CL_SUCCESS) return CL_INVALID_EVENT;
    SI_ENGINE_OR_FAIL(wait, list.Data()[0], clWaitForEvents);
    return wait(list.Count(), list.Data());
}

cl_int CL_API_CALL SiGetEventInfo(cl_event handle, cl_event_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetEventInfo, handle);
    SiRef<SiEvent> event(handle, SiKind::Event);
    if (!event) return CL_INVALID_EVENT;
    switch (name) {
    case CL_EVENT_COMMAND_QUEUE:
        return SiAnswerValue(reinterpret_cast<cl_command_queue>(event->m_pQueue), size, value, ret);
    case CL_EVENT_CONTEXT: return SiAnswerValue(reinterpret_cast<cl_context>(event->m_pContext), size, value, ret);
    case CL_EVENT_REFERENCE_COUNT: return SiAnswerValue(cl_uint(event->m_userRefs.load()), size, value, ret);
    case CL_EVENT_COMMAND_TYPE:
        if (event->m_commandType != 0) return SiAnswerValue(event->m_commandType, size, value, ret);
        return SiEngineInfo(&cl_icd_dispatch::clGetEventInfo, static_cast<cl_event>(event->m_pEngine), name, size,
                            value, ret);
    default:
        return SiEngineInfo(&cl_icd_dispatch::clGetEventInfo, static_cast<cl_event>(event->m_pEngine), name, size,
                            value, ret);
    }
}

cl_int CL_API_CALL SiRetainEvent(cl_event handle)
{
    SI_ENTER(clRetainEvent, handle);
    return SiRetainHandle(handle, SiKind::Event);
}

cl_int CL_API_CALL SiReleaseEvent(cl_event handle)
{
    SI_ENTER(clReleaseEvent, handle);
    return SiReleaseHandle(handle, SiKind::Event);
}

cl_int CL_API_CALL
SiGetEventProfilingInfo(cl_event handle, cl_profiling_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetEventProfilingInfo, handle);
    SiRef<SiEvent> event(handle, SiKind::Event);
    if (!event) return CL_INVALID_EVENT;
    if (!event->m_pQueue) return CL_PROFILING_INFO_NOT_AVAILABLE;
    return SiEngineInfo(&cl_icd_dispatch::clGetEventProfilingInfo, static_cast<cl_event>(event->m_pEngine), name, size,
                        value, ret);
}

cl_event CL_API_CALL SiCreateUserEvent(cl_context handle, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateUserEvent, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) {
        SiSetError(errcodeRet, CL_INVALID_CONTEXT);
        return nullptr;
    }
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateUserEvent);
    if (!create) {
        SiSetError(errcodeRet, CL_INVALID_OPERATION);
        return nullptr;
    }
    cl_int status = CL_SUCCESS;
    cl_event engine = create(static_cast<cl_context>(context->m_pEngine), &status);
    if (!engine) {
        // An engine that returns no event but also reports no error must not look like a success,
        // so a general code is used then.
        SiSetError(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
        return nullptr;
    }
    // The null queue marks this as a user event: it lets SiSetUserEventStatus accept it and makes
    // the profiling query refuse it.
    SiEvent* event = SiWrapEvent(engine, context.Get(), nullptr);
    SiSetError(errcodeRet, event ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY);
    return reinterpret_cast<cl_event>(event);
}

cl_int CL_API_CALL SiSetUserEventStatus(cl_event handle, cl_int status)
{
    SI_ENTER(clSetUserEventStatus, handle);
    SiRef<SiEvent> event(handle, SiKind::Event);
    if (!event || event->m_pQueue) return CL_INVALID_EVENT;
    SI_ENGINE_OR_FAIL(set, event->m_pEngine, clSetUserEventStatus);
    cl_int result = set(static_cast<cl_event>(event->m_pEngine), status);
    if (result == CL_SUCCESS && status < 0) DeliverFailedCallbacks();
    return result;
}

cl_int CL_API_CALL SiSetEventCallback(cl_event handle, cl_int type, EventNotify notify, void* userData)
{
    SI_ENTER(clSetEventCallback, handle);
    SiRef<SiEvent> event(handle, SiKind::Event);
    if (!event) return CL_INVALID_EVENT;
    return SiRegisterEventCallback(event.Get(), type, notify, userData);
}

namespace {

// `event` NULL: a callback of the stand-in's own on an engine event.
cl_int RegisterCallback(SiEvent* event, cl_event engine, cl_int type, EventNotify notify, void* userData)
{
    if (!notify || (type != CL_SUBMITTED && type != CL_RUNNING && type != CL_COMPLETE)) return CL_INVALID_VALUE;
    SI_ENGINE_OR_FAIL(set, engine, clSetEventCallback);
    auto* callback = new (std::nothrow) EventCallback();
    if (!callback) return CL_OUT_OF_HOST_MEMORY;
    callback->m_pEvent = event;
    callback->m_engine = engine;
    callback->m_pFunction = notify;
    callback->m_pUserData = userData;
    PendingCallbacks& pending = Pending();
    try {
        std::lock_guard<std::mutex> guard(pending.m_lock);
        pending.m_live.insert(callback);
    } catch (...) {
        delete callback;
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (event) SiAddInternal(event);
    SI_ENGINE_FN(engine, clRetainEvent)(engine);
    cl_int status = set(engine, type, &EventTrampoline, callback);
    if (status != CL_SUCCESS) {
        {
            std::lock_guard<std::mutex> guard(pending.m_lock);
            pending.m_live.erase(callback);
        }
        SI_ENGINE_FN(engine, clReleaseEvent)(engine);
        if (event) SiDropInternal(event);
        delete callback;
        return status;
    }
    cl_int state = CL_COMPLETE;
    auto query = SI_ENGINE_FN(engine, clGetEventInfo);
    if (query && query(engine, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr) == CL_SUCCESS &&
        state < 0)
        DeliverFailedCallbacks();  // registered on an event that has already failed
    return status;
}

}  // namespace

cl_int SiRegisterEventCallback(SiEvent* event, cl_int type, EventNotify notify, void* userData)
{
    return RegisterCallback(event, static_cast<cl_event>(event->m_pEngine), type, notify, userData);
}

void SiDeliverFailedCallbacks()
{
    DeliverFailedCallbacks();
}

cl_int SiRegisterEngineCallback(cl_event engine, EventNotify notify, void* userData)
{
    return RegisterCallback(nullptr, engine, CL_COMPLETE, notify, userData);
}

cl_int CL_API_CALL SiEnqueueMarkerWithWaitList(cl_command_queue handle,
                                               cl_uint count,
                                               const cl_event* waits,
                                               cl_event* event)
{
    SI_ENTER(clEnqueueMarkerWithWaitList, handle);
    return EnqueueSyncPoint(&cl_icd_dispatch::clEnqueueMarkerWithWaitList, handle, count, waits, event);
}

cl_int CL_API_CALL SiEnqueueBarrierWithWaitList(cl_command_queue handle,
                                                cl_uint count,
                                                const cl_event* waits,
                                                cl_event* event)
{
    SI_ENTER(clEnqueueBarrierWithWaitList, handle);
    return EnqueueSyncPoint(&cl_icd_dispatch::clEnqueueBarrierWithWaitList, handle, count, waits, event);
}

cl_int CL_API_CALL SiEnqueueMarker(cl_command_queue handle, cl_event* event)
{
    SI_ENTER(clEnqueueMarker, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    if (!event) return CL_INVALID_VALUE;
    return EnqueueEngineSyncPoint(&cl_icd_dispatch::clEnqueueMarkerWithWaitList, queue, 0, nullptr, event);
}

cl_int CL_API_CALL SiEnqueueWaitForEvents(cl_command_queue handle, cl_uint count, const cl_event* waits)
{
    SI_ENTER(clEnqueueWaitForEvents, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    if (count == 0 || !waits) return CL_INVALID_VALUE;
    SiWaitList list;
    if (list.Translate(count, waits) != CL_SUCCESS) return CL_INVALID_EVENT;
    // An event that has already failed has ended, as clWaitForEvents counts it: there is
    // nothing to wait for (the engine would never run a command waiting on it).
    std::vector<cl_event> pending;
    for (cl_uint i = 0; i < list.Count(); ++i) {
        if (EngineStatus(list.Data()[i]) >= CL_COMPLETE) pending.push_back(list.Data()[i]);
    }
    if (pending.empty()) return CL_SUCCESS;
    return EnqueueEngineSyncPoint(&cl_icd_dispatch::clEnqueueBarrierWithWaitList, queue,
                                  static_cast<cl_uint>(pending.size()), pending.data(), nullptr);
}

cl_int CL_API_CALL SiEnqueueBarrier(cl_command_queue handle)
{
    SI_ENTER(clEnqueueBarrier, handle);
    SiRef<SiQueue> queue(handle, SiKind::Queue);
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    return EnqueueEngineSyncPoint(&cl_icd_dispatch::clEnqueueBarrierWithWaitList, queue, 0, nullptr, nullptr);
}
