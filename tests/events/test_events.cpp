// Runtime events and user events of shared contexts: backend counterparts, status,
// callbacks, waiting and queries.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "events_test_support.h"

using namespace events_test;

namespace {

// Checks how runtime events of a shared context map onto the events of two backends: creation,
// status, queries, callbacks and waiting. Markers are usually held back by a user event, so a test
// can register callbacks or start a wait while they are pending and then let them go by setting
// the status. The call log shows which backend calls were made, and live-event counts show whether
// backend events were released. Logging and forced failures are switched on before the shared
// setup is built. Callbacks may arrive on other threads, so their handles and statuses are
// gathered here under a lock.
struct CallbackLog {
    std::mutex m_lock;
    std::vector<cl_event> m_events;
    std::vector<cl_int> m_statuses;
    // Read without the lock while a test polls for the expected number of callbacks.
    std::atomic<int> m_calls{0};
};

void CL_CALLBACK RecordCallback(cl_event event, cl_int status, void* userData)
{
    CallbackLog* log = static_cast<CallbackLog*>(userData);
    {
        std::lock_guard<std::mutex> guard(log->m_lock);
        log->m_events.push_back(event);
        log->m_statuses.push_back(status);
    }
    // Counted only after the entry is stored, so a test that sees the count reach 3 also finds
    // three entries in the vectors.
    log->m_calls.fetch_add(1);
}

}  // namespace

TEST(UserEvents, OneBackendUserEventPerBackendAndStatusReachesAll)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    // Drops the calls made while the context and queues were built, so the counts below start from
    // the user event.
    ResetCallLog();

    cl_event user = setup.UserEvent();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clCreateUserEvent"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 1);

    // Commands of both backends wait on it directly, without any bridge.
    cl_event onCpu = setup.Marker(setup.m_cpuQueue, {user});
    cl_event onGpu = setup.Marker(setup.m_gpuQueue, {user});
    // Still one creation per backend: a bridge between backends would show as a further user
    // event.
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clCreateUserEvent"), 1);
    // StaysPending samples the status 25 times with 4 ms between samples, so each marker is
    // watched for about 100 ms.
    EXPECT_TRUE(StaysPending(onCpu));
    EXPECT_TRUE(StaysPending(onGpu));

    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clSetUserEventStatus"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetUserEventStatus"), 1);
    EXPECT_TRUE(Completes(onCpu));
    EXPECT_TRUE(Completes(onGpu));
    EXPECT_EQ(StatusOf(user), CL_COMPLETE);

    // A second status is refused once every counterpart took the first; no backend is asked.
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_INVALID_OPERATION);
    // The sum is still the 2 calls of the first status, one per backend, so the refused call was
    // not forwarded.
    EXPECT_EQ(CountCalls(log, "quellor clSetUserEventStatus") + CountCalls(log, "tarnix clSetUserEventStatus"), 2);

    for (cl_event event : {user, onCpu, onGpu}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
}

TEST(UserEvents, NegativeStatusReachesEveryBackend)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event onCpu = setup.Marker(setup.m_cpuQueue, {user});
    cl_event onGpu = setup.Marker(setup.m_gpuQueue, {user});
    // A negative status ends a user event as failed, and the exact value must be readable from the
    // runtime event afterwards.
    EXPECT_EQ(clSetUserEventStatus(user, -7), CL_SUCCESS);
    EXPECT_EQ(StatusOf(user), -7);
    // Both backends saw the failure: their waiting commands do not end as completed.
    EXPECT_TRUE(Eventually([&] { return StatusOf(onCpu) <= CL_COMPLETE && StatusOf(onGpu) <= CL_COMPLETE; }));
    // The poll above also accepts CL_COMPLETE, which is 0; only a negative status proves that the
    // marker failed.
    EXPECT_LT(StatusOf(onCpu), 0);
    EXPECT_LT(StatusOf(onGpu), 0);
    for (cl_event event : {user, onCpu, onGpu}) clReleaseEvent(event);
}

// One backend refuses the user event; whichever comes first in backend-context order, the
// other backend's user event (made before the refusal or never) does not stay behind.
class UserEventRefusal : public ::testing::TestWithParam<const char*> {};

