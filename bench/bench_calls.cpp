// Per-call cost: each case runs once through the runtime ("runtime": loader -> runtime ->
// stand-in) and once against a stand-in copy registered as its own ICD ("direct": loader ->
// stand-in), in the same process over the same engine. Also the device query from 1 to 8
// threads at once.
#include "bench/bench_env.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Failed;
using bench::P;

constexpr uint64_t kFinishEvery = 256;  // keeps enqueue benchmarks from growing the queue
constexpr size_t kBufferSize = 4096;
constexpr size_t kWriteSize = 64;

struct Objects {
    cl_context runtimePass = nullptr;   // pass-through context on the runtime's GPU device
    cl_context directPass = nullptr;    // context of the GPU stand-in copy
    cl_context directCpu = nullptr;     // context of the CPU stand-in copy
    cl_context shared = nullptr;        // shared context over the runtime's GPU and CPU devices
    cl_command_queue sharedGpu = nullptr;
    cl_command_queue sharedCpu = nullptr;
    cl_command_queue directGpu = nullptr;
    std::vector<cl_event> sharedGpuEvents;  // completed events of the executing backend
    std::vector<cl_event> sharedCpuEvents;  // completed events of the other backend
    std::vector<cl_event> directGpuEvents;
    cl_mem sharedBuffer = nullptr;
    cl_mem directBuffer = nullptr;
};

Objects& O()
{
    static Objects* objects = [] {
        Objects* o = new Objects();
        const bench::Platforms& p = P();
        o->runtimePass = bench::MakeContext({p.runtimeGpu});
        o->directPass = bench::MakeContext({p.tarnixGpu});
        o->directCpu = bench::MakeContext({p.quellorCpu});
        o->shared = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        o->sharedGpu = bench::MakeQueue(o->shared, p.runtimeGpu);
        o->sharedCpu = bench::MakeQueue(o->shared, p.runtimeCpu);
        o->directGpu = bench::MakeQueue(o->directPass, p.tarnixGpu);
        for (int i = 0; i < 8; ++i) {
            o->sharedGpuEvents.push_back(bench::CompletedMarker(o->sharedGpu));
            o->sharedCpuEvents.push_back(bench::CompletedMarker(o->sharedCpu));
            o->directGpuEvents.push_back(bench::CompletedMarker(o->directGpu));
        }
        o->sharedBuffer = bench::MakeBuffer(o->shared, kBufferSize);
        o->directBuffer = bench::MakeBuffer(o->directPass, kBufferSize);
        return o;
    }();
    return *objects;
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

void PlatformName(benchmark::State& state, cl_platform_id platform)
{
    char name[128];
    for (auto _ : state) {
        if (Failed(state, clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name), name, nullptr),
                   "clGetPlatformInfo")) {
            break;
        }
        benchmark::DoNotOptimize(name);
    }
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
}

void ContextRetainRelease(benchmark::State& state, cl_context context)
{
    for (auto _ : state) {
        if (Failed(state, clRetainContext(context), "clRetainContext")) break;
        if (Failed(state, clReleaseContext(context), "clReleaseContext")) break;
    }
}

// A marker with the given wait list, its event released at once.
void Marker(benchmark::State& state, cl_command_queue queue, std::vector<cl_event> waits)
{
    const cl_uint count = static_cast<cl_uint>(waits.size());
    const cl_event* list = count != 0 ? waits.data() : nullptr;
    uint64_t n = 0;
    for (auto _ : state) {
        cl_event event = nullptr;
        if (Failed(state, clEnqueueMarkerWithWaitList(queue, count, list, &event), "clEnqueueMarkerWithWaitList")) {
            break;
        }
        clReleaseEvent(event);
        if (++n % kFinishEvery == 0) clFinish(queue);
    }
    clFinish(queue);
}

void Write64(benchmark::State& state, cl_command_queue queue, cl_mem buffer, cl_bool blocking)
{
    unsigned char source[kWriteSize] = {1, 2, 3};
    uint64_t n = 0;
    for (auto _ : state) {
        if (Failed(state, clEnqueueWriteBuffer(queue, buffer, blocking, 0, kWriteSize, source, 0, nullptr, nullptr),
                   "clEnqueueWriteBuffer")) {
            break;
        }
        if (!blocking && ++n % kFinishEvery == 0) clFinish(queue);
    }
    clFinish(queue);
}

