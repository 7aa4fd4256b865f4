// Exported entry points: command queues of shared contexts.

#include "crt/api/crt_api.h"
#include "crt/context/crt_queue_ops.h"

extern "C" {

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context,
                                                               cl_device_id device,
                                                               cl_command_queue_properties properties,
                                                               cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateCommandQueue, context, CreateCommandQueue, device, properties,
                       errcode_ret);
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context,
                                                                             cl_device_id device,
                                                                             const cl_queue_properties* properties,
                                                                             cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateCommandQueueWithProperties, context, CreateCommandQueueWithProperties,
                       device, properties, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainCommandQueue, command_queue, RetainCommandQueue);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseCommandQueue, command_queue, ReleaseCommandQueue);
}

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue,
                                                      cl_command_queue_info param_name,
                                                      size_t param_value_size,
                                                      void* param_value,
                                                      size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetCommandQueueInfo, command_queue, GetCommandQueueInfo, param_name,
                     param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue)
{
    return CrtCallOn(&cl_icd_dispatch::clFlush, command_queue, FlushQueue);
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue)
{
    return CrtCallOn(&cl_icd_dispatch::clFinish, command_queue, FinishQueue);
}

CL_API_ENTRY cl_int CL_API_CALL clSetDefaultDeviceCommandQueue(cl_context context,
                                                               cl_device_id device,
                                                               cl_command_queue command_queue)
{
    return CrtCall(&cl_icd_dispatch::clSetDefaultDeviceCommandQueue, SetDefaultDeviceCommandQueue, context, device,
                   command_queue);
}

}  // extern "C"
