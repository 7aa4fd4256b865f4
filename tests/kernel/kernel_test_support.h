// Helpers of the kernel tests: the shared stand-in helpers, small kernel sources, a shared
// context with one queue per backend that builds programs and runs kernels, the backends'
// own objects as the call log names them, and the stand-ins' live kernel and sampler counts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/shared_context.h"
#include "tests/common/standin_queries.h"

namespace kernel_test {

using namespace test_common;

// Small sources: PoCL builds each quickly and caches it (POCL_CACHE_DIR). Every index is
// guarded, so a global size rounded up to a whole work-group writes nothing past `n`.
constexpr const char* kPipelineSource =
    "kernel void Produce(global uint* out, uint n, uint seed) {\n"
    "  size_t i = get_global_id(0); if (i < n) out[i] = (uint)i * 2654435761u + seed; }\n"
    "kernel void Consume(global const uint* in, global uint* out, uint n) {\n"
    "  size_t i = get_global_id(0); if (i < n) out[i] = (in[i] ^ 0x5a5a5a5au) + (uint)i; }\n"
    "kernel void AddOne(global uint* v) { v[get_global_id(0)] += 1u; }\n";

// One kernel per kind of argument.
constexpr const char* kArgsSource =
    "kernel void Scale(global int* data, int factor) { size_t i = get_global_id(0); data[i] *= factor; }\n"
    "kernel void IsNull(global int* p, global int* out) { out[0] = p == 0 ? 1 : 2; }\n"
    "kernel void Local(local int* scratch, global int* out, int value) {\n"
    "  scratch[get_local_id(0)] = value + (int)get_local_id(0); barrier(CLK_LOCAL_MEM_FENCE);\n"
    "  out[get_global_id(0)] = scratch[get_local_size(0) - 1 - get_local_id(0)]; }\n"
    "kernel void Sampled(sampler_t s, global int* out, int value) { out[0] = value; }\n"
    "kernel void Imaged(read_only image2d_t image, global int* out) { out[0] = 1; }\n"
    "typedef struct { int a; float b; } Pair;\n"
    "kernel void Structured(Pair pair, global int* out) { out[0] = pair.a + (int)pair.b; }\n"
    "kernel void Task(global int* out) { out[0] += 5; }\n"
    "kernel void Empty(void) {}\n";
constexpr cl_uint kArgsKernelCount = 8;

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = StartCallLog(SuiteTempPath("kernel", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(RuntimePlatform(), type, 1, &device, nullptr), CL_SUCCESS);
    return device;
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

// The stand-ins' live objects of one kind ("kernel", "sampler", "program", "mem") at one
// moment.
struct LiveCounts {
    explicit LiveCounts(const char* kind)
        : m_kind(kind),
          m_quellor(LiveObjects("quellor", kind)),
          m_tarnix(LiveObjects("tarnix", kind))
    {}
    bool operator==(const LiveCounts& other) const
    {
        return m_quellor == other.m_quellor && m_tarnix == other.m_tarnix;
    }
    const char* m_kind;
    int m_quellor;
    int m_tarnix;
};

// Waits (bounded) until both stand-ins hold as many objects of the kind as at `start`, then
// checks it.
inline void ExpectLiveBackTo(const LiveCounts& start)
{
    Eventually([&] { return LiveCounts(start.m_kind) == start; });
    const LiveCounts now(start.m_kind);
    EXPECT_EQ(now.m_quellor, start.m_quellor) << start.m_kind;
    EXPECT_EQ(now.m_tarnix, start.m_tarnix) << start.m_kind;
}

// The backends in the map order of a context created while the log was on: ascending handle
// of the backend contexts, as named by the backends' queue creations (first handle: the
// backend context).
inline std::vector<std::string> MapOrder(const std::string& log)
{
    std::vector<std::pair<uintptr_t, std::string>> contexts;
    for (const char* base : {"quellor", "tarnix"}) {
        auto lines = CallsOf(log, std::string(base) + " clCreateCommandQueue");
        if (lines.empty()) lines = CallsOf(log, std::string(base) + " clCreateCommandQueueWithProperties");
        if (lines.empty()) continue;
        contexts.emplace_back(reinterpret_cast<uintptr_t>(HandlesOf(lines[0])[0]), base);
    }
    std::sort(contexts.begin(), contexts.end());
    std::vector<std::string> order;
    for (const auto& item : contexts) order.push_back(item.second);
    return order;
}

// The "arg" lines a backend wrote since the log was last reset, in order, without the
// library name: "arg <index> <kind> [<handle>]".
inline std::vector<std::string> ArgLines(const std::string& log, const std::string& base)
{
    std::vector<std::string> found;
    for (const std::string& line : CallsOf(log, base + " arg")) found.push_back(line.substr(base.size() + 1));
    return found;
}

// The first handle of the last call-log line starting with `prefix`; NULL if none.
inline void* LastHandle(const std::string& log, const std::string& prefix, size_t position = 0)
{
    const auto lines = CallsOf(log, prefix);
    if (lines.empty()) return nullptr;
    const std::vector<void*> handles = HandlesOf(lines.back());
    return handles.size() > position ? handles[position] : nullptr;
}

// A shared context over the first CPU and the first GPU device with one queue on each, that
// builds programs and runs kernels; every release at the end is expected to succeed.
struct KernelSetup : SharedContext {
    KernelSetup() { Create(FirstDevice(CL_DEVICE_TYPE_CPU), FirstDevice(CL_DEVICE_TYPE_GPU)); }
    ~KernelSetup()
    {
        for (cl_int status : Release()) EXPECT_EQ(status, CL_SUCCESS);
    }

    // A program of the source built for `devices` (both devices when empty).
    cl_program Build(const char* source, std::vector<cl_device_id> devices = {}, const char* options = "") const
    {
        if (devices.empty()) devices = {m_cpu, m_gpu};
        cl_int status = 1;
        cl_program program = clCreateProgramWithSource(m_context, 1, &source, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (program == nullptr) return nullptr;
        status =
            clBuildProgram(program, static_cast<cl_uint>(devices.size()), devices.data(), options, nullptr, nullptr);
        EXPECT_EQ(status, CL_SUCCESS);
        return program;
    }

    cl_mem Buffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, void* host = nullptr) const
    {
        cl_int status = 1;
        cl_mem buffer = clCreateBuffer(m_context, flags, size, host, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return buffer;
    }

    cl_sampler Sampler() const
    {
        cl_int status = 1;
        cl_sampler sampler = clCreateSampler(m_context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return sampler;
    }
};

inline cl_kernel CreateKernel(cl_program program, const char* name)
{
    cl_int status = 1;
    cl_kernel kernel = clCreateKernel(program, name, &status);
    EXPECT_EQ(status, CL_SUCCESS) << name;
    return kernel;
}

// A context over one device (which the runtime passes through to the device's backend) with
// a queue and one kernel of a source built there: what the backend answers by itself.
struct SingleDevice {
    SingleDevice(cl_device_id device, const char* source, const char* kernelName)
    {
        cl_int status = 1;
        m_context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_queue = clCreateCommandQueue(m_context, device, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_program = clCreateProgramWithSource(m_context, 1, &source, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(clBuildProgram(m_program, 1, &device, "", nullptr, nullptr), CL_SUCCESS);
        m_kernel = clCreateKernel(m_program, kernelName, &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }
    ~SingleDevice()
    {
        if (m_kernel != nullptr) {
            EXPECT_EQ(clReleaseKernel(m_kernel), CL_SUCCESS);
        }
        if (m_program != nullptr) {
            EXPECT_EQ(clReleaseProgram(m_program), CL_SUCCESS);
        }
        if (m_queue != nullptr) {
            EXPECT_EQ(clReleaseCommandQueue(m_queue), CL_SUCCESS);
        }
        if (m_context != nullptr) {
            EXPECT_EQ(clReleaseContext(m_context), CL_SUCCESS);
        }
    }
    SingleDevice(const SingleDevice&) = delete;
    SingleDevice& operator=(const SingleDevice&) = delete;

    bool Ready() const { return m_kernel != nullptr && m_queue != nullptr; }

    cl_context m_context = nullptr;
    cl_command_queue m_queue = nullptr;
    cl_program m_program = nullptr;
    cl_kernel m_kernel = nullptr;
};

template <typename T>
cl_int SetArg(cl_kernel kernel, cl_uint index, const T& value)
{
    return clSetKernelArg(kernel, index, sizeof(T), &value);
}

// Runs a one-dimensional range; the event of the command (NULL when `event` is false).
// The execution status of an event (1000 when the query fails).
inline cl_int StatusOf(cl_event event)
{
    cl_int status = 1000;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr), CL_SUCCESS);
    return status;
}

inline cl_event Launch(cl_command_queue queue,
                       cl_kernel kernel,
                       size_t global,
                       const size_t* local = nullptr,
                       const std::vector<cl_event>& waits = {},
                       bool event = true)
{
    cl_event done = nullptr;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, local, static_cast<cl_uint>(waits.size()),
                                     waits.empty() ? nullptr : waits.data(), event ? &done : nullptr),
              CL_SUCCESS);
    return done;
}

// Reads `count` elements of a buffer through a queue (blocking), after `waits`.
template <typename T>
std::vector<T> ReadAll(cl_command_queue queue, cl_mem buffer, size_t count, const std::vector<cl_event>& waits = {})
{
    std::vector<T> values(count);
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, count * sizeof(T), values.data(),
                                  static_cast<cl_uint>(waits.size()), waits.empty() ? nullptr : waits.data(), nullptr),
              CL_SUCCESS);
    return values;
}

template <typename T>
void WriteAll(cl_command_queue queue, cl_mem buffer, const std::vector<T>& values)
{
    EXPECT_EQ(
        clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, values.size() * sizeof(T), values.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
}

// The pipeline source's AddOne kernel set on a buffer of `count` zeros, on a shared context
// with a queue per backend; everything is released at the end, each release expected to work.
struct AddOneSetup : KernelSetup {
    explicit AddOneSetup(size_t count) : m_count(count)
    {
        if (!KernelSetup::Ready()) return;
        m_program = Build(kPipelineSource);
        if (m_program == nullptr) return;
        m_add = CreateKernel(m_program, "AddOne");
        m_values = Buffer(count * sizeof(cl_uint));
        if (m_add == nullptr || m_values == nullptr) return;
        WriteAll(m_gpuQueue, m_values, std::vector<cl_uint>(count, 0));
        EXPECT_EQ(clSetKernelArg(m_add, 0, sizeof(m_values), &m_values), CL_SUCCESS);
    }
    ~AddOneSetup()
    {
        if (m_values != nullptr) EXPECT_EQ(clReleaseMemObject(m_values), CL_SUCCESS);
        if (m_add != nullptr) EXPECT_EQ(clReleaseKernel(m_add), CL_SUCCESS);
        if (m_program != nullptr) EXPECT_EQ(clReleaseProgram(m_program), CL_SUCCESS);
    }
    bool Ready() const { return KernelSetup::Ready() && m_add != nullptr && m_values != nullptr; }

    size_t m_count;
    cl_program m_program = nullptr;
    cl_kernel m_add = nullptr;
    cl_mem m_values = nullptr;
};

// The backend's own memory object for a buffer: the one it names when the buffer is read
// through the backend's queue.
inline void* BackendMemOf(const std::string& log, const char* base, cl_command_queue queue, cl_mem buffer)
{
    unsigned char byte = 0;
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 1, &byte, 0, nullptr, nullptr), CL_SUCCESS);
    return LastHandle(log, std::string(base) + " clEnqueueReadBuffer", 1);
}

}  // namespace kernel_test
