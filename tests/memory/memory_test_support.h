// Helpers of the memory tests: the shared stand-in helpers, the position of a call in the call
// log, a shared context with one queue per backend, and byte patterns.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/shared_context.h"
#include "tests/common/standin_queries.h"

namespace memory_test {

using namespace test_common;

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = test_common::StartCallLog(test_common::SuiteTempPath("memory", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

// Index of the first call-log line at or after `from` that starts with `prefix` (e.g.
// "tarnix clFlush"); -1 if none.
inline int FindCall(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (test_common::LineIs(lines[i], prefix)) return i;
    }
    return -1;
}

inline int LiveMem(const char* base)
{
    return LiveObjects(base, "mem");
}

// Waits (bounded) until both stand-ins hold no memory object, then checks it.
inline void ExpectNoBackendMem()
{
    for (int i = 0; i < 500 && (LiveMem("quellor") != 0 || LiveMem("tarnix") != 0); ++i) usleep(10000);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    cl_platform_id platform = nullptr;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(platform, type, 1, &device, nullptr), CL_SUCCESS);
    return device;
}

// A shared context over the first CPU and the first GPU device, with one queue on each; every
// release at the end is expected to succeed.
struct SharedSetup : test_common::SharedContext {
    SharedSetup()
    {
        const cl_device_id cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
        Create(cpu, FirstDevice(CL_DEVICE_TYPE_GPU));
    }
    ~SharedSetup()
    {
        for (cl_int status : Release()) EXPECT_EQ(status, CL_SUCCESS);
    }

    cl_mem Buffer(cl_mem_flags flags, size_t size, void* hostPtr = nullptr, cl_int* error = nullptr) const
    {
        cl_int status = 1;
        cl_mem buffer = clCreateBuffer(m_context, flags, size, hostPtr, &status);
        if (error != nullptr) {
            *error = status;
        } else {
            EXPECT_EQ(status, CL_SUCCESS);
        }
        return buffer;
    }
};

// Bytes that differ from position to position and from seed to seed.
inline std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    uint32_t state = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 16777619u + 0x9E3779B9u;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// Reads a whole buffer through a queue (blocking).
inline std::vector<unsigned char> ReadAll(cl_command_queue queue, cl_mem buffer, size_t size)
{
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
    return bytes;
}

}  // namespace memory_test
