// Image creation on shared contexts: the store laid out with the GPU backend's pitches, the
// application's memory used in place only when it has that layout, images of buffers,
// images a backend refuses, and bad arguments refused before any backend call.
#include <algorithm>
#include <cstring>

#include "image_test_support.h"

using namespace image_test;

namespace {

// Asks for the count first and then fills a vector of exactly that size. The second call is
// skipped at zero, as OpenCL rejects a request for zero entries into a given array. A failed query
// only records a test failure and may give back too few devices, so the callers assert the size
// before they index.
std::vector<cl_device_id> Devices(cl_device_type type)
{
    cl_uint count = 0;
    EXPECT_EQ(clGetDeviceIDs(RuntimePlatform(), type, 0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_device_id> devices(count);
    if (count != 0) {
        EXPECT_EQ(clGetDeviceIDs(RuntimePlatform(), type, count, devices.data(), nullptr), CL_SUCCESS);
    }
    return devices;
}

// One image and the layout expected of its store. The three sizes belong together: the slice pitch
// is the row pitch times the store's rows per slice, and the size is the slice pitch times the
// store's slices.
struct PitchCase {
    const char* m_name;
    cl_image_format m_format;
    Geometry m_geometry;
    size_t m_row;    // the store's row pitch
    size_t m_slice;  // the store's slice pitch
    // What CL_MEM_SIZE must report, padding included: for the 2D array 512 * 6 = 3072 per slice,
    // times 4 elements = 12288.
    size_t m_size;
};

// GoogleTest finds this overload through the parameter's namespace, so it has to stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes instead of its
// name.
void PrintTo(const PitchCase& c, std::ostream* os)
{
    *os << c.m_name;
}

// The expected rows are the tight rows rounded up to a multiple of 256. 33 pixels of 8 bytes are
// 264, hence 512, with two rows per slice 1024 and with three slices 3072; 64 pixels of 4 bytes
// are 256 already and stay as they are.
const PitchCase kPitchCases[] = {
    {"Rgba8Image2D", kRgba8, {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, 512, 5120, 5120},
    {"FloatImage2DAlreadyAligned", {CL_R, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 64, 4, 0, 0}, 256, 1024, 1024},
    {"Rgba16Image3D", {CL_RGBA, CL_UNSIGNED_INT16}, {CL_MEM_OBJECT_IMAGE3D, 33, 2, 3, 0}, 512, 1024, 3072},
    {"Rgba8Image2DArray", kRgba8, {CL_MEM_OBJECT_IMAGE2D_ARRAY, 100, 6, 0, 4}, 512, 3072, 12288},
    // Each element of a 1D array is one row of the store.
    {"Rgba8Image1DArray", kRgba8, {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 8}, 512, 512, 4096},
    {"FloatImage1D", {CL_RGBA, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE1D, 9, 0, 0, 0}, 256, 256, 256},
};

class StorePitches : public ::testing::TestWithParam<PitchCase> {};

// Creates one image per case and checks the layout twice: through the image queries and through a
// map on each queue. The CPU queue must report the same pitches as the GPU queue, because both
// backends work on one store.
TEST_P(StorePitches, AreTheGpuBackendsForEveryBackend)
{
    const PitchCase& c = GetParam();
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // Drops the calls made while the context was set up, so the counts below belong to the image
    // creation alone.
    ResetCallLog();
    cl_mem image = s.Image(CL_MEM_READ_WRITE, c.m_format, c.m_geometry.Descriptor());
    ASSERT_NE(image, nullptr);
    // The layout is asked for once and of the GPU backend only, while the image itself is created
    // once on each backend.
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetImageParamsVALMO"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 1);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), c.m_row);
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_SLICE_PITCH), c.m_slice);
    EXPECT_EQ(MemInfo<size_t>(image, CL_MEM_SIZE), c.m_size);
    EXPECT_EQ(MemInfo<cl_mem_object_type>(image, CL_MEM_TYPE), c.m_geometry.m_type);
    // The image was created without CL_MEM_USE_HOST_PTR, so there is no application pointer to
    // report, although the store lies in host memory that can be mapped.
    EXPECT_EQ(MemInfo<void*>(image, CL_MEM_HOST_PTR), nullptr);

    // Maps of both queues see the store's layout.
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        const size_t origin[3] = {0, 0, 0};
        const size_t region[3] = {1, 1, 1};
        // The start values differ from the expected results. A slice pitch left at 7 fails the
        // check for 0 on images without layers, and a status left at 1 is not CL_SUCCESS, which is
        // 0.
        size_t row = 0, slice = 7;
        cl_int status = 1;
        void* mapped = clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ, origin, region, &row, &slice, 0, nullptr,
                                         nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(row, c.m_row);
        // OpenCL reports a slice pitch of 0 for a mapped 1D or 2D image, but a real one for 3D
        // images and arrays. In a 1D array it is the distance between elements, here equal to the
        // row pitch of 512.
        const bool layered = c.m_geometry.m_type == CL_MEM_OBJECT_IMAGE3D ||
                             c.m_geometry.m_type == CL_MEM_OBJECT_IMAGE2D_ARRAY ||
                             c.m_geometry.m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
        EXPECT_EQ(slice, layered ? c.m_slice : 0u);
        // The unmap is only enqueued and may still be running when the image is released below.
        // That is why the final check polls for the backends' objects to go, instead of looking
        // once.
        EXPECT_EQ(clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

// The case name becomes the end of the test's name, so each must be unique within its table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types,
                         StorePitches,
                         ::testing::ValuesIn(kPitchCases),
                         [](const ::testing::TestParamInfo<PitchCase>& info) { return info.param.m_name; });

// A plain test may share the name of the parameterized fixture, because GoogleTest registers the
// fixture's cases under the prefix "Types/" and so sees two different suites.
TEST(StorePitches, AnAlignmentThatIsNoWholeNumberOfPixelsStillGivesPixelRows)
{
    // 160 bytes of RGBA float rows, aligned to 100: rows of whole pixels and whole alignments.
    SetEnv("TARNIX_IMAGE_ROW_ALIGN", "100");
    // The alignment is set before the context and the image exist, so it is in place by the time
    // the image's layout is worked out.
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const cl_image_format format = {CL_RGBA, CL_FLOAT};
    cl_mem image = s.Image(CL_MEM_READ_WRITE, format, Desc(CL_MEM_OBJECT_IMAGE2D, 10, 3));
    ASSERT_NE(image, nullptr);
    // 10 pixels of 16 bytes are 160. Rounding up to the alignment alone gives 200, which is 12.5
    // pixels; 400 is the smallest multiple of both 16 and 100, that is 25 pixels or 4 alignments.
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), 400u);
    const std::vector<unsigned char> data = Pattern(10 * 3 * 16, 3);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {10, 3, 1};
    // Written through the CPU queue and read back through the GPU queue, with pitches of 0 for
    // tight application rows. A backend that took another row pitch than 400 would move every row
    // after the first.
    ASSERT_EQ(clEnqueueWriteImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    std::vector<unsigned char> back(data.size());
    ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

// How the application hands its own data over, and whether its memory becomes the store.
enum class Store { kOwn, kInPlace, kSeparateCopy };

struct HostCase {
    const char* m_name;
    Geometry m_geometry;
    cl_mem_flags m_flags;
    size_t m_offset;    // of the host pointer from a 4096 boundary
    size_t m_rowPitch;  // the application's (0: the pixels of a row)
    // 0 means that slices follow each other without extra rows. For a 1D array this is the
    // distance between elements and takes precedence over the row pitch.
    size_t m_slicePitch;
    // Decides what a map must return: the layout of the runtime's store for kOwn, and the
    // application's own address and pitches for the other two. The contents must match in every
    // case.
    Store m_store;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.m_name;
}

// A 100-pixel RGBA8 row is 400 bytes; the store's rows are 512.
const HostCase kHostCases[] = {
    {"CopyFromOwnPitch", {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, CL_MEM_COPY_HOST_PTR, 0, 448, 0, Store::kOwn},
    {"UseAlignedWithTheStoreLayout",
     {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0},
     CL_MEM_USE_HOST_PTR,
     0,
     512,
     0,
     Store::kInPlace},
    {"UseAlignedTightRows", {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, CL_MEM_USE_HOST_PTR, 0, 0, 0, Store::kSeparateCopy},
    // Large enough to hold the store, but its rows are not the store's: used in place, the
    // backends would read its rows at the wrong places.
    {"UseAlignedWiderRows",
     {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0},
     CL_MEM_USE_HOST_PTR,
     0,
     1024,
     0,
     Store::kSeparateCopy},
    {"UseUnaligned", {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, CL_MEM_USE_HOST_PTR, 8, 512, 0, Store::kSeparateCopy},
    {"Copy3DOwnPitches", {CL_MEM_OBJECT_IMAGE3D, 100, 4, 3, 0}, CL_MEM_COPY_HOST_PTR, 0, 420, 420 * 5, Store::kOwn},
    {"Use3DUnalignedTight", {CL_MEM_OBJECT_IMAGE3D, 100, 4, 3, 0}, CL_MEM_USE_HOST_PTR, 16, 0, 0, Store::kSeparateCopy},
    // The elements of a 1D array follow each other at the row pitch unless a slice pitch says.
    {"Copy1DArrayTight", {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 5}, CL_MEM_COPY_HOST_PTR, 0, 0, 0, Store::kOwn},
    {"Use1DArrayElementPitch",
     {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 5},
     CL_MEM_USE_HOST_PTR,
     0,
     400,
     800,
     Store::kSeparateCopy},
    {"Use1DArrayStoreLayout",
     {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 5},
     CL_MEM_USE_HOST_PTR,
     0,
     512,
     512,
     Store::kInPlace},
    {"Copy2DArrayTight", {CL_MEM_OBJECT_IMAGE2D_ARRAY, 100, 3, 0, 2}, CL_MEM_COPY_HOST_PTR, 0, 0, 0, Store::kOwn},
};

class HostData : public ::testing::TestWithParam<HostCase> {};

// Lays a tight pattern out at the application's pitches, creates the image from it, reads it back
// tightly through both queues, and then maps a single pixel to check the address and the pitches.
TEST_P(HostData, ReachesBothBackendsAndMapsSeeTheApplicationsLayout)
{
    const HostCase& c = GetParam();
    const Geometry& g = c.m_geometry;
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // Every case uses kRgba8, so a pixel is 4 bytes here and in the sums below; a case with
    // another format would need its own pixel size.
    const size_t row = c.m_rowPitch != 0 ? c.m_rowPitch : g.m_width * 4;
    const bool oneDArray = g.m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    // The pitch between the application's rows (a 1D array's elements) and slices.
    const size_t rowStride = oneDArray ? (c.m_slicePitch != 0 ? c.m_slicePitch : row) : row;
    // In Copy3DOwnPitches the slice pitch of 2100 holds five rows of 420 although the image has
    // four, so slices must not be assumed to follow at rows times row pitch. A 1D array has one
    // slice by this geometry, so its slice pitch goes into the row stride instead.
    const size_t sliceStride = c.m_slicePitch != 0 && !oneDArray ? c.m_slicePitch : row * g.Rows();
    // The second term gives room for 1D arrays whose elements lie further apart than the row
    // pitch. With pitches 400 and 800 and five elements the first term is 2000, while the last
    // element ends at 4 * 800 + 400 = 3600; the sum is 6000.
    HostBlock block(sliceStride * g.Slices() + rowStride * g.Rows(), c.m_offset);
    const std::vector<unsigned char> pixels = Pattern(g.m_width * 4 * g.Rows() * g.Slices(), 5);
    for (size_t z = 0; z < g.Slices(); ++z) {
        for (size_t y = 0; y < g.Rows(); ++y) {
            // Only pixels are copied. The gaps that the pitches leave between rows and slices stay
            // unwritten, and nothing below compares them.
            std::memcpy(block.Data() + z * sliceStride + y * rowStride,
                        pixels.data() + (z * g.Rows() + y) * g.m_width * 4, g.m_width * 4);
        }
    }
    cl_mem image =
        s.Image(CL_MEM_READ_WRITE | c.m_flags, kRgba8, g.Descriptor(c.m_rowPitch, c.m_slicePitch), block.Data());
    ASSERT_NE(image, nullptr);
    const bool useHostPtr = (c.m_flags & CL_MEM_USE_HOST_PTR) != 0;
    // The application's pointer is reported whenever CL_MEM_USE_HOST_PTR was given, even if the
    // store is a separate copy. With CL_MEM_COPY_HOST_PTR the pointer is used for the creation and
    // then not reported.
    EXPECT_EQ(MemInfo<void*>(image, CL_MEM_HOST_PTR), useHostPtr ? block.Data() : nullptr);

    size_t region[3];
    g.Region(region);
    const size_t origin[3] = {0, 0, 0};
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        std::vector<unsigned char> back(pixels.size(), 0);
        // Pitches of 0 ask for tight rows, so the result compares directly with the pattern,
        // whatever the pitches of the application or of the store are.
        ASSERT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_TRUE(back == pixels) << (queue == s.m_cpuQueue ? "cpu" : "gpu");
    }

    // A map of one pixel: where it points and which pitches it reports.
    const size_t at[3] = {3, g.Rows() - 1, g.Slices() - 1};
    const size_t one[3] = {1, 1, 1};
    size_t mapRow = 0, mapSlice = 0;
    cl_int status = 1;
    auto* mapped = static_cast<unsigned char*>(clEnqueueMapImage(s.m_gpuQueue, image, CL_TRUE, CL_MAP_READ, at, one,
                                                                 &mapRow, &mapSlice, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    const size_t storeRow = ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH);
    // The image query reports the store's pitch of 512 in all cases, also where the application's
    // rows are 400, 420, 448 or 1024 bytes apart.
    EXPECT_EQ(storeRow, 512u);
    if (c.m_store == Store::kOwn) {
        // A copied image has no tie to the application's memory any more, so the map shows the
        // store's rows: 512 in CopyFromOwnPitch, not the 448 given at creation.
        EXPECT_EQ(mapRow, storeRow);
    } else {
        EXPECT_EQ(mapRow, row);
        // OpenCL promises a map of a CL_MEM_USE_HOST_PTR image an address within the application's
        // memory, so a separate store has to be copied back there first. In Use3DUnalignedTight
        // the pixel {3, 3, 2} lies at 12 + 3 * 400 + 2 * 1600 = 4412 bytes from the host pointer.
        EXPECT_EQ(mapped, block.Data() + at[0] * 4 + at[1] * rowStride + at[2] * sliceStride);
        if (oneDArray) {
            // The distance between elements comes back as the slice pitch: 800 in
            // Use1DArrayElementPitch, where the row pitch stays 400.
            EXPECT_EQ(mapSlice, rowStride);
        }
    }
    // The same pixel's place in the tight pattern, which knows no pitches. For {3, 3, 2} in the
    // 100 by 4 by 3 image it is (2 * 4 + 3) * 100 + 3 = 1103.
    const size_t pixel = (at[2] * g.Rows() + at[1]) * g.m_width + at[0];
    EXPECT_TRUE(std::equal(mapped, mapped + 4, pixels.begin() + static_cast<std::ptrdiff_t>(pixel * 4)));
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    // The block is declared after the context and is therefore freed before it. Finishing the
    // unmap, releasing the image and waiting for the backends' objects make sure that no backend
    // still uses the host memory by then.
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Layouts,
                         HostData,
                         ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.m_name; });

// Data goes in through the buffer and out through the image, each time on the other backend's
// queue, and then once more through the image alone after the application has released the buffer.
TEST(ImageOfBuffer, SharesTheBuffersStoreOnBothBackends)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    ResetCallLog();
    // 1000 pixels of 4 bytes take 4000 of the buffer's 4096 bytes. Flags of 0 leave the access to
    // be taken over from the buffer.
    cl_mem image = s.Image(0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 1000, 0, 0, 0, 0, 0, buffer));
    ASSERT_NE(image, nullptr);
    // No layout is asked for: the store exists already and the image is a single row in it.
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 1);
    EXPECT_EQ(ImageInfo<cl_mem>(image, CL_IMAGE_BUFFER), buffer);
    EXPECT_EQ(MemInfo<cl_mem>(image, CL_MEM_ASSOCIATED_MEMOBJECT), buffer);
    // The buffer's access flags, which the image did not name.
    EXPECT_EQ(MemInfo<cl_mem_flags>(image, CL_MEM_FLAGS), cl_mem_flags(CL_MEM_READ_WRITE));

    const std::vector<unsigned char> data = Pattern(4000, 9);
    // Written as a buffer on the CPU and read as an image on the GPU. This works only if a write
    // through one object also counts as a change of the other, on both backends.
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 4000, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {1000, 1, 1};
    std::vector<unsigned char> back(4000, 0);
    ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);

    // The image keeps the buffer's store after the application let the buffer go.
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    const std::vector<unsigned char> other = Pattern(4000, 10);
    ASSERT_EQ(
        clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, other.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    size_t row = 0;
    cl_int status = 1;
    // The slice pitch pointer may be null because the image has neither slices nor elements.
    auto* mapped = static_cast<unsigned char*>(clEnqueueMapImage(s.m_cpuQueue, image, CL_TRUE, CL_MAP_READ, origin,
                                                                 region, &row, nullptr, 0, nullptr, nullptr, &status));
    ASSERT_EQ(status, CL_SUCCESS);
    // The row is exactly the pixels, 1000 * 4, and is not rounded up to 4096 as an aligned row
    // would be.
    EXPECT_EQ(row, 4000u);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), mapped));
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, image, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

