// Build, compile and link callbacks of a stand-in in its synchronous mode: each call that made
// a build reports it through the callback exactly once, with the stand-in's program, whatever
// the status; injected failures behave as a backend whose build ran and failed (or never began).
#include "standin_build_helpers.h"

using namespace build_test;

namespace {

cl_int BuildOrCompile(const Standin& lib,
                      bool compile,
                      cl_program program,
                      cl_device_id device,
                      const char* options,
                      BuildRecord* record)
{
    if (compile) return lib->clCompileProgram(program, 1, &device, options, 0, nullptr, nullptr, &RecordBuild, record);
    return lib->clBuildProgram(program, 1, &device, options, &RecordBuild, record);
}

// Three calls of one slot under an injected failure list: the status of each call and whether
// its callback came before it returned.
struct InjectedBuild {
    const char* m_name;
    bool m_compile;
    const char* m_failures;
    cl_int m_statuses[3];
    int m_callbacks[3];
};

class StandinInjectedBuildFailures : public ::testing::TestWithParam<InjectedBuild> {};

}  // namespace

TEST_P(StandinInjectedBuildFailures, CallbackComesOnceForABuildThatRan)
{
    const InjectedBuild& param = GetParam();
    setenv("QUELLOR_FAIL", param.m_failures, 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_context, nullptr);
        cl_program program = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(program, nullptr);
        BuildRecord record;
        for (int call = 0; call < 3; ++call) {
            const int before = record.Calls();
            EXPECT_EQ(BuildOrCompile(lib, param.m_compile, program, session.m_device, "", &record),
                      param.m_statuses[call])
                << "call " << call + 1;
            EXPECT_EQ(record.Calls() - before, param.m_callbacks[call]) << "call " << call + 1;
            if (record.Calls() > before) {
                EXPECT_EQ(record.m_program, program) << "call " << call + 1;
            }
        }
        EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Slots,
    StandinInjectedBuildFailures,
    ::testing::Values(
        InjectedBuild{"BuildFailure", false, "clBuildProgram=-11", {-11, -11, -11}, {1, 1, 1}},
        InjectedBuild{"BuildFailureOnSecondCall", false, "clBuildProgram=-11@2", {0, -11, 0}, {1, 1, 1}},
        InjectedBuild{"BuildOutOfResources", false, "clBuildProgram=-5", {-5, -5, -5}, {0, 0, 0}},
        InjectedBuild{"BuildInvalidOperationOnSecondCall", false, "clBuildProgram=-59@2", {0, -59, 0}, {1, 0, 1}},
        InjectedBuild{"BuildInvalidValue", false, "clBuildProgram=-30", {-30, -30, -30}, {0, 0, 0}},
        InjectedBuild{"BuildCompileFailureStatus", false, "clBuildProgram=-15", {-15, -15, -15}, {0, 0, 0}},
        InjectedBuild{"CompileFailure", true, "clCompileProgram=-15", {-15, -15, -15}, {1, 1, 1}},
        InjectedBuild{"CompileFailureOnSecondCall", true, "clCompileProgram=-15@2", {0, -15, 0}, {1, 1, 1}},
        InjectedBuild{"CompileInvalidValue", true, "clCompileProgram=-30", {-30, -30, -30}, {0, 0, 0}},
        InjectedBuild{"CompileInvalidValueOnThirdCall", true, "clCompileProgram=-30@3", {0, 0, -30}, {1, 1, 0}},
        InjectedBuild{"CompileBuildFailureStatus", true, "clCompileProgram=-11", {-11, -11, -11}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<InjectedBuild>& info) { return std::string(info.param.m_name); });

namespace {

// A build or compile the engine ran and refused: the engine reports it through the callback
// before the call returns, with a failing status.
struct EngineFailure {
    const char* m_name;
    bool m_compile;
    const char* m_source;
    const char* m_options;
    cl_int m_status;
};

class StandinEngineBuildFailures : public ::testing::TestWithParam<EngineFailure> {};

}  // namespace

TEST_P(StandinEngineBuildFailures, CallbackComesOnceAndNothingOutlivesTheProgram)
{
    const EngineFailure& param = GetParam();
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_context, nullptr);
        cl_program program = FromSource(lib, session.m_context, param.m_source);
        ASSERT_NE(program, nullptr);
        BuildRecord record;
        EXPECT_EQ(BuildOrCompile(lib, param.m_compile, program, session.m_device, param.m_options, &record),
                  param.m_status);
        EXPECT_EQ(record.Calls(), 1);
        EXPECT_EQ(record.m_program, program);
        // A second call on the same program reports again, once.
        EXPECT_EQ(BuildOrCompile(lib, param.m_compile, program, session.m_device, param.m_options, &record),
                  param.m_status);
        EXPECT_EQ(record.Calls(), 2);
        EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
        EXPECT_EQ(lib.Live("program"), 0);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine,
    StandinEngineBuildFailures,
    ::testing::Values(EngineFailure{"BuildOptions", false, kSource, "-no-such-option", CL_INVALID_BUILD_OPTIONS},
                      EngineFailure{"BuildSource", false, kBroken, "", CL_BUILD_PROGRAM_FAILURE},
                      EngineFailure{"CompileOptions", true, kSource, "-no-such-option", CL_INVALID_COMPILER_OPTIONS},
                      EngineFailure{"CompileSource", true, kBroken, "", CL_COMPILE_PROGRAM_FAILURE}),
    [](const ::testing::TestParamInfo<EngineFailure>& info) { return std::string(info.param.m_name); });

