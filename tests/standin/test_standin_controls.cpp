// Test controls of the stand-ins: injected failures, refusals, synchronous destructor callbacks,
// the call log and the context marker.
#include "standin_fixture.h"

#include <algorithm>

// One failure list spelled by call name and by number; an unknown name is skipped.
struct FailureSpelling {
    const char* m_name;
    const char* m_failures;
};

class StandinFailureSpellings : public ::testing::TestWithParam<FailureSpelling> {};

TEST_P(StandinFailureSpellings, InjectedFailureFiresOnTheKthCallOnly)
{
    setenv("QUELLOR_FAIL", GetParam().m_failures, 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status[3] = {1, 1, 1};
    cl_mem buffers[3];
    for (int i = 0; i < 3; ++i) buffers[i] = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status[i]);
    EXPECT_EQ(status[0], CL_SUCCESS);
    EXPECT_EQ(status[1], CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(buffers[1], nullptr);
    EXPECT_EQ(status[2], CL_SUCCESS);
    EXPECT_EQ(lib->clFinish(session.m_queue), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(lib->clFinish(session.m_queue), CL_OUT_OF_RESOURCES);
    using Journal = cl_int (*)(cl_context, void*);
    int journal = 0;
    EXPECT_EQ(Standin::Entry<Journal>(session.m_context, 12)(session.m_context, &journal), CL_INVALID_VALUE);
    EXPECT_EQ(Standin::Entry<Journal>(session.m_context, 12)(session.m_context, &journal), CL_SUCCESS);
    lib->clReleaseMemObject(buffers[0]);
    lib->clReleaseMemObject(buffers[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings,
    StandinFailureSpellings,
    ::testing::Values(FailureSpelling{"ByName", "clCreateBuffer=-61@2,clNoSuchFunction=-5,clFinish=-5,"
                                                "clCreateKernelProfilingJournalVALMO=-30@1"},
                      FailureSpelling{"ByNumber", "slot:14=-61@2,slot:47=-5,ext:12=-30@1"}),
    [](const ::testing::TestParamInfo<FailureSpelling>& info) { return std::string(info.param.m_name); });

TEST(StandinControls, FailingFunctionLookupFindsNothing)
{
    // The library's own lookup of its platform entry is the first call; the second fails.
    setenv("QUELLOR_FAIL", "clGetExtensionFunctionAddress=-5@2", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    auto lookup = lib.Symbol<void* (*)(const char*)>("clGetExtensionFunctionAddress");
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(lookup("clIcdGetPlatformIDsKHR"), nullptr);
    EXPECT_NE(lookup("clIcdGetPlatformIDsKHR"), nullptr);
}

TEST(StandinControls, LaterDeviceListsHoldFewerDevices)
{
    setenv("QUELLOR_DEVICES", "cpu,cpu,cpu", 1);
    setenv("QUELLOR_LATER_DEVICE_COUNT", "1", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_uint count = 0;
    ASSERT_EQ(lib->clGetDeviceIDs(lib.Platform(), CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 3u);
    cl_device_id devices[3] = {};
    ASSERT_EQ(lib->clGetDeviceIDs(lib.Platform(), CL_DEVICE_TYPE_ALL, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(devices[0], nullptr);
    EXPECT_EQ(devices[1], nullptr);
    EXPECT_EQ(devices[2], nullptr);
}

TEST(StandinControls, CallLogNamesEachCallWithItsHandles)
{
    const std::string log = TempPath("calllog");
    setenv("TARNIX_CALL_LOG", log.c_str(), 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    lib.Symbol<void (*)()>("StandinResetCallLog")();
    EXPECT_TRUE(ReadLines(log).empty());
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    int data[16] = {};
    ASSERT_EQ(lib->clEnqueueWriteBuffer(session.m_queue, buffer, CL_TRUE, 0, 64, data, 0, nullptr, nullptr),
              CL_SUCCESS);
    size_t row = 0, slice = 0;
    cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 10;
    desc.image_height = 3;
    using Params = cl_int (*)(cl_context, const cl_image_format*, const cl_image_desc*, size_t*, size_t*);
    ASSERT_EQ(Standin::Entry<Params>(session.m_device, 5)(session.m_context, &format, &desc, &row, &slice), CL_SUCCESS);
    using Unused = cl_int (*)(const void*);
    EXPECT_EQ(Standin::Entry<Unused>(session.m_device, 13)(session.m_context), CL_INVALID_OPERATION);
    lib->clReleaseMemObject(buffer);
    const std::vector<std::string> expected = {
        "tarnix clCreateBuffer " + HandleText(session.m_context),
        "tarnix clEnqueueWriteBuffer " + HandleText(session.m_queue) + " " + HandleText(buffer),
        "tarnix clGetImageParamsVALMO " + HandleText(session.m_context),
        "tarnix ext13 " + HandleText(session.m_context),
        "tarnix clReleaseMemObject " + HandleText(buffer),
    };
    EXPECT_EQ(ReadLines(log), expected);
    std::remove(log.c_str());
}

// One refusal setting: the variable to set, its value, and the status that the refused call must
// return. The variable also selects the branch of the test body.
struct RefusalCase {
    const char* m_variable;
    const char* m_value;
    cl_int m_expected;
};

class StandinRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(StandinRefusals, RefusesWithTheAbsentCode)
{
    const RefusalCase& c = GetParam();
    setenv(c.m_variable, c.m_value, 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    cl_int status = CL_SUCCESS;
    cl_mem accepted = nullptr, refused = nullptr;
    const std::string variable = c.m_variable;
    if (variable == "QUELLOR_REFUSE_BUFFER_ABOVE") {
        accepted = lib->clCreateBuffer(session.m_context, 0, 4096, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        refused = lib->clCreateBuffer(session.m_context, 0, 4097, nullptr, &status);
    } else if (variable == "QUELLOR_REFUSE_SUBBUFFER_ALIGN") {
        cl_mem parent = lib->clCreateBuffer(session.m_context, 0, 8192, nullptr, &status);
        cl_buffer_region good = {4096, 64}, bad = {64, 64};
        accepted = lib->clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &good, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        refused = lib->clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &bad, &status);
        cl_mem associated = nullptr;
        lib->clGetMemObjectInfo(accepted, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(associated), &associated, nullptr);
        EXPECT_EQ(associated, parent);
        lib->clReleaseMemObject(parent);
        cl_int keep = status;
        status = keep;
    } else if (variable == "QUELLOR_REFUSE_IMAGE_FORMAT") {
        cl_image_desc desc = {};
        desc.image_type = CL_MEM_OBJECT_IMAGE2D;
        desc.image_width = 16;
        desc.image_height = 16;
        cl_image_format good = {CL_RGBA, CL_UNORM_INT8}, bad = {CL_RGBA, CL_FLOAT};
        accepted = lib->clCreateImage(session.m_context, 0, &good, &desc, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        refused = lib->clCreateImage(session.m_context, 0, &bad, &desc, nullptr, &status);
        cl_uint count = 0;
        lib->clGetSupportedImageFormats(session.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr,
                                        &count);
        std::vector<cl_image_format> formats(count);
        lib->clGetSupportedImageFormats(session.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, count,
                                        formats.data(), nullptr);
        for (const cl_image_format& f : formats)
            EXPECT_FALSE(f.image_channel_order == CL_RGBA && f.image_channel_data_type == CL_FLOAT);
    } else {
        using Pipe =
            cl_mem (*)(cl_context, cl_mem_flags, cl_uint, cl_uint, const cl_pipe_properties*, void*, size_t*, cl_int*);
        Pipe create = Standin::Entry<Pipe>(session.m_context, 17);
        size_t small = 0, large = 0;
        EXPECT_EQ(create(session.m_context, 0, 16, 4, nullptr, nullptr, &small, &status), nullptr);
        EXPECT_EQ(status, CL_SUCCESS);
        std::vector<unsigned char> store(small);
        accepted = create(session.m_context, 0, 16, 4, nullptr, store.data(), &small, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        create(session.m_context, 0, 16, 4096, nullptr, nullptr, &large, &status);
        std::vector<unsigned char> bigStore(large);
        refused = create(session.m_context, 0, 16, 4096, nullptr, bigStore.data(), &large, &status);
    }
    EXPECT_EQ(status, c.m_expected);
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(lib->clReleaseMemObject(accepted), CL_SUCCESS);
    EXPECT_EQ(lib.Live("mem"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Configured,
    StandinRefusals,
    ::testing::Values(RefusalCase{"QUELLOR_REFUSE_BUFFER_ABOVE", "4096", CL_INVALID_BUFFER_SIZE},
                      RefusalCase{"QUELLOR_REFUSE_SUBBUFFER_ALIGN", "4096", CL_MISALIGNED_SUB_BUFFER_OFFSET},
                      RefusalCase{"QUELLOR_REFUSE_IMAGE_FORMAT", "0x10B5:0x10DE", CL_IMAGE_FORMAT_NOT_SUPPORTED},
                      RefusalCase{"QUELLOR_REFUSE_PIPE_ABOVE", "8192", CL_INVALID_PIPE_SIZE}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
        std::string name = info.param.m_variable + std::string("QUELLOR_REFUSE_").size();
        name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
        return name;
    });

namespace {

// What the destructor callbacks saw: their numbers in the order they ran, and the handle passed to
// the latest one. Its address is the callbacks' user data, so it must live until they have run.
struct DestructorLog {
    std::vector<int> m_order;
    cl_mem m_handle = nullptr;
};

// Adds 1 to the order, where Second adds 2, so the vector shows which callback ran first.
void CL_CALLBACK First(cl_mem mem, void* data)
{
    static_cast<DestructorLog*>(data)->m_order.push_back(1);
    static_cast<DestructorLog*>(data)->m_handle = mem;
}

void CL_CALLBACK Second(cl_mem mem, void* data)
{
    static_cast<DestructorLog*>(data)->m_order.push_back(2);
    static_cast<DestructorLog*>(data)->m_handle = mem;
}

}  // namespace

TEST(StandinControls, SynchronousDestructorsRunInsideTheLastRelease)
{
    setenv("TARNIX_SYNC_DESTRUCTORS", "1", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    DestructorLog log;
    ASSERT_EQ(lib->clSetMemObjectDestructorCallback(buffer, &First, &log), CL_SUCCESS);
    ASSERT_EQ(lib->clSetMemObjectDestructorCallback(buffer, &Second, &log), CL_SUCCESS);
    ASSERT_EQ(lib->clRetainMemObject(buffer), CL_SUCCESS);
    ASSERT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_TRUE(log.m_order.empty());
    ASSERT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(log.m_order, (std::vector<int>{2, 1}));  // reverse order of registration
    EXPECT_EQ(log.m_handle, buffer);
}

// A buffer is gone only after its sub-buffer, which holds it: its destructor callbacks come
// after the sub-buffer's, whether the stand-in runs them itself or the engine does.
class DestructorsOfAParent : public ::testing::TestWithParam<bool> {};

TEST_P(DestructorsOfAParent, RunAfterThoseOfItsSubBuffer)
{
    if (GetParam()) setenv("TARNIX_SYNC_DESTRUCTORS", "1", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    cl_int status = CL_SUCCESS;
    cl_mem parent = lib->clCreateBuffer(session.m_context, 0, 8192, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_buffer_region region = {4096, 4096};
    cl_mem sub = lib->clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    DestructorLog log;
    ASSERT_EQ(lib->clSetMemObjectDestructorCallback(parent, &First, &log), CL_SUCCESS);
    ASSERT_EQ(lib->clSetMemObjectDestructorCallback(sub, &Second, &log), CL_SUCCESS);
    ASSERT_EQ(lib->clReleaseMemObject(parent), CL_SUCCESS);
    EXPECT_TRUE(log.m_order.empty());
    ASSERT_EQ(lib->clReleaseMemObject(sub), CL_SUCCESS);
    for (int i = 0; i < 400 && log.m_order.size() < 2; ++i) usleep(5000);
    EXPECT_EQ(log.m_order, (std::vector<int>{2, 1}));
    EXPECT_EQ(log.m_handle, parent);
    EXPECT_EQ(lib.Live("mem"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         DestructorsOfAParent,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Synchronous" : "Engine");
                         });

// The store size a pipe needs is configured: reported by the size query, required of a store.
TEST(StandinControls, PipeStoreSizeIsTheConfiguredOne)
{
    setenv("QUELLOR_PIPE_STORE_SIZE", "4096", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    using Pipe =
        cl_mem (*)(cl_context, cl_mem_flags, cl_uint, cl_uint, const cl_pipe_properties*, void*, size_t*, cl_int*);
    Pipe create = Standin::Entry<Pipe>(session.m_context, 17);
    size_t size = 0;
    cl_int status = 1;
    EXPECT_EQ(create(session.m_context, 0, 4, 2, nullptr, nullptr, &size, &status), nullptr);
    EXPECT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(size, 4096u);
    std::vector<unsigned char> store(4096);
    size_t given = 4000;
    EXPECT_EQ(create(session.m_context, 0, 4, 2, nullptr, store.data(), &given, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PIPE_SIZE);
    given = store.size();
    cl_mem pipe = create(session.m_context, 0, 4, 2, nullptr, store.data(), &given, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    size_t reported = 0;
    EXPECT_EQ(lib->clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof(reported), &reported, nullptr), CL_SUCCESS);
    EXPECT_EQ(reported, 4096u);
    EXPECT_EQ(lib->clReleaseMemObject(pipe), CL_SUCCESS);
    EXPECT_EQ(lib.Live("mem"), 0);
}

TEST(StandinControls, EngineDestructorCallbackGetsTheStandinHandle)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    DestructorLog log;
    ASSERT_EQ(lib->clSetMemObjectDestructorCallback(buffer, &First, &log), CL_SUCCESS);
    ASSERT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);
    for (int i = 0; i < 400 && log.m_order.empty(); ++i) usleep(5000);
    ASSERT_EQ(log.m_order.size(), 1u);
    EXPECT_EQ(log.m_handle, buffer);
}

TEST(StandinControls, ContextMarkerLivesAtByteSixteen)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    auto marker = lib.Symbol<uint32_t (*)(cl_context)>("StandinContextMarker");
    EXPECT_EQ(marker(session.m_context), 0u);
    *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(session.m_context) + 16) = 1;
    EXPECT_EQ(marker(session.m_context), 1u);
    EXPECT_EQ(lib.Live("context"), 1);
    EXPECT_EQ(marker(reinterpret_cast<cl_context>(session.m_queue)), 0u);
}

TEST(StandinControls, PatchedSlotsStillReachTheStandin)
{
    // The runtime overwrites device and context slots of the shared table with its own functions;
    // the stand-in's internal calls must not go through them.
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_device_id device = lib.Devices()[0];
    auto* table = *reinterpret_cast<cl_icd_dispatch**>(device);
    cl_icd_dispatch saved = *table;
    auto trap = [](cl_device_id, cl_device_info, size_t, void*, size_t*) -> cl_int {
        return -9999;
    };
    auto trapRelease = [](cl_context) -> cl_int {
        return -9999;
    };
    table->clGetDeviceInfo = trap;
    table->clReleaseContext = trapRelease;
    cl_int status = CL_SUCCESS;
    cl_context context = saved.clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = saved.clCreateCommandQueueWithProperties(context, device, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(saved.clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(saved.clReleaseContext(context), CL_SUCCESS);
    *table = saved;
    EXPECT_EQ(lib.Live("all"), 0);
}
