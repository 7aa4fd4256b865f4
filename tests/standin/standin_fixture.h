// Loads a stand-in library by path and reaches its platform through clIcdGetPlatformIDsKHR, so
// that every call goes through the stand-in's own dispatch table.
#pragma once

#include "standin_cl.h"

#include <gtest/gtest.h>

#include "tests/common/call_log.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class Standin {
public:
    // name: "quellor" or "tarnix". Set the stand-in's environment before calling.
    explicit Standin(const char* name) : m_name(name)
    {
        const char* dir = std::getenv("VALMO_LIB_DIR");
        std::string path = std::string(dir ? dir : ".") + "/lib" + name + "64.so";
        m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) return;
        m_getAddress = reinterpret_cast<void* (*)(const char*)>(dlsym(m_library, "clGetExtensionFunctionAddress"));
        auto getPlatforms = reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(
            m_getAddress ? m_getAddress("clIcdGetPlatformIDsKHR") : nullptr);
        if (getPlatforms && getPlatforms(1, &m_platform, nullptr) != CL_SUCCESS) m_platform = nullptr;
    }
    bool Ready() const { return m_platform != nullptr; }
    cl_platform_id Platform() const { return m_platform; }
    const cl_icd_dispatch* operator->() const { return SiIcdOf(m_platform); }
    template <typename T>
    T Symbol(const char* name) const
    {
        return reinterpret_cast<T>(dlsym(m_library, name));
    }
    int Live(const char* kind) const { return Symbol<int (*)(const char*)>("StandinLiveObjects")(kind); }
    // Entry k of the extension table of a stand-in handle.
    template <typename Fn>
    static Fn Entry(const void* handle, int k)
    {
        return reinterpret_cast<Fn>(static_cast<void* const*>(static_cast<void* const*>(handle)[1])[k]);
    }
    std::vector<cl_device_id> Devices(cl_device_type type = CL_DEVICE_TYPE_ALL) const
    {
        cl_uint count = 0;
        if ((*this)->clGetDeviceIDs(m_platform, type, 0, nullptr, &count) != CL_SUCCESS) return {};
        std::vector<cl_device_id> devices(count);
        (*this)->clGetDeviceIDs(m_platform, type, count, devices.data(), nullptr);
        return devices;
    }

private:
    std::string m_name;
    void* m_library = nullptr;
    void* (*m_getAddress)(const char*) = nullptr;
    cl_platform_id m_platform = nullptr;
};

// A context and an in-order queue on the stand-in's first device.
struct StandinSession {
    explicit StandinSession(const Standin& lib) : m_lib(lib)
    {
        std::vector<cl_device_id> devices = lib.Devices();
        if (devices.empty()) return;
        m_device = devices[0];
        cl_int status = CL_SUCCESS;
        m_context = lib->clCreateContext(nullptr, 1, &m_device, nullptr, nullptr, &status);
        if (m_context) m_queue = lib->clCreateCommandQueueWithProperties(m_context, m_device, nullptr, &status);
    }
    ~StandinSession()
    {
        if (m_queue) m_lib->clReleaseCommandQueue(m_queue);
        if (m_context) m_lib->clReleaseContext(m_context);
    }
    const Standin& m_lib;
    cl_device_id m_device = nullptr;
    cl_context m_context = nullptr;
    cl_command_queue m_queue = nullptr;
};

inline std::string TempPath(const char* what)
{
    // The process id keeps test processes that run side by side on separate files.
    return std::string("/tmp/standin_") + what + "_" + std::to_string(static_cast<long>(getpid()));
}

using test_common::HandleText;
using test_common::ReadLines;
