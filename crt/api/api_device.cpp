// Exported entry points: devices.

#include "crt/api/crt_api.h"
#include "crt/platform/crt_platform.h"

extern "C" {

// Callers usually ask twice: with num_entries 0 and devices null to learn the count, then with an
// array of that length. Both forms pass through unchanged; with two matching devices the first
// call puts 2 in num_devices and the second fills two entries.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform,
                                               cl_device_type device_type,
                                               cl_uint num_entries,
                                               cl_device_id* devices,
                                               cl_uint* num_devices)
{
    return CrtCall(GetDeviceIDs, platform, device_type, num_entries, devices, num_devices);
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device,
                                                cl_device_info param_name,
                                                size_t param_value_size,
                                                void* param_value,
                                                size_t* param_value_size_ret)
{
    return CrtCall(GetDeviceInfo, device, param_name, param_value_size, param_value, param_value_size_ret);
}

// Several handles can come back, so this returns a status and fills out_devices instead of going
// through CrtCreate. Splitting a device of 8 compute units equally by 4, for instance, gives two
// sub-devices.
CL_API_ENTRY cl_int CL_API_CALL clCreateSubDevices(cl_device_id in_device,
                                                   const cl_device_partition_property* properties,
                                                   cl_uint num_devices,
                                                   cl_device_id* out_devices,
                                                   cl_uint* num_devices_ret)
{
    return CrtCall(CreateSubDevices, in_device, properties, num_devices, out_devices, num_devices_ret);
}

// Reference counts matter for sub-devices; by the OpenCL rules, retaining or releasing a root
// device changes nothing.
CL_API_ENTRY cl_int CL_API_CALL clRetainDevice(cl_device_id device)
{
    return CrtCall(RetainDevice, device);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseDevice(cl_device_id device)
{
    return CrtCall(ReleaseDevice, device);
}

// Both timestamps are fetched in one call because they are meant to be correlated; two separate
// queries would lose that.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceAndHostTimer(cl_device_id device,
                                                        cl_ulong* device_timestamp,
                                                        cl_ulong* host_timestamp)
{
    return CrtCall(GetDeviceAndHostTimer, device, device_timestamp, host_timestamp);
}

CL_API_ENTRY cl_int CL_API_CALL clGetHostTimer(cl_device_id device, cl_ulong* host_timestamp)
{
    return CrtCall(GetHostTimer, device, host_timestamp);
}

}  // extern "C"
