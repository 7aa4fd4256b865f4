// clEnqueueMigrateMemObjects on the queues of a shared context: one backend call on the queue's
// backend with the objects' backend objects there, inside the enqueue frame (events of the other
// backend bridged); objects the queue's backend refused never reach it.
#include "memory_test_support.h"

using namespace memory_test;

namespace {

// One run of the parameterized test: a name, the side that migrates and the flags, which also
// decide whether the data is compared afterwards.
struct MigrateCase {
    const char* m_name;
    bool m_onGpu;  // the migration's queue; the data is written on the other one
    cl_mem_migration_flags m_flags;
};

// Each flag set runs with the CPU and with the GPU migrating, except host plus undefined content,
// which runs on the GPU alone.
const MigrateCase kMigrateCases[] = {
    {"CpuToDevice", false, 0},
    {"GpuToDevice", true, 0},
    {"CpuToHost", false, CL_MIGRATE_MEM_OBJECT_HOST},
    {"GpuToHost", true, CL_MIGRATE_MEM_OBJECT_HOST},
    {"CpuContentUndefined", false, CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED},
    {"GpuContentUndefined", true, CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED},
    {"GpuHostContentUndefined", true, CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED},
};

// gtest finds this overload through the argument's namespace and prints the row's name on failure;
// without it the struct would show as raw bytes.
void PrintTo(const MigrateCase& c, std::ostream* out)
{
    *out << c.m_name;
}

class Migrate : public ::testing::TestWithParam<MigrateCase> {};

// Writes on the other side's queue, then migrates on the chosen one with the write's event as wait
// list. The two queues belong to different backends, so that event alone orders the commands.
TEST_P(Migrate, RunsOnTheQueuesBackendAfterTheOtherBackendsEvent)
{
    const MigrateCase& c = GetParam();
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const cl_command_queue queue = c.m_onGpu ? s.m_gpuQueue : s.m_cpuQueue;
    const cl_command_queue other = c.m_onGpu ? s.m_cpuQueue : s.m_gpuQueue;
    // The call log prefixes calls with the backend's name: tarnix is the GPU side, quellor the CPU
    // side. For CpuToHost, quellor executes and tarnix stays idle.
    const std::string executing = c.m_onGpu ? "tarnix" : "quellor";
    const std::string idle = c.m_onGpu ? "quellor" : "tarnix";

    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(buffer, nullptr);
    // The sub-buffer is the upper half, bytes 4096 to 8191, so a parent, a part of it and a pipe
    // all go through one call.
    const cl_buffer_region region = {4096, 4096};
    // OpenCL success is 0 and errors are negative, so 1 exposes a call that leaves the status
    // unwritten.
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    const std::vector<unsigned char> data = Pattern(8192, 21);
    cl_event written = nullptr;
    // The write is non-blocking, so data must stay alive until it has run. The later wait on
    // migrated, which itself waits on written, covers that.
    ASSERT_EQ(clEnqueueWriteBuffer(other, buffer, CL_FALSE, 0, 8192, data.data(), 0, nullptr, &written), CL_SUCCESS);
    // Drops the entries of the setup and the write, so the counts below belong to the migration.
    ResetCallLog();
    const cl_mem objects[] = {buffer, sub, pipe};
    cl_event migrated = nullptr;
    ASSERT_EQ(clEnqueueMigrateMemObjects(queue, 3, objects, c.m_flags, 1, &written, &migrated), CL_SUCCESS);
    ASSERT_NE(migrated, nullptr);
    EXPECT_EQ(CountCalls(log, executing + " clEnqueueMigrateMemObjects"), 1);
    EXPECT_EQ(CountCalls(log, idle + " clEnqueueMigrateMemObjects"), 0);
    // The other backend's event reached the executing backend as one bridge user event.
    EXPECT_EQ(CountCalls(log, executing + " clCreateUserEvent"), 1);
    // The list that arrives still has one entry: the bridge event stands in for written and is not
    // added to it.
    EXPECT_EQ(CountCalls(log, executing + " waits 1"), 1);

    EXPECT_EQ(clWaitForEvents(1, &migrated), CL_SUCCESS);
    cl_int execution = 1;
    // execution starts at 1, which is CL_RUNNING, so a query that writes nothing cannot pass for
    // CL_COMPLETE, which is 0.
    EXPECT_EQ(clGetEventInfo(migrated, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(execution), &execution, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(execution, CL_COMPLETE);
    cl_command_type type = 0;
    EXPECT_EQ(clGetEventInfo(migrated, CL_EVENT_COMMAND_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_command_type(CL_COMMAND_MIGRATE_MEM_OBJECTS));
    cl_command_queue eventQueue = nullptr;
    EXPECT_EQ(clGetEventInfo(migrated, CL_EVENT_COMMAND_QUEUE, sizeof(eventQueue), &eventQueue, nullptr), CL_SUCCESS);
    // The event has to report the handle the application passed, not that of the queue underneath.
    EXPECT_EQ(eventQueue, queue);
    // Migrating with content kept leaves the data that was written first.
    if ((c.m_flags & CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED) == 0) {
        // With undefined content the implementation may drop the data, so those three rows skip
        // the comparison.
        EXPECT_EQ(ReadAll(queue, buffer, 8192), data);
    }

    EXPECT_EQ(clReleaseEvent(migrated), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    // The parent goes before its sub-buffer here. OpenCL keeps a parent until its sub-buffers are
    // gone, so this order is valid too.
    for (cl_mem object : objects) EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    ExpectNoBackendMem();
}

// The prefix names the suite Cases/Migrate, apart from the plain Migrate tests below. Row names
// become test name suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases,
                         Migrate,
                         ::testing::ValuesIn(kMigrateCases),
                         [](const ::testing::TestParamInfo<MigrateCase>& info) { return info.param.m_name; });

// Objects absent on the queue's backend: the migration fails there with the code of the
// refusal, without a backend call or an event; on the other queue it runs.
TEST(Migrate, ObjectsAbsentOnTheQueuesBackend)
{
    const std::string log = EnableCallLog();
    // Limits for the CPU side alone: a buffer of exactly 1024 bytes is still accepted, one of 8192
    // is refused.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SetEnv("QUELLOR_REFUSE_PIPE_ABOVE", "200");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem small = s.Buffer(CL_MEM_READ_WRITE, 1024);
    cl_mem large = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(small, nullptr);
    // The handle is valid although the CPU backend refused the buffer: one backend holding it is
    // enough for the creation to succeed.
    ASSERT_NE(large, nullptr);
    const cl_buffer_region region = {4096, 4096};
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(large, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    struct Case {
        cl_mem m_absent;
        cl_int m_expected;
    };
    const Case cases[] = {
        {large, CL_INVALID_BUFFER_SIZE},
        {sub, CL_MISALIGNED_SUB_BUFFER_OFFSET},
        {pipe, CL_INVALID_PIPE_SIZE},
    };
    for (const Case& c : cases) {
        ResetCallLog();
        // The absent object after one that is present: nothing is enqueued.
        const cl_mem objects[] = {small, c.m_absent};
        // A marker that is not dereferenced. Starting from null would hide a runtime that clears
        // the argument on failure.
        cl_event event = reinterpret_cast<cl_event>(0x1);
        EXPECT_EQ(clEnqueueMigrateMemObjects(s.m_cpuQueue, 2, objects, 0, 0, nullptr, &event), c.m_expected);
        EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
        // An empty log covers both backends and every kind of call, not just migrations.
        EXPECT_EQ(ReadLines(log).size(), 0u);
        EXPECT_EQ(clEnqueueMigrateMemObjects(s.m_gpuQueue, 2, objects, 0, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(CountCalls(log, "tarnix clEnqueueMigrateMemObjects"), 1);
    }
    // The migrations returned no events, so finishing the queue is what completes them before the
    // objects are released.
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    for (cl_mem object : {sub, pipe, large, small}) EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(Migrate, ArgumentErrorsReachNoBackend)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    // A second shared context supplies genuine handles that pass the kind check and fail on their
    // context.
    SharedSetup other;
    ASSERT_TRUE(s.Ready());
    ASSERT_TRUE(other.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 256);
    cl_mem foreign = other.Buffer(CL_MEM_READ_WRITE, 256);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(foreign, nullptr);
    cl_event event = nullptr;
    ASSERT_EQ(clEnqueueMarkerWithWaitList(other.m_gpuQueue, 0, nullptr, &event), CL_SUCCESS);
    const cl_command_queue notQueue = reinterpret_cast<cl_command_queue>(buffer);
    const cl_mem notMem = reinterpret_cast<cl_mem>(s.m_cpuQueue);
    const cl_mem one[] = {buffer};
    const cl_mem withNull[] = {buffer, nullptr};
    const cl_mem withQueue[] = {buffer, notMem};
    const cl_mem withForeign[] = {buffer, foreign};
    // Rows pair up to show precedence: notQueue with count 0 gives CL_INVALID_VALUE, but with a
    // good list CL_INVALID_COMMAND_QUEUE. The list is therefore checked before the queue's kind.
    struct Case {
        cl_command_queue m_queue;
        cl_uint m_count;
        const cl_mem* m_objects;
        cl_uint m_events;
        const cl_event* m_waitList;
        cl_int m_expected;
    };
    // In order: the queue handle, the list, the queue object, each object, the wait list.
    const Case cases[] = {
        {nullptr, 0, nullptr, 0, nullptr, CL_INVALID_COMMAND_QUEUE},
        {notQueue, 0, one, 0, nullptr, CL_INVALID_VALUE},
        {s.m_cpuQueue, 1, nullptr, 0, nullptr, CL_INVALID_VALUE},
        {notQueue, 1, one, 0, nullptr, CL_INVALID_COMMAND_QUEUE},
        {s.m_cpuQueue, 2, withNull, 0, nullptr, CL_INVALID_MEM_OBJECT},
        {s.m_gpuQueue, 2, withQueue, 0, nullptr, CL_INVALID_MEM_OBJECT},
        {s.m_gpuQueue, 2, withForeign, 0, nullptr, CL_INVALID_CONTEXT},
        {s.m_cpuQueue, 1, one, 1, nullptr, CL_INVALID_EVENT_WAIT_LIST},
        {s.m_cpuQueue, 1, one, 0, &event, CL_INVALID_EVENT_WAIT_LIST},
        {s.m_cpuQueue, 1, one, 1, &event, CL_INVALID_CONTEXT},
    };
    // Removes the marker's entries once. The loop does not reset again, so the check after it
    // covers all ten rows.
    ResetCallLog();
    for (const Case& c : cases) {
        cl_event out = reinterpret_cast<cl_event>(0x1);
        EXPECT_EQ(clEnqueueMigrateMemObjects(c.m_queue, c.m_count, c.m_objects, 0, c.m_events, c.m_waitList, &out),
                  c.m_expected);
        EXPECT_EQ(out, reinterpret_cast<cl_event>(0x1));
    }
    EXPECT_EQ(ReadLines(log).size(), 0u);
    // A flag the backend does not know is the backend's refusal, passed on unchanged.
    EXPECT_EQ(clEnqueueMigrateMemObjects(s.m_cpuQueue, 1, one, 0x100, 0, nullptr, nullptr), CL_INVALID_VALUE);

    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(foreign), CL_SUCCESS);
}

TEST(Migrate, NeedsOpenCl12)
{
    // Both versions are lowered because a single newer backend would raise the platform's version
    // and let the call through.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 Tarnix stand-in");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    // Refused before anything else, even a NULL queue.
    EXPECT_EQ(clEnqueueMigrateMemObjects(nullptr, 0, nullptr, 0, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clEnqueueMigrateMemObjects(s.m_cpuQueue, 1, &buffer, 0, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// A queue of a context of one backend is that backend's own: the call goes straight to it.
TEST(Migrate, PassThroughQueuesAreTheBackendsOwn)
{
    const std::string log = EnableCallLog();
    const cl_device_id gpu = FirstDevice(CL_DEVICE_TYPE_GPU);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();
    EXPECT_EQ(clEnqueueMigrateMemObjects(queue, 1, &buffer, CL_MIGRATE_MEM_OBJECT_HOST, 0, nullptr, nullptr),
              CL_SUCCESS);
    // Giving the queue to the count ties the log entry to the very handle the application holds.
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueMigrateMemObjects", queue), 1);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
