// Per-call cost: each case runs once through the runtime ("runtime": loader -> runtime ->
// stand-in) and once against a stand-in copy registered as its own ICD ("direct": loader ->
// stand-in), in the same process over the same engine. bench_threads.cpp makes calls from
// several threads at once.
#include "bench/bench_env.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::Failed;
using bench::P;

// Benchmark bodies stay real functions: callgrind_calls.py counts instructions inside them.
#define BENCH_BODY __attribute__((noinline))

constexpr uint64_t kFinishEvery = 256;  // keeps enqueue benchmarks from growing the queue
// In bytes: room for 1024 ints of the touch kernel, and the size BufferCreateRelease allocates.
constexpr size_t kBufferSize = 4096;
// Must not exceed kBufferSize, since Write64 writes this many bytes from offset 0.
constexpr size_t kWriteSize = 64;

// Set-up objects, made on first use by the benchmarks that need them.
struct Contexts {
    cl_context runtimePass = nullptr;  // pass-through context on the runtime's GPU device
    cl_context directPass = nullptr;   // context of the GPU stand-in copy
    cl_context directCpu = nullptr;    // context of the CPU stand-in copy
    cl_context shared = nullptr;       // shared context over the runtime's GPU and CPU devices
};

// The shared context has one queue per device, so an event from sharedCpu can be waited for on
// sharedGpu. The direct side has only a GPU queue.
struct Queues {
    cl_command_queue sharedGpu = nullptr;
    cl_command_queue sharedCpu = nullptr;
    cl_command_queue directGpu = nullptr;
    std::vector<cl_event> sharedGpuEvents;  // completed events of the executing backend
    std::vector<cl_event> sharedCpuEvents;  // completed events of the other backend
    std::vector<cl_event> directGpuEvents;
};

// One buffer per context, because a cl_mem is valid only in the context that created it.
struct Buffers {
    cl_mem shared = nullptr;
    cl_mem direct = nullptr;
};

// The static initializer runs once, on first use. If a helper throws, the static stays unset and
// the next caller tries again; the exception ends up in the wrapper made by bench::Register, which
// skips just that benchmark.
const Contexts& C()
{
    static const Contexts* contexts = [] {
        Contexts* c = new Contexts();
        const bench::Platforms& p = P();
        c->runtimePass = bench::MakeContext({p.runtimeGpu});
        c->directPass = bench::MakeContext({p.tarnixGpu});
        c->directCpu = bench::MakeContext({p.quellorCpu});
        c->shared = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        return c;
    }();
    return *contexts;
}

const Queues& Q()
{
    static const Queues* queues = [] {
        Queues* q = new Queues();
        const bench::Platforms& p = P();
        q->sharedGpu = bench::MakeQueue(C().shared, p.runtimeGpu);
        q->sharedCpu = bench::MakeQueue(C().shared, p.runtimeCpu);
        q->directGpu = bench::MakeQueue(C().directPass, p.tarnixGpu);
        // Eight matches the direct side of Marker8MixedEvents, which waits on the whole
        // directGpuEvents list, while the runtime side takes four from each shared list. Changing
        // this count alone would make the two sides wait on different numbers of events.
        for (int i = 0; i < 8; ++i) {
            q->sharedGpuEvents.push_back(bench::CompletedMarker(q->sharedGpu));
            q->sharedCpuEvents.push_back(bench::CompletedMarker(q->sharedCpu));
            q->directGpuEvents.push_back(bench::CompletedMarker(q->directGpu));
        }
        return q;
    }();
    return *queues;
}

const Buffers& B()
{
    static const Buffers* buffers = [] {
        Buffers* b = new Buffers();
        b->shared = bench::MakeBuffer(C().shared, kBufferSize);
        b->direct = bench::MakeBuffer(C().directPass, kBufferSize);
        return b;
    }();
    return *buffers;
}

