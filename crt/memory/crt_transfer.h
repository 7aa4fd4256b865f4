// Checks shared by the buffer transfer commands, made before the enqueue frame runs.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/memory/crt_mem_object.h"

// What a host transfer does with the application's memory.
enum class CrtHostAccess { kNone, kRead, kWrite };

// The queue and the backend buffer of one buffer command: handle checks in the order
// NULL queue, NULL buffer, queue without object, buffer without object (or not a buffer),
// then the context, then presence on the queue's backend.
cl_int ResolveBufferCommand(cl_command_queue queue, cl_mem buffer, CrtQueue** outQueue, CrtBuffer** outBuffer,
                            cl_mem* outBackend);
// The same for a copy between two buffers (source first).
cl_int ResolveBufferCopy(cl_command_queue queue, cl_mem source, cl_mem destination, CrtQueue** outQueue,
                         cl_mem* outSource, cl_mem* outDestination);
// True when the object's host-access flags forbid the transfer.
bool HostAccessForbidden(const CrtMemObject& object, CrtHostAccess access);