// One backend refuses the buffer, yet its creation succeeds because the other one holds it. An
// image of it can then exist only where the buffer does, and the refusing backend is not even
// asked.
TEST(ImageOfBuffer, IsAbsentWhereItsBufferIsWithoutABackendCall)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    ResetCallLog();
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 1000, 0, 0, 0, 0, 0, buffer));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 1);
    // Counts buffers as well as images, so this shows that neither of the two exists on the CPU
    // backend.
    EXPECT_EQ(LiveMem("quellor"), 0);

    const std::vector<unsigned char> data = Pattern(4000, 11);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {1000, 1, 1};
    // The GPU side works as usual, so the image now has contents that the CPU queue must refuse to
    // read instead of handing out something else.
    ASSERT_EQ(clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Leaves only the two refused commands in the log, so that it can be checked for having no CPU
    // backend call at all.
    ResetCallLog();
    std::vector<unsigned char> back(4000, 0);
    EXPECT_EQ(clEnqueueReadImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_INVALID_IMAGE_SIZE);
    cl_int status = 1;
    EXPECT_EQ(clEnqueueMapImage(s.m_cpuQueue, image, CL_TRUE, CL_MAP_READ, origin, region, nullptr, nullptr, 0, nullptr,
                                nullptr, &status),
              nullptr);
    EXPECT_EQ(status, CL_INVALID_IMAGE_SIZE);
    EXPECT_TRUE(CallsOf(log, "quellor").empty());
    // A refused map must not count as a mapping, or the map count would stay above 0 with no
    // pointer to unmap.
    EXPECT_EQ(MapCount(image), 0u);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// The GPU backend is asked for a layout, refuses the format and gets no image. The image still
// comes into being on the CPU, and commands on the GPU queue fail with the reason of the refusal.
TEST(ImageRefusal, FormatTheGpuRefusesIsLaidOutTightlyAndLivesOnTheCpu)
{
    const std::string log = EnableCallLog();
    SetEnv("TARNIX_REFUSE_IMAGE_FORMAT", "0x10B5:0x10DA");  // CL_RGBA, CL_UNSIGNED_INT8
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 0);
    EXPECT_EQ(LiveMem("quellor"), 1);
    // No GPU layout is needed: the rows are the pixels.
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), 400u);

    const std::vector<unsigned char> data = Pattern(4000, 12);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {100, 10, 1};
    ResetCallLog();
    // A marker that is only compared and never used as an event. It shows that a refused command
    // leaves the caller's event variable untouched.
    cl_event event = reinterpret_cast<cl_event>(0x1);
    EXPECT_EQ(clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, &event),
              CL_IMAGE_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    // The refusal is known since the creation, so the GPU backend sees no call for the command.
    EXPECT_TRUE(CallsOf(log, "tarnix").empty());
    ASSERT_EQ(clEnqueueWriteImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    std::vector<unsigned char> back(4000, 0);
    ASSERT_EQ(clEnqueueReadImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Uses the plain shared context, because ImageSetup takes the platform's first GPU and this test
// needs the second one. The statuses of the release are therefore checked by hand at the end.
TEST(ImageLayout, ComesFromTheContextsOwnGpuWhenThePlatformsFirstIsNotInIt)
{
    const std::string log = EnableCallLog();
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    const std::vector<cl_device_id> gpus = Devices(CL_DEVICE_TYPE_GPU);
    // Must stop the test on failure, since gpus[1] is read next.
    ASSERT_EQ(gpus.size(), 2u);
    SharedContext s;
    s.Create(FirstDevice(CL_DEVICE_TYPE_CPU), gpus[1]);
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10);
    cl_mem image = clCreateImage(s.m_context, CL_MEM_READ_WRITE, &kRgba8, &desc, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 1);
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), 512u);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    for (cl_int released : s.Release()) EXPECT_EQ(released, CL_SUCCESS);
    ExpectNoBackendMem();
}

