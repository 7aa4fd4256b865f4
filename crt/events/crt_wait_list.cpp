// Translation of an application wait list into events of the executing backend, with one
// bridge user event per command standing for every event of the other backends.
#include <atomic>
#include <new>

#include "crt/context/crt_context.h"
#include "crt/events/crt_enqueue_frame.h"

// Shared by one translation and the completion callbacks registered on its foreign events.
// The bridge user event carries one reference for the record (released by whoever brings
// the pending count to zero, who also frees the record) besides the one of the CrtWaitList.
//
// The pending count starts at the length of the wait list, an upper bound of the foreign
// occurrences, plus one for the command itself. Each registered callback takes one off;
// the translation takes off the part that got no callback and the command's one once the
// command is enqueued (or the translation failed). So the count reaches zero exactly once,
// after the last registered callback and the enqueue, whatever their order and whether a
// registration failed.
//
// The bridge ends with CL_COMPLETE, or with the first negative status among the foreign
// events, so the waiting command terminates exactly as it would behind a failed event of
// its own backend.
struct CrtBridgeRecord {
    cl_event m_bridgeEvent = nullptr;
    std::atomic<uint32_t> m_pending{0};
    std::atomic<cl_int> m_status{CL_COMPLETE};
};

namespace {

// Sets the bridge's status, releases the record's reference and frees the record; returns
// the status the bridge was given.
cl_int CompleteBridge(CrtBridgeRecord* record)
{
    const cl_event bridge = record->m_bridgeEvent;
    const cl_icd_dispatch* table = IcdOf(bridge);
    cl_int status = record->m_status.load(std::memory_order_acquire);
    const cl_int refused = table->clSetUserEventStatus(bridge, status);
    if (refused != CL_SUCCESS) {
        // A bridge left pending would keep the waiting command, and every clFinish or
        // blocking call behind it, waiting forever: it terminates with an error instead.
        if (status >= 0) status = refused < 0 ? refused : CL_OUT_OF_RESOURCES;
        table->clSetUserEventStatus(bridge, status);
    }
    table->clReleaseEvent(bridge);
    delete record;
    return status;
}

// Takes `count` off the pending count; the caller that reaches zero completes the bridge
// and frees the record. The record must not be touched after this call. Returns the status
// the bridge was completed with here, or 1 when it is still pending.
cl_int SettleBridge(CrtBridgeRecord* record, uint32_t count)
{
    if (count == 0) return 1;
    if (record->m_pending.fetch_sub(count, std::memory_order_acq_rel) != count) return 1;
    return CompleteBridge(record);
}

void CL_CALLBACK OnForeignEventComplete(cl_event /*backendEvent*/, cl_int status, void* userData)
{
    CrtBridgeRecord* record = static_cast<CrtBridgeRecord*>(userData);
    if (status < 0) {
        cl_int expected = CL_COMPLETE;
        record->m_status.compare_exchange_strong(expected, status, std::memory_order_acq_rel);
    }
    SettleBridge(record, 1);
}

// The translation's share of the pending count once `registered` callbacks hold theirs:
// the events that got no callback, and the command's own one.
uint32_t TranslationShare(cl_uint numEvents, uint32_t registered)
{
    return numEvents - registered + 1;
}

// The translation's part of a bridge (m_bridgeShare): hands the record over to its
// registered callbacks. Returns what SettleBridge returns (1 when there is no bridge).
cl_int EndBridge(CrtWaitList& list)
{
    if (list.m_pBridge == nullptr) return 1;
    CrtBridgeRecord* record = list.m_pBridge;
    const uint32_t share = list.m_bridgeShare;
    list.m_pBridge = nullptr;
    list.m_bridgeShare = 0;
    return SettleBridge(record, share);
}

// The list lets go of its reference on the bridge user event, when it holds one.
void DropBridgeEvent(CrtWaitList& list)
{
    if (list.m_holdsBridge != 0) {
        IcdOf(list.m_bridgeEvent)->clReleaseEvent(list.m_bridgeEvent);
        list.m_holdsBridge = 0;
    }
    list.m_bridgeEvent = nullptr;
}

// Undoes a translation that failed: the bridge goes once its registered callbacks have run
// (at once when there are none), and the list lets go of its reference.
cl_int FailTranslation(CrtWaitList& list, cl_uint numEvents, uint32_t registered, cl_int error)
{
    list.m_bridgeShare = TranslationShare(numEvents, registered);
    EndBridge(list);
    DropBridgeEvent(list);
    return error;
}

// The bridge for a translation: record and bridge user event, created on the executing
// backend context. CL_SUCCESS or the translation's error.
cl_int MakeBridge(CrtWaitList& list, CrtQueue* queue, cl_context executing, cl_uint numEvents)
{
    CrtBridgeRecord* record = new (std::nothrow) CrtBridgeRecord;
    if (record == nullptr) return CL_OUT_OF_HOST_MEMORY;
    cl_int status = CL_SUCCESS;
    const cl_event bridge = IcdOf(queue->m_backendQueue)->clCreateUserEvent(executing, &status);
    if (bridge == nullptr) {
        delete record;
        return CL_OUT_OF_RESOURCES;
    }
    record->m_bridgeEvent = bridge;
    record->m_pending.store(TranslationShare(numEvents, 0), std::memory_order_relaxed);
    list.m_pBridge = record;
    list.m_bridgeEvent = bridge;
    if (IcdOf(bridge)->clRetainEvent(bridge) != CL_SUCCESS) return CL_OUT_OF_RESOURCES;
    list.m_holdsBridge = 1;
    return CL_SUCCESS;
}

}  // namespace

