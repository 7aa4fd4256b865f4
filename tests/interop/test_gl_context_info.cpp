// clGetGLContextInfoKHR (reached through the dispatch table, as the ICD loader calls it):
// the backends announcing GL sharing are asked in device-map order and their answers joined;
// and clCreateEventFromGLsyncKHR, which shared contexts refuse.
#include "interop_test_support.h"

using namespace interop_test;

namespace {

// Any non-zero value names a GL context to the stand-ins.
constexpr cl_context_properties kGlContext = 0x61c0;

cl_int GlInfo(const cl_context_properties* properties,
              cl_gl_context_info name,
              size_t size,
              void* value,
              size_t* sizeRet)
{
    return RuntimeTable()->clGetGLContextInfoKHR(properties, name, size, value, sizeRet);
}

// The properties an application gives: a GL context of the runtime's platform.
std::vector<cl_context_properties> GlProperties()
{
    return {CL_GL_CONTEXT_KHR, kGlContext, CL_CONTEXT_PLATFORM,
            reinterpret_cast<cl_context_properties>(RuntimePlatform()), 0};
}

void AnnounceGl(bool quellor, bool tarnix)
{
    SetEnv("QUELLOR_SHARING", quellor ? "cl_khr_gl_sharing" : "none");
    SetEnv("TARNIX_SHARING", tarnix ? "cl_khr_gl_sharing" : "none");
}

struct Announcement {
    const char* m_name;
    bool m_quellor;
    bool m_tarnix;
};

void PrintTo(const Announcement& announcement, std::ostream* out)
{
    *out << announcement.m_name;
}

class GlJoins : public ::testing::TestWithParam<Announcement> {};

TEST_P(GlJoins, DevicesAndCurrentDevice)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    AnnounceGl(GetParam().m_quellor, GetParam().m_tarnix);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    const std::vector<cl_device_id> tarnix = BackendDevices("tarnix");
    const std::vector<cl_device_id> expected =
        JoinedInMapOrder(GetParam().m_quellor ? BackendDevices("quellor") : std::vector<cl_device_id>{},
                         GetParam().m_tarnix ? tarnix : std::vector<cl_device_id>{});
    ResetCallLog();

