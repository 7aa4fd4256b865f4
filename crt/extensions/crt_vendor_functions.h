// Bodies of the accelerator, performance, profiling and media extension functions. They
// work on objects of GPU pass-through contexts only: each checks its arguments, then makes
// exactly one call, through the BackendExtensionTable of the backend handle it was given,
// and returns the backend's result unchanged.
#pragma once

#include "crt/crt_cl.h"
#include "crt/extensions/crt_extension_entries.h"

// Gives callers one function for each vendor operation on accelerators, performance counters,
// profiled programs and media work. Those that return an object return null on refusal and put the
// status in errcodeRet, which may be null; the others return the status itself. The handle made by
// CreateAccelerator is what the info, retain, release and media calls take, and they find the
// backend through it. Contexts are first looked up in the runtime's map, while accelerators are
// not, so theirs must be live handles.
cl_accelerator_valmo CreateAccelerator(cl_context context,
                                       cl_uint acceleratorType,
                                       size_t descriptorSize,
                                       const void* descriptor,
                                       cl_int* errcodeRet);
cl_int GetAcceleratorInfo(cl_accelerator_valmo accelerator,
                          cl_uint paramName,
                          size_t paramValueSize,
                          void* paramValue,
                          size_t* paramValueSizeRet);
cl_int SetAcceleratorInfo(cl_accelerator_valmo accelerator,
                          cl_uint paramName,
                          size_t paramValueSize,
                          const void* paramValue);
// A null accelerator, or one whose backend lacks the entry, gives kInvalidAcceleratorValmo.
cl_int RetainAccelerator(cl_accelerator_valmo accelerator);
cl_int ReleaseAccelerator(cl_accelerator_valmo accelerator);
// The device is judged before the kind of the context, so its error wins when both are wrong.
cl_command_queue CreatePerfCountersCommandQueue(cl_context context,
                                                cl_device_id device,
                                                cl_command_queue_properties properties,
                                                cl_uint configuration,
                                                cl_int* errcodeRet);
// Bad arguments win over a bad device.
cl_int SetPerformanceConfiguration(cl_device_id device, cl_uint count, const cl_uint* offsets, const cl_uint* values);
cl_program CreateProfiledProgramWithSource(cl_context context,
                                           cl_uint count,
                                           const char** strings,
                                           const size_t* lengths,
                                           void* profiling,
                                           cl_uint mode,
                                           cl_int* errcodeRet);
// journal is passed on unread, null included.
cl_int CreateKernelProfilingJournal(cl_context context, void* journal);
// Null handles have their own statuses; each later refusal is CL_INVALID_CONTEXT.
cl_int EnqueueMediaPak(cl_command_queue queue,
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
