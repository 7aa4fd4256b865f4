// Program queries on shared contexts: the gathered device, binary-size and binary arrays, the
// backend that answers forwarded names, the option string, context and reference count, and
// the creation paths that fail before or in a backend.
#include <cstdint>

#include "program_test_support.h"

using namespace program_test;

namespace {

// The backend context a stand-in created the program in (the handle its creation line names).
void* BackendContextOf(const std::string& log, const char* base)
{
    const std::vector<std::string> lines = CallsOf(log, std::string(base) + " clCreateProgramWithSource");
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return nullptr;
    const std::vector<void*> handles = HandlesOf(lines.back());
    return handles.empty() ? nullptr : handles[0];
}

// The stand-in whose backend context has the lower handle: it answers first in gathered
// queries, and answers forwarded names before any build.
std::string LowestBackend(const std::string& log)
{
    const auto quellor = reinterpret_cast<uintptr_t>(BackendContextOf(log, "quellor"));
    const auto tarnix = reinterpret_cast<uintptr_t>(BackendContextOf(log, "tarnix"));
    return quellor < tarnix ? "quellor" : "tarnix";
}

TEST(ProgramQueries, ThreeDevicesOverTwoBackends)
{
    UseOwnEngineCache();
    SetEnv("TARNIX_DEVICES", "gpu,gpu@0.1");
    const std::string log = EnableCallLog();
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    const cl_device_id cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
    ProgramContext c({gpus[0], cpu, gpus[1]});
    ASSERT_TRUE(c.Ready());
    ResetCallLog();
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    const bool cpuFirst = LowestBackend(log) == "quellor";

    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_NUM_DEVICES), 3u);
    const std::vector<cl_device_id> devices = ProgramArray<cl_device_id>(program, CL_PROGRAM_DEVICES);
    ASSERT_EQ(devices.size(), 3u);
    // Backend by backend, the backend of the lower backend-context handle first.
    EXPECT_EQ(devices[cpuFirst ? 0 : 2], cpu);
    const std::vector<cl_device_id> gpuPart(devices.begin() + (cpuFirst ? 1 : 0), devices.begin() + (cpuFirst ? 3 : 2));
    EXPECT_TRUE(gpuPart == gpus || gpuPart == (std::vector<cl_device_id>{gpus[1], gpus[0]}));

    ASSERT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    for (cl_program_info name : {CL_PROGRAM_DEVICES, CL_PROGRAM_BINARY_SIZES, CL_PROGRAM_BINARIES}) {
        SCOPED_TRACE(name);
        size_t size = 0;
        EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, 3 * sizeof(void*));
        void* values[3] = {};
        EXPECT_EQ(clGetProgramInfo(program, name, 2 * sizeof(void*), values, &size), CL_INVALID_VALUE);
        EXPECT_EQ(clGetProgramInfo(program, name, 0, values, nullptr), CL_INVALID_VALUE);
    }
    // The same element order in all three: each device's size is that of its binary, and the
    // devices stay those of the first query.
    EXPECT_EQ(ProgramArray<cl_device_id>(program, CL_PROGRAM_DEVICES), devices);
    const std::vector<size_t> sizes = ProgramArray<size_t>(program, CL_PROGRAM_BINARY_SIZES);
    ASSERT_EQ(sizes.size(), 3u);
    // The CPU device's binary sits at its own element (the GPU stand-in reports no binary for a
    // device sharing its engine device with a sub-device).
    EXPECT_GT(sizes[cpuFirst ? 0 : 2], 0u);
    const std::vector<std::vector<unsigned char>> binaries = ProgramBinaries(program);
    for (size_t i = 0; i < binaries.size(); ++i) {
        EXPECT_EQ(binaries[i].size(), sizes[i]);
    }
    for (cl_device_id device : devices) {
        EXPECT_EQ(BuildStatus(program, device), CL_BUILD_SUCCESS);
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Forwarded names go to the backend where a build started first, before any build to the one
// of the lowest backend-context handle.
TEST(ProgramQueries, SourceAnsweredByTheFirstBuiltBackend)
{
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    ResetCallLog();
    cl_program gpuFirst = c.Source(kFillSource);
    cl_program cpuFirst = c.Source(kFillSource);
    ASSERT_NE(gpuFirst, nullptr);
    ASSERT_NE(cpuFirst, nullptr);
    const std::string lowest = LowestBackend(log);

    auto expectSourceFrom = [&](cl_program program, const std::string& base) {
        ResetCallLog();
        EXPECT_EQ(ProgramString(program, CL_PROGRAM_SOURCE), kFillSource);
        const std::string other = base == "quellor" ? "tarnix" : "quellor";
        EXPECT_GT(CountCalls(log, base + " clGetProgramInfo"), 0);
        EXPECT_EQ(CountCalls(log, other + " clGetProgramInfo"), 0);
    };
    expectSourceFrom(gpuFirst, lowest);
    expectSourceFrom(cpuFirst, lowest);

    EXPECT_EQ(clBuildProgram(gpuFirst, 1, &c.m_gpu, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clBuildProgram(cpuFirst, 1, &c.m_cpu, nullptr, nullptr, nullptr), CL_SUCCESS);
    expectSourceFrom(gpuFirst, "tarnix");
    expectSourceFrom(cpuFirst, "quellor");
    // A later build over both devices does not change it.
    EXPECT_EQ(clBuildProgram(gpuFirst, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clBuildProgram(cpuFirst, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    expectSourceFrom(gpuFirst, "tarnix");
    expectSourceFrom(cpuFirst, "quellor");
    EXPECT_EQ(ProgramString(gpuFirst, CL_PROGRAM_KERNEL_NAMES), "Fill");

    EXPECT_EQ(clReleaseProgram(gpuFirst), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(cpuFirst), CL_SUCCESS);
}

// CL_PROGRAM_BUILD_OPTIONS is the string of the last build or compile as it was passed, on
// every device, never what the backends were given besides.
TEST(ProgramQueries, BuildOptionsAsPassed)
{
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(BuildString(program, c.m_cpu, CL_PROGRAM_BUILD_OPTIONS), "");

    const char* const kOptions[] = {nullptr, "-D VALUE=3", "-cl-kernel-arg-info -D VALUE=3",
                                    "-D VALUE=3 -cl-kernel-arg-info", "-cl-kernel-arg-info-x"};
    for (bool compile : {false, true}) {
        for (const char* options : kOptions) {
            const std::string expected = options == nullptr ? "" : options;
            SCOPED_TRACE((compile ? "compile " : "build ") + expected);
            const cl_int status =
                compile ? clCompileProgram(program, 0, nullptr, options, 0, nullptr, nullptr, nullptr, nullptr)
                        : clBuildProgram(program, 0, nullptr, options, nullptr, nullptr);
            // An option the engine does not know may fail the build; the string is kept anyway.
            if (options == nullptr || std::string(options).find("-x") == std::string::npos) {
                EXPECT_EQ(status, CL_SUCCESS);
            }
            for (cl_device_id device : {c.m_cpu, c.m_gpu}) {
                size_t size = 0;
                EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_OPTIONS, 0, nullptr, &size),
                          CL_SUCCESS);
                EXPECT_EQ(size, expected.size() + 1);
                EXPECT_EQ(BuildString(program, device, CL_PROGRAM_BUILD_OPTIONS), expected);
                char small[1] = {'z'};
                if (!expected.empty()) {
                    EXPECT_EQ(
                        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_OPTIONS, sizeof(small), small, nullptr),
                        CL_INVALID_VALUE);
                }
            }
        }
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

TEST(ProgramQueries, ContextAndReferenceCount)
{
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    cl_context context = nullptr;
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_CONTEXT, sizeof(context), &context, &size), CL_SUCCESS);
    EXPECT_EQ(context, c.m_context);
    EXPECT_EQ(size, sizeof(cl_context));
    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_REFERENCE_COUNT), 1u);
    cl_uint count = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_REFERENCE_COUNT, 2, &count, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, 2, &count, nullptr), CL_INVALID_VALUE);

    EXPECT_EQ(clRetainProgram(program), CL_SUCCESS);
    EXPECT_EQ(clRetainProgram(program), CL_SUCCESS);
    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_REFERENCE_COUNT), 3u);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(ProgramCount(program, CL_PROGRAM_REFERENCE_COUNT), 1u);
    // The backend programs live until the application's last release.
    EXPECT_EQ(LivePrograms("quellor"), start.m_quellor + 1);
    EXPECT_EQ(LivePrograms("tarnix"), start.m_tarnix + 1);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);

    EXPECT_EQ(clRetainProgram(nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseProgram(nullptr), CL_INVALID_PROGRAM);
    cl_int status = 1;
    cl_mem buffer = clCreateBuffer(c.m_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clRetainProgram(reinterpret_cast<cl_program>(buffer)), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseProgram(reinterpret_cast<cl_program>(buffer)), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// A context over one backend's devices passes straight to that backend: its programs are the
// backend's own handles, built with the application's arguments and callback.
class PassThroughProgram : public ::testing::TestWithParam<cl_device_type> {};

TEST_P(PassThroughProgram, IsTheBackendsOwn)
{
    const std::string log = EnableCallLog();
    const std::string base = GetParam() == CL_DEVICE_TYPE_CPU ? "quellor" : "tarnix";
    const std::string other = base == "quellor" ? "tarnix" : "quellor";
    cl_device_id device = FirstDevice(GetParam());
    ASSERT_NE(device, nullptr);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();
    const char* source = kFillSource;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, base + " clCreateProgramWithSource", context), 1);

    BuildNotes notes;
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, &BuildNotes::Record, notes.UserData()), CL_SUCCESS);
    ASSERT_TRUE(notes.WaitFor(1));
    EXPECT_EQ(notes.Notes()[0].m_program, program);
    // The backend saw the application's own program handle, and only it was called.
    EXPECT_EQ(CountCalls(log, base + " clBuildProgram", program), 1);
    EXPECT_EQ(CountCalls(log, other + " clBuildProgram"), 0);
    EXPECT_EQ(BuildStatus(program, device), CL_BUILD_SUCCESS);
    cl_context reported = nullptr;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_CONTEXT, sizeof(reported), &reported, nullptr), CL_SUCCESS);
    EXPECT_EQ(reported, context);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(notes.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         PassThroughProgram,
                         ::testing::Values(CL_DEVICE_TYPE_CPU, CL_DEVICE_TYPE_GPU),
                         [](const ::testing::TestParamInfo<cl_device_type>& info) {
                             return std::string(info.param == CL_DEVICE_TYPE_CPU ? "Cpu" : "Gpu");
                         });

