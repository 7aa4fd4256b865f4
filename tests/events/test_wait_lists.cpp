// Cross-backend wait lists: one bridge user event per command for all its foreign events,
// the enqueue frame's checks and its clean-up on failure, and the synchronization commands.
#include <algorithm>
#include <ostream>

#include "events_test_support.h"

using namespace events_test;

namespace {

// The bridge user event a translation made on `backend`: the first handle of its one retain.
void* BridgeOf(const std::string& log, const std::string& backend)
{
    const auto retains = CallsOf(log, backend + " clRetainEvent");
    return retains.size() == 1 ? HandlesOf(retains[0])[0] : nullptr;
}

// The wait list the backend received with the first enqueue logged as `call` (e.g.
// "tarnix clEnqueueMarkerWithWaitList"): the `waits` line that follows it.
std::vector<void*> BackendWaitList(const std::string& log, const std::string& call)
{
    const std::string library = call.substr(0, call.find(' '));
    bool seen = false;
    for (const std::string& line : ReadLines(log)) {
        if (!seen) {
            seen = LineIs(line, call);
        } else if (LineIs(line, library + " waits")) {
            return HandlesOf(line);
        }
    }
    return {};
}

// The one backend event a backend was asked about with `call` (e.g. "tarnix clSetUserEventStatus").
void* OnlyHandleOf(const std::string& log, const std::string& call)
{
    const auto lines = CallsOf(log, call);
    return lines.size() == 1 ? HandlesOf(lines[0])[0] : nullptr;
}

}  // namespace

TEST(CrossBackend, GpuMarkerWaitsOnUserEventAndCpuCommandThroughOneBridge)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event gate = setup.UserEvent();  // holds the CPU command
    cl_event cpuCommand = setup.Marker(setup.m_cpuQueue, {gate});
    ResetCallLog();

    cl_event marker = setup.Marker(setup.m_gpuQueue, {user, cpuCommand});
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 1);  // the bridge
    EXPECT_EQ(CountCalls(log, "quellor clCreateUserEvent"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clSetEventCallback"), 1);  // completion callback on the CPU command
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueMarkerWithWaitList"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueMarkerWithWaitList"), 0);
    void* bridge = BridgeOf(log, "tarnix");
    ASSERT_NE(bridge, nullptr);
    // The enqueue call has dropped its own reference; the record's stays until completion.
    EXPECT_EQ(CountCallsOn(log, "tarnix clReleaseEvent", bridge), 1);
    EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 0);

    EXPECT_TRUE(StaysPending(marker));
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    // The GPU backend waits on its own counterpart of the user event and on the bridge.
    void* userOnGpu = OnlyHandleOf(log, "tarnix clSetUserEventStatus");
    ASSERT_NE(userOnGpu, nullptr);
    EXPECT_EQ(BackendWaitList(log, "tarnix clEnqueueMarkerWithWaitList"), (std::vector<void*>{userOnGpu, bridge}));
    EXPECT_TRUE(StaysPending(marker));  // the CPU command is still held
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(cpuCommand));
    EXPECT_TRUE(Completes(marker));

    // The runtime completed and released the bridge; the application never saw it.
    EXPECT_TRUE(Eventually([&] { return CountCallsOn(log, "tarnix clReleaseEvent", bridge) == 2; }));
    EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 1);
    for (cl_event event : {user, gate, cpuCommand, marker}) clReleaseEvent(event);
}

TEST(CrossBackend, CompletionOrderOfTheDependenciesDoesNotMatter)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event gate = setup.UserEvent();
    cl_event gpuCommand = setup.Marker(setup.m_gpuQueue, {gate});
    cl_event marker = setup.Marker(setup.m_cpuQueue, {gpuCommand, user});
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(gpuCommand));
    EXPECT_TRUE(StaysPending(marker));  // the user event still holds it
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(marker));
    for (cl_event event : {user, gate, gpuCommand, marker}) clReleaseEvent(event);
}

