// Queues of the stand-ins in front of an engine without device-side enqueue: on-device queue
// requests are refused with a status, and the device queries say so. Markers, barriers and
// waits whose wait list or queue fails: the engine keeps running.
#include "standin_fixture.h"

namespace {

struct QueueRequest {
    const char* m_name;
    bool m_legacy;                       // clCreateCommandQueue instead of ...WithProperties
    cl_command_queue_properties m_bits;  // the CL_QUEUE_PROPERTIES value
    // Read in the WithProperties path alone; a legacy row has nowhere to pass a size.
    cl_uint m_size;                      // a CL_QUEUE_SIZE pair when not 0
    cl_int m_expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueueRequest; without it a failing row is printed as raw bytes.
void PrintTo(const QueueRequest& request, std::ostream* out)
{
    *out << request.m_name;
}

class StandinOnDeviceQueues : public ::testing::TestWithParam<QueueRequest> {};

TEST_P(StandinOnDeviceQueues, AreRefusedWithAStatus)
{
    const QueueRequest& request = GetParam();
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    // Every row expects an error, so starting from CL_SUCCESS makes a call that returns null
    // without writing a status fail the check below.
    cl_int status = CL_SUCCESS;
    cl_command_queue queue = nullptr;
    if (request.m_legacy) {
        queue = lib->clCreateCommandQueue(session.m_context, session.m_device, request.m_bits, &status);
    } else {
        std::vector<cl_queue_properties> properties = {CL_QUEUE_PROPERTIES, request.m_bits};
        if (request.m_size != 0) {
            properties.push_back(CL_QUEUE_SIZE);
            properties.push_back(request.m_size);
        }
        // The list is key and value pairs ended by a zero key. OnDeviceWithSize yields
        // CL_QUEUE_PROPERTIES, bits, CL_QUEUE_SIZE, 4096, 0; without the last entry the callee
        // would read past the vector.
        properties.push_back(0);
        queue =
            lib->clCreateCommandQueueWithProperties(session.m_context, session.m_device, properties.data(), &status);
    }
    EXPECT_EQ(queue, nullptr);
    EXPECT_EQ(status, request.m_expected);
    EXPECT_EQ(lib.Live("queue"), 1);  // the session's own host queue
}

constexpr cl_command_queue_properties kOutOfOrder = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;

// Two kinds of refusal: a well-formed on-device request gets CL_INVALID_QUEUE_PROPERTIES, while a
// contradictory one (on-device without out-of-order, or default without on-device) gets
// CL_INVALID_VALUE. The legacy call answers CL_INVALID_VALUE even for bits that are well formed in
// the newer call.
INSTANTIATE_TEST_SUITE_P(
    Requests,
    StandinOnDeviceQueues,
    ::testing::Values(
        QueueRequest{"OnDevice", false, CL_QUEUE_ON_DEVICE | kOutOfOrder, 0, CL_INVALID_QUEUE_PROPERTIES},
        QueueRequest{"OnDeviceDefault", false, CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT | kOutOfOrder, 0,
                     CL_INVALID_QUEUE_PROPERTIES},
        QueueRequest{"OnDeviceWithSize", false, CL_QUEUE_ON_DEVICE | kOutOfOrder | CL_QUEUE_PROFILING_ENABLE, 4096,
                     CL_INVALID_QUEUE_PROPERTIES},
        QueueRequest{"OnDeviceInOrder", false, CL_QUEUE_ON_DEVICE, 0, CL_INVALID_VALUE},
        QueueRequest{"DefaultWithoutOnDevice", false, CL_QUEUE_ON_DEVICE_DEFAULT | kOutOfOrder, 0, CL_INVALID_VALUE},
        QueueRequest{"LegacyOnDevice", true, CL_QUEUE_ON_DEVICE | kOutOfOrder, 0, CL_INVALID_VALUE}),
    [](const ::testing::TestParamInfo<QueueRequest>& info) { return std::string(info.param.m_name); });

template <typename T>
T DeviceAnswer(const Standin& lib, cl_device_id device, cl_device_info name, size_t* size)
{
    // A non-zero start value, so that a query which succeeds without writing is not mistaken for
    // the expected 0.
    T value = T(0x5A5A5A5A);
    EXPECT_EQ(lib->clGetDeviceInfo(device, name, sizeof(value), &value, size), CL_SUCCESS) << std::hex << name;
    return value;
}

// Shares its suite name with the parameterized fixture without a clash, since those rows are
// registered under the prefix "Requests/".
TEST(StandinOnDeviceQueues, DeviceQueriesReportNoDeviceSideEnqueue)
{
    for (const char* name : {"quellor", "tarnix"}) {
        Standin lib(name);
        ASSERT_TRUE(lib.Ready()) << name;
        const cl_device_id device = lib.Devices().at(0);
        size_t size = 0;
        EXPECT_EQ(DeviceAnswer<cl_command_queue_properties>(lib, device, CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, &size),
                  0u);
        EXPECT_EQ(sizeof(cl_command_queue_properties), size);
        EXPECT_EQ(DeviceAnswer<cl_device_device_enqueue_capabilities>(lib, device,
                                                                      CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES, &size),
                  0u);
        EXPECT_EQ(sizeof(cl_device_device_enqueue_capabilities), size);
        // These four answer a cl_uint, whereas the queries above answer 64-bit bit-fields; the
        // template type must match the query, as its size is what is passed and compared.
        for (cl_device_info query : {CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE,
                                     CL_DEVICE_MAX_ON_DEVICE_QUEUES, CL_DEVICE_MAX_ON_DEVICE_EVENTS}) {
            EXPECT_EQ(DeviceAnswer<cl_uint>(lib, device, query, &size), 0u) << std::hex << query;
            EXPECT_EQ(sizeof(cl_uint), size);
        }
        // Host queues are unaffected.
        EXPECT_NE(DeviceAnswer<cl_command_queue_properties>(lib, device, CL_DEVICE_QUEUE_ON_HOST_PROPERTIES, &size),
                  0u);
    }
}

// A synchronization command of a queue, enqueued after a gate that waits on the user event.
enum class SyncCommand { WaitForEvents, Barrier, BarrierWithWaitList, MarkerWithWaitList, MarkerEventReleased };

struct SyncRow {
    const char* m_name;
    SyncCommand m_command;
};

void PrintTo(const SyncRow& row, std::ostream* out)
{
    *out << row.m_name;
}

// Barrier takes no wait list and ignores `user`, so the failure can reach it through the queue
// alone; the other commands name the event directly.
cl_int EnqueueSync(const Standin& lib, cl_command_queue queue, SyncCommand command, cl_event user)
{
    switch (command) {
    case SyncCommand::WaitForEvents: return lib->clEnqueueWaitForEvents(queue, 1, &user);
    case SyncCommand::Barrier: return lib->clEnqueueBarrier(queue);
    case SyncCommand::BarrierWithWaitList: return lib->clEnqueueBarrierWithWaitList(queue, 1, &user, nullptr);
    case SyncCommand::MarkerWithWaitList: return lib->clEnqueueMarkerWithWaitList(queue, 1, &user, nullptr);
    case SyncCommand::MarkerEventReleased: {
        cl_event marker = nullptr;
        const cl_int status = lib->clEnqueueMarkerWithWaitList(queue, 1, &user, &marker);
        // Dropping the handle while the command is still pending leaves the engine to finish a
        // marker the application no longer holds.
        if (status == CL_SUCCESS) lib->clReleaseEvent(marker);
        return status;
    }
    }
    return CL_INVALID_VALUE;
}

cl_int StatusOf(const Standin& lib, cl_event event)
{
    // No valid execution status is this large (CL_QUEUED, the highest, is 3), so an unwritten
    // value fails the callers' checks against 0 and CL_COMPLETE.
    cl_int status = 1000;
    EXPECT_EQ(lib->clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr),
              CL_SUCCESS);
    return status;
}

class StandinFailingSyncPoints : public ::testing::TestWithParam<SyncRow> {};

// The user event fails after the command is enqueued; the failure reaches the command through
// its wait list or its queue. The engine must neither end the process nor stop the queue.
TEST_P(StandinFailingSyncPoints, SurviveAFailureThatReachesThem)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status = CL_SUCCESS;
    cl_event user = lib->clCreateUserEvent(session.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event gate = nullptr;
    // The gate stays pending until the user event is set, so the command under test is enqueued
    // behind unfinished work and meets the failure later.
    ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(session.m_queue, 1, &user, &gate), CL_SUCCESS);
    ASSERT_EQ(EnqueueSync(lib, session.m_queue, GetParam().m_command, user), CL_SUCCESS);
    // A negative status ends the user event with an error, and the gate waiting on it must end
    // negative too.
    ASSERT_EQ(lib->clSetUserEventStatus(user, -5), CL_SUCCESS);
    EXPECT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
    EXPECT_LT(StatusOf(lib, gate), 0);
    // The queue goes on with new work.
    cl_event after = nullptr;
    ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(session.m_queue, 0, nullptr, &after), CL_SUCCESS);
    EXPECT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
    // Either outcome is accepted: 0 for completed or a negative value for an inherited failure. A
    // status of 1 to 3 would mean the marker never ended.
    EXPECT_LE(StatusOf(lib, after), CL_COMPLETE);
    for (cl_event event : {user, gate, after}) EXPECT_EQ(lib->clReleaseEvent(event), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Commands,
                         StandinFailingSyncPoints,
                         ::testing::Values(SyncRow{"WaitForEvents", SyncCommand::WaitForEvents},
                                           SyncRow{"Barrier", SyncCommand::Barrier},
                                           SyncRow{"BarrierWithWaitList", SyncCommand::BarrierWithWaitList},
                                           SyncRow{"MarkerWithWaitList", SyncCommand::MarkerWithWaitList},
                                           SyncRow{"MarkerEventReleased", SyncCommand::MarkerEventReleased}),
                         [](const ::testing::TestParamInfo<SyncRow>& info) { return std::string(info.param.m_name); });

