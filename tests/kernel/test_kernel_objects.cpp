// Kernel objects: creation over the backends the program was built on, all kernels of a
// program, clones with their arguments, retain and release, and the program's lifetime.
#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// Kernels of the same names that differ between the two binaries of one program: the CPU
// binary comes from the first source, the GPU binary from the second.
constexpr const char* kCpuSideSource = "kernel void Both(global int* o) { o[0] = 1; }\n"
                                       "kernel void CpuOnly(global int* o) { o[0] = 2; }\n"
                                       "kernel void Differs(global int* o) { o[0] = 3; }\n";
constexpr const char* kGpuSideSource = "kernel void Both(global int* o) { o[0] = 10; }\n"
                                       "kernel void GpuOnly(global int* o) { o[0] = 20; }\n"
                                       "kernel void Differs(global int* o, int v) { o[0] = v; }\n"
                                       "kernel void GpuOnlyEmpty(void) {}\n";

// The binary a program built for both devices holds for `device`.
std::vector<unsigned char> BinaryFor(cl_program program, cl_device_id device)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_DEVICES, 0, nullptr, &size), CL_SUCCESS);
    std::vector<cl_device_id> devices(size / sizeof(cl_device_id));
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_DEVICES, size, devices.data(), nullptr), CL_SUCCESS);
    std::vector<size_t> sizes(devices.size());
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizes.size() * sizeof(size_t), sizes.data(), nullptr),
              CL_SUCCESS);
    std::vector<std::vector<unsigned char>> binaries(devices.size());
    std::vector<unsigned char*> pointers;
    for (size_t i = 0; i < devices.size(); ++i) {
        binaries[i].resize(sizes[i]);
        pointers.push_back(binaries[i].data());
    }
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                               nullptr),
              CL_SUCCESS);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == device) return binaries[i];
    }
    ADD_FAILURE() << "device not in the program";
    return {};
}

// A program whose CPU binary is kCpuSideSource's and whose GPU binary is kGpuSideSource's,
// built on both devices.
cl_program MixedProgram(const KernelSetup& s)
{
    cl_program cpuSide = s.Build(kCpuSideSource);
    cl_program gpuSide = s.Build(kGpuSideSource);
    const std::vector<unsigned char> cpuBinary = BinaryFor(cpuSide, s.m_cpu);
    const std::vector<unsigned char> gpuBinary = BinaryFor(gpuSide, s.m_gpu);
    EXPECT_EQ(clReleaseProgram(cpuSide), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(gpuSide), CL_SUCCESS);
    const cl_device_id devices[] = {s.m_cpu, s.m_gpu};
    const size_t lengths[] = {cpuBinary.size(), gpuBinary.size()};
    const unsigned char* binaries[] = {cpuBinary.data(), gpuBinary.data()};
    cl_int binaryStatus[2] = {1, 1};
    cl_int status = 1;
    cl_program program = clCreateProgramWithBinary(s.m_context, 2, devices, lengths, binaries, binaryStatus, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    if (program == nullptr) return nullptr;
    EXPECT_EQ(clBuildProgram(program, 2, devices, "", nullptr, nullptr), CL_SUCCESS);
    return program;
}

cl_int RunOnce(cl_command_queue queue, cl_kernel kernel)
{
    const size_t one = 1;
    const cl_int status = clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &one, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    return status;
}

TEST(CreateKernel, OneBackendKernelPerBuiltBackend)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    const LiveCounts start("kernel");
    ResetCallLog();
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    // Built on both: quellor (the CPU's backend) first, as the build started there.
    const std::vector<std::string> lines = ReadLines(log);
    int quellorAt = -1;
    int tarnixAt = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (quellorAt < 0 && LineIs(lines[i], "quellor clCreateKernel")) quellorAt = i;
        if (tarnixAt < 0 && LineIs(lines[i], "tarnix clCreateKernel")) tarnixAt = i;
    }
    EXPECT_GE(quellorAt, 0);
    EXPECT_GT(tarnixAt, quellorAt);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 1);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 1);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    ExpectLiveBackTo(start);

    // A program built for the GPU device only has a kernel on tarnix only.
    cl_program gpuOnly = s.Build(kArgsSource, {s.m_gpu});
    kernel = CreateKernel(gpuOnly, "Scale");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 1);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseProgram(gpuOnly), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

