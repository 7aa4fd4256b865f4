// Kernel queries: what the runtime answers itself, what the backend kernel of the lowest
// backend context answers, and what the backend of the device asked about answers.
#include <cstring>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// The backend kernel each backend made for the kernel created last: the one its argument
// count query named.
void* BackendKernelOf(const std::string& log, const char* base)
{
    // The search takes the last matching log line, so call this after CreateKernel and before the
    // next ResetCallLog or clGetKernelInfo; a later query would replace the line it looks for.
    return LastHandle(log, std::string(base) + " clGetKernelInfo");
}

// Queries fall into two groups, told apart by the call log: reference count, context and program
// must leave no backend line, while function name and argument count must reach exactly one
// backend. The log is cleared between setup, creation and the queries, so each count covers one
// phase.
TEST(KernelInfo, RuntimeAnswersItsOwnNamesAndForwardsTheRest)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    // The order is read from what the setup logged, so it has to be taken before the first
    // ResetCallLog below.
    const std::vector<std::string> order = MapOrder(log);
    ASSERT_EQ(order.size(), 2u);
    cl_program program = s.Build(kArgsSource);
    ResetCallLog();
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    // Saved now because the reset that follows wipes the creation lines this handle is read from.
    void* const lowest = BackendKernelOf(log, order[0].c_str());
    ASSERT_NE(lowest, nullptr);

    ResetCallLog();
    cl_uint references = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, sizeof(references), &references, nullptr), CL_SUCCESS);
    EXPECT_EQ(references, 1u);
    cl_context context = nullptr;
    size_t size = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_CONTEXT, sizeof(context), &context, &size), CL_SUCCESS);
    EXPECT_EQ(context, s.m_context);
    EXPECT_EQ(size, sizeof(cl_context));
    cl_program owner = nullptr;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, program);
    // Too small a value: refused, with the size still reported.
    char small[2] = {};
    // Cleared before each call, so a correct size afterwards can only have been written by that
    // call and is not left over from the query above.
    size = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(small), small, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, sizeof(cl_program));
    size = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_REFERENCE_COUNT, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(cl_uint));
    // Covers all five queries since the reset, including the refused one and the size-only one:
    // none of them may reach a backend.
    EXPECT_EQ(CountCalls(log, "quellor clGetKernelInfo"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetKernelInfo"), 0);

    // Everything else comes from the backend kernel of the lowest backend context.
    char name[32] = {};
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "Scale");
    cl_uint arguments = 0;
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof(arguments), &arguments, nullptr), CL_SUCCESS);
    EXPECT_EQ(arguments, 2u);
    // Two lines, one for the function name and one for the argument count, both naming the same
    // backend kernel. The other backend stays at zero, so the answers are not gathered from both.
    EXPECT_EQ(CountCalls(log, order[0] + " clGetKernelInfo", lowest), 2);
    EXPECT_EQ(CountCalls(log, order[1] + " clGetKernelInfo"), 0);

    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Argument information, whether or not the application asked for it at build time.
class KernelArgInfo : public ::testing::TestWithParam<const char*> {};