// A trivial kernel taking one buffer, built in a context, with its argument set.
cl_kernel MakeKernel(cl_context context, cl_mem buffer)
{
    // With the global size of 1 used by KernelRunFinish, only data[0] is incremented.
    const char* source = "__kernel void touch(__global int* data) { data[get_global_id(0)] += 1; }";
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    bench::Check(status, "clCreateProgramWithSource");
    bench::Check(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), "clBuildProgram");
    cl_kernel kernel = clCreateKernel(program, "touch", &status);
    bench::Check(status, "clCreateKernel");
    // OpenCL takes the address and size of the handle itself here, not of the buffer's contents.
    bench::Check(clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), "clSetKernelArg");
    clReleaseProgram(program);  // the kernel keeps it
    return kernel;
}

struct Kernels {
    cl_kernel shared = nullptr;
    cl_kernel direct = nullptr;
    cl_kernel directCpu = nullptr;  // the shared kernel's second backend, called directly
    cl_mem directCpuBuffer = nullptr;
};

const Kernels& K()
{
    static const Kernels* kernels = [] {
        Kernels* k = new Kernels();
        k->shared = MakeKernel(C().shared, B().shared);
        k->direct = MakeKernel(C().directPass, B().direct);
        // The buffer has to exist before the kernel, as MakeKernel sets it as the argument.
        k->directCpuBuffer = bench::MakeBuffer(C().directCpu, kBufferSize);
        k->directCpu = MakeKernel(C().directCpu, k->directCpuBuffer);
        return k;
    }();
    return *kernels;
}

// One work-item of a trivial kernel, waited for: the whole launch path and its completion.
BENCH_BODY void KernelRunFinish(benchmark::State& state, cl_command_queue queue, cl_kernel kernel)
{
    const size_t global = 1;
    for (auto _ : state) {
        if (Failed(state, clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
                   "clEnqueueNDRangeKernel")) {
            break;
        }
        // This wait is timed on purpose, unlike the drains in Marker and Write64, so an iteration
        // covers launch and completion.
        if (Failed(state, clFinish(queue), "clFinish")) break;
    }
}

// Sets a buffer argument on each kernel: the shared kernel alone, or directly the two
// backend kernels a shared kernel stands for.
BENCH_BODY void SetBufferArg(benchmark::State& state, std::vector<std::pair<cl_kernel, cl_mem>> kernels)
{
    // One iteration covers the whole list, so the reported time is for all its kernels together:
    // two clSetKernelArg calls when two pairs are given.
    for (auto _ : state) {
        for (auto& item : kernels) {
            if (Failed(state, clSetKernelArg(item.first, 0, sizeof(item.second), &item.second), "clSetKernelArg")) {
                // Leaves both loops at once; a break would only end the inner one.
                return;
            }
        }
    }
}

BENCH_BODY void DeviceType(benchmark::State& state, cl_device_id device)
{
    cl_device_type type = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), "clGetDeviceInfo")) {
            break;
        }
        // Keeps the compiler from treating the queried value as unused.
        benchmark::DoNotOptimize(type);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCH_BODY void PlatformName(benchmark::State& state, cl_platform_id platform)
{
    char name[128];
    for (auto _ : state) {
        // The name must fit in 128 bytes with its terminator, or the query fails and the benchmark
        // is skipped.
        if (Failed(state, clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name), name, nullptr),
                   "clGetPlatformInfo")) {
            break;
        }
        benchmark::DoNotOptimize(name);
    }
}

BENCH_BODY void ContextInfo(benchmark::State& state, cl_context context)
{
    cl_uint devices = 0;
    for (auto _ : state) {
        if (Failed(state, clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(devices), &devices, nullptr),
                   "clGetContextInfo")) {
            break;
        }
        benchmark::DoNotOptimize(devices);
    }
}

