// The stand-ins' asynchronous build mode (<P>ASYNC_BUILD): a build or compile with a callback
// returns at once and reports from a worker thread of the stand-in. Ordering is checked through
// gates: a callback held at a gate keeps the worker (and every build queued behind it) waiting
// until the test opens it, so nothing here depends on the delay.
#include "standin_build_helpers.h"

using namespace build_test;

TEST(StandinAsyncBuilds, CallbackComesFromAnotherThreadAfterTheCallReturned)
{
    setenv("QUELLOR_ASYNC_BUILD", "20", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_context, nullptr);
        cl_program program = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(program, nullptr);
        Gate gate;
        BuildRecord record(&gate);
        record.m_pIcd = lib.operator->();
        record.m_device = session.m_device;
        ASSERT_EQ(lib->clBuildProgram(program, 1, &session.m_device, "", &RecordBuild, &record), CL_SUCCESS);
        gate.Open();  // a callback made inside the call found it shut
        ASSERT_TRUE(record.WaitCalls(1));
        EXPECT_TRUE(record.m_gateWasOpen);
        EXPECT_NE(record.m_thread, std::this_thread::get_id());
        EXPECT_EQ(record.m_program, program);
        EXPECT_EQ(record.m_status, CL_BUILD_SUCCESS);  // the build is done when its callback comes
        EXPECT_EQ(BuildStatus(lib, program, session.m_device), CL_BUILD_SUCCESS);
        cl_int status = 1;
        cl_kernel kernel = lib->clCreateKernel(program, "twice", &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (kernel) {
            EXPECT_EQ(lib->clReleaseKernel(kernel), CL_SUCCESS);
        }

        // Without a callback a build stays synchronous.
        cl_program plain = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(lib->clBuildProgram(plain, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS);
        EXPECT_EQ(BuildStatus(lib, plain, session.m_device), CL_BUILD_SUCCESS);
        EXPECT_EQ(lib->clReleaseProgram(plain), CL_SUCCESS);
        EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
        EXPECT_TRUE(WaitLive(lib, "program", 0));
        EXPECT_EQ(record.Calls(), 1);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinAsyncBuilds, QueuedBuildIsInProgressRefusesAnotherAndOutlivesItsRelease)
{
    setenv("TARNIX_ASYNC_BUILD", "20", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_context, nullptr);
        cl_program first = FromSource(lib, session.m_context, kSource);
        cl_program queued = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(queued, nullptr);
        Gate gate;
        BuildRecord held(&gate), later, refused;
        ASSERT_EQ(lib->clBuildProgram(first, 0, nullptr, "", &RecordBuild, &held), CL_SUCCESS);
        ASSERT_EQ(lib->clBuildProgram(queued, 1, &session.m_device, "", &RecordBuild, &later), CL_SUCCESS);

        // The worker waits in the first callback (or before it): the second build has not run.
        EXPECT_EQ(BuildStatus(lib, queued, session.m_device), CL_BUILD_IN_PROGRESS);
        EXPECT_EQ(lib->clBuildProgram(queued, 0, nullptr, "", &RecordBuild, &refused), CL_INVALID_OPERATION);
        EXPECT_EQ(lib->clBuildProgram(queued, 0, nullptr, "", nullptr, nullptr), CL_INVALID_OPERATION);
        EXPECT_EQ(lib->clCompileProgram(queued, 0, nullptr, "", 0, nullptr, nullptr, &RecordBuild, &refused),
                  CL_INVALID_OPERATION);
        cl_int status = 1;
        EXPECT_EQ(lib->clLinkProgram(session.m_context, 0, nullptr, "", 1, &queued, &RecordBuild, &refused, &status),
                  nullptr);
        EXPECT_EQ(status, CL_INVALID_OPERATION);

        // The application's last release before the callback: the build holds the program.
        EXPECT_EQ(lib->clReleaseProgram(queued), CL_SUCCESS);
        EXPECT_EQ(lib.Live("program"), 2);
        gate.Open();
        ASSERT_TRUE(later.WaitCalls(1));
        EXPECT_EQ(later.m_program, queued);
        EXPECT_TRUE(WaitLive(lib, "program", 1));
        EXPECT_EQ(held.Calls(), 1);
        EXPECT_EQ(later.Calls(), 1);
        EXPECT_EQ(refused.Calls(), 0);
        EXPECT_EQ(BuildStatus(lib, first, session.m_device), CL_BUILD_SUCCESS);
        EXPECT_EQ(lib->clReleaseProgram(first), CL_SUCCESS);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinAsyncBuilds, CompileUsesItsOwnCopiesAndLinkStaysSynchronous)
{
    setenv("QUELLOR_ASYNC_BUILD", "20", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_queue, nullptr);
        cl_program blocker = FromSource(lib, session.m_context, kSource);
        ASSERT_NE(blocker, nullptr);
        Gate gate;
        BuildRecord held(&gate), compiled, linkedRecord;
        ASSERT_EQ(lib->clBuildProgram(blocker, 0, nullptr, "", &RecordBuild, &held), CL_SUCCESS);

        // Queued behind the held callback: the compile runs after its arguments are gone.
        cl_program header = FromSource(lib, session.m_context, "#define FACTOR 3\n");
        cl_program object = FromSource(lib, session.m_context,
                                       "#include \"factor.h\"\n"
                                       "__kernel void scaled(__global int* a) { a[0] = FACTOR * SHIFT; }\n");
        ASSERT_NE(header, nullptr);
        ASSERT_NE(object, nullptr);
        {
            std::string options = "-DSHIFT=5";
            std::vector<std::string> names = {"factor.h"};
            std::vector<const char*> pointers = {names[0].c_str()};
            ASSERT_EQ(lib->clCompileProgram(object, 1, &session.m_device, options.c_str(), 1, &header, pointers.data(),
                                            &RecordBuild, &compiled),
                      CL_SUCCESS);
            options.assign(options.size(), 'x');
            names[0].assign(names[0].size(), 'x');
        }
        EXPECT_EQ(lib->clReleaseProgram(header), CL_SUCCESS);  // the compile holds its header
        gate.Open();
        ASSERT_TRUE(compiled.WaitCalls(1));
        EXPECT_EQ(compiled.m_program, object);
        EXPECT_EQ(BuildStatus(lib, object, session.m_device), CL_BUILD_SUCCESS);
        cl_program_binary_type type = CL_PROGRAM_BINARY_TYPE_NONE;
        EXPECT_EQ(
            lib->clGetProgramBuildInfo(object, session.m_device, CL_PROGRAM_BINARY_TYPE, sizeof(type), &type, nullptr),
            CL_SUCCESS);
        EXPECT_EQ(type, static_cast<cl_program_binary_type>(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT));

        // A link calls back before it returns, on the calling thread.
        cl_int status = 1;
        cl_program linked = lib->clLinkProgram(session.m_context, 1, &session.m_device, "", 1, &object, &RecordBuild,
                                               &linkedRecord, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linkedRecord.Calls(), 1);
        EXPECT_EQ(linkedRecord.m_program, linked);
        EXPECT_EQ(linkedRecord.m_thread, std::this_thread::get_id());

        cl_kernel kernel = lib->clCreateKernel(linked, "scaled", &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_mem buffer = lib->clCreateBuffer(session.m_context, CL_MEM_READ_WRITE, sizeof(cl_int), nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        ASSERT_EQ(lib->clSetKernelArg(kernel, 0, sizeof(buffer), &buffer), CL_SUCCESS);
        const size_t one = 1;
        ASSERT_EQ(lib->clEnqueueNDRangeKernel(session.m_queue, kernel, 1, nullptr, &one, nullptr, 0, nullptr, nullptr),
                  CL_SUCCESS);
        cl_int value = 0;
        ASSERT_EQ(
            lib->clEnqueueReadBuffer(session.m_queue, buffer, CL_TRUE, 0, sizeof(value), &value, 0, nullptr, nullptr),
            CL_SUCCESS);
        EXPECT_EQ(value, 15);  // the header and the options the compile was given

        EXPECT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);
        EXPECT_EQ(lib->clReleaseKernel(kernel), CL_SUCCESS);
        for (cl_program program : {linked, object, blocker}) EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
        EXPECT_TRUE(WaitLive(lib, "program", 0));
        EXPECT_EQ(held.Calls(), 1);
        EXPECT_EQ(compiled.Calls(), 1);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}
