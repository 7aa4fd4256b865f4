// Exported entry points: programs of shared contexts.

#include "crt/api/crt_api.h"
#include "crt/program/crt_program.h"

extern "C" {

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context,
                                                              cl_uint count,
                                                              const char** strings,
                                                              const size_t* lengths,
                                                              cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateProgramWithSource, context, CreateProgramWithSource, count, strings,
                       lengths, errcode_ret);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context,
                                                              cl_uint num_devices,
                                                              const cl_device_id* device_list,
                                                              const size_t* lengths,
                                                              const unsigned char** binaries,
                                                              cl_int* binary_status,
                                                              cl_int* errcode_ret)
{
    return CrtCreateOn(&cl_icd_dispatch::clCreateProgramWithBinary, context, CreateProgramWithBinary, num_devices,
                       device_list, lengths, binaries, binary_status, errcode_ret);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBuiltInKernels(cl_context context,
                                                                      cl_uint num_devices,
                                                                      const cl_device_id* device_list,
                                                                      const char* kernel_names,
                                                                      cl_int* errcode_ret)
{
    // The version is checked before the context.
    return CrtCreate(&cl_icd_dispatch::clCreateProgramWithBuiltInKernels, CreateProgramWithBuiltInKernels, context,
                     num_devices, device_list, kernel_names, errcode_ret);
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithIL(cl_context context,
                                                          const void* il,
                                                          size_t length,
                                                          cl_int* errcode_ret)
{
    // The version and the IL are checked before the context.
    return CrtCreate(&cl_icd_dispatch::clCreateProgramWithIL, CreateProgramWithIL, context, il, length, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clRetainProgram(cl_program program)
{
    return CrtCallOn(&cl_icd_dispatch::clRetainProgram, program, RetainProgram);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program)
{
    return CrtCallOn(&cl_icd_dispatch::clReleaseProgram, program, ReleaseProgram);
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program,
                                               cl_uint num_devices,
                                               const cl_device_id* device_list,
                                               const char* options,
                                               void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data),
                                               void* user_data)
{
    return CrtCallOn(&cl_icd_dispatch::clBuildProgram, program, BuildProgram, num_devices, device_list, options,
                     pfn_notify, user_data);
}

CL_API_ENTRY cl_int CL_API_CALL clCompileProgram(cl_program program,
                                                 cl_uint num_devices,
                                                 const cl_device_id* device_list,
                                                 const char* options,
                                                 cl_uint num_input_headers,
                                                 const cl_program* input_headers,
                                                 const char** header_include_names,
                                                 void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data),
                                                 void* user_data)
{
    // The version is checked before the program.
    return CrtCall(&cl_icd_dispatch::clCompileProgram, CompileProgram, program, num_devices, device_list, options,
                   num_input_headers, input_headers, header_include_names, pfn_notify, user_data);
}

CL_API_ENTRY cl_program CL_API_CALL clLinkProgram(cl_context context,
                                                  cl_uint num_devices,
                                                  const cl_device_id* device_list,
                                                  const char* options,
                                                  cl_uint num_input_programs,
                                                  const cl_program* input_programs,
                                                  void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data),
                                                  void* user_data,
                                                  cl_int* errcode_ret)
{
    // The version and the arguments are checked before the context.
    return CrtCreate(&cl_icd_dispatch::clLinkProgram, LinkProgram, context, num_devices, device_list, options,
                     num_input_programs, input_programs, pfn_notify, user_data, errcode_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramInfo(cl_program program,
                                                 cl_program_info param_name,
                                                 size_t param_value_size,
                                                 void* param_value,
                                                 size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetProgramInfo, program, GetProgramInfo, param_name, param_value_size,
                     param_value, param_value_size_ret);
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program,
                                                      cl_device_id device,
                                                      cl_program_build_info param_name,
                                                      size_t param_value_size,
                                                      void* param_value,
                                                      size_t* param_value_size_ret)
{
    return CrtCallOn(&cl_icd_dispatch::clGetProgramBuildInfo, program, GetProgramBuildInfo, device, param_name,
                     param_value_size, param_value, param_value_size_ret);
}

}  // extern "C"
