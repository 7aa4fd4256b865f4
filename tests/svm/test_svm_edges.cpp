// The SVM edge cases, one row each: fill pattern sizes, migration ranges at the end of an
// allocation on a CPU queue, frees on a CPU queue of a pointer never allocated and with a free
// function, allocation on a context without the platform's first GPU device, and migration on
// a platform below OpenCL 2.1.
#include <algorithm>
#include <mutex>
#include <ostream>

#include "svm_test_support.h"

using namespace svm_test;

namespace {

constexpr size_t kBytes = 4096;

// What a free function was given, and what had been freed by then.
struct FreeCall {
    std::mutex m_lock;
    int m_calls = 0;
    cl_command_queue m_queue = nullptr;
    std::vector<void*> m_pointers;
    void* m_pUserData = nullptr;
    int m_liveSvmThen = -1;
    int m_backendFreesThen = -1;
    std::string m_log;
    cl_context m_context = nullptr;
    bool m_freeThem = false;  // the function frees what it is given through clSVMFree
};

void CL_CALLBACK RecordFree(cl_command_queue queue, cl_uint count, void** pointers, void* data)
{
    auto* call = static_cast<FreeCall*>(data);
    std::lock_guard<std::mutex> guard(call->m_lock);
    ++call->m_calls;
    call->m_queue = queue;
    call->m_pointers.assign(pointers, pointers + count);
    call->m_pUserData = data;
    call->m_liveSvmThen = LiveSvm();
    call->m_backendFreesThen = CountCalls(call->m_log, "tarnix clSVMFree");
    if (call->m_freeThem) {
        for (cl_uint i = 0; i < count; ++i) clSVMFree(call->m_context, pointers[i]);
    }
}

int CallsOf(FreeCall& call)
{
    std::lock_guard<std::mutex> guard(call.m_lock);
    return call.m_calls;
}

// Fills the first `bytes` of an allocation on the CPU queue with a pattern of `patternSize`
// bytes; the status, and whether the CPU backend was asked.
void FillWithPattern(size_t patternSize, cl_int expected)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    auto* pointer = setup.Alloc<unsigned char>(kBytes);
    ASSERT_NE(pointer, nullptr);
    std::vector<unsigned char> pattern(256);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 1);
    ResetCallLog();
    EXPECT_EQ(clEnqueueSVMMemFill(setup.m_cpuQueue, pointer, pattern.data(), patternSize, kBytes, 0, nullptr, nullptr),
              expected);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueSVMMemFill"), expected == CL_SUCCESS ? 1 : 0);
    if (expected == CL_SUCCESS) {
        ASSERT_EQ(clEnqueueSVMMap(setup.m_cpuQueue, CL_TRUE, CL_MAP_READ, pointer, kBytes, 0, nullptr, nullptr),
                  CL_SUCCESS);
        for (size_t i = 0; i < kBytes; ++i) ASSERT_EQ(pointer[i], pattern[i % patternSize]) << i;
        EXPECT_EQ(clEnqueueSVMUnmap(setup.m_cpuQueue, pointer, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(clFinish(setup.m_cpuQueue), CL_SUCCESS);
    }
    clSVMFree(setup.m_context, pointer);
}

// Migrates the last 16 bytes of an allocation, given `size` bytes, on the CPU queue: a barrier
// on the CPU backend when the range lies inside the allocation, nothing enqueued otherwise.
void MigrateEndOfAllocation(size_t size, cl_int expected)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    auto* pointer = setup.Alloc<unsigned char>(kBytes);
    ASSERT_NE(pointer, nullptr);
    ResetCallLog();
    const void* ranges[] = {pointer + kBytes - 16};
    const size_t sizes[] = {size};
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueSVMMigrateMem(setup.m_cpuQueue, 1, ranges, sizes, 0, 0, nullptr, &event), expected);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueBarrierWithWaitList"), expected == CL_SUCCESS ? 1 : 0);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueSVMMigrateMem"), 0);
    if (expected == CL_SUCCESS) {
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    } else {
        EXPECT_EQ(event, nullptr);
    }
    clSVMFree(setup.m_context, pointer);
}

void FillPatternSize3()
{
    FillWithPattern(3, CL_INVALID_VALUE);
}
void FillPatternSize128()
{
    FillWithPattern(128, CL_SUCCESS);
}
void FillPatternSize256()
{
    FillWithPattern(256, CL_INVALID_VALUE);
}
void MigrateLast16BytesWithSize16()
{
    MigrateEndOfAllocation(16, CL_SUCCESS);
}
void MigrateLast16BytesWithSize32()
{
    MigrateEndOfAllocation(32, CL_INVALID_VALUE);
}

