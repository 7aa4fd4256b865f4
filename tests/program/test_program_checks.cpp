// Build, compile and link calls with bad arguments: each answers its status before any
// backend build, compile or link call, and build and compile still keep the option string.
#include "program_test_support.h"

using namespace program_test;

namespace {

// Passed by the build cases and by Compile(), so one comparison after the call serves each case
// that sets m_storesOptions. Link() passes no options.
constexpr const char* kOptions = "-D CHECKED=1";
// Holds one name, so it goes with a header count of 1. A larger count would read past its end.
const char* const kHeaderName[] = {"helper.h"};

// What the calls work on: a program, a header and a buffer of the context, a compiled object
// and a built executable of it, and programs of another shared context whose GPU device is
// not in the first one.
struct CheckObjects {
    // The handles start as null, and the test fills in m_object, m_otherObject and m_executable
    // only if the case asks for them through m_needs. A call that uses one of these must request
    // it, or it would pass null and be refused for the wrong reason.
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_device_id m_otherGpu = nullptr;
    cl_context m_context = nullptr;
    cl_program m_program = nullptr;
    cl_program m_header = nullptr;
    cl_program m_object = nullptr;
    cl_program m_executable = nullptr;
    cl_program m_otherHeader = nullptr;
    cl_program m_otherObject = nullptr;
    cl_mem m_buffer = nullptr;
};

// Bits that are combined with |, so a new value must be the next free power of two. Example:
// kObject | kOtherObject is 1 | 4 = 5, which has no bit in common with kExecutable (2), so no
// executable is built.
enum Needs : unsigned { kNothing = 0, kObject = 1, kExecutable = 2, kOtherObject = 4 };

using CheckCall = cl_int (*)(const CheckObjects&);

// One refused call and what is expected of it. The last two fields have defaults, so an entry can
// end after m_storesOptions.
struct BadInput {
    const char* m_name;
    cl_int m_expected;
    // A plain function pointer, so the lambdas in the table can't capture anything. Whatever a
    // call needs has to come in through CheckObjects or be global.
    CheckCall m_call;
    bool m_storesOptions;  // the call names the program: its options are kept
    // Requests the costlier objects per case, so a case that does without them makes no backend
    // build or compile in its setup.
    unsigned m_needs = kNothing;
    const char* m_version = nullptr;  // both stand-ins' platform version, when set
};

// What gtest prints for a case: its name.
void PrintTo(const BadInput& value, std::ostream* out)
{
    *out << value.m_name;
}

// Only its address is used, as user data that is not null.
int g_userData = 0;

// Link calls answer NULL; a program that came back anyway is released and reported as 1.
cl_int Link(const CheckObjects& o,
            cl_uint numDevices,
            const cl_device_id* devices,
            cl_uint numInputs,
            const cl_program* inputs,
            void* userData = nullptr)
{
    // 1 is no OpenCL status: success is 0 and errors are negative. If the link call never writes
    // the status, the 1 remains and matches no expected code.
    cl_int status = 1;
    cl_program linked =
        clLinkProgram(o.m_context, numDevices, devices, nullptr, numInputs, inputs, nullptr, userData, &status);
    if (linked == nullptr) return status;
    clReleaseProgram(linked);
    // Reported even if the status was an error code, so returning a program together with the
    // right error still fails the case.
    return 1;
}

// Always passes a null callback, which makes any user data handed in here an invalid argument by
// itself.
cl_int Compile(cl_program program,
               cl_uint numDevices,
               const cl_device_id* devices,
               cl_uint numHeaders,
               const cl_program* headers,
               const char* const* names,
               void* userData = nullptr)
{
    // The cast is needed because the OpenCL header declares the names as const char**, to which
    // C++ doesn't convert a pointer to constant pointers.
    return clCompileProgram(program, numDevices, devices, kOptions, numHeaders, headers,
                            const_cast<const char**>(names), nullptr, userData);
}

// Each entry's name becomes a test name and must be unique. m_storesOptions is true where a valid
// program is named and refused for another argument. It is false for null or buffer handles and
// for link calls, where no named program could keep the string, and for the version 1.1 cases.
const BadInput kBadInputs[] = {
    {"BuildNullProgram", CL_INVALID_PROGRAM,
     [](const CheckObjects&) { return clBuildProgram(nullptr, 0, nullptr, kOptions, nullptr, nullptr); }, false},
    {"BuildBufferHandle", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // The buffer is a live object of the same context, so a check for null alone would let
         // this handle through.
         return clBuildProgram(reinterpret_cast<cl_program>(o.m_buffer), 0, nullptr, kOptions, nullptr, nullptr);
     },
     false},
    {"BuildDeviceOfAnotherContext", CL_INVALID_DEVICE,
     [](const CheckObjects& o) { return clBuildProgram(o.m_program, 1, &o.m_otherGpu, kOptions, nullptr, nullptr); },
     true},
    {"BuildCountWithoutList", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return clBuildProgram(o.m_program, 1, nullptr, kOptions, nullptr, nullptr); }, true},
    {"BuildListWithoutCount", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return clBuildProgram(o.m_program, 0, &o.m_cpu, kOptions, nullptr, nullptr); }, true},
    {"BuildNullDeviceEntry", CL_INVALID_DEVICE,
     [](const CheckObjects& o) {
         // The valid device comes first, so the null is found only if the entries after the first
         // are checked too.
         const cl_device_id devices[] = {o.m_cpu, nullptr};
         return clBuildProgram(o.m_program, 2, devices, kOptions, nullptr, nullptr);
     },
     true},
    {"BuildUserDataWithoutCallback", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return clBuildProgram(o.m_program, 0, nullptr, kOptions, nullptr, &g_userData); },
     true},

    {"CompileNullProgram", CL_INVALID_PROGRAM,
     [](const CheckObjects&) { return Compile(nullptr, 0, nullptr, 0, nullptr, nullptr); }, false},
    {"CompileBufferHandle", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         return Compile(reinterpret_cast<cl_program>(o.m_buffer), 0, nullptr, 0, nullptr, nullptr);
     },
     false},
    {"CompileDeviceOfAnotherContext", CL_INVALID_DEVICE,
     [](const CheckObjects& o) { return Compile(o.m_program, 1, &o.m_otherGpu, 0, nullptr, nullptr); }, true},
    {"CompileCountWithoutList", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 1, nullptr, 0, nullptr, nullptr); }, true},
    {"CompileListWithoutCount", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, &o.m_gpu, 0, nullptr, nullptr); }, true},
    {"CompileNullDeviceEntry", CL_INVALID_DEVICE,
     [](const CheckObjects& o) {
         // Here the null comes first and a valid device follows, the mirror image of the build
         // case.
         const cl_device_id devices[] = {nullptr, o.m_gpu};
         return Compile(o.m_program, 2, devices, 0, nullptr, nullptr);
     },
     true},
    {"CompileUserDataWithoutCallback", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 0, nullptr, nullptr, &g_userData); }, true},
    {"CompileHeaderCountWithoutHeaders", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 1, nullptr, kHeaderName); }, true},
    {"CompileHeadersWithoutNames", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 1, &o.m_header, nullptr); }, true},
    {"CompileHeadersWithoutCount", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 0, &o.m_header, kHeaderName); }, true},
    {"CompileHeaderOfAnotherContext", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 1, &o.m_otherHeader, kHeaderName); }, true},
    {"CompileBufferAsHeader", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // Count and name list are in order, so the header handle is the only reason to refuse the
         // call.
         const cl_program header = reinterpret_cast<cl_program>(o.m_buffer);
         return Compile(o.m_program, 0, nullptr, 1, &header, kHeaderName);
     },
     true},
    {"CompileNullHeader", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // The list itself is present and its one entry is null, which gives CL_INVALID_PROGRAM. A
         // missing list, as in CompileHeaderCountWithoutHeaders, gives CL_INVALID_VALUE.
         const cl_program header = nullptr;
         return Compile(o.m_program, 0, nullptr, 1, &header, kHeaderName);
     },
     true},

    {"LinkNoInputs", CL_INVALID_VALUE, [](const CheckObjects& o) { return Link(o, 0, nullptr, 0, &o.m_object); }, false,
     kObject},
    {"LinkNullInputList", CL_INVALID_VALUE, [](const CheckObjects& o) { return Link(o, 0, nullptr, 1, nullptr); },
     false},
    {"LinkNullInput", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // The compiled object in front is a proper input, which leaves the second entry as the
         // reason for the refusal.
         const cl_program inputs[] = {o.m_object, nullptr};
         return Link(o, 0, nullptr, 2, inputs);
     },
     false, kObject},
    {"LinkBufferInput", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         const cl_program input = reinterpret_cast<cl_program>(o.m_buffer);
         return Link(o, 0, nullptr, 1, &input);
     },
     false},
    {"LinkInputOfAnotherContext", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // Both inputs have been compiled, so they differ only in their context.
         const cl_program inputs[] = {o.m_object, o.m_otherObject};
         return Link(o, 0, nullptr, 2, inputs);
     },
     false, kObject | kOtherObject},
    {"LinkSourceOnlyInput", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) {
         // m_program has its source but is never compiled in the setup, so it holds nothing that
         // can be linked.
         const cl_program inputs[] = {o.m_object, o.m_program};
         return Link(o, 0, nullptr, 2, inputs);
     },
     false, kObject},
    {"LinkExecutableInput", CL_INVALID_PROGRAM,
     [](const CheckObjects& o) { return Link(o, 0, nullptr, 1, &o.m_executable); }, false, kExecutable},
    {"LinkDeviceOfAnotherContext", CL_INVALID_DEVICE,
     [](const CheckObjects& o) { return Link(o, 1, &o.m_otherGpu, 1, &o.m_object); }, false, kObject},
    {"LinkNullDeviceEntry", CL_INVALID_DEVICE,
     [](const CheckObjects& o) {
         const cl_device_id devices[] = {o.m_cpu, nullptr};
         return Link(o, 2, devices, 1, &o.m_object);
     },
     false, kObject},
    {"LinkCountWithoutList", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Link(o, 1, nullptr, 1, &o.m_object); }, false, kObject},
    {"LinkListWithoutCount", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Link(o, 0, &o.m_cpu, 1, &o.m_object); }, false, kObject},
    {"LinkUserDataWithoutCallback", CL_INVALID_VALUE,
     [](const CheckObjects& o) { return Link(o, 0, nullptr, 1, &o.m_object, &g_userData); }, false, kObject},

    {"CompileOnVersion11", CL_INVALID_DEVICE,
     [](const CheckObjects& o) { return Compile(o.m_program, 0, nullptr, 0, nullptr, nullptr); }, false, kNothing,
     "1.1"},
    {"LinkOnVersion11", CL_INVALID_DEVICE, [](const CheckObjects& o) { return Link(o, 0, nullptr, 1, &o.m_program); },
     false, kNothing, "1.1"},
};

class BadBuildInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadBuildInput, RefusedBeforeAnyBackendCall)
{
    const BadInput& bad = GetParam();
    if (bad.m_version != nullptr) {
        SetEnv("QUELLOR_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Quellor stand-in");
        SetEnv("TARNIX_PLATFORM_VERSION", std::string("OpenCL ") + bad.m_version + " Tarnix stand-in");
    }
    // Gives the second backend two GPU devices, which the size check below confirms before gpus[1]
    // is used.
    SetEnv("TARNIX_DEVICES", "gpu,gpu@0.1");
    const std::string log = EnableCallLog();
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    const cl_device_id cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
    // The two contexts share the CPU and differ in the GPU. gpus[1] is therefore a real device,
    // but not one of the first context.
    ProgramContext c({cpu, gpus[0]});
    ProgramContext other({cpu, gpus[1]});
    ASSERT_TRUE(c.Ready());
    ASSERT_TRUE(other.Ready());

    CheckObjects o;
    o.m_cpu = cpu;
    o.m_gpu = gpus[0];
    o.m_otherGpu = gpus[1];
    o.m_context = c.m_context;
    // Left unbuilt on purpose: LinkSourceOnlyInput relies on it, and so does the check of the
    // option string further down.
    o.m_program = c.Source(kFillSource);
    o.m_header = c.Source(kHelperHeader);
    o.m_otherHeader = other.Source(kHelperHeader);
    cl_int status = 1;
    o.m_buffer = clCreateBuffer(c.m_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    // Uses a program of its own, so m_program stays source only. The version 1.1 cases must not
    // request it: compiling is refused there, and this ASSERT would end the test before the call
    // it is about.
    if ((bad.m_needs & kObject) != 0) {
        o.m_object = c.Source(kFillSource);
        ASSERT_EQ(clCompileProgram(o.m_object, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    }
    // Made in the other context, where the compile succeeds, so it is a valid object in the wrong
    // place.
    if ((bad.m_needs & kOtherObject) != 0) {
        o.m_otherObject = other.Source(kFillSource);
        ASSERT_EQ(clCompileProgram(o.m_otherObject, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
                  CL_SUCCESS);
    }
    if ((bad.m_needs & kExecutable) != 0) {
        o.m_executable = c.Source(kFillSource);
        ASSERT_EQ(clBuildProgram(o.m_executable, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    }
    // Has to follow the setup, because the compiles and builds above also reach the backends and
    // would be counted below.
    ResetCallLog();

    // The one call under test. Everything before it must succeed, so that a refusal can come from
    // the bad argument alone.
    EXPECT_EQ(bad.m_call(o), bad.m_expected);
    EXPECT_EQ(BackendBuildCalls(log), 0);
    if (bad.m_storesOptions) {
        // No other call gives m_program any options, so the string can only come from the refused
        // call.
        EXPECT_EQ(BuildString(o.m_program, cpu, CL_PROGRAM_BUILD_OPTIONS), kOptions);
    }

    for (cl_program program : {o.m_program, o.m_header, o.m_otherHeader, o.m_object, o.m_otherObject, o.m_executable}) {
        // Objects the case did not request are still null, and releasing null returns
        // CL_INVALID_PROGRAM, which would fail the expectation.
        if (program != nullptr) {
            EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
        }
    }
    EXPECT_EQ(clReleaseMemObject(o.m_buffer), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         BadBuildInput,
                         ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.m_name; });

// Devices the program does not have: a GPU-only program from binary asked to build for the
// CPU, and build information for a device outside the program's context.
TEST(BadBuildInput, DeviceWithoutBackendProgram)
{
    UseOwnEngineCache();
    // A second engine device for the device outside the context: the stand-in reports no
    // binary for a device whose engine device it partitions into sub-devices.
    SetEnv("POCL_DEVICES", "pthread pthread");
    SetEnv("TARNIX_DEVICES", "gpu,gpu@1");
    const std::string log = EnableCallLog();
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    ASSERT_EQ(gpus.size(), 2u);
    // Only gpus[0] joins the context, which leaves gpus[1] as a valid device outside it.
    ProgramContext c({FirstDevice(CL_DEVICE_TYPE_CPU), gpus[0]});
    ASSERT_TRUE(c.Ready());
    cl_program source = c.Source(kFillSource);
    ASSERT_EQ(clBuildProgram(source, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    // The null value pointer is allowed in such a query, so the device is the only argument to
    // refuse.
    EXPECT_EQ(
        clGetProgramBuildInfo(source, gpus[1], CL_PROGRAM_BUILD_STATUS, sizeof(cl_build_status), nullptr, nullptr),
        CL_INVALID_DEVICE);

    // OpenCL returns the binaries in the order of CL_PROGRAM_DEVICES, so a device's position in
    // this list is also the position of its binary.
    const std::vector<cl_device_id> devices = ProgramArray<cl_device_id>(source, CL_PROGRAM_DEVICES);
    const std::vector<std::vector<unsigned char>> binaries = ProgramBinaries(source);
    // If the GPU were missing, std::find would give the end and gpuAt would equal devices.size(),
    // for example 2 of 2. The ASSERT below then stops the test before binaries is read out of
    // range.
    const size_t gpuAt = std::find(devices.begin(), devices.end(), c.m_gpu) - devices.begin();
    ASSERT_LT(gpuAt, binaries.size());
    const size_t length = binaries[gpuAt].size();
    // Points into binaries, which must stay alive and unchanged until the program has been created
    // from it.
    const unsigned char* binary = binaries[gpuAt].data();
    cl_int status = 1;
    // The context has both devices but the list names only the GPU, so the new program has a
    // single device.
    cl_program gpuOnly = clCreateProgramWithBinary(c.m_context, 1, &c.m_gpu, &length, &binary, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(gpuOnly, nullptr);
    EXPECT_EQ(ProgramCount(gpuOnly, CL_PROGRAM_NUM_DEVICES), 1u);
    EXPECT_EQ(ProgramArray<cl_device_id>(gpuOnly, CL_PROGRAM_DEVICES), std::vector<cl_device_id>{c.m_gpu});

    ResetCallLog();
    // The CPU belongs to the context but not to this program, and the program's own device list is
    // what decides.
    EXPECT_EQ(clBuildProgram(gpuOnly, 1, &c.m_cpu, nullptr, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(BackendBuildCalls(log), 0);
    cl_build_status buildStatus = 100;
    EXPECT_EQ(
        clGetProgramBuildInfo(gpuOnly, c.m_cpu, CL_PROGRAM_BUILD_STATUS, sizeof(buildStatus), &buildStatus, nullptr),
        CL_INVALID_DEVICE);
    // Its own device builds.
    EXPECT_EQ(clBuildProgram(gpuOnly, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    // The log was last cleared before the refused CPU build, so these counts span both build
    // calls: none for the CPU's backend, one for the GPU's.
    EXPECT_EQ(CountCalls(log, "quellor clBuildProgram"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clBuildProgram"), 1);
    EXPECT_EQ(BuildStatus(gpuOnly, c.m_gpu), CL_BUILD_SUCCESS);

    EXPECT_EQ(clReleaseProgram(gpuOnly), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(source), CL_SUCCESS);
}

}  // namespace
