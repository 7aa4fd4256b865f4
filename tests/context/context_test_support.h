// Helpers of the context and queue tests: the shared stand-in and runtime helpers, the
// stand-ins' context markers, and device lookup by type.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/standin_queries.h"

namespace context_test {

using namespace test_common;

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    return test_common::StartCallLog(test_common::SuiteTempPath("context", "calls"));
}

inline uint32_t ContextMarker(const char* base, cl_context context)
{
    using Fn = uint32_t (*)(cl_context);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinContextMarker"));
    return fn == nullptr ? 0xFFFFFFFFu : fn(context);
}

// The runtime's devices of a type, the platform asked for first.
inline std::vector<cl_device_id> Devices(cl_device_type type)
{
    RuntimePlatform();
    return test_common::RuntimeDevices(type);
}

inline cl_device_id Cpu()
{
    auto d = Devices(CL_DEVICE_TYPE_CPU);
    return d.empty() ? nullptr : d[0];
}
inline cl_device_id Gpu()
{
    auto d = Devices(CL_DEVICE_TYPE_GPU);
    return d.empty() ? nullptr : d[0];
}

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

inline cl_context MakeContext(std::vector<cl_device_id> devices,
                              const cl_context_properties* properties = nullptr,
                              cl_int* error = nullptr)
{
    cl_int status = 1;
    cl_context context =
        clCreateContext(properties, static_cast<cl_uint>(devices.size()), devices.data(), nullptr, nullptr, &status);
    if (error != nullptr) *error = status;
    return context;
}

}  // namespace context_test
