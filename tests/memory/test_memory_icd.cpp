// Shared buffers as an application sees them through the system ICD loader (ocl-icd, with
// OCL_ICD_VENDORS naming the build's vendors directory): both backends of one shared
// context move data through one buffer, and pass-through buffers stay the backend's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crt/crt_cl.h"

namespace {

struct LoaderSetup {
    cl_platform_id m_platform = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_device_id m_cpu = nullptr;

    LoaderSetup()
    {
        // The loader reads OCL_ICD_VENDORS at its first call.
        setenv("OCL_ICD_VENDORS", MEMORY_VENDORS_DIR, 1);
        cl_uint count = 0;
        EXPECT_EQ(clGetPlatformIDs(1, &m_platform, &count), CL_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(clGetDeviceIDs(m_platform, CL_DEVICE_TYPE_GPU, 1, &m_gpu, nullptr), CL_SUCCESS);
        EXPECT_EQ(clGetDeviceIDs(m_platform, CL_DEVICE_TYPE_CPU, 1, &m_cpu, nullptr), CL_SUCCESS);
    }
};

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131u) ^ (i >> 9));
    return bytes;
}

TEST(MemoryThroughLoader, SharedBufferCarriesDataFromCpuToGpu)
{
    LoaderSetup s;
    ASSERT_NE(s.m_gpu, nullptr);
    ASSERT_NE(s.m_cpu, nullptr);
    const cl_device_id devices[2] = {s.m_cpu, s.m_gpu};
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue cpuQueue = clCreateCommandQueue(context, s.m_cpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue gpuQueue = clCreateCommandQueue(context, s.m_gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    const size_t size = (1 << 20) + 17;
    const std::vector<unsigned char> data = Pattern(size);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteBuffer(cpuQueue, buffer, CL_FALSE, 0, size, data.data(), 0, nullptr, &written), CL_SUCCESS);
    std::vector<unsigned char> back(size, 0);
    ASSERT_EQ(clEnqueueReadBuffer(gpuQueue, buffer, CL_TRUE, 0, size, back.data(), 1, &written, nullptr), CL_SUCCESS);
    EXPECT_TRUE(back == data);

    // A sub-buffer, copied into on the GPU, read on the CPU.
    cl_buffer_region region = {4096, 4096};
    cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const unsigned char pattern = 0x5A;
    cl_event filled = nullptr;
    ASSERT_EQ(clEnqueueFillBuffer(gpuQueue, sub, &pattern, 1, 0, 4096, 0, nullptr, &filled), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadBuffer(cpuQueue, buffer, CL_TRUE, 0, size, back.data(), 1, &filled, nullptr), CL_SUCCESS);
    std::vector<unsigned char> expected = data;
    std::fill(expected.begin() + 4096, expected.begin() + 8192, pattern);
    EXPECT_TRUE(back == expected);

    EXPECT_EQ(clReleaseEvent(filled), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(MemoryThroughLoader, PassThroughBuffersAreTheBackendsOwn)
{
    LoaderSetup s;
    ASSERT_NE(s.m_cpu, nullptr);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &s.m_cpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, s.m_cpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const std::vector<unsigned char> data = Pattern(1000);
    cl_mem buffer =
        clCreateBuffer(context, CL_MEM_COPY_HOST_PTR, data.size(), const_cast<unsigned char*>(data.data()), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // The loader dispatches through the handle's table: the backend's, not the runtime's.
    EXPECT_NE(*reinterpret_cast<void**>(buffer), *reinterpret_cast<void**>(s.m_platform));
    std::vector<unsigned char> back(data.size(), 0);
    ASSERT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, back.size(), back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
