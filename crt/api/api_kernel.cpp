// Exported entry points: kernels of shared contexts and their arguments.

#include "crt/api/crt_api.h"
#include "crt/program/crt_kernel.h"

extern "C" {

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name, cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateKernel, program, CreateKernel, kernel_name, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program,
                                                         cl_uint num_kernels,
                                                         cl_kernel* kernels,
                                                         cl_uint* num_kernels_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clCreateKernelsInProgram, program, CreateKernelsInProgram, num_kernels, kernels,
                     num_kernels_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainKernel(cl_kernel kernel)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainKernel, kernel, RetainKernel);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseKernel, kernel, ReleaseKernel);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCloneKernel(cl_kernel source_kernel, cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCloneKernel, source_kernel, CloneKernel, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel,
                                                cl_kernel_info param_name,
                                                size_t param_value_size,
                                                void* param_value,
                                                size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetKernelInfo, kernel, GetKernelInfo, param_name, param_value_size,
                     param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel,
                                                         cl_device_id device,
                                                         cl_kernel_work_group_info param_name,
                                                         size_t param_value_size,
                                                         void* param_value,
                                                         size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetKernelWorkGroupInfo, kernel, GetKernelWorkGroupInfo, device, param_name,
                     param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel,
                                                   cl_uint arg_indx,
                                                   cl_kernel_arg_info param_name,
                                                   size_t param_value_size,
                                                   void* param_value,
                                                   size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetKernelArgInfo, kernel, GetKernelArgInfo, arg_indx, param_name,
                     param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelSubGroupInfo(cl_kernel kernel,
                                                        cl_device_id device,
                                                        cl_kernel_sub_group_info param_name,
                                                        size_t input_value_size,
                                                        const void* input_value,
                                                        size_t param_value_size,
                                                        void* param_value,
                                                        size_t* param_value_size_ret)
{
    // The version is checked before the kernel.
    return CrtCall(&cl_icd_dispatch::clGetKernelSubGroupInfo, GetKernelSubGroupInfo, kernel, device, param_name,
                   input_value_size, input_value, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelSubGroupInfoKHR(cl_kernel in_kernel,
                                                           cl_device_id in_device,
                                                           cl_kernel_sub_group_info param_name,
                                                           size_t input_value_size,
                                                           const void* input_value,
                                                           size_t param_value_size,
                                                           void* param_value,
                                                           size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetKernelSubGroupInfoKHR, in_kernel, GetKernelSubGroupInfoKHR, in_device,
                     param_name, input_value_size, input_value, param_value_size, param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel,
                                               cl_uint arg_index,
                                               size_t arg_size,
                                               const void* arg_value)
{
    return CrtCallOn(&cl_icd_dispatch::clSetKernelArg, kernel, SetKernelArg, arg_index, arg_size, arg_value);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint arg_index, const void* arg_value)
{
    return CrtCallOn(&cl_icd_dispatch::clSetKernelArgSVMPointer, kernel, SetKernelArgSVMPointer, arg_index, arg_value);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelExecInfo(cl_kernel kernel,
                                                    cl_kernel_exec_info param_name,
                                                    size_t param_value_size,
                                                    const void* param_value)
{
    // The value is checked before the kernel object.
    return CrtCall(&cl_icd_dispatch::clSetKernelExecInfo, SetKernelExecInfo, kernel, param_name, param_value_size,
                   param_value);
}

}  // extern "C"
