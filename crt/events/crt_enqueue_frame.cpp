// The event steps of the enqueue frame and the flush that precedes blocking commands.
#include <new>

#include "crt/context/crt_context.h"
#include "crt/events/crt_enqueue_frame.h"

CrtEvent* PrepareEvent(CrtQueue* queue, cl_event* eventArg, cl_int* error)
{
    *error = CL_SUCCESS;
    if (eventArg == nullptr) return nullptr;
    CrtEvent* event = new (std::nothrow) CrtEvent(queue);
    if (event == nullptr) *error = CL_OUT_OF_HOST_MEMORY;
    return event;
}

cl_int PublishEvent(CrtEvent* event, cl_event* eventArg)
{
    // A backend that reports success without an event gets no public event over nothing.
    if (event->m_backendEvent == nullptr) return CL_OUT_OF_RESOURCES;
    event->Publish();
    *eventArg = event->Handle();
    return CL_SUCCESS;
}

void DiscardEvent(CrtEvent* event)
{
    event->ReleaseBackendEvents();
    event->ReleaseInternal();
}

cl_int FlushBeforeBlocking(CrtQueue* queue, bool blocking)
{
    if (!blocking) return CL_SUCCESS;
    return queue->m_context->FlushHostQueues() == CL_SUCCESS ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}
