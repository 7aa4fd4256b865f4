// The Direct3D 10, Direct3D 11, DX9 media adapter and DX9 (vendor) device queries: which
// backends are asked, how their answers are joined, and what each refuses before asking.
#include <thread>

#include "interop_test_support.h"

using namespace interop_test;

namespace {

using D3dQueryFn = cl_int (*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);
using AdapterQueryFn = cl_int (*)(cl_platform_id, cl_uint, cl_uint*, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);

// What the queries are asked about; the runtime passes it on unread.
void* const kObject = reinterpret_cast<void*>(uintptr_t{0x5eed0});
constexpr cl_uint kSource = 0x4010;    // CL_D3D10_DEVICE_KHR, CL_D3D11_DEVICE_KHR
cl_uint g_adapterTypes[1] = {0x2020};  // CL_ADAPTER_D3D9_KHR

cl_int AskD3d10(cl_platform_id platform, cl_uint set, cl_uint entries, cl_device_id* devices, cl_uint* count)
{
    return Exported<D3dQueryFn>("clGetDeviceIDsFromD3D10KHR")(platform, kSource, kObject, set, entries, devices, count);
}
cl_int AskD3d11(cl_platform_id platform, cl_uint set, cl_uint entries, cl_device_id* devices, cl_uint* count)
{
    return Exported<D3dQueryFn>("clGetDeviceIDsFromD3D11KHR")(platform, kSource, kObject, set, entries, devices, count);
}
cl_int AskDx9Adapter(cl_platform_id platform, cl_uint set, cl_uint entries, cl_device_id* devices, cl_uint* count)
{
    return Exported<AdapterQueryFn>("clGetDeviceIDsFromDX9MediaAdapterKHR")(platform, 1, g_adapterTypes, kObject, set,
                                                                            entries, devices, count);
}
cl_int AskDx9Valmo(cl_platform_id platform, cl_uint set, cl_uint entries, cl_device_id* devices, cl_uint* count)
{
    return Extension<D3dQueryFn>("clGetDeviceIDsFromDX9VALMO")(platform, kSource, kObject, set, entries, devices,
                                                               count);
}

std::vector<std::string> D3dArgs()
{
    return {Arg(kSource), Arg(kObject)};
}
std::vector<std::string> AdapterArgs()
{
    return {Arg(1u), Arg(g_adapterTypes), Arg(kObject)};
}

struct DeviceQuery {
    const char* m_name;
    const char* m_extension;
    const char* m_call;  // the backend call in the call log
    cl_uint m_preferred;
    cl_uint m_all;
    bool m_needsOpenCl12;
    bool m_callerCountToBackend;  // the preferred backend writes the caller's count itself
    cl_int (*m_ask)(cl_platform_id, cl_uint, cl_uint, cl_device_id*, cl_uint*);
    std::vector<std::string> (*m_passedOn)();  // the caller's arguments between platform and set
};

void PrintTo(const DeviceQuery& query, std::ostream* out)
{
    *out << query.m_name;
}

const DeviceQuery kQueries[] = {
    {"D3D10", "cl_khr_d3d10_sharing", "clGetDeviceIDsFromD3D10KHR", 0x4012, 0x4013, false, true, AskD3d10, D3dArgs},
    {"D3D11", "cl_khr_d3d11_sharing", "clGetDeviceIDsFromD3D11KHR", 0x401B, 0x401C, true, true, AskD3d11, D3dArgs},
    {"DX9MediaAdapter", "cl_khr_dx9_media_sharing", "clGetDeviceIDsFromDX9MediaAdapterKHR", 0x2023, 0x2024, true, true,
     AskDx9Adapter, AdapterArgs},
    {"DX9Valmo", "cl_valmo_dx9_media_sharing", "clGetDeviceIDsFromDX9VALMO", 0x4024, 0x4025, false, false, AskDx9Valmo,
     D3dArgs},
};

class DeviceQueries : public ::testing::TestWithParam<DeviceQuery> {
protected:
    // Which stand-ins announce the query's extension.
    void Announce(bool quellor, bool tarnix)
    {
        SetEnv("QUELLOR_SHARING", quellor ? GetParam().m_extension : "none");
        SetEnv("TARNIX_SHARING", tarnix ? GetParam().m_extension : "none");
    }
    cl_int Ask(cl_uint set, cl_uint entries, cl_device_id* devices, cl_uint* count)
    {
        return GetParam().m_ask(RuntimePlatform(), set, entries, devices, count);
    }
    std::string Call(const char* base) const { return std::string(base) + " " + GetParam().m_call; }
    // The arguments a backend call must have received.
    std::vector<std::string> Expected(const char* base,
                                      cl_uint set,
                                      cl_uint room,
                                      const void* devices,
                                      const std::string& count) const
    {
        std::vector<std::string> args = {Arg(BackendPlatformOf(base))};
        for (const std::string& arg : GetParam().m_passedOn()) args.push_back(arg);
        for (const std::string& arg : {Arg(set), Arg(room), Arg(devices), count}) args.push_back(arg);
        return args;
    }
};

TEST_P(DeviceQueries, PreferredSetAsksOnlyTheGpuBackend)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    Announce(true, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    ResetCallLog();
    cl_device_id devices[3] = {};
    cl_uint count = 0;
    ASSERT_EQ(Ask(GetParam().m_preferred, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(devices[0], BackendDevices("tarnix").at(0));
    EXPECT_EQ(devices[1], nullptr);
    EXPECT_EQ(CountCalls(log, Call("quellor")), 0);
    const auto calls = ArgsOfCalls(log, Call("tarnix"));
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<std::string> expected = Expected("tarnix", GetParam().m_preferred, 3, devices, Arg(&count));
    if (GetParam().m_callerCountToBackend) {
        EXPECT_EQ(calls[0], expected);
    } else {
        // The backend writes the runtime's running total, which then reaches the caller.
        EXPECT_EQ(calls[0], Expected("tarnix", GetParam().m_preferred, 3, devices, calls[0].back()));
        EXPECT_NE(calls[0].back(), Arg(&count));
    }

    // A count-only question asks the same backend once more.
    count = 0;
    ASSERT_EQ(Ask(GetParam().m_preferred, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(CountCalls(log, Call("tarnix")), 2);
    EXPECT_EQ(CountCalls(log, Call("quellor")), 0);
}

// Without a GPU in the platform the first root device of a sharing backend is preferred.
TEST_P(DeviceQueries, PreferredSetWithoutGpuTakesTheFirstRootDevice)
{
    SetEnv("TARNIX_DEVICES", "cpu");
    Announce(true, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    ResetCallLog();
    cl_uint count = 0;
    ASSERT_EQ(Ask(GetParam().m_preferred, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    const std::vector<const char*> order = BackendsInMapOrder();
    EXPECT_EQ(CountCalls(log, Call(order[0])), 1);
    EXPECT_EQ(CountCalls(log, Call(order[1])), 0);
}

// A platform with a GPU prefers only GPU devices: a sharing CPU backend is never chosen.
TEST_P(DeviceQueries, PreferredSetWithOnlyTheCpuBackendSharingFindsNoDevice)
{
    Announce(true, false);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    ResetCallLog();
    cl_device_id device = nullptr;
    cl_uint count = 7;
    EXPECT_EQ(Ask(GetParam().m_preferred, 1, &device, &count), CL_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(CountAllCalls(log), 0);
    // The all set still asks it.
    EXPECT_EQ(Ask(GetParam().m_all, 1, &device, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(device, BackendDevices("quellor").at(0));
}

TEST_P(DeviceQueries, AllSetJoinsTheBackendsInMapOrder)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    Announce(true, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const std::vector<cl_device_id> joined = JoinedInMapOrder(BackendDevices("quellor"), BackendDevices("tarnix"));
    ASSERT_EQ(joined.size(), 3u);
    const std::vector<const char*> order = BackendsInMapOrder();
    const cl_uint firstCount = static_cast<cl_uint>(BackendDevices(order[0]).size());

    ResetCallLog();
    cl_uint count = 0;
    ASSERT_EQ(Ask(GetParam().m_all, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(CountCalls(log, Call("quellor")), 1);
    EXPECT_EQ(CountCalls(log, Call("tarnix")), 1);

    // Each backend writes after the devices before it, with the room that remains.
    ResetCallLog();
    cl_device_id devices[4] = {};
    const cl_device_id sentinel = reinterpret_cast<cl_device_id>(uintptr_t{0x51});
    devices[3] = sentinel;
    count = 0;
    ASSERT_EQ(Ask(GetParam().m_all, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::vector<cl_device_id>(devices, devices + 3), joined);
    EXPECT_EQ(devices[3], sentinel);
    const auto first = ArgsOfCalls(log, Call(order[0]));
    const auto second = ArgsOfCalls(log, Call(order[1]));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Every argument as expected but the count, which is the runtime's own for each backend.
    std::vector<std::string> earlier = Expected(order[0], GetParam().m_all, 3, devices, first[0].back());
    std::vector<std::string> later =
        Expected(order[1], GetParam().m_all, 3 - firstCount, devices + firstCount, second[0].back());
    EXPECT_EQ(first[0], earlier);
    EXPECT_EQ(second[0], later);
    EXPECT_NE(first[0].back(), Arg(&count));
    EXPECT_NE(second[0].back(), Arg(&count));

    // One device too small: refused, and nothing written past the caller's array.
    cl_device_id small[3] = {nullptr, nullptr, sentinel};
    count = 0;
    EXPECT_EQ(Ask(GetParam().m_all, 2, small, &count), CL_INVALID_VALUE);
    EXPECT_EQ(small[2], sentinel);
    // The devices counted so far: all three when the first backend left room for the second.
    EXPECT_EQ(count, firstCount < 2 ? 3u : firstCount);
}

TEST_P(DeviceQueries, AllSetWithRoomForOneOfTwoDevicesIsRefused)
{
    Announce(true, true);
    RuntimePlatform();
    const cl_device_id sentinel = reinterpret_cast<cl_device_id>(uintptr_t{0x51});
    cl_device_id devices[2] = {nullptr, sentinel};
    cl_uint count = 0;
    EXPECT_EQ(Ask(GetParam().m_all, 1, devices, &count), CL_INVALID_VALUE);
    EXPECT_EQ(devices[0], JoinedInMapOrder(BackendDevices("quellor"), BackendDevices("tarnix")).at(0));
    EXPECT_EQ(devices[1], sentinel);
}

// Only the GPU backend announces the extension: its answer exactly, in its own order.
TEST_P(DeviceQueries, AllSetOfOneSharingBackendIsItsAnswer)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    SetEnv("TARNIX_SHARING_DEVICES", "1,0");
    Announce(false, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const std::vector<cl_device_id> tarnix = BackendDevices("tarnix");
    ResetCallLog();
    cl_device_id devices[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(Ask(GetParam().m_all, 2, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(devices[0], tarnix.at(1));
    EXPECT_EQ(devices[1], tarnix.at(0));
    EXPECT_EQ(CountCalls(log, Call("tarnix")), 1);
    EXPECT_EQ(CountCalls(log, Call("quellor")), 0);
}

TEST_P(DeviceQueries, NoSharingBackendAnswersNoDeviceWithoutAsking)
{
    // Names that merely resemble the extension do not announce it.
    SetEnv("QUELLOR_SHARING", std::string(GetParam().m_extension) + "_ext");
    SetEnv("TARNIX_SHARING", std::string("x") + GetParam().m_extension);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    ResetCallLog();
    for (cl_uint set : {GetParam().m_preferred, GetParam().m_all}) {
        cl_device_id device = nullptr;
        cl_uint count = 5;
        EXPECT_EQ(Ask(set, 1, &device, &count), CL_SUCCESS) << set;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_EQ(CountAllCalls(log), 0);
}

// A backend's sub-devices are entries of the device map too; the backend is asked once.
TEST_P(DeviceQueries, SubDevicesDoNotRepeatTheirBackend)
{
    Announce(false, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    const cl_device_partition_property byCounts[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1, 1,
                                                     CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    cl_device_id subs[2] = {};
    ASSERT_EQ(clCreateSubDevices(gpu, byCounts, 2, subs, nullptr), CL_SUCCESS);
    ResetCallLog();
    cl_device_id devices[3] = {};
    cl_uint count = 0;
    ASSERT_EQ(Ask(GetParam().m_all, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(devices[0], gpu);
    EXPECT_EQ(CountCalls(log, Call("tarnix")), 1);
    ASSERT_EQ(Ask(GetParam().m_preferred, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, Call("tarnix")), 2);
    for (cl_device_id sub : subs) EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
}

TEST_P(DeviceQueries, RefusalsComeBeforeAnyBackendCall)
{
    Announce(true, true);
    const std::string log = EnableCallLog();
    const cl_platform_id platform = RuntimePlatform();
    const cl_platform_id backend = BackendPlatformOf("tarnix");
    const cl_uint all = GetParam().m_all;
    ResetCallLog();
    cl_device_id device = nullptr;
    cl_uint count = 0;
    struct Case {
        const char* m_what;
        cl_platform_id m_platform;
        cl_uint m_set;
        cl_uint m_entries;
        cl_device_id* m_devices;
        cl_uint* m_count;
        cl_int m_status;
    };
    const Case cases[] = {
        {"no platform", nullptr, all, 1, &device, &count, CL_INVALID_PLATFORM},
        {"a backend's platform", backend, all, 1, &device, &count, CL_INVALID_PLATFORM},
        {"devices without room", platform, all, 0, &device, &count, CL_INVALID_VALUE},
        {"neither devices nor count", platform, all, 1, nullptr, nullptr, CL_INVALID_VALUE},
        {"another query's set", platform, 0x4026, 1, &device, &count, CL_INVALID_VALUE},
        {"set 0", platform, 0, 0, nullptr, &count, CL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetParam().m_ask(c.m_platform, c.m_set, c.m_entries, c.m_devices, c.m_count), c.m_status) << c.m_what;
    }
    EXPECT_EQ(CountAllCalls(log), 0);
    EXPECT_EQ(device, nullptr);
}

// An unknown set is never a valid question, also when no backend shares.
TEST_P(DeviceQueries, UnknownSetIsRefusedWithoutSharingBackend)
{
    Announce(false, false);
    cl_uint count = 3;
    EXPECT_EQ(Ask(GetParam().m_all + 0x100, 0, nullptr, &count), CL_INVALID_VALUE);
    EXPECT_EQ(count, 3u);
}

TEST_P(DeviceQueries, BackendStatusIsTheAnswer)
{
    SetEnv("TARNIX_FAIL", std::string(GetParam().m_call) + "=-1000");
    Announce(true, true);
    RuntimePlatform();
    cl_uint count = 9;
    EXPECT_EQ(Ask(GetParam().m_preferred, 0, nullptr, &count), -1000);
    // The all set stops at the failing backend, with the devices counted before it.
    count = 9;
    EXPECT_EQ(Ask(GetParam().m_all, 0, nullptr, &count), -1000);
    EXPECT_EQ(count, BackendsInMapOrder()[0] == std::string("quellor") ? 1u : 0u);
}

// Below OpenCL 1.2 the Direct3D 11 and DX9 media adapter queries do not exist; the refusal
// leaves the device-map lock free for other threads.
TEST_P(DeviceQueries, OpenCl11Platform)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 cpu");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 gpu");
    Announce(true, true);
    const std::string log = EnableCallLog();
    RuntimePlatform();
    ResetCallLog();
    cl_uint count = 0;
    if (GetParam().m_needsOpenCl12) {
        EXPECT_EQ(Ask(GetParam().m_all, 0, nullptr, &count), CL_INVALID_DEVICE);
        // The version is checked before anything else.
        EXPECT_EQ(GetParam().m_ask(nullptr, 0, 0, nullptr, nullptr), CL_INVALID_DEVICE);
        EXPECT_EQ(CountAllCalls(log), 0);
    } else {
        EXPECT_EQ(Ask(GetParam().m_all, 0, nullptr, &count), CL_SUCCESS);
        EXPECT_EQ(count, 2u);
    }
    std::thread other([] { EXPECT_EQ(RuntimeDevices().size(), 2u); });
    other.join();
}

INSTANTIATE_TEST_SUITE_P(Queries,
                         DeviceQueries,
                         ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<DeviceQuery>& info) { return info.param.m_name; });

}  // namespace
