// Platform and device answers of the stand-ins, with and without engine, directly and through
// the ICD loader.
#include "standin_fixture.h"

#include <cstring>

namespace {

std::string PlatformString(const Standin& lib, cl_platform_info name)
{
    char buffer[1024] = {};
    EXPECT_EQ(lib->clGetPlatformInfo(lib.Platform(), name, sizeof(buffer), buffer, nullptr), CL_SUCCESS);
    return buffer;
}

template <typename T>
T DeviceValue(const Standin& lib, cl_device_id device, cl_device_info name)
{
    T value{};
    EXPECT_EQ(lib->clGetDeviceInfo(device, name, sizeof(value), &value, nullptr), CL_SUCCESS);
    return value;
}

}  // namespace

TEST(StandinPlatform, ConfiguredIdentityAndDevicesWithoutEngine)
{
    setenv("TARNIX_ENGINE", "none", 1);
    setenv("TARNIX_DEVICES", "gpu:1,cpu+accelerator:3,custom", 1);
    setenv("TARNIX_PLATFORM_VERSION", "OpenCL 1.2 tarnix test", 1);
    setenv("TARNIX_ICD_SUFFIX", "TST", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    EXPECT_EQ(PlatformString(lib, CL_PLATFORM_VERSION), "OpenCL 1.2 tarnix test");
    EXPECT_EQ(PlatformString(lib, CL_PLATFORM_ICD_SUFFIX_KHR), "TST");
    EXPECT_EQ(PlatformString(lib, CL_PLATFORM_NAME), "Tarnix stand-in");
    EXPECT_NE(PlatformString(lib, CL_PLATFORM_EXTENSIONS).find("cl_khr_gl_sharing"), std::string::npos);

    std::vector<cl_device_id> devices = lib.Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(DeviceValue<cl_device_type>(lib, devices[0], CL_DEVICE_TYPE), cl_device_type(CL_DEVICE_TYPE_GPU));
    EXPECT_EQ(DeviceValue<cl_device_type>(lib, devices[1], CL_DEVICE_TYPE),
              cl_device_type(CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_ACCELERATOR));
    EXPECT_EQ(DeviceValue<cl_device_exec_capabilities>(lib, devices[1], CL_DEVICE_EXECUTION_CAPABILITIES),
              cl_device_exec_capabilities(3));
    EXPECT_EQ(DeviceValue<cl_platform_id>(lib, devices[0], CL_DEVICE_PLATFORM), lib.Platform());
    EXPECT_EQ(DeviceValue<cl_device_id>(lib, devices[0], CL_DEVICE_PARENT_DEVICE), nullptr);
    EXPECT_EQ(DeviceValue<cl_uint>(lib, devices[0], CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS), cl_uint(3));
    char version[256] = {};
    ASSERT_EQ(lib->clGetDeviceInfo(devices[0], CL_DEVICE_VERSION, sizeof(version), version, nullptr), CL_SUCCESS);
    EXPECT_EQ(std::strncmp(version, "OpenCL 1.2", 10), 0);

    EXPECT_EQ(lib.Devices(CL_DEVICE_TYPE_ACCELERATOR).size(), 1u);
    EXPECT_EQ(lib.Devices(CL_DEVICE_TYPE_CUSTOM).size(), 1u);
    cl_uint count = 0;
    EXPECT_EQ(lib->clGetDeviceIDs(lib.Platform(), 0, 0, nullptr, &count), CL_INVALID_DEVICE_TYPE);

    cl_int status = CL_SUCCESS;
    EXPECT_EQ(lib->clCreateContext(nullptr, 1, &devices[0], nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_DEVICE_NOT_AVAILABLE);
}

TEST(StandinPlatform, EmptyDeviceListAndHiddenEntry)
{
    setenv("QUELLOR_DEVICES", "none", 1);
    setenv("QUELLOR_HIDE_ICD_ENTRY", "1", 1);
    const char* dir = std::getenv("VALMO_LIB_DIR");
    std::string path = std::string(dir ? dir : ".") + "/libquellor64.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto getAddress = reinterpret_cast<void* (*)(const char*)>(dlsym(library, "clGetExtensionFunctionAddress"));
    ASSERT_NE(getAddress, nullptr);
    EXPECT_EQ(getAddress("clIcdGetPlatformIDsKHR"), nullptr);
    EXPECT_EQ(getAddress(nullptr), nullptr);
    auto direct =
        reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(dlsym(library, "clIcdGetPlatformIDsKHR"));
    ASSERT_NE(direct, nullptr);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(direct(1, &platform, nullptr), CL_SUCCESS);
    cl_uint count = 7;
    EXPECT_EQ(SiIcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

TEST(StandinPlatform, EveryDispatchSlotIsFilled)
{
    setenv("QUELLOR_ENGINE", "none", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    void* const* slots = *reinterpret_cast<void* const* const*>(lib.Platform());
    for (int i = 0; i < kSiSlotCount; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    // An absent facility answers with a status, a handle-returning one through errcode_ret.
    cl_int status = CL_SUCCESS;
    EXPECT_EQ(lib->clCreateFromGLBuffer(nullptr, 0, 0, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    EXPECT_EQ(lib->clSetContextDestructorCallback(nullptr, nullptr, nullptr), CL_INVALID_OPERATION);
}

TEST(StandinPlatform, SubDevicesOfOneEngineDeviceAreSeparateDevices)
{
    setenv("TARNIX_DEVICES", "gpu@0.0,gpu@0.1", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    std::vector<cl_device_id> devices = lib.Devices();
    ASSERT_EQ(devices.size(), 2u);
    cl_uint units0 = DeviceValue<cl_uint>(lib, devices[0], CL_DEVICE_MAX_COMPUTE_UNITS);
    EXPECT_GE(units0, 1u);
    cl_int status = CL_SUCCESS;
    cl_context context = lib->clCreateContext(nullptr, 2, devices.data(), nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // The engine answers a context over sub-devices with the root device; the stand-in does not.
    cl_device_id answer[2] = {};
    size_t size = 0;
    ASSERT_EQ(lib->clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(answer), answer, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof(answer));
    EXPECT_EQ(answer[0], devices[0]);
    EXPECT_EQ(answer[1], devices[1]);
    EXPECT_EQ(lib->clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinPlatform, PartitionOfAStandinDevice)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_device_id root = lib.Devices()[0];
    const cl_device_partition_property request[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    cl_device_id subs[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(lib->clCreateSubDevices(root, request, 0, nullptr, &count), CL_SUCCESS);
    ASSERT_GE(count, 1u);
    if (count > 2) count = 2;
    const cl_device_partition_property two[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    ASSERT_EQ(lib->clCreateSubDevices(root, two, 1, subs, &count), CL_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(DeviceValue<cl_device_id>(lib, subs[0], CL_DEVICE_PARENT_DEVICE), root);
    EXPECT_EQ(DeviceValue<cl_device_type>(lib, subs[0], CL_DEVICE_TYPE), cl_device_type(CL_DEVICE_TYPE_CPU));
    EXPECT_EQ(lib.Live("device"), 1);
    EXPECT_EQ(lib->clRetainDevice(subs[0]), CL_SUCCESS);
    EXPECT_EQ(DeviceValue<cl_uint>(lib, subs[0], CL_DEVICE_REFERENCE_COUNT), cl_uint(2));
    EXPECT_EQ(lib->clReleaseDevice(subs[0]), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseDevice(subs[0]), CL_SUCCESS);
    EXPECT_EQ(lib.Live("device"), 0);
    EXPECT_EQ(lib->clReleaseDevice(subs[0]), CL_INVALID_DEVICE);
    EXPECT_EQ(lib->clReleaseDevice(root), CL_SUCCESS);  // configured devices are not counted
}

TEST(StandinPlatform, IcdLoaderListsTheStandinDirectly)
{
    const char* build = std::getenv("VALMO_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    setenv("OCL_ICD_VENDORS", (std::string(build) + "/vendors-tarnix").c_str(), 1);
    setenv("TARNIX_DEVICES", "gpu,gpu", 1);
    void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loader, nullptr);
    auto getPlatforms =
        reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(dlsym(loader, "clGetPlatformIDs"));
    auto getInfo = reinterpret_cast<cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*)>(
        dlsym(loader, "clGetPlatformInfo"));
    auto getDevices = reinterpret_cast<cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*)>(
        dlsym(loader, "clGetDeviceIDs"));
    cl_platform_id platform = nullptr;
    cl_uint count = 0;
    ASSERT_EQ(getPlatforms(1, &platform, &count), CL_SUCCESS);
    ASSERT_EQ(count, 1u);
    char name[256] = {};
    ASSERT_EQ(getInfo(platform, CL_PLATFORM_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
    EXPECT_STREQ(name, "Tarnix stand-in");
    cl_uint devices = 0;
    ASSERT_EQ(getDevices(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &devices), CL_SUCCESS);
    EXPECT_EQ(devices, 2u);
}