// With both backends offering a CPU the context holds two devices and no GPU. Nobody is asked for
// a layout and the rows stay at 100 * 4 = 400 bytes.
TEST(ImageLayout, IsTightInAContextWithoutGpu)
{
    const std::string log = EnableCallLog();
    SetEnv("TARNIX_DEVICES", "cpu");
    const std::vector<cl_device_id> cpus = Devices(CL_DEVICE_TYPE_CPU);
    ASSERT_EQ(cpus.size(), 2u);
    SharedContext s;
    // The second device takes the place that the context's members call the GPU, so m_gpuQueue
    // below is the queue of a CPU device.
    s.Create(cpus[0], cpus[1]);
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10);
    cl_mem image = clCreateImage(s.m_context, CL_MEM_READ_WRITE, &kRgba8, &desc, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 0);
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), 400u);
    const std::vector<unsigned char> data = Pattern(4000, 13);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {100, 10, 1};
    ASSERT_EQ(clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    std::vector<unsigned char> back(4000, 0);
    ASSERT_EQ(clEnqueueReadImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    for (cl_int released : s.Release()) EXPECT_EQ(released, CL_SUCCESS);
    ExpectNoBackendMem();
}

// With both platforms reporting OpenCL 1.1, clCreateImage and the fill, which came with 1.2, are
// refused with CL_INVALID_DEVICE, while clCreateImage2D and clCreateImage3D still work.
TEST(ImageVersion, BeforeOpenCl12OnlyTheOldCreationsAndNoFill)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 Tarnix stand-in");
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 16, 16);
    EXPECT_EQ(clCreateImage(s.m_context, CL_MEM_READ_WRITE, &kRgba8, &desc, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_DEVICE);
    cl_mem image = clCreateImage2D(s.m_context, CL_MEM_READ_WRITE, &kRgba8, 16, 16, 0, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem volume = clCreateImage3D(s.m_context, CL_MEM_READ_WRITE, &kRgba8, 16, 16, 2, 0, 0, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(ImageInfo<size_t>(volume, CL_IMAGE_DEPTH), 2u);
    const cl_uint color[4] = {1, 2, 3, 4};
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {16, 16, 1};
    // The image, colour and region are all valid, so the refusal can come only from the version.
    EXPECT_EQ(clEnqueueFillImage(s.m_cpuQueue, image, color, origin, region, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseMemObject(volume), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Bad arguments: refused before any backend call, nothing left behind.
struct BadCase {
    const char* m_name;
    cl_mem_flags m_flags;
    cl_image_format m_format;
    cl_image_desc m_desc;
    bool m_host;  // a host pointer is given
    cl_int m_status;
    // These two pass null in place of the format or the descriptor. They default to false so that
    // the other rows of the table can leave them out; the replaced member still has to be filled
    // in.
    bool m_nullFormat = false;
    bool m_nullDesc = false;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.m_name;
}

// Rows of 100 RGBA8 pixels are 400 bytes. So 396 is too small, 402 is no multiple of 4, a slice of
// 3600 is less than 10 * 400, and 500 between array elements is no multiple of the row pitch of
// 400. Each row of the table should break one rule only, or the expected status would depend on
// the order of the checks.
const BadCase kBadCases[] = {
    {"RowPitchTooSmall", CL_MEM_COPY_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0, 396), true,
     CL_INVALID_IMAGE_DESCRIPTOR},
    {"RowPitchNoWholePixels", CL_MEM_USE_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0, 402), true,
     CL_INVALID_IMAGE_DESCRIPTOR},
    {"SlicePitchTooSmall", CL_MEM_COPY_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE3D, 100, 10, 2, 0, 400, 3600), true,
     CL_INVALID_IMAGE_DESCRIPTOR},
    {"ArrayElementPitchNoWholeRows", CL_MEM_COPY_HOST_PTR, kRgba8,
     Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 3, 400, 500), true, CL_INVALID_IMAGE_DESCRIPTOR},
    {"HostPointerWithPitchWithoutFlag", CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0, 512),
     true, CL_INVALID_HOST_PTR},
    {"CopyWithoutHostPointer", CL_MEM_COPY_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10), false,
     CL_INVALID_HOST_PTR},
    {"UseWithoutHostPointer", CL_MEM_USE_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10), false,
     CL_INVALID_HOST_PTR},
    {"UseAndCopy", CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10), true,
     CL_INVALID_VALUE},
    {"TypeBuffer", 0, kRgba8, Desc(CL_MEM_OBJECT_BUFFER, 100, 10), false, CL_INVALID_VALUE},
    {"TypePipe", 0, kRgba8, Desc(CL_MEM_OBJECT_PIPE, 100, 10), false, CL_INVALID_VALUE},
    {"TypeOutsideTheMask", 0, kRgba8, Desc(0x10F1 | 0x8000, 100, 10), false, CL_INVALID_VALUE},
    {"ImageOfBufferWithoutBuffer", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 100), false,
     CL_INVALID_IMAGE_DESCRIPTOR},
    {"UnknownChannelOrder",
     0,
     {0x1234, CL_UNORM_INT8},
     Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8),
     false,
     CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
    {"UnknownChannelType",
     0,
     {CL_RGBA, 0x1234},
     Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8),
     false,
     CL_INVALID_IMAGE_FORMAT_DESCRIPTOR},
    // OpenCL formats without a pixel size here.
    {"SrgbaFormat",
     0,
     {CL_sRGBA, CL_UNORM_INT8},
     Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8),
     false,
     CL_IMAGE_FORMAT_NOT_SUPPORTED},
    {"Packed1010102Format",
     0,
     {CL_RGBA, CL_UNORM_INT_101010_2},
     Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8),
     false,
     CL_IMAGE_FORMAT_NOT_SUPPORTED},
    {"NoFormat", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8), false, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, true},
    {"NoDescriptor", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8), false, CL_INVALID_IMAGE_DESCRIPTOR, false, true},
    {"WidthZero", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 0, 8), false, CL_INVALID_IMAGE_SIZE},
    {"HeightZero", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 0), false, CL_INVALID_IMAGE_SIZE},
    {"DepthZero", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE3D, 8, 8, 0), false, CL_INVALID_IMAGE_SIZE},
    {"ArraySizeZero", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 8, 0, 0), false, CL_INVALID_IMAGE_SIZE},
    // Rows whose size does not fit in a size_t.
    {"RowBeyondAnySize", 0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, SIZE_MAX / 2, 2), false, CL_INVALID_IMAGE_SIZE},
};

