// Command queues of shared contexts: one backend queue each.
#pragma once

#include <cstdint>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"
#include "crt/platform/crt_object.h"

class CrtQueue : public CrtObject {
public:
    CrtQueue(cl_command_queue backendQueue, cl_device_id device, CrtContext* context, bool onDevice);

    cl_command_queue Handle() const { return HandleAs<cl_command_queue>(); }

    cl_command_queue m_backendQueue;
    cl_device_id m_device;
    CrtRef<CrtContext> m_context;  // for the queue's whole life
    uint8_t m_onDevice;
    // The backend context that holds m_device (NULL when the context has none); a
    // context's device-to-backend-context map never changes, so it is looked up once.
    cl_context m_backendContext;
};

// The CrtQueue behind a runtime queue handle, or NULL (CL_INVALID_COMMAND_QUEUE).
CrtQueue* QueueOf(cl_command_queue queue);
