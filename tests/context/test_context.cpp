// Contexts through the runtime's exported entry points, in front of the stand-ins: the
// pass-through / shared decision, queries, retain and release, and failure unwinding.
#include <algorithm>
#include <cstdint>

#include "context_test_support.h"

using namespace context_test;

namespace {

// Two CPU devices on quellor (two engine devices), one GPU on tarnix.
void UseTwoCpuDevices()
{
    // The environment is changed for the whole process and is not put back, so the tests that use
    // this call it before their first runtime query.
    SetEnv("POCL_DEVICES", "pthread pthread");
    SetEnv("QUELLOR_DEVICES", "cpu@0,cpu@1");
}

// The kind of context is read from its first word, the dispatch table. A pass-through handle
// carries the backend's table, the same one the backend's platform has, while a handle of the
// runtime would carry the table of the runtime's platform.
TEST(Context, OneBackendGivesThePassThroughHandle)
{
    UseTwoCpuDevices();
    const std::vector<cl_device_id> cpus = Devices(CL_DEVICE_TYPE_CPU);
    ASSERT_EQ(cpus.size(), 2u);
    const cl_platform_id quellor = BackendPlatformOf("quellor");
    ASSERT_NE(quellor, nullptr);

    // OpenCL statuses are zero or negative, so starting at 1 makes a call that leaves the status
    // unwritten fail the check against CL_SUCCESS. The same start value is used throughout these
    // tests.
    cl_int error = 1;
    // The devices go in reversed, so the request does not depend on the order the device query
    // returned.
    cl_context context = MakeContext({cpus[1], cpus[0]}, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(IsRuntimeHandle(context));
    EXPECT_EQ(IcdOf(context), IcdOf(quellor));
    EXPECT_EQ(LiveObjects("quellor", "context"), 1);
    // Retain, release and info on the backend's handle come back to the runtime.
    EXPECT_EQ(reinterpret_cast<void*>(IcdOf(context)->clRetainContext), RuntimeExport("clRetainContext"));
    // Comparing function addresses shows that the backend's table was patched. An application that
    // calls through the handle's table, as the ICD loader does, lands in the runtime's export and
    // lets it keep track of the context's lifetime.
    EXPECT_EQ(reinterpret_cast<void*>(IcdOf(context)->clReleaseContext), RuntimeExport("clReleaseContext"));
    EXPECT_EQ(reinterpret_cast<void*>(IcdOf(context)->clGetContextInfo), RuntimeExport("clGetContextInfo"));
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 2u);

    // One GPU needs one backend too, so this takes the pass-through path on tarnix while the
    // quellor context is still alive.
    cl_context gpuOnly = MakeContext({Gpu()}, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_FALSE(IsRuntimeHandle(gpuOnly));
    EXPECT_EQ(IcdOf(gpuOnly), IcdOf(BackendPlatformOf("tarnix")));
    // Only contexts of a shared context carry the GPU marker.
    EXPECT_EQ(ContextMarker("tarnix", gpuOnly), 0u);

    EXPECT_EQ(clReleaseContext(gpuOnly), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
}

// A shared context is a runtime object with one backend context behind it per backend. The test
// checks the handle, then the order of the backend calls in the common log, then the marker on the
// backend context, which it can reach only through a logged call.
TEST(Context, TwoBackendsGiveASharedContextOverBoth)
{
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(gpu, nullptr);
    cl_int error = 1;
    // The GPU is named first on purpose: the creation order checked below must come from the
    // backends' order and not from the order of this list.
    cl_context context = MakeContext({gpu, cpu}, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(IsRuntimeHandle(context));
    EXPECT_EQ(LiveObjects("quellor", "context"), 1);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 1);
    // Backends in load order: quellor first, each with its own device only.
    const auto creates = CallsOf(log, "quellor clCreateContext");
    ASSERT_EQ(creates.size(), 1u);
    ASSERT_EQ(CountCalls(log, "tarnix clCreateContext"), 1);
    const std::vector<std::string> lines = ReadLines(log);
    const auto firstQuellor = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return LineIs(l, "quellor clCreateContext"); });
    const auto firstTarnix = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return LineIs(l, "tarnix clCreateContext"); });
    EXPECT_LT(firstQuellor - lines.begin(), firstTarnix - lines.begin());

    // The GPU backend context is marked: find it through the queue created on it.
    ResetCallLog();
    // The application passes the runtime's context, but tarnix has to receive its own. The log
    // line of this call therefore exposes the backend context, which no query of the runtime hands
    // out here.
    cl_command_queue queue = clCreateCommandQueue(context, gpu, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const auto queueCalls = CallsOf(log, "tarnix clCreateCommandQueue");
    ASSERT_EQ(queueCalls.size(), 1u);
    // The handles follow the library and function words, so "tarnix clCreateCommandQueue 0xa0
    // 0xb0" gives {0xa0, 0xb0}, and the first one is the context.
    const std::vector<void*> handles = HandlesOf(queueCalls[0]);
    ASSERT_FALSE(handles.empty());
    EXPECT_NE(handles[0], static_cast<void*>(context));
    EXPECT_EQ(ContextMarker("tarnix", static_cast<cl_context>(handles[0])), 1u);

    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
}