TEST(CrossBackend, ThreeForeignEventsShareOneBridge)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event gates[] = {setup.UserEvent(), setup.UserEvent(), setup.UserEvent()};
    cl_event foreign[3];
    for (int i = 0; i < 3; ++i) foreign[i] = setup.Marker(setup.m_cpuQueue, {gates[i]});
    cl_event own = setup.Marker(setup.m_gpuQueue, {});
    cl_event user = setup.UserEvent();
    // The GPU backend's own events for E1 and U, seen through the calls that name them.
    ResetCallLog();
    ASSERT_EQ(clWaitForEvents(1, &own), CL_SUCCESS);
    ASSERT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    void* ownOnGpu = OnlyHandleOf(log, "tarnix clWaitForEvents");
    void* userOnGpu = OnlyHandleOf(log, "tarnix clSetUserEventStatus");
    ASSERT_TRUE(ownOnGpu != nullptr && userOnGpu != nullptr);
    ResetCallLog();

    // (own E1, foreign E2, user U, foreign E3, foreign E4, foreign E2 again)
    cl_event marker = setup.Marker(setup.m_gpuQueue, {own, foreign[0], user, foreign[1], foreign[2], foreign[0]});
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clSetEventCallback"), 4);  // every occurrence, duplicates included
    void* bridge = BridgeOf(log, "tarnix");
    ASSERT_NE(bridge, nullptr);
    // The application's order, all foreign events replaced by the bridge at the first's place.
    EXPECT_EQ(BackendWaitList(log, "tarnix clEnqueueMarkerWithWaitList"),
              (std::vector<void*>{ownOnGpu, bridge, userOnGpu}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(StaysPending(marker)) << "after " << i << " foreign events";
        ASSERT_EQ(clSetUserEventStatus(gates[i], CL_COMPLETE), CL_SUCCESS);
    }
    EXPECT_TRUE(Completes(marker));
    EXPECT_TRUE(Eventually([&] { return CountCallsOn(log, "tarnix clReleaseEvent", bridge) == 2; }));
    for (cl_event event : foreign) clReleaseEvent(event);
    for (cl_event event : gates) clReleaseEvent(event);
    for (cl_event event : {own, user, marker}) clReleaseEvent(event);
}

TEST(CrossBackend, LongWaitListsKeepTheirOrder)
{
    // Lists around and beyond the length translated without a heap array.
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event gate = setup.UserEvent();
    cl_event own = setup.Marker(setup.m_gpuQueue, {});
    cl_event foreign = setup.Marker(setup.m_cpuQueue, {gate});
    ResetCallLog();
    ASSERT_EQ(clWaitForEvents(1, &own), CL_SUCCESS);
    void* ownOnGpu = OnlyHandleOf(log, "tarnix clWaitForEvents");
    ASSERT_NE(ownOnGpu, nullptr);
    std::vector<cl_event> markers;
    for (size_t length : {16u, 17u, 40u}) {
        // Own events everywhere but at positions 3, 9, 16 and the last, which are foreign.
        std::vector<cl_event> waits(length, own);
        for (size_t position : {size_t{3}, size_t{9}, size_t{16}, length - 1}) {
            if (position < length) waits[position] = foreign;
        }
        ResetCallLog();
        markers.push_back(setup.Marker(setup.m_gpuQueue, waits));
        void* bridge = BridgeOf(log, "tarnix");
        ASSERT_NE(bridge, nullptr) << length;
        std::vector<void*> expected;
        for (size_t i = 0; i < length; ++i) {
            if (waits[i] == own) expected.push_back(ownOnGpu);
            if (i == 3) expected.push_back(bridge);
        }
        EXPECT_EQ(BackendWaitList(log, "tarnix clEnqueueMarkerWithWaitList"), expected) << length;
        EXPECT_EQ(CountCalls(log, "quellor clSetEventCallback"), std::count(waits.begin(), waits.end(), foreign))
            << length;
    }
    for (cl_event marker : markers) EXPECT_TRUE(StaysPending(marker));
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    for (cl_event marker : markers) EXPECT_TRUE(Completes(marker));
    for (cl_event marker : markers) clReleaseEvent(marker);
    for (cl_event event : {gate, own, foreign}) clReleaseEvent(event);
}

