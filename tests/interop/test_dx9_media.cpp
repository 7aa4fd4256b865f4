// The DX9 media sharing functions on objects: surfaces from pass-through contexts of either
// backend, acquire and release on pass-through queues, all forwarded unchanged; shared
// contexts and their queues are refused before any backend call.
#include "vendor_test_support.h"

using namespace interop_test;

namespace {

constexpr cl_int kInvalidDx9Surface = -1011;  // what the stand-ins answer for any surface

TEST(Dx9Media, SurfacesComeFromPassThroughContextsOfEitherBackend)
{
    const std::string log = EnableCallLog();
    Contexts contexts;
    const VendorFunctions f;
    void* surface = reinterpret_cast<void*>(uintptr_t{0x5f0});
    void* shared = reinterpret_cast<void*>(uintptr_t{0x5f8});
    ResetCallLog();

    for (cl_context context : {contexts.m_shared, static_cast<cl_context>(nullptr)}) {
        cl_int status = 1;
        EXPECT_EQ(f.m_surface(context, CL_MEM_READ_ONLY, surface, shared, 1, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_CONTEXT);
    }
    EXPECT_EQ(f.m_surface(contexts.m_shared, CL_MEM_READ_ONLY, surface, shared, 1, nullptr), nullptr);
    EXPECT_EQ(CountAllCalls(log), 0);

    const struct {
        const char* m_base;
        cl_context m_context;
    } owners[] = {{"quellor", contexts.m_cpuContext}, {"tarnix", contexts.m_gpuContext}};
    for (const auto& owner : owners) {
        ResetCallLog();
        cl_int status = 1;
        EXPECT_EQ(f.m_surface(owner.m_context, CL_MEM_READ_ONLY, surface, shared, 1, &status), nullptr);
        EXPECT_EQ(status, kInvalidDx9Surface) << owner.m_base;
        const auto calls = ArgsOfCalls(log, std::string(owner.m_base) + " clCreateFromDX9MediaSurfaceVALMO");
        ASSERT_EQ(calls.size(), 1u) << owner.m_base;
        ASSERT_EQ(calls[0].size(), 6u);
        EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].end() - 1),
                  (std::vector<std::string>{Arg(owner.m_context), Arg(CL_MEM_READ_ONLY), Arg(surface), Arg(shared),
                                            Arg(1u)}));
        EXPECT_NE(calls[0][5], Arg(&status));
        EXPECT_EQ(CountAllCalls(log), 1);
    }
}

TEST(Dx9Media, AcquireAndReleaseGoToTheQueuesBackend)
{
    const std::string log = EnableCallLog();
    Contexts contexts;
    const VendorFunctions f;
    cl_int status = 1;
    cl_mem buffer = clCreateBuffer(contexts.m_gpuContext, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem sharedBuffer = clCreateBuffer(contexts.m_shared, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();

    const struct {
        const char* m_call;
        Dx9ObjectsFn m_function;
    } functions[] = {{"clEnqueueAcquireDX9ObjectsVALMO", f.m_acquire},
                     {"clEnqueueReleaseDX9ObjectsVALMO", f.m_release}};
    for (const auto& function : functions) {
        SCOPED_TRACE(function.m_call);
        ResetCallLog();
        EXPECT_EQ(function.m_function(nullptr, 1, &buffer, 0, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(function.m_function(contexts.m_sharedQueue, 1, &sharedBuffer, 0, nullptr, nullptr),
                  CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(CountAllCalls(log), 0);

        // Forwarded as given; the stand-in's answers: no Direct3D object, or its own checks.
        cl_event event = nullptr;
        EXPECT_EQ(function.m_function(contexts.m_gpuQueue, 1, &buffer, 0, nullptr, &event), kInvalidDx9Surface);
        EXPECT_EQ(function.m_function(contexts.m_gpuQueue, 0, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
        const auto calls = ArgsOfCalls(log, std::string("tarnix ") + function.m_call);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], (std::vector<std::string>{Arg(contexts.m_gpuQueue), Arg(1u), Arg(&buffer), Arg(0u),
                                                      Arg(static_cast<void*>(nullptr)), Arg(&event)}));
        EXPECT_EQ(CountAllCalls(log), 2);
    }
    EXPECT_EQ(clReleaseMemObject(sharedBuffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

}  // namespace
