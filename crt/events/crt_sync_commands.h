// Synchronization commands on shared queues: markers, barriers and waits.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"

// commandType selects CL_COMMAND_MARKER or CL_COMMAND_BARRIER.
cl_int EnqueueMarkerOrBarrierWithWaitList(cl_command_queue queue, cl_uint numEvents, const cl_event* waitList,
                                          cl_event* event, cl_command_type commandType);
cl_int EnqueueMarker(CrtQueue& queue, cl_event* event);
cl_int EnqueueWaitForEvents(CrtQueue& queue, cl_uint numEvents, const cl_event* eventList);
cl_int EnqueueBarrier(CrtQueue& queue);
