// A two-stage pipeline over one shared context of the "Valmo(R) OpenCL" platform: a kernel
// on the GPU device writes a buffer, a second kernel of the same program runs on the CPU
// device and transforms it, waiting on the GPU kernel's event, and the host checks the
// result. Then the same with the devices swapped.
//
// Run it with the ICD loader pointed at the platform, e.g.
//   OCL_ICD_VENDORS=build/release/vendors build/release/bin/example_pipeline
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// FindPlatform compares this with CL_PLATFORM_NAME character for character, so a platform that
// reports its name with other spelling or spacing is not found.
const char* const kPlatformName = "Valmo(R) OpenCL";

// Both kernels work in place on one int buffer, so after the two stages element i holds (base + i)
// squared plus add. The pointer itself is not const because clCreateProgramWithSource takes a
// const char** and is given &kSource.
const char* kSource = R"(
__kernel void produce(__global int* data, int base, uint n)
{
    uint i = get_global_id(0);
    if (i < n) data[i] = base + (int)i;
}
__kernel void square_plus(__global int* data, int add, uint n)
{
    uint i = get_global_id(0);
    if (i < n) data[i] = data[i] * data[i] + add;
}
)";

// Prints only on failure and hands the outcome back, so calls can be chained with && to stop at
// the first failure, or joined with &= to keep going.
bool Check(cl_int status, const char* what)
{
    if (status == CL_SUCCESS) return true;
    std::printf("  %s failed: %d\n", what, status);
    return false;
}

std::string Name(cl_platform_id platform)
{
    // The array starts zeroed and the query is offered only 255 of its 256 bytes, so the text
    // stays terminated whatever the call writes.
    char name[256] = {};
    clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name) - 1, name, nullptr);
    return name;
}

cl_platform_id FindPlatform()
{
    // The first call only asks for the count, which sizes the vector for the second. A failed call
    // and a count of zero both end as "not found".
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        if (Name(platform) == kPlatformName) return platform;
    }
    return nullptr;
}

cl_device_id FirstDevice(cl_platform_id platform, cl_device_type type)
{
    // Room for one entry makes the call return just the first match. A platform without a device
    // of this type reports an error status, which becomes nullptr here.
    cl_device_id device = nullptr;
    return clGetDeviceIDs(platform, type, 1, &device, nullptr) == CL_SUCCESS ? device : nullptr;
}

// Runs produce on `first`, square_plus on `second` after it, and checks every element.
bool RunPipeline(cl_context context,
                 cl_program program,
                 cl_command_queue first,
                 cl_command_queue second,
                 const char* label,
                 cl_uint n)
{
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, n * sizeof(cl_int), nullptr, &status);
    // The only early return: nothing else exists yet. Later failures clear ok instead and fall
    // through to the releases at the end.
    if (!Check(status, "clCreateBuffer")) return false;
    cl_kernel produce = clCreateKernel(program, "produce", &status);
    bool ok = Check(status, "clCreateKernel(produce)");
    cl_kernel square = clCreateKernel(program, "square_plus", &status);
    // The &= does not short-circuit, so a failure with either kernel is printed, and ok stays
    // false once it has become false.
    ok &= Check(status, "clCreateKernel(square_plus)");
    const cl_int base = 3;
    const cl_int add = 7;
    // The && chain stops at the first argument that cannot be set, and setting none is tried if a
    // kernel is missing. Argument indexes follow the parameter order in kSource.
    ok = ok && Check(clSetKernelArg(produce, 0, sizeof(buffer), &buffer), "clSetKernelArg") &&
         Check(clSetKernelArg(produce, 1, sizeof(base), &base), "clSetKernelArg") &&
         Check(clSetKernelArg(produce, 2, sizeof(n), &n), "clSetKernelArg") &&
         Check(clSetKernelArg(square, 0, sizeof(buffer), &buffer), "clSetKernelArg") &&
         Check(clSetKernelArg(square, 1, sizeof(add), &add), "clSetKernelArg") &&
         Check(clSetKernelArg(square, 2, sizeof(n), &n), "clSetKernelArg");
    // A global size rounded up to whole work-groups of 64; the kernels skip the extra items.
    const size_t global = (n + 63) / 64 * 64;
    // The explicit local size is why the global size is rounded up. For n = 1000, 1063 / 64 gives
    // 16 groups, so 1024 items run and the last 24 fail the i < n test. For n = 4096 the result is
    // 4096, with no extra items.
    const size_t local = 64;
    cl_event produced = nullptr;
    cl_event transformed = nullptr;
    std::vector<cl_int> result(n, 0);
    if (ok) {
        // Events alone order the work across the two queues: square_plus waits on produced, and
        // the read waits on transformed. The read is blocking, so once it succeeds result is
        // filled and both kernels are done.
        ok = Check(clEnqueueNDRangeKernel(first, produce, 1, nullptr, &global, &local, 0, nullptr, &produced),
                   "clEnqueueNDRangeKernel(produce)") &&
             Check(clEnqueueNDRangeKernel(second, square, 1, nullptr, &global, &local, 1, &produced, &transformed),
                   "clEnqueueNDRangeKernel(square_plus)") &&
             Check(clEnqueueReadBuffer(second, buffer, CL_TRUE, 0, n * sizeof(cl_int), result.data(), 1, &transformed,
                                       nullptr),
                   "clEnqueueReadBuffer");
    }
    cl_uint wrong = 0;
    // Skipped when a step failed, since result may then still hold its initial zeros.
    for (cl_uint i = 0; ok && i < n; ++i) {
        // Repeats the kernels' arithmetic on the host. Element 0 must be 3 * 3 + 7 = 16 and
        // element 4095 must be 4098 * 4098 + 7 = 16793611, which still fits a cl_int. A larger n
        // or base has to keep the square in that range.
        const cl_int value = base + static_cast<cl_int>(i);
        if (result[i] != value * value + add) ++wrong;
    }
    std::printf("%s, %u elements: %s\n", label, n, ok && wrong == 0 ? "correct" : "WRONG");
    if (wrong != 0) std::printf("  %u wrong elements\n", wrong);
    // An event is still nullptr when its enqueue failed or was never reached, hence the tests.
    if (produced != nullptr) clReleaseEvent(produced);
    if (transformed != nullptr) clReleaseEvent(transformed);
    if (produce != nullptr) clReleaseKernel(produce);
    if (square != nullptr) clReleaseKernel(square);
    clReleaseMemObject(buffer);
    return ok && wrong == 0;
}

}  // namespace

