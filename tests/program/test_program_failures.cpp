// Backend failures injected at each backend call of build, compile and link (<P>FAIL): the
// status, the callback exactly once or never, which backends were called, and no backend
// program left over once the program is released.
#include "program_test_support.h"

using namespace program_test;

namespace {

enum class Call { Build, Compile, Link };

struct InjectedFailure {
    Call m_call;
    const char* m_backend;  // the failing stand-in
    cl_int m_code;
    bool m_callback;
    bool m_otherAsync;  // the other stand-in builds on a thread of its own

    const char* CallName() const
    {
        return m_call == Call::Build     ? "clBuildProgram"
               : m_call == Call::Compile ? "clCompileProgram"
                                         : "clLinkProgram";
    }
    const char* Other() const { return std::string(m_backend) == "quellor" ? "tarnix" : "quellor"; }
    bool FailsFirst() const { return std::string(m_backend) == "quellor"; }
    // The code a backend may return and still call back (a failed build of a device).
    bool Tolerated() const
    {
        return (m_call == Call::Build && m_code == CL_BUILD_PROGRAM_FAILURE) ||
               (m_call == Call::Compile && m_code == CL_COMPILE_PROGRAM_FAILURE);
    }
};

std::string CodeName(cl_int code)
{
    switch (code) {
    case CL_BUILD_PROGRAM_FAILURE: return "BuildFailure";
    case CL_COMPILE_PROGRAM_FAILURE: return "CompileFailure";
    case CL_LINK_PROGRAM_FAILURE: return "LinkFailure";
    case CL_OUT_OF_RESOURCES: return "OutOfResources";
    default: return "Code" + std::to_string(-code);
    }
}

std::string NameOf(const InjectedFailure& f)
{
    std::string name = std::string(f.CallName()).substr(2, std::string(f.CallName()).size() - 9);
    name += f.FailsFirst() ? "Quellor" : "Tarnix";
    name += CodeName(f.m_code);
    name += f.m_callback ? "Callback" : "NoCallback";
    if (f.m_otherAsync) name += f.FailsFirst() ? "TarnixAsync" : "QuellorAsync";
    return name;
}

void PrintTo(const InjectedFailure& f, std::ostream* out)
{
    *out << NameOf(f);
}

std::string CaseName(const ::testing::TestParamInfo<InjectedFailure>& info)
{
    return NameOf(info.param);
}

std::vector<InjectedFailure> Cases()
{
    std::vector<InjectedFailure> cases;
    for (const char* backend : {"quellor", "tarnix"}) {
        for (bool callback : {false, true}) {
            for (bool async : {false, true}) {
                cases.push_back({Call::Build, backend, CL_BUILD_PROGRAM_FAILURE, callback, async});
                cases.push_back({Call::Build, backend, CL_OUT_OF_RESOURCES, callback, async});
                cases.push_back({Call::Compile, backend, CL_COMPILE_PROGRAM_FAILURE, callback, async});
                cases.push_back({Call::Compile, backend, CL_OUT_OF_RESOURCES, callback, async});
            }
            // The other call's tolerated code is an ordinary failure here.
            cases.push_back({Call::Build, backend, CL_COMPILE_PROGRAM_FAILURE, callback, false});
            cases.push_back({Call::Compile, backend, CL_BUILD_PROGRAM_FAILURE, callback, false});
            cases.push_back({Call::Link, backend, CL_LINK_PROGRAM_FAILURE, callback, false});
            cases.push_back({Call::Link, backend, CL_OUT_OF_RESOURCES, callback, false});
        }
    }
    return cases;
}

class BackendFailure : public ::testing::TestWithParam<InjectedFailure> {};

TEST_P(BackendFailure, StatusCallbackAndBackendPrograms)
{
    const InjectedFailure& f = GetParam();
    const std::string upper = f.FailsFirst() ? "QUELLOR" : "TARNIX";
    SetEnv((upper + "_FAIL").c_str(), std::string(f.CallName()) + "=" + std::to_string(f.m_code));
    if (f.m_otherAsync) SetEnv(f.FailsFirst() ? "TARNIX_ASYNC_BUILD" : "QUELLOR_ASYNC_BUILD", "150");
    const std::string log = EnableCallLog();
    ProgramContext c;
    ASSERT_TRUE(c.Ready());
    const cl_device_id otherDevice = f.FailsFirst() ? c.m_gpu : c.m_cpu;
    const LiveProgramCounts start;
    cl_program program = c.Source(kFillSource);
    ASSERT_NE(program, nullptr);
    if (f.m_call == Call::Link) {
        ASSERT_EQ(clCompileProgram(program, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_SUCCESS);
    }
    const LiveProgramCounts beforeCall;
    ResetCallLog();

    BuildNotes notes({otherDevice});
    const BuildNotify notify = f.m_callback ? &BuildNotes::Record : nullptr;
    void* userData = f.m_callback ? notes.UserData() : nullptr;
    cl_int status = 1;
    cl_program linked = nullptr;
    switch (f.m_call) {
    case Call::Build: status = clBuildProgram(program, 0, nullptr, nullptr, notify, userData); break;
    case Call::Compile:
        status = clCompileProgram(program, 0, nullptr, nullptr, 0, nullptr, nullptr, notify, userData);
        break;
    case Call::Link: linked = clLinkProgram(c.m_context, 0, nullptr, nullptr, 1, &program, notify, userData, &status);
    }
    notes.MarkReturned();

    EXPECT_EQ(CountCalls(log, std::string(f.m_backend) + " " + f.CallName()), 1);
    if (f.m_call == Call::Link) {
        // A failed link returns nothing and leaves no backend program behind.
        EXPECT_EQ(linked, nullptr);
        EXPECT_EQ(status, f.m_code);
        // Links go by map order and end at the first failure: the other backend was linked
        // only when it comes first.
        const bool otherFirst = FirstInMapOrder(program, c.m_cpu) == f.Other();
        EXPECT_EQ(CountCalls(log, std::string(f.Other()) + " " + f.CallName()), otherFirst ? 1 : 0);
        // Links build inside the call (no stand-in links on a thread of its own).
        ExpectLiveProgramsBackTo(beforeCall, false);
    } else if (f.Tolerated()) {
        // Every backend was called; the call reports the failed device.
        EXPECT_EQ(CountCalls(log, std::string(f.Other()) + " " + f.CallName()), 1);
        if (f.m_callback) {
            EXPECT_TRUE(status == CL_SUCCESS || status == f.m_code) << status;
            ASSERT_TRUE(notes.WaitFor(1));
            EXPECT_EQ(notes.Notes()[0].m_program, program);
            // The other backend had finished when the callback came.
            EXPECT_EQ(notes.Notes()[0].m_statuses, std::vector<cl_build_status>{CL_BUILD_SUCCESS});
        } else {
            EXPECT_EQ(status, f.m_code);
            EXPECT_EQ(BuildStatus(program, otherDevice), CL_BUILD_SUCCESS);
        }
    } else {
        // The failure ends the call with its own code; a backend not yet called is not called,
        // what an earlier one built stays built.
        EXPECT_EQ(status, f.m_code);
        if (f.FailsFirst()) {
            EXPECT_EQ(CountCalls(log, std::string("tarnix ") + f.CallName()), 0);
        } else {
            EXPECT_EQ(CountCalls(log, std::string("quellor ") + f.CallName()), 1);
            if (f.m_callback) {
                Eventually([&] { return BuildStatus(program, c.m_cpu) != CL_BUILD_IN_PROGRESS; });
            }
            EXPECT_EQ(BuildStatus(program, c.m_cpu), CL_BUILD_SUCCESS);
        }
    }

    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectLiveProgramsBackTo(start);
    // Every backend build has called back by now: the count is final.
    const bool calledBack = f.m_callback && f.m_call != Call::Link && f.Tolerated();
    EXPECT_EQ(notes.Count(), calledBack ? 1u : 0u);
    EXPECT_EQ(BuildNotes::Strays(), 0);
}

INSTANTIATE_TEST_SUITE_P(Injected, BackendFailure, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
