// Backends in host-sync mode (as over an engine that keeps its own copy of host memory): a
// command's event stands for the command, and a failure ahead of a command fails it and its
// read-back without anything waiting for ever. The suite also reruns the pipeline cases in
// this mode.
#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

TEST(HostSync, EventsAnswerTheirCommandsType)
{
    constexpr size_t kCount = 64;
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kPipelineSource);
    ASSERT_NE(program, nullptr);
    cl_kernel add = CreateKernel(program, "AddOne");
    cl_mem values = s.Buffer(kCount * sizeof(cl_uint));
    ASSERT_EQ(SetArg(add, 0, values), CL_SUCCESS);
    const std::vector<cl_uint> zeros(kCount, 0);
    for (cl_command_queue queue : {s.m_gpuQueue, s.m_cpuQueue}) {
        cl_event written = nullptr;
        ASSERT_EQ(clEnqueueWriteBuffer(queue, values, CL_FALSE, 0, kCount * sizeof(cl_uint), zeros.data(), 0, nullptr,
                                       &written),
                  CL_SUCCESS);
        cl_event launched = Launch(queue, add, kCount, nullptr, {written});
        ASSERT_NE(launched, nullptr);
        EXPECT_EQ(clWaitForEvents(1, &launched), CL_SUCCESS);
        for (const auto& expected : {std::make_pair(written, cl_command_type(CL_COMMAND_WRITE_BUFFER)),
                                     std::make_pair(launched, cl_command_type(CL_COMMAND_NDRANGE_KERNEL))}) {
            cl_command_type type = 0;
            EXPECT_EQ(clGetEventInfo(expected.first, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
            EXPECT_EQ(type, expected.second);
        }
        EXPECT_EQ(ReadAll<cl_uint>(queue, values, kCount), std::vector<cl_uint>(kCount, 1));
        for (cl_event event : {written, launched}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(values), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(add), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// A gate that fails: the kernels behind it on both queues fail, waits on them return, the
// backends' objects all go, and the queues run the next kernel as before.
TEST(HostSync, FailureAheadFailsTheCommandAndItsReadBack)
{
    constexpr size_t kCount = 64;
    ASSERT_NE(RuntimePlatform(), nullptr);  // loads the backends, whose objects are counted
    const LiveCounts memStart("mem");
    const LiveCounts eventStart("event");
    {
        KernelSetup s;
        ASSERT_TRUE(s.Ready());
        cl_program program = s.Build(kPipelineSource);
        ASSERT_NE(program, nullptr);
        cl_kernel add = CreateKernel(program, "AddOne");
        cl_mem values = s.Buffer(kCount * sizeof(cl_uint));
        WriteAll(s.m_gpuQueue, values, std::vector<cl_uint>(kCount, 0));
        ASSERT_EQ(SetArg(add, 0, values), CL_SUCCESS);
        cl_int status = 1;
        cl_event gate = clCreateUserEvent(s.m_context, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_event onGpu = Launch(s.m_gpuQueue, add, kCount, nullptr, {gate});
        cl_event onCpu = Launch(s.m_cpuQueue, add, kCount, nullptr, {onGpu});
        ASSERT_NE(onGpu, nullptr);
        ASSERT_NE(onCpu, nullptr);
        ASSERT_EQ(clSetUserEventStatus(gate, -1), CL_SUCCESS);
        EXPECT_NE(clWaitForEvents(1, &onCpu), CL_SUCCESS);
        EXPECT_LT(StatusOf(onGpu), 0);
        EXPECT_LT(StatusOf(onCpu), 0);
        for (cl_event event : {gate, onGpu, onCpu}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);

        for (cl_command_queue queue : {s.m_gpuQueue, s.m_cpuQueue}) {
            cl_event again = Launch(queue, add, kCount, nullptr);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(clWaitForEvents(1, &again), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(again), CL_SUCCESS);
        }
        EXPECT_EQ(ReadAll<cl_uint>(s.m_cpuQueue, values, kCount), std::vector<cl_uint>(kCount, 2));
        EXPECT_EQ(clReleaseMemObject(values), CL_SUCCESS);
        EXPECT_EQ(clReleaseKernel(add), CL_SUCCESS);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
    ExpectLiveBackTo(memStart);
    ExpectLiveBackTo(eventStart);
}

}  // namespace
