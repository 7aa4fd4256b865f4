// Backends in host-sync mode (as over an engine that keeps its own copy of host memory): a
// command's event stands for the command, and a failure ahead of a command fails it and its
// read-back without anything waiting for ever. The suite also reruns the pipeline cases in
// this mode.
#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

TEST(HostSync, EventsAnswerTheirCommandsType)
{
    AddOneSetup s(64);
    ASSERT_TRUE(s.Ready());
    const std::vector<cl_uint> zeros(s.m_count, 0);
    for (cl_command_queue queue : {s.m_gpuQueue, s.m_cpuQueue}) {
        cl_event written = nullptr;
        ASSERT_EQ(clEnqueueWriteBuffer(queue, s.m_values, CL_FALSE, 0, s.m_count * sizeof(cl_uint), zeros.data(), 0,
                                       nullptr, &written),
                  CL_SUCCESS);
        cl_event launched = Launch(queue, s.m_add, s.m_count, nullptr, {written});
        ASSERT_NE(launched, nullptr);
        EXPECT_EQ(clWaitForEvents(1, &launched), CL_SUCCESS);
        for (const auto& expected : {std::make_pair(written, cl_command_type(CL_COMMAND_WRITE_BUFFER)),
                                     std::make_pair(launched, cl_command_type(CL_COMMAND_NDRANGE_KERNEL))}) {
            cl_command_type type = 0;
            EXPECT_EQ(clGetEventInfo(expected.first, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
            EXPECT_EQ(type, expected.second);
        }
        EXPECT_EQ(ReadAll<cl_uint>(queue, s.m_values, s.m_count), std::vector<cl_uint>(s.m_count, 1));
        for (cl_event event : {written, launched}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    }
}

// A gate that fails: the kernels behind it on both queues fail, waits on them return, the
// backends' objects all go, and the queues run the next kernel as before.
TEST(HostSync, FailureAheadFailsTheCommandAndItsReadBack)
{
    ASSERT_NE(RuntimePlatform(), nullptr);  // loads the backends, whose objects are counted
    const LiveCounts memStart("mem");
    const LiveCounts eventStart("event");
    {
        AddOneSetup s(64);
        ASSERT_TRUE(s.Ready());
        cl_int status = 1;
        cl_event gate = clCreateUserEvent(s.m_context, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_event onGpu = Launch(s.m_gpuQueue, s.m_add, s.m_count, nullptr, {gate});
        cl_event onCpu = Launch(s.m_cpuQueue, s.m_add, s.m_count, nullptr, {onGpu});
        ASSERT_NE(onGpu, nullptr);
        ASSERT_NE(onCpu, nullptr);
        ASSERT_EQ(clSetUserEventStatus(gate, -1), CL_SUCCESS);
        EXPECT_NE(clWaitForEvents(1, &onCpu), CL_SUCCESS);
        EXPECT_LT(StatusOf(onGpu), 0);
        EXPECT_LT(StatusOf(onCpu), 0);
        for (cl_event event : {gate, onGpu, onCpu}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);

        for (cl_command_queue queue : {s.m_gpuQueue, s.m_cpuQueue}) {
            cl_event again = Launch(queue, s.m_add, s.m_count, nullptr);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(clWaitForEvents(1, &again), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(again), CL_SUCCESS);
        }
        EXPECT_EQ(ReadAll<cl_uint>(s.m_cpuQueue, s.m_values, s.m_count), std::vector<cl_uint>(s.m_count, 2));
    }
    ExpectLiveBackTo(memStart);
    ExpectLiveBackTo(eventStart);
}

}  // namespace
