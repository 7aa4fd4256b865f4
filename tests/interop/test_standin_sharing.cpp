// The stand-ins' sharing configuration, asked of a stand-in's own platform: the extensions
// <P>SHARING adds to its extension string and the devices <P>SHARING_DEVICES answers with.
#include "interop_test_support.h"

using namespace interop_test;

namespace {

using D3dQueryFn = cl_int (*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);

std::string Extensions(cl_platform_id platform)
{
    size_t size = 0;
    EXPECT_EQ(IcdOf(platform)->clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(IcdOf(platform)->clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, size, &text[0], nullptr),
              CL_SUCCESS);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The all set of the Direct3D 10 query, asked of the stand-in directly.
cl_int AllDevices(cl_platform_id platform, std::vector<cl_device_id>& devices)
{
    auto query = reinterpret_cast<D3dQueryFn>(reinterpret_cast<void* const*>(IcdOf(platform))[75]);
    cl_uint count = 0;
    devices.assign(8, nullptr);
    const cl_int status = query(platform, 0x4010, nullptr, 0x4013, 8, devices.data(), &count);
    devices.resize(status == CL_SUCCESS ? count : 0);
    return status;
}

TEST(StandinSharing, ConfigurationDecidesExtensionsAndDevices)
{
    SetEnv("QUELLOR_DEVICES", "cpu,cpu,cpu");
    SetEnv("QUELLOR_SHARING", "cl_khr_d3d10_sharing, cl_valmo_dx9_media_sharing");
    SetEnv("QUELLOR_SHARING_DEVICES", "2,x,0,7");
    SetEnv("TARNIX_EXTENSIONS", "cl_khr_icd");
    SetEnv("TARNIX_SHARING_DEVICES", "none");
    RuntimePlatform();
    const cl_platform_id quellor = BackendPlatformOf("quellor");
    const cl_platform_id tarnix = BackendPlatformOf("tarnix");

    const std::string words = Extensions(quellor);
    EXPECT_NE(words.find(" cl_khr_d3d10_sharing cl_valmo_dx9_media_sharing"), std::string::npos) << words;
    EXPECT_EQ(words.find("cl_khr_gl_sharing"), std::string::npos) << words;
    // An extension list of the stand-in's own is taken as given: no GL sharing added.
    EXPECT_EQ(Extensions(tarnix), "cl_khr_icd");

    // Indices in the given order; those that name no device are skipped.
    const std::vector<cl_device_id> all = BackendDevices("quellor");
    std::vector<cl_device_id> devices;
    ASSERT_EQ(AllDevices(quellor, devices), CL_SUCCESS);
    EXPECT_EQ(devices, (std::vector<cl_device_id>{all.at(2), all.at(0)}));
    EXPECT_EQ(AllDevices(tarnix, devices), CL_DEVICE_NOT_FOUND);
    // A query names the stand-in's own platform.
    auto query = reinterpret_cast<D3dQueryFn>(reinterpret_cast<void* const*>(IcdOf(quellor))[75]);
    cl_uint count = 0;
    EXPECT_EQ(query(tarnix, 0x4010, nullptr, 0x4013, 0, nullptr, &count), CL_INVALID_PLATFORM);
}

}  // namespace
