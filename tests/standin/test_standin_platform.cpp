// Platform and device answers of the stand-ins, with and without engine, directly and through
// the ICD loader.
#include "standin_fixture.h"

#include <cstring>

namespace {

// A failed query is recorded without stopping the test, and the zeroed buffer then comes back as
// an empty string. The answer must fit in 1024 bytes including its terminator.
std::string PlatformString(const Standin& lib, cl_platform_info name)
{
    char buffer[1024] = {};
    EXPECT_EQ(CL_SUCCESS, lib->clGetPlatformInfo(lib.Platform(), name, sizeof(buffer), buffer, nullptr));
    return buffer;
}

// For fixed-size answers: T has to be the exact type that OpenCL defines for the queried name,
// since sizeof(T) is passed as the buffer size. On failure the value-initialised T, zero or null,
// is returned, so the caller's comparison still runs. String answers such as CL_DEVICE_VERSION
// need a char buffer instead.
template <typename T>
T DeviceValue(const Standin& lib, cl_device_id device, cl_device_info name)
{
    T value{};
    EXPECT_EQ(CL_SUCCESS, lib->clGetDeviceInfo(device, name, sizeof(value), &value, nullptr));
    return value;
}

}  // namespace

TEST(StandinPlatform, ConfiguredIdentityAndDevicesWithoutEngine)
{
    // The variables are set before the Standin is constructed, so they are in place whenever the
    // library reads them. They also stay set in this process after the test ends.
    setenv("TARNIX_ENGINE", "none", 1);
    setenv("TARNIX_DEVICES", "gpu:1,cpu+accelerator:3,custom", 1);
    setenv("TARNIX_PLATFORM_VERSION", "OpenCL 1.2 tarnix test", 1);
    setenv("TARNIX_ICD_SUFFIX", "TST", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    EXPECT_EQ("OpenCL 1.2 tarnix test", PlatformString(lib, CL_PLATFORM_VERSION));
    EXPECT_EQ("TST", PlatformString(lib, CL_PLATFORM_ICD_SUFFIX_KHR));
    EXPECT_EQ("Tarnix stand-in", PlatformString(lib, CL_PLATFORM_NAME));
    EXPECT_NE(std::string::npos, PlatformString(lib, CL_PLATFORM_EXTENSIONS).find("cl_khr_gl_sharing"));

    std::vector<cl_device_id> devices = lib.Devices();
    ASSERT_EQ(3u, devices.size());
    EXPECT_EQ(cl_device_type(CL_DEVICE_TYPE_GPU), DeviceValue<cl_device_type>(lib, devices[0], CL_DEVICE_TYPE));
    // A device may combine type bits: CPU is 2 and ACCELERATOR is 8, so the second entry answers
    // 10. Its suffix 3 comes back as the execution capabilities below.
    EXPECT_EQ(cl_device_type(CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_ACCELERATOR),
              DeviceValue<cl_device_type>(lib, devices[1], CL_DEVICE_TYPE));
    EXPECT_EQ(cl_device_exec_capabilities(3),
              DeviceValue<cl_device_exec_capabilities>(lib, devices[1], CL_DEVICE_EXECUTION_CAPABILITIES));
    EXPECT_EQ(lib.Platform(), DeviceValue<cl_platform_id>(lib, devices[0], CL_DEVICE_PLATFORM));
    EXPECT_EQ(nullptr, DeviceValue<cl_device_id>(lib, devices[0], CL_DEVICE_PARENT_DEVICE));
    EXPECT_EQ(cl_uint(3), DeviceValue<cl_uint>(lib, devices[0], CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS));
    char version[256] = {};
    ASSERT_EQ(CL_SUCCESS, lib->clGetDeviceInfo(devices[0], CL_DEVICE_VERSION, sizeof(version), version, nullptr));
    // Compares the first 10 characters, exactly the length of "OpenCL 1.2", leaving whatever text
    // follows free.
    EXPECT_EQ(0, std::strncmp(version, "OpenCL 1.2", 10));

    // The filter matches on overlapping bits, so the combined CPU and accelerator device is found
    // although ACCELERATOR is just part of its type.
    EXPECT_EQ(1u, lib.Devices(CL_DEVICE_TYPE_ACCELERATOR).size());
    EXPECT_EQ(1u, lib.Devices(CL_DEVICE_TYPE_CUSTOM).size());
    cl_uint count = 0;
    // A type of 0 holds no device bit and is rejected as an invalid argument, which differs from a
    // valid type that matches nothing.
    EXPECT_EQ(CL_INVALID_DEVICE_TYPE, lib->clGetDeviceIDs(lib.Platform(), 0, 0, nullptr, &count));

    cl_int status = CL_SUCCESS;
    // Without an engine the devices can still be listed and queried, but a context cannot be
    // created on them.
    EXPECT_EQ(nullptr, lib->clCreateContext(nullptr, 1, &devices[0], nullptr, nullptr, &status));
    EXPECT_EQ(CL_DEVICE_NOT_AVAILABLE, status);
}

TEST(StandinPlatform, EmptyDeviceListAndHiddenEntry)
{
    setenv("QUELLOR_DEVICES", "none", 1);
    setenv("QUELLOR_HIDE_ICD_ENTRY", "1", 1);
    const char* dir = std::getenv("VALMO_LIB_DIR");
    std::string path = std::string(dir ? dir : ".") + "/libquellor64.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library);
    auto getAddress = reinterpret_cast<void* (*)(const char*)>(dlsym(library, "clGetExtensionFunctionAddress"));
    ASSERT_NE(nullptr, getAddress);
    // Hiding affects the lookup function alone: it answers null for the name, while dlsym below
    // still finds the exported symbol.
    EXPECT_EQ(nullptr, getAddress("clIcdGetPlatformIDsKHR"));
    EXPECT_EQ(nullptr, getAddress(nullptr));
    auto direct = reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(
        dlsym(library, "clIcdGetPlatformIDsKHR"));
    ASSERT_NE(nullptr, direct);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(CL_SUCCESS, direct(1, &platform, nullptr));
    // Starts at 7 so that the final 0 proves the call wrote the count even though it returned an
    // error.
    cl_uint count = 7;
    EXPECT_EQ(CL_DEVICE_NOT_FOUND, SiIcdOf(platform)->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count));
    EXPECT_EQ(0u, count);
}

