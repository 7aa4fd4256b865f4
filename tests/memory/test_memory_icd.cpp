// Shared buffers as an application sees them through the system ICD loader (ocl-icd, with
// OCL_ICD_VENDORS naming the build's vendors directory): both backends of one shared
// context move data through one buffer, answer the queries a binding makes on it, and
// pass-through buffers stay the backend's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/loader_setup.h"

namespace {

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    // The product alone repeats every 256 bytes; the shifted index makes 512-byte blocks differ,
    // so data landing at a wrong offset shows up. Byte 0 is 0, byte 512 is 0 ^ 1 = 1, byte 4096 is
    // 0 ^ 8 = 8.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131u) ^ (i >> 9));
    return bytes;
}

TEST(MemoryThroughLoader, SharedBufferCarriesDataFromCpuToGpu)
{
    test_common::LoaderSetup s(MEMORY_VENDORS_DIR);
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

// What a binding such as pyopencl asks of every buffer it copies or wraps (type, size, flags,
// context), and the objects made from one, answered by the runtime through the loader.
TEST(MemoryThroughLoader, SharedObjectsAnswerTheirQueries)
{
    test_common::LoaderSetup s(MEMORY_VENDORS_DIR);
    ASSERT_NE(s.m_gpu, nullptr);
    ASSERT_NE(s.m_cpu, nullptr);
    const cl_device_id devices[2] = {s.m_cpu, s.m_gpu};
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue gpuQueue = clCreateCommandQueue(context, s.m_gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_ONLY, 8192, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem_object_type type = 0;
    size_t size = 0;
    cl_mem_flags flags = 0;
    cl_context owner = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_FLAGS, sizeof(flags), &flags, nullptr), CL_SUCCESS);
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_CONTEXT, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_mem_object_type(CL_MEM_OBJECT_BUFFER));
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_ONLY));
    EXPECT_EQ(owner, context);

    cl_buffer_region region = {4096, 4096};
    cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem associated = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(sub, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(associated), &associated, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(associated, buffer);
    cl_mem pipe = clCreatePipe(context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_uint packets = 0;
    EXPECT_EQ(clGetPipeInfo(pipe, CL_PIPE_MAX_PACKETS, sizeof(packets), &packets, nullptr), CL_SUCCESS);
    EXPECT_EQ(packets, 8u);
    const cl_mem objects[] = {buffer, sub, pipe};
    EXPECT_EQ(clEnqueueMigrateMemObjects(gpuQueue, 3, objects, 0, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(gpuQueue), CL_SUCCESS);

    static std::atomic<int> s_called{0};
    static cl_mem s_handle = nullptr;
    s_handle = pipe;
    EXPECT_EQ(clSetMemObjectDestructorCallback(
                  pipe,
                  [](cl_mem memobj, void*) {
                      if (memobj == s_handle) s_called.fetch_add(1);
                  },
                  nullptr),
              CL_SUCCESS);
    for (cl_mem object : objects) EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    for (int i = 0; i < 500 && s_called.load() == 0; ++i) usleep(10000);
    EXPECT_EQ(s_called.load(), 1);
    EXPECT_EQ(clReleaseCommandQueue(gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(MemoryThroughLoader, PassThroughBuffersAreTheBackendsOwn)
{
    test_common::LoaderSetup s(MEMORY_VENDORS_DIR);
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
