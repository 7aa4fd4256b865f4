// CrtEvent and CrtUserEvent: the runtime's view of command events and user events.
#include "crt/events/crt_event.h"

#include "crt/context/crt_queue.h"

// Ties runtime events to backend events and keeps what they depend on alive. A command event holds
// an internal reference on its queue, a user event on its context, until destruction. Destructors
// do not release backend events, so ReleaseBackendEvents has to run before the last reference
// goes.
CrtEvent::CrtEvent(CrtQueue* queue) : m_queue(queue)
{
    AddKind(kCrtKindEvent);
    if (m_queue != nullptr) {
        m_backendContext = m_queue->m_backendContext;
        m_queue->RetainInternal();
    }
}

CrtEvent::~CrtEvent()
{
    if (m_queue != nullptr) m_queue->ReleaseInternal();
}

cl_event CrtEvent::Publish()
{
    // The handle block is a member of the event, so the published handle is valid only while the
    // event exists.
    m_handleBlock.m_dispatch = Globals().m_dispatch;
    m_handleBlock.m_reserved = nullptr;
    m_handleBlock.m_object = this;
    m_handle = &m_handleBlock;
    return Handle();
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
    m_context->RetainInternal();
}

CrtUserEvent::~CrtUserEvent()
{
    m_backendUserEvents.clear();
    m_context->ReleaseInternal();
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

cl_context ExecutingBackendContext(const CrtEvent* event)
{
    // A user event is completed by the host, so no backend context executes it.
    if (event->m_isUserEvent != 0) return nullptr;
    return event->m_backendContext;
}
