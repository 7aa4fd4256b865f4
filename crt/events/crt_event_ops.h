// Event entry-point bodies for events of shared contexts.
#pragma once

#include "crt/crt_cl.h"
#include "crt/events/crt_event.h"

using CrtEventNotify = void(CL_CALLBACK*)(cl_event, cl_int, void*);

cl_event CreateUserEvent(CrtContext& context, cl_int* errcodeRet);
cl_int SetUserEventStatus(CrtUserEvent& event, cl_int executionStatus);
cl_int SetEventCallback(CrtEvent& event, cl_int callbackType, CrtEventNotify notify, void* userData);
cl_int WaitForEvents(cl_uint numEvents, const cl_event* eventList);
cl_int GetEventInfo(CrtEvent& event,
                    cl_event_info paramName,
                    size_t paramValueSize,
                    void* paramValue,
                    size_t* paramValueSizeRet);
cl_int GetEventProfilingInfo(CrtEvent& event,
                             cl_profiling_info paramName,
                             size_t paramValueSize,
                             void* paramValue,
                             size_t* paramValueSizeRet);
cl_int RetainEvent(CrtEvent& event);
cl_int ReleaseEvent(CrtEvent& event);
