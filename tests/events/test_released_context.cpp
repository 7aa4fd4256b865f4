// A shared context released while its queues, events and buffers live on (a common pattern):
// everything made in it keeps working, and the backend contexts stay referenced until the
// last of those objects goes.
#include "events_test_support.h"

using namespace events_test;

namespace {

TEST(ReleasedContext, ItsObjectsKeepWorkingAcrossBackends)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_int status = 1;
    cl_mem buffer = clCreateBuffer(setup.m_context, CL_MEM_READ_WRITE, 256, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event user = setup.UserEvent();

    ASSERT_EQ(clReleaseContext(setup.m_context), CL_SUCCESS);
    setup.m_context = nullptr;
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext") + CountCalls(log, "tarnix clReleaseContext"), 0);

    // A CPU write, a GPU command waiting on it through a bridge made now, a blocking GPU read.
    const std::vector<unsigned char> data(256, 0x3C);
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteBuffer(setup.m_cpuQueue, buffer, CL_FALSE, 0, 256, data.data(), 1, &user, &written),
              CL_SUCCESS);
    clFlush(setup.m_cpuQueue);
    cl_event bridged = setup.Marker(setup.m_gpuQueue, {written});
    ASSERT_NE(bridged, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 2);  // the user event's counterpart, the bridge
    EXPECT_TRUE(StaysPending(bridged));
    // The user event of the released context still releases its commands.
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(bridged));
    std::vector<unsigned char> back(256, 0);
    ASSERT_EQ(clEnqueueReadBuffer(setup.m_gpuQueue, buffer, CL_TRUE, 0, 256, back.data(), 1, &bridged, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(back, data);

    // The backend contexts go with the last object of the context, once each.
    for (cl_event event : {user, written, bridged}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(setup.m_cpuQueue), CL_SUCCESS);
    setup.m_cpuQueue = nullptr;
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext") + CountCalls(log, "tarnix clReleaseContext"), 0);
    EXPECT_EQ(clReleaseCommandQueue(setup.m_gpuQueue), CL_SUCCESS);
    setup.m_gpuQueue = nullptr;
    EXPECT_TRUE(Eventually([&] { return LiveObjects("quellor", "all") == 0 && LiveObjects("tarnix", "all") == 0; }));
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseContext"), 1);
}

}  // namespace
