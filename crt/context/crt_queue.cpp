// CrtQueue: a queue of a shared context, executed by one backend queue.
#include "crt/context/crt_queue.h"

#include "crt/context/crt_context.h"

CrtQueue::CrtQueue(cl_command_queue backendQueue, cl_device_id device, CrtContext* context, CrtHandle* handle,
                   bool onDevice)
    : m_backendQueue(backendQueue), m_device(device), m_context(context), m_handle(handle),
      m_onDevice(onDevice ? 1 : 0), m_backendContext(context->FindBackendContext(device))
{
    AddKind(kCrtKindQueue);
    m_context->RetainInternal();
}

CrtQueue::~CrtQueue()
{
    // The handle block lives as long as the object, so events that report this queue never
    // hand out a freed (and possibly reused) handle value.
    FreeCrtHandle(m_handle);
    m_context->ReleaseInternal();
}

CrtQueue* QueueOf(cl_command_queue queue)
{
    return ObjectOfKind<CrtQueue>(ObjectOf(queue), kCrtKindQueue);
}
