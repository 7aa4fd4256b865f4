// Map and unmap on shared queues: the runtime hands out addresses in the store (or in the
// application's memory for an object with a separate host copy) and keeps its own records of
// the outstanding maps; the backends only order the maps and copy a separate host copy.
#pragma once

#include "crt/crt_cl.h"

// Checks, in this order: map flags, NULL queue, NULL buffer, queue without object, buffer
// without object (images and pipes are not buffers), host access, context, the region, the
// buffer absent on the queue's backend; then the frame.
void* EnqueueMapBuffer(cl_command_queue commandQueue,
                       cl_mem buffer,
                       cl_bool blocking,
                       cl_map_flags mapFlags,
                       size_t offset,
                       size_t size,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* event,
                       cl_int* errcodeRet);
// The same for images: the context comes before the host access, the image absent on the
// queue's backend before the region.
void* EnqueueMapImage(cl_command_queue commandQueue,
                      cl_mem image,
                      cl_bool blocking,
                      cl_map_flags mapFlags,
                      const size_t* origin,
                      const size_t* region,
                      size_t* rowPitch,
                      size_t* slicePitch,
                      cl_uint numEvents,
                      const cl_event* waitList,
                      cl_event* event,
                      cl_int* errcodeRet);
cl_int EnqueueUnmapMemObject(cl_command_queue commandQueue,
                             cl_mem memobj,
                             void* mappedPtr,
                             cl_uint numEvents,
                             const cl_event* waitList,
                             cl_event* event);
