// Many threads chaining markers across the two backends, each waiting on the previous
// marker of the other backend, with completion callbacks: everything completes, and every
// backend event the runtime made is released again.
#include <atomic>
#include <thread>

#include "events_test_support.h"

using namespace events_test;

namespace {

constexpr int kThreads = 8;
constexpr int kMarkersPerThread = 1000;

void CL_CALLBACK CountCallback(cl_event event, cl_int status, void* userData)
{
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(status, CL_COMPLETE);
    static_cast<std::atomic<int>*>(userData)->fetch_add(1);
}

// One thread's chain: marker i runs on the CPU queue for odd i and on the GPU queue for
// even i, waiting on marker i-1 (of the other backend) and, every 16 markers, also on a
// marker of its own backend and on the start event.
void RunChain(SharedSetup& setup, int index, std::atomic<int>& callbacks, std::atomic<int>& failures)
{
    cl_int status = CL_SUCCESS;
    cl_event start = clCreateUserEvent(setup.m_context, &status);
    if (status != CL_SUCCESS) {
        ++failures;
        return;
    }
    const bool startLate = index % 2 == 1;  // half the chains run while they are being built
    if (!startLate) clSetUserEventStatus(start, CL_COMPLETE);

    cl_event previous = start;
    cl_event sameBackend[2] = {nullptr, nullptr};
    for (int i = 0; i < kMarkersPerThread; ++i) {
        const int side = i % 2;
        cl_command_queue queue = side == 1 ? setup.m_cpuQueue : setup.m_gpuQueue;
        cl_event waits[3] = {previous, nullptr, nullptr};
        cl_uint count = 1;
        if (i % 16 == 15 && sameBackend[side] != nullptr) {
            waits[count++] = sameBackend[side];
            waits[count++] = start;
        }
        cl_event marker = nullptr;
        if (clEnqueueMarkerWithWaitList(queue, count, waits, &marker) != CL_SUCCESS ||
            clSetEventCallback(marker, CL_COMPLETE, CountCallback, &callbacks) != CL_SUCCESS) {
            ++failures;
            break;
        }
        clFlush(queue);
        if (previous != start) {
            if (sameBackend[1 - side] != nullptr) clReleaseEvent(sameBackend[1 - side]);
            sameBackend[1 - side] = previous;  // keep it for a later same-backend wait
        }
        previous = marker;
    }
    if (startLate) clSetUserEventStatus(start, CL_COMPLETE);
    if (clWaitForEvents(1, &previous) != CL_SUCCESS) ++failures;
    if (StatusOf(previous) != CL_COMPLETE) ++failures;
    if (previous != start) clReleaseEvent(previous);
    for (cl_event event : sameBackend) {
        if (event != nullptr) clReleaseEvent(event);
    }
    clReleaseEvent(start);
}

}  // namespace

TEST(EventStress, CrossBackendChainsOnEightThreads)
{
    ASSERT_FALSE(Devices(CL_DEVICE_TYPE_ALL).empty());  // loads the backends
    const int liveBefore[2] = {LiveObjects("quellor", "event"), LiveObjects("tarnix", "event")};
    {
        SharedSetup setup;
        ASSERT_TRUE(setup.Ready());
        std::atomic<int> callbacks{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] { RunChain(setup, t, callbacks, failures); });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(Eventually([&] { return callbacks.load() == kThreads * kMarkersPerThread; }, 60.0))
            << callbacks.load();
        EXPECT_EQ(clFinish(setup.m_cpuQueue), CL_SUCCESS);
        EXPECT_EQ(clFinish(setup.m_gpuQueue), CL_SUCCESS);
    }
    // Bridges are released by the last foreign completion, possibly just after the waits
    // returned; the counts come back to where they were.
    EXPECT_TRUE(Eventually([&] { return LiveObjects("quellor", "event") == liveBefore[0]; }, 30.0))
        << LiveObjects("quellor", "event") << " vs " << liveBefore[0];
    EXPECT_TRUE(Eventually([&] { return LiveObjects("tarnix", "event") == liveBefore[1]; }, 30.0))
        << LiveObjects("tarnix", "event") << " vs " << liveBefore[1];
}
