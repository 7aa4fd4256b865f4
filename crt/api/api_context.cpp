// Exported entry points: contexts. The context map decides between a pass-through context
// (forwarded to its backend) and a shared one, so the subsystem looks the handle up.

#include "crt/api/crt_api.h"
#include "crt/context/crt_context_ops.h"

extern "C" {

// The result is a handle, not a status, so the call goes through CrtCreate, with errcode_ret last
// as the place for the error code. No dispatch member is named, unlike in clCreateUserEvent: there
// is no context yet whose kind could choose a route.
CL_API_ENTRY cl_context CL_API_CALL clCreateContext(
    const cl_context_properties* properties,
    cl_uint num_devices,
    const cl_device_id* devices,
    void(CL_CALLBACK* pfn_notify)(const char* errinfo, const void* private_info, size_t cb, void* user_data),
    void* user_data,
    cl_int* errcode_ret)
{
    return CrtCreate(CreateContext, properties, num_devices, devices, pfn_notify, user_data, errcode_ret);
}

// Takes a device type where clCreateContext takes a count and a list, so picking the devices falls
// to CreateContextFromType.
CL_API_ENTRY cl_context CL_API_CALL clCreateContextFromType(
    const cl_context_properties* properties,
    cl_device_type device_type,
    void(CL_CALLBACK* pfn_notify)(const char* errinfo, const void* private_info, size_t cb, void* user_data),
    void* user_data,
    cl_int* errcode_ret)
{
    return CrtCreate(CreateContextFromType, properties, device_type, pfn_notify, user_data, errcode_ret);
}

// Must keep the same route as clReleaseContext, or a reference could be added to one object and
// dropped from another.
CL_API_ENTRY cl_int CL_API_CALL clRetainContext(cl_context context)
{
    return CrtCall(RetainContext, context);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context)
{
    return CrtCall(ReleaseContext, context);
}

CL_API_ENTRY cl_int CL_API_CALL clGetContextInfo(cl_context context,
                                                 cl_context_info param_name,
                                                 size_t param_value_size,
                                                 void* param_value,
                                                 size_t* param_value_size_ret)
{
    return CrtCall(GetContextInfo, context, param_name, param_value_size, param_value, param_value_size_ret);
}

}  // extern "C"
