// Synchronization commands on shared queues: markers, barriers and waits.
#pragma once

#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"

cl_int EnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint numEvents, const cl_event* waitList, cl_event* event);
cl_int EnqueueBarrierWithWaitList(cl_command_queue queue, cl_uint numEvents, const cl_event* waitList, cl_event* event);
cl_int EnqueueMarker(CrtQueue& queue, cl_event* event);
cl_int EnqueueWaitForEvents(CrtQueue& queue, cl_uint numEvents, const cl_event* eventList);
cl_int EnqueueBarrier(CrtQueue& queue);
