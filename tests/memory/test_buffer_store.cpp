// Buffer creation: the backing-store rules, argument checks and handle validation.
#include <cstdlib>
#include <cstring>

#include "memory_test_support.h"

using namespace memory_test;

namespace {

constexpr size_t kStoreSize = 3 * 4096 + 5;

struct StoreCase {
    const char* m_name;
    cl_mem_flags m_flags;
    bool m_hostPtr;     // the application passes memory
    size_t m_misalign;  // bytes past a 4096 boundary
    bool m_inPlace;     // the application's memory is the store
};

const StoreCase kStoreCases[] = {
    {"UseHostPtrAligned", CL_MEM_USE_HOST_PTR, true, 0, true},
    {"UseHostPtr8PastBoundary", CL_MEM_USE_HOST_PTR, true, 8, false},
    {"CopyHostPtrAligned", CL_MEM_COPY_HOST_PTR, true, 0, false},
    {"CopyHostPtr8PastBoundary", CL_MEM_COPY_HOST_PTR | CL_MEM_READ_ONLY, true, 8, false},
    {"AllocHostPtr", CL_MEM_ALLOC_HOST_PTR, false, 0, false},
    {"NoHostPtr", CL_MEM_READ_WRITE, false, 0, false},
    // Combinations no backend would accept, never passed on: ALLOC_HOST_PTR and the
    // host-access flags stay in the runtime object.
    {"UseAndAllocHostPtr", CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR, true, 0, true},
    {"CopyAndAllocHostPtr", CL_MEM_COPY_HOST_PTR | CL_MEM_ALLOC_HOST_PTR, true, 8, false},
};

void PrintTo(const StoreCase& c, std::ostream* out)
{
    *out << c.m_name;
}

class BufferStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(BufferStore, StoreFollowsTheHostPointerRules)
{
    const StoreCase& c = GetParam();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());

    void* raw = nullptr;
    ASSERT_EQ(posix_memalign(&raw, 4096, kStoreSize + 4096), 0);
    unsigned char* host = static_cast<unsigned char*>(raw) + c.m_misalign;
    const std::vector<unsigned char> initial = Pattern(kStoreSize, 1);
    std::memcpy(host, initial.data(), kStoreSize);

    cl_mem buffer = s.Buffer(c.m_flags, kStoreSize, c.m_hostPtr ? host : nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 1);

    std::vector<unsigned char> expectedHost = initial;
    if (c.m_hostPtr) {
        // The application's data is in the store, seen alike by both backends.
        EXPECT_EQ(ReadAll(s.m_cpuQueue, buffer, kStoreSize), initial);
        EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, kStoreSize), initial);
        if (!c.m_inPlace) {
            // A copy was taken at creation: later changes of the application's memory stay out.
            host[0] ^= 0xFF;
            expectedHost[0] ^= 0xFF;
            EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, kStoreSize), initial);
        }
    }

    const std::vector<unsigned char> written = Pattern(kStoreSize, 2);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, kStoreSize, written.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, kStoreSize), written);
    // Only a store used in place shows the write in the application's memory.
    if (c.m_inPlace) expectedHost = written;
    EXPECT_EQ(std::memcmp(host, expectedHost.data(), kStoreSize), 0);

    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
    // The application's memory is still the application's: readable, and freed by it alone
    // (a runtime that freed it would make this a use after free or a double free).
    EXPECT_EQ(std::memcmp(host, expectedHost.data(), kStoreSize), 0);
    free(raw);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferStore, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return info.param.m_name; });

