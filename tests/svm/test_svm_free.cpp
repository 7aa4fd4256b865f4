// clEnqueueSVMFree to its end: the command's record and event go exactly once, whether the
// command runs or ends with an error, also after the application released everything else; a
// pointer freed by clSVMFree meanwhile is not freed again (not even when a new allocation has
// its address); failures of the backend leave every pointer allocated and registered. The
// stand-ins count their live objects and allocations; ASan sees double frees and leaks.
#include <memory>
#include <mutex>
#include <ostream>

#include "svm_test_support.h"

using namespace svm_test;

namespace {

constexpr size_t kBytes = 1024;

struct Outcome {
    const char* m_name;
    bool m_gpu;         // the free runs on the GPU queue (else the CPU queue)
    bool m_wantsEvent;  // the application asks for the command's event
    bool m_completes;   // the gate completes (else it is set to an error)
};

void PrintTo(const Outcome& row, std::ostream* out)
{
    *out << row.m_name;
}

const Outcome kOutcomes[] = {
    {"CpuNoEventCompletes", false, false, true}, {"CpuEventCompletes", false, true, true},
    {"CpuNoEventFails", false, false, false},    {"CpuEventFails", false, true, false},
    {"GpuNoEventCompletes", true, false, true},  {"GpuEventCompletes", true, true, true},
    {"GpuNoEventFails", true, false, false},     {"GpuEventFails", true, true, false},
};

class SvmFreeOutcome : public ::testing::TestWithParam<Outcome> {};

// A free waiting on a user event. Completing: the application releases its queues and the
// context first, then completes the gate; the allocations are freed and every stand-in object
// goes. Failing: the command never runs, the allocations stay usable until clSVMFree.
TEST_P(SvmFreeOutcome, RecordAndEventGoOnceAndNothingIsFreedTwice)
{
    const Outcome& row = GetParam();
    const std::string log = EnableCallLog();
    auto setup = std::make_unique<SvmSetup>();
    ASSERT_TRUE(setup->Built());
    uint32_t* first = setup->Alloc(kBytes);
    uint32_t* second = setup->Alloc(kBytes);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    cl_event gate = setup->UserEvent();
    void* pointers[] = {first, second};
    cl_event freed = nullptr;
    ASSERT_EQ(clEnqueueSVMFree(setup->Queue(row.m_gpu), 2, pointers, nullptr, nullptr, 1, &gate,
                               row.m_wantsEvent ? &freed : nullptr),
              CL_SUCCESS);
    clFlush(setup->Queue(row.m_gpu));
    EXPECT_EQ(LiveSvm(), 2);

    if (row.m_completes) {
        setup->ReleaseAll();
        setup.reset();
        ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
        if (freed != nullptr) {
            EXPECT_EQ(clWaitForEvents(1, &freed), CL_SUCCESS);
            EXPECT_EQ(StatusOf(freed), CL_COMPLETE);
            EXPECT_EQ(clReleaseEvent(freed), CL_SUCCESS);
        }
        EXPECT_TRUE(Eventually([] { return LiveSvm() == 0 && LiveStandinObjects() == 0; }));
        EXPECT_EQ(LiveSvm(), 0);
        EXPECT_EQ(LiveStandinObjects(), 0);
        EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
        return;
    }

    ASSERT_EQ(clSetUserEventStatus(gate, -14), CL_SUCCESS);
    if (freed != nullptr) {
        EXPECT_TRUE(Eventually([&] { return StatusOf(freed) < 0; }));
        EXPECT_EQ(clReleaseEvent(freed), CL_SUCCESS);
    }
    EXPECT_EQ(clFinish(setup->Queue(row.m_gpu)), CL_SUCCESS);
    // Nothing was freed, and both are still the context's allocations.
    EXPECT_EQ(LiveSvm(), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 0);
    const void* ranges[] = {first, second};
    EXPECT_EQ(clEnqueueSVMMigrateMem(setup->m_cpuQueue, 2, ranges, nullptr, 0, 0, nullptr, nullptr), CL_SUCCESS);
    cl_kernel produce = setup->Kernel("Produce");
    cl_event wrote = RunProduce(setup->m_cpuQueue, produce, first, 5, kBytes / sizeof(uint32_t));
    EXPECT_EQ(MapAndRead(setup->m_gpuQueue, first, kBytes / sizeof(uint32_t), {wrote}),
              ExpectedProduced(kBytes / sizeof(uint32_t), 5));
    EXPECT_EQ(clReleaseEvent(wrote), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
    clSVMFree(setup->m_context, first);
    clSVMFree(setup->m_context, second);
    EXPECT_EQ(LiveSvm(), 0);
    setup->ReleaseAll();
    EXPECT_TRUE(Eventually([] { return LiveStandinObjects() == 0; }));
    EXPECT_EQ(LiveStandinObjects(), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
}

INSTANTIATE_TEST_SUITE_P(Outcomes,
                         SvmFreeOutcome,
                         ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.m_name); });

// What a free function saw.
struct Seen {
    std::mutex m_lock;
    int m_calls = 0;
    std::vector<void*> m_pointers;
};

void CL_CALLBACK NoteFree(cl_command_queue, cl_uint count, void** pointers, void* data)
{
    auto* seen = static_cast<Seen*>(data);
    std::lock_guard<std::mutex> guard(seen->m_lock);
    ++seen->m_calls;
    seen->m_pointers.assign(pointers, pointers + count);
}

struct FreedMeanwhile {
    const char* m_name;
    bool m_withFunction;
};

void PrintTo(const FreedMeanwhile& row, std::ostream* out)
{
    *out << row.m_name;
}

const FreedMeanwhile kFreedMeanwhile[] = {{"WithoutFreeFunction", false}, {"WithFreeFunction", true}};

class SvmFreedMeanwhile : public ::testing::TestWithParam<FreedMeanwhile> {};

// A pointer freed by clSVMFree between the enqueue of its free (on the CPU queue) and the
// command's run, and an allocation made meanwhile (which usually gets the same address): the
// command frees neither, and the new allocation stays usable.
TEST_P(SvmFreedMeanwhile, IsNotFreedAgain)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    uint32_t* pointer = setup.Alloc(kBytes);
    ASSERT_NE(pointer, nullptr);
    cl_event gate = setup.UserEvent();
    Seen seen;
    void* pointers[] = {pointer};
    ASSERT_EQ(clEnqueueSVMFree(setup.m_cpuQueue, 1, pointers, GetParam().m_withFunction ? NoteFree : nullptr,
                               GetParam().m_withFunction ? &seen : nullptr, 1, &gate, nullptr),
              CL_SUCCESS);
    clFlush(setup.m_cpuQueue);
    clSVMFree(setup.m_context, pointer);
    uint32_t* again = setup.Alloc(kBytes);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(clFinish(setup.m_cpuQueue), CL_SUCCESS);
    if (GetParam().m_withFunction) {
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> guard(seen.m_lock);
            return seen.m_calls == 1;
        }));
        std::lock_guard<std::mutex> guard(seen.m_lock);
        EXPECT_EQ(seen.m_pointers, std::vector<void*>{pointer});
    }
    EXPECT_EQ(LiveSvm(), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 1);
    // The new allocation is still the context's and the GPU backend's.
    const void* ranges[] = {again};
    const size_t sizes[] = {kBytes};
    EXPECT_EQ(clEnqueueSVMMigrateMem(setup.m_cpuQueue, 1, ranges, sizes, 0, 0, nullptr, nullptr), CL_SUCCESS);
    cl_kernel produce = setup.Kernel("Produce");
    cl_event wrote = RunProduce(setup.m_gpuQueue, produce, again, 11, kBytes / sizeof(uint32_t));
    EXPECT_EQ(MapAndRead(setup.m_cpuQueue, again, kBytes / sizeof(uint32_t), {wrote}),
              ExpectedProduced(kBytes / sizeof(uint32_t), 11));
    EXPECT_EQ(clReleaseEvent(wrote), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    clSVMFree(setup.m_context, again);
    EXPECT_EQ(LiveSvm(), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
    EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         SvmFreedMeanwhile,
                         ::testing::ValuesIn(kFreedMeanwhile),
                         [](const ::testing::TestParamInfo<FreedMeanwhile>& info) {
                             return std::string(info.param.m_name);
                         });

struct BackendFailure {
    const char* m_name;
    bool m_gpu;
    const char* m_variable;
    const char* m_failure;
    cl_int m_expected;
};

void PrintTo(const BackendFailure& row, std::ostream* out)
{
    *out << row.m_name;
}

const BackendFailure kBackendFailures[] = {
    {"CpuEnqueueRefused", false, "QUELLOR_FAIL", "clEnqueueSVMFree=-5@1", CL_OUT_OF_RESOURCES},
    {"GpuEnqueueRefused", true, "TARNIX_FAIL", "clEnqueueSVMFree=-6@1", CL_OUT_OF_HOST_MEMORY},
    {"CpuCallbackRefused", false, "QUELLOR_FAIL", "clSetEventCallback=-5@1", CL_OUT_OF_RESOURCES},
    {"GpuCallbackRefused", true, "TARNIX_FAIL", "clSetEventCallback=-6@1", CL_OUT_OF_RESOURCES},
};

class SvmFreeBackendFailure : public ::testing::TestWithParam<BackendFailure> {};

// The backend refuses the command, or the completion callback on its event: the enqueue fails,
// writes no event, and every pointer stays allocated and registered, also after the gate the
// command waited on completes. Nothing of the command is left behind.
TEST_P(SvmFreeBackendFailure, LeavesEveryPointerAllocated)
{
    const BackendFailure& row = GetParam();
    SetEnv(row.m_variable, row.m_failure);
    const std::string log = EnableCallLog();
    {
        SvmSetup setup;
        ASSERT_TRUE(setup.Built());
        uint32_t* first = setup.Alloc(kBytes);
        uint32_t* second = setup.Alloc(kBytes);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        cl_event gate = setup.UserEvent();
        void* pointers[] = {first, second};
        cl_event freed = nullptr;
        EXPECT_EQ(clEnqueueSVMFree(setup.Queue(row.m_gpu), 2, pointers, nullptr, nullptr, 1, &gate, &freed),
                  row.m_expected);
        EXPECT_EQ(freed, nullptr);
        ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        EXPECT_EQ(clFinish(setup.Queue(row.m_gpu)), CL_SUCCESS);
        EXPECT_EQ(LiveSvm(), 2);
        EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 0);
        // Still registered: a free without free function is accepted, and frees both.
        cl_event again = nullptr;
        ASSERT_EQ(clEnqueueSVMFree(setup.m_cpuQueue, 2, pointers, nullptr, nullptr, 0, nullptr, &again), CL_SUCCESS);
        ASSERT_EQ(clWaitForEvents(1, &again), CL_SUCCESS);
        EXPECT_TRUE(Eventually([] { return LiveSvm() == 0; }));
        EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
        EXPECT_EQ(clReleaseEvent(again), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
    }
    EXPECT_TRUE(Eventually([] { return LiveStandinObjects() == 0; }));
    EXPECT_EQ(LiveStandinObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         SvmFreeBackendFailure,
                         ::testing::ValuesIn(kBackendFailures),
                         [](const ::testing::TestParamInfo<BackendFailure>& info) {
                             return std::string(info.param.m_name);
                         });

// An allocation the GPU backend refuses is NULL and registers nothing.
TEST(SvmAllocFailure, RefusedAllocationIsNotRegistered)
{
    SetEnv("TARNIX_FAIL", "clSVMAlloc=-6@1");
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    EXPECT_EQ(setup.Alloc(kBytes), nullptr);
    EXPECT_EQ(clSVMAlloc(setup.m_context, CL_MEM_READ_WRITE, 0, 0), nullptr);
    EXPECT_EQ(LiveSvm(), 0);
    uint32_t* pointer = setup.Alloc(kBytes);
    ASSERT_NE(pointer, nullptr);
    // Only the one allocation is known: a range past it is refused.
    const void* ranges[] = {pointer};
    const size_t sizes[] = {kBytes + 1};
    EXPECT_EQ(clEnqueueSVMMigrateMem(setup.m_cpuQueue, 1, ranges, sizes, 0, 0, nullptr, nullptr), CL_INVALID_VALUE);
    clSVMFree(setup.m_context, pointer);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 1);
    EXPECT_EQ(LiveSvm(), 0);
}

}  // namespace
