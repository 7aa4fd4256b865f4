// Context entry-point bodies: the pass-through / shared decision, retain, release, queries.
#pragma once

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"

// Devices that all belong to one backend platform give that backend's own handle, patched so that
// retain, release and info come back to the runtime. Devices of several platforms give the handle
// of a CrtContext.
cl_context CreateContext(const cl_context_properties* properties,
                         cl_uint numDevices,
                         const cl_device_id* devices,
                         CrtContextNotify pfnNotify,
                         void* userData,
                         cl_int* errcodeRet);
// Considers root devices only; when none matches the type, the error is CL_DEVICE_NOT_FOUND.
cl_context CreateContextFromType(const cl_context_properties* properties,
                                 cl_device_type deviceType,
                                 CrtContextNotify pfnNotify,
                                 void* userData,
                                 cl_int* errcodeRet);
cl_int RetainContext(cl_context context);
cl_int ReleaseContext(cl_context context);
cl_int GetContextInfo(cl_context context,
                      cl_context_info paramName,
                      size_t paramValueSize,
                      void* paramValue,
                      size_t* paramValueSizeRet);
