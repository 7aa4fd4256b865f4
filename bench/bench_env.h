// Shared set-up of the benchmark programs: one process sees the runtime and, as separate
// ICD platforms, private copies of the stand-in backends, all through the system ICD loader.
#pragma once

#define CL_TARGET_OPENCL_VERSION 210
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#include <CL/cl.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Platforms and devices as the application sees them through the ICD loader.
struct Platforms {
    cl_platform_id runtime = nullptr;   // "Valmo(R) OpenCL"
    cl_platform_id tarnix = nullptr;    // copy of the GPU stand-in, registered on its own
    cl_platform_id quellor = nullptr;   // copy of the CPU stand-in, registered on its own
    cl_device_id runtimeGpu = nullptr;  // first GPU device of the runtime
    cl_device_id runtimeCpu = nullptr;  // first CPU device of the runtime
    cl_device_id tarnixGpu = nullptr;   // first device of the GPU stand-in copy
    cl_device_id quellorCpu = nullptr;  // first device of the CPU stand-in copy
};

const Platforms& P();

// Sets the environment, copies the stand-ins, registers runtime and copies with the loader,
// initializes the runtime first (so it binds the original stand-in files) and finds the
// platforms. Returns false with a message on failure.
bool Setup(std::string* error);

// One-line description of how the direct path is wired, for the report.
std::string DirectPathNote();

// True when VALMO_BENCH_SMOKE is set: sizes are cut down so a run proves the code works.
bool Smoke();

// Runs a program: Initialize, Setup, the registration function, RunSpecifiedBenchmarks.
int RunMain(int argc, char** argv, void (*registerBenchmarks)());

// Reports a failed OpenCL call to the benchmark and returns true when status is an error.
bool Failed(benchmark::State& state, cl_int status, const char* what);

// Drains a queue with the timer stopped: enqueue benchmarks call it every few hundred
// commands so the queue stays short, without counting the wait for the backend.
void FinishUntimed(benchmark::State& state, cl_command_queue queue);

// Registers a benchmark whose set-up failures (thrown by the helpers below) skip it with
// the error instead of ending the program, so the other benchmarks still run and report.
benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> body);

// Small object helpers for set-up; each throws std::runtime_error on failure.
cl_context MakeContext(std::vector<cl_device_id> devices);
cl_command_queue MakeQueue(cl_context context, cl_device_id device);
cl_event CompletedMarker(cl_command_queue queue);
cl_mem MakeBuffer(cl_context context, size_t size);
void Check(cl_int status, const char* what);

}  // namespace bench
