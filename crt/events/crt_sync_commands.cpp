// Synchronization commands: each runs the enqueue frame around one backend call on the
// queue's backend queue.
#include "crt/events/crt_sync_commands.h"

#include "crt/events/crt_enqueue_frame.h"
#include "crt/platform/crt_globals.h"

namespace {

// commandType selects CL_COMMAND_MARKER or CL_COMMAND_BARRIER.
cl_int EnqueueMarkerOrBarrierWithWaitList(cl_command_queue queue,
                                          cl_uint numEvents,
                                          const cl_event* waitList,
                                          cl_event* event,
                                          cl_command_type commandType)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 12) return CL_INVALID_DEVICE;
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    const cl_command_queue backendQueue = object->m_backendQueue;
    const cl_icd_dispatch* table = IcdOf(backendQueue);
    // Both slots take the same arguments: only the one called differs.
    const auto enqueue =
        commandType == CL_COMMAND_BARRIER ? table->clEnqueueBarrierWithWaitList : table->clEnqueueMarkerWithWaitList;
    // The platform's version is the highest of its backends: a backend of an earlier version
    // may have neither command.
    if (enqueue == nullptr) return CL_INVALID_OPERATION;
    return RunEnqueueFrame(object, numEvents, waitList, event, false,
                           [&](cl_uint count, const cl_event* events, cl_event* out) {
                               return enqueue(backendQueue, count, events, out);
                           });
}

}  // namespace

cl_int EnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint numEvents, const cl_event* waitList, cl_event* event)
{
    return EnqueueMarkerOrBarrierWithWaitList(queue, numEvents, waitList, event, CL_COMMAND_MARKER);
}

cl_int EnqueueBarrierWithWaitList(cl_command_queue queue, cl_uint numEvents, const cl_event* waitList, cl_event* event)
{
    return EnqueueMarkerOrBarrierWithWaitList(queue, numEvents, waitList, event, CL_COMMAND_BARRIER);
}

cl_int EnqueueMarker(CrtQueue& queue, cl_event* event)
{
    CrtQueue* object = &queue;
    if (event == nullptr) return CL_INVALID_VALUE;
    const cl_command_queue backendQueue = object->m_backendQueue;
    return RunEnqueueFrame(object, 0, nullptr, event, false, [&](cl_uint, const cl_event*, cl_event* out) {
        return IcdOf(backendQueue)->clEnqueueMarker(backendQueue, out);
    });
}

cl_int EnqueueWaitForEvents(CrtQueue& queue, cl_uint numEvents, const cl_event* eventList)
{
    CrtQueue* object = &queue;
    const cl_command_queue backendQueue = object->m_backendQueue;
    return RunEnqueueFrame(object, numEvents, eventList, nullptr, false,
                           [&](cl_uint count, const cl_event* events, cl_event*) {
                               return IcdOf(backendQueue)->clEnqueueWaitForEvents(backendQueue, count, events);
                           });
}

cl_int EnqueueBarrier(CrtQueue& queue)
{
    return IcdOf(queue.m_backendQueue)->clEnqueueBarrier(queue.m_backendQueue);
}