TEST(CrossBackend, WaitListsWithoutForeignEventsCreateNoBackendObject)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event own = setup.Marker(setup.m_gpuQueue, {});
    ResetCallLog();
    const int before = LiveEvents();
    EXPECT_EQ(clEnqueueMarkerWithWaitList(setup.m_gpuQueue, 2, std::vector<cl_event>{own, user}.data(), nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clEnqueueBarrierWithWaitList(setup.m_gpuQueue, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent") + CountCalls(log, "quellor clCreateUserEvent"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSetEventCallback") + CountCalls(log, "quellor clSetEventCallback"), 0);
    EXPECT_EQ(LiveEvents(), before);
    clSetUserEventStatus(user, CL_COMPLETE);
    clFinish(setup.m_gpuQueue);
    clReleaseEvent(user);
    clReleaseEvent(own);
}

TEST(CrossBackend, ForeignEventEndingWithAnErrorTerminatesTheCommand)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event gate = setup.UserEvent();
    cl_event cpuCommand = setup.Marker(setup.m_cpuQueue, {gate});
    ResetCallLog();
    cl_event marker = setup.Marker(setup.m_gpuQueue, {cpuCommand});
    void* bridge = BridgeOf(log, "tarnix");
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(StaysPending(marker));

    ASSERT_EQ(clSetUserEventStatus(gate, -14), CL_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return StatusOf(cpuCommand) < 0; }));
    // The bridge ends with the foreign status: the marker is released, but terminated.
    EXPECT_TRUE(Eventually([&] { return StatusOf(marker) < 0; }));
    EXPECT_EQ(clFinish(setup.m_gpuQueue), CL_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return CountCallsOn(log, "tarnix clReleaseEvent", bridge) == 2; }));
    EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 1);
    for (cl_event event : {gate, cpuCommand, marker}) clReleaseEvent(event);
}

TEST(CrossBackend, ForeignEventAlreadyCompleteAndReleased)
{
    // The foreign command completes before the translation, and the application releases
    // it right after the enqueue: the bridge still completes at once.
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    const int before = LiveEvents();
    cl_event cpuCommand = setup.Marker(setup.m_cpuQueue, {});
    ASSERT_EQ(clWaitForEvents(1, &cpuCommand), CL_SUCCESS);
    cl_event marker = setup.Marker(setup.m_gpuQueue, {cpuCommand});
    clReleaseEvent(cpuCommand);
    EXPECT_TRUE(Completes(marker));
    clReleaseEvent(marker);
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == before; }));
}

TEST(CrossBackend, PendingForeignEventReleasedRightAfterTheEnqueue)
{
    // The application lets go of the foreign command while the bridge still waits on it:
    // its completion still releases the waiting command, and nothing stays behind.
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    const int before = LiveEvents();
    cl_event gate = setup.UserEvent();
    cl_event cpuCommand = setup.Marker(setup.m_cpuQueue, {gate});
    cl_event marker = setup.Marker(setup.m_gpuQueue, {cpuCommand});
    EXPECT_EQ(clReleaseEvent(cpuCommand), CL_SUCCESS);
    EXPECT_TRUE(StaysPending(marker));
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(marker));
    clReleaseEvent(marker);
    clReleaseEvent(gate);
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == before; }));
}

TEST(CrossBackend, CallbacksRunInsideTheRegistrationDoNotCompleteTheBridgeEarly)
{
    // Foreign events already complete get their callback inside the registration, possibly
    // before the pending one is registered; the bridge waits for the pending one all the same.
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    for (bool completeFirst : {true, false}) {
        cl_event gate = setup.UserEvent();
        cl_event done = setup.Marker(setup.m_cpuQueue, {});
        ASSERT_EQ(clWaitForEvents(1, &done), CL_SUCCESS);
        cl_event pending = setup.Marker(setup.m_cpuQueue, {gate});
        ResetCallLog();
        cl_event marker = completeFirst ? setup.Marker(setup.m_gpuQueue, {done, pending, done})
                                        : setup.Marker(setup.m_gpuQueue, {pending, done, done});
        void* bridge = BridgeOf(log, "tarnix");
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(CountCalls(log, "quellor clSetEventCallback"), 3);
        EXPECT_TRUE(StaysPending(marker)) << completeFirst;
        EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 0) << completeFirst;
        ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        EXPECT_TRUE(Completes(marker));
        EXPECT_TRUE(Eventually([&] { return CountCallsOn(log, "tarnix clReleaseEvent", bridge) == 2; }));
        EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 1);
        for (cl_event event : {gate, done, pending, marker}) clReleaseEvent(event);
    }
}