void BufferCreateRelease(benchmark::State& state, std::vector<cl_context> contexts)
{
    for (auto _ : state) {
        for (cl_context context : contexts) {
            cl_int status = CL_SUCCESS;
            cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, kBufferSize, nullptr, &status);
            if (Failed(state, status, "clCreateBuffer")) return;
            if (Failed(state, clReleaseMemObject(buffer), "clReleaseMemObject")) return;
        }
    }
}

template <class F>
void Pair(const char* name, F runtime, F direct)
{
    benchmark::RegisterBenchmark((std::string("Calls/") + name + "/runtime").c_str(), runtime);
    benchmark::RegisterBenchmark((std::string("Calls/") + name + "/direct").c_str(), direct);
}

using Fn = std::function<void(benchmark::State&)>;

void Register()
{
    const bench::Platforms& p = P();
    Pair<Fn>("DeviceInfoType", [p](benchmark::State& s) { DeviceType(s, p.runtimeGpu); },
             [p](benchmark::State& s) { DeviceType(s, p.tarnixGpu); });
    Pair<Fn>("PlatformInfoName", [p](benchmark::State& s) { PlatformName(s, p.runtime); },
             [p](benchmark::State& s) { PlatformName(s, p.tarnix); });
    Pair<Fn>("PassThroughContextInfo", [](benchmark::State& s) { ContextInfo(s, O().runtimePass); },
             [](benchmark::State& s) { ContextInfo(s, O().directPass); });
    Pair<Fn>("PassThroughRetainRelease", [](benchmark::State& s) { ContextRetainRelease(s, O().runtimePass); },
             [](benchmark::State& s) { ContextRetainRelease(s, O().directPass); });
    Pair<Fn>("MarkerNoWait", [](benchmark::State& s) { Marker(s, O().sharedGpu, {}); },
             [](benchmark::State& s) { Marker(s, O().directGpu, {}); });
    Pair<Fn>("MarkerSameBackendEvent",
             [](benchmark::State& s) { Marker(s, O().sharedGpu, {O().sharedGpuEvents[0]}); },
             [](benchmark::State& s) { Marker(s, O().directGpu, {O().directGpuEvents[0]}); });
    Pair<Fn>("MarkerBridgedEvent", [](benchmark::State& s) { Marker(s, O().sharedGpu, {O().sharedCpuEvents[0]}); },
             [](benchmark::State& s) { Marker(s, O().directGpu, {O().directGpuEvents[0]}); });
    Pair<Fn>("Marker8MixedEvents",
             [](benchmark::State& s) {
                 const Objects& o = O();
                 std::vector<cl_event> waits;
                 for (int i = 0; i < 4; ++i) {
                     waits.push_back(o.sharedGpuEvents[i]);
                     waits.push_back(o.sharedCpuEvents[i]);
                 }
                 Marker(s, o.sharedGpu, waits);
             },
             [](benchmark::State& s) { Marker(s, O().directGpu, O().directGpuEvents); });
    Pair<Fn>("WriteBuffer64NonBlocking", [](benchmark::State& s) { Write64(s, O().sharedGpu, O().sharedBuffer, CL_FALSE); },
             [](benchmark::State& s) { Write64(s, O().directGpu, O().directBuffer, CL_FALSE); });
    Pair<Fn>("WriteBuffer64Blocking", [](benchmark::State& s) { Write64(s, O().sharedGpu, O().sharedBuffer, CL_TRUE); },
             [](benchmark::State& s) { Write64(s, O().directGpu, O().directBuffer, CL_TRUE); });
    Pair<Fn>("BufferCreateRelease", [](benchmark::State& s) { BufferCreateRelease(s, {O().shared}); },
             [](benchmark::State& s) { BufferCreateRelease(s, {O().directPass, O().directCpu}); });

    for (const char* path : {"runtime", "direct"}) {
        const cl_device_id device = std::string(path) == "runtime" ? p.runtimeGpu : p.tarnixGpu;
        benchmark::RegisterBenchmark((std::string("Threads/DeviceInfoType/") + path).c_str(),
                                     [device](benchmark::State& s) { DeviceType(s, device); })
            ->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