// Asks for the size first and then for the text, so one non-empty string costs two
// clGetKernelArgInfo calls; the call count in the test below relies on that. The reported size
// includes the terminating null, which is dropped at the end: "data" is reported as 5 and returned
// with length 4.
std::string ArgString(cl_kernel kernel, cl_uint index, cl_kernel_arg_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetKernelArgInfo(kernel, index, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    // Also keeps pop_back from running on an empty string, which would be undefined behaviour,
    // when the size query failed and left zero.
    if (size == 0) return text;
    EXPECT_EQ(clGetKernelArgInfo(kernel, index, name, size, &text[0], nullptr), CL_SUCCESS);
    text.pop_back();
    return text;
}

TEST_P(KernelArgInfo, NamesAndTypesFromTheLowestBackend)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<std::string> order = MapOrder(log);
    ASSERT_EQ(order.size(), 2u);
    // The parameter is the build option string; the expectations below are the same for both
    // values, so names and types must be available even when the option was not passed.
    cl_program program = s.Build(kArgsSource, {}, GetParam());
    ResetCallLog();
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    void* const lowest = BackendKernelOf(log, order[0].c_str());

    ResetCallLog();
    EXPECT_EQ(ArgString(kernel, 0, CL_KERNEL_ARG_NAME), "data");
    EXPECT_EQ(ArgString(kernel, 1, CL_KERNEL_ARG_NAME), "factor");
    EXPECT_EQ(ArgString(kernel, 0, CL_KERNEL_ARG_TYPE_NAME), "int*");
    EXPECT_EQ(ArgString(kernel, 1, CL_KERNEL_ARG_TYPE_NAME), "int");
    cl_kernel_arg_address_qualifier address = 0;
    EXPECT_EQ(clGetKernelArgInfo(kernel, 0, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(address), &address, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(address, static_cast<cl_kernel_arg_address_qualifier>(CL_KERNEL_ARG_ADDRESS_GLOBAL));
    char text[16] = {};
    // The kernel has arguments 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(clGetKernelArgInfo(kernel, 2, CL_KERNEL_ARG_NAME, sizeof(text), text, nullptr), CL_INVALID_ARG_INDEX);
    // Four strings at two calls each make 8, the address qualifier adds 1 and the refused index 1,
    // which gives 10. The bad index is therefore judged by the backend and not by the runtime.
    EXPECT_EQ(CountCalls(log, order[0] + " clGetKernelArgInfo", lowest), 10);
    EXPECT_EQ(CountCalls(log, order[1] + " clGetKernelArgInfo"), 0);

    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Options,
                         KernelArgInfo,
                         ::testing::Values("", "-cl-kernel-arg-info"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The option itself cannot serve as a test name, since googletest
                             // does not accept dashes there.
                             return std::strlen(info.param) == 0 ? "WithoutArgInfoOption" : "WithArgInfoOption";
                         });

// Returns 0 when the query fails, because the value is then left as initialised; callers look at
// the status to tell failure from an answer.
size_t WorkGroupSize(cl_kernel kernel, cl_device_id device, cl_int* status)
{
    size_t value = 0;
    *status = clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(value), &value, nullptr);
    return value;
}

TEST(KernelWorkGroupInfo, AnsweredByTheDevicesBackend)
{
    // A second CPU device of quellor stays out of the context.
    SetEnv("QUELLOR_DEVICES", "cpu,cpu");
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    ResetCallLog();
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    // The arrays own, devices and bases share one index: 0 is quellor with the CPU device, 1 is
    // tarnix with the GPU device. Keep them in step, as bases[1 - i] is used to name the other
    // backend.
    void* const own[2] = {BackendKernelOf(log, "quellor"), BackendKernelOf(log, "tarnix")};

    const cl_device_id devices[2] = {s.m_cpu, s.m_gpu};
    const char* bases[2] = {"quellor", "tarnix"};
    for (int i = 0; i < 2; ++i) {
        // The expected size comes from a kernel made for this device alone, so no number is fixed
        // here. Its query runs before ResetCallLog, which keeps its backend call out of the count
        // below.
        SingleDevice alone(devices[i], kArgsSource, "Scale");
        ASSERT_TRUE(alone.Ready());
        cl_int status = 1;
        const size_t expected = WorkGroupSize(alone.m_kernel, devices[i], &status);
        ASSERT_EQ(status, CL_SUCCESS);
        ResetCallLog();
        EXPECT_EQ(WorkGroupSize(kernel, devices[i], &status), expected);
        EXPECT_EQ(status, CL_SUCCESS);
        const auto lines = CallsOf(log, std::string(bases[i]) + " clGetKernelWorkGroupInfo");
        ASSERT_EQ(lines.size(), 1u) << bases[i];
        // The backend must get its own kernel handle, not the runtime's, followed by the device
        // handle exactly as the application passed it.
        EXPECT_EQ(HandlesOf(lines[0]), (std::vector<void*>{own[i], devices[i]}));
        EXPECT_EQ(CountCalls(log, std::string(bases[1 - i]) + " clGetKernelWorkGroupInfo"), 0);
    }

    // No device while the program is built on two backends; a device outside the context; no
    // device at all.
    std::vector<cl_device_id> cpus(2);
    ASSERT_EQ(clGetDeviceIDs(RuntimePlatform(), CL_DEVICE_TYPE_CPU, 2, cpus.data(), nullptr), CL_SUCCESS);
    // Picks whichever CPU device the context does not use, without assuming in which order the
    // platform lists them.
    const cl_device_id outside = cpus[0] == s.m_cpu ? cpus[1] : cpus[0];
    // The last entry is a live handle of the wrong kind: it must be refused as a device even
    // though it is neither null nor stale.
    const cl_device_id refused[] = {nullptr, outside, reinterpret_cast<cl_device_id>(s.m_context)};
    for (cl_device_id device : refused) {
        cl_int status = 1;
        WorkGroupSize(kernel, device, &status);
        EXPECT_EQ(status, CL_INVALID_DEVICE);
    }
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);

    // Built on the GPU device only: no device means that one; the CPU device has no kernel.
    cl_program gpuOnly = s.Build(kArgsSource, {s.m_gpu});
    // The variable is reused for a kernel of the second program; the first kernel was released
    // just above, while its program lives until the end of the test.
    kernel = CreateKernel(gpuOnly, "Scale");
    ASSERT_NE(kernel, nullptr);
    ResetCallLog();
    cl_int status = 1;
    EXPECT_GT(WorkGroupSize(kernel, nullptr, &status), 0u);
    EXPECT_EQ(status, CL_SUCCESS);
    // Checked before the CPU query below, so the single call belongs to the query without a
    // device.
    EXPECT_EQ(CountCalls(log, "tarnix clGetKernelWorkGroupInfo"), 1);
    WorkGroupSize(kernel, s.m_cpu, &status);
    EXPECT_EQ(status, CL_INVALID_DEVICE);
    // The CPU device is part of the context but not of this program's build, so the refusal has to
    // come without asking quellor.
    EXPECT_EQ(CountCalls(log, "quellor clGetKernelWorkGroupInfo"), 0);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(gpuOnly), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Sub-group queries go to the device's backend; below platform version 2.1 the core form is
// refused by the runtime while the KHR form still asks the backend.
class KernelSubGroupInfo : public ::testing::TestWithParam<bool> {};

// Passes a one-dimensional local size of 8 as the input value, its byte size giving the number of
// dimensions. Only the status is returned; the sub-group size itself is dropped, so the tests
// compare statuses and logged calls.
cl_int SubGroupQuery(bool khr, cl_kernel kernel, cl_device_id device)
{
    const size_t local = 8;
    size_t value = 0;
    if (khr) {
        return clGetKernelSubGroupInfoKHR(kernel, device, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR, sizeof(local),
                                          &local, sizeof(value), &value, nullptr);
    }
    return clGetKernelSubGroupInfo(kernel, device, CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE, sizeof(local), &local,
                                   sizeof(value), &value, nullptr);
}

// Each run makes eight kernel queries with a device: two forms, two devices, two parameter values
// give 4 per run and 8 overall. Only the two core queries at version 2.0 must stop in the runtime;
// the other six must each reach the device's own backend once.
TEST_P(KernelSubGroupInfo, AnsweredByTheDevicesBackendFromVersion21)
{
    const bool version20 = GetParam();
    if (version20) {
        // Both platforms are lowered, and before KernelSetup, so the whole context is made under
        // the lower version.
        SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 2.0 Quellor stand-in");
        SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.0 Tarnix stand-in");
    }
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    ResetCallLog();
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    void* const own[2] = {BackendKernelOf(log, "quellor"), BackendKernelOf(log, "tarnix")};
    const cl_device_id devices[2] = {s.m_cpu, s.m_gpu};
    const char* bases[2] = {"quellor", "tarnix"};
    for (bool khr : {false, true}) {
        const std::string call = khr ? " clGetKernelSubGroupInfoKHR" : " clGetKernelSubGroupInfo";
        for (int i = 0; i < 2; ++i) {
            SingleDevice alone(devices[i], kArgsSource, "Scale");
            ASSERT_TRUE(alone.Ready());
            // The status is recorded rather than assumed to be success, so a backend that rejects
            // the query is matched as well. It goes unused in the branch where the runtime
            // refuses.
            const cl_int expected = SubGroupQuery(khr, alone.m_kernel, devices[i]);
            ResetCallLog();
            const cl_int status = SubGroupQuery(khr, kernel, devices[i]);
            const auto lines = CallsOf(log, bases[i] + call);
            if (version20 && !khr) {
                EXPECT_EQ(status, CL_INVALID_DEVICE);
                EXPECT_EQ(lines.size(), 0u);
            } else {
                EXPECT_EQ(status, expected) << bases[i] << call;
                ASSERT_EQ(lines.size(), 1u) << bases[i] << call;
                EXPECT_EQ(HandlesOf(lines[0]), (std::vector<void*>{own[i], devices[i]}));
            }
            EXPECT_EQ(CountCalls(log, bases[1 - i] + call), 0);
        }
        // The program is built on two backends, so a null device names neither of them; this holds
        // for both forms and both versions.
        EXPECT_EQ(SubGroupQuery(khr, kernel, nullptr), CL_INVALID_DEVICE);
    }
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Version,
                         KernelSubGroupInfo,
                         ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PlatformVersion20" : "PlatformVersion21";
                         });

}  // namespace
