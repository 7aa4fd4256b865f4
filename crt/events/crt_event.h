// Events of shared contexts: command events and user events.
#pragma once

#include <cstdint>
#include <map>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

class CrtQueue;

// A command event: one command on one backend queue.
class CrtEvent : public CrtObject {
public:
    // Takes an internal reference on the queue (none for a NULL queue).
    explicit CrtEvent(CrtQueue* queue);
    ~CrtEvent() override;  // drops the reference on the queue

    // Makes the public handle (its block is part of the object: one allocation per event).
    // The block lives as long as the object, so a callback still pending after the
    // application's last release is handed a handle that names no other event meanwhile;
    // from that release on its object word is NULL.
    cl_event Publish();

    // Releases the backend event(s); returns the (last) failure, else 0.
    virtual cl_int ReleaseBackendEvents();
    virtual CrtContext* GetContext() const;
    // The backend event that answers single-target calls.
    virtual cl_event TargetEvent() const { return m_backendEvent; }

    cl_event Handle() const { return reinterpret_cast<cl_event>(m_handle); }

    CrtQueue* m_queue;
    // The backend context that executes the command (its queue's), NULL for a user event;
    // kept here so that wait lists compare it without going through the queue.
    cl_context m_backendContext = nullptr;
    cl_event m_backendEvent = nullptr;
    uint8_t m_isUserEvent = 0;
    CrtHandle* m_handle = nullptr;  // public handle, once published (points to m_handleBlock)
    CrtHandle m_handleBlock{};
};

// A user event: one backend user event in every backend context of the context.
class CrtUserEvent : public CrtEvent {
public:
    // Takes an internal reference on the context.
    explicit CrtUserEvent(CrtContext* context);
    ~CrtUserEvent() override;

    cl_int ReleaseBackendEvents() override;
    CrtContext* GetContext() const override { return m_context; }
    cl_event TargetEvent() const override;
    // The backend user event of a backend context, or NULL.
    cl_event BackendUserEventFor(cl_context backendContext) const;

    CrtContext* m_context;
    std::map<cl_context, cl_event, CrtPointerLess> m_backendUserEvents;
};

// The CrtEvent behind a runtime event handle, or NULL (CL_INVALID_EVENT).
CrtEvent* EventOf(cl_event event);

// The backend context that executes a command event (its queue's device), or NULL for a
// user event.
cl_context ExecutingBackendContext(const CrtEvent* event);
