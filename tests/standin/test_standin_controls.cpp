// Test controls of the stand-ins: injected failures, refusals, synchronous destructor callbacks,
// the call log and the context marker.
#include "standin_fixture.h"

#include <algorithm>

TEST(StandinControls, InjectedFailureFiresOnTheKthCallOnly)
{
    setenv("QUELLOR_FAIL", "slot:14=-61@2,slot:47=-5,ext:12=-30@1", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_queue);
    cl_int status[3] = {1, 1, 1};
    cl_mem buffers[3];
    for (int i = 0; i < 3; ++i)
        buffers[i] = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status[i]);
    EXPECT_EQ(CL_SUCCESS, status[0]);
    EXPECT_EQ(CL_INVALID_BUFFER_SIZE, status[1]);
    EXPECT_EQ(nullptr, buffers[1]);
    EXPECT_EQ(CL_SUCCESS, status[2]);
    EXPECT_EQ(CL_OUT_OF_RESOURCES, lib->clFinish(session.m_queue));
    EXPECT_EQ(CL_OUT_OF_RESOURCES, lib->clFinish(session.m_queue));
    using Journal = cl_int (*)(cl_context, void*);
    int journal = 0;
    EXPECT_EQ(CL_INVALID_VALUE, Standin::Entry<Journal>(session.m_context, 12)(session.m_context, &journal));
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Journal>(session.m_context, 12)(session.m_context, &journal));
    lib->clReleaseMemObject(buffers[0]);
    lib->clReleaseMemObject(buffers[2]);
}

TEST(StandinControls, FailingFunctionLookupFindsNothing)
{
    // The library's own lookup of its platform entry is the first call; the second fails.
    setenv("QUELLOR_FAIL", "slot:65=-5@2", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    auto lookup = lib.Symbol<void* (*)(const char*)>("clGetExtensionFunctionAddress");
    ASSERT_NE(nullptr, lookup);
    EXPECT_EQ(nullptr, lookup("clIcdGetPlatformIDsKHR"));
    EXPECT_NE(nullptr, lookup("clIcdGetPlatformIDsKHR"));
}

TEST(StandinControls, LaterDeviceListsHoldFewerDevices)
{
    setenv("QUELLOR_DEVICES", "cpu,cpu,cpu", 1);
    setenv("QUELLOR_LATER_DEVICE_COUNT", "1", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_uint count = 0;
    ASSERT_EQ(CL_SUCCESS, lib->clGetDeviceIDs(lib.Platform(), CL_DEVICE_TYPE_ALL, 0, nullptr, &count));
    EXPECT_EQ(3u, count);
    cl_device_id devices[3] = {};
    ASSERT_EQ(CL_SUCCESS, lib->clGetDeviceIDs(lib.Platform(), CL_DEVICE_TYPE_ALL, 3, devices, &count));
    EXPECT_EQ(1u, count);
    EXPECT_NE(nullptr, devices[0]);
    EXPECT_EQ(nullptr, devices[1]);
    EXPECT_EQ(nullptr, devices[2]);
}

TEST(StandinControls, CallLogRecordsSlotsEntriesAndHandles)
{
    const std::string log = TempPath("calllog");
    setenv("TARNIX_CALL_LOG", log.c_str(), 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_queue);
    lib.Symbol<void (*)()>("StandinResetCallLog")();
    EXPECT_TRUE(ReadLines(log).empty());
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    int data[16] = {};
    ASSERT_EQ(CL_SUCCESS, lib->clEnqueueWriteBuffer(session.m_queue, buffer, CL_TRUE, 0, 64, data, 0, nullptr, nullptr));
    size_t row = 0, slice = 0;
    cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 10;
    desc.image_height = 3;
    using Params = cl_int (*)(cl_context, const cl_image_format*, const cl_image_desc*, size_t*, size_t*);
    ASSERT_EQ(CL_SUCCESS, Standin::Entry<Params>(session.m_device, 5)(session.m_context, &format, &desc, &row, &slice));
    lib->clReleaseMemObject(buffer);
    const std::vector<std::string> expected = {
        "tarnix slot 14 " + HandleText(session.m_context),
        "tarnix slot 49 " + HandleText(session.m_queue) + " " + HandleText(buffer),
        "tarnix ext 5 " + HandleText(session.m_context),
        "tarnix slot 18 " + HandleText(buffer),
    };
    EXPECT_EQ(expected, ReadLines(log));
    std::remove(log.c_str());
}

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
    ASSERT_NE(nullptr, session.m_context);
    cl_int status = CL_SUCCESS;
    cl_mem accepted = nullptr, refused = nullptr;
    const std::string variable = c.m_variable;
    if (variable == "QUELLOR_REFUSE_BUFFER_ABOVE") {
        accepted = lib->clCreateBuffer(session.m_context, 0, 4096, nullptr, &status);
        EXPECT_EQ(CL_SUCCESS, status);
        refused = lib->clCreateBuffer(session.m_context, 0, 4097, nullptr, &status);
    } else if (variable == "QUELLOR_REFUSE_SUBBUFFER_ALIGN") {
        cl_mem parent = lib->clCreateBuffer(session.m_context, 0, 8192, nullptr, &status);
        cl_buffer_region good = {4096, 64}, bad = {64, 64};
        accepted = lib->clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &good, &status);
        EXPECT_EQ(CL_SUCCESS, status);
        refused = lib->clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &bad, &status);
        cl_mem associated = nullptr;
        lib->clGetMemObjectInfo(accepted, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(associated), &associated, nullptr);
        EXPECT_EQ(parent, associated);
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
        EXPECT_EQ(CL_SUCCESS, status);
        refused = lib->clCreateImage(session.m_context, 0, &bad, &desc, nullptr, &status);
        cl_uint count = 0;
        lib->clGetSupportedImageFormats(session.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count);
        std::vector<cl_image_format> formats(count);
        lib->clGetSupportedImageFormats(session.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, count,
                                        formats.data(), nullptr);
        for (const cl_image_format& f : formats)
            EXPECT_FALSE(f.image_channel_order == CL_RGBA && f.image_channel_data_type == CL_FLOAT);
    } else {
        using Pipe = cl_mem (*)(cl_context, cl_mem_flags, cl_uint, cl_uint, const cl_pipe_properties*, void*, size_t*,
                                cl_int*);
        Pipe create = Standin::Entry<Pipe>(session.m_context, 17);
        size_t small = 0, large = 0;
        EXPECT_EQ(nullptr, create(session.m_context, 0, 16, 4, nullptr, nullptr, &small, &status));
        EXPECT_EQ(CL_SUCCESS, status);
        std::vector<unsigned char> store(small);
        accepted = create(session.m_context, 0, 16, 4, nullptr, store.data(), &small, &status);
        EXPECT_EQ(CL_SUCCESS, status);
        create(session.m_context, 0, 16, 4096, nullptr, nullptr, &large, &status);
        std::vector<unsigned char> bigStore(large);
        refused = create(session.m_context, 0, 16, 4096, nullptr, bigStore.data(), &large, &status);
    }
    EXPECT_EQ(c.m_expected, status);
    EXPECT_EQ(nullptr, refused);
    ASSERT_NE(nullptr, accepted);
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseMemObject(accepted));
    EXPECT_EQ(0, lib.Live("mem"));
}