// clCreateProgramWithIL: refused below version 2.1 and for an empty IL, before any backend.
struct BadIl {
    const char* m_name;
    const char* m_version;  // both stand-ins' platform version, when set
    bool m_il;
    size_t m_length;
    cl_int m_expected;
};

// What gtest prints for a case: its name.
void PrintTo(const BadIl& value, std::ostream* out)
{
    *out << value.m_name;
}

class IlCreation : public ::testing::TestWithParam<BadIl> {};

TEST_P(IlCreation, RefusedBeforeAnyBackendCall)
{
    const BadIl& bad = GetParam();
    if (bad.m_version != nullptr) {
        SetEnv("QUELLOR_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Quellor stand-in");
        SetEnv("TARNIX_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Tarnix stand-in");
    }
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    ResetCallLog();
    const unsigned char il[16] = {0x03, 0x02, 0x23, 0x07};
    cl_int status = 1;
    EXPECT_EQ(clCreateProgramWithIL(c.m_context, bad.m_il ? il : nullptr, bad.m_length, &status), nullptr);
    EXPECT_EQ(status, bad.m_expected);
    EXPECT_EQ(CountCalls(log, "quellor clCreateProgramWithIL"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateProgramWithIL"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         IlCreation,
                         ::testing::Values(BadIl{"Version20", "2.0", true, 16, CL_INVALID_DEVICE},
                                           BadIl{"NullIl", nullptr, false, 16, CL_INVALID_VALUE},
                                           BadIl{"ZeroLength", nullptr, true, 0, CL_INVALID_VALUE}),
                         [](const ::testing::TestParamInfo<BadIl>& info) { return info.param.m_name; });

// clCreateProgramWithSource: the backends check the arguments; the first failure ends the
// creation (backends are called in map order) and the programs already made are released.
struct SourceFailure {
    const char* m_name;
    const char* m_failing;  // the stand-in whose creation fails by injection; NULL: by count 0
    cl_uint m_count;
    cl_int m_expected;
};

// What gtest prints for a case: its name.
void PrintTo(const SourceFailure& value, std::ostream* out)
{
    *out << value.m_name;
}

class SourceCreation : public ::testing::TestWithParam<SourceFailure> {};

TEST_P(SourceCreation, FailsWithTheBackendsStatusAndLeavesNothing)
{
    const SourceFailure& f = GetParam();
    if (f.m_failing != nullptr) {
        SetEnv(std::string(f.m_failing) == "quellor" ? "QUELLOR_FAIL" : "TARNIX_FAIL", "clCreateProgramWithSource=-5");
    }
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    ResetCallLog();
    const char* source = kFillSource;
    cl_int status = 1;
    EXPECT_EQ(clCreateProgramWithSource(c.m_context, f.m_count, &source, nullptr, &status), nullptr);
    EXPECT_EQ(status, f.m_expected);
    std::vector<std::string> calls;
    for (const std::string& line : ReadLines(log)) {
        if (line.find(" clCreateProgramWithSource ") != std::string::npos)
            calls.push_back(line.substr(0, line.find(' ')));
    }
    // The backend that failed was the last one called, and the first when the count is 0.
    ASSERT_FALSE(calls.empty());
    if (f.m_failing == nullptr) {
        EXPECT_EQ(calls.size(), 1u);
    } else {
        EXPECT_EQ(calls.back(), f.m_failing);
        EXPECT_LE(calls.size(), 2u);
        if (calls.size() == 2) {
            EXPECT_NE(calls[0], f.m_failing);
        }
    }
    ExpectLiveProgramsBackTo(start);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SourceCreation,
                         ::testing::Values(SourceFailure{"CountZero", nullptr, 0, CL_INVALID_VALUE},
                                           SourceFailure{"QuellorRefuses", "quellor", 1, CL_OUT_OF_RESOURCES},
                                           SourceFailure{"TarnixRefuses", "tarnix", 1, CL_OUT_OF_RESOURCES}),
                         [](const ::testing::TestParamInfo<SourceFailure>& info) { return info.param.m_name; });

}  // namespace

namespace {

// Built for one device of a shared context: the other backend, which has not built its program
// (PoCL then refuses the binary queries), has no binary: size 0 and its binary pointer left
// alone, while the built device's binary is returned, as pyopencl's binary cache asks for it.
TEST(ProgramQueries, BinariesOfAProgramBuiltForOneBackend)
{
    for (const bool gpuBuilt : {true, false}) {
        SCOPED_TRACE(gpuBuilt ? "built for the GPU device" : "built for the CPU device");
        ProgramContext c;
        ASSERT_TRUE(c.Ready());
        cl_program program = c.Source(kFillSource);
        ASSERT_NE(program, nullptr);
        const cl_device_id built = gpuBuilt ? c.m_gpu : c.m_cpu;
        ASSERT_EQ(clBuildProgram(program, 1, &built, nullptr, nullptr, nullptr), CL_SUCCESS);
        const std::vector<cl_device_id> devices = ProgramArray<cl_device_id>(program, CL_PROGRAM_DEVICES);
        const std::vector<size_t> sizes = ProgramArray<size_t>(program, CL_PROGRAM_BINARY_SIZES);
        ASSERT_EQ(devices.size(), 2u);
        ASSERT_EQ(sizes.size(), 2u);
        std::vector<unsigned char> binary(sizes[0] + sizes[1]);
        unsigned char untouched = 0;
        unsigned char* pointers[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            const bool isBuilt = devices[i] == built;
            EXPECT_EQ(sizes[i] > 0, isBuilt) << i;
            pointers[i] = isBuilt ? binary.data() : &untouched;
        }
        EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(pointers), pointers, nullptr), CL_SUCCESS);
        EXPECT_EQ(untouched, 0);
        EXPECT_NE(binary, std::vector<unsigned char>(binary.size(), 0));
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
}

}  // namespace
