// One source built on a shared context: one backend build per backend, one application
// callback after both backends finished, build status and build log of each device.
#include "program_test_support.h"

using namespace program_test;

namespace {

// The fixture holds no state. Each test takes its AsyncMode from GetParam() and applies it as its
// first step, before the context is created.
class BuildBothBackends : public ::testing::TestWithParam<AsyncMode> {};

TEST_P(BuildBothBackends, OneCallbackWithTheProgramAfterBothFinished)
{
    // Runs ahead of every OpenCL call of the test, so the context and the build below both see the
    // mode.
    GetParam().Apply();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    // Taken after the context and before the program, so the comparison at the end covers just
    // what the test itself creates.
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    // Drops what the setup has logged. The counts of 1 below then belong to the single build call.
    ResetCallLog();

    // One status is recorded per device listed here, which is why m_statuses is compared with two
    // entries below and with one entry in the CPU-only test.
    BuildNotes notes({c.m_cpu, c.m_gpu});
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, &BuildNotes::Record, notes.UserData()), CL_SUCCESS);
    // Belongs directly after the call: m_afterReturn compares the callback's arrival with this
    // mark, so anything slow in between would blur the result.
    notes.MarkReturned();
    // An ASSERT, because Notes()[0] below would read an empty list if no callback had come.
    ASSERT_TRUE(notes.WaitFor(1));
    EXPECT_EQ(CountCalls(log, "quellor clBuildProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clBuildProgram"), 1);
    ExpectQuellorThenTarnix(log, "clBuildProgram");

    const BuildNotes::Note note = notes.Notes()[0];
    EXPECT_EQ(note.m_program, program);
    // Both backends had finished when the callback came.
    EXPECT_EQ(note.m_statuses, (std::vector<cl_build_status>{CL_BUILD_SUCCESS, CL_BUILD_SUCCESS}));
    // With both backends building on threads of their own, the call returned first.
    if (GetParam().Both()) {
        // Checked in this mode only. When a backend builds inside the call, the callback may come
        // before or after the return, so neither is demanded.
        EXPECT_TRUE(note.m_afterReturn);
    }
    EXPECT_EQ(BuildStatus(program, c.m_cpu), CL_BUILD_SUCCESS);
    EXPECT_EQ(BuildStatus(program, c.m_gpu), CL_BUILD_SUCCESS);

    // Released before the counts are compared, since a program still held would show up as a live
    // one.
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
    // Counted again after the release: WaitFor(1) was satisfied by the first callback, and a
    // second one arriving later would show here as 2.
    EXPECT_EQ(notes.Count(), 1u);
    EXPECT_EQ(BuildNotes::Strays(), 0);
}

