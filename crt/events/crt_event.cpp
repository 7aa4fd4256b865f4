// CrtEvent and CrtUserEvent: the runtime's view of command events and user events.
#include "crt/events/crt_event.h"

CrtEvent::CrtEvent(CrtQueue* queue)
    : m_queue(queue),
      m_backendContext(queue != nullptr ? queue->m_backendContext : nullptr)
{
    AddKind(kCrtKindEvent);
}

cl_int CrtEvent::ReleaseBackendEvents()
{
    if (m_backendEvent == nullptr) return CL_SUCCESS;
    return IcdOf(m_backendEvent)->clReleaseEvent(m_backendEvent);
}

CrtContext* CrtEvent::GetContext() const
{
    return m_queue->m_context;
}

CrtUserEvent::CrtUserEvent(CrtContext* context) : CrtEvent(nullptr), m_context(context)
{
    AddKind(kCrtKindUserEvent);
    m_isUserEvent = 1;
}

cl_int CrtUserEvent::ReleaseBackendEvents()
{
    cl_int result = CL_SUCCESS;
    for (auto& item : m_backendUserEvents) {
        const cl_int status = IcdOf(item.second)->clReleaseEvent(item.second);
        // A failure does not stop the loop, so the remaining events are still released; the last
        // failing status is returned.
        if (status != CL_SUCCESS) result = status;
    }
    return result;
}

cl_event CrtUserEvent::TargetEvent() const
{
    return m_backendUserEvents.empty() ? nullptr : m_backendUserEvents.begin()->second;
}

cl_event CrtUserEvent::BackendUserEventFor(cl_context backendContext) const
{
    auto it = m_backendUserEvents.find(backendContext);
    return it == m_backendUserEvents.end() ? nullptr : it->second;
}

CrtEvent* EventOf(cl_event event)
{
    return ObjectOfKind<CrtEvent>(ObjectOf(event), kCrtKindEvent);
}

CrtUserEvent* UserEventOf(cl_event event)
{
    return ObjectOfKind<CrtUserEvent>(ObjectOf(event), kCrtKindEvent | kCrtKindUserEvent);
}

cl_context ExecutingBackendContext(const CrtEvent* event)
{
    // A user event is completed by the host, so no backend context executes it.
    if (event->m_isUserEvent != 0) return nullptr;
    return event->m_backendContext;
}
