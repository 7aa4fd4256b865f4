// Common include of the exported entry points in crt/api/.
#pragma once

#include "crt/crt_cl.h"

extern "C" {

// Graphics-interop entry points whose Khronos headers need Windows SDK types; the
// Direct3D objects are opaque pointers and the enumerations 32-bit values here.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform, cl_uint d3d_device_source, void* d3d_object, cl_uint d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform, cl_uint num_media_adapters, cl_uint* media_adapter_type, void* media_adapters, cl_uint media_adapter_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);

}  // extern "C"
