// The accelerator, performance, profiling and media extension functions: found by name,
// refused before any backend call where the arguments say so, and otherwise forwarded once,
// with every argument unchanged, to the GPU backend's BackendExtensionTable.
#include <functional>
#include <set>

#include "vendor_test_support.h"

using namespace interop_test;

namespace {

constexpr cl_int kInvalidAccelerator = -1094;

const char* const kVendorNames[] = {
    "clGetDeviceIDsFromDX9VALMO",
    "clCreateFromDX9MediaSurfaceVALMO",
    "clEnqueueAcquireDX9ObjectsVALMO",
    "clEnqueueReleaseDX9ObjectsVALMO",
    "clCreatePerfCountersCommandQueueVALMO",
    "clSetPerformanceConfigurationVALMO",
    "clCreateAcceleratorVALMO",
    "clGetAcceleratorInfoVALMO",
    "clSetAcceleratorInfoVALMO",
    "clRetainAcceleratorVALMO",
    "clReleaseAcceleratorVALMO",
    "clEnqueueMediaPakVALMO",
    "clCreateProfiledProgramWithSourceVALMO",
    "clCreateKernelProfilingJournalVALMO",
};

TEST(VendorLookup, EveryFunctionIsFoundByNameOnly)
{
    const cl_platform_id platform = RuntimePlatform();
    std::set<void*> functions;
    for (const char* name : kVendorNames) {
        void* function = clGetExtensionFunctionAddress(name);
        EXPECT_NE(function, nullptr) << name;
        functions.insert(function);
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(platform, name), function) << name;
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(BackendPlatformOf("tarnix"), name), nullptr) << name;
        EXPECT_EQ(RuntimeExport(name), nullptr) << name;
    }
    EXPECT_EQ(functions.size(), sizeof(kVendorNames) / sizeof(kVendorNames[0]));
    // The match is exact.
    EXPECT_EQ(clGetExtensionFunctionAddress("clCreateAcceleratorvalmo"), nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddress("clCreateAcceleratorINTEL"), nullptr);
}

// One refusal: the call, and the status it must give.
struct Refusal {
    const char* m_what;
    std::function<cl_int()> m_call;
    cl_int m_status;
};

// What a creating function gives back when refused: NULL, and the status through errcode_ret
// (read once the call has returned).
template <typename Handle>
cl_int Refused(Handle handle, const cl_int* status)
{
    EXPECT_EQ(handle, nullptr);
    return *status;
}

