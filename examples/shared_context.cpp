// Creates one context over the CPU and the GPU device of the "Valmo(R) OpenCL" platform,
// shows that it is a shared context of the platform (not a context of either backend),
// makes a command queue per device, flushes and finishes them, and prints what it did.
//
// Run it with the ICD loader pointed at the platform, e.g.
//   OCL_ICD_VENDORS=build/release/vendors build/release/bin/example_shared_context
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must equal the reported CL_PLATFORM_NAME exactly; FindPlatform does no partial or
// case-insensitive match.
const char* const kPlatformName = "Valmo(R) OpenCL";

// Silent on success. Returning the outcome lets main gather results with ok &= Check(...), which
// still makes each call after an earlier failure.
bool Check(cl_int status, const char* what)
{
    if (status == CL_SUCCESS) return true;
    std::printf("  %s failed: %d\n", what, status);
    return false;
}

std::string PlatformName(cl_platform_id platform)
{
    // Zero-filled, with the last byte held back from the query, so the returned string is
    // terminated even if the call writes nothing.
    char name[256] = {};
    clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name) - 1, name, nullptr);
    return name;
}

std::string DeviceName(cl_device_id device)
{
    char name[256] = {};
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
    return name;
}

const char* TypeName(cl_device_type type)
{
    // A device type is a bit field, but the cases match whole values: a type with a second bit
    // set, such as GPU together with DEFAULT, prints as "other".
    switch (type) {
    case CL_DEVICE_TYPE_CPU: return "CPU";
    case CL_DEVICE_TYPE_GPU: return "GPU";
    case CL_DEVICE_TYPE_ACCELERATOR: return "accelerator";
    default: return "other";
    }
}

// Every ICD handle starts with the address of the dispatch table its calls go through.
const void* DispatchOf(const void* handle)
{
    // Reads the first pointer stored in the object behind the handle, so the handle must not be
    // null. The address is only compared and printed, never called through.
    return *static_cast<const void* const*>(handle);
}

cl_platform_id FindPlatform()
{
    cl_uint count = 0;
    // Asks for the count first, to size the vector. A loader that reports an error and one that
    // reports no platforms both lead to nullptr.
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return nullptr;
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        if (PlatformName(platform) == kPlatformName) return platform;
    }
    return nullptr;
}

cl_device_id FirstDevice(cl_platform_id platform, cl_device_type type)
{
    cl_device_id device = nullptr;
    // At most one device is requested, so further devices of the type are ignored. Having none of
    // the type is an error status, returned as nullptr.
    if (clGetDeviceIDs(platform, type, 1, &device, nullptr) != CL_SUCCESS) return nullptr;
    return device;
}

// A one-device context, which the platform hands to that device's own runtime.
const void* OneDeviceContextDispatch(const cl_context_properties* properties, cl_device_id device)
{
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(properties, 1, &device, nullptr, nullptr, &status);
    // A failure shows only as a null table address, which main's shared test rejects.
    if (context == nullptr) return nullptr;
    // The address must be read before the release, which may free the context object. The value
    // stays usable for comparison afterwards.
    const void* dispatch = DispatchOf(context);
    clReleaseContext(context);
    return dispatch;
}

}  // namespace

