// The same call from 1, 2, 4 and 8 threads at once, through the runtime ("runtime") and
// against the stand-in copies registered as their own ICDs ("direct"): throughput of all
// threads together. Device and context queries all name the same device or context, as the
// threads of one application do; markers go to queues of one shared context, each thread
// enqueuing on a pair of its own (one per backend).
#include "bench/bench_env.h"

#include <cstdint>
#include <string>

namespace {

using bench::Failed;
using bench::P;

constexpr uint64_t kFinishEvery = 256;  // keeps the marker queues short

struct Contexts {
    cl_context runtimePass = nullptr;  // pass-through context on the runtime's GPU device
    cl_context runtimeShared = nullptr;
    cl_context directGpu = nullptr;  // contexts of the stand-in copies
    cl_context directCpu = nullptr;
};

const Contexts& C()
{
    static const Contexts* contexts = [] {
        Contexts* c = new Contexts();
        const bench::Platforms& p = P();
        c->runtimePass = bench::MakeContext({p.runtimeGpu});
        c->runtimeShared = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        c->directGpu = bench::MakeContext({p.tarnixGpu});
        c->directCpu = bench::MakeContext({p.quellorCpu});
        return c;
    }();
    return *contexts;
}

void DeviceType(benchmark::State& state, cl_device_id device)
{
    cl_device_type type = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), "clGetDeviceInfo")) {
            break;
        }
        benchmark::DoNotOptimize(type);
    }
    state.SetItemsProcessed(state.iterations());
}

void DeviceIds(benchmark::State& state, cl_platform_id platform)
{
    cl_device_id devices[8];
    cl_uint count = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 8, devices, &count), "clGetDeviceIDs")) break;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
}

void ContextInfo(benchmark::State& state, cl_context context)
{
    cl_uint devices = 0;
    for (auto _ : state) {
        if (Failed(state, clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(devices), &devices, nullptr),
                   "clGetContextInfo")) {
            break;
        }
        benchmark::DoNotOptimize(devices);
    }
    state.SetItemsProcessed(state.iterations());
}

// Markers with an empty wait list, their events released at once, alternately on the
// thread's own two queues; both drained every few hundred markers with the timer stopped.
void Markers(benchmark::State& state, cl_context gpuContext, cl_device_id gpu, cl_context cpuContext, cl_device_id cpu)
{
    cl_command_queue queues[2] = {};
    try {
        queues[0] = bench::MakeQueue(gpuContext, gpu);
        queues[1] = bench::MakeQueue(cpuContext, cpu);
    } catch (const std::exception& error) {
        // Every thread must still reach the loop, which starts all of them together.
        state.SkipWithError(error.what());
    }
    uint64_t n = 0;
    for (auto _ : state) {
        cl_event event = nullptr;
        if (Failed(state, clEnqueueMarkerWithWaitList(queues[n & 1], 0, nullptr, &event),
                   "clEnqueueMarkerWithWaitList")) {
            break;
        }
        clReleaseEvent(event);
        if (++n % kFinishEvery == 0) {
            state.PauseTiming();
            const cl_int status = clFinish(queues[0]) != CL_SUCCESS ? CL_INVALID_COMMAND_QUEUE : clFinish(queues[1]);
            state.ResumeTiming();
            if (Failed(state, status, "clFinish")) break;
        }
    }
    for (cl_command_queue queue : queues) {
        if (queue == nullptr) continue;
        clFinish(queue);
        clReleaseCommandQueue(queue);
    }
    state.SetItemsProcessed(state.iterations());
}

void Scaled(const std::string& name, std::function<void(benchmark::State&)> body)
{
    bench::Register(name, std::move(body))->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
}

void Register()
{
    const bench::Platforms& p = P();
    for (const char* path : {"runtime", "direct"}) {
        const bool runtime = std::string(path) == "runtime";
        const std::string tail = std::string("/") + path;
        const cl_device_id device = runtime ? p.runtimeGpu : p.tarnixGpu;
        const cl_platform_id platform = runtime ? p.runtime : p.tarnix;
        Scaled("Threads/DeviceInfoType" + tail, [device](benchmark::State& s) { DeviceType(s, device); });
        Scaled("Threads/GetDeviceIDs" + tail, [platform](benchmark::State& s) { DeviceIds(s, platform); });
        Scaled("Threads/PassThroughContextInfo" + tail,
               [runtime](benchmark::State& s) { ContextInfo(s, runtime ? C().runtimePass : C().directGpu); });
        Scaled("Threads/SharedContextMarkers" + tail, [runtime, p](benchmark::State& s) {
            if (runtime) {
                Markers(s, C().runtimeShared, p.runtimeGpu, C().runtimeShared, p.runtimeCpu);
            } else {
                Markers(s, C().directGpu, p.tarnixGpu, C().directCpu, p.quellorCpu);
            }
        });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