TEST(WaitListChecks, MalformedListsAndOtherContexts)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    SharedSetup other;
    ASSERT_TRUE(setup.Ready() && other.Ready());
    cl_event mine = setup.UserEvent();
    cl_event theirs = other.UserEvent();
    cl_event foreign = setup.Marker(setup.m_cpuQueue, {mine});
    const cl_event sentinel = reinterpret_cast<cl_event>(0x5a5a);
    // Lists longer than the inline length, wrong only at the end.
    std::vector<cl_event> longNull(40, mine);
    longNull.back() = nullptr;
    std::vector<cl_event> longOther(40, foreign);
    longOther[0] = mine;
    longOther.back() = theirs;

    struct Case {
        const char* what;
        cl_uint count;
        std::vector<cl_event> list;
        bool nullList;
        cl_int expected;
    } cases[] = {
        {"list with count 0", 0, {mine}, false, CL_INVALID_EVENT_WAIT_LIST},
        {"NULL list with count 3", 3, {}, true, CL_INVALID_EVENT_WAIT_LIST},
        {"NULL entry", 2, {mine, nullptr}, false, CL_INVALID_EVENT_WAIT_LIST},
        {"queue handle as event", 1, {reinterpret_cast<cl_event>(setup.m_cpuQueue)}, false, CL_INVALID_EVENT_WAIT_LIST},
        {"event of another context", 2, {foreign, theirs}, false, CL_INVALID_CONTEXT},
        {"NULL entry before another context", 2, {theirs, nullptr}, false, CL_INVALID_EVENT_WAIT_LIST},
        {"NULL entry at the end of a long list", 40, longNull, false, CL_INVALID_EVENT_WAIT_LIST},
        {"event of another context at the end of a long list", 40, longOther, false, CL_INVALID_CONTEXT},
    };
    ResetCallLog();
    const int before = LiveEvents();
    for (const Case& c : cases) {
        const cl_event* list = c.nullList ? nullptr : c.list.data();
        cl_event event = sentinel;
        EXPECT_EQ(clEnqueueMarkerWithWaitList(setup.m_gpuQueue, c.count, list, &event), c.expected) << c.what;
        EXPECT_EQ(event, sentinel) << c.what;
        event = sentinel;
        EXPECT_EQ(clEnqueueBarrierWithWaitList(setup.m_gpuQueue, c.count, list, &event), c.expected) << c.what;
        EXPECT_EQ(event, sentinel) << c.what;
        EXPECT_EQ(clEnqueueWaitForEvents(setup.m_gpuQueue, c.count, list), c.expected) << c.what;
    }
    // Nothing was created, registered or enqueued.
    for (const char* call : {"clCreateUserEvent", "clSetEventCallback", "clEnqueueMarkerWithWaitList",
                             "clEnqueueBarrierWithWaitList", "clEnqueueWaitForEvents"}) {
        EXPECT_EQ(CountCalls(log, std::string("tarnix ") + call) + CountCalls(log, std::string("quellor ") + call), 0)
            << call;
    }
    EXPECT_EQ(LiveEvents(), before);
    clSetUserEventStatus(mine, CL_COMPLETE);
    clSetUserEventStatus(theirs, CL_COMPLETE);
    for (cl_event event : {mine, theirs, foreign}) clReleaseEvent(event);
}

