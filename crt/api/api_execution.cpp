// Exported entry points: execution objects.

#include "crt/api/crt_api.h"
#include "crt/events/crt_sync_commands.h"
#include "crt/platform/crt_globals.h"

// Entry points still answering CL_INVALID_OPERATION ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// Holds the calls that put work or synchronization points on a queue. Kernel, task and native
// function launches are refused with CL_INVALID_OPERATION before any state is looked at, so
// nothing is queued and *event stays unwritten. Markers, barriers and event waits check
// GlobalsAvailable() and then go to the runtime's synchronization commands.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel, cl_uint work_dim, const size_t * global_work_offset, const size_t * global_work_size, const size_t * local_work_size, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueTask(cl_command_queue command_queue, cl_kernel kernel, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

// user_func is not called and args is not copied, so the caller keeps full charge of that memory
// after the call.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue command_queue, void (CL_CALLBACK * user_func)(void *), void * args, size_t cb_args, cl_uint num_mem_objects, const cl_mem * mem_list, const void ** args_mem_loc, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event * event)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return EnqueueMarker(command_queue, event);
}

// Has no output event, unlike the marker calls, so the returned status is all the caller gets
// back.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events, const cl_event * event_list)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return EnqueueWaitForEvents(command_queue, num_events, event_list);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return EnqueueBarrier(command_queue);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    // Marker and barrier with a wait list share one helper; the command type in the last argument
    // is the only difference between the two calls. A change in the helper therefore touches both.
    return EnqueueMarkerOrBarrierWithWaitList(command_queue, num_events_in_wait_list, event_wait_list, event, CL_COMMAND_MARKER);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return EnqueueMarkerOrBarrierWithWaitList(command_queue, num_events_in_wait_list, event_wait_list, event, CL_COMMAND_BARRIER);
}

}  // extern "C"
