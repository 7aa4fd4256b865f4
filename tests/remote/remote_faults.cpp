// The GPU backend served by a pocld server that is killed in the middle of a run: the
// commands in flight and after fail with an error status, waits on them return, nothing hangs,
// and the CPU backend and the runtime stay usable. An application of the platform: it links
// the system ICD loader. Run by tests/remote/run-remote.sh, which passes the server's process
// id in VALMO_POCLD_PID; prints one line per check and exits 0 when all of them held.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kSource = R"(
__kernel void add(__global int* data, int value) { data[get_global_id(0)] += value; }
__kernel void spin(__global int* data, int rounds)
{
    int i = get_global_id(0);
    int v = data[i];
    for (int r = 0; r < rounds; ++r) v = v * 1664525 + 1013904223;
    data[i] = v | 1;
}
)";

constexpr size_t kCount = 4096;
int g_failed = 0;

void Check(bool held, const std::string& what)
{
    std::printf("%s: %s\n", held ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!held) ++g_failed;
}

cl_platform_id FindPlatform()
{
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        char name[256] = {};
        clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name) - 1, name, nullptr);
        if (std::string(name) == "Valmo(R) OpenCL") return platform;
    }
    return nullptr;
}

cl_device_id FirstDevice(cl_platform_id platform, cl_device_type type)
{
    cl_device_id device = nullptr;
    return clGetDeviceIDs(platform, type, 1, &device, nullptr) == CL_SUCCESS ? device : nullptr;
}

cl_int EventStatus(cl_event event)
{
    cl_int status = CL_QUEUED;
    clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
    return status;
}

struct Setup {
    cl_context m_context = nullptr;
    cl_command_queue m_gpuQueue = nullptr;
    cl_command_queue m_cpuQueue = nullptr;
    cl_program m_program = nullptr;
    cl_kernel m_add = nullptr;
    cl_kernel m_spin = nullptr;
    cl_mem m_buffer = nullptr;
};

bool Create(Setup& s, cl_device_id gpu, cl_device_id cpu)
{
    cl_int status = CL_SUCCESS;
    const cl_device_id devices[] = {gpu, cpu};
    s.m_context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) return false;
    s.m_gpuQueue = clCreateCommandQueueWithProperties(s.m_context, gpu, nullptr, &status);
    if (status != CL_SUCCESS) return false;
    s.m_cpuQueue = clCreateCommandQueueWithProperties(s.m_context, cpu, nullptr, &status);
    if (status != CL_SUCCESS) return false;
    s.m_program = clCreateProgramWithSource(s.m_context, 1, &kSource, nullptr, &status);
    if (status != CL_SUCCESS || clBuildProgram(s.m_program, 0, nullptr, nullptr, nullptr, nullptr) != CL_SUCCESS)
        return false;
    s.m_add = clCreateKernel(s.m_program, "add", &status);
    if (status != CL_SUCCESS) return false;
    s.m_spin = clCreateKernel(s.m_program, "spin", &status);
    if (status != CL_SUCCESS) return false;
    std::vector<cl_int> zeros(kCount, 0);
    s.m_buffer = clCreateBuffer(s.m_context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kCount * sizeof(cl_int),
                                zeros.data(), &status);
    return status == CL_SUCCESS && clSetKernelArg(s.m_add, 0, sizeof(s.m_buffer), &s.m_buffer) == CL_SUCCESS &&
           clSetKernelArg(s.m_spin, 0, sizeof(s.m_buffer), &s.m_buffer) == CL_SUCCESS;
}

cl_int Launch(cl_command_queue queue,
              cl_kernel kernel,
              cl_int value,
              cl_uint count,
              const cl_event* waits,
              cl_event* done)
{
    cl_int status = clSetKernelArg(kernel, 1, sizeof(value), &value);
    if (status != CL_SUCCESS) return status;
    return clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &kCount, nullptr, count, waits, done);
}

// Adds 1 on the GPU, then 2 on the CPU after it; true when every element then equals `expected`.
bool Round(Setup& s, cl_int expected)
{
    cl_event onGpu = nullptr;
    cl_event onCpu = nullptr;
    std::vector<cl_int> result(kCount, -1);
    bool ok = Launch(s.m_gpuQueue, s.m_add, 1, 0, nullptr, &onGpu) == CL_SUCCESS &&
              Launch(s.m_cpuQueue, s.m_add, 2, 1, &onGpu, &onCpu) == CL_SUCCESS &&
              clEnqueueReadBuffer(s.m_cpuQueue, s.m_buffer, CL_TRUE, 0, kCount * sizeof(cl_int), result.data(), 1,
                                  &onCpu, nullptr) == CL_SUCCESS;
    for (size_t i = 0; ok && i < kCount; ++i) ok = result[i] == expected;
    if (onGpu) clReleaseEvent(onGpu);
    if (onCpu) clReleaseEvent(onCpu);
    return ok;
}