// Whatever order the application lists the devices in, CL_CONTEXT_DEVICES returns them by
// ascending handle value. The request covers both backends, so these are shared contexts.
TEST(Context, SharedDevicesComeInAscendingHandleOrder)
{
    UseTwoCpuDevices();
    std::vector<cl_device_id> all = Devices(CL_DEVICE_TYPE_ALL);
    ASSERT_EQ(all.size(), 3u);
    std::vector<cl_device_id> sorted = all;
    // The handles point to unrelated objects, for which the built-in < on pointers gives no
    // specified order. Comparing them as integers does, and it is the order expected of the
    // runtime.
    std::sort(sorted.begin(), sorted.end(), [](cl_device_id a, cl_device_id b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    // With sorted handles A, B, C the last two rows are C, A, B and B, C, A. Neither is sorted, so
    // a runtime that merely kept the request's order would fail even if the device query happened
    // to return a sorted list.
    std::vector<cl_device_id> orders[] = {
        all, sorted, {sorted[2], sorted[0], sorted[1]}, {sorted[1], sorted[2], sorted[0]}};
    for (const auto& order : orders) {
        cl_int error = 1;
        cl_context context = MakeContext(order, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(ContextDevices(context), sorted);
        EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 3u);
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
}

// A buffer that is too small gets CL_INVALID_VALUE and stays untouched, yet the required size is
// still reported, so a caller can retry with the right size.
TEST(Context, SharedQueriesCheckTheBufferSize)
{
    cl_context context = MakeContext({Cpu(), Gpu()});
    ASSERT_NE(context, nullptr);
    size_t size = 0;
    cl_device_id one[1] = {};
    // There is room for one handle where two are needed: with 8-byte handles, 8 bytes against 16.
    // The runtime must not copy the part that would fit.
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(one), one, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 2 * sizeof(cl_device_id));
    EXPECT_EQ(one[0], nullptr);  // nothing copied
    // Two bytes are offered for a four-byte cl_uint, so the size check applies to scalar values as
    // well as to lists.
    uint16_t small = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(small), &small, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, sizeof(cl_uint));
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_uint));
    // CL_CONTEXT_PLATFORM is the name of a property inside the CL_CONTEXT_PROPERTIES list, not a
    // query of its own, so even a pure size request is refused.
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_PLATFORM, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// CL_CONTEXT_PROPERTIES of a context made with the runtime's platform names that platform,
// although every backend was given its own platform.
cl_context_properties PropertyPlatform(cl_context context)
{
    size_t size = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, 0, nullptr, &size), CL_SUCCESS);
    // The list gets four elements more than reported, filled with a non-zero value. A terminating
    // zero can therefore come only from the runtime, and the search below stays inside the vector
    // if none was written. A platform list of three 8-byte elements, 24 bytes, gives 3 + 4 = 7
    // elements.
    std::vector<cl_context_properties> list(size / sizeof(cl_context_properties) + 4, 0x5A5A);
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, size, list.data(), nullptr), CL_SUCCESS);
    // The list is made of name and value pairs ended by a zero name, hence the step of two. The
    // bound on i + 1 keeps the read of the value in range.
    for (size_t i = 0; i + 1 < list.size() && list[i] != 0; i += 2) {
        if (list[i] == CL_CONTEXT_PLATFORM) return list[i + 1];
    }
    // Zero means that no platform pair was found. It cannot equal a platform handle that is not
    // null, so the callers' comparisons then fail.
    return 0;
}