// The forced failure is set before the setup is built, and the backend's code -6 must come back
// unchanged. The live count is compared right after the call without polling, so a user event
// already made in the other backend has to be gone when clCreateUserEvent returns.
TEST_P(UserEventRefusal, LeavesNoBackendEvent)
{
    SetEnv(GetParam(), "clCreateUserEvent=-6");
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    // Taken after the setup is built, so only events left by the refused call can change the
    // count.
    const int before = LiveEvents();
    cl_int status = 0;
    EXPECT_EQ(clCreateUserEvent(setup.m_context, &status), nullptr);
    EXPECT_EQ(status, -6);
    EXPECT_EQ(LiveEvents(), before);
}

// Refusing in each backend in turn covers both orders: the refusal comes either before or after
// the other backend made its event.
INSTANTIATE_TEST_SUITE_P(Backends, UserEventRefusal, ::testing::Values("QUELLOR_FAIL", "TARNIX_FAIL"));

TEST(UserEvents, InvalidArguments)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_int status = 0;
    EXPECT_EQ(clCreateUserEvent(nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    // A live handle of the wrong kind: the runtime must tell a queue from a context, not just test
    // for null.
    EXPECT_EQ(clCreateUserEvent(reinterpret_cast<cl_context>(setup.m_cpuQueue), &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);

    cl_event marker = setup.Marker(setup.m_cpuQueue, {});
    // The marker is a valid event, but only user events may have their status set by the
    // application.
    EXPECT_EQ(clSetUserEventStatus(marker, CL_COMPLETE), CL_INVALID_EVENT);
    EXPECT_EQ(clSetUserEventStatus(nullptr, CL_COMPLETE), CL_INVALID_EVENT);
    EXPECT_EQ(clSetUserEventStatus(reinterpret_cast<cl_event>(setup.m_cpuQueue), CL_COMPLETE), CL_INVALID_EVENT);
    EXPECT_EQ(clRetainEvent(nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clReleaseEvent(nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clGetEventInfo(nullptr, CL_EVENT_COMMAND_TYPE, 0, nullptr, nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clGetEventProfilingInfo(nullptr, CL_PROFILING_COMMAND_END, 0, nullptr, nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clSetEventCallback(nullptr, CL_COMPLETE, RecordCallback, nullptr), CL_INVALID_EVENT);
    // The event is valid here, so the missing callback function is what gets refused.
    EXPECT_EQ(clSetEventCallback(marker, CL_COMPLETE, nullptr, nullptr), CL_INVALID_VALUE);
    // The backend validates the callback type.
    EXPECT_EQ(clSetEventCallback(marker, 77, RecordCallback, nullptr), CL_INVALID_VALUE);
    clReleaseEvent(marker);
}

TEST(EventQueries, ReplacedAnswersNameRuntimeObjects)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event marker = setup.Marker(setup.m_gpuQueue, {});
    cl_event barrier = nullptr;
    ASSERT_EQ(clEnqueueBarrierWithWaitList(setup.m_cpuQueue, 0, nullptr, &barrier), CL_SUCCESS);

    // Expected answers per event; a user event belongs to no queue, hence the null.
    struct Case {
        cl_event event;
        cl_command_queue queue;
        cl_command_type type;
    } cases[] = {
        {user, nullptr, CL_COMMAND_USER},
        {marker, setup.m_gpuQueue, CL_COMMAND_MARKER},
        {barrier, setup.m_cpuQueue, CL_COMMAND_BARRIER},
    };
    for (const Case& c : cases) {
        cl_context context = nullptr;
        size_t size = 0;
        EXPECT_EQ(clGetEventInfo(c.event, CL_EVENT_CONTEXT, sizeof(context), &context, &size), CL_SUCCESS);
        EXPECT_EQ(context, setup.m_context);
        EXPECT_EQ(size, sizeof(context));
        // Starts as a non-null value, so the null expected for the user event must really have
        // been written by the query.
        cl_command_queue queue = reinterpret_cast<cl_command_queue>(1);
        EXPECT_EQ(clGetEventInfo(c.event, CL_EVENT_COMMAND_QUEUE, sizeof(queue), &queue, nullptr), CL_SUCCESS);
        EXPECT_EQ(queue, c.queue);
        cl_command_type type = 0;
        EXPECT_EQ(clGetEventInfo(c.event, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, c.type);
        // Size queries and too small buffers are the backend's answer.
        EXPECT_EQ(clGetEventInfo(c.event, CL_EVENT_CONTEXT, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof(cl_context));
        // A context handle is a pointer of 8 bytes on a 64-bit platform, so 4 bytes cannot hold
        // it.
        EXPECT_EQ(clGetEventInfo(c.event, CL_EVENT_CONTEXT, 4, &context, nullptr), CL_INVALID_VALUE);
    }
    // Nothing waits on the user event here, but it is still completed before its release.
    clSetUserEventStatus(user, CL_COMPLETE);
    for (cl_event event : {user, marker, barrier}) clReleaseEvent(event);
}

// The marker is still waiting on the user event while the counts are read, yet both start at 1, so
// references held inside the runtime do not show. Two retains give 3, and two releases lead back
// through 2 to 1, leaving the one reference that the end of the test drops.
TEST(EventQueries, ReferenceCountFollowsTheRuntimeHandle)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event marker = setup.Marker(setup.m_gpuQueue, {user});
    for (cl_event event : {user, marker}) {
        auto count = [&] {
            cl_uint value = 0;
            EXPECT_EQ(clGetEventInfo(event, CL_EVENT_REFERENCE_COUNT, sizeof(value), &value, nullptr), CL_SUCCESS);
            return value;
        };
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(clRetainEvent(event), CL_SUCCESS);
        EXPECT_EQ(clRetainEvent(event), CL_SUCCESS);
        EXPECT_EQ(count(), 3u);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        EXPECT_EQ(count(), 1u);
    }
    // Completed only after the counts were checked, so that the wait between the two events was in
    // place throughout.
    clSetUserEventStatus(user, CL_COMPLETE);
    EXPECT_TRUE(Completes(marker));
    clReleaseEvent(marker);
    clReleaseEvent(user);
}

TEST(EventQueries, ProfilingInfoComesFromTheBackend)
{
    // Backends record times only for queues created with profiling enabled.
    SharedSetup setup(CL_QUEUE_PROFILING_ENABLE);
    ASSERT_TRUE(setup.Ready());
    cl_event marker = setup.Marker(setup.m_cpuQueue, {});
    // Profiling times can be read only once the command is complete.
    ASSERT_EQ(clWaitForEvents(1, &marker), CL_SUCCESS);
    cl_ulong queued = 0, end = 0;
    EXPECT_EQ(clGetEventProfilingInfo(marker, CL_PROFILING_COMMAND_QUEUED, sizeof(queued), &queued, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clGetEventProfilingInfo(marker, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr), CL_SUCCESS);
    EXPECT_LE(queued, end);
    cl_event user = setup.UserEvent();
    // User events have no profiling times, even when the queues of the context have profiling
    // enabled.
    EXPECT_EQ(clGetEventProfilingInfo(user, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr),
              CL_PROFILING_INFO_NOT_AVAILABLE);
    clSetUserEventStatus(user, CL_COMPLETE);
    clReleaseEvent(user);
    clReleaseEvent(marker);
}

TEST(EventCallbacks, ReceiveTheRuntimeHandle)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    CallbackLog calls;
    cl_event user = setup.UserEvent();
    // Waiting on the user event keeps the marker from completing before its callbacks are
    // registered.
    cl_event marker = setup.Marker(setup.m_gpuQueue, {user});
    ASSERT_EQ(clSetEventCallback(marker, CL_COMPLETE, RecordCallback, &calls), CL_SUCCESS);
    // A second callback on the same event for an earlier state; each registration must be served
    // on its own.
    ASSERT_EQ(clSetEventCallback(marker, CL_SUBMITTED, RecordCallback, &calls), CL_SUCCESS);
    ASSERT_EQ(clSetEventCallback(user, CL_COMPLETE, RecordCallback, &calls), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    // Three calls are due: two registered on the marker and one on the user event.
    ASSERT_TRUE(Eventually([&] { return calls.m_calls.load() == 3; }));
    int onMarker = 0, onUser = 0;
    {
        std::lock_guard<std::mutex> guard(calls.m_lock);
        for (size_t i = 0; i < calls.m_events.size(); ++i) {
            // A backend's own event handle would match neither, so this shows that the callback
            // got the runtime handle.
            EXPECT_TRUE(calls.m_events[i] == marker || calls.m_events[i] == user);
            onMarker += calls.m_events[i] == marker;
            onUser += calls.m_events[i] == user;
        }
    }
    EXPECT_EQ(onMarker, 2);
    EXPECT_EQ(onUser, 1);
    clReleaseEvent(marker);
    clReleaseEvent(user);
}

TEST(EventCallbacks, StillRunAfterTheLastRelease)
{
    // The application lets go of the event right after registering; the callback still
    // runs with the handle it was registered on, and nothing is leaked.
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    // Taken before the test makes its events, so the final comparison covers both the user event
    // and the marker.
    const int before = LiveEvents();
    CallbackLog calls;
    cl_event user = setup.UserEvent();
    cl_event marker = setup.Marker(setup.m_cpuQueue, {user});
    ASSERT_EQ(clSetEventCallback(marker, CL_COMPLETE, RecordCallback, &calls), CL_SUCCESS);
    // The user event is still pending, so the last application reference goes before the callback
    // can run.
    EXPECT_EQ(clReleaseEvent(marker), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return calls.m_calls.load() == 1; }));
    {
        std::lock_guard<std::mutex> guard(calls.m_lock);
        // Only the handle's value is compared; the test no longer owns a reference to the marker
        // and must not pass it to another call.
        EXPECT_EQ(calls.m_events[0], marker);
        EXPECT_EQ(calls.m_statuses[0], CL_COMPLETE);
    }
    clReleaseEvent(user);
    // Polled, because the backend events may be released a moment after the callback has counted
    // itself.
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == before; }));
}

TEST(EventCallbacks, MayReleaseTheirEvent)
{
    // A common pattern: the completion callback drops the application's last reference.
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    const int before = LiveEvents();
    std::atomic<int> released{0};
    // Without captures the lambda converts to the plain function pointer the call needs, so the
    // counter travels through the user data.
    auto releaseOwn = [](cl_event event, cl_int, void* data) {
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
    };
    cl_event user = setup.UserEvent();
    for (cl_command_queue queue : {setup.m_cpuQueue, setup.m_gpuQueue}) {
        cl_event marker = setup.Marker(queue, {user});
        // From here on the callback owns the application's reference, so the test does not release
        // this marker itself.
        ASSERT_EQ(clSetEventCallback(marker, CL_COMPLETE, releaseOwn, &released), CL_SUCCESS);
    }
    cl_event foreign = setup.Marker(setup.m_cpuQueue, {user});
    // Waits on a marker of the other backend, so the release inside the callback is also tried on
    // an event with a cross-backend dependency.
    cl_event cross = setup.Marker(setup.m_gpuQueue, {foreign});
    ASSERT_EQ(clSetEventCallback(cross, CL_COMPLETE, releaseOwn, &released), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    // Two markers from the loop and the cross-backend one make 3; the other two events have no
    // callback and are released below.
    EXPECT_TRUE(Eventually([&] { return released.load() == 3; }));
    clReleaseEvent(foreign);
    clReleaseEvent(user);
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == before; }));
}

