// Context property lists: validation, platform rewriting and the shared-context check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crt/crt_cl.h"

// 0 when the list is acceptable, else CL_INVALID_PROPERTY, CL_INVALID_PLATFORM or
// CL_INVALID_OPERATION. `platform` is the handle CL_CONTEXT_PLATFORM must name and
// `versionCode` the platform's CL version code (11, 12, 20, 21). Touches no global state.
cl_int ValidateContextProperties(const cl_context_properties* properties, const void* platform, uint32_t versionCode);
// The same against the runtime's own platform handle and version.
cl_int ValidateContextProperties(const cl_context_properties* properties);

// Number of words of a property list up to and including its terminating 0 key; 0 for NULL.
size_t PropertyListWords(const cl_context_properties* properties);

// With `copy` set: *out receives a new list (free with delete[]) of the same length whose
// CL_CONTEXT_PLATFORM values are `platform`; false when the allocation fails. Without it the
// list is rewritten in place and *out is the list itself. A NULL list gives NULL and true.
bool ReplacePlatformProperty(const cl_context_properties* properties,
                             cl_platform_id platform,
                             bool copy,
                             cl_context_properties** out);
// In-place rewrite bounded by the size of a returned list, for answers of
// CL_CONTEXT_PROPERTIES: never reads past `sizeBytes`, stops at the 0 key.
void ReplacePlatformPropertyInAnswer(void* properties, size_t sizeBytes, cl_platform_id platform);

// False when the request cannot be served by a shared context: a graphics-sharing property
// with a non-zero value, or a device whose type is not exactly CPU or GPU.
bool CheckSharedContextRequest(const cl_context_properties* properties,
                               cl_uint numDevices,
                               const cl_device_id* devices);
