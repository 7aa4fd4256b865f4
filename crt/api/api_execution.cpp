// Exported entry points: synchronization commands on shared queues.

#include "crt/api/crt_api.h"
#include "crt/events/crt_sync_commands.h"

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event* event)
{
    return CrtCallOn(&cl_icd_dispatch::clEnqueueMarker, command_queue, EnqueueMarker, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue,
                                                       cl_uint num_events,
                                                       const cl_event* event_list)
{
    return CrtCallOn(&cl_icd_dispatch::clEnqueueWaitForEvents, command_queue, EnqueueWaitForEvents, num_events,
                     event_list);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue)
{
    return CrtCallOn(&cl_icd_dispatch::clEnqueueBarrier, command_queue, EnqueueBarrier);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                            cl_uint num_events_in_wait_list,
                                                            const cl_event* event_wait_list,
                                                            cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueMarkerWithWaitList, EnqueueMarkerWithWaitList, command_queue,
                   num_events_in_wait_list, event_wait_list, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                             cl_uint num_events_in_wait_list,
                                                             const cl_event* event_wait_list,
                                                             cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueBarrierWithWaitList, EnqueueBarrierWithWaitList, command_queue,
                   num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
