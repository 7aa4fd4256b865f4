// Translation of an application wait list into events of the executing backend, with one
// bridge user event per command standing for every event of the other backends.
#include <atomic>
#include <new>

#include "crt/context/crt_context.h"
#include "crt/events/crt_enqueue_frame.h"

// Shared by one translation and the completion callbacks registered on its foreign events.
// The bridge user event carries one reference for the record (released by whoever brings
// the pending count to zero, who also frees the record) besides the one of the CrtWaitList.
struct CrtBridgeRecord {
    cl_event m_bridgeEvent = nullptr;
    std::atomic<uint32_t> m_pending{0};  // foreign occurrences still to complete
};

namespace {

void CompleteBridge(CrtBridgeRecord* record)
{
    const cl_event bridge = record->m_bridgeEvent;
    const cl_icd_dispatch* table = IcdOf(bridge);
    table->clSetUserEventStatus(bridge, CL_COMPLETE);
    table->clReleaseEvent(bridge);
    delete record;
}

// Takes `count` occurrences off the pending count; the caller that reaches zero completes
// the bridge and frees the record. The record must not be touched after this call.
void SettleBridge(CrtBridgeRecord* record, uint32_t count)
{
    if (record->m_pending.fetch_sub(count, std::memory_order_acq_rel) == count) CompleteBridge(record);
}

void CL_CALLBACK OnForeignEventComplete(cl_event /*backendEvent*/, cl_int /*status*/, void* userData)
{
    // The foreign event's status is not looked at: one that ended with an error still
    // releases the waiting command.
    SettleBridge(static_cast<CrtBridgeRecord*>(userData), 1);
}

// Undoes a translation that failed. `registered` callbacks already hold the record.
cl_int FailTranslation(CrtWaitList& list, CrtBridgeRecord* record, uint32_t foreign, uint32_t registered,
                       cl_int error)
{
    // The occurrences that got no callback are settled here, so the record is completed
    // and freed exactly once: by the last registered callback, or right here if they have
    // all run already (or none was registered).
    if (record != nullptr && registered < foreign) SettleBridge(record, foreign - registered);
    if (list.m_holdsBridge != 0) {
        IcdOf(list.m_bridgeEvent)->clReleaseEvent(list.m_bridgeEvent);
        list.m_holdsBridge = 0;
    }
    list.m_bridgeEvent = nullptr;
    list.m_pBridge = nullptr;
    return error;
}

}  // namespace

cl_int TranslateWaitList(CrtWaitList& list, CrtQueue* queue, cl_uint numEvents, const cl_event* events,
                         cl_uint* outCount, const cl_event** outArray)
{
    *outCount = 0;
    *outArray = nullptr;
    if ((events != nullptr) != (numEvents != 0)) return CL_INVALID_EVENT_WAIT_LIST;
    if (numEvents == 0) return CL_SUCCESS;

    for (cl_uint i = 0; i < numEvents; ++i) {
        if (EventOf(events[i]) == nullptr) return CL_INVALID_EVENT_WAIT_LIST;
    }
    CrtContext* context = queue->m_context;
    const cl_context executing = context->FindBackendContext(queue->m_device);
    uint32_t foreign = 0;
    for (cl_uint i = 0; i < numEvents; ++i) {
        const CrtEvent* event = EventOf(events[i]);
        if (event == nullptr) return CL_INVALID_EVENT_WAIT_LIST;
        if (event->GetContext() != context) return CL_INVALID_CONTEXT;
        if (event->m_isUserEvent == 0 && ExecutingBackendContext(event) != executing) ++foreign;
    }

    if (numEvents <= kCrtInlineWaitEvents) {
        list.m_pTranslated = list.m_inline;
    } else {
        list.m_pTranslated = new (std::nothrow) cl_event[numEvents];
        if (list.m_pTranslated == nullptr) return CL_OUT_OF_HOST_MEMORY;
    }

    CrtBridgeRecord* record = nullptr;
    uint32_t registered = 0;
    cl_uint count = 0;
    for (cl_uint i = 0; i < numEvents; ++i) {
        const CrtEvent* event = EventOf(events[i]);
        if (event == nullptr) return FailTranslation(list, record, foreign, registered, CL_INVALID_EVENT_WAIT_LIST);
        if (event->m_isUserEvent != 0) {
            const cl_event counterpart = static_cast<const CrtUserEvent*>(event)->BackendUserEventFor(executing);
            if (counterpart == nullptr) {
                return FailTranslation(list, record, foreign, registered, CL_INVALID_EVENT_WAIT_LIST);
            }
            list.m_pTranslated[count++] = counterpart;
            continue;
        }
        if (ExecutingBackendContext(event) == executing) {
            list.m_pTranslated[count++] = event->m_backendEvent;
            continue;
        }
        if (record == nullptr) {
            record = new (std::nothrow) CrtBridgeRecord;
            if (record == nullptr) return FailTranslation(list, nullptr, 0, 0, CL_OUT_OF_HOST_MEMORY);
            cl_int status = CL_SUCCESS;
            const cl_event bridge = IcdOf(queue->m_backendQueue)->clCreateUserEvent(executing, &status);
            if (bridge == nullptr) {
                delete record;
                return FailTranslation(list, nullptr, 0, 0, CL_OUT_OF_RESOURCES);
            }
            record->m_bridgeEvent = bridge;
            record->m_pending.store(foreign, std::memory_order_relaxed);
            list.m_pBridge = record;
            list.m_bridgeEvent = bridge;
            if (IcdOf(bridge)->clRetainEvent(bridge) != CL_SUCCESS) {
                return FailTranslation(list, record, foreign, registered, CL_OUT_OF_RESOURCES);
            }
            list.m_holdsBridge = 1;
            list.m_pTranslated[count++] = bridge;
        }
        // Once the last callback is registered it may run (and free the record) at any time.
        const cl_int status = IcdOf(event->m_backendEvent)
                                  ->clSetEventCallback(event->m_backendEvent, CL_COMPLETE, OnForeignEventComplete, record);
        if (status != CL_SUCCESS) return FailTranslation(list, record, foreign, registered, status);
        ++registered;
    }
    list.m_pBridge = nullptr;  // every foreign occurrence carries a callback: they own the record
    *outCount = count;
    *outArray = count == 0 ? nullptr : list.m_pTranslated;
    return CL_SUCCESS;
}

void ReleaseWaitList(CrtWaitList& list)
{
    if (list.m_holdsBridge != 0) {
        IcdOf(list.m_bridgeEvent)->clReleaseEvent(list.m_bridgeEvent);
        list.m_holdsBridge = 0;
    }
    list.m_bridgeEvent = nullptr;
    if (list.m_pTranslated != list.m_inline) delete[] list.m_pTranslated;
    list.m_pTranslated = nullptr;
}

CrtWaitList::~CrtWaitList()
{
    ReleaseWaitList(*this);
}
