// The vendor extension functions of the platform, reached by name only (through
// clGetExtensionFunctionAddress): accelerators, performance counters and configuration,
// profiling, the media enqueue, and DX9 media sharing. None is exported.
#pragma once

#include "crt/crt_cl.h"

// An accelerator: always a backend's own object; the runtime only passes it on.
typedef struct _cl_accelerator_valmo* cl_accelerator_valmo;

extern "C" {

CL_API_ENTRY cl_accelerator_valmo CL_API_CALL clCreateAcceleratorVALMO(cl_context context,
                                                                       cl_uint accelerator_type,
                                                                       size_t descriptor_size,
                                                                       const void* descriptor,
                                                                       cl_int* errcode_ret);
CL_API_ENTRY cl_int CL_API_CALL clGetAcceleratorInfoVALMO(cl_accelerator_valmo accelerator,
                                                          cl_uint param_name,
                                                          size_t param_value_size,
                                                          void* param_value,
                                                          size_t* param_value_size_ret);
CL_API_ENTRY cl_int CL_API_CALL clSetAcceleratorInfoVALMO(cl_accelerator_valmo accelerator,
                                                          cl_uint param_name,
                                                          size_t param_value_size,
                                                          const void* param_value);
CL_API_ENTRY cl_int CL_API_CALL clRetainAcceleratorVALMO(cl_accelerator_valmo accelerator);
CL_API_ENTRY cl_int CL_API_CALL clReleaseAcceleratorVALMO(cl_accelerator_valmo accelerator);
CL_API_ENTRY cl_command_queue CL_API_CALL clCreatePerfCountersCommandQueueVALMO(cl_context context,
                                                                                cl_device_id device,
                                                                                cl_command_queue_properties properties,
                                                                                cl_uint configuration,
                                                                                cl_int* errcode_ret);
CL_API_ENTRY cl_int CL_API_CALL clSetPerformanceConfigurationVALMO(cl_device_id device,
                                                                   cl_uint count,
                                                                   const cl_uint* offsets,
                                                                   const cl_uint* values);
CL_API_ENTRY cl_program CL_API_CALL clCreateProfiledProgramWithSourceVALMO(cl_context context,
                                                                           cl_uint count,
                                                                           const char** strings,
                                                                           const size_t* lengths,
                                                                           void* profiling,
                                                                           cl_uint mode,
                                                                           cl_int* errcode_ret);
CL_API_ENTRY cl_int CL_API_CALL clCreateKernelProfilingJournalVALMO(cl_context context, void* journal);
// The arguments after the accelerator are passed on unread: the 4th, 13th and 19th of the
// call are 32-bit, the others pointer-sized.
CL_API_ENTRY cl_int CL_API_CALL clEnqueueMediaPakVALMO(cl_command_queue command_queue,
                                                       cl_accelerator_valmo accelerator,
                                                       void* arg3,
                                                       cl_uint arg4,
                                                       void* arg5,
                                                       void* arg6,
                                                       void* arg7,
                                                       void* arg8,
                                                       void* arg9,
                                                       void* arg10,
                                                       void* arg11,
                                                       void* arg12,
                                                       cl_uint arg13,
                                                       void* arg14,
                                                       void* arg15,
                                                       void* arg16,
                                                       void* arg17,
                                                       void* arg18,
                                                       cl_uint arg19,
                                                       void* arg20,
                                                       void* arg21);

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9VALMO(cl_platform_id platform,
                                                           cl_uint device_source,
                                                           void* d3d_object,
                                                           cl_uint device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceVALMO(cl_context context,
                                                                 cl_mem_flags flags,
                                                                 void* surface,
                                                                 void* shared_handle,
                                                                 cl_uint plane,
                                                                 cl_int* errcode_ret);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireDX9ObjectsVALMO(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseDX9ObjectsVALMO(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);

}  // extern "C"
