// Application destructor callbacks on memory objects of shared contexts: each runs once, with
// the application's handle, after every backend object of the object is gone, the callbacks of
// one object last registered first; with the stand-ins running their destructors themselves
// (synchronously, inside the last release) or leaving them to the engine.
#include <cstdlib>
#include <mutex>

#include "memory_test_support.h"

using namespace memory_test;

namespace {

// What the callbacks saw, in the order they ran.
struct Recorder {
    std::mutex m_lock;
    std::string m_log;  // the call log, read by each callback
    std::vector<int> m_order;
    std::vector<cl_mem> m_handles;
    std::vector<int> m_cpuReleases;  // "quellor clReleaseMemObject" lines when the callback ran
    std::vector<int> m_gpuReleases;
    void* m_freeInCallback = nullptr;

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_order.size();
    }
    // Waits (bounded) for `count` callbacks: the engine runs them on its own threads.
    void WaitFor(size_t count)
    {
        for (int i = 0; i < 500 && Count() < count; ++i) usleep(10000);
    }
};

struct Tag {
    Recorder* m_recorder;
    int m_id;
};

void CL_CALLBACK Record(cl_mem memobj, void* data)
{
    const Tag* tag = static_cast<const Tag*>(data);
    Recorder& r = *tag->m_recorder;
    std::lock_guard<std::mutex> guard(r.m_lock);
    r.m_order.push_back(tag->m_id);
    r.m_handles.push_back(memobj);
    if (!r.m_log.empty()) {
        r.m_cpuReleases.push_back(CountCalls(r.m_log, "quellor clReleaseMemObject"));
        r.m_gpuReleases.push_back(CountCalls(r.m_log, "tarnix clReleaseMemObject"));
    }
    // The application's memory may be reused from now on.
    if (r.m_freeInCallback != nullptr) free(std::exchange(r.m_freeInCallback, nullptr));
}

// With the stand-ins' destructors run synchronously, or by the engine.
class DestructorCallbacks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam()) {
            SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
            SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
        }
    }
};

TEST_P(DestructorCallbacks, RunLastRegisteredFirstOnceEachAfterBothBackendObjects)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    void* host = nullptr;
    ASSERT_EQ(posix_memalign(&host, 4096, 8192), 0);
    // The store is the application's memory, which the last callback frees.
    cl_mem buffer = s.Buffer(CL_MEM_USE_HOST_PTR, 8192, host);
    ASSERT_NE(buffer, nullptr);
    Recorder r;
    r.m_log = log;
    r.m_freeInCallback = host;
    Tag tags[] = {{&r, 1}, {&r, 2}, {&r, 3}};
    ResetCallLog();
    for (Tag& tag : tags) ASSERT_EQ(clSetMemObjectDestructorCallback(buffer, Record, &tag), CL_SUCCESS);
    // Registering asks no backend.
    EXPECT_EQ(CountCalls(log, "quellor clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSetMemObjectDestructorCallback"), 0);

    const std::vector<unsigned char> data = Pattern(8192, 3);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 8192, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, 8192), data);
    EXPECT_EQ(clRetainMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    if (GetParam()) {
        EXPECT_EQ(r.Count(), 3u);  // inside the last backend release
    }
    r.WaitFor(3);
    ExpectNoBackendMem();

    std::lock_guard<std::mutex> guard(r.m_lock);
    EXPECT_EQ(r.m_order, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(r.m_handles, std::vector<cl_mem>(3, buffer));
    // Both backends had their objects released before the first callback ran.
    ASSERT_EQ(r.m_cpuReleases.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(r.m_cpuReleases[i], 1) << i;
        EXPECT_GE(r.m_gpuReleases[i], 1) << i;
    }
}

TEST_P(DestructorCallbacks, RunOnceOnABufferAbsentOnOneBackend)
{
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    Recorder r;
    Tag tags[] = {{&r, 1}, {&r, 2}};
    for (Tag& tag : tags) ASSERT_EQ(clSetMemObjectDestructorCallback(buffer, Record, &tag), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    r.WaitFor(2);
    ExpectNoBackendMem();
    std::lock_guard<std::mutex> guard(r.m_lock);
    EXPECT_EQ(r.m_order, (std::vector<int>{2, 1}));
}

// A sub-buffer whose parent the application releases first: nothing runs until the sub-buffer
// goes; then the sub-buffer's callbacks, and after them the parent's, which the sub-buffer held.
TEST_P(DestructorCallbacks, SubBufferFirstThenTheParentItHeld)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem parent = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(parent, nullptr);
    const cl_buffer_region region = {4096, 4096};
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    Recorder r;
    Tag parentTags[] = {{&r, 1}, {&r, 2}};
    Tag subTags[] = {{&r, 11}, {&r, 12}, {&r, 13}};
    for (Tag& tag : parentTags) ASSERT_EQ(clSetMemObjectDestructorCallback(parent, Record, &tag), CL_SUCCESS);
    for (Tag& tag : subTags) ASSERT_EQ(clSetMemObjectDestructorCallback(sub, Record, &tag), CL_SUCCESS);

    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    const std::vector<unsigned char> data = Pattern(4096, 8);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, sub, CL_TRUE, 0, 4096, data.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(ReadAll(s.m_cpuQueue, sub, 4096), data);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    r.WaitFor(5);
    ExpectNoBackendMem();
    std::lock_guard<std::mutex> guard(r.m_lock);
    EXPECT_EQ(r.m_order, (std::vector<int>{13, 12, 11, 2, 1}));
    EXPECT_EQ(r.m_handles, (std::vector<cl_mem>{sub, sub, sub, parent, parent}));
}

TEST_P(DestructorCallbacks, RunOnceOnAPipe)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    Recorder r;
    Tag tag = {&r, 1};
    ASSERT_EQ(clSetMemObjectDestructorCallback(pipe, Record, &tag), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(pipe), CL_SUCCESS);
    r.WaitFor(1);
    ExpectNoBackendMem();
    std::lock_guard<std::mutex> guard(r.m_lock);
    EXPECT_EQ(r.m_handles, std::vector<cl_mem>{pipe});
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         DestructorCallbacks,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Synchronous" : "Engine");
                         });

TEST(DestructorCallbacks, ArgumentErrorsReachNoBackend)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    ResetCallLog();
    Recorder r;
    Tag tag = {&r, 1};
    EXPECT_EQ(clSetMemObjectDestructorCallback(buffer, nullptr, &tag), CL_INVALID_VALUE);
    EXPECT_EQ(clSetMemObjectDestructorCallback(nullptr, Record, &tag), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clSetMemObjectDestructorCallback(reinterpret_cast<cl_mem>(s.m_cpuQueue), Record, &tag),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(ReadLines(log).size(), 0u);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
    EXPECT_EQ(r.Count(), 0u);
}

}  // namespace
