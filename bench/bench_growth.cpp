// How cost grows inside one process: wait lists of 1 to 1024 events, and context and device
// queries with up to 10 000 live pass-through contexts. Benchmarks run in registration order
// (ascending sizes), so the live contexts only ever grow; do not interleave this program.
#include "bench/bench_env.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Failed;
using bench::P;

constexpr uint64_t kFinishEvery = 64;

struct Objects {
    cl_context shared = nullptr;
    cl_command_queue sharedGpu = nullptr;
    cl_command_queue sharedCpu = nullptr;
    cl_context direct = nullptr;
    cl_command_queue directGpu = nullptr;
    std::vector<cl_event> sameEvents;     // completed events of the executing (GPU) backend
    std::vector<cl_event> foreignEvents;  // completed events of the CPU backend
    std::vector<cl_event> directEvents;
    std::vector<cl_context> runtimeContexts;  // live pass-through contexts made through the runtime
    std::vector<cl_context> directContexts;   // live contexts of the GPU stand-in copy
};

Objects& O()
{
    static Objects* objects = [] {
        Objects* o = new Objects();
        const bench::Platforms& p = P();
        o->shared = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        o->sharedGpu = bench::MakeQueue(o->shared, p.runtimeGpu);
        o->sharedCpu = bench::MakeQueue(o->shared, p.runtimeCpu);
        o->direct = bench::MakeContext({p.tarnixGpu});
        o->directGpu = bench::MakeQueue(o->direct, p.tarnixGpu);
        return o;
    }();
    return *objects;
}

void Fill(std::vector<cl_event>& events, cl_command_queue queue, size_t count)
{
    while (events.size() < count) events.push_back(bench::CompletedMarker(queue));
}

void WaitList(benchmark::State& state, cl_command_queue queue, std::vector<cl_event>& pool, cl_command_queue source)
{
    const size_t count = static_cast<size_t>(state.range(0));
    Fill(pool, source, count);
    uint64_t n = 0;
    for (auto _ : state) {
        cl_event event = nullptr;
        if (Failed(state, clEnqueueMarkerWithWaitList(queue, static_cast<cl_uint>(count), pool.data(), &event),
                   "clEnqueueMarkerWithWaitList")) {
            break;
        }
        clReleaseEvent(event);
        if (++n % kFinishEvery == 0) bench::FinishUntimed(state, queue);
    }
    clFinish(queue);
    state.counters["events"] = static_cast<double>(count);
}

void Grow(std::vector<cl_context>& contexts, cl_device_id device, size_t count)
{
    while (contexts.size() < count) contexts.push_back(bench::MakeContext({device}));
}

// Context query cycling over all live contexts, so the lookups do not hit one hot key.
void ContextInfo(benchmark::State& state, std::vector<cl_context>& contexts, cl_device_id device)
{
    const size_t count = static_cast<size_t>(state.range(0));
    Grow(contexts, device, count);
    size_t next = 0;
    cl_uint devices = 0;
    for (auto _ : state) {
        if (Failed(state, clGetContextInfo(contexts[next], CL_CONTEXT_NUM_DEVICES, sizeof(devices), &devices, nullptr),
                   "clGetContextInfo")) {
            break;
        }
        if (++next == count) next = 0;
    }
    state.counters["contexts"] = static_cast<double>(contexts.size());
}

// The same query on one context only: the lookup path stays in cache.
void ContextInfoOne(benchmark::State& state, std::vector<cl_context>& contexts, cl_device_id device)
{
    Grow(contexts, device, static_cast<size_t>(state.range(0)));
    cl_uint devices = 0;
    for (auto _ : state) {
        if (Failed(state, clGetContextInfo(contexts[0], CL_CONTEXT_NUM_DEVICES, sizeof(devices), &devices, nullptr),
                   "clGetContextInfo")) {
            break;
        }
    }
    state.counters["contexts"] = static_cast<double>(contexts.size());
}

void DeviceInfo(benchmark::State& state, std::vector<cl_context>& contexts, cl_device_id device)
{
    Grow(contexts, device, static_cast<size_t>(state.range(0)));
    cl_device_type type = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), "clGetDeviceInfo")) {
            break;
        }
        benchmark::DoNotOptimize(type);
    }
    state.counters["contexts"] = static_cast<double>(contexts.size());
}

using Fn = std::function<void(benchmark::State&)>;

// The queries measured at each number of live contexts, through the runtime and directly.
using QueryFn = void (*)(benchmark::State&, std::vector<cl_context>&, cl_device_id);
struct Query {
    const char* m_name;
    QueryFn m_run;
};
const Query kQueries[] = {{"ContextInfo", ContextInfo}, {"ContextInfoOne", ContextInfoOne}, {"DeviceInfo", DeviceInfo}};

void Register()
{
    const bench::Platforms& p = P();
    const int64_t maxEvents = bench::Smoke() ? 4 : 1024;
    auto sizes = [](benchmark::internal::Benchmark* b, int64_t max) {
        for (int64_t n = 1; n <= max; n *= 4) b->Arg(n);
    };
    sizes(bench::Register("Growth/WaitListSame/runtime",
                          [](benchmark::State& s) { WaitList(s, O().sharedGpu, O().sameEvents, O().sharedGpu); }),
          maxEvents);
    sizes(bench::Register("Growth/WaitListForeign/runtime",
                          [](benchmark::State& s) { WaitList(s, O().sharedGpu, O().foreignEvents, O().sharedCpu); }),
          maxEvents);
    sizes(bench::Register("Growth/WaitListSame/direct",
                          [](benchmark::State& s) { WaitList(s, O().directGpu, O().directEvents, O().directGpu); }),
          maxEvents);

    // Live contexts grow from 1 to 10 000; each size runs all queries before the next.
    const int64_t maxContexts = bench::Smoke() ? 10 : 10000;
    for (int64_t n = 1; n <= maxContexts; n *= 10) {
        for (const Query& query : kQueries) {
            const std::string name = std::string("Growth/") + query.m_name;
            const QueryFn run = query.m_run;
            bench::Register(name + "/runtime", [p, run](benchmark::State& s) {
                run(s, O().runtimeContexts, p.runtimeGpu);
            })->Arg(n);
            bench::Register(name + "/direct", [p, run](benchmark::State& s) {
                run(s, O().directContexts, p.tarnixGpu);
            })->Arg(n);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