TEST(StandinPlatform, EveryDispatchSlotIsFilled)
{
    setenv("QUELLOR_ENGINE", "none", 1);
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    // By the ICD convention a platform object begins with a pointer to its dispatch table. Reading
    // that first word and viewing the table as plain pointers lets the loop check slots by index.
    void* const* slots = *reinterpret_cast<void* const* const*>(lib.Platform());
    for (int i = 0; i < kSiSlotCount; ++i)
        EXPECT_NE(nullptr, slots[i]) << "slot " << i;
    // An absent facility answers with a status, a handle-returning one through errcode_ret.
    cl_int status = CL_SUCCESS;
    EXPECT_EQ(nullptr, lib->clCreateFromGLBuffer(nullptr, 0, 0, &status));
    EXPECT_EQ(CL_INVALID_CONTEXT, status);
    EXPECT_EQ(CL_INVALID_OPERATION, lib->clSetContextDestructorCallback(nullptr, nullptr, nullptr));
}

TEST(StandinPlatform, SubDevicesOfOneEngineDeviceAreSeparateDevices)
{
    // Two configured entries on the same engine device must stay distinct handles, each reporting
    // its own properties.
    setenv("TARNIX_DEVICES", "gpu@0.0,gpu@0.1", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    std::vector<cl_device_id> devices = lib.Devices();
    ASSERT_EQ(2u, devices.size());
    cl_uint units0 = DeviceValue<cl_uint>(lib, devices[0], CL_DEVICE_MAX_COMPUTE_UNITS);
    EXPECT_GE(units0, 1u);
    cl_int status = CL_SUCCESS;
    cl_context context = lib->clCreateContext(nullptr, 2, devices.data(), nullptr, nullptr, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    // The engine answers a context over sub-devices with the root device; the stand-in does not.
    cl_device_id answer[2] = {};
    size_t size = 0;
    // The buffer holds exactly two handles, 16 bytes on a 64-bit build, so the size check rules
    // out a collapsed single-device answer. The next two checks also fix the order to that used at
    // creation.
    ASSERT_EQ(CL_SUCCESS, lib->clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(answer), answer, &size));
    EXPECT_EQ(sizeof(answer), size);
    EXPECT_EQ(devices[0], answer[0]);
    EXPECT_EQ(devices[1], answer[1]);
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseContext(context));
    EXPECT_EQ(0, lib.Live("all"));
}