    size_t size = 1;
    ASSERT_EQ(GlInfo(properties.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, expected.size() * sizeof(cl_device_id));
    std::vector<cl_device_id> devices(4);
    size = 1;
    ASSERT_EQ(GlInfo(properties.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, devices.size() * sizeof(cl_device_id),
                     devices.data(), &size),
              CL_SUCCESS);
    ASSERT_EQ(size, expected.size() * sizeof(cl_device_id));
    devices.resize(expected.size());
    EXPECT_EQ(devices, expected);
    EXPECT_EQ(CountCalls(log, "quellor clGetGLContextInfoKHR"), GetParam().m_quellor ? 2 : 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetGLContextInfoKHR"), GetParam().m_tarnix ? 2 : 0);

    // The current device comes from a GPU root device only: the CPU backend is never asked.
    ResetCallLog();
    cl_device_id current = nullptr;
    size = 1;
    ASSERT_EQ(GlInfo(properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, &size),
              CL_SUCCESS);
    EXPECT_EQ(size, GetParam().m_tarnix ? sizeof(cl_device_id) : 0u);
    EXPECT_EQ(current, GetParam().m_tarnix ? tarnix.at(0) : nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clGetGLContextInfoKHR"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetGLContextInfoKHR"), GetParam().m_tarnix ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         GlJoins,
                         ::testing::Values(Announcement{"Both", true, true},
                                           Announcement{"GpuOnly", false, true},
                                           Announcement{"CpuOnly", true, false},
                                           Announcement{"None", false, false}),
                         [](const ::testing::TestParamInfo<Announcement>& info) { return info.param.m_name; });

// Two GPU root devices of the GPU backend: the first asked fails, the next one answers.
TEST(GlContextInfo, CurrentDeviceMovesOnAfterAFailure)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    SetEnv("TARNIX_FAIL", "clGetGLContextInfoKHR=-1000@1");
    AnnounceGl(true, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    cl_device_id current = nullptr;
    size_t size = 0;
    ASSERT_EQ(GlInfo(properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, &size),
              CL_SUCCESS);
    EXPECT_EQ(current, BackendDevices("tarnix").at(0));
    EXPECT_EQ(size, sizeof(cl_device_id));
    // Both calls had the caller's size and buffer.
    const auto calls = ArgsOfCalls(log, "tarnix clGetGLContextInfoKHR");
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& args : calls) {
        ASSERT_EQ(args.size(), 5u);
        EXPECT_EQ(args[1], Arg(CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR));
        EXPECT_EQ(args[2], Arg(sizeof(current)));
        EXPECT_EQ(args[3], Arg(&current));
        EXPECT_NE(args[4], Arg(&size));  // the runtime's own size, written once one succeeded
    }
    EXPECT_EQ(CountCalls(log, "quellor clGetGLContextInfoKHR"), 0);
}

// Sub-devices are never preferred; when every preferred device fails the last failure is the answer.
TEST(GlContextInfo, CurrentDeviceGivesTheLastFailure)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    SetEnv("TARNIX_FAIL", "clGetGLContextInfoKHR=-1000@1,clGetGLContextInfoKHR=-1001@2");
    AnnounceGl(false, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    const cl_device_partition_property byCounts[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1, 1,
                                                     CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    cl_device_id subs[2] = {};
    ASSERT_EQ(clCreateSubDevices(gpu, byCounts, 2, subs, nullptr), CL_SUCCESS);
    ResetCallLog();
    cl_device_id current = nullptr;
    size_t size = 5;
    EXPECT_EQ(GlInfo(properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, &size), -1001);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clGetGLContextInfoKHR"), 2);
    for (cl_device_id sub : subs) EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
}

TEST(GlContextInfo, DevicesFillTheCallersBufferInOrderAndRefuseOneTooSmall)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    AnnounceGl(true, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    const std::vector<cl_device_id> expected = JoinedInMapOrder(BackendDevices("quellor"), BackendDevices("tarnix"));
    const std::vector<const char*> order = BackendsInMapOrder();
    const size_t firstBytes = BackendDevices(order[0]).size() * sizeof(cl_device_id);
    const cl_device_id sentinel = reinterpret_cast<cl_device_id>(uintptr_t{0x51});
    ResetCallLog();

    cl_device_id devices[4] = {nullptr, nullptr, nullptr, sentinel};
    size_t size = 0;
    ASSERT_EQ(GlInfo(properties.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, 3 * sizeof(cl_device_id), devices, &size),
              CL_SUCCESS);
    EXPECT_EQ(size, 3 * sizeof(cl_device_id));
    EXPECT_EQ(std::vector<cl_device_id>(devices, devices + 3), expected);
    EXPECT_EQ(devices[3], sentinel);
    // The second backend gets the space that remains, at the position after the first one's devices.
    const auto first = ArgsOfCalls(log, std::string(order[0]) + " clGetGLContextInfoKHR");
    const auto second = ArgsOfCalls(log, std::string(order[1]) + " clGetGLContextInfoKHR");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0][2], Arg(3 * sizeof(cl_device_id)));
    EXPECT_EQ(first[0][3], Arg(devices));
    EXPECT_EQ(second[0][2], Arg(3 * sizeof(cl_device_id) - firstBytes));
    EXPECT_EQ(second[0][3], Arg(reinterpret_cast<char*>(devices) + firstBytes));