int main()
{
    cl_platform_id platform = FindPlatform();
    if (platform == nullptr) {
        std::printf("platform \"%s\" not found through the ICD loader\n", kPlatformName);
        return 1;
    }
    std::printf("platform: %s\n", PlatformName(platform).c_str());

    cl_device_id cpu = FirstDevice(platform, CL_DEVICE_TYPE_CPU);
    cl_device_id gpu = FirstDevice(platform, CL_DEVICE_TYPE_GPU);
    if (cpu == nullptr || gpu == nullptr) {
        // Printing both handles shows which device is missing: the null one.
        std::printf("the platform needs a CPU and a GPU device (cpu %p, gpu %p)\n", static_cast<void*>(cpu),
                    static_cast<void*>(gpu));
        return 1;
    }
    std::printf("CPU device: %p %s\n", static_cast<void*>(cpu), DeviceName(cpu).c_str());
    std::printf("GPU device: %p %s\n", static_cast<void*>(gpu), DeviceName(gpu).c_str());

    // The property list is made of name and value pairs ended by a 0, with the platform handle
    // stored as an integer. The one-device contexts below reuse it, so they name the same
    // platform.
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                                0};
    const cl_device_id devices[] = {gpu, cpu};
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(properties, 2, devices, nullptr, nullptr, &status);
    if (!Check(status, "clCreateContext over the CPU and the GPU device")) return 1;
    std::printf("context over both devices: %p\n", static_cast<void*>(context));

    bool ok = true;
    // Starts at 0 so that a failed count query leaves an empty member list and makes the shared
    // test fail.
    cl_uint numDevices = 0;
    ok &= Check(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(numDevices), &numDevices, nullptr),
                "CL_CONTEXT_NUM_DEVICES");
    std::printf("  CL_CONTEXT_NUM_DEVICES: %u\n", numDevices);
    std::vector<cl_device_id> members(numDevices);
    ok &= Check(
        clGetContextInfo(context, CL_CONTEXT_DEVICES, members.size() * sizeof(cl_device_id), members.data(), nullptr),
        "CL_CONTEXT_DEVICES");
    // Collects the type bits of the members. One CPU and one GPU give both bits, while two GPUs
    // would give the GPU bit alone.
    cl_device_type types = 0;
    for (cl_device_id device : members) {
        cl_device_type type = 0;
        clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
        types |= type;
        std::printf("  member device %p: %s\n", static_cast<void*>(device), TypeName(type));
    }

    // A shared context dispatches through the platform's own table; a context of one device
    // is its backend's context and dispatches through that backend's table.
    const void* platformTable = DispatchOf(platform);
    const void* sharedTable = DispatchOf(context);
    // These temporary contexts exist only to learn each backend's table address; they are gone
    // again before the comparison.
    const void* cpuTable = OneDeviceContextDispatch(properties, cpu);
    const void* gpuTable = OneDeviceContextDispatch(properties, gpu);
    std::printf("  dispatch table of the context: %p (platform's own: %p)\n", sharedTable, platformTable);
    std::printf("  dispatch table of a CPU-only context: %p, of a GPU-only context: %p\n", cpuTable, gpuTable);
    // Holds only if three distinct tables are seen: the platform's, which the context must use,
    // and one per backend. The null tests are needed because a failed one-device context would
    // otherwise pass as merely different. The type test is exact, so any additional type bit also
    // fails it.
    const bool shared = numDevices == 2 && types == (CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU) &&
                        sharedTable == platformTable && sharedTable != cpuTable && sharedTable != gpuTable &&
                        cpuTable != nullptr && gpuTable != nullptr && cpuTable != gpuTable;
    std::printf("  shared context of the platform: %s\n", shared ? "yes" : "NO");
    ok &= shared;

    std::vector<cl_command_queue> queues;
    for (cl_device_id device : {cpu, gpu}) {
        cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &status);
        // A queue that cannot be made fails the run but not the loop, so the other device is still
        // tried. Only queues that exist reach the vector, so the later loops need no null tests.
        if (!Check(status, "clCreateCommandQueueWithProperties")) {
            ok = false;
            continue;
        }
        // Both start null, so a query that fails and writes nothing shows up as a mismatch:
        // context and device are known to be non-null here.
        cl_context owner = nullptr;
        cl_device_id on = nullptr;
        clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(owner), &owner, nullptr);
        clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(on), &on, nullptr);
        std::printf("queue %p on device %p, context %p%s\n", static_cast<void*>(queue), static_cast<void*>(on),
                    static_cast<void*>(owner), owner == context && on == device ? "" : "  (UNEXPECTED)");
        ok &= owner == context && on == device;
        queues.push_back(queue);
    }
    for (cl_command_queue queue : queues) {
        // Two separate variables, so clFinish is called even when clFlush failed. The program
        // enqueues no commands, so this checks that both calls work on an empty queue.
        const bool flushed = Check(clFlush(queue), "clFlush");
        const bool finished = Check(clFinish(queue), "clFinish");
        std::printf("queue %p: flush %s, finish %s\n", static_cast<void*>(queue), flushed ? "ok" : "failed",
                    finished ? "ok" : "failed");
        ok &= flushed && finished;
    }
    // The queues go before the context they were made in, and each release is attempted whatever
    // the earlier ones returned.
    for (cl_command_queue queue : queues) ok &= Check(clReleaseCommandQueue(queue), "clReleaseCommandQueue");
    ok &= Check(clReleaseContext(context), "clReleaseContext");
    std::printf("released %zu queues and the context\n", queues.size());
    std::printf("%s\n", ok ? "done" : "FAILED");
    // The exit code carries the collected result, so a script can tell a failed check without
    // reading the output.
    return ok ? 0 : 1;
}
