// Exported entry points: interop objects.

#include "crt/api/crt_api.h"

// Entry points still answering CL_INVALID_OPERATION ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// Refuses the calls that tie OpenCL to GL, Direct3D and DX9 media surfaces. The answer is
// CL_INVALID_OPERATION whatever the platform, and only the call that returns an event needs
// errcode_ret to deliver it.
CL_API_ENTRY cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties * properties, cl_gl_context_info param_name, size_t param_value_size, void * param_value, size_t * param_value_size_ret)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int * errcode_ret)
{
    // The null check keeps the call usable for callers that want no code; they see just the null
    // event.
    if (errcode_ret != nullptr) *errcode_ret = CL_INVALID_OPERATION;
    return nullptr;
}

// devices and num_devices keep their old contents, so a caller must look at the status before it
// reads a count. The D3D11 and DX9 variants behave the same way.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform, cl_uint num_media_adapters, cl_uint* media_adapter_type, void* media_adapters, cl_uint media_adapter_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices)
{
    return CL_INVALID_OPERATION;
}

}  // extern "C"
