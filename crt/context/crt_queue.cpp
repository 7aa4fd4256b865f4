// CrtQueue: a queue of a shared context, executed by one backend queue.
#include "crt/context/crt_queue.h"

CrtQueue::CrtQueue(cl_command_queue backendQueue, cl_device_id device, CrtContext* context, bool onDevice)
    : m_backendQueue(backendQueue),
      m_device(device),
      m_context(context),
      m_onDevice(onDevice ? 1 : 0),
      m_backendContext(context->FindBackendContext(device))
{
    AddKind(kCrtKindQueue);
}

CrtQueue* QueueOf(cl_command_queue queue)
{
    return ObjectOfKind<CrtQueue>(ObjectOf(queue), kCrtKindQueue);
}
