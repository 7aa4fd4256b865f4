// Backend libraries missing from the runtime's directory: a copy of the runtime is loaded
// from a directory that holds only the stand-ins a case wants.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "crt/crt_cl.h"

namespace {

void CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in.good() && out.good()) << from;
}

// A directory with a copy of the runtime and of the given stand-ins, removed at the end.
class RuntimeCopy {
public:
    explicit RuntimeCopy(const std::vector<std::string>& standins)
    {
        const char* libDir = getenv("VALMO_LIB_DIR");
        if (libDir == nullptr) libDir = PLATFORM_LIB_DIR;
        m_dir = ::testing::TempDir() + "platform_copy_" + std::to_string(getpid());
        mkdir(m_dir.c_str(), 0700);
        m_files.push_back("libvalmo_opencl.so");
        for (const std::string& name : standins) m_files.push_back(name);
        for (const std::string& name : m_files) CopyFile(std::string(libDir) + "/" + name, m_dir + "/" + name);
    }
    ~RuntimeCopy()
    {
        for (const std::string& name : m_files) unlink((m_dir + "/" + name).c_str());
        rmdir(m_dir.c_str());
    }
    std::string RuntimePath() const { return m_dir + "/libvalmo_opencl.so"; }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// The sanitizers' dlopen interceptor makes the backends' search ignore the runtime's
// RUNPATH, so a copy of the runtime would not find the stand-ins beside it.
constexpr bool Sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

struct Runtime {
    void* m_library = nullptr;
    cl_int (*m_getPlatformIds)(cl_uint, cl_platform_id*, cl_uint*) = nullptr;
    cl_int (*m_getDeviceIds)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) = nullptr;
};

Runtime Open(const RuntimeCopy& copy)
{
    Runtime runtime;
    runtime.m_library = dlopen(copy.RuntimePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(runtime.m_library, nullptr) << dlerror();
    if (runtime.m_library == nullptr) return runtime;
    runtime.m_getPlatformIds =
        reinterpret_cast<decltype(runtime.m_getPlatformIds)>(dlsym(runtime.m_library, "clGetPlatformIDs"));
    runtime.m_getDeviceIds =
        reinterpret_cast<decltype(runtime.m_getDeviceIds)>(dlsym(runtime.m_library, "clGetDeviceIDs"));
    return runtime;
}

TEST(LibraryCopies, BothBackendsMissingFailsInitialization)
{
    if (Sanitized()) GTEST_SKIP() << "backend search by RUNPATH does not work under a sanitizer";
    RuntimeCopy copy({});
    Runtime runtime = Open(copy);
    ASSERT_NE(runtime.m_getPlatformIds, nullptr);
    cl_platform_id platform = nullptr;
    EXPECT_EQ(runtime.m_getPlatformIds(1, &platform, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(platform, nullptr);
}

TEST(LibraryCopies, GpuBackendMissingLeavesCpuPlatform)
{
    if (Sanitized()) GTEST_SKIP() << "backend search by RUNPATH does not work under a sanitizer";
    RuntimeCopy copy({"libquellor64.so"});
    Runtime runtime = Open(copy);
    ASSERT_NE(runtime.m_getPlatformIds, nullptr);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(runtime.m_getPlatformIds(1, &platform, nullptr), CL_SUCCESS);
    cl_uint count = 0;
    EXPECT_EQ(runtime.m_getDeviceIds(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(runtime.m_getDeviceIds(platform, CL_DEVICE_TYPE_GPU, 0, nullptr, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(runtime.m_getDeviceIds(platform, CL_DEVICE_TYPE_CPU, 0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

}  // namespace