TEST_P(BuildBothBackends, WithoutCallbackReturnsAfterBothFinished)
{
    GetParam().Apply();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    ResetCallLog();

    // Without a callback the call itself has to wait for both builds, so the statuses are read
    // straight afterwards with no waiting step, in the asynchronous modes too.
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    // No build is still running once the call returned.
    EXPECT_EQ(BuildStatus(program, c.m_cpu), CL_BUILD_SUCCESS);
    EXPECT_EQ(BuildStatus(program, c.m_gpu), CL_BUILD_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clBuildProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clBuildProgram"), 1);

    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
}

// A list of the CPU device only: no GPU build starts, and the callback still comes once.
TEST_P(BuildBothBackends, CpuListStartsNoGpuBuild)
{
    GetParam().Apply();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    ResetCallLog();

    BuildNotes notes({c.m_cpu});
    // The address of the single handle serves as a device list of length 1.
    EXPECT_EQ(clBuildProgram(program, 1, &c.m_cpu, nullptr, &BuildNotes::Record, notes.UserData()), CL_SUCCESS);
    ASSERT_TRUE(notes.WaitFor(1));
    EXPECT_EQ(notes.Notes()[0].m_program, program);
    // The braces matter: CL_BUILD_SUCCESS is 0, so they give a list with one entry of 0, while
    // parentheses would give an empty list.
    EXPECT_EQ(notes.Notes()[0].m_statuses, std::vector<cl_build_status>{CL_BUILD_SUCCESS});
    EXPECT_EQ(CountCalls(log, "quellor clBuildProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clBuildProgram"), 0);
    // The GPU is still a device of the program, so the query is answered, and CL_BUILD_NONE shows
    // that nothing was built for it.
    EXPECT_EQ(BuildStatus(program, c.m_gpu), CL_BUILD_NONE);

    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
    EXPECT_EQ(notes.Count(), 1u);
}

// Runs each of the three tests above once per entry of kAsyncModes.
INSTANTIATE_TEST_SUITE_P(Modes, BuildBothBackends, ::testing::ValuesIn(kAsyncModes), AsyncModeName);

TEST(Build, BackendsCalledInLoadOrderWhateverTheListOrder)
{
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    ResetCallLog();
    // The reverse of the order checked below, so a build that simply followed the caller's list
    // would fail the test.
    const cl_device_id gpuFirst[] = {c.m_gpu, c.m_cpu};
    EXPECT_EQ(clBuildProgram(program, 2, gpuFirst, nullptr, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clBuildProgram"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clBuildProgram"), 1);
    ExpectQuellorThenTarnix(log, "clBuildProgram");
    EXPECT_EQ(BuildStatus(program, c.m_cpu), CL_BUILD_SUCCESS);
    EXPECT_EQ(BuildStatus(program, c.m_gpu), CL_BUILD_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// A source that does not build: the failure code without callback, the callback once with
// one; every device reports the error and its own log.
struct FailingSource {
    // Also becomes the gtest case name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* m_name;
    // True selects clCompileProgram and its failure code, false clBuildProgram and its own.
    bool m_compile;
    bool m_callback;
    AsyncMode m_async;
};

// What gtest prints for a case: its name.
void PrintTo(const FailingSource& value, std::ostream* out)
{
    *out << value.m_name;
}

class FailingSourceBuild : public ::testing::TestWithParam<FailingSource> {};

TEST_P(FailingSourceBuild, EveryDeviceReportsItsLog)
{
    const FailingSource& param = GetParam();
    param.m_async.Apply();
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program program = c.Source(kBrokenSource);
    ASSERT_NE(program, nullptr);
    ResetCallLog();

    BuildNotes notes;
    // Callback and user data are set or left out together. User data without a callback is refused
    // with CL_INVALID_VALUE, which would hide the failure under test.
    const BuildNotify notify = param.m_callback ? &BuildNotes::Record : nullptr;
    void* userData = param.m_callback ? notes.UserData() : nullptr;
    const cl_int failure = param.m_compile ? CL_COMPILE_PROGRAM_FAILURE : CL_BUILD_PROGRAM_FAILURE;
    const cl_int status = param.m_compile
                              ? clCompileProgram(program, 0, nullptr, nullptr, 0, nullptr, nullptr, notify, userData)
                              : clBuildProgram(program, 0, nullptr, nullptr, notify, userData);
    const std::string call = param.m_compile ? "clCompileProgram" : "clBuildProgram";
    EXPECT_EQ(CountCalls(log, "quellor " + call), 1);
    EXPECT_EQ(CountCalls(log, "tarnix " + call), 1);
    if (param.m_callback) {
        // With a callback the call may return before the build has failed or after it, so both
        // codes pass. The outcome is then read from the device statuses.
        EXPECT_TRUE(status == CL_SUCCESS || status == failure) << status;
        ASSERT_TRUE(notes.WaitFor(1));
        EXPECT_EQ(notes.Notes()[0].m_program, program);
    } else {
        // Without a callback the call has waited for the builds, so the failure code must come
        // back from the call itself.
        EXPECT_EQ(status, failure);
    }
    // Both devices are checked one by one, so an error kept for only one backend, or a log missing
    // on the other, is noticed.
    for (cl_device_id device : {c.m_cpu, c.m_gpu}) {
        EXPECT_EQ(BuildStatus(program, device), CL_BUILD_ERROR);
        EXPECT_NE(BuildString(program, device, CL_PROGRAM_BUILD_LOG).find("undeclared_value"), std::string::npos);
    }

    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
    EXPECT_EQ(notes.Count(), param.m_callback ? 1u : 0u);
}

// Example: "CompileCallback" calls clCompileProgram with a callback, accepts CL_SUCCESS or
// CL_COMPILE_PROGRAM_FAILURE, and then expects one note and CL_BUILD_ERROR on both devices.
INSTANTIATE_TEST_SUITE_P(Cases,
                         FailingSourceBuild,
                         ::testing::Values(FailingSource{"Build", false, false, kAsyncModes[0]},
                                           FailingSource{"BuildCallback", false, true, kAsyncModes[0]},
                                           FailingSource{"BuildBothAsync", false, false, kAsyncModes[3]},
                                           FailingSource{"BuildCallbackBothAsync", false, true, kAsyncModes[3]},
                                           FailingSource{"Compile", true, false, kAsyncModes[0]},
                                           FailingSource{"CompileCallback", true, true, kAsyncModes[0]},
                                           FailingSource{"CompileCallbackBothAsync", true, true, kAsyncModes[4]}),
                         [](const ::testing::TestParamInfo<FailingSource>& info) { return info.param.m_name; });

}  // namespace