TEST(VendorFunctions, RefusalsComeBeforeAnyBackendCall)
{
    const std::string log = EnableCallLog();
    Contexts contexts;
    const VendorFunctions f;
    cl_int status = CL_SUCCESS;
    const int descriptor[4] = {1, 2, 3, 4};
    Accelerator accelerator = f.m_createAccelerator(contexts.m_gpuContext, 1, sizeof(descriptor), descriptor, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_NE(accelerator, nullptr);
    // A queue handle of the backend whose third word is empty.
    void* const* words = reinterpret_cast<void* const*>(contexts.m_gpuQueue);
    void* hollow[3] = {words[0], words[1], nullptr};
    cl_command_queue hollowQueue = reinterpret_cast<cl_command_queue>(hollow);
    // Handles of the runtime's own (a shared context and its queue) are no accelerators.
    Accelerator runtimeHandle = contexts.m_shared;
    const cl_uint offsets[1] = {0}, values[1] = {1};
    const char* source = "__kernel void k() {}";
    int journal = 0;
    auto media = [&](cl_command_queue queue, Accelerator on) {
        return f.m_mediaPak(queue, on, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    };
    ResetCallLog();

    const Refusal refusals[] = {
        {"accelerator on a shared context",
         [&] { return Refused(f.m_createAccelerator(contexts.m_shared, 1, 16, descriptor, &status), &status); },
         CL_INVALID_CONTEXT},
        {"accelerator on a CPU pass-through context",
         [&] { return Refused(f.m_createAccelerator(contexts.m_cpuContext, 1, 16, descriptor, &status), &status); },
         CL_INVALID_CONTEXT},
        {"accelerator without context",
         [&] { return Refused(f.m_createAccelerator(nullptr, 1, 16, descriptor, &status), &status); },
         CL_INVALID_CONTEXT},
        {"accelerator info of NULL", [&] { return f.m_getAcceleratorInfo(nullptr, 0x4093, 0, nullptr, nullptr); },
         kInvalidAccelerator},
        {"accelerator info of a runtime handle",
         [&] { return f.m_getAcceleratorInfo(runtimeHandle, 0x4093, 0, nullptr, nullptr); }, kInvalidAccelerator},
        {"set accelerator info of NULL", [&] { return f.m_setAcceleratorInfo(nullptr, 0x4090, 16, descriptor); },
         kInvalidAccelerator},
        {"set accelerator info of a runtime handle",
         [&] { return f.m_setAcceleratorInfo(runtimeHandle, 0x4090, 16, descriptor); }, kInvalidAccelerator},
        {"retain NULL", [&] { return f.m_retainAccelerator(nullptr); }, kInvalidAccelerator},
        {"retain a runtime handle", [&] { return f.m_retainAccelerator(runtimeHandle); }, kInvalidAccelerator},
        {"release NULL", [&] { return f.m_releaseAccelerator(nullptr); }, kInvalidAccelerator},
        {"release a runtime handle", [&] { return f.m_releaseAccelerator(runtimeHandle); }, kInvalidAccelerator},
        {"perf queue without context",
         [&] { return Refused(f.m_perfQueue(nullptr, contexts.m_gpu, 0, 1, &status), &status); }, CL_INVALID_CONTEXT},
        {"perf queue without device",
         [&] { return Refused(f.m_perfQueue(contexts.m_gpuContext, nullptr, 0, 1, &status), &status); },
         CL_INVALID_CONTEXT},
        {"perf queue on a CPU device",
         [&] { return Refused(f.m_perfQueue(contexts.m_gpuContext, contexts.m_cpu, 0, 1, &status), &status); },
         CL_INVALID_DEVICE},
        {"perf queue on an unknown device",
         [&] {
             return Refused(
                 f.m_perfQueue(contexts.m_gpuContext, reinterpret_cast<cl_device_id>(&journal), 0, 1, &status),
                 &status);
         },
         CL_INVALID_DEVICE},
        {"perf queue on a shared context",
         [&] { return Refused(f.m_perfQueue(contexts.m_shared, contexts.m_gpu, 0, 1, &status), &status); },
         CL_INVALID_CONTEXT},
        {"perf queue on a CPU pass-through context",
         [&] { return Refused(f.m_perfQueue(contexts.m_cpuContext, contexts.m_gpu, 0, 1, &status), &status); },
         CL_INVALID_CONTEXT},
        {"perf configuration of no value, CPU device",
         [&] { return f.m_perfConfig(contexts.m_cpu, 0, offsets, values); }, CL_INVALID_VALUE},
        {"perf configuration without offsets", [&] { return f.m_perfConfig(contexts.m_gpu, 1, nullptr, values); },
         CL_INVALID_VALUE},
        {"perf configuration without values", [&] { return f.m_perfConfig(contexts.m_gpu, 1, offsets, nullptr); },
         CL_INVALID_VALUE},
        {"perf configuration of a CPU device", [&] { return f.m_perfConfig(contexts.m_cpu, 1, offsets, values); },
         CL_INVALID_DEVICE},
        {"perf configuration of no device", [&] { return f.m_perfConfig(nullptr, 1, offsets, values); },
         CL_INVALID_DEVICE},
        {"profiled program on a shared context",
         [&] {
             return Refused(f.m_profiledProgram(contexts.m_shared, 1, &source, nullptr, nullptr, 0, &status), &status);
         },
         CL_INVALID_CONTEXT},
        {"profiled program on a CPU pass-through context",
         [&] {
             return Refused(f.m_profiledProgram(contexts.m_cpuContext, 1, &source, nullptr, nullptr, 0, &status),
                            &status);
         },
         CL_INVALID_CONTEXT},
        {"journal on a shared context", [&] { return f.m_journal(contexts.m_shared, &journal); }, CL_INVALID_CONTEXT},
        {"journal on a CPU pass-through context", [&] { return f.m_journal(contexts.m_cpuContext, &journal); },
         CL_INVALID_CONTEXT},
        {"media without accelerator", [&] { return media(contexts.m_gpuQueue, nullptr); }, kInvalidAccelerator},
        {"media without queue", [&] { return media(nullptr, accelerator); }, CL_INVALID_COMMAND_QUEUE},
        {"media on a queue with an empty third word", [&] { return media(hollowQueue, accelerator); },
         CL_INVALID_CONTEXT},
        {"media on a queue of a shared context", [&] { return media(contexts.m_sharedQueue, accelerator); },
         CL_INVALID_CONTEXT},
        {"media with a runtime handle as accelerator", [&] { return media(contexts.m_gpuQueue, runtimeHandle); },
         CL_INVALID_CONTEXT},
    };
    for (const Refusal& refusal : refusals) {
        status = 1;
        EXPECT_EQ(refusal.m_call(), refusal.m_status) << refusal.m_what;
    }
    // The refusals without errcode_ret are as quiet.
    EXPECT_EQ(f.m_createAccelerator(contexts.m_shared, 1, 16, descriptor, nullptr), nullptr);
    EXPECT_EQ(f.m_perfQueue(contexts.m_gpuContext, contexts.m_cpu, 0, 1, nullptr), nullptr);
    EXPECT_EQ(CountAllCalls(log), 0);
    EXPECT_EQ(LiveObjects("tarnix", "accelerator"), 1);
    EXPECT_EQ(f.m_releaseAccelerator(accelerator), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("tarnix", "accelerator"), 0);
}

// Each function reaches the GPU backend's entry once, with the caller's arguments in order.
TEST(VendorFunctions, ForwardsEveryArgumentUnchanged)
{
    const std::string log = EnableCallLog();
    Contexts contexts;
    const VendorFunctions f;
    const cl_context context = contexts.m_gpuContext;
    auto only = [&](const std::string& call) {
        const auto calls = ArgsOfCalls(log, "tarnix " + call);
        EXPECT_EQ(calls.size(), 1u) << call;
        EXPECT_EQ(CountAllCalls(log), 1) << call;
        ResetCallLog();
        return calls.empty() ? std::vector<std::string>{} : calls[0];
    };
    ResetCallLog();

    // Creating functions: the backend writes a status of the runtime's, which reaches the caller.
    const int descriptor[4] = {1, 2, 3, 4};
    cl_int status = 1;
    Accelerator accelerator = f.m_createAccelerator(context, 7, sizeof(descriptor), descriptor, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(accelerator, nullptr);
    std::vector<std::string> args = only("clCreateAcceleratorVALMO");
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{Arg(context), Arg(7u), Arg(sizeof(descriptor)), Arg(descriptor)}));
    EXPECT_NE(args[4], Arg(&status));
    EXPECT_NE(args[4], Arg(static_cast<void*>(nullptr)));
    EXPECT_EQ(LiveObjects("tarnix", "accelerator"), 1);

    cl_uint type = 0;
    size_t size = 0;
    EXPECT_EQ(f.m_getAcceleratorInfo(accelerator, 0x4093, sizeof(type), &type, &size), CL_SUCCESS);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(only("clGetAcceleratorInfoVALMO"),
              (std::vector<std::string>{Arg(accelerator), Arg(0x4093u), Arg(sizeof(type)), Arg(&type), Arg(&size)}));
    const int update[4] = {5, 6, 7, 8};
    EXPECT_EQ(f.m_setAcceleratorInfo(accelerator, 0x4090, sizeof(update), update), CL_SUCCESS);
    EXPECT_EQ(only("clSetAcceleratorInfoVALMO"),
              (std::vector<std::string>{Arg(accelerator), Arg(0x4090u), Arg(sizeof(update)), Arg(update)}));
    EXPECT_EQ(f.m_retainAccelerator(accelerator), CL_SUCCESS);
    EXPECT_EQ(only("clRetainAcceleratorVALMO"), std::vector<std::string>{Arg(accelerator)});

    // The media enqueue passes all 21 arguments; the stand-in reads the last three as its wait
    // list and event.
    cl_event done = nullptr;
    void* p[16];
    for (int i = 0; i < 16; ++i) p[i] = reinterpret_cast<void*>(uintptr_t{0x1000} + static_cast<uintptr_t>(i));
    EXPECT_EQ(f.m_mediaPak(contexts.m_gpuQueue, accelerator, p[0], 0xA4, p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8],
                           0xA13, p[9], p[10], p[11], p[12], p[13], 0, nullptr, &done),
              CL_SUCCESS);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
    std::vector<std::string> media = {Arg(contexts.m_gpuQueue), Arg(accelerator), Arg(p[0]), Arg(0xA4u)};
    for (int i = 1; i <= 8; ++i) media.push_back(Arg(p[i]));
    media.push_back(Arg(0xA13u));
    for (int i = 9; i <= 13; ++i) media.push_back(Arg(p[i]));
    for (const std::string& arg : {Arg(0u), Arg(static_cast<void*>(nullptr)), Arg(&done)}) media.push_back(arg);
    const auto mediaCalls = ArgsOfCalls(log, "tarnix clEnqueueMediaPakVALMO");
    ASSERT_EQ(mediaCalls.size(), 1u);
    EXPECT_EQ(mediaCalls[0], media);
    EXPECT_EQ(clReleaseEvent(done), CL_SUCCESS);
    ResetCallLog();

    EXPECT_EQ(f.m_releaseAccelerator(accelerator), CL_SUCCESS);
    EXPECT_EQ(only("clReleaseAcceleratorVALMO"), std::vector<std::string>{Arg(accelerator)});
    EXPECT_EQ(f.m_releaseAccelerator(accelerator), CL_SUCCESS);
    ResetCallLog();
    EXPECT_EQ(LiveObjects("tarnix", "accelerator"), 0);

    status = 1;
    cl_command_queue queue =
        f.m_perfQueue(context, contexts.m_gpu, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0x77, nullptr);
    ASSERT_NE(queue, nullptr);
    args = only("clCreatePerfCountersCommandQueueVALMO");
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{Arg(context), Arg(contexts.m_gpu), Arg(CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE),
                                        Arg(0x77u)}));
    // A status of the runtime's own even when the caller asks for none.
    EXPECT_NE(args[4], Arg(static_cast<void*>(nullptr)));
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    ResetCallLog();

    const cl_uint offsets[2] = {4, 8}, values[2] = {1, 2};
    EXPECT_EQ(f.m_perfConfig(contexts.m_gpu, 2, offsets, values), CL_SUCCESS);
    EXPECT_EQ(only("clSetPerformanceConfigurationVALMO"),
              (std::vector<std::string>{Arg(contexts.m_gpu), Arg(2u), Arg(offsets), Arg(values)}));

    const char* source = "__kernel void k() {}";
    const size_t lengths[1] = {0};
    void* profiling = reinterpret_cast<void*>(uintptr_t{0xABC});
    status = 1;
    cl_program program = f.m_profiledProgram(context, 1, &source, lengths, profiling, 5, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(program, nullptr);
    args = only("clCreateProfiledProgramWithSourceVALMO");
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{Arg(context), Arg(1u), Arg(&source), Arg(lengths), Arg(profiling), Arg(5u)}));
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ResetCallLog();

    int journal = 0;
    EXPECT_EQ(f.m_journal(context, &journal), CL_SUCCESS);
    EXPECT_EQ(only("clCreateKernelProfilingJournalVALMO"), (std::vector<std::string>{Arg(context), Arg(&journal)}));
}

