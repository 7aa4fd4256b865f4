// Failures across backends: a failed event of one backend terminates the commands of the
// other that wait on it, a bridge the backend refuses to complete still ends, a user-event
// status that one backend refuses can be set again, and an old backend without the
// wait-list synchronization commands is refused cleanly. Nothing may hang.
#include "events_test_support.h"

using namespace events_test;

namespace {

// Which backend's queue the failed user event and the first command are on.
struct Direction {
    const char* m_name;
    bool m_startOnCpu;
};

// The shared context, the queue of the backend whose event fails (m_first), the other
// backend's queue and a 64-byte buffer.
class FailedForeignEvent : public ::testing::TestWithParam<Direction> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_setup.Ready());
        const bool cpuFirst = GetParam().m_startOnCpu;
        m_first = cpuFirst ? m_setup.m_cpuQueue : m_setup.m_gpuQueue;
        m_other = cpuFirst ? m_setup.m_gpuQueue : m_setup.m_cpuQueue;
        cl_int status = 1;
        m_buffer = clCreateBuffer(m_setup.m_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
    }
    void TearDown() override
    {
        if (m_buffer != nullptr) {
            EXPECT_EQ(clReleaseMemObject(m_buffer), CL_SUCCESS);
        }
    }

    SharedSetup m_setup;
    cl_command_queue m_first = nullptr;
    cl_command_queue m_other = nullptr;
    cl_mem m_buffer = nullptr;
};