// A context over the CPU device alone, which the runtime passes to the CPU backend: a kernel
// there still computes.
bool CpuAloneComputes(cl_device_id cpu)
{
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &cpu, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) return false;
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, cpu, nullptr, &status);
    cl_program program = clCreateProgramWithSource(context, 1, &kSource, nullptr, &status);
    bool ok = status == CL_SUCCESS && clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr) == CL_SUCCESS;
    cl_kernel add = ok ? clCreateKernel(program, "add", &status) : nullptr;
    std::vector<cl_int> values(kCount, 40);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, kCount * sizeof(cl_int),
                                   values.data(), &status);
    ok = ok && add && status == CL_SUCCESS && clSetKernelArg(add, 0, sizeof(buffer), &buffer) == CL_SUCCESS &&
         Launch(queue, add, 2, 0, nullptr, nullptr) == CL_SUCCESS &&
         clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, kCount * sizeof(cl_int), values.data(), 0, nullptr, nullptr) ==
             CL_SUCCESS;
    for (size_t i = 0; ok && i < kCount; ++i) ok = values[i] == 42;
    if (buffer) clReleaseMemObject(buffer);
    if (add) clReleaseKernel(add);
    if (program) clReleaseProgram(program);
    if (queue) clReleaseCommandQueue(queue);
    clReleaseContext(context);
    return ok;
}

}  // namespace

int main()
{
    const char* pidText = std::getenv("VALMO_POCLD_PID");
    const pid_t server = pidText ? static_cast<pid_t>(std::atol(pidText)) : 0;
    if (server <= 0) {
        std::printf("VALMO_POCLD_PID is not set\n");
        return 2;
    }
    // Nothing may hang: a run that is not over in time fails.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        std::printf("FAILED: not finished after 120 s (a call or a wait hangs)\n");
        std::fflush(stdout);
        _exit(3);
    }).detach();

    cl_platform_id platform = FindPlatform();
    cl_device_id gpu = platform ? FirstDevice(platform, CL_DEVICE_TYPE_GPU) : nullptr;
    cl_device_id cpu = platform ? FirstDevice(platform, CL_DEVICE_TYPE_CPU) : nullptr;
    if (!gpu || !cpu) {
        std::printf("FAILED: platform with a GPU and a CPU device not found\n");
        return 1;
    }
    Setup s;
    const bool created = Create(s, gpu, cpu);
    Check(created, "shared context over the remote-served GPU and the local CPU, program built on both");
    if (!created) return 1;
    bool rounds = true;
    for (cl_int round = 1; round <= 3; ++round) rounds = rounds && Round(s, 3 * round);
    Check(rounds, "three GPU->CPU rounds correct before the server goes");

    // A long GPU kernel in flight, a CPU kernel waiting on it, then the server is killed.
    cl_event longGpu = nullptr;
    cl_event afterIt = nullptr;
    const bool enqueued = Launch(s.m_gpuQueue, s.m_spin, 20000000, 0, nullptr, &longGpu) == CL_SUCCESS &&
                          Launch(s.m_cpuQueue, s.m_add, 2, 1, &longGpu, &afterIt) == CL_SUCCESS;
    Check(enqueued, "long GPU kernel and a CPU kernel behind it enqueued");
    clFlush(s.m_gpuQueue);
    clFlush(s.m_cpuQueue);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Check(kill(server, SIGKILL) == 0, "pocld killed while the GPU kernel runs");
    if (enqueued) {
        const auto start = std::chrono::steady_clock::now();
        const cl_int waited = clWaitForEvents(1, &afterIt);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Check(waited != CL_SUCCESS, "the wait on the CPU kernel returns an error (" + std::to_string(waited) +
                                        ") after " + std::to_string(seconds) + " s");
        Check(EventStatus(longGpu) < 0 && EventStatus(afterIt) < 0, "both events ended with an error status (" +
                                                                        std::to_string(EventStatus(longGpu)) + ", " +
                                                                        std::to_string(EventStatus(afterIt)) + ")");
    }
    if (longGpu) clReleaseEvent(longGpu);
    if (afterIt) clReleaseEvent(afterIt);

    // Later GPU work fails, each call or its event with an error.
    bool laterFail = true;
    for (int i = 0; i < 5; ++i) {
        cl_event done = nullptr;
        const cl_int status = Launch(s.m_gpuQueue, s.m_add, 1, 0, nullptr, &done);
        const cl_int ended = status == CL_SUCCESS ? clWaitForEvents(1, &done) : status;
        if (done) clReleaseEvent(done);
        laterFail = laterFail && ended != CL_SUCCESS;
    }
    Check(laterFail, "five later GPU kernels each fail with an error status");
    cl_event cpuOnly = nullptr;
    const bool cpuQueueWorks =
        Launch(s.m_cpuQueue, s.m_add, 1, 0, nullptr, &cpuOnly) == CL_SUCCESS && clWaitForEvents(1, &cpuOnly) == 0;
    if (cpuOnly) clReleaseEvent(cpuOnly);
    Check(cpuQueueWorks, "a CPU kernel on the shared context's CPU queue still completes");
    Check(CpuAloneComputes(cpu), "a new context on the CPU device computes correctly");

    cl_int released = CL_SUCCESS;
    for (cl_int status : {clReleaseMemObject(s.m_buffer), clReleaseKernel(s.m_add), clReleaseKernel(s.m_spin),
                          clReleaseProgram(s.m_program), clReleaseCommandQueue(s.m_gpuQueue),
                          clReleaseCommandQueue(s.m_cpuQueue), clReleaseContext(s.m_context)})
        if (status != CL_SUCCESS) released = status;
    Check(released == CL_SUCCESS, "every object of the shared context released");
    std::printf("%s\n", g_failed == 0 ? "done" : "FAILED");
    return g_failed == 0 ? 0 : 1;
}
