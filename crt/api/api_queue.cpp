// Exported entry points: queue objects.

#include "crt/api/crt_api.h"
#include "crt/context/crt_queue_ops.h"
#include "crt/platform/crt_globals.h"

extern "C" {

// Guards the C entry points for command queues: each one asks GlobalsAvailable() and then hands
// its arguments unchanged to the runtime's queue functions. The two creating calls differ in how
// properties arrive, as a bit field in the older one and as a pointer to a property list in the
// newer one. They report through errcode_ret, and the others return their status.
CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device, cl_command_queue_properties properties, cl_int * errcode_ret)
{
    if (!GlobalsAvailable()) {
        if (errcode_ret != nullptr) *errcode_ret = CL_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    return CreateCommandQueue(context, device, properties, errcode_ret);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context, cl_device_id device, const cl_queue_properties * properties, cl_int * errcode_ret)
{
    if (!GlobalsAvailable()) {
        // A null errcode_ret is allowed, so the write is guarded; the null queue is returned
        // either way.
        if (errcode_ret != nullptr) *errcode_ret = CL_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    return CreateCommandQueueWithProperties(context, device, properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return RetainCommandQueue(command_queue);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return ReleaseCommandQueue(command_queue);
}

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue, cl_command_queue_info param_name, size_t param_value_size, void * param_value, size_t * param_value_size_ret)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return GetCommandQueueInfo(command_queue, param_name, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue)
{
    // On this path nothing was submitted, so a later wait on commands in this queue cannot rely on
    // the flush.
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return FlushQueue(command_queue);
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue)
{
    // An error here comes back without waiting, so only a successful return may be read as the
    // queue having drained.
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return FinishQueue(command_queue);
}

CL_API_ENTRY cl_int CL_API_CALL clSetDefaultDeviceCommandQueue(cl_context context, cl_device_id device, cl_command_queue command_queue)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return SetDefaultDeviceCommandQueue(context, device, command_queue);
}

}  // extern "C"
