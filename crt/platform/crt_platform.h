// Platform core: backend discovery, initialization, teardown and the helpers of the
// platform, device and extension-lookup entry points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "crt/platform/crt_globals.h"

// Library load and unload (crt_globals.cpp).
void CreateGlobals();
void DestroyGlobals();

// --- Backend discovery (crt_backend_discovery.cpp) ---
// CPU entry (registry path + file name, or the bare file name), then the GPU entry.
void BuildLibraryList(std::vector<std::string>& list);
// True when the entry is loaded from the runtime's own directory: it names the GPU
// backend ("tarnix", case-sensitive) and the OS version code is at least 10014310.
bool UseLoadBesideRuntime(const std::string& entry, uint32_t osVersionCode);

// --- Initialization and teardown (crt_initialize.cpp) ---
// InitializePlatform's answer to a call made from inside initialization on the same thread
// (a backend calling back while it is loaded): there is no platform yet.
constexpr int kInitNested = 2;
// 0 success, 1 failure, kInitNested. Runs once under the initialization lock.
int InitializePlatform();
// Writes the runtime's slots 3, 4, 93, 94, 95, 140 and 141 into the device's table.
int PatchDeviceDispatch(cl_device_id device);
// 11, 12, 20, 21, or 0 when the second word of the version string is not one of them.
uint32_t ParseVersionCode(const char* version);
// Sharing bits of the exactly matching words of an extension string.
uint32_t SharingFlagsOf(const char* extensions);
void TeardownPlatform();

// --- Platform queries (crt_platform_info.cpp) ---
// True for NULL and for the runtime's platform handle (which exists once initialized).
bool IsRuntimePlatform(cl_platform_id platform);
// clGetPlatformIDs: initializes the platform on first use.
cl_int GetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms);
// clGetPlatformInfo for the runtime's platform.
cl_int GetPlatformInfo(cl_platform_id platform,
                       cl_platform_info param_name,
                       size_t param_value_size,
                       void* param_value,
                       size_t* param_value_size_ret);
// clUnloadCompiler of every backend, results ignored.
cl_int UnloadCompilers();
cl_int UnloadPlatformCompiler(cl_platform_id platform);
// Merges extension lists: the first list as given, then sorted multiset intersections.
std::string MergeExtensionLists(const std::vector<std::string>& lists);
// Builds the merged extension string once; leaves it NULL on failure.
void BuildMergedExtensions();
// The merged extension string, or NULL when not built.
const char* MergedExtensions();
void FreeMergedExtensions();
// Writes a string answer with the 1024-character limit of platform queries.
cl_int WriteStringAnswer(const char* text, size_t param_value_size, void* param_value, size_t* param_value_size_ret);
// Writes a fixed-size answer of an info query: the size always, the value when asked and
// it fits (CL_INVALID_VALUE when it does not).
cl_int WriteAnswer(const void* answer,
                   size_t size,
                   size_t param_value_size,
                   void* param_value,
                   size_t* param_value_size_ret);

// --- Devices (crt_devices.cpp) ---
// True for CL_DEVICE_TYPE_ALL and for any non-empty combination of the bits DEFAULT, CPU,
// GPU, ACCELERATOR and CUSTOM (the device types clGetDeviceIDs and clCreateContextFromType
// accept); a type with any other bit is invalid.
bool IsKnownDeviceType(cl_device_type type);
// clGetDeviceIDs: root devices of the type in ascending handle order, devices of the
// default type rotated to the front.
cl_int GetDeviceIDs(cl_platform_id platform,
                    cl_device_type device_type,
                    cl_uint num_entries,
                    cl_device_id* devices,
                    cl_uint* num_devices);
cl_int GetDeviceInfo(cl_device_id device,
                     cl_device_info param_name,
                     size_t param_value_size,
                     void* param_value,
                     size_t* param_value_size_ret);
cl_int CreateSubDevices(cl_device_id in_device,
                        const cl_device_partition_property* properties,
                        cl_uint num_devices,
                        cl_device_id* out_devices,
                        cl_uint* num_devices_ret);
// Runtime counts of sub-devices; root devices are never counted.
cl_int RetainDevice(cl_device_id device);
cl_int ReleaseDevice(cl_device_id device);
cl_int GetDeviceAndHostTimer(cl_device_id device, cl_ulong* device_timestamp, cl_ulong* host_timestamp);
cl_int GetHostTimer(cl_device_id device, cl_ulong* host_timestamp);
cl_int RegisterSubDevices(DeviceEntry* parent, const cl_device_id* subDevices, cl_uint count);

// --- Extension lookup and debugger pipe (crt_extension_lookup.cpp) ---
// Parses the 7-byte debugger message (text up to its first NUL): true only for a flag of 1 before ';'.
bool ParseDebuggerMessage(const char* message, int length);
bool DebuggerHidesPlatform();
void* LookupExtensionFunction(const char* name);
// NULL below OpenCL 1.2 and for a platform other than the runtime's.
void* LookupExtensionFunctionForPlatform(cl_platform_id platform, const char* name);
// Bodies of the runtime's own extension functions.
cl_int SetDebugVariable(cl_device_id device, void* variable, cl_uint value);
cl_uint CrtInfo(cl_uint param_name, size_t param_value_size, void* param_value, size_t* param_value_size_ret);

extern "C" {
CL_API_ENTRY cl_int CL_API_CALL clSetDebugVariableVALMO(cl_device_id device, void* variable, cl_uint value);
CL_API_ENTRY cl_uint CL_API_CALL GetCRTInfo(cl_uint param_name,
                                            size_t param_value_size,
                                            void* param_value,
                                            size_t* param_value_size_ret);
}

// WriteAnswer of one value of a fixed-size type.
template <typename T>
cl_int AnswerOf(const T& answer, size_t paramValueSize, void* paramValue, size_t* paramValueSizeRet)
{
    return WriteAnswer(&answer, sizeof(T), paramValueSize, paramValue, paramValueSizeRet);
}
