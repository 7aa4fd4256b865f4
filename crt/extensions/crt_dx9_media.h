// Bodies of the DX9 media sharing extension functions. Direct3D 9 sharing is offered only on
// pass-through contexts, so nothing here builds a runtime object: the device query joins the
// answers of the backends that announce the extension, the others forward to the backend that
// owns the handle.
#pragma once

#include "crt/crt_cl.h"

cl_int GetDeviceIDsFromDX9(cl_platform_id platform,
                           cl_uint deviceSource,
                           void* d3dObject,
                           cl_uint deviceSet,
                           cl_uint numEntries,
                           cl_device_id* devices,
                           cl_uint* numDevices);
cl_mem CreateFromDX9MediaSurface(cl_context context,
                                 cl_mem_flags flags,
                                 void* surface,
                                 void* sharedHandle,
                                 cl_uint plane,
                                 cl_int* errcodeRet);
cl_int EnqueueAcquireDX9Objects(cl_command_queue queue,
                                cl_uint numObjects,
                                const cl_mem* memObjects,
                                cl_uint numEventsInWaitList,
                                const cl_event* eventWaitList,
                                cl_event* event);
cl_int EnqueueReleaseDX9Objects(cl_command_queue queue,
                                cl_uint numObjects,
                                const cl_mem* memObjects,
                                cl_uint numEventsInWaitList,
                                const cl_event* eventWaitList,
                                cl_event* event);
