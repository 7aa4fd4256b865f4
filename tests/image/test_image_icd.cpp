// Shared images and maps as an application sees them through the system ICD loader (ocl-icd,
// with OCL_ICD_VENDORS naming the build's vendors directory); images of pass-through contexts
// stay the backend's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/loader_setup.h"

namespace {

// Multiplying by the odd 131 makes the low byte repeat every 256 bytes; the shifted index breaks
// that repetition. Byte 0 is 0 but byte 256 is 2, so data displaced by a whole 256-byte block
// still compares as different.
std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131u) ^ (i >> 7));
    return bytes;
}

// One image is written on the CPU queue, read and mapped on the GPU queue, then read on the CPU
// queue again. Events carry the order from one queue to the other.
TEST(ImagesThroughLoader, SharedImageCarriesDataFromCpuToGpuAndMapsOnBoth)
{
    test_common::LoaderSetup s(IMAGE_VENDORS_DIR);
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

    cl_uint formats = 0;
    ASSERT_EQ(clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &formats),
              CL_SUCCESS);
    EXPECT_GT(formats, 0u);

    const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
    // Zero-initialised because OpenCL requires the pitches to be 0 when no host pointer is given,
    // and the unused fields to be 0 as well.
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 100;
    desc.image_height = 10;
    cl_mem image = clCreateImage(context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    size_t width = 0;
    EXPECT_EQ(clGetImageInfo(image, CL_IMAGE_WIDTH, sizeof(width), &width, nullptr), CL_SUCCESS);
    EXPECT_EQ(width, 100u);

    const std::vector<unsigned char> data = Pattern(4000);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {100, 10, 1};
    // Separate queues have no order between them, so the GPU read must wait on this event. The
    // write is non-blocking and reads from data, which therefore has to stay unchanged until the
    // event completes; the blocking read below ensures that.
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteImage(cpuQueue, image, CL_FALSE, origin, region, 0, 0, data.data(), 0, nullptr, &written),
              CL_SUCCESS);
    std::vector<unsigned char> back(4000, 0);
    ASSERT_EQ(clEnqueueReadImage(gpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 1, &written, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);

    // Filled in by the map call. It may exceed the 400 bytes of a packed row, so mapped rows are
    // stepped by row and packed ones by 400.
    size_t row = 0;
    auto* mapped =
        static_cast<unsigned char*>(clEnqueueMapImage(gpuQueue, image, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, origin,
                                                      region, &row, nullptr, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    for (size_t y = 0; y < 10; ++y) {
        EXPECT_TRUE(
            std::equal(mapped + y * row, mapped + y * row + 400, data.begin() + static_cast<std::ptrdiff_t>(y * 400)));
        // Marks the first byte of the row with its number, after the row was compared, so that the
        // CPU read can prove the mapped write reached the other device.
        mapped[y * row] = static_cast<unsigned char>(y);
    }
    // Writes through the mapped pointer count as delivered once the unmap has completed, which is
    // why the CPU read waits on this event.
    cl_event unmapped = nullptr;
    ASSERT_EQ(clEnqueueUnmapMemObject(gpuQueue, image, mapped, 0, nullptr, &unmapped), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadImage(cpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 1, &unmapped, nullptr),
              CL_SUCCESS);
    // A row pitch of 0 in the read means packed rows, so row y starts at y * 400 here whatever the
    // mapped pitch was.
    for (size_t y = 0; y < 10; ++y) EXPECT_EQ(back[y * 400], y);

    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, 4096, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    void* bytes = clEnqueueMapBuffer(cpuQueue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 4096, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_uint count = 0;
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_MEM_MAP_COUNT, sizeof(count), &count, nullptr), CL_SUCCESS);
    // The buffer has one mapping outstanding; the image's earlier map is counted on the image, not
    // here.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(clEnqueueUnmapMemObject(cpuQueue, buffer, bytes, 0, nullptr, nullptr), CL_SUCCESS);

    // The buffer's unmap has no event, so finishing the queue is what completes it before the
    // objects are released.
    EXPECT_EQ(clFinish(cpuQueue), CL_SUCCESS);
    for (cl_event e : {written, unmapped}) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    for (cl_mem m : {image, buffer}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// With a single device the context is passed through, and the image must name that same context
// handle as its owner.
TEST(ImagesThroughLoader, PassThroughImagesAreTheBackendsOwn)
{
    test_common::LoaderSetup s(IMAGE_VENDORS_DIR);
    ASSERT_NE(s.m_gpu, nullptr);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &s.m_gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, s.m_gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
    cl_mem image = clCreateImage2D(context, CL_MEM_READ_WRITE, &format, 16, 16, 0, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_context owner = nullptr;
    EXPECT_EQ(clGetMemObjectInfo(image, CL_MEM_CONTEXT, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, context);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {16, 16, 1};
    size_t row = 0;
    void* mapped = clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_WRITE, origin, region, &row, nullptr, 0, nullptr,
                                     nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // 16 pixels of 4 bytes need at least 64 bytes a row; the backend is free to pad beyond that.
    EXPECT_GE(row, 64u);
    EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    // Waits for the unmap, which was enqueued without an event, before the image goes away.
    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