TEST(BufferCreate, ArgumentErrors)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    char host[16] = {};
    struct Case {
        cl_context m_context;
        cl_mem_flags m_flags;
        size_t m_size;
        void* m_host;
        cl_int m_expected;
    };
    const Case cases[] = {
        {nullptr, CL_MEM_READ_WRITE, 16, nullptr, CL_INVALID_CONTEXT},
        {reinterpret_cast<cl_context>(s.m_cpuQueue), CL_MEM_READ_WRITE, 16, nullptr, CL_INVALID_CONTEXT},
        {s.m_context, CL_MEM_READ_WRITE, 0, nullptr, CL_INVALID_BUFFER_SIZE},
        {s.m_context, CL_MEM_COPY_HOST_PTR, 16, nullptr, CL_INVALID_HOST_PTR},
        {s.m_context, CL_MEM_USE_HOST_PTR, 16, nullptr, CL_INVALID_HOST_PTR},
        {s.m_context, CL_MEM_READ_WRITE, 16, host, CL_INVALID_HOST_PTR},
        {s.m_context, CL_MEM_ALLOC_HOST_PTR, 16, host, CL_INVALID_HOST_PTR},
    };
    for (const Case& c : cases) {
        cl_int status = 1;
        EXPECT_EQ(clCreateBuffer(c.m_context, c.m_flags, c.m_size, c.m_host, &status), nullptr);
        EXPECT_EQ(status, c.m_expected) << "flags " << c.m_flags << " size " << c.m_size;
    }
    EXPECT_EQ(clCreateBuffer(nullptr, CL_MEM_READ_WRITE, 16, nullptr, nullptr), nullptr);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

TEST(BufferCreate, HostAccessFlagsStayWithTheRuntime)
{
    // Combinations of host-access flags a backend refuses are accepted: the backends never
    // receive these flags, the runtime keeps them for its own host transfers.
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_mem_flags combinations[] = {
        CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY,
        CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_READ_ONLY,
        CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_WRITE_ONLY,
    };
    for (cl_mem_flags flags : combinations) {
        // The backend itself refuses the combination.
        status = CL_SUCCESS;
        EXPECT_EQ(IcdOf(single)->clCreateBuffer(single, flags, 64, nullptr, &status), nullptr);
        EXPECT_NE(status, CL_SUCCESS) << "flags " << flags;

        cl_mem buffer = s.Buffer(flags, 64, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS) << "flags " << flags;
        ASSERT_NE(buffer, nullptr);
        unsigned char bytes[64] = {};
        EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 64, bytes, 0, nullptr, nullptr),
                  CL_INVALID_OPERATION);
        EXPECT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 64, bytes, 0, nullptr, nullptr),
                  CL_INVALID_OPERATION);
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseContext(single), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(BufferCreate, BackendErrorFailsCreationAndLeavesNothing)
{
    // Any failure other than the size refusal is the backend's code, whichever backend comes first.
    SetEnv("TARNIX_FAIL", "clCreateBuffer=-5");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    EXPECT_EQ(s.Buffer(CL_MEM_READ_WRITE, 4096, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_RESOURCES);
    ExpectNoBackendMem();
}

TEST(MemHandles, NullForeignAndBackendHandlesAreInvalid)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    EXPECT_EQ(clRetainMemObject(nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(nullptr), CL_INVALID_MEM_OBJECT);
    // A runtime handle of another kind.
    EXPECT_EQ(clRetainMemObject(reinterpret_cast<cl_mem>(s.m_cpuQueue)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(s.m_context)), CL_INVALID_MEM_OBJECT);

    // A backend's own buffer, made in a pass-through context and handed to the runtime's
    // exported functions directly.
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_cpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem backendBuffer = IcdOf(single)->clCreateBuffer(single, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clRetainMemObject(backendBuffer), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(backendBuffer), CL_INVALID_MEM_OBJECT);
    cl_buffer_region region = {0, 32};
    EXPECT_EQ(clCreateSubBuffer(backendBuffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_MEM_OBJECT);
    char bytes[64];
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, backendBuffer, CL_TRUE, 0, 64, bytes, 0, nullptr, nullptr),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(IcdOf(backendBuffer)->clReleaseMemObject(backendBuffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(single), CL_SUCCESS);
}

TEST(MemHandles, RetainKeepsTheBufferUntilTheLastRelease)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<unsigned char> data = Pattern(256, 3);
    cl_mem buffer = s.Buffer(CL_MEM_COPY_HOST_PTR, data.size(), const_cast<unsigned char*>(data.data()));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(clRetainMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, data.size()), data);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

}  // namespace
