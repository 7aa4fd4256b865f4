// Buffer creation: the backing-store rules, argument checks and handle validation.
#include <algorithm>
#include <cstdint>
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
    // ALLOC_HOST_PTR and the host-access flags stay in the runtime object, never passed on.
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

INSTANTIATE_TEST_SUITE_P(Cases,
                         BufferStore,
                         ::testing::ValuesIn(kStoreCases),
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
    // The backends never receive the host-access flags: the runtime keeps them for its own
    // host transfers.
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    for (cl_mem_flags flags : {CL_MEM_HOST_NO_ACCESS, CL_MEM_HOST_NO_ACCESS | CL_MEM_READ_ONLY}) {
        cl_int status = 1;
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
    ExpectNoBackendMem();
}

// Flag combinations OpenCL forbids are refused before any backend call, for buffers and
// sub-buffers, exactly as a one-backend context refuses them.
TEST(BufferCreate, ForbiddenFlagCombinationsAreRefused)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    unsigned char host[64] = {};
    const cl_mem_flags forbidden[] = {
        CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR,
        CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR,
        CL_MEM_READ_WRITE | CL_MEM_READ_ONLY,
        CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY,
        CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY,
        CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY,
        CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_READ_ONLY,
        CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_WRITE_ONLY,
        0x3B9,
        0x3BA,
        0x3BC,  // several of each group at once
    };
    ResetCallLog();
    for (cl_mem_flags flags : forbidden) {
        void* hostPtr = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0 ? host : nullptr;
        status = CL_SUCCESS;
        EXPECT_EQ(s.Buffer(flags, 64, hostPtr, &status), nullptr) << "flags " << flags;
        EXPECT_EQ(status, CL_INVALID_VALUE) << "flags " << flags;
        // A one-backend context refuses it too.
        status = CL_SUCCESS;
        EXPECT_EQ(clCreateBuffer(single, flags, 64, hostPtr, &status), nullptr) << "flags " << flags;
        EXPECT_NE(status, CL_SUCCESS) << "flags " << flags;
    }
    EXPECT_EQ(CountCalls(log, "quellor clCreateBuffer"), 0);

    // A sub-buffer may narrow its parent's access, never widen it.
    struct SubCase {
        cl_mem_flags m_parent;
        cl_mem_flags m_sub;
        bool m_allowed;
    };
    const SubCase subCases[] = {
        {CL_MEM_READ_WRITE, CL_MEM_READ_WRITE | CL_MEM_READ_ONLY, false},
        {CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE, false},
        {CL_MEM_WRITE_ONLY, CL_MEM_READ_ONLY, false},
        {CL_MEM_READ_ONLY, CL_MEM_WRITE_ONLY, false},
        {CL_MEM_READ_ONLY, CL_MEM_READ_WRITE, false},
        {CL_MEM_HOST_WRITE_ONLY, CL_MEM_HOST_READ_ONLY, false},
        {CL_MEM_HOST_READ_ONLY, CL_MEM_HOST_WRITE_ONLY, false},
        {CL_MEM_HOST_NO_ACCESS, CL_MEM_HOST_READ_ONLY, false},
        {CL_MEM_HOST_NO_ACCESS, CL_MEM_HOST_WRITE_ONLY, false},
        {CL_MEM_READ_WRITE, CL_MEM_READ_ONLY, true},
        {CL_MEM_WRITE_ONLY, CL_MEM_WRITE_ONLY, true},
        {CL_MEM_HOST_WRITE_ONLY, CL_MEM_HOST_NO_ACCESS, true},
        {CL_MEM_READ_ONLY, 0, true},
    };
    const cl_buffer_region region = {0, 4096};
    for (const SubCase& c : subCases) {
        cl_mem parent = s.Buffer(c.m_parent, 8192);
        ASSERT_NE(parent, nullptr);
        status = 1;
        cl_mem sub = clCreateSubBuffer(parent, c.m_sub, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
        EXPECT_EQ(status, c.m_allowed ? CL_SUCCESS : CL_INVALID_VALUE) << c.m_parent << " / " << c.m_sub;
        EXPECT_EQ(sub != nullptr, c.m_allowed);
        if (sub != nullptr) {
            EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
        }
        EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseContext(single), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Sizes no device can hold are refused before anything is allocated (a size near SIZE_MAX
// used to wrap in the aligned store allocation and overrun it).
TEST(BufferCreate, SizesAboveEveryDeviceLimitAreRefused)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_ulong limit = 0;
    for (cl_device_id device : {s.m_cpu, s.m_gpu}) {
        cl_ulong size = 0;
        ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
        limit = std::max(limit, size);
    }
    unsigned char host[64] = {};
    struct HugeCase {
        cl_mem_flags m_flags;
        size_t m_size;
        void* m_hostPtr;
    };
    const HugeCase cases[] = {
        {CL_MEM_COPY_HOST_PTR, SIZE_MAX, host},
        {CL_MEM_USE_HOST_PTR, SIZE_MAX - 100, host + 1},
        {CL_MEM_READ_WRITE, SIZE_MAX - 4095, nullptr},
        {CL_MEM_ALLOC_HOST_PTR, static_cast<size_t>(limit) + 1, nullptr},
    };
    ResetCallLog();
    for (const HugeCase& c : cases) {
        cl_int status = CL_SUCCESS;
        EXPECT_EQ(s.Buffer(c.m_flags, c.m_size, c.m_hostPtr, &status), nullptr) << c.m_size;
        EXPECT_EQ(status, CL_INVALID_BUFFER_SIZE) << c.m_size;
    }
    EXPECT_EQ(CountCalls(log, "quellor clCreateBuffer") + CountCalls(log, "tarnix clCreateBuffer"), 0);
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

TEST(MemHandles, NullAndForeignHandlesAreInvalidBackendHandlesForwarded)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    EXPECT_EQ(clRetainMemObject(nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(nullptr), CL_INVALID_MEM_OBJECT);
    // A runtime handle of another kind.
    EXPECT_EQ(clRetainMemObject(reinterpret_cast<cl_mem>(s.m_cpuQueue)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clReleaseMemObject(reinterpret_cast<cl_mem>(s.m_context)), CL_INVALID_MEM_OBJECT);

    // A backend's own buffer, made in a pass-through context and handed to the runtime's
    // exported functions directly: they forward it to its backend, as the ICD loader would.
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_cpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem backendBuffer = IcdOf(single)->clCreateBuffer(single, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clRetainMemObject(backendBuffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(backendBuffer), CL_SUCCESS);
    cl_buffer_region region = {0, 32};
    cl_mem backendSub = clCreateSubBuffer(backendBuffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(backendSub, nullptr);
    EXPECT_EQ(IcdOf(backendSub), IcdOf(backendBuffer));
    EXPECT_EQ(clReleaseMemObject(backendSub), CL_SUCCESS);
    // On a shared queue it is no memory object of that queue's context.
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