// The backend's result, whatever it is, is the caller's.
TEST(VendorFunctions, BackendResultsPassUnchanged)
{
    SetEnv("TARNIX_FAIL", "clCreateAcceleratorVALMO=-1100@1,clGetAcceleratorInfoVALMO=-1101,"
                          "clSetAcceleratorInfoVALMO=-1102,clRetainAcceleratorVALMO=-1103,"
                          "clCreatePerfCountersCommandQueueVALMO=-1104,clSetPerformanceConfigurationVALMO=-1105,"
                          "clCreateProfiledProgramWithSourceVALMO=-1106,clCreateKernelProfilingJournalVALMO=-1107,"
                          "clEnqueueMediaPakVALMO=-1108");
    Contexts contexts;
    const VendorFunctions f;
    const cl_context context = contexts.m_gpuContext;
    // The runtime's creation fails; an accelerator made by the stand-in directly serves the rest.
    const int descriptor[4] = {1, 2, 3, 4};
    cl_int status = 1;
    EXPECT_EQ(f.m_createAccelerator(context, 1, sizeof(descriptor), descriptor, &status), nullptr);
    EXPECT_EQ(status, -1100);
    Accelerator accelerator = StandinEntry<CreateAcceleratorFn>(context, 7)(context, 1, 16, descriptor, &status);
    ASSERT_NE(accelerator, nullptr);
    cl_uint type = 0;
    EXPECT_EQ(f.m_getAcceleratorInfo(accelerator, 0x4093, sizeof(type), &type, nullptr), -1101);
    EXPECT_EQ(f.m_setAcceleratorInfo(accelerator, 0x4090, 16, descriptor), -1102);
    EXPECT_EQ(f.m_retainAccelerator(accelerator), -1103);
    EXPECT_EQ(f.m_perfQueue(context, contexts.m_gpu, 0, 1, &status), nullptr);
    EXPECT_EQ(status, -1104);
    const cl_uint offsets[1] = {0}, values[1] = {1};
    EXPECT_EQ(f.m_perfConfig(contexts.m_gpu, 1, offsets, values), -1105);
    const char* source = "__kernel void k() {}";
    EXPECT_EQ(f.m_profiledProgram(context, 1, &source, nullptr, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, -1106);
    int journal = 0;
    EXPECT_EQ(f.m_journal(context, &journal), -1107);
    EXPECT_EQ(f.m_mediaPak(contexts.m_gpuQueue, accelerator, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                           nullptr),
              -1108);
    // The refused retain took no reference: one release gives the accelerator back.
    EXPECT_EQ(f.m_releaseAccelerator(accelerator), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("tarnix", "accelerator"), 0);
}

// A context whose first device is the CPU one is no GPU context, even on the GPU backend; a
// CPU device of a GPU context is refused where a GPU device is required.
TEST(VendorFunctions, GpuBackendWithACpuDevice)
{
    SetEnv("TARNIX_DEVICES", "gpu,cpu@0");
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const std::vector<cl_device_id> tarnix = BackendDevices("tarnix");
    ASSERT_EQ(tarnix.size(), 2u);
    const cl_device_id gpu = tarnix[0];
    const cl_device_id cpu = tarnix[1];
    const VendorFunctions f;
    cl_int status = 1;
    const cl_device_id gpuFirst[] = {gpu, cpu};
    const cl_device_id cpuFirst[] = {cpu, gpu};
    cl_context gpuContext = clCreateContext(nullptr, 2, gpuFirst, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_context cpuContext = clCreateContext(nullptr, 2, cpuFirst, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();

    const int descriptor[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.m_createAccelerator(cpuContext, 1, sizeof(descriptor), descriptor, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(f.m_perfQueue(gpuContext, cpu, 0, 1, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_DEVICE);
    const cl_uint offsets[1] = {0}, values[1] = {1};
    EXPECT_EQ(f.m_perfConfig(cpu, 1, offsets, values), CL_INVALID_DEVICE);
    EXPECT_EQ(CountAllCalls(log), 0);

    cl_command_queue queue = f.m_perfQueue(gpuContext, gpu, 0, 1, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clCreatePerfCountersCommandQueueVALMO", gpuContext), 1);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(cpuContext), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(gpuContext), CL_SUCCESS);
}

// The media enqueue needs a GPU in the platform.
TEST(VendorFunctions, MediaEnqueueWithoutGpuDevice)
{
    SetEnv("TARNIX_DEVICES", "cpu");
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const VendorFunctions f;
    const cl_device_id device = BackendDevices("tarnix").at(0);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const int descriptor[4] = {1, 2, 3, 4};
    Accelerator accelerator = StandinEntry<CreateAcceleratorFn>(context, 7)(context, 1, 16, descriptor, &status);
    ASSERT_NE(accelerator, nullptr);
    ResetCallLog();
    EXPECT_EQ(f.m_mediaPak(queue, accelerator, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
              CL_INVALID_CONTEXT);
    // Nor is a context of a platform without GPU one of a GPU.
    EXPECT_EQ(f.m_createAccelerator(context, 1, 16, descriptor, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(CountAllCalls(log), 0);
    EXPECT_EQ(StandinEntry<AcceleratorFn>(accelerator, 10)(accelerator), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
