// Command-queue entry-point bodies for queues of shared contexts.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"

cl_command_queue CreateCommandQueue(CrtContext& context,
                                    cl_device_id device,
                                    cl_command_queue_properties properties,
                                    cl_int* errcodeRet);
cl_command_queue CreateCommandQueueWithProperties(CrtContext& context,
                                                  cl_device_id device,
                                                  const cl_queue_properties* properties,
                                                  cl_int* errcodeRet);
cl_int RetainCommandQueue(CrtQueue& queue);
cl_int ReleaseCommandQueue(CrtQueue& queue);
cl_int GetCommandQueueInfo(CrtQueue& queue,
                           cl_command_queue_info paramName,
                           size_t paramValueSize,
                           void* paramValue,
                           size_t* paramValueSizeRet);
cl_int SetCommandQueueProperty(CrtQueue& queue,
                               cl_command_queue_properties properties,
                               cl_bool enable,
                               cl_command_queue_properties* oldProperties);
cl_int FlushQueue(CrtQueue& queue);
cl_int FinishQueue(CrtQueue& queue);
cl_int SetDefaultDeviceCommandQueue(cl_context context, cl_device_id device, cl_command_queue queue);

// True when a CL_QUEUE_PROPERTIES pair of the list has CL_QUEUE_ON_DEVICE set.
bool IsOnDeviceRequest(const cl_queue_properties* properties);
