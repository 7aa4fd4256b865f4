// Compile with header programs and link on both backends: the linked program's devices,
// binary types and kernels, devices without a compiled object dropped, and links that fail.
#include "program_test_support.h"

using namespace program_test;

namespace {

// The names pair with the header programs by index: headers[0] is included as "helper.h" and
// headers[1] as "scale.h". A test that fills its headers array must keep that order.
const char* const kHeaderNames[] = {"helper.h", "scale.h"};

// Compiles `program` on every device of the context with both header programs.
cl_int CompileWithHeaders(cl_program program,
                          const cl_program (&headers)[2],
                          BuildNotify notify = nullptr,
                          void* userData = nullptr)
{
    // Zero devices with a null list means every device of the program. The cast is there because
    // the API takes const char** while the array's own elements are const.
    return clCompileProgram(program, 0, nullptr, "-D UNUSED=1", 2, headers, const_cast<const char**>(kHeaderNames),
                            notify, userData);
}

// The parameter says whether the helper's compile and the link are given a callback.
class CompileAndLink : public ::testing::TestWithParam<bool> {};

// The stages depend on each other: the link needs finished compiled objects from both inputs, and
// the final count check needs every program released.
TEST_P(CompileAndLink, TwoObjectsLinkIntoOneProgramOnBothBackends)
{
    const bool callback = GetParam();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    // Taken before the header programs are created, so the check at the end covers all five
    // programs of the test.
    const LiveProgramCounts start;
    const cl_program headers[2] = {c.Source(kHelperHeader), c.Source(kScaleHeader)};
    cl_program helper = c.Source(kHelperSource);
    cl_program caller = c.Source(kCallerSource);
    ASSERT_NE(helper, nullptr);
    ASSERT_NE(caller, nullptr);
    // Drops the lines logged while the programs were created; the counts below start from the
    // first compile.
    ResetCallLog();

    // Each backend compiles with the headers' own programs of that backend.
    BuildNotes compiled;
    // Only this compile gets the callback, so exactly one note is expected at the end. A compile
    // with a callback may return before it has finished, hence the wait before any status is read
    // or the link starts.
    EXPECT_EQ(CompileWithHeaders(helper, headers, callback ? &BuildNotes::Record : nullptr,
                                 callback ? compiled.UserData() : nullptr),
              CL_SUCCESS);
    EXPECT_EQ(CompileWithHeaders(caller, headers), CL_SUCCESS);
    if (callback) {
        ASSERT_TRUE(compiled.WaitFor(1));
        EXPECT_EQ(compiled.Notes()[0].m_program, helper);
    }
    // Two programs, each compiled once per backend, give two calls on each side.
    EXPECT_EQ(CountCalls(log, "quellor clCompileProgram"), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clCompileProgram"), 2);
    ExpectQuellorThenTarnix(log, "clCompileProgram");
    for (cl_program program : {helper, caller}) {
        for (cl_device_id device : {c.m_cpu, c.m_gpu}) {
            EXPECT_EQ(BuildStatus(program, device), CL_BUILD_SUCCESS);
            EXPECT_EQ(BinaryType(program, device),
                      static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT));
        }
    }

    BuildNotes notes({c.m_cpu, c.m_gpu});
    const cl_program inputs[] = {helper, caller};
    // 1 is no OpenCL status (success is 0, errors are negative), so the check below also shows
    // that the call wrote the value.
    cl_int status = 1;
    cl_program linked =
        clLinkProgram(c.m_context, 0, nullptr, nullptr, 2, inputs, callback ? &BuildNotes::Record : nullptr,
                      callback ? notes.UserData() : nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(linked, nullptr);
    // Each backend links both inputs in a single call, so the count is 1 and not one per input.
    EXPECT_EQ(CountCalls(log, "quellor clLinkProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clLinkProgram"), 1);
    // Links go by map order, builds and compiles by load order.
    ExpectFirstThenOther(log, "clLinkProgram", FirstInMapOrder(helper, c.m_cpu));
    if (callback) {
        ASSERT_TRUE(notes.WaitFor(1));
        // The callback must be given the same handle that clLinkProgram returned, not one of the
        // backends' own.
        EXPECT_EQ(notes.Notes()[0].m_program, linked);
        EXPECT_EQ(notes.Notes()[0].m_statuses, (std::vector<cl_build_status>{CL_BUILD_SUCCESS, CL_BUILD_SUCCESS}));
    }
    EXPECT_EQ(ProgramCount(linked, CL_PROGRAM_NUM_DEVICES), 2u);
    cl_context context = nullptr;
    EXPECT_EQ(clGetProgramInfo(linked, CL_PROGRAM_CONTEXT, sizeof(context), &context, nullptr), CL_SUCCESS);
    EXPECT_EQ(context, c.m_context);
    for (cl_device_id device : {c.m_cpu, c.m_gpu}) {
        EXPECT_EQ(BuildStatus(linked, device), CL_BUILD_SUCCESS);
        EXPECT_EQ(BinaryType(linked, device), static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_EXECUTABLE));
    }
    // The helper contributes a function but no kernel, so the linked program has one name and no
    // separator.
    EXPECT_EQ(ProgramString(linked, CL_PROGRAM_KERNEL_NAMES), "Caller");
    size_t kernels = 0;
    EXPECT_EQ(clGetProgramInfo(linked, CL_PROGRAM_NUM_KERNELS, sizeof(kernels), &kernels, nullptr), CL_SUCCESS);
    EXPECT_EQ(kernels, 1u);

    for (cl_program program : {linked, helper, caller, headers[0], headers[1]}) {
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
    ExpectLiveProgramsBackTo(start);
    // Counted after the backend programs are gone, so a second callback for the same build would
    // show up here.
    EXPECT_EQ(notes.Count(), callback ? 1u : 0u);
    EXPECT_EQ(compiled.Count(), callback ? 1u : 0u);
}

// Without the name function gtest would number the two cases 0 and 1.
INSTANTIATE_TEST_SUITE_P(Callback, CompileAndLink, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WithCallback" : "WithoutCallback");
});

// An input compiled for the CPU device only: the GPU device is dropped from the link.
TEST(Link, DevicesWithoutCompiledObjectAreDropped)
{
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const cl_program headers[2] = {c.Source(kHelperHeader), c.Source(kScaleHeader)};
    cl_program helper = c.Source(kHelperSource);
    cl_program caller = c.Source(kCallerSource);
    // The helper gets an object for the CPU device only, while the caller below gets one for both;
    // the CPU is the only device they share.
    EXPECT_EQ(clCompileProgram(helper, 1, &c.m_cpu, nullptr, 2, headers, const_cast<const char**>(kHeaderNames),
                               nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(CompileWithHeaders(caller, headers), CL_SUCCESS);
    // Taken with the headers and inputs alive, so each pass of the loop must give back just what
    // its own link created.
    const LiveProgramCounts beforeLinks;

    const cl_program inputs[] = {helper, caller};
    // The GPU comes first on purpose for the check: {GPU, CPU} must shrink to {CPU}, which keeping
    // the first entry would not give.
    const cl_device_id both[] = {c.m_gpu, c.m_cpu};
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "device list" : "no device list");
        ResetCallLog();
        cl_int status = 1;
        cl_program linked = clLinkProgram(c.m_context, listed ? 2 : 0, listed ? both : nullptr, nullptr, 2, inputs,
                                          nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        ASSERT_NE(linked, nullptr);
        // The CPU device belongs to quellor. Tarnix has no device left in the link, so it must not
        // be called at all.
        EXPECT_EQ(CountCalls(log, "quellor clLinkProgram"), 1);
        EXPECT_EQ(CountCalls(log, "tarnix clLinkProgram"), 0);
        EXPECT_EQ(ProgramCount(linked, CL_PROGRAM_NUM_DEVICES), 1u);
        EXPECT_EQ(ProgramArray<cl_device_id>(linked, CL_PROGRAM_DEVICES), std::vector<cl_device_id>{c.m_cpu});
        EXPECT_EQ(BuildStatus(linked, c.m_cpu), CL_BUILD_SUCCESS);
        cl_build_status gpuStatus = 100;
        // A dropped device is not part of the linked program, so asking about it is an error
        // rather than a "not built" status.
        EXPECT_EQ(
            clGetProgramBuildInfo(linked, c.m_gpu, CL_PROGRAM_BUILD_STATUS, sizeof(gpuStatus), &gpuStatus, nullptr),
            CL_INVALID_DEVICE);
        EXPECT_EQ(clReleaseProgram(linked), CL_SUCCESS);
        ExpectLiveProgramsBackTo(beforeLinks, false);
    }

    // No device has an object in every input: nothing is linked.
    cl_program gpuOnly = c.Source(kCallerSource);
    EXPECT_EQ(clCompileProgram(gpuOnly, 1, &c.m_gpu, nullptr, 2, headers, const_cast<const char**>(kHeaderNames),
                               nullptr, nullptr),
              CL_SUCCESS);
    // A new baseline is needed because gpuOnly has added a live program since the last one.
    const LiveProgramCounts beforeFailure;
    ResetCallLog();
    const cl_program disjoint[] = {helper, gpuOnly};
    cl_int status = 1;
    EXPECT_EQ(clLinkProgram(c.m_context, 0, nullptr, nullptr, 2, disjoint, nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PROGRAM);
    // The log was reset after gpuOnly's compile, so zero means the link was refused before it
    // reached a backend.
    EXPECT_EQ(BackendBuildCalls(log), 0);
    ExpectLiveProgramsBackTo(beforeFailure, false);

    for (cl_program program : {helper, caller, gpuOnly, headers[0], headers[1]}) {
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
}

// A kernel calling a function no input defines fails to link on every backend: NULL, the
// link failure, no callback and no backend program left over.
class UndefinedFunction : public ::testing::TestWithParam<bool> {};

TEST_P(UndefinedFunction, LinkFailsEverywhereAndLeavesNothing)
{
    const bool callback = GetParam();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program lost = c.Source(kUndefinedSource);
    ASSERT_NE(lost, nullptr);
    // The missing function does not matter to a compile; only the link has to resolve it.
    ASSERT_EQ(clCompileProgram(lost, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    // Two baselines separate the causes: this one catches programs left by the failed link, the
    // earlier one those left by the source program.
    const LiveProgramCounts beforeLink;
    ResetCallLog();

    BuildNotes notes;
    cl_int status = 1;
    EXPECT_EQ(clLinkProgram(c.m_context, 0, nullptr, nullptr, 1, &lost, callback ? &BuildNotes::Record : nullptr,
                            callback ? notes.UserData() : nullptr, &status),
              nullptr);
    EXPECT_EQ(status, CL_LINK_PROGRAM_FAILURE);
    // The first backend in map order fails; the link ends there.
    const std::string first = FirstInMapOrder(lost, c.m_cpu);
    // If quellor is first, the log must hold one quellor link and no tarnix link; if tarnix is
    // first, the reverse.
    EXPECT_EQ(CountCalls(log, first + " clLinkProgram"), 1);
    EXPECT_EQ(CountCalls(log, OtherStandin(first) + " clLinkProgram"), 0);
    // Nothing builds on a thread of its own here: the counts are final at once.
    ExpectLiveProgramsBackTo(beforeLink, false);

    EXPECT_EQ(clReleaseProgram(lost), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start, false);
    // Zero in both cases: even when a callback was passed, a failed link reports only through its
    // status and null result.
    EXPECT_EQ(notes.Count(), 0u);
    EXPECT_EQ(BuildNotes::Strays(), 0);
}

// The prefix and the name function give test names such as
// Callback/UndefinedFunction.LinkFailsEverywhereAndLeavesNothing/WithCallback.
INSTANTIATE_TEST_SUITE_P(Callback,
                         UndefinedFunction,
                         ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithCallback" : "WithoutCallback");
                         });

}  // namespace
