// Graphics-interop device queries, asked of the platform before a context exists, and the
// GL sync event, which shared contexts do not offer. The runtime has no graphics knowledge:
// it asks the backends that announce the sharing extension and joins their answers.
#pragma once

#include "crt/crt_cl.h"

cl_int GetGLContextInfo(const cl_context_properties* properties,
                        cl_gl_context_info paramName,
                        size_t paramValueSize,
                        void* paramValue,
                        size_t* paramValueSizeRet);
cl_int GetDeviceIDsFromD3D10(cl_platform_id platform,
                             cl_uint d3dDeviceSource,
                             void* d3dObject,
                             cl_uint d3dDeviceSet,
                             cl_uint numEntries,
                             cl_device_id* devices,
                             cl_uint* numDevices);
// CL_INVALID_DEVICE below OpenCL 1.2.
cl_int GetDeviceIDsFromD3D11(cl_platform_id platform,
                             cl_uint d3dDeviceSource,
                             void* d3dObject,
                             cl_uint d3dDeviceSet,
                             cl_uint numEntries,
                             cl_device_id* devices,
                             cl_uint* numDevices);
// CL_INVALID_DEVICE below OpenCL 1.2.
cl_int GetDeviceIDsFromDX9MediaAdapter(cl_platform_id platform,
                                       cl_uint numMediaAdapters,
                                       cl_uint* mediaAdapterType,
                                       void* mediaAdapters,
                                       cl_uint mediaAdapterSet,
                                       cl_uint numEntries,
                                       cl_device_id* devices,
                                       cl_uint* numDevices);
// A shared context is never made from a GL context: NULL and CL_INVALID_CONTEXT.
cl_event CreateEventFromGLsync(cl_context context, cl_GLsync sync, cl_int* errcodeRet);