TEST(EventCallbacks, BackendRefusalFreesTheRecord)
{
    SetEnv("TARNIX_FAIL", "clSetEventCallback=-5");
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event marker = setup.Marker(setup.m_gpuQueue, {});
    // The backend's code is passed on unchanged. The user data is null and RecordCallback would
    // dereference it, so the refused callback must not run.
    EXPECT_EQ(clSetEventCallback(marker, CL_COMPLETE, RecordCallback, nullptr), -5);
    clReleaseEvent(marker);  // LeakSanitizer reports a record left behind
}

// The expected wait order is worked out from the log: the creation lines give each backend's
// context, and sorting by address gives the order. If the tarnix context were at 0x1000 and the
// quellor one at 0x2000, tarnix would have to be waited on first. The creation lines must
// therefore be read before the log is reset.
TEST(WaitForEvents, UserEventIsWaitedOnInEveryBackendInContextOrder)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    // The backend contexts, from the user-event creations (first handle: the context).
    std::vector<std::pair<uintptr_t, std::string>> contexts;
    for (const char* base : {"quellor", "tarnix"}) {
        const auto lines = CallsOf(log, std::string(base) + " clCreateUserEvent");
        ASSERT_EQ(lines.size(), 1u);
        contexts.emplace_back(reinterpret_cast<uintptr_t>(HandlesOf(lines[0])[0]), base);
    }
    // Pairs compare by their first member, so the address decides the order.
    std::sort(contexts.begin(), contexts.end());
    // Completed beforehand, so that the wait below returns without help from another thread.
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    ResetCallLog();

    EXPECT_EQ(clWaitForEvents(1, &user), CL_SUCCESS);
    std::vector<std::string> order;
    bool flushedFirst = false;
    for (const std::string& line : ReadLines(log)) {
        // Each flush overwrites the flag, so it ends true only if the last flush came before the
        // first wait; flush, wait, flush would leave it false.
        if (LineIs(line, "quellor clFlush") || LineIs(line, "tarnix clFlush")) flushedFirst = order.empty();
        if (LineIs(line, "quellor clWaitForEvents")) order.push_back("quellor");
        if (LineIs(line, "tarnix clWaitForEvents")) order.push_back("tarnix");
    }
    EXPECT_TRUE(flushedFirst);
    EXPECT_EQ(order, (std::vector<std::string>{contexts[0].second, contexts[1].second}));
    clReleaseEvent(user);
}