int main()
{
    cl_platform_id platform = FindPlatform();
    // Without a platform the device queries are skipped, so the one test below covers a missing
    // platform and a missing device alike.
    cl_device_id cpu = platform != nullptr ? FirstDevice(platform, CL_DEVICE_TYPE_CPU) : nullptr;
    cl_device_id gpu = platform != nullptr ? FirstDevice(platform, CL_DEVICE_TYPE_GPU) : nullptr;
    if (cpu == nullptr || gpu == nullptr) {
        std::printf("platform \"%s\" with a CPU and a GPU device not found\n", kPlatformName);
        return 1;
    }
    const cl_device_id devices[] = {gpu, cpu};
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    if (!Check(status, "clCreateContext")) return 1;
    // Null properties give a default in-order queue. That orders commands within one queue only,
    // which is why RunPipeline links its stages by events.
    cl_command_queue gpuQueue = clCreateCommandQueueWithProperties(context, gpu, nullptr, &status);
    bool ok = Check(status, "clCreateCommandQueueWithProperties(GPU)");
    cl_command_queue cpuQueue = clCreateCommandQueueWithProperties(context, cpu, nullptr, &status);
    ok &= Check(status, "clCreateCommandQueueWithProperties(CPU)");
    cl_program program = clCreateProgramWithSource(context, 1, &kSource, nullptr, &status);
    ok &= Check(status, "clCreateProgramWithSource");
    // A zero count with a null device list builds for every device of the program, here both, and
    // the null callback makes the call return only when the build is done.
    if (ok && !Check(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), "clBuildProgram")) {
        ok = false;
        // Each device has its own build log, so both are printed to show which one rejected the
        // source.
        for (cl_device_id device : devices) {
            char log[4096] = {};
            clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, sizeof(log) - 1, log, nullptr);
            std::printf("  build log: %s\n", log);
        }
    }
    if (ok) {
        std::printf("program built once on the shared context, for the GPU and the CPU device\n");
        // 1000 is not a multiple of the work-group size and 4096 is, so the runs cover both the
        // padded and the exact global size.
        for (cl_uint n : {1000u, 4096u}) {
            // RunPipeline is the right-hand side of &=, so each combination runs even after an
            // earlier one failed.
            ok &= RunPipeline(context, program, gpuQueue, cpuQueue, "GPU produces, CPU transforms", n);
            ok &= RunPipeline(context, program, cpuQueue, gpuQueue, "CPU produces, GPU transforms", n);
        }
    }
    if (program != nullptr) clReleaseProgram(program);
    if (cpuQueue != nullptr) clReleaseCommandQueue(cpuQueue);
    if (gpuQueue != nullptr) clReleaseCommandQueue(gpuQueue);
    // No null test is needed, as main has already returned if the context could not be made.
    clReleaseContext(context);
    std::printf("%s\n", ok ? "done" : "FAILED");
    return ok ? 0 : 1;
}