TEST(StandinFailingSyncPoints, WaitForAnEventThatHasAlreadyFailed)
{
    // A failed event has ended: the wait succeeds and later commands run (the engine would
    // leave a command waiting on it queued for ever).
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status = CL_SUCCESS;
    cl_event failed = lib->clCreateUserEvent(session.m_context, &status);
    cl_event pending = lib->clCreateUserEvent(session.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Failed before any wait is enqueued, the reverse of the order in the parameterized test.
    ASSERT_EQ(lib->clSetUserEventStatus(failed, -5), CL_SUCCESS);
    EXPECT_EQ(lib->clEnqueueWaitForEvents(session.m_queue, 1, &failed), CL_SUCCESS);
    // Mixes an ended event with an open one, so this wait still has something to wait for after
    // the failed event is discounted.
    const cl_event both[] = {failed, pending};
    EXPECT_EQ(lib->clEnqueueWaitForEvents(session.m_queue, 2, both), CL_SUCCESS);
    cl_event after = nullptr;
    ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(session.m_queue, 0, nullptr, &after), CL_SUCCESS);
    // Has to come before clFinish, which would otherwise wait on the second wait for ever.
    ASSERT_EQ(lib->clSetUserEventStatus(pending, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
    // Stricter than the parameterized test: the marker must complete with exactly 0, so the
    // earlier failure may not be passed on to it.
    EXPECT_EQ(StatusOf(lib, after), CL_COMPLETE);
    for (cl_event event : {failed, pending, after}) EXPECT_EQ(lib->clReleaseEvent(event), CL_SUCCESS);
}

}  // namespace