TEST(WaitForEvents, CommandEventsOfBothBackends)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    // Only the first marker is held by the user event; the other two can finish at once.
    cl_event events[] = {setup.Marker(setup.m_cpuQueue, {user}), setup.Marker(setup.m_gpuQueue, {}),
                         setup.Marker(setup.m_cpuQueue, {})};
    std::atomic<bool> done{false};
    // The wait blocks until the user event is completed, so it needs a thread of its own while
    // this one completes it.
    std::thread waiter([&] {
        EXPECT_EQ(clWaitForEvents(3, events), CL_SUCCESS);
        done = true;
    });
    // Gives a wait that wrongly ignores the pending marker time to return and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    clSetUserEventStatus(user, CL_COMPLETE);
    waiter.join();
    for (cl_event event : events) EXPECT_EQ(StatusOf(event), CL_COMPLETE);
    // One wait per backend.
    EXPECT_EQ(CountCalls(log, "quellor clWaitForEvents"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clWaitForEvents"), 1);
    for (cl_event event : events) clReleaseEvent(event);
    clReleaseEvent(user);
}

TEST(WaitForEvents, EventsOfTwoContextsAreRefusedBeforeAnyFlush)
{
    const std::string log = EnableCallLog();
    SharedSetup first;
    SharedSetup second;
    ASSERT_TRUE(first.Ready() && second.Ready());
    cl_event events[] = {first.UserEvent(), second.UserEvent()};
    // After the creations, so that the zero counts below speak only of the refused wait.
    ResetCallLog();
    // Both user events are still pending, so the mix of contexts has to be noticed before any
    // waiting, or this call would block.
    EXPECT_EQ(clWaitForEvents(2, events), CL_INVALID_CONTEXT);
    EXPECT_EQ(CountCalls(log, "quellor clFlush") + CountCalls(log, "tarnix clFlush"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clWaitForEvents") + CountCalls(log, "tarnix clWaitForEvents"), 0);
    for (cl_event event : events) {
        clSetUserEventStatus(event, CL_COMPLETE);
        clReleaseEvent(event);
    }
}

TEST(WaitForEvents, InvalidArguments)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event withNull[] = {user, nullptr};
    cl_event withQueue[] = {user, reinterpret_cast<cl_event>(setup.m_gpuQueue)};
    EXPECT_EQ(clWaitForEvents(0, &user), CL_INVALID_VALUE);
    EXPECT_EQ(clWaitForEvents(1, nullptr), CL_INVALID_VALUE);
    // The valid user event comes first and is still pending: the whole list must be checked before
    // waiting, or this call would not return.
    EXPECT_EQ(clWaitForEvents(2, withNull), CL_INVALID_EVENT);
    EXPECT_EQ(clWaitForEvents(2, withQueue), CL_INVALID_EVENT);
    // A user event ended with an error: the backend's answer.
    clSetUserEventStatus(user, -9);
    // The wait reports the general wait-list error, not the -9 that was set on the event.
    EXPECT_EQ(clWaitForEvents(1, &user), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    clReleaseEvent(user);
}