TEST(CreateKernel, RefusedWithoutAnExecutable)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    const LiveCounts start("kernel");
    const char* source = kArgsSource;
    cl_int status = 1;
    cl_program unbuilt = clCreateProgramWithSource(s.m_context, 1, &source, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    status = 1;
    EXPECT_EQ(clCreateKernel(unbuilt, "Scale", &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PROGRAM_EXECUTABLE);
    cl_kernel kernels[2] = {nullptr, nullptr};
    cl_uint count = 77;
    EXPECT_EQ(clCreateKernelsInProgram(unbuilt, 2, kernels, &count), CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(count, 77u);

    cl_program built = s.Build(kArgsSource);
    status = 1;
    EXPECT_EQ(clCreateKernel(built, "NoSuchKernel", &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(clCreateKernel(built, "NoSuchKernel", nullptr), nullptr);
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseProgram(built), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(unbuilt), CL_SUCCESS);
}

TEST(CreateKernel, BackendsWithDifferentKernels)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = MixedProgram(s);
    ASSERT_NE(program, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    const LiveCounts start("kernel");

    // Known on both: each backend runs its own binary's kernel.
    cl_kernel both = CreateKernel(program, "Both");
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(SetArg(both, 0, out), CL_SUCCESS);
    EXPECT_EQ(RunOnce(s.m_cpuQueue, both), CL_SUCCESS);
    EXPECT_EQ(ReadAll<cl_int>(s.m_cpuQueue, out, 1), std::vector<cl_int>{1});
    EXPECT_EQ(RunOnce(s.m_gpuQueue, both), CL_SUCCESS);
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, out, 1), std::vector<cl_int>{10});

    // Known on the CPU side only: a kernel without a GPU backend kernel, which no GPU
    // command is given.
    cl_kernel cpuOnly = CreateKernel(program, "CpuOnly");
    ASSERT_NE(cpuOnly, nullptr);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 2);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 1);
    ASSERT_EQ(SetArg(cpuOnly, 0, out), CL_SUCCESS);
    EXPECT_EQ(RunOnce(s.m_cpuQueue, cpuOnly), CL_SUCCESS);
    EXPECT_EQ(ReadAll<cl_int>(s.m_cpuQueue, out, 1), std::vector<cl_int>{2});
    // Its queries go to the one backend kernel it has.
    char name[16] = {};
    EXPECT_EQ(clGetKernelInfo(cpuOnly, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "CpuOnly");
    size_t groupSize = 0;
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(cpuOnly, s.m_cpu, CL_KERNEL_WORK_GROUP_SIZE, sizeof(groupSize), &groupSize, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(cpuOnly, s.m_gpu, CL_KERNEL_WORK_GROUP_SIZE, sizeof(groupSize), &groupSize, nullptr),
        CL_INVALID_DEVICE);
    EXPECT_EQ(
        clGetKernelWorkGroupInfo(cpuOnly, nullptr, CL_KERNEL_WORK_GROUP_SIZE, sizeof(groupSize), &groupSize, nullptr),
        CL_INVALID_DEVICE);
    ResetCallLog();
    EXPECT_EQ(RunOnce(s.m_gpuQueue, cpuOnly), CL_INVALID_KERNEL);
    EXPECT_EQ(clEnqueueTask(s.m_gpuQueue, cpuOnly, 0, nullptr, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueNDRangeKernel"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueTask"), 0);

    // Known on the GPU side only: the first built backend (quellor) lacks it, so the reference
    // argument count is 0 and only a kernel without arguments is accepted.
    cl_int status = 1;
    EXPECT_EQ(clCreateKernel(program, "GpuOnly", &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_KERNEL_DEFINITION);
    cl_kernel gpuOnlyEmpty = CreateKernel(program, "GpuOnlyEmpty");
    ASSERT_NE(gpuOnlyEmpty, nullptr);
    EXPECT_EQ(clGetKernelInfo(gpuOnlyEmpty, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "GpuOnlyEmpty");
    EXPECT_EQ(RunOnce(s.m_gpuQueue, gpuOnlyEmpty), CL_SUCCESS);
    EXPECT_EQ(RunOnce(s.m_cpuQueue, gpuOnlyEmpty), CL_INVALID_KERNEL);

    // Argument counts that differ between the backends.
    status = 1;
    EXPECT_EQ(clCreateKernel(program, "Differs", &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_KERNEL_DEFINITION);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 2);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 2);

    // Different kernel counts: no kernels, and the count of the first backend that answered.
    cl_kernel kernels[4] = {both, both, both, both};
    cl_uint count = 77;
    EXPECT_EQ(clCreateKernelsInProgram(program, 4, kernels, &count), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(count, 3u);
    for (cl_kernel kernel : kernels) EXPECT_EQ(kernel, nullptr);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 2);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 2);

    for (cl_kernel kernel : {both, cpuOnly, gpuOnlyEmpty}) EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

cl_kernel KernelNamed(const std::vector<cl_kernel>& kernels, const std::string& name)
{
    for (cl_kernel kernel : kernels) {
        char text[64] = {};
        EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(text), text, nullptr), CL_SUCCESS);
        if (name == text) return kernel;
    }
    return nullptr;
}

