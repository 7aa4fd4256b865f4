// Helpers of the interop and vendor-extension tests: the call log read argument by argument,
// the runtime's functions as an application reaches them (exports, the dispatch table,
// extension lookup), and which backend a device belongs to.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/standin_queries.h"

namespace interop_test {

using namespace test_common;

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = StartCallLog(SuiteTempPath("interop", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

// An argument as the stand-ins log it: a pointer-sized value in %p form (integers widened).
template <typename T>
std::string Arg(T value)
{
    if constexpr (std::is_pointer<T>::value) {
        return HandleText(reinterpret_cast<const void*>(value));
    } else {
        return HandleText(reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
    }
}

// The arguments a call-log line names: its words after library and call.
inline std::vector<std::string> ArgsOf(const std::string& line)
{
    std::istringstream words(line);
    std::string word;
    words >> word >> word;
    std::vector<std::string> args;
    while (words >> word) args.push_back(word);
    return args;
}

// The arguments of every logged call of `prefix` ("tarnix clGetDeviceIDsFromD3D10KHR"), in order.
inline std::vector<std::vector<std::string>> ArgsOfCalls(const std::string& log, const std::string& prefix)
{
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : CallsOf(log, prefix)) calls.push_back(ArgsOf(line));
    return calls;
}

// Number of calls either stand-in logged.
inline int CountAllCalls(const std::string& log)
{
    return static_cast<int>(CallsOf(log, "quellor").size() + CallsOf(log, "tarnix").size());
}

// The runtime's dispatch table, as the ICD loader reaches the slots not exported by name.
inline const cl_icd_dispatch* RuntimeTable()
{
    return IcdOf(RuntimePlatform());
}

// A vendor extension function of the runtime, found by name.
template <typename Fn>
Fn Extension(const char* name)
{
    return reinterpret_cast<Fn>(clGetExtensionFunctionAddress(name));
}

// An export of the runtime as the function type of the test.
template <typename Fn>
Fn Exported(const char* name)
{
    return reinterpret_cast<Fn>(RuntimeExport(name));
}

// The root devices of a stand-in, in its own order, asked through its own table.
inline std::vector<cl_device_id> BackendDevices(const char* base)
{
    cl_platform_id platform = BackendPlatformOf(base);
    if (platform == nullptr) return {};
    cl_uint count = 0;
    IcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    std::vector<cl_device_id> devices(count);
    if (count != 0) IcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr);
    return devices;
}

// The smallest device handle of a stand-in: where the runtime's device map meets it first.
inline uintptr_t FirstHandleOf(const char* base)
{
    const std::vector<cl_device_id> devices = BackendDevices(base);
    uintptr_t first = UINTPTR_MAX;
    for (cl_device_id device : devices) first = std::min(first, reinterpret_cast<uintptr_t>(device));
    return first;
}

// The two stand-ins in the order the runtime's device map meets them.
inline std::vector<const char*> BackendsInMapOrder()
{
    if (FirstHandleOf("quellor") < FirstHandleOf("tarnix")) return {"quellor", "tarnix"};
    return {"tarnix", "quellor"};
}

// The devices two backends answer, joined in map order of the backends.
inline std::vector<cl_device_id> JoinedInMapOrder(const std::vector<cl_device_id>& quellor,
                                                  const std::vector<cl_device_id>& tarnix)
{
    std::vector<cl_device_id> joined;
    for (const char* base : BackendsInMapOrder()) {
        const std::vector<cl_device_id>& part = std::string(base) == "quellor" ? quellor : tarnix;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

}  // namespace interop_test
