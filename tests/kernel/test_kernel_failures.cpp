// Backend failures injected into every backend call of kernel creation, cloning and argument
// setting: the status the application gets, and no backend kernel left behind.
#include <ostream>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// Selects the branch of InjectedFailure that makes the call expected to fail. The two argument
// operations share a branch and differ in the argument of Scale they set: the buffer at index 0 or
// the int at index 1.
enum class Operation { kCreateKernel, kCreateKernelsInProgram, kClone, kSetBufferArg, kSetScalarArg };

// The expected status is that of the backend first (or last) in map order among the failing
// ones, when the row says so.
constexpr cl_int kFirstInMapOrder = 1000;
// These markers are positive, so they cannot collide with a real status, which in OpenCL is zero
// or negative.
constexpr cl_int kLastInMapOrder = 1001;

// One injection and its outcome. A null failure string leaves that backend working normally, and
// the last two fields matter only when m_expected is one of the map order markers.
struct FailureCase {
    const char* m_name;
    const char* m_quellorFail;  // QUELLOR_FAIL, or NULL
    const char* m_tarnixFail;   // TARNIX_FAIL, or NULL
    Operation m_operation;
    cl_int m_expected;
    cl_int m_quellorStatus;  // the statuses the rows by map order pick from
    cl_int m_tarnixStatus;
};

// A failure string names the call and the status it is to return: -5 is CL_OUT_OF_RESOURCES, -6
// CL_OUT_OF_HOST_MEMORY, -50 CL_INVALID_ARG_VALUE and -51 CL_INVALID_ARG_SIZE. Those statuses
// mostly reach the application as they are; CreateKernelOnBoth is the exception, where two times
// -6 becomes CL_INVALID_PROGRAM_EXECUTABLE because no backend has a kernel.
const FailureCase kFailureCases[] = {
    {"CreateKernelOnBoth", "clCreateKernel=-6", "clCreateKernel=-6", Operation::kCreateKernel,
     CL_INVALID_PROGRAM_EXECUTABLE, 0, 0},
    {"ArgCountQueryQuellor", "clGetKernelInfo=-6", nullptr, Operation::kCreateKernel, CL_OUT_OF_HOST_MEMORY, 0, 0},
    {"ArgCountQueryTarnix", nullptr, "clGetKernelInfo=-5", Operation::kCreateKernel, CL_OUT_OF_RESOURCES, 0, 0},
    {"KernelsInProgramQuellor", "clCreateKernelsInProgram=-6", nullptr, Operation::kCreateKernelsInProgram,
     CL_OUT_OF_HOST_MEMORY, 0, 0},
    {"KernelsInProgramTarnix", nullptr, "clCreateKernelsInProgram=-5", Operation::kCreateKernelsInProgram,
     CL_OUT_OF_RESOURCES, 0, 0},
    {"CloneQuellor", "clCloneKernel=-6", nullptr, Operation::kClone, CL_OUT_OF_HOST_MEMORY, 0, 0},
    {"CloneTarnix", nullptr, "clCloneKernel=-5", Operation::kClone, CL_OUT_OF_RESOURCES, 0, 0},
    {"SetBufferArgQuellor", "clSetKernelArg=-51", nullptr, Operation::kSetBufferArg, CL_INVALID_ARG_SIZE, 0, 0},
    {"SetBufferArgTarnix", nullptr, "clSetKernelArg=-51", Operation::kSetBufferArg, CL_INVALID_ARG_SIZE, 0, 0},
    {"SetScalarArgTarnix", nullptr, "clSetKernelArg=-50", Operation::kSetScalarArg, CL_INVALID_ARG_VALUE, 0, 0},
    {"SetArgBothLastRefusalWins", "clSetKernelArg=-51", "clSetKernelArg=-50", Operation::kSetScalarArg, kLastInMapOrder,
     CL_INVALID_ARG_SIZE, CL_INVALID_ARG_VALUE},
    {"TypeNameQueryBoth", "clGetKernelArgInfoVALMO=-6", "clGetKernelArgInfoVALMO=-5", Operation::kSetBufferArg,
     kFirstInMapOrder, CL_OUT_OF_HOST_MEMORY, CL_OUT_OF_RESOURCES},
    {"TypeNameQueryQuellor", "clGetKernelArgInfoVALMO=-6", nullptr, Operation::kSetScalarArg, kFirstInMapOrder,
     CL_OUT_OF_HOST_MEMORY, CL_SUCCESS},
    {"TypeNameQueryTarnix", nullptr, "clGetKernelArgInfoVALMO=-5", Operation::kSetScalarArg, kFirstInMapOrder,
     CL_SUCCESS, CL_OUT_OF_RESOURCES},
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.m_name;
}