TEST(CreateKernelsInProgram, EveryKernelOnEveryBackend)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kPipelineSource);
    const LiveCounts start("kernel");

    EXPECT_EQ(clCreateKernelsInProgram(program, 0, nullptr, nullptr), CL_INVALID_VALUE);
    // Counting makes no backend kernel.
    cl_uint count = 0;
    ASSERT_EQ(clCreateKernelsInProgram(program, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(LiveCounts("kernel") == start);

    // Too small an array: the backend's refusal, nothing made.
    cl_kernel one = reinterpret_cast<cl_kernel>(&count);
    cl_uint unchanged = 77;
    EXPECT_EQ(clCreateKernelsInProgram(program, 1, &one, &unchanged), CL_INVALID_VALUE);
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(unchanged, 77u);
    ExpectLiveBackTo(start);

    ResetCallLog();
    std::vector<cl_kernel> kernels(3, nullptr);
    ASSERT_EQ(clCreateKernelsInProgram(program, 3, kernels.data(), nullptr), CL_SUCCESS);
    // Backends in built order: quellor first.
    const std::vector<std::string> lines = ReadLines(log);
    std::vector<std::string> order;
    for (const std::string& line : lines) {
        if (LineIs(line, "quellor clCreateKernelsInProgram")) order.push_back("quellor");
        if (LineIs(line, "tarnix clCreateKernelsInProgram")) order.push_back("tarnix");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"quellor", "tarnix"}));
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 3);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 3);
    for (cl_kernel kernel : kernels) {
        ASSERT_NE(kernel, nullptr);
        cl_program owner = nullptr;
        EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
        EXPECT_EQ(owner, program);
    }
    // Matched by position: the kernel named AddOne adds on both backends.
    cl_kernel add = KernelNamed(kernels, "AddOne");
    ASSERT_NE(add, nullptr);
    EXPECT_NE(KernelNamed(kernels, "Produce"), nullptr);
    EXPECT_NE(KernelNamed(kernels, "Consume"), nullptr);
    cl_mem values = s.Buffer(16 * sizeof(cl_uint));
    WriteAll(s.m_cpuQueue, values, std::vector<cl_uint>(16, 5));
    ASSERT_EQ(SetArg(add, 0, values), CL_SUCCESS);
    cl_event first = Launch(s.m_cpuQueue, add, 16);
    cl_event second = Launch(s.m_gpuQueue, add, 16, nullptr, {first});
    EXPECT_EQ(ReadAll<cl_uint>(s.m_cpuQueue, values, 16, {second}), std::vector<cl_uint>(16, 7));
    EXPECT_EQ(clReleaseEvent(first), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(second), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(values), CL_SUCCESS);

    for (cl_kernel kernel : kernels) EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// A clone keeps the arguments set on its source so far; later changes of either stay their
// own.
class Clone : public ::testing::TestWithParam<bool> {};