BENCH_BODY void ContextRetainRelease(benchmark::State& state, cl_context context)
{
    for (auto _ : state) {
        // Retain and release balance within an iteration, so the reference count returns to its
        // start and the context from C() stays usable by later benchmarks.
        if (Failed(state, clRetainContext(context), "clRetainContext")) break;
        if (Failed(state, clReleaseContext(context), "clReleaseContext")) break;
    }
}

// A marker with the given wait list, its event released at once.
BENCH_BODY void Marker(benchmark::State& state, cl_command_queue queue, std::vector<cl_event> waits)
{
    const cl_uint count = static_cast<cl_uint>(waits.size());
    // OpenCL rejects a non-null list with a count of zero, so an empty wait list must be passed as
    // null.
    const cl_event* list = count != 0 ? waits.data() : nullptr;
    uint64_t n = 0;
    for (auto _ : state) {
        cl_event event = nullptr;
        if (Failed(state, clEnqueueMarkerWithWaitList(queue, count, list, &event), "clEnqueueMarkerWithWaitList")) {
            break;
        }
        // Drops only the caller's reference; the queued command keeps what it needs until it
        // completes. Without this, every iteration would leave an event behind.
        clReleaseEvent(event);
        // Drains after iterations 256, 512 and so on, with the timer stopped.
        if (++n % kFinishEvery == 0) bench::FinishUntimed(state, queue);
    }
    // Runs after timing has ended and empties the queue, so the next benchmark sharing it does not
    // start with leftover markers.
    clFinish(queue);
}

BENCH_BODY void Write64(benchmark::State& state, cl_command_queue queue, cl_mem buffer, cl_bool blocking)
{
    // Non-blocking writes may read this array after the call returns, so it must stay unchanged
    // and in scope until the queue is finished.
    unsigned char source[kWriteSize] = {1, 2, 3};
    uint64_t n = 0;
    for (auto _ : state) {
        if (Failed(state, clEnqueueWriteBuffer(queue, buffer, blocking, 0, kWriteSize, source, 0, nullptr, nullptr),
                   "clEnqueueWriteBuffer")) {
            break;
        }
        // A blocking write has already completed on return, so the counter and the drain apply
        // only to non-blocking runs.
        if (!blocking && ++n % kFinishEvery == 0) bench::FinishUntimed(state, queue);
    }
    // Needed before returning: pending writes may still read from the local source array.
    clFinish(queue);
}

BENCH_BODY void BufferCreateRelease(benchmark::State& state, std::vector<cl_context> contexts)
{
    for (auto _ : state) {
        // An iteration creates and releases one buffer in each context, so with two contexts the
        // time covers two creations and two releases.
        for (cl_context context : contexts) {
            cl_int status = CL_SUCCESS;
            cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, kBufferSize, nullptr, &status);
            if (Failed(state, status, "clCreateBuffer")) return;
            if (Failed(state, clReleaseMemObject(buffer), "clReleaseMemObject")) return;
        }
    }
}

// Both callables share the type F. Callers name it as Fn because two lambdas have different types
// and could not be deduced as one. The name "MarkerNoWait" gives "Calls/MarkerNoWait/runtime" and
// "Calls/MarkerNoWait/direct".
template <class F>
void Pair(const char* name, F runtime, F direct)
{
    bench::Register(std::string("Calls/") + name + "/runtime", runtime);
    bench::Register(std::string("Calls/") + name + "/direct", direct);
}

using Fn = std::function<void(benchmark::State&)>;