TEST(StandinPlatform, PartitionOfAStandinDevice)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_device_id root = lib.Devices()[0];
    // Equal partitions of one compute unit each; the trailing 0 ends the property list. Passing no
    // output array makes the first call a pure count query.
    const cl_device_partition_property request[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    cl_device_id subs[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(CL_SUCCESS, lib->clCreateSubDevices(root, request, 0, nullptr, &count));
    ASSERT_GE(count, 1u);
    if (count > 2)
        count = 2;
    // BY_COUNTS needs two terminators: one closes the list of counts, the final 0 closes the
    // properties. The single count 1 asks for one sub-device with one compute unit.
    const cl_device_partition_property two[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1, CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    ASSERT_EQ(CL_SUCCESS, lib->clCreateSubDevices(root, two, 1, subs, &count));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(root, DeviceValue<cl_device_id>(lib, subs[0], CL_DEVICE_PARENT_DEVICE));
    EXPECT_EQ(cl_device_type(CL_DEVICE_TYPE_CPU), DeviceValue<cl_device_type>(lib, subs[0], CL_DEVICE_TYPE));
    // The live count covers the created sub-device and leaves out the configured root.
    EXPECT_EQ(1, lib.Live("device"));
    // The count goes 1, 2, 1, 0 over this retain and the two releases. The third release must then
    // report an invalid device, so a dead handle has to be recognised.
    EXPECT_EQ(CL_SUCCESS, lib->clRetainDevice(subs[0]));
    EXPECT_EQ(cl_uint(2), DeviceValue<cl_uint>(lib, subs[0], CL_DEVICE_REFERENCE_COUNT));
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseDevice(subs[0]));
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseDevice(subs[0]));
    EXPECT_EQ(0, lib.Live("device"));
    EXPECT_EQ(CL_INVALID_DEVICE, lib->clReleaseDevice(subs[0]));
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseDevice(root));  // configured devices are not counted
}

TEST(StandinPlatform, IcdLoaderListsTheStandinDirectly)
{
    const char* build = std::getenv("VALMO_BUILD_DIR");
    ASSERT_NE(nullptr, build);
    // Set before the loader is opened, because loaders read the vendor directory when they first
    // enumerate platforms and keep the result.
    setenv("OCL_ICD_VENDORS", (std::string(build) + "/vendors-tarnix").c_str(), 1);
    setenv("TARNIX_DEVICES", "gpu,gpu", 1);
    void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, loader);
    auto getPlatforms = reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(dlsym(loader, "clGetPlatformIDs"));
    auto getInfo = reinterpret_cast<cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*)>(
        dlsym(loader, "clGetPlatformInfo"));
    auto getDevices = reinterpret_cast<cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*)>(
        dlsym(loader, "clGetDeviceIDs"));
    cl_platform_id platform = nullptr;
    cl_uint count = 0;
    // There is room for one platform, but count reports how many exist, so 1 shows that the loader
    // found no other vendor.
    ASSERT_EQ(CL_SUCCESS, getPlatforms(1, &platform, &count));
    ASSERT_EQ(1u, count);
    char name[256] = {};
    ASSERT_EQ(CL_SUCCESS, getInfo(platform, CL_PLATFORM_NAME, sizeof(name), name, nullptr));
    EXPECT_STREQ("Tarnix stand-in", name);
    cl_uint devices = 0;
    // Identical entries are not merged: "gpu,gpu" yields two devices through the loader.
    ASSERT_EQ(CL_SUCCESS, getDevices(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &devices));
    EXPECT_EQ(2u, devices);
}