TEST_P(Clone, KeepsTheArgumentsSetSoFar)
{
    const bool throughExtension = GetParam();
    using CloneFn = cl_kernel(CL_API_CALL*)(cl_kernel, cl_int*);
    CloneFn clone = clCloneKernel;
    if (throughExtension) {
        clone = reinterpret_cast<CloneFn>(clGetExtensionFunctionAddress("clCloneKernelVALMO"));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(clone), reinterpret_cast<void*>(&clCloneKernel));
    }
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel source = CreateKernel(program, "Scale");
    ASSERT_NE(source, nullptr);
    constexpr size_t kCount = 32;
    cl_mem kept = s.Buffer(kCount * sizeof(cl_int));
    cl_mem other = s.Buffer(kCount * sizeof(cl_int));
    WriteAll(s.m_cpuQueue, kept, std::vector<cl_int>(kCount, 1));
    WriteAll(s.m_cpuQueue, other, std::vector<cl_int>(kCount, 1));
    ASSERT_EQ(SetArg(source, 0, kept), CL_SUCCESS);
    ASSERT_EQ(SetArg(source, 1, cl_int(3)), CL_SUCCESS);
    const LiveCounts start("kernel");

    cl_int status = 1;
    cl_kernel copy = clone(source, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 1);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + 1);
    cl_program owner = nullptr;
    EXPECT_EQ(clGetKernelInfo(copy, CL_KERNEL_PROGRAM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, program);

    // The source changes afterwards and goes away; the clone runs with what it was given.
    ASSERT_EQ(SetArg(source, 0, other), CL_SUCCESS);
    ASSERT_EQ(SetArg(source, 1, cl_int(5)), CL_SUCCESS);
    EXPECT_EQ(RunOnce(s.m_cpuQueue, source), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(source), CL_SUCCESS);
    cl_event first = Launch(s.m_cpuQueue, copy, kCount);
    cl_event second = Launch(s.m_gpuQueue, copy, kCount, nullptr, {first});
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, kept, kCount, {second}), std::vector<cl_int>(kCount, 9));
    std::vector<cl_int> expectedOther(kCount, 1);
    expectedOther[0] = 5;
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, other, kCount), expectedOther);

    EXPECT_EQ(clReleaseEvent(first), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(second), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(copy), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor - 1);
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix - 1);
    EXPECT_EQ(clReleaseMemObject(kept), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(other), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Entry, Clone, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ExtensionAddress" : "Core";
});

TEST(KernelLifetime, LastReleaseReleasesTheBackendKernels)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    const LiveCounts start("kernel");
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(clRetainKernel(kernel), CL_SUCCESS);
    cl_uint references = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof(references), &references, nullptr), CL_SUCCESS);
    EXPECT_EQ(references, 2u);
    ResetCallLog();
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseKernel"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseKernel"), 0);
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof(references), &references, nullptr), CL_SUCCESS);
    EXPECT_EQ(references, 1u);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseKernel"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseKernel"), 1);
    ExpectLiveBackTo(start);

    const cl_kernel notKernels[] = {nullptr, reinterpret_cast<cl_kernel>(s.m_context),
                                    reinterpret_cast<cl_kernel>(program)};
    for (cl_kernel bad : notKernels) {
        EXPECT_EQ(clRetainKernel(bad), CL_INVALID_KERNEL);
        EXPECT_EQ(clReleaseKernel(bad), CL_INVALID_KERNEL);
    }
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

TEST(KernelLifetime, KernelOutlivesItsProgram)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    const LiveCounts programsAtStart("program");
    const LiveCounts kernelsAtStart("kernel");
    cl_program program = s.Build(kArgsSource);
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    ResetCallLog();
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    // The program's backend programs are released; the backend kernels still hold them.
    EXPECT_EQ(CountCalls(log, "quellor clReleaseProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseProgram"), 1);
    EXPECT_EQ(clRetainProgram(program), CL_INVALID_PROGRAM);
    cl_int status = 1;
    EXPECT_EQ(clCreateKernel(program, "Scale", &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PROGRAM);

    cl_program owner = nullptr;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, program);
    constexpr size_t kCount = 8;
    cl_mem values = s.Buffer(kCount * sizeof(cl_int));
    WriteAll(s.m_gpuQueue, values, std::vector<cl_int>(kCount, 2));
    ASSERT_EQ(SetArg(kernel, 0, values), CL_SUCCESS);
    ASSERT_EQ(SetArg(kernel, 1, cl_int(7)), CL_SUCCESS);
    cl_kernel copy = clCloneKernel(kernel, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event first = Launch(s.m_gpuQueue, kernel, kCount);
    cl_event second = Launch(s.m_cpuQueue, copy, kCount, nullptr, {first});
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, values, kCount, {second}), std::vector<cl_int>(kCount, 98));
    EXPECT_EQ(clReleaseEvent(first), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(second), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(values), CL_SUCCESS);

    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(copy), CL_SUCCESS);
    ExpectLiveBackTo(kernelsAtStart);
    ExpectLiveBackTo(programsAtStart);
}

// Run first and alone (the suite's CTest fixture): the sources the other tests of this file
// build in parallel are then in the engine's cache.
TEST(EngineCache, BuildsTheOneSidedKernels)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    for (const char* source : {kCpuSideSource, kGpuSideSource}) {
        cl_program program = s.Build(source);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
}

}  // namespace
