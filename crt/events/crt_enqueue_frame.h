// The frame every enqueue entry point on a shared queue runs around its backend call:
// wait-list translation (bridging events of other backends), the returned event,
// the flush before blocking, and clean-up on every failure path.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/events/crt_event.h"

struct CrtBridgeRecord;

// Wait lists up to this length are translated without a heap allocation.
constexpr cl_uint kCrtInlineWaitEvents = 16;

struct CrtWaitList;
// Gives the translation's share of the bridge back (the bridge may complete then), drops the
// list's reference on the bridge user event and frees the translated array; safe to call
// more than once.
void ReleaseWaitList(CrtWaitList& list);

// Per enqueue call; lives on the caller's stack until the end of the call.
struct CrtWaitList {
    CrtWaitList() = default;
    ~CrtWaitList()  // runs ReleaseWaitList when there is something to release
    {
        if (m_pBridge != nullptr || m_holdsBridge != 0 || m_pTranslated != nullptr) ReleaseWaitList(*this);
    }
    CrtWaitList(const CrtWaitList&) = delete;
    CrtWaitList& operator=(const CrtWaitList&) = delete;

    // The bridge record while the translation still holds its share of the pending count
    // (m_bridgeShare); cleared when that share is given back, once the command is enqueued
    // (the completion callbacks own the record then).
    CrtBridgeRecord* m_pBridge = nullptr;
    uint32_t m_bridgeShare = 0;
    cl_event* m_pTranslated = nullptr;  // m_inline or a heap array
    uint8_t m_holdsBridge = 0;          // this list holds a reference on m_bridgeEvent
    cl_event m_bridgeEvent = nullptr;
    cl_event m_inline[kCrtInlineWaitEvents];
};

// `blocking`: the command will block until it completes (its bridge is settled before it is
// enqueued; CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST when a foreign event already failed).
cl_int TranslateWaitList(CrtWaitList& list,
                         CrtQueue* queue,
                         cl_uint numEvents,
                         const cl_event* events,
                         bool blocking,
                         cl_uint* outCount,
                         const cl_event** outArray);
// NULL with *error 0 when no event was asked for; NULL with CL_OUT_OF_HOST_MEMORY on failure.
CrtEvent* PrepareEvent(CrtQueue* queue, cl_event* eventArg, cl_int* error);
cl_int PublishEvent(CrtEvent* event, cl_event* eventArg);
void DiscardEvent(CrtEvent* event);
cl_int FlushBeforeBlocking(CrtQueue* queue, bool blocking);

// Runs the frame (after the caller validated the queue and made its own checks).
// `backendCall(count, array, backendEventOut)` makes the backend call on
// queue->m_backendQueue with the translated wait list and returns its status;
// backendEventOut is NULL when the caller asked for no event.
template <typename BackendCall>
cl_int RunEnqueueFrame(CrtQueue* queue,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* eventArg,
                       bool blocking,
                       BackendCall&& backendCall);

#include "crt/events/crt_enqueue_frame_impl.h"
