// The graphics-sharing device queries of a stand-in: the devices they answer with.
#pragma once

#include "standin_cl.h"

// The answer of a sharing device query for `set`: the first configured sharing device
// (<P>SHARING_DEVICES) for `preferredSet`, all of them in order for `allSet`. Checks the
// platform and the array arguments the way clGetDeviceIDs does; CL_DEVICE_NOT_FOUND when the
// set has no device, CL_INVALID_VALUE for any other set.
cl_int SiAnswerSharingDevices(cl_platform_id platform,
                              cl_uint set,
                              cl_uint preferredSet,
                              cl_uint allSet,
                              cl_uint numEntries,
                              cl_device_id* devices,
                              cl_uint* numDevices);

// Fills the dispatch slots of standin_sharing.inc.
void SiFillSharingSlots(cl_icd_dispatch& table);