// Resolves the markers against the order found at run time. For SetArgBothLastRefusalWins and the
// order quellor, tarnix, the last is tarnix and the result CL_INVALID_ARG_VALUE; in the reverse
// order it is CL_INVALID_ARG_SIZE. For TypeNameQueryTarnix with quellor first, the result is
// CL_SUCCESS: the failure of a backend that does not come first is not expected to show.
cl_int Expected(const FailureCase& c, const std::vector<std::string>& order)
{
    if (c.m_expected != kFirstInMapOrder && c.m_expected != kLastInMapOrder) return c.m_expected;
    const std::string& picked = c.m_expected == kFirstInMapOrder ? order.front() : order.back();
    return picked == "quellor" ? c.m_quellorStatus : c.m_tarnixStatus;
}

class InjectedFailure : public ::testing::TestWithParam<FailureCase> {};

// Sets up the injection, runs the row's operation and compares the number of live backend kernels
// before and after, so a kernel made on one backend before the other failed must have been
// released again.
TEST_P(InjectedFailure, StatusAndNoBackendKernelLeft)
{
    const FailureCase& c = GetParam();
    if (c.m_quellorFail != nullptr) SetEnv("QUELLOR_FAIL", c.m_quellorFail);
    if (c.m_tarnixFail != nullptr) SetEnv("TARNIX_FAIL", c.m_tarnixFail);
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    // Read from the log of the setup, before the argument branch resets it. The order is not
    // fixed, so the expected status can only be worked out now.
    const std::vector<std::string> order = MapOrder(log);
    ASSERT_EQ(order.size(), 2u);
    const cl_int expected = Expected(c, order);
    cl_program program = s.Build(kArgsSource);
    ASSERT_NE(program, nullptr);
    cl_mem buffer = s.Buffer(64);
    // Taken before any kernel exists, so the final check expects the count to return to this
    // state.
    const LiveCounts start("kernel");

    cl_int status = 1;
    switch (c.m_operation) {
    case Operation::kCreateKernel: {
        EXPECT_EQ(clCreateKernel(program, "Scale", &status), nullptr);
        EXPECT_EQ(status, expected);
        break;
    }
    case Operation::kCreateKernelsInProgram: {
        const cl_uint count = kArgsKernelCount;
        // The entries start as a non-null value, so finding null in each of them proves that the
        // failing call cleared the whole array, including the one entry beyond the number of
        // kernels.
        std::vector<cl_kernel> kernels(count + 1, reinterpret_cast<cl_kernel>(buffer));
        // 77 marks a count that was not written. It must survive when quellor fails, while a
        // failure of tarnix leaves the real kernel count here.
        cl_uint answered = 77;
        EXPECT_EQ(clCreateKernelsInProgram(program, count + 1, kernels.data(), &answered), expected);
        for (cl_kernel kernel : kernels) EXPECT_EQ(kernel, nullptr);
        // quellor answers first: a failure of tarnix comes after the count was known.
        EXPECT_EQ(answered, c.m_tarnixFail != nullptr ? count : 77u);
        break;
    }
    case Operation::kClone: {
        cl_kernel source = CreateKernel(program, "Scale");
        ASSERT_NE(source, nullptr);
        // Gives the source kernel a set argument, so the clone is attempted on a kernel that has
        // state to carry over.
        ASSERT_EQ(SetArg(source, 0, buffer), CL_SUCCESS);
        // The source kernel is alive during the clone, so the leak check for the clone needs its
        // own starting point; the outer one is valid again only after the source is released.
        const LiveCounts withSource("kernel");
        EXPECT_EQ(clCloneKernel(source, &status), nullptr);
        EXPECT_EQ(status, expected);
        ExpectLiveBackTo(withSource);
        EXPECT_EQ(clReleaseKernel(source), CL_SUCCESS);
        break;
    }
    case Operation::kSetBufferArg:
    case Operation::kSetScalarArg: {
        cl_kernel kernel = CreateKernel(program, "Scale");
        ASSERT_NE(kernel, nullptr);
        ResetCallLog();
        if (c.m_operation == Operation::kSetBufferArg) {
            EXPECT_EQ(SetArg(kernel, 0, buffer), expected);
        } else {
            EXPECT_EQ(SetArg(kernel, 1, cl_int(4)), expected);
        }
        // A failing type-name query sets nothing anywhere; a refusing backend does not keep
        // the other from being told.
        const bool typeNameFailed = std::string(c.m_name).rfind("TypeName", 0) == 0 && expected != CL_SUCCESS;
        // The name prefix marks the type-name rows. If TypeNameQueryQuellor finds quellor first,
        // the status is an error and neither backend may see clSetKernelArg; if tarnix is first,
        // success is expected and each backend sees one call.
        for (const char* base : {"quellor", "tarnix"})
            EXPECT_EQ(CountCalls(log, std::string(base) + " clSetKernelArg"), typeNameFailed ? 0 : 1) << base;
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        break;
    }
    }
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         InjectedFailure,
                         ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.m_name; });

