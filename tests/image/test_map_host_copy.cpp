// Maps of objects with a separate host copy (CL_MEM_USE_HOST_PTR memory the backends cannot
// use in place): which maps refresh the application's memory, what each unmap writes back,
// and data that kernels of the other backend write before and read after.
#include <algorithm>
#include <cstring>

#include "image_test_support.h"

using namespace image_test;

namespace {

// Drives one memory object from two command queues, a GPU one and a CPU one, and checks that what
// goes in through one side is seen by the other. The usual path is to seed the object, map it,
// compare the mapped bytes with a pattern, change them, unmap, then read the object back and
// compare it with an expected copy. Some tests also clear a call log after seeding and count the
// backend reads and writes that maps and unmaps cause. Commands on different queues are ordered by
// events, blocking calls or clFinish, so a dependent command needs one of these before it. The
// last test only builds the kernel source.
constexpr const char* kKernels =
    "kernel void Stamp(global uint* data, uint seed) { size_t i = get_global_id(0); data[i] = (uint)i * 7u + seed; }\n"
    "kernel void AddOne(global uint* data) { data[get_global_id(0)] += 1u; }\n";

// Seeds through the CPU queue and maps first through the GPU queue, then holds a second map open
// on the CPU queue at the same time. The refresh count shows that the host copy, once current,
// serves both queues.
TEST(BufferHostCopy, FirstMapReadsTheWholeBufferLaterOnesNothingEveryUnmapWritesItBack)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    HostBlock block(8192, 8);
    cl_mem buffer = s.Buffer(CL_MEM_USE_HOST_PTR, 4096, block.Data());
    const std::vector<unsigned char> data = Pattern(4096, 50);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 4096, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // The seeding write has to be out of the log, or the write counts after the unmaps would
    // include it.
    ResetCallLog();
    // Starts at a value other than CL_SUCCESS, so a map call that left the status unset would fail
    // the check.
    cl_int status = 1;
    auto* first = static_cast<unsigned char*>(
        clEnqueueMapBuffer(s.m_gpuQueue, buffer, CL_TRUE, CL_MAP_READ, 1024, 16, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(first, block.Data() + 1024);
    // The whole buffer arrived, not only the mapped range.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), block.Data()));
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueReadBuffer"), 1);
    // Maps bytes 0 to 15 while 1024 to 1039 are still mapped. The ranges do not overlap, which
    // OpenCL requires when one of the maps is for writing.
    auto* second = static_cast<unsigned char*>(
        clEnqueueMapBuffer(s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 16, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueReadBuffer"), 0);
    std::memset(second, 0x5A, 16);
    // The two write-backs go through different backends: the second waits for the first.
    cl_event unmapped = nullptr;
    // The CPU map is released first and its event handed to the GPU unmap. Without that event
    // nothing would order the two queues, and both commands write the same buffer.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer, second, 0, nullptr, &unmapped), CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, first, 1, &unmapped, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(unmapped), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueWriteBuffer"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueWriteBuffer"), 1);
    // Only bytes 0 to 15 differ from the pattern. The GPU unmap also writes the whole buffer, but
    // from the same host memory, which already holds the 0x5A bytes, so it does not undo the CPU
    // side's change.
    std::vector<unsigned char> expected = data;
    std::fill_n(expected.begin(), 16, 0x5A);
    std::vector<unsigned char> back(4096, 0);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 4096, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(BufferHostCopy, WriteInvalidateOfPartKeepsTheRestOfWhatTheOtherBackendWrote)
{
    // Every unmap writes the whole buffer back: a map that invalidates only part of it must
    // still bring in the rest, or the write-back would put stale bytes over it.
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    HostBlock block(8192, 8);
    // A marker for stale bytes: if the partial map skipped its read, the unmap would carry 0x11
    // into the buffer outside the mapped range and the final comparison would fail.
    std::fill_n(block.Data(), 4096, 0x11);
    cl_mem buffer = s.Buffer(CL_MEM_USE_HOST_PTR, 4096, block.Data());
    const std::vector<unsigned char> data = Pattern(4096, 51);
    cl_event written = nullptr;
    // Non-blocking, so the map on the other queue must wait for its event. The source vector has
    // to stay alive and unchanged until the write completes.
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, buffer, CL_FALSE, 0, 4096, data.data(), 0, nullptr, &written),
              CL_SUCCESS);
    cl_int status = 1;
    auto* part = static_cast<unsigned char*>(clEnqueueMapBuffer(
        s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 100, 50, 1, &written, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    std::memset(part, 0x77, 50);
    cl_event unmapped = nullptr;
    ASSERT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer, part, 0, nullptr, &unmapped), CL_SUCCESS);
    // Bytes 100 to 149 become 0x77. Bytes 0 to 99 and 150 to 4095 must still be the pattern the
    // GPU queue wrote.
    std::vector<unsigned char> expected = data;
    std::fill_n(expected.begin() + 100, 50, 0x77);
    std::vector<unsigned char> back(4096, 0);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 4096, back.data(), 1, &unmapped, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);

    // Invalidating the whole buffer needs nothing from the store.
    ResetCallLog();
    auto* whole = static_cast<unsigned char*>(clEnqueueMapBuffer(
        s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 0, 4096, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueReadBuffer"), 0);
    // An invalidating map leaves the old contents undefined, so all 4096 bytes are filled before
    // the unmap.
    std::memset(whole, 0x33, 4096);
    ASSERT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer, whole, 0, nullptr, nullptr), CL_SUCCESS);
    // No event ties this unmap to the read on the GPU queue, so the CPU queue is drained first.
    ASSERT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 4096, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](unsigned char b) { return b == 0x33; }));
    for (cl_event e : {written, unmapped}) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Each pass runs Stamp on one queue, doubles the values through a map on the other, runs AddOne on