    // One device too small: refused, nothing written past the buffer.
    cl_device_id small[3] = {nullptr, nullptr, sentinel};
    EXPECT_EQ(GlInfo(properties.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, 2 * sizeof(cl_device_id), small, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(small[2], sentinel);
}

// A failing backend ends the join with its status; the backends after it are not asked.
TEST(GlContextInfo, DevicesStopAtTheFirstFailure)
{
    SetEnv("QUELLOR_FAIL", "clGetGLContextInfoKHR=-1000");
    SetEnv("TARNIX_FAIL", "clGetGLContextInfoKHR=-1001");
    AnnounceGl(true, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    const std::vector<const char*> order = BackendsInMapOrder();
    size_t size = 0;
    EXPECT_EQ(GlInfo(properties.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, 0, nullptr, &size),
              std::string(order[0]) == "quellor" ? -1000 : -1001);
    EXPECT_EQ(CountCalls(log, std::string(order[0]) + " clGetGLContextInfoKHR"), 1);
    EXPECT_EQ(CountCalls(log, std::string(order[1]) + " clGetGLContextInfoKHR"), 0);
}

// Each backend gets a copy of the properties naming its own platform (the stand-ins refuse
// any other); the caller's list is left as it was.
TEST(GlContextInfo, BackendGetsACopyNamingItsOwnPlatform)
{
    AnnounceGl(false, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> properties = GlProperties();
    const std::vector<cl_context_properties> before = properties;
    cl_device_id current = nullptr;
    ASSERT_EQ(GlInfo(properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(properties, before);
    const auto calls = ArgsOfCalls(log, "tarnix clGetGLContextInfoKHR");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0][0], Arg(properties.data()));
    EXPECT_NE(calls[0][0], Arg(static_cast<void*>(nullptr)));

    // Without a platform property the list is passed on as well; without a GL context the
    // backend's own refusal is the answer.
    const cl_context_properties noPlatform[] = {CL_GL_CONTEXT_KHR, kGlContext, 0};
    EXPECT_EQ(GlInfo(noPlatform, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, nullptr), CL_SUCCESS);
    const cl_context_properties noGlContext[] = {CL_CONTEXT_PLATFORM,
                                                 reinterpret_cast<cl_context_properties>(RuntimePlatform()), 0};
    EXPECT_EQ(GlInfo(noGlContext, CL_DEVICES_FOR_GL_CONTEXT_KHR, sizeof(current), &current, nullptr),
              CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR);
    EXPECT_EQ(GlInfo(nullptr, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, nullptr),
              CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR);
}

TEST(GlContextInfo, RefusalsComeBeforeAnyBackendCall)
{
    AnnounceGl(true, true);
    const std::string log = EnableCallLog();
    const std::vector<cl_context_properties> good = GlProperties();
    const cl_context_properties foreign[] = {CL_GL_CONTEXT_KHR, kGlContext, CL_CONTEXT_PLATFORM,
                                             reinterpret_cast<cl_context_properties>(BackendPlatformOf("tarnix")), 0};
    const cl_context_properties shareGroup[] = {CL_CGL_SHAREGROUP_KHR, kGlContext, 0};
    const cl_context_properties twice[] = {CL_GL_CONTEXT_KHR, kGlContext, CL_GL_CONTEXT_KHR, kGlContext, 0};
    const cl_context_properties unknownKey[] = {0x7777, 1, 0};
    ResetCallLog();
    cl_device_id device = nullptr;
    size_t size = 0;
    struct Case {
        const char* m_what;
        const cl_context_properties* m_properties;
        cl_gl_context_info m_name;
        void* m_value;
        size_t* m_sizeRet;
        cl_int m_status;
    };
    const Case cases[] = {
        {"nowhere to answer", good.data(), CL_DEVICES_FOR_GL_CONTEXT_KHR, nullptr, nullptr, CL_INVALID_VALUE},
        {"a backend's platform", foreign, CL_DEVICES_FOR_GL_CONTEXT_KHR, &device, &size, CL_INVALID_PLATFORM},
        {"a CGL share group", shareGroup, CL_DEVICES_FOR_GL_CONTEXT_KHR, &device, &size, CL_INVALID_OPERATION},
        {"a key twice", twice, CL_DEVICES_FOR_GL_CONTEXT_KHR, &device, &size, CL_INVALID_PROPERTY},
        {"an unknown key", unknownKey, CL_DEVICES_FOR_GL_CONTEXT_KHR, &device, &size, CL_INVALID_PROPERTY},
        {"an unknown question", good.data(), 0x2008, &device, &size, CL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GlInfo(c.m_properties, c.m_name, sizeof(device), c.m_value, c.m_sizeRet), c.m_status) << c.m_what;
    }
    EXPECT_EQ(CountAllCalls(log), 0);
    EXPECT_EQ(device, nullptr);
}

// An unknown question is refused also when no backend shares.
TEST(GlContextInfo, UnknownQuestionIsRefusedWithoutSharingBackend)
{
    AnnounceGl(false, false);
    const std::vector<cl_context_properties> properties = GlProperties();
    size_t size = 3;
    EXPECT_EQ(GlInfo(properties.data(), 0x2008, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 3u);
}

TEST(GlSyncEvent, SharedContextsRefusePassThroughContextsForward)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    const cl_device_id both[] = {cpu, gpu};
    cl_int status = 1;
    cl_context shared = clCreateContext(nullptr, 2, both, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_context passThrough = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_GLsync sync = reinterpret_cast<cl_GLsync>(uintptr_t{0x5c});
    ResetCallLog();

    for (cl_context context : {shared, static_cast<cl_context>(nullptr)}) {
        status = 1;
        EXPECT_EQ(clCreateEventFromGLsyncKHR(context, sync, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_CONTEXT);
    }
    EXPECT_EQ(clCreateEventFromGLsyncKHR(shared, sync, nullptr), nullptr);
    EXPECT_EQ(CountAllCalls(log), 0);
    // The backend's own context goes to the backend, as the ICD loader would send it.
    status = 1;
    EXPECT_EQ(clCreateEventFromGLsyncKHR(passThrough, sync, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateEventFromGLsyncKHR", passThrough), 1);

    EXPECT_EQ(clReleaseContext(passThrough), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(shared), CL_SUCCESS);
}

}  // namespace
