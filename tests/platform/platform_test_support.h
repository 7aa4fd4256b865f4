// Helpers of the platform tests: stand-in environment, call log, and direct access to the
// stand-in backends' own platforms.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "crt/crt_cl.h"

namespace platform_test {

inline void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

inline std::string TempPath(const std::string& stem)
{
    return ::testing::TempDir() + "platform_" + stem + "_" + std::to_string(getpid());
}

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    const std::string path = TempPath("calls");
    unlink(path.c_str());
    SetEnv("QUELLOR_CALL_LOG", path);
    SetEnv("TARNIX_CALL_LOG", path);
    return path;
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

inline std::string HandleText(const void* handle)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", handle);
    return buffer;
}

// Number of call-log lines that start with `prefix` (e.g. "quellor slot 95") and, when a
// handle is given, name it as their first handle.
inline int CountCalls(const std::string& path, const std::string& prefix, const void* handle = nullptr)
{
    const std::string wanted = handle == nullptr ? prefix + " " : prefix + " " + HandleText(handle);
    int count = 0;
    for (const std::string& line : ReadLines(path)) {
        const std::string padded = line + " ";
        if (padded.compare(0, wanted.size(), wanted) == 0 &&
            (handle == nullptr || padded[wanted.size()] == ' ')) {
            ++count;
        }
    }
    return count;
}

inline cl_platform_id RuntimePlatform()
{
    cl_platform_id platform = nullptr;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    return platform;
}

inline std::vector<cl_device_id> RuntimeDevices(cl_device_type type = CL_DEVICE_TYPE_ALL)
{
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(nullptr, type, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

inline cl_device_type TypeOf(cl_device_id device)
{
    cl_device_type type = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    return type;
}

// The platform of a stand-in library already loaded by the runtime ("quellor" or "tarnix").
inline cl_platform_id BackendPlatformOf(const char* base)
{
    const std::string name = std::string("lib") + base + "64.so";
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    using Lookup = void* (*)(const char*);
    using GetPlatforms = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    auto lookup = reinterpret_cast<Lookup>(dlsym(library, "clGetExtensionFunctionAddress"));
    cl_platform_id platform = nullptr;
    if (lookup != nullptr) {
        auto get = reinterpret_cast<GetPlatforms>(lookup("clIcdGetPlatformIDsKHR"));
        if (get != nullptr) get(1, &platform, nullptr);
    }
    dlclose(library);
    return platform;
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

// Address of an export of the runtime library itself.
inline void* RuntimeExport(const char* name)
{
    void* library = dlopen("libvalmo_opencl.so", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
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
