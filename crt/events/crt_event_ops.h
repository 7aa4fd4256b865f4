// Event entry-point bodies for events of shared contexts.
#pragma once

#include "crt/crt_cl.h"

using CrtEventNotify = void(CL_CALLBACK*)(cl_event, cl_int, void*);

cl_event CreateUserEvent(cl_context context, cl_int* errcodeRet);
cl_int SetUserEventStatus(cl_event event, cl_int executionStatus);
cl_int SetEventCallback(cl_event event, cl_int callbackType, CrtEventNotify notify, void* userData);
cl_int WaitForEvents(cl_uint numEvents, const cl_event* eventList);
cl_int GetEventInfo(cl_event event, cl_event_info paramName, size_t paramValueSize, void* paramValue,
                    size_t* paramValueSizeRet);
cl_int GetEventProfilingInfo(cl_event event, cl_profiling_info paramName, size_t paramValueSize, void* paramValue,
                             size_t* paramValueSizeRet);
cl_int RetainEvent(cl_event event);
cl_int ReleaseEvent(cl_event event);