// The property is compared for both kinds of context, because the answer for a pass-through
// context comes from a backend that was given a different platform, while a shared context is the
// runtime's own object.
TEST(Context, PropertiesNameTheRuntimePlatform)
{
    const std::string log = EnableCallLog();
    const cl_platform_id platform = RuntimePlatform();
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                                0};
    cl_context passThrough = MakeContext({Cpu()}, properties);
    cl_context shared = MakeContext({Cpu(), Gpu()}, properties);
    ASSERT_NE(passThrough, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(PropertyPlatform(passThrough), reinterpret_cast<cl_context_properties>(platform));
    EXPECT_EQ(PropertyPlatform(shared), reinterpret_cast<cl_context_properties>(platform));
    // A context made without properties still answers.
    cl_context plain = MakeContext({Cpu(), Gpu()});
    // The size is left open for a context made without properties; the check is that the query
    // succeeds.
    size_t size = 99;
    EXPECT_EQ(clGetContextInfo(plain, CL_CONTEXT_PROPERTIES, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(plain), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(shared), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(passThrough), CL_SUCCESS);
}

TEST(Context, SharedPropertiesTooSmallBufferReportsTheRequiredSize)
{
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(RuntimePlatform()), 0};
    cl_context context = MakeContext({Cpu(), Gpu()}, properties);
    ASSERT_NE(context, nullptr);
    // One element is offered where the stored list needs three, the name, the value and the
    // terminating zero: 8 bytes against 24 with 8-byte properties. The filler shows afterwards
    // whether something was copied.
    cl_context_properties one[1] = {0x5A5A};
    size_t size = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_PROPERTIES, sizeof(one), one, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, sizeof(properties));
    EXPECT_EQ(one[0], 0x5A5A);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// Each row must be refused by the runtime itself with the given status. The sum of the logged
