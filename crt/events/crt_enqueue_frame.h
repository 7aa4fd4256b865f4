// The frame every enqueue entry point on a shared queue runs around its backend call:
// wait-list translation (bridging events of other backends), the returned event,
// the flush before blocking, and clean-up on every failure path.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/events/crt_event.h"

struct CrtBridgeRecord;

// Per enqueue call; lives until the end of the call.
struct CrtWaitList {
    CrtBridgeRecord* m_pBridge = nullptr;
    cl_event* m_pTranslated = nullptr;
    uint8_t m_holdsBridge = 0;
    cl_event m_bridgeEvent = nullptr;
};

cl_int TranslateWaitList(CrtWaitList& list, CrtQueue* queue, cl_uint numEvents, const cl_event* events,
                         cl_uint* outCount, const cl_event** outArray);
void ReleaseWaitList(CrtWaitList& list);
CrtEvent* PrepareEvent(CrtQueue* queue, cl_event* eventArg, cl_int* error);
cl_int PublishEvent(CrtEvent* event, cl_event* eventArg);
void DiscardEvent(CrtEvent* event);
cl_int FlushBeforeBlocking(CrtQueue* queue, bool blocking);

// Runs the frame (after the caller validated the queue and made its own checks).
// `backendCall(count, array, backendEventOut)` makes the backend call on
// queue->m_backendQueue with the translated wait list; backendEventOut is NULL when the
// caller asked for no event.
template <typename BackendCall>
cl_int RunEnqueueFrame(CrtQueue* queue, cl_uint numEvents, const cl_event* waitList, cl_event* eventArg,
                       bool blocking, BackendCall&& backendCall);

#include "crt/events/crt_enqueue_frame_impl.h"
