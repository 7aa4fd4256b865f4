// Kernel commands on shared queues: each runs the enqueue frame around one backend call with
// the backend kernel (or the backend memory objects) of the queue's backend context.
#pragma once

#include "crt/crt_cl.h"

cl_int EnqueueNDRangeKernel(cl_command_queue queue,
                            cl_kernel kernel,
                            cl_uint workDim,
                            const size_t* globalWorkOffset,
                            const size_t* globalWorkSize,
                            const size_t* localWorkSize,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event);
cl_int EnqueueTask(cl_command_queue queue,
                   cl_kernel kernel,
                   cl_uint numEvents,
                   const cl_event* waitList,
                   cl_event* event);
cl_int EnqueueNativeKernel(cl_command_queue queue,
                           void(CL_CALLBACK* userFunc)(void*),
                           void* args,
                           size_t cbArgs,
                           cl_uint numMemObjects,
                           const cl_mem* memList,
                           const void** argsMemLoc,
                           cl_uint numEvents,
                           const cl_event* waitList,
                           cl_event* event);
