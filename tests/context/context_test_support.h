// Helpers of the context and queue tests: stand-in environment, call log, the stand-ins'
// own test queries, and device lookup by type.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crt/crt_cl.h"

namespace context_test {

inline void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    const std::string path = ::testing::TempDir() + "context_calls_" + std::to_string(getpid());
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

// Call-log lines that start with `prefix` (e.g. "tarnix slot 4").
inline std::vector<std::string> CallsOf(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : ReadLines(path)) {
        if ((line + " ").compare(0, prefix.size() + 1, prefix + " ") == 0) found.push_back(line);
    }
    return found;
}

inline int CountCalls(const std::string& path, const std::string& prefix)
{
    return static_cast<int>(CallsOf(path, prefix).size());
}

// The handles a call-log line names, in order.
inline std::vector<void*> HandlesOf(const std::string& line)
{
    std::istringstream words(line);
    std::string library, kind, number, word;
    words >> library >> kind >> number;
    std::vector<void*> handles;
    while (words >> word) handles.push_back(reinterpret_cast<void*>(std::stoull(word, nullptr, 16)));
    return handles;
}

// A test query exported by a stand-in ("quellor" or "tarnix") already loaded by the runtime.
inline void* StandinSymbol(const char* base, const char* name)
{
    const std::string file = std::string("lib") + base + "64.so";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

inline int LiveObjects(const char* base, const char* kind)
{
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinLiveObjects"));
    return fn == nullptr ? -1 : fn(kind);
}

inline void ResetCallLog()
{
    using Fn = void (*)();
    for (const char* base : {"quellor", "tarnix"}) {
        auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinResetCallLog"));
        if (fn != nullptr) fn();
    }
}

inline uint32_t ContextMarker(const char* base, cl_context context)
{
    using Fn = uint32_t (*)(cl_context);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinContextMarker"));
    return fn == nullptr ? 0xFFFFFFFFu : fn(context);
}

// The platform of a loaded stand-in, asked through its own entry.
inline cl_platform_id BackendPlatformOf(const char* base)
{
    using Lookup = void* (*)(const char*);
    using GetPlatforms = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    auto lookup = reinterpret_cast<Lookup>(StandinSymbol(base, "clGetExtensionFunctionAddress"));
    cl_platform_id platform = nullptr;
    if (lookup != nullptr) {
        auto get = reinterpret_cast<GetPlatforms>(lookup("clIcdGetPlatformIDsKHR"));
        if (get != nullptr) get(1, &platform, nullptr);
    }
    return platform;
}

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

inline std::vector<cl_device_id> Devices(cl_device_type type)
{
    RuntimePlatform();
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(nullptr, type, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

inline cl_device_id Cpu() { auto d = Devices(CL_DEVICE_TYPE_CPU); return d.empty() ? nullptr : d[0]; }
inline cl_device_id Gpu() { auto d = Devices(CL_DEVICE_TYPE_GPU); return d.empty() ? nullptr : d[0]; }

// True when the handle dispatches through the runtime's own table (a runtime handle).
inline bool IsRuntimeHandle(const void* handle)
{
    return *static_cast<void* const*>(handle) == *reinterpret_cast<void* const*>(RuntimePlatform());
}

inline std::vector<cl_device_id> ContextDevices(cl_context context)
{
    size_t size = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &size), CL_SUCCESS);
    std::vector<cl_device_id> devices(size / sizeof(cl_device_id));
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, size, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

inline cl_uint ContextUint(cl_context context, cl_context_info name)
{
    cl_uint value = 0;
    EXPECT_EQ(clGetContextInfo(context, name, sizeof(value), &value, nullptr), CL_SUCCESS);
    return value;
}

inline cl_context MakeContext(std::vector<cl_device_id> devices, const cl_context_properties* properties = nullptr,
                              cl_int* error = nullptr)
{
    cl_int status = 1;
    cl_context context =
        clCreateContext(properties, static_cast<cl_uint>(devices.size()), devices.data(), nullptr, nullptr, &status);
    if (error != nullptr) *error = status;
    return context;
}

}  // namespace context_test