// creations shows that no backend was asked, and the calls after the table cover malformed
// arguments that MakeContext cannot express.
TEST(Context, RefusedPropertiesAndArguments)
{
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    // One refused request: the name for failure messages, the zero-terminated property list, the
    // devices, and the status expected. A list of just {0} is an empty property list, so such a
    // row is about its devices.
    struct Row {
        const char* m_name;
        std::vector<cl_context_properties> m_properties;
        std::vector<cl_device_id> m_devices;
        cl_int m_expected;
    };
    int other = 0;
    // The address of a local variable is neither a platform nor a device of the runtime. It serves
    // as a wrong platform here and as an unknown device further down the table.
    const cl_context_properties wrong = reinterpret_cast<cl_context_properties>(&other);
    // Some rows fix which check wins. A wrong platform alone gives CL_INVALID_PLATFORM, but when
    // the same list also repeats a property name, the duplicate decides and the answer is
    // CL_INVALID_PROPERTY. The GL row needs both devices, since with one backend the property is
    // passed on instead.
    const std::vector<Row> rows = {
        {"CGL sharegroup", {CL_CGL_SHAREGROUP_KHR, 1, 0}, {cpu}, CL_INVALID_OPERATION},
        {"EGL display", {CL_EGL_DISPLAY_KHR, 1, 0}, {cpu}, CL_INVALID_PROPERTY},
        {"D3D9 adapter with valmo D3D9 device", {0x2025, 1, 0x4026, 1, 0}, {cpu}, CL_INVALID_PROPERTY},
        {"wrong platform", {CL_CONTEXT_PLATFORM, wrong, 0}, {cpu}, CL_INVALID_PLATFORM},
        {"duplicate after a wrong platform",
         {CL_CONTEXT_PLATFORM, wrong, 0x4106, 0, 0x4106, 0, 0},
         {cpu},
         CL_INVALID_PROPERTY},
        {"GL context on a shared request", {CL_GL_CONTEXT_KHR, 1, 0}, {cpu, gpu}, CL_OUT_OF_RESOURCES},
        {"unknown device", {0}, {reinterpret_cast<cl_device_id>(&other)}, CL_INVALID_DEVICE},
        {"NULL device in the list", {0}, {cpu, nullptr}, CL_INVALID_DEVICE},
    };
    for (const Row& row : rows) {
        cl_int error = 1;
        EXPECT_EQ(MakeContext(row.m_devices, row.m_properties.data(), &error), nullptr) << row.m_name;
        EXPECT_EQ(error, row.m_expected) << row.m_name;
    }
    // None of them reached a backend.
    EXPECT_EQ(CountCalls(log, "quellor clCreateContext") + CountCalls(log, "tarnix clCreateContext"), 0);

    cl_int error = 1;
    // Three argument errors with the same status: a count without a list, a list with a zero
    // count, and user data without a callback to receive it.
    EXPECT_EQ(clCreateContext(nullptr, 1, nullptr, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateContext(nullptr, 0, &cpu, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(clCreateContext(nullptr, 1, &cpu, nullptr, &other, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
}

// The counterpart of the GL row in the refusal table: with devices of one backend the runtime
// passes the property on rather than judging it.
TEST(Context, GlPropertyReachesTheBackendOfAOneBackendRequest)
{
    const std::string log = EnableCallLog();
    const cl_device_id gpu = Gpu();
    ResetCallLog();
    const cl_context_properties properties[] = {CL_GL_CONTEXT_KHR, 1, 0};
    cl_int error = 1;
    cl_context context = MakeContext({gpu}, properties, &error);
    // Whatever the backend makes of it, the request was its to answer.
    EXPECT_EQ(CountCalls(log, "tarnix clCreateContext"), 1);
    if (context != nullptr) {
        EXPECT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    } else {
        EXPECT_NE(error, CL_SUCCESS);
        EXPECT_NE(error, CL_OUT_OF_RESOURCES);
    }
}

// CL_CONTEXT_INTEROP_USER_SYNC came with OpenCL 1.2, so with both backends reporting 1.1 it is an
// unknown property. The shared and the one-backend request are both tried, since they take
// different paths.
TEST(Context, InteropUserSyncNeedsOpenCl12)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 Tarnix stand-in");
    const cl_context_properties properties[] = {CL_CONTEXT_INTEROP_USER_SYNC, CL_TRUE, 0};
    cl_int error = 1;
    EXPECT_EQ(MakeContext({Cpu(), Gpu()}, properties, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
    EXPECT_EQ(MakeContext({Cpu()}, properties, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
    // Without the property 1.1 contexts are fine.
    cl_context context = MakeContext({Cpu(), Gpu()}, nullptr, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(Context, InteropUserSyncAcceptedOnOpenCl21)
{
    const cl_context_properties properties[] = {CL_CONTEXT_INTEROP_USER_SYNC, CL_TRUE, 0};
    cl_int error = 1;
    cl_context context = MakeContext({Cpu(), Gpu()}, properties, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// Backend contexts are created one after the other, quellor before tarnix. When tarnix fails, the
// quellor context already made must be released again, or it would leak without a handle to
// release it by.
TEST(Context, SecondBackendFailureUnwindsTheFirst)
{
    // The setting names a function and the status it shall return; -6 is CL_OUT_OF_HOST_MEMORY,
    // which the runtime is expected to hand on unchanged.
    SetEnv("TARNIX_FAIL", "clCreateContext=-6");
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    ResetCallLog();
    cl_int error = 1;
    EXPECT_EQ(MakeContext({gpu, cpu}, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(CountCalls(log, "quellor clCreateContext"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateContext"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
    // A later request on the CPU backend alone works.
    cl_context context = MakeContext({cpu}, nullptr, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// For a pass-through context the backend keeps the reference count, so each successful retain and
// release is forwarded. The runtime has to notice which release is the last one and forget the
// handle then.
TEST(Context, PassThroughEntryGoesWithTheLastBackendReference)
{
    const std::string log = EnableCallLog();
    cl_context context = MakeContext({Cpu()});
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(clRetainContext(context), CL_SUCCESS);
    // One reference from the creation and one from the retain.
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 1u);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 2);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    // The handle is no longer known: refused without reaching the backend.
    ResetCallLog();
    EXPECT_EQ(clRetainContext(context), CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
    cl_uint count = 0;
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr),
              CL_INVALID_CONTEXT);
    // The whole log must be empty, not just free of release calls: the backend has already
    // destroyed the object, so even a count query on this handle would touch freed memory.
    EXPECT_TRUE(ReadLines(log).empty());
}

TEST(Context, PassThroughEntryGoesWithTheApplicationsLastReference)
{
    // The backend counts the references of the context's queue with the application's, so
    // its count is still above 1 at the application's last release; the backend context goes
    // later, with the queue, through a call the runtime does not see.
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    cl_context context = MakeContext({cpu});
    ASSERT_NE(context, nullptr);
    cl_int error = 1;
    // Calling through the backend's table instead of the runtime's export makes a queue of quellor
    // directly. It holds a reference on the context, which the next query shows: 1 of the
    // application + 1 of the queue = 2.
    cl_command_queue queue = IcdOf(context)->clCreateCommandQueue(context, cpu, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 3u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    // The application has created once and retained once, so this is its last reference. The
    // backend's count goes from 3 to 1 over the two releases and does not reach zero, which is why
    // the runtime cannot wait for zero before it drops its record.
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 2);
    EXPECT_EQ(LiveObjects("quellor", "context"), 1);  // held by the queue
    // The queue still names the same context, so the backend object is alive although the
    // application has given up its references.
    cl_context named = nullptr;
    EXPECT_EQ(IcdOf(queue)->clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(named), &named, nullptr), CL_SUCCESS);
    EXPECT_EQ(named, context);
    EXPECT_EQ(IcdOf(queue)->clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    // No record is left behind: the handle is unknown, refused without reaching the backend.
    ResetCallLog();
    // The refusal depends on the runtime having dropped its record at the application's last
    // release, since the backend context's real end came through the queue.
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
    EXPECT_EQ(clRetainContext(context), CL_INVALID_CONTEXT);
    EXPECT_TRUE(ReadLines(log).empty());
}

// Thousands of live contexts, which the runtime's lock-free index takes through several
// larger tables: every live one answers as itself, every released one is refused, and
// contexts made after the releases (in the places they freed) answer too.
TEST(Context, ManyLiveContextsAllAnswer)
{
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(gpu, nullptr);
    constexpr int kContexts = 5000;
    std::vector<cl_context> contexts;
    std::vector<cl_uint> devices;
    for (int i = 0; i < kContexts; ++i) {
        // Indexes 0, 16, 32 and so on up to 4992 are shared, 313 of the 5000. The remaining even
        // ones are on the GPU and the odd ones on the CPU, so the index holds both kinds of handle
        // at once.
        const bool shared = i % 16 == 0;
        cl_context context = shared ? MakeContext({cpu, gpu}) : MakeContext({i % 2 == 0 ? gpu : cpu});
        ASSERT_NE(context, nullptr) << i;
        contexts.push_back(context);
        devices.push_back(shared ? 2u : 1u);
    }
    // Captures by reference, so it sees the handles and device counts replaced further down. The
    // count of 2 or 1 tells a shared context from a pass-through one, which catches a lookup that
    // lands on the wrong kind of entry.
    auto answersAsItself = [&](size_t i) {
        cl_uint count = 0;
        return clGetContextInfo(contexts[i], CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr) == CL_SUCCESS &&
               count == devices[i];
    };
    for (size_t i = 0; i < contexts.size(); ++i) ASSERT_TRUE(answersAsItself(i)) << i;
    // Every other one goes; its handle is refused from then on.
    std::vector<cl_context> released;
    // The even indexes cover the shared contexts and the GPU ones, so the 2500 survivors are
    // pass-through contexts on the CPU.
    for (size_t i = 0; i < contexts.size(); i += 2) {
        ASSERT_EQ(clReleaseContext(contexts[i]), CL_SUCCESS);
        released.push_back(contexts[i]);
        contexts[i] = nullptr;
    }
    for (size_t i = 1; i < contexts.size(); i += 2) ASSERT_TRUE(answersAsItself(i)) << i;
    // No context is made meanwhile, so no released address names a new one yet.
    for (cl_context context : released) {
        cl_uint count = 0;
        EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr),
                  CL_INVALID_CONTEXT);
    }
    // The emptied places are refilled with one-backend contexts, on the CPU for 0, 4, 8 and on the
    // GPU for 2, 6, 10. Places that held a shared context now expect one device instead of two, so
    // the stored count is changed too.
    for (size_t i = 0; i < contexts.size(); i += 2) {
        contexts[i] = MakeContext({i % 4 == 0 ? cpu : gpu});
        ASSERT_NE(contexts[i], nullptr) << i;
        devices[i] = 1u;
    }
    for (size_t i = 0; i < contexts.size(); ++i) ASSERT_TRUE(answersAsItself(i)) << i;
    for (cl_context context : contexts) EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
}

// The runtime reads the backend's reference count before it forwards a release, to learn whether
// this is the last one. Without that number it could not keep its record right, so the release
// must fail with nothing changed and be repeatable.
TEST(Context, PassThroughReleaseWithoutACountReleasesNothing)
{
    // The first count query of the backend fails: the release is refused before the
    // backend's release is called, and the next one goes through.
    SetEnv("QUELLOR_FAIL", "clGetContextInfo=-5@1");
    const std::string log = EnableCallLog();
    cl_context context = MakeContext({Cpu()});
    ASSERT_NE(context, nullptr);
    ResetCallLog();
    // The backend's -5 is CL_OUT_OF_RESOURCES, but the caller sees CL_OUT_OF_HOST_MEMORY: the
    // runtime reports its own status for the failed count query.
    EXPECT_EQ(clReleaseContext(context), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 0);
    EXPECT_EQ(LiveObjects("quellor", "context"), 1);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
}

TEST(Context, PassThroughContextOutlivesTheSubDeviceItWasMadeOn)
{
    // The backend context keeps its sub-device; the application may let go of the device
    // first, which frees the runtime's record of it. Retain, info and release of the context
    // must not depend on that record.
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    // Partitions by an explicit list of compute unit counts. The list holds a single 1, so one
    // sub-device with one compute unit results; the first zero ends the counts and the last one
    // ends the properties.
    const cl_device_partition_property partition[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                      CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    cl_device_id sub = nullptr;
    ASSERT_EQ(clCreateSubDevices(cpu, partition, 1, &sub, nullptr), CL_SUCCESS);
    cl_int error = 1;
    cl_context context = MakeContext({sub}, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_FALSE(IsRuntimeHandle(context));
    ASSERT_EQ(clReleaseDevice(sub), CL_SUCCESS);
    // Records of the same size made meanwhile take the freed one's place.
    std::vector<cl_device_id> others(8);
    // These eight make it likely that the freed memory holds other data by now, so a context that
    // still pointed to the old record would be caught instead of reading stale but intact values.
    for (cl_device_id& other : others) ASSERT_EQ(clCreateSubDevices(cpu, partition, 1, &other, nullptr), CL_SUCCESS);

    ResetCallLog();
    EXPECT_EQ(clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 2u);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 1u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 2);
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
    for (cl_device_id other : others) EXPECT_EQ(clReleaseDevice(other), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    // The sub-device of the context went with the context and the eight others with their
    // releases, so no backend device is left over.
    EXPECT_EQ(LiveObjects("quellor", "device"), 0);
}

// A shared context is counted by the runtime. Retains and early releases stay inside it, and the
// backends each see a single release when the count reaches zero: 1, then 3 after two retains,
// back to 1, then gone.
TEST(Context, SharedReferenceCountFollowsRetainAndRelease)
{
    const std::string log = EnableCallLog();
    cl_context context = MakeContext({Cpu(), Gpu()});
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 1u);
    EXPECT_EQ(clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 3u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_REFERENCE_COUNT), 1u);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext") + CountCalls(log, "tarnix clReleaseContext"), 0);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseContext"), 1);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseContext(nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clRetainContext(nullptr), CL_INVALID_CONTEXT);
}

// CL_DEVICE_TYPE_DEFAULT stands for one GPU and so gives a pass-through context, although a CPU
// device is present too. CL_DEVICE_TYPE_ALL spans both backends and gives a shared one.
TEST(Context, FromTypeDefaultPicksTheFirstGpu)
{
    const cl_device_id gpu = Gpu();
    cl_int error = 1;
    cl_context context = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_DEFAULT, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_FALSE(IsRuntimeHandle(context));
    EXPECT_EQ(ContextDevices(context), std::vector<cl_device_id>{gpu});
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);

    context = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_TRUE(IsRuntimeHandle(context));
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 2u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);

    context = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_CPU, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(ContextDevices(context), std::vector<cl_device_id>{Cpu()});
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(Context, FromTypeDefaultTakesTheLowestGpuHandle)
{
    SetEnv("TARNIX_DEVICES", "gpu@0.0,gpu@0.1");
    std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    // Compared as integers for the same reason as in the device order test: the handles point to
    // unrelated objects. The lowest handle need not be the first one the query lists.
    const cl_device_id lowest = std::min(gpus[0], gpus[1], [](cl_device_id a, cl_device_id b) {
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    cl_int error = 1;
    cl_context context = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_DEFAULT, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(ContextDevices(context), std::vector<cl_device_id>{lowest});
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    // Both GPUs and no CPU: one backend, so a pass-through context over the two.
    context = clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_FALSE(IsRuntimeHandle(context));
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 2u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// The first two types are valid but match no device here, which is CL_DEVICE_NOT_FOUND and not a
// type error. The others show that the callback and property checks of clCreateContext apply to
// this call as well.
TEST(Context, FromTypeRefusals)
{
    cl_int error = 1;
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_CUSTOM, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ACCELERATOR, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_DEVICE_NOT_FOUND);
    int data = 0;
    EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, nullptr, &data, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
    const cl_context_properties properties[] = {CL_EGL_DISPLAY_KHR, 1, 0};
    EXPECT_EQ(clCreateContextFromType(properties, CL_DEVICE_TYPE_ALL, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_PROPERTY);
}

// A device type of clGetDeviceIDs and clCreateContextFromType: every combination of the
// defined type bits is valid (CUSTOM alone too) and finds the devices of those types, or
// none; a type with any other bit is refused. Each row runs in a process of its own.
struct DeviceTypeRow {
    const char* m_name;
    const char* m_tarnixDevices;  // the GPU stand-in's device list
    cl_device_type m_type;
    cl_int m_status;  // of both calls
    cl_uint m_found;  // devices listed, and devices of the context
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of DeviceTypeRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const DeviceTypeRow& row, std::ostream* out)
{
    *out << row.m_name;
}

class DeviceTypeTable : public ::testing::TestWithParam<DeviceTypeRow> {};

TEST_P(DeviceTypeTable, ListsAndCreatesFromType)
{
    const DeviceTypeRow& row = GetParam();
    SetEnv("TARNIX_DEVICES", row.m_tarnixDevices);
    RuntimePlatform();
    // The start value 99 shows that a type without devices writes a zero count. For an invalid
    // type the count is not checked.
    cl_uint count = 99;
    EXPECT_EQ(clGetDeviceIDs(nullptr, row.m_type, 0, nullptr, &count), row.m_status);
    if (row.m_status == CL_SUCCESS || row.m_status == CL_DEVICE_NOT_FOUND) {
        EXPECT_EQ(count, row.m_found);
    }

    cl_int error = 1;
    cl_context context = clCreateContextFromType(nullptr, row.m_type, nullptr, nullptr, &error);
    EXPECT_EQ(error, row.m_status);
    EXPECT_EQ(context != nullptr, row.m_status == CL_SUCCESS);
    if (context != nullptr) {
        EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), row.m_found);
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
}

// The five defined bits together are 0x1F, so 0x20 is the lowest undefined one. CL_DEVICE_TYPE_ALL
// is 0xFFFFFFFF and has undefined bits set as well, yet it is valid, so it has to be recognized as
// a value of its own before the bits are checked.
constexpr cl_device_type kEveryTypeBit = CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU |
                                         CL_DEVICE_TYPE_ACCELERATOR | CL_DEVICE_TYPE_CUSTOM;

// The default bit does not pick a GPU once it is combined with others: with the custom bit it
// finds nothing. Bit 40 is shifted as cl_device_type, since an int is too narrow, and would go
// unnoticed if the type were cut to 32 bits. The names become part of the test names, so they must
// be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    DeviceTypeTable,
    ::testing::Values(
        DeviceTypeRow{"CustomWithoutCustomDevice", "gpu", CL_DEVICE_TYPE_CUSTOM, CL_DEVICE_NOT_FOUND, 0},
        DeviceTypeRow{"CustomOrAccelerator", "gpu", CL_DEVICE_TYPE_CUSTOM | CL_DEVICE_TYPE_ACCELERATOR,
                      CL_DEVICE_NOT_FOUND, 0},
        DeviceTypeRow{"AcceleratorAlone", "gpu", CL_DEVICE_TYPE_ACCELERATOR, CL_DEVICE_NOT_FOUND, 0},
        DeviceTypeRow{"DefaultOrCustom", "gpu", CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CUSTOM, CL_DEVICE_NOT_FOUND, 0},
        DeviceTypeRow{"CustomOrCpu", "gpu", CL_DEVICE_TYPE_CUSTOM | CL_DEVICE_TYPE_CPU, CL_SUCCESS, 1},
        DeviceTypeRow{"CpuOrGpu", "gpu", CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU, CL_SUCCESS, 2},
        DeviceTypeRow{"EveryTypeBit", "gpu", kEveryTypeBit, CL_SUCCESS, 2},
        DeviceTypeRow{"All", "gpu", CL_DEVICE_TYPE_ALL, CL_SUCCESS, 2},
        DeviceTypeRow{"CustomWithCustomDevice", "gpu,custom", CL_DEVICE_TYPE_CUSTOM, CL_SUCCESS, 1},
        DeviceTypeRow{"CustomOrGpuWithCustomDevice", "gpu,custom", CL_DEVICE_TYPE_CUSTOM | CL_DEVICE_TYPE_GPU,
                      CL_SUCCESS, 2},
        DeviceTypeRow{"None", "gpu", 0, CL_INVALID_DEVICE_TYPE, 0},
        DeviceTypeRow{"UndefinedBit", "gpu", 0x20, CL_INVALID_DEVICE_TYPE, 0},
        DeviceTypeRow{"CustomAndUndefinedBit", "gpu", CL_DEVICE_TYPE_CUSTOM | 0x20, CL_INVALID_DEVICE_TYPE, 0},
        DeviceTypeRow{"CpuAndHighBit", "gpu", CL_DEVICE_TYPE_CPU | (cl_device_type(1) << 40), CL_INVALID_DEVICE_TYPE,
                      0},
        DeviceTypeRow{"EveryTypeBitAndMore", "gpu", kEveryTypeBit | 0x100, CL_INVALID_DEVICE_TYPE, 0}),
    [](const ::testing::TestParamInfo<DeviceTypeRow>& info) { return std::string(info.param.m_name); });

TEST(Context, FromTypeWithoutPlatformCallFirst)
{
    // An application linked to the runtime directly may start with this call.
    cl_int error = 1;
    // No platform or device query comes before this, so the call itself has to bring up the
    // runtime and its backends. The two types together should find one CPU and one GPU.
    cl_context context =
        clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(ContextUint(context, CL_CONTEXT_NUM_DEVICES), 2u);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// An application linked to the runtime directly gets the backend's own handles for a
// one-backend context; the runtime's exported functions forward them through their own
// dispatch tables, as the ICD loader would, so the whole API works on them.
TEST(Context, PassThroughHandlesWorkThroughTheExportedFunctions)
{
    const std::string log = EnableCallLog();
    const cl_device_id cpu = Cpu();
    cl_context context = MakeContext({cpu});
    ASSERT_NE(context, nullptr);
    ASSERT_FALSE(IsRuntimeHandle(context));
    cl_int error = 1;
    // The context is the backend's handle, so the export has no runtime object to work on and must
    // forward the call. The queue it returns is a backend handle too.
    cl_command_queue queue = clCreateCommandQueue(context, cpu, 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_FALSE(IsRuntimeHandle(queue));
    EXPECT_EQ(CountCalls(log, "quellor clCreateCommandQueue"), 1);
    // A second queue on the same context, used below for the read so that the two commands are
    // ordered by an event and not by a common queue.
    cl_command_queue second = clCreateCommandQueueWithProperties(context, cpu, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clRetainCommandQueue(queue), CL_SUCCESS);
    cl_uint count = 0;
    EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof(count), &count, nullptr), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);

    // A kernel over a buffer, chained by a user event, all through the runtime's exports.
    const char* source = "__kernel void twice(__global int* data) { size_t i = get_global_id(0); data[i] *= 2; }";
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program, 1, &cpu, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = clCreateKernel(program, "twice", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    std::vector<cl_int> data(64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<cl_int>(i);
    // CL_MEM_COPY_HOST_PTR copies the values while the buffer is created, so the kernel changes
    // the buffer and not the vector.
    cl_mem buffer = clCreateBuffer(context, CL_MEM_COPY_HOST_PTR, data.size() * sizeof(cl_int), data.data(), &error);
    ASSERT_EQ(error, CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), CL_SUCCESS);
    cl_event gate = clCreateUserEvent(context, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    const size_t global = data.size();
    cl_event ran = nullptr;
    // The kernel waits for the user event and cannot start before the gate is opened. The gate
    // must therefore be completed before clWaitForEvents below, which would otherwise not return.
    ASSERT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 1, &gate, &ran), CL_SUCCESS);
    EXPECT_EQ(clFlush(queue), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &ran), CL_SUCCESS);
    // Filled with -1, which no result can equal, since the kernel's results 2 * i run from 0 to
    // 126. An element the read left out is noticed.
    std::vector<cl_int> back(data.size(), -1);
    // The read waits for the kernel's event because separate queues give no order between their
    // commands. It blocks, so the vector is complete on return; element 5 must then be 10.
    ASSERT_EQ(
        clEnqueueReadBuffer(second, buffer, CL_TRUE, 0, back.size() * sizeof(cl_int), back.data(), 1, &ran, nullptr),
        CL_SUCCESS);
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], static_cast<cl_int>(2 * i));
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);

    for (cl_event event : {gate, ran}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    for (cl_command_queue q : {queue, second}) EXPECT_EQ(clReleaseCommandQueue(q), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    // Counts backend objects of every kind, so a reference lost on the way through the exports,
    // for example on an event or the kernel, would show here.
    EXPECT_EQ(LiveObjects("quellor", "all"), 0);
}

// Handles that are neither the runtime's nor a loaded backend's are still refused.
TEST(Context, ForeignHandlesStillRefused)
{
    ASSERT_NE(Cpu(), nullptr);  // initializes the platform
    // The first word of a handle is read as its dispatch table, so it has to point to readable
    // memory. Here it points to the array itself: a pointer that can be followed but matches no
    // table the runtime knows.
    void* fake[3] = {fake, nullptr, fake};
    const cl_command_queue queue = reinterpret_cast<cl_command_queue>(fake);
    const cl_context context = reinterpret_cast<cl_context>(fake);
    cl_int error = 1;
    EXPECT_EQ(clFlush(queue), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(fake)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseEvent(reinterpret_cast<cl_event>(fake)), CL_INVALID_EVENT);
    EXPECT_EQ(clCreateBuffer(context, CL_MEM_READ_WRITE, 16, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    // The zero count and the null strings are invalid as well, but the expected status is that of
    // the context, so the handle must be checked before the other arguments.
    EXPECT_EQ(clCreateProgramWithSource(context, 0, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    // The device is a real one, while the context and the queue are both foreign. The context is
    // the one reported.
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(context, Cpu(), queue), CL_INVALID_CONTEXT);
}

}  // namespace
