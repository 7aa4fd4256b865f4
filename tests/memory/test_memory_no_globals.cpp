// Memory, pipe, query, migration and transfer entry points when the process-wide state is missing (its allocation
// failed when the library loaded): every call refuses with CL_OUT_OF_HOST_MEMORY instead of
// reaching for the state, whatever handles it is given.
#include <gtest/gtest.h>

#include "crt/platform/crt_platform.h"

namespace {

TEST(MemoryWithoutGlobals, EveryEntryPointRefuses)
{
    DestroyGlobals();
    ASSERT_FALSE(GlobalsAvailable());
    // Looks like a runtime handle: three words, an object word set.
    void* fake[3] = {fake, nullptr, fake};
    const cl_command_queue queue = reinterpret_cast<cl_command_queue>(fake);
    const cl_mem mem = reinterpret_cast<cl_mem>(fake);
    const cl_context context = reinterpret_cast<cl_context>(fake);
    unsigned char bytes[16] = {};
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {1, 1, 1};
    const cl_buffer_region subRegion = {0, 8};

    cl_int status = 1;
    EXPECT_EQ(clCreateBuffer(context, CL_MEM_READ_WRITE, 16, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_HOST_MEMORY);
    status = 1;
    EXPECT_EQ(clCreateSubBuffer(mem, 0, CL_BUFFER_CREATE_TYPE_REGION, &subRegion, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clRetainMemObject(mem), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clReleaseMemObject(mem), CL_OUT_OF_HOST_MEMORY);
    status = 1;
    EXPECT_EQ(clCreatePipe(context, 0, 16, 8, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_HOST_MEMORY);
    cl_uint value = 0;
    EXPECT_EQ(clGetMemObjectInfo(mem, CL_MEM_REFERENCE_COUNT, sizeof(value), &value, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clGetPipeInfo(mem, CL_PIPE_MAX_PACKETS, sizeof(value), &value, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clSetMemObjectDestructorCallback(
                  mem, [](cl_mem, void*) {}, nullptr),
              CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clEnqueueMigrateMemObjects(queue, 1, &mem, 0, 0, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);

    EXPECT_EQ(clEnqueueReadBuffer(queue, mem, CL_TRUE, 0, 1, bytes, 0, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clEnqueueWriteBuffer(queue, mem, CL_TRUE, 0, 1, bytes, 0, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(
        clEnqueueReadBufferRect(queue, mem, CL_TRUE, origin, origin, region, 0, 0, 0, 0, bytes, 0, nullptr, nullptr),
        CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(
        clEnqueueWriteBufferRect(queue, mem, CL_TRUE, origin, origin, region, 0, 0, 0, 0, bytes, 0, nullptr, nullptr),
        CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clEnqueueCopyBuffer(queue, mem, mem, 0, 8, 1, 0, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clEnqueueCopyBufferRect(queue, mem, mem, origin, origin, region, 0, 0, 0, 0, 0, nullptr, nullptr),
              CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(clEnqueueFillBuffer(queue, mem, bytes, 1, 0, 1, 0, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);
}

}  // namespace
