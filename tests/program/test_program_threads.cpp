// Programs of one shared context built and queried from several threads while the backends
// build on threads of their own, and programs released while their build still runs.
#include <memory>

#include "program_test_support.h"

using namespace program_test;

namespace {

TEST(ProgramThreads, ConcurrentBuildsAndQueriesOfOneContext)
{
    SetEnv("QUELLOR_ASYNC_BUILD", "20");
    SetEnv("TARNIX_ASYNC_BUILD", "40");
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::atomic<int> failures{0};
    auto check = [&](bool held) {
        if (!held) ++failures;
    };

    // Kept to the end, when every backend has called back: each build's count is final.
    std::vector<std::unique_ptr<BuildNotes>> allNotes;
    for (int i = 0; i < kThreads * kRounds; ++i) allNotes.push_back(std::make_unique<BuildNotes>());

    auto work = [&](int index) {
        for (int round = 0; round < kRounds; ++round) {
            cl_int status = 1;
            const char* source = kFillSource;
            cl_program program = clCreateProgramWithSource(c.m_context, 1, &source, nullptr, &status);
            check(status == CL_SUCCESS && program != nullptr);
            if (program == nullptr) continue;
            const std::string options = "-D THREAD=" + std::to_string(index);
            // One thread builds without callback: its call waits for both backends.
            const bool callback = index != 0;
            BuildNotes& notes = *allNotes[index * kRounds + round];
            status = clBuildProgram(program, 0, nullptr, options.c_str(), callback ? &BuildNotes::Record : nullptr,
                                    callback ? notes.UserData() : nullptr);
            check(status == CL_SUCCESS);
            // Queries while the backends may still build.
            cl_uint count = 0;
            check(clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof(count), &count, nullptr) == CL_SUCCESS &&
                  count == 2);
            cl_device_id devices[2] = {};
            check(clGetProgramInfo(program, CL_PROGRAM_DEVICES, sizeof(devices), devices, nullptr) == CL_SUCCESS);
            char text[256] = {};
            check(clGetProgramInfo(program, CL_PROGRAM_SOURCE, sizeof(text), text, nullptr) == CL_SUCCESS &&
                  std::string(text) == kFillSource);
            check(clGetProgramBuildInfo(program, c.m_gpu, CL_PROGRAM_BUILD_OPTIONS, sizeof(text), text, nullptr) ==
                      CL_SUCCESS &&
                  options == text);
            if (callback) {
                check(notes.WaitFor(1));
                const std::vector<BuildNotes::Note> got = notes.Notes();
                check(got.size() == 1 && got[0].m_program == program);
            }
            for (cl_device_id device : {c.m_cpu, c.m_gpu}) {
                cl_build_status built = 100;
                check(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(built), &built, nullptr) ==
                          CL_SUCCESS &&
                      built == CL_BUILD_SUCCESS);
            }
            check(clReleaseProgram(program) == CL_SUCCESS);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    ExpectLiveProgramsBackTo(start);
    for (int i = 0; i < kThreads * kRounds; ++i) {
        EXPECT_EQ(allNotes[i]->Count(), i < kRounds ? 0u : 1u) << i;
    }
    EXPECT_EQ(BuildNotes::Strays(), 0);
}

// The program (and maybe its context) released right after clBuildProgram returned: the
// callback still comes once with the program's handle, and nothing is left afterwards.
struct EarlyRelease {
    const char* m_name;
    AsyncMode m_async;
    bool m_releaseContext;
};

// What gtest prints for a case: its name.
void PrintTo(const EarlyRelease& value, std::ostream* out)
{
    *out << value.m_name;
}

class ReleaseDuringBuild : public ::testing::TestWithParam<EarlyRelease> {};

TEST_P(ReleaseDuringBuild, CallbackStillComesOnce)
{
    const EarlyRelease& param = GetParam();
    param.m_async.Apply();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);

    BuildNotes notes;
    notes.ProbeHandle();
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, nullptr, &BuildNotes::Record, notes.UserData()), CL_SUCCESS);
    notes.MarkReturned();
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    if (param.m_releaseContext) c.Release();
    notes.MarkReleased();
    ASSERT_TRUE(notes.WaitFor(1));
    // The handle the callback gets is the program's own, refused once it is released. A
    // backend that finished while the other was still building inside the call lets the
    // callback come before the call returned, while the application still held the program.
    const BuildNotes::Note note = notes.Notes()[0];
    EXPECT_EQ(note.m_program, program);
    const cl_int expected = note.m_afterReturn ? CL_INVALID_PROGRAM : CL_SUCCESS;
    EXPECT_EQ(note.m_retainStatus, expected);
    EXPECT_EQ(note.m_releaseStatus, expected);
    ExpectLiveProgramsBackTo(start);
    EXPECT_EQ(notes.Count(), 1u);
    if (param.m_releaseContext) {
        Eventually([] { return LiveObjects("quellor", "context") == 0 && LiveObjects("tarnix", "context") == 0; });
        EXPECT_EQ(LiveObjects("quellor", "context"), 0);
        EXPECT_EQ(LiveObjects("tarnix", "context"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         ReleaseDuringBuild,
                         ::testing::Values(EarlyRelease{"BothAsync", kAsyncModes[3], false},
                                           EarlyRelease{"TarnixAsync", kAsyncModes[2], false},
                                           EarlyRelease{"QuellorAsync", kAsyncModes[1], false},
                                           EarlyRelease{"BothAsyncWithContext", kAsyncModes[4], true}),
                         [](const ::testing::TestParamInfo<EarlyRelease>& info) { return info.param.m_name; });

}  // namespace
