// Helpers of the event tests: the shared stand-in helpers, the stand-ins' live-event count,
// polling of event states, and a shared context over the CPU and the GPU backend with one
// queue on each.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/shared_context.h"
#include "tests/common/standin_queries.h"

namespace events_test {

using namespace test_common;

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    return test_common::StartCallLog(test_common::SuiteTempPath("events", "calls"));
}

// Number of call-log lines that start with `prefix` and whose first handle is `handle`.
inline int CountCallsOn(const std::string& path, const std::string& prefix, const void* handle)
{
    int count = 0;
    for (const std::string& line : CallsOf(path, prefix)) {
        const std::vector<void*> handles = HandlesOf(line);
        if (!handles.empty() && handles[0] == handle) ++count;
    }
    return count;
}

inline int LiveEvents()
{
    return LiveObjects("quellor", "event") + LiveObjects("tarnix", "event");
}

// Polls `done` until it holds or `seconds` pass; true when it held.
inline bool Eventually(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline cl_int StatusOf(cl_event event)
{
    cl_int status = 1000;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr), CL_SUCCESS);
    return status;
}

// Holds for a while that the event is not complete (it waits on something still pending).
inline bool StaysPending(cl_event event)
{
    for (int i = 0; i < 25; ++i) {
        if (StatusOf(event) <= CL_COMPLETE) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return true;
}

inline bool Completes(cl_event event)
{
    return Eventually([&] { return StatusOf(event) == CL_COMPLETE; });
}

inline std::vector<cl_device_id> Devices(cl_device_type type)
{
    cl_platform_id platform = nullptr;
    clGetPlatformIDs(1, &platform, nullptr);
    return test_common::RuntimeDevices(type);
}

// A shared context over the first CPU and the first GPU device, with one host queue each;
// nothing is created when either kind of device is missing.
struct SharedSetup : test_common::SharedContext {
    explicit SharedSetup(cl_command_queue_properties properties = 0)
    {
        const auto cpus = Devices(CL_DEVICE_TYPE_CPU);
        const auto gpus = Devices(CL_DEVICE_TYPE_GPU);
        if (cpus.empty() || gpus.empty()) return;
        Create(cpus[0], gpus[0], properties);
    }

    cl_event UserEvent()
    {
        cl_int status = 1;
        cl_event event = clCreateUserEvent(m_context, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return event;
    }
    // A marker on `queue` waiting on `waits`; flushed so the backend runs it.
    cl_event Marker(cl_command_queue queue, std::vector<cl_event> waits)
    {
        cl_event event = nullptr;
        EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, static_cast<cl_uint>(waits.size()),
                                              waits.empty() ? nullptr : waits.data(), &event),
                  CL_SUCCESS);
        clFlush(queue);
        return event;
    }
};

}  // namespace events_test
