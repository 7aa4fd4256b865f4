// The runtime as the system ICD loader (ocl-icd) sees it, registered through
// OCL_ICD_VENDORS=$VALMO_BUILD_DIR/vendors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/debugger_server.h"

namespace {

// The loader reads OCL_ICD_VENDORS at its first call.
std::vector<cl_platform_id> LoaderPlatforms()
{
    // A value already in the environment wins. The variable has to be in place before the
    // clGetPlatformIDs call below, because setting it later would no longer change what the loader
    // lists.
    if (getenv("OCL_ICD_VENDORS") == nullptr) setenv("OCL_ICD_VENDORS", PLATFORM_VENDORS_DIR, 1);
    cl_uint count = 0;
    // An error and a zero count both become an empty list without failing the test, since
    // DebuggerHidesThePlatform expects exactly that outcome.
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return {};
    std::vector<cl_platform_id> platforms(count);
    EXPECT_EQ(clGetPlatformIDs(count, platforms.data(), nullptr), CL_SUCCESS);
    return platforms;
}

std::string PlatformName(cl_platform_id platform)
{
    char name[256] = {};
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
    return name;
}

TEST(IcdLoader, ListsThePlatformWithGpuDevicesFirst)
{
    const std::vector<cl_platform_id> platforms = LoaderPlatforms();
    ASSERT_EQ(platforms.size(), 1u);
    const cl_platform_id platform = platforms[0];
    EXPECT_EQ(PlatformName(platform), "Valmo(R) OpenCL");
    char suffix[16] = {};
    ASSERT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_ICD_SUFFIX_KHR, sizeof(suffix), suffix, nullptr), CL_SUCCESS);
    EXPECT_STREQ(suffix, "VALMO");

    cl_uint count = 0;
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_SUCCESS);
    ASSERT_EQ(count, 2u);
    cl_device_id devices[2] = {};
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 2, devices, nullptr), CL_SUCCESS);
    // The GPU must come first even though the runtime's library list names the CPU backend first.
    const cl_device_type expected[2] = {CL_DEVICE_TYPE_GPU, CL_DEVICE_TYPE_CPU};
    for (int i = 0; i < 2; ++i) {
        // Device calls go through the backend's table, patched to reach the runtime.
        cl_device_type type = 0;
        ASSERT_EQ(clGetDeviceInfo(devices[i], CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
        EXPECT_EQ(type, expected[i]);
        cl_platform_id owner = nullptr;
        ASSERT_EQ(clGetDeviceInfo(devices[i], CL_DEVICE_PLATFORM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
        // The device must name the platform the loader listed, not its backend's own platform.
        EXPECT_EQ(owner, platform);
        EXPECT_EQ(clRetainDevice(devices[i]), CL_SUCCESS);
        EXPECT_EQ(clReleaseDevice(devices[i]), CL_SUCCESS);
    }
    cl_device_id gpu = nullptr;
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_DEFAULT, 1, &gpu, &count), CL_SUCCESS);
    EXPECT_EQ(gpu, devices[0]);
}

// The loader's one platform and its devices.
std::vector<cl_device_id> LoaderDevices()
{
    const std::vector<cl_platform_id> platforms = LoaderPlatforms();
    if (platforms.size() != 1) return {};
    cl_uint count = 0;
    if (clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(platforms[0], CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

TEST(IcdLoader, PassThroughContextsRefuseOnDeviceQueues)
{
    const std::vector<cl_device_id> devices = LoaderDevices();
    ASSERT_EQ(devices.size(), 2u);
    for (cl_device_id device : devices) {
        // The backends have no device-side enqueue and say so ...
        cl_uint maxQueues = 7, maxSize = 7;
        cl_command_queue_properties onDevice = 7;
        ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_MAX_ON_DEVICE_QUEUES, sizeof(maxQueues), &maxQueues, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, sizeof(maxSize), &maxSize, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, sizeof(onDevice), &onDevice, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(maxQueues, 0u);
        EXPECT_EQ(maxSize, 0u);
        EXPECT_EQ(onDevice, 0u);

        // ... and refuse a request for an on-device queue with a status.
        cl_int status = 1;
        cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        const cl_queue_properties properties[] = {
            CL_QUEUE_PROPERTIES,
            CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
        EXPECT_EQ(clCreateCommandQueueWithProperties(context, device, properties, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_QUEUE_PROPERTIES);
        cl_command_queue host = clCreateCommandQueueWithProperties(context, device, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_command_queue deviceDefault = host;
        EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof(deviceDefault), &deviceDefault, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(deviceDefault, nullptr);
        EXPECT_EQ(clReleaseCommandQueue(host), CL_SUCCESS);
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
}

TEST(IcdLoader, PassThroughQueueWaitsForAUserEventThatFails)
{
    const std::vector<cl_device_id> devices = LoaderDevices();
    ASSERT_EQ(devices.size(), 2u);
    for (cl_device_id device : devices) {
        cl_int status = 1;
        cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_event failsLater = clCreateUserEvent(context, &status);
        cl_event failed = clCreateUserEvent(context, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        ASSERT_EQ(clSetUserEventStatus(failed, -5), CL_SUCCESS);
        EXPECT_EQ(clEnqueueWaitForEvents(queue, 1, &failed), CL_SUCCESS);
        EXPECT_EQ(clEnqueueWaitForEvents(queue, 1, &failsLater), CL_SUCCESS);
        EXPECT_EQ(clSetUserEventStatus(failsLater, -5), CL_SUCCESS);
        EXPECT_EQ(clFinish(queue), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(failed), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(failsLater), CL_SUCCESS);
        EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    }
}

// Needs a process without earlier OpenCL calls: the server must be up before the loader's first
// call, as a platform already listed would not disappear.
TEST(IcdLoader, DebuggerHidesThePlatform)
{
    setenv("TMPDIR", ::testing::TempDir().c_str(), 1);
    // Seven characters with the flag 1 before the semicolon, the form ParseDebuggerMessage takes
    // as a request to hide.
    test_common::DebuggerServer server({"1;00000"});
    ASSERT_TRUE(server.Ready());
    const std::vector<cl_platform_id> platforms = LoaderPlatforms();
    EXPECT_TRUE(platforms.empty());
    // The 5 shows whether the count was written: success with an untouched count fails the check
    // below.
    cl_uint count = 5;
    const cl_int status = clGetPlatformIDs(0, nullptr, &count);
    EXPECT_TRUE(status == CL_PLATFORM_NOT_FOUND_KHR || (status == CL_SUCCESS && count == 0)) << status;
}

}  // namespace
