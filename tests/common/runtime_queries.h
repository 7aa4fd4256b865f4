// The runtime library as a test reaches it: its own exports, its platform and its devices.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

#include "crt/crt_cl.h"

namespace test_common {

// Address of an export of the runtime library itself.
inline void* RuntimeExport(const char* name)
{
    void* library = dlopen("libvalmo_opencl.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

inline cl_platform_id RuntimePlatform()
{
    cl_platform_id platform = nullptr;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    return platform;
}

// The runtime's devices of a type; none when the query fails.
inline std::vector<cl_device_id> RuntimeDevices(cl_device_type type = CL_DEVICE_TYPE_ALL)
{
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(nullptr, type, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

}  // namespace test_common
