// Latency of a dependency: from clSetUserEventStatus to the completion of a marker that
// waits, through a first marker, on that user event. Across backends the first marker runs
// on the CPU backend and the dependent one on the GPU backend (a bridged wait); the same
// chain inside one backend, through the runtime and directly on the stand-in, for reference.
#include "bench/bench_env.h"

#include <chrono>
#include <string>

namespace {

using bench::Failed;
using bench::P;

struct Objects {
    cl_context shared = nullptr;
    cl_command_queue sharedCpu = nullptr;
    cl_command_queue sharedGpu = nullptr;
    cl_command_queue sharedGpu2 = nullptr;
    cl_context direct = nullptr;
    cl_command_queue directGpu = nullptr;
    cl_command_queue directGpu2 = nullptr;
};

Objects& O()
{
    static Objects* objects = [] {
        Objects* o = new Objects();
        const bench::Platforms& p = P();
        o->shared = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        o->sharedCpu = bench::MakeQueue(o->shared, p.runtimeCpu);
        o->sharedGpu = bench::MakeQueue(o->shared, p.runtimeGpu);
        o->sharedGpu2 = bench::MakeQueue(o->shared, p.runtimeGpu);
        o->direct = bench::MakeContext({p.tarnixGpu});
        o->directGpu = bench::MakeQueue(o->direct, p.tarnixGpu);
        o->directGpu2 = bench::MakeQueue(o->direct, p.tarnixGpu);
        return o;
    }();
    return *objects;
}

// user event -> marker on `first` -> marker on `second`; the time from setting the user
// event complete to the return of the wait for the second marker.
void Chain(benchmark::State& state, cl_context context, cl_command_queue first, cl_command_queue second)
{
    for (auto _ : state) {
        cl_int status = CL_SUCCESS;
        cl_event user = clCreateUserEvent(context, &status);
        if (Failed(state, status, "clCreateUserEvent")) break;
        cl_event head = nullptr;
        cl_event tail = nullptr;
        status = clEnqueueMarkerWithWaitList(first, 1, &user, &head);
        if (status == CL_SUCCESS) status = clEnqueueMarkerWithWaitList(second, 1, &head, &tail);
        if (status == CL_SUCCESS) status = clFlush(first);
        if (status == CL_SUCCESS) status = clFlush(second);
        if (Failed(state, status, "enqueue of the chain")) {
            clSetUserEventStatus(user, CL_COMPLETE);
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        status = clSetUserEventStatus(user, CL_COMPLETE);
        if (status == CL_SUCCESS) status = clWaitForEvents(1, &tail);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        clReleaseEvent(tail);
        clReleaseEvent(head);
        clReleaseEvent(user);
        if (Failed(state, status, "completion of the chain")) break;
    }
    clFinish(first);
    clFinish(second);
}

void Register()
{
    bench::Register("Latency/CrossBackend/runtime", [](benchmark::State& s) {
        Chain(s, O().shared, O().sharedCpu, O().sharedGpu);
    })->UseManualTime();
    bench::Register("Latency/SameBackend/runtime", [](benchmark::State& s) {
        Chain(s, O().shared, O().sharedGpu2, O().sharedGpu);
    })->UseManualTime();
    bench::Register("Latency/SameBackend/direct", [](benchmark::State& s) {
        Chain(s, O().direct, O().directGpu2, O().directGpu);
    })->UseManualTime();
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