TEST_P(FailedForeignEvent, TerminatesEveryCommandDownTheChain)
{
    const std::vector<unsigned char> zeros(64, 0);
    ASSERT_EQ(clEnqueueWriteBuffer(m_other, m_buffer, CL_TRUE, 0, 64, zeros.data(), 0, nullptr, nullptr), CL_SUCCESS);

    // gate (user) <- marker on one backend <- write on the m_other <- marker back on the m_first.
    cl_event gate = m_setup.UserEvent();
    cl_event start = m_setup.Marker(m_first, {gate});
    const std::vector<unsigned char> pattern(64, 0x5A);
    cl_event write = nullptr;
    ASSERT_EQ(clEnqueueWriteBuffer(m_other, m_buffer, CL_FALSE, 0, 64, pattern.data(), 1, &start, &write), CL_SUCCESS);
    clFlush(m_other);
    cl_event end = m_setup.Marker(m_first, {write});
    EXPECT_TRUE(StaysPending(end));

    ASSERT_EQ(clSetUserEventStatus(gate, -14), CL_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return StatusOf(start) < 0; }));
    EXPECT_TRUE(Eventually([&] { return StatusOf(write) < 0; }));
    EXPECT_TRUE(Eventually([&] { return StatusOf(end) < 0; }));
    EXPECT_EQ(clFinish(m_first), CL_SUCCESS);
    EXPECT_EQ(clFinish(m_other), CL_SUCCESS);
    // The write never ran: the m_buffer holds what it held before.
    std::vector<unsigned char> back(64, 0xFF);
    ASSERT_EQ(clEnqueueReadBuffer(m_other, m_buffer, CL_TRUE, 0, 64, back.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(back, zeros);
    for (cl_event event : {gate, start, write, end}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

TEST_P(FailedForeignEvent, AlreadyFailedTerminatesLaterCommandsAndRefusesBlockingOnes)
{
    cl_event gate = m_setup.UserEvent();
    cl_event failed = m_setup.Marker(m_first, {gate});
    ASSERT_EQ(clSetUserEventStatus(gate, -14), CL_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return StatusOf(failed) < 0; }));

    // Enqueued after the failure: the command still ends, terminated.
    cl_event later = m_setup.Marker(m_other, {failed});
    EXPECT_TRUE(Eventually([&] { return StatusOf(later) < 0; }));
    // A blocking command cannot wait on it and is refused.
    unsigned char bytes[64] = {};
    EXPECT_EQ(clEnqueueReadBuffer(m_other, m_buffer, CL_TRUE, 0, 64, bytes, 1, &failed, nullptr),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(clFinish(m_other), CL_SUCCESS);
    for (cl_event event : {gate, failed, later}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Directions,
                         FailedForeignEvent,
                         ::testing::Values(Direction{"CpuToGpu", true}, Direction{"GpuToCpu", false}),
                         [](const ::testing::TestParamInfo<Direction>& info) { return info.param.m_name; });

// The backend that executes the waiting command refuses to complete its bridge user event
// the first time: the command still ends (with an error) instead of waiting forever.
class RefusedBridgeCompletion : public ::testing::TestWithParam<Direction> {};

TEST_P(RefusedBridgeCompletion, TheWaitingCommandStillEnds)
{
    const bool cpuFirst = GetParam().m_startOnCpu;
    // The first clSetUserEventStatus the executing backend sees completes the bridge.
    SetEnv(cpuFirst ? "TARNIX_FAIL" : "QUELLOR_FAIL", "clSetUserEventStatus=-5@1");
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_command_queue first = cpuFirst ? setup.m_cpuQueue : setup.m_gpuQueue;
    cl_command_queue other = cpuFirst ? setup.m_gpuQueue : setup.m_cpuQueue;
    cl_event start = setup.Marker(first, {});
    cl_event waiting = setup.Marker(other, {start});

    EXPECT_TRUE(Completes(start));
    EXPECT_TRUE(Eventually([&] { return StatusOf(waiting) < 0; }));
    EXPECT_EQ(clFinish(other), CL_SUCCESS);
    // The refused completion, then the one with an error status.
    const char* executing = cpuFirst ? "tarnix" : "quellor";
    EXPECT_EQ(CountCalls(log, std::string(executing) + " clSetUserEventStatus"), 2);
    for (cl_event event : {start, waiting}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Directions,
                         RefusedBridgeCompletion,
                         ::testing::Values(Direction{"CpuToGpu", true}, Direction{"GpuToCpu", false}),
                         [](const ::testing::TestParamInfo<Direction>& info) { return info.param.m_name; });

// One backend refuses the application's status on its counterpart of a user event: the
// other counterpart takes it, the call reports the refusal, and a retry finishes the one
// still pending, so the commands of both backends run.
class RefusedUserEventStatus : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedUserEventStatus, ARetryCompletesTheCounterpartStillPending)
{
    SetEnv((std::string(GetParam()) + "_FAIL").c_str(), "clSetUserEventStatus=-5@1");
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event onCpu = setup.Marker(setup.m_cpuQueue, {user});
    cl_event onGpu = setup.Marker(setup.m_gpuQueue, {user});

    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), -5);
    EXPECT_EQ(CountCalls(log, "quellor clSetUserEventStatus"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetUserEventStatus"), 1);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(onCpu));
    EXPECT_TRUE(Completes(onGpu));
    // Each counterpart took the status exactly once; a third call is refused.
    EXPECT_EQ(CountCalls(log, "quellor clSetUserEventStatus") + CountCalls(log, "tarnix clSetUserEventStatus"), 3);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_INVALID_OPERATION);
    for (cl_event event : {user, onCpu, onGpu}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         RefusedUserEventStatus,
                         ::testing::Values("QUELLOR", "TARNIX"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(OldBackend, MarkerAndBarrierWithWaitListAreRefusedWithoutTheSlots)
{
    // The CPU backend is an OpenCL 1.1 runtime without these commands; the platform is 2.1
    // through the GPU backend, so the version test lets them through to the CPU queue.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    // Every handle of the CPU stand-in points to its one dispatch table.
    cl_icd_dispatch* table = *reinterpret_cast<cl_icd_dispatch**>(setup.m_cpu);
    const auto marker = table->clEnqueueMarkerWithWaitList;
    const auto barrier = table->clEnqueueBarrierWithWaitList;
    table->clEnqueueMarkerWithWaitList = nullptr;
    table->clEnqueueBarrierWithWaitList = nullptr;
    cl_event event = reinterpret_cast<cl_event>(0x1);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(setup.m_cpuQueue, 0, nullptr, &event), CL_INVALID_OPERATION);
    EXPECT_EQ(clEnqueueBarrierWithWaitList(setup.m_cpuQueue, 0, nullptr, &event), CL_INVALID_OPERATION);
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    table->clEnqueueMarkerWithWaitList = marker;
    table->clEnqueueBarrierWithWaitList = barrier;
    // The GPU backend has them.
    EXPECT_EQ(clEnqueueBarrierWithWaitList(setup.m_gpuQueue, 0, nullptr, nullptr), CL_SUCCESS);
}

}  // namespace