cl_int TranslateWaitList(CrtWaitList& list,
                         CrtQueue* queue,
                         cl_uint numEvents,
                         const cl_event* events,
                         bool blocking,
                         cl_uint* outCount,
                         const cl_event** outArray)
{
    *outCount = 0;
    *outArray = nullptr;
    if ((events != nullptr) != (numEvents != 0)) return CL_INVALID_EVENT_WAIT_LIST;
    if (numEvents == 0) return CL_SUCCESS;

    // Every entry is checked before anything is created; a malformed entry outranks an
    // event of another context. The translated array keeps the events looked up here for
    // the second pass: entry i holds the CrtEvent of events[i]. That pass reads entry i
    // before it writes, and it writes at most one entry per event, never beyond i, so no
    // entry is overwritten before it is read. When a long list's array cannot be allocated
    // yet, the events are checked without being kept and the allocation is retried after
    // the checks, so a wait-list error still comes before an allocation failure.
    list.m_pTranslated = numEvents <= kCrtInlineWaitEvents ? list.m_inline : new (std::nothrow) cl_event[numEvents];
    const bool keep = list.m_pTranslated != nullptr;
    CrtContext* context = queue->m_context;
    bool otherContext = false;
    for (cl_uint i = 0; i < numEvents; ++i) {
        CrtEvent* event = EventOf(events[i]);
        if (event == nullptr) return CL_INVALID_EVENT_WAIT_LIST;
        if (keep) list.m_pTranslated[i] = reinterpret_cast<cl_event>(event);
        otherContext = otherContext || event->GetContext() != context;
    }
    if (otherContext) return CL_INVALID_CONTEXT;
    if (!keep) {
        list.m_pTranslated = new (std::nothrow) cl_event[numEvents];
        if (list.m_pTranslated == nullptr) return CL_OUT_OF_HOST_MEMORY;
    }

    const cl_context executing = queue->m_backendContext;
    uint32_t registered = 0;
    cl_uint count = 0;
    for (cl_uint i = 0; i < numEvents; ++i) {
        const CrtEvent* event = keep ? reinterpret_cast<const CrtEvent*>(list.m_pTranslated[i]) : EventOf(events[i]);
        if (event == nullptr) return FailTranslation(list, numEvents, registered, CL_INVALID_EVENT_WAIT_LIST);
        if (event->m_isUserEvent != 0) {
            const cl_event counterpart = static_cast<const CrtUserEvent*>(event)->BackendUserEventFor(executing);
            if (counterpart == nullptr) {
                return FailTranslation(list, numEvents, registered, CL_INVALID_EVENT_WAIT_LIST);
            }
            list.m_pTranslated[count++] = counterpart;
            continue;
        }
        if (event->m_backendContext == executing) {
            list.m_pTranslated[count++] = event->m_backendEvent;
            continue;
        }
        // A foreign event: the first one makes the bridge and takes its place.
        if (list.m_bridgeEvent == nullptr) {
            const cl_int status = MakeBridge(list, queue, executing, numEvents);
            if (status != CL_SUCCESS) return FailTranslation(list, numEvents, registered, status);
            list.m_pTranslated[count++] = list.m_bridgeEvent;
        }
        const cl_int status =
            IcdOf(event->m_backendEvent)
                ->clSetEventCallback(event->m_backendEvent, CL_COMPLETE, OnForeignEventComplete, list.m_pBridge);
        if (status != CL_SUCCESS) return FailTranslation(list, numEvents, registered, status);
        ++registered;
    }
    // A backend may leave a command queued forever behind a user event that had already
    // failed when the command was enqueued, so the bridge may end only once the command waits
    // on it: the list keeps the translation's share until the command is enqueued. A blocking
    // command cannot wait for that; its bridge is settled now, and when every foreign event
    // has already ended and one of them failed, the command is refused before it is enqueued.
    list.m_bridgeShare = TranslationShare(numEvents, registered);
    if (blocking && EndBridge(list) < 0) {
        DropBridgeEvent(list);
        return CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
    }
    *outCount = count;
    *outArray = list.m_pTranslated;
    return CL_SUCCESS;
}

void ReleaseWaitList(CrtWaitList& list)
{
    EndBridge(list);
    DropBridgeEvent(list);
    if (list.m_pTranslated != list.m_inline) delete[] list.m_pTranslated;
    list.m_pTranslated = nullptr;
}
