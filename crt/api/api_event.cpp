// Exported entry points: events and user events of shared contexts.

#include "crt/api/crt_api.h"
#include "crt/events/crt_event_ops.h"

extern "C" {

// The context stands ahead of CreateUserEvent, not among its arguments, because it is the handle
// the call is routed on. Commands that wait on the new event are held until clSetUserEventStatus
// completes it.
CL_API_ENTRY cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateUserEvent, context, CreateUserEvent, errcode_ret);
}

// OpenCL accepts CL_COMPLETE or a negative error code here, and one change per event. The wrapper
// passes the value on without looking at it.
CL_API_ENTRY cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status)
{
    return CrtCallOn(&cl_icd_dispatch::clSetUserEventStatus, event, SetUserEventStatus, execution_status);
}

// The callback may run later and on another thread, so user_data has to stay valid until then.
CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(cl_event event,
                                                   cl_int command_exec_callback_type,
                                                   void(CL_CALLBACK* pfn_notify)(cl_event event,
                                                                                 cl_int event_command_status,
                                                                                 void* user_data),
                                                   void* user_data)
{
    return CrtCallOn(&cl_icd_dispatch::clSetEventCallback, event, SetEventCallback, command_exec_callback_type,
                     pfn_notify, user_data);
}

// A list has no single handle to route on, so no dispatch member is given and WaitForEvents
// receives the whole list.
CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event* event_list)
{
    return CrtCall(WaitForEvents, num_events, event_list);
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event,
                                               cl_event_info param_name,
                                               size_t param_value_size,
                                               void* param_value,
                                               size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetEventInfo, event, GetEventInfo, param_name, param_value_size, param_value,
                     param_value_size_ret);
}

// Timestamps exist only for a finished command on a queue created with profiling enabled.
CL_API_ENTRY cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event,
                                                        cl_profiling_info param_name,
                                                        size_t param_value_size,
                                                        void* param_value,
                                                        size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetEventProfilingInfo, event, GetEventProfilingInfo, param_name,
                     param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainEvent(cl_event event)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainEvent, event, RetainEvent);
}

// Set a user event's status before its last release, or commands waiting on it may never run.
CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseEvent, event, ReleaseEvent);
}

}  // extern "C"
