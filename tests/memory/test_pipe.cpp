// Pipes of shared contexts: one store sized by the first backend context, one backend pipe
// per backend over it (absent where a backend refuses the size), queries, release.
#include "memory_test_support.h"

using namespace memory_test;

namespace {

constexpr cl_uint kPacket = 16;
constexpr cl_uint kPackets = 8;
constexpr size_t kStore = size_t{kPacket} * kPackets + 128;  // what the stand-ins need

cl_mem Pipe(const SharedSetup& s, cl_mem_flags flags, cl_uint packet, cl_uint packets, cl_int* error = nullptr)
{
    cl_int status = 1;
    cl_mem pipe = clCreatePipe(s.m_context, flags, packet, packets, nullptr, &status);
    if (error != nullptr) {
        *error = status;
    } else {
        EXPECT_EQ(status, CL_SUCCESS);
    }
    return pipe;
}

cl_uint PipeInfo(cl_mem pipe, cl_pipe_info name)
{
    cl_uint value = 0;
    size_t size = 0;
    EXPECT_EQ(clGetPipeInfo(pipe, name, sizeof(value), &value, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(value));
    return value;
}

TEST(Pipe, ExistsOnBothBackendsOverOneStore)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_mem pipe = Pipe(s, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, kPacket, kPackets);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    // One size query of the first backend context, then one pipe per backend context, each
    // with the runtime's destructor callback.
    const std::vector<std::string> creations = CallsOf(log, "quellor clCreatePipeVALMO");
    const std::vector<std::string> gpuCreations = CallsOf(log, "tarnix clCreatePipeVALMO");
    EXPECT_EQ(creations.size() + gpuCreations.size(), 3u);
    EXPECT_GE(creations.size(), 1u);
    EXPECT_GE(gpuCreations.size(), 1u);
    EXPECT_EQ(CountCalls(log, "quellor clSetMemObjectDestructorCallback"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetMemObjectDestructorCallback"), 1);

    EXPECT_EQ(PipeInfo(pipe, CL_PIPE_PACKET_SIZE), kPacket);
    EXPECT_EQ(PipeInfo(pipe, CL_PIPE_MAX_PACKETS), kPackets);
    size_t size = 0;
    EXPECT_EQ(clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(size, kStore);
    cl_uint value = 0;
    EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_PACKET_SIZE, 2, &value, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPipeInfo(pipe, 0x7777, sizeof(value), &value, nullptr), CL_INVALID_VALUE);

    // A pipe is no buffer: the buffer commands and sub-buffers refuse it, without a backend call.
    ResetCallLog();
    unsigned char bytes[16] = {};
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, pipe, CL_TRUE, 0, 16, bytes, 0, nullptr, nullptr),
              CL_INVALID_MEM_OBJECT);
    const cl_buffer_region region = {0, 16};
    cl_int status = 1;
    EXPECT_EQ(clCreateSubBuffer(pipe, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_MEM_OBJECT);
    // And a buffer is no pipe.
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, sizeof(value), &value, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(CountCalls(log, "quellor clGetPipeInfo"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPipeInfo"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueWriteBuffer"), 0);

    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    ExpectNoBackendMem();
}

// One backend refuses the pipe's size: the pipe is made without it; both refusing fail the
// creation with the refusal and leave nothing.
class PipeRefusal : public ::testing::TestWithParam<const char*> {};

TEST_P(PipeRefusal, LeavesThePipeOnTheOtherBackend)
{
    const std::string log = EnableCallLog();
    const std::string refusing = GetParam();
    const std::string holding = refusing == "quellor" ? "tarnix" : "quellor";
    SetEnv(refusing == "quellor" ? "QUELLOR_REFUSE_PIPE_ABOVE" : "TARNIX_REFUSE_PIPE_ABOVE", "200");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_mem pipe = Pipe(s, 0, kPacket, kPackets);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(LiveMem(refusing.c_str()), 0);
    EXPECT_EQ(LiveMem(holding.c_str()), 1);
    EXPECT_EQ(CountCalls(log, refusing + " clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(PipeInfo(pipe, CL_PIPE_MAX_PACKETS), kPackets);
    cl_mem_object_type type = 0;
    EXPECT_EQ(clGetMemObjectInfo(pipe, CL_MEM_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_mem_object_type(CL_MEM_OBJECT_PIPE));
    EXPECT_EQ(CountCalls(log, refusing + " clGetPipeInfo"), 0);
    EXPECT_EQ(CountCalls(log, refusing + " clGetMemObjectInfo"), 0);

    ResetCallLog();
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, refusing + " clReleaseMemObject"), 0);
    ExpectNoBackendMem();

    // A pipe small enough for both is on both.
    pipe = Pipe(s, 0, 4, 4);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         PipeRefusal,
                         ::testing::Values("quellor", "tarnix"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Pipe, BothBackendsRefusingFailsAndLeavesNothing)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_REFUSE_PIPE_ABOVE", "200");
    SetEnv("TARNIX_REFUSE_PIPE_ABOVE", "200");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    EXPECT_EQ(Pipe(s, 0, kPacket, kPackets, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PIPE_SIZE);
    EXPECT_EQ(CountCalls(log, "quellor clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

// The first backend context sizes the store; a backend that needs more than that refuses, and
// the pipe lives on without it.
TEST(Pipe, StoreIsSizedByTheFirstBackendContext)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_PIPE_STORE_SIZE", "4096");
    SetEnv("TARNIX_PIPE_STORE_SIZE", "8192");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_mem pipe = Pipe(s, 0, kPacket, kPackets);
    ASSERT_NE(pipe, nullptr);
    const std::vector<std::string> lines = ReadLines(log);
    const int firstCall = FindCall(lines, "quellor clCreatePipeVALMO");
    const int firstGpuCall = FindCall(lines, "tarnix clCreatePipeVALMO");
    ASSERT_GE(firstCall, 0);
    ASSERT_GE(firstGpuCall, 0);
    const bool cpuSizes = firstCall < firstGpuCall;
    // Sized by the CPU backend (4096), the GPU backend refuses; sized by the GPU backend
    // (8192), both take it.
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), cpuSizes ? 0 : 1);
    size_t size = 0;
    EXPECT_EQ(clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
    // Answered by the first backend context, which has the pipe either way: its own need.
    EXPECT_EQ(size, cpuSizes ? 4096u : 8192u);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    ExpectNoBackendMem();
}

// A backend that reports a zero store size with success cannot have a pipe made over a store:
// the creation fails, and nothing was created or is left.
TEST(Pipe, ZeroStoreSizeFailsTheCreation)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_PIPE_STORE_SIZE", "0");
    SetEnv("TARNIX_PIPE_STORE_SIZE", "0");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    EXPECT_EQ(Pipe(s, 0, kPacket, kPackets, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_RESOURCES);
    // Only the size query was made.
    EXPECT_EQ(CountCalls(log, "quellor clCreatePipeVALMO") + CountCalls(log, "tarnix clCreatePipeVALMO"), 1);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

// A store size above every device's allocation limit is refused before anything is allocated.
TEST(Pipe, StoreAboveEveryDeviceLimitIsRefused)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_PIPE_STORE_SIZE", std::to_string(1ull << 50));
    SetEnv("TARNIX_PIPE_STORE_SIZE", std::to_string(1ull << 50));
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    EXPECT_EQ(Pipe(s, 0, kPacket, kPackets, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PIPE_SIZE);
    EXPECT_EQ(CountCalls(log, "quellor clCreatePipeVALMO") + CountCalls(log, "tarnix clCreatePipeVALMO"), 1);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

// Arguments a shared context refuses exactly as a context of one backend does.
TEST(Pipe, ArgumentErrorsAnswerAsOneBackend)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    struct Case {
        cl_mem_flags m_flags;
        cl_uint m_packet;
        cl_uint m_packets;
        cl_int m_expected;
        bool m_reachesBackend;
    };
    const Case cases[] = {
        {0, 0, 4, CL_INVALID_PIPE_SIZE, false},
        {0, 16, 0, CL_INVALID_PIPE_SIZE, false},
        {0, 2048, 4, CL_INVALID_PIPE_SIZE, true},
        {CL_MEM_READ_ONLY, 16, 4, CL_INVALID_VALUE, true},
        {CL_MEM_USE_HOST_PTR, 16, 4, CL_INVALID_VALUE, true},
    };
    for (const Case& c : cases) {
        ResetCallLog();
        status = 1;
        EXPECT_EQ(clCreatePipe(s.m_context, c.m_flags, c.m_packet, c.m_packets, nullptr, &status), nullptr);
        EXPECT_EQ(status, c.m_expected) << c.m_flags << " " << c.m_packet << " " << c.m_packets;
        const int calls = CountCalls(log, "quellor clCreatePipeVALMO") + CountCalls(log, "tarnix clCreatePipeVALMO");
        // A backend's refusal comes from the size query already: no store, no pipe.
        EXPECT_EQ(calls, c.m_reachesBackend ? 1 : 0);
        status = 1;
        EXPECT_EQ(clCreatePipe(single, c.m_flags, c.m_packet, c.m_packets, nullptr, &status), nullptr);
        EXPECT_EQ(status, c.m_expected);
    }
    status = 1;
    EXPECT_EQ(clCreatePipe(nullptr, 0, 16, 4, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
    EXPECT_EQ(clReleaseContext(single), CL_SUCCESS);
}

// The properties are reserved: whatever the application gives, the backends receive none.
TEST(Pipe, PropertiesAreNotPassedOn)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const cl_pipe_properties empty[] = {0};
    const cl_pipe_properties bogus[] = {0x7777, 1, 0};
    for (const cl_pipe_properties* properties : {empty, bogus}) {
        cl_int status = 1;
        cl_mem pipe = clCreatePipe(s.m_context, 0, kPacket, kPackets, properties, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        size_t size = 1;
        EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_PROPERTIES, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    }
    ExpectNoBackendMem();
}

}  // namespace
