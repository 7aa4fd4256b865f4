// Command queues of shared contexts: one backend queue each.
#pragma once

#include <cstdint>

#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

class CrtContext;

class CrtQueue : public CrtObject {
public:
    // Takes an internal reference on the context for the queue's whole life.
    CrtQueue(cl_command_queue backendQueue, cl_device_id device, CrtContext* context, CrtHandle* handle, bool onDevice);
    ~CrtQueue() override;  // drops the reference on the context

    cl_command_queue Handle() const { return reinterpret_cast<cl_command_queue>(m_handle); }

    cl_command_queue m_backendQueue;
    cl_device_id m_device;
    CrtContext* m_context;
    CrtHandle* m_handle;
    uint8_t m_onDevice;
    // The backend context that holds m_device (NULL when the context has none); a
    // context's device-to-backend-context map never changes, so it is looked up once.
    cl_context m_backendContext;
};

// The CrtQueue behind a runtime queue handle, or NULL (CL_INVALID_COMMAND_QUEUE).
CrtQueue* QueueOf(cl_command_queue queue);
