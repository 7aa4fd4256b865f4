// Events of shared contexts: command events and user events.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "crt/context/crt_context.h"
#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

// A command event: one command on one backend queue.
class CrtEvent : public CrtObject {
public:
    // Holds the queue (a user event has none).
    explicit CrtEvent(CrtQueue* queue);

    // Releases the backend event(s); returns the (last) failure, else 0.
    virtual cl_int ReleaseBackendEvents();
    virtual CrtContext* GetContext() const;
    // The backend event that answers single-target calls.
    virtual cl_event TargetEvent() const { return m_backendEvent; }

    cl_event Handle() const { return HandleAs<cl_event>(); }

    CrtRef<CrtQueue> m_queue;
    // The backend context that executes the command (its queue's), NULL for a user event;
    // kept here so that wait lists compare it without going through the queue.
    cl_context m_backendContext = nullptr;
    cl_event m_backendEvent = nullptr;
    uint8_t m_isUserEvent = 0;
};

// A user event: one backend user event in every backend context of the context.
class CrtUserEvent : public CrtEvent {
public:
    explicit CrtUserEvent(CrtContext* context);

    cl_int ReleaseBackendEvents() override;
    CrtContext* GetContext() const override { return m_context; }
    cl_event TargetEvent() const override;
    // The backend user event of a backend context, or NULL.
    cl_event BackendUserEventFor(cl_context backendContext) const;

    CrtRef<CrtContext> m_context;
    std::map<cl_context, cl_event, CrtPointerLess> m_backendUserEvents;
    // One flag per counterpart, in map order: 1 once it took the application's status.
    std::unique_ptr<std::atomic<uint8_t>[]> m_pSettled;
};

// The CrtEvent behind a runtime event handle, or NULL (CL_INVALID_EVENT).
CrtEvent* EventOf(cl_event event);
// The same for user events only.
CrtUserEvent* UserEventOf(cl_event event);

// The backend context that executes a command event (its queue's device), or NULL for a
// user event.
cl_context ExecutingBackendContext(const CrtEvent* event);