// The lambdas call C(), Q(), B() and K() in their bodies, not here, so set-up cost and failures
// belong to the benchmark that first needs the object. Arguments are evaluated before the timed
// loop starts, which keeps that set-up out of the measurement.
void Register()
{
    const bench::Platforms& p = P();
    // Capturing p copies the Platforms struct, so the lambda does not depend on the local
    // reference after Register returns.
    Pair<Fn>(
        "DeviceInfoType", [p](benchmark::State& s) { DeviceType(s, p.runtimeGpu); },
        [p](benchmark::State& s) { DeviceType(s, p.tarnixGpu); });
    Pair<Fn>(
        "PlatformInfoName", [p](benchmark::State& s) { PlatformName(s, p.runtime); },
        [p](benchmark::State& s) { PlatformName(s, p.tarnix); });
    Pair<Fn>(
        "PassThroughContextInfo", [](benchmark::State& s) { ContextInfo(s, C().runtimePass); },
        [](benchmark::State& s) { ContextInfo(s, C().directPass); });
    Pair<Fn>(
        "PassThroughRetainRelease", [](benchmark::State& s) { ContextRetainRelease(s, C().runtimePass); },
        [](benchmark::State& s) { ContextRetainRelease(s, C().directPass); });
    Pair<Fn>(
        "MarkerNoWait", [](benchmark::State& s) { Marker(s, Q().sharedGpu, {}); },
        [](benchmark::State& s) { Marker(s, Q().directGpu, {}); });
    Pair<Fn>(
        "MarkerSameBackendEvent", [](benchmark::State& s) { Marker(s, Q().sharedGpu, {Q().sharedGpuEvents[0]}); },
        [](benchmark::State& s) { Marker(s, Q().directGpu, {Q().directGpuEvents[0]}); });
    // The runtime side waits on a CPU queue's event from the GPU queue. The direct side has no
    // second backend in its context, so its baseline is a wait on its own event, as in
    // MarkerSameBackendEvent.
    Pair<Fn>(
        "MarkerBridgedEvent", [](benchmark::State& s) { Marker(s, Q().sharedGpu, {Q().sharedCpuEvents[0]}); },
        [](benchmark::State& s) { Marker(s, Q().directGpu, {Q().directGpuEvents[0]}); });
    Pair<Fn>(
        "Marker8MixedEvents",
        [](benchmark::State& s) {
            const Queues& o = Q();
            std::vector<cl_event> waits;
            // Alternates the backends, giving GPU, CPU, GPU, CPU and so on, eight events in all.
            for (int i = 0; i < 4; ++i) {
                waits.push_back(o.sharedGpuEvents[i]);
                waits.push_back(o.sharedCpuEvents[i]);
            }
            Marker(s, o.sharedGpu, waits);
        },
        [](benchmark::State& s) { Marker(s, Q().directGpu, Q().directGpuEvents); });
    Pair<Fn>(
        "WriteBuffer64NonBlocking", [](benchmark::State& s) { Write64(s, Q().sharedGpu, B().shared, CL_FALSE); },
        [](benchmark::State& s) { Write64(s, Q().directGpu, B().direct, CL_FALSE); });
    Pair<Fn>(
        "WriteBuffer64Blocking", [](benchmark::State& s) { Write64(s, Q().sharedGpu, B().shared, CL_TRUE); },
        [](benchmark::State& s) { Write64(s, Q().directGpu, B().direct, CL_TRUE); });
    Pair<Fn>(
        "BufferCreateRelease", [](benchmark::State& s) { BufferCreateRelease(s, {C().shared}); },
        [](benchmark::State& s) {
            // Two contexts stand against the one shared context that spans both devices, so the
            // baseline counts a buffer for each backend.
            BufferCreateRelease(s, {C().directPass, C().directCpu});
        });

    Pair<Fn>(
        "KernelRunFinish", [](benchmark::State& s) { KernelRunFinish(s, Q().sharedGpu, K().shared); },
        [](benchmark::State& s) { KernelRunFinish(s, Q().directGpu, K().direct); });
    Pair<Fn>(
        "SetKernelArgBuffer",
        [](benchmark::State& s) {
            SetBufferArg(s, {{K().shared, B().shared}});
        },
        [](benchmark::State& s) {
            // Two direct calls, one per backend kernel, are compared with a single call on the
            // shared kernel.
            SetBufferArg(s, {{K().direct, B().direct}, {K().directCpu, K().directCpuBuffer}});
        });
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