// A backend whose kernel creation fails is left out: the kernel lives on the other backend
// only, and the queue of the left-out backend refuses it. When that is quellor, the first
// built backend, the reference argument count is 0: only a kernel without arguments is made.
class CreationLeftOut : public ::testing::TestWithParam<bool> {};

// Runs once with quellor failing and once with tarnix failing, and tries a kernel with an argument
// (Task) and one without (Empty).
TEST_P(CreationLeftOut, KernelOnTheOtherBackendOnly)
{
    const bool quellorFails = GetParam();
    SetEnv(quellorFails ? "QUELLOR_FAIL" : "TARNIX_FAIL", "clCreateKernel=-6");
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    const LiveCounts start("kernel");
    // quellor serves the CPU queue and tarnix the GPU queue, so the working queue is the one of
    // the backend that is not failing.
    const cl_command_queue working = quellorFails ? s.m_gpuQueue : s.m_cpuQueue;
    const cl_command_queue refusing = quellorFails ? s.m_cpuQueue : s.m_gpuQueue;
    cl_int status = 1;
    cl_kernel task = clCreateKernel(program, "Task", &status);
    EXPECT_EQ(status, quellorFails ? CL_INVALID_KERNEL_DEFINITION : CL_SUCCESS);
    cl_mem out = s.Buffer(sizeof(cl_int));
    // Entered only when tarnix fails, since with quellor failing no Task kernel is made. That is
    // why the counts inside name quellor as the holder of the kernel without looking at the
    // parameter.
    if (task != nullptr) {
        EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + 1);
        EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix);
        // The buffer starts at 0, so the 5 read back proves that the task ran on the working queue
        // with the argument set above.
        WriteAll(working, out, std::vector<cl_int>{0});
        ResetCallLog();
        ASSERT_EQ(SetArg(task, 0, out), CL_SUCCESS);
        EXPECT_EQ(CountCalls(log, "quellor clSetKernelArg"), 1);
        EXPECT_EQ(CountCalls(log, "tarnix clSetKernelArg"), 0);
        EXPECT_EQ(clEnqueueTask(working, task, 0, nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(ReadAll<cl_int>(working, out, 1), std::vector<cl_int>{5});
        EXPECT_EQ(clEnqueueTask(refusing, task, 0, nullptr, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
        EXPECT_EQ(clReleaseKernel(task), CL_SUCCESS);
    }
    ExpectLiveBackTo(start);

    // Having no arguments, Empty agrees with a reference count of 0 and is created in both runs,
    // on the one backend that works.
    cl_kernel empty = CreateKernel(program, "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(LiveObjects("quellor", "kernel"), start.m_quellor + (quellorFails ? 0 : 1));
    EXPECT_EQ(LiveObjects("tarnix", "kernel"), start.m_tarnix + (quellorFails ? 1 : 0));
    ResetCallLog();
    const size_t one = 1;
    // The same left-out backend gives different statuses by command: CL_INVALID_KERNEL for an
    // NDRange and CL_INVALID_PROGRAM_EXECUTABLE for a task.
    EXPECT_EQ(clEnqueueNDRangeKernel(refusing, empty, 1, nullptr, &one, nullptr, 0, nullptr, nullptr),
              CL_INVALID_KERNEL);
    EXPECT_EQ(clEnqueueTask(refusing, empty, 0, nullptr, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(clEnqueueNDRangeKernel(working, empty, 1, nullptr, &one, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    // Waits for the accepted command before the kernel is released and the live kernels are
    // counted.
    EXPECT_EQ(clFinish(working), CL_SUCCESS);
    const char* refusingBase = quellorFails ? "quellor" : "tarnix";
    EXPECT_EQ(CountCalls(log, std::string(refusingBase) + " clEnqueueNDRangeKernel"), 0);
    EXPECT_EQ(CountCalls(log, std::string(refusingBase) + " clEnqueueTask"), 0);
    EXPECT_EQ(clReleaseKernel(empty), CL_SUCCESS);
    ExpectLiveBackTo(start);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Failing, CreationLeftOut, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Quellor" : "Tarnix";
});

// SVM pointer arguments go to every backend kernel with the same result rule.
TEST(SvmPointerArg, EveryBackendToldAndARefusalFails)
{
    // The suffix aims the failure at the second call, so the first gets tarnix's real answer and
    // the second is refused with -30, CL_INVALID_VALUE.
    SetEnv("TARNIX_FAIL", "clSetKernelArgSVMPointer=-30@2");
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    // Ordinary host memory, not allocated through OpenCL, so the test does not assume that the
    // first call succeeds. Being static, it outlives the kernels that are given its address.
    static cl_int storage[16];
    ResetCallLog();
    // Only kept here and compared at the end with the answer in a one-device context; the log must
    // show that both backends were told.
    const cl_int first = clSetKernelArgSVMPointer(kernel, 0, storage);
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelArgSVMPointer"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelArgSVMPointer"), 1);
    ResetCallLog();
    // tarnix refuses the second one; quellor is still told.
    EXPECT_EQ(clSetKernelArgSVMPointer(kernel, 0, storage + 1), CL_INVALID_VALUE);
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelArgSVMPointer"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelArgSVMPointer"), 1);
    EXPECT_EQ(clSetKernelArgSVMPointer(nullptr, 0, storage), CL_INVALID_KERNEL);
    // The engine's own answer to the first one, whatever it is, is the same for one backend.
    SingleDevice alone(s.m_gpu, kArgsSource, "Scale");
    ASSERT_TRUE(alone.Ready());
    // The call the injection aims at has been made by now, so this compares two answers that are
    // not forced.
    EXPECT_EQ(first, clSetKernelArgSVMPointer(alone.m_kernel, 0, storage));
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

}  // namespace
