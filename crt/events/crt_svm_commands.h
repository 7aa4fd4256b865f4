// SVM commands on shared queues: each runs the enqueue frame around one backend call on the
// queue's backend queue, with the application's SVM pointers unchanged.
#pragma once

#include "crt/crt_cl.h"

using CrtSvmFreeFunction = void(CL_CALLBACK*)(cl_command_queue, cl_uint, void**, void*);

cl_int EnqueueSvmMemcpy(cl_command_queue queue,
                        cl_bool blocking,
                        void* dst,
                        const void* src,
                        size_t size,
                        cl_uint numEvents,
                        const cl_event* waitList,
                        cl_event* event);
cl_int EnqueueSvmMemFill(cl_command_queue queue,
                         void* pointer,
                         const void* pattern,
                         size_t patternSize,
                         size_t size,
                         cl_uint numEvents,
                         const cl_event* waitList,
                         cl_event* event);
cl_int EnqueueSvmMap(cl_command_queue queue,
                     cl_bool blocking,
                     cl_map_flags flags,
                     void* pointer,
                     size_t size,
                     cl_uint numEvents,
                     const cl_event* waitList,
                     cl_event* event);
cl_int EnqueueSvmUnmap(cl_command_queue queue,
                       void* pointer,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* event);
// On a queue of a device that is not a GPU, a barrier once every range is found inside an
// allocation of the context: nothing is moved.
cl_int EnqueueSvmMigrateMem(cl_command_queue queue,
                            cl_uint numPointers,
                            const void** pointers,
                            const size_t* sizes,
                            cl_mem_migration_flags flags,
                            cl_uint numEvents,
                            const cl_event* waitList,
                            cl_event* event);
// Whatever the queue, the runtime frees the context's allocations itself when the command
// runs, through the backend that allocated them, and calls the application's free function
// with the runtime's queue handle.
cl_int EnqueueSvmFree(cl_command_queue queue,
                      cl_uint numPointers,
                      void* pointers[],
                      CrtSvmFreeFunction freeFunction,
                      void* userData,
                      cl_uint numEvents,
                      const cl_event* waitList,
                      cl_event* event);
