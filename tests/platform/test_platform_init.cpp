// Platform initialization in front of the stand-ins: the backends found, every failure row
// of initialization, the patched device slots and concurrent first calls.
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform_test_support.h"

using namespace platform_test;

namespace {

int CountDevices(cl_device_type type)
{
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return 0;
    return static_cast<int>(count);
}

TEST(PlatformInit, BothBackendsGiveOnePlatform)
{
    const std::string log = EnableCallLog();
    cl_uint count = 0;
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    ASSERT_NE(platform, nullptr);
    // The platform handle dispatches through the runtime's table, whose every slot is filled
    // (the ICD loader calls any of them on a runtime handle without checking).
    void* const* table = *reinterpret_cast<void* const* const*>(platform);
    EXPECT_EQ(table[0], RuntimeExport("clGetPlatformIDs"));
    EXPECT_EQ(table[143], RuntimeExport("clSetDefaultDeviceCommandQueue"));
    EXPECT_EQ(std::count_if(table, table + kCrtSlotCount, [](void* slot) { return slot != nullptr; }), kCrtSlotCount);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 1);

    // A second call loads and asks nothing again.
    const size_t linesBefore = ReadLines(log).size();
    cl_platform_id again = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &again, nullptr), CL_SUCCESS);
    EXPECT_EQ(again, platform);
    EXPECT_EQ(ReadLines(log).size(), linesBefore);
}

TEST(PlatformInit, InvalidArgumentsRefusedBeforeInitialization)
{
    const std::string log = EnableCallLog();
    cl_platform_id platform = nullptr;
    EXPECT_EQ(clGetPlatformIDs(0, &platform, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformIDs(1, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_TRUE(ReadLines(log).empty());
    cl_uint count = 7;
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

// Initialization fails as a whole; the failure is kept (no second attempt).
void ExpectInitializationFails()
{
    KeepStandinsLoadedUnderAsan();
    cl_platform_id platform = nullptr;
    cl_uint count = 5;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, &count), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(platform, nullptr);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_OUT_OF_HOST_MEMORY);
    cl_uint devices = 9;
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(devices, 0u);
    // The platform's fixed answers still come without a crash.
    EXPECT_EQ(PlatformString(nullptr, CL_PLATFORM_NAME), "Valmo(R) OpenCL");
}

TEST(PlatformInit, UnrecognizedVersionFailsInitialization)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 3.0 Quellor stand-in");
    ExpectInitializationFails();
}

TEST(PlatformInit, BackendWithoutDevicesFailsInitialization)
{
    SetEnv("TARNIX_DEVICES", "none");
    ExpectInitializationFails();
}

TEST(PlatformInit, FailingDeviceQueryFailsAfterRemainingBackends)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_FAIL", "clGetDeviceInfo=-5");
    ExpectInitializationFails();
    // The GPU backend was still enumerated after the CPU device query failed.
    EXPECT_GE(CountCalls(log, "tarnix clGetDeviceIDs"), 2);
}

TEST(PlatformInit, FailingExtensionQueryFailsAtOnce)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_FAIL", "clGetPlatformInfo=-5@1");
    ExpectInitializationFails();
    // Fatal: the GPU backend is never asked.
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformInfo"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceIDs"), 0);
}

TEST(PlatformInit, FailingDeviceListFailsAtOnce)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_FAIL", "clGetDeviceIDs=-5@2");
    ExpectInitializationFails();
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceIDs"), 0);
}