// the first again and reads back on the second. Data thus crosses between the queues three times,
// each crossing ordered by an event.
TEST(BufferHostCopy, KernelsOfTheOtherBackendWriteBeforeTheMapAndReadAfterTheUnmap)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kKernels);
    ASSERT_NE(program, nullptr);
    cl_int status = 1;
    cl_kernel stamp = clCreateKernel(program, "Stamp", &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_kernel addOne = clCreateKernel(program, "AddOne", &status);
    ASSERT_EQ(status, CL_SUCCESS);
    constexpr size_t kCount = 1000;
    HostBlock block(kCount * 4, 12);
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, kCount * 4, block.Data());
    const cl_uint seed = 99;
    // Arguments stay set on a kernel object, so setting them once serves both passes of the loop.
    ASSERT_EQ(clSetKernelArg(stamp, 0, sizeof(cl_mem), &buffer), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(stamp, 1, sizeof(seed), &seed), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(addOne, 0, sizeof(cl_mem), &buffer), CL_SUCCESS);
    // The second pass swaps the two queues. It needs no reset of the buffer, because Stamp
    // overwrites all 1000 elements without reading them.
    for (const bool gpuKernels : {true, false}) {
        const cl_command_queue kernels = gpuKernels ? s.m_gpuQueue : s.m_cpuQueue;
        const cl_command_queue maps = gpuKernels ? s.m_cpuQueue : s.m_gpuQueue;
        cl_event stamped = nullptr;
        const size_t global = kCount;
        ASSERT_EQ(clEnqueueNDRangeKernel(kernels, stamp, 1, nullptr, &global, nullptr, 0, nullptr, &stamped),
                  CL_SUCCESS);
        // Mapped for both reading and writing, as the loop below needs the stamped values as well
        // as a place to store the doubled ones.
        auto* values = static_cast<cl_uint*>(clEnqueueMapBuffer(maps, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0,
                                                                kCount * 4, 1, &stamped, nullptr, &status));
        ASSERT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(static_cast<void*>(values), block.Data());
        for (size_t i = 0; i < kCount; ++i) {
            // Checks Stamp's result before changing it: for i = 3 the value is 3 * 7 + 99 = 120,
            // which the next line turns into 240.
            ASSERT_EQ(values[i], cl_uint(i * 7 + seed)) << i;
            values[i] *= 2;
        }
        cl_event unmapped = nullptr;
        ASSERT_EQ(clEnqueueUnmapMemObject(maps, buffer, values, 0, nullptr, &unmapped), CL_SUCCESS);
        cl_event added = nullptr;
        // AddOne reads each element before writing it, so it must wait for the unmap. Run on the
        // undoubled values, it would give 121 for i = 3 instead of 241.
        ASSERT_EQ(clEnqueueNDRangeKernel(kernels, addOne, 1, nullptr, &global, nullptr, 1, &unmapped, &added),
                  CL_SUCCESS);
        std::vector<cl_uint> back(kCount, 0);
        ASSERT_EQ(clEnqueueReadBuffer(maps, buffer, CL_TRUE, 0, kCount * 4, back.data(), 1, &added, nullptr),
                  CL_SUCCESS);
        for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(back[i], cl_uint((i * 7 + seed) * 2 + 1)) << i;
        // The three handles are declared anew in each pass, so they are released here and not
        // after the loop.
        for (cl_event e : {stamped, unmapped, added}) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(addOne), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(stamp), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Unlike the buffer tests, two maps mean two backend reads here: refreshing one region says
// nothing about the rest of the image.
TEST(ImageHostCopy, EveryMapReadsItsRegionAndEveryUnmapWritesOnlyThatRegion)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const size_t width = 100, height = 10, row = width * 4;
    HostBlock block(row * height, 4);
    std::fill_n(block.Data(), row * height, 0x11);
    cl_mem image = s.Image(CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, width, height),
                           block.Data());
    ASSERT_NE(image, nullptr);
    // Differs from the 0x11 fill in host memory, so bytes that were refreshed can be told from
    // bytes that were not.
    const std::vector<unsigned char> data = Pattern(row * height, 52);
    const size_t zero[3] = {0, 0, 0};
    const size_t whole[3] = {width, height, 1};
    ASSERT_EQ(clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, zero, whole, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ResetCallLog();
    // Two regions mapped one after the other: the second one, too, sees the GPU's data.
    const size_t top[3] = {0, 0, 0};
    // With a region of 20 by 3 pixels this covers rows 6 to 8, bytes 40 to 119 of each. The upper
    // region covers rows 0 to 2, so the two do not overlap.
    const size_t bottom[3] = {10, 6, 0};
    const size_t region[3] = {20, 3, 1};
    cl_int status = 1;
    size_t pitch = 0;
    auto* upper = static_cast<unsigned char*>(clEnqueueMapImage(s.m_cpuQueue, image, CL_TRUE, CL_MAP_READ, top, region,
                                                                &pitch, nullptr, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(pitch, row);
    auto* lower = static_cast<unsigned char*>(clEnqueueMapImage(s.m_cpuQueue, image, CL_TRUE, CL_MAP_WRITE, bottom,
                                                                region, &pitch, nullptr, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueReadImage"), 2);
    for (size_t y = 0; y < region[1]; ++y) {
        // Offset of the region's row in the tightly packed pattern: for y = 0 it is 6 * 400 + 10 *
        // 4 = 2440. The map was made for writing only, yet it must show the current pixels.
        const size_t at = (bottom[1] + y) * row + bottom[0] * 4;
        EXPECT_TRUE(std::equal(lower + y * row, lower + y * row + region[0] * 4,
                               data.begin() + static_cast<std::ptrdiff_t>(at)))
            << "row " << y;
    }
    // Outside the mapped regions the application's memory was not touched.
    EXPECT_EQ(block.Data()[row * height - 1], 0x11);
    for (size_t y = 0; y < region[1]; ++y) std::memset(lower + y * row, 0x66, region[0] * 4);
    std::memset(block.Data() + (height - 1) * row, 0x22, row);  // not mapped: never written back
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, image, lower, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, image, upper, 0, nullptr, nullptr), CL_SUCCESS);
    // Only the lower region changes. The upper one was mapped for reading and left alone, and the
    // 0x22 row must not show up in the image.
    std::vector<unsigned char> expected = data;
    for (size_t y = 0; y < region[1]; ++y) {
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>((bottom[1] + y) * row + bottom[0] * 4),
                    region[0] * 4, 0x66);
    }
    std::vector<unsigned char> back(row * height, 0);
    // Both unmaps were enqueued without events, so the CPU queue is finished before the GPU queue
    // reads the result.
    ASSERT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, zero, whole, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(ImageHostCopy, ElementsOfA1DArrayLieAtTheApplicationsElementPitch)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // A row of 50 pixels takes 200 bytes, so half of each 400-byte element is padding. Code that
    // assumed tight packing would look for element 1 at byte 200 instead of 400.
    const size_t width = 50, count = 4, elementPitch = 400;  // two rows of pixels
    HostBlock block(elementPitch * count, 8);
    std::fill_n(block.Data(), elementPitch * count, 0);
    cl_mem rows = s.Image(CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, kRgba8,
                          Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, width, 0, 0, count, 0, elementPitch), block.Data());
    ASSERT_NE(rows, nullptr);
    // Packed without padding, 800 bytes in all, matching the zero pitches passed to the image
    // write and read.
    const std::vector<unsigned char> data = Pattern(width * 4 * count, 53);
    const size_t zero[3] = {0, 0, 0};
    const size_t all[3] = {width, count, 1};
    ASSERT_EQ(clEnqueueWriteImage(s.m_gpuQueue, rows, CL_TRUE, zero, all, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // In a 1D array the second coordinate is the element index: this starts at pixel 2 of element
    // 2, and the region below takes 10 pixels from each of elements 2 and 3.
    const size_t third[3] = {2, 2, 0};
    const size_t few[3] = {10, 2, 1};
    size_t pitch = 0, slice = 0;
    cl_int status = 1;
    auto* mapped =
        static_cast<unsigned char*>(clEnqueueMapImage(s.m_cpuQueue, rows, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, third,
                                                      few, &pitch, &slice, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(slice, elementPitch);
    // Byte 2 * 400 + 2 * 4 = 808 of the application's memory.
    EXPECT_EQ(mapped, block.Data() + 2 * elementPitch + 2 * 4);
    for (size_t e = 0; e < few[1]; ++e) {
        // The same pixels sit elsewhere in the packed pattern, which has 200 bytes per element:
        // offset 408 for element 2 and 608 for element 3.
        const size_t at = ((third[1] + e) * width + third[0]) * 4;
        EXPECT_TRUE(std::equal(mapped + e * slice, mapped + e * slice + few[0] * 4,
                               data.begin() + static_cast<std::ptrdiff_t>(at)))
            << "element " << e;
    }
    // Written through the map, back at the element's place in the store.
    std::vector<unsigned char> expected = data;
    for (size_t e = 0; e < few[1]; ++e) {
        // Each element gets its own value, 0x40 then 0x41, so a write-back that swapped them or
        // used the wrong pitch would be noticed.
        std::memset(mapped + e * slice, int(0x40 + e), few[0] * 4);
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(((third[1] + e) * width + third[0]) * 4), few[0] * 4,
                    static_cast<unsigned char>(0x40 + e));
    }
    cl_event unmapped = nullptr;
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, rows, mapped, 0, nullptr, &unmapped), CL_SUCCESS);
    std::vector<unsigned char> back(data.size(), 0);
    // Waits for the unmap on the other queue. Reading the whole array also shows that pixels
    // outside the mapped region kept their values.
    ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, rows, CL_TRUE, zero, all, 0, 0, back.data(), 1, &unmapped, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(clReleaseEvent(unmapped), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(rows), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Run first and alone (the suite's CTest fixture): the source the other tests of this file
// build in parallel is then in the engine's cache.
TEST(EngineCache, BuildsTheMapKernels)
{
    ImageSetup s;
    // Uses the same constant as the kernel test, so both build identical source even after the
    // string is edited.
    cl_program program = s.Build(kKernels);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

}  // namespace