// A free without free function on the CPU queue of a pointer clSVMAlloc did not return is
// refused before anything is enqueued; the allocation beside it stays.
void FreeOnCpuOfPointerNeverAllocated()
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    void* allocated = setup.Alloc(kBytes);
    ASSERT_NE(allocated, nullptr);
    std::vector<unsigned char> host(kBytes);
    ResetCallLog();
    void* pointers[] = {allocated, host.data()};
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueSVMFree(setup.m_cpuQueue, 2, pointers, nullptr, nullptr, 0, nullptr, &event), CL_INVALID_VALUE);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueSVMFree"), 0);
    EXPECT_EQ(clFinish(setup.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(LiveSvm(), 1);
    clSVMFree(setup.m_context, allocated);
    EXPECT_EQ(LiveSvm(), 0);
}

// A free on a queue with a free function. On the CPU queue the runtime frees the registered
// allocations first; on the GPU queue the function frees them (here through clSVMFree). The
// function receives the runtime's queue handle, every pointer and the user data either way.
void FreeWithFreeFunction(bool gpu)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    void* first = setup.Alloc(kBytes);
    void* second = setup.Alloc(kBytes);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<unsigned char> system(64);  // not an SVM allocation: the function's to deal with
    FreeCall call;
    call.m_log = log;
    call.m_context = setup.m_context;
    call.m_freeThem = gpu;
    ResetCallLog();
    void* pointers[] = {first, system.data(), second};
    cl_command_queue queue = setup.Queue(gpu);
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueSVMFree(queue, 3, pointers, RecordFree, &call, 0, nullptr, &event), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return CallsOf(call) == 1; }));
    EXPECT_EQ(call.m_queue, queue);
    EXPECT_EQ(call.m_pointers, std::vector<void*>(pointers, pointers + 3));
    EXPECT_EQ(call.m_pUserData, &call);
    if (gpu) {
        EXPECT_EQ(call.m_liveSvmThen, 2);
        EXPECT_EQ(call.m_backendFreesThen, 0);
    } else {
        EXPECT_EQ(call.m_liveSvmThen, 0);
        EXPECT_EQ(call.m_backendFreesThen, 2);
    }
    EXPECT_TRUE(Eventually([] { return LiveSvm() == 0; }));
    // Each allocation was freed once, through the GPU backend that made it.
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
    EXPECT_EQ(CountCalls(log, "quellor clSVMFree"), 0);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(CallsOf(call), 1);
}

void FreeOnCpuWithFreeFunction()
{
    FreeWithFreeFunction(false);
}
void FreeOnGpuWithFreeFunction()
{
    FreeWithFreeFunction(true);
}

// The first GPU device is the one with the lowest handle; a context over the CPU and the other
// GPU device gets no SVM, and its GPU backend is not asked.
void AllocOnContextWithoutTheFirstGpu()
{
    const std::string log = EnableCallLog();
    const cl_device_id cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
    std::vector<cl_device_id> gpus = RuntimeDevices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    std::sort(gpus.begin(), gpus.end(), [](cl_device_id a, cl_device_id b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    for (int which = 0; which < 2; ++which) {
        SharedContext shared;
        shared.Create(cpu, gpus[which]);
        ASSERT_TRUE(shared.Ready());
        ResetCallLog();
        void* pointer = clSVMAlloc(shared.m_context, CL_MEM_READ_WRITE, kBytes, 0);
        if (which == 0) {
            EXPECT_NE(pointer, nullptr);
            EXPECT_EQ(CountCalls(log, "tarnix clSVMAlloc"), 1);
            clSVMFree(shared.m_context, pointer);
        } else {
            EXPECT_EQ(pointer, nullptr);
            EXPECT_EQ(CountCalls(log, "tarnix clSVMAlloc"), 0);
            EXPECT_EQ(CountCalls(log, "quellor clSVMAlloc"), 0);
        }
        for (cl_int status : shared.Release()) EXPECT_EQ(status, CL_SUCCESS);
    }
    EXPECT_EQ(LiveSvm(), 0);
}

// Migration needs OpenCL 2.1: below it the platform refuses before looking at the queue.
void MigrateOnVersion20()
{
    SvmSetup setup;
    ASSERT_TRUE(setup.Ready());
    void* pointer = setup.Alloc(kBytes);
    ASSERT_NE(pointer, nullptr);
    const void* ranges[] = {pointer};
    EXPECT_EQ(clEnqueueSVMMigrateMem(setup.m_cpuQueue, 1, ranges, nullptr, 0, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clEnqueueSVMMigrateMem(nullptr, 1, ranges, nullptr, 0, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    clSVMFree(setup.m_context, pointer);
}

struct EdgeCase {
    const char* m_name;
    const char* m_environment;  // "NAME=value;NAME=value" set before the platform starts
    void (*m_run)();
};

void PrintTo(const EdgeCase& row, std::ostream* out)
{
    *out << row.m_name;
}

const EdgeCase kEdgeCases[] = {
    {"FillPatternSize3", "", FillPatternSize3},
    {"FillPatternSize128", "", FillPatternSize128},
    {"FillPatternSize256", "", FillPatternSize256},
    {"MigrateLast16BytesWithSize16OnCpu", "", MigrateLast16BytesWithSize16},
    {"MigrateLast16BytesWithSize32OnCpu", "", MigrateLast16BytesWithSize32},
    {"FreeOnCpuOfPointerNeverAllocated", "", FreeOnCpuOfPointerNeverAllocated},
    {"FreeOnCpuWithFreeFunction", "", FreeOnCpuWithFreeFunction},
    {"FreeOnGpuWithFreeFunction", "", FreeOnGpuWithFreeFunction},
    {"AllocOnContextWithoutTheFirstGpu", "TARNIX_DEVICES=gpu,gpu", AllocOnContextWithoutTheFirstGpu},
    {"MigrateOnVersion20",
     "QUELLOR_PLATFORM_VERSION=OpenCL 2.0 Quellor stand-in;TARNIX_PLATFORM_VERSION=OpenCL 2.0 Tarnix stand-in",
     MigrateOnVersion20},
};

class SvmEdgeCases : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SvmEdgeCases, Holds)
{
    std::string environment = GetParam().m_environment;
    while (!environment.empty()) {
        const size_t end = environment.find(';');
        const std::string item = environment.substr(0, end);
        const size_t equals = item.find('=');
        SetEnv(item.substr(0, equals).c_str(), item.substr(equals + 1));
        environment = end == std::string::npos ? std::string() : environment.substr(end + 1);
    }
    GetParam().m_run();
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         SvmEdgeCases,
                         ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.m_name); });

}  // namespace
