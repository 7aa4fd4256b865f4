// Programs from binaries on shared contexts: binaries read back from a built program and
// built again on a new context, one backend call per backend with its own devices, binary
// status at the caller's positions, refused binaries and bad arguments.
#include <utility>

#include "program_test_support.h"

using namespace program_test;

namespace {

constexpr cl_int kUnwritten = 12345;

// The binaries of a built program, by device.
struct BuiltBinaries {
    std::vector<cl_device_id> m_devices;
    std::vector<std::vector<unsigned char>> m_binaries;

    const std::vector<unsigned char>& Of(cl_device_id device) const
    {
        const size_t at = std::find(m_devices.begin(), m_devices.end(), device) - m_devices.begin();
        EXPECT_LT(at, m_binaries.size());
        return m_binaries.at(at);
    }
};

BuiltBinaries BuildAndReadBinaries(const ProgramContext& c)
{
    BuiltBinaries built;
    cl_program program = c.Source(kFillSource);
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    built.m_devices = ProgramArray<cl_device_id>(program, CL_PROGRAM_DEVICES);
    built.m_binaries = ProgramBinaries(program);
    EXPECT_EQ(built.m_binaries.size(), c.m_devices.size());
    for (const std::vector<unsigned char>& binary : built.m_binaries) {
        EXPECT_FALSE(binary.empty());
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    return built;
}

// Creates a program from the binaries of `devices` (in that order) and checks the status of
// each.
cl_program FromBinaries(cl_context context, const std::vector<cl_device_id>& devices, const BuiltBinaries& built)
{
    std::vector<size_t> lengths;
    std::vector<const unsigned char*> binaries;
    for (cl_device_id device : devices) {
        lengths.push_back(built.Of(device).size());
        binaries.push_back(built.Of(device).data());
    }
    std::vector<cl_int> binaryStatus(devices.size(), kUnwritten);
    cl_int status = 1;
    cl_program program = clCreateProgramWithBinary(context, static_cast<cl_uint>(devices.size()), devices.data(),
                                                   lengths.data(), binaries.data(), binaryStatus.data(), &status);
    EXPECT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(binaryStatus, std::vector<cl_int>(devices.size(), CL_SUCCESS));
    return program;
}

TEST(Binaries, ReadBackAndBuiltOnANewSharedContext)
{
    UseOwnEngineCache();
    const std::string log = EnableCallLog();
    ProgramContext first;
    ASSERT_TRUE(first.Ready());
    const BuiltBinaries built = BuildAndReadBinaries(first);
    ASSERT_EQ(built.m_devices.size(), 2u);

    ProgramContext second(first.m_devices);
    ASSERT_TRUE(second.Ready());
    const LiveProgramCounts start;
    ResetCallLog();
    cl_program program = FromBinaries(second.m_context, built.m_devices, built);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clCreateProgramWithBinary"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateProgramWithBinary"), 1);
    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_NUM_DEVICES), 2u);

    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    for (cl_device_id device : {second.m_cpu, second.m_gpu}) {
        EXPECT_EQ(BuildStatus(program, device), CL_BUILD_SUCCESS);
        EXPECT_EQ(BinaryType(program, device), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
    }
    EXPECT_EQ(ProgramString(program, CL_PROGRAM_KERNEL_NAMES), "Fill");
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
}

// Binaries for two GPU devices around one CPU device: one call per backend, each with only
// its own devices in list order, every status at the caller's position.
TEST(Binaries, TwoGpuDevicesAndOneCpuDevice)
{
    UseOwnEngineCache();
    // Two engine devices: the stand-in reports no binary for a device that shares its engine
    // device with a sub-device of the same program.
    SetEnv("POCL_DEVICES", "pthread pthread");
    SetEnv("TARNIX_DEVICES", "gpu,gpu@1");
    const std::string log = EnableCallLog();
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    const cl_device_id cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
    ProgramContext c({gpus[0], cpu, gpus[1]});
    ASSERT_TRUE(c.Ready());
    const BuiltBinaries built = BuildAndReadBinaries(c);
    const LiveProgramCounts start;
    ResetCallLog();

    const std::vector<cl_device_id> list = {gpus[1], cpu, gpus[0]};
    cl_program program = FromBinaries(c.m_context, list, built);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clCreateProgramWithBinary"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateProgramWithBinary"), 1);
    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_NUM_DEVICES), 3u);
    // Backend by backend; the GPU backend's program has the two GPU devices in list order.
    const std::vector<cl_device_id> devices = ProgramArray<cl_device_id>(program, CL_PROGRAM_DEVICES);
    const std::vector<cl_device_id> cpuFirst = {cpu, gpus[1], gpus[0]};
    const std::vector<cl_device_id> cpuLast = {gpus[1], gpus[0], cpu};
    EXPECT_TRUE(devices == cpuFirst || devices == cpuLast);

    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    for (cl_device_id device : list) {
        EXPECT_EQ(BuildStatus(program, device), CL_BUILD_SUCCESS);
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);

    // The binary at the last position is refused: each status the caller gets sits at that
    // device's own position (the refusing backend's, when reported, are those of its devices).
    const std::vector<unsigned char> junk(64, 0x5a);
    const size_t lengths[] = {built.Of(gpus[1]).size(), built.Of(cpu).size(), junk.size()};
    const unsigned char* binaries[] = {built.Of(gpus[1]).data(), built.Of(cpu).data(), junk.data()};
    cl_int binaryStatus[] = {kUnwritten, kUnwritten, kUnwritten};
    ResetCallLog();
    cl_int status = 1;
    EXPECT_EQ(clCreateProgramWithBinary(c.m_context, 3, list.data(), lengths, binaries, binaryStatus, &status),
              nullptr);
    EXPECT_EQ(status, CL_INVALID_BINARY);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateProgramWithBinary"), 1);
    EXPECT_EQ(binaryStatus[1], CountCalls(log, "quellor clCreateProgramWithBinary") == 1 ? CL_SUCCESS : kUnwritten);
    const std::pair<cl_int, cl_int> gpuStatus(binaryStatus[0], binaryStatus[2]);
    EXPECT_TRUE(gpuStatus == std::make_pair(kUnwritten, kUnwritten) ||
                gpuStatus == std::make_pair(CL_SUCCESS, CL_INVALID_BINARY))
        << binaryStatus[0] << " " << binaryStatus[2];
    ExpectLiveProgramsBackTo(start, false);
}