TEST(WaitListChecks, InvalidQueues)
{
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event user = setup.UserEvent();
    cl_event event = nullptr;
    const cl_command_queue notQueue = reinterpret_cast<cl_command_queue>(user);
    for (cl_command_queue queue : {static_cast<cl_command_queue>(nullptr), notQueue}) {
        EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &event), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clEnqueueBarrierWithWaitList(queue, 0, nullptr, &event), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clEnqueueMarker(queue, &event), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clEnqueueWaitForEvents(queue, 1, &user), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clEnqueueBarrier(queue), CL_INVALID_COMMAND_QUEUE);
    }
    EXPECT_EQ(clEnqueueMarker(setup.m_gpuQueue, nullptr), CL_INVALID_VALUE);
    // An empty list is a valid wait list; the backend refuses a wait on nothing.
    EXPECT_EQ(clEnqueueWaitForEvents(setup.m_gpuQueue, 0, nullptr), CL_INVALID_VALUE);
    clSetUserEventStatus(user, CL_COMPLETE);
    clReleaseEvent(user);
}

// Failures injected into the bridge's backend calls: the enqueue fails with the stated code,
// writes no event, and every backend event made on the way is released (at the latest when
// the foreign events complete).
struct BridgeFailure {
    const char* name;
    const char* variable;
    const char* injection;
    int foreignEvents;
    cl_int expected;
    int bridgeReleases;  // releases of the bridge user event (0: none was made)
    // The first this many foreign events are complete before the enqueue, so their
    // completion callbacks run inside the registration.
    int completeForeign;
};

std::ostream& operator<<(std::ostream& out, const BridgeFailure& c)
{
    return out << c.variable << "=" << c.injection;
}

class BridgeFailures : public ::testing::TestWithParam<BridgeFailure> {};

TEST_P(BridgeFailures, CleanUpCompletely)
{
    const BridgeFailure& c = GetParam();
    const std::string log = EnableCallLog();
    SetEnv(c.variable, c.injection);
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    const int before = LiveEvents();
    cl_event gate = setup.UserEvent();
    std::vector<cl_event> foreign;
    for (int i = 0; i < c.foreignEvents; ++i) {
        foreign.push_back(setup.Marker(setup.m_cpuQueue,
                                       i < c.completeForeign ? std::vector<cl_event>{} : std::vector<cl_event>{gate}));
    }
    if (c.completeForeign > 0) {
        ASSERT_EQ(clWaitForEvents(c.completeForeign, foreign.data()), CL_SUCCESS);
    }
    const int withForeign = LiveEvents();

    const cl_event sentinel = reinterpret_cast<cl_event>(0x5a5a);
    cl_event event = sentinel;
    EXPECT_EQ(
        clEnqueueMarkerWithWaitList(setup.m_gpuQueue, static_cast<cl_uint>(foreign.size()), foreign.data(), &event),
        c.expected);
    EXPECT_EQ(event, sentinel);

    // Completing the foreign events runs the callbacks that were registered; the bridge
    // user event and the record go exactly once.
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    for (cl_event e : foreign) EXPECT_TRUE(Completes(e));
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == withForeign; })) << LiveEvents() << " " << withForeign;
    void* bridge = BridgeOf(log, "tarnix");
    EXPECT_EQ(bridge != nullptr, c.bridgeReleases != 0);
    if (bridge != nullptr) {
        EXPECT_TRUE(Eventually([&] { return CountCallsOn(log, "tarnix clReleaseEvent", bridge) == c.bridgeReleases; }));
        EXPECT_EQ(CountCallsOn(log, "tarnix clSetUserEventStatus", bridge), 1);  // completed exactly once
    }
    for (cl_event e : foreign) clReleaseEvent(e);
    clReleaseEvent(gate);
    EXPECT_TRUE(Eventually([&] { return LiveEvents() == before; }));
}