INSTANTIATE_TEST_SUITE_P(
    Configured, StandinRefusals,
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

struct DestructorLog {
    std::vector<int> m_order;
    cl_mem m_handle = nullptr;
};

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
    ASSERT_NE(nullptr, session.m_context);
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    DestructorLog log;
    ASSERT_EQ(CL_SUCCESS, lib->clSetMemObjectDestructorCallback(buffer, &First, &log));
    ASSERT_EQ(CL_SUCCESS, lib->clSetMemObjectDestructorCallback(buffer, &Second, &log));
    ASSERT_EQ(CL_SUCCESS, lib->clRetainMemObject(buffer));
    ASSERT_EQ(CL_SUCCESS, lib->clReleaseMemObject(buffer));
    EXPECT_TRUE(log.m_order.empty());
    ASSERT_EQ(CL_SUCCESS, lib->clReleaseMemObject(buffer));
    EXPECT_EQ((std::vector<int>{2, 1}), log.m_order);  // reverse order of registration
    EXPECT_EQ(buffer, log.m_handle);
}

TEST(StandinControls, EngineDestructorCallbackGetsTheStandinHandle)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_context);
    cl_int status = CL_SUCCESS;
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    DestructorLog log;
    ASSERT_EQ(CL_SUCCESS, lib->clSetMemObjectDestructorCallback(buffer, &First, &log));
    ASSERT_EQ(CL_SUCCESS, lib->clReleaseMemObject(buffer));
    for (int i = 0; i < 400 && log.m_order.empty(); ++i)
        usleep(5000);
    ASSERT_EQ(1u, log.m_order.size());
    EXPECT_EQ(buffer, log.m_handle);
}

TEST(StandinControls, ContextMarkerLivesAtByteSixteen)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_context);
    auto marker = lib.Symbol<uint32_t (*)(cl_context)>("StandinContextMarker");
    EXPECT_EQ(0u, marker(session.m_context));
    *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(session.m_context) + 16) = 1;
    EXPECT_EQ(1u, marker(session.m_context));
    EXPECT_EQ(1, lib.Live("context"));
    EXPECT_EQ(0u, marker(reinterpret_cast<cl_context>(session.m_queue)));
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
    auto trap = [](cl_device_id, cl_device_info, size_t, void*, size_t*) -> cl_int { return -9999; };
    auto trapRelease = [](cl_context) -> cl_int { return -9999; };
    table->clGetDeviceInfo = trap;
    table->clReleaseContext = trapRelease;
    cl_int status = CL_SUCCESS;
    cl_context context = saved.clCreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, nullptr, nullptr, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    cl_command_queue queue = saved.clCreateCommandQueueWithProperties(context, device, nullptr, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    EXPECT_EQ(CL_SUCCESS, saved.clReleaseCommandQueue(queue));
    EXPECT_EQ(CL_SUCCESS, saved.clReleaseContext(context));
    *table = saved;
    EXPECT_EQ(0, lib.Live("all"));
}