// The GPU backend refuses its binary after the CPU backend (loaded first) made its program:
// the creation fails with the backend's code and the CPU backend's program is released.
TEST(Binaries, RefusedBinaryReleasesTheOtherBackendsProgram)
{
    UseOwnEngineCache();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const BuiltBinaries built = BuildAndReadBinaries(c);
    const LiveProgramCounts start;
    ResetCallLog();

    const std::vector<unsigned char> junk(64, 0x5a);
    const cl_device_id devices[] = {c.m_cpu, c.m_gpu};
    const size_t lengths[] = {built.Of(c.m_cpu).size(), junk.size()};
    const unsigned char* binaries[] = {built.Of(c.m_cpu).data(), junk.data()};
    cl_int binaryStatus[] = {kUnwritten, kUnwritten};
    cl_int status = 1;
    EXPECT_EQ(clCreateProgramWithBinary(c.m_context, 2, devices, lengths, binaries, binaryStatus, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_BINARY);
    EXPECT_EQ(CountCalls(log, "quellor clCreateProgramWithBinary"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateProgramWithBinary"), 1);
    ExpectLiveProgramsBackTo(start);
}

// clCreateProgramWithBinary and clCreateProgramWithBuiltInKernels with bad arguments: the
// status, NULL, and no backend creation call.
struct BadCreation {
    const char* m_name;
    bool m_builtIn;
    cl_uint m_count;
    bool m_list;
    bool m_foreignDevice;  // the list names a GPU device outside the context
    bool m_lengths;
    bool m_binaries;  // or the built-in kernel names
    cl_int m_expected;
    const char* m_version = nullptr;  // both stand-ins' platform version, when set
};

// What gtest prints for a case: its name.
void PrintTo(const BadCreation& value, std::ostream* out)
{
    *out << value.m_name;
}

class BadBinaryCreation : public ::testing::TestWithParam<BadCreation> {};

TEST_P(BadBinaryCreation, RefusedBeforeAnyBackendCall)
{
    const BadCreation& bad = GetParam();
    if (bad.m_version != nullptr) {
        SetEnv("QUELLOR_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Quellor stand-in");
        SetEnv("TARNIX_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Tarnix stand-in");
    }
    SetEnv("TARNIX_DEVICES", "gpu,gpu@0.1");
    const std::string log = EnableCallLog();
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    ProgramContext c({FirstDevice(CL_DEVICE_TYPE_CPU), gpus[0]});
    ASSERT_TRUE(c.Ready());
    ResetCallLog();

    const cl_device_id devices[] = {c.m_cpu, bad.m_foreignDevice ? gpus[1] : gpus[0]};
    const unsigned char bytes[16] = {};
    const size_t lengths[] = {sizeof(bytes), sizeof(bytes)};
    const unsigned char* binaries[] = {bytes, bytes};
    cl_int status = 1;
    cl_program program =
        bad.m_builtIn ? clCreateProgramWithBuiltInKernels(c.m_context, bad.m_count, bad.m_list ? devices : nullptr,
                                                          bad.m_binaries ? "Fill" : nullptr, &status)
                      : clCreateProgramWithBinary(c.m_context, bad.m_count, bad.m_list ? devices : nullptr,
                                                  bad.m_lengths ? lengths : nullptr,
                                                  bad.m_binaries ? binaries : nullptr, nullptr, &status);
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(status, bad.m_expected);
    for (const char* call : {"clCreateProgramWithBinary", "clCreateProgramWithBuiltInKernels"}) {
        EXPECT_EQ(CountCalls(log, std::string("quellor ") + call), 0);
        EXPECT_EQ(CountCalls(log, std::string("tarnix ") + call), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    BadBinaryCreation,
    ::testing::Values(BadCreation{"BinaryNullDeviceList", false, 2, false, false, true, true, CL_INVALID_VALUE},
                      BadCreation{"BinaryNoDevices", false, 0, true, false, true, true, CL_INVALID_VALUE},
                      BadCreation{"BinaryNullLengths", false, 2, true, false, false, true, CL_INVALID_VALUE},
                      BadCreation{"BinaryNullBinaries", false, 2, true, false, true, false, CL_INVALID_VALUE},
                      BadCreation{"BinaryDeviceOfAnotherContext", false, 2, true, true, true, true, CL_INVALID_DEVICE},
                      BadCreation{"BuiltInNullDeviceList", true, 2, false, false, true, true, CL_INVALID_VALUE},
                      BadCreation{"BuiltInNoDevices", true, 0, true, false, true, true, CL_INVALID_VALUE},
                      BadCreation{"BuiltInNullNames", true, 2, true, false, true, false, CL_INVALID_VALUE},
                      BadCreation{"BuiltInDeviceOfAnotherContext", true, 2, true, true, true, true, CL_INVALID_DEVICE},
                      BadCreation{"BuiltInOnVersion11", true, 2, true, false, true, true, CL_INVALID_DEVICE, "1.1"}),
    [](const ::testing::TestParamInfo<BadCreation>& info) { return info.param.m_name; });

}  // namespace
