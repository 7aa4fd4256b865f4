// Exported entry points: kernel and synchronization commands on shared queues.

#include "crt/api/crt_api.h"
#include "crt/events/crt_kernel_commands.h"
#include "crt/events/crt_sync_commands.h"

extern "C" {

// The older marker form: it has no wait list and completes after the commands queued before it.
// The queue is the routing handle here, whereas clEnqueueMarkerWithWaitList passes it among the
// ordinary arguments.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event* event)
{
    return CrtCallOn(&cl_icd_dispatch::clEnqueueMarker, command_queue, EnqueueMarker, event);
}

// Holds back later commands of the queue without blocking the caller, unlike clWaitForEvents. No
// event is returned, so there is nothing to release.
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

// A count of 0 with a null list makes the marker wait for everything queued earlier; a count of 1
// with one event makes it wait for that event alone.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                            cl_uint num_events_in_wait_list,
                                                            const cl_event* event_wait_list,
                                                            cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueMarkerWithWaitList, EnqueueMarkerWithWaitList, command_queue,
                   num_events_in_wait_list, event_wait_list, event);
}

// Takes the same arguments as the marker call but also holds back commands queued after it, so
// swapping the two implementations would compile and lose ordering.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                             cl_uint num_events_in_wait_list,
                                                             const cl_event* event_wait_list,
                                                             cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueBarrierWithWaitList, EnqueueBarrierWithWaitList, command_queue,
                   num_events_in_wait_list, event_wait_list, event);
}

// work_dim gives the length of the offset, global and local arrays. A 4096-byte buffer of cl_uint
// run with work_dim 1 has a global size of 4096 / 4 = 1024. A null offset starts at 0, and a null
// local size leaves the group size to the implementation.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue command_queue,
                                                       cl_kernel kernel,
                                                       cl_uint work_dim,
                                                       const size_t* global_work_offset,
                                                       const size_t* global_work_size,
                                                       const size_t* local_work_size,
                                                       cl_uint num_events_in_wait_list,
                                                       const cl_event* event_wait_list,
                                                       cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueNDRangeKernel, EnqueueNDRangeKernel, command_queue, kernel, work_dim,
                   global_work_offset, global_work_size, local_work_size, num_events_in_wait_list, event_wait_list,
                   event);
}

// Runs a single work-item, as an NDRange of one dimension with global and local size 1 would,
// which is why no sizes are passed.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueTask(cl_command_queue command_queue,
                                              cl_kernel kernel,
                                              cl_uint num_events_in_wait_list,
                                              const cl_event* event_wait_list,
                                              cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueTask, EnqueueTask, command_queue, kernel, num_events_in_wait_list,
                   event_wait_list, event);
}

// mem_list and args_mem_loc each hold num_mem_objects entries, and each location points into the
// args block where a memory handle is to be replaced by a host pointer. With cb_args 16 and one
// buffer handle at byte 8, args_mem_loc[0] is args + 8.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue command_queue,
                                                      void(CL_CALLBACK* user_func)(void*),
                                                      void* args,
                                                      size_t cb_args,
                                                      cl_uint num_mem_objects,
                                                      const cl_mem* mem_list,
                                                      const void** args_mem_loc,
                                                      cl_uint num_events_in_wait_list,
                                                      const cl_event* event_wait_list,
                                                      cl_event* event)
{
    return CrtCall(&cl_icd_dispatch::clEnqueueNativeKernel, EnqueueNativeKernel, command_queue, user_func, args,
                   cb_args, num_mem_objects, mem_list, args_mem_loc, num_events_in_wait_list, event_wait_list, event);
}

}  // extern "C"
