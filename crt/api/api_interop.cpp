// Entry points of graphics interop: the device queries an application asks of the platform
// before it creates a context (clGetGLContextInfoKHR is reached through the dispatch table
// only), and the GL sync event, which shared contexts do not offer.

#include "crt/api/crt_api.h"
#include "crt/extensions/crt_interop_queries.h"

extern "C" {

// Runs before any context exists, so there is no handle to route on; the property list identifies
// the GL context and possibly the platform. param_value_size is in bytes: room for two device
// handles is 16 bytes where pointers are 8 bytes wide.
CL_API_ENTRY cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties* properties,
                                                      cl_gl_context_info param_name,
                                                      size_t param_value_size,
                                                      void* param_value,
                                                      size_t* param_value_size_ret)
{
    return CrtCall(GetGLContextInfo, properties, param_name, param_value_size, param_value, param_value_size_ret);
}

// The context stays among the arguments, as in clCreateImage, rather than being the routing handle
// as in clCreateUserEvent. Failure is reported through errcode_ret, because the return value can
// only be an event handle.
CL_API_ENTRY cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int* errcode_ret)
{
    return CrtCreate(&cl_icd_dispatch::clCreateEventFromGLsyncKHR, CreateEventFromGLsync, context, sync, errcode_ret);
}

// d3d_object is untyped, and d3d_device_source says what it points to, so the two must be passed
// on together and unchanged.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices)
{
    return CrtCall(GetDeviceIDsFromD3D10, platform, d3d_device_source, d3d_object, d3d_device_set, num_entries, devices,
                   num_devices);
}

// The parameter types match the D3D10 call exactly, so the compiler would accept the wrong
// implementation here. The source and set constants belong to separate extensions, which is why
// each call keeps its own.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices)
{
    return CrtCall(GetDeviceIDsFromD3D11, platform, d3d_device_source, d3d_object, d3d_device_set, num_entries, devices,
                   num_devices);
}

// num_media_adapters is the length of both media_adapter_type and media_adapters, whose entries
// pair up by index; num_entries separately limits the output. With 2 adapters and num_entries 4,
// two pairs are read and at most four devices written.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform,
                                                                     cl_uint num_media_adapters,
                                                                     cl_uint* media_adapter_type,
                                                                     void* media_adapters,
                                                                     cl_uint media_adapter_set,
                                                                     cl_uint num_entries,
                                                                     cl_device_id* devices,
                                                                     cl_uint* num_devices)
{
    return CrtCall(GetDeviceIDsFromDX9MediaAdapter, platform, num_media_adapters, media_adapter_type, media_adapters,
                   media_adapter_set, num_entries, devices, num_devices);
}

}  // extern "C"
