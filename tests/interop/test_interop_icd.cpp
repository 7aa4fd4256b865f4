// Interop and vendor functions as an application reaches them through the system ICD loader
// (ocl-icd): the GL query dispatched on the platform named in the properties, the GL sync
// event on a shared context, and the vendor functions found by the platform's lookup.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"

using namespace test_common;

namespace {

cl_platform_id LoaderPlatform()
{
    cl_platform_id platform = nullptr;
    cl_uint count = 0;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    return platform;
}

cl_device_id FirstDevice(cl_platform_id platform, cl_device_type type)
{
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(platform, type, 1, &device, nullptr), CL_SUCCESS);
    return device;
}

TEST(InteropThroughLoader, GlContextInfoReachesTheRuntime)
{
    const std::string log = StartCallLog(SuiteTempPath("interop_icd", "calls"));
    const cl_platform_id platform = LoaderPlatform();
    const cl_device_id gpu = FirstDevice(platform, CL_DEVICE_TYPE_GPU);
    const cl_context_properties properties[] = {CL_GL_CONTEXT_KHR, 0x61c0, CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platform), 0};
    cl_device_id current = nullptr;
    size_t size = 0;
    ASSERT_EQ(clGetGLContextInfoKHR(properties, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, &size),
              CL_SUCCESS);
    EXPECT_EQ(current, gpu);
    EXPECT_EQ(size, sizeof(current));
    // The GPU backend announces GL sharing by default; it was asked once, the CPU one never.
    EXPECT_EQ(CountCalls(log, "tarnix clGetGLContextInfoKHR"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetGLContextInfoKHR"), 0);
    unlink(log.c_str());
}

TEST(InteropThroughLoader, GlSyncEventsAreRefusedOnSharedContexts)
{
    const cl_platform_id platform = LoaderPlatform();
    const cl_device_id devices[] = {FirstDevice(platform, CL_DEVICE_TYPE_CPU),
                                    FirstDevice(platform, CL_DEVICE_TYPE_GPU)};
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    status = 1;
    EXPECT_EQ(clCreateEventFromGLsyncKHR(context, reinterpret_cast<cl_GLsync>(uintptr_t{0x5c}), &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(InteropThroughLoader, VendorFunctionsAreFoundThroughThePlatform)
{
    const cl_platform_id platform = LoaderPlatform();
    using Create = void* (*)(cl_context, cl_uint, size_t, const void*, cl_int*);
    using Release = cl_int (*)(void*);
    auto create =
        reinterpret_cast<Create>(clGetExtensionFunctionAddressForPlatform(platform, "clCreateAcceleratorVALMO"));
    auto release =
        reinterpret_cast<Release>(clGetExtensionFunctionAddressForPlatform(platform, "clReleaseAcceleratorVALMO"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(release, nullptr);
    const cl_device_id gpu = FirstDevice(platform, CL_DEVICE_TYPE_GPU);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const int descriptor[4] = {1, 2, 3, 4};
    void* accelerator = create(context, 1, sizeof(descriptor), descriptor, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(accelerator, nullptr);
    EXPECT_EQ(release(accelerator), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