// Keeps both stand-ins loaded after the runtime unloads them, so a test can look at their
// tables once initialization has failed.
void KeepStandinsLoaded()
{
    for (const char* name : {"libquellor64.so", "libtarnix64.so"}) {
        dlopen((std::string(PLATFORM_LIB_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
}

// One failure of the initialization table; each row runs in a process of its own.
struct InitFailure {
    const char* m_variable;
    const char* m_value;
    // The GPU backend (second in the list) is still reached: the failure happened inside the
    // device loop of the CPU backend, or in the GPU backend itself.
    bool m_gpuReached;
};

void PrintTo(const InitFailure& failure, std::ostream* out)
{
    *out << failure.m_variable << "=" << failure.m_value;
}

class InitFailureRow : public ::testing::TestWithParam<InitFailure> {};

TEST_P(InitFailureRow, FailsInitializationAsAWhole)
{
    const std::string log = EnableCallLog();
    SetEnv(GetParam().m_variable, GetParam().m_value);
    ExpectInitializationFails();
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformIDs") > 0, GetParam().m_gpuReached);
}

// Platform queries of the CPU backend, in order: extension size and text, ICD suffix size
// and text, version; then the device count and list, then per device the execution
// capabilities and the type.
INSTANTIATE_TEST_SUITE_P(Rows,
                         InitFailureRow,
                         ::testing::Values(InitFailure{"QUELLOR_FAIL", "clGetPlatformInfo=-5@2", false},
                                           InitFailure{"QUELLOR_FAIL", "clGetPlatformInfo=-5@3", false},
                                           InitFailure{"QUELLOR_FAIL", "clGetPlatformInfo=-5@4", false},
                                           InitFailure{"QUELLOR_FAIL", "clGetPlatformInfo=-5@5", false},
                                           InitFailure{"QUELLOR_FAIL", "clGetDeviceIDs=-5@1", false},
                                           InitFailure{"QUELLOR_FAIL", "clGetDeviceInfo=-5@2", true},
                                           InitFailure{"TARNIX_FAIL", "clGetPlatformInfo=-5@1", true},
                                           InitFailure{"TARNIX_PLATFORM_VERSION", "OpenCL 2.2 gpu", true},
                                           InitFailure{"TARNIX_DEVICES", "none", true}),
                         [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST(PlatformInit, NoBackendPlatformAtAllFailsInitialization)
{
    SetEnv("QUELLOR_HIDE_ICD_ENTRY", "1");
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    ExpectInitializationFails();
}

TEST(PlatformInit, EmptyBackendQuerySlotsFailInitialization)
{
    // The device query slot of the GPU backend is empty: its devices cannot be recorded.
    EmptyStandinSlots("tarnix", {3});
    ExpectInitializationFails();
}

TEST(PlatformInit, DevicesNotReachedByTheFailedLoopAreStillPatched)
{
    KeepStandinsLoaded();
    SetEnv("QUELLOR_DEVICES", "cpu,cpu");
    SetEnv("QUELLOR_FAIL", "clGetDeviceInfo=-5@1");
    ExpectInitializationFails();
    cl_platform_id quellor = BackendPlatformOf("quellor");
    ASSERT_NE(quellor, nullptr);
    const std::vector<cl_device_id> devices = BackendDevicesOf(quellor);
    ASSERT_EQ(devices.size(), 2u);
    for (cl_device_id device : devices) {
        void* const* table = *reinterpret_cast<void* const* const*>(device);
        EXPECT_EQ(table[3], RuntimeExport("clGetDeviceInfo"));
        EXPECT_EQ(table[95], RuntimeExport("clReleaseDevice"));
    }
}

TEST(PlatformInit, DeviceListShorterThanItsCountRecordsTheListedDevices)
{
    // The backend counts two devices, then lists one: the array slot it leaves unwritten
    // must be neither recorded nor patched.
    SetEnv("QUELLOR_DEVICES", "cpu,cpu");
    SetEnv("QUELLOR_LATER_DEVICE_COUNT", "1");
    ASSERT_NE(RuntimePlatform(), nullptr);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 2);
    const std::vector<cl_device_id> listed = BackendDevicesOf(BackendPlatformOf("quellor"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(RuntimeDevices(CL_DEVICE_TYPE_CPU), listed);
    EXPECT_EQ(TypeOf(listed[0]), static_cast<cl_device_type>(CL_DEVICE_TYPE_CPU));
}

TEST(PlatformInit, BackendWithoutIcdEntryIsSkipped)
{
    KeepStandinsLoadedUnderAsan();
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    cl_platform_id platform = RuntimePlatform();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 0);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1);
}

TEST(PlatformInit, BackendWhoseFunctionLookupFailsIsSkipped)
{
    // The GPU backend's clGetExtensionFunctionAddress finds nothing: no platform entry, so
    // the backend is not loaded and never asked for its platform.
    SetEnv("TARNIX_FAIL", "clGetExtensionFunctionAddress=-5");
    KeepStandinsLoadedUnderAsan();
    const std::string log = EnableCallLog();
    ASSERT_NE(RuntimePlatform(), nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clGetExtensionFunctionAddress"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformIDs"), 0);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 0);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1);
}

TEST(PlatformInit, BackendWhosePlatformQueryFailsIsSkipped)
{
    SetEnv("TARNIX_FAIL", "clGetPlatformIDs=-1001");
    KeepStandinsLoadedUnderAsan();
    const std::string log = EnableCallLog();
    ASSERT_NE(RuntimePlatform(), nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformIDs"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformInfo"), 0);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 0);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1);
}

