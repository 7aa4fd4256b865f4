// Cross-backend hand-offs on a shared context, as a program of kernels sees them: a CPU kernel
// and then a GPU kernel that waits on it. Run with the GPU backend's engine local and again
// served by pocld on loopback (bench/run-report.sh does both when a remote engine is there),
// to show what a remote GPU half costs.
//  - Handoff/Dependency: a small buffer (4 KiB); time from the enqueue of the CPU kernel to the
//    end of the wait for the GPU kernel.
//  - Handoff/Buffer64MiB: the same over 64 MiB (1 MiB in a smoke run): the CPU kernel writes
//    every element, the GPU kernel adds one to every element.
//  - Handoff/GpuAlone: for reference, the GPU kernel on the small buffer without the CPU kernel
//    (one round trip to the GPU backend's engine).
#include "bench/bench_env.h"

#include <chrono>

namespace {

using bench::Failed;
using bench::P;

const char* const kSource = R"(
__kernel void fill(__global uint* data, uint seed) { size_t i = get_global_id(0); data[i] = (uint)i + seed; }
__kernel void bump(__global uint* data) { data[get_global_id(0)] += 1u; }
)";

struct Objects {
    cl_context context = nullptr;
    cl_command_queue cpu = nullptr;
    cl_command_queue gpu = nullptr;
    cl_program program = nullptr;
    cl_kernel fill = nullptr;
    cl_kernel bump = nullptr;
};

Objects& O()
{
    static Objects* objects = [] {
        Objects* o = new Objects();
        const bench::Platforms& p = P();
        o->context = bench::MakeContext({p.runtimeGpu, p.runtimeCpu});
        o->cpu = bench::MakeQueue(o->context, p.runtimeCpu);
        o->gpu = bench::MakeQueue(o->context, p.runtimeGpu);
        cl_int status = CL_SUCCESS;
        const char* source = kSource;
        o->program = clCreateProgramWithSource(o->context, 1, &source, nullptr, &status);
        bench::Check(status, "clCreateProgramWithSource");
        bench::Check(clBuildProgram(o->program, 0, nullptr, nullptr, nullptr, nullptr), "clBuildProgram");
        o->fill = clCreateKernel(o->program, "fill", &status);
        bench::Check(status, "clCreateKernel(fill)");
        o->bump = clCreateKernel(o->program, "bump", &status);
        bench::Check(status, "clCreateKernel(bump)");
        return o;
    }();
    return *objects;
}

void Handoff(benchmark::State& state, size_t bytes, bool cpuFirst = true)
{
    Objects& o = O();
    cl_mem buffer = bench::MakeBuffer(o.context, bytes);
    const size_t count = bytes / sizeof(cl_uint);
    cl_uint seed = 0;
    bench::Check(clSetKernelArg(o.fill, 0, sizeof(buffer), &buffer), "clSetKernelArg");
    bench::Check(clSetKernelArg(o.bump, 0, sizeof(buffer), &buffer), "clSetKernelArg");
    for (auto _ : state) {
        bench::Check(clSetKernelArg(o.fill, 1, sizeof(seed), &seed), "clSetKernelArg");
        ++seed;
        const auto start = std::chrono::steady_clock::now();
        cl_event filled = nullptr;
        cl_event bumped = nullptr;
        cl_int status = CL_SUCCESS;
        if (cpuFirst) status = clEnqueueNDRangeKernel(o.cpu, o.fill, 1, nullptr, &count, nullptr, 0, nullptr, &filled);
        if (status == CL_SUCCESS)
            status = clEnqueueNDRangeKernel(o.gpu, o.bump, 1, nullptr, &count, nullptr, filled ? 1 : 0,
                                            filled ? &filled : nullptr, &bumped);
        if (status == CL_SUCCESS) status = clFlush(o.cpu);
        if (status == CL_SUCCESS) status = clWaitForEvents(1, &bumped);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (filled) clReleaseEvent(filled);
        if (bumped) clReleaseEvent(bumped);
        if (Failed(state, status, "CPU kernel then GPU kernel")) break;
    }
    // One check that the hand-off really carried the data: the GPU's result, read on the CPU.
    cl_uint first[2] = {0, 0};
    if (cpuFirst &&
        (clEnqueueReadBuffer(o.cpu, buffer, CL_TRUE, 0, sizeof(first), first, 0, nullptr, nullptr) != CL_SUCCESS ||
         first[0] != seed || first[1] != seed + 1))
        state.SkipWithError("the GPU kernel did not see the CPU kernel's data");
    clReleaseMemObject(buffer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Register()
{
    bench::Register("Handoff/Dependency", [](benchmark::State& s) { Handoff(s, 4096); })->UseManualTime();
    bench::Register("Handoff/GpuAlone", [](benchmark::State& s) { Handoff(s, 4096, false); })->UseManualTime();
    const size_t big = bench::Smoke() ? (size_t(1) << 20) : (size_t(64) << 20);
    bench::Register("Handoff/Buffer64MiB", [big](benchmark::State& s) { Handoff(s, big); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
