// Helpers of the platform tests: the shared stand-in and runtime helpers, direct access to
// the stand-in backends' own platforms, and the registry file.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/standin_queries.h"

namespace platform_test {

using namespace test_common;

inline std::string TempPath(const std::string& stem)
{
    return test_common::SuiteTempPath("platform", stem);
}

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    return test_common::StartCallLog(TempPath("calls"));
}

inline cl_device_type TypeOf(cl_device_id device)
{
    cl_device_type type = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    return type;
}

// Devices of a stand-in platform, in the backend's own order, asked through its own table.
inline std::vector<cl_device_id> BackendDevicesOf(cl_platform_id platform)
{
    cl_uint count = 0;
    IcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    std::vector<cl_device_id> devices(count);
    if (count != 0) IcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr);
    return devices;
}

inline std::string PlatformString(cl_platform_id platform, cl_platform_info name)
{
    size_t size = 0;
    if (clGetPlatformInfo(platform, name, 0, nullptr, &size) != CL_SUCCESS) return "<error>";
    std::string text(size, '\0');
    clGetPlatformInfo(platform, name, size, &text[0], nullptr);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// LeakSanitizer reports a stand-in's process-lifetime state as leaked once the runtime
// unloads it (a skipped backend, a failed initialization). Tests that make the runtime
// unload a stand-in hold their own reference under ASan, so only the runtime's own
// allocations are checked.
inline void KeepStandinsLoadedUnderAsan()
{
#if defined(__SANITIZE_ADDRESS__)
    for (const char* name : {"libquellor64.so", "libtarnix64.so"}) {
        dlopen((std::string(PLATFORM_LIB_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
#endif
}

// Empties slots of a stand-in's dispatch table before the runtime copies it, as a backend
// of an older OpenCL version leaves them. The stand-in stays loaded.
inline void EmptyStandinSlots(const char* base, std::initializer_list<int> slots)
{
    const std::string path = std::string(PLATFORM_LIB_DIR) + "/lib" + base + "64.so";
    ASSERT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << path;
    cl_platform_id platform = BackendPlatformOf(base);
    ASSERT_NE(platform, nullptr);
    void** table = *reinterpret_cast<void***>(platform);
    for (int slot : slots) table[slot] = nullptr;
}

// Writes a registry file naming the CPU runtime's directory and points the runtime at it.
inline std::string UseRegistryCpuPath(const std::string& cpuPath)
{
    const std::string file = TempPath("registry");
    std::ofstream(file) << "[SOFTWARE\\Valmo\\OpenCL]\ncpu_path=" << cpuPath << "\n";
    SetEnv("VALMO_REGISTRY_FILE", file);
    return file;
}

}  // namespace platform_test