INSTANTIATE_TEST_SUITE_P(
    Injected,
    BridgeFailures,
    ::testing::Values(
        BridgeFailure{"BridgeCreation", "TARNIX_FAIL", "clCreateUserEvent=-6@2", 2, CL_OUT_OF_RESOURCES, 0, 0},
        BridgeFailure{"BridgeRetain", "TARNIX_FAIL", "clRetainEvent=-5", 2, CL_OUT_OF_RESOURCES, 1, 0},
        BridgeFailure{"FirstRegistration", "QUELLOR_FAIL", "clSetEventCallback=-5@1", 2, -5, 2, 0},
        BridgeFailure{"LaterRegistration", "QUELLOR_FAIL", "clSetEventCallback=-5@3", 3, -5, 2, 0},
        BridgeFailure{"LaterRegistrationAfterCompleteOnes", "QUELLOR_FAIL", "clSetEventCallback=-5@3", 3, -5, 2, 2},
        BridgeFailure{"LastRegistrationAfterCompleteOnes", "QUELLOR_FAIL", "clSetEventCallback=-5@2", 2, -5, 2, 1},
        BridgeFailure{"BackendCommand", "TARNIX_FAIL", "clEnqueueMarkerWithWaitList=-5", 2, -5, 2, 0},
        BridgeFailure{"BackendCommandAfterCompleteOnes", "TARNIX_FAIL", "clEnqueueMarkerWithWaitList=-5", 2, -5, 2, 2},
        BridgeFailure{"CommandWithoutForeignEvents", "TARNIX_FAIL", "clEnqueueMarkerWithWaitList=-5", 0, -5, 0, 0}),
    [](const ::testing::TestParamInfo<BridgeFailure>& info) { return std::string(info.param.name); });

TEST(SyncCommands, LegacyMarkerWaitAndBarrierBridgeToo)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event gate = setup.UserEvent();
    cl_event cpuCommand = setup.Marker(setup.m_cpuQueue, {gate});
    ResetCallLog();

    ASSERT_EQ(clEnqueueWaitForEvents(setup.m_gpuQueue, 1, &cpuCommand), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateUserEvent"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueWaitForEvents"), 1);
    ASSERT_EQ(clEnqueueBarrier(setup.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueBarrier"), 1);
    cl_event marker = nullptr;
    ASSERT_EQ(clEnqueueMarker(setup.m_gpuQueue, &marker), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueMarker"), 1);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(marker, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_command_type>(CL_COMMAND_MARKER));
    cl_command_queue queue = nullptr;
    EXPECT_EQ(clGetEventInfo(marker, CL_EVENT_COMMAND_QUEUE, sizeof(queue), &queue, nullptr), CL_SUCCESS);
    EXPECT_EQ(queue, setup.m_gpuQueue);
    clFlush(setup.m_gpuQueue);

    EXPECT_TRUE(StaysPending(marker));  // behind the wait on the CPU command
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(marker));
    EXPECT_EQ(clFinish(setup.m_gpuQueue), CL_SUCCESS);
    for (cl_event event : {gate, cpuCommand, marker}) clReleaseEvent(event);
}

TEST(SyncCommands, BarrierWithWaitListBridgesForeignEvents)
{
    const std::string log = EnableCallLog();
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event gate = setup.UserEvent();
    cl_event gpuCommand = setup.Marker(setup.m_gpuQueue, {gate});
    ResetCallLog();
    cl_event barrier = nullptr;
    ASSERT_EQ(clEnqueueBarrierWithWaitList(setup.m_cpuQueue, 1, &gpuCommand, &barrier), CL_SUCCESS);
    clFlush(setup.m_cpuQueue);
    EXPECT_EQ(CountCalls(log, "quellor clCreateUserEvent"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetEventCallback"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueBarrierWithWaitList"), 1);
    EXPECT_TRUE(StaysPending(barrier));
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_TRUE(Completes(barrier));
    for (cl_event event : {gate, gpuCommand, barrier}) clReleaseEvent(event);
}

TEST(SyncCommands, WaitListCommandsNeedOpenCl12)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 Tarnix stand-in");
    SharedSetup setup;
    ASSERT_TRUE(setup.Ready());
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueMarkerWithWaitList(setup.m_gpuQueue, 0, nullptr, &event), CL_INVALID_DEVICE);
    EXPECT_EQ(clEnqueueBarrierWithWaitList(setup.m_gpuQueue, 0, nullptr, &event), CL_INVALID_DEVICE);
    EXPECT_EQ(clEnqueueMarker(setup.m_gpuQueue, &event), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    clReleaseEvent(event);
}
