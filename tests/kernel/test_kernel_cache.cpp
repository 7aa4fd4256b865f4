// Builds the suite's shared sources once, before the other tests of the suite run in parallel
// (CTest fixture): PoCL 3.1 can read a cached program another process is still writing, which
// parallel processes building the same source into a fresh cache provoke.
#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

TEST(EngineCache, BuildsTheSuiteSources)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    for (const char* source : {kPipelineSource, kArgsSource}) {
        cl_program program = s.Build(source);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
}

}  // namespace