TEST(PlatformInit, MissingCpuLibraryLeavesGpuPlatform)
{
    UseRegistryCpuPath(TempPath("no-such-directory"));
    cl_platform_id platform = RuntimePlatform();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 1);
    EXPECT_EQ(BackendPlatformOf("quellor"), nullptr);  // the CPU stand-in was never loaded
    // The platform answers with the GPU backend's extensions alone.
    EXPECT_NE(PlatformString(platform, CL_PLATFORM_EXTENSIONS).find("cl_khr_gl_sharing"), std::string::npos);
}

TEST(PlatformInit, CpuLibraryWithoutLookupExportFailsInitialization)
{
    // cpu_path/bin/x64/libquellor64.so exports nothing the runtime looks for.
    std::string directory = NO_LOOKUP_BACKEND_DIR;
    const std::string suffix = "/bin/x64";
    ASSERT_EQ(directory.compare(directory.size() - suffix.size(), suffix.size(), suffix), 0);
    UseRegistryCpuPath(directory.substr(0, directory.size() - suffix.size()));
    const std::string log = EnableCallLog();
    ExpectInitializationFails();
    EXPECT_TRUE(ReadLines(log).empty());  // the GPU backend is never reached
}

TEST(PlatformInit, DeviceSlotsArePatchedAndSavedCopyReachesBackend)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    void* runtimeDeviceInfo = RuntimeExport("clGetDeviceInfo");
    ASSERT_NE(runtimeDeviceInfo, nullptr);
    const struct {
        int m_slot;
        const char* m_name;
    } patched[] = {{3, "clGetDeviceInfo"}, {4, "clCreateContext"},  {93, "clCreateSubDevices"},
                   {94, "clRetainDevice"}, {95, "clReleaseDevice"}, {140, "clGetDeviceAndHostTimer"},
                   {141, "clGetHostTimer"}};
    for (const char* base : {"quellor", "tarnix"}) {
        cl_platform_id backend = BackendPlatformOf(base);
        ASSERT_NE(backend, nullptr) << base;
        for (cl_device_id device : BackendDevicesOf(backend)) {
            void* const* table = *reinterpret_cast<void* const* const*>(device);
            for (const auto& row : patched) EXPECT_EQ(table[row.m_slot], RuntimeExport(row.m_name)) << row.m_name;
            // Platform slots stay the backend's own.
            EXPECT_NE(table[1], RuntimeExport("clGetPlatformInfo"));
            EXPECT_NE(table[2], RuntimeExport("clGetDeviceIDs"));

            // A call through the patched slot (as the ICD loader makes it) reaches the
            // runtime, which reaches the backend's own function through its saved copy.
            const int before = CountCalls(log, std::string(base) + " clGetDeviceInfo", device);
            cl_device_type type = 0;
            ASSERT_EQ(IcdOf(device)->clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
            EXPECT_EQ(CountCalls(log, std::string(base) + " clGetDeviceInfo", device), before + 1);
            cl_platform_id reported = nullptr;
            ASSERT_EQ(IcdOf(device)->clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof(reported), &reported, nullptr),
                      CL_SUCCESS);
            EXPECT_EQ(reported, RuntimePlatform());
        }
    }
}