class BadImage : public ::testing::TestWithParam<BadCase> {};

// The arguments are judged before the layout query, so a refused creation leaves no call to that
// query or to clCreateImage in the log and no object on either backend.
TEST_P(BadImage, IsRefusedBeforeAnyBackendCall)
{
    const BadCase& c = GetParam();
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    // 65536 bytes are more than the cases with a host pointer describe, at most 2 * 4000 = 8000,
    // so a refusal is not a matter of too little memory.
    HostBlock block(1 << 16);
    cl_int status = 1;
    // Calls the API directly, because the Image helper takes the format and the descriptor by
    // reference and cannot pass null for them.
    cl_mem image = clCreateImage(s.m_context, c.m_flags, c.m_nullFormat ? nullptr : &c.m_format,
                                 c.m_nullDesc ? nullptr : &c.m_desc, c.m_host ? block.Data() : nullptr, &status);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(status, c.m_status);
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 0);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Arguments,
                         BadImage,
                         ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.m_name; });

// These cases need live objects, a buffer, one of another context and an image, so they cannot be
// rows of the constant table above.
TEST(BadImage, ImageOfABufferItDoesNotFitOrMayNotUse)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_WRITE_ONLY, 4096);
    ImageSetup other;
    ASSERT_TRUE(other.Ready());
    cl_mem foreign = other.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_mem plain = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    // The plain image was created on the backends just before. Without this reset its calls would
    // spoil the counts of 0 at the end.
    ResetCallLog();
    struct {
        cl_mem m_buffer;
        size_t m_width;
        cl_mem_flags m_flags;
        cl_int m_status;
    } const cases[] = {
        {buffer, 1025, CL_MEM_WRITE_ONLY, CL_INVALID_IMAGE_SIZE},  // 4100 bytes of pixels
        {buffer, 1000, CL_MEM_READ_WRITE, CL_INVALID_VALUE},       // wider access than the buffer's
        {foreign, 1000, 0, CL_INVALID_IMAGE_DESCRIPTOR},           // a buffer of another context
        {plain, 8, 0, CL_INVALID_IMAGE_DESCRIPTOR},                // an image is no buffer
    };
    for (const auto& c : cases) {
        cl_int status = 1;
        // Passing the status makes the helper hand it out instead of expecting success. The widths
        // decide the first case: 1025 * 4 = 4100 bytes exceed the buffer's 4096, while 1000 pixels
        // would fit.
        EXPECT_EQ(s.Image(c.m_flags, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, c.m_width, 0, 0, 0, 0, 0, c.m_buffer),
                          nullptr, &status),
                  nullptr);
        EXPECT_EQ(status, c.m_status) << c.m_width;
    }
    // Its store is the buffer's: no host pointer of its own.
    HostBlock block(4096);
    cl_int status = 1;
    // Eight pixels fit the buffer and the pointer is valid, so the flag is all there is to refuse.
    EXPECT_EQ(s.Image(CL_MEM_USE_HOST_PTR, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 8, 0, 0, 0, 0, 0, buffer),
                      block.Data(), &status),
              nullptr);
    EXPECT_EQ(status, CL_INVALID_VALUE);
    // A 2D image with a buffer.
    EXPECT_EQ(s.Image(0, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8, 0, 0, 0, 0, buffer), nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 0);
    EXPECT_EQ(clReleaseMemObject(plain), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(foreign), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// In contrast to the malformed arguments above, a size beyond the device limits is passed on: each
// backend is asked once, both refuse, and their error reaches the application.
TEST(BadImage, LargerThanTheDevicesTakeIsRefusedByBothAndLeavesNothing)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    size_t maxWidth = 0, maxDepth = 0;
    ASSERT_EQ(clGetDeviceInfo(s.m_gpu, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof(maxWidth), &maxWidth, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetDeviceInfo(s.m_gpu, CL_DEVICE_IMAGE3D_MAX_DEPTH, sizeof(maxDepth), &maxDepth, nullptr), CL_SUCCESS);
    // One step past each limit, with the other dimensions kept small so that only the tested one
    // is too large.
    for (const cl_image_desc& desc :
         {Desc(CL_MEM_OBJECT_IMAGE2D, maxWidth + 1, 1), Desc(CL_MEM_OBJECT_IMAGE3D, 4, 4, maxDepth + 1)}) {
        // Inside the loop, so that the counts of 1 hold for each descriptor by itself.
        ResetCallLog();
        cl_int status = 1;
        EXPECT_EQ(s.Image(CL_MEM_READ_WRITE, kRgba8, desc, nullptr, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_IMAGE_SIZE);
        EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 1);
        EXPECT_EQ(CountCalls(log, "tarnix clCreateImage"), 1);
        ExpectNoBackendMem();
    }
}

}  // namespace