namespace {

// A link of one input: whether the input was compiled first, the failures injected, and what
// the link answers. The callback reports the program clLinkProgram returns, so a link that
// returns none never calls back.
struct LinkCase {
    const char* m_name;
    bool m_compileInput;
    const char* m_failures;
    cl_int m_status;
    bool m_linked;
};

class StandinLinkCallbacks : public ::testing::TestWithParam<LinkCase> {};

}  // namespace

TEST_P(StandinLinkCallbacks, CallbackReportsTheReturnedProgramOnly)
{
    const LinkCase& param = GetParam();
    setenv("QUELLOR_FAIL", param.m_failures, 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_context, nullptr);
        cl_program input = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(input, nullptr);
        if (param.m_compileInput) {
            ASSERT_EQ(lib->clCompileProgram(input, 0, nullptr, "", 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
        }
        BuildRecord record;
        cl_int status = 1;
        cl_program linked =
            lib->clLinkProgram(session.m_context, 1, &session.m_device, "", 1, &input, &RecordBuild, &record, &status);
        EXPECT_EQ(status, param.m_status);
        if (param.m_linked) {
            ASSERT_NE(linked, nullptr);
            EXPECT_EQ(record.Calls(), 1);
            EXPECT_EQ(record.m_program, linked);
            EXPECT_EQ(BuildStatus(lib, linked, session.m_device), CL_BUILD_SUCCESS);
            cl_kernel kernel = lib->clCreateKernel(linked, "twice", &status);
            EXPECT_EQ(status, CL_SUCCESS);
            if (kernel) {
                EXPECT_EQ(lib->clReleaseKernel(kernel), CL_SUCCESS);
            }
            EXPECT_EQ(lib.Live("program"), 2);
            EXPECT_EQ(lib->clReleaseProgram(linked), CL_SUCCESS);
        } else {
            EXPECT_EQ(linked, nullptr);
            EXPECT_EQ(record.Calls(), 0);
            EXPECT_EQ(lib.Live("program"), 1);
        }
        EXPECT_EQ(lib->clReleaseProgram(input), CL_SUCCESS);
        EXPECT_EQ(lib.Live("program"), 0);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs,
    StandinLinkCallbacks,
    ::testing::Values(LinkCase{"Compiled", true, "", CL_SUCCESS, true},
                      LinkCase{"NeverCompiled", false, "", CL_INVALID_OPERATION, false},
                      LinkCase{"InjectedFailure", true, "clLinkProgram=-17", CL_LINK_PROGRAM_FAILURE, false},
                      LinkCase{"InjectedInvalidValue", true, "clLinkProgram=-30", CL_INVALID_VALUE, false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.m_name); });

// Run first and alone (the suite's CTest fixture): the sources the build tests share are then in
// the engine's cache when they build them in parallel.
TEST(EngineCache, BuildsTheBuildSources)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    for (const char* source : {kSource, kBroken}) {
        cl_program program = FromSource(lib, session.m_context, source);
        ASSERT_NE(program, nullptr);
        lib->clBuildProgram(program, 1, &session.m_device, "", nullptr, nullptr);
        lib->clCompileProgram(program, 1, &session.m_device, "", 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
    }
}
