// Builds and compiles the suite's shared sources once, before the other tests of the suite
// run in parallel (CTest fixture): PoCL 3.1 can read a cached program another process is still
// writing, which parallel processes building the same source into a fresh cache provoke.
#include "program_test_support.h"

using namespace program_test;

namespace {

TEST(EngineCache, BuildsTheSuiteSources)
{
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const cl_program headers[2] = {c.Source(kHelperHeader), c.Source(kScaleHeader)};
    const char* names[] = {"helper.h", "scale.h"};
    std::vector<cl_program> programs(headers, headers + 2);
    for (const char* source : {kFillSource, kBrokenSource}) {
        cl_program program = c.Source(source);
        clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr);
        programs.push_back(program);
    }
    std::vector<cl_program> objects;
    for (const char* source : {kFillSource, kHelperSource, kCallerSource, kUndefinedSource}) {
        cl_program program = c.Source(source);
        // Without the headers (what the tests of compile alone do; a source that includes
        // one fails then), then with them, for the link.
        clCompileProgram(program, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(clCompileProgram(program, 0, nullptr, nullptr, 2, headers, names, nullptr, nullptr), CL_SUCCESS);
        objects.push_back(program);
    }
    cl_int status = 1;
    cl_program linked = clLinkProgram(c.m_context, 0, nullptr, nullptr, 2, &objects[1], nullptr, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    if (linked != nullptr) programs.push_back(linked);
    programs.insert(programs.end(), objects.begin(), objects.end());
    for (cl_program program : programs) EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

}  // namespace
