// Native kernels on shared queues: the argument checks, the device's capability, and memory
// objects replaced by the queue's backend's own memory.
#include <atomic>
#include <cstring>
#include <ostream>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// The block a native kernel receives: a memory object's place (replaced by the memory's
// address) and the value to write there.
struct NativeArgs {
    cl_mem m_memory;
    cl_int m_value;
};

std::atomic<int> g_calls{0};
std::atomic<void*> g_seenAddress{nullptr};

void CL_CALLBACK WriteValue(void* block)
{
    NativeArgs* args = static_cast<NativeArgs*>(block);
    void* address = nullptr;
    std::memcpy(&address, &args->m_memory, sizeof(address));
    g_seenAddress.store(address);
    if (address != nullptr) {
        cl_int* values = static_cast<cl_int*>(address);
        for (int i = 0; i < 4; ++i) values[i] = args->m_value + i;
    }
    g_calls.fetch_add(1);
}

// The CPU device of quellor runs native kernels (capability 3); tarnix's GPU does not.
// Buffers above 4096 bytes exist on tarnix only.
void ConfigureNative()
{
    SetEnv("QUELLOR_DEVICES", "cpu:3");
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "4096");
}

TEST(NativeKernel, RunsWithTheBackendsOwnMemory)
{
    ConfigureNative();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_device_exec_capabilities caps = 0;
    ASSERT_EQ(clGetDeviceInfo(s.m_cpu, CL_DEVICE_EXECUTION_CAPABILITIES, sizeof(caps), &caps, nullptr), CL_SUCCESS);
    ASSERT_NE(caps & CL_EXEC_NATIVE_KERNEL, 0u);
    cl_mem buffer = s.Buffer(16 * sizeof(cl_int));
    WriteAll(s.m_gpuQueue, buffer, std::vector<cl_int>(16, 0));
    NativeArgs args = {buffer, 70};
    const void* places[] = {&args.m_memory};
    g_calls = 0;
    ResetCallLog();
    cl_event done = nullptr;
    ASSERT_EQ(
        clEnqueueNativeKernel(s.m_cpuQueue, WriteValue, &args, sizeof(args), 1, &buffer, places, 0, nullptr, &done),
        CL_SUCCESS);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueNativeKernel"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueNativeKernel"), 0);
    // Seen through the GPU queue after the native kernel's event.
    std::vector<cl_int> expected(16, 0);
    for (int i = 0; i < 4; ++i) expected[i] = 70 + i;
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, buffer, 16, {done}), expected);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_NE(g_seenAddress.load(), static_cast<void*>(buffer));
    // The application's block is the application's: the runtime handle is still in it.
    EXPECT_EQ(args.m_memory, buffer);

    // Without memory objects.
    NativeArgs plain = {nullptr, 5};
    EXPECT_EQ(clEnqueueNativeKernel(s.m_cpuQueue, WriteValue, &plain, sizeof(plain), 0, nullptr, nullptr, 0, nullptr,
                                    nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(g_calls.load(), 2);
    EXPECT_EQ(clReleaseEvent(done), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// What a row hands to clEnqueueNativeKernel.
struct NativeCheck {
    const char* m_name;
    bool m_gpuQueue;
    bool m_function;
    bool m_args;
    size_t m_cbArgs;  // 0 or the size of the block
    cl_uint m_memCount;
    enum { kNoList, kOwn, kOtherContext, kTarnixOnly, kSampler } m_mems;
    bool m_places;
    bool m_otherContextWait;
    cl_int m_expected;
};

constexpr size_t kBlock = sizeof(NativeArgs);

const NativeCheck kNativeChecks[] = {
    {"NoFunction", false, false, true, kBlock, 1, NativeCheck::kOwn, true, false, CL_INVALID_VALUE},
    {"ArgsWithoutSize", false, true, true, 0, 0, NativeCheck::kNoList, false, false, CL_INVALID_VALUE},
    {"MemObjectsWithoutList", false, true, true, kBlock, 1, NativeCheck::kNoList, true, false, CL_INVALID_VALUE},
    {"MemObjectsWithoutPlaces", false, true, true, kBlock, 1, NativeCheck::kOwn, false, false, CL_INVALID_VALUE},
    {"SizeWithoutArgs", false, true, false, kBlock, 0, NativeCheck::kNoList, false, false, CL_INVALID_VALUE},
    {"MemObjectsWithoutArgs", false, true, false, 0, 1, NativeCheck::kOwn, true, false, CL_INVALID_VALUE},
    {"ListWithoutMemObjects", false, true, true, kBlock, 0, NativeCheck::kOwn, false, false, CL_INVALID_VALUE},
    {"PlacesWithoutMemObjects", false, true, true, kBlock, 0, NativeCheck::kNoList, true, false, CL_INVALID_VALUE},
    {"ArgumentsCheckedBeforeTheDevice", true, false, true, kBlock, 1, NativeCheck::kOwn, true, false, CL_INVALID_VALUE},
    {"DeviceWithoutNativeKernels", true, true, true, kBlock, 1, NativeCheck::kOwn, true, false, CL_INVALID_OPERATION},
    {"DeviceCheckedBeforeTheWaitList", true, true, true, kBlock, 1, NativeCheck::kOwn, true, true,
     CL_INVALID_OPERATION},
    {"OtherContextEvent", false, true, true, kBlock, 1, NativeCheck::kOwn, true, true, CL_INVALID_CONTEXT},
    {"MemObjectOfOtherContext", false, true, true, kBlock, 1, NativeCheck::kOtherContext, true, false,
     CL_INVALID_MEM_OBJECT},
    {"MemObjectAbsentOnTheQueuesBackend", false, true, true, kBlock, 1, NativeCheck::kTarnixOnly, true, false,
     CL_INVALID_MEM_OBJECT},
    {"SamplerAsMemObject", false, true, true, kBlock, 1, NativeCheck::kSampler, true, false, CL_INVALID_MEM_OBJECT},
};

void PrintTo(const NativeCheck& c, std::ostream* out)
{
    *out << c.m_name;
}

class BadNativeKernel : public ::testing::TestWithParam<NativeCheck> {};

TEST_P(BadNativeKernel, RefusedBeforeAnyBackendCommand)
{
    const NativeCheck& c = GetParam();
    ConfigureNative();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    KernelSetup other;
    ASSERT_TRUE(other.Ready());
    cl_mem own = s.Buffer(64);
    cl_mem large = s.Buffer(8192);
    cl_mem foreign = other.Buffer(64);
    cl_sampler sampler = s.Sampler();
    cl_int status = 1;
    cl_event otherEvent = clCreateUserEvent(other.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(otherEvent, CL_COMPLETE), CL_SUCCESS);

    NativeArgs args = {own, 1};
    cl_mem list[1] = {nullptr};
    switch (c.m_mems) {
    case NativeCheck::kNoList: break;
    case NativeCheck::kOwn: list[0] = own; break;
    case NativeCheck::kOtherContext: list[0] = foreign; break;
    case NativeCheck::kTarnixOnly: list[0] = large; break;
    case NativeCheck::kSampler: list[0] = reinterpret_cast<cl_mem>(sampler); break;
    }
    const void* places[1] = {&args.m_memory};
    ResetCallLog();
    g_calls = 0;
    EXPECT_EQ(clEnqueueNativeKernel(c.m_gpuQueue ? s.m_gpuQueue : s.m_cpuQueue, c.m_function ? WriteValue : nullptr,
                                    c.m_args ? &args : nullptr, c.m_cbArgs, c.m_memCount,
                                    c.m_mems == NativeCheck::kNoList ? nullptr : list, c.m_places ? places : nullptr,
                                    c.m_otherContextWait ? 1 : 0, c.m_otherContextWait ? &otherEvent : nullptr,
                                    nullptr),
              c.m_expected);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueNativeKernel"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueNativeKernel"), 0);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(g_calls.load(), 0);

    EXPECT_EQ(clReleaseEvent(otherEvent), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    for (cl_mem mem : {own, large, foreign}) EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         BadNativeKernel,
                         ::testing::ValuesIn(kNativeChecks),
                         [](const ::testing::TestParamInfo<NativeCheck>& info) { return info.param.m_name; });

TEST(NativeKernel, RefusedWhereTheDeviceDoesNotRunThem)
{
    // By default neither stand-in device reports native kernels.
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    NativeArgs args = {nullptr, 1};
    g_calls = 0;
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        EXPECT_EQ(
            clEnqueueNativeKernel(queue, WriteValue, &args, sizeof(args), 0, nullptr, nullptr, 0, nullptr, nullptr),
            CL_INVALID_OPERATION);
    }
    EXPECT_EQ(clEnqueueNativeKernel(nullptr, WriteValue, &args, sizeof(args), 0, nullptr, nullptr, 0, nullptr, nullptr),
              CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(g_calls.load(), 0);
}

}  // namespace