TEST(PlatformInit, BackendCallingBackDuringInitializationFindsNoPlatform)
{
    // The CPU backend calls the runtime's clGetPlatformIDs from inside its own platform query,
    // on the initializing thread, while the runtime walks its backend list.
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_CALL_BACK_PLATFORM_IDS", std::string(PLATFORM_LIB_DIR) + "/libvalmo_opencl.so");
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    ASSERT_NE(platform, nullptr);

    // The nested call was answered as if no platform were available ...
    using Answer = cl_int (*)(cl_uint*, cl_platform_id*);
    auto answer = reinterpret_cast<Answer>(StandinSymbol("quellor", "StandinCallBackAnswer"));
    ASSERT_NE(answer, nullptr);
    cl_uint nestedCount = 5;
    cl_platform_id nestedPlatform = platform;
    EXPECT_EQ(answer(&nestedCount, &nestedPlatform), CL_PLATFORM_NOT_FOUND_KHR);
    EXPECT_EQ(nestedCount, 0u);
    EXPECT_EQ(nestedPlatform, nullptr);

    // ... and the outer initialization went on once: each backend loaded and asked once.
    EXPECT_EQ(CountCalls(log, "quellor clGetPlatformIDs"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformIDs"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetDeviceIDs"), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceIDs"), 2);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 2);
    cl_platform_id again = nullptr;
    EXPECT_EQ(clGetPlatformIDs(1, &again, nullptr), CL_SUCCESS);
    EXPECT_EQ(again, platform);
}

TEST(PlatformInit, ConcurrentFirstCallsBuildOnePlatform)
{
    const std::string log = EnableCallLog();
    constexpr int kThreads = 8;
    cl_platform_id platforms[kThreads] = {};
    cl_int status[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { status[i] = clGetPlatformIDs(1, &platforms[i], nullptr); });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(status[i], CL_SUCCESS);
        EXPECT_EQ(platforms[i], platforms[0]);
    }
    ASSERT_NE(platforms[0], nullptr);
    // One platform query and one device enumeration (count, then list) per backend.
    EXPECT_EQ(CountCalls(log, "quellor clGetPlatformIDs"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clGetPlatformIDs"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetDeviceIDs"), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceIDs"), 2);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 2);
}

// Entry points that need no handle from initialization, called while another thread
// initializes the platform: they must neither see a half-built platform nor use records
// that a failing initialization tears down.
void CallsWithoutPlatform()
{
    cl_uint count = 0;
    clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
    char text[2048];
    clGetPlatformInfo(nullptr, CL_PLATFORM_EXTENSIONS, sizeof(text), text, nullptr);
    clGetPlatformInfo(nullptr, CL_PLATFORM_VERSION, sizeof(text), text, nullptr);
    cl_ulong resolution = 0;
    clGetPlatformInfo(nullptr, CL_PLATFORM_HOST_TIMER_RESOLUTION, sizeof(resolution), &resolution, nullptr);
    clGetExtensionFunctionAddressForPlatform(nullptr, "GetCRTInfo");
    clUnloadCompiler();
}

void RaceWithInitialization(bool initializationFails)
{
    KeepStandinsLoaded();
    // The CPU backend's devices enter the device map before the GPU backend fails.
    if (initializationFails) SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.2 gpu");
    constexpr int kCallers = 6;
    std::atomic<bool> start{false};
    std::atomic<bool> initialized{false};
    cl_int status = CL_SUCCESS;
    std::vector<std::thread> threads;
    for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&] {
            while (!start.load()) std::this_thread::yield();
            while (!initialized.load()) CallsWithoutPlatform();
            CallsWithoutPlatform();
        });
    }
    start.store(true);
    cl_platform_id platform = nullptr;
    status = clGetPlatformIDs(1, &platform, nullptr);
    initialized.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(status, initializationFails ? CL_OUT_OF_HOST_MEMORY : CL_SUCCESS);
    if (!initializationFails) {
        EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 2);
        EXPECT_NE(PlatformString(platform, CL_PLATFORM_EXTENSIONS).find("cl_khr_icd"), std::string::npos);
    }
}

TEST(PlatformInit, FirstCallsRacingWithSuccessfulInitialization)
{
    RaceWithInitialization(false);
}

TEST(PlatformInit, FirstCallsRacingWithFailingInitialization)
{
    RaceWithInitialization(true);
}

}  // namespace
