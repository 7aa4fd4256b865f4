// The joined queries walk the device map under its lock, backend calls included, while other
// threads add and release sub-devices (entries of the same map).
#include <atomic>
#include <thread>

#include "interop_test_support.h"

using namespace interop_test;

namespace {

using D3dQueryFn = cl_int (*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);

constexpr int kRounds = 60;

TEST(InteropThreads, JoinsWhileSubDevicesComeAndGo)
{
    SetEnv("QUELLOR_SHARING", "cl_khr_gl_sharing,cl_khr_d3d11_sharing");
    SetEnv("TARNIX_SHARING", "cl_khr_gl_sharing,cl_khr_d3d11_sharing");
    const cl_platform_id platform = RuntimePlatform();
    const std::vector<cl_device_id> roots = RuntimeDevices();
    ASSERT_EQ(roots.size(), 2u);
    const auto d3d11 = Exported<D3dQueryFn>("clGetDeviceIDsFromD3D11KHR");
    const auto glInfo = RuntimeTable()->clGetGLContextInfoKHR;
    const cl_context_properties properties[] = {CL_GL_CONTEXT_KHR, 0x61c0, CL_CONTEXT_PLATFORM,
                                                reinterpret_cast<cl_context_properties>(platform), 0};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    std::thread churn([&] {
        const cl_device_partition_property byCounts[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1, 1,
                                                         CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
        for (int round = 0; round < kRounds; ++round) {
            for (cl_device_id root : roots) {
                cl_device_id subs[2] = {};
                if (clCreateSubDevices(root, byCounts, 2, subs, nullptr) != CL_SUCCESS) {
                    ++failures;
                    continue;
                }
                for (cl_device_id sub : subs) {
                    if (clReleaseDevice(sub) != CL_SUCCESS) ++failures;
                }
            }
        }
        done = true;
    });
    auto joins = [&](bool gl) {
        do {
            if (gl) {
                cl_device_id devices[2] = {};
                size_t size = 0;
                if (glInfo(properties, CL_DEVICES_FOR_GL_CONTEXT_KHR, sizeof(devices), devices, &size) != CL_SUCCESS ||
                    size != sizeof(devices)) {
                    ++failures;
                }
                cl_device_id current = nullptr;
                if (glInfo(properties, CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof(current), &current, nullptr) !=
                        CL_SUCCESS ||
                    current == nullptr) {
                    ++failures;
                }
            } else {
                cl_device_id devices[2] = {};
                cl_uint count = 0;
                if (d3d11(platform, 0x4010, nullptr, 0x401C, 2, devices, &count) != CL_SUCCESS || count != 2) {
                    ++failures;
                }
                if (d3d11(platform, 0x4010, nullptr, 0x401B, 0, nullptr, &count) != CL_SUCCESS || count != 1) {
                    ++failures;
                }
            }
        } while (!done);
    };
    std::thread glJoins(joins, true);
    std::thread d3dJoins(joins, false);
    churn.join();
    glJoins.join();
    d3dJoins.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
