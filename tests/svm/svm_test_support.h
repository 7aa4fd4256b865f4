// Helpers of the SVM tests: the shared stand-in helpers, a shared context over the first CPU
// and the first GPU device with one queue each and a program built on both, the stand-ins'
// live SVM allocations and objects, and the reference values of the two kernels.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/shared_context.h"
#include "tests/common/standin_queries.h"

namespace svm_test {

using namespace test_common;

// Produce writes its output from the index alone; Consume reads what Produce wrote and writes
// a second allocation. PoCL caches the build (POCL_CACHE_DIR).
constexpr const char* kSvmSource = "kernel void Produce(global uint* out, uint seed) {\n"
                                   "  size_t i = get_global_id(0); out[i] = (uint)i * 2654435761u + seed; }\n"
                                   "kernel void Consume(global const uint* in, global uint* out) {\n"
                                   "  size_t i = get_global_id(0); out[i] = (in[i] ^ 0x5a5a5a5au) + (uint)i; }\n";

inline uint32_t Produced(uint32_t i, uint32_t seed)
{
    return i * 2654435761u + seed;
}
inline uint32_t Consumed(uint32_t i, uint32_t seed)
{
    return (Produced(i, seed) ^ 0x5a5a5a5au) + i;
}

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = StartCallLog(SuiteTempPath("svm", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

// Polls `done` until it holds or `seconds` pass; true when it held.
template <typename Done>
bool Eventually(Done done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// SVM allocations alive in the two stand-ins.
inline int LiveSvm()
{
    return LiveObjects("quellor", "svm") + LiveObjects("tarnix", "svm");
}
// Every stand-in object alive in the two stand-ins (contexts, queues, events, ...).
inline int LiveStandinObjects()
{
    return LiveObjects("quellor", "all") + LiveObjects("tarnix", "all");
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(RuntimePlatform(), type, 1, &device, nullptr), CL_SUCCESS);
    return device;
}

inline cl_device_svm_capabilities SvmCapabilities(cl_device_id device)
{
    cl_device_svm_capabilities caps = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_SVM_CAPABILITIES, sizeof(caps), &caps, nullptr), CL_SUCCESS);
    return caps;
}

inline cl_int StatusOf(cl_event event)
{
    cl_int status = 1000;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr), CL_SUCCESS);
    return status;
}

inline cl_command_type CommandTypeOf(cl_event event)
{
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    return type;
}

// A shared context over the first CPU and the first GPU device with one queue on each and
// kSvmSource built for both. Release() gives back what is left; statuses are checked by the
// caller when it matters.
struct SvmSetup : SharedContext {
    SvmSetup()
    {
        Create(FirstDevice(CL_DEVICE_TYPE_CPU), FirstDevice(CL_DEVICE_TYPE_GPU));
        if (!Ready()) return;
        cl_int status = 1;
        const char* source = kSvmSource;
        m_program = clCreateProgramWithSource(m_context, 1, &source, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (m_program == nullptr) return;
        EXPECT_EQ(clBuildProgram(m_program, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS) << BuildLogs();
    }

    // The build logs of both devices, for a failed build's message.
    std::string BuildLogs() const
    {
        std::string logs;
        for (cl_device_id device : {m_cpu, m_gpu}) {
            size_t size = 0;
            clGetProgramBuildInfo(m_program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
            std::string log(size, '\0');
            if (size != 0) clGetProgramBuildInfo(m_program, device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
            logs += log + "\n";
        }
        return logs;
    }
    ~SvmSetup() { ReleaseAll(); }

    // Releases the program and then the queues and the context; every release must succeed.
    void ReleaseAll()
    {
        if (m_program != nullptr) {
            EXPECT_EQ(clReleaseProgram(m_program), CL_SUCCESS);
            m_program = nullptr;
        }
        for (cl_int status : Release()) EXPECT_EQ(status, CL_SUCCESS);
    }

    bool Built() const { return Ready() && m_program != nullptr; }

    template <typename T = uint32_t>
    T* Alloc(size_t bytes, cl_svm_mem_flags flags = CL_MEM_READ_WRITE) const
    {
        return static_cast<T*>(clSVMAlloc(m_context, flags, bytes, 0));
    }

    cl_kernel Kernel(const char* name) const
    {
        cl_int status = 1;
        cl_kernel kernel = clCreateKernel(m_program, name, &status);
        EXPECT_EQ(status, CL_SUCCESS) << name;
        return kernel;
    }

    cl_event UserEvent() const
    {
        cl_int status = 1;
        cl_event event = clCreateUserEvent(m_context, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return event;
    }

    cl_command_queue Queue(bool gpu) const { return gpu ? m_gpuQueue : m_cpuQueue; }

    cl_program m_program = nullptr;
};

// Runs Produce (out, seed) over `count` items on a queue after `waits`; its event.
inline cl_event RunProduce(cl_command_queue queue,
                           cl_kernel produce,
                           uint32_t* out,
                           uint32_t seed,
                           size_t count,
                           const std::vector<cl_event>& waits = {})
{
    EXPECT_EQ(clSetKernelArgSVMPointer(produce, 0, out), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArg(produce, 1, sizeof(seed), &seed), CL_SUCCESS);
    cl_event done = nullptr;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, produce, 1, nullptr, &count, nullptr, static_cast<cl_uint>(waits.size()),
                                     waits.empty() ? nullptr : waits.data(), &done),
              CL_SUCCESS);
    return done;
}

// Runs Consume (in, out) over `count` items on a queue after `waits`; its event.
inline cl_event RunConsume(cl_command_queue queue,
                           cl_kernel consume,
                           const uint32_t* in,
                           uint32_t* out,
                           size_t count,
                           const std::vector<cl_event>& waits = {})
{
    EXPECT_EQ(clSetKernelArgSVMPointer(consume, 0, in), CL_SUCCESS);
    EXPECT_EQ(clSetKernelArgSVMPointer(consume, 1, out), CL_SUCCESS);
    cl_event done = nullptr;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, consume, 1, nullptr, &count, nullptr, static_cast<cl_uint>(waits.size()),
                                     waits.empty() ? nullptr : waits.data(), &done),
              CL_SUCCESS);
    return done;
}

// The first `count` values of an allocation, read by the host between a blocking map (for
// reading, on `queue`, after `waits`) and the unmap.
inline std::vector<uint32_t> MapAndRead(cl_command_queue queue,
                                        uint32_t* pointer,
                                        size_t count,
                                        const std::vector<cl_event>& waits = {})
{
    std::vector<uint32_t> values;
    const cl_int mapped =
        clEnqueueSVMMap(queue, CL_TRUE, CL_MAP_READ, pointer, count * sizeof(uint32_t),
                        static_cast<cl_uint>(waits.size()), waits.empty() ? nullptr : waits.data(), nullptr);
    EXPECT_EQ(mapped, CL_SUCCESS);
    if (mapped != CL_SUCCESS) return values;
    values.assign(pointer, pointer + count);
    EXPECT_EQ(clEnqueueSVMUnmap(queue, pointer, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    return values;
}

inline std::vector<uint32_t> ExpectedProduced(size_t count, uint32_t seed)
{
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = Produced(static_cast<uint32_t>(i), seed);
    return values;
}
inline std::vector<uint32_t> ExpectedConsumed(size_t count, uint32_t seed)
{
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = Consumed(static_cast<uint32_t>(i), seed);
    return values;
}

}  // namespace svm_test
